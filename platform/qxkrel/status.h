// The status record that every operation reports through, and the severity rule that decides whether a
// new code replaces the one already held. The record's layout is a binary format: it is handed as it is to
// the PXI services library.
#pragma once

#include "types.h"

#include <cstddef>
#include <new>
#include <source_location>

namespace nQXKRELS100
{

inline constexpr u32 kStatusRecordSize = 208;
inline constexpr u32 kStatusComponentSize = 10;
inline constexpr u32 kStatusFileSize = 101;
inline constexpr u32 kStatusExtraWords = 10;
inline constexpr const char* kModuleName = "kavri";

// Platform codes.
inline constexpr i32 kKRELStatusMemoryFull = -52000;
inline constexpr i32 kKRELStatusNotSupported = -52002;
inline constexpr i32 kKRELStatusInternal = -52003;
inline constexpr i32 kKRELStatusInvalidParameter = -52005;
inline constexpr i32 kKRELStatusNotFound = -52006;
inline constexpr i32 kKRELStatusTimeout = -52007;
inline constexpr i32 kKRELStatusOSFault = -52008;
inline constexpr i32 kKRELStatusThreadNotCreated = -52010;
inline constexpr i32 kKRELStatusWaitFailed = -52015;
inline constexpr i32 kKRELStatusThreadRunning = -52016;
inline constexpr i32 kKRELStatusIOPending = 52011;
// Codes that only the table of Win32 errors produces.
inline constexpr i32 kKRELStatusAccessDenied = -52009;
inline constexpr i32 kKRELStatusEndOfFile = -52012;
inline constexpr i32 kKRELStatusAlreadyExists = -52013;
inline constexpr i32 kKRELStatusBufferTooSmall = -52019;
inline constexpr i32 kKRELStatusDeviceRemoved = -52020;
inline constexpr i32 kKRELStatusInsufficientPower = -52021;
inline constexpr i32 kKRELStatusBusy = -52031;

// Whether a record holding a_Held takes a_New: 0 takes anything else, a warning takes only an error.
constexpr bool IsMoreSevere(i32 a_New, i32 a_Held)
{
    return (a_Held == 0 && a_New != 0) || (a_Held > 0 && a_New < 0);
}

struct tStatus
{
    u32 m_Size = kStatusRecordSize;
    i32 m_Code = 0;
    char m_Component[kStatusComponentSize] = {};
    char m_File[kStatusFileSize] = {};
    char m_Reserved0 = 0;
    u32 m_Line = 0;
    u32 m_Reserved1 = 0;
    u64 m_Extra[kStatusExtraWords] = {};

    i32 Code() const { return m_Code; }
    bool IsError() const { return m_Code < 0; }
    bool IsWarning() const { return m_Code > 0; }
    bool IsSuccess() const { return m_Code == 0; }
    bool IsFull() const { return m_Size >= kStatusRecordSize; }

    // Applies the severity rule; when the code is taken, fills the location fields (full records only).
    bool SetIfMoreSevere(i32 a_Code, const char* a_Component, const char* a_File, u32 a_Line);
    // Takes the other record's code and location under the severity rule, and its extra words when both
    // records are full.
    bool MergeFrom(const tStatus& a_rOther);
    // Back to a fresh record of the same size.
    void Clear();
};

static_assert(sizeof(tStatus) == 208);
static_assert(offsetof(tStatus, m_Code) == 4);
static_assert(offsetof(tStatus, m_Component) == 8);
static_assert(offsetof(tStatus, m_File) == 18);
static_assert(offsetof(tStatus, m_Line) == 120);
static_assert(offsetof(tStatus, m_Extra) == 128);

// Copies the text of a record's field into a_pTarget, NUL-padded to a_TargetSize bytes: up to the field's NUL
// and never beyond a_FieldSize bytes (a record filled by another library may leave a field without one),
// and at most a_TargetSize - 1 characters. A null field copies as "".
void CopyFieldText(char* a_pTarget, u32 a_TargetSize, const char* a_pField, u32 a_FieldSize);
template <size_t kTargetSize, size_t kFieldSize>
void CopyFieldText(char (&a_rTarget)[kTargetSize], const char (&a_rField)[kFieldSize])
{
    CopyFieldText(a_rTarget, kTargetSize, a_rField, kFieldSize);
}

// The one way to report: the code with the library's module name and the caller's file and line.
inline void Fail(tStatus& a_rStatus, i32 a_Code, std::source_location a_Where = std::source_location::current())
{
    a_rStatus.SetIfMoreSevere(a_Code, kModuleName, a_Where.file_name(), a_Where.line());
}

// Allocation that reports exhaustion as -52000 instead of throwing. Nothing is allocated when the status
// already holds an error.
void* NewWithStatus(u64 a_Size, tStatus& a_rStatus, std::source_location a_Where = std::source_location::current());
void* NewArrayWithStatus(u64 a_Size, tStatus& a_rStatus,
                         std::source_location a_Where = std::source_location::current());
void DeleteWithStatus(void* a_pMemory, tStatus& a_rStatus);

// Writes the digits of a_Value in a_Base, most significant first, and a NUL; returns a pointer to the NUL.
// The buffer must hold 21 bytes for any u64 in base 10.
char* FormatDecimal(char* a_pBuffer, u64 a_Value, u32 a_Base);

// Runs a_Body and turns memory exhaustion inside it into -52000, reported at the caller's line.
template <class tBody>
void CatchBadAlloc(tStatus& a_rStatus, tBody&& a_Body, std::source_location a_Where = std::source_location::current())
{
    if (a_rStatus.IsError()) return;
    try
    {
        a_Body();
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kKRELStatusMemoryFull, a_Where);
    }
}

} // namespace nQXKRELS100
