// The translation of the controllers' event records: the map from class and code to the event
// number, the placeholders each kind of record fills, the severities, and the records dropped.
#include "plgchipraidAdapter.h"
#include "plgchipraidEvents.h"

#include "Linux/MvApi_Linux.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using NAMESPACE_plgchipraid::CMarvellAdapter;
using NAMESPACE_plgchipraid::getPIEvent;
using NAMESPACE_plgchipraid::MarvellEventNumber;

struct CRecord {
    unsigned eventClass = 0;
    unsigned code = 0;
    unsigned device = 0;
    unsigned severity = 2;
    std::array<std::uint32_t, 4> parameters{};
};

std::array<std::uint8_t, MvApi::EVENT_RECORD_SIZE> Bytes(const CRecord& record) {
    std::array<std::uint8_t, MvApi::EVENT_RECORD_SIZE> bytes{};
    MvApi::Put16(bytes.data(), 0, record.eventClass);
    MvApi::Put16(bytes.data(), 2, record.code);
    MvApi::Put16(bytes.data(), 8, record.device);
    bytes[10] = static_cast<std::uint8_t>(record.severity);
    MvApi::Put(bytes.data(), 12, 4, 0x00ABCDEF);
    for (std::size_t i = 0; i < 4; ++i) {
        MvApi::Put(bytes.data(), 16 + 4 * i, 4, record.parameters[i]);
    }
    return bytes;
}

CMarvellAdapter Adapter() {
    CMarvellAdapter adapter;
    adapter.SetID(0x013C000000000001ULL);
    adapter.m_Name = "MIRAB KR200 (0)";
    return adapter;
}

std::string Name(std::int32_t number) {
    for (const auto& entry : PI::Ids::EVT_ID) {
        if (entry.id == number) {
            return entry.name;
        }
    }
    return {};
}

TEST(MarvellEvents, EveryMappedCodeHasItsOwnControllerEventNumber) {
    std::set<std::int32_t> numbers;
    int mapped = 0;
    for (std::int32_t eventClass : {0, 1, 2, 12, 7}) {
        for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
            const std::int32_t number = MarvellEventNumber(eventClass, code);
            if (number == 0) {
                continue;
            }
            ++mapped;
            numbers.insert(number);
            EXPECT_EQ(Name(number).rfind("EVT_MV_CODE_", 0), 0u) << number;
        }
    }
    EXPECT_EQ(mapped, 121);
    EXPECT_EQ(numbers.size(), 121u);
    EXPECT_EQ(*numbers.begin(), 12200);
    EXPECT_EQ(*numbers.rbegin(), 12325);
    for (std::int32_t never : {12214, 12223, 12232, 12241, 12250}) {
        EXPECT_EQ(numbers.count(never), 0u) << never;
    }
    const struct {
        std::int32_t eventClass, code, number;
    } spots[] = {
        {0, 0xFFFF, PI::EVT_MV_CODE_EVT_ERR},
        {0, 5, PI::EVT_MV_CODE_AUTO_REBUILD_OFF},
        {1, 30, 12213},
        {1, 32, 12215},
        {1, 107, 12265},
        {2, 0, PI::EVT_MV_CODE_HD_OFFLINE},
        {2, 66, 12304},
        {12, 5, PI::EVT_MV_CODE_MISC_MUTLI_BIT_ECC_ERR},
        {12, 20, 12325},
        {1, 31, 0},
        {1, 71, 0},
        {2, 9, 0},
        {0, 2, 0},
    };
    for (const auto& spot : spots) {
        EXPECT_EQ(MarvellEventNumber(spot.eventClass, spot.code), spot.number)
            << spot.eventClass << "/" << spot.code;
    }
}

TEST(MarvellEvents, PlaceholdersFollowTheKindOfRecord) {
    const struct {
        CRecord record;
        std::int32_t number;
        std::vector<std::string> placeholders; // 2 to 6
    } cases[] = {
        {{0, 0xFFFF, 0, 2, {7, 0, 0, 0}}, 12200, {"0", "7", "", "", ""}},
        {{0, 1, 3, 2, {7, 0, 0, 0}}, 12202, {"3", "", "", "", ""}},
        {{1, 36, 2, 2, {55, 0, 0, 0}}, 12219, {"2", "55", "", "", ""}},
        {{1, 100, 1, 2, {10, 20, 0, 0}}, 12258, {"1", "10", "20", "", ""}},
        {{1, 106, 1, 2, {0xAB, 0x12345678, 9, 0}}, 12264, {"1", "000000ab", "12345678", "9", ""}},
        {{1, 5, 1, 2, {1, 2, 3, 4}}, 12210, {"1", "", "", "", ""}},
        {{2, 23, 4, 2, {77, 0, 0, 0}}, 12287, {"4", "77", "", "", ""}},
        {{2, 36, 5, 2, {3, 0x11, 0, 0x28}}, 12291, {"5", "3", "11", "0", "28"}},
        {{2, 37, 5, 2, {0, 0x12345, 8, 1}}, 12292, {"5", "00000000", "00012345", "8", "00000001"}},
        {{2, 62, 6, 2, {1, 2, 3, 4}}, 12300, {"6", "00000001", "00000002", "3", "4"}},
        {{2, 0, 6, 2, {1, 2, 3, 4}}, 12266, {"6", "", "", "", ""}},
        {{12, 1, 9, 2, {42, 0, 0, 0}}, 12306, {"42", "", "", "", ""}},
        {{12, 5, 9, 2, {0x1f, 0x2a, 3, 0}}, 12310, {"1f", "2a", "3", "", ""}},
        {{12, 8, 9, 2, {5, 6, 0, 0}}, 12313, {"5", "6", "", "", ""}},
        {{12, 10, 9, 2, {5, 6, 0, 0}}, 12315, {"9", "", "", "", ""}},
        {{12, 12, 4, 2, {1, 0, 0, 0}}, 12317, {"4", "1", "", "", ""}},
        {{12, 13, 4, 2, {1, 2, 3, 0}}, 12318, {"1", "2", "3", "", ""}},
        {{12, 3, 4, 2, {1, 2, 3, 0}}, 12308, {"", "", "", "", ""}},
    };
    const CMarvellAdapter adapter = Adapter();
    for (const auto& c : cases) {
        const std::string label =
            std::to_string(c.record.eventClass) + "/" + std::to_string(c.record.code);
        PI::CEvent event;
        ASSERT_TRUE(getPIEvent(adapter, Bytes(c.record).data(), event)) << label;
        EXPECT_EQ(event.GetMessageA(), c.number) << label;
        EXPECT_EQ(event.GetID(), adapter.GetID()) << label;
        EXPECT_EQ(event.GetSource(), "MIRAB KR200 (0)") << label;
        EXPECT_EQ(event.GetPlaceHolder1(), "MIRAB KR200 (0)") << label;
        EXPECT_EQ(event.GetSequenceNumber(), 0x00ABCDEFu) << label;
        EXPECT_NE(event.GetTimeStamp(), 0u) << label;
        for (int n = 2; n <= 6; ++n) {
            EXPECT_EQ(event.GetPlaceHolder(n), c.placeholders[static_cast<std::size_t>(n - 2)])
                << label << " placeholder " << n;
        }
    }
}

TEST(MarvellEvents, SeverityComesFromTheRecordsLevel) {
    const std::pair<unsigned, std::int32_t> cases[] = {
        {0, PI::SEVERITY_DEBUG},   {1, PI::SEVERITY_DEBUG},   {2, PI::SEVERITY_INFORMATION},
        {3, PI::SEVERITY_WARNING}, {4, PI::SEVERITY_WARNING}, {5, PI::SEVERITY_ERROR},
        {7, PI::SEVERITY_ERROR},   {8, PI::SEVERITY_DEBUG},   {255, PI::SEVERITY_DEBUG},
    };
    for (const auto& [level, severity] : cases) {
        PI::CEvent event;
        ASSERT_TRUE(getPIEvent(Adapter(), Bytes({2, 0, 0, level, {}}).data(), event));
        EXPECT_EQ(event.GetSeverity(), severity) << level;
    }
}

TEST(MarvellEvents, RecordsWithoutAnEntryAreDropped) {
    for (const auto& [eventClass, code] :
         {std::pair{1u, 31u}, std::pair{7u, 0u}, std::pair{2u, 100u}, std::pair{12u, 21u}}) {
        PI::CEvent event;
        EXPECT_FALSE(getPIEvent(Adapter(), Bytes({eventClass, code, 0, 2, {}}).data(), event))
            << eventClass << "/" << code;
    }
}

} // namespace
