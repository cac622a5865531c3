// The NVMe simulator: the state file is read for every command and turned into the bytes the
// drive would answer with.
#include "NVMeSimulator.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>

namespace PlgFlashTest {

CNVMeSimulator::CNVMeSimulator() {
    m_Tree.Install();
    m_StateFile = m_Tree.Root() / "nvme-state.json";
    m_Self = std::shared_ptr<TLXX::Platform::INVMeTransport>(this, [](auto*) {});
    m_Previous = TLXX::Platform::SetNVMeTransport(m_Self);
    Write({});
}

CNVMeSimulator::~CNVMeSimulator() {
    TLXX::Platform::SetNVMeTransport(m_Previous);
}

namespace {

// What the tree shows of a drive: a change of it rewrites the drive's entries.
std::string Shown(const SimDrive& drive) {
    std::string shown = drive.controller + "|" + drive.disk + "|" + drive.address + "|" +
                        drive.transport + "|" + drive.driver + "|" + std::to_string(drive.blocks) +
                        "|" + std::to_string(drive.lbaShift) + "|" + drive.serial;
    for (const auto& [start, size] : drive.partitions) {
        shown += "|" + std::to_string(start) + "+" + std::to_string(size);
    }
    return shown;
}

// The minor device number of the drive's disk: its controller's number, so that it stays the
// same while other controllers come and go.
std::string Minor(const SimDrive& drive, std::size_t position) {
    const std::size_t digits = drive.controller.find_last_not_of("0123456789") + 1;
    return digits < drive.controller.size() ? drive.controller.substr(digits)
                                            : std::to_string(position);
}

} // namespace

void CNVMeSimulator::ShowInTree(const std::vector<SimDrive>& drives) {
    // Only the entries of a controller that went or changed go, and only those of a new or
    // changed one are written, so that a worker cycle reading the tree meanwhile always sees the
    // controllers that stay. Disks of other controllers that a test put into the tree stay, so
    // that one machine can hold both.
    std::map<std::string, SimDrive> now;
    for (const SimDrive& drive : drives) {
        now.emplace(drive.controller, drive);
    }
    std::error_code ignored;
    for (const auto& [controller, drive] : m_TreeShown) {
        const auto stays = now.find(controller);
        if (stays == now.end() || Shown(stays->second) != Shown(drive)) {
            for (const std::string& entry :
                 {"sys/class/nvme/" + controller, "sys/devices/pci/" + drive.address,
                  "sys/block/" + drive.disk, "dev/" + controller}) {
                std::filesystem::remove_all(m_Tree.Root() / entry, ignored);
            }
        }
    }
    m_Tree.Folder("sys/class/nvme").Folder("sys/block");
    for (std::size_t position = 0; position < drives.size(); ++position) {
        const SimDrive& drive = drives[position];
        const auto shown = m_TreeShown.find(drive.controller);
        if (shown != m_TreeShown.end() && Shown(shown->second) == Shown(drive)) {
            continue;
        }
        const std::string node = "sys/class/nvme/" + drive.controller + "/";
        m_Tree.Write(node + "transport", drive.transport + "\n")
            .Write(node + "address", drive.address + "\n")
            .Link(node + "device", "../../../devices/pci/" + drive.address)
            .Link("sys/devices/pci/" + drive.address + "/driver",
                  "../../../bus/pci/drivers/" + drive.driver)
            .Folder(node + drive.disk)
            // sysfs counts a disk's size in 512-byte sectors, whatever its block size.
            .Disk(drive.disk, "259:" + Minor(drive, position),
                  drive.blocks << (drive.lbaShift > 9 ? drive.lbaShift - 9 : 0))
            .Write("sys/block/" + drive.disk + "/wwid", "nvme." + drive.serial + "-1\n")
            .Write("dev/" + drive.controller, "");
        for (std::size_t k = 0; k < drive.partitions.size(); ++k) {
            const std::string name = drive.disk + "p" + std::to_string(k + 1);
            m_Tree
                .Partition(drive.disk, name, static_cast<int>(k + 1),
                           "259:" + std::to_string(100 * (position + 1) + k),
                           drive.partitions[k].first, drive.partitions[k].second)
                .Write("dev/" + name, "");
        }
    }
    m_TreeShown = now;
}

void CNVMeSimulator::Write(const std::vector<SimDrive>& drives) {
    ShowInTree(drives);

    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> json(text);
    json.StartObject();
    json.Key("drives");
    json.StartArray();
    for (const SimDrive& drive : drives) {
        json.StartObject();
        json.Key("controller");
        json.String(drive.controller.c_str());
        json.Key("vendorId");
        json.Uint(drive.vendorId);
        json.Key("serial");
        json.String(drive.serial.c_str());
        json.Key("model");
        json.String(drive.model.c_str());
        json.Key("firmware");
        json.String(drive.firmware.c_str());
        json.Key("bootloader");
        json.String(drive.bootloader.c_str());
        json.Key("blocks");
        json.Uint64(drive.blocks);
        json.Key("lbaShift");
        json.Uint(drive.lbaShift);
        json.Key("totalCapacity");
        json.Uint64(drive.totalCapacity);
        json.Key("formatProgress");
        json.Uint(drive.formatProgress);
        json.Key("temperatureK");
        json.Uint(drive.temperatureK);
        json.Key("criticalWarning");
        json.Uint(drive.criticalWarning);
        json.Key("availableSpare");
        json.Uint(drive.availableSpare);
        json.Key("spareThreshold");
        json.Uint(drive.spareThreshold);
        json.Key("dataUnitsRead");
        json.Uint64(drive.dataUnitsRead);
        json.Key("dataUnitsWritten");
        json.Uint64(drive.dataUnitsWritten);
        json.Key("powerOnHours");
        json.Uint64(drive.powerOnHours);
        json.Key("mediaErrors");
        json.Uint64(drive.mediaErrors);
        json.Key("pages");
        json.StartObject();
        for (const auto& [page, bytes] : drive.pages) {
            json.Key(std::to_string(page).c_str());
            json.StartObject();
            for (const auto& [offset, value] : bytes) {
                json.Key(std::to_string(offset).c_str());
                json.Uint(static_cast<unsigned>(value));
            }
            json.EndObject();
        }
        if (!drive.marketing.empty()) {
            json.Key("221");
            json.String(drive.marketing.c_str());
        }
        json.EndObject();
        json.Key("fail");
        json.StartArray();
        for (const std::string& what : drive.fail) {
            json.String(what.c_str());
        }
        json.EndArray();
        json.Key("garble");
        json.StartArray();
        for (const std::string& what : drive.garble) {
            json.String(what.c_str());
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    const std::filesystem::path partial = m_StateFile.string() + ".new";
    std::ofstream(partial) << text.GetString();
    std::filesystem::rename(partial, m_StateFile);
}

std::uint32_t CNVMeSimulator::ReadAdminData(const std::string& devicePath,
                                            const TLXX::Platform::CNVMeAdminCommand& command,
                                            std::uint8_t* buffer, std::uint32_t& received) {
    ++m_Commands;
    return AnswerAdminCommand(m_StateFile, devicePath, command, buffer, received);
}

} // namespace PlgFlashTest
