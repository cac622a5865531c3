// The activities tab and the collection of the activities from the tree.
#include "RuiTabActivities.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "PiObjects.h"
#include "PiPluginHelper.h"

#include "TlxSync.h"
#include "TlxTrace.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace RUI {

namespace {

constexpr unsigned TRACE_GROUPS = 0x10;

bool Valid(const PI::CObject* object) {
    return object && object->GetID() != 0;
}

ACTIVITY_ENTRY Entry(std::uint64_t key, std::uint64_t id, PI::CObject* current,
                     PI::CObject* newest) {
    ACTIVITY_ENTRY entry;
    entry.groupKey = key;
    entry.objectId = id;
    entry.current = current;
    entry.newest = newest;
    if (Valid(current))
        entry.currentActivity = GetPropertyN(*current, PI::PROP_ACTIVITY, 0);
    if (Valid(newest))
        entry.newestActivity = GetPropertyN(*newest, PI::PROP_ACTIVITY, 0);
    return entry;
}

class CCollection {
public:
    CCollection(CMpx& mpx, std::uint64_t outerKey) : m_Mpx(mpx) {
        PI::CObject *current = nullptr, *newest = nullptr;
        m_Mpx.LookUp3(outerKey, &current, &newest);
        m_Groups.push_back({outerKey, current, newest, {}});
    }

    void Walk(const CContextJT2MPX& context, std::size_t group) {
        PI::CObject *current = nullptr, *newest = nullptr;
        TLX_TRACE(TRACE_CORE_CALLS, "Before LookUp3()");
        m_Mpx.LookUp3(context.m_ObjID, &current, &newest);
        TLX_TRACE(TRACE_CORE_CALLS, "After LookUp3()");
        if (!Valid(newest)) {
            TLX_TRACE(TRACE_DETAILS, "ObjID=0x0%x was gone no activities anymore",
                      context.m_ObjID & 0xFFFFFF);
        } else {
            // An adapter heads a group of its own (unless it is the outer group's object).
            if (PI::CPluginHelper::IsAdapterType(newest->GetType()) &&
                m_Groups[group].key != context.m_ObjID) {
                m_Groups.push_back({context.m_ObjID, current, newest, {}});
                group = m_Groups.size() - 1;
            }
            const PI::CProperty* activity = GetPropertyN(*newest, PI::PROP_ACTIVITY, 0);
            if (activity && IsActivityRunning(*activity))
                m_Groups[group].entries.push_back(
                    Entry(m_Groups[group].key, context.m_ObjID, current, newest));
        }
        for (const CContextJT2MPX* child : context.m_Children)
            Walk(*child, group);
    }

    void Fill(ACTIVITY_LIST& list) { FillActivityList(m_Groups, list); }

private:
    CMpx& m_Mpx;
    std::vector<ACTIVITY_GROUP> m_Groups;
};

// The object ids of the group of entries [first, end).
std::vector<std::uint64_t> Members(const ACTIVITY_LIST& list, std::size_t first, std::size_t end) {
    std::vector<std::uint64_t> ids;
    for (std::size_t i = first; i < end; ++i)
        ids.push_back(list.entries[i].objectId);
    return ids;
}

} // namespace

void FillActivityList(std::vector<ACTIVITY_GROUP>& groups, ACTIVITY_LIST& list) {
    list.entries.clear();
    for (ACTIVITY_GROUP& group : groups) {
        for (ACTIVITY_ENTRY& entry : group.entries) {
            const bool head = list.entries.empty() || list.entries.back().groupKey != group.key;
            // A head needs room for one activity after it.
            if (list.entries.size() + (head ? 2 : 1) > ACTIVITY_LIST::MAX_ENTRIES) {
                TLX_TRACE(TRACE_DETAILS,
                          "No insert ObjID=0x%x to activity list because size=%d capacity=%d",
                          entry.objectId & 0xFFFFFF, static_cast<int>(list.entries.size()),
                          static_cast<int>(ACTIVITY_LIST::MAX_ENTRIES));
                continue;
            }
            if (head)
                list.entries.push_back(Entry(group.key, group.key, group.current, group.newest));
            list.entries.push_back(std::move(entry));
        }
    }
    list.refreshCursor = 0;
    list.refreshEnd = list.entries.size();
}

bool IsActivityRunning(const PI::CProperty& activity) {
    switch (activity.GetType()) {
    case PI::TYPE_STRING: {
        std::string text;
        activity.GetValue(text);
        return !text.empty();
    }
    default: {
        const std::vector<int> codes = ActivityCodes(activity);
        return !codes.empty() && codes.front() != PI::VAL_IDLE;
    }
    }
}

void CollectActivities(CMpx& mpx, const CContextJT2MPX& root, std::uint64_t outerKey,
                       ACTIVITY_LIST& list) {
    CCollection collection(mpx, outerKey);
    collection.Walk(root, 0);
    collection.Fill(list);
}

CCtx_TabActivities::CCtx_TabActivities(const TAB_PARAM& param) : CCtx_TabControl(param) {}

CCtx_TabActivities::~CCtx_TabActivities() {
    DeleteAllChildren();
    m_List.magic = 0;
    m_List.entries.clear();
}

void CCtx_TabActivities::Clear() {
    CCtx_TabControl::Clear();
    m_List.entries.clear();
}

std::list<CContextJT2MPX*>::iterator
CCtx_TabActivities::DeleteGroup(std::list<CContextJT2MPX*>::iterator group) {
    auto* context = static_cast<CCtx_TabGroup*>(*group);
    TLX_TRACE(TRACE_DETAILS, "Unlink and delete tab group obj=0x%x", context);
    RemoveComponent(context->GetComponent(), context);
    return DeleteChild(group);
}

bool CCtx_TabActivities::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    if (!Valid(next))
        return false;
    CTabHost& host = Host();
    TLX::Threading::CSyncGuard sg;
    TLX_TRACE(TRACE_LOCKS,
              "TopologyRefreshed() - before CCriticalSection m_ActivityLock.Enter(sg)");
    host.m_ActivityLock.Enter(sg);
    TLX_TRACE(TRACE_LOCKS, "TopologyRefreshed() - after CCriticalSection m_ActivityLock.Enter(sg)");

    ACTIVITY_LIST fresh;
    if (m_pTreeContext && m_pTreeContext->m_ObjID != 0 && host.m_pCurrentTreeContext)
        CollectActivities(mpx, *m_pTreeContext, m_ObjID, fresh);

    if (host.m_pCurrentTab != this) {
        // Only the header: the tab shows in the tab pane while something runs.
        if (!fresh.entries.empty())
            CreateContentPane();
        return false;
    }

    // The shown groups by their key, with the members they were built for.
    struct SHOWN {
        std::size_t first;
        std::vector<std::uint64_t> members;
        bool kept = false;
    };
    std::map<std::uint64_t, SHOWN> shown;
    for (std::size_t i = 0; i < m_List.entries.size(); i = m_List.GroupEnd(i))
        if (m_List.entries[i].data && m_List.entries[i].data->records.front().component)
            shown[m_List.entries[i].groupKey] = {i, Members(m_List, i, m_List.GroupEnd(i))};
    for (std::size_t i = 0; i < fresh.entries.size(); i = fresh.GroupEnd(i)) {
        auto found = shown.find(fresh.entries[i].groupKey);
        if (found != shown.end() && found->second.members == Members(fresh, i, fresh.GroupEnd(i)))
            found->second.kept = true;
    }
    // The groups whose objects changed or that went are deleted first, so that the groups built
    // anew take their places among the kept ones.
    for (const auto& [key, group] : shown) {
        if (group.kept)
            continue;
        TLX_TRACE(TRACE_GROUPS, "Before DeleteGroup(0x%x)", key & 0xFFFFFF);
        CContextJT2MPX* context = m_List.entries[group.first].data->records.front().component;
        DeleteGroup(std::find(m_Children.begin(), m_Children.end(), context));
    }

    TAB_CURSOR cursor;
    cursor.mpx = &mpx;
    cursor.tabObjectId = m_ObjID;
    cursor.tabCurrent = current;
    cursor.tabNew = next;
    Cursor at = m_Children.begin();
    for (std::size_t first = 0; first < fresh.entries.size(); first = fresh.GroupEnd(first)) {
        const std::size_t end = fresh.GroupEnd(first);
        ACTIVITY_ENTRY& head = fresh.entries[first];
        auto found = shown.find(head.groupKey);
        CCtx_TabGroup* group = nullptr;
        if (found != shown.end() && found->second.kept) {
            head.data = std::move(m_List.entries[found->second.first].data);
            group = static_cast<CCtx_TabGroup*>(head.data->records.front().component);
            at = std::next(std::find(m_Children.begin(), m_Children.end(), group));
        } else {
            TLX_TRACE(TRACE_GROUPS, "Before CreateGroup()");
            ACTIVITY_DATA& data =
                BuildActivityGroup(fresh, first, end, m_ObjID, next->GetType(), TAB_ACTIVITIES);
            const COMPONENT_PARAM param{&host, this, &data.records.front(), head.objectId};
            group = new CCtx_TabGroup(param);
            data.records.front().component = group;
            group->m_pParent = this;
            m_Children.insert(at, group);
        }
        // Every record of an activity carries its entry's activity: the separator, the name and
        // the activity itself are shown while it runs.
        std::vector<TAB_ELEMENT>& records = head.data->records;
        for (std::size_t record = 1; record < records.size(); ++record) {
            const ACTIVITY_ENTRY& entry = fresh.entries[first + 1 + (record - 1) / 4];
            records[record].property = entry.currentActivity;
            records[record].newProperty = entry.newestActivity;
        }
        CreateContentPane();
        records.front().property = records.front().newProperty = nullptr;
        cursor.SwitchTo(records.front().objectId);
        cursor.element = records.data();
        cursor.end = records.data() + records.size();
        group->TopologyRefreshed(mpx, cursor);
        for (TAB_ELEMENT& record : records) {
            record.property = record.newProperty;
            record.newProperty = nullptr;
        }
    }
    // The entries of the groups that went go with their data now that no context points into it.
    m_List.entries = std::move(fresh.entries);
    m_List.refreshCursor = 0;
    m_List.refreshEnd = m_List.entries.size();
    if (m_List.entries.empty())
        Release();
    return false;
}

} // namespace RUI
