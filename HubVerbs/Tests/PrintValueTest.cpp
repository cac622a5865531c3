// How the queue prints the results of an operation and a property read by a get.
#include "HubVerbs.h"

#include <gtest/gtest.h>

namespace {

PI::CProperty Result(PI::CProperty property) {
    property.SetIsSettable(false);
    return property;
}

TEST(PrintValue, ResultsOfEveryKindArePrintedInTheirOwnForm) {
    PI::CProperty choices(PI::PROP_RAID_LEVEL, false);
    choices.SetValue(std::vector<int>{PI::VAL_RAID1, PI::VAL_RAID5},
                     std::vector<int>{PI::VAL_RAID1, PI::VAL_RAID5});
    PI::CProperty decimals(PI::PROP_SIZE, false);
    decimals.SetValue(2.5f);
    decimals.SetSubType(PI::SUBTYPE_TWO_DECIMALS);
    PI::CProperty plain(PI::PROP_SIZE, false);
    plain.SetValue(0.25f);
    PI::CProperty texts(PI::PROP_NAME, false);
    texts.SetValue(std::vector<std::string>{"a", "b"}, 1);
    struct CASE {
        PI::CProperty Property;
        std::string Output;
    };
    for (const CASE& c :
         {CASE{choices,
               std::to_string(PI::VAL_RAID1) + ", " + std::to_string(PI::VAL_RAID5) + "\n"},
          CASE{decimals, "2.50\n"}, CASE{plain, "0.25\n"}, CASE{texts, "invalid value type\n"}}) {
        std::string output = "before\n";
        HUBVERBS::PrintResult(Result(c.Property), PI::OP_LOCATE_DEVICE, output);
        EXPECT_EQ(output, c.Output.rfind("invalid", 0) == 0 ? c.Output : "before\n" + c.Output);
    }
}

TEST(PrintValue, AnXmlResultAndALogTextAreTablesReadAsText) {
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string(R"(<Log><Entry id="40014"/></Log>)"));
    PI::CProperty xml(PI::PROP_CONFIGURATION, false);
    xml.SetValue(document);
    std::string output = "before\n";
    HUBVERBS::PrintResult(xml, PI::OP_LOCATE_DEVICE, output);
    EXPECT_NE(output.find("<Entry id=\"RAID-5\" />"), std::string::npos) << output;
    EXPECT_EQ(output.find("before"), std::string::npos);

    PI::CProperty log(PI::PROP_STRING_PARAM, false);
    log.SetValue(std::string(R"(<Log><Entry text="PI::40014"/></Log>)"));
    output.clear();
    HUBVERBS::PrintResult(log, PI::OP_NVRAM_LOG, output);
    EXPECT_NE(output.find("<Entry text=\"RAID-5\" />"), std::string::npos) << output;
    output.clear();
    HUBVERBS::PrintResult(log, PI::OP_LOCATE_DEVICE, output);
    EXPECT_EQ(output, "<Log><Entry text=\"PI::40014\"/></Log>\n");
}

TEST(PrintValue, AValueReadByAGetIsFollowedByItsUnitAndAPasswordIsNeverShown) {
    PI::CProperty size(PI::PROP_SIZE, true);
    size.SetValue(std::uint64_t{2048});
    size.SetUnits(PI::UNITS_MEGABYTE);
    PI::CProperty secret(PI::PROP_PASSWORD, true);
    secret.SetValue(std::string("hunter2"));
    secret.SetSubType(PI::SUBTYPE_PASSWORD);
    PI::CProperty flag(PI::PROP_WRITE_CACHE, true);
    flag.SetValue(true);
    PI::CProperty levels(PI::PROP_RAID_LEVEL, true);
    levels.SetValue(std::vector<int>{PI::VAL_RAID5}, std::vector<int>{PI::VAL_RAID5});
    PI::CProperty range(PI::PROP_REBUILD_RATE, true);
    range.SetValue(30, 0, 100, 1);
    struct CASE {
        PI::CProperty Property;
        std::string Output;
    };
    for (const CASE& c :
         {CASE{size, "2048 " +
                         HUBVERBS::ConvertTo7Bit(HUBVERBS::CatalogueText(PI::UNITS_MEGABYTE)) +
                         "\n"},
          CASE{secret, "**********\n"}, CASE{flag, "true\n"}, CASE{levels, "RAID-5\n"},
          CASE{range, "30\n"}}) {
        std::string output;
        HUBVERBS::PrintReadValue(c.Property, output);
        EXPECT_EQ(output, c.Output);
    }
}

} // namespace
