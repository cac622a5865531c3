// The NVMe machine's answers: the bytes a drive of the state file answers an admin command with.
#include "NVMeMachine.h"

#include "TlxxNVMe.h"

#include <rapidjson/document.h>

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

// Whether the drive's list under the key names the command.
bool Listed(const rapidjson::Value& drive, const char* key, const char* what) {
    if (!drive.HasMember(key)) {
        return false;
    }
    for (const auto& entry : drive[key].GetArray()) {
        if (std::strcmp(entry.GetString(), what) == 0) {
            return true;
        }
    }
    return false;
}

bool Fails(const rapidjson::Value& drive, const char* what) {
    return Listed(drive, "fail", what);
}

std::vector<std::uint8_t> IdentifyController(const rapidjson::Value& drive) {
    std::vector<std::uint8_t> data(sizeof(TLXX::NVME_IDENTIFY_CONTROLLER), 0);
    auto* block = reinterpret_cast<TLXX::NVME_IDENTIFY_CONTROLLER*>(data.data());
    block->VID.Set(static_cast<std::uint16_t>(Number(drive, "vendorId")));
    CopyText(block->SN, sizeof(block->SN), Text(drive, "serial"));
    CopyText(block->MN, sizeof(block->MN), Text(drive, "model"));
    CopyText(block->FR, sizeof(block->FR), Text(drive, "firmware"));
    block->TNVMCAP.Low.Set(Number(drive, "totalCapacity"));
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
    block->FPI = static_cast<std::uint8_t>(Number(drive, "formatProgress"));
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

std::uint32_t AnswerAdminCommand(const std::filesystem::path& stateFile,
                                 const std::string& devicePath,
                                 const TLXX::Platform::CNVMeAdminCommand& command,
                                 std::uint8_t* buffer, std::uint32_t& received) {
    std::ifstream in(stateFile);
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
            data = Listed(drive, "garble", "controller")
                       ? std::vector<std::uint8_t>(sizeof(TLXX::NVME_IDENTIFY_CONTROLLER), 0)
                       : IdentifyController(drive);
        } else if (command.m_Opcode == 0x06 && command.m_Cdw10 == 0) {
            if (Fails(drive, "namespace")) {
                return EIO;
            }
            data = IdentifyNamespace(drive);
            if (Listed(drive, "garble", "namespace")) {
                auto* block = reinterpret_cast<TLXX::NVME_IDENTIFY_NAMESPACE*>(data.data());
                block->NCAP.Set(block->NSZE.Get() + 1);
            }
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
