// A temporary folder that a test owns and that is removed with everything in it when it goes.
#pragma once

#include <boost/filesystem/path.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace VxTest {

// A path that the base library's interfaces (Boost paths) and the standard library both take.
class TestPath : public std::filesystem::path {
public:
    TestPath() = default;
    TestPath(std::filesystem::path other) : std::filesystem::path(std::move(other)) {}
    operator boost::filesystem::path() const { return boost::filesystem::path(native()); }
    friend bool operator==(const TestPath& a, const boost::filesystem::path& b) {
        return a.native() == b.native();
    }
    friend bool operator==(const boost::filesystem::path& a, const TestPath& b) {
        return a.native() == b.native();
    }
    TestPath operator/(const std::string& name) const {
        return static_cast<const std::filesystem::path&>(*this) / name;
    }
};

class TempFolder {
public:
    // The folder's name starts with the prefix, so that a folder left by a killed test shows whose
    // it was.
    explicit TempFolder(const std::string& prefix = "vxtest");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const TestPath& Path() const { return m_Path; }
    TestPath operator/(const std::string& name) const { return m_Path / name; }
    // The path of a file of the folder, as a text.
    std::string File(const std::string& name) const { return (m_Path / name).string(); }

    // Writes a file of the folder with exactly these bytes.
    TestPath Write(const std::string& name, const std::string& bytes) const;

    // Makes name in the folder a link to a folder of its own on the shared-memory file system
    // (or, where that has no room, a plain folder); it goes with this one. A trace stops when its
    // volume is nearly full: the trace folders of the tests are kept off a build disk that may be.
    TestPath Roomy(const std::string& name);

    // The bytes of a file, named in any of the forms the tests hold.
    static std::string Read(const std::string& file);
    static std::string Read(const char* file) { return Read(std::string(file)); }
    static std::string Read(const std::filesystem::path& file) { return Read(file.string()); }
    static std::string Read(const boost::filesystem::path& file) { return Read(file.string()); }

private:
    TestPath m_Path;
    std::vector<std::filesystem::path> m_Elsewhere;
};

// Writes a file whole with exactly these bytes.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// Places a built program or library that a test only runs at to: a hard link where both are on
// one volume, a copy otherwise. A service's tree holds about 600 MB of sanitized binaries and
// many such tests run at once; their copies filled a build disk. Never write to what it placed.
void PlaceBuilt(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace VxTest
