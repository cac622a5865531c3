// Help addresses, the about box's size and the event table's column fit.
#include "RuiHelp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RUI;

TEST(Help, AddressesOfPropertyPagesTheIndexAndPluginPages) {
    EXPECT_EQ(HelpPageAddress("public/help/en", 0, true, ""), "/public/help/en/properties.htm");
    EXPECT_EQ(HelpPageAddress("public/help/en", 1, true, "x.htm"),
              "/public/help/en/properties.htm");
    EXPECT_EQ(HelpPageAddress("public/help/en", 0, false, ""), "/public/help/en/index.htm");
    EXPECT_EQ(HelpPageAddress("public/help/de", 23472, false, "actions.htm"),
              "/public/help/de/actions.htm");
}

TEST(Help, AboutBoxFollowsASmallMainWindowUpToItsOwnSize) {
    EXPECT_EQ(AboutBoxSize({400, 500}).width, 400);
    EXPECT_EQ(AboutBoxSize({400, 500}).height, 582);
    EXPECT_EQ(AboutBoxSize({1600, 1200}).width, 450);
    EXPECT_EQ(AboutBoxSize({1600, 1200}).height, 635);
}

TEST(Help, EventTableLastColumnTakesTheRestOfAWidePanel) {
    const int columns[5] = {200, 200, 200, 200, 200};
    EXPECT_EQ(FittedLastColumn(1300, columns), 480); // 280 wider than before
    EXPECT_EQ(FittedLastColumn(1268, columns), -1);
    const int full[5] = {400, 400, 400, 400, 400};
    EXPECT_EQ(FittedLastColumn(1300, full), -1);
}

TEST(Help, TwelveCreditsWithTheirAddresses) {
    EXPECT_STREQ(Credits()[0].name, "BeanShell");
    EXPECT_STREQ(Credits()[6].name, "JCalendar");
    EXPECT_STREQ(Credits()[11].name, "OpenSSL");
    for (const CREDIT& credit : Credits())
        EXPECT_EQ(std::string(credit.address).rfind("http", 0), 0u) << credit.name;
}

} // namespace
