// The controller driver binding and its status-checked wrapper, against the simulated driver library.
#include "driver_test_support.h"

#include "qxControllerDriverWrapper/cnt_drv_wrapper_sc.h"

#include "pxidrivertools/driver_tools_status.h"
#include "qxkrel/status.h"
#include "statuspayload/json_report.h"

#include <gtest/gtest.h>

#include <string>

using namespace nQxCntDrvWrapper;
using namespace nKavriDriverTest;
using nKavriSimulator::CallCount;
using nKavriSimulator::FailCall;
using nQXKREL000::tJsonStatus;

namespace
{

// Drives the status-checked controller driver wrapper through its session life and checks the
// status code, the call text recorded in the JSON and the number of calls that reached the
// simulated library. Tests steer the simulator by host text, injected answers and removed entry
// points, set before the wrapper call they should affect. Call counts are cumulative within a
// test, and the absolute ones rely on starting from zero.
constexpr const char* kSourceFile = "cnt_drv_wrapper_sc.cpp";
// Compared character for character with the quoted text in the JSON, so spacing and argument names
// must match the call in the wrapper. This first call passes no buffer and only asks for the size.
constexpr const char* kSizeCall = "m_CntDrvDynLib.GetAttributeUTF8( m_SessionId, a_AttributeId, 0, &l_BufferSize )";
// The second call of a text read, made with a buffer of the size the first one gave.
constexpr const char* kFillCall =
    "m_CntDrvDynLib.GetAttributeUTF8( m_SessionId, a_AttributeId, &l_Buffer[0], &l_BufferSize )";
constexpr i32 kDriverInternal = -26936;
// Not injected by any test: the simulated driver answers it when the host text says driver=no.
constexpr i32 kDriverNoController = -26931;

class CntDrvWrapper : public testing::Test
{
protected:
    void SetUp() override { InstallDriverTestRack(); }
};

} // namespace

// One status runs through the whole first session, so the refused read has to come last: the error
// it leaves would stop the checked calls after it.
TEST_F(CntDrvWrapper, ReadsTheHostNames)
{
    tJsonStatus l_Status;
    {
        // Construction only binds the library; the session needs its own OpenController, hence
        // IsOpen is still false below.
        cCntDrvWrapper_sc l_Wrapper(l_Status);
        ASSERT_EQ(0, l_Status.Code()) << JsonText(l_Status);
        EXPECT_FALSE(l_Wrapper.IsOpen());
        l_Wrapper.OpenController(l_Status);
        ASSERT_TRUE(l_Wrapper.IsOpen());

        std::string l_Manufacturer, l_Product;
        l_Wrapper.GetAttributeUTF8(kCntDrvAttrManufacturer, l_Manufacturer, l_Status);
        l_Wrapper.GetAttributeUTF8(kCntDrvAttrProductName, l_Product, l_Status);
        EXPECT_EQ(0, l_Status.Code()) << JsonText(l_Status);
        EXPECT_EQ("Northwind Computers", l_Manufacturer);
        EXPECT_EQ("Model 7 Rack PC", l_Product);

        const u8 l_Image[2] = {1, 2};
        l_Wrapper.UpdateFirmware(l_Image, sizeof l_Image, l_Status);
        l_Wrapper.PerformSelfTest(0, l_Status);
        EXPECT_EQ(0, l_Status.Code()) << JsonText(l_Status);

        // The driver knows no such number: the refusal names the call.
        u32 l_Value = 0;
        l_Wrapper.GetAttributeU32(kCntDrvAttrManufacturer, l_Value, l_Status);
        // Below zero means an error; a positive code would be a warning.
        EXPECT_GT(0, l_Status.Code());
        EXPECT_TRUE(
            NamesCall(l_Status, "m_CntDrvDynLib.GetAttributeU32( m_SessionId, a_AttributeId, &a_rValue )", kSourceFile))
            << JsonText(l_Status);

        // CloseController takes no status, so the error held from the refused read cannot keep the
        // session open. The second close must not reach the library, which leaves the count at 1.
        l_Wrapper.CloseController();
        EXPECT_FALSE(l_Wrapper.IsOpen());
        l_Wrapper.CloseController();
        EXPECT_EQ(1u, CallCount("QXCNTDRV_closeController"));
    }
    // The destructor has now run on a wrapper that was already closed and must add no call.
    EXPECT_EQ(1u, CallCount("QXCNTDRV_closeController"));

    // The destructor closes a session that is still open.
    tJsonStatus l_Second;
    {
        // Uses a fresh status because l_Status still holds the refusal.
        cCntDrvWrapper_sc l_Wrapper(l_Second);
        l_Wrapper.OpenController(l_Second);
    }
    EXPECT_EQ(2u, CallCount("QXCNTDRV_closeController"));
}

TEST_F(CntDrvWrapper, ControllerThatDoesNotOpen)
{
    // Replaces the rack that SetUp installed, before the wrapper exists.
    InstallDriverTestRack(kDriverTestHostWithoutDriver);
    tJsonStatus l_Status;
    {
        cCntDrvWrapper_sc l_Wrapper(l_Status);
        l_Wrapper.OpenController(l_Status);
        EXPECT_EQ(kDriverNoController, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, "m_CntDrvDynLib.OpenController( &m_SessionId )", kSourceFile))
            << JsonText(l_Status);
        EXPECT_FALSE(l_Wrapper.IsOpen());
        // Nothing more reaches the library under the error.
        std::string l_Name = "unchanged";
        l_Wrapper.GetAttributeUTF8(kCntDrvAttrManufacturer, l_Name, l_Status);
        EXPECT_EQ("unchanged", l_Name);
        EXPECT_EQ(0u, CallCount("QXCNTDRV_getAttributeUTF8"));
    }
    // The destructor ran without a session, so there was nothing to close.
    EXPECT_EQ(0u, CallCount("QXCNTDRV_closeController"));
}

// All reads share one open session, while each has its own status and a preset value that shows
// whether the output was touched.
TEST_F(CntDrvWrapper, TextReadsThatDoNotComplete)
{
    tJsonStatus l_Open;
    cCntDrvWrapper_sc l_Wrapper(l_Open);
    l_Wrapper.OpenController(l_Open);
    ASSERT_TRUE(l_Wrapper.IsOpen());

    struct tCase
    {
        const char* m_What;
        // Counted from the moment the failure is set: 1 hits the size query, 2 the fill.
        u32 m_Nth;
        i32 m_Injected;
        // Equal to the injected code in each row, since the wrapper hands the driver's answer on
        // unchanged.
        i32 m_Code;
        const char* m_Call;
        // Library calls the read may make: 2 if it gets as far as the fill, 1 if the size query
        // ends it.
        u64 m_Calls;
    };
    const tCase l_Cases[] = {
        // The second call fails.
        {"fill fails", 2, kDriverInternal, kDriverInternal, kFillCall, 2},
        // A size answer that gives no size ends the read: there is no buffer to read into.
        {"no size", 1, kCntDrvStatusBufferTooSmall, kCntDrvStatusBufferTooSmall, kSizeCall, 1},
        // The size query answers with a warning instead of the size.
        {"size warning", 1, 6, 6, kSizeCall, 1},
        // The size query fails.
        {"size fails", 1, kDriverInternal, kDriverInternal, kSizeCall, 1},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tJsonStatus l_Status;
        std::string l_Value = "unchanged";
        // The counter runs on across cases, so each is measured from its own start. From a count
        // of n, the first row must leave n + 2 and the second n + 3.
        const u64 l_Calls = CallCount("QXCNTDRV_getAttributeUTF8");
        ASSERT_TRUE(FailCall("QXCNTDRV_getAttributeUTF8", l_Case.m_Nth, l_Case.m_Injected));
        l_Wrapper.GetAttributeUTF8(kCntDrvAttrProductName, l_Value, l_Status);
        EXPECT_EQ(l_Case.m_Code, l_Status.Code()) << l_Case.m_What;
        EXPECT_TRUE(NamesCall(l_Status, l_Case.m_Call, kSourceFile)) << l_Case.m_What << ": " << JsonText(l_Status);
        EXPECT_EQ("unchanged", l_Value) << l_Case.m_What;
        EXPECT_EQ(l_Calls + l_Case.m_Calls, CallCount("QXCNTDRV_getAttributeUTF8")) << l_Case.m_What;
        // A failure that was not reached would otherwise hit the next case.
        nKavriSimulator::ClearFailures();
    }

    // A text without its NUL fills the buffer to its end: it is not read past it, nor taken.
    {
        ASSERT_TRUE(nKavriSimulator::SetTextWithoutNul("QXCNTDRV_getAttributeUTF8", true));
        tJsonStatus l_Status;
        std::string l_Value = "unchanged";
        l_Wrapper.GetAttributeUTF8(kCntDrvAttrProductName, l_Value, l_Status);
        // Nothing is injected here: both calls are answered, and the wrapper itself rejects the
        // text and blames the fill call.
        EXPECT_EQ(nQxPxiDriverTools_1_0::kStatusMalformedText, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, kFillCall, kSourceFile)) << JsonText(l_Status);
        EXPECT_EQ("unchanged", l_Value);
        // The setting stays on until it is cleared, and the last read below needs a complete text.
        ASSERT_TRUE(nKavriSimulator::SetTextWithoutNul("QXCNTDRV_getAttributeUTF8", false));
    }

    // The read reports its own outcome: a warning held before does not survive a complete read.
    tJsonStatus l_Status;
    // Code 5 is a warning, so the read still runs; its own result 0 then replaces the 5.
    nQXKREL000::FailJson(l_Status, 5, "earlier");
    std::string l_Value;
    l_Wrapper.GetAttributeUTF8(kCntDrvAttrProductName, l_Value, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_EQ("Model 7 Rack PC", l_Value);
}

TEST_F(CntDrvWrapper, MissingLibraryOrEntryPoint)
{
    {
        // Has to precede the constructor, which is where the library is loaded.
        ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent("qxcntdrv.dll", true));
        tJsonStatus l_Status;
        cCntDrvWrapper_sc l_Wrapper(l_Status);
        EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
        EXPECT_NE(std::string::npos, JsonText(l_Status).find("qxcntdrv.dll")) << JsonText(l_Status);
        // Its owner opens no session with it; the status holds the error and nothing is called.
        l_Wrapper.OpenController(l_Status);
        EXPECT_FALSE(l_Wrapper.IsOpen());
        // Put back so that the second half fails on the entry point and not on the library.
        ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent("qxcntdrv.dll", false));
    }
    // No test here calls this function, yet its absence alone fails the constructor: the binding
    // does not wait for first use.
    ASSERT_TRUE(nKavriSimulator::SetEntryPointAbsent("QXCNTDRV_getAttributeI32", true));
    tJsonStatus l_Status;
    cCntDrvWrapper_sc l_Wrapper(l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_NE(std::string::npos, JsonText(l_Status).find("\"qxdynlib_symbol\":\"QXCNTDRV_getAttributeI32\""))
        << JsonText(l_Status);
    EXPECT_EQ(0u, CallCount("QXCNTDRV_openController"));
}
