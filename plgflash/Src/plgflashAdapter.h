// The adapter object: one per NVMe controller, with the controller's identity, its PCI location
// and the health picture of the drive (critical-warning bits widened by the plugin's own
// temperature bands, temperature, spare, data read and written, power-on hours, media errors,
// rated endurance and an estimated end of life), and the status derived from them.
//
// An adapter is rebuilt by every scan; only its object id and change count carry over, by serial
// number (plgflash.cpp). It is written through to the table "Adapter", keyed by host and global
// adapter number.
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgflash {

class NVMeDevice;

// Warning bits of the plugin's own, above the NVMe critical-warning byte (from the vendor's
// temperature statistics page).
inline constexpr std::uint32_t WARNING_TEMPERATURE_WARN = 0x20;
inline constexpr std::uint32_t WARNING_PARTIAL_THROTTLING = 0x40;
inline constexpr std::uint32_t WARNING_MAXIMUM_THROTTLING = 0x80;
inline constexpr std::uint32_t WARNING_TEMPERATURE_ERROR = 0x200;

inline constexpr std::uint64_t NONE_64 = ~std::uint64_t(0);
inline constexpr float NO_TEMPERATURE = -1.0f;
// One NVMe data unit: 1,000 blocks of 512 bytes.
inline constexpr std::uint64_t DATA_UNIT_BYTES = 512000;

// Add-in cards show the chip temperature on the adapter, small-form-factor drives on the drive.
bool isAddInCardModel(const std::string& model);
// The model without its vendor word (the product property of adapter and drive).
std::string ProductOf(const std::string& vendor, const std::string& model);
// The rated endurance in terabytes written of a model; 1 when the model is not listed.
std::uint64_t RatedEndurance(const std::string& model);

class CNVMeAdapter : public PI::CObject {
public:
    CNVMeAdapter();
    CNVMeAdapter(const CNVMeAdapter&) = default;
    CNVMeAdapter& operator=(const CNVMeAdapter&) = default;
    ~CNVMeAdapter() override = default;

    // Every field but the estimated lifetime.
    bool operator==(const CNVMeAdapter& other) const;

    // Fills the fields from a device record; the adapter ids name the adapter when the core gave
    // it a number. The object id is the caller's.
    void Fill(std::uint32_t index, NVMeDevice& device,
              const std::vector<PI::CAdapterID>& adapterIds);

    // The events of the warning bits that the new scan raised, into events; the change count
    // grows by one.
    void Update(const CNVMeAdapter& newer, std::vector<PI::CEvent>& events);

    // Property builder: selector 1 for all, else the one property id.
    PI::_ERROR_CODE GetProperties(std::int32_t selector, std::vector<PI::CProperty>& properties);

    // The record of the table "Adapter" (the database operators' interface).
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record);
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }

    // The date of the expected end of life, "YYYY-MM-DD"; empty without power-on hours or wear.
    std::string EstimatedLifetime() const;
    bool SamePciAddress(const PI::CAdapterID& id) const;
    // The controller's unique id, which the core binds tasks to and compares a start with: by its
    // serial, which stays with the controller wherever it sits, never by its PCI function (a
    // controller moved to another slot, or two swapped, are each the one they were).
    std::string UniqueId() const;

    // The adapter's display name, by its vendor, with the serial number that tells it from any
    // other: the name every scan and the core's numbering give it alike.
    static std::string AdapterName(const std::string& vendor, const std::string& serial);

    std::uint32_t m_AdapterIndex = 0;
    std::int32_t m_GlobalAdapterNumber = 0;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_Model;
    std::string m_Name;
    std::string m_Location; // its PCI function
    std::string m_DriverName;
    std::string m_DriverVersion;
    std::string m_FirmwareVersion;
    std::string m_BootloaderVersion;
    std::string m_OSDevice;
    std::int64_t m_Segment = 0;
    std::int64_t m_Bus = 0;
    std::int64_t m_Device = 0;
    std::int64_t m_Function = 0;
    std::uint32_t m_WarningBits = 0;
    std::uint64_t m_EANormalized = 100;
    std::uint32_t m_ADNormalized = 0;
    std::uint64_t m_MediaErrors = 0;
    float m_Temperature = NO_TEMPERATURE;
    std::int32_t m_Status = PI::VAL_OK;
    std::vector<int> m_AdditionalStatus;
    std::int32_t m_WriteThrottling = PI::VAL_NONE;
    std::uint64_t m_DataUnitsRead = NONE_64;
    std::uint64_t m_DataUnitsWritten = NONE_64;
    std::uint64_t m_PowerOnHours = NONE_64;
    std::int32_t m_AvailableSpare = 100;
    std::uint64_t m_RatedEndurance = NONE_64;
    std::int32_t m_ReserveStatus = PI::VAL_HEALTHY;
    std::int32_t m_SpareThreshold = 10;
    std::string m_Model2;
    std::string m_EstimatedLifetime;
};

} // namespace NAMESPACE_plgflash
