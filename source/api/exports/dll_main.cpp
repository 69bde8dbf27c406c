// The library's entry point: the static initialisers have run before the attach hook, and the exit
// handlers run after the detach hook.
#include "api/library_lifecycle.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE a_Instance, DWORD a_Reason, LPVOID a_pReserved)
{
    switch (a_Reason)
    {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(a_Instance);
        return nKavri_3_0::LibraryAttachDetach(nKavri_3_0::kAttachProcess, false) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        // A reserved pointer means that the process is ending, rather than the library being unloaded.
        return nKavri_3_0::LibraryAttachDetach(nKavri_3_0::kDetachProcess, a_pReserved != nullptr) ? TRUE : FALSE;
    default:
        return TRUE;
    }
}
