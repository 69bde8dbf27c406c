#include "configuration_storage.h"

#include "configuration_path.h"
#include "configuration_status.h"
#include "qxkrel/filelock/file_lock_impl.h"
#include "qxkrel/status.h"
#include "qxpxiTools/utility/status_code_guard.h"
#include "statuspayload/json_report.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace nQXPXITOOLS000
{

using nQXKREL000::FailJson;
using nQXKREL000::FileLockImpl;

namespace
{

// In write mode the file is rewritten in place through the open stream, which holds the lock, so the
// engine must not write a temporary file.
inline constexpr u32 kInPlaceWriteFlags = kIniWriteSpacedEquals | kIniWriteUniqueTemp;

inline constexpr const char* kOpenModeWrite = "ab+"; // created when missing; read and rewritten
inline constexpr const char* kOpenModeRead = "r";

// What the engine's put answers when it stored the value.
inline constexpr int kIniPutStored = 1;

inline constexpr const char* kReadOnlyInfo = "Attempted to write to configuration after opening as read only.";

// A value is written between double quotes and read back without unescaping, so a line break would end
// its line early and turn the rest into lines of their own, and a NUL would cut it short.
bool IsStorableValue(const std::string& a_rValue)
{
    return a_rValue.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

tConfigurationStorage::tConfigurationStorage(u32 a_Mode, tJsonStatus& a_rStatus) : m_IniFile(a_rStatus), m_Mode(a_Mode)
{
}

tConfigurationStorage::~tConfigurationStorage()
{
    // The lock goes before the stream: the lock object does not own the file handle it locks.
    if (m_pLock && m_Locked) m_pLock->Unlock();
    m_Locked = false;
    m_pLock.reset();
    m_pStream.reset();
}

void tConfigurationStorage::Open(tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    {
        tStatusCodeGuard l_Code(a_rStatus);
        GetConfigurationFilePath(m_Path, l_Code.Code());
    }
    if (a_rStatus.IsError()) return;

    if (IsWriteMode())
    {
        if (IniHandle* l_pHandle = m_IniFile.Handle())
        {
            l_pHandle->m_Width = kIniFileWidth;
            l_pHandle->m_WrapChar = kIniFileWrapCharacter;
            l_pHandle->m_WriteFlags = kInPlaceWriteFlags;
        }
    }
    m_pStream.reset(fopen(m_Path.c_str(), IsWriteMode() ? kOpenModeWrite : kOpenModeRead));
    if (!m_pStream)
    {
        const int l_Errno = errno;
        FailJson(a_rStatus, kStatusConfigurationOpenFailed, kErrorConstantOpenFailed)
            .ErrnoError(l_Errno)
            .OpenObject(kConfigurationDebugObject)
            .Add("File", m_Path)
            .CloseObject();
        return;
    }

    const HANDLE l_File = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pStream.get())));
    try
    {
        m_pLock = std::make_unique<FileLockImpl>(l_File, a_rStatus);
    }
    catch (const std::bad_alloc&)
    {
        FailJson(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull, "kKRELStatusMemoryFull");
        return;
    }

    // Non-blocking tries, kConfigurationLockRetryMs apart, until the budget is spent: at most 101 tries.
    const bool l_Shared = !IsWriteMode();
    u32 l_Budget = kConfigurationLockBudgetMs;
    for (;;)
    {
        m_Locked = m_pLock->Lock(l_Shared, a_rStatus);
        if (m_Locked || a_rStatus.IsError() || l_Budget == 0) break;
        const u32 l_Step = std::min(l_Budget, kConfigurationLockRetryMs);
        Sleep(l_Step);
        l_Budget -= l_Step;
    }
    if (!m_Locked) FailJson(a_rStatus, kStatusPXISAConfigurationLocked, kErrorConstantLocked);
    if (a_rStatus.IsError()) return;

    const int l_Result = m_IniFile.Handle() ? IniReadFromStream(m_IniFile.Handle(), m_pStream.get()) : kIniErrNoMemory;
    if (l_Result < kIniOk) tIniFile::ReportError(a_rStatus, MapIniErrorToStatus(l_Result));
}

std::string tConfigurationStorage::GetValue(const char* a_pSection, const char* a_pKey, const tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return {};
    // A missing key is an empty value, not a failure: the lookup's own report is dropped.
    tJsonStatus l_LookupStatus;
    return m_IniFile.GetValue(a_pSection, a_pKey, l_LookupStatus);
}

void tConfigurationStorage::SetPair(const char* a_pSection, const char* a_pFirstKey, const std::string& a_rFirst,
                                    const char* a_pSecondKey, const std::string& a_rSecond, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!IsWriteMode())
    {
        FailJson(a_rStatus, kStatusConfigurationReadOnly, kErrorConstantReadOnly)
            .OpenObject(kConfigurationDebugObject)
            .Add("additionalInfo", kReadOnlyInfo)
            .CloseObject();
        return;
    }
    if (!IsStorableValue(a_rFirst) || !IsStorableValue(a_rSecond))
    {
        FailJson(a_rStatus, nQXKRELS100::kKRELStatusInvalidParameter, "kKRELStatusInvalidParameter");
        return;
    }
    IniHandle* l_pHandle = m_IniFile.Handle();
    for (const auto& [l_pKey, l_pValue] : {std::pair{a_pFirstKey, &a_rFirst}, std::pair{a_pSecondKey, &a_rSecond}})
    {
        if (a_rStatus.IsError()) return;
        const int l_Result = l_pHandle
                                 ? IniPutRawString(l_pHandle, a_pSection, l_pKey, l_pValue->c_str(), kIniDoubleQuote)
                                 : kIniErrNoMemory;
        if (l_Result != kIniPutStored) tIniFile::ReportError(a_rStatus, MapIniErrorToStatus(l_Result));
    }
    m_IniFile.Save(m_pStream.get(), a_rStatus);
}

std::string tConfigurationStorage::GetResourceManagerName(const tJsonStatus& a_rStatus)
{
    return GetValue(kResourceManagerSection, kNameKey, a_rStatus);
}

std::string tConfigurationStorage::GetResourceManagerMethod(const tJsonStatus& a_rStatus)
{
    return GetValue(kResourceManagerSection, kMethodKey, a_rStatus);
}

void tConfigurationStorage::SetResourceManager(const std::string& a_rName, const std::string& a_rMethod,
                                               tJsonStatus& a_rStatus)
{
    SetPair(kResourceManagerSection, kNameKey, a_rName, kMethodKey, a_rMethod, a_rStatus);
}

void tConfigurationStorage::GetResourceManagers(std::map<std::string, tResourceManagerInfo>& a_rManagers,
                                                tJsonStatus& a_rStatus)
{
    GetInstalledResourceManagers(a_rManagers, a_rStatus);
}

std::string tConfigurationStorage::GetTriggerManagerVendor(const tJsonStatus& a_rStatus)
{
    return GetValue(kTriggerManagerSection, kVendorKey, a_rStatus);
}

std::string tConfigurationStorage::GetTriggerManagerMethod(const tJsonStatus& a_rStatus)
{
    return GetValue(kTriggerManagerSection, kMethodKey, a_rStatus);
}

void tConfigurationStorage::SetTriggerManager(const std::string& a_rVendor, const std::string& a_rMethod,
                                              tJsonStatus& a_rStatus)
{
    SetPair(kTriggerManagerSection, kVendorKey, a_rVendor, kMethodKey, a_rMethod, a_rStatus);
}

void tConfigurationStorage::GetTriggerManagers(std::map<std::string, tTriggerManagerInfo>& a_rManagers,
                                               tJsonStatus& a_rStatus)
{
    GetInstalledTriggerManagers(a_rManagers, a_rStatus);
}

} // namespace nQXPXITOOLS000
