// Ownership of an open registry key.
#pragma once

#include <windows.h>

#include <utility>

namespace nQXDTM000
{

class tRegistryKey
{
public:
    tRegistryKey() = default;
    explicit tRegistryKey(HKEY a_Key) : m_Key(a_Key) {}
    ~tRegistryKey() { Reset(); }
    tRegistryKey(tRegistryKey&& a_rOther) noexcept : m_Key(a_rOther.Release()) {}
    tRegistryKey& operator=(tRegistryKey&& a_rOther) noexcept
    {
        if (this != &a_rOther) Reset(a_rOther.Release());
        return *this;
    }
    tRegistryKey(const tRegistryKey&) = delete;
    tRegistryKey& operator=(const tRegistryKey&) = delete;

    HKEY Get() const { return m_Key; }
    explicit operator bool() const { return m_Key != nullptr; }
    // Closes the held key, then holds a_Key.
    void Reset(HKEY a_Key = nullptr)
    {
        if (m_Key) RegCloseKey(m_Key);
        m_Key = a_Key;
    }
    HKEY Release() { return std::exchange(m_Key, nullptr); }

private:
    HKEY m_Key = nullptr;
};

} // namespace nQXDTM000
