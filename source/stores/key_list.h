// The lists of keys that the stores hand out: the caller owns every key in them.
#pragma once

#include "components/component_key.h"
#include "qxkrel/status.h"

#include <memory>
#include <vector>

namespace nKavri_3_0
{

// Appends a_pKey (null: nothing) to a_rKeys, which then owns it; without memory the key is deleted and the
// status takes -52000.
inline void AppendOwnedKey(std::vector<cPxiComponentKey*>& a_rKeys, cPxiComponentKey* a_pKey, tStatus& a_rStatus)
{
    std::unique_ptr<cPxiComponentKey> l_pOwned(a_pKey);
    if (!l_pOwned) return;
    CatchBadAlloc(a_rStatus, [&] {
        a_rKeys.push_back(l_pOwned.get());
        static_cast<void>(l_pOwned.release());
    });
}

} // namespace nKavri_3_0
