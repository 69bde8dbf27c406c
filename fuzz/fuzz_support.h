// What the fuzz targets share: stopping on a broken property, and C streams over memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace nKavriFuzz
{

// A property that the input broke: said on stderr and turned into a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void Broken(const char* a_pWhat)
{
    std::fprintf(stderr, "property broken: %s\n", a_pWhat);
    std::abort();
}

inline void Require(bool a_Holds, const char* a_pWhat)
{
    if (!a_Holds) Broken(a_pWhat);
}

struct tCloseStream
{
    void operator()(FILE* a_pStream) const noexcept { std::fclose(a_pStream); }
};
using tStreamPtr = std::unique_ptr<FILE, tCloseStream>;

// A stream that reads the given bytes; null for no bytes, which fmemopen refuses.
inline tStreamPtr ReadStream(const uint8_t* a_pData, size_t a_Size)
{
    if (a_Size == 0) return nullptr;
    return tStreamPtr(fmemopen(const_cast<uint8_t*>(a_pData), a_Size, "rb"));
}

// A stream that writes into memory; its bytes are valid once it is flushed or closed.
class cMemoryWriter
{
public:
    cMemoryWriter() : m_Stream(open_memstream(&m_pBuffer, &m_Size)) {}
    ~cMemoryWriter()
    {
        m_Stream.reset();
        std::free(m_pBuffer);
    }
    cMemoryWriter(const cMemoryWriter&) = delete;
    cMemoryWriter& operator=(const cMemoryWriter&) = delete;

    FILE* Stream() const { return m_Stream.get(); }
    // What was written, once the stream is closed.
    std::string Close()
    {
        m_Stream.reset();
        return std::string(m_pBuffer ? m_pBuffer : "", m_Size);
    }

private:
    char* m_pBuffer = nullptr;
    size_t m_Size = 0;
    tStreamPtr m_Stream;
};

} // namespace nKavriFuzz
