// Plugin holders: loading a library through the contract and its failures, the merge of a new
// topology into the held objects, the display switches, and the numbering of adapters.
#include "CoreTestSupport.h"

#include "Plugin.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;

// A plugin object whose topology the test sets.
class CTopology : public IPLUGINAPI {
public:
    PI::_ERROR_CODE Execute(std::uint32_t command, std::uint64_t, void* argument) override {
        if (command != PI::GET_TOPOLOGY) {
            return PI::ERR_INVALID_COMMAND;
        }
        *static_cast<std::vector<PI::CObject>*>(argument) = m_Objects;
        return m_Result;
    }
    std::vector<PI::CObject> m_Objects;
    PI::_ERROR_CODE m_Result = PI::ERR_SUCCESS;
};

PI::CObject Object(std::uint64_t id, std::uint64_t changeCount, const char* name = "") {
    PI::CObject object(id, PI::OBJ_ENCLOSURE);
    object.SetChangeCount(changeCount);
    PI::CProperty property(PI::PROP_NAME, false);
    property.SetValue(std::string(name));
    object.GetProperties().push_back(property);
    return object;
}

template <class Objects>
std::vector<std::uint64_t> Ids(const Objects& objects) {
    std::vector<std::uint64_t> ids;
    for (const PI::CObject& object : objects) {
        ids.push_back(object.GetID());
    }
    return ids;
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override { m_Holder.m_API = &m_Plugin; }
    void TearDown() override { m_Holder.m_API = nullptr; }

    CTopology m_Plugin;
    MPX::CPlugin m_Holder;
};

TEST_F(MergeTest, RemovesInsertsUpdatesAndAppendsInOnePass) {
    m_Holder.m_Objects = {Object(1, 1), Object(3, 1, "old")};
    m_Plugin.m_Objects = {Object(4, 1), Object(3, 2, "new"), Object(2, 1)};
    EXPECT_EQ(m_Holder.Update(true, false), 4u);
    EXPECT_EQ(Ids(m_Holder.m_Objects), (std::vector<std::uint64_t>{2, 3, 4}));
    std::string name;
    m_Holder.m_Objects[1].FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "new");
    EXPECT_EQ(m_Holder.m_Objects[1].GetChangeCount(), 2u);
}

TEST_F(MergeTest, UnchangedObjectsKeepTheirPropertiesButTakeTheirLinks) {
    m_Holder.m_Objects = {Object(1, 5, "held")};
    PI::CObject reported = Object(1, 5, "reported");
    reported.SetParents({9});
    reported.SetLocked(true);
    m_Plugin.m_Objects = {reported};
    EXPECT_EQ(m_Holder.Update(true, false), 0u);
    std::string name;
    m_Holder.m_Objects[0].FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "held");
    EXPECT_EQ(m_Holder.m_Objects[0].GetParents(), (std::vector<std::uint64_t>{9}));
    EXPECT_TRUE(m_Holder.m_Objects[0].GetLocked());
}

// The current objects share the held objects: a merge keeps the object of an unchanged one and
// makes anew every one it changes, leaving the one shared as it was.
TEST_F(MergeTest, KeepsTheUnchangedObjectsAndMakesTheChangedOnesAnew) {
    m_Holder.m_Objects = {Object(1, 1, "kept"), Object(2, 1, "relinked"), Object(3, 1, "old")};
    const std::vector<MPX::CHeldObjects::Entry> before = {
        m_Holder.m_Objects.Share(0), m_Holder.m_Objects.Share(1), m_Holder.m_Objects.Share(2)};
    PI::CObject relinked = Object(2, 1, "reported");
    relinked.SetParents({9});
    relinked.SetLocked(true);
    m_Plugin.m_Objects = {Object(1, 1, "reported"), relinked, Object(3, 2, "new")};
    EXPECT_EQ(m_Holder.Update(true, false), 1u);
    ASSERT_EQ(Ids(m_Holder.m_Objects), (std::vector<std::uint64_t>{1, 2, 3}));

    EXPECT_EQ(m_Holder.m_Objects.Share(0).get(), before[0].get());
    EXPECT_NE(m_Holder.m_Objects.Share(1).get(), before[1].get());
    EXPECT_NE(m_Holder.m_Objects.Share(2).get(), before[2].get());
    // The held objects as merged.
    std::string name;
    m_Holder.m_Objects[1].FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "relinked");
    EXPECT_EQ(m_Holder.m_Objects[1].GetParents(), (std::vector<std::uint64_t>{9}));
    EXPECT_TRUE(m_Holder.m_Objects[1].GetLocked());
    m_Holder.m_Objects[2].FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "new");
    // The objects shared before, as they were.
    EXPECT_TRUE(before[1]->GetParents().empty());
    EXPECT_FALSE(before[1]->GetLocked());
    before[2]->FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "old");
    EXPECT_EQ(before[2]->GetChangeCount(), 1u);
}

// The core reads a topology while a client may change a held object; the merge of that read
// keeps the object the client made anew, since the topology may have been read before the change.
TEST_F(MergeTest, ATopologyReadBeforeAClientsChangeKeepsTheChangedObject) {
    m_Holder.m_Objects = {Object(1, 1, "one"), Object(2, 1, "two"), Object(3, 1, "three")};
    const std::vector<MPX::CHeldObjects::Entry> before = m_Holder.HeldEntries();
    // The plugin's state before the change, with another object changed.
    m_Plugin.m_Objects = {Object(1, 1, "one"), Object(2, 1, "two"), Object(3, 2, "read")};
    std::vector<PI::CObject> read;
    ASSERT_TRUE(m_Holder.FetchTopology(read));
    // The client's change after the read.
    PI::CObject& set = m_Holder.m_Objects.Change(1);
    set.FindProperty(PI::PROP_NAME)->SetValue(std::string("set"));
    set.IncrementChangeCount();
    const std::vector<std::uint64_t> kept = m_Holder.ChangedSince(before);
    EXPECT_EQ(kept, std::vector<std::uint64_t>{2});
    EXPECT_EQ(m_Holder.Merge(read, true, false, kept), 1u);
    ASSERT_EQ(Ids(m_Holder.m_Objects), (std::vector<std::uint64_t>{1, 2, 3}));
    const auto name = [this](std::size_t k) {
        std::string text;
        m_Holder.m_Objects[k].FindProperty(PI::PROP_NAME)->GetValue(text);
        return text;
    };
    EXPECT_EQ(name(1), "set");
    EXPECT_EQ(name(2), "read");
}

// Each client's look-up copies held objects: the operations the plugin shares stay shared with the
// held objects, and a held object made from a list of the plugin's own shares it with its copies.
TEST_F(MergeTest, TheHeldObjectsShareTheirOperationsWithThePluginAndWithEveryCopy) {
    const auto offered = std::make_shared<const std::vector<PI::COperation>>(
        std::vector<PI::COperation>{PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1)});
    PI::CObject first = Object(1, 1);
    first.ShareOperations(offered);
    first.ShareProperties();
    PI::CObject second = Object(2, 1);
    second.ShareOperations(offered);
    PI::CObject own = Object(3, 1);
    own.SetOperations(*offered);
    m_Plugin.m_Objects = {first, second, own};
    EXPECT_EQ(m_Holder.Update(true, false), 3u);
    ASSERT_EQ(Ids(m_Holder.m_Objects), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(m_Holder.m_Objects[0].GetOperations().data(), offered->data());
    EXPECT_EQ(m_Holder.m_Objects[1].GetOperations().data(), offered->data());
    EXPECT_EQ(m_Holder.m_Objects[2].GetOperations(), *offered);
    EXPECT_TRUE(m_Holder.m_Objects[0].SharesPropertiesWith(first));
    const PI::CObject copy = m_Holder.m_Objects[2];
    EXPECT_TRUE(copy.SharesOperationsWith(m_Holder.m_Objects[2]));
    EXPECT_TRUE(copy.SharesPropertiesWith(m_Holder.m_Objects[2]));
    EXPECT_FALSE(copy.SharesOperationsWith(m_Holder.m_Objects[0]));
}

TEST_F(MergeTest, EmptyOrFailedTopologyLeavesTheHeldObjects) {
    m_Holder.m_Objects = {Object(1, 1), Object(2, 1)};
    EXPECT_EQ(m_Holder.Update(true, false), 0u);
    m_Plugin.m_Objects = {Object(1, 2)};
    m_Plugin.m_Result = PI::ERR_GENERAL;
    EXPECT_EQ(m_Holder.Update(true, false), 0u);
    EXPECT_EQ(Ids(m_Holder.m_Objects), (std::vector<std::uint64_t>{1, 2}));
}

TEST(DisplaySwitches, DropTheRpmOfDisksAndAddTheInternalObjectId) {
    MPX::CPlugin holder;
    PI::CObject disk(PI::MakeObjectID(313, 2), PI::OBJ_PHYSICAL_DRIVE);
    disk.GetProperties().push_back(PI::CProperty(30243, false));
    PI::CObject held(disk.GetID(), disk.GetType());
    holder.UpdatePO(held, disk, false, true);
    ASSERT_EQ(held.GetProperties().size(), 1u);
    std::string text;
    ASSERT_EQ(held.GetProperties()[0].GetID(), 30279);
    held.GetProperties()[0].GetValue(text);
    EXPECT_EQ(text, "57/2");

    // A disk without a speed keeps the properties it shares when the speed is left out.
    PI::CObject shared(disk.GetID(), disk.GetType());
    shared.GetProperties().push_back(PI::CProperty(PI::PROP_NAME, false));
    shared.ShareProperties();
    PI::CObject kept(disk.GetID(), disk.GetType());
    holder.UpdatePO(kept, shared, false, false);
    EXPECT_TRUE(kept.SharesPropertiesWith(shared));
}

TEST(AdapterNumbering, SortsByHostAndLocationAndKeepsNumbersPluginsChose) {
    auto adapter = [](const char* host, int bus, int device, int number) {
        PI::CAdapterID id(0, bus, device, 0);
        id.SetHostName(host);
        id.SetAdapterNumber(number);
        return id;
    };
    std::vector<PI::CAdapterID> adapters = {
        adapter("localhost", 9, 0, -1), adapter("localhost", 2, 1, -1), adapter("esx1", 40, 0, -1),
        adapter("localhost", 2, 0, 7), adapter("localhost", -1, 0, -1)};
    MPX::NumberAdapters(adapters);
    std::vector<std::pair<int, int>> got;
    for (const PI::CAdapterID& a : adapters) {
        got.emplace_back(a.GetBus(), a.GetAdapterNumber());
    }
    // "esx1" before "localhost"; bus -1 before 2 (signed); the chosen 7 stays and takes no number.
    const std::vector<std::pair<int, int>> expected = {{40, 0}, {-1, 1}, {2, 7}, {2, 2}, {9, 3}};
    EXPECT_EQ(got, expected);
}

TEST(AdapterNumbering, AnAdapterFoundAfterTheStartTakesTheNumberAfterTheHighestAndKeepsIt) {
    const auto at = [](int bus, int number = -1) {
        PI::CAdapterID id(0, bus, 0, 0);
        id.SetAdapterNumber(number);
        return id;
    };
    MPX::CAdapterNumbering numbering;
    // Before the start's numbering no adapter gets a number.
    EXPECT_EQ(numbering.Number(at(0x5e)), -1);
    std::vector<PI::CAdapterID> started = {at(0x3b), at(0x10), at(0x20, 5)};
    MPX::NumberAdapters(started);
    numbering.Started(started);
    // The start's numbers stay; a new location takes the one after the highest given, a plugin's
    // own choice included, and keeps it when it is asked for again.
    EXPECT_EQ(numbering.Number(at(0x3b)), 1);
    EXPECT_EQ(numbering.Number(at(0x20)), 5);
    EXPECT_EQ(numbering.Number(at(0x5e)), 6);
    EXPECT_EQ(numbering.Number(at(0x60)), 7);
    EXPECT_EQ(numbering.Number(at(0x5e)), 6);
    // Another host's adapter at the same location is another adapter.
    PI::CAdapterID remote = at(0x5e);
    remote.SetHostName("esx1");
    EXPECT_EQ(numbering.Number(remote), 8);
    // A new start numbers what it finds afresh.
    numbering.Forget();
    EXPECT_EQ(numbering.Number(at(0x5e)), -1);
}

class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitCore(""), 1u); }
};

TEST_F(LoadingTest, MissingLibraryIsALoadFailure) {
    MPX::CPlugin holder;
    holder.m_LibraryName = "plgnotinstalled";
    EXPECT_EQ(holder.Initialize(), PI::ERR_LIBRARY_LOAD_FAILED);
    EXPECT_EQ(holder.DeInitialize(), PI::ERR_SUCCESS);
    EXPECT_EQ(holder.m_LibraryName, "plgnotinstalled");
}

TEST_F(LoadingTest, LibraryWithoutTheContractsExportsIsUnloadedAgain) {
    fs::copy_file(fs::path(std::getenv("VX_BUILD_DIR")) / "bin" / "vxcore_noexports.so",
                  Bin() / "plgnoexports.so", fs::copy_options::overwrite_existing);
    MPX::CPlugin holder;
    holder.m_LibraryName = "plgnoexports";
    EXPECT_EQ(holder.Initialize(), PI::ERR_LIBRARY_SYMBOL_NOT_FOUND);
    EXPECT_FALSE(Mapped("plgnoexports.so"));
    holder.DeInitialize();
}

TEST_F(LoadingTest, TestPluginLoadsAndGoesAwayWithItsHolder) {
    WriteText(Bin() / "plgtest.json", BasicState());
    {
        MPX::CPlugin holder;
        holder.m_LibraryName = "plgtest.dll";
        ASSERT_EQ(holder.Initialize(), PI::ERR_SUCCESS);
        ASSERT_NE(holder.m_API, nullptr);
        EXPECT_EQ(holder.m_API->m_ModuleID, 320u);
        EXPECT_TRUE(Mapped("plgtest.so"));
        holder.m_ModuleID = holder.m_API->m_ModuleID;
        EXPECT_EQ(holder.DeInitialize(), PI::ERR_SUCCESS);
        EXPECT_EQ(holder.m_API, nullptr);
        EXPECT_EQ(holder.m_ModuleID, 0u);
    }
    EXPECT_FALSE(Mapped("plgtest.so"));
}

} // namespace
} // namespace CoreTests
