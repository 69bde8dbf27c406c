/*
 * Holds the shared pointer to the controller lister, initially null.
 */
#include "components/controller_lister.h"

namespace nKavri_3_0
{

iControllerLister* g_pControllerLister = nullptr;

} // namespace nKavri_3_0
