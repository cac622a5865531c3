// Tables of text: the text table that the log dialogs fill and read back, and the reading of
// table text (an XML document with one "Header" element naming the columns and one "Entry"
// element per row) into the headings and cells that a Swing table shows.
#pragma once

#include "TlxXml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RUI {

class CStringTable {
public:
    // Sets both counts and resizes the storage; texts keep their storage positions (entries are
    // stored column by column), so a table must be filled completely after it was sized. 0.
    unsigned Initialize(unsigned columns, unsigned rows);
    // 0, or 20000 for an index out of bounds (the error goes to the trace); nothing is stored or
    // read then.
    unsigned AddHeading(int column, int textId);
    unsigned AddEntry(int column, int row, const std::string& text);
    unsigned GetHeading(int column, int& textId) const;
    unsigned GetEntry(int column, int row, std::string& text) const;

    unsigned m_Column = 0;
    unsigned m_Row = 0;
    int m_CaptionId = 0;

private:
    // Raises the module's general error when an index is out of bounds, the column checked first.
    void Check(int column, int row, bool withRow) const;

    std::vector<int> m_Headings;
    std::vector<std::string> m_Entries;
};

// The caption of the log table of an operation: NVRAM, bad block and sense logs; 0 for others.
int LogTableCaption(std::int32_t operationId);

struct TABLE_COLUMN {
    std::string heading;
    // Dates are drawn by the date renderer, everything else by the label renderer.
    bool date;
};

// The columns of table text: none without a "Header" or with an empty "Type".
std::vector<TABLE_COLUMN> ReadTableColumns(const TLX::XML::xml_document& document);

// The rows of table text: "id" cells resolved through the catalogue, and the first cell of a row
// prefixed with the icon of its status ("1\t" error .. "4\t" initializing).
std::vector<std::vector<std::string>> ReadTableRows(const TLX::XML::xml_document& document);

} // namespace RUI
