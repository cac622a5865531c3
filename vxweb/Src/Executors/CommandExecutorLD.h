// The logical-drive side of the command executor: the create of a logical drive with every check of
// the request against the adapter's RAID-level description, create rules and current arrays, the
// migration of a logical drive to another level, and the migrations a logical drive can take now.
//
// Every rule is checked on the executor's object list before the core is asked to change anything;
// a failure is a CommandExecutor::Error (kind 2 for a request the rules refuse). Sizes reach the
// executor in MiB and go to the core in the units of the level; stripe sizes are value ids
// (40046 "512 (B)" doubling up to 40061 "16 (MB)").
#pragma once

#include "CommandExecutor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VXWEB {

class CommandExecutorLD : public CommandExecutor {
public:
    using Flags = std::vector<std::pair<std::string, std::string>>;

    // How the adapter's physical drives are grouped into arrays, as its logical drives show it.
    struct Arrays {
        struct Entry {
            uint64_t pdId = 0;
            uint64_t ldId = 0;
            int array = -1;
        };

        Arrays(CommandExecutorLD& executor, const PI::CObject& adapter, const PI::CLevel& level);

        // The array of the drive, or of the logical drive; -1 for none.
        int arrayOfPD(uint64_t pdId) const;
        int arrayOfLD(uint64_t ldId) const;
        // The array of the entry with the largest logical-drive id; -1 for none.
        int getLastArray() const;
        bool isLastArrayFull(CommandExecutorLD& executor, const PI::CObject& adapter) const;

        bool fullArrays = false;
        bool fullArraysSingleLevel = false;
        bool optimizedDiskUtilization = false;
        bool multiLUN = false;
        std::vector<Entry> entries;
        bool lastArrayFull = true;
    };

    void createLogicalDrive(uint64_t adapterId, int32_t raidLevel, std::optional<int32_t> span,
                            std::optional<int32_t> stripeSize, std::optional<uint64_t> sizeMiB,
                            const std::vector<uint64_t>& drives, const Flags& flags);
    void migrateLogicalDrive(uint64_t adapterId, uint64_t ldId, int32_t raidLevel,
                             std::optional<int32_t> stripeSize,
                             const std::vector<uint64_t>& drives);
    void getLogicalDrivePossibleMigrations(std::string& output, uint64_t adapterId, uint64_t ldId);

    // Parameters and RAID properties.
    const PI::CLevel& getRaidLevel(PI::CObject& adapter, int32_t raidLevel, const Flags& flags);
    static int32_t checkCacheCadeFlag(int32_t raidLevel, const Flags& flags);
    bool validateRaidLevelMixing(const PI::CObject& adapter, const PI::CLevel& level);
    static int32_t getSpanCount(const PI::CLevel& level, std::optional<int32_t> span);
    static int32_t getStripeSize(const PI::CLevel& level, std::optional<int32_t> stripeSize);
    static uint64_t getSize(const PI::CLevel& level, std::optional<uint64_t> sizeMiB);
    static void mbToRaidUnits(const PI::CLevel& level, uint64_t& size, uint64_t& minimum,
                              uint64_t& maximum);
    static std::vector<PI::CProperty> getRaidProperties(const PI::CLevel& level,
                                                        const Flags& flags);
    static const PI::CProperty* getRaidProperty(const PI::CLevel& level, const std::string& name);
    static bool setRaidProperty(PI::CProperty& property, const std::string& value);
    PI::CObject& getMpxLD(uint64_t objectId);
    PI::CObject& getMpxPD(uint64_t objectId);
    static int32_t getIntProperty(const PI::CObject& object, int32_t propertyId,
                                  int32_t defaultValue);

    // The create's checks.
    PI::COperation* prepareOperation(PI::CObject& object, int32_t operationId);
    void validateNumOfLDLimit(const PI::CObject& adapter);
    static void validateNumOfPDs(const PI::CObject& adapter, const PI::CLevel& level,
                                 int32_t spanCount, size_t driveCount);
    static void validateRaid6StripeSize(const PI::CObject& adapter, const PI::CLevel& level,
                                        int32_t spanCount, int32_t stripeSize, uint64_t size,
                                        size_t driveCount);
    void validatePD(const PI::CObject& adapter, const PI::CLevel& level, int32_t spanCount,
                    uint64_t pdId, const Arrays& arrays, bool& first, int& firstArray,
                    int& currentArray);
    void validateExistingArray(const PI::CObject& adapter, const PI::CLevel& level,
                               const std::vector<uint64_t>& drives, bool optimizedDiskUtilization);
    void validatePDsTypes(const PI::CObject& adapter, const PI::CLogicalDrive& request);
    // The request's properties (its name, disk security and the others of the level) go with it.
    void validateDiskSecurity(const PI::CLogicalDrive& request,
                              const std::vector<PI::CProperty>& properties);
    static void roundSizeToStripe(const PI::CObject& adapter, PI::CLogicalDrive& request);

    // Drives and their usage.
    std::vector<const PI::CObject*> getAdapterLDs(const PI::CObject& adapter);
    std::vector<const PI::CObject*> getAdapterPDs(const PI::CObject& adapter);
    std::vector<const PI::CObject*> getLDPDs(const PI::CObject& logicalDrive);
    static bool isConcatenation(const PI::CObject& logicalDrive);
    // MiB of the drive that the adapter's logical drives use; -1 when it cannot be known.
    int64_t getPDUsedSize(const PI::CObject& adapter, const PI::CObject& drive);
    uint64_t getPDSegmentCount(const PI::CObject& adapter, const PI::CObject& drive);

    // Migration.
    PI::CMigration findMigration(PI::CObject& adapter, int32_t currentLevel, int32_t targetLevel);
    void fillMigrateOperation(PI::COperation& operation, const PI::CObject& logicalDrive,
                              const PI::CMigration& migration, const std::vector<uint64_t>& drives);

    // A stripe-size value in 512-byte blocks.
    static uint64_t stripeBlocks(int32_t stripeSize);
};

} // namespace VXWEB
