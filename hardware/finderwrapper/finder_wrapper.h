// A finder library loaded by name at run time: its open item list, filtered to one item type, and its
// attributes. Answers are merged into the caller's status record.
#pragma once

#include "finderwrapper/finder_entry_points.h"

#include "qxkrel/library.h"
#include "qxkrel/status.h"

#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// Every operation that takes a status does nothing when the status already holds an error; the library's
// answer is then merged under the severity rule. The list functions are required, the IDSEL map, the six
// device functions (as one group) and the connection statistics are optional: a missing optional entry
// point answers -52002, a missing list function -52003. Callers hold the system state lock.
class iFinderWrapper
{
public:
    virtual ~iFinderWrapper() = default;

    // For a wrapper that holds no list and no library: loads, resolves and reads the list as construction does.
    virtual void Load(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus) = 0;
    // Closes the list and frees the library; the wrapper is not used afterwards.
    virtual void Unload() = 0;
    virtual void GetItems(std::vector<u64>& a_rItems, tStatus& a_rStatus) = 0;
    // Closes the list and reads it again with a_TypeFilter.
    virtual void Refresh(u32 a_TypeFilter, tStatus& a_rStatus) = 0;
    virtual void GetU32Attribute(u64 a_Item, u32 a_AttributeId, u32* a_pValue, tStatus& a_rStatus) = 0;
    // The text stays the library's, valid while the list is open. A library that answers no text gives "".
    virtual void GetStringAttribute(u64 a_Item, u32 a_AttributeId, const char** a_ppText, tStatus& a_rStatus) = 0;
    virtual void GetControllerIDSELMap(u64 a_Item, const void** a_ppMap, tStatus& a_rStatus) = 0;
    virtual void OpenDevice(u64 a_Argument, tStatus& a_rStatus) = 0;
    virtual void CloseDevice(u64 a_Device) = 0;
    virtual void GetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double* a_pValue, tStatus& a_rStatus) = 0;
    virtual void SetU32Attribute(u64 a_Device, u32 a_AttributeId, u32 a_Value, tStatus& a_rStatus) = 0;
    virtual void SetStringAttribute(u64 a_Device, u32 a_AttributeId, const std::string& a_rValue,
                                    tStatus& a_rStatus) = 0;
    virtual void SetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double a_Value, tStatus& a_rStatus) = 0;
    virtual void GetConnectionStats(u64 a_Item, u32* a_pFirst, u32* a_pSecond, tStatus& a_rStatus) = 0;
};

class cFinderWrapper : public iFinderWrapper
{
public:
    // Loads the library (LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH), resolves its entry points and
    // reads the items whose type equals a_TypeFilter. A library or list function that is missing leaves
    // -52005: the caller then deletes the wrapper.
    cFinderWrapper(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus);
    // Closes an open list; the library is freed with it.
    ~cFinderWrapper() override;
    cFinderWrapper(const cFinderWrapper&) = delete;
    cFinderWrapper& operator=(const cFinderWrapper&) = delete;

    void Load(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus) override;
    void Unload() override;
    void GetItems(std::vector<u64>& a_rItems, tStatus& a_rStatus) override;
    void Refresh(u32 a_TypeFilter, tStatus& a_rStatus) override;
    void GetU32Attribute(u64 a_Item, u32 a_AttributeId, u32* a_pValue, tStatus& a_rStatus) override;
    void GetStringAttribute(u64 a_Item, u32 a_AttributeId, const char** a_ppText, tStatus& a_rStatus) override;
    void GetControllerIDSELMap(u64 a_Item, const void** a_ppMap, tStatus& a_rStatus) override;
    void OpenDevice(u64 a_Argument, tStatus& a_rStatus) override;
    void CloseDevice(u64 a_Device) override;
    void GetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double* a_pValue, tStatus& a_rStatus) override;
    void SetU32Attribute(u64 a_Device, u32 a_AttributeId, u32 a_Value, tStatus& a_rStatus) override;
    void SetStringAttribute(u64 a_Device, u32 a_AttributeId, const std::string& a_rValue, tStatus& a_rStatus) override;
    void SetDoubleAttribute(u64 a_Device, u32 a_AttributeId, double a_Value, tStatus& a_rStatus) override;
    void GetConnectionStats(u64 a_Item, u32* a_pFirst, u32* a_pSecond, tStatus& a_rStatus) override;

    bool HasDeviceFunctions() const { return m_DeviceFunctions != 0; }
    bool HasConnectionStats() const { return m_ConnectionStats != 0; }

private:
    // Construction and Load: the library, its entry points and the list. Close: the reverse, as Unload.
    void Open(const char* a_pLibraryName, u32 a_TypeFilter, tStatus& a_rStatus);
    void Close();
    void ResolveEntryPoints(tStatus& a_rStatus);
    void ReadList(u32 a_TypeFilter, tStatus& a_rStatus);
    void CloseList();
    void ForgetEntryPoints();

    u8 m_DeviceFunctions = 0;
    u8 m_ConnectionStats = 0;
    u64 m_List = 0;
    std::vector<u64> m_Items;
    nQXKREL000::tLibrary m_Library;
    tFinderOpenList m_pOpenList = nullptr;
    tFinderCloseList m_pCloseList = nullptr;
    tFinderGetNthItem m_pGetNthItem = nullptr;
    tFinderGetU32Attribute m_pGetU32Attribute = nullptr;
    tFinderGetStringAttribute m_pGetStringAttribute = nullptr;
    tFinderGetControllerIDSELMap m_pGetControllerIDSELMap = nullptr;
    tFinderOpenDevice m_pOpenDevice = nullptr;
    tFinderCloseDevice m_pCloseDevice = nullptr;
    tFinderGetDoubleAttribute m_pGetDoubleAttribute = nullptr;
    tFinderSetU32Attribute m_pSetU32Attribute = nullptr;
    tFinderSetStringAttribute m_pSetStringAttribute = nullptr;
    tFinderSetDoubleAttribute m_pSetDoubleAttribute = nullptr;
    tFinderGetConnectionStats m_pGetConnectionStats = nullptr;
};

} // namespace nKavri_3_0
