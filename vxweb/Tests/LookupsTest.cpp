// Look-ups of the objects a request names, on a database of the test's own: keys compared in full
// (texts holding quotes included), messages that name the key, the controller tests.
#include "HTTPHandlers.h"
#include "HandlerDatabase.h"

#include "DatabaseException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace VXWEB;
using VxWebTest::HandlerDatabaseTest;

template <class Call>
std::string failure(Call call) {
    try {
        call();
    } catch (const DBEXCEPTION::DatabaseException& e) {
        return e.what();
    }
    return "no exception";
}

class Lookups : public HandlerDatabaseTest {};

TEST_F(Lookups, FindTheAdapterOfItsNumberAndHost) {
    addAdapter(0, -1, 100, "9005");
    addAdapter(0, 3, 200, "1000");
    EXPECT_EQ(getAdapter(0, -1).internalId, 100);
    EXPECT_EQ(getAdapter(0, 3).internalId, 200);
    EXPECT_EQ(getAdapter(uint64_t{200}).hostId, 3);
    EXPECT_EQ(failure([] { getAdapter(5, -1); }), "Adapter: adapterID: 5, host: -1");
}

TEST_F(Lookups, GiveTheFirstOfTwoMatchesWithoutAnError) {
    addAdapter(1, -1, 300, "9005");
    addAdapter(1, -1, 301, "9005");
    EXPECT_EQ(getAdapter(1, -1).internalId, 300);
}

TEST_F(Lookups, NameTheKeyOfWhatTheyDoNotFind) {
    EXPECT_EQ(failure([] { getManager(); }), "Manager");
    EXPECT_EQ(failure([] { getSystem(); }), "System");
    EXPECT_EQ(failure([] { getTask(7); }), "task: 7");
    EXPECT_EQ(failure([] { getPD(1, 2, -1); }), "PD: adapterID: 1, pdID: 2, host: -1");
    EXPECT_EQ(failure([] { getLD(uint64_t{9223372036854775809ull}); }),
              "LD: internalID: 9223372036854775809");
    EXPECT_EQ(failure([] { getPdLdAssociations("pd-9"); }),
              "getPdLdAssociation: invalid PD UniqueID: pd-9");
    EXPECT_EQ(failure([] { getHost("nowhere"); }), "Host: hostName: nowhere");
}

TEST_F(Lookups, CompareTextKeysHoldingQuotesUnchanged) {
    RaidDataModels::Host host;
    host.hostId = 4;
    host.hostname = "o'brien\"s";
    m_storage->insert(host);
    RaidDataModels::Log log;
    log.logType = "x' OR '1'='1";
    m_storage->insert(log);
    EXPECT_EQ(getHost("o'brien\"s").hostId, 4);
    EXPECT_EQ(failure([] { getHost("o'brien"); }), "Host: hostName: o'brien");
    EXPECT_EQ(getLog("x' OR '1'='1").logType, "x' OR '1'='1");
    EXPECT_EQ(failure([] { getLog("' OR '1'='1"); }), "Log: logType: ' OR '1'='1");
}

TEST_F(Lookups, ReturnEveryAssociationOfAPhysicalDrive) {
    // Without the drives the associations name: the look-up reads this table alone.
    m_storage->dao->query("PRAGMA foreign_keys = OFF; INSERT INTO PDLDAssociationClass "
                          "(PD_UNIQUE_ID, GLOBAL_ADAPTER_NUMBER) VALUES ('pd-1', 0), ('pd-1', 1), "
                          "('pd-2', 0);");
    EXPECT_EQ(getPdLdAssociations("pd-1").size(), 2u);
}

TEST_F(Lookups, ReadTheControllerVendorAsHexadecimalOrGiveZero) {
    const struct {
        const char* vendor;
        int expected;
    } cases[] = {{"9005", 36869}, {"ABCD", 43981}, {" 1000", 4096}, {"", 0},
                 {"NULL", 0},     {"9005x", 0},    {"0x9005", 0}};
    int64_t id = 1000;
    for (const auto& c : cases) {
        addAdapter(static_cast<int>(id), -1, id, c.vendor);
        EXPECT_EQ(getControllerVendor(static_cast<uint64_t>(id)), c.expected) << c.vendor;
        ++id;
    }
    addAdapter(50, 2, 5000, "9005");
    EXPECT_EQ(getControllerVendor(5000), 0);
    EXPECT_EQ(getControllerVendor(4242), 0);
}

TEST_F(Lookups, TellControllersByTheWordsOfTheirProductName) {
    addAdapter(0, -1, 1, "1000", "Dell QLAN CP40 adapter");
    addAdapter(1, -1, 2, "1000", "qlan cp40");
    addAdapter(2, -1, 3, "1000", "LSI Embedded MegaRAID");
    EXPECT_TRUE(isQlanCp40Adapter(0, -1));
    EXPECT_FALSE(isQlanCp40Adapter(1, -1));
    EXPECT_TRUE(isEmbeddedMegaRaidAdapter(2, -1));
    EXPECT_FALSE(isEmbeddedMegaRaidAdapter(0, -1));
    EXPECT_THROW(isQlanCp40Adapter(9, -1), std::out_of_range);
    EXPECT_THROW(isEmbeddedMegaRaidAdapter(9, -1), std::out_of_range);
}

} // namespace
