// The JSON state file of a simulated vendor library (the Marvell and VSL libraries' stand-ins): a
// test writes the machine, changes it between two calls of the library and reads back what the
// library wrote. Every access holds an exclusive lock on "<state file>.lock", as the library's
// calls do, and a file is always replaced whole (written beside it, then renamed), so neither side
// loses the other's change nor reads half a file.
#pragma once

#include <rapidjson/document.h>

#include <filesystem>
#include <functional>
#include <string>

namespace VxTest {

class CJsonStateFile {
public:
    explicit CJsonStateFile(std::filesystem::path file) : m_File(std::move(file)) {}

    const std::filesystem::path& Path() const { return m_File; }
    // Replaces the file with the text.
    void Write(const std::string& text) const;
    // Changes the file's document in place.
    void Update(const std::function<void(rapidjson::Document&)>& change) const;
    // A copy of the file's document (an empty object when the file is missing or unreadable).
    rapidjson::Document Read() const;

private:
    std::filesystem::path m_File;
};

} // namespace VxTest
