// Plugin hosting: loading a plugin library through the contract, merging its topology and
// releasing it again.
#include "Plugin.h"

#include "MpxModule.h"
#include "Scb.h"

#include "Linux/DpModuleLibrary_Linux.h"
#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace MPX {

namespace {

// The two plugins that only load where their controller is present.
bool SupportedHardwarePresent(const std::string& libraryName) {
    std::int32_t segment = 0, bus = 0, device = 0, function = 0;
    if (libraryName == "plgaux2") {
        TLXX::CConfigManager controllers;
        return controllers.GetLocation({"10024392", "10024393"}, 1, segment, bus, device, function);
    }
    if (libraryName == "plgboardraid") {
        TLXX::CConfigManager controllers;
        return controllers.GetLocation("8086", "3360", 1, segment, bus, device, function);
    }
    return true;
}

std::string TypeText(std::int32_t type) {
    std::string text;
    TLX::Threading::CThrowState ts;
    try {
        TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(type), text,
                                                               true);
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        text = std::to_string(type);
    }
    return text;
}

} // namespace

CPlugin::CPlugin(CPlugin&& other) noexcept
    : m_ModuleID(other.m_ModuleID), m_LibraryName(std::move(other.m_LibraryName)),
      m_Library(std::move(other.m_Library)), m_CreateIf(std::move(other.m_CreateIf)),
      m_ReleaseIf(std::move(other.m_ReleaseIf)), m_API(other.m_API),
      m_Objects(std::move(other.m_Objects)) {
    other.m_API = nullptr;
    other.m_ModuleID = 0;
}

CPlugin& CPlugin::operator=(CPlugin&& other) noexcept {
    if (this != &other) {
        UnloadLibrary();
        m_ModuleID = other.m_ModuleID;
        m_LibraryName = std::move(other.m_LibraryName);
        m_Library = std::move(other.m_Library);
        m_CreateIf = std::move(other.m_CreateIf);
        m_ReleaseIf = std::move(other.m_ReleaseIf);
        m_API = other.m_API;
        m_Objects = std::move(other.m_Objects);
        other.m_API = nullptr;
        other.m_ModuleID = 0;
    }
    return *this;
}

CPlugin::~CPlugin() {
    UnloadLibrary();
}

void CPlugin::UnloadLibrary() noexcept {
    m_Objects.clear();
    m_CreateIf = nullptr;
    m_ReleaseIf = nullptr;
    try {
        if (m_Library.is_loaded()) {
            m_Library.unload();
        }
    } catch (...) {
        // A holder that goes away must not throw; the library stays mapped.
    }
    m_LibraryName.clear();
}

PI::_ERROR_CODE CPlugin::Execute(std::uint32_t command, std::uint64_t objectId,
                                 void* argument) const {
    return m_API->Execute(command, objectId, argument);
}

PI::_ERROR_CODE CPlugin::Initialize() {
    TLX_TRACE(TRC_PLUGINS, "ENTER Initialize() for %s", m_LibraryName);
    if (!SupportedHardwarePresent(m_LibraryName)) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize() no supported hardware found");
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    boost::filesystem::path program;
    if (!TLX::Misc::CTlxApplication::GetProcessPath(program)) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize() could not load %s", m_LibraryName);
        return PI::ERR_LIBRARY_LOAD_FAILED;
    }
    // "name" in the settings is the file bin/name.so.
    const std::string path =
        (program.parent_path() / "bin" / DP::Linux::ModuleFileName(m_LibraryName)).string();
    boost::system::error_code error;
    try {
        m_Library.load(path, error);
    } catch (const boost::exception& e) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize() could not load %s due to 'boost::exception': %s",
                  path, boost::diagnostic_information(e));
        return PI::ERR_LIBRARY_LOAD_FAILED;
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize() could not load %s due to 'std::exception': %s",
                  path, e.what());
        return PI::ERR_LIBRARY_LOAD_FAILED;
    } catch (...) {
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize() could not load %s due to 'unknown exception'.",
                  path);
        return PI::ERR_LIBRARY_LOAD_FAILED;
    }
    if (error) {
        // Boost.DLL drops the loader's own reason, so at least tell a missing file from a bad one.
        boost::system::error_code missing;
        const std::string reason = boost::filesystem::exists(path, missing)
                                       ? error.message()
                                       : std::string("File=") + path + " does not exist";
        TLX_TRACE(TRC_PLUGINS,
                  "LEAVE Initialize() could not load %s. Error code during loading a library: %s",
                  m_LibraryName, reason);
        return PI::ERR_LIBRARY_LOAD_FAILED;
    }
    for (const char* symbol : {"createIf", "releaseIf"}) {
        if (!m_Library.has(symbol)) {
            TLX_TRACE(TRC_PLUGINS, "Initialize() could not get symbol \"%s\"", symbol);
            m_Library.unload();
            TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize()");
            return PI::ERR_LIBRARY_SYMBOL_NOT_FOUND;
        }
        if (symbol[0] == 'c') {
            m_CreateIf = m_Library.get<createIf_t>(symbol);
        } else {
            m_ReleaseIf = m_Library.get<releaseIf_t>(symbol);
        }
    }
    TLX_TRACE(TRC_PLUGINS, "Initialize() before calling \"createIf 0x%x\"",
              reinterpret_cast<std::uintptr_t>(m_API));
    PI::_ERROR_CODE result;
    try {
        result = m_CreateIf(&m_API);
    } catch (...) {
        TLX_TRACE(TRC_PLUGINS, "Initialize() \"createIf\" failed");
        m_API = nullptr;
        m_Library.unload();
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize()");
        return PI::ERR_GENERAL;
    }
    if (result != PI::ERR_SUCCESS || m_API == nullptr) {
        TLX_TRACE(TRC_PLUGINS, "Initialize() \"createIf\" failed - %d", result);
        m_API = nullptr;
        m_Library.unload();
        TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize()");
        return result != PI::ERR_SUCCESS ? result : PI::ERR_GENERAL;
    }
    TLX_TRACE(TRC_PLUGINS, "Initialize() after \"createIf 0x%x\"",
              reinterpret_cast<std::uintptr_t>(m_API));
    TLX_TRACE(TRC_PLUGINS, "LEAVE Initialize()");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CPlugin::DeInitialize() {
    if (m_API != nullptr) {
        if (m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
            gEcb.ForgetAllHosts();
        }
        m_Objects.clear();
        TLX_TRACE(TRC_PLUGIN_CALLS, "Before DeInitialize() of plugin 0x%x", m_ModuleID);
        // The plugin ends its workers in DEINITIALIZE, so none of its threads runs any more when
        // the plugin object is released and the library unloaded below.
        m_API->Execute(PI::DEINITIALIZE, 0, nullptr);
        TLX_TRACE(TRC_PLUGIN_CALLS, "After DeInitialize() of plugin 0x%x", m_ModuleID);
        if (m_ReleaseIf) {
            m_ReleaseIf(&m_API);
        }
        m_API = nullptr;
        TLX::Threading::CThrowState ts;
        try {
            if (m_Library.is_loaded()) {
                m_Library.unload();
            }
        } catch (...) {
            TLX_END_EXCEPTION(ts);
        }
    }
    m_ModuleID = 0;
    m_CreateIf = nullptr;
    m_ReleaseIf = nullptr;
    return PI::ERR_SUCCESS;
}

PI::CObject CPlugin::NewHeldObject(const PI::CObject& reported) {
    PI::CObject held(reported.GetID(), reported.GetType());
    held.SetParents(reported.GetParents());
    held.SetChildren(reported.GetChildren());
    held.SetChangeCount(reported.GetChangeCount());
    held.SetLocked(reported.GetLocked());
    return held;
}

PI::_ERROR_CODE CPlugin::UpdatePO(PI::CObject& held, const PI::CObject& reported, bool displayRPM,
                                  bool displayInternal) const {
    held.SetPropertiesOf(reported);
    held.SetOperationsOf(reported);
    Shown(held, displayRPM, displayInternal);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CPlugin::UpdatePO(PI::CObject& held, PI::CObject&& reported, bool displayRPM,
                                  bool displayInternal) const {
    held.SetPropertiesOf(std::move(reported));
    held.SetOperationsOf(std::move(reported));
    Shown(held, displayRPM, displayInternal);
    return PI::ERR_SUCCESS;
}

void CPlugin::Shown(PI::CObject& held, bool displayRPM, bool displayInternal) {
    // A drive without a speed keeps the properties it shares.
    if (!displayRPM && held.GetType() == PI::OBJ_PHYSICAL_DRIVE &&
        std::as_const(held).FindProperty(PI::PROP_RPM) != nullptr) {
        auto& properties = held.GetProperties();
        properties.erase(
            std::find_if(properties.begin(), properties.end(),
                         [](const PI::CProperty& p) { return p.GetID() == PI::PROP_RPM; }));
    }
    if (displayInternal) {
        PI::CProperty internal(PI::PROP_OBJECT_ID, false);
        internal.SetNlsID(PI::PROP_OBJECT_ID);
        char text[64];
        std::snprintf(text, sizeof text, "%d/%llu",
                      static_cast<int>(PI::ModuleOfObject(held.GetID())) - 256,
                      static_cast<unsigned long long>(held.GetID() & 0xFFFFFFFFFFFFULL));
        internal.SetValue(std::string(text));
        held.GetProperties().push_back(internal);
    }
}

void CPlugin::ForgetHost(const PI::CObject& removed) const {
    if (m_ModuleID != PI::REMOTE_HOST_MODULE_ID || removed.GetType() != PI::OBJ_HOST) {
        return;
    }
    gEcb.ForgetHost(removed.GetID());
}

std::uint64_t CPlugin::Update(bool displayRPM, bool displayInternal) {
    std::vector<PI::CObject> objects;
    return FetchTopology(objects) ? Merge(objects, displayRPM, displayInternal) : 0;
}

bool CPlugin::FetchTopology(std::vector<PI::CObject>& objects) const {
    objects.clear();
    TLX_TRACE(TRC_PLUGIN_CALLS, "Before GET_TOPOLOGY");
    const PI::_ERROR_CODE result = Execute(PI::GET_TOPOLOGY, 0, &objects);
    TLX_TRACE(TRC_PLUGIN_CALLS, "After GET_TOPOLOGY ret=%d", result);
    return result == PI::ERR_SUCCESS;
}

std::vector<CHeldObjects::Entry> CPlugin::HeldEntries() const {
    std::vector<CHeldObjects::Entry> entries;
    entries.reserve(m_Objects.size());
    for (std::size_t k = 0; k < m_Objects.size(); ++k) {
        entries.push_back(m_Objects.Share(k));
    }
    return entries;
}

std::vector<std::uint64_t>
CPlugin::ChangedSince(const std::vector<CHeldObjects::Entry>& before) const {
    std::vector<std::uint64_t> changed;
    auto old = before.begin();
    for (std::size_t k = 0; k < m_Objects.size(); ++k) {
        const std::uint64_t id = m_Objects[k].GetID();
        while (old != before.end() && (*old)->GetID() < id) {
            ++old;
        }
        if (old == before.end() || (*old)->GetID() != id ||
            old->get() != m_Objects.Share(k).get()) {
            changed.push_back(id);
        }
    }
    return changed;
}

std::uint64_t CPlugin::Merge(std::vector<PI::CObject>& objects, bool displayRPM,
                             bool displayInternal, const std::vector<std::uint64_t>& kept) {
    // The hosts deleted by a client that the plugin no longer reports, whether or not an earlier
    // topology held them.
    const std::uint64_t forgotten =
        m_ModuleID == PI::REMOTE_HOST_MODULE_ID ? gEcb.ForgetDeletedHosts(objects) : 0;
    if (objects.empty()) {
        return forgotten;
    }
    std::sort(objects.begin(), objects.end(),
              [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
    TLX_TRACE(TRC_DETAILS, "Update: objs.size=%d", objects.size());
    // The new list of the holder: every object the plugin reports unchanged, with the same links,
    // stays the one the current objects share; any other is made anew.
    CCurrentObjects::List next;
    next.reserve(objects.size());
    std::uint64_t unchanged = 0, changed = 0, deleted = 0;
    std::size_t held = 0;
    // The reported objects are this call's own: their properties and operations are moved.
    auto reported = objects.begin();
    const auto made = [&](PI::CObject&& from) {
        PI::CObject object = NewHeldObject(from);
        UpdatePO(object, std::move(from), displayRPM, displayInternal);
        // Every copy of a held object (a client's look-up, a changed object made anew) then
        // shares its lists instead of copying them.
        object.ShareProperties();
        object.ShareOperations();
        return std::make_shared<const PI::CObject>(std::move(object));
    };
    const auto forget = [&](unsigned i, const char* how) {
        const PI::CObject& removed = m_Objects[held];
        TLX_TRACE(TRC_DETAILS, "Update: %d %s ERASE %x %s", i, how, removed.GetID(),
                  TypeText(removed.GetType()));
        ForgetHost(removed);
        ++held;
        ++deleted;
    };
    for (unsigned i = 0;; ++i) {
        const bool heldEnd = held == m_Objects.size();
        const bool reportedEnd = reported == objects.end();
        if (heldEnd && reportedEnd) {
            break;
        }
        if (heldEnd || (!reportedEnd && reported->GetID() < m_Objects[held].GetID())) {
            TLX_TRACE(TRC_DETAILS, "Update: %d A %x ADD/INSERT %s", i, reported->GetID(),
                      TypeText(reported->GetType()));
            next.push_back(made(std::move(*reported)));
            ++changed;
            ++reported;
        } else if (reportedEnd) {
            forget(i, "B (iterNew == objs.end)");
        } else if (m_Objects[held].GetID() == reported->GetID()) {
            const PI::CObject& old = m_Objects[held];
            if (std::binary_search(kept.begin(), kept.end(), old.GetID())) {
                next.push_back(m_Objects.Share(held));
                ++unchanged;
            } else if (old.GetChangeCount() != reported->GetChangeCount()) {
                TLX_TRACE(TRC_DETAILS, "Update: %d C  %x (Count: old=%d new=%d)", i, old.GetID(),
                          old.GetChangeCount(), reported->GetChangeCount());
                next.push_back(made(std::move(*reported)));
                ++changed;
            } else if (old.GetParents() != reported->GetParents() ||
                       old.GetChildren() != reported->GetChildren() ||
                       old.GetLocked() != reported->GetLocked()) {
                // Only the links or the lock: the held properties stay.
                PI::CObject relinked = old;
                relinked.SetParents(reported->GetParents());
                relinked.SetChildren(reported->GetChildren());
                relinked.SetLocked(reported->GetLocked());
                next.push_back(std::make_shared<const PI::CObject>(std::move(relinked)));
                ++unchanged;
            } else {
                next.push_back(m_Objects.Share(held));
                ++unchanged;
            }
            ++held;
            ++reported;
        } else {
            forget(i, "E");
        }
    }
    m_Objects = CHeldObjects(std::move(next));
    TLX_TRACE(TRC_DETAILS, "Update() unchanged=%d changed=%d deleted=%d", unchanged, changed,
              deleted);
    return changed + deleted + forgotten;
}

bool CompareAdapterIDs(const PI::CAdapterID& a, const PI::CAdapterID& b) {
    const int text = a.GetHostName().compare(b.GetHostName());
    if (text != 0) {
        return text < 0;
    }
    return std::make_tuple(a.GetSegment(), a.GetBus(), a.GetDevice(), a.GetFunction()) <
           std::make_tuple(b.GetSegment(), b.GetBus(), b.GetDevice(), b.GetFunction());
}

void NumberAdapters(std::vector<PI::CAdapterID>& adapters) {
    std::sort(adapters.begin(), adapters.end(), CompareAdapterIDs);
    std::int32_t next = 0;
    for (PI::CAdapterID& adapter : adapters) {
        if (adapter.GetAdapterNumber() == -1) {
            adapter.SetAdapterNumber(next++);
        }
    }
}

void CAdapterNumbering::Started(const std::vector<PI::CAdapterID>& numbered) {
    const std::lock_guard lock(m_Lock);
    m_Given = numbered;
    m_Started = true;
}

void CAdapterNumbering::Forget() {
    const std::lock_guard lock(m_Lock);
    m_Given.clear();
    m_Started = false;
}

std::int32_t CAdapterNumbering::Number(const PI::CAdapterID& location) {
    const std::lock_guard lock(m_Lock);
    if (!m_Started) {
        return -1;
    }
    std::int32_t next = 0;
    for (const PI::CAdapterID& given : m_Given) {
        if (!CompareAdapterIDs(given, location) && !CompareAdapterIDs(location, given) &&
            given.GetAdapterNumber() != -1) {
            return given.GetAdapterNumber();
        }
        next = std::max(next, given.GetAdapterNumber() + 1);
    }
    PI::CAdapterID numbered = location;
    numbered.SetAdapterNumber(next);
    m_Given.push_back(numbered);
    TLX_TRACE(TRC_PLUGINS, "Adapter at %d:%d:%d.%d found after the start gets the number %d",
              location.GetSegment(), location.GetBus(), location.GetDevice(),
              location.GetFunction(), next);
    return next;
}

std::int32_t NumberLaterAdapter(IPLUGINAPI*, const PI::CAdapterID& location) {
    return gEcb.m_AdapterNumbering.Number(location);
}

PI::_ERROR_CODE FindPluginObjects(std::vector<const PI::CObject*>& found, std::uint32_t moduleId,
                                  std::uint64_t objectId, std::int32_t type) {
    found.clear();
    for (CPlugin& plugin : gEcb.m_Plugins) {
        if (moduleId != 0 && plugin.m_ModuleID != moduleId) {
            continue;
        }
        for (const PI::CObject& object : plugin.m_Objects) {
            if ((objectId == 0 || object.GetID() == objectId) &&
                (type == 1 || object.GetType() == type)) {
                found.push_back(&object);
            }
        }
    }
    return found.empty() ? PI::ERR_INVALID_OBJECT_ID : PI::ERR_SUCCESS;
}

} // namespace MPX
