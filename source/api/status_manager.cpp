#include "api/status_manager.h"

#include "api/library_globals.h"
#include "qxkrel/fast_mutex_lock.h"

#include <cstring>
#include <new>
#include <string_view>

namespace nKavri_3_0
{

using nQXKREL000::tFastMutex;
using nQXKREL000::tFastMutexLock;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// Copies at most the field's size less one characters and terminates; the rest of the field stays zero.
template <std::size_t N>
void CopyTruncated(char (&a_rField)[N], std::string_view a_Text)
{
    std::memset(a_rField, 0, N);
    std::memcpy(a_rField, a_Text.data(), a_Text.size() < N ? a_Text.size() : N - 1);
}

// The text after the last "/", or else after the last "\", or else the whole text.
std::string_view FileNameOf(std::string_view a_Path)
{
    std::size_t l_Cut = a_Path.rfind('/');
    if (l_Cut == std::string_view::npos) l_Cut = a_Path.rfind('\\');
    return l_Cut == std::string_view::npos ? a_Path : a_Path.substr(l_Cut + 1);
}

std::string_view BoundedText(const char* a_pText, std::size_t a_Capacity)
{
    return std::string_view(a_pText, strnlen(a_pText, a_Capacity));
}

} // namespace

cStatusManager::cStatusManager(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pMutex.reset(new (std::nothrow) tFastMutex(a_rStatus));
    if (!m_pMutex) Fail(a_rStatus, kKRELStatusMemoryFull);
}

cStatusManager::~cStatusManager() = default;

tLastStatus cStatusManager::MakeLastStatus(const tStatus& a_rStatus)
{
    tLastStatus l_Record{};
    l_Record.code = a_rStatus.Code();
    if (a_rStatus.IsFull())
    {
        CopyTruncated(l_Record.component, BoundedText(a_rStatus.m_Component, sizeof(a_rStatus.m_Component)));
        CopyTruncated(l_Record.file, FileNameOf(BoundedText(a_rStatus.m_File, sizeof(a_rStatus.m_File))));
        l_Record.line = a_rStatus.m_Line;
    }
    return l_Record;
}

i32 cStatusManager::RecordStatus(const u64* a_pSession, const tStatus& a_rStatus)
{
    const i32 l_Code = a_rStatus.Code();
    if (l_Code == 0 || !a_pSession || !m_pMutex) return l_Code;
    const tLastStatus l_New = MakeLastStatus(a_rStatus);
    tFastMutexLock l_Lock(*m_pMutex);
    try
    {
        auto [l_It, l_Inserted] = m_Records.try_emplace(*a_pSession, l_New);
        if (!l_Inserted && !(l_Code > 0 && l_It->second.code < 0)) l_It->second = l_New;
    }
    catch (const std::bad_alloc&)
    {
        // Without memory for a new record nothing is stored; the caller's result stands.
    }
    return l_Code;
}

void cStatusManager::GetLastStatus(const u64* a_pSession, tLastStatus* a_pOut)
{
    if (!a_pSession || !a_pOut || !m_pMutex) return;
    tFastMutexLock l_Lock(*m_pMutex);
    const auto l_It = m_Records.find(*a_pSession);
    if (l_It == m_Records.end())
        a_pOut->code = 0;
    else
        *a_pOut = l_It->second;
}

void cStatusManager::ClearStatus(const u64* a_pSession)
{
    if (!a_pSession || !m_pMutex) return;
    tFastMutexLock l_Lock(*m_pMutex);
    const auto l_It = m_Records.find(*a_pSession);
    if (l_It != m_Records.end()) l_It->second = tLastStatus{};
}

void cStatusManager::DestroyInstance()
{
    g_pStatusManager.reset();
}

} // namespace nKavri_3_0
