// Whole-file reads and writes for the simulator's files. A write goes to a new file that then replaces
// the old one, so a reader never sees half a file and a file shared with another prefix is never written
// through.
#pragma once

#include <string>

namespace nKavriSimulator
{

bool ReadWholeFile(const std::wstring& a_Path, std::string& a_rBytes);
bool WriteWholeFile(const std::wstring& a_Path, const std::string& a_Bytes);
// Makes a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::wstring& a_Folder);
std::wstring ToWide(const std::string& a_Utf8);
std::string ToUtf8(const std::wstring& a_Wide);

} // namespace nKavriSimulator
