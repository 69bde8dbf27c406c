#include "system_files.h"

#include "file_io.h"
#include "ini_text.h"
#include "signals.h"

#include "components/qxpxisvc.h"

#include "qxkrel/unique_handle.h"
#include "throwaway_prefix.h"

#include <algorithm>
#include <map>
#include <set>

namespace nKavriSimulator
{
namespace
{

using nQXKREL000::tUniqueHandle;

constexpr const char* kChassisWord = "Chassis";
constexpr const char* kNone = "None";
constexpr const char* kNoTriggerManager = "None";
constexpr const wchar_t* kIdentFileName = L"pxiident.ini";
constexpr const wchar_t* kConfigurationFile = L"PXISA\\configuration.ini";
constexpr const wchar_t* kPxiSysName = L"\\pxisys.ini";
constexpr const wchar_t* kPxieSysName = L"\\pxiesys.ini";
constexpr u32 kSystemControllerSlot = 1;
// The readers of the two files wait up to 5000 ms for this lock; wait as long for them.
constexpr DWORD kLockBudgetMs = 5000;
constexpr DWORD kLockStepMs = 50;
constexpr DWORD kWholeFileLow = 0xFFFFFFFF;
constexpr DWORD kWholeFileHigh = 0xFFFFFFFF;

struct tListedChassis
{
    u32 m_Item;
    u32 m_Number;
    std::string m_Vendor;
    std::string m_Model;
};

// The number of a section named "Chassis" and digits alone.
bool ChassisSectionNumber(const std::string& a_Name, u32& a_rNumber)
{
    const std::string l_Word = kChassisWord;
    if (a_Name.size() <= l_Word.size() || a_Name.compare(0, l_Word.size(), l_Word) != 0) return false;
    u64 l_Number = 0;
    for (size_t l_Index = l_Word.size(); l_Index < a_Name.size(); ++l_Index)
    {
        if (a_Name[l_Index] < '0' || a_Name[l_Index] > '9') return false;
        l_Number = l_Number * 10 + static_cast<u64>(a_Name[l_Index] - '0');
        if (l_Number > 0xFFFFFFFF) return false;
    }
    a_rNumber = static_cast<u32>(l_Number);
    return true;
}

std::string ValueOr(const cIniText& a_rIdent, const cIniText::tSection& a_rSection, const char* a_Key)
{
    const std::string* l_pValue = a_rIdent.Find(a_rSection, a_Key);
    return l_pValue ? *l_pValue : std::string();
}

std::vector<tListedChassis> NumberChassis(const cRack& a_rRack, const tSharedState& a_rState, const cIniText& a_rIdent)
{
    std::set<u32> l_Held;
    for (const cIniText::tSection& l_rSection : a_rIdent.Sections())
        if (u32 l_Number = 0; ChassisSectionNumber(l_rSection.m_Name, l_Number)) l_Held.insert(l_Number);
    std::set<u32> l_Used;
    std::vector<tListedChassis> l_Listed;
    std::vector<bool> l_Numbered(a_rRack.Items().size(), false);

    for (u32 l_Item = 0; l_Item < a_rRack.Items().size(); ++l_Item)
    {
        const tItem& l_rChassis = a_rRack.Item(l_Item);
        const bool l_Pxi1 = l_rChassis.m_Kind == tItemKind::Pxi1Chassis;
        if ((!l_Pxi1 && l_rChassis.m_Kind != tItemKind::PxieChassis) ||
            !a_rRack.IsPresent(l_Item, a_rState.m_Unplugged))
            continue;
        tPciPosition l_Entry;
        l_Entry.m_Bridge = l_rChassis.m_Entry;
        const tPciPath l_EntryPath = l_Pxi1 ? a_rRack.PathOf(l_Entry) : tPciPath();
        for (const cIniText::tSection& l_rSection : a_rIdent.Sections())
        {
            u32 l_Number = 0;
            if (!ChassisSectionNumber(l_rSection.m_Name, l_Number) || l_Number == 0 || l_Used.count(l_Number)) continue;
            const std::string* l_pSerial = a_rIdent.Find(l_rSection, "SerialNumber");
            bool l_Matches = false;
            if (l_Pxi1)
            {
                // The library writes the entry bridge's hops alone on root bus 0, and the driver form with
                // its root bus on any other: a chassis on another root bus with the same hops is another one.
                const std::string* l_pPath = a_rIdent.Find(l_rSection, "EntryBridgeSlotPath");
                tPciPath l_Path;
                l_Matches = !l_pSerial && l_pPath && ParsePciPath(*l_pPath, l_Path) && l_Path == l_EntryPath;
            }
            else
                l_Matches = l_pSerial && *l_pSerial == l_rChassis.m_Serial &&
                            ValueOr(a_rIdent, l_rSection, "Vendor") == l_rChassis.m_Vendor &&
                            ValueOr(a_rIdent, l_rSection, "Model") == l_rChassis.m_Model;
            if (!l_Matches) continue;
            l_Listed.push_back({l_Item, l_Number,
                                l_Pxi1 ? ValueOr(a_rIdent, l_rSection, "Vendor") : l_rChassis.m_Vendor,
                                l_Pxi1 ? ValueOr(a_rIdent, l_rSection, "Model") : l_rChassis.m_Model});
            l_Used.insert(l_Number);
            l_Numbered[l_Item] = true;
            break;
        }
    }

    // A PXI Express chassis that the identification file does not know keeps its number, unless a section
    // holds it now; otherwise it gets the smallest number that is neither held nor used.
    for (u32 l_Item = 0; l_Item < a_rRack.Items().size(); ++l_Item)
    {
        const tItem& l_rChassis = a_rRack.Item(l_Item);
        if (l_rChassis.m_Kind != tItemKind::PxieChassis || l_Numbered[l_Item] ||
            !a_rRack.IsPresent(l_Item, a_rState.m_Unplugged))
            continue;
        u32 l_Number = a_rState.m_ChassisNumbers[l_Item];
        if (l_Number == 0 || l_Used.count(l_Number) || l_Held.count(l_Number))
        {
            l_Number = 1;
            while (l_Used.count(l_Number) || l_Held.count(l_Number)) ++l_Number;
        }
        l_Listed.push_back({l_Item, l_Number, l_rChassis.m_Vendor, l_rChassis.m_Model});
        l_Used.insert(l_Number);
    }
    std::sort(l_Listed.begin(), l_Listed.end(), [](const tListedChassis& a_rLeft, const tListedChassis& a_rRight) {
        return a_rLeft.m_Number < a_rRight.m_Number;
    });
    return l_Listed;
}

class cTextBuilder
{
public:
    void Section(const std::string& a_Name)
    {
        if (!m_Text.empty()) m_Text += "\r\n";
        m_Text += "[" + a_Name + "]\r\n";
    }
    void Value(const std::string& a_Key, const std::string& a_Value) { m_Text += a_Key + " = " + a_Value + "\r\n"; }
    void Text(const std::string& a_Key, const std::string& a_Value) { Value(a_Key, QuotedValue(a_Value)); }
    const std::string& Result() const { return m_Text; }

private:
    std::string m_Text;
};

std::string NumberList(u32 a_First, u32 a_Last)
{
    std::string l_List;
    for (u32 l_Number = a_First; l_Number <= a_Last; ++l_Number)
    {
        if (!l_List.empty()) l_List += ',';
        l_List += std::to_string(l_Number);
    }
    return l_List;
}

std::string ResourceName(const cRack& a_rRack, const tPciPosition& a_rPosition)
{
    return "PXI0::" + std::to_string(a_rRack.BusOf(a_rPosition)) + "-" + std::to_string(a_rRack.DeviceOf(a_rPosition)) +
           "." + std::to_string(a_rRack.FunctionOf(a_rPosition)) + "::INSTR";
}

// The instance name of a PXI Express controller that the rack names none: an embedded one is named by its
// SMBus resource, a remote one by its model and its place among the rack's controllers of that model, so
// that the services name no two instances alike.
std::string DefaultInstanceName(const cRack& a_rRack, u32 a_Index)
{
    const tItem& l_rItem = a_rRack.Item(a_Index);
    const tPciPosition& l_rPosition = l_rItem.m_Position;
    if (l_rItem.m_Embedded)
        return l_rItem.m_Model + " QXSMBUS::" + std::to_string(a_rRack.BusOf(l_rPosition)) +
               "::" + std::to_string(a_rRack.DeviceOf(l_rPosition)) +
               "::" + std::to_string(a_rRack.FunctionOf(l_rPosition)) + "::0";
    u32 l_Ordinal = 0;
    for (u32 l_Other = 0; l_Other <= a_Index; ++l_Other)
    {
        const tItem& l_rOther = a_rRack.Item(l_Other);
        if (l_rOther.m_Kind == tItemKind::PxieController && !l_rOther.m_Embedded && l_rOther.m_Model == l_rItem.m_Model)
            ++l_Ordinal;
    }
    return l_rItem.m_Model + " #" + std::to_string(l_Ordinal);
}

// What answers in each slot of a PXI Express chassis: its controller, its modules and its cards.
std::map<u32, u32> SlotOccupants(const cRack& a_rRack, const tSharedState& a_rState, u32 a_Chassis)
{
    std::map<u32, u32> l_Occupants;
    for (u32 l_Item = 0; l_Item < a_rRack.Items().size(); ++l_Item)
    {
        const tItem& l_rItem = a_rRack.Item(l_Item);
        const bool l_InSlot = l_rItem.m_Kind == tItemKind::PxieController || l_rItem.m_Kind == tItemKind::PxieModule ||
                              l_rItem.m_Kind == tItemKind::LinkCard;
        if (l_InSlot && l_rItem.m_Chassis == a_Chassis && a_rRack.IsPresent(l_Item, a_rState.m_Unplugged))
            l_Occupants.emplace(l_rItem.m_SlotNumber, l_Item);
    }
    return l_Occupants;
}

void SlotAddress(cTextBuilder& a_rText, const cRack& a_rRack, const tPciPosition* a_pPosition)
{
    if (!a_pPosition)
    {
        a_rText.Value("PCIBusNumber", kNone);
        a_rText.Value("PCIDeviceNumber", kNone);
        return;
    }
    a_rText.Value("PCIBusNumber", std::to_string(a_rRack.BusOf(*a_pPosition)));
    a_rText.Value("PCIDeviceNumber", std::to_string(a_rRack.DeviceOf(*a_pPosition)));
    a_rText.Value("PCISlotPath", DriverText(a_rRack.PathOf(*a_pPosition)));
}

std::string TriggerManager(const cRack& a_rRack, const tItem& a_rChassis)
{
    return a_rChassis.m_RoutableLines ? a_rRack.Station().m_TriggerManagerVendor : kNoTriggerManager;
}

bool IsPxieChassis(const cRack& a_rRack, const tListedChassis& a_rListed)
{
    return a_rRack.Item(a_rListed.m_Item).m_Kind == tItemKind::PxieChassis;
}

// The "System" section: the numbers of the listed chassis that the file describes.
template <class tDescribes>
void SystemSection(cTextBuilder& a_rText, const std::vector<tListedChassis>& a_rListed, tDescribes&& a_Describes)
{
    std::string l_List;
    for (const tListedChassis& l_rListed : a_rListed)
    {
        if (!a_Describes(l_rListed)) continue;
        if (!l_List.empty()) l_List += ',';
        l_List += std::to_string(l_rListed.m_Number);
    }
    a_rText.Section("System");
    a_rText.Value("ChassisList", l_List.empty() ? QuotedValue("") : l_List);
}

void BuildPxiSys(const cRack& a_rRack, const tSharedState& a_rState, const std::vector<tListedChassis>& a_rListed,
                 cTextBuilder& a_rText)
{
    SystemSection(a_rText, a_rListed, [](const tListedChassis&) { return true; });
    for (const tListedChassis& l_rListed : a_rListed)
    {
        const tItem& l_rChassis = a_rRack.Item(l_rListed.m_Item);
        const std::string l_Section = kChassisWord + std::to_string(l_rListed.m_Number);
        a_rText.Section(l_Section);
        a_rText.Text("Vendor", l_rListed.m_Vendor);
        a_rText.Text("Model", l_rListed.m_Model);
        a_rText.Value("SlotList", NumberList(1, l_rChassis.m_SlotCount));
        a_rText.Text("TriggerManager", TriggerManager(a_rRack, l_rChassis));
        const std::map<u32, u32> l_Occupants = l_rChassis.m_Kind == tItemKind::PxieChassis
                                                   ? SlotOccupants(a_rRack, a_rState, l_rListed.m_Item)
                                                   : std::map<u32, u32>();
        for (u32 l_Slot = 1; l_Slot <= l_rChassis.m_SlotCount; ++l_Slot)
        {
            a_rText.Section(l_Section + "Slot" + std::to_string(l_Slot));
            const tPciPosition* l_pPosition = a_rRack.SlotPosition(l_rListed.m_Item, l_Slot);
            if (const auto l_Found = l_Occupants.find(l_Slot); l_Found != l_Occupants.end())
            {
                const tItem& l_rOccupant = a_rRack.Item(l_Found->second);
                // The host in slot 1 is not a device on the chassis's bus.
                l_pPosition = l_rOccupant.m_Embedded ? nullptr : &l_rOccupant.m_Position;
            }
            SlotAddress(a_rText, a_rRack, l_pPosition);
        }
    }
}

void BuildPxieSys(const cRack& a_rRack, const tSharedState& a_rState, const std::vector<tListedChassis>& a_rListed,
                  cTextBuilder& a_rText)
{
    SystemSection(a_rText, a_rListed,
                  [&](const tListedChassis& a_rChassis) { return IsPxieChassis(a_rRack, a_rChassis); });
    for (const tListedChassis& l_rListed : a_rListed)
    {
        if (!IsPxieChassis(a_rRack, l_rListed)) continue;
        const tItem& l_rChassis = a_rRack.Item(l_rListed.m_Item);
        const std::string l_Section = kChassisWord + std::to_string(l_rListed.m_Number);
        a_rText.Section(l_Section);
        a_rText.Text("Vendor", l_rChassis.m_Vendor);
        a_rText.Text("Model", l_rChassis.m_Model);
        a_rText.Text("SerialNumber", l_rChassis.m_Serial);
        a_rText.Text("TriggerManager", TriggerManager(a_rRack, l_rChassis));
        for (const auto& [l_Slot, l_Occupant] : SlotOccupants(a_rRack, a_rState, l_rListed.m_Item))
        {
            const tItem& l_rItem = a_rRack.Item(l_Occupant);
            if (l_rItem.m_Kind == tItemKind::LinkCard && !l_rItem.m_PxieLink) continue;
            a_rText.Section(l_Section + "Slot" + std::to_string(l_Slot));
            a_rText.Text("Vendor", l_rItem.m_Vendor);
            a_rText.Text("Model", l_rItem.m_Model);
            const tPciPosition& l_rPosition = l_rItem.m_Position;
            if (l_Slot == kSystemControllerSlot)
            {
                a_rText.Text("InstanceName", l_rItem.m_InstanceName.empty() ? DefaultInstanceName(a_rRack, l_Occupant)
                                                                            : l_rItem.m_InstanceName);
                a_rText.Text("AddressInfo", l_rItem.m_Embedded ? std::string() : ResourceName(a_rRack, l_rPosition));
                continue;
            }
            a_rText.Text("InstanceName", "#" + l_rItem.m_Serial + " " + l_rItem.m_Model);
            a_rText.Text("AddressInfo", ResourceName(a_rRack, l_rPosition));
        }
    }
}

// The exclusive lock on "configuration.ini" while the two files change. A missing configuration file
// has no readers to keep out.
class cConfigurationLock
{
public:
    bool Take()
    {
        const std::wstring l_Path = CommonDataFolder() + kConfigurationFile;
        m_File.Reset(CreateFileW(l_Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_File) return true;
        for (DWORD l_Waited = 0;; l_Waited += kLockStepMs)
        {
            OVERLAPPED l_Overlapped = {};
            if (LockFileEx(m_File.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFileLow,
                           kWholeFileHigh, &l_Overlapped))
            {
                m_Locked = true;
                return true;
            }
            if (l_Waited >= kLockBudgetMs) return false;
            Sleep(kLockStepMs);
        }
    }
    ~cConfigurationLock()
    {
        if (!m_Locked) return;
        OVERLAPPED l_Overlapped = {};
        UnlockFileEx(m_File.Get(), 0, kWholeFileLow, kWholeFileHigh, &l_Overlapped);
    }

private:
    tUniqueHandle m_File;
    bool m_Locked = false;
};

bool WriteIfChanged(const std::wstring& a_Path, const std::string& a_Text, bool& a_rChanged)
{
    std::string l_Old;
    if (ReadWholeFile(a_Path, l_Old) && l_Old == a_Text) return true;
    a_rChanged = true;
    return WriteWholeFile(a_Path, a_Text);
}

std::wstring WindowsFolder()
{
    wchar_t l_Buffer[MAX_PATH];
    const UINT l_Length = GetWindowsDirectoryW(l_Buffer, MAX_PATH);
    std::wstring l_Folder = (l_Length > 0 && l_Length < MAX_PATH) ? std::wstring(l_Buffer, l_Length) : L"C:\\windows";
    while (!l_Folder.empty() && l_Folder.back() == L'\\') l_Folder.pop_back();
    return l_Folder;
}

} // namespace

std::wstring PxiSysPath()
{
    return WindowsFolder() + kPxiSysName;
}
std::wstring PxieSysPath()
{
    return WindowsFolder() + kPxieSysName;
}

i32 RegenerateSystemFiles(const cRack& a_rRack, tSharedState& a_rState)
{
    if (!nKavriTest::IsThrowAwayPrefix()) return kRegenerateRefused;
    bool l_Changed = false;
    {
        cSharedState::cLock l_Lock;
        const cIniText l_Ident(ToWide(a_rRack.Station().m_ResourceManagerFolder) + kIdentFileName);
        const std::vector<tListedChassis> l_Listed = NumberChassis(a_rRack, a_rState, l_Ident);
        cTextBuilder l_PxiSys;
        cTextBuilder l_PxieSys;
        BuildPxiSys(a_rRack, a_rState, l_Listed, l_PxiSys);
        BuildPxieSys(a_rRack, a_rState, l_Listed, l_PxieSys);

        cConfigurationLock l_ConfigurationLock;
        if (!l_ConfigurationLock.Take()) return kRegenerateConfigLocked;
        if (!WriteIfChanged(PxiSysPath(), l_PxiSys.Result(), l_Changed) ||
            !WriteIfChanged(PxieSysPath(), l_PxieSys.Result(), l_Changed))
            return kRegenerateWriteFailed;
        // A chassis that is away keeps its number for its return, unless another one has taken it.
        std::set<u32> l_Taken;
        for (const tListedChassis& l_rListed : l_Listed) l_Taken.insert(l_rListed.m_Number);
        for (u32 l_Item = 0; l_Item < a_rRack.Items().size(); ++l_Item)
            if (a_rRack.IsPresent(l_Item, a_rState.m_Unplugged) || l_Taken.count(a_rState.m_ChassisNumbers[l_Item]))
                a_rState.m_ChassisNumbers[l_Item] = 0;
        for (const tListedChassis& l_rListed : l_Listed)
            a_rState.m_ChassisNumbers[l_rListed.m_Item] = l_rListed.m_Number;
    }
    if (l_Changed) RaiseSignal(a_rState, nQXPXIINIT100::kSignalSystemChanged);
    return 0;
}

} // namespace nKavriSimulator
