// Whether a hardware plugin's vendor layer (the maker's library or command-line tool) answers its
// scans.
//
// A scan that failed (the tool exited non-zero or printed an error, its output did not parse, a
// library call failed, a listing came back empty without the tool confirming it) says nothing
// about the hardware. The plugin keeps its model as it stands and raises no remove event, so that
// the next scan that succeeds finds the same objects under the same ids. The failure is told once,
// by the event Failed hands back, and not again until a scan has succeeded in between; the traces
// of the plugin tell of every failed scan.
//
// Called by the worker with the plugin's data lock held.
//
// A vendor layer that does not answer at the start is no empty machine either: INITIALIZE answers
// START_UNREAD (FailedAtStart, which says so on the console), and the core leaves the plugin out
// of this run, keeps its objects of the last run as they were instead of reporting them missing
// after the reboot, and tells the failure by the event of StartUnreadEvent. A plugin that finds no
// hardware of its kind answers ERR_NO_SUPPORTED_HARDWARE instead, and one whose vendor software is
// not installed ERR_API_INITIALIZATION_FAILED: those starts did read the machine. The plugin is not
// asked again in this run, so the console line and the event say that the service must be
// restarted to take it up.
//
// A start that read the machine in part (one adapter, or one adapter's list of disks, did not
// answer) is no machine without that part either: the plugin tells the core of each part it could
// not read (UnreadAtStart), the core keeps the last run's objects of that part in its start
// comparison and raises the part's event, and the layer counts as failing, so that a first scan of
// the worker that fails on the same part tells nothing more.
#pragma once

#include "PiKeptIdentities.h"
#include "PiObjects.h"
#include "PiPluginApi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace PI {

class CVendorLayer {
public:
    // The layer as the event names it, for instance "The VROC tool".
    explicit CVendorLayer(std::string name) : m_Name(std::move(name)) {}

    // A scan failed for the reason given. The first failure after a scan that succeeded (or since
    // the start) gives its event: EVT_CTLR_DRIVER_ERROR, an error, about the object (the plugin or
    // the adapter) with the source and first placeholder given, the layer and the reason in its
    // details. A failure that goes on gives none.
    std::optional<CEvent> Failed(const std::string& reason, std::uint64_t objectId,
                                 const std::string& source);
    // A part of the machine did not answer at the start: the event of that part, each part's own,
    // and the layer fails from now on, until a scan succeeds.
    CEvent FailedInPart(const std::string& reason, std::uint64_t objectId,
                        const std::string& source);
    // A scan succeeded: the next failure is told again.
    void Answered() { m_Failing = false; }
    bool Failing() const { return m_Failing; }

private:
    CEvent Event(const std::string& reason, std::uint64_t objectId,
                 const std::string& source) const;

    std::string m_Name;
    bool m_Failing = false;
};

// Tells the core, from INITIALIZE, of a part of the machine that the start could not read for the
// reason given (CUnreadPart), by the layer's event about the object (the plugin or the adapter)
// with the source given; the layer fails from now on, and the plugin's identities take the part's
// objects up when a scan reads it (CKeptIdentities::TakenUp).
void UnreadAtStart(IPLUGINAPI& plugin, CVendorLayer& layer, CKeptIdentities& identities,
                   const CUnreadPart& part, const std::string& reason, std::uint64_t objectId,
                   const std::string& source);

// INITIALIZE's answer when the plugin's vendor layer is installed but did not answer at the start.
inline constexpr _ERROR_CODE START_UNREAD = ERR_COMMAND_ERROR;

// The start of a plugin whose vendor layer failed: the console line that names the layer and the
// reason (one per start, since INITIALIZE runs once), and START_UNREAD to answer.
_ERROR_CODE FailedAtStart(const char* module, const std::string& layer, const std::string& reason);

// The event of a start left unread, about the plugin's library as the core's settings name it:
// EVT_CTLR_DRIVER_ERROR, an error.
CEvent StartUnreadEvent(const std::string& library);

} // namespace PI
