// A test fixture that runs a test under a time zone of its own, given as a POSIX TZ string so that
// no zone database is needed, and puts the process's zone back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class TzTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_Saved) {
            setenv("TZ", m_Saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    void UseZone(const char* tz) {
        if (!m_Remembered) {
            if (const char* old = getenv("TZ")) {
                m_Saved = old;
            }
            m_Remembered = true;
        }
        setenv("TZ", tz, 1);
        tzset();
    }

    static constexpr const char* Utc = "UTC0";
    static constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
    static constexpr const char* UsEastern = "EST5EDT,M3.2.0,M11.1.0";
    static constexpr const char* OneHourEast = "<+01>-1";

private:
    bool m_Remembered = false;
    std::optional<std::string> m_Saved;
};
