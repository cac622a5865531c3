// Result tables: catalogue ids, times and references rewritten as text.
#include "HubVerbs.h"

#include "TlxXml.h"
#include "TlxxSystemTime.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

namespace {

using HUBVERBS::CScb;

TLX::XML::xml_document Table(const char* text) {
    TLX::XML::xml_document document;
    EXPECT_TRUE(document.load_string(text)) << text;
    return document;
}

std::string Attribute(const TLX::XML::xml_document& document, const char* path, const char* name) {
    return document.select_node(path).node().attribute(name).value();
}

TEST(XmlTable, CellsBecomeCatalogueTextsAndLocalTimes) {
    TLX::XML::xml_document document =
        Table(R"(<Log><Header Type="id" A="40014" B="40009"/>)"
              R"(<Entry id="40014" date="0" text="PI::40014" identifier="40009" ID="40014"/>)"
              R"(<Entry id="x" date="y" text="PI::" other="PI:"/></Log>)");
    CScb::ResolveXMLTable(document);
    EXPECT_EQ(Attribute(document, "//Header", "Type"), "id");
    EXPECT_EQ(Attribute(document, "//Header", "A"), "RAID-5");
    EXPECT_EQ(Attribute(document, "//Header", "B"), HUBVERBS::CatalogueText(40009));
    TLXX::CSystemDate_Win epoch;
    TLXX::CSystemTime_Win::GetDate(0, epoch);
    const std::string local =
        (boost::format("%4d-%02d-%02d %02d:%02d:%02d") % epoch.m_Year % epoch.m_Month %
         epoch.m_Day % epoch.m_Hour % epoch.m_Minute % epoch.m_Second)
            .str();
    EXPECT_EQ(Attribute(document, "//Entry[1]", "id"), "RAID-5");
    EXPECT_EQ(Attribute(document, "//Entry[1]", "date"), local);
    EXPECT_EQ(Attribute(document, "//Entry[1]", "text"), "RAID-5");
    EXPECT_EQ(Attribute(document, "//Entry[1]", "identifier"), HUBVERBS::CatalogueText(40009));
    EXPECT_EQ(Attribute(document, "//Entry[1]", "ID"), "40014");
    // Values that are no numbers are id 0 and time 0.
    EXPECT_EQ(Attribute(document, "//Entry[2]", "id"), HUBVERBS::CatalogueText(0));
    EXPECT_EQ(Attribute(document, "//Entry[2]", "date"), local);
    EXPECT_EQ(Attribute(document, "//Entry[2]", "text"), HUBVERBS::CatalogueText(0));
    EXPECT_EQ(Attribute(document, "//Entry[2]", "other"), "PI:");
}

TEST(XmlTable, AHeaderIsResolvedOnlyWhenItsTypeIsExactlyId) {
    for (const char* type : {"ID", "text"}) {
        TLX::XML::xml_document document = Table(
            (std::string(R"(<Log><Header Type=")") + type + R"(" A="40014"/></Log>)").c_str());
        CScb::ResolveXMLTable(document);
        EXPECT_EQ(Attribute(document, "//Header", "A"), "40014") << type;
    }
}

} // namespace
