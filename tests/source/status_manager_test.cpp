/*
 * Records statuses for session ids and reads them back, to pin down which of two statuses is kept
 * and what a record holds. MakeStatus builds the input, which goes either through RecordStatus and
 * GetLastStatus or straight into MakeLastStatus when only the conversion is tested. Each test gets
 * a fresh manager, so a session has no record until its test writes one.
 */
#include "api/status_manager.h"
#include "notifications/last_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nKavri_3_0;

namespace
{

// RecordCarriesModuleFileAndLine expects these defaults back, as kavri.cpp and 42, so change both
// together.
tStatus MakeStatus(i32 a_Code, const char* a_pFile = "source/api/exports/kavri.cpp", u32 a_Line = 42)
{
    tStatus l_Status;
    l_Status.SetIfMoreSevere(a_Code, "kavri", a_pFile, a_Line);
    return l_Status;
}

class StatusManager : public testing::Test
{
protected:
    tStatus m_Status;
    // Takes m_Status, so it must stay declared below it: members are initialised in declaration
    // order.
    cStatusManager m_Manager{m_Status};
    const u64 m_Session = 3;
};

} // namespace

TEST_F(StatusManager, RecordingRule)
{
    ASSERT_FALSE(m_Status.IsError());
    struct tCase
    {
        i32 m_Held, m_New, m_Kept;
    };
    // 0 leaves the record alone, an error always replaces it, a warning only replaces a non-error.
    const tCase l_Cases[] = {{-313040, 0, -313040},       {-313040, 313300, -313040}, {313300, -313038, -313038},
                             {-313040, -313038, -313038}, {313300, 313030, 313030},   {0, 313300, 313300}};
    for (const tCase& l_Case : l_Cases)
    {
        // The case's index gives it a session of its own, 100 to 105, so no record carries over.
        const u64 l_Session = 100 + (&l_Case - l_Cases);
        if (l_Case.m_Held != 0) m_Manager.RecordStatus(&l_Session, MakeStatus(l_Case.m_Held));
        // The new code is returned even when the old one is kept: -313040 then 313300 returns
        // 313300.
        EXPECT_EQ(l_Case.m_New, m_Manager.RecordStatus(&l_Session, MakeStatus(l_Case.m_New, "b.cpp", 7)));
        tLastStatus l_Record{};
        m_Manager.GetLastStatus(&l_Session, &l_Record);
        EXPECT_EQ(l_Case.m_Kept, l_Record.code) << l_Case.m_Held << " then " << l_Case.m_New;
    }
}

TEST_F(StatusManager, RecordCarriesModuleFileAndLine)
{
    m_Manager.RecordStatus(&m_Session, MakeStatus(-313038));
    tLastStatus l_Record{};
    m_Manager.GetLastStatus(&m_Session, &l_Record);
    EXPECT_EQ(-313038, l_Record.code);
    EXPECT_STREQ("kavri", l_Record.component);
    EXPECT_STREQ("kavri.cpp", l_Record.file);
    EXPECT_EQ(42u, l_Record.line);
}

TEST_F(StatusManager, FileNameIsCutAtTheLastSlashFirst)
{
    struct tCase
    {
        const char* m_pPath;
        const char* m_pFile;
    };
    // A backslash counts only in a path without a slash, so the first case keeps dir\name.src. The
    // last name, 40 characters long, is cut to 31.
    const tCase l_Cases[] = {{"..\\sub/dir\\name.src", "dir\\name.src"},
                             {"a\\b\\c.cpp", "c.cpp"},
                             {"plain.cpp", "plain.cpp"},
                             {"dir/", ""},
                             {"x/abcdefghijklmnopqrstuvwxyz0123456789.cpp", "abcdefghijklmnopqrstuvwxyz01234"}};
    for (const tCase& l_Case : l_Cases)
    {
        const tLastStatus l_Record = MakeLastStatus(MakeStatus(-1, l_Case.m_pPath));
        EXPECT_STREQ(l_Case.m_pFile, l_Record.file) << l_Case.m_pPath;
    }
}

TEST_F(StatusManager, ShortRecordGivesCodeOnly)
{
    tStatus l_Short = MakeStatus(-313038);
    // With this size only the code is read, although the component, path and line are set.
    l_Short.m_Size = 8;
    const tLastStatus l_Record = MakeLastStatus(l_Short);
    EXPECT_EQ(-313038, l_Record.code);
    EXPECT_STREQ("", l_Record.component);
    EXPECT_STREQ("", l_Record.file);
    EXPECT_EQ(0u, l_Record.line);
}

TEST_F(StatusManager, UnknownIdWritesOnlyTheCode)
{
    tLastStatus l_Record;
    // The fill pattern shows which bytes the call writes.
    std::memset(&l_Record, 0x5A, sizeof(l_Record));
    l_Record.code = 17;
    m_Manager.GetLastStatus(&m_Session, &l_Record);
    EXPECT_EQ(0, l_Record.code);
    EXPECT_EQ(0x5A, static_cast<unsigned char>(l_Record.component[0]));
    EXPECT_EQ(0x5A5A5A5Au, l_Record.line);
}

TEST_F(StatusManager, ClearZeroesTheWholeRecord)
{
    m_Manager.RecordStatus(&m_Session, MakeStatus(-313040));
    m_Manager.ClearStatus(&m_Session);
    tLastStatus l_Record;
    std::memset(&l_Record, 0x5A, sizeof(l_Record));
    m_Manager.GetLastStatus(&m_Session, &l_Record);
    const tLastStatus l_Zero{};
    // Comparing bytes instead of strings also catches old text left behind a terminator.
    EXPECT_EQ(0, std::memcmp(&l_Zero, &l_Record, sizeof(l_Record)));
    // After a clear a warning is recorded again.
    m_Manager.RecordStatus(&m_Session, MakeStatus(313300));
    m_Manager.GetLastStatus(&m_Session, &l_Record);
    EXPECT_EQ(313300, l_Record.code);
}
