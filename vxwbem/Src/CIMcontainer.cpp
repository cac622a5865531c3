// The CIM operations: request building, sending with one retry, and the sorting of answers into the
// current class's lists (CIMcontainer.h).
//
// A building error empties the request and records 1001; the later steps of the same request still
// append, but nothing is sent, since sending only happens while the status is 0.
#include "CIMcontainer.h"

#include "CIMsettings.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "WbemInternal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vxwbem {

#define VXWBEM_NAME(id, name) name,
const char* const intrinsic_method_names[IM_UNKNOWN + 1] = {VXWBEM_INTRINSIC_METHODS(VXWBEM_NAME)};
const char* const optional_parameter_names[OPT_COUNT] = {VXWBEM_OPTIONAL_PARAMETERS(VXWBEM_NAME)};
#undef VXWBEM_NAME

namespace {

// Transfer failures worth a second attempt: no connection, an HTTP error status, a time-out, the
// progress check's abort, an empty answer.
bool IsRetryTransfer(int code) {
    return code == 7 || code == 22 || code == 28 || code == 42 || code == 52;
}

// The position of a record in a chain of class records, and the record at a position.
int PositionOf(const CIMclass* chain, const CIMclass* record) {
    int position = 0;
    for (const CIMclass* r = chain; r != nullptr; r = r->m_Next, ++position) {
        if (r == record)
            return position;
    }
    return -1;
}

CIMclass* RecordAt(CIMclass* chain, int position) {
    for (CIMclass* r = chain; r != nullptr && position >= 0; r = r->m_Next, --position) {
        if (position == 0)
            return r;
    }
    return nullptr;
}

// A new list root of the kind given.
CIMelement* NewListRoot(int kind) {
    CIMelement* root = new (std::nothrow) CIMelement;
    if (root != nullptr)
        root->setKind(kind);
    return root;
}

} // namespace

// ---- Life cycle ---------------------------------------------------------------------------------

CIMcontainer::CIMcontainer() {
    TLX::Threading::CThrowState ts;
    try {
        m_ContainerLock.Init(1000);
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
    }
}

CIMcontainer::CIMcontainer(const CIMcontainer& other) : CIMcontainer() {
    *this = other;
}

CIMcontainer& CIMcontainer::operator=(const CIMcontainer& other) {
    if (this == &other)
        return *this;
    m_Connection = other.m_Connection;
    m_Classes = other.m_Classes;
    m_MethodName = other.m_MethodName;
    m_pcls =
        other.m_pcls ? RecordAt(&m_Classes, PositionOf(&other.m_Classes, other.m_pcls)) : nullptr;
    // A listener this container had would run on with nobody to stop it.
    delete m_pIndication;
    m_pIndication = nullptr;
    return *this;
}

CIMcontainer::~CIMcontainer() {
    unsubscribe();
    delete m_pIndication;
    m_pIndication = nullptr;
    free_all();
}

CIMclass* CIMcontainer::setCurrentClass(const char* className, const char* nameSpace) {
    if (nameSpace == nullptr || *nameSpace == 0)
        nameSpace = "root/cimv2";
    CIMclass* record = m_Classes.findClassName(className, nameSpace);
    if (record == nullptr)
        record = m_Classes.makeNextClass(className, nameSpace);
    m_pcls = record;
    return record;
}

void CIMcontainer::free_all() {
    m_pcls = nullptr;
    m_Classes.clsClean();
    m_Connection.releaseCurlHandle();
    m_Connection.m_ErrCode = 0;
}

std::string CIMcontainer::ClientName() const {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%08X", m_Connection.m_CreationTime);
    return m_Connection.m_LocalIP + suffix;
}

// ---- Request building ---------------------------------------------------------------------------

void CIMcontainer::Fail(const char* trace) {
    m_Connection.cleanXMLbuffer();
    m_Connection.SetCimStatus(CIM_FAILED, trace);
}

void CIMcontainer::addCIMXMLheader() {
    m_Connection.cleanXMLbuffer();
    m_Connection.m_ErrCode = 0;
    ++m_Connection.m_MessageID;
    m_Connection.m_Request = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                             "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
                             "<MESSAGE ID=\"" +
                             std::to_string(m_Connection.m_MessageID) +
                             "\" PROTOCOLVERSION=\"1.0\">\n";
}

void CIMcontainer::beginIntrinsicMethod(int index) {
    if (index < 0 || index > IM_UNKNOWN)
        index = IM_UNKNOWN;
    m_MethodName = intrinsic_method_names[index];
    addCIMXMLheader();
    beginElement(E_SIMPLEREQ, ">\n");
    beginElement(E_IMETHODCALL, nullptr);
    addAttribute(A_NAME, m_MethodName, ">\n");
    addLocalNameSpacePath();
}

void CIMcontainer::beginElement(int kind, const char* suffix) {
    if (kind < 0 || kind >= E_UNKNOWN)
        return;
    m_Connection.m_Request += '<';
    m_Connection.m_Request += known_cim_elements[kind];
    if (suffix != nullptr)
        m_Connection.m_Request += suffix;
}

void CIMcontainer::addAttribute(int id, const char* value, const char* suffix) {
    std::string& request = m_Connection.m_Request;
    if (id >= 0 && id < A_UNKNOWN && value != nullptr && *value != 0) {
        request += ' ';
        request += known_cim_attributes[id];
        request += "=\"";
        Internals::AppendEscapedAttribute(request, value);
        request += '"';
    }
    if (suffix != nullptr)
        request += suffix;
}

void CIMcontainer::endElement(int kind) {
    if (kind < 0) {
        m_Connection.m_Request += "/>\n";
    } else if (kind < E_UNKNOWN) {
        m_Connection.m_Request += "</";
        m_Connection.m_Request += known_cim_elements[kind];
        m_Connection.m_Request += ">\n";
    }
}

void CIMcontainer::addValue(const char* text) {
    if (text == nullptr || *text == 0)
        return;
    beginElement(E_VALUE, ">");
    Internals::AppendEscapedText(m_Connection.m_Request, text);
    endElement(E_VALUE);
}

void CIMcontainer::addLocalNameSpacePath() {
    if (m_pcls == nullptr || m_pcls->m_NameSpace == nullptr) {
        Fail("addLocalNameSpacePath() missing parameter: ClassName/NameSpace");
        return;
    }
    beginElement(E_LOCALNAMESPACEPATH, ">\n");
    const std::string nameSpace = m_pcls->m_NameSpace;
    size_t slash = nameSpace.find('/');
    beginElement(E_NAMESPACE, nullptr);
    addAttribute(A_NAME, nameSpace.substr(0, slash).c_str(), "/>\n");
    if (slash != std::string::npos && slash + 1 < nameSpace.size()) {
        beginElement(E_NAMESPACE, nullptr);
        addAttribute(A_NAME, nameSpace.substr(slash + 1).c_str(), "/>\n");
    }
    endElement(E_LOCALNAMESPACEPATH);
}

void CIMcontainer::addClassNameParam(int required) {
    if (m_pcls != nullptr && m_pcls->m_ClassName != nullptr && *m_pcls->m_ClassName != 0) {
        beginElement(E_IPARAMVALUE, nullptr);
        addAttribute(A_NAME, "ClassName", ">");
        beginElement(E_CLASSNAME, nullptr);
        addAttribute(A_NAME, m_pcls->m_ClassName, "/>");
        endElement(E_IPARAMVALUE);
    } else if (required == 1) {
        Fail("addClassNameParam() missing parameter: ClassName");
    }
}

bool CIMcontainer::AppendSubtree(CIMelement* element) {
    if (element == nullptr)
        return false;
    std::string text;
    if (element->GenerateCIMXML(text) != CIM_OK)
        return false;
    m_Connection.m_Request += text;
    return true;
}

void CIMcontainer::addInstanceNameParam(CIMelement* instanceName) {
    if (instanceName == nullptr) {
        Fail("addInstanceNameParam() InstanceName = NULL");
        return;
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "InstanceName", ">\n");
    if (!AppendSubtree(instanceName)) {
        Fail("addInstanceNameParam() bad CIMelement: InstanceName");
        return;
    }
    endElement(E_IPARAMVALUE);
}

void CIMcontainer::addOptionalParameter(int index, int value) {
    if (index < 0 || index > OPT_DEEPINHERITANCE || (value != 0 && value != 1))
        return;
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, optional_parameter_names[index], ">");
    beginElement(E_VALUE, ">");
    m_Connection.m_Request += value ? "true" : "false";
    endElement(E_VALUE);
    endElement(E_IPARAMVALUE);
}

void CIMcontainer::addOptionalPropertyList(CIMarray* properties) {
    if (properties == nullptr)
        return;
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "PropertyList", ">\n");
    beginElement(E_VALUE_ARRAY, ">\n");
    for (size_t i = 0; i < properties->getargc(); ++i)
        addValue(properties->getargv(i)->m_Value.c_str());
    endElement(E_VALUE_ARRAY);
    endElement(E_IPARAMVALUE);
}

// ---- Sending ------------------------------------------------------------------------------------

int CIMcontainer::SendWithRetry(const char* object, const char* traceName) {
    int allowance = 5;
    int loop = 1;
    while (Status() == 0) {
        int result = m_Connection.sendRequest_recvResponse(m_MethodName, object);
        // Decided on the transfer alone: the CIM status of an answer (7 is "not supported", 22
        // nothing of libcurl's) would otherwise be taken for a failed transfer.
        if (allowance != 0 && IsRetryTransfer(m_Connection.m_TransferCode)) {
            TLX_TRACE(TRACE_DEBUG, "[%s] %s: ret=%d m_Info=0x%x loop=%d", Hostname(), traceName,
                      result, m_Connection.m_Info, loop);
            std::string request = m_Connection.m_Request;
            m_Connection.releaseCurlHandle();
            m_Connection.m_Request = request;
            m_Connection.m_ErrCode = 0;
            TLX::Threading::CThrowState ts;
            try {
                TLX::Threading::CCurrentThread().Sleep(CIMsettings::Get().m_RetryPauseMs);
            } catch (unsigned) {
                TLX_CONTINUE(ts).Clear();
                m_Connection.SetCimStatus(result, "the pause before the second attempt ended");
                break;
            }
            m_Connection.SetExtraTimeOut(allowance);
            allowance -= 5;
            --loop;
            continue;
        }
        if (result == 0)
            return 0;
        m_Connection.m_Info |= CIM_INFO_NO_CONNECT;
        TLX_TRACE(TRACE_DEBUG, "[%s] %s: m_Info=0x%x (NO_Connect) look=%d", Hostname(), traceName,
                  m_Connection.m_Info, loop);
        break;
    }
    m_Connection.releaseCurlHandle();
    return Status();
}

void CIMcontainer::EndRequest() {
    endElement(E_SIMPLEREQ);
    endElement(E_MESSAGE);
    endElement(E_CIM);
}

int CIMcontainer::performIntrinsicMethod() {
    endElement(E_IMETHODCALL);
    EndRequest();
    if (Status() != 0 || m_pcls == nullptr) {
        m_Connection.releaseCurlHandle();
        return Status() != 0 ? Status() : CIM_FAILED;
    }
    return SendWithRetry(m_pcls->m_NameSpace, "performIntrinsicMethod");
}

// ---- Intrinsic methods --------------------------------------------------------------------------

int CIMcontainer::Imethod_GetClass(int localOnly, int includeQualifiers, int includeClassOrigin,
                                   CIMarray* properties) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_GetClass()");
    beginIntrinsicMethod(IM_GETCLASS);
    addClassNameParam(1);
    addOptionalParameter(OPT_LOCALONLY, localOnly);
    addOptionalParameter(OPT_INCLUDEQUALIFIERS, includeQualifiers);
    addOptionalParameter(OPT_INCLUDECLASSORIGIN, includeClassOrigin);
    addOptionalPropertyList(properties);
    if (performIntrinsicMethod() != 0)
        return Status();
    return ExtractClassDefinition();
}

CIMelement* CIMcontainer::Imethod_GetInstance(CIMelement* instanceName, int includeClassOrigin,
                                              CIMarray* properties) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_GetInstance()");
    if (m_pcls != nullptr)
        CIMclass::kill_element(&m_pcls->m_Properties);
    beginIntrinsicMethod(IM_GETINSTANCE);
    addInstanceNameParam(instanceName);
    addOptionalParameter(OPT_INCLUDECLASSORIGIN, includeClassOrigin);
    addOptionalPropertyList(properties);
    if (performIntrinsicMethod() != 0)
        return nullptr;
    return ExtractInstance(&m_Connection.m_ResponseTree);
}

int CIMcontainer::Imethod_DeleteClass() {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_DeleteClass()");
    beginIntrinsicMethod(IM_DELETECLASS);
    addClassNameParam(1);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_DeleteInstance(CIMelement* instanceName) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_DeleteInstance()");
    beginIntrinsicMethod(IM_DELETEINSTANCE);
    addInstanceNameParam(instanceName);
    int result = performIntrinsicMethod();
    if (m_pcls == nullptr || m_pcls->m_InstanceNames == nullptr)
        return result;
    if (result != 0 || m_pcls->m_InstanceNames->m_Next == instanceName)
        CIMclass::kill_element(&m_pcls->m_InstanceNames);
    else if (instanceName != nullptr)
        instanceName->deleteElement(true);
    return result;
}

int CIMcontainer::Imethod_CreateClass(CIMelement& newClass) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_CreateClass()");
    beginIntrinsicMethod(IM_CREATECLASS);
    if (!newClass.isKind(E_CLASS)) {
        Fail("Imethod_CreateClass() missing NewClass definition");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "NewClass", ">\n");
    if (!AppendSubtree(&newClass))
        Fail("Imethod_CreateClass() bad CIMelement: newclass");
    endElement(E_IPARAMVALUE);
    return performIntrinsicMethod();
}

CIMelement* CIMcontainer::Imethod_CreateInstance(_properties_* properties) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_CreateInstance()");
    beginIntrinsicMethod(IM_CREATEINSTANCE);
    if (properties == nullptr) {
        Fail("Imethod_CreateInstance() missing NewInstance definition");
    } else {
        beginElement(E_IPARAMVALUE, nullptr);
        addAttribute(A_NAME, "NewInstance", ">\n");
        beginElement(E_INSTANCE, nullptr);
        addAttribute(A_CLASSNAME, m_pcls ? m_pcls->m_ClassName : nullptr, ">\n");
        for (_properties_* p = properties; p->name != nullptr; ++p) {
            const int type = p->type & ~CIM_TYPE_ARRAY;
            const bool array = (p->type & CIM_TYPE_ARRAY) != 0;
            if (type < 0 || type >= CIM_TYPE_COUNT) {
                Fail("Imethod_CreateInstance() bad Type");
                m_Connection.releaseCurlHandle();
                return nullptr;
            }
            if (p->value == nullptr && p->count == 0)
                continue;
            int element = E_PROPERTY;
            if (type == T_REFERENCE) {
                element = E_PROPERTY_REFERENCE;
                beginElement(element, nullptr);
                addAttribute(A_NAME, p->name, nullptr);
                addAttribute(A_REFERENCECLASS, static_cast<const char*>(p->value), ">\n");
            } else {
                element = array ? E_PROPERTY_ARRAY : E_PROPERTY;
                beginElement(element, nullptr);
                addAttribute(A_NAME, p->name, nullptr);
                addAttribute(A_TYPE, known_cim_types[type], ">\n");
                if (array)
                    beginElement(E_VALUE_ARRAY, ">\n");
            }
            if (p->value != nullptr) {
                size_t n = array || p->count < 2 ? p->count : 1;
                for (size_t j = 0; j < n; ++j) {
                    if (type == T_REFERENCE) {
                        beginElement(E_VALUE_REFERENCE, ">\n");
                        if (!AppendSubtree(p->refElement))
                            Fail("Imethod_CreateInstance() bad CIMelement: reference");
                        endElement(E_VALUE_REFERENCE);
                    } else {
                        std::string text;
                        ValueToString(p->value, j, type, text);
                        beginElement(E_VALUE, ">");
                        Internals::AppendEscapedText(m_Connection.m_Request, text);
                        endElement(E_VALUE);
                    }
                }
            }
            if (array && type != T_REFERENCE)
                endElement(E_VALUE_ARRAY);
            endElement(element);
        }
        endElement(E_INSTANCE);
        endElement(E_IPARAMVALUE);
    }
    if (performIntrinsicMethod() != 0) {
        if (m_pcls != nullptr)
            CIMclass::kill_element(&m_pcls->m_InstanceNames);
        return nullptr;
    }
    return ExtractInstanceNames(&m_Connection.m_ResponseTree);
}

int CIMcontainer::Imethod_ModifyClass(CIMelement& modifiedClass) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_ModifyClass()");
    beginIntrinsicMethod(IM_MODIFYCLASS);
    if (!modifiedClass.isKind(E_CLASS)) {
        Fail("Imethod_ModifyClass() missing ModifiedClass definition");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "ModifiedClass", ">\n");
    if (!AppendSubtree(&modifiedClass))
        Fail("Imethod_ModifyClass() bad CIMelement: modifiedclass");
    endElement(E_IPARAMVALUE);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_ModifyInstance(CIMelement* instanceName, CIMelement& modifiedInstance,
                                         CIMarray* properties) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_ModifyInstance()");
    beginIntrinsicMethod(IM_MODIFYINSTANCE);
    addOptionalPropertyList(properties);
    if (!modifiedInstance.isKind(E_INSTANCE)) {
        Fail("Imethod_ModifyInstance() missing modifiedinstance");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "ModifiedInstance", ">\n");
    beginElement(E_VALUE_NAMEDINSTANCE, ">\n");
    if (instanceName == nullptr) {
        Fail("addInstanceNameParam() InstanceName = NULL");
    } else if (!AppendSubtree(instanceName)) {
        Fail("addInstanceNameParam() bad CIMelement: InstanceName");
    } else if (!AppendSubtree(&modifiedInstance)) {
        Fail("Imethod_ModifyInstance() bad CIMelement: modifiedinstance");
    }
    endElement(E_VALUE_NAMEDINSTANCE);
    endElement(E_IPARAMVALUE);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_EnumerateClasses(int localOnly, int includeQualifiers,
                                           int includeClassOrigin, int deepInheritance) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_EnumerateClasses()");
    beginIntrinsicMethod(IM_ENUMERATECLASSES);
    addOptionalParameter(OPT_LOCALONLY, localOnly);
    addOptionalParameter(OPT_INCLUDEQUALIFIERS, includeQualifiers);
    addOptionalParameter(OPT_INCLUDECLASSORIGIN, includeClassOrigin);
    addOptionalParameter(OPT_DEEPINHERITANCE, deepInheritance);
    addClassNameParam(0);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_EnumerateClassNames(int deepInheritance) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_EnumerateClassNames()");
    beginIntrinsicMethod(IM_ENUMERATECLASSNAMES);
    addOptionalParameter(OPT_DEEPINHERITANCE, deepInheritance);
    addClassNameParam(0);
    return performIntrinsicMethod();
}

CIMelement* CIMcontainer::Imethod_EnumerateInstances(int localOnly, int includeQualifiers,
                                                     int includeClassOrigin, int deepInheritance,
                                                     CIMarray* properties) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_EnumerateInstances()");
    if (m_pcls != nullptr) {
        CIMclass::kill_element(&m_pcls->m_InstanceNames);
        CIMclass::kill_element(&m_pcls->m_Properties);
    }
    beginIntrinsicMethod(IM_ENUMERATEINSTANCES);
    addOptionalParameter(OPT_LOCALONLY, localOnly);
    addOptionalParameter(OPT_INCLUDEQUALIFIERS, includeQualifiers);
    addOptionalParameter(OPT_INCLUDECLASSORIGIN, includeClassOrigin);
    addOptionalParameter(OPT_DEEPINHERITANCE, deepInheritance);
    addClassNameParam(1);
    addOptionalPropertyList(properties);
    if (performIntrinsicMethod() != 0)
        return nullptr;
    return ExtractNamedInstances();
}

CIMelement* CIMcontainer::Imethod_EnumerateInstanceNames() {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_EnumerateInstanceNames()");
    if (m_pcls != nullptr)
        CIMclass::kill_element(&m_pcls->m_InstanceNames);
    beginIntrinsicMethod(IM_ENUMERATEINSTANCENAMES);
    addClassNameParam(1);
    if (performIntrinsicMethod() != 0)
        return nullptr;
    return ExtractInstanceNames(&m_Connection.m_ResponseTree);
}

int CIMcontainer::Imethod_ExecQuery(const char* queryLanguage, const char* className) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_ExecQuery()");
    beginIntrinsicMethod(IM_EXECQUERY);
    if (queryLanguage == nullptr || *queryLanguage == 0 || className == nullptr ||
        *className == 0) {
        Fail("ExecQuery() missing QueryLanguage/Query");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "QueryLanguage", ">");
    addValue(queryLanguage);
    endElement(E_IPARAMVALUE);
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "Query", ">");
    addValue((std::string("select * from ") + className).c_str());
    endElement(E_IPARAMVALUE);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_GetProperty(CIMelement* instanceName, const char* propertyName) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_GetProperty()");
    beginIntrinsicMethod(IM_GETPROPERTY);
    if (propertyName == nullptr || *propertyName == 0) {
        Fail("Imethod_GetProperty() missing PropertyName");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "PropertyName", ">\n");
    addValue(propertyName);
    endElement(E_IPARAMVALUE);
    addInstanceNameParam(instanceName);
    return performIntrinsicMethod();
}

int CIMcontainer::Imethod_SetProperty(CIMelement* instanceName, const char* propertyName,
                                      const char* newValue) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "Imethod_SetProperty()");
    beginIntrinsicMethod(IM_SETPROPERTY);
    if (propertyName == nullptr || *propertyName == 0) {
        Fail("Imethod_SetProperty() missing PropertyName");
        return performIntrinsicMethod();
    }
    beginElement(E_IPARAMVALUE, nullptr);
    addAttribute(A_NAME, "PropertyName", ">\n");
    addValue(propertyName);
    endElement(E_IPARAMVALUE);
    if (newValue != nullptr && *newValue != 0) {
        beginElement(E_IPARAMVALUE, nullptr);
        addAttribute(A_NAME, "NewValue", ">\n");
        addValue(newValue);
        endElement(E_IPARAMVALUE);
    }
    addInstanceNameParam(instanceName);
    return performIntrinsicMethod();
}

// The operations the library does not offer: no request, the status as it was.
#define VXWBEM_NOT_IMPLEMENTED(method)                                                             \
    int CIMcontainer::method() {                                                                   \
        TLX_TRACE(TRACE_ERROR, "%s: Not implemented yet!", #method);                               \
        return CIM_FAILED;                                                                         \
    }
VXWBEM_NOT_IMPLEMENTED(Imethod_Associators)
VXWBEM_NOT_IMPLEMENTED(Imethod_AssociatorNames)
VXWBEM_NOT_IMPLEMENTED(Imethod_References)
VXWBEM_NOT_IMPLEMENTED(Imethod_ReferenceNames)
VXWBEM_NOT_IMPLEMENTED(Imethod_GetQualifier)
VXWBEM_NOT_IMPLEMENTED(Imethod_SetQualifier)
VXWBEM_NOT_IMPLEMENTED(Imethod_DeleteQualifier)
VXWBEM_NOT_IMPLEMENTED(Imethod_EnumerateQualifiers)
#undef VXWBEM_NOT_IMPLEMENTED

// ---- Answers ------------------------------------------------------------------------------------

// The last element of a list; null for an empty one.
static CIMelement* TailOf(CIMelement* list) {
    while (list != nullptr && list->m_Next != nullptr)
        list = list->m_Next;
    return list;
}

// Moves start and each element of its kind that directly follows the subtree just moved to the
// end of list, whose last element is tail (a CIM root is made for an empty list); start, or null
// with a trace line.
static CIMelement* MoveRun(CIMelement* start, int kind, CIMelement** list, CIMelement*& tail,
                           const char* host, const char* what) {
    if (start != nullptr && start->isKind(E_CIM))
        start = start->findelement(kind, 0);
    if (start == nullptr || !start->isKind(kind)) {
        TLX_TRACE(TRACE_ERROR, "[%s] %s() missing %s-subelement", host, what,
                  known_cim_elements[kind]);
        return nullptr;
    }
    for (CIMelement* e = start; e != nullptr;) {
        if (*list == nullptr) {
            *list = NewListRoot(E_CIM);
            if (*list == nullptr)
                return nullptr;
            tail = *list;
        }
        CIMelement* after = e->redirect_chain(list, true, tail);
        e->m_Parent = *list;
        e = after != nullptr && after->isKind(kind) ? after : nullptr;
    }
    return start;
}

CIMelement* CIMcontainer::ExtractInstanceNames(CIMelement* start) {
    if (m_pcls == nullptr) {
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractInstanceNames() this or m_pcls = NULL", Hostname());
        return nullptr;
    }
    CIMelement* tail = TailOf(m_pcls->m_InstanceNames);
    return MoveRun(start, E_INSTANCENAME, &m_pcls->m_InstanceNames, tail, Hostname(),
                   "ExtractInstanceNames");
}

CIMelement* CIMcontainer::ExtractInstance(CIMelement* start) {
    if (m_pcls == nullptr) {
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractInstance() this or m_pcls = NULL", Hostname());
        return nullptr;
    }
    CIMelement* tail = TailOf(m_pcls->m_Properties);
    return MoveRun(start, E_INSTANCE, &m_pcls->m_Properties, tail, Hostname(), "ExtractInstance");
}

CIMelement* CIMcontainer::ExtractNamedInstances() {
    if (m_pcls == nullptr) {
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractNamedInstances() this or m_pcls = NULL", Hostname());
        return nullptr;
    }
    CIMclass::kill_element(&m_pcls->m_InstanceNames);
    CIMclass::kill_element(&m_pcls->m_Properties);
    const char* failure = nullptr;
    // Both lists grow at their ends, which are kept here.
    CIMelement* namesTail = nullptr;
    CIMelement* instancesTail = nullptr;
    CIMelement* named = m_Connection.m_ResponseTree.findelement(E_VALUE_NAMEDINSTANCE, 0);
    if (named == nullptr)
        failure = "[%s] ExtractNamedInstances() missing NAMEDINSTANCE-subelement";
    while (named != nullptr && failure == nullptr) {
        CIMelement* name = named->m_Next;
        if (name == nullptr || !name->isKind(E_INSTANCENAME)) {
            failure = "[%s] ExtractNamedInstances() missing INSTANCENAME-subelement";
            break;
        }
        CIMelement* instance = name->getLastElement()->m_Next;
        if (instance == nullptr || !instance->isKind(E_INSTANCE)) {
            failure = "[%s] ExtractNamedInstances() missing INSTANCE-subelement";
            break;
        }
        CIMelement* next = instance->getLastElement()->m_Next;
        if (next != nullptr && !next->isKind(E_VALUE_NAMEDINSTANCE)) {
            failure = "[%s] ExtractNamedInstances() missing next VALUE_NAMEDINSTANCE-element";
            break;
        }
        if (MoveRun(name, E_INSTANCENAME, &m_pcls->m_InstanceNames, namesTail, Hostname(),
                    "ExtractInstanceNames") == nullptr ||
            MoveRun(instance, E_INSTANCE, &m_pcls->m_Properties, instancesTail, Hostname(),
                    "ExtractInstance") == nullptr) {
            failure = "[%s] ExtractNamedInstances() wrong XML data";
            break;
        }
        named = next;
    }
    if (failure != nullptr) {
        TLX_TRACE(TRACE_ERROR, failure, Hostname());
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractNamedInstances() wrong XML data", Hostname());
        CIMclass::kill_element(&m_pcls->m_InstanceNames);
        CIMclass::kill_element(&m_pcls->m_Properties);
        return nullptr;
    }
    return m_pcls->m_InstanceNames ? m_pcls->m_InstanceNames->m_Next : nullptr;
}

int CIMcontainer::ExtractClassDefinition() {
    if (m_pcls == nullptr) {
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractClassDefinition() this or m_pcls = NULL", Hostname());
        return CIM_FAILED;
    }
    CIMclass::kill_element(&m_pcls->m_Properties);
    CIMclass::kill_element(&m_pcls->m_Methods);
    const char* failure = nullptr;
    CIMelement* cls = m_Connection.m_ResponseTree.findelement(E_CLASS, 0);
    if (cls == nullptr || !Internals::SameNoCase(cls->attr_find(A_NAME), m_pcls->m_ClassName))
        failure = "[%s] ExtractClassDefinition() Class-ClassName";

    // Properties: each one alone, its qualifiers and values freed; a Key qualifier marks it.
    CIMelement* propertiesTail = nullptr;
    for (CIMelement* e = cls ? cls->m_Next : nullptr; e != nullptr && failure == nullptr;) {
        int k = e->kind();
        if (k != E_PROPERTY && k != E_PROPERTY_ARRAY && k != E_PROPERTY_REFERENCE) {
            e = e->m_Next;
            continue;
        }
        if (m_pcls->m_Properties == nullptr) {
            m_pcls->m_Properties = NewListRoot(E_INSTANCE);
            if (m_pcls->m_Properties == nullptr ||
                m_pcls->m_Properties->attr_put(A_CLASSNAME, m_pcls->m_ClassName) != CIM_OK) {
                failure = "[%s] ExtractClassDefinition() Class-m_Properties";
                break;
            }
            propertiesTail = m_pcls->m_Properties;
        }
        if (e->search_elem(E_QUALIFIER, "Key") != nullptr) {
            delete[] e->m_Value;
            e->m_Value = Internals::CopyText("Key");
        }
        CIMelement* expected = e->getLastElement()->m_Next;
        CIMelement* after = e->redirect_chain(&m_pcls->m_Properties, false, propertiesTail);
        if (after != expected) {
            failure = "[%s] ExtractClassDefinition() Class-m_Properties";
            break;
        }
        e->m_Parent = m_pcls->m_Properties;
        e = after;
    }

    // Methods: each one alone, followed by its parameters (each alone).
    CIMelement* methodsTail = nullptr;
    for (CIMelement* e = cls ? cls->m_Next : nullptr; e != nullptr && failure == nullptr;) {
        if (!e->isKind(E_METHOD)) {
            e = e->m_Next;
            continue;
        }
        CIMelement* expected = e->getLastElement()->m_Next;
        CIMelement* parameters = nullptr;
        CIMelement* parametersTail = nullptr;
        for (CIMelement* p = e->m_Next; p != nullptr && p != expected;) {
            int k = p->kind();
            if (k == E_PARAMETER || k == E_PARAMETER_ARRAY || k == E_PARAMETER_REFERENCE ||
                k == E_PARAMETER_REFARRAY)
                p = p->redirect_chain(&parameters, false, parametersTail);
            else
                p = p->m_Next;
        }
        CIMelement* after = e->redirect_chain(&m_pcls->m_Methods, false, methodsTail);
        if (after != expected) {
            CIMclass::kill_element(&parameters);
            failure = "[%s] ExtractClassDefinition() Class-m_Methods";
            break;
        }
        e->m_Next = parameters;
        for (CIMelement* p = parameters; p != nullptr; p = p->m_Next)
            p->m_Parent = e;
        if (parametersTail != nullptr)
            methodsTail = parametersTail;
        e = after;
    }

    if (failure != nullptr) {
        TLX_TRACE(TRACE_ERROR, failure, Hostname());
        TLX_TRACE(TRACE_ERROR, "[%s] ExtractClassDefinition() %s", Hostname(), m_pcls->m_ClassName);
        CIMclass::kill_element(&m_pcls->m_Properties);
        CIMclass::kill_element(&m_pcls->m_Methods);
        return CIM_FAILED;
    }
    return CIM_OK;
}

// ---- Values -------------------------------------------------------------------------------------

size_t CIMcontainer::ValueToString(const void* values, size_t j, int type, std::string& out) {
    out.clear();
    if (values == nullptr)
        return 0;
    char text[64] = "";
    switch (type) {
    case T_BOOLEAN:
        out = static_cast<const uint8_t*>(values)[j] != 0 ? "true" : "false";
        return out.size();
    case T_STRING:
        out = static_cast<const char*>(values);
        return out.size();
    case T_UINT8:
        snprintf(text, sizeof text, "%u", static_cast<const uint8_t*>(values)[j]);
        break;
    case T_SINT8:
        snprintf(text, sizeof text, "%d", static_cast<const int8_t*>(values)[j]);
        break;
    case T_UINT16:
        snprintf(text, sizeof text, "%u", static_cast<const uint16_t*>(values)[j]);
        break;
    case T_SINT16:
        snprintf(text, sizeof text, "%d", static_cast<const int16_t*>(values)[j]);
        break;
    case T_UINT32:
        snprintf(text, sizeof text, "%" PRIu32, static_cast<const uint32_t*>(values)[j]);
        break;
    case T_SINT32:
        snprintf(text, sizeof text, "%" PRId32, static_cast<const int32_t*>(values)[j]);
        break;
    case T_UINT64:
        snprintf(text, sizeof text, "%" PRIu64, static_cast<const uint64_t*>(values)[j]);
        break;
    case T_SINT64:
        snprintf(text, sizeof text, "%" PRId64, static_cast<const int64_t*>(values)[j]);
        break;
    case T_REAL32:
        snprintf(text, sizeof text, "%g",
                 static_cast<double>(static_cast<const float*>(values)[j]));
        break;
    case T_REAL64:
        snprintf(text, sizeof text, "%g", static_cast<const double*>(values)[j]);
        break;
    default:
        TLX_TRACE(TRACE_ERROR, "ValueToString: Unknown type of value specified");
        return 0;
    }
    out = text;
    return out.size();
}

// ---- Extrinsic methods --------------------------------------------------------------------------

int CIMcontainer::CheckReturnValue(const char* method) {
    CIMelement* returned = m_Connection.m_ResponseTree.findelement(E_RETURNVALUE, 0);
    CIMelement* value = returned != nullptr ? returned->m_Next : nullptr;
    if (value != nullptr && value->isKind(E_VALUE) && value->m_Value != nullptr) {
        long number = strtol(value->m_Value, nullptr, 10);
        if (number == 0)
            return 0;
        TLX_TRACE(TRACE_DEBUG, "[%s] %s: RETURNVALUE=%d", Hostname(), method, number);
        return m_Connection.SetCimStatus(static_cast<int>(number), "the method's return value");
    }
    TLX_TRACE(TRACE_DEBUG, "[%s] %s: RETURNVALUE not found!", Hostname(), method);
    return m_Connection.SetCimStatus(CIM_FAILED, "the answer has no return value");
}

int CIMcontainer::performExtrinsicMethod(const char* method, CIMelement* instanceName,
                                         _paramvalue_* parameters) {
    TLX_TRACE(TRACE_ENTER, "[%s] performExtrinsicMethod(%s)", Hostname(), method);
    if (m_pcls == nullptr) {
        m_Connection.cleanXMLbuffer();
        m_Connection.SetCimStatus(CIM_FAILED, "performExtrinsicMethod() m_pcls=NULL");
        return CIM_FAILED;
    }
    m_MethodName = method;
    addCIMXMLheader();
    beginElement(E_SIMPLEREQ, ">\n");
    beginElement(E_METHODCALL, nullptr);
    addAttribute(A_NAME, method, ">\n");
    beginElement(E_LOCALINSTANCEPATH, ">\n");
    addLocalNameSpacePath();
    if (!AppendSubtree(instanceName)) {
        Fail("performExtrinsicMethod() bad CIMelement: InstanceName");
        return CIM_FAILED;
    }
    endElement(E_LOCALINSTANCEPATH);
    for (_paramvalue_* p = parameters; p != nullptr && p->name != nullptr; ++p) {
        const int type = p->type & ~CIM_TYPE_ARRAY;
        const bool array = (p->type & CIM_TYPE_ARRAY) != 0;
        if (type < 0 || type >= CIM_TYPE_COUNT) {
            Fail("performExtrinsicMethod() bad ParamType");
            return CIM_FAILED;
        }
        if (p->value == nullptr && p->count == 0)
            continue;
        beginElement(E_PARAMVALUE, nullptr);
        addAttribute(A_NAME, p->name, nullptr);
        addAttribute(A_PARAMTYPE, known_cim_types[type], ">\n");
        const int arrayElement = type == T_REFERENCE ? E_VALUE_REFARRAY : E_VALUE_ARRAY;
        if (array)
            beginElement(arrayElement, ">\n");
        if (p->value != nullptr) {
            size_t n = array || p->count < 2 ? p->count : 1;
            for (size_t j = 0; j < n; ++j) {
                if (type == T_REFERENCE) {
                    if (j > 0) {
                        TLX_TRACE(TRACE_ERROR,
                                  "[%s] performExtrinsicMethod: Sorry! VALUE_REFARRAY is not "
                                  "implemented yet!",
                                  Hostname());
                        m_Connection.m_Request.clear();
                        return CIM_FAILED;
                    }
                    beginElement(E_VALUE_REFERENCE, ">\n");
                    if (!AppendSubtree(static_cast<CIMelement*>(p->value))) {
                        Fail("performExtrinsicMethod() bad CIMelement: reference");
                        return CIM_FAILED;
                    }
                    endElement(E_VALUE_REFERENCE);
                } else {
                    std::string text;
                    ValueToString(p->value, j, type, text);
                    beginElement(E_VALUE, ">");
                    Internals::AppendEscapedText(m_Connection.m_Request, text);
                    endElement(E_VALUE);
                }
            }
        }
        if (array)
            endElement(arrayElement);
        endElement(E_PARAMVALUE);
    }
    endElement(E_METHODCALL);
    EndRequest();
    if (Status() != 0) {
        m_Connection.releaseCurlHandle();
        return Status();
    }
    if (SendWithRetry(m_pcls->m_NameSpace, "performExtrinsicMethod") == 0)
        CheckReturnValue(method);
    if (Status() != 0)
        m_Connection.releaseCurlHandle();
    return Status();
}

int CIMcontainer::get_sdt_from_core() {
    TLX_TRACE(TRACE_ENTER, "[%s] get_sdt_from_core(%s)", Hostname(), "GetStorageDeviceTree");
    const uint32_t savedInfo = m_Connection.m_Info;
    m_MethodName = "GetStorageDeviceTree";
    m_Connection.cleanXMLbuffer();
    m_Connection.m_Request =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
        "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1001\" PROTOCOLVERSION=\"1.0\">"
        "<SIMPLEREQ><METHODCALL NAME=\"GetStorageDeviceTree\"><LOCALCLASSPATH>"
        "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"vlms\"/>"
        "</LOCALNAMESPACEPATH><CLASSNAME NAME=\"VLMS_KLVNZeltRaid\"/></LOCALCLASSPATH>"
        "</METHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    m_Connection.SetExtraTimeOut(3);
    int result = m_Connection.sendRequest_recvResponse(m_MethodName, "lsi/mr13");
    if (result != 0) {
        // One attempt: the method is long-running on the server, and a second call would start it
        // again.
        if (IsRetryTransfer(m_Connection.m_TransferCode)) {
            TLX_TRACE(TRACE_DEBUG, "[%s] performExtrinsicMethod: ret=%d m_Info=0x%x loop=%d",
                      Hostname(), result, m_Connection.m_Info, 1);
        } else {
            m_Connection.m_Info |= CIM_INFO_NO_CONNECT;
            TLX_TRACE(TRACE_DEBUG, "[%s] performExtrinsicMethod: m_Info=0x%x (NO_Connect) look=%d",
                      Hostname(), m_Connection.m_Info, 1);
        }
    } else {
        m_Connection.Debug_Request_Response();
        CheckReturnValue("GetStorageDeviceTree");
    }
    if (Status() != 0)
        m_Connection.releaseCurlHandle();
    m_Connection.m_Info = savedInfo;
    return Status();
}

int CIMcontainer::getNameSpace(std::vector<std::string>& names) {
    TLX_TRACE(TRACE_ENTER, "[%s] %s", Hostname(), "getNameSpace()");
    CIMclass* saved = m_pcls;
    CIMclass namespaces("CIM_Namespace", "root/interop");
    m_pcls = &namespaces;
    CIMelement* first = Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr);
    m_pcls = saved;
    if (first == nullptr) {
        TLX_TRACE(TRACE_ERROR, "[%s] getNameSpace: missing 'CIM_Namespace' or 'root/interop'",
                  Hostname());
        if (Status() == 0)
            m_Connection.SetCimStatus(5005, "getNameSpace: no namespaces");
        return Status();
    }
    for (CIMelement* name = first; name != nullptr; name = name->getLastElement()->m_Next) {
        const char* value = name->getValueOf(E_KEYBINDING, "Name");
        if (value == nullptr) {
            TLX_TRACE(TRACE_ERROR, "[%s] getNameSpace: an instance name without 'Name'",
                      Hostname());
            if (Status() == 0)
                m_Connection.SetCimStatus(5005, "getNameSpace: an instance name without 'Name'");
            break;
        }
        names.emplace_back(value);
    }
    return Status();
}

} // namespace vxwbem
