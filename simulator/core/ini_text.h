// The little INI handling the simulator needs: reading "pxiident.ini" as the library writes it (section
// and key names without regard to case, values trimmed, quotes stripped and escapes undone), and writing
// values the way the library reads them back.
#pragma once

#include <string>
#include <vector>

namespace nKavriSimulator
{

class cIniText
{
public:
    struct tItem
    {
        std::string m_Key;
        std::string m_Value;
    };
    struct tSection
    {
        std::string m_Name;
        std::vector<tItem> m_Items;
    };

    explicit cIniText(const std::string& a_Text);

    const std::vector<tSection>& Sections() const { return m_Sections; }
    // The value of a key, or null when the section or the key is missing.
    const std::string* Find(const tSection& a_rSection, const std::string& a_Key) const;

private:
    std::vector<tSection> m_Sections;
};

// A text value between double quotes, with backslash, quote and control characters escaped.
std::string QuotedValue(const std::string& a_Value);

} // namespace nKavriSimulator
