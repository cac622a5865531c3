// Tests of version comparison and of the local date-and-time text of a moment.
#include "TlxxSystem.h"

#include "TzFixture.h"

using TLXX::CSystem;

TEST(VersionCompare, ComparesPartsAsNumbers) {
    const struct {
        const char* m_Left;
        const char* m_Right;
        uint64_t m_Parts;
        int32_t m_Result;
    } cases[] = {
        {"1.2", "1.2.0", 0, 0},
        {"1.2.0", "1.2", 0, 0},
        {"1.10", "1.9", 0, 1},
        {"2.0-3", "2.0-12", 0, -1},
        {"1.02", "1.2", 0, 0},
        {"1.2.9", "1.2.10", 2, 0},
        {"1.2.9", "1.2.10", 3, -1},
        {"1.2.9", "1.2.10", 0, -1},
        {"1.2.9", "1.2.10", 99, -1},
        {"+1. 2", "1.2", 0, 0},
        {"7.10.2", "7.10.2", 0, 0},
        {"10.b", "9.a", 0, 1},
        {"", "", 0, 0},
        {"", "", 5, 0},
        {"", "1", 0, -1},
        {"", "1", 3, -1},
        {"1", "", 0, 1},
        {"1", "", 7, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSystem::VersionCompare(c.m_Left, c.m_Right, c.m_Parts), c.m_Result)
            << c.m_Left << " vs " << c.m_Right << " parts " << c.m_Parts;
    }
}

TEST(VersionCompare, FallsBackToTextWhenAPartIsNoWholeNumber) {
    const struct {
        const char* m_Left;
        const char* m_Right;
        int32_t m_Sign;
    } cases[] = {
        {"1.a", "1.b", -1},   {"1..2", "1.0.2", -1}, {"1.0.2", "1..2", 1},
        {"1.2 ", "1.2", 1},   {"1.2", "1.2x", -1},   {"1.99999999999", "1.100000000000", 1},
        {"1.+-2", "1.0", -1}, {"1.-", "1.0", -1},
    };
    for (const auto& c : cases) {
        const int32_t result = CSystem::VersionCompare(c.m_Left, c.m_Right, 0);
        EXPECT_EQ((result > 0) - (result < 0), c.m_Sign) << c.m_Left << " vs " << c.m_Right;
    }
}

using TimeStampText = TzTest;

TEST_F(TimeStampText, PrintsTheLocalDateAndTime) {
    const struct {
        const char* m_Zone;
        uint64_t m_Stamp;
        const char* m_Text;
    } cases[] = {
        {Utc, 0, "01/01/1970 00:00:00"},
        {OneHourEast, 0, "01/01/1970 01:00:00"},
        {UsEastern, 0, "12/31/1969 19:00:00"},
        {Utc, 1709802301000ull, "03/07/2024 09:05:01"},
        {Utc, 1709802301999ull, "03/07/2024 09:05:01"},
        {CentralEurope, 1719835200000ull, "07/01/2024 14:00:00"},
    };
    for (const auto& c : cases) {
        UseZone(c.m_Zone);
        EXPECT_EQ(TLXX::timeStampToStrDateTime(c.m_Stamp), c.m_Text) << c.m_Zone;
    }
}
