// The session's core access over a core of the test's own: the refresh pair with its two
// generations, the look-ups, the core's refusals and failures, the client filter, the pre-check
// of the GUI's operations, display names and the trace dump that keeps secrets out.
#include "RuiModule.h"
#include "RuiMpx.h"

#include "ImpxStub.h"

#include "TlxExceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using RUI::CMpx;

struct RAISED {
    unsigned code = 0;
    std::string log;
};

template <class F>
RAISED Raised(F&& call) {
    try {
        call();
        return {};
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX::Strings::CStringVar text;
        text.Format("%S") << log;
        return {log.GetError(), text.C_Str()};
    }
}

PI::CObject Object(std::uint64_t id, std::int32_t type, std::uint64_t parent,
                   std::vector<std::uint64_t> children = {}, std::uint64_t changes = 1) {
    PI::CObject object(id, type);
    if (parent)
        object.SetParents({parent});
    object.SetChildren(children);
    object.SetChangeCount(changes);
    return object;
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::uint32_t clients = 0) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    property.SetSupportedClients(clients);
    return property;
}

class FakeCore : public CoreTests::ImpxStub {
public:
    PI::_ERROR_CODE Initialize(const MPX::ClientInfo& client) override {
        m_Client = client;
        return m_InitializeResult;
    }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t flags) override {
        m_Flags = flags;
        objects = m_Objects;
        return m_TopologyResult;
    }
    PI::_ERROR_CODE CheckOperation(std::uint64_t, PI::COperation& operation) override {
        ++m_Checks[operation.GetID()];
        return m_CheckResult;
    }
    PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>&, std::uint64_t,
                                 std::vector<std::uint64_t>& ids) override {
        ids = m_DriveList;
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE GetRaidLevelInformation(MPX::CREATE_INFORMATION& request, bool) override {
        m_RequestAdapter = request.adapterId;
        request.levels = m_Levels;
        return PI::ERR_SUCCESS;
    }

    std::vector<PI::CObject> m_Objects;
    PI::_ERROR_CODE m_TopologyResult = PI::ERR_SUCCESS;
    PI::_ERROR_CODE m_InitializeResult = PI::ERR_SUCCESS;
    PI::_ERROR_CODE m_CheckResult = PI::ERR_SUCCESS;
    std::vector<std::uint64_t> m_DriveList;
    std::vector<PI::CLevel> m_Levels;
    std::map<std::int32_t, int> m_Checks;
    MPX::ClientInfo m_Client;
    std::uint32_t m_Flags = 0;
    std::uint64_t m_RequestAdapter = 0;
};

FakeCore* g_pCore = nullptr;
PI::_ERROR_CODE g_CreateResult = PI::ERR_SUCCESS;
int g_Released = 0;

PI::_ERROR_CODE Create(MPX::IMPX** instance, bool exempt) {
    EXPECT_TRUE(exempt);
    *instance = g_CreateResult == PI::ERR_SUCCESS ? g_pCore : nullptr;
    return g_CreateResult;
}
void Release(MPX::IMPX** instance) {
    ++g_Released;
    *instance = nullptr;
}

class MpxAccessTest : public ::testing::Test {
protected:
    MpxAccessTest() {
        g_pCore = &m_Core;
        g_CreateResult = PI::ERR_SUCCESS;
        g_Released = 0;
        m_Core.m_Objects = {Object(RUI::ID_SYSTEM, RUI::TYPE_SYSTEM, 0, {0x20, 0x10}),
                            Object(0x10, 19012, RUI::ID_SYSTEM),
                            Object(0x20, 19012, RUI::ID_SYSTEM)};
    }
    void Open() {
        TLX::Threading::CWaiter waiter;
        ASSERT_EQ(m_Mpx.Init("alice", waiter), 1u);
    }

    FakeCore m_Core;
    CMpx m_Mpx{CMpx::CORE_ACCESS{&Create, &Release}};
};

TEST_F(MpxAccessTest, InitIntroducesTheUserAndJoinsTheCoresWakeUpToTheWaiter) {
    TLX::Threading::CWaiter waiter;
    ASSERT_EQ(m_Mpx.Init("alice", waiter), 1u);
    EXPECT_EQ(m_Core.m_Client.m_ClientName, "alice");
    EXPECT_EQ(m_Core.m_Client.m_ModuleID, 272u);
    EXPECT_TRUE(m_Core.m_Client.m_EventsWanted);
    EXPECT_EQ(waiter.Count(), 1u);
    m_Core.GetWakeupEvent().Set();
    EXPECT_EQ(waiter.Wait(0, false), 1u);
}

TEST_F(MpxAccessTest, ARefusedOrFailedClientRaisesTheCoreError) {
    for (PI::_ERROR_CODE refusal : {PI::ERR_TOO_MANY_INSTANCES, PI::ERR_SHUTTING_DOWN}) {
        g_CreateResult = refusal;
        TLX::Threading::CWaiter waiter;
        const RAISED raised = Raised([&] { m_Mpx.Init("alice", waiter); });
        EXPECT_EQ(raised.code, RUI::ERR_MPX);
        EXPECT_NE(raised.log.find("MPX-Error: " + std::to_string(refusal)), std::string::npos)
            << raised.log;
    }
    g_CreateResult = PI::ERR_SUCCESS;
    m_Core.m_InitializeResult = PI::ERR_GENERAL;
    TLX::Threading::CWaiter waiter;
    EXPECT_EQ(Raised([&] { m_Mpx.Init("alice", waiter); }).code, RUI::ERR_MPX);
}

TEST_F(MpxAccessTest, ARefreshPairShowsBothGenerationsAndTheReleaseKeepsTheNewOne) {
    Open();
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    EXPECT_EQ(m_Core.m_Flags, 6u);
    // Only new versions: LookUp without prefer-new finds nothing yet.
    EXPECT_EQ(m_Mpx.LookUp(0x10, false), nullptr);
    ASSERT_NE(m_Mpx.LookUp(0x10, true), nullptr);
    // The children come in ascending order.
    EXPECT_EQ(m_Mpx.LookUp(RUI::ID_SYSTEM, true)->GetChildren(),
              (std::vector<std::uint64_t>{0x10, 0x20}));
    m_Mpx.ReleaseOldTopology();

    m_Core.m_Objects = {Object(RUI::ID_SYSTEM, RUI::TYPE_SYSTEM, 0, {0x10, 0x30}),
                        Object(0x10, 19012, RUI::ID_SYSTEM, {}, 2),
                        Object(0x30, 19012, RUI::ID_SYSTEM)};
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    PI::CObject *current = nullptr, *next = nullptr;
    EXPECT_EQ(m_Mpx.LookUp3(0x10, &current, &next), next);
    ASSERT_TRUE(current && next);
    EXPECT_EQ(current->GetChangeCount(), 1u);
    EXPECT_EQ(next->GetChangeCount(), 2u);
    current = next = nullptr;
    EXPECT_NE(m_Mpx.LookUp3(0x20, &current, &next), nullptr);
    EXPECT_NE(current, nullptr);
    EXPECT_EQ(next, nullptr) << "gone: only the current version";
    current = next = nullptr;
    m_Mpx.LookUp3(0x30, &current, &next);
    EXPECT_EQ(current, nullptr) << "new: only the new version";
    EXPECT_NE(next, nullptr);
    m_Mpx.ReleaseOldTopology();

    EXPECT_EQ(m_Mpx.LookUp(0x20, true), nullptr);
    ASSERT_NE(m_Mpx.LookUp(0x10, false), nullptr);
    EXPECT_EQ(m_Mpx.LookUp(0x10, false)->GetChangeCount(), 2u);
    current = next = nullptr;
    EXPECT_EQ(m_Mpx.LookUp3(0x30, &current, &next), current);
    EXPECT_EQ(current, next) << "outside a pair both are the current version";
}

TEST_F(MpxAccessTest, LookUpsOfUnknownIdsAndOfTheCreateWizardsObject) {
    PI::CObject* untouched = reinterpret_cast<PI::CObject*>(0x1);
    PI::CObject *current = untouched, *next = untouched;
    EXPECT_EQ(m_Mpx.LookUp3(0x99, &current, &next), nullptr);
    EXPECT_EQ(current, untouched);
    EXPECT_EQ(next, untouched);
    ASSERT_NE(m_Mpx.LookUp(RUI::ID_CREATE_WIZ, false), nullptr);
    EXPECT_EQ(m_Mpx.LookUp(RUI::ID_CREATE_WIZ, false)->GetID(), RUI::ID_CREATE_WIZ);
    EXPECT_EQ(m_Mpx.LookUp(0x99, true), nullptr);
}

TEST_F(MpxAccessTest, TheCoreStillInitialisingDeliversItsObjectsWith132) {
    Open();
    m_Core.m_TopologyResult = PI::ERR_INITIALIZATION_IN_PROGRESS;
    EXPECT_EQ(m_Mpx.RefreshTopology(2), 132u);
    EXPECT_NE(m_Mpx.LookUp(0x10, true), nullptr);
}

TEST_F(MpxAccessTest, AFailedFetchRaisesAndLeavesTheShownGenerationAsItWas) {
    Open();
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    m_Mpx.ReleaseOldTopology();
    m_Core.m_TopologyResult = PI::ERR_GENERAL;
    const RAISED raised = Raised([&] { m_Mpx.RefreshTopology(2); });
    EXPECT_EQ(raised.code, RUI::ERR_MPX);
    EXPECT_NE(raised.log.find("IMPX::GetTopology() error= 20000"), std::string::npos) << raised.log;
    EXPECT_FALSE(m_Mpx.InRefresh());
    EXPECT_NE(m_Mpx.LookUp(0x20, false), nullptr);
}

TEST_F(MpxAccessTest, AnErroneousObjectRaisesAndTheNextRefreshStartsClean) {
    Open();
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    m_Mpx.ReleaseOldTopology();
    const std::vector<PI::CObject> good = m_Core.m_Objects;
    for (const PI::CObject& bad : {Object(0, 19012, RUI::ID_SYSTEM), Object(0x40, 19012, 0)}) {
        m_Core.m_Objects = good;
        m_Core.m_Objects.push_back(bad);
        EXPECT_EQ(Raised([&] { m_Mpx.RefreshTopology(2); }).code, RUI::ERR_OBJECT);
        EXPECT_FALSE(m_Mpx.InRefresh());
        EXPECT_NE(m_Mpx.LookUp(0x10, false), nullptr);
    }
    m_Core.m_Objects = good;
    m_Core.m_Objects.erase(m_Core.m_Objects.begin() + 2);
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    m_Mpx.ReleaseOldTopology();
    EXPECT_EQ(m_Mpx.LookUp(0x20, false), nullptr);
    EXPECT_EQ(m_Mpx.LookUp(0x40, false), nullptr);
}

TEST_F(MpxAccessTest, PropertiesAndOperationsOfOtherClientsOnlyAreDropped) {
    Open();
    PI::CObject& adapter = m_Core.m_Objects[1];
    adapter.SetProperties({Text(PI::PROP_NAME, "all", 0), Text(30001, "snmp", 4),
                           Text(30002, "gui too", 8), Text(30003, "gui", 3)});
    PI::COperation web, gui;
    web.SetID(50010);
    web.SetSupportedClients(4);
    gui.SetID(50011);
    gui.SetSupportedClients(2);
    adapter.SetOperations({web, gui});
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    const PI::CObject* seen = m_Mpx.LookUp(0x10, true);
    std::vector<std::int32_t> ids;
    for (const PI::CProperty& property : seen->GetProperties())
        ids.push_back(property.GetID());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{PI::PROP_NAME, 30002, 30003}));
    ASSERT_EQ(seen->GetOperations().size(), 1u);
    EXPECT_EQ(seen->GetOperations()[0].GetID(), 50011);
}

TEST_F(MpxAccessTest, ThePreCheckMarksOnlyGuiOperationsAndAsksTheCoreForTheirMeans) {
    Open();
    auto operation = [](std::int32_t id, std::uint32_t clients) {
        PI::COperation op;
        op.SetID(id);
        op.SetSupportedClients(clients);
        op.SetPreCheckResult(7);
        return op;
    };
    m_Core.m_Objects[1].SetOperations({operation(50050, 8), operation(50051, 2),
                                       operation(PI::OP_CREATE_DEDICATED_HOTSPARE, 2),
                                       operation(PI::OP_CREATE_LOGICAL_DRIVE, 2)});
    ASSERT_EQ(m_Mpx.RefreshTopology(2), 1u);
    m_Mpx.ReleaseOldTopology();
    auto results = [&] {
        std::vector<std::int32_t> out;
        for (const PI::COperation& op : m_Mpx.LookUp(0x10, true)->GetOperations())
            out.push_back(op.GetPreCheckResult());
        return out;
    };
    // No drive to guard and no possible level: cannot run.
    m_Mpx.CheckObjectOperations(0x10);
    EXPECT_EQ(results(), (std::vector<std::int32_t>{7, 2, 3, 3}));
    EXPECT_EQ(m_Core.m_RequestAdapter, 0x10u);
    m_Core.m_DriveList = {0x77};
    PI::CLevel level;
    level.SetConfigurable(true);
    m_Core.m_Levels = {level};
    m_Mpx.CheckObjectOperations(0x10);
    EXPECT_EQ(results(), (std::vector<std::int32_t>{7, 2, 2, 2}));
    // A refused check decides alone.
    m_Core.m_CheckResult = PI::ERR_GENERAL;
    m_Mpx.CheckObjectOperations(0x10);
    EXPECT_EQ(results(), (std::vector<std::int32_t>{7, 3, 3, 3}));
    EXPECT_EQ(m_Core.m_Checks.count(50050), 0u);
}

TEST(ObjectQueries, DisplayNamesAndMissingProperties) {
    PI::CObject named = Object(0x10, 19012, RUI::ID_SYSTEM);
    named.SetProperties({Text(PI::PROP_NAME, "Test adapter 0")});
    std::string name;
    RUI::GetObjectDisplayName(named, name);
    EXPECT_EQ(name, "Test adapter 0");

    PI::CObject drive = Object(0x11, RUI::TYPE_LOGICAL_DRIVE, 0x10);
    PI::CProperty number(PI::PROP_LOGICAL_DRIVE_NUMBER, false);
    number.SetType(PI::TYPE_LONG);
    number.SetValue(std::uint64_t{3});
    drive.SetProperties({Text(PI::PROP_NAME, "Data"), number});
    RUI::GetObjectDisplayName(drive, name);
    EXPECT_EQ(name, "Data (3)");

    PI::CObject system = Object(RUI::ID_SYSTEM, RUI::TYPE_SYSTEM, 0);
    PI::CProperty status(PI::PROP_STATUS, false);
    status.SetType(PI::TYPE_CHOICE);
    status.SetValue(PI::VAL_OPERATIONAL, {});
    system.SetProperties({Text(PI::PROP_NAME, "host1"), status});
    RUI::GetObjectDisplayName(system, name);
    EXPECT_EQ(name, "host1");
    system.GetProperties()[1].SetValue(PI::VAL_INITIALIZING, {});
    RUI::GetObjectDisplayName(system, name);
    EXPECT_EQ(name.rfind("host1 - ", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 3), "...");

    EXPECT_EQ(RUI::GetPropertyN(drive, PI::PROP_NAME, 1), nullptr);
    drive.GetProperties().push_back(Text(PI::PROP_NAME, "second"));
    ASSERT_NE(RUI::GetPropertyN(drive, PI::PROP_NAME, 1), nullptr);
    std::string second;
    RUI::GetPropertyN(drive, PI::PROP_NAME, 1)->GetValue(second);
    EXPECT_EQ(second, "second");

    const RAISED raised = Raised([&] { RUI::GetProperty(drive, PI::PROP_SLOT); });
    EXPECT_EQ(raised.code, RUI::ERR_OBJECT);
    EXPECT_NE(raised.log.find("PropertyID=30224"), std::string::npos) << raised.log;
}

TEST(ValueDump, WritesEachTypeAndMasksSecrets) {
    PI::CProperty flag(30100, false);
    flag.SetType(PI::TYPE_BOOLEAN);
    flag.SetValue(true);
    PI::CProperty range(30101, false);
    range.SetType(PI::TYPE_RANGE);
    range.SetValue(30, 0, 100, 1);
    PI::CProperty ids(30102, false);
    ids.SetType(PI::TYPE_MULTI_LONG);
    ids.SetValue(std::vector<std::uint64_t>{4, 5});
    std::string dump;
    CMpx::DumpProperties(
        {flag, range, ids, Text(PI::PROP_PASSWORD, "s3cret"), Text(PI::PROP_NAME, "visible")},
        dump);
    EXPECT_NE(dump.find("TYPE_BOOLEAN, true\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TYPE_RANGE, 30 <0, 100, 1>\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TYPE_MULTI_LONG, 4, 5\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TYPE_STRING, visible\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("s3cret"), std::string::npos) << dump;

    // Every parameter of the disk-security operations is a key or a pass phrase.
    for (std::int32_t op :
         {PI::OP_SET_DISK_SECURITY, PI::OP_MODIFY_DISK_SECURITY, PI::OP_UNLOCK_FOREIGN_DISK}) {
        dump.clear();
        CMpx::DumpProperties({Text(30500, "key-material")}, dump, op);
        EXPECT_EQ(dump.find("key-material"), std::string::npos) << dump;
        EXPECT_NE(dump.find("TYPE_STRING, ********\n"), std::string::npos) << dump;
    }
}

} // namespace
