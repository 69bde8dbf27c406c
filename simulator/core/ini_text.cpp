#include "ini_text.h"

#include "initext/ini_text.h"

#include <new>

namespace nKavriSimulator
{
namespace
{

constexpr char kQuote = '"';

std::string TextOf(const char* a_pText)
{
    return a_pText ? a_pText : "";
}

} // namespace

cIniText::cIniText(const std::wstring& a_Path)
{
    const tIniHandlePtr l_pFile(IniNew());
    if (!l_pFile) throw std::bad_alloc();
    if (IniReadFromFileW(l_pFile.get(), a_Path.c_str()) != kIniOk) return;
    for (u64 l_Section = 1; const IniSection* l_pSection = IniSectionAt(l_pFile.get(), l_Section); ++l_Section)
    {
        tSection& l_rSection = m_Sections.emplace_back(tSection{TextOf(l_pSection->m_Name.get()), {}});
        for (u64 l_Item = 1; const IniItem* l_pItem = IniItemAt(l_pSection, l_Item); ++l_Item)
        {
            const tIniText l_Value(IniUnescape(TextOf(l_pItem->m_Value.get()).c_str()));
            if (!l_Value) throw std::bad_alloc();
            l_rSection.m_Items.push_back({TextOf(l_pItem->m_Key.get()), l_Value.get()});
        }
    }
}

const std::string* cIniText::Find(const tSection& a_rSection, const std::string& a_Key) const
{
    for (const tItem& l_rItem : a_rSection.m_Items)
        if (IniCompareNoCase(l_rItem.m_Key.c_str(), a_Key.c_str()) == 0) return &l_rItem.m_Value;
    return nullptr;
}

std::string QuotedValue(const std::string& a_Value)
{
    const tIniText l_Escaped(IniEscape(a_Value.c_str()));
    if (!l_Escaped) throw std::bad_alloc();
    return kQuote + std::string(l_Escaped.get()) + kQuote;
}

} // namespace nKavriSimulator
