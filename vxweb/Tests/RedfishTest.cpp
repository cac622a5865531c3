// The Redfish translation: the method of an operation, property and drive state words, and the
// volume creation body, on a database of the test's own for the controller's vendor.
#include "HandlerDatabase.h"
#include "RestText.h"
#include "TevraRedfish.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace VXWEB;
using VxWebTest::HandlerDatabaseTest;

const char LD_ACTIONS[] = "/redfish/v1/adapters/0/lds/1/Actions/Oem/";

TEST(RedfishMethod, IsChosenByActionThenDataThenCrud) {
    const std::string volume = LD_ACTIONS;
    const struct {
        std::string uri, data, crud, method;
    } cases[] = {
        {volume + "TRVKVolume.StartMDC", "{}", "DELETE", "POST"},
        {"/redfish/v1/adapters/0/Actions/Oem/TRVKStorage.Reload/", "{}", "", "POST"},
        {"/redfish/v1/adapters/0/PatrolReadRate", "{}", "", "PUT"},
        {volume + "TRVKVolume.ResumeMDC", "{}", "", "PATCH"},
        {volume + "TRVKVolume.CancelMDC", "{}", "POST", "DELETE"},
        {"/redfish/v1/adapters/0/lds/1/IndicatorLED", R"({"IndicatorLED":"Off"})", "", "DELETE"},
        {"/redfish/v1/adapters/0/lds/1/IndicatorLED", R"({"IndicatorLED":"Blinking"})", "", "POST"},
        {"/redfish/v1/adapters/0/lds/1/IndicatorLED", R"({"IndicatorLED":"Lit"})", "PATCH",
         "PATCH"},
        {"/redfish/v1/adapters/0/lds/1/IndicatorLED", R"({"IndicatorLED":"Lit"})", "patch",
         "UNKNOWN"},
        {volume + "TRVKVolume.BackgroundInitialize", R"({"Command":"Suspend"})", "", "PUT"},
        {volume + "TRVKVolume.BackgroundInitialize", R"({"Command":"Resume"})", "", "PATCH"},
        {volume + "TRVKVolume.BackgroundInitialize", R"({"Command":"Cancel"})", "", "DELETE"},
        {"/redfish/v1/adapters/0/lds", R"({"x":"Startup"})", "DELETE", "POST"},
        {"/redfish/v1/adapters/0/lds", R"({"x":"startup"})", "DELETE", "DELETE"},
        {"/redfish/v1/adapters/0/lds", R"({"x":"INPUT"})", "", "PUT"},
        {"/", "{}", "PUT", "PUT"},
        {"//", "{}", "", "UNKNOWN"},
        {"", "null", "GET", "UNKNOWN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getRedfishCrudMethod(c.uri, c.data, c.crud), c.method)
            << c.uri << " " << c.data << " " << c.crud;
}

TEST(RedfishProperties, BecomeTheInternalNamesAndValues) {
    const struct {
        bool adapter;
        const char* name;
        std::optional<std::string> value;
        const char* internalName;
        std::optional<std::string> internalValue;
    } cases[] = {
        {true, "PatrolRead", "Manual", "patrolreadmode", "manual"},
        {true, "MDCAbortOnError", "false", "abortmdconerror", "disabled"},
        {true, "MDCScheduleMode", "Disabled", "mdcschedulemode", "Disabled"},
        {true, "MDCScheduleMode", "Disable", "mdcschedulemode", "disabled"},
        {true, "PatrolReadRate", "30", "patrolreadrate", "30"},
        {true, "ContinuousPatrolling", "true", "continuouspatrolling", "yes"},
        {true, "AutoRebuildSupport", "true", "autorebuild", "enabled"},
        {true, "PatrolReadRecoverySupport", "true", "autorebuild", "enabled"},
        {true, "PollingIntervalSec", "5", "PollingIntervalSec", "5"},
        {true, "Unknown", "x", "Unknown", "x"},
        {true, "CoercionMode", std::nullopt, "coercionmode", std::nullopt},
        {false, "DefaultReadMode", "Adaptive", "defaultreadmode", "Adaptive"},
        {false, "DefaultCacheMode", "Direct", "defaultcachemode", "direct"},
        {false, "Name", "db", "name", "db"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        std::optional<std::string> value = c.value;
        if (c.adapter)
            translateRedfishAdapterProperty(name, value);
        else
            translateRedfishVolumeProperty(name, value);
        EXPECT_EQ(name, c.internalName) << c.name;
        EXPECT_EQ(value, c.internalValue) << c.name;
    }
    EXPECT_EQ(RedfishAdapterPropertyMap.size(), 34u);
    EXPECT_EQ(RedfishPutWords.size(), 49u);
    EXPECT_EQ(RedfishPostWords.size(), 21u);
    EXPECT_EQ(RedfishDeleteWords.size(), 14u);
}

TEST(RedfishDriveState, TranslatesKnownWordsAndLeavesOthers) {
    std::string command = "ForceOffline";
    translateRedfishDriveState(command, command);
    EXPECT_EQ(command, "forceoffline");
    command = "online";
    translateRedfishDriveState(command, command);
    EXPECT_EQ(command, "online");
    std::string out = "kept";
    translateRedfishDriveState("Sideways", out);
    EXPECT_EQ(out, "kept");
    translateRedfishDriveState("TRVKDrive.MakeOffline", out);
    EXPECT_EQ(out, "offline");
}

class RedfishCreation : public HandlerDatabaseTest {
protected:
    static constexpr const char* REQUEST =
        R"({"Name":"db","RAIDType":"RAID5","PhysicalDisks":[{"A":[1,2,3]}],)"
        R"("OptimumIOSizeBytes":65536,"CapacityBytes":10737418240,"ReadMode":"ReadAhead",)"
        R"("WriteMode":"WriteBack","CacheMode":"Directed","DriveCacheMode":"Unchanged",)"
        R"("InitMode":"Fast"})";

    static std::string translated(const std::string& source, int adapter = 0) {
        return toSortedJson(translateRedfishLogicalDrive(source, adapter, -1));
    }

    static std::string with(const std::string& member, const std::string& value) {
        std::string source = REQUEST;
        const size_t at = source.find("\"" + member + "\":");
        const size_t start = at + member.size() + 3;
        size_t end = start;
        int depth = 0;
        while (end < source.size() && (depth > 0 || (source[end] != ',' && source[end] != '}'))) {
            depth += source[end] == '[' ? 1 : source[end] == ']' ? -1 : 0;
            ++end;
        }
        return source.replace(start, end - start, value);
    }
};

TEST_F(RedfishCreation, TranslatesTheRequestOfAnotherVendorByteForByte) {
    addAdapter(0, -1, 10, "1000");
    EXPECT_EQ(translated(REQUEST),
              R"({"flags":{"cache_mode":"direct","disk_cache_mode":"unchanged",)"
              R"("init_mode":"fast_initialization","name":"db","read_mode":"read_ahead",)"
              R"("write_mode":"write_back"},"pdIDs":[1,2,3],"raid":"5","size":10240,"span":1,)"
              R"("stripe":"64kb"})");
}

TEST_F(RedfishCreation, TakesTheParityInitialisationOfMicrosemiControllers) {
    addAdapter(0, -1, 10, "9005");
    EXPECT_EQ(translated(REQUEST),
              R"({"flags":{"cache_mode":"direct","disk_cache_mode":"unchanged",)"
              R"("name":"db","parity_initialization_type":"default","read_mode":"read_ahead",)"
              R"("write_mode":"write_back"},"pdIDs":[1,2,3],"raid":"5","size":10240,"span":1,)"
              R"("stripe":"64kb"})");
}

TEST_F(RedfishCreation, EndsAtTheFirstMemberItCannotTranslate) {
    addAdapter(0, -1, 10, "1000");
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        // CacheMode is visited first: nothing was translated before it.
        {with("CacheMode", R"("Direct")"), "null"},
        // WriteMode is visited last: everything else stays.
        {with("WriteMode", R"("Unknown")"),
         R"({"flags":{"cache_mode":"direct","disk_cache_mode":"unchanged",)"
         R"("init_mode":"fast_initialization","name":"db","read_mode":"read_ahead"},)"
         R"("pdIDs":[1,2,3],"raid":"5","size":10240,"span":1,"stripe":"64kb"})"},
        {R"({"RAIDType":"RAID3","OptimumIOSizeBytes":1000})", R"({"raid":"","stripe":"0kb"})"},
        {R"({"PhysicalDisks":[{"A":[1]},{"B":[3,"x"],"C":[]}]})", R"({"pdIDs":[1,3],"span":3})"},
        {R"({"PhysicalDisks":[]})", R"({"span":0})"},
        {R"({"Name":5,"RAIDType":"RAID0"})", "null"},
        {R"([1,2])", "null"},
        {"not json", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translated(c.source), c.expected) << c.source;
    // An adapter that is not in the database ends the translation at "InitMode".
    EXPECT_EQ(translated(R"({"InitMode":"Fast","Name":"x"})", 7), "null");
}

TEST_F(RedfishCreation, PassesDriveNumbersThatAreNoDriveNumberOnUnchanged) {
    // Neither wrapped (4294967297 is not drive 1) nor cut (2.9 is not drive 2): the creation's
    // reader of "pdIDs" refuses them.
    EXPECT_EQ(translated(R"({"PhysicalDisks":[{"A":[1,4294967297,2.9,-1]}]})"),
              R"({"pdIDs":[1,4294967297,2.9,-1],"span":1})");
}

} // namespace
