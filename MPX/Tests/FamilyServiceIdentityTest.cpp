// The identity rows of the plugin contract (TestSupport/PluginIdentityRows.h, IdentityRow) on the
// installed service, for every family on its stand-in's machine, driven as an administrator
// drives it: the command line's addresses, the REST resources and the rows of the objects that
// come and go, across swaps at a place, absences over starts and a kill -9, another plugin's
// scans, creates, deletes and renames, restarts and a start read in part, the records of ids
// and numbers damaged between a stop and a start or unwritable at a change. An object keeps what
// it had, a new one takes what nobody held, and a write through a REST id read before reaches the
// object it named then or is refused as not found. A family left out of a row is named in the
// contract's table with the reason.
#include "AhciSimulator.h"
#include "DcssdSimulator.h"
#include "FullDisk.h"
#include "IoMemorySimulator.h"
#include "MarvellSimulator.h"
#include "NVMeSimulator.h"
#include "PluginIdentityRows.h"
#include "PluginTestSupport.h"
#include "RecordDamage.h"
#include "ServiceFixture.h"
#include "SmartArraySimulator.h"
#include "VrocSimulator.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ServiceTests;
using VxTest::IdentityRow;

constexpr int EVT_PNPADD = 10032;
constexpr int EVT_LOGICALDRIVE_CREATED = 10080;
constexpr int EVT_LOGICALDRIVE_DELETED = 10081;
constexpr int EVT_TASK_STOP = 10734;
constexpr int EVT_CTRL_PNPADD = 11093;
constexpr int EVT_LD_MISSING_AFTER_REBOOT = 10477;
constexpr int EVT_LD_APPEARED_AFTER_REBOOT = 10479;
constexpr int EVT_PD_MISSING_AFTER_REBOOT = 10476;
constexpr int EVT_CTRL_MISSING_AFTER_REBOOT = 10526;
constexpr int EVT_CTRL_APPEARED_AFTER_REBOOT = 10527;
constexpr int EVT_RECORD_DAMAGED = 11119;
constexpr int EVT_RECORD_NOT_WRITTEN = 11120;
constexpr int EVT_MIGRATION_STARTED = 10068;
constexpr int EVT_MIGRATION_FINISHED = 10069;
constexpr int EVT_LOGICALDRIVE_NAME_CHANGED = 10168;
constexpr int EVT_LD_PROP_CHANGE = 10244;

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the paths show of one object: its command-line address, its REST resource (by its row) and
// the number its family shows for it, where that is not in the resource.
struct CShown {
    std::string address;
    std::string resource;
    std::string number;
    bool operator==(const CShown&) const = default;
};

void PrintTo(const CShown& shown, std::ostream* out) {
    *out << shown.address << " " << shown.resource << " " << shown.number;
}

class FamilyIdentityTest : public FamilyServiceTest,
                           public ::testing::WithParamInterface<std::string> {
protected:
    // A family on its machine, as the rows drive it. The objects that come and go are known by
    // their serial numbers, which each family's objects begin alike.
    class CStage {
    public:
        explicit CStage(FamilyIdentityTest& test) : t(test) {}
        virtual ~CStage() = default;
        // The plugins installed and the machine laid out, before the first start.
        virtual void Lay() = 0;
        // The service started on the machine.
        virtual void Start() = 0;
        // The beginning of the serial numbers of the family's objects that come and go, and a
        // serial no object had.
        virtual std::string Prefix() const = 0;
        bool Ours(const std::string& serial) const { return serial.rfind(Prefix(), 0) == 0; }
        std::string Fresh(int n) const { return Prefix() + "NEW" + std::to_string(n); }
        // The word of the command line's tree for them, and the table of their rows.
        virtual std::string Kind() const { return "Disk"; }
        virtual std::string Table() const { return "PhysicalDisk"; }
        // The REST resource of the object, as its row names it; empty without a row.
        std::string Resource(const std::string& serial) {
            const std::string path =
                t.Row("SELECT GLOBAL_ADAPTER_NUMBER || '/pds/' || DEVICE FROM PhysicalDisk WHERE "
                      "SERIAL_NUMBER = '" +
                      serial + "'");
            return path.empty() ? path : "/api/v1/adapters/" + path;
        }
        // The number the family shows for the object that its REST resource does not hold.
        virtual std::string Number(const std::string&) { return {}; }
        // The machine's objects now.
        virtual std::vector<std::string> Serials() = 0;
        virtual void Remove(const std::string& serial) = 0;
        // An object comes: one that went at the place it had, a new one at a place none had.
        virtual void Add(const std::string& serial) = 0;
        // The object at the serial's place gives way to another of the other serial.
        virtual void Swap(const std::string& serial, const std::string& other) = 0;
        // The families whose objects that come and go are adapters of their own (controllers,
        // cards), whose REST ids are their adapters': the object moves to a PCI function none
        // had, and the place its adapter's row shows.
        virtual bool Adapters() const { return false; }
        virtual void Move(const std::string&) {}
        std::string Place(const std::string& serial) {
            return t.Row("SELECT IFNULL(SEGMENT, '') || ':' || BUS || ':' || DEVICE || '.' || "
                         "FUNCTION FROM Adapter WHERE SERIAL_NUMBER = '" +
                         serial + "'");
        }
        // A disk of another plugin of the machine is taken out (the families whose machine holds
        // one).
        virtual void RemoveBeside() {}
        // The objects that may come and go and be swapped without a logical drive losing one of
        // its members (the first one is the one every scan meets first); all by default.
        virtual std::vector<std::string> Movable() { return Serials(); }
        // A scan of another plugin of the machine has read it (a change to one of that plugin's
        // objects shows in its row).
        virtual bool OtherPluginScanned() { return false; }

        // The families with logical drives: their names now, one made through the command line
        // on free room of the disks of the first one, and how many delete commands the vendor was
        // given so far.
        virtual std::vector<std::string> Volumes() { return {}; }
        virtual void CreateVolume(const std::string&) {}
        virtual std::size_t VendorDeletes() { return 0; }

        // The families with logical drives: the one the vendor's own tool deletes (while the
        // service is stopped, as the platform's set-up screen before a boot does, or between two
        // polls) and makes again under its key (the name or the number the vendor gives again) on
        // other disks, or, where the vendor lists no disks of a drive, with nothing of what the
        // first was; the name the new one shows.
        virtual std::string RemadeVolume() { return {}; }
        virtual std::string Remake(const std::string&) { return {}; }
        // The families with logical drives: the vendor takes a step that keeps what the drive of
        // the name is, as its own tool or its set-up screen takes it (a rename with the tool, a
        // grow, a migration with a disk added, a migration begun and its end), seen by the
        // running service at its next poll; the name the drive shows afterwards.
        virtual std::string Take(VxTest::VendorStep, const std::string& name) { return name; }
        // Whether the drive still offers its task's operation after the step: a step to a level
        // without redundancy takes the consistency check away, and the task then stays on its
        // drive as not supported there.
        virtual bool KeepsTheTasksOperation(VxTest::VendorStep) const { return true; }
        // The vendor holds its next rename of a logical drive once it has renamed it, or its next
        // delete of one before it deletes it, until ReleaseVendor or the end of the service's
        // process; whether a delete waits so now (a rename shows in Volumes).
        enum class Hold { AFTER_RENAME, BEFORE_DELETE };
        virtual void HoldVendor(Hold) {}
        virtual bool DeleteHeld() { return false; }
        virtual void ReleaseVendor() {}

        // A family whose start reads a part of its machine not at all: the part fails from the
        // next start on, and answers again.
        virtual void FailAPart() {}
        virtual void AnswerAgain() {}

        // The families whose objects take tasks: for each kind that does, one object of it.
        struct CTaskTarget {
            std::string kind;
            std::string object;    // the members of a REST task's body that name the object
            std::string operation; // REST's name of the task's operation
            std::string row;       // the query of the object's internal id
            // How often the vendor was asked to run the operation on the object.
            std::function<std::size_t()> runs;
        };
        virtual std::vector<CTaskTarget> TaskTargets() { return {}; }

        // The families whose arrays go with their last logical drive: the name of such an array,
        // a logical drive made on other disks in an array the vendor names or numbers as the
        // one that went, and how many writes to arrays the vendor was given so far.
        virtual std::string ArrayThatGoes() { return {}; }
        virtual void CreateInANewArray(const std::string&) {}
        virtual std::size_t ArrayWrites() { return 0; }

    protected:
        // A mirror of that name made through the command line on the first adapter of the kind,
        // of the two disks of the serials.
        void CreateMirror(const std::string& adapterKind, const std::string& first,
                          const std::string& second, const std::string& name) {
            const std::map<std::string, std::string> disks = t.AddressesBySerial();
            int exitCode = -1;
            const std::string created =
                t.ShellOutput({"-c", t.Addresses(adapterKind).at(0), "raid=1", disks.at(first),
                               disks.at(second), "name=" + name, "-quiet"},
                              &exitCode);
            ASSERT_EQ(exitCode, 0) << created;
        }
        // The names of the objects in the list of that key of every member of a simulator's state.
        static std::vector<std::string> NamesWithin(const rapidjson::Value& members,
                                                    const char* list) {
            std::vector<std::string> names;
            for (const rapidjson::Value& member : members.GetArray())
                for (const rapidjson::Value& object : member[list].GetArray())
                    names.push_back(object["name"].GetString());
            return names;
        }
        // The PCI function at the address leaves the bus.
        void UnplugPci(const std::string& address) {
            std::filesystem::remove_all(t.m_Sim.Tree().Root() / "sys/bus/pci/devices" / address);
        }

        FamilyIdentityTest& t;
    };
    template <typename T>
    class CListStage;
    class CMixedMachine;
    class CAhciStage;
    class CNVMeStage;
    class CVrocStage;
    class CMarvellStage;
    class CPcieSsdStage;
    class CFusionIoStage;
    class CSmartArrayStage;

    void SetUp() override;

    // Skips the row for a family the contract's table leaves out of it, with its reason.
    bool LeftOut(IdentityRow row) {
        for (const VxTest::IdentityExclusion& exclusion : VxTest::IDENTITY_EXCLUSIONS)
            if (exclusion.family == GetParam() &&
                (exclusion.row == row || exclusion.row == IdentityRow::Every)) {
                m_Reason = exclusion.reason;
                return true;
            }
        return false;
    }

    // The family's objects on the command line, by serial.
    std::map<std::string, std::string> AddressesBySerial() {
        std::map<std::string, std::string> found;
        for (const std::string& address : Addresses(m_Stage->Kind())) {
            const std::string serial = Shown(ShellOutput({"-l", address}), "Serial number");
            if (m_Stage->Ours(serial))
                found[serial] = address;
        }
        return found;
    }

    // What every path shows of the family's objects, by serial.
    std::map<std::string, CShown> Seen() {
        std::map<std::string, CShown> seen;
        for (const auto& [serial, address] : AddressesBySerial())
            seen[serial] = {address, m_Stage->Resource(serial), m_Stage->Number(serial)};
        return seen;
    }

    // Whether the command line and the rows show exactly these of the family's objects.
    bool Lists(const std::set<std::string>& serials) {
        std::set<std::string> shown;
        for (const auto& [serial, address] : AddressesBySerial())
            shown.insert(serial);
        std::size_t rows = 0;
        for (const std::string& serial : serials)
            rows += Row("SELECT COUNT(*) FROM " + m_Stage->Table() + " WHERE SERIAL_NUMBER = '" +
                        serial + "'") == "1";
        return shown == serials && rows == serials.size();
    }
    bool ListsTheMachine() {
        const std::vector<std::string> serials = m_Stage->Serials();
        return Await([&] { return Lists({serials.begin(), serials.end()}); });
    }

    // What the REST resource answers as its object's serial number; "?" for no object.
    std::string RestSerial(const std::string& resource) {
        return Member(Https(resource, {"-H", "Authorization: Bearer " + Token()}), "serialNumber");
    }
    // A write through the resource is refused as naming no object.
    bool RefusedAsNotFound(const std::string& resource) {
        const std::string answer =
            Https(resource + "/location", {"-H", "Authorization: Bearer " + Token(), "-X", "POST"});
        return Status(answer, '4') && answer.find("unexisting object") != std::string::npos;
    }
    std::string Token() {
        if (m_Token.empty())
            m_Token = RestSession();
        return m_Token;
    }

    // The service stops (SIGTERM) or is killed, and starts again on the machine as it is.
    void Restart(bool killed) {
        if (killed) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
        } else {
            kill(m_Pid, SIGTERM);
            ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
        }
        m_Token.clear();
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    }

    // What every path shows of the logical drives, by name: the command-line address, the REST
    // resource its row names.
    std::map<std::string, CShown> VolumesSeen() {
        std::map<std::string, CShown> seen;
        const std::string tree = ShellOutput({"-l"});
        const std::regex line("([0-9a-f]+/[0-9]+): Logical drive [0-9]+, '([^']*)'");
        for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line);
             it != std::sregex_iterator(); ++it) {
            const std::string address = (*it)[1];
            const std::string name = (*it)[2];
            const std::string path =
                Row("SELECT GLOBAL_ADAPTER_NUMBER || '/lds/' || LOGICAL_DRIVE_NUMBER FROM "
                    "LogicalDrive WHERE NAME = '" +
                    name + "'");
            seen[name] = {address, path.empty() ? path : "/api/v1/adapters/" + path, {}};
        }
        return seen;
    }
    // Whether the command line and the rows show exactly these logical drives.
    bool ListsVolumes(const std::set<std::string>& names) {
        std::set<std::string> shown;
        for (const auto& [name, seen] : VolumesSeen())
            if (!seen.resource.empty())
                shown.insert(name);
        return shown == names &&
               Row("SELECT COUNT(*) FROM LogicalDrive") == std::to_string(names.size());
    }
    // The name a logical drive's REST resource answers; "?" for none.
    std::string RestName(const std::string& resource) {
        return Member(Https(resource, {"-H", "Authorization: Bearer " + Token()}), "name");
    }
    // A rename through REST, answered done.
    bool Renamed(const std::string& resource, const std::string& name) {
        const std::string answer =
            Https(resource + "/name",
                  {"-H", "Authorization: Bearer " + Token(), "-H", "Content-Type: application/json",
                   "-X", "PUT", "--data", R"({"value":")" + name + R"("})"});
        return Status(answer, '2');
    }
    // The events of the event log file with that number, once the service stopped (a stop hands
    // every event of the run to the log).
    std::size_t LoggedEvents(int event) {
        return LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), event).size();
    }

    // The records of ids and numbers in the service's storage folder: every plugin's identities
    // and the system's disk numbers, without their copies.
    std::vector<fs::path> Records() const {
        std::vector<fs::path> records;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_Root / "storage")) {
            const std::string name = entry.path().filename().string();
            if ((name.rfind("identities-", 0) == 0 && name.ends_with(".txt")) ||
                name == "diskNumbers.txt")
                records.push_back(entry.path());
        }
        std::sort(records.begin(), records.end());
        return records;
    }
    // The generation of the record's last write, as its copy's check line states it.
    static std::string Generation(const fs::path& record) {
        return GenerationOf(record.string() + ".copy");
    }
    // The generation of the last write the file took, as its check line states it.
    static std::string GenerationOf(const fs::path& file) {
        const std::string text = FileText(file);
        const std::size_t at = text.rfind("#kept\t");
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 6, text.find('\t', at + 6) - at - 6);
    }
    // Whether the start told the record as damaged so: on the console, in the system log and as
    // an event in the event log file, each naming the file.
    bool ToldDamaged(const fs::path& record, const std::string& problem) {
        const std::string text =
            "The record " + record.string() + " could not be read whole: " + problem;
        return Await([&] {
            if (Read(m_Root / "service.out").find(text) == std::string::npos ||
                Read(m_Root / "bin" / "vxsystemlog.evt").find(text) == std::string::npos)
                return false;
            for (const std::string& line :
                 LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), EVT_RECORD_DAMAGED))
                if (line.find(record.string()) != std::string::npos &&
                    line.find(problem) != std::string::npos)
                    return true;
            return false;
        });
    }
    // The service stopped, every copy of the records (both files; their images) is lost with the
    // object database.
    void StopAndLoseEveryCopy(const std::vector<fs::path>& records) {
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
        for (const fs::path& record : records)
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                fs::remove(file);
        for (const char* file : {"vxstore.db", "vxstore.db-wal", "vxstore.db-shm"})
            fs::remove(m_Root / file);
    }
    // The service started again, listing the machine, and told each file of the records lost.
    void StartAfterTheLoss(const std::vector<fs::path>& records) {
        m_Token.clear();
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(ListsTheMachine())
            << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
        for (const fs::path& record : records)
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                EXPECT_TRUE(ToldDamaged(file, "it is not there"))
                    << file << Read(m_Root / "service.out");
    }
    // Whether the image of every record in the object database holds the record's last write:
    // the core writes it a moment after the files.
    bool ImagesCaughtUp() {
        return Await([&] {
            for (const fs::path& record : Records()) {
                const std::string image =
                    Row("SELECT substr(CONTENT, instr(CONTENT, '#kept') + 6) FROM KeptRecord "
                        "WHERE NAME = '" +
                        record.filename().string() + "'");
                if (image.substr(0, image.find('\t')) != Generation(record))
                    return false;
            }
            return true;
        });
    }
    // A rename through the command line's address; its exit code.
    int ShellRename(const std::string& address, const std::string& name) {
        int exitCode = -1;
        ShellOutput({"-s", address, "name", name}, &exitCode);
        return exitCode;
    }
    // A DELETE through the REST resource, answered done.
    bool Deleted(const std::string& resource) {
        return Status(Https(resource, {"-H", "Authorization: Bearer " + Token(), "-X", "DELETE"}),
                      '2');
    }

    // A task of the target's operation made through REST, due tomorrow; its id.
    std::string TaskOn(const CStage::CTaskTarget& target) {
        const std::string internal = Row(target.row);
        const std::time_t tomorrow = std::time(nullptr) + 86400;
        std::tm local{};
        localtime_r(&tomorrow, &local);
        char start[32];
        std::strftime(start, sizeof start, "%Y-%m-%d %H:%M", &local);
        const std::string made =
            Https("/api/v1/tasks", {"-H", "Authorization: Bearer " + Token(), "-H",
                                    "Content-Type: application/json", "-X", "POST", "--data",
                                    "{" + target.object + R"(,"operation":")" + target.operation +
                                        R"(","frequency":3,"startTime":")" + start + R"("})"});
        EXPECT_TRUE(Status(made, '2')) << made;
        std::string task;
        EXPECT_TRUE(Await([&] {
            task = Row("SELECT ID FROM Task WHERE OBJECT_ID = " + internal);
            return !task.empty();
        })) << made;
        return task;
    }
    // The logical drive the vendor's steps act on: the one a task is made on (through REST, due
    // tomorrow) where the family's drives take one, else the one the vendor makes again; its
    // name, its task's REST id (empty without one) and the internal id of its row.
    struct CTasked {
        std::string volume;
        std::string task;
        std::string internal;
    };
    CTasked TaskedVolume() {
        CTasked tasked{m_Stage->RemadeVolume(), {}, {}};
        if (!LeftOut(IdentityRow::RenameKeepsTheTask)) {
            const std::vector<CStage::CTaskTarget> targets = m_Stage->TaskTargets();
            if (!targets.empty()) {
                tasked.volume =
                    Row("SELECT NAME FROM LogicalDrive WHERE INTERNAL_ID = " + Row(targets[0].row));
                tasked.task = TaskOn(targets[0]);
            }
        }
        tasked.internal =
            Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = '" + tasked.volume + "'");
        return tasked;
    }
    // Whether the task REST names by the id stands on the object of the internal id, bound.
    bool TaskOnItsObject(const std::string& task, const std::string& internal,
                         const std::string& status = "OK") {
        std::string read;
        const bool bound = Await([&] {
            read = Https("/api/v1/tasks/" + task, {"-H", "Authorization: Bearer " + Token()});
            return Member(read, "objectId") == internal && Member(read, "status") == status;
        });
        if (!bound)
            std::printf("the task: %s\n", read.c_str());
        return bound;
    }
    // Whether the task of that REST id is held, as the service holds a task whose object it does
    // not find, seen going or gone at a start: REST answers it bound to no logical drive, not OK,
    // naming the unique id of the drive it was made on; the command line lists it under its
    // number; the snapshot keeps it with that unique id for the next start.
    bool TaskHeld(const std::string& task, const std::string& uniqueId) {
        std::string read, listed, bound;
        const std::string number = std::to_string(std::stoi(task) + 19);
        const bool held = Await([&] {
            read = Https("/api/v1/tasks/" + task, {"-H", "Authorization: Bearer " + Token()});
            bound = Row("SELECT NAME FROM LogicalDrive WHERE INTERNAL_ID = '" +
                        Member(read, "objectId") + "'");
            int exitCode = -1;
            listed = ShellOutput({"-l", "21/" + number}, &exitCode);
            const std::string snapshot = Read(m_Root / "storage" / "snapshot.xml");
            const std::size_t at = snapshot.find("TaskNumber=\"" + number + "\"");
            const std::size_t begin = snapshot.rfind('<', at);
            const std::string element =
                at == std::string::npos ? std::string()
                                        : snapshot.substr(begin, snapshot.find('>', at) - begin);
            // As the XML file writes it.
            const std::string kept = std::regex_replace(uniqueId, std::regex("&"), "&amp;");
            return Status(read, '2') && Member(read, "objectIdInternal") == uniqueId &&
                   Member(read, "status") != "OK" && bound.empty() && exitCode == 0 &&
                   listed.find("Task") != std::string::npos &&
                   element.find('"' + kept + '"') != std::string::npos;
        });
        if (!held)
            std::printf("the task: %s\nbound to: %s\nlisted: %s\nunique id: %s\n", read.c_str(),
                        bound.c_str(), listed.c_str(), uniqueId.c_str());
        return held;
    }
    // The reason a family's vendor cannot take the step; empty when it can.
    std::string_view StepLeftOut(VxTest::VendorStep step) const {
        for (const VxTest::VendorStepExclusion& exclusion : VxTest::VENDOR_STEP_EXCLUSIONS)
            if (exclusion.family == GetParam() && exclusion.step == step)
                return exclusion.reason;
        return {};
    }

    // Starts the family on its machine, every object listed.
    void Begin() {
        m_Stage->Lay();
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(ListsTheMachine())
            << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    }

    // Begins a row on the stage's logical drives once each is listed: their names in listed, and
    // in the stage's order in names.
    void BeginListingTheVolumes(std::set<std::string>& listed,
                                std::vector<std::string>* names = nullptr) {
        Begin();
        if (HasFatalFailure())
            return;
        const std::vector<std::string> volumes = m_Stage->Volumes();
        listed = {volumes.begin(), volumes.end()};
        if (names != nullptr)
            *names = volumes;
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    }

    std::unique_ptr<CStage> m_Stage;
    std::string_view m_Reason;
    std::string m_Token;
};

#define VX_IDENTITY_ROW(row)                                                                       \
    if (LeftOut(row)) {                                                                            \
        GTEST_SKIP() << GetParam() << ": " << m_Reason;                                            \
    }

// A family whose objects that come and go are the elements of one list of its simulator: an
// object taken out is kept for its return, when it comes back at the end of the list as a device
// put back in is found again, a new one comes at a place none had, and a swap leaves the object
// at its place with another serial. Every change is written to the simulator at once.
template <typename T>
class FamilyIdentityTest::CListStage : public CStage {
public:
    using CStage::CStage;
    std::vector<std::string> Serials() override {
        std::vector<std::string> serials;
        for (const T& object : List())
            serials.push_back(SerialOf(object));
        return serials;
    }
    std::vector<std::string> Movable() override {
        std::vector<std::string> serials;
        for (const T& object : List())
            if (Moves(object))
                serials.push_back(SerialOf(object));
        return serials;
    }
    void Remove(const std::string& serial) override {
        std::vector<T>& list = List();
        const auto found = std::find_if(
            list.begin(), list.end(), [&](const T& object) { return SerialOf(object) == serial; });
        ASSERT_NE(found, list.end()) << serial;
        Unplug(*found);
        m_Gone.insert_or_assign(serial, *found);
        list.erase(found);
        Write();
    }
    void Add(const std::string& serial) override {
        const auto gone = m_Gone.find(serial);
        if (gone != m_Gone.end()) {
            List().push_back(gone->second);
            m_Gone.erase(gone);
        } else {
            List().push_back(New(serial));
        }
        Plug(List().back());
        Write();
    }
    void Swap(const std::string& serial, const std::string& other) override {
        for (T& object : List())
            if (SerialOf(object) == serial)
                Rename(object, other);
        Write();
    }
    void Move(const std::string& serial) override {
        for (T& object : List())
            if (SerialOf(object) == serial) {
                Unplug(object);
                Relocate(object);
                Plug(object);
            }
        Write();
    }

protected:
    // The simulator's list, and where its objects hold their serials.
    virtual std::vector<T>& List() = 0;
    virtual std::string SerialOf(const T& object) const = 0;
    virtual void Rename(T& object, const std::string& serial) = 0;
    // An object of the serial at a place no object had.
    virtual T New(const std::string& serial) = 0;
    // Whether the object may come and go without a logical drive losing one of its members.
    virtual bool Moves(const T&) const { return true; }
    // The object's place on the bus, for a family whose objects come and go with one, and a
    // place none had for it.
    virtual void Plug(const T&) {}
    virtual void Unplug(const T&) {}
    virtual void Relocate(T&) {}
    // The simulator's state as the stage holds it.
    virtual void Write() = 0;

private:
    std::map<std::string, T> m_Gone;
};

// A machine of SATA disks behind an AHCI controller and NVMe drives, each family's plugin behind
// the core: both number their disks in the system's one numbering.
class FamilyIdentityTest::CMixedMachine {
public:
    CMixedMachine() : m_Sata(m_NVMe.Tree()) {
        for (const char* serial : {"SER-A", "SER-B", "SER-C"})
            m_Disks.push_back(Disk(serial));
        for (const auto& [address, serial] :
             {std::pair{"0000:3b:00.0", "NV-A"}, std::pair{"0000:5e:00.0", "NV-B"}})
            m_Drives.push_back(Drive(address, serial));
        Write();
    }

    void Install(FamilyIdentityTest& t) const {
        const fs::path build = std::getenv("VX_BUILD_DIR");
        for (const char* plugin : {"plgsata", "plgflash"}) {
            VxTest::PlaceBuilt((build / "bin" / (std::string(plugin) + ".so")).string(),
                               (t.m_Root / "bin" / (std::string(plugin) + ".so")).string());
            std::ofstream(t.m_Root / "bin" / (std::string(plugin) + ".ini"))
                << "[Settings]\nPollInterval=2\n";
        }
        std::ofstream(t.m_Root / "bin" / "vxcore.ini")
            << "[Libraries]\nLibrary=plgsata\nLibrary=plgflash\n";
    }
    void Start(FamilyIdentityTest& t) {
        t.StartOnMachine(
            m_NVMe.Tree().Root(), {"ahci_ioctl.so", "nvme_ioctl.so"},
            {{"AHCI_IOCTL_STATE", m_Sata.StateFile().string()},
             {"NVME_IOCTL_STATE", (m_NVMe.Tree().Root() / "nvme-state.json").string()}});
    }
    void Write() {
        m_Sata.Write({PlgSataTest::AHCI_FUNCTION}, m_Disks);
        m_NVMe.Write(m_Drives);
    }

    // A SATA disk of that serial at the next port, named by the port ("sda" at the first).
    PlgSataTest::SimAtaDisk Disk(const std::string& serial) {
        const int port = ++m_Ports;
        PlgSataTest::SimAtaDisk disk{"sd" + std::string(1, static_cast<char>('a' + port - 1)), port,
                                     "8:" + std::to_string(16 * (port - 1))};
        disk.identify = Identify(serial);
        disk.smart = PlgSataTest::Smart({{9, 100, 1000}, {194, 100, 30}});
        disk.bytes = 500ULL * 1048576 * 1000;
        return disk;
    }
    // A SATA disk's identify data, which holds its serial.
    static PlgSataTest::Platform::IdentifyWords Identify(const std::string& serial) {
        return PlgSataTest::Identify("ACME HD500", serial, "FW1", true, false);
    }
    // An NVMe controller of that serial at the PCI address, under the next controller number.
    PlgFlashTest::SimDrive Drive(const std::string& address, const std::string& serial) {
        PlgFlashTest::SimDrive drive;
        drive.controller = "nvme" + std::to_string(m_Controllers++);
        drive.disk = drive.controller + "n1";
        drive.address = address;
        drive.serial = serial;
        return drive;
    }

    std::vector<PlgSataTest::SimAtaDisk> m_Disks;
    std::vector<PlgFlashTest::SimDrive> m_Drives;

private:
    PlgFlashTest::CNVMeSimulator m_NVMe;
    PlgSataTest::CAhciSimulator m_Sata;
    int m_Ports = 0;
    int m_Controllers = 0;
};

// The SATA disks of the mixed machine; the NVMe plugin's scans beside them.
class FamilyIdentityTest::CAhciStage : public CListStage<PlgSataTest::SimAtaDisk> {
public:
    using CListStage::CListStage;
    void Lay() override { m_Machine.Install(t); }
    void Start() override { m_Machine.Start(t); }
    std::string Prefix() const override { return "SER-"; }
    // An NVMe drive's temperature changes; its row shows it once the NVMe plugin scanned.
    bool OtherPluginScanned() override {
        PlgFlashTest::SimDrive& drive = m_Machine.m_Drives.front();
        ++drive.temperatureK;
        m_Machine.Write();
        return t.Await([&] {
            return t.Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
                         drive.serial + "'") == std::to_string(drive.temperatureK - 273);
        });
    }

private:
    std::vector<PlgSataTest::SimAtaDisk>& List() override { return m_Machine.m_Disks; }
    std::string SerialOf(const PlgSataTest::SimAtaDisk& disk) const override {
        return PlgSataTest::IdentifyText(disk.identify, 10, 19);
    }
    void Rename(PlgSataTest::SimAtaDisk& disk, const std::string& serial) override {
        disk.identify = CMixedMachine::Identify(serial);
    }
    PlgSataTest::SimAtaDisk New(const std::string& serial) override {
        return m_Machine.Disk(serial);
    }
    void Write() override { m_Machine.Write(); }

    CMixedMachine m_Machine;
};

// The NVMe drives of the mixed machine; the AHCI plugin's scans beside them.
class FamilyIdentityTest::CNVMeStage : public CListStage<PlgFlashTest::SimDrive> {
public:
    using CListStage::CListStage;
    void Lay() override { m_Machine.Install(t); }
    void Start() override { m_Machine.Start(t); }
    std::string Prefix() const override { return "NV-"; }
    // The adapter number, which the plugin gives each controller by its serial.
    std::string Number(const std::string& serial) override {
        return t.Row("SELECT ADAPTER_NUMBER FROM Adapter WHERE SERIAL_NUMBER = '" + serial + "'");
    }
    // A SATA disk grows by a megabyte; its row shows it once the AHCI plugin scanned.
    bool OtherPluginScanned() override {
        PlgSataTest::SimAtaDisk& disk = m_Machine.m_Disks.front();
        disk.bytes += 1048576;
        m_Machine.Write();
        return t.Await([&] {
            return t.Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
                         PlgSataTest::IdentifyText(disk.identify, 10, 19) + "'") ==
                   std::to_string(disk.bytes / 1048576);
        });
    }

private:
    std::vector<PlgFlashTest::SimDrive>& List() override { return m_Machine.m_Drives; }
    std::string SerialOf(const PlgFlashTest::SimDrive& drive) const override {
        return drive.serial;
    }
    void Rename(PlgFlashTest::SimDrive& drive, const std::string& serial) override {
        drive.serial = serial;
    }
    // At the next bus.
    PlgFlashTest::SimDrive New(const std::string& serial) override {
        return m_Machine.Drive(NextBus(), serial);
    }
    bool Adapters() const override { return true; }
    void Relocate(PlgFlashTest::SimDrive& drive) override { drive.address = NextBus(); }
    // The last SATA disk of the machine.
    void RemoveBeside() override {
        m_Machine.m_Disks.pop_back();
        m_Machine.Write();
    }
    std::string NextBus() {
        char address[16];
        std::snprintf(address, sizeof address, "0000:%02x:00.0", m_Buses++);
        return address;
    }
    void Write() override { m_Machine.Write(); }

    CMixedMachine m_Machine;
    int m_Buses = 0x60;
};

// A VROC SATA controller behind the VROC tool's stand-in: a mirror on the first array with room
// for another volume, a stripe on the second, and two disks passed through, which come and go.
class FamilyIdentityTest::CVrocStage : public CListStage<VrocTest::SimDisk> {
public:
    explicit CVrocStage(FamilyIdentityTest& test)
        : CListStage(test), m_Vroc((test.m_Root / "bin").string()) {
        m_Controller = VrocTest::MirroredController();
        m_Controller.arrays[0].volumes[0].name = "Mirror_OS";
        for (const char* id : {"0-4-0-0", "0-5-0-0", "0-6-0-0"}) {
            VrocTest::SimDisk disk = m_Controller.disks[2];
            disk.id = id;
            disk.serial = "S" + std::string(1, id[2]);
            disk.usage = id[2] == '6' ? "Pass through" : "Array member";
            m_Controller.disks.push_back(disk);
        }
        VrocTest::SimArray scratch;
        scratch.name = "Array_0001";
        scratch.disks = {"0-4-0-0", "0-5-0-0"};
        VrocTest::SimVolume stripe;
        stripe.name = "Stripe_Scratch";
        stripe.raidLevel = "0";
        scratch.volumes = {stripe};
        m_Controller.arrays.push_back(scratch);
    }
    void Lay() override {
        t.Install("plgcpuraid", "ToolFolder=" + (t.m_Root / "bin").string() + "\n");
        t.m_Sim.Load(R"({"controllers": []})");
        t.m_Sim.Tree()
            .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
        m_Vroc.InstallTool("7.5");
        Write();
    }
    void Start() override { t.StartOnTree(); }
    std::string Prefix() const override { return "S"; }
    std::vector<std::string> Volumes() override {
        const rapidjson::Document state = m_Vroc.StateFile().Read();
        return NamesWithin(state["controllers"][0]["arrays"], "volumes");
    }
    void CreateVolume(const std::string& name) override {
        CreateMirror("SATA adapter", "S1", "S2", name);
    }
    std::size_t VendorDeletes() override { return ToolRuns("-D"); }
    // The stripe's array, which the tool names Array_0001 again.
    std::string ArrayThatGoes() override { return "Array_0001"; }
    void CreateInANewArray(const std::string& name) override {
        CreateMirror("SATA adapter", "S3", "S6", name);
    }
    std::size_t ArrayWrites() override { return ToolRuns("-w"); }
    // The stripe, made again under its name as a mirror on the disks passed through (its array
    // goes with it, and the tool names the new one as it).
    std::string RemadeVolume() override { return "Stripe_Scratch"; }
    std::string Remake(const std::string& name) override {
        m_Vroc.StateFile().Update([&](rapidjson::Document& state) {
            auto& allocator = state.GetAllocator();
            rapidjson::Value& controller = state["controllers"][0];
            rapidjson::Value& arrays = controller["arrays"];
            const auto holds = [&](const rapidjson::Value& array) {
                const auto volumes = array["volumes"].GetArray();
                return std::any_of(volumes.begin(), volumes.end(), [&](const rapidjson::Value& v) {
                    return std::string(v["name"].GetString()) == name;
                });
            };
            const auto array = std::find_if(arrays.Begin(), arrays.End(), holds);
            ASSERT_NE(array, arrays.End()) << name;
            const std::string arrayName = (*array)["name"].GetString();
            for (const rapidjson::Value& id : (*array)["disks"].GetArray())
                Usage(controller, id.GetString(), "Pass through", allocator);
            arrays.Erase(array);
            rapidjson::Value made(rapidjson::kObjectType);
            made.AddMember("name", rapidjson::Value(arrayName.c_str(), allocator), allocator);
            rapidjson::Value disks(rapidjson::kArrayType);
            for (const char* id : {"0-3-0-0", "0-6-0-0"}) {
                disks.PushBack(rapidjson::Value(id, allocator), allocator);
                Usage(controller, id, "Array member", allocator);
            }
            made.AddMember("disks", disks, allocator);
            rapidjson::Value volume(rapidjson::kObjectType);
            volume.AddMember("name", rapidjson::Value(name.c_str(), allocator), allocator);
            volume.AddMember("raidLevel", "1", allocator);
            rapidjson::Value volumes(rapidjson::kArrayType);
            volumes.PushBack(volume, allocator);
            made.AddMember("volumes", volumes, allocator);
            arrays.PushBack(made, allocator);
        });
        return name;
    }
    // A rename through the tool itself, as an administrator runs it; the other steps as the
    // platform's set-up screen or the tool leave the machine: the mirror grown, migrated to
    // RAID-5 with the disk passed through first added, and a migration begun with the other one
    // added, whose state the plugin does not know, that ends at a larger size.
    std::string Take(VxTest::VendorStep step, const std::string& name) override {
        using VxTest::VendorStep;
        if (step == VendorStep::Rename) {
            const std::string renamed = "TOOL_" + std::to_string(++m_Renames);
            const std::string command = "'" + (t.m_Root / "bin" / "DuvuzVROCCLI_v7.5").string() +
                                        "' -m -v " + name + " -n " + renamed + " >/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            return renamed;
        }
        m_Vroc.StateFile().Update([&](rapidjson::Document& state) {
            auto& allocator = state.GetAllocator();
            rapidjson::Value& controller = state["controllers"][0];
            for (rapidjson::Value& array : controller["arrays"].GetArray())
                for (rapidjson::Value& volume : array["volumes"].GetArray()) {
                    if (std::string(volume["name"].GetString()) != name)
                        continue;
                    const auto set = [&](const char* key, const char* value) {
                        volume.RemoveMember(key);
                        volume.AddMember(rapidjson::Value(key, allocator),
                                         rapidjson::Value(value, allocator), allocator);
                    };
                    const auto add = [&](const char* id) {
                        array["disks"].PushBack(rapidjson::Value(id, allocator), allocator);
                        Usage(controller, id, "Array member", allocator);
                    };
                    switch (step) {
                    case VendorStep::Grow:
                        set("size", "150.00 GB");
                        break;
                    case VendorStep::Migrate:
                        add("0-3-0-0");
                        set("raidLevel", "5");
                        set("size", "300.00 GB");
                        break;
                    case VendorStep::BeginMigration:
                        add("0-6-0-0");
                        set("state", "Migrating");
                        break;
                    case VendorStep::EndMigration:
                        set("state", "Normal");
                        set("size", "450.00 GB");
                        break;
                    case VendorStep::Rename:
                        break;
                    }
                }
        });
        return name;
    }
    void HoldVendor(Hold hold) override {
        m_Hangs = m_Vroc.Hangs();
        m_Vroc.SetFaults({hold == Hold::AFTER_RENAME ? VrocTest::SimFault{"-m -v", "hold"}
                                                     : VrocTest::SimFault{"-M -D", "hang"}});
    }
    bool DeleteHeld() override { return m_Vroc.Hangs() > m_Hangs; }
    void ReleaseVendor() override { m_Vroc.SetFaults({}); }
    // The mirror: a stripe cannot be verified and repaired.
    std::vector<CTaskTarget> TaskTargets() override {
        const std::string where = " FROM LogicalDrive WHERE NAME = 'Mirror_OS'";
        return {{"volume",
                 R"("objectType":"ld","adapterID":)" +
                     t.Row("SELECT GLOBAL_ADAPTER_NUMBER" + where) + R"(,"ldID":)" +
                     t.Row("SELECT LOGICAL_DRIVE_NUMBER" + where),
                 "start_mdc", "SELECT INTERNAL_ID" + where, [this] {
                     const std::vector<std::vector<std::string>> commands = m_Vroc.Commands();
                     return static_cast<std::size_t>(
                         std::count(commands.begin(), commands.end(),
                                    std::vector<std::string>{"-M", "-p", "Mirror_OS"}));
                 }}};
    }

private:
    std::vector<VrocTest::SimDisk>& List() override { return m_Controller.disks; }
    std::string SerialOf(const VrocTest::SimDisk& disk) const override { return disk.serial; }
    void Rename(VrocTest::SimDisk& disk, const std::string& serial) override {
        disk.serial = serial;
    }
    // Passed through, like the last disk.
    VrocTest::SimDisk New(const std::string& serial) override {
        VrocTest::SimDisk disk = m_Controller.disks.back();
        disk.id = "0-" + std::to_string(m_Places++) + "-0-0";
        disk.serial = serial;
        disk.usage = "Pass through";
        return disk;
    }
    bool Moves(const VrocTest::SimDisk& disk) const override {
        return disk.usage == "Pass through";
    }
    void Write() override { m_Vroc.Write({m_Controller}); }
    // The changes of that option ("-M -D ...") the tool was given so far.
    std::size_t ToolRuns(const std::string& option) const {
        const std::vector<std::vector<std::string>> commands = m_Vroc.Commands();
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(), [&](const auto& command) {
                return command.size() > 2 && command[0] == "-M" && command[1] == option;
            }));
    }

    // The disk of the id as the tool lists its use.
    static void Usage(rapidjson::Value& controller, const std::string& id, const char* usage,
                      rapidjson::Document::AllocatorType& allocator) {
        for (rapidjson::Value& disk : controller["disks"].GetArray())
            if (std::string(disk["id"].GetString()) == id)
                disk["usage"].SetString(usage, allocator);
    }

    VrocTest::CVrocSimulator m_Vroc;
    VrocTest::SimController m_Controller;
    int m_Places = 7;
    int m_Hangs = 0;
    int m_Renames = 0;
};

// Two Marvell controllers behind the management library's stand-in: on the first a mirror on
// each of two pairs of disks and two free disks, which come and go; on the second a mirror and a
// free disk.
class FamilyIdentityTest::CMarvellStage : public CListStage<MarvellTest::SimDisk> {
public:
    explicit CMarvellStage(FamilyIdentityTest& test)
        : CListStage(test), m_Library((test.m_Root / "bin" / "mv_api.json").string()),
          m_Machine(MarvellTest::PairedMirrorsMachine()) {}
    void Lay() override {
        t.Install("plgchipraid", "");
        fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so",
                      t.m_Root / "bin" / "libmv_api.so");
        t.m_Sim.Load(R"({"controllers": []})");
        t.m_Sim.Tree()
            .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
            .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
        ::unsetenv("MV_API_STATE");
        Write();
    }
    void Start() override { t.StartOnTree(); }
    std::string Prefix() const override { return "M"; }
    // The disks of both controllers; those of the first come and go.
    std::vector<std::string> Serials() override {
        std::vector<std::string> serials;
        for (const MarvellTest::SimAdapter& adapter : m_Machine.adapters)
            for (const MarvellTest::SimDisk& disk : adapter.disks)
                serials.push_back(disk.serial);
        return serials;
    }
    std::vector<std::string> Volumes() override {
        const rapidjson::Document state = m_Library.Read();
        return NamesWithin(state["adapters"], "logicalDrives");
    }
    // On the second mirror's disks, which the row's delete left free.
    void CreateVolume(const std::string& name) override {
        CreateMirror("SATA adapter", "MA2", "MA3", name);
    }
    std::size_t VendorDeletes() override {
        const std::vector<std::string> calls = m_Library.RequestCalls(0);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "MV_LD_Delete"));
    }
    // The second mirror of the first controller, made again under the library's id of it as
    // another drive: another name, level and size, on the free disks.
    std::string RemadeVolume() override { return "MA_VD1"; }
    std::string Remake(const std::string& name) override {
        Change(name, [](rapidjson::Value& drive, rapidjson::Value& disks, auto& allocator) {
            drive["name"].SetString("OTHER", allocator);
            drive["raidLevel"].SetUint(0);
            drive["sizeKB"].SetUint64(drive["sizeKB"].GetUint64() * 3);
            for (rapidjson::Value& disk : disks.GetArray()) {
                const unsigned id = disk["id"].GetUint();
                disk["raidStatus"].SetUint(id == 2 || id == 3 ? 1 : 2);
            }
            rapidjson::Value members(rapidjson::kArrayType);
            members.PushBack(4u, allocator).PushBack(5u, allocator);
            drive["members"] = members;
        });
        return "OTHER";
    }
    // The library knows RAID-0 and RAID-1 alone, so a mirror migrates to a stripe, which offers
    // no consistency check.
    bool KeepsTheTasksOperation(VxTest::VendorStep step) const override {
        return step != VxTest::VendorStep::Migrate;
    }
    // As the controller's set-up screen or the vendor's tool leave the library's machine: a new
    // name, a larger size, a migration to a stripe.
    std::string Take(VxTest::VendorStep step, const std::string& name) override {
        std::string now = name;
        Change(name, [&](rapidjson::Value& drive, rapidjson::Value&, auto& allocator) {
            switch (step) {
            case VxTest::VendorStep::Rename:
                now = "MV_" + std::to_string(++m_Renames);
                drive["name"].SetString(now.c_str(), allocator);
                break;
            case VxTest::VendorStep::Grow:
                drive["sizeKB"].SetUint64(drive["sizeKB"].GetUint64() * 2);
                break;
            case VxTest::VendorStep::Migrate:
                // A mirror migrated to a stripe over its disks (the library knows RAID-0 and
                // RAID-1): twice the size.
                drive["raidLevel"].SetUint(0);
                drive["sizeKB"].SetUint64(drive["sizeKB"].GetUint64() * 2);
                break;
            default:
                break;
            }
        });
        return now;
    }
    // A rename is held in the library's configuration call once it took the name; a delete
    // before it runs.
    void HoldVendor(Hold hold) override {
        m_Hangs = m_Library.Hangs();
        if (hold == Hold::AFTER_RENAME)
            m_Library.Delay("MV_LD_SetConfig", 600000);
        else
            m_Library.Hold("MV_LD_Delete", true);
    }
    bool DeleteHeld() override { return m_Library.Hangs() > m_Hangs; }
    void ReleaseVendor() override {
        m_Library.Delay("MV_LD_SetConfig", 0);
        m_Library.Hold("MV_LD_Delete", false);
    }
    // The second mirror of the first controller, whose consistency check the library shows
    // running once it was started.
    std::vector<CTaskTarget> TaskTargets() override {
        const std::string where = " FROM LogicalDrive WHERE NAME = 'MA_VD1'";
        return {{"logical drive",
                 R"("objectType":"ld","adapterID":)" +
                     t.Row("SELECT GLOBAL_ADAPTER_NUMBER" + where) + R"(,"ldID":)" +
                     t.Row("SELECT LOGICAL_DRIVE_NUMBER" + where),
                 "start_mdc", "SELECT INTERNAL_ID" + where, [this]() -> std::size_t {
                     const rapidjson::Document state = m_Library.Read();
                     for (const rapidjson::Value& drive :
                          state["adapters"][0]["logicalDrives"].GetArray())
                         if (std::string(drive["name"].GetString()) == "MA_VD1")
                             return drive.HasMember("bga") && drive["bga"]["kind"].GetUint() == 2;
                     return 0;
                 }}};
    }
    void FailAPart() override {
        First().fail["MV_Adapter_GetInfo"] = 1;
        Write();
    }
    void AnswerAgain() override {
        First().fail.clear();
        Write();
    }

private:
    MarvellTest::SimAdapter& First() { return m_Machine.adapters.front(); }
    std::vector<MarvellTest::SimDisk>& List() override { return First().disks; }
    std::string SerialOf(const MarvellTest::SimDisk& disk) const override { return disk.serial; }
    void Rename(MarvellTest::SimDisk& disk, const std::string& serial) override {
        disk.serial = serial;
    }
    MarvellTest::SimDisk New(const std::string& serial) override {
        MarvellTest::SimDisk disk;
        disk.id = m_Places++;
        disk.serial = serial;
        return disk;
    }
    bool Moves(const MarvellTest::SimDisk& disk) const override { return disk.raidStatus == 1; }
    void Write() override { m_Library.Write(m_Machine); }

    // The first controller's drive of the name and its disks, changed so in the library's state.
    void Change(const std::string& name,
                const std::function<void(rapidjson::Value&, rapidjson::Value&,
                                         rapidjson::Document::AllocatorType&)>& change) {
        m_Library.Update([&](rapidjson::Document& state) {
            rapidjson::Value& adapter = state["adapters"][0];
            for (rapidjson::Value& drive : adapter["logicalDrives"].GetArray())
                if (std::string(drive["name"].GetString()) == name)
                    change(drive, adapter["disks"], state.GetAllocator());
        });
    }

    MarvellTest::CMarvellSimulator m_Library;
    MarvellTest::SimMachine m_Machine;
    unsigned m_Places = 6;
    std::uint64_t m_Hangs = 0;
    int m_Renames = 0;
};

// A PCIe SSD card: its tool number, which names its device node too, its PCI function and serial.
struct CPcieCard {
    unsigned n = 0;
    std::string address;
    std::string serial;
};

// Duvuz PCIe SSD add-in cards behind the data-centre tool's stand-in, each at a PCI function whose
// controller its device node names: cards come, go and are swapped for others at their places; a
// card pulled leaves the listing and its PCI function the bus.
class FamilyIdentityTest::CPcieSsdStage : public CListStage<CPcieCard> {
public:
    explicit CPcieSsdStage(FamilyIdentityTest& test)
        : CListStage(test), m_Tool((test.m_Root / "bin" / "isdct.json").string()) {
        for (unsigned n = 0; n < 3; ++n)
            m_Cards.push_back(
                Card(n, std::get<std::string>(DcssdTest::Drive(n).info.at("SerialNumber"))));
    }
    void Lay() override {
        t.Install("plgdcssd", "ToolFolder=" + (t.m_Root / "bin").string() + "\n");
        std::ofstream(t.m_Root / "bin" / "CustomOpts.ini")
            << "[Options]\nDuvuzPCIeTopologyRefreshRate=0\n";
        t.m_Sim.Load(R"({"controllers": []})");
        ::unsetenv("ISDCT_STATE");
        DcssdTest::CDcssdSimulator::InstallTool((t.m_Root / "bin").string());
        for (const CPcieCard& card : m_Cards)
            Plug(card);
        Write();
    }
    void Start() override { t.StartOnTree(); }
    std::string Prefix() const override { return "CVFT"; }

private:
    static CPcieCard Card(unsigned n, const std::string& serial) {
        char address[16];
        std::snprintf(address, sizeof address, "0000:%02x:00.0", 0x5e + n);
        return {n, address, serial};
    }
    std::vector<CPcieCard>& List() override { return m_Cards; }
    std::string SerialOf(const CPcieCard& card) const override { return card.serial; }
    void Rename(CPcieCard& card, const std::string& serial) override { card.serial = serial; }
    CPcieCard New(const std::string& serial) override { return Card(m_Next++, serial); }
    bool Adapters() const override { return true; }
    // A function no card had; its node's controller follows it.
    void Relocate(CPcieCard& card) override {
        char address[16];
        std::snprintf(address, sizeof address, "0000:%02x:00.0", 0x70 + m_Moves++);
        card.address = address;
    }
    // The card's PCI function on the bus, and its device node naming the function's controller.
    void Plug(const CPcieCard& card) override {
        const std::string controller = "sys/devices/fixture/nvme" + std::to_string(card.n);
        t.m_Sim.Tree()
            .PciDevice(card.address, "0x010802", "0x8086", "0x0953")
            .Write(controller + "/address", card.address + "\n");
        const std::filesystem::path link = t.m_Sim.Tree().Root() / "sys/block" /
                                           ("nvme" + std::to_string(card.n) + "n1") / "device";
        if (!std::filesystem::is_symlink(link))
            t.m_Sim.Tree().Link("sys/block/nvme" + std::to_string(card.n) + "n1/device",
                                "../../devices/fixture/nvme" + std::to_string(card.n));
    }
    void Unplug(const CPcieCard& card) override { UnplugPci(card.address); }
    void Write() override {
        std::vector<DcssdTest::SimDrive> drives;
        for (const CPcieCard& card : m_Cards) {
            DcssdTest::SimDrive drive = DcssdTest::Drive(card.n);
            drive.name = "Duvuz SSD DC P3700 Series " + card.serial;
            drive.info["SerialNumber"] = card.serial;
            drives.push_back(drive);
        }
        m_Tool.Write(drives);
    }

    DcssdTest::CDcssdSimulator m_Tool;
    std::vector<CPcieCard> m_Cards;
    unsigned m_Next = 3;
    unsigned m_Moves = 0;
};

// Fusion-io ioDrive2 devices behind the VSL library's stand-in, each at its PCI function: devices
// come, go and are swapped for others at their places; a device pulled leaves the library's list
// and its PCI function the bus.
class FamilyIdentityTest::CFusionIoStage : public CListStage<IoMemoryTest::SimDevice> {
public:
    explicit CFusionIoStage(FamilyIdentityTest& test)
        : CListStage(test), m_Vsl((test.m_Root / "vsl.json").string()) {
        for (unsigned n = 0; n < 3; ++n)
            m_Devices.push_back(IoMemoryTest::IoDrive(n));
    }
    void Lay() override {
        t.Install("plgiomem", "");
        fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libvsl_abstraction.so",
                      t.m_Root / "bin" / "libvsl_abstraction.so");
        t.m_Sim.Load(R"({"controllers": []})");
        for (const IoMemoryTest::SimDevice& device : m_Devices)
            Plug(device);
        Write();
    }
    void Start() override {
        m_Vsl.Install();
        t.StartOnTree();
        ::unsetenv("VSL_STATE");
    }
    std::string Prefix() const override { return "SN"; }
    // The command line shows the serial of the adapter, not of its drive.
    std::string Kind() const override { return "PCI Express adapter"; }
    std::string Table() const override { return "Adapter"; }
    // The number in the adapter's name ("... (N)"), which its events carry.
    std::string Number(const std::string& serial) override {
        const std::string name =
            t.Row("SELECT NAME FROM Adapter WHERE SERIAL_NUMBER = '" + serial + "'");
        const std::size_t open = name.rfind(" (");
        return open == std::string::npos ? name : name.substr(open);
    }

private:
    static std::string Address(const IoMemoryTest::SimDevice& device) {
        char address[16];
        std::snprintf(address, sizeof address, "0000:%02x:00.0",
                      static_cast<unsigned>(std::get<std::uint64_t>(device.values.at("pci_bus"))));
        return address;
    }
    std::vector<IoMemoryTest::SimDevice>& List() override { return m_Devices; }
    std::string SerialOf(const IoMemoryTest::SimDevice& device) const override {
        return std::get<std::string>(device.values.at("serial_number"));
    }
    void Rename(IoMemoryTest::SimDevice& device, const std::string& serial) override {
        device.values["serial_number"] = serial;
    }
    IoMemoryTest::SimDevice New(const std::string& serial) override {
        IoMemoryTest::SimDevice device = IoMemoryTest::IoDrive(m_Next++);
        device.values["serial_number"] = serial;
        return device;
    }
    void Plug(const IoMemoryTest::SimDevice& device) override {
        t.m_Sim.Tree().PciDevice(Address(device), "0x018000", "0x1aed", "0x1005");
    }
    bool Adapters() const override { return true; }
    void Relocate(IoMemoryTest::SimDevice& device) override {
        device.values["pci_bus"] = std::uint64_t{0x70 + m_Moves++};
    }
    void Unplug(const IoMemoryTest::SimDevice& device) override { UnplugPci(Address(device)); }
    void Write() override {
        IoMemoryTest::SimMachine machine;
        machine.devices = m_Devices;
        m_Vsl.Write(machine);
    }

    IoMemoryTest::CIoMemorySimulator m_Vsl;
    std::vector<IoMemoryTest::SimDevice> m_Devices;
    unsigned m_Next = 3;
    unsigned m_Moves = 0;
};

// A Smart Array controller behind its ioctls' stand-in, which keeps what its configuration writes
// say: drives 0 and 1 carry logical drives 0 and 1, drives 2 and 3 are free and come and go, and a
// new drive takes the next drive number.
class FamilyIdentityTest::CSmartArrayStage : public CStage {
public:
    using CStage::CStage;
    void Lay() override {
        t.Install("plgsmartarray", "");
        for (std::uint16_t pd = 0; pd < 4; ++pd)
            Place(pd, "SN-" + std::to_string(pd));
        Write();
    }
    void Start() override { t.StartWithStandIn(); }
    std::string Prefix() const override { return "SN-"; }
    std::vector<std::string> Serials() override {
        std::vector<std::string> serials;
        for (const auto& [pd, serial] : m_Drives)
            serials.push_back(serial);
        return serials;
    }
    std::vector<std::string> Movable() override {
        std::vector<std::string> serials;
        for (const auto& [pd, serial] : m_Drives)
            if (pd >= 2)
                serials.push_back(serial);
        return serials;
    }
    void Remove(const std::string& serial) override {
        const auto found = std::find_if(m_Drives.begin(), m_Drives.end(),
                                        [&](const auto& drive) { return drive.second == serial; });
        ASSERT_NE(found, m_Drives.end()) << serial;
        m_Gone[serial] = found->first;
        m_Drives.erase(found);
        Write({REMOVED});
    }
    void Add(const std::string& serial) override {
        const auto gone = m_Gone.find(serial);
        Place(gone != m_Gone.end() ? gone->second : m_Next++, serial);
        if (gone != m_Gone.end())
            m_Gone.erase(gone);
        Write({INSERTED});
    }
    void Swap(const std::string& serial, const std::string& other) override {
        for (auto& [pd, held] : m_Drives)
            if (held == serial)
                Place(pd, other);
        Write({REMOVED, INSERTED});
    }
    // The labels of the controller's logical drives that have members.
    std::vector<std::string> Volumes() override {
        std::vector<std::string> names;
        for (const auto& [number, configuration] : Replies(0x50))
            if (configuration.size() > 11 && (configuration[10] | configuration[11]) != 0) {
                const std::vector<std::uint8_t> label = Replies(0x10)[number];
                const std::string text = label.size() > 30
                                             ? std::string(label.begin() + 30, label.end())
                                             : std::string();
                names.push_back(text.substr(0, text.find('\0')));
            }
        return names;
    }
    // On the free drives 2 and 3.
    void CreateVolume(const std::string& name) override {
        CreateMirror("SAS adapter", "SN-2", "SN-3", name);
    }
    // Logical drive 1, which the controller numbers 1 again when it is made anew, here with
    // another label on the free drives 2 and 3, an array of its own.
    std::string RemadeVolume() override { return "SA_VD1"; }
    std::string Remake(const std::string&) override {
        m_Labels[1] = "SA_NEW";
        m_One.drives = 0x0C;
        m_One.start = 0;
        Write({CHANGED});
        return "SA_NEW";
    }
    // As the vendor's tool or the controller's set-up leave logical drive 1, each told by the
    // controller's event of a logical drive's change: relabelled, grown, migrated from RAID-1 to
    // RAID-0 on its drives, and an expansion under way that ends at a larger size.
    std::string Take(VxTest::VendorStep step, const std::string& name) override {
        std::string now = name;
        switch (step) {
        case VxTest::VendorStep::Rename:
            now = m_Labels[1] = "SA_R" + std::to_string(++m_Renames);
            break;
        case VxTest::VendorStep::Grow:
            m_One.blocks = 3000;
            break;
        case VxTest::VendorStep::Migrate:
            m_One.tolerance = 0;
            break;
        case VxTest::VendorStep::BeginMigration:
            m_One.status = EXPANDING;
            break;
        case VxTest::VendorStep::EndMigration:
            m_One.status = 0;
            m_One.blocks = 5000;
            break;
        }
        Write({CHANGED});
        return now;
    }
    // A rename is held once the controller took the label (0x57), a delete before the
    // configuration without members (0x51) runs.
    void HoldVendor(Hold hold) override {
        ChangeState([&](rapidjson::Document& state) {
            rapidjson::Value holds(rapidjson::kArrayType);
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("bmic", hold == Hold::AFTER_RENAME ? 0x57 : 0x51, state.GetAllocator());
            entry.AddMember("when",
                            rapidjson::StringRef(hold == Hold::AFTER_RENAME ? "after" : "before"),
                            state.GetAllocator());
            holds.PushBack(entry, state.GetAllocator());
            state.RemoveMember("holds");
            state.RemoveMember("held");
            state.AddMember("holds", holds, state.GetAllocator());
        });
    }
    bool DeleteHeld() override {
        rapidjson::Document state;
        state.Parse(t.m_Sim.State().c_str());
        return !state.HasParseError() && state.HasMember("held") && state["held"].GetUint() > 0;
    }
    void ReleaseVendor() override {
        ChangeState([](rapidjson::Document& state) { state.RemoveMember("holds"); });
    }
    // The array of both logical drives, whose number the controller gives the next array.
    std::string ArrayThatGoes() override { return "Array_A"; }
    void CreateInANewArray(const std::string& name) override { CreateVolume(name); }
    std::size_t ArrayWrites() override { return t.m_Sim.Writes().size(); }
    // The configurations written without members.
    std::size_t VendorDeletes() override {
        const std::vector<SmartArrayTest::BmicWrite> writes = t.m_Sim.Writes();
        return static_cast<std::size_t>(
            std::count_if(writes.begin(), writes.end(), [](const SmartArrayTest::BmicWrite& write) {
                return write.command == 0x51 && write.data.size() > 11 &&
                       (write.data[10] | write.data[11]) == 0;
            }));
    }

private:
    // The drive of the serial at the drive number, with a unique volume id of its own.
    void Place(std::uint16_t pd, const std::string& serial) {
        m_Drives[pd] = serial;
        m_Ids.try_emplace(serial, 0x5000C50000000100ULL + m_Ids.size());
    }
    // The controller's hot-plug events of a drive, which have it rescanned.
    static constexpr std::string_view REMOVED =
        R"({"class": 1, "subclass": 0, "detail": 0, "message": "Hot-plug drive removed"})";
    static constexpr std::string_view INSERTED =
        R"({"class": 1, "subclass": 0, "detail": 1, "message": "Hot-plug drive inserted"})";
    static constexpr std::string_view CHANGED =
        R"({"class": 5, "subclass": 0, "detail": 0, "message": "Logical drive state changed"})";
    // The controller's status code of a logical drive being expanded.
    static constexpr std::uint8_t EXPANDING = 10;
    // The controller's state: the configurable controller of the plugin's tests, with the drives
    // of the stage on its first internal connector and labels on its logical drives, and the
    // events its log holds.
    void Write(const std::vector<std::string_view>& events = {}) {
        using namespace SmartArrayPluginTest;
        ControllerState state = ConfigurableController();
        state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
            .Text(44, "PEYHN0ARHBG0QA")
            .Text(496 + 8, "1I");
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(600, 0);
        for (std::uint16_t pd = 0; pd < 4; ++pd)
            state.Remove(Bmic::IDENTIFY_PHYSICAL_DEVICE, static_cast<std::uint32_t>(pd) << 24);
        for (const auto& [pd, serial] : m_Drives)
            AddPhysicalDrive(state, pd)
                .Text(52, serial)
                .U64(2015, m_Ids.at(serial))
                .Text(112, "1I");
        for (std::uint16_t ld = 0; ld < 2; ++ld)
            state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, ld)
                .Text(30, m_Labels.count(ld) != 0 ? m_Labels.at(ld) : "SA_VD" + std::to_string(ld));
        // Logical drive 1 as the vendor's steps left it.
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1)
            .U8(300, m_One.drives)
            .U32(66, m_One.start)
            .U32(74, m_One.blocks * 2)
            .U32(78, m_One.blocks)
            .U16(12, m_One.tolerance);
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 1).U8(0, m_One.status);
        std::string log;
        for (const std::string_view event : events)
            log += (log.empty() ? "" : ", ") + std::string(event);
        state.Set("events", "[" + log + "]");
        t.m_Sim.Load(Machine({ControllerJson(FIRST, state)}));
    }
    // The stand-in's state as it is, changed so.
    void ChangeState(const std::function<void(rapidjson::Document&)>& change) {
        rapidjson::Document state;
        state.Parse(t.m_Sim.State().c_str());
        ASSERT_FALSE(state.HasParseError());
        change(state);
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        state.Accept(writer);
        t.m_Sim.Load(text.GetString());
    }
    // The controller's replies to a BMIC command by index, as the stand-in left them.
    std::map<std::uint16_t, std::vector<std::uint8_t>> Replies(unsigned command) const {
        std::map<std::uint16_t, std::vector<std::uint8_t>> replies;
        rapidjson::Document state;
        state.Parse(t.m_Sim.State().c_str());
        if (state.HasParseError() || !state.HasMember("controllers"))
            return replies;
        for (const rapidjson::Value& reply : state["controllers"][0]["bmic"].GetArray())
            if (reply["command"].GetUint() == command && reply.HasMember("hex"))
                replies[static_cast<std::uint16_t>(reply["index"].GetUint())] =
                    SmartArrayTest::Hex(reply["hex"].GetString());
        return replies;
    }

    std::map<std::uint16_t, std::string> m_Drives;
    std::map<std::string, std::uint64_t> m_Ids;
    std::map<std::string, std::uint16_t> m_Gone;
    std::uint16_t m_Next = 4;
    std::map<std::uint16_t, std::string> m_Labels; // of logical drives, by number
    // Logical drive 1's configuration: its drives (a map of drive numbers), its first block on
    // them, its blocks on each, its fault tolerance (2: a mirror) and its status code.
    struct {
        std::uint8_t drives = 0x03;
        std::uint32_t start = 1000;
        std::uint32_t blocks = 1000;
        std::uint16_t tolerance = 2;
        std::uint8_t status = 0;
    } m_One;
    int m_Renames = 0;
};

void FamilyIdentityTest::SetUp() {
    FamilyServiceTest::SetUp();
    const std::string& family = GetParam();
    if (LeftOut(IdentityRow::Every))
        return;
    if (family == "AHCI")
        m_Stage = std::make_unique<CAhciStage>(*this);
    else if (family == "NVMe")
        m_Stage = std::make_unique<CNVMeStage>(*this);
    else if (family == "VROC")
        m_Stage = std::make_unique<CVrocStage>(*this);
    else if (family == "Marvell")
        m_Stage = std::make_unique<CMarvellStage>(*this);
    else if (family == "PCIe SSD")
        m_Stage = std::make_unique<CPcieSsdStage>(*this);
    else if (family == "Fusion-io")
        m_Stage = std::make_unique<CFusionIoStage>(*this);
    else if (family == "Smart Array")
        m_Stage = std::make_unique<CSmartArrayStage>(*this);
    ASSERT_TRUE(m_Stage) << family;
}

// A device gives way to another at its place: after the poll that found it the core, the rows
// and REST show the new one, under a command-line address of its own; the others keep theirs. A
// REST id read before names the new device only where it names the place (an adapter's number),
// and otherwise nothing: a write through it is refused.
TEST_P(FamilyIdentityTest, ADeviceSwappedAtItsPlaceIsShownOnEveryPathAfterOnePoll) {
    VX_IDENTITY_ROW(IdentityRow::SwapAtItsPlace);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::string old = m_Stage->Movable().back();
    const std::string other = old + "-NEW";
    const std::string uniqueIdOfOld =
        Row("SELECT UNIQUE_ID FROM Adapter WHERE SERIAL_NUMBER = '" + old + "'");
    m_Stage->Swap(old, other);
    ASSERT_TRUE(Await([&] {
        const std::map<std::string, std::string> shown = AddressesBySerial();
        return shown.count(other) == 1 && shown.count(old) == 0;
    })) << ShellOutput({"-l", "all"});
    // The same poll wrote the rows: no other wait.
    EXPECT_EQ(
        Row("SELECT COUNT(*) FROM " + m_Stage->Table() + " WHERE SERIAL_NUMBER = '" + old + "'"),
        "0");
    const std::map<std::string, CShown> after = Seen();
    ASSERT_EQ(after.count(other), 1u);
    EXPECT_EQ(RestSerial(after.at(other).resource), other);
    EXPECT_NE(after.at(other).address, before.at(old).address);
    for (const auto& [serial, shown] : before) {
        if (serial != old) {
            EXPECT_EQ(after.at(serial), shown) << serial;
        }
    }
    if (after.at(other).resource != before.at(old).resource) {
        EXPECT_EQ(RestSerial(before.at(old).resource), "?");
        EXPECT_TRUE(RefusedAsNotFound(before.at(old).resource)) << before.at(old).resource;
    }
    if (m_Stage->Adapters()) {
        // Nor does its unique id: the device put there shows one of its own.
        EXPECT_NE(Row("SELECT UNIQUE_ID FROM Adapter WHERE SERIAL_NUMBER = '" + other + "'"),
                  uniqueIdOfOld);
        // The REST id of an adapter follows it, not its place: the old device's names nothing.
        const std::string& resource = before.at(old).resource;
        const std::string adapter = resource.substr(0, resource.find("/pds/"));
        EXPECT_NE(after.at(other).resource, resource);
        EXPECT_EQ(RestSerial(adapter), "?") << adapter;
        EXPECT_TRUE(RefusedAsNotFound(resource)) << resource;
    }
}

// A device that is an adapter of its own moves to a PCI function none had: once its row shows the
// new place, its REST id, command-line address, number and unique id (what a task and the start-up
// comparison find it by: the vendor's serial, never the slot) are what they were, the REST id
// names it, and every other device keeps its own.
TEST_P(FamilyIdentityTest, ADeviceMovedToAnotherPlaceKeepsItsRestIdAddressAndNumber) {
    VX_IDENTITY_ROW(IdentityRow::MovedToAnotherPlace);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::string moved = m_Stage->Movable().front();
    const std::string place = m_Stage->Place(moved);
    const auto uniqueIds = [&] {
        return Row("SELECT UNIQUE_ID FROM Adapter WHERE SERIAL_NUMBER = '" + moved + "'") + " " +
               Row("SELECT UNIQUE_ID FROM PhysicalDisk WHERE SERIAL_NUMBER = '" + moved + "'");
    };
    const std::string uniqueId = uniqueIds();
    m_Stage->Move(moved);
    ASSERT_TRUE(Await([&] {
        const std::string now = m_Stage->Place(moved);
        return !now.empty() && now != place && ListsTheMachine();
    })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(uniqueIds(), uniqueId);
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(RestSerial(before.at(moved).resource), moved);
    const std::string& resource = before.at(moved).resource;
    EXPECT_EQ(RestSerial(resource.substr(0, resource.find("/pds/"))), moved);
}

// A boot where a controller moved to another PCI slot while a SATA disk beside it was taken out:
// the controller keeps its unique id (by its serial) and its REST id and address, the start-up
// comparison still runs and tells the disk missing after reboot, and the controller is told
// neither missing nor new.
TEST_P(FamilyIdentityTest, AControllerMovedToAnotherSlotAtABootLeavesTheBootComparedAsEver) {
    VX_IDENTITY_ROW(IdentityRow::MovedAtABoot);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::string moved = m_Stage->Movable().front();
    const std::string place = m_Stage->Place(moved);
    const std::string uniqueId =
        Row("SELECT UNIQUE_ID FROM Adapter WHERE SERIAL_NUMBER = '" + moved + "'");
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    const int told[] = {EVT_PD_MISSING_AFTER_REBOOT, EVT_CTRL_MISSING_AFTER_REBOOT,
                        EVT_CTRL_APPEARED_AFTER_REBOOT};
    std::map<int, std::size_t> counts;
    for (const int event : told)
        counts[event] = LoggedEvents(event);
    m_Stage->Move(moved);
    m_Stage->RemoveBeside();
    m_Token.clear();
    m_Stage->Start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        const std::string now = m_Stage->Place(moved);
        return !now.empty() && now != place && ListsTheMachine();
    })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Row("SELECT UNIQUE_ID FROM Adapter WHERE SERIAL_NUMBER = '" + moved + "'"), uniqueId);
    EXPECT_EQ(Seen(), before);
    EXPECT_TRUE(Await([&] {
        return LoggedEvents(EVT_PD_MISSING_AFTER_REBOOT) > counts[EVT_PD_MISSING_AFTER_REBOOT];
    })) << Read(m_Root / "storage" / "RAIDLog.xml");
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    EXPECT_EQ(LoggedEvents(EVT_CTRL_MISSING_AFTER_REBOOT), counts[EVT_CTRL_MISSING_AFTER_REBOOT]);
    EXPECT_EQ(LoggedEvents(EVT_CTRL_APPEARED_AFTER_REBOOT), counts[EVT_CTRL_APPEARED_AFTER_REBOOT]);
}

// A device is away over two starts, the second after a kill -9, while a new one arrives: nobody
// takes its address or REST id, a write through the id is refused meanwhile, and the device has
// both again when it comes back; every other device keeps its own throughout.
TEST_P(FamilyIdentityTest, ADeviceAwayOverTwoStartsKeepsItsAddressAndRestIdForItsReturn) {
    VX_IDENTITY_ROW(IdentityRow::MissingOverTwoStarts);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    // The first of the machine's devices, which every scan meets first.
    const std::string away = m_Stage->Movable().front();
    const auto othersKept = [&](const char* when) {
        const std::map<std::string, CShown> now = Seen();
        for (const auto& [serial, shown] : before) {
            if (serial != away) {
                EXPECT_EQ(now.count(serial) == 0 ? CShown{} : now.at(serial), shown)
                    << serial << " " << when;
            }
        }
    };
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    m_Stage->Remove(away);
    m_Stage->Start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    othersKept("at the start without it");
    EXPECT_EQ(RestSerial(before.at(away).resource), "?");

    Restart(true);
    const std::string arriving = m_Stage->Fresh(1);
    m_Stage->Add(arriving);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    othersKept("at the second start without it");
    const CShown arrived = Seen().at(arriving);
    EXPECT_NE(arrived.address, before.at(away).address);
    EXPECT_NE(arrived.resource, before.at(away).resource);
    if (!arrived.number.empty()) {
        EXPECT_NE(arrived.number, before.at(away).number);
    }
    EXPECT_EQ(RestSerial(before.at(away).resource), "?");
    EXPECT_TRUE(RefusedAsNotFound(before.at(away).resource)) << before.at(away).resource;

    m_Stage->Add(away);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Seen().at(away), before.at(away));
    EXPECT_EQ(RestSerial(before.at(away).resource), away);
    othersKept("once it came back");
}

// Another plugin numbers the machine's disks too and scans while a device is away and a new one
// arrives: the device has its number, REST id and address again when it comes back.
TEST_P(FamilyIdentityTest, AnotherPluginsScanWhileADeviceIsAwayFreesNothingOfIt) {
    VX_IDENTITY_ROW(IdentityRow::AnotherPluginsScan);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::string away = m_Stage->Movable().front();
    m_Stage->Remove(away);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(m_Stage->OtherPluginScanned()) << ShellOutput({"-l", "all"});
    const std::string arriving = m_Stage->Fresh(1);
    m_Stage->Add(arriving);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    EXPECT_NE(Seen().at(arriving).resource, before.at(away).resource);
    m_Stage->Add(away);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> after = Seen();
    for (const auto& [serial, shown] : before)
        EXPECT_EQ(after.count(serial) == 0 ? CShown{} : after.at(serial), shown) << serial;
    EXPECT_EQ(RestSerial(before.at(away).resource), away);
}

// Logical drives are deleted, created and renamed through REST and the command line, then the
// service restarts: every volume keeps its REST id, its address and its name, the volume created
// after the delete takes none of the deleted one's, its unique id neither (the vendor may give it
// the deleted one's own number), the id of the deleted one names nothing and a DELETE through it is
// refused, and the vendor was asked to delete one volume.
TEST_P(FamilyIdentityTest, AfterADeleteACreateARenameAndARestartEveryVolumeKeepsItsIds) {
    VX_IDENTITY_ROW(IdentityRow::RestartAfterChanges);
    std::set<std::string> listed;
    std::vector<std::string> names;
    BeginListingTheVolumes(listed, &names);
    if (HasFatalFailure())
        return;
    ASSERT_GE(names.size(), 2u);
    const std::string kept = names[0];
    const std::string deleted = names[1];
    const std::map<std::string, CShown> first = VolumesSeen();
    const std::string gone = first.at(deleted).resource;
    const std::string goneUniqueId =
        Row("SELECT UNIQUE_ID FROM LogicalDrive WHERE NAME = '" + deleted + "'");
    const std::string answer =
        Https(gone, {"-H", "Authorization: Bearer " + Token(), "-X", "DELETE"});
    ASSERT_TRUE(Status(answer, '2')) << answer;
    listed.erase(deleted);
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    m_Stage->CreateVolume("NEWVOL");
    listed.insert("NEWVOL");
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const CShown created = VolumesSeen().at("NEWVOL");
    EXPECT_NE(created.resource, gone);
    EXPECT_NE(created.address, first.at(deleted).address);
    // The core binds a task of a missing drive to the drive that shows its unique id.
    EXPECT_NE(Row("SELECT UNIQUE_ID FROM LogicalDrive WHERE NAME = 'NEWVOL'"), goneUniqueId);
    ASSERT_TRUE(Renamed(first.at(kept).resource, "RENAMED"));
    listed.erase(kept);
    listed.insert("RENAMED");
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> before = VolumesSeen();
    EXPECT_EQ(before.at("RENAMED"), first.at(kept));
    EXPECT_EQ(before.at("NEWVOL"), created);

    Restart(false);
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(VolumesSeen(), before);
    for (const auto& [name, shown] : before)
        EXPECT_EQ(RestName(shown.resource), name);
    EXPECT_EQ(RestName(gone), "?");
    const std::string again =
        Https(gone, {"-H", "Authorization: Bearer " + Token(), "-X", "DELETE"});
    EXPECT_FALSE(Status(again, '2')) << again;
    EXPECT_EQ(m_Stage->VendorDeletes(), 1u);
    EXPECT_TRUE(ListsVolumes(listed)) << ShellOutput({"-l", "all"});
}

// A rename through REST changes the volume's name and nothing else: its address, REST id and
// scheduled task (for a family whose volumes take one) stay, across a restart too, and no delete
// or create of a logical drive is told.
TEST_P(FamilyIdentityTest, ARenameChangesTheNameAloneAndTheVolumesTaskStays) {
    VX_IDENTITY_ROW(IdentityRow::RenameKeepsTheObject);
    Begin();
    const std::vector<std::string> names = m_Stage->Volumes();
    ASSERT_TRUE(Await([&] {
        return ListsVolumes({names.begin(), names.end()});
    })) << ShellOutput({"-l", "all"});
    const std::string volume = names.at(0);
    const CShown before = VolumesSeen().at(volume);
    const std::string resource = before.resource;
    // The volume's task, by the id of its row; none where the row is left out.
    const std::string internal =
        Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = '" + volume + "'");
    const auto taskRow = [&] { return Row("SELECT ID FROM Task WHERE OBJECT_ID = " + internal); };
    std::string id;
    if (LeftOut(IdentityRow::RenameKeepsTheTask)) {
        std::printf("[ left out ] the volume's task: %s: %.*s\n", GetParam().c_str(),
                    static_cast<int>(m_Reason.size()), m_Reason.data());
    } else {
        const std::string ld = resource.substr(resource.rfind('/') + 1);
        const std::string adapter =
            Row("SELECT GLOBAL_ADAPTER_NUMBER FROM LogicalDrive WHERE NAME = '" + volume + "'");
        const std::time_t tomorrow = std::time(nullptr) + 86400;
        std::tm local{};
        localtime_r(&tomorrow, &local);
        char start[32];
        std::strftime(start, sizeof start, "%Y-%m-%d %H:%M", &local);
        const std::string task = Https(
            "/api/v1/tasks",
            {"-H", "Authorization: Bearer " + Token(), "-H", "Content-Type: application/json", "-X",
             "POST", "--data",
             R"({"objectType":"ld","adapterID":)" + adapter + R"(,"ldID":)" + ld +
                 R"(,"operation":"start_mdc","frequency":3,"startTime":")" + start + R"("})"});
        ASSERT_TRUE(Status(task, '2')) << task;
        ASSERT_TRUE(Await([&] { return !taskRow().empty(); })) << task;
        id = taskRow();
    }

    for (const char* name : {"RENAMED", "RENAMED_AGAIN"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Renamed(resource, name));
        EXPECT_EQ(RestName(resource), name);
        EXPECT_EQ(VolumesSeen().count(name) == 0 ? CShown{} : VolumesSeen().at(name), before);
        EXPECT_EQ(taskRow(), id);
        if (!id.empty()) {
            // The task's object as REST names it once the rename is done, and as the command
            // line does.
            const std::string path =
                Member(Https("/api/v1/tasks/" + id, {"-H", "Authorization: Bearer " + Token()}),
                       "objectPath");
            EXPECT_NE(path.find(name), std::string::npos) << path;
            EXPECT_EQ(path, Shown(ShellOutput({"-l", "21/" + std::to_string(std::stoi(id) + 19)}),
                                  "Object"));
        }
    }
    Restart(false);
    ASSERT_TRUE(Await([&] { return VolumesSeen().count("RENAMED_AGAIN") == 1; }))
        << ShellOutput({"-l", "all"});
    EXPECT_EQ(VolumesSeen().at("RENAMED_AGAIN"), before);
    EXPECT_EQ(RestName(resource), "RENAMED_AGAIN");
    if (!id.empty()) {
        // The task's object is found again at the start: it is bound, not missing.
        ASSERT_TRUE(Await([&] { return taskRow() == id; })) << Row("SELECT * FROM Task");
        EXPECT_EQ(Member(Https("/api/v1/tasks/" + id, {"-H", "Authorization: Bearer " + Token()}),
                         "status"),
                  "OK");
    }
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    EXPECT_EQ(LoggedEvents(EVT_LOGICALDRIVE_CREATED), 0u);
    EXPECT_EQ(LoggedEvents(EVT_LOGICALDRIVE_DELETED), 0u);
    EXPECT_EQ(LoggedEvents(EVT_TASK_STOP), 0u);
}

// A start reads a part of the machine not at all (a controller that does not answer); the scan
// that reads it when it answers again takes it up: every device and volume has the address and
// REST id of the last full run throughout, and no arrival of an adapter, a disk or a logical drive
// is told for what never went.
TEST_P(FamilyIdentityTest, APartTheStartCouldNotReadIsTakenUpAtItsAddressesWithNoArrival) {
    VX_IDENTITY_ROW(IdentityRow::StartReadInPart);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::vector<std::string> names = m_Stage->Volumes();
    ASSERT_TRUE(Await([&] {
        return ListsVolumes({names.begin(), names.end()});
    })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> volumes = VolumesSeen();
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    const std::size_t arrivals[] = {LoggedEvents(EVT_CTRL_PNPADD), LoggedEvents(EVT_PNPADD),
                                    LoggedEvents(EVT_LOGICALDRIVE_CREATED)};
    m_Stage->FailAPart();
    m_Stage->Start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    // What the start read keeps its addresses and REST ids.
    ASSERT_TRUE(Await([&] { return !AddressesBySerial().empty(); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> partly = Seen();
    for (const auto& [serial, shown] : partly)
        EXPECT_EQ(shown, before.at(serial)) << serial;
    m_Stage->AnswerAgain();
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(VolumesSeen(), volumes);
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    EXPECT_EQ(LoggedEvents(EVT_CTRL_PNPADD), arrivals[0]);
    EXPECT_EQ(LoggedEvents(EVT_PNPADD), arrivals[1]);
    EXPECT_EQ(LoggedEvents(EVT_LOGICALDRIVE_CREATED), arrivals[2]);
}

// The records of ids and numbers damaged between a kill -9 and a start, in each of the ways a
// file can be, one after the other, after changes that a numbering made anew would not give back (a
// family with logical drives deletes a volume and makes another, one without takes the device
// that every scan meets first away): each start tells every record, naming it, and every device
// and volume keeps its address and REST id, the one away too when it comes back; a DELETE
// through a volume's REST id read before the damage deletes that volume.
TEST_P(FamilyIdentityTest, ADamagedRecordIsToldAndEveryIdNamesTheObjectItNamedBefore) {
    VX_IDENTITY_ROW(IdentityRow::DamagedRecord);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    std::set<std::string> listed;
    for (const std::string& name : m_Stage->Volumes())
        listed.insert(name);
    const std::string away = listed.empty() ? m_Stage->Movable().front() : std::string();
    if (!away.empty()) {
        m_Stage->Remove(away);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    } else {
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        const std::string deleted = *std::next(listed.begin());
        ASSERT_TRUE(Deleted(VolumesSeen().at(deleted).resource));
        listed.erase(deleted);
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        m_Stage->CreateVolume("NEWVOL");
        listed.insert("NEWVOL");
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    }
    const std::map<std::string, CShown> volumes = VolumesSeen();
    const std::vector<fs::path> records = Records();
    ASSERT_FALSE(records.empty());

    // Each between a kill -9 and a start: the records as their last write left them (a stop's
    // would only write them once more, and waits for the clients' instances).
    for (const VxTest::RecordDamage damage : VxTest::RECORD_DAMAGES) {
        SCOPED_TRACE(VxTest::Name(damage));
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        m_Token.clear();
        // Each from the copy beside the record, which the last write left whole.
        for (const fs::path& record : records)
            VxTest::Damage(record.string(), damage,
                           {.garbling = VxTest::CDamageWay::Garbling::ONE_BIT_OF_THE_BODY,
                            .unreadable = VxTest::CDamageWay::Unreadable::LINK_LOOP,
                            .textOf = record.string() + ".copy"});
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        for (const fs::path& record : records)
            EXPECT_TRUE(ToldDamaged(record, VxTest::KeptRecordProblem(damage)))
                << record << Read(m_Root / "service.out");
        const std::map<std::string, CShown> now = Seen();
        for (const auto& [serial, shown] : before) {
            if (serial != away) {
                EXPECT_EQ(now.count(serial) == 0 ? CShown{} : now.at(serial), shown) << serial;
                EXPECT_EQ(RestSerial(shown.resource), serial) << shown.resource;
            }
        }
        if (!away.empty()) {
            EXPECT_EQ(RestSerial(before.at(away).resource), "?");
        }
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        EXPECT_EQ(VolumesSeen(), volumes);
    }
    if (!away.empty()) {
        m_Stage->Add(away);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        EXPECT_EQ(Seen().at(away), before.at(away));
    } else {
        const std::string target = *listed.begin();
        ASSERT_TRUE(Deleted(volumes.at(target).resource));
        listed.erase(target);
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        const std::vector<std::string> left = m_Stage->Volumes();
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), listed);
    }
}

// A logical drive deleted with the vendor's own tool while the service is stopped (the platform's
// set-up screen before a boot), and another made under its key on its disks: the start shows the
// new one under a REST id and a command-line address of its own and tells the old one missing and
// the new one new, every other volume keeps its own, and a rename through the old one's REST id or
// address, read before the stop, is refused and never reaches the new one.
TEST_P(FamilyIdentityTest, AVolumeMadeAgainUnderItsKeyWhileStoppedIsAnotherObject) {
    VX_IDENTITY_ROW(IdentityRow::RemadeWhileStopped);
    std::set<std::string> listed;
    BeginListingTheVolumes(listed);
    if (HasFatalFailure())
        return;
    const std::string old = m_Stage->RemadeVolume();
    const std::map<std::string, CShown> before = VolumesSeen();
    ASSERT_EQ(before.count(old), 1u);
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    const std::size_t told[] = {LoggedEvents(EVT_LD_MISSING_AFTER_REBOOT),
                                LoggedEvents(EVT_LD_APPEARED_AFTER_REBOOT)};
    const std::string made = m_Stage->Remake(old);
    listed.erase(old);
    listed.insert(made);
    m_Stage->Start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> after = VolumesSeen();
    EXPECT_NE(after.at(made).resource, before.at(old).resource);
    EXPECT_NE(after.at(made).address, before.at(old).address);
    for (const auto& [name, shown] : before) {
        if (name != old) {
            EXPECT_EQ(after.count(name) == 0 ? CShown{} : after.at(name), shown) << name;
        }
    }
    EXPECT_NE(RestName(before.at(old).resource), made);
    EXPECT_FALSE(Renamed(before.at(old).resource, "THROUGH_REST"));
    EXPECT_NE(ShellRename(before.at(old).address, "THROUGH_SHELL"), 0);
    const std::vector<std::string> now = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), listed);
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    EXPECT_GT(LoggedEvents(EVT_LD_MISSING_AFTER_REBOOT), told[0]);
    EXPECT_GT(LoggedEvents(EVT_LD_APPEARED_AFTER_REBOOT), told[1]);
}

// The vendor takes one step after another on a logical drive (the one with a task, where the
// family's drives take one) that keeps what the drive is: renamed with its own tool while the
// service runs and while it is stopped (also while every copy of the records of ids is lost with
// the object database), grown and migrated while it is stopped, a migration the
// running service sees begin that ends while it is stopped. After each the drive keeps its REST
// id, command-line address, row and task, and the step is told as what it is; no delete or create
// of a logical drive, nor one missing or new after a reboot, is ever told.
TEST_P(FamilyIdentityTest, ALogicalDriveIsFollowedThroughEveryStepItsVendorTakesSeenOrNot) {
    VX_IDENTITY_ROW(IdentityRow::FollowedThroughTheVendorsSteps);
    using VxTest::VendorStep;
    std::set<std::string> listed;
    BeginListingTheVolumes(listed);
    if (HasFatalFailure())
        return;
    const CTasked tasked = TaskedVolume();
    std::string volume = tasked.volume;
    const std::string& task = tasked.task;
    const std::string& internal = tasked.internal;
    ASSERT_FALSE(internal.empty()) << volume;
    const CShown before = VolumesSeen().at(volume);
    const int untold[] = {EVT_LOGICALDRIVE_CREATED, EVT_LOGICALDRIVE_DELETED,
                          EVT_LD_MISSING_AFTER_REBOOT, EVT_LD_APPEARED_AFTER_REBOOT, EVT_TASK_STOP};
    std::map<int, std::size_t> counts;
    for (const int event : untold)
        counts[event] = LoggedEvents(event);
    const struct {
        const char* what;
        VendorStep step;
        bool stopped;
        std::vector<int> told; // one of them
        // Every copy of the records of ids lost with the object database while stopped.
        bool lost = false;
    } steps[] = {
        {"renamed with the vendor's tool while the service runs",
         VendorStep::Rename,
         false,
         {EVT_LOGICALDRIVE_NAME_CHANGED}},
        {"renamed with the vendor's tool while the service is stopped",
         VendorStep::Rename,
         true,
         {EVT_LOGICALDRIVE_NAME_CHANGED}},
        {"renamed with the vendor's tool while the service is stopped and every copy of the "
         "records of ids is lost with the database",
         VendorStep::Rename,
         true,
         {EVT_LOGICALDRIVE_NAME_CHANGED},
         true},
        {"grown while the service is stopped", VendorStep::Grow, true, {EVT_LD_PROP_CHANGE}},
        {"migrated while the service is stopped",
         VendorStep::Migrate,
         true,
         {EVT_MIGRATION_FINISHED}},
        {"a migration seen beginning", VendorStep::BeginMigration, false, {}},
        {"that migration ended while the service is stopped",
         VendorStep::EndMigration,
         true,
         {EVT_MIGRATION_FINISHED, EVT_LD_PROP_CHANGE}},
        {"renamed with the vendor's tool while the service is stopped and every copy of the "
         "records of ids is lost with the database, after every other step",
         VendorStep::Rename,
         true,
         {EVT_LOGICALDRIVE_NAME_CHANGED},
         true},
    };
    // Whether the drive offers the task's operation still: a step that took it away leaves it so.
    bool offered = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (const std::string_view reason = StepLeftOut(step.step); !reason.empty()) {
            std::printf("[ left out ] %s: %s: %.*s\n", step.what, GetParam().c_str(),
                        static_cast<int>(reason.size()), reason.data());
            continue;
        }
        std::map<int, std::size_t> told;
        for (const int event : step.told)
            told[event] = LoggedEvents(event);
        const std::string row = Row("SELECT * FROM LogicalDrive WHERE INTERNAL_ID = " + internal);
        if (step.lost) {
            std::vector<fs::path> records;
            for (const fs::path& record : Records())
                if (record.filename().string().rfind("identities-", 0) == 0)
                    records.push_back(record);
            ASSERT_NO_FATAL_FAILURE(StopAndLoseEveryCopy(records));
            m_Token.clear();
        } else if (step.stopped) {
            kill(m_Pid, SIGTERM);
            ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
            m_Token.clear();
        }
        const std::string now = m_Stage->Take(step.step, volume);
        listed.erase(volume);
        listed.insert(now);
        volume = now;
        if (step.stopped) {
            m_Stage->Start();
            ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        }
        // The drive's row shows the step: the scan after it has been kept.
        ASSERT_TRUE(Await([&] {
            return ListsVolumes(listed) &&
                   Row("SELECT * FROM LogicalDrive WHERE INTERNAL_ID = " + internal) != row;
        })) << ShellOutput({"-l", "all"})
            << Row("SELECT * FROM LogicalDrive");
        EXPECT_EQ(VolumesSeen().at(volume), before);
        EXPECT_EQ(RestName(before.resource), volume);
        if (!task.empty()) {
            const bool offeredBefore = offered;
            offered = offered && m_Stage->KeepsTheTasksOperation(step.step);
            EXPECT_TRUE(TaskOnItsObject(task, internal, offered ? "OK" : "NOT_SUPPORTED"));
            if (offeredBefore && !offered) {
                // Told once, in words, as a task its drive does not offer now, and at no later
                // start, also one that lost the database.
                EXPECT_TRUE(Await(
                    [&] { return LoggedEvents(EVT_TASK_STOP) == counts[EVT_TASK_STOP] + 1; }));
                ++counts[EVT_TASK_STOP];
            }
        }
        if (!step.told.empty()) {
            EXPECT_TRUE(Await([&] {
                return std::any_of(told.begin(), told.end(), [&](const auto& event) {
                    return LoggedEvents(event.first) > event.second;
                });
            })) << "told as none of what it is";
        }
        for (const int event : untold)
            EXPECT_EQ(LoggedEvents(event), counts[event]) << event;
    }
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    for (const int event : untold)
        EXPECT_EQ(LoggedEvents(event), counts[event])
            << event << "\n"
            << [&] {
                   std::string lines;
                   for (const std::string& line :
                        LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), event))
                       lines += line + "\n";
                   return lines;
               }();
}

// The vendor deletes a logical drive (the one with a task, where the family's drives take one) and
// makes another under its key on other disks between two polls: the new one shows under a REST
// id, an address and a row of its own, a write through the old REST id or address is refused and
// reaches the vendor nowhere, and the task is never bound to the new drive: it is held, as a
// start holds the task of a drive made again while the service was stopped, and told, and stays
// so across a restart.
TEST_P(FamilyIdentityTest, ALogicalDriveMadeAgainOnOtherDisksBetweenTwoPollsIsAnotherObject) {
    VX_IDENTITY_ROW(IdentityRow::RemadeBetweenTwoPolls);
    std::set<std::string> listed;
    BeginListingTheVolumes(listed);
    if (HasFatalFailure())
        return;
    const CTasked tasked = TaskedVolume();
    std::string volume = tasked.volume;
    const std::string& task = tasked.task;
    const std::string& internal = tasked.internal;
    const std::string uniqueId =
        Row("SELECT UNIQUE_ID FROM LogicalDrive WHERE INTERNAL_ID = " + internal);
    const CShown before = VolumesSeen().at(volume);
    const std::size_t stopped = LoggedEvents(EVT_TASK_STOP);
    const std::string made = m_Stage->Remake(volume);
    listed.erase(volume);
    listed.insert(made);
    std::string remade;
    ASSERT_TRUE(Await([&] {
        remade = Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = '" + made + "'");
        return ListsVolumes(listed) && !remade.empty() && remade != internal;
    })) << ShellOutput({"-l", "all"})
        << Row("SELECT * FROM LogicalDrive");
    const CShown after = VolumesSeen().at(made);
    EXPECT_NE(after.resource, before.resource);
    EXPECT_NE(after.address, before.address);
    EXPECT_NE(RestName(before.resource), made);
    EXPECT_FALSE(Renamed(before.resource, "THROUGH_REST"));
    EXPECT_NE(ShellRename(before.address, "THROUGH_SHELL"), 0);
    const std::vector<std::string> now = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), listed);
    if (!task.empty()) {
        EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + remade), "0");
        EXPECT_TRUE(Await([&] { return LoggedEvents(EVT_TASK_STOP) > stopped; }));
        EXPECT_FALSE(
            Member(Https("/api/v1/tasks/" + task, {"-H", "Authorization: Bearer " + Token()}),
                   "objectId") == remade);
        EXPECT_TRUE(TaskHeld(task, uniqueId));
        Restart(false);
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        EXPECT_TRUE(TaskHeld(task, uniqueId)) << "after a restart";
        EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " +
                      Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = '" + made + "'")),
                  "0");
    }
}

// Both files of the records of ids and numbers lost between a kill -9 and a start, in each of the
// ways a file can be, after changes that a numbering made anew would not give back (as the damaged
// record's row): each start tells both files of every record, naming each, and every device and
// volume keeps its address and REST id, from the record's image in the object database; a rename
// through a volume's address and a DELETE through its REST id read before reach that volume, and
// one through a deleted volume's REST id is refused.
TEST_P(FamilyIdentityTest, ARecordLostInBothFilesIsToldAndEveryIdNamesTheObjectItNamedBefore) {
    VX_IDENTITY_ROW(IdentityRow::RecordLostInBothFiles);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    std::set<std::string> listed;
    for (const std::string& name : m_Stage->Volumes())
        listed.insert(name);
    const std::string away = listed.empty() ? m_Stage->Movable().front() : std::string();
    std::string gone;
    if (!away.empty()) {
        m_Stage->Remove(away);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    } else {
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        const std::string deleted = *std::next(listed.begin());
        gone = VolumesSeen().at(deleted).resource;
        ASSERT_TRUE(Deleted(gone));
        listed.erase(deleted);
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        m_Stage->CreateVolume("NEWVOL");
        listed.insert("NEWVOL");
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    }
    std::map<std::string, CShown> volumes = VolumesSeen();
    const std::vector<fs::path> records = Records();
    ASSERT_FALSE(records.empty());

    for (const VxTest::RecordDamage damage : VxTest::RECORD_DAMAGES) {
        SCOPED_TRACE(VxTest::Name(damage));
        ASSERT_TRUE(ImagesCaughtUp()) << Row("SELECT NAME FROM KeptRecord");
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        m_Token.clear();
        for (const fs::path& record : records)
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                VxTest::Damage(file, damage,
                               {.garbling = VxTest::CDamageWay::Garbling::ONE_BIT_OF_THE_BODY,
                                .unreadable = VxTest::CDamageWay::Unreadable::LINK_LOOP,
                                .textOf = {}});
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        for (const fs::path& record : records)
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                ASSERT_TRUE(ToldDamaged(file, VxTest::KeptRecordProblem(damage)))
                    << file << Read(m_Root / "service.out");
        const std::map<std::string, CShown> now = Seen();
        for (const auto& [serial, shown] : before) {
            if (serial != away) {
                EXPECT_EQ(now.count(serial) == 0 ? CShown{} : now.at(serial), shown) << serial;
                EXPECT_EQ(RestSerial(shown.resource), serial) << shown.resource;
            }
        }
        if (!away.empty()) {
            EXPECT_EQ(RestSerial(before.at(away).resource), "?");
        }
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        EXPECT_EQ(VolumesSeen(), volumes);
        // The files readable again for the next round: a record left as it is at a start is
        // written to its copy alone.
        for (const fs::path& record : records)
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                if (fs::is_symlink(file) || fs::is_directory(file)) {
                    fs::remove_all(file);
                }
    }
    if (!away.empty()) {
        m_Stage->Add(away);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        EXPECT_EQ(Seen().at(away), before.at(away));
        return;
    }
    // Through the ids read before the loss: a rename reaches its volume, a DELETE its own, and
    // one of the deleted volume nothing.
    const std::string renamed = *listed.begin();
    const std::string target = *std::next(listed.begin());
    ASSERT_EQ(ShellRename(volumes.at(renamed).address, "RENAMED"), 0);
    listed.erase(renamed);
    listed.insert("RENAMED");
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(VolumesSeen().at("RENAMED"), volumes.at(renamed));
    EXPECT_FALSE(Deleted(gone));
    ASSERT_TRUE(Deleted(volumes.at(target).resource));
    listed.erase(target);
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::vector<std::string> left = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), listed);
}

// Every copy of the records of ids and numbers lost with the object database between a stop and
// a start, the snapshots kept, while the vendor made a logical drive again on other disks (the
// families with logical drives): the start tells each file of each plugin's record lost; every
// object the last local snapshot vouches for, found as it saw it, keeps its REST id, command-line
// address and task and is told neither missing nor new; the drive made again is another object,
// under a REST id and an address no object had, a write through the old drive's ids reaches no
// object, and its task (where the family's drives take one) is held, bound to nothing, and told.
TEST_P(FamilyIdentityTest, EveryCopyOfTheRecordsLostIsTakenBackFromWhatTheSnapshotVouchesFor) {
    VX_IDENTITY_ROW(IdentityRow::EveryCopyLost);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::vector<std::string> names = m_Stage->Volumes();
    std::set<std::string> listed(names.begin(), names.end());
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> volumes = VolumesSeen();
    const CTasked tasked = volumes.empty() ? CTasked{} : TaskedVolume();
    const std::string uniqueId =
        tasked.internal.empty()
            ? std::string()
            : Row("SELECT UNIQUE_ID FROM LogicalDrive WHERE INTERNAL_ID = " + tasked.internal);
    const std::string old = volumes.empty() ? std::string() : m_Stage->RemadeVolume();
    std::vector<fs::path> records;
    for (const fs::path& record : Records())
        if (record.filename().string().rfind("identities-", 0) == 0)
            records.push_back(record);
    ASSERT_FALSE(records.empty());
    ASSERT_NO_FATAL_FAILURE(StopAndLoseEveryCopy(records));
    const int counted[] = {EVT_LD_MISSING_AFTER_REBOOT,    EVT_LD_APPEARED_AFTER_REBOOT,
                           EVT_PD_MISSING_AFTER_REBOOT,    EVT_CTRL_MISSING_AFTER_REBOOT,
                           EVT_CTRL_APPEARED_AFTER_REBOOT, EVT_TASK_STOP};
    std::map<int, std::size_t> counts;
    for (const int event : counted)
        counts[event] = LoggedEvents(event);
    const std::string made = old.empty() ? std::string() : m_Stage->Remake(old);
    if (!old.empty()) {
        listed.erase(old);
        listed.insert(made);
    }
    ASSERT_NO_FATAL_FAILURE(StartAfterTheLoss(records));
    // Every device keeps what it showed, and its REST id names it.
    EXPECT_EQ(Seen(), before);
    for (const auto& [serial, shown] : before) {
        if (!shown.resource.empty()) {
            EXPECT_EQ(RestSerial(shown.resource), serial) << shown.resource;
        }
    }
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> after = VolumesSeen();
    for (const auto& [name, shown] : volumes)
        if (name != old) {
            EXPECT_EQ(after.at(name), shown) << name;
            EXPECT_EQ(RestName(shown.resource), name) << shown.resource;
        }
    if (!old.empty()) {
        for (const auto& [name, shown] : volumes) {
            EXPECT_NE(after.at(made).address, shown.address) << made << " has " << name << "'s";
            EXPECT_NE(after.at(made).resource, shown.resource) << made << " has " << name << "'s";
        }
        EXPECT_NE(RestName(volumes.at(old).resource), made);
        EXPECT_FALSE(Renamed(volumes.at(old).resource, "THROUGH_REST"));
        EXPECT_NE(ShellRename(volumes.at(old).address, "THROUGH_SHELL"), 0);
    }
    const std::vector<std::string> left = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), listed);
    if (!tasked.task.empty() && tasked.volume != old) {
        EXPECT_TRUE(TaskOnItsObject(tasked.task, tasked.internal));
    } else if (!tasked.task.empty()) {
        const std::string read =
            Https("/api/v1/tasks/" + tasked.task, {"-H", "Authorization: Bearer " + Token()});
        const std::string bound = Row("SELECT NAME FROM LogicalDrive WHERE INTERNAL_ID = '" +
                                      Member(read, "objectId") + "'");
        EXPECT_NE(Member(read, "status"), "OK") << read;
        EXPECT_TRUE(bound.empty()) << "the task is bound to " << bound;
        EXPECT_TRUE(TaskHeld(tasked.task, uniqueId));
        EXPECT_TRUE(Await([&] { return LoggedEvents(EVT_TASK_STOP) > counts[EVT_TASK_STOP]; }));
        ++counts[EVT_TASK_STOP];
    }
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    // Only the drive made again is told missing and new.
    if (!old.empty()) {
        ++counts[EVT_LD_MISSING_AFTER_REBOOT];
        ++counts[EVT_LD_APPEARED_AFTER_REBOOT];
    }
    for (const int event : counted)
        EXPECT_EQ(LoggedEvents(event), counts[event]) << event;
}

// Every copy of every record of ids and numbers lost with the object database, the system's disk
// numbers too, while a device was taken out (the families without logical drives) and the service
// stopped: the start tells each file lost; every REST id and command-line address read before
// names the object it named or none, so that a write through the one of the device taken out
// reaches no other device; where the disk numbers were lost, every disk numbered then takes a
// REST id past any the lost file can have held.
TEST_P(FamilyIdentityTest, EveryCopyOfEveryRecordLostGivesNoObjectAnotherObjectsNumber) {
    VX_IDENTITY_ROW(IdentityRow::EveryCopyLost);
    Begin();
    const std::map<std::string, CShown> before = Seen();
    const std::string away = m_Stage->Volumes().empty() ? m_Stage->Movable().front() : "";
    const std::vector<fs::path> records = Records();
    ASSERT_FALSE(records.empty());
    ASSERT_NO_FATAL_FAILURE(StopAndLoseEveryCopy(records));
    if (!away.empty())
        m_Stage->Remove(away);
    ASSERT_NO_FATAL_FAILURE(StartAfterTheLoss(records));
    const bool disksLost = std::any_of(records.begin(), records.end(), [](const fs::path& r) {
        return r.filename() == "diskNumbers.txt";
    });
    const std::map<std::string, CShown> now = Seen();
    for (const auto& [serial, shown] : before) {
        SCOPED_TRACE(serial);
        const std::string named = RestSerial(shown.resource);
        EXPECT_TRUE(named == serial || named == "?") << shown.resource << " names " << named;
        for (const auto& [other, seen] : now)
            if (other != serial) {
                EXPECT_NE(seen.address, shown.address) << other << " has " << serial << "'s";
                EXPECT_NE(seen.resource, shown.resource) << other << " has " << serial << "'s";
            }
        if (serial == away) {
            EXPECT_TRUE(RefusedAsNotFound(shown.resource)) << shown.resource;
        } else if (disksLost && now.at(serial).resource != shown.resource) {
            const std::string& resource = now.at(serial).resource;
            EXPECT_GE(std::stoi(resource.substr(resource.rfind('/') + 1)), 1024) << resource;
        }
    }
}

// The system's disk numbers lost with the object database between a stop and a start, the
// snapshots kept, in each of the ways the row names: each start lists every disk under the REST id
// and address it had, and a disk new after the loss takes a REST id past any the service gave
// before; taken out again before the next loss, its number is still given to no other disk.
TEST_P(FamilyIdentityTest, DiskNumbersLostInEveryCopyAreTakenBackAndNoneIsGivenTwice) {
    VX_IDENTITY_ROW(IdentityRow::DiskNumbersLost);
    Begin();
    const fs::path record = m_Root / "storage" / "diskNumbers.txt";
    const auto number = [](const std::string& resource) {
        return std::stoi(resource.substr(resource.rfind('/') + 1));
    };
    int highest = -1;
    for (const auto& [serial, shown] : Seen())
        highest = std::max(highest, number(shown.resource));
    const struct {
        const char* what;
        bool damaged;
    } losses[] = {
        {"removed in every copy", false},
        {"removed in every copy again, after a disk numbered past the loss went", false},
        {"damaged in every copy", true},
    };
    int added = 0;
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.what);
        const std::map<std::string, CShown> before = Seen();
        ASSERT_NO_FATAL_FAILURE(StopAndLoseEveryCopy({record}));
        if (loss.damaged) {
            for (const std::string& file : {record.string(), record.string() + ".copy"})
                std::ofstream(file, std::ios::trunc) << "\x01 not it\n";
            m_Token.clear();
            m_Stage->Start();
            ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
            ASSERT_TRUE(ListsTheMachine())
                << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
        } else {
            ASSERT_NO_FATAL_FAILURE(StartAfterTheLoss({record}));
        }
        EXPECT_EQ(Seen(), before);
        for (const auto& [serial, shown] : before)
            EXPECT_EQ(RestSerial(shown.resource), serial) << shown.resource;
        const std::string fresh = m_Stage->Fresh(++added);
        m_Stage->Add(fresh);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        const int given = number(Seen().at(fresh).resource);
        EXPECT_GT(given, highest) << fresh;
        highest = std::max(highest, given);
        m_Stage->Remove(fresh);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    }
}

// The service killed while the vendor acts on a volume (the one with a task where the family's
// volumes take one): once the vendor renamed it, before the answer; then, asked to delete it,
// before the vendor did. At each next start the volume, under the name the vendor gives it, keeps
// its REST id, command-line address and task.
TEST_P(FamilyIdentityTest, AVolumeKeepsItsIdsAndTaskWhenAKillComesWhileTheVendorActs) {
    VX_IDENTITY_ROW(IdentityRow::KillWhileTheVendorActs);
    std::set<std::string> listed;
    std::vector<std::string> names;
    BeginListingTheVolumes(listed, &names);
    if (HasFatalFailure())
        return;
    std::string volume = names.at(0);
    std::string task;
    std::string internal;
    if (!LeftOut(IdentityRow::RenameKeepsTheTask)) {
        const std::vector<CStage::CTaskTarget> targets = m_Stage->TaskTargets();
        ASSERT_FALSE(targets.empty());
        internal = Row(targets[0].row);
        volume = Row("SELECT NAME FROM LogicalDrive WHERE INTERNAL_ID = " + internal);
        const std::time_t tomorrow = std::time(nullptr) + 86400;
        std::tm local{};
        localtime_r(&tomorrow, &local);
        char start[32];
        std::strftime(start, sizeof start, "%Y-%m-%d %H:%M", &local);
        const std::string made = Https(
            "/api/v1/tasks", {"-H", "Authorization: Bearer " + Token(), "-H",
                              "Content-Type: application/json", "-X", "POST", "--data",
                              "{" + targets[0].object + R"(,"operation":")" + targets[0].operation +
                                  R"(","frequency":3,"startTime":")" + start + R"("})"});
        ASSERT_TRUE(Status(made, '2')) << made;
        ASSERT_TRUE(Await([&] {
            task = Row("SELECT ID FROM Task WHERE OBJECT_ID = " + internal);
            return !task.empty();
        }));
    }
    const CShown before = VolumesSeen().at(volume);
    // Killed once the vendor holds the change, with the client's request still unanswered.
    const auto killWhileHeld = [&](const std::function<bool()>& held,
                                   const std::function<std::string()>& request) {
        std::future<std::string> answer = std::async(std::launch::async, request);
        const bool holding = Await(held);
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        m_Token.clear();
        m_Stage->ReleaseVendor();
        answer.wait();
        ASSERT_TRUE(holding) << ShellOutput({"-l", "all"});
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    };
    const auto kept = [&](const std::string& name, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        EXPECT_EQ(VolumesSeen().at(name), before);
        EXPECT_EQ(RestName(before.resource), name);
        if (task.empty())
            return;
        EXPECT_EQ(Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = '" + name + "'"),
                  internal);
        std::string read;
        EXPECT_TRUE(Await([&] {
            read = Https("/api/v1/tasks/" + task, {"-H", "Authorization: Bearer " + Token()});
            return Member(read, "objectId") == internal && Member(read, "status") == "OK";
        })) << read;
    };

    m_Stage->HoldVendor(CStage::Hold::AFTER_RENAME);
    killWhileHeld(
        [&] {
            const std::vector<std::string> now = m_Stage->Volumes();
            return std::find(now.begin(), now.end(), "RENAMED") != now.end();
        },
        [&, token = Token()] {
            return Https(before.resource + "/name", {"-H", "Authorization: Bearer " + token, "-H",
                                                     "Content-Type: application/json", "-X", "PUT",
                                                     "--data", R"({"value":"RENAMED"})"});
        });
    listed.erase(volume);
    listed.insert("RENAMED");
    kept("RENAMED", "after a kill once the vendor renamed it");

    m_Stage->HoldVendor(CStage::Hold::BEFORE_DELETE);
    killWhileHeld(
        [&] { return m_Stage->DeleteHeld(); },
        [&, token = Token()] {
            return Https(before.resource, {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
        });
    kept("RENAMED", "after a kill before the vendor deleted it");
    const std::vector<std::string> now = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), listed);
}

// One file of each record made immutable while the other stays writable, the record first, then
// its copy: a new device is seen as ever and the file is told on the console and as event 11120
// naming it; once it can be written it is written again, and told so, without another change, so
// that a start after a kill -9 that finds only it (the other one removed) gives every device the
// address and REST id it had.
TEST_P(FamilyIdentityTest, AFileOfARecordThatCannotBeWrittenIsToldAndWrittenAgainOnceItCan) {
    VX_IDENTITY_ROW(IdentityRow::OneFileUnwritable);
    Begin();
    const std::vector<fs::path> records = Records();
    ASSERT_FALSE(records.empty());
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "the copy" : "the record");
        const auto fileOf = [&](const fs::path& record) {
            return copy ? record.string() + ".copy" : record.string();
        };
        std::vector<std::string> frozen;
        struct CThaw {
            std::vector<std::string>& files;
            ~CThaw() {
                for (const std::string& file : files)
                    VxTest::SetImmutable(file, false);
            }
        } thaw{frozen};
        for (const fs::path& record : records) {
            if (!VxTest::SetImmutable(fileOf(record), true))
                GTEST_SKIP() << "the file system of " << m_Root << " keeps no immutable flag";
            frozen.push_back(fileOf(record));
        }
        // The generation each record's other file has now.
        const auto otherOf = [&](const fs::path& record) {
            return copy ? record.string() : record.string() + ".copy";
        };
        std::map<std::string, std::string> generations;
        for (const fs::path& record : records)
            generations[record.string()] = GenerationOf(otherOf(record));
        const std::string arriving = m_Stage->Fresh(copy ? 2 : 1);
        m_Stage->Add(arriving);
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        // Every record the arrival changed (its other file took a write) tells the file that
        // could not take it, on the console and as the event, naming it; an unchanged record (of
        // another plugin) writes nothing and tells nothing.
        const auto toldUnwritten = [&](const std::string& file) {
            if (Read(m_Root / "service.out").find("The record " + file + " cannot be written") ==
                std::string::npos)
                return false;
            for (const std::string& line :
                 LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), EVT_RECORD_NOT_WRITTEN))
                if (line.find(file) != std::string::npos)
                    return true;
            return false;
        };
        std::size_t changed = 0;
        ASSERT_TRUE(Await([&] {
            changed = 0;
            for (const fs::path& record : records) {
                if (GenerationOf(otherOf(record)) == generations[record.string()])
                    continue;
                ++changed;
                if (!toldUnwritten(fileOf(record)))
                    return false;
            }
            return changed != 0;
        })) << Read(m_Root / "service.out");
        const std::map<std::string, CShown> seen = Seen();
        for (const std::string& file : frozen)
            VxTest::SetImmutable(file, false);
        frozen.clear();
        // Written again, and told so, each file that was told it could not be.
        ASSERT_TRUE(Await([&] {
            const std::string out = Read(m_Root / "service.out");
            for (const fs::path& record : records) {
                if (FileText(record) != FileText(record.string() + ".copy"))
                    return false;
                if (out.find("The record " + fileOf(record) + " cannot be written") !=
                        std::string::npos &&
                    out.find("The record " + fileOf(record) + " is written again") ==
                        std::string::npos)
                    return false;
            }
            return true;
        })) << Read(m_Root / "service.out");
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        m_Token.clear();
        for (const fs::path& record : records)
            fs::remove(copy ? record : fs::path(record.string() + ".copy"));
        Row("DELETE FROM KeptRecord");
        m_Stage->Start();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
        EXPECT_EQ(Seen(), seen);
        EXPECT_EQ(RestSerial(seen.at(arriving).resource), arriving);
    }
}

// The records of ids and numbers cannot be written (made immutable). A new device is seen with an
// address and REST id that no other object has after a kill -9 while the records still cannot be
// written, or (a disk of the system's numbering) not before its number is written; once they can
// be written, each new device keeps its address and REST id across a kill -9. A DELETE and a
// rename of a volume are refused and change nothing, or, answered done, are kept across a kill -9
// (the renamed volume keeps its ids, the deleted one's REST id names no volume made after it).
TEST_P(FamilyIdentityTest, AChangeTheRecordCannotTakeIsRefusedOrKeptAcrossAKill) {
    VX_IDENTITY_ROW(IdentityRow::UnwritableRecord);
    Begin();
    std::vector<std::string> frozen;
    const auto thaw = [&] {
        for (const std::string& file : frozen)
            VxTest::SetImmutable(file, false);
        frozen.clear();
    };
    struct CThaw {
        std::function<void()> thaw;
        ~CThaw() { thaw(); }
    } thawed{thaw};
    const auto freeze = [&] {
        for (const fs::path& record : Records())
            for (const std::string& file : {record.string(), record.string() + ".copy"}) {
                if (!VxTest::SetImmutable(file, true))
                    return false;
                frozen.push_back(file);
            }
        return !frozen.empty();
    };
    if (!freeze())
        GTEST_SKIP() << "the file system of " << m_Root << " keeps no immutable flag";

    // A new device while the records cannot be written: listed with an id the records count as
    // given already, or not before its number is written.
    const std::string arriving = m_Stage->Fresh(1);
    const std::string unnumbered =
        "The record " + (m_Root / "storage" / "diskNumbers.txt").string() + " cannot be written";
    const auto toldUnnumbered = [&] {
        const std::string out = Read(m_Root / "service.out");
        std::size_t count = 0;
        for (std::size_t at = out.find(unnumbered); at != std::string::npos;
             at = out.find(unnumbered, at + 1))
            ++count;
        return count;
    };
    m_Stage->Add(arriving);
    ASSERT_TRUE(Await([&] {
        return AddressesBySerial().count(arriving) == 1 || toldUnnumbered() == 1;
    })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> seen = Seen();
    const CShown early = seen.count(arriving) == 1 ? seen.at(arriving) : CShown{};

    // Killed while the records cannot be written; the device goes and another comes first: it
    // takes nothing the one before was seen with.
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    m_Token.clear();
    m_Stage->Remove(arriving);
    const std::string other = m_Stage->Fresh(2);
    m_Stage->Add(other);
    m_Stage->Start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return AddressesBySerial().count(other) == 1 || toldUnnumbered() == 2;
    })) << ShellOutput({"-l", "all"});
    for (const auto& [serial, address] : AddressesBySerial())
        EXPECT_TRUE(early.address.empty() || address != early.address) << serial << " " << address;
    EXPECT_TRUE(early.resource.empty() || RestSerial(early.resource) == "?")
        << early.resource << " " << RestSerial(early.resource);

    // Once the records can be written, the next scan writes what they could not take: the new
    // devices keep their addresses and REST ids across a kill -9.
    m_Stage->Add(arriving);
    thaw();
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(Await([&] {
        const std::string out = Read(m_Root / "service.out");
        for (const fs::path& record : Records())
            if (out.find("The record " + record.string() + " cannot be written") !=
                    std::string::npos &&
                out.find("The record " + record.string() + " is written again") ==
                    std::string::npos)
                return false;
        return true;
    })) << Read(m_Root / "service.out");
    const std::map<std::string, CShown> kept = Seen();
    Restart(true);
    ASSERT_TRUE(ListsTheMachine()) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> after = Seen();
    for (const std::string& serial : {arriving, other}) {
        EXPECT_EQ(after.count(serial) == 0 ? CShown{} : after.at(serial), kept.at(serial))
            << serial;
        EXPECT_EQ(RestSerial(kept.at(serial).resource), serial);
    }

    // A delete and a rename, each refused or kept across a kill -9. (After the devices: a stage
    // writes its machine's state whole when a device comes or goes, which would undo them.)
    const std::vector<std::string> names = m_Stage->Volumes();
    if (names.empty())
        return;
    std::set<std::string> listed(names.begin(), names.end());
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::map<std::string, CShown> volumes = VolumesSeen();
    ASSERT_TRUE(freeze());
    const std::size_t deletes = m_Stage->VendorDeletes();
    std::string deleted;
    if (Deleted(volumes.at(names[1]).resource)) {
        deleted = names[1];
        listed.erase(deleted);
    } else {
        EXPECT_EQ(m_Stage->VendorDeletes(), deletes);
    }
    const std::string name =
        Renamed(volumes.at(names[0]).resource, "RENAMED") ? "RENAMED" : names[0];
    listed.erase(names[0]);
    listed.insert(name);
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    const std::vector<std::string> now = m_Stage->Volumes();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), listed);
    Restart(true);
    ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(VolumesSeen().at(name), volumes.at(names[0]));
    if (!deleted.empty()) {
        // A volume made after the delete takes nothing of the deleted one's.
        thaw();
        m_Stage->CreateVolume("NEWVOL");
        listed.insert("NEWVOL");
        ASSERT_TRUE(Await([&] { return ListsVolumes(listed); })) << ShellOutput({"-l", "all"});
        EXPECT_EQ(RestName(volumes.at(deleted).resource), "?");
        EXPECT_NE(VolumesSeen().at("NEWVOL").address, volumes.at(deleted).address);
    }
}

// No two objects of the family show one unique id, whatever their kinds: the unique id of every
// object in every table of the database that holds one, the plugins' own rows left out.
TEST_P(FamilyIdentityTest, NoTwoObjectsOfAnyKindsShowOneUniqueId) {
    VX_IDENTITY_ROW(IdentityRow::UniqueIdsOfEveryKind);
    Begin();
    const std::string database = (m_Root / "vxstore.db").string();
    const std::string tables =
        VxStoreTest::runSqlite3(database, "SELECT m.name FROM sqlite_master m, "
                                          "pragma_table_info(m.name) p WHERE m.type = 'table' AND "
                                          "p.name = 'UNIQUE_ID' AND m.name <> 'Plugin';\n")
            .output;
    std::map<std::string, std::string> shown; // the table of each unique id
    std::istringstream names(tables);
    std::size_t objects = 0;
    for (std::string table; std::getline(names, table);) {
        if (table.empty())
            continue;
        std::istringstream ids(
            VxStoreTest::runSqlite3(database, "SELECT UNIQUE_ID FROM " + table + ";\n").output);
        for (std::string id; std::getline(ids, id); ++objects) {
            const auto [at, first] = shown.emplace(id, table);
            EXPECT_TRUE(first) << id << " in " << table << " and in " << at->second;
        }
    }
    EXPECT_GT(objects, 2u) << tables;
}

// For each kind of the family's objects that takes tasks, a task of one such object, made
// through REST to be due at the next whole minute but one: it stays on its object across a stop
// and a kill -9 (REST shows it there, and the command line's task names the object's path), and
// runs on it at its time, once.
TEST_P(FamilyIdentityTest, ATaskOfEachKindStaysOnItsObjectAcrossAStopAndAKillAndRunsAtItsTime) {
    VX_IDENTITY_ROW(IdentityRow::TaskOfEachKind);
    Begin();
    const std::vector<CStage::CTaskTarget> targets = m_Stage->TaskTargets();
    ASSERT_FALSE(targets.empty());
    const std::time_t now = std::time(nullptr);
    const std::time_t due = (now + 45) / 60 * 60 + 60;
    std::tm local{};
    localtime_r(&due, &local);
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%d %H:%M", &local);
    const auto auth = [&] {
        return std::vector<std::string>{"-H", "Authorization: Bearer " + Token()};
    };
    std::vector<std::pair<std::string, std::string>> tasks; // object, task
    for (const CStage::CTaskTarget& target : targets) {
        std::vector<std::string> post = auth();
        post.insert(post.end(), {"-H", "Content-Type: application/json", "-X", "POST", "--data",
                                 "{" + target.object + R"(,"operation":")" + target.operation +
                                     R"(","frequency":3,"startTime":")" + start + R"("})"});
        const std::string made = Https("/api/v1/tasks", post);
        ASSERT_TRUE(Status(made, '2')) << target.kind << " " << made;
        const std::string object = Row(target.row);
        std::string task;
        ASSERT_TRUE(Await([&] {
            task = Row("SELECT ID FROM Task WHERE OBJECT_ID = " + object);
            return !task.empty();
        })) << target.kind;
        tasks.emplace_back(object, task);
    }
    const auto onTheirObjects = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& [object, task] : tasks) {
            std::string read;
            EXPECT_TRUE(Await([&] {
                read = Https("/api/v1/tasks/" + task, auth());
                return Member(read, "objectId") == object && Member(read, "status") == "OK";
            })) << object
                << " " << read;
            const std::string listed =
                ShellOutput({"-l", "21/" + std::to_string(std::stoi(task) + 19)});
            EXPECT_EQ(Shown(listed, "Object"), Member(read, "objectPath")) << listed;
        }
    };
    onTheirObjects("as made");
    Restart(false);
    onTheirObjects("after a stop");
    Restart(true);
    onTheirObjects("after a kill -9");
    for (std::size_t k = 0; k < targets.size(); ++k) {
        SCOPED_TRACE(targets[k].kind);
        EXPECT_TRUE(Await([&] { return targets[k].runs() == 1; }, 200s));
        EXPECT_TRUE(Await([&] {
            const std::string last =
                Member(Https("/api/v1/tasks/" + tasks[k].second, auth()), "last");
            return last != "?" && last != "0";
        }));
        EXPECT_EQ(targets[k].runs(), 1u);
    }
}

// An array goes with its last logical drive, deleted through REST, and the vendor names or
// numbers the array of a logical drive made next on other disks as it: the new array has a REST
// id and a command-line address of its own, and a write through the old array's, before and
// after a restart, is refused as naming no object and never reaches the vendor.
TEST_P(FamilyIdentityTest, AnArrayThatWentLeavesItsIdsToNoArrayTheVendorNamesAsIt) {
    VX_IDENTITY_ROW(IdentityRow::ArrayGivenAgain);
    Begin();
    const std::string name = m_Stage->ArrayThatGoes();
    const auto row = [&](const std::string& what) {
        return Row("SELECT " + what + " FROM Array WHERE NAME = '" + name + "'");
    };
    const auto address = [&] {
        const std::string tree = ShellOutput({"-l"});
        std::smatch found;
        return std::regex_search(tree, found,
                                 std::regex("([0-9a-f]+/[0-9]+): Array, '" + name + "'"))
                   ? found[1].str()
                   : std::string();
    };
    const auto auth = [&] {
        return std::vector<std::string>{"-H", "Authorization: Bearer " + Token()};
    };
    ASSERT_TRUE(Await([&] { return !row("ARRAY_NUMBER").empty(); })) << ShellOutput({"-l"});
    const std::string adapter = "/api/v1/adapters/" + row("GLOBAL_ADAPTER_NUMBER");
    const std::string resource = adapter + "/arrays/" + row("ARRAY_NUMBER");
    const std::string internal = row("INTERNAL_ID");
    const std::string place = address();
    ASSERT_EQ(Member(Https(resource, auth()), "name"), name);
    ASSERT_FALSE(place.empty()) << ShellOutput({"-l"});
    const std::string drives = Row("SELECT GROUP_CONCAT(LOGICAL_DRIVE_NUMBER, ' ') FROM "
                                   "LogicalDrive WHERE ARRAY_NAME = '" +
                                   name + "'");
    std::istringstream numbers(drives);
    for (std::string number; numbers >> number;) {
        std::vector<std::string> remove = auth();
        remove.insert(remove.end(), {"-X", "DELETE"});
        const std::string deleted = Https(adapter + "/lds/" + number, remove);
        ASSERT_TRUE(Status(deleted, '2')) << deleted;
    }
    ASSERT_FALSE(drives.empty());
    ASSERT_TRUE(Await([&] { return row("COUNT(*)") == "0" && address().empty(); }))
        << ShellOutput({"-l"});
    m_Stage->CreateInANewArray("AGAIN");
    ASSERT_TRUE(Await([&] { return row("COUNT(*)") == "1" && !address().empty(); }))
        << ShellOutput({"-l"}) << Row("SELECT NAME FROM Array");
    EXPECT_NE(adapter + "/arrays/" + row("ARRAY_NUMBER"), resource);
    EXPECT_NE(row("INTERNAL_ID"), internal);
    EXPECT_NE(address(), place);
    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::size_t writes = m_Stage->ArrayWrites();
        std::vector<std::string> put = auth();
        put.insert(put.end(), {"-H", "Content-Type: application/json", "-X", "PUT", "--data",
                               R"({"value":"false"})"});
        const std::string written = Https(resource + "/writeCache", put);
        EXPECT_TRUE(Status(written, '4') && written.find("unexisting object") != std::string::npos)
            << written;
        int exitCode = 0;
        const std::string set = ShellOutput({"-s", place, "write_cache", "false"}, &exitCode);
        EXPECT_NE(exitCode, 0) << set;
        EXPECT_EQ(Member(Https(resource, auth()), "name"), "?");
        EXPECT_EQ(m_Stage->ArrayWrites(), writes);
    };
    refused("at once");
    Restart(false);
    ASSERT_TRUE(Await([&] { return row("COUNT(*)") == "1" && !address().empty(); }));
    refused("after a restart");
}

// Each family's rows named by the family, its letters and digits alone.
std::string FamilyName(const ::testing::TestParamInfo<std::string>& family) {
    std::string name;
    std::copy_if(family.param.begin(), family.param.end(), std::back_inserter(name),
                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return name;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyIdentityTest,
                         ::testing::Values("Test", "AHCI", "NVMe", "PCIe SSD", "Fusion-io", "VROC",
                                           "Marvell", "Smart Array"),
                         FamilyName);

} // namespace
