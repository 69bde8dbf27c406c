// A scratch key under HKEY_LOCAL_MACHINE in one registry view, removed with its subkeys on destruction.
// Only for tests, which run in a throw-away prefix.
#pragma once

#include "qxdtm/registry_key.h"
#include "qxkrel/types.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace nKavriTest
{

class cRegistryScratch
{
public:
    // a_rPath is below HKEY_LOCAL_MACHINE; a_ViewFlag is KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0.
    cRegistryScratch(std::string a_Path, REGSAM a_ViewFlag) : m_Path(std::move(a_Path)), m_ViewFlag(a_ViewFlag)
    {
        Remove();
        CreateKey("");
    }
    ~cRegistryScratch() { Remove(); }
    cRegistryScratch(const cRegistryScratch&) = delete;
    cRegistryScratch& operator=(const cRegistryScratch&) = delete;

    const std::string& Path() const { return m_Path; }

    // Creates the subkey a_rSub (relative to the scratch key, "" for itself) and answers it open.
    nQXDTM000::tRegistryKey CreateKey(const std::string& a_rSub)
    {
        HKEY l_Key = nullptr;
        const std::string l_Path = a_rSub.empty() ? m_Path : m_Path + "\\" + a_rSub;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, l_Path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | m_ViewFlag, nullptr, &l_Key, nullptr))
            << l_Path;
        return nQXDTM000::tRegistryKey(l_Key);
    }
    void SetValue(const std::string& a_rSub, const char* a_pName, DWORD a_Type, const std::string& a_rBytes)
    {
        const nQXDTM000::tRegistryKey l_Key = CreateKey(a_rSub);
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(l_Key.Get(), a_pName, 0, a_Type, reinterpret_cast<const BYTE*>(a_rBytes.data()),
                                 static_cast<DWORD>(a_rBytes.size())))
            << a_pName;
    }
    // A REG_SZ value with its terminating NUL.
    void SetString(const std::string& a_rSub, const char* a_pName, const std::string& a_rText)
    {
        SetValue(a_rSub, a_pName, REG_SZ, a_rText + '\0');
    }
    void SetDword(const std::string& a_rSub, const char* a_pName, u32 a_Value)
    {
        SetValue(a_rSub, a_pName, REG_DWORD, std::string(reinterpret_cast<const char*>(&a_Value), sizeof a_Value));
    }

private:
    void Remove()
    {
        const std::string::size_type l_Split = m_Path.rfind('\\');
        HKEY l_Parent = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_Path.substr(0, l_Split).c_str(), 0, KEY_ALL_ACCESS | m_ViewFlag,
                          &l_Parent) != ERROR_SUCCESS)
        {
            return;
        }
        const nQXDTM000::tRegistryKey l_Owner(l_Parent);
        RegDeleteTreeA(l_Parent, m_Path.substr(l_Split + 1).c_str());
    }

    std::string m_Path;
    REGSAM m_ViewFlag;
};

} // namespace nKavriTest
