// The module record the agent's test programs raise and catch as.
#include "AgentModule.h"

#include "TlxModule.h"

namespace AgentTests {
TLX::Misc::CModuleInfo MODULE_INFO(4268, "AgentTests", "1.0", nullptr, nullptr);
}

TLX::Misc::CModuleInfo& SNMP::RecordsModule() {
    return AgentTests::MODULE_INFO;
}
