/*
 * Binds to a finder library at run time, keeps the handles of the items of one type and forwards
 * attribute and device calls to the library. Opening runs in a fixed order: close what is held,
 * load the library, resolve its entry points, read the list; an error in one step makes the later
 * ones return at once. Closing runs the other way, because the list can only be closed while the
 * library and its function pointers are still there. The forwarding methods share one pattern:
 * return on an error already held, answer a status code if the function was not resolved,
 * otherwise call it and merge its answer with Fail.
 */
#include "finderwrapper/finder_wrapper.h"

#include <new>

namespace nKavri_3_0
{

using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusMemoryFull;
using nQXKRELS100::kKRELStatusNotSupported;

namespace
{

// A text for a library that answers success without one.
constexpr const char* kNoText = "";
// Equals the initial value of m_List, so a wrapper that never opened a list makes no close call.
constexpr u64 kNoList = 0;
// Preset before each read, so that a library that answers success without writing an item is
// recognized and the index skipped.
constexpr u64 kNoItem = 0;

// The function type is deduced from the pointer passed in, and the cast checks nothing against the
// export. The name and the member in each call must therefore be paired by hand; a wrong pair
// compiles and calls through the wrong signature.
template <class tEntryPoint>
void Resolve(const nQXKREL000::tLibrary& a_rLibrary, const char* a_pName, tEntryPoint& a_rEntryPoint,
             tStatus& a_rStatus)
{
    a_rEntryPoint = reinterpret_cast<tEntryPoint>(a_rLibrary.GetSymbol(a_pName, a_rStatus));
}

} // namespace

// Does not throw on a failed load: the object exists with whatever was reached, and the caller
// learns of it from a_rStatus alone.
cFinderWrapper::cFinderWrapper(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus)
{
    Open(a_pLibraryName, a_TypeFilter, a_rStatus);
}

cFinderWrapper::~cFinderWrapper()
{
    // Runs before the members are destroyed, so m_Library still holds the code that m_pCloseList
    // points into.
    CloseList();
}

void cFinderWrapper::Load(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus)
{
    Open(a_pLibraryName, a_TypeFilter, a_rStatus);
}

void cFinderWrapper::Open(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Lets Load be called on a wrapper already in use: its list is closed through the old library
    // before m_Library takes the new one. With an error held on entry this is not reached and the
    // old state stays.
    Close();
    m_Library.Load(a_pLibraryName, a_rStatus);
    ResolveEntryPoints(a_rStatus);
    ReadList(a_TypeFilter, a_rStatus);
}

void cFinderWrapper::ResolveEntryPoints(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    Resolve(m_Library, kFinderOpenListName, m_pOpenList, a_rStatus);
    Resolve(m_Library, kFinderCloseListName, m_pCloseList, a_rStatus);
    Resolve(m_Library, kFinderGetNthItemName, m_pGetNthItem, a_rStatus);
    Resolve(m_Library, kFinderGetU32AttributeName, m_pGetU32Attribute, a_rStatus);
    Resolve(m_Library, kFinderGetStringAttributeName, m_pGetStringAttribute, a_rStatus);
    // Both group flags are still 0 here, since Open went through ForgetEntryPoints, so a library
    // without the list functions offers no optional ones either.
    if (a_rStatus.IsError()) return;

    // The optional entry points report nothing when they are missing.
    tStatus l_MapStatus;
    // The local status keeps a missing map out of the caller's. It is not read: the null pointer
    // itself is what GetControllerIDSELMap tests.
    Resolve(m_Library, kFinderGetControllerIDSELMapName, m_pGetControllerIDSELMap, l_MapStatus);

    // Starts at 1 and is cleared by the first miss. If only the set-double function is missing,
    // five pointers are filled but the flag ends at 0, and OpenDevice answers
    // kKRELStatusNotSupported.
    m_DeviceFunctions = 1;
    m_ConnectionStats = 1;
    // Resolved one by one, so that a missing function leaves the others found; without all six the group
    // is not called.
    const auto l_ResolveDeviceFunction = [&](const char* a_pName, auto& a_rEntryPoint) {
        tStatus l_Status;
        Resolve(m_Library, a_pName, a_rEntryPoint, l_Status);
        if (l_Status.IsError()) m_DeviceFunctions = 0;
    };
    l_ResolveDeviceFunction(kFinderOpenDeviceName, m_pOpenDevice);
    l_ResolveDeviceFunction(kFinderCloseDeviceName, m_pCloseDevice);
    l_ResolveDeviceFunction(kFinderGetDoubleAttributeName, m_pGetDoubleAttribute);
    l_ResolveDeviceFunction(kFinderSetU32AttributeName, m_pSetU32Attribute);
    l_ResolveDeviceFunction(kFinderSetStringAttributeName, m_pSetStringAttribute);
    l_ResolveDeviceFunction(kFinderSetDoubleAttributeName, m_pSetDoubleAttribute);

    tStatus l_StatsStatus;
    Resolve(m_Library, kFinderGetConnectionStatsName, m_pGetConnectionStats, l_StatsStatus);
    if (l_StatsStatus.IsError()) m_ConnectionStats = 0;
}

// Appends to m_Items, so callers empty it first. With the filter 1 and three items of types 1,
// 0xF000 and 1, the handles at index 0 and 2 are kept, in the library's order.
void cFinderWrapper::ReadList(u32 a_TypeFilter, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pOpenList || !m_pGetNthItem || !m_pGetU32Attribute) return Fail(a_rStatus, kKRELStatusInternal);
    u32 l_Count = 0;
    // Only an error ends the reading; a warning from the library lets it go on.
    Fail(a_rStatus, m_pOpenList(&l_Count, &m_List));
    if (a_rStatus.IsError()) return;

    // An item that cannot be read, or is of another type, is skipped, and what it reported is dropped with
    // everything the status held. A failure to keep an item does not stop the reading; it is reported at
    // the end, so that a later skip cannot drop it.
    bool l_OutOfMemory = false;
    for (u32 l_Index = 0; l_Index < l_Count; ++l_Index)
    {
        u64 l_Item = kNoItem;
        Fail(a_rStatus, m_pGetNthItem(m_List, l_Index, &l_Item));
        if (a_rStatus.IsError() || l_Item == kNoItem)
        {
            // Without this the error of one item would still be held at the next index, and each
            // item after it would be skipped too.
            a_rStatus.Clear();
            continue;
        }
        u32 l_Type = 0;
        Fail(a_rStatus, m_pGetU32Attribute(l_Item, kFinderAttrType, &l_Type));
        if (a_rStatus.IsError() || l_Type != a_TypeFilter)
        {
            a_rStatus.Clear();
            continue;
        }
        try
        {
            m_Items.push_back(l_Item);
        }
        catch (const std::bad_alloc&)
        {
            l_OutOfMemory = true;
        }
    }
    if (l_OutOfMemory) Fail(a_rStatus, kKRELStatusMemoryFull);
}

// Resetting the handle makes a second call harmless: Unload followed by the destructor closes the
// list once.
void cFinderWrapper::CloseList()
{
    if (m_List != kNoList && m_pCloseList) m_pCloseList(m_List);
    m_List = kNoList;
}

// After this the list functions answer kKRELStatusInternal and the optional ones
// kKRELStatusNotSupported, instead of jumping into a library that is about to be released.
void cFinderWrapper::ForgetEntryPoints()
{
    m_DeviceFunctions = 0;
    m_ConnectionStats = 0;
    m_pOpenList = nullptr;
    m_pCloseList = nullptr;
    m_pGetNthItem = nullptr;
    m_pGetU32Attribute = nullptr;
    m_pGetStringAttribute = nullptr;
    m_pGetControllerIDSELMap = nullptr;
    m_pOpenDevice = nullptr;
    m_pCloseDevice = nullptr;
    m_pGetDoubleAttribute = nullptr;
    m_pSetU32Attribute = nullptr;
    m_pSetStringAttribute = nullptr;
    m_pSetDoubleAttribute = nullptr;
    m_pGetConnectionStats = nullptr;
}

void cFinderWrapper::Unload()
{
    Close();
}

void cFinderWrapper::Close()
{
    CloseList();
    m_Items.clear();
    ForgetEntryPoints();
    m_Library.Release();
}

// Hands out a copy of the vector, but the handles in it are still tied to the open list: after
// Refresh or Unload the caller's copy holds items that are no longer valid and has to be fetched
// again.
void cFinderWrapper::GetItems(std::vector<u64>& a_rItems, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rItems = m_Items; });
}

// Keeps the library and its entry points and replaces only the list. If the new list cannot be
// opened, m_Items stays empty; the former items do not come back.
void cFinderWrapper::Refresh(u32 a_TypeFilter, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pCloseList) return Fail(a_rStatus, kKRELStatusInternal);
    // Also a list whose reading failed is closed, with the handle it has.
    m_pCloseList(m_List);
    m_List = kNoList;
    // ReadList only appends: without the clear, three items read again would become six, the first
    // three from the closed list.
    m_Items.clear();
    ReadList(a_TypeFilter, a_rStatus);
}

void cFinderWrapper::GetU32Attribute(u64 a_Item, u32 a_AttributeId, u32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pGetU32Attribute) return Fail(a_rStatus, kKRELStatusInternal);
    Fail(a_rStatus, m_pGetU32Attribute(a_Item, a_AttributeId, a_pValue));
}

// A null a_ppText is accepted. Once the library has been called, *a_ppText is set even if the call
// failed; on the two early returns it is left as it was.
void cFinderWrapper::GetStringAttribute(u64 a_Item, u32 a_AttributeId, const char** a_ppText, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pGetStringAttribute) return Fail(a_rStatus, kKRELStatusInternal);
    const char* l_pText = nullptr;
    Fail(a_rStatus, m_pGetStringAttribute(a_Item, a_AttributeId, &l_pText));
    // Callers read the text at once; a library that gives none gives an empty one.
    if (a_ppText) *a_ppText = l_pText ? l_pText : kNoText;
}

void cFinderWrapper::GetControllerIDSELMap(u64 a_Item, const void** a_ppMap, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pGetControllerIDSELMap) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pGetControllerIDSELMap(a_Item, a_ppMap));
}

void cFinderWrapper::OpenDevice(u64 a_Argument, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Tests the group flag and not m_pOpenDevice, which may be set although another function of
    // the group is missing.
    if (!m_DeviceFunctions) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pOpenDevice(a_Argument));
}

// Has no status to report to: the library's answer is dropped, and without the full group nothing
// is called.
void cFinderWrapper::CloseDevice(u64 a_Device)
{
    if (m_DeviceFunctions) m_pCloseDevice(a_Device);
}

void cFinderWrapper::GetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_DeviceFunctions) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pGetDoubleAttribute(a_Device, a_AttributeId, a_pValue));
}

void cFinderWrapper::SetU32Attribute(u64 a_Device, u32 a_AttributeId, u32 a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_DeviceFunctions) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pSetU32Attribute(a_Device, a_AttributeId, a_Value));
}

void cFinderWrapper::SetStringAttribute(u64 a_Device, u32 a_AttributeId, const std::string& a_rValue,
                                        tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_DeviceFunctions) return Fail(a_rStatus, kKRELStatusNotSupported);
    // The library gets a pointer into a_rValue, and a C string ends at its first NUL, so text
    // behind an embedded NUL is not seen.
    Fail(a_rStatus, m_pSetStringAttribute(a_Device, a_AttributeId, a_rValue.c_str()));
}

void cFinderWrapper::SetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_DeviceFunctions) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pSetDoubleAttribute(a_Device, a_AttributeId, a_Value));
}

void cFinderWrapper::GetConnectionStats(u64 a_Item, u32* a_pFirst, u32* a_pSecond, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Has a flag of its own, so the statistics work with a library that lacks some of the device
    // functions.
    if (!m_ConnectionStats) return Fail(a_rStatus, kKRELStatusNotSupported);
    Fail(a_rStatus, m_pGetConnectionStats(a_Item, a_pFirst, a_pSecond));
}

} // namespace nKavri_3_0
