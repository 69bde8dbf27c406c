// The slot path parser on any text. Whatever the text, parsing stays inside it; a path that parses is
// written in both of its forms, and each form parses back to the same path.
#include "fuzz_support.h"

#include "pxidrivertools/slotpath/slot_path.h"

#include <string>
#include <string_view>

using namespace nKavriFuzz;
using nKavri_3_0::nQxPxiDriverTools_1_0::cAllocator;
using nKavri_3_0::nQxPxiDriverTools_1_0::cSlotPath;
using nQXKRELS100::tStatus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pData, size_t a_Size)
{
    // A view of exactly the input, with no NUL after it, so that a read past its end is caught.
    const std::string_view l_Text(reinterpret_cast<const char*>(a_pData), a_Size);
    cSlotPath l_Path;
    tStatus l_Status;
    l_Path.Parse(l_Text, l_Status);
    if (l_Status.IsError()) return 0;

    cAllocator l_DriverText;
    l_Path.ToDriverText(l_DriverText, l_Status);
    Require(l_Status.IsSuccess(), "a parsed path is written for the driver");
    cSlotPath l_FromDriverText;
    l_FromDriverText.Parse(l_DriverText.Text(), l_Status);
    Require(l_Status.IsSuccess(), "the driver's text parses");
    Require(l_FromDriverText == l_Path && l_FromDriverText.GetRootBus() == l_Path.GetRootBus(),
            "the driver's text parses back to the same path");

    std::string l_Hops;
    l_Path.ToString(l_Hops, l_Status);
    cSlotPath l_FromHops;
    l_FromHops.Parse(l_Hops, l_Status);
    Require(l_Status.IsSuccess() && l_FromHops == l_Path, "the hop text parses back to the same hops");

    // The orderings agree with equality.
    Require(!(l_Path < l_FromDriverText) && !(l_FromDriverText < l_Path), "equal paths are not ordered");
    Require(!l_Path.IsTailOf(l_FromDriverText), "a path does not lead through itself");
    cSlotPath l_Longer(l_Path);
    l_Longer.PrependHop(1, 2, l_Status);
    Require(l_Status.IsSuccess() && l_Path.IsTailOf(l_Longer), "a path with a hop prepended leads through it");
    return 0;
}
