#include "components/chassis_number_allocator.h"

namespace nKavri_3_0
{

iChassisNumberAllocator* g_pChassisNumberAllocator = nullptr;

} // namespace nKavri_3_0
