/*
 * Holds the content of one INI file in memory and answers for chassis and the embedded controller
 * by finding the section that belongs to a component key. Getters and setters share m_IniFile
 * under m_Mutex; FindSectionForKey searches a cached index of the chassis sections, rebuilt when a
 * search finds it dropped. Edits pass through a few small methods that first copy old values for a
 * pending snapshot and drop the index where needed, while their callers set m_Modified so that
 * Save writes the file. Open must come first: it sets the paths, makes the notifier and reads the
 * content. Around a change set, TakeSnapshot is followed by RestoreSnapshot to undo it, and
 * DropSnapshot ends the copying.
 */
#include "stores/pxi_ident_ini_wrapper.h"

#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi_chassis.h"
#include "components/store_attributes.h"
#include "components/trigger_values.h"
#include "initext/ini_text.h"
#include "notifications/memory_exhausted.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/device_db_status.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/filesystem.h"
#include "pxidrivertools/slotpath/allocator.h"
#include "pxidrivertools/string_util.h"
#include "pxipaths/pxi_file_paths.h"
#include "qxkrel/fast_mutex_lock.h"
#include "qxkrel/retry.h"
#include "stores/key_list.h"
#include "stores/section_name.h"
#include "stores/store_listener.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

namespace nKavri_3_0
{

using nQXKREL000::RetryWithDelay;
using nQXKREL000::tFastMutexLock;
using nQxPxiDriverTools_1_0::AnsiToUtf8;
using nQxPxiDriverTools_1_0::cAllocator;
using nQxPxiDriverTools_1_0::FileExists;
using nQxPxiDriverTools_1_0::kCodePageUtf8;
using nQxPxiDriverTools_1_0::kStatusIniNoKey;
using nQxPxiDriverTools_1_0::kStatusIniNoSection;
using nQxPxiDriverTools_1_0::kStatusIniReadFailed;
using nQxPxiDriverTools_1_0::kStatusIniWriteFailed;
using nQxPxiDriverTools_1_0::kStatusMalformedText;
using nQxPxiDriverTools_1_0::ToWide;

namespace
{

// Sections, keys and words of the file.
constexpr const char* kControllerSection = "Controller";
// Section names are built from this word and a number. Chassis 3 with trigger bus 2 has
// "Chassis3", "Chassis3TriggerRoutingSource" if it can route, and
// "Chassis3TriggerBus2Reservations".
constexpr const char* kChassisWord = "Chassis";
// The number after this word is the first free one, not a chassis number
// (NextUnidentifiedSectionName).
constexpr const char* kUnidentifiedChassisWord = "UnidentifiedChassis";
constexpr const char* kRoutingSuffix = "TriggerRoutingSource";
constexpr const char* kTriggerBusWord = "TriggerBus";
constexpr const char* kReservationsSuffix = "Reservations";
constexpr const char* kVendorKey = "Vendor";
constexpr const char* kModelKey = "Model";
constexpr const char* kEntryBridgeKey = "EntryBridgeSlotPath";
constexpr const char* kUserCreatedKey = "UserCreated";
constexpr const char* kSerialNumberKey = "SerialNumber";
// A chassis section without this key counts as enabled.
constexpr const char* kDisabledKey = "Disabled";
// The list decides which reservation sections are looked for: a section for a bus that is not
// listed is neither read, moved nor removed with its chassis.
constexpr const char* kTriggerBusListKey = "TriggerBusList";
constexpr const char* kSupportsRoutingKey = "SupportsRouting";
constexpr const char* kTriggerLineKeyFormat = "PXI_Trig%u";
// Flags are compared with this text exactly, case included: "True" or "1" in the file reads as not
// set.
constexpr const char* kTrue = "true";
constexpr const char* kFalse = "false";

// Every key the format knows, the keys of the trigger line sections included: what a snapshot keeps.
constexpr const char* kKnownKeys[] = {kVendorKey,       kModelKey,    kEntryBridgeKey,    kUserCreatedKey,
                                      kSerialNumberKey, kDisabledKey, kTriggerBusListKey, kSupportsRoutingKey,
                                      "PXI_Trig0",      "PXI_Trig1",  "PXI_Trig2",        "PXI_Trig3",
                                      "PXI_Trig4",      "PXI_Trig5",  "PXI_Trig6",        "PXI_Trig7"};

// The words of the route sources and reservations, indexed by their values.
constexpr const char* kRouteWords[] = {"none", "TriggerBus3", "TriggerBus1", "TriggerBus2"};
// A word's position is the value that callers pass and get, so a new word must be placed at its
// value and the assertion below extended with it.
constexpr const char* kReservationWords[] = {"dynamic", "static", "routed"};
static_assert(kRouteSourceNone == 0 && kRouteSourceTriggerBus3 == 1 && kRouteSourceTriggerBus1 == 2 &&
              kRouteSourceTriggerBus2 == 3);
static_assert(kReservationDynamic == 0 && kReservationStatic == 1 && kReservationRouted == 2);

// Reads, saves and re-reads of the file are tried this often, this far apart.
constexpr u32 kFileTries = 50;
// Fifty tries at this distance hold a caller up for about 5 seconds when the file stays unreadable
// (4.9 when the last pause is left out). Save and Reload hold the mutex for that time, so the
// getters wait as well.
constexpr DWORD kFileRetryDelayMs = 100;

constexpr u32 kLastTriggerLine = kTriggerLineCount - 1;

// The two path strings of the process, set by Open.
std::string g_IdentIniPath;
// The wide form goes to the Windows file calls and the notifier, the narrow one to m_IniFile. Both
// must name the same file, since Save and IsReloadNeeded test the wide path and then act on the
// content of the narrow one.
std::wstring g_IdentIniPathW;

// The word for a value, or null when the value has none: 2 gives "routed" among the reservation
// words and 3 gives null. Setters that get the value from their caller must test for null before
// they hand the word to SetText.
template <size_t tCount>
const char* WordOf(const char* const (&a_rWords)[tCount], u32 a_Value)
{
    return a_Value < tCount ? a_rWords[a_Value] : nullptr;
}

// The value of an exactly spelt word; false for any other text.
template <size_t tCount>
bool ValueOf(const char* const (&a_rWords)[tCount], const std::string& a_rWord, u32* a_pValue)
{
    for (u32 l_Value = 0; l_Value < tCount; ++l_Value)
    {
        // The position of the word is its value, which need not be the digit in the word:
        // "TriggerBus1" among the route words gives 2 and "TriggerBus3" gives 1.
        if (a_rWord == a_rWords[l_Value])
        {
            *a_pValue = l_Value;
            return true;
        }
    }
    // The output keeps what it held, so a caller must test the result before using the value.
    return false;
}

// "PXI_Trig" and any u32.
constexpr size_t kTriggerLineKeySize = 24;

std::string TriggerLineKey(u32 a_Line)
{
    // The longest key takes 19 bytes: 8 for "PXI_Trig", 10 for the digits of 4294967295 and 1 for
    // the terminator.
    char l_Key[kTriggerLineKeySize];
    std::snprintf(l_Key, sizeof(l_Key), kTriggerLineKeyFormat, a_Line);
    return l_Key;
}

// The name joins the chassis section, the bus and the suffix: "Chassis1" and 2 give
// "Chassis1TriggerBus2Reservations". A wide bus type prints what it is given, so callers that
// start from a u32 bring it to i32 first; otherwise one bus could get two names, "-1" and
// "4294967295".
std::string ReservationSectionName(const std::string& a_rChassisSection, i64 a_Bus)
{
    return a_rChassisSection + kTriggerBusWord + std::to_string(a_Bus) + kReservationsSuffix;
}

// A "Chassis" section whose number no chassis can carry (another process or an older build may have written
// one) belongs to no chassis: it is left in the file as it stands, and touches no other record.
bool HasChassisNumberOutOfRange(const std::string& a_rName)
{
    const size_t l_WordLength = std::char_traits<char>::length(kChassisWord);
    // A name that does not start with the word, or has nothing after it, has no number that could
    // be out of range.
    if (a_rName.compare(0, l_WordLength, kChassisWord) != 0 || a_rName.size() <= l_WordLength) return false;
    // Text other than a digit after the word makes it a different kind of name, which
    // ClassifySection sorts by its words.
    if (a_rName[l_WordLength] < '0' || a_rName[l_WordLength] > '9') return false;
    u32 l_Number = 0;
    // A number that cannot be read at all is treated like one that is too large: both keep the
    // section from being taken for a chassis.
    return !MatchNumberedWord(a_rName, kChassisWord, &l_Number) || l_Number > kLargestChassisNumber;
}

// Chooses the sections that go into the index. The number of an unidentified section is not
// limited, as it is a running number and no chassis number.
bool IsChassisSectionName(const std::string& a_rName)
{
    u32 l_Number = 0;
    return (MatchNumberedWord(a_rName, kChassisWord, &l_Number) && l_Number <= kLargestChassisNumber) ||
           MatchNumberedWord(a_rName, kUnidentifiedChassisWord, nullptr);
}

// The keys whose values the section index holds.
bool IsIndexedKey(const char* a_pKey)
{
    // This list must name the keys that SectionIndex reads. If the index came to hold another key
    // that is missing here, SetText and RemoveText would change that key and leave an outdated
    // index behind for the next search.
    for (const char* l_pIndexed : {kEntryBridgeKey, kVendorKey, kModelKey, kSerialNumberKey})
    {
        if (a_pKey && std::strcmp(a_pKey, l_pIndexed) == 0) return true;
    }
    return false;
}

bool IsChassisKind(u32 a_Kind)
{
    // The kind must equal one chassis kind; a mask that combines both is no chassis kind. The
    // controller test below differs: one controller bit is enough for it.
    return a_Kind == kKindPxi1Chassis || a_Kind == kKindPxieChassis;
}

bool IsControllerSectionKind(u32 a_Kind)
{
    // PXI-1 and PXI Express embedded controllers share the single "Controller" section, so either
    // bit leads there.
    return (a_Kind & (kKindPxi1EmbeddedController | kKindPxieEmbeddedController)) != 0;
}

// The text of an entry bridge as the file keeps it: the hops alone on root bus 0, the driver form with its
// root bus otherwise, so that a chassis behind another root bus finds its section again.
void SlotPathText(const cSlotPath& a_rPath, std::string& a_rText, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_rPath.GetRootBus() == 0) return a_rPath.ToString(a_rText, a_rStatus);
    cAllocator l_Text;
    a_rPath.ToDriverText(l_Text, a_rStatus);
    CatchBadAlloc(a_rStatus, [&] { a_rText.assign(l_Text.Text(), static_cast<size_t>(l_Text.Length())); });
}

// UTF-8 to the system's ANSI code page, which the file's readers expect. A character that the code page
// cannot hold gives -313325 rather than a text that would never match again.
void Utf8ToAnsi(const std::string& a_rText, std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::wstring l_Wide;
    ToWide(a_rText.c_str(), l_Wide, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;
    // An empty text needs its own way out, because WideCharToMultiByte fails when it is given a
    // length of zero.
    if (l_Wide.empty())
    {
        a_rOut.clear();
        return;
    }
    BOOL l_UsedDefault = FALSE;
    // This first call only measures and reports whether a character would be replaced. Without
    // WC_NO_BEST_FIT_CHARS Windows could swap a character for a similar one and not report it, and
    // the stored serial number would then differ from the chassis's own. The given length leaves
    // out the terminator, so the size does too.
    const int l_Size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, l_Wide.c_str(),
                                           static_cast<int>(l_Wide.size()), nullptr, 0, nullptr, &l_UsedDefault);
    if (l_Size <= 0 || l_UsedDefault) return Fail(a_rStatus, kStatusMalformedText);
    CatchBadAlloc(a_rStatus, [&] {
        std::string l_Ansi(static_cast<size_t>(l_Size), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, l_Wide.c_str(), static_cast<int>(l_Wide.size()),
                            l_Ansi.data(), l_Size, nullptr, nullptr);
        // The output is replaced once the whole text is converted, so a failed allocation leaves
        // the caller's string as it was.
        a_rOut = std::move(l_Ansi);
    });
}

// Merges a_rFailure into a_rStatus unless it is a_Ignored.
void MergeUnless(tStatus& a_rStatus, const tStatus& a_rFailure, i32 a_Ignored)
{
    if (a_rFailure.Code() != a_Ignored) a_rStatus.MergeFrom(a_rFailure);
}

// A lookup of a key's section that failed: true when it found no section, which the caller may take as
// "nothing there". Any other failure (memory running out, a malformed slot path met on the way) goes into
// a_rStatus, since the section may well exist.
bool FoundNoSection(const tStatus& a_rLookup, tStatus& a_rStatus)
{
    // Three outcomes are possible: the lookup succeeded (false, status untouched), it found no
    // section (true), or it failed otherwise (false, with the error in a_rStatus). A caller that
    // sees false must therefore still test a_rStatus before it uses the section name, as
    // DisableChassis and RemoveKey do.
    if (!a_rLookup.IsError()) return false;
    MergeUnless(a_rStatus, a_rLookup, kStatusComponentNotFound);
    return !a_rStatus.IsError();
}

// What a "Controller" section may lack for it to yield no key: a description of its model, its keys, a
// usable slot path.
bool IsUnusableControllerSection(i32 a_Code)
{
    // Running out of memory is not among these codes, so GetKeys reports it and does not skip the
    // section.
    return a_Code == kStatusDeviceDbNotFound || a_Code == kStatusIniNoKey || a_Code == kStatusIniNoSection ||
           a_Code == kStatusMalformedText || a_Code == nQxPxiDriverTools_1_0::kStatusEmptySlotPath;
}

} // namespace

// No file is touched here; the paths, the notifier and the content come with Open.
cPxiIdentIniWrapper::cPxiIdentIniWrapper(tStatus& a_rStatus) : m_Mutex(a_rStatus) {}

cPxiIdentIniWrapper::~cPxiIdentIniWrapper() = default;

// Empty until Open has built the path. Close does not clear it, so the path can still be asked for
// afterwards.
std::string cPxiIdentIniWrapper::GetPath()
{
    return g_IdentIniPath;
}

std::wstring cPxiIdentIniWrapper::GetPathW()
{
    return g_IdentIniPathW;
}

// ---------------------------------------------------------------------------------------------------------
// Opening, closing and reading the file

void cPxiIdentIniWrapper::Open(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        const char* l_pDirectory = cPxiFilePaths::GetPxiRmPath(a_rStatus);
        // This leaves the lambda alone; the test after ToWide is what takes Open out when there is
        // no directory.
        if (a_rStatus.IsError()) return;
        g_IdentIniPath = std::string(l_pDirectory) + kIdentIniFileName;
    });
    ToWide(g_IdentIniPath.c_str(), g_IdentIniPathW, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;

    CatchBadAlloc(a_rStatus,
                  [&] { m_FileNotifier = std::make_unique<cFileChangeNotifier>(g_IdentIniPathW.c_str(), a_rStatus); });
    if (a_rStatus.IsError())
    {
        // The notifier's constructor reports through the status, so an object can exist although
        // it failed. Dropping it makes RegisterChangeHandler and UnregisterChangeHandler do
        // nothing, as both test the pointer.
        m_FileNotifier.reset();
        return;
    }

    if (IsIdentIniWriteEnabled())
    {
        // Creates an empty file when there is none, so that the first read finds one.
        FILE* l_pFile = _wfopen(g_IdentIniPathW.c_str(), L"r");
        // Mode "a" creates the file but does not truncate it, so content that another process
        // wrote between the two calls survives.
        if (!l_pFile) l_pFile = _wfopen(g_IdentIniPathW.c_str(), L"a");
        if (l_pFile) std::fclose(l_pFile);
    }

    // Open never fails for the file's sake: after the last try the content is the empty one that a failed
    // read leaves.
    tStatus l_Read;
    // The result is dropped on purpose; what became of the read is kept in m_ReadFailed and
    // m_MissingAtRead, which Save and IsReloadNeeded consult.
    ReadWithRetries(false, l_Read);
    // IsReloadNeeded takes a content without this setting as one that must be read again, so from
    // here on a reload depends on the file itself.
    m_IniFile.SetVerifySave(true);
}

void cPxiIdentIniWrapper::ReadWithRetries(bool a_KeepLastFailure, tStatus& a_rStatus)
{
    // The index describes the sections that are about to be replaced. It goes before the first
    // try, so that no outcome of the read leaves it behind.
    m_SectionIndex.reset();
    if (m_Snapshot && !m_Restoring)
    {
        // The read replaces every section: the snapshot copies them all first, or is given up.
        tStatus l_Copy;
        // Sections edited since the snapshot were copied before their first edit. The rest still
        // hold their old values in m_IniFile, and this is the last moment to take them from there.
        CatchBadAlloc(l_Copy, [&] {
            for (tSectionSnapshot& l_rSection : m_Snapshot->m_Sections)
            {
                if (!l_rSection.m_Copied) CopySection(l_rSection);
            }
        });
        // A partly copied snapshot could not tell which values belong to the time it was taken.
        // Without one, RestoreSnapshot returns and changes nothing.
        if (l_Copy.IsError()) m_Snapshot.reset();
    }
    tStatus l_Try;
    // Open gives up without the pause after its last try; Reload pauses after every one.
    if (RetryWithDelay(kFileTries, kFileRetryDelayMs, a_KeepLastFailure, [&] {
            // The status must be clean for each try, or the error of the first one would make a
            // later successful read look failed and use up the remaining tries.
            l_Try.Clear();
            m_IniFile.Open(g_IdentIniPath.c_str(), 0, l_Try);
            return !l_Try.IsError();
        }))
    {
        // The content now matches the file, so the reasons for Save to refuse and for
        // IsReloadNeeded to insist on a read are gone.
        m_ReadFailed = false;
        m_MissingAtRead = false;
        m_RereadPending = false;
        return;
    }
    // The two kinds of failure have different consequences. A file that exists but could not be
    // read must not be overwritten with the empty content, so Save refuses. A missing file has
    // nothing to lose: Save may create it, and IsReloadNeeded asks for no read until it appears.
    const bool l_Exists = FileExists(g_IdentIniPathW.c_str());
    m_ReadFailed = l_Exists;
    m_MissingAtRead = !l_Exists;
    if (a_KeepLastFailure) a_rStatus.MergeFrom(l_Try);
}

void cPxiIdentIniWrapper::Close()
{
    m_FileNotifier.reset();
    // The index would otherwise outlive the content it was built from and answer searches after
    // the close.
    m_SectionIndex.reset();
    m_IniFile.Close();
}

void cPxiIdentIniWrapper::TokenizeSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rTokens,
                                              tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    SplitSectionName(a_rName, a_rTokens, a_rStatus);
}

// Sorts a section by the words of its name and, for a plain "Chassis" section, by the keys in it.
// A name that cannot be split, a chassis number out of range and the reservation sections give
// kIdentSectionNone, so GetKeys passes them over.
u32 cPxiIdentIniWrapper::ClassifySection(const std::string& a_rName)
{
    tStatus l_Status;
    std::map<std::string, i32> l_Tokens;
    TokenizeSectionName(a_rName, l_Tokens, l_Status);
    if (l_Status.IsError()) return kIdentSectionNone;
    if (l_Tokens.count(kChassisWord) && HasChassisNumberOutOfRange(a_rName)) return kIdentSectionNone;
    if (l_Tokens.size() == 1)
    {
        const std::string& l_rText = l_Tokens.begin()->first;
        if (l_rText == kControllerSection) return kIdentSectionController;
        if (l_rText == kUnidentifiedChassisWord) return kIdentSectionUnidentified;
        if (l_rText == kChassisWord)
        {
            tStatus l_Serial;
            // The serial number is tested first, so a section that holds both keys counts as PXI
            // Express. One with neither identifies no chassis, whatever else it holds.
            if (m_IniFile.KeyExists(a_rName.c_str(), kSerialNumberKey, l_Serial)) return kIdentSectionPxieChassis;
            tStatus l_Bridge;
            if (m_IniFile.KeyExists(a_rName.c_str(), kEntryBridgeKey, l_Bridge)) return kIdentSectionPxi1Chassis;
            return kIdentSectionNone;
        }
        return kIdentSectionNone;
    }
    // The map sorts the words, so their order in the name is lost and they are tested by count and
    // presence: "Chassis2TriggerRoutingSource" passes with its two words.
    if (l_Tokens.size() == 2 && l_Tokens.count(kChassisWord) && l_Tokens.count(kRoutingSuffix))
    {
        return kIdentSectionRouting;
    }
    return kIdentSectionNone;
}

// Finds the name of the section that describes a_pKey; the caller holds the mutex. A PXI-1 chassis
// is matched by the place of its entry bridge, a PXI Express chassis by vendor, model and serial
// number, and a controller by the one section there is, without comparing its content. The chassis
// number plays no part, so a renumbered chassis is still found.
void cPxiIdentIniWrapper::FindSectionForKey(const cPxiComponentKey* a_pKey, std::string& a_rSection, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey) return Fail(a_rStatus, kStatusItemNotFound);
    if (IsControllerSectionKind(a_pKey->m_Kind))
    {
        if (!m_IniFile.SectionExists(kControllerSection, a_rStatus))
        {
            return Fail(a_rStatus, kStatusComponentNotFound);
        }
        CatchBadAlloc(a_rStatus, [&] { a_rSection = kControllerSection; });
        return;
    }
    if (!IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusOperationNotSupported);

    const auto* l_pPxi1Key = dynamic_cast<const cPxi1ChassisKey*>(a_pKey);
    const auto* l_pPxieKey = dynamic_cast<const cPxieChassisKey*>(a_pKey);
    // The search below reads fields of the derived key, so the kind and the real type of the
    // object must agree. A key that claims a kind its object does not have is refused here.
    if (a_pKey->m_Kind == kKindPxi1Chassis ? !l_pPxi1Key : !l_pPxieKey) return Fail(a_rStatus, kStatusItemNotFound);

    // Null comes with an error in a_rStatus. It must not be reported as "no section", or a caller
    // could add the chassis a second time.
    const tSectionIndex* l_pIndex = SectionIndex(a_rStatus);
    if (!l_pIndex) return;
    for (const tIndexedSection& l_rSection : *l_pIndex)
    {
        bool l_Match = false;
        if (l_pPxi1Key)
        {
            // A section without the key is another chassis's.
            if (!l_rSection.m_HasEntryBridge) continue;
            // A malformed path in any section considered ends the search.
            if (l_rSection.m_EntryBridgeParse.Code() != 0) a_rStatus.MergeFrom(l_rSection.m_EntryBridgeParse);
            // File order matters here: a malformed path ahead of the matching section fails the
            // search, one after it goes unseen because the search has already returned.
            if (a_rStatus.IsError()) return;
            const cSlotPath& l_rPath = l_rSection.m_EntryBridge;
            l_Match = IsSamePlace(l_rPath, l_pPxi1Key->m_SlotPath);
        }
        else
        {
            // All three texts must be equal. The index holds the serial number in UTF-8, as the
            // key does, so the two compare directly.
            l_Match = l_rSection.m_HasIdentity && l_rSection.m_Vendor == l_pPxieKey->m_Vendor &&
                      l_rSection.m_Model == l_pPxieKey->m_Model &&
                      l_rSection.m_SerialNumber == l_pPxieKey->m_SerialNumber;
        }
        if (l_Match)
        {
            CatchBadAlloc(a_rStatus, [&] { a_rSection = l_rSection.m_Name; });
            return;
        }
    }
    // This code is reserved for a search that went through all the sections: FoundNoSection,
    // HasKey and UpdateChassis take it, and no other, as "the file does not hold it".
    if (!a_rStatus.IsError()) Fail(a_rStatus, kStatusComponentNotFound);
}

// Returns the cached index or builds it by reading the chassis sections once. The pointer holds
// until the index is dropped, which an edit of an indexed key, a deleted or renamed section and a
// new read of the file do, so it must not be kept across an edit.
const cPxiIdentIniWrapper::tSectionIndex* cPxiIdentIniWrapper::SectionIndex(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    if (m_SectionIndex) return &*m_SectionIndex;
    // The index is built in a local and stored when complete. A build that fails leaves no index,
    // and the next search starts afresh.
    tSectionIndex l_Index;
    CatchBadAlloc(a_rStatus, [&] {
        std::vector<std::string> l_Names;
        m_IniFile.GetSectionNames(l_Names, a_rStatus);
        for (const std::string& l_rName : l_Names)
        {
            if (a_rStatus.IsError()) return;
            // Trigger line sections and the controller section describe no chassis and stay out,
            // so adding one does not make the index incomplete.
            if (!IsChassisSectionName(l_rName)) continue;
            tIndexedSection& l_rSection = l_Index.emplace_back();
            l_rSection.m_Name = l_rName;
            // Memory running out while a section is read fails the build: the section would look absent.
            tStatus l_Read;
            std::string l_Text;
            m_IniFile.GetString(l_rName.c_str(), kEntryBridgeKey, l_Text, l_Read);
            if (IsMemoryExhausted(l_Read)) return static_cast<void>(a_rStatus.MergeFrom(l_Read));
            if (!l_Read.IsError())
            {
                l_rSection.m_HasEntryBridge = true;
                // The result of the parse is stored with the section and not reported here. It
                // concerns searches for a PXI-1 chassis; a search for a PXI Express chassis does
                // not look at it.
                l_rSection.m_EntryBridge.Parse(l_Text.c_str(), l_rSection.m_EntryBridgeParse);
                // Only what the text itself says may be kept for the searches to come.
                if (IsMemoryExhausted(l_rSection.m_EntryBridgeParse))
                    return static_cast<void>(a_rStatus.MergeFrom(l_rSection.m_EntryBridgeParse));
            }
            // One status serves the three reads and the conversion, so a single missing key leaves
            // the section without an identity. A section with an entry bridge alone is still found
            // by its place.
            tStatus l_Identity;
            m_IniFile.GetString(l_rName.c_str(), kVendorKey, l_rSection.m_Vendor, l_Identity);
            m_IniFile.GetString(l_rName.c_str(), kModelKey, l_rSection.m_Model, l_Identity);
            m_IniFile.GetString(l_rName.c_str(), kSerialNumberKey, l_rSection.m_SerialNumber, l_Identity);
            // The file holds the serial number in the system's ANSI code page, while keys hold
            // UTF-8. Without the conversion a serial number with characters beyond ASCII would not
            // match its own section.
            AnsiToUtf8(l_rSection.m_SerialNumber.c_str(), l_rSection.m_SerialNumber, l_Identity);
            if (IsMemoryExhausted(l_Identity)) return static_cast<void>(a_rStatus.MergeFrom(l_Identity));
            l_rSection.m_HasIdentity = !l_Identity.IsError();
        }
    });
    if (a_rStatus.IsError()) return nullptr;
    m_SectionIndex = std::move(l_Index);
    return &*m_SectionIndex;
}

// A section that gains only keys the index does not hold stays out of every search, so that such an edit,
// even one that makes a section, keeps the index. The index goes before the edit, so that an edit failing
// half-way leaves none behind.
void cPxiIdentIniWrapper::SetText(const char* a_pSection, const char* a_pKey, const char* a_pValue, tStatus& a_rStatus)
{
    // The copy reads the old values from m_IniFile, so it must come before the edit. It also
    // returns false for a status already in error, which lets callers chain edits and test the
    // status once at the end.
    if (!CopyBeforeEdit(a_pSection, a_rStatus)) return;
    if (IsIndexedKey(a_pKey)) m_SectionIndex.reset();
    m_IniFile.SetString(a_pSection, a_pKey, a_pValue, a_rStatus);
}

void cPxiIdentIniWrapper::RemoveText(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus)
{
    if (!CopyBeforeEdit(a_pSection, a_rStatus)) return;
    if (IsIndexedKey(a_pKey)) m_SectionIndex.reset();
    m_IniFile.RemoveKey(a_pSection, a_pKey, a_rStatus);
}

void cPxiIdentIniWrapper::DeleteSection(const char* a_pSection, tStatus& a_rStatus)
{
    if (!CopyBeforeEdit(a_pSection, a_rStatus)) return;
    // Dropped for any section, without asking whether the index holds it; the price is one rebuild
    // at the next search.
    m_SectionIndex.reset();
    m_IniFile.RemoveSection(a_pSection, a_rStatus);
}

void cPxiIdentIniWrapper::RenameSection(const char* a_pSection, const char* a_pNewName, tStatus& a_rStatus)
{
    // A rename ends one section and fills another. Both names may be in the snapshot, so both are
    // copied while their old values are still there.
    if (!CopyBeforeEdit(a_pSection, a_rStatus) || !CopyBeforeEdit(a_pNewName, a_rStatus)) return;
    m_SectionIndex.reset();
    m_IniFile.RenameSection(a_pSection, a_pNewName, a_rStatus);
}

void cPxiIdentIniWrapper::SetNumberList(const char* a_pSection, const char* a_pKey, const std::list<i32>& a_rValues,
                                        tStatus& a_rStatus)
{
    // Number lists follow the same order as single texts: copy, drop the index if the key is in
    // it, then edit.
    if (!CopyBeforeEdit(a_pSection, a_rStatus)) return;
    if (IsIndexedKey(a_pKey)) m_SectionIndex.reset();
    m_IniFile.SetI32List(a_pSection, a_pKey, a_rValues, a_rStatus);
}

// Gives the snapshot its copy-on-write: a section's values are copied before its first edit and
// not again, so an edit of two sections costs two copies however large the file is. Returns
// whether the edit may go on. A section made after the snapshot is not in its list and needs no
// copy, because a restore deletes it whole.
bool cPxiIdentIniWrapper::CopyBeforeEdit(const char* a_pSection, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    // While a restore runs, its own edits must not be copied, or the saved values could be mixed
    // with those being undone.
    if (!m_Snapshot || m_Restoring) return true;
    CatchBadAlloc(a_rStatus, [&] {
        for (tSectionSnapshot& l_rSection : m_Snapshot->m_Sections)
        {
            // Names are compared without regard to case, so an edit addressed to "chassis1" still
            // copies "Chassis1".
            if (!l_rSection.m_Copied && IniCompareNoCase(l_rSection.m_Name.c_str(), a_pSection) == 0)
                CopySection(l_rSection);
        }
    });
    return !a_rStatus.IsError();
}

void cPxiIdentIniWrapper::CopySection(tSectionSnapshot& a_rSection)
{
    // A copy that runs out of memory half-way is started again by the next edit.
    a_rSection.m_Values.clear();
    for (const char* l_pKey : kKnownKeys)
    {
        // Each key gets its own status, so that a key the section lacks does not end the copy.
        tStatus l_Read;
        std::string l_Value;
        m_IniFile.GetString(a_rSection.m_Name.c_str(), l_pKey, l_Value, l_Read);
        // A key left out of the copy would be removed by a restore: a read that ran out of memory fails the
        // copy like an allocation of its own.
        if (IsMemoryExhausted(l_Read)) throw std::bad_alloc();
        // A key that is absent leaves no entry. The restore reads that gap as "was not there" and
        // removes the key if the change set added it.
        if (!l_Read.IsError()) a_rSection.m_Values.emplace_back(l_pKey, std::move(l_Value));
    }
    // Set last, so an exception above leaves the section marked as not copied.
    a_rSection.m_Copied = true;
}

// Builds a new key of a_Kind from the texts of a section. On success the caller owns *a_ppKey; on
// a failure after the argument checks it is null. The caller chooses a kind that fits the section,
// since a missing key of that kind is an error here.
void cPxiIdentIniWrapper::CreateKeyFromSection(const std::string& a_rSection, u32 a_Kind, cPxiComponentKey** a_ppKey,
                                               tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppKey) return Fail(a_rStatus, kStatusInvalidArgument);
    *a_ppKey = nullptr;
    // The key stays owned here until the very end, so an error after it was made, such as a
    // malformed slot path, deletes it.
    std::unique_ptr<cPxiComponentKey> l_pKey;
    const char* l_pSection = a_rSection.c_str();
    CatchBadAlloc(a_rStatus, [&] {
        switch (a_Kind)
        {
        case kKindPxi1Chassis:
        {
            std::string l_Text;
            m_IniFile.GetString(l_pSection, kEntryBridgeKey, l_Text, a_rStatus);
            if (a_rStatus.IsError()) return;
            auto l_pChassisKey = std::make_unique<cPxi1ChassisKey>();
            l_pChassisKey->m_SlotPath.Parse(l_Text.c_str(), a_rStatus);
            l_pKey = std::move(l_pChassisKey);
            return;
        }
        case kKindPxieChassis:
        {
            std::string l_Vendor;
            std::string l_Model;
            std::string l_Serial;
            m_IniFile.GetString(l_pSection, kVendorKey, l_Vendor, a_rStatus);
            m_IniFile.GetString(l_pSection, kModelKey, l_Model, a_rStatus);
            m_IniFile.GetString(l_pSection, kSerialNumberKey, l_Serial, a_rStatus);
            AnsiToUtf8(l_Serial.c_str(), l_Serial, a_rStatus);
            if (a_rStatus.IsError()) return;
            l_pKey = std::make_unique<cPxieChassisKey>(l_Vendor.c_str(), l_Model.c_str(), l_Serial.c_str(), a_rStatus);
            return;
        }
        case kKindPxi1EmbeddedController:
        {
            std::string l_Text;
            std::string l_Vendor;
            std::string l_Model;
            m_IniFile.GetString(l_pSection, kEntryBridgeKey, l_Text, a_rStatus);
            m_IniFile.GetString(l_pSection, kVendorKey, l_Vendor, a_rStatus);
            m_IniFile.GetString(l_pSection, kModelKey, l_Model, a_rStatus);
            cPxiOstDeviceDbManager* l_pDatabase = nullptr;
            cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
            if (a_rStatus.IsError()) return;
            iPxiDeviceIni* l_pDescription = nullptr;
            // Only the result of the lookup counts, not the description: a vendor and model that
            // the database does not know stop the key from being made.
            l_pDatabase->FindDevice(kDeviceDbPxi1EmbeddedController, l_Vendor.c_str(), l_Model.c_str(), &l_pDescription,
                                    a_rStatus);
            cSlotPath l_Path;
            l_Path.Parse(l_Text.c_str(), a_rStatus);
            if (a_rStatus.IsError()) return;
            l_pKey = std::make_unique<cPxi1ControllerKey>(kKindPxi1EmbeddedController, l_Path, a_rStatus);
            return;
        }
        default:
            // Other kinds, the PXI Express embedded controller among them, cannot be made from a
            // section.
            Fail(a_rStatus, kStatusItemNotFound);
        }
    });
    if (a_rStatus.IsError()) return;
    *a_ppKey = l_pKey.release();
}

// "Chassis2" gives "Chassis2TriggerRoutingSource". The name is derived from the chassis section
// that is found, and whether the routing section itself exists is not tested. The caller holds the
// mutex.
void cPxiIdentIniWrapper::GetRoutingSectionName(const cPxiComponentKey* a_pKey, std::string& a_rName,
                                                tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] { a_rName = l_Section + kRoutingSuffix; });
}

// Appends a key for each section whose kind is in a_KindMask, in the order of the section names.
// The caller owns the keys, including those appended before a failure ended the listing.
void cPxiIdentIniWrapper::GetKeys(u32 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    std::vector<std::string> l_Names;
    CatchBadAlloc(a_rStatus, [&] { m_IniFile.GetSectionNames(l_Names, a_rStatus); });
    for (const std::string& l_rName : l_Names)
    {
        if (a_rStatus.IsError()) return;
        const u32 l_SectionKind = ClassifySection(l_rName);
        u32 l_KeyKind = 0;
        // An unidentified section yields a PXI-1 key as well: it has an entry bridge, and that is
        // all such a key is made from.
        if ((l_SectionKind == kIdentSectionUnidentified || l_SectionKind == kIdentSectionPxi1Chassis) &&
            (a_KindMask & kKindPxi1Chassis))
        {
            l_KeyKind = kKindPxi1Chassis;
        }
        else if (l_SectionKind == kIdentSectionPxieChassis && (a_KindMask & kKindPxieChassis))
        {
            l_KeyKind = kKindPxieChassis;
        }
        else if (l_SectionKind == kIdentSectionController && (a_KindMask & kKindPxi1EmbeddedController))
        {
            l_KeyKind = kKindPxi1EmbeddedController;
        }
        else
        {
            continue;
        }

        cPxiComponentKey* l_pKey = nullptr;
        if (l_KeyKind == kKindPxi1EmbeddedController)
        {
            // A controller that no description knows, or without a usable slot path, yields no key. Any other
            // failure is no answer about the section: dropping it would have the host's controller written
            // over the user's.
            tStatus l_Make;
            // The section's result goes into its own status, because a controller that cannot be
            // used is skipped while a_rStatus must stay clean for the sections that follow.
            CreateKeyFromSection(l_rName, l_KeyKind, &l_pKey, l_Make);
            if (l_Make.IsError() && !IsUnusableControllerSection(l_Make.Code()))
                return static_cast<void>(a_rStatus.MergeFrom(l_Make));
            if (l_Make.IsError()) continue;
        }
        else
        {
            // Chassis sections get no such leniency: one that cannot be turned into a key fails
            // the whole listing.
            CreateKeyFromSection(l_rName, l_KeyKind, &l_pKey, a_rStatus);
            if (a_rStatus.IsError()) return;
        }
        AppendOwnedKey(a_rKeys, l_pKey, a_rStatus);
    }
}

void cPxiIdentIniWrapper::GetStringAttribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, std::string& a_rValue,
                                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    // The section is looked up before the attribute is examined, so an unsupported attribute of an
    // unknown chassis reports the failed lookup.
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    if (a_rStatus.IsError()) return;
    switch (a_Attribute)
    {
    case kStoreAttrVendor:
        return m_IniFile.GetString(l_Section.c_str(), kVendorKey, a_rValue, a_rStatus);
    case kStoreAttrModel:
        return m_IniFile.GetString(l_Section.c_str(), kModelKey, a_rValue, a_rStatus);
    case kStoreAttrSerialNumber:
        m_IniFile.GetString(l_Section.c_str(), kSerialNumberKey, a_rValue, a_rStatus);
        if (a_rStatus.IsError()) return;
        // Callers get UTF-8, as in the keys; vendor and model are handed out as the file holds
        // them.
        return AnsiToUtf8(a_rValue.c_str(), a_rValue, a_rStatus);
    default:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    }
}

void cPxiIdentIniWrapper::GetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32* a_pValue,
                                          tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pValue) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    // A failed lookup does not end the call here. Some attributes still get a value, such as the
    // kind or a 0 for a flag, but the lookup's error stays in a_rStatus.
    const bool l_Found = !a_rStatus.IsError();

    switch (a_Attribute)
    {
    case kStoreAttrChassisNumber:
    {
        if (!l_Found) return;
        // A controller key finds a section too, but that section carries no chassis number.
        if (!IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusAttributeNotSupported);
        u32 l_Number = 0;
        // The number is stored in the section's name and in no key: "Chassis7" gives 7. That is
        // why changing the number means renaming sections (MoveSections).
        if (!MatchNumberedWord(l_Section, kChassisWord, &l_Number)) return Fail(a_rStatus, kStatusBadIdentIniValue);
        *a_pValue = l_Number;
        return;
    }
    case kStoreAttrSupportsRouting:
    {
        std::string l_Text;
        m_IniFile.GetString(l_Section.c_str(), kSupportsRoutingKey, l_Text, a_rStatus);
        // Unlike "Disabled" and "UserCreated", a missing "SupportsRouting" is an error here and
        // not a "false".
        if (a_rStatus.IsError()) return;
        *a_pValue = l_Text == kTrue ? 1 : 0;
        return;
    }
    case kStoreAttrUserCreated:
    case kStoreAttrDisabled:
    {
        *a_pValue = 0;
        if (!l_Found) return;
        tStatus l_Read;
        std::string l_Text;
        m_IniFile.GetString(l_Section.c_str(), a_Attribute == kStoreAttrUserCreated ? kUserCreatedKey : kDisabledKey,
                            l_Text, l_Read);
        if (!l_Read.IsError()) *a_pValue = l_Text == kTrue ? 1 : 0;
        // A missing key is a "false".
        return MergeUnless(a_rStatus, l_Read, kStatusIniNoKey);
    }
    case kStoreAttrKind:
        *a_pValue = a_pKey ? a_pKey->m_Kind : 0;
        return;
    // Tells from the section's form alone: a chassis that has no section yields 0.
    case kStoreAttrUnidentified:
        *a_pValue = l_Found && ClassifySection(l_Section) == kIdentSectionUnidentified ? 1 : 0;
        return;
    default:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    }
}

void cPxiIdentIniWrapper::GetTriggerBusList(const cPxiComponentKey* a_pKey, std::list<i32>& a_rBuses,
                                            tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    m_IniFile.GetI32List(l_Section.c_str(), kTriggerBusListKey, a_rBuses, a_rStatus);
}

void cPxiIdentIniWrapper::GetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32* a_pSource,
                                                  tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    if (!a_pSource) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    GetRoutingSectionName(a_pKey, l_Section, a_rStatus);
    u32 l_Supported = 0;
    // This call takes m_Mutex again on the same thread, so the mutex must allow nested entry;
    // several methods here rely on that.
    GetU32Attribute(a_pKey, kStoreAttrSupportsRouting, &l_Supported, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (!l_Supported) return Fail(a_rStatus, kStatusRoutingNotSupported);
    // The routing check comes first, so a line beyond the last reports kStatusRoutingNotSupported
    // on a chassis that cannot route.
    if (a_Line > kLastTriggerLine) return Fail(a_rStatus, kStatusInvalidArgument);
    std::string l_Word;
    m_IniFile.GetString(l_Section.c_str(), TriggerLineKey(a_Line).c_str(), l_Word, a_rStatus);
    if (a_rStatus.IsError()) return;
    // An unknown word, one spelt in another case included, is an error, and *a_pSource then keeps
    // its old value.
    if (!ValueOf(kRouteWords, l_Word, a_pSource)) Fail(a_rStatus, kStatusBadIdentIniValue);
}

void cPxiIdentIniWrapper::GetTriggerRoutingSources(const cPxiComponentKey* a_pKey, std::vector<u32>& a_rSources,
                                                   tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    tFastMutexLock l_Lock(m_Mutex);
    u32 l_Supported = 0;
    GetU32Attribute(a_pKey, kStoreAttrSupportsRouting, &l_Supported, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (!l_Supported) return Fail(a_rStatus, kStatusRoutingNotSupported);
    std::string l_RoutingSection;
    GetRoutingSectionName(a_pKey, l_RoutingSection, a_rStatus);
    for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
    {
        std::string l_Word;
        m_IniFile.GetString(l_RoutingSection.c_str(), TriggerLineKey(l_Line).c_str(), l_Word, a_rStatus);
        // After the first failure the status stays in error and the remaining lines are passed
        // over, so the vector ends with the line before the one that failed.
        if (a_rStatus.IsError()) continue;
        u32 l_Source = 0;
        if (!ValueOf(kRouteWords, l_Word, &l_Source))
        {
            Fail(a_rStatus, kStatusBadIdentIniValue);
            continue;
        }
        // Values are appended and the vector is not cleared: position n is line n only if the
        // caller passes an empty one.
        CatchBadAlloc(a_rStatus, [&] { a_rSources.push_back(l_Source); });
    }
}

// The section that holds the reservations of a_Bus of the chassis of a_pKey: -313038 for a bus outside the
// chassis's list or a line beyond the last. The caller holds the mutex.
void cPxiIdentIniWrapper::FindReservationSection(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line,
                                                 std::string& a_rSection, tStatus& a_rStatus)
{
    std::string l_Chassis;
    FindSectionForKey(a_pKey, l_Chassis, a_rStatus);
    std::list<i32> l_Buses;
    CatchBadAlloc(a_rStatus, [&] { m_IniFile.GetI32List(l_Chassis.c_str(), kTriggerBusListKey, l_Buses, a_rStatus); });
    if (a_rStatus.IsError()) return;
    // The file's list holds signed numbers, so the bus is brought to the same type before it is
    // compared.
    const auto l_Listed = std::find(l_Buses.begin(), l_Buses.end(), static_cast<i32>(a_Bus));
    if (l_Listed == l_Buses.end()) return Fail(a_rStatus, kStatusInvalidArgument);
    if (a_Line > kLastTriggerLine) return Fail(a_rStatus, kStatusInvalidArgument);
    // Named after the list's entry, as every other reader and writer of the sections names them.
    CatchBadAlloc(a_rStatus, [&] { a_rSection = ReservationSectionName(l_Chassis, *l_Listed); });
}

void cPxiIdentIniWrapper::GetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32* a_pReservation,
                                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    if (!a_pReservation) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    // The check of bus and line is part of this lookup, so a bad one gives an error before any
    // section name is built.
    FindReservationSection(a_pKey, a_Bus, a_Line, l_Section, a_rStatus);
    if (a_rStatus.IsError()) return;
    std::string l_Word;
    m_IniFile.GetString(l_Section.c_str(), TriggerLineKey(a_Line).c_str(), l_Word, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (!ValueOf(kReservationWords, l_Word, a_pReservation)) Fail(a_rStatus, kStatusBadIdentIniValue);
}

void cPxiIdentIniWrapper::GetLineReservations(const cPxiComponentKey* a_pKey,
                                              std::vector<std::vector<u32>>& a_rReservations, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    std::list<i32> l_Buses;
    CatchBadAlloc(a_rStatus, [&] {
        m_IniFile.GetI32List(l_Section.c_str(), kTriggerBusListKey, l_Buses, a_rStatus);
        if (a_rStatus.IsError()) return;
        // Rows follow the order of "TriggerBusList", not the bus numbers: with the list 1, 3 the
        // reservations of bus 3 are in row 1. SetLineReservations expects the same order.
        a_rReservations.resize(l_Buses.size());
        size_t l_Position = 0;
        for (const i32 l_Bus : l_Buses)
        {
            const std::string l_Reservations = ReservationSectionName(l_Section, l_Bus);
            for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
            {
                std::string l_Word;
                m_IniFile.GetString(l_Reservations.c_str(), TriggerLineKey(l_Line).c_str(), l_Word, a_rStatus);
                if (a_rStatus.IsError()) continue;
                u32 l_Value = 0;
                if (!ValueOf(kReservationWords, l_Word, &l_Value))
                {
                    Fail(a_rStatus, kStatusBadIdentIniValue);
                    continue;
                }
                // Each row is appended to as well, so rows that the caller passes in must be empty
                // for the column to be the line.
                a_rReservations[l_Position].push_back(l_Value);
            }
            ++l_Position;
        }
    });
}

bool cPxiIdentIniWrapper::HasKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    tFastMutexLock l_Lock(m_Mutex);
    // The lookup has its own status, so that an absent section is a plain false. False with an
    // error in a_rStatus means that the answer is unknown. A disabled chassis still has its
    // section and gives true.
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, l_Lookup);
    if (!l_Lookup.IsError()) return true;
    MergeUnless(a_rStatus, l_Lookup, kStatusComponentNotFound);
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

void cPxiIdentIniWrapper::WriteDefaultRoutingSources(const char* a_pChassisSection, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassisSection) return Fail(a_rStatus, kStatusInvalidArgument);
    CatchBadAlloc(a_rStatus, [&] {
        const std::string l_Section = std::string(a_pChassisSection) + kRoutingSuffix;
        for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
        {
            // The first text written creates the section if it is missing. Routes that an existing
            // section holds are overwritten with "none".
            SetText(l_Section.c_str(), TriggerLineKey(l_Line).c_str(), WordOf(kRouteWords, kRouteSourceNone),
                    a_rStatus);
        }
    });
}

void cPxiIdentIniWrapper::WriteDefaultReservations(const char* a_pChassisSection, u32 a_Bus, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Bus 0 is refused: the default reservations are written for numbered buses from 1 on.
    if (!a_pChassisSection || a_Bus == 0) return Fail(a_rStatus, kStatusInvalidArgument);
    CatchBadAlloc(a_rStatus, [&] {
        // Named after the bus as "TriggerBusList" holds it, as the readers name the section.
        const std::string l_Section = ReservationSectionName(a_pChassisSection, static_cast<i32>(a_Bus));
        for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
        {
            // Every line of the bus starts as "dynamic", whatever an existing section of that name
            // held.
            SetText(l_Section.c_str(), TriggerLineKey(l_Line).c_str(), WordOf(kReservationWords, kReservationDynamic),
                    a_rStatus);
        }
    });
}

void cPxiIdentIniWrapper::NextUnidentifiedSectionName(std::string& a_rName, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        // Takes the lowest free number, so a gap is filled: with 1 and 3 in use the name ends in
        // 2. The loop stops when the counter wraps to 0.
        for (u32 l_Number = 1; l_Number != 0; ++l_Number)
        {
            a_rName = kUnidentifiedChassisWord + std::to_string(l_Number);
            if (!m_IniFile.SectionExists(a_rName.c_str(), a_rStatus) || a_rStatus.IsError()) break;
        }
    });
    // A failed search may have stopped at a name that is in use, so no name is returned.
    if (a_rStatus.IsError()) a_rName.clear();
}

void cPxiIdentIniWrapper::WriteUnidentifiedChassis(const cSlotPath& a_rEntryBridge, bool a_UserCreated,
                                                   tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Section;
    NextUnidentifiedSectionName(l_Section, a_rStatus);
    std::string l_Path;
    SlotPathText(a_rEntryBridge, l_Path, a_rStatus);
    // Vendor and model are left out, so the section can be found by its entry bridge alone.
    SetText(l_Section.c_str(), kEntryBridgeKey, l_Path.c_str(), a_rStatus);
    SetText(l_Section.c_str(), kUserCreatedKey, a_UserCreated ? kTrue : kFalse, a_rStatus);
}

// Records a chassis in one of three ways. Without a section it gets a new one, in the short
// unidentified form if vendor or model is empty. A disabled section with the same vendor and model
// is enabled again. A disabled section of a PXI-1 chassis with another vendor or model is
// replaced. An enabled section is refused with kStatusAlreadyExists.
void cPxiIdentIniWrapper::AddChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassis) return Fail(a_rStatus, kStatusInvalidArgument);
    std::string l_Vendor;
    std::string l_Model;
    a_pChassis->GetVendor(l_Vendor, a_rStatus);
    a_pChassis->GetModel(l_Model, a_rStatus);
    if (a_rStatus.IsError()) return;

    tFastMutexLock l_Lock(m_Mutex);
    const cPxiComponentKey* l_pKey = a_pChassis->GetKey();
    auto* l_pPxi1Chassis = dynamic_cast<cPxi1Chassis*>(a_pChassis);
    std::string l_Section;
    tStatus l_Lookup;
    FindSectionForKey(l_pKey, l_Section, l_Lookup);
    // A lookup that failed for another reason ends the call: adding on a guess could leave two
    // sections for one chassis.
    if (l_Lookup.IsError() && !FoundNoSection(l_Lookup, a_rStatus)) return;

    if (l_Lookup.IsError())
    {
        if (l_Vendor.empty() || l_Model.empty())
        {
            // An unidentified record consists of the entry bridge, so it needs a PXI-1 chassis
            // with a slot path key. A PXI Express chassis without vendor or model cannot be
            // recorded.
            const auto* l_pPxi1Key = dynamic_cast<const cPxi1ChassisKey*>(l_pKey);
            if (l_pPxi1Chassis && l_pPxi1Key)
            {
                WriteUnidentifiedChassis(l_pPxi1Key->m_SlotPath, l_pPxi1Chassis->IsUserCreated(), a_rStatus);
            }
            else
            {
                Fail(a_rStatus, kStatusItemNotFound);
            }
            m_Modified = 1;
            return;
        }

        CatchBadAlloc(a_rStatus, [&] { l_Section = kChassisWord + std::to_string(a_pChassis->GetNumber()); });
        // The lookup showed that no section describes this chassis, so one with its number belongs
        // to another and must not be written over.
        if (m_IniFile.SectionExists(l_Section.c_str(), a_rStatus)) return Fail(a_rStatus, kStatusChassisNumberInUse);
        if (a_rStatus.IsError()) return;
        const char* l_pSection = l_Section.c_str();
        SetText(l_pSection, kVendorKey, l_Vendor.c_str(), a_rStatus);
        SetText(l_pSection, kModelKey, l_Model.c_str(), a_rStatus);
        if (l_pPxi1Chassis)
        {
            const auto* l_pPxi1Key = dynamic_cast<const cPxi1ChassisKey*>(l_pKey);
            if (!l_pPxi1Key) return Fail(a_rStatus, kStatusItemNotFound);
            std::string l_Path;
            SlotPathText(l_pPxi1Key->m_SlotPath, l_Path, a_rStatus);
            SetText(l_pSection, kEntryBridgeKey, l_Path.c_str(), a_rStatus);
            SetText(l_pSection, kUserCreatedKey, l_pPxi1Chassis->IsUserCreated() ? kTrue : kFalse, a_rStatus);
        }
        else
        {
            const auto* l_pPxieKey = dynamic_cast<const cPxieChassisKey*>(l_pKey);
            if (!l_pPxieKey) return Fail(a_rStatus, kStatusItemNotFound);
            // The readers take the serial number in the ANSI code page.
            std::string l_Serial;
            Utf8ToAnsi(l_pPxieKey->m_SerialNumber, l_Serial, a_rStatus);
            SetText(l_pSection, kSerialNumberKey, l_Serial.c_str(), a_rStatus);
        }
        // Written out although a missing key means the same, so that a later SetDisabledValue
        // finds a text to compare with.
        SetText(l_pSection, kDisabledKey, kFalse, a_rStatus);
        std::list<i32> l_Buses;
        CatchBadAlloc(a_rStatus, [&] {
            for (const u32 l_Bus : a_pChassis->TriggerBusList()) l_Buses.push_back(static_cast<i32>(l_Bus));
        });
        // The list must be in the section for the reservation sections written below to be found,
        // moved and removed later.
        SetNumberList(l_pSection, kTriggerBusListKey, l_Buses, a_rStatus);
        if (a_pChassis->GetSupportsRouting())
        {
            // The flag and the routing section are written together: with the flag set, the
            // getters expect a word for every line.
            SetText(l_pSection, kSupportsRoutingKey, kTrue, a_rStatus);
            WriteDefaultRoutingSources(l_pSection, a_rStatus);
        }
        else
        {
            SetText(l_pSection, kSupportsRoutingKey, kFalse, a_rStatus);
        }
        for (const u32 l_Bus : a_pChassis->TriggerBusList()) WriteDefaultReservations(l_pSection, l_Bus, a_rStatus);
        if (!a_rStatus.IsError()) m_Modified = 1;
        return;
    }

    // The section exists: only a disabled one may take the chassis again. A missing "Disabled" is a "false";
    // a read that failed otherwise says nothing.
    tStatus l_ReadDisabled;
    std::string l_Disabled;
    m_IniFile.GetString(l_Section.c_str(), kDisabledKey, l_Disabled, l_ReadDisabled);
    MergeUnless(a_rStatus, l_ReadDisabled, kStatusIniNoKey);
    if (a_rStatus.IsError()) return;
    // Any text but "true" counts as enabled, and an enabled chassis cannot be added twice.
    if (l_Disabled != kTrue) return Fail(a_rStatus, kStatusAlreadyExists);
    // A section of an unidentified chassis has no vendor and no model: a missing key is an empty text, or
    // such a section, once disabled, would fail every start of the library.
    std::string l_StoredVendor;
    std::string l_StoredModel;
    tStatus l_ReadVendor;
    m_IniFile.GetString(l_Section.c_str(), kVendorKey, l_StoredVendor, l_ReadVendor);
    MergeUnless(a_rStatus, l_ReadVendor, kStatusIniNoKey);
    tStatus l_ReadModel;
    m_IniFile.GetString(l_Section.c_str(), kModelKey, l_StoredModel, l_ReadModel);
    MergeUnless(a_rStatus, l_ReadModel, kStatusIniNoKey);
    if (a_rStatus.IsError()) return;
    // The same chassis has come back: clearing the flag is enough, and its number, routes and
    // reservations stay as they were stored.
    if (l_StoredVendor == l_Vendor && l_StoredModel == l_Model)
    {
        SetText(l_Section.c_str(), kDisabledKey, kFalse, a_rStatus);
        // Enabling is a change of the file like any other.
        if (!a_rStatus.IsError()) m_Modified = 1;
        return;
    }
    // A PXI-1 key is a place, so a different model may now sit where the disabled one was, and its
    // record can be replaced.
    if (!l_pPxi1Chassis) return Fail(a_rStatus, kStatusAlreadyExists);
    RemoveKey(l_pKey, a_rStatus);
    // With the old section removed, the nested call looks the key up again and writes a new one.
    // If the removal failed, a_rStatus holds the error and the call returns at once.
    AddChassis(a_pChassis, a_rStatus);
}

// Removes the stored record and writes a new one, which means that routes go back to "none",
// reservations to "dynamic" and the chassis is enabled. A chassis that the file does not hold is
// simply added.
void cPxiIdentIniWrapper::UpdateChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassis) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_pChassis->GetKey(), l_Section, l_Lookup);
    if (!l_Lookup.IsError())
        RemoveKey(a_pChassis->GetKey(), a_rStatus);
    else
        MergeUnless(a_rStatus, l_Lookup, kStatusComponentNotFound);
    // Reached after a failed lookup or removal too; AddChassis then returns at its first line
    // because a_rStatus is in error.
    AddChassis(a_pChassis, a_rStatus);
}

void cPxiIdentIniWrapper::SetController(const char* a_Vendor, const char* a_Model, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const char* l_pVendor = OrEmpty(a_Vendor);
    const char* l_pModel = OrEmpty(a_Model);
    tFastMutexLock l_Lock(m_Mutex);
    // Both texts empty, or null, means "no controller" and removes the section. With one of them
    // given, the section is written.
    if (!*l_pVendor && !*l_pModel)
    {
        tStatus l_Remove;
        DeleteSection(kControllerSection, l_Remove);
        // A section that was not there is already what the caller asked for.
        MergeUnless(a_rStatus, l_Remove, kStatusIniNoSection);
        m_Modified = 1;
        return;
    }
    SetText(kControllerSection, kVendorKey, l_pVendor, a_rStatus);
    SetText(kControllerSection, kModelKey, l_pModel, a_rStatus);
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
    if (a_rStatus.IsError()) return;

    // A controller unknown to the database is still stored, so the lookup has its own status and
    // its failure is not reported.
    tStatus l_Find;
    iPxiDeviceIni* l_pDescription = nullptr;
    l_pDatabase->FindDevice(kDeviceDbPxi1EmbeddedController, l_pVendor, l_pModel, &l_pDescription, l_Find);
    std::string l_Path;
    if (!l_Find.IsError() && l_pDescription)
    {
        const auto* l_pEmbedded = dynamic_cast<const cPxi1EmbeddedControllerIni*>(l_pDescription);
        if (!l_pEmbedded) return Fail(a_rStatus, kStatusItemNotFound);
        cSlotPath l_SlotPath;
        l_SlotPath.Assign(l_pEmbedded->GetPciSlotPath(), a_rStatus);
        SlotPathText(l_SlotPath, l_Path, a_rStatus);
    }
    // Written even when empty, so that the slot path of an earlier controller does not stay beside
    // the new vendor and model.
    SetText(kControllerSection, kEntryBridgeKey, l_Path.c_str(), a_rStatus);
    m_Modified = 1;
}

void cPxiIdentIniWrapper::EnableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    // Enabling needs a section, so a chassis that the file does not hold is an error here, while
    // DisableChassis takes it as done.
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    SetDisabledValue(l_Section, kFalse, a_rStatus);
}

void cPxiIdentIniWrapper::DisableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusInvalidArgument);
    tFastMutexLock l_Lock(m_Mutex);
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, l_Lookup);
    // A chassis that the file does not hold is disabled already as far as the file is concerned.
    if (FoundNoSection(l_Lookup, a_rStatus) || a_rStatus.IsError()) return;
    SetDisabledValue(l_Section, kTrue, a_rStatus);
}

void cPxiIdentIniWrapper::SetDisabledValue(const std::string& a_rSection, const char* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tStatus l_Read;
    std::string l_Old;
    // The old text must be read before SetText replaces it; a missing key leaves it empty, which
    // differs from both flag words.
    m_IniFile.GetString(a_rSection.c_str(), kDisabledKey, l_Old, l_Read);
    SetText(a_rSection.c_str(), kDisabledKey, a_pValue, a_rStatus);
    // Only a change is saved; a missing key counts as a change.
    if (!a_rStatus.IsError() && l_Old != a_pValue) m_Modified = 1;
}

void cPxiIdentIniWrapper::RemoveKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    constexpr u32 kStoredKinds =
        kKindPxi1Chassis | kKindPxieChassis | kKindPxi1EmbeddedController | kKindPxieEmbeddedController;
    // Kinds that the file does not store are passed over without an error, so a caller may pass
    // the key of any component.
    if (!a_pKey || !(a_pKey->m_Kind & kStoredKinds)) return;
    tFastMutexLock l_Lock(m_Mutex);
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, l_Lookup);
    // Nothing to remove only when there is no section.
    if (FoundNoSection(l_Lookup, a_rStatus) || a_rStatus.IsError()) return;

    const char* l_pSection = l_Section.c_str();
    // These two forms consist of one section; they have no bus list or routing flag to follow.
    if (IsControllerSectionKind(a_pKey->m_Kind) || ClassifySection(l_Section) == kIdentSectionUnidentified)
    {
        DeleteSection(l_pSection, a_rStatus);
    }
    else
    {
        // The trigger line sections go first, so that a failure leaves the chassis section in place.
        std::list<i32> l_Buses;
        CatchBadAlloc(a_rStatus, [&] {
            // The list must be read before anything is deleted: it is the only record of which
            // reservation sections belong to the chassis.
            m_IniFile.GetI32List(l_pSection, kTriggerBusListKey, l_Buses, a_rStatus);
            for (const i32 l_Bus : l_Buses)
            {
                // When one deletion fails, CopyBeforeEdit turns the later ones away because the
                // status is in error, the one of the chassis section included.
                DeleteSection(ReservationSectionName(l_Section, l_Bus).c_str(), a_rStatus);
            }
            std::string l_Routing;
            m_IniFile.GetString(l_pSection, kSupportsRoutingKey, l_Routing, a_rStatus);
            // A routing section left under a "false" flag is not deleted. If its routes come into
            // use again through MarkRouting, they are first reset to "none".
            if (!a_rStatus.IsError() && l_Routing == kTrue)
            {
                DeleteSection((l_Section + kRoutingSuffix).c_str(), a_rStatus);
            }
        });
        DeleteSection(l_pSection, a_rStatus);
    }
    // Set after a failure too, as some of the sections may already be gone from the content.
    m_Modified = 1;
}

void cPxiIdentIniWrapper::SetStringAttribute(const cPxiComponentKey*, u32, const char*, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Vendor, model and serial number are written with the whole record by AddChassis and
    // SetController, not one at a time.
    Fail(a_rStatus, kStatusOperationNotSupported);
}

void cPxiIdentIniWrapper::SetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32 a_Value,
                                          tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    // Handled before the lookup below, because MarkRouting accepts a chassis without a section and
    // the lookup would report it as an error.
    if (a_Attribute == kStoreAttrSupportsRouting)
    {
        if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusAttributeNotSupported);
        // A flag that turned false leaves the stored routes alone.
        if (a_Value) MarkRouting(a_pKey, a_rStatus);
        return;
    }

    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    if (a_Attribute != kStoreAttrChassisNumber) return Fail(a_rStatus, kStatusAttributeNotSupported);
    if (a_rStatus.IsError()) return;
    if (!IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusAttributeNotSupported);

    std::string l_NewName;
    CatchBadAlloc(a_rStatus, [&] { l_NewName = kChassisWord + std::to_string(a_Value); });
    if (a_rStatus.IsError()) return;
    if (l_NewName != l_Section && m_IniFile.SectionExists(l_NewName.c_str(), a_rStatus))
    {
        // The number is taken, unless its section describes this very chassis.
        tStatus l_Make;
        cPxiComponentKey* l_pOther = nullptr;
        // The occupied section is read as a key of the same kind as a_pKey, so that the two can be
        // compared.
        CreateKeyFromSection(l_NewName, (a_pKey->m_Kind & kKindPxieChassis) ? kKindPxieChassis : kKindPxi1Chassis,
                             &l_pOther, l_Make);
        const std::unique_ptr<cPxiComponentKey> l_pOwned(l_pOther);
        // The chassis already has this number in the file, so the call succeeds without a change.
        if (!l_Make.IsError() && l_pOwned && l_pOwned->Equals(*a_pKey)) return;
        // Without memory the section's owner is unknown, not another chassis.
        if (IsMemoryExhausted(l_Make)) return static_cast<void>(a_rStatus.MergeFrom(l_Make));
        return Fail(a_rStatus, kStatusChassisNumberInUse);
    }
    if (a_rStatus.IsError()) return;
    MoveSections(a_pKey, l_Section, l_NewName, a_rStatus);
}

// Renames the sections of a chassis so that they carry the new number. From "Chassis1" to
// "Chassis4" with bus 2, "Chassis1TriggerBus2Reservations" becomes
// "Chassis4TriggerBus2Reservations", then the routing section follows and "Chassis1" itself goes
// last.
void cPxiIdentIniWrapper::MoveSections(const cPxiComponentKey* a_pKey, const std::string& a_rSection,
                                       const std::string& a_rNewName, tStatus& a_rStatus)
{
    auto l_Move = [&](const std::string& a_rFrom, const std::string& a_rTo) {
        RenameSection(a_rFrom.c_str(), a_rTo.c_str(), a_rStatus);
        // Set after each rename, so that a move which fails later still leaves the content marked
        // as changed.
        if (!a_rStatus.IsError()) m_Modified = 1;
    };
    // An unidentified chassis has no trigger line sections. The rename gives it a "Chassis" name,
    // and it keeps its keys.
    if (ClassifySection(a_rSection) == kIdentSectionUnidentified) return l_Move(a_rSection, a_rNewName);

    std::list<i32> l_Buses;
    CatchBadAlloc(a_rStatus, [&] { m_IniFile.GetI32List(a_rSection.c_str(), kTriggerBusListKey, l_Buses, a_rStatus); });
    for (const i32 l_Bus : l_Buses)
    {
        if (a_rStatus.IsError()) break;
        CatchBadAlloc(a_rStatus, [&] {
            l_Move(ReservationSectionName(a_rSection, l_Bus), ReservationSectionName(a_rNewName, l_Bus));
        });
    }
    std::string l_Routing;
    m_IniFile.GetString(a_rSection.c_str(), kSupportsRoutingKey, l_Routing, a_rStatus);
    if (!a_rStatus.IsError() && l_Routing == kTrue)
    {
        std::string l_RoutingSection;
        // This looks the chassis up by its key and takes the old name from the section found, so
        // the chassis section must not have been renamed yet.
        GetRoutingSectionName(a_pKey, l_RoutingSection, a_rStatus);
        CatchBadAlloc(a_rStatus, [&] { l_Move(l_RoutingSection, a_rNewName + kRoutingSuffix); });
    }
    // Last, so that after a failure above the bus list and the key are still under the old name.
    if (!a_rStatus.IsError()) l_Move(a_rSection, a_rNewName);
}

void cPxiIdentIniWrapper::MarkRouting(const cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    tStatus l_Lookup;
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, l_Lookup);
    // Without a section there is nothing to correct; routing sections belong to "Chassis%u" sections only.
    if (FoundNoSection(l_Lookup, a_rStatus) || a_rStatus.IsError()) return;
    if (!MatchNumberedWord(l_Section, kChassisWord, nullptr, true)) return;
    tStatus l_Read;
    std::string l_Routing;
    m_IniFile.GetString(l_Section.c_str(), kSupportsRoutingKey, l_Routing, l_Read);
    MergeUnless(a_rStatus, l_Read, kStatusIniNoKey);
    // A chassis already marked keeps its stored routes; the reset below is for a change from
    // "false" or from no flag.
    if (a_rStatus.IsError() || l_Routing == kTrue) return;
    SetText(l_Section.c_str(), kSupportsRoutingKey, kTrue, a_rStatus);
    // Every line starts unrouted, also in a routing section that the "false" chassis still has: nothing
    // read those routes while the file said the chassis cannot route, and its reservations do not follow
    // them.
    WriteDefaultRoutingSources(l_Section.c_str(), a_rStatus);
    if (!a_rStatus.IsError()) m_Modified = 1;
}

void cPxiIdentIniWrapper::SetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32 a_Source,
                                                  tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    if (a_Line > kLastTriggerLine) return Fail(a_rStatus, kStatusInvalidArgument);
    u32 l_Supported = 0;
    GetU32Attribute(a_pKey, kStoreAttrSupportsRouting, &l_Supported, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (!l_Supported) return Fail(a_rStatus, kStatusRoutingNotSupported);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    GetRoutingSectionName(a_pKey, l_Section, a_rStatus);
    const char* l_pWord = WordOf(kRouteWords, a_Source);
    // A source without a word, 4 or more, is refused, as no reader could turn it back into a
    // value.
    if (!l_pWord) return Fail(a_rStatus, kStatusItemNotFound);
    if (a_rStatus.IsError()) return;
    SetText(l_Section.c_str(), TriggerLineKey(a_Line).c_str(), l_pWord, a_rStatus);
    m_Modified = 1;
}

void cPxiIdentIniWrapper::SetTriggerRoutingSources(const cPxiComponentKey* a_pKey, const std::vector<u32>& a_rSources,
                                                   tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    // One source per line is required, in line order; a shorter list does not mean "leave the
    // rest".
    if (a_rSources.size() != kTriggerLineCount) return Fail(a_rStatus, kStatusInvalidArgument);
    u32 l_Supported = 0;
    GetU32Attribute(a_pKey, kStoreAttrSupportsRouting, &l_Supported, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (!l_Supported) return Fail(a_rStatus, kStatusRoutingNotSupported);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    GetRoutingSectionName(a_pKey, l_Section, a_rStatus);
    for (u32 l_Line = 0; l_Line < kTriggerLineCount && !a_rStatus.IsError(); ++l_Line)
    {
        const char* l_pWord = WordOf(kRouteWords, a_rSources[l_Line]);
        if (!l_pWord) return Fail(a_rStatus, kStatusItemNotFound);
        SetText(l_Section.c_str(), TriggerLineKey(l_Line).c_str(), l_pWord, a_rStatus);
    }
    m_Modified = 1;
}

void cPxiIdentIniWrapper::SetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32 a_Reservation,
                                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    // Finds the section and checks bus and line in one step, so a_Line is known to be in range
    // when its key is built below.
    FindReservationSection(a_pKey, a_Bus, a_Line, l_Section, a_rStatus);
    if (a_rStatus.IsError()) return;
    const char* l_pWord = WordOf(kReservationWords, a_Reservation);
    if (!l_pWord) return Fail(a_rStatus, kStatusItemNotFound);
    SetText(l_Section.c_str(), TriggerLineKey(a_Line).c_str(), l_pWord, a_rStatus);
    m_Modified = 1;
}

void cPxiIdentIniWrapper::SetLineReservations(const cPxiComponentKey* a_pKey,
                                              const std::vector<std::vector<u32>>& a_rReservations, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey || !IsChassisKind(a_pKey->m_Kind)) return Fail(a_rStatus, kStatusItemNotFound);
    tFastMutexLock l_Lock(m_Mutex);
    std::string l_Section;
    FindSectionForKey(a_pKey, l_Section, a_rStatus);
    std::list<i32> l_Buses;
    CatchBadAlloc(a_rStatus, [&] { m_IniFile.GetI32List(l_Section.c_str(), kTriggerBusListKey, l_Buses, a_rStatus); });
    if (a_rStatus.IsError()) return;
    // Rows are matched to buses by position in "TriggerBusList", the order in which
    // GetLineReservations returns them.
    if (a_rReservations.size() != l_Buses.size()) return Fail(a_rStatus, kStatusInvalidArgument);
    for (const std::vector<u32>& l_rRow : a_rReservations)
    {
        // The sizes of all rows are checked before the first edit, so a misshapen table changes
        // nothing and the indexing below stays in range.
        if (l_rRow.size() != kTriggerLineCount) return Fail(a_rStatus, kStatusInvalidArgument);
    }
    size_t l_Position = 0;
    for (const i32 l_Bus : l_Buses)
    {
        std::string l_Reservations;
        CatchBadAlloc(a_rStatus, [&] { l_Reservations = ReservationSectionName(l_Section, l_Bus); });
        for (u32 l_Line = 0; l_Line < kTriggerLineCount && !a_rStatus.IsError(); ++l_Line)
        {
            const char* l_pWord = WordOf(kReservationWords, a_rReservations[l_Position][l_Line]);
            if (!l_pWord) return Fail(a_rStatus, kStatusItemNotFound);
            SetText(l_Reservations.c_str(), TriggerLineKey(l_Line).c_str(), l_pWord, a_rStatus);
        }
        ++l_Position;
    }
    m_Modified = 1;
}

// ---------------------------------------------------------------------------------------------------------
// Saving, reloading and watching

void cPxiIdentIniWrapper::Save(tStatus& a_rStatus)
{
    if (!IsIdentIniWriteEnabled())
    {
        // With writing disabled the changes live on in memory alone; clearing the flag marks them
        // as dealt with.
        m_Modified = 0;
        return;
    }
    // Without a change the file is not touched, so other processes see no new write time.
    if (a_rStatus.IsError() || !m_Modified) return;

    tFastMutexLock l_Lock(m_Mutex);
    // Content that a restore left half-way is neither what the file held nor what the change set made: the
    // file keeps what it has until the content is read again, and the changes made since are not saved.
    if (m_RereadPending)
    {
        m_Modified = 0;
        return Fail(a_rStatus, kStatusIniWriteFailed);
    }
    // Empty content from a failed read would replace what the file holds.
    if (m_ReadFailed && FileExists(g_IdentIniPathW.c_str()))
    {
        // A file deleted since the failed read does not get here: there is nothing left to lose,
        // and the save may write a new one.
        m_Modified = 0;
        return Fail(a_rStatus, kStatusIniReadFailed);
    }
    // A try can fail after it replaced the file (the time did not move, or could not be set): from the
    // first try on, the disk may hold this content, and a restore of the snapshot must be written.
    m_WrittenSinceSnapshot = true;
    tStatus l_Try;
    RetryWithDelay(kFileTries, kFileRetryDelayMs, true, [&] {
        // Each try needs a clean status, as in ReadWithRetries.
        l_Try.Clear();
        m_IniFile.Save(l_Try);
        return !l_Try.IsError();
    });
    if (l_Try.IsError())
    {
        a_rStatus.MergeFrom(l_Try);
    }
    else
    {
        // The file now holds this content, so a read that failed earlier no longer stands in the
        // way of the next save.
        m_ReadFailed = false;
        m_MissingAtRead = false;
    }
    // Cleared after a failed save as well: a later Save does nothing until another edit sets it.
    m_Modified = 0;
}

bool cPxiIdentIniWrapper::IsReloadNeeded(tStatus& a_rStatus)
{
    // Two cases need a read whatever the file's state: a content left half-way by a failed
    // restore, and one that Open has not finished setting up.
    if (m_RereadPending || !m_IniFile.GetVerifySave()) return true;
    // A file that was missing at the last read and still is has nothing new to give.
    if (m_MissingAtRead && !FileExists(g_IdentIniPathW.c_str())) return false;
    return m_IniFile.HasFileChanged(a_rStatus);
}

void cPxiIdentIniWrapper::Reload(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    // The read replaces the content, unsaved edits included, so a caller that wants to keep them
    // must save first.
    ReadWithRetries(true, a_rStatus);
    m_Modified = 0;
}

void cPxiIdentIniWrapper::RegisterChangeHandler(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Without a notifier there is nothing to register with, and the call succeeds without effect.
    if (m_FileNotifier) m_FileNotifier->AddHandler(this, a_rStatus);
}

void cPxiIdentIniWrapper::UnregisterChangeHandler()
{
    if (m_FileNotifier) m_FileNotifier->RemoveHandler(this);
}

void cPxiIdentIniWrapper::OnFileChanged(const wchar_t* a_pPath, tStatus& a_rStatus)
{
    // The comparison is exact, so the notifier must report the path in the form that it was given
    // in Open.
    if (a_rStatus.IsError() || !a_pPath || g_IdentIniPathW != a_pPath) return;
    iStoreListener* l_pListener = GetStoreListener();
    if (!l_pListener) return;
    tStatus l_Refresh;
    l_pListener->BeginRefresh(kStoreRefreshIdentIni, l_Refresh);
    // EndRefresh pairs with a BeginRefresh that succeeded; after a failed one there is nothing to
    // end. The error stays here and does not reach the notifier.
    if (l_Refresh.IsError()) return;
    l_pListener->EndRefresh(kStoreRefreshIdentIni);
}

// ---------------------------------------------------------------------------------------------------------
// Snapshots of the content around a change set

void cPxiIdentIniWrapper::TakeSnapshot(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    CatchBadAlloc(a_rStatus, [&] {
        // Built in a local and moved into place at the end, so a failure leaves an earlier
        // snapshot as it was.
        tSnapshot l_Snapshot;
        std::vector<std::string> l_Names;
        m_IniFile.GetSectionNames(l_Names, a_rStatus);
        l_Snapshot.m_Sections.reserve(l_Names.size());
        // Only the names are taken now. The values follow section by section in CopyBeforeEdit, so
        // a change set that edits one chassis does not pay for a copy of the whole file.
        for (std::string& l_rName : l_Names) l_Snapshot.m_Sections.emplace_back().m_Name = std::move(l_rName);
        if (a_rStatus.IsError()) return;
        l_Snapshot.m_Modified = m_Modified != 0;
        l_Snapshot.m_ReadFailed = m_ReadFailed;
        m_Snapshot = std::move(l_Snapshot);
        // Counts saves from this snapshot on: RestoreSnapshot uses it to decide whether the disk
        // must be written again.
        m_WrittenSinceSnapshot = false;
    });
}

// Puts the content back to what it was at TakeSnapshot: first the sections that were added go,
// then the edited ones get their values back. It works on memory alone; if the disk may hold the
// undone changes, m_Modified is left set for the next Save. The snapshot itself stays until it is
// dropped or replaced.
void cPxiIdentIniWrapper::RestoreSnapshot(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(m_Mutex);
    if (!m_Snapshot) return;
    const tSnapshot& l_rSnapshot = *m_Snapshot;
    // Cleared by any way out, so that the edits after the restore copy again.
    struct tRestoring
    {
        bool& m_rFlag;
        explicit tRestoring(bool& a_rFlag) : m_rFlag(a_rFlag) { m_rFlag = true; }
        ~tRestoring() { m_rFlag = false; }
        tRestoring(const tRestoring&) = delete;
        tRestoring& operator=(const tRestoring&) = delete;
    } l_Restoring(m_Restoring);
    CatchBadAlloc(a_rStatus, [&] {
        std::set<std::string> l_Kept;
        for (const tSectionSnapshot& l_rSection : l_rSnapshot.m_Sections) l_Kept.insert(l_rSection.m_Name);

        // Sections the change set added go; the others get back every value the format knows, and lose the
        // keys the change set added. Keys the format does not know are left as they are.
        std::vector<std::string> l_Names;
        m_IniFile.GetSectionNames(l_Names, a_rStatus);
        for (const std::string& l_rName : l_Names)
        {
            // A section that was renamed is undone in two parts: its new name is deleted here and
            // its old name is filled again from the copy below.
            if (!l_Kept.count(l_rName)) DeleteSection(l_rName.c_str(), a_rStatus);
        }
        for (const tSectionSnapshot& l_rSection : l_rSnapshot.m_Sections)
        {
            // A section whose values were never copied was never edited: it holds them still.
            if (!l_rSection.m_Copied) continue;
            const char* l_pSection = l_rSection.m_Name.c_str();
            for (const char* l_pKey : kKnownKeys)
            {
                const auto l_Saved = std::find_if(
                    l_rSection.m_Values.begin(), l_rSection.m_Values.end(),
                    [&](const std::pair<std::string, std::string>& a_rValue) { return a_rValue.first == l_pKey; });
                tStatus l_Read;
                std::string l_Current;
                // In a section that the change set deleted, each of these reads fails, so all its
                // saved values are written again and the section comes back.
                m_IniFile.GetString(l_pSection, l_pKey, l_Current, l_Read);
                if (l_Saved != l_rSection.m_Values.end())
                {
                    // Values that are already right are not written, which keeps the section index
                    // if none of its keys changed.
                    if (l_Read.IsError() || l_Current != l_Saved->second)
                    {
                        SetText(l_pSection, l_pKey, l_Saved->second.c_str(), a_rStatus);
                    }
                }
                else if (!l_Read.IsError())
                {
                    // The key is in the content but not in the copy, so it was added after the
                    // snapshot.
                    RemoveText(l_pSection, l_pKey, a_rStatus);
                }
            }
        }
    });
    if (a_rStatus.IsError())
    {
        // Part of the change set is still in the content, and part of what it replaced is gone: only the
        // file can say again what the content must hold.
        m_RereadPending = true;
        return;
    }
    // The content is what it was; the disk is too, unless a save since may have written the change set.
    m_Modified = (l_rSnapshot.m_Modified || m_WrittenSinceSnapshot) ? 1 : 0;
    // If the snapshot was taken over the empty content of a failed read, Save must refuse again.
    m_ReadFailed = l_rSnapshot.m_ReadFailed;
}

void cPxiIdentIniWrapper::DropSnapshot()
{
    // From here on edits are no longer copied, and the change set can no longer be undone.
    tFastMutexLock l_Lock(m_Mutex);
    m_Snapshot.reset();
    m_WrittenSinceSnapshot = false;
}

} // namespace nKavri_3_0
