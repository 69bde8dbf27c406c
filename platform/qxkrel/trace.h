// The trace facility: one global trace object and one destination that writes to the debugger output.
// No operation of the library writes a trace line (failures travel as status codes); the formatting
// routine TraceVsnprintf also serves other formatting of the platform layer.
#pragma once

#include "types.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>

namespace nQXKREL000
{

class iTraceDestination
{
public:
    virtual ~iTraceDestination() = 0;
    // Prints at most a_Length characters of the text.
    virtual void WriteN(const char* a_pText, u32 a_Length) = 0;
    virtual void Write(const char* a_pText) = 0;
    virtual void NoEffectA() = 0;
    // Copies the destination's option text, cut to the size with a NUL in its last byte; writes the
    // text's length + 1 to a_pNeeded when given; answers the position after the copied text.
    virtual char* GetOptions(char* a_pBuffer, i32 a_Size, u32* a_pNeeded) = 0;
    virtual bool ReturnsTrue() = 0;
    virtual void NoEffectB() = 0;
    virtual const char* GetName() = 0;
};

inline constexpr const char* kConsoleTraceOptions = " --destination krel";
inline constexpr const char* kConsoleTraceName = "qxsdbg_printf";

class tConsoleTraceDestination final : public iTraceDestination
{
public:
    constexpr tConsoleTraceDestination() = default;
    ~tConsoleTraceDestination() override;
    void WriteN(const char* a_pText, u32 a_Length) override;
    void Write(const char* a_pText) override;
    void NoEffectA() override {}
    char* GetOptions(char* a_pBuffer, i32 a_Size, u32* a_pNeeded) override;
    bool ReturnsTrue() override { return true; }
    void NoEffectB() override {}
    const char* GetName() override { return kConsoleTraceName; }
};

// A critical section created on first use, with its own flag.
struct tTraceLock
{
    CRITICAL_SECTION m_Section = {};
    bool m_Initialised = false;
};

inline constexpr u32 kTraceLineSize = 256;

// Initialised before any code runs; its destructor, run at exit, disables it and deletes the lock when
// the lock was ever created.
class tTrace
{
public:
    constexpr explicit tTrace(iTraceDestination* a_pDestination) : m_pDestination(a_pDestination) {}
    virtual ~tTrace();
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;

    iTraceDestination* m_pDestination;
    bool m_Enabled = true;
    bool m_LockCreated = false;
    tTraceLock m_Lock;
    char m_LineBuffer[kTraceLineSize] = {};
    char* m_pLine = m_LineBuffer;
};

extern tConsoleTraceDestination g_ConsoleTraceDestination;
extern tTrace g_Trace;

// Where a trace line comes from.
struct tTraceRecord
{
    const char* m_pFile = nullptr;
    u32 m_Line = 0;
};

// Formats into a buffer of a_Size bytes; longer output is cut and the buffer always ends with a NUL.
// Answers the number of characters written, or -1 when the output was cut.
using tTraceFormatFunction = int (*)(char* a_pBuffer, size_t a_Size, const char* a_pFormat, va_list a_Arguments);
using tTraceOutputFunction = void (*)(const char* a_pText);
// Writes one piece of the line prefix into (buffer, room left, NUL included) and answers the new end (its
// NUL); stops when the room runs out.
using tTracePrefixPiece = char* (*)(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);

inline constexpr u32 kTracePrefixPieceCount = 7;
inline constexpr u32 kTracePrintfBufferSize = 512;
inline constexpr u32 kTraceModuleWidth = 10;
inline constexpr u32 kTraceFileWidth = 32;
inline constexpr u32 kTraceLineDigits = 4;

int TraceVsnprintf(char* a_pBuffer, size_t a_Size, const char* a_pFormat, va_list a_Arguments);
// TraceVsnprintf with its arguments in place.
int TraceSnprintf(char* a_pBuffer, size_t a_Size, const char* a_pFormat, ...) __attribute__((format(printf, 3, 4)));
void TraceOutputDebugString(const char* a_pText);

char* TraceOpenBracket(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);  // "["
char* TraceModuleName(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);   // "     kavri"
char* TraceSeparator(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);    // "|"
char* TraceFileName(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);     // right-aligned in 32
char* TraceLineNumber(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);   // four digits
char* TraceCloseBracket(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord); // "] "
// A text shorter than the width comes after width - length fill characters; a longer one keeps its last
// width characters.
char* TraceAlignRight(char* a_pBuffer, u32 a_Room, const char* a_pText, u32 a_Width, char a_Fill);
// Runs the prefix pieces of the settings in order.
char* TraceWritePrefix(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord);

// The platform's output settings: one global block.
struct tTraceSettings
{
    tTraceFormatFunction m_Format;
    tTraceOutputFunction m_Output;
    tTracePrefixPiece m_Prefix[kTracePrefixPieceCount];
};
extern tTraceSettings g_TraceSettings;

// Formats into a 512-byte buffer through the settings' formatting routine and hands it to their output.
void TracePrintf(const char* a_pFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace nQXKREL000
