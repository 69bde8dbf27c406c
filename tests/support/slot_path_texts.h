// Slot paths from and to the texts that tests write them in. For test programs that link the platform
// layer, where the slot path lives.
#pragma once

#include "pxidrivertools/slotpath/slot_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nKavriTest
{

using nKavri_3_0::nQxPxiDriverTools_1_0::cSlotPath;

// A slot path from its text: hops alone ("08,10", root bus 0) or the driver's form with its root bus
// ("MR05:20"). The text must parse.
inline cSlotPath PathOf(const char* a_pText)
{
    cSlotPath l_Path;
    nQXKRELS100::tStatus l_Status;
    l_Path.Parse(a_pText, l_Status);
    EXPECT_EQ(0, l_Status.Code()) << a_pText;
    return l_Path;
}

// The hops of a_pText on another root bus.
inline cSlotPath PathOn(u8 a_RootBus, const char* a_pText)
{
    cSlotPath l_Path = PathOf(a_pText);
    l_Path.SetRootBus(a_RootBus);
    return l_Path;
}

// The hops of a slot path ("78,00,E0"), without its root bus.
inline std::string HopText(const cSlotPath& a_rPath)
{
    std::string l_Text;
    nQXKRELS100::tStatus l_Status;
    a_rPath.ToString(l_Text, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    return l_Text;
}

// A slot path in the driver's text, root bus included ("MR00:78,00,E0").
inline std::string DriverTextOf(const cSlotPath& a_rPath)
{
    char l_Root[8];
    std::snprintf(l_Root, sizeof(l_Root), "MR%02X:", a_rPath.GetRootBus());
    return l_Root + HopText(a_rPath);
}

} // namespace nKavriTest
