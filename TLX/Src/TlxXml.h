// XML documents: the XML library's document, node and attribute types under the base library's
// namespace TLX::XML, and a writer that saves a document into a standard string.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>

namespace TLX::XML {

using namespace pugi;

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
