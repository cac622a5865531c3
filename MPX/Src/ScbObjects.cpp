// The current object list: all objects of all plugins in one list, with the status summary of the
// whole system, the relation check of an object list and the search by id.
#include "MpxModule.h"
#include "Scb.h"

#include "TlxTrace.h"

#include <algorithm>
#include <unordered_set>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

bool OneOf(std::int32_t value, std::initializer_list<std::int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The overall summary from the three partial ones.
std::int32_t Overall(std::int32_t adapter, std::int32_t logicalDrive, std::int32_t physicalDrive) {
    if (adapter == STATUS_FAILED || logicalDrive == STATUS_FAILED) {
        return STATUS_FAILED;
    }
    if (adapter == VALUE_WARNING || logicalDrive == VALUE_WARNING ||
        physicalDrive == VALUE_WARNING) {
        return VALUE_WARNING;
    }
    return VALUE_OK;
}

} // namespace

bool CDLL_Ecb_MPX::CollectObjectStatus(const PI::CObject& object, bool localOnly,
                                       std::int32_t& adapterStatus,
                                       std::int32_t& logicalDriveStatus,
                                       std::int32_t& physicalDriveStatus) {
    if (localOnly && PI::ModuleOfObject(object.GetID()) == PI::REMOTE_HOST_MODULE_ID) {
        return false;
    }
    const PI::CProperty* property = object.FindProperty(PI::PROP_STATUS);
    int status = 0;
    std::vector<int> choices;
    if (property == nullptr || property->GetValue(status, choices) != PI::ERR_SUCCESS) {
        return true;
    }
    const std::int32_t type = object.GetType();
    if (adapterStatus != STATUS_FAILED && PI::CPluginHelper::IsAdapterType(type)) {
        if (status == STATUS_FAILED || status == VALUE_WARNING) {
            adapterStatus = status;
        }
    } else if (logicalDriveStatus != STATUS_FAILED && type == PI::OBJ_LOGICAL_DRIVE) {
        if (OneOf(status, {PI::VAL_DEGRADED, PI::VAL_PARTIALLY_DEGRADED})) {
            logicalDriveStatus = VALUE_WARNING;
        } else if (OneOf(status, {PI::VAL_FAILED, PI::VAL_OFFLINE})) {
            logicalDriveStatus = STATUS_FAILED;
        }
    } else if (physicalDriveStatus != STATUS_FAILED && type == PI::OBJ_PHYSICAL_DRIVE) {
        if (OneOf(status, {PI::VAL_FAILED_MISSING, PI::VAL_OFFLINE_SMART, PI::VAL_FAILED,
                           PI::VAL_FAILED_SMART, PI::VAL_UNCONFIGURED_FAILED, PI::VAL_OFFLINE})) {
            physicalDriveStatus = STATUS_FAILED;
        } else if (OneOf(status, {PI::VAL_REBUILDING, PI::VAL_OPERATIONAL_SMART,
                                  PI::VAL_REBUILDING_SMART, PI::VAL_GLOBAL_HOTSPARE_SMART,
                                  PI::VAL_DEDICATED_HOTSPARE_SMART, PI::VAL_AVAILABLE_SMART,
                                  PI::VAL_COPY_BACK_SMART, PI::VAL_MIGRATING_SMART})) {
            physicalDriveStatus = VALUE_WARNING;
        }
    }
    return true;
}

void CDLL_Ecb_MPX::GetCurrentObjects(bool attachPluginObjects) {
    CSyncGuard sg;
    EnterLock(m_CurrentObjectsLock, sg, "GetCurrentObjects()", "m_CurrentObjectsLock");
    TLX_TRACE(TRC_DETAILS, "ENTER GetCurrentObjects() sz=%d", m_CurrentObjects.size());
    const std::int32_t before[] = {m_SystemStatus, m_AdapterStatus, m_LogicalDriveStatus,
                                   m_PhysicalDriveStatus};
    m_SystemStatus = m_AdapterStatus = m_LogicalDriveStatus = m_PhysicalDriveStatus = VALUE_OK;
    m_LocalSystemStatus = m_LocalAdapterStatus = m_LocalLogicalDriveStatus =
        m_LocalPhysicalDriveStatus = VALUE_OK;
    std::size_t count = 0;
    for (const CPlugin& plugin : m_Plugins) {
        count += plugin.m_Objects.size();
    }
    // The objects no plugin changed since the last list stay shared with it.
    m_CurrentObjects.Begin(count);
    for (CPlugin& plugin : m_Plugins) {
        for (std::size_t k = 0; k < plugin.m_Objects.size(); ++k) {
            if (attachPluginObjects && plugin.m_Objects[k].GetType() == PI::OBJ_PLUGIN) {
                PI::CObject& attached = plugin.m_Objects.Change(k);
                if (plugin.m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
                    attached.GetParents().clear();
                }
                attached.GetParents().push_back(m_MPXObject.GetID());
                // A later run attaches the same plugin object again: it stays one child.
                auto& children = m_MPXObject.GetChildren();
                if (std::find(children.begin(), children.end(), attached.GetID()) ==
                    children.end()) {
                    children.push_back(attached.GetID());
                }
            }
            const PI::CObject& object = plugin.m_Objects[k];
            CollectObjectStatus(object, false, m_AdapterStatus, m_LogicalDriveStatus,
                                m_PhysicalDriveStatus);
            CollectObjectStatus(object, true, m_LocalAdapterStatus, m_LocalLogicalDriveStatus,
                                m_LocalPhysicalDriveStatus);
            m_CurrentObjects.Add(plugin.m_Objects.Share(k));
        }
    }
    const std::size_t copied = m_CurrentObjects.Publish();
    ++m_CurrentObjectsVersion;
    TLX_TRACE(TRC_DETAILS, "GetCurrentObjects() copied=%d", copied);
    m_SystemStatus = Overall(m_AdapterStatus, m_LogicalDriveStatus, m_PhysicalDriveStatus);
    m_LocalSystemStatus =
        Overall(m_LocalAdapterStatus, m_LocalLogicalDriveStatus, m_LocalPhysicalDriveStatus);
    const std::int32_t after[] = {m_SystemStatus, m_AdapterStatus, m_LogicalDriveStatus,
                                  m_PhysicalDriveStatus};
    if (!std::equal(std::begin(before), std::end(before), std::begin(after))) {
        m_MPXObject.IncrementChangeCount();
    }
    TLX_TRACE(TRC_DETAILS, "LEAVE GetCurrentObjects() sz=%d", m_CurrentObjects.size());
}

bool CDLL_Ecb_MPX::CheckObjectConsistency(const std::vector<PI::CObject>& objects) {
    bool alarm = false;
    for (const PI::CObject& object : objects) {
        if (!PI::CPluginHelper::IsAdapterType(object.GetType())) {
            continue;
        }
        const PI::CProperty* request = object.FindProperty(PI::PROP_REQUEST_ALARM);
        bool value = false;
        if (request != nullptr && request->GetValue(value) == PI::ERR_SUCCESS && value) {
            alarm = true;
            break;
        }
    }
    std::vector<std::uint64_t> ids, relations;
    std::unordered_set<std::uint64_t> seen;
    for (const PI::CObject& object : objects) {
        if (object.GetType() == PI::OBJ_PLUGIN && object.GetChildren().empty()) {
            continue;
        }
        ids.push_back(object.GetID());
        for (std::uint64_t parent : object.GetParents()) {
            if (parent != m_MPXObject.GetID() && parent != m_HostContainer.GetID() &&
                seen.insert(parent).second) {
                relations.push_back(parent);
            }
        }
        for (std::uint64_t child : object.GetChildren()) {
            if (seen.insert(child).second) {
                relations.push_back(child);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    std::sort(relations.begin(), relations.end());
    if (ids.size() != relations.size()) {
        TLX_TRACE(TRC_PLUGIN_CALLS,
                  "CDLL_Ecb_MPX::CheckObjectConsistency () ERROR inconsistent number of "
                  "objectsIds=%d and relations=%d",
                  ids.size(), relations.size());
        return false;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != relations[i]) {
            TLX_TRACE(TRC_PLUGIN_CALLS,
                      "CDLL_Ecb_MPX::CheckObjectConsistency() ERROR inconsistent objects and "
                      "relations i=%d",
                      i);
            return false;
        }
    }
    CSyncGuard sg;
    EnterLock(m_AlarmLock, sg, "CheckObjectConsistency()", "m_AlarmLock");
    m_RequestAlarm = alarm;
    return true;
}

PI::_ERROR_CODE IMPX_IMPL::FindObject(std::uint64_t id, const std::vector<PI::CObject>& objects,
                                      const PI::CObject*& found) {
    if (objects.empty() || id < objects.front().GetID() || id > objects.back().GetID()) {
        return PI::ERR_GENERAL;
    }
    std::size_t low = 0, high = objects.size() - 1;
    while (low <= high) {
        const std::size_t middle = (low + high) / 2;
        const std::uint64_t at = objects[middle].GetID();
        if (at < id) {
            low = middle + 1;
        } else if (at > id) {
            if (middle == 0) {
                break;
            }
            high = middle - 1;
        } else {
            found = &objects[middle];
            return PI::ERR_SUCCESS;
        }
    }
    return PI::ERR_GENERAL;
}

PI::_ERROR_CODE IMPX_IMPL::FindObject(std::uint64_t id, const CCurrentObjects& objects,
                                      const PI::CObject*& found) {
    const std::size_t at = objects.IndexOf(id);
    if (at == objects.size()) {
        return PI::ERR_GENERAL;
    }
    found = &objects[at];
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::FindObject(std::uint64_t id, std::vector<PI::CObject>& objects,
                                      PI::CObject*& found) {
    const PI::CObject* object = nullptr;
    const PI::_ERROR_CODE result =
        FindObject(id, static_cast<const std::vector<PI::CObject>&>(objects), object);
    if (result == PI::ERR_SUCCESS) {
        found = &objects[static_cast<std::size_t>(object - objects.data())];
    }
    return result;
}

} // namespace MPX
