// The owner of the peripherals of the model: chassis monitor cards and upstream link cards, found through
// the two finder libraries or made behind a remote controller; where each sits; and the peripheral side of
// every change set.
#pragma once

#include "components/component.h"
#include "components/peripheral_lister.h"
#include "finderwrapper/finder_wrapper.h"
#include "managers/component_collection.h"
#include "qxkrel/status.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cChassisManager;
class cControllerManager;
class cPxiComponentKey;
class cPxiUpstreamZubIni;
class iPxiController;
class iUpstreamZub;

// One instance while the session level exists. Every operation runs under the system state lock, and does
// nothing (false) when handed a status that already holds an error.
class cPeripheralManager : public iPeripheralLister
{
public:
    // Empty; becomes the peripheral lister of the chassis (g_pPeripheralLister). Both managers must outlive
    // this one.
    cPeripheralManager(cChassisManager& a_rChassisManager, cControllerManager& a_rControllerManager);
    // Deletes every peripheral, pending or not, and stops being the peripheral lister.
    ~cPeripheralManager() override;
    cPeripheralManager(const cPeripheralManager&) = delete;
    cPeripheralManager& operator=(const cPeripheralManager&) = delete;

    // Stores the owner and opens the finders over "qxcmmu.dll" and "qxzubif.dll"; both are optional.
    void SetOwnerAndOpenFinders(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus);
    // Deletes the two finders (the monitor-card one first) and clears the owner, also on every peripheral.
    void CloseFindersAndClearOwner();

    // Discovery from both finders. A finder that is missing or fails leaves the warning +313030.
    bool Enumerate(u32 a_Sources, tStatus& a_rStatus);
    // Places every peripheral in the chassis whose number it is located in.
    void RelinkPeripherals(tStatus& a_rStatus);
    // Drops the links of the link cards that the finder found, and removes the implicit cards of removed
    // remote controllers.
    void UpdateUpstreamLinks(tStatus& a_rStatus);
    // Makes the implicit link card behind every identified, unlinked PXI-1 remote controller of the maker
    // whose description names one.
    void DiscoverLinksBehindRemoteControllers(tStatus& a_rStatus);

    u32 GetChangeMask();
    void Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus);
    void Revert(tStatus& a_rStatus);

    void ListPeripheralHandles(iComponent* a_pChassis, u32 a_KindMask, std::list<u64>& a_rHandles,
                               tStatus& a_rStatus) override;
    // -313038 for a null a_ppOut, -313040 for an unknown handle.
    void GetPeripheral(u64 a_Handle, iComponent** a_ppOut, tStatus& a_rStatus);
    // -313038 for null, -313042 for a handle in the map; the manager takes the component over either way.
    void InsertPeripheral(std::unique_ptr<iComponent> a_pComponent, tStatus& a_rStatus);
    // An unknown handle is ignored; the peripheral is deleted by the next Finish.
    void RemovePeripheral(u64 a_Handle, tStatus& a_rStatus);

    // Whether the current change set added or removed a peripheral.
    bool HasPendingAdditionsOrRemovals() const { return m_Components.HasAddedOrRemoved(); }

private:
    using tRemainingMap = std::map<u64, iComponent*>; // not owning

    // The items of one finder: an item whose key (a_MakeKey) a peripheral of the model matches takes that
    // peripheral out of a_rRemaining; for any other item a peripheral is made (a_Create). An item without a
    // key is passed over; a finder that fails, or a peripheral that cannot be made, leaves the warning.
    template <class tMakeKey, class tCreate>
    void EnumerateCards(iFinderWrapper* a_pFinder, u32 a_Sources, tMakeKey a_MakeKey, tCreate a_Create,
                        tRemainingMap& a_rRemaining, bool& a_rChanged, tStatus& a_rStatus);
    std::unique_ptr<cPxiComponentKey> MakeMonitorCardKey(u64 a_Item, tStatus& a_rStatus);
    std::unique_ptr<cPxiComponentKey> MakeLinkCardKey(u64 a_Item, tStatus& a_rStatus);
    void CreateChassisMonitorCard(std::unique_ptr<cPxiComponentKey> a_pKey, tStatus& a_rStatus);
    void CreateUpstreamLink(std::unique_ptr<cPxiComponentKey> a_pKey, u64 a_Item, tStatus& a_rStatus);
    void CreatePxi1UpstreamLink(iPxiController* a_pController, const std::string& a_rVendor,
                                const std::string& a_rModel, cPxiUpstreamZubIni* a_pDescription, tStatus& a_rStatus);
    void CheckUpstreamLink(iPxiController* a_pController, iUpstreamZub* a_pCard, tStatus& a_rStatus);

    cChassisManager& m_rChassisManager;
    cControllerManager& m_rControllerManager;
    iPciBrdWrapper_sc* m_pOwner = nullptr;                // not owned
    std::unique_ptr<iFinderWrapper> m_pMonitorCardFinder; // over "qxcmmu.dll"; null when unusable
    std::unique_ptr<iFinderWrapper> m_pLinkCardFinder;    // over "qxzubif.dll"; null when unusable
    tComponentCollection<iComponent> m_Components;
};

// A text attribute of a component through its size protocol: -313038 for a null component, -313031 when
// the attribute needed no buffer.
void GetComponentString(u32 a_Id, iComponent* a_pComponent, std::string& a_rOut, tStatus& a_rStatus);

} // namespace nKavri_3_0
