#include "TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace VxTest {

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    // Open to all, as a folder made by hand is: some tests drop their rights to see what another
    // account may read inside it.
    ::chmod(pattern.c_str(), 0755);
    m_Path = std::filesystem::path(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
    for (const std::filesystem::path& folder : m_Elsewhere)
        std::filesystem::remove_all(folder, ignored);
}

TestPath TempFolder::Roomy(const std::string& name) {
    const TestPath link = m_Path / name;
    // Room: at least half the volume and a quarter of a gigabyte free.
    constexpr const char* SHARED = "/dev/shm";
    struct statvfs volume {};
    const bool room = ::statvfs(SHARED, &volume) == 0 && volume.f_blocks > 0 &&
                      volume.f_bavail * 2 >= volume.f_blocks &&
                      uint64_t(volume.f_bavail) * volume.f_frsize >= (uint64_t(1) << 28);
    std::string pattern =
        std::string(SHARED) + "/" + m_Path.filename().string() + "-" + name + "-XXXXXX";
    if (room && ::mkdtemp(pattern.data()) != nullptr) {
        ::chmod(pattern.c_str(), 0755);
        m_Elsewhere.emplace_back(pattern);
        std::filesystem::create_symlink(pattern, link);
    } else {
        std::filesystem::create_directories(link);
    }
    return link;
}

TestPath TempFolder::Write(const std::string& name, const std::string& bytes) const {
    TestPath file = m_Path / name;
    WriteFile(file, bytes);
    return file;
}

std::string TempFolder::Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void PlaceBuilt(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (error)
        std::filesystem::copy_file(from, to);
}

} // namespace VxTest
