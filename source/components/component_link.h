// Non-owning links between components that can never dangle: a link becomes null when its target is
// destroyed. The target keeps the links that point to it in an intrusive list, so linking never
// allocates and never fails. Links are used under the system state lock only.
#pragma once

namespace nKavri_3_0
{

class iComponent;

class cComponentLinkBase
{
public:
    iComponent* Target() const { return m_pTarget; }

protected:
    cComponentLinkBase() = default;
    ~cComponentLinkBase() { Reset(nullptr); }
    cComponentLinkBase(const cComponentLinkBase&) = delete;
    cComponentLinkBase& operator=(const cComponentLinkBase&) = delete;

    // Leaves the list of the old target, then joins that of the new one (null: no target).
    void Reset(iComponent* a_pTarget);

private:
    friend class iComponent;

    iComponent* m_pTarget = nullptr;
    cComponentLinkBase* m_pPrevious = nullptr; // neighbours in the target's list of incoming links
    cComponentLinkBase* m_pNext = nullptr;
};

// A link to a component of class tTarget (derived from iComponent). It reads like a plain pointer: it
// converts to tTarget*, and assigning a pointer or another link re-targets it. Copies link to the same
// target; moving is copying, so std::swap exchanges two links.
template <class tTarget>
class tComponentLink : public cComponentLinkBase
{
public:
    tComponentLink() = default;
    tComponentLink(tTarget* a_pTarget) { Reset(a_pTarget); } // NOLINT(google-explicit-constructor)
    tComponentLink(const tComponentLink& a_rOther) : cComponentLinkBase() { Reset(a_rOther.Get()); }
    tComponentLink(tComponentLink&& a_rOther) noexcept : cComponentLinkBase() { Reset(a_rOther.Get()); }
    ~tComponentLink() = default;

    tComponentLink& operator=(const tComponentLink& a_rOther)
    {
        Reset(a_rOther.Get());
        return *this;
    }
    tComponentLink& operator=(tComponentLink&& a_rOther) noexcept
    {
        Reset(a_rOther.Get());
        return *this;
    }
    tComponentLink& operator=(tTarget* a_pTarget)
    {
        Reset(a_pTarget);
        return *this;
    }

    tTarget* Get() const { return static_cast<tTarget*>(Target()); }
    operator tTarget*() const { return Get(); } // NOLINT(google-explicit-constructor)
    tTarget* operator->() const { return Get(); }
};

} // namespace nKavri_3_0
