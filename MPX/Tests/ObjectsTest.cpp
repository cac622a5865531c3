// The current object list: the status summary of the whole system, the search by id and the
// relation check of an object list.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxSnapshot.h"
#include "Scb.h"

#include "TlxXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace CoreTests {
namespace {

using MPX::gEcb;

PI::CObject WithStatus(std::uint64_t id, std::int32_t type, int status) {
    PI::CObject object(id, type);
    PI::CProperty property(30017, false);
    property.SetValue(status, std::vector<int>{status});
    object.GetProperties().push_back(property);
    return object;
}

struct SummaryCase {
    const char* name;
    std::vector<PI::CObject> objects;
    std::int32_t adapter, logicalDrive, physicalDrive, system, localSystem;
};

class StatusSummary : public ::testing::TestWithParam<SummaryCase> {
protected:
    void SetUp() override { ASSERT_EQ(InitCore(""), 1u); }
    void TearDown() override { gEcb.m_Plugins.clear(); }
};

TEST_P(StatusSummary, FoldsTheStatusOfAdaptersAndDrives) {
    gEcb.m_Plugins.resize(1);
    gEcb.m_Plugins[0].m_Objects = GetParam().objects;
    TLX::Threading::CSyncGuard sg;
    gEcb.m_PluginsLock.Enter(sg);
    gEcb.GetCurrentObjects(false);
    EXPECT_EQ(gEcb.m_CurrentObjects.size(), GetParam().objects.size());
    EXPECT_EQ(gEcb.m_AdapterStatus, GetParam().adapter);
    EXPECT_EQ(gEcb.m_LogicalDriveStatus, GetParam().logicalDrive);
    EXPECT_EQ(gEcb.m_PhysicalDriveStatus, GetParam().physicalDrive);
    EXPECT_EQ(gEcb.m_SystemStatus, GetParam().system);
    EXPECT_EQ(gEcb.m_LocalSystemStatus, GetParam().localSystem);
}

const std::uint64_t LOCAL = PI::MakeObjectID(320, 2);
const std::uint64_t REMOTE = PI::MakeObjectID(296, 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusSummary,
    ::testing::Values(SummaryCase{"Nothing", {}, 40024, 40024, 40024, 40024, 40024},
                      SummaryCase{"WarningAdapterAndFailedDrive",
                                  {WithStatus(LOCAL, PI::OBJ_SAS_ADAPTER, 40150),
                                   WithStatus(LOCAL + 1, PI::OBJ_LOGICAL_DRIVE, 40095)},
                                  40150,
                                  40095,
                                  40024,
                                  40095,
                                  40095},
                      SummaryCase{"RebuildingDisk",
                                  {WithStatus(LOCAL, PI::OBJ_PHYSICAL_DRIVE, 40096)},
                                  40024,
                                  40024,
                                  40150,
                                  40150,
                                  40150},
                      SummaryCase{"DegradedLogicalDrive",
                                  {WithStatus(LOCAL, PI::OBJ_LOGICAL_DRIVE, 40094)},
                                  40024,
                                  40150,
                                  40024,
                                  40150,
                                  40150},
                      SummaryCase{"FailedRemoteAdapterCountsOnlyOverall",
                                  {WithStatus(REMOTE, PI::OBJ_SAS_ADAPTER, 40095)},
                                  40095,
                                  40024,
                                  40024,
                                  40095,
                                  40024}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(FindObject, SearchesTheSortedList) {
    std::vector<PI::CObject> objects = {PI::CObject(5, 1), PI::CObject(9, 1), PI::CObject(12, 1)};
    PI::CObject* found = nullptr;
    EXPECT_EQ(MPX::IMPX_IMPL::FindObject(9, objects, found), PI::ERR_SUCCESS);
    EXPECT_EQ(found, &objects[1]);
    for (std::uint64_t id : {4u, 10u, 13u, 5u - 5u}) {
        EXPECT_EQ(MPX::IMPX_IMPL::FindObject(id, objects, found), PI::ERR_GENERAL) << id;
    }
    std::vector<PI::CObject> none;
    EXPECT_EQ(MPX::IMPX_IMPL::FindObject(1, none, found), PI::ERR_GENERAL);
}

TEST(ObjectConsistency, HoldsWhenEveryRelationNamesAnObjectAndStoresTheAlarmRequest) {
    ASSERT_EQ(InitCore(""), 1u);
    PI::CObject plugin(PI::MakeObjectID(320, 1), PI::OBJ_PLUGIN);
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    plugin.SetParents({gEcb.m_MPXObject.GetID()});
    plugin.SetChildren({adapter.GetID()});
    adapter.SetParents({plugin.GetID()});
    PI::CProperty alarm(30246, false);
    alarm.SetValue(true);
    adapter.GetProperties().push_back(alarm);
    EXPECT_TRUE(gEcb.CheckObjectConsistency({plugin, adapter}));
    EXPECT_TRUE(gEcb.m_RequestAlarm);

    // An object whose parent is not in the list.
    PI::CObject orphan(PI::MakeObjectID(320, 3), PI::OBJ_ENCLOSURE);
    orphan.SetParents({PI::MakeObjectID(320, 99)});
    EXPECT_FALSE(gEcb.CheckObjectConsistency({plugin, adapter, orphan}));
    EXPECT_TRUE(gEcb.m_RequestAlarm);

    EXPECT_TRUE(gEcb.CheckObjectConsistency({}));
    EXPECT_FALSE(gEcb.m_RequestAlarm);
}

// A plugin's objects with a name each: its plugin object, an adapter, a logical drive (which the
// current objects show with its partitions property) and disks.
std::vector<PI::CObject> NamedObjects(std::size_t disks) {
    const auto named = [](std::uint64_t id, std::int32_t type, const std::string& name) {
        PI::CObject object(id, type);
        PI::CProperty property(PI::PROP_NAME, false);
        property.SetValue(name);
        object.GetProperties().push_back(property);
        return object;
    };
    std::vector<PI::CObject> objects = {named(LOCAL - 1, PI::OBJ_PLUGIN, "plugin"),
                                        named(LOCAL, PI::OBJ_SAS_ADAPTER, "adapter"),
                                        named(LOCAL + 1, PI::OBJ_LOGICAL_DRIVE, "drive")};
    for (std::size_t k = 0; k < disks; ++k) {
        objects.push_back(named(LOCAL + 2 + k, PI::OBJ_PHYSICAL_DRIVE, "disk"));
    }
    return objects;
}

std::string NameOf(const PI::CObject& object) {
    std::string name;
    object.FindProperty(PI::PROP_NAME)->GetValue(name);
    return name;
}

void Rename(PI::CObject& object, const std::string& name) {
    object.FindProperty(PI::PROP_NAME)->SetValue(name);
    object.IncrementChangeCount();
}

class CurrentObjectsList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitCore(""), 1u);
        gEcb.m_Plugins.resize(1);
    }
    void TearDown() override { gEcb.m_Plugins.clear(); }

    MPX::CCurrentObjects::Shared Rebuild() {
        TLX::Threading::CSyncGuard plugins;
        gEcb.m_PluginsLock.Enter(plugins);
        gEcb.GetCurrentObjects(false);
        TLX::Threading::CSyncGuard objects;
        gEcb.m_CurrentObjectsLock.Enter(objects);
        return gEcb.m_CurrentObjects.Share();
    }

    // Publishes the k-th list, with the objects at those places named alike: by a new topology of
    // the plugin at an even k, else in place as a set property changes an object.
    void PublishRenamed(int k, std::size_t first, std::size_t second) {
        const std::string name = "name " + std::to_string(k);
        if (k % 2 == 0) {
            auto& objects = gEcb.m_Plugins[0].m_Objects;
            Rename(objects.Change(first), name);
            Rename(objects.Change(second), name);
            Rebuild();
            return;
        }
        TLX::Threading::CSyncGuard objects;
        gEcb.m_CurrentObjectsLock.Enter(objects);
        for (std::size_t at : {first, second}) {
            PI::CObject renamed = gEcb.m_CurrentObjects[at];
            Rename(renamed, name);
            gEcb.m_CurrentObjects.Replace(at, renamed);
        }
    }
};

TEST_F(CurrentObjectsList, AChangedObjectIsTheOnlyOneMadeAnewAndTheListBeforeStaysAsItWas) {
    gEcb.m_Plugins[0].m_Objects = NamedObjects(6);
    const MPX::CCurrentObjects::Shared before = Rebuild();
    ASSERT_EQ(before->size(), 9u);
    ASSERT_NE((*before)[2]->FindProperty(PI::PROP_PARTITIONS), nullptr);

    // Rebuilt without a change: every object is the one of the list before.
    const MPX::CCurrentObjects::Shared same = Rebuild();
    ASSERT_NE(same, before);
    for (std::size_t k = 0; k < before->size(); ++k) {
        EXPECT_EQ((*same)[k], (*before)[k]) << k;
    }

    // One disk renamed, one logical drive renamed.
    Rename(gEcb.m_Plugins[0].m_Objects.Change(5), "renamed disk");
    Rename(gEcb.m_Plugins[0].m_Objects.Change(2), "renamed drive");
    const MPX::CCurrentObjects::Shared after = Rebuild();
    ASSERT_EQ(after->size(), before->size());
    for (std::size_t k = 0; k < before->size(); ++k) {
        if (k == 2 || k == 5) {
            EXPECT_NE((*after)[k], (*before)[k]) << k;
        } else {
            EXPECT_EQ((*after)[k], (*before)[k]) << k;
        }
    }
    EXPECT_EQ(NameOf(*(*after)[5]), "renamed disk");
    EXPECT_EQ(NameOf(*(*after)[2]), "renamed drive");
    EXPECT_NE((*after)[2]->FindProperty(PI::PROP_PARTITIONS), nullptr);
    // The reader of the list before still reads it as it was.
    EXPECT_EQ(NameOf(*(*before)[5]), "disk");
    EXPECT_EQ(NameOf(*(*before)[2]), "drive");

    // A disk gone and one added: the others stay shared.
    auto& held = gEcb.m_Plugins[0].m_Objects;
    held.Erase(4);
    held.push_back(NamedObjects(7).back());
    const MPX::CCurrentObjects::Shared reshaped = Rebuild();
    ASSERT_EQ(reshaped->size(), after->size());
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ((*reshaped)[k], (*after)[k]) << k;
    }
    for (std::size_t k = 4; k + 1 < reshaped->size(); ++k) {
        EXPECT_EQ((*reshaped)[k], (*after)[k + 1]) << k;
    }
    EXPECT_EQ(reshaped->back()->GetID(), LOCAL + 8);
}

TEST_F(CurrentObjectsList, SharesTheHeldObjectsAndAHeldObjectChangedLeavesTheListAReaderHolds) {
    auto& held = gEcb.m_Plugins[0].m_Objects;
    held = NamedObjects(3);
    const MPX::CCurrentObjects::Shared before = Rebuild();
    ASSERT_EQ(before->size(), held.size());
    // Every object is the holder's own, but the logical drive, which is shown with its
    // partitions property.
    for (std::size_t k = 0; k < held.size(); ++k) {
        if (k == 2) {
            EXPECT_NE((*before)[k].get(), held.Share(k).get());
        } else {
            EXPECT_EQ((*before)[k].get(), held.Share(k).get()) << k;
        }
    }

    // A change makes the holder's object anew: the list the reader holds still shows the disk
    // and the logical drive as they were.
    Rename(held.Change(4), "renamed disk");
    Rename(held.Change(2), "renamed drive");
    EXPECT_EQ(NameOf(*(*before)[4]), "disk");
    EXPECT_EQ(NameOf(*(*before)[2]), "drive");
    EXPECT_EQ(NameOf(held[4]), "renamed disk");

    const MPX::CCurrentObjects::Shared after = Rebuild();
    EXPECT_EQ((*after)[4].get(), held.Share(4).get());
    EXPECT_EQ(NameOf(*(*after)[4]), "renamed disk");
    EXPECT_EQ(NameOf(*(*after)[2]), "renamed drive");
    EXPECT_NE((*after)[2]->FindProperty(PI::PROP_PARTITIONS), nullptr);
    for (std::size_t k : {0, 1, 3, 5}) {
        EXPECT_EQ((*after)[k].get(), (*before)[k].get()) << k;
    }
    EXPECT_EQ(NameOf(*(*before)[4]), "disk");
}

TEST_F(CurrentObjectsList, AnObjectReplacedLeavesTheListAReaderHoldsAsItWas) {
    gEcb.m_Plugins[0].m_Objects = NamedObjects(2);
    const MPX::CCurrentObjects::Shared held = Rebuild();
    TLX::Threading::CSyncGuard objects;
    gEcb.m_CurrentObjectsLock.Enter(objects);
    PI::CObject renamed = gEcb.m_CurrentObjects[3];
    Rename(renamed, "renamed");
    gEcb.m_CurrentObjects.Replace(gEcb.m_CurrentObjects[3], renamed);
    EXPECT_EQ(NameOf(gEcb.m_CurrentObjects[3]), "renamed");
    EXPECT_EQ(NameOf(*(*held)[3]), "disk");
    EXPECT_EQ(gEcb.m_CurrentObjects.Share()->at(1), held->at(1));
}

// Readers that read their list without the lock while the core publishes one list after the
// other, each with the adapter and the logical drive renamed alike (by a new topology, or in place
// as a set property does): every list a reader took shows both with the same name.
TEST_F(CurrentObjectsList, ReadersWithoutTheLockAlwaysSeeOneWholeList) {
    gEcb.m_Plugins[0].m_Objects = NamedObjects(4);
    Rename(gEcb.m_Plugins[0].m_Objects.Change(1), "first");
    Rename(gEcb.m_Plugins[0].m_Objects.Change(2), "first");
    Rebuild();
    constexpr int CHANGES = 200;
    std::atomic<int> published{0};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    const auto reader = [&](std::atomic<int>& reads) {
        while (!done) {
            MPX::CCurrentObjects::Shared list;
            {
                TLX::Threading::CSyncGuard objects;
                gEcb.m_CurrentObjectsLock.Enter(objects);
                list = gEcb.m_CurrentObjects.Share();
            }
            if (NameOf(*(*list)[1]) != NameOf(*(*list)[2])) {
                ++torn;
            }
            ++reads;
        }
    };
    std::atomic<int> firstReads{0}, secondReads{0};
    std::thread first(reader, std::ref(firstReads));
    std::thread second(reader, std::ref(secondReads));
    for (int k = 0; k < CHANGES; ++k) {
        // Each list is published once both readers have read one since the last.
        const int a = firstReads, b = secondReads;
        while (firstReads == a || secondReads == b) {
            std::this_thread::yield();
        }
        PublishRenamed(k, 1, 2);
        ++published;
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(published, CHANGES);
    EXPECT_EQ(torn, 0);
}

// A plugin's adapter with a logical drive and disks below it, all named.
std::vector<PI::CObject> LinkedObjects(std::size_t disks) {
    std::vector<PI::CObject> objects = NamedObjects(disks);
    for (std::size_t k = 2; k < objects.size(); ++k) {
        objects[1].GetChildren().push_back(objects[k].GetID());
        objects[k].SetParents({objects[1].GetID()});
    }
    return objects;
}

// The configuration document without its date and time, which tell when it was written.
std::string Undated(const std::string& document) {
    TLX::XML::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(document.c_str()));
    TLX::XML::xml_node root = parsed.first_child();
    root.remove_attribute("Date");
    root.remove_attribute("Time");
    std::string text;
    TLX::XML::xml_writer_string sink(text);
    parsed.save(sink, "\t", TLX::XML::format_default);
    return text;
}

// The core's instance that writes a document from its own full copy of the tree.
class CCopiedTree : public MPX::IMPX_IMPL {
public:
    PI::_ERROR_CODE GetReadTree(MPX::CReadTree& tree, std::uint32_t flags) override {
        return IMPX::GetReadTree(tree, flags);
    }
};

class DocumentOfTheCurrentObjects : public CurrentObjectsList {
protected:
    void SetUp() override {
        CurrentObjectsList::SetUp();
        m_Status = gEcb.m_Status;
        gEcb.m_Status = MPX::STATUS_OPERATIONAL;
    }
    void TearDown() override {
        gEcb.m_Status = m_Status;
        CurrentObjectsList::TearDown();
    }

private:
    std::int32_t m_Status = 0;
};

// A document read where the objects are published is the one a full copy of the tree gives,
// whole, of one adapter or of one drive, for a backup and for the local snapshot.
TEST_F(DocumentOfTheCurrentObjects, IsTheDocumentOfTheCopiedTree) {
    gEcb.m_Plugins[0].m_Objects = LinkedObjects(3);
    Rebuild();
    const std::uint64_t adapter = gEcb.m_Plugins[0].m_Objects[1].GetID();
    const std::uint64_t disk = gEcb.m_Plugins[0].m_Objects[4].GetID();
    for (const std::uint64_t id : {std::uint64_t{0}, gEcb.m_SystemObject.GetID(), adapter, disk}) {
        for (const bool local : {false, true}) {
            MPX::IMPX_IMPL shared;
            CCopiedTree copied;
            std::string fromShared, fromCopy;
            ASSERT_EQ(MPX::WriteConfiguration(shared, fromShared, id, local), PI::ERR_SUCCESS);
            ASSERT_EQ(MPX::WriteConfiguration(copied, fromCopy, id, local), PI::ERR_SUCCESS);
            EXPECT_EQ(Undated(fromShared), Undated(fromCopy)) << id << " " << local;
            // Every document holds a disk, read where it is published.
            EXPECT_NE(fromShared.find("\"disk\""), std::string::npos) << id << " " << local;
        }
    }
}

// The published list holds each plugin's objects in turn: a plugin of a lower module number
// after another one. Its objects are in the document all the same.
TEST_F(DocumentOfTheCurrentObjects, HoldsThePublishedObjectsOfEveryPluginInWhateverOrder) {
    gEcb.m_Plugins.resize(2);
    gEcb.m_Plugins[0].m_Objects = LinkedObjects(2);
    std::vector<PI::CObject> other = LinkedObjects(2);
    const auto moved = [](std::uint64_t id) {
        return PI::MakeObjectID(60, id & 0xFFFFFFFFFFFFULL);
    };
    for (PI::CObject& object : other) {
        PI::CObject copy(moved(object.GetID()), object.GetType());
        copy.SetProperties(object.GetProperties());
        for (std::uint64_t id : object.GetChildren())
            copy.GetChildren().push_back(moved(id));
        for (std::uint64_t id : object.GetParents())
            copy.GetParents().push_back(moved(id));
        object = copy;
    }
    for (std::size_t k = 3; k < other.size(); ++k)
        other[k].FindProperty(PI::PROP_NAME)->SetValue(std::string("other disk"));
    gEcb.m_Plugins[1].m_Objects = other;
    const MPX::CCurrentObjects::Shared published = Rebuild();
    ASSERT_GT(published->front()->GetID(), published->back()->GetID());
    MPX::IMPX_IMPL shared;
    CCopiedTree copied;
    std::string fromShared, fromCopy;
    ASSERT_EQ(MPX::WriteConfiguration(shared, fromShared, 0, false), PI::ERR_SUCCESS);
    ASSERT_EQ(MPX::WriteConfiguration(copied, fromCopy, 0, false), PI::ERR_SUCCESS);
    EXPECT_EQ(Undated(fromShared), Undated(fromCopy));
    EXPECT_NE(fromShared.find("\"other disk\""), std::string::npos) << fromShared;
    TLX::Threading::CSyncGuard objects;
    gEcb.m_CurrentObjectsLock.Enter(objects);
    EXPECT_EQ(gEcb.m_CurrentObjects.IndexOf(other.back().GetID()), published->size() - 1);
}

// Documents written while the core publishes one list after the other, each with the logical
// drive and the first disk renamed alike: every document shows both with the same name, read
// from a list that stays as it was while the document is written.
TEST_F(DocumentOfTheCurrentObjects, WrittenWhileTheCorePublishesShowsOneWholeList) {
    gEcb.m_Plugins[0].m_Objects = LinkedObjects(2);
    Rename(gEcb.m_Plugins[0].m_Objects.Change(2), "first");
    Rename(gEcb.m_Plugins[0].m_Objects.Change(3), "first");
    Rebuild();
    const std::uint64_t adapter = gEcb.m_Plugins[0].m_Objects[1].GetID();
    constexpr int CHANGES = 100;
    std::atomic<int> written{0};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, failed{0};
    std::thread writer([&] {
        MPX::IMPX_IMPL instance;
        while (!done) {
            std::string document;
            if (MPX::WriteConfiguration(instance, document, adapter, false) != PI::ERR_SUCCESS) {
                ++failed;
            } else {
                TLX::XML::xml_document parsed;
                const TLX::XML::xml_node element =
                    parsed.load_string(document.c_str())
                        ? parsed.first_child().first_child().first_child()
                        : TLX::XML::xml_node();
                const TLX::XML::xml_node next = element.next_sibling();
                if (!element || !next ||
                    std::string(element.first_attribute().value()) !=
                        next.first_attribute().value()) {
                    ++torn;
                }
            }
            ++written;
        }
    });
    for (int k = 0; k < CHANGES; ++k) {
        // Each list is published once a document was written since the last.
        const int before = written;
        while (written == before) {
            std::this_thread::yield();
        }
        PublishRenamed(k, 2, 3);
    }
    done = true;
    writer.join();
    EXPECT_GT(written, CHANGES);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace CoreTests
