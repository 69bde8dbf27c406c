#include "thread_controller.h"

#include <windows.h>

#include <process.h>

namespace nQXKREL000
{

using nQXKRELS100::Fail;

namespace
{

constexpr unsigned kDefaultStackSize = 0;
constexpr unsigned kStartAtOnce = 0;
constexpr const wchar_t* kThreadName = L"kavri";

void CallRun(iThread* a_pRunnable)
{
    a_pRunnable->Run();
}

// Names the thread for debuggers. The facility is looked up at run time, so an older system without it
// simply leaves the thread unnamed.
void NameThread(HANDLE a_Thread)
{
    using tSetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const tSetThreadDescription s_pSetThreadDescription = [] {
        const HMODULE l_Kernel = GetModuleHandleW(L"kernel32.dll");
        if (!l_Kernel) return static_cast<tSetThreadDescription>(nullptr);
        return reinterpret_cast<tSetThreadDescription>(
            reinterpret_cast<void*>(GetProcAddress(l_Kernel, "SetThreadDescription")));
    }();
    if (s_pSetThreadDescription) s_pSetThreadDescription(a_Thread, kThreadName);
}

} // namespace

unsigned __stdcall tThreadController::ThreadEntry(void* a_pRecord)
{
    const tThreadRecord* l_pRecord = static_cast<const tThreadRecord*>(a_pRecord);
    SetEvent(l_pRecord->m_Entered.Get());
    l_pRecord->m_pTrampoline(l_pRecord->m_pRunnable);
    return 0;
}

void tThreadController::Start(iThread* a_pRunnable, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Record.m_Running) return Fail(a_rStatus, nQXKRELS100::kKRELStatusThreadRunning);
    if (m_Record.m_Created) ReleaseThread();
    CreateThread(a_pRunnable, a_rStatus);
}

void tThreadController::CreateThread(iThread* a_pRunnable, tStatus& a_rStatus)
{
    m_Record.m_Created = false;
    m_Record.m_Running = false;
    if (a_rStatus.IsError()) return;
    if (!a_pRunnable) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInvalidParameter);
    m_Record.m_pRunnable = a_pRunnable;
    m_Record.m_pTrampoline = CallRun;
    m_Record.m_Entered.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_Record.m_Entered.IsValid()) return Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);

    // The record stays untouched until the owner has joined the thread, which reads it through this pointer.
    const uintptr_t l_Handle =
        _beginthreadex(nullptr, kDefaultStackSize, ThreadEntry, &m_Record, kStartAtOnce, &m_Record.m_ThreadId);
    if (l_Handle == 0) return Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);
    m_Record.m_Thread.Reset(reinterpret_cast<HANDLE>(l_Handle));
    // Until the thread enters its body it may be inside the runtime's start-up, which takes the heaps' locks.
    // A thread that ends before (killed by another) does not keep the caller waiting.
    const HANDLE l_Entered[] = {m_Record.m_Entered.Get(), m_Record.m_Thread.Get()};
    WaitForMultipleObjects(2, l_Entered, FALSE, INFINITE);

    // From here the thread runs the runnable, so the controller keeps it as created and running whatever
    // happens next: the owner must still stop and join it.
    m_Record.m_Created = true;
    m_Record.m_Running = true;
    if (GetThreadPriority(m_Record.m_Thread.Get()) != THREAD_PRIORITY_NORMAL &&
        !SetThreadPriority(m_Record.m_Thread.Get(), THREAD_PRIORITY_NORMAL))
        Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);
    NameThread(m_Record.m_Thread.Get());
}

void tThreadController::Join()
{
    if (m_Record.m_Created) WaitForSingleObject(m_Record.m_Thread.Get(), INFINITE);
    m_Record.m_Running = false;
}

void tThreadController::ReleaseThread()
{
    m_Record.m_Thread.Reset();
    m_Record.m_Entered.Reset();
    m_Record.m_ThreadId = 0;
    m_Record.m_Created = false;
}

} // namespace nQXKREL000
