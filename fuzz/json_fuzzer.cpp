// The JSON reader on any bytes, as a NUL-terminated text. Whatever the text, the parsers stay inside it, a
// parsed token lies inside what was parsed, and strings decode within their token.
#include "fuzz_support.h"

#include "statuspayload/json_reader.h"

#include <string>

using namespace nKavriFuzz;
using namespace nQXKREL000;

namespace
{

// Members that the library looks up in the payloads it reads, and one that is never there.
constexpr const char* kMemberNames[] = {"component", "file", "line", "", "absent"};
constexpr u64 kDecodeBufferSize = 64;

bool Inside(const char* a_pText, u64 a_Length, const char* a_pBegin, const char* a_pEnd)
{
    return a_pText >= a_pBegin && a_pText <= a_pEnd && a_Length <= u64(a_pEnd - a_pText);
}

void DecodeAll(const JsonToken& a_rToken)
{
    JsonStringDecoder l_Decoder = JsonMakeStringDecoder(a_rToken);
    // Each escape gives at most four bytes of UTF-8 for six characters, so the text bounds the bytes.
    u64 l_Count = 0;
    while (JsonNextStringChar(l_Decoder) != 0)
    {
        Require(++l_Count <= a_rToken.m_Length, "a string decodes to no more bytes than its text");
    }
    char l_Buffer[kDecodeBufferSize];
    const u64 l_Written = JsonDecodeString(a_rToken, l_Buffer, sizeof l_Buffer);
    Require(l_Written < sizeof l_Buffer && l_Buffer[l_Written] == '\0', "a decoded string is cut at its buffer");
}

void Check(const char* a_pBegin, const char* a_pEnd, const JsonToken& a_rToken, const char* a_pAfter)
{
    if (!a_pAfter)
    {
        Require(a_rToken.m_Type == kJsonTokenNone, "a failed parse leaves no token type");
        Require(a_rToken.m_pText >= a_pBegin && a_rToken.m_pText <= a_pEnd, "an error is placed inside the text");
        return;
    }
    Require(a_pAfter >= a_pBegin && a_pAfter <= a_pEnd, "parsing ends inside the text");
    Require(Inside(a_rToken.m_pText, a_rToken.m_Length, a_pBegin, a_pEnd), "a token lies inside the text");
    if (a_rToken.m_Type == kJsonTokenString) DecodeAll(a_rToken);
    if (a_rToken.m_Type == kJsonTokenNumber)
    {
        i32 l_Value = 0;
        (void)JsonTokenToInt(a_rToken, &l_Value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pData, size_t a_Size)
{
    const std::string l_Text(reinterpret_cast<const char*>(a_pData), a_Size);
    const char* l_pBegin = l_Text.c_str();
    const char* l_pEnd = l_pBegin + l_Text.size();

    JsonToken l_Token;
    Check(l_pBegin, l_pEnd, l_Token, JsonParseValue(l_pBegin, &l_Token));
    Check(l_pBegin, l_pEnd, l_Token, JsonParseValue(JsonSkipBlanks(l_pBegin), &l_Token));
    JsonToken l_Name;
    const char* l_pAfter = JsonParseMember(l_pBegin, &l_Name, &l_Token);
    if (l_pAfter) Check(l_pBegin, l_pEnd, l_Name, l_pAfter);
    Check(l_pBegin, l_pEnd, l_Token, l_pAfter);

    for (const char* l_pName : kMemberNames)
    {
        const char* l_pValue = JsonFindMember(l_pBegin, l_pName);
        if (!l_pValue) continue;
        // The value may be missing at the end of a cut-off text: then its position is the text's end.
        Require(l_pValue > l_pBegin && l_pValue <= l_pEnd, "a member's value lies inside the text");
        Check(l_pBegin, l_pEnd, l_Token, JsonParseValue(l_pValue, &l_Token));
    }
    return 0;
}
