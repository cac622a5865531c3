// Value texts of the property tabs and the comparison that keeps unchanged values off the wire.
#include "RuiValueText.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace RUI;

PI::CProperty Made(std::int32_t id, const std::function<void(PI::CProperty&)>& fill,
                   std::int32_t kind = PI::SUBTYPE_NONE, std::int32_t units = PI::NO_UNITS) {
    PI::CProperty property(id, false);
    fill(property);
    property.SetSubType(kind);
    property.SetUnits(units);
    return property;
}

TEST(ValueText, EachTypeShowsAsTheTabsShowIt) {
    struct Case {
        const char* what;
        PI::CProperty property;
        std::string expected;
    };
    const Case cases[] = {
        {"long", Made(PI::PROP_IRQ, [](auto& p) { p.SetValue(std::uint64_t{255}); }), "255"},
        {"hexadecimal long",
         Made(
             PI::PROP_IRQ, [](auto& p) { p.SetValue(std::uint64_t{255}); },
             PI::SUBTYPE_HEXADECIMAL),
         "0xFF"},
        {"long with unit",
         Made(
             PI::PROP_MEMORY_SIZE, [](auto& p) { p.SetValue(std::uint64_t{512}); },
             PI::SUBTYPE_NONE, PI::UNITS_MEGABYTE),
         "512 (MB)"},
        {"signed long", Made(PI::PROP_TEMPERATURE, [](auto& p) { p.SetValue(std::int64_t{-5}); }),
         "-5"},
        {"empty text with unit",
         Made(
             PI::PROP_NAME, [](auto& p) { p.SetValue(""); }, PI::SUBTYPE_NONE, PI::UNITS_MEGABYTE),
         ""},
        {"text", Made(PI::PROP_NAME, [](auto& p) { p.SetValue("Array 1"); }), "Array 1"},
        {"float, one decimal",
         Made(
             PI::PROP_VOLTAGE, [](auto& p) { p.SetValue(1.26f); }, PI::SUBTYPE_ONE_DECIMAL),
         "1.3"},
        {"float, two decimals",
         Made(
             PI::PROP_VOLTAGE, [](auto& p) { p.SetValue(1.26f); }, PI::SUBTYPE_TWO_DECIMALS),
         "1.26"},
        {"float, three decimals",
         Made(
             PI::PROP_VOLTAGE, [](auto& p) { p.SetValue(1.26f); }, PI::SUBTYPE_THREE_DECIMALS),
         "1.260"},
        {"float, plain", Made(PI::PROP_VOLTAGE, [](auto& p) { p.SetValue(1.26f); }), "1.26"},
        {"boolean true", Made(PI::PROP_NCQ, [](auto& p) { p.SetValue(true); }), "Yes"},
        {"boolean false", Made(PI::PROP_NCQ, [](auto& p) { p.SetValue(false); }), "No"},
        {"choice",
         Made(PI::PROP_WRITE_CACHE,
              [](auto& p) {
                  p.SetValue(int{PI::VAL_ENABLED}, {PI::VAL_ENABLED, PI::VAL_DISABLED});
              }),
         "Enabled"},
        {"range", Made(PI::PROP_REBUILD_RATE, [](auto& p) { p.SetValue(30, 0, 100, 1); }), "30"},
        {"one choice of several",
         Made(PI::PROP_WRITE_CACHE,
              [](auto& p) {
                  p.SetValue(std::vector<int>{PI::VAL_DISABLED},
                             std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED});
              }),
         "Disabled"},
        {"two choices of several",
         Made(PI::PROP_WRITE_CACHE,
              [](auto& p) {
                  p.SetValue(std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED},
                             std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED});
              }),
         "<html>Enabled, Disabled</html>"},
        {"numbers",
         Made(
             PI::PROP_MANAGED_SERVERS,
             [](auto& p) {
                 p.SetValue(std::vector<std::uint64_t>{10, 255});
             },
             PI::SUBTYPE_HEXADECIMAL),
         "<html>0xA, 0xFF</html>"},
        {"one number",
         Made(PI::PROP_MANAGED_SERVERS, [](auto& p) { p.SetValue(std::vector<std::uint64_t>{7}); }),
         "7"},
        {"texts with a mask",
         Made(PI::PROP_RECIPIENT,
              [](auto& p) {
                  p.SetValue(std::vector<std::string>{"a", "b", "c"}, 5);
              }),
         "<html>a<br>c</html>"},
        {"one text with a mask",
         Made(PI::PROP_RECIPIENT, [](auto& p) { p.SetValue(std::vector<std::string>{"a"}, 1); }),
         "a"},
        {"no value", PI::CProperty(PI::PROP_NAME, false),
         "It is not possible to show this element!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropertyValueText(c.property), c.expected) << c.what;
}

TEST(ValueText, PasswordsShowTheMaskAndNeverTheirValue) {
    const PI::CProperty marked = Made(
        PI::PROP_LDAP_BASE_DN, [](auto& p) { p.SetValue("s3cret"); }, PI::SUBTYPE_PASSWORD);
    // A plugin that forgot to mark its password property still gets it masked.
    const PI::CProperty unmarked = Made(PI::PROP_PASSWORD, [](auto& p) { p.SetValue("s3cret"); });
    for (const auto* property : {&marked, &unmarked}) {
        EXPECT_EQ(PropertyValueText(*property), "**********");
        EXPECT_TRUE(IsPasswordProperty(*property));
    }
    const PI::CProperty changed = Made(PI::PROP_PASSWORD, [](auto& p) { p.SetValue("other"); });
    EXPECT_TRUE(ShowsSameValue(unmarked, changed));
}

TEST(ValueText, RefreshChangesTheTextOnlyWhenTheShownValueChanged) {
    auto range = [](int value, int maximum) {
        return Made(PI::PROP_REBUILD_RATE, [=](auto& p) { p.SetValue(value, 0, maximum, 1); });
    };
    EXPECT_TRUE(ShowsSameValue(range(30, 100), range(30, 50))); // limits do not show
    EXPECT_FALSE(ShowsSameValue(range(30, 100), range(31, 100)));

    auto flag = [](bool value) { return Made(PI::PROP_NCQ, [=](auto& p) { p.SetValue(value); }); };
    EXPECT_TRUE(ShowsSameValue(flag(true), flag(true)));
    EXPECT_FALSE(ShowsSameValue(flag(true), flag(false)));

    auto number = [](float value) {
        return Made(PI::PROP_VOLTAGE, [=](auto& p) { p.SetValue(value); });
    };
    EXPECT_FALSE(ShowsSameValue(number(NAN), number(NAN)));
    EXPECT_TRUE(ShowsSameValue(number(1.5f), number(1.5f)));

    auto texts = [](std::uint64_t mask) {
        return Made(PI::PROP_RECIPIENT, [=](auto& p) {
            p.SetValue(std::vector<std::string>{"a", "b"}, mask);
        });
    };
    EXPECT_FALSE(ShowsSameValue(texts(1), texts(3)));

    // A changed type always shows anew.
    EXPECT_FALSE(ShowsSameValue(flag(true), range(1, 2)));
}

} // namespace
