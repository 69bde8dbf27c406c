#include "status_translator.h"

#include "json_reader.h"
#include "json_writer.h"

namespace nQXKREL000
{

namespace
{

using nQXKRELS100::tStatus;

inline constexpr u32 kTranslatedCapacity = 258;
inline constexpr u64 kComponentTail = nQXKRELS100::kStatusComponentSize - 1;
inline constexpr u64 kFileTail = nQXKRELS100::kStatusFileSize - 1;

// Inserts one or two members at the end of the object, growing the buffer first.
template <class tInsert>
void InsertAtEnd(tJsonStatus& a_rStatus, tInsert&& a_Insert)
{
    if (!a_rStatus.Grow(kTranslatedCapacity) || !a_rStatus.m_pJson) return;
    JsonCursor l_Cursor = MakeJsonCursor(a_rStatus, JsonFindEnd(a_rStatus.m_pJson));
    a_Insert(l_Cursor);
}

// The decoded text of the member's last a_Tail characters as they stand in the JSON text; empty when the
// member is missing or no string.
template <size_t kSize>
void ReadTail(const char* a_pJson, const char* a_pName, u64 a_Tail, char (&a_rBuffer)[kSize])
{
    a_rBuffer[0] = '\0';
    const char* l_pValue = JsonFindMember(a_pJson, a_pName);
    JsonToken l_Token;
    if (!l_pValue || !JsonParseValue(l_pValue, &l_Token) || l_Token.m_Type != kJsonTokenString) return;
    if (l_Token.m_Length > a_Tail)
    {
        l_Token.m_pText += l_Token.m_Length - a_Tail;
        l_Token.m_Length = a_Tail;
    }
    JsonDecodeString(l_Token, a_rBuffer, kSize);
}

u32 ReadLine(const char* a_pJson)
{
    const char* l_pValue = JsonFindMember(a_pJson, "line");
    JsonToken l_Token;
    i32 l_Line = 0;
    if (!l_pValue || !JsonParseValue(l_pValue, &l_Token) || l_Token.m_Type != kJsonTokenNumber ||
        !JsonTokenToInt(l_Token, &l_Line))
        return 0;
    return static_cast<u32>(l_Line);
}

} // namespace

tStatusTranslator::tStatusTranslator(tStatus& a_rTarget) : m_pTarget(&a_rTarget)
{
    ToJson(a_rTarget, m_Json);
}

tStatusTranslator::~tStatusTranslator()
{
    MergeInto(m_Json, *m_pTarget);
    Reset();
}

void tStatusTranslator::ToJson(const tStatus& a_rSource, tJsonStatus& a_rTarget)
{
    if (a_rSource.m_Code == 0 || !a_rTarget.SetCode(a_rSource.m_Code)) return;
    if (!a_rSource.IsFull()) return;
    char l_File[nQXKRELS100::kStatusFileSize + 1];
    char l_Component[nQXKRELS100::kStatusComponentSize + 1];
    nQXKRELS100::CopyFieldText(l_File, a_rSource.m_File);
    nQXKRELS100::CopyFieldText(l_Component, a_rSource.m_Component);
    if (l_File[0])
        InsertAtEnd(a_rTarget, [&](JsonCursor& a_rCursor) {
            JsonAddStringRetry(a_rCursor, "file", l_File);
            JsonAddUIntRetry(a_rCursor, "line", a_rSource.m_Line);
        });
    if (l_Component[0])
        InsertAtEnd(a_rTarget, [&](JsonCursor& a_rCursor) { JsonAddStringRetry(a_rCursor, "component", l_Component); });
}

void tStatusTranslator::MergeInto(const tJsonStatus& a_rSource, tStatus& a_rTarget)
{
    if (a_rSource.m_Code == 0 || a_rTarget.IsError()) return;
    char l_Component[nQXKRELS100::kStatusComponentSize] = {};
    char l_File[nQXKRELS100::kStatusFileSize] = {};
    u32 l_Line = 0;
    if (a_rSource.m_pJson)
    {
        ReadTail(a_rSource.m_pJson, "component", kComponentTail, l_Component);
        ReadTail(a_rSource.m_pJson, "file", kFileTail, l_File);
        l_Line = ReadLine(a_rSource.m_pJson);
    }
    a_rTarget.SetIfMoreSevere(a_rSource.m_Code, l_Component, l_File, l_Line);
}

void tStatusTranslator::Reset()
{
    m_Json.m_Code = 0;
    m_Json.FreeBuffer();
}

} // namespace nQXKREL000
