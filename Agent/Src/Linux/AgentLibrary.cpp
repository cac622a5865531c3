// The agent library's load and unload, and its five entry points. Loading the library creates the
// one agent object (attach); unloading it stops and destroys it (detach). Every entry point works
// on that object and never lets an exception out.
#include "AgentDebug.h"
#include "AgentPlatform.h"
#include "KOVA_MIB.h"
#include "SnmpExtension.h"

#include "TlxModule.h"

#include <boost/filesystem/path.hpp>

#include <cstdio>

namespace SNMP {

TLX::Misc::CModuleInfo moduleInfo(268, "ZELT-MIB", "P:7.10.2 F:7.10.2", nullptr, nullptr);

TLX::Misc::CModuleInfo& RecordsModule() {
    return moduleInfo;
}

namespace {

CVelmarisRAIDAgent* gAgent = nullptr;

// The factory: the agent with its product name and its one region, ROOT.
bool CreateAgent(const AGENT_ENVIRONMENT& environment, CVelmarisRAIDAgent*& agent) {
    agent = new CVelmarisRAIDAgent(environment);
    agent->AddMibRegion(RootOid(), "");
    return true;
}

class CAgentLibrary {
public:
    CAgentLibrary() {
        try {
            AGENT_ENVIRONMENT environment;
            environment.modulePath = ModulePathOf(reinterpret_cast<const void*>(&RecordsModule));
            const boost::filesystem::path path(environment.modulePath);
            environment.moduleName = path.stem().string();
            environment.settingsPath =
                (path.parent_path() / (environment.moduleName + ".ini")).string();
            std::printf("\n## SNMP DLL [%s] loaded\n", environment.moduleName.c_str());
            std::fflush(stdout);
            gDebug.Init(environment.moduleName, environment.settingsPath, true);
            if (gDebug.IsOn())
                gDebug.Trace(1, "\n%-20s: process %d (%s)\n%-20s: Starting SNMP agent...",
                             environment.moduleName.c_str(), static_cast<int>(getpid()),
                             ProcessName().c_str(), environment.moduleName.c_str());
            CreateAgent(environment, gAgent);
            gAgent->SetStatus(STATUS_LOADED);
            gAgent->WriteStartBanner();
        } catch (...) {
            gAgent = nullptr;
        }
    }
    ~CAgentLibrary() {
        if (!gAgent)
            return;
        const std::string name = gAgent->ModuleName();
        gAgent->ExtensionClose();
        gAgent->SetStatus(STATUS_UNLOADING);
        delete gAgent;
        gAgent = nullptr;
        if (gDebug.IsOn()) {
            gDebug.Trace(3, "\n%-20s: Status changed to: unloaded (8)", name.c_str());
            gDebug.Trace(1, "\n\n%-20s: SNMP agent DLL unloaded\n", name.c_str());
            gDebug.WriteApplicationLine("closed");
        }
    }
};

CAgentLibrary gLibrary;

} // namespace
} // namespace SNMP

extern "C" {

__attribute__((visibility("default"))) bool
SnmpExtensionInit(std::uint32_t uptimeReference, int* trapEvent, SnmpApi::CSnmpOid* firstRegion) {
    return SNMP::gAgent && SNMP::gAgent->ExtensionInit(uptimeReference, trapEvent, firstRegion);
}

__attribute__((visibility("default"))) bool SnmpExtensionInitEx(SnmpApi::CSnmpOid* nextRegion) {
    return SNMP::gAgent && SNMP::gAgent->ExtensionInitEx(nextRegion);
}

__attribute__((visibility("default"))) bool SnmpExtensionQuery(std::uint8_t pduType,
                                                               SnmpApi::SnmpVarBindList* binds,
                                                               int* errorStatus, int* errorIndex) {
    if (!SNMP::gAgent || !binds || !errorStatus || !errorIndex)
        return false;
    return SNMP::gAgent->ExtensionQuery(pduType, *binds, *errorStatus, *errorIndex);
}

__attribute__((visibility("default"))) bool SnmpExtensionTrap(SnmpApi::CSnmpOid* enterprise,
                                                              int* genericTrap, int* specificTrap,
                                                              std::uint32_t* timeStamp,
                                                              SnmpApi::SnmpVarBindList* binds) {
    if (!SNMP::gAgent || !enterprise || !genericTrap || !specificTrap || !timeStamp || !binds)
        return false;
    return SNMP::gAgent->ExtensionTrap(*enterprise, *genericTrap, *specificTrap, *timeStamp,
                                       *binds);
}

__attribute__((visibility("default"))) void SnmpExtensionClose() {
    if (SNMP::gAgent)
        SNMP::gAgent->ExtensionClose();
}
}
