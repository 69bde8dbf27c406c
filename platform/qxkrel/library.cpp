#include "library.h"

#include <utility>

namespace nQXKREL000
{

using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInvalidParameter;
using nQXKRELS100::tStatus;

tLibrary::tLibrary(tLibrary&& a_rOther) noexcept
    : m_Loaded(std::exchange(a_rOther.m_Loaded, false)), m_Module(std::exchange(a_rOther.m_Module, nullptr))
{
}

tLibrary& tLibrary::operator=(tLibrary&& a_rOther) noexcept
{
    if (this == &a_rOther) return *this;
    Release();
    m_Loaded = std::exchange(a_rOther.m_Loaded, false);
    m_Module = std::exchange(a_rOther.m_Module, nullptr);
    return *this;
}

void tLibrary::Load(const char* a_pPath, tStatus& a_rStatus)
{
    Release();
    if (a_rStatus.IsError()) return;
    m_Module = a_pPath ? LoadLibraryExA(a_pPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
    if (!m_Module) Fail(a_rStatus, kKRELStatusInvalidParameter);
    m_Loaded = !a_rStatus.IsError();
}

FARPROC tLibrary::GetSymbol(const char* a_pName, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return nullptr;
    FARPROC l_pSymbol = m_Loaded && m_Module && a_pName ? GetProcAddress(m_Module, a_pName) : nullptr;
    if (!l_pSymbol) Fail(a_rStatus, kKRELStatusInvalidParameter);
    return l_pSymbol;
}

void tLibrary::Release()
{
    if (m_Module) FreeLibrary(m_Module);
    m_Module = nullptr;
    m_Loaded = false;
}

} // namespace nQXKREL000
