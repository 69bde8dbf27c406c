#include "qxkrel/trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nQXKREL000;

namespace
{

std::vector<std::string> g_Printed;

void Capture(const char* a_pText)
{
    g_Printed.emplace_back(a_pText);
}

// Sends what the trace prints into g_Printed for the duration of a test.
class Trace : public testing::Test
{
protected:
    void SetUp() override
    {
        g_Printed.clear();
        m_SavedOutput = g_TraceSettings.m_Output;
        g_TraceSettings.m_Output = Capture;
    }
    void TearDown() override { g_TraceSettings.m_Output = m_SavedOutput; }

    tTraceOutputFunction m_SavedOutput = nullptr;
};

std::string Piece(tTracePrefixPiece a_Piece, const tTraceRecord& a_rRecord, u32 a_Room = 64)
{
    std::vector<char> l_Buffer(a_Room + 1, '#');
    char* l_pEnd = a_Piece(l_Buffer.data(), a_Room, a_rRecord);
    EXPECT_EQ('\0', *l_pEnd);
    EXPECT_EQ('#', l_Buffer[a_Room]) << "written beyond the room";
    return std::string(l_Buffer.data(), l_pEnd);
}

} // namespace

TEST_F(Trace, GlobalObjectsStartAsDescribed)
{
    EXPECT_EQ(&g_ConsoleTraceDestination, g_Trace.m_pDestination);
    EXPECT_TRUE(g_Trace.m_Enabled);
    EXPECT_FALSE(g_Trace.m_LockCreated) << "no line is ever written, so no lock is made";
    EXPECT_EQ(g_Trace.m_LineBuffer, g_Trace.m_pLine);
    EXPECT_STREQ("qxsdbg_printf", g_ConsoleTraceDestination.GetName());
    EXPECT_TRUE(g_ConsoleTraceDestination.ReturnsTrue());
    EXPECT_EQ(TraceVsnprintf, g_TraceSettings.m_Format);
    EXPECT_EQ(m_SavedOutput, TraceOutputDebugString);
}

TEST_F(Trace, OptionsAreCutToTheBuffer)
{
    char l_Buffer[10];
    u32 l_Needed = 0;
    char* l_pEnd = g_ConsoleTraceDestination.GetOptions(l_Buffer, sizeof l_Buffer, &l_Needed);
    EXPECT_STREQ(" --destin", l_Buffer);
    EXPECT_EQ(l_Buffer + 9, l_pEnd);
    EXPECT_EQ(20u, l_Needed);

    char l_Large[32];
    EXPECT_EQ(l_Large + 19, g_ConsoleTraceDestination.GetOptions(l_Large, sizeof l_Large, nullptr));
    EXPECT_STREQ(" --destination krel", l_Large);
    EXPECT_EQ(l_Large, g_ConsoleTraceDestination.GetOptions(l_Large, 0, &l_Needed));
}

TEST_F(Trace, WritesGoThroughTheFormatter)
{
    g_ConsoleTraceDestination.WriteN("abcdef", 3);
    g_ConsoleTraceDestination.Write("%s is not a format here");
    g_ConsoleTraceDestination.WriteN("ab", 12);
    const std::string l_Long(700, 'l');
    TracePrintf("%s", l_Long.c_str());
    ASSERT_EQ(4u, g_Printed.size());
    EXPECT_EQ("abc", g_Printed[0]);
    EXPECT_EQ("%s is not a format here", g_Printed[1]);
    EXPECT_EQ("ab", g_Printed[2]);
    EXPECT_EQ(std::string(511, 'l'), g_Printed[3]) << "cut to the 512-byte buffer";
}

TEST_F(Trace, FormatterCutsAndTerminates)
{
    char l_Buffer[8];
    TraceSnprintf(l_Buffer, sizeof l_Buffer, "0x%x", 255u);
    EXPECT_STREQ("0xff", l_Buffer);
    TraceSnprintf(l_Buffer, sizeof l_Buffer, "%02x %02x ", 1u, 0xABu);
    EXPECT_STREQ("01 ab ", l_Buffer);
    EXPECT_EQ(-1, TraceSnprintf(l_Buffer, sizeof l_Buffer, "%s", "0123456789"));
    EXPECT_STREQ("0123456", l_Buffer);
}

TEST_F(Trace, PrefixPiecesAlignAndCut)
{
    const std::string l_File40 = std::string(8, 'p') + std::string(32, 'f');
    struct tCase
    {
        tTracePrefixPiece m_Piece;
        tTraceRecord m_Record;
        const char* m_pWritten;
    };
    const tCase l_Cases[] = {
        {TraceLineNumber, {"a.cpp", 7}, "0007"},
        {TraceLineNumber, {"a.cpp", 12345}, "2345"},
        {TraceLineNumber, {"a.cpp", 0}, "0000"},
        {TraceModuleName, {}, "     kavri"},
        {TraceFileName, {"short.cpp", 1}, "                       short.cpp"},
        {TraceFileName, {l_File40.c_str(), 1}, "ffffffffffffffffffffffffffffffff"},
        {TraceFileName, {nullptr, 1}, "                                "},
        {TraceOpenBracket, {}, "["},
        {TraceSeparator, {}, "|"},
        {TraceCloseBracket, {}, "] "},
    };
    for (const tCase& l_Case : l_Cases) EXPECT_EQ(l_Case.m_pWritten, Piece(l_Case.m_Piece, l_Case.m_Record));

    // Pieces stop when the room runs out, always leaving a NUL.
    EXPECT_EQ("   ", Piece(TraceModuleName, {}, 4));
    EXPECT_EQ("00", Piece(TraceLineNumber, {"a", 7}, 3));
    EXPECT_EQ("", Piece(TraceCloseBracket, {}, 1));
    char l_Untouched = '#';
    EXPECT_EQ(&l_Untouched, TraceOpenBracket(&l_Untouched, 0, {}));
    EXPECT_EQ('#', l_Untouched);
    EXPECT_EQ("xxab", Piece([](char* a_pBuffer, u32 a_Room,
                               const tTraceRecord&) { return TraceAlignRight(a_pBuffer, a_Room, "ab", 4, 'x'); },
                            {}));
}

TEST_F(Trace, PrefixReadsModuleFileAndLine)
{
    char l_Line[kTraceLineSize];
    const tTraceRecord l_Record{"platform/qxkrel/trace.cpp", 7};
    char* l_pEnd = TraceWritePrefix(l_Line, sizeof l_Line, l_Record);
    const std::string l_Expected = "[     kavri|       platform/qxkrel/trace.cpp|0007] ";
    EXPECT_EQ(l_Expected, l_Line);
    EXPECT_EQ(l_Line + l_Expected.size(), l_pEnd);

    char l_Short[8];
    TraceWritePrefix(l_Short, sizeof l_Short, l_Record);
    EXPECT_STREQ("[     k", l_Short);
}
