// The machine's own names and addresses on the system object, from the test's own hosts file
// (nss_wrapper serves it): the qualified names of the host name's addresses and the addresses
// that carry them, and a second reading within two minutes that keeps the first one's lists.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "Scb.h"

#include "TlxModule.h"

#include <gtest/gtest.h>

namespace CoreTests {
namespace {

using MPX::gEcb;

// Only names of the hosts file are asked for: nss_wrapper hands any other name to the system's
// resolver.
class HostAddressesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitCore(""), 1u); }

    // The system object's list property of that id as the client interface reads it; empty
    // when the object has none.
    std::vector<std::string> List(std::int32_t id) {
        std::vector<PI::CProperty> properties;
        EXPECT_EQ(m_Client.GetMPXProperties(gEcb.m_SystemObject.GetID(), properties, 1),
                  PI::ERR_SUCCESS);
        std::vector<std::string> values;
        for (const PI::CProperty& property : properties) {
            std::uint64_t selection = 0;
            if (property.GetID() == id) {
                EXPECT_EQ(property.GetValue(values, selection), PI::ERR_SUCCESS);
            }
        }
        return values;
    }

    // The three lists read at once, in the order names, IPv4, IPv6.
    std::vector<std::vector<std::string>> Read() {
        return {List(PI::PROP_FQDN), List(PI::PROP_IP_ADDRESS), List(PI::PROP_IP6_ADDRESS)};
    }

    static void Name(const std::string& host, std::uint64_t readAgo) {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        gEcb.m_HostName = host;
        gEcb.m_LocalNamesTime = readAgo == 0 ? 0 : TLX::Misc::now() - readAgo;
    }

    MPX::IMPX_IMPL m_Client;
};

using Lists = std::vector<std::vector<std::string>>;

TEST_F(HostAddressesTest, TheQualifiedNamesOfTheHostsAddressesAndTheAddressesThatCarryThem) {
    Name("corvane", 0);
    // The first name of 10.20.0.1 in lower case; 10.20.0.2 is only "corvane", which is no
    // qualified name, so its address is not one of the machine's listed ones; 10.20.0.3 brings
    // a second name. IPv6 addresses are written in eight groups.
    EXPECT_EQ(Read(), (Lists{{"corvane.example.test", "backup.example.test"},
                             {"10.20.0.1", "10.20.0.3"},
                             {"fd20:0:0:0:0:0:0:1"}}));
    // A name without addresses of a qualified name lists them all; a machine without a name
    // lists nothing.
    Name("single", 0);
    EXPECT_EQ(Read(), (Lists{{"single.example.test"}, {"10.30.0.1"}, {}}));
    Name("", 0);
    EXPECT_EQ(Read(), (Lists{{}, {}, {}}));
}

TEST_F(HostAddressesTest, TheListsAreReadAgainOnlyTwoMinutesAfterTheLastReading) {
    Name("single", 0);
    const Lists single{{"single.example.test"}, {"10.30.0.1"}, {}};
    ASSERT_EQ(Read(), single);
    // Another name a minute after the reading: the lists stay, the look-ups are not made again.
    Name("corvane", 60000);
    EXPECT_EQ(Read(), single);
    // Two minutes after it they are.
    Name("corvane", 120001);
    EXPECT_EQ(Read()[0], (std::vector<std::string>{"corvane.example.test", "backup.example.test"}));
}

} // namespace
} // namespace CoreTests
