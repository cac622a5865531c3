// The tool layer's records and rules: what the SSD data-centre tool (isdct) says about one drive,
// and how its JSON output is accepted and read. The plugin's members that run the tool
// (GetAdaptersInfo, GetLogPage, GetLogPageInformation, GetVersion, plgdcssd.h) use these; the rules
// work on the output text alone, so that they are the same for every caller.
//
// An output is accepted only when the tool printed something, it does not say "No device selected"
// (where the caller asks for that test), and the whole text is exactly one JSON object with only
// white space around it. Keys are matched exactly; member names that stand for a page are matched
// by their beginning, ignoring case. A key of another JSON kind than its field's is skipped. The
// number kinds: "integer" fits a signed 32-bit number, "unsigned integer" a non-negative 32-bit
// one, "unsigned 64-bit integer" a non-negative 64-bit one; a fraction or exponent is none of them.
#pragma once

#include "PiIds.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgdcssd {

// The bits of CMDEMU_HEALTH_INFO::CriticalWarnings the plugin looks at: three as the drive reports
// them, and the temperature levels the plugin adds.
enum CriticalWarningBits : std::uint32_t {
    WARN_SPARE_BELOW_THRESHOLD = 0x01,
    WARN_RELIABILITY_DEGRADED = 0x04,
    WARN_BACKUP_FAILED = 0x10,
    WARN_TEMPERATURE = 0x20,
    WARN_PARTIAL_THROTTLING = 0x40,
    WARN_MAXIMUM_THROTTLING = 0x80,
    WARN_TEMPERATURE_ERROR = 0x200,
};

// The pages GetLogPage reads, by the codes the plugin gives them.
enum LogPageCode : std::int32_t {
    PAGE_SMART_HEALTH = 2,
    PAGE_TEMPERATURE = 197,
    PAGE_SMART_ATTRIBUTES = 202,
    PAGE_INFORMATION = 203,
};

// A drive's health values.
struct CMDEMU_HEALTH_INFO {
    std::uint32_t CriticalWarnings = 0;
    bool SpareBelowThreshold = false;
    bool ReliabilityDegraded = false;
    bool ReadOnly = false;
    bool VolatileBackupFailed = false;
    std::uint32_t AvailableSpare = 100;         // percent
    std::uint32_t AvailableSpareThreshold = 10; // percent
    std::uint32_t PercentageUsed = 0;
    std::uint64_t DataUnitsRead = 0; // units of 512,000 bytes
    std::uint64_t DataUnitsWritten = 0;
    std::uint64_t PowerOnHours = 0;
    std::uint64_t MediaErrors = 0;
    std::uint64_t PhysicalSize = 0; // bytes
    std::int32_t CurrentTemperature = 10;
    std::int32_t TemperatureOffset = 0;
    std::uint64_t ThrottleNormalized = 100;
    std::uint64_t WearNormalized = 0;
};

// One drive as the tool's listing gives it.
struct CMDEMU_DRIVE_INFO {
    std::uint64_t Number = 0; // 1-based position in the plugin's list
    std::int32_t Index = -1;  // the tool's number of the drive
    std::string Bootloader;
    std::string ControllerDescription;
    bool ControllerIDEMode = false;
    std::string ControllerManufacturer;
    std::string ControllerService;
    std::string DevicePath;
    std::string DeviceStatus;
    std::string DriverDescription;
    std::string DriverMajorVersion;
    std::string DriverManufacturer;
    std::string DriverMinorVersion;
    std::string ErrorString;
    std::string Firmware;
    std::int32_t LBAFormat = 0;
    std::string ProductFamily;
    std::uint64_t MaximumLBA = 0;
    std::string ModelNumber;
    std::uint64_t NativeMaxLBA = 0;
    std::uint32_t NumLBAFormats = 0;
    std::uint32_t NVMePowerState = 0;
    std::uint64_t PhysicalSize = 0; // bytes
    std::string PowerGovernorMode;
    std::uint32_t SectorSize = 0;
    std::string SerialNumber;
    std::uint32_t TempThreshold = 0;
    CMDEMU_HEALTH_INFO Health;
};

namespace Tool {

// The argument texts of the tool's command lines.
inline constexpr const char* LIST_ARGUMENTS = "show -all -o json -intelssd";
inline constexpr const char* VERSION_ARGUMENTS = "version -o json";
// A page's argument text for the drive's tool index; empty for a page code the plugin does not
// know.
std::string PageArguments(std::int32_t page, std::int32_t index);

// Whether the output is accepted (see the head of this file); the document then holds it.
bool Accept(const std::string& output, bool rejectNoDevice, rapidjson::Document& document);

// The drives of an accepted listing, in document order: ERR_SUCCESS, or ERR_NO_SUPPORTED_HARDWARE
// when none is accepted (drives is then empty).
PI::_ERROR_CODE ReadDriveList(const rapidjson::Document& document,
                              std::vector<CMDEMU_DRIVE_INFO>& drives);

// Reads an accepted page's values into the health record. A value that is missing, of another
// kind, or (a counter) no 64-bit hexadecimal number leaves its field as it was.
void ReadPage(std::int32_t page, const rapidjson::Document& document, CMDEMU_HEALTH_INFO& health);

// Adds the temperature-level bits of the drive's temperature less its offset.
void AddTemperatureLevels(CMDEMU_HEALTH_INFO& health);

// The version text of an accepted version output; empty when it gives none.
std::string ReadVersion(const rapidjson::Document& document);

// A counter text: white space, an optional "0x", then at most 64 bits of hexadecimal digits and
// nothing after them. false, value untouched, for anything else.
bool ReadHexCounter(const std::string& text, std::uint64_t& value);

} // namespace Tool

} // namespace NAMESPACE_plgdcssd
