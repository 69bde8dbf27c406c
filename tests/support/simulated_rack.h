// Installing a rack into the test's own prefix through the simulator's control library, for the test
// programs that link it. A rack that does not install fails the test fatally, with the simulator's reason
// (and the rack's line number where it applies); call these from a test, a fixture's set-up or a
// subroutine, wrapped in ASSERT_NO_FATAL_FAILURE where what follows must not run on a failure.
#pragma once

#include "simulator_control.h"

#include <gtest/gtest.h>

#include <string>

namespace nKavriTest
{

// One of the simulator's sample racks, by its file name.
inline void InstallSampleRack(const wchar_t* a_pName)
{
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::InstallRack(nKavriSimulator::SampleRackFolder() + a_pName, &l_Error)) << l_Error;
}

// A rack described in the test itself.
inline void InstallRackText(const std::string& a_rText)
{
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::InstallRackText(a_rText, &l_Error)) << l_Error;
}

} // namespace nKavriTest
