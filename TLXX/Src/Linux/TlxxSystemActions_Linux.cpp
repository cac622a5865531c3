// Restart, speaker, module versions and PCI vendor names on Linux.
#include "TlxxSystemActions_Linux.h"

#include "TlxxNativeHandle_Linux.h"
#include "TlxxProcess_Linux.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/kd.h>
#include <locale>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TLXX::Platform {
namespace {

constexpr const char* REBOOT_REASON = "Rebooting system due to RAID configuration changes";
constexpr std::chrono::milliseconds REBOOT_COMMAND_TIME_OUT = std::chrono::minutes(1);

// The PC speaker's timer runs at 1,193,180 Hz; KIOCSOUND takes the divisor of the tone.
constexpr uint32_t SPEAKER_CLOCK = 1193180;
constexpr uint32_t LOWEST_FREQUENCY = 37;
constexpr uint32_t HIGHEST_FREQUENCY = 32767;

std::mutex gRebootLock;

std::vector<CSystemCommand>& RebootCommands() {
    static std::vector<CSystemCommand> commands = {
        {"systemctl", {"reboot", "--no-ask-password", std::string("--message=") + REBOOT_REASON}},
        {"shutdown", {"-r", "now", REBOOT_REASON}},
    };
    return commands;
}

bool SameModuleName(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) {
        return false;
    }
    const std::locale locale;
    for (size_t i = 0; i < left.size(); ++i) {
        const char a = left[i] == '-' ? '_' : std::toupper(left[i], locale);
        const char b = right[i] == '-' ? '_' : std::toupper(right[i], locale);
        if (a != b) {
            return false;
        }
    }
    return true;
}

// The console on which the speaker sounds, with the tone started; an unset handle when there is
// none that may.
CNativeHandle StartTone(const CSystemRoots& roots, uint32_t frequency) {
    if (frequency < LOWEST_FREQUENCY || frequency > HIGHEST_FREQUENCY) {
        return CNativeHandle();
    }
    for (const char* name : {"tty0", "console"}) {
        CNativeHandle console(
            open((roots.m_Dev / name).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (console.IsSet() && ioctl(console.Get(), KIOCSOUND, SPEAKER_CLOCK / frequency) == 0) {
            return console;
        }
    }
    return CNativeHandle();
}

} // namespace

std::vector<CSystemCommand> GetRebootCommands() {
    std::lock_guard<std::mutex> guard(gRebootLock);
    return RebootCommands();
}

std::vector<CSystemCommand> SetRebootCommands(std::vector<CSystemCommand> commands) {
    std::lock_guard<std::mutex> guard(gRebootLock);
    std::vector<CSystemCommand> previous = std::move(RebootCommands());
    RebootCommands() = std::move(commands);
    return previous;
}

bool RequestReboot() {
    for (const CSystemCommand& command : GetRebootCommands()) {
        CCommandLine commandLine;
        commandLine.m_Arguments = command.m_Arguments;
        commandLine.m_MergeStandardError = true;
        int exitCode = -1;
        if (RunProgram(
                command.m_Program, commandLine, REBOOT_COMMAND_TIME_OUT, [](const char*, size_t) {},
                exitCode) &&
            exitCode == 0) {
            return true;
        }
    }
    return false;
}

void SoundSpeaker(const CSystemRoots& roots, uint32_t frequency, uint32_t milliseconds) {
    const CNativeHandle console = StartTone(roots, frequency);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (console.IsSet()) {
        ioctl(console.Get(), KIOCSOUND, 0);
    }
}

bool ReadModuleVersion(const CSystemRoots& roots, const std::string& module, std::string& version) {
    std::error_code error;
    for (fs::directory_iterator it(roots.m_Sys / "module", error), end; !error && it != end;
         it.increment(error)) {
        if (SameModuleName(it->path().filename().string(), module)) {
            return ReadFirstLine(it->path() / "version", version) && !version.empty();
        }
    }
    return false;
}

bool ReadPciVendorName(const CSystemRoots& roots, uint16_t vendorId, std::string& name) {
    // A vendor's line starts in the first column with its four lower-case hexadecimal digits and
    // two blanks; its devices follow on lines indented by tabs, and comments begin with '#'.
    char key[8];
    std::snprintf(key, sizeof(key), "%04x  ", static_cast<unsigned>(vendorId));
    const fs::path usr = (roots.m_Etc / "..").lexically_normal() / "usr" / "share";
    for (const fs::path& file : {usr / "misc" / "pci.ids", usr / "hwdata" / "pci.ids"}) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, 6, key) != 0) {
                continue;
            }
            name = line.substr(6);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) {
                name.pop_back();
            }
            if (!name.empty()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace TLXX::Platform
