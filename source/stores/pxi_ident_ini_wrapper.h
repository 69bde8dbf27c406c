// The store of "pxiident.ini", the file in the resource manager's directory that records what users
// identified: vendor, model and number of each chassis, disabled and user-created chassis, trigger buses,
// routing sources and line reservations, and the system controller.
//
// Sections of the file (names of the form "Chassis%u" and "UnidentifiedChassis%u" are matched exactly):
//   "Controller"                        Vendor, Model, EntryBridgeSlotPath (hops only, or empty)
//   "Chassis<n>"                        Vendor, Model, Disabled, TriggerBusList, SupportsRouting, and
//                                       EntryBridgeSlotPath and UserCreated for a PXI-1 chassis, or
//                                       SerialNumber (ANSI code page) for a PXI Express chassis
//   "UnidentifiedChassis<n>"            EntryBridgeSlotPath, UserCreated
//   "Chassis<n>TriggerRoutingSource"    PXI_Trig0..7: "none", "TriggerBus3", "TriggerBus1", "TriggerBus2"
//   "Chassis<n>TriggerBus<b>Reservations" PXI_Trig0..7: "dynamic", "static", "routed"
// Yes/no values are "true" or "false"; only "true" reads as yes. A PXI-1 chassis on a root bus other than 0
// stores its EntryBridgeSlotPath in the driver form "MRxx:..." so that the root bus survives.
//
// Edits change the content in memory whatever the identification-write switch says; Save writes the file
// only when the switch is on, and the next Reload replaces edits that were not written.
//
// Open and Reload retry a missing or locked file fifty times 100 ms apart, so a first start without the
// file takes about five seconds.
#pragma once

#include "components/component_key.h"
#include "components/ident_ini_wrapper.h"
#include "pxidrivertools/filenotification/file_change_notifier.h"
#include "pxidrivertools/filenotification/file_notification_handler.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "qxkrel/fast_mutex.h"

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQxPxiDriverTools_1_0::cFileChangeNotifier;
using nQxPxiDriverTools_1_0::cIniFile;
using nQxPxiDriverTools_1_0::iFileNotificationHandler;

// The kinds of section, as ClassifySection gives them.
inline constexpr u32 kIdentSectionNone = 0;
inline constexpr u32 kIdentSectionController = 1;
inline constexpr u32 kIdentSectionPxi1Chassis = 2;
inline constexpr u32 kIdentSectionPxieChassis = 4;
inline constexpr u32 kIdentSectionRouting = 8;
inline constexpr u32 kIdentSectionUnidentified = 16;

// The file's name in the resource manager's directory.
inline constexpr const char* kIdentIniFileName = "pxiident.ini";

// One instance per process, owned by the system state manager. Every operation runs on a thread that holds
// the system state lock; m_Mutex (recursive) also serialises the operations against each other.
class cPxiIdentIniWrapper : public iFileNotificationHandler, public iPxiIdentIniWrapper
{
public:
    explicit cPxiIdentIniWrapper(tStatus& a_rStatus);
    // Does not delete the notifier; Close does.
    ~cPxiIdentIniWrapper() override;
    cPxiIdentIniWrapper(const cPxiIdentIniWrapper&) = delete;
    cPxiIdentIniWrapper& operator=(const cPxiIdentIniWrapper&) = delete;

    // Builds the paths and the notifier, creates an empty file when writes are enabled and reads the file.
    // A file that cannot be read leaves empty content; Save then refuses to write over the file while it
    // exists (-313316).
    void Open(tStatus& a_rStatus) override;
    void Close() override;
    void RegisterChangeHandler(tStatus& a_rStatus) override;
    // Waits for the watcher thread: never call it holding the system state lock.
    void UnregisterChangeHandler() override;

    void GetKeys(u32 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus) override;
    void GetStringAttribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, std::string& a_rValue,
                            tStatus& a_rStatus) override;
    void GetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32* a_pValue, tStatus& a_rStatus) override;
    void GetTriggerBusList(const cPxiComponentKey* a_pKey, std::list<i32>& a_rBuses, tStatus& a_rStatus) override;
    void GetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32* a_pSource,
                                 tStatus& a_rStatus) override;
    void GetTriggerRoutingSources(const cPxiComponentKey* a_pKey, std::vector<u32>& a_rSources,
                                  tStatus& a_rStatus) override;
    void GetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32* a_pReservation,
                            tStatus& a_rStatus) override;
    void GetLineReservations(const cPxiComponentKey* a_pKey, std::vector<std::vector<u32>>& a_rReservations,
                             tStatus& a_rStatus) override;

    void AddChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus) override;
    void UpdateChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus) override;
    void SetController(const char* a_Vendor, const char* a_Model, tStatus& a_rStatus) override;
    void EnableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) override;
    void DisableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) override;
    void RemoveKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) override;
    // Always -313049.
    void SetStringAttribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, const char* a_Value,
                            tStatus& a_rStatus) override;
    // kStoreAttrChassisNumber moves the chassis's sections to the new number. kStoreAttrSupportsRouting with
    // a value other than 0 marks a section that says "false" as routing and gives it a routing section with
    // every line "none"; a section that already routes, a value of 0 and a missing section change nothing.
    void SetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32 a_Value, tStatus& a_rStatus) override;
    void SetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32 a_Source, tStatus& a_rStatus) override;
    void SetTriggerRoutingSources(const cPxiComponentKey* a_pKey, const std::vector<u32>& a_rSources,
                                  tStatus& a_rStatus) override;
    void SetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32 a_Reservation,
                            tStatus& a_rStatus) override;
    void SetLineReservations(const cPxiComponentKey* a_pKey, const std::vector<std::vector<u32>>& a_rReservations,
                             tStatus& a_rStatus) override;
    bool HasKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) override;

    bool IsReloadNeeded(tStatus& a_rStatus) override;
    void Reload(tStatus& a_rStatus) override;
    void Save(tStatus& a_rStatus) override;

    // The notifier's callback: has the model refreshed from the file when a_pPath is this file's path.
    void OnFileChanged(const wchar_t* a_pPath, tStatus& a_rStatus) override;

    // A copy of the content in memory, taken at the start of a change set, and its return when the change set
    // fails: afterwards the content holds every value it held when the snapshot was taken, and the next Save
    // writes it when anything had moved since, a save that failed included. Sections that the failed change
    // set removed come back at the end of the file. Taking a snapshot replaces the previous one; Restore keeps
    // it, Drop forgets it. A restore that fails half-way (memory running out) leaves the content for a
    // re-read: until one succeeds, IsReloadNeeded answers true and Save of a change fails, writing nothing.
    // The snapshot lists the sections at once but copies a section's values only before the first edit that
    // touches it: a section that no edit touched still holds them. An edit whose copy cannot be made fails
    // and changes nothing.
    void TakeSnapshot(tStatus& a_rStatus);
    void RestoreSnapshot(tStatus& a_rStatus);
    void DropSnapshot();
    bool HasSnapshot() const { return m_Snapshot.has_value(); }

    // Whether the content in memory holds a change that Save must write.
    bool IsModified() const { return m_Modified != 0; }

    // The file's full path, UTF-8 and UTF-16, as the last Open set it (empty before).
    static std::string GetPath();
    static std::wstring GetPathW();

    // The pieces of a section name: each run of non-digits with the number that follows it (-1 without one);
    // a text seen twice keeps its first number.
    void TokenizeSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rTokens, tStatus& a_rStatus);
    u32 ClassifySection(const std::string& a_rName);
    void FindSectionForKey(const cPxiComponentKey* a_pKey, std::string& a_rSection, tStatus& a_rStatus);
    // A new key of kind 1, 2 or 4, owned by the caller; null on failure.
    void CreateKeyFromSection(const std::string& a_rSection, u32 a_Kind, cPxiComponentKey** a_ppKey,
                              tStatus& a_rStatus);
    void GetRoutingSectionName(const cPxiComponentKey* a_pKey, std::string& a_rName, tStatus& a_rStatus);

private:
    struct tSectionSnapshot
    {
        std::string m_Name;
        bool m_Copied = false;                                     // m_Values holds the section's values
        std::vector<std::pair<std::string, std::string>> m_Values; // key, text, for the keys the format knows
    };
    struct tSnapshot
    {
        std::vector<tSectionSnapshot> m_Sections;
        bool m_Modified = false;
        bool m_ReadFailed = false;
    };

    // What the search for a chassis's section reads from each section whose name starts with a chassis
    // word, in the file's order. Built by the first search after anything that may change it, and dropped
    // by every such edit and by every read of the file; a build that fails leaves none.
    struct tIndexedSection
    {
        std::string m_Name;
        bool m_HasEntryBridge = false; // the key was read; m_EntryBridgeParse holds what its parse reported
        cSlotPath m_EntryBridge;
        tStatus m_EntryBridgeParse;
        bool m_HasIdentity = false; // vendor, model and serial number (UTF-8) were all read
        std::string m_Vendor;
        std::string m_Model;
        std::string m_SerialNumber;
    };
    using tSectionIndex = std::list<tIndexedSection>;

    // The index, built when there is none; null, with the failure in a_rStatus, when it cannot be built.
    const tSectionIndex* SectionIndex(tStatus& a_rStatus);
    // The edits of the content: each drops the index when the edit may change what the index holds.
    void SetText(const char* a_pSection, const char* a_pKey, const char* a_pValue, tStatus& a_rStatus);
    void RemoveText(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus);
    void DeleteSection(const char* a_pSection, tStatus& a_rStatus);
    void RenameSection(const char* a_pSection, const char* a_pNewName, tStatus& a_rStatus);
    void SetNumberList(const char* a_pSection, const char* a_pKey, const std::list<i32>& a_rValues, tStatus& a_rStatus);
    // Copies into the snapshot, before an edit of a_pSection, the values of every section of that name (in
    // the file's sense of equal names) not copied yet; false, with the failure in a_rStatus, when a copy
    // cannot be made. Without a snapshot, or while it is being restored, there is nothing to copy.
    bool CopyBeforeEdit(const char* a_pSection, tStatus& a_rStatus);
    // The values of one listed section, as they stand.
    void CopySection(tSectionSnapshot& a_rSection);

    void FindReservationSection(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, std::string& a_rSection,
                                tStatus& a_rStatus);
    void WriteDefaultRoutingSources(const char* a_pChassisSection, tStatus& a_rStatus);
    void WriteDefaultReservations(const char* a_pChassisSection, u32 a_Bus, tStatus& a_rStatus);
    void NextUnidentifiedSectionName(std::string& a_rName, tStatus& a_rStatus);
    void WriteUnidentifiedChassis(const cSlotPath& a_rEntryBridge, bool a_UserCreated, tStatus& a_rStatus);
    void MarkRouting(const cPxiComponentKey* a_pKey, tStatus& a_rStatus);
    // Writes "Disabled" of a chassis section; the file counts as modified only when the value changed.
    void SetDisabledValue(const std::string& a_rSection, const char* a_pValue, tStatus& a_rStatus);
    void MoveSections(const cPxiComponentKey* a_pKey, const std::string& a_rSection, const std::string& a_rNewName,
                      tStatus& a_rStatus);
    // Reads the file into m_IniFile with the retries; records whether the last try failed on a file that
    // exists.
    void ReadWithRetries(bool a_KeepLastFailure, tStatus& a_rStatus);

    u8 m_Modified = 0;
    std::unique_ptr<cFileChangeNotifier> m_FileNotifier;
    nQXKREL000::tFastMutex m_Mutex;
    cIniFile m_IniFile;
    // The content in memory is the empty result of a failed read of a file that exists: Save must not write
    // it over the file.
    bool m_ReadFailed = false;
    // The last read found no file: until one appears there is nothing to reload.
    bool m_MissingAtRead = false;
    std::optional<tSectionIndex> m_SectionIndex;
    std::optional<tSnapshot> m_Snapshot;
    bool m_Restoring = false;            // the edits of RestoreSnapshot copy nothing
    bool m_RereadPending = false;        // a restore failed: the content must come from the file again
    bool m_WrittenSinceSnapshot = false; // a save since the snapshot may have reached the disk, failed or not
};

} // namespace nKavri_3_0
