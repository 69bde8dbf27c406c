// Helpers of the driver binding tests: a small rack installed into the simulator, and a look into the
// JSON text of a status.
#pragma once

#include "simulated_rack.h"

#include "statuspayload/json_status.h"

#include <gtest/gtest.h>

#include <string>

namespace nKavriDriverTest
{

// Two root buses; a bridge on bus 0 (bus 01 behind it) with three bridges below it (buses 02, 05, 07).
// Behind the first sits a PXI-1 link card with a remote controller's chassis, behind the second another
// link card: the link finder lists a card, the remote controller, then the second card.
inline constexpr const char* kDriverTestRack = R"(
station name="Driver binding test"
root host bus=00
root host2 bus=80
bridge port on=host at=1C.0 ids=1B4E:8A10
bridge down1 on=port at=00.0 ids=1B4E:8A11:1B4E:0001
bridge card1-bridge on=down1 at=00.0 ids=1B4E:8B10:1B4E:0001 in=card1
link-card card1 kind=pxi1 vendor="Velmora" model="VX-Link 1" at=card1-bridge
bridge left-entry on=card1-bridge at=00.0 ids=1B4E:8D01 in=left
pxi1-chassis left entry=left-entry slots=2-8:left-entry/0F
pxi1-controller left-controller chassis=left vendor="Tamsin Labs" model="TL-R2" stats=1200,3
monitor-card left-monitor chassis=left slot=8 vendor="Velmora" model="VX-Mon 2"
bridge down2 on=port at=01.0 ids=1B4E:8A11
bridge card2-bridge on=down2 at=00.0 ids=1B4E:8B10:1B4E:0001 in=card2
link-card card2 kind=pxi1 vendor="Velmora" model="VX-Link 1" at=card2-bridge
bridge down3 on=port at=02.0 ids=1B4E:8A12
)";

// What the controller driver says of the host.
inline constexpr const char* kDriverTestHost = R"(host manufacturer="Northwind Computers" product="Model 7 Rack PC")";
inline constexpr const char* kDriverTestHostWithoutDriver =
    R"(host manufacturer="Northwind Computers" product="Model 7 Rack PC" driver=no)";

inline void InstallDriverTestRack(const char* a_pHost = kDriverTestHost)
{
    nKavriTest::InstallRackText(std::string(kDriverTestRack) + a_pHost + "\n");
}

inline std::string JsonText(const nQXKREL000::tJsonStatus& a_rStatus)
{
    return a_rStatus.Json() ? a_rStatus.Json() : "";
}

// Whether the status text names a_pCall as the failing call, with the location of a_pSourceFile.
inline bool NamesCall(const nQXKREL000::tJsonStatus& a_rStatus, const char* a_pCall, const char* a_pSourceFile)
{
    const std::string l_Text = JsonText(a_rStatus);
    return l_Text.find(std::string("\"error_constant\":\"") + a_pCall + "\"") != std::string::npos &&
           l_Text.find(a_pSourceFile) != std::string::npos &&
           l_Text.find("\"component\":\"kavri\"") != std::string::npos && l_Text.find("\"line\":") != std::string::npos;
}

} // namespace nKavriDriverTest
