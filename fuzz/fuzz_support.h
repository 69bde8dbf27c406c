// What the fuzz targets share: stopping on a broken property, and C streams over memory.
#pragma once

#include <algorithm>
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

// A stream that reads the given bytes up to a_FailAt and then reports a read error, as a disk or a network
// share may part of the way through a file.
inline tStreamPtr FailingReadStream(const uint8_t* a_pData, size_t a_Size, size_t a_FailAt)
{
    struct tSource
    {
        const uint8_t* m_pData;
        size_t m_Size;
        size_t m_FailAt;
        size_t m_Offset;
    };
    const cookie_io_functions_t l_Functions = {
        [](void* a_pCookie, char* a_pOut, size_t a_Wanted) -> ssize_t {
            auto* l_pSource = static_cast<tSource*>(a_pCookie);
            if (l_pSource->m_Offset >= l_pSource->m_FailAt) return -1;
            size_t l_Count = std::min(
                {a_Wanted, l_pSource->m_FailAt - l_pSource->m_Offset, l_pSource->m_Size - l_pSource->m_Offset});
            std::memcpy(a_pOut, l_pSource->m_pData + l_pSource->m_Offset, l_Count);
            l_pSource->m_Offset += l_Count;
            return static_cast<ssize_t>(l_Count);
        },
        nullptr,
        [](void* a_pCookie, off64_t* a_pOffset, int a_Whence) -> int {
            auto* l_pSource = static_cast<tSource*>(a_pCookie);
            const off64_t l_Base = a_Whence == SEEK_SET   ? 0
                                   : a_Whence == SEEK_CUR ? static_cast<off64_t>(l_pSource->m_Offset)
                                                          : static_cast<off64_t>(l_pSource->m_Size);
            const off64_t l_Offset = l_Base + *a_pOffset;
            if (l_Offset < 0 || l_Offset > static_cast<off64_t>(l_pSource->m_Size)) return -1;
            l_pSource->m_Offset = static_cast<size_t>(l_Offset);
            *a_pOffset = l_Offset;
            return 0;
        },
        [](void* a_pCookie) -> int {
            delete static_cast<tSource*>(a_pCookie);
            return 0;
        }};
    auto* l_pSource = new tSource{a_pData, a_Size, a_FailAt, 0};
    FILE* l_pStream = fopencookie(l_pSource, "rb", l_Functions);
    if (!l_pStream) delete l_pSource;
    return tStreamPtr(l_pStream);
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
