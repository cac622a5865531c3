// A scripted stand-in for the Java client of the terminal: it reads the scripts a UI session sends,
// statement by statement, keeps the 256 script variables and the look-up table of client ids of
// each of its sessions and a small model of the objects (class, texts, values, children,
// listeners), answers the values the script asks for from that model, and builds the event blocks
// a client sends.
//
// It knows the statement shapes of the proxies by their texts, written here by hand; a statement
// that no shape matches is kept in Unrecognised(), so a test sees any text it did not expect. Tests
// of later layers teach it their shapes with AddShape:
//
//     client.AddShape(R"re(^(\$\d+)\.setText\("(.*)"\)$)re", [](ScriptedClient& c, const
//     std::smatch& m) {
//         c.Eval(m[1])->text = ScriptedClient::Unquote(m[2]);
//     });
//
// With VX_SJT_TRANSCRIPTS naming a folder, every client writes the scripts it received into a file
// there when it ends, for the reference client to run against real Swing: each script under the
// session it ran in, followed by the ids the client gave objects it reported and how the
// reference client reaches those objects (a variable of the script, or an expression that makes
// an object the client made for an event, such as a tree path).
#pragma once

#include "SjtTsc_.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace SjtTests {

class ScriptedClient : public SJT::Internals::IClientExchange {
public:
    // One object of the client.
    struct Object {
        std::string cls;
        int32_t id = 0; // in the look-up table; 0 = not registered
        std::string text;
        int64_t value = 0;      // Boolean, Integer, Long, Color
        int32_t fields[4] = {}; // Dimension: width, height; Insets: top, left, bottom, right;
                                // Rectangle: height, width, x, y
        Object* parent = nullptr;
        std::vector<Object*> children;
        std::vector<Object*> elements; // arrays
        std::set<std::string> listeners;
        std::map<std::string, Object*> members; // getModel, getRootPane, ...
        std::vector<std::string> calls;         // methods called, with their argument texts
        std::map<std::string, int64_t> answers; // what queries of these methods give
        int layer = 0;
        bool value_object = false;
    };
    using Handler = std::function<void(ScriptedClient&, const std::smatch&)>;

    ScriptedClient();
    ~ScriptedClient() override;

    // Runs one script as the client does and returns the data it answers (the values the script
    // asked for, empty when it asked for none). A script runs in the current session, or in the
    // session given, which becomes the current one: each session of the client has its own
    // variables, look-up table and session pane, as the Java client keeps one of each per
    // session (Main.CreateSession). A session is named by the Client-Session-ID of its requests;
    // a test of one session need not name it. The objects are the client's: Latest, WithListener
    // and the objects' members see those of every session.
    std::string Run(const std::string& script);
    std::string Run(const std::string& script, int session);
    // The scripts of the client program itself (a connect's page, a poll's answer), which belong
    // to none of its sessions.
    static constexpr int PROGRAM = -1;
    void RoundTrip(const std::string& script, std::string& reply) override { reply = Run(script); }
    // The answer of a cycle runs, then the event source (the user at the client) gives the next
    // event block; without one the event is empty and counted as an error.
    using EventSource = std::function<std::string(ScriptedClient&)>;
    void SetEventSource(EventSource source) { m_EventSource = std::move(source); }
    void NextEvent(const std::string& script, std::string& event) override;

    // A statement shape: a regular expression over one statement (without its ';' and blanks).
    void AddShape(const std::string& pattern, Handler handler);

    // The object an expression names: a variable, a look-up, a literal or a constant.
    Object* Eval(const std::string& expression);
    // The same for an expression that must name an object: a null is kept as an error and a
    // stand-in object returned.
    Object* Need(const std::string& expression);
    // The variable, the id and the session pane of the current session.
    Object* Var(const std::string& name) const;
    Object* Lookup(int32_t id) const;
    Object* SessionPane() const { return m_pSession->pane; }
    // A new object of the client.
    Object* NewObject(const std::string& cls);
    // The object of class cls made last, or null.
    Object* Latest(const std::string& cls) const;
    // Every object of class cls, the oldest first.
    std::vector<Object*> Made(const std::string& cls) const;
    // The object made last that has a listener of that name ("ActionListener"), or null.
    Object* WithListener(const std::string& listener) const;

    // The statements no shape matched, and errors of the script (an unknown id, a bad frame).
    const std::vector<std::string>& Unrecognised() const { return m_Unrecognised; }
    const std::vector<std::string>& Errors() const { return m_Errors; }
    // The static methods the scripts called, with their arguments.
    const std::vector<std::string>& StaticCalls() const { return m_StaticCalls; }
    // Every script received, in order.
    const std::vector<std::string>& Scripts() const { return m_Scripts; }
    // The control fields of the last script.
    const std::string& LastSyncVars() const { return m_SyncVars; }
    const std::string& LastClearVars() const { return m_ClearVars; }
    bool Quit() const { return m_bQuit; }

    // The text of a Java string literal's contents, and a text field of the client's data.
    static std::string Unquote(const std::string& literal);
    static std::string Escape(const std::string& text);
    // The data of a connect whose login window logs the user in by itself (PAM service
    // "vxservice").
    static std::string LoginData(const std::string& user, const std::string& password);
    // An event block: listener kind, client object id, then the event's fields.
    static std::string EventBlock(int kind, int32_t objectId,
                                  const std::vector<std::string>& fields);

    // The answer that tells a client's confirmation that it ran the answer before: the Java
    // client sends CtrlNext for any answer that asks for values or sets Ctrl.Ready to false.
    static constexpr char CONFIRMED[] = "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n";
    static bool AsksForNext(const std::string& answer) {
        return answer.find("Session.Ctrl.SyncVars") != std::string::npos ||
               answer.find("Session.Ctrl.Ready = false;") != std::string::npos;
    }
    // Goes on from a control request's answer (reply, of any reply type with answered, status
    // and body) as the Java client does: runs each answer that asks for values or for the
    // confirmation that it ran it (run gives the values), and sends them with CtrlNext (next
    // gives its reply), until an answer asks for neither or is "not ready" (stop, when the
    // caller follows that itself). What came is added to scripts; an answer whose run the client
    // confirmed stands as the request's reply. Whether that was so: the reply has been run.
    template <class REPLY, class NEXT, class RUN>
    static bool GoOn(REPLY& reply, std::string& scripts, NEXT next, RUN run,
                     const char* stop = nullptr) {
        bool confirmed = false;
        while (!confirmed && reply.answered && reply.status == 200 &&
               (!stop || reply.body != stop) && AsksForNext(reply.body)) {
            REPLY after = next(run(reply.body));
            scripts += after.body;
            confirmed = after.answered && after.status == 200 && after.body == CONFIRMED &&
                        reply.body.find("Session.Ctrl.SyncVars") == std::string::npos;
            if (confirmed)
                after.body = reply.body;
            reply = after;
        }
        return confirmed;
    }

    // The ids the client gives objects it reports first (counting up from here).
    static constexpr int32_t FIRST_CLIENT_ID = 0x7FFF0000;

    // How an event names object: its id, or its class and a new id when the server does not
    // know it yet (the object is registered then in the current session).
    std::string Reference(Object* object);

private:
    struct SESSION {
        std::map<std::string, Object*> vars;
        std::map<int32_t, Object*> lut;
        // The objects the server dropped, by the ids they had.
        std::map<const Object*, int32_t> dropped;
        Object* pane = nullptr;
        int32_t nextClientId = FIRST_CLIENT_ID;
        // The number of the last answer that marked itself run on the session's pane (0: none):
        // an answer given again runs only where it is another.
        std::string answerMark;
    };
    void Select(int session);
    void Statement(const std::string& statement);
    void RunBody(const std::string& body);
    std::string Reply();
    // Reference, for an object the reference client reaches by the expression reach.
    std::string Reference(Object* object, const std::string& reach);
    // A Java expression that gives the reference client the object: its look-up, a variable
    // that holds it, the id it had before the server dropped it, or a construction of the value
    // or path the scripted client made.
    std::string JavaOf(Object* object) const;
    void Register(Object* object, int32_t id);
    // The server dropped the ids (a list of numbers): the objects keep no id, and a later report
    // names them as new.
    void Forget(const std::string& ids);
    void AddChild(Object* parent, Object* child, int index);
    void RemoveChild(Object* parent, Object* child);

    // A pattern compiled once for every client of the program, with the texts that every match
    // of it holds.
    struct COMPILED_SHAPE;
    static std::shared_ptr<const COMPILED_SHAPE> Compile(const std::string& pattern);
    struct SHAPE {
        std::shared_ptr<const COMPILED_SHAPE> compiled;
        Handler handler;
    };
    std::vector<SHAPE> m_Shapes;
    std::vector<std::unique_ptr<Object>> m_Objects;
    std::map<int, SESSION> m_Sessions;
    int m_Session = 0;
    SESSION* m_pSession = nullptr;
    Object* m_pShutdownPage = nullptr;
    // The windows offered to the client that it made (their marks on its main window).
    std::set<std::string> m_WindowsMade;
    std::vector<std::string> m_Unrecognised;
    std::vector<std::string> m_Errors;
    std::vector<std::string> m_Scripts;
    // What the reference client runs: the scripts with the session of each and the reports of
    // the ids given, and the reports of an event not yet followed by a script.
    std::vector<std::string> m_Transcript;
    std::string m_Reports;
    int m_ReportsSession = 0;
    std::vector<std::string> m_StaticCalls;
    std::string m_SyncVars;
    std::string m_ClearVars;
    bool m_bQuit = false;
    EventSource m_EventSource;
};

} // namespace SjtTests
