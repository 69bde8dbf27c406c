// The owner of every controller of the model: discovery from "pxiident.ini", the link finder, the system
// description files and the host itself; the links between controllers and chassis; and the controller
// side of every change set.
#pragma once

#include "components/component.h"
#include "components/controller_lister.h"
#include "components/owned_keys.h"
#include "components/pxi_controller.h"
#include "finderwrapper/finder_wrapper.h"
#include "managers/component_collection.h"
#include "qxkrel/status.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cChassisManager;
class cPxiChassis;
class cPxi1EmbeddedControllerIni;
class iPxiDeviceIni;

// One instance while the session level exists. Every operation runs under the system state lock, and does
// nothing (false, 0) when handed a status that already holds an error. The change-set protocol is the
// chassis manager's.
class cControllerManager : public iControllerLister
{
public:
    // Empty, without owner and link finder; becomes the controller lister of the components
    // (g_pControllerLister). The chassis manager must outlive this manager.
    explicit cControllerManager(cChassisManager& a_rChassisManager);
    // Deletes every controller, pending or not, and stops being the controller lister.
    ~cControllerManager() override;
    cControllerManager(const cControllerManager&) = delete;
    cControllerManager& operator=(const cControllerManager&) = delete;

    // Stores the owner and opens the link finder over "qxzubif.dll"; without that library the manager works
    // without a link finder, and the status stays clear.
    void SetOwnerAndOpenFinder(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus);
    // Deletes the link finder and clears the owner, also on every controller, before the PCI bridge driver
    // wrapper goes away.
    void CloseFinderAndClearOwner();
    iFinderWrapper* GetLinkFinder() const { return m_pLinkFinder.get(); }

    // Both must be given (-313031): the controller's current chassis and the chassis's controller become
    // each other.
    void AttachControllerToChassis(cPxiChassis* a_pChassis, iPxiController* a_pController, tStatus& a_rStatus);
    // Gives every controller its chassis and every PXI-1 chassis a controller, creating chassis and
    // controllers that are missing and dropping PXI-1 controllers that have neither description nor chassis.
    void RelinkControllers(u64 a_Session, tStatus& a_rStatus);

    // A user-created PXI-1 controller: an embedded one when (vendor, model) describe one (at the
    // description's slot path), else a remote one at a_rSlotPath. -313053 for a described remote model.
    void CreatePxi1Controller(u64 a_Session, const cSlotPath& a_rSlotPath, const char* a_pVendor, const char* a_pModel,
                              u64* a_pHandle, tStatus& a_rStatus);
    // -313052 while the model holds an embedded controller; -313044 when a controller is at the slot path.
    // Every controller made here is user-created, whatever a_UserCreated says.
    void CreatePxi1EmbeddedController(u64 a_Session, cPxi1EmbeddedControllerIni* a_pDescription,
                                      iPxiController** a_ppOut, u8 a_UserCreated, tStatus& a_rStatus);
    void CreatePxi1RemoteController(u64 a_Session, const cSlotPath& a_rSlotPath, const char* a_pVendor,
                                    const char* a_pModel, iPxiController** a_ppOut, u8 a_UserCreated,
                                    tStatus& a_rStatus);

    // Appends, in ascending order, the handles of the controllers whose kind has a bit of a_KindMask.
    void ListControllerHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus) override;
    // -313040 for an unknown handle.
    void GetController(u64 a_Handle, iPxiController** a_ppOut, tStatus& a_rStatus);
    // The controller of a handle, or null: a lookup that builds no failure record for a miss.
    iPxiController* FindController(u64 a_Handle) const { return m_Controllers.Find(a_Handle); }
    // Only a user-created PXI-1 controller may go (-313049); -313040 for an unknown handle.
    void DeleteController(u64 a_Session, u64 a_Handle, tStatus& a_rStatus);

    bool Enumerate(u32 a_Sources, tStatus& a_rStatus);
    u32 GetChangeMask();
    bool Commit(bool a_Force, tStatus& a_rStatus);
    void Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus);
    // As the chassis manager's; afterwards every chassis and its controller name each other again.
    void Revert(tStatus& a_rStatus);

    // Whether the current change set added or removed a controller.
    bool HasPendingAdditionsOrRemovals() const { return m_Controllers.HasAddedOrRemoved(); }
    // The controllers pending removal, in list order (for the links of the implicit link cards).
    void ListRemovedControllers(std::vector<iPxiController*>& a_rOut) const;

    // Whether the host running the library is one of the maker's PXI-1 embedded controllers, and which:
    // *a_ppDescription is then its description (owned by the description database). A host that is not the
    // maker's, or whose names cannot be read, gives false and leaves the status as it was.
    bool IdentifyEmbeddedController(iPxiDeviceIni** a_ppDescription, tStatus& a_rStatus);
    // One SMBIOS text field through the process-wide SMBIOS provider; a_rValue is unchanged on failure.
    void ReadSmbiosString(u32 a_Field, std::string& a_rValue, tStatus& a_rStatus);
    // Whether a_rPart occurs in a_rText, letter case ignored; an empty part occurs in every text.
    bool ContainsNoCase(const std::string& a_rText, const std::string& a_rPart, tStatus& a_rStatus);

private:
    bool HasEmbeddedController() const;
    // -313044 when a controller sits at a_rSlotPath already. With a_RefuseEmbedded any embedded controller
    // gives -313052 first; with a_SkipUnknownPaths a controller whose path cannot be worked out (-313049)
    // is passed over.
    void CheckSlotPathFree(const cSlotPath& a_rSlotPath, bool a_RefuseEmbedded, bool a_SkipUnknownPaths,
                           tStatus& a_rStatus);
    // What the host identification finds: the host is one of the maker's embedded controllers (and which),
    // it is not, or nothing can be told (its names cannot be read, or the descriptions fail to match).
    enum class tHostAnswer
    {
        kIdentified,
        kNotIdentified,
        kUnknown,
    };
    tHostAnswer IdentifyHost(iPxiDeviceIni** a_ppDescription, tStatus& a_rStatus);
    // Whether a_rController may be the host's own: the host identification would make it again as it
    // stands, or, with identification writes off, cannot tell, so that a failed identification takes
    // nothing out. With writes on a host that cannot be told is not taken for this controller.
    bool MayBeHostController(iPxiController& a_rController);
    // Makes every chassis and its controller name each other: a chassis whose controller is not in the map,
    // or sits in another chassis, is detached, and a chassis that names no controller is given the one in
    // it.
    void PairChassisAndControllers();
    void EnumerateKnownControllers(u32 a_Sources, tOwnedKeys& a_rSystemControllerKeys, std::vector<u64>& a_rItems,
                                   bool& a_rChanged, tStatus& a_rStatus);
    void EnumerateNewControllers(tOwnedKeys& a_rSystemControllerKeys, const std::vector<u64>& a_rItems,
                                 bool& a_rChanged, tStatus& a_rStatus);
    void EnumerateEmbeddedController(tOwnedKeys& a_rSystemControllerKeys, bool& a_rChanged, tStatus& a_rStatus);
    bool ClaimPlaceForEmbedded(const cSlotPath& a_rPath, bool& a_rChanged, tStatus& a_rStatus);
    // The slot path of a link finder item.
    void GetItemSlotPath(u64 a_Item, cSlotPath& a_rOut, tStatus& a_rStatus);
    void Insert(std::unique_ptr<iPxiController> a_pController, iPxiController** a_ppOut, tStatus& a_rStatus);

    cChassisManager& m_rChassisManager;
    iPciBrdWrapper_sc* m_pOwner = nullptr;         // not owned
    std::unique_ptr<iFinderWrapper> m_pLinkFinder; // null without "qxzubif.dll"
    tComponentCollection<iPxiController> m_Controllers;
};

} // namespace nKavri_3_0
