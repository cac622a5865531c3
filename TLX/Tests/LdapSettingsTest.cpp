// LDAP server records without a directory: their kinds, their defaults, and their settings in the
// dispatcher's XML file.
#include "TlxLdap.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using TLX::Ldap::CLDAPServer;
using TLX::Ldap::CLDAPServerExternal;
using TLX::Ldap::CLDAPServerInternal;
using TLX::Ldap::CLDAPServerInternalOnly;
using TLX::Ldap::CLDAPServerUnspecified;
using ServerList = std::vector<boost::shared_ptr<CLDAPServer>>;

TLX::XML::xml_document Parse(const std::string& text) {
    TLX::XML::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    return document;
}

std::string Text(const TLX::XML::xml_document& document) {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer);
    return text;
}

// A settings file with one "ldapServer" element per text of children.
std::string ConfigWith(const std::vector<std::string>& servers) {
    std::string text = "<config><authorization>";
    for (const std::string& children : servers)
        text += "<ldapServer>" + children + "</ldapServer>";
    return text + "</authorization></config>";
}

ServerList Read(const std::string& text) {
    TLX::XML::xml_document document = Parse(text);
    return CLDAPServer::ReadFromXML(document);
}

TEST(LdapSettings, KindFollowsTheNumberOfServersAndTheDomain) {
    struct CASE {
        std::vector<std::string> Servers;
        std::vector<const std::type_info*> Kinds;
        std::vector<std::string> Domains;
    } cases[] = {
        {{"<domain>corp</domain>"}, {&typeid(CLDAPServerInternalOnly)}, {"corp"}},
        {{"<domain>velmaris</domain>"}, {&typeid(CLDAPServerInternalOnly)}, {"velmaris"}},
        {{"<DOMAIN>vElMaRiS</DOMAIN>", "<domain>corp</domain>"},
         {&typeid(CLDAPServerInternal), &typeid(CLDAPServerExternal)},
         {"VELMARIS", "corp"}},
        {{"<server>a</server>", "<domain>VELMARISX</domain>"},
         {&typeid(CLDAPServerExternal), &typeid(CLDAPServerExternal)},
         {"", "VELMARISX"}},
        {{}, {}, {}},
    };
    for (const CASE& c : cases) {
        const ServerList servers = Read(ConfigWith(c.Servers));
        ASSERT_EQ(c.Kinds.size(), servers.size());
        for (size_t i = 0; i < servers.size(); ++i) {
            EXPECT_EQ(*c.Kinds[i], typeid(*servers[i])) << i;
            EXPECT_EQ(c.Domains[i], servers[i]->GetDomain()) << i;
        }
    }
}

TEST(LdapSettings, KeepsTheFirstTenServers) {
    std::vector<std::string> servers;
    for (int i = 0; i < 11; ++i)
        servers.push_back("<server>host" + std::to_string(i) + "</server>");
    const ServerList read = Read(ConfigWith(servers));
    ASSERT_EQ(CLDAPServer::MAX_LDAP_SERVERS, read.size());
    EXPECT_EQ("host9", read.back()->GetServer());
}

TEST(LdapSettings, ReadsPortsAsWholeDecimalNumbers) {
    struct CASE {
        const char* Text;
        unsigned Port;
        unsigned PortNonSecure;
    } cases[] = {
        {"389", 389, 389},        {"  389", 389, 389}, {"\t\n1234", 1234, 1234},
        {"389 ", 636, 389},       {"12ab", 636, 389},  {"", 636, 389},
        {"-1", 636, 389},         {"+5", 636, 389},    {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", 636, 389}, {"0", 0, 0},
    };
    for (const CASE& c : cases) {
        const std::string children =
            std::string("<port>") + c.Text + "</port><portNonSecure>" + c.Text + "</portNonSecure>";
        const ServerList servers = Read(ConfigWith({children}));
        ASSERT_EQ(1u, servers.size());
        EXPECT_EQ(c.Port, servers[0]->GetPortNumber()) << '"' << c.Text << '"';
        EXPECT_EQ(c.PortNonSecure, servers[0]->GetPortNumberNonSecure()) << '"' << c.Text << '"';
    }
}

TEST(LdapSettings, EmptyTextsGiveTheDefaultsAndTheLaterElementWins) {
    const ServerList servers = Read(
        ConfigWith({"<server/><baseDN></baseDN><velmarisRDN/><userSearchBase/><userSearchFilter/>"
                    "<nonSecure>True</nonSecure><securityPrincipal/><unknown>x</unknown>"
                    "<server>first</server><server>second</server>"}));
    ASSERT_EQ(1u, servers.size());
    const CLDAPServer& server = *servers[0];
    EXPECT_EQ("second", server.GetServer());
    EXPECT_EQ("DC=example,DC=com", server.GetBaseDN());
    EXPECT_EQ("OU=VLMS", server.GetVelmarisRDN());
    EXPECT_EQ("DC=Users,DC=example,DC=com", server.GetUserSearchBase());
    EXPECT_EQ("sAMAccountName=%u", server.GetUserSearchFilter());
    EXPECT_FALSE(server.GetNonSecure());
    EXPECT_EQ("", server.GetUsername());

    const ServerList empty = Read(ConfigWith({"<server></server><nonSecure>true</nonSecure>"}));
    EXPECT_EQ("0.0.0.0", empty[0]->GetServer());
    EXPECT_TRUE(empty[0]->GetNonSecure());
}

TEST(LdapSettings, ANewServerHasTheDefaults) {
    CLDAPServerUnspecified server;
    EXPECT_FALSE(server.GetConnected());
    EXPECT_EQ("", server.GetDomain());
    EXPECT_EQ("0.0.0.0", server.GetServer());
    EXPECT_EQ(636u, server.GetPortNumber());
    EXPECT_FALSE(server.GetNonSecure());
    EXPECT_EQ(389u, server.GetPortNumberNonSecure());
    EXPECT_EQ("", server.GetUsername());
    EXPECT_EQ("", server.GetPassword());
    EXPECT_EQ("DC=example,DC=com", server.GetBaseDN());
    EXPECT_EQ("DC=Users,DC=example,DC=com", server.GetUserSearchBase());
    EXPECT_EQ("sAMAccountName=%u", server.GetUserSearchFilter());
    EXPECT_EQ("OU=VLMS", server.GetVelmarisRDN());
    EXPECT_EQ("", server.GetCAFile());
}

TEST(LdapSettings, EachKindAnswersItsQuestions) {
    CLDAPServerInternal internal;
    CLDAPServerExternal external("corp");
    CLDAPServerInternalOnly internalOnly("corp");
    CLDAPServerUnspecified unspecified;
    struct CASE {
        const CLDAPServer* Server;
        bool Internal, External, InternalOnly;
        const char* Domain;
    } cases[] = {
        {&internal, true, false, false, "VELMARIS"},
        {&external, false, true, false, "corp"},
        {&internalOnly, false, false, true, "corp"},
        {&unspecified, false, false, false, ""},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.Internal, c.Server->isInternal()) << c.Domain;
        EXPECT_EQ(c.External, c.Server->isExternal()) << c.Domain;
        EXPECT_EQ(c.InternalOnly, c.Server->isInternalOnly()) << c.Domain;
        EXPECT_EQ(c.Domain, c.Server->GetDomain());
    }
    EXPECT_EQ("", CLDAPServerExternal(nullptr).GetDomain());
}

TEST(LdapSettings, NamesTheInternalDomainAndThePrivileges) {
    EXPECT_EQ("VELMARIS", CLDAPServerInternal::getInternalName());
    EXPECT_STREQ("VELMARIS", CLDAPServerInternal::getInternalNameChar());
    EXPECT_EQ("CN=AccessTolbex,OU=Tolbex", CLDAPServerInternal::readOnlyPrivilegeCNGet());
    EXPECT_EQ("CN=ModifyRaidConfig,OU=Tolbex", CLDAPServerInternal::readWritePrivilegeCNGet());
    struct CASE {
        const char* Text;
        bool Internal;
    } cases[] = {{"VELMARIS", true}, {"velmaris", true}, {"VelMaris", true},
                 {"", false},        {"VELMARI", false}, {"VELMARIS ", false}};
    for (const CASE& c : cases) {
        EXPECT_EQ(c.Internal, CLDAPServerInternal::isInternalLDAPDomain(c.Text)) << c.Text;
        EXPECT_EQ(c.Internal, CLDAPServerInternal::isInternalLDAPDomain(std::string(c.Text)))
            << c.Text;
    }
    EXPECT_FALSE(CLDAPServerInternal::isInternalLDAPDomain(std::string("VELMARIS\0x", 10)));
    EXPECT_FALSE(CLDAPServerInternal::isInternalLDAPDomain(static_cast<const char*>(nullptr)));
}

TEST(LdapSettings, OneServerIsTheInternalOnlyOne) {
    const boost::shared_ptr<CLDAPServer> server(new CLDAPServerUnspecified);
    EXPECT_FALSE(TLX::Ldap::checkIsInternalOnly({}));
    EXPECT_TRUE(TLX::Ldap::checkIsInternalOnly({server}));
    EXPECT_FALSE(TLX::Ldap::checkIsInternalOnly({server, server}));
}

// Every setting, each different from its default.
void FillSettings(CLDAPServer& server, const std::string& tag) {
    server.SetDomain("corp" + tag);
    server.SetServer("ldap" + tag + ".corp.test");
    server.SetPortNumber(10636);
    server.SetNonSecure(true);
    server.SetPortNumberNonSecure(10389);
    server.SetUserName("CN=svc" + tag + ",DC=corp,DC=test");
    server.SetPassword("ENC1(c3RvcmVk" + tag + ")");
    server.SetBaseDN("DC=corp,DC=test");
    server.SetUserSearchBase("OU=People,DC=corp,DC=test");
    server.SetUserSearchFilter("(uid=%u)");
    server.SetVelmarisRDN("OU=Product");
    server.SetCAFile("/etc/vx/ca" + tag + ".pem");
}

TEST(LdapSettings, WrittenSettingsReadBackWithTheKindsOfReading) {
    TLX::XML::xml_document document = Parse("<config/>");
    boost::shared_ptr<CLDAPServer> internal(new CLDAPServerInternal);
    boost::shared_ptr<CLDAPServer> unspecified(new CLDAPServerUnspecified);
    FillSettings(*internal, "1");
    internal->SetDomain("VELMARIS");
    FillSettings(*unspecified, "2");
    ASSERT_TRUE(CLDAPServer::WriteToXML({internal, unspecified}, document));

    const ServerList read = CLDAPServer::ReadFromXML(document);
    ASSERT_EQ(2u, read.size());
    EXPECT_TRUE(read[0]->isInternal());
    EXPECT_TRUE(read[1]->isExternal());
    EXPECT_TRUE(*read[0] == *internal);
    EXPECT_TRUE(*read[1] == *unspecified);

    // One external server reads back as the internal-only one.
    boost::shared_ptr<CLDAPServer> external(new CLDAPServerExternal("corp"));
    ASSERT_TRUE(CLDAPServer::WriteToXML({external}, document));
    const ServerList single = CLDAPServer::ReadFromXML(document);
    ASSERT_EQ(1u, single.size());
    EXPECT_TRUE(single[0]->isInternalOnly());
    EXPECT_TRUE(*single[0] == *external);
}

// "name=text" of each child element of the one written server.
std::vector<std::string> WrittenElements(const TLX::XML::xml_document& document) {
    std::vector<std::string> elements;
    for (const TLX::XML::xml_node child :
         document.select_node("/config/authorization/ldapServer").node().children())
        elements.push_back(std::string(child.name()) + "=" + child.child_value());
    return elements;
}

TEST(LdapSettings, WritesTheElementsInTheirOrder) {
    TLX::XML::xml_document document = Parse("<config/>");
    boost::shared_ptr<CLDAPServer> server(new CLDAPServerExternal("corp"));
    ASSERT_TRUE(CLDAPServer::WriteToXML({server}, document));
    std::vector<std::string> expected = {"domain=corp",
                                         "server=0.0.0.0",
                                         "port=636",
                                         "nonSecure=false",
                                         "portNonSecure=389",
                                         "securityPrincipal=",
                                         "securityCredentials=",
                                         "baseDN=DC=example,DC=com",
                                         "userSearchBase=DC=Users,DC=example,DC=com",
                                         "userSearchFilter=sAMAccountName=%u",
                                         "velmarisRDN=OU=VLMS"};
    EXPECT_EQ(expected, WrittenElements(document));

    // A CA file is written only where one is named.
    server->SetCAFile("/etc/vx/ca.pem");
    ASSERT_TRUE(CLDAPServer::WriteToXML({server}, document));
    expected.push_back("caFile=/etc/vx/ca.pem");
    EXPECT_EQ(expected, WrittenElements(document));
}

TEST(LdapSettings, WritingReplacesTheAuthorizationAndKeepsTheRest) {
    TLX::XML::xml_document document =
        Parse("<config><authorization><old/></authorization><authentication/>"
              "<authorization><second/></authorization></config>");
    boost::shared_ptr<CLDAPServer> server(new CLDAPServerUnspecified);
    ASSERT_TRUE(CLDAPServer::WriteToXML({server, server}, document));
    const TLX::XML::xml_node config = document.child("config");
    std::vector<std::string> children;
    for (const TLX::XML::xml_node child : config.children())
        children.push_back(std::string(child.name()) + "/" + child.first_child().name());
    EXPECT_EQ((std::vector<std::string>{"authentication/", "authorization/second",
                                        "authorization/ldapServer"}),
              children);
    EXPECT_EQ(2u, config.last_child().select_nodes("ldapServer").size());
}

TEST(LdapSettings, WritingWithoutConfigChangesNothing) {
    for (const char* text : {"<settings><authorization/></settings>", "<CONFIG/>"}) {
        TLX::XML::xml_document document = Parse(text);
        const std::string before = Text(document);
        boost::shared_ptr<CLDAPServer> server(new CLDAPServerUnspecified);
        EXPECT_FALSE(CLDAPServer::WriteToXML({server}, document));
        EXPECT_EQ(before, Text(document));
    }
    TLX::XML::xml_document empty;
    EXPECT_TRUE(CLDAPServer::ReadFromXML(empty).empty());
}

TEST(LdapSettings, EqualityLooksAtEverySetting) {
    CLDAPServerExternal base("corp");
    FillSettings(base, "");
    void (*changes[])(CLDAPServer&) = {
        [](CLDAPServer& s) { s.SetDomain("other"); },
        [](CLDAPServer& s) { s.SetServer("LDAP.corp.test"); },
        [](CLDAPServer& s) { s.SetPortNumber(1); },
        [](CLDAPServer& s) { s.SetNonSecure(false); },
        [](CLDAPServer& s) { s.SetPortNumberNonSecure(1); },
        [](CLDAPServer& s) { s.SetUserName("x"); },
        [](CLDAPServer& s) { s.SetPassword("x"); },
        [](CLDAPServer& s) { s.SetBaseDN("x"); },
        [](CLDAPServer& s) { s.SetUserSearchBase("x"); },
        [](CLDAPServer& s) { s.SetUserSearchFilter("x"); },
        [](CLDAPServer& s) { s.SetVelmarisRDN("x"); },
        [](CLDAPServer& s) { s.SetCAFile(""); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        CLDAPServerExternal copy(base);
        EXPECT_TRUE(copy == base);
        changes[i](copy);
        EXPECT_FALSE(copy == base) << i;
    }
}

} // namespace
