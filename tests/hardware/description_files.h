// Writing small hardware description files for the description tests.
#pragma once

#include "test_support.h"

#include "qxkrel/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nKavriTest
{

// Writes a_rText to a new file in a_rDir and opens it as a tClass description the way the database does.
template <class tClass>
std::unique_ptr<tClass> OpenDescription(const cScratchDir& a_rDir, const std::string& a_rText,
                                        nQXKRELS100::tStatus& a_rStatus, u32 a_Flags = 0)
{
    static int s_Counter = 0;
    const std::wstring l_Path = a_rDir / (L"description" + std::to_wstring(++s_Counter) + L".ini");
    WriteFileBytes(l_Path, a_rText);
    auto l_pIni = std::make_unique<tClass>();
    l_pIni->OpenW(l_Path.c_str(), a_Flags, a_rStatus);
    return l_pIni;
}

// Replaces the first occurrence of a_rFrom in a_rText; the fixtures derive bad files from good ones.
inline std::string Replace(std::string a_Text, const std::string& a_rFrom, const std::string& a_rTo)
{
    const auto l_At = a_Text.find(a_rFrom);
    if (l_At == std::string::npos)
        ADD_FAILURE() << "fixture text lacks " << a_rFrom;
    else
        a_Text.replace(l_At, a_rFrom.size(), a_rTo);
    return a_Text;
}

} // namespace nKavriTest
