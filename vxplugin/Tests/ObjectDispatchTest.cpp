// The shared object dispatch: an id is looked for among the registered kinds in their order and
// answered by its kind's handler, under the lock the plugin named; an unknown id answers 20008; a
// handler a kind leaves out answers as an object that offers nothing; a lock that is not had runs
// nothing.
#include "PiObjectDispatch.h"

#include "FullDisk.h"
#include "PiKeptIdentities.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr std::uint32_t kModuleId = 4712;
const std::uint64_t kPluginId = PI::MakeObjectID(kModuleId, 1);
const std::uint64_t kDiskId = PI::MakeObjectID(kModuleId, 2);
const std::uint64_t kUnknownId = PI::MakeObjectID(kModuleId, 3);

struct Disk {
    std::uint64_t id = kDiskId;
    std::vector<std::string> calls;
};

// A plugin of the shared dispatch whose life-cycle commands do nothing.
class StubPlugin : public PI::CObjectDispatch {
protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>&) override { return PI::ERR_SUCCESS; }
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>&) override {
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE DeInitialize() override { return PI::ERR_SUCCESS; }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>&) override { return PI::ERR_SUCCESS; }
};

// A plugin with two kinds: the plugin object, which answers every command, and a disk, which has
// properties only. Its locks count how often they were taken and can refuse.
class DispatchingPlugin : public StubPlugin {
public:
    int readLocks = 0;
    int operationLocks = 0;
    bool operationsBusy = false;
    bool lookupsBusy = false;
    std::vector<std::string> pluginCalls;
    Disk disk;

    DispatchingPlugin() {
        SetObjectLocks(
            [this](std::uint32_t, const PI::ObjectBody& body) {
                ++readLocks;
                return body();
            },
            [this](std::uint32_t command, const PI::ObjectBody& body) {
                ++operationLocks;
                const bool busy = command == 0 ? lookupsBusy : operationsBusy;
                return busy ? PI::ERR_PLUGIN_BUSY : body();
            });
        AddObjectKind(PI::CObjectKind<std::vector<std::string>>{
            .find = [this](std::uint64_t id) { return id == kPluginId ? &pluginCalls : nullptr; },
            .properties =
                [](std::vector<std::string>& calls, std::int32_t id,
                   std::vector<PI::CProperty>& properties) {
                    calls.push_back("properties " + std::to_string(id));
                    properties.emplace_back(PI::PROP_NAME, false);
                    return PI::ERR_SUCCESS;
                },
            .setProperty =
                [](std::vector<std::string>& calls, const PI::CProperty&) {
                    calls.push_back("set");
                    return PI::ERR_SUCCESS;
                },
            .operations =
                [](std::vector<std::string>& calls, std::vector<PI::COperation>& operations) {
                    calls.push_back("operations");
                    operations.emplace_back();
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [](std::vector<std::string>& calls, PI::COperation&) {
                    calls.push_back("check");
                    return PI::ERR_SUCCESS;
                },
            .executeOperation =
                [](std::vector<std::string>& calls, PI::COperation&) {
                    calls.push_back("execute");
                    return PI::ERR_SUCCESS;
                },
        });
        AddObjectKind(PI::CObjectKind<Disk>{
            .find = [this](std::uint64_t id) { return id == disk.id ? &disk : nullptr; },
            .properties =
                [](Disk& found, std::int32_t id, std::vector<PI::CProperty>& properties) {
                    found.calls.push_back("properties " + std::to_string(id));
                    if (id == 1 || id == PI::PROP_SERIAL_NUMBER) {
                        properties.emplace_back(PI::PROP_SERIAL_NUMBER, false);
                    }
                    return PI::ERR_SUCCESS;
                },
        });
        m_ModuleID = kModuleId;
    }

    // An adapter kind that counts its reads of one property.
    void AddCountedKind(PI::CObject& object) {
        AddObjectKind(PI::CObjectKind<PI::CObject>{
            .find =
                [&object](std::uint64_t id) { return id == object.GetID() ? &object : nullptr; },
            .properties =
                [](PI::CObject&, std::int32_t id, std::vector<PI::CProperty>& properties) {
                    if (id == 1 || id == PI::PROP_SERIAL_NUMBER) {
                        properties.emplace_back(PI::PROP_SERIAL_NUMBER, false);
                    }
                    return PI::ERR_SUCCESS;
                },
            .countsPropertyReads = true,
        });
    }
};

struct Answer {
    std::uint32_t command;
    std::uint64_t id;
    PI::_ERROR_CODE result;
};

PI::_ERROR_CODE Command(DispatchingPlugin& plugin, std::uint32_t command, std::uint64_t id,
                        PI::CProperty& property) {
    std::vector<PI::CProperty> properties;
    std::vector<PI::COperation> operations;
    PI::COperation operation;
    switch (command) {
    case PI::GET_PROPERTIES:
        return plugin.Execute(command, id, &properties);
    case PI::GET_PROPERTY:
    case PI::SET_PROPERTY:
        return plugin.Execute(command, id, &property);
    case PI::GET_OPERATIONS:
        return plugin.Execute(command, id, &operations);
    default:
        return plugin.Execute(command, id, &operation);
    }
}

TEST(ObjectDispatch, EachKindAnswersWithItsHandlerOrAsAnObjectThatOffersNothing) {
    const Answer answers[] = {
        {PI::GET_PROPERTIES, kPluginId, PI::ERR_SUCCESS},
        {PI::SET_PROPERTY, kPluginId, PI::ERR_SUCCESS},
        {PI::GET_OPERATIONS, kPluginId, PI::ERR_SUCCESS},
        {PI::CHECK_OPERATION, kPluginId, PI::ERR_SUCCESS},
        {PI::EXECUTE_OPERATION, kPluginId, PI::ERR_SUCCESS},
        {PI::GET_PROPERTIES, kDiskId, PI::ERR_SUCCESS},
        {PI::SET_PROPERTY, kDiskId, PI::ERR_INVALID_PROPERTY},
        {PI::GET_OPERATIONS, kDiskId, PI::ERR_SUCCESS},
        {PI::CHECK_OPERATION, kDiskId, PI::ERR_INVALID_OPERATION},
        {PI::EXECUTE_OPERATION, kDiskId, PI::ERR_INVALID_OPERATION},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(testing::Message() << "command " << answer.command << " id " << answer.id);
        DispatchingPlugin plugin;
        PI::CProperty property(PI::PROP_NAME, false);
        EXPECT_EQ(Command(plugin, answer.command, answer.id, property), answer.result);
    }
    DispatchingPlugin plugin;
    PI::CProperty property(PI::PROP_NAME, false);
    for (const Answer& answer : answers) {
        Command(plugin, answer.command, answer.id, property);
    }
    EXPECT_EQ(plugin.pluginCalls,
              (std::vector<std::string>{"properties 1", "set", "operations", "check", "execute"}));
    EXPECT_EQ(plugin.disk.calls, (std::vector<std::string>{"properties 1"}));
}

TEST(ObjectDispatch, AnIdOfNoKindAnswers20008ForEveryObjectCommand) {
    for (std::uint32_t command = PI::GET_PROPERTIES; command <= PI::EXECUTE_OPERATION; ++command) {
        SCOPED_TRACE(command);
        DispatchingPlugin plugin;
        PI::CProperty property(PI::PROP_NAME, false);
        EXPECT_EQ(Command(plugin, command, kUnknownId, property), PI::ERR_INVALID_OBJECT_ID);
        EXPECT_TRUE(plugin.pluginCalls.empty());
        EXPECT_TRUE(plugin.disk.calls.empty());
    }
}

TEST(ObjectDispatch, OnePropertyIsTakenFromTheListForItsIdOrIsAGeneralError) {
    DispatchingPlugin plugin;
    PI::CProperty serial(PI::PROP_SERIAL_NUMBER, false);
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTY, kDiskId, &serial), PI::ERR_SUCCESS);
    EXPECT_EQ(serial.GetID(), PI::PROP_SERIAL_NUMBER);
    PI::CProperty name(PI::PROP_NAME, false);
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTY, kDiskId, &name), PI::ERR_GENERAL);
    EXPECT_EQ(plugin.disk.calls,
              (std::vector<std::string>{"properties " + std::to_string(PI::PROP_SERIAL_NUMBER),
                                        "properties " + std::to_string(PI::PROP_NAME)}));
}

TEST(ObjectDispatch, ReadsTakeTheReadLockAndOperationsAndLookUpsTheOperationLock) {
    DispatchingPlugin plugin;
    PI::CProperty property(PI::PROP_NAME, false);
    Command(plugin, PI::GET_PROPERTIES, kPluginId, property);
    Command(plugin, PI::GET_PROPERTY, kPluginId, property);
    Command(plugin, PI::SET_PROPERTY, kPluginId, property);
    Command(plugin, PI::GET_OPERATIONS, kPluginId, property);
    // Each command's look-up takes the operation lock, and so does each operation.
    EXPECT_EQ(plugin.readLocks, 4);
    EXPECT_EQ(plugin.operationLocks, 4);
    Command(plugin, PI::CHECK_OPERATION, kPluginId, property);
    Command(plugin, PI::EXECUTE_OPERATION, kPluginId, property);
    EXPECT_EQ(plugin.readLocks, 4);
    EXPECT_EQ(plugin.operationLocks, 8);
}

TEST(ObjectDispatch, AnOperationWhoseLockIsNotHadRunsNothing) {
    DispatchingPlugin plugin;
    plugin.operationsBusy = true;
    PI::CProperty property(PI::PROP_NAME, false);
    EXPECT_EQ(Command(plugin, PI::CHECK_OPERATION, kPluginId, property), PI::ERR_PLUGIN_BUSY);
    EXPECT_EQ(Command(plugin, PI::EXECUTE_OPERATION, kPluginId, property), PI::ERR_PLUGIN_BUSY);
    EXPECT_TRUE(plugin.pluginCalls.empty());
}

// A plugin whose lock is held by a slow vendor call cannot look the id up before the command: the
// command goes on to its own lock, which answers busy, instead of the id being taken as unknown.
TEST(ObjectDispatch, ALookUpThatFindsTheLockHeldLetsTheCommandAnswerAtItsOwnLock) {
    DispatchingPlugin plugin;
    plugin.lookupsBusy = true;
    plugin.operationsBusy = true;
    PI::COperation operation;
    EXPECT_EQ(plugin.Execute(PI::EXECUTE_OPERATION, kPluginId, &operation), PI::ERR_PLUGIN_BUSY);
    plugin.operationsBusy = false;
    EXPECT_EQ(plugin.Execute(PI::EXECUTE_OPERATION, kPluginId, &operation), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.Execute(PI::EXECUTE_OPERATION, kUnknownId, &operation),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_EQ(plugin.pluginCalls, std::vector<std::string>{"execute"});
}

// A kind that counts its reads counts each GET_PROPERTY of its object, whether or not the object
// has the property, and only that command; another kind's objects are left as they were.
TEST(ObjectDispatch, AKindThatCountsReadsCountsEachReadOfOneProperty) {
    DispatchingPlugin plugin;
    PI::CObject counted(PI::MakeObjectID(kModuleId, 9), PI::OBJ_SATA_ADAPTER);
    plugin.AddCountedKind(counted);
    PI::CProperty serial(PI::PROP_SERIAL_NUMBER, false);
    PI::CProperty name(PI::PROP_NAME, false);
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTY, counted.GetID(), &serial), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTY, counted.GetID(), &name), PI::ERR_GENERAL);
    std::vector<PI::CProperty> properties;
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTIES, counted.GetID(), &properties), PI::ERR_SUCCESS);
    EXPECT_EQ(counted.GetChangeCount(), 2U);
}

// A plugin whose own members answer its object: the object is found only once it has been made.
class MemberPlugin : public StubPlugin {
public:
    PI::CObject self;
    std::vector<std::string> calls;

    MemberPlugin() {
        SetObjectLocks([](std::uint32_t, const PI::ObjectBody& body) { return body(); });
        AddObjectKind(PI::PluginObjectKind(this, self, &MemberPlugin::Properties,
                                           &MemberPlugin::SetOne, &MemberPlugin::Operations,
                                           &MemberPlugin::Run));
    }

private:
    PI::_ERROR_CODE Properties(std::vector<PI::CProperty>& out, std::int32_t id) const {
        out.emplace_back(id == 1 ? PI::PROP_NAME : id, false);
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE SetOne(const PI::CProperty&) { return Record("set"); }
    PI::_ERROR_CODE Operations(std::vector<PI::COperation>& out) const {
        out.emplace_back();
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE Run(PI::COperation&) { return Record("execute"); }
    PI::_ERROR_CODE Record(const char* call) {
        calls.emplace_back(call);
        return PI::ERR_SUCCESS;
    }
};

TEST(ObjectDispatch, ThePluginsOwnObjectIsFoundOnceMadeAndAnsweredByItsMembers) {
    MemberPlugin plugin;
    plugin.self.SetID(kPluginId);
    PI::COperation operation;
    EXPECT_EQ(plugin.Execute(PI::EXECUTE_OPERATION, kPluginId, &operation),
              PI::ERR_INVALID_OBJECT_ID);
    plugin.self.SetType(PI::OBJ_PLUGIN);
    PI::CProperty name(PI::PROP_NAME, false);
    EXPECT_EQ(plugin.Execute(PI::GET_PROPERTY, kPluginId, &name), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.Execute(PI::SET_PROPERTY, kPluginId, &name), PI::ERR_SUCCESS);
    std::vector<PI::COperation> operations;
    EXPECT_EQ(plugin.Execute(PI::GET_OPERATIONS, kPluginId, &operations), PI::ERR_SUCCESS);
    EXPECT_EQ(operations.size(), 1U);
    EXPECT_EQ(plugin.Execute(PI::CHECK_OPERATION, kPluginId, &operation), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.Execute(PI::EXECUTE_OPERATION, kPluginId, &operation), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"set", "execute"}));
}

// A plugin that keeps one data lock of the kind given, for every command, and asks for a scan after
// a changing operation; its one object runs the operation it is given the result of.
template <class Lock>
class DataLockPlugin : public StubPlugin {
public:
    using PI::CObjectDispatch::KeepIdentities;
    Lock lock;
    std::vector<std::int32_t> ran;
    PI::_ERROR_CODE answer = PI::ERR_SUCCESS;
    int scans = 0;

    DataLockPlugin() {
        if constexpr (requires { lock.Init(); }) {
            lock.Init();
        }
        UseDataLock(lock, {});
        ScanAfterChanges([this] { ++scans; });
        AddObjectKind(PI::CObjectKind<std::vector<std::int32_t>>{
            .find = [this](std::uint64_t id) { return id == kPluginId ? &ran : nullptr; },
            .properties =
                [](std::vector<std::int32_t>&, std::int32_t, std::vector<PI::CProperty>& out) {
                    out.emplace_back(PI::PROP_NAME, false);
                    return PI::ERR_SUCCESS;
                },
            .setProperty =
                [this](std::vector<std::int32_t>& calls, const PI::CProperty& property) {
                    calls.push_back(property.GetID());
                    if (renamed) {
                        renamed();
                    }
                    return answer;
                },
            .checkOperation = [](std::vector<std::int32_t>&,
                                 PI::COperation&) { return PI::ERR_SUCCESS; },
            .executeOperation =
                [this](std::vector<std::int32_t>& calls, PI::COperation& operation) {
                    calls.push_back(operation.GetID());
                    return answer;
                },
        });
        m_ModuleID = kModuleId;
    }
    // Called in the vendor's rename, once it is done.
    std::function<void()> renamed;

    PI::_ERROR_CODE Rename(const std::string& name) {
        PI::CProperty property(PI::PROP_NAME, true);
        property.SetValue(name);
        return SetProperty(kPluginId, property);
    }

    PI::_ERROR_CODE Run(std::uint32_t command, std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return Execute(command, kPluginId, &operation);
    }
};

// The lock held as a worker in a slow vendor call holds it, until the end of the scope.
struct HeldFast {
    explicit HeldFast(TLX::Threading::Native_OS::CFastMutex& lock) {
        EXPECT_EQ(lock.Wait(guard, TLX::WAIT_FOREVER), 1U);
    }
    TLX::Threading::CSyncGuard guard;
};
struct HeldTimed {
    explicit HeldTimed(std::timed_mutex& lock) : held(lock) {}
    std::lock_guard<std::timed_mutex> held;
};

template <class Lock>
class ObjectDispatchLock : public ::testing::Test {};
using DataLocks = ::testing::Types<TLX::Threading::Native_OS::CFastMutex, std::timed_mutex>;
TYPED_TEST_SUITE(ObjectDispatchLock, DataLocks);

// While a slow vendor call holds the data lock, an operation and a read or set of one property
// answer busy after their bound and run nothing, and a read of the object's properties waits until
// the lock is let go, then answers.
TYPED_TEST(ObjectDispatchLock, AnOperationAnswersBusyAfterItsBoundAndAReadWaits) {
    DataLockPlugin<TypeParam> plugin;
    plugin.SetOperationWait(20);
    std::future<PI::_ERROR_CODE> read;
    std::vector<std::future<PI::_ERROR_CODE>> oneProperty;
    {
        using Held =
            std::conditional_t<std::is_same_v<TypeParam, std::timed_mutex>, HeldTimed, HeldFast>;
        const Held held(plugin.lock);
        // From other threads, as the core's commands come while the worker holds the lock.
        for (const std::uint32_t command : {PI::CHECK_OPERATION, PI::EXECUTE_OPERATION}) {
            EXPECT_EQ(std::async(std::launch::async,
                                 [&plugin, command] { return plugin.Run(command, PI::OP_DELETE); })
                          .get(),
                      PI::ERR_PLUGIN_BUSY);
        }
        // The limit only ends a wait that has no bound of its own.
        for (const std::uint32_t command : {PI::GET_PROPERTY, PI::SET_PROPERTY}) {
            oneProperty.push_back(std::async(std::launch::async, [&plugin, command] {
                PI::CProperty name(PI::PROP_NAME, false);
                return plugin.Execute(command, kPluginId, &name);
            }));
            EXPECT_EQ(oneProperty.back().wait_for(std::chrono::seconds(30)),
                      std::future_status::ready)
                << "command " << command << " waited for the held lock unbounded";
        }
        read = std::async(std::launch::async, [&plugin] {
            std::vector<PI::CProperty> properties;
            return plugin.Execute(PI::GET_PROPERTIES, kPluginId, &properties);
        });
        EXPECT_NE(read.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    EXPECT_EQ(read.get(), PI::ERR_SUCCESS);
    for (std::future<PI::_ERROR_CODE>& property : oneProperty) {
        EXPECT_EQ(property.get(), PI::ERR_PLUGIN_BUSY);
    }
    EXPECT_TRUE(plugin.ran.empty());
    EXPECT_EQ(plugin.scans, 0);
    EXPECT_EQ(plugin.Run(PI::EXECUTE_OPERATION, PI::OP_DELETE), PI::ERR_SUCCESS);
    EXPECT_EQ(plugin.ran, std::vector<std::int32_t>{PI::OP_DELETE});
}

// A scan is asked for after an operation that succeeded and may have changed the hardware, not
// after one that only answers, nor after one that failed or was refused.
TEST(ObjectDispatch, AChangingOperationThatSucceededIsFollowedByAScan) {
    const struct {
        std::int32_t operation;
        PI::_ERROR_CODE answer;
        int scans;
    } cases[] = {
        {PI::OP_DELETE, PI::ERR_SUCCESS, 1},
        {PI::OP_LOCATE_DEVICE, PI::ERR_SUCCESS, 1},
        {PI::OP_GET_EVENTS, PI::ERR_SUCCESS, 0},
        {PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, PI::ERR_SUCCESS, 0},
        {PI::OP_DELETE, PI::ERR_COMMAND_ERROR, 0},
    };
    for (const auto& row : cases) {
        DataLockPlugin<std::timed_mutex> plugin;
        plugin.answer = row.answer;
        EXPECT_EQ(plugin.Run(PI::CHECK_OPERATION, row.operation), PI::ERR_SUCCESS);
        EXPECT_EQ(plugin.scans, 0) << "a check changes nothing";
        EXPECT_EQ(plugin.Run(PI::EXECUTE_OPERATION, row.operation), row.answer);
        EXPECT_EQ(plugin.scans, row.scans) << row.operation;
    }
}

// An operation that makes or ends objects is kept in the record of identities before the vendor
// is asked: while the record cannot be written (a full disk) it is refused and the vendor asked
// nothing; a delete retires its object first, and one the vendor refuses leaves the object its id
// for the next start; an operation that makes and ends nothing runs on a full disk.
TEST(ObjectDispatch, AChangeOfObjectsIsKeptInTheRecordOfIdentitiesBeforeTheVendorIsAsked) {
    const VxTest::TempFolder folder("dispatch-identities");
    struct Reset {
        ~Reset() { PI::KeepIdentitiesIn(""); }
    } reset;
    const struct {
        const char* what;
        std::int32_t operation;
        bool full;
        PI::_ERROR_CODE vendor;
        PI::_ERROR_CODE answer;
        bool kept;
    } rows[] = {
        {"a delete on a full disk", PI::OP_DELETE, true, PI::ERR_SUCCESS, PI::ERR_FILE_OPEN_FAILED,
         true},
        {"a delete the vendor refuses", PI::OP_DELETE, false, PI::ERR_COMMAND_ERROR,
         PI::ERR_COMMAND_ERROR, true},
        {"a delete", PI::OP_DELETE, false, PI::ERR_SUCCESS, PI::ERR_SUCCESS, false},
        {"a create on a full disk", PI::OP_CREATE_LOGICAL_DRIVE, true, PI::ERR_SUCCESS,
         PI::ERR_FILE_OPEN_FAILED, true},
        {"every logical drive deleted on a full disk", PI::OP_DELETE_ALL_LOGICAL_DRIVES, true,
         PI::ERR_SUCCESS, PI::ERR_FILE_OPEN_FAILED, true},
        {"a locate on a full disk", PI::OP_LOCATE_DEVICE, true, PI::ERR_SUCCESS, PI::ERR_SUCCESS,
         true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PI::KeepIdentitiesIn((folder / std::to_string(round++)).string());
        std::filesystem::create_directories(folder / std::to_string(round - 1));
        {
            PI::CKeptIdentities identities(kModuleId);
            identities.NewScan();
            ASSERT_EQ(identities.Id("volume", "V"), kPluginId);
            ASSERT_TRUE(identities.Keep());
            DataLockPlugin<std::timed_mutex> plugin;
            plugin.KeepIdentities(identities);
            plugin.answer = row.vendor;
            std::optional<VxTest::CFullDisk> full;
            if (row.full) {
                full.emplace();
            }
            EXPECT_EQ(plugin.Run(PI::EXECUTE_OPERATION, row.operation), row.answer);
            full.reset();
            EXPECT_EQ(plugin.ran.empty(), row.answer == PI::ERR_FILE_OPEN_FAILED);
        }
        PI::CKeptIdentities next(kModuleId);
        next.NewScan();
        EXPECT_EQ(next.Id("volume", "V") == kPluginId, row.kept);
    }
}

// A rename through the frame is expected in the record of identities before the vendor is asked,
// or refused while the record cannot take it: killed once the vendor renamed the volume, before
// anything else was written, the next start finds it under its new name as the same object, with
// its id and number; a rename the vendor refused, or one of an object whose name the record does
// not keep, leaves the record as it was.
TEST(ObjectDispatch, ARenameIsExpectedInTheRecordOfIdentitiesBeforeTheVendorIsAsked) {
    const VxTest::TempFolder folder("dispatch-renames");
    struct Reset {
        ~Reset() { PI::KeepIdentitiesIn(""); }
    } reset;
    const auto traits = [](const std::string& name) {
        return PI::VolumeTraits(name, {"S1", "S2"}, 1, 100, false);
    };
    const struct {
        const char* what;
        bool full;
        PI::_ERROR_CODE vendor;
        PI::_ERROR_CODE answer;
        // The name the volume has at the next start (the vendor's, done or not), and whether
        // it is the same object there.
        const char* after;
        bool same;
    } rows[] = {
        {"a rename on a full disk", true, PI::ERR_SUCCESS, PI::ERR_FILE_OPEN_FAILED, "V", true},
        {"a rename the vendor refuses", false, PI::ERR_COMMAND_ERROR, PI::ERR_COMMAND_ERROR, "V",
         true},
        {"a rename killed once the vendor renamed", false, PI::ERR_SUCCESS, PI::ERR_SUCCESS, "W",
         true},
        {"a volume on other disks listed under the new name", false, PI::ERR_SUCCESS,
         PI::ERR_SUCCESS, "W", false},
    };
    // Put aside as a killed process leaves them: their last writes come after the test.
    std::vector<std::unique_ptr<PI::CKeptIdentities>> killed;
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path place = folder / std::to_string(round++);
        std::filesystem::create_directories(place);
        PI::KeepIdentitiesIn(place.string());
        std::uint64_t id = 0;
        std::int32_t number = -1;
        {
            auto identities = std::make_unique<PI::CKeptIdentities>(kModuleId);
            identities->NewScan();
            id = identities->Id("volume", "V", PI::KeyLife::GivenAgain, traits("V"));
            number = identities->Number("volume", "V", "a0");
            ASSERT_TRUE(identities->Keep());
            DataLockPlugin<std::timed_mutex> plugin;
            plugin.KeepIdentities(*identities);
            plugin.answer = row.vendor;
            std::optional<VxTest::CFullDisk> full;
            if (row.full) {
                full.emplace();
            }
            // The service is killed as the vendor's rename returns: what the record held then
            // is what the next start reads.
            const std::filesystem::path file = identities->File();
            std::string kept;
            plugin.renamed = [&] {
                std::ifstream in(file.string() + ".copy", std::ios::binary);
                kept.assign(std::istreambuf_iterator<char>(in), {});
            };
            EXPECT_EQ(plugin.Rename("W"), row.answer);
            full.reset();
            EXPECT_EQ(plugin.ran.empty(), row.answer == PI::ERR_FILE_OPEN_FAILED);
            for (const std::string& written : {file.string(), file.string() + ".copy"}) {
                if (!kept.empty()) {
                    std::ofstream(written, std::ios::binary | std::ios::trunc) << kept;
                }
            }
            killed.push_back(std::move(identities));
        }
        PI::CKeptIdentities next(kModuleId);
        next.NewScan();
        PI::CTraits listed = traits(row.after);
        if (!row.same) {
            listed.members = {"S3", "S4"};
        }
        // The whole listing at once, as the plugins name volumes.
        const std::uint64_t after = next.Identify("volume", {{row.after, listed}}, "a0").at(0);
        EXPECT_EQ(after == id, row.same);
        EXPECT_EQ(next.Number("volume", row.after, "a0") == number, row.same);
        ASSERT_TRUE(next.Keep());
    }
}

// A disk an operation under way has taken, or one that succeeded took, is refused to a second
// operation until a scan begun after the first one's end has answered; a failed operation gives
// its disks back at once, and a scan that failed leaves them taken.
TEST(TakenDisks, ADiskIsTakenFromItsClaimUntilAScanAfterTheOperationHasReadIt) {
    PI::CTakenDisks taken;
    PI::CTakenDisks::Token first = 0;
    PI::CTakenDisks::Token unused = 0;
    ASSERT_TRUE(taken.Claim({1, 2}, true, first));
    EXPECT_FALSE(taken.Claim({2, 3}, false, unused)) << "a check of a disk under way";
    EXPECT_FALSE(taken.Claim({2, 3}, true, unused)) << "a second operation under way";
    EXPECT_TRUE(taken.Claim({3}, false, unused));
    taken.ScanBegins();
    taken.ScanEnded(true);
    EXPECT_FALSE(taken.Claim({1}, false, unused)) << "a scan begun while it ran";
    taken.Finish(first, true);
    EXPECT_FALSE(taken.Claim({1}, false, unused)) << "succeeded, not read yet";
    taken.ScanBegins();
    taken.ScanEnded(false);
    EXPECT_FALSE(taken.Claim({1}, false, unused)) << "a scan that failed read nothing";
    taken.ScanBegins();
    taken.ScanEnded(true);
    EXPECT_TRUE(taken.Claim({1, 2}, false, unused)) << "the objects tell now";

    PI::CTakenDisks::Token failed = 0;
    ASSERT_TRUE(taken.Claim({4}, true, failed));
    taken.Finish(failed, false);
    EXPECT_TRUE(taken.Claim({4}, false, unused)) << "a failed operation took nothing";
}

// The commands that meet one holding of the lock share one deadline from the first of them: a
// later one waits what is left and, once it has passed, only tries the lock; a deadline that
// passed a bound ago, or a lock that was had, starts the next wait afresh.
TEST(BusyBound, TheWaitsOfOneHoldingShareTheFirstOnesDeadline) {
    using namespace std::chrono_literals;
    PI::CBusyBound bound(1000);
    const auto start = PI::CBusyBound::Clock::now();
    EXPECT_EQ(bound.Wait(start), 1000U);
    EXPECT_EQ(bound.Wait(start + 400ms), 600U);
    EXPECT_EQ(bound.Wait(start + 1000ms), 0U);
    EXPECT_EQ(bound.Wait(start + 1900ms), 0U);
    EXPECT_EQ(bound.Wait(start + 2001ms), 1000U) << "a past holding's deadline";
    bound.Had();
    EXPECT_EQ(bound.Wait(start + 2100ms), 1000U) << "the lock was had in between";
}

const std::uint64_t kDisk1 = PI::MakeObjectID(kModuleId, 11);
const std::uint64_t kDisk2 = PI::MakeObjectID(kModuleId, 12);
const std::uint64_t kFree = PI::MakeObjectID(kModuleId, 13);
const std::uint64_t kVolume = PI::MakeObjectID(kModuleId, 20);

// A plugin with three disks and a volume whose member disks the test sets: the listing it records
// and the one its objects show now.
class GuardedPlugin : public StubPlugin {
public:
    std::vector<PI::CDiskMembers::Group> now{{kVolume, {kDisk1, kDisk2}}};
    std::vector<std::int32_t> ran;
    std::vector<std::uint64_t> objects{kDisk1, kDisk2, kFree, kVolume, kPluginId};

    explicit GuardedPlugin(bool shared) {
        SetObjectLocks([](std::uint32_t, const PI::ObjectBody& body) { return body(); });
        GuardMemberDisks([this] { return now; }, shared);
        AddObjectKind(PI::CObjectKind<std::vector<std::int32_t>>{
            .find =
                [this](std::uint64_t id) {
                    return std::find(objects.begin(), objects.end(), id) != objects.end() ? &ran
                                                                                          : nullptr;
                },
            .checkOperation = [](std::vector<std::int32_t>&,
                                 PI::COperation&) { return PI::ERR_SUCCESS; },
            .executeOperation =
                [](std::vector<std::int32_t>& calls, PI::COperation& operation) {
                    calls.push_back(operation.GetID());
                    return PI::ERR_SUCCESS;
                },
        });
        m_ModuleID = kModuleId;
    }
    bool Record() { return RecordMembers(); }
};

PI::COperation Create(const std::vector<std::uint64_t>& disks) {
    PI::COperation operation;
    operation.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    PI::CContainer container;
    for (const std::uint64_t disk : disks) {
        container.AddDrive(PI::CDrive(disk));
    }
    PI::CLogicalDrive drive;
    drive.SetContainers({container});
    operation.GetLogicalDrives().push_back(drive);
    return operation;
}

PI::COperation Simple(std::int32_t id) {
    PI::COperation operation;
    operation.SetID(id);
    return operation;
}

PI::COperation RebuildTo(std::uint64_t disk) {
    PI::COperation operation;
    operation.SetID(PI::OP_START_REBUILD_TO);
    PI::CProperty target(PI::PROP_LONG_PARAM, true);
    target.SetValue(disk);
    operation.GetProperties().push_back(target);
    return operation;
}

// Every operation that writes to a disk is refused, before the plugin's own check and operation,
// when the disk belongs to a volume of the last listing that made sense; one on a free disk, and
// one that writes to no disk, go on. A plugin whose volumes share their disks takes a create on
// member disks to its own rules while its objects show them in use, and not while they show a
// volume without disks.
TEST(MemberDisks, AWriteToADiskOfAVolumeIsRefusedBeforeThePluginSeesIt) {
    const std::vector<PI::CDiskMembers::Group> lost{{kVolume, {}}};
    const std::vector<PI::CDiskMembers::Group> freed{{kVolume, {kDisk2}}};
    const struct {
        const char* what;
        bool shared;
        std::vector<PI::CDiskMembers::Group> now;
        std::uint64_t object;
        PI::COperation operation;
        PI::_ERROR_CODE answer;
    } cases[] = {
        {"hot spare of a member",
         false,
         {},
         kDisk1,
         Simple(PI::OP_CREATE_GLOBAL_HOTSPARE),
         PI::ERR_PD_INUSE},
        {"dedicated spare of a member",
         false,
         {},
         kDisk2,
         Simple(PI::OP_CREATE_DEDICATED_HOTSPARE),
         PI::ERR_PD_INUSE},
        {"erase of a member", false, {}, kDisk1, Simple(PI::OP_START_ERASE), PI::ERR_PD_INUSE},
        {"format of a member", false, {}, kDisk2, Simple(PI::OP_FORMAT_DEVICE), PI::ERR_PD_INUSE},
        {"rebuild onto a member", false, {}, kVolume, RebuildTo(kDisk1), PI::ERR_PD_INUSE},
        {"create on a member", false, {}, kPluginId, Create({kFree, kDisk2}), PI::ERR_PD_INUSE},
        {"hot spare of a free disk",
         false,
         {},
         kFree,
         Simple(PI::OP_CREATE_GLOBAL_HOTSPARE),
         PI::ERR_SUCCESS},
        {"rebuild onto a free disk", false, {}, kVolume, RebuildTo(kFree), PI::ERR_SUCCESS},
        {"create on free disks", false, {}, kPluginId, Create({kFree}), PI::ERR_SUCCESS},
        {"locate of a member", false, {}, kDisk1, Simple(PI::OP_LOCATE_DEVICE), PI::ERR_SUCCESS},
        {"second volume on the members",
         true,
         {},
         kPluginId,
         Create({kDisk1, kDisk2}),
         PI::ERR_SUCCESS},
        {"second volume while the listing lost the members", true, lost, kPluginId,
         Create({kDisk1, kDisk2}), PI::ERR_PD_INUSE},
        {"create on a disk a later listing that made sense shows free", false, freed, kPluginId,
         Create({kDisk1}), PI::ERR_SUCCESS},
        {"hot spare of a member, volumes sharing",
         true,
         {},
         kDisk1,
         Simple(PI::OP_CREATE_GLOBAL_HOTSPARE),
         PI::ERR_PD_INUSE},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        GuardedPlugin plugin(row.shared);
        ASSERT_TRUE(plugin.Record());
        // The listing the plugin took after the record; one without the volume's disks made no
        // sense and leaves the record as it was.
        if (!row.now.empty()) {
            plugin.now = row.now;
            EXPECT_EQ(plugin.Record(), !row.now.front().disks.empty());
        }
        for (const std::uint32_t command : {PI::CHECK_OPERATION, PI::EXECUTE_OPERATION}) {
            PI::COperation operation = row.operation;
            EXPECT_EQ(plugin.Execute(command, row.object, &operation), row.answer) << command;
        }
        EXPECT_EQ(plugin.ran.size(), row.answer == PI::ERR_SUCCESS ? 1U : 0U);
    }
}

} // namespace

namespace {

// Runs body holding the lock, whichever kind.
template <class Lock>
void Holding(Lock& lock, const std::function<void()>& body) {
    if constexpr (std::is_same_v<Lock, TLX::Threading::Native_OS::CFastMutex>) {
        TLX::Threading::CSyncGuard guard;
        ASSERT_EQ(lock.Wait(guard, TLX::WAIT_FOREVER), 1U);
        body();
    } else {
        const std::lock_guard guard(lock);
        body();
    }
}

// Whether another thread can have the lock at once.
template <class Lock>
bool FreeElsewhere(Lock& lock) {
    return std::async(
               std::launch::async,
               [&lock] {
                   if constexpr (std::is_same_v<Lock, TLX::Threading::Native_OS::CFastMutex>) {
                       TLX::Threading::CSyncGuard guard;
                       return lock.Wait(guard, 0) == 1;
                   } else {
                       if (!lock.try_lock()) {
                           return false;
                       }
                       lock.unlock();
                       return true;
                   }
               })
        .get();
}

// Whether the work, which takes the lock and then waits for one the test holds, is still waiting
// once it holds the lock, within a generous deadline; false when it ended without waiting.
template <class Lock, class Result>
bool WaitsHolding(Lock& lock, std::future<Result>& work) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FreeElsewhere(lock) &&
           work.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    return work.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// A plugin whose worker's cycle is the frame's, with the data and events locks of either kind that
// the plugins keep; the core's wake-up is counted, and whether a lock was held when it came.
template <class DataLock, class EventsLock>
class CyclingPlugin : public StubPlugin {
public:
    DataLock dataLock;
    EventsLock eventsLock;
    PI::CObject pluginObject;
    PI::CVendorLayer layer{"The test tool"};
    std::vector<PI::CEvent> events;
    int scans = 0;
    int wakes = 0;
    bool lockedAtWake = false;

    CyclingPlugin() {
        if constexpr (std::is_same_v<DataLock, TLX::Threading::Native_OS::CFastMutex>) {
            dataLock.Init();
        }
        if constexpr (std::is_same_v<EventsLock, TLX::Threading::Native_OS::CFastMutex>) {
            eventsLock.Init();
        }
        pluginObject.SetID(kPluginId);
        UseDataLock(dataLock, {});
        m_NotifyFunction = &Woken;
        m_NotifyInvoker = [](NotifyFunction function, IPLUGINAPI* plugin) {
            return function(plugin);
        };
    }

    bool Cycle(const PI::CScanOutcome& outcome, const std::function<bool()>& due = nullptr) {
        return ScanCycle(
            eventsLock, pluginObject, &layer, events, "Test-Plugin",
            [&] {
                ++scans;
                EXPECT_FALSE(FreeElsewhere(dataLock)) << "the scan runs under the data lock";
                EXPECT_FALSE(FreeElsewhere(eventsLock)) << "and under the events lock";
                return outcome;
            },
            due);
    }

private:
    static int Woken(IPLUGINAPI* api) {
        auto* plugin = static_cast<CyclingPlugin*>(api);
        ++plugin->wakes;
        plugin->lockedAtWake =
            !FreeElsewhere(plugin->dataLock) || !FreeElsewhere(plugin->eventsLock);
        return 0;
    }
};

using FastCyclingPlugin =
    CyclingPlugin<TLX::Threading::Native_OS::CFastMutex, TLX::Threading::Native_OS::CFastMutex>;
using StdCyclingPlugin = CyclingPlugin<std::timed_mutex, std::mutex>;

// Each cycle scans under both locks and counts a change of the plugin object, unless the plugin
// counts its object's changes itself; a failed scan is told once by its event until a scan answers
// again; the core is woken, with both locks free, when the queue holds events or the model was
// updated, and not otherwise.
template <class Plugin>
void ScansUnderTheLocksAndWakesTheCoreWithTheLocksFree() {
    const struct {
        const char* what;
        PI::CScanOutcome outcome;
        std::size_t events;
        int wakes;
        std::uint64_t changes;
    } cases[] = {
        {"an update", {true, "", true}, 0, 1, 1},
        {"nothing changed", {true, "", false}, 0, 0, 1},
        {"the tool fails", {false, "it exits 3", false}, 1, 1, 1},
        {"it goes on failing", {false, "it exits 3", false}, 0, 0, 1},
        {"it answers again", {true, "", true}, 0, 1, 1},
        {"it fails anew", {false, "it prints garbage", false}, 1, 1, 1},
        {"an update the plugin counts itself", {true, "", true, false}, 0, 1, 0},
        {"it answers, the plugin counting", {true, "", false, false}, 0, 0, 0},
        {"a failure that keeps the count", {false, "it hangs", false, false}, 1, 1, 0},
    };
    Plugin plugin;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::uint64_t changes = plugin.pluginObject.GetChangeCount();
        const int wakes = plugin.wakes;
        plugin.events.clear();
        ASSERT_TRUE(plugin.Cycle(row.outcome));
        EXPECT_EQ(plugin.pluginObject.GetChangeCount(), changes + row.changes);
        ASSERT_EQ(plugin.events.size(), row.events);
        if (row.events == 1) {
            EXPECT_EQ(plugin.events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
            EXPECT_EQ(plugin.events[0].GetID(), kPluginId);
        }
        EXPECT_EQ(plugin.wakes, wakes + row.wakes);
        EXPECT_FALSE(plugin.lockedAtWake) << "the core is woken with neither lock held";
    }
    // Events another step of the plugin queued wake the core too.
    plugin.events.assign(1, PI::CEvent());
    const int wakes = plugin.wakes;
    ASSERT_TRUE(plugin.Cycle({true, "", false}));
    EXPECT_EQ(plugin.wakes, wakes + 1);
}

TEST(ScanCycle, ScansUnderTheLocksTellsAFailureOnceAndWakesTheCoreWithTheLocksFree) {
    {
        SCOPED_TRACE("TLX locks");
        ScansUnderTheLocksAndWakesTheCoreWithTheLocksFree<FastCyclingPlugin>();
    }
    {
        SCOPED_TRACE("standard locks");
        ScansUnderTheLocksAndWakesTheCoreWithTheLocksFree<StdCyclingPlugin>();
    }
}

// A plugin's quick check between its scans runs first, under the data lock and with the events
// lock free; when it finds no scan due the cycle ends there: nothing scanned, no change counted,
// the core not woken, though the queue holds an event. A check that finds the scan due goes on to
// the scan under both locks.
template <class Plugin>
void EndsACycleWhoseScanIsNotDue() {
    Plugin plugin;
    plugin.events.assign(1, PI::CEvent());
    bool due = false;
    int checks = 0;
    const auto check = [&] {
        ++checks;
        EXPECT_EQ(plugin.scans, 0) << "the check runs before the scan";
        EXPECT_FALSE(FreeElsewhere(plugin.dataLock)) << "the check runs under the data lock";
        EXPECT_TRUE(FreeElsewhere(plugin.eventsLock)) << "the check holds the events back";
        return due;
    };
    EXPECT_FALSE(plugin.Cycle({true, "", true}, check));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(plugin.scans, 0);
    EXPECT_EQ(plugin.pluginObject.GetChangeCount(), 0U);
    EXPECT_EQ(plugin.wakes, 0);
    EXPECT_TRUE(FreeElsewhere(plugin.dataLock));

    due = true;
    plugin.events.clear();
    EXPECT_TRUE(plugin.Cycle({true, "", true}, check));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(plugin.scans, 1);
    EXPECT_EQ(plugin.pluginObject.GetChangeCount(), 1U);
    EXPECT_EQ(plugin.wakes, 1);
    EXPECT_FALSE(plugin.lockedAtWake);
}

TEST(ScanCycle, ACheckThatFindsNoScanDueEndsTheCycleBeforeTheEventsLock) {
    {
        SCOPED_TRACE("TLX locks");
        EndsACycleWhoseScanIsNotDue<FastCyclingPlugin>();
    }
    {
        SCOPED_TRACE("standard locks");
        EndsACycleWhoseScanIsNotDue<StdCyclingPlugin>();
    }
}

// A plugin whose queue is guarded by a second lock as well; the core's wake-up is counted, and
// whether that lock was free when it came.
class TwoLockQueuePlugin : public FastCyclingPlugin {
public:
    std::mutex processed;
    int wakesHere = 0;
    bool processedFreeAtWake = false;

    TwoLockQueuePlugin() { m_NotifyFunction = &Woken; }

    bool Cycle(const std::function<PI::CScanOutcome()>& scan) {
        return ScanCycle(eventsLock, pluginObject, &layer, events, "Test-Plugin", scan, nullptr,
                         &processed);
    }

private:
    static int Woken(IPLUGINAPI* api) {
        auto* plugin = static_cast<TwoLockQueuePlugin*>(api);
        ++plugin->wakesHere;
        plugin->processedFreeAtWake = FreeElsewhere(plugin->processed);
        return 0;
    }
};

// The scan runs with the queue's second lock held too, taken after the events lock as every holder
// of both takes them, and the core is woken with it free.
// A cycling plugin whose worker is a thread that runs one cycle for each scan asked for, and whose
// own object runs the operations it is given, in order.
class SteppingPlugin : public CyclingPlugin<std::timed_mutex, std::mutex> {
public:
    std::vector<std::int32_t> ran;
    std::atomic<int> asked{0};

    SteppingPlugin() {
        AddObjectKind(PI::CObjectKind<PI::CObject>{
            .find = [this](std::uint64_t id) { return id == kPluginId ? &pluginObject : nullptr; },
            .checkOperation = [](PI::CObject&, PI::COperation&) { return PI::ERR_SUCCESS; },
            .executeOperation =
                [this](PI::CObject&, PI::COperation& operation) {
                    ran.push_back(operation.GetID());
                    return PI::ERR_SUCCESS;
                },
        });
        ScanAfterChanges([this] {
            ++asked;
            const std::lock_guard guard(m_WorkerLock);
            m_Worker.push_back(std::async(std::launch::async, [this] {
                Cycle({true, "", false});
            }));
        });
        m_ModuleID = kModuleId;
    }
    ~SteppingPlugin() override {
        const std::lock_guard guard(m_WorkerLock);
        for (std::future<void>& cycle : m_Worker) {
            cycle.wait();
        }
    }

    PI::_ERROR_CODE Run(std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return Execute(PI::EXECUTE_OPERATION, kPluginId, &operation);
    }

private:
    std::mutex m_WorkerLock;
    std::vector<std::future<void>> m_Worker;
};

// The commands of an operation's steps meet the busy bound before their first change only: the
// step that changed the hardware answers once the scan of its change has run, the next waits for
// the lock as long as it takes, the worker's own cycles are left out until the steps end and made
// up then, and another thread's changing operation hears busy, while one that only answers runs.
TEST(OperationSteps, StepsThatChangedTheHardwareGoOnAndNothingComesBetweenThem) {
    SteppingPlugin plugin;
    plugin.SetOperationWait(50);
    {
        const PI::COperationSteps steps;
        {
            const std::lock_guard held(plugin.dataLock);
            EXPECT_EQ(plugin.Run(PI::OP_DELETE), PI::ERR_PLUGIN_BUSY)
                << "before the first change the bound holds";
        }
        EXPECT_EQ(plugin.Run(PI::OP_DELETE), PI::ERR_SUCCESS);
        EXPECT_EQ(plugin.scans, 1) << "the step answers once its change is scanned";
        EXPECT_FALSE(plugin.Cycle({true, "", false})) << "the worker's own cycle is left out";
        EXPECT_EQ(plugin.scans, 1);
        EXPECT_EQ(
            std::async(std::launch::async, [&plugin] { return plugin.Run(PI::OP_LOCATE_DEVICE); })
                .get(),
            PI::ERR_PLUGIN_BUSY)
            << "another client's change waits for the steps' end";
        EXPECT_EQ(
            std::async(std::launch::async, [&plugin] { return plugin.Run(PI::OP_GET_EVENTS); })
                .get(),
            PI::ERR_SUCCESS)
            << "an operation that only answers goes on";
        // A read holds the lock for four times the bound: the next step waits it out.
        std::atomic<bool> holding{false};
        auto reader = std::async(std::launch::async, [&plugin, &holding] {
            const std::lock_guard held(plugin.dataLock);
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        while (!holding) {
            std::this_thread::yield();
        }
        EXPECT_EQ(plugin.Run(PI::OP_CREATE_LOGICAL_DRIVE), PI::ERR_SUCCESS);
        reader.get();
        EXPECT_EQ(plugin.scans, 2);
    }
    EXPECT_EQ(plugin.ran, (std::vector<std::int32_t>{PI::OP_DELETE, PI::OP_GET_EVENTS,
                                                     PI::OP_CREATE_LOGICAL_DRIVE}));
    EXPECT_EQ(plugin.asked, 3) << "the left-out cycle is made up once the steps end";
}

TEST(ScanCycle, APluginsSecondLockOfTheQueueIsHeldWithTheEventsLock) {
    TwoLockQueuePlugin plugin;
    bool heldInScan = false;
    std::unique_lock processed(plugin.processed);
    auto cycle = std::async(std::launch::async, [&plugin, &heldInScan] {
        return plugin.Cycle([&plugin, &heldInScan] {
            heldInScan = !FreeElsewhere(plugin.processed);
            plugin.events.assign(1, PI::CEvent());
            return PI::CScanOutcome{};
        });
    });
    // The cycle takes the events lock, then waits for the second one.
    ASSERT_TRUE(WaitsHolding(plugin.eventsLock, cycle))
        << "the scan ran without the queue's second lock";
    EXPECT_FALSE(FreeElsewhere(plugin.eventsLock)) << "the cycle waits without the events lock";
    EXPECT_TRUE(plugin.events.empty()) << "the scan ran before the second lock was had";
    processed.unlock();
    EXPECT_TRUE(cycle.get());
    EXPECT_TRUE(heldInScan);
    EXPECT_EQ(plugin.wakesHere, 1);
    EXPECT_TRUE(plugin.processedFreeAtWake) << "the core was woken with the second lock held";
    EXPECT_TRUE(FreeElsewhere(plugin.processed));
}

} // namespace

namespace {

PI::CEvent EventNumbered(std::uint64_t number) {
    PI::CEvent event;
    event.SetID(kPluginId);
    event.SetRecordID(number);
    return event;
}

std::vector<std::uint64_t> Numbers(const std::vector<PI::CEvent>& events) {
    std::vector<std::uint64_t> numbers;
    for (const PI::CEvent& event : events) {
        numbers.push_back(event.GetRecordID());
    }
    return numbers;
}

// A plugin that answers its hooks with the frame's, with the data and events locks of either
// kind that the plugins keep.
template <class DataLock, class EventsLock>
class HookedPlugin : public StubPlugin {
public:
    DataLock dataLock;
    EventsLock eventsLock;
    std::mutex processedLock;
    std::vector<PI::CEvent> events;
    std::vector<PI::CAdapterID> numbering;
    TLX::Threading::CEvent force, stop, privateEvent;
    PI::CPluginWorker worker{force, stop, privateEvent};
    std::atomic<int> starts{0};

    HookedPlugin() {
        if constexpr (std::is_same_v<DataLock, TLX::Threading::Native_OS::CFastMutex>) {
            dataLock.Init();
        }
        if constexpr (std::is_same_v<EventsLock, TLX::Threading::Native_OS::CFastMutex>) {
            eventsLock.Init();
        }
        force.Init(false, false);
        stop.Init(false, true);
        privateEvent.Init(false, false);
        UseDataLock(dataLock, {});
    }
    ~HookedPlugin() override { EXPECT_TRUE(worker.Stop(10000, 10000)); }

    PI::_ERROR_CODE HandOut(PI::COperation& operation, bool alsoProcessed = false) {
        if constexpr (std::is_same_v<EventsLock, std::mutex>) {
            return HandOutEvents(eventsLock, events, operation);
        } else {
            return HandOutEvents(eventsLock, events, operation,
                                 alsoProcessed ? &processedLock : nullptr);
        }
    }
    using PI::CObjectDispatch::ListTopology;
    PI::_ERROR_CODE Take(const std::vector<PI::CAdapterID>& adapters,
                         const std::function<bool()>& nameAdapters) {
        return TakeAdapterIDs(
            adapters, numbering, worker,
            [this] {
                ++starts;
                worker.Loop([](PI::WorkerWake) {}, [] { return 3600000U; }, 3600000U);
            },
            nameAdapters);
    }
};

using FastPlugin =
    HookedPlugin<TLX::Threading::Native_OS::CFastMutex, TLX::Threading::Native_OS::CFastMutex>;
using StdPlugin = HookedPlugin<std::timed_mutex, std::mutex>;

// The core gets each queued event once, in order, and the queue is empty after it; an operation
// that held events of its own holds only the queue's.
template <class Plugin>
void HandsOutEachEventOnce() {
    Plugin plugin;
    plugin.events = {EventNumbered(1), EventNumbered(2)};
    PI::COperation operation;
    operation.SetEvents({EventNumbered(99)});
    ASSERT_EQ(plugin.HandOut(operation), PI::ERR_SUCCESS);
    EXPECT_EQ(Numbers(operation.GetEvents()), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(plugin.events.empty());
    ASSERT_EQ(plugin.HandOut(operation), PI::ERR_SUCCESS);
    EXPECT_TRUE(operation.GetEvents().empty()) << "an event was handed out twice";

    // Events the worker queues meanwhile, under the events lock, each reach the core once.
    constexpr std::uint64_t kQueued = 3000;
    std::thread worker([&plugin] {
        for (std::uint64_t number = 1; number <= kQueued; ++number) {
            Holding(plugin.eventsLock, [&] { plugin.events.push_back(EventNumbered(number)); });
        }
    });
    std::vector<std::uint64_t> handed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (handed.size() < kQueued && std::chrono::steady_clock::now() < deadline) {
        PI::COperation next;
        ASSERT_EQ(plugin.HandOut(next), PI::ERR_SUCCESS);
        const std::vector<std::uint64_t> numbers = Numbers(next.GetEvents());
        handed.insert(handed.end(), numbers.begin(), numbers.end());
    }
    worker.join();
    std::vector<std::uint64_t> expected(kQueued);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(handed, expected);
}

TEST(FrameHooks, GetEventsHandsEachEventOutOnceAndEmptiesTheQueue) {
    {
        SCOPED_TRACE("TLX locks");
        HandsOutEachEventOnce<FastPlugin>();
    }
    {
        SCOPED_TRACE("standard locks");
        HandsOutEachEventOnce<StdPlugin>();
    }
}

// A plugin whose queue is guarded by a second lock as well hands it out only with both held.
TEST(FrameHooks, GetEventsHoldsThePluginsSecondLockOfTheQueue) {
    FastPlugin plugin;
    plugin.events = {EventNumbered(7)};
    std::unique_lock processed(plugin.processedLock);
    auto handOut = std::async(std::launch::async, [&plugin] {
        PI::COperation operation;
        EXPECT_EQ(plugin.HandOut(operation, true), PI::ERR_SUCCESS);
        return Numbers(operation.GetEvents());
    });
    // The hand-out takes the events lock, then waits for the second one.
    ASSERT_TRUE(WaitsHolding(plugin.eventsLock, handOut))
        << "the events were handed out without the plugin's second lock";
    EXPECT_FALSE(FreeElsewhere(plugin.eventsLock)) << "the hand-out waits without the events lock";
    EXPECT_EQ(plugin.events.size(), 1U);
    processed.unlock();
    EXPECT_EQ(handOut.get(), (std::vector<std::uint64_t>{7}));
    EXPECT_TRUE(plugin.events.empty());
    EXPECT_TRUE(FreeElsewhere(plugin.eventsLock));
}

// The topology is listed under the data lock into an emptied list, and the lock is let go after.
template <class Plugin>
void ListsTheTopologyUnderTheDataLock() {
    Plugin plugin;
    std::vector<PI::CObject> objects(3);
    int listed = 0;
    ASSERT_EQ(plugin.ListTopology(objects,
                                  [&] {
                                      ++listed;
                                      EXPECT_TRUE(objects.empty()) << "a stale object was kept";
                                      EXPECT_FALSE(FreeElsewhere(plugin.dataLock))
                                          << "the objects are read without the data lock";
                                      PI::CObject object;
                                      object.SetID(kPluginId);
                                      objects.push_back(object);
                                  }),
              PI::ERR_SUCCESS);
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects[0].GetID(), kPluginId);
    EXPECT_TRUE(FreeElsewhere(plugin.dataLock));
}

TEST(FrameHooks, GetTopologyListsAnEmptiedListUnderTheDataLock) {
    {
        SCOPED_TRACE("TLX data lock");
        ListsTheTopologyUnderTheDataLock<FastPlugin>();
    }
    {
        SCOPED_TRACE("standard data lock");
        ListsTheTopologyUnderTheDataLock<StdPlugin>();
    }
}

// The core's numbering is added to the plugin's and the adapters are named under the data lock,
// the new numbers among them; the worker starts once, with the data lock let go, and a later
// numbering names again without a second worker; a plugin that is stopping starts none.
template <class Plugin>
void TakesTheNumberingAndStartsTheWorkerOnce() {
    Plugin plugin;
    PI::CAdapterID first(0, 1, 0, 0);
    first.SetAdapterNumber(0);
    PI::CAdapterID second(0, 2, 0, 0);
    second.SetAdapterNumber(1);
    plugin.numbering = {first};
    int named = 0;
    const auto name = [&] {
        ++named;
        EXPECT_FALSE(FreeElsewhere(plugin.dataLock)) << "adapters named without the data lock";
        EXPECT_FALSE(plugin.worker.Running()) << "the worker started before the adapters' names";
        return true;
    };
    ASSERT_EQ(plugin.Take({second}, name), PI::ERR_SUCCESS);
    EXPECT_EQ(named, 1);
    ASSERT_EQ(plugin.numbering.size(), 2U);
    EXPECT_EQ(plugin.numbering[1].GetBus(), 2);
    EXPECT_EQ(plugin.numbering[1].GetAdapterNumber(), 1);
    ASSERT_TRUE(plugin.worker.Running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (plugin.starts == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(plugin.starts, 1);

    PI::CAdapterID third(0, 3, 0, 0);
    third.SetAdapterNumber(2);
    ASSERT_EQ(plugin.Take({third},
                          [&] {
                              ++named;
                              return true;
                          }),
              PI::ERR_SUCCESS);
    EXPECT_EQ(named, 2);
    EXPECT_EQ(plugin.numbering.size(), 3U);
    EXPECT_TRUE(plugin.worker.Running());
    EXPECT_EQ(plugin.starts, 1) << "a second worker";
    EXPECT_TRUE(FreeElsewhere(plugin.dataLock));

    Plugin stopping;
    ASSERT_EQ(stopping.Take({second}, [] { return false; }), PI::ERR_SUCCESS);
    EXPECT_EQ(stopping.numbering.size(), 1U);
    EXPECT_FALSE(stopping.worker.Running()) << "a stopping plugin started its worker";
}

TEST(FrameHooks, SetAdapterIDsNamesUnderTheDataLockAndStartsTheWorkerOnce) {
    {
        SCOPED_TRACE("TLX data lock");
        TakesTheNumberingAndStartsTheWorkerOnce<FastPlugin>();
    }
    {
        SCOPED_TRACE("standard data lock");
        TakesTheNumberingAndStartsTheWorkerOnce<StdPlugin>();
    }
}

} // namespace
