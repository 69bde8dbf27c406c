#include "ini_text.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace nKavriSimulator
{
namespace
{

constexpr char kQuote = '"';
constexpr char kEscape = '\\';

std::string Trim(const std::string& a_Text)
{
    const auto l_First = a_Text.find_first_not_of(" \t\r\n");
    if (l_First == std::string::npos) return {};
    const auto l_Last = a_Text.find_last_not_of(" \t\r\n");
    return a_Text.substr(l_First, l_Last - l_First + 1);
}

bool SameName(const std::string& a_Left, const std::string& a_Right)
{
    if (a_Left.size() != a_Right.size()) return false;
    for (size_t l_Index = 0; l_Index < a_Left.size(); ++l_Index)
        if (std::toupper(static_cast<unsigned char>(a_Left[l_Index])) !=
            std::toupper(static_cast<unsigned char>(a_Right[l_Index])))
            return false;
    return true;
}

int HexValue(char a_Char)
{
    if (a_Char >= '0' && a_Char <= '9') return a_Char - '0';
    if (a_Char >= 'A' && a_Char <= 'F') return a_Char - 'A' + 10;
    if (a_Char >= 'a' && a_Char <= 'f') return a_Char - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& a_Value)
{
    std::string l_Text;
    bool l_Pending = false;
    for (size_t l_Index = 0; l_Index < a_Value.size(); ++l_Index)
    {
        const char l_Char = a_Value[l_Index];
        if (l_Char == kEscape)
        {
            if (l_Pending) l_Text += kEscape;
            l_Pending = !l_Pending;
            continue;
        }
        if (l_Pending && l_Char == 'n')
            l_Text += '\n';
        else if (l_Pending && l_Char == 't')
            l_Text += '\t';
        else if (l_Pending && l_Char == 'x' && l_Index + 2 < a_Value.size() && HexValue(a_Value[l_Index + 1]) >= 0 &&
                 HexValue(a_Value[l_Index + 2]) >= 0)
        {
            l_Text += static_cast<char>(16 * HexValue(a_Value[l_Index + 1]) + HexValue(a_Value[l_Index + 2]));
            l_Index += 2;
        }
        else
            l_Text += l_Char;
        l_Pending = false;
    }
    return l_Text;
}

} // namespace

cIniText::cIniText(const std::string& a_Text)
{
    std::istringstream l_Stream(a_Text);
    std::string l_Line;
    tSection* l_pSection = nullptr;
    while (std::getline(l_Stream, l_Line))
    {
        const std::string l_Trimmed = Trim(l_Line);
        if (l_Trimmed.empty() || l_Trimmed.front() == ';') continue;
        if (l_Trimmed.front() == '[')
        {
            const auto l_Close = l_Trimmed.find(']');
            const std::string l_Name = l_Close == std::string::npos ? "" : Trim(l_Trimmed.substr(1, l_Close - 1));
            if (l_Name.empty()) continue;
            l_pSection = nullptr;
            for (tSection& l_rSection : m_Sections)
                if (SameName(l_rSection.m_Name, l_Name)) l_pSection = &l_rSection;
            if (!l_pSection) l_pSection = &m_Sections.emplace_back(tSection{l_Name, {}});
            continue;
        }
        const auto l_Equals = l_Trimmed.find('=');
        if (!l_pSection || l_Equals == std::string::npos) continue;
        const std::string l_Key = Trim(l_Trimmed.substr(0, l_Equals));
        std::string l_Value = Trim(l_Trimmed.substr(l_Equals + 1));
        if (l_Key.empty() || l_Value.empty()) continue;
        if (l_Value.size() >= 2 && l_Value.front() == kQuote && l_Value.back() == kQuote)
            l_Value = l_Value.substr(1, l_Value.size() - 2);
        l_Value = Unescape(l_Value);
        bool l_Replaced = false;
        for (tItem& l_rItem : l_pSection->m_Items)
            if (SameName(l_rItem.m_Key, l_Key))
            {
                l_rItem.m_Value = l_Value;
                l_Replaced = true;
            }
        if (!l_Replaced) l_pSection->m_Items.push_back({l_Key, l_Value});
    }
}

const std::string* cIniText::Find(const tSection& a_rSection, const std::string& a_Key) const
{
    for (const tItem& l_rItem : a_rSection.m_Items)
        if (SameName(l_rItem.m_Key, a_Key)) return &l_rItem.m_Value;
    return nullptr;
}

std::string QuotedValue(const std::string& a_Value)
{
    std::string l_Text(1, kQuote);
    for (const char l_Char : a_Value)
    {
        const auto l_Byte = static_cast<unsigned char>(l_Char);
        if (l_Char == '\t')
            l_Text += "\\t";
        else if (l_Char == '\n')
            l_Text += "\\n";
        else if (l_Char == kQuote || l_Char == kEscape)
        {
            l_Text += kEscape;
            l_Text += l_Char;
        }
        else if (l_Byte < 0x20 || l_Byte == 0x7F)
        {
            char l_Buffer[8];
            std::snprintf(l_Buffer, sizeof l_Buffer, "\\x%02x", l_Byte);
            l_Text += l_Buffer;
        }
        else
            l_Text += l_Char;
    }
    l_Text += kQuote;
    return l_Text;
}

} // namespace nKavriSimulator
