#include "slot_path.h"

#include "qxkrel/char_rules.h"

#include <new>

namespace nKavri_3_0::nQxPxiDriverTools_1_0
{

using nQXKREL000::HexDigitValue;
using nQXKREL000::IsBlank;
using nQXKREL000::kHexBase;
using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

constexpr std::string_view kRootBusPrefix = "MR";
constexpr char kRootBusEnd = ':';
constexpr char kHopSeparator = ',';
// "MR", two digits and ":" are skipped after a root bus, whatever was actually written.
constexpr size_t kRootBusFieldLength = 5;
// After a hop the separator is looked for two characters on, and the next hop three characters on.
constexpr size_t kSeparatorOffset = 2;
constexpr size_t kNextHopOffset = 3;
constexpr size_t kMaxHexDigits = 2;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr u32 kNibbleBits = 4;
constexpr u32 kNibbleMask = 0xF;

// Reads a hexadecimal number of one or two digits at a_Position, after any white space. Never reads past
// the end of the text.
bool ReadHex(std::string_view a_Text, size_t a_Position, u8& a_rValue)
{
    while (a_Position < a_Text.size() && IsBlank(a_Text[a_Position])) ++a_Position;
    u32 l_Value = 0;
    size_t l_Digits = 0;
    while (l_Digits < kMaxHexDigits && a_Position + l_Digits < a_Text.size())
    {
        const int l_Digit = HexDigitValue(a_Text[a_Position + l_Digits]);
        if (l_Digit < 0) break;
        l_Value = l_Value * kHexBase + static_cast<u32>(l_Digit);
        ++l_Digits;
    }
    if (l_Digits == 0) return false;
    a_rValue = static_cast<u8>(l_Value);
    return true;
}

void AppendHex(cAllocator& a_rText, u8 a_Value, tStatus& a_rStatus)
{
    const char l_Digits[] = {kHexDigits[(a_Value >> kNibbleBits) & kNibbleMask], kHexDigits[a_Value & kNibbleMask]};
    a_rText.Append(l_Digits, l_Digits + sizeof(l_Digits), a_rStatus);
}

} // namespace

cSlotPath::cSlotPath(const cSlotPath& a_rSource)
{
    tStatus l_Status;
    Assign(a_rSource, l_Status);
    m_Status.MergeFrom(l_Status);
}

cSlotPath& cSlotPath::operator=(const cSlotPath& a_rSource)
{
    tStatus l_Status;
    Assign(a_rSource, l_Status);
    m_Status.MergeFrom(l_Status);
    return *this;
}

void cSlotPath::GetStatus(tStatus& a_rStatus) const
{
    a_rStatus.MergeFrom(m_Status);
}

bool cSlotPath::OwnStatusFailed(tStatus& a_rStatus) const
{
    if (!m_Status.IsError()) return false;
    a_rStatus.MergeFrom(m_Status);
    return true;
}

void cSlotPath::Assign(const cSlotPath& a_rSource, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_rSource.OwnStatusFailed(a_rStatus) || OwnStatusFailed(a_rStatus)) return;
    if (&a_rSource == this) return;
    m_RootBus = a_rSource.m_RootBus;
    m_Hops.clear();
    CatchBadAlloc(a_rStatus, [&] {
        for (const u8 l_Hop : a_rSource.m_Hops) m_Hops.push_back(l_Hop);
    });
}

void cSlotPath::Parse(const char* a_pText, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pText) return Fail(a_rStatus, kStatusMalformedText);
    Parse(std::string_view(a_pText), a_rStatus);
}

void cSlotPath::Parse(std::string_view a_Text, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || OwnStatusFailed(a_rStatus)) return;
    m_Hops.clear();

    size_t l_Position = 0;
    u8 l_RootBus = 0;
    if (a_Text.starts_with(kRootBusPrefix) && ReadHex(a_Text, kRootBusPrefix.size(), l_RootBus))
        l_Position = a_Text.size() < kRootBusFieldLength ? a_Text.size() : kRootBusFieldLength;
    m_RootBus = l_RootBus;
    if (l_Position >= a_Text.size()) return;

    for (;;)
    {
        u8 l_Hop = 0;
        if (!ReadHex(a_Text, l_Position, l_Hop)) return Fail(a_rStatus, kStatusMalformedText);
        CatchBadAlloc(a_rStatus, [&] { m_Hops.push_back(l_Hop); });
        // The separator is expected right after a two-digit hop; anything else ends the path.
        const size_t l_Separator = l_Position + kSeparatorOffset;
        if (l_Separator >= a_Text.size() || a_Text[l_Separator] != kHopSeparator) return;
        l_Position += kNextHopOffset;
        if (l_Position >= a_Text.size()) return;
    }
}

void cSlotPath::AppendHopText(cAllocator& a_rText, tStatus& a_rStatus) const
{
    bool l_First = true;
    for (const u8 l_Hop : m_Hops)
    {
        if (!l_First)
        {
            const char l_Separator = kHopSeparator;
            a_rText.Append(&l_Separator, &l_Separator + 1, a_rStatus);
        }
        AppendHex(a_rText, l_Hop, a_rStatus);
        l_First = false;
    }
}

void cSlotPath::ToString(std::string& a_rText, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError() || OwnStatusFailed(a_rStatus)) return;
    a_rText.clear();
    cAllocator l_Text;
    l_Text.Reserve(0, a_rStatus);
    AppendHopText(l_Text, a_rStatus);
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] { a_rText.assign(l_Text.Text(), static_cast<size_t>(l_Text.Length())); });
}

void cSlotPath::ToDriverText(cAllocator& a_rText, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError() || OwnStatusFailed(a_rStatus)) return;
    a_rText.Erase(0, a_rText.Length());
    a_rText.Append(kRootBusPrefix.data(), kRootBusPrefix.data() + kRootBusPrefix.size(), a_rStatus);
    AppendHex(a_rText, m_RootBus, a_rStatus);
    const char l_End = kRootBusEnd;
    a_rText.Append(&l_End, &l_End + 1, a_rStatus);
    cAllocator l_Hops;
    l_Hops.Reserve(0, a_rStatus);
    AppendHopText(l_Hops, a_rStatus);
    a_rText.Append(l_Hops.Text(), l_Hops.Text() + l_Hops.Length(), a_rStatus);
}

void cSlotPath::PrependHop(u8 a_Device, u8 a_Function, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || OwnStatusFailed(a_rStatus)) return;
    const u8 l_Hop = static_cast<u8>((a_Device << kHopDeviceShift) | a_Function);
    CatchBadAlloc(a_rStatus, [&] { m_Hops.push_front(l_Hop); });
}

u8 cSlotPath::GetFirstHop(tStatus& a_rStatus) const
{
    if (a_rStatus.IsError() || OwnStatusFailed(a_rStatus)) return kNoHop;
    if (m_Hops.empty())
    {
        Fail(a_rStatus, kStatusEmptySlotPath);
        return kNoHop;
    }
    return m_Hops.front();
}

bool cSlotPath::operator<(const cSlotPath& a_rOther) const
{
    if (m_RootBus != a_rOther.m_RootBus) return m_RootBus < a_rOther.m_RootBus;
    auto l_Mine = m_Hops.begin();
    auto l_Theirs = a_rOther.m_Hops.begin();
    for (; l_Mine != m_Hops.end() && l_Theirs != a_rOther.m_Hops.end(); ++l_Mine, ++l_Theirs)
        if (*l_Mine != *l_Theirs) return *l_Mine < *l_Theirs;
    return l_Mine == m_Hops.end() && l_Theirs != a_rOther.m_Hops.end();
}

bool cSlotPath::IsTailOf(const cSlotPath& a_rOther) const
{
    if (a_rOther.m_Hops.size() <= m_Hops.size()) return false;
    auto l_Mine = m_Hops.rbegin();
    auto l_Theirs = a_rOther.m_Hops.rbegin();
    for (; l_Mine != m_Hops.rend(); ++l_Mine, ++l_Theirs)
        if (*l_Mine != *l_Theirs) return false;
    return true;
}

} // namespace nKavri_3_0::nQxPxiDriverTools_1_0
