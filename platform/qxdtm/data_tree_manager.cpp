#include "data_tree_manager.h"

#include "registry_manager.h"
#include "statuspayload/json_report.h"

namespace nQXDTM000
{

using nQXKREL000::FailJson;

namespace
{

// The head of the handler list. It is constant-initialised, so registrations made by static initialisers
// of any translation unit find it ready.
iDataTreeManager::iHandlerRegistration* g_pFirstHandler = nullptr;

void ReportHandlerNotFound(tJsonStatus& a_rStatus, const char* a_pInfo, const std::string& a_rUrl,
                           std::source_location a_Where = std::source_location::current())
{
    FailJson(a_rStatus, kStatusHandlerNotFound, "kStatusHandlerNotFound", a_Where)
        .OpenObject(kDataTreeDebugObject)
        .Add("additionalInfo", a_pInfo)
        .Add("URI", a_rUrl)
        .CloseObject();
}

} // namespace

iDataTreeManager::iHandlerRegistration::iHandlerRegistration(std::string a_Scheme)
    : m_pNext(g_pFirstHandler), m_Scheme(std::move(a_Scheme))
{
    g_pFirstHandler = this;
}

iDataTreeManager::iHandlerRegistration::~iHandlerRegistration()
{
    for (iHandlerRegistration** l_ppLink = &g_pFirstHandler; *l_ppLink; l_ppLink = &(*l_ppLink)->m_pNext)
    {
        if (*l_ppLink != this) continue;
        *l_ppLink = m_pNext;
        break;
    }
}

const iDataTreeManager::iHandlerRegistration* iDataTreeManager::iHandlerRegistration::First()
{
    return g_pFirstHandler;
}

iDataTreeManager* iDataTreeManager::Open(const std::string& a_rUrl, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    const std::string::size_type l_Separator = a_rUrl.find(kSchemeSeparator);
    if (l_Separator == std::string::npos)
    {
        ReportHandlerNotFound(a_rStatus, "Could not find separator", a_rUrl);
        return nullptr;
    }
    const std::string::size_type l_PathStart = l_Separator + std::char_traits<char>::length(kSchemeSeparator);
    const std::string l_Scheme = a_rUrl.substr(0, l_PathStart);
    for (iHandlerRegistration* l_pHandler = g_pFirstHandler; l_pHandler; l_pHandler = l_pHandler->m_pNext)
    {
        if (l_pHandler->Scheme() != l_Scheme) continue;
        tDataTreeNodePtr l_pNode(l_pHandler->Create(a_rUrl.substr(l_PathStart), a_rStatus));
        if (a_rStatus.IsError()) return nullptr;
        return l_pNode.release();
    }
    ReportHandlerNotFound(a_rStatus, "Could not find handler", a_rUrl);
    return nullptr;
}

// The library's three registry handlers live here, beside the list they join, so that every program that
// can open a URL links them in too. Each pushes itself to the front of the list, so the list reads
// "reg64://", "reg32://", "reg://"; at exit they unlink themselves in the reverse order.
namespace
{
tRegistryManager::tRegHandlerRegistration g_RegistryHandler(kSchemeRegistry, kRegistryViewNative);
tRegistryManager::tRegHandlerRegistration g_Registry32Handler(kSchemeRegistry32, kRegistryView32);
tRegistryManager::tRegHandlerRegistration g_Registry64Handler(kSchemeRegistry64, kRegistryView64);
} // namespace

} // namespace nQXDTM000
