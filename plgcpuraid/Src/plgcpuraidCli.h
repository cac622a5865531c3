// Duvuz's VROC command-line tool as the plugin sees it: where the tool of a driver version lives,
// how a name becomes one argument of its command line, and the records that its three information
// listings ("-I -c" controllers, "-I -a" arrays, "-I -v" volumes) are parsed into.
//
// The listings are text in sections: a header line ("--CONTROLLER INFORMATION--") selects the
// section, "Key: Value" lines fill the records of that section, and a "Name" or "ID" line opens a
// new record. The records refer to each other by name (controller, array, volume) and disk ID
// only. A scan is all or nothing: the lists hold the new configuration only when scan returns true.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgcpuraid {

// The driver versions for which a tool is installed, "7.0", "7.5" and "7.7".
bool IsSupportedDriverVersion(const std::string& version);

// The tool of a driver version, DuvuzVROCCLI_v<version>, where the vendor installs it: in the
// folder of the setting "ToolFolder" (plgcpuraid.ini), else on PATH. Empty, with missing telling
// what was looked for, when it is not there.
std::string FindTool(const std::string& version, std::string& missing);
// The same without the reason.
std::string ToolPath(const std::string& version);

// A text as exactly one argument of the tool's command line: in double quotes, with ", \, $ and `
// escaped, so that blanks or quotes in a name can neither split it nor end it early.
std::string QuoteArgument(const std::string& text);

struct VROCCLIController {
    std::string name;
    std::string type;
    std::vector<std::string> supportedRaid;
    std::int32_t vendorId = 0;
    std::int32_t deviceId = 0;
    std::int32_t maxDisksPerArray = 0;
    bool readPatrol = false;
    bool rebuildOnHotInsert = false;
    std::vector<std::string> arrays;
    std::vector<std::string> volumes;
    std::vector<std::string> disks;
};

struct VROCCLIArray {
    std::string name;
    double size = 0.0;
    std::string sizeUnit;
    double freeSize = 0.0;
    std::string freeSizeUnit;
    std::uint64_t numOfDisks = 0;
    std::uint64_t numOfVolumes = 0;
    std::vector<std::string> volumes;
    std::vector<std::string> disks;
    bool writeCache = true;
    std::string controllerName;
};

struct VROCCLIVolume {
    std::string name;
    std::string raidLevel;
    double size = 0.0;
    std::string sizeUnit;
    std::string stripeSize;
    std::uint64_t numOfDisks = 0;
    std::string state;
    std::string details;
    std::int32_t progress = 0;
    bool initialized = false;
    std::vector<std::string> disks;
    std::int32_t mediaErrorBlocks = 0;
    std::int32_t verificationErrors = 0;
    std::string controllerName;
    std::string arrayName;
};

struct VROCCLIDisk {
    std::string id;
    std::int32_t idNumbers[4] = {0, 0, 0, 0};
    double size = 0.0;
    std::string sizeUnit;
    std::string type;
    std::string diskType;
    std::string state;
    std::string usage;
    std::string serialNumber;
    std::string model;
    std::int32_t logicalSectorSize = 0;
    std::string logicalSectorSizeUnit;
    std::int32_t vmdControllerNumber = -1;
    std::int32_t rootPortOffset = -1;
    std::int32_t slotNumber = -1;
    std::int32_t socketNumber = -1;
    std::string controllerName;
    std::string arrayName;
    std::vector<std::string> volumes;
};

class VROCCLIDevices {
public:
    // Runs the tool of the driver version three times and parses its listings. False when the
    // version is not supported, a listing could not be run (the tool is missing or did not end
    // within the time-out, which kills it), ended with a non-zero exit code or could not be parsed;
    // the lists must not be used then.
    bool scan(const std::string& driverVersion, std::chrono::milliseconds timeout);

    // The three parsers, in the order scan calls them; each is true when every line was accepted.
    bool parseCtrl(const std::vector<std::string>& lines);
    bool parseArraysDisks(const std::vector<std::string>& lines);
    bool parseVolumesDisks(const std::vector<std::string>& lines);
    // Makes the member counts agree with the member lists (traced where they did not).
    void checkCounts();
    void clear();
    void dump() const;

    std::vector<VROCCLIController> m_VROCCLIControllers;
    std::vector<VROCCLIArray> m_VROCCLIArrays;
    std::vector<VROCCLIVolume> m_VROCCLIVolumes;
    std::vector<VROCCLIDisk> m_VROCCLIDisks;
    // Why the last scan failed, for the event that tells of it; empty after one that succeeded.
    std::string m_Failure;
};

} // namespace NAMESPACE_plgcpuraid
