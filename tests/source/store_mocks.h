// Mocks of the two stores, which the components only see through their interfaces.
#pragma once

#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"

#include <gmock/gmock.h>

#include <list>
#include <string>
#include <vector>

namespace nKavriTest
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

// With no action set, a void method here leaves its output arguments and the status as the caller
// passed them, so a test must supply every value its component reads. Calls without an expectation
// only warn, unless the mock is wrapped in StrictMock. The override on each method makes a changed
// interface signature fail to compile.
class cMockIdentIniWrapper : public iPxiIdentIniWrapper
{
public:
    using tKey = const cPxiComponentKey*;
    MOCK_METHOD(void, Open, (tStatus&), (override));
    MOCK_METHOD(void, Close, (), (override));
    MOCK_METHOD(void, RegisterChangeHandler, (tStatus&), (override));
    MOCK_METHOD(void, UnregisterChangeHandler, (), (override));
    MOCK_METHOD(void, GetKeys, (u32, std::vector<cPxiComponentKey*>&, tStatus&), (override));
    MOCK_METHOD(void, GetStringAttribute, (tKey, u32, std::string&, tStatus&), (override));
    // SetArgPointee<2> fills this output; the string of GetStringAttribute is a reference and
    // needs SetArgReferee<2>.
    MOCK_METHOD(void, GetU32Attribute, (tKey, u32, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerBusList, (tKey, std::list<i32>&, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerRoutingSource, (tKey, u8, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerRoutingSources, (tKey, std::vector<u32>&, tStatus&), (override));
    MOCK_METHOD(void, GetLineReservation, (tKey, u32, u8, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetLineReservations, (tKey, std::vector<std::vector<u32>>&, tStatus&), (override));
    MOCK_METHOD(void, AddChassis, (cPxiChassis*, tStatus&), (override));
    MOCK_METHOD(void, UpdateChassis, (cPxiChassis*, tStatus&), (override));
    // For a const char* argument a plain literal in an expectation compares addresses; StrEq
    // compares the text.
    MOCK_METHOD(void, SetController, (const char*, const char*, tStatus&), (override));
    MOCK_METHOD(void, EnableChassis, (tKey, tStatus&), (override));
    MOCK_METHOD(void, DisableChassis, (tKey, tStatus&), (override));
    MOCK_METHOD(void, RemoveKey, (tKey, tStatus&), (override));
    MOCK_METHOD(void, SetStringAttribute, (tKey, u32, const char*, tStatus&), (override));
    MOCK_METHOD(void, SetU32Attribute, (tKey, u32, u32, tStatus&), (override));
    MOCK_METHOD(void, SetTriggerRoutingSource, (tKey, u8, u32, tStatus&), (override));
    MOCK_METHOD(void, SetTriggerRoutingSources, (tKey, const std::vector<u32>&, tStatus&), (override));
    MOCK_METHOD(void, SetLineReservation, (tKey, u32, u8, u32, tStatus&), (override));
    MOCK_METHOD(void, SetLineReservations, (tKey, const std::vector<std::vector<u32>>&, tStatus&), (override));
    // A bool method without an action returns false, so by default no key is found and no reload
    // is needed.
    MOCK_METHOD(bool, HasKey, (tKey, tStatus&), (override));
    MOCK_METHOD(bool, IsReloadNeeded, (tStatus&), (override));
    MOCK_METHOD(void, Reload, (tStatus&), (override));
    MOCK_METHOD(void, Save, (tStatus&), (override));
};

// Keys that callers pass in arrive by reference here, not by pointer as in the other mock: match
// the same object with Ref(key) instead of &key.
class cMockRmWrapper : public iPxiRmWrapper
{
public:
    MOCK_METHOD(void, Initialize, (tStatus&), (override));
    MOCK_METHOD(void, Close, (), (override));
    MOCK_METHOD(void, StartMonitoring, (tStatus&), (override));
    MOCK_METHOD(void, StopMonitoring, (), (override));
    MOCK_METHOD(void, GetKeys, (u8, std::vector<cPxiComponentKey*>&, tStatus&), (override));
    MOCK_METHOD(void, GetStringAttribute, (const cPxiComponentKey&, u32, std::string&, tStatus&), (override));
    MOCK_METHOD(void, GetU32Attribute, (const cPxiComponentKey&, u32, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetPciBusNumbers, (const cPxiComponentKey&, std::list<u8>&, tStatus&), (override));
    MOCK_METHOD(void, FindPeripheralKeys, (const char*, const char*, std::vector<cPxiComponentKey*>&, tStatus&),
                (override));
    // Two outputs, arguments 2 and 3: set both with DoAll, or the one left out keeps the caller's
    // value.
    MOCK_METHOD(void, FindSlotByPciAddress, (u8, u8, u32*, u8*, tStatus&), (override));
    // Has no status argument, so an action can only signal something through the two times.
    MOCK_METHOD(void, GetFileTimes, (u64*, u64*), (override));
    MOCK_METHOD(void, Reload, (tStatus&), (override));
    MOCK_METHOD(bool, HasKey, (const cPxiComponentKey&, tStatus&), (override));
    MOCK_METHOD(void, InitPxiServices, (const u32*, tStatus&), (override));
};

} // namespace nKavriTest
