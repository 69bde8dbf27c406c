#include "rack.h"

#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace nKavriSimulator
{

// One word or key=value pair of a line.
struct cRack::tToken
{
    std::string m_Key;
    std::string m_Value;
    bool m_HasValue = false;
};

// The names an item refers to, kept as written until every item has been read.
struct cRack::tNames
{
    std::string m_On;      // bridges
    std::string m_At;      // controllers, modules, cards
    std::string m_In;      // bridges
    std::string m_Entry;   // PXI-1 chassis
    std::string m_Slots;   // PXI-1 chassis
    std::string m_Chassis; // controllers, modules, cards
};

namespace
{

constexpr char kCommentChar = '#';
constexpr char kQuoteChar = '"';
constexpr char kPositionSeparator = '/';
constexpr char kFunctionSeparator = '.';
constexpr char kListSeparator = ',';
constexpr char kRangeSeparator = '-';
constexpr char kGroupSeparator = ':';
constexpr char kIdSeparator = ':';
constexpr const char* kFileEnd = "end";
constexpr u32 kFirstPeripheralSlot = 2;
constexpr u32 kMaxSlot = 99;
constexpr u32 kMaxBus = 255;

std::string LineError(u32 a_Line, const std::string& a_Text)
{
    return "line " + std::to_string(a_Line) + ": " + a_Text;
}

std::string Trim(const std::string& a_Text)
{
    const auto l_First = a_Text.find_first_not_of(" \t\r");
    if (l_First == std::string::npos) return {};
    const auto l_Last = a_Text.find_last_not_of(" \t\r");
    return a_Text.substr(l_First, l_Last - l_First + 1);
}

// Splits a line into words and key=value pairs; a value may be quoted, and a # outside quotes starts a
// comment.
bool Tokenize(const std::string& a_Line, std::vector<cRack::tToken>& a_rTokens, std::string& a_rError)
{
    size_t l_Pos = 0;
    while (l_Pos < a_Line.size())
    {
        const char l_Char = a_Line[l_Pos];
        if (l_Char == ' ' || l_Char == '\t' || l_Char == '\r')
        {
            ++l_Pos;
            continue;
        }
        if (l_Char == kCommentChar) break;
        cRack::tToken l_Token;
        std::string* l_pTarget = &l_Token.m_Key;
        while (l_Pos < a_Line.size() && a_Line[l_Pos] != ' ' && a_Line[l_Pos] != '\t' && a_Line[l_Pos] != '\r')
        {
            const char l_Next = a_Line[l_Pos];
            if (l_Next == '=' && !l_Token.m_HasValue)
            {
                l_Token.m_HasValue = true;
                l_pTarget = &l_Token.m_Value;
                ++l_Pos;
                continue;
            }
            if (l_Next == kQuoteChar)
            {
                const auto l_Close = a_Line.find(kQuoteChar, l_Pos + 1);
                if (l_Close == std::string::npos)
                {
                    a_rError = "a quote is not closed";
                    return false;
                }
                *l_pTarget += a_Line.substr(l_Pos + 1, l_Close - l_Pos - 1);
                l_Pos = l_Close + 1;
                continue;
            }
            *l_pTarget += l_Next;
            ++l_Pos;
        }
        a_rTokens.push_back(std::move(l_Token));
    }
    return true;
}

bool ParseUnsigned(const std::string& a_Text, int a_Base, u32 a_Max, u32& a_rValue)
{
    if (a_Text.empty()) return false;
    u32 l_Value = 0;
    const auto [l_pEnd, l_Error] = std::from_chars(a_Text.data(), a_Text.data() + a_Text.size(), l_Value, a_Base);
    if (l_Error != std::errc() || l_pEnd != a_Text.data() + a_Text.size() || l_Value > a_Max) return false;
    a_rValue = l_Value;
    return true;
}

bool ParseYesNo(const std::string& a_Text, bool& a_rValue)
{
    if (a_Text == "yes" || a_Text == "1")
        a_rValue = true;
    else if (a_Text == "no" || a_Text == "0")
        a_rValue = false;
    else
        return false;
    return true;
}

std::vector<std::string> Split(const std::string& a_Text, char a_Separator)
{
    std::vector<std::string> l_Parts;
    std::string l_Part;
    std::istringstream l_Stream(a_Text);
    while (std::getline(l_Stream, l_Part, a_Separator)) l_Parts.push_back(l_Part);
    return l_Parts;
}

// "DD.F": a hexadecimal device number and a function number.
bool ParseDeviceFunction(const std::string& a_Text, u8& a_rDevice, u8& a_rFunction)
{
    const auto l_Dot = a_Text.find(kFunctionSeparator);
    if (l_Dot == std::string::npos) return false;
    u32 l_Device = 0;
    u32 l_Function = 0;
    if (!ParseUnsigned(a_Text.substr(0, l_Dot), 16, kMaxPciDevice, l_Device)) return false;
    if (!ParseUnsigned(a_Text.substr(l_Dot + 1), 10, kMaxPciFunction, l_Function)) return false;
    a_rDevice = static_cast<u8>(l_Device);
    a_rFunction = static_cast<u8>(l_Function);
    return true;
}

bool ParseIds(const std::string& a_Text, tItem& a_rItem)
{
    const auto l_Parts = Split(a_Text, kIdSeparator);
    if (l_Parts.size() != 2 && l_Parts.size() != 4) return false;
    u32 l_Values[4] = {};
    for (size_t l_Index = 0; l_Index < l_Parts.size(); ++l_Index)
        if (!ParseUnsigned(l_Parts[l_Index], 16, 0xFFFF, l_Values[l_Index])) return false;
    a_rItem.m_VendorId = static_cast<u16>(l_Values[0]);
    a_rItem.m_DeviceId = static_cast<u16>(l_Values[1]);
    a_rItem.m_SubsystemVendorId = static_cast<u16>(l_Values[2]);
    a_rItem.m_SubsystemId = static_cast<u16>(l_Values[3]);
    return true;
}

struct tKindName
{
    const char* m_Word;
    tItemKind m_Kind;
};
constexpr tKindName kKindNames[] = {
    {"root", tItemKind::Root},
    {"bridge", tItemKind::Bridge},
    {"pxi1-chassis", tItemKind::Pxi1Chassis},
    {"pxie-chassis", tItemKind::PxieChassis},
    {"pxi1-controller", tItemKind::Pxi1Controller},
    {"pxie-controller", tItemKind::PxieController},
    {"pxie-module", tItemKind::PxieModule},
    {"link-card", tItemKind::LinkCard},
    {"monitor-card", tItemKind::MonitorCard},
};

const char* KindWord(tItemKind a_Kind)
{
    for (const tKindName& l_rName : kKindNames)
        if (l_rName.m_Kind == a_Kind) return l_rName.m_Word;
    return "item";
}

} // namespace

bool cRack::Find(const std::string& a_Name, u32& a_rIndex) const
{
    for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
    {
        if (m_Items[l_Index].m_Name != a_Name) continue;
        a_rIndex = l_Index;
        return true;
    }
    return false;
}

bool cRack::Parse(const std::string& a_Text, std::string& a_rError)
{
    m_Items.clear();
    m_Files.clear();
    m_Station = {};
    std::vector<tNames> l_Names;
    bool l_HasStation = false;
    bool l_HasHost = false;

    std::istringstream l_Stream(a_Text);
    std::string l_Line;
    u32 l_LineNumber = 0;
    tDescriptionFile* l_pFile = nullptr;
    while (std::getline(l_Stream, l_Line))
    {
        ++l_LineNumber;
        // Inside a description file every line is the file's, up to its end line.
        if (l_pFile)
        {
            const std::string l_Trimmed = Trim(l_Line);
            if (l_Trimmed == kFileEnd)
                l_pFile = nullptr;
            else
                l_pFile->m_Text += l_Trimmed + "\r\n";
            continue;
        }
        std::vector<tToken> l_Tokens;
        std::string l_Error;
        if (!Tokenize(l_Line, l_Tokens, l_Error))
        {
            a_rError = LineError(l_LineNumber, l_Error);
            return false;
        }
        if (l_Tokens.empty()) continue;
        const std::string l_Word = l_Tokens[0].m_Key;
        bool l_Good = !l_Tokens[0].m_HasValue;
        if (!l_Good)
            l_Error = "a line starts with what it describes, not with a value";
        else if (l_Word == "file")
            l_Good = StartFile(l_Tokens, l_LineNumber, l_pFile, l_Error);
        else if (l_Word == "station" || l_Word == "host")
        {
            bool& l_rSeen = l_Word == "station" ? l_HasStation : l_HasHost;
            l_Good = !l_rSeen && ReadSettings(l_Tokens, m_Station, l_Error);
            if (l_rSeen) l_Error = "a second " + l_Word + " line";
            l_rSeen = true;
        }
        else
            l_Good = ReadItem(l_Tokens, l_LineNumber, l_Names, l_Error);
        if (!l_Good)
        {
            a_rError = LineError(l_LineNumber, l_Error);
            return false;
        }
    }
    if (l_pFile)
    {
        a_rError = LineError(l_pFile->m_Line, "the file has no \"end\" line");
        return false;
    }
    return Resolve(l_Names, a_rError) && NumberBuses(a_rError) && Check(a_rError);
}

bool cRack::StartFile(const std::vector<tToken>& a_rTokens, u32 a_Line, tDescriptionFile*& a_rpFile,
                      std::string& a_rError)
{
    if (a_rTokens.size() != 3 || a_rTokens[1].m_HasValue || a_rTokens[2].m_HasValue ||
        (a_rTokens[1].m_Key != "rm" && a_rTokens[1].m_Key != "pxisa"))
    {
        a_rError = "expected: file rm|pxisa \"relative path\"";
        return false;
    }
    tDescriptionFile& l_rFile = m_Files.emplace_back();
    l_rFile.m_ChassisDescription = a_rTokens[1].m_Key == "pxisa";
    l_rFile.m_RelativePath = a_rTokens[2].m_Key;
    l_rFile.m_Line = a_Line;
    a_rpFile = &l_rFile;
    return true;
}

bool cRack::ReadSettings(const std::vector<tToken>& a_rTokens, tStation& a_rStation, std::string& a_rError)
{
    const bool l_Station = a_rTokens[0].m_Key == "station";
    for (size_t l_Index = 1; l_Index < a_rTokens.size(); ++l_Index)
    {
        const std::string& l_rKey = a_rTokens[l_Index].m_Key;
        const std::string& l_rValue = a_rTokens[l_Index].m_Value;
        bool l_Known = a_rTokens[l_Index].m_HasValue;
        if (!l_Known)
            ;
        else if (l_Station && l_rKey == "name")
            a_rStation.m_Name = l_rValue;
        else if (l_Station && l_rKey == "rm-folder")
            a_rStation.m_ResourceManagerFolder = l_rValue;
        else if (l_Station && l_rKey == "pxisa-folder")
            a_rStation.m_ChassisDescriptionFolder = l_rValue;
        else if (l_Station && l_rKey == "ident-writes")
            l_Known = ParseYesNo(l_rValue, a_rStation.m_IdentWrites);
        else if (l_Station && l_rKey == "resource-manager")
            a_rStation.m_ResourceManagerName = l_rValue;
        else if (l_Station && l_rKey == "trigger-manager")
            a_rStation.m_TriggerManagerVendor = l_rValue;
        else if (!l_Station && l_rKey == "manufacturer")
            a_rStation.m_HostManufacturer = l_rValue;
        else if (!l_Station && l_rKey == "product")
            a_rStation.m_HostProduct = l_rValue;
        else if (!l_Station && l_rKey == "driver")
            l_Known = ParseYesNo(l_rValue, a_rStation.m_HostDriver);
        else
            l_Known = false;
        if (!l_Known)
        {
            a_rError = "unknown or malformed setting \"" + l_rKey + "\"";
            return false;
        }
    }
    return true;
}

bool cRack::ReadItem(const std::vector<tToken>& a_rTokens, u32 a_Line, std::vector<tNames>& a_rNames,
                     std::string& a_rError)
{
    const std::string& l_rWord = a_rTokens[0].m_Key;
    const tKindName* l_pKind = nullptr;
    for (const tKindName& l_rName : kKindNames)
        if (l_rWord == l_rName.m_Word) l_pKind = &l_rName;
    u32 l_Existing = 0;
    if (!l_pKind)
        a_rError = "unknown line \"" + l_rWord + "\"";
    else if (a_rTokens.size() < 2 || a_rTokens[1].m_HasValue || a_rTokens[1].m_Key.empty())
        a_rError = "a " + l_rWord + " needs a name";
    else if (Find(a_rTokens[1].m_Key, l_Existing))
        a_rError = "the name " + a_rTokens[1].m_Key + " is taken";
    else if (m_Items.size() == kMaxRackItems)
        a_rError = "a rack holds at most " + std::to_string(kMaxRackItems) + " items";
    if (!a_rError.empty()) return false;

    tItem& l_rItem = m_Items.emplace_back();
    tNames& l_rNames = a_rNames.emplace_back();
    l_rItem.m_Kind = l_pKind->m_Kind;
    l_rItem.m_Name = a_rTokens[1].m_Key;
    l_rItem.m_Line = a_Line;
    for (size_t l_Index = 2; l_Index < a_rTokens.size(); ++l_Index)
        if (!a_rTokens[l_Index].m_HasValue || !ReadItemSetting(a_rTokens[l_Index], l_rItem, l_rNames))
        {
            a_rError = "unknown or malformed \"" + a_rTokens[l_Index].m_Key + "\" of a " + l_rWord;
            return false;
        }
    return true;
}

bool cRack::ReadItemSetting(const tToken& a_rToken, tItem& a_rItem, tNames& a_rNames)
{
    const std::string& l_rKey = a_rToken.m_Key;
    const std::string& l_rValue = a_rToken.m_Value;
    const tItemKind l_Kind = a_rItem.m_Kind;
    const bool l_IsChassis = l_Kind == tItemKind::Pxi1Chassis || l_Kind == tItemKind::PxieChassis;
    const bool l_InChassis = !l_IsChassis && l_Kind != tItemKind::Root && l_Kind != tItemKind::Bridge;
    const bool l_HasIdentity = l_InChassis || l_Kind == tItemKind::PxieChassis;
    const bool l_InSlot =
        l_Kind == tItemKind::PxieModule || l_Kind == tItemKind::LinkCard || l_Kind == tItemKind::MonitorCard;
    u32 l_Number = 0;
    if (l_Kind == tItemKind::Root && l_rKey == "bus")
    {
        const bool l_Good = ParseUnsigned(l_rValue, 16, kMaxBus, l_Number);
        a_rItem.m_Bus = static_cast<u8>(l_Number);
        return l_Good;
    }
    if (l_Kind == tItemKind::Bridge)
    {
        if (l_rKey == "on") return a_rNames.m_On = l_rValue, true;
        if (l_rKey == "in") return a_rNames.m_In = l_rValue, true;
        if (l_rKey == "at")
            return ParseDeviceFunction(l_rValue, a_rItem.m_Position.m_Device, a_rItem.m_Position.m_Function);
        if (l_rKey == "ids") return ParseIds(l_rValue, a_rItem);
        return false;
    }
    if (l_Kind == tItemKind::Pxi1Chassis && l_rKey == "entry") return a_rNames.m_Entry = l_rValue, true;
    if (l_Kind == tItemKind::Pxi1Chassis && l_rKey == "slots") return a_rNames.m_Slots = l_rValue, true;
    if (l_Kind == tItemKind::PxieChassis && l_rKey == "slots")
        return ParseUnsigned(l_rValue, 10, kMaxSlot, a_rItem.m_SlotCount) && a_rItem.m_SlotCount > 0;
    if (l_Kind == tItemKind::PxieChassis && l_rKey == "serial") return a_rItem.m_Serial = l_rValue, true;
    if (l_IsChassis && l_rKey == "routes")
    {
        const bool l_Good = ParseUnsigned(l_rValue, 16, 0xFF, l_Number);
        a_rItem.m_RoutableLines = static_cast<u8>(l_Number);
        return l_Good;
    }
    if (l_HasIdentity && l_rKey == "vendor") return a_rItem.m_Vendor = l_rValue, true;
    if (l_HasIdentity && l_rKey == "model") return a_rItem.m_Model = l_rValue, true;
    if (l_InChassis && l_rKey == "chassis") return a_rNames.m_Chassis = l_rValue, true;
    if (l_rKey == "at" &&
        (l_Kind == tItemKind::PxieController || l_Kind == tItemKind::PxieModule || l_Kind == tItemKind::LinkCard))
        return a_rNames.m_At = l_rValue, true;
    if (l_InSlot && l_rKey == "slot")
        return ParseUnsigned(l_rValue, 10, kMaxSlot, a_rItem.m_SlotNumber) &&
               a_rItem.m_SlotNumber >= kFirstPeripheralSlot;
    // Instance ids end at a blank in the system description files, and "#" starts them there.
    if ((l_Kind == tItemKind::PxieModule || l_Kind == tItemKind::LinkCard) && l_rKey == "id")
        return a_rItem.m_Serial = l_rValue, l_rValue.find_first_of(" \t#") == std::string::npos;
    if (l_Kind == tItemKind::PxieController && l_rKey == "kind")
        return a_rItem.m_Embedded = l_rValue == "embedded", l_rValue == "embedded" || l_rValue == "remote";
    if (l_Kind == tItemKind::PxieController && l_rKey == "instance") return a_rItem.m_InstanceName = l_rValue, true;
    if (l_Kind == tItemKind::LinkCard && l_rKey == "kind")
        return a_rItem.m_PxieLink = l_rValue == "pxie", l_rValue == "pxi1" || l_rValue == "pxie";
    if (l_Kind == tItemKind::LinkCard && l_rKey == "inner")
    {
        for (const std::string& l_rHop : Split(l_rValue, kListSeparator))
        {
            u8 l_Device = 0;
            u8 l_Function = 0;
            if (!ParseDeviceFunction(l_rHop, l_Device, l_Function)) return false;
            a_rItem.m_InnerHops.push_back(MakeHop(l_Device, l_Function));
        }
        return true;
    }
    if (l_Kind == tItemKind::MonitorCard && l_rKey == "fn")
    {
        const bool l_Good = ParseUnsigned(l_rValue, 10, kMaxPciFunction, l_Number);
        a_rItem.m_Position.m_Function = static_cast<u8>(l_Number);
        return l_Good;
    }
    if (l_Kind == tItemKind::Pxi1Controller && l_rKey == "path")
        return a_rItem.m_HasPathText = true, a_rItem.m_PathText = l_rValue, true;
    if (l_Kind == tItemKind::Pxi1Controller && l_rKey == "stats")
    {
        const auto l_Parts = Split(l_rValue, kListSeparator);
        a_rItem.m_HasStats = true;
        return l_Parts.size() == 2 && ParseUnsigned(l_Parts[0], 10, 0xFFFFFFFF, a_rItem.m_Stats[0]) &&
               ParseUnsigned(l_Parts[1], 10, 0xFFFFFFFF, a_rItem.m_Stats[1]);
    }
    return false;
}

bool cRack::Resolve(const std::vector<tNames>& a_rNames, std::string& a_rError)
{
    // Finds a name of one of the given kinds; an empty name is allowed only when a_Optional.
    auto FindKind = [&](const std::string& a_Name, std::initializer_list<tItemKind> a_Kinds, bool a_Optional,
                        u32 a_Line, const char* a_What, u32& a_rIndex) {
        if (a_Name.empty())
        {
            if (a_Optional) return true;
            a_rError = LineError(a_Line, std::string("needs ") + a_What);
            return false;
        }
        u32 l_Index = 0;
        if (Find(a_Name, l_Index))
            for (tItemKind l_Kind : a_Kinds)
                if (m_Items[l_Index].m_Kind == l_Kind)
                {
                    a_rIndex = l_Index;
                    return true;
                }
        a_rError = LineError(a_Line, std::string(a_What) + " \"" + a_Name + "\" is not in the rack");
        return false;
    };
    // "name" (a bridge itself) or "name/DD.F" (a function on the bus of a root or behind a bridge).
    auto ParsePosition = [&](const std::string& a_Text, u32 a_Line, tPciPosition& a_rPosition) {
        const auto l_Slash = a_Text.find(kPositionSeparator);
        if (l_Slash == std::string::npos)
            return FindKind(a_Text, {tItemKind::Bridge}, false, a_Line, "the bridge", a_rPosition.m_Bridge);
        if (!ParseDeviceFunction(a_Text.substr(l_Slash + 1), a_rPosition.m_Device, a_rPosition.m_Function))
        {
            a_rError = LineError(a_Line, "a place is written bridge/DD.F");
            return false;
        }
        return FindKind(a_Text.substr(0, l_Slash), {tItemKind::Root, tItemKind::Bridge}, false, a_Line,
                        "the bridge or root", a_rPosition.m_On);
    };

    for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
    {
        tItem& l_rItem = m_Items[l_Index];
        const tNames& l_rNames = a_rNames[l_Index];
        const u32 l_Line = l_rItem.m_Line;
        switch (l_rItem.m_Kind)
        {
        case tItemKind::Root:
            break;
        case tItemKind::Bridge:
            if (!FindKind(l_rNames.m_On, {tItemKind::Root, tItemKind::Bridge}, false, l_Line, "the parent",
                          l_rItem.m_Position.m_On) ||
                !FindKind(l_rNames.m_In,
                          {tItemKind::Pxi1Chassis, tItemKind::PxieChassis, tItemKind::LinkCard, tItemKind::PxieModule,
                           tItemKind::PxieController},
                          true, l_Line, "the holder", l_rItem.m_In))
                return false;
            break;
        case tItemKind::Pxi1Chassis:
        {
            if (!FindKind(l_rNames.m_Entry, {tItemKind::Bridge}, false, l_Line, "the entry bridge", l_rItem.m_Entry))
                return false;
            // Groups "first-last:bridge/DD": the slots sit on the bridge's bus from device DD downwards.
            std::map<u32, tPciPosition> l_Slots;
            for (const std::string& l_rGroup : Split(l_rNames.m_Slots, kListSeparator))
            {
                const auto l_Colon = l_rGroup.find(kGroupSeparator);
                const auto l_Slash = l_rGroup.find(kPositionSeparator);
                bool l_Good = l_Colon != std::string::npos && l_Slash != std::string::npos && l_Slash > l_Colon;
                u32 l_First = 0;
                u32 l_Last = 0;
                u32 l_Device = 0;
                tPciPosition l_Base;
                if (l_Good)
                {
                    const std::string l_Range = l_rGroup.substr(0, l_Colon);
                    const auto l_Dash = l_Range.find(kRangeSeparator);
                    l_Good = ParseUnsigned(l_Range.substr(0, l_Dash), 10, kMaxSlot, l_First) &&
                             (l_Dash == std::string::npos
                                  ? (l_Last = l_First, true)
                                  : ParseUnsigned(l_Range.substr(l_Dash + 1), 10, kMaxSlot, l_Last)) &&
                             l_First >= kFirstPeripheralSlot && l_Last >= l_First &&
                             ParseUnsigned(l_rGroup.substr(l_Slash + 1), 16, kMaxPciDevice, l_Device) &&
                             l_Device >= l_Last - l_First;
                }
                if (!l_Good)
                {
                    a_rError = LineError(l_Line, "slot groups are written 2-7:bridge/0F (devices downwards)");
                    return false;
                }
                if (!FindKind(l_rGroup.substr(l_Colon + 1, l_Slash - l_Colon - 1), {tItemKind::Bridge}, false, l_Line,
                              "the slot bridge", l_Base.m_On))
                    return false;
                for (u32 l_Slot = l_First; l_Slot <= l_Last; ++l_Slot)
                {
                    tPciPosition l_Position = l_Base;
                    l_Position.m_Device = static_cast<u8>(l_Device - (l_Slot - l_First));
                    if (!l_Slots.emplace(l_Slot, l_Position).second)
                    {
                        a_rError = LineError(l_Line, "slot " + std::to_string(l_Slot) + " is given twice");
                        return false;
                    }
                }
            }
            u32 l_Expected = kFirstPeripheralSlot;
            for (const auto& [l_Slot, l_Position] : l_Slots)
            {
                if (l_Slot != l_Expected++)
                {
                    a_rError = LineError(l_Line, "the slots must run from 2 without a gap");
                    return false;
                }
                l_rItem.m_Slots.push_back(l_Position);
            }
            if (l_rItem.m_Slots.empty())
            {
                a_rError = LineError(l_Line, "a PXI-1 chassis needs slots");
                return false;
            }
            l_rItem.m_SlotCount = static_cast<u32>(l_rItem.m_Slots.size()) + 1;
            break;
        }
        case tItemKind::PxieChassis:
            if (l_rItem.m_SlotCount == 0)
            {
                a_rError = LineError(l_Line, "a PXI Express chassis needs its number of slots");
                return false;
            }
            break;
        case tItemKind::Pxi1Controller:
            if (!FindKind(l_rNames.m_Chassis, {tItemKind::Pxi1Chassis}, false, l_Line, "the chassis",
                          l_rItem.m_Chassis))
                return false;
            l_rItem.m_SlotNumber = 1;
            break;
        case tItemKind::PxieController:
            if (!FindKind(l_rNames.m_Chassis, {tItemKind::PxieChassis}, false, l_Line, "the chassis",
                          l_rItem.m_Chassis) ||
                !ParsePosition(l_rNames.m_At, l_Line, l_rItem.m_Position))
                return false;
            l_rItem.m_SlotNumber = 1;
            break;
        case tItemKind::PxieModule:
            if (!FindKind(l_rNames.m_Chassis, {tItemKind::PxieChassis}, false, l_Line, "the chassis",
                          l_rItem.m_Chassis) ||
                !ParsePosition(l_rNames.m_At, l_Line, l_rItem.m_Position))
                return false;
            break;
        case tItemKind::LinkCard:
            if (!FindKind(l_rNames.m_Chassis, {tItemKind::Pxi1Chassis, tItemKind::PxieChassis}, true, l_Line,
                          "the chassis", l_rItem.m_Chassis))
                return false;
            if (!l_rNames.m_At.empty() && !ParsePosition(l_rNames.m_At, l_Line, l_rItem.m_Position)) return false;
            break;
        case tItemKind::MonitorCard:
            if (!FindKind(l_rNames.m_Chassis, {tItemKind::Pxi1Chassis}, false, l_Line, "the chassis",
                          l_rItem.m_Chassis))
                return false;
            break;
        }
    }
    // Every controller, module and card gets the place where it answers: a PXI-1 remote controller is the
    // entry bridge of its chassis; a monitor card, and a card without at=, the place of its slot.
    for (tItem& l_rItem : m_Items)
    {
        if (l_rItem.m_Kind == tItemKind::Pxi1Controller)
            l_rItem.m_Position.m_Bridge = m_Items[l_rItem.m_Chassis].m_Entry;
        const bool l_TakesSlot = l_rItem.m_Kind == tItemKind::MonitorCard ||
                                 (l_rItem.m_Kind == tItemKind::LinkCard && !l_rItem.m_Position.IsSet());
        if (!l_TakesSlot) continue;
        const tPciPosition* l_pSlot = SlotPosition(l_rItem.m_Chassis, l_rItem.m_SlotNumber);
        if (!l_pSlot)
        {
            a_rError = LineError(l_rItem.m_Line, "the card needs a place (at=) or a slot of a PXI-1 chassis");
            return false;
        }
        const u8 l_Function = l_rItem.m_Position.m_Function;
        l_rItem.m_Position = *l_pSlot;
        l_rItem.m_Position.m_Function = l_Function;
    }
    return true;
}

bool cRack::NumberBuses(std::string& a_rError)
{
    // Depth-first from each root, as a firmware numbers buses: each bridge gets the next free number.
    std::set<u32> l_Used;
    for (const tItem& l_rItem : m_Items)
        if (l_rItem.m_Kind == tItemKind::Root && !l_Used.insert(l_rItem.m_Bus).second)
        {
            a_rError = LineError(l_rItem.m_Line, "two roots have one bus number");
            return false;
        }
    std::vector<bool> l_Numbered(m_Items.size(), false);
    u32 l_Next = 0;
    std::function<bool(u32)> Number = [&](u32 a_Parent) {
        for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
        {
            tItem& l_rItem = m_Items[l_Index];
            if (l_rItem.m_Kind != tItemKind::Bridge || l_rItem.m_Position.m_On != a_Parent) continue;
            if (l_Next > kMaxBus || !l_Used.insert(l_Next).second)
            {
                a_rError = LineError(l_rItem.m_Line, "no free bus number for this bridge");
                return false;
            }
            l_rItem.m_Bus = static_cast<u8>(l_Next++);
            l_Numbered[l_Index] = true;
            if (!Number(l_Index)) return false;
        }
        return true;
    };
    for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
    {
        if (m_Items[l_Index].m_Kind != tItemKind::Root) continue;
        l_Next = m_Items[l_Index].m_Bus + 1u;
        if (!Number(l_Index)) return false;
    }
    for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
        if (m_Items[l_Index].m_Kind == tItemKind::Bridge && !l_Numbered[l_Index])
        {
            a_rError = LineError(m_Items[l_Index].m_Line, "the bridge does not lead to a root");
            return false;
        }
    return true;
}

bool cRack::Check(std::string& a_rError) const
{
    std::set<std::pair<u32, u32>> l_Functions; // (bus, device << 3 | function)
    std::set<std::pair<u32, u32>> l_Slots;     // (chassis, slot)
    for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
    {
        const tItem& l_rItem = m_Items[l_Index];
        const std::string l_What = std::string("the ") + KindWord(l_rItem.m_Kind) + " " + l_rItem.m_Name;
        if (l_rItem.m_Kind == tItemKind::Bridge &&
            !l_Functions
                 .emplace(BusOf(l_rItem.m_Position),
                          MakeHop(l_rItem.m_Position.m_Device, l_rItem.m_Position.m_Function))
                 .second)
        {
            a_rError = LineError(l_rItem.m_Line, l_What + " sits where another bridge sits");
            return false;
        }
        const bool l_Peripheral = l_rItem.m_Kind == tItemKind::PxieModule || l_rItem.m_Kind == tItemKind::LinkCard ||
                                  l_rItem.m_Kind == tItemKind::MonitorCard;
        if (l_Peripheral && l_rItem.m_Chassis != kNoItem)
        {
            const tItem& l_rChassis = m_Items[l_rItem.m_Chassis];
            if (l_rItem.m_SlotNumber == 0 || l_rItem.m_SlotNumber >= l_rChassis.m_SlotCount + 1)
            {
                a_rError = LineError(l_rItem.m_Line, l_What + " needs a slot of its chassis");
                return false;
            }
            if (!l_Slots.emplace(l_rItem.m_Chassis, l_rItem.m_SlotNumber).second)
            {
                a_rError = LineError(l_rItem.m_Line, l_What + " sits in a slot that is taken");
                return false;
            }
        }
        if (l_rItem.m_Kind == tItemKind::LinkCard)
        {
            if (l_rItem.m_PxieLink && (l_rItem.m_Serial.empty() || l_rItem.m_Chassis == kNoItem ||
                                       m_Items[l_rItem.m_Chassis].m_Kind != tItemKind::PxieChassis))
            {
                a_rError = LineError(l_rItem.m_Line, l_What + " needs a PXI Express chassis, a slot and an id");
                return false;
            }
        }
        if (l_rItem.m_Kind == tItemKind::PxieModule && l_rItem.m_Serial.empty())
        {
            a_rError = LineError(l_rItem.m_Line, l_What + " needs an id");
            return false;
        }
        const bool l_Identified =
            l_rItem.m_Kind == tItemKind::PxieChassis || l_rItem.m_Kind == tItemKind::PxieController ||
            l_rItem.m_Kind == tItemKind::PxieModule || l_rItem.m_Kind == tItemKind::LinkCard ||
            l_rItem.m_Kind == tItemKind::MonitorCard || l_rItem.m_Kind == tItemKind::Pxi1Controller;
        if (l_Identified && (l_rItem.m_Vendor.empty() || l_rItem.m_Model.empty()))
        {
            a_rError = LineError(l_rItem.m_Line, l_What + " needs a vendor and a model");
            return false;
        }
    }
    for (const tDescriptionFile& l_rFile : m_Files)
    {
        // The path is joined to an installation folder: it must stay inside it.
        const std::string& l_rPath = l_rFile.m_RelativePath;
        const bool l_Escapes = l_rPath.empty() || l_rPath.front() == '\\' || l_rPath.front() == '/' ||
                               l_rPath.find(':') != std::string::npos || l_rPath.find("..") != std::string::npos;
        if (l_Escapes)
        {
            a_rError = LineError(l_rFile.m_Line, "a file path must be relative and stay inside its folder");
            return false;
        }
    }
    return true;
}

bool cRack::IsPositionPresent(const tPciPosition& a_rPosition, const u8* a_pUnplugged) const
{
    if (a_rPosition.m_Bridge != kNoItem) return IsPresent(a_rPosition.m_Bridge, a_pUnplugged);
    if (a_rPosition.m_On != kNoItem) return IsPresent(a_rPosition.m_On, a_pUnplugged);
    return true;
}

bool cRack::IsPresent(u32 a_Index, const u8* a_pUnplugged) const
{
    // The holder of a bridge and the chassis of a PXI Express controller count only by their own flag, so
    // that the recursion always climbs towards a root.
    if (a_pUnplugged[a_Index]) return false;
    const tItem& l_rItem = m_Items[a_Index];
    switch (l_rItem.m_Kind)
    {
    case tItemKind::Root:
        return true;
    case tItemKind::Bridge:
        return (l_rItem.m_In == kNoItem || !a_pUnplugged[l_rItem.m_In]) &&
               IsPresent(l_rItem.m_Position.m_On, a_pUnplugged);
    case tItemKind::Pxi1Chassis:
        return IsPresent(l_rItem.m_Entry, a_pUnplugged);
    case tItemKind::PxieChassis:
        for (u32 l_Index = 0; l_Index < m_Items.size(); ++l_Index)
            if (m_Items[l_Index].m_Kind == tItemKind::PxieController && m_Items[l_Index].m_Chassis == a_Index &&
                !IsPresent(l_Index, a_pUnplugged))
                return false;
        return true;
    case tItemKind::PxieController:
        return !a_pUnplugged[l_rItem.m_Chassis] && IsPositionPresent(l_rItem.m_Position, a_pUnplugged);
    case tItemKind::Pxi1Controller:
    case tItemKind::MonitorCard:
        return IsPresent(l_rItem.m_Chassis, a_pUnplugged);
    case tItemKind::PxieModule:
        return IsPresent(l_rItem.m_Chassis, a_pUnplugged) && IsPositionPresent(l_rItem.m_Position, a_pUnplugged);
    case tItemKind::LinkCard:
        return (l_rItem.m_Chassis == kNoItem || IsPresent(l_rItem.m_Chassis, a_pUnplugged)) &&
               IsPositionPresent(l_rItem.m_Position, a_pUnplugged);
    }
    return false;
}

const tPciPosition* cRack::SlotPosition(u32 a_Chassis, u32 a_Slot) const
{
    if (a_Chassis == kNoItem) return nullptr;
    const tItem& l_rChassis = m_Items[a_Chassis];
    if (l_rChassis.m_Kind != tItemKind::Pxi1Chassis || a_Slot < kFirstPeripheralSlot ||
        a_Slot - kFirstPeripheralSlot >= l_rChassis.m_Slots.size())
        return nullptr;
    return &l_rChassis.m_Slots[a_Slot - kFirstPeripheralSlot];
}

u8 cRack::BusOf(const tPciPosition& a_rPosition) const
{
    if (a_rPosition.m_Bridge != kNoItem) return BusOf(m_Items[a_rPosition.m_Bridge].m_Position);
    return m_Items[a_rPosition.m_On].m_Bus;
}

u8 cRack::DeviceOf(const tPciPosition& a_rPosition) const
{
    if (a_rPosition.m_Bridge != kNoItem) return m_Items[a_rPosition.m_Bridge].m_Position.m_Device;
    return a_rPosition.m_Device;
}

u8 cRack::FunctionOf(const tPciPosition& a_rPosition) const
{
    if (a_rPosition.m_Bridge != kNoItem) return m_Items[a_rPosition.m_Bridge].m_Position.m_Function;
    return a_rPosition.m_Function;
}

tPciPath cRack::PathOf(const tPciPosition& a_rPosition) const
{
    tPciPath l_Path;
    const tPciPosition* l_pPosition =
        a_rPosition.m_Bridge != kNoItem ? &m_Items[a_rPosition.m_Bridge].m_Position : &a_rPosition;
    for (;;)
    {
        l_Path.m_Hops.push_back(MakeHop(l_pPosition->m_Device, l_pPosition->m_Function));
        const tItem& l_rParent = m_Items[l_pPosition->m_On];
        if (l_rParent.m_Kind == tItemKind::Root)
        {
            l_Path.m_RootBus = l_rParent.m_Bus;
            return l_Path;
        }
        l_pPosition = &l_rParent.m_Position;
    }
}

} // namespace nKavriSimulator
