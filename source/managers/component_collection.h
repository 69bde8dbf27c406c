// What each manager holds: its components in a map ordered by handle, the components taken out of the map
// during the current change set (still owned), and the handles added during it; with the steps of a change
// set that the three managers share.
#pragma once

#include "components/component.h"
#include "components/component_key.h"
#include "notifications/notification_manager.h"
#include "notifications/notification_record.h"
#include "notifications/status_codes.h"
#include "qxkrel/status.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace nKavri_3_0
{

// Posts {type, handle, kind, session} to every session. A post that fails loses that record only.
inline void PostComponentRecord(u32 a_Type, iComponent& a_rComponent, u64 a_Session)
{
    tStatus l_Status;
    cNotificationManager::PostToAll(
        MakeNotificationRecord(a_Type, a_rComponent.GetHandle(), KindOf(a_rComponent), a_Session), l_Status);
}

// Invariants between change sets: both lists are empty. Inside one, a component is in the map or in the
// removed list, never in both, and the added list names only handles that were put into the map. Loops
// over the map run in ascending handle order. Used under the system state lock only.
template <class tComponent>
class tComponentCollection
{
public:
    using tMap = std::map<u64, std::unique_ptr<tComponent>>;
    using tRemovedList = std::list<std::pair<u64, std::unique_ptr<tComponent>>>;

    tComponentCollection() = default;
    tComponentCollection(const tComponentCollection&) = delete;
    tComponentCollection& operator=(const tComponentCollection&) = delete;
    // The removed components go first: the map's may still name them.
    ~tComponentCollection() { Clear(); }

    tMap& Map() { return m_Map; }
    const tMap& Map() const { return m_Map; }
    tRemovedList& Removed() { return m_Removed; }
    const tRemovedList& Removed() const { return m_Removed; }
    const std::list<u64>& Added() const { return m_Added; }

    tComponent* Find(u64 a_Handle) const
    {
        auto l_Entry = m_Map.find(a_Handle);
        return l_Entry == m_Map.end() ? nullptr : l_Entry->second.get();
    }
    // Whether a component of the map has a key equal to a_rKey: no two components of the model share one.
    bool HoldsKey(const cPxiComponentKey& a_rKey) const
    {
        return std::any_of(m_Map.begin(), m_Map.end(),
                           [&](const auto& a_rEntry) { return a_rEntry.second->MatchesKey(a_rKey); });
    }
    // The handles of the map as they are now, so that a loop may take components out of the map.
    std::vector<u64> Handles() const
    {
        std::vector<u64> l_Handles;
        l_Handles.reserve(m_Map.size());
        for (const auto& l_rEntry : m_Map) l_Handles.push_back(l_rEntry.first);
        return l_Handles;
    }
    bool IsAdded(u64 a_Handle) const { return std::find(m_Added.begin(), m_Added.end(), a_Handle) != m_Added.end(); }
    bool HasAddedOrRemoved() const { return !m_Removed.empty() || !m_Added.empty(); }

    // The handles of the added components still in the map, in the order they were added.
    template <class tVisit>
    void ForEachAddedInMap(tVisit&& a_Visit) const
    {
        for (u64 l_Handle : m_Added)
        {
            if (tComponent* l_pComponent = Find(l_Handle)) a_Visit(*l_pComponent);
        }
    }

    // Puts a new component into the map and the added list, and returns it: -313038 for null, -313042 for a
    // handle that the map holds already. The component is deleted when it cannot be inserted; null is
    // returned then.
    tComponent* InsertAdded(std::unique_ptr<tComponent> a_pComponent, tStatus& a_rStatus)
    {
        if (a_rStatus.IsError()) return nullptr;
        if (!a_pComponent)
        {
            Fail(a_rStatus, kStatusInvalidArgument);
            return nullptr;
        }
        const u64 l_Handle = a_pComponent->GetHandle();
        if (m_Map.count(l_Handle) != 0)
        {
            Fail(a_rStatus, kStatusDuplicateId);
            return nullptr;
        }
        tComponent* l_pInserted = nullptr;
        CatchBadAlloc(a_rStatus, [&] {
            m_Added.push_back(l_Handle);
            try
            {
                l_pInserted = m_Map.emplace(l_Handle, std::move(a_pComponent)).first->second.get();
            }
            catch (...)
            {
                m_Added.pop_back();
                throw;
            }
        });
        return l_pInserted;
    }

    // Moves the component of a_Handle from the map to the removed list; a handle not in the map is ignored.
    void MoveToRemoved(u64 a_Handle, tStatus& a_rStatus)
    {
        auto l_Entry = m_Map.find(a_Handle);
        if (l_Entry == m_Map.end()) return;
        CatchBadAlloc(a_rStatus, [&] {
            m_Removed.emplace_back(a_Handle, std::move(l_Entry->second));
            m_Map.erase(l_Entry);
        });
    }

    // Takes a component added in the current change set out at once and deletes it; nothing is posted for
    // it. False when a_Handle is not an added component of the map.
    bool DiscardAdded(u64 a_Handle)
    {
        auto l_Added = std::find(m_Added.begin(), m_Added.end(), a_Handle);
        auto l_Entry = m_Map.find(a_Handle);
        if (l_Added == m_Added.end() || l_Entry == m_Map.end()) return false;
        m_Added.erase(l_Added);
        m_Map.erase(l_Entry);
        return true;
    }

    // Accepts the changes of the components in the map (a new component posts no changed record, only its
    // added one), then posts the removed records and deletes those components, then posts the added
    // records, when a_Notify is set; a component that came and went within the change set posts nothing.
    // Both lists are empty afterwards. Each component accepts with a status of its own, so that a changed
    // record that cannot be posted does not keep the ones after it from being posted; the first failure is
    // reported.
    void Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
    {
        if (a_rStatus.IsError()) return;
        tStatus l_First;
        for (auto& [l_Handle, l_pComponent] : m_Map)
        {
            tStatus l_One;
            l_pComponent->AcceptChanges(a_Session, a_Notify && !IsAdded(l_Handle), l_One);
            if (!l_First.IsError()) l_First.MergeFrom(l_One);
        }
        a_rStatus.MergeFrom(l_First);
        while (!m_Removed.empty())
        {
            // A component added and removed within this change set was never announced: it leaves unheard.
            if (a_Notify && !IsAdded(m_Removed.front().first))
                PostComponentRecord(kNotifyRemoved, *m_Removed.front().second, a_Session);
            m_Removed.pop_front();
        }
        if (a_Notify)
        {
            ForEachAddedInMap(
                [&](tComponent& a_rComponent) { PostComponentRecord(kNotifyAdded, a_rComponent, a_Session); });
        }
        m_Added.clear();
    }

    // The membership part of a revert: the removed components go back into the map, and the added ones
    // leave it for the removed list, to be deleted by the next Finish. With a_RefuseDuplicates a removed
    // component whose handle the map holds gives -313042 and stays, with the rest of the list; without, it
    // simply stays in the removed list.
    void RevertMembership(bool a_RefuseDuplicates, tStatus& a_rStatus)
    {
        if (a_rStatus.IsError()) return;
        tRemovedList l_Kept;
        while (!m_Removed.empty())
        {
            auto& l_rEntry = m_Removed.front();
            if (m_Map.count(l_rEntry.first) != 0)
            {
                if (a_RefuseDuplicates) return Fail(a_rStatus, kStatusDuplicateId);
                l_Kept.splice(l_Kept.end(), m_Removed, m_Removed.begin());
                continue;
            }
            bool l_Moved = false;
            CatchBadAlloc(a_rStatus, [&] {
                m_Map.emplace(l_rEntry.first, std::move(l_rEntry.second));
                l_Moved = true;
            });
            if (!l_Moved) return;
            m_Removed.pop_front();
        }
        m_Removed.splice(m_Removed.end(), l_Kept);
        while (!m_Added.empty())
        {
            MoveToRemoved(m_Added.front(), a_rStatus);
            if (a_rStatus.IsError()) return;
            m_Added.pop_front();
        }
    }

    // Undoes the change set: RevertMembership, then every component of the map takes back its saved values
    // and keeps them as accepted, so that nothing of the change set can come back with a later revert. Each
    // component reverts with a status of its own, so that one that fails does not leave the components after
    // it to accept the abandoned changes; the first failure is reported.
    void Revert(bool a_RefuseDuplicates, tStatus& a_rStatus)
    {
        RevertMembership(a_RefuseDuplicates, a_rStatus);
        if (a_rStatus.IsError()) return;
        tStatus l_First;
        for (auto& l_rEntry : m_Map)
        {
            tStatus l_One;
            l_rEntry.second->Revert(l_One);
            l_rEntry.second->AcceptChanges(0, false, l_One);
            if (!l_First.IsError()) l_First.MergeFrom(l_One);
        }
        a_rStatus.MergeFrom(l_First);
    }

    // Deletes every component, removed ones first.
    void Clear()
    {
        m_Removed.clear();
        m_Added.clear();
        m_Map.clear();
    }

private:
    tMap m_Map;
    tRemovedList m_Removed;
    std::list<u64> m_Added;
};

} // namespace nKavri_3_0
