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
#pragma once

#include "PiObjects.h"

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
    // A scan succeeded: the next failure is told again.
    void Answered() { m_Failing = false; }
    bool Failing() const { return m_Failing; }

private:
    std::string m_Name;
    bool m_Failing = false;
};

} // namespace PI
