// The engine's operations on named files: reading a file, writing one, and telling whether it changed since.
// The calls to the file system go through ini_file_io.h.
#include "ini_file_io.h"
#include "ini_output.h"
#include "ini_text.h"
#include "ini_text_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

using namespace nIniTextRules;

namespace
{

// What an open file held before it is rewritten, so that a rewrite that fails can put it back.
class cOldContent
{
public:
    // Reads the file from its start. A stream that cannot be read (one opened for writing only) keeps
    // nothing and is rewritten unprotected; kIniErrNoMemory when there is no room to keep the bytes.
    int Keep(FILE* a_pFile)
    {
        long l_Size = -1;
        if (std::fflush(a_pFile) == 0 && std::fseek(a_pFile, 0, SEEK_END) == 0) l_Size = std::ftell(a_pFile);
        if (l_Size < 0 || std::fseek(a_pFile, 0, SEEK_SET) != 0) return kIniOk;
        m_Size = static_cast<u64>(l_Size);
        tIniText l_Bytes(static_cast<char*>(std::malloc(m_Size ? m_Size : 1)));
        if (!l_Bytes) return kIniErrNoMemory;
        // A text-mode stream may give fewer bytes than the file holds; those are what it writes back.
        const size_t l_Read = std::fread(l_Bytes.get(), 1, m_Size, a_pFile);
        m_Kept = !std::ferror(a_pFile);
        std::clearerr(a_pFile);
        if (m_Kept && m_Bytes.Put(l_Bytes.get(), l_Read) != kIniOk) return kIniErrNoMemory;
        return kIniOk;
    }

    u64 Size() const { return m_Size; }

    // Puts the kept bytes back over a file that now holds a_SizeNow bytes.
    void PutBack(FILE* a_pFile, u64 a_SizeNow)
    {
        if (!m_Kept) return;
        std::clearerr(a_pFile);
        IniIoRewriteOpenFile(a_pFile, m_Bytes, a_SizeNow);
    }

private:
    cIniMemoryOutput m_Bytes;
    u64 m_Size = 0;
    bool m_Kept = false;
};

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
    tIniStreamPtr l_Stream(l_pRaw);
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
    l_Result = WriteContent(a_pHandle, IniIoSaveOutput(*l_Save));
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
    // The whole text is made before the file changes, and then written over the old one in one piece.
    cIniMemoryOutput l_Text;
    int l_Result = WriteContent(a_pHandle, l_Text);
    if (l_Result != kIniOk) return l_Result;
    cOldContent l_Old;
    l_Result = l_Old.Keep(a_pFile);
    if (l_Result != kIniOk) return l_Result;
    const u64 l_NewSize = l_Text.Size();
    l_Result = IniIoRewriteOpenFile(a_pFile, l_Text, l_Old.Size());
    // The file must not stay half written: what it held goes back.
    if (l_Result != kIniOk) l_Old.PutBack(a_pFile, std::max(l_NewSize, l_Old.Size()));
    return l_Result;
}

int IniHasFileChanged(IniHandle* a_pHandle)
{
    if (!a_pHandle || !a_pHandle->m_Path[0]) return kIniErrNeverWritten;
    u64 l_Time = 0;
    if (IniIoGetLastWriteTime(a_pHandle->m_Path, &l_Time) != kIniOk) return kIniErrNoFile;
    return l_Time != a_pHandle->m_LastWriteTime ? 1 : 0;
}
