// The start-up comparison of the local configuration with the last run's local snapshot (see
// MpxSnapshot.h): adapters, logical and physical drives that appeared or went missing, status
// changes of drives, resumed activities, replaced adapters and changed settings, as restart
// events. An adapter that only moved to another PCI location is neither missing nor new, and
// neither are its drives.
#include "MpxSnapshot.h"

#include "MpxEarlierForms.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "MpxTransitions.h"
#include "PiKeptIdentities.h"
#include "Scb.h"

#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MPX {

const std::vector<StatusTransition>& gPhysicalDriveTransitions() {
    static const std::vector<StatusTransition> rows = [] {
        std::vector<StatusTransition> built;
        for (std::size_t from = 0; from < gPhysicalDriveGroups.size(); ++from) {
            for (std::size_t to = 0; to < gPhysicalDriveGroups.size(); ++to) {
                const GroupEvent cell = gPhysicalDriveMatrix[from][to];
                if (cell.m_Event == 0) {
                    continue;
                }
                for (std::int32_t o :
                     {gPhysicalDriveGroups[from].m_Plain, gPhysicalDriveGroups[from].m_Smart}) {
                    for (std::int32_t n :
                         {gPhysicalDriveGroups[to].m_Plain, gPhysicalDriveGroups[to].m_Smart}) {
                        if (o != 0 && n != 0) {
                            built.push_back({o, n, cell.m_Event, cell.m_Severity});
                        }
                    }
                }
            }
        }
        return built;
    }();
    return rows;
}

namespace {

using TLX::Threading::CSyncGuard;

enum class Kind { OTHER, ADAPTER, DRIVE, SYSTEM };

Kind KindOf(std::int32_t type) {
    switch (type) {
    case PI::OBJ_SCSI_ADAPTER:
    case PI::OBJ_PATA_ADAPTER:
    case PI::OBJ_SATA_ADAPTER:
    case PI::OBJ_SAS_ADAPTER:
    case PI::OBJ_SOFT_ADAPTER:
    case 19038:
    case 19039:
    case 19042:
    case 19051:
        return Kind::ADAPTER;
    case PI::OBJ_LOGICAL_DRIVE:
    case PI::OBJ_PHYSICAL_DRIVE:
        return Kind::DRIVE;
    case PI::OBJ_SYSTEM:
        return Kind::SYSTEM;
    default:
        return Kind::OTHER;
    }
}

// The category of the count test: SCSI, PATA, SATA, SAS, NETWORK.
int Category(std::int32_t type) {
    switch (type) {
    case PI::OBJ_PATA_ADAPTER:
        return 1;
    case PI::OBJ_SATA_ADAPTER:
        return 2;
    case PI::OBJ_SAS_ADAPTER:
        return 3;
    case 19039:
    case 19042:
        return 4;
    default:
        return 0;
    }
}

struct Recognised {
    std::int32_t id;
    bool adapter;
    bool drive;
    bool integer;
    bool leadingNumber;
};

constexpr Recognised RECOGNISED[] = {
    {PI::PROP_UNIQUE_ID, true, true, false, false},
    {PI::PROP_NAME, true, true, false, false},
    {PI::PROP_SERIAL_NUMBER, true, true, false, false},
    {PI::PROP_SAS_ADDRESS, true, false, false, false},
    {PI::PROP_PCI_SEGMENT, true, false, true, false},
    {PI::PROP_PCI_BUS, true, false, true, false},
    {PI::PROP_PCI_DEVICE, true, false, true, false},
    {PI::PROP_PCI_FUNCTION, true, false, true, false},
    {PI::PROP_STATUS, true, true, false, false},
    {PI::PROP_INIT_MODE, true, false, false, false},
    {PI::PROP_INCONSISTENCY_POLICY, true, false, false, false},
    {PI::PROP_AUTO_REBUILD, true, false, false, false},
    {PI::PROP_WRITE_CACHE, true, false, false, false},
    {PI::PROP_BIOS_STATUS, true, false, false, false},
    {PI::PROP_STOP_ON_ERROR, true, false, false, false},
    {PI::PROP_CONT_ON_ERROR, true, false, false, false},
    {PI::PROP_NEW_DEVICE, true, false, false, false},
    {PI::PROP_READ_AHEAD, true, false, false, false},
    {PI::PROP_HARDWARE_TYPE, true, false, false, false},
    {PI::PROP_REBUILD_RATE, true, false, true, true},
    {PI::PROP_LOGICAL_DRIVE_NUMBER, false, true, true, false},
    {PI::PROP_ADAPTER_NUMBER, false, true, true, false},
    {PI::PROP_ACTIVITY, false, true, false, false},
    {PI::PROP_VENDOR, false, true, false, false},
    {PI::PROP_RAID_LEVEL, false, true, false, false},
    {PI::PROP_LOGICAL_SIZE, false, true, false, false},
};

std::int64_t NumberOrZero(const std::string& text) {
    std::size_t end = 0;
    try {
        const std::int64_t value = std::stoll(text, &end);
        return end == text.size() ? value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

PI::CObject Record(const TLX::XML::xml_node& element, std::int32_t type, Kind kind) {
    PI::CObject object;
    object.SetType(type);
    for (const TLX::XML::xml_attribute& attribute : element.attributes()) {
        for (const Recognised& r : RECOGNISED) {
            if (!(kind == Kind::ADAPTER ? r.adapter : r.drive) ||
                !PI::CPluginHelper::MatchNLS(attribute.name(), r.id, true)) {
                continue;
            }
            PI::CProperty property(r.id, false);
            std::string text = attribute.value();
            if (r.integer) {
                if (r.leadingNumber) {
                    text = text.substr(0, text.find(' '));
                }
                property.SetValue(NumberOrZero(text));
            } else {
                property.SetType(PI::TYPE_STRING);
                property.SetValue(text);
            }
            object.GetProperties().push_back(property);
            break;
        }
    }
    return object;
}

struct Snapshot {
    std::vector<PI::CObject> objects;
    std::string systemName;
};

void ReadSnapshot(const TLX::XML::xml_document& document, Snapshot& snapshot) {
    for (const TLX::XML::xpath_node& node : document.select_nodes("//*")) {
        const TLX::XML::xml_node element = node.node();
        std::int32_t type = 0;
        ObjectTypeFromElementName(element.name(), type);
        const Kind kind = KindOf(type);
        if (kind == Kind::ADAPTER || kind == Kind::DRIVE) {
            snapshot.objects.push_back(Record(element, type, kind));
        } else if (kind == Kind::SYSTEM && snapshot.systemName.empty()) {
            for (const TLX::XML::xml_attribute& attribute : element.attributes()) {
                if (PI::CPluginHelper::MatchNLS(attribute.name(), PI::PROP_NAME, true)) {
                    snapshot.systemName = attribute.value();
                    break;
                }
            }
        }
    }
}

bool Load(const std::string& path, TLX::XML::xml_document& document) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return static_cast<bool>(document.load_string(text.str().c_str()));
}

// Tells the last run's list of objects that the start could not read (a file of an earlier start
// that is gone, emptied, cut, garbled, unreadable or a folder): the objects of this start are then
// compared with none. A regular file is kept aside before this start writes it anew. The first
// start of an installation has none, and tells nothing.
void TellUnreadLocalSnapshot(const std::string& path, bool fromTemporary) {
    struct stat status {};
    std::string problem;
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
        else if (TLXX::GetInstallationStart() == TLXX::InstallationStart::LATER)
            problem = "it is not there";
        else
            return;
    } else if (S_ISDIR(status.st_mode)) {
        problem = "it is a folder";
    } else if (!S_ISREG(status.st_mode)) {
        problem = "it cannot be read (it is no regular file)";
    } else if (status.st_size == 0) {
        problem = "it is empty";
    } else if (::access(path.c_str(), R_OK) != 0) {
        problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
    } else {
        TLX::XML::xml_document document;
        const TLX::XML::xml_parse_result read = TLX::XML::LoadFile(document, path);
        problem = std::string("it is garbled (it does not read as XML: ") + read.description() +
                  " at byte " + std::to_string(read.offset) + ")";
    }
    const std::string copy = TLXX::KeepDamagedCopy(path);
    TLXX::NoteDamagedRecord(
        {path, problem,
         fromTemporary ? "the service compares this start's objects with those of the interrupted "
                         "write it finds beside it, and writes the file anew"
                       : "this start's objects are compared with none of the last run, so that "
                         "nothing is told of what came or went while the service was stopped, and "
                         "the file is written anew" +
                             (copy.empty() ? std::string() : "; a copy of it is kept as " + copy)});
}

bool Text(const PI::CObject& object, std::int32_t id, std::string& text) {
    const PI::CProperty* property = object.FindProperty(id);
    return property != nullptr && property->GetValue(text) == PI::ERR_SUCCESS;
}

std::string TextOr(const PI::CObject& object, std::int32_t id, const std::string& fallback = "") {
    std::string text;
    return Text(object, id, text) ? text : fallback;
}

std::int64_t Integer(const PI::CObject& object, std::int32_t id, std::int64_t fallback) {
    const PI::CProperty* property = object.FindProperty(id);
    std::int64_t value = 0;
    return property != nullptr && property->GetValue(value) == PI::ERR_SUCCESS ? value : fallback;
}

bool IsAdapter(const PI::CObject& o) {
    return KindOf(o.GetType()) == Kind::ADAPTER;
}

struct Location {
    std::int64_t segment = 0, bus = 0, device = 0, function = 0;
    bool operator==(const Location&) const = default;
};

Location PciLocation(const PI::CObject& adapter) {
    return {Integer(adapter, PI::PROP_PCI_SEGMENT, 0), Integer(adapter, PI::PROP_PCI_BUS, 0),
            Integer(adapter, PI::PROP_PCI_DEVICE, 0), Integer(adapter, PI::PROP_PCI_FUNCTION, 0)};
}

// The four PCI numbers of a unique id's tokens; a key that does not occur gives 0. Each found
// key also sets its flag.
Location UniqueIdLocation(const std::string& uniqueId, bool (*found)[4] = nullptr) {
    Location location;
    const std::pair<const char*, std::int64_t Location::*> keys[] = {
        {"Segment=", &Location::segment},
        {"Bus=", &Location::bus},
        {"Device=", &Location::device},
        {"Function=", &Location::function}};
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = uniqueId.find_first_of(":&", start);
        const std::string token =
            uniqueId.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (int k = 0; k < 4; ++k) {
            const std::string key = keys[k].first;
            if (token.size() > key.size() && token.rfind(key, 0) == 0) {
                location.*keys[k].second = NumberOrZero(token.substr(key.size()));
                if (found != nullptr) {
                    (*found)[k] = true;
                }
            }
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return location;
}

// The text between the first "(" of a name and the next ")"; the whole name without such a pair.
std::string InParentheses(const std::string& name) {
    const std::size_t open = name.find('(');
    const std::size_t close = open == std::string::npos ? open : name.find(')', open);
    return close == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

// What tells a drive apart in its restart event's "Disk (%2)": the number or place its name
// carries in parentheses, or, for a drive named by its model alone (an NVMe namespace: every
// drive of the model has that name), its serial number.
std::string DriveMark(const PI::CObject& drive) {
    std::string name, serial;
    const PI::CProperty* named = drive.FindProperty(PI::PROP_NAME);
    if (named != nullptr) {
        named->GetValue(name);
    }
    const std::size_t open = name.find('(');
    const PI::CProperty* serialNumber = drive.FindProperty(PI::PROP_SERIAL_NUMBER);
    if ((open == std::string::npos || name.find(')', open) == std::string::npos) &&
        serialNumber != nullptr && serialNumber->GetValue(serial) == PI::ERR_SUCCESS &&
        !serial.empty()) {
        return serial;
    }
    return InParentheses(name);
}

bool IsDuvuz(const std::string& name) {
    const std::string head = name.substr(0, 5);
    return head == "DUVUZ" || head == "Duvuz";
}

constexpr const char* DUVUZ_ADAPTER = "Duvuz PCIe Device Adapter";

// The unique id of an object with its kind in front: a logical drive and a disk, or an adapter,
// that show one unique id (a plugin's volume and the disk at the port of its number) are other
// objects.
std::string KindAndUniqueId(const PI::CObject& object) {
    const char kind = IsAdapter(object)                           ? 'A'
                      : object.GetType() == PI::OBJ_LOGICAL_DRIVE ? 'L'
                                                                  : 'P';
    return kind + TextOr(object, PI::PROP_UNIQUE_ID);
}

// An object's counterpart in the other run's list: the first object of its kind in the list with
// the same unique id (two without one count as the same), or, for a physical drive, the first
// physical drive with the same serial number, whichever comes first in the list. A tree of
// thousands of drives compared drive by drive with every other takes the core's thread for seconds
// after each start.
class CCounterparts {
public:
    explicit CCounterparts(const std::vector<PI::CObject>& objects) : m_Objects(objects) {
        for (std::size_t k = 0; k < objects.size(); ++k) {
            m_ByUniqueId.emplace(KindAndUniqueId(objects[k]), k);
            if (objects[k].GetType() == PI::OBJ_PHYSICAL_DRIVE) {
                std::string serial = TextOr(objects[k], PI::PROP_SERIAL_NUMBER);
                if (!serial.empty()) {
                    m_DriveBySerial.emplace(std::move(serial), k);
                }
            }
        }
    }

    const PI::CObject* Find(const PI::CObject& object) const {
        std::size_t first = m_Objects.size();
        if (const auto found = m_ByUniqueId.find(KindAndUniqueId(object));
            found != m_ByUniqueId.end()) {
            first = found->second;
        }
        if (object.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
            const std::string serial = TextOr(object, PI::PROP_SERIAL_NUMBER);
            if (const auto found = m_DriveBySerial.find(serial);
                !serial.empty() && found != m_DriveBySerial.end()) {
                first = std::min(first, found->second);
            }
        }
        return first < m_Objects.size() ? &m_Objects[first] : nullptr;
    }

private:
    const std::vector<PI::CObject>& m_Objects;
    // The first index of each text: emplace keeps the first of equal keys.
    std::unordered_map<std::string, std::size_t> m_ByUniqueId;
    std::unordered_map<std::string, std::size_t> m_DriveBySerial;
};

class CComparison {
public:
    CComparison(Snapshot& saved, Snapshot& current)
        : m_Saved(saved.objects), m_Current(current.objects), m_SystemName(saved.systemName) {}

    // False when the adapters' identities changed with the counts equal: nothing is reported.
    bool QuickCheck() {
        for (const PI::CObject& c : m_Current) {
            if (!IsAdapter(c)) {
                continue;
            }
            for (const PI::CObject& s : m_Saved) {
                if (!IsAdapter(s) || s.GetType() != c.GetType()) {
                    continue;
                }
                const int serial = CompareProperty(PI::PROP_SERIAL_NUMBER, c, s);
                const int sas = CompareProperty(PI::PROP_SAS_ADDRESS, c, s);
                if (TextOr(c, PI::PROP_UNIQUE_ID) == TextOr(s, PI::PROP_UNIQUE_ID)) {
                    if (serial == 1 || serial == 3) {
                        TLX_TRACE(TRC_PLUGINS, "CompareLocalConfiguration has changed (serial "
                                               "number)\n");
                        return false;
                    }
                    if (sas == 1 || sas == 3) {
                        TLX_TRACE(TRC_PLUGINS, "CompareLocalConfiguration has changed (SAS "
                                               "address\n");
                        return false;
                    }
                } else if (serial == 0 || sas == 0) {
                    TLX_TRACE(TRC_PLUGINS, "CompareLocalConfiguration has changed\n");
                    return false;
                }
            }
        }
        return true;
    }

    void MovedAdapters() {
        for (const PI::CObject& c : m_Current) {
            if (!IsAdapter(c)) {
                continue;
            }
            for (const PI::CObject& s : m_Saved) {
                if (!IsAdapter(s)) {
                    continue;
                }
                if (IsMove(c, s)) {
                    m_OldLocations.push_back(PciLocation(s));
                    m_NewLocations.push_back(PciLocation(c));
                    break;
                }
            }
        }
    }

    void Events() {
        CSyncGuard sg;
        EnterLock(gEcb.m_RestartEventsLock, sg, "CompareLocalConfiguration()",
                  "gEcb.m_RestartEventsLock");
        CurrentObjects();
        SavedObjects();
    }

    // 0 equal text, 1 only one has it, 2 neither, 3 different text.
    static int CompareProperty(std::int32_t id, const PI::CObject& a, const PI::CObject& b) {
        std::string ta, tb;
        const bool ha = Text(a, id, ta), hb = Text(b, id, tb);
        if (ha && hb) {
            return ta == tb ? 0 : 3;
        }
        return ha || hb ? 1 : 2;
    }

private:
    bool IsMove(const PI::CObject& c, const PI::CObject& s) const {
        const Location lc = PciLocation(c), ls = PciLocation(s);
        std::string nc = TextOr(c, PI::PROP_NAME), ns = TextOr(s, PI::PROP_NAME);
        if (nc == ns && lc == ls) {
            return false;
        }
        const std::size_t paren = nc.find('(');
        if (paren != std::string::npos) {
            nc = nc.substr(0, paren);
            ns = ns.substr(0, paren);
        }
        if (nc != ns) {
            return false;
        }
        const std::string serial = TextOr(c, PI::PROP_SERIAL_NUMBER);
        if (!serial.empty()) {
            return serial == TextOr(s, PI::PROP_SERIAL_NUMBER) && !(lc == ls);
        }
        if (lc == ls) {
            return false;
        }
        // Without a serial number the adapter is known by its drives: one of the drives at its
        // new location was a drive of the last run.
        bool flags[4] = {false, false, false, false};
        for (const PI::CObject& drive : m_Current) {
            if (drive.GetType() != PI::OBJ_PHYSICAL_DRIVE) {
                continue;
            }
            bool seen[4] = {false, false, false, false};
            const Location at = UniqueIdLocation(TextOr(drive, PI::PROP_UNIQUE_ID), &seen);
            flags[0] = flags[0] || (seen[0] && at.segment == lc.segment);
            flags[1] = flags[1] || (seen[1] && at.bus == lc.bus);
            flags[2] = flags[2] || (seen[2] && at.device == lc.device);
            flags[3] = flags[3] || (seen[3] && at.function == lc.function);
            if (!(flags[0] && flags[1] && flags[2] && flags[3])) {
                continue;
            }
            std::fill(std::begin(flags), std::end(flags), false);
            bool vendor = false, serialSeen = false;
            for (const PI::CObject& old : m_Saved) {
                if (old.GetType() != PI::OBJ_PHYSICAL_DRIVE) {
                    continue;
                }
                vendor = vendor || CompareProperty(PI::PROP_VENDOR, old, drive) == 0;
                serialSeen = serialSeen || CompareProperty(PI::PROP_SERIAL_NUMBER, old, drive) == 0;
                if (vendor && serialSeen) {
                    return true;
                }
            }
        }
        return false;
    }

    static bool Listed(const std::vector<Location>& list, const Location& location) {
        return std::find(list.begin(), list.end(), location) != list.end();
    }

    void Raise(const PI::CEvent& event) {
        if (!m_Moved) {
            AppendRestartEvent(event);
        }
    }

    // The text and placeholders the events of a drive and an adapter share.
    PI::CEvent Prepared(const PI::CObject& x) const {
        PI::CEvent event;
        const std::string name = TextOr(x, PI::PROP_NAME);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
        event.SetTimeStamp(TLX::Misc::now());
        event.SetID(x.GetID());
        event.SetPlaceHolder(1, m_AdapterName);
        if (IsAdapter(x)) {
            event.SetSource(m_SystemName);
        } else if (x.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            const std::int64_t number = Integer(x, PI::PROP_LOGICAL_DRIVE_NUMBER, -1);
            event.SetSource(name + " (" + std::to_string(number) + ")");
            event.SetPlaceHolder(2, std::to_string(number));
        } else {
            event.SetSource(name);
            event.SetPlaceHolder(2, DriveMark(x));
        }
        return event;
    }

    // The adapter placeholders of appeared, missing and changed adapters.
    static void AdapterPlaceHolders(PI::CEvent& event, const PI::CObject& adapter,
                                    const std::string& otherwise) {
        if (IsDuvuz(TextOr(adapter, PI::PROP_NAME))) {
            event.SetPlaceHolder(1, DUVUZ_ADAPTER);
            event.SetPlaceHolder(2, " " + TextOr(adapter, PI::PROP_SERIAL_NUMBER));
        } else {
            event.SetPlaceHolder(2, otherwise);
        }
    }

    static void DrivePlaceHolder3(PI::CEvent& event, const PI::CObject& drive) {
        if (TextOr(drive, PI::PROP_VENDOR) == "DUVUZ" &&
            drive.FindProperty(PI::PROP_ADAPTER_NUMBER) == nullptr) {
            event.SetPlaceHolder(1, DUVUZ_ADAPTER);
            event.SetPlaceHolder(3, ", " + TextOr(drive, PI::PROP_SERIAL_NUMBER));
        } else {
            event.SetPlaceHolder(3, " ");
        }
    }

    void CurrentObjects() {
        const CCounterparts saved(m_Saved);
        m_AdapterName.clear();
        for (const PI::CObject& x : m_Current) {
            TLX_TRACE(TRC_PLUGINS, "curr_obj->m_Type = %d\n", x.GetType());
            if (IsAdapter(x)) {
                m_AdapterName = TextOr(x, PI::PROP_NAME);
                std::string hardware;
                if (Text(x, PI::PROP_HARDWARE_TYPE, hardware)) {
                    m_HardwareType = hardware;
                }
                m_Moved = false;
            }
            std::string oldStatus;
            const PI::CObject* counterpart = saved.Find(x);
            if (counterpart != nullptr) {
                Text(*counterpart, PI::PROP_STATUS, oldStatus);
            }
            PI::CEvent event = Prepared(x);
            if (counterpart != nullptr && x.GetType() == PI::OBJ_LOGICAL_DRIVE) {
                FollowedChanges(*counterpart, x, event);
            }
            const std::string status = TextOr(x, PI::PROP_STATUS);
            if (oldStatus.empty()) {
                if (IsAdapter(x)) {
                    m_Moved =
                        Listed(m_NewLocations, UniqueIdLocation(TextOr(x, PI::PROP_UNIQUE_ID)));
                    event.SetMessage(PI::EVT_CTRL_APPEARED_AFTER_REBOOT);
                    AdapterPlaceHolders(event, x, " ");
                    Raise(event);
                } else if (x.GetType() == PI::OBJ_LOGICAL_DRIVE) {
                    event.SetMessage(PI::EVT_LD_APPEARED_AFTER_REBOOT);
                    Raise(event);
                } else if (!PI::CPluginHelper::MatchNLS(status, PI::VAL_FAILED_MISSING, false)) {
                    event.SetMessage(PI::EVT_PD_APPEARED_AFTER_REBOOT);
                    DrivePlaceHolder3(event, x);
                    Raise(event);
                    if (status.find("SMART") != std::string::npos) {
                        event.SetMessage(PI::EVT_SMART_ERROR);
                        event.SetSeverity(PI::SEVERITY_WARNING);
                        Raise(event);
                    }
                }
            } else if (!IsAdapter(x) && oldStatus != status) {
                std::int32_t message = 0, severity = 0;
                bool smart = false;
                const PI::_ERROR_CODE result =
                    x.GetType() == PI::OBJ_LOGICAL_DRIVE
                        ? CompareStatus(oldStatus, status, gLogicalDriveTransitions.begin(),
                                        gLogicalDriveTransitions.end(), message, severity, smart)
                        : CompareStatus(oldStatus, status, gPhysicalDriveTransitions().begin(),
                                        gPhysicalDriveTransitions().end(), message, severity,
                                        smart);
                if (result == PI::ERR_SUCCESS) {
                    event.SetMessage(message);
                    event.SetSeverity(severity);
                    Raise(event);
                }
                if (smart) {
                    PI::CEvent smartEvent = Prepared(x);
                    for (int n = 1; n <= 4; ++n) {
                        smartEvent.SetPlaceHolder(n, event.GetPlaceHolder(n));
                    }
                    smartEvent.SetMessage(PI::EVT_SMART_ERROR);
                    smartEvent.SetSeverity(PI::SEVERITY_WARNING);
                    Raise(smartEvent);
                }
            }
            ResumedActivity(x, event);
        }
    }

    // What the vendor changed of a logical drive while the service was stopped (its set-up screen,
    // its tool, a migration or a grow that ended meanwhile), told as what it is: the drive is the
    // one of the last run, under its unique id.
    void FollowedChanges(const PI::CObject& was, const PI::CObject& is, PI::CEvent event) {
        const auto state = [](const PI::CObject& drive) {
            return PI::CFollowedVolume{TextOr(drive, PI::PROP_NAME),
                                       TextOr(drive, PI::PROP_RAID_LEVEL),
                                       TextOr(drive, PI::PROP_LOGICAL_SIZE),
                                       PI::CPluginHelper::MatchNLS(TextOr(drive, PI::PROP_ACTIVITY),
                                                                   PI::VAL_MIGRATING, false)};
        };
        for (const PI::CFollowedChange& change : PI::VolumeChanges(state(was), state(is))) {
            event.SetMessage(change.message);
            event.SetPlaceHolder(3, change.property);
            Raise(event);
        }
    }

    void ResumedActivity(const PI::CObject& x, PI::CEvent event) {
        std::string activity;
        if (IsAdapter(x) || !Text(x, PI::PROP_ACTIVITY, activity)) {
            return;
        }
        const auto match = [&](const auto& table) {
            for (const StatusTransition& row : table) {
                if (PI::CPluginHelper::MatchNLS(activity, row.m_Old, false)) {
                    event.SetMessage(row.m_Event);
                    event.SetSeverity(row.m_Severity);
                    Raise(event);
                    return;
                }
            }
        };
        if (x.GetType() == PI::OBJ_LOGICAL_DRIVE) {
            match(gLogicalDriveResumes);
        } else {
            match(gPhysicalDriveResumes);
        }
    }

    void SavedObjects() {
        const CCounterparts current(m_Current);
        m_AdapterName = "Unknown";
        m_Moved = false;
        for (const PI::CObject& y : m_Saved) {
            TLX_TRACE(TRC_PLUGINS, "saved.oobj->m_Type = %d\n", y.GetType());
            if (IsAdapter(y)) {
                m_AdapterName = TextOr(y, PI::PROP_NAME);
                m_Moved = false;
            }
            const PI::CObject* z = nullptr;
            if (!TextOr(y, PI::PROP_UNIQUE_ID).empty()) {
                z = current.Find(y);
            }
            const std::string name = TextOr(y, PI::PROP_NAME);
            if (z == nullptr) {
                PI::CEvent event;
                event.SetID(y.GetID());
                event.SetSource(name);
                event.SetSeverity(PI::SEVERITY_ERROR);
                event.SetTimeStamp(TLX::Misc::now());
                event.SetPlaceHolder(1, m_AdapterName);
                if (y.GetType() == PI::OBJ_LOGICAL_DRIVE) {
                    const std::int64_t number = Integer(y, PI::PROP_LOGICAL_DRIVE_NUMBER, -1);
                    event.SetSource(name + " (" + std::to_string(number) + ")");
                    event.SetMessage(PI::EVT_LD_MISSING_AFTER_REBOOT);
                    event.SetPlaceHolder(2, "(" + std::to_string(number) + ")");
                    Raise(event);
                } else if (y.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
                    event.SetMessage(PI::EVT_PD_MISSING_AFTER_REBOOT);
                    event.SetPlaceHolder(2, DriveMark(y));
                    DrivePlaceHolder3(event, y);
                    if (name.substr(0, name.find('(')) != "-- ") {
                        Raise(event);
                    }
                } else {
                    event.SetSource(m_SystemName);
                    m_Moved =
                        Listed(m_OldLocations, UniqueIdLocation(TextOr(y, PI::PROP_UNIQUE_ID)));
                    event.SetMessage(PI::EVT_CTRL_MISSING_AFTER_REBOOT);
                    AdapterPlaceHolders(event, y, " ");
                    if (!m_Moved) {
                        TLX_TRACE(TRC_PLUGINS,
                                  "CompareLocalConfiguration() Adapter missing after reboot");
                    }
                    Raise(event);
                }
                continue;
            }
            if (!IsAdapter(y)) {
                continue;
            }
            PI::CEvent event;
            event.SetID(y.GetID());
            event.SetSource(m_SystemName);
            event.SetSeverity(PI::SEVERITY_WARNING);
            event.SetTimeStamp(TLX::Misc::now());
            event.SetPlaceHolder(1, m_AdapterName);
            AdapterPlaceHolders(event, *z, "");
            if (y.GetType() == PI::OBJ_SATA_ADAPTER && z->GetType() == PI::OBJ_SATA_ADAPTER &&
                m_HardwareType == "LSI HanceRapid") {
                for (std::int32_t id :
                     {PI::PROP_INIT_MODE, PI::PROP_INCONSISTENCY_POLICY, PI::PROP_AUTO_REBUILD,
                      PI::PROP_REBUILD_RATE, PI::PROP_WRITE_CACHE, PI::PROP_BIOS_STATUS,
                      PI::PROP_STOP_ON_ERROR, PI::PROP_CONT_ON_ERROR, PI::PROP_NEW_DEVICE,
                      PI::PROP_READ_AHEAD}) {
                    if (!ComparePropertyValue(id, y, *z)) {
                        event.SetMessage(PI::EVT_ADAPTER_PROPERTY_CHANGED);
                        Raise(event);
                        break;
                    }
                }
            }
            if (!ComparePropertyValue(PI::PROP_SERIAL_NUMBER, y, *z) ||
                !ComparePropertyValue(PI::PROP_SAS_ADDRESS, y, *z)) {
                event.SetMessage(PI::EVT_ADAPTER_REPLACED);
                Raise(event);
            }
        }
    }

public:
    static bool ComparePropertyValue(std::int32_t id, const PI::CObject& a, const PI::CObject& b) {
        const PI::CProperty* pa = a.FindProperty(id);
        const PI::CProperty* pb = b.FindProperty(id);
        const auto comparable = [](const PI::CProperty* p) {
            if (p == nullptr) {
                return false;
            }
            const std::int32_t type = p->GetType();
            return type == PI::TYPE_STRING || type == PI::TYPE_MULTI_STRING ||
                   type == PI::TYPE_LONG || type == PI::TYPE_SIGNED_LONG;
        };
        if (!comparable(pa)) {
            return pb == nullptr;
        }
        return pb != nullptr && *pa == *pb;
    }

    template <class Iterator>
    static PI::_ERROR_CODE CompareStatus(const std::string& oldText, const std::string& newText,
                                         Iterator begin, Iterator end, std::int32_t& message,
                                         std::int32_t& severity, bool& smart) {
        for (Iterator row = begin; row != end; ++row) {
            if (!PI::CPluginHelper::MatchNLS(oldText, row->m_Old, false) ||
                !PI::CPluginHelper::MatchNLS(newText, row->m_New, false)) {
                continue;
            }
            message = row->m_Event;
            severity = row->m_Severity;
            smart = oldText.find("SMART") == std::string::npos &&
                    newText.find("SMART") != std::string::npos;
            return std::find(gUnchangedStateEvents.begin(), gUnchangedStateEvents.end(),
                             row->m_Event) != gUnchangedStateEvents.end()
                       ? PI::ERR_GENERAL
                       : PI::ERR_SUCCESS;
        }
        return PI::ERR_GENERAL;
    }

private:
    std::vector<PI::CObject>& m_Saved;
    std::vector<PI::CObject>& m_Current;
    std::string m_SystemName;
    std::vector<Location> m_OldLocations;
    std::vector<Location> m_NewLocations;
    std::string m_AdapterName;
    std::string m_HardwareType;
    bool m_Moved = false;
};

// The last run's objects that an earlier release named by another unique id than this one (its
// local snapshot was written before the upgrade) take the id of the present object they are, so
// that the comparison finds each of them: the present snapshot holds the present ids already.
void TakeEarlierUniqueIds(const std::string& path, Snapshot& before, const Snapshot& now) {
    std::set<std::string> present;
    for (const PI::CObject& object : now.objects) {
        present.insert(KindAndUniqueId(object));
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_CurrentObjectsLock, sg, "CompareLocalConfiguration()",
              "gEcb.m_CurrentObjectsLock");
    for (PI::CObject& object : before.objects) {
        const std::string uniqueId = TextOr(object, PI::PROP_UNIQUE_ID);
        if (uniqueId.empty() || present.count(KindAndUniqueId(object)) != 0) {
            continue;
        }
        const PI::CObject* current = ObjectOfEarlierUniqueId(uniqueId, object.GetType(), 0);
        std::string taken;
        if (current == nullptr || !Text(*current, PI::PROP_UNIQUE_ID, taken)) {
            continue;
        }
        for (PI::CProperty& property : object.GetProperties()) {
            if (property.GetID() == PI::PROP_UNIQUE_ID) {
                property.SetValue(taken);
            }
        }
        NoteEarlierUniqueId(path, uniqueId, taken);
    }
}

} // namespace

// The last run's local snapshot, or its temporary file where that cannot be read: false with
// neither.
bool LoadLastRunSnapshot(TLX::XML::xml_document& saved) {
    return Load(SnapshotPath("localSnapshot.xml"), saved) ||
           Load(SnapshotPath("localSnapshot.tmp"), saved);
}

void HandOverLastRunAdapters() {
    TLX::XML::xml_document saved;
    std::vector<PI::CLastRunAdapter> adapters;
    if (LoadLastRunSnapshot(saved)) {
        CEnglishScope english;
        adapters = PluginAdapters(saved);
    }
    PI::KeepLastRunAdapters(std::move(adapters));
}

std::vector<std::string> KeptIdentitiesOfLastRun() {
    TLX::XML::xml_document saved;
    if (!LoadLastRunSnapshot(saved)) {
        return {};
    }
    std::vector<std::string> kept;
    for (const TLX::XML::xpath_node& node : saved.select_nodes("//*")) {
        const TLX::XML::xml_attribute attribute = node.node().attribute(KEPT_IDENTITY_ATTRIBUTE);
        if (attribute) {
            kept.emplace_back(attribute.value());
        }
    }
    TLX_TRACE(TRC_DETAILS, "The last run's local snapshot vouches for %d object(s)", kept.size());
    return kept;
}

void CompareLocalConfiguration() {
    TLX_TRACE(TRC_ENTRY, "ENTER CompareLocalConfiguration()");
    gEcb.m_SnapshotTime = TaskNow();
    const std::string path = SnapshotPath("localSnapshot.xml");
    TLX::XML::xml_document saved;
    if (!Load(path, saved)) {
        const std::string temporary = SnapshotPath("localSnapshot.tmp");
        const bool fromTemporary = Load(temporary, saved);
        TellUnreadLocalSnapshot(path, fromTemporary);
        if (!fromTemporary) {
            SaveLocalConfig();
            gEcb.m_MPXEvent.Set();
            TLX_TRACE(TRC_ENTRY, "LEAVE CompareLocalConfiguration()");
            return;
        }
        ::rename(temporary.c_str(), path.c_str());
        TLX_TRACE(TRC_PLUGIN_CALLS, "File %s rename() to %s", temporary, path);
        ::chmod(path.c_str(), 0600);
        TLX_TRACE(TRC_PLUGIN_CALLS, "File %s permissions()", path);
    }
    CEnglishScope english;
    Snapshot before, now;
    ReadSnapshot(saved, before);
    // What a plugin could not read of its hardware (all of it, an adapter, an adapter's list)
    // stays in the present snapshot as it was, and so matches itself: no answer that was not read
    // is compared.
    KeepUnreadPluginObjects(saved, gEcb.m_UnreadPlugins, gEcb.m_UnreadParts);
    SaveLocalConfig();
    TLX::XML::xml_document present;
    if (Load(path, present)) {
        ReadSnapshot(present, now);
    }
    TakeEarlierUniqueIds(path, before, now);
    int savedCounts[5] = {}, currentCounts[5] = {};
    for (const PI::CObject& o : before.objects) {
        if (IsAdapter(o)) {
            ++savedCounts[Category(o.GetType())];
        }
    }
    for (const PI::CObject& o : now.objects) {
        if (IsAdapter(o)) {
            ++currentCounts[Category(o.GetType())];
        }
    }
    CComparison comparison(before, now);
    if (std::equal(std::begin(savedCounts), std::end(savedCounts), std::begin(currentCounts))) {
        TLX_TRACE(TRC_DETAILS,
                  "CompareLocalConfiguration() controller found:\n curr_no_of_PATA %d\n "
                  "curr_no_of_SCSI %d\n curr_no_of_SATA %d\n curr_no_of_SAS %d\n "
                  "curr_no_of_NETWORK %d\n",
                  currentCounts[1], currentCounts[0], currentCounts[2], currentCounts[3],
                  currentCounts[4]);
        if (!comparison.QuickCheck()) {
            return;
        }
    } else {
        comparison.MovedAdapters();
    }
    comparison.Events();
    TellEarlierForms();
    gEcb.m_MPXEvent.Set();
    TLX_TRACE(TRC_ENTRY, "LEAVE CompareLocalConfiguration()");
}

} // namespace MPX
