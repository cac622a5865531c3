// The element records of a tab and the matching of a refresh's properties onto them.
#include "RuiTabElements.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiObjects.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"

namespace RUI {

namespace {

using TLX::Threading::CThrowState;

// The element of the catch-all records: column 0, width 2.
const ELEMENT_DESC kDefaultElement = {ELEMENT_DEFAULT, 0x200, 0};

} // namespace

void TAB_CURSOR::SwitchTo(std::uint64_t objectId) {
    if (objectId == 0 || objectId == cachedId)
        return;
    PI::CObject *current = nullptr, *next = nullptr;
    if (objectId == tabObjectId) {
        current = tabCurrent;
        next = tabNew;
    } else if (!mpx || !mpx->LookUp3(objectId, &current, &next)) {
        cachedId = 0;
        changed = false;
        cachedCurrent = cachedNew = nullptr;
        return;
    }
    cachedId = objectId;
    cachedCurrent = current;
    cachedNew = next;
    changed = current && current->GetID() != 0 &&
              (!next || current->GetChangeCount() != next->GetChangeCount());
}

void BuildElements(const GROUP_DESC* groups, std::uint32_t groupCount, std::uint64_t objectId,
                   std::vector<TAB_ELEMENT>& elements) {
    CThrowState ts;
    try {
        std::size_t total = groupCount + 1;
        for (std::uint32_t g = 0; g < groupCount; ++g)
            total += groups[g].elementCount;
        elements.reserve(elements.size() + total);
        for (std::uint32_t g = 0; g < groupCount; ++g) {
            const GROUP_DESC& group = groups[g];
            TAB_ELEMENT own;
            own.group = &group;
            own.row = static_cast<std::int32_t>(g);
            own.width = 1;
            own.objectId = objectId;
            elements.push_back(std::move(own));
            std::int32_t row = -1, previousColumn = 0, previousWidth = 1;
            bool frameOpen = false;
            std::int32_t frameRow = 0, frameColumn = 0, frameWidth = 0;
            for (std::uint64_t e = 0; e < group.elementCount; ++e) {
                const ELEMENT_DESC& element = group.elements[e];
                const std::int32_t column = element.Column(), width = element.Width();
                if (column < previousColumn + previousWidth)
                    ++row;
                previousColumn = column;
                previousWidth = width;
                TAB_ELEMENT record;
                record.element = &element;
                record.group = &group;
                record.row = row;
                record.column = column;
                record.width = width;
                record.propertyId = element.element;
                record.objectId = objectId;
                elements.push_back(std::move(record));
                if (element.element == FRAME_START) {
                    if (frameOpen)
                        TLX_RAISE(ts, ERR_LAYOUT, "Gruppe[%d], Property[%d]", static_cast<int>(g),
                                  static_cast<int>(e));
                    frameOpen = true;
                    frameRow = row;
                    frameColumn = column;
                    frameWidth = width;
                    row = -1;
                    previousColumn = 0;
                } else if (element.element == FRAME_END) {
                    if (!frameOpen)
                        TLX_RAISE(ts, ERR_LAYOUT, "Gruppe[%d], Property[%d]", static_cast<int>(g),
                                  static_cast<int>(e));
                    frameOpen = false;
                    row = frameRow;
                    previousColumn = frameColumn;
                    previousWidth = frameWidth;
                }
            }
        }
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

bool MatchProperties(const PI::CObject& object, std::uint32_t tabKind,
                     std::vector<TAB_ELEMENT>& elements,
                     const std::function<void()>& beforeAppend) {
    bool appended = false;
    for (const PI::CProperty& property : object.GetProperties()) {
        const auto id = static_cast<std::uint32_t>(property.GetID());
        TAB_ELEMENT* found = nullptr;
        for (TAB_ELEMENT& record : elements) {
            if (record.element && record.propertyId == id) {
                found = &record;
                break;
            }
        }
        if (found) {
            found->newProperty = &property;
            continue;
        }
        if (property.GetIsSettable() ? tabKind == TAB_CONTROL : tabKind != TAB_CONTROL)
            continue;
        if (elements.empty())
            continue;
        if (beforeAppend)
            beforeAppend();
        TAB_ELEMENT record;
        record.element = &kDefaultElement;
        // The catch-all is the last group of every tab that has groups.
        record.group = elements.back().group;
        record.row = static_cast<std::int32_t>(elements.size());
        record.width = 2;
        record.propertyId = id;
        record.objectId = elements.front().objectId;
        record.newProperty = &property;
        if (elements.size() == elements.capacity())
            elements.reserve(elements.capacity() + 64);
        elements.push_back(std::move(record));
        appended = true;
    }
    return appended;
}

void FindEditorEntry(TAB_ELEMENT& record, std::int32_t objectType, std::uint32_t tabKind) {
    const std::uint32_t type =
        record.newProperty ? static_cast<std::uint32_t>(record.newProperty->GetType()) : EDITOR_ANY;
    record.editorEntry = &RUI::FindEditorEntry(record.propertyId, type,
                                               static_cast<std::uint32_t>(objectType), tabKind);
}

bool IsPropertyShownOnTab(const PI::CProperty& property, std::uint32_t tabKind) {
    if ((property.GetSupportedClients() & CLIENT_GUI) == 0)
        return false;
    return tabKind != TAB_SETTINGS || property.GetIsSettable();
}

bool IsRecordShown(const TAB_ELEMENT& record, bool propertyShownOnTab) {
    if (!record.element || !record.editorEntry || record.editorEntry->creates == EditorKind::NONE ||
        record.propertyId < 30000 || record.element->Width() == 0 || !record.newProperty)
        return false;
    if (record.element->DisplayFlags() == DISPLAY_ONLY_WHEN_NOT_SETTABLE)
        return !record.newProperty->GetIsSettable();
    return propertyShownOnTab;
}

} // namespace RUI
