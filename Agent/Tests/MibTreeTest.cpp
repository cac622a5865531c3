// The SNMP types' helpers and the MIB tree: OID texts, values for the trace, table indexes,
// deletion by filters, a table's replacement, and the GET, GETNEXT and SET lookups.
#include "SnmpApi.h"
#include "SnmpMibTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace AgentTests {
namespace {

using SnmpApi::CSnmpOid;
using SnmpApi::SnmpVarBind;

const std::string ROOT = "1.3.6.1.4.1.32473.2.49";

CSnmpOid Oid(const std::string& text) {
    CSnmpOid oid;
    EXPECT_TRUE(SnmpApi::OidFromText(text, oid)) << text;
    return oid;
}

TEST(SnmpApi, OidTextsParseAsTheAgentWritesThem) {
    struct Case {
        const char* text;
        bool ok;
        const char* oid;
    } cases[] = {
        {".1.3.6", true, "1.3.6"},
        {"  1.3.\"ab\"", true, "1.3.2.97.98"},
        {"1.3.\"\".4", true, "1.3.0.4"},
        {"7", false, ""},
        {"1.x.3", false, ""},
        {"1..3", false, ""},
        {"1.3.4294967296", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        CSnmpOid oid;
        oid.ids = {9};
        EXPECT_EQ(SnmpApi::OidFromText(c.text, oid), c.ok) << c.text;
        EXPECT_EQ(SnmpApi::OidToText(oid), c.oid) << c.text;
    }
    EXPECT_EQ(SnmpApi::OidToText(Oid("1.3.6.1.4"), 3), "1.3.6");
}

TEST(SnmpApi, OidsOrderSubIdentifierBySubIdentifierWithPrefixesFirst) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.3.6", "1.3.6.0", -1}, {"1.3.6.9", "1.3.6.10", -1},   {"1.3.6", "1.3.6", 0},
        {"1.4", "1.3.6", 1},      {"1.3.4294967295", "1.4", -1}, {"1.3.6.1.2", "1.3.6.2", -1},
    };
    for (const Case& c : cases) {
        const int order = SnmpApi::OidCmp(Oid(c.a), Oid(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b;
        // The tree's own order is the same.
        EXPECT_EQ(SnmpApi::OidLess()(Oid(c.a), Oid(c.b)), c.order < 0) << c.a << " " << c.b;
        EXPECT_EQ(SnmpApi::OidLess()(Oid(c.b), Oid(c.a)), c.order > 0) << c.a << " " << c.b;
    }
    EXPECT_EQ(SnmpApi::OidNCmp(Oid("1.3.6.7"), Oid("1.3.6.8"), 3), 0);
}

TEST(SnmpApi, ValuesReadForTheTrace) {
    SnmpApi::CSnmpValue value;
    ASSERT_TRUE(SnmpApi::ValueFromText(value, "RAID", SnmpApi::ASN_OCTETSTRING));
    EXPECT_EQ(SnmpApi::ValueToText(value), "OctetString: \"RAID\"");
    value.bytes = std::string("\x01\x02", 2);
    EXPECT_EQ(SnmpApi::ValueToText(value), "OCTET STRING: 01 02 ");
    ASSERT_TRUE(SnmpApi::ValueFromInt(value, -5, SnmpApi::ASN_INTEGER));
    EXPECT_EQ(SnmpApi::ValueToText(value), "Integer: -5 (0xFFFFFFFB)");
    ASSERT_TRUE(SnmpApi::ValueFromText(value, "10.1.2.3", SnmpApi::ASN_IPADDRESS));
    EXPECT_EQ(SnmpApi::ValueToText(value), "IpAddress: 10.1.2.3");
    ASSERT_TRUE(SnmpApi::ValueFromInt(value, 0x0100007F, SnmpApi::ASN_IPADDRESS));
    EXPECT_EQ(SnmpApi::ValueToText(value), "IpAddress: 127.0.0.1");
    EXPECT_FALSE(SnmpApi::ValueFromInt(value, 1, SnmpApi::ASN_OPAQUE));
    EXPECT_EQ(value.type, SnmpApi::ASN_NULL);
    EXPECT_STREQ(SnmpApi::SnmpErrorStatusName(4), "value is read-only");
    EXPECT_STREQ(SnmpApi::SnmpErrorStatusName(17), "not writeable");
    EXPECT_STREQ(SnmpApi::SnmpErrorStatusName(99), "unknown");
}

class MibTree : public ::testing::Test {
protected:
    // The controller table with rows 1 to 3 (two columns), a count before and after it.
    void SetUp() override {
        tree.MibAddConstEntry(ROOT + ".1.4.1.0", "count", 3, SnmpApi::ASN_INTEGER, 0);
        for (int row = 1; row <= 3; ++row) {
            tree.MibAddConstTableEntry(ROOT + ".1.4.2.1.1.0", "nr", row, SnmpApi::ASN_INTEGER, row,
                                       -1, -1, -1, -1);
            tree.MibAddConstTableEntry(ROOT + ".1.4.2.1.2.0", "name", "C" + std::to_string(row),
                                       SnmpApi::ASN_OCTETSTRING, row, -1, -1, -1, -1);
        }
        tree.MibAddConstEntry(ROOT + ".1.5.1.0", "devices", 12, SnmpApi::ASN_INTEGER, 0);
    }

    SnmpVarBind Get(const std::string& oid, std::uint8_t type, int& status, bool& found) {
        SnmpVarBind bind{Oid(oid), {}};
        std::string name;
        found = tree.MibGetVarbind(bind, type, status, name);
        return bind;
    }

    SNMP::CSnmpMibTree tree;
};

TEST_F(MibTree, TableIndexesFillThePlaceholdersFromTheRight) {
    struct Case {
        const char* column;
        std::int64_t i[5];
        const char* oid;
    } cases[] = {
        {".1.6.2.1.1.0.0", {2, 5, -1, -1, -1}, ".1.6.2.1.1.2.5"},
        {".1.5.2.1.2.0.0.0.0", {1, -1, 5, 0, -1}, ".1.5.2.1.2.0.1.5.0"},
        {".1.4.2.1.1.0", {-2, -1, -1, -1, -1}, ".1.4.2.1.1.4294967294"},
    };
    for (const Case& c : cases) {
        CSnmpOid oid = Oid(ROOT + c.column);
        tree.MibSetOidIndexes(oid, c.i[0], c.i[1], c.i[2], c.i[3], c.i[4]);
        EXPECT_EQ(SnmpApi::OidToText(oid), ROOT + c.oid) << c.column;
    }
}

TEST_F(MibTree, GetAndGetNextAnswerFromTheOrderedTree) {
    int status = -1;
    bool found = false;
    SnmpVarBind bind = Get(ROOT + ".1.4.2.1.2.2", SnmpApi::PDU_GET, status, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bind.value.bytes, "C2");

    // A column without its index names no object; the next one is the column's first cell.
    Get(ROOT + ".1.4.2.1.1", SnmpApi::PDU_GET, status, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(status, SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME);
    bind = Get(ROOT + ".1.4.2.1.1", SnmpApi::PDU_GETNEXT, status, found);
    EXPECT_EQ(SnmpApi::OidToText(bind.name), ROOT + ".1.4.2.1.1.1");
    // Between objects: the next one; behind the last: nothing.
    bind = Get(ROOT + ".1.4.2.1.1.3.7", SnmpApi::PDU_GETNEXT, status, found);
    EXPECT_EQ(SnmpApi::OidToText(bind.name), ROOT + ".1.4.2.1.2.1");
    bind = Get(ROOT + ".1.5.1.0", SnmpApi::PDU_GETNEXT, status, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(SnmpApi::OidToText(bind.name), ROOT + ".1.5.1.0");
}

// A walk asks for the object after the one it was just given, while rows come and go between
// its requests; each answer is the next object of the tree as it is at that request.
TEST_F(MibTree, GetNextFollowsTheTreeAsItChangesDuringAWalk) {
    const auto next = [this](const std::string& oid) {
        int status = -1;
        bool found = false;
        const SnmpVarBind bind = Get(ROOT + oid, SnmpApi::PDU_GETNEXT, status, found);
        EXPECT_EQ(status, found ? 0 : SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME) << oid;
        return found ? SnmpApi::OidToText(bind.name).substr(ROOT.size()) : std::string("end");
    };
    std::string walked;
    for (std::string oid = ".1"; oid != "end"; oid = next(oid))
        walked += oid + " ";
    EXPECT_EQ(walked, ".1 .1.4.1.0 .1.4.2.1.1.1 .1.4.2.1.1.2 .1.4.2.1.1.3 .1.4.2.1.2.1 "
                      ".1.4.2.1.2.2 .1.4.2.1.2.3 .1.5.1.0 ");

    const auto addRow = [this](int row) {
        tree.MibAddConstTableEntry(ROOT + ".1.4.2.1.1.0", "nr", row, SnmpApi::ASN_INTEGER, row, -1,
                                   -1, -1, -1);
    };
    struct Step {
        const char* from;
        const char* answer;
        // Done after the answer, before the next step's request.
        std::function<void()> change;
    } steps[] = {
        {".1.4.2.1.1.1", ".1.4.2.1.1.2", [&] { tree.MibDeleteObjects(Oid(ROOT + ".1.4.2"), 2); }},
        // The object just answered is gone: its successor is the next one left.
        {".1.4.2.1.1.2", ".1.4.2.1.1.3", [&] { addRow(7); }},
        // A row added right behind the last answer comes next.
        {".1.4.2.1.1.3", ".1.4.2.1.1.7", [&] { addRow(2); }},
        {".1.4.2.1.1.7", ".1.4.2.1.2.1", {}},
        // A request that does not go on from the last answer.
        {".1.4.2.1.1.1", ".1.4.2.1.1.2", {}},
        {".1.4.2.1.2.3", ".1.5.1.0", [&] { tree.MibDeleteAll(); }},
        {".1.5.1.0", "end", {}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(next(step.from), step.answer) << step.from;
        if (step.change)
            step.change();
    }
}

TEST_F(MibTree, DeletionTakesATableOrTheRowsItsFiltersName) {
    EXPECT_TRUE(tree.MibDeleteObjects(Oid(ROOT + ".1.4.2"), 3));
    EXPECT_EQ(tree.MibCount(), 6u);
    int status = 0;
    bool found = false;
    Get(ROOT + ".1.4.2.1.2.3", SnmpApi::PDU_GET, status, found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(tree.MibDeleteObjects(Oid(ROOT + ".1.4.2")));
    EXPECT_EQ(tree.MibCount(), 2u);
    EXPECT_FALSE(tree.MibDeleteObjects(Oid(ROOT + ".1.4.2")));
    Get(ROOT + ".1.4.1.0", SnmpApi::PDU_GET, status, found);
    EXPECT_TRUE(found);
}

// The whole tree as a walk shows it: each object's OID, name and value.
std::string Walked(SNMP::CSnmpMibTree& tree) {
    std::string walked;
    SnmpVarBind bind{Oid(ROOT), {}};
    int status = -1;
    std::string name;
    while (tree.MibGetVarbind(bind, SnmpApi::PDU_GETNEXT, status, name))
        walked += SnmpApi::OidToText(bind.name).substr(ROOT.size()) + " " + name + " " +
                  SnmpApi::ValueToText(bind.value) + "\n";
    return walked;
}

// A table read again keeps the cells that come back in place; what a walk or a query sees after
// it is what the deletion of the table and the inserts that follow would have left.
TEST_F(MibTree, AReplacedTableEndsAsItsDeletionAndTheInsertsThatFollowWouldLeaveIt) {
    SNMP::CSnmpMibTree deleted;
    for (SNMP::CSnmpMibTree* t : {&tree, &deleted}) {
        if (t == &deleted) {
            deleted.MibAddConstEntry(ROOT + ".1.4.1.0", "count", 3, SnmpApi::ASN_INTEGER, 0);
            for (int row = 1; row <= 3; ++row) {
                deleted.MibAddConstTableEntry(ROOT + ".1.4.2.1.1.0", "nr", row,
                                              SnmpApi::ASN_INTEGER, row, -1, -1, -1, -1);
                deleted.MibAddConstTableEntry(ROOT + ".1.4.2.1.2.0", "name",
                                              "C" + std::to_string(row), SnmpApi::ASN_OCTETSTRING,
                                              row, -1, -1, -1, -1);
            }
            deleted.MibAddConstEntry(ROOT + ".1.5.1.0", "devices", 12, SnmpApi::ASN_INTEGER, 0);
        }
        // A stored value where the new table puts a variable cell.
        t->MibAddConstTableEntry(ROOT + ".1.4.2.1.3.0", "old", 9, SnmpApi::ASN_INTEGER, 2, -1, -1,
                                 -1, -1);
    }
    ASSERT_EQ(Walked(tree), Walked(deleted));
    // A walk that was just given row 1's first cell, which the new table no longer has.
    int status = -1;
    bool found = false;
    Get(ROOT + ".1.4.2.1.1", SnmpApi::PDU_GETNEXT, status, found);
    ASSERT_TRUE(found);

    // Row 1 goes, row 2 changes its name and comes back with a cell whose name is not given, row
    // 3 loses its name cell, row 4 is new and given twice: the later values hold.
    const auto refill = [](SNMP::CSnmpMibTree& t) {
        t.MibAddConstTableEntry(ROOT + ".1.4.2.1.1.0", "", 2, SnmpApi::ASN_INTEGER, 2, -1, -1, -1,
                                -1);
        t.MibAddConstTableEntry(ROOT + ".1.4.2.1.2.0", "name", "D2", SnmpApi::ASN_OCTETSTRING, 2,
                                -1, -1, -1, -1);
        t.MibAddVarTableEntry(ROOT + ".1.4.2.1.3.0", "live", {}, {}, {}, {}, 0, 2, -1, -1, -1, -1);
        t.MibAddConstTableEntry(ROOT + ".1.4.2.1.1.0", "nr", 3, SnmpApi::ASN_INTEGER, 3, -1, -1, -1,
                                -1);
        for (const char* name : {"C4", "E4"})
            t.MibAddConstTableEntry(ROOT + ".1.4.2.1.2.0", "name", name, SnmpApi::ASN_OCTETSTRING,
                                    4, -1, -1, -1, -1);
    };
    deleted.MibDeleteObjects(Oid(ROOT + ".1.4.2"));
    refill(deleted);
    {
        const SNMP::CSnmpMibTree::CReplacement replacement(tree, Oid(ROOT + ".1.4.2"));
        refill(tree);
    }
    EXPECT_EQ(Walked(tree), Walked(deleted));
    EXPECT_EQ(Walked(tree), ".1.4.1.0 count Integer: 3 (0x3)\n"
                            ".1.4.2.1.1.2  Integer: 2 (0x2)\n"
                            ".1.4.2.1.1.3 nr Integer: 3 (0x3)\n"
                            ".1.4.2.1.2.2 name OctetString: \"D2\"\n"
                            ".1.4.2.1.2.4 name OctetString: \"E4\"\n"
                            ".1.4.2.1.3.2 live Null\n"
                            ".1.5.1.0 devices Integer: 12 (0xC)\n");
    EXPECT_EQ(tree.MibCount(), 7u);
    const SnmpVarBind bind = Get(ROOT + ".1.4.2.1.1.1", SnmpApi::PDU_GETNEXT, status, found);
    EXPECT_EQ(SnmpApi::OidToText(bind.name), ROOT + ".1.4.2.1.1.2");

    // Read again unchanged, the table stays as it is.
    {
        const SNMP::CSnmpMibTree::CReplacement replacement(tree, Oid(ROOT + ".1.4.2"));
        refill(tree);
    }
    EXPECT_EQ(Walked(tree), Walked(deleted));
    // Read again empty, it goes and nothing else does.
    { const SNMP::CSnmpMibTree::CReplacement replacement(tree, Oid(ROOT + ".1.4.2")); }
    EXPECT_EQ(Walked(tree),
              ".1.4.1.0 count Integer: 3 (0x3)\n.1.5.1.0 devices Integer: 12 (0xC)\n");
}

// Where a table's cells are looked for first is only a guess: rows read again in any order, with
// rows gone and new ones between, leave the tree as the deletion and the inserts would.
TEST(MibTreeReplacement, RowsInAnyOrderLeaveTheTreeAsTheDeletionAndTheInsertsWould) {
    const auto fill = [](SNMP::CSnmpMibTree& t, const std::vector<int>& rows, int value) {
        for (int row : rows)
            for (int column = 1; column <= 3; ++column)
                t.MibAddConstTableEntry(ROOT + ".1.5.2.1." + std::to_string(column) + ".0.0", "c",
                                        row * 10 + column + value, SnmpApi::ASN_INTEGER, row % 4,
                                        row, -1, -1, -1);
    };
    std::vector<int> ascending;
    for (int row = 1; row <= 40; row += 3)
        ascending.push_back(row);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> mixed = {7, 2, 30, 3, 2, 41, 18, 1, 19, 40, 22, 5};
    for (const std::vector<int>* order : {&ascending, &descending, &mixed}) {
        SNMP::CSnmpMibTree replaced, deleted;
        for (SNMP::CSnmpMibTree* t : {&replaced, &deleted}) {
            t->MibAddConstEntry(ROOT + ".1.5.1.0", "count", 1, SnmpApi::ASN_INTEGER, 0);
            fill(*t, ascending, 0);
            t->MibAddConstEntry(ROOT + ".1.6.1.0", "after", 2, SnmpApi::ASN_INTEGER, 0);
        }
        deleted.MibDeleteObjects(Oid(ROOT + ".1.5.2"));
        fill(deleted, *order, 1000);
        {
            const SNMP::CSnmpMibTree::CReplacement replacement(replaced, Oid(ROOT + ".1.5.2"));
            fill(replaced, *order, 1000);
        }
        EXPECT_EQ(Walked(replaced), Walked(deleted)) << order->front();
        EXPECT_EQ(replaced.MibCount(), deleted.MibCount());
    }
}

TEST_F(MibTree, SetChangesOnlyReadWriteEntries) {
    tree.MibAddConstEntry(ROOT + ".9.1.0", "rw", 1, SnmpApi::ASN_INTEGER,
                          SNMP::MIB_ACCESS_READWRITE);
    for (const char* oid : {".9.1.0", ".1.4.1.0"}) {
        SnmpVarBind bind{Oid(ROOT + oid), {}};
        SnmpApi::ValueFromInt(bind.value, 42, SnmpApi::ASN_INTEGER);
        int status = -1;
        std::string name;
        EXPECT_TRUE(tree.MibCheckSetVarbind(bind, status, name));
        const bool writable = std::string(oid) == ".9.1.0";
        EXPECT_EQ(status, writable ? 0 : SnmpApi::SNMP_ERRORSTATUS_READONLY) << oid;
        EXPECT_TRUE(tree.MibSetVarbind(bind, status));
        bool found = false;
        EXPECT_EQ(Get(ROOT + oid, SnmpApi::PDU_GET, status, found).value.number, writable ? 42 : 3)
            << oid;
    }
}

TEST_F(MibTree, CallbacksWorkOnACopyAndTheirFailuresAreAnswered) {
    int calls = 0;
    tree.MibAddVarTableEntry(
        ROOT + ".1.6.2.1.9.0.0", "progress",
        [&](SnmpVarBind& bind, int mode) {
            ++calls;
            EXPECT_EQ(mode, SNMP::MIB_GET);
            SnmpApi::ValueFromInt(bind.value, 50, SnmpApi::ASN_INTEGER);
            return 0;
        },
        {}, {}, {}, SNMP::MIB_ACCESS_READWRITE, 1, 2, -1, -1, -1);
    tree.MibAddVarTableEntry(
        ROOT + ".1.6.2.1.9.0.0", "failing", [](SnmpVarBind&, int) { return 5; }, {}, {}, {}, 0, 1,
        3, -1, -1, -1);
    tree.MibAddVarTableEntry(
        ROOT + ".1.6.2.1.9.0.0", "throwing",
        [](SnmpVarBind&, int) -> int { throw std::runtime_error("x"); }, {}, {}, {}, 0, 1, 4, -1,
        -1, -1);
    int status = -1;
    bool found = false;
    EXPECT_EQ(Get(ROOT + ".1.6.2.1.9.1.2", SnmpApi::PDU_GET, status, found).value.number, 50);
    // The stored value stays NULL: the answer lives in the copy.
    SnmpVarBind bind = Get(ROOT + ".1.6.2.1.9.1.3", SnmpApi::PDU_GET, status, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(SnmpApi::OidToText(bind.name), ROOT + ".1.6.2.1.9.1.3");
    Get(ROOT + ".1.6.2.1.9.1.4", SnmpApi::PDU_GET, status, found);
    EXPECT_EQ(status, SnmpApi::SNMP_ERRORSTATUS_GENERR);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace AgentTests
