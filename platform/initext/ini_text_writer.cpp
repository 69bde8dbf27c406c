// Turning a handle's sections and items into text: headers, items, continuation lines for long values and
// the blank-line layout.
#include "ini_output.h"
#include "ini_text.h"
#include "ini_text_rules.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace nIniTextRules;

namespace
{

constexpr const char* kLineEnd = "\r\n";
constexpr u64 kLineEndLength = 2;
constexpr const char* kSpacedEquals = " = ";
constexpr const char* kPlainEquals = "=";
constexpr const char* kContinuationMarker = " Line";
// What a continuation line adds to its key besides the separator: " Line" and four digits, and the room
// that the separator is assumed to take.
constexpr i64 kContinuationOverhead = 12;
constexpr i64 kQuotesLength = 2;
constexpr int kContinuationDigits = 4;
constexpr u64 kNumberBufferSize = 24;
constexpr unsigned char kUtf16LeMark[] = {0xFF, 0xFE};
constexpr unsigned char kUtf16BeMark[] = {0xFE, 0xFF};

struct tPiece
{
    const char* m_pText;
    u64 m_Length;
};

tPiece Piece(const char* a_pText)
{
    return {a_pText, std::strlen(a_pText)};
}

// Formats each line into one buffer and writes it at once, every LF inside it and the line's end as CR LF.
class cLineWriter
{
public:
    explicit cLineWriter(iIniOutput& a_rOutput) : m_rOutput(a_rOutput) {}

    int Write(std::initializer_list<tPiece> a_Pieces)
    {
        u64 l_Size = kLineEndLength;
        for (const tPiece& l_Piece : a_Pieces)
        {
            for (u64 l_At = 0; l_At < l_Piece.m_Length; ++l_At) l_Size += l_Piece.m_pText[l_At] == kLineFeed ? 2 : 1;
        }
        if (!Reserve(l_Size)) return kIniErrNoMemory;
        char* l_pOut = m_Buffer.get();
        for (const tPiece& l_Piece : a_Pieces)
        {
            for (u64 l_At = 0; l_At < l_Piece.m_Length; ++l_At)
            {
                if (l_Piece.m_pText[l_At] == kLineFeed) *l_pOut++ = kCarriageReturn;
                *l_pOut++ = l_Piece.m_pText[l_At];
            }
        }
        std::memcpy(l_pOut, kLineEnd, kLineEndLength);
        return m_rOutput.Put(m_Buffer.get(), l_Size);
    }

private:
    bool Reserve(u64 a_Size)
    {
        if (a_Size <= m_Capacity) return true;
        tIniText l_Buffer(static_cast<char*>(std::malloc(a_Size)));
        if (!l_Buffer) return false;
        m_Buffer = std::move(l_Buffer);
        m_Capacity = a_Size;
        return true;
    }

    iIniOutput& m_rOutput;
    tIniText m_Buffer;
    u64 m_Capacity = 0;
};

int WriteItem(const IniHandle* a_pHandle, const IniItem* a_pItem, cLineWriter& a_rWriter)
{
    const tPiece l_Key = Piece(a_pItem->m_Key.get());
    const tPiece l_Separator = Piece((a_pHandle->m_WriteFlags & kIniWriteSpacedEquals) ? kSpacedEquals : kPlainEquals);
    const tPiece l_Value = Piece(a_pItem->m_Value.get());
    const bool l_Quoted = a_pItem->m_Quote != kIniNoQuote;
    const char l_QuoteChar = static_cast<char>(a_pItem->m_Quote);
    const tPiece l_Quote = {&l_QuoteChar, l_Quoted ? 1u : 0u};

    const u64 l_LineLength = l_Key.m_Length + l_Separator.m_Length + l_Value.m_Length + (l_Quoted ? kQuotesLength : 0);
    if (a_pHandle->m_Width == kIniUnlimitedWidth || l_LineLength <= a_pHandle->m_Width)
    {
        return a_rWriter.Write({l_Key, l_Separator, l_Quote, l_Value, l_Quote});
    }

    const i64 l_Room = static_cast<i64>(a_pHandle->m_Width) - static_cast<i64>(l_Key.m_Length) - kContinuationOverhead -
                       (l_Quoted ? kQuotesLength : 0);
    if (l_Room <= 0) return kIniErrNoRoom;
    const u64 l_PieceRoom = static_cast<u64>(l_Room);
    const char* l_pRest = l_Value.m_pText;
    u64 l_RestLength = l_Value.m_Length;
    for (u64 l_Number = 1; l_RestLength; ++l_Number)
    {
        u64 l_PieceLength = l_RestLength;
        if (l_RestLength > l_PieceRoom)
        {
            l_PieceLength = l_PieceRoom;
            if (a_pHandle->m_WrapChar)
            {
                // The piece ends just after the last wrap character that fits, if there is one.
                for (u64 l_At = l_PieceRoom; l_At > 0; --l_At)
                {
                    if (l_pRest[l_At - 1] == static_cast<char>(a_pHandle->m_WrapChar))
                    {
                        l_PieceLength = l_At;
                        break;
                    }
                }
            }
        }
        char l_Digits[kNumberBufferSize];
        std::snprintf(l_Digits, sizeof(l_Digits), "%0*llu", kContinuationDigits,
                      static_cast<unsigned long long>(l_Number));
        const int l_Result = a_rWriter.Write({l_Key,
                                              Piece(kContinuationMarker),
                                              Piece(l_Digits),
                                              l_Separator,
                                              l_Quote,
                                              {l_pRest, l_PieceLength},
                                              l_Quote});
        if (l_Result != kIniOk) return l_Result;
        l_pRest += l_PieceLength;
        l_RestLength -= l_PieceLength;
    }
    return kIniOk;
}

// Whether the section at a 1-based index is written without a header. Only items before the first header,
// read back under the relaxed rules, return to the unnamed section; any other section of that name, and an
// empty one, keeps its header, or its items would move or it would vanish.
bool IsHeaderless(const IniHandle* a_pHandle, u64 a_Index)
{
    const IniSection* l_pSection = IniSectionAt(a_pHandle, a_Index);
    return a_Index == 1 && (a_pHandle->m_ReadFlags & kIniReadRelaxed) && ListCount(l_pSection->m_Items) > 0 &&
           std::strcmp(l_pSection->m_Name.get(), kIniUnnamedSection) == 0;
}

// Whether the text would begin with bytes that reading takes for a byte-order mark; only the first key of a
// headerless section can make it do so.
bool StartsLikeMark(const IniHandle* a_pHandle)
{
    if (ListCount(a_pHandle->m_Sections) == 0 || !IsHeaderless(a_pHandle, 1)) return false;
    const IniItem* l_pFirst = IniItemAt(IniSectionAt(a_pHandle, 1), 1);
    if (!l_pFirst) return false;
    const char* l_pKey = l_pFirst->m_Key.get();
    const u64 l_Length = std::strlen(l_pKey);
    const auto l_StartsWith = [&](const unsigned char* a_pMark, u64 a_Size) {
        return l_Length >= a_Size && std::memcmp(l_pKey, a_pMark, a_Size) == 0;
    };
    return l_StartsWith(kUtf8Bom, kUtf8BomSize) || l_StartsWith(kUtf16LeMark, sizeof(kUtf16LeMark)) ||
           l_StartsWith(kUtf16BeMark, sizeof(kUtf16BeMark));
}

int WriteSections(const IniHandle* a_pHandle, cLineWriter& a_rWriter)
{
    const bool l_Layout = (a_pHandle->m_WriteFlags & kIniWriteBlankLineLayout) != 0;
    const IniSection* l_pPrevious = nullptr;
    for (u64 l_Index = 1; l_Index <= ListCount(a_pHandle->m_Sections); ++l_Index)
    {
        const IniSection* l_pSection = IniSectionAt(a_pHandle, l_Index);
        const bool l_FromFile = l_pSection->m_Line >= 0;
        const bool l_Unnamed = IsHeaderless(a_pHandle, l_Index);
        int l_Result = kIniOk;
        if (l_Layout && !l_FromFile && l_pPrevious && l_pPrevious->m_Line >= 0) l_Result = a_rWriter.Write({});
        if (l_Result == kIniOk && !l_Unnamed)
        {
            const char l_Open = kHeaderOpen;
            const char l_Close = kHeaderClose;
            l_Result = a_rWriter.Write({{&l_Open, 1}, Piece(l_pSection->m_Name.get()), {&l_Close, 1}});
        }
        for (u64 l_Item = 1; l_Result == kIniOk && l_Item <= ListCount(l_pSection->m_Items); ++l_Item)
        {
            l_Result = WriteItem(a_pHandle, IniItemAt(l_pSection, l_Item), a_rWriter);
        }
        if (l_Result == kIniOk && (l_Layout ? (!l_FromFile && !l_Unnamed) : true)) l_Result = a_rWriter.Write({});
        if (l_Result != kIniOk) return l_Result;
        l_pPrevious = l_pSection;
    }
    return kIniOk;
}

} // namespace

int nIniTextRules::WriteContent(IniHandle* a_pHandle, iIniOutput& a_rOutput)
{
    // A text that would begin like a byte-order mark gets the UTF-8 one, so that it reads back as it was.
    const bool l_Bom = (a_pHandle->m_WriteFlags & kIniWriteBom) || StartsLikeMark(a_pHandle);
    if (l_Bom)
    {
        const int l_Result = a_rOutput.Put(reinterpret_cast<const char*>(kUtf8Bom), kUtf8BomSize);
        if (l_Result != kIniOk) return l_Result;
    }
    cLineWriter l_Writer(a_rOutput);
    const int l_Result = WriteSections(a_pHandle, l_Writer);
    if (l_Result != kIniOk) return l_Result;
    return a_rOutput.Flush();
}
