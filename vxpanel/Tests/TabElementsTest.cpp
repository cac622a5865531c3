// The element records of a tab: their place on the grid, the refusal of broken frames, and the
// matching of an object's properties onto them.
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabElements.h"

#include "PiIds.h"
#include "PiObjects.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RUI;

const TAB_ELEMENT* Find(const std::vector<TAB_ELEMENT>& elements, std::uint32_t id,
                        std::uint32_t header = 0) {
    for (const TAB_ELEMENT& record : elements)
        if (record.element && record.propertyId == id && record.element->header == header)
            return &record;
    return nullptr;
}

TEST(TabElements, FramesCountTheirOwnRowsAndStandSideBySide) {
    const TAB_DESC& general = GetTabLayout("CCtx_SataAdapter").tabs[0];
    std::vector<TAB_ELEMENT> elements;
    BuildElements(general.groups, general.groupCount, 77, elements);
    ASSERT_EQ(elements.size(), 67u + 2u);
    EXPECT_EQ(elements[0].element, nullptr);
    EXPECT_EQ(elements[0].row, 0);
    EXPECT_EQ(elements[68].element, nullptr);
    EXPECT_EQ(elements[68].row, 1); // the catch-all's group record
    EXPECT_EQ(elements[1].row, 0);  // NAME
    EXPECT_EQ(elements[1].objectId, 77u);

    const TAB_ELEMENT* segment = Find(elements, PI::PROP_PCI_SEGMENT);
    const TAB_ELEMENT* bus = Find(elements, PI::PROP_PCI_BUS);
    const TAB_ELEMENT* device = Find(elements, PI::PROP_PCI_DEVICE);
    ASSERT_TRUE(segment && bus && device);
    EXPECT_EQ(segment->row, 0);
    EXPECT_EQ(bus->row, 0);
    EXPECT_EQ(bus->column, 2);
    EXPECT_EQ(device->row, 1);

    const TAB_ELEMENT* pci = Find(elements, FRAME_START, 35644);
    const TAB_ELEMENT* ports = Find(elements, FRAME_START, 35647);
    const TAB_ELEMENT* devices = Find(elements, FRAME_START, 35630);
    ASSERT_TRUE(pci && ports && devices);
    EXPECT_EQ(pci->row, 25);
    EXPECT_EQ(ports->row, 26);
    EXPECT_EQ(devices->row, 26) << "the device counts stand beside the ports";
    EXPECT_EQ(devices->column, 1);
    EXPECT_EQ(Find(elements, FRAME_START, 35651)->row, 27);
}

TEST(TabElements, AFrameInsideAFrameOrAnEndWithoutOneIsRefused) {
    const ELEMENT_DESC nested[] = {{FRAME_START, 0x200, 35644},
                                   {FRAME_START, 0x200, 35647},
                                   {FRAME_END, 0, 0},
                                   {FRAME_END, 0, 0}};
    const ELEMENT_DESC unopened[] = {{PI::PROP_NAME, 0x200, 0}, {FRAME_END, 0, 0}};
    struct Case {
        const ELEMENT_DESC* elements;
        std::uint64_t count;
        const char* detail;
    };
    for (const Case& c :
         {Case{nested, 4, "Gruppe[1], Property[1]"}, Case{unopened, 2, "Gruppe[1], Property[1]"}}) {
        const GROUP_DESC groups[] = {{35613, 1, unopened}, {35613, c.count, c.elements}};
        std::vector<TAB_ELEMENT> elements;
        unsigned code = 0;
        std::string log;
        try {
            BuildElements(groups, 2, 1, elements);
        } catch (unsigned) {
            TLX::Threading::CThrowState ts;
            TLX::Exceptions::CErrorLog errors;
            TLX_CONTINUE(ts) >> errors;
            TLX::Strings::CStringVar text;
            text.Format("%S") << errors;
            code = errors.GetError();
            log = text.C_Str();
        }
        EXPECT_EQ(code, ERR_LAYOUT);
        EXPECT_NE(log.find(c.detail), std::string::npos) << log;
    }
}

TEST(TabElements, PropertiesFindTheirRecordsOrTheCatchAllOfTheirTab) {
    PI::CObject fan(5, 19030);
    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue("Fan 1");
    PI::CProperty voltage(PI::PROP_VOLTAGE, false);
    voltage.SetValue(1.5f);
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(30, 0, 100, 1);
    fan.GetProperties() = {name, voltage, rate};

    const TAB_LAYOUT& layout = GetTabLayout("CCtx_Fan");
    std::vector<TAB_ELEMENT> general;
    BuildElements(layout.tabs[0].groups, layout.tabs[0].groupCount, 5, general);
    const std::size_t built = general.size();
    EXPECT_TRUE(MatchProperties(fan, TAB_CONTROL, general));
    ASSERT_EQ(general.size(), built + 1) << "the voltage joins the catch-all, the rate does not";
    EXPECT_EQ(Find(general, PI::PROP_NAME)->newProperty, &fan.GetProperties()[0]);
    TAB_ELEMENT& extra = general.back();
    EXPECT_EQ(extra.propertyId, static_cast<std::uint32_t>(PI::PROP_VOLTAGE));
    EXPECT_EQ(extra.element->element, ELEMENT_DEFAULT);
    EXPECT_EQ(extra.group->header, GRPHDR_UNKNOWN);
    EXPECT_EQ(extra.width, 2);

    // On the general tab every property shows as text; the fan's own activity would not be hidden.
    FindEditorEntry(extra, 19030, TAB_CONTROL);
    ASSERT_NE(extra.editorEntry, nullptr);
    EXPECT_EQ(extra.editorEntry->creates, EditorKind::AS_TEXT);

    std::vector<TAB_ELEMENT> settings;
    BuildElements(layout.tabs[1].groups, layout.tabs[1].groupCount, 5, settings);
    EXPECT_TRUE(MatchProperties(fan, TAB_SETTINGS, settings));
    EXPECT_EQ(settings.back().propertyId, static_cast<std::uint32_t>(PI::PROP_REBUILD_RATE));
    EXPECT_EQ(Find(settings, PI::PROP_VOLTAGE), nullptr);
    // In the settings dialog the same range gets its input editor.
    FindEditorEntry(settings.back(), 19030, 6);
    EXPECT_EQ(settings.back().editorEntry->creates, EditorKind::RANGE);
}

TEST(TabElements, ShownRecordsFollowTheirDisplayFlagsAndTheTab) {
    PROP_CREATE_INFO text = {EDITOR_ANY, EDITOR_ANY, EDITOR_ANY, EDITOR_ANY, EditorKind::AS_TEXT};
    PROP_CREATE_INFO none = {EDITOR_ANY, EDITOR_ANY, EDITOR_ANY, EDITOR_ANY, EditorKind::NONE};
    const ELEMENT_DESC onlyReadOnly = {PI::PROP_ALARM_PRESENT, 0x10200, 0};
    const ELEMENT_DESC hidden = {PI::PROP_UNIQUE_ID, 0x0, 0};
    PI::CProperty settable(PI::PROP_ALARM_PRESENT, true), fixed(PI::PROP_ALARM_PRESENT, false);

    TAB_ELEMENT record;
    record.element = &onlyReadOnly;
    record.propertyId = PI::PROP_ALARM_PRESENT;
    record.editorEntry = &text;
    record.newProperty = &fixed;
    EXPECT_TRUE(IsRecordShown(record, false));
    record.newProperty = &settable;
    EXPECT_FALSE(IsRecordShown(record, true));
    record.element = &hidden;
    record.newProperty = &fixed;
    EXPECT_FALSE(IsRecordShown(record, true)) << "width 0";
    record.element = &onlyReadOnly;
    record.editorEntry = &none;
    EXPECT_FALSE(IsRecordShown(record, true));

    PI::CProperty notForTheGui(PI::PROP_NAME, true);
    notForTheGui.SetSupportedClients(~RUI::CLIENT_GUI);
    EXPECT_FALSE(IsPropertyShownOnTab(notForTheGui, TAB_CONTROL));
    EXPECT_TRUE(IsPropertyShownOnTab(settable, TAB_SETTINGS));
    EXPECT_FALSE(IsPropertyShownOnTab(fixed, TAB_SETTINGS));
    EXPECT_TRUE(IsPropertyShownOnTab(fixed, TAB_CONTROL));
}

} // namespace
