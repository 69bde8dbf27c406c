// The second status form of the platform layer: a code under the same severity rule as tStatus, and a
// growable text holding one JSON object that describes the failure ("{}" when there is nothing to say).
//
// Buffer layout: the text, its NUL, a run of zero bytes, and the character 'J' in the very last byte. The
// writer uses only the zero run as free room, so the text fills at most capacity - 2 bytes.
#pragma once

#include "qxkrel/types.h"

namespace nQXKREL000
{

struct tJsonStatus;

// The owner routine of a status's buffer. Called with 0 it frees the buffer (capacity 0, text null) and
// answers true. A capacity not above the current one is accepted without change. Otherwise it provides a
// buffer of at least that capacity holding the same text in the buffer layout ("{}" when there was none)
// and answers true, or answers false and leaves the status as it was.
using tJsonGrowFunction = bool (*)(tJsonStatus* a_pStatus, u32 a_NewCapacity);

inline constexpr u32 kJsonMaxCapacity = 0x7FFFFFFF;
inline constexpr u32 kJsonMinimumAllocation = 512; // the default routine never allocates less
inline constexpr u32 kJsonEmptyCapacity = 4;       // "{}", its NUL and the 'J'
inline constexpr char kJsonEndMark = 'J';
inline constexpr const char* kJsonEmptyText = "{}";

// The default owner routine, used by every status of the system: capacities up to 512 get 512 bytes,
// larger ones the next power of two; above 0x7FFFFFFF it refuses.
bool GrowJsonStatusBuffer(tJsonStatus* a_pStatus, u32 a_NewCapacity);

// The buffer is owned through the grow routine: the destructor hands it back with capacity 0, so a status
// on the stack leaks nothing. Copies duplicate the text through the copy's own routine.
struct tJsonStatus
{
    i32 m_Code = 0;
    u32 m_Capacity = 0;
    tJsonGrowFunction m_Grow = GrowJsonStatusBuffer;
    char* m_pJson = nullptr;

    tJsonStatus() = default;
    explicit tJsonStatus(tJsonGrowFunction a_Grow) : m_Grow(a_Grow) {}
    ~tJsonStatus();
    tJsonStatus(const tJsonStatus& a_rOther);
    tJsonStatus& operator=(const tJsonStatus& a_rOther);
    tJsonStatus(tJsonStatus&& a_rOther) noexcept;
    tJsonStatus& operator=(tJsonStatus&& a_rOther) noexcept;

    i32 Code() const { return m_Code; }
    bool IsError() const { return m_Code < 0; }
    bool IsWarning() const { return m_Code > 0; }
    bool IsSuccess() const { return m_Code == 0; }
    // The text, or null when there is no buffer.
    const char* Json() const { return m_pJson; }

    // Takes the code under the severity rule; when taken and a buffer exists, the text becomes "{}" (first
    // growing to 4 bytes when the buffer is smaller; when that fails the text stays). Answers whether taken.
    bool SetCode(i32 a_Code);
    // Replaces the text (null counts as "{}"), growing to its length + 2. False when the text is longer
    // than 0x7FFFFFFD bytes or growing fails; the old text then stays.
    bool SetJson(const char* a_pText);
    // Asks the grow routine for a capacity; false without a routine or when it refuses.
    bool Grow(u32 a_NewCapacity);
    // Hands the buffer back to the grow routine (capacity 0, text null).
    void FreeBuffer();
};

// Code 0 whatever it was, and the text "{}" as SetCode leaves it.
void ResetJsonStatus(tJsonStatus& a_rStatus);

} // namespace nQXKREL000
