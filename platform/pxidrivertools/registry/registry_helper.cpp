#include "registry_helper.h"

#include "pxidrivertools/string_util.h"
#include "qxkrel/unique_handle.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

struct tWin32Mapping
{
    u32 m_Error;
    i32 m_Code;
};

// SetupAPI's "key does not exist", reported by the device installation functions in the same way.
constexpr u32 kSetupApiKeyDoesNotExist = 0xE0000204;
// ERROR_INSUFFICIENT_POWER, which the cross compiler's headers lack.
constexpr u32 kErrorInsufficientPower = 639;

// Searched in this order; the first entry serves only the error 0.
constexpr tWin32Mapping kWin32Table[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_IO_PENDING, nQXKRELS100::kKRELStatusIOPending},
    {ERROR_NOT_ENOUGH_MEMORY, kKRELStatusMemoryFull},
    {ERROR_NO_SYSTEM_RESOURCES, kKRELStatusMemoryFull},
    {ERROR_NOT_SUPPORTED, nQXKRELS100::kKRELStatusNotSupported},
    {ERROR_INVALID_FUNCTION, nQXKRELS100::kKRELStatusNotSupported},
    {ERROR_GEN_FAILURE, kKRELStatusInternal},
    {ERROR_IO_DEVICE, kKRELStatusInternal},
    {ERROR_INVALID_PARAMETER, nQXKRELS100::kKRELStatusInvalidParameter},
    {ERROR_FILE_NOT_FOUND, nQXKRELS100::kKRELStatusNotFound},
    {ERROR_SEM_TIMEOUT, nQXKRELS100::kKRELStatusTimeout},
    {ERROR_INTERNAL_ERROR, nQXKRELS100::kKRELStatusOSFault},
    {ERROR_ACCESS_DENIED, nQXKRELS100::kKRELStatusAccessDenied},
    {ERROR_NOT_READY, nQXKRELS100::kKRELStatusThreadNotCreated},
    {ERROR_DEVICE_REMOVED, nQXKRELS100::kKRELStatusDeviceRemoved},
    {ERROR_HANDLE_EOF, nQXKRELS100::kKRELStatusEndOfFile},
    {ERROR_INSUFFICIENT_BUFFER, nQXKRELS100::kKRELStatusBufferTooSmall},
    {kErrorInsufficientPower, nQXKRELS100::kKRELStatusInsufficientPower},
    {ERROR_ALREADY_EXISTS, nQXKRELS100::kKRELStatusAlreadyExists},
    {kSetupApiKeyDoesNotExist, nQXKRELS100::kKRELStatusNotFound},
    {WAIT_TIMEOUT, nQXKRELS100::kKRELStatusTimeout},
    {ERROR_BUSY, nQXKRELS100::kKRELStatusBusy},
};

// The registry as seen by a 32-bit process, also from this 64-bit one.
constexpr REGSAM kReadAccess32BitView = KEY_READ | KEY_WOW64_32KEY;

bool IsStringType(u32 a_Type)
{
    return a_Type == REG_SZ || a_Type == REG_EXPAND_SZ || a_Type == REG_MULTI_SZ;
}

// Wide string data must end with whole UTF-16 NUL units: the byte rule alone leaves "abc" (whose last
// byte is the high half of 'c') unterminated. An odd size is padded to a whole unit first.
void TerminateWideRegistryString(tMallocPtr<void>& a_rpData, u32& a_rSize, u32 a_Type, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !IsStringType(a_Type)) return;
    const u32 l_Units = a_rSize / sizeof(wchar_t);
    const wchar_t* l_pText = static_cast<const wchar_t*>(a_rpData.get());
    const bool l_Odd = a_rSize % sizeof(wchar_t) != 0;
    u32 l_Missing = (l_Odd || l_Units < 1 || l_pText[l_Units - 1] != L'\0') ? 1 : 0;
    if (a_Type == REG_MULTI_SZ && (l_Odd || l_Units < 2 || l_pText[l_Units - 2] != L'\0')) ++l_Missing;
    if (l_Missing == 0) return;

    const u64 l_NewSize = static_cast<u64>(l_Units + l_Missing) * sizeof(wchar_t);
    if (l_NewSize > UINT_MAX) return Fail(a_rStatus, kKRELStatusMemoryFull);
    tMallocPtr<void> l_pGrown(AllocateWithStatus(l_NewSize, a_rStatus));
    if (!l_pGrown)
    {
        a_rpData.reset();
        a_rSize = 0;
        return;
    }
    std::memset(l_pGrown.get(), 0, static_cast<size_t>(l_NewSize));
    std::memcpy(l_pGrown.get(), a_rpData.get(), static_cast<size_t>(l_Units) * sizeof(wchar_t));
    a_rpData = std::move(l_pGrown);
    a_rSize = static_cast<u32>(l_NewSize);
}

// The registry calls of the two readers, for wide and for narrow names.
LSTATUS OpenMachineKey(const wchar_t* a_pSubKey, HKEY* a_pKey)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, a_pSubKey, 0, kReadAccess32BitView, a_pKey);
}
LSTATUS OpenMachineKey(const char* a_pSubKey, HKEY* a_pKey)
{
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, a_pSubKey, 0, kReadAccess32BitView, a_pKey);
}
LSTATUS QueryValue(HKEY a_Key, const wchar_t* a_pName, DWORD* a_pType, BYTE* a_pData, DWORD* a_pSize)
{
    return RegQueryValueExW(a_Key, a_pName, nullptr, a_pType, a_pData, a_pSize);
}
LSTATUS QueryValue(HKEY a_Key, const char* a_pName, DWORD* a_pType, BYTE* a_pData, DWORD* a_pSize)
{
    return RegQueryValueExA(a_Key, a_pName, nullptr, a_pType, a_pData, a_pSize);
}

// The steps both readers share: open the key, size the value, read it. Every failure goes through the
// Win32 table; the type and size are set only on success.
template <class tChar>
tMallocPtr<void> ReadValue(const tChar* a_pSubKey, const tChar* a_pValueName, u32& a_rType, u32& a_rSize,
                           tStatus& a_rStatus)
{
    HKEY l_Opened = nullptr;
    LSTATUS l_Error = OpenMachineKey(a_pSubKey, &l_Opened);
    const nQXKREL000::tRegistryKey l_Key(l_Error == ERROR_SUCCESS ? l_Opened : nullptr);
    DWORD l_Size = 0;
    if (l_Error == ERROR_SUCCESS) l_Error = QueryValue(l_Key.Get(), a_pValueName, nullptr, nullptr, &l_Size);
    if (l_Error != ERROR_SUCCESS)
    {
        SetStatusFromWin32Error(static_cast<u32>(l_Error), a_rStatus);
        return nullptr;
    }
    tMallocPtr<void> l_pData(AllocateWithStatus(l_Size, a_rStatus));
    if (!l_pData) return nullptr;
    DWORD l_Type = 0;
    l_Error = QueryValue(l_Key.Get(), a_pValueName, &l_Type, static_cast<BYTE*>(l_pData.get()), &l_Size);
    if (l_Error != ERROR_SUCCESS)
    {
        SetStatusFromWin32Error(static_cast<u32>(l_Error), a_rStatus);
        return nullptr;
    }
    a_rType = l_Type;
    a_rSize = l_Size;
    return l_pData;
}

// What both readers do around their own treatment of the data: the outputs are cleared first and set only
// when a_Treat leaves data; a_Treat(data, size, type) may replace the data, or drop it after a failure.
template <class tChar, class tTreat>
void* QueryValueAs(const tChar* a_pSubKey, const tChar* a_pValueName, u32* a_pType, u64* a_pSize, tStatus& a_rStatus,
                   tTreat&& a_Treat)
{
    if (a_pType) *a_pType = 0;
    if (a_pSize) *a_pSize = 0;
    if (a_rStatus.IsError()) return nullptr;
    u32 l_Type = 0;
    u32 l_Size = 0;
    tMallocPtr<void> l_pData = ReadValue(a_pSubKey, a_pValueName, l_Type, l_Size, a_rStatus);
    if (!l_pData) return nullptr;
    a_Treat(l_pData, l_Size, l_Type);
    if (!l_pData) return nullptr;
    if (a_pType) *a_pType = l_Type;
    if (a_pSize) *a_pSize = l_Size;
    return l_pData.release();
}

// Replaces the first string of terminated ANSI string data with its UTF-8 form, growing the buffer when
// the UTF-8 text needs more room; drops the data after a failure.
void ConvertFirstStringToUtf8(tMallocPtr<void>& a_rpData, u32& a_rSize, tStatus& a_rStatus)
{
    std::string l_Utf8;
    AnsiToUtf8(static_cast<const char*>(a_rpData.get()), l_Utf8, a_rStatus);
    if (a_rStatus.IsError()) return a_rpData.reset();
    const u64 l_Needed = static_cast<u64>(l_Utf8.size()) + 1;
    if (l_Needed > a_rSize)
    {
        if (l_Needed > UINT_MAX)
        {
            Fail(a_rStatus, kKRELStatusMemoryFull);
            return a_rpData.reset();
        }
        a_rpData.reset(AllocateWithStatus(l_Needed, a_rStatus));
        if (!a_rpData) return;
        a_rSize = static_cast<u32>(l_Needed);
    }
    std::memcpy(a_rpData.get(), l_Utf8.c_str(), static_cast<size_t>(l_Needed));
}

} // namespace

void* AllocateWithStatus(u64 a_Size, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    // A zero-byte request still gets a block, so that null always means failure.
    void* l_pMemory = a_Size <= SIZE_MAX ? std::malloc(a_Size == 0 ? 1 : static_cast<size_t>(a_Size)) : nullptr;
    if (!l_pMemory) Fail(a_rStatus, kKRELStatusMemoryFull);
    return l_pMemory;
}

void StatusFromWin32Error(u32 a_Error, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    for (const tWin32Mapping& l_rEntry : kWin32Table)
    {
        if (l_rEntry.m_Error != a_Error) continue;
        if (l_rEntry.m_Code != 0) Fail(a_rStatus, l_rEntry.m_Code);
        return;
    }
    Fail(a_rStatus, kKRELStatusInternal);
}

void SetStatusFromWin32Error(u32 a_Error, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    StatusFromWin32Error(a_Error, a_rStatus);
    if (!a_rStatus.IsError()) Fail(a_rStatus, kKRELStatusInternal);
}

void TerminateRegistryString(void** a_ppData, u32* a_pSize, u32 a_Type, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !IsStringType(a_Type) || !a_ppData || !a_pSize) return;
    const u8* l_pBytes = static_cast<const u8*>(*a_ppData);
    const u32 l_Size = *a_pSize;
    u32 l_Missing = (l_Size < 1 || !l_pBytes || l_pBytes[l_Size - 1] != 0) ? 1 : 0;
    if (a_Type == REG_MULTI_SZ && (l_Size < 2 || !l_pBytes || l_pBytes[l_Size - 2] != 0)) ++l_Missing;
    if (l_Missing == 0) return;

    tMallocPtr<void> l_pOld(*a_ppData);
    *a_ppData = nullptr;
    if (l_Size > UINT_MAX - l_Missing)
    {
        *a_pSize = 0;
        return Fail(a_rStatus, kKRELStatusMemoryFull);
    }
    tMallocPtr<u8> l_pGrown(static_cast<u8*>(AllocateWithStatus(static_cast<u64>(l_Size) + l_Missing, a_rStatus)));
    if (!l_pGrown)
    {
        *a_pSize = 0;
        return;
    }
    if (l_Size > 0 && l_pOld) std::memcpy(l_pGrown.get(), l_pOld.get(), l_Size);
    std::memset(l_pGrown.get() + l_Size, 0, l_Missing);
    *a_ppData = l_pGrown.release();
    *a_pSize = l_Size + l_Missing;
}

void* QueryRegistryValueW(const wchar_t* a_pSubKey, const wchar_t* a_pValueName, u32* a_pType, u64* a_pSize,
                          tStatus& a_rStatus)
{
    return QueryValueAs(a_pSubKey, a_pValueName, a_pType, a_pSize, a_rStatus,
                        [&](tMallocPtr<void>& a_rpData, u32& a_rSize, u32 a_Type) {
                            TerminateWideRegistryString(a_rpData, a_rSize, a_Type, a_rStatus);
                        });
}

void* QueryRegistryValueA(const char* a_pSubKey, const char* a_pValueName, u32* a_pType, u64* a_pSize,
                          tStatus& a_rStatus)
{
    return QueryValueAs(a_pSubKey, a_pValueName, a_pType, a_pSize, a_rStatus,
                        [&](tMallocPtr<void>& a_rpData, u32& a_rSize, u32 a_Type) {
                            void* l_pRaw = a_rpData.release();
                            TerminateRegistryString(&l_pRaw, &a_rSize, a_Type, a_rStatus);
                            a_rpData.reset(l_pRaw);
                            if (a_rpData && IsStringType(a_Type))
                                ConvertFirstStringToUtf8(a_rpData, a_rSize, a_rStatus);
                        });
}

} // namespace nQxPxiDriverTools_1_0
