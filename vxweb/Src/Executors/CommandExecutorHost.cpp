// The remote-host executor.
#include "CommandExecutorHost.h"

#include "HTTPHandlers.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "ErrorCodeNameMap.h"
#include "OperationNameMap.h"

#include "TlxTrace.h"

#include <boost/format.hpp>

namespace VXWEB {

namespace {

PI::CProperty textProperty(int32_t id, int32_t helpPath, const std::string& value) {
    PI::CProperty property(id, true);
    property.SetHelpPathID(helpPath);
    property.SetValue(value);
    return property;
}

PI::CProperty portProperty(int port) {
    PI::CProperty property(PI::PROP_PORT_NUMBER, true);
    property.SetHelpPathID(23217);
    property.SetValue(port, MPX::HOST_PORT_MINIMUM, MPX::HOST_PORT_MAXIMUM, 1);
    return property;
}

// The optional texts of a host with their property ids and help paths.
struct OptionalText {
    int32_t id;
    int32_t helpPath;
    const std::optional<std::string> CommandExecutorHost::HostSettings::*value;
};
constexpr OptionalText OPTIONAL_TEXTS[] = {
    {PI::PROP_USERNAME, 23219, &CommandExecutorHost::HostSettings::userName},
    {PI::PROP_PASSWORD, 23216, &CommandExecutorHost::HostSettings::password},
    {PI::HEADING_COMMENT, 23218, &CommandExecutorHost::HostSettings::comment},
    {PI::PROP_HOST_CERTIFICATE, 23212, &CommandExecutorHost::HostSettings::hostCertificate},
    {PI::PROP_CLIENT_CERTIFICATE, 23209, &CommandExecutorHost::HostSettings::clientCertificate},
    {PI::PROP_CLIENT_KEY_FILE, 23210, &CommandExecutorHost::HostSettings::clientKeyFile},
};

// The port and the texts the settings give, in that order.
void addNamedFields(PI::CObject& host, const CommandExecutorHost::HostSettings& settings) {
    auto& properties = host.GetProperties();
    if (settings.port)
        properties.push_back(portProperty(*settings.port));
    for (const OptionalText& text : OPTIONAL_TEXTS) {
        const std::optional<std::string>& value = settings.*(text.value);
        if (!value)
            continue;
        PI::CProperty property = textProperty(text.id, text.helpPath, *value);
        if (text.id == PI::PROP_PASSWORD)
            property.SetSubType(PI::SUBTYPE_PASSWORD);
        properties.push_back(property);
    }
}

} // namespace

PI::CObject CommandExecutorHost::newHostObject(const std::string& hostName,
                                               const HostSettings& settings) {
    PI::CObject host(0, PI::OBJ_HOST);
    auto& properties = host.GetProperties();
    PI::CProperty name = textProperty(PI::PROP_NAME, 23215, hostName);
    name.SetMinStringLength(1);
    name.SetMaxStringLength(255);
    properties.push_back(name);
    PI::CProperty address = textProperty(PI::PROP_IP_ADDRESS, 23213, "");
    address.SetMaxStringLength(39);
    properties.push_back(address);
    addNamedFields(host, settings);
    PI::CProperty fqdn = textProperty(PI::PROP_FQDN, 23211, "");
    fqdn.SetMinStringLength(1);
    fqdn.SetMaxStringLength(255);
    properties.push_back(fqdn);
    properties.push_back(PI::CProperty(PI::PROP_TYPE, false));
    properties.back().SetValue(std::string("ESXi"));
    PI::CProperty status(PI::PROP_STATUS, false);
    status.SetHelpPathID(23220);
    status.SetValue(PI::VAL_UNINITIALIZED,
                    std::vector<int>{PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR,
                                     PI::VAL_INITIALIZING, PI::VAL_UNINITIALIZED});
    properties.push_back(status);
    PI::CProperty additional(PI::PROP_ADDITIONAL_STATUS, false);
    additional.SetHelpPathID(23208);
    additional.SetValue(std::vector<int>{PI::VAL_NO_INIT},
                        std::vector<int>{PI::VAL_ADAPTER_DEFECT, PI::VAL_NO_ADAPTER_EQUIPPED,
                                         PI::VAL_NOT_CONNECT, PI::VAL_LSI_NO_PROVIDER,
                                         PI::VAL_NORMAL, PI::VAL_NO_INIT, PI::VAL_NORMAL_INIT});
    properties.push_back(additional);
    return host;
}

void CommandExecutorHost::executeHostOperation(int32_t operationId, const std::string& hostName,
                                               const HostSettings& settings, uint64_t hostId) {
    const std::string name(::OperationNameMap[operationId]);
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorHost::executeHostOperation(), operation: %s",
              name.c_str());
    forceWriteAccess();
    PI::CObject& multiplexer = *findObject(MPX::MULTIPLEXER_OBJECT_ID);
    const uint64_t mpxId = multiplexer.GetID();
    const auto failed = [&](int32_t code) {
        return Error(Error::KIND_OPERATION_FAILED, code,
                     (boost::format("%s operation failed for object ID: 0x%x, error: %d") % name %
                      mpxId % code)
                         .str());
    };
    PI::COperation* offered = findOperation(multiplexer, operationId);
    if (offered == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("%s operation not supported for object ID: 0x%x") % name % mpxId).str());
    }
    PI::COperation operation = *offered;
    operation.GetObjects().clear();
    PI::CObject host;
    if (operationId == PI::OP_ADD_SERVER) {
        host = newHostObject(hostName, settings);
    } else if (operationId == PI::OP_MODIFY_SERVER || operationId == PI::OP_DELETE_SERVER) {
        try {
            if (hostId == 0)
                hostId = static_cast<uint64_t>(getHost(hostName).internalId);
        } catch (const DBEXCEPTION::DatabaseException&) {
            throw Error(Error::KIND_OPERATION_FAILED, PI::ERR_GENERAL,
                        (boost::format("Host %s not found for %s operation, error: %d") % hostName %
                         name % PI::ERR_GENERAL)
                            .str());
        }
        if (findObject(hostId) == nullptr)
            throw failed(PI::ERR_GENERAL);
        // The host by its name, with the fields the request names: the core changes those and
        // keeps the others as it keeps them, so that no copy of the host older than the kept one
        // writes its values back.
        host = PI::CObject(hostId, PI::OBJ_HOST);
        host.GetProperties().push_back(textProperty(PI::PROP_NAME, 23215, hostName));
        if (operationId == PI::OP_MODIFY_SERVER)
            addNamedFields(host, settings);
    } else {
        throw failed(PI::ERR_GENERAL);
    }
    operation.GetObjects().push_back(host);
    const PI::_ERROR_CODE result =
        inWriteAccess([&] { return mpx().ExecuteOperation(mpxId, operation); });
    if (result != PI::ERR_SUCCESS)
        throw failed(result);
    refreshObjects();
    TLX_TRACE(TRC_REST,
              "LEAVE CommandExecutorHost::executeHostOperation(), operation: %s, with result %s",
              name.c_str(), std::string(::ErrorCodeNameMap[result]).c_str());
}

} // namespace VXWEB
