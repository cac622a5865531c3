// The JSON state file of a simulated vendor library (the Marvell and VSL libraries' stand-ins, the
// Smart Array controllers' ioctl stand-in): a test writes the machine, changes it between two calls
// of the library and reads back what the library wrote. Every access holds an exclusive lock on
// "<state file>.lock", as the library's calls do, and a file is always replaced whole (written
// beside it, then renamed), so neither side loses the other's change nor reads half a file.
#pragma once

#include <rapidjson/document.h>

#include <filesystem>
#include <functional>
#include <string>

namespace VxTest {

class CJsonStateFile {
public:
    // The file's lock, held for the object's life by a caller that reads and replaces the text in
    // several steps (Text, Replace); the other calls take it themselves.
    class CLock {
    public:
        explicit CLock(const CJsonStateFile& state);
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;
        ~CLock();

    private:
        int m_File = -1;
    };

    explicit CJsonStateFile(std::filesystem::path file) : m_File(std::move(file)) {}

    const std::filesystem::path& Path() const { return m_File; }
    // Replaces the file with the text.
    void Write(const std::string& text) const;
    // Changes the file's document in place.
    void Update(const std::function<void(rapidjson::Document&)>& change) const;
    // A copy of the file's document (an empty object when the file is missing or unreadable).
    rapidjson::Document Read() const;
    // The file's text (empty when it is missing) and its replacement, for a holder of the lock.
    std::string Text() const;
    void Replace(const std::string& text) const;

private:
    std::filesystem::path m_File;
};

} // namespace VxTest
