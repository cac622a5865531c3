// The plugin contract: how the core talks to a hardware plugin.
//
// A plugin is a shared library in bin/ with two plain exports, looked up by name:
//   PI::_ERROR_CODE createIf(IPLUGINAPI** out);   // 0 and the object, or 20007 and null
//   void releaseIf(IPLUGINAPI** api);              // destroys the object, sets the pointer null
// and one interface object, IPLUGINAPI, whose single operation Execute carries a command code, a
// 64-bit object id and one argument whose type the command code fixes (table below). The core
// routes every command for an object to the plugin whose m_ModuleID equals the top 16 bits of
// the object id, so a plugin gives each object it reports an id with its own module id there.
//
//   code  command            object id  argument                      out vectors emptied on
//   failure 1     INITIALIZE         0          std::vector<CAdapterID>*      yes 2 SET_ADAPTER_IDS
//   0          std::vector<CAdapterID>*      - 3     DEINITIALIZE       0          null - 4
//   GET_TOPOLOGY       0          std::vector<CObject>*         yes 5     GET_PROPERTIES     object
//   std::vector<CProperty>*       yes 6     GET_PROPERTY       object     CProperty* - 7
//   SET_PROPERTY       object     CProperty*                    - 8     GET_OPERATIONS     object
//   std::vector<COperation>*      yes 9     CHECK_OPERATION    object     COperation* - 10
//   EXECUTE_OPERATION  object     COperation*                   -
// Any other code, 11 included, answers ERR_INVALID_COMMAND (20002) and does nothing; codes 5 to
// 10 for an object the plugin does not own answer ERR_INVALID_OBJECT_ID (20008). The remote-host
// plugin (module id 296) is initialised with the id of the core's host container and a
// COperation* instead.
//
// A plugin wakes the core by calling m_NotifyInvoker(m_NotifyFunction, this) (Notify below), never
// while it holds its own locks; the core fills both members right after createIf, and with them
// m_AdapterNumberFunction, through which the frame asks the core for the number of an adapter
// found after the start (CPluginInterface::AdapterNumber), and m_StartUnreadFunction, through
// which INITIALIZE tells the core of a part of the machine it could not read (PI::UnreadAtStart).
//
// PI::CPluginInterface implements Execute once for every plugin: it checks the code, the argument
// and the object id, empties the out vectors of failed reads, and calls one typed member per
// command. It leaves out of the topology and property lists every reading that no device reports
// (CPluginHelper::IsKnownReading), and answers such a reading asked for alone with ERR_GENERAL,
// as for a property the object does not have. A plugin derives its IPLUGINAPI_IMPL from it:
//
//     namespace NAMESPACE_plgexample {
//     class IPLUGINAPI_IMPL : public PI::CPluginInterface {
//         bool OwnsObject(std::uint64_t id) const override;
//         PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;
//         ...
//     };
//     }
//     extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
//         return PI::CreatePluginInterface<NAMESPACE_plgexample::IPLUGINAPI_IMPL>(out, 4711);
//     }
//     extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
//     PI::ReleasePluginInterface(api); }
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

class IPLUGINAPI;

namespace PI {

enum _PLUGIN_COMMAND : std::uint32_t {
    INITIALIZE = 1,
    SET_ADAPTER_IDS = 2,
    DEINITIALIZE = 3,
    GET_TOPOLOGY = 4,
    GET_PROPERTIES = 5,
    GET_PROPERTY = 6,
    SET_PROPERTY = 7,
    GET_OPERATIONS = 8,
    CHECK_OPERATION = 9,
    EXECUTE_OPERATION = 10,
};

// The unique id of a plugin's own object, "Plugin:ID=<module id>", in its properties and its row.
inline std::string PluginUniqueID(std::uint32_t moduleId) {
    return "Plugin:ID=" + std::to_string(moduleId);
}

// The module id of the remote-host plugin, which the core initialises differently.
inline constexpr std::uint32_t REMOTE_HOST_MODULE_ID = 296;

// The owner's module id in an object id, and an object id made of a module id and a number.
constexpr std::uint32_t ModuleOfObject(std::uint64_t id) {
    return static_cast<std::uint32_t>(id >> 48);
}
constexpr std::uint64_t MakeObjectID(std::uint32_t moduleId, std::uint64_t number) {
    return (static_cast<std::uint64_t>(moduleId & 0xFFFF) << 48) | (number & 0xFFFFFFFFFFFFULL);
}

// A part of the machine that a plugin's INITIALIZE could not read while it read the rest: the
// core's start comparison keeps the last run's objects of that part as they were, so that they are
// neither missing at this start nor new at the next one.
struct CUnreadPart {
    // The unique id of the adapter whose list could not be read; empty for an adapter that could
    // not be read at all, whose identity is not known: every adapter of the plugin that the last
    // run had and this start did not read is kept, with all below it.
    std::string adapter;
    // The kind of the adapter's objects whose list could not be read (OBJ_PHYSICAL_DRIVE,
    // OBJ_LOGICAL_DRIVE); 0 for the adapter itself.
    std::int32_t type = 0;
};

} // namespace PI

class IPLUGINAPI {
public:
    using NotifyFunction = int (*)(IPLUGINAPI* plugin);
    using NotifyInvoker = int (*)(NotifyFunction function, IPLUGINAPI* plugin);
    using AdapterNumberFunction = std::int32_t (*)(IPLUGINAPI* plugin,
                                                   const PI::CAdapterID& location);
    using StartUnreadFunction = void (*)(IPLUGINAPI* plugin, const PI::CUnreadPart& part,
                                         const PI::CEvent& told);

    IPLUGINAPI(const IPLUGINAPI&) = delete;
    IPLUGINAPI& operator=(const IPLUGINAPI&) = delete;

    virtual PI::_ERROR_CODE Execute(std::uint32_t command, std::uint64_t objectId,
                                    void* argument) = 0;
    virtual ~IPLUGINAPI() = default;

    // Wakes the core, if it has asked to be woken; the result is the core's and not looked at.
    void Notify() {
        if (m_NotifyInvoker != nullptr && m_NotifyFunction != nullptr) {
            m_NotifyInvoker(m_NotifyFunction, this);
        }
    }

    // Set to 2 by the construction; the core does not read it.
    std::int32_t m_Version = 2;
    // The plugin's module id, filled by createIf.
    std::uint32_t m_ModuleID = 0;
    NotifyFunction m_NotifyFunction = nullptr;
    NotifyInvoker m_NotifyInvoker = nullptr;
    // The core's number for the adapter at a location its start did not number, -1 when it gives
    // none; it takes only its own innermost lock, so a plugin may call it holding its own.
    AdapterNumberFunction m_AdapterNumberFunction = nullptr;
    // Takes, during INITIALIZE only, a part of the machine that the plugin's start could not read
    // and the event that tells it; null when no core listens.
    StartUnreadFunction m_StartUnreadFunction = nullptr;

protected:
    IPLUGINAPI() = default;
};

// Plugins are built with hidden symbols: a plugin exports what the core looks up, and a test seam
// it names on purpose, so that two plugins' copies of the same code never bind to each other.
#define PI_PLUGIN_EXPORT __attribute__((visibility("default")))

// The two exports of a plugin library.
extern "C" {
using createIf_t = PI::_ERROR_CODE(IPLUGINAPI** out);
using releaseIf_t = void(IPLUGINAPI** api);
}

namespace PI {

// The dispatch every plugin shares; see the head of this file.
class CPluginInterface : public IPLUGINAPI {
public:
    PI::_ERROR_CODE Execute(std::uint32_t command, std::uint64_t objectId, void* argument) override;

protected:
    CPluginInterface() = default;

    // Whether the object id names one of the plugin's objects now.
    virtual bool OwnsObject(std::uint64_t objectId) const = 0;

    virtual _ERROR_CODE Initialize(std::vector<CAdapterID>& adapters) = 0;
    // The remote-host form of INITIALIZE; only that plugin knows it.
    virtual _ERROR_CODE InitializeRemote(std::uint64_t containerId, COperation& operation);
    virtual _ERROR_CODE SetAdapterIDs(const std::vector<CAdapterID>& adapters) = 0;
    virtual _ERROR_CODE DeInitialize() = 0;
    virtual _ERROR_CODE GetTopology(std::vector<CObject>& objects) = 0;
    virtual _ERROR_CODE GetProperties(std::uint64_t objectId,
                                      std::vector<CProperty>& properties) = 0;
    virtual _ERROR_CODE GetProperty(std::uint64_t objectId, CProperty& property) = 0;
    virtual _ERROR_CODE SetProperty(std::uint64_t objectId, const CProperty& property) = 0;
    virtual _ERROR_CODE GetOperations(std::uint64_t objectId,
                                      std::vector<COperation>& operations) = 0;
    virtual _ERROR_CODE CheckOperation(std::uint64_t objectId, COperation& operation) = 0;
    virtual _ERROR_CODE ExecuteOperation(std::uint64_t objectId, COperation& operation) = 0;

    // The core's number of the adapter at a PCI location: the first numbered entry of the
    // numbering SET_ADAPTER_IDS handed over, which the plugin keeps in `numbering` under its own
    // lock. An adapter at a location the start did not number (one found later) gets its number
    // from the core now, kept in `numbering`, so that its name and its events are those of an
    // adapter found at the start and it keeps its number for the run. -1 when the core gives
    // none: before its start's numbering, or with no core.
    std::int32_t AdapterNumber(std::vector<CAdapterID>& numbering, const CAdapterID& location);
};

// createIf of a plugin whose interface object is Impl: an allocation that fails, in the object or
// in its construction, answers ERR_MEMORY_ERROR with a null object instead of throwing.
template <class Impl>
_ERROR_CODE CreatePluginInterface(IPLUGINAPI** out, std::uint32_t moduleId) {
    if (out == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    *out = nullptr;
    try {
        *out = new Impl();
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY_ERROR;
    }
    (*out)->m_ModuleID = moduleId;
    return ERR_SUCCESS;
}

// releaseIf of every plugin: a null pointer is left alone.
inline void ReleasePluginInterface(IPLUGINAPI** api) {
    if (api != nullptr && *api != nullptr) {
        delete *api;
        *api = nullptr;
    }
}

} // namespace PI
