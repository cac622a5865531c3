// The poll interval of a hardware plugin, the one settable property of its plugin object: the
// seconds its worker waits between two scans, read from the plugin's settings file ("PollInterval")
// at the start, listed on the plugin object and set by clients.
//
// The interval is whole seconds from 2 to 255, the range the worker's wait and the settings file
// take. A set of a value outside it is either held to the nearest bound, after the range the
// client's property states (a client's own range must not carry the worker below one wait of two
// seconds, or beyond what the settings file takes back), or refused with ERR_INVALID_PARAMETER, as
// the plugin chooses. A set is in the settings file before the value is used, and one the file
// does not take (missing, full, read-only) is answered with the file's error and changes nothing.
// Before a set answers, the plugin shows the new value (its change count and its database row), so
// that every read after a done answer sees it whatever the worker is doing at that moment; then
// the worker is woken, so that its next wait lasts the new interval.
#pragma once

#include "PiConfigFile.h"
#include "PiObjects.h"

#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace PI {

class CPollInterval {
public:
    // What a set does with a value outside 2 to 255.
    enum class Outside {
        // Held to the nearest bound.
        Clamp,
        // Refused.
        Refuse,
    };

    static constexpr std::uint32_t MINIMUM = 2;
    static constexpr std::uint32_t MAXIMUM = 255;

    explicit CPollInterval(std::uint32_t seconds = 30, Outside outside = Outside::Clamp)
        : m_Seconds(Held(seconds)), m_Outside(outside) {}
    CPollInterval(const CPollInterval& other)
        : m_Seconds(other.m_Seconds.load()), m_Outside(other.m_Outside) {}
    CPollInterval& operator=(const CPollInterval& other) {
        m_Seconds = other.m_Seconds.load();
        m_Outside = other.m_Outside;
        return *this;
    }

    std::uint32_t Seconds() const { return m_Seconds; }
    // The worker's wait.
    unsigned Milliseconds() const { return m_Seconds * 1000; }
    // The interval of the settings file, the default when it holds none (CConfigFile), read once at
    // the plugin's start. A value written there that is not used as it stands, and every line of
    // the file that the reader could not take as it stands, is told on the console and in the
    // system log, with what is used instead.
    void Read(const CConfigFile& file, std::uint32_t fallback = 30);

    // The plugin object's property: the value with its range and step, in seconds.
    CProperty Property() const;

    // SET_PROPERTY of the plugin object. ERR_INVALID_PROPERTY for another property,
    // ERR_INVALID_PROPERTY_TYPE for a value that is not a number with a range; otherwise the
    // settings file's answer (ERR_INVALID_PARAMETER for a value refused). The new value is shown
    // before the answer: the plugin object counts a change and writeRow writes its database row;
    // wake is the worker's event.
    _ERROR_CODE Set(const CProperty& property, CConfigFile& file, CObject& pluginObject,
                    const std::function<void()>& writeRow, TLX::Threading::CEvent& wake);

private:
    static std::uint32_t Held(std::uint32_t seconds) {
        return seconds < MINIMUM ? MINIMUM : (seconds > MAXIMUM ? MAXIMUM : seconds);
    }

    std::atomic<std::uint32_t> m_Seconds;
    Outside m_Outside;
};

} // namespace PI
