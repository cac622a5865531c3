// The session's core access: the instance, the refresh pair over the two generations, the
// look-ups and the calls into the core.
#include "RuiMpx.h"

#include "RuiIcons.h"
#include "RuiModule.h"

#include "DpFramework.h"
#include "MPX.h"
#include "PiPluginHelper.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace RUI {

namespace {

using TLX::Threading::CThrowState;

// Flag value the GUI adds to every topology request: the core first checks its remote hosts.
constexpr unsigned TOPOLOGY_CHECK_HOSTS = 0x4;
constexpr unsigned REFRESH_INITIALISING = 132;

// Properties and operations meant for other clients only are dropped: a mask of 0 is for all.
template <class T>
void KeepGuiItems(std::vector<T>& items) {
    std::erase_if(items, [](const T& item) {
        const std::uint32_t mask = item.GetSupportedClients();
        return mask != 0 && (mask & (CLIENT_GUI | CLIENT_GUI_TOO)) == 0;
    });
}

bool TraceOn(unsigned flag) {
    return (MODULE_INFO.GetTrcPoints() & flag) != 0;
}

std::string Resolved(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

} // namespace

CMpx::CMpx() : CMpx(CORE_ACCESS{&createMPX, &releaseMPX}) {}

CMpx::CMpx(const CORE_ACCESS& core) : m_Core(core), m_CreateWizObject(ID_CREATE_WIZ, 0) {}

CMpx::~CMpx() {
    // No error of the core leaves a destructor: the process would end. The last call on a GUI
    // session may go on a request's thread while the service stops, after the core has ended its
    // run, and its release then fails.
    TLX::Threading::CThrowState ts;
    try {
        if (m_pIMPX)
            m_Core.Release(&m_pIMPX);
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERRORS, "The release of the core's client failed\n%S", log);
    }
    m_pIMPX = nullptr;
}

unsigned CMpx::Init(const std::string& userName, TLX::Threading::CWaiter& waiter) {
    CThrowState ts;
    try {
        m_pIMPX = nullptr;
        PI::_ERROR_CODE created = PI::ERR_GENERAL;
        {
            // The session's core client is its user's: a crowd of other users' sessions does not
            // make this login wait.
            const DP::CCallerScope caller("account:" + userName);
            created = m_Core.Create(&m_pIMPX, true);
        }
        if (created != PI::ERR_SUCCESS || !m_pIMPX)
            TLX_RAISE(ts, ERR_MPX, "MPX-Error: %d", static_cast<int>(created));
        const PI::_ERROR_CODE initialized = m_pIMPX->Initialize({userName, MODULE_ID, true});
        if (initialized != PI::ERR_SUCCESS)
            TLX_RAISE(ts, ERR_MPX, "MPX-Error: %d", static_cast<int>(initialized));
        waiter << m_pIMPX->GetHandle();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CMpx::RefreshTopology(unsigned flags) {
    CThrowState ts;
    TLX_TRACE(TRACE_ENTRY, "ENTER RefreshTopology(0x%x)", flags);
    try {
        if (!m_pIMPX)
            TLX_RAISE(ts, ERR_MPX, "MPX-Error: %d", static_cast<int>(PI::ERR_GENERAL));
        // A pair left open by an earlier raise is closed without its generation, so the
        // invariant holds again before the next fetch.
        if (m_bNewTopology)
            DropNewGeneration();
        const PI::_ERROR_CODE read = m_pIMPX->GetTopology(m_New, flags | TOPOLOGY_CHECK_HOSTS);
        if (read != PI::ERR_SUCCESS && read != PI::ERR_INITIALIZATION_IN_PROGRESS) {
            m_New.clear();
            TLX_RAISE(ts, ERR_MPX, "IMPX::GetTopology() error= %d", static_cast<int>(read));
        }
        for (PI::CObject& object : m_New) {
            KeepGuiItems(object.GetProperties());
            KeepGuiItems(object.GetOperations());
        }
        m_bNewTopology = true;
        for (PI::CObject& object : m_New) {
            const std::uint64_t id = object.GetID();
            if (id == 0 || (object.GetParents().empty() && object.GetType() != TYPE_SYSTEM)) {
                if (TraceOn(TRACE_DETAILS)) {
                    char head[160];
                    const std::string type = Resolved(static_cast<unsigned>(object.GetType()));
                    if (object.GetParents().empty())
                        std::snprintf(head, sizeof(head),
                                      "Erroneous object ID=0 Type=%s Children=%zu Properties=\n",
                                      type.c_str(), object.GetChildren().size());
                    else
                        std::snprintf(head, sizeof(head),
                                      "Erroneous object ID=0 Type=%s Children=%zu ParentID=0x%llx "
                                      "Properties=\n",
                                      type.c_str(), object.GetChildren().size(),
                                      static_cast<unsigned long long>(object.GetParents()[0]));
                    m_DumpBuffer = head;
                    DumpProperties(object.GetProperties(), m_DumpBuffer);
                    TLX_TRACE(TRACE_DETAILS, "%s", m_DumpBuffer.c_str());
                }
                DropNewGeneration();
                TLX_RAISE(ts, ERR_OBJECT, "ObjectID=0x%08X", id);
            }
            std::sort(object.GetChildren().begin(), object.GetChildren().end());
            LOOKUP_ENTRY& entry = m_LookUpTable[id];
            if (entry.pCurrent && entry.pCurrent->GetID() != id) {
                TLX_TRACE(TRACE_ERRORS, "Illegal object because oldID=0x%x was changed", id);
                DropNewGeneration();
                TLX_RAISE(ts, ERR_GENERAL, "ObjectID=0x%08X", id);
            }
            entry.pNew = &object;
        }
        if (m_Current.empty())
            m_pMPXObject = LookUp(ID_MULTIPLEXER, true);
        TLX_TRACE(TRACE_ENTRY, "LEAVE RefreshTopology()");
        return read == PI::ERR_INITIALIZATION_IN_PROGRESS ? REFRESH_INITIALISING : 1;
    } catch (unsigned) {
        TLX_TRACE(TRACE_ENTRY, "LEAVE RefreshTopology() - throw");
        return TLX_THROW_NEXT(ts);
    }
}

void CMpx::DropNewGeneration() {
    for (auto it = m_LookUpTable.begin(); it != m_LookUpTable.end();) {
        it->second.pNew = nullptr;
        if (!it->second.pCurrent)
            it = m_LookUpTable.erase(it);
        else
            ++it;
    }
    m_New.clear();
    m_bNewTopology = false;
    m_pMPXObject = LookUp(ID_MULTIPLEXER, true);
}

void CMpx::ReleaseOldTopology() {
    TLX_TRACE(TRACE_ENTRY, "ENTER ReleaseOldTopology()");
    for (auto it = m_LookUpTable.begin(); it != m_LookUpTable.end();) {
        if (it->second.pNew) {
            it->second.pCurrent = std::exchange(it->second.pNew, nullptr);
            ++it;
        } else {
            TLX_TRACE(TRACE_RELEASE, "Erase ObjID=0x%x", it->first);
            it = m_LookUpTable.erase(it);
        }
    }
    m_Current.swap(m_New);
    m_New.clear();
    m_bNewTopology = false;
    m_pMPXObject = LookUp(ID_MULTIPLEXER, true);
    TLX_TRACE(TRACE_ENTRY, "LEAVE ReleaseOldTopology()");
}

PI::CObject* CMpx::LookUp(std::uint64_t id, bool preferNew) {
    const auto found = m_LookUpTable.find(id);
    if (found == m_LookUpTable.end()) {
        if (id == ID_CREATE_WIZ)
            return &m_CreateWizObject;
        TLX_TRACE(TRACE_NOT_FOUND, "LookUp() Return ID == 0x%x not found", id);
        return nullptr;
    }
    const LOOKUP_ENTRY& entry = found->second;
    if ((entry.pNew && entry.pNew->GetID() != id) ||
        (entry.pCurrent && entry.pCurrent->GetID() != id)) {
        TLX_TRACE(TRACE_NOT_FOUND, "LookUp() Return NULL because something was wrong!");
        return nullptr;
    }
    if (preferNew && entry.pNew)
        return entry.pNew;
    return entry.pCurrent;
}

PI::CObject* CMpx::LookUp3(std::uint64_t id, PI::CObject** current, PI::CObject** next) {
    const auto found = m_LookUpTable.find(id);
    if (found == m_LookUpTable.end()) {
        if (id != ID_CREATE_WIZ)
            return nullptr;
        *current = *next = &m_CreateWizObject;
        return &m_CreateWizObject;
    }
    const LOOKUP_ENTRY& entry = found->second;
    if ((entry.pNew && entry.pNew->GetID() != id) ||
        (entry.pCurrent && entry.pCurrent->GetID() != id)) {
        TLX_TRACE(TRACE_NOT_FOUND, "LookUp3() Return NULL because something was wrong!");
        return nullptr;
    }
    if (m_bNewTopology) {
        if (entry.pNew)
            *next = entry.pNew;
        if (entry.pCurrent)
            *current = entry.pCurrent;
    } else if (entry.pCurrent) {
        *current = *next = entry.pCurrent;
    }
    PI::CObject* looked = entry.pNew ? entry.pNew : entry.pCurrent;
    if (!looked)
        TLX_TRACE(TRACE_NOT_FOUND, "LookUp3() Return NULL because no new and cur data found!");
    return looked;
}

PI::_ERROR_CODE CMpx::ExecuteOperation(std::uint64_t id, PI::COperation& operation) {
    if (TraceOn(TRACE_CORE_CALLS)) {
        m_DumpBuffer = "ExecuteOperation(0x" + std::to_string(id & 0xFFFFFF) + ", " +
                       Resolved(static_cast<unsigned>(operation.GetID())) + ")\n";
        DumpProperties(operation.GetProperties(), m_DumpBuffer, operation.GetID());
        TLX_TRACE(TRACE_CORE_CALLS, "%s", m_DumpBuffer.c_str());
    }
    const auto start = std::chrono::steady_clock::now();
    const PI::_ERROR_CODE result =
        m_pIMPX ? m_pIMPX->ExecuteOperation(id, operation) : PI::ERR_GENERAL;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (result == PI::ERR_SUCCESS)
        TLX_TRACE(TRACE_CORE_CALLS, "ExecuteOperation() took %lld ms", static_cast<long long>(ms));
    else
        TLX_TRACE(TRACE_CORE_CALLS | TRACE_ERRORS, "ExecuteOperation() took %lld ms, error %d: %s",
                  static_cast<long long>(ms), static_cast<int>(result),
                  Resolved(static_cast<unsigned>(result)).c_str());
    return result;
}

PI::_ERROR_CODE CMpx::SetProperty(std::uint64_t id, PI::CProperty& property) {
    TLX_TRACE(TRACE_CORE_CALLS, "SetProperty(0x%x, %s)", id & 0xFFFFFF,
              Resolved(static_cast<unsigned>(property.GetID())).c_str());
    const auto start = std::chrono::steady_clock::now();
    // The core says why on the thread that called it.
    TLXX::TakeWhyRefused();
    const PI::_ERROR_CODE result = m_pIMPX ? m_pIMPX->SetProperty(id, property) : PI::ERR_GENERAL;
    m_WhyRefused = result != PI::ERR_SUCCESS ? TLXX::TakeWhyRefused() : std::string();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (result != PI::ERR_SUCCESS)
        TLX_TRACE(TRACE_CORE_CALLS | TRACE_ERRORS, "SetProperty() took %lld ms, error %d: %s",
                  static_cast<long long>(ms), static_cast<int>(result),
                  Resolved(static_cast<unsigned>(result)).c_str());
    return result;
}

PI::_ERROR_CODE CMpx::GetPartitionInformation(const std::string& deviceName,
                                              std::vector<PI::CPartition>& partitions) {
    TLX_TRACE(TRACE_CORE_CALLS, "GetPartitionInformation(%s)", deviceName.c_str());
    return m_pIMPX ? m_pIMPX->GetPartitionInformation(deviceName, partitions) : PI::ERR_GENERAL;
}

const SJT::PImageIcon& CMpx::GetIcon(std::int32_t iconNumber) {
    SJT::PImageIcon& icon = m_IconCache[iconNumber];
    if (!icon.IsValid())
        icon.Create(std::string(IMAGE_FOLDER) + PluginIconFile(iconNumber));
    return icon;
}

void CMpx::CheckObjectOperations(std::uint64_t id) {
    PI::CObject* object = LookUp(id, true);
    if (!object || !m_pIMPX)
        return;
    std::vector<PI::CObject>& topology = m_New.empty() ? m_Current : m_New;
    for (PI::COperation& operation : object->GetOperations()) {
        if ((operation.GetSupportedClients() & CLIENT_GUI) == 0)
            continue;
        constexpr std::int32_t CAN_RUN = 2, CANNOT_RUN = 3;
        if (m_pIMPX->CheckOperation(id, operation) != PI::ERR_SUCCESS) {
            operation.SetPreCheckResult(CANNOT_RUN);
            continue;
        }
        std::int32_t result = CAN_RUN;
        switch (operation.GetID()) {
        case PI::OP_CREATE_LOGICAL_DRIVE:
        case PI::OP_MIGRATE_LOGICAL_DRIVE: {
            MPX::CREATE_INFORMATION request;
            request.objects = &topology;
            if (operation.GetID() == PI::OP_CREATE_LOGICAL_DRIVE) {
                request.adapterId = id;
            } else {
                // A logical drive's first parent may be its array: the levels are the adapter's.
                request.sourceLogicalDriveId = id;
                request.adapterId = AdapterIdOf(*this, *object);
            }
            const bool possible =
                m_pIMPX->GetRaidLevelInformation(request, true) == PI::ERR_SUCCESS &&
                std::any_of(request.levels.begin(), request.levels.end(),
                            [](const PI::CLevel& level) { return level.GetConfigurable(); });
            result = possible ? CAN_RUN : CANNOT_RUN;
            break;
        }
        case PI::OP_CREATE_DEDICATED_HOTSPARE:
        case PI::OP_CREATE_VOLUME: {
            std::vector<std::uint64_t> ids;
            const PI::_ERROR_CODE asked = operation.GetID() == PI::OP_CREATE_DEDICATED_HOTSPARE
                                              ? m_pIMPX->GetDriveList(topology, id, ids)
                                              : m_pIMPX->GetLogicalDriveDrives(topology, id, ids);
            result = asked == PI::ERR_SUCCESS && !ids.empty() ? CAN_RUN : CANNOT_RUN;
            break;
        }
        default:
            break;
        }
        operation.SetPreCheckResult(result);
    }
}

const PI::CProperty& GetProperty(const PI::CObject& object, std::int32_t propertyId) {
    if (const PI::CProperty* property = object.FindProperty(propertyId))
        return *property;
    CThrowState ts;
    TLX_RAISE(ts, ERR_OBJECT, "ObjectID=0x%08X, PropertyID=%d", object.GetID(), propertyId);
    return *object.FindProperty(propertyId);
}

const PI::CProperty* GetPropertyN(const PI::CObject& object, std::int32_t propertyId, unsigned n) {
    for (const PI::CProperty& property : object.GetProperties())
        if (property.GetID() == propertyId && n-- == 0)
            return &property;
    return nullptr;
}

const PI::CProperty& GetOperationProperty(const PI::COperation& operation,
                                          std::int32_t propertyId) {
    for (const PI::CProperty& property : operation.GetProperties())
        if (property.GetID() == propertyId)
            return property;
    CThrowState ts;
    TLX_RAISE(ts, ERR_OBJECT, "PropertyID=%d", propertyId);
    return operation.GetProperties().front();
}

PI::COperation* GetOperation(PI::CObject& object, std::int32_t operationId) {
    for (PI::COperation& operation : object.GetOperations())
        if (operation.GetID() == operationId)
            return &operation;
    return nullptr;
}

std::uint64_t AdapterIdOf(CMpx& mpx, const PI::CObject& object) {
    const PI::CObject* at = &object;
    // The depth bounds a parent chain that loops.
    for (int depth = 0; at && depth < 64; ++depth) {
        if (PI::CPluginHelper::IsAdapterType(at->GetType()))
            return at->GetID();
        if (at->GetType() == TYPE_MULTIPLEXER || at->GetParents().empty())
            return 0;
        at = mpx.LookUp(at->GetParents().front(), true);
    }
    return 0;
}

void GetObjectDisplayName(const PI::CObject& object, std::string& out) {
    out.clear();
    if (const PI::CProperty* name = object.FindProperty(PI::PROP_NAME))
        name->GetValue(out);
    else
        out = Resolved(static_cast<unsigned>(object.GetType()));
    if (object.GetType() == TYPE_SYSTEM) {
        if (const PI::CProperty* status = object.FindProperty(PI::PROP_STATUS)) {
            int value = 0;
            std::vector<int> choices;
            status->GetValue(value, choices);
            if (value != PI::VAL_OPERATIONAL)
                out += " - " + Resolved(static_cast<unsigned>(value)) + "...";
        }
    } else if (object.GetType() == TYPE_LOGICAL_DRIVE) {
        if (const PI::CProperty* number = object.FindProperty(PI::PROP_LOGICAL_DRIVE_NUMBER)) {
            std::uint64_t value = 0;
            number->GetValue(value);
            out += " (" + std::to_string(value) + ")";
        }
    }
}

} // namespace RUI
