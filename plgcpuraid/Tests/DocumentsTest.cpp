// The configuration documents of volumes and arrays, byte for byte: the change detection compares
// them as text, so their layout is part of what the plugin stores.
#include "plgcpuraidDocuments.h"

#include <gtest/gtest.h>

namespace {

using NAMESPACE_plgcpuraid::ArrayConfigurationToXML;
using NAMESPACE_plgcpuraid::LogicalDriveConfigurationToXML;

PI::CDrive Drive(std::uint64_t id, std::uint64_t start, std::uint64_t used) {
    PI::CDrive drive(id);
    drive.SetStartAddress(start);
    drive.SetUsedSize(used);
    return drive;
}

TEST(VrocDocuments, ALogicalDriveIsWrittenWithItsGroupsInOrder) {
    PI::CLogicalDrive drive;
    PI::CContainer first;
    first.AddDrive(Drive(5, 0, 2048));
    first.AddDrive(Drive(6, 0, 2048));
    PI::CContainer second;
    second.AddDrive(Drive(7, 1024, 512));
    drive.SetContainers({first, second});
    drive.SetGHS({9});
    drive.SetAssociatedLogicalDrives({11, 12});
    EXPECT_EQ(LogicalDriveConfigurationToXML(drive, 2, 3),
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

TEST(VrocDocuments, EmptyListsWriteNoGroupButTheAttributesAlways) {
    EXPECT_EQ(
        LogicalDriveConfigurationToXML(PI::CLogicalDrive(), 0, 0),
        "<?xml version=\"1.0\"?>\n"
        "<LogicalDriveConfiguration Size=\"0\" Units=\"1\" SpanCount=\"0\" SpanSize=\"0\" />\n");
    EXPECT_EQ(ArrayConfigurationToXML(PI::CArray()),
              "<?xml version=\"1.0\"?>\n<ArrayConfiguration Size=\"0\" Units=\"1\" />\n");
    PI::CArray array;
    PI::CContainer container;
    container.AddDrive(PI::CDrive(3));
    array.SetContainers({container});
    array.SetLogicalDrives({8});
    EXPECT_EQ(ArrayConfigurationToXML(array),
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

} // namespace
