// Helpers of the simulator's tests: a library loaded as the system loads it, and the generated files.
#pragma once

#include "ini_text.h"
#include "simulator_control.h"
#include "system_files.h"

#include "simulated_rack.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace nKavriSimulatorTest
{

// A stand-in library, loaded by name like the system loads the finders.
class cLoadedLibrary
{
public:
    explicit cLoadedLibrary(const char* a_Name)
        : m_Module(LoadLibraryExA(a_Name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
    {
    }
    ~cLoadedLibrary()
    {
        if (m_Module) FreeLibrary(m_Module);
    }
    cLoadedLibrary(const cLoadedLibrary&) = delete;
    cLoadedLibrary& operator=(const cLoadedLibrary&) = delete;

    bool IsLoaded() const { return m_Module != nullptr; }
    template <class tFunction>
    tFunction Get(const char* a_Name) const
    {
        return m_Module ? reinterpret_cast<tFunction>(GetProcAddress(m_Module, a_Name)) : nullptr;
    }

private:
    HMODULE m_Module;
};

// Racks are installed as in every other test program.
using nKavriTest::InstallRackText;
using nKavriTest::InstallSampleRack;

// The value of a key in a section of a generated file; empty when either is missing.
inline std::string FileValue(const std::wstring& a_Path, const std::string& a_Section, const std::string& a_Key)
{
    const nKavriSimulator::cIniText l_File(a_Path);
    for (const auto& l_rSection : l_File.Sections())
        if (l_rSection.m_Name == a_Section)
            if (const std::string* l_pValue = l_File.Find(l_rSection, a_Key)) return *l_pValue;
    return {};
}

} // namespace nKavriSimulatorTest
