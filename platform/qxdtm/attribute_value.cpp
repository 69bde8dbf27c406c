#include "attribute_value.h"

#include "data_tree_status.h"
#include "statuspayload/json_report.h"

namespace nQXDTM000
{

using nQXKREL000::FailJson;

std::string tAttributeValue::GetString(tJsonStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return {};
    return m_Text;
}

u32 tAttributeValue::GetInteger(tJsonStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return 0;
    if (IsInteger()) return m_Integer;
    FailJson(a_rStatus, kStatusIncorrectDataType, "kStatusIncorrectDataType")
        .OpenObject(kDataTreeDebugObject)
        .Add("additionalInfo", "Value type is not an integer")
        .AddInt("_type", m_Type)
        .CloseObject();
    return 0;
}

} // namespace nQXDTM000
