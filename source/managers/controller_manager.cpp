/*
 * Keeps the model's controllers in step with three sources (system description files,
 * identification file, link finder) and gives each one its chassis. Enumerate first judges the
 * controllers already held, which use up the keys and finder items that account for them, and then
 * builds new controllers from what is left. RelinkControllers matches the result with the chassis
 * of the chassis manager and creates the counterpart where a PXI-1 controller or chassis stands
 * alone. Creations and removals collect in m_Controllers as one change set, which GetChangeMask
 * describes, Commit writes to the store, and Finish accepts or Revert undoes. Removed controllers
 * stay alive until Finish, so raw pointers held by chassis remain usable in between.
 */
#include "managers/controller_manager.h"

#include "components/change_mask.h"
#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_controller.h"
#include "components/pxi_chassis.h"
#include "components/pxie_controller.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "managers/chassis_manager.h"
#include "managers/forgiven_failure.h"
#include "notifications/memory_exhausted.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"

#include <string>
#include <vector>

namespace nKavri_3_0
{

namespace
{

// Descriptions that make a PXI-1 controller worth a chassis of its own.
constexpr u32 kDescribedPxi1Controllers = kDeviceDbPxi1EmbeddedController | kDeviceDbPxi1RemoteController;

// Separates the two ways a controller finds its chassis: PXI Express controllers match by chassis
// number, the others by the slot path in their key.
bool IsPxie(iPxiController& a_rController)
{
    return (KindOf(a_rController) & (kKindPxieEmbeddedController | kKindPxieRemoteController)) != 0;
}

// Covers the embedded kinds of the mask. GetChangeMask relies on it to decide whether an added or
// removed controller means a write.
bool IsEmbedded(iPxiController& a_rController)
{
    return (KindOf(a_rController) & kKindMaskEmbeddedControllers) != 0;
}

// Null when the controller has no key or a key of another class, as dynamic_cast yields null for
// both. The result points into the key, so it must not outlive the controller.
const cSlotPath* KeySlotPath(iPxiController& a_rController)
{
    auto* l_pKey = dynamic_cast<cPxi1ControllerKey*>(a_rController.GetKey());
    return l_pKey ? &l_pKey->m_SlotPath : nullptr;
}

// The same lookup for a chassis: null for a chassis that is not keyed by a PXI-1 slot path, with
// the result again pointing into the key.
const cSlotPath* KeySlotPath(cPxiChassis& a_rChassis)
{
    auto* l_pKey = dynamic_cast<cPxi1ChassisKey*>(a_rChassis.GetKey());
    return l_pKey ? &l_pKey->m_SlotPath : nullptr;
}

} // namespace

cControllerManager::cControllerManager(cChassisManager& a_rChassisManager) : m_rChassisManager(a_rChassisManager)
{
    // The last manager constructed is the registered one; the destructor therefore clears the
    // pointer only while it still names this object.
    g_pControllerLister = this;
}

cControllerManager::~cControllerManager()
{
    // Members are destroyed after this body, so clearing here deletes the controllers while an
    // open link finder, whose raw pointer the PXI-1 controllers were given, still exists.
    m_Controllers.Clear();
    if (g_pControllerLister == this) g_pControllerLister = nullptr;
}

// The owner is kept for controllers constructed from now on; controllers already in the model are
// not told of it here. A finder that cannot be opened does not fail the call.
void cControllerManager::SetOwnerAndOpenFinder(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pOwner = a_pOwner;
    // Has to be captured before the attempt, because Forgive measures against the status as it
    // stood here.
    const tForgivable l_Before(a_rStatus);
    CatchBadAlloc(a_rStatus, [&] {
        m_pLinkFinder = std::make_unique<cFinderWrapper>(kFinderZubLibraryName, kFinderTypeRemoteController, a_rStatus);
    });
    // The wrapper reports failure through the status, so an object may exist that is of no use.
    // Dropping it keeps the rule the other methods test for: a non-null m_pLinkFinder is one that
    // opened.
    if (a_rStatus.IsError())
    {
        // The link finder is optional: without it no remote controller is found.
        m_pLinkFinder.reset();
        l_Before.Forgive(a_rStatus);
    }
}

void cControllerManager::CloseFinderAndClearOwner()
{
    // The PXI-1 controllers were given the link finder: none may keep it once it is gone.
    auto l_Clear = [](iPxiController& a_rController) {
        a_rController.SetOwner(nullptr);
        if (auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(&a_rController)) l_pPxi1->SetLinkFinder(nullptr);
    };
    for (auto& l_rEntry : m_Controllers.Map()) l_Clear(*l_rEntry.second);
    // Controllers pending removal are still alive, and a Revert can put them back into the map, so
    // they must let go of the owner and finder as well.
    for (auto& l_rEntry : m_Controllers.Removed()) l_Clear(*l_rEntry.second);
    m_pLinkFinder.reset();
    m_pOwner = nullptr;
}

// Null arguments give kStatusItemNotFound. Callers may pass the result of a creation straight in:
// when that creation failed, the status already holds its error and the first line returns before
// the null pointer is looked at.
void cControllerManager::AttachControllerToChassis(cPxiChassis* a_pChassis, iPxiController* a_pController,
                                                   tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassis || !a_pController) return Fail(a_rStatus, kStatusItemNotFound);
    a_pController->AttachToChassis(a_pChassis, a_rStatus);
}

// Looks at the map only. An embedded controller that was moved to the removed list no longer
// counts, so its successor can be made within the same change set.
bool cControllerManager::HasEmbeddedController() const
{
    for (const auto& l_rEntry : m_Controllers.Map())
    {
        if (IsEmbedded(*l_rEntry.second)) return true;
    }
    return false;
}

// Fails with kStatusAlreadyExists when a controller of the map sits at a_rSlotPath. With
// a_RefuseEmbedded an embedded controller at whatever place fails it too. The first hit in handle
// order decides: with a remote controller at the place under handle 3 and an embedded one
// elsewhere under handle 7, the answer is kStatusAlreadyExists.
void cControllerManager::CheckSlotPathFree(const cSlotPath& a_rSlotPath, bool a_RefuseEmbedded, bool a_SkipUnknownPaths,
                                           tStatus& a_rStatus)
{
    for (auto& [l_Handle, l_pController] : m_Controllers.Map())
    {
        if (a_rStatus.IsError()) return;
        if (a_RefuseEmbedded && IsEmbedded(*l_pController)) return Fail(a_rStatus, kStatusEmbeddedControllerExists);
        cSlotPath l_Path;
        const tForgivable l_Before(a_rStatus);
        l_pController->GetEntryBridgeSlotPath(l_Path, a_rStatus);
        // Only the refusal to tell a path is forgiven, and only on request. Another failure ends
        // the check, since the place could then not be called free.
        if (a_SkipUnknownPaths && a_rStatus.Code() == kStatusOperationNotSupported)
        {
            l_Before.Forgive(a_rStatus, kStatusOperationNotSupported);
            continue;
        }
        if (a_rStatus.IsError()) return;
        if (IsSamePlace(l_Path, a_rSlotPath)) return Fail(a_rStatus, kStatusAlreadyExists);
    }
}

// Takes ownership in both outcomes: a controller that cannot be inserted is deleted, and *a_ppOut
// becomes null. On success *a_ppOut points to an object that the collection owns.
void cControllerManager::Insert(std::unique_ptr<iPxiController> a_pController, iPxiController** a_ppOut,
                                tStatus& a_rStatus)
{
    iPxiController* l_pController = m_Controllers.InsertAdded(std::move(a_pController), a_rStatus);
    if (a_ppOut) *a_ppOut = l_pController;
}

void cControllerManager::CreatePxi1RemoteController(u64 /*a_Session*/, const cSlotPath& a_rSlotPath,
                                                    const char* a_pVendor, const char* a_pModel,
                                                    iPxiController** a_ppOut, u8 /*a_UserCreated*/, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Cleared before the checks, so that a caller sees null after a failure in here. A status that
    // was in error on entry leaves *a_ppOut untouched.
    if (a_ppOut) *a_ppOut = nullptr;
    CheckSlotPathFree(a_rSlotPath, false, true, a_rStatus);
    if (a_rStatus.IsError()) return;
    std::unique_ptr<iPxiController> l_pController;
    CatchBadAlloc(a_rStatus, [&] {
        l_pController =
            std::make_unique<cPxi1Controller>(m_pOwner, kKindPxi1RemoteController, a_rSlotPath, OrEmpty(a_pVendor),
                                              OrEmpty(a_pModel), m_pLinkFinder.get(), 1, a_rStatus);
    });
    if (a_rStatus.IsError()) return;
    Insert(std::move(l_pController), a_ppOut, a_rStatus);
}

// The place comes from the description, not from the caller. A second embedded controller is
// refused wherever it sits, and a controller that cannot tell its path fails the creation instead
// of being passed over.
void cControllerManager::CreatePxi1EmbeddedController(u64 /*a_Session*/, cPxi1EmbeddedControllerIni* a_pDescription,
                                                      iPxiController** a_ppOut, u8 /*a_UserCreated*/,
                                                      tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_ppOut) *a_ppOut = nullptr;
    if (!a_pDescription) return Fail(a_rStatus, kStatusInvalidArgument);
    const cSlotPath& l_rSlotPath = a_pDescription->GetPciSlotPath();
    CheckSlotPathFree(l_rSlotPath, true, false, a_rStatus);
    std::string l_Vendor;
    std::string l_Model;
    a_pDescription->GetVendor(l_Vendor, a_rStatus);
    a_pDescription->GetModel(l_Model, a_rStatus);
    // One check for three steps: the search for a free place and the two attribute reads all
    // report into the same status.
    if (a_rStatus.IsError()) return;
    std::unique_ptr<iPxiController> l_pController;
    CatchBadAlloc(a_rStatus, [&] {
        l_pController =
            std::make_unique<cPxi1Controller>(m_pOwner, kKindPxi1EmbeddedController, l_rSlotPath, l_Vendor.c_str(),
                                              l_Model.c_str(), m_pLinkFinder.get(), 1, a_rStatus);
    });
    if (a_rStatus.IsError()) return;
    Insert(std::move(l_pController), a_ppOut, a_rStatus);
}

// Chooses the kind from the device database. An empty vendor or model gives a remote controller at
// a_rSlotPath without a lookup, for example vendor "A" with model "". A described remote model is
// refused. A described embedded model gives an embedded controller at the place of its
// description, so a_rSlotPath is not used. A model found as neither gives a remote controller at
// a_rSlotPath.
void cControllerManager::CreatePxi1Controller(u64 a_Session, const cSlotPath& a_rSlotPath, const char* a_pVendor,
                                              const char* a_pModel, u64* a_pHandle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const char* l_pVendor = OrEmpty(a_pVendor);
    const char* l_pModel = OrEmpty(a_pModel);
    iPxiController* l_pCreated = nullptr;
    if (*l_pVendor == '\0' || *l_pModel == '\0')
    {
        CreatePxi1RemoteController(a_Session, a_rSlotPath, l_pVendor, l_pModel, &l_pCreated, 1, a_rStatus);
    }
    else
    {
        cPxiOstDeviceDbManager* l_pDatabase = nullptr;
        cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
        if (a_rStatus.IsError()) return;
        iPxiDeviceIni* l_pDescription = nullptr;
        // The lookups have a status of their own, because not finding a model is an ordinary
        // answer here and must not fail the creation.
        tStatus l_Lookup;
        l_pDatabase->FindDevice(kDeviceDbPxi1RemoteController, l_pVendor, l_pModel, &l_pDescription, l_Lookup);
        // A described remote controller is found by the link finder; the user does not create one.
        if (!l_Lookup.IsError() && l_pDescription) return Fail(a_rStatus, kStatusRemoteControllerModel);
        // Status and pointer are both reset, so that nothing left by the first lookup can be taken
        // for a hit of the second.
        l_Lookup.Clear();
        l_pDescription = nullptr;
        l_pDatabase->FindDevice(kDeviceDbPxi1EmbeddedController, l_pVendor, l_pModel, &l_pDescription, l_Lookup);
        // Stays null when the lookup found nothing or found a description of another class; both
        // cases fall through to the remote controller.
        auto* l_pEmbedded = dynamic_cast<cPxi1EmbeddedControllerIni*>(l_pDescription);
        if (!l_Lookup.IsError() && l_pEmbedded)
            CreatePxi1EmbeddedController(a_Session, l_pEmbedded, &l_pCreated, 1, a_rStatus);
        else
            CreatePxi1RemoteController(a_Session, a_rSlotPath, l_pVendor, l_pModel, &l_pCreated, 1, a_rStatus);
    }
    // Written on success only; a failed creation leaves the caller's handle as it was.
    if (!a_rStatus.IsError() && l_pCreated && a_pHandle) *a_pHandle = l_pCreated->GetHandle();
}

// Appends in ascending handle order and does not clear the list, so one list can gather handles
// from several calls. A mask without a controller bit returns at once.
void cControllerManager::ListControllerHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if ((a_KindMask & kKindMaskControllers) == 0) return;
    CatchBadAlloc(a_rStatus, [&] {
        for (auto& [l_Handle, l_pController] : m_Controllers.Map())
        {
            if ((KindOf(*l_pController) & a_KindMask) != 0) a_rHandles.push_back(l_Handle);
        }
    });
}

// The pointer stays owned by the collection. A controller pending removal is not found, since only
// the map is searched, and on failure *a_ppOut keeps its value.
void cControllerManager::GetController(u64 a_Handle, iPxiController** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    iPxiController* l_pController = m_Controllers.Find(a_Handle);
    if (!l_pController) return Fail(a_rStatus, kStatusComponentNotFound);
    *a_ppOut = l_pController;
}

// Only a user-created PXI-1 controller may be deleted; a controller that comes from a system file
// or the link finder gives kStatusOperationNotSupported. The object moves to the removed list and
// lives until Finish, so Revert can still bring it back.
void cControllerManager::DeleteController(u64 /*a_Session*/, u64 a_Handle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    iPxiController* l_pController = m_Controllers.Find(a_Handle);
    if (!l_pController) return Fail(a_rStatus, kStatusComponentNotFound);
    auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(l_pController);
    if (!l_pPxi1 || !l_pPxi1->IsUserCreated()) return Fail(a_rStatus, kStatusOperationNotSupported);
    m_Controllers.MoveToRemoved(a_Handle, a_rStatus);
}

// Appends without clearing a_rOut. The pointers are valid only until the next Finish, which
// deletes these controllers.
void cControllerManager::ListRemovedControllers(std::vector<iPxiController*>& a_rOut) const
{
    for (const auto& l_rEntry : m_Controllers.Removed()) a_rOut.push_back(l_rEntry.second.get());
}

// Needs an open link finder: m_pLinkFinder is used unchecked, and EnumerateNewControllers returns
// before its item loop when there is none. A null text is parsed as an empty one.
void cControllerManager::GetItemSlotPath(u64 a_Item, cSlotPath& a_rOut, tStatus& a_rStatus)
{
    const char* l_pText = nullptr;
    m_pLinkFinder->GetStringAttribute(a_Item, kFinderAttrControllerSlotPath, &l_pText, a_rStatus);
    if (a_rStatus.IsError()) return;
    a_rOut.Parse(OrEmpty(l_pText), a_rStatus);
}

// Tells whether host identification would produce this controller again. Vendor, model and place
// must all match the description found: the same model at another slot path counts as a different
// controller.
bool cControllerManager::MayBeHostController(iPxiController& a_rController)
{
    // With identification writes on the file holds the host's own controller: one that it does not hold was
    // removed there, and only an identification that finds the host again keeps it. With writes off the
    // file never holds it, and a host that cannot be told keeps it.
    const bool l_KeepWhenUnknown = !iPxiIdentIniWrapper::IsIdentIniWriteEnabled();
    // A status of its own keeps a failing identification out of the enumeration; the failure only
    // shapes the answer.
    tStatus l_Status;
    iPxiDeviceIni* l_pFound = nullptr;
    const tHostAnswer l_Answer = IdentifyHost(&l_pFound, l_Status);
    // With identification writes on, an unknown host answers false and the controller goes; with
    // writes off it answers true and the controller stays.
    if (l_Answer == tHostAnswer::kUnknown) return l_KeepWhenUnknown;
    if (l_Answer == tHostAnswer::kNotIdentified) return false;
    auto* l_pDescription = dynamic_cast<cPxi1EmbeddedControllerIni*>(l_pFound);
    const cSlotPath* l_pPath = KeySlotPath(a_rController);
    // The host was identified, but not as an embedded PXI-1 controller with a known place, so this
    // controller cannot be it.
    if (!l_pDescription || !l_pPath) return false;
    std::string l_Vendor, l_Model, l_DescribedVendor, l_DescribedModel;
    a_rController.GetVendor(l_Vendor, l_Status);
    a_rController.GetModel(l_Model, l_Status);
    l_pDescription->GetVendor(l_DescribedVendor, l_Status);
    l_pDescription->GetModel(l_DescribedModel, l_Status);
    // Attributes that cannot be read allow no comparison, so this counts like an unknown host.
    if (l_Status.IsError()) return l_KeepWhenUnknown;
    return l_Vendor == l_DescribedVendor && l_Model == l_DescribedModel &&
           IsSamePlace(*l_pPath, l_pDescription->GetPciSlotPath());
}

// The controllers already in the model: those that left the source that changed go, and the system
// controller key and the finder items that they account for are used up.
void cControllerManager::EnumerateKnownControllers(u32 a_Sources, tOwnedKeys& a_rSystemControllerKeys,
                                                   std::vector<u64>& a_rItems, bool& a_rChanged, tStatus& a_rStatus)
{
    // Works on a copy of the handles because the body takes controllers out of the map. A pass
    // removes only the controller of its own handle, so Find succeeds for each later one.
    for (u64 l_Handle : m_Controllers.Handles())
    {
        if (a_rStatus.IsError()) return;
        iPxiController* l_pController = m_Controllers.Find(l_Handle);
        const u32 l_Kind = KindOf(*l_pController);
        auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(l_pController);
        if ((a_Sources & kSourceSystemFiles) != 0)
        {
            if (IsPxie(*l_pController))
            {
                // Absence has to be a definite answer. When the question itself fails, the
                // controller stays in the map and the next pass returns with the error.
                if (!l_pController->IsPresentIn(kSourceSystemFiles, a_rStatus) && !a_rStatus.IsError())
                {
                    m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
                    a_rChanged = true;
                }
                // PXI Express controllers live in the system description files alone, so the
                // identification file has no say over them.
                continue;
            }
            if ((l_Kind & kKindPxi1RemoteController) != 0 && l_pPxi1)
            {
                // The link finder item at the place of the controller's key, if the finder lists one.
                std::vector<u64>::const_iterator l_Item = a_rItems.end();
                const cSlotPath* l_pPath = KeySlotPath(*l_pController);
                // A non-empty item list implies an open link finder, as Enumerate fills the list
                // only from one. With no items l_Item stays at the end, which reads as not listed.
                if (l_pPath && !a_rItems.empty() &&
                    !FindLinkFinderItem(*m_pLinkFinder, a_rItems, *l_pPath, l_Item, a_rStatus))
                    return;
                if (!l_pPxi1->IsUserCreated())
                {
                    // The finder's own controller stays while the finder lists it.
                    if (l_Item != a_rItems.end())
                    {
                        // The item is used up. What remains in a_rItems is what
                        // EnumerateNewControllers turns into controllers: with items {11, 12} and
                        // this controller at the place of 11, only 12 is left to make a new one.
                        a_rItems.erase(l_Item);
                    }
                    else
                    {
                        m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
                        a_rChanged = true;
                    }
                    // Skips the comparison with the identification file below. If that file names
                    // an embedded controller at this place, ClaimPlaceForEmbedded settles it
                    // later.
                    continue;
                }
                if (l_Item != a_rItems.end())
                {
                    if (l_pController->IsUnidentified())
                    {
                        // A stand-in that the relink gave a chassis while the finder did not list its
                        // controller: the finder's controller, made from the item below, takes its place.
                        m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
                        a_rChanged = true;
                        continue;
                    }
                    // A controller that the user made or identified is the one at its place: the item
                    // makes no second controller there.
                    a_rItems.erase(l_Item);
                }
            }
        }
        if ((a_Sources & kSourceIdentIni) != 0)
        {
            if ((l_Kind & kKindPxi1EmbeddedController) != 0)
            {
                if (l_pController->IsPresentIn(kSourceIdentIni, a_rStatus))
                {
                    // The file's entry is accounted for, so EnumerateEmbeddedController must not
                    // build a second controller from it. Index 0 is enough because Enumerate
                    // refuses more than one such key.
                    if (!a_rSystemControllerKeys.Keys().empty()) a_rSystemControllerKeys.Erase(0);
                }
                else if (!a_rStatus.IsError())
                {
                    // Without a controller entry in the file the host's own controller stays as long as the
                    // host identification would make it again, or (writes off) cannot run: otherwise it would
                    // be removed and made anew, under a new handle, at every refresh while identification
                    // writes are off.
                    if (!a_rSystemControllerKeys.Keys().empty() || !MayBeHostController(*l_pController))
                    {
                        m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
                        a_rChanged = true;
                    }
                }
            }
            else if ((l_Kind & kKindPxi1RemoteController) != 0 && !a_rSystemControllerKeys.Keys().empty())
            {
                // The file names an embedded controller at the place of this remote one. The
                // remote controller goes, even a user-created one, so that the embedded one can be
                // built there.
                auto* l_pKey = dynamic_cast<cPxi1ControllerKey*>(a_rSystemControllerKeys.Keys().front());
                const cSlotPath* l_pPath = KeySlotPath(*l_pController);
                if (l_pKey && l_pPath && IsSamePlace(l_pKey->m_SlotPath, *l_pPath))
                {
                    m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
                    a_rChanged = true;
                }
            }
        }
    }
    // Runs after the loop, so only the controllers that stay in the map read their values again
    // from the sources that changed.
    for (auto& l_rEntry : m_Controllers.Map()) l_rEntry.second->Reload(a_Sources, a_rStatus);
}

// New controllers: PXI Express controllers of the system description files, then remote PXI-1 controllers
// of the link finder that no controller accounts for.
void cControllerManager::EnumerateNewControllers(tOwnedKeys& a_rSystemControllerKeys, const std::vector<u64>& a_rItems,
                                                 bool& a_rChanged, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    // Holds the keys that no controller has taken over yet; a key leaves it through Release once a
    // controller owns it.
    tOwnedKeys l_Keys;
    g_pRmWrapper->GetKeys(static_cast<u8>(kKindPxieEmbeddedController | kKindPxieRemoteController), l_Keys.Keys(),
                          a_rStatus);
    if (a_rStatus.IsError()) return;
    // Each known controller strikes out one equal key. With keys {A, A, B} and a controller of key
    // A, {A, B} is left: the second A is then passed over by the HoldsKey test, and B becomes a
    // new controller.
    for (auto& l_rEntry : m_Controllers.Map()) l_Keys.EraseFirstEqual(l_rEntry.second->GetKey());
    for (u64 l_Index = 0; l_Index < l_Keys.Keys().size(); ++l_Index)
    {
        // Two sections of one key (two instances named alike) describe one controller: the later ones are
        // passed over with a warning, as a part that cannot be taken in.
        if (m_Controllers.HoldsKey(*l_Keys.Keys()[l_Index]))
        {
            Fail(a_rStatus, kStatusPeripheralMissing);
            continue;
        }
        u32 l_Number = 0;
        tStatus l_NumberStatus;
        // The number itself is not used here; this only tests that it can be read.
        // RelinkControllers reads the same attribute for each PXI Express controller and gives up
        // when that fails, so a section without it must not enter the model.
        g_pRmWrapper->GetU32Attribute(*l_Keys.Keys()[l_Index], kStoreAttrChassisNumber, &l_Number, l_NumberStatus);
        if (l_NumberStatus.IsError()) continue;
        // Copied now, because the key may belong to the new controller by the time the kind is
        // needed.
        const u32 l_Kind = l_Keys.Keys()[l_Index]->m_Kind;
        // Captured per section, so that one section that cannot be turned into a controller is
        // passed over and the rest are still tried.
        const tForgivable l_Before(a_rStatus);
        std::unique_ptr<iPxiController> l_pController;
        cPxiComponentKey* l_pKey = l_Keys.Keys()[l_Index];
        CatchBadAlloc(a_rStatus, [&] { l_pController.reset(new cPxieController(m_pOwner, l_pKey, a_rStatus)); });
        // The controller owns the key exactly when it answers it; a key of another class stays in the list.
        if (l_pController && l_pController->GetKey() == l_pKey) l_Keys.Release(l_Index);
        if (a_rStatus.IsError())
        {
            l_Before.Forgive(a_rStatus);
            continue;
        }
        // A PXI Express embedded controller takes the role of the system's embedded controller.
        // The entry of the identification file is used up, so that no PXI-1 controller is built
        // from it as well.
        if ((l_Kind & kKindPxieEmbeddedController) != 0 && a_rSystemControllerKeys.Keys().size() == 1)
            a_rSystemControllerKeys.Erase(0);
        Insert(std::move(l_pController), nullptr, a_rStatus);
        l_Before.Forgive(a_rStatus);
        a_rChanged = true;
    }
    // The item loop below calls the link finder directly.
    if (!m_pLinkFinder) return;
    for (u64 l_Item : a_rItems)
    {
        cSlotPath l_Path;
        const char* l_pVendor = nullptr;
        const char* l_pModel = nullptr;
        // Reading the item, checking the place and constructing the controller all report into one
        // status. An item that fails in one of them is dropped, and the next item starts from the
        // status captured here.
        const tForgivable l_Before(a_rStatus);
        GetItemSlotPath(l_Item, l_Path, a_rStatus);
        m_pLinkFinder->GetStringAttribute(l_Item, kFinderAttrVendor, &l_pVendor, a_rStatus);
        m_pLinkFinder->GetStringAttribute(l_Item, kFinderAttrModel, &l_pModel, a_rStatus);
        // A finder that lists one place twice, or a place that a controller holds already, makes no second
        // controller there: the relink could give it no chassis of its own.
        CheckSlotPathFree(l_Path, false, true, a_rStatus);
        std::unique_ptr<iPxiController> l_pController;
        if (!a_rStatus.IsError())
        {
            // Constructed with 0 for user-created. That is what lets EnumerateKnownControllers
            // remove it once the finder no longer lists its place.
            CatchBadAlloc(a_rStatus, [&] {
                l_pController =
                    std::make_unique<cPxi1Controller>(m_pOwner, kKindPxi1RemoteController, l_Path, OrEmpty(l_pVendor),
                                                      OrEmpty(l_pModel), m_pLinkFinder.get(), 0, a_rStatus);
            });
        }
        if (a_rStatus.IsError())
        {
            l_Before.Forgive(a_rStatus);
            continue;
        }
        Insert(std::move(l_pController), nullptr, a_rStatus);
        l_Before.Forgive(a_rStatus);
        a_rChanged = true;
    }
}

// The system's embedded controller takes its place from a controller that the link finder lists there too
// (a faulty finder), or from the unidentified stand-in that its chassis got while it was not known: two
// controllers at one place could never both have a chassis. A controller that the user made or identified
// there keeps it, and no embedded controller is made (false).
bool cControllerManager::ClaimPlaceForEmbedded(const cSlotPath& a_rPath, bool& a_rChanged, tStatus& a_rStatus)
{
    // Iterates over copied handles, since a controller that yields is moved out of the map during
    // the loop.
    for (u64 l_Handle : m_Controllers.Handles())
    {
        if (a_rStatus.IsError()) return false;
        iPxiController* l_pController = m_Controllers.Find(l_Handle);
        auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(l_pController);
        const cSlotPath* l_pPath = KeySlotPath(*l_pController);
        // Controllers at other places, and those without a PXI-1 slot path key, have no part in
        // the claim.
        if (!l_pPxi1 || !l_pPath || !IsSamePlace(*l_pPath, a_rPath)) continue;
        // A remote controller of the finder, or an unidentified stand-in, yields the place.
        const bool l_Yields = (KindOf(*l_pController) & kKindPxi1RemoteController) != 0 &&
                              (!l_pPxi1->IsUserCreated() || l_pController->IsUnidentified());
        // A refusal sets no error: the caller makes no embedded controller, and the enumeration
        // goes on.
        if (!l_Yields) return false;
        m_Controllers.MoveToRemoved(l_Handle, a_rStatus);
        a_rChanged = true;
    }
    return !a_rStatus.IsError();
}

// The system's embedded PXI-1 controller, when the model has no embedded controller: the one that the
// identification file names, else the host itself when it is one of the maker's.
void cControllerManager::EnumerateEmbeddedController(tOwnedKeys& a_rSystemControllerKeys, bool& a_rChanged,
                                                     tStatus& a_rStatus)
{
    // Has to run after the PXI Express controllers were taken in, since one of those may already
    // be the embedded controller that ends this step.
    if (a_rStatus.IsError() || HasEmbeddedController()) return;
    std::string l_Vendor;
    std::string l_Model;
    cSlotPath l_Path;
    // Only a description from the identification below turns this to 0. Vendor, model and path
    // from the file's key may replace the described values, but they leave this flag as it is.
    u8 l_UserCreated = 1;
    iPxiDeviceIni* l_pFound = nullptr;
    if (IdentifyEmbeddedController(&l_pFound, a_rStatus))
    {
        if (auto* l_pDescription = dynamic_cast<cPxi1EmbeddedControllerIni*>(l_pFound))
        {
            l_Path.Assign(l_pDescription->GetPciSlotPath(), a_rStatus);
            l_pDescription->GetVendor(l_Vendor, a_rStatus);
            l_pDescription->GetModel(l_Model, a_rStatus);
            l_UserCreated = 0;
        }
    }
    if (a_rStatus.IsError()) return;
    // The key of the identification file takes precedence and overwrites what the host
    // identification gave. There is at most one key, as Enumerate has checked.
    if (a_rSystemControllerKeys.Keys().size() == 1)
    {
        cPxiComponentKey* l_pKey = a_rSystemControllerKeys.Keys().front();
        std::string l_KeyVendor;
        std::string l_KeyModel;
        g_pIdentIniWrapper->GetStringAttribute(l_pKey, kStoreAttrVendor, l_KeyVendor, a_rStatus);
        g_pIdentIniWrapper->GetStringAttribute(l_pKey, kStoreAttrModel, l_KeyModel, a_rStatus);
        if (auto* l_pControllerKey = dynamic_cast<cPxi1ControllerKey*>(l_pKey))
            l_Path.Assign(l_pControllerKey->m_SlotPath, a_rStatus);
        // Comes after the last use of l_pKey and l_pControllerKey, which point at the erased key.
        a_rSystemControllerKeys.Erase(0);
        if (a_rStatus.IsError()) return;
        l_Vendor = l_KeyVendor;
        l_Model = l_KeyModel;
    }
    // Without both names there is no embedded controller, and that is no error. The test must come
    // before ClaimPlaceForEmbedded, which would otherwise remove a controller for the sake of one
    // that is not made.
    if (l_Vendor.empty() || l_Model.empty()) return;
    if (!ClaimPlaceForEmbedded(l_Path, a_rChanged, a_rStatus)) return;
    // From here on a failure is forgiven: the system then goes without an embedded controller, and
    // the enumeration still succeeds.
    const tForgivable l_Before(a_rStatus);
    std::unique_ptr<iPxiController> l_pController;
    CatchBadAlloc(a_rStatus, [&] {
        l_pController =
            std::make_unique<cPxi1Controller>(m_pOwner, kKindPxi1EmbeddedController, l_Path, l_Vendor.c_str(),
                                              l_Model.c_str(), m_pLinkFinder.get(), l_UserCreated, a_rStatus);
    });
    if (a_rStatus.IsError())
    {
        l_Before.Forgive(a_rStatus);
        return;
    }
    Insert(std::move(l_pController), nullptr, a_rStatus);
    if (a_rStatus.IsError())
        l_Before.Forgive(a_rStatus);
    else
        a_rChanged = true;
}

// The order matters. Known controllers go first because they use up keys and items that would
// otherwise become duplicates. New controllers follow, and the embedded one comes last because it
// depends on no embedded controller having been found. The result tells whether a controller was
// added or removed.
bool cControllerManager::Enumerate(u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    bool l_Changed = false;
    // The initial enumeration reads both sources. A refresh with kSourceIdentIni alone leaves
    // l_ReadsSystemFiles false: the finder is not asked, and EnumerateNewControllers does not run.
    const bool l_ReadsIdentIni = (a_Sources & (kSourceIdentIni | kSourceInitial)) != 0;
    const bool l_ReadsSystemFiles = (a_Sources & (kSourceSystemFiles | kSourceInitial)) != 0;

    tOwnedKeys l_SystemControllerKeys;
    if (l_ReadsIdentIni)
    {
        if (!g_pIdentIniWrapper)
        {
            Fail(a_rStatus, kStatusItemNotFound);
            return false;
        }
        g_pIdentIniWrapper->GetKeys(kKindPxi1EmbeddedController, l_SystemControllerKeys.Keys(), a_rStatus);
        if (a_rStatus.IsError()) return false;
        // A system has one embedded controller at most. This check is what allows the later steps
        // to use the first key without looking for others.
        if (l_SystemControllerKeys.Keys().size() > 1)
        {
            Fail(a_rStatus, kStatusItemNotFound);
            return false;
        }
    }

    std::vector<u64> l_Items;
    if (l_ReadsSystemFiles && m_pLinkFinder)
    {
        // Kept apart from a_rStatus, so that the kind of failure can be told before deciding
        // whether it counts.
        tStatus l_FinderStatus;
        if ((a_Sources & kSourceInitial) == 0) m_pLinkFinder->Refresh(kFinderTypeRemoteController, l_FinderStatus);
        m_pLinkFinder->GetItems(l_Items, l_FinderStatus);
        // A finder that fails lists nothing; one that ran out of memory fails the enumeration, or every
        // remote controller would look gone.
        MergeIfMemoryExhausted(a_rStatus, l_FinderStatus);
        if (a_rStatus.IsError()) return false;
        // A failing finder may have filled part of the list. Clearing it keeps half an answer from
        // being taken for a whole one.
        if (l_FinderStatus.IsError()) l_Items.clear();
    }

    // In the initial enumeration there is nothing to compare; controllers are only added.
    if ((a_Sources & kSourceInitial) == 0)
        EnumerateKnownControllers(a_Sources, l_SystemControllerKeys, l_Items, l_Changed, a_rStatus);
    if (l_ReadsSystemFiles) EnumerateNewControllers(l_SystemControllerKeys, l_Items, l_Changed, a_rStatus);
    if (l_ReadsIdentIni) EnumerateEmbeddedController(l_SystemControllerKeys, l_Changed, a_rStatus);
    return l_Changed;
}

void cControllerManager::RelinkControllers(u64 a_Session, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Starts with the chassis of the model and shrinks as controllers claim them; what is left at
    // the end has no controller.
    std::list<u64> l_Unclaimed;
    m_rChassisManager.ListChassisHandles(kKindMaskChassis, l_Unclaimed, a_rStatus);
    if (a_rStatus.IsError()) return;

    // Described controllers (rank 0) are placed first, each rank in handle order.
    std::vector<std::pair<iPxiController*, bool>> l_Ordered; // controller, described
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    std::vector<iPxiController*> l_Undescribed;
    for (auto& [l_Handle, l_pController] : m_Controllers.Map())
    {
        if (IsPxie(*l_pController))
        {
            // PXI Express controllers rank as described without a lookup, since they come from the
            // system description files.
            l_Ordered.emplace_back(l_pController.get(), true);
            continue;
        }
        std::string l_Vendor;
        std::string l_Model;
        l_pController->GetVendor(l_Vendor, a_rStatus);
        l_pController->GetModel(l_Model, a_rStatus);
        // Fetched once, and only when the model holds a controller that is not PXI Express.
        if (!l_pDatabase) cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
        if (a_rStatus.IsError()) return;
        iPxiDeviceIni* l_pDescription = nullptr;
        // A model that the database does not know is an expected outcome and only lowers the rank,
        // so its status is not passed on.
        tStatus l_Lookup;
        l_pDatabase->FindDevice(kDescribedPxi1Controllers, l_Vendor.c_str(), l_Model.c_str(), &l_pDescription,
                                l_Lookup);
        if (!l_Lookup.IsError() && l_pDescription)
            l_Ordered.emplace_back(l_pController.get(), true);
        else
            l_Undescribed.push_back(l_pController.get());
    }
    // Appending these last lets a described controller claim a chassis before an undescribed one
    // at the same place can.
    for (iPxiController* l_pController : l_Undescribed) l_Ordered.emplace_back(l_pController, false);

    // Loops over the list of pointers, not the map, because a pass may move its controller to the
    // removed list. The pointers stay valid, as that list keeps the controllers alive.
    for (auto& [l_pController, l_Described] : l_Ordered)
    {
        if (a_rStatus.IsError()) return;
        const bool l_Pxie = IsPxie(*l_pController);
        // The chassis number of the controller's section, by which a PXI Express controller finds
        // its chassis: with 2 here it claims the first unclaimed PXI Express chassis whose
        // GetNumber() is 2.
        u32 l_Number = 0;
        if (l_Pxie)
        {
            if (!g_pRmWrapper || !l_pController->GetKey()) return Fail(a_rStatus, kStatusItemNotFound);
            g_pRmWrapper->GetU32Attribute(*l_pController->GetKey(), kStoreAttrChassisNumber, &l_Number, a_rStatus);
            if (a_rStatus.IsError()) return;
        }
        // For a PXI-1 controller the place decides. Without a slot path it matches no chassis, and
        // if it is described the relink ends with kStatusItemNotFound below.
        const cSlotPath* l_pControllerPath = l_Pxie ? nullptr : KeySlotPath(*l_pController);
        cPxiChassis* l_pClaimed = nullptr;
        for (auto l_Handle = l_Unclaimed.begin(); l_Handle != l_Unclaimed.end(); ++l_Handle)
        {
            cPxiChassis* l_pChassis = nullptr;
            m_rChassisManager.GetChassis(*l_Handle, &l_pChassis, a_rStatus);
            if (a_rStatus.IsError()) return;
            const u32 l_ChassisKind = KindOf(*l_pChassis);
            bool l_Matches = false;
            if (l_Pxie)
            {
                l_Matches = (l_ChassisKind & kKindPxieChassis) != 0 && l_pChassis->GetNumber() == l_Number;
            }
            else if ((l_ChassisKind & kKindPxi1Chassis) != 0 && l_pControllerPath)
            {
                const cSlotPath* l_pChassisPath = KeySlotPath(*l_pChassis);
                l_Matches = l_pChassisPath && IsSamePlace(*l_pChassisPath, *l_pControllerPath);
            }
            if (l_Matches)
            {
                l_pClaimed = l_pChassis;
                // A claimed chassis leaves the list, so no second controller can take it. The
                // erase invalidates l_Handle, which is why the loop must be left right after.
                l_Unclaimed.erase(l_Handle);
                break;
            }
        }
        if (l_pClaimed)
        {
            AttachControllerToChassis(l_pClaimed, l_pController, a_rStatus);
            continue;
        }
        if (l_Pxie)
        {
            // Its chassis could not be made (no description of its model, say): the controller stays in no
            // chassis, and the rest of the system is linked all the same.
            l_pController->SetCurrentChassis(nullptr);
            continue;
        }
        if (!l_Described)
        {
            // A PXI-1 controller that nothing describes exists only through its chassis.
            m_Controllers.MoveToRemoved(l_pController->GetHandle(), a_rStatus);
            continue;
        }
        if (!l_pControllerPath) return Fail(a_rStatus, kStatusItemNotFound);
        auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(l_pController);
        const u32 l_NoNumber = 0;
        cPxiChassis* l_pNewChassis = nullptr;
        // The chassis gets the controller's slot path, no identity and number 0, and is
        // user-created exactly when its controller is. It does not enter l_Unclaimed, so the loop
        // over leftover chassis below does not touch it.
        m_rChassisManager.CreatePxi1Chassis(a_Session, *l_pControllerPath, "", "", &l_NoNumber,
                                            (l_pPxi1 && l_pPxi1->IsUserCreated()) ? 1 : 0, false, &l_pNewChassis,
                                            a_rStatus);
        // When the creation failed, the status is in error and this call does nothing; the next
        // pass or the check after the loop then returns.
        AttachControllerToChassis(l_pNewChassis, l_pController, a_rStatus);
    }
    if (a_rStatus.IsError()) return;

    for (u64 l_Handle : l_Unclaimed)
    {
        cPxiChassis* l_pChassis = nullptr;
        m_rChassisManager.GetChassis(l_Handle, &l_pChassis, a_rStatus);
        if (a_rStatus.IsError()) return;
        const cSlotPath* l_pChassisPath = KeySlotPath(*l_pChassis);
        if ((KindOf(*l_pChassis) & kKindPxi1Chassis) == 0 || !l_pChassisPath)
        {
            l_pChassis->SetController(nullptr, a_rStatus);
            continue;
        }
        iPxiController* l_pNewController = nullptr;
        CreatePxi1RemoteController(a_Session, *l_pChassisPath, "", "", &l_pNewController, 1, a_rStatus);
        AttachControllerToChassis(l_pChassis, l_pNewController, a_rStatus);
    }
    PairChassisAndControllers();
}

// Makes both directions of the link agree, with the controller's current chassis as the one that
// counts. The first pass detaches controllers that left the map or name another chassis; the
// second fills chassis without a controller. If chassis 5 still holds removed controller 8 while
// controller 9 names chassis 5, then 8 is detached first and 9 is set after it.
void cControllerManager::PairChassisAndControllers()
{
    // Local, so a failure in here is not reported to the caller.
    tStatus l_Status;
    std::list<u64> l_Chassis;
    m_rChassisManager.ListChassisHandles(kKindMaskChassis, l_Chassis, l_Status);
    for (u64 l_Handle : l_Chassis)
    {
        cPxiChassis* l_pChassis = nullptr;
        m_rChassisManager.GetChassis(l_Handle, &l_pChassis, l_Status);
        if (l_Status.IsError()) return;
        iPxiController* l_pController = l_pChassis->GetAttachedController();
        if (!l_pController) continue;
        // The attached controller may be pending removal. It is still alive then, but Find does
        // not return it, and that is how the stale link is recognised. This must therefore run
        // before Finish deletes such controllers.
        if (m_Controllers.Find(l_pController->GetHandle()) != l_pController ||
            l_pController->GetCurrentChassis() != l_pChassis)
        {
            l_pChassis->DetachController(l_pController);
        }
    }
    for (auto& l_rEntry : m_Controllers.Map())
    {
        cPxiChassis* l_pChassis = l_rEntry.second->GetCurrentChassis();
        // A chassis that kept its controller in the first pass is left alone, so an agreed link is
        // not replaced.
        if (l_pChassis && !l_pChassis->GetAttachedController())
            l_pChassis->SetController(l_rEntry.second.get(), l_Status);
    }
}

// Adding a remote controller asks for a relink only; adding or removing an embedded one asks for a
// write as well. The controllers' own masks are merged in on top of that.
u32 cControllerManager::GetChangeMask()
{
    u32 l_Mask = 0;
    if (m_Controllers.HasAddedOrRemoved())
    {
        l_Mask |= kChangeRelink;
        // The system controller is written to the identification file.
        auto l_Counts = [&](iPxiController& a_rController) {
            if (IsEmbedded(a_rController)) l_Mask |= kChangeWrite;
        };
        for (auto& l_rEntry : m_Controllers.Removed()) l_Counts(*l_rEntry.second);
        // Visits only added controllers still in the map. One that was added and removed again has
        // already been counted through the removed list.
        m_Controllers.ForEachAddedInMap(l_Counts);
    }
    for (auto& l_rEntry : m_Controllers.Map()) l_Mask |= l_rEntry.second->GetChangeMask();
    return l_Mask;
}

// Writes the change set to the store. Returns true when a controller was added or removed, when
// a_Force found one to write, or when a controller's mask asked for a write.
bool cControllerManager::Commit(bool a_Force, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    bool l_Changed = m_Controllers.HasAddedOrRemoved();
    // Removals come first: in the other order, removing the old controller could take away an
    // entry just made for its successor.
    for (auto& l_rEntry : m_Controllers.Removed()) l_rEntry.second->RemoveFromStore(a_rStatus);
    m_Controllers.ForEachAddedInMap([&](iPxiController& a_rController) {
        // An added controller has no entry in the store yet, so the entry is created before Commit
        // writes the values.
        a_rController.CreateInStore(a_rStatus);
        a_rController.Commit(a_rStatus);
    });
    for (auto& l_rEntry : m_Controllers.Map())
    {
        iPxiController& l_rController = *l_rEntry.second;
        if (a_Force)
        {
            // A forced write creates the entries that do not exist yet. For the others, including
            // controllers added just above, kStatusAlreadyExists is the expected answer and only
            // that code is forgiven.
            const tForgivable l_Before(a_rStatus);
            l_rController.CreateInStore(a_rStatus);
            l_Before.Forgive(a_rStatus, kStatusAlreadyExists);
            l_Changed = true;
            l_rController.Commit(a_rStatus);
        }
        else if ((l_rController.GetChangeMask() & kChangeWrite) != 0)
        {
            l_Changed = true;
            l_rController.Commit(a_rStatus);
        }
    }
    return l_Changed;
}

// Deletes the controllers pending removal, so pointers obtained from ListRemovedControllers are
// dead afterwards.
void cControllerManager::Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    m_Controllers.Finish(a_Session, a_Notify, a_rStatus);
}

void cControllerManager::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // With false, a removed controller whose handle the map holds again stays in the removed list
    // instead of failing the revert.
    m_Controllers.Revert(false, a_rStatus);
    // The revert moved controllers into and out of the map, so the links are brought back into
    // agreement, even when a controller reported a failure.
    PairChassisAndControllers();
}

} // namespace nKavri_3_0
