// Plugin hosting: one holder per plugin library named in the core's settings. A holder loads its
// library from bin/ (after the hardware pre-check of the two plugins that have one), binds the
// two exports of the plugin contract, creates the plugin object and keeps the plugin's objects,
// merged from each new topology, in ascending order of object id.
//
// A holder has no lock of its own: every caller that loads, merges, reads or releases a holder
// holds gEcb.m_PluginsLock (see the lock order in Scb.h).
#pragma once

#include "MpxCurrentObjects.h"
#include "PluginInterface.h"

#include <boost/dll/shared_library.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace MPX {

class CPlugin {
public:
    CPlugin() = default;
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;
    CPlugin(CPlugin&& other) noexcept;
    CPlugin& operator=(CPlugin&& other) noexcept;
    // Empties the objects and the exports and unloads the library if it is still loaded; never
    // throws.
    ~CPlugin();

    // Pre-check, load, exports, createIf: 0 with m_API set; NO_SUPPORTED_HARDWARE,
    // LIBRARY_LOAD_FAILED, LIBRARY_SYMBOL_NOT_FOUND, ERR_GENERAL when createIf throws, or the
    // result of createIf. After a failure the caller calls DeInitialize.
    PI::_ERROR_CODE Initialize();
    // Sends DEINITIALIZE, releases the plugin object and unloads the library; the holder is empty
    // afterwards but keeps its library name. Always 0.
    PI::_ERROR_CODE DeInitialize();
    // Merges a new topology into m_Objects: the number of objects changed plus deleted; 0 when the
    // topology could not be read or is empty (the held list then stays as it was).
    std::uint64_t Update(bool displayRPM, bool displayInternal);
    // The two steps of Update: the plugin's topology (false when it cannot be read), which needs
    // no lock of the core, and its merge under m_PluginsLock, which takes the objects it keeps out
    // of the topology given. The held objects of the ids kept (ascending) stay as they are: they
    // were changed after the topology was read.
    bool FetchTopology(std::vector<PI::CObject>& objects) const;
    std::uint64_t Merge(std::vector<PI::CObject>& objects, bool displayRPM, bool displayInternal,
                        const std::vector<std::uint64_t>& kept = {});
    // The held objects as they stand, and the ids (ascending) of those made anew or added since.
    std::vector<CHeldObjects::Entry> HeldEntries() const;
    std::vector<std::uint64_t> ChangedSince(const std::vector<CHeldObjects::Entry>& before) const;
    // The held object takes the reported object's properties and operations (moved out of a
    // reported object that is the caller's to give up).
    PI::_ERROR_CODE UpdatePO(PI::CObject& held, const PI::CObject& reported, bool displayRPM,
                             bool displayInternal) const;
    PI::_ERROR_CODE UpdatePO(PI::CObject& held, PI::CObject&& reported, bool displayRPM,
                             bool displayInternal) const;
    // Sends one command to the plugin object.
    PI::_ERROR_CODE Execute(std::uint32_t command, std::uint64_t objectId, void* argument) const;

    // The plugin's module id once its plugin object exists, else 0.
    std::uint32_t m_ModuleID = 0;
    // The library name as configured, without extension.
    std::string m_LibraryName;
    boost::dll::shared_library m_Library;
    std::function<createIf_t> m_CreateIf;
    std::function<releaseIf_t> m_ReleaseIf;
    IPLUGINAPI* m_API = nullptr;
    // The plugin's objects as last merged, in ascending order of object id, shared with the
    // current objects.
    CHeldObjects m_Objects;

private:
    void UnloadLibrary() noexcept;
    // A held object built from a reported one: id, type, links, change count and locked flag.
    static PI::CObject NewHeldObject(const PI::CObject& reported);
    // What the settings take from or add to a held object's new properties: the drives' speed
    // left out unless shown, the internal object id added when shown.
    static void Shown(PI::CObject& held, bool displayRPM, bool displayInternal);
    // The remote-host plugin removed a host: the core forgets it too.
    void ForgetHost(const PI::CObject& removed) const;
};

// The core's order of adapters: by host name (byte-wise), then by the PCI location numbers
// (segment, bus, device, function), each as a signed number.
bool CompareAdapterIDs(const PI::CAdapterID& a, const PI::CAdapterID& b);

// Sorts the adapters of all plugins in that order and gives each adapter that has no number yet
// (-1) the next number from 0 on; numbers a plugin chose are kept and do not advance the counter.
void NumberAdapters(std::vector<PI::CAdapterID>& adapters);

// The numbers the core gave the adapters of its run: every adapter the plugins reported at the
// start, numbered by NumberAdapters, and every adapter a plugin finds later at a location the start
// did not number, which takes the number after the highest given, so that no two adapters of a run
// share a number and an adapter that goes and comes back at its location keeps its own. The next
// start numbers whatever it finds afresh, as every start does. Its lock is innermost: a plugin
// asks with its own locks held, on any thread.
class CAdapterNumbering {
public:
    // The start's numbering; later adapters are numbered from here on.
    void Started(const std::vector<PI::CAdapterID>& numbered);
    // A new start is under way: no adapter found meanwhile is numbered before its numbering.
    void Forget();
    // The number of the adapter at the location: the one it has, or the next one; -1 before the
    // start's numbering.
    std::int32_t Number(const PI::CAdapterID& location);

private:
    std::mutex m_Lock;
    bool m_Started = false;              // m_Lock
    std::vector<PI::CAdapterID> m_Given; // m_Lock
};

// The plugins' way to the core's numbering (IPLUGINAPI::m_AdapterNumberFunction).
std::int32_t NumberLaterAdapter(IPLUGINAPI* plugin, const PI::CAdapterID& location);

// The objects of the holders whose plugin has the module id (0: any) with that object id (0: any)
// and that type (1: any): 0, or ERR_INVALID_OBJECT_ID when none matched. The pointers stay valid
// until the next merge or change of the holder's objects.
PI::_ERROR_CODE FindPluginObjects(std::vector<const PI::CObject*>& found, std::uint32_t moduleId,
                                  std::uint64_t objectId, std::int32_t type);

} // namespace MPX
