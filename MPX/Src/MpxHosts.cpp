// The remote hosts: clients add, modify, delete, list and verify the hosts whose storage
// controllers the remote-host plugin (module 296) reaches. The core keeps one record per host in
// gEcb.m_HostObjects, under m_ServerLock, sorted by HostLess; every add, modify and delete is
// kept in the snapshot and forwarded to the plugin as an execution on the remote-host container
// before it is answered (KeepHostChange), and the host's row in the object database follows. A
// modify changes the fields it names and keeps the rest of the record.
//
// A request that no remote-host plugin can carry out answers ERR_NO_SUPPORTED_HARDWARE: the
// client would otherwise see success for a host that never reaches the list.
//
// A host's password is kept in its stored form "ENC1(...)" alone, as every password of the core
// is: a password a client gives is stored before the record or the remote-host plugin takes it,
// so that the record, the snapshot, the plugin's copy and every read of the tree hold that form,
// and a client that writes it back changes nothing. The plugin reads the password from it when it
// logs in to the host.
#include "MpxHosts.h"

#include "MPX.h"
#include "MpxCoreSettings.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxXml.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstring>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// The name under which clients list the add operation.
constexpr std::int32_t ADD_SERVER_TITLE = 50500;

std::string Text(const PI::CObject& object, std::int32_t id) {
    std::string text;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(text);
    }
    return text;
}

bool HasText(const PI::CObject& object, std::int32_t id, std::string& text) {
    const PI::CProperty* property = object.FindProperty(id);
    return property != nullptr && property->GetValue(text) == PI::ERR_SUCCESS;
}

// The part before the first "." of a name that holds one and does not begin with a digit (an
// IPv4 address stays whole).
std::string ShortForm(const std::string& text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos ||
        (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))) {
        return text;
    }
    return text.substr(0, dot);
}

// The record whose PROP_NAME matches, or null; the caller holds m_ServerLock.
PI::CObject* FindHost(const std::string& name) {
    for (PI::CObject& host : gEcb.m_HostObjects) {
        if (SameHostName(Text(host, PI::PROP_NAME), name)) {
            return &host;
        }
    }
    return nullptr;
}

// The one host record an operation names, its id set into the operation's object; null (traced as
// the caller's invalid parameter) when the operation names none. An object with an id (REST, the
// GUI) names the host of that id alone, and a name beside it must be that host's: a client's id
// never reaches another host, whatever became of its own; one without (the command line) names
// the host by its name. A host a client deleted is no longer reached. The caller holds
// m_ServerLock.
PI::CObject* RequestedHost(PI::COperation& operation, const char* caller) {
    if (operation.GetObjects().size() != 1) {
        TLX_TRACE(TRC_ENTRY, "LEAVE %s () -> ERR_INVALID_PARAMETER 1", caller);
        return nullptr;
    }
    PI::CObject& requested = operation.GetObjects().front();
    std::string name;
    const bool named = HasText(requested, PI::PROP_NAME, name);
    PI::CObject* record = nullptr;
    if (requested.GetID() != 0) {
        for (PI::CObject& host : gEcb.m_HostObjects) {
            if (host.GetID() == requested.GetID()) {
                record = &host;
            }
        }
        if (record != nullptr && named && !SameHostName(Text(*record, PI::PROP_NAME), name)) {
            record = nullptr;
        }
    } else if (named) {
        record = FindHost(name);
    }
    if (record != nullptr && std::find(gEcb.m_DeletedHosts.begin(), gEcb.m_DeletedHosts.end(),
                                       record->GetID()) != gEcb.m_DeletedHosts.end()) {
        record = nullptr;
    }
    if (record == nullptr) {
        TLX_TRACE(TRC_ENTRY, "LEAVE %s () -> ERR_INVALID_PARAMETER 2", caller);
        return nullptr;
    }
    requested.SetID(record->GetID());
    return record;
}

// Which check of the new name hits the record (2 to 5), or 0.
int DuplicateCheck(const std::string& name, const PI::CObject& host) {
    const std::string fqdn = Text(host, PI::PROP_FQDN);
    if (SameHostName(name, Text(host, PI::PROP_NAME))) {
        return 2;
    }
    if (SameHostName(name, fqdn)) {
        return 3;
    }
    if (SameHostName(name, Text(host, PI::PROP_IP_ADDRESS))) {
        return 4;
    }
    if ((name.find('.') != std::string::npos || fqdn.find('.') != std::string::npos) &&
        SameHostName(ShortForm(name), ShortForm(fqdn))) {
        return 5;
    }
    return 0;
}

// The password a client gives a host in its object, stored.
void StoreGivenPasswordOf(PI::CObject& host) {
    if (PI::CProperty* password = host.FindProperty(PI::PROP_PASSWORD)) {
        StoreGivenPassword(*password);
    }
}

// Sends the request to every remote-host plugin: found tells whether there was one; the first
// failure ends it. The caller holds m_PluginsLock.
PI::_ERROR_CODE Forward(PI::COperation& operation, bool& found) {
    found = false;
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount && k < gEcb.m_Plugins.size(); ++k) {
        CPlugin& plugin = gEcb.m_Plugins[k];
        if (plugin.m_API == nullptr || plugin.m_ModuleID != PI::REMOTE_HOST_MODULE_ID) {
            continue;
        }
        found = true;
        TLX_TRACE(TRC_PLUGIN_CALLS, "Before gEcb.m_Plugins[%d].m_API->Execute()", k);
        const PI::_ERROR_CODE result =
            plugin.Execute(PI::EXECUTE_OPERATION, gEcb.m_HostContainer.GetID(), &operation);
        TLX_TRACE(TRC_PLUGIN_CALLS, "After gEcb.m_Plugins[].m_API->Execute() ret = %d", result);
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
    }
    return PI::ERR_SUCCESS;
}

// The port of a host a client adds or changes, as the record keeps it: the value given, with the
// record's one range; false (nothing taken) for a port of another kind or outside that range,
// which no path may store as another port.
bool TakesPort(PI::CObject& host) {
    PI::CProperty* port = host.FindProperty(PI::PROP_PORT_NUMBER);
    if (port == nullptr) {
        return true;
    }
    int value = 0, minimum = 0, maximum = 0, step = 0;
    if (port->GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS ||
        value < HOST_PORT_MINIMUM || value > HOST_PORT_MAXIMUM) {
        TLX_TRACE(TRC_ERRORS, "A host's port outside %d..%d is refused", HOST_PORT_MINIMUM,
                  HOST_PORT_MAXIMUM);
        return false;
    }
    port->SetValue(value, HOST_PORT_MINIMUM, HOST_PORT_MAXIMUM, 1);
    port->SetIsSettable(true);
    return true;
}

// A modify changes the fields its object names and keeps every other field of the record: a
// client that names the comment alone leaves the port, the user name and the password as they
// are kept. The name only selects the record and keeps the letters the host was added with.
void TakeNamedFields(PI::CObject& record, const PI::CObject& named) {
    for (const PI::CProperty& field : named.GetProperties()) {
        if (field.GetID() == PI::PROP_NAME) {
            continue;
        }
        if (PI::CProperty* held = record.FindProperty(field.GetID())) {
            *held = field;
        } else {
            record.GetProperties().push_back(field);
        }
    }
}

// A change of the host list whose snapshot cannot be written is refused as a task's is.
constexpr PI::_ERROR_CODE ERR_HOSTS_NOT_KEPT = PI::ERR_FILE_OPEN_FAILED;

// Carries a client's change of the host list out: the snapshot with the change is written whole
// and synced first, then the remote-host plugin is asked, and the snapshot replaces the last one
// only when the plugin made the change; the core's list follows. A plugin that refuses, or a disk
// that takes no snapshot, leaves the list, the plugin and the snapshot as they were (should the
// snapshot fail after the plugin made the change, undo puts the plugin back). The caller holds
// keeping and m_PluginsLock.
PI::_ERROR_CODE KeepHostChange(CKeptChange& keeping, const CListChange& change,
                               PI::COperation& operation, PI::COperation& undo) {
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    bool made = false;
    const bool kept = keeping.Keep(change, [&] {
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "KeepHostChange()", "gEcb.m_ServerLock");
        bool found = false;
        result = Forward(operation, found);
        if (result == PI::ERR_SUCCESS && !found) {
            result = PI::ERR_NO_SUPPORTED_HARDWARE;
        }
        made = result == PI::ERR_SUCCESS;
        return made;
    });
    if (kept) {
        return PI::ERR_SUCCESS;
    }
    if (made) {
        TLX_TRACE(TRC_ERRORS, "KeepHostChange: the snapshot could not be written after the host "
                              "change; the remote-host plugin takes it back");
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "KeepHostChange()", "gEcb.m_ServerLock");
        bool found = false;
        Forward(undo, found);
    }
    if (result == PI::ERR_SUCCESS || made) {
        TLX_TRACE(TRC_ERRORS, "KeepHostChange: the host list is kept as it was: the snapshot "
                              "could not be written");
        return ERR_HOSTS_NOT_KEPT;
    }
    return result;
}

// The clients see the host list changed: the container, the multiplexer and the system object
// count up and the main loop wakes. Called with no lock of the core held but m_PluginsLock.
void HostsChanged(unsigned changes) {
    if (changes == 0) {
        return;
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "HostsChanged()", "gEcb.m_CurrentObjectsLock");
        for (unsigned i = 0; i < changes; ++i) {
            gEcb.m_MPXObject.IncrementChangeCount();
            gEcb.m_SystemObject.IncrementChangeCount();
        }
    }
    gEcb.m_PluginEvent.Set();
    gEcb.m_MPXEvent.Set();
}

} // namespace

void StoreGivenPassword(PI::CProperty& password) {
    std::string given;
    TLX::Crypt::CWipeOnExit wipe(given);
    if (password.GetValue(given) != PI::ERR_SUCCESS || given.empty()) {
        return;
    }
    password.SetValue(StoredPassword(given));
}

void NumberHosts(std::vector<PI::CObject>& hosts, std::uint64_t counter) {
    for (const PI::CObject& host : hosts) {
        if (host.GetID() != 0) {
            counter = std::max(counter, (host.GetID() & HOST_NUMBER_MASK) + 1);
        }
    }
    std::vector<std::uint64_t> taken;
    for (PI::CObject& host : hosts) {
        const std::uint64_t id = host.GetID();
        if (id == 0 || std::find(taken.begin(), taken.end(), id) != taken.end()) {
            host.SetID(HOST_ID_BASE | (counter++ & HOST_NUMBER_MASK));
        }
        taken.push_back(host.GetID());
    }
    gEcb.m_HostIdCounter = counter;
}

bool SameHostName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool HostLess(const PI::CObject& a, const PI::CObject& b) {
    const std::string first = Text(a, PI::PROP_NAME);
    const std::string second = Text(b, PI::PROP_NAME);
    in_addr v4a{}, v4b{};
    if (inet_pton(AF_INET, first.c_str(), &v4a) == 1 &&
        inet_pton(AF_INET, second.c_str(), &v4b) == 1) {
        return ntohl(v4a.s_addr) < ntohl(v4b.s_addr);
    }
    std::array<unsigned char, 16> v6a{}, v6b{};
    if (inet_pton(AF_INET6, first.c_str(), v6a.data()) == 1 &&
        inet_pton(AF_INET6, second.c_str(), v6b.data()) == 1) {
        return v6a < v6b;
    }
    return first < second;
}

PI::_ERROR_CODE IMPX_IMPL::AddServer(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER AddServer ()");
    TLX::Threading::CThrowState ts;
    try {
        CKeptChange keeping;
        if (!keeping.Ready()) {
            return ERR_HOSTS_NOT_KEPT;
        }
        CSyncGuard plugins;
        EnterLock(gEcb.m_PluginsLock, plugins, "AddServer()", "gEcb.m_PluginsLock");
        PI::CObject record;
        {
            CSyncGuard server;
            EnterLock(gEcb.m_ServerLock, server, "AddServer()", "gEcb.m_ServerLock");
            if (operation.GetObjects().size() != 1) {
                TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_INVALID_PARAMETER");
                return PI::ERR_INVALID_PARAMETER;
            }
            record.SetProperties(operation.GetObjects().front().GetProperties());
            if (!TakesPort(record)) {
                TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_INVALID_PARAMETER: the port");
                return PI::ERR_INVALID_PARAMETER;
            }
            StoreGivenPasswordOf(record);
            // The record holds every connection field of a host, those the client left out empty
            // (the port the CIM server's default), so that the snapshot keeps them as they are
            // read now: a field it lacked came back from it with the defaults of an older
            // snapshot (the user root).
            const PI::CObject full = HostRecord(HostFields(), false);
            for (const PI::CProperty& field : full.GetProperties()) {
                if (field.GetID() != PI::PROP_TYPE && field.GetID() != PI::PROP_STATUS &&
                    field.GetID() != PI::PROP_ADDITIONAL_STATUS &&
                    record.FindProperty(field.GetID()) == nullptr) {
                    record.GetProperties().push_back(field);
                }
            }
            std::string name;
            if (!HasText(record, PI::PROP_NAME, name) || name.empty()) {
                TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_INVALID_PARAMETER 1");
                return PI::ERR_INVALID_PARAMETER;
            }
            for (const PI::CObject& host : gEcb.m_HostObjects) {
                if (const int hit = DuplicateCheck(name, host)) {
                    TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_INVALID_PARAMETER %d", hit);
                    return PI::ERR_INVALID_PARAMETER;
                }
            }
            // Every number is given once: past the last a host is refused.
            if (gEcb.m_HostIdCounter > HOST_NUMBER_MASK) {
                TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_GENERAL: every host number given");
                return PI::ERR_GENERAL;
            }
            record.SetID(HOST_ID_BASE | gEcb.m_HostIdCounter++);
            TLX_TRACE(TRC_DETAILS, "AddServer: [%s] %x", name, record.GetID());
        }
        record.SetType(PI::OBJ_HOST);
        record.SetParents({gEcb.m_HostContainer.GetID()});
        record.GetOperations().push_back(
            PI::COperation(PI::OP_HANDLE_HOST, 2, PI::ACCESS_WRITE, 1, 1, false, PI::CLIENT_GUI,
                           PI::CONFIRMATION_OK, PI::CONFIRM_ACTION_SUCCEEDED));
        operation.SetObjects({record});
        const auto add = [record](std::vector<PI::CObject>& hosts, PI::CObject& container) {
            hosts.push_back(record);
            container.GetChildren().push_back(record.GetID());
            container.IncrementChangeCount();
            std::stable_sort(hosts.begin(), hosts.end(), HostLess);
        };
        PI::COperation undo(PI::OP_DELETE_SERVER, 2, PI::ACCESS_WRITE, 1, 1, false, 2, 4, 22099);
        undo.SetObjects({record});
        const PI::_ERROR_CODE result = KeepHostChange(keeping, {{}, add}, operation, undo);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> ERR_INVALID_PARAMETER 6 (%d)", result);
            return result;
        }
        plugins.Restore();
        HostsChanged(1);
        // Listed at once: the clients that read the Host table see the host the add answers.
        WriteHostRows(operation.GetObjects());
        TLX_TRACE(TRC_ENTRY, "LEAVE AddServer () -> 0");
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::ModifyServer(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ModifyServer ()");
    TLX::Threading::CThrowState ts;
    try {
        CKeptChange keeping;
        if (!keeping.Ready()) {
            return ERR_HOSTS_NOT_KEPT;
        }
        CSyncGuard plugins;
        EnterLock(gEcb.m_PluginsLock, plugins, "ModifyServer()", "gEcb.m_PluginsLock");
        PI::CObject before;
        PI::CObject modified;
        {
            CSyncGuard server;
            EnterLock(gEcb.m_ServerLock, server, "ModifyServer()", "gEcb.m_ServerLock");
            PI::CObject* record = RequestedHost(operation, "ModifyServer");
            if (record == nullptr) {
                return PI::ERR_INVALID_PARAMETER;
            }
            before = *record;
            modified = *record;
        }
        if (!TakesPort(operation.GetObjects().front())) {
            TLX_TRACE(TRC_ENTRY, "LEAVE ModifyServer () -> ERR_INVALID_PARAMETER: the port");
            return PI::ERR_INVALID_PARAMETER;
        }
        StoreGivenPasswordOf(operation.GetObjects().front());
        TakeNamedFields(modified, operation.GetObjects().front());
        modified.IncrementChangeCount();
        // The remote-host plugin gets the whole record as it is to be kept, and the client the
        // record back.
        operation.SetObjects({modified});
        const auto modify = [modified](std::vector<PI::CObject>& hosts, PI::CObject& container) {
            for (PI::CObject& host : hosts) {
                if (host.GetID() == modified.GetID()) {
                    host.SetProperties(modified.GetProperties());
                    host.IncrementChangeCount();
                    container.IncrementChangeCount();
                }
            }
        };
        PI::COperation undo = operation;
        undo.SetObjects({before});
        const PI::_ERROR_CODE result = KeepHostChange(keeping, {{}, modify}, operation, undo);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ENTRY, "LEAVE ModifyServer () -> ERR_INVALID_PARAMETER 3 (%d)", result);
            return result;
        }
        plugins.Restore();
        HostsChanged(1);
        WriteHostRows({modified});
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::DeleteServer(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER DeleteServer ()");
    TLX::Threading::CThrowState ts;
    try {
        CKeptChange keeping;
        if (!keeping.Ready()) {
            return ERR_HOSTS_NOT_KEPT;
        }
        CSyncGuard plugins;
        EnterLock(gEcb.m_PluginsLock, plugins, "DeleteServer()", "gEcb.m_PluginsLock");
        PI::CObject before;
        {
            CSyncGuard server;
            EnterLock(gEcb.m_ServerLock, server, "DeleteServer()", "gEcb.m_ServerLock");
            const PI::CObject* record = RequestedHost(operation, "DeleteServer");
            if (record == nullptr) {
                return PI::ERR_INVALID_PARAMETER;
            }
            before = *record;
        }
        CListChange remove;
        remove.m_DeletedHost = before.GetID();
        PI::COperation undo(PI::OP_ADD_SERVER, 2, PI::ACCESS_WRITE, 1, 1, false, 2, 4, 22099);
        undo.SetObjects({before});
        const PI::_ERROR_CODE result = KeepHostChange(keeping, remove, operation, undo);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ENTRY, "LEAVE DeleteServer () -> ERR_INVALID_PARAMETER 3 (%d)", result);
            return result;
        }
        gEcb.m_PluginEvent.Set();
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::ShowServers(PI::COperation& operation) {
    TLX::Threading::CThrowState ts;
    try {
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "ShowServers()", "gEcb.m_ServerLock");
        if (operation.GetProperties().size() != 1) {
            return PI::ERR_INVALID_PARAMETER;
        }
        TLX::XML::xml_document document;
        TLX::XML::xml_node list = document.append_child("ServerList");
        for (const PI::CObject& host : gEcb.m_HostObjects) {
            TLX::XML::xml_node entry = list.append_child("Server");
            std::string text;
            if (HasText(host, PI::PROP_NAME, text)) {
                entry.append_attribute("Name") = text.c_str();
            }
            if (const PI::CProperty* port = host.FindProperty(PI::PROP_PORT_NUMBER)) {
                int value = 0, minimum = 0, maximum = 0, step = 0;
                port->GetValue(value, minimum, maximum, step);
                entry.append_attribute("Port") = std::to_string(value).c_str();
            }
            // The password travels to the plugin only; it never appears in a listing.
            static const std::pair<const char*, std::int32_t> optional[] = {
                {"UserName", PI::PROP_USERNAME},
                {"HostCertificate", PI::PROP_HOST_CERTIFICATE},
                {"ClientCertificate", PI::PROP_CLIENT_CERTIFICATE},
                {"ClientKeyFile", PI::PROP_CLIENT_KEY_FILE},
                {"Comment", PI::HEADING_COMMENT},
                {"HostType", PI::PROP_TYPE}};
            for (const auto& [attribute, id] : optional) {
                if (HasText(host, id, text) && !text.empty()) {
                    entry.append_attribute(attribute) = text.c_str();
                }
            }
        }
        std::string xml;
        TLX::XML::xml_writer_string writer(xml);
        document.save(writer, "\t", TLX::XML::format_indent, TLX::XML::encoding_auto);
        operation.GetProperties().front().SetValue(xml);
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::VerifyServer(PI::COperation& operation) {
    TLX::Threading::CThrowState ts;
    try {
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "VerifyServer()", "gEcb.m_ServerLock");
        if (operation.GetObjects().size() != 1 || operation.GetProperties().empty()) {
            return PI::ERR_INVALID_PARAMETER;
        }
        std::string name;
        const PI::CObject* record =
            HasText(operation.GetObjects().front(), PI::PROP_NAME, name) ? FindHost(name) : nullptr;
        if (record == nullptr) {
            return PI::ERR_INVALID_PARAMETER;
        }
        // The status texts are always the catalogue's default language (English).
        auto resolve = [](int id) {
            std::string text;
            TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text,
                                                                   true);
            return text;
        };
        std::string text;
        if (const PI::CProperty* status = record->FindProperty(PI::PROP_STATUS)) {
            int value = 0;
            std::vector<int> choices;
            if (status->GetValue(value, choices) == PI::ERR_SUCCESS) {
                text += "Status: " + resolve(value) + "\n";
            }
        }
        if (const PI::CProperty* additional = record->FindProperty(PI::PROP_ADDITIONAL_STATUS)) {
            std::vector<int> values, choices;
            if (additional->GetValue(values, choices) == PI::ERR_SUCCESS) {
                text += "Additional status: " +
                        (values.empty() ? std::string() : resolve(values.front())) + "\n";
            }
        }
        operation.GetProperties().front().SetValue(text);
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

namespace {

constexpr std::uint32_t HOST_OWNER = 514;
constexpr std::uint32_t ALTERNATE_TOPOLOGY = 11;

const char* StatusWord(int status) {
    switch (status) {
    case PI::VAL_OK:
        return "OK";
    case PI::VAL_INITIALIZING:
        return "Initializing";
    case PI::VAL_WARNING:
        return "Warning";
    case PI::VAL_ERROR:
        return "Error";
    default:
        return "Uninitialized";
    }
}

// The table of the reported hosts: the header, then one entry per host in the plugin's order.
void AddTableEntry(TLX::XML::xml_node hosts, const PI::CObject& host, bool& hasStatus,
                   int& status) {
    TLX::XML::xml_node entry = hosts.append_child("Entry");
    const std::pair<std::int32_t, const char*> texts[] = {
        {PI::PROP_NAME, "string1"}, {PI::PROP_FQDN, "string2"}, {PI::PROP_IP_ADDRESS, "string3"}};
    for (const auto& [id, attribute] : texts) {
        std::string value;
        const PI::CProperty* property = host.FindProperty(id);
        if (property == nullptr) {
            TLX_TRACE(TRC_PLUGIN_CALLS, "checkESXiServers_MPX %x ERROR property %d not found",
                      host.GetID(), id);
            continue;
        }
        property->GetValue(value);
        entry.append_attribute(attribute).set_value(value.c_str());
    }
    if (const PI::CProperty* additional = host.FindProperty(PI::PROP_ADDITIONAL_STATUS)) {
        std::vector<int> values, choices;
        if (additional->GetValue(values, choices) == PI::ERR_SUCCESS && !values.empty() &&
            values.front() != PI::VAL_NORMAL && values.front() != PI::VAL_NORMAL_INIT) {
            entry.append_attribute("string4").set_value(CatalogueText(values.front()).c_str());
        }
    } else {
        TLX_TRACE(TRC_PLUGIN_CALLS,
                  "checkESXiServers_MPX %x ERROR PI::PROP_ADDITIONAL_STATUS not found",
                  host.GetID());
    }
    hasStatus = false;
    if (const PI::CProperty* property = host.FindProperty(PI::PROP_STATUS)) {
        std::vector<int> choices;
        if (property->GetValue(status, choices) == PI::ERR_SUCCESS) {
            hasStatus = true;
            entry.append_attribute("Status").set_value(StatusWord(status));
        }
    } else {
        TLX_TRACE(TRC_PLUGIN_CALLS, "checkESXiServers_MPX %x ERROR PI::PROP_STATUS not found",
                  host.GetID());
    }
}

} // namespace

bool checkESXiServers_MPX(bool update, bool alternate) {
    TLX_TRACE(TRC_PLUGINS, "ENTER checkESXiServers_MPX (%s)", update ? "true" : "false");
    CPlugin* plugin = nullptr;
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount && k < gEcb.m_Plugins.size(); ++k) {
        if (gEcb.m_Plugins[k].m_API != nullptr &&
            gEcb.m_Plugins[k].m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
            plugin = &gEcb.m_Plugins[k];
            break;
        }
    }
    if (plugin == nullptr) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE checkESXiServers_MPX ()");
        return false;
    }
    TLX::XML::xml_document table;
    TLX::XML::xml_node hosts = table.append_child("Hosts");
    TLX::XML::xml_node header = hosts.append_child("Header");
    header.append_attribute("Type").set_value("id");
    header.append_attribute("s1").set_value(static_cast<int>(PI::PROP_NAME));
    header.append_attribute("s2").set_value(static_cast<int>(PI::PROP_FQDN));
    header.append_attribute("s3").set_value(static_cast<int>(PI::PROP_IP_ADDRESS));
    header.append_attribute("s4").set_value(static_cast<int>(PI::PROP_STATUS));
    std::vector<PI::CObject> reported;
    reported.reserve(256);
    std::uint64_t container = 0;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_HostsLock, sg, "checkESXiServers_MPX()", "gEcb.m_HostsLock");
        container = gEcb.m_HostContainer.GetID();
    }
    TLX_TRACE(TRC_PLUGIN_CALLS, "Before GET_TOPOLOGY (Host)");
    // An error or an empty answer leaves a table of the header alone; no record changes.
    plugin->Execute(alternate ? ALTERNATE_TOPOLOGY : static_cast<std::uint32_t>(PI::GET_TOPOLOGY),
                    container, &reported);
    TLX_TRACE(TRC_PLUGIN_CALLS, "After GET_TOPOLOGY (Host)");
    bool changed = false;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "checkESXiServers_MPX()", "gEcb.m_ServerLock");
        for (const PI::CObject& host : reported) {
            if (PI::ModuleOfObject(host.GetID()) != HOST_OWNER) {
                continue;
            }
            bool hasStatus = false;
            int status = 0;
            AddTableEntry(hosts, host, hasStatus, status);
            auto held = std::find_if(
                gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(),
                [&](const PI::CObject& record) { return record.GetID() == host.GetID(); });
            if (held == gEcb.m_HostObjects.end()) {
                continue;
            }
            int stored = 1;
            std::vector<int> choices;
            const PI::CProperty* before = held->FindProperty(PI::PROP_STATUS);
            if (before == nullptr) {
                TLX_TRACE(TRC_PLUGIN_CALLS,
                          "checkESXiServers_MPX HostObjects ERROR PI::PROP_STATUS not found");
            } else if (hasStatus) {
                if (before->GetValue(stored, choices) != PI::ERR_SUCCESS) {
                    stored = 1;
                }
                if (stored != status) {
                    changed = true;
                    TLX_TRACE(TRC_DETAILS, "     [%s] %s -> %s", Text(*held, PI::PROP_NAME),
                              CatalogueText(stored), CatalogueText(status));
                }
            }
            if (held->GetChildren().size() != host.GetChildren().size()) {
                changed = true;
                TLX_TRACE(TRC_PLUGIN_CALLS,
                          "checkESXiServers_MPX HostObjects: %x Chd=%d -> %d (Count %d %d)",
                          held->GetID(), held->GetChildren().size(), host.GetChildren().size(),
                          held->GetChangeCount(), host.GetChangeCount());
                held->SetChildren(host.GetChildren());
            }
            held->SetProperties(host.GetProperties());
            held->SetChangeCount(host.GetChangeCount());
        }
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_HostsLock, sg, "checkESXiServers_MPX()", "gEcb.m_HostsLock");
        auto& properties = gEcb.m_HostContainer.GetProperties();
        properties.erase(std::remove_if(properties.begin(), properties.end(),
                                        [](const PI::CProperty& p) {
                                            return p.GetID() == PI::PROP_MANAGED_SERVERS;
                                        }),
                         properties.end());
        PI::CProperty managed(PI::PROP_MANAGED_SERVERS, false);
        managed.SetValue(table);
        managed.SetHelpPathID(23214);
        managed.SetSupportedClients(PI::CLIENT_GUI);
        properties.push_back(managed);
        gEcb.m_HostContainer.IncrementChangeCount();
    }
    bool applied = false;
    if (update && changed) {
        bool displayRPM = true, displayInternal = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "checkESXiServers_MPX()", "gEcb.m_ConfigLock");
            displayRPM = gEcb.m_DisplayRPM;
            displayInternal = gEcb.m_DisplayInternal;
        }
        if (plugin->Update(displayRPM, displayInternal) != 0) {
            TLX_TRACE(TRC_PLUGIN_CALLS, "Update() checkESXiServers_MPX -> bChanges=TRUE");
            {
                CSyncGuard sg;
                EnterLock(gEcb.m_CurrentObjectsLock, sg, "checkESXiServers_MPX()",
                          "gEcb.m_CurrentObjectsLock");
                gEcb.m_MPXObject.IncrementChangeCount();
                gEcb.m_SystemObject.IncrementChangeCount();
            }
            gEcb.m_SaveConfigEvent.Set();
            applied = true;
        }
    }
    TLX_TRACE(TRC_PLUGINS, "LEAVE checkESXiServers_MPX ()");
    return applied;
}

void CheckHostsForClient(bool alternate) {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "CheckHostsForClient()", "gEcb.m_ServerLock");
        if (gEcb.m_HostObjects.empty()) {
            return;
        }
    }
    CSyncGuard plugins;
    EnterLock(gEcb.m_PluginsLock, plugins, "CheckHostsForClient()", "gEcb.m_PluginsLock");
    // Without update the check applies no change to the plugin's objects and never reports one,
    // so the current object list stays as it is.
    checkESXiServers_MPX(false, alternate);
}

} // namespace MPX
