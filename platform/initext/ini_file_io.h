// The file and time calls that the INI text engine makes, kept apart so that the engine's text rules build
// and run without the operating system's headers. Narrow paths are UTF-8. Results are the engine's codes.
#pragma once

#include "ini_text.h"
#include "qxkrel/types.h"

#include <cstdio>
#include <memory>

// Owns a C stream.
struct tIniCloseStream
{
    void operator()(FILE* a_pStream) const noexcept { std::fclose(a_pStream); }
};
using tIniStreamPtr = std::unique_ptr<FILE, tIniCloseStream>;

// Opens a file for binary reading, taking its last-write time (0 when it cannot be read) just before.
// Other programs may read, write, rename and delete the file meanwhile. kIniErrNoFile when the file does not
// exist, kIniErrCannotOpen when it cannot be opened or the path is too long for the engine.
int IniIoOpenForRead(const wchar_t* a_pPath, FILE** a_ppStream, u64* a_pLastWriteTime);

// The last-write time of a file; kIniErrNoFile when it cannot be found.
int IniIoGetLastWriteTime(const char* a_pPath, u64* a_pTime);

// Empties an open file; kIniErrNotWritable when the file refuses it, kIniErrRefused on any other failure.
int IniIoTruncate(FILE* a_pFile);

// One save of a whole text to a path. Begin gives a stream to write to; Commit puts what was written in
// place of the target, and dropping the save without a Commit leaves the target as it was.
//
// With kIniWriteTempFile the text goes to a temporary file in the target's folder that nobody else can open
// while it is written; it gets the target's access rights, and Commit flushes it to the disk and moves it
// over the target in one step (retrying while a reader holds the target). A temporary file that a killed
// save left behind is taken over by the next save that needs its name; a name that is refused although no
// file bears it is passed over. When the folder accepts no new file but the target can be written, and
// without kIniWriteTempFile, the target is rewritten in place and its old bytes are put back when the save
// fails. Either way Commit then sets the target's last-write time to the present, or past the time the
// target had before when the clock has not passed it, so that watchers of that time see every save.
struct tIniSave;
struct tIniSaveRelease
{
    void operator()(tIniSave* a_pSave) const noexcept;
};
using tIniSavePtr = std::unique_ptr<tIniSave, tIniSaveRelease>;

int IniIoBeginSave(const char* a_pPath, u32 a_WriteFlags, tIniSavePtr& a_rSave);
FILE* IniIoSaveStream(tIniSave& a_rSave);
// Ends the save; on success the target's new last-write time (0 when it cannot be read). Whatever the
// result, the save is over and a_rSave is empty.
int IniIoCommitSave(tIniSavePtr& a_rSave, u64* a_pLastWriteTime);

// A seam for tests of the paths that only a refusing file system takes. When set, it is asked before each
// attempt to create a temporary file, with that file's full path; a Win32 error code it returns is taken
// as the attempt's failure, as if the file system had refused it, and 0 lets the attempt go on. Unset (the
// default, and again after null is set) it costs nothing.
using tIniTempCreateHook = u32 (*)(const wchar_t* a_pPath);
void IniIoSetTempCreateHook(tIniTempCreateHook a_Hook);
