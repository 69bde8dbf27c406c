// The controller driver behind a status-checked interface: a wrapper owns the binding and a controller
// session, and records every answer of the library in the caller's tJsonStatus.
#pragma once

#include "qxControllerDriverWrapper/cnt_drv_dyn_lib.h"

#include <string>

namespace nQxCntDrvWrapper
{

// Every operation that takes a status does nothing when the status already holds an error. Otherwise the
// library's answer is taken under the severity rule; when taken, the status text names the failing call
// ("error_constant"), with "file", "line" and "component".
class iCntDrvWrapper_sc
{
public:
    virtual ~iCntDrvWrapper_sc() = default;

    // The library's new session replaces the held one; an open session is not closed first.
    virtual void OpenController(tJsonStatus& a_rStatus) = 0;
    // Closes an open session and forgets it; nothing when none is open.
    virtual void CloseController() = 0;
    virtual bool IsOpen() const = 0;
    // Asks for the size, then reads the text. a_rValue changes only when both calls succeed; a size query
    // that does not answer -26930 leaves it, and so does a text that does not end inside its buffer
    // (-313325). The caller's status then holds the outcome of these calls alone: a warning held before
    // is replaced.
    virtual void GetAttributeUTF8(u32 a_AttributeId, std::string& a_rValue, tJsonStatus& a_rStatus) = 0;
    virtual void GetAttributeU32(u32 a_AttributeId, u32& a_rValue, tJsonStatus& a_rStatus) = 0;
    virtual void GetAttributeI32(u32 a_AttributeId, i32& a_rValue, tJsonStatus& a_rStatus) = 0;
    virtual void GetAttributeDBL(u32 a_AttributeId, double& a_rValue, tJsonStatus& a_rStatus) = 0;
    virtual void UpdateFirmware(const u8* a_pFirmwareImage, u32 a_ImageSize, tJsonStatus& a_rStatus) = 0;
    virtual void PerformSelfTest(u32 a_SelfTestType, tJsonStatus& a_rStatus) = 0;
};

class cCntDrvWrapper_sc : public iCntDrvWrapper_sc
{
public:
    // Loads the library through the binding, with a_rStatus; no session yet.
    explicit cCntDrvWrapper_sc(tJsonStatus& a_rStatus);
    // Closes an open session; the binding then frees the library.
    ~cCntDrvWrapper_sc() override;

    void OpenController(tJsonStatus& a_rStatus) override;
    void CloseController() override;
    bool IsOpen() const override { return m_SessionId != kCntDrvNoSession; }
    void GetAttributeUTF8(u32 a_AttributeId, std::string& a_rValue, tJsonStatus& a_rStatus) override;
    void GetAttributeU32(u32 a_AttributeId, u32& a_rValue, tJsonStatus& a_rStatus) override;
    void GetAttributeI32(u32 a_AttributeId, i32& a_rValue, tJsonStatus& a_rStatus) override;
    void GetAttributeDBL(u32 a_AttributeId, double& a_rValue, tJsonStatus& a_rStatus) override;
    void UpdateFirmware(const u8* a_pFirmwareImage, u32 a_ImageSize, tJsonStatus& a_rStatus) override;
    void PerformSelfTest(u32 a_SelfTestType, tJsonStatus& a_rStatus) override;

private:
    // The two calls of GetAttributeUTF8, reporting into a status of their own.
    void ReadText(u32 a_AttributeId, std::string& a_rValue, tJsonStatus& a_rStatus);

    u64 m_SessionId = kCntDrvNoSession;
    cCntDrvDynLib m_CntDrvDynLib;
};

} // namespace nQxCntDrvWrapper
