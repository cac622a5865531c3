// The proxy core: the class registry and null handles, references, literals and quoting, value
// records, comparisons and copies, arrays, listeners and the interface views.
#include "SjtRegistry.h"
#include "SjtTestSupport.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <typeinfo>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

struct LOOKUP_CASE {
    const char* name;
    const char* javaClass; // of the proxy made
};

TEST(ClassRegistry, MakesTheProxyOfAReportedClassByItsExactName) {
    const LOOKUP_CASE cases[] = {
        {"javax.swing.JButton", "javax.swing.JButton"},
        {"javax.swing.JButtonX", "SJT::LObject"},
        {"javax.swing.JButto", "SJT::LObject"},
        {"SJT.LDesktopPane", "SJT.LDesktopPane"},
        {"javax.swing.JViewPort", "javax.swing.JViewPort"},
        {"javax.swing.JToggleButton.ToggleButtonModel",
         "javax.swing.JToggleButton.ToggleButtonModel"},
        {"java.lang.Number", "java.lang.Number"},
        {"SJT::LObject", "SJT::LObject"},
        {"", "SJT::LObject"},
    };
    for (const LOOKUP_CASE& c : cases) {
        CJavaProxy* proxy = CTsc_::CreateObject(c.name, std::strlen(c.name));
        EXPECT_STREQ(proxy->GetJavaClassName(), c.javaClass) << c.name;
        EXPECT_TRUE(proxy->IsValid());
        delete proxy;
    }
    EXPECT_EQ(Registry().m_Count, 114);
    EXPECT_STREQ(Registry().Start()->GetJavaClassName(), "SJT::LObject");
}

TEST(ClassRegistry, PrototypesAreTheNullHandlesAndClassTokens) {
    PJPanel panel;
    EXPECT_FALSE(panel.IsValid());
    EXPECT_EQ(panel.GetProxy(), &PJPanel_::Prototype());
    EXPECT_EQ(static_cast<const PJPanel&>(CNull()).GetProxy(), &PJPanel_::Prototype());
    // Converting CNull to two interface views gives one handle object.
    const IBorder& border = CNull();
    const ITreeNode& node = CNull();
    EXPECT_EQ(static_cast<const void*>(&border), static_cast<const void*>(&node));
    EXPECT_EQ(border.GetProxy(), &LObject_::Prototype());
    // The prototypes of the tree classes allow and ask for children.
    EXPECT_TRUE(PDefaultMutableTreeNode_::Prototype().m_bAllowsChildren);
    EXPECT_TRUE(LMutableTreeNode_::Prototype().m_bAllowsChildren);
    EXPECT_TRUE(PDefaultTreeModel_::Prototype().m_bAsksAllowsChildren);
    // Class tests along the bases.
    EXPECT_TRUE(PJCheckBox_::Prototype().IsInstanceOf(&PAbstractButton_::Prototype()));
    EXPECT_TRUE(PJCheckBox_::Prototype().IsInstanceOf(&LObject_::Prototype()));
    EXPECT_FALSE(PJCheckBox_::Prototype().IsInstanceOf(&PJMenuItem_::Prototype()));
    EXPECT_TRUE(PJDialog_::Prototype().IsInstanceOf(&PWindow_::Prototype()));
    EXPECT_FALSE(PInteger_::Prototype().IsInstanceOf(&LObject_::Prototype()));
    EXPECT_TRUE(PJCheckBox_::Prototype().IsClass(&PJCheckBox_::Prototype()));
    EXPECT_FALSE(PJCheckBox_::Prototype().IsClass(&PJToggleButton_::Prototype()));
    // Releasing a null handle changes nothing; copying it counts nothing.
    PJPanel copy = panel;
    copy.Release();
    EXPECT_EQ(copy.GetProxy(), &PJPanel_::Prototype());
}

TEST(ClassRegistry, EveryInstanceCarriesValueDataAndNoPrototypeDoes) {
    std::set<std::string> ownRecords;
    for (CJavaProxy* prototype = Registry().Start(); prototype; prototype = prototype->Next()) {
        EXPECT_EQ(prototype->m_JavaData, nullptr) << prototype->GetJavaClassName();
        CJavaProxy* instance = prototype->NewInstance();
        ASSERT_NE(instance->m_JavaData, nullptr) << prototype->GetJavaClassName();
        if (typeid(*instance->m_JavaData) != typeid(JAVA_DATA))
            ownRecords.insert(instance->GetJavaClassName());
        delete instance;
    }
    // Only the value classes have records of their own.
    EXPECT_EQ(ownRecords, (std::set<std::string>{
                              "java.awt.Color", "java.awt.Dimension", "java.awt.GridBagConstraints",
                              "java.awt.Insets", "java.awt.Rectangle", "java.lang.Boolean",
                              "java.lang.Integer", "java.lang.Long", "java.lang.String"}));
}

TEST_F(SessionTest, TheValueDataOfALiveObjectIsNeverNull) {
    PJPanel panel;
    panel.Create();
    PInteger number;
    number.Create(7);
    JAVA_DATA* data = panel.GetProxy()->GetJavaData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(typeid(*data), typeid(JAVA_DATA));
    EXPECT_EQ(number.GetProxy()->GetJavaData(), &ProxyOf<PInteger_>(number).m_Data);
    // The reported object of a class the server has no proxy class for carries it too.
    LObject reported;
    m_Tsc.ResolveObject(reported, "com.example.Unknown:77");
    EXPECT_NE(reported.GetProxy()->GetJavaData(), nullptr);
    reported.Release();
    // A null handle has none to give.
    PJPanel none;
    EXPECT_EQ(Raised([&] { none.GetProxy()->GetJavaData(); }).code, ERR_INVALID_OBJECT);
    Cycle();
}

TEST_F(SessionTest, AnOperationOnANullHandleFailsWithInvalidObjectAndNamesTheClass) {
    PJButton button;
    RAISED raised = Raised([&] { button.setBorder(CNull()); });
    EXPECT_EQ(raised.code, ERR_INVALID_OBJECT);
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JButton, Cmd: setBorder"),
              std::string::npos)
        << raised.log;
    PJPanel panel;
    raised = Raised([&] { panel.GetContextData(); });
    EXPECT_EQ(raised.code, ERR_INVALID_OBJECT);
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JPanel"), std::string::npos);
    EXPECT_EQ(Take(), "");
}

TEST_F(SessionTest, ANullArgumentIsWrittenNull) {
    PJPanel panel;
    Make(panel);
    Take();
    panel.setBorder(CNull());
    EXPECT_EQ(Take(), " $0.setBorder(null);\n");
    Cycle();
    EXPECT_EQ(m_Client.Lookup(panel.GetProxy()->m_JavaId)->calls.back(), "setBorder(null)");
}

TEST_F(SessionTest, QuotesTextsForTheClientsStringLiterals) {
    struct QUOTE_CASE {
        const char* text;
        const char* written;
    } cases[] = {
        {"a\nb\tc\"d\\e", "a\\nb\\011c\\\"d\\\\e"},
        {"\r\x01", "\\r\\001"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"", ""},
    };
    for (const QUOTE_CASE& c : cases) {
        PJLabel label;
        label.Create(c.text);
        std::string statement = Take();
        EXPECT_EQ(statement, std::string(" $0=new javax.swing.JLabel(\"") + c.written + "\");\n");
        Cycle();
        ScriptedClient::Object* object = m_Client.Lookup(label.GetProxy()->m_JavaId);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->text, c.text);
    }
}

TEST_F(SessionTest, ValueObjectsAreWrittenAsLiteralsAndConstantsByTheirNames) {
    PJLayeredPane pane;
    Make(pane);
    PJPanel panel;
    Make(panel);
    PInteger five;
    five.Create(5);
    Cycle();
    EXPECT_EQ(five.GetProxy()->Reference(m_Tsc), "new Integer(5)");
    EXPECT_EQ(PJLayeredPane::MODAL_LAYER.GetProxy()->Reference(m_Tsc), "JLayeredPane.MODAL_LAYER");
    EXPECT_EQ(PJSplitPane::LEFT.GetProxy()->Reference(m_Tsc), "javax.swing.JSplitPane.LEFT");
    pane.add(panel, PJLayeredPane::MODAL_LAYER);
    std::string text = Take();
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"( (\$\d+)\.setLayer\((\$\d+), 200\); \1\.add\(\2\);\n$)")))
        << text;
    Cycle();
    EXPECT_EQ(m_Client.Lookup(panel.GetProxy()->m_JavaId)->layer, 200);
    EXPECT_EQ(m_Client.Lookup(panel.GetProxy()->m_JavaId)->parent,
              m_Client.Lookup(pane.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, ARecordSendsOneAssignmentPerChangeAndNoneWithoutOne) {
    PDimension size;
    size.Create(1, 2);
    PJPanel panel;
    Make(panel);
    Cycle();
    PJComponent component = panel;
    // Used unchanged: nothing but its look-up.
    component.GetProxy()->EmitCall("setSize", " %s.%s(%s);\n", {size});
    std::string text = Take();
    EXPECT_EQ(text.find("setSize(10"), std::string::npos);
    size.setSize(10, 20);
    component.GetProxy()->EmitCall("setSize", " %s.%s(%s);\n", {size});
    text = Take();
    EXPECT_NE(text.find(".setSize(10, 20);\n"), std::string::npos) << text;
    size_t first = text.find("setSize(10, 20)");
    EXPECT_EQ(text.find("setSize(10, 20)", first + 1), std::string::npos) << text;
    component.GetProxy()->EmitCall("setSize", " %s.%s(%s);\n", {size});
    text = Take();
    EXPECT_EQ(text.find("setSize(10, 20)"), std::string::npos) << text;
    m_Client.AddShape(R"(^\$\d+\.setSize\((.+)\)$)",
                      [](ScriptedClient& c, const std::smatch& m) { c.Need(m[1]); });
    Cycle();
    ScriptedClient::Object* object = m_Client.Lookup(size.GetProxy()->m_JavaId);
    EXPECT_EQ(object->fields[0], 10);
    EXPECT_EQ(object->fields[1], 20);
}

TEST_F(SessionTest, InsetsChangesShareOneLine) {
    PInsets insets;
    insets.Create(1, 2, 3, 4);
    Take();
    insets.set(5, 2, 7, 4);
    insets.GetProxy()->DeclareInScript(m_Tsc);
    EXPECT_EQ(Take(), " $0.bottom=7; $0.top=5;\n");
    insets.GetProxy()->DeclareInScript(m_Tsc);
    EXPECT_EQ(Take(), "");
    Cycle();
    ScriptedClient::Object* object = m_Client.Lookup(insets.GetProxy()->m_JavaId);
    EXPECT_EQ(object->fields[0], 5);
    EXPECT_EQ(object->fields[2], 7);
}

TEST_F(SessionTest, ComparesValuesOnTheServerAndOtherObjectsOnTheClient) {
    PString a, b, empty;
    a.Create("same");
    b.Create("same");
    PInteger number;
    number.Create(1);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(number));
    EXPECT_TRUE(empty.equals(PString()));
    EXPECT_EQ(Raised([&] { empty.equals(a); }).code, ERR_INVALID_OBJECT);
    PGridBagConstraints g1, g2;
    g1.Create();
    g2.Create();
    EXPECT_TRUE(g1.equals(g2));
    g1->weightx = g2->weightx = std::nan("");
    EXPECT_FALSE(g1.equals(g2));
    Take();
    PColor red, blue;
    red.Create(0xFF0000);
    blue.Create(0x0000FF);
    Take();
    PBoolean result;
    red.equals(result, blue);
    EXPECT_EQ(Take(), " $4 = new Boolean($2.equals($3));\n");
    size_t before = m_Client.Scripts().size();
    EXPECT_FALSE(result.booleanValue());
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    // Equal values answer on the server, without a statement.
    PBoolean same;
    a.equals(same, b);
    EXPECT_EQ(Take(), "");
    EXPECT_TRUE(same.booleanValue());
}

TEST_F(SessionTest, ClonesIntoAHandleOfTheSameClassOnly) {
    PDimension size, copy;
    size.Create(1, 2);
    PInsets other;
    Take();
    EXPECT_EQ(Raised([&] { size.clone(other); }).code, ERR_WRONG_TYPE);
    PDimension same = size;
    EXPECT_EQ(Raised([&] { size.clone(same); }).code, ERR_SELF_TARGET);
    size.clone(copy);
    EXPECT_EQ(Take(), " $1 = $0.clone();\n");
    EXPECT_TRUE(copy.IsValid());
    Cycle();
    EXPECT_EQ(m_Client.Lookup(copy.GetProxy()->m_JavaId)->fields[1], 2);
}

TEST_F(SessionTest, AnArrayIsBuiltWithItsFirstUseAndThenRefusesToGrow) {
    PJPanel a, b;
    Make(a);
    Make(b);
    Cycle();
    LArray array;
    array.Create(PObject(), 3);
    array << a << CNull::NullHandle<PObject>() << b;
    EXPECT_EQ(Take(), "");
    PJComboBox combo;
    CJavaProxy::EmitCreate(combo, " %s=new %s(%s);\n", {array});
    std::string text = Take();
    EXPECT_NE(text.find("=new java.lang.Object[3];\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[1]=null;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("=new javax.swing.JComboBox("), std::string::npos) << text;
    EXPECT_EQ(Raised([&] { array << a; }).code, ERR_ARRAY_SENT);
    // Setting at the count is adding, and refused too once sent; replacing is written.
    array.Set(1, a);
    EXPECT_NE(Take().find("[1]="), std::string::npos);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(Raised([&] { array.Set(5, a); }).code, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    LArray nodes;
    nodes.Create(PObject(), 2);
    nodes << a << b;
    PTreePath path;
    path.Create(nodes);
    EXPECT_NE(Take().find("=new javax.swing.tree.TreePath("), std::string::npos);
    EXPECT_EQ(path.getLastPathComponent().GetProxy(), b.GetProxy());
    Cycle();
    ScriptedClient::Object* clientArray = m_Client.Lookup(array.GetProxy()->m_JavaId);
    ASSERT_NE(clientArray, nullptr);
    ASSERT_EQ(clientArray->elements.size(), 3u);
    EXPECT_EQ(clientArray->elements[1], m_Client.Lookup(a.GetProxy()->m_JavaId));
}

TEST_F(SessionTest, ListenersAreRegisteredOnceAndRemovedOnlyWhenKnown) {
    PJButton button;
    Make(button);
    Take();
    PEventListener* record = new PEventListener(2 | 1);
    button.GetProxy()->AddClientListener(record, "addActionListener");
    EXPECT_EQ(Take(), " $0.addActionListener(Session);\n");
    EXPECT_EQ(button.GetProxy()->FindListener(2), record);
    EXPECT_EQ(button.GetProxy()->FindListener(8), nullptr);
    button.GetProxy()->RemoveClientListener(8, "removeChangeListener");
    EXPECT_EQ(Take(), "");
    Cycle();
    EXPECT_EQ(m_Client.Lookup(button.GetProxy()->m_JavaId)->listeners.count("ActionListener"), 1u);
    button.GetProxy()->RemoveClientListener(2, "removeActionListener");
    EXPECT_NE(Take().find(".removeActionListener(Session);\n"), std::string::npos);
    EXPECT_EQ(button.GetProxy()->FindListener(2), nullptr);
    Cycle();
    EXPECT_TRUE(m_Client.Lookup(button.GetProxy()->m_JavaId)->listeners.empty());
    // A record that cannot be registered is not kept.
    PJButton none;
    EXPECT_EQ(Raised([&] {
                  none.GetProxy()->AddClientListener(new PEventListener(2 | 1),
                                                     "addActionListener");
              }).code,
              ERR_INVALID_OBJECT);
}

TEST_F(SessionTest, InterfaceViewsTheClassDoesNotOfferFailWithTheirName) {
    PJPanel panel;
    Make(panel);
    ADAPTER_BUFFER buffer;
    RAISED raised = Raised([&] { panel.GetProxy()->AsIBorder(buffer); });
    EXPECT_EQ(raised.code, ERR_NOT_IMPLEMENTED);
    EXPECT_NE(raised.log.find("Interface: IBorder"), std::string::npos) << raised.log;
    EXPECT_EQ(Raised([&] { panel.GetProxy()->AsITreeSelectionModel(buffer); }).code,
              ERR_NOT_IMPLEMENTED);
}

TEST_F(SessionTest, AButtonSharesItsContextWithItsModel) {
    PJButton button;
    Make(button);
    int marker = 0;
    button.SetContextData(&marker);
    EXPECT_EQ(button.getModel().GetContextData(), &marker);
    int other = 0;
    button.getModel().SetContextData(&other);
    EXPECT_EQ(button.GetContextData(), &other);
    EXPECT_EQ(button.getModel().GetProxy()->m_Owner, button.GetProxy());
    EXPECT_NE(Take().find("=$0.getModel();\n"), std::string::npos);
}

TEST_F(SessionTest, NewObjectsOfAHandleAreOfTheClassItLastHeld) {
    PObject object;
    PJButton button;
    Make(button);
    object = button;
    button.Release();
    Make(object);
    EXPECT_STREQ(object.GetProxy()->GetJavaClassName(), "javax.swing.JButton");
    EXPECT_NE(Take().find("=new javax.swing.JButton();\n"), std::string::npos);
}

} // namespace
} // namespace SjtTests
