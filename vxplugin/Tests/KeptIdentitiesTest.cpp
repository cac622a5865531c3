// The kept identities of a plugin's objects: a key keeps its id and number across scans, starts,
// absences and renames, a new key takes what nobody had, and the record on disk is what the next
// start reads.
#include "PiKeptIdentities.h"

#include "FullDisk.h"
#include "TempFolder.h"
#include "TlxxAdminReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t MODULE = 314;

// Each test's record lies in a folder of its own, read again by every "start".
class KeptIdentities : public ::testing::Test {
protected:
    void SetUp() override { PI::KeepIdentitiesIn(m_Folder.Path().string()); }
    void TearDown() override { PI::KeepIdentitiesIn(""); }

    // The plugin stops and starts again: its record is read from the folder.
    void Start() {
        m_Ids.reset();
        m_Ids = std::make_unique<PI::CKeptIdentities>(MODULE);
    }
    // The plugin's process is killed and the plugin starts again: the record is read as the last
    // write left it (the killed one's object is put aside, not ended).
    void Kill() {
        if (m_Ids != nullptr) {
            m_Killed.push_back(std::move(m_Ids));
        }
        m_Ids = std::make_unique<PI::CKeptIdentities>(MODULE);
    }

    // One scan of the disks listed, each by its serial; their ids' numbers, in the listing's order.
    std::vector<std::uint64_t> Scan(const std::vector<std::string>& serials, bool whole = true) {
        m_Ids->NewScan();
        std::vector<std::uint64_t> numbers;
        for (const std::string& serial : serials) {
            const std::uint64_t id = m_Ids->Id("disk", serial);
            EXPECT_EQ(PI::ModuleOfObject(id), MODULE);
            numbers.push_back(id & 0xFFFFFFFFFFFFULL);
        }
        EXPECT_TRUE(m_Ids->Keep(whole));
        return numbers;
    }

    VxTest::TempFolder m_Folder{"kept-identities"};
    std::vector<std::unique_ptr<PI::CKeptIdentities>> m_Killed;
    std::unique_ptr<PI::CKeptIdentities> m_Ids;
};

// Scan after scan and start after start, whatever the order and whatever went: a disk keeps its
// id, one that is missing keeps its own over any number of starts and nobody takes it, and a new
// one takes an id no disk ever had. Id 0 is the plugin's own object.
TEST_F(KeptIdentities, AKeyKeepsItsIdAcrossScansAndStartsAndANewOneTakesAnIdNobodyHad) {
    const struct {
        const char* what;
        bool restart;
        std::vector<std::string> listed;
        std::vector<std::uint64_t> expected;
    } steps[] = {
        {"the first start", true, {"A", "B", "C"}, {1, 2, 3}},
        {"the same, in another order", false, {"C", "A", "B"}, {3, 1, 2}},
        {"a restart", true, {"B", "C", "A"}, {2, 3, 1}},
        {"B went", false, {"A", "C"}, {1, 3}},
        {"a start without B", true, {"A", "C"}, {1, 3}},
        {"a second start without B, a new disk coming", true, {"A", "D", "C"}, {1, 4, 3}},
        {"B is back", false, {"B", "A", "D", "C"}, {2, 1, 4, 3}},
        {"two share a serial: the second takes an id of its own", false, {"A", "A"}, {1, 5}},
        {"and keeps it across a start", true, {"A", "C", "A"}, {1, 3, 5}},
        {"a new disk after a start takes an id no disk had", true, {"D", "E"}, {4, 6}},
    };
    for (const auto& step : steps) {
        if (step.restart) {
            Start();
        }
        EXPECT_EQ(Scan(step.listed), step.expected) << step.what;
    }
    EXPECT_EQ(PI::PluginObjectID(MODULE) & 0xFFFFFFFFFFFFULL, 0U);
}

// The numbers a plugin shows for a kind in a group (a volume's on its adapter) stay with the key;
// a new key takes the lowest number nobody of its group holds, held or missing or deleted, so
// that a number a client read before a delete never names the volume created after it.
TEST_F(KeptIdentities, ANumberStaysWithItsKeyAndANewOneTakesTheLowestNobodyOfItsGroupHolds) {
    Start();
    struct Volume {
        std::string name;
        std::string adapter;
    };
    const auto scan = [&](const std::vector<Volume>& volumes) {
        m_Ids->NewScan();
        std::vector<std::int32_t> numbers;
        for (const Volume& volume : volumes) {
            m_Ids->Id("volume", volume.name);
            numbers.push_back(m_Ids->Number("volume", volume.name, volume.adapter));
        }
        EXPECT_TRUE(m_Ids->Keep());
        return numbers;
    };
    using Numbers = std::vector<std::int32_t>;
    EXPECT_EQ(scan({{"Mirror", "a0"}, {"Stripe", "a0"}, {"Far", "a1"}}), (Numbers{0, 1, 0}));
    // A create ahead of the others in the listing moves no number.
    EXPECT_EQ(scan({{"Matrix", "a0"}, {"Mirror", "a0"}, {"Stripe", "a0"}, {"Far", "a1"}}),
              (Numbers{2, 0, 1, 0}));
    // Mirror is deleted through the plugin and another is made under its name: another volume.
    m_Ids->NewScan();
    const std::uint64_t mirror = m_Ids->Id("volume", "Mirror");
    m_Ids->Retire("volume", "Mirror");
    Start();
    m_Ids->NewScan();
    EXPECT_NE(m_Ids->Id("volume", "Mirror"), mirror);
    EXPECT_EQ(m_Ids->Number("volume", "Mirror", "a0"), 3);
    EXPECT_TRUE(m_Ids->Keep());
    // Numbers count per kind and group; the number of a key asked before its id is the next
    // object's.
    m_Ids->NewScan();
    EXPECT_EQ(m_Ids->Number("volume", "Near", "a1"), 1);
    EXPECT_EQ(m_Ids->Number("volume", "Stripe", "a0"), 1);
    EXPECT_EQ(m_Ids->Number("array", "Array_0000", "a0"), 0);
    EXPECT_TRUE(m_Ids->Keep());
    Start();
    EXPECT_EQ(scan({{"Far", "a1"}, {"Near", "a1"}, {"Mirror", "a0"}, {"Matrix", "a0"}}),
              (Numbers{0, 1, 3, 2}));
}

// A key the vendor gives again (a tool's array name, a controller's number) names its object only
// while the object is there: once a kept scan found it gone, at a scan of the same run or at the
// start after it, the next object under the key takes an id and a number nobody had (a retired
// key's number stays given), also one that comes back under it. A lasting key (a serial) keeps both
// for its return; a scan that was not kept, or one kept in part, gives nothing away; two objects of
// one key in a scan keep theirs.
TEST_F(KeptIdentities, AKeyGivenAgainIsAnotherObjectsOnceAKeptScanFoundItsObjectGone) {
    const struct {
        const char* what;
        bool restart;
        std::vector<std::string> arrays; // given again
        std::vector<std::string> disks;  // lasting
        bool kept;
        bool whole;
        std::vector<std::uint64_t> ids;
        std::vector<std::int32_t> numbers;
    } steps[] = {
        {"the first start",
         true,
         {"Array_0000", "Array_0001"},
         {"S1"},
         true,
         true,
         {1, 2, 3},
         {0, 1}},
        {"the same again, and after a start",
         true,
         {"Array_0000", "Array_0001"},
         {"S1"},
         true,
         true,
         {1, 2, 3},
         {0, 1}},
        {"a scan that was not kept", false, {"Array_0000"}, {}, false, true, {1}, {0}},
        {"a scan kept in part", false, {"Array_0000"}, {}, true, false, {1}, {0}},
        {"Array_0001 and S1 are still there",
         false,
         {"Array_0000", "Array_0001"},
         {"S1"},
         true,
         true,
         {1, 2, 3},
         {0, 1}},
        {"Array_0001 and S1 went", false, {"Array_0000"}, {}, true, true, {1}, {0}},
        {"a new Array_0001; S1 is back",
         false,
         {"Array_0000", "Array_0001"},
         {"S1"},
         true,
         true,
         {1, 4, 3},
         {0, 2}},
        {"and it keeps its own",
         true,
         {"Array_0001", "Array_0000"},
         {"S1"},
         true,
         true,
         {4, 1, 3},
         {2, 0}},
        {"Array_0000 went", false, {"Array_0001"}, {"S1"}, true, true, {4, 3}, {2}},
        {"a new Array_0000 at the start after",
         true,
         {"Array_0000", "Array_0001"},
         {"S1"},
         true,
         true,
         {5, 4, 3},
         {3, 2}},
        {"a second of one name takes one of its own",
         false,
         {"Array_0000", "Array_0000"},
         {},
         true,
         true,
         {5, 6},
         {3, 4}},
    };
    for (const auto& step : steps) {
        if (step.restart) {
            Start();
        }
        m_Ids->NewScan();
        std::vector<std::uint64_t> ids;
        std::vector<std::int32_t> numbers;
        for (const std::string& name : step.arrays) {
            ids.push_back(m_Ids->Id("array", name, PI::KeyLife::GivenAgain) & 0xFFFFFFFFFFFFULL);
            numbers.push_back(m_Ids->Number("array", name, "a0"));
        }
        for (const std::string& serial : step.disks) {
            ids.push_back(m_Ids->Id("disk", serial) & 0xFFFFFFFFFFFFULL);
        }
        if (step.kept) {
            EXPECT_TRUE(m_Ids->Keep(step.whole)) << step.what;
        }
        EXPECT_EQ(ids, step.ids) << step.what;
        EXPECT_EQ(numbers, step.numbers) << step.what;
    }
}

// The global adapter number of a device that is an adapter of its own follows the device, not the
// PCI function: the function where it was first found with a count of those found there before
// it, kept wherever it moves and across starts.
TEST_F(KeptIdentities, AnAdaptersGlobalNumberFollowsItsDeviceAndNoneRepeatsItAtItsFirstPlace) {
    constexpr std::int32_t P = 0x5E0000, Q = 0x5F0000;
    const struct {
        const char* what;
        bool restart;
        std::vector<std::pair<std::string, std::int32_t>> found; // serial, place
        std::vector<std::int32_t> numbers;
    } steps[] = {
        {"the first start", true, {{"A", P}, {"B", Q}}, {P, Q}},
        {"A moves to a function none had, B is away", false, {{"A", 0x600000}}, {P}},
        {"a new device where A was, and B where it was", true, {{"C", P}, {"B", Q}}, {P | 1, Q}},
        {"A is back where it was first found", true, {{"A", P}, {"C", 0x600000}}, {P, P | 1}},
    };
    for (const auto& step : steps) {
        if (step.restart) {
            Start();
        }
        m_Ids->NewScan();
        std::vector<std::int32_t> numbers;
        for (const auto& [serial, place] : step.found) {
            m_Ids->Id("drive", serial);
            numbers.push_back(m_Ids->GlobalAdapterNumber("drive", serial, place));
        }
        EXPECT_TRUE(m_Ids->Keep()) << step.what;
        EXPECT_EQ(numbers, step.numbers) << step.what;
    }
}

// A record that keeps no number of its adapters' names (as an earlier release wrote it, which
// named each adapter after the core's numbering of the start) gives each adapter the number its
// name showed in the last run, also one that is away at the first start, so that the core's
// numbering of the adapters there moves no name; a number another adapter holds, or a name that
// shows none, gives nothing. Once the record keeps its numbers, the last run's names change
// nothing.
TEST_F(KeptIdentities, AnAdapterTheRecordKeepsNoNumberOfTakesTheNumberItsNameShowedInTheLastRun) {
    // The earlier release's record: every card seen, none numbered.
    Start();
    m_Ids->NewScan();
    for (const char* serial : {"A", "B", "C", "D", "E", "F"}) {
        m_Ids->Id("adapter", serial);
    }
    ASSERT_TRUE(m_Ids->Keep());
    const auto numberIn = [](const std::string& name) -> std::int32_t {
        const std::size_t open = name.rfind(" (");
        return open == std::string::npos ? -1 : std::stoi(name.substr(open + 2));
    };
    PI::KeepLastRunAdapters({{MODULE, "A", "card (3)"},
                             {MODULE + 1, "B", "card (9)"},
                             {MODULE, "B", "card (4)"},
                             {MODULE, "C", "card (5)"},
                             {MODULE, "D", "card (6)"},
                             {MODULE, "E", "card (3)"},
                             {MODULE, "F", "card"}});
    const auto scan = [&](const std::vector<std::pair<std::string, std::int32_t>>& found) {
        m_Ids->NewScan();
        std::vector<std::int32_t> numbers;
        for (const auto& [serial, core] : found) {
            m_Ids->Id("adapter", serial);
            numbers.push_back(m_Ids->Number("adapter", serial, "", core));
        }
        EXPECT_TRUE(m_Ids->Keep());
        return numbers;
    };
    using Numbers = std::vector<std::int32_t>;
    // The first start, B away: the core numbers C and D 4 and 5.
    Start();
    m_Ids->TakeLastRunNumbers("adapter", "", +numberIn);
    EXPECT_EQ(scan({{"A", 3}, {"C", 4}, {"D", 5}}), (Numbers{3, 5, 6}));
    // B is back at the next start, whose last run showed no name of it (another plugin's adapter
    // of its serial is not it); E's number was A's, and F's name had none.
    PI::KeepLastRunAdapters(
        {{MODULE, "A", "card (3)"}, {MODULE, "C", "card (5)"}, {MODULE, "D", "card (6)"}});
    Start();
    m_Ids->TakeLastRunNumbers("adapter", "", +numberIn);
    EXPECT_EQ(scan({{"A", 3}, {"B", 4}, {"C", 5}, {"D", 6}, {"E", 7}, {"F", 8}}),
              (Numbers{3, 4, 5, 6, 7, 8}));
    // Kept: names the last run showed otherwise change nothing.
    PI::KeepLastRunAdapters({{MODULE, "A", "card (0)"}, {MODULE, "B", "card (1)"}});
    Start();
    m_Ids->TakeLastRunNumbers("adapter", "", +numberIn);
    EXPECT_EQ(scan({{"B", 0}, {"A", 1}}), (Numbers{4, 3}));
    PI::KeepLastRunAdapters({});
}

// A rename through the plugin changes a property of the object, not the object: the new name has
// the old one's id and number at once, also for a start that comes before the next scan, and
// what the new name named before is another object's, which stays retired.
TEST_F(KeptIdentities, ARenameKeepsTheObjectsIdAndNumberForTheNextStartAtOnce) {
    Start();
    m_Ids->NewScan();
    const std::uint64_t os = m_Ids->Id("volume", "Mirror_OS");
    EXPECT_EQ(m_Ids->Number("volume", "Mirror_OS", "a0"), 0);
    const std::uint64_t data = m_Ids->Id("volume", "Data");
    EXPECT_EQ(m_Ids->Number("volume", "Data", "a0"), 1);
    ASSERT_TRUE(m_Ids->Keep());
    m_Ids->Retire("volume", "Data");
    m_Ids->Rename("volume", "Mirror_OS", "Data");
    Kill();
    m_Ids->NewScan();
    EXPECT_EQ(m_Ids->Id("volume", "Data"), os);
    EXPECT_EQ(m_Ids->Number("volume", "Data", "a0"), 0);
    const std::uint64_t other = m_Ids->Id("volume", "Mirror_OS");
    EXPECT_NE(other, os);
    EXPECT_NE(other, data);
    EXPECT_EQ(m_Ids->Number("volume", "Mirror_OS", "a0"), 2);
    EXPECT_TRUE(m_Ids->Keep());
}

// After a start that could not read a part, the scan that reads it takes up the objects of that
// part that the last run held, once: neither objects of another part, nor one the last run did
// not hold, nor one read at the start, nor one read again later are taken up.
TEST_F(KeptIdentities, TakenUpTellsOfAPartsObjectsTheLastRunHeldWhenTheyAreFirstRead) {
    Start();
    m_Ids->NewScan();
    for (const char* key : {"adapter0", "disk0a", "disk0b", "adapter1", "disk1a", "gone"}) {
        m_Ids->Id("x", key);
    }
    ASSERT_TRUE(m_Ids->Keep());
    m_Ids->NewScan();
    for (const char* key : {"adapter0", "disk0a", "disk0b", "adapter1", "disk1a"}) {
        m_Ids->Id("x", key);
    }
    ASSERT_TRUE(m_Ids->Keep());

    struct Case {
        const char* what;
        std::vector<PI::CUnreadPart> unread;
    };
    const PI::CUnreadPart adapter0{"a0", 0}, disks0{"a0", PI::OBJ_PHYSICAL_DRIVE};
    for (const Case& c : {Case{"an adapter that did not answer", {{}}},
                          Case{"an adapter's list of disks", {disks0}}}) {
        SCOPED_TRACE(c.what);
        Start();
        for (const PI::CUnreadPart& part : c.unread) {
            m_Ids->Unread(part);
        }
        // The start reads adapter 1, or adapter 0 without its disks.
        const bool whole = c.unread.front().adapter.empty();
        m_Ids->NewScan();
        const std::uint64_t adapter1 = m_Ids->Id("x", "adapter1");
        m_Ids->Id("x", "disk1a");
        if (!whole) {
            m_Ids->Id("x", "adapter0");
        }
        ASSERT_TRUE(m_Ids->Keep(false));
        m_Ids->NewScan();
        const std::uint64_t a0 = m_Ids->Id("x", "adapter0");
        const std::uint64_t d0a = m_Ids->Id("x", "disk0a");
        const std::uint64_t d0b = m_Ids->Id("x", "disk0b");
        const std::uint64_t fresh = m_Ids->Id("x", "new");
        const std::uint64_t gone = m_Ids->Id("x", "gone");
        m_Ids->Id("x", "adapter1");
        m_Ids->Id("x", "disk1a");
        ASSERT_TRUE(m_Ids->Keep());
        EXPECT_EQ(m_Ids->TakenUp(a0, adapter0), whole);
        EXPECT_TRUE(m_Ids->TakenUp(d0a, disks0));
        EXPECT_TRUE(m_Ids->TakenUp(d0b, disks0));
        EXPECT_EQ(m_Ids->TakenUp(d0a, {"a0", PI::OBJ_LOGICAL_DRIVE}), whole)
            << "another list of the adapter is unread only with the adapter";
        EXPECT_FALSE(m_Ids->TakenUp(fresh, disks0)) << "not held by the last run";
        EXPECT_FALSE(m_Ids->TakenUp(gone, disks0)) << "gone before the last run ended";
        EXPECT_FALSE(m_Ids->TakenUp(adapter1, {"a1", 0})) << "read at the start";
        m_Ids->NewScan();
        m_Ids->Id("x", "disk0a");
        ASSERT_TRUE(m_Ids->Keep());
        EXPECT_FALSE(m_Ids->TakenUp(d0a, disks0)) << "read again";
        // The next case starts from a last run that held what this one holds now.
        m_Ids->Retire("x", "new");
        m_Ids->NewScan();
        for (const char* key : {"adapter0", "disk0a", "disk0b", "adapter1", "disk1a"}) {
            m_Ids->Id("x", key);
        }
        ASSERT_TRUE(m_Ids->Keep());
    }
    // A start that read all takes nothing up.
    Start();
    m_Ids->NewScan();
    m_Ids->Id("x", "adapter1");
    ASSERT_TRUE(m_Ids->Keep());
    m_Ids->NewScan();
    const std::uint64_t late = m_Ids->Id("x", "adapter0");
    ASSERT_TRUE(m_Ids->Keep());
    EXPECT_FALSE(m_Ids->TakenUp(late, adapter0));
}

// The take-up is the first scan's that reads the part: an object of the part the last run held
// that this scan does not list has gone, and when a later scan reads it, it arrives.
TEST_F(KeptIdentities, AnObjectTheTakeUpScanDidNotListIsNotTakenUpWhenItComesLater) {
    Start();
    m_Ids->NewScan();
    for (const char* key : {"adapter0", "disk0a", "disk0b"}) {
        m_Ids->Id("x", key);
    }
    ASSERT_TRUE(m_Ids->Keep());

    Start();
    const PI::CUnreadPart disks0{"a0", PI::OBJ_PHYSICAL_DRIVE};
    m_Ids->Unread(disks0);
    m_Ids->NewScan();
    m_Ids->Id("x", "adapter0");
    ASSERT_TRUE(m_Ids->Keep(false));
    m_Ids->NewScan();
    m_Ids->Id("x", "adapter0");
    const std::uint64_t present = m_Ids->Id("x", "disk0a");
    ASSERT_TRUE(m_Ids->Keep());
    EXPECT_TRUE(m_Ids->TakenUp(present, disks0));
    m_Ids->NewScan();
    m_Ids->Id("x", "adapter0");
    m_Ids->Id("x", "disk0a");
    const std::uint64_t late = m_Ids->Id("x", "disk0b");
    ASSERT_TRUE(m_Ids->Keep());
    EXPECT_FALSE(m_Ids->TakenUp(late, disks0)) << "absent from the scan that took the part up";
}

// A key of any text is read back; a record with lines that do not read is told as damaged, and
// its ids come from its copy, none from those lines; a record that cannot be written is told
// once, and its ids hold for the run.
TEST_F(KeptIdentities, AKeyOfAnyTextIsReadBackAndARecordThatCannotBeWrittenHoldsForTheRun) {
    Start();
    m_Ids->NewScan();
    const std::string odd = "name\twith %25 tab\r\nand lines";
    const std::uint64_t id = m_Ids->Id("volume", odd);
    EXPECT_EQ(m_Ids->Number("volume", odd, "group\t1"), 0);
    ASSERT_TRUE(m_Ids->Keep());
    Start();
    TLXX::TakeDamagedRecords();
    {
        std::ofstream(m_Ids->File(), std::ios::app)
            << "not a line\n7\th\tdisk\n9\tq\tdisk\tX\t\t-1\n1\th\tdisk\tY\t\t-1\n"
            << "0\th\tdisk\tZ\t\t-1\n12\th\tdisk\tbad%zz\t\t-1\n";
    }
    Kill();
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, m_Ids->File());
    EXPECT_EQ(told[0].problem, "it is garbled");
    m_Ids->NewScan();
    EXPECT_EQ(m_Ids->Id("volume", odd), id);
    EXPECT_EQ(m_Ids->Number("volume", odd, "group\t1"), 0);
    // The lines of the damaged record name nobody: their keys take ids of their own.
    EXPECT_NE(m_Ids->Id("disk", "Y") & 0xFFFFFFFFFFFFULL, 1U);
    EXPECT_NE(m_Ids->Id("disk", "X") & 0xFFFFFFFFFFFFULL, 9U);
    ASSERT_TRUE(m_Ids->Keep());

    const std::filesystem::path missing = m_Folder.Path() / "missing";
    PI::KeepIdentitiesIn(missing.string());
    TLXX::TakeDamagedRecords();
    Start();
    m_Ids->NewScan();
    const std::uint64_t first = m_Ids->Id("disk", "A");
    EXPECT_FALSE(m_Ids->Keep());
    m_Ids->NewScan();
    EXPECT_EQ(m_Ids->Id("disk", "A"), first);
    EXPECT_NE(m_Ids->Id("disk", "B"), first);
    EXPECT_FALSE(m_Ids->Keep());
    // Each file of the record told once, as a record that cannot be written.
    const std::vector<TLXX::CDamagedRecord> unwritten = TLXX::TakeDamagedRecords();
    ASSERT_EQ(unwritten.size(), 2u);
    EXPECT_EQ(unwritten[0].file, (missing / "identities-314.txt").string());
    EXPECT_EQ(unwritten[1].file, (missing / "identities-314.txt.copy").string());
    for (const TLXX::CDamagedRecord& record : unwritten) {
        EXPECT_TRUE(record.unwritten);
        EXPECT_NE(record.outcome.find("hold for this run"), std::string::npos) << record.outcome;
    }
}

// The record damaged between a stop and a start (emptied, replaced by a folder; the kept record's
// own tests go through every state): the start tells it, and every key has its id and number
// from the copy, so that an id a client read before names the object it named then.
TEST_F(KeptIdentities, ADamagedRecordIsToldAndEveryKeyHasItsIdAndNumberFromTheCopy) {
    Start();
    m_Ids->NewScan();
    const std::uint64_t a = m_Ids->Id("volume", "A");
    const std::uint64_t b = m_Ids->Id("volume", "B");
    const std::int32_t number = m_Ids->Number("volume", "B", "a0");
    ASSERT_TRUE(m_Ids->Keep());
    const std::filesystem::path file = m_Ids->File();
    const struct {
        const char* what;
        std::function<void()> damage;
        const char* problem;
    } damages[] = {
        {"emptied", [&] { std::ofstream(file, std::ios::trunc); }, "it is empty"},
        {"a folder",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         "it is a folder"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        m_Ids.reset();
        TLXX::TakeDamagedRecords();
        damage.damage();
        Start();
        const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].problem, damage.problem);
        m_Ids->NewScan();
        EXPECT_EQ(m_Ids->Id("volume", "B"), b);
        EXPECT_EQ(m_Ids->Number("volume", "B", "a0"), number);
        EXPECT_EQ(m_Ids->Id("volume", "A"), a);
        const std::uint64_t c = m_Ids->Id("volume", "C");
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        EXPECT_NE(m_Ids->Number("volume", "C", "a0"), number);
        m_Ids->Retire("volume", "C");
        ASSERT_TRUE(m_Ids->Keep());
    }
}

// A record found in no copy (both files and the image gone) where the service ran before was lost,
// not never written: each file is told, and every object takes an id and a number past any the
// record can have held, at that start and at every one after it, so that a REST id or a task's
// unique id read before names no other object. Read in part, the record's lost part is passed
// so too; at the first start ever numbers begin at 0.
TEST_F(KeptIdentities, ARecordLostInEveryCopyIsToldAndNoIdOrNumberItCanHaveHeldIsGivenAgain) {
    const auto scan = [&](const std::vector<std::string>& volumes) {
        m_Ids->NewScan();
        std::vector<std::pair<std::uint64_t, std::int32_t>> shown;
        for (const std::string& name : volumes) {
            const std::uint64_t id = m_Ids->Id("volume", name);
            shown.emplace_back(id & 0xFFFFFFFFFFFFULL, m_Ids->Number("volume", name, "a0"));
        }
        EXPECT_TRUE(m_Ids->Keep());
        return shown;
    };
    using Shown = std::vector<std::pair<std::uint64_t, std::int32_t>>;
    PI::KeepIdentitiesIn(m_Folder.Path().string(), false);
    Start();
    EXPECT_EQ(scan({"A", "B", "C"}), (Shown{{1, 0}, {2, 1}, {3, 2}}));
    m_Ids->Retire("volume", "C");
    const std::filesystem::path file = m_Ids->File();
    m_Ids.reset();
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".copy");
    TLXX::TakeDamagedRecords();
    PI::KeepIdentitiesIn(m_Folder.Path().string(), true);
    Start();
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].file, file.string());
    EXPECT_EQ(told[1].file, file.string() + ".copy");
    EXPECT_EQ(told[0].problem, "it is not there");
    const Shown lost = scan({"B", "A", "D"});
    for (const auto& [id, number] : lost) {
        EXPECT_GT(id, 3u);
        EXPECT_GE(number, 3);
    }
    // Whole again at the next start, the record still gives nothing the lost one can have held.
    Start();
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
    const Shown again = scan({"B", "A", "D", "E"});
    EXPECT_EQ(Shown(again.begin(), again.begin() + 3), lost);
    EXPECT_GT(again[3].first, lost[2].first);
    EXPECT_GE(again[3].second, 3);
    // A plugin's first start ever, where the service did not run before, finds no record of it
    // and tells nothing.
    PI::KeepIdentitiesIn(m_Folder.Path().string(), false);
    PI::CKeptIdentities first(MODULE + 1);
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
    first.NewScan();
    EXPECT_EQ(first.Id("volume", "A") & 0xFFFFFFFFFFFFULL, 1u);
    EXPECT_EQ(first.Number("volume", "A", "a0"), 0);
}

// A record lost in every copy where the service ran before is rebuilt from what the core's local
// snapshot kept beside each object (KeptIdentityOf, asked once for every plugin): an object listed
// as the snapshot saw it (a disk by its serial, a device at its place, a volume with its name,
// members, level and size), or followed from it through a step of its vendor (grown while
// stopped), keeps its id and numbers; one made again under its key on other disks, one the
// snapshot did not hold and a new one take an id, a number and a count at a place past any the
// record held, so that no id, REST id or unique id names another object than before. The next
// start, the record whole again, finds every one as it was given.
TEST_F(KeptIdentities, ARecordLostInEveryCopyTakesBackWhatTheSnapshotVouchesForAndNothingElse) {
    using PI::VolumeTraits;
    constexpr std::int32_t PLACE = 0x5E0000;
    const std::vector<std::string> disks = {"S1", "S2", "S 3%"};
    struct Volume {
        std::string name;
        PI::CTraits traits;
    };
    const Volume a{"A", VolumeTraits("A", {"S1", "S2"}, 1, 100, false)};
    const Volume b{"B", VolumeTraits("B", {"S 3%"}, 0, 200, false)};
    const Volume c{"C", VolumeTraits("C", {"S 3%"}, 1, 50, false)};
    const Volume e{"E", VolumeTraits("E", {"S2"}, 1, 70, false)};
    const Volume grown{"B", VolumeTraits("B", {"S 3%"}, 0, 300, false)};
    const Volume remade{"E", VolumeTraits("E", {"S9"}, 1, 70, false)};
    const Volume made{"D", VolumeTraits("D", {"S1"}, 0, 10, false)};
    struct Shown {
        std::map<std::string, std::uint64_t> ids;
        std::map<std::string, std::int32_t> numbers;
    };
    const auto scan = [&](const std::vector<std::string>& serials,
                          const std::vector<std::string>& cards,
                          const std::vector<Volume>& volumes) {
        Shown shown;
        m_Ids->NewScan();
        shown.ids["adapter"] = m_Ids->Id("adapter", "PCI a0", PI::KeyLife::GivenAgain);
        for (const std::string& serial : serials) {
            shown.ids[serial] = m_Ids->Id("disk", serial);
        }
        for (const std::string& card : cards) {
            shown.ids[card] = m_Ids->Id("card", card);
            shown.numbers[card] = m_Ids->GlobalAdapterNumber("card", card, PLACE);
        }
        std::vector<PI::CListed> listing;
        for (const Volume& volume : volumes) {
            listing.push_back({volume.name, volume.traits});
        }
        const std::vector<std::uint64_t> ids = m_Ids->Identify("volume", listing, "a0");
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            shown.ids["volume " + volumes[i].name] = ids[i];
            shown.numbers["volume " + volumes[i].name] =
                m_Ids->Number("volume", volumes[i].name, "a0");
        }
        EXPECT_TRUE(m_Ids->Keep());
        return shown;
    };
    PI::KeepIdentitiesIn(m_Folder.Path().string(), false);
    Start();
    const Shown before = scan(disks, {"X"}, {a, b, e});
    // What the last local snapshot kept; C came after it.
    std::vector<std::string> vouched;
    for (const auto& [what, id] : before.ids) {
        const std::string line = PI::KeptIdentityOf(id);
        EXPECT_FALSE(line.empty()) << what;
        vouched.push_back(line);
    }
    EXPECT_TRUE(PI::KeptIdentityOf(PI::PluginObjectID(MODULE) + 1000).empty());
    const Shown withC = scan(disks, {"X"}, {a, b, e, c});
    const std::filesystem::path file = m_Ids->File();
    m_Ids.reset();
    EXPECT_TRUE(PI::KeptIdentityOf(before.ids.at("S1")).empty()) << "the plugin went";
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".copy");
    TLXX::TakeDamagedRecords();
    int asked = 0;
    PI::KeepIdentitiesIn(m_Folder.Path().string(), true, [&] {
        ++asked;
        return vouched;
    });
    Start();
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].problem, "it is not there");
    EXPECT_NE(told[0].outcome.find("snapshot"), std::string::npos) << told[0].outcome;
    const Shown after = scan({"S 3%", "S9", "S2", "S1"}, {"Z", "X"}, {made, grown, a, remade, c});
    for (const char* same : {"adapter", "S1", "S2", "S 3%", "X", "volume A", "volume B"}) {
        EXPECT_EQ(after.ids.at(same), before.ids.at(same)) << same;
    }
    for (const char* same : {"X", "volume A", "volume B"}) {
        EXPECT_EQ(after.numbers.at(same), before.numbers.at(same)) << same;
    }
    // Nothing else takes an id, a number or a count at the place that anything had before.
    std::uint64_t highest = 0;
    for (const auto& [what, id] : withC.ids) {
        highest = std::max<std::uint64_t>(highest, id & 0xFFFFFFFFFFFFULL);
    }
    for (const char* other : {"S9", "Z", "volume C", "volume D", "volume E"}) {
        EXPECT_GT(after.ids.at(other) & 0xFFFFFFFFFFFFULL, highest) << other;
    }
    for (const char* other : {"volume C", "volume D", "volume E"}) {
        EXPECT_GE(after.numbers.at(other), 1024) << other;
    }
    EXPECT_GE(after.numbers.at("Z") & 0xFF, 0x80);
    EXPECT_EQ(after.numbers.at("Z") & ~0xFF, PLACE);
    // Another plugin's record lost at the same start takes the same lines, asked once.
    PI::CKeptIdentities other(MODULE + 1);
    EXPECT_EQ(asked, 1);
    TLXX::TakeDamagedRecords();
    // Whole again, the next start finds each as it was given after the loss.
    Start();
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
    const Shown again = scan({"S1", "S2", "S 3%", "S9"}, {"X", "Z"}, {a, grown, remade, c, made});
    EXPECT_EQ(again.ids, after.ids);
    EXPECT_EQ(again.numbers, after.numbers);
}

// An object listed under a key its vendor gives again is followed through every step its vendor
// takes that keeps what it is, whether the plugin saw the step or not (between two scans, or
// while the service was stopped): a rename, a grow, a level migration (its level and size unknown
// while it runs), a member rebuilt onto a spare or added. It keeps its unique id, or a member disk,
// or, where the vendor lists no members, an attribute beside its key; a remake keeps none, and is
// another object, with an id and a number of its own. An object under a key the record does not
// know, or under one whose object is another, is the object the record lost sight of in that
// listing that it is (the vendor renamed it, or gave two names round), the closest first; any
// other is new. The next start finds each as the record then keeps it.
TEST_F(KeptIdentities, AnObjectIsFollowedThroughEveryStepThatKeepsWhatItIsAndNeverAcrossARemake) {
    using PI::VolumeTraits;
    const auto uid = [](PI::CTraits traits, const char* id) {
        traits.uid = id;
        return traits;
    };
    struct Listed {
        std::string key;
        PI::CTraits traits;
        std::string was; // the key of the first listing whose object it is; empty: a new one
    };
    struct Step {
        bool restart;
        std::vector<Listed> listing;
    };
    const PI::CTraits mirror = VolumeTraits("A", {"S1", "S2"}, 1, 100, false);
    const PI::CTraits stripe = VolumeTraits("B", {"S3", "S4"}, 0, 200, false);
    const struct {
        const char* what;
        std::vector<Step> steps; // after a first listing of A as the mirror and B as the stripe
    } rows[] = {
        {"listed as it was, after a start", {{true, {{"A", mirror, "A"}, {"B", stripe, "B"}}}}},
        {"renamed with the vendor's tool while watched",
         {{false,
           {{"C", VolumeTraits("C", {"S1", "S2"}, 1, 100, false), "A"}, {"B", stripe, "B"}}}}},
        {"renamed while stopped, listed after the other",
         {{true,
           {{"B", stripe, "B"}, {"C", VolumeTraits("C", {"S1", "S2"}, 1, 100, false), "A"}}}}},
        {"grown while stopped",
         {{true,
           {{"A", VolumeTraits("A", {"S1", "S2"}, 1, 300, false), "A"}, {"B", stripe, "B"}}}}},
        {"migrated to RAID-5 with a disk added while stopped",
         {{true,
           {{"A", VolumeTraits("A", {"S1", "S2", "S5"}, 5, 200, false), "A"},
            {"B", stripe, "B"}}}}},
        {"a migration seen beginning that ends while stopped",
         {{false,
           {{"A", VolumeTraits("A", {"S1", "S2", "S5"}, 5, 200, true), "A"}, {"B", stripe, "B"}}},
          {true,
           {{"A", VolumeTraits("A", {"S1", "S2", "S5"}, 5, 200, false), "A"},
            {"B", stripe, "B"}}}}},
        {"degraded, then rebuilt onto a spare",
         {{false, {{"A", VolumeTraits("A", {"S1"}, 1, 100, false), "A"}, {"B", stripe, "B"}}},
          {true,
           {{"A", VolumeTraits("A", {"S1", "S5"}, 1, 100, false), "A"}, {"B", stripe, "B"}}}}},
        {"renamed and grown in one gap while stopped",
         {{true,
           {{"B", stripe, "B"}, {"D", VolumeTraits("D", {"S1", "S2"}, 1, 300, false), "A"}}}}},
        {"deleted and made again on other disks between two scans",
         {{false,
           {{"A", VolumeTraits("A", {"S5", "S6"}, 1, 100, false), ""}, {"B", stripe, "B"}}}}},
        {"deleted and made again on other disks while stopped",
         {{true, {{"A", VolumeTraits("A", {"S5", "S6"}, 1, 100, false), ""}, {"B", stripe, "B"}}}}},
        {"the two names given round",
         {{false,
           {{"A", VolumeTraits("A", {"S3", "S4"}, 0, 200, false), "B"},
            {"B", VolumeTraits("B", {"S1", "S2"}, 1, 100, false), "A"}}}}},
        {"renamed while another is made on other disks",
         {{false,
           {{"N", VolumeTraits("N", {"S5", "S6"}, 1, 100, false), ""},
            {"C", VolumeTraits("C", {"S1", "S2"}, 1, 100, false), "A"},
            {"B", stripe, "B"}}}}},
        {"renamed to a name a volume that went had",
         {{false, {{"B", stripe, "B"}}},
          {false, {{"A", VolumeTraits("A", {"S3", "S4"}, 0, 200, false), "B"}}}}},
        {"its unique id kept with everything else changed",
         {{false, {{"A", uid(mirror, "U1"), "A"}, {"B", stripe, "B"}}},
          {true,
           {{"Z", uid(VolumeTraits("Z", {"S7"}, 6, 900, false), "U1"), "A"}, {"B", stripe, "B"}}}}},
        {"another unique id on the same disks",
         {{false, {{"A", uid(mirror, "U1"), "A"}, {"B", stripe, "B"}}},
          {false, {{"A", uid(mirror, "U2"), ""}, {"B", stripe, "B"}}}}},
    };
    // Two volumes that share their disks, one renamed while stopped; and a vendor that lists no
    // member disks: a rename, a migration and a remake under the key, a new one beside one that
    // went.
    const PI::CTraits first = VolumeTraits("A", {"S1", "S2"}, 1, 100, false);
    const PI::CTraits second = VolumeTraits("B", {"S1", "S2"}, 0, 50, false);
    const PI::CTraits bare = VolumeTraits("X", {}, 1, 100, false);
    const struct {
        const char* what;
        std::vector<Listed> before;
        std::vector<Step> steps;
    } others[] = {
        {"of two volumes on one array, the one renamed while stopped",
         {{"A", first, ""}, {"B", second, ""}},
         {{true,
           {{"C", VolumeTraits("C", {"S1", "S2"}, 1, 100, false), "A"}, {"B", second, "B"}}}}},
        {"no members: renamed while stopped",
         {{"0", bare, ""}},
         {{true, {{"0", VolumeTraits("Y", {}, 1, 100, false), "0"}}}}},
        {"no members: migrated and grown while stopped",
         {{"0", bare, ""}},
         {{true, {{"0", VolumeTraits("X", {}, 5, 300, false), "0"}}}}},
        {"no members: made again under the key with nothing of it",
         {{"0", bare, ""}},
         {{false, {{"0", VolumeTraits("Y", {}, 0, 50, false), ""}}}}},
        {"no members: a new one under another key as the first goes",
         {{"0", bare, ""}},
         {{false, {{"1", VolumeTraits("Y", {}, 0, 50, false), ""}}}}},
    };
    int round = 0;
    const auto run = [&](const char* what, const std::vector<Listed>& before,
                         const std::vector<Step>& steps) {
        SCOPED_TRACE(what);
        const std::string kind = "volume " + std::to_string(round++);
        const auto identify = [&](const std::vector<Listed>& listing) {
            std::vector<PI::CListed> listed;
            for (const Listed& l : listing) {
                listed.push_back({l.key, l.traits});
            }
            m_Ids->NewScan();
            const std::vector<std::uint64_t> ids = m_Ids->Identify(kind, listed, "a0");
            std::vector<std::pair<std::uint64_t, std::int32_t>> shown;
            for (std::size_t i = 0; i < listing.size(); ++i) {
                shown.emplace_back(ids.at(i), m_Ids->Number(kind, listing[i].key, "a0"));
            }
            EXPECT_TRUE(m_Ids->Keep());
            return shown;
        };
        Start();
        std::map<std::string, std::pair<std::uint64_t, std::int32_t>> was;
        const auto firstIds = identify(before);
        for (std::size_t i = 0; i < before.size(); ++i) {
            was[before[i].key] = firstIds[i];
        }
        for (const Step& step : steps) {
            if (step.restart) {
                Start();
            }
            const auto now = identify(step.listing);
            for (std::size_t i = 0; i < step.listing.size(); ++i) {
                const Listed& l = step.listing[i];
                if (l.was.empty()) {
                    for (const auto& [key, ids] : was) {
                        EXPECT_NE(now[i].first, ids.first) << l.key << " has " << key << "'s id";
                        EXPECT_NE(now[i].second, ids.second)
                            << l.key << " has " << key << "'s number";
                    }
                } else {
                    EXPECT_EQ(now[i], was.at(l.was)) << l.key << " is not " << l.was;
                }
            }
            // What each is now is what the record keeps: the next start finds it so.
            Start();
            EXPECT_EQ(identify(step.listing), now) << "at the next start";
        }
    };
    for (const auto& row : rows) {
        run(row.what, {{"A", mirror, ""}, {"B", stripe, ""}}, row.steps);
    }
    for (const auto& row : others) {
        run(row.what, row.before, row.steps);
    }
}

// While the record cannot be written (a full disk), a delete, a create or a rename is refused
// before the vendor is asked and the record stays as it was: after a kill -9 the object has its
// id. A delete the record took is marked: killed before the vendor deleted it, the object is the
// same one when the next start lists it, and its id goes to nobody once a kept scan found it gone
// or another object is listed under its key; one the vendor refused leaves the object as it was.
TEST_F(KeptIdentities, ADeleteIsKeptBeforeTheVendorActsAndAKillLeavesTheObjectAsItIs) {
    const PI::CTraits mirror = PI::VolumeTraits("A", {"S1", "S2"}, 1, 100, false);
    const PI::CTraits other = PI::VolumeTraits("A", {"S1", "S2"}, 0, 200, false);
    const auto scan = [&](const std::vector<std::pair<std::string, PI::CTraits>>& volumes) {
        m_Ids->NewScan();
        std::vector<std::uint64_t> ids;
        for (const auto& [name, traits] : volumes) {
            ids.push_back(m_Ids->Id("volume", name, PI::KeyLife::GivenAgain, traits));
        }
        EXPECT_TRUE(m_Ids->Keep());
        return ids;
    };
    Start();
    const std::vector<std::uint64_t> ids = scan({{"A", mirror}, {"B", {}}});
    const std::uint64_t a = ids[0];
    const std::uint64_t b = ids[1];
    {
        const VxTest::CFullDisk full;
        EXPECT_FALSE(m_Ids->Writable());
        EXPECT_FALSE(m_Ids->DeleteFirst(a));
    }
    Kill();
    EXPECT_EQ(scan({{"A", mirror}, {"B", {}}}), (std::vector<std::uint64_t>{a, b}));
    EXPECT_TRUE(m_Ids->Writable());

    // Killed before the vendor deleted either: both are there still, as they were.
    ASSERT_TRUE(m_Ids->DeleteFirst(a));
    ASSERT_TRUE(m_Ids->DeleteFirst(b));
    Kill();
    EXPECT_EQ(scan({{"A", mirror}, {"B", {}}}), (std::vector<std::uint64_t>{a, b}));
    Kill();
    EXPECT_EQ(scan({{"A", mirror}, {"B", {}}}), (std::vector<std::uint64_t>{a, b}))
        << "the start took the mark away";

    // A delete the vendor refused leaves the object as it was; one it carried out retires it.
    ASSERT_TRUE(m_Ids->DeleteFirst(b));
    m_Ids->Deleted(b, false);
    ASSERT_TRUE(m_Ids->DeleteFirst(a));
    m_Ids->Deleted(a, true);
    Kill();
    const std::vector<std::uint64_t> after = scan({{"A", mirror}, {"B", {}}});
    EXPECT_NE(after[0], a);
    EXPECT_EQ(after[1], b);

    // Killed after the vendor deleted it: the first kept scan finds it gone, and what the vendor
    // makes later under its key is another object; so is one listed under its key at once that
    // is not what it was.
    const std::uint64_t again = after[0];
    ASSERT_TRUE(m_Ids->DeleteFirst(again));
    Kill();
    EXPECT_EQ(scan({{"B", {}}}), (std::vector<std::uint64_t>{b}));
    const std::uint64_t made = scan({{"A", mirror}, {"B", {}}})[0];
    EXPECT_NE(made, again);
    ASSERT_TRUE(m_Ids->DeleteFirst(made));
    Kill();
    const std::uint64_t remade = scan({{"A", other}, {"B", {}}})[0];
    EXPECT_NE(remade, made);
    EXPECT_NE(remade, again);
}

// An object seen while the record cannot be written (a full disk) takes an id the record counts
// as given already: the next Keep that can writes it, and the object has it after a kill -9; after
// a kill -9 before the record could take it, no other object takes that id.
TEST_F(KeptIdentities, AnIdGivenWhileTheRecordCannotBeWrittenGoesToNoOtherObject) {
    Start();
    EXPECT_EQ(Scan({"A", "B"}), (std::vector<std::uint64_t>{1, 2}));
    const auto scanWhileFull = [&](const std::vector<std::string>& serials) {
        const VxTest::CFullDisk full;
        m_Ids->NewScan();
        std::uint64_t last = 0;
        for (const std::string& serial : serials) {
            last = m_Ids->Id("disk", serial);
        }
        EXPECT_FALSE(m_Ids->Keep());
        return last;
    };
    const std::uint64_t c = scanWhileFull({"A", "B", "C"});
    EXPECT_TRUE(m_Ids->Keep());
    Kill();
    m_Ids->NewScan();
    EXPECT_EQ(m_Ids->Id("disk", "C"), c);
    ASSERT_TRUE(m_Ids->Keep());

    const std::uint64_t d = scanWhileFull({"A", "B", "C", "D"});
    Kill();
    m_Ids->NewScan();
    EXPECT_NE(m_Ids->Id("disk", "E"), d);
    EXPECT_NE(m_Ids->Id("disk", "D"), d);
}

} // namespace
