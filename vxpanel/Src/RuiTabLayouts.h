// The static tab layouts: per context class, the tabs its objects show in the tab pane, the groups
// of each tab and the elements of each group in the order they are listed. The records are built
// once, on the first look-up, from the rows of RuiTabLayouts.def and never change afterwards, so
// any thread may read them.
#pragma once

#include <cstdint>
#include <string_view>

namespace RUI {

// Layout elements that are not properties.
inline constexpr std::uint32_t FRAME_START = 0;
inline constexpr std::uint32_t FRAME_END = 1;
inline constexpr std::uint32_t SEPARATOR_START = 2;
inline constexpr std::uint32_t SEPARATOR_END = 3;

// Tab kinds: the class the tab pane creates for the tab.
enum TabKind : std::uint32_t {
    TAB_CONTROL = 0,
    TAB_SETTINGS = 1,
    TAB_ACTIVITIES = 2,
    TAB_ARRAY_LAYOUT = 3,
    TAB_DISK_LAYOUT = 4,
    TAB_SCHEDULER_LAYOUT = 5,
};

// The message id of the catch-all group "Misc. properties".
inline constexpr std::uint32_t GRPHDR_UNKNOWN = 35667;

// Display flags of an element: shown only while its property is not settable.
inline constexpr std::uint8_t DISPLAY_ONLY_WHEN_NOT_SETTABLE = 1;

struct ELEMENT_DESC {
    // A property id of the core, or FRAME_START .. SEPARATOR_END.
    std::uint32_t element;
    // Four bytes, lowest first: grid column, width in columns (0: never shown), display flags and
    // class (always 0). 0x202 is column 2 with width 2, 0x10200 column 0, width 2, display flags 1.
    std::uint32_t flags;
    // Message id of a frame's or separator's header (0: none); 0 for other elements.
    std::uint32_t header;

    std::uint8_t Column() const { return static_cast<std::uint8_t>(flags & 0xFF); }
    std::uint8_t Width() const { return static_cast<std::uint8_t>((flags >> 8) & 0xFF); }
    std::uint8_t DisplayFlags() const { return static_cast<std::uint8_t>((flags >> 16) & 0xFF); }
};

struct GROUP_DESC {
    // Message id of the header; 0 titles the group with the object's display name.
    std::uint32_t header;
    std::uint64_t elementCount;
    // Null (with count 0) for the catch-all group.
    const ELEMENT_DESC* elements;
};

struct TAB_DESC {
    std::uint32_t title;
    std::uint32_t kind;
    // Null for the tabs of kinds 2 to 4.
    const GROUP_DESC* groups;
    std::uint32_t groupCount;
};

struct TAB_LAYOUT {
    std::uint32_t tabCount;
    const TAB_DESC* tabs;
};

// The layout of a context class (its name, "CCtx_Adapter"); a class without a layout of its own
// gets the default layout.
const TAB_LAYOUT& GetTabLayout(std::string_view contextClass);

} // namespace RUI
