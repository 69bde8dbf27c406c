// The frame every export runs through: the initialised flag, sessions, the last status, the system
// attributes, and the table of exports; and a process that ends with its sessions open.
#include "system_test_support.h"

#include <cstring>

using namespace nKavriSystemTest;

namespace
{

class Frame : public testing::Test
{
protected:
    static void SetUpTestSuite() { InstallSampleRack(L"embedded.rack"); }
};

int32_t IgnoreRecord(const tKavriNotificationRecord*, uint64_t)
{
    return 0;
}

} // namespace

TEST_F(Frame, NothingWorksBeforeASessionIsOpen)
{
    uint32_t l_Count = 0;
    uint64_t l_Handle = 0;
    uint32_t l_Value = 0;
    const int32_t l_Results[] = {
        Kavri_ReenumerateSystem(1),
        Kavri_RegisterNotificationHandler(1, 0, nullptr, IgnoreRecord, 0),
        Kavri_UnregisterNotificationHandler(1, 0, nullptr, IgnoreRecord, 0),
        Kavri_FlushNotificationQueue(1),
        Kavri_StartBatchUpdate(1),
        Kavri_RevertBatchUpdate(1),
        Kavri_FinishBatchUpdate(1),
        Kavri_GetComponentCount(1, KAVRI_KINDS_ALL, &l_Count),
        Kavri_GetComponentList(1, KAVRI_KINDS_ALL, nullptr, &l_Count),
        Kavri_GetChassis(1, "0F", &l_Handle),
        Kavri_GetController(1, "0F", &l_Handle),
        Kavri_GetControllerFromChassis(1, 1, &l_Handle),
        Kavri_GetContainingChassis(1, 1, &l_Handle),
        Kavri_GetContainedPeripherals(1, 1, nullptr, &l_Count),
        Kavri_GetChassisOrControllerRoot(1, 1, nullptr, &l_Count),
        Kavri_GetChassisBusList(1, 1, nullptr, &l_Count),
        Kavri_GetDeviceBusDevFunc(1, 1, nullptr, nullptr, nullptr),
        Kavri_GetAttribute(1, 0, KAVRI_SYSATTR_VERSION, nullptr, &l_Count),
        Kavri_SetAttribute(1, 1, KAVRI_ATTR_CHASSIS_NUMBER, &l_Value),
        Kavri_IdentifyPxi1Chassis(1, 1, "a", "b"),
        Kavri_IdentifyPxi1Controller(1, 1, "a", "b"),
        Kavri_CreatePxi1ControllerAndChassis(1, "a", "b", "0F", &l_Handle, &l_Handle),
        Kavri_DeleteComponent(1, 1),
        Kavri_GetTriggerRoute(1, 1, 0, &l_Value),
        Kavri_SetTriggerRoute(1, 1, 0, 0),
        Kavri_GetLineReservation(1, 1, 1, 0, &l_Value),
        Kavri_SetLineReservation(1, 1, 1, 0, 0),
    };
    for (int32_t l_Result : l_Results) EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, l_Result);

    tKavriLastStatus l_Status;
    std::memset(&l_Status, 0x5A, sizeof(l_Status));
    Kavri_GetLastStatus(1, &l_Status);
    EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, l_Status.code);
    EXPECT_EQ(0x5A, static_cast<unsigned char>(l_Status.component[0]));
    Kavri_ClearStatus(1);
    Kavri_Finalize(1);
    Kavri_GetLastStatus(1, nullptr);
}

TEST_F(Frame, SessionsBuildTheLibraryOnceAndAgainAfterTheLast)
{
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_Initialize(nullptr));
    uint64_t l_First = 0, l_Second = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_First));
    ASSERT_LE(0, Kavri_Initialize(&l_Second));
    EXPECT_EQ(1u, l_First);
    EXPECT_EQ(2u, l_Second);
    // The null pointer above recorded nothing.
    EXPECT_EQ(0, LastStatus(0).code);

    Kavri_Finalize(l_First);
    uint32_t l_Count = 0;
    EXPECT_EQ(0, Kavri_GetComponentCount(l_Second, KAVRI_KINDS_ALL, &l_Count));
    EXPECT_LT(0u, l_Count);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentCount(l_First, KAVRI_KINDS_ALL, &l_Count));
    Kavri_Finalize(l_Second);
    EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, Kavri_GetComponentCount(l_Second, KAVRI_KINDS_ALL, &l_Count));

    uint64_t l_Third = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Third));
    EXPECT_EQ(1u, l_Third);
    Kavri_Finalize(l_Third);
}

TEST_F(Frame, LastStatusOfAClosedSessionNamesTheReportingStatement)
{
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Closed = 77;
    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentCount(l_Closed, KAVRI_KINDS_ALL, &l_Count));
    const tKavriLastStatus l_Status = LastStatus(l_Closed);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, l_Status.code);
    EXPECT_STREQ("kavri", l_Status.component);
    EXPECT_STREQ("kavri.cpp", l_Status.file);
    EXPECT_LT(0u, l_Status.line);

    // A success leaves the record; a clear empties it; a warning then replaces nothing but 0.
    EXPECT_EQ(0, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, nullptr));
    EXPECT_EQ(0, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, LastStatus(l_Session).code);
    Kavri_ClearStatus(l_Session);
    const tKavriLastStatus l_Cleared = LastStatus(l_Session);
    const tKavriLastStatus l_Zero{};
    EXPECT_EQ(0, std::memcmp(&l_Zero, &l_Cleared, sizeof(l_Zero)));
}

TEST_F(Frame, SystemAttributesFollowTheSizeProtocol)
{
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    char l_Text[100];
    uint32_t l_Size = 6;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, l_Text, &l_Size));
    EXPECT_EQ(7u, l_Size);
    EXPECT_EQ(0, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, l_Text, &l_Size));
    EXPECT_STREQ("15.1.0", l_Text);
    EXPECT_EQ(7u, l_Size);
    l_Size = sizeof(l_Text);
    EXPECT_EQ(0, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, l_Text, &l_Size));
    EXPECT_EQ(sizeof(l_Text), l_Size);
    l_Size = 7;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, nullptr, &l_Size));

    uint64_t l_Time = 0;
    l_Size = 4;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL,
              Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_PXISYS_TIME, &l_Time, &l_Size));
    EXPECT_EQ(8u, l_Size);
    EXPECT_EQ(0, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_PXISYS_TIME, &l_Time, &l_Size));
    EXPECT_NE(0u, l_Time);
    EXPECT_EQ(0, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_PXIESYS_TIME, &l_Time, &l_Size));
    uint32_t l_Result = 0xFFFF;
    l_Size = 3;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL,
              Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_PXI_SERVICES_RESULT, &l_Result, &l_Size));
    EXPECT_EQ(4u, l_Size);
    EXPECT_EQ(0, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_PXI_SERVICES_RESULT, &l_Result, &l_Size));
    EXPECT_EQ(0u, l_Result);

    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetAttribute(l_Session, 0, 4, l_Text, &l_Size));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, l_Text, nullptr));
    const uint32_t l_Value = 1;
    EXPECT_EQ(KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED,
              Kavri_SetAttribute(l_Session, 0, KAVRI_ATTR_CHASSIS_NUMBER, &l_Value));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_SetAttribute(l_Session, 0, KAVRI_ATTR_CHASSIS_NUMBER, nullptr));
}

namespace
{

// The names and ordinals of the export table, read from the loaded image.
std::vector<std::pair<std::string, WORD>> ExportTable(HMODULE a_Module)
{
    const auto* l_pBase = reinterpret_cast<const BYTE*>(a_Module);
    const auto* l_pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(l_pBase);
    const auto* l_pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(l_pBase + l_pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& l_rDirectory = l_pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* l_pExports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(l_pBase + l_rDirectory.VirtualAddress);
    const auto* l_pNames = reinterpret_cast<const DWORD*>(l_pBase + l_pExports->AddressOfNames);
    const auto* l_pOrdinals = reinterpret_cast<const WORD*>(l_pBase + l_pExports->AddressOfNameOrdinals);
    std::vector<std::pair<std::string, WORD>> l_Table;
    for (DWORD l_Index = 0; l_Index < l_pExports->NumberOfNames; ++l_Index)
        l_Table.emplace_back(reinterpret_cast<const char*>(l_pBase + l_pNames[l_Index]),
                             static_cast<WORD>(l_pExports->Base + l_pOrdinals[l_Index]));
    return l_Table;
}

} // namespace

TEST(Exports, ExactlyThe31FunctionsByNameAndOrdinal)
{
    const std::pair<const char*, WORD> l_Expected[] = {
        {"Kavri_Initialize", 100},
        {"Kavri_Finalize", 101},
        {"Kavri_ReenumerateSystem", 102},
        {"Kavri_GetLastStatus", 103},
        {"Kavri_ClearStatus", 104},
        {"Kavri_RegisterNotificationHandler", 105},
        {"Kavri_UnregisterNotificationHandler", 106},
        {"Kavri_GetComponentCount", 107},
        {"Kavri_GetComponentList", 108},
        {"Kavri_CreatePxi1ControllerAndChassis", 109},
        {"Kavri_DeleteComponent", 110},
        {"Kavri_GetChassisOrControllerRoot", 111},
        {"Kavri_GetController", 112},
        {"Kavri_GetControllerFromChassis", 113},
        {"Kavri_IdentifyPxi1Controller", 114},
        {"Kavri_GetDeviceBusDevFunc", 115},
        {"Kavri_GetChassis", 116},
        {"Kavri_IdentifyPxi1Chassis", 118},
        {"Kavri_GetChassisBusList", 119},
        {"Kavri_StartBatchUpdate", 122},
        {"Kavri_RevertBatchUpdate", 123},
        {"Kavri_FinishBatchUpdate", 124},
        {"Kavri_GetTriggerRoute", 125},
        {"Kavri_SetTriggerRoute", 126},
        {"Kavri_GetLineReservation", 127},
        {"Kavri_SetLineReservation", 128},
        {"Kavri_GetAttribute", 129},
        {"Kavri_SetAttribute", 130},
        {"Kavri_GetContainingChassis", 131},
        {"Kavri_GetContainedPeripherals", 132},
        {"Kavri_FlushNotificationQueue", 133},
    };
    const HMODULE l_Module = GetModuleHandleW(L"kavri.dll");
    ASSERT_NE(nullptr, l_Module);
    const auto l_Table = ExportTable(l_Module);
    EXPECT_EQ(31u, l_Table.size());
    for (const auto& [l_pName, l_Ordinal] : l_Expected)
    {
        const FARPROC l_ByName = GetProcAddress(l_Module, l_pName);
        EXPECT_NE(nullptr, l_ByName) << l_pName;
        EXPECT_EQ(l_ByName, GetProcAddress(l_Module, MAKEINTRESOURCEA(l_Ordinal))) << l_pName;
    }
    for (WORD l_Unused : {117, 120, 121}) EXPECT_EQ(nullptr, GetProcAddress(l_Module, MAKEINTRESOURCEA(l_Unused)));
}

TEST(Exports, VersionResourceIs15_1_0)
{
    wchar_t l_Path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(GetModuleHandleW(L"kavri.dll"), l_Path, MAX_PATH));
    DWORD l_Ignored = 0;
    std::vector<BYTE> l_Data(GetFileVersionInfoSizeW(l_Path, &l_Ignored));
    ASSERT_FALSE(l_Data.empty());
    ASSERT_TRUE(GetFileVersionInfoW(l_Path, 0, static_cast<DWORD>(l_Data.size()), l_Data.data()));
    VS_FIXEDFILEINFO* l_pInfo = nullptr;
    UINT l_Length = 0;
    ASSERT_TRUE(VerQueryValueW(l_Data.data(), L"\\", reinterpret_cast<void**>(&l_pInfo), &l_Length));
    EXPECT_EQ(MAKELONG(1, 15), l_pInfo->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(0, 0), l_pInfo->dwFileVersionLS);
}

// Opens sessions, starts a batch and leaves without finalising anything.
KAVRI_TEST_CHILD(ExitWithSessionsOpen)
{
    uint64_t l_First = 0, l_Second = 0;
    if (Kavri_Initialize(&l_First) < 0 || Kavri_Initialize(&l_Second) < 0) return 1;
    if (Kavri_RegisterNotificationHandler(l_First, KAVRI_NOTIFY_ALL, nullptr, IgnoreRecord, 0) < 0) return 2;
    if (Kavri_StartBatchUpdate(l_Second) < 0) return 3;
    return 7;
}

TEST_F(Frame, ProcessThatExitsWithSessionsOpenEnds)
{
    nKavriTest::cChildProcess l_Child("ExitWithSessionsOpen");
    ASSERT_TRUE(l_Child.Started());
    EXPECT_EQ(7, l_Child.Wait(60000));
}
