// The system-module key that a PXI Express chassis reports for its controller.
#pragma once

#include "qxkrel/status.h"

#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

inline constexpr const char* kSysModKeySeparator = "##";

class cPxieSysModWrapper
{
public:
    // a_rKey := first "##" second "##" third "##" fourth, the texts copied as they are.
    static void MakeSysModKey(const char* a_pFirst, const char* a_pSecond, const char* a_pThird, const char* a_pFourth,
                              std::string& a_rKey, tStatus& a_rStatus);
};

} // namespace nKavri_3_0
