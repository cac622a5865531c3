// Indication subscriptions of a container (CIMcontainer.h): the listener, and the filter, handler
// and subscription on the server in "root/interop", all named after this client.
//
// The server objects are removed subscriptions first, so that the server never holds a
// subscription whose filter or handler is gone.
#include "CIMcontainer.h"

#include "WbemInternal.h"

#include <cstdio>

namespace vxwbem {

namespace {

constexpr const char* INTEROP = "root/interop";
constexpr const char* FILTER_CLASS = "CIM_IndicationFilter";
constexpr const char* HANDLER_CLASS = "CIM_IndicationHandlerCIMXML";
constexpr const char* SUBSCRIPTION_CLASS = "CIM_IndicationSubscription";
// Removal order: a subscription refers to its filter and handler.
constexpr const char* INDICATION_CLASSES[] = {SUBSCRIPTION_CLASS, FILTER_CLASS, HANDLER_CLASS};
// A server that reports deletions it does not make would otherwise keep the loop going for ever.
constexpr int MAX_DELETIONS = 1024;

// The record of the array named name (no case); null with a trace line when there is none.
_properties_* FindRecord(_properties_* properties, const char* name) {
    for (_properties_* p = properties; p->name != nullptr; ++p) {
        if (Internals::SameNoCase(p->name, name))
            return p;
    }
    TLX_TRACE(TRACE_DEBUG, "set_prop_value: Missing Indication-Property: %s", name);
    return nullptr;
}

// The values subscribe fills in for the call (one text each) and gives back afterwards.
class CFilledValues {
public:
    ~CFilledValues() {
        for (const SAVED& saved : m_Saved) {
            saved.m_Record->value = saved.m_Value;
            saved.m_Record->count = saved.m_Count;
        }
    }
    bool Set(_properties_* properties, const char* name, const std::string& value) {
        _properties_* record = FindRecord(properties, name);
        if (record == nullptr)
            return false;
        m_Saved.push_back({record, record->value, record->count});
        record->value = const_cast<char*>(value.c_str());
        record->count = 1;
        return true;
    }

private:
    struct SAVED {
        _properties_* m_Record;
        void* m_Value;
        size_t m_Count;
    };
    std::vector<SAVED> m_Saved;
};

} // namespace

int CIMcontainer::subscribe(int (*callback)(std::string&), int port, _properties_* filter,
                            _properties_* handler) {
    if (m_pIndication != nullptr) {
        TLX_TRACE(TRACE_ERROR, "subscribe: Indication-Subscription already done!");
        return CIM_FAILED;
    }
    if (callback == nullptr || port <= 0 || filter == nullptr || handler == nullptr) {
        TLX_TRACE(TRACE_ERROR, "subscribe: missing data");
        return CIM_FAILED;
    }
    const std::string client = ClientName();
    const std::string destination =
        "http://" + m_Connection.m_LocalIP + ":" + std::to_string(port) + "/test";
    const std::string filterClass = FILTER_CLASS;
    const std::string handlerClass = HANDLER_CLASS;
    CFilledValues filled;
    if (!filled.Set(filter, PROP_CREATIONCLASSNAME, filterClass) ||
        !filled.Set(handler, PROP_CREATIONCLASSNAME, handlerClass) ||
        !filled.Set(filter, PROP_SYSTEMNAME, client) ||
        !filled.Set(handler, PROP_SYSTEMNAME, client) ||
        !filled.Set(handler, PROP_DESTINATION, destination))
        return CIM_FAILED;

    m_pIndication = new CIMindication;
    m_pIndication->pCallBack = callback;
    m_pIndication->m_ListenPort = port;
    m_pIndication->m_ListenAddress = m_Connection.m_LocalIP;
    m_pIndication->m_ServerAddress = m_Connection.m_ServerIP;
    bool done = false;
    if (m_pIndication->start_Listener() == CIM_OK) {
        ++indication_busy;
        setCurrentClass(FILTER_CLASS, INTEROP);
        CIMelement* filterName = Imethod_CreateInstance(filter);
        CIMelement* handlerName = nullptr;
        if (filterName != nullptr) {
            setCurrentClass(HANDLER_CLASS, INTEROP);
            handlerName = Imethod_CreateInstance(handler);
        }
        if (handlerName != nullptr) {
            setCurrentClass(SUBSCRIPTION_CLASS, INTEROP);
            _properties_ subscription[] = {
                {"Filter", T_REFERENCE, 1, const_cast<char*>(FILTER_CLASS), filterName},
                {"Handler", T_REFERENCE, 1, const_cast<char*>(HANDLER_CLASS), handlerName},
                {nullptr, 0, 0, nullptr, nullptr},
            };
            done = Imethod_CreateInstance(subscription) != nullptr;
        }
        --indication_busy;
    }
    if (done)
        return CIM_OK;
    TLX_TRACE(TRACE_ERROR, "subscribe: cannot subscribe Indication!");
    unsubscribe();
    return CIM_FAILED;
}

int CIMcontainer::chk_subscr() {
    CIMelement* first = Imethod_EnumerateInstanceNames();
    if (first == nullptr)
        return 1;
    const std::string client = ClientName();
    if (do_cim_debug != 0) {
        for (CIMelement* name = first; name != nullptr; name = name->getLastElement()->m_Next) {
            const char* system = name->getValueOf(E_KEYBINDING, PROP_SYSTEMNAME);
            TLX_TRACE(TRACE_DEBUG, "chk_subscr: %-16s: SystemName = %s", m_pcls->m_ClassName,
                      system != nullptr ? system : "??");
        }
    }
    return first->findInstanceName(PROP_SYSTEMNAME, client.c_str()) != nullptr ? 0 : 1;
}

int CIMcontainer::subscribe_check() {
    int missing = 0;
    const int bits[] = {0x1, 0x10, 0x100};
    for (int i = 0; i < 3; ++i) {
        setCurrentClass(INDICATION_CLASSES[i], INTEROP);
        if (chk_subscr() != 0)
            missing |= bits[i];
    }
    const bool running = m_pIndication != nullptr && m_pIndication->check_Listener() == 0;
    if (!running)
        missing |= 0x1000;
    if (do_cim_debug != 0)
        TLX_TRACE(TRACE_DEBUG, running ? "Listener is running" : "Listener was stopped");
    return missing;
}

int CIMcontainer::DeleteOwnInstances(const char* className) {
    setCurrentClass(className, INTEROP);
    const std::string client = ClientName();
    for (int i = 0; i < MAX_DELETIONS; ++i) {
        CIMelement* first = Imethod_EnumerateInstanceNames();
        CIMelement* own =
            first ? first->findInstanceName(PROP_SYSTEMNAME, client.c_str()) : nullptr;
        if (own == nullptr || Imethod_DeleteInstance(own) != 0)
            return Status();
    }
    TLX_TRACE(TRACE_ERROR, "[%s] unsubscribe: %s instances of %s are still there", Hostname(),
              client, className);
    return m_Connection.SetCimStatus(CIM_FAILED, "unsubscribe: the server keeps the instances");
}

int CIMcontainer::unsubscribe() {
    m_Connection.m_ErrCode = 0;
    if (m_pIndication == nullptr)
        return CIM_OK;
    for (const char* className : INDICATION_CLASSES) {
        if (DeleteOwnInstances(className) != 0)
            return CIM_FAILED;
    }
    m_pIndication->stop_Listener();
    delete m_pIndication;
    m_pIndication = nullptr;
    return Status();
}

int CIMcontainer::unsubscribe_all() {
    for (const char* className : INDICATION_CLASSES) {
        setCurrentClass(className, INTEROP);
        for (int i = 0; i < MAX_DELETIONS; ++i) {
            CIMelement* first = Imethod_EnumerateInstanceNames();
            if (first == nullptr || Imethod_DeleteInstance(first) != 0)
                break;
        }
    }
    if (m_pIndication != nullptr)
        unsubscribe();
    return Status();
}

} // namespace vxwbem
