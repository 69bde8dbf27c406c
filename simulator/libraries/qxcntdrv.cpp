// The stand-in for the controller driver library "qxcntdrv.dll": it opens the controller the host is,
// when the rack's host says its driver is there, and answers the host's manufacturer and product names.
#include "call_frame.h"
#include "library_attach.h"

#include "qxControllerDriverWrapper/cnt_drv_entry_points.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <type_traits>

using namespace nKavriSimulator;
using namespace nQxCntDrvWrapper;

namespace
{

constexpr i32 kStatusNoController = -26931;
constexpr i32 kStatusInvalidSession = -26932;
constexpr i32 kStatusAttributeNotSupported = -26933;
constexpr i32 kStatusInvalidArgument = -26934;
constexpr i32 kStatusSelfTestNotSupported = -26935;
constexpr i32 kStatusInternal = -26936;
constexpr u32 kSelfTestBasic = 0;
constexpr u64 kFirstSession = 0x5100;

struct tSessions
{
    std::mutex m_Mutex;
    u64 m_Next = kFirstSession;
    std::set<u64> m_Open;
};

tSessions& Sessions()
{
    static tSessions s_Sessions;
    return s_Sessions;
}

bool IsSession(u64 a_Session)
{
    tSessions& l_rSessions = Sessions();
    std::lock_guard l_Lock(l_rSessions.m_Mutex);
    return l_rSessions.m_Open.count(a_Session) != 0;
}

template <class tBody>
i32 WithSession(tEntryPoint a_Entry, u64 a_Session, tBody&& a_Body)
{
    return AnswerCall(a_Entry, kStatusInternal, [&](cCallFrame& a_rFrame) {
        if (!IsSession(a_Session)) return kStatusInvalidSession;
        return a_Body(a_rFrame);
    });
}

} // namespace

extern "C" {

__declspec(dllexport) i32 QXCNTDRV_openController(u64* a_pSession)
{
    return AnswerCall(tEntryPoint::QXCNTDRV_openController, kStatusInternal, [&](cCallFrame& a_rFrame) {
        if (!a_pSession) return kStatusInvalidArgument;
        const cRack* l_pRack = a_rFrame.Rack();
        if (!l_pRack || !l_pRack->Station().m_HostDriver) return kStatusNoController;
        tSessions& l_rSessions = Sessions();
        std::lock_guard l_Lock(l_rSessions.m_Mutex);
        *a_pSession = l_rSessions.m_Next++;
        l_rSessions.m_Open.insert(*a_pSession);
        return 0;
    });
}

__declspec(dllexport) i32 QXCNTDRV_closeController(u64 a_Session)
{
    return AnswerCall(tEntryPoint::QXCNTDRV_closeController, kStatusInternal, [&](cCallFrame&) {
        tSessions& l_rSessions = Sessions();
        std::lock_guard l_Lock(l_rSessions.m_Mutex);
        return l_rSessions.m_Open.erase(a_Session) ? 0 : kStatusInvalidSession;
    });
}

__declspec(dllexport) i32 QXCNTDRV_getAttributeUTF8(u64 a_Session, u32 a_AttributeId, char* a_pBuffer, u32* a_pSize)
{
    return WithSession(tEntryPoint::QXCNTDRV_getAttributeUTF8, a_Session, [&](cCallFrame& a_rFrame) {
        if (!a_pSize) return kStatusInvalidArgument;
        if (!a_rFrame.Rack()) return kStatusNoController;
        const tStation& l_rStation = a_rFrame.Rack()->Station();
        const std::string* l_pText = a_AttributeId == kCntDrvAttrManufacturer  ? &l_rStation.m_HostManufacturer
                                     : a_AttributeId == kCntDrvAttrProductName ? &l_rStation.m_HostProduct
                                                                               : nullptr;
        if (!l_pText) return kStatusAttributeNotSupported;
        return a_rFrame.AnswerText(*l_pText, a_pBuffer, a_pSize, kCntDrvStatusBufferTooSmall);
    });
}

__declspec(dllexport) i32 QXCNTDRV_getAttributeU32(u64 a_Session, u32, u32*)
{
    return WithSession(tEntryPoint::QXCNTDRV_getAttributeU32, a_Session,
                       [&](cCallFrame&) { return kStatusAttributeNotSupported; });
}

__declspec(dllexport) i32 QXCNTDRV_getAttributeI32(u64 a_Session, u32, i32*)
{
    return WithSession(tEntryPoint::QXCNTDRV_getAttributeI32, a_Session,
                       [&](cCallFrame&) { return kStatusAttributeNotSupported; });
}

__declspec(dllexport) i32 QXCNTDRV_getAttributeDBL(u64 a_Session, u32, double*)
{
    return WithSession(tEntryPoint::QXCNTDRV_getAttributeDBL, a_Session,
                       [&](cCallFrame&) { return kStatusAttributeNotSupported; });
}

__declspec(dllexport) i32 QXCNTDRV_updateFirmware(u64 a_Session, const u8* a_pImage, u32 a_ImageSize)
{
    return WithSession(tEntryPoint::QXCNTDRV_updateFirmware, a_Session,
                       [&](cCallFrame&) { return a_pImage && a_ImageSize > 0 ? 0 : kStatusInvalidArgument; });
}

__declspec(dllexport) i32 QXCNTDRV_performSelfTest(u64 a_Session, u32 a_SelfTestType)
{
    return WithSession(tEntryPoint::QXCNTDRV_performSelfTest, a_Session,
                       [&](cCallFrame&) { return a_SelfTestType == kSelfTestBasic ? 0 : kStatusSelfTestNotSupported; });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&QXCNTDRV_openController), tQXCNTDRV_openController>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_closeController), tQXCNTDRV_closeController>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_getAttributeUTF8), tQXCNTDRV_getAttributeUTF8>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_getAttributeU32), tQXCNTDRV_getAttributeU32>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_getAttributeI32), tQXCNTDRV_getAttributeI32>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_getAttributeDBL), tQXCNTDRV_getAttributeDBL>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_updateFirmware), tQXCNTDRV_updateFirmware>);
static_assert(std::is_same_v<decltype(&QXCNTDRV_performSelfTest), tQXCNTDRV_performSelfTest>);

BOOL WINAPI DllMain(HINSTANCE a_Module, DWORD a_Reason, LPVOID)
{
    if (a_Reason != DLL_PROCESS_ATTACH) return TRUE;
    return AttachLibrary(tLibrary::Controller, a_Module) ? TRUE : FALSE;
}
