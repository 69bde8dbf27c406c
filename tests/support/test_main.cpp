// The main of every test program: a child run when asked for one, GoogleTest otherwise. No test runs
// outside a throw-away Wine prefix.
#include "test_support.h"

#include <gmock/gmock.h>

int wmain(int a_Argc, wchar_t** a_Argv)
{
    nKavriTest::RequireThrowAwayPrefix("kavri test");
    int l_ExitCode = 0;
    if (nKavriTest::RunChildIfAsked(a_Argc, a_Argv, l_ExitCode)) return l_ExitCode;
    testing::InitGoogleMock(&a_Argc, a_Argv);
    return RUN_ALL_TESTS();
}
