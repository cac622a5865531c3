// The shared scan comparison: objects are matched by the identity the plugin gives them, never by
// their place; a matched object keeps its id, every other fresh object gets a new one, and the
// hooks hear of each object added, removed and changed, in the order the plugin names.
#include "PiScanComparison.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Disk {
    std::uint64_t id = 0;
    std::uint64_t changeCount = 0;
    int place = 0;
    std::string serial;
    int temperature = 30;

    std::uint64_t GetID() const { return id; }
    void SetID(std::uint64_t value) { id = value; }
    std::uint64_t GetChangeCount() const { return changeCount; }
    void SetChangeCount(std::uint64_t value) { changeCount = value; }
    bool operator==(const Disk& other) const {
        return place == other.place && serial == other.serial && temperature == other.temperature;
    }
};

// Held disks carry ids 1, 2, ... and a change count of ten times their id.
std::vector<Disk> Held(std::vector<Disk> disks) {
    std::uint64_t id = 0;
    for (Disk& disk : disks) {
        disk.id = ++id;
        disk.changeCount = id * 10;
    }
    return disks;
}

struct Case {
    const char* name;
    std::vector<Disk> held;
    std::vector<Disk> fresh;
    PI::ScanOrder order;
    // The hooks' calls, each "added", "changed" or "removed" with the serial and the id.
    std::vector<std::string> calls;
    // The fresh disks' ids after the comparison; new ids count from 100.
    std::vector<std::uint64_t> ids;
};

// Named by its case alone in the test's name and its failures.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const auto Fresh = PI::ScanOrder::FreshThenGone;
const auto Held1st = PI::ScanOrder::AddedThenHeld;
const auto Gone1st = PI::ScanOrder::GoneThenFresh;

const std::vector<Case> kCases = {
    {"NothingMoved",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}}),
     {{0, 0, 0, "A"}, {0, 0, 1, "B"}},
     Fresh,
     {},
     {1, 2}},
    {"Added",
     Held({{0, 0, 0, "A"}}),
     {{0, 0, 0, "A"}, {0, 0, 1, "B"}},
     Fresh,
     {"added B 100"},
     {1, 100}},
    {"RemovedFirstMovesTheRestUp",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}}),
     {{0, 0, 0, "B"}, {0, 0, 1, "C"}},
     Fresh,
     {"changed B 2", "changed C 3", "removed A 1"},
     {2, 3}},
    {"Changed",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}}),
     {{0, 0, 0, "A", 31}, {0, 0, 1, "B"}},
     Fresh,
     {"changed A 1"},
     {1, 2}},
    {"ReplacedAtTheSamePlace",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}}),
     {{0, 0, 0, "A"}, {0, 0, 1, "X"}},
     Fresh,
     {"added X 100", "removed B 2"},
     {1, 100}},
    {"IdentitiesSwapPlaces",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}}),
     {{0, 0, 0, "B"}, {0, 0, 1, "A"}},
     Fresh,
     {"changed B 2", "changed A 1"},
     {2, 1}},
    {"DuplicateIdentitiesPairInTurn",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "A"}}),
     {{0, 0, 0, "A"}, {0, 0, 1, "A"}, {0, 0, 2, "A"}},
     Fresh,
     {"added A 100"},
     {1, 2, 100}},
    {"DuplicateIdentityLeftOverIsRemoved",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "A"}}),
     {{0, 0, 1, "A"}},
     Fresh,
     {"changed A 1", "removed A 2"},
     {1}},
    {"AllGone",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}}),
     {},
     Fresh,
     {"removed A 1", "removed B 2"},
     {}},
    {"FirstScan",
     {},
     {{0, 0, 0, "A"}, {0, 0, 1, "B"}},
     Fresh,
     {"added A 100", "added B 101"},
     {100, 101}},
    {"FreshThenGoneOrder",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}}),
     {{0, 0, 0, "X"}, {0, 0, 1, "B", 40}, {0, 0, 2, "C", 40}},
     Fresh,
     {"added X 100", "changed B 2", "changed C 3", "removed A 1"},
     {100, 2, 3}},
    {"AddedThenHeldOrder",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}}),
     {{0, 0, 0, "C", 40}, {0, 0, 1, "X"}, {0, 0, 2, "B", 40}},
     Held1st,
     {"added X 100", "removed A 1", "changed B 2", "changed C 3"},
     {3, 100, 2}},
    {"GoneThenFreshOrder",
     Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}}),
     {{0, 0, 0, "C", 40}, {0, 0, 1, "X"}, {0, 0, 2, "B", 40}},
     Gone1st,
     {"removed A 1", "changed C 3", "added X 100", "changed B 2"},
     {3, 100, 2}},
};

class ScanComparisonTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScanComparisonTest, MatchesByIdentityAndCallsTheHooksInOrder) {
    const Case& c = GetParam();
    std::vector<Disk> held = c.held;
    std::vector<Disk> fresh = c.fresh;
    std::uint64_t next = 100;
    // The scan names each fresh disk as it is made: a disk of a held serial goes on with the held
    // disk's change count, and the comparison gives it the held disk's id; another takes a new id.
    PI::CScanComparison naming(held, [](const Disk& disk) { return disk.serial; });
    for (Disk& disk : fresh) {
        if (naming.Identify(disk) == nullptr) {
            disk.SetID(next++);
        }
    }
    std::vector<std::string> calls;
    PI::CScanComparison(held, [](const Disk& disk) { return disk.serial; })
        .Compare(
            fresh,
            {
                .added =
                    [&](Disk& disk) {
                        calls.push_back("added " + disk.serial + " " + std::to_string(disk.id));
                    },
                .changed =
                    [&](Disk& was, Disk& now) {
                        EXPECT_EQ(was.id, now.id);
                        calls.push_back("changed " + now.serial + " " + std::to_string(now.id));
                    },
                .removed =
                    [&](Disk& disk) {
                        calls.push_back("removed " + disk.serial + " " + std::to_string(disk.id));
                    },
            },
            c.order);
    EXPECT_EQ(calls, c.calls);
    std::vector<std::uint64_t> ids;
    for (const Disk& disk : fresh) {
        ids.push_back(disk.id);
        // A kept disk goes on with the held disk's change count.
        if (disk.id < 100) {
            EXPECT_EQ(disk.changeCount, disk.id * 10) << disk.serial;
        }
    }
    EXPECT_EQ(ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanComparisonTest, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The comparison alone keeps the held ids, for a plugin that names its objects only there, and
// asks the plugin's own test of change where it gives one.
TEST(ScanComparison, CompareAloneKeepsTheHeldIdsAndAsksThePluginsTestOfChange) {
    std::vector<Disk> held = Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}});
    std::vector<Disk> fresh = {{0, 0, 0, "B"}, {0, 0, 0, "A", 99}};
    std::vector<std::string> changed;
    PI::CScanComparison(held, [](const Disk& disk) { return disk.serial; })
        .Compare(fresh, {
                            .changed = [&](Disk&, Disk& now) { changed.push_back(now.serial); },
                            .differs = [](const Disk& was,
                                          const Disk& now) { return was.place != now.place; },
                        });
    EXPECT_EQ(fresh[0].id, 2U);
    EXPECT_EQ(fresh[1].id, 1U);
    EXPECT_EQ(changed, std::vector<std::string>{"B"});
}

// A family that keeps its held objects in place drops the gone ones and appends the new ones.
TEST(ScanComparison, SettleHeldDropsTheGoneAndAppendsTheAddedInTheScansOrder) {
    std::vector<Disk> held = Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}});
    PI::SettleHeld(held, {1, 3}, {{100, 0, 3, "X"}, {101, 0, 4, "Y"}});
    std::vector<std::string> serials;
    for (const Disk& disk : held) {
        serials.push_back(disk.serial);
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"B", "X", "Y"}));
}

// The first scan fills the held list itself: every object it names is new, whatever the list holds.
TEST(ScanComparison, AFirstScanThatFillsTheHeldListGivesEveryObjectANewId) {
    std::vector<Disk> held = Held({{0, 0, 0, "A"}});
    std::uint64_t next = 100;
    PI::CScanComparison naming(
        held, [](const Disk& disk) { return disk.serial; }, true);
    held.clear();
    for (const char* serial : {"A", "A", "B"}) {
        Disk disk{next++, 0, 0, serial};
        EXPECT_EQ(naming.Identify(disk), nullptr) << serial;
        held.push_back(disk);
    }
    EXPECT_EQ(held[0].id, 100U);
    EXPECT_EQ(held[1].id, 101U);
    EXPECT_EQ(held[2].id, 102U);
}

// A listing that leaves out held objects which the plugin sees still there is a partial answer:
// LeftOut names those, in their order, and not the ones that are gone or were listed; among two of
// one identity, the one the listing matched is not left out.
TEST(ScanComparison, LeftOutNamesTheUnlistedObjectsThatAreStillThere) {
    std::vector<Disk> held =
        Held({{0, 0, 0, "A"}, {0, 0, 1, "B"}, {0, 0, 2, "C"}, {0, 0, 3, "D"}, {0, 0, 4, "A"}});
    // B and the second A are still there, D is gone.
    const auto present = [](const Disk& disk) { return disk.serial != "D"; };
    const std::vector<Disk> fresh = {{0, 0, 0, "C"}, {0, 0, 0, "A"}};
    const PI::CScanComparison comparison(held, [](const Disk& disk) { return disk.serial; });
    const std::vector<const Disk*> left = comparison.LeftOut(fresh, present);
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(left[0], &held[1]);
    EXPECT_EQ(left[1], &held[4]);
    const auto name = [](const Disk& disk) { return "disk " + disk.serial; };
    EXPECT_EQ(PI::LeftOutFailure(left, name),
              "the listing left out disk B, disk A, which are still there");
    EXPECT_EQ(PI::LeftOutFailure(std::vector<const Disk*>{left[0]}, name),
              "the listing left out disk B, which is still there");
    // A whole listing, or one that leaves out only what is gone, leaves nothing out.
    EXPECT_TRUE(comparison.LeftOut(held, present).empty());
    EXPECT_TRUE(comparison.LeftOut(fresh, [](const Disk&) { return false; }).empty());
    EXPECT_EQ(PI::LeftOutFailure(std::vector<const Disk*>{}, name), "");
}

} // namespace
