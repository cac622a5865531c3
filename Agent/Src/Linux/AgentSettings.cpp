// The agent's settings file, read through the base library's INI reader.
#include "AgentSettings.h"

#include "AgentModule.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"

#include <cstdlib>

namespace SNMP {

bool CAgentSettings::Read(const std::string& path) {
    m_Values.clear();
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        ini.Read(boost::filesystem::path(path), 2000);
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
