// The JSON writer: inserts members into the text of a status buffer in place (see json_status.h for the
// buffer layout). Positions are pointers into the text. It includes no Windows header, so the host
// compiler can fuzz it.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nQXKREL000
{

struct tJsonStatus;

// Establishes the buffer layout in a buffer of a_Size bytes: copies a_pText (or keeps the buffer's own
// text when it is null), fills the rest with zeros and puts 'J' last. Returns the position of the text's
// last character (the buffer itself for an empty text), or null when the text, its NUL and the 'J' do
// not fit.
char* JsonSafeCopy(char* a_pBuffer, u32 a_Size, const char* a_pText);

// For a text that starts with '{' or '[', the position of its matching closing bracket; null for
// anything else or for a malformed text.
char* JsonFindEnd(char* a_pText);
// Whether the container opened at a_pOpen holds only blanks between its brackets.
bool JsonIsEmptyContainer(const char* a_pOpen);

// The length of a text once escaped, and the escaped text itself (no NUL written; returns the position
// after the last byte written). Control characters get their short escapes or "\u%04x"; bytes from 128
// up pass unchanged, so UTF-8 stays as it is.
u64 JsonEscapedLength(const char* a_pText);
char* JsonWriteEscaped(char* a_pDestination, const char* a_pText);

// Opens a_Count bytes at the position for one member, with a comma where one is needed, and returns where
// to write it; null (nothing changed) when the free room is too small. At an opening bracket the member
// goes first in the container; anywhere else (callers point at a closing bracket) it goes at the position.
char* JsonMakeRoom(char* a_pPosition, u64 a_Count);

// Insert one member: the escaped key in quotes, a colon and the value, without blanks; a null key writes
// the value alone (an array element). They return the position just after what was written, or null when
// there is no room. For an object that is just after its closing brace: step back one byte to insert
// members into it.
char* JsonAddString(char* a_pPosition, const char* a_pKey, const char* a_pValue);
char* JsonAddInt(char* a_pPosition, const char* a_pKey, i32 a_Value);  // "%i"
char* JsonAddUInt(char* a_pPosition, const char* a_pKey, u32 a_Value); // "%u"
char* JsonAddObject(char* a_pPosition, const char* a_pKey);            // "{}"

// Grows the text a position points into and answers the same position in the grown text, or null.
using tJsonCursorGrow = char* (*)(char* a_pPosition, void* a_pArgument);

// An insertion position that can grow its buffer. A null position means that an earlier insertion could
// not be placed; every later insertion through the cursor is then skipped.
struct JsonCursor
{
    char* m_pPosition = nullptr;
    tJsonCursorGrow m_Grow = nullptr;
    void* m_pArgument = nullptr;
};

// The grow function for a tJsonStatus (a_pStatus): asks its grow routine for twice the capacity less 2
// bytes, checks that the text still parses up to its closing bracket, and answers the same offset in the
// new buffer. Null without a buffer, above 0x7FFFFFFF bytes, when the routine refuses or the text does
// not parse.
char* GrowJsonBuffer(char* a_pPosition, void* a_pStatus);
// A cursor over a status, at the given position of its text, growing with GrowJsonBuffer.
JsonCursor MakeJsonCursor(tJsonStatus& a_rStatus, char* a_pPosition);

// Grow-and-retry forms: insert at the cursor, growing until the member fits or growing fails. The cursor
// moves to the returned position (null when the member could not be placed).
char* JsonAddStringRetry(JsonCursor& a_rCursor, const char* a_pKey, const std::string& a_rValue);
char* JsonAddStringRetry(JsonCursor& a_rCursor, const char* a_pKey, const char* a_pValue);
char* JsonAddIntRetry(JsonCursor& a_rCursor, const char* a_pKey, i32 a_Value);
char* JsonAddUIntRetry(JsonCursor& a_rCursor, const char* a_pKey, u32 a_Value);
// Inserts an empty object; the cursor ends inside it, at its closing brace, so that the next insertions
// fill it. Step one byte forward to continue after it.
char* JsonOpenObjectRetry(JsonCursor& a_rCursor, const char* a_pKey);

// Where a report was made.
struct tJsonLocation
{
    const char* m_pFile = nullptr;
    i32 m_Line = 0;
    const char* m_pComponent = nullptr; // optional
};
// Inserts "file", "line" ("%i") and, when there is one, "component". The cursor ends after the last
// member, or null when one could not be placed (the rest is then skipped).
void AppendStatusLocationJson(JsonCursor& a_rCursor, const tJsonLocation& a_rLocation);

struct tWin32ErrorInfo
{
    u32 m_Code = 0;
    const char* m_pMessage = nullptr; // optional
};
struct tErrnoErrorInfo
{
    i32 m_Errno = 0;
    const char* m_pMessage = nullptr; // optional
};
inline constexpr const char* kJsonInternalErrorKey = "internal_error";
// Insert the object "internal_error" with "api" ("win32" or "errno"), "code" ("%u" for Windows, "%i" for
// errno) and, when there is a message, "string". The cursor ends just after the object.
void AppendWin32ErrorJson(JsonCursor& a_rCursor, const tWin32ErrorInfo& a_rError);
void AppendErrnoErrorJson(JsonCursor& a_rCursor, const tErrnoErrorInfo& a_rError);

} // namespace nQXKREL000
