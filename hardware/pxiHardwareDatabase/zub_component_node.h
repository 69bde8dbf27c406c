// One PCI function of a bus-extension card, read from a section of the card's description file: an
// internal bridge (with the devices on its secondary bus as children), an external bridge or a device.
//
// Section format: Type ("InternalBridge", "ExternalBridge" or "Device"), ManufCode and ModelCode
// (hexadecimal, at most FFFF), optionally SubsystemManufCode with SubsystemModelCode, and for an
// internal bridge DeviceList (decimal device numbers). For a bridge in section S, device d has the
// section S + "Device" + d with FunctionList, and function f of it the section
// S + "Device" + d + "Function" + f. A top-level node of function f lives in "Function" + f.
#pragma once

#include "pxidrivertools/inifile/ini_file.h"
#include "qxkrel/status.h"

#include <list>
#include <memory>
#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

enum tZubNodeKind : u32
{
    kZubNodeNotLoaded = 0,
    kZubNodeInternalBridge = 1,
    kZubNodeExternalBridge = 2,
    kZubNodeDevice = 3,
};

inline constexpr u32 kPciIdMax = 0xFFFF;

class cZubComponentNode;
using tZubNodeList = std::list<std::unique_ptr<cZubComponentNode>>;

class cZubComponentNode
{
public:
    cZubComponentNode() = default;
    virtual ~cZubComponentNode() = default;
    cZubComponentNode(const cZubComponentNode&) = delete;
    cZubComponentNode& operator=(const cZubComponentNode&) = delete;

    // Fills the node from a_pSection of a_rIni and builds its subtree; a device or function number that
    // its list repeats is read once. -313320 for a Type outside the
    // three words or an id above FFFF, -313322 for a missing key.
    void LoadFromIniSection(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const char* a_pSection, u16 a_Device,
                            u16 a_Function, tStatus& a_rStatus);

    u16 GetDevice() const { return m_Device; }
    u16 GetFunction() const { return m_Function; }
    u16 GetVendorId() const { return m_VendorId; }
    u16 GetDeviceId() const { return m_DeviceId; }
    u16 GetSubsystemVendorId() const { return m_SubsystemVendorId; }
    u16 GetSubsystemId() const { return m_SubsystemId; }
    bool HasSubsystemIds() const { return m_HasSubsystemIds; }
    tZubNodeKind GetKind() const { return m_Kind; }
    const tZubNodeList& GetChildren() const { return m_Children; }

private:
    u16 m_Device = 0;
    u16 m_Function = 0;
    u16 m_VendorId = 0;
    u16 m_DeviceId = 0;
    u16 m_SubsystemVendorId = 0;
    u16 m_SubsystemId = 0;
    bool m_HasSubsystemIds = false;
    tZubNodeKind m_Kind = kZubNodeNotLoaded;
    tZubNodeList m_Children;
};

// Loads one node per distinct entry of a_rFunctions, in list order (a repeat is skipped), from the sections a_rPrefix +
// "Function" + f, each with device number a_Device and function f (both cut to 16 bits), and appends them to a_rNodes.
// The first failure ends the walk; the nodes loaded before it stay.
void LoadZubNodes(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const std::string& a_rPrefix, u16 a_Device,
                  const std::list<i32>& a_rFunctions, tZubNodeList& a_rNodes, tStatus& a_rStatus);

} // namespace nKavri_3_0
