// Component attribute ids, shared by the exported attribute calls and the component classes.
#pragma once

#include "kavri.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

// Gives the attribute ids of the public header typed u32 names, so that a switch on an id compares
// like with like. A component class answers the ids it handles itself and passes the others to its
// base class, as the PXI-1 chassis does in GetAttribute. The ids in the last group belong to the
// system rather than to a component.
inline constexpr u32 kAttrVendor = KAVRI_ATTR_VENDOR;
inline constexpr u32 kAttrModel = KAVRI_ATTR_MODEL;
inline constexpr u32 kAttrComponentKind = KAVRI_ATTR_COMPONENT_KIND;
inline constexpr u32 kAttrSlotNumber = KAVRI_ATTR_SLOT_NUMBER;
inline constexpr u32 kAttrChassisNumber = KAVRI_ATTR_CHASSIS_NUMBER;
inline constexpr u32 kAttrSlotPath = KAVRI_ATTR_SLOT_PATH;
inline constexpr u32 kAttrSerialNumber = KAVRI_ATTR_SERIAL_NUMBER;
inline constexpr u32 kAttrInstanceName = KAVRI_ATTR_INSTANCE_NAME;
// Read as a u32 of 0 or 1; a PXI-1 chassis turns any nonzero creation flag into 1.
inline constexpr u32 kAttrUserCreated = KAVRI_ATTR_USER_CREATED;
inline constexpr u32 kAttrCanIdentify = KAVRI_ATTR_CAN_IDENTIFY;
inline constexpr u32 kAttrUnidentified = KAVRI_ATTR_UNIDENTIFIED;
inline constexpr u32 kAttrDisabled = KAVRI_ATTR_DISABLED;
inline constexpr u32 kAttrBusNumber = KAVRI_ATTR_BUS_NUMBER;
inline constexpr u32 kAttrSupportsRouting = KAVRI_ATTR_SUPPORTS_ROUTING;
inline constexpr u32 kAttrTriggerBusCount = KAVRI_ATTR_TRIGGER_BUS_COUNT;
inline constexpr u32 kAttrSlotCount = KAVRI_ATTR_SLOT_COUNT;
inline constexpr u32 kAttrConnectionStat1 = KAVRI_ATTR_CONNECTION_STAT1;
inline constexpr u32 kAttrConnectionStat2 = KAVRI_ATTR_CONNECTION_STAT2;
inline constexpr u32 kAttrSysMonResourceName = KAVRI_ATTR_SYSMON_RESOURCE_NAME;
inline constexpr u32 kAttrSupportsSysMon = KAVRI_ATTR_SUPPORTS_SYSMON;
inline constexpr u32 kAttrSystemModuleKey = KAVRI_ATTR_SYSTEM_MODULE_KEY;
// For a PXI-1 chassis, the bus behind its entry bridge, or the root bus when the slot path has no
// hops. If the driver fails, the value is 0 and the status carries the error.
inline constexpr u32 kAttrChassisBusNumber = KAVRI_ATTR_CHASSIS_BUS_NUMBER;

// System attributes, read with handle 0.
inline constexpr u32 kSysAttrVersion = KAVRI_SYSATTR_VERSION;
inline constexpr u32 kSysAttrPxisysTime = KAVRI_SYSATTR_PXISYS_TIME;
inline constexpr u32 kSysAttrPxiesysTime = KAVRI_SYSATTR_PXIESYS_TIME;
inline constexpr u32 kSysAttrPxiServicesResult = KAVRI_SYSATTR_PXI_SERVICES_RESULT;

} // namespace nKavri_3_0
