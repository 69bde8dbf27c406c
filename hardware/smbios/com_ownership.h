// Owning types for the COM objects, texts and values of a WMI query, so that an early return releases
// everything it took.
#pragma once

#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

#include <utility>

namespace nQXSMBIOS_1_1
{

// Holds one reference to a COM interface.
template <class tInterface>
class tComPtr
{
public:
    tComPtr() = default;
    ~tComPtr() { Reset(); }
    tComPtr(const tComPtr&) = delete;
    tComPtr& operator=(const tComPtr&) = delete;

    tInterface* Get() const { return m_pInterface; }
    tInterface* operator->() const { return m_pInterface; }
    explicit operator bool() const { return m_pInterface != nullptr; }
    // Releases the held reference and answers where a call may store a new one.
    tInterface** Put()
    {
        Reset();
        return &m_pInterface;
    }
    void Reset()
    {
        if (m_pInterface) std::exchange(m_pInterface, nullptr)->Release();
    }

private:
    tInterface* m_pInterface = nullptr;
};

// A BSTR freed with SysFreeString.
class tBstr
{
public:
    explicit tBstr(const wchar_t* a_pText) : m_Text(SysAllocString(a_pText)) {}
    ~tBstr() { SysFreeString(m_Text); }
    tBstr(const tBstr&) = delete;
    tBstr& operator=(const tBstr&) = delete;

    BSTR Get() const { return m_Text; }
    explicit operator bool() const { return m_Text != nullptr; }

private:
    BSTR m_Text;
};

// A VARIANT cleared with VariantClear.
class tVariant
{
public:
    tVariant() { VariantInit(&m_Value); }
    ~tVariant() { VariantClear(&m_Value); }
    tVariant(const tVariant&) = delete;
    tVariant& operator=(const tVariant&) = delete;

    VARIANT* Put()
    {
        VariantClear(&m_Value);
        return &m_Value;
    }
    const VARIANT& Get() const { return m_Value; }

private:
    VARIANT m_Value;
};

} // namespace nQXSMBIOS_1_1
