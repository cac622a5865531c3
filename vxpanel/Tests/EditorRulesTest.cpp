// Rules of the input editors: password fields, short entries, range editors and their values.
#include "RuiEditorRules.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

TEST(EditorRules, APasswordFieldStartsMaskedAndSendsOnlyANewEntry) {
    PI::CProperty password(PI::PROP_PASSWORD, true);
    password.SetValue("s3cret");
    password.SetSubType(PI::SUBTYPE_PASSWORD);
    const std::string shown = TextFieldText(password);
    EXPECT_EQ(shown, "**********");
    EXPECT_FALSE(IsTextChange(password, shown, "**********"));
    EXPECT_TRUE(IsTextChange(password, shown, "n3w"));

    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue("Data");
    EXPECT_EQ(TextFieldText(name), "Data");
    EXPECT_FALSE(IsTextChange(name, "Data", "Data"));
    EXPECT_TRUE(IsTextChange(name, "Data", "Data2"));
}

TEST(EditorRules, ShortEntriesNameTheFieldAndTheMinimum) {
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetNlsID(PI::PROP_NAME);
    name.SetMinStringLength(5);
    const std::string blank = ShortEntryMessage(name, "");
    EXPECT_EQ(blank.rfind("Field: ", 0), 0u);
    EXPECT_NE(blank.find("This field cannot be blank (at least 5 characters needed)!\n"),
              std::string::npos)
        << blank;
    EXPECT_NE(ShortEntryMessage(name, "abc").find("You have to enter at least 5 characters!"),
              std::string::npos);
    EXPECT_EQ(ShortEntryMessage(name, "abcde"), "");
}

TEST(EditorRules, RangesOfFewValuesAreComboBoxesAndOfManySpinners) {
    PI::CProperty few(PI::PROP_REBUILD_RATE, true);
    few.SetValue(20, 0, 40, 10);
    few.SetUnits(PI::UNITS_PERCENT);
    const RANGE_EDITOR combo = PrepareRangeEditor(few);
    EXPECT_FALSE(combo.spinner);
    EXPECT_EQ(combo.unitText, "(%)");
    EXPECT_EQ(combo.items,
              (std::vector<std::string>{"0 (%)", "10 (%)", "20 (%)", "30 (%)", "40 (%)"}));
    EXPECT_EQ(combo.selected, 2);
    EXPECT_EQ(ComboValue(3, combo.minimum, combo.step), 30);

    PI::CProperty many(PI::PROP_REBUILD_RATE, true);
    many.SetValue(120, 0, 100, 5);
    many.SetUnits(PI::UNITS_PERCENT);
    const RANGE_EDITOR spinner = PrepareRangeEditor(many);
    EXPECT_TRUE(spinner.spinner);
    EXPECT_EQ(spinner.unitText, "(0..100%)");
    EXPECT_EQ(spinner.maximum, 120) << "the value widens the limits";

    PI::CProperty open(PI::PROP_POLL_INTERVAL, true);
    open.SetValue(10, 5, -1, 1);
    EXPECT_EQ(PrepareRangeEditor(open).unitText, "(5..\xE2\x88\x9E)");
}

TEST(EditorRules, SpinnerEntriesRoundToTheStep) {
    EXPECT_EQ(SpinnerValue(14, 100, 5), 15);
    EXPECT_EQ(SpinnerValue(12, 100, 5), 10);
    EXPECT_EQ(SpinnerValue(99, 97, 5), 97) << "never above the maximum";
    EXPECT_EQ(SpinnerValue(20, 100, 5), 20);
}

TEST(EditorRules, ChangesAreDescribedAsTheirEditorsShowThem) {
    PI::CProperty cache(PI::PROP_WRITE_CACHE, true);
    cache.SetValue(int{PI::VAL_ENABLED}, {PI::VAL_ENABLED, PI::VAL_DISABLED});
    PI::CProperty off = cache;
    off.SetValue(int{PI::VAL_DISABLED}, {PI::VAL_ENABLED, PI::VAL_DISABLED});
    std::string current, wanted;
    DescribeChange(cache, off, current, wanted);
    EXPECT_EQ(current, "Enabled");
    EXPECT_EQ(wanted, "Disabled");

    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(30, 0, 100, 1);
    rate.SetUnits(PI::UNITS_PERCENT);
    PI::CProperty faster = rate;
    faster.SetValue(60, 0, 100, 1);
    DescribeChange(rate, faster, current, wanted);
    EXPECT_EQ(current, "30 (%)");
    EXPECT_EQ(wanted, "60 (%)");

    PI::CProperty recipients(PI::PROP_RECIPIENT, true);
    recipients.SetValue(std::vector<std::string>{"a@x", "b@x", "c@x"}, 1);
    PI::CProperty more = recipients;
    more.SetValue(std::vector<std::string>{"a@x", "b@x", "c@x"}, 6);
    DescribeChange(recipients, more, current, wanted);
    EXPECT_EQ(current, "a@x");
    EXPECT_EQ(wanted, "b@x, c@x");
}

} // namespace
