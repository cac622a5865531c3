// Small services shared by every deliverable: running an outside command-line tool and capturing
// what it prints, comparing dotted version texts, printing a moment as a local date and time,
// restarting the machine, sounding the speaker, reading driver versions and naming PCI vendors.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace TLXX {

class CSystem {
public:
    // Waits for the program however long it runs.
    static constexpr std::chrono::milliseconds NoTimeOut = std::chrono::milliseconds::max();

    // Runs the program with the argument text and reads its standard output. The argument text is
    // split into words by quoting rules only and never reaches a shell, so no part of it can run
    // anything; a separate word 2>&1 merges the program's standard error into the output. The
    // result is 1 when the program was started and its output read, and 0 when no process could
    // be made or the argument text cannot be split (an unclosed quote, a trailing backslash). A
    // program that does not exist still gives 1, with exit code 127 and no output; judge success
    // by the exit code or the output. With a time-out the program is killed when it runs out
    // (exit code 124).
    //
    // Text form: the whole output with every character that is not printable in the global
    // locale removed, line breaks included, so lines run together.
    static uint32_t ExecuteCommand(const std::string& program, const std::string& arguments,
                                   std::string& output,
                                   std::chrono::milliseconds timeout = NoTimeOut);

    // List form: one entry per line of output, or per 1023 characters of a longer line, each
    // without its unprintable characters; a line that held only a line break stays as an empty
    // entry.
    static uint32_t ExecuteCommand(const std::string& program, const std::string& arguments,
                                   std::vector<std::string>& lines,
                                   std::chrono::milliseconds timeout = NoTimeOut);

    // List form that also gives the program's exit code (128 + n when signal n ended it). When
    // the result is 0 the exit code is left as it was.
    static uint32_t ExecuteCommand(const std::string& program, const std::string& arguments,
                                   std::vector<std::string>& lines, int32_t& exitCode,
                                   std::chrono::milliseconds timeout = NoTimeOut);

    // Compares two version texts part by part, parts separated by "." or "-", the shorter padded
    // with parts "0"; with a part count that is not 0, only that many parts. Below 0, 0 or above
    // 0. When a compared part is not a whole decimal number, the texts are compared byte by byte.
    static int32_t VersionCompare(const std::string& left, const std::string& right,
                                  uint64_t partCount);

    // Sounds the speaker and returns when the duration has passed; silent where the speaker
    // cannot sound.
    static void Beep(uint32_t frequency, uint32_t milliseconds);

    // Asks the system for an orderly restart at once. Failures are silent: without the right to
    // restart the machine nothing happens, and the caller cannot tell whether a restart began.
    static void Reboot();

    // The version of a loaded driver (kernel module) by its name, compared without regard to
    // case, cut at its first blank. Empty when the driver is not loaded or states no version.
    static void GetModuleVersion(const std::string& name, std::string& version);

    // The name of a PCI vendor id as the system's PCI ID list gives it; empty when the list is
    // not installed or does not name the id.
    static void GetPciVendorName(uint16_t vendorId, std::string& name);
};

// The local date and time of a moment (milliseconds since 1970-01-01 00:00:00 UTC) as
// "MM/DD/YYYY hh:mm:ss".
std::string timeStampToStrDateTime(uint64_t timeStamp);

} // namespace TLXX
