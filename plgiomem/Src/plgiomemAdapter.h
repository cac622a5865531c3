// An ioMemory device as the adapter the host sees: its identity, PCI location, versions, power and
// temperature values, the three status words with their sample rings, its state, and what the
// plugin derives from them (status, activity, additional status); its properties, operations and
// database row.
//
// An adapter is a value: the scan builds a fresh one every cycle, and the plugin keeps the new one
// in place of the stored one. The stored adapter keeps the sample rings of its status words: an
// assignment takes every value but the rings (and their index), a copy takes them too, and
// equality leaves them out. A word seen anew is adopted only when it has been sampled three times
// in a row (Update); the derived values follow the adopted words.
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NAMESPACE_plgiomem {

inline constexpr const char* DEVICE_VENDOR = "SanDisk";

class CFusionIOAdapter : public PI::CObject {
public:
    CFusionIOAdapter() = default;
    CFusionIOAdapter(const CFusionIOAdapter&) = default;
    CFusionIOAdapter& operator=(const CFusionIOAdapter& other);
    ~CFusionIOAdapter() override = default;

    // Every recorded value and the object part; not the sample rings.
    bool operator==(const CFusionIOAdapter& other) const;

    // Status, activity and additional status from the status words, the device state (with its
    // minimal-mode reason) and the write throttling.
    void DeriveStatus();
    // Fills the sample rings with three copies of the words read now (the first scan's).
    void StartHistory();
    // Called on the stored adapter with the newly scanned one of the same device when the two
    // differ: samples the new words, gives the new adapter the debounced words and the values
    // derived from them, appends the events of the words and states that came on, and counts a
    // change of the stored adapter.
    void Update(CFusionIOAdapter& fresh, std::vector<PI::CEvent>& events);

    // The adapter's properties, all of them (id 1) or the one of that id; the live ones read the
    // device now and are left out when it cannot be opened.
    PI::_ERROR_CODE GetAdapterProperties(std::vector<PI::CProperty>& properties,
                                         std::int32_t id) const;
    PI::_ERROR_CODE GetAdapterOperations(std::vector<PI::COperation>& operations) const;
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_AdapterNumber; }
    std::string GetName() const { return m_Name; }

    bool HasAdditionalStatus(std::int32_t value) const;

    std::int32_t m_Index = 0;
    std::int32_t m_AdapterNumber = 0;
    std::string m_Vendor;
    std::string m_BoardName;
    std::string m_Model;
    std::string m_Name;
    std::string m_Location;
    std::string m_SerialNumber;
    std::string m_DriverName;
    std::string m_DriverVersion;
    std::string m_FirmwareVersion;
    std::string m_DeviceName;
    std::uint64_t m_Segment = 0;
    std::uint64_t m_Bus = 0;
    std::uint64_t m_Device = 0;
    std::uint64_t m_Function = 0;
    std::int64_t m_Slot = -1;
    std::uint64_t m_InfoBits = 0;
    std::uint64_t m_WarningBits = 0;
    std::uint64_t m_ErrorBits = 0;
    std::int32_t m_IomState = 0;
    // Whether the device reported a state at all; without one the adapter is failed.
    bool m_IomStateKnown = false;
    std::uint64_t m_FactorySizeMB = 0;
    std::uint64_t m_MinimalModeReason = 0;
    float m_Temperature = 0;
    std::int32_t m_Status = PI::VAL_OK;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::vector<std::int32_t> m_AdditionalStatus;
    bool m_BeaconSupported = false;
    std::int32_t m_WriteThrottling = PI::VAL_NONE;
    // The reason the device gives for throttling writes (0: none read).
    std::uint32_t m_WriteThrottlingReason = 0;
    std::int64_t m_FirstUseTime = -1;
    std::int64_t m_OriginTime = -1;
    std::int32_t m_ReserveWarningThreshold = 1;
    std::int32_t m_ExternalPowerRequirement = PI::VAL_NONE;
    bool m_ExternalPowerConnected = false;
    float m_SlotPowerWatts = 0;
    float m_PowerLimitWatts = 0;
    float m_TempWarning = 0;
    float m_TempSetpointHigh = 0;

    std::uint64_t m_HistoryIndex = 0;
    std::array<std::uint64_t, 3> m_ErrorHistory{};
    std::array<std::uint64_t, 3> m_WarningHistory{};
    std::array<std::uint64_t, 3> m_InfoHistory{};
};

// The adapter's display name with the host's number of it.
std::string DisplayName(const CFusionIOAdapter& adapter, std::int32_t number);
// The number a display name ends in ("... (N)"); -1 for a name that ends in none.
std::int32_t NumberInName(const std::string& name);

// A device's wear and reserve, read from the device now: what the adapter's live properties and
// the drive's row show. A figure the device does not give, or that cannot be worked out, is empty.
struct CWearFigures {
    std::optional<std::uint64_t> bytesWritten;
    std::optional<std::uint64_t> bytesRead;
    std::optional<std::uint32_t> ratedEnduranceTB; // units of 2^40 bytes
    std::optional<std::uint32_t> remainingPercent; // of the rated writes, truncated
    std::optional<std::uint64_t> powerOnHours;     // since the first use
    std::optional<std::string> lifetime;           // the estimated end of life, "YYYY-MM-DD"
    // The bytes written as a share of the rated endurance; unknown with an endurance of 0.
    std::optional<std::uint64_t> endurancePercent;
    std::optional<float> reserveSpacePercent;
    std::optional<std::uint32_t> reserveStatus;

    // Whether the device gave what its drive's wear columns need.
    bool Complete() const {
        return powerOnHours && bytesWritten && ratedEnduranceTB && remainingPercent;
    }
};

// Reads the wear figures of a device handle; firstUse is the device's first use (ms since 1970,
// -1 unknown).
CWearFigures ReadWear(std::uint64_t device, std::int64_t firstUse);

} // namespace NAMESPACE_plgiomem
