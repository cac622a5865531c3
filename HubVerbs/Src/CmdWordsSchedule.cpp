// The words of task schedules, servers and disk-security credentials. Values keep the case in
// which they were typed (only "operation=" is lower-cased); the messages of secrets never quote
// the value.
#include "CmdWords.h"

#include "HubVerbs.h"

#include "PiPluginHelper.h"
#include "TlxErrors.h"
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxRegex.h"
#include "TlxxSystemTime.h"

#include <boost/format.hpp>

#include <cerrno>
#include <sstream>

#include <strings.h>
#include <sys/stat.h>

namespace HUBVERBS {

namespace {

const TLX::Regex& PatternD() {
    static const TLX::Regex d("^([:digit:]+)$", TLX::Regex::IGNORECASE);
    return d;
}

// An unsigned 32-bit number of decimal digits only.
bool ReadUnsigned32(const std::string& value, std::uint32_t& number) {
    std::uint64_t wide = 0;
    if (!ReadDecimal(value, wide) || wide > 0xFFFFFFFFULL)
        return false;
    number = static_cast<std::uint32_t>(wide);
    return true;
}

} // namespace

int CWords::ParseFrequency(std::uint32_t& frequency) {
    std::string value;
    const int count = Take("frequency=", value);
    if (count == 0)
        return 0;
    std::uint32_t number = 0;
    if (!PatternD().MatchExact(value) || !ReadUnsigned32(value, number) || number == 0 ||
        number > 6) {
        frequency = 0;
        return Report("Invalid frequency '%s' specified. Only 1-6 are allowed.\n", value,
                      EXIT_USAGE);
    }
    frequency = number;
    return count;
}

int CWords::ParseRecurrence(std::uint32_t& recurrence) {
    static const TLX::Regex r("^([0-9]+)$", TLX::Regex::IGNORECASE);
    recurrence = 1;
    std::string value;
    const int count = Take("recurrence=", value);
    if (count == 0)
        return 0;
    std::uint32_t number = 0;
    if (!r.MatchExact(value) || !ReadUnsigned32(value, number) || number == 0 || number > 100) {
        recurrence = 0;
        return Report("Invalid recurrence '%s' specified. Only 1-100 are allowed.\n", value,
                      EXIT_USAGE);
    }
    recurrence = number;
    return count;
}

int CWords::ParseList(const char* key, const char* message, int maximum, int shift,
                      std::uint64_t& bits) {
    bits = 0;
    std::string value;
    const int count = Take(key, value);
    if (count == 0)
        return 0;
    std::uint64_t accumulator = 0;
    bool valid = true;
    std::istringstream items(value);
    for (std::string item; valid && std::getline(items, item, ',');) {
        if (item.empty())
            continue;
        std::int32_t number = 0;
        valid = ReadInt32(item, number) && number >= 1 && number <= maximum;
        if (valid)
            accumulator |= std::uint64_t{1} << (number - 1);
    }
    if (!valid || accumulator == 0)
        return Report(message, value, EXIT_USAGE);
    bits = accumulator << shift;
    return count;
}

int CWords::ParseMonth(std::uint64_t& month) {
    return ParseList("month=", "Invalid month '%s' specified. Only 1-12[,1-12]* are allowed.\n", 12,
                     12, month);
}

int CWords::ParseWeekday(std::uint64_t& weekday) {
    return ParseList("weekday=", "Invalid weekday '%s' specified. Only 1-7[,1-7]* are allowed.\n",
                     7, 4, weekday);
}

int CWords::ParseStartday(std::uint64_t& startday) {
    static const TLX::Regex s("^([:digit:]+$|^[:digit:],[:digit:])$", TLX::Regex::IGNORECASE);
    startday = 0;
    std::string value;
    const int count = Take("startday=", value);
    if (count == 0)
        return 0;
    bool valid = s.MatchExact(value);
    if (valid) {
        const std::size_t comma = value.find(',');
        if (comma == std::string::npos) {
            std::int32_t day = 0;
            valid = ReadInt32(value, day) && day >= 1 && day <= 31;
            if (valid)
                startday = static_cast<std::uint64_t>(day) << 32;
        } else {
            const int week = value[0] - '0';
            const int day = value[comma + 1] - '0';
            if (week >= 1 && week <= 5)
                startday |= static_cast<std::uint64_t>(week) << 24;
            if (day >= 1 && day <= 7)
                startday |= std::uint64_t{1} << (3 + day);
            valid = week >= 1 && week <= 5 && day >= 1 && day <= 7;
        }
    }
    if (!valid) {
        startday = 0;
        return Report("Invalid startday '%s' specified. Only 1-31|1-5,1-7 are allowed.\n", value,
                      EXIT_USAGE);
    }
    return count;
}

int CWords::ParseStarttime(std::uint64_t& starttime) {
    static constexpr char SHORT[] =
        "Invalid starttime '%s' specified. Only <YYYY>-<MM>-<DD>T<hh>:<mm> are allowed.\n";
    static const TLX::Regex t(
        "^([:digit:]{4})-([:digit:]{2})-([:digit:]{2})T([:digit:]{2}):([:digit:]{2})$",
        TLX::Regex::IGNORECASE);
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    starttime = 0;
    std::string value;
    const int count = Take("starttime=", value);
    if (count > 0) {
        TLX::Regex::MatchResult match;
        std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
        if (!t.MatchExact(value, match) || !ReadInt32(match.GetGroup(1), year) ||
            !ReadInt32(match.GetGroup(2), month) || !ReadInt32(match.GetGroup(3), day) ||
            !ReadInt32(match.GetGroup(4), hour) || !ReadInt32(match.GetGroup(5), minute))
            return Report(SHORT, value, EXIT_USAGE);
        std::string hint;
        if (minute >= 60)
            hint += "range of minutes should be [0-59]. ";
        if (hour >= 24)
            hint += "range of hours should be [0-23]. ";
        if (month < 1 || month > 12) {
            hint += "range of months should be [1-12]. ";
        } else {
            // Every fourth year is a leap year here, centuries included.
            const int length = DAYS[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
            if (day < 1 || day > length)
                hint += "range of days should be [1-" + std::to_string(length) + "]. ";
        }
        if (!hint.empty())
            return Report((boost::format("Invalid starttime '%s' specified. Only "
                                         "<YYYY>-<MM>-<DD>T<hh>:<mm> are allowed. %s\n") %
                           value % ("hint: " + hint))
                              .str(),
                          EXIT_USAGE);
        TLXX::CSystemDate_Win date;
        date.m_Year = static_cast<std::uint32_t>(year);
        date.m_Month = static_cast<std::uint32_t>(month);
        date.m_Day = static_cast<std::uint32_t>(day);
        date.m_Hour = static_cast<std::uint32_t>(hour);
        date.m_Minute = static_cast<std::uint32_t>(minute);
        TLXX::CSystemTime_Win::GetTime(date, starttime);
    }
    if (starttime == 0)
        starttime = TLX::Misc::now();
    return count;
}

int CWords::ParseError(std::uint64_t& error) {
    static constexpr std::uint64_t SKIP = std::uint64_t{1} << 40;
    static constexpr std::uint64_t NO_STOP = std::uint64_t{1} << 41;
    static const std::pair<const char*, std::uint64_t> VALUES[] = {{"nostop", NO_STOP},
                                                                   {"skip", SKIP},
                                                                   {"nostop,skip", NO_STOP | SKIP},
                                                                   {"skip,nostop", NO_STOP | SKIP}};
    error = 0;
    std::string value;
    const int count = Take("error=", value);
    if (count == 0)
        return 0;
    for (const auto& [name, bits] : VALUES) {
        if (strcasecmp(name, value.c_str()) == 0) {
            error = bits;
            return count;
        }
    }
    return Report("Invalid error flags '%s' specified. Only nostop[,skip]|skip are allowed.\n",
                  value, EXIT_USAGE);
}

int CWords::ParseText(const char* key, const char* message, std::string& text, bool secret) {
    text.clear();
    std::string value;
    const int count = Take(key, value);
    if (count == 0)
        return 0;
    if (value.empty())
        return secret ? Report(std::string(message), EXIT_USAGE)
                      : Report(message, value, EXIT_USAGE);
    text = value;
    return count;
}

int CWords::ParseOperation(std::string& operation) {
    const int count = ParseText("operation=", "Invalid operation '%s' specified.\n", operation);
    operation = LowerCase(operation);
    return count;
}

int CWords::ParseServerName(std::string& name) {
    static const TLX::Regex h1("^([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])$");
    static const TLX::Regex h2("^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*([A-Za-"
                               "z0-9]|[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])$");
    static const TLX::Regex h3("^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-"
                               "9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    static const TLX::Regex h4(
        "^(::|(([[:xdigit:]]{1,4}):){7}(([[:xdigit:]]{1,4}))|(:(:([[:xdigit:]]{1,4})){1,6})|(((["
        "[:xdigit:]]{1,4}):){1,6}:)|((([[:xdigit:]]{1,4}):)(:([[:xdigit:]]{1,4})){1,6})|((([[:"
        "xdigit:]]{1,4}):){2}(:([[:xdigit:]]{1,4})){1,5})|((([[:xdigit:]]{1,4}):){3}(:([[:xdigit:"
        "]]{1,4})){1,4})|((([[:xdigit:]]{1,4}):){4}(:([[:xdigit:]]{1,4})){1,3})|((([[:xdigit:]]{"
        "1,4}):){5}(:([[:xdigit:]]{1,4})){1,2}))$");
    name.clear();
    std::string value;
    const int count = Take("name=", value);
    if (count == 0)
        return 0;
    if (value.size() > 255 || !(h1.MatchExact(value) || h2.MatchExact(value) ||
                                h3.MatchExact(value) || h4.MatchExact(value)))
        return Report("Invalid server name '%s' specified.\n", value, EXIT_USAGE);
    name = value;
    return count;
}

int CWords::ParsePortNumber(std::uint32_t& port) {
    std::string value;
    const int count = Take("port=", value);
    if (count == 0)
        return 0;
    std::uint32_t number = 0;
    if (!PatternD().MatchExact(value) || !ReadUnsigned32(value, number))
        return Report("Invalid port number: 'port=%s'.\n", value, EXIT_USAGE);
    // The one range of a host's port, which the core keeps: never stored as another port.
    if (number < static_cast<std::uint32_t>(MPX::HOST_PORT_MINIMUM) ||
        number > static_cast<std::uint32_t>(MPX::HOST_PORT_MAXIMUM))
        return Report((boost::format("Port number 'port=%s' out of range [%d - %d].\n") % value %
                       MPX::HOST_PORT_MINIMUM % MPX::HOST_PORT_MAXIMUM)
                          .str(),
                      EXIT_INVALID_VALUE);
    port = number;
    return count;
}

int CWords::ParseUserName(std::string& userName) {
    return ParseText("username=", "Invalid user name '%s' specified.\n", userName);
}

int CWords::ParseComment(std::string& comment) {
    return ParseText("comment=", "Invalid comment '%s' specified.\n", comment);
}

// The secrets: their messages have no place for the value.
int CWords::ParsePassword(std::string& password) {
    return ParseText("password=", "Invalid password specified.\n", password, true);
}

int CWords::ParseID(std::string& id) {
    return ParseText("id=", "Invalid ID specified.\n", id, true);
}

int CWords::ParseOldSecurityKey(std::string& key) {
    return ParseText("oldsecuritykey=", "Invalid security key specified.\n", key, true);
}

int CWords::ParseSecurityKey(std::string& key) {
    return ParseNewKey("securitykey=", "Invalid security key specified.\n", key);
}

int CWords::ParsePassphrase(std::string& passphrase) {
    return ParseNewKey("passphrase=", "Invalid passphrase specified.\n", passphrase);
}

// A key the drive will be locked with from now on must be strong; the current key
// ("oldsecuritykey=") is taken as it is, since it only has to match what the drive holds.
int CWords::ParseNewKey(const char* key, const char* message, std::string& text) {
    const int count = ParseText(key, message, text, true);
    if (count > 0 && !PI::CPluginHelper::ValidatePasswordStrength(text)) {
        text.clear();
        return Report(std::string(message), EXIT_USAGE);
    }
    return count;
}

int CWords::ParsePath(const char* key, const char* message, std::string& path) {
    path.clear();
    std::string value;
    const int count = Take(key, value);
    if (count == 0)
        return 0;
    if (value.empty())
        return Report(message, value, EXIT_USAGE);
    if (count == 1) {
        struct stat entry {};
        if (stat(value.c_str(), &entry) != 0) {
            const int error = errno;
            const TLX::Exceptions::NATIVE_ERROR native = TLX::Functions::GetOsError();
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP ||
                error == EINVAL)
                return Report(message, value, EXIT_USAGE);
            // Any other failure (a denied access, say) is no verdict on the path: the command
            // ends through the session's error handling.
            TLX::Threading::CThrowState ts;
            TLX_RAISE_NATIVE(ts, TLX::TLX_ERR_OS_ERROR, native, "File=%s", value.c_str());
        }
    }
    path = value;
    return count;
}

int CWords::ParseHostCertificate(std::string& path) {
    return ParsePath("hostcertificate=", "Invalid host certificate pathname '%s' specified.\n",
                     path);
}

int CWords::ParseClientCertificate(std::string& path) {
    return ParsePath("clientcertificate=", "Invalid client certificate pathname '%s' specified.\n",
                     path);
}

int CWords::ParseClientKeyFile(std::string& path) {
    return ParsePath("clientkeyfile=", "Invalid client key file '%s' specified.\n", path);
}

} // namespace HUBVERBS
