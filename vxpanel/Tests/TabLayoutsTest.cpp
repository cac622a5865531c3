// The static tab layouts: the shape every tab framework relies on (catch-all group last, frames
// and separators closed, groups only on control and settings tabs), the rows of a few layouts
// as they stand, and the fall-back for classes without a layout of their own.
#include "RuiTabLayouts.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace RUI;

const char* const kClasses[] = {
    "CCtx_Default",     "CCtx_Adapter",
    "CCtx_PataAdapter", "CCtx_SataAdapter",
    "CCtx_ScsiAdapter", "CCtx_SasAdapter",
    "CCtx_PcieAdapter", "CCtx_SoftAdapter",
    "CCtx_UsbAdapter",  "CCtx_NetworkAdapter",
    "CCtx_PhyDevice",   "CCtx_PhyDrive",
    "CCtx_Printer",     "CCtx_Scanner",
    "CCtx_Worm",        "CCtx_Jukebox",
    "CCtx_Optical",     "CCtx_CDRom",
    "CCtx_Tape",        "CCtx_Processor",
    "CCtx_LogDrive",    "CCtx_Enclosure",
    "CCtx_SasSwitch",   "CCtx_SasPort",
    "CCtx_SataPort",    "CCtx_ScsiChannel",
    "CCtx_Battery",     "CCtx_Fan",
    "CCtx_PowerSupply", "CCtx_TemperatureSensor",
    "CCtx_Alarm",       "CCtx_System",
    "CCtx_Multiplexer", "CCtx_PlugIn",
    "CCtx_Network",     "CCtx_Group",
    "CCtx_Scheduler",   "CCtx_Task",
    "CCtx_FileLog",     "CCtx_SystemLog",
    "CCtx_MailLog",     "CCtx_CASServer",
    "CCtx_LDAPServer",
};

std::set<std::uint32_t> CatalogueIds() {
    struct Row {
        unsigned id;
        const char* key;
        const char* text;
    };
#define NLS_ROW(id, key, text) {id, key, text},
    static const Row rows[] = {
#include "Nls/NlsObjects.inc"
#include "Nls/NlsUserInterface.inc"
    };
#undef NLS_ROW
    std::set<std::uint32_t> ids;
    for (const auto& row : rows) {
        ids.insert(row.id);
    }
    return ids;
}

std::vector<std::uint32_t> Elements(const GROUP_DESC& group) {
    std::vector<std::uint32_t> ids;
    for (std::uint64_t i = 0; i < group.elementCount; ++i) {
        ids.push_back(group.elements[i].element);
    }
    return ids;
}

TEST(TabLayouts, EveryLayoutHasTheShapeTheTabFrameworkNeeds) {
    const auto catalogue = CatalogueIds();
    for (const char* name : kClasses) {
        SCOPED_TRACE(name);
        const TAB_LAYOUT& layout = GetTabLayout(name);
        ASSERT_GE(layout.tabCount, 1u);
        for (std::uint32_t t = 0; t < layout.tabCount; ++t) {
            const TAB_DESC& tab = layout.tabs[t];
            EXPECT_TRUE(catalogue.count(tab.title)) << tab.title;
            if (tab.kind >= TAB_ACTIVITIES) {
                EXPECT_EQ(tab.groups, nullptr);
                EXPECT_EQ(tab.groupCount, 0u);
                continue;
            }
            ASSERT_GE(tab.groupCount, 1u);
            const GROUP_DESC& last = tab.groups[tab.groupCount - 1];
            EXPECT_EQ(last.header, GRPHDR_UNKNOWN);
            EXPECT_EQ(last.elements, nullptr);
            EXPECT_EQ(last.elementCount, 0u);
            for (std::uint32_t g = 0; g + 1 < tab.groupCount; ++g) {
                const GROUP_DESC& group = tab.groups[g];
                EXPECT_TRUE(group.header == 0 || catalogue.count(group.header)) << group.header;
                ASSERT_NE(group.elements, nullptr);
                // Frames and separators are closed and never nested.
                std::uint32_t open = 0;
                for (std::uint64_t e = 0; e < group.elementCount; ++e) {
                    const ELEMENT_DESC& el = group.elements[e];
                    if (el.element == FRAME_START || el.element == SEPARATOR_START) {
                        EXPECT_EQ(open, 0u);
                        open = el.element + 1;
                        EXPECT_TRUE(el.header == 0 || catalogue.count(el.header)) << el.header;
                    } else if (el.element == FRAME_END || el.element == SEPARATOR_END) {
                        EXPECT_EQ(open, el.element);
                        EXPECT_EQ(el.flags, 0u);
                        open = 0;
                    } else {
                        EXPECT_GE(el.element, 30000u);
                        EXPECT_EQ(el.header, 0u);
                    }
                }
                EXPECT_EQ(open, 0u);
            }
        }
    }
}

TEST(TabLayouts, AdapterLayoutListsItsGroupsAsTheyStand) {
    const TAB_LAYOUT& layout = GetTabLayout("CCtx_SataAdapter");
    ASSERT_EQ(layout.tabCount, 3u);
    EXPECT_EQ(layout.tabs[0].title, 35608u);
    EXPECT_EQ(layout.tabs[0].kind, TAB_CONTROL);
    EXPECT_EQ(layout.tabs[1].title, 35610u);
    EXPECT_EQ(layout.tabs[1].kind, TAB_SETTINGS);
    EXPECT_EQ(layout.tabs[2].title, 35611u);
    EXPECT_EQ(layout.tabs[2].kind, TAB_ACTIVITIES);

    const GROUP_DESC& general = layout.tabs[0].groups[0];
    EXPECT_EQ(general.header, 35613u);
    ASSERT_EQ(general.elementCount, 67u);
    EXPECT_EQ(general.elements[0].element, static_cast<std::uint32_t>(PI::PROP_NAME));
    EXPECT_EQ(general.elements[0].flags, 0x200u);
    // [frame PCI location: PCI_SEGMENT, PCI_BUS 0x202, ...] follows DRIVER_DATE.
    EXPECT_EQ(general.elements[24].element, static_cast<std::uint32_t>(PI::PROP_DRIVER_DATE));
    EXPECT_EQ(general.elements[25].element, FRAME_START);
    EXPECT_EQ(general.elements[25].header, 35644u);
    EXPECT_EQ(general.elements[27].element, static_cast<std::uint32_t>(PI::PROP_PCI_BUS));
    EXPECT_EQ(general.elements[27].flags, 0x202u);
    // The bus stands beside the segment: column 2, width 2.
    EXPECT_EQ(general.elements[27].Column(), 2u);
    EXPECT_EQ(general.elements[27].Width(), 2u);
    EXPECT_EQ(general.elements[26].Column(), 0u);
    // The ports and device-count frames stand side by side (0x100 and 0x101).
    EXPECT_EQ(general.elements[31].element, FRAME_START);
    EXPECT_EQ(general.elements[31].Width(), 1u);
    EXPECT_EQ(general.elements[35].element, FRAME_START);
    EXPECT_EQ(general.elements[35].Column(), 1u);
    // ALARM_PRESENT 0x10200 shows only while it is not settable; UNIQUE_ID 0x0 never shows.
    EXPECT_EQ(general.elements[40].element, static_cast<std::uint32_t>(PI::PROP_ALARM_PRESENT));
    EXPECT_EQ(general.elements[40].DisplayFlags(), DISPLAY_ONLY_WHEN_NOT_SETTABLE);
    EXPECT_EQ(general.elements[40].Width(), 2u);
    EXPECT_EQ(general.elements[66].Width(), 0u);
    EXPECT_EQ(general.elements[66].element, static_cast<std::uint32_t>(PI::PROP_UNIQUE_ID));
    EXPECT_EQ(general.elements[66].flags, 0x0u);

    ASSERT_EQ(layout.tabs[1].groupCount, 3u);
    EXPECT_EQ(layout.tabs[1].groups[0].header, 35662u);
    EXPECT_EQ(layout.tabs[1].groups[0].elementCount, 34u);
    EXPECT_EQ(layout.tabs[1].groups[1].header, 35642u);
    EXPECT_EQ(layout.tabs[1].groups[1].elementCount, 21u);
}

TEST(TabLayouts, ClassesWithoutALayoutGetInformationAndSettingsWithTheCatchAllOnly) {
    for (const char* name : {"CCtx_SasEdgeExtender", "CCtx_SasFanOutExtender", "CCtx_Nothing"}) {
        SCOPED_TRACE(name);
        const TAB_LAYOUT& layout = GetTabLayout(name);
        EXPECT_EQ(&layout, &GetTabLayout("CCtx_Default"));
        ASSERT_EQ(layout.tabCount, 2u);
        EXPECT_EQ(layout.tabs[0].title, 35609u);
        EXPECT_EQ(layout.tabs[1].title, 35610u);
        for (std::uint32_t t = 0; t < 2; ++t) {
            ASSERT_EQ(layout.tabs[t].groupCount, 1u);
            EXPECT_EQ(layout.tabs[t].groups[0].elements, nullptr);
        }
    }
}

TEST(TabLayouts, LayoutTabsAndSingleTabLayouts) {
    struct Case {
        const char* name;
        std::uint32_t tabs;
        std::uint32_t lastKind;
    };
    const Case cases[] = {
        {"CCtx_LogDrive", 3, TAB_ARRAY_LAYOUT},
        {"CCtx_PhyDrive", 3, TAB_DISK_LAYOUT},
        {"CCtx_Optical", 3, TAB_DISK_LAYOUT},
        {"CCtx_Scheduler", 1, TAB_CONTROL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TAB_LAYOUT& layout = GetTabLayout(c.name);
        ASSERT_EQ(layout.tabCount, c.tabs);
        EXPECT_EQ(layout.tabs[c.tabs - 1].kind, c.lastKind);
        if (c.lastKind >= TAB_ACTIVITIES) {
            EXPECT_EQ(layout.tabs[c.tabs - 1].title, 35612u);
        }
    }
    const GROUP_DESC& scheduler = GetTabLayout("CCtx_Scheduler").tabs[0].groups[0];
    EXPECT_EQ(scheduler.header, 0u);
    EXPECT_EQ(Elements(scheduler),
              (std::vector<std::uint32_t>{PI::PROP_MANAGED_SERVERS, PI::PROP_SCHEDULE_TASKS}));
    EXPECT_EQ(scheduler.elements[0].flags, 0x400u);
}

TEST(TabLayouts, SoftwareAndUsbAdaptersShareOneContent) {
    const TAB_LAYOUT& soft = GetTabLayout("CCtx_SoftAdapter");
    const TAB_LAYOUT& usb = GetTabLayout("CCtx_UsbAdapter");
    ASSERT_EQ(soft.tabCount, usb.tabCount);
    EXPECT_EQ(Elements(soft.tabs[0].groups[0]), Elements(usb.tabs[0].groups[0]));
    EXPECT_EQ(soft.tabs[0].groups[0].elementCount, 25u);
}

} // namespace
