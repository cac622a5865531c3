// XML documents: the XML library's document, node and attribute types under the base library's
// namespace TLX::XML, and a writer that saves a document into a standard string.
#pragma once

#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace TLX::XML {

using namespace pugi;

// Loads the file into the document as the parser's load_file does, a regular file only: a folder
// or another special file in its place gives status_io_error, where the parser would take the
// size it finds for a file's and ask for memory beyond any.
inline xml_parse_result LoadFile(xml_document& document, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        document.reset();
        xml_parse_result refused;
        refused.status = status_io_error;
        return refused;
    }
    return document.load_file(path.c_str());
}

// Appends whatever a document writes to one string, so that saving a document yields its text.
// Copies share the target string.
class xml_writer_string : public pugi::xml_writer {
public:
    explicit xml_writer_string(std::string& target) : m_pTarget(&target) {}
    xml_writer_string(const xml_writer_string&) = default;
    xml_writer_string(xml_writer_string&&) = default;
    xml_writer_string& operator=(const xml_writer_string&) = default;
    xml_writer_string& operator=(xml_writer_string&&) = default;
    ~xml_writer_string() override = default;

    void write(const void* data, size_t size) override {
        m_pTarget->append(static_cast<const char*>(data), size);
    }

private:
    std::string* m_pTarget;
};

} // namespace TLX::XML
