// The INI file object of the library: one INI text engine handle per file, with the value forms of the
// library's files (strings quoted and escaped, unsigned numbers also in hexadecimal, lists separated by
// commas) and the engine's results turned into status codes. Names and values are UTF-8.
//
// No object is safe for concurrent use: its owner's lock serialises every call.
#pragma once

#include "initext/ini_text.h"
#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <list>
#include <string>
#include <vector>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

// Flags of Open and OpenW.
inline constexpr u32 kIniFileOpenReadOnly = 0x1;      // refuse every edit (Save still writes)
inline constexpr u32 kIniFileOpenCaseSensitive = 0x2; // section and key names compare exactly

// Every operation that takes a status returns at once when it already holds an error, except GetPath,
// GetPathW and HasFileChanged. -313317 means that the file is not open.
class iIniFile
{
public:
    virtual ~iIniFile() = default;

    // Reads the file. A file that cannot be read gives -313316 and leaves the object open and empty, so that
    // Save creates it.
    virtual void Open(const char* a_pPath, u32 a_Flags, tStatus& a_rStatus) = 0;
    virtual void OpenW(const wchar_t* a_pPath, u32 a_Flags, tStatus& a_rStatus) = 0;
    virtual void GetPathW(std::wstring& a_rPath, tStatus& a_rStatus) = 0;
    virtual void GetPath(std::string& a_rPath, tStatus& a_rStatus) = 0;
    virtual void Close() = 0;
    // Writes the whole content to the path it was opened with; the old file stays whole when this fails.
    virtual void Save(tStatus& a_rStatus) = 0;
    // Empties the content and goes back to the engine's default write options.
    virtual void Clear(tStatus& a_rStatus) = 0;
    virtual void GetSectionNames(std::vector<std::string>& a_rNames, tStatus& a_rStatus) = 0;
    virtual bool SectionExists(const char* a_pSection, tStatus& a_rStatus) = 0;
    virtual bool KeyExists(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus) = 0;
    virtual void RemoveKey(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus) = 0;
    virtual void RemoveSection(const char* a_pSection, tStatus& a_rStatus) = 0;
    virtual void RenameSection(const char* a_pSection, const char* a_pNewName, tStatus& a_rStatus) = 0;
    virtual void GetStringW(const char* a_pSection, const char* a_pKey, std::wstring& a_rValue, tStatus& a_rStatus) = 0;
    virtual void GetString(const char* a_pSection, const char* a_pKey, std::string& a_rValue, tStatus& a_rStatus) = 0;
    virtual void SetStringW(const char* a_pSection, const char* a_pKey, const wchar_t* a_pValue,
                            tStatus& a_rStatus) = 0;
    virtual void SetString(const char* a_pSection, const char* a_pKey, const char* a_pValue, tStatus& a_rStatus) = 0;
    virtual void GetHexU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus) = 0;
    virtual void SetHexU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus) = 0;
    virtual void GetI32(const char* a_pSection, const char* a_pKey, i32* a_pValue, tStatus& a_rStatus) = 0;
    virtual void SetI32(const char* a_pSection, const char* a_pKey, i32 a_Value, tStatus& a_rStatus) = 0;
    virtual void GetU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus) = 0;
    virtual void SetU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus) = 0;
    virtual void GetI32List(const char* a_pSection, const char* a_pKey, std::list<i32>& a_rValues,
                            tStatus& a_rStatus) = 0;
    virtual void SetI32List(const char* a_pSection, const char* a_pKey, const std::list<i32>& a_rValues,
                            tStatus& a_rStatus) = 0;
    virtual void GetStringListW(const char* a_pSection, const char* a_pKey, std::list<std::wstring>& a_rValues,
                                tStatus& a_rStatus) = 0;
    virtual void GetStringList(const char* a_pSection, const char* a_pKey, std::list<std::string>& a_rValues,
                               tStatus& a_rStatus) = 0;
    virtual void SetStringListW(const char* a_pSection, const char* a_pKey, const std::list<std::wstring>& a_rValues,
                                tStatus& a_rStatus) = 0;
    virtual void SetStringList(const char* a_pSection, const char* a_pKey, const std::list<std::string>& a_rValues,
                               tStatus& a_rStatus) = 0;
    // Whether the file on disk differs from what the last Save wrote (true before the first Save).
    virtual bool HasFileChanged(tStatus& a_rStatus) = 0;
    virtual bool GetVerifySave() = 0;
    virtual void SetVerifySave(bool a_VerifySave) = 0;
};

class cIniFile : public iIniFile
{
public:
    cIniFile() = default;
    ~cIniFile() override = default;
    cIniFile(const cIniFile&) = delete;
    cIniFile& operator=(const cIniFile&) = delete;

    void Open(const char* a_pPath, u32 a_Flags, tStatus& a_rStatus) override;
    void OpenW(const wchar_t* a_pPath, u32 a_Flags, tStatus& a_rStatus) override;
    void GetPathW(std::wstring& a_rPath, tStatus& a_rStatus) override;
    void GetPath(std::string& a_rPath, tStatus& a_rStatus) override;
    void Close() override;
    void Save(tStatus& a_rStatus) override;
    void Clear(tStatus& a_rStatus) override;
    void GetSectionNames(std::vector<std::string>& a_rNames, tStatus& a_rStatus) override;
    bool SectionExists(const char* a_pSection, tStatus& a_rStatus) override;
    bool KeyExists(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus) override;
    void RemoveKey(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus) override;
    void RemoveSection(const char* a_pSection, tStatus& a_rStatus) override;
    void RenameSection(const char* a_pSection, const char* a_pNewName, tStatus& a_rStatus) override;
    void GetStringW(const char* a_pSection, const char* a_pKey, std::wstring& a_rValue, tStatus& a_rStatus) override;
    void GetString(const char* a_pSection, const char* a_pKey, std::string& a_rValue, tStatus& a_rStatus) override;
    void SetStringW(const char* a_pSection, const char* a_pKey, const wchar_t* a_pValue, tStatus& a_rStatus) override;
    void SetString(const char* a_pSection, const char* a_pKey, const char* a_pValue, tStatus& a_rStatus) override;
    void GetHexU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus) override;
    void SetHexU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus) override;
    void GetI32(const char* a_pSection, const char* a_pKey, i32* a_pValue, tStatus& a_rStatus) override;
    void SetI32(const char* a_pSection, const char* a_pKey, i32 a_Value, tStatus& a_rStatus) override;
    void GetU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus) override;
    void SetU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus) override;
    void GetI32List(const char* a_pSection, const char* a_pKey, std::list<i32>& a_rValues, tStatus& a_rStatus) override;
    void SetI32List(const char* a_pSection, const char* a_pKey, const std::list<i32>& a_rValues,
                    tStatus& a_rStatus) override;
    void GetStringListW(const char* a_pSection, const char* a_pKey, std::list<std::wstring>& a_rValues,
                        tStatus& a_rStatus) override;
    void GetStringList(const char* a_pSection, const char* a_pKey, std::list<std::string>& a_rValues,
                       tStatus& a_rStatus) override;
    void SetStringListW(const char* a_pSection, const char* a_pKey, const std::list<std::wstring>& a_rValues,
                        tStatus& a_rStatus) override;
    void SetStringList(const char* a_pSection, const char* a_pKey, const std::list<std::string>& a_rValues,
                       tStatus& a_rStatus) override;
    bool HasFileChanged(tStatus& a_rStatus) override;
    bool GetVerifySave() override { return m_VerifySave; }
    void SetVerifySave(bool a_VerifySave) override { m_VerifySave = a_VerifySave; }

private:
    // Sets -313317 and gives null when the file is not open.
    IniHandle* Engine(tStatus& a_rStatus);
    // Sets -313318 and gives false when the file refuses edits.
    bool Editable(tStatus& a_rStatus);

    std::string m_Path;      // UTF-8, as given to Open; kept by Close and Clear
    std::wstring m_WidePath; // the same in UTF-16
    tIniHandlePtr m_pEngine; // the content; null while closed
    bool m_ReadOnly = false;
    bool m_VerifySave = false;
};

} // namespace nQxPxiDriverTools_1_0
