// A property holds one kind of value: every kind reads back as itself, and every read as another
// kind is refused with the type-mismatch error while the caller's variables keep their contents.
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using PI::CProperty;

// The caller's variables of every kind, filled with marks a read must not touch on refusal.
struct Outputs {
    std::string text = "mark";
    int choice = -7;
    std::vector<int> choices = {-7};
    bool flag = true;
    std::uint64_t unsignedValue = 77;
    std::int64_t signedValue = -77;
    int value = -7, minimum = -7, maximum = -7, step = -7;
    std::vector<int> selected = {-7};
    std::vector<int> allowed = {-7};
    float real = -7.5f;
    std::vector<std::uint64_t> ids = {77};
    TLX::XML::xml_document document;
    std::vector<std::string> texts = {"mark"};
    std::uint64_t selection = 77;

    Outputs() { document.append_child("mark"); }

    bool Untouched() const {
        const Outputs fresh;
        return text == fresh.text && choice == fresh.choice && choices == fresh.choices &&
               flag == fresh.flag && unsignedValue == fresh.unsignedValue &&
               signedValue == fresh.signedValue && value == fresh.value &&
               minimum == fresh.minimum && maximum == fresh.maximum && step == fresh.step &&
               selected == fresh.selected && allowed == fresh.allowed && real == fresh.real &&
               ids == fresh.ids && std::string(document.first_child().name()) == "mark" &&
               texts == fresh.texts && selection == fresh.selection;
    }
};

struct Kind {
    std::int32_t type;
    std::function<void(CProperty&)> set;
    std::function<PI::_ERROR_CODE(const CProperty&, Outputs&)> get;
    // Whether the outputs after a successful read hold the value set.
    std::function<bool(const Outputs&)> readBack;
};

std::vector<Kind> Kinds() {
    return {
        {PI::TYPE_STRING, [](CProperty& p) { p.SetValue("text"); },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.text); },
         [](const Outputs& o) { return o.text == "text"; }},
        {PI::TYPE_CHOICE,
         [](CProperty& p) {
             p.SetValue(PI::VAL_OK, {PI::VAL_OK, PI::VAL_FAILED});
         },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.choice, o.choices); },
         [](const Outputs& o) {
             return o.choice == PI::VAL_OK &&
                    o.choices == std::vector<int>{PI::VAL_OK, PI::VAL_FAILED};
         }},
        {PI::TYPE_BOOLEAN, [](CProperty& p) { p.SetValue(false); },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.flag); },
         [](const Outputs& o) { return !o.flag; }},
        {PI::TYPE_LONG, [](CProperty& p) { p.SetValue(std::uint64_t{1} << 40); },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.unsignedValue); },
         [](const Outputs& o) { return o.unsignedValue == std::uint64_t{1} << 40; }},
        {PI::TYPE_SIGNED_LONG, [](CProperty& p) { p.SetValue(std::int64_t{-5}); },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.signedValue); },
         [](const Outputs& o) { return o.signedValue == -5; }},
        {PI::TYPE_RANGE, [](CProperty& p) { p.SetValue(30, 2, 255, 1); },
         [](const CProperty& p, Outputs& o) {
             return p.GetValue(o.value, o.minimum, o.maximum, o.step);
         },
         [](const Outputs& o) {
             return o.value == 30 && o.minimum == 2 && o.maximum == 255 && o.step == 1;
         }},
        {PI::TYPE_MULTIPLE_CHOICE,
         [](CProperty& p) {
             p.SetValue(std::vector<int>{1}, std::vector<int>{1, 2});
         },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.selected, o.allowed); },
         [](const Outputs& o) {
             return o.selected == std::vector<int>{1} && o.allowed == std::vector<int>{1, 2};
         }},
        {PI::TYPE_FLOAT, [](CProperty& p) { p.SetValue(2.5f); },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.real); },
         [](const Outputs& o) { return o.real == 2.5f; }},
        {PI::TYPE_MULTI_LONG,
         [](CProperty& p) {
             p.SetValue(std::vector<std::uint64_t>{3, 4});
         },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.ids); },
         [](const Outputs& o) {
             return o.ids == std::vector<std::uint64_t>{3, 4};
         }},
        {PI::TYPE_XML_DOCUMENT,
         [](CProperty& p) {
             TLX::XML::xml_document document;
             document.append_child("table").append_attribute("rows").set_value(2);
             p.SetValue(document);
         },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.document); },
         [](const Outputs& o) {
             return o.document.child("table").attribute("rows").as_int() == 2 &&
                    !o.document.child("mark");
         }},
        {PI::TYPE_MULTI_STRING,
         [](CProperty& p) {
             p.SetValue(std::vector<std::string>{"a", "b"}, 2);
         },
         [](const CProperty& p, Outputs& o) { return p.GetValue(o.texts, o.selection); },
         [](const Outputs& o) {
             return o.texts == std::vector<std::string>{"a", "b"} && o.selection == 2;
         }},
    };
}

TEST(Property, EveryKindReadsBackAsItselfAndIsRefusedAsEveryOtherKind) {
    const auto kinds = Kinds();
    for (const Kind& held : kinds) {
        CProperty property(PI::PROP_NAME, false);
        held.set(property);
        ASSERT_EQ(property.GetType(), held.type);
        for (const Kind& read : kinds) {
            SCOPED_TRACE("held " + std::to_string(held.type) + ", read as " +
                         std::to_string(read.type));
            Outputs outputs;
            const PI::_ERROR_CODE result = read.get(property, outputs);
            if (read.type == held.type) {
                EXPECT_EQ(result, PI::ERR_SUCCESS);
                EXPECT_TRUE(read.readBack(outputs));
            } else {
                EXPECT_EQ(result, PI::ERR_INVALID_PROPERTY_TYPE);
                EXPECT_TRUE(outputs.Untouched());
            }
        }
    }
}

// A device's text that is not UTF-8 is held with its undecodable bytes replaced, so that every
// client that reads the property gets valid UTF-8.
TEST(Property, TextThatIsNotUtf8IsHeldWithItsBadBytesReplaced) {
    PI::CProperty property(PI::PROP_NAME, false);
    for (const auto& [given, held] :
         {std::pair<std::string, std::string>{"VD\xFF", "VD\xEF\xBF\xBD"},
          {"caf\xC3\xA9", "caf\xC3\xA9"}}) {
        ASSERT_EQ(property.SetValue(given), PI::ERR_SUCCESS);
        std::string text;
        ASSERT_EQ(property.GetValue(text), PI::ERR_SUCCESS);
        EXPECT_EQ(text, held);
    }
}

TEST(Property, WithoutAValueIsRefusedAsEveryKind) {
    const CProperty property(PI::PROP_NAME, true);
    EXPECT_EQ(property.GetType(), PI::TYPE_UNKNOWN);
    for (const Kind& read : Kinds()) {
        Outputs outputs;
        EXPECT_EQ(read.get(property, outputs), PI::ERR_INVALID_PROPERTY_TYPE);
        EXPECT_TRUE(outputs.Untouched());
    }
}

TEST(Property, SettingAnotherKindChangesTheKind) {
    CProperty property(PI::PROP_BYTES_WRITTEN, false);
    property.SetType(PI::TYPE_LONG);
    property.SetValue(1.5f);
    EXPECT_EQ(property.GetType(), PI::TYPE_FLOAT);
    std::uint64_t count = 9;
    EXPECT_EQ(property.GetValue(count), PI::ERR_INVALID_PROPERTY_TYPE);
    EXPECT_EQ(count, 9u);
}

TEST(Property, SettingAKindHoldsAnEmptyValueOfIt) {
    CProperty property(PI::PROP_NAME, false);
    property.SetValue("old");
    property.SetType(PI::TYPE_STRING);
    std::string text = "mark";
    EXPECT_EQ(property.GetValue(text), PI::ERR_SUCCESS);
    EXPECT_EQ(text, "");
}

TEST(Property, RangeNormalizedLiesWithinItsLimits) {
    const struct {
        int value, minimum, maximum, expected;
    } cases[] = {{30, 2, 255, 30}, {1, 2, 255, 2}, {300, 2, 255, 255}, {7, 9, 3, 7}};
    for (const auto& c : cases) {
        CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(c.value, c.minimum, c.maximum, 1);
        int value = 0;
        EXPECT_EQ(property.GetValueRangeNormalized(value), PI::ERR_SUCCESS);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(Property, EqualityComparesAttributesAndValue) {
    CProperty a(PI::PROP_NAME, true);
    a.SetValue("disk");
    CProperty b = a;
    EXPECT_EQ(a, b);
    b.SetSubType(PI::SUBTYPE_PASSWORD);
    EXPECT_FALSE(a == b);
    b = a;
    b.SetValue("disk 2");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.GetNlsID(), PI::PROP_NAME);
    EXPECT_EQ(a.GetUnits(), PI::NO_UNITS);
}

} // namespace
