// The VROC tool's listings and its command line (plgcpuraidCli.h).
#include "plgcpuraidCli.h"

#include "plgcpuraidModule.h"

#include "Linux/PiVendor_Linux.h"
#include "Linux/TlxxProcess_Linux.h"
#include "PiConfigFile.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxSystem.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <set>
#include <sstream>

namespace NAMESPACE_plgcpuraid {

namespace {

constexpr const char* SUPPORTED_VERSIONS[] = {"7.0", "7.5", "7.7"};

// A number read as a stream reads it: white space before it skipped, reading stops at the first
// character that cannot continue it; false when nothing could be read (the field then holds what
// the stream stores on failure).
template <class T>
bool ReadNumber(const std::string& text, T& field, bool hexadecimal = false) {
    std::istringstream stream(text);
    if (hexadecimal) {
        stream >> std::hex;
    }
    stream >> field;
    return !stream.fail();
}

bool ReadBoolean(const std::string& text, bool& field) {
    if (text == "True" || text == "On" || text == "Enabled") {
        field = true;
        return true;
    }
    if (text == "False" || text == "Off" || text == "Disabled") {
        field = false;
        return true;
    }
    return false;
}

// "1.82 TB": exactly two pieces, a number and a unit; the fields change only when both are read.
template <class T>
bool ReadNumberAndUnit(const std::string& text, T& number, std::string& unit) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(" \t"), boost::token_compress_on);
    T value{};
    if (pieces.size() != 2 || pieces[0].empty() || !ReadNumber(pieces[0], value)) {
        return false;
    }
    number = value;
    unit = pieces[1];
    return true;
}

// A line split into its trimmed key and value; false for a line without a colon.
bool SplitLine(const std::string& line, std::string& key, std::string& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    key = boost::trim_copy(line.substr(0, colon));
    value = boost::trim_copy(line.substr(colon + 1));
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

template <class Record>
Record* Named(std::vector<Record>& records, const std::string& name) {
    for (Record& record : records) {
        if (record.name == name) {
            return &record;
        }
    }
    return nullptr;
}

VROCCLIDisk* DiskOf(std::vector<VROCCLIDisk>& disks, const std::string& id) {
    for (VROCCLIDisk& disk : disks) {
        if (disk.id == id) {
            return &disk;
        }
    }
    return nullptr;
}

bool ProgressState(const std::string& state) {
    return state == "Initializing" || state == "Verifying" || state == "Verify and Fix" ||
           state == "Verify and fix" || state == "Rebuilding";
}

// Whether a listing named every record that an earlier listing gave: one it left out (an empty
// listing among them) would leave that record without its members, which would then look free.
template <class Record>
bool EveryRecordListed(const std::vector<Record>& records, const std::set<std::string>& listed) {
    for (const Record& record : records) {
        if (listed.count(record.name) == 0) {
            TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: %s not listed", record.name);
            return false;
        }
    }
    return true;
}

} // namespace

bool IsSupportedDriverVersion(const std::string& version) {
    return std::find(std::begin(SUPPORTED_VERSIONS), std::end(SUPPORTED_VERSIONS), version) !=
           std::end(SUPPORTED_VERSIONS);
}

std::string FindTool(const std::string& version, std::string& missing) {
    PI::CConfigFile settings;
    settings.SetFileName("plgcpuraid.ini");
    std::string folder;
    settings.ReadKeyValue("ToolFolder", folder);
    return PI::Linux::FindVendorTool("DuvuzVROCCLI_v" + version, folder, missing);
}

std::string ToolPath(const std::string& version) {
    std::string missing;
    return FindTool(version, missing);
}

std::string QuoteArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

void VROCCLIDevices::clear() {
    m_VROCCLIControllers.clear();
    m_VROCCLIArrays.clear();
    m_VROCCLIVolumes.clear();
    m_VROCCLIDisks.clear();
}

bool VROCCLIDevices::scan(const std::string& driverVersion, std::chrono::milliseconds timeout) {
    if (!IsSupportedDriverVersion(driverVersion)) {
        TLX_TRACE(TRC_DETAIL, "Unsuportted VROC driver version: %s", driverVersion);
        m_Failure = "no tool for driver version " + driverVersion;
        return false;
    }
    const std::string program = ToolPath(driverVersion);
    clear();
    const struct {
        const char* arguments;
        bool (VROCCLIDevices::*parse)(const std::vector<std::string>&);
    } listings[] = {{"-I -c", &VROCCLIDevices::parseCtrl},
                    {"-I -a", &VROCCLIDevices::parseArraysDisks},
                    {"-I -v", &VROCCLIDevices::parseVolumesDisks}};
    for (const auto& listing : listings) {
        std::vector<std::string> lines;
        std::int32_t exitCode = 0;
        const std::uint32_t started =
            TLXX::CSystem::ExecuteCommand(program, listing.arguments, lines, exitCode, timeout);
        // A tool that is missing, that was killed at its time-out or that ended with an error
        // printed no listing or half of one: taking that for the machine would remove every
        // object it left out.
        if (started != 1 || exitCode != 0) {
            TLX_TRACE(TRC_ENTRY, "Executing DuvuzVROCCLI cmd (%s) failed with %d",
                      listing.arguments, started == 1 ? exitCode : 0);
            m_Failure = std::string("\"") + listing.arguments + "\" " +
                        (started != 1 ? std::string("could not be run")
                                      : "ended with " + std::to_string(exitCode));
            return false;
        }
        m_Failure.clear();
        if (!(this->*listing.parse)(lines)) {
            if (m_Failure.empty()) {
                m_Failure = std::string("\"") + listing.arguments +
                            "\" printed a listing that does not parse";
            }
            return false;
        }
    }
    m_Failure.clear();
    checkCounts();
    dump();
    return true;
}

void VROCCLIDevices::checkCounts() {
    for (VROCCLIArray& array : m_VROCCLIArrays) {
        if (array.numOfVolumes != array.volumes.size()) {
            TLX_TRACE(TRC_DETAIL,
                      "Inconsistent DuvuzVROCCLI output: array %s, numOfVolumes: %d, "
                      "volumes.size(): %d)",
                      array.name, array.numOfVolumes, array.volumes.size());
        }
        array.numOfVolumes = array.volumes.size();
        if (array.numOfDisks != array.disks.size()) {
            TLX_TRACE(TRC_DETAIL,
                      "Inconsistent DuvuzVROCCLI output: array %s, numOfDisks: %d, disks.size(): "
                      "%d)",
                      array.name, array.numOfDisks, array.disks.size());
        }
        array.numOfDisks = array.disks.size();
    }
    for (VROCCLIVolume& volume : m_VROCCLIVolumes) {
        if (volume.numOfDisks != volume.disks.size()) {
            TLX_TRACE(TRC_DETAIL,
                      "Inconsistent DuvuzVROCCLI output: volume %s, numOfDisks: %d, "
                      "disks.size(): %d)",
                      volume.name, volume.numOfDisks, volume.disks.size());
        }
        volume.numOfDisks = volume.disks.size();
    }
}

bool VROCCLIDevices::parseCtrl(const std::vector<std::string>& lines) {
    bool controller = false, array = false, volume = false, device = false;
    for (const std::string& raw : lines) {
        const std::string line = boost::trim_copy(raw);
        if (line == "--CONTROLLER INFORMATION--") {
            controller = true;
            device = false;
            continue;
        }
        if (line == "--ARRAY INFORMATION--") {
            controller = false;
            array = true;
            volume = false;
            continue;
        }
        if (line == "--VOLUME INFORMATION--") {
            array = false;
            volume = true;
            continue;
        }
        if (line == "--END DEVICE INFORMATION--") {
            controller = array = volume = false;
            device = true;
            continue;
        }
        if (line == "End device does not exist.") {
            device = false;
            continue;
        }
        if (line.empty()) {
            continue;
        }
        std::string key, value;
        if (!SplitLine(line, key, value)) {
            TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
            return false;
        }
        if (!controller && !array && !volume && !device) {
            TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line: %s", line);
            continue;
        }
        // A line that comes before the record it belongs to (a property before the first record
        // of its section, a record before the first controller) has nothing to apply to.
        const bool opens = key == (device && !controller && !array && !volume ? "ID" : "Name");
        const bool orphan = controller ? !opens && m_VROCCLIControllers.empty()
                                       : m_VROCCLIControllers.empty() ||
                                             (!opens && (array    ? m_VROCCLIArrays.empty()
                                                         : volume ? m_VROCCLIVolumes.empty()
                                                                  : m_VROCCLIDisks.empty()));
        if (orphan) {
            TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line: %s", line);
            continue;
        }
        if (controller) {
            if (key == "Name") {
                m_VROCCLIControllers.emplace_back();
                m_VROCCLIControllers.back().name = value;
                continue;
            }
            VROCCLIController& last = m_VROCCLIControllers.back();
            if (key == "Type") {
                last.type = value;
            } else if (key == "Supported RAID") {
                last.supportedRaid.clear();
                boost::split(last.supportedRaid, value, boost::is_any_of(","),
                             boost::token_compress_on);
                std::erase_if(last.supportedRaid, [](const std::string& p) { return p.empty(); });
            } else if (key == "Max Disks/Array") {
                if (!ReadNumber(value, last.maxDisksPerArray)) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI adapter property line: %s", line);
                }
            } else if (key == "Vendor ID") {
                if (!ReadNumber(value, last.vendorId, true)) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI adapter property line: %s", line);
                }
            } else if (key == "Device ID") {
                if (!ReadNumber(value, last.deviceId, true)) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI adapter property line: %s", line);
                }
            } else if (key == "Read Patrol") {
                if (!ReadBoolean(value, last.readPatrol)) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
                }
            } else if (key == "Rebuild On Hot Insert") {
                if (!ReadBoolean(value, last.rebuildOnHotInsert)) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
                }
            } else if (key != "HW Information" && key != "HW Revision") {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI adapter property line: %s", line);
            }
        } else if (array) {
            if (key == "Name") {
                VROCCLIArray record;
                record.name = value;
                record.controllerName = m_VROCCLIControllers.back().name;
                m_VROCCLIControllers.back().arrays.push_back(value);
                m_VROCCLIArrays.push_back(record);
                continue;
            }
            VROCCLIArray& last = m_VROCCLIArrays.back();
            bool good = true;
            if (key == "Size") {
                good = ReadNumberAndUnit(value, last.size, last.sizeUnit);
            } else if (key == "Free") {
                good = ReadNumberAndUnit(value, last.freeSize, last.freeSizeUnit);
            } else if (key == "Num Disks") {
                good = ReadNumber(value, last.numOfDisks);
            } else if (key == "Num Vols") {
                good = ReadNumber(value, last.numOfVolumes);
            } else if (key == "Write Cache") {
                good = ReadBoolean(value, last.writeCache);
            } else {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI array property line: %s", line);
            }
            if (!good) {
                TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
            }
        } else if (volume) {
            if (key == "Name") {
                VROCCLIVolume record;
                record.name = value;
                record.controllerName = m_VROCCLIControllers.back().name;
                record.arrayName = m_VROCCLIArrays.empty() ? "" : m_VROCCLIArrays.back().name;
                m_VROCCLIControllers.back().volumes.push_back(value);
                m_VROCCLIVolumes.push_back(record);
                continue;
            }
            VROCCLIVolume& last = m_VROCCLIVolumes.back();
            bool good = true;
            if (key == "Raid Level") {
                last.raidLevel = value;
            } else if (key == "Size") {
                good = ReadNumberAndUnit(value, last.size, last.sizeUnit);
            } else if (key == "StripeSize") {
                last.stripeSize = value;
            } else if (key == "Num Disks") {
                good = ReadNumber(value, last.numOfDisks);
            } else if (key == "State") {
                last.state = value;
            } else if (key == "Details") {
                last.details = value;
                if (ProgressState(last.state)) {
                    std::string number = value;
                    const std::size_t percent = number.find('%');
                    if (percent != std::string::npos) {
                        number.erase(percent, 1);
                    }
                    good = ReadNumber(number, last.progress);
                }
            } else if (key == "Initialized") {
                good = ReadBoolean(value, last.initialized);
            } else if (key == "Block with media errors") {
                good = ReadNumber(value, last.mediaErrorBlocks);
            } else if (key == "Verification errors found") {
                good = ReadNumber(value, last.verificationErrors);
            } else if (key != "System" && key != "Bootable" && key != "Cache Policy" &&
                       key != "RWH Closure Policy") {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI volume property line: %s", line);
            }
            if (!good) {
                TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
            }
        } else {
            if (key == "ID") {
                VROCCLIDisk record;
                record.id = value;
                std::vector<std::string> pieces;
                boost::split(pieces, value, boost::is_any_of("-"), boost::token_compress_on);
                bool good = pieces.size() == 4;
                for (std::size_t i = 0; good && i < 4; ++i) {
                    std::size_t used = 0;
                    try {
                        record.idNumbers[i] = std::stoi(pieces[i], &used, 10);
                    } catch (const std::exception&) {
                        good = false;
                    }
                    good = good && used == pieces[i].size();
                }
                if (!good) {
                    TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
                    return false;
                }
                record.controllerName = m_VROCCLIControllers.back().name;
                m_VROCCLIControllers.back().disks.push_back(value);
                m_VROCCLIDisks.push_back(record);
                continue;
            }
            VROCCLIDisk& last = m_VROCCLIDisks.back();
            bool good = true;
            bool adapterLine = false;
            if (key == "Size") {
                good = ReadNumberAndUnit(value, last.size, last.sizeUnit);
            } else if (key == "Type") {
                last.type = value;
            } else if (key == "Disk Type") {
                last.diskType = value;
            } else if (key == "State") {
                last.state = value;
            } else if (key == "Usage") {
                last.usage = value;
            } else if (key == "Serial Number") {
                last.serialNumber = value;
            } else if (key == "Model") {
                last.model = value;
            } else if (key == "Logical sector size") {
                good = ReadNumberAndUnit(value, last.logicalSectorSize, last.logicalSectorSizeUnit);
            } else if (key == "Vmd Controller Number") {
                adapterLine = !ReadNumber(value, last.vmdControllerNumber);
            } else if (key == "Root Port Offset") {
                adapterLine = !ReadNumber(value, last.rootPortOffset);
            } else if (key == "Slot Number") {
                adapterLine = !ReadNumber(value, last.slotNumber);
            } else if (key == "Socket Number") {
                adapterLine = !ReadNumber(value, last.socketNumber);
            } else if (key != "System Disk" && key != "PCH Connected") {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI disk property line: %s", line);
            }
            if (!good) {
                TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line format: %s", line);
            }
            if (adapterLine) {
                TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI adapter property line: %s", line);
            }
        }
    }
    return true;
}

bool VROCCLIDevices::parseArraysDisks(const std::vector<std::string>& lines) {
    bool arraySection = false, volumes = false, disks = false;
    VROCCLIArray* current = nullptr;
    std::set<std::string> listed;
    for (const std::string& raw : lines) {
        const std::string line = boost::trim_copy(raw);
        if (line == "--ARRAY INFORMATION--") {
            arraySection = true;
            disks = false;
            continue;
        }
        if (StartsWith(line, "--VOLUMES IN ARRAY:")) {
            arraySection = false;
            volumes = true;
            continue;
        }
        if (StartsWith(line, "--DISKS IN ARRAY:")) {
            arraySection = volumes = false;
            disks = true;
            continue;
        }
        if (line.empty()) {
            continue;
        }
        std::string key, value;
        if (!SplitLine(line, key, value)) {
            TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line1 format: %s", line);
            return false;
        }
        if (arraySection) {
            if (key == "Name") {
                current = Named(m_VROCCLIArrays, value);
                if (current == nullptr) {
                    TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: array %s", value);
                    return false;
                }
                listed.insert(value);
            }
        } else if (volumes || disks) {
            if (key != (volumes ? "Name" : "ID")) {
                continue;
            }
            if (current == nullptr) {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line %s", line);
                continue;
            }
            if (volumes) {
                VROCCLIVolume* volume = Named(m_VROCCLIVolumes, value);
                if (volume == nullptr) {
                    TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: volume %s", value);
                    return false;
                }
                current->volumes.push_back(value);
                volume->arrayName = current->name;
            } else {
                VROCCLIDisk* disk = DiskOf(m_VROCCLIDisks, value);
                if (disk == nullptr) {
                    TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: disk %s", value);
                    return false;
                }
                current->disks.push_back(value);
                disk->arrayName = current->name;
            }
        } else {
            TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line %s", line);
        }
    }
    return EveryRecordListed(m_VROCCLIArrays, listed);
}

bool VROCCLIDevices::parseVolumesDisks(const std::vector<std::string>& lines) {
    bool volumeSection = false, disks = false;
    VROCCLIVolume* current = nullptr;
    std::set<std::string> listed, withDisks;
    for (const std::string& raw : lines) {
        const std::string line = boost::trim_copy(raw);
        if (line == "--VOLUME INFORMATION--") {
            volumeSection = true;
            disks = false;
            continue;
        }
        if (StartsWith(line, "--DISKS IN VOLUME:")) {
            volumeSection = false;
            disks = true;
            if (current != nullptr) {
                withDisks.insert(current->name);
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        std::string key, value;
        if (!SplitLine(line, key, value)) {
            TLX_TRACE(TRC_DETAIL, "Invalid DuvuzVROCCLI property line1 format: %s", line);
            return false;
        }
        if (volumeSection) {
            if (key == "Name") {
                current = Named(m_VROCCLIVolumes, value);
                if (current == nullptr) {
                    TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: volume %s", value);
                    return false;
                }
                listed.insert(value);
            }
        } else if (disks) {
            if (key != "ID") {
                continue;
            }
            if (current == nullptr) {
                TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line %s", line);
                continue;
            }
            VROCCLIDisk* disk = DiskOf(m_VROCCLIDisks, value);
            if (disk == nullptr) {
                TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: disk %s", value);
                return false;
            }
            current->disks.push_back(value);
            disk->volumes.push_back(current->name);
        } else {
            TLX_TRACE(TRC_DETAIL, "Unhandled DuvuzVROCCLI line %s", line);
        }
    }
    if (!EveryRecordListed(m_VROCCLIVolumes, listed)) {
        return false;
    }
    // The tool lists every volume with the section of its disks: a listing without one left the
    // volume's disks out, and taken as it stands it would free the disks of a live volume.
    for (const VROCCLIVolume& volume : m_VROCCLIVolumes) {
        if (withDisks.count(volume.name) == 0) {
            TLX_TRACE(TRC_DETAIL, "Inconsistent DuvuzVROCCLI output: volume %s without disks",
                      volume.name);
            m_Failure = "\"-I -v\" listed volume " + volume.name + " without its disks";
            return false;
        }
    }
    return true;
}

void VROCCLIDevices::dump() const {
    TLX_TRACE(TRC_DETAIL, "Controllers");
    for (const VROCCLIController& controller : m_VROCCLIControllers) {
        TLX_TRACE(TRC_DETAIL, "'%s'", controller.name);
        for (const auto* list : {&controller.arrays, &controller.volumes, &controller.disks}) {
            for (const std::string& name : *list) {
                TLX_TRACE(TRC_DETAIL, "\t'%s'", name);
            }
        }
    }
    TLX_TRACE(TRC_DETAIL, "Arrays");
    for (const VROCCLIArray& array : m_VROCCLIArrays) {
        TLX_TRACE(TRC_DETAIL, "'%s' '%s'", array.name, array.controllerName);
        for (const std::string& name : array.volumes) {
            TLX_TRACE(TRC_DETAIL, "\t'%s'", name);
        }
    }
    TLX_TRACE(TRC_DETAIL, "Volumes");
    for (const VROCCLIVolume& volume : m_VROCCLIVolumes) {
        TLX_TRACE(TRC_DETAIL, "'%s' '%s' '%s'", volume.name, volume.controllerName,
                  volume.arrayName);
        for (const std::string& id : volume.disks) {
            TLX_TRACE(TRC_DETAIL, "\t'%s'", id);
        }
    }
    TLX_TRACE(TRC_DETAIL, "Disks");
    for (const VROCCLIDisk& disk : m_VROCCLIDisks) {
        TLX_TRACE(TRC_DETAIL, " '%s' '%s' '%s'", disk.serialNumber, disk.controllerName,
                  disk.arrayName);
        for (const std::string& name : disk.volumes) {
            TLX_TRACE(TRC_DETAIL, "'%s'", name);
        }
    }
}

} // namespace NAMESPACE_plgcpuraid
