// One operation context of the CIM-XML client: a connection, a chain of class records of which one
// is the current class, and the method being called. It writes CIM-XML requests (CIM operations
// over HTTP, CIM version 2.0, protocol version 1.0), sends them with one retry on a transport
// failure, and sorts the answers of instance and class operations into the current class's lists:
//
//     vxwbem::CIMcontainer cim;
//     cim.m_Connection.m_Hostname = "esx1"; ... m_Port, m_Protocol, m_User, m_Passwd, addresses
//     cim.setCurrentClass("CIM_Processor", "root/cimv2");
//     for (CIMelement* name = cim.Imethod_EnumerateInstanceNames(); name; ...)
//
// Results: 0 or a status of CIMconnection.h, or an element of the current class's lists (null on
// failure). Texts of the request are escaped as XML wants. A container is used by one thread at a
// time; a copy (for another thread) has its own connection handle, answer and class chain, and no
// indication listener.
#pragma once

#include "CIMconnection.h"
#include "CIMelement.h"
#include "CIMindication.h"

#include "TlxSync.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxwbem {

// A property of a new instance, or of an indication filter or handler. An array of them ends with
// a record whose name is null.
struct _properties_ {
    const char* name;
    // The index into known_cim_types (0 to 15); bit 0x100 makes it an array.
    int32_t type;
    size_t count;
    // Type 1: one C string; 0: bytes (non-zero true); 3 to 10: integers of their width; 12, 13:
    // float, double; each an array of count values. Type 15: the reference's class name.
    void* value;
    // Type 15: the instance name written as the reference's value.
    CIMelement* refElement;
};

// A parameter of an extrinsic method; as _properties_, but type 15 has the CIMelement* of the
// referenced instance name as value.
struct _paramvalue_ {
    const char* name;
    int32_t type;
    size_t count;
    void* value;
};

inline constexpr int32_t CIM_TYPE_ARRAY = 0x100;

// Intrinsic methods and optional boolean parameters: the position of a name is its index
// (beginIntrinsicMethod, addOptionalParameter). The names and the positions are made from these
// lists.
#define VXWBEM_INTRINSIC_METHODS(X)                                                                \
    X(GETCLASS, "GetClass")                                                                        \
    X(GETINSTANCE, "GetInstance")                                                                  \
    X(DELETECLASS, "DeleteClass")                                                                  \
    X(DELETEINSTANCE, "DeleteInstance")                                                            \
    X(CREATECLASS, "CreateClass")                                                                  \
    X(CREATEINSTANCE, "CreateInstance")                                                            \
    X(MODIFYCLASS, "ModifyClass")                                                                  \
    X(MODIFYINSTANCE, "ModifyInstance")                                                            \
    X(ENUMERATECLASSES, "EnumerateClasses")                                                        \
    X(ENUMERATECLASSNAMES, "EnumerateClassNames")                                                  \
    X(ENUMERATEINSTANCES, "EnumerateInstances")                                                    \
    X(ENUMERATEINSTANCENAMES, "EnumerateInstanceNames")                                            \
    X(EXECQUERY, "ExecQuery")                                                                      \
    X(ASSOCIATORS, "Associators")                                                                  \
    X(ASSOCIATORNAMES, "AssociatorNames")                                                          \
    X(REFERENCES, "References")                                                                    \
    X(REFERENCENAMES, "ReferenceNames")                                                            \
    X(GETPROPERTY, "GetProperty")                                                                  \
    X(SETPROPERTY, "SetProperty")                                                                  \
    X(GETQUALIFIER, "GetQualifier")                                                                \
    X(SETQUALIFIER, "SetQualifier")                                                                \
    X(DELETEQUALIFIER, "DeleteQualifier")                                                          \
    X(ENUMERATEQUALIFIERS, "EnumerateQualifiers")                                                  \
    X(UNKNOWN, "unknown")
#define VXWBEM_OPTIONAL_PARAMETERS(X)                                                              \
    X(LOCALONLY, "LocalOnly")                                                                      \
    X(INCLUDEQUALIFIERS, "IncludeQualifiers")                                                      \
    X(INCLUDECLASSORIGIN, "IncludeClassOrigin")                                                    \
    X(DEEPINHERITANCE, "DeepInheritance")

#define VXWBEM_POSITION(id, name) IM_##id,
enum CIM_INTRINSIC : int { VXWBEM_INTRINSIC_METHODS(VXWBEM_POSITION) };
#undef VXWBEM_POSITION
#define VXWBEM_POSITION(id, name) OPT_##id,
enum CIM_OPTIONAL : int { VXWBEM_OPTIONAL_PARAMETERS(VXWBEM_POSITION) OPT_COUNT };
#undef VXWBEM_POSITION

extern const char* const intrinsic_method_names[IM_UNKNOWN + 1];
extern const char* const optional_parameter_names[OPT_COUNT];

class CIMcontainer {
public:
    CIMconnection m_Connection;
    CIMclass m_Classes;
    CIMclass* m_pcls = nullptr;
    CIMindication* m_pIndication = nullptr;
    const char* m_MethodName = nullptr;
    TLX::Threading::Native_OS::CCriticalSection m_ContainerLock;

    CIMcontainer();
    CIMcontainer(const CIMcontainer& other);
    CIMcontainer& operator=(const CIMcontainer& other);
    ~CIMcontainer();

    // The record of that class (a null or empty namespace means "root/cimv2"), found or made; it
    // becomes the current class.
    CIMclass* setCurrentClass(const char* className, const char* nameSpace);
    const char* Hostname() const { return m_Connection.m_Hostname.c_str(); }
    void free_all();

    // Request building: each appends to m_Connection.m_Request.
    void addCIMXMLheader();
    void beginIntrinsicMethod(int index);
    void beginElement(int kind, const char* suffix);
    void addAttribute(int id, const char* value, const char* suffix);
    void endElement(int kind);
    void addValue(const char* text);
    void addLocalNameSpacePath();
    void addClassNameParam(int required);
    void addInstanceNameParam(CIMelement* instanceName);
    void addOptionalParameter(int index, int value);
    void addOptionalPropertyList(CIMarray* properties);

    int performIntrinsicMethod();
    int performExtrinsicMethod(const char* method, CIMelement* instanceName,
                               _paramvalue_* parameters);

    int Imethod_GetClass(int localOnly, int includeQualifiers, int includeClassOrigin,
                         CIMarray* properties);
    CIMelement* Imethod_GetInstance(CIMelement* instanceName, int includeClassOrigin,
                                    CIMarray* properties);
    int Imethod_DeleteClass();
    int Imethod_DeleteInstance(CIMelement* instanceName);
    int Imethod_CreateClass(CIMelement& newClass);
    CIMelement* Imethod_CreateInstance(_properties_* properties);
    int Imethod_ModifyClass(CIMelement& modifiedClass);
    int Imethod_ModifyInstance(CIMelement* instanceName, CIMelement& modifiedInstance,
                               CIMarray* properties);
    int Imethod_EnumerateClasses(int localOnly, int includeQualifiers, int includeClassOrigin,
                                 int deepInheritance);
    int Imethod_EnumerateClassNames(int deepInheritance);
    CIMelement* Imethod_EnumerateInstances(int localOnly, int includeQualifiers,
                                           int includeClassOrigin, int deepInheritance,
                                           CIMarray* properties);
    CIMelement* Imethod_EnumerateInstanceNames();
    int Imethod_ExecQuery(const char* queryLanguage, const char* className);
    int Imethod_GetProperty(CIMelement* instanceName, const char* propertyName);
    int Imethod_SetProperty(CIMelement* instanceName, const char* propertyName,
                            const char* newValue);
    int Imethod_Associators();
    int Imethod_AssociatorNames();
    int Imethod_References();
    int Imethod_ReferenceNames();
    int Imethod_GetQualifier();
    int Imethod_SetQualifier();
    int Imethod_DeleteQualifier();
    int Imethod_EnumerateQualifiers();

    int ExtractClassDefinition();
    CIMelement* ExtractInstance(CIMelement* start);
    CIMelement* ExtractInstanceNames(CIMelement* start);
    CIMelement* ExtractNamedInstances();

    int get_sdt_from_core();
    // Appends the names of the server's namespaces; the status.
    int getNameSpace(std::vector<std::string>& names);

    // Indications (CIMindication.h): subscribe starts a listener on port and creates filter,
    // handler and subscription named after this client on the server.
    int subscribe(int (*callback)(std::string&), int port, _properties_* filter,
                  _properties_* handler);
    // 0 when all is in place; else 0x1 subscription, 0x10 filter, 0x100 handler missing, 0x1000
    // listener not running.
    int subscribe_check();
    int unsubscribe();
    int unsubscribe_all();
    // "<local address>_<creation time in 8 hex digits>": the name of this client's objects.
    std::string ClientName() const;

    // The text of a value of a _properties_ or _paramvalue_ record at position; its length.
    static size_t ValueToString(const void* values, size_t position, int type, std::string& out);

private:
    int Status() const { return m_Connection.m_ErrCode; }
    void Fail(const char* trace);
    void EndRequest();
    bool AppendSubtree(CIMelement* element);
    int SendWithRetry(const char* object, const char* traceName);
    int CheckReturnValue(const char* method);
    int chk_subscr();
    int DeleteOwnInstances(const char* className);
};

} // namespace vxwbem
