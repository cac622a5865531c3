// The GUI session's one access to the core: a client instance of the core and two generations of
// the core's object tree, the one the window shows (current) and the one fetched last (new).
//
// A refresh pair is RefreshTopology, the contexts' walk (which compares both versions of every
// object through LookUp3), then ReleaseOldTopology, which makes the new generation current. Outside
// a pair the new generation is empty and every look-up entry holds a current version whose id is
// its key; inside a pair an entry with only a new version is an object that appeared, one with
// only a current version an object that is gone.
//
// Objects are held by value in two vectors and reached through a hash map by id. The vectors are
// filled or swapped only by the pair (a swap keeps the elements' addresses), so the pointers the
// map holds stay valid until the release. Everything here runs on the session's thread; the core
// calls (ExecuteOperation, SetProperty, CheckObjectOperations) may run on a worker thread while the
// session waits for them, and touch only the core instance and the dump buffer.
#pragma once

#include "PiObjects.h"

#include "SjtHandles.h"

#include "TlxThreadCB.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MPX {
class IMPX;
}

namespace RUI {

// The module's error codes (module 272): general error, core error, an erroneous object or a
// missing property, and a tree whose children could not be merged.
inline constexpr unsigned ERR_GENERAL = 0x21100001;
inline constexpr unsigned ERR_MPX = 0x21100002;
inline constexpr unsigned ERR_OBJECT = 0x21100003;
inline constexpr unsigned ERR_TREE = 0x21100004;

// Trace bits of the module.
inline constexpr unsigned TRACE_RUN = 0x1;
inline constexpr unsigned TRACE_ENTRY = 0x2;
inline constexpr unsigned TRACE_DETAILS = 0x4;
inline constexpr unsigned TRACE_LOCKS = 0x8;
inline constexpr unsigned TRACE_RELEASE = 0x10;
inline constexpr unsigned TRACE_CORE_CALLS = 0x20;
inline constexpr unsigned TRACE_NOT_FOUND = 0x20000000;
inline constexpr unsigned TRACE_ERRORS = 0x40000000;

// Fixed ids of the core's own objects.
inline constexpr std::uint64_t ID_MULTIPLEXER = 0x0115000000000000;
inline constexpr std::uint64_t ID_FILE_LOG = 0x0115000000000001;
inline constexpr std::uint64_t ID_SYSTEM = 0x0115000000000003;
// The logical drive that the create wizard prepares: a pseudo object known before any refresh.
inline constexpr std::uint64_t ID_CREATE_WIZ = 0x0110000000000001;

inline constexpr std::int32_t TYPE_MULTIPLEXER = 19000;
inline constexpr std::int32_t TYPE_SYSTEM = 19033;
inline constexpr std::int32_t TYPE_LOGICAL_DRIVE = 19017;

// The client bits of the properties and operations this GUI keeps.
using PI::CLIENT_GUI;
using PI::CLIENT_GUI_TOO;

class CMpx {
public:
    // How the session takes and gives back its core instance; tests put in their own core.
    struct CORE_ACCESS {
        PI::_ERROR_CODE (*Create)(MPX::IMPX** instance, bool exempt);
        void (*Release)(MPX::IMPX** instance);
    };
    struct LOOKUP_ENTRY {
        PI::CObject* pCurrent = nullptr;
        PI::CObject* pNew = nullptr;
    };

    CMpx();
    explicit CMpx(const CORE_ACCESS& core);
    CMpx(const CMpx&) = delete;
    CMpx& operator=(const CMpx&) = delete;
    // Gives the instance back. The waiter that took the wake-up handle holds a reference of its
    // own to the event, so it may outlive this object.
    ~CMpx();

    // Takes a core instance (exempt from the core's limit of clients), introduces the user as a
    // client of module 272 and adds the core's wake-up handle to waiter (after the handles it
    // holds). 1; raises ERR_MPX with "MPX-Error: %d" when the core refuses.
    unsigned Init(const std::string& userName, TLX::Threading::CWaiter& waiter);
    // Fetches the new generation: 1, or 132 while the core is still initialising. Raises ERR_MPX
    // when the core fails, ERR_OBJECT for an object without id or parent, ERR_GENERAL for an entry
    // whose id changed; a raise leaves no pair open.
    unsigned RefreshTopology(unsigned flags);
    void ReleaseOldTopology();
    // The object of that id: the new version when preferNew and there is one, else the current.
    PI::CObject* LookUp(std::uint64_t id, bool preferNew);
    // The looked-up object (new, else current) and both versions; out-parameters stay unchanged
    // for what is missing.
    PI::CObject* LookUp3(std::uint64_t id, PI::CObject** current, PI::CObject** next);
    bool InRefresh() const { return m_bNewTopology; }
    PI::CObject* MpxObject() const { return m_pMPXObject; }
    // The core instance, for the dialogs' direct calls (checks, create rules, tasks); null before
    // Init.
    MPX::IMPX* Core() const { return m_pIMPX; }
    // The generation in use: the new one inside a refresh pair, else the current one.
    std::vector<PI::CObject>& Topology() { return m_New.empty() ? m_Current : m_New; }

    // The core calls, with their trace lines; each returns the core's result unchanged.
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t id, PI::COperation& operation);
    PI::_ERROR_CODE SetProperty(std::uint64_t id, PI::CProperty& property);
    // Why the core refused the last SetProperty, in its words that name what stands in the way (a
    // settings file that does not read whole, one that cannot be written); empty where it said
    // nothing. Taken once, on the session's thread after the call has ended.
    std::string TakeWhyRefused() { return std::exchange(m_WhyRefused, {}); }
    // The partitions of the operating system's device of that name (a logical drive's).
    PI::_ERROR_CODE GetPartitionInformation(const std::string& deviceName,
                                            std::vector<PI::CPartition>& partitions);
    // Sets the pre-check result (2 can run, 3 cannot) of the object's GUI operations.
    void CheckObjectOperations(std::uint64_t id);

    // The image icon of a plugin's icon number (PluginIconFile), made in the client on the first
    // request and kept for the session.
    const SJT::PImageIcon& GetIcon(std::int32_t iconNumber);

    // The trace text of a property list, secrets masked (see RuiDump.cpp).
    static void DumpProperties(const std::vector<PI::CProperty>& properties, std::string& out,
                               std::int32_t operationId = 0);

private:
    void DropNewGeneration();

    CORE_ACCESS m_Core;
    MPX::IMPX* m_pIMPX = nullptr;
    std::string m_WhyRefused;
    std::vector<PI::CObject> m_Current;
    std::vector<PI::CObject> m_New;
    std::unordered_map<std::uint64_t, LOOKUP_ENTRY> m_LookUpTable;
    std::unordered_map<std::int32_t, SJT::PImageIcon> m_IconCache;
    PI::CObject m_CreateWizObject;
    PI::CObject* m_pMPXObject = nullptr;
    bool m_bNewTopology = false;
    std::string m_DumpBuffer;
};

// Queries over an object's lists. GetProperty raises ERR_OBJECT ("ObjectID=0x%08X,
// PropertyID=%d") for a missing property; the others answer null.
const PI::CProperty& GetProperty(const PI::CObject& object, std::int32_t propertyId);
const PI::CProperty* GetPropertyN(const PI::CObject& object, std::int32_t propertyId, unsigned n);
const PI::CProperty& GetOperationProperty(const PI::COperation& operation, std::int32_t propertyId);
PI::COperation* GetOperation(PI::CObject& object, std::int32_t operationId);
// The adapter above an object: the object itself when it is one, else the first of its first
// parents (looked up, newest first) that is one; 0 when the walk reaches the core's object or an
// object that is not in the topology.
std::uint64_t AdapterIdOf(CMpx& mpx, const PI::CObject& object);
// The object's name, else its type's text; a system that is not operational gets its status, a
// logical drive its number.
void GetObjectDisplayName(const PI::CObject& object, std::string& out);

} // namespace RUI
