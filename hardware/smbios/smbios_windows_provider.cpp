#include "smbios/smbios_windows_provider.h"

#include "smbios/com_ownership.h"

#include <windows.h>

#include <objbase.h>
#include <wbemcli.h>

namespace nQXSMBIOS_1_1
{

using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusInvalidParameter;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

constexpr const wchar_t* kWmiNamespace = L"ROOT\\WMI";
constexpr const wchar_t* kRawTableClass = L"MSSmBios_RawSMBiosTables";
constexpr const wchar_t* kMajorVersionProperty = L"SmbiosMajorVersion";
constexpr const wchar_t* kMinorVersionProperty = L"SmbiosMinorVersion";
constexpr const wchar_t* kTableDataProperty = L"SMBiosData";
constexpr LONG kEnumerationTimeoutMs = 10000;
constexpr ULONG kOneObject = 1;
constexpr UINT kOneDimension = 1;
constexpr VARTYPE kByteArrayType = VT_ARRAY | VT_UI1;

// COM on the calling thread for one load. A thread already in the other apartment mode is used as it is,
// and left as it was.
class tComApartment
{
public:
    tComApartment() : m_Result(CoInitialize(nullptr)) {}
    ~tComApartment()
    {
        if (SUCCEEDED(m_Result)) CoUninitialize();
    }
    tComApartment(const tComApartment&) = delete;
    tComApartment& operator=(const tComApartment&) = delete;

    bool IsUsable() const { return SUCCEEDED(m_Result) || m_Result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_Result;
};

// One byte property of a WMI object.
void ReadByteProperty(IWbemClassObject* a_pObject, const wchar_t* a_pName, u8& a_rValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tVariant l_Value;
    if (FAILED(a_pObject->Get(a_pName, 0, l_Value.Put(), nullptr, nullptr)))
        return Fail(a_rStatus, kSmBiosStatusPropertyFailed);
    if (l_Value.Get().vt != VT_UI1) return Fail(a_rStatus, kSmBiosStatusPropertyType);
    a_rValue = l_Value.Get().bVal;
}

} // namespace

void cQxSmBiosWindowsProvider::ReadVersion(IWbemClassObject* a_pObject, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pObject) return Fail(a_rStatus, kKRELStatusInvalidParameter);
    u8 l_Major = 0;
    u8 l_Minor = 0;
    ReadByteProperty(a_pObject, kMajorVersionProperty, l_Major, a_rStatus);
    ReadByteProperty(a_pObject, kMinorVersionProperty, l_Minor, a_rStatus);
    if (a_rStatus.IsError()) return;
    SetVersion(l_Major, l_Minor);
}

void cQxSmBiosWindowsProvider::LoadTable(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    FreeTable();
    QueryTable(a_rStatus);
    if (a_rStatus.IsError()) FreeTable();
}

void cQxSmBiosWindowsProvider::QueryTable(tStatus& a_rStatus)
{
    // Declared first, so that every COM object below is released before COM is uninitialised.
    tComApartment l_Com;
    if (!l_Com.IsUsable()) return Fail(a_rStatus, kSmBiosStatusComInitFailed);

    tComPtr<IWbemLocator> l_pLocator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(l_pLocator.Put()))) ||
        !l_pLocator)
        return Fail(a_rStatus, kSmBiosStatusLocatorFailed);

    const tBstr l_Namespace(kWmiNamespace);
    const tBstr l_Class(kRawTableClass);
    if (!l_Namespace || !l_Class) return Fail(a_rStatus, kKRELStatusMemoryFull);

    tComPtr<IWbemServices> l_pServices;
    if (FAILED(l_pLocator->ConnectServer(l_Namespace.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         l_pServices.Put())) ||
        !l_pServices)
        return Fail(a_rStatus, kSmBiosStatusConnectFailed);

    if (FAILED(CoSetProxyBlanket(l_pServices.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return Fail(a_rStatus, kSmBiosStatusProxySecurityFailed);

    tComPtr<IEnumWbemClassObject> l_pEnumerator;
    if (FAILED(l_pServices->CreateInstanceEnum(l_Class.Get(), 0, nullptr, l_pEnumerator.Put())) || !l_pEnumerator)
        return Fail(a_rStatus, kSmBiosStatusEnumClassFailed);

    tComPtr<IWbemClassObject> l_pObject;
    ULONG l_Returned = 0;
    if (FAILED(l_pEnumerator->Next(kEnumerationTimeoutMs, kOneObject, l_pObject.Put(), &l_Returned)))
        return Fail(a_rStatus, kSmBiosStatusEnumNextFailed);
    // A time-out also returns no object.
    if (l_Returned == 0 || !l_pObject) return Fail(a_rStatus, kKRELStatusInternal);

    ReadVersion(l_pObject.Get(), a_rStatus);
    if (a_rStatus.IsError()) return;

    tVariant l_Data;
    if (FAILED(l_pObject->Get(kTableDataProperty, 0, l_Data.Put(), nullptr, nullptr)))
        return Fail(a_rStatus, kSmBiosStatusPropertyFailed);
    SAFEARRAY* l_pArray = l_Data.Get().vt == kByteArrayType ? l_Data.Get().parray : nullptr;
    LONG l_Lower = 0;
    LONG l_Upper = -1;
    if (!l_pArray || SafeArrayGetDim(l_pArray) != kOneDimension || SafeArrayGetElemsize(l_pArray) != sizeof(u8) ||
        FAILED(SafeArrayGetLBound(l_pArray, kOneDimension, &l_Lower)) ||
        FAILED(SafeArrayGetUBound(l_pArray, kOneDimension, &l_Upper)))
        return Fail(a_rStatus, kSmBiosStatusPropertyType);
    const i64 l_Count = i64(l_Upper) - i64(l_Lower) + 1;
    if (l_Count > i64(kSmBiosMaxTableLength)) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
    void* l_pBytes = nullptr;
    if (FAILED(SafeArrayAccessData(l_pArray, &l_pBytes))) return Fail(a_rStatus, kSmBiosStatusPropertyType);
    SetTable(static_cast<const u8*>(l_pBytes), l_Count > 0 ? u32(l_Count) : 0, a_rStatus);
    SafeArrayUnaccessData(l_pArray);
}

namespace
{
// Constant-initialised, so it is usable before any other static initialiser runs; its destruction at
// process exit frees the table.
constinit cQxSmBiosWindowsProvider g_SmBiosProvider;
} // namespace

cQxSmBiosWindowsProvider& SmBiosProvider()
{
    return g_SmBiosProvider;
}

} // namespace nQXSMBIOS_1_1
