// Retry with a delay, for work that another process may hold up for a moment: a file being replaced or
// kept open.
#pragma once

#include "types.h"

#include <windows.h>

namespace nQXKREL000
{

// Calls a_Try (which returns whether it succeeded) up to a_Tries times, a_DelayMs apart, and returns
// whether a try succeeded. With a_PauseAfterLast a last failed try is followed by the pause as well.
template <class tTry>
bool RetryWithDelay(u32 a_Tries, u32 a_DelayMs, bool a_PauseAfterLast, tTry&& a_Try)
{
    for (u32 l_Try = 1; l_Try <= a_Tries; ++l_Try)
    {
        if (a_Try()) return true;
        if (a_PauseAfterLast || l_Try < a_Tries) Sleep(a_DelayMs);
    }
    return false;
}

} // namespace nQXKREL000
