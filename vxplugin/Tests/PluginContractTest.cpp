// The dispatch every plugin shares: command codes outside 1 to 10 are refused without effect,
// commands for objects the plugin does not own answer 20008, failed reads leave their lists
// empty, and createIf, releaseIf and the notification behave as the core relies on.
#include "PiPluginApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kModuleId = 4711;
const std::uint64_t kOwnId = PI::MakeObjectID(kModuleId, 1);

// Records which typed member the dispatch called; fails the reads when told to.
class RecordingPlugin : public PI::CPluginInterface {
public:
    std::vector<std::uint32_t> calls;
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;

    std::int32_t NumberOf(std::vector<PI::CAdapterID>& numbering, const PI::CAdapterID& location) {
        return AdapterNumber(numbering, location);
    }

protected:
    bool OwnsObject(std::uint64_t id) const override { return id == kOwnId; }
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override {
        adapters.emplace_back(0, 1, 0, 0);
        return Record(PI::INITIALIZE);
    }
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>&) override {
        return Record(PI::SET_ADAPTER_IDS);
    }
    PI::_ERROR_CODE DeInitialize() override { return Record(PI::DEINITIALIZE); }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override {
        objects.emplace_back(kOwnId, PI::OBJ_PLUGIN);
        return Record(PI::GET_TOPOLOGY);
    }
    PI::_ERROR_CODE GetProperties(std::uint64_t, std::vector<PI::CProperty>& list) override {
        list.emplace_back(PI::PROP_NAME, false);
        return Record(PI::GET_PROPERTIES);
    }
    PI::_ERROR_CODE GetProperty(std::uint64_t, PI::CProperty&) override {
        return Record(PI::GET_PROPERTY);
    }
    PI::_ERROR_CODE SetProperty(std::uint64_t, const PI::CProperty&) override {
        return Record(PI::SET_PROPERTY);
    }
    PI::_ERROR_CODE GetOperations(std::uint64_t, std::vector<PI::COperation>& list) override {
        list.emplace_back();
        return Record(PI::GET_OPERATIONS);
    }
    PI::_ERROR_CODE CheckOperation(std::uint64_t, PI::COperation&) override {
        return Record(PI::CHECK_OPERATION);
    }
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t, PI::COperation&) override {
        return Record(PI::EXECUTE_OPERATION);
    }

private:
    PI::_ERROR_CODE Record(std::uint32_t command) {
        calls.push_back(command);
        return result;
    }
};

struct Plugin {
    IPLUGINAPI* api = nullptr;
    Plugin() { EXPECT_EQ(PI::CreatePluginInterface<RecordingPlugin>(&api, kModuleId), 0); }
    ~Plugin() { PI::ReleasePluginInterface(&api); }
    RecordingPlugin& impl() { return *static_cast<RecordingPlugin*>(api); }
};

// An argument of the type each command takes.
struct Arguments {
    std::vector<PI::CAdapterID> adapters{PI::CAdapterID()};
    std::vector<PI::CObject> objects{PI::CObject()};
    std::vector<PI::CProperty> properties{PI::CProperty()};
    PI::CProperty property{PI::PROP_NAME, false};
    std::vector<PI::COperation> operations{PI::COperation()};
    PI::COperation operation;

    void* For(std::uint32_t command) {
        switch (command) {
        case PI::INITIALIZE:
        case PI::SET_ADAPTER_IDS:
            return &adapters;
        case PI::DEINITIALIZE:
            return nullptr;
        case PI::GET_TOPOLOGY:
            return &objects;
        case PI::GET_PROPERTIES:
            return &properties;
        case PI::GET_PROPERTY:
        case PI::SET_PROPERTY:
            return &property;
        case PI::GET_OPERATIONS:
            return &operations;
        default:
            return &operation;
        }
    }
};

TEST(PluginContract, CreateIfFillsTheModuleIdAndReleaseIfLeavesNull) {
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(PI::CreatePluginInterface<RecordingPlugin>(&api, kModuleId), PI::ERR_SUCCESS);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->m_ModuleID, kModuleId);
    EXPECT_EQ(api->m_Version, 2);
    EXPECT_EQ(api->m_NotifyFunction, nullptr);
    EXPECT_EQ(api->m_AdapterNumberFunction, nullptr);
    EXPECT_EQ(api->m_NotifyInvoker, nullptr);
    PI::ReleasePluginInterface(&api);
    EXPECT_EQ(api, nullptr);
    PI::ReleasePluginInterface(&api);
    EXPECT_EQ(api, nullptr);
}

// A plugin whose construction runs out of memory.
class StarvedPlugin : public RecordingPlugin {
public:
    StarvedPlugin() { throw std::bad_alloc(); }
};

TEST(PluginContract, CreateIfAnswersAnAllocationFailureWithoutThrowing) {
    IPLUGINAPI* api = reinterpret_cast<IPLUGINAPI*>(0x1);
    EXPECT_EQ(PI::CreatePluginInterface<StarvedPlugin>(&api, kModuleId), PI::ERR_MEMORY_ERROR);
    EXPECT_EQ(api, nullptr);
}

TEST(PluginContract, EveryCommandCodeReachesItsMember) {
    Plugin plugin;
    for (std::uint32_t command = PI::INITIALIZE; command <= PI::EXECUTE_OPERATION; ++command) {
        Arguments arguments;
        const std::uint64_t id = command >= PI::GET_PROPERTIES ? kOwnId : 0;
        EXPECT_EQ(plugin.api->Execute(command, id, arguments.For(command)), PI::ERR_SUCCESS);
    }
    const std::vector<std::uint32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(plugin.impl().calls, expected);
}

TEST(PluginContract, CodesOutsideOneToTenAreInvalidCommandsWithoutEffect) {
    Plugin plugin;
    for (std::uint32_t command : {0u, 11u, 12u, 0xFFFFFFFFu}) {
        std::vector<PI::CObject> objects{PI::CObject(kOwnId, PI::OBJ_HOST)};
        EXPECT_EQ(plugin.api->Execute(command, kOwnId, &objects), PI::ERR_INVALID_COMMAND);
        EXPECT_EQ(objects.size(), 1u);
    }
    EXPECT_TRUE(plugin.impl().calls.empty());
}

TEST(PluginContract, ForeignObjectIdsAreInvalidAndTheirListsEmptied) {
    Plugin plugin;
    for (std::uint32_t command = PI::GET_PROPERTIES; command <= PI::EXECUTE_OPERATION; ++command) {
        Arguments arguments;
        EXPECT_EQ(plugin.api->Execute(command, PI::MakeObjectID(305, 1), arguments.For(command)),
                  PI::ERR_INVALID_OBJECT_ID);
        EXPECT_TRUE(arguments.properties.empty() || command != PI::GET_PROPERTIES);
        EXPECT_TRUE(arguments.operations.empty() || command != PI::GET_OPERATIONS);
    }
    EXPECT_TRUE(plugin.impl().calls.empty());
}

TEST(PluginContract, FailedReadsLeaveTheirListsEmpty) {
    Plugin plugin;
    plugin.impl().result = PI::ERR_GENERAL;
    Arguments arguments;
    EXPECT_EQ(plugin.api->Execute(PI::INITIALIZE, 0, &arguments.adapters), PI::ERR_GENERAL);
    EXPECT_TRUE(arguments.adapters.empty());
    EXPECT_EQ(plugin.api->Execute(PI::GET_TOPOLOGY, 0, &arguments.objects), PI::ERR_GENERAL);
    EXPECT_TRUE(arguments.objects.empty());
    EXPECT_EQ(plugin.api->Execute(PI::GET_PROPERTIES, kOwnId, &arguments.properties),
              PI::ERR_GENERAL);
    EXPECT_TRUE(arguments.properties.empty());
    EXPECT_EQ(plugin.api->Execute(PI::GET_OPERATIONS, kOwnId, &arguments.operations),
              PI::ERR_GENERAL);
    EXPECT_TRUE(arguments.operations.empty());
}

TEST(PluginContract, AMissingArgumentIsAnInvalidParameter) {
    Plugin plugin;
    EXPECT_EQ(plugin.api->Execute(PI::GET_TOPOLOGY, 0, nullptr), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(plugin.api->Execute(PI::GET_PROPERTY, kOwnId, nullptr), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(plugin.api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
}

TEST(PluginContract, TheRemoteHostFormOfInitializeIsUnknownToOtherPlugins) {
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(PI::CreatePluginInterface<RecordingPlugin>(&api, PI::REMOTE_HOST_MODULE_ID), 0);
    PI::COperation addServers;
    EXPECT_EQ(api->Execute(PI::INITIALIZE, PI::MakeObjectID(514, 0), &addServers),
              PI::ERR_INVALID_COMMAND);
    PI::ReleasePluginInterface(&api);
}

IPLUGINAPI* g_Notified = nullptr;
int RecordNotification(IPLUGINAPI* plugin) {
    g_Notified = plugin;
    return 0;
}
int CallNotification(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

TEST(PluginContract, NotifyCallsTheInvokerWithTheFunctionAndThePlugin) {
    Plugin plugin;
    plugin.api->Notify(); // nothing set: nothing happens
    plugin.api->m_NotifyFunction = &RecordNotification;
    plugin.api->m_NotifyInvoker = &CallNotification;
    plugin.api->Notify();
    EXPECT_EQ(g_Notified, plugin.api);
}

std::vector<PI::CAdapterID> g_AskedFor;
std::int32_t g_Given = -1;
std::int32_t GiveNumber(IPLUGINAPI*, const PI::CAdapterID& location) {
    g_AskedFor.push_back(location);
    return g_Given;
}

TEST(PluginContract, AnAdapterTheStartDidNotNumberAsksTheCoreOnceAndKeepsItsNumber) {
    Plugin plugin;
    PI::CAdapterID started(0, 0x3b, 0, 0);
    started.SetAdapterNumber(0);
    std::vector<PI::CAdapterID> numbering{started};
    const PI::CAdapterID later(0, 0x5e, 0, 0);
    // Without a core there is no number, and nothing is kept.
    EXPECT_EQ(plugin.impl().NumberOf(numbering, later), -1);
    EXPECT_EQ(numbering.size(), 1u);

    plugin.api->m_AdapterNumberFunction = &GiveNumber;
    g_AskedFor.clear();
    // A location the start numbered takes its number without a question.
    EXPECT_EQ(plugin.impl().NumberOf(numbering, PI::CAdapterID(0, 0x3b, 0, 0)), 0);
    EXPECT_TRUE(g_AskedFor.empty());
    // A core that gives none leaves the adapter unnumbered, and it asks again next time.
    g_Given = -1;
    EXPECT_EQ(plugin.impl().NumberOf(numbering, later), -1);
    EXPECT_EQ(numbering.size(), 1u);
    // The number the core gives is kept: the next scan asks no more.
    g_Given = 1;
    EXPECT_EQ(plugin.impl().NumberOf(numbering, later), 1);
    g_Given = 9;
    EXPECT_EQ(plugin.impl().NumberOf(numbering, later), 1);
    ASSERT_EQ(g_AskedFor.size(), 2u);
    EXPECT_EQ(g_AskedFor[1], later);
    ASSERT_EQ(numbering.size(), 2u);
    EXPECT_EQ(numbering[1].GetBus(), 0x5e);
    EXPECT_EQ(numbering[1].GetAdapterNumber(), 1);
}

TEST(PluginContract, ObjectIdsCarryTheOwnersModuleIdInTheTopBits) {
    EXPECT_EQ(PI::MakeObjectID(305, 7), 0x0131000000000007ULL);
    EXPECT_EQ(PI::ModuleOfObject(0x0131000000000007ULL), 305u);
}

} // namespace

// A plugin whose one object carries one reading, on every path a reading leaves it.
class ReadingPlugin : public RecordingPlugin {
public:
    PI::CProperty reading;

protected:
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override {
        PI::CObject object(kOwnId, PI::OBJ_PHYSICAL_DRIVE);
        object.SetProperties({reading});
        objects.push_back(object);
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE GetProperties(std::uint64_t, std::vector<PI::CProperty>& list) override {
        list.emplace_back(PI::PROP_NAME, false);
        list.back().SetValue("disk");
        list.push_back(reading);
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE GetProperty(std::uint64_t, PI::CProperty& property) override {
        property = reading;
        return PI::ERR_SUCCESS;
    }
};

struct ReadingCase {
    const char* what;
    std::int32_t units;
    std::function<void(PI::CProperty&)> set;
    bool known;
};

TEST(PluginContract, ReadingsNoDeviceReportsLeaveThePluginAsUnknown) {
    constexpr std::uint64_t allOnes = ~std::uint64_t{0};
    const auto unsignedValue = [](std::uint64_t v) {
        return [v](PI::CProperty& p) { p.SetValue(v); };
    };
    const auto signedValue = [](std::int64_t v) {
        return [v](PI::CProperty& p) { p.SetValue(v); };
    };
    const auto floatValue = [](float v) { return [v](PI::CProperty& p) { p.SetValue(v); }; };
    const std::vector<ReadingCase> cases = {
        {"2^54 MB", PI::UNITS_MEGABYTE, unsignedValue(std::uint64_t{1} << 54), false},
        {"all-ones bytes in MB", PI::UNITS_MEGABYTE, unsignedValue(allOnes >> 20), false},
        {"all-ones bytes", PI::UNITS_BYTE, unsignedValue(allOnes), false},
        {"negative KB", PI::UNITS_KILOBYTE, signedValue(-1), false},
        {"all-ones bytes in GB as a float", PI::UNITS_GIGABYTE,
         floatValue(static_cast<float>(allOnes >> 30)), false},
        {"a 16 EiB size", PI::UNITS_MEGABYTE, unsignedValue((allOnes >> 20) - 1), true},
        {"800 GB in MB", PI::UNITS_MEGABYTE, unsignedValue(762'939), true},
        {"a 1 TB range", PI::UNITS_GIGABYTE, [](PI::CProperty& p) { p.SetValue(1024, 0, 2048, 1); },
         true},
        {"-273 degrees", PI::UNITS_CELSIUS, floatValue(-273.0F), false},
        {"below absolute zero", PI::UNITS_CELSIUS, signedValue(-300), false},
        {"-272 degrees", PI::UNITS_CELSIUS, floatValue(-272.0F), true},
        {"-40 degrees", PI::UNITS_CELSIUS, signedValue(-40), true},
        {"90 degrees", PI::UNITS_CELSIUS, unsignedValue(90), true},
        {"a count of all ones", PI::NO_UNITS, unsignedValue(allOnes), true},
        {"hours of all ones", PI::UNITS_HOUR, unsignedValue(allOnes), true},
        {"a settable size", PI::UNITS_MEGABYTE,
         [](PI::CProperty& p) {
             p.SetValue(std::int64_t{-1});
             p.SetIsSettable(true);
         },
         true},
        {"a text in MB", PI::UNITS_MEGABYTE, [](PI::CProperty& p) { p.SetValue("n/a"); }, true},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.what);
        IPLUGINAPI* api = nullptr;
        ASSERT_EQ(PI::CreatePluginInterface<ReadingPlugin>(&api, kModuleId), PI::ERR_SUCCESS);
        auto& impl = *static_cast<ReadingPlugin*>(api);
        impl.reading = PI::CProperty(PI::PROP_PHYSICAL_SIZE, false);
        c.set(impl.reading);
        impl.reading.SetUnits(c.units);

        std::vector<PI::CProperty> properties;
        EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, kOwnId, &properties), PI::ERR_SUCCESS);
        ASSERT_EQ(properties.size(), c.known ? 2U : 1U);
        EXPECT_EQ(properties.front().GetID(), PI::PROP_NAME);
        if (c.known) {
            EXPECT_TRUE(properties.back() == impl.reading);
        }

        PI::CProperty one(PI::PROP_PHYSICAL_SIZE, false);
        EXPECT_EQ(api->Execute(PI::GET_PROPERTY, kOwnId, &one),
                  c.known ? PI::ERR_SUCCESS : PI::ERR_GENERAL);

        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        ASSERT_EQ(objects.size(), 1U);
        EXPECT_EQ(objects.front().GetProperties().size(), c.known ? 1U : 0U);
        PI::ReleasePluginInterface(&api);
    }
}
