// Where the engine puts the text it writes: a C stream, or a block of memory that a save writes to the
// file afterwards in one piece. Results are the engine's codes.
#pragma once

#include "ini_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

class iIniOutput
{
public:
    virtual ~iIniOutput() = default;
    // Takes all a_Size bytes, or fails.
    virtual int Put(const char* a_pBytes, u64 a_Size) = 0;
    // Hands on what was put, as far as this output goes.
    virtual int Flush() = 0;
};

class cIniStreamOutput : public iIniOutput
{
public:
    explicit cIniStreamOutput(FILE* a_pStream) : m_pStream(a_pStream) {}
    int Put(const char* a_pBytes, u64 a_Size) override
    {
        return std::fwrite(a_pBytes, 1, a_Size, m_pStream) == a_Size ? kIniOk : kIniErrWrite;
    }
    int Flush() override { return std::fflush(m_pStream) == 0 ? kIniOk : kIniErrWrite; }

private:
    FILE* m_pStream;
};

class cIniMemoryOutput : public iIniOutput
{
public:
    int Put(const char* a_pBytes, u64 a_Size) override
    {
        if (!Reserve(m_Size + a_Size)) return kIniErrNoMemory;
        if (a_Size) std::memcpy(m_Bytes.get() + m_Size, a_pBytes, a_Size);
        m_Size += a_Size;
        return kIniOk;
    }
    int Flush() override { return kIniOk; }

    // Follows the text with blank lines up to a_Size bytes in all; a longer text stays as it is.
    int PadWithBlankLines(u64 a_Size)
    {
        if (m_Size >= a_Size) return kIniOk;
        if (!Reserve(a_Size)) return kIniErrNoMemory;
        // An odd gap starts with a line end of its own, so that every blank line is empty.
        if ((a_Size - m_Size) % 2) m_Bytes.get()[m_Size++] = '\n';
        while (m_Size < a_Size)
        {
            m_Bytes.get()[m_Size++] = '\r';
            m_Bytes.get()[m_Size++] = '\n';
        }
        return kIniOk;
    }

    // Room for a_Size bytes in all, kept.
    bool Reserve(u64 a_Size)
    {
        if (a_Size <= m_Capacity) return true;
        u64 l_Capacity = m_Capacity ? m_Capacity : kFirstCapacity;
        while (l_Capacity < a_Size) l_Capacity *= 2;
        char* l_pGrown = static_cast<char*>(std::realloc(m_Bytes.get(), l_Capacity));
        if (!l_pGrown) return false;
        static_cast<void>(m_Bytes.release());
        m_Bytes.reset(l_pGrown);
        m_Capacity = l_Capacity;
        return true;
    }
    char* Bytes() { return m_Bytes.get(); }
    u64 Size() const { return m_Size; }

private:
    static constexpr u64 kFirstCapacity = 4096;
    tIniText m_Bytes;
    u64 m_Size = 0;
    u64 m_Capacity = 0;
};
