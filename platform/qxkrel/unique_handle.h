// Ownership of a Win32 handle that is closed with CloseHandle.
#pragma once

#include <windows.h>

#include <utility>

namespace nQXKREL000
{

// Owns one kernel handle; both the null handle and INVALID_HANDLE_VALUE mean "none".
class tUniqueHandle
{
public:
    tUniqueHandle() = default;
    explicit tUniqueHandle(HANDLE a_Handle) : m_Handle(a_Handle) {}
    ~tUniqueHandle() { Reset(); }
    tUniqueHandle(tUniqueHandle&& a_rOther) noexcept : m_Handle(a_rOther.Release()) {}
    tUniqueHandle& operator=(tUniqueHandle&& a_rOther) noexcept
    {
        if (this != &a_rOther) Reset(a_rOther.Release());
        return *this;
    }
    tUniqueHandle(const tUniqueHandle&) = delete;
    tUniqueHandle& operator=(const tUniqueHandle&) = delete;

    HANDLE Get() const { return m_Handle; }
    bool IsValid() const { return m_Handle != nullptr && m_Handle != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return IsValid(); }

    // Closes the held handle, then holds a_Handle.
    void Reset(HANDLE a_Handle = nullptr)
    {
        if (IsValid()) CloseHandle(m_Handle);
        m_Handle = a_Handle;
    }
    // Gives up ownership without closing.
    HANDLE Release() { return std::exchange(m_Handle, nullptr); }

private:
    HANDLE m_Handle = nullptr;
};

} // namespace nQXKREL000
