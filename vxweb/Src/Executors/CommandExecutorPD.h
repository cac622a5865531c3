// What a physical drive can be used for, as JSON text: the arrays it may spare, the logical
// drives it may serve as a dedicated spare, the missing drives it may replace, and the drives a
// copy-back may use. Each formatter takes the executed collection operation; names and numbers
// come from the object database.
//
// The layouts a collection answers with carry the array number in their id and the logical
// drives they concern in their associated logical drives.
#pragma once

#include "CommandExecutor.h"

#include <string>

namespace VXWEB {

class CommandExecutorPD : public CommandExecutor {
public:
    std::string getArrayHotspareCollectionString(const PI::COperation* operation) const;
    std::string getCopyBackCollectionString(const PI::COperation* operation) const;
    std::string getDedicatedHotspareCollectionString(const PI::COperation* operation) const;
    std::string getReplaceMissingCollectionString(const PI::COperation* operation) const;
};

} // namespace VXWEB
