// A whole-file lock on an open file handle, honoured between processes.
#pragma once

#include "statuspayload/json_status.h"

#include <windows.h>

namespace nQXKREL000
{

// Does not own the file; owns the event of its OVERLAPPED, which the destructor closes, so destroy it
// after the last unlock and before closing the file. Serialises processes, not threads.
class FileLockImpl
{
public:
    // Stores the handle; when the status holds no error, zeroes the OVERLAPPED and creates its
    // automatic-reset event; failure sets -52008 with the Win32 error.
    FileLockImpl(HANDLE a_File, tJsonStatus& a_rStatus);
    ~FileLockImpl();
    FileLockImpl(const FileLockImpl&) = delete;
    FileLockImpl& operator=(const FileLockImpl&) = delete;

    // One non-blocking try on the whole file, shared or exclusive. True when granted. A lock violation
    // (another process holds a conflicting lock) answers false and reports nothing: the caller retries.
    // Any other failure sets -52008. False at once when the status holds an error.
    static bool Lock(HANDLE a_File, OVERLAPPED* a_pOverlapped, bool a_Shared, tJsonStatus& a_rStatus);
    bool Lock(bool a_Shared, tJsonStatus& a_rStatus) { return Lock(m_File, &m_Overlapped, a_Shared, a_rStatus); }
    // Unlocks the whole file; never reports (a pending unlock is completed on a status of its own).
    static void Unlock(HANDLE a_File, OVERLAPPED* a_pOverlapped);
    void Unlock() { Unlock(m_File, &m_Overlapped); }
    // After a failed call: waits for an operation still pending (ERROR_IO_PENDING); -52008 when that
    // wait fails or the last error was another one.
    static void CompletePending(HANDLE a_File, OVERLAPPED* a_pOverlapped, tJsonStatus& a_rStatus);

    HANDLE File() const { return m_File; }
    OVERLAPPED* Overlapped() { return &m_Overlapped; }
    HANDLE Event() const { return m_Overlapped.hEvent; }

private:
    HANDLE m_File;
    OVERLAPPED m_Overlapped = {};
};

} // namespace nQXKREL000
