// A position in the PCI hierarchy: a root bus and the chain of one-byte hops (device << 3 | function) that
// leads from a device up to it. The first hop is the device itself, each following hop the bridge one level
// nearer the root. Includes no Windows header.
#pragma once

#include "allocator.h"

#include "pxidrivertools/driver_tools_status.h"
#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <list>
#include <string>
#include <string_view>

namespace nKavri_3_0::nQxPxiDriverTools_1_0
{

// Code of this namespace also sees the driver tools declared outside it.
using namespace ::nQxPxiDriverTools_1_0;
using nQXKRELS100::tStatus;

inline constexpr u8 kNoHop = 0xFF;
inline constexpr u32 kHopDeviceShift = 3;

class cSlotPath
{
public:
    using tHops = std::list<u8>;
    using tHopIterator = tHops::iterator;
    using tConstHopIterator = tHops::const_iterator;

    cSlotPath() = default;
    // A copy that fails keeps its failure in its own status; see GetStatus.
    cSlotPath(const cSlotPath& a_rSource);
    cSlotPath& operator=(const cSlotPath& a_rSource);
    virtual ~cSlotPath() = default;

    // Copies the own status (a failed copy) into a_rStatus; callers test it before they use the path.
    void GetStatus(tStatus& a_rStatus) const;

    // The checked operations below first merge an error held in the own status into a_rStatus and then do
    // nothing else.

    // Copies root bus and hops from a_rSource; an error in either path's own status is reported instead.
    void Assign(const cSlotPath& a_rSource, tStatus& a_rStatus);
    // Reads "[MR<bus>:]<hop>{,<hop>}" in hexadecimal of one or two digits; -313325 when a hop cannot be
    // read, keeping the hops read before it. The syntax is lenient: text after a hop that is not followed
    // by "," is ignored.
    void Parse(const char* a_pText, tStatus& a_rStatus);
    void Parse(std::string_view a_Text, tStatus& a_rStatus);
    // The hops as "%02X" joined by ","; no root bus.
    void ToString(std::string& a_rText, tStatus& a_rStatus) const;
    // "MR" root bus ":" hops, as the PCI bridge driver reads it.
    void ToDriverText(cAllocator& a_rText, tStatus& a_rStatus) const;
    // Inserts (device << 3 | function), truncated to a byte, before the first hop.
    void PrependHop(u8 a_Device, u8 a_Function, tStatus& a_rStatus);
    // The first hop; kNoHop with -313324 when there is none.
    u8 GetFirstHop(tStatus& a_rStatus) const;

    u8 GetRootBus() const { return m_RootBus; }
    void SetRootBus(u8 a_RootBus) { m_RootBus = a_RootBus; }
    u64 HopCount() const { return m_Hops.size(); }
    // Removes the hops; root bus and own status stay.
    void Clear() { m_Hops.clear(); }

    // Equal hop chains; the root bus is not compared.
    bool operator==(const cSlotPath& a_rOther) const { return m_Hops == a_rOther.m_Hops; }
    // Root bus first, then the hops from the first; a proper prefix is less.
    bool operator<(const cSlotPath& a_rOther) const;
    // Whether a_rOther has more hops and ends with this path's hops, so that it leads through this position.
    bool IsTailOf(const cSlotPath& a_rOther) const;

    tHopIterator begin() { return m_Hops.begin(); }
    tHopIterator end() { return m_Hops.end(); }
    tConstHopIterator begin() const { return m_Hops.begin(); }
    tConstHopIterator end() const { return m_Hops.end(); }
    // Removes one hop; returns the hop after it.
    tHopIterator Unlink(tHopIterator a_Hop) { return m_Hops.erase(a_Hop); }

private:
    // Merges an error of the own status into a_rStatus; true when there was one.
    bool OwnStatusFailed(tStatus& a_rStatus) const;
    void AppendHopText(cAllocator& a_rText, tStatus& a_rStatus) const;

    tHops m_Hops;
    u8 m_RootBus = 0;
    tStatus m_Status;
};

} // namespace nKavri_3_0::nQxPxiDriverTools_1_0

namespace nQxPxiDriverTools_1_0
{
using nKavri_3_0::nQxPxiDriverTools_1_0::cSlotPath;
} // namespace nQxPxiDriverTools_1_0
