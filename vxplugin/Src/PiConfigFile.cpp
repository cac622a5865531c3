// Plugin settings files through the base library's INI files: reads without the lock, writes under
// it, each write replacing the file atomically.
#include "PiConfigFile.h"

#include "PiModule.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>

namespace PI {

namespace {

// How long a read or write waits for another writer's lock.
constexpr unsigned kLockWaitMs = 2000;
// The section a new key goes to.
constexpr const char* kSettingsSection = "Settings";

// The first key of that name in file order, or End() of the last section.
bool FindKey(TLX::INI_Files::CIniFile& ini, const std::string& key,
             TLX::INI_Files::CIniKey& found) {
    for (auto section = ini.First(); section != ini.End(); ++section) {
        for (auto entry = section.First(); entry != section.End(); ++entry) {
            std::string name;
            entry.Name(name);
            if (name == key) {
                found = entry;
                return true;
            }
        }
    }
    return false;
}

// Whether the file or its last whole form is there: a plugin's settings file is made by the first
// change of one of its settings, and one that never was is no damage.
bool Made(const boost::filesystem::path& path) {
    boost::system::error_code error;
    return boost::filesystem::exists(boost::filesystem::symlink_status(path, error)) ||
           boost::filesystem::exists(boost::filesystem::symlink_status(
               TLX::INI_Files::LastWholeForm(path.string()), error));
}

// Reads the file into ini; false when there is none. A settings file of the install is read as a
// start reads every one: a damage is told by name and the last whole form stands in for what it
// took (TLXX::ReadSettingsFile).
bool ReadImage(const boost::filesystem::path& path, TLX::INI_Files::CIniFile& ini) {
    if (path.empty() || !Made(path)) {
        return false;
    }
    if (TLX::INI_Files::IsSettingsFile(path.string())) {
        TLXX::ReadSettingsFile(path.string(), ini);
        return true;
    }
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error)) {
        return false;
    }
    ini.Read(path, kLockWaitMs);
    return true;
}

} // namespace

void CConfigFile::SetFileName(const boost::filesystem::path& name) {
    if (name.has_parent_path()) {
        m_Path = name;
        return;
    }
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    m_Path = program.parent_path() / "bin" / name;
}

_ERROR_CODE CConfigFile::ReadKeyValue(const std::string& key, std::string& value, int section,
                                      int index) const {
    if (section != -1 || index != -1) {
        return ERR_INVALID_PARAMETER;
    }
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        if (!ReadImage(m_Path, ini)) {
            return ERR_CONFIG_VALUE_NOT_FOUND;
        }
        TLX::INI_Files::CIniKey found;
        if (!FindKey(ini, key, found) || found.Count() == 0) {
            return ERR_CONFIG_VALUE_NOT_FOUND;
        }
        std::string text;
        found.GetValue(text);
        value = text;
        return ERR_SUCCESS;
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return ERR_CONFIG_VALUE_NOT_FOUND;
    }
}

std::vector<std::string> CConfigFile::LinesNotTaken() const {
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        if (!ReadImage(m_Path, ini)) {
            return {};
        }
        return ini.Problems();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return {};
    }
}

_ERROR_CODE CConfigFile::WriteKeyValue(const std::string& key, const std::string& value,
                                       int section, int index) {
    if (section != -1 || index != -1) {
        return ERR_INVALID_PARAMETER;
    }
    if (m_Path.empty()) {
        return ERR_GENERAL;
    }
    // A file that does not read whole would lose what it lacks: the change is refused naming it.
    if (Made(m_Path) && TLX::INI_Files::IsSettingsFile(m_Path.string()) &&
        TLXX::RefusedAsNotWhole(m_Path.string())) {
        return ERR_FILE_OPEN_FAILED;
    }
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        boost::system::error_code error;
        if (boost::filesystem::exists(m_Path, error)) {
            ini.Lock(m_Path, kLockWaitMs);
        } else {
            ini.Create(m_Path);
        }
        TLX::INI_Files::CIniKey found;
        if (FindKey(ini, key, found)) {
            found.SetValue(value);
        } else {
            ini[kSettingsSection][key].SetValue(value);
        }
        ini.Flush(kLockWaitMs);
        return ERR_SUCCESS;
    } catch (unsigned) {
        // The file could not be locked, read or written: the caller tells its client so.
        TLX_END_EXCEPTION(ts);
        return ERR_FILE_OPEN_FAILED;
    }
}

bool CConfigFile::ReadSettingNumber(const std::string& text, std::uint32_t& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    std::uint64_t number = 0;
    for (; at < text.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (number > 0xFFFFFFFFULL) {
            return false;
        }
    }
    value = negative ? static_cast<std::uint32_t>(0 - number) : static_cast<std::uint32_t>(number);
    return true;
}

std::uint32_t CConfigFile::ReadPollInterval(std::uint32_t fallback, std::string* told) const {
    const std::uint32_t DEFAULT_SECONDS = std::clamp<std::uint32_t>(fallback, 2, 255);
    std::string text;
    std::uint32_t seconds = 0;
    const auto tell = [&](const std::string& why, std::uint32_t used) {
        if (told != nullptr)
            *told = "PollInterval \"" + text + "\" " + why + "; " + std::to_string(used) +
                    " is used instead";
        return used;
    };
    if (ReadKeyValue("PollInterval", text, -1, -1) != ERR_SUCCESS || text.empty()) {
        return DEFAULT_SECONDS;
    }
    if (!ReadSettingNumber(text, seconds)) {
        return tell("is no number of seconds", DEFAULT_SECONDS);
    }
    const std::uint32_t held = std::clamp<std::uint32_t>(seconds, 2, 255);
    return held == seconds ? held : tell("lies outside 2 to 255", held);
}

} // namespace PI
