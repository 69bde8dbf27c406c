// The keys that a store hands out belong to the caller: this list deletes those it still holds.
#pragma once

#include "components/component_key.h"

#include <memory>
#include <vector>

namespace nKavri_3_0
{

// Deletes every key of a_rKeys and nulls its entry; the vector itself stays the caller's.
inline void DeleteKeys(std::vector<cPxiComponentKey*>& a_rKeys)
{
    for (cPxiComponentKey*& l_rpKey : a_rKeys)
    {
        delete l_rpKey;
        l_rpKey = nullptr;
    }
}

class tOwnedKeys
{
public:
    tOwnedKeys() = default;
    tOwnedKeys(const tOwnedKeys&) = delete;
    tOwnedKeys& operator=(const tOwnedKeys&) = delete;
    ~tOwnedKeys() { DeleteKeys(m_Keys); }

    // What the stores append to.
    std::vector<cPxiComponentKey*>& Keys() { return m_Keys; }
    // Deletes the key at a_Index and drops it from the list.
    void Erase(u64 a_Index)
    {
        delete m_Keys[a_Index];
        m_Keys.erase(m_Keys.begin() + static_cast<std::ptrdiff_t>(a_Index));
    }
    // Hands the key at a_Index over to the caller; the list then holds null in its place.
    cPxiComponentKey* Release(u64 a_Index)
    {
        cPxiComponentKey* l_pKey = m_Keys[a_Index];
        m_Keys[a_Index] = nullptr;
        return l_pKey;
    }
    // Drops the first key that a_pKey equals, if any; a null a_pKey equals none.
    void EraseFirstEqual(const cPxiComponentKey* a_pKey)
    {
        for (u64 l_Index = 0; a_pKey && l_Index < m_Keys.size(); ++l_Index)
        {
            if (m_Keys[l_Index] && a_pKey->Equals(*m_Keys[l_Index])) return Erase(l_Index);
        }
    }

private:
    std::vector<cPxiComponentKey*> m_Keys;
};

} // namespace nKavri_3_0
