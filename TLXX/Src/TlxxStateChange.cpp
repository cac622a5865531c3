// The two transition tables behind FindStatusTransitionLD and FindStatusTransitionPD.
//
// Both are constant data: nothing is built when the library loads and nothing is torn down when
// it unloads. The physical-drive table is held as its rule rather than as 256 rows: every status
// belongs to one of seven classes, a status and its _SMART twin (and a global and a dedicated hot
// spare) share a class, and the event depends on the pair of classes only.
#include "TlxxStateChange.h"

#include <algorithm>
#include <array>

namespace TLXX {
namespace {

// Status values of the plug-in interface, as the property-value name table names them.
constexpr int32_t OPERATIONAL = 40093;
constexpr int32_t DEGRADED = 40094;
constexpr int32_t FAILED = 40095;
constexpr int32_t REBUILDING = 40096;
constexpr int32_t GLOBAL_HOTSPARE = 40097;
constexpr int32_t DEDICATED_HOTSPARE = 40098;
constexpr int32_t AVAILABLE = 40099;
constexpr int32_t OFFLINE_SMART = 40034;
constexpr int32_t OPERATIONAL_SMART = 40176;
constexpr int32_t REBUILDING_SMART = 40177;
constexpr int32_t GLOBAL_HOTSPARE_SMART = 40178;
constexpr int32_t DEDICATED_HOTSPARE_SMART = 40179;
constexpr int32_t AVAILABLE_SMART = 40180;
constexpr int32_t FAILED_SMART = 40181;
constexpr int32_t PARTIALLY_DEGRADED = 40242;
constexpr int32_t OFFLINE = 40261;
constexpr int32_t SYSTEM = 40307;
constexpr int32_t SYSTEM_SMART = 40308;

constexpr int32_t SEVERITY_INFORMATION = 2;
constexpr int32_t SEVERITY_WARNING = 3;
constexpr int32_t SEVERITY_ERROR = 4;

struct CTransitionRow {
    CStateChange m_Change;
    CStateChangeEvent m_Event;
};

// Every ordered pair of two different logical-drive statuses; the comment names the event.
constexpr std::array<CTransitionRow, 12> LogicalDriveTransitions{{
    {{OPERATIONAL, DEGRADED}, {10412, SEVERITY_ERROR}},                 // LD_STATE_CHANGE_OP_TO_DEG
    {{OPERATIONAL, PARTIALLY_DEGRADED}, {10413, SEVERITY_WARNING}},     // ..._OP_TO_PAR_DEG
    {{OPERATIONAL, FAILED}, {10414, SEVERITY_ERROR}},                   // ..._OP_TO_FAIL
    {{DEGRADED, OPERATIONAL}, {10415, SEVERITY_INFORMATION}},           // ..._DEG_TO_OP
    {{DEGRADED, PARTIALLY_DEGRADED}, {10417, SEVERITY_WARNING}},        // ..._DEG_TO_PAR_DEG
    {{DEGRADED, FAILED}, {10418, SEVERITY_ERROR}},                      // ..._DEG_TO_FAIL
    {{PARTIALLY_DEGRADED, OPERATIONAL}, {10419, SEVERITY_INFORMATION}}, // ..._PAR_DEG_TO_OP
    {{PARTIALLY_DEGRADED, DEGRADED}, {10420, SEVERITY_WARNING}},        // ..._PAR_DEG_TO_DEG
    {{PARTIALLY_DEGRADED, FAILED}, {10422, SEVERITY_ERROR}},            // ..._PAR_DEG_TO_FAIL
    {{FAILED, OPERATIONAL}, {10423, SEVERITY_INFORMATION}},             // ..._FAIL_TO_OP
    {{FAILED, DEGRADED}, {10424, SEVERITY_WARNING}},                    // ..._FAIL_TO_DEG
    {{FAILED, PARTIALLY_DEGRADED}, {10425, SEVERITY_WARNING}},          // ..._FAIL_TO_PAR_DEG
}};

// Classes of physical-drive statuses, in the order of the rows and columns of the event matrix.
enum EDriveClass { AVAIL, FAIL, HS, RBLD, OP, OFFL, SYS, CLASS_COUNT };

struct CStatusClass {
    int32_t m_Status;
    EDriveClass m_Class;
};

constexpr std::array<CStatusClass, 16> PhysicalDriveStatusClasses{{
    {AVAILABLE, AVAIL},
    {AVAILABLE_SMART, AVAIL},
    {FAILED, FAIL},
    {FAILED_SMART, FAIL},
    {GLOBAL_HOTSPARE, HS},
    {GLOBAL_HOTSPARE_SMART, HS},
    {DEDICATED_HOTSPARE, HS},
    {DEDICATED_HOTSPARE_SMART, HS},
    {OPERATIONAL, OP},
    {OPERATIONAL_SMART, OP},
    {REBUILDING, RBLD},
    {REBUILDING_SMART, RBLD},
    {OFFLINE, OFFL},
    {OFFLINE_SMART, OFFL},
    {SYSTEM, SYS},
    {SYSTEM_SMART, SYS},
}};

// PD_STATE_CHANGE_<old class>_TO_<new class>: rows are the old class, columns the new class. The
// ids do not follow the column order; each cell is the id of the event its classes name.
constexpr int32_t PhysicalDriveTransitions[CLASS_COUNT][CLASS_COUNT] = {
    //  AVAIL  FAIL   HS     RBLD   OP     OFFL   SYS
    {10277, 10451, 10452, 10453, 10454, 10485, 10745}, // AVAIL
    {10455, 10456, 10457, 10458, 10459, 10497, 10747}, // FAIL
    {10460, 10461, 10462, 10463, 10464, 10498, 10749}, // HS
    {10465, 10466, 10467, 10468, 10469, 10506, 10751}, // RBLD
    {10470, 10471, 10472, 10473, 10474, 10505, 10753}, // OP
    {10499, 10500, 10501, 10504, 10503, 10502, 10798}, // OFFL
    {10762, 10763, 10764, 10767, 10766, 10765, 10769}, // SYS
};

// The severity depends on where the drive goes, not where it comes from.
constexpr int32_t SeverityInto(EDriveClass newClass) {
    switch (newClass) {
    case FAIL:
        return SEVERITY_ERROR;
    case OFFL:
        return SEVERITY_WARNING;
    default:
        return SEVERITY_INFORMATION;
    }
}

const CStatusClass* FindClass(int32_t status) {
    const auto* found =
        std::find_if(PhysicalDriveStatusClasses.begin(), PhysicalDriveStatusClasses.end(),
                     [status](const CStatusClass& entry) { return entry.m_Status == status; });
    return found == PhysicalDriveStatusClasses.end() ? nullptr : found;
}

} // namespace

bool FindStatusTransitionLD(const CStateChange& change, CStateChangeEvent& event) {
    const auto* row =
        std::find_if(LogicalDriveTransitions.begin(), LogicalDriveTransitions.end(),
                     [&change](const CTransitionRow& entry) { return entry.m_Change == change; });
    if (row == LogicalDriveTransitions.end()) {
        return false;
    }
    event = row->m_Event;
    return true;
}

bool FindStatusTransitionPD(const CStateChange& change, CStateChangeEvent& event) {
    const CStatusClass* oldClass = FindClass(change.m_OldState);
    const CStatusClass* newClass = FindClass(change.m_NewState);
    if (oldClass == nullptr || newClass == nullptr) {
        return false;
    }
    event.m_EventId = PhysicalDriveTransitions[oldClass->m_Class][newClass->m_Class];
    event.m_Severity = SeverityInto(newClass->m_Class);
    return true;
}

} // namespace TLXX
