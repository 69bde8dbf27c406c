// The file and time calls that the INI text engine makes, kept apart so that the engine's text rules build
// and run without the operating system's headers. Narrow paths are UTF-8. Results are the engine's codes.
#pragma once

#include "ini_output.h"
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

// Rewrites an open file of a_OldSize bytes with a_rText as a save in place does (below), and leaves the
// stream at the new end; a_rText may gain blank lines at its end. kIniErrNotWritable when the file refuses
// to be written, kIniErrRefused on any other failure.
int IniIoRewriteOpenFile(FILE* a_pFile, cIniMemoryOutput& a_rText, u64 a_OldSize);

// One save of a whole text to a path. Begin gives the output to write to; Commit puts what was written in
// place of the target, and dropping the save without a Commit leaves the target as it was.
//
// With kIniWriteTempFile the text goes to a temporary file in the target's folder that no other save can
// take while it is written; Commit flushes it to the disk, gives it the target's access rights and moves it
// over the target in one step (retrying while a reader holds the target). A temporary file that a killed
// save left behind is taken over by a later save that needs its name, once it is older than any save takes;
// a younger one, which may be another program's between its close and its rename, is passed over, as is a
// name that is refused although no file bears it (one whose file is being deleted). Only when the folder
// refuses a new file of a name nobody uses may the target, when it exists, be rewritten in place; so it is
// without kIniWriteTempFile. In place, the text is kept in memory until Commit, which writes it over the old
// one from the start in one piece, then sets the end, then flushes it to the disk: nothing is cut before
// the new text is there, and a failure puts the old bytes back. A kill between the steps leaves the old
// text, or the new one followed by blank lines. The one write is not atomic: a kill inside it can leave
// the new text's first pages over the rest of the old file (a text of a page or less was never seen torn),
// and a reader that does not take the library's lock may read such a mix while it runs. Either way Commit then
// sets the target's last-write time to the present, or past the time the target had before when the clock
// has not passed it, reading it back and stepping further on until the file system keeps a later time, so
// that watchers of that time see every save; when the old time is the latest it can keep, the present.
struct tIniSave;
struct tIniSaveRelease
{
    void operator()(tIniSave* a_pSave) const noexcept;
};
using tIniSavePtr = std::unique_ptr<tIniSave, tIniSaveRelease>;

int IniIoBeginSave(const char* a_pPath, u32 a_WriteFlags, tIniSavePtr& a_rSave);
iIniOutput& IniIoSaveOutput(tIniSave& a_rSave);
// Ends the save; on success the target's new last-write time (0 when it cannot be read). Whatever the
// result, the save is over and a_rSave is empty.
int IniIoCommitSave(tIniSavePtr& a_rSave, u64* a_pLastWriteTime);

// Seams for tests of the paths that only a refusing or a coarse file system takes. Unset (the default, and
// again after null is set) they cost nothing.
//
// Asked before each attempt to create a temporary file (a probe of whether the folder takes new files
// included) and before the temporary file is opened again for its rename, with that file's full path; a
// Win32 error code it returns is taken as the attempt's failure, as if the file system had refused it, and
// 0 lets the attempt go on.
enum class tIniTempOpen
{
    kCreate,
    kReopen,
};
using tIniTempOpenHook = u32 (*)(const wchar_t* a_pPath, tIniTempOpen a_Kind);
void IniIoSetTempOpenHook(tIniTempOpenHook a_Hook);
// Asked with each last-write time that a save is about to give its target; the target gets the time it
// returns instead, as a file system that keeps coarser times would, and 0 makes the setting fail.
using tIniStampHook = u64 (*)(u64 a_Time);
void IniIoSetStampHook(tIniStampHook a_Hook);
