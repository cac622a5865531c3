// A client's own copy of the object tree: the core's objects, the tasks, the remote-host
// container and the current objects of all plugins, with the operations the core serves for any
// object added, re-linked into the shape every client shows:
//
//     system object -> adapters (not those of remote hosts), host groups, remote-host container,
//                      the CAS server and the directory servers (single sign-on only), multiplexer
//     multiplexer   -> plugin objects, scheduler, file log, system log, e-mail log
//     scheduler     -> tasks
//
// Objects below an adapter keep the links their plugin gave them. The copy is in ascending id
// order. Also here: the object path text and two look-ups on a client's copy.
#include "MPX.h"

#include "MpxHosts.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// Topology flags.
constexpr std::uint32_t ONLY_NETWORK_OBJECTS = 0x1;
constexpr std::uint32_t WITHOUT_NETWORK_OBJECTS = 0x2;
// The host check of the read asks the remote-host plugin with its own command.
constexpr std::uint32_t ALTERNATE_HOST_CHECK = 0x4;
constexpr std::uint32_t RAISE_CHANGE_COUNTS = 0x100;

// Plugin objects of these owners and network and FC adapters are the "network objects" that the
// flags keep or leave out.
constexpr std::uint32_t NETWORK_PLUGIN_OWNER = 298;
constexpr std::uint32_t HOST_GROUPS_OWNER = 513;

// Object types FindParentAdapter stops at.
constexpr std::int32_t PARENT_ADAPTER_TYPES[] = {19007, 19009, 19010, 19012, 19037,
                                                 19038, 19039, 19042, 19051};

bool IsNetworkObject(const PI::CObject& object) {
    const std::uint32_t owner = PI::ModuleOfObject(object.GetID());
    return (object.GetType() == PI::OBJ_PLUGIN &&
            (owner == NETWORK_PLUGIN_OWNER || owner == HOST_GROUPS_OWNER)) ||
           object.GetType() == PI::OBJ_NETWORK_ADAPTER || object.GetType() == PI::OBJ_FC_ADAPTER;
}

bool Kept(const PI::CObject& object, std::uint32_t flags) {
    if (flags & WITHOUT_NETWORK_OBJECTS) {
        return !IsNetworkObject(object);
    }
    if (flags & ONLY_NETWORK_OBJECTS) {
        return IsNetworkObject(object);
    }
    return true;
}

PI::COperation CoreOperation(std::int32_t id, std::int32_t parameterType, std::uint32_t clients,
                             std::int32_t confirmationType, std::int32_t confirmationId) {
    return PI::COperation(id, parameterType, PI::ACCESS_WRITE, 1, 1, false, clients,
                          confirmationType, confirmationId);
}

bool SingleSignOn() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "GetTopology()", "gEcb.m_ConfigLock");
    return gEcb.m_CASState == VALUE_ENABLED;
}

// A read at a start waits for the last run's tasks, as a new task does: a tree read before them
// would list none of them, or some, which the start has not finished taking in. False when a
// start holds them back for a minute: the read answers that the core is not ready. A core that
// is still reading its plugins answers so at once (ERR_INITIALIZATION_IN_PROGRESS, a tree that
// the clients take for one not ready yet): the tasks follow once it is operational.
bool LastRunTasksRead() {
    if (gEcb.m_Status == STATUS_INITIALIZING || AwaitLastRunTasks()) {
        return true;
    }
    TLX_TRACE(TRC_DETAILS, "GetTopology: the last run's tasks are not in yet");
    return false;
}

// Whether the core keeps a record of the remote host of that id, which a read shows rather than
// the remote-host plugin's copy (AppendCurrentObjects). The caller may hold m_CurrentObjectsLock.
bool HostRecorded(std::uint64_t id) {
    CSyncGuard server;
    EnterLock(gEcb.m_ServerLock, server, "GetTreeObject()", "gEcb.m_ServerLock");
    return std::any_of(gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(),
                       [id](const PI::CObject& host) { return host.GetID() == id; });
}

} // namespace

PI::_ERROR_CODE IMPX_IMPL::CopyCoreObjects(CORE_COPY& copy, std::uint32_t flags) {
    copy = CORE_COPY();
    const std::int32_t status = gEcb.m_Status;
    if (status != STATUS_OPERATIONAL && status != STATUS_INITIALIZING) {
        TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology () -> ERR_GENERAL because of Ecb status=%d",
                  status);
        return copy.m_Result = PI::ERR_GENERAL;
    }
    std::uint64_t hosts = 0;
    {
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "GetTopology()", "gEcb.m_ServerLock");
        // As the snapshot counts them: without the hosts a client deleted.
        hosts = static_cast<std::uint64_t>(std::count_if(
            gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), [](const PI::CObject& host) {
                return std::find(gEcb.m_DeletedHosts.begin(), gEcb.m_DeletedHosts.end(),
                                 host.GetID()) == gEcb.m_DeletedHosts.end();
            }));
        CSyncGuard hostsGuard;
        EnterLock(gEcb.m_HostsLock, hostsGuard, "GetTopology()", "gEcb.m_HostsLock");
        ShownHosts(copy.m_HostObjects, copy.m_HostContainer);
    }
    {
        CSyncGuard tasksGuard;
        EnterLock(gEcb.m_TasksLock, tasksGuard, "GetTopology()", "gEcb.m_TasksLock");
        copy.m_Tasks = ShownTasks();
        copy.m_TaskOperations = gEcb.m_SchedulerObject.GetOperations();
        if (flags & RAISE_CHANGE_COUNTS) {
            for (PI::CTask& task : gEcb.m_Tasks) {
                task.SetChangeCount(task.GetChangeCount() + 1);
            }
        }
    }
    const bool singleSignOn = SingleSignOn();
    copy.m_Objects.reserve(7 + (singleSignOn ? gEcb.m_LDAPObjects.size() + 1 : 0));
    for (const PI::CObject* object :
         {&gEcb.m_SystemObject, &gEcb.m_MPXObject, &gEcb.m_SchedulerObject, &gEcb.m_FileLogObject,
          &gEcb.m_SystemLogObject, &gEcb.m_MailLogObject}) {
        copy.m_Objects.push_back(*object);
    }
    if (singleSignOn) {
        copy.m_Objects.push_back(gEcb.m_CASObject);
        copy.m_Objects.insert(copy.m_Objects.end(), gEcb.m_LDAPObjects.begin(),
                              gEcb.m_LDAPObjects.end());
    }
    if (hosts != gEcb.m_SnapshotHostCount) {
        gEcb.m_SaveConfigEvent.Set();
    }
    return copy.m_Result =
               status == STATUS_INITIALIZING ? PI::ERR_INITIALIZATION_IN_PROGRESS : PI::ERR_SUCCESS;
}

void IMPX_IMPL::ReadCoreObjects(CORE_COPY& copy, std::vector<PI::CObject>& out) {
    out.clear();
    if (copy.m_Result != PI::ERR_SUCCESS && copy.m_Result != PI::ERR_INITIALIZATION_IN_PROGRESS) {
        return;
    }
    const bool hosts = !copy.m_HostObjects.empty();
    // Room for these alone: most reads link only a few of the plugins' objects to them (a read of
    // the whole tree makes room for those itself), and a tree of thousands of drives would give
    // every read of the core's part a block of megabytes.
    out.reserve(copy.m_Objects.size() + copy.m_Tasks.size() + copy.m_HostObjects.size() + 1);
    TLX_TRACE(TRC_DETAILS, "GetTopology: Found %d objects until now to handle!", out.capacity());
    {
        // The database mirrors the core's objects as this read shows them, in one pass; a save
        // of the snapshot reads what is not on disk yet, and writes no rows.
        CCoreRows rows;
        const bool rowsFollow = !ReadingForSnapshot();
        for (PI::CObject& object : copy.m_Objects) {
            // Offered anew: the proposed backup name follows the storage folder.
            GetMPXOperations(object.GetID(), object.GetOperations());
            GetMPXProperties(object.GetID(), object.GetProperties(), 1);
            if (rowsFollow) {
                SetMPXDatabaseProperties(object);
            }
            out.push_back(std::move(object));
        }
    }
    for (const PI::CTask& task : copy.m_Tasks) {
        PI::CObject object(task.GetID(), PI::OBJ_TASK);
        object.SetChangeCount(task.GetChangeCount());
        object.SetOperations(copy.m_TaskOperations);
        // A task whose object is gone is deleted while its properties are read.
        if (GetMPXProperties(task.GetID(), object.GetProperties(), 1) != PI::ERR_SUCCESS) {
            continue;
        }
        out.push_back(std::move(object));
        TLX_TRACE(TRC_DETAILS,
                  "Task 0x%x was added to tree and so it is also printable to snapshot",
                  task.GetID());
    }
    if (hosts) {
        out.push_back(std::move(copy.m_HostContainer));
        out.insert(out.end(), std::make_move_iterator(copy.m_HostObjects.begin()),
                   std::make_move_iterator(copy.m_HostObjects.end()));
    }
}

void IMPX_IMPL::AppendCurrentObjects(const CCurrentObjects::List& objects,
                                     std::vector<PI::CObject>& out, std::uint32_t flags) {
    // The core's record of a remote host, among the core's part of out, is the one a client
    // reads: a change of the host is in it at once, while the remote-host plugin's copy among
    // its objects follows at the plugin's next refresh.
    std::vector<std::uint64_t> recorded;
    for (const PI::CObject& object : out) {
        if (object.GetType() == PI::OBJ_HOST) {
            recorded.push_back(object.GetID());
        }
    }
    for (const CCurrentObjects::Entry& object : objects) {
        if (Kept(*object, flags) &&
            (object->GetType() != PI::OBJ_HOST ||
             std::find(recorded.begin(), recorded.end(), object->GetID()) == recorded.end())) {
            out.push_back(*object);
        }
    }
}

PI::_ERROR_CODE IMPX_IMPL::GetTopology(std::vector<PI::CObject>& out, std::uint32_t flags) {
    if (!LastRunTasksRead()) {
        out.clear();
        return PI::ERR_INITIALIZATION_IN_PROGRESS;
    }
    TLX::Threading::CThrowState ts;
    try {
        // The remote hosts as their plugin sees them now, not as the last refresh of the main
        // loop left them; before m_CurrentObjectsLock, since the check takes m_PluginsLock.
        CheckHostsForClient((flags & ALTERNATE_HOST_CHECK) != 0);
        CCurrentObjects::Shared current;
        CORE_COPY core;
        {
            CSyncGuard objectsGuard;
            EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "GetTopology()",
                      "gEcb.m_CurrentObjectsLock");
            if (CopyCoreObjects(core, flags) == PI::ERR_GENERAL) {
                out.clear();
                return core.m_Result;
            }
            current = gEcb.m_CurrentObjects.Share();
        }
        const PI::_ERROR_CODE result = core.m_Result;
        ReadCoreObjects(core, out);
        // The list taken stays as it was: it is copied without the lock.
        out.reserve(out.size() + current->size());
        AppendCurrentObjects(*current, out, flags);
        TLX_TRACE(TRC_DETAILS, "Before InjectMPXOperations ()");
        InjectMPXOperations(out);
        TLX_TRACE(TRC_DETAILS, "After InjectMPXOperations ()");
        TLX_TRACE(TRC_DETAILS, "Before Resort ()");
        Resort(out);
        TLX_TRACE(TRC_DETAILS, "After Resort ()");
        if (flags & RAISE_CHANGE_COUNTS) {
            for (PI::CObject& object : out) {
                object.IncrementChangeCount();
            }
            gEcb.m_MPXEvent.Set();
        }
        return result;
    } catch (unsigned) {
        out.clear();
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::GetReadTree(CReadTree& tree, std::uint32_t flags) {
    if (flags & RAISE_CHANGE_COUNTS) {
        // Every object shows a new change count: each is a copy.
        return IMPX::GetReadTree(tree, flags);
    }
    if (!LastRunTasksRead()) {
        tree.m_Linked.clear();
        tree.m_Published.reset();
        return PI::ERR_INITIALIZATION_IN_PROGRESS;
    }
    TLX::Threading::CThrowState ts;
    try {
        CheckHostsForClient((flags & ALTERNATE_HOST_CHECK) != 0);
        tree.m_Linked.clear();
        tree.m_Published.reset();
        tree.m_Flags = flags;
        CORE_COPY core;
        {
            CSyncGuard objectsGuard;
            EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "GetReadTree()",
                      "gEcb.m_CurrentObjectsLock");
            if (CopyCoreObjects(core, flags) == PI::ERR_GENERAL) {
                return core.m_Result;
            }
            tree.m_Published = gEcb.m_CurrentObjects.Share();
        }
        const PI::_ERROR_CODE result = core.m_Result;
        ReadCoreObjects(core, tree.m_Linked);
        // Only the objects Resort links to the core's own ones are copied: the drives below the
        // adapters keep their plugin's links and are read where they are published.
        for (const CCurrentObjects::Entry& object : *tree.m_Published) {
            const std::int32_t type = object->GetType();
            if (Kept(*object, flags) &&
                (PI::CPluginHelper::IsAdapterType(type) || type == PI::OBJ_GROUPS ||
                 type == PI::OBJ_HOSTS || type == PI::OBJ_PLUGIN)) {
                tree.m_Linked.push_back(*object);
            }
        }
        InjectMPXOperations(tree.m_Linked);
        Resort(tree.m_Linked);
        return result;
    } catch (unsigned) {
        tree.m_Linked.clear();
        tree.m_Published.reset();
        return tryThrow(ts);
    }
}

const PI::CObject* CReadTree::Find(std::uint64_t id) const {
    const auto linked =
        std::lower_bound(m_Linked.begin(), m_Linked.end(), id,
                         [](const PI::CObject& o, std::uint64_t v) { return o.GetID() < v; });
    if (linked != m_Linked.end() && linked->GetID() == id) {
        return &*linked;
    }
    if (m_Published == nullptr) {
        return nullptr;
    }
    const PI::CObject* published = FindInList(*m_Published, id);
    return published != nullptr && Kept(*published, m_Flags) ? published : nullptr;
}

PI::_ERROR_CODE IMPX_IMPL::GetSharedTopology(SharedTopology& tree, std::uint32_t flags,
                                             const TopologyPreparation& prepare) {
    if (flags & RAISE_CHANGE_COUNTS) {
        // Every such read shows new change counts: there is nothing to share.
        return IMPX::GetSharedTopology(tree, flags, prepare);
    }
    if (!LastRunTasksRead()) {
        auto empty = std::make_shared<CSharedTopology>();
        empty->m_Flags = flags;
        empty->m_Result = PI::ERR_INITIALIZATION_IN_PROGRESS;
        tree = std::move(empty);
        return tree->m_Result;
    }
    TLX::Threading::CThrowState ts;
    try {
        CheckHostsForClient((flags & ALTERNATE_HOST_CHECK) != 0);
        auto made = std::make_shared<CSharedTopology>();
        made->m_Flags = flags;
        CCurrentObjects::Shared current;
        CORE_COPY core;
        {
            CSyncGuard objectsGuard;
            EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "GetSharedTopology()",
                      "gEcb.m_CurrentObjectsLock");
            made->m_Result = CopyCoreObjects(core, flags);
            if (made->m_Result == PI::ERR_GENERAL) {
                return made->m_Result;
            }
            made->m_CurrentObjectsVersion = gEcb.m_CurrentObjectsVersion;
            current = gEcb.m_CurrentObjects.Share();
        }
        // The core's own part is read as for every read (with the database rows it writes),
        // small beside the plugins' objects that it decides whether to copy.
        ReadCoreObjects(core, made->m_CoreObjects);
        if (tree && tree->m_Flags == flags && tree->m_Result == made->m_Result &&
            tree->m_CurrentObjectsVersion == made->m_CurrentObjectsVersion &&
            tree->m_CoreObjects == made->m_CoreObjects) {
            return tree->m_Result;
        }
        made->m_Objects.reserve(made->m_CoreObjects.size() + current->size());
        made->m_Objects.insert(made->m_Objects.end(), made->m_CoreObjects.begin(),
                               made->m_CoreObjects.end());
        AppendCurrentObjects(*current, made->m_Objects, flags);
        InjectMPXOperations(made->m_Objects);
        Resort(made->m_Objects);
        if (prepare) {
            prepare(made->m_Objects);
        }
        tree = std::move(made);
        return tree->m_Result;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

PI::_ERROR_CODE IMPX_IMPL::GetTreeObject(std::uint64_t objectId, PI::CObject& out,
                                         std::uint32_t flags) {
    if (flags & RAISE_CHANGE_COUNTS) {
        return IMPX::GetTreeObject(objectId, out, flags);
    }
    if (!LastRunTasksRead()) {
        return PI::ERR_INITIALIZATION_IN_PROGRESS;
    }
    TLX::Threading::CThrowState ts;
    try {
        // The object, and what the tree's links are made from: the core's own objects, real or
        // as bare stand-ins, and for one of those the plugins' objects that Resort links to them.
        std::vector<PI::CObject> objects;
        // The stand-ins of the plugins' objects that Resort links to the core's own ones.
        std::vector<PI::CObject> links;
        CORE_COPY copy;
        PI::_ERROR_CODE result = PI::ERR_SUCCESS;
        const auto read = [&](bool core) {
            CSyncGuard objectsGuard;
            EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "GetTreeObject()",
                      "gEcb.m_CurrentObjectsLock");
            const std::int32_t status = gEcb.m_Status;
            if (status != STATUS_OPERATIONAL && status != STATUS_INITIALIZING) {
                result = PI::ERR_GENERAL;
                return true;
            }
            if (!core) {
                const auto current = std::find_if(
                    gEcb.m_CurrentObjects.begin(), gEcb.m_CurrentObjects.end(),
                    [&](const PI::CObject& o) { return o.GetID() == objectId && Kept(o, flags); });
                if (current == gEcb.m_CurrentObjects.end() ||
                    (current->GetType() == PI::OBJ_HOST && HostRecorded(objectId))) {
                    return false;
                }
                result = status == STATUS_INITIALIZING ? PI::ERR_INITIALIZATION_IN_PROGRESS
                                                       : PI::ERR_SUCCESS;
                for (const PI::CObject* anchor :
                     {&gEcb.m_SystemObject, &gEcb.m_MPXObject, &gEcb.m_SchedulerObject,
                      &gEcb.m_FileLogObject, &gEcb.m_SystemLogObject, &gEcb.m_MailLogObject}) {
                    objects.emplace_back(anchor->GetID(), anchor->GetType());
                }
                objects.push_back(*current);
                return true;
            }
            result = CopyCoreObjects(copy, flags);
            if (result == PI::ERR_GENERAL) {
                return true;
            }
            // Only the objects Resort links to the core's own ones (the adapters, the host groups
            // and hosts, the plugins): the drives below them keep their plugin's links.
            for (const PI::CObject& object : gEcb.m_CurrentObjects) {
                const std::int32_t type = object.GetType();
                if (Kept(object, flags) &&
                    (PI::CPluginHelper::IsAdapterType(type) || type == PI::OBJ_GROUPS ||
                     type == PI::OBJ_HOSTS || type == PI::OBJ_PLUGIN)) {
                    links.emplace_back(object.GetID(), type);
                }
            }
            return true;
        };
        // A plugin's object is read as it is; the host check, which only the core's own part
        // (the remote hosts among it) shows, comes before the lock, as for a whole tree.
        if (!read(false)) {
            CheckHostsForClient((flags & ALTERNATE_HOST_CHECK) != 0);
            read(true);
            if (result != PI::ERR_GENERAL) {
                ReadCoreObjects(copy, objects);
                if (std::none_of(objects.begin(), objects.end(),
                                 [&](const PI::CObject& o) { return o.GetID() == objectId; })) {
                    return PI::ERR_INVALID_OBJECT_ID;
                }
                objects.insert(objects.end(), links.begin(), links.end());
            }
        }
        if (result != PI::ERR_SUCCESS && result != PI::ERR_INITIALIZATION_IN_PROGRESS) {
            return result;
        }
        Resort(objects);
        const auto found = std::find_if(objects.begin(), objects.end(), [&](const PI::CObject& o) {
            return o.GetID() == objectId;
        });
        std::vector<PI::CObject> one{std::move(*found)};
        InjectMPXOperations(one);
        out = std::move(one.front());
        return result;
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

void IMPX_IMPL::InjectMPXOperations(std::vector<PI::CObject>& objects) {
    PI::CProperty text(PI::PROP_STRING_PARAM, false);
    text.SetValue(std::string());
    for (PI::CObject& object : objects) {
        // An object the core adds nothing to keeps the operations it shares with the held one.
        const std::vector<PI::COperation>& offered = std::as_const(object).GetOperations();
        if (!PI::CPluginHelper::IsAdapterType(object.GetType()) &&
            std::none_of(offered.begin(), offered.end(),
                         [](const PI::COperation& o) { return o.GetIntervalStartable(); })) {
            continue;
        }
        auto& operations = object.GetOperations();
        if (PI::CPluginHelper::IsAdapterType(object.GetType())) {
            // The core writes and restores the configuration of any adapter itself.
            for (std::int32_t id :
                 {PI::OP_WRITE_CONFIGURATION_TO_STRING, PI::OP_RESTORE_CONFIGURATION_FROM_STRING}) {
                // The write only reads.
                const std::int32_t access =
                    id == PI::OP_WRITE_CONFIGURATION_TO_STRING ? PI::ACCESS_READ : PI::ACCESS_WRITE;
                PI::COperation operation(id, 2, access, 1, 1, false, 0,
                                         PI::COperation().GetConfirmationType(),
                                         PI::COperation().GetConfirmationID());
                operation.GetProperties().push_back(text);
                operations.push_back(std::move(operation));
            }
        }
        if (std::any_of(operations.begin(), operations.end(),
                        [](const PI::COperation& o) { return o.GetIntervalStartable(); })) {
            operations.push_back(
                CoreOperation(PI::OP_HANDLE_TASK, 1, PI::CLIENT_GUI, 2, PI::CONFIRM_MODIFY_TASK));
            operations.push_back(CoreOperation(PI::OP_CREATE_TASK, 1, PI::CLIENT_COMMAND_LINE, 2,
                                               PI::CONFIRM_CREATE_TASK));
            operations.push_back(CoreOperation(PI::OP_MODIFY_TASK, 1, PI::CLIENT_COMMAND_LINE, 2,
                                               PI::CONFIRM_MODIFY_TASK));
        }
    }
}

PI::_ERROR_CODE IMPX_IMPL::Resort(std::vector<PI::CObject>& objects) {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t multiplexer = NONE, system = NONE, scheduler = NONE, fileLog = NONE,
                systemLog = NONE, mailLog = NONE, cas = NONE;
    std::vector<std::size_t> plugins, tasks, adapters, ldap;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::int32_t type = objects[i].GetType();
        switch (type) {
        case PI::OBJ_MULTIPLEXER:
            multiplexer = i;
            break;
        case PI::OBJ_SYSTEM:
            system = i;
            break;
        case PI::OBJ_SCHEDULER:
            scheduler = i;
            break;
        case PI::OBJ_FILE_LOG:
            fileLog = i;
            break;
        case PI::OBJ_SYSTEM_LOG:
            systemLog = i;
            break;
        case PI::OBJ_MAIL_LOG:
            mailLog = i;
            break;
        case PI::OBJ_PLUGIN:
            plugins.push_back(i);
            break;
        case PI::OBJ_TASK:
            tasks.push_back(i);
            break;
        case PI::OBJ_CAS_SERVER:
            cas = i;
            break;
        case PI::OBJ_LDAP_SERVER:
            ldap.push_back(i);
            break;
        default:
            if ((PI::CPluginHelper::IsAdapterType(type) &&
                 PI::ModuleOfObject(objects[i].GetID()) != PI::REMOTE_HOST_MODULE_ID) ||
                type == PI::OBJ_GROUPS || type == PI::OBJ_HOSTS) {
                adapters.push_back(i);
            }
            break;
        }
    }
    for (std::size_t anchor : {multiplexer, system, scheduler, fileLog, systemLog, mailLog}) {
        if (anchor == NONE) {
            return PI::ERR_GENERAL;
        }
    }
    auto adopt = [&objects](std::size_t parent, std::size_t child) {
        objects[child].SetParents({objects[parent].GetID()});
        objects[parent].GetChildren().push_back(objects[child].GetID());
    };
    objects[system].GetChildren().clear();
    for (std::size_t adapter : adapters) {
        adopt(system, adapter);
    }
    if (cas != NONE && SingleSignOn()) {
        objects[system].GetChildren().push_back(objects[cas].GetID());
        for (std::size_t server : ldap) {
            adopt(system, server);
        }
    }
    objects[system].GetChildren().push_back(objects[multiplexer].GetID());
    objects[multiplexer].GetChildren().clear();
    for (std::size_t plugin : plugins) {
        adopt(multiplexer, plugin);
        objects[plugin].GetChildren().clear();
    }
    objects[multiplexer].GetChildren().push_back(objects[scheduler].GetID());
    objects[scheduler].GetChildren().clear();
    for (std::size_t task : tasks) {
        adopt(scheduler, task);
    }
    for (std::size_t log : {fileLog, systemLog, mailLog}) {
        objects[multiplexer].GetChildren().push_back(objects[log].GetID());
    }
    std::sort(objects.begin(), objects.end(),
              [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::GetObjectPath(std::uint64_t objectId, std::string& out) {
    out.clear();
    TLX::Threading::CThrowState ts;
    try {
        if (objectId == gEcb.m_SystemObject.GetID()) {
            out = !gEcb.m_HostName.empty() ? gEcb.m_HostName : CatalogueText(PI::OBJ_SYSTEM);
            return PI::ERR_SUCCESS;
        }
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "GetObjectPath()", "gEcb.m_CurrentObjectsLock");
        std::vector<const PI::CObject*> named = {&gEcb.m_MPXObject,       &gEcb.m_FileLogObject,
                                                 &gEcb.m_SystemLogObject, &gEcb.m_MailLogObject,
                                                 &gEcb.m_SchedulerObject, &gEcb.m_CASObject};
        for (const PI::CObject& ldap : gEcb.m_LDAPObjects) {
            named.push_back(&ldap);
        }
        for (const PI::CObject* object : named) {
            if (object->GetID() == objectId) {
                out = CatalogueText(object->GetType());
                return PI::ERR_SUCCESS;
            }
        }
        std::vector<std::string> names;
        std::string last;
        std::uint64_t id = objectId;
        // A bound on the walk: a plugin's links that loop must not hold the lock forever.
        for (std::size_t step = 0; step <= gEcb.m_CurrentObjects.size(); ++step) {
            const PI::CObject* object = nullptr;
            if (FindObject(id, gEcb.m_CurrentObjects, object) != PI::ERR_SUCCESS) {
                break;
            }
            const PI::CProperty* name = object->FindProperty(PI::PROP_NAME);
            if (name == nullptr) {
                break;
            }
            name->GetValue(last);
            TLX_TRACE(TRC_DETAILS, "Name of path object x%x is %s", id, last);
            if (object->GetParents().empty() || object->GetType() == PI::OBJ_PLUGIN) {
                break;
            }
            names.push_back(last);
            id = object->GetParents().front();
            if (id == gEcb.m_HostContainer.GetID()) {
                break;
            }
        }
        if (names.empty()) {
            out = last;
        } else {
            for (auto name = names.rbegin(); name != names.rend(); ++name) {
                out += (out.empty() ? "" : " : ") + *name;
            }
        }
        TLX_TRACE(TRC_DETAILS, "Path %s found for object x%x", out, objectId);
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        out.clear();
        tryThrow(ts);
        return PI::ERR_INVALID_OBJECT_ID;
    }
}

PI::_ERROR_CODE IMPX_IMPL::FindProperty(PI::CObject& object, std::int32_t propertyId,
                                        PI::CProperty*& found) {
    found = object.FindProperty(propertyId);
    if (found == nullptr) {
        TLX_TRACE(TRC_ERRORS, "FindProperty: Can not find property ObjectID=%08X, PropertyID=%d",
                  object.GetID(), propertyId);
        return PI::ERR_GENERAL;
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::FindParentAdapter(std::uint64_t objectId,
                                             std::vector<PI::CObject>& objects,
                                             PI::CObject*& adapter) {
    std::uint64_t id = objectId;
    // A bound on the walk: links that loop end it as a missing parent does.
    for (std::size_t step = 0; step <= objects.size(); ++step) {
        PI::CObject* object = nullptr;
        const PI::_ERROR_CODE result = FindObject(id, objects, object);
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
        if (std::find(std::begin(PARENT_ADAPTER_TYPES), std::end(PARENT_ADAPTER_TYPES),
                      object->GetType()) != std::end(PARENT_ADAPTER_TYPES)) {
            adapter = object;
            return PI::ERR_SUCCESS;
        }
        if (object->GetParents().empty()) {
            return PI::ERR_GENERAL;
        }
        id = object->GetParents().front();
    }
    return PI::ERR_GENERAL;
}

std::vector<std::uint64_t> IMPX_IMPL::LogicalDrivesBelow(const PI::CObject& object,
                                                         std::vector<PI::CObject>& objects) {
    std::vector<std::uint64_t> drives;
    auto add = [&drives](std::uint64_t id) {
        if (std::find(drives.begin(), drives.end(), id) == drives.end()) {
            drives.push_back(id);
        }
    };
    for (std::uint64_t childId : object.GetChildren()) {
        PI::CObject* child = nullptr;
        if (FindObject(childId, objects, child) != PI::ERR_SUCCESS ||
            child->GetType() == PI::OBJ_LOGICAL_DRIVE) {
            add(childId);
        } else if (child->GetType() == PI::OBJ_ARRAY) {
            for (std::uint64_t memberId : child->GetChildren()) {
                PI::CObject* member = nullptr;
                if (FindObject(memberId, objects, member) == PI::ERR_SUCCESS &&
                    member->GetType() == PI::OBJ_LOGICAL_DRIVE) {
                    add(memberId);
                }
            }
        }
    }
    return drives;
}

} // namespace MPX
