// The part of a UI session that the proxies write to: the answer script, the 256 script variables,
// the client object ids, the values requested from the client and the ids released since the last
// answer, and the reader of the client's data.
//
// The script of one cycle has a frame: "Update()\n{\n", the statements (each begins with one blank
// and ends with a line feed), then the closing lines of CompleteEvent or SyncWait and
// "};\nUpdate();\n". Every variable is bound for one cycle only: at its end each object that is
// still named by a variable gets a client id (Session.Prepare("12$3 ")), its variable is given
// back and cleared on the client (Session.Ctrl.ClearVars), and later cycles find the object again
// with Session.Find(12).
//
// The client's data is a sequence of blocks of fields separated by '~', each block ending with '|';
// in a text field '%' followed by two hexadecimal digits stands for any byte.
//
// A session is current on the thread that serves it (CTscScope); proxies find it there. A value
// that only the client knows is requested in the script, and SyncWait hands the script to the
// client (through the session's exchange) and reads the answer before the session goes on.
#pragma once

#include "JavaObj_/SjtProxy.h"
#include "TlxDoubleLink.h"
#include "TlxStrings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace SJT::Internals {

// One script variable: "$%d" with its index.
struct SCRIPT_VAR : TLX::Misc::TDoubleLinkedObject<SCRIPT_VAR> {
    int m_Index = 0;
    char m_Name[8] = {};
    // The object it names; in the free list null, or the clear marker while the client must still
    // clear the variable.
    CJavaProxy* m_pObject = nullptr;
    int m_Uses = 0;
};

// How a session reaches its client for a round trip: the script goes out, the client's data comes
// back. The terminal's session engine carries it over HTTP; tests use a scripted client.
class IClientExchange {
public:
    virtual ~IClientExchange() = default;
    virtual void RoundTrip(const std::string& script, std::string& reply) = 0;
    // The answer of a cycle goes out and the client's next event comes back.
    virtual void NextEvent(const std::string& script, std::string& event) = 0;
};

class CTsc_ {
public:
    static constexpr int VARIABLE_COUNT = 256;
    // Variables freed at most in one pass of PrepareVariables.
    static constexpr int RECYCLE_COUNT = 85;

    CTsc_();
    CTsc_(const CTsc_&) = delete;
    CTsc_& operator=(const CTsc_&) = delete;
    // Objects that outlive the session no longer find it; they must be gone by now.
    ~CTsc_();

    // The session of the calling thread; null on a thread without one.
    static CTsc_* Current();
    // The same for an operation that needs one: message 12 on a thread without a session.
    static CTsc_& Required();

    void SetExchange(IClientExchange* exchange) { m_pExchange = exchange; }

    // What the session knows of its client: the address under which the client reached the
    // service (images are fetched from there) and the identification of its Java runtime.
    // The host is taken as the client sent it only when it is a host name or address with an
    // optional port; anything else gives way to this machine's own name, since the address is
    // written into the scripts the client runs.
    void SetBaseUrl(bool https, std::string_view host, int session);
    const std::string& BaseUrl() const { return m_BaseUrl; }
    void SetUserAgent(std::string_view userAgent) { m_UserAgent = userAgent; }
    const std::string& UserAgent() const { return m_UserAgent; }

    // Ends the cycle, hands its script to the client and waits for the client's next event,
    // which is then dispatched to the listeners of its object.
    void EventWait();
    // Dispatches the event in the client's data.
    void DispatchEvent();

    // Starts the first answer of a client: the imports and the 256 variables, then the frame.
    void BeginInitScript();
    // Starts an answer.
    void BeginScript();
    // Ends a cycle: objects still named get ids and give their variables back, released ids and
    // cleared variables are reported, and the frame is closed (with the quit statement when quit).
    // Returns the script and starts none.
    std::string CompleteEvent(bool quit = false);
    // The synchronous round trip: the pending script goes to the client with the list of
    // requested values, the client's data is read, and a new answer starts.
    void SyncWait();

    // The script variables.
    void LinkScriptVariable(CJavaProxy* proxy);
    void PrepareVariables();
    void AssignObjectId(CJavaProxy* proxy);
    // One more use of the variable of proxy.
    void CountUse(CJavaProxy* proxy) {
        ++proxy->m_ScriptVar->m_Uses;
        ++m_VarUseTotal;
    }
    // Frees the variable of proxy (it gets the clear marker) and lowers the use total.
    void UnlinkVariable(CJavaProxy* proxy);

    void RequestValue(CJavaProxy* proxy);
    void RequestTypedValue(CJavaProxy* proxy, const char* type);
    void BindVariable(CJavaProxy* proxy);
    void BindTypedVariable(CJavaProxy* proxy, const char* type);
    // Makes an argument usable in the next statement: awaits a pending value, declares a valid
    // object.
    void Touch(CJavaProxy* proxy);
    void Touch(const LObject& handle) { Touch(handle.GetProxy()); }
    // Gives handle a fresh object of its class, bound to a variable.
    CJavaProxy* NewObject(LObject& handle);
    // Binds handle to the object the client names: an id it knows, or a Java class name, a colon
    // and the id the client gave a new object.
    void ResolveObject(LObject& handle, const std::string& reference);
    // A proxy of the registered class with that Java class name (the generic object class when
    // none has it).
    static CJavaProxy* CreateObject(const char* name, size_t length);

    // The ids of objects the client knows.
    void RegisterId(CJavaProxy* proxy, int32_t id);
    CJavaProxy* FindId(int32_t id) const;
    // The last reference of an object with an id went: the client forgets it with the next answer.
    void ReleaseId(int32_t id);

    // The reader of the client's data.
    void SetClientData(const std::string& data);
    int64_t ReadReplyInteger(int width);
    const std::string& ReadReplyString();
    // Reads the value blocks of a reply.
    void JavaData();

    std::string& Script() { return m_CtrlAnswer; }
    const std::string& SyncVars() const { return m_SyncVars; }
    const std::string& ReleasedIds() const { return m_ReleasedIds; }
    int VarUseTotal() const { return m_VarUseTotal; }
    int VariablesInUse() const;
    int32_t NextObjectId() const { return m_NextObjectId; }
    void SetNextObjectId(int32_t id) { m_NextObjectId = id; }

    // The answer being built (statements are appended to it).
    std::string m_CtrlAnswer;

private:
    friend class CTscScope;

    void FreeVariable(SCRIPT_VAR* var, bool assignId);

    SCRIPT_VAR m_Vars[VARIABLE_COUNT];
    TLX::Misc::TDoubleLinkHead<SCRIPT_VAR> m_VarsInUse;
    TLX::Misc::TDoubleLinkHead<SCRIPT_VAR> m_FreeVars;
    int m_VarUseTotal = 0;
    std::unordered_map<int32_t, CJavaProxy*> m_IdMap;
    int32_t m_NextObjectId = 1;
    std::string m_SyncVars;
    std::string m_ReleasedIds;
    IClientExchange* m_pExchange = nullptr;
    std::string m_CtrlData;
    size_t m_uCursor = 0;
    std::string m_ReadText;
    std::string m_BaseUrl;
    std::string m_UserAgent;
};

// Makes a session the calling thread's current one for its lifetime.
class CTscScope {
public:
    explicit CTscScope(CTsc_& tsc);
    CTscScope(const CTscScope&) = delete;
    CTscScope& operator=(const CTscScope&) = delete;
    ~CTscScope();

private:
    CTsc_* m_pPrevious;
};

// The text of s for use between double quotes in a statement.
std::string QuoteJava(std::string_view text);

} // namespace SJT::Internals
