/*
 * Holds the shared pointer to the peripheral lister, initially null.
 */
#include "components/peripheral_lister.h"

namespace nKavri_3_0
{

iPeripheralLister* g_pPeripheralLister = nullptr;

} // namespace nKavri_3_0
