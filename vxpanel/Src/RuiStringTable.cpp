// The text table and the reading of table text.
#include "RuiStringTable.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace RUI {

namespace {

using TLX::Threading::CThrowState;

constexpr unsigned ERR_OUT_OF_BOUNDS_RESULT = 20000;

std::string Catalogue(const char* number) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(
        static_cast<unsigned>(std::strtoul(number, nullptr, 10)), text, false);
    return text;
}

// Runs an access and turns its error into the result 20000, leaving the log in the trace.
template <class F>
unsigned Guarded(F&& access) {
    CThrowState ts;
    try {
        access();
        return 0;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERRORS, "Exception in previous function!\n\n%S\n", log);
        return ERR_OUT_OF_BOUNDS_RESULT;
    }
}

const char* StatusPrefix(const char* status) {
    static const struct {
        const char* status;
        const char* prefix;
    } kPrefixes[] = {{"Error", "1\t"},
                     {"OK", "2\t"},
                     {"Warning", "3\t"},
                     {"Initializing", "4\t"},
                     {"Uninitialized", "4\t"}};
    for (const auto& entry : kPrefixes) {
        if (strcasecmp(entry.status, status) == 0)
            return entry.prefix;
    }
    return "";
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

void CStringTable::Check(int column, int row, bool withRow) const {
    CThrowState ts;
    if (static_cast<unsigned>(column) >= m_Column)
        TLX_RAISE(ts, ERR_GENERAL, "Address value (column=%d) out of bounds: m_Column=%d", column,
                  static_cast<int>(m_Column));
    if (withRow && static_cast<unsigned>(row) >= m_Row)
        TLX_RAISE(ts, ERR_GENERAL, "Address value (row=%d) out of bounds: m_Row=%d", row,
                  static_cast<int>(m_Row));
}

unsigned CStringTable::Initialize(unsigned columns, unsigned rows) {
    m_Column = columns;
    m_Row = rows;
    m_Headings.resize(columns, 0);
    m_Entries.resize(static_cast<std::size_t>(columns) * rows);
    return 0;
}

unsigned CStringTable::AddHeading(int column, int textId) {
    return Guarded([&] {
        Check(column, 0, false);
        m_Headings[static_cast<unsigned>(column)] = textId;
    });
}

unsigned CStringTable::AddEntry(int column, int row, const std::string& text) {
    return Guarded([&] {
        Check(column, row, true);
        m_Entries[static_cast<std::size_t>(column) * m_Row + static_cast<unsigned>(row)] = text;
    });
}

unsigned CStringTable::GetHeading(int column, int& textId) const {
    return Guarded([&] {
        Check(column, 0, false);
        textId = m_Headings[static_cast<unsigned>(column)];
    });
}

unsigned CStringTable::GetEntry(int column, int row, std::string& text) const {
    return Guarded([&] {
        Check(column, row, true);
        text = m_Entries[static_cast<std::size_t>(column) * m_Row + static_cast<unsigned>(row)];
    });
}

int LogTableCaption(std::int32_t operationId) {
    switch (operationId) {
    case PI::OP_NVRAM_LOG:
        return 35202;
    case PI::OP_BADBLOCK_LOG:
        return 35200;
    case PI::OP_SENSE_LOG:
        return 35203;
    default:
        return 0;
    }
}

std::vector<TABLE_COLUMN> ReadTableColumns(const TLX::XML::xml_document& document) {
    std::vector<TABLE_COLUMN> columns;
    const TLX::XML::xml_node header = document.select_node("//Header").node();
    if (!header)
        return columns;
    const std::string type = header.attribute("Type").value();
    if (type.empty())
        return columns;
    for (const TLX::XML::xml_attribute& attribute : header.attributes()) {
        if (std::strcmp(attribute.name(), "Type") == 0)
            continue;
        columns.push_back({type == "direct" ? attribute.value() : Catalogue(attribute.value()),
                           attribute.name()[0] == 'd'});
    }
    return columns;
}

std::vector<std::vector<std::string>> ReadTableRows(const TLX::XML::xml_document& document) {
    std::vector<std::vector<std::string>> rows;
    for (const TLX::XML::xpath_node& found : document.select_nodes("//Entry")) {
        const TLX::XML::xml_node entry = found.node();
        const TLX::XML::xml_attribute first = entry.first_attribute();
        // A row that opens with a catalogue text shows no status icon.
        const char* prefix = first && StartsWith(first.name(), "id")
                                 ? ""
                                 : StatusPrefix(entry.attribute("Status").value());
        std::vector<std::string> cells;
        for (const TLX::XML::xml_attribute& attribute : entry.attributes()) {
            std::string cell = StartsWith(attribute.name(), "id") ? Catalogue(attribute.value())
                                                                  : attribute.value();
            if (cells.empty())
                cell = prefix + cell;
            cells.push_back(std::move(cell));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

} // namespace RUI
