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

    // ADD_SERVER, MODIFY_SERVER or DELETE_SERVER for the host of that name.
    void executeHostOperation(int32_t operationId, const std::string& hostName,
                              const HostSettings& settings);

    // The object of a new host, as ADD_SERVER sends it.
    static PI::CObject newHostObject(const std::string& hostName, const HostSettings& settings);
};

} // namespace VXWEB
