// The PXISA configuration file "configuration.ini": the name and method of the PXI resource manager and
// the vendor and method of the trigger manager, under a whole-file lock that every process honours
// (shared for readers, exclusive for writers), held from a successful Open until the object is destroyed.
#pragma once

#include "initext/ini_file_io.h"
#include "qxkrel/types.h"
#include "qxpxiTools/fileSystem/installed_managers.h"
#include "qxpxiTools/utility/ini_file.h"
#include "statuspayload/json_status.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace nQXKREL000
{
class FileLockImpl;
}

namespace nQXPXITOOLS000
{

using nQXKREL000::tJsonStatus;

// Open modes.
inline constexpr u32 kConfigurationModeRead = 0;
inline constexpr u32 kConfigurationModeWrite = 1;

// Sections and keys of the file; every other section and key is kept as it was read.
inline constexpr const char* kResourceManagerSection = "ResourceManager";
inline constexpr const char* kTriggerManagerSection = "TriggerManager";
inline constexpr const char* kNameKey = "Name";
inline constexpr const char* kMethodKey = "Method";
inline constexpr const char* kVendorKey = "Vendor";

// How long Open tries for the lock, and how long it waits between tries.
inline constexpr u32 kConfigurationLockBudgetMs = 5000;
inline constexpr u32 kConfigurationLockRetryMs = 50;

// Every operation does nothing when the status already holds an error; a getter then returns an empty
// string. Getters never change the status.
class iConfigurationStorage
{
public:
    virtual ~iConfigurationStorage() = default;
    virtual std::string GetResourceManagerName(const tJsonStatus& a_rStatus) = 0;
    virtual std::string GetResourceManagerMethod(const tJsonStatus& a_rStatus) = 0;
    virtual void SetResourceManager(const std::string& a_rName, const std::string& a_rMethod,
                                    tJsonStatus& a_rStatus) = 0;
    virtual void GetResourceManagers(std::map<std::string, tResourceManagerInfo>& a_rManagers,
                                     tJsonStatus& a_rStatus) = 0;
    virtual std::string GetTriggerManagerVendor(const tJsonStatus& a_rStatus) = 0;
    virtual std::string GetTriggerManagerMethod(const tJsonStatus& a_rStatus) = 0;
    virtual void SetTriggerManager(const std::string& a_rVendor, const std::string& a_rMethod,
                                   tJsonStatus& a_rStatus) = 0;
    virtual void GetTriggerManagers(std::map<std::string, tTriggerManagerInfo>& a_rManagers,
                                    tJsonStatus& a_rStatus) = 0;
};

// Used by one thread; build, Open, read or write, destroy.
class tConfigurationStorage : public iConfigurationStorage
{
public:
    // a_Mode kConfigurationModeWrite opens for writing, any other value for reading. The INI holder is
    // made on a_rStatus, the status that Open then receives.
    tConfigurationStorage(u32 a_Mode, tJsonStatus& a_rStatus);
    // Unlocks, closes the file and frees the content, also after a failed Open.
    ~tConfigurationStorage() override;
    tConfigurationStorage(const tConfigurationStorage&) = delete;
    tConfigurationStorage& operator=(const tConfigurationStorage&) = delete;

    // Opens "configuration.ini" (created when missing in write mode), takes the lock within 5000 ms and
    // reads the content. Failures: -50202 no folder, -50204 the file cannot be opened, -26808 the lock was
    // not granted in time, -52008 the lock call failed, -52000 no memory, or the engine's mapped code.
    void Open(tJsonStatus& a_rStatus);

    std::string GetResourceManagerName(const tJsonStatus& a_rStatus) override;
    std::string GetResourceManagerMethod(const tJsonStatus& a_rStatus) override;
    // Stores both values in double quotes and rewrites the file; read mode gives -50208.
    void SetResourceManager(const std::string& a_rName, const std::string& a_rMethod, tJsonStatus& a_rStatus) override;
    void GetResourceManagers(std::map<std::string, tResourceManagerInfo>& a_rManagers, tJsonStatus& a_rStatus) override;
    std::string GetTriggerManagerVendor(const tJsonStatus& a_rStatus) override;
    std::string GetTriggerManagerMethod(const tJsonStatus& a_rStatus) override;
    void SetTriggerManager(const std::string& a_rVendor, const std::string& a_rMethod, tJsonStatus& a_rStatus) override;
    void GetTriggerManagers(std::map<std::string, tTriggerManagerInfo>& a_rManagers, tJsonStatus& a_rStatus) override;

    const std::string& Path() const { return m_Path; }
    bool IsLocked() const { return m_Locked; }

private:
    std::string GetValue(const char* a_pSection, const char* a_pKey, const tJsonStatus& a_rStatus);
    void SetPair(const char* a_pSection, const char* a_pFirstKey, const std::string& a_rFirst, const char* a_pSecondKey,
                 const std::string& a_rSecond, tJsonStatus& a_rStatus);
    bool IsWriteMode() const { return m_Mode == kConfigurationModeWrite; }

    tIniFile m_IniFile;
    std::string m_Path;
    std::unique_ptr<nQXKREL000::FileLockImpl> m_pLock;
    bool m_Locked = false;
    tIniStreamPtr m_pStream;
    u32 m_Mode;
};

} // namespace nQXPXITOOLS000
