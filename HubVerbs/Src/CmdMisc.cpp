// The option table and the help and version verbs.
#include "HubVerbs.h"

#include "CmdWords.h"

#include <boost/format.hpp>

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

std::vector<HelpTopic> CScb::BuildHelpTopics() {
    // Any other topic shows the usage of every verb.
    return {
        {"set", &CScb::SetPropertyHelp},
        {"get", &CScb::GetPropertyHelp},
        {"exec", &CScb::ExecuteOperationUsageEx},
        {"create", &CScb::CreateLogicalDriveUsageEx},
        {"migrate", &CScb::MorphLogicalDriveUsageEx},
    };
}

unsigned CScb::GeneralHelp() {
    Banner(m_Output);
    for (const OptionEntry& entry : m_Options)
        (this->*entry.Usage)();
    Optional(m_Output);
    return 1;
}

unsigned CScb::Help() {
    if (m_Args.empty())
        return GeneralHelp();
    const std::string topic = LowerCase(m_Args.front());
    m_Args.erase(m_Args.begin());
    int module = -1;
    std::uint64_t index = static_cast<std::uint64_t>(-1);
    if (!m_Args.empty()) {
        const std::string word = m_Args.front();
        if (!GetObjectModuleIndex(word, module, index)) {
            m_Output += "Invalid object descriptor '" + word + "'!\n";
            m_ExitCode = EXIT_INVALID_VALUE;
            return 0;
        }
        if (FindObjectModuleIndex(module, index) == nullptr) {
            m_Output += (boost::format("There is no object '%d/%d'!\n") % module % index).str();
            m_ExitCode = EXIT_INVALID_VALUE;
            return 0;
        }
    }
    Banner(m_Output);
    static const std::vector<HelpTopic> topics = BuildHelpTopics();
    const auto found = std::find_if(topics.begin(), topics.end(),
                                    [&](const HelpTopic& t) { return t.Topic == topic; });
    if (found != topics.end()) {
        (this->*found->Usage)(module, index);
    } else {
        for (const OptionEntry& entry : m_Options)
            (this->*entry.Usage)();
    }
    Optional(m_Output);
    return 1;
}

unsigned CScb::Help(const std::string& commandWord) {
    const bool isLong = commandWord.size() >= 2 && commandWord.compare(0, 2, "--") == 0;
    // A long word is found in any case (the verb itself was), so its usage is too.
    const std::string word = isLong ? LowerCase(commandWord) : commandWord;
    bool first = true;
    for (const OptionEntry& entry : m_Options) {
        if ((isLong ? entry.LongName : entry.ShortName) != word)
            continue;
        if (first)
            m_Output += "\nUsage:\n";
        first = false;
        (this->*entry.Usage)();
        if (isLong)
            return 1;
    }
    if (first)
        GeneralHelp();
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
