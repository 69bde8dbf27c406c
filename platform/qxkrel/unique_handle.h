// Ownership of Win32 handles: one owning type, instantiated for each kind of handle with the call that
// closes it.
#pragma once

#include <windows.h>

#include <utility>

namespace nQXKREL000
{

// Owns one handle of the kind that a_Traits describes: its type, the value that means "none", which
// values are valid, and how one is closed.
template <class tTraits>
class tUniqueResource
{
public:
    using tHandle = typename tTraits::tHandle;

    tUniqueResource() = default;
    explicit tUniqueResource(tHandle a_Handle) : m_Handle(a_Handle) {}
    ~tUniqueResource() { Reset(); }
    tUniqueResource(tUniqueResource&& a_rOther) noexcept : m_Handle(a_rOther.Release()) {}
    tUniqueResource& operator=(tUniqueResource&& a_rOther) noexcept
    {
        if (this != &a_rOther) Reset(a_rOther.Release());
        return *this;
    }
    tUniqueResource(const tUniqueResource&) = delete;
    tUniqueResource& operator=(const tUniqueResource&) = delete;

    tHandle Get() const { return m_Handle; }
    bool IsValid() const { return tTraits::IsValid(m_Handle); }
    explicit operator bool() const { return IsValid(); }

    // Closes the held handle, then holds a_Handle.
    void Reset(tHandle a_Handle = tTraits::kNone)
    {
        if (IsValid()) tTraits::Close(m_Handle);
        m_Handle = a_Handle;
    }
    // Gives up ownership without closing.
    tHandle Release() { return std::exchange(m_Handle, tTraits::kNone); }

private:
    tHandle m_Handle = tTraits::kNone;
};

// Kernel objects closed with CloseHandle; both null and INVALID_HANDLE_VALUE mean "none".
struct tKernelHandleTraits
{
    using tHandle = HANDLE;
    static constexpr HANDLE kNone = nullptr;
    static bool IsValid(HANDLE a_Handle) { return a_Handle != nullptr && a_Handle != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE a_Handle) { CloseHandle(a_Handle); }
};
using tUniqueHandle = tUniqueResource<tKernelHandleTraits>;

// Open registry keys.
struct tRegistryKeyTraits
{
    using tHandle = HKEY;
    static constexpr HKEY kNone = nullptr;
    static bool IsValid(HKEY a_Key) { return a_Key != nullptr; }
    static void Close(HKEY a_Key) { RegCloseKey(a_Key); }
};
using tRegistryKey = tUniqueResource<tRegistryKeyTraits>;

// File searches of FindFirstFile.
struct tFindHandleTraits : tKernelHandleTraits
{
    static void Close(HANDLE a_Handle) { FindClose(a_Handle); }
};
using tFindHandle = tUniqueResource<tFindHandleTraits>;

// Folder watches of FindFirstChangeNotification.
struct tChangeNotificationTraits : tKernelHandleTraits
{
    static void Close(HANDLE a_Handle) { FindCloseChangeNotification(a_Handle); }
};
using tChangeNotification = tUniqueResource<tChangeNotificationTraits>;

// Memory that a Windows call allocated with LocalAlloc for its caller.
struct tLocalFree
{
    void operator()(void* a_pMemory) const noexcept { LocalFree(a_pMemory); }
};

} // namespace nQXKREL000
