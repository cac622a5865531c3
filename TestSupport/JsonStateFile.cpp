// A simulated library's JSON state file (JsonStateFile.h).
#include "JsonStateFile.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace VxTest {

namespace {

// The state file's lock, held for the object's life.
class CStateLock {
public:
    explicit CStateLock(const std::filesystem::path& stateFile) {
        m_File = ::open((stateFile.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_File < 0 || ::flock(m_File, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock " + stateFile.string());
        }
    }
    CStateLock(const CStateLock&) = delete;
    CStateLock& operator=(const CStateLock&) = delete;
    ~CStateLock() {
        ::flock(m_File, LOCK_UN);
        ::close(m_File);
    }

private:
    int m_File = -1;
};

void Replace(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path temporary = file.string() + ".test";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, file);
}

rapidjson::Document Parsed(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject()) {
        document.SetObject();
    }
    return document;
}

} // namespace

void CJsonStateFile::Write(const std::string& text) const {
    const CStateLock lock(m_File);
    Replace(m_File, text);
}

void CJsonStateFile::Update(const std::function<void(rapidjson::Document&)>& change) const {
    const CStateLock lock(m_File);
    rapidjson::Document document = Parsed(m_File);
    change(document);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
    document.Accept(json);
    Replace(m_File, buffer.GetString());
}

rapidjson::Document CJsonStateFile::Read() const {
    const CStateLock lock(m_File);
    return Parsed(m_File);
}

} // namespace VxTest
