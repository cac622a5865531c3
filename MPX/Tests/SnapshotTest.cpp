// The configuration documents of a core running over the test plugin: the backup document, the
// snapshot files and their recovery at start-up, the restart events of a changed configuration,
// and the restore of a backup; and the pieces they rest on (host record, value parsers, address
// order, status tables).
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "MpxTasks.h"
#include "MpxTransitions.h"
#include "Scb.h"

#include "FullDisk.h"
#include "RecordDamage.h"
#include "TempFolder.h"
#include "TlxCrypt.h"
#include "TlxXml.h"
#include "TlxxKeptRecord.h"
#include "TlxxStateChange.h"
#include "TraceTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The allocator interface of the sanitizers' runtime (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void*);
}
#define SNAPSHOT_TEST_HEAP_HOOKS 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;

const std::uint32_t PLUGIN = 320;
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t LOGICAL_DRIVE = PI::MakeObjectID(PLUGIN, 21);

fs::path Storage() {
    return Root() / "snapshots";
}

std::string Settings() {
    return "[Libraries]\nLibrary=plgtest\n[Config]\nStoragePath=" + Storage().string() + "\n";
}

unsigned Mode(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

int Choice(const PI::CObject& object, std::int32_t id) {
    int value = 0;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

PI::COperation TextOperation(std::int32_t id, const std::string& text) {
    PI::COperation operation;
    operation.SetID(id);
    operation.SetAccessType(PI::ACCESS_WRITE);
    PI::CProperty parameter(0, true);
    parameter.SetType(PI::TYPE_STRING);
    parameter.SetValue(text);
    operation.SetProperties({parameter});
    return operation;
}

PI::COperation Simple(std::int32_t id) {
    PI::COperation operation;
    operation.SetID(id);
    operation.SetAccessType(PI::ACCESS_WRITE);
    return operation;
}

// ---- the pieces ----

TEST(HostRecord, FieldsWithColonsAndPercentSignsSplitBackAsWritten) {
    const std::vector<std::string> fields = {"root", "pa:ss%3A", "5989",     "C:\\certs\\h.pem",
                                             "",     "k%y",      "one: two", "esx.example"};
    const std::string record = MPX::JoinHostRecord(fields);
    EXPECT_EQ(std::count(record.begin(), record.end(), ':'), 7);
    std::vector<std::string> back;
    ASSERT_TRUE(MPX::SplitHostRecord(record, back));
    EXPECT_EQ(back, fields);
    EXPECT_FALSE(MPX::SplitHostRecord("a:b", back));
}

TEST(ChoiceParsers, EnglishTextsGiveTheirValueIdsAndOtherTextsAParseError) {
    struct Case {
        std::int32_t property;
        std::string text;
        std::int32_t value;
        PI::_ERROR_CODE result;
    };
    const Case cases[] = {
        {PI::PROP_RAID_LEVEL, "RAID-1", 40009, PI::ERR_SUCCESS},
        {PI::PROP_RAID_LEVEL, "RAID-5 (CacheCade)", 40378, PI::ERR_SUCCESS},
        {PI::PROP_RAID_LEVEL, "RAID-7", 0, PI::ERR_PARSE_ERROR},
        {PI::PROP_STRIPESIZE, "64 (KB)", 40053, PI::ERR_SUCCESS},
        {PI::PROP_STRIPESIZE, "16 (MB)", 40061, PI::ERR_SUCCESS},
        {PI::PROP_READ_MODE, "Adaptive", 40006, PI::ERR_SUCCESS},
        {PI::PROP_WRITE_MODE, "Write-through", 40159, PI::ERR_SUCCESS},
        {PI::PROP_CACHE_MODE, "Cached", 40089, PI::ERR_SUCCESS},
        {PI::PROP_CACHE_MODE, "Write-back", 0, PI::ERR_PARSE_ERROR},
    };
    for (const Case& c : cases) {
        std::int32_t value = -1;
        EXPECT_EQ(MPX::ParseChoiceValue(c.property, c.text, value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

PI::CObject Adapter(const std::string& uniqueId, std::int32_t type = PI::OBJ_SAS_ADAPTER) {
    PI::CObject object(0, type);
    PI::CProperty property(PI::PROP_UNIQUE_ID, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(uniqueId);
    object.SetProperties({property});
    return object;
}

TEST(AddressOrder, PciKeysDecideAndOnlyObjectsOfOneTypeWithUniqueIdsAreOrdered) {
    EXPECT_TRUE(MPX::AddressBefore(Adapter("PCI:Bus=5&Device=0&Function=0"),
                                   Adapter("PCI:Segment=0&Bus=1&Device=0&Function=0")));
    EXPECT_TRUE(MPX::AddressBefore(Adapter("PCI:Bus=2&Device=0&Function=0"),
                                   Adapter("PCI:Bus=10&Device=0&Function=0")));
    EXPECT_TRUE(MPX::AddressBefore(Adapter("Target=1:LUN=1:Enclosure=9"),
                                   Adapter("Target=1:LUN=2:Enclosure=0")));
    EXPECT_TRUE(MPX::AddressBefore(Adapter("Target=1:LUN=1:Enclosure=1"),
                                   Adapter("Target=1:LUN=1:Enclosure=2")));
    EXPECT_FALSE(MPX::AddressBefore(Adapter("PCI:Bus=1"), Adapter("PCI:Bus=1")));
    EXPECT_FALSE(
        MPX::AddressBefore(Adapter("PCI:Bus=1"), Adapter("PCI:Bus=2", PI::OBJ_SATA_ADAPTER)));
    EXPECT_FALSE(MPX::AddressBefore(PI::CObject(0, PI::OBJ_SAS_ADAPTER), Adapter("PCI:Bus=2")));
}

TEST(StatusTables, ThePhysicalDriveTableHasOneRowPerMemberPairOfEveryFilledCell) {
    const auto& rows = MPX::gPhysicalDriveTransitions();
    EXPECT_EQ(rows.size(), 468u);
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    for (const MPX::StatusTransition& row : rows) {
        EXPECT_TRUE(pairs.insert({row.m_Old, row.m_New}).second) << row.m_Old << " " << row.m_New;
    }
}

// The plugins' own status-change events and the start-up comparison's must tell the same story
// for every change both know.
TEST(StatusTables, AgreeWithTheDriveStatusTransitionsOfTheSystemServices) {
    int compared = 0;
    for (const MPX::StatusTransition& row : MPX::gLogicalDriveTransitions) {
        TLXX::CStateChangeEvent event{0, 0};
        ASSERT_TRUE(TLXX::FindStatusTransitionLD({row.m_Old, row.m_New}, event));
        EXPECT_EQ(event.m_EventId, row.m_Event);
        EXPECT_EQ(event.m_Severity, row.m_Severity);
        ++compared;
    }
    for (const MPX::StatusTransition& row : MPX::gPhysicalDriveTransitions()) {
        TLXX::CStateChangeEvent event{0, 0};
        if (!TLXX::FindStatusTransitionPD({row.m_Old, row.m_New}, event)) {
            continue;
        }
        EXPECT_EQ(event.m_EventId, row.m_Event) << row.m_Old << " -> " << row.m_New;
        EXPECT_EQ(event.m_Severity, row.m_Severity) << row.m_Old << " -> " << row.m_New;
        ++compared;
    }
    EXPECT_GT(compared, 12 + 100);
}

// An instance whose object tree is the test's own.
class CFixedTopology : public MPX::IMPX_IMPL {
public:
    explicit CFixedTopology(std::vector<PI::CObject> objects) : m_Objects(std::move(objects)) {}
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t) override {
        objects = m_Objects;
        return PI::ERR_SUCCESS;
    }
    // The document is written from this tree, not from the core's.
    PI::_ERROR_CODE GetReadTree(MPX::CReadTree& tree, std::uint32_t flags) override {
        return IMPX::GetReadTree(tree, flags);
    }

private:
    std::vector<PI::CObject> m_Objects;
};

// An instance whose topology read fails, as the core's does once it is ending its run.
class CFailingTopology : public MPX::IMPX_IMPL {
public:
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t) override {
        objects.clear();
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetReadTree(MPX::CReadTree& tree, std::uint32_t flags) override {
        return IMPX::GetReadTree(tree, flags);
    }
};

// A save that wrote such a document would replace the snapshot, hosts and all, with an empty one.
TEST(ConfigurationDocument, AFailedTopologyReadGivesNoDocument) {
    CFailingTopology instance;
    std::string document = "left over";
    std::uint64_t hosts = 7;
    EXPECT_EQ(MPX::WriteConfiguration(instance, document, 0, false, &hosts), PI::ERR_GENERAL);
    EXPECT_TRUE(document.empty());
    EXPECT_EQ(hosts, 0u);
}

TEST(ConfigurationDocument, AChildAlreadyOnThePathIsNotWrittenAgain) {
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    PI::CObject array(PI::MakeObjectID(320, 3), PI::OBJ_ARRAY);
    PI::CObject drive(PI::MakeObjectID(320, 4), PI::OBJ_LOGICAL_DRIVE);
    adapter.SetChildren({array.GetID()});
    array.SetChildren({drive.GetID()});
    drive.SetChildren({adapter.GetID(), array.GetID()}); // a broken tree: a cycle
    CFixedTopology instance({adapter, array, drive});
    std::string document;
    EXPECT_EQ(MPX::WriteConfiguration(instance, document, adapter.GetID(), false), PI::ERR_SUCCESS);
    TLX::XML::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(document.c_str()));
    EXPECT_EQ(parsed.select_nodes("//SASadapter").size(), 1u);
    EXPECT_EQ(parsed.select_nodes("//Array").size(), 1u);
    EXPECT_EQ(parsed.select_nodes("//Logicaldrive").size(), 1u);
}

// An instance whose read tree is a list published once, as the core publishes its objects: the
// document is written from it without a copy of the tree.
class CPublishedTopology : public MPX::IMPX_IMPL {
public:
    // The objects in ascending id.
    explicit CPublishedTopology(std::vector<PI::CObject> objects) {
        auto list = std::make_shared<MPX::CCurrentObjects::List>();
        for (PI::CObject& object : objects) {
            list->push_back(std::make_shared<const PI::CObject>(std::move(object)));
        }
        m_Published = std::move(list);
    }
    PI::_ERROR_CODE GetReadTree(MPX::CReadTree& tree, std::uint32_t flags) override {
        tree.m_Linked.clear();
        tree.m_Published = m_Published;
        tree.m_Flags = flags;
        return PI::ERR_SUCCESS;
    }

private:
    MPX::CCurrentObjects::Shared m_Published;
};

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    return property;
}

const std::uint64_t SYSTEM = PI::MakeObjectID(1, 3);

// A system object over adapters with drives each, and below it the hosts and a task the
// snapshot keeps: the first adapter carries a RAID-1 whose layout names two of its drives, a text
// that needs escaping and a firmware text of every character below the space; the last is a
// remote host's adapter.
std::vector<PI::CObject> SnapshotTree(unsigned adapters, unsigned drives) {
    std::vector<PI::CObject> objects;
    PI::CObject system(SYSTEM, PI::OBJ_SYSTEM);
    std::uint32_t next = 2;
    for (unsigned a = 0; a < adapters; ++a) {
        const std::uint64_t adapterId = PI::MakeObjectID(320, next++);
        system.GetChildren().push_back(adapterId);
        PI::CObject adapter(adapterId, PI::OBJ_SAS_ADAPTER);
        adapter.SetProperties(
            {Text(PI::PROP_NAME, "Adapter " + std::to_string(a)),
             Text(PI::PROP_UNIQUE_ID,
                  "PLGTEST:Segment=0&Bus=" + std::to_string(a + 1) + "&Device=0&Function=0")});
        std::vector<std::uint64_t> driveIds;
        for (unsigned d = 0; d < drives; ++d) {
            PI::CObject drive(PI::MakeObjectID(320, next++), PI::OBJ_PHYSICAL_DRIVE);
            PI::CProperty size(PI::PROP_PHYSICAL_SIZE, false);
            size.SetValue(std::uint64_t{953869});
            size.SetUnits(PI::UNITS_MEGABYTE);
            drive.SetProperties(
                {Text(PI::PROP_NAME, "Disk " + std::to_string(d)),
                 Text(PI::PROP_UNIQUE_ID,
                      "PLGTEST:" + std::to_string(a) + ":Port=0&Target=" + std::to_string(d)),
                 Text(PI::PROP_VENDOR, "SEAGATE"), Text(PI::PROP_PRODUCT, "ST1000NM0023"),
                 Text(PI::PROP_SERIAL_NUMBER, "Z1W0" + std::to_string(d)), size});
            driveIds.push_back(drive.GetID());
            adapter.GetChildren().push_back(drive.GetID());
            objects.push_back(drive);
        }
        if (a == 0 && drives >= 2) {
            std::string controls;
            for (char c = 1; c < ' '; ++c) {
                controls += c;
            }
            adapter.GetProperties().push_back(
                Text(PI::PROP_PRODUCT, "Test<RAID> & \"9460\" 'eight'\tports\r\n"));
            adapter.GetProperties().push_back(Text(PI::PROP_FIRMWARE_VERSION, controls));
            PI::CObject array(PI::MakeObjectID(320, next++), PI::OBJ_ARRAY);
            PI::CObject mirror(PI::MakeObjectID(320, next++), PI::OBJ_LOGICAL_DRIVE);
            PI::CLogicalDrive layout;
            for (std::uint64_t member : {driveIds[0], driveIds[1]}) {
                PI::CDrive segment(member);
                segment.SetStartAddress(2048);
                segment.SetUsedSize(953000);
                PI::CContainer container;
                container.SetDrives({segment});
                layout.GetContainers().push_back(container);
            }
            TLX::XML::xml_document document;
            layout.WriteXML(document);
            PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
            configuration.SetValue(document);
            mirror.SetProperties({Text(PI::PROP_NAME, "System"), configuration});
            array.SetChildren({mirror.GetID()});
            adapter.GetChildren().push_back(array.GetID());
            objects.push_back(array);
            objects.push_back(mirror);
        }
        if (a + 1 == adapters) {
            adapter.GetProperties().push_back(Text(PI::PROP_HOSTNAME, "esx01.example"));
        }
        objects.push_back(adapter);
    }
    for (const char* name : {"esx01.example", "esx02.example"}) {
        PI::CObject host(PI::MakeObjectID(1, next++), PI::OBJ_HOST);
        host.SetProperties({Text(PI::PROP_NAME, name)});
        system.GetChildren().push_back(host.GetID());
        objects.push_back(host);
    }
    PI::CObject task(PI::MakeObjectID(1, next++), PI::OBJ_TASK);
    task.SetProperties({Text(PI::PROP_NAME, "Snapshot")});
    system.GetChildren().push_back(task.GetID());
    objects.push_back(task);
    objects.push_back(system);
    // In ascending id, as every topology read hands its objects.
    std::sort(objects.begin(), objects.end(),
              [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
    return objects;
}

// The text the XML library's save of the whole document writes for the document's nodes.
std::string WholeDocumentSave(const std::string& text) {
    TLX::XML::xml_document document;
    if (!document.load_string(text.c_str(), pugi::parse_minimal | pugi::parse_escapes)) {
        return "no document";
    }
    std::string saved;
    TLX::XML::xml_writer_string sink(saved);
    document.save(sink, "\t", TLX::XML::format_default);
    return saved;
}

// The date, the time and the host record, which change from one document to the next.
std::string WithoutMoments(const std::string& document) {
    return std::regex_replace(std::regex_replace(document,
                                                 std::regex("Date=\"[0-9/ ]+\" Time=\"[0-9:]+\""),
                                                 "Date=\"\" Time=\"\""),
                              std::regex("VerifyName=\"[^\"]*\""), "VerifyName=\"\"");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The snapshot file is written as the document is made, in the very bytes of the whole
// document's save: the backup's text, written the same way into a string, is that save's text,
// and the file holds the same text.
TEST(ConfigurationDocument, TheSnapshotFileIsWrittenInTheBytesOfTheWholeDocumentsSave) {
    ASSERT_EQ(InitCore(""), 1u);
    {
        MPX::HostFields fields;
        fields.name = "esx01.example";
        fields.user = "root";
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        gEcb.m_HostObjects = {MPX::HostRecord(fields, false)};
    }
    VxTest::TempFolder folder("snapshot");
    const std::string target = (folder / "snapshot.xml").string();
    const std::string temporary = (folder / "snapshot.tmp").string();
    // Four adapters of 300 drives: the file is a few times the writer's buffer.
    CFixedTopology instance(SnapshotTree(4, 300));
    CFixedTopology empty({});
    const struct {
        const char* name;
        MPX::IMPX& instance;
        std::uint64_t object;
        bool local;
        std::uint64_t hosts;
        std::size_t verifyNames;
    } cases[] = {
        {"the snapshot", instance, SYSTEM, false, 2, 0},
        {"the local snapshot", instance, SYSTEM, true, 0, 0},
        {"the backup of every adapter", instance, 0, false, 0, 1},
        {"the local backup", instance, 0, true, 0, 0},
        {"an empty tree", empty, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::uint64_t textHosts = 99;
        ASSERT_EQ(MPX::WriteConfiguration(c.instance, text, c.object, c.local, &textHosts),
                  PI::ERR_SUCCESS);
        EXPECT_EQ(text, WholeDocumentSave(text));
        std::uint64_t fileHosts = 99;
        ASSERT_TRUE(
            MPX::WriteSnapshotFile(c.instance, temporary, target, c.object, c.local, &fileHosts));
        const std::string file = ReadText(target);
        EXPECT_EQ(WithoutMoments(file), WithoutMoments(text));
        EXPECT_EQ(file, WholeDocumentSave(file));
        EXPECT_EQ(Mode(target), 0600u);
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(textHosts, c.hosts);
        EXPECT_EQ(fileHosts, c.hosts);
        EXPECT_EQ(Occurrences(file, "<Host "), c.hosts);
        EXPECT_EQ(Occurrences(file, " VerifyName=\""), c.verifyNames);
        if (&c.instance == &empty) {
            EXPECT_EQ(WithoutMoments(file), "<?xml version=\"1.0\"?>\n<VelmarisCorvane "
                                            "Version=\"7.10.2\" Date=\"\" Time=\"\" />\n");
            continue;
        }
        EXPECT_GT(file.size(), 2u * 65536u);
        EXPECT_NE(file.find(" Product=\"Test&lt;RAID> &amp; &quot;9460&quot; "
                            "'eight'&#09;ports&#13;&#10;\""),
                  std::string::npos);
        EXPECT_NE(file.find("<Container ID=\"0\">\n"), std::string::npos);
        EXPECT_NE(file.find("<Drive ID=\"0\" UniqueID=\"PLGTEST:0:Port=0&amp;Target=1\" "
                            "Startaddress=\"2048\" Usedsize=\"953000\" />\n"),
                  std::string::npos);
        EXPECT_EQ(Occurrences(file, "<Task "), c.local || c.object == 0 ? 0u : 1u);
    }
    TLX::Threading::CSyncGuard sg;
    gEcb.m_ServerLock.Enter(sg);
    gEcb.m_HostObjects.clear();
}

#ifdef SNAPSHOT_TEST_HEAP_HOOKS
// The bytes the counting thread holds from the allocator, from the start of the count, and the
// most it held at once; the allocator's hooks see every allocation of every thread.
thread_local bool tCounting = false;
thread_local std::int64_t tHeld = 0;
thread_local std::int64_t tMostHeld = 0;

void CountAllocation(const volatile void*, std::size_t size) {
    if (tCounting) {
        tHeld += static_cast<std::int64_t>(size);
        tMostHeld = std::max(tMostHeld, tHeld);
    }
}

void CountRelease(const volatile void* block) {
    if (tCounting && block != nullptr) {
        tHeld -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
    }
}
#endif

// A save of a large tree holds neither the document's text nor its element tree whole: what the
// saving thread holds from the allocator at its most stays a small part of the file.
TEST(ConfigurationDocument, ASaveOfALargeTreeHoldsAFractionOfItsFile) {
#ifndef SNAPSHOT_TEST_HEAP_HOOKS
    GTEST_SKIP() << "counts the allocator's blocks through the sanitizer's hooks";
#else
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease) != 0;
    ASSERT_TRUE(hooked);
    VxTest::TempFolder folder("snapshot");
    const std::string target = (folder / "snapshot.xml").string();
    CPublishedTopology instance(SnapshotTree(32, 256));
    tHeld = 0;
    tMostHeld = 0;
    tCounting = true;
    const bool written =
        MPX::WriteSnapshotFile(instance, (folder / "snapshot.tmp").string(), target, SYSTEM, true);
    tCounting = false;
    ASSERT_TRUE(written);
    const std::uint64_t size = fs::file_size(target);
    ASSERT_GT(size, 1000000u);
    EXPECT_LT(static_cast<std::uint64_t>(tMostHeld), size / 4)
        << "held at most " << tMostHeld << " bytes for a file of " << size;
#endif
}

// A save that fails leaves the previous snapshot whole and no temporary file; one whose topology
// read fails does not touch the temporary file either (an interrupted save's twin stays for the
// next start).
TEST(ConfigurationDocument, ASaveThatFailsLeavesThePreviousSnapshotWhole) {
    VxTest::TempFolder folder("snapshot");
    const std::string target = (folder / "snapshot.xml").string();
    const std::string temporary = (folder / "snapshot.tmp").string();
    CFixedTopology instance(SnapshotTree(4, 300));
    CFailingTopology failing;
    const struct {
        const char* name;
        MPX::IMPX& instance;
        rlim_t fileLimit; // 0: none
        const char* twin; // a temporary file already there, or null
    } cases[] = {
        {"the disk is full before the first piece", instance, 8, nullptr},
        {"the disk fills up during the save", instance, 100000, nullptr},
        {"the topology read fails", failing, 0, "an interrupted save's twin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(target, "the previous snapshot");
        boost::system::error_code ignored;
        fs::remove(temporary, ignored);
        if (c.twin != nullptr) {
            WriteText(temporary, c.twin);
        }
        bool written = true;
        {
            std::optional<VxTest::CFullDisk> full;
            if (c.fileLimit != 0) {
                full.emplace(c.fileLimit);
            }
            written = MPX::WriteSnapshotFile(c.instance, temporary, target, SYSTEM, false);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadText(target), "the previous snapshot");
        if (c.twin != nullptr) {
            EXPECT_EQ(ReadText(temporary), c.twin);
        } else {
            EXPECT_FALSE(fs::exists(temporary));
        }
    }
}

// The kept snapshot goes to its file and to a copy beside it, each the document's bytes with the
// record's check line after them, a later save under a later generation; a save that fails on a
// full disk leaves both as they were and no temporary file; so does one whose copy cannot be
// replaced (a folder in its place), which puts the file back and says that it was the copy.
TEST(ConfigurationDocument, AKeptSnapshotIsWrittenWithItsCopyEachWithItsCheckLine) {
    VxTest::TempFolder folder("snapshot");
    const std::string target = (folder / "snapshot.xml").string();
    const std::string temporary = (folder / "snapshot.tmp").string();
    const std::string copy = target + ".copy";
    CFixedTopology instance(SnapshotTree(4, 300));
    TLXX::CKeptRecord record(target);
    std::uint64_t generation = 0;
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        int fileError = -1;
        bool copyFailed = true;
        ASSERT_TRUE(MPX::WriteSnapshotFile(instance, temporary, target, SYSTEM, false, nullptr,
                                           &fileError, {}, &record, &copyFailed));
        EXPECT_EQ(fileError, 0);
        EXPECT_FALSE(copyFailed);
        const TLXX::CKeptRecord::CFile written = TLXX::CKeptRecord::Inspect(target);
        ASSERT_EQ(written.state, TLXX::CKeptRecord::CFile::WHOLE);
        EXPECT_EQ(written.body, WholeDocumentSave(written.body));
        EXPECT_GT(written.generation, generation);
        generation = written.generation;
        EXPECT_EQ(ReadText(copy), written.content);
        EXPECT_EQ(Mode(target), 0600u);
        EXPECT_EQ(Mode(copy), 0600u);
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_FALSE(fs::exists(copy + ".tmp"));
        // The earlier release's reader takes the file as it takes its own.
        TLX::XML::xml_document parsed;
        EXPECT_TRUE(parsed.load_string(written.content.c_str()));
        EXPECT_STREQ(parsed.first_child().name(), "VelmarisCorvane");
    }
    const std::string before = ReadText(target);
    {
        const VxTest::CFullDisk full(100000);
        int fileError = 0;
        EXPECT_FALSE(MPX::WriteSnapshotFile(instance, temporary, target, SYSTEM, false, nullptr,
                                            &fileError, {}, &record));
        EXPECT_NE(fileError, 0);
    }
    EXPECT_EQ(ReadText(target), before);
    EXPECT_EQ(ReadText(copy), before);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(copy + ".tmp"));
    fs::remove(copy);
    fs::create_directory(copy);
    int fileError = 0;
    bool copyFailed = false;
    EXPECT_FALSE(MPX::WriteSnapshotFile(instance, temporary, target, SYSTEM, false, nullptr,
                                        &fileError, {}, &record, &copyFailed));
    EXPECT_TRUE(copyFailed);
    EXPECT_EQ(fileError, EISDIR);
    EXPECT_EQ(ReadText(target), before);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(copy + ".tmp"));
    EXPECT_FALSE(fs::exists(target + ".prev"));
}

TEST(LogicalDriveCount, CountsTheAdaptersDrivesBelowItsArraysOnceAndMinusOneForAnUnknownObject) {
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    PI::CObject first(PI::MakeObjectID(320, 3), PI::OBJ_ARRAY);
    PI::CObject second(PI::MakeObjectID(320, 4), PI::OBJ_ARRAY);
    PI::CObject disk(PI::MakeObjectID(320, 5), PI::OBJ_PHYSICAL_DRIVE);
    PI::CObject mirror(PI::MakeObjectID(320, 6), PI::OBJ_LOGICAL_DRIVE);
    PI::CObject spanned(PI::MakeObjectID(320, 7), PI::OBJ_LOGICAL_DRIVE);
    PI::CObject direct(PI::MakeObjectID(320, 8), PI::OBJ_LOGICAL_DRIVE);
    PI::CObject empty(PI::MakeObjectID(320, 9), PI::OBJ_SAS_ADAPTER);
    adapter.SetChildren({first.GetID(), second.GetID(), disk.GetID(), direct.GetID()});
    // A drive spanning both arrays is a child of each.
    first.SetChildren({mirror.GetID(), spanned.GetID()});
    second.SetChildren({spanned.GetID()});
    CFixedTopology instance({adapter, first, second, disk, mirror, spanned, direct, empty});
    EXPECT_EQ(MPX::GetLDNumber(instance, adapter.GetID()), 3);
    EXPECT_EQ(MPX::GetLDNumber(instance, first.GetID()), 2);
    EXPECT_EQ(MPX::GetLDNumber(instance, empty.GetID()), 0);
    EXPECT_EQ(MPX::GetLDNumber(instance, PI::MakeObjectID(320, 10)), -1);
    CFixedTopology none({});
    EXPECT_EQ(MPX::GetLDNumber(none, adapter.GetID()), -1);
}

TEST(ConfigurationDocument, PropertyValuesAreWrittenInTheirTextForms) {
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    PI::CProperty temperature(PI::PROP_TEMPERATURE, false);
    temperature.SetValue(2.5);
    temperature.SetSubType(PI::SUBTYPE_TWO_DECIMALS);
    PI::CProperty size(PI::PROP_PHYSICAL_SIZE, false);
    size.SetValue(std::uint64_t{512});
    size.SetUnits(PI::UNITS_MEGABYTE);
    PI::CProperty statuses(PI::PROP_ADDITIONAL_STATUS, false);
    statuses.SetValue(std::vector<int>{PI::VAL_OK, PI::VAL_WARNING},
                      std::vector<int>{PI::VAL_OK, PI::VAL_WARNING});
    PI::CProperty clientOnly(PI::PROP_OVERALL_STATUS, false);
    clientOnly.SetValue(PI::VAL_ERROR, {PI::VAL_OK, PI::VAL_ERROR});
    clientOnly.SetSupportedClients(0x20);
    PI::CProperty overall(PI::PROP_OVERALL_STATUS, false);
    overall.SetValue(PI::VAL_OK, {PI::VAL_OK, PI::VAL_ERROR});
    adapter.SetProperties({temperature, size, statuses, clientOnly, overall});
    CFixedTopology instance({adapter});
    std::string document;
    MPX::WriteConfiguration(instance, document, adapter.GetID(), false);
    TLX::XML::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(document.c_str()));
    const TLX::XML::xml_node element = parsed.child("VelmarisCorvane").child("SASadapter");
    EXPECT_STREQ(element.attribute("Temperature").value(), "2.50");
    EXPECT_STREQ(element.attribute("Physicalsize").value(), "512 MB");
    EXPECT_STREQ(element.attribute("Additionalstatus").value(), "OK,Warning");
    EXPECT_STREQ(element.attribute("Statusoverall").value(), "OK");
    EXPECT_EQ(document.find("Error"), std::string::npos);
}

// ---- with the core running ----

TEST(SnapshotFile, OneThatIsNoDocumentIsTracedAsSuchNotAsMissing) {
    ASSERT_EQ(InitCore(""), 1u);
    const std::string snapshot = MPX::SnapshotPath("snapshot.xml");
    TlxTests::OpenTrace trace("vxcore=0xFFFFFFFF\n");
    const struct {
        const char* name;
        const char* content; // null: no file
        const char* said;
    } cases[] = {
        {"garbage", "<Configuration><Adapter", "is no well-formed XML document"},
        {"missing", nullptr, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove(snapshot);
        if (c.content != nullptr)
            WriteText(snapshot, c.content);
        TlxTests::RingLines ring;
        EXPECT_EQ(MPX::Host_Snapshot(), 0u);
        const std::string traced = ring.All();
        EXPECT_NE(traced.find(snapshot + " " + c.said), std::string::npos) << traced;
        EXPECT_EQ(traced.find("no snapshot.xml file found"), std::string::npos) << traced;
    }
}

class SnapshotRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        MPX::SetRestorePause(0);
        boost::system::error_code ignored;
        fs::remove_all(Storage(), ignored);
        fs::create_directories(Storage());
        WriteText(Bin() / "plgtest.json", BasicState());
    }
    void TearDown() override { Stop(); }

    void Start() {
        ASSERT_EQ(InitCore(Settings()), 1u);
        // The event log's folder, which the core makes only as its storage folder: a change
        // whose events the log cannot keep is refused.
        fs::create_directories(Root() / "storage");
        m_Result = 0;
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        // The start-up's comparison has run and its evaluation of the snapshot has begun once the
        // snapshot task is there (tasks taken from the snapshot may still be coming).
        while (!HasSnapshotTask() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(HasSnapshotTask());
    }
    void Stop() {
        m_Clients.clear();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
            EXPECT_EQ(m_Result, 133u);
        }
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.clear();
    }

    // The host elements of the snapshot file.
    static std::size_t HostsInSnapshot() {
        const std::string text = ReadText(Storage() / "snapshot.xml");
        std::size_t count = 0;
        for (std::size_t at = text.find("<Host "); at != std::string::npos;
             at = text.find("<Host ", at + 1)) {
            ++count;
        }
        return count;
    }

    // Waits until a save has written the hosts into the snapshot file: a save of the test returns
    // at once while the snapshot logger's runs (one a topology read asked for).
    static bool SnapshotHoldsHosts(std::size_t hosts) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((gEcb.m_SnapshotHostCount != hosts || HostsInSnapshot() != hosts) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return gEcb.m_SnapshotHostCount == hosts && HostsInSnapshot() == hosts;
    }

    static bool HasSnapshotTask() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        return std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(), [](const PI::CTask& t) {
            return t.GetOperationID() == PI::OP_WRITE_SNAPSHOT;
        });
    }

    MPX::IMPX* Client(bool writeAccess, bool events = false) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        m_Clients.emplace_back(instance);
        instance->Initialize({"test", 311, events});
        if (writeAccess) {
            PI::COperation access;
            access.SetID(PI::OP_GET_WRITE_ACCESS);
            EXPECT_EQ(instance->ExecuteOperation(gEcb.m_MPXObject.GetID(), access),
                      PI::ERR_SUCCESS);
        }
        return instance;
    }

    static std::vector<std::int32_t> RestartEvents() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_RestartEventsLock.Enter(sg);
        std::vector<std::int32_t> numbers;
        for (const PI::CEvent& event : gEcb.m_RestartEvents) {
            numbers.push_back(event.GetMessageA());
        }
        return numbers;
    }

    // Waits until the core's copy shows what the test plugin changed.
    static std::vector<PI::CObject>
    TopologyWhen(MPX::IMPX* client,
                 const std::function<bool(const std::vector<PI::CObject>&)>& done) {
        std::vector<PI::CObject> objects;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            objects.clear();
            client->GetTopology(objects, 0x4);
            if (done(objects)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < limit);
        return objects;
    }

    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
    std::vector<MPX::CInstanceHolder> m_Clients;
};

std::string WithoutDateAndTime(const std::string& document) {
    return std::regex_replace(document, std::regex("Date=\"[0-9/ ]+\" Time=\"[0-9:]+\""),
                              "Date=\"\" Time=\"\"");
}

TEST_F(SnapshotRunTest, TheBackupOfTheTestPluginsStateIsTheGoldenDocument) {
    Start();
    MPX::IMPX* client = Client(false);
    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    write.SetAccessType(PI::ACCESS_READ);
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string document;
    write.GetProperties().front().GetValue(document);
    EXPECT_EQ(WithoutDateAndTime(document),
              ReadText(fs::path(SNAPSHOT_FIXTURES) / "backup-basic.xml"));
    // On an object: its subtree only.
    PI::COperation one = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    one.SetAccessType(PI::ACCESS_READ);
    ASSERT_EQ(client->ExecuteOperation(LOGICAL_DRIVE, one), PI::ERR_SUCCESS);
    one.GetProperties().front().GetValue(document);
    EXPECT_NE(document.find("<Logicaldrive "), std::string::npos);
    EXPECT_EQ(document.find("<SASadapter "), std::string::npos);
}

TEST_F(SnapshotRunTest, AStartKeepsRotatedCopiesOfTheSnapshot) {
    const std::string snapshot = "<?xml version=\"1.0\"?>\n<VelmarisCorvane Version=\"0\"/>\n";
    WriteText(Storage() / "snapshot.xml", snapshot);
    WriteText(Storage() / "snapshot1.xml", "one");
    WriteText(Storage() / "snapshot3.xml", "three");
    ASSERT_EQ(InitCore(Settings() + "[Logging]\nFileRotate=3\n"), 1u);
    m_Result = 0;
    m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HasSnapshotTask() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (ReadText(Storage() / "snapshot1.xml") != snapshot &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadText(Storage() / "snapshot1.xml"), snapshot);
    EXPECT_EQ(Mode(Storage() / "snapshot1.xml"), 0600u);
    EXPECT_EQ(ReadText(Storage() / "snapshot2.xml"), "one");
    EXPECT_FALSE(fs::exists(Storage() / "snapshot3.xml")); // the oldest went
}

TEST_F(SnapshotRunTest, TheSnapshotLoggerWritesTheSnapshotWhenAskedTo) {
    Start();
    boost::system::error_code ignored;
    fs::remove(Storage() / "snapshot.xml", ignored);
    gEcb.m_SaveConfigEvent.Set();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Storage() / "snapshot.xml") && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(Storage() / "snapshot.xml"));
}

TEST_F(SnapshotRunTest, ARestartKeepsOneSnapshotTask) {
    Start();
    MPX::SaveConfig();
    Stop();
    Start();
    TLX::Threading::CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    EXPECT_EQ(std::count_if(
                  gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                  [](const PI::CTask& t) { return t.GetOperationID() == PI::OP_WRITE_SNAPSHOT; }),
              1);
}

TEST_F(SnapshotRunTest, SavesWriteBothSnapshotsOwnerOnlyAndLeaveNoTemporaryFile) {
    Start();
    MPX::SaveConfig();
    MPX::SaveLocalConfig();
    for (const char* name : {"snapshot.xml", "localSnapshot.xml"}) {
        EXPECT_TRUE(fs::exists(Storage() / name)) << name;
        EXPECT_EQ(Mode(Storage() / name), 0600u) << name;
    }
    EXPECT_FALSE(fs::exists(Storage() / "snapshot.tmp"));
    EXPECT_FALSE(fs::exists(Storage() / "localSnapshot.tmp"));
    const std::string full = ReadText(Storage() / "snapshot.xml");
    EXPECT_NE(full.find("\n\t<System"), std::string::npos);
    EXPECT_NE(full.find("<Task"), std::string::npos);
    // The snapshot task with what a restart needs to make it again.
    EXPECT_NE(full.find("TargetID=\"50096\""), std::string::npos) << full;
    EXPECT_EQ(ReadText(Storage() / "localSnapshot.xml").find("<Task"), std::string::npos);
}

TEST_F(SnapshotRunTest, ASaveThatCannotWriteItsTemporaryFileKeepsThePreviousSnapshot) {
    Start();
    MPX::SaveConfig();
    const std::string before = ReadText(Storage() / "snapshot.xml");
    // A folder in the temporary file's place: the new document cannot be written.
    fs::create_directory(Storage() / "snapshot.tmp");
    MPX::SaveConfig();
    EXPECT_EQ(ReadText(Storage() / "snapshot.xml"), before);
    fs::remove(Storage() / "snapshot.tmp");
}

TEST_F(SnapshotRunTest, AnInterruptedSaveIsRecoveredAtStartWithItsTasks) {
    WriteText(Storage() / "snapshot.tmp",
              "<?xml version=\"1.0\"?>\n<VelmarisCorvane Version=\"7.10.2\">\n<System Name=\"x\">"
              "<Task Name=\"Patrol\" Configurability=\"Can be configured\" "
              "ObjectIDinternal=\"PLGTEST:0\" Object=\"\" TargetID=\"50101\" Rule=\"4\" "
              "Every=\"1\" Starttime=\"1700000000000\"/>"
              "<Task Name=\"Fixed\" Configurability=\"Cannot be configured\" TargetID=\"50101\"/>"
              "</System></VelmarisCorvane>\n");
    WriteText(Storage() / "localSnapshot.tmp", "<?xml version=\"1.0\"?>\n<VelmarisCorvane/>\n");
    Start();
    // The tasks are taken after the snapshot task is made.
    const auto restoredTasks = [] {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        return std::count_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                             [](const PI::CTask& t) { return t.GetOperationID() == 50101; });
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (restoredTasks() == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(Storage() / "snapshot.tmp"));
    EXPECT_TRUE(fs::exists(Storage() / "snapshot.xml"));
    EXPECT_EQ(Mode(Storage() / "snapshot.xml"), 0600u);
    EXPECT_FALSE(fs::exists(Storage() / "localSnapshot.tmp"));
    EXPECT_TRUE(fs::exists(Storage() / "localSnapshot.xml"));
    TLX::Threading::CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    const auto restored =
        std::count_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                      [](const PI::CTask& t) { return t.GetOperationID() == 50101; });
    EXPECT_EQ(restored, 1);
}

// The test plugin's state with the changes applied in order.
std::string ChangedState(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string state = BasicState();
    for (const auto& [from, to] : changes) {
        const std::size_t at = state.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            state.replace(at, from.size(), to);
        }
    }
    return state;
}

TEST_F(SnapshotRunTest, ARestartAfterTheStateChangedReportsWhatChanged) {
    Start();
    EXPECT_TRUE(RestartEvents().empty()); // the first start only writes the local snapshot
    Stop();

    // A free disk goes, another comes, the logical drive is repaired and a failed disk is
    // available again.
    WriteText(Bin() / "plgtest.json",
              ChangedState({{"\"serialNumber\": \"Z1W0A003\"", "\"serialNumber\": \"NEW00003\""},
                            {"\"status\": \"VAL_DEGRADED\"", "\"status\": \"VAL_OPERATIONAL\""},
                            {"\"slot\": 4,\n         \"status\": \"VAL_FAILED\"",
                             "\"slot\": 4,\n         \"status\": \"VAL_AVAILABLE\""}}));
    Start();
    const std::vector<std::int32_t> events = RestartEvents();
    const auto has = [&events](std::int32_t message) {
        return std::count(events.begin(), events.end(), message);
    };
    EXPECT_EQ(has(PI::EVT_PD_MISSING_AFTER_REBOOT), 1);
    EXPECT_EQ(has(PI::EVT_PD_APPEARED_AFTER_REBOOT), 1);
    EXPECT_EQ(has(10415), 1); // the logical drive: degraded to operational
    EXPECT_EQ(has(10455), 1); // the disk: failed to available
    EXPECT_EQ(events.size(), 4u);
    Stop();

    // Nothing changed: nothing to report.
    Start();
    EXPECT_TRUE(RestartEvents().empty());
}

// A logical drive and a disk that show one unique id are two objects to the comparison: the
// drive that the next start finds under another id is missing and new, whatever the disk shows.
TEST_F(SnapshotRunTest, ALogicalDriveIsComparedWithLogicalDrivesAloneWhereADiskShowsItsId) {
    const auto state = [](const char* drive) {
        return ChangedState(
            {{"\"serialNumber\": \"Z1W0A001\",",
              "\"serialNumber\": \"Z1W0A001\", \"uniqueId\": \"SHARED\","},
             {"\"name\": \"System\",",
              std::string("\"name\": \"System\", \"uniqueId\": \"") + drive + "\","}});
    };
    WriteText(Bin() / "plgtest.json", state("SHARED"));
    Start();
    Stop();
    WriteText(Bin() / "plgtest.json", state("OTHER"));
    Start();
    const std::vector<std::int32_t> events = RestartEvents();
    const auto has = [&events](std::int32_t message) {
        return std::count(events.begin(), events.end(), message);
    };
    EXPECT_EQ(has(PI::EVT_LD_MISSING_AFTER_REBOOT), 1);
    EXPECT_EQ(has(PI::EVT_LD_APPEARED_AFTER_REBOOT), 1);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(SnapshotRunTest, AnAdapterThatMovedToAnotherSlotIsSilent) {
    Start();
    Stop();
    // Alone it moves silently: its identity changed with the same adapter counts.
    WriteText(Bin() / "plgtest.json",
              ChangedState({{"\"pci\": [0, 59, 0, 0]", "\"pci\": [0, 60, 0, 0]"}}));
    Start();
    EXPECT_TRUE(RestartEvents().empty());
    Stop();
    // While another adapter comes, the moved one and its drives are neither missing nor new;
    // only the added adapter is reported.
    boost::system::error_code ignored;
    fs::remove(Storage() / "localSnapshot.xml", ignored);
    WriteText(Bin() / "plgtest.json", BasicState());
    Start();
    Stop();
    WriteText(
        Bin() / "plgtest.json",
        ChangedState({{"\"pci\": [0, 59, 0, 0]", "\"pci\": [0, 60, 0, 0]"},
                      {"\n  ],\n  \"events\"",
                       ",\n    {\"id\": 102, \"type\": \"OBJ_SAS_ADAPTER\", \"name\": \"Added\", "
                       "\"serialNumber\": \"TA0000009\", \"pci\": [0, 70, 0, 0]}\n  ],\n  "
                       "\"events\""}}));
    Start();
    EXPECT_EQ(RestartEvents(), std::vector<std::int32_t>{PI::EVT_CTRL_APPEARED_AFTER_REBOOT});
}

TEST_F(SnapshotRunTest, ABackupRestoredOntoTheTestPluginRecreatesItsDrivesAndHotSpares) {
    Start();
    MPX::IMPX* client = Client(true);
    const std::uint64_t globalSpare = PI::MakeObjectID(PLUGIN, 10);
    const std::uint64_t dedicatedSpare = PI::MakeObjectID(PLUGIN, 11);
    PI::COperation global = Simple(PI::OP_CREATE_GLOBAL_HOTSPARE);
    ASSERT_EQ(client->ExecuteOperation(globalSpare, global), PI::ERR_SUCCESS);
    PI::COperation dedicated = Simple(PI::OP_CREATE_DEDICATED_HOTSPARE);
    dedicated.GetObjects().emplace_back(LOGICAL_DRIVE, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(client->ExecuteOperation(dedicatedSpare, dedicated), PI::ERR_SUCCESS);
    TopologyWhen(client, [&](const std::vector<PI::CObject>& objects) {
        auto it = std::find_if(objects.begin(), objects.end(),
                               [&](const PI::CObject& o) { return o.GetID() == dedicatedSpare; });
        return it != objects.end() && Choice(*it, PI::PROP_STATUS) == PI::VAL_DEDICATED_HOTSPARE;
    });

    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string backup;
    write.GetProperties().front().GetValue(backup);
    ASSERT_NE(backup.find("Guardedlogicaldrives=\"0\""), std::string::npos) << backup;

    // Everything the backup holds goes.
    PI::COperation remove = Simple(PI::OP_DELETE);
    ASSERT_EQ(client->ExecuteOperation(LOGICAL_DRIVE, remove), PI::ERR_SUCCESS);
    PI::COperation noGlobal = Simple(PI::OP_DELETE_GLOBAL_HOTSPARE);
    ASSERT_EQ(client->ExecuteOperation(globalSpare, noGlobal), PI::ERR_SUCCESS);
    TopologyWhen(client, [](const std::vector<PI::CObject>& objects) {
        return std::none_of(objects.begin(), objects.end(), [](const PI::CObject& o) {
            return o.GetType() == PI::OBJ_LOGICAL_DRIVE;
        });
    });

    // A client without write access is refused, and nothing happens.
    MPX::IMPX* reader = Client(false);
    PI::COperation refused = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    refused.SetAccessType(PI::ACCESS_READ);
    EXPECT_EQ(reader->ExecuteOperation(ADAPTER, refused), PI::ERR_WRITE_ACCESS_DENIED);

    PI::COperation check = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    EXPECT_EQ(client->CheckOperation(ADAPTER, check), PI::ERR_SUCCESS);
    PI::COperation restore = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    EXPECT_EQ(client->ExecuteOperation(ADAPTER, restore), PI::ERR_SUCCESS);

    const std::vector<PI::CObject> objects =
        TopologyWhen(client, [&](const std::vector<PI::CObject>& list) {
            return std::any_of(list.begin(), list.end(), [&](const PI::CObject& o) {
                return o.GetID() == dedicatedSpare &&
                       Choice(o, PI::PROP_STATUS) == PI::VAL_DEDICATED_HOTSPARE;
            });
        });
    std::vector<const PI::CObject*> drives;
    for (const PI::CObject& o : objects) {
        if (o.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            drives.push_back(&o);
        }
    }
    ASSERT_EQ(drives.size(), 1u);
    // The test plugin's levels carry no name property: the name is not handed over.
    const PI::CProperty* level = drives[0]->FindProperty(PI::PROP_RAID_LEVEL);
    ASSERT_NE(level, nullptr);
    int value = 0;
    std::vector<int> choices;
    level->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_RAID1);
    for (std::uint64_t id : {globalSpare, dedicatedSpare}) {
        auto spare = std::find_if(objects.begin(), objects.end(),
                                  [id](const PI::CObject& o) { return o.GetID() == id; });
        ASSERT_NE(spare, objects.end());
        EXPECT_EQ(Choice(*spare, PI::PROP_STATUS),
                  id == globalSpare ? PI::VAL_GLOBAL_HOTSPARE : PI::VAL_DEDICATED_HOTSPARE);
    }
}

// What a logical drive is made of: name, level, stripe size, size and members, by unique id.
std::vector<std::string> LogicalDriveLayouts(const std::vector<PI::CObject>& objects) {
    const auto text = [](const PI::CObject& object, std::int32_t id) {
        std::string value;
        if (const PI::CProperty* property = object.FindProperty(id)) {
            property->GetValue(value);
        }
        return value;
    };
    std::vector<std::string> layouts;
    for (const PI::CObject& object : objects) {
        if (object.GetType() != PI::OBJ_LOGICAL_DRIVE) {
            continue;
        }
        std::uint64_t size = 0;
        if (const PI::CProperty* property = object.FindProperty(PI::PROP_LOGICAL_SIZE)) {
            property->GetValue(size);
        }
        std::string layout = text(object, PI::PROP_NAME) + " level " +
                             std::to_string(Choice(object, PI::PROP_RAID_LEVEL)) + " stripe " +
                             std::to_string(Choice(object, PI::PROP_STRIPESIZE)) + " size " +
                             std::to_string(size) + " on";
        std::string document;
        if (const PI::CProperty* property = object.FindProperty(PI::PROP_CONFIGURATION)) {
            property->GetValue(document);
        }
        TLX::XML::xml_document parsed;
        parsed.load_string(document.c_str());
        PI::CLogicalDrive configuration(parsed);
        std::vector<std::string> members;
        for (const PI::CContainer& container : configuration.GetContainers()) {
            for (const PI::CDrive& drive : container.GetDrives()) {
                auto member =
                    std::find_if(objects.begin(), objects.end(),
                                 [&](const PI::CObject& o) { return o.GetID() == drive.GetID(); });
                members.push_back(member == objects.end() ? "?"
                                                          : text(*member, PI::PROP_UNIQUE_ID));
            }
        }
        std::sort(members.begin(), members.end());
        for (const std::string& member : members) {
            layout += " " + member;
        }
        layouts.push_back(layout);
    }
    std::sort(layouts.begin(), layouts.end());
    return layouts;
}

// The rich fixture with a RAID-10 of four more disks on its second adapter: logical drives of
// the levels 0, 1, 5 and 10 on two adapters. The disks have the highest numbers, so that the
// drives a restore makes anew get numbers no old drive had.
std::string RichStateWithRaid10() {
    rapidjson::Document state;
    state.Parse(ReadText(PLGTEST_FIXTURES "/rich.json").c_str());
    auto& allocator = state.GetAllocator();
    rapidjson::Document extra(&allocator);
    extra.Parse(R"({
        "level": {"level": "VAL_RAID10", "minDrives": 4, "maxDrives": 8,
                  "stripeSizes": ["VAL_64K"]},
        "array": {"id": 62, "drives": [70, 71, 72, 73]},
        "drive": {"id": 63, "number": 1, "name": "Mirrors", "level": "VAL_RAID10",
                  "stripeSize": "VAL_64K", "sizeMB": 953880, "status": "VAL_OPERATIONAL",
                  "array": 62, "drives": [70, 71, 72, 73]}})");
    rapidjson::Value& adapter = state["adapters"][1];
    adapter["levels"].PushBack(extra["level"], allocator);
    for (int n = 0; n < 4; ++n) {
        rapidjson::Value disk(rapidjson::kObjectType);
        const std::string serial = "WD0B000" + std::to_string(n + 5);
        disk.AddMember("id", 70 + n, allocator);
        disk.AddMember("device", 4 + n, allocator);
        disk.AddMember("vendor", "WDC", allocator);
        disk.AddMember("product", "WD5003ABYZ", allocator);
        disk.AddMember("serialNumber", rapidjson::Value(serial.c_str(), allocator), allocator);
        disk.AddMember("sizeMB", 476940, allocator);
        disk.AddMember("type", "VAL_SATA", allocator);
        disk.AddMember("status", "VAL_OPERATIONAL", allocator);
        adapter["physicalDrives"].PushBack(disk, allocator);
    }
    adapter["arrays"].PushBack(extra["array"], allocator);
    adapter["logicalDrives"].PushBack(extra["drive"], allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    state.Accept(writer);
    return buffer.GetString();
}

TEST_F(SnapshotRunTest, AWriteFollowedByARestoreGivesBackTheSameLogicalDrives) {
    WriteText(Bin() / "plgtest.json", RichStateWithRaid10());
    Start();
    MPX::IMPX* client = Client(true);
    std::vector<PI::CObject> before;
    ASSERT_EQ(client->GetTopology(before, 0x4), PI::ERR_SUCCESS);
    const std::vector<std::string> layouts = LogicalDriveLayouts(before);
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(std::count_if(layouts.begin(), layouts.end(),
                            [](const std::string& layout) {
                                return layout.find(" level " + std::to_string(PI::VAL_RAID10)) !=
                                       std::string::npos;
                            }),
              1);

    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string backup;
    write.GetProperties().front().GetValue(backup);

    PI::COperation restore = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    ASSERT_EQ(client->ExecuteOperation(ADAPTER, restore), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> after =
        TopologyWhen(client, [&](const std::vector<PI::CObject>& objects) {
            return LogicalDriveLayouts(objects) == layouts;
        });
    EXPECT_EQ(LogicalDriveLayouts(after), layouts);
    // The drives were made anew: the restore did not leave the old ones standing.
    std::set<std::uint64_t> oldIds, newIds;
    for (const PI::CObject& o : before) {
        if (o.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            oldIds.insert(o.GetID());
        }
    }
    for (const PI::CObject& o : after) {
        if (o.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            newIds.insert(o.GetID());
        }
    }
    EXPECT_TRUE(std::none_of(newIds.begin(), newIds.end(),
                             [&](std::uint64_t id) { return oldIds.count(id) != 0; }));
}

TEST_F(SnapshotRunTest, AForcedTakeOverIsRefusedWhileARestoreRuns) {
    Start();
    MPX::IMPX* client = Client(true);
    MPX::IMPX* other = Client(false);
    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string backup;
    write.GetProperties().front().GetValue(backup);

    PI::_ERROR_CODE restored = PI::ERR_GENERAL;
    std::thread restore;
    {
        // The plugin's commands wait for this lock: the restore cannot get past its first one
        // while the take-over is tried.
        TLX::Threading::CSyncGuard plugins;
        gEcb.m_PluginsLock.Enter(plugins);
        restore = std::thread([&] {
            PI::COperation operation =
                TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
            restored = client->ExecuteOperation(ADAPTER, operation);
        });
        const auto restoring = [&] {
            TLX::Threading::CSyncGuard sg;
            gEcb.m_InstancesLock.Enter(sg);
            return static_cast<MPX::IMPX_IMPL*>(client)->m_Restoring;
        };
        while (!restoring()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PI::COperation force = Simple(PI::OP_FORCE_WRITE_ACCESS);
        EXPECT_EQ(other->ExecuteOperation(gEcb.m_MPXObject.GetID(), force),
                  PI::ERR_WRITE_ACCESS_DENIED);
    }
    restore.join();
    EXPECT_EQ(restored, PI::ERR_SUCCESS);
    // Once the restore is over, the take-over goes through.
    PI::COperation force = Simple(PI::OP_FORCE_WRITE_ACCESS);
    EXPECT_EQ(other->ExecuteOperation(gEcb.m_MPXObject.GetID(), force), PI::ERR_SUCCESS);
}

TEST_F(SnapshotRunTest, ARestoreThatFailsAfterClearingSaysSoInAnEvent) {
    std::string state = BasicState();
    state.replace(state.find("\"failures\": []"), 14,
                  "\"failures\": [{\"command\": 10, \"operation\": \"OP_CREATE_LOGICAL_DRIVE\", "
                  "\"result\": \"ERR_ADAPTER_BUSY\", \"count\": 1}]");
    WriteText(Bin() / "plgtest.json", state);
    Start();
    MPX::IMPX* client = Client(true, true);
    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string backup;
    write.GetProperties().front().GetValue(backup);

    PI::COperation restore = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    EXPECT_EQ(client->ExecuteOperation(ADAPTER, restore), PI::ERR_ADAPTER_BUSY);
    std::vector<PI::CEvent> events;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto reported = [&] {
        return std::any_of(events.begin(), events.end(), [](const PI::CEvent& e) {
            return e.GetMessageA() == PI::EVT_CLEAR_CONFIGURATION && e.GetID() == ADAPTER &&
                   e.GetSeverity() == PI::SEVERITY_ERROR;
        });
    };
    while (!reported() && std::chrono::steady_clock::now() < limit) {
        PI::COperation fetch = Simple(PI::OP_GET_EVENTS);
        ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
        events.insert(events.end(), fetch.GetEvents().begin(), fetch.GetEvents().end());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reported());
}

TEST_F(SnapshotRunTest, ARestoreOntoAnAdapterThatStillHoldsOtherDrivesClearsItFirst) {
    Start();
    MPX::IMPX* client = Client(true);
    PI::COperation write = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), write), PI::ERR_SUCCESS);
    std::string backup;
    write.GetProperties().front().GetValue(backup);

    // After the backup the mirror gives way to a stripe set on one of its disks and a free one,
    // so the backup's drive can only be made once the adapter is cleared.
    PI::COperation remove = Simple(PI::OP_DELETE);
    ASSERT_EQ(client->ExecuteOperation(LOGICAL_DRIVE, remove), PI::ERR_SUCCESS);
    const std::uint64_t freeDisk = PI::MakeObjectID(PLUGIN, 10);
    const std::uint64_t mirrorDisk = PI::MakeObjectID(PLUGIN, 13);
    PI::CLogicalDrive stripes;
    stripes.SetRAIDLevel(PI::VAL_RAID0);
    stripes.SetStripeSize(PI::VAL_64K);
    PI::CContainer container;
    container.AddDrive(PI::CDrive(mirrorDisk));
    container.AddDrive(PI::CDrive(freeDisk));
    stripes.GetContainers().assign(1, container);
    PI::COperation create = Simple(PI::OP_CREATE_LOGICAL_DRIVE);
    create.GetLogicalDrives().assign(1, stripes);
    ASSERT_EQ(client->ExecuteOperation(ADAPTER, create), PI::ERR_SUCCESS);
    TopologyWhen(client, [](const std::vector<PI::CObject>& objects) {
        return std::any_of(objects.begin(), objects.end(), [](const PI::CObject& o) {
            return o.GetType() == PI::OBJ_LOGICAL_DRIVE &&
                   Choice(o, PI::PROP_RAID_LEVEL) == PI::VAL_RAID0;
        });
    });

    PI::COperation restore = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, backup);
    EXPECT_EQ(client->ExecuteOperation(ADAPTER, restore), PI::ERR_SUCCESS);

    const std::vector<PI::CObject> objects =
        TopologyWhen(client, [](const std::vector<PI::CObject>& list) {
            return std::none_of(list.begin(), list.end(),
                                [](const PI::CObject& o) {
                                    return o.GetType() == PI::OBJ_LOGICAL_DRIVE &&
                                           Choice(o, PI::PROP_RAID_LEVEL) == PI::VAL_RAID0;
                                }) &&
                   std::any_of(list.begin(), list.end(), [](const PI::CObject& o) {
                       return o.GetType() == PI::OBJ_LOGICAL_DRIVE;
                   });
        });
    std::vector<int> levels;
    for (const PI::CObject& o : objects) {
        if (o.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            levels.push_back(Choice(o, PI::PROP_RAID_LEVEL));
        }
    }
    EXPECT_EQ(levels, std::vector<int>{PI::VAL_RAID1});
    auto disk = std::find_if(objects.begin(), objects.end(),
                             [&](const PI::CObject& o) { return o.GetID() == freeDisk; });
    ASSERT_NE(disk, objects.end());
    EXPECT_EQ(Choice(*disk, PI::PROP_STATUS), PI::VAL_AVAILABLE);
}

TEST_F(SnapshotRunTest, ACheckOfTextThatIsNoDocumentAnswersAParseErrorAndChangesNothing) {
    Start();
    MPX::IMPX* client = Client(true);
    PI::COperation check = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, "<not xml");
    EXPECT_EQ(client->CheckOperation(ADAPTER, check), PI::ERR_PARSE_ERROR);
    PI::COperation restore = TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, "<not xml");
    EXPECT_EQ(client->ExecuteOperation(ADAPTER, restore), PI::ERR_PARSE_ERROR);
    PI::COperation unknown =
        TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING,
                      "<VelmarisCorvane><SASadapter UniqueID=\"PLGTEST:9\"/></VelmarisCorvane>");
    EXPECT_EQ(client->CheckOperation(ADAPTER, unknown), PI::ERR_CONFIGURATION_MISMATCH);
}

TEST_F(SnapshotRunTest, RestoringTheSingleSignOnSettingsTakesTheTextsServers) {
    WriteText(Bin() / "vxloader.xml", "<?xml version=\"1.0\"?>\n<config/>\n");
    Start();
    const std::string text =
        "<VelmarisCorvane><CASserver CASserver=\"cas.example\" CASportnumber=\"abc\"/>"
        "<LDAPserver LDAPserver=\"ldap1.example\" Allownon-secureaccess=\"enabled\" "
        "Password=\"plain\"/>"
        "<LDAPserver LDAPserver=\"ldap2.example\" Allownon-secureaccess=\"Enabled\"/>"
        "</VelmarisCorvane>";
    EXPECT_EQ(MPX::RestoreCAS(text), PI::ERR_SUCCESS);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_ENABLED);
        EXPECT_EQ(gEcb.m_CASServer.GetServer(), "cas.example");
        EXPECT_EQ(gEcb.m_CASServer.GetPortNumber(), 0u);
        ASSERT_EQ(gEcb.m_LDAPObjects.size(), 2u);
        EXPECT_EQ(gEcb.m_LDAPObjects[0].GetID(), 0x0115000000000009ULL);
        EXPECT_EQ(gEcb.m_LDAPObjects[1].GetID(), 0x011500000000000AULL);
        ASSERT_EQ(gEcb.m_LDAPServers.size(), 2u);
        EXPECT_FALSE(gEcb.m_LDAPServers[0]->GetNonSecure());
        EXPECT_TRUE(gEcb.m_LDAPServers[1]->GetNonSecure());
        EXPECT_EQ(gEcb.m_LDAPServers[0]->GetPassword(), "");
    }
    const std::string settings = ReadText(Bin() / "vxloader.xml");
    EXPECT_NE(settings.find("cas.example"), std::string::npos);
    EXPECT_NE(settings.find("ldap2.example"), std::string::npos);

    // Text that is no document changes nothing.
    EXPECT_EQ(MPX::RestoreCAS("<VelmarisCorvane"), PI::ERR_SUCCESS);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_ENABLED);
        EXPECT_EQ(gEcb.m_LDAPObjects.size(), 2u);
    }
    // Checking a restore of such a document changes nothing either.
    PI::COperation check =
        TextOperation(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, "<VelmarisCorvane/>");
    EXPECT_EQ(Client(true)->CheckOperation(ADAPTER, check), PI::ERR_SUCCESS);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_ENABLED);
    }
    // A document without a single sign-on server switches it off.
    EXPECT_EQ(MPX::RestoreCAS("<VelmarisCorvane/>"), PI::ERR_SUCCESS);
    TLX::Threading::CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_DISABLED);
    EXPECT_TRUE(gEcb.m_LDAPObjects.empty());
}

TEST_F(SnapshotRunTest, ARemoteHostsAdapterCarriesItsHostsRecordEncrypted) {
    Start();
    MPX::HostFields fields;
    fields.name = "esx01.example";
    fields.user = "root";
    TLX::Crypt::CAES().Encrypt("sec:ret", "1", fields.password);
    fields.port = 5989;
    fields.hostCertificate = "C:\\certs\\esx01.pem";
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        gEcb.m_HostObjects = {MPX::HostRecord(fields, false)};
    }
    PI::CObject adapter(PI::MakeObjectID(296, 2), PI::OBJ_SAS_ADAPTER);
    PI::CProperty host(PI::PROP_HOSTNAME, false);
    host.SetType(PI::TYPE_STRING);
    host.SetValue(fields.name);
    adapter.SetProperties({host});
    CFixedTopology instance({adapter});
    std::string document;
    MPX::WriteConfiguration(instance, document, 0, false);
    EXPECT_EQ(document.find("sec"), std::string::npos);
    TLX::XML::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(document.c_str()));
    const std::string verify =
        parsed.child("VelmarisCorvane").child("SASadapter").attribute("VerifyName").value();
    std::string plain;
    TLX::Crypt::CAES().Decrypt(verify, plain);
    std::vector<std::string> record;
    ASSERT_TRUE(MPX::SplitHostRecord(plain, record));
    EXPECT_EQ(record[0], "root");
    EXPECT_EQ(record[1], "sec:ret");
    EXPECT_EQ(record[2], "5989");
    EXPECT_EQ(record[3], "C:\\certs\\esx01.pem");
    // The local snapshot leaves the remote adapter out.
    std::string local;
    MPX::WriteConfiguration(instance, local, 0, true);
    EXPECT_EQ(local.find("SASadapter"), std::string::npos);

    // Without a remote-host plugin the host cannot come back: the restore says so.
    MPX::SetHostAddPause(0);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        gEcb.m_HostObjects.clear();
    }
    MPX::IMPX_IMPL restorer;
    EXPECT_EQ(MPX::RestoreHosts(restorer, document), PI::ERR_CONFIGURATION_MISMATCH);
}

std::vector<std::string> HostNames() {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_ServerLock.Enter(sg);
    std::vector<std::string> names;
    for (const PI::CObject& host : gEcb.m_HostObjects) {
        std::string name;
        host.FindProperty(PI::PROP_NAME)->GetValue(name);
        names.push_back(name);
    }
    return names;
}

TEST_F(SnapshotRunTest, TheServerListGivesTheHostsUntilTheSnapshotHoldsThem) {
    WriteText(Bin() / "server.xml",
              "<ServerList><Server Name=\"esx01\" Port=\" 902\"/><Server Name=\"ESX01\"/>"
              "<Server Port=\"1\"/><Server Name=\"10.0.0.2\" Port=\"abc\"/></ServerList>");
    Start();
    EXPECT_EQ(HostNames(), (std::vector<std::string>{"10.0.0.2", "esx01"}));
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        ASSERT_EQ(gEcb.m_HostObjects.size(), 2u);
        EXPECT_EQ(gEcb.m_HostObjects[0].GetID(), 0x0202000000000000ULL);
        EXPECT_EQ(gEcb.m_HostObjects[0].GetProperties().size(), 13u);
        int port = 0, minimum = 0, maximum = 0, step = 0;
        gEcb.m_HostObjects[0]
            .FindProperty(PI::PROP_PORT_NUMBER)
            ->GetValue(port, minimum, maximum, step);
        EXPECT_EQ(port, 5989);
        gEcb.m_HostObjects[1]
            .FindProperty(PI::PROP_PORT_NUMBER)
            ->GetValue(port, minimum, maximum, step);
        EXPECT_EQ(port, 902);
    }
    MPX::SaveConfig();
    EXPECT_TRUE(SnapshotHoldsHosts(2));
    EXPECT_EQ(gEcb.m_SnapshotHostCount, 2u);
    Stop();
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        gEcb.m_HostObjects.clear();
    }
    Start();
    EXPECT_EQ(HostNames(), (std::vector<std::string>{"10.0.0.2", "esx01"}));
    EXPECT_FALSE(fs::exists(Bin() / "server.xml"));
    Stop();
    TLX::Threading::CSyncGuard sg;
    gEcb.m_ServerLock.Enter(sg);
    gEcb.m_HostObjects.clear();
}

// The host count makes a topology read ask for the next save while the snapshot file lacks hosts
// the core holds: only a save whose file was written sets it, to the hosts that file holds.
TEST_F(SnapshotRunTest, TheHostCountIsWhatTheSnapshotFileHolds) {
    WriteText(Bin() / "server.xml",
              "<ServerList><Server Name=\"esx01\"/><Server Name=\"esx02\"/></ServerList>");
    // A folder in the temporary file's place: no save can write the file.
    fs::create_directory(Storage() / "snapshot.tmp");
    Start();
    MPX::IMPX* client = Client(false);
    MPX::SaveConfig();
    EXPECT_EQ(HostsInSnapshot(), 0u);
    EXPECT_EQ(gEcb.m_SnapshotHostCount, 0u);

    // Once the file can be written, a topology read asks for the save that brings them in.
    fs::remove(Storage() / "snapshot.tmp");
    std::vector<PI::CObject> objects;
    ASSERT_EQ(client->GetTopology(objects, 0), PI::ERR_SUCCESS);
    EXPECT_TRUE(SnapshotHoldsHosts(2));

    // Documents that are not the snapshot file leave it: a client's backup and the local
    // snapshot hold no host.
    PI::COperation backup = TextOperation(PI::OP_WRITE_CONFIGURATION_TO_STRING, "");
    backup.SetAccessType(PI::ACCESS_READ);
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), backup), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_SnapshotHostCount, 2u);
    MPX::SaveLocalConfig();
    EXPECT_EQ(gEcb.m_SnapshotHostCount, 2u);
    Stop();
    TLX::Threading::CSyncGuard sg;
    gEcb.m_ServerLock.Enter(sg);
    gEcb.m_HostObjects.clear();
}

// The snapshot files that a start finds damaged.
enum class DamagedSnapshot { FILE, COPY, BOTH };

struct DamagedSnapshotCase {
    DamagedSnapshot which;
    VxTest::RecordDamage damage;
};

void PrintTo(const DamagedSnapshotCase& c, std::ostream* out) {
    *out << (c.which == DamagedSnapshot::FILE   ? "the file"
             : c.which == DamagedSnapshot::COPY ? "the copy"
                                                : "both")
         << " " << VxTest::Name(c.damage);
}

class DamagedSnapshotTest : public SnapshotRunTest,
                            public ::testing::WithParamInterface<DamagedSnapshotCase> {
protected:
    // The patrol read task of the test plugin's adapter in the core's list; 0 when there is none.
    static std::uint64_t AdapterTask() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        for (const PI::CTask& task : gEcb.m_Tasks) {
            if (task.GetOperationID() == PI::OP_START_PATROLREAD && task.GetObjectID() == ADAPTER) {
                return task.GetID();
            }
        }
        return 0;
    }

    // Waits for the start to take the last run's tasks in: the rows follow them.
    static bool TasksIn() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!MPX::LastRunTasksAreIn() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return MPX::LastRunTasksAreIn();
    }
};

// A task answered done in the last run, after its start had copied the snapshot: a start that
// finds the snapshot or its copy damaged in any way tells the damaged file by name and takes the
// task from the other, and its save writes both again (a file it cannot read at all, either of
// them, is left as it is, and changes are refused); both damaged, the task is lost with them (the
// newest rotated copy is of the start before it), and no number it held is given again.
TEST_P(DamagedSnapshotTest, ATaskAnsweredDoneComesFromTheOtherFileAndBothAreWrittenAgain) {
    const DamagedSnapshotCase c = GetParam();
    Start();
    MPX::SaveConfig();
    Stop();
    Start();
    MPX::IMPX* client = Client(true);
    PI::CTask made;
    made.SetObjectID(ADAPTER);
    made.SetOperationID(PI::OP_START_PATROLREAD);
    made.SetRule(MPX::RULE_KIND_DAYS);
    made.SetEveryCount(1);
    const std::uint64_t tomorrow = TLX::Misc::now() + 24ull * 3600 * 1000;
    made.SetStartTime(tomorrow);
    made.SetNextTime(tomorrow);
    ASSERT_EQ(client->SetTaskInformation(made), PI::ERR_SUCCESS);
    const std::uint64_t id = AdapterTask();
    ASSERT_NE(id, 0u);
    Stop();
    const fs::path file = Storage() / "snapshot.xml";
    const fs::path copy = Storage() / "snapshot.xml.copy";
    ASSERT_EQ(ReadText(copy), ReadText(file));
    ASSERT_TRUE(fs::exists(Storage() / "snapshot1.xml"));
    ASSERT_EQ(ReadText(Storage() / "snapshot1.xml").find("Start Patrol Read"), std::string::npos);
    std::vector<fs::path> damaged;
    if (c.which != DamagedSnapshot::COPY)
        damaged.push_back(file);
    if (c.which != DamagedSnapshot::FILE)
        damaged.push_back(copy);
    for (const fs::path& path : damaged)
        VxTest::Damage(path.string(), c.damage,
                       {.garbling = VxTest::CDamageWay::Garbling::ONE_BIT_OF_THE_BODY,
                        .unreadable = VxTest::CDamageWay::Unreadable::LINK_LOOP,
                        .textOf = {}});
    ::testing::internal::CaptureStderr();
    Start();
    const bool in = TasksIn();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(in);
    // A missing copy is this release's only beside a file that says so by its check line.
    for (const fs::path& path : damaged) {
        if (path == file || c.which != DamagedSnapshot::BOTH ||
            c.damage != VxTest::RecordDamage::REMOVED) {
            EXPECT_NE(said.find("The record " + path.string() + " could not be read whole"),
                      std::string::npos)
                << said;
        }
    }
    // A file that cannot be read at all, either of them, is left as it is.
    const bool fileLeft =
        c.damage == VxTest::RecordDamage::UNREADABLE || c.damage == VxTest::RecordDamage::FOLDER;
    if (c.which == DamagedSnapshot::BOTH) {
        EXPECT_EQ(AdapterTask(), 0u);
        // A new task takes a number the lost one never had.
        PI::CTask again = made;
        again.SetID(0);
        MPX::IMPX* later = Client(true);
        EXPECT_EQ(later->SetTaskInformation(again),
                  fileLeft ? PI::ERR_FILE_OPEN_FAILED : PI::ERR_SUCCESS);
        if (!fileLeft) {
            EXPECT_GT(AdapterTask() & MPX::TASK_NUMBER_MASK, id & MPX::TASK_NUMBER_MASK);
        }
        return;
    }
    EXPECT_EQ(AdapterTask(), id);
    EXPECT_EQ(MPX::KeepSnapshot(), !fileLeft);
    if (fileLeft) {
        for (const fs::path& path : damaged) {
            EXPECT_TRUE(fs::is_symlink(path) || fs::is_directory(path)) << path;
        }
        return;
    }
    const TLXX::CKeptRecord::CFile written = TLXX::CKeptRecord::Inspect(file.string());
    EXPECT_EQ(written.state, TLXX::CKeptRecord::CFile::WHOLE);
    EXPECT_NE(
        written.body.find("TaskNumber=\"" + std::to_string(id & MPX::TASK_NUMBER_MASK) + "\""),
        std::string::npos);
    EXPECT_EQ(ReadText(copy), written.content);
}

std::vector<DamagedSnapshotCase> DamagedSnapshotCases() {
    std::vector<DamagedSnapshotCase> cases;
    for (const DamagedSnapshot which :
         {DamagedSnapshot::FILE, DamagedSnapshot::COPY, DamagedSnapshot::BOTH})
        for (const VxTest::RecordDamage damage : VxTest::RECORD_DAMAGES)
            cases.push_back({which, damage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(States, DamagedSnapshotTest, ::testing::ValuesIn(DamagedSnapshotCases()),
                         [](const auto& tested) {
                             const DamagedSnapshot which = tested.param.which;
                             return std::string(which == DamagedSnapshot::FILE   ? "TheFile"
                                                : which == DamagedSnapshot::COPY ? "TheCopy"
                                                                                 : "Both") +
                                    VxTest::TestName(tested.param.damage);
                         });

// A snapshot that an earlier release wrote after this one (a downgrade between two upgrades),
// without its check line, beside this release's older copy: the start takes the file, the newer, as
// it stands and tells nothing, and its save gives both the check line again.
TEST_F(SnapshotRunTest, AnEarlierReleasesSnapshotBesideAnOlderCopyIsTakenAsItStands) {
    Start();
    MPX::SaveConfig();
    // The adapter's unique id, as an attribute's text.
    std::string adapter;
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        const PI::CObject* found = nullptr;
        ASSERT_EQ(MPX::IMPX_IMPL::FindObject(ADAPTER, gEcb.m_CurrentObjects, found),
                  PI::ERR_SUCCESS);
        found->FindProperty(PI::PROP_UNIQUE_ID)->GetValue(adapter);
        adapter = std::regex_replace(adapter, std::regex("&"), "&amp;");
    }
    Stop();
    const fs::path file = Storage() / "snapshot.xml";
    const fs::path copy = Storage() / "snapshot.xml.copy";
    const std::string older = ReadText(copy);
    ASSERT_EQ(TLXX::CKeptRecord::Inspect(copy.string()).state, TLXX::CKeptRecord::CFile::WHOLE);
    // The earlier release's task, in its form: without a check line and the task's object type.
    std::string earlier = TLXX::CKeptRecord::Inspect(file.string()).body;
    const std::string task =
        "<Task Name=\"Start Patrol Read\" Object=\"x\" ObjectIDinternal=\"" + adapter +
        "\" TargetID=\"50013\" Rule=\"3\" Every=\"1\" Starttime=\"4102444800000\" "
        "Configurability=\"Can be configured\" Status=\"OK\" TaskNumber=\"40\" "
        "TaskCounter=\"21\" TaskLastTime=\"0\" />\n";
    const std::size_t end = earlier.rfind("</System>");
    ASSERT_NE(end, std::string::npos) << earlier;
    earlier.insert(end, task);
    WriteText(file, earlier);
    ::testing::internal::CaptureStderr();
    Start();
    const bool in = [] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!MPX::LastRunTasksAreIn() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return MPX::LastRunTasksAreIn();
    }();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(in);
    EXPECT_EQ(said.find("snapshot"), std::string::npos) << said;
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        EXPECT_TRUE(std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(), [](const PI::CTask& t) {
            return t.GetOperationID() == PI::OP_START_PATROLREAD && t.GetObjectID() == ADAPTER &&
                   (t.GetID() & MPX::TASK_NUMBER_MASK) == 40;
        }));
    }
    ASSERT_TRUE(MPX::KeepSnapshot());
    const TLXX::CKeptRecord::CFile written = TLXX::CKeptRecord::Inspect(file.string());
    EXPECT_EQ(written.state, TLXX::CKeptRecord::CFile::WHOLE);
    EXPECT_NE(written.body.find("TaskNumber=\"40\""), std::string::npos);
    EXPECT_EQ(ReadText(copy), written.content);
    EXPECT_NE(ReadText(copy), older);
}

} // namespace
} // namespace CoreTests
