// Iteration states: walking, positioning, inserting and removing over child lists, arrays and
// single members.
#include "SjtTestSupport.h"

#include <vector>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

class ChildListTest : public SessionTest {
protected:
    ChildListTest() {
        Make(m_Container);
        for (PJPanel& child : m_Children) {
            Make(child);
            m_Container.add(child);
        }
        Cycle();
    }
    // The container's children, by their indexes in m_Children (-1 for others).
    std::vector<int> Order() {
        std::vector<int> order;
        for (CJavaProxy* node = m_Container.GetProxy()->FirstChild(); node; node = node->Next()) {
            int index = -1;
            for (size_t i = 0; i < m_Children.size(); ++i)
                if (m_Children[i].GetProxy() == node)
                    index = static_cast<int>(i);
            order.push_back(index);
        }
        return order;
    }

    PJPanel m_Container;
    std::vector<PJPanel> m_Children = std::vector<PJPanel>(3);
};

TEST_F(ChildListTest, WalksForwardPastTheEndAndBackFromIt) {
    CIterator it(m_Container);
    EXPECT_EQ(it.GetIndex(), 0);
    EXPECT_EQ(it.GetCount(), 3);
    EXPECT_EQ((*it).GetProxy(), m_Children[0].GetProxy());
    ++it;
    ++it;
    EXPECT_EQ((*it).GetProxy(), m_Children[2].GetProxy());
    ++it;
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(Raised([&] { *it; }).code, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    ++it;
    EXPECT_EQ(it.GetIndex(), 0);
    it[-1];
    --it;
    EXPECT_EQ(it.GetIndex(), 2);
    --it;
    --it;
    --it;
    EXPECT_EQ(it.GetIndex(), -1);
    it[m_Children[1]];
    EXPECT_EQ(it.GetIndex(), 1);
    PJPanel stranger;
    Make(stranger);
    it[stranger];
    EXPECT_EQ(it.GetIndex(), -1);
}

struct MOVE_CASE {
    int index;
    int list;   // the index a list state stands on afterwards
    int vector; // the same for an array state; -2: "Index out of bounds"
};

TEST_F(ChildListTest, PositionsByIndexOnListsArraysAndMembers) {
    LArray array;
    array.Create(PObject(), 3);
    for (PJPanel& child : m_Children)
        array << child;
    const MOVE_CASE cases[] = {{0, 0, 0},   {2, 2, 2},    {1, 1, 1},   {3, -1, -1},
                               {4, -1, -2}, {-1, -1, -1}, {-5, -1, -2}};
    for (const MOVE_CASE& c : cases) {
        CIterator list(m_Container);
        list[c.index];
        EXPECT_EQ(list.GetIndex(), c.list) << c.index;
        if (c.list >= 0) {
            EXPECT_EQ((*list).GetProxy(), m_Children[static_cast<size_t>(c.list)].GetProxy());
        }
        CIterator vector(array);
        unsigned code = Raised([&] { vector[c.index]; }).code;
        if (c.vector == -2) {
            EXPECT_EQ(code, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS) << c.index;
        } else {
            EXPECT_EQ(code, 0u) << c.index;
            EXPECT_EQ(vector.GetIndex(), c.vector) << c.index;
        }
    }
    // A menu's sub-elements are its popup menu, once; a popup menu has none.
    PJMenu menu;
    Make(menu);
    CIterator sub(CIterator::SUB_ELEMENTS{}, menu);
    EXPECT_EQ(sub.GetCount(), 1);
    EXPECT_EQ((*sub).GetProxy(), menu.getPopupMenu().GetProxy());
    ++sub;
    EXPECT_FALSE(sub.IsValid());
    CIterator none(CIterator::SUB_ELEMENTS{}, menu.getPopupMenu());
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(Raised([&] { none[2]; }).code, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    EXPECT_EQ(Raised([&] { none.State().Remove(); }).code, ERR_NOT_SUPPORTED);
    EXPECT_EQ(Raised([&] { CIterator panelSub(CIterator::SUB_ELEMENTS{}, m_Container); }).code,
              ERR_NOT_SUPPORTED);
}

TEST_F(ChildListTest, InsertKeepsThePositionOnItsElementAndRemoveMovesToTheNext) {
    PJPanel first, last;
    Make(first);
    Make(last);
    {
        CIterator it(m_Container);
        it.State().Insert(first.GetProxy());
        EXPECT_EQ(it.GetIndex(), 1);
        EXPECT_EQ((*it).GetProxy(), m_Children[0].GetProxy());
        it[-1];
        it.State().Insert(last.GetProxy());
        EXPECT_EQ(Order(), (std::vector<int>{-1, 0, 1, 2, -1}));
        EXPECT_EQ(m_Container.GetProxy()->LastChild(), last.GetProxy());
        EXPECT_EQ(Raised([&] { it.State().Insert(first.GetProxy()); }).code, ERR_ALREADY_LINKED);
        it[2];
        it.State().Remove();
        EXPECT_EQ(it.GetIndex(), 2);
        EXPECT_EQ((*it).GetProxy(), m_Children[2].GetProxy());
        EXPECT_EQ(m_Children[1].GetProxy()->m_Owner, nullptr);
        it[3];
        it.State().Remove();
        EXPECT_EQ(it.GetIndex(), -1);
        EXPECT_EQ(m_Container.GetProxy()->m_ChildCount, 3);
    }
    // The server's list changed without statements: the client's container is put in step.
    m_Client.AddShape(".*", [](ScriptedClient&, const std::smatch&) {});
    m_Container.removeAll();
    Cycle();
}

TEST_F(ChildListTest, AContainerThatGoesReleasesItsChildren) {
    PJPanel held = m_Children[0];
    CJavaProxy* child = held.GetProxy();
    EXPECT_EQ(child->m_RefCount, 3); // m_Children, held, the container's list
    m_Container.Release();
    m_Children.clear();
    EXPECT_EQ(child->m_RefCount, 1);
    EXPECT_EQ(child->m_Owner, nullptr);
    EXPECT_EQ(m_Tsc.ReleasedIds().size() > 0, true);
}

} // namespace
} // namespace SjtTests
