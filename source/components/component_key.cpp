/*
 * Builds component keys and compares them by the fields that identify each class. A derived Equals
 * first casts the other key to its own class, then compares fields; it does not call the base
 * version. Constructors report failure only through the status, so a key exists even after an
 * error and its fields may be incomplete: check the status before using it.
 */
#include "components/component_key.h"

namespace nKavri_3_0
{

bool cPxiComponentKey::Equals(const cPxiComponentKey& a_rOther) const
{
    return m_Kind == a_rOther.m_Kind;
}

bool cPxi1ChassisKey::Equals(const cPxiComponentKey& a_rOther) const
{
    // The pointer form of dynamic_cast gives null for a key of another class, so the && below
    // stops before any field is read.
    const auto* l_pOther = dynamic_cast<const cPxi1ChassisKey*>(&a_rOther);
    return l_pOther && IsSamePlace(m_SlotPath, l_pOther->m_SlotPath);
}

cPxi1ControllerKey::cPxi1ControllerKey(u32 a_Kind, const cSlotPath& a_rSlotPath, tStatus& a_rStatus)
    : cPxiComponentKey(a_Kind)
{
    if (!a_rStatus.IsError()) m_SlotPath.Assign(a_rSlotPath, a_rStatus);
}

bool cPxi1ControllerKey::Equals(const cPxiComponentKey& a_rOther) const
{
    const auto* l_pOther = dynamic_cast<const cPxi1ControllerKey*>(&a_rOther);
    // The kind is left out, so an embedded key (4) and a remote key (8) with the same path are
    // equal.
    return l_pOther && IsSamePlace(m_SlotPath, l_pOther->m_SlotPath);
}

cBasicPeripheralKey::cBasicPeripheralKey(u32 a_Kind, const char* a_pVendor, const char* a_pModel,
                                         const cSlotPath& a_rSlotPath, tStatus& a_rStatus)
    : cPxiComponentKey(a_Kind)
{
    // Copying text can throw std::bad_alloc; it becomes an error in the status, and the path copy
    // below is then skipped.
    CatchBadAlloc(a_rStatus, [&] {
        m_Vendor = OrEmpty(a_pVendor);
        m_Model = OrEmpty(a_pModel);
    });
    if (!a_rStatus.IsError()) m_SlotPath.Assign(a_rSlotPath, a_rStatus);
}

bool cBasicPeripheralKey::Equals(const cPxiComponentKey& a_rOther) const
{
    const auto* l_pOther = dynamic_cast<const cBasicPeripheralKey*>(&a_rOther);
    // One class serves several kinds, so the kind counts here: keys of kind 64 and 512 with the
    // same path and texts differ.
    return l_pOther && m_Kind == l_pOther->m_Kind && IsSamePlace(m_SlotPath, l_pOther->m_SlotPath) &&
           m_Vendor == l_pOther->m_Vendor && m_Model == l_pOther->m_Model;
}

cPxieChassisKey::cPxieChassisKey(const char* a_pVendor, const char* a_pModel, const char* a_pSerialNumber,
                                 tStatus& a_rStatus)
    : cPxiComponentKey(kKindPxieChassis)
{
    CatchBadAlloc(a_rStatus, [&] {
        m_Vendor = OrEmpty(a_pVendor);
        m_Model = OrEmpty(a_pModel);
        m_SerialNumber = OrEmpty(a_pSerialNumber);
    });
}

bool cPxieChassisKey::Equals(const cPxiComponentKey& a_rOther) const
{
    const auto* l_pOther = dynamic_cast<const cPxieChassisKey*>(&a_rOther);
    // Text is compared byte for byte, so serial numbers "A1" and "a1" name two chassis.
    return l_pOther && m_Vendor == l_pOther->m_Vendor && m_Model == l_pOther->m_Model &&
           m_SerialNumber == l_pOther->m_SerialNumber;
}

bool cPxieControllerKey::Equals(const cPxiComponentKey& a_rOther) const
{
    const auto* l_pOther = dynamic_cast<const cPxieControllerKey*>(&a_rOther);
    // A remote controller keeps its identity with or without the link card bit: kinds 32 and 160
    // (32 | 128) are equal if the three texts match.
    return l_pOther && m_Vendor == l_pOther->m_Vendor && m_Model == l_pOther->m_Model &&
           m_InstanceName == l_pOther->m_InstanceName;
}

cPxiePeripheralKey::cPxiePeripheralKey(const char* a_pVendor, const char* a_pModel, const char* a_pInstanceId,
                                       tStatus& a_rStatus)
    : cPxiComponentKey(kKindPxieLinkCard)
{
    CatchBadAlloc(a_rStatus, [&] {
        m_Vendor = OrEmpty(a_pVendor);
        m_Model = OrEmpty(a_pModel);
        m_InstanceId = OrEmpty(a_pInstanceId);
    });
}

bool cPxiePeripheralKey::Equals(const cPxiComponentKey& a_rOther) const
{
    const auto* l_pOther = dynamic_cast<const cPxiePeripheralKey*>(&a_rOther);
    return l_pOther && m_Vendor == l_pOther->m_Vendor && m_Model == l_pOther->m_Model &&
           m_InstanceId == l_pOther->m_InstanceId;
}

} // namespace nKavri_3_0
