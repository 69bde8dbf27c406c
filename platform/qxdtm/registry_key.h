// Ownership of an open registry key.
#pragma once

#include "qxkrel/unique_handle.h"

namespace nQXDTM000
{

using nQXKREL000::tRegistryKey;

} // namespace nQXDTM000
