// A plugin's poll interval: a set holds the value to 2 to 255 seconds or refuses it, as the
// plugin chooses, writes it to the settings file, shows it (the plugin object's change count, its
// row) before it answers and then wakes the worker; a value the file did not take is used or not
// as the plugin chooses.
#include "PiPollInterval.h"

#include "PiIds.h"

#include "TempFolder.h"
#include "TlxSync.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outside = PI::CPollInterval::Outside;

constexpr unsigned SIGNALLED = 1;

struct CSetCase {
    Outside outside;
    int value, minimum, maximum;
    PI::_ERROR_CODE answer;
    std::uint32_t seconds; // after the set, from 30
};

TEST(PollInterval, ASetIsHeldToItsRangeOrRefusedAndShownBeforeItsAnswer) {
    const CSetCase cases[] = {
        {Outside::Clamp, 40, 2, 255, PI::ERR_SUCCESS, 40},
        {Outside::Clamp, 1, 2, 255, PI::ERR_SUCCESS, 2},
        {Outside::Clamp, 300, 2, 255, PI::ERR_SUCCESS, 255},
        // A client's own range does not carry the interval outside what the worker takes.
        {Outside::Clamp, 0, 0, 1000, PI::ERR_SUCCESS, 2},
        {Outside::Clamp, 1000, 0, 1000, PI::ERR_SUCCESS, 255},
        {Outside::Clamp, 50, 60, 90, PI::ERR_SUCCESS, 60},
        {Outside::Refuse, 40, 2, 255, PI::ERR_SUCCESS, 40},
        {Outside::Refuse, 1, 0, 255, PI::ERR_INVALID_PARAMETER, 30},
        {Outside::Refuse, 256, 2, 1000, PI::ERR_INVALID_PARAMETER, 30},
    };
    for (const CSetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) +
                     (c.outside == Outside::Clamp ? " held" : " refused"));
        VxTest::TempFolder folder;
        PI::CConfigFile file;
        file.SetFileName(folder.Write("plgtest.ini", "[Settings]\nPollInterval=30\n"));
        PI::CPollInterval interval(30, c.outside);
        TLX::Threading::CEvent wake;
        wake.Init(false, true);
        int shown = 0;
        std::uint32_t seenByShow = 0;
        unsigned wokenAtShow = 0;
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(c.value, c.minimum, c.maximum, 1);
        PI::CObject plugin;
        std::uint64_t countedAtShow = 0;
        EXPECT_EQ(interval.Set(
                      property, file, plugin,
                      [&] {
                          ++shown;
                          seenByShow = interval.Seconds();
                          wokenAtShow = wake.Wait(0);
                          countedAtShow = plugin.GetChangeCount();
                      },
                      wake),
                  c.answer);
        EXPECT_EQ(interval.Seconds(), c.seconds);
        EXPECT_EQ(interval.Milliseconds(), c.seconds * 1000);
        EXPECT_EQ(file.ReadPollInterval(), c.seconds);
        const bool taken = c.answer == PI::ERR_SUCCESS;
        EXPECT_EQ(shown, taken ? 1 : 0);
        if (taken) {
            EXPECT_EQ(seenByShow, c.seconds) << "shown with the new value";
            EXPECT_NE(wokenAtShow, SIGNALLED) << "shown before the worker is woken";
            EXPECT_EQ(countedAtShow, 1u) << "the plugin object counted the change";
        }
        EXPECT_EQ(wake.Wait(0) == SIGNALLED, taken);
        EXPECT_EQ(plugin.GetChangeCount(), taken ? 1u : 0u);
    }
}

// The settings file cannot be written (missing, full, read-only): whether the plugin holds values
// to the range or refuses them, it answers the file's error and keeps the old value, unseen by
// any reader, so that nothing changes back at the next start.
TEST(PollInterval, AValueTheFileDoesNotTakeIsNeverUsed) {
    for (const Outside outside : {Outside::Clamp, Outside::Refuse}) {
        VxTest::TempFolder folder;
        PI::CConfigFile file;
        file.SetFileName(folder / "missing" / "plgtest.ini");
        PI::CPollInterval interval(30, outside);
        TLX::Threading::CEvent wake;
        wake.Init(false, true);
        int shown = 0;
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(40, 2, 255, 1);
        PI::CObject plugin;
        EXPECT_NE(interval.Set(
                      property, file, plugin, [&] { ++shown; }, wake),
                  PI::ERR_SUCCESS);
        EXPECT_EQ(interval.Seconds(), 30u);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(plugin.GetChangeCount(), 0u);
        EXPECT_NE(wake.Wait(0), SIGNALLED);
    }
}

TEST(PollInterval, OtherPropertiesAndValuesWithoutARangeAreRefused) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder.Write("plgtest.ini", "[Settings]\nPollInterval=30\n"));
    PI::CPollInterval interval;
    TLX::Threading::CEvent wake;
    wake.Init(false, true);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(40, 2, 255, 1);
    PI::CObject plugin;
    EXPECT_EQ(interval.Set(
                  name, file, plugin, [] {}, wake),
              PI::ERR_INVALID_PROPERTY);
    PI::CProperty text(PI::PROP_POLL_INTERVAL, true);
    text.SetValue(std::string("40"));
    EXPECT_EQ(interval.Set(
                  text, file, plugin, [] {}, wake),
              PI::ERR_INVALID_PROPERTY_TYPE);
    EXPECT_EQ(interval.Seconds(), 30u);
    EXPECT_EQ(plugin.GetChangeCount(), 0u);
    EXPECT_NE(wake.Wait(0), SIGNALLED);
}

TEST(PollInterval, ThePropertyAndTheSettingsFileReadWithinTheRange) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder.Write("plgtest.ini", "[Settings]\nPollInterval=1\n"));
    PI::CPollInterval interval(15);
    interval.Read(file, 15);
    EXPECT_EQ(interval.Seconds(), 2u);
    PI::CPollInterval outside(400);
    EXPECT_EQ(outside.Seconds(), 255u);
    const PI::CProperty property = PI::CPollInterval(45).Property();
    int value = 0, minimum = 0, maximum = 0, step = 0;
    ASSERT_EQ(property.GetValue(value, minimum, maximum, step), PI::ERR_SUCCESS);
    EXPECT_EQ(std::vector<int>({value, minimum, maximum, step}), std::vector<int>({45, 2, 255, 1}));
    EXPECT_EQ(property.GetID(), PI::PROP_POLL_INTERVAL);
    EXPECT_EQ(property.GetUnits(), PI::UNITS_SECOND);
    EXPECT_TRUE(property.GetIsSettable());
}

} // namespace
