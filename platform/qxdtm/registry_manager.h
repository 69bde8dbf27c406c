// The data tree over the Windows registry: a node is one registry key, its children are its subkeys and
// its attributes are its values. The library registers three schemes: "reg://" (the process's own view of
// the registry), "reg32://" (the 32-bit view) and "reg64://" (the 64-bit view). A path is a root name
// ("HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER" or "HKEY_USERS", exact case), a
// backslash and the subkey path.
#pragma once

#include "attribute_value.h"
#include "data_tree_manager.h"
#include "registry_key.h"

#include <windows.h>

#include <map>
#include <string>

namespace nQXDTM000
{

// Registry views of a node.
inline constexpr u32 kRegistryView32 = 0;
inline constexpr u32 kRegistryView64 = 1;
inline constexpr u32 kRegistryViewNative = 2;

inline constexpr const char* kSchemeRegistry = "reg://";
inline constexpr const char* kSchemeRegistry32 = "reg32://";
inline constexpr const char* kSchemeRegistry64 = "reg64://";

class tRegistryManager : public iDataTreeManager
{
public:
    class tRegHandlerRegistration;

    // Opens the key of a_rPath in a_View and reads all its values once; they are not refreshed. An unknown
    // root name or a key that cannot be opened gives -26650, after which the node holds no key.
    tRegistryManager(const std::string& a_rPath, u32 a_View, tJsonStatus& a_rStatus);
    ~tRegistryManager() override;

    void Release() override;
    tAttributeValue GetAttribute(const std::string& a_rName, tJsonStatus& a_rStatus) override;
    iDataTreeManager* OpenChild(const std::string& a_rName, tJsonStatus& a_rStatus) override;
    std::list<std::string> GetChildNames(tJsonStatus& a_rStatus) override;
    std::list<std::string> GetAttributeNames(tJsonStatus& a_rStatus) override;

    const std::string& Path() const { return m_Path; }
    u32 View() const { return m_View; }

private:
    void Load(const std::string& a_rPath, tJsonStatus& a_rStatus);
    void ReadValues();

    std::string m_Path;
    tRegistryKey m_Key;
    std::map<std::string, tAttributeValue> m_Values;
    u32 m_View;
};

// The handler of one registry scheme; it makes nodes of its view.
class tRegistryManager::tRegHandlerRegistration : public iDataTreeManager::iHandlerRegistration
{
public:
    tRegHandlerRegistration(std::string a_Scheme, u32 a_View);
    iDataTreeManager* Create(const std::string& a_rPath, tJsonStatus& a_rStatus) override;

private:
    u32 m_View;
};

// The access mask that opens a key for reading in a view.
REGSAM RegistryAccessForView(u32 a_View);

} // namespace nQXDTM000
