// The INI files the simulator reads and writes, through the library's own INI text engine, so that a value
// means to the stand-ins what it means to the library: "pxiident.ini" as the library writes it (section
// and key names without regard to case, quotes stripped, escapes undone, repeated sections and keys
// merged), and values written the way the library reads them back.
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

    // Reads a file; one that is missing or cannot be read has no sections.
    explicit cIniText(const std::wstring& a_Path);

    const std::vector<tSection>& Sections() const { return m_Sections; }
    // The value of a key, or null when the section or the key is missing.
    const std::string* Find(const tSection& a_rSection, const std::string& a_Key) const;

private:
    std::vector<tSection> m_Sections;
};

// A text value between double quotes, escaped as the engine escapes it.
std::string QuotedValue(const std::string& a_Value);

} // namespace nKavriSimulator
