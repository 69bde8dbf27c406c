/*
 * Formats text into debugger output and builds the bracketed prefix of a trace line. Both write
 * methods of the console destination go through TracePrintf, which formats and emits by the two
 * function pointers in g_TraceSettings, so replacing a pointer redirects them. The prefix pieces
 * form a chain: each receives the end the previous one returned and the room still left.
 */
#include "trace.h"

#include "char_rules.h"
#include "status.h"

#include <cstdio>
#include <cstring>

namespace nQXKREL000
{

namespace
{

inline constexpr size_t kWriteNFormatSize = 32; // "%.", up to 20 digits, "s" and the NUL
inline constexpr size_t kDecimalSize = 21;      // any u64 in decimal, and its NUL

// Copies at most a_Length characters, leaving room for the NUL; answers the new end.
char* Put(char* a_pBuffer, u32 a_Room, const char* a_pText, size_t a_Length)
{
    // With no room, a_Room - 1 below would wrap to a huge count.
    if (!a_pBuffer || a_Room == 0) return a_pBuffer;
    // Room 4 and length 5 copy 3 characters, then the NUL.
    const size_t l_Count = a_Length < a_Room - 1 ? a_Length : a_Room - 1;
    std::memcpy(a_pBuffer, a_pText, l_Count);
    a_pBuffer[l_Count] = '\0';
    return a_pBuffer + l_Count;
}

char* PutText(char* a_pBuffer, u32 a_Room, const char* a_pText)
{
    return Put(a_pBuffer, a_Room, a_pText, std::strlen(a_pText));
}

} // namespace

constinit tConsoleTraceDestination g_ConsoleTraceDestination;
constinit tTrace g_Trace(&g_ConsoleTraceDestination);
// The order of the pieces is the order in the line; the line number 42 appears as "|0042] ".
constinit tTraceSettings g_TraceSettings = {TraceVsnprintf,
                                            TraceOutputDebugString,
                                            {TraceOpenBracket, TraceModuleName, TraceSeparator, TraceFileName,
                                             TraceSeparator, TraceLineNumber, TraceCloseBracket}};

// Derived destructors call this one, so it needs a body although it is pure.
iTraceDestination::~iTraceDestination() = default;

tConsoleTraceDestination::~tConsoleTraceDestination() = default;

void tConsoleTraceDestination::WriteN(const char* a_pText, u32 a_Length)
{
    // A length of 5 builds "%.5s"; the precision stops the read there, so the text needs no NUL
    // within its first 5 characters.
    char l_Format[kWriteNFormatSize] = "%.";
    char* l_pEnd = nQXKRELS100::FormatDecimal(l_Format + 2, a_Length, kDecimalBase);
    l_pEnd[0] = 's';
    l_pEnd[1] = '\0';
    TracePrintf(l_Format, a_pText ? a_pText : "");
}

void tConsoleTraceDestination::Write(const char* a_pText)
{
    // The text goes in as an argument, so percent signs in it print as they are.
    TracePrintf("%s", a_pText ? a_pText : "");
}

char* tConsoleTraceDestination::GetOptions(char* a_pBuffer, i32 a_Size, u32* a_pNeeded)
{
    const size_t l_Length = std::strlen(kConsoleTraceOptions);
    // Set before the size check, so a call with size 0 can ask for the space needed, here 20
    // bytes.
    if (a_pNeeded) *a_pNeeded = static_cast<u32>(l_Length + 1);
    // A negative size would turn into a huge room in the cast below.
    if (a_Size <= 0) return a_pBuffer;
    return Put(a_pBuffer, static_cast<u32>(a_Size), kConsoleTraceOptions, l_Length);
}

tTrace::~tTrace()
{
    m_Enabled = false;
    // Deleting a critical section that was never initialised is undefined.
    if (!m_LockCreated) return;
    DeleteCriticalSection(&m_Lock.m_Section);
    m_Lock.m_Initialised = false;
    m_LockCreated = false;
}

int TraceVsnprintf(char* a_pBuffer, size_t a_Size, const char* a_pFormat, va_list a_Arguments)
{
    if (!a_pBuffer || a_Size == 0) return -1;
    // With _TRUNCATE, output that is too long is cut and gives -1 instead of raising the
    // invalid-parameter handler.
    const int l_Result = _vsnprintf_s(a_pBuffer, a_Size, _TRUNCATE, a_pFormat, a_Arguments);
    a_pBuffer[a_Size - 1] = '\0';
    return l_Result;
}

int TraceSnprintf(char* a_pBuffer, size_t a_Size, const char* a_pFormat, ...)
{
    va_list l_Arguments;
    va_start(l_Arguments, a_pFormat);
    const int l_Result = TraceVsnprintf(a_pBuffer, a_Size, a_pFormat, l_Arguments);
    va_end(l_Arguments);
    return l_Result;
}

void TraceOutputDebugString(const char* a_pText)
{
    OutputDebugStringA(a_pText);
}

void TracePrintf(const char* a_pFormat, ...)
{
    char l_Line[kTracePrintfBufferSize];
    va_list l_Arguments;
    va_start(l_Arguments, a_pFormat);
    // The result is ignored: a line that is too long still goes out, cut to 511 characters.
    g_TraceSettings.m_Format(l_Line, sizeof l_Line, a_pFormat, l_Arguments);
    va_end(l_Arguments);
    // Ends the line whatever routine m_Format points to.
    l_Line[sizeof l_Line - 1] = '\0';
    g_TraceSettings.m_Output(l_Line);
}

char* TraceAlignRight(char* a_pBuffer, u32 a_Room, const char* a_pText, u32 a_Width, char a_Fill)
{
    if (!a_pBuffer || a_Room == 0) return a_pBuffer;
    if (!a_pText) a_pText = "";
    const size_t l_Length = std::strlen(a_pText);
    // Keeps the tail: "12345" in width 4 gives "2345".
    if (l_Length >= a_Width) return Put(a_pBuffer, a_Room, a_pText + (l_Length - a_Width), a_Width);
    char* l_pAt = a_pBuffer;
    // Room shrinks with each fill character and stops at 1, the byte for the NUL.
    for (size_t l_Fill = a_Width - l_Length; l_Fill > 0 && a_Room > 1; --l_Fill, --a_Room) *l_pAt++ = a_Fill;
    *l_pAt = '\0';
    return Put(l_pAt, a_Room, a_pText, l_Length);
}

char* TraceOpenBracket(char* a_pBuffer, u32 a_Room, const tTraceRecord&)
{
    return PutText(a_pBuffer, a_Room, "[");
}

char* TraceModuleName(char* a_pBuffer, u32 a_Room, const tTraceRecord&)
{
    return TraceAlignRight(a_pBuffer, a_Room, nQXKRELS100::kModuleName, kTraceModuleWidth, ' ');
}

char* TraceSeparator(char* a_pBuffer, u32 a_Room, const tTraceRecord&)
{
    return PutText(a_pBuffer, a_Room, "|");
}

char* TraceFileName(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord)
{
    return TraceAlignRight(a_pBuffer, a_Room, a_rRecord.m_pFile, kTraceFileWidth, ' ');
}

char* TraceLineNumber(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord)
{
    char l_Digits[kDecimalSize];
    nQXKRELS100::FormatDecimal(l_Digits, a_rRecord.m_Line, kDecimalBase);
    return TraceAlignRight(a_pBuffer, a_Room, l_Digits, kTraceLineDigits, '0');
}

char* TraceCloseBracket(char* a_pBuffer, u32 a_Room, const tTraceRecord&)
{
    return PutText(a_pBuffer, a_Room, "] ");
}

char* TraceWritePrefix(char* a_pBuffer, u32 a_Room, const tTraceRecord& a_rRecord)
{
    char* l_pAt = a_pBuffer;
    // Each piece overwrites the NUL its predecessor left. The full prefix takes 51 characters and
    // a NUL; in a smaller buffer the later pieces get room 1 and write only the NUL.
    for (tTracePrefixPiece l_Piece : g_TraceSettings.m_Prefix)
        l_pAt = l_Piece(l_pAt, a_Room - static_cast<u32>(l_pAt - a_pBuffer), a_rRecord);
    return l_pAt;
}

} // namespace nQXKREL000
