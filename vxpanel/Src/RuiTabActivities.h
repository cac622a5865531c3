// The activities tab: the background activities that run below the selected object (rebuilds,
// initialisations, checks, migrations, patrol reads, copy-backs and the others of
// RuiActivities.def), one group box per group key, each object with its name and, per running
// activity, a label and a progress bar with the remaining time.
//
// Every refresh collects the activities anew from the tree contexts below the tab's tree context
// (CollectActivities) and compares the groups with the shown ones: a group whose key and objects
// are unchanged keeps its contexts and client components (its bars only get their new values); any
// other group is built anew, and a group that went is deleted. When the tab is not the current one
// a refresh only decides whether the tab has a header. The list is held under the session's
// activity lock while it changes.
#pragma once

#include "RuiActivityList.h"
#include "RuiTabs.h"

#include <cstdint>
#include <vector>

namespace RUI {

// Collects into list (emptied first) the objects below and of the tree context root whose newest
// copy has a running activity, in tree order and grouped: the objects of an adapter's subtree under
// the adapter's id, the adapter's own entry (no activity of its own) heading the group; objects
// outside any adapter under outerKey, with an entry of outerKey heading their group. At most
// ACTIVITY_LIST::MAX_ENTRIES entries, heads included; further activities are left out.
void CollectActivities(CMpx& mpx, const CContextJT2MPX& root, std::uint64_t outerKey,
                       ACTIVITY_LIST& list);

// One group of a collection: its key, the two copies of its object and the entries of the objects
// with a running activity.
struct ACTIVITY_GROUP {
    std::uint64_t key = 0;
    PI::CObject* current = nullptr;
    PI::CObject* newest = nullptr;
    std::vector<ACTIVITY_ENTRY> entries;
};

// Puts the groups with activities into list (emptied first), in order, each headed by an entry of
// its own object, as far as MAX_ENTRIES goes: a group starts only where its head and one activity
// fit, and the activities beyond the room are left out.
void FillActivityList(std::vector<ACTIVITY_GROUP>& groups, ACTIVITY_LIST& list);

// Whether the newest activity property says that something runs: a list whose first value is
// not IDLE, a text that is not empty, a single value that is not IDLE.
bool IsActivityRunning(const PI::CProperty& activity);

class CCtx_TabActivities : public CCtx_TabControl {
public:
    explicit CCtx_TabActivities(const TAB_PARAM& param);
    // Deletes the groups before the entries that own their records.
    ~CCtx_TabActivities() override;

    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    // Empties the content, deletes the groups and erases the entries.
    void Clear() override;

    ACTIVITY_LIST m_List;

private:
    // Removes a group from the tab; the context that followed it.
    std::list<CContextJT2MPX*>::iterator DeleteGroup(std::list<CContextJT2MPX*>::iterator group);
};

} // namespace RUI
