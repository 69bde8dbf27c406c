#include "description_keys.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::kStatusIniNoKey;
using ::nQxPxiDriverTools_1_0::kStatusIniWrongForm;

void ForgiveMissingKey(tStatus& a_rStatus)
{
    if (a_rStatus.Code() == kStatusIniNoKey) a_rStatus.Clear();
}

bool ReadYesNoKey(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const char* a_pSection, const char* a_pKey,
                  tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    std::string l_Value;
    a_rIni.GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (a_rStatus.Code() == kStatusIniNoKey)
    {
        a_rStatus.Clear(); // a missing key counts as No
        return false;
    }
    if (a_rStatus.IsError()) return false;
    if (l_Value == kYes) return true;
    if (l_Value != kNo) Fail(a_rStatus, kStatusIniWrongForm);
    return false;
}

bool ReadOptionalFlag(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const char* a_pSection, const char* a_pKey)
{
    tStatus l_Own;
    u32 l_Value = 0;
    a_rIni.GetU32(a_pSection, a_pKey, &l_Value, l_Own);
    return l_Value != 0;
}

} // namespace nKavri_3_0
