// The two levels of the library's state: the process level, made when the library is loaded and freed
// when it is unloaded, and the session level, built by the first Kavri_Initialize and torn down by the last
// Kavri_Finalize.
#pragma once

#include "qxkrel/types.h"

namespace nKavri_3_0
{

// Reasons of the attach hook.
inline constexpr u32 kDetachProcess = 0;
inline constexpr u32 kAttachProcess = 1;

// Called by the library's entry point after the static initialisers (attach) and before the exit
// handlers (detach). a_ProcessExit: the process is ending, its other threads are already gone. Always true.
bool LibraryAttachDetach(u32 a_Reason, bool a_ProcessExit);

// The bodies of Kavri_Initialize and Kavri_Finalize, under the API lock. InitializeSession builds the session
// level when it does not exist, then opens a session; its result is not recorded.
i32 InitializeSession(u64* a_pSession);
void FinalizeSession(u64 a_Session);

} // namespace nKavri_3_0
