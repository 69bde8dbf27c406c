#include "registry_manager.h"

#include "qxkrel/path_separator.h"
#include "qxkrel/status.h"
#include "qxkrel/trace.h"
#include "statuspayload/json_report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace nQXDTM000
{

using nQXKREL000::FailJson;
using nQXKREL000::TraceSnprintf;

namespace
{

using nQXKREL000::kPathSeparator;

// Room for the longest value name the registry allows, and for one value's data; a value that does not fit
// ends the enumeration.
inline constexpr DWORD kValueNameCapacity = 16384;
inline constexpr DWORD kValueDataCapacity = 16301;
// Room for a subkey name; a longer name ends the child list.
inline constexpr DWORD kChildNameCapacity = 256;

inline constexpr const char* kErrorConstantMemoryFull = "kKRELStatusMemoryFull";
inline constexpr const char* kErrorConstantFileOpenFault = "kStatusFileOpenFault";

struct tRootKey
{
    const char* m_pName;
    HKEY m_Key;
};

HKEY RootKeyByName(const std::string& a_rName)
{
    static const tRootKey l_Roots[] = {{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                       {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                                       {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                       {"HKEY_USERS", HKEY_USERS}};
    for (const tRootKey& l_Root : l_Roots)
    {
        if (a_rName == l_Root.m_pName) return l_Root.m_Key;
    }
    return nullptr;
}

// A text reads as an integer when strtoul, base 0, takes all of it. A number beyond 32 bits is left as
// text rather than clamped to the largest one.
bool ParseWholeNumber(const std::string& a_rText, u32& a_rNumber)
{
    if (a_rText.empty()) return false;
    const char* l_pBegin = a_rText.c_str();
    char* l_pEnd = nullptr;
    errno = 0;
    const unsigned long l_Number = std::strtoul(l_pBegin, &l_pEnd, 0);
    if (errno == ERANGE || l_pEnd != l_pBegin + a_rText.size()) return false;
    a_rNumber = static_cast<u32>(l_Number);
    return true;
}

tAttributeValue MakeValue(DWORD a_Type, const BYTE* a_pData, DWORD a_Size)
{
    const char* l_pChars = reinterpret_cast<const char*>(a_pData);
    std::string l_Text;
    switch (a_Type)
    {
    case REG_SZ:
        l_Text.assign(l_pChars, strnlen(l_pChars, a_Size));
        break;
    case REG_DWORD:
    {
        // Data shorter than 32 bits counts as the low bytes of the number.
        u32 l_Number = 0;
        std::memcpy(&l_Number, a_pData, a_Size < sizeof l_Number ? a_Size : sizeof l_Number);
        char l_Buffer[16];
        TraceSnprintf(l_Buffer, sizeof l_Buffer, "0x%x", l_Number);
        return tAttributeValue(l_Buffer, l_Number);
    }
    case REG_MULTI_SZ:
        l_Text.assign(l_pChars, a_Size);
        break;
    default:
        l_Text.reserve(a_Size * 3);
        for (DWORD l_Index = 0; l_Index < a_Size; ++l_Index)
        {
            char l_Byte[4];
            TraceSnprintf(l_Byte, sizeof l_Byte, "%02x ", a_pData[l_Index]);
            l_Text += l_Byte;
        }
        break;
    }
    u32 l_Number = 0;
    if (ParseWholeNumber(l_Text, l_Number)) return tAttributeValue(std::move(l_Text), l_Number);
    return tAttributeValue(std::move(l_Text));
}

// A node made on the status; running out of memory for it or for what it reads gives -52000 and null.
std::unique_ptr<tRegistryManager> NewRegistryNode(const std::string& a_rPath, u32 a_View, tJsonStatus& a_rStatus)
{
    try
    {
        return std::make_unique<tRegistryManager>(a_rPath, a_View, a_rStatus);
    }
    catch (const std::bad_alloc&)
    {
        FailJson(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull, kErrorConstantMemoryFull);
        return nullptr;
    }
}

} // namespace

REGSAM RegistryAccessForView(u32 a_View)
{
    switch (a_View)
    {
    case kRegistryView32:
        return KEY_READ | KEY_WOW64_32KEY;
    case kRegistryView64:
        return KEY_READ | KEY_WOW64_64KEY;
    default:
        return KEY_READ;
    }
}

tRegistryManager::tRegistryManager(const std::string& a_rPath, u32 a_View, tJsonStatus& a_rStatus) : m_View(a_View)
{
    Load(a_rPath, a_rStatus);
}

tRegistryManager::~tRegistryManager() = default;

void tRegistryManager::Load(const std::string& a_rPath, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Key.Reset();
    m_Path.clear();
    m_Values.clear();

    m_Path = a_rPath;
    const std::string::size_type l_Separator = a_rPath.find(kPathSeparator<char>);
    const std::string l_RootName = a_rPath.substr(0, l_Separator);
    const std::string l_Subkey = l_Separator == std::string::npos ? std::string() : a_rPath.substr(l_Separator + 1);

    const HKEY l_Root = RootKeyByName(l_RootName);
    if (!l_Root)
    {
        FailJson(a_rStatus, kStatusFileOpenFault, kErrorConstantFileOpenFault)
            .OpenObject(kDataTreeDebugObject)
            .Add("rootString", l_RootName)
            .CloseObject();
        return;
    }
    HKEY l_Key = nullptr;
    const LSTATUS l_Result = RegOpenKeyExA(l_Root, l_Subkey.c_str(), 0, RegistryAccessForView(m_View), &l_Key);
    if (l_Result != ERROR_SUCCESS)
    {
        FailJson(a_rStatus, kStatusFileOpenFault, kErrorConstantFileOpenFault).Win32Error(static_cast<u32>(l_Result));
        m_Path.clear();
        return;
    }
    m_Key.Reset(l_Key);
    ReadValues();
}

void tRegistryManager::ReadValues()
{
    std::vector<char> l_Name(kValueNameCapacity);
    std::vector<BYTE> l_Data(kValueDataCapacity);
    for (DWORD l_Index = 0;; ++l_Index)
    {
        DWORD l_NameLength = kValueNameCapacity;
        DWORD l_DataSize = kValueDataCapacity;
        DWORD l_Type = REG_NONE;
        if (RegEnumValueA(m_Key.Get(), l_Index, l_Name.data(), &l_NameLength, nullptr, &l_Type, l_Data.data(),
                          &l_DataSize) != ERROR_SUCCESS)
        {
            break;
        }
        // A name already present keeps its first value.
        m_Values.emplace(std::string(l_Name.data(), l_NameLength), MakeValue(l_Type, l_Data.data(), l_DataSize));
    }
}

void tRegistryManager::Release()
{
    delete this;
}

tAttributeValue tRegistryManager::GetAttribute(const std::string& a_rName, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return {};
    const auto l_Found = m_Values.find(a_rName);
    if (l_Found != m_Values.end()) return l_Found->second;
    FailJson(a_rStatus, kStatusAttributeNotFound, "kStatusAttributeNotFound")
        .OpenObject(kDataTreeDebugObject)
        .Add("attributeName", a_rName)
        .CloseObject();
    return {};
}

iDataTreeManager* tRegistryManager::OpenChild(const std::string& a_rName, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    const std::string l_ChildPath = m_Path + kPathSeparator<char> + a_rName;
    std::unique_ptr<tRegistryManager> l_pChild = NewRegistryNode(l_ChildPath, m_View, a_rStatus);
    if (l_pChild && !a_rStatus.IsError()) return l_pChild.release();
    if (a_rStatus.Code() == kStatusFileOpenFault)
    {
        ResetJsonStatus(a_rStatus);
        FailJson(a_rStatus, kStatusChildNotFound, "kStatusChildNotFound")
            .OpenObject(kDataTreeDebugObject)
            .Add("childKey", l_ChildPath)
            .CloseObject();
    }
    return nullptr;
}

std::list<std::string> tRegistryManager::GetChildNames(tJsonStatus& a_rStatus)
{
    std::list<std::string> l_Names;
    if (a_rStatus.IsError() || !m_Key) return l_Names;
    char l_Name[kChildNameCapacity];
    for (DWORD l_Index = 0;; ++l_Index)
    {
        DWORD l_Length = kChildNameCapacity;
        if (RegEnumKeyExA(m_Key.Get(), l_Index, l_Name, &l_Length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        l_Names.emplace_back(l_Name, l_Length);
    }
    return l_Names;
}

std::list<std::string> tRegistryManager::GetAttributeNames(tJsonStatus& a_rStatus)
{
    std::list<std::string> l_Names;
    if (a_rStatus.IsError()) return l_Names;
    for (const auto& l_Entry : m_Values) l_Names.push_back(l_Entry.first);
    return l_Names;
}

tRegistryManager::tRegHandlerRegistration::tRegHandlerRegistration(std::string a_Scheme, u32 a_View)
    : iHandlerRegistration(std::move(a_Scheme)), m_View(a_View)
{
}

iDataTreeManager* tRegistryManager::tRegHandlerRegistration::Create(const std::string& a_rPath, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    std::unique_ptr<tRegistryManager> l_pNode = NewRegistryNode(a_rPath, m_View, a_rStatus);
    if (!l_pNode || a_rStatus.IsError()) return nullptr;
    return l_pNode.release();
}

} // namespace nQXDTM000
