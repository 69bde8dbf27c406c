// The binding of the controller driver library: loads "qxcntdrv.dll", resolves its eight entry points and
// forwards to them one to one.
#pragma once

#include "qxControllerDriverWrapper/cnt_drv_entry_points.h"

#include "driverbinding/dyn_module.h"
#include "statuspayload/json_status.h"

namespace nQxCntDrvWrapper
{

using nQXKREL000::tJsonStatus;

// Every operation returns the library's answer. A binding whose construction failed is not used by its
// owner; should an unresolved entry point be called anyway, it answers -313008 without calling anything.
class cCntDrvDynLib
{
public:
    // Does nothing when the status holds an error. A library that cannot be loaded, or a missing name,
    // leaves -52005 with the loader's payload; the names from the missing one on stay unresolved.
    explicit cCntDrvDynLib(tJsonStatus& a_rStatus);
    virtual ~cCntDrvDynLib() = default; // frees the library
    cCntDrvDynLib(const cCntDrvDynLib&) = delete;
    cCntDrvDynLib& operator=(const cCntDrvDynLib&) = delete;

    virtual i32 OpenController(u64* a_pSession);
    virtual i32 CloseController(u64 a_Session);
    virtual i32 GetAttributeUTF8(u64 a_Session, u32 a_AttributeId, char* a_pBuffer, u32* a_pSize);
    virtual i32 GetAttributeU32(u64 a_Session, u32 a_AttributeId, u32* a_pValue);
    virtual i32 GetAttributeI32(u64 a_Session, u32 a_AttributeId, i32* a_pValue);
    virtual i32 GetAttributeDBL(u64 a_Session, u32 a_AttributeId, double* a_pValue);
    virtual i32 UpdateFirmware(u64 a_Session, const u8* a_pFirmwareImage, u32 a_ImageSize);
    virtual i32 PerformSelfTest(u64 a_Session, u32 a_SelfTestType);

private:
    nKavri_3_0::tDynModule m_Module;
    tQXCNTDRV_openController m_pOpenController = nullptr;
    tQXCNTDRV_closeController m_pCloseController = nullptr;
    tQXCNTDRV_getAttributeUTF8 m_pGetAttributeUTF8 = nullptr;
    tQXCNTDRV_getAttributeU32 m_pGetAttributeU32 = nullptr;
    tQXCNTDRV_getAttributeI32 m_pGetAttributeI32 = nullptr;
    tQXCNTDRV_getAttributeDBL m_pGetAttributeDBL = nullptr;
    tQXCNTDRV_updateFirmware m_pUpdateFirmware = nullptr;
    tQXCNTDRV_performSelfTest m_pPerformSelfTest = nullptr;
};

} // namespace nQxCntDrvWrapper
