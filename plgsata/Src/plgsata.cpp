// The AHCI plugin's interface object: module identity, exports, settings, the routing of the
// object commands and the plugin object's properties and database row.
#include "plgsata.h"

#include "Storage.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace NAMESPACE_plgsata {

namespace {

using TLX::Language_Support::CLanguageSupport;

// The message file's built-in strings and the module's one error, 0x21310001 (module 305,
// message 1), shown with string 0.
constexpr const char* MESSAGE_STRINGS[] = {"General error in plgsata plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x21310001, 0}, {0, 0}};

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("plgsata.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                    1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";

std::string PluginUniqueID() {
    return "Plugin:ID=" + std::to_string(MODULE_ID);
}

// A settings value by the rules of ParseSettingNumber, or the default.
std::uint32_t ReadNumber(const PI::CConfigFile& file, const char* key, std::uint32_t fallback) {
    std::string text;
    std::uint32_t value = fallback;
    if (file.ReadKeyValue(key, text, -1, -1) == PI::ERR_SUCCESS &&
        ParseSettingNumber(text, value)) {
        return value;
    }
    return fallback;
}

CReportTime ReadReportTime(const PI::CConfigFile& file, const char* key, std::uint32_t hour) {
    std::string text;
    if (file.ReadKeyValue(key, text, -1, -1) != PI::ERR_SUCCESS) {
        return CReportTime{hour, 0};
    }
    return ParseReportTime(text, hour);
}

PI::COperation GetEventsOperation() {
    return PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
}

} // namespace

bool ParseSettingNumber(const std::string& text, std::uint32_t& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t digits = at;
    std::uint64_t number = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (number > 0xFFFFFFFFULL) {
            return false;
        }
        ++at;
    }
    if (at == digits || at != text.size()) {
        return false;
    }
    // A minus sign wraps the number as the standard unsigned conversion does.
    value = negative ? static_cast<std::uint32_t>(0 - number) : static_cast<std::uint32_t>(number);
    return true;
}

CReportTime ParseReportTime(const std::string& text, std::uint32_t defaultHour) {
    const std::size_t colon = text.find(':');
    const std::string hourText = text.substr(0, colon);
    const std::string minuteText = colon == std::string::npos ? text : text.substr(colon + 1);
    CReportTime time{defaultHour, 0};
    std::uint32_t value = 0;
    if (ParseSettingNumber(hourText, value)) {
        time.m_Hour = value >= 23 ? 23 : value;
    }
    if (ParseSettingNumber(minuteText, value)) {
        time.m_Minute = value >= 59 ? 59 : value;
    }
    return time;
}

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Storage(getDatabasePointer()) {
    m_ConfigFile.SetFileName("plgsata.ini");
    PI::CConfigFile customOptions;
    customOptions.SetFileName("CustomOpts.ini");
    m_Settings.m_WearLevelThreshold = ReadNumber(customOptions, "WearLevelThreshold", 95);
    m_Settings.m_ReservedCellsThreshold = ReadNumber(customOptions, "ReservedCellsThreshold", 10);
    m_Settings.m_SnmpTrapReportTime1 = ReadReportTime(customOptions, "SnmpTrapReportTime1", 11);
    m_Settings.m_SnmpTrapReportTime2 = ReadReportTime(customOptions, "SnmpTrapReportTime2", 23);
    m_PollInterval.Read(m_ConfigFile);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave the worker running on
    // a destroyed object.
    if (!Abandoned()) {
        DeInitialize();
    }
}

const CAHCIAdapter* IPLUGINAPI_IMPL::FindAdapter(std::uint64_t objectId) const {
    for (const CAHCIAdapter& adapter : m_Adapters) {
        if (adapter.GetID() == objectId) {
            return &adapter;
        }
    }
    return nullptr;
}

const CAHCIPhysicalDrive* IPLUGINAPI_IMPL::FindDrive(std::uint64_t objectId) const {
    for (const CAHCIPhysicalDrive& drive : m_PhysicalDrives) {
        if (drive.GetID() == objectId) {
            return &drive;
        }
    }
    return nullptr;
}

void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {});
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    AddObjectKind(PI::CObjectKind<PI::CObject>{
        .find =
            [this](std::uint64_t id) {
                return m_Plugin.GetType() == PI::OBJ_PLUGIN && id == m_Plugin.GetID() ? &m_Plugin
                                                                                      : nullptr;
            },
        .properties =
            [this](PI::CObject&, std::int32_t id, std::vector<PI::CProperty>& properties) {
                GetPluginProperties(properties, id);
                return PI::ERR_SUCCESS;
            },
        .setProperty =
            [this](PI::CObject&, const PI::CProperty& property) {
                return SetPluginProperty(property);
            },
        .operations =
            [](PI::CObject&, std::vector<PI::COperation>& operations) {
                operations.push_back(GetEventsOperation());
                return PI::ERR_SUCCESS;
            },
        .checkOperation = [](PI::CObject&, PI::COperation&) { return PI::ERR_SUCCESS; },
        .executeOperation =
            [this](PI::CObject&, PI::COperation& operation) {
                return ExecutePluginOperation(operation);
            },
    });
    // The adapter offers no operation and neither does a disk, so none is listed or done.
    AddObjectKind(PI::CObjectKind<const CAHCIAdapter>{
        .find = [this](std::uint64_t id) { return FindAdapter(id); },
        .properties =
            [](const CAHCIAdapter& adapter, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                GetAdapterProperties(adapter, properties, id);
                return PI::ERR_SUCCESS;
            },
    });
    AddObjectKind(PI::CObjectKind<const CAHCIPhysicalDrive>{
        .find = [this](std::uint64_t id) { return FindDrive(id); },
        .properties =
            [](const CAHCIPhysicalDrive& drive, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                GetPhysicalDriveProperties(drive, properties, id);
                return PI::ERR_SUCCESS;
            },
        .checkOperation =
            [](const CAHCIPhysicalDrive& drive, PI::COperation& operation) {
                return CheckPhysicalDriveOperation(drive, operation);
            },
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetOperations(std::uint64_t objectId,
                                               std::vector<PI::COperation>& operations) {
    TLX_TRACE(TRACE_SCAN, "ENTER GetOperations object=0x%x", objectId);
    const PI::_ERROR_CODE result = CObjectDispatch::GetOperations(objectId, operations);
    TLX_TRACE(TRACE_SCAN, "ENTER GetOperations ret=%d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRACE_LOCKS, "ENTER CheckOperation operation=%d", operation.GetID());
    const PI::_ERROR_CODE result = CObjectDispatch::CheckOperation(objectId, operation);
    TLX_TRACE(TRACE_LOCKS, "LEAVE CheckOperation(%d)", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRACE_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    UpdatePluginInDatabase();
    TLX_TRACE(TRACE_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

void IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                          std::int32_t propertyId) const {
    properties.clear();
    auto wanted = [&](std::int32_t id) { return propertyId == 1 || propertyId == id; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        PI::CProperty property(PI::PROP_UNIQUE_ID, false);
        property.SetValue(PluginUniqueID());
        property.SetSupportedClients(0);
        properties.push_back(property);
    }
    const std::pair<std::int32_t, std::pair<const char*, std::int32_t>> texts[] = {
        {PI::PROP_NAME, {PLUGIN_NAME, 23334}},
        {PI::PROP_VERSION, {PLUGIN_VERSION, 23339}},
        {PI::PROP_VENDOR, {AHCI_VENDOR, 23338}},
    };
    for (const auto& [id, text] : texts) {
        if (wanted(id)) {
            PI::CProperty property(id, false);
            property.SetValue(text.first);
            property.SetHelpPathID(text.second);
            properties.push_back(property);
        }
    }
    if (wanted(PI::PROP_POLL_INTERVAL)) {
        properties.push_back(m_PollInterval.Property());
    }
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { UpdatePluginInDatabase(); }, m_PrivateEvent);
}

void IPLUGINAPI_IMPL::SetDatabaseObjectProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(m_Plugin.GetID());
    record.uniqueId = PluginUniqueID();
    record.name = PLUGIN_NAME;
    record.version = PLUGIN_VERSION;
    record.vendor = AHCI_VENDOR;
    record.pollInterval = static_cast<std::int32_t>(m_PollInterval.Seconds());
    record.settableProperties = PI::POLL_INTERVAL_SETTABLE_PROPERTIES;
}

void IPLUGINAPI_IMPL::InsertPluginToDatabase() {
    if (!m_Storage) {
        return;
    }
    try {
        RaidDataModels::Plugin record;
        SetDatabaseObjectProperties(record);
        m_Storage->insert(record);
        TLX_TRACE(TRACE_DATABASE, "Plugin AHCI inserted to db.");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Storage query exception thrown during inserting AHCI plugin to db. (%s)",
                  error.what());
    }
}

void IPLUGINAPI_IMPL::UpdatePluginInDatabase() {
    using RaidDataModels::Plugin;
    if (!m_Storage) {
        return;
    }
    try {
        const auto rows = m_Storage->getAll<Plugin>(
            DatabaseORM::is_equal(&Plugin::name, std::string(PLUGIN_NAME)));
        if (rows.empty()) {
            return;
        }
        Plugin record;
        SetDatabaseObjectProperties(record);
        record.id = rows.front().id;
        m_Storage->update(record);
        TLX_TRACE(TRACE_DATABASE, "Plugin AHCI updated in db.");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE, "Exception thrown during updating AHCI plugin object in db. (%s)",
                  error.what());
    }
}

void IPLUGINAPI_IMPL::DeletePluginFromDatabase() {
    using RaidDataModels::Plugin;
    if (!m_Storage) {
        return;
    }
    try {
        m_Storage->remove<Plugin>(DatabaseORM::is_equal(&Plugin::name, std::string(PLUGIN_NAME)));
        TLX_TRACE(TRACE_DATABASE, "Plugin AHCI removed from db.");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Exception thrown during removing AHCI plugin object from db. (%s)",
                  error.what());
    }
}

} // namespace NAMESPACE_plgsata

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgsata::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgsata::MODULE_ID);
}

extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgsata::IPLUGINAPI_IMPL>(api);
}
