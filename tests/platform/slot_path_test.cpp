#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/slotpath/allocator.h"
#include "pxidrivertools/slotpath/slot_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using nKavri_3_0::nQxPxiDriverTools_1_0::cAllocator;
using nKavri_3_0::nQxPxiDriverTools_1_0::cSlotPath;
using nQXKRELS100::tStatus;
using namespace ::nQxPxiDriverTools_1_0;

namespace
{

std::vector<u8> Hops(const cSlotPath& a_rPath)
{
    return std::vector<u8>(a_rPath.begin(), a_rPath.end());
}

cSlotPath Parsed(const char* a_pText, u8 a_RootBus = 0)
{
    cSlotPath l_Path;
    tStatus l_Status;
    l_Path.Parse(a_pText, l_Status);
    EXPECT_TRUE(l_Status.IsSuccess()) << a_pText;
    if (a_RootBus) l_Path.SetRootBus(a_RootBus);
    return l_Path;
}

std::string HopText(const cSlotPath& a_rPath)
{
    std::string l_Text = "not written";
    tStatus l_Status;
    a_rPath.ToString(l_Text, l_Status);
    EXPECT_TRUE(l_Status.IsSuccess());
    return l_Text;
}

std::string DriverText(const cSlotPath& a_rPath)
{
    cAllocator l_Text;
    tStatus l_Status;
    a_rPath.ToDriverText(l_Text, l_Status);
    EXPECT_TRUE(l_Status.IsSuccess());
    return std::string(l_Text.Text(), l_Text.Length());
}

} // namespace

TEST(SlotPath, ParseTable)
{
    const struct
    {
        std::string_view m_Text;
        i32 m_Code;
        u8 m_RootBus;
        std::vector<u8> m_Hops;
    } kCases[] = {
        {"", 0, 0, {}},
        {"MR05:", 0, 5, {}},
        {"MR5", 0, 5, {}},
        {"MR1F:0A,08", 0, 0x1F, {0x0A, 0x08}},
        {"mr05:0A", kStatusMalformedText, 0, {}}, // the prefix is upper case only
        {"0A,08", 0, 0, {0x0A, 0x08}},
        {"0a,8", 0, 0, {0x0A, 0x08}},
        {" 0A, 08", 0, 0, {0x0A}}, // after a skipped blank the separator is looked for too early
        {"0A,", 0, 0, {0x0A}},
        {"0A;08", 0, 0, {0x0A}},
        {"8,0A", 0, 0, {0x08}}, // one digit and a separator right after it: the rest is ignored
        {"123", 0, 0, {0x12}},
        {"0A,,08", kStatusMalformedText, 0, {0x0A}},
        {"XY", kStatusMalformedText, 0, {}},
        {"0A,G0", kStatusMalformedText, 0, {0x0A}},
        {"0A,0G", 0, 0, {0x0A, 0x00}},
        {"MRXY", kStatusMalformedText, 0, {}},
    };
    for (const auto& l_Case : kCases)
    {
        cSlotPath l_Path;
        l_Path.SetRootBus(0x77);
        tStatus l_Status;
        l_Path.Parse(l_Case.m_Text, l_Status);
        EXPECT_EQ(l_Case.m_Code, l_Status.Code()) << l_Case.m_Text;
        EXPECT_EQ(l_Case.m_RootBus, l_Path.GetRootBus()) << l_Case.m_Text;
        EXPECT_EQ(l_Case.m_Hops, Hops(l_Path)) << l_Case.m_Text;
    }
}

TEST(SlotPath, ParseStaysInsideItsText)
{
    // Each text is followed in memory by characters that would continue the path if they were read.
    const std::string_view l_Buffer = "0A,8,09,07";
    cSlotPath l_Path;
    tStatus l_Status;
    l_Path.Parse(l_Buffer.substr(0, 4), l_Status);
    EXPECT_EQ((std::vector<u8>{0x0A, 0x08}), Hops(l_Path));
    l_Path.Parse(l_Buffer.substr(0, 1), l_Status);
    EXPECT_EQ((std::vector<u8>{0x00}), Hops(l_Path)) << "one digit of \"0A\"";

    const std::string_view l_Prefixed = "MR0:0A,08";
    l_Path.Parse(l_Prefixed.substr(0, 3), l_Status);
    EXPECT_EQ(0u, l_Path.HopCount());
    l_Path.Parse(l_Prefixed.substr(0, 6), l_Status);
    EXPECT_EQ((std::vector<u8>{0x0A}), Hops(l_Path));
    EXPECT_TRUE(l_Status.IsSuccess());

    // A NUL ends the text as the end of the view does.
    l_Path.Parse(std::string_view("0A\0,09", 6), l_Status);
    EXPECT_EQ((std::vector<u8>{0x0A}), Hops(l_Path));
}

TEST(SlotPath, TextForms)
{
    const cSlotPath l_Path = Parsed("0a,8", 2);
    EXPECT_EQ("0A,08", HopText(l_Path));
    EXPECT_EQ("MR02:0A,08", DriverText(l_Path));
    EXPECT_EQ("", HopText(cSlotPath()));
    EXPECT_EQ("MR00:", DriverText(cSlotPath()));
    EXPECT_EQ("MRFF:FF", DriverText(Parsed("MRff:ff")));

    // The written text reads back as the same path.
    cSlotPath l_Back;
    tStatus l_Status;
    l_Back.Parse(DriverText(l_Path), l_Status);
    EXPECT_EQ(l_Path.GetRootBus(), l_Back.GetRootBus());
    EXPECT_EQ(Hops(l_Path), Hops(l_Back));
}

TEST(SlotPath, HopsAndCopies)
{
    cSlotPath l_Path = Parsed("08");
    tStatus l_Status;
    l_Path.PrependHop(1, 2, l_Status);
    EXPECT_EQ((std::vector<u8>{0x0A, 0x08}), Hops(l_Path));
    EXPECT_EQ(0x0A, l_Path.GetFirstHop(l_Status));
    l_Path.PrependHop(33, 9, l_Status); // truncated to a byte: (33 << 3 | 9) & 0xFF
    EXPECT_EQ(0x09, l_Path.GetFirstHop(l_Status));
    EXPECT_TRUE(l_Status.IsSuccess());

    tStatus l_Empty;
    EXPECT_EQ(0xFF, cSlotPath().GetFirstHop(l_Empty));
    EXPECT_EQ(kStatusEmptySlotPath, l_Empty.Code());

    // Copies are deep and keep the root bus; the original can be trimmed on its own.
    l_Path.SetRootBus(3);
    const cSlotPath l_Copy(l_Path);
    cSlotPath l_Assigned;
    l_Assigned = l_Path;
    l_Assigned = l_Assigned;
    tStatus l_CopyStatus;
    l_Copy.GetStatus(l_CopyStatus);
    EXPECT_TRUE(l_CopyStatus.IsSuccess());
    l_Path.Unlink(l_Path.begin());
    EXPECT_EQ((std::vector<u8>{0x0A, 0x08}), Hops(l_Path));
    EXPECT_EQ((std::vector<u8>{0x09, 0x0A, 0x08}), Hops(l_Copy));
    EXPECT_EQ(Hops(l_Copy), Hops(l_Assigned));
    EXPECT_EQ(3, l_Copy.GetRootBus());
    EXPECT_EQ(3, l_Assigned.GetRootBus());
    l_Path.Clear();
    EXPECT_EQ(0u, l_Path.HopCount());
    EXPECT_EQ(3, l_Path.GetRootBus());
}

TEST(SlotPath, Comparisons)
{
    EXPECT_TRUE(Parsed("0A,08", 1) == Parsed("0A,08", 2));
    EXPECT_TRUE(Parsed("0A,08", 1) < Parsed("0A,08", 2));
    EXPECT_FALSE(Parsed("0A,08", 2) < Parsed("0A,08", 1));
    EXPECT_TRUE(Parsed("FF", 1) < Parsed("00", 2)) << "the root bus decides first";
    EXPECT_TRUE(Parsed("08") < Parsed("08,00"));
    EXPECT_FALSE(Parsed("08,00") < Parsed("08"));
    EXPECT_FALSE(Parsed("08") < Parsed("08"));
    EXPECT_TRUE(Parsed("07,FF") < Parsed("08"));
    EXPECT_FALSE(Parsed("0A,08") == Parsed("0A"));

    const struct
    {
        const char* m_This;
        const char* m_Other;
        bool m_IsTail;
    } kTails[] = {
        {"08,00", "0A,08,00", true},  {"0A,08,00", "08,00", false}, {"08,00", "08,00", false}, {"", "08", true},
        {"08,01", "0A,08,00", false}, {"08", "08,00", false},
    };
    for (const auto& l_Case : kTails)
        EXPECT_EQ(l_Case.m_IsTail, Parsed(l_Case.m_This).IsTailOf(Parsed(l_Case.m_Other, 4)))
            << l_Case.m_This << " of " << l_Case.m_Other;
}

TEST(SlotPath, CheckedOperationsStopAtAnError)
{
    cSlotPath l_Path = Parsed("0A");
    tStatus l_Failed;
    l_Failed.m_Code = -1;
    l_Path.Parse("08,09", l_Failed);
    l_Path.PrependHop(1, 0, l_Failed);
    std::string l_Text = "kept";
    l_Path.ToString(l_Text, l_Failed);
    EXPECT_EQ("kept", l_Text);
    EXPECT_EQ(0xFF, l_Path.GetFirstHop(l_Failed));
    EXPECT_EQ((std::vector<u8>{0x0A}), Hops(l_Path));
}

TEST(Allocator, GrowsAndAppendsFromItself)
{
    tStatus l_Status;
    cAllocator l_Buffer;
    EXPECT_EQ(nullptr, l_Buffer.Data());
    l_Buffer.Append("abc", l_Status);
    EXPECT_EQ(127u, l_Buffer.Capacity());
    EXPECT_STREQ("abc", l_Buffer.Data());

    // Appending the buffer's own text across a growth reads it from the new storage.
    const std::string l_Long(125, 'x');
    l_Buffer.Append(l_Long.c_str(), l_Status);
    EXPECT_EQ(128u, l_Buffer.Length());
    EXPECT_EQ(190u, l_Buffer.Capacity()) << "grown by half";
    l_Buffer.Append(l_Buffer.Data(), l_Buffer.Data() + l_Buffer.Length(), l_Status);
    EXPECT_EQ(256u, l_Buffer.Length());
    EXPECT_EQ(285u, l_Buffer.Capacity());
    const std::string l_Once = "abc" + l_Long;
    EXPECT_EQ(l_Once + l_Once, std::string(l_Buffer.Data()));

    cAllocator l_Jump;
    l_Jump.Append("a", l_Status);
    const std::string l_Longer(251, 'y');
    l_Jump.Append(l_Longer.c_str(), l_Status);
    EXPECT_EQ(252u, l_Jump.Capacity()) << "half was not enough";

    l_Buffer.Erase(1, 3);
    EXPECT_EQ(254u, l_Buffer.Length());
    EXPECT_EQ('a', l_Buffer.Data()[0]);
    EXPECT_EQ('x', l_Buffer.Data()[1]);
    l_Buffer.Erase(10, 1000);
    EXPECT_EQ(10u, l_Buffer.Length());
    EXPECT_EQ('\0', l_Buffer.Data()[10]);
    l_Buffer.Erase(0, l_Buffer.Length());
    EXPECT_STREQ("", l_Buffer.Data());
    EXPECT_TRUE(l_Status.IsSuccess());

    tStatus l_Huge;
    l_Buffer.Reserve(~0ull, l_Huge);
    EXPECT_EQ(nQXKRELS100::kKRELStatusMemoryFull, l_Huge.Code());
}
