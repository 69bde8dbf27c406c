#include "pxie_sys_mod_wrapper.h"

namespace nKavri_3_0
{

void cPxieSysModWrapper::MakeSysModKey(const char* a_pFirst, const char* a_pSecond, const char* a_pThird,
                                       const char* a_pFourth, std::string& a_rKey, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        std::string l_Key;
        for (const char* l_pPart :
             {a_pFirst, kSysModKeySeparator, a_pSecond, kSysModKeySeparator, a_pThird, kSysModKeySeparator, a_pFourth})
            if (l_pPart) l_Key += l_pPart;
        a_rKey = std::move(l_Key);
    });
}

} // namespace nKavri_3_0
