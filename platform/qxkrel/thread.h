// A runnable body for a thread of the library, started by tThreadController.
#pragma once

namespace nQXKREL000
{

class iThread
{
public:
    virtual ~iThread() = default;
    // The thread's body; the thread ends when it returns.
    virtual void Run() = 0;
};

} // namespace nQXKREL000
