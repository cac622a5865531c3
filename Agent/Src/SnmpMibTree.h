// The agent's MIB in memory: an ordered map from OID to entry, with the lookups that answer GET,
// GETNEXT and SET, the registration of constant and variable objects and table cells, and the
// deletion of whole groups and tables.
//
// Every operation holds the tree lock for its whole run. Callbacks run on a copy of the entry
// (reads never change the stored entry) with the tree lock held, on the thread of the query, so a
// callback must not wait for anything that needs the tree lock or the agent's query lock, nor
// change the tree. A callback returns an SNMP error status; one that throws counts as genErr.
//
// Table cells are registered from a column template with one placeholder 0 per index part:
//
//     tree.MibAddConstTableEntry("1.3.6.1.4.1.32473.2.49.1.6.2.1.11.0.0", "zeltLogicalDriveName",
//                                "Data", SnmpApi::ASN_OCTETSTRING, 1, 2, -1, -1, -1);
//     // stored as ...1.6.2.1.11.1.2
#pragma once

#include "SnmpApi.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace SNMP {

// Callback modes.
enum : int { MIB_GET = 0, MIB_SET = 1, MIB_CHECKSET = 2, MIB_CHECKGET = 3 };
// Access of an entry: only read-write entries take a SET.
enum : std::uint8_t { MIB_ACCESS_READONLY = 0, MIB_ACCESS_READWRITE = 2 };
// An absent index.
inline constexpr std::int64_t NO_INDEX = -1;

using MibCallback = std::function<int(SnmpApi::SnmpVarBind& bind, int mode)>;

struct MibEntry {
    MibCallback GetFunc;
    MibCallback SetFunc;
    MibCallback CheckSetFunc;
    MibCallback CheckGetFunc;
    SnmpApi::SnmpVarBind varbind;
    std::string name;
    std::uint8_t access = MIB_ACCESS_READONLY;
    // Set while a replacement of its table is under way and no insert has named it again.
    bool stale = false;
};

class CSnmpMibTree {
public:
    CSnmpMibTree() = default;
    CSnmpMibTree(const CSnmpMibTree&) = delete;
    CSnmpMibTree& operator=(const CSnmpMibTree&) = delete;
    virtual ~CSnmpMibTree() = default;

    // GET: the entry of the binding's OID; GETNEXT: the first entry after it. Found: the binding
    // becomes the entry's (after its callbacks), status their result, name the entry's. Not
    // found: false, the binding unchanged, status noSuchName.
    bool MibGetVarbind(SnmpApi::SnmpVarBind& bind, std::uint8_t pduType, int& status,
                       std::string& name);
    bool MibCheckSetVarbind(SnmpApi::SnmpVarBind& bind, int& status, std::string& name);
    bool MibSetVarbind(SnmpApi::SnmpVarBind& bind, int& status);

    // Finds or inserts the entry of the binding's OID and replaces its binding, access and
    // callbacks; the name when one is given.
    void MibInsertOid(const SnmpApi::SnmpVarBind& bind, const std::string& name,
                      std::uint8_t access, MibCallback get = {}, MibCallback set = {},
                      MibCallback checkSet = {}, MibCallback checkGet = {});
    // Removes the entries under root whose trailing sub-identifiers match the filters (index1 the
    // last sub-identifier, index2 the one before, ...; NO_INDEX matches anything); true when any
    // went.
    bool MibDeleteObjects(const SnmpApi::CSnmpOid& root, std::int64_t index1 = NO_INDEX,
                          std::int64_t index2 = NO_INDEX, std::int64_t index3 = NO_INDEX,
                          std::int64_t index4 = NO_INDEX, std::int64_t index5 = NO_INDEX);
    void MibDeleteAll();

    // A table read again as a whole; defined below.
    class CReplacement;

    bool MibAddConstEntry(const std::string& oidText, const std::string& name,
                          const std::string& value, std::uint8_t type, std::uint8_t access);
    bool MibAddConstEntry(const std::string& oidText, const std::string& name, std::int64_t value,
                          std::uint8_t type, std::uint8_t access);
    bool MibAddConstTableEntry(const std::string& oidText, const std::string& name,
                               const std::string& value, std::uint8_t type, std::int64_t index1,
                               std::int64_t index2, std::int64_t index3, std::int64_t index4,
                               std::int64_t index5);
    bool MibAddConstTableEntry(const std::string& oidText, const std::string& name,
                               std::int64_t value, std::uint8_t type, std::int64_t index1,
                               std::int64_t index2, std::int64_t index3, std::int64_t index4,
                               std::int64_t index5);
    // A table cell whose value comes from its callbacks; its stored value is NULL.
    bool MibAddVarTableEntry(const std::string& oidText, const std::string& name, MibCallback get,
                             MibCallback set, MibCallback checkSet, MibCallback checkGet,
                             std::uint8_t access, std::int64_t index1, std::int64_t index2,
                             std::int64_t index3, std::int64_t index4, std::int64_t index5);

    // Puts the given indexes on the template's trailing placeholders, the last given one on the
    // last sub-identifier (or appends them, index1 first, when the append flag is set).
    void MibSetOidIndexes(SnmpApi::CSnmpOid& oid, std::int64_t index1, std::int64_t index2,
                          std::int64_t index3, std::int64_t index4, std::int64_t index5) const;

    size_t MibCount() const;

protected:
    // How table indexes enter an OID; nothing sets it.
    bool m_AppendIndexes = false;

private:
    bool AddConst(const std::string& oidText, const std::string& name,
                  const SnmpApi::CSnmpValue& value, std::uint8_t access, bool table,
                  const std::int64_t (&indexes)[5]);
    static int Call(const MibCallback& callback, SnmpApi::SnmpVarBind& bind, int mode);

    using MibMap = std::map<SnmpApi::CSnmpOid, MibEntry, SnmpApi::OidLess>;

    mutable std::recursive_mutex m_TreeLock;
    MibMap m_Map;
    // The entry the last lookup answered: a walk asks for the object after the one it was just
    // given, found then as this entry's successor instead of by a search from the root. Every
    // erase clears it (an insert leaves map positions valid).
    MibMap::iterator m_LastAnswer = m_Map.end();
    // The table being replaced, if any.
    CReplacement* m_Replacing = nullptr;
};

// A table read again as a whole: the tree ends as MibDeleteObjects(root) and the inserts made
// while this lives would leave it, but the entries that come back keep their place and their
// memory, so a table that changed little costs no allocation per cell. It holds the tree lock for
// its whole life: no query sees the table half-replaced.
//
// A table's cells are root.1.column.index: read again row by row in index order, a column's next
// cell is the one after its last. That is where an insert looks first, so a table read again
// costs no search of the tree per cell (any other insert is found as always).
class CSnmpMibTree::CReplacement {
public:
    CReplacement(CSnmpMibTree& tree, const SnmpApi::CSnmpOid& root);
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;
    // Removes the entries under the root that no insert named again.
    ~CReplacement();

private:
    friend class CSnmpMibTree;
    // Where an insert of the OID looks first, or null for an OID that is no cell of the table.
    MibMap::iterator* Hint(const SnmpApi::CSnmpOid& oid);

    CSnmpMibTree& m_Tree;
    const SnmpApi::CSnmpOid m_Root;
    const std::lock_guard<std::recursive_mutex> m_Guard;
    // Per column number: the entry after the column's last insert.
    std::vector<MibMap::iterator> m_Next;
};

} // namespace SNMP
