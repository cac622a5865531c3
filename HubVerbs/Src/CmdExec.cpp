// The exec verb's main path: one operation of one object, named by the spellings of its catalogue
// text, its parameters bound from the words that follow, checked with the core and queued with
// the operation's confirmation. Object parameters (hot spares, replacements, copyback) name the
// object and carry its number; servers, formatting and disk security read named words
// (CmdBuilders.cpp); tasks go to the task handlers (CmdTask.cpp).
#include "HubVerbs.h"

#include "CmdBuilders.h"
#include "CmdWords.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <strings.h>

namespace HUBVERBS {

// The object a parameter of an operation names, and the property whose value the parameter
// carries.
struct OBJECT_PARAMETER {
    std::int32_t Operation;
    std::int32_t ObjectType;
    std::int32_t NumberProperty;
};

namespace {

// The builders of the operations that read named words.
unsigned (*Builder(std::int32_t id))(BuildContext, PI::COperation&) {
    switch (id) {
    case PI::OP_ADD_SERVER:
    case PI::OP_MODIFY_SERVER:
    case PI::OP_VERIFY_SERVER:
        return &BuildServer;
    case PI::OP_DELETE_SERVER:
        return &BuildDeleteServer;
    case PI::OP_FORMAT_DEVICE:
        return &BuildFormatDevice;
    case PI::OP_SET_DISK_SECURITY:
        return &BuildSetDiskSecurity;
    case PI::OP_MODIFY_DISK_SECURITY:
        return &BuildModifyDiskSecurity;
    case PI::OP_SEND_LOG_SENSE_CMD:
        return &BuildLogSense;
    default:
        return nullptr;
    }
}

const OBJECT_PARAMETER* ObjectParameter(std::int32_t operation) {
    static const OBJECT_PARAMETER table[] = {
        {PI::OP_CREATE_DEDICATED_HOTSPARE, PI::OBJ_LOGICAL_DRIVE, PI::PROP_LOGICAL_DRIVE_NUMBER},
        {PI::OP_REPLACE_MISSING, PI::OBJ_LOGICAL_DRIVE, PI::PROP_LOGICAL_DRIVE_NUMBER},
        {PI::OP_CREATE_ARRAY_HOTSPARE, PI::OBJ_ARRAY, PI::PROP_ARRAY_NUMBER},
        {PI::OP_START_COPY_BACK, PI::OBJ_PHYSICAL_DRIVE, PI::PROP_DEVICE_NUMBER},
    };
    for (const OBJECT_PARAMETER& entry : table) {
        if (entry.Operation == operation)
            return &entry;
    }
    return nullptr;
}

} // namespace

unsigned CScb::ExecuteOperationUsage() {
    m_Output += "-e <mod/idx> <operation> (<param>)*\n";
    m_Output += "--exec <mod/idx> <operation> (<param>)*\n";
    return 1;
}

unsigned CScb::ExecuteOperation() {
    AddPendingOperation();
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    PI::CObject* object = FindObjectID(ObjectIdOf(module, index));
    if (object == nullptr) {
        m_Output += (boost::format("Object '%d/%d' not found.\n") % module % index).str();
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    const std::string typeName = CatalogueText(object->GetType());
    entry.Object = object;
    const std::string word = LowerCase(m_Args.front());
    m_Args.erase(m_Args.begin());
    PI::COperation* operation = nullptr;
    for (PI::COperation& candidate : object->GetOperations()) {
        if (Spells(word, candidate.GetID())) {
            operation = &candidate;
            break;
        }
    }
    const auto where = [&] {
        return (boost::format("object '%d/%d' (%s)") % module % index % typeName).str();
    };
    if (operation == nullptr) {
        m_Output += "Unsupported operation for " + where() + ".\n";
        m_ExitCode = EXIT_UNSUPPORTED;
        return 0;
    }
    entry.Operation = operation;
    if (operation->GetSupportedClients() != 0 && (operation->GetSupportedClients() & 0x1) == 0) {
        m_Output += "Operation '" + word + "' on " + where() + " cannot be executed from CLI.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (operation->GetAccessType() == 2 && !m_WriteAccess) {
        return RefuseWithoutRights();
    }
    const auto ask = [&] {
        if (!m_Quiet) {
            m_Confirm.Level = operation->GetConfirmationType();
            m_Confirm.Question +=
                "Are you sure to execute operation '" + word + "' on " + where() + "?\n";
        }
        return 1u;
    };
    // The core checks the operation as it will run: with its parameters bound. Checked before,
    // an operation that needs its parameters (a dedicated hot spare's logical drive) is refused
    // whatever the words say.
    const auto checkAndAsk = [&] {
        const PI::_ERROR_CODE checked = CheckOperation(object->GetID(), *operation);
        if (checked != PI::ERR_SUCCESS) {
            m_Output +=
                "Operation '" + word + "' on " + where() + " cannot be executed at this time.\n";
            if (checked != PI::ERR_GENERAL)
                m_Output += CatalogueText(checked) + "\n";
            m_ExitCode = EXIT_NOT_NOW;
            return 0u;
        }
        return ask();
    };
    if (operation->GetID() == PI::OP_MODIFY_TASK)
        return checkAndAsk() == 1 ? ModifyTask(object->GetID()) : 0;
    // A new task is checked by the operation it will run, not by the creation.
    if (operation->GetID() == PI::OP_CREATE_TASK)
        return ask() == 1 && CreateTask(object->GetID()) == 1 ? ChooseTaskOperation(*object) : 0;
    if (auto build = Builder(operation->GetID()))
        return build(BuildContext{m_Args, m_Output, m_ExitCode}, *operation) == 1 ? checkAndAsk()
                                                                                  : 0;
    std::vector<PI::CProperty*> parameters;
    for (PI::CProperty& property : operation->GetProperties()) {
        if (property.GetIsSettable())
            parameters.push_back(&property);
    }
    if (operation->GetProperties().empty()) {
        if (!m_Args.empty()) {
            m_Output += "Too many parameters specified for '" + word + "' on " + where() + ".\n";
            m_ExitCode = EXIT_NOT_FOUND;
            return 0;
        }
        return checkAndAsk();
    }
    if (m_Args.size() != parameters.size()) {
        m_Output += std::string(m_Args.size() > parameters.size() ? "Too many" : "Too few") +
                    " parameters specified for '" + word + "' on " + where() + ".\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    const auto invalid = [&](const std::string& value) {
        m_Output += "Invalid parameter '" + value + "' for " + where() + ".\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0u;
    };
    for (PI::CProperty* parameter : parameters) {
        const std::string value = m_Args.front();
        m_Args.erase(m_Args.begin());
        switch (parameter->GetType()) {
        case 2:
            parameter->SetValue(value);
            break;
        case 3: {
            int matched = 0, current = 0;
            std::vector<int> choices;
            if (!CWords::MatchValue(value, *parameter, matched, current, choices))
                return invalid(value);
            if (matched == current && operation->GetID() != PI::OP_CREATE_ARRAY_HOTSPARE) {
                m_Output +=
                    "Value '" + CatalogueText(current) + "' for " + where() + " already set.\n";
                m_ExitCode = EXIT_SUCCESS_CODE;
                return 0;
            }
            parameter->SetValue(matched, choices);
            break;
        }
        case 4:
            if (strcasecmp(value.c_str(), "true") == 0)
                parameter->SetValue(true);
            else if (strcasecmp(value.c_str(), "false") == 0)
                parameter->SetValue(false);
            else
                return invalid(value);
            break;
        case 5: {
            if (const OBJECT_PARAMETER* named = ObjectParameter(operation->GetID())) {
                if (!BindObjectParameter(*parameter, *named, value, module))
                    return 0;
                break;
            }
            std::uint64_t number = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || error != std::errc() || end != value.data() + value.size())
                return invalid(value);
            parameter->SetValue(number);
            break;
        }
        case 7: {
            int number = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                m_Output += "Invalid parameter '" + value + "' for object index '" +
                            (boost::format("%d/%d' (%s).\n") % module % index % typeName).str();
                m_ExitCode = EXIT_INVALID_VALUE;
                return 0;
            }
            int current = 0, minimum = 0, maximum = 0, step = 0;
            parameter->GetValue(current, minimum, maximum, step);
            if (!parameter->RangeTakes(number)) {
                m_Output += (boost::format("Parameter '%d' for %s out of range [%d..%d,%d].\n") %
                             number % where() % minimum % maximum % step)
                                .str();
                m_ExitCode = EXIT_INVALID_VALUE;
                return 0;
            }
            parameter->SetValue(number, minimum, maximum, step);
            break;
        }
        default:
            break;
        }
    }
    return checkAndAsk();
}

bool CScb::BindObjectParameter(PI::CProperty& parameter, const OBJECT_PARAMETER& named,
                               const std::string& word, int module) {
    int namedModule = 0;
    std::uint64_t namedIndex = 0;
    if (!GetObjectModuleIndex(word, namedModule, namedIndex) || namedModule != module) {
        m_Output += "Invalid object: '" + word + "'.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return false;
    }
    const std::string address = (boost::format("'%d/%d'") % namedModule % namedIndex).str();
    const PI::CObject* object = FindObjectID(ObjectIdOf(namedModule, namedIndex));
    if (object == nullptr) {
        m_Output += "Object " + address + " not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    if (object->GetType() != named.ObjectType) {
        m_Output += "Invalid object type " + address + ".\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    const PI::CProperty* number = object->FindProperty(named.NumberProperty);
    std::uint64_t value = 0;
    if (number == nullptr || number->GetValue(value) != PI::ERR_SUCCESS) {
        m_Output += "Not enough data for object " + address + " found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    parameter.SetValue(value);
    return true;
}

} // namespace HUBVERBS
