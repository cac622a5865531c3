// The current RAID configuration of an object as text, and the result of the heal-array
// collection as JSON.
#pragma once

#include "CommandExecutor.h"

#include <string>

namespace VXWEB {

class CommandExecutorSystem : public CommandExecutor {
public:
    // Runs the write-to-text operation (WRITE_CONFIGURATION_TO_STRING) on the object; its text.
    std::string getConfigurationAsString(int32_t operationId, uint64_t objectId);
};

class CommandExecutorArray : public CommandExecutor {
public:
    // {"availableHealPds": the drives that could heal the array (null for none),
    //  "failedPdsNum": the failed drives, "healPossible"}.
    std::string getHealArrayCollectionResult(const PI::COperation& operation) const;
};

} // namespace VXWEB
