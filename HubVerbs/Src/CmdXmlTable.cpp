// Result tables of adapters (logs, option lists, XML values): their cells hold catalogue ids,
// time stamps and references to catalogue texts, which are rewritten as text in the session's
// language before the table is printed. Only attribute values change.
#include "HubVerbs.h"

#include "TlxExceptions.h"
#include "TlxXml.h"
#include "TlxxSystemTime.h"

#include <boost/format.hpp>

#include <cstring>
#include <sstream>

namespace HUBVERBS {

namespace {

// A whole text as a decimal number of the type (leading blanks skipped), 0 when it is none.
template <class T>
T NumberOr0(const char* text) {
    std::istringstream stream(text);
    T value = 0;
    stream >> std::dec >> value;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof())
        return 0;
    return value;
}

bool Starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void SetCatalogueText(TLX::XML::xml_attribute& attribute, const char* id) {
    attribute.set_value(
        CatalogueText(static_cast<std::int32_t>(NumberOr0<std::uint32_t>(id))).c_str());
}

} // namespace

void CScb::ResolveXMLTable(TLX::XML::xml_document& document) {
    TLX::Threading::CThrowState ts;
    try {
        const TLX::XML::xml_node header = document.select_node("//Header").node();
        const std::string type = header.attribute("Type").value();
        if (header && type == "id") {
            for (TLX::XML::xml_attribute attribute : header.attributes()) {
                // A column title that is no number becomes the text of id 0, as a cell does.
                if (std::strcmp(attribute.name(), "Type") != 0)
                    SetCatalogueText(attribute, attribute.value());
            }
        }
        const TLX::XML::xpath_node_set entries = document.select_nodes("//Entry");
        for (const TLX::XML::xpath_node& entry : entries) {
            for (TLX::XML::xml_attribute attribute : entry.node().attributes()) {
                if (Starts(attribute.name(), "id")) {
                    SetCatalogueText(attribute, attribute.value());
                } else if (Starts(attribute.name(), "date")) {
                    TLXX::CSystemDate_Win date;
                    TLXX::CSystemTime_Win::GetDate(NumberOr0<std::uint64_t>(attribute.value()),
                                                   date);
                    attribute.set_value((boost::format("%4d-%02d-%02d %02d:%02d:%02d") %
                                         date.m_Year % date.m_Month % date.m_Day % date.m_Hour %
                                         date.m_Minute % date.m_Second)
                                            .str()
                                            .c_str());
                }
            }
        }
        // References are resolved after the dates and ids: none of those begins with "PI::".
        for (const TLX::XML::xpath_node& entry : entries) {
            for (TLX::XML::xml_attribute attribute : entry.node().attributes()) {
                if (Starts(attribute.value(), "PI::"))
                    SetCatalogueText(attribute, attribute.value() + 4);
            }
        }
    } catch (unsigned) {
        // What was resolved so far stays; the table is printed as it is.
        TLX_END_EXCEPTION(ts);
    }
}

} // namespace HUBVERBS
