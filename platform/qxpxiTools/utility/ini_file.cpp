/*
 * Wraps one INI engine handle for looking up values and rewriting a file, and turns engine codes
 * into status codes. The constructor obtains the handle and sets the write options that Save later
 * works with. If no handle was obtained, the methods still answer: lookups as for a missing item,
 * Save with lack of memory. Lookups and Save do nothing when the status passed in already holds an
 * error.
 */
#include "ini_file.h"

#include "qxpxiTools/configManager/configuration_status.h"
#include "statuspayload/json_report.h"

namespace nQXPXITOOLS000
{

namespace
{

// Codes the mapping knows although the engine never returns them: two further failures of its number
// parsing, and running out of file handles.
inline constexpr int kIniErrNumberFormatA = -5023;
inline constexpr int kIniErrNumberFormatB = -5024;
inline constexpr int kIniErrTooManyFiles = -24;

} // namespace

i32 MapIniErrorToStatus(int a_EngineCode)
{
    switch (a_EngineCode)
    {
    case kIniErrNotInt:
    case kIniErrNotUInt:
    case kIniErrNumberFormatA:
    case kIniErrNumberFormatB:
        return kStatusIniBadNumber;
    case kIniErrCannotOpen:
    case kIniErrTempNamesTaken:
    case kIniErrCannotCreate:
    case kIniErrTooManyFiles:
    case kIniErrNoFile:
    case kIniErrNotWritable:
        return kStatusConfigurationOpenFailed;
    case kIniErrReadFailed:
        return kStatusIniReadError;
    case kIniErrWrite:
        return kStatusIniWriteFailed;
    case kIniErrNoMemory:
        return kStatusIniOutOfMemory;
    case kIniErrRefused:
        return kStatusIniRewriteFailed;
    case kIniErrNoRoom:
        return kStatusIniNoRoomToSplit;
    // GetRawValue passes kIniOk on purpose; Save does not, since it maps only results below it.
    case kIniOk: // the engine's "not found" answer of its lookups
        return kStatusIniItemNotFound;
    default:
        return kStatusIniFailure;
    }
}

tIniFile::tIniFile(tJsonStatus& a_rStatus)
{
    IniHandle* l_pHandle = IniNew();
    if (!l_pHandle)
    {
        ReportError(a_rStatus, kStatusIniOutOfMemory);
        return;
    }
    l_pHandle->m_Width = kIniFileWidth;
    l_pHandle->m_WrapChar = kIniFileWrapCharacter;
    l_pHandle->m_WriteFlags = kIniFileWriteFlags;
    // The options are set before Reset hands the handle to m_pHandle, which owns it from then on.
    Reset(l_pHandle);
}

void tIniFile::Reset(IniHandle* a_pHandle)
{
    m_pHandle.reset(a_pHandle);
}

const char* tIniFile::GetRawValue(const char* a_pSection, const char* a_pKey, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    const IniSection* l_pSection = m_pHandle ? IniFindSection(m_pHandle.get(), a_pSection) : nullptr;
    const IniItem* l_pItem = l_pSection ? IniFindItem(l_pSection, m_pHandle->m_CaseSensitive, a_pKey) : nullptr;
    if (!l_pItem)
    {
        ReportError(a_rStatus, MapIniErrorToStatus(kIniOk));
        return nullptr;
    }
    // A key without a stored value gives an empty string, so null is left to mean that nothing was
    // found or that the status already held an error.
    return l_pItem->m_Value ? l_pItem->m_Value.get() : "";
}

std::string tIniFile::GetValue(const char* a_pSection, const char* a_pKey, tJsonStatus& a_rStatus)
{
    const char* l_pValue = GetRawValue(a_pSection, a_pKey, a_rStatus);
    return l_pValue ? std::string(l_pValue) : std::string();
}

void tIniFile::Save(FILE* a_pStream, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const int l_Result = m_pHandle ? IniWriteToOpenFile(m_pHandle.get(), a_pStream) : kIniErrNoMemory;
    if (l_Result < kIniOk) ReportError(a_rStatus, MapIniErrorToStatus(l_Result));
}

void tIniFile::ReportError(tJsonStatus& a_rStatus, i32 a_Code, std::source_location a_Where)
{
    // a_Where is passed on so that the report names the place that called ReportError and not this
    // line.
    nQXKREL000::FailJson(a_rStatus, a_Code, nullptr, a_Where);
}

} // namespace nQXPXITOOLS000
