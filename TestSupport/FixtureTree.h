// A machine made of files: the trees sys, proc, dev and etc below one temporary folder, built by
// a test as small as the case needs, and the system roots pointed at them while the test runs.
#pragma once

#include "Linux/TlxxProcess_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class CFixtureTree {
public:
    CFixtureTree() : m_Root(m_Folder.Path()) {}
    CFixtureTree(const CFixtureTree&) = delete;
    CFixtureTree& operator=(const CFixtureTree&) = delete;
    ~CFixtureTree() {
        if (m_Previous) {
            TLXX::Platform::SetSystemRoots(*m_Previous);
        }
    }

    const std::filesystem::path& Root() const { return m_Root; }

    TLXX::Platform::CSystemRoots Roots() const {
        TLXX::Platform::CSystemRoots roots;
        roots.m_Sys = m_Root / "sys";
        roots.m_Proc = m_Root / "proc";
        roots.m_Dev = m_Root / "dev";
        roots.m_Etc = m_Root / "etc";
        return roots;
    }

    // Makes the tree the system roots until the object ends; the roots in use before come back
    // then.
    void Install() {
        const TLXX::Platform::CSystemRoots previous = TLXX::Platform::SetSystemRoots(Roots());
        if (!m_Previous) {
            m_Previous = previous;
        }
    }

    // A file below the root with the given content; folders on the way are made.
    CFixtureTree& Write(const std::string& path, const std::string& content) {
        const std::filesystem::path file = m_Root / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return *this;
    }

    CFixtureTree& Folder(const std::string& path) {
        std::filesystem::create_directories(m_Root / path);
        return *this;
    }

    // A symbolic link below the root; the target need not exist.
    CFixtureTree& Link(const std::string& path, const std::string& target) {
        const std::filesystem::path link = m_Root / path;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
        return *this;
    }

    // A PCI function in sys/bus/pci/devices, named by its address ("0000:3b:00.0"), with class,
    // vendor and device as sysfs writes them ("0x010802", "0x144d").
    CFixtureTree& PciDevice(const std::string& address, const std::string& pciClass,
                            const std::string& vendor, const std::string& device) {
        const std::string folder = "sys/bus/pci/devices/" + address + "/";
        return Write(folder + "class", pciClass + "\n")
            .Write(folder + "vendor", vendor + "\n")
            .Write(folder + "device", device + "\n");
    }

    // A disk in sys/block with its device link, its device number and its size in sectors.
    CFixtureTree& Disk(const std::string& name, const std::string& deviceNumber, uint64_t size) {
        const std::string folder = "sys/block/" + name + "/";
        return Link(folder + "device", "../../devices/fixture/" + name)
            .Write(folder + "dev", deviceNumber + "\n")
            .Write(folder + "size", std::to_string(size) + "\n")
            .Write(folder + "removable", "0\n")
            .Folder(folder + "holders");
    }

    // A partition of a disk, as sysfs shows it below the disk's folder.
    CFixtureTree& Partition(const std::string& disk, const std::string& name, int number,
                            const std::string& deviceNumber, uint64_t start, uint64_t size) {
        const std::string folder = "sys/block/" + disk + "/" + name + "/";
        return Write(folder + "partition", std::to_string(number) + "\n")
            .Write(folder + "dev", deviceNumber + "\n")
            .Write(folder + "start", std::to_string(start) + "\n")
            .Write(folder + "size", std::to_string(size) + "\n")
            .Folder(folder + "holders");
    }

    // A small ext2 file system with the label in a file below the root (a device node such as
    // "dev/sda1"), made by the system's own mke2fs; false when it could not be made.
    bool LabelledFileSystem(const std::string& path, const std::string& label) {
        std::string program = "mke2fs";
        for (const char* candidate : {"/usr/sbin/mke2fs", "/sbin/mke2fs"}) {
            if (std::filesystem::exists(candidate)) {
                program = candidate;
            }
        }
        const std::filesystem::path image = m_Root / path;
        std::filesystem::create_directories(image.parent_path());
        TLXX::Platform::CCommandLine commandLine;
        commandLine.m_Arguments = {"-q", "-F", "-L", label, image.string(), "1024"};
        commandLine.m_MergeStandardError = true;
        int exitCode = -1;
        return TLXX::Platform::RunProgram(
                   program, commandLine, std::chrono::seconds(30), [](const char*, size_t) {},
                   exitCode) &&
               exitCode == 0;
    }

private:
    VxTest::TempFolder m_Folder{"vxbasex-fixture"};
    std::filesystem::path m_Root;
    std::optional<TLXX::Platform::CSystemRoots> m_Previous;
};
