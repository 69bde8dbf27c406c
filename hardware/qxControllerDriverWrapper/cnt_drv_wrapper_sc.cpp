#include "qxControllerDriverWrapper/cnt_drv_wrapper_sc.h"

#include "driverbinding/driver_call.h"
#include "pxidrivertools/driver_tools_status.h"

#include <cstring>
#include <memory>
#include <new>

namespace nQxCntDrvWrapper
{

using nKavri_3_0::TakeDriverResult;
using nQXKREL000::FailJsonMemoryFull;

namespace
{

// The texts that name each call in a failure report.
constexpr const char* kOpenControllerCall = "m_CntDrvDynLib.OpenController( &m_SessionId )";
constexpr const char* kGetAttributeUTF8SizeCall =
    "m_CntDrvDynLib.GetAttributeUTF8( m_SessionId, a_AttributeId, 0, &l_BufferSize )";
constexpr const char* kGetAttributeUTF8FillCall =
    "m_CntDrvDynLib.GetAttributeUTF8( m_SessionId, a_AttributeId, &l_Buffer[0], &l_BufferSize )";
constexpr const char* kGetAttributeU32Call = "m_CntDrvDynLib.GetAttributeU32( m_SessionId, a_AttributeId, &a_rValue )";
constexpr const char* kGetAttributeI32Call = "m_CntDrvDynLib.GetAttributeI32( m_SessionId, a_AttributeId, &a_rValue )";
constexpr const char* kGetAttributeDBLCall = "m_CntDrvDynLib.GetAttributeDBL( m_SessionId, a_AttributeId, &a_rValue )";
constexpr const char* kUpdateFirmwareCall =
    "m_CntDrvDynLib.UpdateFirmware( m_SessionId, a_pFirmwareImage, a_ImageSize )";
constexpr const char* kPerformSelfTestCall = "m_CntDrvDynLib.PerformSelfTest( m_SessionId, a_SelfTestType )";

} // namespace

cCntDrvWrapper_sc::cCntDrvWrapper_sc(tJsonStatus& a_rStatus) : m_CntDrvDynLib(a_rStatus) {}

cCntDrvWrapper_sc::~cCntDrvWrapper_sc()
{
    cCntDrvWrapper_sc::CloseController();
}

void cCntDrvWrapper_sc::OpenController(tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.OpenController(&m_SessionId), kOpenControllerCall);
}

void cCntDrvWrapper_sc::CloseController()
{
    if (m_SessionId == kCntDrvNoSession) return;
    m_CntDrvDynLib.CloseController(m_SessionId);
    m_SessionId = kCntDrvNoSession;
}

void cCntDrvWrapper_sc::GetAttributeUTF8(u32 a_AttributeId, std::string& a_rValue, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tJsonStatus l_Status;
    ReadText(a_AttributeId, a_rValue, l_Status);
    a_rStatus = std::move(l_Status);
}

void cCntDrvWrapper_sc::ReadText(u32 a_AttributeId, std::string& a_rValue, tJsonStatus& a_rStatus)
{
    u32 l_BufferSize = 0;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.GetAttributeUTF8(m_SessionId, a_AttributeId, nullptr, &l_BufferSize),
                     kGetAttributeUTF8SizeCall);
    // A needed size of 0 leaves no room even for the NUL: the size answer then stands as the failure.
    if (a_rStatus.Code() != kCntDrvStatusBufferTooSmall || l_BufferSize == 0) return;
    nQXKREL000::ResetJsonStatus(a_rStatus);

    const u32 l_Size = l_BufferSize;
    std::unique_ptr<char[]> l_pBuffer(new (std::nothrow) char[l_Size]());
    if (!l_pBuffer) return FailJsonMemoryFull(a_rStatus);
    TakeDriverResult(a_rStatus,
                     m_CntDrvDynLib.GetAttributeUTF8(m_SessionId, a_AttributeId, l_pBuffer.get(), &l_BufferSize),
                     kGetAttributeUTF8FillCall);
    if (!a_rStatus.IsSuccess()) return;
    // The text must end inside the buffer handed over, whatever size the library reports now.
    const char* l_pNul = static_cast<const char*>(std::memchr(l_pBuffer.get(), '\0', l_Size));
    if (!l_pNul)
    {
        nQXKREL000::FailJson(a_rStatus, nQxPxiDriverTools_1_0::kStatusMalformedText, kGetAttributeUTF8FillCall);
        return;
    }
    try
    {
        a_rValue.assign(l_pBuffer.get(), size_t(l_pNul - l_pBuffer.get()));
    }
    catch (const std::bad_alloc&)
    {
        FailJsonMemoryFull(a_rStatus);
    }
}

void cCntDrvWrapper_sc::GetAttributeU32(u32 a_AttributeId, u32& a_rValue, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.GetAttributeU32(m_SessionId, a_AttributeId, &a_rValue),
                     kGetAttributeU32Call);
}

void cCntDrvWrapper_sc::GetAttributeI32(u32 a_AttributeId, i32& a_rValue, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.GetAttributeI32(m_SessionId, a_AttributeId, &a_rValue),
                     kGetAttributeI32Call);
}

void cCntDrvWrapper_sc::GetAttributeDBL(u32 a_AttributeId, double& a_rValue, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.GetAttributeDBL(m_SessionId, a_AttributeId, &a_rValue),
                     kGetAttributeDBLCall);
}

void cCntDrvWrapper_sc::UpdateFirmware(const u8* a_pFirmwareImage, u32 a_ImageSize, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.UpdateFirmware(m_SessionId, a_pFirmwareImage, a_ImageSize),
                     kUpdateFirmwareCall);
}

void cCntDrvWrapper_sc::PerformSelfTest(u32 a_SelfTestType, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_CntDrvDynLib.PerformSelfTest(m_SessionId, a_SelfTestType), kPerformSelfTestCall);
}

} // namespace nQxCntDrvWrapper
