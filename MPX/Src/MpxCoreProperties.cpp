// The properties of the core's own objects and of the tasks, with the metadata the clients show
// and edit them by (settable flag, limits, choices, units, name and help ids, confirmations and
// the client kinds that show them). Every value comes from gEcb at the moment of the call; the
// settings, the CAS settings and the directory servers are read under m_ConfigLock as one state.
#include "Linux/MpxHostNames_Linux.h"
#include "MPX.h"
#include "MpxCoreSettings.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxSystemInfo.h"

#include <algorithm>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// The client masks of the core's properties: every kind but 0x20, only 0x20, and none.
constexpr std::uint32_t MASK_MOST = 0xFFFFFFDF;
constexpr std::uint32_t MASK_0X20 = 0x20;
constexpr std::uint32_t MASK_NONE = 0;
constexpr std::uint32_t WHOLE_LIST = 0xFFFFFFFF;
// The address lists are read again at most this often.
constexpr std::uint64_t ADDRESS_REFRESH_MS = 120000;

const std::vector<int> STATUS_LIST = {PI::VAL_OPERATIONAL, PI::VAL_INITIALIZING, PI::VAL_FAILED,
                                      PI::VAL_TERMINATING};
const std::vector<int> SUMMARY_LIST = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED};
const std::vector<int> SWITCH_LIST = {PI::VAL_ENABLED, PI::VAL_DISABLED};
const std::vector<int> METHOD_LIST = {PI::VAL_ROUND_ROBIN, PI::VAL_LOG_ROTATION};
const std::vector<int> LEVEL_LIST = {PI::VAL_DEBUG, PI::VAL_INFORMATION, PI::VAL_WARNING,
                                     PI::VAL_ERROR};
const std::vector<int> DESTINATION_LIST = {PI::VAL_APPLICATION_EVENT_LOG, PI::VAL_SYSTEM_EVENT_LOG,
                                           PI::VAL_VAR_LOG_MESSAGES, PI::VAL_ADM_LOG_MESSAGES};
const std::vector<int> PROTOCOL_LIST = {PI::VAL_SMTP, PI::VAL_SMTPS};
const std::vector<int> VALIDATE_LIST = {PI::VAL_VALIDATE, PI::VAL_SERVICEVALIDATE};
const std::vector<int> CONFIGURABILITY_LIST = {PI::VAL_CAN_BE_CONFIGURED,
                                               PI::VAL_CANNOT_BE_CONFIGURED};
const std::vector<int> TASK_STATUS_LIST = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR};

// Collects the properties asked for: all (id 1) or the one of that id.
class CCollector {
public:
    CCollector(std::vector<PI::CProperty>& out, std::int32_t asked) : m_Out(out), m_Asked(asked) {}

    bool Wants(std::int32_t id) const { return m_Asked == 1 || m_Asked == id; }

    // A property of the id with its settable flag, help id and mask.
    PI::CProperty* Add(std::int32_t id, bool settable, std::int32_t help,
                       std::uint32_t mask = KEEP_MASK) {
        if (!Wants(id)) {
            return nullptr;
        }
        PI::CProperty property(id, settable);
        if (help != 0) {
            property.SetHelpPathID(help);
        }
        if (mask != KEEP_MASK) {
            property.SetSupportedClients(mask);
        }
        m_Out.push_back(property);
        return &m_Out.back();
    }

    void Text(std::int32_t id, const std::string& value, bool settable, std::int32_t help,
              std::uint32_t mask = KEEP_MASK, std::uint64_t minLength = 0,
              std::uint64_t maxLength = 255) {
        if (PI::CProperty* p = Add(id, settable, help, mask)) {
            p->SetValue(value);
            if (settable) {
                p->SetMinStringLength(minLength);
                p->SetMaxStringLength(maxLength);
            }
        }
    }

    void Choice(std::int32_t id, int value, const std::vector<int>& list, bool settable,
                std::int32_t help, std::uint32_t mask = KEEP_MASK) {
        if (PI::CProperty* p = Add(id, settable, help, mask)) {
            p->SetValue(value, list);
        }
    }

    // A number of the core's settings, with the range of its setting.
    void Range(std::int32_t id, int value, const NUMBER_SETTING& setting, std::int32_t help,
               std::uint32_t mask = KEEP_MASK, std::int32_t units = 0) {
        Range(id, value, static_cast<int>(setting.minimum), static_cast<int>(setting.maximum), help,
              mask, units);
    }

    void Range(std::int32_t id, int value, int minimum, int maximum, std::int32_t help,
               std::uint32_t mask = KEEP_MASK, std::int32_t units = 0) {
        if (PI::CProperty* p = Add(id, true, help, mask)) {
            p->SetValue(value, minimum, maximum, 1);
            if (units != 0) {
                p->SetUnits(units);
            }
        }
    }

    // The property just added when it has that id, else null.
    PI::CProperty* Last(std::int32_t id) {
        return !m_Out.empty() && m_Out.back().GetID() == id ? &m_Out.back() : nullptr;
    }

    // A mask no property is given: the property keeps its default.
    static constexpr std::uint32_t KEEP_MASK = 0xFFFFFFFE;

private:
    std::vector<PI::CProperty>& m_Out;
    std::int32_t m_Asked;
};

std::uint32_t ShownWhen(bool condition) {
    return condition ? MASK_MOST : MASK_NONE;
}

std::int32_t LevelValue(std::int32_t level) {
    return level == LEVEL_DEBUG || level == LEVEL_INFORMATION || level == LEVEL_WARNING
               ? level
               : LEVEL_ERROR;
}

void Multiplexer(CCollector& c, bool writeAccess) {
    c.Text(PI::PROP_NAME, "Velmaris Corvane", false, 0);
    if (PI::CProperty* p = c.Add(PI::PROP_WRITE_ACCESS, false, 0, MASK_NONE)) {
        p->SetValue(writeAccess);
    }
    c.Text(PI::PROP_VERSION, "7.10.2", false, 23370);
    if (PI::CProperty* p = c.Last(PI::PROP_VERSION)) {
        p->SetNlsID(PI::PROP_VERSION);
    }
    c.Text(PI::PROP_BACKUP_NAME, gEcb.m_BackupName, true, 23363, CCollector::KEEP_MASK, 5, 255);
    c.Choice(PI::PROP_STATUS, gEcb.m_Status, STATUS_LIST, false, 23369);
    const struct {
        std::int32_t id;
        std::int32_t help;
        std::int32_t all;
        std::int32_t local;
    } summaries[] = {
        {PI::PROP_OVERALL_STATUS, 23365, gEcb.m_SystemStatus, gEcb.m_LocalSystemStatus},
        {PI::PROP_ADAPTER_STATUS, 23362, gEcb.m_AdapterStatus, gEcb.m_LocalAdapterStatus},
        {PI::PROP_LOGICAL_DRIVE_STATUS, 23364, gEcb.m_LogicalDriveStatus,
         gEcb.m_LocalLogicalDriveStatus},
        {PI::PROP_PHYSICAL_DRIVE_STATUS, 23366, gEcb.m_PhysicalDriveStatus,
         gEcb.m_LocalPhysicalDriveStatus},
    };
    for (const auto& summary : summaries) {
        c.Choice(summary.id, summary.all, SUMMARY_LIST, false, summary.help, MASK_MOST);
        c.Choice(summary.id, summary.local, SUMMARY_LIST, false, summary.help, MASK_0X20);
    }
    c.Range(PI::PROP_POLL_INTERVAL, static_cast<int>(gEcb.m_PollInterval), POLL_INTERVAL_SETTING,
            23367, CCollector::KEEP_MASK, PI::UNITS_SECOND);
    c.Range(PI::PROP_SENSE_LOG_DELAY, static_cast<int>(gEcb.m_SenseLogDelay),
            SENSE_LOG_DELAY_SETTING, 23368, CCollector::KEEP_MASK, PI::UNITS_MINUTE);
}

void FileLog(CCollector& c) {
    const std::uint32_t mask = ShownWhen(gEcb.m_FileLogging == VALUE_ENABLED);
    c.Choice(PI::PROP_LOGGING, gEcb.m_FileLogging, SWITCH_LIST, true, 23202);
    c.Choice(PI::PROP_TEXT_LOGGING, gEcb.m_TextFileLogging, SWITCH_LIST, true, 23207, mask);
    c.Text(PI::PROP_FILE_NAME, gEcb.m_LogFileName, true, 23200, mask, 5, 255);
    c.Range(PI::PROP_FILE_SIZE, static_cast<int>(gEcb.m_FileSize), FILE_SIZE_SETTING, 23201, mask,
            PI::UNITS_MEGABYTE);
    c.Choice(PI::PROP_LOG_METHOD, gEcb.m_LogMethod, METHOD_LIST, true, 23204, mask);
    c.Range(PI::PROP_MAX_ROTATE, static_cast<int>(gEcb.m_FileRotate), FILE_ROTATE_SETTING, 23206,
            mask);
    c.Choice(PI::PROP_LOG_LEVEL, LevelValue(gEcb.m_FileLogLevel), LEVEL_LIST, true, 23203, mask);
}

void SystemLog(CCollector& c) {
    const std::uint32_t mask = ShownWhen(gEcb.m_SystemLogging == VALUE_ENABLED);
    c.Choice(PI::PROP_LOGGING, gEcb.m_SystemLogging, SWITCH_LIST, true, 23389);
    c.Choice(PI::PROP_LOG_LEVEL, LevelValue(gEcb.m_SystemLogLevel), LEVEL_LIST, true, 23391, mask);
    c.Choice(PI::PROP_LOG_DESTINATION, PI::VAL_APPLICATION_EVENT_LOG, DESTINATION_LIST, false,
             23390, mask);
}

void System(CCollector& c) {
    if (!gEcb.m_HostName.empty()) {
        c.Text(PI::PROP_NAME, gEcb.m_HostName, false, 23392);
    }
    c.Choice(PI::PROP_STATUS, gEcb.m_Status, STATUS_LIST, false, 0, MASK_NONE);
    const TLXX::COSInfo_Win os;
    const struct {
        std::int32_t id;
        bool (TLXX::COSInfo_Win::*getter)(std::string&) const;
        std::int32_t help;
    } texts[] = {
        {PI::PROP_VENDOR, &TLXX::COSInfo_Win::GetOSVendor, 23272},
        {PI::PROP_OS_PRODUCT, &TLXX::COSInfo_Win::GetOSProduct, 23271},
        {PI::PROP_OS_EDITION, &TLXX::COSInfo_Win::GetOSEdition, 23267},
        {PI::PROP_VERSION, &TLXX::COSInfo_Win::GetOSVersion, 23273},
        {PI::PROP_OS_SERVICE_PACK, &TLXX::COSInfo_Win::GetOSServicePack, 23269},
        {PI::PROP_OS_BUILD_NUMBER, &TLXX::COSInfo_Win::GetOSBuildNumber, 23266},
        {PI::PROP_OS_FEATURES, &TLXX::COSInfo_Win::GetOSFeatures, 23268},
        {PI::PROP_PROCESSOR_ARCHITECTURE, &TLXX::COSInfo_Win::GetProcessorArchitecture, 23270},
    };
    for (const auto& text : texts) {
        std::string value;
        if (!c.Wants(text.id) || !(os.*text.getter)(value)) {
            continue;
        }
        c.Text(text.id, value, false, text.help);
        if (PI::CProperty* added = c.Last(PI::PROP_OS_PRODUCT)) {
            added->SetNlsID(PI::TITLE_PRODUCT);
        }
    }
    gEcb.RefreshHostAddresses();
    const struct {
        std::int32_t id;
        const std::vector<std::string>* list;
        std::int32_t help;
    } lists[] = {
        {PI::PROP_IP_ADDRESS, &gEcb.m_LocalIPv4Addresses, 23388},
        {PI::PROP_IP6_ADDRESS, &gEcb.m_LocalIPv6Addresses, 23388},
        {PI::PROP_FQDN, &gEcb.m_LocalNames, 23387},
    };
    for (const auto& list : lists) {
        if (list.list->empty()) {
            continue;
        }
        if (PI::CProperty* p = c.Add(list.id, false, list.help)) {
            p->SetValue(*list.list, WHOLE_LIST);
        }
    }
    const std::uint32_t groups = ShownWhen(gEcb.m_CASState == VALUE_DISABLED);
    c.Text(PI::PROP_RAID_ADMIN_GROUP, gEcb.m_RaidAdminGroup, true, 23393, groups, 0, 255);
    if (PI::CProperty* p = c.Last(PI::PROP_RAID_ADMIN_GROUP)) {
        p->SetConfirmationType(PI::CONFIRMATION_WARNING);
        p->SetConfirmationID(PI::CONFIRM_CHANGE_ADMIN_GROUP);
    }
    c.Text(PI::PROP_RAID_USER_GROUP, gEcb.m_RaidUserGroup, true, 23394, groups, 0, 255);
    if (PI::CProperty* p = c.Last(PI::PROP_RAID_USER_GROUP)) {
        p->SetConfirmationType(PI::CONFIRMATION_WARNING);
        p->SetConfirmationID(PI::CONFIRM_CHANGE_USER_GROUP);
    }
    c.Choice(PI::PROP_SINGLE_SIGN_ON, gEcb.m_CASState, SWITCH_LIST, true, 23395);
    if (PI::CProperty* p = c.Last(PI::PROP_SINGLE_SIGN_ON)) {
        const bool disabled = gEcb.m_CASState == VALUE_DISABLED;
        p->SetConfirmationType(disabled ? PI::CONFIRMATION_WARNING : PI::CONFIRMATION_NONE);
        p->SetConfirmationID(disabled ? PI::CONFIRM_ENABLE_SINGLE_SIGN_ON : 1);
    }
}

void MailLog(CCollector& c) {
    const std::uint32_t mask = ShownWhen(gEcb.m_MailLogging == VALUE_ENABLED);
    c.Choice(PI::PROP_LOGGING, gEcb.m_MailLogging, SWITCH_LIST, true, 23256);
    c.Choice(PI::PROP_LOG_LEVEL, LevelValue(gEcb.m_MailLogLevel), LEVEL_LIST, true, 23257, mask);
    c.Text(PI::PROP_SMTP_SERVER, gEcb.m_MailLogSMTPServer, true, 23264, mask);
    c.Range(PI::PROP_SMTP_PORT, static_cast<int>(gEcb.m_MailLogSMTPPort), SMTP_PORT_SETTING, 23262,
            mask);
    c.Choice(PI::PROP_SMTP_PROTOCOL,
             gEcb.m_MailLogSMTPProtocol == "smtps" ? PI::VAL_SMTPS : PI::VAL_SMTP, PROTOCOL_LIST,
             true, 23263, mask);
    c.Text(PI::PROP_RECIPIENT, gEcb.m_MailLogRecipient, true, 23259, mask, 0, 1023);
    c.Text(PI::PROP_SENDER, gEcb.m_MailLogSender, true, 23260, mask);
    c.Text(PI::PROP_SENDER_DESCRIPTION, gEcb.m_MailLogSenderDescription, true, 23261, mask);
    c.Text(PI::PROP_USERNAME, gEcb.m_MailLogUsername, true, 23265, mask);
    // Only the stored form leaves the core; writing it back unchanged keeps the password.
    c.Text(PI::PROP_PASSWORD, gEcb.m_MailLogPassword, true, 23258, mask);
    if (PI::CProperty* p = c.Last(PI::PROP_PASSWORD)) {
        p->SetSubType(PI::SUBTYPE_PASSWORD);
    }
}

void Cas(CCollector& c) {
    TLX::Ldap::CCASServer& cas = gEcb.m_CASServer;
    const std::uint32_t mask = ShownWhen(gEcb.m_CASState == VALUE_ENABLED);
    const struct {
        std::int32_t id;
        std::string value;
        std::int32_t name;
        std::int32_t help;
    } texts[] = {
        {PI::PROP_CAS_SERVER, cas.GetServer(), PI::TITLE_SERVER, 23384},
        {PI::PROP_CAS_BASE_URL, cas.GetContextRoot(), PI::TITLE_BASE_URL, 23382},
        {PI::PROP_CAS_URI_LOGIN, cas.GetURILogin(), PI::TITLE_URI_LOGIN, 23385},
    };
    auto named = [&c](std::int32_t id, std::int32_t name) {
        if (PI::CProperty* p = c.Last(id)) {
            p->SetNlsID(name);
        }
    };
    c.Text(texts[0].id, texts[0].value, true, texts[0].help, mask);
    named(texts[0].id, texts[0].name);
    c.Range(PI::PROP_CAS_PORT_NUMBER, static_cast<int>(cas.GetPortNumber()), 1, 10000, 23383, mask);
    named(PI::PROP_CAS_PORT_NUMBER, PI::PROP_PORT_NUMBER);
    for (std::size_t i = 1; i < 3; ++i) {
        c.Text(texts[i].id, texts[i].value, true, texts[i].help, mask);
        named(texts[i].id, texts[i].name);
    }
    c.Choice(PI::PROP_CAS_URI_SERVICEVALIDATE,
             cas.GetURIServiceValidate() == "/validate" ? PI::VAL_VALIDATE
                                                        : PI::VAL_SERVICEVALIDATE,
             VALIDATE_LIST, true, 23386, mask);
    named(PI::PROP_CAS_URI_SERVICEVALIDATE, PI::TITLE_URI_SERVICEVALIDATE);
}

void Ldap(CCollector& c, const TLX::Ldap::CLDAPServer& server) {
    const std::uint32_t mask = ShownWhen(gEcb.m_CASState == VALUE_ENABLED);
    auto named = [&c](std::int32_t id, std::int32_t name) {
        if (PI::CProperty* p = c.Last(id)) {
            p->SetNlsID(name);
        }
    };
    c.Text(PI::PROP_LDAP_DOMAIN, server.GetDomain(), true, 23372, mask);
    named(PI::PROP_LDAP_DOMAIN, PI::TITLE_DOMAIN);
    c.Text(PI::PROP_LDAP_SERVER, server.GetServer(), true, 23377, mask);
    named(PI::PROP_LDAP_SERVER, PI::TITLE_SERVER);
    c.Range(PI::PROP_LDAP_PORT_NUMBER, static_cast<int>(server.GetPortNumber()), 1, 10000, 23373,
            mask);
    named(PI::PROP_LDAP_PORT_NUMBER, PI::PROP_PORT_NUMBER);
    c.Choice(PI::PROP_LDAP_NONSECURE, server.GetNonSecure() ? PI::VAL_ENABLED : PI::VAL_DISABLED,
             SWITCH_LIST, true, 23374, mask);
    if (PI::CProperty* p = c.Last(PI::PROP_LDAP_NONSECURE)) {
        p->SetConfirmationType(server.GetNonSecure() ? PI::CONFIRMATION_NONE
                                                     : PI::CONFIRMATION_WARNING);
        p->SetConfirmationID(server.GetNonSecure() ? 1 : PI::CONFIRM_ENABLE_LDAP_NONSECURE);
    }
    c.Range(PI::PROP_LDAP_PORT_NONSECURE, static_cast<int>(server.GetPortNumberNonSecure()), 1,
            10000, 23375, mask);
    c.Text(PI::PROP_LDAP_BASE_DN, server.GetBaseDN(), true, 23371, mask);
    c.Text(PI::PROP_LDAP_ROLE_DN, server.GetVelmarisRDN(), true, 23376, mask);
    c.Text(PI::PROP_LDAP_USER_SEARCH_BASE, server.GetUserSearchBase(), true, 23378, mask);
    c.Text(PI::PROP_LDAP_USER_SEARCH_FILTER, server.GetUserSearchFilter(), true, 23379, mask);
    c.Text(PI::PROP_USERNAME, server.GetUsername(), true, 23381, mask);
    c.Text(PI::PROP_PASSWORD, server.GetPassword(), true, 23380, mask);
    if (PI::CProperty* p = c.Last(PI::PROP_PASSWORD)) {
        p->SetSubType(PI::SUBTYPE_PASSWORD);
    }
}

bool Missing(const PI::CTask& task) {
    return task.GetStatus() == PI::VAL_MISSING;
}

// The path of the task's object; a task whose object is gone becomes a missing task. The caller
// holds m_CurrentObjectsLock and m_TasksLock.
std::string TaskPath(PI::CTask& task) {
    if (Missing(task)) {
        return task.GetObjectPath();
    }
    std::string path;
    IMPX_IMPL::GetObjectPath(task.GetObjectID(), path);
    if (path.empty()) {
        TLX_TRACE(TRC_DETAILS,
                  "Task %s will be set to missing because object %s is currently not found in "
                  "the system",
                  path, task.GetObjectPath());
        task.SetObjectID(gEcb.m_SystemObject.GetID());
        task.SetStatus(PI::VAL_MISSING);
        task.SetErrorCount(5);
        task.SetChangeCount(task.GetChangeCount() + 1);
        gEcb.m_SchedulerObject.IncrementChangeCount();
        gEcb.m_MPXEvent.Set();
    }
    return path;
}

void Scheduler(CCollector& c) {
    PI::CProperty* p = c.Add(PI::PROP_SCHEDULE_TASKS, true, 0, 2);
    if (p == nullptr) {
        return;
    }
    TLX::XML::xml_document document;
    TLX::XML::xml_node tasks = document.append_child("Tasks");
    TLX::XML::xml_node header = tasks.append_child("Header");
    header.append_attribute("Type") = "id";
    header.append_attribute("i1") = static_cast<int>(PI::HEADING_TASKNAME);
    header.append_attribute("s2") = static_cast<int>(PI::PROP_OBJECT);
    header.append_attribute("d3") = static_cast<int>(PI::PROP_NEXT_EXEC);
    for (PI::CTask& task : ShownTasks()) {
        const std::string path = TaskPath(task);
        TLX::XML::xml_node entry = tasks.append_child("Entry");
        entry.append_attribute("string1") = CatalogueText(task.GetOperationID()).c_str();
        entry.append_attribute("string2") = path.c_str();
        entry.append_attribute("date3") = static_cast<unsigned long long>(task.GetNextTime());
        const std::int32_t state = TaskState(task);
        entry.append_attribute("Status") = state == PI::VAL_ERROR     ? "error"
                                           : state == PI::VAL_WARNING ? "warning"
                                                                      : "ok";
    }
    p->SetValue(document);
}

// Removes the task whose object is gone. DeleteTask would run the scheduler pass, which takes
// m_PluginsLock, a lock the caller may not take while it holds m_CurrentObjectsLock; the snapshot
// follows through its request event instead.
void ForgetTask(std::vector<PI::CTask>::iterator task) {
    TLX_TRACE(TRC_DETAILS, "Before DeleteTask ()");
    ShownTasks().erase(task);
    gEcb.m_SchedulerObject.IncrementChangeCount();
    gEcb.m_SaveConfigEvent.Set();
    gEcb.m_MPXEvent.Set();
    TLX_TRACE(TRC_DETAILS, "After DeleteTask ()");
}

PI::_ERROR_CODE Task(CCollector& c, std::uint64_t id) {
    std::vector<PI::CTask>& tasks = ShownTasks();
    for (auto task = tasks.begin(); task != tasks.end();) {
        if (task->GetID() != id) {
            ++task;
            continue;
        }
        std::string path;
        if (c.Wants(PI::PROP_OBJECT)) {
            path = TaskPath(*task);
            if (path.empty()) {
                ForgetTask(task);
                task = tasks.begin();
                continue;
            }
        }
        if (c.Wants(PI::PROP_OBJECT_ID) && task->GetObjectIDInternal().empty()) {
            ForgetTask(task);
            task = tasks.begin();
            continue;
        }
        c.Text(PI::PROP_NAME, CatalogueText(task->GetOperationID()), false, 23397);
        c.Text(PI::PROP_OBJECT, path, false, 23399);
        c.Text(PI::PROP_OBJECT_ID, task->GetObjectIDInternal(), false, 0, MASK_NONE);
        const std::pair<std::int32_t, std::uint64_t> numbers[] = {
            {PI::PROP_TARGET_ID, static_cast<std::uint64_t>(task->GetOperationID())},
            {PI::PROP_RULE_TYPE, task->GetRule()},
            {PI::PROP_RULE_EVERY, task->GetEveryCount()},
            {PI::PROP_STARTTIME, task->GetNextTime()},
        };
        for (const auto& [property, value] : numbers) {
            if (PI::CProperty* p = c.Add(property, false, 0, MASK_NONE)) {
                p->SetValue(value);
            }
        }
        c.Choice(PI::PROP_CONFIGURABILITY,
                 task->IsEditable() ? PI::VAL_CAN_BE_CONFIGURED : PI::VAL_CANNOT_BE_CONFIGURED,
                 CONFIGURABILITY_LIST, false, 23396);
        const std::int32_t state = TaskState(*task);
        c.Choice(PI::PROP_STATUS, state, TASK_STATUS_LIST, false, 23400);
        if (PI::CProperty* p = c.Last(PI::PROP_STATUS)) {
            p->SetIconPathID(state == PI::VAL_ERROR     ? 24134
                             : state == PI::VAL_WARNING ? 24135
                                                        : 24133);
        }
        return PI::ERR_SUCCESS;
    }
    return PI::ERR_INVALID_OBJECT_ID;
}

} // namespace

PI::_ERROR_CODE IMPX_IMPL::GetMPXProperties(std::uint64_t objectId, std::vector<PI::CProperty>& out,
                                            std::int32_t propertyId) {
    out.clear();
    const std::uint64_t local = objectId & 0xFFFFFFFFFFFFULL;
    TLX::Threading::CThrowState ts;
    try {
        const bool tasks = local == 4 || local >= 20;
        CSyncGuard objects;
        CSyncGuard taskList;
        // The status summaries of the multiplexer are the current objects' too.
        if (tasks || local == 0) {
            EnterLock(gEcb.m_CurrentObjectsLock, objects, "GetMPXProperties()",
                      "gEcb.m_CurrentObjectsLock");
        }
        if (tasks) {
            EnterLock(gEcb.m_TasksLock, taskList, "GetMPXProperties()", "gEcb.m_TasksLock");
        }
        bool writeAccess = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_InstancesLock, sg, "GetMPXProperties()", "gEcb.m_InstancesLock");
            writeAccess = m_WriteAccess &&
                          std::find(gEcb.m_Instances.begin(), gEcb.m_Instances.end(), this) !=
                              gEcb.m_Instances.end();
        }
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "GetMPXProperties()", "gEcb.m_ConfigLock");
        CCollector c(out, propertyId);
        switch (local) {
        case 0:
            Multiplexer(c, writeAccess);
            return PI::ERR_SUCCESS;
        case 1:
            FileLog(c);
            return PI::ERR_SUCCESS;
        case 2:
            SystemLog(c);
            return PI::ERR_SUCCESS;
        case 3:
            System(c);
            return PI::ERR_SUCCESS;
        case 4:
            Scheduler(c);
            return PI::ERR_SUCCESS;
        case 5:
            MailLog(c);
            return PI::ERR_SUCCESS;
        case 8:
            Cas(c);
            return PI::ERR_SUCCESS;
        default:
            if (local >= FIRST_LDAP_NUMBER && local < 20) {
                const std::uint64_t n = local - FIRST_LDAP_NUMBER;
                if (n >= gEcb.m_LDAPServers.size()) {
                    return PI::ERR_INVALID_OBJECT_ID;
                }
                Ldap(c, *gEcb.m_LDAPServers[n]);
                return PI::ERR_SUCCESS;
            }
            if (local >= 20) {
                const PI::_ERROR_CODE result = Task(c, objectId);
                if (result != PI::ERR_SUCCESS) {
                    out.clear();
                }
                return result;
            }
            return PI::ERR_INVALID_OBJECT_ID;
        }
    } catch (unsigned) {
        out.clear();
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::GetMPXProperty(std::uint64_t objectId, PI::CProperty& property) {
    std::vector<PI::CProperty> found;
    const PI::_ERROR_CODE result = GetMPXProperties(objectId, found, property.GetID());
    if (found.empty()) {
        return PI::ERR_GENERAL;
    }
    property = found.front();
    return result;
}

std::string CatalogueText(std::int32_t id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, false);
    return text;
}

void CDLL_Ecb_MPX::RefreshHostAddresses() {
    const std::uint64_t now = TLX::Misc::now();
    if (m_LocalNamesTime != 0 && now - m_LocalNamesTime < ADDRESS_REFRESH_MS) {
        return;
    }
    // A name that does not resolve is not asked again for two minutes either.
    Linux::HostAddresses(m_HostName, m_LocalNames, m_LocalIPv4Addresses, m_LocalIPv6Addresses);
    m_LocalNamesTime = now;
}

} // namespace MPX
