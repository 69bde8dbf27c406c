#include "pxi_file_paths.h"

#include "pxidrivertools/registry/registry_helper.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace nKavri_3_0
{

using ::nQxPxiDriverTools_1_0::QueryRegistryValueA;
using ::nQxPxiDriverTools_1_0::tMallocPtr;

namespace
{

// Guards the two caches: each is filled once, by whichever thread asks first, and never changed after.
SRWLOCK g_CacheLock = SRWLOCK_INIT;

class tCacheLock
{
public:
    tCacheLock() { AcquireSRWLockExclusive(&g_CacheLock); }
    ~tCacheLock() { ReleaseSRWLockExclusive(&g_CacheLock); }
    tCacheLock(const tCacheLock&) = delete;
    tCacheLock& operator=(const tCacheLock&) = delete;
};

const char* CachedRegistryText(std::string& a_rCache, const char* a_pSubKey, const char* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return "";
    tCacheLock l_Lock;
    if (a_rCache.empty())
    {
        u32 l_Type = 0;
        u64 l_Size = 0;
        tMallocPtr<char> l_pData(
            static_cast<char*>(QueryRegistryValueA(a_pSubKey, a_pValue, &l_Type, &l_Size, a_rStatus)));
        if (a_rStatus.IsError() || !l_pData) return "";
        // Data of another type than a string need not end with a NUL.
        CatchBadAlloc(a_rStatus, [&] { a_rCache.assign(l_pData.get(), strnlen(l_pData.get(), l_Size)); });
        if (a_rStatus.IsError()) return "";
    }
    return a_rCache.c_str();
}

} // namespace

const char* cPxiFilePaths::GetPxiRmPath(tStatus& a_rStatus)
{
    static std::string s_Cache;
    return CachedRegistryText(s_Cache, kPxiRmRegistryKey, kPxiRmPathValue, a_rStatus);
}

const char* cPxiFilePaths::GetChassisDescriptionFilePath(tStatus& a_rStatus)
{
    static std::string s_Cache;
    return CachedRegistryText(s_Cache, kPxisaRegistryKey, kChassisDescriptionPathValue, a_rStatus);
}

} // namespace nKavri_3_0
