// Ownership of a module loaded by the dynamic loader: freed with ReleaseLibraryHandle when the owner goes,
// so a binding whose construction is abandoned half way releases its library.
#pragma once

#include "qxkrel/qxdynlib/dynload.h"

#include <windows.h>

#include <utility>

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

    HMODULE Get() const { return m_Module; }
    bool IsLoaded() const { return m_Module != nullptr; }

private:
    HMODULE m_Module = nullptr;
};

} // namespace nKavri_3_0
