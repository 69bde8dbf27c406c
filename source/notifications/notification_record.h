// The records that reach callbacks, the filters that select them and the last-status payload, under the
// names the library uses. The layouts are those of the public header.
#pragma once

#include "kavri.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

using tLastStatus = tKavriLastStatus;
using tNotificationRecord = tKavriNotificationRecord;
using tNotificationFilter = tKavriNotificationFilter;
using tNotificationCallback = tKavriNotificationCallback;

// Record types, and the two handler types that stand for several record types.
inline constexpr u32 kNotifyAll = KAVRI_NOTIFY_ALL; // handler type: every record
inline constexpr u32 kNotifyFailure = KAVRI_NOTIFY_FAILURE;
inline constexpr u32 kNotifyComponentChanges = KAVRI_NOTIFY_COMPONENT_CHANGES; // handler type: 3, 4 and 5
inline constexpr u32 kNotifyAdded = KAVRI_NOTIFY_ADDED;
inline constexpr u32 kNotifyRemoved = KAVRI_NOTIFY_REMOVED;
inline constexpr u32 kNotifyAttributeChanged = KAVRI_NOTIFY_ATTRIBUTE_CHANGED;
inline constexpr u32 kNotifyExists = KAVRI_NOTIFY_EXISTS; // only at registration, straight to the new callback
inline constexpr u32 kNotifySystemChanged = KAVRI_NOTIFY_SYSTEM_CHANGED;
inline constexpr u32 kNotifyServiceEvent = KAVRI_NOTIFY_SERVICE_EVENT;
inline constexpr u32 kNotifyHighestType = kNotifyServiceEvent; // the highest type accepted without a filter
inline constexpr u32 kNotifyFlushMarker = 1001;                // queued by a flush; never delivered

// What a missing filter stands for.
inline constexpr u64 kFilterAnyHandle = 0;
inline constexpr u32 kFilterAnyKind = KAVRI_KINDS_ALL;

// A record with every byte zero but the given fields; the payload is for failure records only.
inline tNotificationRecord MakeNotificationRecord(u32 a_Type, u64 a_Handle, u32 a_Kind, u64 a_Session)
{
    tNotificationRecord l_Record{};
    l_Record.type = a_Type;
    l_Record.handle = a_Handle;
    l_Record.kind = a_Kind;
    l_Record.session = a_Session;
    return l_Record;
}

} // namespace nKavri_3_0
