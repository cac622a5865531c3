// The remote hosts that the core watches: added, changed and removed as operations of the
// multiplexer object that carry one host object. The password goes to the core only, marked as a
// password, and never into a trace line.
#pragma once

#include "CommandExecutor.h"

#include <optional>
#include <string>

namespace VXWEB {

class CommandExecutorHost : public CommandExecutor {
public:
    struct HostSettings {
        std::optional<int> port;
        std::optional<std::string> userName, password, comment, hostCertificate, clientCertificate,
            clientKeyFile;
    };

    // ADD_SERVER, MODIFY_SERVER or DELETE_SERVER for the host of that name; a change or removal
    // with the host's id names that host alone (the core refuses it when the host of that id is
    // gone or has another name), without it the host found by its name.
    void executeHostOperation(int32_t operationId, const std::string& hostName,
                              const HostSettings& settings, uint64_t hostId = 0);

    // The object of a new host, as ADD_SERVER sends it.
    static PI::CObject newHostObject(const std::string& hostName, const HostSettings& settings);
};

} // namespace VXWEB
