// An extension agent of the tests that floods its host: a small MIB (FLOOD_OBJECTS integers under
// ROOT.1) and, once the MIB is up, as many traps as $VX_TEST_TRAPS says queued at once, each with
// eight bindings as the RAID agent's traps have. The host serves it as it serves vxmibagent.
#include "SnmpAgent.h"
#include "SnmpExtension.h"

#include <cstdlib>
#include <string>

namespace AgentTests {
namespace {

const std::string ROOT = "1.3.6.1.4.1.32473.2.49";
constexpr int FLOOD_OBJECTS = 200;

class CFloodAgent : public SNMP::CSnmpAgent {
public:
    CFloodAgent() : SNMP::CSnmpAgent({"floodagent", "", ""}) { AddMibRegion(ROOT, ""); }
    ~CFloodAgent() override { ExtensionClose(); }

    void InitializeMib() override {
        for (int object = 1; object <= FLOOD_OBJECTS; ++object)
            MibAddConstEntry(ROOT + ".1." + std::to_string(object) + ".0", "object", object,
                             SnmpApi::ASN_INTEGER, 0);
        const char* count = std::getenv("VX_TEST_TRAPS");
        const long traps = count ? std::strtol(count, nullptr, 10) : 0;
        SnmpApi::SnmpVarBindList binds(8);
        for (size_t i = 0; i < binds.size(); ++i) {
            SnmpApi::OidFromText(ROOT + ".2.1." + std::to_string(i + 1) + ".0", binds[i].name);
            binds[i].value.type = SnmpApi::ASN_OCTETSTRING;
            binds[i].value.bytes = "Physical drive 12 on controller 3 appeared";
        }
        for (long trap = 1; trap <= traps; ++trap)
            CreateTrap(ROOT + ".2", static_cast<int>(trap), &binds);
    }
};

CFloodAgent gAgent;

} // namespace
} // namespace AgentTests

extern "C" {

__attribute__((visibility("default"))) bool
SnmpExtensionInit(std::uint32_t uptimeReference, int* trapEvent, SnmpApi::CSnmpOid* firstRegion) {
    return AgentTests::gAgent.ExtensionInit(uptimeReference, trapEvent, firstRegion);
}

__attribute__((visibility("default"))) bool SnmpExtensionInitEx(SnmpApi::CSnmpOid* nextRegion) {
    return AgentTests::gAgent.ExtensionInitEx(nextRegion);
}

__attribute__((visibility("default"))) bool SnmpExtensionQuery(std::uint8_t pduType,
                                                               SnmpApi::SnmpVarBindList* binds,
                                                               int* errorStatus, int* errorIndex) {
    return AgentTests::gAgent.ExtensionQuery(pduType, *binds, *errorStatus, *errorIndex);
}

__attribute__((visibility("default"))) bool SnmpExtensionTrap(SnmpApi::CSnmpOid* enterprise,
                                                              int* genericTrap, int* specificTrap,
                                                              std::uint32_t* timeStamp,
                                                              SnmpApi::SnmpVarBindList* binds) {
    return AgentTests::gAgent.ExtensionTrap(*enterprise, *genericTrap, *specificTrap, *timeStamp,
                                            *binds);
}

__attribute__((visibility("default"))) void SnmpExtensionClose() {
    AgentTests::gAgent.ExtensionClose();
}
}
