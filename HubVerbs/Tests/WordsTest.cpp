// The frame of the key=value parameter words.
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

TEST(Words, EveryWordOfAKeyIsRemovedAndCountedAndOnlyTheFirstIsRead) {
    Words w({"SPAN=2", "1/2", "span=x", "spa=3"});
    std::string value;
    EXPECT_EQ(w.Frame.Take("span=", value), 2);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(w.Args, (std::vector<std::string>{"1/2", "spa=3"}));
    EXPECT_EQ(w.Frame.Take("stripe=", value), 0);
}

TEST(Words, TheLogicalDriveSizeIsADecimalNumberOf64Bits) {
    struct CASE {
        std::vector<std::string> Args;
        int Result;
        std::uint64_t Size;
        const char* Output;
    };
    for (const CASE& c : {CASE{{"size=1024"}, 1, 1024, ""}, CASE{{}, 0, 0, ""},
                          CASE{{"size=18446744073709551615"}, 1, 18446744073709551615ULL, ""},
                          CASE{{"size=18446744073709551616"},
                               -2,
                               0,
                               "Invalid size '18446744073709551616' specified.\n"},
                          CASE{{"Size=12x", "size=5"}, -2, 0, "Invalid size '12x' specified.\n"},
                          CASE{{"size="}, -2, 0, "Invalid size '' specified.\n"}}) {
        Words w(c.Args);
        std::uint64_t size = 7;
        EXPECT_EQ(w.Frame.ParseLogicalDriveSize(size), c.Result);
        EXPECT_EQ(size, c.Size);
        EXPECT_EQ(w.Output, c.Output);
        EXPECT_EQ(w.ExitCode, c.Result < 0 ? 2 : 0);
        EXPECT_TRUE(w.Args.empty());
    }
}

TEST(Words, AFlagSplitsAtItsLastEqualsSignAndOnlyANameKeepsTheCaseOfItsValue) {
    std::string key, value;
    EXPECT_TRUE(CWords::SplitFlag("Cache=WriteBack", key, value));
    EXPECT_EQ(key, "Cache");
    EXPECT_EQ(value, "writeback");
    EXPECT_TRUE(CWords::SplitFlag("name=My Data", key, value));
    EXPECT_EQ(value, "My Data");
    EXPECT_TRUE(CWords::SplitFlag("a=b=C", key, value));
    EXPECT_EQ(key, "a=b");
    EXPECT_EQ(value, "c");
    EXPECT_FALSE(CWords::SplitFlag("=x", key, value));
    EXPECT_FALSE(CWords::SplitFlag("x=", key, value));
    EXPECT_FALSE(CWords::SplitFlag("x", key, value));
}

TEST(Words, AWordNamesAChoiceByEitherSpellingOfItsTextInAnyCase) {
    PI::CProperty level(PI::PROP_RAID_LEVEL, true);
    level.SetValue(static_cast<int>(PI::VAL_RAID1), std::vector<int>{PI::VAL_RAID1, PI::VAL_RAID5});
    int matched = 0, current = 0;
    std::vector<int> possible;
    EXPECT_TRUE(CWords::MatchValue("RAID5", level, matched, current, possible));
    EXPECT_EQ(matched, PI::VAL_RAID5);
    EXPECT_EQ(current, PI::VAL_RAID1);
    EXPECT_EQ(possible.size(), 2u);
    EXPECT_FALSE(CWords::MatchValue("raid-5", level, matched, current, possible));
    EXPECT_FALSE(CWords::MatchValue("raid6", level, matched, current, possible));
}

} // namespace
