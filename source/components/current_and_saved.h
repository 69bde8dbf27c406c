// A mutable field of a component: the current value, which changes take effect in, and the saved one,
// which is what was last accepted.
#pragma once

#include "qxkrel/status.h"

#include <new>
#include <source_location>
#include <utility>

namespace nKavri_3_0
{

template <class tValue>
class tCurrentAndSaved
{
public:
    tCurrentAndSaved() = default;
    explicit tCurrentAndSaved(const tValue& a_rValue) : m_Current(a_rValue), m_Saved(a_rValue) {}

    tValue& Current() { return m_Current; }
    const tValue& Current() const { return m_Current; }
    const tValue& Saved() const { return m_Saved; }
    bool IsModified() const { return !(m_Current == m_Saved); }

    // Saved := current. Copying a container may throw std::bad_alloc; callers turn that into a status.
    void Accept() { m_Saved = m_Current; }
    // Exchanges the two; never allocates.
    void Revert() noexcept { std::swap(m_Current, m_Saved); }
    // Both values at once, for construction.
    void Reset(const tValue& a_rValue)
    {
        m_Current = a_rValue;
        m_Saved = a_rValue;
    }

private:
    tValue m_Current{};
    tValue m_Saved{};
};

// Runs a_Accept, which copies current values to saved ones, even when the status already holds an error;
// memory exhaustion inside it is reported as -52000.
template <class tAccept>
void AcceptAll(nQXKRELS100::tStatus& a_rStatus, tAccept&& a_Accept,
               std::source_location a_Where = std::source_location::current())
{
    try
    {
        a_Accept();
    }
    catch (const std::bad_alloc&)
    {
        nQXKRELS100::Fail(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull, a_Where);
    }
}

} // namespace nKavri_3_0
