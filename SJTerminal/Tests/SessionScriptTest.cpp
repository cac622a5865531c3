// The session's side of the proxies: the script frame, variables, client ids, value requests and
// the reader of the client's data, run against the scripted client.
#include "SjtTestSupport.h"

#include "TlxErrors.h"

#include <string>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

TEST_F(SessionTest, ACycleRegistersItsNewObjectsAndClearsTheirVariables) {
    m_Tsc.SetNextObjectId(12);
    PJPanel panel;
    Make(panel);
    EXPECT_EQ(Take(), " $0=new javax.swing.JPanel();\n");
    std::string script = Cycle();
    EXPECT_NE(script.find(" Session.Prepare(\"12$0 \");\n Session.Ctrl.ClearVars = \"$0\";\n};\n"
                          "Update();\n"),
              std::string::npos)
        << script;
    ASSERT_NE(m_Client.Lookup(12), nullptr);
    EXPECT_EQ(m_Client.Lookup(12)->cls, "javax.swing.JPanel");
    EXPECT_EQ(panel.GetProxy()->m_JavaId, 12);

    // The next cycle finds the object by its id.
    panel.setPreferredSize(3, 4);
    EXPECT_EQ(Take(), " $0=Session.Find(12);\n $0.setPreferredSize(new Dimension(3, 4));\n");
    // A cycle that bound nothing new writes no Prepare statement.
    script = Cycle();
    EXPECT_EQ(script.find("Session.Prepare"), std::string::npos) << script;
    EXPECT_EQ(m_Client.Lookup(12)->calls.back(), "setPreferredSize(new Dimension(3, 4))");
}

TEST_F(SessionTest, TheLastReleaseOfAnObjectWithAnIdReportsItsIdAndTheClientDropsIt) {
    m_Tsc.SetNextObjectId(42);
    ScriptedClient::Object* onClient = nullptr;
    {
        PJPanel panel;
        Make(panel);
        Cycle();
        onClient = m_Client.Lookup(42);
        ASSERT_NE(onClient, nullptr);
        PJPanel second = panel;
        second.Release();
        EXPECT_EQ(m_Tsc.ReleasedIds(), "");
    }
    EXPECT_EQ(m_Tsc.ReleasedIds(), "42 ");
    EXPECT_EQ(m_Tsc.FindId(42), nullptr);
    std::string script = Cycle();
    EXPECT_NE(script.find(" Session.RemoveFromLUT(\"42 \");\n"), std::string::npos) << script;
    EXPECT_EQ(m_Client.Lookup(42), nullptr);
    EXPECT_EQ(m_Tsc.ReleasedIds(), "");

    // The panel lives on in the client: named again, it is a new object of the server.
    LObject again;
    const std::string reported = m_Client.Reference(onClient);
    EXPECT_EQ(Raised([&] { m_Tsc.ResolveObject(again, reported); }).code, 0u) << reported;
    EXPECT_TRUE(again.IsTypeOf(CNull::NullHandle<PJPanel>()));
    EXPECT_EQ(again.GetProxy()->m_JavaId, ScriptedClient::FIRST_CLIENT_ID);
    EXPECT_EQ(m_Client.Lookup(ScriptedClient::FIRST_CLIENT_ID), onClient);

    // An object that never had an id reports nothing.
    {
        PJPanel panel;
        Make(panel);
    }
    EXPECT_EQ(m_Tsc.ReleasedIds(), "");
}

// Each session of a client numbers its variables and ids from the same start; the client keeps one
// table of each per session.
TEST_F(SessionTest, TheSessionsOfAClientKeepTheirOwnVariablesAndIds) {
    constexpr int FIRST = 1, SECOND = 2;
    m_Tsc.SetNextObjectId(42);
    PJTextField field;
    field.Create("first");
    m_Client.Run(m_Tsc.CompleteEvent(), FIRST);
    m_Tsc.BeginScript();
    {
        CTsc_ other;
        CTscScope scope(other);
        other.SetExchange(&m_Client);
        other.BeginInitScript();
        other.SetNextObjectId(42);
        PJPanel panel;
        Make(panel);
        m_Client.Run(other.CompleteEvent(), SECOND);
        ASSERT_NE(m_Client.Lookup(42), nullptr);
        EXPECT_EQ(m_Client.Lookup(42)->cls, "javax.swing.JPanel");
    }
    // The first session's next script finds its own object under the same id and variable.
    field.setText("again");
    m_Client.Run(m_Tsc.CompleteEvent(), FIRST);
    m_Tsc.BeginScript();
    m_Mark = m_Tsc.Script().size();
    ScriptedClient::Object* object = m_Client.Lookup(42);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->cls, "javax.swing.JTextField");
    ASSERT_FALSE(object->calls.empty());
    EXPECT_EQ(object->calls.back(), "setText(\"again\")");
}

TEST_F(SessionTest, ReleasingOneOfTwoReferencesGivesTheVariableBackAndTheNextUseFindsTheObject) {
    PJPanel panel;
    Make(panel);
    Cycle();
    int32_t id = panel.GetProxy()->m_JavaId;
    panel.setPreferredSize(1, 1);
    Take();
    ASSERT_NE(panel.GetProxy()->m_ScriptVar, nullptr);
    { PJPanel copy = panel; }
    EXPECT_EQ(panel.GetProxy()->m_ScriptVar, nullptr);
    panel.setPreferredSize(2, 2);
    EXPECT_EQ(Take(), " $0=Session.Find(" + std::to_string(id) +
                          ");\n $0.setPreferredSize(new Dimension(2, 2));\n");
}

TEST_F(SessionTest, TheSessionPaneIsFoundAsObjectZeroAndNeverByItsId) {
    LSessionPane pane;
    CJavaProxy* proxy = LSessionPane_::Prototype().NewInstance();
    m_Tsc.RegisterId(proxy, SESSION_PANE_ID);
    Assign(pane, proxy);
    CJavaProxy::Release(proxy);
    PJPanel panel;
    Make(panel);
    Take();
    pane.add(panel);
    EXPECT_EQ(Take(), " $1=Session.Find(0);\n $1.add($0);\n");
    Cycle();
    ASSERT_EQ(m_Client.SessionPane()->children.size(), 1u);
    EXPECT_EQ(m_Client.SessionPane()->children[0]->cls, "javax.swing.JPanel");
    // Used again in a later cycle, written inline as an argument.
    PJOptionPane option;
    Make(option);
    option.createInternalFrame(pane, "Frame");
    EXPECT_EQ(Take(), " $0=new javax.swing.JOptionPane();\n $1=Session.Find(0);\n"
                      " $2=$0.createInternalFrame($1, \"Frame\");\n");
    Cycle();
    ASSERT_EQ(m_Client.SessionPane()->children.size(), 2u);
    EXPECT_EQ(m_Client.SessionPane()->children[1]->text, "Frame");
}

TEST_F(SessionTest, IdsWrapAfterTheLargestAndSkipIdsInUse) {
    PJPanel a, b, c;
    m_Tsc.SetNextObjectId(0x7FFFFFFF);
    Make(a);
    m_Tsc.AssignObjectId(a.GetProxy());
    EXPECT_EQ(a.GetProxy()->m_JavaId, 0x7FFFFFFF);
    Make(b);
    m_Tsc.AssignObjectId(b.GetProxy());
    EXPECT_EQ(b.GetProxy()->m_JavaId, 1);
    m_Tsc.SetNextObjectId(1);
    Make(c);
    m_Tsc.AssignObjectId(c.GetProxy());
    EXPECT_EQ(c.GetProxy()->m_JavaId, 2);
}

TEST_F(SessionTest, BindingThe257thVariableFreesAtMost85AndReusesTheMostRecentlyFreed) {
    m_Tsc.SetNextObjectId(1000);
    std::vector<PJPanel> panels(257);
    for (int i = 0; i < 256; ++i)
        Make(panels[static_cast<size_t>(i)]);
    EXPECT_EQ(m_Tsc.VariablesInUse(), 256);
    Take();
    Make(panels[256]);
    std::string text = Take();
    size_t prepare = text.find(" Session.Prepare(\"");
    ASSERT_EQ(prepare, 0u) << text;
    size_t end = text.find("\");\n");
    std::string entries = text.substr(18, end - 18);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '$'), 85) << entries;
    EXPECT_EQ(m_Tsc.VariablesInUse(), 256 - 85 + 1);
    // The new object took the variable freed last.
    std::string last = entries.substr(entries.rfind(' ', entries.size() - 2) + 1);
    std::string lastName = last.substr(last.find('$'), last.size() - last.find('$') - 1);
    EXPECT_EQ(text.substr(end + 4), " " + lastName + "=new javax.swing.JPanel();\n");
    Cycle();
    for (const PJPanel& panel : panels)
        EXPECT_NE(m_Client.Lookup(panel.GetProxy()->m_JavaId), nullptr);
}

TEST_F(SessionTest, TwoValueQueriesCostOneRoundTripAndRecordsKeepTheirVariables) {
    PJTextField field;
    SJT::Internals::CJavaProxy::EmitCreate(field, " %s=new %s(\"%s\");\n",
                                           {ARG::Quoted("typed text")});
    PJPanel panel;
    Make(panel);
    Cycle();
    m_Client.Lookup(panel.GetProxy()->m_JavaId)->fields[0] = 30; // height
    m_Client.Lookup(panel.GetProxy()->m_JavaId)->fields[1] = 40; // width
    PString text;
    PDimension size;
    field.getText(text);
    panel.getSize(size);
    size_t before = m_Client.Scripts().size();
    EXPECT_STREQ(text.GetText(), "typed text");
    EXPECT_EQ(size->width, 40);
    EXPECT_EQ(size->height, 30);
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    EXPECT_NE(
        m_Client.Scripts().back().find(" Session.Ctrl.Ready = false;\n Session.Ctrl.SyncVars = "
                                       "\"$1 $3 \";\n};\nUpdate();\n"),
        std::string::npos)
        << m_Client.Scripts().back();
    // The string gave its variable back; the dimension keeps it for this cycle.
    EXPECT_EQ(text.GetProxy()->m_ScriptVar, nullptr);
    EXPECT_NE(size.GetProxy()->m_ScriptVar, nullptr);
}

TEST_F(SessionTest, AValueThatDoesNotArriveFailsTheReadWithMessage27) {
    PJPanel panel;
    Make(panel);
    PDimension size;
    panel.getSize(size);
    // The client runs the script but answers nothing.
    struct SILENT : IClientExchange {
        explicit SILENT(ScriptedClient& client) : m_Client(client) {}
        void RoundTrip(const std::string& script, std::string& reply) override {
            m_Client.Run(script);
            reply.clear();
        }
        void NextEvent(const std::string&, std::string& event) override { event.clear(); }
        ScriptedClient& m_Client;
    } silent(m_Client);
    m_Tsc.SetExchange(&silent);
    RAISED raised = Raised([&] { (void)size->width; });
    m_Tsc.SetExchange(&m_Client);
    EXPECT_EQ(raised.code, ERR_VALUE_NOT_ARRIVED);
    EXPECT_NE(raised.log.find("Proxy-Klasse: java.awt.Dimension"), std::string::npos) << raised.log;
}

struct INTEGER_CASE {
    const char* data;
    int width;
    int64_t value;
    unsigned code;
};

TEST_F(SessionTest, ReadsIntegerFieldsWithinTheirWidth) {
    const INTEGER_CASE cases[] = {
        {"-12~5|", -4, -12, 0},
        {"12a|", -4, 0, ERR_UNEXPECTED_CHARACTER},
        {"|", 4, 0, ERR_END_OF_BLOCK},
        {"12", 4, 0, ERR_END_OF_BLOCK},
        {"2147483647|", -4, 2147483647, 0},
        {"-2147483648|", -4, -2147483648LL, 0},
        // One more than the largest int would wrap to a negative value.
        {"2147483648|", -4, 0, TLX::TLX_ERR_INTEGER_OUT_OF_RANGE},
        {"4294967295|", 4, 4294967295LL, 0},
        {"4294967296|", 4, 0, TLX::TLX_ERR_INTEGER_OUT_OF_RANGE},
        {"~255|", 1, 255, 0},
        {"99999999999999999999|", 8, 0, TLX::TLX_ERR_INTEGER_OUT_OF_RANGE},
    };
    for (const INTEGER_CASE& c : cases) {
        m_Tsc.SetClientData(c.data);
        int64_t value = 0;
        RAISED raised = Raised([&] { value = m_Tsc.ReadReplyInteger(c.width); });
        EXPECT_EQ(raised.code, c.code) << c.data;
        if (!c.code) {
            EXPECT_EQ(value, c.value) << c.data;
        }
    }
}

TEST_F(SessionTest, ReadsTextFieldsWithTheirEscapes) {
    m_Tsc.SetClientData("a%7Cb%7e~x|");
    EXPECT_EQ(m_Tsc.ReadReplyString(), "a|b~");
    EXPECT_EQ(m_Tsc.ReadReplyString(), "x");
    m_Tsc.SetClientData("%G1|");
    EXPECT_EQ(Raised([&] { m_Tsc.ReadReplyString(); }).code, ERR_END_OF_BLOCK);
    // What the scripted client writes, the session reads back.
    std::string text = "50% of a|b~c\n";
    m_Tsc.SetClientData(ScriptedClient::Escape(text) + "|");
    EXPECT_EQ(m_Tsc.ReadReplyString(), text);
    // An event block of the client: kind, object and the event's fields.
    m_Tsc.SetClientData(ScriptedClient::EventBlock(1, 57, {"-3", ScriptedClient::Escape("a~b")}));
    EXPECT_EQ(m_Tsc.ReadReplyInteger(4), 1);
    EXPECT_EQ(m_Tsc.ReadReplyInteger(4), 57);
    EXPECT_EQ(m_Tsc.ReadReplyInteger(-4), -3);
    EXPECT_EQ(m_Tsc.ReadReplyString(), "a~b");
}

TEST_F(SessionTest, ValueBlocksNeedAKnownVariableAndTheirEnd) {
    m_Tsc.SetClientData("");
    EXPECT_EQ(Raised([&] { m_Tsc.JavaData(); }).code, 0u);
    m_Tsc.SetClientData("200~1|");
    EXPECT_EQ(Raised([&] { m_Tsc.JavaData(); }).code, ERR_VARIABLE_NOT_FOUND);
    // An Integer the client made, named by a variable of the cycle.
    PInteger number;
    CJavaProxy::EmitCreate(number, " %s=new %s(%d);\n", {1});
    int index = number.GetProxy()->m_ScriptVar->m_Index;
    m_Tsc.SetClientData(std::to_string(index) + "~7~8");
    EXPECT_EQ(Raised([&] { m_Tsc.JavaData(); }).code, ERR_MISSING_END_OF_BLOCK);
    EXPECT_EQ(number.intValue(), 7);
}

TEST_F(SessionTest, ResolvesTheObjectsTheClientReports) {
    LObject handle;
    m_Tsc.ResolveObject(handle, "javax.swing.JButton:57");
    EXPECT_TRUE(handle.IsTypeOf(CNull::NullHandle<PJButton>()));
    EXPECT_EQ(handle.GetProxy()->m_JavaId, 57);
    LObject again;
    m_Tsc.ResolveObject(again, "57");
    EXPECT_EQ(again.GetProxy(), handle.GetProxy());
    EXPECT_EQ(Raised([&] { m_Tsc.ResolveObject(again, "58"); }).code, ERR_UNKNOWN_OBJECT_REPORTED);
    EXPECT_EQ(Raised([&] { m_Tsc.ResolveObject(again, "java.lang.Object:57"); }).code,
              ERR_ID_IN_USE);
    m_Tsc.ResolveObject(again, "");
    EXPECT_FALSE(again.IsValid());
    // A reported value object asks for its value at once.
    PString text;
    m_Tsc.ResolveObject(text, "java.lang.String:77");
    EXPECT_TRUE(text.GetProxy()->m_ValuePending);
    EXPECT_EQ(Take(), " $0=Session.Find(77);\n");
    EXPECT_EQ(m_Tsc.SyncVars(), "$0 ");
    m_Tsc.SetClientData("0~reported|");
    m_Tsc.JavaData();
    EXPECT_FALSE(text.GetProxy()->m_ValuePending);
    EXPECT_STREQ(text.GetText(), "reported");
    // The client never made these objects: the script that names them is not sent.
    m_Tsc.BeginScript();
    m_Mark = m_Tsc.Script().size();
}

} // namespace
} // namespace SjtTests
