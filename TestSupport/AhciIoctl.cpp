// The AHCI disks' ioctl stand-in: a device nodes' stand-in (DeviceNodeStandIn.h) whose machine is
// the SATA disks of a test's AHCI simulator (AhciSimulator.h), so that the AHCI plugin runs in the
// installed service as it runs on a machine with the disks, down to its ioctls on /dev/sdX.
//
// AHCI_IOCTL_STATE names the simulator's state file, read afresh for every command. A node that
// the state names is a disk, with the checks the kernel makes of the calls: SG_GET_VERSION_NUM,
// BLKGETSIZE64, and SG_IO with ATA PASS-THROUGH (16), of which the disk answers IDENTIFY DEVICE and
// SMART READ DATA (PIO data-in, one sector) and aborts every other command, as does a disk without
// SMART its SMART command; a disk whose state says so fails IDENTIFY DEVICE with EIO. A
// pass-through on a descriptor opened read-only needs CAP_SYS_RAWIO, as the block layer's command
// filter asks.
#include "DeviceNodeStandIn.h"
#include "JsonStateFile.h"

#include <linux/capability.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct OpenDisk {
    std::string node;
    bool readOnly = true;
};

struct Machine {
    explicit Machine(const std::filesystem::path& stateFile) : state(stateFile) {}

    VxTest::CJsonStateFile state;
    std::mutex lock;
    std::map<int, OpenDisk> disks;
    int nextHandle = 1;
};

// Made once at load and kept for the process's life.
Machine* g_Machine = nullptr;

__attribute__((constructor)) void Load() {
    const char* state = std::getenv("AHCI_IOCTL_STATE");
    if (state != nullptr && *state != '\0') {
        g_Machine = new Machine(std::filesystem::path(state));
    }
}

// The disk of the state behind a node, copied out of the document; false when there is none.
bool FindDisk(const std::string& node, rapidjson::Document& disk) {
    const rapidjson::Document state = g_Machine->state.Read();
    if (!state.IsObject() || !state.HasMember("disks")) {
        return false;
    }
    for (const rapidjson::Value& entry : state["disks"].GetArray()) {
        if (entry["node"].GetString() == node) {
            disk.CopyFrom(entry, disk.GetAllocator());
            return true;
        }
    }
    return false;
}

// The sector the disk answers an ATA PASS-THROUGH (16) command block with; false when it aborts
// the command.
bool Answer(const rapidjson::Document& disk, const unsigned char* cdb,
            std::uint8_t (&sector)[512]) {
    const unsigned protocol = (cdb[1] >> 1) & 0x0F;
    const bool oneSectorIn = protocol == 4 && (cdb[2] & 0x0F) == 0x0E && cdb[6] == 1;
    if (cdb[0] != 0x85 || !oneSectorIn) {
        return false;
    }
    if (cdb[14] == 0xEC) {
        const auto& words = disk["identify"];
        for (rapidjson::SizeType i = 0; i < words.Size() && i < 256; ++i) {
            sector[2 * i] = static_cast<std::uint8_t>(words[i].GetUint() & 0xFF);
            sector[2 * i + 1] = static_cast<std::uint8_t>(words[i].GetUint() >> 8);
        }
        return true;
    }
    if (cdb[14] == 0xB0 && cdb[4] == 0xD0 && cdb[10] == 0x4F && cdb[12] == 0xC2 &&
        disk.HasMember("smart")) {
        const auto& bytes = disk["smart"];
        for (rapidjson::SizeType i = 0; i < bytes.Size() && i < 512; ++i) {
            sector[i] = static_cast<std::uint8_t>(bytes[i].GetUint());
        }
        return true;
    }
    return false;
}

// SG_IO on the disk: the command's sector in, or CHECK CONDITION with ABORTED COMMAND.
long ScsiGeneric(const OpenDisk& open, sg_io_hdr_t* header) {
    if (header == nullptr) {
        return -EFAULT;
    }
    if (header->interface_id != 'S') {
        return -ENOSYS;
    }
    if (header->iovec_count != 0 || header->cmd_len < 6 || header->cmd_len > 16 ||
        header->cmdp == nullptr || (header->dxfer_len > 0 && header->dxferp == nullptr)) {
        return header->cmdp == nullptr ? -EFAULT : -EINVAL;
    }
    if (open.readOnly && !VxStandIn::HasCapability(CAP_SYS_RAWIO)) {
        return -EPERM;
    }
    rapidjson::Document disk;
    if (!FindDisk(open.node, disk)) {
        return -ENODEV;
    }
    const bool identify = header->cmd_len == 16 && header->cmdp[14] == 0xEC;
    if (identify && disk.HasMember("failIdentify") && disk["failIdentify"].GetBool()) {
        return -EIO;
    }
    std::uint8_t sector[512] = {};
    const bool answered = header->cmd_len == 16 && header->dxfer_direction == SG_DXFER_FROM_DEV &&
                          Answer(disk, header->cmdp, sector);
    header->host_status = 0;
    header->duration = 0;
    if (answered) {
        const unsigned length = std::min<unsigned>(header->dxfer_len, sizeof(sector));
        std::memcpy(header->dxferp, sector, length);
        header->status = 0;
        header->masked_status = 0;
        header->driver_status = 0;
        header->sb_len_wr = 0;
        header->resid = static_cast<int>(header->dxfer_len - length);
        header->info = SG_INFO_OK;
        return 0;
    }
    // Fixed-format sense: ABORTED COMMAND.
    const std::uint8_t sense[18] = {0x70, 0, 0x0B, 0, 0, 0, 0, 10};
    header->status = 0x02;
    header->masked_status = 0x01; // CHECK CONDITION, shifted
    header->driver_status = 0x08; // DRIVER_SENSE
    header->sb_len_wr = static_cast<unsigned char>(std::min<unsigned>(header->mx_sb_len, 18));
    if (header->sbp != nullptr) {
        std::memcpy(header->sbp, sense, header->sb_len_wr);
    }
    header->resid = static_cast<int>(header->dxfer_len);
    header->info = SG_INFO_CHECK;
    return 0;
}

} // namespace

int VxStandIn::OpenNode(const std::string& node, bool readOnly, int& handle) {
    rapidjson::Document disk;
    if (g_Machine == nullptr || !FindDisk(node, disk)) {
        return ENOENT;
    }
    const std::lock_guard lock(g_Machine->lock);
    handle = g_Machine->nextHandle++;
    g_Machine->disks[handle] = OpenDisk{node, readOnly};
    return 0;
}

void VxStandIn::CloseNode(int handle) {
    const std::lock_guard lock(g_Machine->lock);
    g_Machine->disks.erase(handle);
}

long VxStandIn::ControlNode(int handle, unsigned long request, void* argument) {
    OpenDisk open;
    {
        const std::lock_guard lock(g_Machine->lock);
        open = g_Machine->disks.at(handle);
    }
    switch (request) {
    case SG_GET_VERSION_NUM:
        if (argument == nullptr) {
            return -EFAULT;
        }
        *static_cast<int*>(argument) = 30527;
        return 0;
    case BLKGETSIZE64: {
        if (argument == nullptr) {
            return -EFAULT;
        }
        rapidjson::Document disk;
        if (!FindDisk(open.node, disk)) {
            return -ENODEV;
        }
        *static_cast<std::uint64_t*>(argument) = disk["bytes"].GetUint64();
        return 0;
    }
    case SG_IO:
        return ScsiGeneric(open, static_cast<sg_io_hdr_t*>(argument));
    default:
        return -ENOTTY;
    }
}
