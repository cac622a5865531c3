// The session's script, variables, client ids and the reader of the client's data.
#include "SjtTsc_.h"

#include "JavaObj_/SjtProxyClasses.h"
#include "JavaObj_/SjtRegistry.h"
#include "SjtModule.h"

#include "DpLogin.h"
#include "TlxCrypt.h"
#include "TlxErrors.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace SJT::Internals {

namespace {

thread_local CTsc_* t_pCurrent = nullptr;

// The mark of a free variable that the client must still clear: no object has this address.
char g_ClearMark;
CJavaProxy* const CLEAR_MARKER = reinterpret_cast<CJavaProxy*>(&g_ClearMark);

void AppendNumber(std::string& out, int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    out += text;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

} // namespace

std::string QuoteJava(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        switch (ch) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (ch < 32) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(ch));
                out += octal;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    return out;
}

CTsc_::CTsc_() {
    for (int i = 0; i < VARIABLE_COUNT; ++i) {
        m_Vars[i].m_Index = i;
        std::snprintf(m_Vars[i].m_Name, sizeof m_Vars[i].m_Name, "$%d", i);
        m_FreeVars.Add(&m_Vars[i]);
    }
}

CTsc_::~CTsc_() {
    if (t_pCurrent == this)
        t_pCurrent = nullptr;
}

CTsc_* CTsc_::Current() {
    return t_pCurrent;
}

CTsc_& CTsc_::Required() {
    if (!t_pCurrent) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, ERR_RUN_STATE, "No UI session on this thread");
    }
    return *t_pCurrent;
}

namespace {

// A DNS name (labels of letters, digits and hyphens), an IPv4 address, or an IPv6 address in
// brackets, followed by an optional decimal port.
bool IsHostWithPort(std::string_view host) {
    if (host.empty() || host.size() > 255)
        return false;
    std::string_view name = host;
    std::string_view port;
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos || close < 3)
            return false;
        for (char ch : host.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != ':' && ch != '.')
                return false;
        name = {};
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (port.empty())
            return false;
    }
    if (!port.empty()) {
        if (port.size() > 5)
            return false;
        unsigned value = 0;
        for (char ch : port) {
            if (ch < '0' || ch > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(ch - '0');
        }
        if (value == 0 || value > 65535)
            return false;
    }
    if (host.front() == '[')
        return true;
    size_t label = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (label == 0 || label > 63 || name[i - 1] == '-')
                return false;
            label = 0;
            continue;
        }
        char ch = name[i];
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !(ch == '-' && label > 0))
            return false;
        ++label;
    }
    return true;
}

std::string MachineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !IsHostWithPort(name))
        return "localhost";
    return name;
}

} // namespace

void CTsc_::SetBaseUrl(bool https, std::string_view host, int session) {
    std::string name = IsHostWithPort(host) ? std::string(host) : MachineName();
    m_Origin = (https ? "https://" : "http://") + name;
    m_BaseUrl = m_Origin + "/SJT/" + std::to_string(session) + "/";
}

CTscScope::CTscScope(CTsc_& tsc) : m_pPrevious(t_pCurrent) {
    t_pCurrent = &tsc;
}

CTscScope::~CTscScope() {
    t_pCurrent = m_pPrevious;
}

namespace {

// A client on the Metal look and feel takes the JGoodies Looks library's XP look with one plain
// 12-point Dialog font for every component, and buttons that react to ENTER as to SPACE. The
// library's classes are looked up by name, so that a client without the library keeps its look:
// the block gives up quietly.
const char kMetalLooks[] =
    "\n if (UIManager.getLookAndFeel().getName().equals(\"Metal\")) {\n"
    "  try {\n"
    "   UIManager.put(\"Application.useSystemFontSettings\", Boolean.TRUE);\n"
    "   UIManager.put(\"jgoodies.useNarrowButtons\", Boolean.FALSE);\n"
    "   UIManager.put(\"jgoodies.popupDropShadowEnabled\", Boolean.TRUE);\n"
    "   java.awt.Font font = new java.awt.Font(\"Dialog\", java.awt.Font.PLAIN, 12);\n"
    "   String[] keys = {\"Button.font\", \"CheckBox.font\", \"ComboBox.font\", "
    "\"InternalFrame.titleFont\", \"Label.font\", \"ListBox.font\", \"RadioButton.font\", "
    "\"Menu.font\", \"MenuItem.font\", \"Panel.font\", \"PasswordField.font\", "
    "\"PopupMenu.font\", \"ProgressBar.font\", \"TabbedPane.font\", \"Table.font\", "
    "\"TableHeader.font\", \"TextArea.font\", \"TextField.font\", \"TitledBorder.font\", "
    "\"ToolTip.font\", \"Tree.font\"};\n"
    "   for (String key : keys)\n"
    "    UIManager.put(key, font);\n"
    "   Class plastic = Class.forName(\"com.jgoodies.looks.plastic.PlasticLookAndFeel\");\n"
    "   Object theme = Class.forName(\"com.jgoodies.looks.plastic.theme.ExperienceBlue\")"
    ".newInstance();\n"
    "   plastic.getMethod(\"setPlasticTheme\", new Class[] "
    "{Class.forName(\"com.jgoodies.looks.plastic.PlasticTheme\")}).invoke(null, new Object[] "
    "{theme});\n"
    "   UIManager.setLookAndFeel(\"com.jgoodies.looks.plastic.PlasticXPLookAndFeel\");\n"
    "   javax.swing.SwingUtilities.updateComponentTreeUI(Session.SJTerm.Main);\n"
    "   UIManager.put(\"Button.focusInputMap\", new javax.swing.UIDefaults.LazyInputMap(new "
    "Object[] {\"ENTER\", \"pressed\", \"released ENTER\", \"released\", \"SPACE\", "
    "\"pressed\", \"released SPACE\", \"released\"}));\n"
    "  } catch (Throwable missing) {\n"
    "  }\n"
    " }";

// The frame every answer's statements follow (after the imports and variables of a client's
// first answer).
constexpr char SCRIPT_FRAME[] = "Update()\n{\n";

} // namespace

void CTsc_::BeginInitScript() {
    m_CtrlAnswer = "import SJT.*;\n";
    for (const SCRIPT_VAR& var : m_Vars) {
        m_CtrlAnswer += var.m_Name;
        m_CtrlAnswer += " = null;\n";
    }
    m_CtrlAnswer += " UIManager.put(\"Application.useSystemFontSettings\", Boolean.FALSE);";
    m_CtrlAnswer += kMetalLooks;
    m_CtrlAnswer += '\n';
    m_CtrlAnswer += SCRIPT_FRAME;
}

void CTsc_::BeginScript() {
    m_CtrlAnswer = SCRIPT_FRAME;
}

bool CTsc_::ScriptHasStatements() const {
    return !m_CtrlAnswer.ends_with(SCRIPT_FRAME);
}

void CTsc_::PrepareNamedObjects() {
    size_t mark = m_CtrlAnswer.size();
    m_CtrlAnswer += " Session.Prepare(\"";
    bool prepared = false;
    for (SCRIPT_VAR* var = m_VarsInUse.Start(); var; var = var->Next()) {
        CJavaProxy* proxy = var->m_pObject;
        if (proxy->m_JavaId == 0) {
            AssignObjectId(proxy);
            AppendNumber(m_CtrlAnswer, proxy->m_JavaId);
            m_CtrlAnswer += var->m_Name;
            m_CtrlAnswer += ' ';
            prepared = true;
        }
    }
    if (prepared)
        m_CtrlAnswer += "\");\n";
    else
        m_CtrlAnswer.resize(mark);
}

std::string CTsc_::CompleteEvent(bool quit, const std::string& followUps) {
    // Objects still named get an id, so that the next cycles find them by it.
    PrepareNamedObjects();
    while (SCRIPT_VAR* var = m_VarsInUse.Start())
        var->m_pObject->UnlinkVariable(*this);

    if (!m_ReleasedIds.empty()) {
        m_CtrlAnswer += " Session.RemoveFromLUT(\"" + m_ReleasedIds + "\");\n";
        m_ReleasedIds.clear();
    }

    size_t mark = m_CtrlAnswer.size();
    m_CtrlAnswer += " Session.Ctrl.ClearVars = \"";
    bool cleared = false;
    for (SCRIPT_VAR* var = m_FreeVars.Start(); var && var->m_pObject; var = var->Next()) {
        if (cleared)
            m_CtrlAnswer += ' ';
        m_CtrlAnswer += var->m_Name;
        var->m_pObject = nullptr;
        cleared = true;
    }
    if (cleared)
        m_CtrlAnswer += "\";\n";
    else
        m_CtrlAnswer.resize(mark);

    m_CtrlAnswer += followUps;
    if (quit)
        m_CtrlAnswer += " Session.Ctrl.Quit = true;\n";
    m_CtrlAnswer += "};\nUpdate();\n";
    std::string script;
    script.swap(m_CtrlAnswer);
    return script;
}

std::string CTsc_::CompleteBusyScript() {
    if (!m_ReleasedIds.empty()) {
        m_CtrlAnswer += " Session.Ctrl.RemoveLUT = \"" + m_ReleasedIds + "\";\n";
        m_ReleasedIds.clear();
    }
    size_t mark = m_CtrlAnswer.size();
    m_CtrlAnswer += " Session.Ctrl.ClearVars = \"";
    bool cleared = false;
    for (SCRIPT_VAR* var = m_FreeVars.Start(); var && var->m_pObject; var = var->Next()) {
        if (cleared)
            m_CtrlAnswer += ' ';
        m_CtrlAnswer += var->m_Name;
        var->m_pObject = nullptr;
        cleared = true;
    }
    if (cleared)
        m_CtrlAnswer += "\";\n";
    else
        m_CtrlAnswer.resize(mark);
    m_CtrlAnswer += "};\nUpdate();\n";
    std::string script;
    script.swap(m_CtrlAnswer);
    return script;
}

void WipeText(std::string& text) {
    { TLX::Crypt::CWipeOnExit wipe(text); }
    text.clear();
}

void CTsc_::WipeClientData() {
    WipeText(m_CtrlData);
    WipeText(m_ReadText);
    m_uCursor = 0;
}

void CTsc_::SyncWait() {
    TLX::Threading::CThrowState ts;
    if (!m_pExchange)
        TLX_RAISE(ts, ERR_RUN_STATE, "");
    if (!m_ReleasedIds.empty()) {
        m_CtrlAnswer += " Session.Ctrl.RemoveLUT = \"" + m_ReleasedIds + "\";\n";
        m_ReleasedIds.clear();
    }
    m_CtrlAnswer += " Session.Ctrl.Ready = false;\n Session.Ctrl.SyncVars = \"" + m_SyncVars +
                    "\";\n};\nUpdate();\n";
    m_SyncVars.clear();
    std::string script;
    script.swap(m_CtrlAnswer);
    BeginScript();
    std::string reply;
    TLX::Crypt::CWipeOnExit wipe(reply);
    m_pExchange->RoundTrip(script, reply);
    SetClientData(reply);
    JavaData();
    WipeClientData();
    m_bValuesAgain = false;
}

int CTsc_::VariablesInUse() const {
    int count = 0;
    for (SCRIPT_VAR* var = m_VarsInUse.Start(); var; var = var->Next())
        ++count;
    return count;
}

void CTsc_::LinkScriptVariable(CJavaProxy* proxy) {
    if (m_FreeVars.IsEmpty())
        PrepareVariables();
    SCRIPT_VAR* var = m_FreeVars.Start();
    var->Detach();
    m_VarsInUse.AddFront(var);
    var->m_pObject = proxy;
    var->m_Uses = 1;
    proxy->m_ScriptVar = var;
    ++m_VarUseTotal;
}

void CTsc_::FreeVariable(SCRIPT_VAR* var, bool assignId) {
    CJavaProxy* proxy = var->m_pObject;
    if (assignId && proxy->m_JavaId == 0) {
        AssignObjectId(proxy);
        AppendNumber(m_CtrlAnswer, proxy->m_JavaId);
        m_CtrlAnswer += var->m_Name;
        m_CtrlAnswer += ' ';
    }
    proxy->m_ScriptVar = nullptr;
    var->Detach();
    var->m_pObject = CLEAR_MARKER;
    m_FreeVars.AddFront(var);
}

void CTsc_::PrepareVariables() {
    for (;;) {
        int threshold = m_VarUseTotal / VARIABLE_COUNT;
        m_VarUseTotal = 0;
        // The most recently bound records go to the end: they are the last to be freed.
        for (int i = 0; i < RECYCLE_COUNT && !m_VarsInUse.IsEmpty(); ++i) {
            SCRIPT_VAR* var = m_VarsInUse.Start();
            var->Detach();
            m_VarsInUse.Add(var);
        }
        size_t mark = m_CtrlAnswer.size();
        m_CtrlAnswer += " Session.Prepare(\"";
        size_t entries = m_CtrlAnswer.size();
        int freed = 0;
        SCRIPT_VAR* var = m_VarsInUse.Start();
        while (var) {
            SCRIPT_VAR* next = var->Next();
            if (var->m_Uses > threshold) {
                var->m_Uses = 1;
                ++m_VarUseTotal;
            } else {
                var->m_Uses = 0;
                if (freed < RECYCLE_COUNT) {
                    FreeVariable(var, true);
                    ++freed;
                }
            }
            var = next;
        }
        if (m_CtrlAnswer.size() > entries)
            m_CtrlAnswer += "\");\n";
        else
            m_CtrlAnswer.resize(mark);
        if (freed)
            return;
    }
}

void CTsc_::UnlinkVariable(CJavaProxy* proxy) {
    SCRIPT_VAR* var = proxy->m_ScriptVar;
    if (!var)
        return;
    m_VarUseTotal -= var->m_Uses;
    proxy->m_ScriptVar = nullptr;
    var->Detach();
    var->m_pObject = CLEAR_MARKER;
    m_FreeVars.AddFront(var);
}

void CTsc_::AssignObjectId(CJavaProxy* proxy) {
    int32_t candidate;
    do {
        candidate = m_NextObjectId;
        m_NextObjectId = candidate >= 0x7FFFFFFF ? 1 : candidate + 1;
        if (candidate <= 0)
            candidate = 1;
    } while (m_IdMap.count(candidate) || candidate == SESSION_PANE_ID);
    RegisterId(proxy, candidate);
}

void CTsc_::RegisterId(CJavaProxy* proxy, int32_t id) {
    proxy->m_JavaId = id;
    m_IdMap[id] = proxy;
}

CJavaProxy* CTsc_::FindId(int32_t id) const {
    auto found = m_IdMap.find(id);
    return found == m_IdMap.end() ? nullptr : found->second;
}

void CTsc_::ReleaseId(int32_t id) {
    m_IdMap.erase(id);
    // The client knows the session's layered pane as 0, never by its id here.
    if (id == SESSION_PANE_ID)
        return;
    AppendNumber(m_ReleasedIds, id);
    m_ReleasedIds += ' ';
}

void CTsc_::RequestValue(CJavaProxy* proxy) {
    proxy->m_ValuePending = true;
    m_SyncVars += proxy->Reference(*this) + ' ';
}

void CTsc_::RequestTypedValue(CJavaProxy* proxy, const char* type) {
    proxy->m_ValuePending = true;
    m_SyncVars += proxy->Reference(*this) + ':' + type + ' ';
}

void CTsc_::BindTypedVariable(CJavaProxy* proxy, const char* type) {
    proxy->m_ValuePending = true;
    if (proxy->m_ScriptVar)
        return;
    LinkScriptVariable(proxy);
    const char* name = proxy->m_ScriptVar->m_Name;
    m_CtrlAnswer += std::string(" ") + name + "=Session.Find(";
    AppendNumber(m_CtrlAnswer, proxy->m_JavaId == SESSION_PANE_ID ? 0 : proxy->m_JavaId);
    m_CtrlAnswer += ");\n";
    m_SyncVars += name;
    if (type)
        m_SyncVars += std::string(":") + type;
    m_SyncVars += ' ';
}

void CTsc_::BindVariable(CJavaProxy* proxy) {
    BindTypedVariable(proxy, nullptr);
}

void CTsc_::Touch(CJavaProxy* proxy) {
    TLX::Threading::CThrowState ts;
    try {
        if (proxy->m_ValuePending) {
            SyncWait();
            if (proxy->m_ValuePending)
                TLX_RAISE(ts, ERR_VALUE_NOT_ARRIVED, "");
        }
        if (proxy->IsValid())
            proxy->DeclareInScript(*this);
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "Exception in previous function!");
        TLX_THROW_NEXT(ts);
    }
}

CJavaProxy* CTsc_::NewObject(LObject& handle) {
    CJavaProxy* old = handle.m_pProxy;
    CJavaProxy* prototype = old->GetPrototype();
    if (old->IsValid()) {
        handle.m_pProxy = prototype;
        CJavaProxy::Release(old);
    }
    CJavaProxy* fresh = prototype->NewInstance();
    handle.m_pProxy = fresh;
    LinkScriptVariable(fresh);
    return fresh;
}

CJavaProxy* CTsc_::CreateObject(const char* name, size_t length) {
    for (CJavaProxy* prototype = Registry().Start(); prototype; prototype = prototype->Next()) {
        const char* javaName = prototype->GetJavaClassName();
        if (std::strlen(javaName) == length && std::memcmp(javaName, name, length) == 0)
            return prototype->NewInstance();
    }
    return LObject_::Prototype().NewInstance();
}

void CTsc_::ResolveObject(LObject& handle, const std::string& reference) {
    TLX::Threading::CThrowState ts;
    Assign(handle, handle.m_pProxy->GetPrototype());
    if (reference.empty())
        return;
    size_t colon = reference.rfind(':');
    auto parseId = [&](const std::string& text) -> int32_t {
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || value <= 0 || value > std::numeric_limits<int32_t>::max())
            TLX_RAISE(ts, ERR_UNEXPECTED_CHARACTER, "Object=%s", reference.c_str());
        return static_cast<int32_t>(value);
    };
    if (reference == "0") {
        // The session pane, which the client names by 0.
        if (CJavaProxy* pane = FindId(SESSION_PANE_ID))
            Assign(handle, pane);
        return;
    }
    std::string cls;
    int32_t id = 0;
    if (colon == std::string::npos) {
        id = parseId(reference);
        if (CJavaProxy* known = FindId(id)) {
            Assign(handle, known);
            return;
        }
        // In values sent again (the round trip that asked for them given again), an id the
        // session never gave names an object the client reported by its class and this id in
        // the values whose request never reached the session: the client is asked for the
        // class.
        if (!m_bValuesAgain || id < m_NextObjectId || (cls = ReportedClass(id)).empty())
            TLX_RAISE(ts, ERR_UNKNOWN_OBJECT_REPORTED, "Object=%s", reference.c_str());
    } else {
        id = parseId(reference.substr(colon + 1));
        if (FindId(id))
            TLX_RAISE(ts, ERR_ID_IN_USE, "Object=%s", reference.c_str());
        cls = reference.substr(0, colon);
    }
    CJavaProxy* proxy = CreateObject(cls.data(), cls.size());
    RegisterId(proxy, id);
    handle.m_pProxy = proxy;
    proxy->RequestClientValue(*this);
}

std::string CTsc_::ReportedClass(int32_t id) {
    // The reply being read goes on after this round trip.
    std::string data = std::move(m_CtrlData);
    const size_t cursor = m_uCursor;
    std::string read = m_ReadText;
    PString name;
    CJavaProxy* proxy = NewObject(name);
    RequestValue(proxy);
    m_CtrlAnswer += std::string(" ") + proxy->m_ScriptVar->m_Name + "=Session.Find(" +
                    std::to_string(id) + ").getClass().getName();\n";
    SyncWait();
    std::string cls = name.GetText();
    m_CtrlData = std::move(data);
    m_uCursor = cursor;
    m_ReadText = std::move(read);
    return cls;
}

void CTsc_::SetClientData(const std::string& data) {
    // The data before may have held a password; a larger copy would free its buffer unwiped.
    WipeText(m_CtrlData);
    m_CtrlData = data;
    m_uCursor = 0;
}

int64_t CTsc_::ReadReplyInteger(int width) {
    TLX::Threading::CThrowState ts;
    const std::string& data = m_CtrlData;
    if (m_uCursor >= data.size() || data[m_uCursor] == '|')
        TLX_RAISE(ts, ERR_END_OF_BLOCK, "");
    if (data[m_uCursor] == '~')
        ++m_uCursor;
    bool negative = false;
    if (m_uCursor < data.size() && data[m_uCursor] == '-') {
        negative = true;
        ++m_uCursor;
    }
    unsigned bits = static_cast<unsigned>(8 * (width < 0 ? -width : width));
    // The largest magnitude the field may hold: a signed field takes one more negative value than
    // positive ones, so that its full range is read and nothing wraps.
    uint64_t limit = width > 0  ? (bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1)
                     : negative ? uint64_t(1) << (bits - 1)
                                : (uint64_t(1) << (bits - 1)) - 1;
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (;;) {
        if (m_uCursor >= data.size())
            TLX_RAISE(ts, ERR_END_OF_BLOCK, "");
        char ch = data[m_uCursor];
        if (ch == '|' || ch == '~')
            break;
        if (ch < '0' || ch > '9')
            TLX_RAISE(ts, ERR_UNEXPECTED_CHARACTER, "");
        unsigned digit = static_cast<unsigned>(ch - '0');
        if (magnitude > (~uint64_t(0) - digit) / 10)
            tooLarge = true;
        else
            magnitude = magnitude * 10 + digit;
        ++m_uCursor;
    }
    if (tooLarge || magnitude > limit)
        TLX_RAISE(ts, TLX::TLX_ERR_INTEGER_OUT_OF_RANGE, "");
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

const std::string& CTsc_::ReadReplyString() {
    TLX::Threading::CThrowState ts;
    const std::string& data = m_CtrlData;
    m_ReadText.clear();
    if (m_uCursor >= data.size() || data[m_uCursor] == '|')
        TLX_RAISE(ts, ERR_END_OF_BLOCK, "");
    if (data[m_uCursor] == '~')
        ++m_uCursor;
    for (;;) {
        if (m_uCursor >= data.size())
            TLX_RAISE(ts, ERR_END_OF_BLOCK, "");
        char ch = data[m_uCursor];
        if (ch == '|' || ch == '~')
            break;
        if (ch == '%') {
            int high = m_uCursor + 1 < data.size() ? HexValue(data[m_uCursor + 1]) : -1;
            int low = m_uCursor + 2 < data.size() ? HexValue(data[m_uCursor + 2]) : -1;
            if (high < 0 || low < 0)
                TLX_RAISE(ts, ERR_END_OF_BLOCK, "");
            m_ReadText += static_cast<char>(high * 16 + low);
            m_uCursor += 3;
            continue;
        }
        m_ReadText += ch;
        ++m_uCursor;
    }
    return m_ReadText;
}

void CTsc_::JavaData() {
    TLX::Threading::CThrowState ts;
    // The data may hold a password the user typed: only its length is traced.
    TLX_TRACE(TRACE_DATA, "Java data arrived: %d bytes", static_cast<int>(m_CtrlData.size()));
    while (m_uCursor < m_CtrlData.size()) {
        int64_t index = ReadReplyInteger(4);
        SCRIPT_VAR* var = m_VarsInUse.Start();
        while (var && var->m_Index != index)
            var = var->Next();
        if (!var) {
            TLX_TRACE(TRACE_ERRORS, "ScriptVar %d not found", static_cast<int>(index));
            TLX_RAISE(ts, ERR_VARIABLE_NOT_FOUND, "");
        }
        CJavaProxy* proxy = var->m_pObject;
        proxy->m_ValuePending = false;
        proxy->TakeClientData(*this);
        if (m_uCursor >= m_CtrlData.size() || m_CtrlData[m_uCursor] != '|')
            TLX_RAISE(ts, ERR_MISSING_END_OF_BLOCK, "");
        ++m_uCursor;
    }
}

void CTsc_::SetModalFrame(const LObject& frame, bool modal) {
    std::erase(m_ModalFrames, frame);
    if (modal)
        m_ModalFrames.push_back(frame);
}

CJavaProxy* CTsc_::InnermostModalFrame() {
    while (!m_ModalFrames.empty() &&
           (!m_ModalFrames.back().IsValid() || m_ModalFrames.back().GetProxy()->m_Owner == nullptr))
        m_ModalFrames.pop_back();
    return m_ModalFrames.empty() ? nullptr : m_ModalFrames.back().GetProxy();
}

CJavaProxy* CTsc_::OpenBox(CJavaProxy* frame) {
    TLX::Threading::CSyncGuard state;
    m_State.Sync.Enter(state);
    CJavaProxy* outer = m_pBoxFrame;
    m_pBoxFrame = frame;
    return outer;
}

void CTsc_::CloseBox(CJavaProxy* outer) {
    TLX::Threading::CSyncGuard state;
    m_State.Sync.Enter(state);
    m_pBoxFrame = outer;
}

void CTsc_::AwaitBoxClose(const LObject& frame, CJavaProxy* outer,
                          const TLX::Delegates_and_Calls::CDelegate& closed) {
    m_AwaitedBoxes.push_back({frame, outer, closed});
}

void CTsc_::RunClosedBoxes() {
    TLX::Threading::CThrowState ts;
    for (;;) {
        const auto closed =
            std::find_if(m_AwaitedBoxes.begin(), m_AwaitedBoxes.end(), [](const AWAITED_BOX& box) {
                return !box.Frame.IsValid() || box.Frame.GetProxy()->m_Owner == nullptr;
            });
        if (closed == m_AwaitedBoxes.end())
            return;
        TLX::Delegates_and_Calls::CDelegate next = closed->Closed;
        CloseBox(closed->Outer);
        m_AwaitedBoxes.erase(closed);
        if (!next()) {
            TLX::Exceptions::CErrorLog log;
            next.GetError(log);
            TLX_TRACE(TRACE_ERRORS, "Error in the step after a box\n%S", log);
            TLX_RAISE(ts, ERR_INVOKE_FAILED, "Error in the step after a box");
        }
    }
}

bool CTsc_::EventWait() {
    TLX::Threading::CThrowState ts;
    if (!m_pExchange)
        return (TLX_RAISE(ts, ERR_RUN_STATE, ""), false);
    return m_pExchange->ModalWait(*this);
}

bool IClientExchange::ModalWait(CTsc_& tsc) {
    std::string script = tsc.CompleteEvent();
    std::string event;
    NextEvent(script, event);
    tsc.BeginScript();
    tsc.SetClientData(event);
    tsc.JavaEvent();
    return true;
}

void CTsc_::JavaEvent() {
    TLX::Threading::CThrowState ts;
    m_uCursor = 0;
    unsigned kind = 0;
    int32_t id = 0;
    try {
        kind = static_cast<unsigned>(ReadReplyInteger(4)) * 2;
        id = static_cast<int32_t>(ReadReplyInteger(4));
        CJavaProxy* object = FindId(id == 0 ? SESSION_PANE_ID : id);
        if (!object || !object->IsValid())
            return;
        PEventListener* record = object->FindListener(kind);
        if (!record)
            TLX_RAISE(ts, ERR_NO_LISTENER, "Kind=%d, Object=%d", static_cast<int>(kind / 2), id);
        record->Dispatch(*this, object);
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("CTsc_::JavaEvent(): Error in Event=%d, Obj=%d") << static_cast<int>(kind) << id;
        log.tryThrow();
    }
}

} // namespace SJT::Internals
