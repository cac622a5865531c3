// Where the system services look at the machine: the roots of the kernel's and the
// administrator's file trees (/sys, /proc, /dev, /etc), and the small readers that every
// hardware and operating-system query here shares.
//
// Every query reads below these roots and nowhere else, so a test can point them at a fixture
// tree that mirrors the layout of a real machine and get the answers that machine would give.
// The roots are process-wide because the callers (the controller list, partition tables, the
// operating-system information) take no arguments that could carry them.
#pragma once

#include <filesystem>
#include <string>

namespace TLXX::Platform {

struct CSystemRoots {
    std::filesystem::path m_Sys = "/sys";
    std::filesystem::path m_Proc = "/proc";
    std::filesystem::path m_Dev = "/dev";
    std::filesystem::path m_Etc = "/etc";

    // The file behind a device path: a path below /dev is taken below the device root, any
    // other path as it stands.
    std::filesystem::path DevicePath(const std::string& devicePath) const;
};

// A copy of the roots in use; any thread may ask.
CSystemRoots GetSystemRoots();

// Replaces the roots in use and returns the ones it replaced.
CSystemRoots SetSystemRoots(const CSystemRoots& roots);

// The first line of a small file, without its line break and trailing blanks; false when the
// file cannot be read.
bool ReadFirstLine(const std::filesystem::path& file, std::string& line);

// A whole text file; false when it cannot be read.
bool ReadTextFile(const std::filesystem::path& file, std::string& text);

// Natural name order: runs of digits compare as numbers, everything else byte by byte, so that
// sdb comes before sdaa and nvme2n1 before nvme10n1. Names that differ only in leading zeros
// fall back to byte order, so the order is total.
bool NaturalNameLess(const std::string& left, const std::string& right);

// Undoes the octal escapes (\040 for a blank, \011, \012, \134) with which the kernel writes
// paths into /proc/self/mountinfo and /proc/swaps.
std::string UnescapeKernelPath(const std::string& text);

} // namespace TLXX::Platform
