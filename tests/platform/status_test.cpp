#include "qxkrel/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nQXKRELS100;

TEST(Status, FirstErrorWins)
{
    tStatus l_Status;
    EXPECT_TRUE(l_Status.SetIfMoreSevere(-5, "first", "a.cpp", 10));
    EXPECT_FALSE(l_Status.SetIfMoreSevere(-7, "second", "b.cpp", 20));
    EXPECT_EQ(-5, l_Status.Code());
    EXPECT_STREQ("first", l_Status.m_Component);
    EXPECT_STREQ("a.cpp", l_Status.m_File);
    EXPECT_EQ(10u, l_Status.m_Line);
}

TEST(Status, SeverityRuleTable)
{
    struct tCase
    {
        i32 m_Held, m_New, m_Result;
        bool m_Taken;
    };
    const tCase l_Cases[] = {{0, 0, 0, false}, {0, 5, 5, true},    {0, -7, -7, true},  {5, -7, -7, true},
                             {5, 6, 5, false}, {-7, 5, -7, false}, {-7, -8, -7, false}};
    for (const auto& l_Case : l_Cases)
    {
        tStatus l_Status;
        l_Status.m_Code = l_Case.m_Held;
        EXPECT_EQ(l_Case.m_Taken, l_Status.SetIfMoreSevere(l_Case.m_New, "m", "f", 1)) << l_Case.m_Held;
        EXPECT_EQ(l_Case.m_Result, l_Status.Code());
    }
}

TEST(Status, LongTextsAreCut)
{
    tStatus l_Status;
    const std::string l_Path = std::string(60, 'h') + std::string(40, 'm') + std::string(50, 't');
    l_Status.m_Extra[0] = 99;
    l_Status.SetIfMoreSevere(-1, "abcdefghijk", l_Path.c_str(), 3);
    EXPECT_STREQ("abcdefghi", l_Status.m_Component);
    EXPECT_EQ(l_Path.substr(0, 49) + ".." + l_Path.substr(150 - 49), std::string(l_Status.m_File));
    EXPECT_EQ(0u, l_Status.m_Extra[0]);
}

TEST(Status, ShortRecordKeepsOnlyTheCode)
{
    // Aligned as a record is, so that the bytes can be used as one.
    alignas(tStatus) unsigned char l_Bytes[sizeof(tStatus)];
    std::memset(l_Bytes, 0xAB, sizeof l_Bytes);
    auto* l_pStatus = reinterpret_cast<tStatus*>(l_Bytes);
    l_pStatus->m_Size = 8;
    l_pStatus->m_Code = 0;
    Fail(*l_pStatus, -3);
    EXPECT_EQ(-3, l_pStatus->Code());
    for (size_t l_Index = 8; l_Index < sizeof l_Bytes; ++l_Index) ASSERT_EQ(0xAB, l_Bytes[l_Index]) << l_Index;
}

TEST(Status, MergeCopiesExtraWordsUpToTheFirstZero)
{
    tStatus l_Source;
    l_Source.SetIfMoreSevere(-9, "src", "s.cpp", 4);
    l_Source.m_Extra[0] = 7;
    l_Source.m_Extra[1] = 9;
    l_Source.m_Extra[2] = 0;
    l_Source.m_Extra[3] = 5;
    tStatus l_Target;
    l_Target.m_Extra[3] = 42;
    EXPECT_TRUE(l_Target.MergeFrom(l_Source));
    EXPECT_EQ(-9, l_Target.Code());
    EXPECT_STREQ("s.cpp", l_Target.m_File);
    EXPECT_EQ(7u, l_Target.m_Extra[0]);
    EXPECT_EQ(9u, l_Target.m_Extra[1]);
    EXPECT_EQ(0u, l_Target.m_Extra[2]);
    EXPECT_EQ(42u, l_Target.m_Extra[3]);
}

TEST(Status, MergeReadsNoFurtherThanTheOtherRecordsFileField)
{
    // A record filled by another library may leave its file field without a NUL.
    tStatus l_Source;
    l_Source.SetIfMoreSevere(-9, "src", "s.cpp", 4);
    std::memset(l_Source.m_File, 'f', sizeof l_Source.m_File);
    l_Source.m_Reserved0 = 'r';
    l_Source.m_Line = 0x74747474;
    tStatus l_Target;
    EXPECT_TRUE(l_Target.MergeFrom(l_Source));
    EXPECT_EQ(std::string(100, 'f'), std::string(l_Target.m_File));
    EXPECT_STREQ("src", l_Target.m_Component);
}

TEST(Status, FailRecordsTheCallersLine)
{
    tStatus l_Status;
    const u32 l_Line = __LINE__ + 1;
    Fail(l_Status, kKRELStatusOSFault);
    EXPECT_EQ(kKRELStatusOSFault, l_Status.Code());
    EXPECT_STREQ("kavri", l_Status.m_Component);
    EXPECT_EQ(l_Line, l_Status.m_Line);
    EXPECT_NE(nullptr, std::strstr(l_Status.m_File, "status_test.cpp"));
}

TEST(Status, AllocationWithStatus)
{
    tStatus l_Failed;
    Fail(l_Failed, -1);
    const tStatus l_Before = l_Failed;
    EXPECT_EQ(nullptr, NewWithStatus(16, l_Failed));
    EXPECT_EQ(0, std::memcmp(&l_Before, &l_Failed, sizeof l_Failed));

    tStatus l_Status;
    EXPECT_EQ(nullptr, NewWithStatus(~u64{0} >> 1, l_Status));
    EXPECT_EQ(kKRELStatusMemoryFull, l_Status.Code());

    tStatus l_Fine;
    void* l_pMemory = NewArrayWithStatus(32, l_Fine);
    ASSERT_NE(nullptr, l_pMemory);
    DeleteWithStatus(l_pMemory, l_Fine);
    EXPECT_TRUE(l_Fine.IsSuccess());
}

TEST(Status, FormatDecimal)
{
    char l_Buffer[21];
    EXPECT_EQ(l_Buffer + 1, FormatDecimal(l_Buffer, 0, 10));
    EXPECT_STREQ("0", l_Buffer);
    EXPECT_EQ(l_Buffer + 20, FormatDecimal(l_Buffer, 18446744073709551615ull, 10));
    EXPECT_STREQ("18446744073709551615", l_Buffer);
}
