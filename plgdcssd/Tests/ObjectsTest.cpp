// The adapter and the drive as values: what they derive from a drive record (status, throttling,
// product, endurance, name, sizes), the properties they show, the events of their updates and the
// rows they write.
#include "plgdcssdAdapter.h"
#include "plgdcssdPhysicalDrive.h"

#include "PropertyValueNameMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NAMESPACE_plgdcssd;

// An add-in card of a model that the rated-endurance list names (14,600 TB), worn by 10 percent.
CMDEMU_DRIVE_INFO Record(const std::string& model = "DUVUZ SSDPEDMD800G4C") {
    CMDEMU_DRIVE_INFO record;
    record.Index = 0;
    record.Number = 1;
    record.SerialNumber = "CVFT1";
    record.ModelNumber = model;
    record.ProductFamily = "Duvuz SSD DC P3700 Series";
    record.ControllerService = "no-such-driver";
    record.DevicePath = "\\\\.\\PHYSICALDRIVE1";
    record.Firmware = "8DV101H0";
    record.SectorSize = 512;
    record.Health.CurrentTemperature = 35;
    record.Health.PowerOnHours = 1000;
    record.Health.DataUnitsWritten = 2000;
    record.Health.WearNormalized = 90;
    return record;
}

std::vector<std::int32_t> Messages(const std::vector<PI::CEvent>& events) {
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    return messages;
}

const PI::CProperty* Find(const std::vector<PI::CProperty>& properties, std::int32_t id) {
    for (const PI::CProperty& property : properties) {
        if (property.GetID() == id) {
            return &property;
        }
    }
    return nullptr;
}

std::vector<PI::CProperty> Properties(CDuvuzSSDAdapter& adapter, std::int32_t id = 1) {
    std::vector<PI::CProperty> properties;
    EXPECT_EQ(adapter.GetAdapterProperties(properties, id), PI::ERR_SUCCESS);
    return properties;
}

TEST(DcssdAdapter, TheHealthFlagsCountOnlyWithACriticalWarning) {
    const struct {
        std::uint32_t warnings;
        bool spare, backup, reliability, readOnly;
        std::uint64_t throttle;
        std::int32_t status;
        std::vector<std::int32_t> additional;
        std::int32_t throttling;
    } cases[] = {
        {0x11,
         true,
         true,
         false,
         false,
         100,
         PI::VAL_FAILED,
         {PI::VAL_NEAR_WEARING_OUT, PI::VAL_INTERNAL_ERROR},
         PI::VAL_NONE},
        {0, true, true, false, false, 100, PI::VAL_OK, {}, PI::VAL_NONE},
        {0x01,
         true,
         false,
         false,
         false,
         100,
         PI::VAL_WARNING,
         {PI::VAL_NEAR_WEARING_OUT},
         PI::VAL_NONE},
        {0x04,
         false,
         false,
         true,
         true,
         100,
         PI::VAL_FAILED,
         {PI::VAL_RELIABILITY_DEGRADED, PI::VAL_COMPLETE_WRITE_THROTTLING},
         PI::VAL_NONE},
        {0x20, false, false, false, false, 100, PI::VAL_OK, {}, PI::VAL_NONE},
        {0, false, false, false, false, 99, PI::VAL_WARNING, {}, PI::VAL_PARTIAL},
        {0, false, false, false, true, 99, PI::VAL_WARNING, {}, PI::VAL_COMPLETE},
        {0x10,
         false,
         true,
         false,
         false,
         50,
         PI::VAL_FAILED,
         {PI::VAL_INTERNAL_ERROR},
         PI::VAL_PARTIAL},
        {0, false, false, false, false, 101, PI::VAL_OK, {}, PI::VAL_COMPLETE},
    };
    int row = 0;
    for (const auto& c : cases) {
        CMDEMU_DRIVE_INFO record = Record();
        record.Health.CriticalWarnings = c.warnings;
        record.Health.SpareBelowThreshold = c.spare;
        record.Health.VolatileBackupFailed = c.backup;
        record.Health.ReliabilityDegraded = c.reliability;
        record.Health.ReadOnly = c.readOnly;
        record.Health.ThrottleNormalized = c.throttle;
        const CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
        EXPECT_EQ(adapter.m_Status, c.status) << row;
        EXPECT_EQ(adapter.m_AdditionalStatus, c.additional) << row;
        EXPECT_EQ(adapter.m_WriteThrottling, c.throttling) << row;
        ++row;
    }
}

TEST(DcssdAdapter, TakesItsIdentityFromTheRecord) {
    CMDEMU_DRIVE_INFO record = Record();
    record.DriverMajorVersion = "2";
    record.DriverMinorVersion = "1";
    record.Bootloader = "";
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
    EXPECT_EQ(adapter.GetType(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(adapter.m_Vendor, "DUVUZ");
    EXPECT_EQ(adapter.m_OSDevice, ".PHYSICALDRIVE1");
    EXPECT_EQ(adapter.m_DriverVersion, "2.1");
    EXPECT_EQ(adapter.m_ChipTemperature, 35.0f);
    EXPECT_EQ(adapter.m_RatedEndurance, 14600u);
    const std::vector<PI::CProperty> properties = Properties(adapter);
    std::string text;
    Find(properties, PI::PROP_PRODUCT)->GetValue(text);
    EXPECT_EQ(text, "SSDPEDMD800G4C");
    EXPECT_EQ(Find(properties, PI::PROP_BOOTLOADER_VERSION), nullptr);
    int value = 0;
    std::vector<int> choices;
    Find(properties, PI::PROP_HARDWARE_TYPE)->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_PCI_EXPRESS_SSD_AIC);
    ASSERT_NE(Find(properties, PI::PROP_CHIP_TEMPERATURE), nullptr);
    EXPECT_NE(Find(properties, PI::PROP_ESTIMATED_LIFETIME), nullptr);
    EXPECT_EQ(Find(properties, PI::PROP_ADDITIONAL_STATUS), nullptr);
    EXPECT_EQ(Find(properties, PI::PROP_STATUS)->GetIconPathID(), 24000);

    // Without the driver's numbers the version is unknown and left out.
    record.DriverMinorVersion = "";
    EXPECT_EQ(CDuvuzSSDAdapter::FromRecord(record).m_DriverVersion, "");
}

TEST(DcssdAdapter, ASmallFormFactorDriveShowsNoChipTemperature) {
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(Record("DUVUZ SSDPE2MD800G4"));
    const std::vector<PI::CProperty> properties = Properties(adapter);
    int value = 0;
    std::vector<int> choices;
    Find(properties, PI::PROP_HARDWARE_TYPE)->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_PCI_EXPRESS_SSD_SFF);
    EXPECT_EQ(Find(properties, PI::PROP_CHIP_TEMPERATURE), nullptr);
    RaidDataModels::Adapter row;
    adapter.SetDatabaseAdapterProperties(row);
    EXPECT_EQ(row.hardwareType, "PCI_EXPRESS_SSD_SFF");
    EXPECT_EQ(row.chipTemperature, RaidDataModels::Adapter().chipTemperature);
    EXPECT_EQ(ProductText("duvuz SSDPE2KE016T7"), "SSDPE2KE016T7");
    EXPECT_EQ(ProductText("OTHER SSDPE2KE016T7"), "OTHER SSDPE2KE016T7");
}

TEST(DcssdAdapter, TheEnduranceShareIsWholeTebibytesWrittenOfTheRatedEndurance) {
    CMDEMU_DRIVE_INFO record = Record();
    record.Health.DataUnitsWritten = 4294967296ULL;
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
    ASSERT_EQ(adapter.m_RatedEndurance, 14600u);
    EXPECT_EQ(adapter.RatedEndurancePercent(), 13u);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    Find(Properties(adapter), PI::PROP_RATED_ENDURANCE_PERCENT)
        ->GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 13);
    EXPECT_EQ(maximum, 100);

    // A model of no row of the list: rated 1, the share is the whole tebibytes times 100.
    record.ModelNumber = "DUVUZ SSDPE2XX999";
    adapter = CDuvuzSSDAdapter::FromRecord(record);
    EXPECT_EQ(adapter.m_RatedEndurance, 1u);
    EXPECT_EQ(adapter.RatedEndurancePercent(), 2000u * 100u);
}

TEST(DcssdAdapter, AnUnknownValueLeavesItsPropertyOut) {
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(Record());
    adapter.m_PowerOnHours = UNKNOWN_COUNT;
    adapter.m_DataUnitsWritten = UNKNOWN_COUNT;
    adapter.m_ChipTemperature = -1;
    adapter.m_FirmwareVersion.clear();
    adapter.m_DataUnitsRead = 2;
    const std::vector<PI::CProperty> properties = Properties(adapter);
    for (const std::int32_t id :
         {PI::PROP_POWERON_HOURS, PI::PROP_ESTIMATED_LIFETIME, PI::PROP_BYTES_WRITTEN,
          PI::PROP_RATED_ENDURANCE_PERCENT, PI::PROP_CHIP_TEMPERATURE, PI::PROP_FIRMWARE_VERSION}) {
        EXPECT_EQ(Find(properties, id), nullptr) << id;
    }
    EXPECT_NE(Find(properties, PI::PROP_BYTES_READ), nullptr);
    // Asked for by its id, a property left out gives an empty list.
    EXPECT_TRUE(Properties(adapter, PI::PROP_FIRMWARE_VERSION).empty());
    EXPECT_EQ(Properties(adapter, PI::PROP_SERIAL_NUMBER).size(), 1u);
}

TEST(DcssdAdapter, RaisesAnEventForEachWarningBitThatCameOn) {
    const struct {
        std::uint32_t before;
        std::uint32_t after;
        std::vector<std::int32_t> messages;
    } cases[] = {
        {0, 0, {}},
        {0x40, 0, {PI::EVT_CTRL_NORMAL}},
        {0x20,
         0x240,
         {PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING, PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR}},
        {0,
         0x2F5,
         {PI::EVT_CTRL_INTERNAL_ERROR, PI::EVT_CTRL_RELIABILITY_DEGRADED,
          PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING, PI::EVT_CTRL_MAXIMUM_WRITE_THROTTLING,
          PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN, PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR,
          PI::EVT_CTRL_NEAR_WEARING_OUT}},
        {0x05, 0x04, {}},
        {0x02, 0x08, {}},
    };
    for (const auto& c : cases) {
        CDuvuzSSDAdapter stored = CDuvuzSSDAdapter::FromRecord(Record());
        stored.SetID(0x0135000000000001ULL);
        stored.m_Name = "Duvuz PCIe Device Adapter (CVFT1)";
        stored.m_CriticalWarnings = c.before;
        CDuvuzSSDAdapter fresh = stored;
        fresh.m_CriticalWarnings = c.after;
        std::vector<PI::CEvent> events;
        stored.Update(fresh, events);
        EXPECT_EQ(Messages(events), c.messages) << c.before << " -> " << c.after;
        EXPECT_EQ(stored.GetChangeCount(), 1u);
        for (const PI::CEvent& event : events) {
            EXPECT_EQ(event.GetID(), 0x0135000000000001ULL);
            EXPECT_EQ(event.GetSource(), "Duvuz PCIe Device Adapter (CVFT1)");
            EXPECT_EQ(event.GetPlaceHolder1(), "Duvuz PCIe Device Adapter (CVFT1)");
        }
    }
    CDuvuzSSDAdapter stored = CDuvuzSSDAdapter::FromRecord(Record());
    CDuvuzSSDAdapter fresh = stored;
    fresh.m_CriticalWarnings = 0x11;
    std::vector<PI::CEvent> events;
    stored.Update(fresh, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_CTRL_NEAR_WEARING_OUT);
}

TEST(DcssdAdapter, ANewLifetimeDateAloneIsNoChange) {
    const CDuvuzSSDAdapter stored = CDuvuzSSDAdapter::FromRecord(Record());
    CDuvuzSSDAdapter fresh = stored;
    fresh.m_EstimatedLifetime = "2099-01-01";
    EXPECT_TRUE(stored == fresh);
    fresh.m_PowerOnHours += 1;
    EXPECT_FALSE(stored == fresh);
}

TEST(DcssdDrive, TakesItsNameSizesAndStatusFromTheRecordAndAdapter) {
    CMDEMU_DRIVE_INFO record = Record("DUVUZ SSDPE2MD800G4");
    record.MaximumLBA = 1000;
    record.SectorSize = 4096;
    record.NativeMaxLBA = 2000;
    record.Health.PhysicalSize = 3ULL << 30;
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
    const CDuvuzSSDPhysicalDrive drive = CDuvuzSSDPhysicalDrive::FromRecord(record, adapter);
    EXPECT_EQ(drive.m_Name, "Duvuz SSD DC P3700: SSDPE2MD800G4");
    EXPECT_EQ(drive.m_FormattedSize, 3u);
    EXPECT_EQ(drive.m_FormattedPercentage, 50u);
    EXPECT_EQ(drive.m_PhysicalSize, 3072u);
    EXPECT_EQ(drive.m_ConfigurableSize, 3072u);
    EXPECT_EQ(drive.m_BlockSize, 4096);
    EXPECT_EQ(drive.m_Status, PI::VAL_AVAILABLE);

    record.NativeMaxLBA = 0;
    record.Health.PhysicalSize = 0;
    const CDuvuzSSDPhysicalDrive empty = CDuvuzSSDPhysicalDrive::FromRecord(record, adapter);
    EXPECT_EQ(empty.m_FormattedPercentage, 0u);
    EXPECT_EQ(empty.m_PhysicalSize, 0u);

    record.NativeMaxLBA = 0;
    record.Health.PhysicalSize = 8ULL << 20;
    // 3 MiB formatted of 8.
    EXPECT_EQ(CDuvuzSSDPhysicalDrive::FromRecord(record, adapter).m_FormattedPercentage, 37u);
    record.Health.PhysicalSize = 2ULL << 20;
    record.MaximumLBA = 512; // 2 MiB in 4096-byte blocks
    EXPECT_EQ(CDuvuzSSDPhysicalDrive::FromRecord(record, adapter).m_FormattedPercentage, 100u);
}

TEST(DcssdDrive, ShowsATemperatureOnlyWhenItsNameBeginsWithSSD) {
    CMDEMU_DRIVE_INFO record = Record("DUVUZ SSDPED1K375GA");
    record.ProductFamily = "Duvuz Optane(TM) SSD DC P4800X Series";
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
    CDuvuzSSDPhysicalDrive drive = CDuvuzSSDPhysicalDrive::FromRecord(record, adapter);
    EXPECT_EQ(drive.m_Name, "Duvuz Optane(TM) SSD DC P4800X: SSDPED1K375GA");
    std::vector<PI::CProperty> properties;
    drive.GetPhysicalDriveProperties(properties, 1);
    EXPECT_EQ(properties.size(), 14u);
    EXPECT_EQ(Find(properties, PI::PROP_TEMPERATURE), nullptr);
    drive.m_Name = "SSD x";
    drive.GetPhysicalDriveProperties(properties, 1);
    ASSERT_NE(Find(properties, PI::PROP_TEMPERATURE), nullptr);
    float temperature = 0;
    Find(properties, PI::PROP_TEMPERATURE)->GetValue(temperature);
    EXPECT_EQ(temperature, 35.0f);
}

TEST(DcssdDrive, FollowsItsAdaptersStatusAndOffersNoOperation) {
    const struct {
        std::int32_t adapterStatus;
        std::int32_t driveStatus;
        PI::_ERROR_CODE formatCheck;
    } cases[] = {
        {PI::VAL_OK, PI::VAL_AVAILABLE, PI::ERR_SUCCESS},
        {PI::VAL_WARNING, PI::VAL_AVAILABLE, PI::ERR_SUCCESS},
        {PI::VAL_FAILED, PI::VAL_FAILED, PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(Record());
        adapter.m_Status = c.adapterStatus;
        const CDuvuzSSDPhysicalDrive drive = CDuvuzSSDPhysicalDrive::FromRecord(Record(), adapter);
        EXPECT_EQ(drive.m_Status, c.driveStatus);
        PI::COperation format;
        format.SetID(PI::OP_FORMAT_DEVICE);
        EXPECT_EQ(drive.CheckPhysicalDriveOperation(format), c.formatCheck);
        PI::COperation other;
        other.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(drive.CheckPhysicalDriveOperation(other), PI::ERR_SUCCESS);
        std::vector<PI::COperation> operations(2);
        EXPECT_EQ(drive.GetPhysicalDriveOperations(operations), PI::ERR_SUCCESS);
        EXPECT_TRUE(operations.empty());
    }
}

TEST(DcssdDrive, ANewFormatRaisesItsEvent) {
    const CDuvuzSSDAdapter adapter = [] {
        CDuvuzSSDAdapter made = CDuvuzSSDAdapter::FromRecord(Record());
        made.m_Name = "Duvuz PCIe Device Adapter (CVFT1)";
        return made;
    }();
    const struct {
        std::int32_t blockSize;
        std::uint64_t formattedSize;
        bool event;
    } cases[] = {{512, 100, false}, {4096, 100, true}, {512, 99, true}};
    for (const auto& c : cases) {
        CDuvuzSSDPhysicalDrive stored = CDuvuzSSDPhysicalDrive::FromRecord(Record(), adapter);
        stored.SetID(0x0135000000000002ULL);
        stored.m_BlockSize = 512;
        stored.m_FormattedSize = 100;
        CDuvuzSSDPhysicalDrive fresh = stored;
        fresh.m_BlockSize = c.blockSize;
        fresh.m_FormattedSize = c.formattedSize;
        std::vector<PI::CEvent> events;
        stored.Update(fresh, adapter, events);
        EXPECT_EQ(stored.GetChangeCount(), 1u);
        ASSERT_EQ(events.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PD_FORMAT_CHANGED);
            EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
            EXPECT_EQ(events[0].GetID(), 0x0135000000000002ULL);
            EXPECT_EQ(events[0].GetSource(), stored.m_Name);
            EXPECT_EQ(events[0].GetPlaceHolder1(), "Duvuz PCIe Device Adapter (CVFT1)");
            EXPECT_EQ(events[0].GetPlaceHolder2(), stored.m_Name);
        }
    }
}

TEST(DcssdDrive, ItsRowCarriesItsAdaptersHealth) {
    CMDEMU_DRIVE_INFO record = Record();
    record.Health.DataUnitsWritten = 4294967296ULL;
    record.Health.DataUnitsRead = 2;
    CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
    adapter.m_GlobalAdapterNumber = 0x5e0000;
    CDuvuzSSDPhysicalDrive drive = CDuvuzSSDPhysicalDrive::FromRecord(record, adapter);
    drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    const struct {
        std::int32_t threshold;
        int stored;
    } thresholds[] = {{150, 100}, {-5, 0}, {10, 10}};
    for (const auto& t : thresholds) {
        adapter.m_ReserveWarningThreshold = t.threshold;
        RaidDataModels::PD row;
        CDuvuzSSDDriveRow(drive, &adapter).SetDatabasePDProperties(row);
        EXPECT_EQ(row.reserveSpaceWarningThreshold, t.stored);
        EXPECT_EQ(row.mediaType, "SSD");
        EXPECT_EQ(row.type, "PCI_EXPRESS");
        EXPECT_EQ(row.status, "AVAILABLE");
        EXPECT_EQ(row.osDevice, ".PHYSICALDRIVE1");
        EXPECT_EQ(row.powerOnHours, 1000);
        EXPECT_EQ(row.totalDataRead, 1000);
        EXPECT_EQ(row.totalDataWritten, static_cast<double>((4294967296ULL * 512000) >> 10));
        EXPECT_EQ(row.ratedEndurancePercent, 13);
        EXPECT_EQ(row.writeThrottling, PI::VAL_NONE);
        EXPECT_EQ(row.globalAdapterNumber, 0x5e0000);
    }
}

} // namespace
