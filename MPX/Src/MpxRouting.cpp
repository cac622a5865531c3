// Requests on one object: a property read or change, an operation's check or execution. The core
// answers for its own objects (owner number 277); every other request goes to the plugin that
// owns the object, through the plugin contract's dispatch codes. Changes need write access.
//
// The plugin is looked up under gEcb.m_PluginsLock and called under a shared hold of
// gEcb.m_PluginCallsLock, which its unload waits for, so the plugin table cannot change under a
// client while the core loads or unloads its plugins. The call itself holds no lock of the core:
// a plugin's long operation on one object holds up neither the main loop nor other clients'
// requests, which each plugin orders under its own data lock.
#include "MPX.h"

#include "MpxHosts.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxSnapshot.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "TlxTrace.h"
#include "TlxXml.h"

#include <algorithm>
#include <optional>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// Objects below this local number of owner 277 are the core's own; from it on they are tasks.
constexpr std::uint64_t FIRST_TASK_NUMBER = 20;
// Remote hosts (owner 514) are served by the remote-host plugin for their properties.
constexpr std::uint32_t REMOTE_HOSTS_OWNER = 514;

std::uint64_t LocalNumber(std::uint64_t id) {
    return id & 0xFFFFFFFFFFFFULL;
}

bool IsCoreObject(std::uint64_t id) {
    return PI::ModuleOfObject(id) == MODULE_ID && LocalNumber(id) < FIRST_TASK_NUMBER;
}

// The plugin that owns the id among the initialised ones, or null; the caller holds
// m_PluginsLock. With the alias, the remote hosts' owner number stands for the remote-host
// plugin.
CPlugin* OwningPlugin(std::uint64_t id, bool alias) {
    const std::uint32_t owner = PI::ModuleOfObject(id);
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount && k < gEcb.m_Plugins.size(); ++k) {
        CPlugin& plugin = gEcb.m_Plugins[k];
        if (plugin.m_API == nullptr) {
            continue;
        }
        if (plugin.m_ModuleID == owner || (alias && owner == REMOTE_HOSTS_OWNER &&
                                           plugin.m_ModuleID == PI::REMOTE_HOST_MODULE_ID)) {
            return &plugin;
        }
    }
    return nullptr;
}

// Sends the command to the object's plugin: its answer, or ERR_INVALID_OBJECT_ID without one.
PI::_ERROR_CODE SendToPlugin(std::uint32_t command, std::uint64_t id, void* argument, bool alias,
                             const char* function) {
    std::shared_lock<std::shared_mutex> call;
    CPlugin* plugin = nullptr;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, function, "gEcb.m_PluginsLock");
        plugin = OwningPlugin(id, alias);
        if (plugin == nullptr) {
            TLX_TRACE(TRC_ENTRY, "LEAVE %s ret=ERR_INVALID_OBJECT_ID", function);
            return PI::ERR_INVALID_OBJECT_ID;
        }
        call = std::shared_lock<std::shared_mutex>(gEcb.m_PluginCallsLock);
    }
    TLX_TRACE(TRC_PLUGIN_CALLS, "%s - found plugin 0x%x for object 0x%x", function,
              plugin->m_ModuleID, id);
    TLX_TRACE(TRC_PLUGIN_CALLS, "Before gEcb.m_Plugins[%d].m_API->Execute()", command);
    const PI::_ERROR_CODE result = plugin->Execute(command, id, argument);
    TLX_TRACE(TRC_PLUGIN_CALLS, "After gEcb.m_Plugins[].m_API->Execute() ret = %d", result);
    return result;
}

bool IsWriteAccessOperation(std::int32_t id) {
    return id == PI::OP_GET_WRITE_ACCESS || id == PI::OP_RELEASE_WRITE_ACCESS ||
           id == PI::OP_FORCE_WRITE_ACCESS;
}

// The core's own object with that id (under m_CurrentObjectsLock), or null.
PI::CObject* CoreObject(std::uint64_t id) {
    for (PI::CObject* object : {&gEcb.m_MPXObject, &gEcb.m_FileLogObject, &gEcb.m_SystemLogObject,
                                &gEcb.m_SystemObject, &gEcb.m_SchedulerObject,
                                &gEcb.m_MailLogObject, &gEcb.m_HostContainer, &gEcb.m_CASObject}) {
        if (object->GetID() == id) {
            return object;
        }
    }
    for (PI::CObject& ldap : gEcb.m_LDAPObjects) {
        if (ldap.GetID() == id) {
            return &ldap;
        }
    }
    return nullptr;
}

// The check of an operation on a task (owner 277, from the first task number on): decided is set
// when the task's rules answer; else the request goes on, to the task's object when the task
// routes it there.
PI::_ERROR_CODE CheckTaskOperation(std::uint64_t id, const PI::COperation& operation,
                                   std::uint64_t& routed, bool& decided) {
    decided = false;
    CSyncGuard sg;
    EnterLock(gEcb.m_TasksLock, sg, "CheckOperation()", "gEcb.m_TasksLock");
    auto task = std::find_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                             [id](const PI::CTask& t) { return t.GetID() == id; });
    if (task == gEcb.m_Tasks.end()) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    if (task->GetErrorCount() > 0 && task->GetStatus() == PI::VAL_OK &&
        operation.GetID() == PI::OP_RESET_ERROR_COUNTERS) {
        decided = true;
        return PI::ERR_SUCCESS;
    }
    if (!task->IsEditable()) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    switch (operation.GetID()) {
    case PI::OP_HANDLE_TASK:
    case PI::OP_DELETE_TASK:
    case PI::OP_MODIFY_TASK:
        decided = true;
        return PI::ERR_SUCCESS;
    default:
        routed = task->GetObjectID();
        decided = routed == gEcb.m_MPXObject.GetID();
        return PI::ERR_SUCCESS;
    }
}

// The configuration text of the write and restore operations: their one text parameter.
PI::CProperty* ConfigurationText(PI::COperation& operation) {
    std::vector<PI::CProperty>& parameters = operation.GetProperties();
    if (parameters.size() != 1 || parameters.front().GetType() != PI::TYPE_STRING) {
        return nullptr;
    }
    return &parameters.front();
}

// A refused restore's reason goes back with the operation, after its text, as a text the
// client cannot set: the error code alone does not say which drive cannot be restored.
PI::_ERROR_CODE WithReason(PI::COperation& operation, PI::_ERROR_CODE result,
                           const std::string& reason) {
    if (result != PI::ERR_SUCCESS && !reason.empty()) {
        PI::CProperty told(PI::PROP_STRING_PARAM, false);
        told.SetType(PI::TYPE_STRING);
        told.SetValue(reason);
        operation.GetProperties().push_back(told);
    }
    return result;
}

bool IsConfigurationOperation(std::int32_t id) {
    return id == PI::OP_WRITE_CONFIGURATION_TO_STRING ||
           id == PI::OP_RESTORE_CONFIGURATION_FROM_STRING;
}

// Deletes every editable task with that id, one at a time: DeleteTask runs the scheduler pass,
// which takes m_PluginsLock, so m_TasksLock is not held around it. The last answer of
// DeleteTask, or 0 when no task matched.
PI::_ERROR_CODE DeleteEditableTasks(IMPX_IMPL& instance, std::uint64_t id) {
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    for (;;) {
        PI::CTask task;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "ExecuteOperation()", "gEcb.m_TasksLock");
            auto found =
                std::find_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(), [id](const PI::CTask& t) {
                    return t.GetID() == id && t.IsEditable();
                });
            if (found == gEcb.m_Tasks.end()) {
                return result;
            }
            task = *found;
        }
        result = instance.DeleteTask(task);
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
    }
}

// Whether a loaded plugin owns the id (no alias).
bool OwnerLoaded(std::uint64_t id) {
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginsLock, sg, "ExecuteOperation()", "gEcb.m_PluginsLock");
    return OwningPlugin(id, false) != nullptr;
}

// Whether a value a client sets on a plugin's object lies in the range the object holds for it
// (its limits and its step): the one check of every client's set (REST, the command line, the
// GUI), so that no value outside a property's range reaches the vendor and is stored as another
// (a rebuild rate of 57 where it goes in steps of 10). Only a range is checked here; the plugin
// answers for the rest.
bool InHeldRange(std::uint64_t objectId, const PI::CProperty& property) {
    int value = 0, minimum = 0, maximum = 0, step = 0;
    if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS) {
        return true;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginsLock, sg, "SetProperty()", "gEcb.m_PluginsLock");
    for (const CPlugin& plugin : gEcb.m_Plugins) {
        for (std::size_t k = 0; k < plugin.m_Objects.size(); ++k) {
            if (plugin.m_Objects[k].GetID() != objectId) {
                continue;
            }
            const PI::CProperty* held = plugin.m_Objects[k].FindProperty(property.GetID());
            if (held != nullptr && held->GetType() == PI::TYPE_RANGE && !held->RangeTakes(value)) {
                TLX_TRACE(TRC_DETAILS, "SetProperty(0x%x): %d is outside the range of %d", objectId,
                          value, property.GetID());
                return false;
            }
        }
    }
    return true;
}

// A setting of the core's own objects; a change reaches the snapshot tasks and the clients. The
// object's row is written before the answer, as a topology read writes it: a client told that
// the setting is done reads it back from the database at once, and the core's next pass may be
// a poll interval away.
PI::_ERROR_CODE SetCoreProperty(IMPX_IMPL& instance, std::uint64_t objectId,
                                PI::CProperty& property) {
    const PI::_ERROR_CODE result = IMPX_IMPL::SetMPXProperty(objectId, property);
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    IMPX_IMPL::CheckTasks(PI::OP_WRITE_SNAPSHOT);
    std::optional<PI::CObject> changed;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "SetProperty()", "gEcb.m_CurrentObjectsLock");
        // The remote-host container counts only its own changes.
        PI::CObject* object = CoreObject(objectId);
        if (object != nullptr && object != &gEcb.m_HostContainer) {
            object->IncrementChangeCount();
            changed = *object;
        }
    }
    if (changed) {
        // Out of the core's locks, which the row's writing takes in their order.
        instance.GetMPXProperties(changed->GetID(), changed->GetProperties(), 1);
        instance.SetMPXDatabaseProperties(*changed);
    }
    gEcb.m_MPXEvent.Set();
    return result;
}

// The disks a migration adds to a logical drive must pass the core's migration rules (free,
// large enough for the drive's share of each member, no mix of kinds the adapter forbids),
// whichever client asks: a plugin that checks less would otherwise take a disk that cannot
// hold the drive. ERR_PHYSICALDRIVE_NOT_AVAILABLE names a disk the rules block; a request without
// a layout, or one the rules cannot be worked out for, is left to the plugin.
PI::_ERROR_CODE CheckMigrationCandidates(IMPX_IMPL& client, std::uint64_t logicalDriveId,
                                         const PI::COperation& operation) {
    if (operation.GetID() != PI::OP_MIGRATE_LOGICAL_DRIVE || operation.GetLogicalDrives().empty()) {
        return PI::ERR_SUCCESS;
    }
    std::vector<PI::CObject> objects;
    if (client.GetTopology(objects, 0) != PI::ERR_SUCCESS) {
        return PI::ERR_SUCCESS;
    }
    PI::CObject* adapter = nullptr;
    PI::CObject* source = nullptr;
    if (IMPX_IMPL::FindParentAdapter(logicalDriveId, objects, adapter) != PI::ERR_SUCCESS ||
        IMPX_IMPL::FindObject(logicalDriveId, objects, source) != PI::ERR_SUCCESS) {
        return PI::ERR_SUCCESS;
    }
    // The present members stay whatever the rules say about them.
    std::vector<std::uint64_t> members;
    if (const PI::CProperty* layout = source->FindProperty(PI::PROP_CONFIGURATION)) {
        TLX::XML::xml_document document;
        if (layout->GetValue(document) == PI::ERR_SUCCESS) {
            const PI::CLogicalDrive present(document);
            for (const PI::CContainer& container : present.GetContainers()) {
                for (const PI::CDrive& drive : container.GetDrives()) {
                    members.push_back(drive.GetID());
                }
            }
        }
    }
    CREATE_INFORMATION request;
    request.adapterId = adapter->GetID();
    request.sourceLogicalDriveId = logicalDriveId;
    request.objects = &objects;
    if (CRaidRules::GetRaidLevelInformation(client, request, true) != PI::ERR_SUCCESS) {
        TLX_TRACE(TRC_DETAILS, "CheckMigrationCandidates(0x%x): the rules give no answer",
                  logicalDriveId);
        return PI::ERR_SUCCESS;
    }
    for (const PI::CContainer& container : operation.GetLogicalDrives().front().GetContainers()) {
        for (const PI::CDrive& drive : container.GetDrives()) {
            if (std::find(members.begin(), members.end(), drive.GetID()) != members.end()) {
                continue;
            }
            const bool usable = std::any_of(
                request.segments.begin(), request.segments.end(), [&](const PI::CDrive& segment) {
                    return segment.GetID() == drive.GetID() && segment.GetIsConfigurable();
                });
            if (!usable) {
                TLX_TRACE(TRC_DETAILS, "CheckMigrationCandidates(0x%x): disk 0x%x refused",
                          logicalDriveId, drive.GetID());
                return PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
            }
        }
    }
    return PI::ERR_SUCCESS;
}

// Whether an operation changes the machine, so that it raises an event: one that needs write
// access, and a locate, which any user may start or stop.
bool ChangesSomething(const PI::COperation& operation) {
    switch (operation.GetID()) {
    case PI::OP_LOCATE_DEVICE:
    case PI::OP_STOP_LOCATE_DEVICE:
    case PI::OP_LOCATE_LOGICAL_DRIVE:
    case PI::OP_STOP_LOCATE_LOGICAL_DRIVE:
    case PI::OP_LOCATE_ENCLOSURE:
    case PI::OP_STOP_LOCATE_ENCLOSURE:
    case PI::OP_LOCATE_VROC_DEVICE:
        return true;
    default:
        return operation.GetAccessType() == PI::ACCESS_WRITE;
    }
}

} // namespace

PI::_ERROR_CODE IMPX_IMPL::GetProperty(std::uint64_t objectId, PI::CProperty& property) {
    TLX::Threading::CThrowState ts;
    try {
        if (PI::ModuleOfObject(objectId) == MODULE_ID) {
            return GetMPXProperty(objectId, property);
        }
        return SendToPlugin(PI::GET_PROPERTY, objectId, &property, true, "GetProperty()");
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::SetProperty(std::uint64_t objectId, PI::CProperty& property) {
    TLX::Threading::CThrowState ts;
    try {
        if (WriteAccessDenied()) {
            return PI::ERR_WRITE_ACCESS_DENIED;
        }
        if (!InHeldRange(objectId, property)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        if (PI::ModuleOfObject(objectId) == MODULE_ID) {
            const CEventsKeptAtAnswer kept;
            return SetCoreProperty(*this, objectId, property);
        }
        // The remote-host plugin, the objects below and the host record that takes the plugin's
        // report hold a host's password stored, as an add or a modify gives it.
        if (PI::ModuleOfObject(objectId) == REMOTE_HOSTS_OWNER &&
            property.GetID() == PI::PROP_PASSWORD) {
            StoreGivenPassword(property);
        }
        // A setting whose event the event log cannot keep now is refused before the plugin acts.
        const CRoomForChange room;
        if (!room.Granted()) {
            return PI::ERR_FILE_OPEN_FAILED;
        }
        const PI::_ERROR_CODE result =
            SendToPlugin(PI::SET_PROPERTY, objectId, &property, true, "SetProperty()");
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
        // Every reader sees the new value from now on: the plugin's held object and the merged
        // list that topologies are copied from both take it, and the object's change count
        // rises so that clients holding a copy fetch it again. Waiting for the plugin's next
        // event instead leaves a reader one change behind (and a second set refused as
        // "already set") whenever the plugin raises none for a setting.
        // The holder's object is made anew with the value and the merged list shares it at its
        // place; only a status, which the core's summaries are made from, has the list made anew.
        bool changed = false;
        bool followed = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_PluginsLock, sg, "SetProperty()", "gEcb.m_PluginsLock");
            std::vector<CCurrentObjects::Entry> held;
            for (CPlugin& plugin : gEcb.m_Plugins) {
                for (std::size_t k = 0; k < plugin.m_Objects.size(); ++k) {
                    if (plugin.m_Objects[k].GetID() != objectId ||
                        plugin.m_Objects[k].FindProperty(property.GetID()) == nullptr) {
                        continue;
                    }
                    PI::CObject& object = plugin.m_Objects.Change(k);
                    *object.FindProperty(property.GetID()) = property;
                    object.IncrementChangeCount();
                    changed = true;
                    held.push_back(plugin.m_Objects.Share(k));
                }
            }
            if (changed && property.GetID() == PI::PROP_STATUS) {
                gEcb.GetCurrentObjects(false);
            } else if (changed) {
                CSyncGuard objectsGuard;
                EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "SetProperty()",
                          "gEcb.m_CurrentObjectsLock");
                auto next = held.begin();
                for (std::size_t k = 0; k < gEcb.m_CurrentObjects.size() && next != held.end();
                     ++k) {
                    if (gEcb.m_CurrentObjects[k].GetID() == objectId) {
                        gEcb.m_CurrentObjects.Replace(k, *next++);
                    }
                }
                ++gEcb.m_CurrentObjectsVersion;
            }
            // A name set here is the object's already: its tasks' paths follow now, since the
            // plugin's next topology may hold nothing newer.
            followed = changed && FollowTaskObjects();
        }
        if (followed) {
            TaskListChanged(*this);
        }
        if (changed) {
            gEcb.WakeInstances("SetProperty()");
        }
        AwaitChangeKept(objectId);
        return result;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX::Threading::CThrowState ts;
    try {
        if (IsConfigurationOperation(operation.GetID())) {
            return CheckConfigurationOperation(objectId, operation);
        }
        if (IsCoreObject(objectId)) {
            return CheckMPXOperation(objectId, operation);
        }
        const bool taskOperation = operation.GetID() == PI::OP_HANDLE_TASK ||
                                   operation.GetID() == PI::OP_CREATE_TASK ||
                                   operation.GetID() == PI::OP_MODIFY_TASK;
        if (PI::ModuleOfObject(objectId) != MODULE_ID && taskOperation) {
            // An object that offers an operation to schedule may always get a task: the task
            // operations are the core's own, added to the object, and its plugin knows none.
            CSyncGuard sg;
            EnterLock(gEcb.m_CurrentObjectsLock, sg, "CheckOperation()",
                      "gEcb.m_CurrentObjectsLock");
            const PI::CObject* object = nullptr;
            if (FindObject(objectId, gEcb.m_CurrentObjects, object) == PI::ERR_SUCCESS) {
                const auto& operations = object->GetOperations();
                if (std::any_of(operations.begin(), operations.end(),
                                [](const PI::COperation& o) { return o.GetIntervalStartable(); })) {
                    return PI::ERR_SUCCESS;
                }
            }
        }
        std::uint64_t routed = objectId;
        if (PI::ModuleOfObject(objectId) == MODULE_ID) {
            bool decided = false;
            const PI::_ERROR_CODE result = CheckTaskOperation(objectId, operation, routed, decided);
            if (decided) {
                return result;
            }
        }
        if (operation.GetID() == PI::OP_HANDLE_HOST) {
            return PI::ERR_SUCCESS;
        }
        const PI::_ERROR_CODE candidates = CheckMigrationCandidates(*this, objectId, operation);
        if (candidates != PI::ERR_SUCCESS) {
            return candidates;
        }
        return SendToPlugin(PI::CHECK_OPERATION, routed, &operation, false, "CheckOperation()");
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteOperation (0x%x, %d)", objectId, operation.GetID());
    TLX::Threading::CThrowState ts;
    // The events of a change of the core's own objects (a task, a log, a host) are kept before
    // its answer.
    const CEventsKeptAtAnswer kept;
    try {
        if (!IsWriteAccessOperation(operation.GetID()) &&
            operation.GetAccessType() == PI::ACCESS_WRITE && WriteAccessDenied()) {
            return PI::ERR_WRITE_ACCESS_DENIED;
        }
        if (IsConfigurationOperation(operation.GetID())) {
            return ExecuteConfigurationOperation(objectId, operation);
        }
        if (IsCoreObject(objectId)) {
            PI::_ERROR_CODE result = CheckMPXOperation(objectId, operation);
            if (result == PI::ERR_SUCCESS) {
                result = ExecuteMPXOperation(objectId, operation);
            }
            return result;
        }
        if (operation.GetID() == PI::OP_RESET_ERROR_COUNTERS) {
            return ResetErrorCounters(*this, objectId) ? PI::ERR_SUCCESS : PI::ERR_FILE_OPEN_FAILED;
        }
        if (operation.GetID() == PI::OP_DELETE_TASK) {
            return DeleteEditableTasks(*this, objectId);
        }
        const PI::_ERROR_CODE candidates = CheckMigrationCandidates(*this, objectId, operation);
        if (candidates != PI::ERR_SUCCESS) {
            return candidates;
        }
        // An operation that changes nothing the core keeps (a locate) may raise an event all the
        // same: its plugin then wakes the core during the operation, and the answer waits for
        // that event to be kept as for a write.
        // A change whose events the event log cannot keep now (a full disk whose room is taken)
        // is refused before the plugin acts.
        const CRoomForChange room(ChangesSomething(operation));
        if (!room.Granted()) {
            return PI::ERR_FILE_OPEN_FAILED;
        }
        const std::uint32_t module = PI::ModuleOfObject(objectId);
        const std::uint64_t wakes = PluginWakes(module);
        CEndingByClient ending(objectId, operation.GetID());
        const PI::_ERROR_CODE result =
            SendToPlugin(PI::EXECUTE_OPERATION, objectId, &operation, false, "ExecuteOperation()");
        if (result == PI::ERR_SUCCESS) {
            ending.Ended();
        }
        if (result == PI::ERR_SUCCESS &&
            (operation.GetAccessType() == PI::ACCESS_WRITE || PluginWakes(module) != wakes)) {
            AwaitChangeKept(objectId);
        }
        if (result != PI::ERR_INVALID_OBJECT_ID || OwnerLoaded(objectId)) {
            return result;
        }
        // A host record without a remote-host plugin that owns it.
        switch (operation.GetID()) {
        case PI::OP_MODIFY_SERVER:
        case PI::OP_HANDLE_HOST:
            return ModifyServer(operation);
        case PI::OP_DELETE_SERVER:
            return DeleteServer(operation);
        default:
            return result;
        }
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::CheckConfigurationOperation(std::uint64_t objectId,
                                                       PI::COperation& operation) {
    (void)objectId;
    PI::CProperty* text = ConfigurationText(operation);
    if (text == nullptr) {
        return PI::ERR_INVALID_PARAMETER;
    }
    if (operation.GetID() == PI::OP_WRITE_CONFIGURATION_TO_STRING) {
        return PI::ERR_SUCCESS;
    }
    std::string configuration;
    text->GetValue(configuration);
    // A check answers its code alone: the operation goes on to its execution unchanged, which
    // tells the reason.
    std::string reason;
    return CheckRestoreConfiguration(*this, configuration, reason);
}

PI::_ERROR_CODE IMPX_IMPL::ExecuteConfigurationOperation(std::uint64_t objectId,
                                                         PI::COperation& operation) {
    PI::CProperty* text = ConfigurationText(operation);
    if (text == nullptr) {
        return PI::ERR_INVALID_PARAMETER;
    }
    if (operation.GetID() == PI::OP_WRITE_CONFIGURATION_TO_STRING) {
        // On the core's objects the whole backup; on any other object its subtree.
        std::string document;
        const PI::_ERROR_CODE result =
            WriteConfiguration(*this, document, IsCoreObject(objectId) ? 0 : objectId, false);
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
        text->SetValue(document);
        return PI::ERR_SUCCESS;
    }
    // A restore rebuilds the adapters' configuration: write access is needed whatever access
    // type the client's copy of the operation names, and is kept until the restore ends.
    if (!BeginRestore()) {
        return PI::ERR_WRITE_ACCESS_DENIED;
    }
    struct CRestoreScope {
        IMPX_IMPL& m_Instance;
        ~CRestoreScope() { m_Instance.EndRestore(); }
    } scope{*this};
    std::string configuration;
    text->GetValue(configuration);
    // The settings and the remote hosts first: the adapters of remote hosts are there to be
    // checked only once their hosts are back.
    RestoreCAS(configuration);
    const PI::_ERROR_CODE hosts = RestoreHosts(*this, configuration);
    if (hosts != PI::ERR_SUCCESS) {
        return hosts;
    }
    std::string reason;
    return WithReason(operation, RestoreConfiguration(*this, configuration, reason), reason);
}

PI::_ERROR_CODE IMPX_IMPL::ExecuteTask(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_DETAILS, "OperationID=%d", operation.GetID());
    if (PI::ModuleOfObject(objectId) == MODULE_ID) {
        // The core's own objects serve a task through an instance of the core's own.
        IMPX* instance = nullptr;
        const PI::_ERROR_CODE created = createMPX(&instance, true);
        if (created != PI::ERR_SUCCESS) {
            return created;
        }
        CInstanceHolder holder(instance);
        return instance->ExecuteOperation(objectId, operation);
    }
    PI::_ERROR_CODE result =
        SendToPlugin(PI::CHECK_OPERATION, objectId, &operation, false, "ExecuteTask()");
    if (result == PI::ERR_SUCCESS) {
        result = SendToPlugin(PI::EXECUTE_OPERATION, objectId, &operation, false, "ExecuteTask()");
    }
    return result;
}

} // namespace MPX
