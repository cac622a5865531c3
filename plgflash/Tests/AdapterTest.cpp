// The adapter and drive objects built from a device record: health bits, status, events, names,
// sizes and PCI locations, and the poll interval read from the settings.
#include "NVMeSimulator.h"
#include "plgflash.h"
#include "plgflashAdapter.h"
#include "plgflashDevices.h"
#include "plgflashModule.h"
#include "plgflashPhysicalDrive.h"

#include "Storage.h"

#include <gtest/gtest.h>

namespace {

using namespace NAMESPACE_plgflash;
using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;

class AdapterFill : public ::testing::Test {
protected:
    // Every trace line of the plugin is written, so that their formats run with their arguments.
    void SetUp() override { MODULE_INFO.SetTrcPoints(0xFFFFFFFF); }
    void TearDown() override { MODULE_INFO.SetTrcPoints(0); }

    // A device record of the drive, queried once.
    NVMeDevice& Device(const SimDrive& drive) {
        machine.Write({drive});
        EXPECT_TRUE(devices.scan());
        EXPECT_TRUE(devices[0].queryAll());
        return devices[0];
    }

    CNVMeAdapter Adapter(const SimDrive& drive) {
        CNVMeAdapter adapter;
        adapter.Fill(0, Device(drive), {});
        return adapter;
    }

    static SimDrive Duvuz(const std::string& model) {
        SimDrive drive;
        drive.vendorId = 0x8086;
        drive.model = model;
        return drive;
    }

    static const PI::CProperty* Find(const std::vector<PI::CProperty>& list, std::int32_t id) {
        for (const PI::CProperty& property : list) {
            if (property.GetID() == id) {
                return &property;
            }
        }
        return nullptr;
    }

    CNVMeSimulator machine;
    NVMeDevices devices;
};

TEST_F(AdapterFill, ReadsTemperatureAndTakesZeroKelvinAsNoReading) {
    SimDrive drive;
    drive.model = "SAMSUNG MZPLL1T6HAJQ-00005"; // an add-in card shows the chip temperature
    EXPECT_FLOAT_EQ(Adapter(drive).m_Temperature, 45.0f);

    drive.temperatureK = 0;
    CNVMeAdapter adapter = Adapter(drive);
    EXPECT_EQ(adapter.m_Temperature, NO_TEMPERATURE);
    std::vector<PI::CProperty> properties;
    adapter.GetProperties(1, properties);
    EXPECT_EQ(Find(properties, PI::PROP_CHIP_TEMPERATURE), nullptr);
    CNVMePhysicalDrive disk;
    disk.Fill(devices[0], adapter);
    RaidDataModels::PD record;
    disk.SetDatabaseObjectProperties(record);
    EXPECT_EQ(record.temperature, RaidDataModels::PD().temperature);
}

// A size or temperature that no device reports (all ones of a byte count in megabytes, absolute
// zero) is unknown in the drive's row, as on the command line; reported ones are stored.
TEST_F(AdapterFill, TheDrivesRowStoresReadingsNoDeviceReportsAsUnknown) {
    struct Case {
        std::uint64_t size;
        float temperature;
        std::string storedSize, storedTemperature;
    };
    for (const Case& c : {Case{~std::uint64_t{0} >> 20, -273.0F, "NULL", "NULL"},
                          Case{381554, 36.0F, "381554", "36"}}) {
        CNVMePhysicalDrive disk;
        disk.m_Model = "DUVUZ SSDPE2KX040T8";
        disk.m_PhysicalSize = c.size;
        disk.m_ConfigurableSize = c.size;
        disk.m_Temperature = c.temperature;
        RaidDataModels::PD record;
        disk.SetDatabaseObjectProperties(record);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::physicalSize),
                  c.storedSize);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::configSize),
                  c.storedSize);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::temperature),
                  c.storedTemperature);
    }
}

TEST_F(AdapterFill, AddsTheTemperatureBandsOfTheVendorPage) {
    struct Case {
        int hottest, reference;
        std::uint32_t bits;
    } cases[] = {{90, 10, 0x240}, {94, 10, 0x280}, {88, 10, 0x20}, {87, 10, 0}, {5, 10, 0}};
    for (const Case& c : cases) {
        SimDrive drive = Duvuz("DUVUZ SSDPF21Q400GB");
        drive.pages[0xC5] = {{0, c.hottest}, {104, c.reference}};
        const CNVMeAdapter adapter = Adapter(drive);
        EXPECT_EQ(adapter.m_WarningBits, c.bits) << c.hottest << " " << c.reference;
        EXPECT_EQ(adapter.m_Status, PI::VAL_WARNING) << "no CAh page: EA reads 0";
    }
}

TEST_F(AdapterFill, AnUnreadableVendorPageAddsNothing) {
    SimDrive drive = Duvuz("DUVUZ SSDPF21Q400GB");
    drive.pages[0xC5] = {{0, 94}, {104, 10}};
    drive.pages[0xCA] = {{27, 5}, {99, 90}};
    drive.fail = {"pages"};
    const CNVMeAdapter adapter = Adapter(drive);
    EXPECT_EQ(adapter.m_WarningBits, 0u);
    EXPECT_EQ(adapter.m_EANormalized, 100u);
    EXPECT_EQ(adapter.m_Status, PI::VAL_OK);
    EXPECT_EQ(adapter.m_WriteThrottling, PI::VAL_NONE);
}

TEST_F(AdapterFill, SetsStatusAndReasonsFromTheCriticalWarningByte) {
    SimDrive drive;
    drive.criticalWarning = 0x02;
    CNVMeAdapter adapter = Adapter(drive);
    EXPECT_EQ(adapter.m_Status, PI::VAL_WARNING);
    EXPECT_EQ(adapter.m_AdditionalStatus, std::vector<int>{PI::VAL_TEMPERATURE_ABOVE_WARN});

    drive.criticalWarning = 0x06;
    adapter = Adapter(drive);
    EXPECT_EQ(adapter.m_Status, PI::VAL_FAILED);
    EXPECT_EQ(adapter.m_AdditionalStatus,
              (std::vector<int>{PI::VAL_TEMPERATURE_ABOVE_WARN, PI::VAL_RELIABILITY_DEGRADED}));

    CNVMePhysicalDrive disk;
    disk.Fill(devices[0], adapter);
    EXPECT_EQ(disk.m_Status, PI::VAL_FAILED);
}

TEST_F(AdapterFill, DerivesWriteThrottlingWearAndEnduranceFromTheVendorPages) {
    struct Case {
        int ea;
        unsigned critical;
        std::int32_t throttling;
        std::int32_t status;
    } cases[] = {{100, 0, PI::VAL_NONE, PI::VAL_OK},
                 {90, 0, PI::VAL_PARTIAL, PI::VAL_WARNING},
                 {90, 0x08, PI::VAL_COMPLETE, PI::VAL_FAILED}};
    for (const Case& c : cases) {
        SimDrive drive = Duvuz("DUVUZ SSDPED1K375GA");
        drive.criticalWarning = c.critical;
        drive.pages[0xCA] = {{27, 3}, {99, c.ea}};
        const CNVMeAdapter adapter = Adapter(drive);
        EXPECT_EQ(adapter.m_WriteThrottling, c.throttling) << c.ea;
        EXPECT_EQ(adapter.m_Status, c.status) << c.ea;
        EXPECT_EQ(adapter.m_ADNormalized, 97u);
    }
    EXPECT_EQ(Adapter(Duvuz("DUVUZ SSDPE2KX010T8")).m_RatedEndurance, 1920u);
    EXPECT_EQ(Adapter(SimDrive()).m_RatedEndurance, 8760u);
}

TEST_F(AdapterFill, RaisesAnEventForEachNewlySetBitAndNormalWhenAllClear) {
    CNVMeAdapter old;
    CNVMeAdapter newer;
    old.m_Name = "NVMe PCI Adapter (S1)";
    std::vector<PI::CEvent> events;
    old.m_WarningBits = 0x210;
    newer.m_WarningBits = 0;
    old.Update(newer, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTRL_NORMAL);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);

    events.clear();
    old.m_WarningBits = 0;
    newer.m_WarningBits = 0x41;
    old.Update(newer, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING);
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_CTRL_NEAR_WEARING_OUT);
    EXPECT_EQ(events[1].GetSource(), "NVMe PCI Adapter (S1)");
    EXPECT_EQ(old.GetChangeCount(), 2u);
}

TEST_F(AdapterFill, EachControllerTakesTheAddressOfItsOwnFunction) {
    SimDrive first;
    first.serial = "A";
    SimDrive second;
    second.controller = "nvme1";
    second.disk = "nvme1n1";
    second.address = "0000:3c:00.0";
    second.serial = "B";
    machine.Write({first, second});
    ASSERT_TRUE(devices.scan());
    ASSERT_EQ(devices.size(), 2u);
    CNVMeAdapter adapters[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(devices[i].queryAll());
        adapters[i].Fill(i, devices[i], {});
    }
    EXPECT_EQ(adapters[0].m_Location, "PCI:Bus=59&Device=0&Function=0");
    EXPECT_EQ(adapters[1].m_Location, "PCI:Bus=60&Device=0&Function=0");
    EXPECT_NE(adapters[0].m_GlobalAdapterNumber, adapters[1].m_GlobalAdapterNumber);
}

TEST_F(AdapterFill, NamesAndSizesTheDrive) {
    SimDrive drive = Duvuz("DUVUZ SSDPE2KX040T8");
    drive.marketing = "Duvuz SSD DC P4510 Series";
    drive.blocks = 400088457216ULL / 512;
    NVMeDevice& device = Device(drive);
    CNVMeAdapter adapter;
    adapter.Fill(0, device, {});
    CNVMePhysicalDrive disk;
    disk.Fill(device, adapter);
    EXPECT_EQ(disk.m_Name, "Duvuz SSD DC P4510 SSDPE2KX040T8");
    EXPECT_EQ(disk.m_PhysicalSize, 381554u);
    EXPECT_EQ(disk.m_ConfigurableSize, 381554u);
    EXPECT_EQ(disk.m_Location, "PCI:Bus=59&Device=0&Function=0&ID=0");

    SimDrive samsung;
    samsung.lbaShift = 12;
    samsung.blocks = 1000;
    NVMeDevice& other = Device(samsung);
    adapter.Fill(0, other, {});
    disk.Fill(other, adapter);
    EXPECT_EQ(disk.m_Name, "SAMSUNG MZWLL1T6HAJQ-00005");
    EXPECT_EQ(disk.m_BlockSize, 4096u);
    std::vector<PI::CProperty> properties;
    disk.GetProperties(PI::PROP_PRODUCT, properties);
    ASSERT_EQ(properties.size(), 1u);
    std::string product;
    properties[0].GetValue(product);
    EXPECT_EQ(product, "MZWLL1T6HAJQ-00005");
}

TEST_F(AdapterFill, ShowsLifetimeAndHoursOnlyWithPowerOnHours) {
    SimDrive drive;
    CNVMeAdapter adapter = Adapter(drive);
    std::vector<PI::CProperty> properties;
    adapter.GetProperties(1, properties);
    ASSERT_NE(Find(properties, PI::PROP_POWERON_HOURS), nullptr);
    const PI::CProperty* lifetime = Find(properties, PI::PROP_ESTIMATED_LIFETIME);
    ASSERT_NE(lifetime, nullptr);
    std::string date;
    lifetime->GetValue(date);
    EXPECT_EQ(date.size(), 10u) << date;

    drive.powerOnHours = NONE_64;
    adapter = Adapter(drive);
    adapter.GetProperties(1, properties);
    EXPECT_EQ(Find(properties, PI::PROP_POWERON_HOURS), nullptr);
    EXPECT_EQ(Find(properties, PI::PROP_ESTIMATED_LIFETIME), nullptr);
}

} // namespace
