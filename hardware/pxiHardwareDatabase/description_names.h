// The sections, keys and fixed values of the hardware description files, each written once. Several
// formats share a key ("Vendor", "Model", "SupportsSysMon", ...) in sections of their own, so a key is
// named for itself and not for the section that holds it. The names sit in a namespace of their own
// because the library's other files have keys of the same names with other meanings.
#pragma once

namespace nKavri_3_0::nDescriptionNames
{

// Sections.
inline constexpr const char* kChassisSection = "Chassis";
inline constexpr const char* kControllerSection = "Controller";
inline constexpr const char* kEmbeddedSection = "Embedded";
inline constexpr const char* kSysMonSection = "SysMon";
inline constexpr const char* kModuleParamsSection = "ModuleParams";
inline constexpr const char* kModuleIdSection = "ModuleId";
inline constexpr const char* kUpstreamZubSection = "UpstreamZUB";
inline constexpr const char* kBridgeSection = "Bridge";

// Keys that more than one format reads.
inline constexpr const char* kVendorKey = "Vendor";
inline constexpr const char* kModelKey = "Model";
inline constexpr const char* kTypeKey = "Type";
inline constexpr const char* kSupportsSysMonKey = "SupportsSysMon";
inline constexpr const char* kSupportedNonBackplaneInterfacesKey = "SupportedNonBackplaneInterfaces";
inline constexpr const char* kPossibleLinkTypesKey = "PossibleLinkTypes";
inline constexpr const char* kIntegratedKey = "Integrated";
inline constexpr const char* kDownstreamPortIdKey = "DownstreamPortId";
inline constexpr const char* kFunctionListKey = "FunctionList";

// PXISA chassis descriptions.
inline constexpr const char* kChassisTriggerBusListKey = "TriggerBusList";
inline constexpr const char* kChassisSlotListKey = "SlotList";
inline constexpr const char* kChassisStarSystemTimingSetListKey = "StarSystemTimingSetList";

// PXI-1 controllers.
inline constexpr const char* kRequireUserIdKey = "RequireUserID";
inline constexpr const char* kPciSlotPathKey = "PCISlotPath";
inline constexpr const char* kSmbiosProductKey = "SMBIOSProduct";
inline constexpr const char* kSmbiosProductExactKey = "SMBIOSProductExact";
inline constexpr const char* kInconclusiveProductNamesKey = "InconclusiveProductNames";
inline constexpr const char* kIsUnknownControllerKey = "IsUnknownController";
inline constexpr const char* kIdSelListKey = "IDSELList";
// An IDSEL entry's key is this prefix followed by the entry's number.
inline constexpr const char* kIdSelKeyPrefix = "IDSEL";

// Embedded controllers' system monitoring.
inline constexpr const char* kSupportsTempCrcKey = "SupportsTempCRC";
inline constexpr const char* kCpuNameKey = "CpuName";

// PXI Express system modules.
inline constexpr const char* kModuleStyleKey = "ModuleStyle";
inline constexpr const char* kOrderablePartNumberKey = "OrderablePartNumber";
inline constexpr const char* kUnsupportedLinkTypesKey = "UnsupportedLinkTypes";
inline constexpr const char* kUpstreamTraversalMapKey = "UpstreamTraversalMap";
inline constexpr const char* kDownstreamTraversalMapKey = "DownstreamTraversalMap";

// Upstream link cards.
inline constexpr const char* kDownstreamImplicitKey = "DownstreamImplicit";
inline constexpr const char* kIsControllerKey = "IsController";
inline constexpr const char* kInterfaceToHostKey = "InterfaceToHost";
inline constexpr const char* kTopologyDepthKey = "TopologyDepth";

// Topology nodes of link cards and PXI-1 remote controllers. A node's subsections are named by joining
// its own section name, an infix and a number.
inline constexpr const char* kManufCodeKey = "ManufCode";
inline constexpr const char* kModelCodeKey = "ModelCode";
inline constexpr const char* kSubsystemManufCodeKey = "SubsystemManufCode";
inline constexpr const char* kSubsystemModelCodeKey = "SubsystemModelCode";
inline constexpr const char* kDeviceListKey = "DeviceList";
inline constexpr const char* kDeviceInfix = "Device";
inline constexpr const char* kFunctionInfix = "Function";

// Values.
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kNo = "No";
// The word for an embedded controller, in a PXI-1 controller's Type and a system module's ModuleStyle.
inline constexpr const char* kEmbeddedValue = "Embedded";
inline constexpr const char* kModuleStyleRemote = "Remote";
inline constexpr const char* kControllerTypeBridge = "Bridge";
inline constexpr const char* kControllerTypeComplexBridge = "ComplexBridge";
inline constexpr const char* kInterfaceToHostPxi1 = "PXI1";
inline constexpr const char* kInterfaceToHostPxie = "PXIe";
inline constexpr const char* kZubNodeTypeInternalBridge = "InternalBridge";
inline constexpr const char* kZubNodeTypeExternalBridge = "ExternalBridge";
inline constexpr const char* kZubNodeTypeDevice = "Device";

} // namespace nKavri_3_0::nDescriptionNames
