// The editor table: which editor each kind of element gets on each kind of tab, and the refusal of
// a table whose order would let a look-up run into the rows of another id.
#include "RuiEditorTable.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabLayouts.h"

#include "PiIds.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RUI;

constexpr std::uint32_t ANY = EDITOR_ANY;

TEST(EditorTable, ChoosesTheEditorByIdTypeObjectAndTab) {
    struct Case {
        std::uint32_t id;
        std::uint32_t type;
        std::uint32_t objectType;
        std::uint32_t tabKind;
        EditorKind expected;
    };
    const Case cases[] = {
        {FRAME_START, ANY, 19010, 0, EditorKind::FRAME},
        {SEPARATOR_START, ANY, 19010, 6, EditorKind::SEPARATOR},
        {29903, PI::TYPE_XML_DOCUMENT, 19000, 0, EditorKind::TABLE},
        {29907, ANY, 19017, 7, EditorKind::WIZ_LD_SIZE},
        // An adapter's activity stays off its general tab but shows on its activities tab.
        {PI::PROP_ACTIVITY, PI::TYPE_CHOICE, 19010, 0, EditorKind::NONE},
        {PI::PROP_ACTIVITY, PI::TYPE_CHOICE, 19010, 2, EditorKind::ACTIVITY},
        {PI::PROP_ACTIVITY, PI::TYPE_CHOICE, 19051, 0, EditorKind::NONE},
        {PI::PROP_ACTIVITY, PI::TYPE_CHOICE, 19017, 0, EditorKind::ACTIVITY},
        {PI::PROP_REBUILD_PROGRESS, PI::TYPE_LONG, 19018, 0, EditorKind::NONE},
        {PI::PROP_COPY_PROGRESS, PI::TYPE_LONG, 19018, 6, EditorKind::NONE},
        // Input editors only in the settings dialog and the wizards.
        {PI::PROP_NAME, PI::TYPE_STRING, 19010, 0, EditorKind::AS_TEXT},
        {PI::PROP_NAME, PI::TYPE_STRING, 19010, 6, EditorKind::STRING},
        {PI::PROP_WRITE_CACHE, PI::TYPE_CHOICE, 19010, 7, EditorKind::CHOICE},
        {PI::PROP_REBUILD_RATE, PI::TYPE_RANGE, 19010, 6, EditorKind::RANGE},
        {PI::PROP_REBUILD_RATE, PI::TYPE_RANGE, 19010, 1, EditorKind::AS_TEXT},
        {PI::PROP_RECIPIENT, PI::TYPE_MULTI_STRING, 19003, 6, EditorKind::MULTI_STRING},
        {PI::PROP_NCQ, PI::TYPE_BOOLEAN, 19018, 6, EditorKind::AS_TEXT},
        // No property found yet, and an element the table does not name.
        {PI::PROP_NAME, ANY, 19010, 0, EditorKind::AS_TEXT},
        {29999, PI::TYPE_LONG, 19010, 0, EditorKind::AS_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " type " << c.type << " object "
                                          << c.objectType << " tab " << c.tabKind);
        const PROP_CREATE_INFO& row = FindEditorEntry(c.id, c.type, c.objectType, c.tabKind);
        EXPECT_EQ(row.creates, c.expected);
    }
}

TEST(EditorTable, ATableThatBreaksItsOrderIsRefused) {
    // Id 30007 ends on a row that only takes tab kind 6: a look-up for kind 0 would run into 30009.
    PROP_CREATE_INFO broken[] = {
        {30009, ANY, ANY, ANY, EditorKind::AS_TEXT},
        {30007, PI::TYPE_STRING, ANY, 6, EditorKind::STRING},
        {ANY, ANY, ANY, ANY, EditorKind::AS_TEXT},
    };
    unsigned code = 0;
    std::string log;
    try {
        OrderEditorTable(broken, std::size(broken));
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog errors;
        TLX_CONTINUE(ts) >> errors;
        TLX::Strings::CStringVar text;
        text.Format("%S") << errors;
        code = errors.GetError();
        log = text.C_Str();
    }
    EXPECT_EQ(code, ERR_GENERAL);
    EXPECT_NE(log.find("Fehler in der PROP_CREATE_INFO-Tabelle!"), std::string::npos) << log;

    PROP_CREATE_INFO sound[] = {
        {ANY, ANY, ANY, ANY, EditorKind::AS_TEXT},
        {30007, PI::TYPE_STRING, ANY, 6, EditorKind::STRING},
        {30007, ANY, ANY, ANY, EditorKind::NONE},
        {30007, PI::TYPE_STRING, ANY, ANY, EditorKind::TABLE},
    };
    const PROP_CREATE_INFO* fallback = OrderEditorTable(sound, std::size(sound));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->propertyId, ANY);
    EXPECT_EQ(sound[0].propertyType, static_cast<std::uint32_t>(PI::TYPE_STRING));
    EXPECT_EQ(FindEditorEntryIn(sound, 4, *fallback, 30007, PI::TYPE_STRING, 19010, 0).creates,
              EditorKind::TABLE);
    EXPECT_EQ(FindEditorEntryIn(sound, 4, *fallback, 30007, PI::TYPE_LONG, 19010, 6).creates,
              EditorKind::NONE);
    EXPECT_EQ(FindEditorEntryIn(sound, 4, *fallback, 30009, PI::TYPE_STRING, 19010, 6).creates,
              EditorKind::AS_TEXT);
}

} // namespace
