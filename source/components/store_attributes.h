// The attribute numbers that both stores answer for a component key.
#pragma once

#include "qxkrel/types.h"

namespace nKavri_3_0
{

inline constexpr u32 kStoreAttrVendor = 1;          // string
inline constexpr u32 kStoreAttrModel = 2;           // string
inline constexpr u32 kStoreAttrChassisNumber = 3;   // u32
inline constexpr u32 kStoreAttrSupportsRouting = 4; // u32, identification file only
inline constexpr u32 kStoreAttrUserCreated = 5;     // u32, identification file only
inline constexpr u32 kStoreAttrSerialNumber = 6;    // string
inline constexpr u32 kStoreAttrKind = 7;            // u32
inline constexpr u32 kStoreAttrUnidentified = 8;    // u32, identification file only
inline constexpr u32 kStoreAttrDisabled = 9;        // u32, identification file only
inline constexpr u32 kStoreAttrSlotNumber = 10;     // u32, system description files only
inline constexpr u32 kStoreAttrAddressInfo = 11;    // string, system description files only
inline constexpr u32 kStoreAttrTriggerManager = 12; // string, system description files only

} // namespace nKavri_3_0
