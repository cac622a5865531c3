// The verbs of a whole configuration: import (the front end's own), restore of a configuration
// text, write of an adapter's or the system's configuration, and zap of one or all adapters.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

namespace HUBVERBS {

namespace {

// The session's own copy of an object's operation, which the verb fills and the queue runs.
PI::COperation* FindOperationOf(PI::CObject& object, std::int32_t id) {
    return const_cast<PI::COperation*>(CScb::FindOperation(object, id));
}

// The operation that clears an adapter: its own clear, else the deletion of all its drives.
PI::COperation* ZapOperation(PI::CObject& adapter) {
    PI::COperation* operation = FindOperationOf(adapter, PI::OP_CLEAR_CONFIGURATION);
    return operation != nullptr ? operation
                                : FindOperationOf(adapter, PI::OP_DELETE_ALL_LOGICAL_DRIVES);
}

std::string Address(std::uint64_t id) {
    return (boost::format("'%d/%d'") % ObjectModule(id) % ObjectIndex(id)).str();
}

} // namespace

unsigned CScb::Import() {
    // The front end imports its certificate and key files itself.
    return 1;
}

unsigned CScb::ImportUsage() {
    m_Output += "-i <certificate file> <private key file> [intermediate certificate file]\n";
    m_Output += "--import <certificate file> <private key file> [intermediate certificate file]\n";
    return 1;
}

unsigned CScb::RestoreConfigurationUsage() {
    m_Output += "-r <file>\n--restore <file>\n";
    return 1;
}

unsigned CScb::RestoreConfiguration() {
    if (!m_WriteAccess) {
        return RefuseWithoutRights();
    }
    AddPendingOperation();
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    entry.Object = m_SystemObject;
    entry.Operation =
        m_SystemObject != nullptr
            ? FindOperationOf(*m_SystemObject, PI::OP_RESTORE_CONFIGURATION_FROM_STRING)
            : nullptr;
    if (entry.Operation == nullptr) {
        m_Output += "Unsupported operation for MPX object.\n";
        m_ExitCode = EXIT_UNSUPPORTED;
        return 0;
    }
    const std::string text = m_Args.empty() ? std::string() : m_Args.front();
    for (PI::CProperty& parameter : entry.Operation->GetProperties()) {
        if (parameter.GetID() == PI::PROP_STRING_PARAM)
            parameter.SetValue(text);
    }
    if (!m_Quiet) {
        // Replacing the whole configuration is confirmed only by the full word.
        m_Confirm.Level = 3;
        m_Confirm.Question += "Are you sure to restore the configuration?\n";
    }
    return 1;
}

unsigned CScb::WriteConfigurationUsage() {
    m_Output += "-w <mod/AdpIdx> [<file>]\n-w <mod/SysIdx> [<file>]\n";
    m_Output += "--write <mod/AdpIdx> [<file>]\n--write <mod/SysIdx> [<file>]\n";
    return 1;
}

unsigned CScb::WriteConfiguration() {
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    PI::CObject* object = FindObjectID(ObjectIdOf(module, index));
    if (object == nullptr) {
        m_Output +=
            (boost::format("Object with index '%d/%d' not found.\n") % module % index).str();
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    PI::COperation* operation = FindOperationOf(*object, PI::OP_WRITE_CONFIGURATION_TO_STRING);
    if (operation == nullptr) {
        m_Output += "Unsupported operation for MPX object.\n";
        m_ExitCode = EXIT_UNSUPPORTED;
        return 0;
    }
    const PI::_ERROR_CODE result = m_Mpx->ExecuteOperation(object->GetID(), *operation);
    if (result != PI::ERR_SUCCESS) {
        m_Output += "Write configuration failed: '" + CatalogueText(result) + "'\n";
        m_ExitCode = EXIT_TASK;
        return 0;
    }
    for (const PI::CProperty& parameter : operation->GetProperties()) {
        if (parameter.GetID() == PI::PROP_STRING_PARAM)
            parameter.GetValue(m_Output);
    }
    return 1;
}

unsigned CScb::ZapUsage() {
    m_Output += "-Z [<mod/idx>]\n--zap [<mod/idx>]\n";
    return 1;
}

unsigned CScb::Zap() {
    if (!m_Args.empty()) {
        AddPendingOperation();
        int module = 0;
        std::uint64_t index = 0;
        if (!ParseObjectModuleIndex(module, index))
            return 0;
        PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
        PI::CObject* adapter = FindObjectID(ObjectIdOf(module, index));
        const std::string address = (boost::format("'%d/%d'") % module % index).str();
        if (adapter == nullptr) {
            m_Output += "Object " + address + " not found.\n";
            m_ExitCode = EXIT_NOT_FOUND;
            return 0;
        }
        if (!PI::CPluginHelper::IsAdapterType(adapter->GetType())) {
            m_Output += "Object " + address + " is no adapter.\n";
            m_ExitCode = EXIT_NOT_FOUND;
            return 0;
        }
        entry.Object = adapter;
        entry.Operation = ZapOperation(*adapter);
        if (entry.Operation == nullptr) {
            m_Output += "Unsupported operation for adapter " + address + ".\n";
            m_ExitCode = EXIT_UNSUPPORTED;
            return 0;
        }
        if (entry.Operation->GetAccessType() == 2 && !m_WriteAccess) {
            return RefuseWithoutRights();
        }
        if (CheckOperation(adapter->GetID(), *entry.Operation) != PI::ERR_SUCCESS) {
            m_Output += "Zap for adapter " + address + " cannot be executed at this time.\n";
            m_ExitCode = EXIT_NOT_NOW;
            return 0;
        }
        if (!m_Quiet) {
            m_Confirm.Level = entry.Operation->GetConfirmationType();
            m_Confirm.Question += "Are you sure to zap adapter " + address + "?\n";
        }
        return 1;
    }
    // The system objects' adapters are collected first: pending entries point into m_Objects,
    // which stays as it is while the command runs.
    std::vector<PI::CObject*> adapters;
    for (PI::CObject& system : m_Objects) {
        if (system.GetType() != PI::OBJ_SYSTEM)
            continue;
        for (std::uint64_t child : system.GetChildren()) {
            PI::CObject* adapter = FindObjectID(child);
            if (adapter != nullptr && PI::CPluginHelper::IsAdapterType(adapter->GetType()))
                adapters.push_back(adapter);
        }
    }
    if (adapters.empty()) {
        m_Output += "Did not find any adapters to 'zap'!\n";
        return 0;
    }
    bool first = true;
    for (PI::CObject* adapter : adapters) {
        const std::string address = Address(adapter->GetID());
        AddPendingOperation();
        PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
        entry.Object = adapter;
        entry.Operation = ZapOperation(*adapter);
        if (entry.Operation == nullptr) {
            m_Output += "Unsupported operation for adapter " + address + ".\n";
            m_ExitCode = EXIT_UNSUPPORTED;
            return 0;
        }
        if (entry.Operation->GetAccessType() == 2 && !m_WriteAccess) {
            return RefuseWithoutRights();
        }
        const PI::_ERROR_CODE checked = CheckOperation(adapter->GetID(), *entry.Operation);
        if (checked == PI::ERR_NO_LOGICALDRIVE_FOUND) {
            // Nothing to clear on this adapter: the run passes over it and goes on to the others.
            m_Output += "Adapter " + address + ": " + CatalogueText(checked) + " Skip.\n";
            entry.Skip = true;
        } else if (checked != PI::ERR_SUCCESS) {
            m_Output += "Zap for adapter " + address + " cannot be executed at this time.\n" +
                        CatalogueText(checked) + "\n";
            m_ExitCode = EXIT_NOT_NOW;
            return 0;
        }
        if (!m_Quiet && first) {
            m_Confirm.Level = entry.Operation->GetConfirmationType();
            m_Confirm.Question += "Are you sure to zap all adapters?\n";
        }
        first = false;
    }
    return 1;
}

} // namespace HUBVERBS
