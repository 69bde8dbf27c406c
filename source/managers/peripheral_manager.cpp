/*
 * Keeps a set of monitor cards and link cards in step with what two finder libraries report, and
 * ties the cards to chassis and controllers. Enumerate turns finder items into keys, keeps the
 * components that match, creates cards for new keys and moves the rest to the removed set.
 * UpdateUpstreamLinks drops links that no longer hold, DiscoverLinksBehindRemoteControllers adds
 * the implicit link cards, and RelinkPeripherals then places the cards in chassis by number. The
 * owner set by SetOwnerAndOpenFinders is handed to each card made here, so that call comes first.
 */
#include "managers/peripheral_manager.h"

#include "components/bridge_slot_paths.h"
#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_peripheral.h"
#include "components/pxi_chassis.h"
#include "components/pxi_controller.h"
#include "components/pxie_peripheral.h"
#include "components/upstream_zub.h"
#include "finderwrapper/finder_wrapper.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/forgiven_failure.h"
#include "notifications/last_status.h"
#include "notifications/memory_exhausted.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_upstream_zub_ini.h"

#include <algorithm>
#include <vector>

namespace nKavri_3_0
{

namespace
{

using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusNotSupported;

// Only the maker's remote controllers can be the far end of an implicit link.
constexpr const char* kImplicitLinkVendor = "Velmora";

// Gives null for a null argument and for a component that has no place in a chassis slot, so
// callers test the result instead of the kind.
iChassisSlotComponent* AsSlotComponent(iComponent* a_pComponent)
{
    return dynamic_cast<iChassisSlotComponent*>(a_pComponent);
}

} // namespace

// Reads a string attribute in two calls, one for the size and one for the text. a_rOut is assigned
// only when both went well.
void GetComponentString(u32 a_Id, iComponent* a_pComponent, std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pComponent) return Fail(a_rStatus, kStatusInvalidArgument);
    u32 l_Size = 0;
    tStatus l_Query;
    a_pComponent->GetAttribute(a_Id, nullptr, &l_Size, l_Query);
    // "Too small" is the expected answer to a query without a buffer. Any other error is passed on
    // as it is; an answer without an error gives no size to work with and counts as an item not
    // found.
    if (l_Query.Code() != kStatusBufferTooSmall)
    {
        if (l_Query.IsError())
            a_rStatus.MergeFrom(l_Query);
        else
            Fail(a_rStatus, kStatusItemNotFound);
        return;
    }
    CatchBadAlloc(a_rStatus, [&] {
        // The extra zero byte ends the text even if the reported size does not count a terminator:
        // a size of 5 gives 6 bytes.
        std::vector<char> l_Buffer(l_Size + 1, '\0');
        a_pComponent->GetAttribute(a_Id, l_Buffer.data(), &l_Size, a_rStatus);
        if (!a_rStatus.IsError()) a_rOut.assign(l_Buffer.data());
    });
}

namespace
{

// Whether an implicit card is still the one that a controller's identity makes: the card carries the
// vendor and model of the controller that it was made for.
bool IsImpliedBy(iPxiController& a_rController, iUpstreamZub& a_rCard, tStatus& a_rStatus)
{
    iComponent* l_pCard = AsComponent(&a_rCard);
    std::string l_ControllerVendor, l_ControllerModel, l_CardVendor, l_CardModel;
    // The four reads share a_rStatus and are not checked one by one. After a failure the strings
    // may be incomplete, so a false result has a meaning only while the status is clear;
    // UpdateUpstreamLinks tests both before it removes a card.
    a_rController.GetVendor(l_ControllerVendor, a_rStatus);
    a_rController.GetModel(l_ControllerModel, a_rStatus);
    l_pCard->GetVendor(l_CardVendor, a_rStatus);
    l_pCard->GetModel(l_CardModel, a_rStatus);
    return l_ControllerVendor == kImplicitLinkVendor && l_ControllerVendor == l_CardVendor &&
           l_ControllerModel == l_CardModel;
}

} // namespace

cPeripheralManager::cPeripheralManager(cChassisManager& a_rChassisManager, cControllerManager& a_rControllerManager)
    : m_rChassisManager(a_rChassisManager), m_rControllerManager(a_rControllerManager)
{
    // The manager built last is the one that is registered; a second instance replaces the first.
    g_pPeripheralLister = this;
}

cPeripheralManager::~cPeripheralManager()
{
    // The components go first, while this manager is still registered and its members still exist.
    m_Components.Clear();
    // Unregisters only itself: if a later manager has taken the place, its registration stays.
    if (g_pPeripheralLister == this) g_pPeripheralLister = nullptr;
}

// Stores the owner and opens both finders. As a finder that does not open is forgiven, success
// does not mean that either finder exists; ListItems deals with a null one.
void cPeripheralManager::SetOwnerAndOpenFinders(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pOwner = a_pOwner;
    // Both finders are optional: a library that cannot be used leaves its finder null.
    auto l_Open = [&](std::unique_ptr<iFinderWrapper>& a_rpFinder, const char* a_pLibrary) {
        // Taken anew for each finder, so forgiving the second one's failure brings back the status
        // that the first one left.
        const tForgivable l_Before(a_rStatus);
        CatchBadAlloc(a_rStatus, [&] {
            a_rpFinder = std::make_unique<cFinderWrapper>(a_pLibrary, kFinderTypePeripheral, a_rStatus);
        });
        if (a_rStatus.IsError())
        {
            // The constructor reports failure through the status, so an unusable finder object may
            // already be stored here. Without the reset it would pass the null test in ListItems.
            a_rpFinder.reset();
            l_Before.Forgive(a_rStatus);
        }
    };
    l_Open(m_pMonitorCardFinder, kFinderCmmuLibraryName);
    l_Open(m_pLinkCardFinder, kFinderZubLibraryName);
}

void cPeripheralManager::CloseFindersAndClearOwner()
{
    m_pMonitorCardFinder.reset();
    m_pLinkCardFinder.reset();
    m_pOwner = nullptr;
    // Removed components still exist and hold the owner pointer too, so both sets are cleared of
    // it.
    for (auto& l_rEntry : m_Components.Map()) l_rEntry.second->SetOwner(nullptr);
    for (auto& l_rEntry : m_Components.Removed()) l_rEntry.second->SetOwner(nullptr);
}

namespace
{

// Lists a finder's items; a finder that is missing or fails leaves the warning and no items. Memory running
// out is the exception: it fails the enumeration, since no items would have every peripheral of the finder
// taken for gone.
bool ListItems(iFinderWrapper* a_pFinder, u32 a_Sources, std::vector<u64>& a_rItems, tStatus& a_rStatus)
{
    if (!a_pFinder)
    {
        Fail(a_rStatus, kStatusPeripheralMissing);
        return false;
    }
    tStatus l_Finder;
    // The initial enumeration comes right after the finders listed their items.
    if ((a_Sources & kSourceInitial) == 0) a_pFinder->Refresh(kFinderTypePeripheral, l_Finder);
    // Refresh and GetItems report into the same status, so one test below covers both.
    a_pFinder->GetItems(a_rItems, l_Finder);
    if (l_Finder.IsError())
    {
        a_rItems.clear();
        if (IsMemoryExhausted(l_Finder))
            a_rStatus.MergeFrom(l_Finder);
        else
            Fail(a_rStatus, kStatusPeripheralMissing);
        return false;
    }
    return true;
}

// The entry of a_rRemaining whose component matches a_rKey, taken out; false when none does.
bool TakeMatch(std::map<u64, iComponent*>& a_rRemaining, const cPxiComponentKey& a_rKey)
{
    // Taking the entry out is what marks a component as still present, and it lets each component
    // answer for one item only. Erasing ends the loop at once, since the iterator is no longer
    // valid.
    for (auto l_Entry = a_rRemaining.begin(); l_Entry != a_rRemaining.end(); ++l_Entry)
    {
        if (l_Entry->second->MatchesKey(a_rKey))
        {
            a_rRemaining.erase(l_Entry);
            return true;
        }
    }
    return false;
}

} // namespace

// The part that both finders share: a_MakeKey turns an item into a key and a_Create makes the card
// for a new key. Components that match an item leave a_rRemaining; what is still there after both
// finders is taken for gone.
template <class tMakeKey, class tCreate>
void cPeripheralManager::EnumerateCards(iFinderWrapper* a_pFinder, u32 a_Sources, tMakeKey a_MakeKey, tCreate a_Create,
                                        tRemainingMap& a_rRemaining, bool& a_rChanged, tStatus& a_rStatus)
{
    std::vector<u64> l_Items;
    if (!ListItems(a_pFinder, a_Sources, l_Items, a_rStatus)) return;
    for (u64 l_Item : l_Items)
    {
        tStatus l_KeyStatus;
        std::unique_ptr<cPxiComponentKey> l_pKey = a_MakeKey(l_Item, l_KeyStatus);
        // An item whose key cannot be made is skipped, unless memory ran out: its card would look gone.
        if (IsMemoryExhausted(l_KeyStatus)) return static_cast<void>(a_rStatus.MergeFrom(l_KeyStatus));
        if (l_KeyStatus.IsError() || !l_pKey) continue;
        // Example: card A exists and the finder lists A, A, B. The first A takes the card out of
        // a_rRemaining, the second finds no entry there but a held key and leaves a warning, and B
        // gets a new card.
        if (TakeMatch(a_rRemaining, *l_pKey)) continue;
        // An item of a key that another item has given a card already makes no second card.
        if (m_Components.HoldsKey(*l_pKey))
        {
            Fail(a_rStatus, kStatusPeripheralMissing);
            continue;
        }
        // Set before the card is made, so an item whose creation fails still counts as a change.
        a_rChanged = true;
        // A status for each item keeps one card that cannot be made from stopping the others; the
        // caller sees it as a missing peripheral.
        tStatus l_Create;
        a_Create(std::move(l_pKey), l_Item, l_Create);
        if (l_Create.IsError()) Fail(a_rStatus, kStatusPeripheralMissing);
    }
}

// Returns whether the set of cards changed. The result can be true together with an error, so the
// status has to be looked at as well.
bool cPeripheralManager::Enumerate(u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    bool l_Changed = false;
    // A copy of the handles with borrowed pointers; m_Components keeps the ownership. Being
    // separate, it can be walked at the end while RemovePeripheral changes the real map.
    tRemainingMap l_Remaining;
    CatchBadAlloc(a_rStatus, [&] {
        for (auto& l_rEntry : m_Components.Map()) l_Remaining.emplace(l_rEntry.first, l_rEntry.second.get());
    });
    if (a_rStatus.IsError()) return false;
    // The two passes share l_Remaining and l_Changed, so the removal step has to wait until both
    // finders have had their turn.
    EnumerateCards(
        m_pMonitorCardFinder.get(), a_Sources,
        [this](u64 a_Item, tStatus& a_rKeyStatus) { return MakeMonitorCardKey(a_Item, a_rKeyStatus); },
        [this](std::unique_ptr<cPxiComponentKey> a_pKey, u64, tStatus& a_rCreate) {
            CreateChassisMonitorCard(std::move(a_pKey), a_rCreate);
        },
        l_Remaining, l_Changed, a_rStatus);
    EnumerateCards(
        m_pLinkCardFinder.get(), a_Sources,
        [this](u64 a_Item, tStatus& a_rKeyStatus) { return MakeLinkCardKey(a_Item, a_rKeyStatus); },
        [this](std::unique_ptr<cPxiComponentKey> a_pKey, u64 a_Item, tStatus& a_rCreate) {
            CreateUpstreamLink(std::move(a_pKey), a_Item, a_rCreate);
        },
        l_Remaining, l_Changed, a_rStatus);
    // Must come before the removals: after a failed pass the remaining entries include cards that
    // were simply not looked at yet.
    if (a_rStatus.IsError()) return l_Changed;
    // What no finder reported has gone, except the implicit link cards, which no finder reports.
    for (auto& [l_Handle, l_pComponent] : l_Remaining)
    {
        iUpstreamZub* l_pCard = AsUpstreamZub(l_pComponent);
        if (l_pCard && l_pCard->IsDownstreamImplicit(a_rStatus)) continue;
        l_Changed = true;
        RemovePeripheral(l_Handle, a_rStatus);
    }
    return l_Changed;
}

// Called from EnumerateCards for items that ListItems returned, so the finder is not null here.
// The reads share one status, which is tested before the texts are used.
std::unique_ptr<cPxiComponentKey> cPeripheralManager::MakeMonitorCardKey(u64 a_Item, tStatus& a_rStatus)
{
    const char* l_pVendor = nullptr;
    const char* l_pModel = nullptr;
    m_pMonitorCardFinder->GetStringAttribute(a_Item, kFinderAttrVendor, &l_pVendor, a_rStatus);
    m_pMonitorCardFinder->GetStringAttribute(a_Item, kFinderAttrModel, &l_pModel, a_rStatus);
    cSlotPath l_Path;
    BuildFinderItemSlotPath(m_pOwner, *m_pMonitorCardFinder, a_Item, l_Path, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    std::unique_ptr<cPxiComponentKey> l_pKey;
    CatchBadAlloc(a_rStatus, [&] {
        l_pKey = std::make_unique<cBasicPeripheralKey>(kKindPxi1MonitorCard, OrEmpty(l_pVendor), OrEmpty(l_pModel),
                                                       l_Path, a_rStatus);
    });
    if (a_rStatus.IsError()) return nullptr;
    return l_pKey;
}

// Three outcomes: a key, an error, or null with a clear status. The last means that the item is
// not a link card to be managed, and EnumerateCards passes over it.
std::unique_ptr<cPxiComponentKey> cPeripheralManager::MakeLinkCardKey(u64 a_Item, tStatus& a_rStatus)
{
    const char* l_pVendor = nullptr;
    const char* l_pModel = nullptr;
    m_pLinkCardFinder->GetStringAttribute(a_Item, kFinderAttrVendor, &l_pVendor, a_rStatus);
    m_pLinkCardFinder->GetStringAttribute(a_Item, kFinderAttrModel, &l_pModel, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    const std::string l_Vendor(OrEmpty(l_pVendor));
    const std::string l_Model(OrEmpty(l_pModel));

    // An item that no link description knows is not a link card of this system.
    tStatus l_Lookup;
    cPxiUpstreamZubIni* l_pDescription = FindUpstreamZubDescription(l_Vendor, l_Model, l_Lookup);
    // Running out of memory must reach the caller, or an existing card would be taken for gone;
    // other lookup errors only mean that the item is skipped.
    MergeIfMemoryExhausted(a_rStatus, l_Lookup);
    if (l_Lookup.IsError() || !l_pDescription) return nullptr;
    std::string l_Interface;
    l_pDescription->GetInterfaceToHost(l_Interface, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;

    std::unique_ptr<cPxiComponentKey> l_pKey;
    // A PXIe card is keyed by vendor, model and link instance, a PXI-1 card by vendor, model and
    // slot path. A PXIe item whose description is that of a controller gets no key.
    if (l_Interface == kInterfaceToHostPxie && !l_pDescription->IsController())
    {
        const char* l_pInstance = nullptr;
        tStatus l_Read;
        m_pLinkCardFinder->GetStringAttribute(a_Item, kFinderAttrLinkInstance, &l_pInstance, l_Read);
        // A finder that does not know this attribute is accepted and the instance counts as empty;
        // any other error ends the attempt.
        if (l_Read.Code() == kKRELStatusNotSupported)
            l_pInstance = nullptr;
        else
            a_rStatus.MergeFrom(l_Read);
        if (a_rStatus.IsError()) return nullptr;
        CatchBadAlloc(a_rStatus, [&] {
            l_pKey = std::make_unique<cPxiePeripheralKey>(l_Vendor.c_str(), l_Model.c_str(), OrEmpty(l_pInstance),
                                                          a_rStatus);
        });
    }
    else if (l_Interface == kInterfaceToHostPxi1)
    {
        const char* l_pPathText = nullptr;
        cSlotPath l_Path;
        m_pLinkCardFinder->GetStringAttribute(a_Item, kFinderAttrLinkSlotPath, &l_pPathText, a_rStatus);
        if (a_rStatus.IsError()) return nullptr;
        l_Path.Parse(OrEmpty(l_pPathText), a_rStatus);
        if (a_rStatus.IsError()) return nullptr;
        CatchBadAlloc(a_rStatus, [&] {
            l_pKey = std::make_unique<cBasicPeripheralKey>(kKindPxi1LinkCard, l_Vendor.c_str(), l_Model.c_str(), l_Path,
                                                           a_rStatus);
        });
    }
    // An interface that fits neither branch arrives here with a clear status and a null key, which
    // is the "skip this item" answer.
    if (a_rStatus.IsError()) return nullptr;
    return l_pKey;
}

void cPeripheralManager::CreateChassisMonitorCard(std::unique_ptr<cPxiComponentKey> a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // The kind is checked while a_pKey still owns the key, so a refused key is freed on return.
    if (!a_pKey || a_pKey->m_Kind != kKindPxi1MonitorCard) return Fail(a_rStatus, kKRELStatusInternal);
    std::unique_ptr<iComponent> l_pCard;
    CatchBadAlloc(a_rStatus, [&] {
        // The memory is allocated before the card takes the key over.
        l_pCard.reset(new cPxi1ChassisMonCard(m_pOwner, a_pKey.get(), a_rStatus));
        static_cast<void>(a_pKey.release()); // the card owns it now
    });
    // The constructor may have reported an error after the key was handed over. l_pCard then
    // destroys the card, which owns the key by now, so a_pKey must not hold it any longer.
    if (a_rStatus.IsError()) return;
    InsertPeripheral(std::move(l_pCard), a_rStatus);
}

void cPeripheralManager::CreateUpstreamLink(std::unique_ptr<cPxiComponentKey> a_pKey, u64 a_Item, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pKey) return Fail(a_rStatus, kStatusInvalidArgument);
    // The path is read from the finder again because the card needs it for both kinds, while a
    // PXIe key is made without one.
    const char* l_pPathText = nullptr;
    cSlotPath l_CardPath;
    m_pLinkCardFinder->GetStringAttribute(a_Item, kFinderAttrLinkSlotPath, &l_pPathText, a_rStatus);
    if (a_rStatus.IsError()) return;
    l_CardPath.Parse(OrEmpty(l_pPathText), a_rStatus);
    if (a_rStatus.IsError()) return;
    const u32 l_Kind = a_pKey->m_Kind;
    // Any other kind would fall into the PXI-1 branch below, so it is refused before a card is
    // made.
    if (l_Kind != kKindPxieLinkCard && l_Kind != kKindPxi1LinkCard) return Fail(a_rStatus, kKRELStatusInternal);
    std::unique_ptr<iComponent> l_pCard;
    CatchBadAlloc(a_rStatus, [&] {
        // The kind of the key selects the base class of the card; the two have to agree, as the
        // card takes this very key over.
        if (l_Kind == kKindPxieLinkCard)
            l_pCard.reset(new cUpstreamZub<cPxiePeripheral>(m_pOwner, a_pKey.get(), l_CardPath, a_rStatus));
        else
            l_pCard.reset(new cUpstreamZub<cPxi1Peripheral>(m_pOwner, a_pKey.get(), l_CardPath, a_rStatus));
        static_cast<void>(a_pKey.release()); // the card owns it now
    });
    if (a_rStatus.IsError()) return;
    InsertPeripheral(std::move(l_pCard), a_rStatus);
}

void cPeripheralManager::InsertPeripheral(std::unique_ptr<iComponent> a_pComponent, tStatus& a_rStatus)
{
    (void)m_Components.InsertAdded(std::move(a_pComponent), a_rStatus);
}

void cPeripheralManager::RemovePeripheral(u64 a_Handle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // The component is moved, not destroyed, so it can still be reached among the removed ones
    // afterwards.
    m_Components.MoveToRemoved(a_Handle, a_rStatus);
}

// Places every peripheral anew in three steps: index the chassis by number, assign each slot
// component to its chassis, then update the monitoring state of the chassis. The last step depends
// on the assignments, so the order matters.
void cPeripheralManager::RelinkPeripherals(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::map<u32, cPxiChassis*> l_ByNumber;
    std::list<u64> l_Chassis;
    m_rChassisManager.ListChassisHandles(kKindMaskChassis, l_Chassis, a_rStatus);
    CatchBadAlloc(a_rStatus, [&] {
        for (u64 l_Handle : l_Chassis)
        {
            cPxiChassis* l_pChassis = nullptr;
            m_rChassisManager.GetChassis(l_Handle, &l_pChassis, a_rStatus);
            // Leaves only the lambda; the test after it ends the method before any peripheral has
            // lost its place.
            if (a_rStatus.IsError()) return;
            // An unidentified chassis has no number to be found by.
            if (l_pChassis->IsUnidentified()) continue;
            // emplace keeps an entry that is already there: if two chassis both carry number 2,
            // the one listed first gets the peripherals.
            l_ByNumber.emplace(l_pChassis->GetNumber(), l_pChassis);
        }
    });
    if (a_rStatus.IsError()) return;
    for (auto& l_rEntry : m_Components.Map())
    {
        iChassisSlotComponent* l_pSlotComponent = AsSlotComponent(l_rEntry.second.get());
        if (!l_pSlotComponent) continue;
        // Where the peripheral was is forgotten first: a location that fails leaves it in no slot.
        l_pSlotComponent->SetCurrentChassis(nullptr);
        l_pSlotComponent->SetSlotNumber(kSlotNumberUnknown);
        // A location that fails concerns this peripheral alone; the error is not passed on and the
        // loop continues.
        tStatus l_Locate;
        const u32 l_Number = l_pSlotComponent->LocateInChassis(l_Locate);
        // Number 0 stands for "in no known chassis". A number without an entry, such as 3 when
        // only 1 and 2 are indexed, likewise leaves the current chassis null.
        if (l_Number == 0 || l_Locate.IsError()) continue;
        auto l_Found = l_ByNumber.find(l_Number);
        if (l_Found != l_ByNumber.end()) l_pSlotComponent->SetCurrentChassis(l_Found->second);
    }
    // A PXI-1 chassis is monitored exactly while a monitor card sits in it.
    for (u64 l_Handle : l_Chassis)
    {
        tStatus l_SysMon;
        cPxiChassis* l_pChassis = nullptr;
        m_rChassisManager.GetChassis(l_Handle, &l_pChassis, l_SysMon);
        // The cast gives null for a chassis that could not be fetched and for one of another type,
        // and both are passed over. Errors stay in l_SysMon.
        if (auto* l_pPxi1 = dynamic_cast<cPxi1Chassis*>(l_pChassis)) l_pPxi1->UpdateSysMon(l_SysMon);
    }
}

// Clears the links before they are built again: first from the side of the present controllers,
// then for the removed controllers, and last from the side of the cards. Both ends have to be
// cleared, as each holds a pointer to the other.
void cPeripheralManager::UpdateUpstreamLinks(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<u64> l_Controllers;
    m_rControllerManager.ListControllerHandles(kKindMaskControllers, l_Controllers, a_rStatus);
    for (u64 l_Handle : l_Controllers)
    {
        if (a_rStatus.IsError()) return;
        iPxiController* l_pController = nullptr;
        m_rControllerManager.GetController(l_Handle, &l_pController, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (!l_pController) return Fail(a_rStatus, kStatusItemNotFound);
        iUpstreamZub* l_pCard = nullptr;
        l_pController->GetUpstreamLink(&l_pCard, a_rStatus);
        // A controller without a link needs nothing. If the read failed instead, the test at the
        // top of the next round ends the method.
        if (!l_pCard) continue;
        // Links to cards that a finder reports are made anew by the enumeration; implicit ones stay while
        // the controller's identity still implies them.
        if (!l_pCard->IsDownstreamImplicit(a_rStatus))
        {
            l_pController->SetUpstreamLink(nullptr, a_rStatus);
        }
        else if (!IsImpliedBy(*l_pController, *l_pCard, a_rStatus) && !a_rStatus.IsError())
        {
            // An identity of the controller that names another link (or none): the card goes, and the
            // discovery that follows looks again behind the controller.
            RemovePeripheral(AsComponent(l_pCard)->GetHandle(), a_rStatus);
            // Clearing the link also makes the controller a candidate again, because
            // DiscoverLinksBehindRemoteControllers passes over controllers that still have a card.
            l_pController->SetUpstreamLink(nullptr, a_rStatus);
        }
    }
    std::vector<iPxiController*> l_Removed;
    // Fetched separately, as the removed controllers have a list of their own in the controller
    // manager.
    CatchBadAlloc(a_rStatus, [&] { m_rControllerManager.ListRemovedControllers(l_Removed); });
    for (iPxiController* l_pController : l_Removed)
    {
        if (a_rStatus.IsError()) return;
        if (!l_pController) return Fail(a_rStatus, kStatusItemNotFound);
        iUpstreamZub* l_pCard = nullptr;
        l_pController->GetUpstreamLink(&l_pCard, a_rStatus);
        // An implicit card exists only for its controller, and goes with it.
        if (l_pCard && l_pCard->IsDownstreamImplicit(a_rStatus))
            RemovePeripheral(AsComponent(l_pCard)->GetHandle(), a_rStatus);
    }
    // The far end of the links cleared above. Implicit cards keep their controller, since their
    // link was either confirmed above or the card has been moved out.
    for (auto& l_rEntry : m_Components.Map())
    {
        if (a_rStatus.IsError()) return;
        iUpstreamZub* l_pCard = AsUpstreamZub(l_rEntry.second.get());
        if (l_pCard && !l_pCard->IsDownstreamImplicit(a_rStatus)) l_pCard->SetLinkedController(nullptr, a_rStatus);
    }
}

// Works in two phases: collect and order the controllers that have no link yet, then make a card
// for each one whose description calls for an implicit link. The cards are thus made in the order
// of the paths and not in that of the handles.
void cPeripheralManager::DiscoverLinksBehindRemoteControllers(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // The candidates, ordered by entry bridge; controllers on one path keep the controller manager's order.
    std::vector<std::pair<cSlotPath, iPxiController*>> l_Candidates;
    std::list<u64> l_Controllers;
    m_rControllerManager.ListControllerHandles(kKindPxi1RemoteController, l_Controllers, a_rStatus);
    CatchBadAlloc(a_rStatus, [&] {
        for (u64 l_Handle : l_Controllers)
        {
            iPxiController* l_pController = nullptr;
            m_rControllerManager.GetController(l_Handle, &l_pController, a_rStatus);
            if (a_rStatus.IsError()) return;
            if (!l_pController) return Fail(a_rStatus, kStatusInvalidArgument);
            if (l_pController->IsUnidentified()) continue;
            std::string l_Vendor;
            l_pController->GetVendor(l_Vendor, a_rStatus);
            iUpstreamZub* l_pCard = nullptr;
            l_pController->GetUpstreamLink(&l_pCard, a_rStatus);
            if (a_rStatus.IsError()) return;
            // A controller that already has a card is left out, so calling this again makes no
            // second card for it.
            if (l_Vendor != kImplicitLinkVendor || l_pCard) continue;
            cSlotPath l_Path;
            l_pController->GetEntryBridgeSlotPath(l_Path, a_rStatus);
            if (a_rStatus.IsError()) return;
            // Finds the first candidate with a greater path and inserts before it, or at the end
            // if there is none. With paths 5 and 9 present, another 5 goes between them, behind
            // the equal one, which keeps equal paths in their listed order.
            auto l_Before = std::find_if(l_Candidates.begin(), l_Candidates.end(),
                                         [&](const auto& a_rCandidate) { return l_Path < a_rCandidate.first; });
            l_Candidates.emplace(l_Before, l_Path, l_pController);
        }
    });
    for (auto& [l_Path, l_pController] : l_Candidates)
    {
        if (a_rStatus.IsError()) return;
        std::string l_Vendor;
        std::string l_Model;
        GetComponentString(kAttrVendor, l_pController, l_Vendor, a_rStatus);
        GetComponentString(kAttrModel, l_pController, l_Model, a_rStatus);
        if (a_rStatus.IsError()) return;
        tStatus l_Lookup;
        cPxiUpstreamZubIni* l_pDescription = FindUpstreamZubDescription(l_Vendor, l_Model, l_Lookup);
        // A controller for which no description is found gets no card, and the loop goes on with
        // the next.
        if (l_Lookup.IsError() || !l_pDescription) continue;
        if (l_pDescription->IsDownstreamImplicit())
            CreatePxi1UpstreamLink(l_pController, l_Vendor, l_Model, l_pDescription, a_rStatus);
    }
    // A new card has not been placed in a chassis yet, so the placement runs once after all of
    // them are made.
    RelinkPeripherals(a_rStatus);
}

void cPeripheralManager::CreatePxi1UpstreamLink(iPxiController* a_pController, const std::string& a_rVendor,
                                                const std::string& a_rModel, cPxiUpstreamZubIni* a_pDescription,
                                                tStatus& a_rStatus)
{
    // Null arguments end the call quietly, without an error in the status.
    if (a_rStatus.IsError() || !a_pController || !a_pDescription) return;
    std::string l_Interface;
    cSlotPath l_Path;
    a_pDescription->GetInterfaceToHost(l_Interface, a_rStatus);
    a_pController->GetEntryBridgeSlotPath(l_Path, a_rStatus);
    // An implicit card is made for the PXI-1 interface only; any other interface leaves the
    // controller without a link and the status as it is.
    if (a_rStatus.IsError() || l_Interface != kInterfaceToHostPxi1) return;
    std::unique_ptr<cPxiComponentKey> l_pKey;
    std::unique_ptr<cUpstreamZub<cPxi1Peripheral>> l_pCard;
    CatchBadAlloc(a_rStatus, [&] {
        l_pKey = std::make_unique<cBasicPeripheralKey>(kKindPxi1LinkCard, a_rVendor.c_str(), a_rModel.c_str(), l_Path,
                                                       a_rStatus);
        // No finder item supplies a path here, so the controller's entry bridge path serves both
        // for the key and as the path of the card.
        l_pCard.reset(new cUpstreamZub<cPxi1Peripheral>(m_pOwner, l_pKey.get(), l_Path, a_rStatus));
        static_cast<void>(l_pKey.release()); // the card owns it now
    });
    if (a_rStatus.IsError()) return;
    CheckUpstreamLink(a_pController, l_pCard.get(), a_rStatus);
    if (a_rStatus.IsError()) return;
    InsertPeripheral(std::move(l_pCard), a_rStatus);
}

// Links card and controller to each other and then looks for a link type that both can use. A
// missing common type does not undo the link; it is posted to the sessions as a notification.
void cPeripheralManager::CheckUpstreamLink(iPxiController* a_pController, iUpstreamZub* a_pCard, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !a_pController || !a_pCard) return;
    // The pair is linked whatever the check finds.
    a_pCard->SetLinkedController(a_pController, a_rStatus);
    // The second direction is set only when the first succeeded.
    if (!a_rStatus.IsError()) a_pController->SetUpstreamLink(a_pCard, a_rStatus);

    bool l_Compatible = false;
    CatchBadAlloc(a_rStatus, [&] {
        std::list<std::string> l_ControllerTypes;
        std::list<std::string> l_Unsupported;
        std::list<std::string> l_CardTypes;
        a_pController->GetPossibleLinkTypes(l_ControllerTypes, a_rStatus);
        a_pController->GetUnsupportedLinkTypes(l_Unsupported, a_rStatus);
        a_pCard->GetPossibleLinkTypes(l_CardTypes, a_rStatus);
        // One type is enough: it must be on both lists and not among those that the controller
        // refuses. With controller types X and Y, X unsupported, and card types X and Y, X is
        // turned down and Y makes the pair compatible.
        for (const std::string& l_rType : l_ControllerTypes)
        {
            const bool l_OnCard = std::find(l_CardTypes.begin(), l_CardTypes.end(), l_rType) != l_CardTypes.end();
            const bool l_Refused =
                std::find(l_Unsupported.begin(), l_Unsupported.end(), l_rType) != l_Unsupported.end();
            if (l_OnCard && !l_Refused)
            {
                l_Compatible = true;
                return;
            }
        }
    });
    // An error has to be ruled out first, because a list that could not be read would otherwise
    // look like a pair without a common type.
    if (a_rStatus.IsError() || l_Compatible) return;

    // The caller's status stays clear: the mismatch is news for the sessions, not a failure of the call.
    tStatus l_Mismatch;
    Fail(l_Mismatch, kStatusNoCommonLinkType);
    iComponent* l_pCardComponent = AsComponent(a_pCard);
    tNotificationRecord l_Record =
        MakeNotificationRecord(kNotifyFailure, l_pCardComponent->GetHandle(), KindOf(*l_pCardComponent), 0);
    l_Record.status = MakeLastStatus(l_Mismatch);
    // The outcome of the posting is not passed on, so a notification that cannot be delivered does
    // not fail the linking.
    tStatus l_Post;
    cNotificationManager::PostToAll(l_Record, l_Post);
}

u32 cPeripheralManager::GetChangeMask()
{
    // Added or removed cards ask for a relink on their own, even if no component reports a change;
    // the masks of the present components are then combined with it bit by bit.
    u32 l_Mask = m_Components.HasAddedOrRemoved() ? kChangeRelink : 0;
    for (auto& l_rEntry : m_Components.Map()) l_Mask |= l_rEntry.second->GetChangeMask();
    return l_Mask;
}

void cPeripheralManager::Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    // Called without the usual test of the status: one that already holds an error is handed on as
    // it is.
    m_Components.Finish(a_Session, a_Notify, a_rStatus);
}

void cPeripheralManager::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Components.Revert(false, a_rStatus);
}

// Lists the peripherals of the wanted kinds, in one chassis or, with a null a_pChassis, in all
// places. Handles are appended, so what a_rHandles already holds stays in it.
void cPeripheralManager::ListPeripheralHandles(iComponent* a_pChassis, u32 a_KindMask, std::list<u64>& a_rHandles,
                                               tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        for (auto& [l_Handle, l_pComponent] : m_Components.Map())
        {
            // Kinds are treated as bits, so a mask made of several kinds accepts a component that
            // shares any bit with it.
            if ((KindOf(*l_pComponent) & a_KindMask) == 0) continue;
            if (a_pChassis)
            {
                iChassisSlotComponent* l_pSlotComponent = AsSlotComponent(l_pComponent.get());
                // Both sides are compared as iComponent pointers, since the address of an object
                // can differ between its base classes. A peripheral without a chassis has null
                // here and cannot equal a_pChassis.
                if (!l_pSlotComponent || static_cast<iComponent*>(l_pSlotComponent->GetCurrentChassis()) != a_pChassis)
                    continue;
            }
            a_rHandles.push_back(l_Handle);
        }
    });
}

// The pointer handed out is borrowed: m_Components keeps the ownership and the caller must not
// delete it. On failure *a_ppOut is not written.
void cPeripheralManager::GetPeripheral(u64 a_Handle, iComponent** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    iComponent* l_pComponent = m_Components.Find(a_Handle);
    if (!l_pComponent) return Fail(a_rStatus, kStatusComponentNotFound);
    *a_ppOut = l_pComponent;
}

} // namespace nKavri_3_0
