// The main of every test program: a child run when asked for one, GoogleTest otherwise. No test runs
// outside a throw-away Wine prefix.
#include "test_support.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace
{

// Wine would hand a crashed program to its debugger, which ends it with exit code 0: a crash or an
// undefined-behaviour trap must fail the test instead.
LONG WINAPI FailOnUnhandledException(EXCEPTION_POINTERS* a_pInfo)
{
    const auto* l_pRecord = a_pInfo->ExceptionRecord;
    std::fprintf(stderr, "unhandled exception 0x%08lX at %p\n", static_cast<unsigned long>(l_pRecord->ExceptionCode),
                 l_pRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 0xC0DE);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int wmain(int a_Argc, wchar_t** a_Argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(FailOnUnhandledException);
    nKavriTest::RequireThrowAwayPrefix("kavri test");
    int l_ExitCode = 0;
    if (nKavriTest::RunChildIfAsked(a_Argc, a_Argv, l_ExitCode)) return l_ExitCode;
    testing::InitGoogleMock(&a_Argc, a_Argv);
    return RUN_ALL_TESTS();
}
