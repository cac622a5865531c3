// The icon table and the status rules of the tree icons.
#include "RuiIcons.h"

#include <string>

namespace RUI {

namespace {

constexpr const char* kFiles[] = {
#define RUI_ICON(index, name, file) file,
#include "RuiIcons.def"
#undef RUI_ICON
};
static_assert(std::size(kFiles) == ICON_COUNT && ICON_COUNT == 78, "78 icons in table order");

struct STATUS_ICON {
    StatusRule rule;
    bool other;
    int status;
    unsigned icon;
};

constexpr STATUS_ICON kStatusIcons[] = {
#define RUI_STATUS_ICON(rule, status, icon) {StatusRule::rule, false, status, icon},
#define RUI_STATUS_OTHER(rule, icon) {StatusRule::rule, true, 0, icon},
#include "RuiStatusIcons.def"
#undef RUI_STATUS_OTHER
#undef RUI_STATUS_ICON
};

} // namespace

const char* IconFile(unsigned index) {
    return index < ICON_COUNT ? kFiles[index] : nullptr;
}

const SJT::PImageIcon& CIcon::Get() {
    if (!m_Icon.IsValid() && m_pFile)
        m_Icon.Create(std::string(IMAGE_FOLDER) + m_pFile);
    return m_Icon;
}

CIconTable::CIconTable() {
    for (unsigned i = 0; i < ICON_COUNT; ++i)
        m_Icons[i] = std::make_unique<CIcon>(kFiles[i]);
}

unsigned StatusIcon(StatusRule rule, int status) {
    for (const STATUS_ICON& row : kStatusIcons)
        if (row.rule == rule && (row.other || row.status == status))
            return row.icon;
    return ICON_COUNT;
}

std::string PluginIconFile(std::int32_t number) {
    return std::to_string(number) + ".gif";
}

} // namespace RUI
