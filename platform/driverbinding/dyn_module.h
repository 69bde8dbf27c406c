// Ownership of a driver library loaded by the dynamic loader: freed with ReleaseLibraryHandle when the owner
// goes, so a binding whose construction is abandoned half way releases its library.
#pragma once

#include "qxkrel/qxdynlib/dynload.h"

#include <windows.h>

#include <cstddef>

namespace nKavri_3_0
{

class tDynModule
{
public:
    tDynModule() = default;
    ~tDynModule() { nQXKREL000::ReleaseLibraryHandle(m_Module); }
    tDynModule(const tDynModule&) = delete;
    tDynModule& operator=(const tDynModule&) = delete;

    // Loads a_pUtf8Path unless the status holds an error; see DynLoadLibrary.
    void Load(const char* a_pUtf8Path, nQXKREL000::tJsonStatus& a_rStatus)
    {
        nQXKREL000::ReleaseLibraryHandle(m_Module);
        m_Module = nQXKREL000::DynLoadLibrary(a_pUtf8Path, a_rStatus);
    }
    // Resolves a_pName into a_rEntryPoint; a missing name leaves it null and reports -52005.
    template <class tEntryPoint>
    void Resolve(const char* a_pName, tEntryPoint& a_rEntryPoint, nQXKREL000::tJsonStatus& a_rStatus) const
    {
        a_rEntryPoint = reinterpret_cast<tEntryPoint>(nQXKREL000::DynGetSymbol(m_Module, a_pName, a_rStatus));
    }
    // Resolves the names into the entry points, one for one and in order. The loader does nothing once the
    // status holds an error, so a missing name leaves it and every later one unresolved.
    template <size_t kCount, class... tEntryPoints>
    void ResolveInOrder(const char* const (&a_rNames)[kCount], nQXKREL000::tJsonStatus& a_rStatus,
                        tEntryPoints&... a_rEntryPoints) const
    {
        static_assert(sizeof...(tEntryPoints) == kCount, "one entry point for each name");
        const char* const* l_pName = a_rNames;
        (Resolve(*l_pName++, a_rEntryPoints, a_rStatus), ...);
    }

private:
    HMODULE m_Module = nullptr;
};

} // namespace nKavri_3_0
