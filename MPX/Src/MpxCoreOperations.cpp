// The operations of the core's own objects (local numbers below 20): the list each object offers
// in a client's topology, their pre-check and their execution. The routing runs the check first
// and, when it answers 0, the execution; write access has been tested before.
//
//     local 0  multiplexer   events, write access, test trap, remote hosts, snapshot request
//     local 1  file log      clear, rotate
//     local 3  system        the four run-on-all controller operations, add host, add LDAP server
//     local 4  scheduler     reset error counters (the task operations go through the task
//     interface) local 5  e-mail        test mail local 6  remote hosts  add, modify, delete, list,
//     verify local 8  CAS server    connection test local 9+ LDAP servers  connection test, delete
//     (the last one only)
#include "MPX.h"

#include "MpxCoreSettings.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "MpxWorkers.h"
#include "Scb.h"

#include "TlxFiles.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

enum LOCAL_NUMBER : std::uint64_t {
    LOCAL_MULTIPLEXER = 0,
    LOCAL_FILE_LOG = 1,
    LOCAL_SYSTEM_LOG = 2,
    LOCAL_SYSTEM = 3,
    LOCAL_SCHEDULER = 4,
    LOCAL_MAIL_LOG = 5,
    LOCAL_HOSTS = 6,
    LOCAL_CAS = 8,
};

// The name under which clients list the add-host operation.
constexpr std::int32_t ADD_SERVER_TITLE = 50500;

std::uint64_t LocalNumber(std::uint64_t id) {
    return id & 0xFFFFFFFFFFFFULL;
}

PI::COperation Offer(std::int32_t id, std::int32_t parameterType, std::int32_t access,
                     std::uint32_t clients, std::int32_t confirmationType = PI::CONFIRMATION_NONE,
                     std::int32_t confirmationId = 1, std::int32_t job = 1, std::int32_t action = 1,
                     bool interval = false) {
    return PI::COperation(id, parameterType, access, action, job, interval, clients,
                          confirmationType, confirmationId);
}

PI::COperation WithText(PI::COperation operation, bool settable) {
    PI::CProperty text(PI::PROP_STRING_PARAM, settable);
    text.SetValue(std::string());
    operation.GetProperties().push_back(text);
    return operation;
}

PI::COperation AddServerOffer(std::int32_t parameterType, std::uint32_t clients,
                              std::int32_t confirmationType, std::int32_t confirmationId) {
    PI::COperation operation = Offer(PI::OP_ADD_SERVER, parameterType, PI::ACCESS_WRITE, clients,
                                     confirmationType, confirmationId);
    operation.SetNlsID(ADD_SERVER_TITLE);
    return operation;
}

// A run-on-all operation: one boolean parameter, false runs the targets one after another.
PI::COperation RunOnAllOffer(std::int32_t id, std::int32_t confirmationId) {
    PI::COperation operation =
        Offer(id, 2, PI::ACCESS_READ, 24, PI::CONFIRMATION_WARNING, confirmationId, 2, 2, true);
    PI::CProperty flag(PI::PROP_BOOLEAN_PARAM, true);
    flag.SetValue(false);
    operation.GetProperties().push_back(flag);
    return operation;
}

bool BooleanParameter(const PI::COperation& operation, bool& value) {
    const auto& parameters = operation.GetProperties();
    return parameters.size() == 1 && parameters.front().GetType() == PI::TYPE_BOOLEAN &&
           parameters.front().GetValue(value) == PI::ERR_SUCCESS;
}

// Queues an event of the core about one of its objects and wakes the main loop.
void RaiseEvent(std::uint64_t objectId, std::int32_t message, const std::string& source) {
    PI::CEvent event = CoreEvent(message);
    event.SetID(objectId);
    if (!source.empty()) {
        event.SetSource(source);
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "ExecuteMPXOperation()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(event);
    }
    gEcb.m_MPXEvent.Set();
}

void RaiseChangeCount(PI::CObject& object) {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "ExecuteMPXOperation()",
                  "gEcb.m_CurrentObjectsLock");
        object.IncrementChangeCount();
    }
    gEcb.m_MPXEvent.Set();
}

bool FileExists(const std::string& path) {
    boost::system::error_code error;
    return !path.empty() && boost::filesystem::exists(path, error);
}

// The worker table's place of a run-on-all operation, and its busy answer.
bool RunOnAllPlace(std::int32_t operation, unsigned& place, std::int32_t& busy) {
    switch (operation) {
    case PI::OP_START_MDC:
        place = JOB_MDC;
        busy = PI::ERR_LOGICALDRIVE_BUSY;
        return true;
    case PI::OP_START_CHECK:
        place = JOB_CHECK;
        busy = PI::ERR_LOGICALDRIVE_BUSY;
        return true;
    case PI::OP_RECALIBRATION:
        place = JOB_RECALIBRATION;
        busy = PI::ERR_BBU_BUSY;
        return true;
    case PI::OP_START_PATROLREAD:
        place = JOB_PATROL_READ;
        busy = PI::ERR_ADAPTER_BUSY;
        return true;
    default:
        return false;
    }
}

bool Offers(const PI::CObject& object, std::int32_t operation) {
    const auto& operations = object.GetOperations();
    return std::any_of(operations.begin(), operations.end(),
                       [operation](const PI::COperation& o) { return o.GetID() == operation; });
}

// Whether the object is a target of the run-on-all operation: it offers the operation and, where
// the operation runs on drives or adapters, is not at it already.
bool Qualifies(const PI::CObject& object, std::int32_t operation) {
    if (!Offers(object, operation)) {
        return false;
    }
    const PI::CProperty* activity = object.FindProperty(PI::PROP_ACTIVITY);
    int value = 0;
    std::vector<int> values, choices;
    switch (operation) {
    case PI::OP_START_MDC:
        return object.GetType() == PI::OBJ_LOGICAL_DRIVE && activity != nullptr &&
               activity->GetValue(value, choices) == PI::ERR_SUCCESS && value != PI::VAL_MDCING &&
               value != PI::VAL_MDC_PAUSED;
    case PI::OP_START_CHECK:
        return object.GetType() == PI::OBJ_LOGICAL_DRIVE && activity != nullptr &&
               activity->GetValue(value, choices) == PI::ERR_SUCCESS && value != PI::VAL_CHECKING &&
               value != PI::VAL_CHECK_PAUSED;
    case PI::OP_RECALIBRATION:
        return object.GetType() == PI::OBJ_BATTERY;
    case PI::OP_START_PATROLREAD:
        // An adapter's activity is a list of values, or one value as the workers read it too.
        if (!PI::CPluginHelper::IsAdapterType(object.GetType()) || activity == nullptr) {
            return false;
        }
        if (activity->GetValue(value, choices) == PI::ERR_SUCCESS) {
            values = {value};
        } else if (activity->GetValue(values, choices) != PI::ERR_SUCCESS) {
            return false;
        }
        return std::find(values.begin(), values.end(), PI::VAL_PATROLREAD_ACTIVE) == values.end();
    default:
        return false;
    }
}

// Collects the targets of a run-on-all operation among the current objects and starts its worker.
PI::_ERROR_CODE RunOnAll(PI::COperation& operation) {
    bool concurrent = false;
    if (!BooleanParameter(operation, concurrent)) {
        return PI::ERR_INVALID_PARAMETER;
    }
    unsigned place = 0;
    std::int32_t busy = 0;
    RunOnAllPlace(operation.GetID(), place, busy);
    CSyncGuard sg;
    EnterLock(gEcb.m_CurrentObjectsLock, sg, "ExecuteMPXOperation()", "gEcb.m_CurrentObjectsLock");
    std::vector<std::uint64_t> targets;
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        if (Qualifies(object, operation.GetID())) {
            targets.push_back(object.GetID());
        }
    }
    if (targets.empty()) {
        const bool drives =
            operation.GetID() == PI::OP_START_MDC || operation.GetID() == PI::OP_START_CHECK;
        return drives ? PI::ERR_NO_LOGICALDRIVE_FOUND : PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    return static_cast<PI::_ERROR_CODE>(
        StartJobWorker(place, targets, concurrent ? PI::VAL_CONCURRENT : PI::VAL_SEQUENTIAL));
}

PI::_ERROR_CODE SendTestMailAnswer() {
    const std::int32_t error = SendTestMail();
    if (error != 0) {
        return IMPX_IMPL::mapSmtpError(error);
    }
    std::string source;
    TLX::Language_Support::CLanguageSupport::ResolveString(PI::OBJ_MAIL_LOG, source, true);
    RaiseEvent(gEcb.m_MailLogObject.GetID(), PI::EVT_MAIL_SUCCESSFULLY_SENT, source);
    RaiseChangeCount(gEcb.m_MailLogObject);
    return PI::ERR_SUCCESS;
}

// The directory server n under m_ConfigLock (a copy), or false when n names none.
bool LdapServerCopy(std::uint64_t n, boost::shared_ptr<TLX::Ldap::CLDAPServer>& copy) {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
    if (n >= gEcb.m_LDAPServers.size()) {
        return false;
    }
    copy = boost::make_shared<TLX::Ldap::CLDAPServerUnspecified>();
    *copy = *gEcb.m_LDAPServers[n];
    return true;
}

PI::_ERROR_CODE DeleteLdapServer(std::uint64_t n) {
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "ExecuteMPXOperation()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
        if (n >= gEcb.m_LDAPServers.size() || n >= gEcb.m_LDAPObjects.size()) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        // The list without the server is saved first: a file that cannot be written keeps it.
        auto servers = gEcb.m_LDAPServers;
        gEcb.m_LDAPServers.erase(gEcb.m_LDAPServers.begin() + static_cast<std::ptrdiff_t>(n));
        if (!SaveLdapServers()) {
            gEcb.m_LDAPServers.swap(servers);
            return PI::ERR_FILE_OPEN_FAILED;
        }
        auto& children = gEcb.m_SystemObject.GetChildren();
        auto child = std::find(children.begin(), children.end(), gEcb.m_LDAPObjects[n].GetID());
        if (child != children.end()) {
            children.erase(child);
        }
        gEcb.m_LDAPObjects.erase(gEcb.m_LDAPObjects.begin() + static_cast<std::ptrdiff_t>(n));
        gEcb.m_SystemObject.IncrementChangeCount();
    }
    gEcb.m_MPXEvent.Set();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE AddLdapServer() {
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "ExecuteMPXOperation()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
        AppendLdapServer();
        if (!SaveLdapServers()) {
            // The server that could not be saved goes again, with its object.
            gEcb.m_LDAPServers.pop_back();
            gEcb.m_LDAPObjects.pop_back();
            gEcb.m_SystemObject.GetChildren().pop_back();
            return PI::ERR_FILE_OPEN_FAILED;
        }
        gEcb.m_SystemObject.IncrementChangeCount();
    }
    gEcb.m_MPXEvent.Set();
    return PI::ERR_SUCCESS;
}

// The name with its extension replaced by ".xml".
std::string XmlName(const std::string& name) {
    return boost::filesystem::path(name).replace_extension(".xml").string();
}

// A backup name that names no file of the storage folder yet: the name with ".xml", else its stem
// with "_1", "_2", ... A name the storage folder refuses comes back with ".xml" only. The caller
// holds m_ConfigLock.
std::string FreeBackupName(const std::string& requested) {
    const std::string name = XmlName(requested);
    std::string path;
    if (GetAbsolutePath(name, path) != 0 || !FileExists(path)) {
        return name;
    }
    const std::string stem = boost::filesystem::path(name).stem().string();
    for (unsigned n = 1;; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + ".xml";
        if (GetAbsolutePath(candidate, path) != 0 || !FileExists(path)) {
            return candidate;
        }
    }
}

} // namespace

PI::_ERROR_CODE WriteConfigurationFile(const std::string& requested,
                                       const std::string& configuration) {
    const std::string name = XmlName(requested);
    std::string path;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
        if (GetAbsolutePath(name, path) != 0) {
            return PI::ERR_INVALID_CHARACTER;
        }
    }
    // Made only when no file of that name exists; one that appeared since the check stays.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return PI::ERR_FILE_EXIST;
        }
        // No backup was written: the client learns it, and no event claims otherwise.
        TLX_TRACE(TRC_ERRORS, "ExecuteMPXOperation: %s cannot be created (%d)", path, errno);
        return PI::ERR_GENERAL;
    }
    const bool written =
        TLX::Files::WriteAll(fd, configuration.data(), configuration.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        TLX_TRACE(TRC_ERRORS, "ExecuteMPXOperation: %s could not be written", path);
        unlink(path.c_str());
        return PI::ERR_GENERAL;
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
        gEcb.m_BackupName = name;
    }
    PI::CEvent event = CoreEvent(PI::EVT_CONFIGURATION_WRITTEN_TO_FILE);
    event.SetID(gEcb.m_MPXObject.GetID());
    event.SetPlaceHolder1(path);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "ExecuteMPXOperation()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(event);
    }
    RaiseChangeCount(gEcb.m_MPXObject);
    return PI::ERR_SUCCESS;
}

void IMPX_IMPL::GetMPXOperations(std::uint64_t objectId, std::vector<PI::COperation>& out) {
    out.clear();
    const std::uint64_t local = LocalNumber(objectId);
    const std::int32_t ok = PI::CONFIRMATION_OK;
    const std::int32_t warning = PI::CONFIRMATION_WARNING;
    switch (local) {
    case LOCAL_MULTIPLEXER: {
        std::string proposed;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "GetMPXOperations()", "gEcb.m_ConfigLock");
            proposed = FreeBackupName(gEcb.m_BackupName);
        }
        PI::COperation toFile =
            Offer(PI::OP_WRITE_CONFIGURATION_TO_FILE, 2, PI::ACCESS_WRITE, PI::CLIENT_GUI,
                  PI::CONFIRMATION_TYPING_ACCEPTANCE, PI::CONFIRM_WRITE_CONFIGURATION);
        PI::CProperty name(PI::PROP_STRING_PARAM, false);
        name.SetValue(proposed);
        toFile.GetProperties().push_back(name);
        out.push_back(toFile);
        for (std::int32_t id :
             {PI::OP_GET_EVENTS, PI::OP_GET_RESTART_EVENTS, PI::OP_GET_STORED_EVENTS}) {
            out.push_back(Offer(id, 6, PI::ACCESS_READ, 0));
        }
        for (std::int32_t id :
             {PI::OP_GET_WRITE_ACCESS, PI::OP_FORCE_WRITE_ACCESS, PI::OP_RELEASE_WRITE_ACCESS}) {
            out.push_back(Offer(id, 1, PI::ACCESS_WRITE, 0));
        }
        out.push_back(Offer(PI::OP_SEND_TEST_TRAP, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS, ok,
                            PI::CONFIRM_ACTION_SUCCEEDED));
        out.push_back(AddServerOffer(9, PI::CLIENT_COMMAND_LINE, PI::CONFIRMATION_NONE, 1));
        out.push_back(Offer(PI::OP_MODIFY_SERVER, 9, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE));
        out.push_back(Offer(PI::OP_DELETE_SERVER, 9, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE));
        out.push_back(WithText(
            Offer(PI::OP_SHOW_SERVERS, 2, PI::ACCESS_READ, PI::CLIENT_COMMAND_LINE), false));
        out.push_back(WithText(
            Offer(PI::OP_VERIFY_SERVER, 2, PI::ACCESS_READ, PI::CLIENT_COMMAND_LINE), false));
        out.push_back(Offer(PI::OP_WRITE_SNAPSHOT, 1, PI::ACCESS_READ, 0));
        break;
    }
    case LOCAL_FILE_LOG:
        out.push_back(Offer(PI::OP_CLEAR_LOG, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS,
                            PI::CONFIRMATION_TYPING_ACCEPTANCE, PI::CONFIRM_CLEAR_FILE_LOG));
        out.push_back(Offer(PI::OP_ROTATE_LOG, 1, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE,
                            warning, PI::CONFIRM_ROTATE_FILE_LOG));
        break;
    case LOCAL_SYSTEM:
        // The whole configuration as text, and its restore: what the command line's write and
        // restore verbs look for on this object. The write only reads: a member of the user
        // group may make a backup.
        out.push_back(
            WithText(Offer(PI::OP_WRITE_CONFIGURATION_TO_STRING, 2, PI::ACCESS_READ, 0), false));
        out.push_back(WithText(
            Offer(PI::OP_RESTORE_CONFIGURATION_FROM_STRING, 2, PI::ACCESS_WRITE, 0), true));
        out.push_back(RunOnAllOffer(PI::OP_START_MDC, PI::CONFIRM_START_MDC));
        out.push_back(RunOnAllOffer(PI::OP_START_CHECK, PI::CONFIRM_START_CHECK));
        out.push_back(RunOnAllOffer(PI::OP_START_PATROLREAD, PI::CONFIRM_START_PATROLREAD));
        out.push_back(RunOnAllOffer(PI::OP_RECALIBRATION, PI::CONFIRM_RECALIBRATION));
        out.push_back(AddServerOffer(2, PI::CLIENT_GUI, ok, PI::CONFIRM_ACTION_SUCCEEDED));
        out.push_back(Offer(PI::OP_ADD_LDAP_SERVER, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS));
        break;
    case LOCAL_SCHEDULER:
        out.push_back(Offer(PI::OP_HANDLE_TASK, 1, PI::ACCESS_WRITE, PI::CLIENT_GUI, warning,
                            PI::CONFIRM_MODIFY_TASK));
        out.push_back(Offer(PI::OP_RESET_ERROR_COUNTERS, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS,
                            warning, PI::CONFIRM_MODIFY_TASK));
        out.push_back(Offer(PI::OP_CREATE_TASK, 1, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE,
                            warning, PI::CONFIRM_CREATE_TASK));
        out.push_back(Offer(PI::OP_MODIFY_TASK, 1, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE,
                            warning, PI::CONFIRM_MODIFY_TASK));
        out.push_back(Offer(PI::OP_DELETE_TASK, 1, PI::ACCESS_WRITE, PI::CLIENT_COMMAND_LINE,
                            warning, PI::CONFIRM_DELETE_TASK));
        break;
    case LOCAL_MAIL_LOG:
        out.push_back(Offer(PI::OP_SEND_TEST_MAIL, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS, ok,
                            PI::CONFIRM_ACTION_SUCCEEDED));
        break;
    case LOCAL_HOSTS:
        out.push_back(AddServerOffer(2, PI::CLIENT_GUI, ok, PI::CONFIRM_ACTION_SUCCEEDED));
        out.push_back(AddServerOffer(9, PI::CLIENT_COMMAND_LINE, PI::CONFIRMATION_NONE, 1));
        break;
    case LOCAL_CAS:
        out.push_back(Offer(PI::OP_TEST_CAS_CONNECTION, 1, PI::ACCESS_READ, PI::ALL_CLIENTS, ok,
                            PI::CONFIRM_ACTION_SUCCEEDED));
        break;
    default:
        if (local >= FIRST_LDAP_NUMBER && local < 20) {
            out.push_back(Offer(PI::OP_TEST_LDAP_CONNECTION, 1, PI::ACCESS_READ, PI::ALL_CLIENTS,
                                ok, PI::CONFIRM_ACTION_SUCCEEDED));
            out.push_back(Offer(PI::OP_DELETE_LDAP_SERVER, 1, PI::ACCESS_WRITE, PI::ALL_CLIENTS,
                                warning, PI::CONFIRM_DELETE_LDAP_SERVER));
        }
        break;
    }
}

PI::_ERROR_CODE IMPX_IMPL::WriteConfigurationToFile(PI::COperation& operation) {
    const auto& parameters = operation.GetProperties();
    std::string requested;
    if (parameters.size() != 1 || parameters.front().GetType() != PI::TYPE_STRING ||
        parameters.front().GetValue(requested) != PI::ERR_SUCCESS) {
        return PI::ERR_INVALID_PARAMETER;
    }
    // The whole configuration as the system object's own operation writes it.
    PI::COperation toString;
    toString.SetID(PI::OP_WRITE_CONFIGURATION_TO_STRING);
    PI::CProperty text(PI::PROP_STRING_PARAM, false);
    text.SetValue(std::string());
    toString.GetProperties().push_back(text);
    TLX_TRACE(TRC_DETAILS, "ExecuteMPXOperation: WriteConfiguration ()");
    const PI::_ERROR_CODE result = ExecuteOperation(gEcb.m_SystemObject.GetID(), toString);
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    std::string configuration;
    toString.GetProperties().front().GetValue(configuration);
    return WriteConfigurationFile(requested, configuration);
}

PI::_ERROR_CODE IMPX_IMPL::mapSmtpError(std::int32_t error) {
    static const std::pair<std::int32_t, std::int32_t> table[] = {
        {0, PI::ERR_SUCCESS},
        {1, PI::ERR_SMTP_UNEXPECTED_CODE},
        {2, PI::ERR_SMTP_SERVICE_NOT_AVAILABLE},
        {3, PI::ERR_SMTP_STREAM},
        {4, PI::ERR_SMTP_HOSTNAME},
        {5, PI::ERR_SMTP_NOT_IMPLEMENTED},
        {6, PI::ERR_SMTP_ACTION_NOT_TAKEN},
        {7, PI::ERR_MEMORY_ERROR},
        {8, PI::ERR_SMTP_IN_PROCESSING},
        {9, PI::ERR_MEMORY_ERROR},
        {10, PI::ERR_SMTP_MAILBOX_UNAVAILABLE},
        {11, PI::ERR_SMTP_MAILBOX_NAME_NOT_ALLOWED},
        {12, PI::ERR_SMTP_BAD_SEQUENCE_OF_COMMAND},
        {13, PI::ERR_SMTP_USER_NOT_LOCAL},
        {14, PI::ERR_SMTP_TRANSACTION_FAILED},
        {15, PI::ERR_MEMORY_ERROR},
        {16, PI::ERR_SMTP_AUTH_NOT_SUPPORTED},
        {17, PI::ERR_INVALID_PARAMETER},
        {18, PI::ERR_SMTP_AUTH_REQUIRED},
        {19, PI::ERR_SMTP_AUTH_TOO_WEAK},
        {20, PI::ERR_SMTP_AUTH_TRANSITION_NEEDED},
        {21, PI::ERR_SMTP_AUTH_TEMPORARY_FAILURE},
        {22, PI::ERR_SMTP_AUTH_REQUIRED},
        {23, PI::ERR_SMTP_AUTH_TEMPORARY_FAILURE},
        {24, PI::ERR_SMTP_STARTTLS_NOT_SUPPORTED},
        {25, PI::ERR_SMTP_CONNECTION_REFUSED},
        {26, PI::ERR_SMTP_AUTH_AUTHENTICATION_FAILED},
        {27, PI::ERR_SMTP_SSL},
        {28, PI::ERR_SMTP_NO_RECIPIENT_MAIL},
        {29, PI::ERR_SMTP_NO_RECIPIENTS},
        {30, PI::ERR_SMTP_NO_MAILFROM},
        {31, PI::ERR_SMTP_NO_SUBJECT},
    };
    for (const auto& [mail, answer] : table) {
        if (mail == error) {
            return static_cast<PI::_ERROR_CODE>(answer);
        }
    }
    return PI::ERR_GENERAL;
}

PI::_ERROR_CODE IMPX_IMPL::CheckMPXOperation(std::uint64_t objectId, PI::COperation& operation) {
    const std::uint64_t local = LocalNumber(objectId);
    const std::int32_t id = operation.GetID();
    switch (local) {
    case LOCAL_MULTIPLEXER:
        if (id == PI::OP_WRITE_CONFIGURATION_TO_FILE) {
            auto& parameters = operation.GetProperties();
            std::string requested;
            if (parameters.size() != 1 || parameters.front().GetType() != PI::TYPE_STRING ||
                parameters.front().GetValue(requested) != PI::ERR_SUCCESS) {
                return PI::ERR_INVALID_PARAMETER;
            }
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
            parameters.front().SetValue(FreeBackupName(requested));
            return PI::ERR_SUCCESS;
        }
        if (id == PI::OP_SEND_TEST_TRAP) {
            CSyncGuard sg;
            EnterLock(gEcb.m_InstancesLock, sg, "CheckMPXOperation()", "gEcb.m_InstancesLock");
            const bool snmp = std::any_of(
                gEcb.m_Instances.begin(), gEcb.m_Instances.end(),
                [](const IMPX_IMPL* instance) { return instance->m_ModuleID == SNMP_MODULE_ID; });
            return snmp ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
        }
        return PI::ERR_SUCCESS;
    case LOCAL_FILE_LOG: {
        if (id != PI::OP_CLEAR_LOG && id != PI::OP_ROTATE_LOG) {
            return PI::ERR_INVALID_OPERATION;
        }
        std::int32_t logging = VALUE_DISABLED, method = LOG_ROTATION;
        std::string path;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
            logging = gEcb.m_FileLogging;
            method = gEcb.m_LogMethod;
            path = gEcb.m_LogFilePath;
        }
        // A clear removes the numbered files too, so right after a rotation (no current file
        // yet) it still has something to do.
        const bool allowed = logging == VALUE_ENABLED &&
                             (id == PI::OP_CLEAR_LOG ? LogFilesPresent(path)
                                                     : FileExists(path) && method == LOG_ROTATION);
        return allowed ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
    }
    case LOCAL_SYSTEM_LOG:
    case 7:
        return PI::ERR_INVALID_OBJECT_ID;
    case LOCAL_SYSTEM: {
        unsigned place = 0;
        std::int32_t busy = 0;
        if (RunOnAllPlace(id, place, busy)) {
            CSyncGuard sg;
            EnterLock(gEcb.m_CurrentObjectsLock, sg, "CheckMPXOperation()",
                      "gEcb.m_CurrentObjectsLock");
            return JobWorkerRunning(place) ? static_cast<PI::_ERROR_CODE>(busy) : PI::ERR_SUCCESS;
        }
        if (id == PI::OP_ADD_LDAP_SERVER) {
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
            return gEcb.m_CASState == VALUE_ENABLED &&
                           gEcb.m_LDAPServers.size() < TLX::Ldap::CLDAPServer::MAX_LDAP_SERVERS
                       ? PI::ERR_SUCCESS
                       : PI::ERR_GENERAL;
        }
        return PI::ERR_SUCCESS;
    }
    case LOCAL_SCHEDULER: {
        if (id != PI::OP_RESET_ERROR_COUNTERS) {
            return PI::ERR_INVALID_OPERATION;
        }
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "CheckMPXOperation()", "gEcb.m_TasksLock");
        const bool any =
            std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(), [](const PI::CTask& task) {
                return task.GetErrorCount() > 0 && task.GetStatus() != PI::VAL_MISSING;
            });
        return any ? PI::ERR_SUCCESS : PI::ERR_INVALID_OPERATION;
    }
    case LOCAL_MAIL_LOG: {
        if (id != PI::OP_SEND_TEST_MAIL) {
            return PI::ERR_INVALID_OPERATION;
        }
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
        return gEcb.m_MailLogging == VALUE_ENABLED && !gEcb.m_MailLogSMTPServer.empty() &&
                       gEcb.m_MailLogSMTPPort != 0 && !gEcb.m_MailLogRecipient.empty()
                   ? PI::ERR_SUCCESS
                   : PI::ERR_GENERAL;
    }
    case LOCAL_HOSTS:
        switch (id) {
        case PI::OP_ADD_SERVER:
        case PI::OP_MODIFY_SERVER:
        case PI::OP_DELETE_SERVER:
        case PI::OP_SHOW_SERVERS:
        case PI::OP_VERIFY_SERVER:
            return PI::ERR_SUCCESS;
        default:
            return PI::ERR_INVALID_OPERATION;
        }
    case LOCAL_CAS: {
        if (id != PI::OP_TEST_CAS_CONNECTION) {
            return PI::ERR_INVALID_OPERATION;
        }
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
        return gEcb.m_CASState == VALUE_ENABLED && !gEcb.m_CASServer.GetServer().empty()
                   ? PI::ERR_SUCCESS
                   : PI::ERR_GENERAL;
    }
    default: {
        const std::uint64_t n = local - FIRST_LDAP_NUMBER;
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "CheckMPXOperation()", "gEcb.m_ConfigLock");
        if (local < FIRST_LDAP_NUMBER || n >= gEcb.m_LDAPServers.size()) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        const bool enabled = gEcb.m_CASState == VALUE_ENABLED;
        switch (id) {
        case PI::OP_TEST_LDAP_CONNECTION:
            return enabled && !gEcb.m_LDAPServers[n]->GetServer().empty() ? PI::ERR_SUCCESS
                                                                          : PI::ERR_GENERAL;
        case PI::OP_DELETE_LDAP_SERVER:
            // Only the last server goes, and never the only one.
            return enabled && gEcb.m_LDAPServers.size() > 1 && n + 1 == gEcb.m_LDAPServers.size()
                       ? PI::ERR_SUCCESS
                       : PI::ERR_GENERAL;
        default:
            return PI::ERR_INVALID_OPERATION;
        }
    }
    }
}

PI::_ERROR_CODE IMPX_IMPL::ExecuteMPXOperation(std::uint64_t objectId, PI::COperation& operation) {
    const std::uint64_t local = LocalNumber(objectId);
    const std::int32_t id = operation.GetID();
    switch (local) {
    case LOCAL_MULTIPLEXER:
    case LOCAL_HOSTS:
        switch (id) {
        case PI::OP_ADD_SERVER:
            return AddServer(operation);
        case PI::OP_MODIFY_SERVER:
            return ModifyServer(operation);
        case PI::OP_DELETE_SERVER:
            return DeleteServer(operation);
        case PI::OP_SHOW_SERVERS:
            return ShowServers(operation);
        case PI::OP_VERIFY_SERVER:
            return VerifyServer(operation);
        default:
            break;
        }
        if (local == LOCAL_HOSTS) {
            return PI::ERR_INVALID_OPERATION;
        }
        switch (id) {
        case PI::OP_GET_EVENTS:
            return GetEvents(operation);
        case PI::OP_GET_RESTART_EVENTS:
            return GetRestartEvents(operation);
        case PI::OP_GET_STORED_EVENTS:
            return GetStoredEvents(operation);
        case PI::OP_GET_WRITE_ACCESS:
            return GetWriteAccess();
        case PI::OP_RELEASE_WRITE_ACCESS:
            return ReleaseWriteAccess();
        case PI::OP_FORCE_WRITE_ACCESS:
            return ForceWriteAccess();
        case PI::OP_SEND_TEST_TRAP:
            RaiseEvent(objectId, PI::EVT_TEST_TRAP, std::string());
            return PI::ERR_SUCCESS;
        case PI::OP_WRITE_CONFIGURATION_TO_FILE:
            return WriteConfigurationToFile(operation);
        case PI::OP_WRITE_SNAPSHOT:
            gEcb.m_SaveConfigEvent.Set();
            return PI::ERR_SUCCESS;
        default:
            return PI::ERR_INVALID_OPERATION;
        }
    case LOCAL_FILE_LOG:
        if (id == PI::OP_CLEAR_LOG) {
            return static_cast<PI::_ERROR_CODE>(ClearLog());
        }
        if (id == PI::OP_ROTATE_LOG) {
            gEcb.m_RotateEvent.Set();
            return PI::ERR_SUCCESS;
        }
        return PI::ERR_INVALID_OPERATION;
    case LOCAL_SYSTEM:
        switch (id) {
        case PI::OP_START_MDC:
        case PI::OP_START_CHECK:
        case PI::OP_RECALIBRATION:
        case PI::OP_START_PATROLREAD:
            return RunOnAll(operation);
        case PI::OP_ADD_SERVER:
        case PI::OP_HANDLE_HOST:
            return AddServer(operation);
        case PI::OP_ADD_LDAP_SERVER:
            return AddLdapServer();
        default:
            return PI::ERR_INVALID_OPERATION;
        }
    case LOCAL_SCHEDULER:
        if (id != PI::OP_RESET_ERROR_COUNTERS) {
            return PI::ERR_INVALID_OPERATION;
        }
        // A reset that cannot be kept changes nothing.
        return ResetErrorCounters(*this) ? PI::ERR_SUCCESS : PI::ERR_FILE_OPEN_FAILED;
    case LOCAL_MAIL_LOG:
        return id == PI::OP_SEND_TEST_MAIL ? SendTestMailAnswer() : PI::ERR_INVALID_OPERATION;
    case LOCAL_CAS: {
        if (id != PI::OP_TEST_CAS_CONNECTION) {
            return PI::ERR_INVALID_OPERATION;
        }
        TLX::Ldap::CCASServer cas;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_ConfigLock, sg, "ExecuteMPXOperation()", "gEcb.m_ConfigLock");
            cas = gEcb.m_CASServer;
        }
        return cas.TestConnection() == 1 ? PI::ERR_SUCCESS : PI::ERR_CONNECTION_FAILED;
    }
    case LOCAL_SYSTEM_LOG:
        return PI::ERR_INVALID_OPERATION;
    default: {
        if (local < FIRST_LDAP_NUMBER) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        const std::uint64_t n = local - FIRST_LDAP_NUMBER;
        if (id == PI::OP_DELETE_LDAP_SERVER) {
            return DeleteLdapServer(n);
        }
        boost::shared_ptr<TLX::Ldap::CLDAPServer> server;
        if (!LdapServerCopy(n, server)) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        if (id != PI::OP_TEST_LDAP_CONNECTION) {
            return PI::ERR_INVALID_OPERATION;
        }
        return server->TestConnection() == 1 ? PI::ERR_SUCCESS : PI::ERR_CONNECTION_FAILED;
    }
    }
}

} // namespace MPX
