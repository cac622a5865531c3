// The poll interval of a hardware plugin (PiPollInterval.h).
#include "PiPollInterval.h"

#include "PiIds.h"

#include "TlxxAdminReport.h"

#include <algorithm>
#include <string>

namespace PI {

namespace {

constexpr std::int32_t POLL_INTERVAL_HELP = 23335;

} // namespace

void CPollInterval::Read(const CConfigFile& file, std::uint32_t fallback) {
    // The plugin reads its settings file here at its start: the lines the reader could not take as
    // they stand are told with it.
    for (const std::string& line : file.LinesNotTaken())
        TLXX::ReportToAdministrator(file.GetFileName().string() + ", " + line + ".");
    std::string told;
    m_Seconds = file.ReadPollInterval(fallback, &told);
    if (!told.empty())
        TLXX::ReportToAdministrator(file.GetFileName().string() + ": " + told + ".");
}

CProperty CPollInterval::Property() const {
    CProperty property(PROP_POLL_INTERVAL, true);
    property.SetValue(static_cast<int>(m_Seconds.load()), static_cast<int>(MINIMUM),
                      static_cast<int>(MAXIMUM), 1);
    property.SetUnits(UNITS_SECOND);
    property.SetHelpPathID(POLL_INTERVAL_HELP);
    return property;
}

_ERROR_CODE CPollInterval::Set(const CProperty& property, CConfigFile& file, CObject& pluginObject,
                               const std::function<void()>& writeRow,
                               TLX::Threading::CEvent& wake) {
    if (property.GetID() != PROP_POLL_INTERVAL) {
        return ERR_INVALID_PROPERTY;
    }
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    if (property.GetValue(value, minimum, maximum, step) != ERR_SUCCESS) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    const int lowest = static_cast<int>(MINIMUM);
    const int highest = static_cast<int>(MAXIMUM);
    if (m_Outside == Outside::Refuse) {
        if (value < lowest || value > highest) {
            return ERR_INVALID_PARAMETER;
        }
    } else {
        value = std::clamp(std::min(std::max(value, minimum), maximum), lowest, highest);
    }
    // In the file before it is used: a value the file does not take is refused and never seen,
    // and the interval does not change back at the next start.
    const _ERROR_CODE written = file.WriteKeyValue("PollInterval", std::to_string(value), -1, -1);
    if (written != ERR_SUCCESS) {
        return written;
    }
    m_Seconds = static_cast<std::uint32_t>(value);
    // Seen before the answer: a client that was told done reads the new value back at once, even
    // while the worker is held in a scan that would show it only at its end.
    pluginObject.IncrementChangeCount();
    writeRow();
    wake.Set();
    return ERR_SUCCESS;
}

} // namespace PI
