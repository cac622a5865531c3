// The configuration document of arrays, byte for byte: the change detection compares it as text,
// so its layout is part of what the plugin stores. (A volume's document is vxplugin's.)
#include "plgcpuraidDocuments.h"

#include <gtest/gtest.h>

namespace {

using NAMESPACE_plgcpuraid::ArrayConfigurationToXML;

TEST(VrocDocuments, EmptyListsWriteNoGroupButTheAttributesAlways) {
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
