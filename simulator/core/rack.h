// A rack: the one description that all five stand-in libraries answer from. It names the host, the PCI
// bridge tree under one or more root buses, the chassis with their slots, the controllers, modules, link
// cards and monitor cards, and carries the hardware description files that an installation writes. The
// text format is described in simulator/racks/README.md.
#pragma once

#include "pci_path.h"

#include "qxkrel/types.h"

#include <string>
#include <vector>

namespace nKavriSimulator
{

inline constexpr u32 kNoItem = 0xFFFFFFFF;
// The most items a rack may hold: the run-time state keeps one plug flag and one chassis number for each.
inline constexpr u32 kMaxRackItems = 256;
inline constexpr u32 kMaxPciDevice = 31;
inline constexpr u32 kMaxPciFunction = 7;

enum class tItemKind : u8
{
    Root,
    Bridge,
    Pxi1Chassis,
    PxieChassis,
    Pxi1Controller, // a remote controller that the link finder lists
    PxieController,
    PxieModule,
    LinkCard,
    MonitorCard,
};

// A PCI function: either a bridge of the rack itself, or a device and function on the bus of a root or
// behind a bridge.
struct tPciPosition
{
    u32 m_Bridge = kNoItem;
    u32 m_On = kNoItem;
    u8 m_Device = 0;
    u8 m_Function = 0;

    bool IsSet() const { return m_Bridge != kNoItem || m_On != kNoItem; }
};

struct tItem
{
    tItemKind m_Kind = tItemKind::Root;
    std::string m_Name;
    u32 m_Line = 0;

    // Roots: their bus. Bridges: the bus behind them, numbered depth-first from the root's bus.
    u8 m_Bus = 0;
    // Bridges: their own place on the parent's bus. Controllers, modules and cards: where they answer.
    tPciPosition m_Position;
    // Bridges: PCI ids. Their place in the tree is m_Position.m_On.
    u16 m_VendorId = 0;
    u16 m_DeviceId = 0;
    u16 m_SubsystemVendorId = 0;
    u16 m_SubsystemId = 0;
    // Bridges: the chassis or card that holds the bridge; unplugging that item takes the bridge with it.
    u32 m_In = kNoItem;

    std::string m_Vendor;
    std::string m_Model;
    // PXI Express chassis: the serial number. Modules and PXI Express link cards: the instance id.
    std::string m_Serial;
    // PXI Express controllers: the instance name the system description file gives.
    std::string m_InstanceName;

    // PXI-1 chassis: the entry bridge, and the place of each slot from slot 2 on.
    u32 m_Entry = kNoItem;
    std::vector<tPciPosition> m_Slots;
    // Chassis: the number of slots, slot 1 (the system controller's) included.
    u32 m_SlotCount = 0;
    // Chassis: the trigger lines that its trigger manager can route between the trigger buses; 0 when
    // no trigger manager serves it.
    u8 m_RoutableLines = 0;

    // Controllers, modules and cards: the chassis and slot they sit in (kNoItem, 0 for a card in the host).
    u32 m_Chassis = kNoItem;
    u32 m_SlotNumber = 0;
    bool m_Embedded = false;     // PXI Express controllers
    bool m_PxieLink = false;     // link cards: PXI Express, else PXI-1
    std::vector<u8> m_InnerHops; // link cards: hops inside the card, in front of its place
    bool m_HasStats = false;     // PXI-1 remote controllers: the two connection statistics of the link
    u32 m_Stats[2] = {};
    bool m_HasPathText = false; // PXI-1 remote controllers: a slot path text that the link finder gives
    std::string m_PathText;     // in place of the entry bridge's
};

// A hardware description file that an installation writes, below the resource manager's folder or in the
// folder of PXISA chassis descriptions.
struct tDescriptionFile
{
    bool m_ChassisDescription = false;
    std::string m_RelativePath;
    std::string m_Text;
    u32 m_Line = 0;
};

// Where the installation puts things and what the host says of itself.
struct tStation
{
    std::string m_Name;
    std::string m_ResourceManagerFolder = "C:\\Program Files\\Velmora\\QX-PXIRM\\";
    std::string m_ChassisDescriptionFolder = "C:\\Program Files\\PXISA\\Chassis Descriptions\\";
    bool m_IdentWrites = true;
    std::string m_ResourceManagerName = "Velmora QX-PXIRM";
    std::string m_ResourceManagerMethod = "qxpxisvc.dll";
    std::string m_TriggerManagerVendor = "Velmora";
    std::string m_TriggerManagerMethod = "qxpxisvc.dll";
    std::string m_HostManufacturer;
    std::string m_HostProduct;
    bool m_HostDriver = true; // the controller driver opens a controller
};

class cRack
{
public:
    // Reads a rack text; on failure a_rError names the line and the fault.
    bool Parse(const std::string& a_Text, std::string& a_rError);

    const std::vector<tItem>& Items() const { return m_Items; }
    const tItem& Item(u32 a_Index) const { return m_Items[a_Index]; }
    bool Find(const std::string& a_Name, u32& a_rIndex) const;
    const tStation& Station() const { return m_Station; }
    const std::vector<tDescriptionFile>& Files() const { return m_Files; }

    // Whether an item answers, given the plug flags of the run-time state (one per item, 1 unplugged).
    bool IsPresent(u32 a_Index, const u8* a_pUnplugged) const;
    bool IsPositionPresent(const tPciPosition& a_rPosition, const u8* a_pUnplugged) const;

    // The bus a function sits on, its device and function, and its path.
    u8 BusOf(const tPciPosition& a_rPosition) const;
    u8 DeviceOf(const tPciPosition& a_rPosition) const;
    u8 FunctionOf(const tPciPosition& a_rPosition) const;
    tPciPath PathOf(const tPciPosition& a_rPosition) const;
    // The place of a slot of a PXI-1 chassis (slot 2 on), or of the card in a chassis slot.
    const tPciPosition* SlotPosition(u32 a_Chassis, u32 a_Slot) const;

    struct tToken; // one word or key=value pair of a line

private:
    struct tNames; // the names an item refers to, until every item has been read
    bool StartFile(const std::vector<tToken>& a_rTokens, u32 a_Line, tDescriptionFile*& a_rpFile,
                   std::string& a_rError);
    static bool ReadSettings(const std::vector<tToken>& a_rTokens, tStation& a_rStation, std::string& a_rError);
    bool ReadItem(const std::vector<tToken>& a_rTokens, u32 a_Line, std::vector<tNames>& a_rNames,
                  std::string& a_rError);
    static bool ReadItemSetting(const tToken& a_rToken, tItem& a_rItem, tNames& a_rNames);
    bool Resolve(const std::vector<tNames>& a_rNames, std::string& a_rError);
    bool NumberBuses(std::string& a_rError);
    bool Check(std::string& a_rError) const;

    std::vector<tItem> m_Items;
    std::vector<tDescriptionFile> m_Files;
    tStation m_Station;
};

} // namespace nKavriSimulator
