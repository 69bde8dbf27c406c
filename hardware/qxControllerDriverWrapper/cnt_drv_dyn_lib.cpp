#include "qxControllerDriverWrapper/cnt_drv_dyn_lib.h"

#include "driverbinding/driver_call.h"

namespace nQxCntDrvWrapper
{

namespace
{
constexpr i32 kNotResolved = nKavri_3_0::kDriverStatusNotResolved;
} // namespace

cCntDrvDynLib::cCntDrvDynLib(tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Module.Load(kCntDrvLibraryName, a_rStatus);
    m_Module.ResolveInOrder(kCntDrvEntryPointNames, a_rStatus, m_pOpenController, m_pCloseController,
                            m_pGetAttributeUTF8, m_pGetAttributeU32, m_pGetAttributeI32, m_pGetAttributeDBL,
                            m_pUpdateFirmware, m_pPerformSelfTest);
}

i32 cCntDrvDynLib::OpenController(u64* a_pSession)
{
    return m_pOpenController ? m_pOpenController(a_pSession) : kNotResolved;
}

i32 cCntDrvDynLib::CloseController(u64 a_Session)
{
    return m_pCloseController ? m_pCloseController(a_Session) : kNotResolved;
}

i32 cCntDrvDynLib::GetAttributeUTF8(u64 a_Session, u32 a_AttributeId, char* a_pBuffer, u32* a_pSize)
{
    return m_pGetAttributeUTF8 ? m_pGetAttributeUTF8(a_Session, a_AttributeId, a_pBuffer, a_pSize) : kNotResolved;
}

i32 cCntDrvDynLib::GetAttributeU32(u64 a_Session, u32 a_AttributeId, u32* a_pValue)
{
    return m_pGetAttributeU32 ? m_pGetAttributeU32(a_Session, a_AttributeId, a_pValue) : kNotResolved;
}

i32 cCntDrvDynLib::GetAttributeI32(u64 a_Session, u32 a_AttributeId, i32* a_pValue)
{
    return m_pGetAttributeI32 ? m_pGetAttributeI32(a_Session, a_AttributeId, a_pValue) : kNotResolved;
}

i32 cCntDrvDynLib::GetAttributeDBL(u64 a_Session, u32 a_AttributeId, double* a_pValue)
{
    return m_pGetAttributeDBL ? m_pGetAttributeDBL(a_Session, a_AttributeId, a_pValue) : kNotResolved;
}

i32 cCntDrvDynLib::UpdateFirmware(u64 a_Session, const u8* a_pFirmwareImage, u32 a_ImageSize)
{
    return m_pUpdateFirmware ? m_pUpdateFirmware(a_Session, a_pFirmwareImage, a_ImageSize) : kNotResolved;
}

i32 cCntDrvDynLib::PerformSelfTest(u64 a_Session, u32 a_SelfTestType)
{
    return m_pPerformSelfTest ? m_pPerformSelfTest(a_Session, a_SelfTestType) : kNotResolved;
}

} // namespace nQxCntDrvWrapper
