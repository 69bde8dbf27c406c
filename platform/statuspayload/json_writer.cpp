/*
 * Edits JSON text in place inside a status buffer and grows that buffer when a member does not
 * fit. An insertion first computes its exact byte count, has JsonMakeRoom shift the tail and place
 * the comma, then fills the gap, so the measuring and writing functions must agree byte for byte.
 * The Retry forms wrap this in a loop over a JsonCursor, whose position is replaced after each
 * insertion or growth. The room check relies on the zero run and final 'J' that JsonSafeCopy lays
 * down.
 */
#include "json_writer.h"

#include "json_reader.h"
#include "json_status.h"

#include "qxkrel/char_rules.h"

#include <cstdio>
#include <cstring>

namespace nQXKREL000
{

namespace
{

inline constexpr u32 kUnicodeEscapeLength = 6; // \u%04x
inline constexpr u32 kNumberTextSize = 16;     // any i32 or u32 in decimal, and its NUL

// The zero bytes between the text's NUL and the final 'J', seen from any position in the text.
u64 FreeRoom(char* a_pPosition)
{
    // With "{}" in 512 bytes the NUL is at 2 and the 'J' at 511, so bytes 3 to 510 give a room of
    // 508. A run that ends in another byte counts as no room.
    char* l_pAt = a_pPosition + std::strlen(a_pPosition) + 1;
    char* l_pRunStart = l_pAt;
    while (*l_pAt == '\0') ++l_pAt;
    return *l_pAt == kJsonEndMark ? static_cast<u64>(l_pAt - l_pRunStart) : 0;
}

// Whether the container that the closing bracket at a_pClose ends holds only blanks. Only called at a
// closing bracket, so an opening one lies somewhere before it.
bool EndsEmptyContainer(const char* a_pClose)
{
    // Stepping back over blanks reaches the last character of the content. A string value ends in
    // its quote, so a brace inside it is not mistaken for the opening one.
    const char* l_pAt = a_pClose;
    while (JsonIsBlank(l_pAt[-1])) --l_pAt;
    return l_pAt[-1] == '{' || l_pAt[-1] == '[';
}

u64 KeyLength(const char* a_pKey)
{
    // Must equal what WriteKey writes: the key "line" takes 4 + 3 = 7 bytes, a null key none.
    return a_pKey ? JsonEscapedLength(a_pKey) + 3 : 0; // quotes and colon
}

char* WriteKey(char* a_pAt, const char* a_pKey)
{
    if (!a_pKey) return a_pAt;
    *a_pAt++ = '"';
    a_pAt = JsonWriteEscaped(a_pAt, a_pKey);
    *a_pAt++ = '"';
    *a_pAt++ = ':';
    return a_pAt;
}

// A member whose value is written as it stands.
char* AddRaw(char* a_pPosition, const char* a_pKey, const char* a_pRawValue)
{
    const u64 l_ValueLength = std::strlen(a_pRawValue);
    char* l_pAt = JsonMakeRoom(a_pPosition, KeyLength(a_pKey) + l_ValueLength);
    if (!l_pAt) return nullptr;
    l_pAt = WriteKey(l_pAt, a_pKey);
    // The value fills a gap inside the text, whose NUL is already in place.
    std::memcpy(l_pAt, a_pRawValue, l_ValueLength); // NOLINT(bugprone-not-null-terminated-result)
    return l_pAt + l_ValueLength;
}

// Inserts with a_Insert at the cursor, growing until it fits or growing fails.
template <class tInsert>
char* InsertRetry(JsonCursor& a_rCursor, tInsert&& a_Insert)
{
    // A failed insertion changes nothing, so it can be repeated at the same offset once the buffer
    // has grown. GrowJsonBuffer ends the loop by answering null when it gains no capacity.
    while (a_rCursor.m_pPosition)
    {
        if (char* l_pEnd = a_Insert(a_rCursor.m_pPosition)) return a_rCursor.m_pPosition = l_pEnd;
        a_rCursor.m_pPosition =
            a_rCursor.m_Grow ? a_rCursor.m_Grow(a_rCursor.m_pPosition, a_rCursor.m_pArgument) : nullptr;
    }
    return nullptr;
}

// Steps the cursor from an object's closing brace to just after it.
void LeaveObject(JsonCursor& a_rCursor)
{
    if (a_rCursor.m_pPosition) ++a_rCursor.m_pPosition;
}

// The object "internal_error": "api", the "code" that a_AddCode inserts, and "string" when there is a
// message. The cursor ends just after the object.
template <class tAddCode>
void AppendInternalError(JsonCursor& a_rCursor, const char* a_pApi, const char* a_pMessage, tAddCode&& a_AddCode)
{
    // Results are not tested here: after a failure the cursor is null and the later steps skip
    // themselves.
    JsonOpenObjectRetry(a_rCursor, kJsonInternalErrorKey);
    JsonAddStringRetry(a_rCursor, "api", a_pApi);
    a_AddCode();
    if (a_pMessage) JsonAddStringRetry(a_rCursor, "string", a_pMessage);
    LeaveObject(a_rCursor);
}

} // namespace

char* JsonSafeCopy(char* a_pBuffer, u32 a_Size, const char* a_pText)
{
    if (!a_pBuffer || a_Size < 2) return nullptr;
    u64 l_Length = 0;
    if (a_pText)
    {
        l_Length = std::strlen(a_pText);
        if (l_Length > a_Size - 2u) return nullptr;
        // The regions may overlap, because SetJson can pass a text that lies in this same buffer.
        std::memmove(a_pBuffer, a_pText, l_Length);
    }
    else
    {
        const void* l_pNul = std::memchr(a_pBuffer, '\0', a_Size - 1u);
        if (!l_pNul) return nullptr;
        l_Length = static_cast<const char*>(l_pNul) - a_pBuffer;
    }
    // This also writes the NUL: for "{}" in 512 bytes, zeros go to 2 through 510 and the 'J' to
    // 511.
    std::memset(a_pBuffer + l_Length, 0, a_Size - 1u - l_Length);
    a_pBuffer[a_Size - 1u] = kJsonEndMark;
    return l_Length ? a_pBuffer + l_Length - 1 : a_pBuffer;
}

char* JsonFindEnd(char* a_pText)
{
    if (!a_pText) return nullptr;
    JsonToken l_Token;
    const char* l_pEnd = nullptr;
    if (*a_pText == '{')
        l_pEnd = JsonParseObject(a_pText, &l_Token);
    else if (*a_pText == '[')
        l_pEnd = JsonParseArray(a_pText, &l_Token);
    // The parser returns the position after the bracket, hence the step back; for "{}" the result
    // is index 1. Going through the offset gives a writable pointer without a cast.
    return l_pEnd ? a_pText + (l_pEnd - a_pText) - 1 : nullptr;
}

bool JsonIsEmptyContainer(const char* a_pOpen)
{
    const char* l_pAt = JsonSkipBlanks(a_pOpen + 1);
    return *l_pAt == '}' || *l_pAt == ']';
}

u64 JsonEscapedLength(const char* a_pText)
{
    u64 l_Length = 0;
    for (; a_pText && *a_pText; ++a_pText)
    {
        const unsigned char l_Character = static_cast<unsigned char>(*a_pText);
        if (JsonShortEscapeLetter(static_cast<char>(l_Character)))
            l_Length += 2;
        else if (IsControl(l_Character))
            l_Length += kUnicodeEscapeLength;
        else
            ++l_Length;
    }
    return l_Length;
}

char* JsonWriteEscaped(char* a_pDestination, const char* a_pText)
{
    for (; a_pText && *a_pText; ++a_pText)
    {
        const unsigned char l_Character = static_cast<unsigned char>(*a_pText);
        if (const char l_Escape = JsonShortEscapeLetter(static_cast<char>(l_Character)))
        {
            *a_pDestination++ = '\\';
            *a_pDestination++ = l_Escape;
        }
        else if (IsControl(l_Character))
        {
            // snprintf needs a seventh byte for its NUL, which is not copied, as it would land on
            // the byte after the escape.
            char l_Escaped[kUnicodeEscapeLength + 1];
            std::snprintf(l_Escaped, sizeof l_Escaped, "\\u%04x", l_Character);
            std::memcpy(a_pDestination, l_Escaped, kUnicodeEscapeLength);
            a_pDestination += kUnicodeEscapeLength;
        }
        else
            *a_pDestination++ = static_cast<char>(l_Character);
    }
    return a_pDestination;
}

char* JsonMakeRoom(char* a_pPosition, u64 a_Count)
{
    if (!a_pPosition) return nullptr;
    // Adding "b":2 (5 bytes) to {"a":1} at its closing brace, index 6, needs 6 bytes with the
    // comma: the tail moves to 12, the comma goes to 6 and writing starts at 7. At the opening
    // brace, writing starts at 1 and the comma goes behind the new member, at 6.
    const bool l_First = *a_pPosition == '{' || *a_pPosition == '[';
    char* l_pAt = l_First ? a_pPosition + 1 : a_pPosition;
    bool l_Comma;
    if (l_First)
        l_Comma = !JsonIsEmptyContainer(a_pPosition);
    else if (*a_pPosition == '\0')
        l_Comma = false;
    else if (*a_pPosition == '}' || *a_pPosition == ']')
        l_Comma = !EndsEmptyContainer(a_pPosition);
    else
        l_Comma = true; // between two members
    const u64 l_Needed = a_Count + (l_Comma ? 1 : 0);
    // The first test catches a count that wraps when the comma is added. The room excludes the
    // 'J', so the shift below does not overwrite it.
    if (l_Needed < a_Count || FreeRoom(a_pPosition) < l_Needed) return nullptr;

    std::memmove(l_pAt + l_Needed, l_pAt, std::strlen(l_pAt) + 1);
    if (!l_Comma) return l_pAt;
    if (l_First)
    {
        l_pAt[a_Count] = ',';
        return l_pAt;
    }
    l_pAt[0] = ',';
    return l_pAt + 1;
}

char* JsonAddString(char* a_pPosition, const char* a_pKey, const char* a_pValue)
{
    // The 2 are the value's quotes. A null value measures 0 and is written as an empty string.
    char* l_pAt = JsonMakeRoom(a_pPosition, KeyLength(a_pKey) + JsonEscapedLength(a_pValue) + 2);
    if (!l_pAt) return nullptr;
    l_pAt = WriteKey(l_pAt, a_pKey);
    *l_pAt++ = '"';
    l_pAt = JsonWriteEscaped(l_pAt, a_pValue);
    *l_pAt++ = '"';
    return l_pAt;
}

char* JsonAddInt(char* a_pPosition, const char* a_pKey, i32 a_Value)
{
    char l_Text[kNumberTextSize];
    std::snprintf(l_Text, sizeof l_Text, "%i", static_cast<int>(a_Value));
    return AddRaw(a_pPosition, a_pKey, l_Text);
}

char* JsonAddUInt(char* a_pPosition, const char* a_pKey, u32 a_Value)
{
    char l_Text[kNumberTextSize];
    std::snprintf(l_Text, sizeof l_Text, "%u", static_cast<unsigned>(a_Value));
    return AddRaw(a_pPosition, a_pKey, l_Text);
}

char* JsonAddObject(char* a_pPosition, const char* a_pKey)
{
    return AddRaw(a_pPosition, a_pKey, kJsonEmptyText);
}

char* GrowJsonBuffer(char* a_pPosition, void* a_pStatus)
{
    auto* l_pStatus = static_cast<tJsonStatus*>(a_pStatus);
    if (!l_pStatus || !l_pStatus->m_pJson || !a_pPosition) return nullptr;
    // Taken before growing, which may free the buffer that a_pPosition points into.
    const u64 l_Offset = static_cast<u64>(a_pPosition - l_pStatus->m_pJson);
    const u32 l_OldCapacity = l_pStatus->m_Capacity;
    const u64 l_Wanted = 2ull * l_OldCapacity - 2;
    // A capacity of 1 would ask for 0 bytes, which tells the grow routine to free the buffer. From
    // 512 the request is 1022, which the default routine rounds up to 1024.
    if (l_OldCapacity < 2 || l_Wanted > kJsonMaxCapacity) return nullptr;
    if (!l_pStatus->Grow(static_cast<u32>(l_Wanted)) || !l_pStatus->m_pJson) return nullptr;
    // A routine that accepted without growing would have the caller retry forever.
    if (l_pStatus->m_Capacity <= l_OldCapacity) return nullptr;
    if (!JsonFindEnd(l_pStatus->m_pJson)) return nullptr;
    return l_pStatus->m_pJson + l_Offset;
}

JsonCursor MakeJsonCursor(tJsonStatus& a_rStatus, char* a_pPosition)
{
    // The cursor keeps the status's address, so the status must stay in place while the cursor is
    // used.
    return JsonCursor{a_pPosition, GrowJsonBuffer, &a_rStatus};
}

char* JsonAddStringRetry(JsonCursor& a_rCursor, const char* a_pKey, const char* a_pValue)
{
    return InsertRetry(a_rCursor, [&](char* a_pAt) { return JsonAddString(a_pAt, a_pKey, a_pValue); });
}

char* JsonAddStringRetry(JsonCursor& a_rCursor, const char* a_pKey, const std::string& a_rValue)
{
    return JsonAddStringRetry(a_rCursor, a_pKey, a_rValue.c_str());
}

char* JsonAddIntRetry(JsonCursor& a_rCursor, const char* a_pKey, i32 a_Value)
{
    return InsertRetry(a_rCursor, [&](char* a_pAt) { return JsonAddInt(a_pAt, a_pKey, a_Value); });
}

char* JsonAddUIntRetry(JsonCursor& a_rCursor, const char* a_pKey, u32 a_Value)
{
    return InsertRetry(a_rCursor, [&](char* a_pAt) { return JsonAddUInt(a_pAt, a_pKey, a_Value); });
}

char* JsonOpenObjectRetry(JsonCursor& a_rCursor, const char* a_pKey)
{
    if (!InsertRetry(a_rCursor, [&](char* a_pAt) { return JsonAddObject(a_pAt, a_pKey); })) return nullptr;
    // JsonAddObject ends just after "{}". One step back is the closing brace, where JsonMakeRoom
    // finds an empty container and adds no comma.
    return --a_rCursor.m_pPosition;
}

void AppendStatusLocationJson(JsonCursor& a_rCursor, const tJsonLocation& a_rLocation)
{
    JsonAddStringRetry(a_rCursor, "file", a_rLocation.m_pFile ? a_rLocation.m_pFile : "");
    JsonAddIntRetry(a_rCursor, "line", a_rLocation.m_Line);
    if (a_rLocation.m_pComponent) JsonAddStringRetry(a_rCursor, "component", a_rLocation.m_pComponent);
}

void AppendWin32ErrorJson(JsonCursor& a_rCursor, const tWin32ErrorInfo& a_rError)
{
    // The code goes in unsigned, so 0x80004005 reads 2147500037 and not a negative number.
    AppendInternalError(a_rCursor, "win32", a_rError.m_pMessage,
                        [&] { JsonAddUIntRetry(a_rCursor, "code", a_rError.m_Code); });
}

void AppendErrnoErrorJson(JsonCursor& a_rCursor, const tErrnoErrorInfo& a_rError)
{
    AppendInternalError(a_rCursor, "errno", a_rError.m_pMessage,
                        [&] { JsonAddIntRetry(a_rCursor, "code", a_rError.m_Errno); });
}

} // namespace nQXKREL000
