// The create verb: one logical drive on one adapter, its words checked against the adapter's
// RAID-level information and capability properties, its disks against their states and the
// adapter's array rules, queued as the adapter's create operation.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

#include <algorithm>

namespace HUBVERBS {

namespace {

constexpr std::size_t MAX_DISKS = 510;

// A boolean property of an object, or its default when it is absent or unreadable.
bool FlagOr(const PI::CObject& object, std::int32_t id, bool fallback) {
    const PI::CProperty* property = object.FindProperty(id);
    bool value = fallback;
    if (property == nullptr || property->GetValue(value) != PI::ERR_SUCCESS)
        return fallback;
    return value;
}

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

std::string Pair(int module, std::uint64_t index) {
    return (boost::format("'%d/%d'") % module % index).str();
}

bool SscLevel(int level) {
    return level >= PI::VAL_RAID0_SSC && level <= PI::VAL_RAID5_SSC;
}

// The words of the create help's RAID piece.
const char* CreateLevelWord(int level) {
    if (level == PI::VAL_RAID1E)
        return "1e";
    if (level == PI::VAL_RAID1E0)
        return "1e0";
    return RaidShortName(level);
}

} // namespace

std::vector<PI::CObject*> CScb::LogicalDrivesOf(const PI::CObject& adapter) {
    std::vector<PI::CObject*> drives;
    for (std::uint64_t child : adapter.GetChildren()) {
        PI::CObject* object = FindObjectID(child);
        if (object == nullptr)
            continue;
        if (object->GetType() == PI::OBJ_LOGICAL_DRIVE) {
            drives.push_back(object);
        } else if (object->GetType() == PI::OBJ_ARRAY) {
            // Plugins hang a logical drive below its array.
            for (std::uint64_t member : object->GetChildren()) {
                PI::CObject* drive = FindObjectID(member);
                if (drive != nullptr && drive->GetType() == PI::OBJ_LOGICAL_DRIVE &&
                    std::find(drives.begin(), drives.end(), drive) == drives.end())
                    drives.push_back(drive);
            }
        }
    }
    return drives;
}

void CScb::InternalEnumeratePDs(const PI::CObject& object, std::vector<ArrayHelp>& list) {
    for (std::uint64_t child : object.GetChildren()) {
        const PI::CObject* found = FindObjectID(child);
        if (found == nullptr)
            continue;
        if (found->GetType() == PI::OBJ_PHYSICAL_DRIVE)
            list.push_back({child, 0, -1});
        if (!found->GetChildren().empty())
            InternalEnumeratePDs(*found, list);
    }
}

bool CScb::InternalEnumerateArrays(const PI::CObject& adapter, std::vector<ArrayHelp>& list) {
    InternalEnumeratePDs(adapter, list);
    std::int32_t next = 0;
    for (PI::CObject* logicalDrive : LogicalDrivesOf(adapter)) {
        PI::CLogicalDrive layout;
        if (!ReadConfiguration(*logicalDrive, layout))
            continue;
        int claims = 0;
        for (const PI::CContainer& container : layout.GetContainers()) {
            for (const PI::CDrive& drive : container.GetDrives()) {
                if (FindObjectID(drive.GetID()) == nullptr)
                    continue;
                auto record = std::find_if(list.begin(), list.end(), [&](const ArrayHelp& r) {
                    return r.m_PDID == drive.GetID();
                });
                if (record == list.end())
                    continue;
                if (record->m_ArrayNumber == -1) {
                    record->m_LDID = logicalDrive->GetID();
                    record->m_ArrayNumber = next;
                    ++claims;
                } else if (std::none_of(list.begin(), list.end(), [&](const ArrayHelp& r) {
                               return r.m_LDID == logicalDrive->GetID();
                           })) {
                    const std::int32_t number = record->m_ArrayNumber;
                    list.push_back({drive.GetID(), logicalDrive->GetID(), number});
                }
            }
        }
        if (claims > 0)
            ++next;
    }
    return true;
}

std::uint32_t GetLDInternalArrayNumber(const std::vector<ArrayHelp>& list,
                                       const PI::CObject& logicalDrive) {
    for (const ArrayHelp& record : list) {
        if (record.m_LDID == logicalDrive.GetID())
            return static_cast<std::uint32_t>(record.m_ArrayNumber);
    }
    return static_cast<std::uint32_t>(-1);
}

std::uint32_t GetPDInternalArrayNumber(const std::vector<ArrayHelp>& list,
                                       const PI::CObject& physicalDrive) {
    for (const ArrayHelp& record : list) {
        if (record.m_PDID == physicalDrive.GetID())
            return static_cast<std::uint32_t>(record.m_ArrayNumber);
    }
    return static_cast<std::uint32_t>(-1);
}

std::uint64_t CScb::GetPDUsage(const PI::CObject& adapter, const PI::CObject& physicalDrive) {
    std::uint64_t used = 0;
    for (PI::CObject* logicalDrive : LogicalDrivesOf(adapter)) {
        PI::CLogicalDrive layout;
        if (!ReadConfiguration(*logicalDrive, layout))
            continue;
        for (const PI::CContainer& container : layout.GetContainers()) {
            for (const PI::CDrive& drive : container.GetDrives()) {
                if (drive.GetID() != physicalDrive.GetID() ||
                    FindObjectID(drive.GetID()) == nullptr)
                    continue;
                if (drive.GetUsedSize() == 0)
                    return static_cast<std::uint64_t>(-1);
                used += drive.GetUsedSize() * 512;
            }
        }
    }
    return used;
}

std::uint64_t CScb::GetSegmentsOnPD(const PI::CObject& adapter, const PI::CObject& physicalDrive) {
    std::uint64_t segments = 0;
    for (PI::CObject* logicalDrive : LogicalDrivesOf(adapter)) {
        PI::CLogicalDrive layout;
        if (!ReadConfiguration(*logicalDrive, layout))
            continue;
        for (const PI::CContainer& container : layout.GetContainers()) {
            for (const PI::CDrive& drive : container.GetDrives()) {
                if (drive.GetID() == physicalDrive.GetID() &&
                    FindObjectID(drive.GetID()) != nullptr)
                    ++segments;
            }
        }
    }
    return segments;
}

bool CScb::GetLastArrayFullState(const PI::CObject& adapter, const std::vector<ArrayHelp>& list,
                                 std::int32_t& last) {
    last = -1;
    std::uint64_t greatest = 0;
    for (const ArrayHelp& record : list) {
        if (record.m_LDID != 0 && record.m_LDID > greatest) {
            greatest = record.m_LDID;
            last = record.m_ArrayNumber;
        }
    }
    if (last == -1)
        return true;
    for (PI::CObject* logicalDrive : LogicalDrivesOf(adapter)) {
        if (static_cast<std::int32_t>(GetLDInternalArrayNumber(list, *logicalDrive)) != last)
            continue;
        PI::CLogicalDrive layout;
        if (!ReadConfiguration(*logicalDrive, layout))
            return false;
        for (const PI::CContainer& container : layout.GetContainers()) {
            for (const PI::CDrive& drive : container.GetDrives()) {
                const PI::CObject* disk = FindObjectID(drive.GetID());
                std::uint64_t configurable = 0;
                if (disk != nullptr &&
                    GetValueProperty(*disk, PI::PROP_CONFIGURABLE_SIZE, configurable) == 1 &&
                    GetPDUsage(adapter, *disk) >= configurable)
                    return true;
            }
        }
        return false;
    }
    return false;
}

unsigned CScb::GetStripeSizeBlocks(std::int32_t stripe, std::uint64_t& blocks) {
    // 1K is two blocks of 512 bytes; every further size doubles.
    if (stripe >= PI::VAL_1K && stripe <= PI::VAL_16M)
        blocks = std::uint64_t{2} << (stripe - PI::VAL_1K);
    else
        blocks = 1;
    return 1;
}

unsigned CScb::AdjustLogicalDriveSize(PI::CLogicalDrive& drive, bool evenDiskCount) {
    const std::uint64_t size = drive.GetSize();
    if (size == 0 || drive.GetContainers().empty() ||
        drive.GetContainers().front().GetDrives().empty())
        return 1;
    std::uint64_t stripe = 0;
    GetStripeSizeBlocks(drive.GetStripeSize(), stripe);
    const std::uint64_t n =
        drive.GetContainers().size() * drive.GetContainers().front().GetDrives().size();
    std::uint64_t data = 0;
    switch (drive.GetRAIDLevel()) {
    case PI::VAL_RAID1:
        if (size % stripe != 0)
            drive.SetSize(size + stripe - size % stripe);
        return 1;
    case PI::VAL_RAID0:
        data = n;
        break;
    case PI::VAL_RAID1E:
        data = evenDiskCount ? n / 2 : n - 1;
        break;
    case PI::VAL_RAID5:
        data = n - 1;
        break;
    case PI::VAL_RAID6:
        data = n >= 2 ? n - 2 : 0;
        break;
    default:
        return 1;
    }
    // Too few disks leave no data disk to spread the size over: the size stays as asked.
    if (data == 0)
        return 1;
    const std::uint64_t perDisk = size / data;
    if (perDisk % stripe != 0)
        drive.SetSize(data * (perDisk - perDisk % stripe + stripe));
    return 1;
}

unsigned CScb::CreateLogicalDriveUsage() {
    m_Output += "-c <mod/AdpIdx> raid=<raidLevel> [span=<spanCount>]\n";
    m_Output += "   [stripe=<stripeSize>] [<raidFlag>=<flag>] [size=<megabytes>] (<mod/PDIdx>)+\n";
    m_Output += "--create <mod/AdpIdx> raid=<raidLevel> [span=<spanCount>]\n";
    m_Output += "   [stripe=<stripeSize>] [<raidFlag>=<flag>] [size=<megabytes>]\n";
    m_Output += "   (<mod/PDIdx>)+\n";
    return 1;
}

unsigned CScb::CreateLogicalDriveUsageEx(int module, std::uint64_t index) {
    if (module == -1 || index == static_cast<std::uint64_t>(-1))
        return CreateLogicalDriveUsage();
    PI::CObject* adapter = FindObjectModuleIndex(module, index);
    const std::string address = (boost::format("'%d/%d'") % module % index).str();
    if (adapter == nullptr) {
        m_Output += "Object with index " + address + " not found!\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (!PI::CPluginHelper::IsAdapterType(adapter->GetType())) {
        m_Output += "Object with index " + address + " is no adapter!\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    PI::COperation information;
    if (!AskAdapter(adapter, PI::OP_GET_RAID_LEVEL_INFORMATION, information)) {
        m_Output += "Could not obtain RAID level information.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    const std::vector<PI::CLevel>& levels = information.GetLevels();
    std::string raid, span, stripe, flags, size;
    if (!levels.empty()) {
        raid = "  raid=(";
        bool first = true;
        for (const PI::CLevel& level : levels) {
            if (SscLevel(level.GetID()))
                continue;
            if (const char* word = CreateLevelWord(level.GetID())) {
                raid += (first ? "" : " | ") + std::string(word);
                first = false;
            } else if (m_Verbose) {
                raid += "***" + CatalogueText(level.GetID()) + "***";
            }
        }
        raid += ")\n";
        span = "  [span=<";
        first = true;
        for (const PI::CLevel& level : levels) {
            if (SscLevel(level.GetID()))
                continue;
            span += first ? "(" : "|\n         (";
            first = false;
            if (level.GetMinSecondary() == level.GetMaxSecondary())
                span += CatalogueText(level.GetID()) + ":1";
            else
                span += (boost::format("%s:%d..%d") % CatalogueText(level.GetID()) %
                         level.GetMinSecondary() % level.GetMaxSecondary())
                            .str();
            span += ")";
        }
        span += ">]\n";
    }
    std::vector<const PI::CLevel*> striped;
    for (const PI::CLevel& level : levels) {
        if (!level.GetStripeSizes().empty())
            striped.push_back(&level);
    }
    for (std::size_t i = 0; i < striped.size(); ++i) {
        stripe += i == 0 ? "  [stripe=<(" : "           (";
        stripe += CatalogueText(striped[i]->GetID()) + ":(";
        const auto& sizes = striped[i]->GetStripeSizes();
        for (std::size_t j = 0; j < sizes.size(); ++j) {
            // The joined spelling ("64kb") is the one the stripe word takes, as the migrate help
            // shows it; the spelling with blanks as underscores ("64_kb") is refused.
            std::string spelled, joined;
            OptionStrings(CatalogueText(sizes[j]), spelled, joined);
            stripe += (j != 0 ? " | " : "") + joined;
        }
        stripe += i + 1 < striped.size() ? ") |\n" : ")";
    }
    if (!stripe.empty())
        stripe += ">]\n";
    std::vector<PHelp> help;
    for (const PI::CLevel& level : levels) {
        for (const PI::CProperty& property : level.GetProperties())
            AddPHelp(help, property, 0);
    }
    for (const PHelp& record : help) {
        std::string word, unused;
        OptionStrings(CatalogueText(record.m_PropertyID), word, unused);
        flags += "  [" + word + "=";
        if (record.m_Type == 2) {
            flags += "<string>";
        } else if (record.m_Type == 3) {
            flags += "(";
            for (std::size_t j = 0; j < record.m_Choices.size(); ++j) {
                std::string value;
                OptionStrings(CatalogueText(record.m_Choices[j]), value, unused);
                flags += (j != 0 ? " | " : "") + value;
            }
            flags += ")";
        } else {
            flags += "***unknown type***";
        }
        flags += "]\n";
    }
    if (std::any_of(levels.begin(), levels.end(),
                    [](const PI::CLevel& level) { return level.GetMaxSize() != 0; }))
        size = "  [size=<megabytes>]\n";
    m_Output += (boost::format("  -c | --create %d/%d\n") % module % index).str();
    m_Output += raid + span + stripe + flags + size + "  (<PDIdx>)+\n";
    return 1;
}

unsigned CScb::CreateLogicalDrive() {
    if (!m_WriteAccess) {
        return RefuseWithoutRights();
    }
    AddPendingOperation();
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    const std::string address = Pair(module, index);
    const auto fail = [&](const std::string& message, std::int32_t code, bool replace = false) {
        m_Output = replace ? message : m_Output + message;
        m_ExitCode = code;
        return 0u;
    };
    PI::CObject* adapter = FindObjectModuleIndex(module, index);
    if (adapter == nullptr)
        return fail("Object " + address + " not found.\n", EXIT_NOT_FOUND);
    if (!PI::CPluginHelper::IsAdapterType(adapter->GetType()))
        return fail("Object " + address + " (" + CatalogueText(adapter->GetType()) +
                        ") is no adapter!\n",
                    EXIT_NOT_FOUND);
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    entry.Object = adapter;
    if (AdapterBusy(*adapter))
        return fail("Create on adapter " + address + " cannot be executed at this time.\n",
                    EXIT_NOT_NOW);
    int level = 0;
    PI::CLevel record;
    const int levels = ParseRaidLevel(adapter, level, record);
    if (levels < 0)
        return 0;
    if (levels == 0)
        return fail("No RAID level specified.\n", EXIT_USAGE, true);
    if (levels > 1)
        return fail("RAID level specified too often.\n", EXIT_USAGE, true);
    const std::string levelName = CatalogueText(level);
    if (m_Verbose)
        m_Output += "Logical drive will be " + levelName + ".\n";
    if (!FlagOr(*adapter, PI::PROP_NO_RAID_LEVEL_MIX, true)) {
        if (m_Verbose)
            m_Output += "Raid levels may not be mixed!\n";
        for (PI::CObject* existing : LogicalDrivesOf(*adapter)) {
            const PI::CProperty* property = existing->FindProperty(PI::PROP_RAID_LEVEL);
            if (property == nullptr)
                continue;
            int other = 0;
            std::vector<int> choices;
            property->GetValue(other, choices);
            if (other != level)
                return fail("Mixing RAID levels is not allowed. 'raid=" + levelName +
                                "' collides with already defined level '" + CatalogueText(other) +
                                "'.\n",
                            EXIT_NOT_FOUND);
            if (m_Verbose)
                m_Output += "Current RAID level: " + CatalogueText(other) + "\n";
        }
        if (m_Verbose)
            m_Output += "New RAID level:     " + levelName + "\n";
    }
    CWords words = Words();
    int spans = 0;
    const int spanWords = words.ParseSpanCount(spans, record);
    if (spanWords < 0)
        return 0;
    if (spanWords > 1)
        return fail("Span count specified too often.\n", EXIT_USAGE, true);
    if (spanWords == 0)
        spans = record.GetMinSecondary() > 1 ? record.GetMinSecondary() : 1;
    // A span count of 0 would leave the disks no container to go into.
    if (spans < 1)
        spans = 1;
    if (m_Verbose)
        m_Output += (boost::format("Span count will be %d.\n") % spans).str();
    int stripe = 0;
    const int stripeWords = words.ParseStripeSize(stripe, record);
    if (stripeWords < 0)
        return 0;
    if (stripeWords > 1)
        return fail("Stripe size specified too often.\n", EXIT_USAGE, true);
    if (stripeWords == 1 && record.GetStripeSizes().empty())
        return fail("RAID type '" + levelName +
                        "' does not support specified stripe size. Abort.\n",
                    EXIT_USAGE);
    if (m_Verbose)
        m_Output += "StripeSize will be " + CatalogueText(stripe) + ".\n";
    std::uint64_t megabytes = 0;
    const int sizeWords = words.ParseLogicalDriveSize(megabytes);
    if (sizeWords < 0)
        return 0;
    if (sizeWords > 1)
        return fail("Size specified too often.\n", EXIT_USAGE, true);
    const std::uint64_t minimum = record.GetMinSize(), maximum = record.GetMaxSize();
    if (megabytes != 0 && minimum == 0 && maximum == 0)
        return fail("Adapter " + address +
                        " does not support logical drives with specified size.\n",
                    EXIT_USAGE);
    std::uint64_t size = 0, shownMinimum = 0, shownMaximum = 0;
    const char* unitWord = "";
    switch (record.GetUnits()) {
    case PI::UNITS_MEGABYTE:
        size = megabytes, shownMinimum = minimum, shownMaximum = maximum, unitWord = "MB n";
        break;
    case PI::UNITS_KILOBYTE:
        size = megabytes * 1024, shownMinimum = minimum / 1024, shownMaximum = maximum / 1024;
        unitWord = "KB ";
        break;
    case PI::UNITS_GIGABYTE:
        size = megabytes / 1024, shownMinimum = minimum * 1024, shownMaximum = maximum * 1024;
        unitWord = "GB ";
        break;
    default:
        size = megabytes * 2048, shownMinimum = minimum / 2048, shownMaximum = maximum / 2048;
        unitWord = "blocks ";
        break;
    }
    if (m_Verbose) {
        if (megabytes == 0)
            m_Output += "Logical drive size will be maximum\n";
        else
            m_Output += (boost::format("Logical drive size will be %d MB -> ") % megabytes).str();
        if (size != 0)
            m_Output += (boost::format("%d %s") % size % unitWord).str();
        if (size != 0 && minimum != 0 && maximum != 0)
            m_Output += (boost::format("(%d..%d)\n") % shownMinimum % shownMaximum).str();
    }
    if (size != 0 && minimum != 0 && minimum > size)
        return fail(
            (boost::format("Specified size too small (must be >= %d).\n") % shownMinimum).str(),
            EXIT_INVALID_VALUE);
    if (size != 0 && maximum != 0 && maximum < size)
        return fail(
            (boost::format("Specified size too big (must be <= %d).\n") % shownMaximum).str(),
            EXIT_INVALID_VALUE);
    std::vector<PI::CProperty> flags;
    if (words.ParseRaidFlags(flags, record) < 0)
        return 0;
    std::uint64_t maxDrives = 0;
    if (const PI::CProperty* limit = adapter->FindProperty(PI::PROP_MAX_LOGICAL_DRIVES);
        limit != nullptr && limit->GetValue(maxDrives) == PI::ERR_SUCCESS && maxDrives != 0) {
        const std::size_t count = LogicalDrivesOf(*adapter).size();
        if (m_Verbose) {
            m_Output += (boost::format("Max. allowed # logical drives: %d\n") % maxDrives).str();
            m_Output += (boost::format("Current      # logical drives: %d\n") % count).str();
        }
        if (count >= maxDrives)
            return fail((boost::format("Max. allowed logical drives (%d) on adapter %s already "
                                       "reached!\n") %
                         maxDrives % address)
                            .str(),
                        EXIT_NOT_FOUND);
    }
    if (m_Verbose && !flags.empty()) {
        m_Output += "RAID Flags will be:\n";
        for (const PI::CProperty& flag : flags)
            m_Output += CatalogueText(flag.GetID()) + " ";
        m_Output += "\n";
    }
    CreateRules rules;
    rules.Full = FlagOr(*adapter, PI::PROP_FULL_ARRAYS, false);
    rules.Single = FlagOr(*adapter, PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, false);
    if (m_Verbose) {
        m_Output += std::string("FullArrays: ") + TrueFalse(rules.Full) + "\n";
        m_Output += std::string("FullArraysSingleLevel: ") + TrueFalse(rules.Single) + "\n";
    }
    if ((rules.Full || rules.Single) && spans > 1 && megabytes != 0)
        return fail((boost::format("Size option not allowed on adapter %s with %d-level logical "
                                   "drives.\n") %
                     address % spans)
                        .str(),
                    EXIT_INVALID_VALUE);
    rules.Optimized = FlagOr(*adapter, PI::PROP_OPTIMIZED_DISK_UTILIZATION, false);
    rules.Multi = record.GetMaxSize() != record.GetMinSize();
    if (m_Verbose) {
        m_Output += std::string("OptimizedDiskUtilization: ") + TrueFalse(rules.Optimized) + "\n";
        m_Output += std::string("MultipleLUNs: ") + TrueFalse(rules.Multi) + "\n";
    }
    const std::size_t disks = m_Args.size();
    if (disks == 0)
        return fail("No disks specified.\n", EXIT_INVALID_VALUE, true);
    if (m_Verbose)
        m_Output += (boost::format("%d disks specified for logical drive.\n") % disks).str();
    if ((level == PI::VAL_RAID6 || level == PI::VAL_RAID60) &&
        FlagOr(*adapter, PI::PROP_VARIABLE_RAID6_STRIPESIZES, false)) {
        if (m_Verbose)
            m_Output += "Raid level '" + levelName + "' has variable stripe size (current '" +
                        CatalogueText(stripe) + "')!\n";
        // Every disk count allows at most 64K: the larger limits of fewer disks are all above it.
        if (stripe > PI::VAL_64K)
            return fail((boost::format("Level %s with %d disks supports max. stripe size of "
                                       "1024K. '%s' is invalid.\n") %
                         levelName % disks % CatalogueText(stripe))
                            .str(),
                        EXIT_UNSUPPORTED);
    }
    entry.Operation =
        const_cast<PI::COperation*>(FindOperation(*adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    if (entry.Operation == nullptr)
        return fail("Create operation not supported for adapter " + address + ".\n",
                    EXIT_UNSUPPORTED);
    const std::uint64_t m = static_cast<std::uint32_t>(record.GetMinMemberCount());
    const std::uint64_t M = static_cast<std::uint32_t>(record.GetMaxMemberCount());
    const std::uint64_t s = static_cast<std::uint32_t>(record.GetMinSecondary());
    const std::uint64_t p = static_cast<std::uint64_t>(spans);
    const auto count = [&](const boost::format& message) {
        return fail(message.str(), EXIT_INVALID_VALUE);
    };
    if (m == M && disks != m)
        return count(boost::format("Invalid number of disks specified (must be %d).\n") % m);
    if (disks < m)
        return count(boost::format("Invalid number of disks specified (must be >= %d).\n") % m);
    if (disks > M)
        return count(boost::format("Invalid number of disks specified (must be <= %d).\n") % M);
    if (p > 1) {
        // A level without a minimum span count asks for no disks per span.
        const std::uint64_t perSpan = s != 0 ? m / s : 0;
        if (level == PI::VAL_RAID10 && (disks % p != 0 || disks / p != perSpan))
            return count(boost::format("Invalid number of disks specified (must be %d with "
                                       "span=%d).\n") %
                         (perSpan * p) % p);
        if (disks / p < perSpan)
            return count(boost::format("Invalid number of disks specified (must be >= %d with "
                                       "span=%d).\n") %
                         (perSpan * p) % p);
        if (disks % p != 0)
            return count(boost::format("Invalid number of disks specified (must be %d..%d and "
                                       "divisible by %d).\n") %
                         (perSpan * p) % M % p);
    }
    const bool even = FlagOr(*adapter, PI::PROP_EVEN_PD_COUNT_IN_1E, false);
    if (m_Verbose)
        m_Output += std::string("EvenDriveCount: ") + TrueFalse(even) + "\n";
    if (even &&
        (level == PI::VAL_RAID1E || level == PI::VAL_RAID1E0 || level == PI::VAL_RAID1E_SSC) &&
        disks % 2 != 0)
        return fail("Invalid number of disks specified (must be even).\n", EXIT_INVALID_VALUE);
    const bool noSmallStripes = FlagOr(*adapter, PI::PROP_64K_RAID6_3HDD, false);
    if (m_Verbose)
        m_Output += std::string("Only stripe sizes above 8KB are allowed: ") +
                    TrueFalse(noSmallStripes) + "\n";
    if (noSmallStripes && stripe < PI::VAL_16K &&
        (level == PI::VAL_RAID6 || level == PI::VAL_RAID60) && disks == 3)
        return fail("Invalid stripe size (must be > 8KB).\n", EXIT_INVALID_VALUE);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(level);
    drive.SetStripeSize(stripe);
    drive.SetSize(size);
    rules.Level = level;
    rules.Flags = &flags;
    rules.Spans = static_cast<std::size_t>(spans);
    if (!CreateDisks(*adapter, module, index, rules, drive))
        return 0;
    if (drive.GetSize() != 0)
        AdjustLogicalDriveSize(drive, even);
    entry.Operation->GetLogicalDrives().push_back(drive);
    // The layout carries no properties of its own: the RAID flags travel as parameters of the
    // create operation, beside the layout they belong to.
    for (const PI::CProperty& flag : flags)
        entry.Operation->GetProperties().push_back(flag);
    const PI::_ERROR_CODE checked = CheckOperation(adapter->GetID(), *entry.Operation);
    if (checked != PI::ERR_SUCCESS)
        return fail("Create on adapter " + address + " cannot be executed at this time.\n" +
                        CatalogueText(checked) + "\n",
                    EXIT_NOT_NOW);
    if (!m_Quiet) {
        m_Confirm.Level = entry.Operation->GetConfirmationType();
        m_Confirm.Question =
            "Are you sure to create a new logical drive on adapter " + address + "?\n";
    }
    return 1;
}

bool CScb::CreateDisks(const PI::CObject& adapter, int module, std::uint64_t index,
                       const CreateRules& rules, PI::CLogicalDrive& drive) {
    const std::string address = Pair(module, index);
    const auto fail = [&](const std::string& message, std::int32_t code) {
        m_Output += message;
        m_ExitCode = code;
        return false;
    };
    std::vector<ArrayHelp> arrays;
    InternalEnumerateArrays(adapter, arrays);
    bool lastFull = true;
    std::int32_t last = -1;
    if (rules.Full)
        lastFull = GetLastArrayFullState(adapter, arrays, last);
    if (rules.Single && rules.Level != PI::VAL_RAID10 && rules.Level != PI::VAL_RAID50 &&
        rules.Level != PI::VAL_RAID60 && rules.Level != PI::VAL_RAID1E0)
        lastFull = GetLastArrayFullState(adapter, arrays, last);
    std::uint64_t segmentLimit = 0;
    if (const PI::CProperty* limit = adapter.FindProperty(PI::PROP_MAX_SEGMENTS_PER_PHYSICAL_DRIVE))
        limit->GetValue(segmentLimit);
    const std::size_t disks = m_Args.size();
    if (disks > MAX_DISKS)
        return fail("Too many disks specified. Abort.\n", EXIT_INVALID_VALUE);
    const std::size_t perSpan = disks / rules.Spans;
    std::vector<std::pair<int, std::uint64_t>> table;
    std::int32_t reference = -1, current = -1;
    bool referenceSet = false;
    PI::CContainer container;
    std::vector<PI::CContainer> containers;
    const auto lastArrayRule = [&] {
        if (last == -1 || reference == last || lastFull || !(rules.Full || rules.Single))
            return true;
        return fail("This adapter expects the last array to be filled before starting a new "
                    "array. Abort.\n",
                    EXIT_INVALID_VALUE);
    };
    while (!m_Args.empty()) {
        int diskModule = 0;
        std::uint64_t diskIndex = 0;
        if (!ParseObjectModuleIndex(diskModule, diskIndex))
            return false;
        const std::string disk = Pair(diskModule, diskIndex);
        const PI::CObject* object = FindObjectModuleIndex(diskModule, diskIndex);
        if (object == nullptr)
            return fail("Object " + disk + " not found.\n", EXIT_NOT_FOUND);
        table.emplace_back(diskModule, diskIndex);
        if (object->GetType() != PI::OBJ_PHYSICAL_DRIVE)
            return fail("Object " + disk + " is no disk\n!\n", EXIT_NOT_FOUND);
        for (const PI::CObject* walk = object; !walk->GetParents().empty();) {
            const PI::CObject* parent = FindObjectID(walk->GetParents().front());
            if (parent == nullptr)
                break;
            if (parent->GetType() == PI::OBJ_MULTIPLEXER)
                return fail("Could not find adapter for disk " + disk + ".\n", EXIT_NOT_FOUND);
            if (PI::CPluginHelper::IsAdapterType(parent->GetType())) {
                if (parent->GetID() != adapter.GetID())
                    return fail("Disk " + disk + " is not on specified adapter " + address + ".\n",
                                EXIT_NOT_FOUND);
                if (m_Verbose)
                    m_Output += "Disk " + disk + " is on adapter " + address + ".\n";
                break;
            }
            walk = parent;
        }
        std::uint64_t value = 0;
        if (GetValueProperty(*object, PI::PROP_CONFIGURABILITY, value) == 1 &&
            value != static_cast<std::uint64_t>(PI::VAL_CAN_BE_CONFIGURED))
            return fail("Selected disk " + disk + " not usable.\n", EXIT_INVALID_VALUE);
        if (SscLevel(rules.Level) && (GetValueProperty(*object, PI::PROP_MEDIA_TYPE, value) != 1 ||
                                      value != static_cast<std::uint64_t>(PI::VAL_SSD)))
            return fail("Selected disk " + disk + " not usable.\n", EXIT_INVALID_VALUE);
        std::uint64_t state = 0;
        if (GetValueProperty(*object, PI::PROP_STATUS, state) != 1)
            return fail("Could not obtain current state of disk " + disk + ".\n",
                        EXIT_INVALID_VALUE);
        const std::int32_t arrayNumber =
            static_cast<std::int32_t>(GetPDInternalArrayNumber(arrays, *object));
        if (!referenceSet) {
            reference = arrayNumber;
            referenceSet = true;
        }
        const auto refuse = [&](const char* what) {
            return fail("Disk " + disk + " " + what + " Abort.\n", EXIT_INVALID_VALUE);
        };
        switch (static_cast<std::int32_t>(state)) {
        case PI::VAL_FAILED_MISSING:
            return refuse("is failed and missing.");
        case PI::VAL_FAILED:
        case PI::VAL_FAILED_SMART:
            return refuse("is failed.");
        case PI::VAL_GLOBAL_HOTSPARE:
        case PI::VAL_GLOBAL_HOTSPARE_SMART:
            return refuse("is a global hot spare.");
        case PI::VAL_DEDICATED_HOTSPARE:
        case PI::VAL_DEDICATED_HOTSPARE_SMART:
            return refuse("is a dedicated hot spare.");
        case PI::VAL_ASSIGNED:
            return refuse("is already assigned.");
        case PI::VAL_CLAIMED:
            return refuse("is already claimed.");
        case PI::VAL_COPY_BACK_SMART:
        case PI::VAL_COPY_BACK:
            return refuse("is used for copyback.");
        case PI::VAL_AUTO_REPLACE_HOTSPARE:
        case PI::VAL_AUTO_REPLACE_HOTSPARE_SMART:
            return refuse("is a auto replace hot spare.");
        case PI::VAL_OPERATIONAL:
        case PI::VAL_REBUILDING:
        case PI::VAL_OPERATIONAL_SMART:
        case PI::VAL_REBUILDING_SMART:
            for (PI::CObject* existing : LogicalDrivesOf(adapter)) {
                PI::CLogicalDrive layout;
                if (!ReadConfiguration(*existing, layout))
                    continue;
                for (const PI::CContainer& used : layout.GetContainers()) {
                    for (const PI::CDrive& member : used.GetDrives()) {
                        if (member.GetID() != object->GetID())
                            continue;
                        std::uint64_t configurable = 0;
                        if (GetValueProperty(*object, PI::PROP_CONFIGURABLE_SIZE, configurable) !=
                            1)
                            return fail("Could not determine configurable size of disk " + disk +
                                            ". Abort.\n",
                                        EXIT_INVALID_VALUE);
                        const std::uint64_t usage = GetPDUsage(adapter, *object);
                        if (usage == static_cast<std::uint64_t>(-1) || usage >= configurable)
                            return refuse("is already fully used.");
                        if (segmentLimit != 0 && GetSegmentsOnPD(adapter, *object) >= segmentLimit)
                            return refuse("has reached the maximum number of allowed segments.");
                        current = arrayNumber;
                        if (current == reference) {
                            if ((rules.Full || rules.Single) && rules.Spans >= 2)
                                return fail("This adapter does not support multi-level logical "
                                            "drives on an array with logical drives already "
                                            "configured. Abort.\n",
                                            EXIT_INVALID_VALUE);
                            if (!rules.Multi)
                                return fail("This adapter does not support more than one logical "
                                            "drive on an array. Abort.\n",
                                            EXIT_INVALID_VALUE);
                            if (!lastArrayRule())
                                return false;
                        } else if (!rules.Optimized && reference == -1) {
                            return fail("This adapter does not support logical drives across "
                                        "arrays.\nDisk " +
                                            disk +
                                            " belongs to an array, another does not. Abort.\n",
                                        EXIT_INVALID_VALUE);
                        } else if (!rules.Optimized || rules.Full || rules.Single) {
                            return fail("This adapter does not support logical drives across "
                                        "arrays. Abort.\n",
                                        EXIT_INVALID_VALUE);
                        }
                    }
                }
            }
            if (m_Verbose)
                m_Output +=
                    (boost::format("Disk %s belongs to array %d.\n") % disk % current).str();
            break;
        case PI::VAL_AVAILABLE:
        case PI::VAL_AVAILABLE_SMART:
            if (!(rules.Full || rules.Single) || lastFull) {
                if (current != -1 && current != -2 && !rules.Optimized)
                    return fail("This adapter does not support logical drives across arrays.\n"
                                "Disk " +
                                    disk +
                                    " does not belong to an array while the others do. "
                                    "Abort.\n",
                                EXIT_INVALID_VALUE);
                current = -2;
            } else {
                return fail("The last array on this adapter is not full. Abort.\n",
                            EXIT_INVALID_VALUE);
            }
            break;
        default:
            break;
        }
        PI::CDrive member;
        member.SetID(object->GetID());
        container.GetDrives().push_back(member);
        if (container.GetDrives().size() == perSpan) {
            containers.push_back(container);
            container = PI::CContainer();
        }
    }
    drive.SetContainers(containers);
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i] == table[j])
                return fail("Disk " + Pair(table[i].first, table[i].second) +
                                " is already specified. Abort.\n",
                            EXIT_INVALID_VALUE);
        }
    }
    if (!rules.Optimized && !table.empty()) {
        const PI::CObject* first = FindObjectModuleIndex(table[0].first, table[0].second);
        for (PI::CObject* existing : LogicalDrivesOf(adapter)) {
            PI::CLogicalDrive layout;
            if (first == nullptr || !ReadConfiguration(*existing, layout))
                continue;
            std::size_t members = 0;
            bool holdsFirst = false;
            for (const PI::CContainer& used : layout.GetContainers()) {
                for (const PI::CDrive& member : used.GetDrives()) {
                    ++members;
                    holdsFirst = holdsFirst || member.GetID() == first->GetID();
                }
            }
            if (!holdsFirst)
                continue;
            if (const PI::CProperty* property = existing->FindProperty(PI::PROP_RAID_LEVEL)) {
                int other = 0;
                std::vector<int> choices;
                if (property->GetValue(other, choices) == PI::ERR_SUCCESS && other != rules.Level &&
                    (other == PI::VAL_RAID10 || rules.Level == PI::VAL_RAID10))
                    return fail("RAID level is not allowed. 'raid=" + CatalogueText(rules.Level) +
                                    "' collides with already defined level '" +
                                    CatalogueText(other) + "'.\n",
                                EXIT_NOT_FOUND);
            }
            if (members != disks)
                return fail((boost::format("Invalid number of disks specified for this existing "
                                           "array. (must be %d)\n") %
                             members)
                                .str(),
                            EXIT_NOT_FOUND);
        }
    }
    bool typeMix = FlagOr(adapter, PI::PROP_TYPE_MIX_IN_LD, true);
    if (m_Verbose)
        m_Output += std::string("PDTypeSSDMixLD: ") + TrueFalse(typeMix) + "\n";
    typeMix = FlagOr(adapter, PI::PROP_TYPE_SSD_MIX_IN_LD, typeMix);
    if (m_Verbose)
        m_Output += std::string("PDTypeSSDMixLD: ") + TrueFalse(typeMix) + "\n";
    const bool mediaMix = FlagOr(adapter, PI::PROP_TYPE_SSD_HDD_MIX_IN_LD, true);
    const bool sedMix = FlagOr(adapter, PI::PROP_TYPE_SED_NONSED_MIX_IN_LD, true);
    if (m_Verbose) {
        m_Output += std::string("PDMediaTypeMixLD: ") + TrueFalse(mediaMix) + "\n";
        m_Output += std::string("PDSEDMixLD: ") + TrueFalse(sedMix) + "\n";
    }
    struct Kind {
        std::int32_t Type = PI::VAL_SAS;
        std::int32_t Media = PI::VAL_HDD;
        bool Sed = false;
    };
    const auto kindOf = [&](std::uint64_t id) {
        Kind kind;
        const PI::CObject* disk = FindObjectID(id);
        if (disk == nullptr)
            return kind;
        std::uint64_t value = 0;
        if (GetValueProperty(*disk, PI::PROP_TYPE, value) == 1)
            kind.Type = static_cast<std::int32_t>(value);
        if (GetValueProperty(*disk, PI::PROP_MEDIA_TYPE, value) == 1)
            kind.Media = static_cast<std::int32_t>(value);
        kind.Sed = FlagOr(*disk, PI::PROP_SED, false);
        return kind;
    };
    if (drive.GetContainers().empty() || drive.GetContainers().front().GetDrives().empty())
        return true;
    const Kind reference_ = kindOf(drive.GetContainers().front().GetDrives().front().GetID());
    for (const PI::CContainer& built : drive.GetContainers()) {
        for (const PI::CDrive& member : built.GetDrives()) {
            const Kind kind = kindOf(member.GetID());
            if (PI::CPluginHelper::ValidatePhysicalDriveCombination(
                    true, typeMix, mediaMix, sedMix, reference_.Type, reference_.Media,
                    reference_.Sed, kind.Type, kind.Media, kind.Sed) != PI::ERR_SUCCESS)
                return fail("Mix of different disk types is not allowed.\n", EXIT_INVALID_VALUE);
        }
    }
    if (!reference_.Sed && rules.Flags != nullptr) {
        for (const PI::CProperty& flag : *rules.Flags) {
            if (flag.GetID() == PI::PROP_DISK_SECURITY && HasPossibleValue(flag, PI::VAL_ENABLED))
                return fail("The selected disk(s) do not support disk security.\n",
                            EXIT_INVALID_VALUE);
        }
    }
    return true;
}

} // namespace HUBVERBS
