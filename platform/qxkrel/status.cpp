#include "status.h"

#include "char_rules.h"

#include <cstring>

namespace nQXKRELS100
{

namespace
{

void CopyFile(char (&a_rField)[kStatusFileSize], const char* a_File)
{
    CopyFieldText(a_rField, kStatusFileSize, a_File, kStatusFileSize);
    const size_t l_Length = a_File ? std::strlen(a_File) : 0;
    if (l_Length <= kStatusFileSize - 1) return;
    // Too long: keep the head and the tail, which name the project folder and the file itself.
    constexpr size_t kKeep = 49;
    std::memcpy(a_rField, a_File, kKeep);
    a_rField[kKeep] = '.';
    a_rField[kKeep + 1] = '.';
    std::memcpy(a_rField + kKeep + 2, a_File + l_Length - kKeep, kKeep);
    a_rField[kKeep + 2 + kKeep] = '\0';
}

} // namespace

void CopyFieldText(char* a_pTarget, u32 a_TargetSize, const char* a_pField, u32 a_FieldSize)
{
    u32 l_Length = 0;
    if (a_pField)
        while (l_Length < a_FieldSize && l_Length + 1 < a_TargetSize && a_pField[l_Length]) ++l_Length;
    std::memset(a_pTarget, 0, a_TargetSize);
    if (l_Length) std::memcpy(a_pTarget, a_pField, l_Length);
}

bool tStatus::SetIfMoreSevere(i32 a_Code, const char* a_Component, const char* a_File, u32 a_Line)
{
    if (!IsMoreSevere(a_Code, m_Code)) return false;
    m_Code = a_Code;
    if (!IsFull()) return true;
    CopyFieldText(m_Component, kStatusComponentSize, a_Component, kStatusComponentSize);
    CopyFile(m_File, a_File);
    m_Extra[0] = 0;
    m_Line = a_Line;
    return true;
}

bool tStatus::MergeFrom(const tStatus& a_rOther)
{
    const bool l_OtherFull = a_rOther.IsFull();
    // The other record may come from another library that left its file field without a NUL: only the
    // field itself is read.
    char l_File[kStatusFileSize] = {};
    if (l_OtherFull) CopyFieldText(l_File, a_rOther.m_File);
    if (!SetIfMoreSevere(a_rOther.m_Code, l_OtherFull ? a_rOther.m_Component : "", l_File,
                         l_OtherFull ? a_rOther.m_Line : 0))
        return false;
    if (IsFull() && l_OtherFull)
    {
        for (u32 l_Index = 0; l_Index < kStatusExtraWords; ++l_Index)
        {
            m_Extra[l_Index] = a_rOther.m_Extra[l_Index];
            if (a_rOther.m_Extra[l_Index] == 0) break;
        }
    }
    return true;
}

void tStatus::Clear()
{
    const u32 l_Size = m_Size;
    if (l_Size >= kStatusRecordSize)
        *this = tStatus{};
    else
        m_Code = 0;
    m_Size = l_Size;
}

void* NewWithStatus(u64 a_Size, tStatus& a_rStatus, std::source_location a_Where)
{
    if (a_rStatus.IsError()) return nullptr;
    void* l_pMemory = ::operator new(static_cast<size_t>(a_Size), std::nothrow);
    if (!l_pMemory) Fail(a_rStatus, kKRELStatusMemoryFull, a_Where);
    return l_pMemory;
}

void* NewArrayWithStatus(u64 a_Size, tStatus& a_rStatus, std::source_location a_Where)
{
    // One allocator for both, so that DeleteWithStatus frees what either gave.
    return NewWithStatus(a_Size, a_rStatus, a_Where);
}

void DeleteWithStatus(void* a_pMemory, tStatus&)
{
    ::operator delete(a_pMemory);
}

char* FormatDecimal(char* a_pBuffer, u64 a_Value, u32 a_Base)
{
    if (a_Base < 2) a_Base = nQXKREL000::kDecimalBase;
    char l_Digits[65];
    int l_Count = 0;
    do
    {
        const u32 l_Digit = static_cast<u32>(a_Value % a_Base);
        l_Digits[l_Count++] = static_cast<char>(l_Digit < 10 ? '0' + l_Digit : 'A' + (l_Digit - 10));
        a_Value /= a_Base;
    } while (a_Value != 0);
    while (l_Count > 0) *a_pBuffer++ = l_Digits[--l_Count];
    *a_pBuffer = '\0';
    return a_pBuffer;
}

} // namespace nQXKRELS100
