// The entry points of the controller driver library "qxcntdrv.dll", as the binding resolves them by name.
// Every function answers an i32 status: 0 success, above 0 a warning, below 0 an error. Includes no Windows
// header, so that a library standing in for the driver can check its exports against it.
#pragma once

#include "qxkrel/types.h"

namespace nQxCntDrvWrapper
{

inline constexpr const char* kCntDrvLibraryName = "qxcntdrv.dll";

inline constexpr u64 kCntDrvNoSession = 0;
// The library's answer when a text buffer is too small; the needed size has been written.
inline constexpr i32 kCntDrvStatusBufferTooSmall = -26930;

// Text attributes of the controller.
inline constexpr u32 kCntDrvAttrManufacturer = 0x10000000;
inline constexpr u32 kCntDrvAttrProductName = 0x10000100;

using tQXCNTDRV_openController = i32 (*)(u64* a_pSession);
using tQXCNTDRV_closeController = i32 (*)(u64 a_Session);
// a_pSize: in, the buffer's size in bytes (the buffer may be null); out, the size needed with the NUL.
using tQXCNTDRV_getAttributeUTF8 = i32 (*)(u64 a_Session, u32 a_AttributeId, char* a_pBuffer, u32* a_pSize);
using tQXCNTDRV_getAttributeU32 = i32 (*)(u64 a_Session, u32 a_AttributeId, u32* a_pValue);
using tQXCNTDRV_getAttributeI32 = i32 (*)(u64 a_Session, u32 a_AttributeId, i32* a_pValue);
using tQXCNTDRV_getAttributeDBL = i32 (*)(u64 a_Session, u32 a_AttributeId, double* a_pValue);
using tQXCNTDRV_updateFirmware = i32 (*)(u64 a_Session, const u8* a_pImage, u32 a_ImageSize);
using tQXCNTDRV_performSelfTest = i32 (*)(u64 a_Session, u32 a_SelfTestType);

// The names, in the order the binding resolves them.
inline constexpr u32 kCntDrvEntryPointCount = 8;
inline constexpr const char* kCntDrvEntryPointNames[] = {
    "QXCNTDRV_openController",  "QXCNTDRV_closeController", "QXCNTDRV_getAttributeUTF8", "QXCNTDRV_getAttributeU32",
    "QXCNTDRV_getAttributeI32", "QXCNTDRV_getAttributeDBL", "QXCNTDRV_updateFirmware",   "QXCNTDRV_performSelfTest",
};
static_assert(sizeof(kCntDrvEntryPointNames) / sizeof(kCntDrvEntryPointNames[0]) == kCntDrvEntryPointCount);

} // namespace nQxCntDrvWrapper
