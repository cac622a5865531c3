// A PCIe SSD as the adapter the host sees: the card's identity and PCI location and every health
// value of its drive (status, temperature, wear, spare capacity, throttling, counters, the
// estimated end of life); its properties, its (empty) operations, the events its update raises and
// its database row.
//
// An adapter is a value: every full scan builds a fresh one per drive record, and the plugin keeps
// the new one in place of the stored one of the same serial number.
#pragma once

#include "plgdcssdCmdEmu.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgdcssd {

inline constexpr const char* DEVICE_VENDOR = "DUVUZ";
// The card name of every adapter. The maker's names of its SSD cards go by the card's PCI
// subsystem id, which the tool does not report; so every card has the general name.
inline constexpr const char* CARD_NAME = "Duvuz PCIe Device Adapter";
// A counter the tool has not given.
inline constexpr std::uint64_t UNKNOWN_COUNT = ~std::uint64_t{0};
// Bytes in one of the tool's data units.
inline constexpr std::uint64_t DATA_UNIT_BYTES = 512000;

// Whether a model number is one of an add-in card (not a small-form-factor drive).
bool IsAddInCard(const std::string& modelNumber);
// A model number as the product shows it: without a leading "DUVUZ " (any case).
std::string ProductText(const std::string& modelNumber);

class CDuvuzSSDAdapter : public PI::CObject {
public:
    CDuvuzSSDAdapter() = default;
    CDuvuzSSDAdapter(const CDuvuzSSDAdapter&) = default;
    CDuvuzSSDAdapter& operator=(const CDuvuzSSDAdapter&) = default;
    ~CDuvuzSSDAdapter() override;

    // The fields a drive record gives (identity, versions, health, status); the scan adds the
    // object id, numbers, PCI location and name.
    static CDuvuzSSDAdapter FromRecord(const CMDEMU_DRIVE_INFO& record);

    // Every field and the object part, but the estimated-lifetime text: a new date alone is no
    // change of the adapter.
    bool operator==(const CDuvuzSSDAdapter& other) const;

    // Called on the stored adapter with the newly scanned one of the same serial number: appends
    // an event for every critical-warning bit that came on, EVT_CTRL_NORMAL when the warnings
    // cleared, and counts a change.
    void Update(const CDuvuzSSDAdapter& fresh, std::vector<PI::CEvent>& events);

    // The adapter's properties, all of them (id 1) or the one of that id; the estimated lifetime is
    // worked out anew and kept.
    PI::_ERROR_CODE GetAdapterProperties(std::vector<PI::CProperty>& properties, std::int32_t id);
    PI::_ERROR_CODE GetAdapterOperations(std::vector<PI::COperation>& operations) const;
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }

    // The end of life at the rate the drive has worn so far, "YYYY-MM-DD"; empty when the power-on
    // hours are unknown or no rate can be worked out.
    std::string EstimatedLifetime() const;
    // The bytes written as a share of the rated endurance, in percent.
    std::uint64_t RatedEndurancePercent() const;

    std::int32_t m_AdapterNumber = 0;
    std::int32_t m_GlobalAdapterNumber = 0;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_ModelNumber;
    std::string m_Name;
    std::string m_UniqueID;
    std::string m_DriverName;
    std::string m_DriverVersion;
    std::string m_FirmwareVersion;
    std::string m_BootloaderVersion;
    std::string m_OSDevice;
    std::uint32_t m_PCISegment = 0;
    std::uint32_t m_PCIBus = 0;
    std::uint32_t m_PCIDevice = 0;
    std::uint32_t m_PCIFunction = 0;
    // Whether the drive was placed on a PCI function, and the function's PCI segment, which the
    // adapter shows only where its bus, device and function are 0.
    bool m_Located = false;
    std::int32_t m_Segment = 0;
    std::uint32_t m_CriticalWarnings = 0;
    std::uint64_t m_ThrottleValue = 100;
    std::int32_t m_WearValue = 0;
    std::uint64_t m_UncorrectableErrors = 0;
    float m_ChipTemperature = -1; // degrees Celsius; -1 unknown
    std::int32_t m_Status = PI::VAL_OK;
    std::vector<std::int32_t> m_AdditionalStatus;
    std::int32_t m_WriteThrottling = PI::VAL_NONE;
    std::uint64_t m_DataUnitsRead = UNKNOWN_COUNT;
    std::uint64_t m_DataUnitsWritten = UNKNOWN_COUNT;
    std::uint64_t m_PowerOnHours = UNKNOWN_COUNT;
    std::int32_t m_RemainingReserveSpace = 100; // percent
    std::uint64_t m_RatedEndurance = 1;         // terabytes written
    std::int32_t m_ReserveStatus = PI::VAL_HEALTHY;
    std::int32_t m_ReserveWarningThreshold = 10; // percent
    std::string m_EstimatedLifetime;
};

} // namespace NAMESPACE_plgdcssd
