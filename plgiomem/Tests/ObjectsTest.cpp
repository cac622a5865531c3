// The adapter and the drive as values: what the adapter derives from its words and state, how the
// status words are debounced and which events they raise, what a copy keeps, the format a request
// asks for and the rows both write.
#include "plgiomemAdapter.h"
#include "plgiomemPhysicalDrive.h"

#include "PropertyValueNameMap.h"
#include "Storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using NAMESPACE_plgiomem::CFusionIOAdapter;
using NAMESPACE_plgiomem::CFusionIOPhysicalDrive;

std::vector<std::int32_t> Messages(const std::vector<PI::CEvent>& events) {
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    return messages;
}

CFusionIOAdapter Attached() {
    CFusionIOAdapter adapter;
    adapter.SetID(0x0130000000000001ULL);
    adapter.m_Name = "SanDisk ioDrive2 (0)";
    adapter.m_IomStateKnown = true;
    adapter.m_IomState = 2;
    adapter.DeriveStatus();
    adapter.StartHistory();
    return adapter;
}

// The new scan's adapter of the same device with these words.
CFusionIOAdapter Scanned(const CFusionIOAdapter& stored, std::uint64_t errors,
                         std::uint64_t warnings = 0, std::uint64_t info = 0,
                         std::int32_t state = 2) {
    CFusionIOAdapter fresh = stored;
    fresh.m_ErrorBits = errors;
    fresh.m_WarningBits = warnings;
    fresh.m_InfoBits = info;
    fresh.m_IomState = state;
    fresh.DeriveStatus();
    return fresh;
}

TEST(FusionIOAdapter, StatusActivityAndAdditionalStatusFollowTheWordsAndTheState) {
    const struct {
        std::uint64_t errors, warnings, info;
        bool known;
        std::int32_t state;
        std::uint64_t minimalReason;
        std::int32_t throttling;
        std::uint32_t reason;
        std::int32_t status, activity;
        std::vector<std::int32_t> additional;
    } cases[] = {
        {0, 0, 0, true, 2, 0, PI::VAL_NONE, 0, PI::VAL_OK, PI::VAL_IDLE, {PI::VAL_ATTACHED}},
        {0, 0, 0, false, 0, 0, PI::VAL_NONE, 0, PI::VAL_FAILED, PI::VAL_IDLE, {}},
        {0, 0, 0, true, 0, 0, PI::VAL_NONE, 0, PI::VAL_WARNING, PI::VAL_IDLE, {PI::VAL_DETACHED}},
        {0, 0, 0, true, 1, 0, PI::VAL_NONE, 0, PI::VAL_WARNING, PI::VAL_ATTACHING, {}},
        {0, 0, 0, true, 3, 0, PI::VAL_NONE, 0, PI::VAL_WARNING, PI::VAL_DETACHING, {}},
        {0, 0, 0, true, 4, 0, PI::VAL_NONE, 0, PI::VAL_WARNING, PI::VAL_BUSY, {}},
        {0,
         0,
         0,
         true,
         5,
         0,
         PI::VAL_NONE,
         0,
         PI::VAL_FAILED,
         PI::VAL_IDLE,
         {PI::VAL_MINIMAL_MODE}},
        {0,
         0,
         0,
         true,
         5,
         (1U << 1) | (1U << 13),
         PI::VAL_NONE,
         0,
         PI::VAL_FAILED,
         PI::VAL_IDLE,
         {PI::VAL_INSUFFICIENT_POWER, PI::VAL_GENERAL_CHANNEL_INIT_FAIL}},
        {0, 0, 0, true, 6, 0, PI::VAL_NONE, 0, PI::VAL_FAILED, PI::VAL_IDLE, {}},
        {0, 0, 0, true, 7, 0, PI::VAL_NONE, 0, PI::VAL_FAILED, PI::VAL_IDLE, {PI::VAL_STOPPED}},
        {0, 0, 0, true, 8, 0, PI::VAL_NONE, 0, PI::VAL_FAILED, PI::VAL_IDLE, {}},
        // Errors win over warnings; bits in ascending order; a detached device with an error
        // stays failed.
        {0x21,
         0x1,
         0,
         true,
         0,
         0,
         PI::VAL_NONE,
         0,
         PI::VAL_FAILED,
         PI::VAL_IDLE,
         {PI::VAL_INTERNAL_ERROR, PI::VAL_TEMPERATURE_ABOVE_ERROR, PI::VAL_DETACHED}},
        {0,
         (1U << 12) | (1U << 2),
         0x2,
         true,
         2,
         0,
         PI::VAL_NONE,
         0,
         PI::VAL_WARNING,
         PI::VAL_IDLE,
         {PI::VAL_NONOPTIMAL_PCI_BANDWIDTH, PI::VAL_RESERVES_DEPLETED, PI::VAL_UNACTIVATED_FIRMWARE,
          PI::VAL_ATTACHED}},
        // Bits beyond the tables mean nothing but still make the status.
        {1U << 20,
         0,
         0,
         true,
         2,
         0,
         PI::VAL_NONE,
         0,
         PI::VAL_FAILED,
         PI::VAL_IDLE,
         {PI::VAL_ATTACHED}},
        {0,
         0,
         0,
         true,
         2,
         0,
         PI::VAL_PARTIAL,
         9,
         PI::VAL_OK,
         PI::VAL_IDLE,
         {PI::VAL_ATTACHED, PI::VAL_THROT_GROOMER_FAILURE}},
        {0,
         0,
         0,
         true,
         2,
         0,
         PI::VAL_COMPLETE,
         1,
         PI::VAL_OK,
         PI::VAL_IDLE,
         {PI::VAL_ATTACHED, PI::VAL_THROT_BY_USER}},
        {0, 0, 0, true, 2, 0, PI::VAL_COMPLETE, 10, PI::VAL_OK, PI::VAL_IDLE, {PI::VAL_ATTACHED}},
        {0, 0, 0, true, 2, 0, PI::VAL_NONE, 3, PI::VAL_OK, PI::VAL_IDLE, {PI::VAL_ATTACHED}},
    };
    for (const auto& c : cases) {
        CFusionIOAdapter adapter;
        adapter.m_ErrorBits = c.errors;
        adapter.m_WarningBits = c.warnings;
        adapter.m_InfoBits = c.info;
        adapter.m_IomStateKnown = c.known;
        adapter.m_IomState = c.state;
        adapter.m_MinimalModeReason = c.minimalReason;
        adapter.m_WriteThrottling = c.throttling;
        adapter.m_WriteThrottlingReason = c.reason;
        adapter.DeriveStatus();
        const std::string label = "state " + std::to_string(c.state) + " errors " +
                                  std::to_string(c.errors) + " warnings " +
                                  std::to_string(c.warnings);
        EXPECT_EQ(adapter.m_Status, c.status) << label;
        EXPECT_EQ(adapter.m_Activity, c.activity) << label;
        EXPECT_EQ(adapter.m_AdditionalStatus, c.additional) << label;
    }
}

// A word seen anew is adopted, with its event, only at its third sample in a row; the status
// follows the adopted word.
TEST(FusionIOAdapter, AWordIsAdoptedAndRaisesItsEventOnlyAtTheThirdSampleInARow) {
    CFusionIOAdapter stored = Attached();
    std::vector<PI::CEvent> events;
    for (int sample = 1; sample <= 2; ++sample) {
        CFusionIOAdapter fresh = Scanned(stored, 0x10);
        stored.Update(fresh, events);
        EXPECT_EQ(fresh.m_ErrorBits, 0u) << sample;
        EXPECT_EQ(fresh.m_Status, PI::VAL_OK) << sample;
        EXPECT_TRUE(events.empty()) << sample;
        stored = fresh;
    }
    CFusionIOAdapter third = Scanned(stored, 0x10);
    const std::uint64_t before = stored.GetChangeCount();
    stored.Update(third, events);
    EXPECT_EQ(third.m_ErrorBits, 0x10u);
    EXPECT_EQ(third.m_Status, PI::VAL_FAILED);
    EXPECT_EQ(third.m_AdditionalStatus,
              (std::vector<std::int32_t>{PI::VAL_TEMPERATURE_NEAR_ERROR, PI::VAL_ATTACHED}));
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_TEMPERATURE_NEAR_ERROR});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(events[0].GetID(), stored.GetID());
    EXPECT_EQ(events[0].GetSource(), "SanDisk ioDrive2 (0)");
    EXPECT_EQ(events[0].GetPlaceHolder1(), "SanDisk ioDrive2 (0)");
    EXPECT_EQ(stored.GetChangeCount(), before + 1);
    stored = third;

    // Cleared: normal again at the third sample, once.
    events.clear();
    for (int sample = 1; sample <= 3; ++sample) {
        CFusionIOAdapter fresh = Scanned(stored, 0);
        stored.Update(fresh, events);
        stored = fresh;
    }
    EXPECT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_NORMAL});
    EXPECT_EQ(stored.m_Status, PI::VAL_OK);
}

TEST(FusionIOAdapter, ASampleSeenOnceBetweenOthersIsNeverAdopted) {
    CFusionIOAdapter stored = Attached();
    std::vector<PI::CEvent> events;
    for (std::uint64_t warnings : {0x1ULL, 0x0ULL, 0x1ULL, 0x0ULL, 0x1ULL}) {
        CFusionIOAdapter fresh = Scanned(stored, 0, warnings);
        stored.Update(fresh, events);
        EXPECT_EQ(fresh.m_WarningBits, 0u);
        EXPECT_EQ(fresh.m_Status, PI::VAL_OK);
        stored = fresh;
    }
    EXPECT_TRUE(events.empty());
}

TEST(FusionIOAdapter, BitsComingOnRaiseTheirEventsAndTheStateItsOwn) {
    const struct {
        std::uint64_t errors, warnings, info;
        std::int32_t state;
        std::vector<std::int32_t> messages;
        std::vector<std::int32_t> severities;
    } cases[] = {
        {0x3, 0, 0, 2, {10957, 10958}, {4, 4}},
        {0, (1U << 12) | 1U, 0, 2, {10967, 10979}, {3, 3}},
        {0, 0, 0x3, 2, {11086, 11087}, {2, 2}},
        {0, 0, 0, 0, {PI::EVT_CTRL_DETACHED}, {4}},
    };
    for (const auto& c : cases) {
        CFusionIOAdapter stored = Attached();
        std::vector<PI::CEvent> events;
        for (int sample = 0; sample < 3; ++sample) {
            CFusionIOAdapter fresh = Scanned(stored, c.errors, c.warnings, c.info, c.state);
            stored.Update(fresh, events);
            stored = fresh;
        }
        EXPECT_EQ(Messages(events), c.messages) << c.errors << " " << c.warnings;
        std::vector<std::int32_t> severities;
        for (const PI::CEvent& event : events) {
            severities.push_back(event.GetSeverity());
        }
        EXPECT_EQ(severities, c.severities);
    }
    // Back from detached to attached.
    CFusionIOAdapter stored = Scanned(Attached(), 0, 0, 0, 0);
    std::vector<PI::CEvent> events;
    CFusionIOAdapter fresh = Scanned(stored, 0, 0, 0, 2);
    stored.Update(fresh, events);
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_ATTACHED});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
}

TEST(FusionIOAdapter, AssignmentKeepsTheTargetsSamplesWhileACopyTakesThemAndEqualityIgnoresThem) {
    CFusionIOAdapter stored = Attached();
    stored.m_ErrorHistory = {1, 2, 3};
    stored.m_HistoryIndex = 2;
    CFusionIOAdapter fresh = Attached();
    fresh.m_SerialNumber = "SN7";
    fresh.m_Temperature = 51.5F;

    CFusionIOAdapter assigned = stored;
    EXPECT_EQ(assigned.m_ErrorHistory, stored.m_ErrorHistory);
    assigned = fresh;
    EXPECT_EQ(assigned.m_SerialNumber, "SN7");
    EXPECT_EQ(assigned.m_ErrorHistory, (std::array<std::uint64_t, 3>{1, 2, 3}));
    EXPECT_EQ(assigned.m_HistoryIndex, 2u);
    EXPECT_TRUE(assigned == fresh);

    CFusionIOAdapter copied(fresh);
    EXPECT_EQ(copied.m_ErrorHistory, fresh.m_ErrorHistory);

    // A temperature that is not a number makes the adapter differ from itself.
    CFusionIOAdapter unknown = Attached();
    unknown.m_Temperature = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(unknown == unknown);
}

TEST(FusionIOAdapter, LocateIsOfferedOnlyWithABeacon) {
    CFusionIOAdapter adapter = Attached();
    const auto ids = [&adapter] {
        std::vector<PI::COperation> operations;
        adapter.GetAdapterOperations(operations);
        std::vector<std::int32_t> found;
        for (const PI::COperation& operation : operations) {
            found.push_back(operation.GetID());
        }
        return found;
    };
    EXPECT_EQ(ids(),
              (std::vector<std::int32_t>{PI::OP_ATTACH, PI::OP_DETACH, PI::OP_FORCE_DETACH}));
    adapter.m_BeaconSupported = true;
    EXPECT_EQ(ids(),
              (std::vector<std::int32_t>{PI::OP_LOCATE_DEVICE, PI::OP_STOP_LOCATE_DEVICE,
                                         PI::OP_ATTACH, PI::OP_DETACH, PI::OP_FORCE_DETACH}));
    std::vector<PI::COperation> operations;
    adapter.GetAdapterOperations(operations);
    EXPECT_EQ(operations[4].GetConfirmationType(), 3);
    EXPECT_EQ(operations[4].GetConfirmationID(), PI::CONFIRM_FORCE_DETACH_DEVICE);
    EXPECT_EQ(operations[2].GetAccessType(), PI::ACCESS_WRITE);
    EXPECT_EQ(operations[2].GetSupportedClients(), PI::ALL_CLIENTS);
}

TEST(FusionIOAdapter, RowCarriesTheAdaptersValuesAndTheNamesOfItsStates) {
    CFusionIOAdapter adapter = Scanned(Attached(), 0, 0, 0, 0);
    adapter.m_AdapterNumber = 0x050000;
    adapter.m_BoardName = "ioDrive2";
    adapter.m_Vendor = "SanDisk";
    adapter.m_Segment = 1;
    adapter.m_Bus = 5;
    adapter.m_Location = "PCI:Segment=1&Bus=5&Device=0&Function=0";
    adapter.m_Temperature = 45.9F;
    adapter.m_FactorySizeMB = 1144409;
    RaidDataModels::Adapter record;
    adapter.SetDatabaseAdapterProperties(record);
    EXPECT_EQ(record.internalId, 0x0130000000000001LL);
    EXPECT_EQ(record.globalAdapterNumber, 0x050000);
    EXPECT_EQ(record.hostname, "localhost");
    EXPECT_EQ(record.name, "SanDisk ioDrive2 (0)");
    EXPECT_EQ(record.product, "ioDrive2");
    EXPECT_EQ(record.hardwareType, "PCI_EXPRESS_SSD_AIC");
    EXPECT_EQ(record.status, "WARNING");
    EXPECT_EQ(record.additionalStatus, std::vector<std::string>{"DETACHED"});
    EXPECT_EQ(record.activity, std::vector<std::string>{"IDLE"});
    EXPECT_EQ(record.chipTemperature, 45);
    EXPECT_EQ(record.memorySize, 1144409);
    EXPECT_EQ(record.segment, 1);
    EXPECT_EQ(record.uniqueId, "PCI:Segment=1&Bus=5&Device=0&Function=0");
    EXPECT_EQ(record.maxDiskCount, 1);
    EXPECT_EQ(record.currentPhysicalDevices, 1);
    // Versions that are not known stay unknown.
    EXPECT_EQ(record.driverVersion, RaidDataModels::NULL_TEXT);
    EXPECT_EQ(record.firmwareVersion, RaidDataModels::NULL_TEXT);

    // A size beyond the 32-bit column (here an all-ones reading) is unknown there, not -1.
    for (const auto& [size, column] : {std::pair<std::uint64_t, int>{0x7fffffffULL, 0x7fffffff},
                                       {0x80000000ULL, RaidDataModels::NULL_INT},
                                       {~0ULL >> 20, RaidDataModels::NULL_INT}}) {
        adapter.m_FactorySizeMB = size;
        adapter.SetDatabaseAdapterProperties(record);
        EXPECT_EQ(record.memorySize, column) << size;
    }
    // A temperature at or below absolute zero is no reading, and stays unknown as on the command
    // line; one just above it is stored.
    for (const auto& [temperature, column] : {std::pair<float, std::string>{-273.0F, "NULL"},
                                              {-300.0F, "NULL"},
                                              {-272.0F, "-272"},
                                              {90.0F, "90"}}) {
        adapter.m_Temperature = temperature;
        RaidDataModels::Adapter fresh;
        adapter.SetDatabaseAdapterProperties(fresh);
        EXPECT_EQ(DatabaseORM::storedLiteral(fresh, &RaidDataModels::Adapter::chipTemperature),
                  column)
            << temperature;
    }
}

CFusionIOPhysicalDrive Drive() {
    CFusionIOPhysicalDrive drive;
    drive.SetID(0x0130000000000002ULL);
    drive.m_Name = "ioDrive2 1.2TB (0)";
    drive.m_BlockSize = 512;
    drive.m_MinBlockSize = 512;
    drive.m_MaxBlockSize = 4096;
    drive.m_BlockSizeStep = 512;
    drive.m_PowerOfTwoBlockSizes = true;
    return drive;
}

PI::CProperty Choice(std::int32_t id, int value) {
    PI::CProperty property(id, true);
    property.SetValue(value, std::vector<int>{value});
    return property;
}

PI::CProperty Range(std::int32_t id, int value) {
    PI::CProperty property(id, true);
    property.SetValue(value, 0, 100000, 1);
    return property;
}

TEST(FusionIOPhysicalDrive, AFormatRequestReadsItsParametersByIdAndKind) {
    const CFusionIOPhysicalDrive drive = Drive();
    const struct {
        std::vector<PI::CProperty> parameters;
        std::int32_t mode, percent, blockSize;
    } cases[] = {
        {{}, PI::VAL_FACTORY_CAPACITY, 100, 512},
        {{Choice(PI::PROP_FORMATTING, PI::VAL_CUSTOM), Range(PI::PROP_SIZE, 40),
          Choice(PI::PROP_BLOCK_SIZE, PI::VAL_4K)},
         PI::VAL_CUSTOM,
         40,
         4096},
        {{Range(PI::PROP_BLOCK_SIZE, 2048)}, PI::VAL_FACTORY_CAPACITY, 100, 2048},
        {{Choice(PI::PROP_BLOCK_SIZE, PI::VAL_512B)}, PI::VAL_FACTORY_CAPACITY, 100, 512},
        {{Choice(PI::PROP_BLOCK_SIZE, PI::VAL_16K)}, PI::VAL_FACTORY_CAPACITY, 100, 512},
        // Another kind than the one a parameter is read as is passed over.
        {{Range(PI::PROP_FORMATTING, PI::VAL_HIGH_PERFORMANCE), Choice(PI::PROP_SIZE, 30)},
         PI::VAL_FACTORY_CAPACITY,
         100,
         512},
    };
    for (const auto& c : cases) {
        PI::COperation operation;
        operation.SetID(PI::OP_FORMAT_DEVICE);
        operation.SetProperties(c.parameters);
        const NAMESPACE_plgiomem::CFormatRequest request = drive.ReadFormatRequest(operation);
        EXPECT_EQ(request.sizeMode, c.mode);
        EXPECT_EQ(request.customPercent, c.percent);
        EXPECT_EQ(request.blockSize, c.blockSize);
    }
}

TEST(FusionIOPhysicalDrive, FormatIsOfferedWithItsParametersWhileTheDriveIsAvailable) {
    CFusionIOPhysicalDrive drive = Drive();
    drive.m_BlockSize = 4096;
    std::vector<PI::COperation> operations;
    drive.GetPhysicalDriveOperations(operations);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].GetID(), PI::OP_FORMAT_DEVICE);
    const PI::CProperty* block = operations[0].FindProperty(PI::PROP_BLOCK_SIZE);
    ASSERT_NE(block, nullptr);
    int value = 0;
    std::vector<int> choices;
    ASSERT_EQ(block->GetValue(value, choices), PI::ERR_SUCCESS);
    EXPECT_EQ(value, PI::VAL_4K);
    EXPECT_EQ(choices, (std::vector<int>{PI::VAL_512B, PI::VAL_1K, PI::VAL_2K, PI::VAL_4K}));
    const PI::CProperty* mode = operations[0].FindProperty(PI::PROP_FORMATTING);
    ASSERT_NE(mode, nullptr);
    mode->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_FACTORY_CAPACITY);

    // Sizes by step instead of powers of two.
    drive.m_PowerOfTwoBlockSizes = false;
    drive.GetPhysicalDriveOperations(operations);
    int minimum = 0, maximum = 0, step = 0;
    ASSERT_EQ(
        operations[0].FindProperty(PI::PROP_BLOCK_SIZE)->GetValue(value, minimum, maximum, step),
        PI::ERR_SUCCESS);
    EXPECT_EQ(std::vector<int>({value, minimum, maximum, step}),
              std::vector<int>({4096, 512, 4096, 512}));

    drive.m_Status = PI::VAL_FAILED;
    drive.GetPhysicalDriveOperations(operations);
    EXPECT_TRUE(operations.empty());
    drive.m_VsuSupported = true;
    drive.GetPhysicalDriveOperations(operations);
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].GetID(), PI::OP_MAKE_ONLINE);
    EXPECT_EQ(operations[1].GetID(), PI::OP_MAKE_OFFLINE);
}

TEST(FusionIOPhysicalDrive, AChangedSizeOrBlockSizeRaisesTheFormatEventAndOtherChangesNone) {
    CFusionIOPhysicalDrive stored = Drive();
    CFusionIOAdapter adapter = Attached();
    std::vector<PI::CEvent> events;
    CFusionIOPhysicalDrive fresh = stored;
    fresh.m_ConfigurableSizeMB = 99;
    fresh.m_Status = PI::VAL_FAILED;
    stored.Update(fresh, adapter, events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(stored.GetChangeCount(), 1u);
    fresh.m_BlockSize = 4096;
    stored.Update(fresh, adapter, events);
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_PD_FORMAT_CHANGED});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(events[0].GetID(), stored.GetID());
    EXPECT_EQ(events[0].GetSource(), "ioDrive2 1.2TB (0)");
    EXPECT_EQ(events[0].GetPlaceHolder1(), "SanDisk ioDrive2 (0)");
    EXPECT_EQ(events[0].GetPlaceHolder2(), "ioDrive2 1.2TB (0)");
}

TEST(FusionIOPhysicalDrive, RowNamesTheDriveWithoutItsNumber) {
    const struct {
        const char* name;
        const char* row;
    } cases[] = {
        {"ioDrive2 1.2TB (0)", "ioDrive2 1.2TB"},
        {"QUVO EP PX600 5.2TB (0)", "QUVO EP PX600 5.2TB"},
        {" (0)", " (0)"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        CFusionIOPhysicalDrive drive = Drive();
        drive.m_Name = c.name;
        drive.m_Status = PI::VAL_FAILED;
        drive.m_PhysicalSizeMB = 1144409;
        RaidDataModels::PD record;
        drive.SetDatabaseDriveProperties(record);
        EXPECT_EQ(record.name, c.row);
        EXPECT_EQ(record.status, "FAILED");
        EXPECT_EQ(record.mediaType, "SSD");
        EXPECT_EQ(record.type, "PCI_EXPRESS");
        EXPECT_EQ(record.device, 2);
        EXPECT_EQ(record.physicalSize, 1144409);
    }
}

} // namespace
