// The process-wide hardware description database: finds the description of a controller, chassis,
// system module or bus-extension link by its type and the Vendor and Model written in its file.
//
// A type's folder is scanned the first time the type is asked for and again whenever the folder's
// last-write time has moved. Descriptions are kept for the life of the database and never re-read or
// removed: a deleted file stays known, and a file changed in place under the same key keeps its first
// version. The pointers handed out stay valid until the database is deleted.
#pragma once

#include "pxi_device_ini.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nKavri_3_0
{

// Description types, one bit each; a lookup mask may hold several and is searched from the highest bit.
enum kDeviceDbTypeMask : u32
{
    kDeviceDbPxi1EmbeddedController = 0x002,
    kDeviceDbPxi1RemoteController = 0x004,
    kDeviceDbPxi1RemoteControllerUserId = 0x008,
    kDeviceDbPxieChassis = 0x010,
    kDeviceDbUpstreamZubPxi1 = 0x020,
    kDeviceDbUpstreamZubPxie = 0x040,
    kDeviceDbUpstreamZubOther = 0x080,
    kDeviceDbPxieEmbeddedController = 0x100,
    kDeviceDbPxieRemoteController = 0x200,
    kDeviceDbPxieChassisDescription = 0x400,
    kDeviceDbPxi1ChassisDescription = 0x800,
};

// Unions of the types that share a folder.
inline constexpr u32 kDeviceDbPxi1RemoteControllers =
    kDeviceDbPxi1RemoteController | kDeviceDbPxi1RemoteControllerUserId;
inline constexpr u32 kDeviceDbUpstreamZubs =
    kDeviceDbUpstreamZubPxi1 | kDeviceDbUpstreamZubPxie | kDeviceDbUpstreamZubOther;
inline constexpr u32 kDeviceDbPxieSystemModules = kDeviceDbPxieEmbeddedController | kDeviceDbPxieRemoteController;
inline constexpr u32 kDeviceDbHighestType = kDeviceDbPxi1ChassisDescription;

// Folders below the resource manager's directory.
inline constexpr const char* kControllersFolder = "Hardware Descriptions\\Controllers\\";
inline constexpr const char* kPxieChassisFolder = "PXIe Chassis\\";
inline constexpr const char* kUpstreamZubFolder = "UpstreamZUB\\";
inline constexpr const char* kPxieSystemModulesFolder = "PXIe System Modules\\";
inline constexpr const char* kDescriptionPattern = "*.ini";

class cPxiOstDeviceDbManager
{
public:
    using tDeviceKey = std::pair<std::string, std::string>; // vendor, model
    using tDeviceList = std::vector<std::pair<const char*, const char*>>;

    explicit cPxiOstDeviceDbManager(tStatus& a_rStatus);
    ~cPxiOstDeviceDbManager();
    cPxiOstDeviceDbManager(const cPxiOstDeviceDbManager&) = delete;
    cPxiOstDeviceDbManager& operator=(const cPxiOstDeviceDbManager&) = delete;

    // The library's attach hook makes the one database (kept even when its construction reported an
    // error) and its detach hook deletes it.
    static void CreateInstance();
    static void DestroyInstance();
    // The database; -313328 when none exists.
    static void GetInstance(cPxiOstDeviceDbManager** a_ppOut, tStatus& a_rStatus);

    // The description of the first type in a_Mask, from the highest bit down, whose file has exactly
    // this vendor and model. -313331 when none has, -313330 for a bit outside the table; *a_ppOut is
    // written only on success. Nothing happens when a_ppOut is null.
    void FindDevice(u32 a_Mask, const char* a_pVendor, const char* a_pModel, iPxiDeviceIni** a_ppOut,
                    tStatus& a_rStatus);
    // Appends the (vendor, model) of every description of the types in a_Mask, from the highest bit
    // down and in key order within a type. The texts are owned by the database.
    void GetDeviceList(u32 a_Mask, tDeviceList& a_rList, tStatus& a_rStatus);

private:
    using tDescriptionMap = std::map<tDeviceKey, std::shared_ptr<iPxiDeviceIni>>;

    void RefreshDeviceType(u32 a_Type, tStatus& a_rStatus);
    void GetDescriptionDirectory(u32 a_Type, std::string& a_rFolder, tStatus& a_rStatus);
    bool HasDirectoryChanged(u32 a_Type, const std::string& a_rFolder, tStatus& a_rStatus);
    void CreateDeviceIni(u32 a_Type, const char* a_pPath, std::shared_ptr<iPxiDeviceIni>& a_rOut, tStatus& a_rStatus);
    // The type's description map after its refresh; -313330 when the type has none.
    const tDescriptionMap* RefreshedMap(u32 a_Type, tStatus& a_rStatus);

    std::map<i32, tDescriptionMap> m_DeviceMaps;
    std::unique_ptr<nQXKREL000::tFastMutex> m_Lock;
    std::map<i32, u64> m_DirectoryTimes;
};

} // namespace nKavri_3_0
