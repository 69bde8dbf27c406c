/*
 * Reads JSON from NUL-terminated text in place: no tree is built, and a token only points into the
 * text. A parser returns the position after what it matched, or null with the failure described in
 * the token. JsonParseValue tries the value parsers in turn, and objects and arrays come back to
 * it for their items, with a_Depth bounding the recursion. Escapes are checked while parsing but
 * decoded later, byte by byte, by JsonNextStringChar, on which JsonFindMember and JsonDecodeString
 * are built. JsonTokenToInt turns a number token into an i32.
 */
#include "json_reader.h"

#include "qxkrel/char_rules.h"
#include "qxkrel/unicode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace nQXKREL000
{

namespace
{

inline constexpr u32 kCodePointLimit = 0x200000;        // what four UTF-8 bytes can hold
inline constexpr u32 kSurrogateDifferenceMask = 0xFFFF; // the halves' offsets are taken modulo 0x10000
inline constexpr u32 kEscapeLength = 6;                 // \uXXXX
inline constexpr u32 kHexDigits = 4;
inline constexpr u32 kNumberCopySize = 64; // a copy of a shorter token stays on the stack

const char* Refuse(JsonToken* a_pToken, const char* a_pWhere, u64 a_Error)
{
    *a_pToken = JsonToken{};
    // On failure the two fields change meaning: m_pText is the place of the error and m_Length its
    // code. JsonParseAnyOf compares these places.
    a_pToken->m_pText = a_pWhere;
    a_pToken->m_Length = a_Error;
    return nullptr;
}

const char* Accept(JsonToken* a_pToken, u32 a_Type, const char* a_pText, const char* a_pEnd)
{
    *a_pToken = JsonToken{};
    a_pToken->m_Type = a_Type;
    a_pToken->m_pText = a_pText;
    a_pToken->m_Length = static_cast<u64>(a_pEnd - a_pText);
    return a_pEnd;
}

bool IsDigit(char a_Character)
{
    return a_Character >= '0' && a_Character <= '9';
}

// A short escape: the letter after the backslash and the character it stands for.
struct tShortEscape
{
    char m_Letter;
    char m_Character;
    bool m_Written; // whether the writer escapes the character
};
// The slash is accepted with a backslash but written bare, hence the one false:
// JsonShortEscapeCharacter('/') gives '/', JsonShortEscapeLetter('/') gives 0.
inline constexpr tShortEscape kShortEscapes[] = {
    {'"', '"', true},  {'\\', '\\', true}, {'/', '/', false}, {'b', '\b', true},
    {'f', '\f', true}, {'n', '\n', true},  {'r', '\r', true}, {'t', '\t', true},
};

// Matches a literal character by character, so a shorter text stops at its NUL.
const char* MatchLiteral(const char* a_pText, const char* a_pLiteral)
{
    // What follows the literal is not looked at: "nullx" matches as null, and inside a container
    // the x is then refused as a missing separator.
    for (; *a_pLiteral; ++a_pText, ++a_pLiteral)
        if (*a_pText != *a_pLiteral) return nullptr;
    return a_pText;
}

// Ends a decoded string: every later call answers 0.
char EndDecoding(JsonStringDecoder& a_rDecoder)
{
    // Clearing both counts is what makes the end lasting, since JsonNextStringChar looks at the
    // pending bytes first and then at m_Left.
    a_rDecoder.m_Left = 0;
    a_rDecoder.m_PendingCount = 0;
    return '\0';
}

// Decodes a \u escape (with its second half for a surrogate) at the decoder's position; 0 when malformed.
// Answers the code point and the bytes it took.
u32 DecodeUnicode(const JsonStringDecoder& a_rDecoder, u32* a_pConsumed)
{
    const char* l_pText = a_rDecoder.m_pPosition;
    u32 l_First = 0;
    if (a_rDecoder.m_Left < kEscapeLength || !JsonDecodeUnicodeEscape(l_pText + 2, &l_First)) return 0;
    *a_pConsumed = kEscapeLength;
    if (l_First < kUnicodeHighSurrogateFirst || l_First > kUnicodeSurrogateLast) return l_First;

    u32 l_Second = 0;
    if (a_rDecoder.m_Left < 2 * kEscapeLength || l_pText[kEscapeLength] != '\\' || l_pText[kEscapeLength + 1] != 'u' ||
        !JsonDecodeUnicodeEscape(l_pText + kEscapeLength + 2, &l_Second))
        return 0;
    *a_pConsumed = 2 * kEscapeLength;
    const u32 l_CodePoint =
        kUnicodeSupplementaryFirst +
        ((l_First - kUnicodeHighSurrogateFirst) & kSurrogateDifferenceMask) * (1u << kUnicodeSurrogateBits) +
        ((l_Second - kUnicodeLowSurrogateFirst) & kSurrogateDifferenceMask);
    if ((l_CodePoint >= kUnicodeHighSurrogateFirst && l_CodePoint <= kUnicodeSurrogateLast) ||
        l_CodePoint >= kCodePointLimit)
        return 0;
    return l_CodePoint;
}

bool UsesDecimalComma()
{
    char l_Text[16];
    // Printing 1.5 shows the C library's current decimal separator at index 1: "1.5" or "1,5".
    std::snprintf(l_Text, sizeof l_Text, "%.1f", 1.5);
    return l_Text[1] == ',';
}

// "%i" over the token's own bytes: sign, then "0x" for hexadecimal, a leading 0 for octal, else decimal.
// Refuses what lies outside the i32 range.
bool ReadInteger(const char* a_pText, const char* a_pEnd, i32* a_pValue)
{
    constexpr u64 kNegativeLimit = 0x80000000ull;
    bool l_Negative = false;
    if (a_pText < a_pEnd && (*a_pText == '-' || *a_pText == '+')) l_Negative = *a_pText++ == '-';
    u32 l_Base = kDecimalBase;
    if (a_pText < a_pEnd && *a_pText == '0')
    {
        l_Base = kOctalBase;
        // The prefix counts only with a hexadecimal digit after it: "0x1F" gives 31, while "0x"
        // alone stays octal and reads as 0. Without the x a leading 0 means octal, so "010" gives
        // 8.
        if (a_pEnd - a_pText > 2 && (a_pText[1] == 'x' || a_pText[1] == 'X') && HexDigitValue(a_pText[2]) >= 0)
        {
            l_Base = kHexBase;
            a_pText += 2;
        }
    }
    u64 l_Value = 0;
    u32 l_Digits = 0;
    for (; a_pText < a_pEnd; ++a_pText, ++l_Digits)
    {
        const int l_Digit = HexDigitValue(*a_pText);
        if (l_Digit < 0 || static_cast<u32>(l_Digit) >= l_Base) break;
        l_Value = l_Value * l_Base + static_cast<u32>(l_Digit);
        // The limit itself passes here because -2147483648 needs it; the sign decides below.
        // Stopping at once also keeps l_Value from overflowing its 64 bits.
        if (l_Value > kNegativeLimit) return false; // out of range, whatever follows
    }
    if (l_Digits == 0) return false;
    if (l_Negative)
        *a_pValue = static_cast<i32>(-static_cast<i64>(l_Value));
    else if (l_Value < kNegativeLimit)
        *a_pValue = static_cast<i32>(l_Value);
    else
        return false;
    return true;
}

// A number with a fraction or an exponent, read as a double from a copy of the whole token (so that the
// conversion stops at its end) and truncated toward zero.
bool ReadFraction(const char* a_pText, u64 a_Length, i32* a_pValue)
{
    char l_Short[kNumberCopySize];
    std::unique_ptr<char[]> l_pLong;
    // A token of 63 characters and its NUL still fit l_Short; from 64 on the heap is used. The
    // SIZE_MAX test keeps a_Length + 1 from wrapping, and a copy that could not be made ends in
    // the refusal below.
    if (a_Length >= kNumberCopySize && a_Length < SIZE_MAX) l_pLong.reset(new (std::nothrow) char[a_Length + 1]);
    char* const l_Copy = a_Length < kNumberCopySize ? l_Short : l_pLong.get();
    if (!l_Copy) return false;
    std::memcpy(l_Copy, a_pText, a_Length);
    l_Copy[a_Length] = '\0';
    // strtod expects the locale's separator. With a decimal comma, "2.5" would otherwise stop at
    // the dot and give 2.
    if (UsesDecimalComma())
    {
        char* l_pDot = std::strchr(l_Copy, '.');
        if (l_pDot) *l_pDot = ',';
    }
    char* l_pEnd = nullptr;
    // The lower bound tested below lies one beyond the i32 range because the cast drops the
    // fraction: -2147483648.9 still gives -2147483648.
    const double l_Value = std::strtod(l_Copy, &l_pEnd);
    if (l_pEnd == l_Copy) return false;
    // Written so that infinities and NaN fail too.
    if (!(l_Value > -2147483649.0 && l_Value < 2147483648.0)) return false;
    *a_pValue = static_cast<i32>(l_Value);
    return true;
}

// The brackets of a container, its token type and the error of a container that is cut short.
struct tContainerShape
{
    char m_Open;
    char m_Close;
    u32 m_Type;
    u64 m_Error;
};
inline constexpr tContainerShape kJsonObjectShape = {'{', '}', kJsonTokenObject, kJsonErrorObject};
inline constexpr tContainerShape kJsonArrayShape = {'[', ']', kJsonTokenArray, kJsonErrorArray};

// What objects and arrays share: the opening bracket, then items that a_ParseItem reads, separated by
// commas, until the closing bracket. a_ParseItem reports its own failures in the token.
template <class tParseItem>
const char* ParseContainer(const char* a_pText, JsonToken* a_pToken, u32 a_Depth, const tContainerShape& a_rShape,
                           tParseItem&& a_ParseItem)
{
    if (*a_pText != a_rShape.m_Open) return Refuse(a_pToken, a_pText, a_rShape.m_Error);
    // Reported just inside the bracket, so that it outweighs the other parsers' failures at the bracket.
    if (a_Depth >= kJsonMaxDepth) return Refuse(a_pToken, a_pText + 1, a_rShape.m_Error);
    const char* l_pAt = JsonSkipBlanks(a_pText + 1);
    if (*l_pAt != a_rShape.m_Close)
    {
        for (;;)
        {
            // The end of the text is tested before the item parser runs, so "[1," is reported as a
            // container cut short and not as a bad value.
            if (*l_pAt == '\0') return Refuse(a_pToken, l_pAt, a_rShape.m_Error);
            l_pAt = a_ParseItem(l_pAt);
            if (!l_pAt) return nullptr;
            l_pAt = JsonSkipBlanks(l_pAt);
            if (*l_pAt == a_rShape.m_Close) break;
            if (*l_pAt == '\0') return Refuse(a_pToken, l_pAt, a_rShape.m_Error);
            if (*l_pAt != ',') return Refuse(a_pToken, l_pAt, kJsonErrorSeparator);
            l_pAt = JsonSkipBlanks(l_pAt + 1);
            // After a comma an item must follow: "[1,]" is refused at the bracket, while "[]"
            // never enters the loop.
            if (*l_pAt == a_rShape.m_Close) return Refuse(a_pToken, l_pAt, kJsonErrorTrailingComma);
        }
    }
    // Overwrites what the items left in a_pToken: for "[1, 2]" the token starts at the bracket and
    // is 6 long.
    return Accept(a_pToken, a_rShape.m_Type, a_pText, l_pAt + 1);
}

} // namespace

bool JsonIsBlank(char a_Character)
{
    return a_Character == ' ' || a_Character == '\t' || a_Character == '\r' || a_Character == '\n';
}

const char* JsonSkipBlanks(const char* a_pText)
{
    while (JsonIsBlank(*a_pText)) ++a_pText;
    return a_pText;
}

char JsonShortEscapeCharacter(char a_Letter)
{
    for (const tShortEscape& l_rEscape : kShortEscapes)
        if (l_rEscape.m_Letter == a_Letter) return l_rEscape.m_Character;
    return '\0';
}

char JsonShortEscapeLetter(char a_Character)
{
    for (const tShortEscape& l_rEscape : kShortEscapes)
        if (l_rEscape.m_Written && l_rEscape.m_Character == a_Character) return l_rEscape.m_Letter;
    return '\0';
}

const char* JsonParseString(const char* a_pText, JsonToken* a_pToken, u32)
{
    if (*a_pText != '"') return Refuse(a_pToken, a_pText, kJsonErrorString);
    const char* l_pStart = a_pText + 1;
    const char* l_pAt = l_pStart;
    while (*l_pAt != '"')
    {
        const unsigned char l_Character = static_cast<unsigned char>(*l_pAt);
        if (l_Character == '\0' || IsControl(l_Character)) return Refuse(a_pToken, l_pAt, kJsonErrorString);
        if (l_Character != '\\')
        {
            ++l_pAt;
            continue;
        }
        // An escaped quote is stepped over as a pair and so does not end the string. A NUL after
        // the backslash matches no letter and is refused below.
        if (JsonShortEscapeCharacter(l_pAt[1]))
        {
            l_pAt += 2;
            continue;
        }
        if (l_pAt[1] != 'u') return Refuse(a_pToken, l_pAt, kJsonErrorEscape);
        // Checked one by one, so a NUL (no hexadecimal digit) stops the look-ahead.
        for (u32 l_Index = 0; l_Index < kHexDigits; ++l_Index)
            if (HexDigitValue(l_pAt[2 + l_Index]) < 0) return Refuse(a_pToken, l_pAt, kJsonErrorEscape);
        l_pAt += kEscapeLength;
    }
    // The token leaves out both quotes, and the + 1 steps past the closing one: "ab" gives a token
    // of length 2.
    return Accept(a_pToken, kJsonTokenString, l_pStart, l_pAt) + 1;
}

const char* JsonParseNumber(const char* a_pText, JsonToken* a_pToken, u32)
{
    const char* l_pAt = a_pText;
    if (*l_pAt == '-')
        ++l_pAt;
    else if (!IsDigit(*l_pAt))
        return Refuse(a_pToken, a_pText, kJsonErrorNotAValue);
    while (IsDigit(*l_pAt)) ++l_pAt;
    bool l_HasFraction = false;
    // A dot without a digit is not part of the number: in "[1.]" the token is "1" and the array
    // then refuses the dot as a missing separator.
    if (*l_pAt == '.' && IsDigit(l_pAt[1]))
    {
        l_pAt += 2;
        while (IsDigit(*l_pAt)) ++l_pAt;
        l_HasFraction = true;
    }
    if ((*l_pAt == 'e' || *l_pAt == 'E') && (l_pAt[1] == '+' || l_pAt[1] == '-' || IsDigit(l_pAt[1])))
    {
        l_pAt += 2;
        while (IsDigit(*l_pAt)) ++l_pAt;
        l_HasFraction = true;
    }
    // Accept resets the whole token, so m_HasFraction must be set after it. "12" leaves it false
    // and "1e2" makes it true, which decides how JsonTokenToInt reads the text.
    Accept(a_pToken, kJsonTokenNumber, a_pText, l_pAt);
    a_pToken->m_HasFraction = l_HasFraction;
    return l_pAt;
}

const char* JsonParseBool(const char* a_pText, JsonToken* a_pToken, u32)
{
    const char* l_pEnd = MatchLiteral(a_pText, "true");
    const bool l_Value = l_pEnd != nullptr;
    if (!l_pEnd) l_pEnd = MatchLiteral(a_pText, "false");
    if (!l_pEnd) return Refuse(a_pToken, a_pText, kJsonErrorNotAValue);
    Accept(a_pToken, kJsonTokenBoolean, a_pText, l_pEnd);
    a_pToken->m_Boolean = l_Value;
    return l_pEnd;
}

const char* JsonParseNull(const char* a_pText, JsonToken* a_pToken, u32)
{
    const char* l_pEnd = MatchLiteral(a_pText, "null");
    if (!l_pEnd) return Refuse(a_pToken, a_pText, kJsonErrorNotAValue);
    return Accept(a_pToken, kJsonTokenNull, a_pText, l_pEnd);
}

// JsonParseObject hands in its own token as a_pValue and drops the name, so a bad name or colon
// has to be copied there to be seen.
const char* JsonParseMember(const char* a_pText, JsonToken* a_pName, JsonToken* a_pValue, u32 a_Depth)
{
    // A failure is reported in both tokens.
    const char* l_pAt = JsonParseString(a_pText, a_pName);
    if (l_pAt)
    {
        l_pAt = JsonSkipBlanks(l_pAt);
        if (*l_pAt == '\0')
            Refuse(a_pName, l_pAt, kJsonErrorObject);
        else if (*l_pAt != ':')
            Refuse(a_pName, l_pAt, kJsonErrorColon);
        else
        {
            l_pAt = JsonSkipBlanks(l_pAt + 1);
            if (*l_pAt == '\0')
                l_pAt = Refuse(a_pValue, l_pAt, kJsonErrorObject);
            else
                l_pAt = JsonParseValue(l_pAt, a_pValue, a_Depth);
            if (!l_pAt) *a_pName = *a_pValue;
            return l_pAt;
        }
    }
    *a_pValue = *a_pName;
    return nullptr;
}

const char* JsonParseElement(const char* a_pText, JsonToken* a_pToken, u32 a_Depth)
{
    return JsonParseValue(a_pText, a_pToken, a_Depth);
}

const char* JsonParseObject(const char* a_pText, JsonToken* a_pToken, u32 a_Depth)
{
    return ParseContainer(a_pText, a_pToken, a_Depth, kJsonObjectShape, [&](const char* a_pAt) {
        JsonToken l_Name;
        return JsonParseMember(a_pAt, &l_Name, a_pToken, a_Depth + 1);
    });
}

const char* JsonParseArray(const char* a_pText, JsonToken* a_pToken, u32 a_Depth)
{
    return ParseContainer(a_pText, a_pToken, a_Depth, kJsonArrayShape,
                          [&](const char* a_pAt) { return JsonParseElement(a_pAt, a_pToken, a_Depth + 1); });
}

// The parser that got furthest tells best what is wrong. In "[1 2]" the string parser fails at
// index 0 and the array parser at index 3, and the latter's separator error is kept. At the same
// place the earlier parser's failure stays.
const char* JsonParseAnyOf(const char* a_pText, JsonToken* a_pToken, const tJsonParser* a_pParsers, u32 a_Count,
                           u32 a_Depth)
{
    // Gives the token a failure even when a_Count is 0; the first parser's failure replaces it
    // whatever its place.
    Refuse(a_pToken, a_pText, kJsonErrorNotAValue);
    bool l_HaveFailure = false;
    for (u32 l_Index = 0; l_Index < a_Count; ++l_Index)
    {
        JsonToken l_Token;
        const char* l_pEnd = a_pParsers[l_Index](a_pText, &l_Token, a_Depth);
        if (l_pEnd)
        {
            *a_pToken = l_Token;
            return l_pEnd;
        }
        if (!l_HaveFailure || l_Token.m_pText > a_pToken->m_pText) *a_pToken = l_Token;
        l_HaveFailure = true;
    }
    return nullptr;
}

const char* JsonParseValue(const char* a_pText, JsonToken* a_pToken, u32 a_Depth)
{
    // The first character settles which parser can succeed, so the order changes no successful
    // result; it only picks the failure reported when several stop at the same place.
    static constexpr tJsonParser kValueParsers[] = {JsonParseString, JsonParseNumber, JsonParseObject,
                                                    JsonParseArray,  JsonParseBool,   JsonParseNull};
    return JsonParseAnyOf(a_pText, a_pToken, kValueParsers, sizeof kValueParsers / sizeof kValueParsers[0], a_Depth);
}

// Answers the place where the member's value starts, still unparsed, or null. a_pText must start
// at the brace itself, without leading blanks. With duplicate names the first wins, and the text
// after it is not looked at, so a hit does not prove the object well-formed.
const char* JsonFindMember(const char* a_pText, const char* a_pName)
{
    if (!a_pText || !a_pName || *a_pText != '{') return nullptr;
    const char* l_pAt = JsonSkipBlanks(a_pText + 1);
    if (*l_pAt == '}') return nullptr;
    for (;;)
    {
        JsonToken l_Name;
        l_pAt = JsonParseString(l_pAt, &l_Name);
        if (!l_pAt) return nullptr;
        l_pAt = JsonSkipBlanks(l_pAt);
        if (*l_pAt != ':') return nullptr;
        l_pAt = JsonSkipBlanks(l_pAt + 1);

        JsonStringDecoder l_Decoder = JsonMakeStringDecoder(l_Name);
        for (const char* l_pWanted = a_pName;; ++l_pWanted)
        {
            const char l_Character = JsonNextStringChar(l_Decoder);
            if (l_Character != *l_pWanted) break;
            if (l_Character == '\0') return l_pAt;
        }

        JsonToken l_Value;
        // A value whose name does not match is parsed only to step over it, at depth 1 because it
        // lies inside one object.
        l_pAt = JsonParseValue(l_pAt, &l_Value, 1);
        if (!l_pAt) return nullptr;
        l_pAt = JsonSkipBlanks(l_pAt);
        if (*l_pAt != ',') return nullptr;
        l_pAt = JsonSkipBlanks(l_pAt + 1);
    }
}

JsonStringDecoder JsonMakeStringDecoder(const char* a_pText, u64 a_Length)
{
    JsonStringDecoder l_Decoder;
    l_Decoder.m_pPosition = a_pText;
    l_Decoder.m_Left = a_pText ? a_Length : 0;
    return l_Decoder;
}

bool JsonDecodeUnicodeEscape(const char* a_pDigits, u32* a_pValue)
{
    u32 l_Value = 0;
    for (u32 l_Index = 0; l_Index < kHexDigits; ++l_Index)
    {
        const int l_Digit = HexDigitValue(a_pDigits[l_Index]);
        if (l_Digit < 0) return false;
        l_Value = l_Value * kHexBase + static_cast<u32>(l_Digit);
    }
    *a_pValue = l_Value;
    return true;
}

char JsonNextStringChar(JsonStringDecoder& a_rDecoder)
{
    if (a_rDecoder.m_PendingCount > 0)
    {
        const char l_Next = static_cast<char>(a_rDecoder.m_Pending[0]);
        --a_rDecoder.m_PendingCount;
        std::memmove(a_rDecoder.m_Pending, a_rDecoder.m_Pending + 1, a_rDecoder.m_PendingCount);
        return l_Next;
    }
    if (a_rDecoder.m_Left == 0) return '\0';
    const char* l_pAt = a_rDecoder.m_pPosition;
    if (*l_pAt == '\0') return EndDecoding(a_rDecoder);
    if (*l_pAt != '\\')
    {
        ++a_rDecoder.m_pPosition;
        --a_rDecoder.m_Left;
        return *l_pAt;
    }
    if (a_rDecoder.m_Left < 2) return EndDecoding(a_rDecoder);

    const char l_Simple = JsonShortEscapeCharacter(l_pAt[1]);
    if (l_Simple == '\0' && l_pAt[1] != 'u') return EndDecoding(a_rDecoder);
    if (l_Simple != '\0')
    {
        a_rDecoder.m_pPosition += 2;
        a_rDecoder.m_Left -= 2;
        return l_Simple;
    }

    u32 l_Consumed = 0;
    const u32 l_CodePoint = DecodeUnicode(a_rDecoder, &l_Consumed);
    if (l_CodePoint == 0) return EndDecoding(a_rDecoder);
    a_rDecoder.m_pPosition += l_Consumed;
    a_rDecoder.m_Left -= l_Consumed;

    u8 l_Bytes[4];
    u32 l_Count;
    if (l_CodePoint < 0x80)
    {
        l_Bytes[0] = static_cast<u8>(l_CodePoint);
        l_Count = 1;
    }
    else if (l_CodePoint < 0x800)
    {
        l_Bytes[0] = static_cast<u8>(0xC0 | (l_CodePoint >> 6));
        l_Bytes[1] = static_cast<u8>(0x80 | (l_CodePoint & 0x3F));
        l_Count = 2;
    }
    else if (l_CodePoint < kUnicodeSupplementaryFirst)
    {
        // U+20AC becomes E2 82 AC: E2 is returned below, while 82 and AC wait in m_Pending.
        l_Bytes[0] = static_cast<u8>(0xE0 | (l_CodePoint >> 12));
        l_Bytes[1] = static_cast<u8>(0x80 | ((l_CodePoint >> 6) & 0x3F));
        l_Bytes[2] = static_cast<u8>(0x80 | (l_CodePoint & 0x3F));
        l_Count = 3;
    }
    else
    {
        l_Bytes[0] = static_cast<u8>(0xF0 | (l_CodePoint >> 18));
        l_Bytes[1] = static_cast<u8>(0x80 | ((l_CodePoint >> 12) & 0x3F));
        l_Bytes[2] = static_cast<u8>(0x80 | ((l_CodePoint >> 6) & 0x3F));
        l_Bytes[3] = static_cast<u8>(0x80 | (l_CodePoint & 0x3F));
        l_Count = 4;
    }
    std::memcpy(a_rDecoder.m_Pending, l_Bytes + 1, l_Count - 1);
    a_rDecoder.m_PendingCount = l_Count - 1;
    return static_cast<char>(l_Bytes[0]);
}

u64 JsonDecodeString(const JsonToken& a_rToken, char* a_pBuffer, u64 a_Size)
{
    if (!a_pBuffer || a_Size == 0) return 0;
    JsonStringDecoder l_Decoder = JsonMakeStringDecoder(a_rToken);
    u64 l_Written = 0;
    // One byte stays free for the NUL: with a_Size 4, "abcd" is stored as "abc" and 3 is answered.
    // The bound counts bytes, not characters.
    for (; l_Written + 1 < a_Size; ++l_Written)
    {
        const char l_Character = JsonNextStringChar(l_Decoder);
        if (l_Character == '\0') break;
        a_pBuffer[l_Written] = l_Character;
    }
    a_pBuffer[l_Written] = '\0';
    return l_Written;
}

// Relies on m_HasFraction as JsonParseNumber set it: "12" is read digit by digit, "1.5e1" as a
// double giving 15. The token's type is not looked at.
bool JsonTokenToInt(const JsonToken& a_rToken, i32* a_pValue)
{
    if (!a_rToken.m_pText || !a_pValue) return false;
    if (a_rToken.m_HasFraction) return ReadFraction(a_rToken.m_pText, a_rToken.m_Length, a_pValue);
    return ReadInteger(a_rToken.m_pText, a_rToken.m_pText + a_rToken.m_Length, a_pValue);
}

} // namespace nQXKREL000
