// The store of the PXI system description files "pxisys.ini" and "pxiesys.ini" in the Windows directory,
// which the PXI services library generates and the library only reads; and the PXI services change thread,
// which keeps the model current with the signals of that library.
//
// A PXI-1 chassis is a number of the "pxisys.ini" chassis list that the "pxiesys.ini" list does not hold; its
// identity is the entry bridge of its slots' "PCISlotPath" values. Slot 1 of a PXI Express chassis is its
// system controller; every other slot of "pxiesys.ini" is a module whose "InstanceName" carries "#" and the
// module's instance id. A slot's "PCIBusNumber" above 255, or a "PCIDeviceNumber" above 31, is a bad value
// of the file (-313035) where the bus list or the slot of a PCI address is asked for.
//
// A re-read that cannot take the lock of the PXISA configuration file (-26808), or that finds a file that
// exists but cannot be read (-313316), fails and keeps the previous content and times of both files. A
// missing file reads as an empty one.
//
// After the PXI services lose the notification session, the thread registers again for system changes only
// (no more second-event notifications). A failing regeneration with the change mask 0 is not reported; it
// shows only in system attribute 3.
#pragma once

#include "components/component_key.h"
#include "components/rm_wrapper.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "qxkrel/event.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/thread.h"
#include "qxkrel/thread_controller.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQxPxiDriverTools_1_0::cIniFile;

class iStoreListener;

inline constexpr const char* kPxisysFileName = "pxisys.ini";
inline constexpr const char* kPxiesysFileName = "pxiesys.ini";

// One instance per process, owned by the system state manager. Its operations run under the system state
// lock; the file mutex (recursive) also serialises the reads against a re-read.
class cPxiRmWrapper : public iPxiRmWrapper, public nQXKREL000::iThread, public nQXKREL000::tThreadController
{
public:
    explicit cPxiRmWrapper(tStatus& a_rStatus);
    // Does not stop the thread: StopMonitoring runs first.
    ~cPxiRmWrapper() override;
    cPxiRmWrapper(const cPxiRmWrapper&) = delete;
    cPxiRmWrapper& operator=(const cPxiRmWrapper&) = delete;

    void Initialize(tStatus& a_rStatus) override;
    void Close() override;
    void StartMonitoring(tStatus& a_rStatus) override;
    void StopMonitoring() override;
    void GetKeys(u8 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus) override;
    void GetStringAttribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, std::string& a_rValue,
                            tStatus& a_rStatus) override;
    void GetU32Attribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, u32* a_pValue, tStatus& a_rStatus) override;
    void GetPciBusNumbers(const cPxiComponentKey& a_rKey, std::list<u8>& a_rBuses, tStatus& a_rStatus) override;
    void FindPeripheralKeys(const char* a_Vendor, const char* a_Model, std::vector<cPxiComponentKey*>& a_rKeys,
                            tStatus& a_rStatus) override;
    void FindSlotByPciAddress(u8 a_Bus, u8 a_Device, u32* a_pChassisNumber, u8* a_pSlotNumber,
                              tStatus& a_rStatus) override;
    void GetFileTimes(u64* a_pPxisysTime, u64* a_pPxiesysTime) override;
    void Reload(tStatus& a_rStatus) override;
    bool HasKey(const cPxiComponentKey& a_rKey, tStatus& a_rStatus) override;
    void InitPxiServices(const u32* a_pChangeMask, tStatus& a_rStatus) override;

    // The thread's body.
    void Run() override;

    // The outcome of the last initPXIEx call, also handed to the store listener.
    i32 GetLastPxiServicesResult() const { return m_LastInitResult.load(); }

    // The full paths that Initialize built (empty before).
    static std::string GetPxisysPath();
    static std::string GetPxiesysPath();

    void InitPxiSysPath(tStatus& a_rStatus);
    void InitPxieSysPath(tStatus& a_rStatus);
    // The pieces of a section name: each run of non-digits with the number that follows it (-1 without one);
    // a text seen twice keeps its first number.
    void TokenizeSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rTokens, tStatus& a_rStatus);
    // The section of a key; a_ppFile receives the file that holds it (may be null).
    void FindSectionForKey(const cPxiComponentKey& a_rKey, std::string& a_rSection, cIniFile** a_ppFile,
                           tStatus& a_rStatus);
    // The number of one piece (such as "Chassis" or "Slot") of the name of a key's section: -313031 when the
    // name has none; *a_pNumber is written on success only.
    void GetSectionNumber(const cPxiComponentKey& a_rKey, const char* a_pPiece, u32* a_pNumber, tStatus& a_rStatus);
    // The entry bridge of the PXI-1 chassis of section "Chassis<n>" of "pxisys.ini".
    void GetChassisEntrySlotPath(const std::string& a_rSection, cSlotPath& a_rEntryBridge, tStatus& a_rStatus);
    // A new key, owned by the caller; null on failure.
    void CreateKeyFromSection(const std::string& a_rSection, u32 a_KindMask, cPxiComponentKey** a_ppKey,
                              tStatus& a_rStatus);
    void ListPxi1ChassisKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus);
    void ListPxieChassisKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus);
    // Appends the key of the chassis section of each number, as a chassis of a_Kind; stops at the first failure.
    void AppendChassisKeys(const std::list<i32>& a_rNumbers, u32 a_Kind, std::vector<cPxiComponentKey*>& a_rKeys,
                           tStatus& a_rStatus);
    void ListPxieControllerKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus);
    void ListPxiePeripheralKeys(std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus);

private:
    // Asks the store listener to refresh the model from the system files. Non-null when the caller then
    // holds the state lock and must give it back with EndRefresh of that listener.
    iStoreListener* BeginRefresh(tStatus& a_rStatus);
    void EndRefresh(iStoreListener* a_pListener);
    void Refresh(tStatus& a_rStatus);
    void* CurrentHandle();
    // Waits 3000 ms on the stop event, then refreshes unless the event was set.
    void RetryAfterDelay();
    void PostToAll(u32 a_Type, tStatus& a_rStatus);
    void ReportBackgroundError(tStatus& a_rStatus);
    void ReadChassisList(cIniFile& a_rFile, std::list<i32>& a_rNumbers, tStatus& a_rStatus);
    // The chassis list of a file that may have none: false when it has none or cannot be read, which is the
    // caller's failure only when memory ran out.
    bool ReadChassisListIfAny(cIniFile& a_rFile, std::list<i32>& a_rNumbers, tStatus& a_rStatus);

    // A section of one of the two files with the key it makes for one kind.
    struct tKeyedSection
    {
        std::string m_Name;
        std::unique_ptr<cPxiComponentKey> m_pKey; // never null
    };
    using tKeyedSections = std::vector<tKeyedSection>;
    // The sections of a_rFile that make a key of a_Kind, in the file's order, for a kind whose keys depend on
    // that file alone (a chassis or a link card). Built by the first search for the kind after a re-read;
    // null, with the failure in a_rStatus, when it cannot be built, and then nothing is kept.
    const tKeyedSections* KeyedSections(u32 a_Kind, cIniFile& a_rFile, tStatus& a_rStatus);

    nQXKREL000::tFastMutex m_FileMutex;
    std::unique_ptr<cIniFile> m_pPxiesys; // never null; replaced whole by a successful re-read
    std::unique_ptr<cIniFile> m_pPxisys;
    // Per kind, what KeyedSections built from the files held now; emptied whenever they are replaced.
    std::map<u32, tKeyedSections> m_KeyedSections;
    std::atomic<u8> m_Stop{0};
    std::atomic<u64> m_PxisysTime{0};
    std::atomic<u64> m_PxiesysTime{0};
    nQXKREL000::tFastMutex m_NotificationMutex;
    nQXKREL000::tEvent m_StopEvent; // manual reset
    void* m_pNotificationHandle = nullptr;
    nQXKREL000::tEvent m_ReadyEvent; // automatic reset
    std::atomic<i32> m_LastInitResult{0};
};

} // namespace nKavri_3_0
