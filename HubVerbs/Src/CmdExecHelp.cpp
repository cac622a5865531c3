// The exec verb's help: the operations the command line can run, one line per operation and kind
// of object, with the words each takes.
#include "HubVerbs.h"

#include <boost/format.hpp>

#include <algorithm>

namespace HUBVERBS {

namespace {

// The words of the operations whose parameters are named words rather than positional values;
// true when the positional hints follow.
bool FixedHints(std::int32_t operation, std::int32_t objectType, std::string& out) {
    switch (operation) {
    case PI::OP_FORMAT_DEVICE:
        out += " formatting=(maximum|factory|improved|performance|custom) [size=<10-100>] "
               "[blocksize=(512|1024|2048|4096)]";
        return false;
    case PI::OP_CREATE_TASK:
    case PI::OP_MODIFY_TASK:
        if (objectType == 0) {
            if (operation == PI::OP_CREATE_TASK)
                out += " [operation=<operation>]";
            out += " [frequency=<1-6>] [recurrence=<1-100>] [month=<M>[,<M>]*] "
                   "[weekday=<W>[,W]*] [startday=<d>|<wM>,<W>] "
                   "[starttime=<YYYY>-<MM>-<DD>T<hh>:<mm>] [error=nostop[,skip]|skip]";
        }
        return true;
    case PI::OP_ADD_SERVER:
    case PI::OP_MODIFY_SERVER:
        out += " name=<string> [port=<int64>] [username=<string>] [password=<string>] "
               "[comment=<string>] [hostcertificate=<string>] [clientcertificate=<string>] "
               "[clientkeyfile=<string>]";
        return true;
    case PI::OP_DELETE_SERVER:
    case PI::OP_VERIFY_SERVER:
        out += " name=<string>";
        return true;
    case PI::OP_SET_DISK_SECURITY:
        out += " [ID=<string>] key=<string> [passphrase=<string>]";
        return false;
    case PI::OP_MODIFY_DISK_SECURITY:
        out += " ID=<string> | [ID=<string>] oldkey=<string> (key=<string> | passphrase=<string>)";
        return false;
    case PI::OP_SEND_LOG_SENSE_CMD:
        out += " <uint64>";
        return false;
    case PI::OP_CREATE_ARRAY_HOTSPARE:
        out += " type=(automatic|dedicated) <mod/ArrIdx>";
        return false;
    default:
        return true;
    }
}

void ParameterHint(std::int32_t operation, const PI::CProperty& parameter, std::string& out) {
    switch (parameter.GetType()) {
    case 2:
        out += " <string>";
        break;
    case 3: {
        // The exec verb takes a choice by the words of its values.
        int current = 0;
        std::vector<int> choices;
        if (parameter.GetValue(current, choices) == PI::ERR_SUCCESS)
            out += " " + ChoiceWords(choices);
        break;
    }
    case 4:
        out += " (true | false)";
        break;
    case 5:
        if (operation == PI::OP_CREATE_DEDICATED_HOTSPARE || operation == PI::OP_REPLACE_MISSING)
            out += " <mod/LDIdx>";
        else if (operation == PI::OP_START_COPY_BACK)
            out += " <mod/PDIdx>";
        else
            out += " <uint64>";
        break;
    case 6:
        out += " <int64>";
        break;
    case 7:
        out += " <int32>";
        break;
    case 9:
        out += " <float>";
        break;
    default:
        break;
    }
}

} // namespace

bool CScb::AddOHelp(std::vector<OHelp>& list, const PI::COperation& operation,
                    std::int32_t objectType, std::uint64_t /*objectId*/) {
    for (const OHelp& line : list) {
        if (line.m_OperationID == operation.GetID() && line.m_ObjectType == objectType)
            return true;
    }
    OHelp line;
    line.m_OperationID = operation.GetID();
    line.m_ObjectType = objectType;
    for (const PI::CProperty& property : operation.GetProperties()) {
        if (property.GetIsSettable())
            line.m_Parameters.push_back(property);
    }
    list.push_back(std::move(line));
    return true;
}

unsigned CScb::ExecuteOperationUsageEx(int module, std::uint64_t index) {
    const bool all = module == -1 || index == static_cast<std::uint64_t>(-1);
    std::vector<OHelp> list;
    for (const PI::CObject& object : m_Objects) {
        if (!all &&
            (ObjectModule(object.GetID()) != module || ObjectIndex(object.GetID()) != index))
            continue;
        for (const PI::COperation& operation : object.GetOperations()) {
            if ((operation.GetSupportedClients() & PI::CLIENT_COMMAND_LINE) != 0)
                AddOHelp(list, operation, GetInternalObjectType(object.GetType()), object.GetID());
        }
    }
    if (list.empty()) {
        if (all)
            m_Output += "   No operation help available.\n";
        else
            m_Output +=
                (boost::format("   No operation help available for object index '%d/%d'.\n") %
                 module % index)
                    .str();
        return 1;
    }
    std::stable_sort(list.begin(), list.end(), [](const OHelp& a, const OHelp& b) {
        return a.m_ObjectType != b.m_ObjectType ? a.m_ObjectType < b.m_ObjectType
                                                : a.m_OperationID < b.m_OperationID;
    });
    for (const OHelp& line : list) {
        std::string placeholder, name, unused;
        GetInternalObjectTypeString(line.m_ObjectType, module, placeholder);
        OptionStrings(CatalogueText(line.m_OperationID), name, unused);
        m_Output += (boost::format("  -e | --exec %s %s") % placeholder % name).str();
        if (FixedHints(line.m_OperationID, line.m_ObjectType, m_Output)) {
            for (const PI::CProperty& parameter : line.m_Parameters)
                ParameterHint(line.m_OperationID, parameter, m_Output);
        }
        m_Output += "\n";
    }
    return 1;
}

} // namespace HUBVERBS
