// A temporary folder that a test owns and that is removed with everything in it when the test ends.
#pragma once

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

namespace TlxTests {

class TempFolder {
public:
    TempFolder()
        : m_Path(boost::filesystem::temp_directory_path() /
                 boost::filesystem::unique_path("tlx-%%%%-%%%%-%%%%")) {
        boost::filesystem::create_directories(m_Path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_Path, ignored);
    }

    const boost::filesystem::path& Path() const { return m_Path; }
    boost::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

    // Writes a file of the folder with exactly these bytes.
    boost::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        boost::filesystem::path file = m_Path / name;
        std::ofstream(file.string(), std::ios::binary) << bytes;
        return file;
    }

    static std::string Read(const boost::filesystem::path& file) {
        std::ifstream in(file.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    boost::filesystem::path m_Path;
};

} // namespace TlxTests
