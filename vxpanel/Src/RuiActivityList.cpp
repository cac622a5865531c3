// The activity list and the records of its shown groups.
#include "RuiActivityList.h"

#include "RuiActions.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "PiObjects.h"
#include "TlxTrace.h"

namespace RUI {

namespace {

constexpr std::uint32_t OBJECT_NAME = 29900;

// The four records of one activity: a separator over three columns, the name over three, the
// activity over two, and the end of the separator.
const ELEMENT_DESC kActivityElements[] = {
    {SEPARATOR_START, 0x300, 0},
    {OBJECT_NAME, 0x300, 0},
    {static_cast<std::uint32_t>(PI::PROP_ACTIVITY), 0x200, 0},
    {SEPARATOR_END, 0x000, 0},
};

} // namespace

std::vector<int> ActivityCodes(const PI::CProperty& activity) {
    switch (activity.GetType()) {
    case PI::TYPE_MULTIPLE_CHOICE: {
        std::vector<int> values, choices;
        activity.GetValue(values, choices);
        return values;
    }
    case PI::TYPE_STRING:
        return {};
    case PI::TYPE_CHOICE: {
        int value = 0;
        std::vector<int> choices;
        activity.GetValue(value, choices);
        return {value};
    }
    default: {
        std::uint64_t value = 0;
        activity.GetValue(value);
        return {static_cast<int>(value)};
    }
    }
}

bool SameActivities(const PI::CProperty& shown, const PI::CProperty& fresh) {
    return shown.GetType() == fresh.GetType() && ActivityCodes(shown) == ActivityCodes(fresh);
}

namespace {

// A progress in percent: plugins give it as a range or as a plain number.
int Percent(const PI::CProperty& progress) {
    switch (progress.GetType()) {
    case PI::TYPE_LONG: {
        std::uint64_t value = 0;
        progress.GetValue(value);
        return static_cast<int>(value);
    }
    case PI::TYPE_SIGNED_LONG: {
        std::int64_t value = 0;
        progress.GetValue(value);
        return static_cast<int>(value);
    }
    default: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        progress.GetValue(value, minimum, maximum, step);
        return value;
    }
    }
}

} // namespace

bool GetProgress(const PI::CObject& newest, const PI::CObject* current, int code,
                 PROGRESS& progress) {
    const std::int32_t id = ProgressPropertyOf(code);
    if (id == 0)
        return false;
    const PI::CProperty* fresh = GetPropertyN(newest, id, 0);
    if (!fresh)
        return false;
    progress.newest = Percent(*fresh);
    progress.current =
        current && current->GetID() != 0 ? Percent(GetProperty(*current, id)) : progress.newest;
    return true;
}

std::size_t ACTIVITY_LIST::GroupEnd(std::size_t first) const {
    std::size_t end = first;
    while (end < entries.size() && entries[end].groupKey == entries[first].groupKey)
        ++end;
    return end;
}

std::size_t ACTIVITY_LIST::EraseGroup(std::size_t index) {
    const std::size_t end = GroupEnd(index);
    if (entries[index].data)
        TLX_TRACE(TRACE_DETAILS, "Unlink and delete activity data obj=0x%x",
                  entries[index].objectId & 0xFFFFFF);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index),
                  entries.begin() + static_cast<std::ptrdiff_t>(end));
    refreshEnd = entries.size();
    return index;
}

ACTIVITY_DATA& BuildActivityGroup(ACTIVITY_LIST& list, std::size_t first, std::size_t end,
                                  std::uint64_t tabObjectId, std::int32_t objectType,
                                  std::uint32_t tabKind) {
    ACTIVITY_ENTRY& head = list.entries[first];
    if (head.data)
        TLX_TRACE(TRACE_DETAILS, "Clear old prop infos n=%d",
                  static_cast<int>(head.data->records.size()));
    head.data = std::make_unique<ACTIVITY_DATA>();
    ACTIVITY_DATA& data = *head.data;
    data.group.header = head.groupKey == tabObjectId ? ACTIVITY_LIST::OVERVIEW : 0;
    const std::size_t count = end - first;
    TLX_TRACE(TRACE_DETAILS, "The new group has n=%d activities", static_cast<int>(count - 1));
    data.records.reserve(4 * count - 3);
    TAB_ELEMENT own;
    own.group = &data.group;
    own.row = -1;
    own.width = 2;
    own.objectId = head.objectId;
    data.records.push_back(std::move(own));
    std::int32_t row = -1;
    for (std::size_t i = first + 1; i < end; ++i) {
        for (const ELEMENT_DESC& element : kActivityElements) {
            TAB_ELEMENT record;
            record.element = &element;
            record.group = &data.group;
            record.row = ++row;
            record.width = element.Width();
            record.propertyId = element.element;
            record.objectId = list.entries[i].objectId;
            FindEditorEntry(record, objectType, tabKind);
            data.records.push_back(std::move(record));
        }
    }
    data.group.elementCount = data.records.size();
    return data;
}

} // namespace RUI
