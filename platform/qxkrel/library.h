// A run-time loaded library that reports into a tStatus. The finder wrapper holds one per finder library.
#pragma once

#include "status.h"

#include <windows.h>

namespace nQXKREL000
{

// Owns its module: the destructor (or Release) frees it. Not copyable; a move hands the module over.
struct tLibrary
{
    bool m_Loaded = false;
    HMODULE m_Module = nullptr;

    tLibrary() = default;
    ~tLibrary() { Release(); }
    tLibrary(const tLibrary&) = delete;
    tLibrary& operator=(const tLibrary&) = delete;
    tLibrary(tLibrary&& a_rOther) noexcept;
    tLibrary& operator=(tLibrary&& a_rOther) noexcept;

    // Frees a library already held, then, when the status holds no error, loads a_pPath with
    // LOAD_WITH_ALTERED_SEARCH_PATH; failure sets -52005. Loaded afterwards exactly when the status holds
    // no error.
    void Load(const char* a_pPath, nQXKRELS100::tStatus& a_rStatus);
    // The named entry point; null when the status holds an error, and null with -52005 when the library is
    // not loaded or lacks the name.
    FARPROC GetSymbol(const char* a_pName, nQXKRELS100::tStatus& a_rStatus) const;
    // Frees the module when one is held; not loaded afterwards.
    void Release();
};

} // namespace nQXKREL000
