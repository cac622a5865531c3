// A plugin's settings file: an INI file in bin/ beside the plugin libraries, read and written
// through the base library's INI files. A plugin reads its settings at start and writes back the
// few that clients change.
//
// The file's keys may stand in any section: a read takes the first key of that name in file order,
// and a write replaces that key or, when none exists, adds it to the section "Settings". The two
// trailing arguments of ReadKeyValue and WriteKeyValue are -1 in every call of the system; any
// other value is refused with ERR_INVALID_PARAMETER.
#pragma once

#include "PiTypes.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace PI {

class CConfigFile {
public:
    CConfigFile() = default;
    CConfigFile(const CConfigFile&) = delete;
    CConfigFile& operator=(const CConfigFile&) = delete;
    virtual ~CConfigFile() = default;

    // A name without a folder is the file of that name in bin/ below the program's folder.
    void SetFileName(const boost::filesystem::path& name);
    const boost::filesystem::path& GetFileName() const { return m_Path; }

    // 0 and the key's text; ERR_CONFIG_VALUE_NOT_FOUND, value untouched, when the file or the key
    // is missing.
    _ERROR_CODE ReadKeyValue(const std::string& key, std::string& value, int section = -1,
                             int index = -1) const;
    // 0 when written; ERR_GENERAL when the file cannot be written.
    _ERROR_CODE WriteKeyValue(const std::string& key, const std::string& value, int section = -1,
                              int index = -1);

    // A plugin's poll interval in seconds: the key "PollInterval" read as a whole unsigned
    // decimal number (blanks before it allowed, nothing after it; a minus sign wraps around as an
    // unsigned conversion does) and held to 2 to 255; the plugin's default (30 unless it says
    // otherwise) when the file, the key or a number is missing. A value written that is not used as
    // it stands (no number, or outside 2 to 255) is told in told, when given, naming the key, the
    // value and what is used instead; an empty value is the default and tells nothing.
    std::uint32_t ReadPollInterval(std::uint32_t fallback = 30, std::string* told = nullptr) const;
    // The lines of the file that the reader could not take as they stand, each with its line and
    // what is used instead (TLX::INI_Files::CIniFile::Problems); none for a missing file or one
    // that cannot be read.
    std::vector<std::string> LinesNotTaken() const;
    // A settings text read as that number: false, value untouched, for an empty text or one with
    // anything but blanks before the number.
    static bool ReadSettingNumber(const std::string& text, std::uint32_t& value);

private:
    boost::filesystem::path m_Path;
};

} // namespace PI
