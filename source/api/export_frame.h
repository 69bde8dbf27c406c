// The frame that every exported function runs through, and the protocols by which values, texts and
// lists go out to the caller.
#pragma once

#include "api/library_globals.h"
#include "api/session_manager.h"
#include "api/status_manager.h"
#include "notifications/status_codes.h"
#include "state/system_state_synchronizer.h"

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <source_location>

namespace nKavri_3_0
{

using nQXKRELS100::Fail;
using nQXKRELS100::tStatus;

// The lock mode of an export that takes no system state lock.
inline constexpr u32 kSyncNone = 0xFFFFFFFF;

// Runs an export: the initialised flag (-313034, returned unrecorded), the session and the arguments the
// function needs (-313038), the mode's level of the system state lock, the work, the recording of the
// result for the session, and the release of the level. a_Work(tStatus&) runs only while the status holds
// no error. No exception leaves: memory exhaustion becomes -52000, anything else -52003. The frame's own
// failures are reported at the calling export's line.
template <class tWork>
i32 RunExport(u64 a_Session, u32 a_Mode, bool a_ArgumentsValid, tWork&& a_Work,
              std::source_location a_Where = std::source_location::current()) noexcept
{
    tStatus l_Status;
    if (!g_Initialised.load()) return kStatusNotInitialized;
    try
    {
        if (!a_ArgumentsValid || !g_pSessionManager->IsValidSession(&a_Session))
            Fail(l_Status, kStatusInvalidArgument, a_Where);
        std::optional<tSyncScope> l_Level;
        if (a_Mode != kSyncNone) l_Level.emplace(g_pSynchronizer.get(), a_Mode, a_Session, l_Status);
        if (!l_Status.IsError()) a_Work(l_Status);
        // The outcome is recorded before the level is released.
        return g_pStatusManager->RecordStatus(&a_Session, l_Status);
    }
    catch (const std::bad_alloc&)
    {
        Fail(l_Status, nQXKRELS100::kKRELStatusMemoryFull, a_Where);
    }
    catch (...)
    {
        Fail(l_Status, nQXKRELS100::kKRELStatusInternal, a_Where);
    }
    return g_pStatusManager->RecordStatus(&a_Session, l_Status);
}

// ---- Going out ------------------------------------------------------------------------------------------

// A fixed-size value through a buffer and its size in bytes: a null buffer or a smaller size gets the
// value's width and -313032; on success the size is left as the caller gave it. A null size is -313038.
// The same protocol as the components' PutU32Attribute and PutTextAttribute, for values of other widths.
template <class tValue>
void CopyValueOut(const tValue& a_rValue, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus,
                  std::source_location a_Where = std::source_location::current())
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument, a_Where);
    if (!a_pBuffer || *a_pSize < sizeof(tValue))
    {
        *a_pSize = sizeof(tValue);
        return Fail(a_rStatus, kStatusBufferTooSmall, a_Where);
    }
    std::memcpy(a_pBuffer, &a_rValue, sizeof(tValue));
}

// A list through an array and its capacity in elements: a smaller capacity gets the number of elements
// and -313032; otherwise a null array is -313038, and on success every element is copied in order and the
// count is left exactly as the caller gave it. A null count is -313038.
template <class tElement, class tList>
void CopyListOut(const tList& a_rList, tElement* a_pArray, u32* a_pCount, tStatus& a_rStatus,
                 std::source_location a_Where = std::source_location::current())
{
    if (a_rStatus.IsError()) return;
    if (!a_pCount) return Fail(a_rStatus, kStatusInvalidArgument, a_Where);
    const u32 l_Size = static_cast<u32>(a_rList.size());
    if (*a_pCount < l_Size)
    {
        *a_pCount = l_Size;
        return Fail(a_rStatus, kStatusBufferTooSmall, a_Where);
    }
    if (!a_pArray) return Fail(a_rStatus, kStatusInvalidArgument, a_Where);
    for (const auto& l_rElement : a_rList) *a_pArray++ = static_cast<tElement>(l_rElement);
}

} // namespace nKavri_3_0
