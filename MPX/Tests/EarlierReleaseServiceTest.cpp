// The installed service started over a tree that the previous release (main at 83ad6a59) wrote
// and used, as an administrator upgrades: the programs and libraries of this build in the place of
// that release's, the settings, records and snapshots as it left them (a fixture it made,
// data/release-83ad6a59, whose README says how). Every task answered done on that release, of
// every kind of object of every family that takes tasks, is on its object at its time with its REST
// id and runs there once; no object is told as appeared or missing after the reboot; an earlier
// form is taken once, told, and written in this release's form (the remote host's password, which
// that release kept in the clear, in its stored form alone); the remote host, which connects with
// its password, the settings, the stored mail password and the event ids go on as they were. Over
// the tree that release wrote with Fusion-io cards, each card keeps the number of its name, also
// with a card away at the first start. A card or a disk away at the first start is told missing
// there, and at the next start appeared new only when the run before did not see it come back.
#include "IoMemorySimulator.h"
#include "MarvellSimulator.h"
#include "ServiceFixture.h"
#include "TlxIniFile.h"
#include "VrocSimulator.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace std::chrono_literals;

// The tree of the earlier release, and what its REST interface showed of it before its stop.
const fs::path EARLIER = VX_SOURCE_DIR "/MPX/Tests/data/release-83ad6a59";

constexpr int EVT_PD_MISSING_AFTER_REBOOT = 10476;
constexpr int EVT_LD_MISSING_AFTER_REBOOT = 10477;
constexpr int EVT_PD_APPEARED_AFTER_REBOOT = 10478;
constexpr int EVT_LD_APPEARED_AFTER_REBOOT = 10479;
constexpr int EVT_CTRL_MISSING_AFTER_REBOOT = 10526;
constexpr int EVT_CTRL_APPEARED_AFTER_REBOOT = 10527;
constexpr int EVT_PD_LOCATE_START = 11098;

// The plugins whose objects take tasks beside the test plugin's, and the module of an object's id
// (its REST objectId): its highest 16 bits.
constexpr std::uint32_t VROC_MODULE = 314;
constexpr std::uint32_t MARVELL_MODULE = 316;

std::uint32_t ModuleOf(const std::string& objectId) {
    return static_cast<std::uint32_t>(std::stoull(objectId) >> 48);
}

// The libraries of an installed tree that the tests run, besides the core's own.
const char* const LIBRARIES[] = {"vxloader.so", "vxbase.so",    "vxstore.so",    "vxcore.so",
                                 "vxplugin.so", "vxbasex.so",   "plgtest.so",    "vxweb.so",
                                 "vxverbs.so",  "vxsnmpsrc.so", "plgcpuraid.so", "plgchipraid.so",
                                 "plgiomem.so"};

// A start time as REST takes it: local time, to the minute.
std::string StartTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    return text;
}

class EarlierReleaseTest : public FamilyServiceTest {
protected:
    void SetUp() override {
        FamilyServiceTest::SetUp();
        m_Vroc.emplace((m_Root / "bin").string());
        m_Marvell.emplace((m_Root / "bin" / "mv_api.json").string());
        m_Vsl.emplace((m_Root / "vsl.json").string());
    }

    // The programs and libraries of a build folder in the tree, with the remote hosts' plugin (a
    // copy of the test plugin under a library name of its own, module 296).
    void Place(const fs::path& build) {
        for (const char* program : {"vxservice", "vxshell"}) {
            fs::remove(m_Root / program);
            VxTest::PlaceBuilt((build / program).string(), (m_Root / program).string());
        }
        for (const char* library : LIBRARIES) {
            fs::remove(m_Root / "bin" / library);
            VxTest::PlaceBuilt((build / "bin" / library).string(),
                               (m_Root / "bin" / library).string());
        }
        fs::remove(m_Root / "bin" / "plgtestb.so");
        fs::copy_file(build / "bin" / "plgtest.so", m_Root / "bin" / "plgtestb.so");
    }

    // A tree the earlier release wrote and used, with this build's programs and libraries
    // installed over it: the settings, records and snapshots as it left them, the service's ports
    // and the caller's group as the administrators' this test's.
    void InstallOver(const fs::path& tree) {
        for (const char* folder : {"bin", "storage", "DBG"}) {
            fs::create_directories(m_Root / folder);
            for (fs::directory_iterator it(tree / folder), end; it != end; ++it) {
                const fs::path to = m_Root / folder / it->path().filename();
                fs::remove(to);
                fs::copy_file(it->path(), to);
                // As the service wrote them: its account's alone (a checkout gives them the
                // checkout's modes).
                fs::permissions(to, fs::owner_read | fs::owner_write);
            }
        }
        Place(std::getenv("VX_BUILD_DIR"));
        std::vector<std::pair<std::string, std::string>> loader{
            {"Port", std::to_string(VxTest::FreePort())},
            {"RESTPort", std::to_string(VxTest::FreePort())}};
        if (const group* own = ::getgrgid(::getgid()))
            loader.emplace_back("RaidAdminGroup", own->gr_name);
        SetLoaderKeys(loader);
        m_HighestId = HighestEventId();
        ASSERT_GT(m_HighestId, 0u);
    }

    // The VROC machine: a SATA controller behind the tool's stand-in, with a mirror on each of two
    // arrays, and a disk passed through. The Marvell machine: two controllers behind the
    // management library's stand-in, the first with two mirrors of its six disks.
    void LayMachines(const fs::path& standIns) {
        VrocTest::SimController controller = VrocTest::MirroredController();
        controller.arrays[0].volumes[0].name = "Mirror_OS";
        for (const char* id : {"0-4-0-0", "0-5-0-0", "0-6-0-0"}) {
            VrocTest::SimDisk disk = controller.disks[2];
            disk.id = id;
            disk.serial = "S" + std::string(1, id[2]);
            disk.usage = id[2] == '6' ? "Pass through" : "Array member";
            controller.disks.push_back(disk);
        }
        VrocTest::SimArray scratch;
        scratch.name = "Array_0001";
        scratch.disks = {"0-4-0-0", "0-5-0-0"};
        VrocTest::SimVolume data;
        data.name = "Mirror_Data";
        scratch.volumes = {data};
        controller.arrays.push_back(scratch);
        m_Vroc->Write({controller});
        const MarvellTest::SimMachine marvell = MarvellTest::PairedMirrorsMachine();
        m_Marvell->Write(marvell);
        InstallStandIns(standIns);
        LayTree();
    }

    // The vendors' software of a build's stand-ins (its folder): the VROC tool on the PATH and the
    // Marvell library beside the plugins.
    void InstallStandIns(const fs::path& standIns) const {
        const fs::path tool = m_Root / "bin" / "DuvuzVROCCLI_v7.5";
        fs::remove(tool);
        fs::copy_file(standIns / "DuvuzVROCCLI", tool);
        VxTest::PutOnPath((m_Root / "bin").string());
        fs::remove(m_Root / "bin" / "libmv_api.so");
        fs::copy_file(standIns / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
        ::unsetenv("MV_API_STATE");
    }

    // The Fusion-io plugin alone behind the core, over ioDrive2 cards behind the VSL library's
    // stand-in of a build's stand-ins (its folder), each at its PCI function: IoDrive(n) of each
    // number given, serial "SN<n>" on bus 5 + n. The cards of the last call that are not given
    // again are taken out.
    void LayFusionIoCards(const fs::path& standIns, const std::vector<unsigned>& cards) {
        fs::remove(m_Root / "bin" / "libvsl_abstraction.so");
        fs::copy_file(standIns / "libvsl_abstraction.so", m_Root / "bin" / "libvsl_abstraction.so");
        std::ofstream(m_Root / "bin" / "plgiomem.ini", std::ios::trunc)
            << "[Settings]\nPollInterval=2\n";
        m_Sim.Load(R"({"controllers": []})");
        IoMemoryTest::SimMachine machine;
        for (unsigned n = 0; n < 16; ++n) {
            char address[16];
            std::snprintf(address, sizeof address, "0000:%02x:00.0", 5 + n);
            if (std::find(cards.begin(), cards.end(), n) == cards.end()) {
                std::filesystem::remove_all(m_Sim.Tree().Root() / "sys/bus/pci/devices" / address);
                continue;
            }
            machine.devices.push_back(IoMemoryTest::IoDrive(n));
            m_Sim.Tree().PciDevice(address, "0x018000", "0x1aed", "0x1005");
        }
        m_Vsl->Write(machine);
    }
    void StartWithFusionIoCards() {
        m_Vsl->Install();
        Start();
        ::unsetenv("VSL_STATE");
    }

    // For a maker of a fixture: the programs, libraries and stand-ins of the earlier release's
    // build (VX_EARLIER_BUILD) in the tree, and the fixture's folder (VX_EARLIER_TREE).
    void PlaceEarlierBuild(std::string& output) {
        const char* build = std::getenv("VX_EARLIER_BUILD");
        const char* folder = std::getenv("VX_EARLIER_TREE");
        ASSERT_TRUE(build != nullptr && folder != nullptr)
            << "VX_EARLIER_BUILD and VX_EARLIER_TREE name the earlier build and the fixture's "
               "folder";
        Place(build);
        m_StandIns = fs::path(build) / "tests" / "vendor";
        output = folder;
    }

    // The files the earlier release wrote into the tree, for a fixture in the folder: its tree
    // and what its REST interface showed, shown.
    void KeepTree(const fs::path& output, const std::string& shown) const {
        const fs::path tree = output / "tree";
        fs::remove_all(tree);
        for (const char* folder : {"bin", "storage", "DBG"}) {
            fs::create_directories(tree / folder);
            for (fs::directory_iterator it(m_Root / folder), end; it != end; ++it) {
                const std::string name = it->path().filename().string();
                const std::string extension = it->path().extension().string();
                // Neither the programs, the simulators' journals and locks nor the event log's
                // room for a full disk, which every start makes.
                if (fs::is_regular_file(it->path()) && extension != ".so" &&
                    extension != ".journal" && extension != ".lock" && extension != ".room" &&
                    name.rfind("DuvuzVROCCLI_v", 0) != 0)
                    fs::copy_file(it->path(), tree / folder / name);
            }
        }
        std::ofstream(output / "shown.txt", std::ios::trunc) << shown;
    }

    // The PCI functions and the driver the plugins look for.
    void LayTree() {
        m_Sim.Load(R"({"controllers": []})");
        m_Sim.Tree()
            .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n")
            .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
            .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
    }

    // A REST request with a session of the administrator key: the body, then the status on a line
    // of its own.
    std::string Rest(const std::string& method, const std::string& path,
                     const std::string& body = {}) {
        return RestThrough(m_Token, method, path, body);
    }

    void Start() {
        StartOnTree();
        ASSERT_TRUE(Operational()) << Console();
        m_Token.clear();
    }

    void Stop() {
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(120s), 0) << Console();
    }

    // The ids of the events of the event log file, in its order.
    std::vector<std::uint64_t> EventIds() const {
        std::vector<std::uint64_t> ids;
        const std::string log = Read(m_Root / "storage" / "RAIDLog.xml");
        const std::regex id("InternalRecordID=\"([0-9]+)\"");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), id);
             it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoull((*it)[1]));
        return ids;
    }
    std::uint64_t HighestEventId() const {
        const std::vector<std::uint64_t> ids = EventIds();
        return ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
    }

    // The events of the event log file, from the first this test's runs gave, with the event
    // number.
    std::vector<std::string> NewEvents(int event) const {
        std::vector<std::string> found;
        const std::regex id("InternalRecordID=\"([0-9]+)\"");
        for (const std::string& line :
             LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), event)) {
            std::smatch number;
            if (std::regex_search(line, number, id) && std::stoull(number[1]) > m_HighestId)
                found.push_back(line);
        }
        return found;
    }

    // The texts of the restart events (objects appeared new or missing after the reboot) of the
    // runs since the event id m_HighestId, sorted.
    std::vector<std::string> RestartEvents() const {
        std::vector<std::string> texts;
        const std::regex description("Description=\"([^\"]*)\"");
        for (const int event : {EVT_PD_MISSING_AFTER_REBOOT, EVT_LD_MISSING_AFTER_REBOOT,
                                EVT_PD_APPEARED_AFTER_REBOOT, EVT_LD_APPEARED_AFTER_REBOOT,
                                EVT_CTRL_MISSING_AFTER_REBOOT, EVT_CTRL_APPEARED_AFTER_REBOOT}) {
            for (const std::string& line : NewEvents(event)) {
                std::smatch text;
                if (std::regex_search(line, text, description))
                    texts.push_back(text[1]);
            }
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // Once the list of objects that the next start compares with (the local snapshot) holds the
    // object of the serial number: the run saw it, also a stop at once after that.
    bool SeenByTheRun(const std::string& serial) const {
        return Await([&] {
            return Read(m_Root / "storage" / "localSnapshot.xml")
                       .find("Serialnumber=\"" + serial + "\"") != std::string::npos;
        });
    }

    std::optional<VrocTest::CVrocSimulator> m_Vroc;
    std::optional<MarvellTest::CMarvellSimulator> m_Marvell;
    std::optional<IoMemoryTest::CIoMemorySimulator> m_Vsl;
    std::string m_Token;
    // The highest event id of the tree as the earlier release left it: the events above it are
    // this test's runs'.
    std::uint64_t m_HighestId = 0;
};

// What the earlier release's REST interface showed before its stop (shown.txt): its tasks with
// their objects, and the objects with their REST resources.
struct CShownTask {
    std::string id, object, path, operation, status;
};
struct CShownObject {
    std::string kind, object, resource, name; // name: the serial number or the drive's name
};

class UpgradeTest : public EarlierReleaseTest {
protected:
    void SetUp() override {
        EarlierReleaseTest::SetUp();
        std::ifstream shown((EARLIER / "shown.txt").string());
        for (std::string line; std::getline(shown, line);) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            fields.resize(6);
            if (fields[0] == "task")
                m_Tasks.push_back({fields[1], fields[2], fields[3], fields[4], fields[5]});
            else
                m_Objects.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
        ASSERT_EQ(m_Tasks.size(), 7u);
        InstallOver(EARLIER / "tree");
        InstallStandIns(m_StandIns);
        LayTree();
        // The VROC tool's folder is this test's.
        SetKeys("plgcpuraid.ini", "Settings", {{"ToolFolder", (m_Root / "bin").string()}});
    }

    // Every task's due time, as its snapshot entries hold it, becomes the moment given (ms): the
    // earlier release's tasks fall due while this test runs.
    void FallDueAt(std::uint64_t due) const {
        for (const char* name : {"snapshot.xml", "snapshot1.xml"}) {
            const fs::path file = m_Root / "storage" / name;
            const std::string text =
                std::regex_replace(Read(file), std::regex("Starttime=\"[0-9]+\""),
                                   "Starttime=\"" + std::to_string(due) + "\"");
            std::ofstream(file.string(), std::ios::trunc | std::ios::binary) << text;
        }
    }

    // The path a task of the earlier release shows now: the one it showed, but that the earlier
    // release named both Marvell controllers alike ("MIRAB KR200"), and this one names each by its
    // number, which the path of its logical drive's task carries.
    std::string PresentPath(const CShownTask& task) const {
        if (ModuleOf(task.object) != MARVELL_MODULE) {
            return task.path;
        }
        const std::string adapter = Row(
            "SELECT NAME FROM Adapter WHERE GLOBAL_ADAPTER_NUMBER = (SELECT GLOBAL_ADAPTER_NUMBER "
            "FROM LogicalDrive WHERE INTERNAL_ID = " +
            task.object + ")");
        EXPECT_EQ(Row("SELECT COUNT(DISTINCT NAME) FROM Adapter WHERE PRODUCT = 'MIRAB KR200'"),
                  "2")
            << "each Marvell controller has a name of its own";
        EXPECT_TRUE(std::regex_match(adapter, std::regex("MIRAB KR200 \\([0-9]+\\)"))) << adapter;
        return adapter + task.path.substr(task.path.find(" : "));
    }

    // Each task is on its object with its REST id, its path, its status and its due time.
    void TasksOnTheirObjects(const char* when, std::uint64_t due) {
        SCOPED_TRACE(when);
        for (const CShownTask& task : m_Tasks) {
            std::string read;
            EXPECT_TRUE(Await([&] {
                read = Rest("GET", "/tasks/" + task.id);
                return Member(read, "objectId") == task.object &&
                       Member(read, "status") == task.status;
            })) << task.path
                << "\n"
                << read << Console();
            const std::string path = PresentPath(task);
            EXPECT_EQ(Member(read, "objectPath"), path) << read;
            EXPECT_EQ(Member(read, "operationId"), task.operation) << read;
            EXPECT_EQ(Member(read, "start"), std::to_string(due)) << read;
            const std::string listed =
                ShellOutput({"-l", "21/" + std::to_string(std::stoi(task.id) + 19)});
            EXPECT_EQ(Shown(listed, "Object"), path) << listed;
        }
        // Every object that has a task keeps its REST resource and internal id.
        for (const CShownObject& object : m_Objects) {
            const std::string read = Rest("GET", object.resource);
            EXPECT_EQ(Member(read, object.kind == "ld" ? "name" : "serialNumber"),
                      object.name.empty() ? "null" : object.name)
                << object.resource << "\n"
                << read;
        }
    }

    // No object was told as appeared or missing after the reboot: every event of the runs so far
    // is in the event log file once the service stopped.
    void NoObjectAppearedOrWentMissing() const {
        for (const int event : {EVT_PD_MISSING_AFTER_REBOOT, EVT_LD_MISSING_AFTER_REBOOT,
                                EVT_PD_APPEARED_AFTER_REBOOT, EVT_LD_APPEARED_AFTER_REBOOT,
                                EVT_CTRL_MISSING_AFTER_REBOOT, EVT_CTRL_APPEARED_AFTER_REBOOT})
            EXPECT_EQ(NewEvents(event), std::vector<std::string>()) << event;
    }

    // How often the task's operation reached its object: the test plugin's journal, or the VROC
    // tool's commands.
    std::size_t Runs(const CShownTask& task) const {
        const std::uint32_t module = ModuleOf(task.object);
        if (module == MARVELL_MODULE) {
            // The library shows the consistency check running once it was started.
            const std::string drive = task.path.substr(task.path.rfind(" : ") + 3);
            const rapidjson::Document state = m_Marvell->Read();
            for (const rapidjson::Value& adapter : state["adapters"].GetArray())
                for (const rapidjson::Value& ld : adapter["logicalDrives"].GetArray())
                    if (ld["name"].GetString() == drive)
                        return ld.HasMember("bga") && ld["bga"]["kind"].GetUint() == 2;
            return 0;
        }
        if (module == VROC_MODULE) {
            const std::string volume = task.path.substr(task.path.rfind(" : ") + 3);
            const std::vector<std::vector<std::string>> commands = m_Vroc->Commands();
            return static_cast<std::size_t>(std::count(
                commands.begin(), commands.end(), std::vector<std::string>{"-M", "-p", volume}));
        }
        const std::string ran = R"({"command":"EXECUTE_OPERATION","object":)" + task.object +
                                R"(,"operation":)" + task.operation + ",";
        std::size_t count = 0;
        std::istringstream lines(Read(m_Root / "bin" / "plgtest.journal"));
        for (std::string line; std::getline(lines, line);)
            count += line.rfind(ran, 0) == 0;
        return count;
    }

    std::vector<CShownTask> m_Tasks;
    std::vector<CShownObject> m_Objects;
};

// The upgrade's first start: every task of the earlier release (the test plugin's, the VROC
// volumes', a Marvell mirror's) is on its object with its REST id, path, status and due time, the
// earlier unique ids of the VROC volumes are taken once and told, and nothing is told as appeared
// or missing; each task runs at its time on its object, once; the remote host, the keys, the
// secrets, the stored mail password and the event ids go on. The next start finds it all in this
// release's form and tells nothing of an earlier one. The tasks fall due a minute and a half after
// the test begins, time enough for a start on a loaded machine.
TEST_F(UpgradeTest, EveryTaskOfTheEarlierReleaseStaysOnItsObjectAndRunsAtItsTime) {
    const std::uint64_t due = static_cast<std::uint64_t>(std::time(nullptr) + 90) * 1000;
    FallDueAt(due);
    // The remote host's CIM server takes the password the earlier release was given for it.
    std::ofstream(m_Root / "bin" / "plgtestb.json", std::ios::trunc)
        << R"({"moduleId": 296, "name": "plgremote",
               "hostPasswords": {"esx1.example.com": "esxpass"}})";
    Start();
    if (HasFatalFailure())
        return;
    TasksOnTheirObjects("after the upgrade", due);
    // The earlier release's unique ids of the volumes, which disks show now, are told once as
    // taken in this release's form.
    for (const char* volume : {"0", "1"})
        EXPECT_NE(
            ConsoleLine(std::string("&ID=") + volume + " ").find(std::string("&Volume=") + volume),
            std::string::npos)
            << Console();
    // The remote host, with its comment.
    const std::string hosts = Rest("GET", "/hosts");
    EXPECT_NE(hosts.find(R"({"id":0,"name":"esx1.example.com"})"), std::string::npos) << hosts;
    const std::string comment = Rest("GET", "/hosts/0/userComment");
    EXPECT_NE(comment.find("rack0"), std::string::npos) << comment;
    // It connects with its password, which every snapshot file that held it in the clear (the
    // snapshot and its numbered copies) is told of once and holds in its stored form alone.
    EXPECT_TRUE(Await([&] {
        return ShellOutput({"-e", "21/0", "verify_server", "name=esx1.example.com"})
                   .find("Status: OK") != std::string::npos;
    }));
    for (const char* file : {"snapshot.xml", "snapshot1.xml", "snapshot2.xml"})
        EXPECT_NE(ConsoleLine(std::string("/") + file + " holds the passwords of remote hosts")
                      .find("esx1.example.com in the clear"),
                  std::string::npos)
            << file << "\n"
            << Console();
    // At their time, each on its object, once.
    for (const CShownTask& task : m_Tasks) {
        SCOPED_TRACE(task.path);
        EXPECT_TRUE(Await([&] { return Runs(task) == 1; }, 200s));
        EXPECT_TRUE(Await([&] {
            const std::string last = Member(Rest("GET", "/tasks/" + task.id), "last");
            return last != "?" && last != "0";
        }));
        EXPECT_EQ(Runs(task), 1u);
    }
    ASSERT_EQ(Shell({"-e", "64/12", "locate", "-quiet"}), 0);
    Stop();
    if (HasFatalFailure())
        return;
    NoObjectAppearedOrWentMissing();
    // The keys and secrets, and the stored mail password, as the earlier release left them.
    for (const char* file : {"vxsecrets.ini", "vxweb.ini", "vxloader.pass"})
        EXPECT_EQ(Read(m_Root / "bin" / file), Read(EARLIER / "tree" / "bin" / file)) << file;
    const auto earlier = [](const char* file, const char* section, const char* key) {
        TLX::INI_Files::CIniFile ini;
        ini.Read(EARLIER / "tree" / "bin" / file, 2000);
        std::string value;
        ini[section][key].GetValue(value, "");
        return value;
    };
    for (const char* key : {"SslKey", "SslCA"}) {
        EXPECT_FALSE(earlier("vxloader.ini", "vxloader", key).empty()) << key;
        EXPECT_EQ(Setting("vxloader.ini", "vxloader", key),
                  earlier("vxloader.ini", "vxloader", key));
    }
    const char* password = "MailLogSMTPServerAuthLoginPasswordC";
    EXPECT_EQ(Setting("vxcore.ini", "Logging", password),
              earlier("vxcore.ini", "Logging", password));
    // The event ids go on above the earlier release's, none given twice.
    const std::vector<std::uint64_t> ids = EventIds();
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_FALSE(NewEvents(EVT_PD_LOCATE_START).empty());
    // The snapshot holds this release's forms, and a copy.
    const std::string snapshot = Read(m_Root / "storage" / "snapshot.xml");
    EXPECT_EQ(snapshot.find("&amp;ID=0\""), std::string::npos) << snapshot;
    EXPECT_EQ(Read(m_Root / "storage" / "snapshot.xml.copy"), snapshot);
    EXPECT_NE(snapshot.find("<Host Name=\"esx1.example.com\""), std::string::npos) << snapshot;
    for (fs::directory_iterator it(m_Root / "storage"), end; it != end; ++it)
        EXPECT_EQ(Read(it->path()).find("esxpass"), std::string::npos) << it->path();

    fs::remove(m_Root / "service.out");
    Start();
    if (HasFatalFailure())
        return;
    // Each ran once: the next due time is a day later.
    TasksOnTheirObjects("at the next start", due + 86400000);
    EXPECT_EQ(ConsoleLine("&ID="), "") << Console();
    EXPECT_EQ(ConsoleLine("holds the passwords of remote hosts"), "") << Console();
    EXPECT_TRUE(Await([&] {
        return ShellOutput({"-e", "21/0", "verify_server", "name=esx1.example.com"})
                   .find("Status: OK") != std::string::npos;
    }));
    Stop();
    if (HasFatalFailure())
        return;
    NoObjectAppearedOrWentMissing();
}

// A task of the earlier release that this one cannot run: the earlier release offered the
// consistency check on a RAID-0 volume and kept its task, which this one does not offer there (the
// tree as that release leaves it with Mirror_Data a RAID-0 volume: its files differ in the volume's
// level alone, as its record of ids and its snapshot's task hold no level). The task stays on its
// volume with its REST id and path, runs nothing there and counts no failed run, at its due time
// and across a restart, and is told once in words why, naming the task and its object, where it
// once went to the System object with failed runs, told as "Task 50076 ... (error 20001)" at every
// start.
TEST_F(UpgradeTest, ATaskTheEarlierReleaseOfferedAndThisOneDoesNotStaysOnItsObjectAndSaysWhy) {
    const auto edit = [&](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = Read(file);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << file << ": " << from;
        text.replace(at, from.size(), to);
        std::ofstream(file.string(), std::ios::trunc | std::ios::binary) << text;
    };
    const fs::path tool = m_Root / "bin" / "DuvuzVROCCLI.json";
    {
        const std::regex mirror(R"(("name":\s*"Mirror_Data",\s*"raidLevel":\s*")1")");
        const std::string text = Read(tool);
        ASSERT_TRUE(std::regex_search(text, mirror)) << text;
        std::ofstream(tool.string(), std::ios::trunc | std::ios::binary)
            << std::regex_replace(text, mirror, "$010\"");
    }
    edit(
        m_Root / "storage" / "localSnapshot.xml",
        R"(Name="Mirror_Data" Logicaldrivenumber="1" UniqueID="PCI:Bus=0&amp;Device=23&amp;Function=0&amp;ID=1" RAIDlevel="RAID-1")",
        R"(Name="Mirror_Data" Logicaldrivenumber="1" UniqueID="PCI:Bus=0&amp;Device=23&amp;Function=0&amp;ID=1" RAIDlevel="RAID-0")");
    if (HasFatalFailure())
        return;
    const auto held = std::find_if(m_Tasks.begin(), m_Tasks.end(), [](const CShownTask& task) {
        return task.path.find(" : Mirror_Data") != std::string::npos;
    });
    ASSERT_NE(held, m_Tasks.end());
    const CShownTask task = *held;
    const std::uint64_t due = static_cast<std::uint64_t>(std::time(nullptr) + 60) * 1000;
    FallDueAt(due);
    const auto keptOnItsVolume = [&](const char* when) {
        SCOPED_TRACE(when);
        std::string read;
        EXPECT_TRUE(Await([&] {
            read = Rest("GET", "/tasks/" + task.id);
            return Member(read, "status") == "NOT_SUPPORTED";
        })) << read
            << Console();
        EXPECT_EQ(Member(read, "objectId"), task.object) << read;
        EXPECT_EQ(Member(read, "objectPath"), task.path) << read;
        EXPECT_EQ(Member(read, "errors"), "0") << read;
    };
    Start();
    if (HasFatalFailure())
        return;
    keptOnItsVolume("after the upgrade");
    // Its due time passes: the other volume's task runs, this one runs nothing and fails nothing.
    const auto other = std::find_if(m_Tasks.begin(), m_Tasks.end(), [](const CShownTask& t) {
        return t.path.find(" : Mirror_OS") != std::string::npos;
    });
    ASSERT_NE(other, m_Tasks.end());
    EXPECT_TRUE(Await([&] { return Runs(*other) == 1; }, 200s));
    EXPECT_TRUE(Await([&] {
        const std::string last = Member(Rest("GET", "/tasks/" + other->id), "last");
        return last != "?" && last != "0";
    }));
    keptOnItsVolume("after its due time");
    EXPECT_EQ(Runs(task), 0u);
    Stop();
    if (HasFatalFailure())
        return;
    const std::vector<std::string> told = NewEvents(10734);
    ASSERT_EQ(told.size(), 1u) << Read(m_Root / "storage" / "RAIDLog.xml");
    EXPECT_NE(told[0].find("Task Start MDC for object " + task.path), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("is not offered on the RAID-0 logical drive Mirror_Data"),
              std::string::npos)
        << told[0];
    EXPECT_EQ(told[0].find("error 20001"), std::string::npos) << told[0];
    Start();
    if (HasFatalFailure())
        return;
    keptOnItsVolume("at the next start");
    Stop();
    if (HasFatalFailure())
        return;
    // Told once: the next start, whose snapshot kept the task's state, tells nothing more.
    EXPECT_EQ(NewEvents(10734).size(), 1u) << Read(m_Root / "storage" / "RAIDLog.xml");
}

// When what was away at the upgrade's first start comes back: at the next start, or while that
// first run runs; and whether the next start tells it appeared new (the run before did not see it).
struct BackMoment {
    const char* name;
    bool whileRunning;
    bool toldNew;
};
const auto BACK_MOMENTS = ::testing::Values(BackMoment{"BackAtTheNextStart", false, true},
                                            BackMoment{"BackWhileTheFirstRunRuns", true, false});
void PrintTo(const BackMoment& back, std::ostream* out) {
    *out << back.name;
}

// The tree the earlier release wrote over four Fusion-io cards (data/release-83ad6a59/fusion-io,
// whose README says how), with this build installed over it, and the name that release showed for
// each card, by its serial.
class FusionIoUpgradeTest : public EarlierReleaseTest,
                            public ::testing::WithParamInterface<BackMoment> {
protected:
    void SetUp() override {
        EarlierReleaseTest::SetUp();
        std::ifstream shown((EARLIER / "fusion-io" / "shown.txt").string());
        for (std::string line; std::getline(shown, line);) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos)
                m_Shown[line.substr(0, tab)] = line.substr(tab + 1);
        }
        ASSERT_EQ(m_Shown.size(), 4u);
        InstallOver(EARLIER / "fusion-io" / "tree");
    }

    // Each card's name by its serial, as its row shows it (REST answers from the rows).
    std::map<std::string, std::string> Names() const {
        std::map<std::string, std::string> names;
        std::istringstream rows(
            VxStoreTest::runSqlite3(
                (m_Root / "vxstore.db").string(),
                ".separator \"\\t\"\nSELECT SERIAL_NUMBER, NAME FROM Adapter;\n")
                .output);
        for (std::string line; std::getline(rows, line);) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos)
                names[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return names;
    }

    // The cards' names once the rows of as many cards show a name with its number.
    std::map<std::string, std::string> NamesOf(std::size_t cards) const {
        std::map<std::string, std::string> names;
        EXPECT_TRUE(Await([&] {
            names = Names();
            return names.size() == cards &&
                   std::all_of(names.begin(), names.end(), [](const auto& card) {
                       return !card.second.empty() && card.second.back() == ')';
                   });
        })) << Console();
        return names;
    }

    // The cards' names as the earlier release showed them, of the cards given.
    std::map<std::string, std::string> Shown(const std::vector<std::string>& serials) const {
        std::map<std::string, std::string> names;
        for (const std::string& serial : serials)
            names[serial] = m_Shown.at(serial);
        return names;
    }

    std::map<std::string, std::string> m_Shown;
};

// The first start after the upgrade finds a card away: each card there keeps the number its name
// showed under the earlier release, and the card away and its drive are told missing under its own
// name, which no card there shows. Back while that run runs or at the next start, it has its own
// number again, and each card has its earlier name for good; the next start tells it and its drive
// appeared new only when the run before did not see it, and tells none of the cards and drives
// that run saw. The earlier release's record kept no number of a name, and the core numbers the
// cards there anew at each start: the away card's number went to the card after it, and the card
// came back under a number none had had, (0), (1), (2), (3) becoming (0), (3), (1), (2), with
// "(1) missing" told while another card showed "(1)".
TEST_P(FusionIoUpgradeTest, ACardAwayAtTheFirstStartLeavesEveryCardTheNumberOfItsName) {
    const std::string away = "Adapter " + m_Shown.at("SN1") + ": ";
    LayFusionIoCards(m_StandIns, {0, 2, 3});
    StartWithFusionIoCards();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(NamesOf(3), Shown({"SN0", "SN2", "SN3"}));
    if (GetParam().whileRunning) {
        LayFusionIoCards(m_StandIns, {0, 1, 2, 3});
        EXPECT_EQ(NamesOf(4), m_Shown);
        EXPECT_TRUE(SeenByTheRun("SN1"));
    }
    Stop();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(RestartEvents(), (std::vector<std::string>{away + "Adapter missing after reboot",
                                                         away + "Disk (0) missing after reboot"}));

    LayFusionIoCards(m_StandIns, {0, 1, 2, 3});
    m_HighestId = HighestEventId();
    StartWithFusionIoCards();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(NamesOf(4), m_Shown);
    Stop();
    if (HasFatalFailure())
        return;
    std::vector<std::string> back;
    if (GetParam().toldNew)
        back = {away + "Adapter appeared new after reboot",
                away + "Disk (0) appeared new after reboot"};
    EXPECT_EQ(RestartEvents(), back);
}

INSTANTIATE_TEST_SUITE_P(Moments, FusionIoUpgradeTest, BACK_MOMENTS,
                         [](const auto& tested) { return std::string(tested.param.name); });

// The used tree, with a Marvell disk that holds no logical drive (MA5, the first controller's
// last) away at the upgrade's first start: the library's machine as the earlier release left it,
// without the disk or whole again.
class MarvellDiskAwayUpgradeTest : public UpgradeTest,
                                   public ::testing::WithParamInterface<BackMoment> {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        m_Machine = Read(m_Root / "bin" / "mv_api.json");
    }

    void LayMarvellDisks(bool away) const {
        rapidjson::Document state;
        state.Parse(m_Machine.c_str());
        rapidjson::Value& disks = state["adapters"][0]["disks"];
        for (auto disk = disks.Begin(); away && disk != disks.End(); ++disk) {
            if (std::string((*disk)["serial"].GetString()) == "MA5") {
                disks.Erase(disk);
                break;
            }
        }
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        state.Accept(writer);
        std::ofstream(m_Root / "bin" / "mv_api.json", std::ios::trunc) << text.GetString();
    }

    // The Marvell disks listed in their rows.
    std::string MarvellDisks() const {
        return Row("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER LIKE 'M%'");
    }

    std::string m_Machine;
};

// A known disk away at the upgrade's first start is told missing there under the name the earlier
// release last showed of its controller; back under its own number at the next start it is told
// appeared new, the run before having not seen it, and back while that run ran it is told nothing;
// no other object is told either way.
TEST_P(MarvellDiskAwayUpgradeTest, ADiskBackIsToldNewOnlyWhenTheRunBeforeDidNotSeeIt) {
    LayMarvellDisks(true);
    Start();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Await([&] { return MarvellDisks() == "8"; })) << MarvellDisks();
    if (GetParam().whileRunning) {
        LayMarvellDisks(false);
        EXPECT_TRUE(Await([&] { return MarvellDisks() == "9"; })) << MarvellDisks();
        EXPECT_TRUE(SeenByTheRun("MA5"));
    }
    Stop();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(RestartEvents(),
              std::vector<std::string>{"Adapter MIRAB KR200: Disk (5) missing after reboot"});

    LayMarvellDisks(false);
    m_HighestId = HighestEventId();
    Start();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Await([&] { return MarvellDisks() == "9"; })) << MarvellDisks();
    const std::string number = Row("SELECT NAME FROM PhysicalDisk WHERE SERIAL_NUMBER = 'MA5'");
    EXPECT_NE(number.find("(5)"), std::string::npos) << number;
    Stop();
    if (HasFatalFailure())
        return;
    std::vector<std::string> back;
    // The controller as this release names it, with the core's number of it.
    if (GetParam().toldNew)
        back = {"Adapter MIRAB KR200 (1): Disk (5) appeared new after reboot"};
    EXPECT_EQ(RestartEvents(), back);
}

INSTANTIATE_TEST_SUITE_P(Moments, MarvellDiskAwayUpgradeTest, BACK_MOMENTS,
                         [](const auto& tested) { return std::string(tested.param.name); });

// Not a test of this build alone: what the earlier release (VX_EARLIER_BUILD, as the fixture's
// make.sh builds it) finds when it is installed again over the tree this build upgraded, and what
// this build finds when it is installed over that once more; the README's list of kept forms says
// the same. The earlier release reads the snapshot with its check line and binds the test
// plugin's tasks; it finds no volume of this build's unique ids, keeps their tasks as missing and
// tells the volumes missing after the reboot. The next upgrade finds every task on its object.
TEST_F(UpgradeTest, DISABLED_WhatTheEarlierReleaseFindsAfterADowngrade) {
    const char* build = std::getenv("VX_EARLIER_BUILD");
    ASSERT_NE(build, nullptr) << "VX_EARLIER_BUILD names the earlier release's build";
    const std::uint64_t due = static_cast<std::uint64_t>(std::time(nullptr) + 86400) * 1000;
    FallDueAt(due);
    Start();
    if (HasFatalFailure())
        return;
    TasksOnTheirObjects("after the upgrade", due);
    Stop();
    if (HasFatalFailure())
        return;
    const std::uint64_t upgraded = HighestEventId();
    const std::string console = Console();

    Place(build);
    m_StandIns = fs::path(build) / "tests" / "vendor";
    InstallStandIns(m_StandIns);
    Start();
    if (HasFatalFailure())
        return;
    for (const CShownTask& task : m_Tasks) {
        std::string read;
        Await([&] {
            read = Rest("GET", "/tasks/" + task.id);
            return Member(read, "status") != "?";
        });
        const bool volume = ModuleOf(task.object) == VROC_MODULE;
        std::cout << "downgraded: " << task.path << ": object " << Member(read, "objectId")
                  << ", status " << Member(read, "status") << "\n";
        EXPECT_EQ(Member(read, "objectId") == task.object, !volume) << read;
        EXPECT_EQ(Member(read, "status"), volume ? "ERROR" : "OK") << read;
    }
    Stop();
    if (HasFatalFailure())
        return;
    std::cout << "downgraded console:\n" << Console().substr(console.size());
    m_HighestId = upgraded;
    for (const int event : {EVT_LD_MISSING_AFTER_REBOOT, EVT_LD_APPEARED_AFTER_REBOOT,
                            EVT_PD_MISSING_AFTER_REBOOT, EVT_PD_APPEARED_AFTER_REBOOT})
        for (const std::string& line : NewEvents(event))
            std::cout << "downgraded event: " << line << "\n";
    EXPECT_EQ(NewEvents(EVT_LD_MISSING_AFTER_REBOOT).size(), 2u);

    // Upgraded again: every task on its object, the volumes' earlier ids taken once more.
    const std::uint64_t downgraded = HighestEventId();
    Place(std::getenv("VX_BUILD_DIR"));
    m_StandIns = VX_VENDOR_STAND_INS;
    InstallStandIns(m_StandIns);
    fs::remove(m_Root / "service.out");
    Start();
    if (HasFatalFailure())
        return;
    TasksOnTheirObjects("upgraded again", due);
    Stop();
    if (HasFatalFailure())
        return;
    std::cout << "upgraded again console:\n" << Console();
    m_HighestId = downgraded;
    NoObjectAppearedOrWentMissing();
}

// Not a test: makes the fixture of the earlier release's tree (data/release-83ad6a59/make.sh runs
// it). With the programs, libraries and stand-ins of that release's build (VX_EARLIER_BUILD), the
// administrator's use of it: a task of every kind of object that takes tasks, through REST (the
// test plugin's adapter, a disk, its logical drive and a RAID-1 made through the command line; the
// VROC controller's two mirrors, a Marvell controller's mirror), a remote host, a core setting and
// a plugin's, a stored mail password, events; then a stop. The folder VX_EARLIER_TREE receives the
// files the release wrote (the database is made anew at every start) and "shown.txt", what REST
// showed of the tasks and objects before the stop.
TEST_F(EarlierReleaseTest, DISABLED_MakeTheUsedTreeOfTheEarlierRelease) {
    std::string output;
    PlaceEarlierBuild(output);
    if (HasFatalFailure())
        return;
    std::string machine = Read(m_Root / "bin" / "plgtest.json");
    const std::string events = "\"events\": []";
    ASSERT_NE(machine.find(events), std::string::npos);
    machine.replace(machine.find(events), events.size(),
                    R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 1,
                                          "intervalStartable": true},
                                         {"operation": "OP_CANCEL_CHECK", "type": 1,
                                          "intervalStartable": true}],
                       "events": [])");
    std::ofstream(m_Root / "bin" / "plgtest.json", std::ios::trunc) << machine;
    std::ofstream(m_Root / "bin" / "plgtestb.json") << R"({"moduleId": 296, "name": "plgremote"})";
    std::ofstream(m_Root / "bin" / "plgcpuraid.ini")
        << "[Settings]\nPollInterval=2\nToolFolder=" << (m_Root / "bin").string() << "\n";
    // Mail of every event to a server that is not there, with a login.
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Logging]\nMailLogging=Enabled\nMailLogLevel=3\nMailLogSMTPServer=127.0.0.1\n"
           "MailLogSMTPPort=9\nMailLogRecipient=admin@example.com\n"
           "MailLogSMTPServerAuthLoginUsername=raidmail\n"
           "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\nLibrary=plgcpuraid\n"
           "Library=plgchipraid\n";
    LayMachines(m_StandIns);
    Start();
    if (HasFatalFailure())
        return;
    // The test plugin's drive, the VROC volumes and the Marvell mirrors.
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM LogicalDrive") == "6"; }))
        << ShellOutput({"-l", "all"}) << Console();
    const auto done = [&](const std::string& answer) {
        return answer.size() > 4 && answer.substr(answer.size() - 4) == "200\n";
    };
    ASSERT_TRUE(done(Rest("PUT", "/logs/mail/password", R"({"value":"s3cret"})")));
    ASSERT_TRUE(done(Rest("PUT", "/manager/pollInterval", R"({"value":20})")));
    ASSERT_TRUE(done(Rest("POST", "/hosts",
                          R"({"hostname":"esx1.example.com","username":"root",)"
                          R"("password":"esxpass","comment":"rack0"})")));
    // A mirror of the test plugin's free disks, made through the command line.
    int exitCode = -1;
    const std::string created =
        ShellOutput({"-c", "64/2", "raid=1", "64/10", "64/11", "name=Mirror", "-quiet"}, &exitCode);
    ASSERT_EQ(exitCode, 0) << created;
    ASSERT_TRUE(Await(
        [&] { return Row("SELECT COUNT(*) FROM LogicalDrive WHERE NAME = 'Mirror'") == "1"; }));
    const std::string test = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE "
                                 "SERIAL_NUMBER = 'TA0000001'");
    const std::string vroc = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM LogicalDrive WHERE "
                                 "NAME = 'Mirror_OS'");
    const auto ld = [&](const std::string& name) {
        return Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive WHERE NAME = '" + name + "'");
    };
    const std::string later =
        R"(,"frequency":3,"startTime":")" + StartTime(std::time(nullptr) + 86400) + R"("})";
    const auto task = [&](const std::string& object, const std::string& operation) {
        const std::string made =
            Rest("POST", "/tasks", "{" + object + R"(,"operation":")" + operation + "\"" + later);
        ASSERT_TRUE(done(made)) << object << "\n" << made;
    };
    const std::string adapter = R"("objectType":"adapter","adapterID":)" + test;
    const std::string testLd = R"("objectType":"ld","adapterID":)" + test + R"(,"ldID":)";
    const std::string vrocLd = R"("objectType":"ld","adapterID":)" + vroc + R"(,"ldID":)";
    task(adapter, "start_patrol_read");
    task(R"("objectType":"pd","adapterID":)" + test + R"(,"pdID":2)", "locate");
    task(testLd + ld("System"), "cancel_consistency_check");
    task(vrocLd + ld("Mirror_OS"), "start_mdc");
    if (HasFatalFailure())
        return;
    // A second run, whose start copies the snapshot as snapshot1.xml: the tasks made in it are in
    // snapshot.xml alone.
    Stop();
    Start();
    if (HasFatalFailure())
        return;
    task(testLd + ld("Mirror"), "cancel_consistency_check");
    task(vrocLd + ld("Mirror_Data"), "start_mdc");
    task(R"("objectType":"ld","adapterID":)" +
             Row("SELECT GLOBAL_ADAPTER_NUMBER FROM LogicalDrive WHERE NAME = 'MA_VD1'") +
             R"(,"ldID":)" + ld("MA_VD1"),
         "start_mdc");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Shell({"-e", "64/12", "locate", "-quiet"}), 0);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Task") == "8"; }))
        << Rest("GET", "/tasks");
    // What REST shows: each task (by its REST id) with its object, and each object that has a task
    // with its REST resource.
    std::ostringstream shown;
    std::istringstream ids(Row("SELECT GROUP_CONCAT(ID, ' ') FROM Task WHERE ID > 1"));
    for (std::string id; ids >> id;) {
        const std::string read = Rest("GET", "/tasks/" + id);
        shown << "task\t" << id << "\t" << Member(read, "objectId") << "\t"
              << Member(read, "objectPath") << "\t" << Member(read, "operationId") << "\t"
              << Member(read, "status") << "\n";
    }
    for (const char* query :
         {"SELECT 'adapter', INTERNAL_ID, '/adapters/' || GLOBAL_ADAPTER_NUMBER, SERIAL_NUMBER "
          "FROM Adapter",
          "SELECT 'pd', INTERNAL_ID, '/adapters/' || GLOBAL_ADAPTER_NUMBER || '/pds/' || DEVICE, "
          "SERIAL_NUMBER FROM PhysicalDisk",
          "SELECT 'ld', INTERNAL_ID, '/adapters/' || GLOBAL_ADAPTER_NUMBER || '/lds/' || "
          "LOGICAL_DRIVE_NUMBER, NAME FROM LogicalDrive"}) {
        const std::string rows =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    std::string(".separator \"\\t\"\n") + query + ";\n")
                .output;
        std::istringstream lines(rows);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                shown << line << "\n";
    }
    Stop();
    if (HasFatalFailure())
        return;
    KeepTree(output, shown.str());
}

// Not a test: makes the fixture of the earlier release's tree with Fusion-io cards
// (data/release-83ad6a59/make.sh runs it), as the earlier release (VX_EARLIER_BUILD) wrote it:
// the Fusion-io plugin alone behind the core, over four ioDrive2 cards, one start and a stop. The
// folder VX_EARLIER_TREE receives the files the release wrote and "shown.txt", each card's serial
// and the name the release showed for it.
TEST_F(EarlierReleaseTest, DISABLED_MakeTheTreeOfTheEarlierReleaseWithFusionIoCards) {
    std::string output;
    PlaceEarlierBuild(output);
    if (HasFatalFailure())
        return;
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Libraries]\nLibrary=plgiomem\n";
    LayFusionIoCards(m_StandIns, {0, 1, 2, 3});
    StartWithFusionIoCards();
    if (HasFatalFailure())
        return;
    const std::string named = "SELECT COUNT(*) FROM Adapter WHERE NAME LIKE '% (_)'";
    ASSERT_TRUE(Await([&] { return Row(named) == "4"; }))
        << ShellOutput({"-l", "all"}) << Console();
    const std::string shown =
        VxStoreTest::runSqlite3(
            (m_Root / "vxstore.db").string(),
            ".separator \"\\t\"\nSELECT SERIAL_NUMBER, NAME FROM Adapter ORDER BY "
            "SERIAL_NUMBER;\n")
            .output;
    Stop();
    if (HasFatalFailure())
        return;
    KeepTree(output, shown);
}

} // namespace
