// The words of RAID geometry and of a format, checked against level and operation records.
#include "CmdWords.h"
#include "HubVerbs.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using HUBVERBS::CWords;

struct Words {
    explicit Words(std::vector<std::string> args) : Args(std::move(args)) {}
    std::vector<std::string> Args;
    std::string Output;
    std::int32_t ExitCode = 0;
    CWords Frame{Args, Output, ExitCode};
};

PI::CLevel Level(int id, std::vector<int> stripes, int spanMin, int spanMax) {
    PI::CLevel level(id);
    level.SetStripeSizes(stripes);
    level.SetMinSecondary(spanMin);
    level.SetMaxSecondary(spanMax);
    return level;
}

TEST(RaidWords, ALevelNameIsReadInAnyCaseAndCacheCadeTurnsItIntoItsCacheCadeLevel) {
    struct CASE {
        std::vector<std::string> Args;
        int Level;
        unsigned Count;
        std::string Value;
        std::vector<std::string> Left;
    };
    for (const CASE& c : {
             CASE{{"RAID=5E"}, PI::VAL_RAID5E, 1, "5E", {}},
             CASE{{"raid=5", "raid=6"}, PI::VAL_RAID5, 2, "5", {}},
             CASE{{"raid=raid5"}, 0, 1, "raid5", {}},
             CASE{{"raid=RAID-5"}, 0, 1, "RAID-5", {}},
             CASE{{"raid=Concatenation", "1/2"}, PI::VAL_CONCAT, 1, "Concatenation", {"1/2"}},
             CASE{{"raid=jbod"}, PI::VAL_SINGLE, 1, "jbod", {}},
             CASE{
                 {"raid=1", "cachecade=Enabled"}, PI::VAL_RAID1_SSC, 1, "1", {"cachecade=Enabled"}},
             CASE{{"cachecade=enabled", "raid=6"}, 0, 1, "6", {"cachecade=enabled"}},
             CASE{{"raid=1", "CacheCade=enabled"}, PI::VAL_RAID1, 1, "1", {"CacheCade=enabled"}},
             CASE{{"span=2"}, 0, 0, "", {"span=2"}},
         }) {
        Words w(c.Args);
        unsigned count = 9;
        std::string value;
        EXPECT_EQ(w.Frame.extractRaidLevel(count, value), c.Level) << c.Args[0];
        EXPECT_EQ(count, c.Count) << c.Args[0];
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(w.Args, c.Left);
        EXPECT_TRUE(w.Output.empty());
    }
}

TEST(RaidWords, TheSpanCountLiesWithinTheLevelsLimitsOrIsOneWithoutSpans) {
    const PI::CLevel noSpans = Level(PI::VAL_RAID5, {}, 0, 0);
    const PI::CLevel spans = Level(PI::VAL_RAID50, {}, 2, 8);
    struct CASE {
        const PI::CLevel* On;
        std::vector<std::string> Args;
        int Result;
        int Span;
        const char* Output;
    };
    for (const CASE& c : {
             CASE{&noSpans, {"span=1"}, 1, 1, ""},
             CASE{&noSpans, {"span=2"}, -2, 2, "Invalid span count: 'span=2'.\n"},
             CASE{&spans, {"span=0"}, -13, 0, "Invalid parameter: 'span=0'.\n"},
             CASE{&spans, {"span=8"}, 1, 8, ""},
             CASE{&spans, {"span=x2"}, -2, 7, "Invalid span count: 'span=x2'.\n"},
             CASE{&spans, {"span=abc", "span=2"}, -2, 7, "Invalid span count: 'span=abc'.\n"},
             CASE{&spans, {"span=2147483648"}, -2, 7, "Invalid span count: 'span=2147483648'.\n"},
             CASE{&spans, {"span=3", "span=4"}, 2, 3, ""},
             CASE{&spans, {}, 0, 7, ""},
         }) {
        Words w(c.Args);
        int span = 7;
        EXPECT_EQ(w.Frame.ParseSpanCount(span, *c.On), c.Result) << c.Output;
        EXPECT_EQ(span, c.Span) << c.Output;
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(w.ExitCode, c.Result < 0 ? -c.Result : 0);
        EXPECT_TRUE(w.Args.empty());
    }
}

TEST(RaidWords, AStripeSizeIsOneOfTheLevelsSizesByItsSpellingAndABadOneEndsTheWalk) {
    PI::CLevel level = Level(PI::VAL_RAID5, {PI::VAL_16K, PI::VAL_64K, PI::VAL_1M}, 0, 0);
    level.SetDefaultStripeSize(PI::VAL_16K);
    struct CASE {
        std::vector<std::string> Args;
        int Result;
        int Stripe;
        const char* Output;
        std::vector<std::string> Left;
    };
    for (const CASE& c : {
             CASE{{}, 0, PI::VAL_16K, "", {}},
             CASE{{"stripe=64KB"}, 1, PI::VAL_64K, "", {}},
             CASE{{"Stripe=1mb", "stripe=64kb"}, 2, PI::VAL_1M, "", {}},
             CASE{{"stripe=64", "stripe=64kb"},
                  -2,
                  PI::VAL_16K,
                  "Invalid stripe size: 'stripe=64'.\n",
                  {"stripe=64kb"}},
             CASE{{"stripe=3MB"}, -13, PI::VAL_16K, "Invalid stripe size: 'stripe=3mb'.\n", {}},
         }) {
        Words w(c.Args);
        int stripe = 0;
        EXPECT_EQ(w.Frame.ParseStripeSize(stripe, level), c.Result) << c.Output;
        EXPECT_EQ(stripe, c.Stripe) << c.Output;
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(w.Args, c.Left);
    }
    Words none({});
    int stripe = 0;
    EXPECT_EQ(none.Frame.ParseStripeSize(stripe, PI::CLevel(PI::VAL_RAID1)), 0);
    EXPECT_EQ(stripe, PI::VAL_64K);
}

TEST(RaidWords, AMigrationsStripeSizeDefaultsToItsCurrentValueAndIsOneOfItsPossibleOnes) {
    PI::CMigration migration(PI::VAL_RAID1, PI::VAL_RAID5, 1);
    PI::CProperty stripe(PI::PROP_STRIPESIZE, true);
    stripe.SetValue(static_cast<int>(PI::VAL_128K), std::vector<int>{PI::VAL_64K, PI::VAL_128K});
    migration.SetProperties({stripe});
    Words w({"stripe=64kb"});
    int value = 0;
    EXPECT_EQ(w.Frame.ParseMigrationStripeSize(value, migration), 1);
    EXPECT_EQ(value, PI::VAL_64K);
    Words absent({});
    EXPECT_EQ(absent.Frame.ParseMigrationStripeSize(value, migration), 0);
    EXPECT_EQ(value, PI::VAL_128K);
    Words bad({"stripe=256kb"});
    EXPECT_EQ(bad.Frame.ParseMigrationStripeSize(value, migration), -13);
    EXPECT_EQ(bad.Output, "Invalid stripe size: 'stripe=256kb'.\n");
}

// An adapter that reports RAID-1 and RAID-5 and the migration from RAID-1 to RAID-5, or nothing.
CWords::InformationSource Adapter(bool answers) {
    return [answers](std::int32_t id, PI::COperation& information) {
        information.SetID(id);
        information.SetLevels({PI::CLevel(PI::VAL_RAID1), PI::CLevel(PI::VAL_RAID5)});
        information.SetMigrations({PI::CMigration(PI::VAL_RAID1, PI::VAL_RAID5, 1)});
        return answers;
    };
}

TEST(RaidWords, ALevelIsOneTheAdapterReportsAndAnUnknownNameIsRefusedBeforeAsking) {
    struct CASE {
        std::vector<std::string> Args;
        bool Answers;
        int Result;
        int Level;
        const char* Output;
    };
    for (const CASE& c : {
             CASE{{"raid=5"}, true, 1, PI::VAL_RAID5, ""},
             CASE{{"raid=6"}, true, -13, PI::VAL_RAID6, "Invalid RAID level: 'raid=6'.\n"},
             CASE{{"raid=RAID-5"}, false, -2, 0, "Invalid RAID level: 'raid=RAID-5'.\n"},
             CASE{{"raid=1"},
                  false,
                  -13,
                  PI::VAL_RAID1,
                  "Could not obtain RAID level information.\n"},
             CASE{{"raid=5", "raid=6"}, false, 2, PI::VAL_RAID5, ""},
             CASE{{}, false, 0, 0, ""},
         }) {
        Words w(c.Args);
        int level = 7;
        PI::CLevel record;
        EXPECT_EQ(w.Frame.ParseRaidLevel(Adapter(c.Answers), level, record), c.Result) << c.Output;
        EXPECT_EQ(level, c.Level) << c.Output;
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(record.GetID(), c.Result == 1 ? c.Level : 0);
    }
}

TEST(RaidWords, AMigrationIsOneTheAdapterReportsFromTheDrivesLevel) {
    Words to5({"raid=5"});
    int target = 0;
    PI::CMigration migration;
    EXPECT_EQ(to5.Frame.ParseRaidMigration(Adapter(true), PI::VAL_RAID1, target, migration), 1);
    EXPECT_EQ(migration.GetTarget(), PI::VAL_RAID5);
    Words to6({"raid=6"});
    EXPECT_EQ(to6.Frame.ParseRaidMigration(Adapter(true), PI::VAL_RAID1, target, migration), -13);
    EXPECT_EQ(to6.Output, "RAID '" + HUBVERBS::CatalogueText(PI::VAL_RAID1) +
                              "' cannot be migrated to '" + HUBVERBS::CatalogueText(PI::VAL_RAID6) +
                              "'.\n");
    Words unknown({"raid=7"});
    EXPECT_EQ(unknown.Frame.ParseRaidMigration(Adapter(true), PI::VAL_RAID1, target, migration),
              -2);
    EXPECT_EQ(unknown.Output, "Invalid RAID migration '7' specified.\n");
}

PI::CLevel LevelWithFlags() {
    PI::CLevel level(PI::VAL_RAID1);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string());
    name.SetMinStringLength(3);
    name.SetMaxStringLength(8);
    PI::CProperty cache(PI::PROP_WRITE_CACHE, true);
    cache.SetValue(static_cast<int>(PI::VAL_ENABLED),
                   std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED});
    PI::CProperty cacheCade(PI::PROP_CACHECADE, true);
    cacheCade.SetValue(false);
    level.SetProperties({name, cache, cacheCade});
    return level;
}

TEST(RaidWords, RaidFlagsBecomeTheLevelsPropertiesAndOtherWordsStay) {
    const PI::CLevel level = LevelWithFlags();
    Words w({"1/3", "name=My Data", "1/4", "cachecade=true", "write_cache=Disabled"});
    std::vector<PI::CProperty> flags;
    ASSERT_EQ(w.Frame.ParseRaidFlags(flags, level), 2) << w.Output;
    EXPECT_EQ(w.Args, (std::vector<std::string>{"1/3", "1/4"}));
    std::string name;
    ASSERT_EQ(flags[0].GetValue(name), PI::ERR_SUCCESS);
    EXPECT_EQ(name, "My Data");
    int value = 0;
    std::vector<int> possible;
    ASSERT_EQ(flags[1].GetValue(value, possible), PI::ERR_SUCCESS);
    EXPECT_EQ(value, PI::VAL_DISABLED);
}

TEST(RaidWords, ABadRaidFlagLeavesNoFlagsAndSaysWhy) {
    const PI::CLevel level = LevelWithFlags();
    struct CASE {
        std::vector<std::string> Args;
        const char* Output;
    };
    for (const CASE& c : {
             CASE{{"name=Ok1", "Name=Data"}, "Invalid RAID flag: 'Name=Data'.\n"},
             CASE{{"name=a=b"}, "Invalid RAID flag: 'name=a=b'.\n"},
             CASE{{"name=ab"},
                  "Invalid RAID flag: 'name=ab'; 'name' must have more than 3 characters.\n"},
             CASE{{"name=abcdefghi"},
                  "Invalid RAID flag: 'name=abcdefghi'; 'name' must have less than 8 "
                  "characters.\n"},
             CASE{{"write_cache=maybe"}, "Invalid RAID flag: 'write_cache=maybe'.\n"},
             CASE{{"cachecade=yes"}, "Invalid RAID flag: 'cachecade=yes'.\n"},
         }) {
        Words w(c.Args);
        std::vector<PI::CProperty> flags;
        EXPECT_EQ(w.Frame.ParseRaidFlags(flags, level), -13) << c.Output;
        EXPECT_TRUE(flags.empty());
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(w.ExitCode, 13);
    }
    Words empty({"name="});
    std::vector<PI::CProperty> flags;
    EXPECT_EQ(empty.Frame.ParseRaidFlags(flags, level), 0);
    EXPECT_EQ(empty.Args, std::vector<std::string>{"name="});
}

PI::COperation FormatOperation(PI::CProperty blockSize) {
    PI::COperation format;
    PI::CProperty formatting(PI::PROP_CHOICE_PARAM, true);
    formatting.SetNlsID(PI::PROP_FORMATTING);
    formatting.SetValue(static_cast<int>(PI::VAL_MAXIMUM_CAPACITY),
                        std::vector<int>{PI::VAL_MAXIMUM_CAPACITY, PI::VAL_CUSTOM});
    PI::CProperty size(PI::PROP_RANGE_PARAM, true);
    size.SetNlsID(PI::PROP_SIZE);
    size.SetValue(100, 10, 100, 1);
    blockSize.SetNlsID(PI::PROP_BLOCK_SIZE);
    format.SetProperties({formatting, size, blockSize});
    return format;
}

TEST(FormatWords, FormattingSizeAndBlockSizeAreCheckedAgainstTheOperationsParameters) {
    PI::CProperty choice(PI::PROP_CHOICE_PARAM, true);
    choice.SetValue(static_cast<int>(PI::VAL_512B), std::vector<int>{PI::VAL_512B, PI::VAL_4K});
    PI::CProperty range(PI::PROP_RANGE_PARAM, true);
    range.SetValue(512, 512, 65536, 512);
    const PI::COperation byChoice = FormatOperation(choice);
    const PI::COperation byRange = FormatOperation(range);
    struct CASE {
        const PI::COperation* On;
        std::vector<std::string> Args;
        int Formatting, Size, BlockSize;
        const char* Output;
    };
    for (const CASE& c : {
             CASE{&byChoice,
                  {"formatting=Custom", "size=10", "blocksize=4096"},
                  PI::VAL_CUSTOM,
                  10,
                  PI::VAL_4K,
                  ""},
             CASE{&byRange, {"blocksize=1024"}, 0, 0, 1024, ""},
             CASE{&byRange, {"blocksize=1000"}, 0, 0, 0, "Invalid block size '1000' specified.\n"},
             CASE{&byChoice, {"blocksize=1000"}, 0, 0, 0, "Invalid block size '1000' specified.\n"},
             CASE{&byChoice, {"blocksize=2048"}, 0, 0, 0, "Invalid block size '2048' specified.\n"},
             CASE{&byChoice,
                  {"formatting=", "formatting=maximum"},
                  0,
                  0,
                  0,
                  "Invalid formatting '' specified.\n"},
             CASE{&byChoice,
                  {"formatting=factory"},
                  0,
                  0,
                  0,
                  "Invalid formatting 'factory' specified.\n"},
             CASE{&byChoice, {"size=101"}, 0, 0, 0, "Invalid size '101' specified.\n"},
             CASE{&byChoice, {"size="}, 0, 0, 0, "Invalid size '' specified.\n"},
         }) {
        Words w(c.Args);
        int formatting = 7, size = 7, blockSize = 7;
        if (w.Frame.ParseFormatting(formatting, *c.On) >= 0 && w.Frame.ParseSize(size, *c.On) >= 0)
            w.Frame.ParseBlockSize(blockSize, *c.On);
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(w.ExitCode, w.Output.empty() ? 0 : 2);
        if (w.Output.empty()) {
            EXPECT_EQ(formatting, c.Formatting);
            EXPECT_EQ(size, c.Size);
            EXPECT_EQ(blockSize, c.BlockSize);
        }
    }
}

} // namespace
