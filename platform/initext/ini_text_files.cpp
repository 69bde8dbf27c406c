// The engine's operations on named files: reading a file, writing one, and telling whether it changed since.
// The calls to the file system go through ini_file_io.h.
#include "ini_file_io.h"
#include "ini_text.h"
#include "ini_text_rules.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

using namespace nIniTextRules;

namespace
{

struct tCloseStream
{
    void operator()(FILE* a_pStream) const noexcept { std::fclose(a_pStream); }
};
using tStreamPtr = std::unique_ptr<FILE, tCloseStream>;

} // namespace

int IniReadFromFileW(IniHandle* a_pHandle, const wchar_t* a_pPath)
{
    if (!a_pHandle || !a_pPath || !*a_pPath) return kIniErrNoFile;
    const u64 l_Length = std::wcslen(a_pPath);
    // The path is recorded whole or the read is refused.
    if (l_Length >= kIniPathCapacity) return kIniErrCannotOpen;

    FILE* l_pRaw = nullptr;
    u64 l_Time = 0;
    const int l_Opened = IniIoOpenForRead(a_pPath, &l_pRaw, &l_Time);
    if (l_Opened != kIniOk) return l_Opened;
    tStreamPtr l_Stream(l_pRaw);
    const int l_Result = IniReadFromStream(a_pHandle, l_Stream.get());
    // The file is not held open longer than it is read: savers must be able to replace it.
    l_Stream.reset();
    if (l_Result != kIniOk) return l_Result;
    std::wmemcpy(a_pHandle->m_WidePath, a_pPath, l_Length + 1);
    a_pHandle->m_LastWriteTime = l_Time;
    return kIniOk;
}

int IniWriteToFile(IniHandle* a_pHandle, const char* a_pPath)
{
    if (!a_pHandle || !a_pPath || !*a_pPath) return kIniErrNoFile;
    const u64 l_Length = std::strlen(a_pPath);
    // The path is recorded whole or the write is refused.
    if (l_Length >= kIniNarrowPathCapacity) return kIniErrCannotCreate;

    tIniSavePtr l_Save;
    int l_Result = IniIoBeginSave(a_pPath, a_pHandle->m_WriteFlags, l_Save);
    if (l_Result != kIniOk) return l_Result;
    // A failure here drops the save, which leaves the target as it was.
    l_Result = WriteContent(a_pHandle, IniIoSaveStream(*l_Save));
    if (l_Result != kIniOk) return l_Result;
    u64 l_Time = 0;
    l_Result = IniIoCommitSave(l_Save, &l_Time);
    if (l_Result != kIniOk) return l_Result;

    std::memcpy(a_pHandle->m_Path, a_pPath, l_Length + 1);
    if (l_Time) a_pHandle->m_LastWriteTime = l_Time;
    return kIniOk;
}

int IniWriteToOpenFile(IniHandle* a_pHandle, FILE* a_pFile)
{
    if (!a_pHandle || !a_pFile) return kIniErrNoFile;
    if (a_pHandle->m_WriteFlags & kIniWriteTempFile) return kIniErrRefused;
    const int l_Result = IniIoTruncate(a_pFile);
    if (l_Result != kIniOk) return l_Result;
    if (std::fseek(a_pFile, 0, SEEK_SET) != 0) return kIniErrRefused;
    return WriteContent(a_pHandle, a_pFile);
}

int IniHasFileChanged(IniHandle* a_pHandle)
{
    if (!a_pHandle || !a_pHandle->m_Path[0]) return kIniErrNeverWritten;
    u64 l_Time = 0;
    if (IniIoGetLastWriteTime(a_pHandle->m_Path, &l_Time) != kIniOk) return kIniErrNoFile;
    return l_Time != a_pHandle->m_LastWriteTime ? 1 : 0;
}
