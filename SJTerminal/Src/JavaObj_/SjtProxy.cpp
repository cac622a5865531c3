// The proxy record: references, script variables, release, listeners, the statement writers and
// the value classes' literals, client data and comparisons.
#include "SjtProxy.h"

#include "../SjtModule.h"
#include "../SjtTsc_.h"
#include "SjtProxyClasses.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace SJT::Internals {

namespace {

CTsc_& Session() {
    CTsc_* tsc = CTsc_::Current();
    if (!tsc) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, ERR_RUN_STATE, "No UI session on this thread");
    }
    return *tsc;
}

std::string Decimal(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

// Writes fmt into out, each "%s" and "%d" taking the next of texts in turn.
void Substitute(std::string& out, const char* fmt, const std::vector<std::string>& texts) {
    size_t next = 0;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next < texts.size())
                out += texts[next++];
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
}

CJavaProxy* ProxyOfArg(const ARG& arg) {
    if (arg.m_Kind == ARG::OBJECT)
        return arg.m_pObject->GetProxy();
    if (arg.m_Kind == ARG::PROXY)
        return arg.m_pProxy;
    return nullptr;
}

std::string Fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::vector<std::string> Texts(CTsc_& tsc, std::initializer_list<ARG> args) {
    std::vector<std::string> texts;
    for (const ARG& arg : args) {
        switch (arg.m_Kind) {
        case ARG::OBJECT:
        case ARG::PROXY:
            texts.push_back(ProxyOfArg(arg)->Reference(tsc));
            break;
        case ARG::CLASS:
            texts.push_back(std::string(arg.m_pObject->GetProxy()->GetJavaClassName()) + ".class");
            break;
        case ARG::TEXT:
            texts.emplace_back(arg.m_Text);
            break;
        case ARG::QUOTED:
            texts.push_back(QuoteJava(arg.m_Text));
            break;
        case ARG::INT:
        case ARG::LONG:
            texts.push_back(Decimal(arg.m_Long));
            break;
        case ARG::BOOL:
            texts.push_back(arg.m_Long ? "true" : "false");
            break;
        case ARG::DOUBLE:
            texts.push_back(Fixed2(arg.m_Double));
            break;
        case ARG::FLOAT:
            texts.push_back(Fixed2(arg.m_Double) + "f");
            break;
        }
    }
    return texts;
}

// Touches the object arguments in order, except skip (a result whose value is pending).
void TouchAll(CTsc_& tsc, std::initializer_list<ARG> args, const CJavaProxy* skip = nullptr) {
    for (const ARG& arg : args)
        if (CJavaProxy* proxy = ProxyOfArg(arg); proxy && proxy != skip)
            tsc.Touch(proxy);
}

} // namespace

bool PEventListener::GiveUp(const char*) {
    return true;
}

void PEventListener::Dispatch(CTsc_&, CJavaProxy*) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_NOT_SUPPORTED, "Dispatch of listener kind %d", static_cast<int>(m_uKind));
}

void CJavaProxy::Assign(LObject& handle, CJavaProxy* proxy) {
    if (handle.m_pProxy == proxy)
        return;
    proxy->AddRef();
    CJavaProxy* old = handle.m_pProxy;
    handle.m_pProxy = proxy;
    CJavaProxy::Release(old);
}

CJavaProxy::~CJavaProxy() {
    if (m_ChildCount) {
        CChildList children(this, this);
        children.RemoveAll();
    }
    while (PEventListener* record = m_Listeners) {
        m_Listeners = record->m_pNext;
        if (record->m_uKind & 1)
            delete record;
    }
}

void CJavaProxy::AddProxyClassToLog(TLX::Threading::CThrowState& ts, const char* method) const {
    auto log = TLX_CONTINUE(ts);
    if (method)
        log.Format("Proxy-Klasse: %s, Cmd: %s") << GetJavaClassName() << method;
    else
        log.Format("Proxy-Klasse: %s") << GetJavaClassName();
    log.tryThrow();
}

void CJavaProxy::TakeClientData(CTsc_&) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_UNEXPECTED_DATA, "");
}

bool CJavaProxy::IsInstanceOf(const CJavaProxy*) const {
    return false;
}

bool CJavaProxy::IsClass(const CJavaProxy*) const {
    return false;
}

CTsc_& CJavaProxy::CheckUsable() {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_* tsc = CTsc_::Current();
        if (m_ValuePending && tsc) {
            tsc->SyncWait();
            if (m_ValuePending)
                TLX_RAISE(ts, ERR_VALUE_NOT_ARRIVED, "");
        }
        if (!IsValid())
            TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
        return Session();
    } catch (unsigned) {
        AddProxyClassToLog(ts);
        return Session();
    }
}

CTsc_& CJavaProxy::PrepareStatement() {
    CTsc_& tsc = CheckUsable();
    DeclareInScript(tsc);
    return tsc;
}

JAVA_DATA* CJavaProxy::GetJavaData() {
    CheckUsable();
    return m_JavaData;
}

void* CJavaProxy::GetContextData() {
    CheckUsable();
    return m_ContextData;
}

void CJavaProxy::SetContextData(void* data) {
    CheckUsable();
    m_ContextData = data;
}

std::string CJavaProxy::Reference(CTsc_& tsc) {
    if (!IsValid())
        return "null";
    if (m_ScriptVar)
        return m_ScriptVar->m_Name;
    std::string text;
    WriteInline(tsc, text);
    return text;
}

void CJavaProxy::DeclareInScript(CTsc_& tsc) {
    TLX::Threading::CThrowState ts;
    if (m_ScriptVar) {
        tsc.CountUse(this);
        return;
    }
    if (m_JavaId == 0)
        TLX_RAISE(ts, ERR_NO_JAVA_OWNER, "");
    tsc.LinkScriptVariable(this);
    if (m_JavaId == SESSION_PANE_ID)
        Append(tsc, " %s=Session.Find(0);\n", {this});
    else if (static_cast<uint32_t>(m_JavaId) < static_cast<uint32_t>(SESSION_PANE_ID))
        Append(tsc, " %s=Session.Find(%d);\n", {this, m_JavaId});
}

void CJavaProxy::WriteInline(CTsc_& tsc, std::string& out) {
    TLX::Threading::CThrowState ts;
    if (m_JavaId == 0)
        TLX_RAISE(ts, ERR_NO_JAVA_OWNER, "");
    tsc.LinkScriptVariable(this);
    out += "(";
    out += m_ScriptVar->m_Name;
    out += "=Session.Find(" + Decimal(m_JavaId == SESSION_PANE_ID ? 0 : m_JavaId) + "))";
}

CChildContainer& CJavaProxy::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return *new (&buffer) CChildList(builder, this);
}

CChildContainer& CJavaProxy::GetSubElements(CIterator::BUFFER&) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_NOT_SUPPORTED, "");
}

void CJavaProxy::RequestClientValue(CTsc_&) {}

void CJavaProxy::AfterCreate(CTsc_&) {}

CJavaProxy* CJavaProxy::Release(CJavaProxy* proxy) {
    if (proxy->m_Kind == PROTOTYPE)
        return proxy;
    CJavaProxy* prototype = proxy->GetPrototype();
    if (proxy->m_Kind == CONSTANT)
        return prototype;
    CTsc_* tsc = CTsc_::Current();
    // An object the client knows by id gives its variable back at every release and is found
    // again by its id when next used.
    if (tsc && proxy->m_JavaId && !proxy->m_ValuePending && proxy->m_ScriptVar)
        tsc->UnlinkVariable(proxy);
    if (--proxy->m_RefCount > 0)
        return prototype;
    if (tsc && proxy->m_ScriptVar)
        tsc->UnlinkVariable(proxy);
    if (tsc && proxy->m_JavaId)
        tsc->ReleaseId(proxy->m_JavaId);
    delete proxy;
    return prototype;
}

void CJavaProxy::UnlinkVariable(CTsc_& tsc) {
    tsc.UnlinkVariable(this);
}

void CJavaProxy::AddClientListener(PEventListener* record, const char* addName) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        Append(tsc, " %s.%s(Session);\n", {this, addName});
        record->m_pNext = m_Listeners;
        m_Listeners = record;
    } catch (unsigned) {
        if (record->m_uKind & 1)
            delete record;
        AddProxyClassToLog(ts, addName);
    }
}

PEventListener* CJavaProxy::FindListener(unsigned kind) const {
    if (!IsValid())
        return nullptr;
    for (PEventListener* record = m_Listeners; record; record = record->m_pNext)
        if ((record->m_uKind & ~1u) == kind)
            return record;
    return nullptr;
}

void CJavaProxy::ForgetListener(PEventListener* record) {
    for (PEventListener** link = &m_Listeners; *link; link = &(*link)->m_pNext) {
        if (*link == record) {
            *link = record->m_pNext;
            return;
        }
    }
}

bool CJavaProxy::UnlinkListener(unsigned kind, const char* removeName) {
    PEventListener** link = &m_Listeners;
    while (*link && ((*link)->m_uKind & ~1u) != kind)
        link = &(*link)->m_pNext;
    PEventListener* record = *link;
    if (!record)
        return true;
    if (record->GiveUp(removeName)) {
        *link = record->m_pNext;
        if (record->m_uKind & 1)
            delete record;
    }
    return false;
}

void CJavaProxy::RemoveClientListener(unsigned kind, const char* removeName) {
    TLX::Threading::CThrowState ts;
    try {
        if (!UnlinkListener(kind, removeName)) {
            CTsc_& tsc = PrepareStatement();
            Append(tsc, " %s.%s(Session);\n", {this, removeName});
        }
    } catch (unsigned) {
        AddProxyClassToLog(ts, removeName);
    }
}

void CJavaProxy::BindMember(CTsc_& tsc, LObject& member, const char* getter) {
    if (member.IsValid())
        return;
    CJavaProxy* fresh = tsc.NewObject(member);
    fresh->m_Owner = this;
    Append(tsc, " %s=%s.%s();\n", {fresh, this, getter});
    fresh->AfterCreate(tsc);
}

void CJavaProxy::Append(CTsc_& tsc, const char* fmt, std::initializer_list<ARG> args) {
    std::vector<std::string> texts = Texts(tsc, args);
    Substitute(tsc.m_CtrlAnswer, fmt, texts);
}

CJavaProxy* CJavaProxy::EmitCreate(LObject& handle, const char* fmt,
                                   std::initializer_list<ARG> args) {
    CTsc_& tsc = Session();
    CJavaProxy* fresh = tsc.NewObject(handle);
    TouchAll(tsc, args);
    std::vector<std::string> texts{fresh->Reference(tsc), fresh->GetJavaClassName()};
    for (std::string& text : Texts(tsc, args))
        texts.push_back(std::move(text));
    Substitute(tsc.m_CtrlAnswer, fmt, texts);
    fresh->AfterCreate(tsc);
    return fresh;
}

void CJavaProxy::EmitCall(const char* method, const char* fmt, std::initializer_list<ARG> args) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        TouchAll(tsc, args);
        std::vector<std::string> texts{Reference(tsc), method};
        for (std::string& text : Texts(tsc, args))
            texts.push_back(std::move(text));
        Substitute(tsc.m_CtrlAnswer, fmt, texts);
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

void CJavaProxy::EmitValueQuery(LObject& result, const char* type, const char* method,
                                const char* fmt, std::initializer_list<ARG> args) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CJavaProxy* fresh = tsc.NewObject(result);
        if (type)
            tsc.RequestTypedValue(fresh, type);
        else
            tsc.RequestValue(fresh);
        TouchAll(tsc, args, fresh);
        Append(tsc, fmt, args);
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

std::string ArgumentList(CTsc_& tsc, std::initializer_list<ARG> args) {
    std::vector<std::string> texts = Texts(tsc, args);
    std::string out;
    size_t i = 0;
    for (const ARG& arg : args) {
        if (i)
            out += ", ";
        if (arg.m_Kind == ARG::QUOTED)
            out += '"' + texts[i] + '"';
        else
            out += texts[i];
        ++i;
    }
    return out;
}

void TouchArguments(CTsc_& tsc, std::initializer_list<ARG> args) {
    TouchAll(tsc, args);
}

void Mirror(const LObject& target, const char* method, std::initializer_list<ARG> args) {
    CJavaProxy* proxy = target.GetProxy();
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = proxy->PrepareStatement();
        TouchAll(tsc, args);
        std::string list = ArgumentList(tsc, args);
        tsc.m_CtrlAnswer += " " + proxy->Reference(tsc) + "." + method + "(" + list + ");\n";
    } catch (unsigned) {
        proxy->AddProxyClassToLog(ts, method);
    }
}

void Query(const LObject& target, LObject& result, QUERY_SHAPE shape, const char* method,
           std::initializer_list<ARG> args) {
    CJavaProxy* proxy = target.GetProxy();
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = proxy->PrepareStatement();
        // The arguments first: one still awaited costs a round trip, which must not ask for the
        // result before its statement was written.
        TouchAll(tsc, args);
        CJavaProxy* fresh = tsc.NewObject(result);
        if (shape == QUERY_OBJECT)
            tsc.RequestTypedValue(fresh, "java.lang.Object");
        else if (shape == QUERY_ARRAY)
            tsc.RequestTypedValue(fresh, "SJT.LObjectArray");
        else
            tsc.RequestValue(fresh);
        std::string call =
            proxy->Reference(tsc) + "." + method + "(" + ArgumentList(tsc, args) + ")";
        std::string statement = " " + fresh->Reference(tsc) + " = ";
        if (shape == QUERY_INTEGER)
            statement += "new Integer(" + call + ")";
        else if (shape == QUERY_BOOLEAN)
            statement += "new java.lang.Boolean(" + call + ")";
        else if (shape == QUERY_LONG)
            statement += "new Long(" + call + ")";
        else
            statement += call;
        tsc.m_CtrlAnswer += statement + ";\n";
    } catch (unsigned) {
        proxy->AddProxyClassToLog(ts);
    }
}

CJavaProxy* CreateGeneric(LObject& handle, std::initializer_list<ARG> args) {
    CTsc_& tsc = Session();
    CJavaProxy* fresh = tsc.NewObject(handle);
    TouchAll(tsc, args);
    std::string list = ArgumentList(tsc, args);
    tsc.m_CtrlAnswer +=
        " " + fresh->Reference(tsc) + "=new " + fresh->GetJavaClassName() + "(" + list + ");\n";
    fresh->AfterCreate(tsc);
    return fresh;
}

void CJavaProxy::equals(PBoolean& result, const LObject& other) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        tsc.Touch(other);
        CJavaProxy* fresh = tsc.NewObject(result);
        tsc.RequestValue(fresh);
        Append(tsc, " %s = new Boolean(%s.equals(%s));\n", {fresh, this, other});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

bool CJavaProxy::equals(const LObject&) {
    TLX::Threading::CThrowState ts;
    try {
        TLX_RAISE(ts, ERR_NOT_SUPPORTED, "");
    } catch (unsigned) {
        AddProxyClassToLog(ts);
        return false;
    }
}

void CJavaProxy::clone(LObject& target) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CJavaProxy* fresh = tsc.NewObject(target);
        Append(tsc, " %s = %s.clone();\n", {fresh, this});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

CJavaProxy* CJavaProxy::ChildAt(int index) const {
    if (index < 0 || index >= m_ChildCount)
        return nullptr;
    CJavaProxy* child = FirstChild();
    while (index-- > 0)
        child = child->Next();
    return child;
}

int CJavaProxy::IndexOfChild(const CJavaProxy* child) const {
    if (child->m_Owner != this)
        return -1;
    int index = 0;
    for (CJavaProxy* node = FirstChild(); node; node = node->Next(), ++index)
        if (node == child)
            return index;
    return -1;
}

// The value classes.

namespace {

// Both objects brought up to date with the client; a prototype on either side fails.
template <class P>
P& CheckBoth(CJavaProxy& self, const LObject& other) {
    self.CheckUsable();
    other.GetProxy()->CheckUsable();
    return ProxyOf<P>(other);
}

} // namespace

#define SJT_LOCAL_EQUALS(Class)                                                                    \
    void Class::equals(PBoolean& result, const LObject& other) {                                   \
        TLX::Threading::CThrowState ts;                                                            \
        try {                                                                                      \
            bool equal = equals(other);                                                            \
            result.Create(equal);                                                                  \
        } catch (unsigned) {                                                                       \
            AddProxyClassToLog(ts);                                                                \
        }                                                                                          \
    }
SJT_LOCAL_EQUALS(PBoolean_)
SJT_LOCAL_EQUALS(PInteger_)
SJT_LOCAL_EQUALS(PLong_)
SJT_LOCAL_EQUALS(PString_)
SJT_LOCAL_EQUALS(PDimension_)
SJT_LOCAL_EQUALS(PInsets_)
SJT_LOCAL_EQUALS(PRectangle_)
SJT_LOCAL_EQUALS(PGridBagConstraints_)
#undef SJT_LOCAL_EQUALS

bool PBoolean_::equals(const LObject& other) {
    return m_Data.value == CheckBoth<PBoolean_>(*this, other).m_Data.value;
}

bool PInteger_::equals(const LObject& other) {
    return m_Data.value == CheckBoth<PInteger_>(*this, other).m_Data.value;
}

bool PLong_::equals(const LObject& other) {
    return m_Data.value == CheckBoth<PLong_>(*this, other).m_Data.value;
}

bool PString_::equals(const LObject& other) {
    return m_Data.value == CheckBoth<PString_>(*this, other).m_Data.value;
}

bool PDimension_::equals(const LObject& other) {
    const PDimension::JData& b = CheckBoth<PDimension_>(*this, other).m_Data.current;
    return m_Data.current.width == b.width && m_Data.current.height == b.height;
}

bool PInsets_::equals(const LObject& other) {
    const PInsets::JData& b = CheckBoth<PInsets_>(*this, other).m_Data.current;
    const PInsets::JData& a = m_Data.current;
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool PRectangle_::equals(const LObject& other) {
    const PRectangle::JData& b = CheckBoth<PRectangle_>(*this, other).m_Data.current;
    const PRectangle::JData& a = m_Data.current;
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool PGridBagConstraints_::equals(const LObject& other) {
    const PGridBagConstraints::JData& b =
        CheckBoth<PGridBagConstraints_>(*this, other).m_Data.current;
    const PGridBagConstraints::JData& a = m_Data.current;
    // Doubles compare as doubles: a NaN equals nothing.
    return a.anchor == b.anchor && a.fill == b.fill && a.gridheight == b.gridheight &&
           a.gridwidth == b.gridwidth && a.gridx == b.gridx && a.gridy == b.gridy &&
           a.ipadx == b.ipadx && a.ipady == b.ipady && a.weightx == b.weightx &&
           a.weighty == b.weighty && a.insets.equals(b.insets);
}

void PBoolean_::WriteInline(CTsc_&, std::string& out) {
    out += m_Data.value ? "new Boolean(true)" : "new Boolean(false)";
}

void PInteger_::WriteInline(CTsc_&, std::string& out) {
    out += m_pConstantName ? std::string(m_pConstantName)
                           : "new Integer(" + Decimal(m_Data.value) + ")";
}

void PLong_::WriteInline(CTsc_&, std::string& out) {
    out +=
        m_pConstantName ? std::string(m_pConstantName) : "new Long(" + Decimal(m_Data.value) + ")";
}

void PColor_::WriteInline(CTsc_&, std::string& out) {
    out += m_pConstantName
               ? std::string(m_pConstantName)
               : "new " + std::string(GetJavaClassName()) + "(" + Decimal(m_Data.value) + ")";
}

void PString_::WriteInline(CTsc_&, std::string& out) {
    if (m_bExpression)
        out += m_Data.value;
    else
        out += '"' + QuoteJava(m_Data.value.c_str()) + '"';
}

void PBoolean_::TakeClientData(CTsc_& tsc) {
    m_Data.value = tsc.ReadReplyInteger(1) != 0;
    tsc.UnlinkVariable(this);
}

void PInteger_::TakeClientData(CTsc_& tsc) {
    m_Data.value = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    tsc.UnlinkVariable(this);
}

void PLong_::TakeClientData(CTsc_& tsc) {
    m_Data.value = tsc.ReadReplyInteger(-8);
    tsc.UnlinkVariable(this);
}

void PColor_::TakeClientData(CTsc_& tsc) {
    m_Data.value = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    tsc.UnlinkVariable(this);
}

void PString_::TakeClientData(CTsc_& tsc) {
    m_Data.value = tsc.ReadReplyString();
    tsc.UnlinkVariable(this);
}

void PBoolean_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}
void PInteger_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}
void PLong_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}
void PColor_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}
void PString_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}

void LObjectRef_::TakeClientData(CTsc_& tsc) {
    std::string reference = tsc.ReadReplyString();
    tsc.ResolveObject(m_Object, reference);
    tsc.UnlinkVariable(this);
}

void PDimension_::TakeClientData(CTsc_& tsc) {
    m_Data.current.width = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    m_Data.current.height = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    m_Data.sent = m_Data.current;
}

void PInsets_::TakeClientData(CTsc_& tsc) {
    PInsets::JData& d = m_Data.current;
    d.top = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.left = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.bottom = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.right = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    m_Data.sent = d;
}

void PRectangle_::TakeClientData(CTsc_& tsc) {
    PRectangle::JData& d = m_Data.current;
    d.height = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.width = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.x = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    d.y = static_cast<int32_t>(tsc.ReadReplyInteger(-4));
    m_Data.sent = d;
}

// The records assign the fields that changed since they were last sent.

void PDimension_::DeclareInScript(CTsc_& tsc) {
    PDimension::JData& now = m_Data.current;
    if (now.width != m_Data.sent.width || now.height != m_Data.sent.height)
        Append(tsc, " %s.setSize(%d, %d);\n", {this, now.width, now.height});
    m_Data.sent = now;
}

void PRectangle_::DeclareInScript(CTsc_& tsc) {
    PRectangle::JData& now = m_Data.current;
    PRectangle::JData& sent = m_Data.sent;
    if (now.height != sent.height)
        Append(tsc, " %s.height = %d;\n", {this, now.height});
    if (now.width != sent.width)
        Append(tsc, " %s.width = %d;\n", {this, now.width});
    if (now.x != sent.x)
        Append(tsc, " %s.x = %d;\n", {this, now.x});
    if (now.y != sent.y)
        Append(tsc, " %s.y = %d;\n", {this, now.y});
    sent = now;
}

void PInsets_::DeclareInScript(CTsc_& tsc) {
    PInsets::JData& now = m_Data.current;
    PInsets::JData& sent = m_Data.sent;
    bool changed = false;
    if (now.bottom != sent.bottom) {
        Append(tsc, " %s.bottom=%d;", {this, now.bottom});
        changed = true;
    }
    if (now.left != sent.left) {
        Append(tsc, " %s.left=%d;", {this, now.left});
        changed = true;
    }
    if (now.right != sent.right) {
        Append(tsc, " %s.right=%d;", {this, now.right});
        changed = true;
    }
    if (now.top != sent.top) {
        Append(tsc, " %s.top=%d;", {this, now.top});
        changed = true;
    }
    if (changed)
        tsc.m_CtrlAnswer += '\n';
    sent = now;
}

void PGridBagConstraints_::DeclareInScript(CTsc_& tsc) {
    PGridBagConstraints::JData& now = m_Data.current;
    PGridBagConstraints::JData& sent = m_Data.sent;
    const struct {
        const char* fmt;
        int32_t PGridBagConstraints::JData::*field;
    } fields[] = {
        {" %s.anchor = %d;\n", &PGridBagConstraints::JData::anchor},
        {" %s.fill = %d;\n", &PGridBagConstraints::JData::fill},
        {" %s.gridheight = %d;\n", &PGridBagConstraints::JData::gridheight},
        {" %s.gridwidth = %d;\n", &PGridBagConstraints::JData::gridwidth},
        {" %s.gridx = %d;\n", &PGridBagConstraints::JData::gridx},
        {" %s.gridy = %d;\n", &PGridBagConstraints::JData::gridy},
        {" %s.ipadx = %d;\n", &PGridBagConstraints::JData::ipadx},
        {" %s.ipady = %d;\n", &PGridBagConstraints::JData::ipady},
    };
    for (const auto& f : fields)
        if (now.*f.field != sent.*f.field)
            Append(tsc, f.fmt, {this, now.*f.field});
    auto fixed = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", value);
        return std::string(text);
    };
    if (now.weightx != sent.weightx || std::isnan(now.weightx) || std::isnan(sent.weightx))
        Append(tsc, " %s.weightx = %s;\n", {this, fixed(now.weightx).c_str()});
    if (now.weighty != sent.weighty || std::isnan(now.weighty) || std::isnan(sent.weighty))
        Append(tsc, " %s.weighty = %s;\n", {this, fixed(now.weighty).c_str()});
    if (now.insets.GetProxy() != sent.insets.GetProxy()) {
        if (now.insets.IsValid()) {
            tsc.Touch(now.insets);
            Append(tsc, " %s.insets = %s;\n", {this, now.insets});
        } else {
            Append(tsc, " %s.insets = null;\n", {this});
        }
    } else if (now.insets.IsValid()) {
        tsc.Touch(now.insets);
    }
    sent = now;
}

// Arrays: built on the client with their first use.

LArray_::~LArray_() {
    for (CJavaProxy* element : m_Elements)
        Release(element);
}

void LArray_::DeclareInScript(CTsc_& tsc) {
    if (m_ScriptVar) {
        tsc.CountUse(this);
        return;
    }
    tsc.LinkScriptVariable(this);
    if (m_bSent) {
        Append(tsc, " %s=Session.Find(%d);\n", {this, m_JavaId});
        return;
    }
    Append(tsc, " %s=new %s[%d];\n",
           {this, m_pElementClass->GetJavaClassName(), static_cast<int64_t>(m_Elements.size())});
    for (size_t i = 0; i < m_Elements.size(); ++i) {
        CJavaProxy* element = m_Elements[i];
        if (element->IsValid())
            element->DeclareInScript(tsc);
        // The array may have lost its variable to a recycling pass: its reference then finds it
        // again by the id that pass gave it.
        Append(tsc, " %s[%d]=%s;\n", {this, static_cast<int>(i), element});
    }
    m_bSent = true;
}

void LArray_::TakeClientData(CTsc_& tsc) {
    int64_t count = tsc.ReadReplyInteger(4);
    for (int64_t i = 0; i < count; ++i) {
        PObject element;
        std::string reference = tsc.ReadReplyString();
        tsc.ResolveObject(element, reference);
        CJavaProxy* proxy = element.GetProxy();
        proxy->AddRef();
        m_Elements.push_back(proxy);
    }
    m_bSent = true;
}

CChildContainer& LArray_::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return *new (&buffer) CChildVect(builder, this, m_Elements);
}

void LArray_::Add(const LObject& object) {
    TLX::Threading::CThrowState ts;
    try {
        CheckUsable();
        if (m_bSent)
            TLX_RAISE(ts, ERR_ARRAY_SENT, "");
        CJavaProxy* proxy = object.GetProxy();
        if (proxy->IsValid())
            proxy->CheckUsable();
        if (m_Elements.size() == m_Elements.capacity())
            m_Elements.reserve(m_Elements.size() + 64);
        proxy->AddRef();
        m_Elements.push_back(proxy);
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void LArray_::SetAt(int index, const LObject& object) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = CheckUsable();
        int count = static_cast<int>(m_Elements.size());
        if (index == count) {
            Add(object);
            return;
        }
        if (index < 0 || index > count)
            TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
        CJavaProxy*& slot = m_Elements[static_cast<size_t>(index)];
        CJavaProxy* old = slot;
        slot = m_pElementClass;
        Release(old);
        CJavaProxy* proxy = object.GetProxy();
        if (m_bSent) {
            tsc.Touch(proxy);
            if (!m_ScriptVar)
                DeclareInScript(tsc);
            Append(tsc, " %s[%d]=%s;\n", {this, index, proxy});
        }
        proxy->AddRef();
        slot = proxy;
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void LArray_::SetAt(CChildContainer& position, const LObject& object) {
    SetAt(position.GetIndex(), object);
}

} // namespace SJT::Internals
