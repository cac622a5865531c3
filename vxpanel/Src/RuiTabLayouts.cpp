// Builds the nested layout records from the flat rows of RuiTabLayouts.def. Every record lives in
// one static store made on the first call (a function-local static, so the first callers of two
// sessions cannot build it twice); the pointers inside the records point into vectors that are
// never resized after the build.
#include "RuiTabLayouts.h"

#include "PiIds.h"

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace RUI {

namespace {

enum class Row { LAYOUT, TAB, GROUP, PROP, FRAME, FRAME_END, SEPARATOR, SEPARATOR_END, CATCH_ALL };

struct LayoutRow {
    Row row;
    std::uint32_t a;
    std::uint32_t b;
    const char* classes;
};

constexpr LayoutRow kRows[] = {
#define RUI_LAYOUT(name, classes) {Row::LAYOUT, 0, 0, classes},
#define RUI_TAB(title, kind) {Row::TAB, title, kind, nullptr},
#define RUI_GROUP(header, count) {Row::GROUP, header, count, nullptr},
#define RUI_PROP(name, flags) {Row::PROP, PI::PROP_##name, flags, nullptr},
#define RUI_FIELD(name, flags) {Row::PROP, PI::name, flags, nullptr},
#define RUI_FRAME(header, flags) {Row::FRAME, header, flags, nullptr},
#define RUI_FRAME_END() {Row::FRAME_END, 0, 0, nullptr},
#define RUI_SEPARATOR(header) {Row::SEPARATOR, header, 0x200, nullptr},
#define RUI_SEPARATOR_END() {Row::SEPARATOR_END, 0, 0, nullptr},
#define RUI_CATCH_ALL(header) {Row::CATCH_ALL, header, 0, nullptr},
#include "RuiTabLayouts.def"
#undef RUI_LAYOUT
#undef RUI_TAB
#undef RUI_GROUP
#undef RUI_PROP
#undef RUI_FIELD
#undef RUI_FRAME
#undef RUI_FRAME_END
#undef RUI_SEPARATOR
#undef RUI_SEPARATOR_END
#undef RUI_CATCH_ALL
};

struct Store {
    // Deques: appending never moves the records that earlier pointers refer to.
    std::deque<std::vector<ELEMENT_DESC>> elements;
    std::deque<std::vector<GROUP_DESC>> groups;
    std::deque<std::vector<TAB_DESC>> tabs;
    std::deque<TAB_LAYOUT> layouts;
    std::map<std::string, const TAB_LAYOUT*, std::less<>> byClass;
    const TAB_LAYOUT* fallback = nullptr;

    Store() { Build(); }

    void Build();
    void FinishGroup(std::vector<GROUP_DESC>* groups, std::vector<ELEMENT_DESC>* elements,
                     std::uint64_t expected);
    void FinishTab(std::vector<TAB_DESC>* tabs, std::vector<GROUP_DESC>* groups);
};

// Closes the open group; a group whose rows disagree with its count is a broken table.
void Store::FinishGroup(std::vector<GROUP_DESC>* groupList, std::vector<ELEMENT_DESC>* elementList,
                        std::uint64_t expected) {
    if (elementList == nullptr) {
        return;
    }
    if (elementList->size() != expected) {
        throw std::logic_error("tab layout group of " + std::to_string(expected) +
                               " elements has " + std::to_string(elementList->size()));
    }
    groupList->back().elements = elementList->data();
    groupList->back().elementCount = elementList->size();
}

// Closes the open tab with its groups.
void Store::FinishTab(std::vector<TAB_DESC>* tabList, std::vector<GROUP_DESC>* groupList) {
    if (groupList == nullptr) {
        return;
    }
    tabList->back().groups = groupList->empty() ? nullptr : groupList->data();
    tabList->back().groupCount = static_cast<std::uint32_t>(groupList->size());
}

void Store::Build() {
    std::vector<TAB_DESC>* tabList = nullptr;
    std::vector<GROUP_DESC>* groupList = nullptr;
    std::vector<ELEMENT_DESC>* elementList = nullptr;
    std::uint64_t expected = 0;
    std::vector<std::string> classes;
    auto closeLayout = [&] {
        FinishGroup(groupList, elementList, expected);
        FinishTab(tabList, groupList);
        if (tabList == nullptr) {
            return;
        }
        layouts.push_back({static_cast<std::uint32_t>(tabList->size()), tabList->data()});
        for (const auto& name : classes) {
            byClass.emplace(name, &layouts.back());
        }
        if (fallback == nullptr) {
            fallback = &layouts.back();
        }
    };
    for (const auto& row : kRows) {
        switch (row.row) {
        case Row::LAYOUT: {
            closeLayout();
            tabList = &tabs.emplace_back();
            groupList = nullptr;
            elementList = nullptr;
            classes.clear();
            std::string_view rest = row.classes;
            while (!rest.empty()) {
                auto space = rest.find(' ');
                classes.emplace_back(rest.substr(0, space));
                rest = space == std::string_view::npos ? "" : rest.substr(space + 1);
            }
            break;
        }
        case Row::TAB:
            FinishGroup(groupList, elementList, expected);
            FinishTab(tabList, groupList);
            tabList->push_back({row.a, row.b, nullptr, 0});
            groupList = &groups.emplace_back();
            elementList = nullptr;
            break;
        case Row::GROUP:
        case Row::CATCH_ALL:
            FinishGroup(groupList, elementList, expected);
            groupList->push_back({row.a, 0, nullptr});
            elementList = row.row == Row::GROUP ? &elements.emplace_back() : nullptr;
            expected = row.b;
            break;
        case Row::PROP:
            elementList->push_back({row.a, row.b, 0});
            break;
        case Row::FRAME:
            elementList->push_back({FRAME_START, row.b, row.a});
            break;
        case Row::SEPARATOR:
            elementList->push_back({SEPARATOR_START, row.b, row.a});
            break;
        case Row::FRAME_END:
            elementList->push_back({FRAME_END, 0, 0});
            break;
        case Row::SEPARATOR_END:
            elementList->push_back({SEPARATOR_END, 0, 0});
            break;
        }
    }
    closeLayout();
}

const Store& TheStore() {
    static const Store store;
    return store;
}

} // namespace

const TAB_LAYOUT& GetTabLayout(std::string_view contextClass) {
    const auto& store = TheStore();
    auto found = store.byClass.find(contextClass);
    return found != store.byClass.end() ? *found->second : *store.fallback;
}

} // namespace RUI
