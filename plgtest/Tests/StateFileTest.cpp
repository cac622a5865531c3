// The state file of the test plugin: the shipped fixture reads, written text reads back to the
// same model, missing numbers are given, and texts that are no state are refused with a reason.
#include "PlgTestState.h"

#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Fixture(const char* name = "basic.json") {
    return ReadText(std::string(PLGTEST_FIXTURES "/") + name);
}

TEST(StateFile, TheBasicFixtureReadsWithCatalogueNames) {
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture(), state, error)) << error;
    ASSERT_EQ(state.adapters.size(), 1u);
    const PLGTEST::Adapter& adapter = state.adapters[0];
    EXPECT_EQ(adapter.type, PI::OBJ_SAS_ADAPTER);
    ASSERT_EQ(adapter.levels.size(), 3u);
    EXPECT_EQ(adapter.levels[1].level, PI::VAL_RAID1);
    EXPECT_EQ(adapter.levels[1].defaultStripeSize, PI::VAL_64K);
    EXPECT_EQ(adapter.physicalDrives.at(4).status, PI::VAL_FAILED);
    EXPECT_EQ(adapter.physicalDrives.at(5).partitions.at(0).mountPoint, "/boot");
    EXPECT_EQ(adapter.logicalDrives.at(0).status, PI::VAL_DEGRADED);
    EXPECT_EQ(adapter.properties.size(), 3u);
    EXPECT_EQ(state.NextId(), 31u);
}

// The fixture of the front ends' end-to-end tests: two adapters, an enclosure, 12 drives, three
// logical drives of three levels (one degraded, so a rebuild can run), a hot spare and a battery.
TEST(StateFile, TheRichFixtureReadsWithTwoAdaptersAndThreeLogicalDrives) {
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture("rich.json"), state, error)) << error;
    ASSERT_EQ(state.adapters.size(), 2u);
    EXPECT_EQ(state.adapters[0].physicalDrives.size() + state.adapters[1].physicalDrives.size(),
              12u);
    EXPECT_EQ(state.adapters[0].enclosures.size(), 1u);
    EXPECT_EQ(state.adapters[0].batteries.size(), 1u);
    ASSERT_EQ(state.adapters[0].logicalDrives.size(), 2u);
    ASSERT_EQ(state.adapters[1].logicalDrives.size(), 1u);
    EXPECT_EQ(state.adapters[0].logicalDrives[0].level, PI::VAL_RAID1);
    EXPECT_EQ(state.adapters[0].logicalDrives[1].level, PI::VAL_RAID5);
    EXPECT_EQ(state.adapters[0].logicalDrives[1].status, PI::VAL_DEGRADED);
    EXPECT_EQ(state.adapters[1].logicalDrives[0].level, PI::VAL_RAID0);
    EXPECT_EQ(state.adapters[0].physicalDrives[4].status, PI::VAL_FAILED);
    // A spare whose status the fixture leaves out is a spare, not a free drive.
    EXPECT_EQ(state.adapters[0].physicalDrives[5].hotSpare, "global");
    EXPECT_EQ(state.adapters[0].physicalDrives[5].status, PI::VAL_GLOBAL_HOTSPARE);
    const std::string text = PLGTEST::FormatState(state);
    PLGTEST::State again;
    ASSERT_TRUE(PLGTEST::ParseState(text, again, error)) << error;
    EXPECT_EQ(PLGTEST::FormatState(again), text);
}

TEST(StateFile, WrittenTextReadsBackToTheSameModel) {
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture(), state, error)) << error;
    state.failures.push_back({10, PI::OP_DELETE, PI::ERR_LOGICALDRIVE_BUSY, 2});
    state.delays.push_back({4, 10, 0, ""});
    state.delays.push_back({10, 500, PI::OP_LOCATE_DEVICE, "/tmp/x/release"});
    state.confirmations.push_back({PI::OP_LOCATE_DEVICE, 3, true});
    state.adapters[0].physicalDrives[5].osDevice = "Disk 0";
    state.adapters[0].foreignConfigurations.push_back(
        {3, false, true, {{PI::VAL_RAID10, {{10, 0}, {11, 12}}}}, {15}, {}});
    // A figure the drive does not know, shown to no client, beside one it knows.
    PI::CProperty unknown(PI::PROP_POWERON_HOURS, false);
    unknown.SetValue(std::uint64_t{0});
    unknown.SetUnits(PI::UNITS_HOUR);
    unknown.SetSupportedClients(0);
    PI::CProperty known(PI::PROP_TEMPERATURE, false);
    known.SetValue(35.5f);
    state.adapters[0].physicalDrives[2].properties = {unknown, known};
    state.adapters[0].properties[0].SetSupportedClients(0x6);
    const std::string text = PLGTEST::FormatState(state);
    PLGTEST::State again;
    ASSERT_TRUE(PLGTEST::ParseState(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(PLGTEST::FormatState(again), text);
    EXPECT_EQ(again.failures.at(0).result, PI::ERR_LOGICALDRIVE_BUSY);
    EXPECT_EQ(again.confirmations.at(0).operation, PI::OP_LOCATE_DEVICE);
    EXPECT_EQ(again.confirmations.at(0).type, 3);
    EXPECT_TRUE(again.confirmations.at(0).intervalStartable);
    EXPECT_EQ(again.adapters[0].physicalDrives[5].osDevice, "Disk 0");
    ASSERT_EQ(again.adapters[0].foreignConfigurations.size(), 1u);
    const PLGTEST::ForeignConfiguration& foreign = again.adapters[0].foreignConfigurations[0];
    EXPECT_EQ(foreign.index, 3u);
    EXPECT_FALSE(foreign.importable);
    EXPECT_TRUE(foreign.clearable);
    ASSERT_EQ(foreign.logicalDrives.size(), 1u);
    EXPECT_EQ(foreign.logicalDrives[0].level, PI::VAL_RAID10);
    EXPECT_EQ(foreign.logicalDrives[0].spans,
              (std::vector<std::vector<std::uint64_t>>{{10, 0}, {11, 12}}));
    EXPECT_EQ(foreign.globalHotSpares, (std::vector<std::uint64_t>{15}));
    EXPECT_EQ(again.delays.at(1).until, "/tmp/x/release");
    EXPECT_EQ(again.adapters[0].properties, state.adapters[0].properties);
    EXPECT_EQ(again.adapters[0].properties[0].GetSupportedClients(), 0x6u);
    EXPECT_EQ(again.adapters[0].physicalDrives[2].properties,
              state.adapters[0].physicalDrives[2].properties);
    EXPECT_EQ(again.adapters[0].physicalDrives[2].properties.at(0).GetSupportedClients(), 0u);
}

TEST(StateFile, ObjectsWithoutNumbersGetTheNextFreeOnes) {
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(
        R"({"adapters": [{"id": 7, "physicalDrives": [{"device": 0}, {"device": 1}]}]})", state,
        error))
        << error;
    EXPECT_EQ(state.adapters[0].physicalDrives[0].id, 8u);
    EXPECT_EQ(state.adapters[0].physicalDrives[1].id, 9u);
    EXPECT_EQ(state.moduleId, PLGTEST::DEFAULT_MODULE_ID);
}

TEST(StateFile, TextsThatAreNoStateAreRefusedWithAReason) {
    const char* texts[] = {
        "",
        "[]",
        R"({"moduleId": 0})",
        R"({"moduleId": 70000})",
        R"({"adapters": {}})",
        R"({"adapters": [{"levels": [{"level": "VAL_NO_SUCH_VALUE"}]}]})",
        R"({"adapters": [{"pci": [0, 1]}]})",
        R"({"adapters": [{"physicalDrives": [{"hotSpare": "sometimes"}]}]})",
        R"({"adapters": [{"foreignConfigurations": [{"index": 255}]}]})",
        R"({"adapters": [{"properties": [{"id": "PROP_NAME"}]}]})",
        R"({"adapters": [{"properties": [{"id": "PROP_NAME", "text": "", "clients": -1}]}]})",
        R"({"adapters": [{"properties": [{"id": "PROP_NAME", "text": "", "clients": 4294967296}]}]})",
        R"({"adapters": [{"physicalDrives": [{"properties": [{"id": "PROP_SLOT"}]}]}]})",
        R"({"delays": [{"command": 4, "milliseconds": 600000}]})",
        R"({"progressStep": 0})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        PLGTEST::State state;
        state.name = "kept";
        std::string error;
        EXPECT_FALSE(PLGTEST::ParseState(text, state, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(state.name, "kept");
    }
}

TEST(StateFile, ObjectsThatShareAnIdAreRefusedWithTheId) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"adapters": [{"id": 5, "physicalDrives": [{"id": 9}, {"id": 9}]}]})",
         "two objects have the id 9"},
        {R"({"adapters": [{"id": 5, "batteries": [{"id": 5}]}]})", "two objects have the id 5"},
        {R"({"adapters": [{"id": 5, "physicalDrives": [{"id": 9}]},
                          {"id": 6, "enclosures": [{"id": 9}]}]})",
         "two objects have the id 9"},
        // A drive without a number takes the next free one, which is no other object's.
        {R"({"adapters": [{"id": 5, "physicalDrives": [{"id": 6}, {}]}]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PLGTEST::State state;
        std::string error;
        EXPECT_EQ(PLGTEST::ParseState(c.text, state, error), *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
}

TEST(StateFile, SavingReplacesTheFile) {
    VxTest::TempFolder folder;
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture(), state, error));
    const std::string path = (folder / "state.json").string();
    folder.Write("state.json", "old");
    ASSERT_TRUE(PLGTEST::SaveStateFile(path, state, error)) << error;
    PLGTEST::State read;
    ASSERT_TRUE(PLGTEST::LoadStateFile(path, read, error)) << error;
    EXPECT_EQ(PLGTEST::FormatState(read), PLGTEST::FormatState(state));
    EXPECT_FALSE(boost::filesystem::exists(folder / "state.json.lck"));
}

// The writer that formats only the adapters that changed writes, after each of a run of changes to
// one adapter or another, the file that the whole state formats to, and it reads back as the state.
TEST(StateFile, TheWriterOfChangedAdaptersKeepsEveryChange) {
    VxTest::TempFolder folder;
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture("rich.json"), state, error)) << error;
    ASSERT_EQ(state.adapters.size(), 2u);
    const std::string path = (folder / "state.json").string();
    struct Change {
        const char* what;
        std::function<void(PLGTEST::State&)> change;
    };
    const Change changes[] = {
        {"nothing", [](PLGTEST::State&) {}},
        {"a drive of the second adapter",
         [](PLGTEST::State& s) { s.adapters[1].physicalDrives[0].locate = true; }},
        {"a property of the first",
         [](PLGTEST::State& s) { s.adapters[0].properties[0].SetValue(57, 0, 100, 1); }},
        {"the first again, deeper",
         [](PLGTEST::State& s) {
             s.adapters[0].physicalDrives[1].partitions.push_back({1, 2, "", ""});
         }},
        {"a logical drive gone", [](PLGTEST::State& s) { s.adapters[0].logicalDrives.pop_back(); }},
        {"texts a line break and quotes would end",
         [](PLGTEST::State& s) { s.adapters[1].name = "a\n\"adapters\": []\n  ]\"x"; }},
        {"the plugin's name as the adapters member",
         [](PLGTEST::State& s) { s.name = "\"adapters\": []"; }},
        {"an adapter fewer", [](PLGTEST::State& s) { s.adapters.pop_back(); }},
        {"none left", [](PLGTEST::State& s) { s.adapters.clear(); }},
        {"one again",
         [&](PLGTEST::State& s) {
             PLGTEST::State fixture;
             std::string e;
             PLGTEST::ParseState(Fixture(), fixture, e);
             s.adapters = fixture.adapters;
         }},
    };
    PLGTEST::StateWriter writer;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.change(state);
        ASSERT_TRUE(writer.Save(path, state, error)) << error;
        EXPECT_EQ(ReadText(path), PLGTEST::FormatState(state));
        PLGTEST::State read;
        ASSERT_TRUE(PLGTEST::LoadStateFile(path, read, error)) << error;
        EXPECT_TRUE(read.adapters == state.adapters);
        EXPECT_EQ(read.name, state.name);
    }
}

// A save the file cannot take leaves the file as it was; the next one that it can take writes the
// state as it is then, the adapter of the failed save among it.
TEST(StateFile, AFailedSaveLeavesTheFileAndTheNextWritesItAll) {
    VxTest::TempFolder folder;
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::ParseState(Fixture("rich.json"), state, error)) << error;
    const std::string path = (folder / "state.json").string();
    PLGTEST::StateWriter writer;
    ASSERT_TRUE(writer.Save(path, state, error)) << error;
    const std::string saved = ReadText(path);

    boost::filesystem::create_directory(path + ".lck");
    state.adapters[1].physicalDrives[0].status = PI::VAL_FAILED;
    EXPECT_FALSE(writer.Save(path, state, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadText(path), saved);

    // Undone, as the plugin undoes a change it cannot keep, and then another change.
    state.adapters[1].physicalDrives[0].status = PI::VAL_OPERATIONAL;
    state.adapters[0].physicalDrives[0].locate = true;
    boost::filesystem::remove(path + ".lck");
    ASSERT_TRUE(writer.Save(path, state, error)) << error;
    EXPECT_EQ(ReadText(path), PLGTEST::FormatState(state));
}

} // namespace
