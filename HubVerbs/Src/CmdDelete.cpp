// The delete verb: the last logical drive of an adapter, confirmed like a create.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

namespace HUBVERBS {

unsigned CScb::DeleteLogicalDriveUsage() {
    m_Output += "-d <mod/AdpIdx>\n--delete <mod/AdpIdx>\n";
    return 1;
}

unsigned CScb::DeleteLogicalDrive() {
    if (!m_WriteAccess) {
        return RefuseWithoutRights();
    }
    AddPendingOperation();
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    const std::string address = (boost::format("'%d/%d'") % module % index).str();
    PI::CObject* adapter = FindObjectID(ObjectIdOf(module, index));
    if (adapter == nullptr) {
        m_Output += "Object " + address + " not found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (!PI::CPluginHelper::IsAdapterType(adapter->GetType())) {
        m_Output +=
            "Object " + address + " (" + CatalogueText(adapter->GetType()) + ") is no adapter!\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    entry.Object = adapter;
    const std::string busy = "Delete on adapter " + address + " cannot be executed at this time.\n";
    if (AdapterBusy(*adapter)) {
        m_Output += busy;
        m_ExitCode = EXIT_NOT_NOW;
        return 0;
    }
    // Logical drives hang below the adapter or below one of its arrays: both count, or an
    // adapter whose drives all sit in arrays could never lose its last one.
    bool hasLogicalDrive = false;
    for (std::uint64_t child : adapter->GetChildren()) {
        const PI::CObject* object = FindObjectID(child);
        if (object == nullptr)
            continue;
        hasLogicalDrive = hasLogicalDrive || object->GetType() == PI::OBJ_LOGICAL_DRIVE;
        if (object->GetType() != PI::OBJ_ARRAY)
            continue;
        for (std::uint64_t member : object->GetChildren()) {
            const PI::CObject* drive = FindObjectID(member);
            hasLogicalDrive =
                hasLogicalDrive || (drive != nullptr && drive->GetType() == PI::OBJ_LOGICAL_DRIVE);
        }
    }
    if (!hasLogicalDrive) {
        m_Output += "Adapter " + address + " has no logical drives, delete not possible! Abort.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    for (PI::COperation& operation : adapter->GetOperations()) {
        if (operation.GetID() == PI::OP_DELETE_LAST_LOGICAL_DRIVE) {
            entry.Operation = &operation;
            break;
        }
    }
    if (entry.Operation == nullptr) {
        m_Output += "Delete last logical drive is unsupported on adapter " + address + ".\n";
        m_ExitCode = EXIT_UNSUPPORTED;
        return 0;
    }
    const PI::_ERROR_CODE checked = CheckOperation(adapter->GetID(), *entry.Operation);
    if (checked != PI::ERR_SUCCESS) {
        m_Output += busy + CatalogueText(checked) + "\n";
        m_ExitCode = EXIT_NOT_NOW;
        return 0;
    }
    if (!m_Quiet) {
        m_Confirm.Level = entry.Operation->GetConfirmationType();
        m_Confirm.Question.clear();
        const PI::CProperty* system = adapter->FindProperty(PI::PROP_SYSTEM_DRIVE);
        bool isSystem = false;
        if (system != nullptr && system->GetType() == 4 &&
            system->GetValue(isSystem) == PI::ERR_SUCCESS && isSystem)
            m_Confirm.Question += "Are you sure to delete the system drive (currently last "
                                  "logical drive) on adapter " +
                                  address + "?\n";
        m_Confirm.Question +=
            "Are you sure to delete the last logical drive on adapter " + address + "?\n";
    }
    return 1;
}

} // namespace HUBVERBS
