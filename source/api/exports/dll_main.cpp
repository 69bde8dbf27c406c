#include <windows.h>

// Process attach and detach hooks of the library.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
