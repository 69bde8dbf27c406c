// The configuration tools' holder of one INI text engine handle, with the engine's codes turned into the
// tools' status codes.
#pragma once

#include "initext/ini_text.h"
#include "qxkrel/types.h"
#include "statuspayload/json_status.h"

#include <cstdio>
#include <source_location>
#include <string>

namespace nQXPXITOOLS000
{

using nQXKREL000::tJsonStatus;

// Engine write options of the holder: long values are never split into continuation lines, and the file
// is written through a numbered temporary file with " = " between key and value.
inline constexpr u32 kIniFileWidth = kIniUnlimitedWidth;
inline constexpr int kIniFileWrapCharacter = 0;
inline constexpr u32 kIniFileWriteFlags = kIniWriteTempFile | kIniWriteUniqueTemp | kIniWriteSpacedEquals;

// The tools' status code for an INI engine code.
i32 MapIniErrorToStatus(int a_EngineCode);

class tIniFile
{
public:
    // Asks the engine for a handle and sets its write options; no memory gives -50352.
    explicit tIniFile(tJsonStatus& a_rStatus);
    tIniFile(const tIniFile&) = delete;
    tIniFile& operator=(const tIniFile&) = delete;

    // Null only when the engine had no memory for it.
    IniHandle* Handle() const { return m_pHandle.get(); }
    // Holds a_pHandle and disposes of the previous one.
    void Reset(IniHandle* a_pHandle = nullptr);

    // The value as stored (quotes stripped when it was read, no unescaping), or null with -50003 when
    // the section or the key is missing. Valid until the content changes.
    const char* GetRawValue(const char* a_pSection, const char* a_pKey, tJsonStatus& a_rStatus);
    // The stored value, or an empty string when it is missing.
    std::string GetValue(const char* a_pSection, const char* a_pKey, tJsonStatus& a_rStatus);
    // Rewrites the whole open file a_pStream with the content.
    void Save(FILE* a_pStream, tJsonStatus& a_rStatus);

    // Sets a_Code under the severity rule and, when it is taken, the location members.
    static void ReportError(tJsonStatus& a_rStatus, i32 a_Code,
                            std::source_location a_Where = std::source_location::current());

private:
    tIniHandlePtr m_pHandle;
};

} // namespace nQXPXITOOLS000
