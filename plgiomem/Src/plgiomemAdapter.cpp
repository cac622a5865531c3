// The Fusion-io adapter: derived status, debounced status words and their events, properties,
// operations (locate, attach, detach, forced detach) and database row.
#include "plgiomemAdapter.h"

#include "plgiomem.h"
#include "plgiomemModule.h"
#include "plgiomemVsl.h"

#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace NAMESPACE_plgiomem {

namespace {

#include "plgiomemStatusTables.inc"

// Help pages and icons of the adapter's properties.
constexpr std::int32_t ICON_OK = 24000;
constexpr std::int32_t ICON_FAILED = 24001;
constexpr std::int32_t ICON_WARNING = 24002;

constexpr PI::_OPERATION_DESCRIPTION ADAPTER_OPERATIONS[] = {
    {PI::OP_LOCATE_DEVICE, 1, 2, 1, 1, false, -1, 1, 1},
    {PI::OP_STOP_LOCATE_DEVICE, 1, 2, 1, 1, false, -1, 1, 1},
    {PI::OP_ATTACH, 1, 2, 1, 1, false, -1, 2, PI::CONFIRM_ATTACH_DEVICE},
    {PI::OP_DETACH, 1, 2, 1, 1, false, -1, 2, PI::CONFIRM_DETACH_DEVICE},
    {PI::OP_FORCE_DETACH, 1, 2, 1, 1, false, -1, 3, PI::CONFIRM_FORCE_DETACH_DEVICE},
};

// What a client may see in the additional-status list.
const std::vector<int> ADDITIONAL_STATUS_CHOICES = {PI::VAL_DETACHED,
                                                    PI::VAL_STOPPED,
                                                    PI::VAL_ATTACHED,
                                                    PI::VAL_FIRMWARE_OUT_OF_DATE,
                                                    PI::VAL_INSUFFICIENT_POWER,
                                                    PI::VAL_DUAL_PLANE_FAIL,
                                                    PI::VAL_FORCED,
                                                    PI::VAL_INTERNAL,
                                                    PI::VAL_CARD_LIMIT_EXCEEDED,
                                                    PI::VAL_UNSUPPORTED_OS,
                                                    PI::VAL_INSUFFICIENT_MEMORY,
                                                    PI::VAL_SMP_BOOTLOADER_MODE,
                                                    PI::VAL_LOGICAL_DRIVE_DEGRADED};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

bool FloatsEqual(float a, float b) {
    // A value that is not a number differs from everything, itself included.
    return !std::isnan(a) && !std::isnan(b) && a == b;
}

bool Bit(std::uint64_t word, std::size_t bit) {
    return ((word >> bit) & 1U) != 0;
}

// Appends the value of every set bit of a word, lowest first.
template <std::size_t N>
void AppendBits(std::uint64_t word, const CStatusBit (&table)[N], std::vector<std::int32_t>& out) {
    for (std::size_t bit = 0; bit < N; ++bit) {
        if (Bit(word, bit)) {
            out.push_back(table[bit].value);
        }
    }
}

// Appends an event for every bit that is on in the new word and was off in the stored one.
template <std::size_t N>
void BitsComingOn(std::uint64_t stored, std::uint64_t fresh, const CStatusBit (&table)[N],
                  const PI::CEvent& pattern, std::int32_t severity,
                  std::vector<PI::CEvent>& events) {
    if (stored == fresh) {
        return;
    }
    for (std::size_t bit = 0; bit < N; ++bit) {
        if (!Bit(stored, bit) && Bit(fresh, bit)) {
            PI::CEvent event = pattern;
            event.SetMessage(table[bit].event);
            event.SetSeverity(severity);
            events.push_back(event);
        }
    }
}

// A word of the new scan stands only when its last three samples agree on it; otherwise the
// stored word stays.
void Debounce(const std::array<std::uint64_t, 3>& samples, std::uint64_t stored,
              std::uint64_t& fresh) {
    const bool steady = samples[0] == samples[1] && samples[1] == samples[2];
    if (!(steady && samples[0] != stored)) {
        fresh = stored;
    }
}

std::string DateText(std::int64_t milliseconds, bool withTime) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(static_cast<std::uint64_t>(milliseconds), date);
    char text[32];
    if (withTime) {
        std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d", static_cast<int>(date.m_Year),
                      static_cast<int>(date.m_Month), static_cast<int>(date.m_Day),
                      static_cast<int>(date.m_Hour), static_cast<int>(date.m_Minute));
    } else {
        std::snprintf(text, sizeof text, "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                      static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
    }
    return text;
}

std::int64_t NowMs() {
    return static_cast<std::int64_t>(TLX::Misc::now());
}

} // namespace

CWearFigures ReadWear(std::uint64_t device, std::int64_t firstUse) {
    CWearFigures wear;
    std::uint64_t wide = 0;
    std::uint32_t integer = 0;
    float number = 0;
    if (ReadVsl(VSL(total_physical_bytes_written), device, wide)) {
        wear.bytesWritten = wide;
    }
    if (ReadVsl(VSL(total_physical_bytes_read), device, wide)) {
        wear.bytesRead = wide;
    }
    if (ReadVsl(VSL(rated_endurance_tbytes), device, integer)) {
        wear.ratedEnduranceTB = integer;
    }
    if (ReadVsl(VSL(rated_writes_remaining_percent), device, number)) {
        wear.remainingPercent = static_cast<std::uint32_t>(std::clamp(number, 0.0F, 100.0F));
    }
    if (ReadVsl(VSL(reserve_space_pct), device, number)) {
        wear.reserveSpacePercent = number;
        std::uint32_t status = 0;
        ReadVsl(VSL(reserve_status), device, status);
        wear.reserveStatus = status;
    }
    const std::int64_t now = NowMs();
    if (firstUse != -1) {
        wear.powerOnHours =
            static_cast<std::uint64_t>(std::max<std::int64_t>(now - firstUse, 0)) / 3600000;
    }
    if (wear.bytesWritten && wear.ratedEnduranceTB) {
        // A rated endurance of 0 is one the device does not know: no share of it is worked out.
        if (*wear.ratedEnduranceTB != 0) {
            wear.endurancePercent =
                *wear.bytesWritten * 100 / (std::uint64_t{*wear.ratedEnduranceTB} << 40);
        }
    }
    if (wear.Complete()) {
        std::int64_t remainingHours = 0;
        if (PI::CPluginHelper::ComputeRemainingLifeTime(
                *wear.powerOnHours, *wear.bytesWritten,
                100 - static_cast<std::int32_t>(*wear.remainingPercent), *wear.ratedEnduranceTB,
                remainingHours)) {
            wear.lifetime = DateText(now + remainingHours * 3600000, false);
        }
    }
    return wear;
}

CFusionIOAdapter& CFusionIOAdapter::operator=(const CFusionIOAdapter& other) {
    if (this == &other) {
        return *this;
    }
    // The stored adapter's sample rings stay its own.
    const auto index = m_HistoryIndex;
    const auto errors = m_ErrorHistory;
    const auto warnings = m_WarningHistory;
    const auto info = m_InfoHistory;
    PI::CObject::operator=(other);
    m_Index = other.m_Index;
    m_AdapterNumber = other.m_AdapterNumber;
    m_Vendor = other.m_Vendor;
    m_BoardName = other.m_BoardName;
    m_Model = other.m_Model;
    m_Name = other.m_Name;
    m_Location = other.m_Location;
    m_SerialNumber = other.m_SerialNumber;
    m_DriverName = other.m_DriverName;
    m_DriverVersion = other.m_DriverVersion;
    m_FirmwareVersion = other.m_FirmwareVersion;
    m_DeviceName = other.m_DeviceName;
    m_Segment = other.m_Segment;
    m_Bus = other.m_Bus;
    m_Device = other.m_Device;
    m_Function = other.m_Function;
    m_Slot = other.m_Slot;
    m_InfoBits = other.m_InfoBits;
    m_WarningBits = other.m_WarningBits;
    m_ErrorBits = other.m_ErrorBits;
    m_IomState = other.m_IomState;
    m_IomStateKnown = other.m_IomStateKnown;
    m_FactorySizeMB = other.m_FactorySizeMB;
    m_MinimalModeReason = other.m_MinimalModeReason;
    m_Temperature = other.m_Temperature;
    m_Status = other.m_Status;
    m_Activity = other.m_Activity;
    m_AdditionalStatus = other.m_AdditionalStatus;
    m_BeaconSupported = other.m_BeaconSupported;
    m_WriteThrottling = other.m_WriteThrottling;
    m_WriteThrottlingReason = other.m_WriteThrottlingReason;
    m_FirstUseTime = other.m_FirstUseTime;
    m_OriginTime = other.m_OriginTime;
    m_ReserveWarningThreshold = other.m_ReserveWarningThreshold;
    m_ExternalPowerRequirement = other.m_ExternalPowerRequirement;
    m_ExternalPowerConnected = other.m_ExternalPowerConnected;
    m_SlotPowerWatts = other.m_SlotPowerWatts;
    m_PowerLimitWatts = other.m_PowerLimitWatts;
    m_TempWarning = other.m_TempWarning;
    m_TempSetpointHigh = other.m_TempSetpointHigh;
    m_HistoryIndex = index;
    m_ErrorHistory = errors;
    m_WarningHistory = warnings;
    m_InfoHistory = info;
    return *this;
}

bool CFusionIOAdapter::operator==(const CFusionIOAdapter& other) const {
    return PI::CObject::operator==(other) && m_Index == other.m_Index &&
           m_AdapterNumber == other.m_AdapterNumber && m_Vendor == other.m_Vendor &&
           m_BoardName == other.m_BoardName && m_Model == other.m_Model && m_Name == other.m_Name &&
           m_Location == other.m_Location && m_SerialNumber == other.m_SerialNumber &&
           m_DriverName == other.m_DriverName && m_DriverVersion == other.m_DriverVersion &&
           m_FirmwareVersion == other.m_FirmwareVersion && m_DeviceName == other.m_DeviceName &&
           m_Segment == other.m_Segment && m_Bus == other.m_Bus && m_Device == other.m_Device &&
           m_Function == other.m_Function && m_Slot == other.m_Slot &&
           m_InfoBits == other.m_InfoBits && m_WarningBits == other.m_WarningBits &&
           m_ErrorBits == other.m_ErrorBits && m_IomState == other.m_IomState &&
           m_IomStateKnown == other.m_IomStateKnown && m_FactorySizeMB == other.m_FactorySizeMB &&
           m_MinimalModeReason == other.m_MinimalModeReason &&
           FloatsEqual(m_Temperature, other.m_Temperature) && m_Status == other.m_Status &&
           m_Activity == other.m_Activity && m_AdditionalStatus == other.m_AdditionalStatus &&
           m_BeaconSupported == other.m_BeaconSupported &&
           m_WriteThrottling == other.m_WriteThrottling &&
           m_WriteThrottlingReason == other.m_WriteThrottlingReason &&
           m_FirstUseTime == other.m_FirstUseTime && m_OriginTime == other.m_OriginTime &&
           m_ReserveWarningThreshold == other.m_ReserveWarningThreshold &&
           m_ExternalPowerRequirement == other.m_ExternalPowerRequirement &&
           m_ExternalPowerConnected == other.m_ExternalPowerConnected &&
           FloatsEqual(m_SlotPowerWatts, other.m_SlotPowerWatts) &&
           FloatsEqual(m_PowerLimitWatts, other.m_PowerLimitWatts) &&
           FloatsEqual(m_TempWarning, other.m_TempWarning) &&
           FloatsEqual(m_TempSetpointHigh, other.m_TempSetpointHigh);
}

bool CFusionIOAdapter::HasAdditionalStatus(std::int32_t value) const {
    return std::find(m_AdditionalStatus.begin(), m_AdditionalStatus.end(), value) !=
           m_AdditionalStatus.end();
}

void CFusionIOAdapter::DeriveStatus() {
    m_AdditionalStatus.clear();
    m_Activity = PI::VAL_IDLE;
    if (m_ErrorBits != 0) {
        m_Status = PI::VAL_FAILED;
        AppendBits(m_ErrorBits, ERROR_BITS, m_AdditionalStatus);
    } else if (m_WarningBits != 0) {
        m_Status = PI::VAL_WARNING;
        AppendBits(m_WarningBits, WARNING_BITS, m_AdditionalStatus);
    } else {
        m_Status = PI::VAL_OK;
    }
    AppendBits(m_InfoBits, INFO_BITS, m_AdditionalStatus);

    if (!m_IomStateKnown) {
        m_Status = PI::VAL_FAILED;
    } else if (m_IomState < 0 || static_cast<std::size_t>(m_IomState) >= std::size(STATE_EFFECTS)) {
        m_Status = PI::VAL_FAILED;
    } else {
        const CStateEffect& effect = STATE_EFFECTS[m_IomState];
        if (effect.status == CStateStatus::Failed) {
            m_Status = PI::VAL_FAILED;
        } else if (effect.status == CStateStatus::Warning && m_Status != PI::VAL_FAILED) {
            m_Status = PI::VAL_WARNING;
        }
        if (effect.activity != 0) {
            m_Activity = effect.activity;
        }
        if (effect.appended != 0) {
            m_AdditionalStatus.push_back(effect.appended);
        }
        if (effect.minimalMode) {
            bool any = false;
            for (std::size_t bit = 0; bit < std::size(MINIMAL_MODE_REASONS); ++bit) {
                if (Bit(m_MinimalModeReason, bit)) {
                    m_AdditionalStatus.push_back(MINIMAL_MODE_REASONS[bit]);
                    any = true;
                }
            }
            if (!any) {
                m_AdditionalStatus.push_back(PI::VAL_MINIMAL_MODE);
            }
        }
    }

    if ((m_WriteThrottling == PI::VAL_PARTIAL || m_WriteThrottling == PI::VAL_COMPLETE) &&
        m_WriteThrottlingReason >= 1 && m_WriteThrottlingReason <= std::size(THROTTLING_REASONS)) {
        m_AdditionalStatus.push_back(THROTTLING_REASONS[m_WriteThrottlingReason - 1]);
    }
}

void CFusionIOAdapter::StartHistory() {
    m_ErrorHistory.fill(m_ErrorBits);
    m_WarningHistory.fill(m_WarningBits);
    m_InfoHistory.fill(m_InfoBits);
}

void CFusionIOAdapter::Update(CFusionIOAdapter& fresh, std::vector<PI::CEvent>& events) {
    TLX_TRACE(TRC_ENTRY, "ENTER CFusionIOAdapter::Update(%s)", m_Name);
    PI::CEvent pattern;
    pattern.SetID(GetID());
    pattern.SetTimeStamp(TLX::Misc::now());
    pattern.SetSource(m_Name);
    pattern.SetPlaceHolder1(m_Name);

    m_ErrorHistory[m_HistoryIndex] = fresh.m_ErrorBits;
    m_WarningHistory[m_HistoryIndex] = fresh.m_WarningBits;
    m_InfoHistory[m_HistoryIndex] = fresh.m_InfoBits;
    m_HistoryIndex = (m_HistoryIndex + 1) % 3;

    Debounce(m_ErrorHistory, m_ErrorBits, fresh.m_ErrorBits);
    Debounce(m_WarningHistory, m_WarningBits, fresh.m_WarningBits);
    Debounce(m_InfoHistory, m_InfoBits, fresh.m_InfoBits);
    // What the adapter shows follows the words it keeps, so a reading seen once or twice moves
    // neither the status nor the events.
    fresh.DeriveStatus();

    BitsComingOn(m_ErrorBits, fresh.m_ErrorBits, ERROR_BITS, pattern, PI::SEVERITY_ERROR, events);
    BitsComingOn(m_WarningBits, fresh.m_WarningBits, WARNING_BITS, pattern, PI::SEVERITY_WARNING,
                 events);
    BitsComingOn(m_InfoBits, fresh.m_InfoBits, INFO_BITS, pattern, PI::SEVERITY_INFORMATION,
                 events);
    const auto event = [&](std::int32_t message, std::int32_t severity) {
        PI::CEvent made = pattern;
        made.SetMessage(message);
        made.SetSeverity(severity);
        events.push_back(made);
    };
    if ((m_ErrorBits != 0 || m_WarningBits != 0 || m_InfoBits != 0) && fresh.m_ErrorBits == 0 &&
        fresh.m_WarningBits == 0 && fresh.m_InfoBits == 0) {
        event(PI::EVT_CTRL_NORMAL, PI::SEVERITY_INFORMATION);
    }
    if (fresh.HasAdditionalStatus(PI::VAL_ATTACHED) && !HasAdditionalStatus(PI::VAL_ATTACHED)) {
        event(PI::EVT_CTRL_ATTACHED, PI::SEVERITY_INFORMATION);
    }
    if (fresh.HasAdditionalStatus(PI::VAL_DETACHED) && !HasAdditionalStatus(PI::VAL_DETACHED)) {
        event(PI::EVT_CTRL_DETACHED, PI::SEVERITY_ERROR);
    }
    IncrementChangeCount();
    TLX_TRACE(TRC_ENTRY, "LEAVE CFusionIOAdapter::Update()");
}

PI::_ERROR_CODE CFusionIOAdapter::GetAdapterProperties(std::vector<PI::CProperty>& properties,
                                                       std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties(%d)", id);
    properties.clear();
    CVslHandle live;
    CVslError error;
    bool opened = false;
    if (vsl_iom_create_by_name(m_DeviceName.c_str(), live.Out(), &error) != Vsl::SUCCESS) {
        TLX_TRACE(TRC_LIBRARY, "GetAdapterProperties, vsl_iom_create_by_name = %d (%s)",
                  static_cast<int>(error.number), error.Text());
    } else if (vsl_open(live.Get(), &error) != Vsl::SUCCESS) {
        TLX_TRACE(TRC_LIBRARY, "GetAdapterProperties, vsl_open = %d (%s)",
                  static_cast<int>(error.number), error.Text());
    } else {
        opened = true;
    }
    const CWearFigures wear = opened ? ReadWear(live.Get(), m_FirstUseTime) : CWearFigures{};

    const auto add = [&](std::int32_t property, bool condition, auto&& fill) {
        if ((id != 1 && id != property) || !condition) {
            return;
        }
        PI::CProperty made(property, false);
        fill(made);
        properties.push_back(made);
    };
    const auto text = [](const std::string& value, std::int32_t help) {
        return [&value, help](PI::CProperty& p) {
            p.SetValue(value);
            p.SetHelpPathID(help);
        };
    };
    const auto number = [](std::uint64_t value, std::int32_t nls, std::int32_t help) {
        return [value, nls, help](PI::CProperty& p) {
            p.SetValue(value);
            if (nls != 0) {
                p.SetNlsID(nls);
            }
            p.SetHelpPathID(help);
        };
    };
    const auto temperature = [](float value, std::int32_t help) {
        return [value, help](PI::CProperty& p) {
            p.SetValue(value);
            p.SetUnits(PI::UNITS_CELSIUS);
            p.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            p.SetHelpPathID(help);
        };
    };
    const auto watts = [](float value, std::int32_t help) {
        return [value, help](PI::CProperty& p) {
            p.SetValue(value);
            p.SetUnits(PI::UNITS_WATT);
            p.SetSubType(PI::SUBTYPE_TWO_DECIMALS);
            p.SetHelpPathID(help);
        };
    };
    const auto bytes = [](std::uint64_t count, std::int32_t help) {
        return [count, help](PI::CProperty& p) {
            float value = 0;
            std::int32_t units = PI::NO_UNITS;
            PI::CPluginHelper::ConvertBytesToOtherUnit(count, value, units);
            p.SetValue(value);
            p.SetUnits(units);
            p.SetIsStatic(false);
            p.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            p.SetHelpPathID(help);
        };
    };

    add(PI::PROP_NAME, true, text(m_Name, 23081));
    add(PI::PROP_VENDOR, true, text(m_Vendor, 23144));
    add(PI::PROP_PRODUCT, true, text(m_BoardName, 23102));
    add(PI::PROP_HARDWARE_TYPE, true, [](PI::CProperty& p) {
        p.SetValue(PI::VAL_PCI_EXPRESS_SSD_AIC, {PI::VAL_PCI_EXPRESS_SSD_AIC});
        p.SetSupportedClients(0);
    });
    add(PI::PROP_ADAPTER_NUMBER, true,
        number(static_cast<std::uint64_t>(m_Index), PI::TITLE_ID, 23003));
    add(PI::PROP_SERIAL_NUMBER, true, text(m_SerialNumber, 23116));
    add(PI::PROP_PCI_SEGMENT, true, number(m_Segment, PI::TITLE_SEGMENT, 23134));
    add(PI::PROP_PCI_BUS, true, number(m_Bus, PI::TITLE_BUS, 23132));
    add(PI::PROP_PCI_DEVICE, true, number(m_Device, PI::TITLE_DEVICE, 23133));
    add(PI::PROP_PCI_FUNCTION, true, number(m_Function, PI::TITLE_FUNCTION, 23135));
    add(PI::PROP_PCI_SLOT, m_Slot != -1,
        number(static_cast<std::uint64_t>(m_Slot), PI::TITLE_SLOT, 23139));
    add(PI::PROP_UNIQUE_ID, true, [this](PI::CProperty& p) {
        p.SetValue(m_Location);
        p.SetSupportedClients(0);
    });
    add(PI::PROP_OS_DEVICE, true, text(m_DeviceName, 23090));
    add(PI::PROP_DRIVER_NAME, true, text(m_DriverName, 23041));
    add(PI::PROP_DRIVER_VERSION, !m_DriverVersion.empty(), text(m_DriverVersion, 23042));
    add(PI::PROP_FIRMWARE_VERSION, !m_FirmwareVersion.empty(), text(m_FirmwareVersion, 23051));
    add(PI::PROP_CHIP_TEMPERATURE, true, temperature(m_Temperature, 23024));
    add(PI::PROP_MEMORY_SIZE, true, [this](PI::CProperty& p) {
        p.SetValue(m_FactorySizeMB);
        p.SetUnits(PI::UNITS_MEGABYTE);
        p.SetHelpPathID(23078);
    });
    add(PI::PROP_ESTIMATED_LIFETIME, opened && m_FirstUseTime != -1 && wear.lifetime.has_value(),
        [&](PI::CProperty& p) {
            p.SetValue(*wear.lifetime);
            p.SetHelpPathID(23045);
        });
    add(PI::PROP_MANUFACTURE_DATE, m_OriginTime != -1, [this](PI::CProperty& p) {
        p.SetValue(DateText(m_OriginTime, true));
        p.SetHelpPathID(23070);
    });
    add(PI::PROP_REMAINING_RESERVE_SPACE, wear.reserveSpacePercent.has_value(),
        [&](PI::CProperty& p) {
            p.SetValue(static_cast<int>(*wear.reserveSpacePercent), 1, 100, 1);
            p.SetNlsID(PI::TITLE_REMAINING_RESERVE_SPACE);
            p.SetUnits(PI::UNITS_PERCENT);
            p.SetIsStatic(false);
            p.SetHelpPathID(23110);
        });
    add(PI::PROP_RESERVE_STATUS, wear.reserveSpacePercent.has_value(), [&](PI::CProperty& p) {
        const std::uint32_t status = wear.reserveStatus.value_or(0);
        p.SetValue(status == 1   ? PI::VAL_WARNING
                   : status == 2 ? PI::VAL_DEPLETED
                                 : PI::VAL_HEALTHY,
                   {PI::VAL_HEALTHY, PI::VAL_WARNING, PI::VAL_DEPLETED});
        p.SetNlsID(PI::PROP_STATUS);
        p.SetIsStatic(false);
        p.SetHelpPathID(23112);
    });
    add(PI::PROP_RESERVE_WARNING_THRESHOLD, true, [this](PI::CProperty& p) {
        p.SetValue(m_ReserveWarningThreshold, 1, 100, 1);
        p.SetNlsID(PI::TITLE_WARNING_THRESHOLD);
        p.SetUnits(PI::UNITS_PERCENT);
        p.SetHelpPathID(23113);
    });
    if (wear.bytesRead) {
        TLX_TRACE(TRC_LIBRARY, "GetAdapterProperties, vsl_has_total_physical_bytes_read = %d",
                  static_cast<unsigned long long>(*wear.bytesRead));
    }
    add(PI::PROP_BYTES_READ, wear.bytesRead.has_value() && *wear.bytesRead != 0,
        bytes(wear.bytesRead.value_or(0), 23017));
    if (wear.bytesWritten) {
        TLX_TRACE(TRC_LIBRARY, "GetAdapterProperties, vsl_has_total_physical_bytes_written = %d",
                  static_cast<unsigned long long>(*wear.bytesWritten));
    }
    add(PI::PROP_BYTES_WRITTEN, wear.bytesWritten.has_value() && *wear.bytesWritten != 0,
        bytes(wear.bytesWritten.value_or(0), 23018));
    add(PI::PROP_RATED_ENDURANCE_PERCENT, wear.endurancePercent.has_value(), [&](PI::CProperty& p) {
        p.SetValue(static_cast<int>(std::min<std::uint64_t>(*wear.endurancePercent, 100)), 0, 100,
                   1);
        p.SetUnits(PI::UNITS_PERCENT);
        p.SetIsStatic(false);
        p.SetHelpPathID(23105);
    });
    add(PI::PROP_EXTERNAL_POWER_REQUIREMENT, true, [this](PI::CProperty& p) {
        p.SetValue(m_ExternalPowerRequirement, {PI::VAL_NONE, PI::VAL_OPTIONAL, PI::VAL_REQUIRED});
        p.SetHelpPathID(23047);
    });
    add(PI::PROP_EXTERNAL_POWER_CONNECTED, m_ExternalPowerRequirement != PI::VAL_NONE,
        [this](PI::CProperty& p) {
            p.SetValue(m_ExternalPowerConnected);
            p.SetHelpPathID(23048);
        });
    add(PI::PROP_SLOT_POWER, m_SlotPowerWatts > 0, watts(m_SlotPowerWatts, 23118));
    add(PI::PROP_POWER_LIMIT, m_PowerLimitWatts > 0, watts(m_PowerLimitWatts, 23100));
    add(PI::PROP_HIGH_WARNING_TEMPERATURE, m_TempWarning > 0, temperature(m_TempWarning, 23057));
    add(PI::PROP_HIGH_CRITICAL_TEMPERATURE, m_TempSetpointHigh > 0,
        temperature(m_TempSetpointHigh, 23058));
    add(PI::PROP_STATUS, true, [this](PI::CProperty& p) {
        p.SetValue(m_Status, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED});
        p.SetIconPathID(m_Status == PI::VAL_FAILED    ? ICON_FAILED
                        : m_Status == PI::VAL_WARNING ? ICON_WARNING
                                                      : ICON_OK);
        p.SetHelpPathID(23127);
    });
    add(PI::PROP_WRITE_THROTTLING, true, [this](PI::CProperty& p) {
        p.SetValue(m_WriteThrottling, {PI::VAL_NONE, PI::VAL_PARTIAL, PI::VAL_COMPLETE});
        p.SetHelpPathID(23147);
    });
    add(PI::PROP_ADDITIONAL_STATUS, !m_AdditionalStatus.empty(), [this](PI::CProperty& p) {
        p.SetValue(std::vector<int>(m_AdditionalStatus.begin(), m_AdditionalStatus.end()),
                   ADDITIONAL_STATUS_CHOICES);
        p.SetHelpPathID(23004);
    });
    add(PI::PROP_ACTIVITY, true, [this](PI::CProperty& p) {
        p.SetValue(m_Activity, {PI::VAL_IDLE, PI::VAL_BUSY, PI::VAL_ATTACHING, PI::VAL_DETACHING});
        p.SetHelpPathID(23002);
    });

    if (opened) {
        vsl_close(live.Get(), &error);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CFusionIOAdapter::GetAdapterOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : ADAPTER_OPERATIONS) {
        const bool locate =
            row.OperationID == PI::OP_LOCATE_DEVICE || row.OperationID == PI::OP_STOP_LOCATE_DEVICE;
        if (locate && !m_BeaconSupported) {
            continue;
        }
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

void CFusionIOAdapter::SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const {
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_AdapterNumber;
    // The number the adapter's property shows, so that the row says what the command line says.
    record.adapterNumber = m_Index;
    record.hostname = LOCALHOST;
    record.maxDiskCount = 1;
    record.currentPhysicalDevices = 1;
    record.name = m_Name;
    record.vendor = m_Vendor;
    record.product = m_BoardName;
    record.hardwareType = ValueName(PI::VAL_PCI_EXPRESS_SSD_AIC);
    record.serialNumber = m_SerialNumber;
    record.segment = static_cast<int>(m_Segment);
    record.bus = static_cast<int>(m_Bus);
    record.device = static_cast<int>(m_Device);
    record.function = static_cast<int>(m_Function);
    record.uniqueId = m_Location;
    record.driverName = m_DriverName;
    if (!m_DriverVersion.empty()) {
        record.driverVersion = m_DriverVersion;
    }
    if (!m_FirmwareVersion.empty()) {
        record.firmwareVersion = m_FirmwareVersion;
    }
    if (!std::isnan(m_Temperature)) {
        record.chipTemperature = static_cast<int>(m_Temperature);
    }
    // A size the 32-bit column cannot hold stays unknown there rather than wrapping to a number.
    if (m_FactorySizeMB <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        record.memorySize = static_cast<int>(m_FactorySizeMB);
    }
    record.status = ValueName(m_Status == PI::VAL_FAILED    ? PI::VAL_FAILED
                              : m_Status == PI::VAL_WARNING ? PI::VAL_WARNING
                                                            : PI::VAL_OK);
    record.additionalStatus.clear();
    for (std::int32_t value : m_AdditionalStatus) {
        record.additionalStatus.push_back(ValueName(value));
    }
    record.activity = {ValueName(m_Activity)};
}

} // namespace NAMESPACE_plgiomem
