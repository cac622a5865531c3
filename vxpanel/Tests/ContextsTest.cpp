// The merge of the tree over a core of the test's own, whose generations the test writes: objects
// that appear at their sorted place, objects that vanish with their subtree and their browse
// history, and a context whose children could not be merged rebuilt instead of lost.
#include "RuiContexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiSystem.h"

#include "ImpxStub.h"
#include "SjtScriptedClient.h"

#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using SjtTests::ScriptedClient;

constexpr std::uint64_t ADAPTER = 0x0140000000000002;
constexpr std::uint64_t DISK_A = 0x0140000000000010;
constexpr std::uint64_t DISK_B = 0x0140000000000011;
constexpr std::uint64_t DISK_C = 0x0140000000000012;

class FakeCore : public CoreTests::ImpxStub {
public:
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t) override {
        objects = m_Objects;
        return PI::ERR_SUCCESS;
    }
    std::vector<PI::CObject> m_Objects;
};

FakeCore* g_pCore = nullptr;

PI::_ERROR_CODE Create(MPX::IMPX** instance, bool) {
    *instance = g_pCore;
    return PI::ERR_SUCCESS;
}
void Release(MPX::IMPX** instance) {
    *instance = nullptr;
}

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    return property;
}

PI::CProperty Number(std::int32_t id, std::uint64_t value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_LONG);
    property.SetValue(value);
    return property;
}

PI::CProperty Status(int value) {
    PI::CProperty property(PI::PROP_STATUS, false);
    property.SetType(PI::TYPE_CHOICE);
    property.SetValue(value, {});
    return property;
}

class ContextsTest : public ::testing::Test {
protected:
    ContextsTest() : m_Scope(m_Tsc) {
        g_pCore = &m_Core;
        m_Tsc.SetExchange(&m_Client);
        // Images come from the server the client reached.
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        RUI::SortTreeTypeTable();
        m_Host.m_pMpx = &m_Mpx;
        m_Host.m_TreePanel.Create();
        TLX::Threading::CWaiter waiter;
        m_Mpx.Init("alice", waiter);
    }
    ~ContextsTest() override {
        delete m_pSystem;
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty());
        EXPECT_TRUE(m_Client.Errors().empty());
    }

    // The system with the adapter, the adapter with the disks given as {id, slot, change count}.
    void Generation(const std::vector<std::vector<std::uint64_t>>& disks) {
        PI::CObject system(RUI::ID_SYSTEM, RUI::TYPE_SYSTEM);
        system.SetChildren({ADAPTER});
        system.SetProperties({Text(PI::PROP_NAME, "host"), Status(PI::VAL_OPERATIONAL)});
        PI::CObject adapter(ADAPTER, 19012);
        adapter.SetParents({RUI::ID_SYSTEM});
        adapter.SetProperties({Text(PI::PROP_NAME, "Adapter"), Status(40024)});
        m_Core.m_Objects = {system};
        for (const std::vector<std::uint64_t>& disk : disks) {
            adapter.GetChildren().push_back(disk[0]);
            PI::CObject object(disk[0], 19018);
            object.SetParents({ADAPTER});
            object.SetChangeCount(disk[2]);
            object.SetProperties({Text(PI::PROP_NAME, "Disk " + std::to_string(disk[0] & 0xFF)),
                                  Number(PI::PROP_SLOT, disk[1]), Status(PI::VAL_OPERATIONAL)});
            m_Core.m_Objects.push_back(object);
        }
        m_Core.m_Objects.push_back(adapter);
    }

    void Refresh() {
        m_Mpx.RefreshTopology(2);
        PI::CObject *current = nullptr, *next = nullptr;
        m_Mpx.LookUp3(RUI::ID_SYSTEM, &current, &next);
        if (!m_pSystem) {
            m_pSystem = new RUI::CCtx_System(&m_Host, RUI::ID_SYSTEM);
            m_Host.m_pSystemContext = m_pSystem;
        }
        m_pSystem->TopologyRefreshed(m_Mpx, current, next);
        m_Mpx.ReleaseOldTopology();
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }

    // The client's tree, one line per node, indented by depth.
    std::string ClientTree() const {
        const ScriptedClient::Object* node = m_Client.Latest("SJT.LMutableTreeNode");
        while (node && node->parent)
            node = node->parent;
        std::string text;
        std::function<void(const ScriptedClient::Object*, int)> walk =
            [&](const ScriptedClient::Object* at, int depth) {
                text += std::string(static_cast<size_t>(depth) * 2, ' ') + at->text + "\n";
                for (const ScriptedClient::Object* child : at->children)
                    walk(child, depth + 1);
            };
        if (node)
            walk(node, 0);
        return text;
    }

    std::vector<std::uint64_t> ContextIds(std::uint64_t id) const {
        std::vector<std::uint64_t> ids;
        if (const RUI::CContextJT2MPX* context = RUI::CContextJT2MPX::FindByObjectId(m_pSystem, id))
            for (const RUI::CContextJT2MPX* child : context->m_Children)
                ids.push_back(child->m_ObjID);
        return ids;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    FakeCore m_Core;
    RUI::CTreeHost m_Host;
    RUI::CMpx m_Mpx{RUI::CMpx::CORE_ACCESS{&Create, &Release}};
    RUI::CCtx_System* m_pSystem = nullptr;
};

TEST_F(ContextsTest, ANewObjectTakesItsSortedPlaceAndAVanishedOneLeavesWithItsHistory) {
    Generation({{DISK_A, 0, 1}, {DISK_C, 2, 1}});
    Refresh();
    EXPECT_EQ(ClientTree(), "host\n  Adapter\n    Disk 16\n    Disk 18\n");

    m_Host.m_BrowseHistory = {{DISK_C, 0}, {ADAPTER, 1}, {DISK_C, 2}};
    m_Host.m_BrowseCount = 3;
    Generation({{DISK_A, 0, 1}, {DISK_B, 1, 1}});
    Refresh();
    EXPECT_EQ(ClientTree(), "host\n  Adapter\n    Disk 16\n    Disk 17\n");
    EXPECT_EQ(ContextIds(ADAPTER), (std::vector<std::uint64_t>{DISK_A, DISK_B}));
    ASSERT_EQ(m_Host.m_BrowseHistory.size(), 1u);
    EXPECT_EQ(m_Host.m_BrowseHistory[0].id, ADAPTER);
    EXPECT_EQ(m_Host.m_BrowseCount, 1u);
}

TEST_F(ContextsTest, ARefreshWithoutChangesSendsNoNodeStatement) {
    Generation({{DISK_A, 0, 1}, {DISK_B, 1, 1}});
    Refresh();
    const RUI::CContextJT2MPX* adapter = RUI::CContextJT2MPX::FindByObjectId(m_pSystem, ADAPTER);
    Refresh();
    const std::string& script = m_Client.Scripts().back();
    EXPECT_EQ(script.find("LMutableTreeNode"), std::string::npos) << script;
    EXPECT_EQ(script.find("insertNodeInto"), std::string::npos) << script;
    EXPECT_EQ(RUI::CContextJT2MPX::FindByObjectId(m_pSystem, ADAPTER), adapter);
}

// Two disks swap their slots: the adapter's child contexts no longer stand in tree order, its
// merge gives up, and the adapter's context goes. The adapter is still there, so it is built
// anew with its disks in the new order and one node in the client's tree.
TEST_F(ContextsTest, AContextThatCouldNotMergeItsChildrenIsRebuiltAsNew) {
    Generation({{DISK_A, 0, 1}, {DISK_B, 1, 1}});
    Refresh();
    EXPECT_EQ(ContextIds(ADAPTER), (std::vector<std::uint64_t>{DISK_A, DISK_B}));
    Generation({{DISK_A, 1, 2}, {DISK_B, 0, 2}});
    Refresh();
    const RUI::CContextJT2MPX* adapter = RUI::CContextJT2MPX::FindByObjectId(m_pSystem, ADAPTER);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(ContextIds(ADAPTER), (std::vector<std::uint64_t>{DISK_B, DISK_A}));
    EXPECT_EQ(ClientTree(), "host\n  Adapter\n    Disk 17\n    Disk 16\n");
    // The next refresh finds the rebuilt contexts in order.
    Refresh();
    EXPECT_EQ(RUI::CContextJT2MPX::FindByObjectId(m_pSystem, ADAPTER), adapter);
    EXPECT_EQ(ClientTree(), "host\n  Adapter\n    Disk 17\n    Disk 16\n");
}

} // namespace
