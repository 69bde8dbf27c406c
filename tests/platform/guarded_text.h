// Places a text so that its NUL is the last readable byte before a page that cannot be read, for tests
// that show a routine never reads past the end of its text.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace nKavriTest
{

// Ends the program with a failing exit code: under Wine an unhandled fault would otherwise end it through
// the debugger, with an exit code of 0.
inline LONG WINAPI FailOnFault(EXCEPTION_POINTERS* a_pException)
{
    std::fprintf(stderr, "fault 0x%08lx: a routine read past the end of its text\n",
                 a_pException->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

class cGuardedText
{
public:
    cGuardedText() : m_PreviousFilter(SetUnhandledExceptionFilter(FailOnFault))
    {
        SYSTEM_INFO l_Info;
        GetSystemInfo(&l_Info);
        m_PageSize = l_Info.dwPageSize;
        m_pPages = static_cast<char*>(VirtualAlloc(nullptr, 2 * m_PageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD l_Old = 0;
        VirtualProtect(m_pPages + m_PageSize, m_PageSize, PAGE_NOACCESS, &l_Old);
    }
    ~cGuardedText()
    {
        VirtualFree(m_pPages, 0, MEM_RELEASE);
        SetUnhandledExceptionFilter(m_PreviousFilter);
    }
    cGuardedText(const cGuardedText&) = delete;
    cGuardedText& operator=(const cGuardedText&) = delete;

    // The text with its NUL right before the unreadable page; valid until the next Place.
    const char* Place(const std::string& a_Text)
    {
        char* l_pText = m_pPages + m_PageSize - a_Text.size() - 1;
        std::memcpy(l_pText, a_Text.c_str(), a_Text.size() + 1);
        return l_pText;
    }

private:
    LPTOP_LEVEL_EXCEPTION_FILTER m_PreviousFilter;
    DWORD m_PageSize = 0;
    char* m_pPages = nullptr;
};

} // namespace nKavriTest
