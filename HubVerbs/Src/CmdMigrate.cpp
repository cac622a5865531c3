// The migrate verb: a logical drive to a new RAID level, stripe size and set of disks, checked
// against the adapter's rules and queued as the drive's migration.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

#include <algorithm>

namespace HUBVERBS {

namespace {

bool Flag(const PI::CObject& object, std::int32_t id, bool& value) {
    const PI::CProperty* property = object.FindProperty(id);
    return property != nullptr && property->GetValue(value) == PI::ERR_SUCCESS;
}

bool MultiLevel(int level) {
    return level == PI::VAL_RAID01 || level == PI::VAL_RAID10 || level == PI::VAL_RAID50 ||
           level == PI::VAL_RAID60;
}

std::string Address(std::uint64_t id) {
    return (boost::format("'%d/%d'") % ObjectModule(id) % ObjectIndex(id)).str();
}

} // namespace

const char* RaidShortName(int level) {
    static const std::pair<int, const char*> NAMES[] = {
        {PI::VAL_RAID0, "0"},   {PI::VAL_RAID01, "01"},     {PI::VAL_RAID1, "1"},
        {PI::VAL_RAID1E, "1E"}, {PI::VAL_RAID3, "3"},       {PI::VAL_RAID4, "4"},
        {PI::VAL_RAID5, "5"},   {PI::VAL_RAID5E, "5e"},     {PI::VAL_RAID5EE, "5ee"},
        {PI::VAL_RAID6, "6"},   {PI::VAL_RAID10, "10"},     {PI::VAL_RAID50, "50"},
        {PI::VAL_RAID60, "60"}, {PI::VAL_CONCAT, "concat"}, {PI::VAL_SINGLE, "single"}};
    for (const auto& [id, name] : NAMES) {
        if (id == level)
            return name;
    }
    return nullptr;
}

unsigned CScb::MorphLogicalDriveUsage() {
    m_Output += "-m <mod/LDIdx> [raid=<raidLevel>] [stripe=<stripeSize>] (<mod/PDIdx>])*\n";
    m_Output += "--migrate <mod/LDIdx> [raid=<raidLevel>] [stripe=<stripeSize>] (<mod/PDIdx>])*\n";
    return 1;
}

unsigned CScb::MorphLogicalDrive() {
    if (!m_WriteAccess) {
        return RefuseWithoutRights();
    }
    if (AddPendingOperation() != 1)
        return 0;
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    const std::string drive = (boost::format("'%d/%d'") % module % index).str();
    PI::CObject* logicalDrive = FindObjectModuleIndex(module, index);
    if (logicalDrive == nullptr) {
        m_Output += "Logical drive " + drive + " not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    const std::string typeName = CatalogueText(logicalDrive->GetType());
    if (logicalDrive->GetType() != PI::OBJ_LOGICAL_DRIVE) {
        m_Output += "Object " + drive + " (" + typeName + ") is no logical drive.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    entry.Object = logicalDrive;
    PI::CObject* adapter = AdapterOf(*logicalDrive);
    if (adapter == nullptr) {
        m_Output += "Adapter object not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (!PI::CPluginHelper::IsAdapterType(adapter->GetType())) {
        m_Output += "Could not find adapter for logical drive " + drive + "\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    const std::string adapterAddress = Address(adapter->GetID());
    if (AdapterBusy(*adapter)) {
        m_Output += "Migrate on logical drive " + drive + " on adapter " + adapterAddress +
                    " cannot be executed at this time.\n";
        m_ExitCode = EXIT_NOT_NOW;
        return 0;
    }
    int current = 0;
    if (const PI::CProperty* level = logicalDrive->FindProperty(PI::PROP_RAID_LEVEL)) {
        std::vector<int> choices;
        if (level->GetValue(current, choices) != PI::ERR_SUCCESS) {
            m_Output += (boost::format("Could not obtain current RAID level of logical drive "
                                       "%d/%d.\n") %
                         module % index)
                            .str();
            m_ExitCode = EXIT_NOT_NOW;
            return 0;
        }
    }
    if (m_Verbose)
        m_Output +=
            "Current RAID level of logical drive " + drive + ": " + CatalogueText(current) + "\n";
    int target = 0;
    PI::CMigration migration;
    const int levels = ParseRaidMigration(adapter, current, target, migration);
    if (levels < 0)
        return 0;
    if (levels == 0 || levels > 1) {
        m_Output = levels == 0 ? "No RAID level specified!\n" : "RAID level specified too often.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    if (m_Verbose)
        m_Output +=
            "New RAID level of logical drive " + drive + ": " + CatalogueText(target) + "\n";
    int stripe = 0;
    const int stripes = Words().ParseMigrationStripeSize(stripe, migration);
    if (stripes < 0)
        return 0;
    if (stripes > 1) {
        m_Output = "Stripe size specified too often.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    if (m_Verbose)
        m_Output += "Stripe size will be: " + CatalogueText(stripe) + "\n";
    bool fullArrays = false;
    Flag(*adapter, PI::PROP_FULL_ARRAYS, fullArrays);
    Flag(*adapter, PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, fullArrays);
    const bool full = !fullArrays || GetArrayFullState(*logicalDrive);
    if (m_Verbose) {
        m_Output += std::string("FullArrays: ") + (fullArrays ? "true" : "false") + "\n";
        m_Output += std::string("This array is filled with one logical drive: ") +
                    (full ? "true" : "false") + "\n";
    }
    if (fullArrays && !full) {
        m_Output = "Migration is not allowed on logical drives which do not constitute an array.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    if (fullArrays && (MultiLevel(current) || MultiLevel(target))) {
        m_Output = "Migration is not allowed on multi-level logical drives.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    if (m_Verbose) {
        bool optimized = false;
        Flag(*adapter, PI::PROP_OPTIMIZED_DISK_UTILIZATION, optimized);
        m_Output +=
            std::string("OptimizedDiskUtilization: ") + (optimized ? "true" : "false") + "\n";
    }
    entry.Operation =
        const_cast<PI::COperation*>(FindOperation(*logicalDrive, PI::OP_MIGRATE_LOGICAL_DRIVE));
    if (entry.Operation == nullptr) {
        m_Output += "No migration operation for object " + drive + " (" + typeName + ").\n";
        m_ExitCode = EXIT_UNSUPPORTED;
        return 0;
    }
    PI::CLogicalDrive configuration;
    // A layout without containers cannot be spread over spans: it counts as one that could not
    // be read rather than dividing the disks by no span at all.
    if (!ReadConfiguration(*logicalDrive, configuration) || configuration.GetContainers().empty()) {
        m_Output += "Configuration of logical drive " + drive + " could not be retrieved.\n";
        m_ExitCode = EXIT_NOT_NOW;
        return 0;
    }
    if (target != 0)
        configuration.SetRAIDLevel(target);
    if (stripe != 0)
        configuration.SetStripeSize(stripe);
    std::vector<PI::CDrive> drives;
    for (const PI::CContainer& container : configuration.GetContainers())
        drives.insert(drives.end(), container.GetDrives().begin(), container.GetDrives().end());
    const std::size_t spans = configuration.GetContainers().size();
    if (m_Verbose) {
        m_Output += (boost::format("Current spanCount: %d\n") % spans).str();
        m_Output += (boost::format("Current number of drives: %d\n") % drives.size()).str();
    }
    while (!m_Args.empty()) {
        int diskModule = 0;
        std::uint64_t diskIndex = 0;
        PI::CObject* disk = nullptr;
        if (!ParsePDObjectModuleIndex(diskModule, diskIndex, disk))
            return 0;
        if (std::none_of(drives.begin(), drives.end(),
                         [&](const PI::CDrive& d) { return d.GetID() == disk->GetID(); })) {
            PI::CDrive added;
            added.SetID(disk->GetID());
            drives.push_back(added);
        }
    }
    const std::size_t perSpan = drives.size() / spans;
    if (m_Verbose) {
        m_Output += (boost::format("New number of drives: %d\n") % drives.size()).str();
        m_Output += (boost::format("Drives per span: %d\n") % perSpan).str();
    }
    std::vector<PI::CContainer> containers;
    PI::CContainer filling;
    for (const PI::CDrive& member : drives) {
        PI::CDrive id;
        id.SetID(member.GetID());
        filling.GetDrives().push_back(id);
        if (filling.GetDrives().size() == perSpan) {
            containers.push_back(filling);
            filling = PI::CContainer();
        }
    }
    configuration.SetContainers(containers);
    PI::COperation information;
    const PI::COperation* levelInformation =
        FindOperation(*adapter, PI::OP_GET_RAID_LEVEL_INFORMATION);
    if (levelInformation != nullptr)
        information = *levelInformation;
    if (levelInformation == nullptr ||
        m_Mpx->ExecuteOperation(adapter->GetID(), information) != PI::ERR_SUCCESS) {
        m_Output += "Could not obtain RAID level information.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    const auto minimum = [&](int level) {
        for (const PI::CLevel& record : information.GetLevels()) {
            if (record.GetID() == level)
                return static_cast<std::size_t>(std::max(record.GetMinMemberCount(), 0));
        }
        return std::size_t{0};
    };
    bool countFits = drives.size() % spans == 0;
    if (countFits && target == PI::VAL_RAID1)
        countFits = drives.size() == minimum(PI::VAL_RAID1);
    else if (countFits &&
             (target == PI::VAL_RAID1E || target == PI::VAL_RAID5 || target == PI::VAL_RAID6))
        countFits = drives.size() >= minimum(target);
    if (!countFits) {
        m_Output = "Invalid number of disks specified.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    entry.Operation->GetLogicalDrives().push_back(configuration);
    const PI::_ERROR_CODE checked = CheckOperation(logicalDrive->GetID(), *entry.Operation);
    if (checked != PI::ERR_SUCCESS) {
        m_Output += "Migration on logical drive " + drive + " cannot be executed at this time.\n" +
                    CatalogueText(checked) + "\n";
        m_ExitCode = EXIT_NOT_NOW;
        return 0;
    }
    if (!m_Quiet) {
        m_Confirm.Level = entry.Operation->GetConfirmationType();
        m_Confirm.Question += "Are you sure to modify logical drive " + drive + " on adapter " +
                              adapterAddress + "?\n";
    }
    return 1;
}

unsigned CScb::MorphLogicalDriveUsageEx(int module, std::uint64_t index) {
    if (module == -1 || index == static_cast<std::uint64_t>(-1))
        return MorphLogicalDriveUsage();
    const std::string drive = (boost::format("'%d/%d'") % module % index).str();
    PI::CObject* logicalDrive = FindObjectModuleIndex(module, index);
    if (logicalDrive == nullptr) {
        m_Output += "Logical drive " + drive + " not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (logicalDrive->GetType() != PI::OBJ_LOGICAL_DRIVE) {
        m_Output += "Object " + drive + " is no logical drive!\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    PI::CObject* adapter = AdapterOf(*logicalDrive);
    if (adapter == nullptr) {
        m_Output += "Adapter object not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (!PI::CPluginHelper::IsAdapterType(adapter->GetType())) {
        m_Output += "Object " + Address(adapter->GetID()) + " is no adapter!\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    PI::COperation information;
    const PI::COperation* migrations =
        FindOperation(*adapter, PI::OP_GET_RAID_MIGRATION_INFORMATION);
    if (migrations != nullptr)
        information = *migrations;
    if (migrations == nullptr ||
        m_Mpx->ExecuteOperation(adapter->GetID(), information) != PI::ERR_SUCCESS) {
        m_Output += "Could not obtain RAID migration information.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    if (information.GetMigrations().empty()) {
        m_Output += "Logical drive " + drive + " cannot be migrated.\n";
        return 1;
    }
    int current = 0;
    if (const PI::CProperty* level = logicalDrive->FindProperty(PI::PROP_RAID_LEVEL)) {
        std::vector<int> choices;
        if (level->GetValue(current, choices) != PI::ERR_SUCCESS) {
            m_Output += "Could not obtain current RAID level of logical drive " + drive + ".\n";
            m_ExitCode = EXIT_NOT_NOW;
            return 0;
        }
    }
    std::string raidLine, stripeLine;
    bool first = true;
    for (const PI::CMigration& migration : information.GetMigrations()) {
        if (migration.GetSource() != current)
            continue;
        raidLine += first ? "  [raid=(" : " | ";
        first = false;
        if (const char* name = RaidShortName(migration.GetTarget()))
            raidLine += name;
        else if (m_Verbose)
            raidLine += "***" + CatalogueText(migration.GetTarget()) + "***";
    }
    if (!raidLine.empty()) {
        raidLine += ")]\n";
        std::vector<const PI::CProperty*> stripes;
        for (const PI::CMigration& migration : information.GetMigrations()) {
            for (const PI::CProperty& property : migration.GetProperties()) {
                if (property.GetID() == PI::PROP_STRIPESIZE)
                    stripes.push_back(&property);
            }
        }
        for (std::size_t i = 0; i < stripes.size(); ++i) {
            int value = 0;
            std::vector<int> allowed;
            if (stripes[i]->GetValue(value, allowed) != PI::ERR_SUCCESS)
                return 0;
            stripeLine += i == 0 ? "  [stripe=<" : "";
            for (std::size_t j = 0; j < allowed.size(); ++j) {
                std::string spelled, joined;
                OptionStrings(CatalogueText(allowed[j]), spelled, joined);
                stripeLine += (j != 0 ? " | " : "") + joined;
            }
            stripeLine += i + 1 < stripes.size() ? ") |\n" : ")";
        }
        if (!stripeLine.empty())
            stripeLine += ">)]\n";
    }
    m_Output += (boost::format("  -m | --migrate %d/%d\n") % module % index).str();
    m_Output += raidLine + stripeLine + "  (<PDIdx>)+\n";
    return 1;
}

} // namespace HUBVERBS
