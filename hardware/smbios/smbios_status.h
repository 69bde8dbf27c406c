// Status codes of the SMBIOS provider. Includes no Windows header.
#pragma once

#include "qxkrel/types.h"

namespace nQXSMBIOS_1_1
{

inline constexpr i32 kSmBiosStatusNoString = 240050;        // warning: the field's string number is 0
inline constexpr i32 kSmBiosStatusBufferTooSmall = -240051; // *size holds the needed size
inline constexpr i32 kSmBiosStatusFieldNotFound = -240052;  // no such structure, field outside it, kind not read
inline constexpr i32 kSmBiosStatusMalformedTable = -240053; // header or string outside the table, bad string or
                                                            // kind, or a table longer than 65535 bytes
inline constexpr i32 kSmBiosStatusComInitFailed = -240054;
inline constexpr i32 kSmBiosStatusLocatorFailed = -240055;
inline constexpr i32 kSmBiosStatusConnectFailed = -240056;
inline constexpr i32 kSmBiosStatusProxySecurityFailed = -240057;
inline constexpr i32 kSmBiosStatusEnumNextFailed = -240058;
inline constexpr i32 kSmBiosStatusEnumClassFailed = -240059;
inline constexpr i32 kSmBiosStatusPropertyFailed = -240060;
inline constexpr i32 kSmBiosStatusPropertyType = -240061;

} // namespace nQXSMBIOS_1_1
