// vxsnmphost [--agentx PATH] [--agent LIBRARY] [--ping SECONDS]
//
// --agentx  the AgentX socket of snmpd (default: net-snmp's, /var/agentx/master)
// --agent   the agent library (default: bin/vxmibagent.so beside the program)
// --ping    seconds between AgentX pings, after which a restarted snmpd is found again (default 5)
#include "SnmpHost.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    std::string text(path, static_cast<size_t>(length));
    return text.substr(0, text.rfind('/'));
}

int Usage() {
    std::fprintf(stderr, "usage: vxsnmphost [--agentx PATH] [--agent LIBRARY] [--ping SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    SNMPHOST::HOST_OPTIONS options;
    options.agentLibrary = ProgramFolder() + "/bin/vxmibagent.so";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (option == "--agentx") {
            options.agentxSocket = value;
        } else if (option == "--agent") {
            options.agentLibrary = value;
        } else if (option == "--ping") {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
            if (*end != '\0' || seconds == 0 || seconds > 3600)
                return Usage();
            options.pingSeconds = static_cast<unsigned>(seconds);
        } else {
            return Usage();
        }
    }
    SNMPHOST::CSnmpHost host(options);
    return host.Run();
}
