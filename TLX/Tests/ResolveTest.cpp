// Address lists of names from the test's own hosts file (HostsWrappedMain.cpp): more addresses of
// each family than a list keeps inside itself, and a "localhost" whose IPv6 address nobody listens
// on.
#include "SocketTestSupport.h"

#include "TlxResolver.h"

#include <algorithm>
#include <iterator>
#include <string>

using TLX::Sockets::CSocket;
using TLX::Sockets::CSocketAddr;

namespace TlxTests {
namespace {

std::vector<std::string> AllTexts(const CSocketAddr& list) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < list.Count(); ++i)
        texts.push_back(AddressText(list[i]));
    return texts;
}

TEST(ResolvedList, ManyAddressesComeIPv6FirstInTheResolversOrder) {
    CSocketAddr many;
    ASSERT_EQ(many.Resolve(std::string("many.test"), 80), 1u);
    std::vector<std::string> expected = {
        "fd00:0:0:0:0:0:0:1", "fd00:0:0:0:0:0:0:2", "fd00:0:0:0:0:0:0:3", "fd00:0:0:0:0:0:0:4",
        "fd00:0:0:0:0:0:0:5", "fd00:0:0:0:0:0:0:6", "10.0.0.1",           "10.0.0.2",
        "10.0.0.3",           "10.0.0.4",           "10.0.0.5",
    };
    EXPECT_EQ(AllTexts(many), expected);
}

TEST(ResolvedList, LongListCopiesAssignsAndComparesLikeAShortOne) {
    CSocketAddr many, one;
    many.Resolve(std::string("many.test"), 80);
    one.Resolve(std::string("one.test"), 80);
    CSocketAddr copy(many);
    EXPECT_TRUE(copy == many);
    EXPECT_EQ(AllTexts(copy), AllTexts(many));
    EXPECT_FALSE(copy == one);
    copy = one;
    EXPECT_EQ(AllTexts(copy), std::vector<std::string>{"10.9.9.9"});
    copy = many;
    EXPECT_EQ(AllTexts(copy), AllTexts(many));
    auto& self = copy;
    copy = self;
    EXPECT_EQ(AllTexts(copy), AllTexts(many));
}

TEST(ResolvedList, ConnectTriesTheIPv6LoopbackFirstAndFallsBackToIPv4) {
    CRawListener listener;
    CSocketAddr localhost;
    localhost.Resolve(std::string("localhost"), listener.Port());
    ASSERT_EQ(AllTexts(localhost), (std::vector<std::string>{"0:0:0:0:0:0:0:1", "127.0.0.1"}));
    for (bool local : {false, true}) {
        CSocket socket;
        EXPECT_EQ(local ? socket.ConnectLocal(listener.Port())
                        : socket.Connect(std::string("localhost"), listener.Port()),
                  1u);
        CRawPeer peer(listener.Accept());
        EXPECT_EQ(AddressText(socket.GetPeerAddr()), "127.0.0.1");
    }
}

} // namespace
} // namespace TlxTests

namespace TlxTests {
namespace {

using TLX::Sockets::RESOLVED_ADDRESS;

// Only names of the hosts file are asked for: nss_wrapper hands any other name to the system's
// resolver, which would reach the network.

TEST(ResolveHost, GivesEveryAddressInTheResolversOrderWithTheCanonicalName) {
    std::vector<RESOLVED_ADDRESS> addresses;
    std::string canonical;
    ASSERT_EQ(TLX::Sockets::ResolveHost("one.test", "", addresses, &canonical), 0);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_FALSE(addresses[0].m_IPv6);
    EXPECT_EQ(std::vector<int>(addresses[0].m_Bytes, addresses[0].m_Bytes + 4),
              (std::vector<int>{10, 9, 9, 9}));
    EXPECT_EQ(canonical, "one.test");

    ASSERT_EQ(TLX::Sockets::ResolveHost("many.test", "80", addresses), 0);
    size_t ipv6 = 0;
    for (const RESOLVED_ADDRESS& address : addresses)
        ipv6 += address.m_IPv6;
    EXPECT_EQ(addresses.size(), 11u);
    EXPECT_EQ(ipv6, 6u);
}

TEST(NamesOfHostAddresses, NamesEachAddressOfTheHost) {
    std::vector<std::string> names;
    ASSERT_TRUE(TLX::Sockets::NamesOfHostAddresses("one.test", names));
    EXPECT_EQ(names, std::vector<std::string>{"one.test"});
    ASSERT_TRUE(TLX::Sockets::NamesOfHostAddresses("localhost", names));
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "localhost"}));
}

TEST(NameOfAddress, GivesTheFirstNameOfTheAddressInTheHostsFile) {
    RESOLVED_ADDRESS ipv4;
    const unsigned char one[] = {10, 9, 9, 9};
    std::copy(std::begin(one), std::end(one), ipv4.m_Bytes);
    std::string name;
    ASSERT_TRUE(TLX::Sockets::NameOfAddress(ipv4, name));
    EXPECT_EQ(name, "one.test");
    RESOLVED_ADDRESS ipv6;
    ipv6.m_IPv6 = true;
    ipv6.m_Bytes[0] = 0xfd;
    ipv6.m_Bytes[15] = 3;
    ASSERT_TRUE(TLX::Sockets::NameOfAddress(ipv6, name));
    EXPECT_EQ(name, "many.test");
}

} // namespace
} // namespace TlxTests
