// The option table and the help and version verbs.
#include "HubVerbs.h"

namespace HUBVERBS {

std::vector<OptionEntry> CScb::BuildOptionTable() {
    // The verbs of the configuration (create, import, migrate, restore, get, set, write,
    // zap) join this table in their places when they come.
    return {
        {"-e", "--exec", 2, -1, &CScb::ExecuteOperation, &CScb::ExecuteOperationUsage},
        {"-l", "--list", 0, -1, &CScb::List, &CScb::ListUsage},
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
    if (!m_Args.empty())
        m_Args.erase(m_Args.begin());
    Banner(m_Output);
    for (const OptionEntry& entry : m_Options)
        (this->*entry.Usage)();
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
