// The INI text engine: plain functions over a handle that holds one INI file in memory as a list of
// sections, each a list of key/value items. It reads a file or an open stream, edits the lists and writes
// them back with the library's text rules. Results are plain int codes (negative on failure); the engine
// allocates with the run-time library's allocator, reports exhaustion as a code and never throws.
//
// A handle must be used by one thread at a time; handles share no state. This header includes no Windows
// header: the file and time calls live behind ini_file_io.h.
#pragma once

#include "qxkrel/char_rules.h"
#include "qxkrel/types.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Write flags.
inline constexpr u32 kIniWriteBom = 1;              // the UTF-8 byte-order mark first
inline constexpr u32 kIniWriteTempFile = 2;         // write a temporary file, then move it over the target
inline constexpr u32 kIniWriteUniqueTemp = 4;       // with a temporary file: a numbered name in the target's folder
inline constexpr u32 kIniWriteSpacedEquals = 8;     // " = " between key and value, else "="
inline constexpr u32 kIniWriteBlankLineLayout = 16; // blank lines only around sections created in memory
inline constexpr u32 kIniWriteFlush = 32;           // flush the file to the disk (a temporary file always is)

// Read flags.
inline constexpr u32 kIniReadKeepEmpty = 1;         // "key =" becomes an item with an empty value
inline constexpr u32 kIniReadStripDoubleQuotes = 2; // "value" loses its double quotes
inline constexpr u32 kIniReadStripSingleQuotes = 4; // 'value' loses its single quotes
inline constexpr u32 kIniReadRelaxed = 8;           // ":" and ":=" separate too; items before a header kept

inline constexpr u32 kIniDefaultWidth = 80;
inline constexpr u32 kIniUnlimitedWidth = 0xFFFFFFFF; // lines are never split
inline constexpr u32 kIniDefaultWriteFlags = kIniWriteTempFile | kIniWriteUniqueTemp | kIniWriteSpacedEquals;
inline constexpr u32 kIniDefaultReadFlags = kIniReadStripDoubleQuotes;
inline constexpr u32 kIniPathCapacity = 256; // wide path buffer: 255 characters and a NUL
// The UTF-8 path buffer holds any path of the wide buffer's length, so that every file that can be read can
// also be saved under its own name.
inline constexpr u32 kIniNarrowPathCapacity = 3 * (kIniPathCapacity - 1) + 1;
inline constexpr u32 kIniScratchMinimum = 256;

inline constexpr int kIniNoQuote = 0;
inline constexpr int kIniDoubleQuote = '"';
inline constexpr int kIniSingleQuote = '\'';

// The section that holds items found before the first header under kIniReadRelaxed; never written as a
// header.
inline constexpr const char* kIniUnnamedSection = "(null)";
inline constexpr int kIniLineInMemory = -1;

// Result codes of reading, editing and writing.
inline constexpr int kIniOk = 0;
inline constexpr int kIniErrSeek = -1;              // seeking to the text after the byte-order mark failed
inline constexpr int kIniErrNoRoom = -2;            // a value must be split but the width leaves no room
inline constexpr int kIniErrWideText = -3;          // the text starts with a UTF-16 or UTF-32 byte-order mark
inline constexpr int kIniErrNeverWritten = -4;      // no path recorded by a write
inline constexpr int kIniErrRefused = -5;           // open-file write refused or failed; temporary file failed
inline constexpr int kIniErrEmptyName = -6;         // empty section name or key in a put
inline constexpr int kIniErrNoMemory = -12;         // out of memory
inline constexpr int kIniErrNotWritable = -13;      // target not writable, or it could not be replaced
inline constexpr int kIniErrNoFile = -22;           // no path, no stream, or the file does not exist
inline constexpr int kIniErrWrite = -28;            // a write or a flush failed
inline constexpr int kIniErrCannotOpen = -5001;     // the file to read exists but cannot be opened
inline constexpr int kIniErrReadFailed = -5002;     // the stream reported a read error
inline constexpr int kIniErrTempNamesTaken = -5003; // every numbered temporary name is in use
inline constexpr int kIniErrCannotCreate = -5004;   // the file to write cannot be opened
inline constexpr int kIniErrNotInt = -5021;         // not a decimal i32
inline constexpr int kIniErrNotUInt = -5022;        // not a decimal u32, or negative

// A NUL-terminated text from the run-time allocator, freed with free().
struct tIniFreeText
{
    void operator()(char* a_pText) const noexcept { std::free(a_pText); }
};
using tIniText = std::unique_ptr<char, tIniFreeText>;

// A growable array of 8-byte entries (here pointers) that owns its block but not what the entries point
// to; the section and handle records free their entries themselves. It grows by one entry per append.
struct ListHandle
{
    ListHandle() = default;
    ~ListHandle() { std::free(m_pEntries); }
    ListHandle(const ListHandle&) = delete;
    ListHandle& operator=(const ListHandle&) = delete;

    void** m_pEntries = nullptr;
    u64 m_Capacity = 0;
    u64 m_Count = 0;
};

// Compares one entry with a key; 0 means equal.
using tListCompare = int (*)(const void* a_pEntry, const void* a_pKey, int a_CaseSensitive);

// Makes the list empty with room for a_Capacity entries. 1 on success, 0 when memory runs out.
int ListNewHandle(ListHandle& a_rList, u64 a_Capacity);
// Gives the block room for exactly a_Capacity entries, the new ones zeroed. 1 on success, 0 when memory
// runs out (the list is then unchanged). Never drops entries that are counted.
int ListResizeHandle(ListHandle& a_rList, u64 a_Capacity);
u64 ListCount(const ListHandle& a_rList);
// The entry at a 1-based index, or null outside 1..count.
void* ListGetEntry(const ListHandle& a_rList, u64 a_Index);
// Appends one entry. 1 on success, 0 when memory runs out.
int ListAppend(ListHandle& a_rList, void* a_pEntry);
// Removes the entry at a 1-based index, keeping the order of the rest; the entry itself is not freed.
void ListRemoveEntry(ListHandle& a_rList, u64 a_Index);
// The 1-based index of the first entry that compares equal to the key, or 0.
u64 ListFindIndex(const ListHandle& a_rList, tListCompare a_Compare, const void* a_pKey, int a_CaseSensitive);

struct IniItem
{
    tIniText m_Key;   // without leading and trailing blanks
    tIniText m_Value; // without leading and trailing blanks, quotes stripped as the read flags say
    int m_Quote = kIniNoQuote;
};

struct IniSection
{
    IniSection() = default;
    ~IniSection(); // frees its items
    IniSection(const IniSection&) = delete;
    IniSection& operator=(const IniSection&) = delete;

    tIniText m_Name;               // without leading and trailing blanks
    ListHandle m_Items;            // IniItem*, owned through this record
    int m_Line = kIniLineInMemory; // line of the header in the file read, or kIniLineInMemory
};

// Finds sections by name in constant time: an open-addressing table of 1-based section indices, hashed by
// name under the case rule it was built with. Only the engine's list edits keep it (ini_text.cpp); it is
// built at the first lookup after a change that dropped it, and a lookup without memory for it searches the
// list instead.
struct IniSectionIndex
{
    IniSectionIndex() = default;
    ~IniSectionIndex() { std::free(m_pSlots); }
    IniSectionIndex(const IniSectionIndex&) = delete;
    IniSectionIndex& operator=(const IniSectionIndex&) = delete;

    u64* m_pSlots = nullptr; // 0 for an empty slot
    u64 m_Capacity = 0;      // a power of two; 0 while not built
    int m_CaseSensitive = 0;
};

struct IniHandle
{
    IniHandle() = default;
    ~IniHandle(); // frees its sections
    IniHandle(const IniHandle&) = delete;
    IniHandle& operator=(const IniHandle&) = delete;

    ListHandle m_Sections;            // IniSection*, owned through this record, in file order
    IniSection* m_pCurrent = nullptr; // the section found or created last; lookups try it first
    int m_ReplaceDuplicates = 1;
    int m_CaseSensitive = 0;
    tIniText m_Scratch; // the unescaped value handed out by IniGetString
    u64 m_ScratchSize = 0;
    u32 m_Width = kIniDefaultWidth;
    int m_WrapChar = 0;
    u32 m_WriteFlags = kIniDefaultWriteFlags;
    u32 m_ReadFlags = kIniDefaultReadFlags;
    char m_Path[kIniNarrowPathCapacity] = {};  // UTF-8 path of the last successful IniWriteToFile
    wchar_t m_WidePath[kIniPathCapacity] = {}; // path of the last successful IniReadFromFileW
    u64 m_LastWriteTime = 0;                   // FILETIME of the file at the last read or write
    IniSectionIndex m_Index;                   // the first section of each name
};

// The section at a 1-based index, or null; and the item of a section likewise.
IniSection* IniSectionAt(const IniHandle* a_pHandle, u64 a_Index);
IniItem* IniItemAt(const IniSection* a_pSection, u64 a_Index);

IniHandle* IniNew();
void IniDispose(IniHandle* a_pHandle);

// Owns one handle.
struct tIniDispose
{
    void operator()(IniHandle* a_pHandle) const noexcept { IniDispose(a_pHandle); }
};
using tIniHandlePtr = std::unique_ptr<IniHandle, tIniDispose>;

// Reading replaces the handle's whole content; a byte-order mark of UTF-16 or UTF-32 leaves it as it was.
// IniReadFromFileW holds the file open only while it reads, and records the path and the last-write time.
int IniReadFromFileW(IniHandle* a_pHandle, const wchar_t* a_pPath);
int IniReadFromStream(IniHandle* a_pHandle, FILE* a_pStream);

IniSection* IniFindSection(IniHandle* a_pHandle, const char* a_pName);
IniItem* IniFindItem(const IniSection* a_pSection, int a_CaseSensitive, const char* a_pKey);
int IniItemExists(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey);
int IniRemoveSection(IniHandle* a_pHandle, const char* a_pName);
// Gives a section of the handle the trimmed a_pNewName; kIniErrNoMemory (or kIniErrEmptyName for a null
// name) leaves it as it was. Names change only through here, so that lookups keep finding them.
int IniRenameSection(IniHandle* a_pHandle, IniSection* a_pSection, const char* a_pNewName);
int IniRemoveItem(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey);

int IniPutString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char* a_pValue);
int IniPutRawString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char* a_pText, int a_Quote);
// a_ppValue points into the handle's scratch buffer until the next IniGetString on this handle.
int IniGetString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char** a_ppValue);
int IniGetInt(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, i32* a_pValue);
int IniGetUInt(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, u32* a_pValue);

// Writing (the text writer). IniWriteToFile takes a UTF-8 path, writes the whole content under the write
// flags and records the path and the file's new last-write time. Whatever fails, an existing target keeps
// its old content: with kIniWriteTempFile a temporary file in its folder replaces it in one step once
// complete on the disk (see ini_file_io.h); otherwise it is rewritten in place and its old bytes are put
// back on failure. The last-write time of the target always moves.
int IniWriteToFile(IniHandle* a_pHandle, const char* a_pPath);
// Empties the open file and writes the content into it; refused under kIniWriteTempFile.
int IniWriteToOpenFile(IniHandle* a_pHandle, FILE* a_pFile);
// 1 when the file last written differs in last-write time from what the write recorded, 0 when not,
// kIniErrNeverWritten before any write, kIniErrNoFile when the file cannot be found.
int IniHasFileChanged(IniHandle* a_pHandle);

// The engine's own text routines.
char* IniTrimmedCopy(const char* a_pText);
// Strict decimal: blanks, at most one sign, digits up to 4294967295, blanks. 1 with the magnitude and
// whether a minus sign was seen, else 0.
int ParseDecimalU32(const char* a_pText, u32* a_pMagnitude, int* a_pNegative);
// The hexadecimal digits, as the library's other parsers read them.
using nQXKREL000::HexDigitValue;
int IniCompareNoCase(const char* a_pLeft, const char* a_pRight);
// Escaped and unescaped forms of a value, newly allocated, or null when memory runs out.
char* IniEscape(const char* a_pValue);
char* IniUnescape(const char* a_pValue);
