// vxmibgen ENTERPRISE FILE: writes the RAID MIB as an SMIv2 module (ZELT-MIB) from KovaMib.def, so
// that managers show the agent's objects and traps by name. The build runs it; the module is
// shipped beside the sample snmpd.conf.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Column {
    std::string table;
    unsigned column;
    std::string name;
    const char* syntax;
};

struct Table {
    std::string table;
    std::string oid;
    std::string name;
    std::string entry;
    std::string index;
};

// "1.4.2" -> ("1.4", "2"); the parent is "" for a node right below ROOT.
std::pair<std::string, std::string> Split(const std::string& oid) {
    const size_t dot = oid.rfind('.');
    if (dot == std::string::npos)
        return {"", oid};
    return {oid.substr(0, dot), oid.substr(dot + 1)};
}

// The SEQUENCE type of a table's entry: its name with the first letter upper case.
std::string EntryType(const std::string& entry) {
    std::string type = entry;
    type[0] = static_cast<char>(type[0] - 'a' + 'A');
    return type;
}

class CWriter {
public:
    explicit CWriter(std::ostream& out) : m_Out(out) {}

    void Node(const std::string& oid, const std::string& name) {
        m_Names[oid] = name;
        m_Out << name << " OBJECT IDENTIFIER ::= { " << Parent(oid) << " }\n";
    }

    // A scalar: its OID ends in ".0", the object is the node above it.
    void Scalar(const std::string& oid, const std::string& name, const char* syntax,
                const char* access, const std::string& description) {
        const std::string object = Split(oid).first;
        m_Out << "\n"
              << name << " OBJECT-TYPE\n    SYNTAX      " << syntax << "\n    MAX-ACCESS  "
              << access << "\n    STATUS      current\n    DESCRIPTION\n        \"" << description
              << "\"\n    ::= { " << Parent(object) << " }\n";
    }

    void TableWithColumns(const Table& table, const std::vector<Column>& columns) {
        const std::string type = EntryType(table.entry);
        m_Names[table.oid] = table.name;
        m_Out << "\n"
              << table.name << " OBJECT-TYPE\n    SYNTAX      SEQUENCE OF " << type
              << "\n    MAX-ACCESS  not-accessible\n    STATUS      current\n    DESCRIPTION\n"
              << "        \"One row for each item the service reports.\"\n    ::= { "
              << Parent(table.oid) << " }\n\n"
              << table.entry << " OBJECT-TYPE\n    SYNTAX      " << type
              << "\n    MAX-ACCESS  not-accessible\n    STATUS      current\n    DESCRIPTION\n"
              << "        \"One item.\"\n    INDEX       { " << table.index << " }\n    ::= { "
              << table.name << " 1 }\n\n"
              << type << " ::= SEQUENCE {";
        const char* separator = "\n    ";
        for (const Column& column : columns) {
            if (column.table != table.table)
                continue;
            m_Out << separator << column.name << " " << column.syntax;
            separator = ",\n    ";
        }
        m_Out << "\n}\n";
        for (const Column& column : columns) {
            if (column.table != table.table)
                continue;
            m_Out << "\n"
                  << column.name << " OBJECT-TYPE\n    SYNTAX      " << column.syntax
                  << "\n    MAX-ACCESS  read-only\n    STATUS      current\n    DESCRIPTION\n"
                  << "        \"Column " << column.column << " of " << table.name
                  << ".\"\n    ::= { " << table.entry << " " << column.column << " }\n";
        }
    }

    void Trap(int number, const std::string& name, const std::vector<std::string>& variables,
              const std::string& description) {
        m_Out << "\n" << name << " NOTIFICATION-TYPE\n    OBJECTS     {";
        const char* separator = " ";
        for (const std::string& variable : variables) {
            m_Out << separator << variable;
            separator = ", ";
        }
        m_Out << " }\n    STATUS      current\n    DESCRIPTION\n        \"" << description
              << "\"\n    ::= { " << m_Names.at("2.0") << " " << number << " }\n";
    }

private:
    // "{ parent last }" of an OID below ROOT, the parent by its name.
    std::string Parent(const std::string& oid) const {
        const auto [parent, last] = Split(oid);
        return (parent.empty() ? std::string("zeltMib") : m_Names.at(parent)) + " " + last;
    }

    std::ostream& m_Out;
    std::map<std::string, std::string> m_Names;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vxmibgen ENTERPRISE FILE\n");
        return 2;
    }
    std::ofstream out(argv[2]);
    out << "-- The RAID MIB of the Velmaris SNMP agent, written by the build from the agent's "
           "table.\n\n"
           "ZELT-MIB DEFINITIONS ::= BEGIN\n\n"
           "zeltMib MODULE-IDENTITY\n"
           "    LAST-UPDATED \"202612280000Z\"\n"
           "    ORGANIZATION \"Tarvesk\"\n"
           "    CONTACT-INFO \"Tarvesk product support\"\n"
           "    DESCRIPTION\n"
           "        \"The RAID controllers, physical devices and logical drives the storage "
           "service manages, and the traps of its events.\"\n"
           "    ::= { iso 3 6 1 4 1 "
        << argv[1] << " 2 49 }\n\n";

    CWriter writer(out);
#define KOVA_NODE(oid, name) writer.Node(oid, #name);
#include "KovaMib.def"

#define KOVA_AGENT_INFO(oid, name, text)                                                           \
    writer.Scalar(oid, #name, "OCTET STRING", "read-only", "The agent's " #text ".");
#define KOVA_SCALAR(oid, name, record, getter)                                                     \
    writer.Scalar(oid, #name, "Integer32", "read-only",                                            \
                  "The " #getter " of the agent's " #record " record.");
#include "KovaMib.def"

    std::vector<Column> columns;
#define KOVA_INT(table, column, name, getter)                                                      \
    columns.push_back({#table, column, #name, "Integer32"});
#define KOVA_TEXT(table, column, name, getter)                                                     \
    columns.push_back({#table, column, #name, "OCTET STRING"});
#define KOVA_LIVE(table, column, name) columns.push_back({#table, column, #name, "Integer32"});
#include "KovaMib.def"
#define KOVA_TABLE(table, oid, name, entry, index)                                                 \
    writer.TableWithColumns({#table, oid, #name, #entry, index}, columns);
#include "KovaMib.def"

    std::vector<std::string> variables;
#define KOVA_TRAP_VAR(oid, name, text)                                                             \
    writer.Scalar(oid, #name, (text) ? "OCTET STRING" : "Integer32", "accessible-for-notify",      \
                  "A variable of every trap.");                                                    \
    variables.push_back(#name);
#include "KovaMib.def"
#define KOVA_TRAP(number, name, description) writer.Trap(number, #name, variables, description);
#include "KovaMib.def"

    out << "\nEND\n";
    return out.good() ? 0 : 1;
}
