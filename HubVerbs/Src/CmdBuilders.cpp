// The exec verb's builders of servers, device formatting and disk security.
#include "CmdBuilders.h"

#include "CmdWords.h"
#include "HubVerbs.h"

#include <algorithm>
#include <iterator>

namespace HUBVERBS {

namespace {

// The common ends of a builder: a message that replaces the output with exit code 2, and words
// left over.
unsigned Refuse(BuildContext& context, const char* message) {
    context.Output = message;
    context.ExitCode = EXIT_USAGE;
    return 0;
}

bool LeftOver(BuildContext& context) {
    if (context.Args.empty())
        return false;
    context.Output += "Too many parameters specified for this command.\n";
    context.ExitCode = EXIT_USAGE;
    return true;
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t help,
                   std::uint64_t minimum, std::uint64_t maximum) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    property.SetHelpPathID(help);
    property.SetMinStringLength(minimum);
    property.SetMaxStringLength(maximum);
    return property;
}

// The host object's comment property has no name of its own in the catalogue's list of
// properties.
constexpr std::int32_t PROP_HOST_COMMENT = 35125;

// Reads one word of a builder: negative after the parser reported, else the count; a count above
// one ends the builder with the word's own text.
bool Word(BuildContext& context, int count, const char* tooOften, unsigned& result) {
    if (count < 0) {
        result = 0;
        return false;
    }
    if (count > 1) {
        result = Refuse(context, tooOften);
        return false;
    }
    return true;
}

void SetText(PI::COperation& operation, std::int32_t id, const std::string& value) {
    for (PI::CProperty& property : operation.GetProperties()) {
        if (property.GetID() == id)
            property.SetValue(value);
    }
}

} // namespace

unsigned BuildServer(BuildContext context, PI::COperation& operation) {
    operation.GetObjects().clear();
    CWords words(context.Args, context.Output, context.ExitCode);
    unsigned result = 0;
    std::string name, user, password, hostCertificate, clientCertificate, keyFile, comment;
    std::uint32_t port = 0;
    const int named = words.ParseServerName(name);
    if (!Word(context, named, "Server name specified too often.\n", result))
        return result;
    if (named == 0) {
        context.Output = "No server name specified.\n";
        context.ExitCode = EXIT_USAGE;
        return 0;
    }
    int counts[7] = {};
    if (!Word(context, counts[0] = words.ParsePortNumber(port),
              "Port number specified too often.\n", result) ||
        !Word(context, counts[1] = words.ParseUserName(user), "User name specified too often.\n",
              result) ||
        !Word(context, counts[2] = words.ParsePassword(password), "Password specified too often.\n",
              result) ||
        !Word(context, counts[3] = words.ParseHostCertificate(hostCertificate),
              "Host certificate specified too often.\n", result) ||
        !Word(context, counts[4] = words.ParseClientCertificate(clientCertificate),
              "Client certificate specified too often.\n", result) ||
        !Word(context, counts[5] = words.ParseClientKeyFile(keyFile),
              "Client key file specified too often.\n", result) ||
        !Word(context, counts[6] = words.ParseComment(comment), "Comment specified too often.\n",
              result))
        return result;
    if (LeftOver(context))
        return 0;
    // A modify names the host and the fields its words give: the core keeps every other field
    // as it is, where defaults would put back the port, clear the user name and reset the status.
    const bool modify = operation.GetID() == PI::OP_MODIFY_SERVER;
    if (modify && std::none_of(std::begin(counts), std::end(counts), [](int n) { return n > 0; }))
        return Refuse(context, "No field of the server to change specified.\n");
    const auto given = [&](int word) { return !modify || counts[word] == 1; };
    PI::CObject host(0, PI::OBJ_HOST);
    auto& properties = host.GetProperties();
    properties.push_back(Text(PI::PROP_NAME, name, 23215, 1, 255));
    if (!modify)
        properties.push_back(Text(PI::PROP_IP_ADDRESS, "", 23213, 0, 39));
    if (given(0)) {
        PI::CProperty portProperty(PI::PROP_PORT_NUMBER, true);
        // An add without a port word takes the CIM server's port.
        portProperty.SetValue(static_cast<int>(counts[0] == 0 ? MPX::HOST_PORT_DEFAULT : port),
                              MPX::HOST_PORT_MINIMUM, MPX::HOST_PORT_MAXIMUM, 1);
        portProperty.SetHelpPathID(23217);
        properties.push_back(portProperty);
    }
    if (given(1))
        properties.push_back(Text(PI::PROP_USERNAME, user, 23219, 0, 255));
    if (given(2)) {
        PI::CProperty secret = Text(PI::PROP_PASSWORD, password, 23216, 0, 255);
        secret.SetSubType(4);
        properties.push_back(secret);
    }
    if (given(3))
        properties.push_back(Text(PI::PROP_HOST_CERTIFICATE, hostCertificate, 23212, 0, 255));
    if (given(4))
        properties.push_back(Text(PI::PROP_CLIENT_CERTIFICATE, clientCertificate, 23209, 0, 255));
    if (given(5))
        properties.push_back(Text(PI::PROP_CLIENT_KEY_FILE, keyFile, 23210, 0, 255));
    if (given(6))
        properties.push_back(Text(PROP_HOST_COMMENT, comment, 23218, 0, 255));
    if (modify) {
        operation.GetObjects().push_back(host);
        return 1;
    }
    properties.push_back(Text(PI::PROP_FQDN, "", 23211, 1, 255));
    PI::CProperty type(PI::PROP_TYPE, false);
    type.SetValue(std::string("ESXi"));
    type.SetSupportedClients(0);
    properties.push_back(type);
    PI::CProperty status(PI::PROP_STATUS, false);
    status.SetValue(PI::VAL_UNINITIALIZED, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR,
                                            PI::VAL_INITIALIZING, PI::VAL_UNINITIALIZED});
    status.SetHelpPathID(23220);
    status.SetSupportedClients(0xFFFFFFFFu);
    status.SetIsStatic(false);
    properties.push_back(status);
    PI::CProperty additional(PI::PROP_ADDITIONAL_STATUS, false);
    additional.SetValue(std::vector<int>{PI::VAL_NO_INIT},
                        {PI::VAL_ADAPTER_DEFECT, PI::VAL_NO_ADAPTER_EQUIPPED, PI::VAL_NOT_CONNECT,
                         PI::VAL_LSI_NO_PROVIDER, PI::VAL_NORMAL, PI::VAL_NO_INIT,
                         PI::VAL_NORMAL_INIT});
    additional.SetHelpPathID(23208);
    additional.SetSupportedClients(0xFFFFFFFFu);
    additional.SetIsStatic(false);
    properties.push_back(additional);
    operation.GetObjects().push_back(host);
    return 1;
}

unsigned BuildDeleteServer(BuildContext context, PI::COperation& operation) {
    operation.GetObjects().clear();
    CWords words(context.Args, context.Output, context.ExitCode);
    unsigned result = 0;
    std::string name;
    const int named = words.ParseServerName(name);
    if (!Word(context, named, "Server name specified too often.\n", result))
        return result;
    if (named == 0) {
        context.Output = "No server name specified.\n";
        context.ExitCode = EXIT_USAGE;
        return 0;
    }
    if (LeftOver(context))
        return 0;
    PI::CObject host(0, PI::OBJ_HOST);
    host.GetProperties().push_back(Text(PI::PROP_NAME, name, 0, 1, 255));
    operation.GetObjects().push_back(host);
    return 1;
}

unsigned BuildFormatDevice(BuildContext context, PI::COperation& operation) {
    CWords words(context.Args, context.Output, context.ExitCode);
    unsigned result = 0;
    int formatting = 0, size = 0, blockSize = 0;
    const int formattings = words.ParseFormatting(formatting, operation);
    if (!Word(context, formattings, "Formatting specified too often.\n", result))
        return result;
    if (formattings == 0)
        return Refuse(context, "No formatting specified.\n");
    const int sizes = words.ParseSize(size, operation);
    if (!Word(context, sizes, "Size specified too often.\n", result))
        return result;
    if (sizes == 0 && formatting == PI::VAL_CUSTOM)
        return Refuse(context, "No size specified.\n");
    const int blockSizes = words.ParseBlockSize(blockSize, operation);
    if (!Word(context, blockSizes, "Block size specified too often.\n", result))
        return result;
    if (LeftOver(context))
        return 0;
    for (PI::CProperty& parameter : operation.GetProperties()) {
        if (parameter.GetID() == PI::PROP_FORMATTING && parameter.GetType() == 3) {
            int current = 0;
            std::vector<int> choices;
            parameter.GetValue(current, choices);
            parameter.SetValue(formatting, choices);
        } else if (parameter.GetID() == PI::PROP_SIZE && parameter.GetType() == 7 && sizes > 0) {
            int current = 0, minimum = 0, maximum = 0, step = 0;
            parameter.GetValue(current, minimum, maximum, step);
            parameter.SetValue(size, minimum, maximum, step);
        } else if (parameter.GetID() == PI::PROP_BLOCK_SIZE && blockSizes > 0) {
            if (parameter.GetType() == 3) {
                int current = 0;
                std::vector<int> choices;
                parameter.GetValue(current, choices);
                parameter.SetValue(blockSize, choices);
            } else if (parameter.GetType() == 7) {
                int current = 0, minimum = 0, maximum = 0, step = 0;
                parameter.GetValue(current, minimum, maximum, step);
                parameter.SetValue(blockSize, minimum, maximum, step);
            }
        }
    }
    return 1;
}

unsigned BuildSetDiskSecurity(BuildContext context, PI::COperation& operation) {
    CWords words(context.Args, context.Output, context.ExitCode);
    unsigned result = 0;
    std::string id, key, passphrase;
    if (!Word(context, words.ParseID(id), "ID specified too often.\n", result))
        return result;
    const int keys = words.ParseSecurityKey(key);
    if (!Word(context, keys, "Security key specified too often.\n", result))
        return result;
    if (keys == 0)
        return Refuse(context, "No security key specified.\n");
    if (!Word(context, words.ParsePassphrase(passphrase), "Passphrase specified too often.\n",
              result))
        return result;
    if (LeftOver(context))
        return 0;
    SetText(operation, 35037, id);
    SetText(operation, 35036, key);
    SetText(operation, PI::PROP_PASSWORD, passphrase);
    return 1;
}

unsigned BuildModifyDiskSecurity(BuildContext context, PI::COperation& operation) {
    CWords words(context.Args, context.Output, context.ExitCode);
    unsigned result = 0;
    std::string id, key, oldKey, passphrase;
    const int ids = words.ParseID(id);
    if (!Word(context, ids, "ID specified too often.\n", result))
        return result;
    const int keys = words.ParseSecurityKey(key);
    if (!Word(context, keys, "Security key specified too often.\n", result))
        return result;
    const int oldKeys = words.ParseOldSecurityKey(oldKey);
    if (!Word(context, oldKeys, "Security key specified too often.\n", result))
        return result;
    const int passphrases = words.ParsePassphrase(passphrase);
    if (!Word(context, passphrases, "Passphrase specified too often.\n", result))
        return result;
    if (LeftOver(context))
        return 0;
    const bool idAlone = ids == 1 && keys == 0 && oldKeys == 0 && passphrases == 0;
    const bool rekey = oldKeys == 1 && (keys == 1 || passphrases == 1);
    if (!idAlone && !rekey) {
        // A new key or a passphrase without the old key is missing the key that unlocks.
        if ((keys == 1 || passphrases == 1) && oldKeys == 0)
            return Refuse(context, "No security key specified.\n");
        return Refuse(context, "Invalid syntax.\n");
    }
    SetText(operation, 35037, id);
    SetText(operation, 35036, key);
    SetText(operation, 35038, oldKey);
    SetText(operation, PI::PROP_PASSWORD, passphrase);
    return 1;
}

unsigned BuildLogSense(BuildContext context, PI::COperation& operation) {
    // A missing or bad page number is a usage error: code 2, never the success code 0.
    if (context.Args.size() != 1)
        return Refuse(context, "One argument expected\n");
    std::string word = context.Args.front();
    context.Args.erase(context.Args.begin());
    if (!word.empty() && word.front() == '+')
        word.erase(0, 1);
    std::uint64_t page = 0;
    if (!ReadDecimal(word, page) || page > 255)
        return Refuse(context, "argument should be integer [0-255]\n");
    PI::CProperty parameter(PI::PROP_LONG_PARAM, true);
    parameter.SetValue(page);
    operation.GetProperties().push_back(parameter);
    return 1;
}

} // namespace HUBVERBS
