// A client instance of the core, as far as the core's run needs it: the client's module id and
// flags, its event list with its own lock, and its wake-up event. The client interface's
// operations themselves are added with the object model.
#pragma once

#include "PluginInterface.h"

#include "TlxSync.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MPX {

class IMPX_IMPL {
public:
    // flags: the flags of the client record; a lowest byte that is not 0 asks for events.
    IMPX_IMPL(std::uint32_t moduleId, std::uint32_t flags);
    IMPX_IMPL(const IMPX_IMPL&) = delete;
    IMPX_IMPL& operator=(const IMPX_IMPL&) = delete;
    virtual ~IMPX_IMPL() = default;

    bool ReceivesEvents() const { return (m_Flags & 0xFF) != 0; }

    // Reads the core's settings file into gEcb (under m_ConfigLock): 0, or ERR_GENERAL when the
    // file could not be read; it is then kept aside and the defaults hold.
    static unsigned ReadIniFile();
    // Queues the event and stores it in the object database; the caller holds gEcb.m_EventsLock.
    static void PushEvent(const PI::CEvent& event);
    // A plugin's wake-up call: remembers the plugin for the main loop and wakes it.
    static int Wakeup(IPLUGINAPI* plugin);
    // Binary search of a list sorted by ascending id: 0 and the object, or ERR_GENERAL.
    static PI::_ERROR_CODE FindObject(std::uint64_t id, std::vector<PI::CObject>& objects,
                                      PI::CObject*& found);

    std::uint32_t m_ModuleID;
    std::uint32_t m_Flags;
    // Guards m_Events; taken after gEcb.m_InstancesLock.
    TLX::Threading::Native_OS::CCriticalSection m_EventsLock;
    std::vector<PI::CEvent> m_Events;
    // Set when the object list or the events changed.
    TLX::Threading::CEvent m_Wakeup;
};

// The invoker a plugin calls with the core's wake-up function and itself.
int CallPluginNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin);

} // namespace MPX
