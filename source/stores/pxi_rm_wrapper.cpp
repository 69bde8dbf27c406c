#include "stores/pxi_rm_wrapper.h"

#include "components/pxi_chassis.h"

#include "components/change_mask.h"
#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi_resource_name.h"
#include "components/qxpxisvc.h"
#include "components/store_attributes.h"
#include "notifications/memory_exhausted.h"
#include "notifications/notification_manager.h"
#include "notifications/notification_record.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxiHardwareDatabase/pxie_remote_controller_ini.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/filesystem.h"
#include "pxidrivertools/string_util.h"
#include "qxkrel/fast_mutex_lock.h"
#include "qxpxiTools/configManager/configuration_status.h"
#include "qxpxiTools/configManager/configuration_storage.h"
#include "stores/key_list.h"
#include "stores/section_name.h"
#include "stores/store_listener.h"

#include <windows.h>

#include <algorithm>
#include <set>

namespace nKavri_3_0
{

using nQXKREL000::tFastMutexLock;
using nQxPxiDriverTools_1_0::AnsiToUtf8;
using nQxPxiDriverTools_1_0::FileExists;
using nQxPxiDriverTools_1_0::GetFileLastWriteTime;
using nQxPxiDriverTools_1_0::kIniFileOpenReadOnly;
using nQxPxiDriverTools_1_0::kStatusIniReadFailed;
using nQxPxiDriverTools_1_0::ToUtf8;

namespace
{

// Sections and keys of the two files.
constexpr const char* kSystemSection = "System";
constexpr const char* kChassisListKey = "ChassisList";
constexpr const char* kSlotListKey = "SlotList";
constexpr const char* kChassisWord = "Chassis";
constexpr const char* kSlotWord = "Slot";
constexpr const char* kVendorKey = "Vendor";
constexpr const char* kModelKey = "Model";
constexpr const char* kSerialNumberKey = "SerialNumber";
constexpr const char* kInstanceNameKey = "InstanceName";
constexpr const char* kAddressInfoKey = "AddressInfo";
constexpr const char* kTriggerManagerKey = "TriggerManager";
constexpr const char* kPciBusNumberKey = "PCIBusNumber";
constexpr const char* kPciDeviceNumberKey = "PCIDeviceNumber";
constexpr const char* kPciSlotPathKey = "PCISlotPath";
constexpr const char* kNoneValue = "None";
constexpr char kInstanceIdMark = '#';
constexpr char kInstanceIdEnd = ' ';
// Only this vendor's PXI Express controllers are looked up in the descriptions.
constexpr const char* kDescribedVendor = "Velmora";

// Slot 1 of a PXI Express chassis holds its system controller; the entry bridge scan starts after it.
constexpr u32 kControllerSlot = 1;
constexpr u32 kFirstModuleSlot = 2;
constexpr u32 kLastScannedSlot = 99;

// Kind masks of the two files' keys.
constexpr u32 kPxieControllerKinds = kKindPxieEmbeddedController | kKindPxieRemoteController;
constexpr u32 kPxiesysKinds = kKindPxieChassis | kPxieControllerKinds | kKindPxieLinkCard;
constexpr u32 kSlotAttributeKinds = 0xFF; // the kinds whose key names a chassis section

constexpr DWORD kRetryAfterErrorMs = 3000;
// How often StopMonitoring repeats its cancel while it waits for the thread.
constexpr DWORD kCancelRepeatMs = 100;
constexpr u32 kWaitForever = 0xFFFFFFFF;
constexpr u64 kDecimalBase = 10;

std::string g_PxisysPath;
std::string g_PxiesysPath;

std::string ChassisSection(i64 a_Number)
{
    return kChassisWord + std::to_string(a_Number);
}

std::string SlotSection(i64 a_Chassis, i64 a_Slot)
{
    return ChassisSection(a_Chassis) + kSlotWord + std::to_string(a_Slot);
}

// A decimal number as "%u" reads it, leading blanks allowed and text after the digits ignored.
bool ParseUnsigned(const std::string& a_rText, u32* a_pValue)
{
    size_t l_Position = a_rText.find_first_not_of(" \t");
    if (l_Position == std::string::npos || a_rText[l_Position] < '0' || a_rText[l_Position] > '9') return false;
    u64 l_Value = 0;
    while (l_Position < a_rText.size() && a_rText[l_Position] >= '0' && a_rText[l_Position] <= '9')
    {
        l_Value = l_Value * kDecimalBase + static_cast<u64>(a_rText[l_Position] - '0');
        if (l_Value > UINT32_MAX) return false;
        ++l_Position;
    }
    *a_pValue = static_cast<u32>(l_Value);
    return true;
}

// Reads one of the two files into a fresh object. A missing file reads as an empty one and keeps its time;
// a file that exists but cannot be read, or whose time cannot be read, fails.
void ReadSystemFile(const std::string& a_rPath, std::unique_ptr<cIniFile>& a_rOut, u64* a_pTime, bool* a_pTimeRead,
                    tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    *a_pTimeRead = false;
    CatchBadAlloc(a_rStatus, [&] { a_rOut = std::make_unique<cIniFile>(); });
    if (a_rStatus.IsError()) return;
    tStatus l_Open;
    a_rOut->Open(a_rPath.c_str(), kIniFileOpenReadOnly, l_Open);
    if (!l_Open.IsError())
    {
        GetFileLastWriteTime(a_rPath.c_str(), a_pTime, a_rStatus);
        *a_pTimeRead = !a_rStatus.IsError();
        return;
    }
    if (l_Open.Code() == kStatusIniReadFailed && !FileExists(a_rPath.c_str())) return;
    a_rStatus.MergeFrom(l_Open);
}

} // namespace

cPxiRmWrapper::cPxiRmWrapper(tStatus& a_rStatus)
    : m_FileMutex(a_rStatus), m_NotificationMutex(a_rStatus), m_StopEvent(false, a_rStatus),
      m_ReadyEvent(true, a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        m_pPxiesys = std::make_unique<cIniFile>();
        m_pPxisys = std::make_unique<cIniFile>();
    });
}

cPxiRmWrapper::~cPxiRmWrapper()
{
    // The owner stops the thread first; should it not have, the thread must not outlive the object it runs on.
    if (IsRunning()) cPxiRmWrapper::StopMonitoring();
    if (HasThread()) ReleaseThread();
}

std::string cPxiRmWrapper::GetPxisysPath()
{
    return g_PxisysPath;
}

std::string cPxiRmWrapper::GetPxiesysPath()
{
    return g_PxiesysPath;
}

// ---------------------------------------------------------------------------------------------------------
// Paths, regeneration and re-reading

namespace
{
// The Windows directory without a trailing backslash, followed by a backslash and the name. Read as UTF-16
// and converted, so that a directory with characters outside the ANSI code page works too.
void BuildSystemFilePath(const char* a_pName, std::string& a_rPath, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    wchar_t l_Directory[MAX_PATH] = {};
    const UINT l_Length = GetWindowsDirectoryW(l_Directory, MAX_PATH);
    std::string l_Utf8;
    if (l_Length > 0 && l_Length < MAX_PATH) ToUtf8(l_Directory, l_Utf8, a_rStatus);
    CatchBadAlloc(a_rStatus, [&] {
        if (!l_Utf8.empty() && l_Utf8.back() == '\\') l_Utf8.pop_back();
        a_rPath = l_Utf8 + "\\" + a_pName;
    });
}
} // namespace

void cPxiRmWrapper::InitPxiSysPath(tStatus& a_rStatus)
{
    BuildSystemFilePath(kPxisysFileName, g_PxisysPath, a_rStatus);
}

void cPxiRmWrapper::InitPxieSysPath(tStatus& a_rStatus)
{
    BuildSystemFilePath(kPxiesysFileName, g_PxiesysPath, a_rStatus);
}

void cPxiRmWrapper::Initialize(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    InitPxiSysPath(a_rStatus);
    InitPxieSysPath(a_rStatus);
    const u32 l_NoChange = 0;
    InitPxiServices(&l_NoChange, a_rStatus);
}

void cPxiRmWrapper::Close()
{
    m_pPxiesys->Close();
    m_pPxisys->Close();
}

void cPxiRmWrapper::InitPxiServices(const u32* a_pChangeMask, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChangeMask) return Fail(a_rStatus, kStatusInvalidArgument);
    const bool l_RmSide = (*a_pChangeMask & kChangeRmSide) != 0;
    const bool l_Routing = (*a_pChangeMask & kChangeRoutingData) != 0;
    u32 l_Mode = nQXPXIINIT100::kInitModeRegenerate;
    if (iPxiIdentIniWrapper::IsIdentIniWriteEnabled())
    {
        if (l_RmSide) l_Mode |= nQXPXIINIT100::kInitModeResourceManager;
        if (l_Routing) l_Mode |= nQXPXIINIT100::kInitModeRouting;
    }
    else if (l_RmSide || l_Routing)
    {
        // Without identification writes the PXI services are never asked to rewrite anything.
        return;
    }

    i32 l_Result = 0;
    initPXIEx(nQXPXIINIT100::kInitAllChassis, l_Mode, &l_Result);
    m_LastInitResult.store(l_Result);
    if (iStoreListener* l_pListener = GetStoreListener()) l_pListener->RecordPxiServicesResult(l_Result);

    if (l_RmSide || l_Routing)
    {
        // The caller re-reads the files.
        if (l_Result < 0) Fail(a_rStatus, l_Result);
        return;
    }
    // A failed plain regeneration is only recorded: the files as they are are read all the same.
    Reload(a_rStatus);
}

void cPxiRmWrapper::Reload(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_FileMutex);

    // The PXI services rewrite both files under the configuration file's lock; reading under it shared
    // gives a matching pair. A configuration file that is missing or cannot be opened does not stop the read;
    // a lock that is held too long by a writer does.
    nQXKREL000::tJsonStatus l_ConfigurationStatus;
    nQXPXITOOLS000::tConfigurationStorage l_Configuration(nQXPXITOOLS000::kConfigurationModeRead,
                                                          l_ConfigurationStatus);
    l_Configuration.Open(l_ConfigurationStatus);
    if (l_ConfigurationStatus.Code() == nQXPXITOOLS000::kStatusPXISAConfigurationLocked)
    {
        return Fail(a_rStatus, nQXPXITOOLS000::kStatusPXISAConfigurationLocked);
    }

    // Both files are read before either replaces what is held, so that a failure keeps the previous pair.
    std::unique_ptr<cIniFile> l_pPxisys;
    std::unique_ptr<cIniFile> l_pPxiesys;
    u64 l_PxisysTime = 0;
    u64 l_PxiesysTime = 0;
    bool l_PxisysTimeRead = false;
    bool l_PxiesysTimeRead = false;
    tStatus l_Read;
    ReadSystemFile(g_PxisysPath, l_pPxisys, &l_PxisysTime, &l_PxisysTimeRead, l_Read);
    ReadSystemFile(g_PxiesysPath, l_pPxiesys, &l_PxiesysTime, &l_PxiesysTimeRead, l_Read);
    if (l_Read.IsError())
    {
        a_rStatus.MergeFrom(l_Read);
        return;
    }
    m_KeyedSections.clear();
    m_pPxisys = std::move(l_pPxisys);
    m_pPxiesys = std::move(l_pPxiesys);
    if (l_PxisysTimeRead) m_PxisysTime.store(l_PxisysTime);
    if (l_PxiesysTimeRead) m_PxiesysTime.store(l_PxiesysTime);
}

void cPxiRmWrapper::GetFileTimes(u64* a_pPxisysTime, u64* a_pPxiesysTime)
{
    if (a_pPxisysTime) *a_pPxisysTime = m_PxisysTime.load();
    if (a_pPxiesysTime) *a_pPxiesysTime = m_PxiesysTime.load();
}

// ---------------------------------------------------------------------------------------------------------
// Sections and keys

void cPxiRmWrapper::TokenizeSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rTokens,
                                        tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    SplitSectionName(a_rName, a_rTokens, a_rStatus);
}

void cPxiRmWrapper::ReadChassisList(cIniFile& a_rFile, std::list<i32>& a_rNumbers, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rFile.GetI32List(kSystemSection, kChassisListKey, a_rNumbers, a_rStatus); });
}

bool cPxiRmWrapper::ReadChassisListIfAny(cIniFile& a_rFile, std::list<i32>& a_rNumbers, tStatus& a_rStatus)
{
    tStatus l_Read;
    ReadChassisList(a_rFile, a_rNumbers, l_Read);
    MergeIfMemoryExhausted(a_rStatus, l_Read);
    return !l_Read.IsError();
}

void cPxiRmWrapper::FindSectionForKey(const cPxiComponentKey& a_rKey, std::string& a_rSection, cIniFile** a_ppFile,
                                      tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    cIniFile* l_pFile = nullptr;
    if (a_rKey.m_Kind & kPxiesysKinds)
        l_pFile = m_pPxiesys.get();
    else if (a_rKey.m_Kind & kKindPxi1Chassis)
        l_pFile = m_pPxisys.get();
    else
        return Fail(a_rStatus, kStatusOperationNotSupported);

    // The keys of controllers depend on the device database too, so they are made afresh for each search.
    if ((a_rKey.m_Kind & kPxieControllerKinds) == 0)
    {
        const tKeyedSections* l_pSections = KeyedSections(a_rKey.m_Kind, *l_pFile, a_rStatus);
        if (!l_pSections) return;
        for (const tKeyedSection& l_rSection : *l_pSections)
        {
            if (!a_rKey.Equals(*l_rSection.m_pKey)) continue;
            CatchBadAlloc(a_rStatus, [&] { a_rSection = l_rSection.m_Name; });
            if (a_ppFile) *a_ppFile = l_pFile;
            return;
        }
        return Fail(a_rStatus, kStatusComponentNotFound);
    }

    std::vector<std::string> l_Names;
    CatchBadAlloc(a_rStatus, [&] { l_pFile->GetSectionNames(l_Names, a_rStatus); });
    for (const std::string& l_rName : l_Names)
    {
        if (a_rStatus.IsError()) return;
        tStatus l_Make;
        cPxiComponentKey* l_pMade = nullptr;
        CreateKeyFromSection(l_rName, a_rKey.m_Kind, &l_pMade, l_Make);
        const std::unique_ptr<cPxiComponentKey> l_pOwned(l_pMade);
        // A section that makes no key of the kind belongs to something else, unless memory ran out.
        if (IsMemoryExhausted(l_Make)) return static_cast<void>(a_rStatus.MergeFrom(l_Make));
        if (l_Make.IsError() || !l_pOwned || !a_rKey.Equals(*l_pOwned)) continue;
        CatchBadAlloc(a_rStatus, [&] { a_rSection = l_rName; });
        if (a_ppFile) *a_ppFile = l_pFile;
        return;
    }
    if (!a_rStatus.IsError()) Fail(a_rStatus, kStatusComponentNotFound);
}

const cPxiRmWrapper::tKeyedSections* cPxiRmWrapper::KeyedSections(u32 a_Kind, cIniFile& a_rFile, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    const auto l_Kept = m_KeyedSections.find(a_Kind);
    if (l_Kept != m_KeyedSections.end()) return &l_Kept->second;
    const tKeyedSections* l_pBuilt = nullptr;
    CatchBadAlloc(a_rStatus, [&] {
        tKeyedSections l_Sections;
        std::vector<std::string> l_Names;
        a_rFile.GetSectionNames(l_Names, a_rStatus);
        for (std::string& l_rName : l_Names)
        {
            if (a_rStatus.IsError()) return;
            tStatus l_Make;
            cPxiComponentKey* l_pMade = nullptr;
            CreateKeyFromSection(l_rName, a_Kind, &l_pMade, l_Make);
            std::unique_ptr<cPxiComponentKey> l_pOwned(l_pMade);
            // A section that makes no key of the kind belongs to something else, unless memory ran out: then
            // the whole build fails, as a section left out would look absent.
            if (IsMemoryExhausted(l_Make)) return static_cast<void>(a_rStatus.MergeFrom(l_Make));
            if (l_Make.IsError() || !l_pOwned) continue;
            l_Sections.push_back(tKeyedSection{std::move(l_rName), std::move(l_pOwned)});
        }
        if (a_rStatus.IsError()) return;
        l_pBuilt = &m_KeyedSections.emplace(a_Kind, std::move(l_Sections)).first->second;
    });
    return a_rStatus.IsError() ? nullptr : l_pBuilt;
}

void cPxiRmWrapper::GetChassisEntrySlotPath(const std::string& a_rSection, cSlotPath& a_rEntryBridge,
                                            tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    u32 l_Chassis = 0;
    // A number above the largest is none that a chassis of the model can carry: such a section makes no key.
    if (!MatchNumberedWord(a_rSection, kChassisWord, &l_Chassis, true) || l_Chassis > kLargestChassisNumber)
        return Fail(a_rStatus, kStatusBadSystemFileValue);

    // The entry bridge is the one nearest the root on the branch of the first slot: a later slot's path
    // replaces the choice only when it leads through the same root bus and is a proper ancestor of it.
    cSlotPath l_Choice;
    bool l_Chosen = false;
    for (u32 l_Slot = kFirstModuleSlot; l_Slot <= kLastScannedSlot; ++l_Slot)
    {
        tStatus l_Read;
        std::string l_Text;
        m_pPxisys->GetString(SlotSection(l_Chassis, l_Slot).c_str(), kPciSlotPathKey, l_Text, l_Read);
        // The slots end at the first without a path; memory running out ends nothing but the search.
        if (IsMemoryExhausted(l_Read)) return static_cast<void>(a_rStatus.MergeFrom(l_Read));
        if (l_Read.IsError()) break;
        cSlotPath l_Path;
        l_Path.Parse(l_Text.c_str(), a_rStatus);
        if (a_rStatus.IsError()) return;
        if (!l_Chosen || (l_Path.GetRootBus() == l_Choice.GetRootBus() && l_Path.IsTailOf(l_Choice)))
        {
            l_Choice.Assign(l_Path, a_rStatus);
            l_Chosen = true;
        }
    }
    if (!l_Chosen) return Fail(a_rStatus, kStatusComponentNotFound);
    // The first hop is the slot's own device.
    if (l_Choice.begin() != l_Choice.end()) l_Choice.Unlink(l_Choice.begin());
    a_rEntryBridge.Assign(l_Choice, a_rStatus);
}

void cPxiRmWrapper::CreateKeyFromSection(const std::string& a_rSection, u32 a_KindMask, cPxiComponentKey** a_ppKey,
                                         tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppKey) return Fail(a_rStatus, kStatusInvalidArgument);
    *a_ppKey = nullptr;
    const char* l_pSection = a_rSection.c_str();
    std::unique_ptr<cPxiComponentKey> l_pKey;
    CatchBadAlloc(a_rStatus, [&] {
        if (a_KindMask & kPxieControllerKinds)
        {
            std::string l_Vendor;
            std::string l_Model;
            std::string l_Instance;
            m_pPxiesys->GetString(l_pSection, kVendorKey, l_Vendor, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kModelKey, l_Model, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kInstanceNameKey, l_Instance, a_rStatus);
            AnsiToUtf8(l_Instance.c_str(), l_Instance, a_rStatus);
            if (a_rStatus.IsError()) return;
            bool l_Embedded = false;
            bool l_Downstream = false;
            if (l_Vendor == kDescribedVendor)
            {
                cPxiOstDeviceDbManager* l_pDatabase = nullptr;
                cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
                if (a_rStatus.IsError()) return;
                tStatus l_FindEmbedded;
                iPxiDeviceIni* l_pDescription = nullptr;
                l_pDatabase->FindDevice(kDeviceDbPxieEmbeddedController, l_Vendor.c_str(), l_Model.c_str(),
                                        &l_pDescription, l_FindEmbedded);
                l_Embedded = !l_FindEmbedded.IsError() && l_pDescription;
                tStatus l_FindRemote;
                l_pDescription = nullptr;
                l_pDatabase->FindDevice(kDeviceDbPxieRemoteController, l_Vendor.c_str(), l_Model.c_str(),
                                        &l_pDescription, l_FindRemote);
                auto* l_pRemote = dynamic_cast<cPxieRemoteControllerIni*>(l_pDescription);
                if (!l_FindRemote.IsError() && l_pRemote)
                {
                    std::string l_Map;
                    l_pRemote->GetDownstreamTraversalMap(l_Map, l_FindRemote);
                    l_Downstream = !l_FindRemote.IsError() && !l_Map.empty();
                }
            }
            const u32 l_Kind = (l_Downstream ? kKindPxieLinkCard : 0) |
                               (l_Embedded ? kKindPxieEmbeddedController : kKindPxieRemoteController);
            auto l_pController = std::make_unique<cPxieControllerKey>(l_Kind);
            l_pController->m_Vendor = l_Vendor;
            l_pController->m_Model = l_Model;
            l_pController->m_InstanceName = l_Instance;
            l_pKey = std::move(l_pController);
        }
        else if (a_KindMask & kKindPxi1Chassis)
        {
            auto l_pChassis = std::make_unique<cPxi1ChassisKey>();
            GetChassisEntrySlotPath(a_rSection, l_pChassis->m_SlotPath, a_rStatus);
            l_pKey = std::move(l_pChassis);
        }
        else if (a_KindMask & kKindPxieChassis)
        {
            std::string l_Vendor;
            std::string l_Model;
            std::string l_Serial;
            m_pPxiesys->GetString(l_pSection, kVendorKey, l_Vendor, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kModelKey, l_Model, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kSerialNumberKey, l_Serial, a_rStatus);
            AnsiToUtf8(l_Serial.c_str(), l_Serial, a_rStatus);
            if (a_rStatus.IsError()) return;
            l_pKey = std::make_unique<cPxieChassisKey>(l_Vendor.c_str(), l_Model.c_str(), l_Serial.c_str(), a_rStatus);
        }
        else if (a_KindMask & kKindPxieLinkCard)
        {
            std::string l_Vendor;
            std::string l_Model;
            std::string l_Instance;
            m_pPxiesys->GetString(l_pSection, kVendorKey, l_Vendor, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kModelKey, l_Model, a_rStatus);
            m_pPxiesys->GetString(l_pSection, kInstanceNameKey, l_Instance, a_rStatus);
            if (a_rStatus.IsError()) return;
            const size_t l_Mark = l_Instance.find(kInstanceIdMark);
            if (l_Mark == std::string::npos) return Fail(a_rStatus, kStatusItemNotFound);
            const size_t l_End = l_Instance.find(kInstanceIdEnd, l_Mark + 1);
            std::string l_Id =
                l_Instance.substr(l_Mark + 1, l_End == std::string::npos ? std::string::npos : l_End - l_Mark - 1);
            AnsiToUtf8(l_Id.c_str(), l_Id, a_rStatus);
            if (a_rStatus.IsError()) return;
            l_pKey = std::make_unique<cPxiePeripheralKey>(l_Vendor.c_str(), l_Model.c_str(), l_Id.c_str(), a_rStatus);
        }
        else
        {
            Fail(a_rStatus, kStatusItemNotFound);
        }
    });
    if (a_rStatus.IsError()) return;
    *a_ppKey = l_pKey.release();
}

void cPxiRmWrapper::ListPxi1ChassisKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<i32> l_Numbers;
    if (!ReadChassisListIfAny(*m_pPxisys, l_Numbers, a_rStatus)) return;
    std::list<i32> l_PxieNumbers;
    if (ReadChassisListIfAny(*m_pPxiesys, l_PxieNumbers, a_rStatus))
    {
        // A chassis in both lists is a PXI Express chassis.
        for (const i32 l_Number : l_PxieNumbers) l_Numbers.remove(l_Number);
    }
    if (a_rStatus.IsError()) return;
    AppendChassisKeys(l_Numbers, kKindPxi1Chassis, a_rKeys, a_rStatus);
}

void cPxiRmWrapper::ListPxieChassisKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<i32> l_Numbers;
    if (!ReadChassisListIfAny(*m_pPxiesys, l_Numbers, a_rStatus)) return;
    AppendChassisKeys(l_Numbers, kKindPxieChassis, a_rKeys, a_rStatus);
}

void cPxiRmWrapper::AppendChassisKeys(const std::list<i32>& a_rNumbers, u32 a_Kind,
                                      std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    for (const i32 l_Number : a_rNumbers)
    {
        cPxiComponentKey* l_pKey = nullptr;
        CreateKeyFromSection(ChassisSection(l_Number), a_Kind, &l_pKey, a_rStatus);
        if (a_rStatus.IsError()) return;
        AppendOwnedKey(a_rKeys, l_pKey, a_rStatus);
    }
}

void cPxiRmWrapper::ListPxieControllerKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<i32> l_Numbers;
    if (!ReadChassisListIfAny(*m_pPxiesys, l_Numbers, a_rStatus)) return;
    for (const i32 l_Number : l_Numbers)
    {
        tStatus l_Make;
        cPxiComponentKey* l_pKey = nullptr;
        CreateKeyFromSection(SlotSection(l_Number, kControllerSlot), kPxieControllerKinds, &l_pKey, l_Make);
        if (IsMemoryExhausted(l_Make)) return static_cast<void>(a_rStatus.MergeFrom(l_Make));
        if (l_Make.IsError()) continue;
        AppendOwnedKey(a_rKeys, l_pKey, a_rStatus);
        if (a_rStatus.IsError()) return;
    }
}

void cPxiRmWrapper::ListPxiePeripheralKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::vector<std::string> l_Names;
    tStatus l_Read;
    CatchBadAlloc(l_Read, [&] { m_pPxiesys->GetSectionNames(l_Names, l_Read); });
    if (l_Read.IsError()) return MergeIfMemoryExhausted(a_rStatus, l_Read);
    for (const std::string& l_rName : l_Names)
    {
        std::map<std::string, i32> l_Pieces;
        TokenizeSectionName(l_rName, l_Pieces, a_rStatus);
        if (a_rStatus.IsError()) return;
        const auto l_Slot = l_Pieces.find(kSlotWord);
        if (!l_Pieces.count(kChassisWord) || l_Slot == l_Pieces.end() ||
            l_Slot->second == static_cast<i32>(kControllerSlot))
        {
            continue;
        }
        tStatus l_Make;
        cPxiComponentKey* l_pKey = nullptr;
        CreateKeyFromSection(l_rName, kKindPxieLinkCard, &l_pKey, l_Make);
        if (IsMemoryExhausted(l_Make)) return static_cast<void>(a_rStatus.MergeFrom(l_Make));
        if (l_Make.IsError()) continue;
        AppendOwnedKey(a_rKeys, l_pKey, a_rStatus);
        if (a_rStatus.IsError()) return;
    }
}

void cPxiRmWrapper::GetKeys(u8 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_FileMutex);
    if (a_KindMask & kKindPxi1Chassis) ListPxi1ChassisKeys(a_rKeys, a_rStatus);
    if (a_KindMask & kKindPxieChassis) ListPxieChassisKeys(a_rKeys, a_rStatus);
    if (a_KindMask & kPxieControllerKinds) ListPxieControllerKeys(a_rKeys, a_rStatus);
    if (a_KindMask & kKindPxieLinkCard) ListPxiePeripheralKeys(a_rKeys, a_rStatus);
}

bool cPxiRmWrapper::HasKey(const cPxiComponentKey& a_rKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    tFastMutexLock l_Lock(m_FileMutex);
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_rKey, l_Section, nullptr, l_Lookup);
    if (!l_Lookup.IsError()) return true;
    if (l_Lookup.Code() != kStatusComponentNotFound) a_rStatus.MergeFrom(l_Lookup);
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Attributes and lookups

void cPxiRmWrapper::GetStringAttribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, std::string& a_rValue,
                                       tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_FileMutex);
    std::string l_Section;
    cIniFile* l_pFile = nullptr;
    FindSectionForKey(a_rKey, l_Section, &l_pFile, a_rStatus);
    if (a_rStatus.IsError()) return;
    const char* l_pKey = nullptr;
    switch (a_Attribute)
    {
    case kStoreAttrVendor:
        l_pKey = kVendorKey;
        break;
    case kStoreAttrModel:
        l_pKey = kModelKey;
        break;
    case kStoreAttrAddressInfo:
        l_pKey = kAddressInfoKey;
        break;
    case kStoreAttrTriggerManager:
        l_pKey = kTriggerManagerKey;
        break;
    case kStoreAttrSerialNumber:
        // Taken from the key, not from the file.
        if (a_rKey.m_Kind & kKindPxieChassis)
        {
            const auto* l_pChassis = dynamic_cast<const cPxieChassisKey*>(&a_rKey);
            if (!l_pChassis) return Fail(a_rStatus, kStatusItemNotFound);
            CatchBadAlloc(a_rStatus, [&] { a_rValue = l_pChassis->m_SerialNumber; });
            return;
        }
        if (a_rKey.m_Kind & kKindPxieLinkCard)
        {
            const auto* l_pPeripheral = dynamic_cast<const cPxiePeripheralKey*>(&a_rKey);
            if (!l_pPeripheral) return Fail(a_rStatus, kStatusItemNotFound);
            CatchBadAlloc(a_rStatus, [&] { a_rValue = l_pPeripheral->m_InstanceId; });
            return;
        }
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    default:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    }
    l_pFile->GetString(l_Section.c_str(), l_pKey, a_rValue, a_rStatus);
}

void cPxiRmWrapper::GetSectionNumber(const cPxiComponentKey& a_rKey, const char* a_pPiece, u32* a_pNumber,
                                     tStatus& a_rStatus)
{
    std::string l_Section;
    FindSectionForKey(a_rKey, l_Section, nullptr, a_rStatus);
    std::map<std::string, i32> l_Pieces;
    TokenizeSectionName(l_Section, l_Pieces, a_rStatus);
    if (a_rStatus.IsError()) return;
    const auto l_Piece = l_Pieces.find(a_pPiece);
    if (l_Piece == l_Pieces.end() || l_Piece->second < 0) return Fail(a_rStatus, kStatusItemNotFound);
    *a_pNumber = static_cast<u32>(l_Piece->second);
}

void cPxiRmWrapper::GetU32Attribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, u32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pValue) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_FileMutex);
    switch (a_Attribute)
    {
    case kStoreAttrChassisNumber:
        if (!(a_rKey.m_Kind & kSlotAttributeKinds)) return Fail(a_rStatus, kStatusAttributeNotSupported);
        return GetSectionNumber(a_rKey, kChassisWord, a_pValue, a_rStatus);
    case kStoreAttrKind:
        *a_pValue = a_rKey.m_Kind;
        return;
    case kStoreAttrSlotNumber:
        if (a_rKey.m_Kind & kKindMaskControllers)
        {
            *a_pValue = kControllerSlot;
            return;
        }
        if (a_rKey.m_Kind & kKindPxieLinkCard) return GetSectionNumber(a_rKey, kSlotWord, a_pValue, a_rStatus);
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    default:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    }
}

void cPxiRmWrapper::GetPciBusNumbers(const cPxiComponentKey& a_rKey, std::list<u8>& a_rBuses, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_FileMutex);
    u32 l_Chassis = 0;
    GetSectionNumber(a_rKey, kChassisWord, &l_Chassis, a_rStatus);
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        std::set<u32> l_Buses;
        for (u32 l_Slot = kFirstModuleSlot;; ++l_Slot)
        {
            tStatus l_Read;
            i32 l_Bus = 0;
            m_pPxisys->GetI32(SlotSection(l_Chassis, l_Slot).c_str(), kPciBusNumberKey, &l_Bus, l_Read);
            if (l_Read.IsError()) break;
            // A number that is no bus would otherwise be cut to another bus's number.
            if (l_Bus < 0 || static_cast<u32>(l_Bus) > kPciBusMax) return Fail(a_rStatus, kStatusBadSystemFileValue);
            l_Buses.insert(static_cast<u32>(l_Bus));
        }
        for (const u32 l_Bus : l_Buses) a_rBuses.push_back(static_cast<u8>(l_Bus));
    });
}

void cPxiRmWrapper::FindPeripheralKeys(const char* a_Vendor, const char* a_Model,
                                       std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_Vendor || !a_Model) return Fail(a_rStatus, kStatusInvalidArgument);
    std::vector<cPxiComponentKey*> l_All;
    GetKeys(kKindPxieLinkCard, l_All, a_rStatus);
    // Every key is owned here until it is handed on; the others, and all after a failure, are deleted.
    for (cPxiComponentKey* l_pRaw : l_All)
    {
        std::unique_ptr<cPxiComponentKey> l_pKey(l_pRaw);
        const auto* l_pPeripheral = dynamic_cast<const cPxiePeripheralKey*>(l_pKey.get());
        if (!l_pPeripheral || l_pPeripheral->m_Vendor != a_Vendor || l_pPeripheral->m_Model != a_Model) continue;
        AppendOwnedKey(a_rKeys, l_pKey.release(), a_rStatus);
    }
}

void cPxiRmWrapper::FindSlotByPciAddress(u8 a_Bus, u8 a_Device, u32* a_pChassisNumber, u8* a_pSlotNumber,
                                         tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassisNumber || !a_pSlotNumber) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_FileMutex);
    std::list<i32> l_Chassis;
    ReadChassisList(*m_pPxisys, l_Chassis, a_rStatus);
    for (const i32 l_Number : l_Chassis)
    {
        if (a_rStatus.IsError()) return;
        std::list<i32> l_Slots;
        CatchBadAlloc(a_rStatus, [&] {
            m_pPxisys->GetI32List(ChassisSection(l_Number).c_str(), kSlotListKey, l_Slots, a_rStatus);
        });
        for (const i32 l_Slot : l_Slots)
        {
            if (a_rStatus.IsError()) return;
            const std::string l_Section = SlotSection(l_Number, l_Slot);
            // "None" marks a slot without a PCI position; a number above a_Max names no bus or device.
            auto l_ReadNumber = [&](const char* a_pKey, u32 a_Max, u32* a_pValue) {
                std::string l_Text;
                m_pPxisys->GetString(l_Section.c_str(), a_pKey, l_Text, a_rStatus);
                if (a_rStatus.IsError() || l_Text == kNoneValue) return false;
                if (!ParseUnsigned(l_Text, a_pValue) || *a_pValue > a_Max)
                {
                    Fail(a_rStatus, kStatusBadSystemFileValue);
                    return false;
                }
                return true;
            };
            u32 l_Bus = 0;
            u32 l_Device = 0;
            if (!l_ReadNumber(kPciBusNumberKey, kPciBusMax, &l_Bus)) continue;
            if (!l_ReadNumber(kPciDeviceNumberKey, kPciDeviceMax, &l_Device)) continue;
            if (l_Bus == a_Bus && l_Device == a_Device)
            {
                *a_pChassisNumber = static_cast<u32>(l_Number);
                *a_pSlotNumber = static_cast<u8>(l_Slot);
                return;
            }
        }
    }
    if (!a_rStatus.IsError()) Fail(a_rStatus, kStatusComponentNotFound);
}

// ---------------------------------------------------------------------------------------------------------
// The PXI services change thread

void cPxiRmWrapper::StartMonitoring(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    {
        tFastMutexLock l_Lock(m_NotificationMutex);
        // A failed registration is not the caller's failure: the thread's waits then report it.
        tStatus l_Register;
        m_pNotificationHandle = nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskStart, l_Register);
        if (l_Register.IsError()) m_pNotificationHandle = nullptr;
    }
    m_StopEvent.Reset();
    m_Stop.store(0);
    Start(this, a_rStatus);
    if (a_rStatus.IsError())
    {
        StopMonitoring();
        return;
    }
    tStatus l_Wait;
    m_ReadyEvent.Wait(INFINITE, l_Wait);
}

void cPxiRmWrapper::StopMonitoring()
{
    m_Stop.store(1);
    m_StopEvent.Set();
    if (HasThread())
    {
        // A cancel that reaches the library just before the thread enters its wait is lost; it is repeated
        // until the thread has ended.
        for (;;)
        {
            {
                tFastMutexLock l_Lock(m_NotificationMutex);
                if (m_pNotificationHandle) nQXPXIINIT100::cancelWaitForNotifications(m_pNotificationHandle);
            }
            if (WaitForSingleObject(ThreadHandle(), kCancelRepeatMs) != WAIT_TIMEOUT) break;
        }
        Join();
    }
    tFastMutexLock l_Lock(m_NotificationMutex);
    if (m_pNotificationHandle)
    {
        nQXPXIINIT100::unregisterForNotifications(m_pNotificationHandle);
        m_pNotificationHandle = nullptr;
    }
}

iStoreListener* cPxiRmWrapper::BeginRefresh(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    iStoreListener* l_pListener = GetStoreListener();
    if (!l_pListener) return nullptr;
    l_pListener->BeginRefresh(kStoreRefreshSystemFiles, a_rStatus);
    // On failure the listener has given everything back (and reported a file that could not be re-read).
    return a_rStatus.IsError() ? nullptr : l_pListener;
}

void cPxiRmWrapper::EndRefresh(iStoreListener* a_pListener)
{
    if (!a_pListener) return;
    a_pListener->EndRefresh(kStoreRefreshSystemFiles);
}

void cPxiRmWrapper::Refresh(tStatus& a_rStatus)
{
    EndRefresh(BeginRefresh(a_rStatus));
}

void cPxiRmWrapper::PostToAll(u32 a_Type, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    cNotificationManager::PostToAll(MakeNotificationRecord(a_Type, 0, 0, 0), a_rStatus);
}

void cPxiRmWrapper::ReportBackgroundError(tStatus& a_rStatus)
{
    if (iStoreListener* l_pListener = GetStoreListener()) l_pListener->ReportBackgroundError(a_rStatus);
}

void cPxiRmWrapper::RetryAfterDelay()
{
    tStatus l_Wait;
    if (m_StopEvent.Wait(kRetryAfterErrorMs, l_Wait)) return;
    tStatus l_Refresh;
    Refresh(l_Refresh);
}

void* cPxiRmWrapper::CurrentHandle()
{
    tFastMutexLock l_Lock(m_NotificationMutex);
    return m_pNotificationHandle;
}

void cPxiRmWrapper::Run()
{
    if (m_Stop.load()) return;
    for (;;)
    {
        tStatus l_First;
        Refresh(l_First);
        m_ReadyEvent.Set();

        tStatus l_Wait;
        const u32 l_Bits = nQXPXIINIT100::waitForNotifications(CurrentHandle(), kWaitForever, l_Wait);
        if (!l_Wait.IsError())
        {
            if (l_Bits & nQXPXIINIT100::kSignalSecondEvent) PostToAll(kNotifyServiceEvent, l_Wait);
            if (l_Bits & nQXPXIINIT100::kSignalSystemChanged)
            {
                // The model stays locked until every session has the system-changed record, so that none
                // reads the model between the refresh and the record.
                iStoreListener* l_pHeld = BeginRefresh(l_Wait);
                tStatus l_Post;
                PostToAll(kNotifySystemChanged, l_Post);
                EndRefresh(l_pHeld);
            }
            if (l_Bits & nQXPXIINIT100::kSignalLeave) return;
        }
        else if (l_Wait.Code() == nQXPXIINIT100::kStatusNotificationSessionLost)
        {
            void* l_pHandle = nullptr;
            {
                tFastMutexLock l_Lock(m_NotificationMutex);
                // A stop that came first must not find a new registration to cancel.
                if (m_Stop.load()) return;
                l_Wait.Clear();
                if (m_pNotificationHandle) nQXPXIINIT100::unregisterForNotifications(m_pNotificationHandle);
                m_pNotificationHandle =
                    nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskRenewed, l_Wait);
                if (l_Wait.IsError()) m_pNotificationHandle = nullptr;
                l_pHandle = m_pNotificationHandle;
            }
            if (!l_pHandle)
                RetryAfterDelay();
            else
                Refresh(l_Wait);
        }
        else if (l_Wait.Code() == nQXPXIINIT100::kStatusWaitTimedOut)
        {
            RetryAfterDelay();
        }
        else
        {
            ReportBackgroundError(l_Wait);
            RetryAfterDelay();
        }
        if (m_Stop.load()) return;
    }
}

} // namespace nKavri_3_0
