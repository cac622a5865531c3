// Editors that need no core: the text of a constant record, and the object-name editor of a
// layout tab, whose type label follows a change of the object's type while its name stays.
#include "RuiEditors.h"
#include "RuiMpx.h"
#include "RuiTreeTypes.h"

#include "SjtProxyClasses.h"
#include "SjtScriptedClient.h"
#include "SjtTsc_.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SjtTests::ScriptedClient;

TEST(IntegerConst, ShowsItsValueAsTheRecordSays) {
    struct Case {
        std::int64_t value;
        std::uint8_t belowOne;
        std::uint8_t unavailable;
        std::uint32_t unit;
        const char* expected;
    };
    const Case cases[] = {
        {5, 0, 0, PI::NO_UNITS, "5"},
        {5, 0, 0, 21010, "5%"},
        {0, 1, 0, PI::NO_UNITS, "< 1"},
        {7, 0, 1, 21010, "Disk cannot be used"},
    };
    for (const Case& c : cases) {
        RUI::TAB_ELEMENT record;
        record.constValue = c.value;
        record.belowOne = c.belowOne;
        record.unavailable = c.unavailable;
        record.unitTextId = c.unit;
        EXPECT_EQ(RUI::IntegerConstText(record), c.expected) << c.value;
    }
}

TEST(ObjectName, ATypeChangeRenewsTheTypeLabelAndKeepsTheName) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 1;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{29900, 0x200, 0};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 2;
        record.propertyId = 29900;
        record.objectId = 2;
        PI::CProperty name(PI::PROP_NAME, false);
        name.SetValue(std::string("Disk 7"));
        record.newProperty = &name;
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 1});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* editor = new RUI::CCtx_TypeObjectName({&host, &tab, &record, 2});
        frame->AppendChild(editor);

        PI::CObject before(2, 19012), after(2, 19007);
        before.SetChangeCount(1);
        after.SetChangeCount(2);
        RUI::TAB_CURSOR cursor;
        cursor.cachedId = 2;
        cursor.cachedCurrent = &before;
        cursor.cachedNew = &before;
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        const std::string typeText = client.Lookup(editor->m_TypeLabel.GetProxy()->m_JavaId)->text;
        const std::string nameText = client.Lookup(editor->m_NameLabel.GetProxy()->m_JavaId)->text;

        cursor.cachedNew = &after;
        cursor.changed = true;
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        const std::string script = tsc.Script();
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        EXPECT_NE(script.find("setText"), std::string::npos) << script;
        EXPECT_EQ(client.Lookup(editor->m_NameLabel.GetProxy()->m_JavaId)->calls.size(), 0u)
            << "the name label keeps " << nameText;
        EXPECT_NE(client.Lookup(editor->m_TypeLabel.GetProxy()->m_JavaId)->calls.size(), 0u)
            << "the type label leaves " << typeText;
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

} // namespace
