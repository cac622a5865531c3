// What the HTTP code needs of the server it runs in: the settings (the server's names and port,
// the relay policy and the TLS profile of relayed connections), the web folder, the server's full
// name and the web sessions by their cookies. The dispatcher is this context for the connections
// it serves.
#pragma once

#include "DpSettings.h"

#include <string>

namespace DP {

class CHttpContext {
public:
    virtual ~CHttpContext() = default;
    virtual const Settings::DISPATCHER_SETTINGS& HttpSettings() const = 0;
    // The folder of the web files, without a trailing "/".
    virtual std::string WebFolder() const = 0;
    // The server's fully qualified name; empty when it is not known.
    virtual std::string FullName() const = 0;
    // Whether a web session carries the cookie value; takes the session lock.
    virtual bool HasWebSession(const std::string& cookie) = 0;
};

} // namespace DP
