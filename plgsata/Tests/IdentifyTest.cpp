// The text rule of IDENTIFY strings and the properties of a drive built by hand.
#include "plgsataPhysicalDrive.h"

#include "Storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

using namespace NAMESPACE_plgsata;

TEST(IdentifyString, ReadsBothByteOrdersAndCutsTrailingBlanksButNeverTheFirstCharacter) {
    const std::uint16_t words[] = {0x4142, 0x2020};
    EXPECT_EQ(ReadIdentifyString(words, 0, 1, true), "AB");
    EXPECT_EQ(ReadIdentifyString(words, 0, 1, false), "BA");
    EXPECT_EQ(ReadIdentifyString(words, 1, 1, true), " ");
    EXPECT_EQ(ReadIdentifyString(words, 1, 0, true), "");
}

TEST(PhysicalDriveProperties, HideUnknownValuesAndLeaveOutAnUnknownTemperature) {
    CAHCIPhysicalDrive drive;
    std::vector<PI::CProperty> properties;
    GetPhysicalDriveProperties(drive, properties, 1);
    // All but the temperature and the vendor, which a drive without a maker's model lacks.
    ASSERT_EQ(properties.size(), 18u);
    EXPECT_EQ(properties[12].GetID(), PI::PROP_REMAINING_RESERVE_SPACE);
    EXPECT_EQ(properties[12].GetSupportedClients(), 0u);
    int value = -1, minimum = 0, maximum = 0, step = 0;
    properties[12].GetValue(value, minimum, maximum, step);
    EXPECT_EQ(std::vector<int>({value, minimum, maximum, step}), std::vector<int>({0, 0, 100, 1}));

    GetPhysicalDriveProperties(drive, properties, PI::PROP_TEMPERATURE);
    EXPECT_TRUE(properties.empty());
    drive.m_Temperature = 35;
    GetPhysicalDriveProperties(drive, properties, PI::PROP_TEMPERATURE);
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].GetUnits(), PI::UNITS_CELSIUS);
    EXPECT_EQ(properties[0].GetSubType(), PI::SUBTYPE_ONE_DECIMAL);
}

TEST(PhysicalDriveProperties, StatusIconFollowsStatusAndMediaType) {
    const struct {
        std::int32_t status, mediaType, icon;
    } cases[] = {
        {PI::VAL_OPERATIONAL, PI::VAL_SSD, 24201},
        {PI::VAL_AVAILABLE, PI::VAL_HDD, 24081},
        {PI::VAL_AVAILABLE_SMART, PI::VAL_HDD, 24115},
        {PI::VAL_FAILED, PI::VAL_SSD, 24177},
    };
    for (const auto& c : cases) {
        CAHCIPhysicalDrive drive;
        drive.m_Status = c.status;
        drive.m_MediaType = c.mediaType;
        std::vector<PI::CProperty> properties;
        GetPhysicalDriveProperties(drive, properties, PI::PROP_STATUS);
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties[0].GetIconPathID(), c.icon) << c.status;
    }
}

TEST(PhysicalDriveRecord, StoresUnknownCountersAsNullAndWrittenBytesInKilobytes) {
    CAHCIPhysicalDrive drive;
    drive.m_DataWritten = 10240;
    drive.m_RatedEndurance = 250;
    RaidDataModels::PD record;
    SetDatabaseObjectProperties(record, drive);
    EXPECT_EQ(record.powerOnHours, RaidDataModels::NULL_INT);
    EXPECT_EQ(record.totalDataWritten, 10.0);
    EXPECT_EQ(record.ratedEndurancePercent, 100);
    EXPECT_EQ(record.wearLevelCount, 100);
    EXPECT_EQ(record.type, "SATA");
    EXPECT_EQ(record.estimatedLifetime, RaidDataModels::PD().estimatedLifetime);
}

// A size no device reports (all ones of a byte count in megabytes) is unknown in the drive's row,
// as on the command line; a reported size is stored.
TEST(PhysicalDriveRecord, StoresASizeNoDeviceReportsAsUnknown) {
    for (const auto& [size, stored] :
         {std::pair<std::uint64_t, std::string>{~std::uint64_t{0} >> 20, "NULL"},
          {~std::uint64_t{0}, "NULL"},
          {476940, "476940"}}) {
        CAHCIPhysicalDrive drive;
        drive.m_Size = size;
        RaidDataModels::PD record;
        SetDatabaseObjectProperties(record, drive);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::physicalSize), stored)
            << size;
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::configSize), stored)
            << size;
    }
}

} // namespace
