// The NVMe simulator: the state file is read for every command and turned into the bytes the
// drive would answer with.
#include "NVMeSimulator.h"

#include "TlxxNVMe.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace PlgFlashTest {

namespace {

void CopyText(std::uint8_t* field, std::size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::uint64_t Number(const rapidjson::Value& drive, const char* key) {
    return drive.HasMember(key) ? drive[key].GetUint64() : 0;
}

std::string Text(const rapidjson::Value& drive, const char* key) {
    return drive.HasMember(key) ? drive[key].GetString() : std::string();
}

bool Fails(const rapidjson::Value& drive, const char* what) {
    if (!drive.HasMember("fail")) {
        return false;
    }
    for (const auto& entry : drive["fail"].GetArray()) {
        if (std::strcmp(entry.GetString(), what) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> IdentifyController(const rapidjson::Value& drive) {
    std::vector<std::uint8_t> data(sizeof(TLXX::NVME_IDENTIFY_CONTROLLER), 0);
    auto* block = reinterpret_cast<TLXX::NVME_IDENTIFY_CONTROLLER*>(data.data());
    block->VID.Set(static_cast<std::uint16_t>(Number(drive, "vendorId")));
    CopyText(block->SN, sizeof(block->SN), Text(drive, "serial"));
    CopyText(block->MN, sizeof(block->MN), Text(drive, "model"));
    CopyText(block->FR, sizeof(block->FR), Text(drive, "firmware"));
    const std::string bootloader = Text(drive, "bootloader");
    std::memcpy(data.data() + 3100, bootloader.data(), std::min<std::size_t>(8, bootloader.size()));
    return data;
}

std::vector<std::uint8_t> IdentifyNamespace(const rapidjson::Value& drive) {
    std::vector<std::uint8_t> data(sizeof(TLXX::NVME_IDENTIFY_NAMESPACE), 0);
    auto* block = reinterpret_cast<TLXX::NVME_IDENTIFY_NAMESPACE*>(data.data());
    block->NSZE.Set(Number(drive, "blocks"));
    block->NCAP.Set(Number(drive, "blocks"));
    block->LBAF[0].Raw.Set(static_cast<std::uint32_t>(Number(drive, "lbaShift")) << 16);
    return data;
}

std::vector<std::uint8_t> SmartHealth(const rapidjson::Value& drive) {
    std::vector<std::uint8_t> data(sizeof(TLXX::NVME_SMART_HEALTH_INFORMATION_LOG), 0);
    auto* block = reinterpret_cast<TLXX::NVME_SMART_HEALTH_INFORMATION_LOG*>(data.data());
    block->CriticalWarningByte = static_cast<std::uint8_t>(Number(drive, "criticalWarning"));
    block->CompositeTemperature.Set(static_cast<std::uint16_t>(Number(drive, "temperatureK")));
    block->AvailableSpare = static_cast<std::uint8_t>(Number(drive, "availableSpare"));
    block->AvailableSpareThreshold = static_cast<std::uint8_t>(Number(drive, "spareThreshold"));
    block->DataUnitsRead.Low.Set(Number(drive, "dataUnitsRead"));
    block->DataUnitsWritten.Low.Set(Number(drive, "dataUnitsWritten"));
    block->PowerOnHours.Low.Set(Number(drive, "powerOnHours"));
    block->MediaErrors.Low.Set(Number(drive, "mediaErrors"));
    return data;
}

std::vector<std::uint8_t> VendorPage(const rapidjson::Value& drive, unsigned page) {
    std::vector<std::uint8_t> data(512, 0);
    const std::string key = std::to_string(page);
    if (!drive.HasMember("pages") || !drive["pages"].HasMember(key.c_str())) {
        return data;
    }
    const rapidjson::Value& content = drive["pages"][key.c_str()];
    if (content.IsString()) {
        std::memcpy(data.data(), content.GetString(),
                    std::min<std::size_t>(511, content.GetStringLength()));
    } else {
        for (const auto& member : content.GetObject()) {
            data.at(std::stoul(member.name.GetString())) =
                static_cast<std::uint8_t>(member.value.GetUint());
        }
    }
    return data;
}

} // namespace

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

void CNVMeSimulator::ShowInTree(const std::vector<SimDrive>& drives) {
    // Only the simulator's own entries go: disks of other controllers that a test put into the
    // tree stay, so that one machine can hold both.
    std::error_code ignored;
    std::filesystem::remove_all(m_Tree.Root() / "sys/class/nvme", ignored);
    std::filesystem::remove_all(m_Tree.Root() / "sys/devices/pci", ignored);
    m_Tree.Folder("sys/class/nvme").Folder("sys/block");
    std::vector<std::filesystem::path> disks;
    for (const auto& entry : std::filesystem::directory_iterator(m_Tree.Root() / "sys/block")) {
        if (entry.path().filename().string().rfind("nvme", 0) == 0) {
            disks.push_back(entry.path());
        }
    }
    for (const std::filesystem::path& disk : disks) {
        std::filesystem::remove_all(disk, ignored);
    }
    int minor = 0;
    for (const SimDrive& drive : drives) {
        const std::string node = "sys/class/nvme/" + drive.controller + "/";
        m_Tree.Write(node + "transport", drive.transport + "\n")
            .Write(node + "address", drive.address + "\n")
            .Link(node + "device", "../../../devices/pci/" + drive.address)
            .Link("sys/devices/pci/" + drive.address + "/driver",
                  "../../../bus/pci/drivers/" + drive.driver)
            .Folder(node + drive.disk)
            .Disk(drive.disk, "259:" + std::to_string(minor++), drive.blocks);
    }
}

void CNVMeSimulator::Write(const std::vector<SimDrive>& drives) {
    // The tree is rewritten only when what it shows changes: a worker cycle that reads it while it
    // is rewritten sees controllers vanish, so a change of the drives' answers alone (health,
    // identity, failures) leaves it as it is and only replaces the state file, in one rename.
    std::string shown;
    for (const SimDrive& drive : drives) {
        shown += drive.controller + "|" + drive.disk + "|" + drive.address + "|" + drive.transport +
                 "|" + drive.driver + "|" + std::to_string(drive.blocks) + "\n";
    }
    if (!m_TreeShown || *m_TreeShown != shown) {
        ShowInTree(drives);
        m_TreeShown = shown;
    }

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
    std::ifstream in(m_StateFile);
    std::stringstream content;
    content << in.rdbuf();
    rapidjson::Document state;
    state.Parse(content.str().c_str());
    if (state.HasParseError() || !state.HasMember("drives")) {
        return EIO;
    }
    for (const auto& drive : state["drives"].GetArray()) {
        if (devicePath != "/dev/" + Text(drive, "controller")) {
            continue;
        }
        std::vector<std::uint8_t> data;
        if (command.m_Opcode == 0x06 && command.m_Cdw10 == 1) {
            if (Fails(drive, "controller")) {
                return EIO;
            }
            data = IdentifyController(drive);
        } else if (command.m_Opcode == 0x06 && command.m_Cdw10 == 0) {
            if (Fails(drive, "namespace")) {
                return EIO;
            }
            data = IdentifyNamespace(drive);
        } else if (command.m_Opcode == 0x02 && (command.m_Cdw10 & 0xFF) == 0x02) {
            if (Fails(drive, "smart")) {
                return EIO;
            }
            data = SmartHealth(drive);
        } else if (command.m_Opcode == 0x02) {
            if (Fails(drive, "pages")) {
                return EIO;
            }
            data = VendorPage(drive, command.m_Cdw10 & 0xFF);
        } else {
            return EIO;
        }
        received =
            std::min<std::uint32_t>(command.m_DataLength, static_cast<std::uint32_t>(data.size()));
        std::memcpy(buffer, data.data(), received);
        return 0;
    }
    return ENOENT;
}

} // namespace PlgFlashTest
