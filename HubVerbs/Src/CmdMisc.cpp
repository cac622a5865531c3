// The option table and the help and version verbs.
#include "HubVerbs.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>

namespace HUBVERBS {

std::vector<OptionEntry> CScb::BuildOptionTable() {
    return {
        {"-c", "--create", 2, -1, &CScb::CreateLogicalDrive, &CScb::CreateLogicalDriveUsage},
        {"-e", "--exec", 2, -1, &CScb::ExecuteOperation, &CScb::ExecuteOperationUsage},
        {"-i", "--import", 2, 3, &CScb::Import, &CScb::ImportUsage},
        {"-m", "--migrate", 2, -1, &CScb::MorphLogicalDrive, &CScb::MorphLogicalDriveUsage},
        {"-l", "--list", 0, -1, &CScb::List, &CScb::ListUsage},
        {"-r", "--restore", 1, 1, &CScb::RestoreConfiguration, &CScb::RestoreConfigurationUsage},
        {"-g", "--get", 2, 2, &CScb::GetProperty, &CScb::GetPropertyUsage},
        {"-s", "--set", 3, -1, &CScb::SetProperty, &CScb::SetPropertyUsage},
        {"-w", "--write", 1, 1, &CScb::WriteConfiguration, &CScb::WriteConfigurationUsage},
        {"-Z", "--zap", 0, 1, &CScb::Zap, &CScb::ZapUsage},
        {"-d", "--delete", 1, 1, &CScb::DeleteLogicalDrive, &CScb::DeleteLogicalDriveUsage},
        {"-v", "--version", 0, 2, &CScb::Version, &CScb::VersionUsage},
        {"-?", "--help", 0, 2, static_cast<unsigned (CScb::*)()>(&CScb::Help), &CScb::HelpUsage},
    };
}

namespace {

void Banner(std::string& output) {
    output += "vxshell v7.10.2\nUsage:\n";
}

void Optional(std::string& output) {
    output += "Optional: [-u <User> -p <Password>] or\n";
    output += "          [--user <User> --password <Password>]\n";
}

} // namespace

unsigned CScb::Help() {
    if (m_Args.empty()) {
        Banner(m_Output);
        for (const OptionEntry& entry : m_Options)
            (this->*entry.Usage)();
        Optional(m_Output);
        return 1;
    }
    std::string topic = m_Args.front();
    m_Args.erase(m_Args.begin());
    std::transform(topic.begin(), topic.end(), topic.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int module = -1;
    std::int64_t index = -1;
    if (!m_Args.empty()) {
        const std::string word = m_Args.front();
        std::uint64_t found = 0;
        if (!GetObjectModuleIndex(word, module, found)) {
            m_Output += "Invalid object descriptor '" + word + "'!\n";
            m_ExitCode = EXIT_INVALID_VALUE;
            return 0;
        }
        index = static_cast<std::int64_t>(found);
        if (FindObjectID(ObjectIdOf(module, found)) == nullptr) {
            m_Output += (boost::format("There is no object '%d/%d'!\n") % module % index).str();
            m_ExitCode = EXIT_INVALID_VALUE;
            return 0;
        }
    }
    Banner(m_Output);
    if (topic == "set" || topic == "get") {
        SetPropertyUsageEx(topic == "set" ? 1 : 0, module, index);
    } else if (topic == "exec") {
        ExecuteOperationUsageEx(module, index);
    } else if (topic == "create") {
        CreateLogicalDriveUsageEx(module, index);
    } else if (topic == "migrate") {
        MorphLogicalDriveUsageEx(module, index);
    } else {
        for (const OptionEntry& entry : m_Options)
            (this->*entry.Usage)();
    }
    Optional(m_Output);
    return 1;
}

unsigned CScb::Help(const std::string& commandWord) {
    const bool isLong = commandWord.size() >= 2 && commandWord.compare(0, 2, "--") == 0;
    bool first = true;
    for (const OptionEntry& entry : m_Options) {
        if ((isLong ? entry.LongName : entry.ShortName) != commandWord)
            continue;
        if (first)
            m_Output += "\nUsage:\n";
        first = false;
        (this->*entry.Usage)();
        if (isLong)
            return 1;
    }
    if (first) {
        Banner(m_Output);
        for (const OptionEntry& entry : m_Options)
            (this->*entry.Usage)();
        Optional(m_Output);
    }
    return 1;
}

unsigned CScb::HelpUsage() {
    m_Output += "-? [(create | get | set | exec | migrate) [<mod/idx>]]\n";
    m_Output += "--help [(create | get | set | exec | migrate) [<mod/idx>]]\n";
    return 1;
}

unsigned CScb::Version() {
    // The front end prints its own version; the provider answers an empty text.
    m_Output.clear();
    return 1;
}

unsigned CScb::VersionUsage() {
    m_Output += "-v\n--version\n";
    return 1;
}

} // namespace HUBVERBS
