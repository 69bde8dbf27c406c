// The JSON reader: parses values of a NUL-terminated text, finds members of the top-level object and
// decodes string values. It never reads past the text's NUL, whatever the input, and includes no Windows
// header, so the host compiler can fuzz it.
#pragma once

#include "qxkrel/types.h"

namespace nQXKREL000
{

// Token types.
inline constexpr u32 kJsonTokenNone = 0; // after an error
inline constexpr u32 kJsonTokenNull = 1;
inline constexpr u32 kJsonTokenBoolean = 2;
inline constexpr u32 kJsonTokenNumber = 3;
inline constexpr u32 kJsonTokenString = 4;
inline constexpr u32 kJsonTokenArray = 5;
inline constexpr u32 kJsonTokenObject = 6;

// Error codes, held in a token's length after a failed parse.
inline constexpr u64 kJsonErrorNotAValue = 1;     // no number, boolean or null here
inline constexpr u64 kJsonErrorString = 2;        // no opening quote, raw control character, end of text
inline constexpr u64 kJsonErrorObject = 3;        // no opening brace, or end of text inside the object
inline constexpr u64 kJsonErrorArray = 4;         // no opening bracket, or end of text inside the array
inline constexpr u64 kJsonErrorColon = 5;         // a member name not followed by a colon
inline constexpr u64 kJsonErrorSeparator = 6;     // neither a comma nor the closing bracket after a value
inline constexpr u64 kJsonErrorEscape = 7;        // a malformed escape in a string
inline constexpr u64 kJsonErrorTrailingComma = 8; // a comma followed by the closing bracket

// Containers nested deeper than this are refused with their container's error, so that no input can
// exhaust the stack of the thread that parses it.
inline constexpr u32 kJsonMaxDepth = 256;

// What the reader fills. A string's text starts after its opening quote and its length excludes both
// quotes; a container's text runs from its opening to its closing bracket. After an error the type is 0,
// the text points at the place of the error and the length holds the error code.
struct JsonToken
{
    u32 m_Type = kJsonTokenNone;
    const char* m_pText = nullptr;
    u64 m_Length = 0;
    bool m_HasFraction = false; // a number with a fraction or an exponent
    bool m_Boolean = false;     // the value of a boolean token
};

// One parsing routine: parses at the position, returns the position after what it read, or null with the
// error in the token. a_Depth counts the containers already open around the position.
using tJsonParser = const char* (*)(const char* a_pText, JsonToken* a_pToken, u32 a_Depth);

// One value: tries string, number, object, array, boolean and null in this order. When all fail, the error
// that got furthest into the text is reported, the earlier one on a tie. No blanks are skipped before it.
const char* JsonParseValue(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseString(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseNumber(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseBool(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseNull(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseObject(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
const char* JsonParseArray(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
// One member of an object: a string name, blanks, a colon, blanks and a value.
const char* JsonParseMember(const char* a_pText, JsonToken* a_pName, JsonToken* a_pValue, u32 a_Depth = 0);
// One element of an array.
const char* JsonParseElement(const char* a_pText, JsonToken* a_pToken, u32 a_Depth = 0);
// The first of the parsers that succeeds, or the furthest failure (the earlier one on a tie).
const char* JsonParseAnyOf(const char* a_pText, JsonToken* a_pToken, const tJsonParser* a_pParsers, u32 a_Count,
                           u32 a_Depth = 0);

// Space, TAB, CR and LF.
bool JsonIsBlank(char a_Character);
const char* JsonSkipBlanks(const char* a_pText);

// The short escapes of a string, one table for reading and writing. The character that the letter after a
// backslash stands for, or '\0' when the letter starts no short escape ("u" starts the long one).
char JsonShortEscapeCharacter(char a_Letter);
// The letter that a character is written with after a backslash, or '\0' when it is written otherwise. The
// solidus is read escaped but written as it is.
char JsonShortEscapeLetter(char a_Character);

// The position of the value of the first member of the top-level object whose decoded name equals
// a_pName byte for byte; null when there is none, when the text is no object, or when it is malformed
// before the member is reached.
const char* JsonFindMember(const char* a_pText, const char* a_pName);

// Decodes a string token's text one byte at a time; never reads beyond the token's length.
struct JsonStringDecoder
{
    const char* m_pPosition = nullptr;
    u64 m_Left = 0;
    u8 m_Pending[3] = {};
    u32 m_PendingCount = 0;
};

JsonStringDecoder JsonMakeStringDecoder(const char* a_pText, u64 a_Length);
inline JsonStringDecoder JsonMakeStringDecoder(const JsonToken& a_rToken)
{
    return JsonMakeStringDecoder(a_rToken.m_pText, a_rToken.m_Length);
}
// The next byte of the decoded text; 0 at its end and at a malformed escape (which ends the text). Code
// points above 127 come out as their UTF-8 bytes, one byte per call.
char JsonNextStringChar(JsonStringDecoder& a_rDecoder);
// Four hexadecimal digits to their value; false when one of them is no hexadecimal digit.
bool JsonDecodeUnicodeEscape(const char* a_pDigits, u32* a_pValue);
// Decodes a string token into a buffer of a_Size bytes, always NUL-terminated; the text is cut at the
// size. Returns the number of bytes written before the NUL.
u64 JsonDecodeString(const JsonToken& a_rToken, char* a_pBuffer, u64 a_Size);

// A number token to an i32. Without fraction or exponent the text reads as "%i" does (a leading 0 as
// octal); otherwise as a double, truncated toward zero. False when nothing could be read, and also when
// the value lies outside the i32 range (it is refused, never clamped or wrapped).
bool JsonTokenToInt(const JsonToken& a_rToken, i32* a_pValue);

} // namespace nQXKREL000
