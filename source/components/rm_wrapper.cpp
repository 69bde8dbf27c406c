#include "components/rm_wrapper.h"

namespace nKavri_3_0
{

iPxiRmWrapper* g_pRmWrapper = nullptr;

} // namespace nKavri_3_0
