// The configuration documents of logical drives and arrays, written by hand here as the plugins
// must store them, their comparison as saved text, and a kind's operation list from its table.
#include "PiConfigurationXml.h"

#include <gtest/gtest.h>

namespace {

PI::CDrive Segment(std::uint64_t id, std::uint64_t start, std::uint64_t used) {
    PI::CDrive drive(id);
    drive.SetStartAddress(start);
    drive.SetUsedSize(used);
    drive.SetSize(used * 2); // not part of the document
    return drive;
}

TEST(ConfigurationXml, LogicalDriveDocumentHoldsEveryGroupInOrder) {
    PI::CLogicalDrive drive;
    drive.SetSize(2048);
    drive.SetUnits(PI::UNITS_MEGABYTE);
    PI::CContainer first;
    first.AddDrive(Segment(0x013B000000000005ULL, 0, 100));
    first.AddDrive(Segment(6, 64, 200));
    PI::CContainer second;
    second.AddDrive(Segment(7, 128, 300));
    drive.SetContainers({first, second});
    drive.SetGHS({9});
    drive.SetDHS({10, 11});
    drive.SetAssociatedLogicalDrives({12});

    TLX::XML::xml_document document;
    document.append_child("Stale");
    PI::LogicalDriveConfigurationToXML(drive, 2, 3, document);

    const std::string expected =
        "<?xml version=\"1.0\"?>\n"
        "<LogicalDriveConfiguration Size=\"2048\" Units=\"" +
        std::to_string(PI::UNITS_MEGABYTE) +
        "\" SpanCount=\"2\" SpanSize=\"3\">\n"
        "\t<Containers>\n"
        "\t\t<Container>\n"
        "\t\t\t<Drive ObjectID=\"88664617663856645\" StartAddress=\"0\" UsedSize=\"100\" />\n"
        "\t\t\t<Drive ObjectID=\"6\" StartAddress=\"64\" UsedSize=\"200\" />\n"
        "\t\t</Container>\n"
        "\t\t<Container>\n"
        "\t\t\t<Drive ObjectID=\"7\" StartAddress=\"128\" UsedSize=\"300\" />\n"
        "\t\t</Container>\n"
        "\t</Containers>\n"
        "\t<GlobalHotSpares>\n"
        "\t\t<Drive ObjectID=\"9\" />\n"
        "\t</GlobalHotSpares>\n"
        "\t<DedicatedHotSpares>\n"
        "\t\t<Drive ObjectID=\"10\" />\n"
        "\t\t<Drive ObjectID=\"11\" />\n"
        "\t</DedicatedHotSpares>\n"
        "\t<AssociatedLogicalDrives>\n"
        "\t\t<LogicalDrive ObjectID=\"12\" />\n"
        "\t</AssociatedLogicalDrives>\n"
        "</LogicalDriveConfiguration>\n";
    EXPECT_EQ(PI::XmlDocumentText(document), expected);
}

TEST(ConfigurationXml, EmptyListsWriteNoGroupButTheAttributesStay) {
    PI::CLogicalDrive drive;
    drive.SetUnits(0);
    TLX::XML::xml_document document;
    PI::LogicalDriveConfigurationToXML(drive, 0, 0, document);
    EXPECT_EQ(PI::XmlDocumentText(document),
              "<?xml version=\"1.0\"?>\n<LogicalDriveConfiguration Size=\"0\" Units=\"0\" "
              "SpanCount=\"0\" SpanSize=\"0\" />\n");
    // A fresh description's size and units are written as they are.
    PI::LogicalDriveConfigurationToXML(PI::CLogicalDrive(), 0, 0, document);
    EXPECT_EQ(PI::XmlDocumentText(document),
              "<?xml version=\"1.0\"?>\n<LogicalDriveConfiguration Size=\"0\" Units=\"1\" "
              "SpanCount=\"0\" SpanSize=\"0\" />\n");
}

TEST(ConfigurationXml, AnEmptyGroupLeavesTheOthersInOrder) {
    // No dedicated spares between the global spares and the associations, as a VROC volume has.
    PI::CLogicalDrive drive;
    PI::CContainer first;
    first.AddDrive(Segment(5, 0, 2048));
    first.AddDrive(Segment(6, 0, 2048));
    PI::CContainer second;
    second.AddDrive(Segment(7, 1024, 512));
    drive.SetContainers({first, second});
    drive.SetGHS({9});
    drive.SetAssociatedLogicalDrives({11, 12});
    TLX::XML::xml_document document;
    PI::LogicalDriveConfigurationToXML(drive, 2, 3, document);
    EXPECT_EQ(PI::XmlDocumentText(document),
              "<?xml version=\"1.0\"?>\n"
              "<LogicalDriveConfiguration Size=\"0\" Units=\"1\" SpanCount=\"2\" SpanSize=\"3\">\n"
              "\t<Containers>\n"
              "\t\t<Container>\n"
              "\t\t\t<Drive ObjectID=\"5\" StartAddress=\"0\" UsedSize=\"2048\" />\n"
              "\t\t\t<Drive ObjectID=\"6\" StartAddress=\"0\" UsedSize=\"2048\" />\n"
              "\t\t</Container>\n"
              "\t\t<Container>\n"
              "\t\t\t<Drive ObjectID=\"7\" StartAddress=\"1024\" UsedSize=\"512\" />\n"
              "\t\t</Container>\n"
              "\t</Containers>\n"
              "\t<GlobalHotSpares>\n"
              "\t\t<Drive ObjectID=\"9\" />\n"
              "\t</GlobalHotSpares>\n"
              "\t<AssociatedLogicalDrives>\n"
              "\t\t<LogicalDrive ObjectID=\"11\" />\n"
              "\t\t<LogicalDrive ObjectID=\"12\" />\n"
              "\t</AssociatedLogicalDrives>\n"
              "</LogicalDriveConfiguration>\n");
}

TEST(ConfigurationXml, ArrayDocumentWritesOnlyItsNonEmptyGroupsButTheAttributesAlways) {
    TLX::XML::xml_document document;
    document.append_child("Stale");
    PI::ArrayConfigurationToXML(PI::CArray(), document);
    EXPECT_EQ(PI::XmlDocumentText(document),
              "<?xml version=\"1.0\"?>\n<ArrayConfiguration Size=\"0\" Units=\"1\" />\n");
    PI::CArray array;
    PI::CContainer container;
    container.AddDrive(PI::CDrive(3));
    array.SetContainers({container});
    array.SetLogicalDrives({8});
    PI::ArrayConfigurationToXML(array, document);
    EXPECT_EQ(PI::XmlDocumentText(document),
              "<?xml version=\"1.0\"?>\n"
              "<ArrayConfiguration Size=\"0\" Units=\"1\">\n"
              "\t<Containers>\n"
              "\t\t<Container>\n"
              "\t\t\t<Drive ObjectID=\"3\" StartAddress=\"0\" UsedSize=\"0\" />\n"
              "\t\t</Container>\n"
              "\t</Containers>\n"
              "\t<LogicalDrives>\n"
              "\t\t<LogicalDrive ObjectID=\"8\" />\n"
              "\t</LogicalDrives>\n"
              "</ArrayConfiguration>\n");
}

TEST(ConfigurationXml, DocumentsAreTheSameWhenTheirTextsAre) {
    PI::CLogicalDrive drive;
    PI::CContainer container;
    container.AddDrive(Segment(1, 0, 10));
    drive.SetContainers({container});
    TLX::XML::xml_document a;
    TLX::XML::xml_document b;
    PI::LogicalDriveConfigurationToXML(drive, 1, 1, a);
    PI::LogicalDriveConfigurationToXML(drive, 1, 1, b);
    EXPECT_TRUE(PI::SameXmlDocument(a, b));
    PI::LogicalDriveConfigurationToXML(drive, 1, 2, b);
    EXPECT_FALSE(PI::SameXmlDocument(a, b));
    drive.GetContainers()[0].GetDrives()[0].SetUsedSize(11);
    PI::LogicalDriveConfigurationToXML(drive, 1, 1, b);
    EXPECT_FALSE(PI::SameXmlDocument(a, b));
    // The segment's full size is no part of the document.
    drive.GetContainers()[0].GetDrives()[0].SetUsedSize(10);
    drive.GetContainers()[0].GetDrives()[0].SetSize(999);
    PI::LogicalDriveConfigurationToXML(drive, 1, 1, b);
    EXPECT_TRUE(PI::SameXmlDocument(a, b));
}

TEST(ConfigurationXml, OperationListFollowsTheTable) {
    constexpr PI::_OPERATION_DESCRIPTION rows[] = {
        {PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1},
        {PI::OP_START_CHECK, 1, 2, 3, 4, true, -1, 2, 22001},
    };
    const std::vector<PI::COperation> operations = PI::OperationList(rows);
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].GetID(), PI::OP_GET_EVENTS);
    EXPECT_EQ(operations[0].GetParameterType(), 6);
    EXPECT_EQ(operations[1].GetID(), PI::OP_START_CHECK);
    EXPECT_EQ(operations[1].GetJobType(), 3);
    EXPECT_TRUE(operations[1].GetIntervalStartable());
    EXPECT_EQ(operations[1].GetConfirmationID(), 22001);
}

} // namespace
