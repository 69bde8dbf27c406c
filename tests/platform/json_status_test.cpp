/*
 * Tests the status code, JSON writer, report builder, JSON reader and the translator between
 * tJsonStatus and tStatus. They share one buffer layout: the text, then zeros, then the letter J
 * in the last byte. The writer gets a position but no capacity, so that zero run tells it how much
 * room is left. FailJson sets a code under the severity rule and then adds members through the
 * writer, growing the buffer when one does not fit. The reader serves both for checking results
 * and for finding the insertion position again after growth. JsonMember does most of the looking
 * up, so many report tests also depend on the reader.
 */
#include "guarded_text.h"
#include "json_member.h"
#include "qxkrel/status.h"
#include "statuspayload/json_reader.h"
#include "statuspayload/json_report.h"
#include "statuspayload/json_status.h"
#include "statuspayload/json_writer.h"
#include "statuspayload/status_translator.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace nQXKREL000;
using nKavriTest::cGuardedText;
using nKavriTest::JsonMember;
using nQXKRELS100::tStatus;

namespace
{

std::string TextOf(const tJsonStatus& a_rStatus)
{
    return a_rStatus.Json() ? a_rStatus.Json() : "<none>";
}

// A status buffer holding a_Text in the buffer layout, a_Capacity bytes.
std::vector<char> Buffer(const char* a_pText, u32 a_Capacity)
{
    // Filled with x, so the zero run and the final J that the tests look at can only come from
    // JsonSafeCopy.
    std::vector<char> l_Buffer(a_Capacity, 'x');
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one. The text may have at most a_Capacity - 2 characters.
    EXPECT_NE(nullptr, JsonSafeCopy(l_Buffer.data(), a_Capacity, a_pText));
    return l_Buffer;
}

// Runs every reading routine over a text: whatever it holds, none may read past its NUL.
void ReadEverything(const char* a_pText)
{
    // Stays readable after a failed parse, which sets m_Type to kJsonTokenNone, so the number
    // check further down is valid either way.
    JsonToken l_Token;
    if (JsonParseValue(a_pText, &l_Token) && l_Token.m_Type == kJsonTokenString)
    {
        char l_Decoded[64];
        JsonDecodeString(l_Token, l_Decoded, sizeof l_Decoded);
    }
    i32 l_Value = 0;
    if (l_Token.m_Type == kJsonTokenNumber) JsonTokenToInt(l_Token, &l_Value);
    // The type is deliberately not checked before JsonTokenToInt: the first seed of the guard test
    // holds a string under "line", so the conversion meets tokens that are not numbers too.
    if (const char* l_pValue = JsonFindMember(a_pText, "line"))
        if (JsonParseValue(l_pValue, &l_Token)) JsonTokenToInt(l_Token, &l_Value);
    // The key is a followed by the UTF-8 bytes of U+00E9. Some seeds spell it with an escape, so
    // the name comparison has to decode, also where the text is cut inside that escape.
    JsonFindMember(a_pText, "a\xC3\xA9");
}

} // namespace

// Positive codes are warnings and negative ones errors. From 0 the 5 is taken, 6 is refused, -7
// replaces the warning, and then neither 5 nor -8 gets in. SetCode returns true only when it takes
// the code, and only then empties the text.
TEST(JsonStatus, SetCodeFollowsTheSeverityRuleAndEmptiesTheText)
{
    tJsonStatus l_Status;
    EXPECT_FALSE(l_Status.SetCode(0));
    EXPECT_TRUE(l_Status.SetCode(5));
    EXPECT_EQ(nullptr, l_Status.Json()) << "no buffer is made by SetCode";
    ASSERT_TRUE(l_Status.SetJson("{\"old\":1}"));
    EXPECT_FALSE(l_Status.SetCode(6)) << "a warning never replaces a warning";
    EXPECT_EQ("{\"old\":1}", TextOf(l_Status));
    EXPECT_TRUE(l_Status.SetCode(-7));
    EXPECT_EQ("{}", TextOf(l_Status));
    // New text after the accepted code, so that the two refused calls below can be seen to leave
    // it alone.
    ASSERT_TRUE(l_Status.SetJson("{\"kept\":1}"));
    EXPECT_FALSE(l_Status.SetCode(5));
    EXPECT_FALSE(l_Status.SetCode(-8));
    EXPECT_EQ(-7, l_Status.Code());
    EXPECT_EQ("{\"kept\":1}", TextOf(l_Status));
    ResetJsonStatus(l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_EQ("{}", TextOf(l_Status));
}

TEST(JsonStatus, DefaultBufferSizesAndLayout)
{
    tJsonStatus l_Status;
    // A null text still makes the default buffer and lays out an empty object in it.
    ASSERT_TRUE(l_Status.SetJson(nullptr));
    EXPECT_EQ(512u, l_Status.m_Capacity);
    EXPECT_EQ("{}", TextOf(l_Status));
    // The last byte of 512 is the J and the one before it is a NUL, so a text can have at most 510
    // characters.
    EXPECT_EQ('J', l_Status.m_pJson[511]);
    EXPECT_EQ('\0', l_Status.m_pJson[510]);

    // One byte more than the buffer has: the request for 513 is rounded up to 1024.
    EXPECT_TRUE(l_Status.Grow(513));
    EXPECT_EQ(1024u, l_Status.m_Capacity);
    EXPECT_EQ("{}", TextOf(l_Status)) << "growing keeps the text";
    EXPECT_TRUE(l_Status.Grow(100)) << "a smaller capacity is accepted as it is";
    EXPECT_EQ(1024u, l_Status.m_Capacity);
    // A refused request must leave the buffer and its capacity as they were, since the status
    // stays in use.
    EXPECT_FALSE(l_Status.Grow(0x80000000u));
    EXPECT_EQ(1024u, l_Status.m_Capacity);

    const std::string l_Long = "{\"k\":\"" + std::string(600, 'v') + "\"}";
    ASSERT_TRUE(l_Status.SetJson(l_Long.c_str()));
    EXPECT_EQ(l_Long, TextOf(l_Status));
    // Source and destination are the same memory here, so SetJson must not clear or free its
    // buffer before it has taken the text.
    ASSERT_TRUE(l_Status.SetJson(l_Status.Json() + 0)) << "its own text";
    EXPECT_EQ(l_Long, TextOf(l_Status));

    l_Status.FreeBuffer();
    EXPECT_EQ(nullptr, l_Status.Json());
    EXPECT_EQ(0u, l_Status.m_Capacity);
}

// Each copy needs its own buffer: with a shared one, a member inserted through one status would
// show up in the other.
TEST(JsonStatus, CopiesOwnTheirText)
{
    tJsonStatus l_Status;
    FailJson(l_Status, -3, "some_error");
    tJsonStatus l_Copy = l_Status;
    ASSERT_NE(l_Copy.Json(), l_Status.Json());
    EXPECT_EQ(TextOf(l_Status), TextOf(l_Copy));
    EXPECT_EQ(-3, l_Copy.Code());
    tJsonStatus l_Moved = std::move(l_Copy);
    // Moving hands over the buffer, so the source is left with none, while a copy leaves both with
    // equal text.
    EXPECT_EQ(nullptr, l_Copy.Json());
    EXPECT_EQ(TextOf(l_Status), TextOf(l_Moved));
    // Assignment onto a status that already has a buffer, unlike the two constructions above.
    l_Moved = l_Status;
    EXPECT_EQ(TextOf(l_Status), TextOf(l_Moved));
}

// Six bytes hold four characters, because the NUL and the J take the other two. On success the
// result points at the last character written, index 3 for "1234".
TEST(JsonStatus, SafeCopyRefusesWhatDoesNotFit)
{
    char l_Buffer[6];
    EXPECT_EQ(nullptr, JsonSafeCopy(l_Buffer, sizeof l_Buffer, "12345"));
    char* l_pLast = JsonSafeCopy(l_Buffer, sizeof l_Buffer, "1234");
    ASSERT_EQ(l_Buffer + 3, l_pLast);
    EXPECT_EQ(0, std::memcmp(l_Buffer, "1234\0J", 6));
    // Cuts the text to "12" but leaves the old 4 behind the NUL. The call with a null source must
    // clear it, as the writer counts only zeros as free room.
    l_Buffer[2] = '\0';
    EXPECT_EQ(l_Buffer + 1, JsonSafeCopy(l_Buffer, sizeof l_Buffer, nullptr)) << "keeps its own text";
    EXPECT_EQ(0, std::memcmp(l_Buffer, "12\0\0\0J", 6));
    std::memset(l_Buffer, 'x', sizeof l_Buffer);
    EXPECT_EQ(nullptr, JsonSafeCopy(l_Buffer, sizeof l_Buffer, nullptr)) << "no NUL to keep";
}

// An insertion position is an opening bracket, with the member going right behind it, or a closing
// bracket, with the member going before it. In {"a":1}, offset 0 puts the comma after the new
// member and offset 6 puts it before. An empty container gets no comma.
TEST(JsonWriter, CommasFollowThePlaceOfInsertion)
{
    struct tCase
    {
        const char* m_pText;
        u32 m_Offset; // of the insertion position
        const char* m_pResult;
    };
    const tCase l_Cases[] = {
        {"{}", 1, "{\"k\":\"v\"}"},                 // at the closing brace of an empty object
        {"{}", 0, "{\"k\":\"v\"}"},                 // after the opening brace of an empty object
        {"{ }", 2, "{ \"k\":\"v\"}"},               // blanks only count as empty
        {"{\"a\":1}", 6, "{\"a\":1,\"k\":\"v\"}"},  // last: comma before
        {"{\"a\":1}", 0, "{\"k\":\"v\",\"a\":1}"},  // first: comma after
        {"[1]", 2, "[1,\"k\":\"v\"]"},              // arrays alike
        {"{\"a\":{}}", 6, "{\"a\":{\"k\":\"v\"}}"}, // into a nested empty object
    };
    for (const tCase& l_Case : l_Cases)
    {
        std::vector<char> l_Buffer = Buffer(l_Case.m_pText, 64);
        char* l_pEnd = JsonAddString(l_Buffer.data() + l_Case.m_Offset, "k", "v");
        ASSERT_NE(nullptr, l_pEnd) << l_Case.m_pText;
        EXPECT_STREQ(l_Case.m_pResult, l_Buffer.data()) << l_Case.m_pText;
        // The insertion may shift text only into the zero run; a changed last byte would mean it
        // ran over the end marker.
        EXPECT_EQ('J', l_Buffer.back());
    }

    // Successive insertions at the returned position keep their order, first or last.
    std::vector<char> l_Buffer = Buffer("{\"z\":0}", 64);
    // Position 0 is the opening brace, so "a" goes before "z". The returned position lies behind
    // "a", which is why "b" follows it rather than going first.
    char* l_pAt = JsonAddInt(l_Buffer.data(), "a", -1);
    // The largest u32 value, which would come out as -1 if it passed through a signed type.
    l_pAt = JsonAddUInt(l_pAt, "b", 4294967295u);
    ASSERT_NE(nullptr, l_pAt);
    EXPECT_STREQ("{\"a\":-1,\"b\":4294967295,\"z\":0}", l_Buffer.data());

    // A null key writes the value alone, and an object leaves its inside one byte back.
    l_Buffer = Buffer("[]", 64);
    l_pAt = JsonAddObject(l_Buffer.data() + 1, nullptr);
    ASSERT_NE(nullptr, l_pAt);
    JsonAddString(l_pAt - 1, "in", "side");
    EXPECT_STREQ("[{\"in\":\"side\"}]", l_Buffer.data());
}

// The writer must stop one zero short of the J, because the text still needs its own NUL.
TEST(JsonWriter, FreeRoomIsExactlyTheZeroRun)
{
    // "{}" in 12 bytes: the text can grow to 10 characters, so 8 bytes of member fit and 9 do not.
    std::vector<char> l_Buffer = Buffer("{}", 12);
    EXPECT_EQ(nullptr, JsonAddString(l_Buffer.data() + 1, "abc", "d")) << "9 bytes";
    // A refused insertion must not have moved anything: the caller may grow the buffer and try
    // again, and growing parses the old text to find the position.
    EXPECT_STREQ("{}", l_Buffer.data()) << "nothing changes";
    ASSERT_NE(nullptr, JsonAddString(l_Buffer.data() + 1, "a", "bc"));
    EXPECT_STREQ("{\"a\":\"bc\"}", l_Buffer.data());
    // The text now fills indexes 0 to 9, so this is the one NUL left in front of the marker.
    EXPECT_EQ('\0', l_Buffer[10]);
    EXPECT_EQ('J', l_Buffer[11]);
    EXPECT_EQ(nullptr, JsonMakeRoom(l_Buffer.data() + 9, 0)) << "no room left even for the comma";
}

TEST(JsonWriter, EscapesControlCharactersAndPassesUtf8)
{
    struct tCase
    {
        const char* m_pValue;
        const char* m_pWritten;
    };
    // "a\tb\x01" grows from 4 bytes to 10: two for the tab, six for the control character. 0x7F is
    // escaped as well, because the reader refuses it raw inside a string. The slash and UTF-8
    // bytes pass unchanged.
    const tCase l_Cases[] = {
        {"a\tb\x01", "a\\tb\\u0001"},
        {"\b\f\n\r", "\\b\\f\\n\\r"},
        {"\"\\/", "\\\"\\\\/"},
        {"\x7F\x1F", "\\u007f\\u001f"},
        {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        EXPECT_EQ(std::strlen(l_Case.m_pWritten), JsonEscapedLength(l_Case.m_pValue)) << l_Case.m_pWritten;
        std::vector<char> l_Buffer = Buffer("{}", 64);
        // The key holds a tab too, as names are escaped in the same way as values.
        ASSERT_NE(nullptr, JsonAddString(l_Buffer.data() + 1, "k\t", l_Case.m_pValue));
        EXPECT_EQ(std::string("{\"k\\t\":\"") + l_Case.m_pWritten + "\"}", l_Buffer.data());
        // And it reads back as it was.
        EXPECT_EQ(l_Case.m_pValue, JsonMember(l_Buffer.data(), {"k\t"}).value_or("<missing>"));
    }
}

TEST(JsonReport, FillsCodeConstantAndLocation)
{
    tJsonStatus l_Status;
    // The report records the line of the FailJson call, so that statement must stay directly below
    // this one and on a single line.
    const u32 l_Line = __LINE__ + 1;
    FailJson(l_Status, -52005, kJsonInvalidParameter).OpenObject("mod").Add("p", "q").CloseObject().AddInt("n", -4);
    EXPECT_EQ(-52005, l_Status.Code());
    EXPECT_EQ(512u, l_Status.m_Capacity) << "a status without a buffer gets one";
    const std::string l_Text = TextOf(l_Status);
    // Only the start and the end are compared, because the directory part of the file name depends
    // on the build. Together they fix the order: constant, file, line, component, then the
    // caller's members. "p" lands inside "mod", and "n" after CloseObject is at the top again.
    EXPECT_EQ(0u, l_Text.find("{\"error_constant\":\"qxkrelerr_invalidParameter\",\"file\":\"")) << l_Text;
    EXPECT_NE(std::string::npos, l_Text.find("json_status_test.cpp\",\"line\":" + std::to_string(l_Line) +
                                             ",\"component\":\"kavri\",\"mod\":{\"p\":\"q\"},\"n\":-4}"))
        << l_Text;
}

TEST(JsonReport, LeavesHeldStatusesAlone)
{
    tJsonStatus l_Status;
    FailJson(l_Status, 7, "first");
    const std::string l_First = TextOf(l_Status);
    // When the code is refused, the chained Add must write nothing either, or members of the
    // second report would end up in the first.
    FailJson(l_Status, 8, "second").Add("x", "y");
    EXPECT_EQ(7, l_Status.Code());
    EXPECT_EQ(l_First, TextOf(l_Status)) << "a warning does not replace a warning";
    FailJson(l_Status, -1, "third");
    // An error does replace the warning, and its text replaces the old one whole instead of being
    // added to it.
    EXPECT_EQ(-1, l_Status.Code());
    EXPECT_EQ("third", JsonMember(l_Status.Json(), {"error_constant"}));
    const std::string l_Third = TextOf(l_Status);
    FailJson(l_Status, -2, "fourth").Add("x", "y");
    EXPECT_EQ(-1, l_Status.Code());
    EXPECT_EQ(l_Third, TextOf(l_Status));

    tJsonStatus l_NoConstant;
    // Without a constant the member is left out rather than written as null; the component is
    // still there.
    FailJson(l_NoConstant, -9, nullptr);
    EXPECT_FALSE(JsonMember(l_NoConstant.Json(), {"error_constant"}));
    EXPECT_EQ("kavri", JsonMember(l_NoConstant.Json(), {"component"}));
}

// The value alone is longer than 2048 bytes and one growth step from 512 gives 1024, so a single
// step is not enough for this member. The writer has to repeat grow and insert until it fits at
// 4096, with earlier members kept.
TEST(JsonReport, GrowsAsOftenAsNeeded)
{
    tJsonStatus l_Status;
    const std::string l_Big(3000, 'b');
    FailJson(l_Status, -1, "big").Add("value", l_Big).Add("after", "x");
    EXPECT_EQ(4096u, l_Status.m_Capacity);
    EXPECT_EQ(l_Big, JsonMember(l_Status.Json(), {"value"}));
    EXPECT_EQ("x", JsonMember(l_Status.Json(), {"after"}));
    EXPECT_EQ("kavri", JsonMember(l_Status.Json(), {"component"}));
}

namespace
{

// A grow routine that never gives more than 64 bytes.
bool SmallGrow(tJsonStatus* a_pStatus, u32 a_Capacity)
{
    constexpr u32 kLimit = 64;
    // Requests that do not enlarge the buffer, 0 among them, go to the default routine; only real
    // growth is limited here.
    if (a_Capacity == 0 || a_Capacity <= a_pStatus->m_Capacity) return GrowJsonStatusBuffer(a_pStatus, a_Capacity);
    // Refuses before touching the status, so the text written so far stays whole and usable.
    if (a_Capacity > kLimit) return false;
    char* l_pNew = new char[a_Capacity];
    // The new buffer is larger than the old one at this point, so the old text fits with its NUL.
    std::strcpy(l_pNew, a_pStatus->m_pJson ? a_pStatus->m_pJson : "{}");
    // With a null source this keeps the copied text and writes the zero run and the J behind it.
    // It must follow the strcpy, since it needs a NUL to find, and without it the writer would
    // meet uninitialised bytes instead of free room.
    JsonSafeCopy(l_pNew, a_Capacity, nullptr);
    // Only now, as the text was copied out of this buffer.
    delete[] a_pStatus->m_pJson;
    a_pStatus->m_pJson = l_pNew;
    a_pStatus->m_Capacity = a_Capacity;
    return true;
}

} // namespace

// Of the 62 characters that 64 bytes allow, {"error_constant":"e"} takes 22 and leaves 40. The
// empty file member with its comma needs 10, so a path of more than 30 characters does not fit.
// The component member would need just 20, yet it is not tried, because the first misfit ends the
// report.
TEST(JsonReport, MembersThatDoNotFitEndTheReportButTheCodeStays)
{
    tJsonStatus l_Status(SmallGrow);
    FailJson(l_Status, -5, "e").Add("long", std::string(100, 'x')).Add("short", "s");
    EXPECT_EQ(-5, l_Status.Code());
    ASSERT_NE(nullptr, l_Status.Json());
    JsonToken l_Token;
    EXPECT_NE(nullptr, JsonParseObject(l_Status.Json(), &l_Token)) << "what is there is complete";
    EXPECT_EQ("e", JsonMember(l_Status.Json(), {"error_constant"}));
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"file"})) << "too long for 64 bytes";
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"component"})) << "would fit, but the report ended at the misfit";
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"short"}));
}

TEST(JsonReport, ErrorMessagesOfTheSystem)
{
    tJsonStatus l_Status;
    FailJson(l_Status, -52008, kJsonOsFault).Win32Error(ERROR_FILE_NOT_FOUND).AddInt("after", 1);
    EXPECT_EQ("win32", JsonMember(l_Status.Json(), {"internal_error", "api"}));
    EXPECT_EQ("2", JsonMember(l_Status.Json(), {"internal_error", "code"}));
    // Checked only for being present and not empty, because the wording depends on the language of
    // the system.
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"internal_error", "string"}).value_or("").empty());
    EXPECT_EQ("1", JsonMember(l_Status.Json(), {"after"})) << "the report goes on after the object";

    tJsonStatus l_NoMessage;
    // Windows keeps bit 29 for codes that applications define, so the system has no message for
    // this one. The code is still reported, and the string member is left out.
    FailJson(l_NoMessage, -52008, kJsonOsFault).Win32Error(0x2FFFFFFF);
    EXPECT_EQ("805306367", JsonMember(l_NoMessage.Json(), {"internal_error", "code"}));
    EXPECT_FALSE(JsonMember(l_NoMessage.Json(), {"internal_error", "string"}));

    tJsonStatus l_Errno;
    FailJson(l_Errno, -50204, "(-204 + -50000)").ErrnoError(ENOENT);
    EXPECT_EQ("errno", JsonMember(l_Errno.Json(), {"internal_error", "api"}));
    EXPECT_EQ(std::to_string(ENOENT), JsonMember(l_Errno.Json(), {"internal_error", "code"}));
    EXPECT_FALSE(JsonMember(l_Errno.Json(), {"internal_error", "string"}).value_or("").empty());
}

// A failed parse returns null and uses the token for the error: m_Type is kJsonTokenNone, m_Length
// holds the error code and m_pText points at the place.
TEST(JsonReader, RejectsMalformedTextWithItsError)
{
    struct tCase
    {
        const char* m_pText;
        u64 m_Error;
        u32 m_Offset; // where the error is reported
    };
    // Blanks are skipped before the error is placed: in {"a" 1} the missing colon is reported at
    // 5, on the 1. A bad escape is reported at its backslash, and a text that ends too early at
    // its NUL.
    const tCase l_Cases[] = {
        {"{\"a\":1,}", kJsonErrorTrailingComma, 7},
        {"{\"a\" 1}", kJsonErrorColon, 5},
        {"{\"a\":\"b", kJsonErrorString, 7},
        {"{\"a\":1", kJsonErrorObject, 6},
        {"{\"a\":1 \"b\":2}", kJsonErrorSeparator, 7},
        {"{\"a\":\"\\x\"}", kJsonErrorEscape, 6},
        {"{\"a\":\"\\u12g4\"}", kJsonErrorEscape, 6},
        {"{\"a\":\"\x01\"}", kJsonErrorString, 6},
        {"{\"a\":\"\x7F\"}", kJsonErrorString, 6},
        {"[1,]", kJsonErrorTrailingComma, 3},
        {"[1 2]", kJsonErrorSeparator, 3},
        {"[1,", kJsonErrorArray, 3},
        {"{a:1}", kJsonErrorString, 1},
        {"tru", kJsonErrorString, 0}, // every parser fails at the start: the first one's error
    };
    for (const tCase& l_Case : l_Cases)
    {
        JsonToken l_Token;
        EXPECT_EQ(nullptr, JsonParseValue(l_Case.m_pText, &l_Token)) << l_Case.m_pText;
        EXPECT_EQ(kJsonTokenNone, l_Token.m_Type);
        EXPECT_EQ(l_Case.m_Error, l_Token.m_Length) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_pText + l_Case.m_Offset, l_Token.m_pText) << l_Case.m_pText;
    }
}

TEST(JsonReader, ReadsEachKindOfValue)
{
    struct tCase
    {
        const char* m_pText;
        u32 m_Type;
        u64 m_Length;
        bool m_HasFraction;
    };
    // The length of a string leaves out the quotes but counts escapes as written, so a\"b is 4. A
    // number takes only its complete part: "7e" and "3.x" are both 1 long. A lone minus still
    // parses as a number and is refused later by JsonTokenToInt.
    const tCase l_Cases[] = {
        {"\"a\\\"b\" rest", kJsonTokenString, 4, false},
        {"-12.5e+3,", kJsonTokenNumber, 8, true},
        {"7e", kJsonTokenNumber, 1, false},
        {"-", kJsonTokenNumber, 1, false},
        {"3.x", kJsonTokenNumber, 1, false},
        {"{ \"a\" : [ 1 , { } ] }x", kJsonTokenObject, 21, false},
        {"[]", kJsonTokenArray, 2, false},
        {"null", kJsonTokenNull, 4, false},
    };
    for (const tCase& l_Case : l_Cases)
    {
        JsonToken l_Token;
        const char* l_pEnd = JsonParseValue(l_Case.m_pText, &l_Token);
        ASSERT_NE(nullptr, l_pEnd) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_Type, l_Token.m_Type) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_Length, l_Token.m_Length) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_HasFraction, l_Token.m_HasFraction) << l_Case.m_pText;
    }
    JsonToken l_Token;
    ASSERT_NE(nullptr, JsonParseValue("true", &l_Token));
    EXPECT_TRUE(l_Token.m_Boolean);
    ASSERT_NE(nullptr, JsonParseValue("false", &l_Token));
    EXPECT_FALSE(l_Token.m_Boolean);
    EXPECT_EQ(kJsonTokenBoolean, l_Token.m_Type);
}

TEST(JsonReader, FindsTopLevelMembersByDecodedName)
{
    const char* l_pText = "{\"in\":{\"x\":1},\"x\":2,\"x\":3,\"\\u0079\":4,\"\\u00e9\":5}";
    EXPECT_EQ("2", JsonMember(l_pText, {"x"})) << "the first of two, not the nested one";
    EXPECT_EQ("1", JsonMember(l_pText, {"in", "x"}));
    EXPECT_EQ("4", JsonMember(l_pText, {"y"}));
    EXPECT_EQ("5", JsonMember(l_pText, {"\xC3\xA9"}));
    EXPECT_FALSE(JsonMember(l_pText, {"z"}));
    EXPECT_EQ(nullptr, JsonFindMember("[\"x\",1]", "x"));
    EXPECT_EQ(nullptr, JsonFindMember("{\"a\":tru,\"x\":1}", "x")) << "malformed before the member";
    // The search stops at the first match without looking at the rest, so a member that was found
    // does not mean the whole text is well formed.
    EXPECT_NE(nullptr, JsonFindMember("{\"x\":1,\"a\":tru}", "x")) << "malformed only after it";
}

TEST(JsonReader, DecodesEscapesToUtf8)
{
    struct tCase
    {
        const char* m_pToken; // a string value
        const char* m_pDecoded;
    };
    // A pair decodes as 0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00): d83d and de00 give
    // 0x1F600. The first half may be any surrogate, so dc00 twice gives 0x110000, which is still
    // written as four bytes. That form carries 21 bits, hence the end at 0x200000.
    const tCase l_Cases[] = {
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00!\"", "\xF0\x9F\x98\x80!"},
        {"\"a\\ud83d!\"", "a"}, // a high surrogate without its second half ends the text
        {"\"a\\udc00\\udc00b\"", "a\xF4\x90\x80\x80"
                                 "b"}, // the sums go on past U+10FFFF
        {"\"a\\udfff\\u0000b\"", "a"}, // 0x200000 or more
        {"\"a\\u0000b\"", "a"},        // U+0000 ends the text too
        {"\"raw \xC3\xA9\"", "raw \xC3\xA9"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        JsonToken l_Token;
        ASSERT_NE(nullptr, JsonParseString(l_Case.m_pToken, &l_Token)) << l_Case.m_pToken;
        char l_Decoded[32];
        JsonDecodeString(l_Token, l_Decoded, sizeof l_Decoded);
        EXPECT_STREQ(l_Case.m_pDecoded, l_Decoded) << l_Case.m_pToken;
    }

    // A decoder handed only part of an escape stops at the part's end.
    JsonStringDecoder l_Decoder = JsonMakeStringDecoder("\\u0041", 4);
    EXPECT_EQ('\0', JsonNextStringChar(l_Decoder));
    l_Decoder = JsonMakeStringDecoder("x\\", 2);
    EXPECT_EQ('x', JsonNextStringChar(l_Decoder));
    EXPECT_EQ('\0', JsonNextStringChar(l_Decoder));
    // A decoder that has ended stays ended; asking again gives another NUL and does not move on.
    EXPECT_EQ('\0', JsonNextStringChar(l_Decoder));
}

TEST(JsonReader, NumbersToIntAreNeverOutOfRange)
{
    struct tCase
    {
        const char* m_pNumber;
        bool m_Read;
        i32 m_Value;
    };
    // The range is checked after the fraction is dropped: 2147483647.9 becomes 2147483647 and is
    // accepted, while 2147483648.0 is refused. In "09" the octal reading stops at the 9 and leaves
    // 0. The smallest value is spelled as a subtraction because 2147483648 does not fit an int.
    const tCase l_Cases[] = {
        {"100", true, 100},
        {"010", true, 8}, // a leading 0 reads as octal
        {"09", true, 0},
        {"-0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0}, // out of range: refused
        {"-2147483649", false, 0},
        {"99999999999999999999999999", false, 0},
        {"1e2", true, 100},
        {"12.9", true, 12},
        {"-3.7", true, -3},
        {"2147483647.9", true, 2147483647},
        {"2147483648.0", false, 0},
        {"-2147483648.9", true, -2147483647 - 1},
        {"1e10", false, 0},
        {"1e999", false, 0},
        {"-", false, 0},
    };
    for (const tCase& l_Case : l_Cases)
    {
        JsonToken l_Token;
        ASSERT_NE(nullptr, JsonParseNumber(l_Case.m_pNumber, &l_Token)) << l_Case.m_pNumber;
        // Differs from every expected value, so a conversion that reports success without storing
        // anything is noticed.
        i32 l_Value = 12345;
        EXPECT_EQ(l_Case.m_Read, JsonTokenToInt(l_Token, &l_Value)) << l_Case.m_pNumber;
        if (l_Case.m_Read)
        {
            EXPECT_EQ(l_Case.m_Value, l_Value) << l_Case.m_pNumber;
        }
    }

    // A long fraction is read whole, never shortened: its exponent at the end decides the value.
    const std::string l_Long = "1." + std::string(80, '0') + "e1";
    JsonToken l_Token;
    ASSERT_NE(nullptr, JsonParseNumber(l_Long.c_str(), &l_Token));
    i32 l_Value = 0;
    // Cut off before its exponent, this number would read as 1 instead of 10.
    EXPECT_TRUE(JsonTokenToInt(l_Token, &l_Value));
    EXPECT_EQ(10, l_Value);
}

TEST(JsonReader, FractionsReadUnderADecimalCommaLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text its result
    // points to.
    const std::string l_Old = setlocale(LC_NUMERIC, nullptr);
    if (!setlocale(LC_NUMERIC, "German_Germany.1252") && !setlocale(LC_NUMERIC, "de-DE"))
        GTEST_SKIP() << "no locale with a decimal comma";
    char l_Probe[8];
    // Shows whether the locale really changed the separator: 1.5 prints as "1,5", with the comma
    // at index 1.
    std::snprintf(l_Probe, sizeof l_Probe, "%.1f", 1.5);
    JsonToken l_Token;
    ASSERT_NE(nullptr, JsonParseNumber("12.9", &l_Token));
    i32 l_Value = 0;
    const bool l_Read = JsonTokenToInt(l_Token, &l_Value);
    // The result is kept in l_Read so that the old locale is back before the skip and the checks
    // below; otherwise later tests would run with the decimal comma.
    setlocale(LC_NUMERIC, l_Old.c_str());
    if (l_Probe[1] != ',') GTEST_SKIP() << "the locale kept the decimal point";
    EXPECT_TRUE(l_Read);
    EXPECT_EQ(12, l_Value);
}

TEST(JsonReader, DeepNestingIsRefusedNotFollowed)
{
    // Following every bracket by recursion would use up the stack. An array left open gives the
    // same error code, so the main point is that the call returns at all.
    const std::string l_Deep(200000, '[');
    JsonToken l_Token;
    EXPECT_EQ(nullptr, JsonParseValue(l_Deep.c_str(), &l_Token));
    EXPECT_EQ(kJsonErrorArray, l_Token.m_Length);
    std::string l_Nested;
    // Each round opens an object and an array, so 100 rounds make the 200 levels that must still
    // be accepted.
    for (u32 l_Level = 0; l_Level < 100; ++l_Level) l_Nested += "{\"a\":[";
    l_Nested += "1";
    for (u32 l_Level = 0; l_Level < 100; ++l_Level) l_Nested += "]}";
    EXPECT_NE(nullptr, JsonParseValue(l_Nested.c_str(), &l_Token)) << "200 levels are fine";
}

TEST(JsonReader, NeverReadsPastTheEndOfItsText)
{
    cGuardedText l_Guard;
    // Every prefix of each of these ends at a place where a careless reader looks ahead.
    const char* l_Seeds[] = {"{\"line\":\"\\ud83d\\ude00\",\"a\\u00e9\":-12.5e+3}",
                             "{\"line\":12,\"file\":\"\\u00",
                             "[true,false,null,\"\\\\\"]",
                             "{\"a\\u00e9\":{\"b\":[1,2,{}]}}",
                             "\"\\ud800\\u",
                             "{\"line\":1e+",
                             "0x",
                             "-"};
    for (const char* l_pSeed : l_Seeds)
    {
        const std::string l_Seed = l_pSeed;
        // Runs up to and including the full size, so both the empty text and the whole seed are
        // tried.
        for (size_t l_Length = 0; l_Length <= l_Seed.size(); ++l_Length)
            ReadEverything(l_Guard.Place(l_Seed.substr(0, l_Length)));
    }
    // And random texts over the characters that matter to the reader.
    const char l_Alphabet[] = "{}[]:,\"\\u0aEe.-+ tfnlrs9dD8\x01\x7F\xC3";
    // A fixed start value makes the same texts on each run, so a failure can be repeated.
    u32 l_Seed = 12345;
    for (u32 l_Round = 0; l_Round < 20000; ++l_Round)
    {
        std::string l_Text;
        l_Seed = l_Seed * 1103515245 + 12345;
        // Takes the upper bits, because the low bits of such a generator repeat after short
        // cycles. Lengths run from 0 to 23.
        const u32 l_Length = (l_Seed >> 16) % 24;
        for (u32 l_Index = 0; l_Index < l_Length; ++l_Index)
        {
            l_Seed = l_Seed * 1103515245 + 12345;
            // The 1 taken off leaves out the literal's own NUL, which would end the text early.
            l_Text += l_Alphabet[(l_Seed >> 16) % (sizeof l_Alphabet - 1)];
        }
        ReadEverything(l_Guard.Place(l_Text));
    }
}

TEST(JsonWriter, GrowingFindsThePositionAgain)
{
    tJsonStatus l_Status;
    ASSERT_TRUE(l_Status.SetJson("{\"a\":{}}"));
    char* l_pOld = l_Status.m_pJson;
    // Offset 6 is the closing brace of the inner object. Growing moves the text to another buffer,
    // so a caller must go on with the returned pointer and drop the positions it held before.
    char* l_pNew = GrowJsonBuffer(l_Status.m_pJson + 6, &l_Status);
    ASSERT_NE(nullptr, l_pNew);
    EXPECT_EQ(1024u, l_Status.m_Capacity) << "twice 512 less 2, rounded by the default routine";
    EXPECT_NE(l_pOld, l_Status.m_pJson);
    EXPECT_EQ(l_Status.m_pJson + 6, l_pNew);

    // SetJson takes the text without parsing it. Growing has to parse it to find the position
    // again, so it is the step that fails.
    ASSERT_TRUE(l_Status.SetJson("{\"a\":"));
    EXPECT_EQ(nullptr, GrowJsonBuffer(l_Status.m_pJson + 1, &l_Status)) << "a text that does not parse";
    tJsonStatus l_Empty;
    EXPECT_EQ(nullptr, GrowJsonBuffer(nullptr, &l_Empty));
}

TEST(StatusTranslator, MergesTheTailsOfTheLocationMembers)
{
    // The limit of 100 counts characters of the JSON text before decoding. The tail starts exactly
    // at the backslash, and its two-character escape decodes to one quote, so 99 characters
    // arrive.
    const std::string l_File = std::string(150, 'd') + "\\\"" + std::string(98, 'f'); // 250 in the text
    const std::string l_Json = "{\"component\":\"abcdefghijkl\",\"file\":\"" + l_File + "\",\"line\":";
    struct tCase
    {
        const char* m_pLine;
        u32 m_Line;
    };
    // A negative line wraps when stored unsigned, so -3 becomes 4294967293. A string is not
    // converted even if it holds digits, and the line is then 0.
    const tCase l_Cases[] = {{"1e2", 100}, {"12.9", 12}, {"-3.7", static_cast<u32>(-3)}, {"\"7\"", 0}, {"8", 8}};
    for (const tCase& l_Case : l_Cases)
    {
        tJsonStatus l_Source;
        l_Source.SetCode(-11);
        ASSERT_TRUE(l_Source.SetJson((l_Json + l_Case.m_pLine + "}").c_str()));
        tStatus l_Target;
        tStatusTranslator::MergeInto(l_Source, l_Target);
        EXPECT_EQ(-11, l_Target.Code());
        EXPECT_STREQ("defghijkl", l_Target.m_Component);
        EXPECT_EQ("\"" + std::string(98, 'f'), std::string(l_Target.m_File)) << "the last 100, decoded";
        EXPECT_EQ(l_Case.m_Line, l_Target.m_Line) << l_Case.m_pLine;
    }
}

TEST(StatusTranslator, MergeKeepsTheSeverityRule)
{
    tJsonStatus l_Warning;
    FailJson(l_Warning, 5, "warn");
    tStatus l_Target;
    l_Target.SetIfMoreSevere(-1, "held", "held.cpp", 9);
    tStatusTranslator::MergeInto(l_Warning, l_Target);
    EXPECT_EQ(-1, l_Target.Code());
    EXPECT_STREQ("held.cpp", l_Target.m_File);

    tJsonStatus l_NoText;
    // Sets a code but makes no buffer, so the merge finds no text to read and must pass on the
    // code with an empty location.
    l_NoText.SetCode(-4);
    tStatus l_Fresh;
    tStatusTranslator::MergeInto(l_NoText, l_Fresh);
    EXPECT_EQ(-4, l_Fresh.Code());
    EXPECT_STREQ("", l_Fresh.m_File);
    EXPECT_EQ(0u, l_Fresh.m_Line);

    tJsonStatus l_Zero;
    tStatus l_Untouched;
    tStatusTranslator::MergeInto(l_Zero, l_Untouched);
    EXPECT_EQ(0, l_Untouched.Code());
}

TEST(StatusTranslator, LendsAJsonStatusAndMergesOnDestruction)
{
    tStatus l_Status;
    u32 l_Line = 0;
    {
        // The inner scope is needed because the destructor does the merging: l_Status can be
        // checked for the result only after the closing brace.
        tStatusTranslator l_Translator(l_Status);
        EXPECT_EQ(0, l_Translator.Json().Code());
        EXPECT_EQ(nullptr, l_Translator.Json().Json()) << "a code of 0 copies nothing";
        l_Line = __LINE__ + 1;
        FailJson(l_Translator.Json(), -42, "lent");
        EXPECT_EQ(0, l_Status.Code()) << "merged only at the end";
    }
    EXPECT_EQ(-42, l_Status.Code());
    EXPECT_STREQ("kavri", l_Status.m_Component);
    EXPECT_NE(nullptr, std::strstr(l_Status.m_File, "json_status_test.cpp"));
    EXPECT_EQ(l_Line, l_Status.m_Line);

    // A target that holds an error starts the lent status with it, so the calls do nothing.
    tStatusTranslator l_Again(l_Status);
    EXPECT_EQ(-42, l_Again.Json().Code());
    EXPECT_EQ("kavri", JsonMember(l_Again.Json().Json(), {"component"}));
    EXPECT_EQ(std::to_string(l_Line), JsonMember(l_Again.Json().Json(), {"line"}));
    EXPECT_NE(std::string::npos, JsonMember(l_Again.Json().Json(), {"file"}).value_or("").find("json_status_test.cpp"));
    // Drops code and buffer of the lent status. The merge at the end of the test then has a code
    // of 0, which changes nothing.
    l_Again.Reset();
    EXPECT_EQ(0, l_Again.Json().Code());
    EXPECT_EQ(nullptr, l_Again.Json().Json());
}

TEST(StatusTranslator, ShortRecordsTranslateTheirCodeOnly)
{
    // Raw bytes instead of a constructed tStatus, so that the text fields hold exactly this
    // filling; the alignment is needed to use them as a tStatus.
    alignas(tStatus) unsigned char l_Bytes[sizeof(tStatus)];
    std::memset(l_Bytes, 'z', sizeof l_Bytes); // no NUL anywhere in its text fields
    auto* l_pShort = reinterpret_cast<tStatus*>(l_Bytes);
    // The record states its own size. With 8, less than the whole struct, the location fields do
    // not count as present, and no JSON text is made.
    l_pShort->m_Size = 8;
    l_pShort->m_Code = 3;
    tJsonStatus l_Json;
    tStatusTranslator::ToJson(*l_pShort, l_Json);
    EXPECT_EQ(3, l_Json.Code());
    EXPECT_EQ(nullptr, l_Json.Json());

    // A full record whose fields lack their NUL is read within its fields.
    l_pShort->m_Size = sizeof(tStatus);
    l_pShort->m_Line = 77;
    tJsonStatus l_Full;
    tStatusTranslator::ToJson(*l_pShort, l_Full);
    // The text is exactly as long as the field, 101 bytes, and 10 for the component. Looking for a
    // NUL without that bound would run on into the neighbouring fields.
    EXPECT_EQ(std::string(101, 'z'), JsonMember(l_Full.Json(), {"file"}));
    EXPECT_EQ(std::string(10, 'z'), JsonMember(l_Full.Json(), {"component"}));
    EXPECT_EQ("77", JsonMember(l_Full.Json(), {"line"}));
}
