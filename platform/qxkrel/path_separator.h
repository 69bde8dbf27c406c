// The separator between the names of a Windows path, which also separates the key names of a registry path.
// No Windows header.
#pragma once

namespace nQXKREL000
{

// kPathSeparator<wchar_t> for wide paths, kPathSeparator<char> for narrow ones.
template <class tChar>
inline constexpr tChar kPathSeparator = tChar('\\');

} // namespace nQXKREL000
