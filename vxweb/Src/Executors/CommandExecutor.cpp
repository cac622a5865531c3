// The command executor's client instance, look-ups, operations and properties.
#include "CommandExecutor.h"

#include "SecretMask.h"
#include "VxWebModule.h"

#include "PiPluginHelper.h"

#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <limits>
#include <locale>
#include <sstream>
#include <thread>

namespace VXWEB {

namespace {

template <class... Args>
std::string format(const char* text, const Args&... args) {
    boost::format made(text);
    (made % ... % args);
    return made.str();
}

constexpr uint32_t TOPOLOGY_WITH_REMOTE_HOSTS = 4;
constexpr int CHECK_RETRIES = 3;
constexpr auto CHECK_RETRY_WAIT = std::chrono::nanoseconds(500000000);

// A value shown in a message or a trace line: a password-type property's value never is.
std::string shown(const std::string& value, bool secret) {
    return secret ? std::string("********") : value;
}

bool isSecret(const PI::CProperty& property, const std::string& name) {
    return property.GetSubType() == PI::SUBTYPE_PASSWORD || isSecretName(name);
}

// The REST module's turn of changes (forceWriteAccess).
std::recursive_mutex changeTurns;

std::string lower(std::string text) {
    const std::locale& locale = std::locale::classic();
    for (char& c : text)
        c = std::tolower(c, locale);
    return text;
}

std::string upper(std::string text) {
    const std::locale& locale = std::locale::classic();
    for (char& c : text)
        c = std::toupper(c, locale);
    return text;
}

// A decimal number that is the whole text, after leading white space, as the stream reads it.
template <class Number>
bool readWhole(const std::string& text, Number& number) {
    if (text.empty())
        return false;
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    if constexpr (std::is_unsigned_v<Number>) {
        // The stream takes "-1" for the largest number; a sign is no part of an unsigned value.
        const auto first = text.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string::npos || text[first] == '-')
            return false;
    }
    stream >> number;
    return !stream.fail() && stream.peek() == std::char_traits<char>::eof();
}

} // namespace

std::string CommandExecutor::displayText(int32_t id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, false);
    return text;
}

MPX::ClientInfo CommandExecutor::clientRecord() const {
    return MPX::ClientInfo{m_clientName, static_cast<uint32_t>(m_moduleId), m_clientFlags != 0};
}

CommandExecutor::CommandExecutor() : m_clientName("REST"), m_moduleId(MODULE_ID), m_clientFlags(0) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutor()");
    const PI::_ERROR_CODE created = createMPX(&m_mpx, false);
    if (created != PI::ERR_SUCCESS || m_mpx == nullptr) {
        if (m_mpx != nullptr)
            releaseMPX(&m_mpx);
        throw Error(Error::KIND_MPX_ERROR, created, getMPXErrorString(created));
    }
    try {
        open();
    } catch (...) {
        // A failed construction holds no client instance of the core.
        releaseMPX(&m_mpx);
        throw;
    }
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutor()");
}

CommandExecutor::CommandExecutor(MPX::IMPX& client)
    : m_clientName("REST"), m_moduleId(MODULE_ID), m_clientFlags(0), m_mpx(&client),
      m_ownsClient(false) {
    open();
}

CommandExecutor::~CommandExecutor() {
    if (m_mpx != nullptr && m_ownsClient)
        releaseMPX(&m_mpx);
    // The client instance, and with it the write access, is gone: the next change may force it.
    if (m_changeTurn.owns_lock())
        m_changeTurn.unlock();
}

void CommandExecutor::open() {
    const PI::_ERROR_CODE initialized = m_mpx->Initialize(clientRecord());
    if (initialized != PI::ERR_SUCCESS)
        throw Error(Error::KIND_MPX_ERROR, initialized, getMPXErrorString(initialized));
    readMultiplexer();
}

void CommandExecutor::readMultiplexer() {
    // The whole object (its properties, every operation it offers, its links) is needed only for
    // the core's answer; the executor keeps the one operation it runs on it.
    PI::CObject multiplexer;
    const PI::_ERROR_CODE result =
        m_mpx->GetTreeObject(MPX::MULTIPLEXER_OBJECT_ID, multiplexer, TOPOLOGY_WITH_REMOTE_HOSTS);
    if (result == PI::ERR_INVALID_OBJECT_ID)
        throw Error(Error::KIND_INTERNAL, "MPX object not found.");
    if (result != PI::ERR_SUCCESS)
        throw Error(Error::KIND_MPX_ERROR, result, getMPXErrorString(result));
    const PI::COperation* offered = findOperation(multiplexer, PI::OP_FORCE_WRITE_ACCESS);
    m_forceOffered.reset();
    if (offered != nullptr)
        m_forceOffered = *offered;
}

void CommandExecutor::refreshObjects() {
    m_looked.clear();
    readMultiplexer();
}

PI::CObject* CommandExecutor::findObject(uint64_t objectId) {
    const auto looked = m_looked.find(objectId);
    if (looked != m_looked.end())
        return &looked->second;
    PI::CObject object;
    const PI::_ERROR_CODE result =
        m_mpx->GetTreeObject(objectId, object, TOPOLOGY_WITH_REMOTE_HOSTS);
    if (result != PI::ERR_SUCCESS) {
        if (result != PI::ERR_INVALID_OBJECT_ID)
            TLX_TRACE(TRC_REST, "CommandExecutor: object 0x%x not read, error: %d", objectId,
                      result);
        return nullptr;
    }
    return &m_looked.emplace(objectId, std::move(object)).first->second;
}

PI::COperation* CommandExecutor::findOperation(PI::CObject& object, int32_t operationId) {
    for (PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == operationId)
            return &operation;
    }
    return nullptr;
}

PI::CProperty* CommandExecutor::findProperty(PI::CObject& object, int32_t propertyId) {
    for (PI::CProperty& property : object.GetProperties()) {
        if (property.GetID() == propertyId)
            return &property;
    }
    return nullptr;
}

PI::CObject* CommandExecutor::getAdapter(uint64_t objectId) {
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND, format("Adapter ID: 0x%x not found.", objectId));
    if (!PI::CPluginHelper::IsAdapterType(object->GetType()))
        throw Error(Error::KIND_NOT_FOUND, format("Object ID: 0x%x is not an adapter.", objectId));
    TLX_TRACE(TRC_REST, "CommandExecutorLD::getAdapter(): adapterID: 0x%x", object->GetID());
    return object;
}

void CommandExecutor::forceWriteAccess() {
    if (!m_changeTurn.owns_lock())
        m_changeTurn = std::unique_lock<std::recursive_mutex>(changeTurns);
    const PI::_ERROR_CODE result = forceOnce();
    if (result != PI::ERR_SUCCESS)
        throw Error(Error::KIND_WRITE_ACCESS, result, "Write access not granted");
}

PI::_ERROR_CODE CommandExecutor::forceOnce() {
    // A core whose multiplexer object does not list its own operations still serves them by id.
    PI::COperation force = m_forceOffered ? *m_forceOffered : PI::COperation();
    force.SetID(PI::OP_FORCE_WRITE_ACCESS);
    return m_mpx->ExecuteOperation(MPX::MULTIPLEXER_OBJECT_ID, force);
}

PI::_ERROR_CODE CommandExecutor::inWriteAccess(const std::function<PI::_ERROR_CODE()>& change) {
    TLXX::TakeWhyRefused();
    return MPX::ChangeInForcedWriteAccess([this] { return forceOnce(); }, change);
}

std::string CommandExecutor::whyRefused() {
    const std::string why = TLXX::TakeWhyRefused();
    return why.empty() ? std::string() : ": " + why;
}

bool CommandExecutor::needsWriteAccess(int32_t operationId) {
    static const std::vector<int32_t> readOnly = {
        PI::OP_SCAN_CONFIGURATION,    PI::OP_PHY_ERRORS,
        PI::OP_DISK_INFORMATION,      PI::OP_WRITE_TTY_LOG,
        PI::OP_SHOW_DISK_SECURITY_ID, PI::OP_SEND_LOG_SENSE_CMD,
    };
    return std::find(readOnly.begin(), readOnly.end(), operationId) == readOnly.end();
}

PI::_ERROR_CODE CommandExecutor::checkOperation(uint64_t objectId, PI::COperation& operation) {
    PI::_ERROR_CODE result = m_mpx->CheckOperation(objectId, operation);
    for (int retry = 0; result != PI::ERR_SUCCESS && retry < CHECK_RETRIES; ++retry) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + CHECK_RETRY_WAIT);
        result = m_mpx->CheckOperation(objectId, operation);
    }
    return result;
}

std::string CommandExecutor::getMPXErrorString(int32_t code) {
    switch (code) {
    case PI::ERR_MEMORY_ERROR:
        return "MPX memory allocation failure";
    case PI::ERR_INITIALIZATION_IN_PROGRESS:
        return "MPX initialization in progress";
    case PI::ERR_SHUTTING_DOWN:
        return "MPX shutdown in progress";
    case PI::ERR_TOO_MANY_INSTANCES:
        return "To many MPX instances";
    default:
        return format("MPX error: %d", code);
    }
}

PI::COperation CommandExecutor::executeOperation(uint64_t objectId, int32_t operationId) {
    return executeOperation(objectId, operationId, {});
}

PI::COperation CommandExecutor::executeOperation(uint64_t objectId, int32_t operationId,
                                                 const std::vector<PI::CProperty>& inputs) {
    const std::string name = displayText(operationId);
    TLX_TRACE(TRC_REST, "ENTER CommandExecutor::executeOperation(): %s", name.c_str());
    // The object is looked up before write access is taken, so that a request for an object
    // that does not exist, or for an operation that only reads, leaves other clients theirs.
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND, format("Object ID: 0x%x not found.", objectId));
    PI::COperation* offered = findOperation(*object, operationId);
    if (offered == nullptr) {
        throw Error(Error::KIND_NOT_SUPPORTED,
                    format("Operation %s not supported for object ID: 0x%x", name, objectId));
    }
    PI::COperation operation = *offered;
    if (needsWriteAccess(operationId) && operation.GetAccessType() == PI::ACCESS_WRITE)
        forceWriteAccess();

    const bool replaceParameters =
        operationId == PI::OP_SEND_LOG_SENSE_CMD ||
        (!inputs.empty() && (operationId == PI::OP_WRITE_CONFIGURATION_TO_FILE ||
                             operationId == PI::OP_UNLOCK_FOREIGN_DISK));
    if (replaceParameters)
        operation.SetProperties(inputs);
    for (const PI::CProperty& input : inputs) {
        const std::string property = displayText(input.GetID());
        auto& parameters = operation.GetProperties();
        const auto target =
            std::find_if(parameters.begin(), parameters.end(), [&](const PI::CProperty& p) {
                return p.GetID() == input.GetID() && p.GetNlsID() == input.GetNlsID();
            });
        if (target == parameters.end()) {
            throw Error(Error::KIND_INTERNAL,
                        format("Property %s not supported for operation %s", property, name));
        }
        if (!target->GetIsSettable()) {
            throw Error(Error::KIND_INTERNAL,
                        format("Property %s not settable for operation %s", property, name));
        }
        bool copied = true;
        switch (input.GetType()) {
        case PI::TYPE_STRING: {
            std::string value;
            copied = input.GetValue(value) == PI::ERR_SUCCESS && target->SetValue(value) == 0;
            break;
        }
        case PI::TYPE_CHOICE: {
            int value = 0;
            std::vector<int> choices;
            copied = input.GetValue(value, choices) == PI::ERR_SUCCESS &&
                     target->SetValue(value, choices) == PI::ERR_SUCCESS;
            break;
        }
        case PI::TYPE_BOOLEAN: {
            bool value = false;
            copied = input.GetValue(value) == PI::ERR_SUCCESS &&
                     target->SetValue(value) == PI::ERR_SUCCESS;
            break;
        }
        case PI::TYPE_LONG: {
            uint64_t value = 0;
            copied = input.GetValue(value) == PI::ERR_SUCCESS &&
                     target->SetValue(value) == PI::ERR_SUCCESS;
            break;
        }
        case PI::TYPE_SIGNED_LONG: {
            int64_t value = 0;
            copied = input.GetValue(value) == PI::ERR_SUCCESS &&
                     target->SetValue(value) == PI::ERR_SUCCESS;
            break;
        }
        case PI::TYPE_MULTI_LONG: {
            std::vector<uint64_t> value;
            copied = input.GetValue(value) == PI::ERR_SUCCESS &&
                     target->SetValue(value) == PI::ERR_SUCCESS;
            break;
        }
        default:
            copied = false;
        }
        if (!copied) {
            throw Error(Error::KIND_INTERNAL,
                        format("Property %s for operation %s has invalid type: %d", property, name,
                               target->GetType()));
        }
    }

    PI::_ERROR_CODE result = checkOperation(objectId, operation);
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Operation %s cannot be executed for object ID: 0x%x at this time, "
                           "error: %d",
                           name, objectId, result));
    }
    result = inWriteAccess([&] { return m_mpx->ExecuteOperation(objectId, operation); });
    if (result != PI::ERR_SUCCESS) {
        throw Error(
            Error::KIND_OPERATION_FAILED, result,
            format("Operation %s failed for object ID: 0x%x, error: %d", name, objectId, result) +
                whyRefused());
    }
    dropLookedObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutor::executeOperation(): %s", name.c_str());
    return operation;
}

void CommandExecutor::normalizeName(const std::string& text, std::string& underscored,
                                    std::string& compact) {
    underscored.clear();
    compact.clear();
    for (char c : text) {
        switch (c) {
        case '.':
        case '_':
        case '[':
        case ']':
        case '(':
        case ')':
        case '-':
            break;
        case ' ':
        case '/':
            underscored += '_';
            break;
        default:
            underscored += c;
            compact += c;
        }
    }
    underscored = lower(underscored);
    compact = lower(compact);
}

namespace {

template <class Entry>
Entry* byRestName(std::vector<Entry>& entries, const std::string& name) {
    std::string underscored, compact;
    for (Entry& entry : entries) {
        CommandExecutor::normalizeName(CommandExecutor::displayText(entry.GetID()), underscored,
                                       compact);
        if (name == underscored || name == compact)
            return &entry;
    }
    return nullptr;
}

} // namespace

PI::COperation* CommandExecutor::getOperation(PI::CObject& object, const std::string& name) {
    PI::COperation* found = byRestName(object.GetOperations(), name);
    if (found == nullptr)
        TLX_TRACE(TRC_REST, "CommandExecutor::getOperation(): Unsupported operation: %s",
                  name.c_str());
    return found;
}

PI::CProperty* CommandExecutor::getProperty(PI::CObject& object, const std::string& name) {
    PI::CProperty* found = byRestName(object.GetProperties(), name);
    if (found == nullptr)
        TLX_TRACE(TRC_REST, "CommandExecutor::getProperty(): Unsupported property: %s",
                  name.c_str());
    return found;
}

std::string CommandExecutor::getOperationResultString(const PI::COperation& operation) const {
    const PI::CProperty* result = operation.FindProperty(PI::PROP_STRING_PARAM);
    if (result == nullptr) {
        throw Error(Error::KIND_INTERNAL,
                    format("Unable to get result for operation: '%s', result property no found",
                           displayText(operation.GetID())));
    }
    if (result->GetType() == PI::TYPE_STRING) {
        std::string text;
        result->GetValue(text);
        return text;
    }
    if (result->GetType() == PI::TYPE_XML_DOCUMENT) {
        TLX::XML::xml_document document;
        result->GetValue(document);
        std::string text;
        TLX::XML::xml_writer_string writer(text);
        document.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
        return text;
    }
    throw Error(Error::KIND_INTERNAL,
                format("Unable to get result for operation: '%s', unsupported result property type",
                       displayText(operation.GetID())));
}

void CommandExecutor::setProperty(uint64_t objectId, const std::string& propertyName,
                                  const std::string& value) {
    const std::string name = lower(propertyName);
    TLX_TRACE(TRC_REST, "ENTER CommandExecutor::setProperty(): %s, value: %s", name.c_str(),
              shown(value, isSecretName(name)).c_str());
    // The object is looked up first: a request for an object that does not exist takes no
    // client's write access away.
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND, format("Object ID: 0x%x not found.", objectId));
    forceWriteAccess();
    // Forcing write access does not refresh the list: the object pointer still holds.
    PI::CProperty* property = getProperty(*object, name);
    if (property == nullptr) {
        throw Error(Error::KIND_PROPERTY_REJECTED,
                    format("Property %s not supported for object ID: 0x%x", name, objectId));
    }
    if (!property->GetIsSettable()) {
        throw Error(Error::KIND_PROPERTY_REJECTED,
                    format("Property %s not settable for object ID: 0x%x", name, objectId));
    }
    convertPropertyValue(*property, name, value);
    TLXX::TakeWhyRefused();
    const PI::_ERROR_CODE result =
        inWriteAccess([&] { return m_mpx->SetProperty(objectId, *property); });
    // A value the core or the controller refuses as such (outside its range, a character a file
    // name may not hold, a name of another extension) is the request's fault.
    if (result == PI::ERR_INVALID_PARAMETER || result == PI::ERR_INVALID_CHARACTER) {
        throw Error(Error::KIND_INVALID_VALUE, result,
                    format("Invalid property value, property: %s, value: %s: %s (error: %d)", name,
                           shown(value, isSecretName(name)), displayText(result), result));
    }
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Setting property %s failed for object ID: 0x%x, error: %d", name,
                           objectId, result) +
                        whyRefused());
    }
    const bool secret = isSecret(*property, name);
    dropLookedObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutor::setProperty(): %s, value: %s", name.c_str(),
              shown(value, secret).c_str());
}

void CommandExecutor::convertPropertyValue(PI::CProperty& property, const std::string& name,
                                           const std::string& value) {
    const std::string echoed = shown(value, isSecret(property, name));
    switch (property.GetType()) {
    case PI::TYPE_STRING: {
        const uint64_t length = value.size();
        if (length < property.GetMinStringLength()) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid string property value, property: %s, value: %s. Value "
                               "must be at least %d characters long",
                               name, echoed, property.GetMinStringLength()));
        }
        if (length > property.GetMaxStringLength()) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid string property value, property: %s, value: %s. Value "
                               "must not be longer than %d characters long",
                               name, echoed, property.GetMaxStringLength()));
        }
        property.SetValue(value);
        return;
    }
    case PI::TYPE_CHOICE: {
        int current = 0;
        std::vector<int> choices;
        if (property.GetValue(current, choices) != PI::ERR_SUCCESS) {
            throw Error(Error::KIND_INTERNAL,
                        format("Unable to get choice property value, property: %s", name));
        }
        const std::string wanted = upper(value);
        bool matched = false;
        int chosen = 0;
        std::string underscored, compact;
        for (int choice : choices) {
            normalizeName(displayText(choice), underscored, compact);
            if (wanted == upper(underscored) || wanted == upper(compact)) {
                matched = true;
                chosen = choice;
            }
        }
        if (!matched) {
            throw Error(
                Error::KIND_INVALID_VALUE,
                format("Invalid choice property value, property: %s, value: %s", name, echoed));
        }
        property.SetValue(chosen, choices);
        return;
    }
    case PI::TYPE_BOOLEAN: {
        const std::string word = lower(value);
        if (word == "true" || word == "yes") {
            property.SetValue(true);
        } else if (word == "false" || word == "no") {
            property.SetValue(false);
        } else {
            throw Error(
                Error::KIND_INVALID_VALUE,
                format("Invalid boolean property value, property: %s, value: %s", name, echoed));
        }
        return;
    }
    case PI::TYPE_LONG: {
        uint64_t number = 0;
        if (!readWhole(value, number)) {
            throw Error(
                Error::KIND_INVALID_VALUE,
                format("Invalid long property value, property: %s, value: %s", name, echoed));
        }
        property.SetValue(number);
        return;
    }
    case PI::TYPE_SIGNED_LONG: {
        int64_t number = 0;
        if (!readWhole(value, number)) {
            throw Error(
                Error::KIND_INVALID_VALUE,
                format("Invalid long property value, property: %s, value: %s", name, echoed));
        }
        property.SetValue(number);
        return;
    }
    case PI::TYPE_RANGE: {
        int current = 0, minimum = 0, maximum = 0, step = 0;
        if (property.GetValue(current, minimum, maximum, step) != PI::ERR_SUCCESS) {
            throw Error(Error::KIND_INTERNAL,
                        format("Unable to get range property value, property: %s", name));
        }
        int32_t number = 0;
        if (!readWhole(value, number)) {
            throw Error(
                Error::KIND_INVALID_VALUE,
                format("Invalid range property value, property: %s, value: %s", name, echoed));
        }
        if (!property.RangeTakes(number)) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid range property value, property: %s, value: %s. Value must "
                               "be in range [%d, %d]%s",
                               name, echoed, minimum, maximum,
                               step > 1 ? format(" in steps of %d", step) : std::string()));
        }
        property.SetValue(number, minimum, maximum, step);
        return;
    }
    default:
        throw Error(
            Error::KIND_INTERNAL,
            format("Unsupported property type, property: %s, type: %d", name, property.GetType()));
    }
}

bool CommandExecutor::hasPropertyValue(const PI::CProperty& property, int32_t value) {
    if (property.GetType() == PI::TYPE_CHOICE) {
        int current = 0;
        std::vector<int> choices;
        return property.GetValue(current, choices) == PI::ERR_SUCCESS && current == value;
    }
    if (property.GetType() == PI::TYPE_MULTIPLE_CHOICE) {
        std::vector<int> values, choices;
        return property.GetValue(values, choices) == PI::ERR_SUCCESS &&
               std::find(values.begin(), values.end(), value) != values.end();
    }
    return false;
}

} // namespace VXWEB
