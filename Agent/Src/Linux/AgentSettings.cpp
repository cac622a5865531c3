// The agent's settings file, read through the base library's INI reader.
#include "AgentSettings.h"

#include "AgentModule.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxSettingsFile.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace SNMP {

namespace {

// Tells the damaged settings file once for each way it was found damaged: a reading again after
// the dynamic update's interval finds the same.
void Tell(const std::string& path, const TLX::INI_Files::CSettingsReading& reading) {
    static std::mutex lock;
    static std::map<std::string, std::string> told;
    {
        const std::lock_guard<std::mutex> guard(lock);
        std::string& last = told[path];
        if (last == reading.problem)
            return;
        last = reading.problem;
    }
    const std::string text = "The settings file " + path +
                             " could not be read whole: " + reading.problem + "; " +
                             TLX::INI_Files::SettingsOutcome(path, reading, "the agent") +
                             ", and the file is left as it is.";
    std::fprintf(stderr, "vxmibagent: %s\n", text.c_str());
    std::fflush(stderr);
    ::syslog(LOG_DAEMON | LOG_WARNING, "%s", text.c_str());
}

} // namespace

bool CAgentSettings::Read(const std::string& path, bool tell) {
    m_Values.clear();
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        const TLX::INI_Files::CSettingsReading reading = TLX::INI_Files::ReadSettings(path, ini);
        if (reading.state == TLX::INI_Files::CSettingsReading::ABSENT) {
            // The install lays the installed default beside the file, whatever becomes of it:
            // neither there is told, and the built-in defaults hold.
            if (tell) {
                TLX::INI_Files::CSettingsReading absent = reading;
                absent.problem = absent.lastWholeProblem = absent.defaultProblem =
                    "it is not there";
                Tell(path, absent);
            }
            return false;
        }
        if (tell && reading.state == TLX::INI_Files::CSettingsReading::DAMAGED)
            Tell(path, reading);
        for (TLX::INI_Files::CIniSection section = ini.First(); section != ini.End(); ++section) {
            std::string sectionName;
            section.Name(sectionName);
            auto& values = m_Values[sectionName];
            for (TLX::INI_Files::CIniKey key = section.First(); key != section.End(); ++key) {
                std::string name;
                std::string value;
                key.Name(name);
                if (key.Count() == 1 && key.GetValue(value) == 1)
                    values[name] = value;
            }
        }
        return true;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        m_Values.clear();
        return false;
    }
}

std::optional<std::string> CAgentSettings::GetText(const std::string& section,
                                                   const std::string& name) const {
    const auto s = m_Values.find(section);
    if (s == m_Values.end())
        return std::nullopt;
    const auto v = s->second.find(name);
    if (v == s->second.end())
        return std::nullopt;
    return v->second;
}

std::optional<std::uint32_t> CAgentSettings::GetNumber(const std::string& section,
                                                       const std::string& name) const {
    const std::optional<std::string> text = GetText(section, name);
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text->c_str(), &end, 0);
    if (*end != '\0' || number > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

} // namespace SNMP
