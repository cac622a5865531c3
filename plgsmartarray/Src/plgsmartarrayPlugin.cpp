// The plugin object (identity, poll interval, GET_EVENTS, its database row) and the routing of
// the object commands to the handlers of each kind.
#include "plgsmartarray.h"

#include "plgsmartarrayDatabase.h"

#include "TlxTrace.h"

#include <algorithm>
#include <string>

namespace NAMESPACE_plgsmartarray {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Microsemi Corporation";

constexpr PI::_OPERATION_DESCRIPTION PLUGIN_OPERATIONS[] = {
    {PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1},
};

std::string PluginUniqueID() {
    return PI::PluginUniqueID(MODULE_ID);
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t helpPath) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetHelpPathID(helpPath);
    return property;
}

} // namespace

std::string CVeltranePlugin::GetPluginName() const {
    return PLUGIN_NAME;
}

void CVeltranePlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.uniqueId = PluginUniqueID();
    record.name = PLUGIN_NAME;
    record.version = PLUGIN_VERSION;
    record.vendor = PLUGIN_VENDOR;
    record.pollInterval = static_cast<int>(m_PollInterval.Seconds());
    record.settableProperties = PI::POLL_INTERVAL_SETTABLE_PROPERTIES;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                                     std::int32_t which) const {
    properties.clear();
    const auto wanted = [which](std::int32_t id) { return which == 1 || which == id; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        properties.push_back(Text(PI::PROP_UNIQUE_ID, PluginUniqueID(), PI::NO_HELPPATH));
    }
    if (wanted(PI::PROP_NAME)) {
        properties.push_back(Text(PI::PROP_NAME, PLUGIN_NAME, 23334));
    }
    if (wanted(PI::PROP_VERSION)) {
        properties.push_back(Text(PI::PROP_VERSION, PLUGIN_VERSION, 23339));
    }
    if (wanted(PI::PROP_VENDOR)) {
        properties.push_back(Text(PI::PROP_VENDOR, PLUGIN_VENDOR, 23338));
    }
    if (wanted(PI::PROP_POLL_INTERVAL)) {
        properties.push_back(m_Plugin.m_PollInterval.Property());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_Plugin.m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { m_Database->UpdatePluginInDatabase(m_Plugin); },
        m_PrivateEvent);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    // This plugin's queue changes under both of its event locks, so it is emptied under both.
    const PI::_ERROR_CODE result =
        operation.GetID() == PI::OP_GET_EVENTS
            ? HandOutEvents(m_EventsLock, m_Events, operation, &m_ProcessedEventLock)
            : PI::ERR_INVALID_OPERATION;
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::BuildProperties(const CIndexEntry* entry,
                                                 std::vector<PI::CProperty>& out,
                                                 std::int32_t which) {
    out.clear();
    if (entry == nullptr) {
        return GetPluginProperties(out, which);
    }
    switch (entry->type) {
    case PI::OBJ_SAS_ADAPTER:
    case PI::OBJ_SATA_ADAPTER:
        return GetAdapterProperties(m_Adapters[entry->position], out, which);
    case PI::OBJ_SAS_PORT:
    case PI::OBJ_SATA_PORT:
        return GetPortProperties(m_Ports[entry->position], out, which);
    case PI::OBJ_ARRAY:
        return GetArrayProperties(m_Arrays[entry->position], out, which);
    case PI::OBJ_LOGICAL_DRIVE:
        return GetLogicalDriveProperties(m_LogicalDrives[entry->position], out, which);
    case PI::OBJ_PHYSICAL_DRIVE:
        return GetPhysicalDriveProperties(m_PhysicalDrives[entry->position], out, which);
    case PI::OBJ_ENCLOSURE:
        return GetEnclosureProperties(m_Enclosures[entry->position], out, which);
    default:
        return PI::ERR_INVALID_OBJECT_ID;
    }
}

void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK});
    KeepIdentities(m_Identities);
    // A setting is a command to the controller (a logical drive's name, an array's spare type): its
    // done answer comes after the rescan that shows it (ScanBeforeAnswer), so a read after it sees
    // the setting, not the state of the last poll.
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    // An object of one or two types in the index.
    const auto indexed = [this](auto& list, std::int32_t type, std::int32_t other) {
        using T = std::remove_reference_t<decltype(list.front())>;
        return [this, &list, type, other](std::uint64_t id) -> T* {
            const CIndexEntry* entry = Find(id);
            return entry != nullptr && (entry->type == type || entry->type == other)
                       ? &list[entry->position]
                       : nullptr;
        };
    };
    // An object's list of all its properties is never empty, a property that cannot be read is a
    // general error, and each read of one counts a change of the object.
    const auto withProperties = [](auto kind, auto build) {
        using T = typename decltype(kind)::Object;
        kind.properties = [build](T& object, std::int32_t which, std::vector<PI::CProperty>& out) {
            out.clear();
            const PI::_ERROR_CODE result = build(object, out, which);
            return which == 1 && result == PI::ERR_SUCCESS && out.empty() ? PI::ERR_GENERAL
                                                                          : result;
        };
        kind.property = [build](T& object, PI::CProperty& property) {
            object.IncrementChangeCount();
            std::vector<PI::CProperty> list;
            if (build(object, list, property.GetID()) != PI::ERR_SUCCESS || list.empty()) {
                return PI::ERR_GENERAL;
            }
            property = list.front();
            return PI::ERR_SUCCESS;
        };
        return kind;
    };

    AddObjectKind(withProperties(
        PI::CObjectKind<CVeltranePlugin>{
            .find =
                [this](std::uint64_t id) {
                    return m_Plugin.GetType() == PI::OBJ_PLUGIN && m_Plugin.GetID() == id
                               ? &m_Plugin
                               : nullptr;
                },
            .setProperty =
                [this](CVeltranePlugin&, const PI::CProperty& property) {
                    return SetPluginProperty(property);
                },
            .operations =
                [](CVeltranePlugin&, std::vector<PI::COperation>& operations) {
                    operations = PI::OperationList(PLUGIN_OPERATIONS);
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [](CVeltranePlugin& plugin, PI::COperation&) {
                    return plugin.GetLocked() ? PI::ERR_PLUGIN_BUSY : PI::ERR_SUCCESS;
                },
            .executeOperation =
                [this](CVeltranePlugin&, PI::COperation& operation) {
                    return ExecutePluginOperation(operation);
                },
        },
        [this](CVeltranePlugin&, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetPluginProperties(out, which);
        }));
    AddObjectKind(withProperties(
        PI::CObjectKind<CVeltraneAdapter>{
            .find = indexed(m_Adapters, PI::OBJ_SAS_ADAPTER, PI::OBJ_SATA_ADAPTER),
            .setProperty =
                [this](CVeltraneAdapter& adapter, const PI::CProperty& property) {
                    return SetAdapterProperty(adapter, property);
                },
            .operations =
                [](CVeltraneAdapter&, std::vector<PI::COperation>& operations) {
                    operations = AdapterOperations();
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [this](CVeltraneAdapter& adapter, PI::COperation& operation) {
                    return adapter.GetLocked() ? PI::ERR_ADAPTER_BUSY
                                               : CheckAdapterOperation(adapter, operation);
                },
            .executeOperation =
                [this](CVeltraneAdapter& adapter, PI::COperation& operation) {
                    return ExecuteAdapterOperation(adapter, operation);
                },
        },
        [this](CVeltraneAdapter& adapter, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetAdapterProperties(adapter, out, which);
        }));
    // Ports answer single properties only; enclosures answer none.
    auto ports = withProperties(
        PI::CObjectKind<CVeltranePort>{
            .find = indexed(m_Ports, PI::OBJ_SAS_PORT, PI::OBJ_SATA_PORT),
        },
        [this](CVeltranePort& port, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetPortProperties(port, out, which);
        });
    ports.properties = [this](CVeltranePort& port, std::int32_t which,
                              std::vector<PI::CProperty>& out) {
        out.clear();
        return which == 1 ? PI::ERR_GENERAL : GetPortProperties(port, out, which);
    };
    AddObjectKind(std::move(ports));
    AddObjectKind(withProperties(
        PI::CObjectKind<CVeltraneArray>{
            .find = indexed(m_Arrays, PI::OBJ_ARRAY, PI::OBJ_ARRAY),
            .setProperty =
                [this](CVeltraneArray& array, const PI::CProperty& property) {
                    return ScanBeforeAnswer(SetArrayProperty(array, property));
                },
            .operations =
                [](CVeltraneArray&, std::vector<PI::COperation>& operations) {
                    operations = ArrayOperations();
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [this](CVeltraneArray& array, PI::COperation& operation) {
                    return CheckArrayOperation(array, operation);
                },
            .executeOperation =
                [this](CVeltraneArray& array, PI::COperation& operation) {
                    return ExecuteArrayOperation(array, operation);
                },
        },
        [this](CVeltraneArray& array, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetArrayProperties(array, out, which);
        }));
    AddObjectKind(withProperties(
        PI::CObjectKind<CVeltraneLogicalDrive>{
            .find = indexed(m_LogicalDrives, PI::OBJ_LOGICAL_DRIVE, PI::OBJ_LOGICAL_DRIVE),
            .setProperty =
                [this](CVeltraneLogicalDrive& drive, const PI::CProperty& property) {
                    return ScanBeforeAnswer(SetLogicalDriveProperty(drive, property));
                },
            .operations =
                [](CVeltraneLogicalDrive&, std::vector<PI::COperation>& operations) {
                    operations = LogicalDriveOperations();
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [](CVeltraneLogicalDrive& drive, PI::COperation&) {
                    return drive.GetLocked() ? PI::ERR_LOGICALDRIVE_BUSY : PI::ERR_SUCCESS;
                },
            .executeOperation =
                [this](CVeltraneLogicalDrive& drive, PI::COperation& operation) {
                    return ExecuteLogicalDriveOperation(drive, operation);
                },
        },
        [this](CVeltraneLogicalDrive& drive, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetLogicalDriveProperties(drive, out, which);
        }));
    AddObjectKind(withProperties(
        PI::CObjectKind<CVeltranePhysicalDrive>{
            .find = indexed(m_PhysicalDrives, PI::OBJ_PHYSICAL_DRIVE, PI::OBJ_PHYSICAL_DRIVE),
            .operations =
                [](CVeltranePhysicalDrive&, std::vector<PI::COperation>& operations) {
                    operations = PhysicalDriveOperations();
                    return PI::ERR_SUCCESS;
                },
            .checkOperation =
                [this](CVeltranePhysicalDrive& drive, PI::COperation& operation) {
                    return drive.GetLocked() ? PI::ERR_PHYSICALDRIVE_BUSY
                                             : CheckPhysicalDriveOperation(drive, operation);
                },
            .executeOperation =
                [this](CVeltranePhysicalDrive& drive, PI::COperation& operation) {
                    return ExecutePhysicalDriveOperation(drive, operation);
                },
        },
        [this](CVeltranePhysicalDrive& drive, std::vector<PI::CProperty>& out, std::int32_t which) {
            return GetPhysicalDriveProperties(drive, out, which);
        }));
    AddObjectKind(PI::CObjectKind<CVeltraneEnclosure>{
        .find = indexed(m_Enclosures, PI::OBJ_ENCLOSURE, PI::OBJ_ENCLOSURE),
        .properties = [](CVeltraneEnclosure&, std::int32_t,
                         std::vector<PI::CProperty>&) { return PI::ERR_GENERAL; },
        .property = [](CVeltraneEnclosure&, PI::CProperty&) { return PI::ERR_GENERAL; },
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperties(std::uint64_t objectId,
                                               std::vector<PI::CProperty>& properties) {
    TLX_TRACE(TRC_DETAIL, "GetProperties(%x)", objectId);
    return CObjectDispatch::GetProperties(objectId, properties);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperty(std::uint64_t objectId, PI::CProperty& property) {
    TLX_TRACE(TRC_DETAIL, "GetProperty(%x)", objectId);
    return CObjectDispatch::GetProperty(objectId, property);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetProperty(std::uint64_t objectId,
                                             const PI::CProperty& property) {
    TLX_TRACE(TRC_DETAIL, "SetProperty(%x)", objectId);
    return CObjectDispatch::SetProperty(objectId, property);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetOperations(std::uint64_t objectId,
                                               std::vector<PI::COperation>& operations) {
    TLX_TRACE(TRC_DETAIL, "GetOperations(%x)", objectId);
    return CObjectDispatch::GetOperations(objectId, operations);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_DETAIL, "CheckOperation(%x)", objectId);
    return CObjectDispatch::CheckOperation(objectId, operation);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteOperation(std::uint64_t objectId,
                                                  PI::COperation& operation) {
    TLX_TRACE(TRC_DETAIL, "ExecuteOperation(%x)", objectId);
    return CObjectDispatch::ExecuteOperation(objectId, operation);
}

} // namespace NAMESPACE_plgsmartarray
