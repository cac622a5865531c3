// The composition operations: what the server's lists hold afterwards, the statements written, and
// what the scripted client's model holds after it ran them.
#include "SjtTestSupport.h"

#include <regex>
#include <string>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

// The statements with the variable names taken out ("$7" becomes "$"), for texts whose variables
// depend on the order of the session's free list.
std::string Shape(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\$\d+)"), "$$");
}

TEST_F(SessionTest, AddWritesTheFormOfItsArgumentsAndLinksTheChildThere) {
    PJPanel container, a, b, c;
    Make(container);
    Make(a);
    Make(b);
    Make(c);
    Take();
    struct ADD_CASE {
        std::function<void()> call;
        const char* statement;
    } cases[] = {
        {[&] { container.add(a); }, " $0.add($1);\n"},
        {[&] { container.add(b, 0); }, " $0.add($2, 0);\n"},
        {[&] { container.add(c, PJSplitPane::LEFT); },
         " $0.add($3, javax.swing.JSplitPane.LEFT);\n"},
    };
    for (const ADD_CASE& add : cases) {
        add.call();
        EXPECT_EQ(Take(), add.statement);
    }
    EXPECT_EQ(container.GetProxy()->FirstChild(), b.GetProxy());
    EXPECT_EQ(container.GetProxy()->LastChild(), c.GetProxy());
    container.remove(c);
    container.add(c, PJSplitPane::LEFT, 1);
    EXPECT_EQ(Take(), " $0.remove($3);\n $0.add($3, javax.swing.JSplitPane.LEFT, 1);\n");
    EXPECT_EQ(container.GetProxy()->IndexOfChild(c.GetProxy()), 1);
    // A child of another container is refused before anything is written for the add.
    PJPanel other;
    Make(other);
    Take();
    RAISED raised = Raised([&] { other.add(a); });
    EXPECT_EQ(raised.code, ERR_ALREADY_LINKED);
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JPanel"), std::string::npos);
    EXPECT_EQ(Take(), "");
    container.remove(0);
    EXPECT_EQ(Take(), " $0.remove(0);\n");
    EXPECT_EQ(b.GetProxy()->m_Owner, nullptr);
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(container.GetProxy()->m_JavaId);
    ASSERT_EQ(client->children.size(), 2u);
    EXPECT_EQ(client->children[0], m_Client.Lookup(c.GetProxy()->m_JavaId));
    EXPECT_EQ(client->children[1], m_Client.Lookup(a.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, APositionBuiltByAnotherContainerIsRefusedWithBothIds) {
    PJPanel first, second, child;
    Make(first);
    Make(second);
    Make(child);
    first.add(child);
    Cycle();
    CIterator foreign(first);
    RAISED raised = Raised([&] { second.remove(foreign); });
    EXPECT_EQ(raised.code, ERR_FOREIGN_ITERATOR);
    EXPECT_NE(raised.log.find("this=" + std::to_string(second.GetProxy()->m_JavaId) +
                              ", Owner=" + std::to_string(first.GetProxy()->m_JavaId)),
              std::string::npos)
        << raised.log;
    Take();
    first.remove(foreign);
    EXPECT_EQ(Shape(Take()), " $=Session.Find(" + std::to_string(first.GetProxy()->m_JavaId) +
                                 ");\n $.remove(0);\n");
    EXPECT_EQ(first.GetProxy()->m_ChildCount, 0);
}

TEST_F(SessionTest, ASplitPaneTakesItsSidesFirstAndThenPlainChildren) {
    // A split pane made without components (the one without arguments comes with two buttons).
    PJSplitPane split;
    CJavaProxy::EmitCreate(split, " %s=new %s(%d);\n", {1});
    PJPanel left, right, third, fourth;
    Make(left);
    Make(right);
    Make(third);
    Make(fourth);
    split.add(left);
    split.add(right);
    // A third component without constraints is a plain child on the server; Swing's split pane
    // refuses it, so no statement is sent for it here.
    {
        CPosition end(split.GetProxy());
        end->MoveTo(-1);
        ProxyOf<PJSplitPane_>(split).PlaceChild(m_Tsc, third.GetProxy(), CNull(), *end);
    }
    EXPECT_EQ(split.getLeftComponent().GetProxy(), left.GetProxy());
    EXPECT_EQ(split.getRightComponent().GetProxy(), right.GetProxy());
    EXPECT_EQ(split.GetProxy()->m_ChildCount, 3);
    // A new left side takes the old one's place in the child list.
    split.setLeftComponent(fourth);
    EXPECT_EQ(split.GetProxy()->FirstChild(), fourth.GetProxy());
    EXPECT_EQ(left.GetProxy()->m_Owner, nullptr);
    EXPECT_EQ(split.getTopComponent().GetProxy(), fourth.GetProxy());
    Take();
    split.add(left, PJSplitPane::BOTTOM);
    EXPECT_EQ(split.getBottomComponent().GetProxy(), left.GetProxy());
    EXPECT_EQ(right.GetProxy()->m_Owner, nullptr);
    EXPECT_EQ(Take(), " $0.add($1, javax.swing.JSplitPane.BOTTOM);\n");
    PInteger number;
    number.Create(1);
    Take();
    EXPECT_EQ(Raised([&] { split.add(right, number); }).code, ERR_BAD_ADD);
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(split.GetProxy()->m_JavaId);
    EXPECT_EQ(client->members["setLeftComponent"], m_Client.Lookup(fourth.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, AViewportHoldsOnlyItsLastView) {
    PJScrollPane scroll;
    scroll.Create();
    EXPECT_NE(Take().find("=$0.getViewport();\n"), std::string::npos);
    const PJViewport& viewport = scroll.getViewport();
    ASSERT_TRUE(viewport.IsValid());
    EXPECT_EQ(viewport.GetProxy()->m_Owner, scroll.GetProxy());
    PJPanel first, second;
    Make(first);
    Make(second);
    Take();
    viewport.setView(first);
    viewport.setView(second);
    EXPECT_EQ(Take(), " $1.setView($2);\n $1.setView($3);\n");
    EXPECT_EQ(viewport.GetProxy()->m_ChildCount, 1);
    EXPECT_EQ(viewport.GetProxy()->FirstChild(), second.GetProxy());
    EXPECT_EQ(first.GetProxy()->m_Owner, nullptr);
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(viewport.GetProxy()->m_JavaId);
    ASSERT_EQ(client->children.size(), 1u);
    EXPECT_EQ(client->children[0], m_Client.Lookup(second.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, AWindowFetchesItsRootPaneAndPanesAndSetsThemInPlace) {
    PJInternalFrame frame;
    Make(frame);
    EXPECT_EQ(Take(), " $0=new javax.swing.JInternalFrame();\n $1=$0.getRootPane();\n"
                      " $2=$1.getLayeredPane();\n $3=$1.getContentPane();\n"
                      " $4=$1.getGlassPane();\n");
    const PJRootPane& root = frame.getRootPane();
    // The glass pane was placed in front of the layered pane; the content pane is in the layered
    // pane with the frame content layer.
    EXPECT_EQ(root.GetProxy()->FirstChild(), root.getGlassPane().GetProxy());
    EXPECT_EQ(root.getContentPane().GetProxy()->m_Owner, root.getLayeredPane().GetProxy());
    PJPanel content;
    Make(content);
    Take();
    root.setContentPane(content);
    EXPECT_EQ(Take(), " $1.setContentPane($5);\n");
    EXPECT_EQ(root.getContentPane().GetProxy(), content.GetProxy());
    EXPECT_EQ(root.getLayeredPane().GetProxy()->m_ChildCount, 1);
    PJMenuBar bar;
    Make(bar);
    root.setJMenuBar(bar);
    EXPECT_EQ(root.GetProxy()->m_ChildCount, 3);
    frame.pack();
    Cycle();
}

TEST_F(SessionTest, MenusTakeNoConstraintsAndAppendSeparators) {
    PJMenu menu;
    Make(menu);
    PJMenuItem item;
    Make(item);
    Take();
    ProxyOf<PContainer_>(menu).add(item, CNull(), -1);
    EXPECT_EQ(Shape(Take()), " $.add($);\n");
    menu.addSeparator();
    std::string text = Take();
    EXPECT_EQ(Shape(text), " $=new javax.swing.JSeparator();\n $.add($);\n") << text;
    EXPECT_EQ(menu.getPopupMenu().GetProxy()->m_ChildCount, 2);
    CIterator first(menu);
    menu.insertSeparator(first);
    // A separator joins a menu at a position by add: a menu's insert takes menu items only.
    EXPECT_EQ(Shape(Take()), " $=new javax.swing.JSeparator();\n $.add($, 0);\n");
    PJMenuItem another;
    Make(another);
    Take();
    CIterator second(menu);
    second[1];
    ProxyOf<PContainer_>(menu).add(another, CNull(), second.State());
    EXPECT_EQ(Shape(Take()), " $.insert($, 1);\n");
    EXPECT_EQ(Raised([&] { ProxyOf<PContainer_>(menu).add(another, PJSplitPane::LEFT, -1); }).code,
              ERR_BAD_ADD);
    const PJPopupMenu& popup = menu.getPopupMenu();
    popup.addSeparator();
    EXPECT_EQ(Shape(Take()), " $=new javax.swing.JSeparator();\n $.add($);\n");
    popup.setSelected(item);
    EXPECT_EQ(Shape(Take()), " $.setSelected($);\n");
    EXPECT_EQ(popup.getInvoker().GetProxy(), menu.GetProxy());
    PJMenuBar bar;
    Make(bar);
    PJMenuItem loose;
    Make(loose);
    bar.add(menu);
    bar.add(loose);
    EXPECT_EQ(bar.getMenu(0).GetProxy(), menu.GetProxy());
    EXPECT_FALSE(bar.getMenu(1).IsValid());
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(menu.getPopupMenu().GetProxy()->m_JavaId);
    EXPECT_EQ(client->children.size(), 5u);
    EXPECT_EQ(menu.getPopupMenu().GetProxy()->m_ChildCount, 5);
}

TEST_F(SessionTest, ButtonGroupsKnowTheirMembersAndRefuseStrangers) {
    PButtonGroup group, other;
    Make(group);
    Make(other);
    PJRadioButton a, b;
    Make(a);
    Make(b);
    Take();
    group.add(a);
    EXPECT_EQ(group.getButtonCount(), 1);
    // add leaves the button's group unset, so remove refuses it.
    EXPECT_EQ(Raised([&] { group.remove(a); }).code, ERR_NOT_A_MEMBER);
    a.getModel().setGroup(other);
    EXPECT_EQ(other.getButtonCount(), 0);
    other.add(a);
    EXPECT_EQ(other.getButtonCount(), 1);
    EXPECT_EQ(group.getButtonCount(), 1);
    other.remove(a);
    EXPECT_EQ(other.getButtonCount(), 0);
    // A model without a button cannot join a group.
    PToggleButtonModel model;
    Make(model);
    EXPECT_EQ(Raised([&] { model.setGroup(group); }).code, ERR_NO_JAVA_OWNER);
    b.setModel(model);
    EXPECT_EQ(model.GetProxy()->m_Owner, b.GetProxy());
    Take();
    Cycle();
    EXPECT_EQ(m_Client.Lookup(other.GetProxy()->m_JavaId)->elements.size(), 0u);
    EXPECT_EQ(m_Client.Lookup(group.GetProxy()->m_JavaId)->elements.size(), 1u);
}

TEST_F(SessionTest, TreeNodesAndModelsKeepTheirChildren) {
    PString rootText;
    rootText.Create("root");
    PDefaultMutableTreeNode root, a, b, leaf;
    root.Create(rootText, true);
    a.Create(CNull(), true);
    b.Create(CNull(), true);
    leaf.Create(CNull(), false);
    PDefaultTreeModel model;
    model.Create(root, true);
    Take();
    root.add(a);
    root.add(b);
    CIterator atB(root);
    atB[1];
    root.insert(leaf, atB);
    EXPECT_EQ(Shape(Take()), " $.add($);\n $.add($);\n $.insert($, 1);\n");
    EXPECT_EQ(model.getChildCount(root), 3);
    EXPECT_EQ(model.getIndexOfChild(root, b), 2);
    EXPECT_EQ(model.getChild(root, 1).GetProxy(), leaf.GetProxy());
    EXPECT_EQ(Raised([&] { model.getChild(root, 3); }).code, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    EXPECT_TRUE(model.isLeaf(leaf));
    EXPECT_FALSE(model.isLeaf(a));
    EXPECT_EQ(Raised([&] { leaf.add(a); }).code, ERR_NO_CHILDREN_ALLOWED);
    EXPECT_EQ(Raised([&] { model.insertNodeInto(b, leaf, 0); }).code, ERR_NO_CHILDREN_ALLOWED);
    // A node that has a parent is moved by add, refused by insertNodeInto.
    a.add(b);
    EXPECT_EQ(root.GetProxy()->m_ChildCount, 2);
    EXPECT_EQ(Raised([&] { model.insertNodeInto(b, root, 0); }).code, ERR_ALREADY_LINKED);
    PTreePath path = b.getPath();
    EXPECT_EQ(path.getLastPathComponent().GetProxy(), b.GetProxy());
    EXPECT_EQ(b.getParent().GetProxy(), a.GetProxy());
    Take();
    model.removeNodeFromParent(b);
    EXPECT_EQ(Shape(Take()), " $.removeNodeFromParent($);\n");
    EXPECT_EQ(Raised([&] { model.removeNodeFromParent(b); }).code, ERR_INVALID_OBJECT);
    EXPECT_EQ(Take().find("removeNodeFromParent"), std::string::npos);
    Take();
    leaf.removeFromParent();
    EXPECT_EQ(root.GetProxy()->m_ChildCount, 1);
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(root.GetProxy()->m_JavaId);
    ASSERT_EQ(client->children.size(), 1u);
    EXPECT_EQ(client->children[0], m_Client.Lookup(a.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, TheListOperationsWriteTheirMethodAndKeepTheList) {
    PDefaultComboBoxModel model;
    Make(model);
    PString a, b, c;
    a.Create("a");
    b.Create("b");
    c.Create("c");
    m_Client.AddShape(R"(^(\$\d+)\.addElement\((.+)\)$)",
                      [](ScriptedClient& cl, const std::smatch& m) {
                          cl.Eval(m[1])->children.push_back(cl.Eval(m[2]));
                      });
    m_Client.AddShape(
        R"(^(\$\d+)\.(insertElementAt|removeElement|removeElementAt)\((.+)\)$)",
        [](ScriptedClient& cl, const std::smatch& m) { cl.Eval(m[1])->calls.push_back(m[2]); });
    Take();
    CJavaProxy* proxy = model.GetProxy();
    proxy->DefChildList_Add(a, "addElement");
    proxy->DefChildList_Add(b, "addElement");
    // Strings are values of the server, written as their literals.
    EXPECT_EQ(Take(), " $0.addElement(\"a\");\n $0.addElement(\"b\");\n");
    CIterator end(model);
    end[-1];
    proxy->DefChildList_Insert(c, end.State(), "insertElementAt");
    EXPECT_EQ(Take(), " $0.insertElementAt(\"c\", 2);\n");
    EXPECT_EQ(proxy->DefChildList_GetCount(), 3);
    EXPECT_EQ(proxy->DefChildList_IndexOf(c), 2);
    EXPECT_EQ(proxy->DefChildList_GetAt(1), b.GetProxy());
    // Removing what is no child still tells the client and leaves the list.
    PString stranger;
    stranger.Create("x");
    Take();
    proxy->DefChildList_Remove(stranger, "removeElement");
    EXPECT_EQ(Take(), " $0.removeElement(\"x\");\n");
    EXPECT_EQ(proxy->DefChildList_GetCount(), 3);
    proxy->DefChildList_RemoveAt(0, "removeElementAt");
    EXPECT_EQ(Take(), " $0.removeElementAt(0);\n");
    EXPECT_EQ(proxy->DefChildList_IndexOf(a), -1);
    Cycle();
}

TEST_F(SessionTest, GettersTheClientAnswersComeBackInOneExchange) {
    PJOptionPane pane;
    Make(pane);
    PJPanel panel;
    Make(panel);
    Cycle();
    PBoolean uninitialized;
    TLObjectRef<PObject> value;
    pane.getInputValue(uninitialized, value);
    EXPECT_EQ(Shape(Take()), " $=Session.Find(" + std::to_string(pane.GetProxy()->m_JavaId) +
                                 ");\n $ = $.getInputValue(); $=$ == $.UNINITIALIZED_VALUE;\n");
    PRectangle bounds;
    ScriptedClient::Object* clientPanel = m_Client.Lookup(panel.GetProxy()->m_JavaId);
    clientPanel->fields[0] = 5;
    clientPanel->fields[2] = 7;
    panel.getBounds(bounds);
    EXPECT_TRUE(uninitialized.booleanValue());
    EXPECT_FALSE(value.GetObject().IsValid());
    EXPECT_EQ(bounds->height, 5);
    EXPECT_EQ(bounds->x, 7);
}

} // namespace
} // namespace SjtTests
