// The rules by which the plugin reads its settings values.
#include "plgsata.h"

#include <gtest/gtest.h>

namespace {

using namespace NAMESPACE_plgsata;

TEST(SettingNumber, TakesOnlyAWholeUnsignedNumber) {
    const struct {
        const char* text;
        bool taken;
        std::uint32_t value;
    } cases[] = {
        {"45", true, 45}, {" 45", true, 45}, {"45 ", false, 0},         {"30s", false, 0},
        {"", false, 0},   {"+7", true, 7},   {"-5", true, 0xFFFFFFFBu}, {"4294967296", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t value = 0;
        EXPECT_EQ(ParseSettingNumber(c.text, value), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ReportTime, ClampsHourAndMinuteAndFallsBackPerPart) {
    EXPECT_EQ(ParseReportTime("7:30", 11), (CReportTime{7, 30}));
    EXPECT_EQ(ParseReportTime("24:75", 11), (CReportTime{23, 59}));
    EXPECT_EQ(ParseReportTime("ab:cd", 11), (CReportTime{11, 0}));
    EXPECT_EQ(ParseReportTime("x", 23), (CReportTime{23, 0}));
    EXPECT_EQ(ParseReportTime("7", 23), (CReportTime{7, 7}));
    EXPECT_EQ(ParseReportTime("-1:00", 11), (CReportTime{23, 0}));
}

} // namespace
