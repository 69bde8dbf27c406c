// The SMBIOS table load through WMI. The test registers its own WMI locator for the calling apartment,
// which COM prefers over the system's, and which answers one raw table object as the test describes it.
#include "smbios/smbios_windows_provider.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <wbemcli.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace nQXSMBIOS_1_1;

namespace
{

using tBytes = std::vector<u8>;

// A System Information structure naming its maker and model, and the end-of-table structure.
tBytes SampleTable()
{
    tBytes l_Table(0x1B, 0);
    l_Table[0] = 1;
    l_Table[1] = 0x1B;
    l_Table[3] = 0x01;
    l_Table[4] = 1;
    l_Table[5] = 2;
    for (const char* l_pText : {"Northwind Computers", "Model 7 Rack PC"})
        for (const char* l_pChar = l_pText; l_pChar <= l_pText + std::strlen(l_pText); ++l_pChar)
            l_Table.push_back(u8(*l_pChar));
    l_Table.push_back(0);
    for (u8 l_Byte : {u8(127), u8(4), u8(0x00), u8(0x02), u8(0), u8(0)}) l_Table.push_back(l_Byte);
    return l_Table;
}

// The step of the WMI query that the stand-in makes fail.
enum class eFailure
{
    kNone,
    kCreateLocator,
    kConnect,
    kProxyBlanket,
    kEnumerateClass,
    kNext,
    kNoObject,
    kMajorVersionGet,
    kMinorVersionType,
    kDataGet,
    kDataType,
};

// Locator, services, enumerator and table object in one: each interface answers for the same object.
// The reference count tells whether the provider released everything it took.
class cWmiStandIn : public IClassFactory,
                    public IWbemLocator,
                    public IWbemServices,
                    public IClientSecurity,
                    public IEnumWbemClassObject,
                    public IWbemClassObject
{
public:
    eFailure m_Failure = eFailure::kNone;
    tBytes m_Data = SampleTable();
    u8 m_Major = 2;
    u8 m_Minor = 7;

    LONG m_References = 0;
    int m_Connects = 0;
    std::wstring m_Namespace;
    std::wstring m_Class;
    LONG m_Timeout = 0;
    DWORD m_AuthenticationService = 0;
    DWORD m_AuthenticationLevel = 0;
    DWORD m_ImpersonationLevel = 0;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID a_rIid, void** a_ppObject) override
    {
        if (a_rIid == IID_IUnknown || a_rIid == IID_IClassFactory)
            *a_ppObject = static_cast<IClassFactory*>(this);
        else if (a_rIid == IID_IWbemLocator)
            *a_ppObject = static_cast<IWbemLocator*>(this);
        else if (a_rIid == IID_IWbemServices)
            *a_ppObject = static_cast<IWbemServices*>(this);
        else if (a_rIid == IID_IClientSecurity)
            *a_ppObject = static_cast<IClientSecurity*>(this);
        else if (a_rIid == IID_IEnumWbemClassObject)
            *a_ppObject = static_cast<IEnumWbemClassObject*>(this);
        else if (a_rIid == IID_IWbemClassObject)
            *a_ppObject = static_cast<IWbemClassObject*>(this);
        else
        {
            *a_ppObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_References)); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&m_References)); }

    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID a_rIid, void** a_ppObject) override
    {
        if (m_Failure == eFailure::kCreateLocator) return E_OUTOFMEMORY;
        return QueryInterface(a_rIid, a_ppObject);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // IWbemLocator
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR a_Namespace, const BSTR, const BSTR, const BSTR, LONG,
                                            const BSTR, IWbemContext*, IWbemServices** a_ppServices) override
    {
        ++m_Connects;
        m_Namespace = a_Namespace ? a_Namespace : L"";
        if (m_Failure == eFailure::kConnect) return WBEM_E_INVALID_NAMESPACE;
        return QueryInterface(IID_IWbemServices, reinterpret_cast<void**>(a_ppServices));
    }

    // IClientSecurity
    HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*, void**,
                                           DWORD*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown*, DWORD a_Authentication, DWORD, OLECHAR*, DWORD a_Level,
                                         DWORD a_Impersonation, void*, DWORD) override
    {
        m_AuthenticationService = a_Authentication;
        m_AuthenticationLevel = a_Level;
        m_ImpersonationLevel = a_Impersonation;
        return m_Failure == eFailure::kProxyBlanket ? E_ACCESSDENIED : S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    // IWbemServices
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR a_Class, LONG, IWbemContext*,
                                                 IEnumWbemClassObject** a_ppEnum) override
    {
        m_Class = a_Class ? a_Class : L"";
        if (m_Failure == eFailure::kEnumerateClass) return WBEM_E_INVALID_CLASS;
        return QueryInterface(IID_IEnumWbemClassObject, reinterpret_cast<void**>(a_ppEnum));
    }
    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                         IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                         IWbemClassObject**, IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }

    // IEnumWbemClassObject
    HRESULT STDMETHODCALLTYPE Next(LONG a_Timeout, ULONG a_Count, IWbemClassObject** a_ppObjects,
                                   ULONG* a_pReturned) override
    {
        m_Timeout = a_Timeout;
        *a_pReturned = 0;
        if (m_Failure == eFailure::kNext) return WBEM_E_FAILED;
        if (m_Failure == eFailure::kNoObject || a_Count == 0) return WBEM_S_TIMEDOUT;
        QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(a_ppObjects));
        *a_pReturned = 1;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

    // IWbemClassObject
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR a_pName, LONG, VARIANT* a_pValue, CIMTYPE*, LONG*) override
    {
        VariantInit(a_pValue);
        const std::wstring l_Name = a_pName;
        if (l_Name == L"SmbiosMajorVersion")
        {
            if (m_Failure == eFailure::kMajorVersionGet) return WBEM_E_NOT_FOUND;
            a_pValue->vt = VT_UI1;
            a_pValue->bVal = m_Major;
        }
        else if (l_Name == L"SmbiosMinorVersion")
        {
            a_pValue->vt = m_Failure == eFailure::kMinorVersionType ? VT_I4 : VT_UI1;
            a_pValue->bVal = m_Minor;
        }
        else if (l_Name == L"SMBiosData")
        {
            if (m_Failure == eFailure::kDataGet) return WBEM_E_NOT_FOUND;
            if (m_Failure == eFailure::kDataType) return a_pValue->vt = VT_NULL, S_OK;
            SAFEARRAY* l_pArray = SafeArrayCreateVector(VT_UI1, 0, ULONG(m_Data.size()));
            void* l_pBytes = nullptr;
            SafeArrayAccessData(l_pArray, &l_pBytes);
            if (!m_Data.empty()) std::memcpy(l_pBytes, m_Data.data(), m_Data.size());
            SafeArrayUnaccessData(l_pArray);
            a_pValue->vt = VT_ARRAY | VT_UI1;
            a_pValue->parray = l_pArray;
        }
        else
            return WBEM_E_NOT_FOUND;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
};

// The stand-in registered as the WMI locator of the calling thread's apartment, while this lives.
class tRegisteredLocator
{
public:
    explicit tRegisteredLocator(cWmiStandIn& a_rStandIn)
    {
        m_Result = CoRegisterClassObject(CLSID_WbemLocator, static_cast<IClassFactory*>(&a_rStandIn),
                                         CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_Cookie);
    }
    ~tRegisteredLocator()
    {
        if (SUCCEEDED(m_Result)) CoRevokeClassObject(m_Cookie);
    }
    tRegisteredLocator(const tRegisteredLocator&) = delete;
    tRegisteredLocator& operator=(const tRegisteredLocator&) = delete;
    HRESULT Result() const { return m_Result; }

private:
    HRESULT m_Result;
    DWORD m_Cookie = 0;
};

// Whether the calling thread is in an apartment, and which.
bool ApartmentOf(APTTYPE& a_rType)
{
    APTTYPEQUALIFIER l_Qualifier;
    return SUCCEEDED(CoGetApartmentType(&a_rType, &l_Qualifier));
}

// A load on a thread in a single-threaded apartment, with the stand-in as locator.
i32 LoadWith(cWmiStandIn& a_rStandIn, cQxSmBiosWindowsProvider& a_rProvider)
{
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    tStatus l_Status;
    {
        tRegisteredLocator l_Locator(a_rStandIn);
        EXPECT_EQ(S_OK, l_Locator.Result());
        a_rProvider.LoadTable(l_Status);
    }
    CoUninitialize();
    return l_Status.Code();
}

std::string ReadText(cQxSmBiosProvider& a_rProvider, u32 a_FieldId)
{
    char l_Buffer[64] = {};
    u32 l_Size = sizeof l_Buffer;
    tStatus l_Status;
    a_rProvider.ReadField(a_FieldId, 0, l_Buffer, &l_Size, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    return l_Buffer;
}

} // namespace

TEST(SmBiosWindowsProvider, LoadsTheRawTableAndItsVersion)
{
    cWmiStandIn l_StandIn;
    cQxSmBiosWindowsProvider l_Provider;
    EXPECT_EQ(0, LoadWith(l_StandIn, l_Provider));

    EXPECT_EQ(L"ROOT\\WMI", l_StandIn.m_Namespace);
    EXPECT_EQ(L"MSSmBios_RawSMBiosTables", l_StandIn.m_Class);
    EXPECT_EQ(10000, l_StandIn.m_Timeout);
    EXPECT_EQ(DWORD(RPC_C_AUTHN_WINNT), l_StandIn.m_AuthenticationService);
    EXPECT_EQ(DWORD(RPC_C_AUTHN_LEVEL_CALL), l_StandIn.m_AuthenticationLevel);
    EXPECT_EQ(DWORD(RPC_C_IMP_LEVEL_IMPERSONATE), l_StandIn.m_ImpersonationLevel);
    // Every object taken was released, and COM was left as the thread had it.
    EXPECT_EQ(0, l_StandIn.m_References);
    APTTYPE l_Type;
    EXPECT_FALSE(ApartmentOf(l_Type));

    ASSERT_TRUE(l_Provider.IsLoaded());
    EXPECT_EQ(SampleTable().size(), l_Provider.Length());
    EXPECT_EQ(0, std::memcmp(SampleTable().data(), l_Provider.Table(), l_Provider.Length()));
    EXPECT_EQ("Northwind Computers", ReadText(l_Provider, kSmBiosFieldSystemManufacturer));
    EXPECT_EQ("Model 7 Rack PC", ReadText(l_Provider, kSmBiosFieldSystemProductName));
    EXPECT_EQ("2.7", ReadText(l_Provider, kSmBiosFieldVersion));
    EXPECT_EQ(1, l_StandIn.m_Connects);
}

TEST(SmBiosWindowsProvider, EachFailingStepHasItsCode)
{
    struct tCase
    {
        eFailure m_Failure;
        i32 m_Code;
    };
    const tCase l_Cases[] = {
        {eFailure::kCreateLocator, kSmBiosStatusLocatorFailed},
        {eFailure::kConnect, kSmBiosStatusConnectFailed},
        {eFailure::kProxyBlanket, kSmBiosStatusProxySecurityFailed},
        {eFailure::kEnumerateClass, kSmBiosStatusEnumClassFailed},
        {eFailure::kNext, kSmBiosStatusEnumNextFailed},
        {eFailure::kNoObject, nQXKRELS100::kKRELStatusInternal},
        {eFailure::kMajorVersionGet, kSmBiosStatusPropertyFailed},
        {eFailure::kMinorVersionType, kSmBiosStatusPropertyType},
        {eFailure::kDataGet, kSmBiosStatusPropertyFailed},
        {eFailure::kDataType, kSmBiosStatusPropertyType},
    };
    for (const tCase& l_Case : l_Cases)
    {
        cWmiStandIn l_StandIn;
        l_StandIn.m_Failure = l_Case.m_Failure;
        cQxSmBiosWindowsProvider l_Provider;
        EXPECT_EQ(l_Case.m_Code, LoadWith(l_StandIn, l_Provider)) << int(l_Case.m_Failure);
        EXPECT_FALSE(l_Provider.IsLoaded()) << int(l_Case.m_Failure);
        EXPECT_STREQ("", l_Provider.Version()) << int(l_Case.m_Failure);
        EXPECT_EQ(0, l_StandIn.m_References) << int(l_Case.m_Failure);
    }
}

TEST(SmBiosWindowsProvider, TableLongerThan65535BytesIsRefused)
{
    cWmiStandIn l_StandIn;
    l_StandIn.m_Data.resize(kSmBiosMaxTableLength + 1, 0);
    cQxSmBiosWindowsProvider l_Provider;
    EXPECT_EQ(kSmBiosStatusMalformedTable, LoadWith(l_StandIn, l_Provider));
    EXPECT_FALSE(l_Provider.IsLoaded());

    l_StandIn.m_Data.resize(kSmBiosMaxTableLength);
    EXPECT_EQ(0, LoadWith(l_StandIn, l_Provider));
    EXPECT_EQ(kSmBiosMaxTableLength, l_Provider.Length());
}

// A thread already in the multi-threaded apartment: the load runs there and leaves the thread in it.
TEST(SmBiosWindowsProvider, ThreadInTheOtherApartmentModeIsLeftAsFound)
{
    cWmiStandIn l_StandIn;
    cQxSmBiosWindowsProvider l_Provider;
    i32 l_Code = 1;
    bool l_StillInMta = false;
    std::thread l_Thread([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        {
            tRegisteredLocator l_Locator(l_StandIn);
            tStatus l_Status;
            l_Provider.LoadTable(l_Status);
            l_Code = l_Status.Code();
            APTTYPE l_Type;
            l_StillInMta = ApartmentOf(l_Type) && l_Type == APTTYPE_MTA;
        }
        CoUninitialize();
    });
    l_Thread.join();
    EXPECT_EQ(0, l_Code);
    EXPECT_TRUE(l_StillInMta);
    EXPECT_EQ("Northwind Computers", ReadText(l_Provider, kSmBiosFieldSystemManufacturer));
}

// The process's provider loads at its first read, through whatever locator the apartment has.
TEST(SmBiosWindowsProvider, ProcessProviderLoadsAtItsFirstRead)
{
    cQxSmBiosWindowsProvider& l_rProvider = SmBiosProvider();
    EXPECT_EQ(&l_rProvider, &SmBiosProvider());
    EXPECT_FALSE(l_rProvider.IsLoaded());

    cWmiStandIn l_StandIn;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        tRegisteredLocator l_Locator(l_StandIn);
        EXPECT_EQ("Model 7 Rack PC", ReadText(l_rProvider, kSmBiosFieldSystemProductName));
        EXPECT_EQ("Northwind Computers", ReadText(l_rProvider, kSmBiosFieldSystemManufacturer));
    }
    CoUninitialize();
    EXPECT_EQ(1, l_StandIn.m_Connects);
}
