// What the tests of the model share: racks installed through the simulator, a PXI-1 chassis found by its
// entry bridge, the path of "pxiident.ini", and INI texts compared entry by entry.
#pragma once

#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "managers/chassis_manager.h"
#include "pxipaths/pxi_file_paths.h"
#include "simulated_rack.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <sstream>
#include <string>

namespace nKavriTest
{

// The PXI-1 chassis of the model whose entry bridge has a_pHops as its hop text; null when there is none.
inline nKavri_3_0::cPxi1Chassis* Pxi1ChassisAt(nKavri_3_0::cChassisManager& a_rChassis, const char* a_pHops)
{
    std::list<u64> l_Handles;
    nQXKRELS100::tStatus l_List;
    a_rChassis.ListChassisHandles(nKavri_3_0::kKindPxi1Chassis, l_Handles, l_List);
    EXPECT_EQ(l_List.Code(), 0);
    for (u64 l_Handle : l_Handles)
    {
        nKavri_3_0::cPxiChassis* l_pChassis = nullptr;
        nQXKRELS100::tStatus l_Status;
        a_rChassis.GetChassis(l_Handle, &l_pChassis, l_Status);
        auto* l_pPxi1 = static_cast<nKavri_3_0::cPxi1Chassis*>(l_pChassis);
        std::string l_Text;
        l_pPxi1->Key().m_SlotPath.ToString(l_Text, l_Status);
        if (l_Text == a_pHops) return l_pPxi1;
    }
    return nullptr;
}

inline std::wstring IdentFilePath()
{
    nQXKRELS100::tStatus l_Status;
    return Widen(std::string(nKavri_3_0::cPxiFilePaths::GetPxiRmPath(l_Status)) + "pxiident.ini");
}

// An INI text as its entries: section, key and value, blanks and quotes around them dropped; the order of
// sections and keys does not count.
using tEntries = std::map<std::string, std::map<std::string, std::string>>;

inline std::string Trim(const std::string& a_rText)
{
    const auto l_First = a_rText.find_first_not_of(" \t\r");
    if (l_First == std::string::npos) return {};
    return a_rText.substr(l_First, a_rText.find_last_not_of(" \t\r") - l_First + 1);
}

inline tEntries EntriesOf(const std::string& a_rText)
{
    tEntries l_Entries;
    std::istringstream l_Lines(a_rText);
    std::string l_Line;
    std::string l_Section;
    while (std::getline(l_Lines, l_Line))
    {
        l_Line = Trim(l_Line);
        if (l_Line.empty() || l_Line[0] == ';') continue;
        if (l_Line.front() == '[' && l_Line.back() == ']')
        {
            l_Section = l_Line.substr(1, l_Line.size() - 2);
            l_Entries[l_Section];
            continue;
        }
        const auto l_Equals = l_Line.find('=');
        if (l_Equals == std::string::npos) continue;
        std::string l_Value = Trim(l_Line.substr(l_Equals + 1));
        if (l_Value.size() >= 2 && l_Value.front() == '"' && l_Value.back() == '"')
            l_Value = l_Value.substr(1, l_Value.size() - 2);
        l_Entries[l_Section][Trim(l_Line.substr(0, l_Equals))] = l_Value;
    }
    return l_Entries;
}

} // namespace nKavriTest
