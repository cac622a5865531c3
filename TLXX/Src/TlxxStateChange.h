// Drive status transitions: which event a plugin raises when a logical or physical drive changes
// its status between two scans, and how severe that event is. The answers come from two fixed
// tables that are never written, so plugin threads look them up concurrently without a lock.
#pragma once

#include <compare>
#include <cstdint>

namespace TLXX {

// A drive's status before and after a change; ordered by old status first, then new status.
struct CStateChange {
    int32_t m_OldState;
    int32_t m_NewState;

    friend auto operator<=>(const CStateChange&, const CStateChange&) = default;
};

// The event a status change stands for: a message id and a severity (2 information, 3 warning,
// 4 error).
struct CStateChangeEvent {
    int32_t m_EventId;
    int32_t m_Severity;
};

// Look the change up in the logical-drive table. On a hit the event is filled and the result is
// true; otherwise the event keeps what the caller put into it and the result is false.
bool FindStatusTransitionLD(const CStateChange& change, CStateChangeEvent& event);

// The same for the physical-drive table, which also answers changes to the same status.
bool FindStatusTransitionPD(const CStateChange& change, CStateChangeEvent& event);

} // namespace TLXX
