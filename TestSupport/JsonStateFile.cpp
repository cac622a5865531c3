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

void ReplaceWith(const std::filesystem::path& file, const std::string& text) {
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

std::string TextOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

rapidjson::Document Parsed(const std::filesystem::path& file) {
    const std::string text = TextOf(file);
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject()) {
        document.SetObject();
    }
    return document;
}

} // namespace

CJsonStateFile::CLock::CLock(const CJsonStateFile& state) {
    const std::string lock = state.m_File.string() + ".lock";
    m_File = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_File < 0 || ::flock(m_File, LOCK_EX) != 0) {
        if (m_File >= 0) {
            ::close(m_File);
        }
        throw std::runtime_error("cannot lock " + state.m_File.string());
    }
}

CJsonStateFile::CLock::~CLock() {
    ::flock(m_File, LOCK_UN);
    ::close(m_File);
}

void CJsonStateFile::Write(const std::string& text) const {
    const CLock lock(*this);
    ReplaceWith(m_File, text);
}

void CJsonStateFile::Update(const std::function<void(rapidjson::Document&)>& change) const {
    const CLock lock(*this);
    rapidjson::Document document = Parsed(m_File);
    change(document);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
    document.Accept(json);
    ReplaceWith(m_File, buffer.GetString());
}

rapidjson::Document CJsonStateFile::Read() const {
    const CLock lock(*this);
    return Parsed(m_File);
}

std::string CJsonStateFile::Text() const {
    return TextOf(m_File);
}

void CJsonStateFile::Replace(const std::string& text) const {
    ReplaceWith(m_File, text);
}

} // namespace VxTest
