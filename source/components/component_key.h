// The keys that identify components inside the model, whatever their handles: two components are the same
// when their keys are equal. A key of one class never equals a key of another class.
#pragma once

#include "components/component_kind.h"
#include "pxidrivertools/slotpath/slot_path.h"
#include "qxkrel/status.h"

#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;
using nQxPxiDriverTools_1_0::cSlotPath;

// Whether two slot paths name the same place: the same root bus and the same hops.
inline bool IsSamePlace(const cSlotPath& a_rFirst, const cSlotPath& a_rSecond)
{
    return a_rFirst.GetRootBus() == a_rSecond.GetRootBus() && a_rFirst == a_rSecond;
}

// A caller's text that may be null, as keys and identities keep it: null reads as empty.
inline const char* OrEmpty(const char* a_pText)
{
    return a_pText ? a_pText : "";
}

class cPxiComponentKey
{
public:
    explicit cPxiComponentKey(u32 a_Kind) : m_Kind(a_Kind) {}
    virtual ~cPxiComponentKey() = default;
    cPxiComponentKey(const cPxiComponentKey&) = default;
    cPxiComponentKey& operator=(const cPxiComponentKey&) = default;

    // The base compares the kinds; each derived class first requires the other key to be of its own class.
    virtual bool Equals(const cPxiComponentKey& a_rOther) const;

    u32 m_Kind; // one bit of the component kinds, possibly with kKindPxieLinkCard on a PXI Express controller
};

// A PXI-1 chassis: the slot path of its entry bridge. Filled field by field where it is made.
class cPxi1ChassisKey : public cPxiComponentKey
{
public:
    cPxi1ChassisKey() : cPxiComponentKey(kKindPxi1Chassis) {}
    // Same root bus and same hops.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    cSlotPath m_SlotPath;
};

// A PXI-1 controller, embedded (4) or remote (8): its slot path.
class cPxi1ControllerKey : public cPxiComponentKey
{
public:
    // The path is copied only when the status holds no error; a failed copy stays in the status.
    cPxi1ControllerKey(u32 a_Kind, const cSlotPath& a_rSlotPath, tStatus& a_rStatus);
    // Same root bus and same hops; the kind is not compared.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    cSlotPath m_SlotPath;
};

// A PXI-1 peripheral, upstream link card (64) or chassis monitor card (512): its identity and slot path.
class cBasicPeripheralKey : public cPxiComponentKey
{
public:
    // Null texts stand for empty ones. The path is copied only when the status holds no error.
    cBasicPeripheralKey(u32 a_Kind, const char* a_pVendor, const char* a_pModel, const cSlotPath& a_rSlotPath,
                        tStatus& a_rStatus);
    // Same kind, root bus, hops, vendor and model.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    std::string m_Vendor;
    std::string m_Model;
    cSlotPath m_SlotPath;
};

// A PXI Express chassis: vendor, model and serial number.
class cPxieChassisKey : public cPxiComponentKey
{
public:
    cPxieChassisKey() : cPxiComponentKey(kKindPxieChassis) {}
    cPxieChassisKey(const char* a_pVendor, const char* a_pModel, const char* a_pSerialNumber, tStatus& a_rStatus);
    // Same three strings, exactly.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    std::string m_Vendor;
    std::string m_Model;
    std::string m_SerialNumber;
};

// A PXI Express controller, embedded (16) or remote (32, possibly with 128): vendor, model and InstanceName.
// Filled field by field where it is made.
class cPxieControllerKey : public cPxiComponentKey
{
public:
    explicit cPxieControllerKey(u32 a_Kind = kKindPxieEmbeddedController) : cPxiComponentKey(a_Kind) {}
    // Same three strings, exactly; the kind is not compared.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    std::string m_Vendor;
    std::string m_Model;
    std::string m_InstanceName;
};

// A PXI Express upstream link card (128): vendor, model and instance id.
class cPxiePeripheralKey : public cPxiComponentKey
{
public:
    cPxiePeripheralKey(const char* a_pVendor, const char* a_pModel, const char* a_pInstanceId, tStatus& a_rStatus);
    // Same three strings, exactly.
    bool Equals(const cPxiComponentKey& a_rOther) const override;

    std::string m_Vendor;
    std::string m_Model;
    std::string m_InstanceId;
};

} // namespace nKavri_3_0
