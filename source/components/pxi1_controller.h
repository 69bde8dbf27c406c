// A PXI-1 system controller, embedded (kind 4) or remote (kind 8). The user may give its identity, and the
// identification file keeps that of the system's embedded controller. Its key is the slot path of the entry
// bridge of its chassis; its kind follows its identity: a controller whose description is that of an
// embedded controller is embedded, any other is remote.
#pragma once

#include "components/component_key.h"
#include "components/current_and_saved.h"
#include "components/pxi_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace nKavri_3_0
{

class iFinderWrapper;

// Looks through a_rItems, items of the link finder a_rFinder, for the first whose controller slot path is
// a_rPath, and sets a_rItem to it (a_rItems.end() when none is). Items whose path cannot be read are passed
// over. Memory running out ends the search, stays in a_rStatus and answers false; a status that already
// holds an error does the same once there is an item to read.
bool FindLinkFinderItem(iFinderWrapper& a_rFinder, const std::vector<u64>& a_rItems, const cSlotPath& a_rPath,
                        std::vector<u64>::const_iterator& a_rItem, tStatus& a_rStatus);

class cPxi1Controller : public iPxiController
{
public:
    // a_Kind is kKindPxi1EmbeddedController or kKindPxi1RemoteController (else -313038). a_pLinkFinder is the
    // controller manager's finder over the link library, not owned, null when that library is unusable. When
    // the key or the identity cannot be made the controller is left without a key (GetKey is null) and the
    // status says why; the owner then deletes it.
    cPxi1Controller(iPciBrdWrapper_sc* a_pOwner, u32 a_Kind, const cSlotPath& a_rKeyPath, const char* a_pVendor,
                    const char* a_pModel, iFinderWrapper* a_pLinkFinder, u8 a_UserCreated, tStatus& a_rStatus);
    ~cPxi1Controller() override;

    cPxiComponentKey* GetKey() override;
    // An embedded controller always; a remote one when user-created or unidentified.
    bool CanIdentify() override;
    // Vendor and model both empty.
    bool IsUnidentified() override;
    // 264, 272, 273 and 277, else the controller base's attributes.
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    u32 GetChangeMask() override;
    // Only an embedded controller, only in the identification file: whether its section holds this identity.
    bool IsPresentIn(u32 a_Source, tStatus& a_rStatus) override;
    void Reload(u32 a_Sources, tStatus& a_rStatus) override;
    // Writes a changed identity to the identification file's controller section, unless another controller
    // is the system's embedded one.
    void Commit(tStatus& a_rStatus) override;
    // An embedded controller writes its identity to the controller section; a remote one writes nothing.
    void CreateInStore(tStatus& a_rStatus) override;
    // An embedded controller empties the controller section; a remote one writes nothing.
    void RemoveFromStore(tStatus& a_rStatus) override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    // The controller's own PCI position.
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    iPxiDeviceIni* GetDescriptionIni() override;
    // The key's slot path.
    void GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    // -313049 when unidentified, else SetAttribute.
    virtual void SetAttributeIfIdentified(u64 a_Session, u32 a_Id, const void* a_pValue, tStatus& a_rStatus);
    // The current user-created flag.
    virtual bool IsUserCreated();
    // The controller manager clears it before it deletes its link finder.
    void SetLinkFinder(iFinderWrapper* a_pLinkFinder) { m_pLinkFinder = a_pLinkFinder; }

    // The body of the identification export; the session is not used. -313049 when CanIdentify is false.
    // A failure changes nothing.
    void Identify(u64 a_Session, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus);
    // Sets the current identity with the description it names, turning the key embedded or remote to suit.
    // An embedded description for a controller other than the system's embedded one gives -313052. A failure
    // changes nothing.
    void SetIdentity(const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus);

    // The key, null when construction failed.
    const cPxi1ControllerKey* Key() const { return m_pKey.get(); }

private:
    void FindOwnSlotPath(tStatus& a_rStatus);
    void SaveKey(tStatus& a_rStatus);

    iFinderWrapper* m_pLinkFinder; // not owned
    tCurrentAndSaved<u8> m_UserCreated;
    tCurrentAndSaved<std::string> m_Vendor;
    tCurrentAndSaved<std::string> m_Model;
    std::unique_ptr<cPxi1ControllerKey> m_pKey;
    // The key as last accepted: an identity change can move the key, and a revert must move it back.
    std::unique_ptr<cPxi1ControllerKey> m_pSavedKey;
    iPxiDeviceIni* m_pDescription = nullptr; // owned by the description database
    cSlotPath m_OwnSlotPath;
};

} // namespace nKavri_3_0
