// The Create family, the value classes, the constants, the static factories and the session's
// address: the texts the client is sent for them.
#include "SjtTestSupport.h"

#include <unistd.h>

#include <regex>
#include <string>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

TEST_F(SessionTest, AComboBoxAFrameAndAMenuFetchTheirPartsWhereTheyAreMade) {
    PJComboBox combo;
    combo.Create();
    EXPECT_EQ(Take(), " $0=new javax.swing.JComboBox();\n"
                      " $1=$0.getModel();\n"
                      " $2=$0.getRenderer();\n");
    EXPECT_EQ(combo.getModel().GetProxy()->m_Owner, combo.GetProxy());
    EXPECT_EQ(combo.getRenderer().GetProxy()->m_Owner, combo.GetProxy());
    EXPECT_TRUE(combo.getModel().IsTypeOf(CNull::NullHandle<PDefaultComboBoxModel>()));

    PJFrame frame;
    frame.Create("Main \"window\"");
    EXPECT_EQ(Take(), " $3=new javax.swing.JFrame(\"Main \\\"window\\\"\");\n"
                      " $4=$3.getRootPane();\n"
                      " $5=$4.getLayeredPane();\n"
                      " $6=$4.getContentPane();\n"
                      " $7=$4.getGlassPane();\n");
    EXPECT_FALSE(frame.getJMenuBar().IsValid());
    EXPECT_EQ(frame.getContentPane().GetProxy()->m_Owner, frame.getLayeredPane().GetProxy());

    PJMenu menu;
    menu.Create("File");
    EXPECT_EQ(Take(), " $8=new javax.swing.JMenu(\"File\");\n"
                      " $9=$8.getModel();\n"
                      " $10=$8.getPopupMenu();\n"
                      " $11=$10.getSelectionModel();\n");
    // The menu's items are its popup menu's; its one sub-element is the popup menu.
    PJMenuItem item;
    item.Create("Open");
    menu.add(item);
    CIterator items(menu.getMenuComponents());
    EXPECT_EQ(items.GetCount(), 1);
    EXPECT_EQ(item.GetProxy()->m_Owner, menu.getPopupMenu().GetProxy());
    CIterator sub(menu.getSubElements());
    ASSERT_EQ(sub.GetCount(), 1);
    sub[0];
    EXPECT_EQ((*sub).GetProxy(), menu.getPopupMenu().GetProxy());
    CIterator none(item.getSubElements());
    EXPECT_EQ(none.GetCount(), 0);
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(menu.GetProxy()->m_JavaId);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->members["getPopupMenu"]->children.size(), 1u);
}

TEST_F(SessionTest, TheOverloadsWriteTheirArgumentsInTheirForms) {
    struct CREATE_CASE {
        std::function<void()> make;
        const char* statement; // with $ for the new object's variable
    };
    PJButton button;
    PJCheckBox check;
    PJLabel label;
    PJPanel panel;
    PFont font;
    PDate date;
    PColor color;
    PJSplitPane split;
    PJSpinner spinner;
    PSpinnerNumberModel numbers;
    PJNumberEditor editor;
    PJScrollPane scroll;
    PBevelBorder bevel;
    PJOptionPane option;
    PString message;
    PJTextArea area;
    PJInternalFrame internal;
    PDateFormat format;
    PLocale locale;
    PUIManager manager;
    PImageIcon icon;
    const CREATE_CASE cases[] = {
        {[&] { button.Create("a\\b"); },
         " $=new javax.swing.JButton(\"a\\\\b\");\n $=$.getModel();\n"},
        {[&] { check.Create("c", true); },
         " $=new javax.swing.JCheckBox(\"c\", true);\n $=$.getModel();\n"},
        {[&] { label.Create("", CNull(), ISwingConstants::RIGHT); },
         " $=new javax.swing.JLabel(\"\", null, 4);\n"},
        // Swing has no label of a text and an icon alone: it is aligned as a label of a text.
        {[&] {
             icon.Create(manager, "OptionPane.warningIcon");
             label.Create("t", icon);
         },
         " $=UIManager.getIcon(\"OptionPane.warningIcon\");\n"
         " $=new javax.swing.JLabel(\"t\", $, 10);\n"},
        {[&] { panel.Create(false); }, " $=new javax.swing.JPanel(false);\n"},
        {[&] { font.Create("", PFont::PLAIN, 11); }, " $=new java.awt.Font(null, 0, 11);\n"},
        {[&] { font.Create("Serif", PFont::ITALIC, 9); },
         " $=new java.awt.Font(\"Serif\", 2, 9);\n"},
        {[&] { date.Create(1700000000123ULL); }, " $=new java.util.Date(1700000000123L);\n"},
        {[&] { color.Create(1, 2, 3, 4); }, " $=new java.awt.Color(1,2,3,4);\n"},
        {[&] { color.Create(0xABCDEF); }, " $=new java.awt.Color(11259375);\n"},
        {[&] { split.Create(PJSplitPane::VERTICAL_SPLIT, true); },
         " $=new javax.swing.JSplitPane(0, true);\n"},
        {[&] { numbers.Create(5, 0, 10, 1); },
         " $=new javax.swing.SpinnerNumberModel(5, 0, 10, 1);\n"},
        {[&] { spinner.Create(numbers); }, " $=new javax.swing.JSpinner($);\n"},
        {[&] { editor.Create(spinner, "#0"); },
         " $=new javax.swing.JSpinner.NumberEditor($,\"#0\");\n"},
        {[&] { scroll.Create(22, 31); }, " $=new javax.swing.JScrollPane(22, 31);\n"},
        {[&] {
             bevel.Create(PBevelBorder::LOWERED, PColor::RED, PColor::GREEN, CNull(),
                          PColor(0x010203));
         },
         " $=new javax.swing.border.BevelBorder(1, Color.RED, Color.GREEN, null, "
         "new java.awt.Color(66051));\n"},
        {[&] {
             message.Create("Sure?");
             option.Create(message, 3, 0);
         },
         " $=new javax.swing.JOptionPane(\"Sure?\", 3, 0, null, null, null);\n"
         " $.putClientProperty(\"__force_heavy_weight_popup__\", new Boolean(true));\n"},
        {[&] { area.Create("line\nnext", 2, 3); },
         " $=new javax.swing.JTextArea(\"line\\nnext\", 2, 3);\n"},
        {[&] { internal.Create("I", true, false); },
         " $=new javax.swing.JInternalFrame(\"I\", true, false);\n $=$.getRootPane();\n"
         " $=$.getLayeredPane();\n $=$.getContentPane();\n $=$.getGlassPane();\n"},
        {[&] { locale.Create("de"); }, " $=new java.util.Locale(\"de\");\n"},
        {[&] { format.Create(locale); },
         " $=DateFormat.getDateTimeInstance(DateFormat.MEDIUM, DateFormat.MEDIUM, $);\n"},
    };
    Take();
    for (const CREATE_CASE& c : cases) {
        c.make();
        EXPECT_EQ(std::regex_replace(Take(), std::regex(R"(\$\d+)"), "$$"), c.statement);
    }
    // The scroll pane made without a view has no viewport.
    EXPECT_FALSE(scroll.getViewport().IsValid());
    Cycle();
}

TEST_F(SessionTest, CreateFollowsTheClassOfTheBoundObjectAndReleasesTheOldOne) {
    PJPanel panel;
    panel.Create();
    Cycle();
    int32_t oldId = panel.GetProxy()->m_JavaId;
    PContainer container = panel;
    container.Create();
    EXPECT_EQ(std::regex_replace(Take(), std::regex(R"(\$\d+)"), "$$"),
              " $=new javax.swing.JPanel();\n");
    // The panel handle keeps the old object; a second Create on it lets the old one go.
    EXPECT_EQ(panel.GetProxy()->m_JavaId, oldId);
    panel.Create();
    EXPECT_EQ(m_Tsc.ReleasedIds(), std::to_string(oldId) + " ");
    Cycle();
}

TEST_F(SessionTest, TheModelsGivenAtCreationAreKeptAndNotFetched) {
    PDefaultTableModel rows;
    rows.Create();
    Take();
    PJTable table;
    table.Create(rows);
    EXPECT_EQ(Take(), " $1=new javax.swing.JTable($0);\n $2=$1.getSelectionModel();\n");
    EXPECT_EQ(table.getModel().GetProxy(), rows.GetProxy());
    PString text;
    text.Create("root");
    PDefaultMutableTreeNode root;
    root.Create(text, false);
    PDefaultTreeModel model;
    model.Create(root, true);
    Take();
    PJTree tree;
    tree.Create(model);
    EXPECT_EQ(Take(), " $5=new javax.swing.JTree($4);\n"
                      " $6=$5.getSelectionModel();\n $7=$5.getCellRenderer();\n");
    // The model asks for the flag: a node that allows no children is a leaf.
    EXPECT_TRUE(model.isLeaf(root));
    EXPECT_EQ(model.getRoot().GetProxy(), root.GetProxy());
    PJProgressBar bar;
    bar.Create();
    EXPECT_EQ(Take(), " $8=new javax.swing.JProgressBar();\n $9=$8.getModel();\n");
    Cycle();
}

TEST_F(SessionTest, ValuesAreKeptOnTheServerAndWrittenWhereTheyAreUsed) {
    PInteger number;
    PLong big;
    PBoolean flag;
    PString text;
    number.Create(-5);
    big.Create(4294967297LL);
    flag.Create(true);
    text.Create("a\"b");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(number.longValue(), -5);
    EXPECT_EQ(big.intValue(), 1);
    EXPECT_EQ(big.longValue(), 4294967297LL);
    EXPECT_TRUE(flag.booleanValue());
    EXPECT_EQ(text.toString(), "a\"b");
    // A value made outside any session reads without a round trip.
    PInteger detached(42);
    EXPECT_EQ(detached.intValue(), 42);
    PJPanel panel;
    panel.Create();
    Take();
    panel.putClientProperty(text, flag);
    EXPECT_EQ(Take(), " $0.putClientProperty(\"a\\\"b\", new Boolean(true));\n");
    Cycle();
}

TEST_F(SessionTest, ConstantsAreWrittenByTheirNamesAndReadByTheirValues) {
    struct CONSTANT_CASE {
        const LObject* constant;
        const char* written;
    } cases[] = {
        {&PBorderLayout::CENTER, "BorderLayout.CENTER"},
        {&PBorderLayout::AFTER_LAST_LINE, "BorderLayout.AFTER_LAST_LINE"},
        {&PJSplitPane::TOP, "javax.swing.JSplitPane.TOP"},
        {&PJScrollPane::UPPER_LEFT_CORNER, "javax.swing.JScrollPane.UPPER_LEFT_CORNER"},
        {&PJInternalFrame::IS_CLOSED_PROPERTY, "JInternalFrame.IS_CLOSED_PROPERTY"},
        {&PJLayeredPane::LAYER_PROPERTY, "JLayeredPane.LAYER_PROPERTY"},
        {&PJLayeredPane::FRAME_CONTENT_LAYER, "JLayeredPane.FRAME_CONTENT_LAYER"},
        {&PJLayeredPane::DRAG_LAYER, "JLayeredPane.DRAG_LAYER"},
        {&PColor::ORANGE, "Color.ORANGE"},
        {&PColor::DARK_GRAY, "Color.DARK_GRAY"},
    };
    for (const CONSTANT_CASE& c : cases) {
        EXPECT_TRUE(c.constant->IsValid()) << c.written;
        EXPECT_EQ(c.constant->GetProxy()->Reference(m_Tsc), c.written);
    }
    EXPECT_EQ(PJLayeredPane::FRAME_CONTENT_LAYER.intValue(), -30000);
    EXPECT_EQ(PJLayeredPane::POPUP_LAYER.intValue(), 300);
    EXPECT_EQ(PColor::ORANGE.getRGB(), 0xFFC800);
    EXPECT_EQ(PColor::PINK.getRGB(), 0xFFAFAF);
    EXPECT_EQ(PGridBagConstraints::RELATIVE_, -1);
    EXPECT_EQ(PGridBagConstraints::REMAINDER, 0);
    EXPECT_EQ(PAWTEvent::WINDOW_FOCUS_EVENT_MASK, 524288);
    EXPECT_EQ(PInputEvent::ALT_GRAPH_DOWN_MASK, 8192);
    EXPECT_EQ(IButtonModel::STATE_isSelected, 16);
    // A constant in a statement is the expression; an ordinary text of the same letters is quoted.
    PJPanel panel;
    panel.Create();
    PJLabel label;
    label.Create("x");
    PString same;
    same.Create("BorderLayout.CENTER");
    Take();
    panel.add(label, PBorderLayout::CENTER);
    EXPECT_EQ(Take(), " $0.add($1, BorderLayout.CENTER);\n");
    panel.remove(label);
    panel.add(label, same);
    EXPECT_EQ(Take(), " $0.remove($1);\n $0.add($1, \"BorderLayout.CENTER\");\n");
    Cycle();
}

TEST_F(SessionTest, FactoriesMakeTheirObjectsOnTheClient) {
    IBorder etched = PBorderFactory::createEtchedBorder(PEtchedBorder::LOWERED);
    EXPECT_EQ(Take(), " $0=javax.swing.BorderFactory.createEtchedBorder(1);\n");
    EXPECT_TRUE(etched.IsInstanceOf(CNull::NullHandle<PEtchedBorder>()));
    EXPECT_EQ(etched.GetProxy()->m_RefCount, 1);
    PTitledBorder titled = PBorderFactory::createTitledBorder(etched, "Two\nlines", 1, 2);
    EXPECT_EQ(Take(),
              " $1=javax.swing.BorderFactory.createTitledBorder($0, \"Two\\nlines\", 1, 2);\n");
    IBorder line = PBorderFactory::createLineBorder(CNull(), 2, true);
    EXPECT_EQ(Take(), " $2=javax.swing.BorderFactory.createLineBorder(null, 2, true);\n");
    PCompoundBorder compound = PBorderFactory::createCompoundBorder(line, CNull());
    EXPECT_EQ(Take(), " $3=javax.swing.BorderFactory.createCompoundBorder($2, null);\n");
    PMatteBorder matte = PBorderFactory::createMatteBorder(1, 2, 3, 4, PColor::BLACK);
    EXPECT_EQ(Take(),
              " $4=javax.swing.BorderFactory.createMatteBorder(1, 2, 3, 4, Color.BLACK);\n");
    PBox box = PBox::createVerticalBox();
    PComponent strut = PBox::createVerticalStrut(8);
    EXPECT_EQ(Take(), " $5=javax.swing.Box.createVerticalBox();\n"
                      " $6=javax.swing.Box.createVerticalStrut(8);\n");
    EXPECT_TRUE(strut.IsInstanceOf(CNull::NullHandle<PJComponent>()));
    box.add(strut);
    // Every call of the shared tool-tip manager is a handle of its own.
    PToolTipManager first = PToolTipManager::sharedInstance();
    PToolTipManager second = PToolTipManager::sharedInstance();
    EXPECT_NE(first.GetProxy(), second.GetProxy());
    Take();
    // A class name is escaped like any text; the client could not load this one, so its
    // statements are taken back once read.
    size_t mark = m_Tsc.Script().size();
    PUIManager::setLookAndFeel("my.\"Look\"");
    EXPECT_EQ(Take(), " javax.swing.UIManager.setLookAndFeel(\"my.\\\"Look\\\"\");\n"
                      " SwingUtilities.updateComponentTreeUI(Session.SJTerm.Main);\n");
    m_Tsc.Script().resize(mark);
    m_Mark = mark;
    PUIManager::setLookAndFeel("javax.swing.plaf.metal.MetalLookAndFeel");
    PJFrame::setDefaultLookAndFeelDecorated(true);
    EXPECT_EQ(Take(), " javax.swing.UIManager.setLookAndFeel("
                      "\"javax.swing.plaf.metal.MetalLookAndFeel\");\n"
                      " SwingUtilities.updateComponentTreeUI(Session.SJTerm.Main);\n"
                      " javax.swing.JFrame.setDefaultLookAndFeelDecorated(true);\n");
    Cycle();
}

TEST_F(SessionTest, ImagesComeFromTheAddressTheClientUsedWhenItIsAHostName) {
    // This machine's own name stands in for a host that is not one.
    m_Tsc.SetBaseUrl(true, "", 7);
    std::string own = m_Tsc.BaseUrl();
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    EXPECT_TRUE(own == "https://" + std::string(name) + "/SJT/7/" ||
                own == "https://localhost/SJT/7/")
        << own;
    struct HOST_CASE {
        const char* host;
        bool kept;
    } cases[] = {
        {"raid.example.com", true},
        {"raid.example.com:8443", true},
        {"10.1.2.3:3173", true},
        {"[fe80::1]:3173", true},
        {"raid.example.com\"); Session.Ctrl.Quit = true; (\"", false},
        {"host\" + new java.io.File(\"/\") + \"", false},
        {"a b", false},
        {"host:99999", false},
        {"host:", false},
        {"-host", false},
        {"", false},
    };
    for (const HOST_CASE& c : cases) {
        m_Tsc.SetBaseUrl(true, c.host, 7);
        std::string url = c.kept ? "https://" + std::string(c.host) + "/SJT/7/" : own;
        EXPECT_EQ(m_Tsc.BaseUrl(), url) << c.host;
        // The statement is read here and not sent: the client would fetch the image.
        size_t mark = m_Tsc.Script().size();
        PImageIcon icon;
        icon.Create("/images/a.png");
        std::string statement = Take();
        EXPECT_EQ(std::regex_replace(statement, std::regex(R"(\$\d+)"), "$$"),
                  " $=new javax.swing.ImageIcon(new java.net.URL(\"" + url + "images/a.png\"));\n")
            << c.host;
        EXPECT_EQ(statement.find("Session.Ctrl"), std::string::npos);
        EXPECT_EQ(statement.find("java.io.File"), std::string::npos);
        m_Tsc.Script().resize(mark);
        m_Mark = mark;
        icon.Release();
    }
    // A path without its leading slash gives the same address (a loopback port nobody serves).
    m_Tsc.SetBaseUrl(false, "127.0.0.1:1", 2);
    PImageIcon a, b;
    a.Create("x.png");
    b.Create("/x.png");
    EXPECT_EQ(
        std::regex_replace(Take(), std::regex(R"(\$\d+)"), "$$"),
        " $=new javax.swing.ImageIcon(new java.net.URL(\"http://127.0.0.1:1/SJT/2/x.png\"));\n"
        " $=new javax.swing.ImageIcon(new java.net.URL(\"http://127.0.0.1:1/SJT/2/x.png\"));\n");
    PUIManager manager;
    PImageIcon warning;
    warning.Create(manager, "OptionPane.warningIcon");
    EXPECT_EQ(std::regex_replace(Take(), std::regex(R"(\$\d+)"), "$$"),
              " $=UIManager.getIcon(\"OptionPane.warningIcon\");\n");
    Cycle();
}

} // namespace
} // namespace SjtTests
