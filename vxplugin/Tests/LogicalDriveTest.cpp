// A logical drive's layout travels as an XML document (the value of PROP_CONFIGURATION) and as
// XML text from outside: both ways give the same layout back, the document a plugin writes with
// the configuration writer reads back as the layout it was written from, and a text that is not a
// layout is refused without changing the drive.
#include "PiConfigurationXml.h"
#include "PiObjects.h"

#include "TlxXml.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A layout of the parts the document carries.
PI::CLogicalDrive SampleDrive() {
    PI::CLogicalDrive drive;
    drive.SetSize(409600);
    drive.SetUnits(PI::UNITS_MEGABYTE);
    for (int c = 0; c < 2; ++c) {
        PI::CContainer container;
        for (int d = 0; d < 2; ++d) {
            PI::CDrive member(0x0140000000000001ULL + static_cast<std::uint64_t>(2 * c + d));
            member.SetStartAddress(2048);
            member.SetUsedSize(419430400);
            container.AddDrive(member);
        }
        drive.GetContainers().push_back(container);
    }
    drive.SetDHS({0x0140000000000005ULL});
    drive.SetGHS({0x0140000000000006ULL, 0x0140000000000007ULL});
    drive.SetAssociatedLogicalDrives({0x0140000000000012ULL});
    return drive;
}

std::string TextOf(const TLX::XML::xml_document& document) {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer);
    return text;
}

TEST(LogicalDrive, RoundTripsThroughItsXmlText) {
    const PI::CLogicalDrive drive = SampleDrive();
    TLX::XML::xml_document written;
    drive.WriteXML(written);

    TLX::XML::xml_document read;
    ASSERT_TRUE(read.load_string(TextOf(written).c_str()));
    const PI::CLogicalDrive back(read);
    EXPECT_EQ(back, drive);
    EXPECT_EQ(back.GetContainers().at(1).GetDrives().at(1).GetID(), 0x0140000000000004ULL);
}

TEST(LogicalDrive, RoundTripsThroughItsConfigurationProperty) {
    const PI::CLogicalDrive drive = SampleDrive();
    TLX::XML::xml_document written;
    drive.WriteXML(written);
    PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
    configuration.SetValue(written);

    const PI::CProperty copy = configuration;
    TLX::XML::xml_document read;
    ASSERT_EQ(copy.GetValue(read), PI::ERR_SUCCESS);
    EXPECT_EQ(PI::CLogicalDrive(read), drive);
}

// The plugins write with the configuration writer and their own span numbers; what they wrote is
// the layout every reader gets.
TEST(LogicalDrive, ReadsBackWhatThePluginsConfigurationWriterWrote) {
    const PI::CLogicalDrive drive = SampleDrive();
    for (const auto& [spans, spanSize] :
         {std::pair{2u, 2u}, std::pair{1u, 4u}, std::pair{0u, 0u}}) {
        TLX::XML::xml_document written;
        PI::LogicalDriveConfigurationToXML(drive, spans, spanSize, written);
        PI::CLogicalDrive read;
        ASSERT_EQ(read.ReadXML(written), PI::ERR_SUCCESS) << PI::XmlDocumentText(written);
        EXPECT_EQ(read, drive);
    }
}

// Level, stripe size, id and a segment's full size are the drive's properties, not its layout's.
TEST(LogicalDrive, TheDocumentCarriesTheLayoutButNotTheDrivesOwnValues) {
    PI::CLogicalDrive drive = SampleDrive();
    drive.SetID(0x0140000000000011ULL);
    drive.SetRAIDLevel(PI::VAL_RAID10);
    drive.SetStripeSize(PI::VAL_64K);
    drive.GetContainers()[0].GetDrives()[0].SetSize(1953525168);
    TLX::XML::xml_document written;
    drive.WriteXML(written);
    EXPECT_EQ(PI::CLogicalDrive(written), SampleDrive());
}

TEST(LogicalDrive, LeftOutAttributesReadAsZeroAndNoUnits) {
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string("<LogicalDriveConfiguration><Containers><Container>"
                                     "<Drive ObjectID=\"9\"/></Container></Containers>"
                                     "</LogicalDriveConfiguration>"));
    const PI::CLogicalDrive drive(document);
    EXPECT_EQ(drive.GetSize(), 0u);
    EXPECT_EQ(drive.GetUnits(), PI::NO_UNITS);
    ASSERT_EQ(drive.GetContainers().size(), 1u);
    EXPECT_EQ(drive.GetContainers()[0].GetDrives().at(0).GetID(), 9u);
}

TEST(LogicalDrive, RefusesTextsThatAreNoLayoutAndKeepsItsOwn) {
    const char* texts[] = {
        "<ArrayConfiguration/>",
        "<LogicalDrive ID=\"1\"/>",
        "<LogicalDriveConfiguration Size=\"-1\"/>",
        "<LogicalDriveConfiguration Size=\"12abc\"/>",
        "<LogicalDriveConfiguration Size=\"\"/>",
        "<LogicalDriveConfiguration Units=\"4294967296\"/>",
        "<LogicalDriveConfiguration SpanSize=\"two\"/>",
        "<LogicalDriveConfiguration Size=\"99999999999999999999999\"/>",
        "<LogicalDriveConfiguration><Containers><Container><Drive ObjectID=\"x\"/>"
        "</Container></Containers></LogicalDriveConfiguration>",
        "<LogicalDriveConfiguration><GlobalHotSpares><Drive ObjectID=\"0x10\"/>"
        "</GlobalHotSpares></LogicalDriveConfiguration>",
        "<LogicalDriveConfiguration><AssociatedLogicalDrives><LogicalDrive ObjectID=\"-2\"/>"
        "</AssociatedLogicalDrives></LogicalDriveConfiguration>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TLX::XML::xml_document document;
        ASSERT_TRUE(document.load_string(text));
        PI::CLogicalDrive drive = SampleDrive();
        EXPECT_EQ(drive.ReadXML(document), PI::ERR_INVALID_PARAMETER);
        EXPECT_EQ(drive, SampleDrive());
    }
}

} // namespace

namespace {

TEST(ArrayLayout, RoundTripsThroughItsXmlTextAndRefusesOtherDocuments) {
    PI::CArray array;
    PI::CContainer container;
    container.AddDrive(PI::CDrive(0x0140000000000001ULL));
    container.AddDrive(PI::CDrive(0)); // an empty place
    array.SetContainers({container});
    array.SetLogicalDrives({0x0140000000000021ULL, 0x0140000000000022ULL});

    TLX::XML::xml_document written;
    array.WriteXML(written);
    TLX::XML::xml_document read;
    ASSERT_TRUE(read.load_string(TextOf(written).c_str()));
    EXPECT_EQ(PI::CArray(read), array);
    TLX::XML::xml_document plugins;
    PI::ArrayConfigurationToXML(array, plugins);
    EXPECT_EQ(PI::CArray(plugins), array);

    for (const char* text :
         {"<LogicalDriveConfiguration/>", "<Array/>",
          "<ArrayConfiguration><LogicalDrives><LogicalDrive ObjectID=\"-3\"/></LogicalDrives>"
          "</ArrayConfiguration>"}) {
        TLX::XML::xml_document other;
        ASSERT_TRUE(other.load_string(text));
        PI::CArray kept = array;
        EXPECT_EQ(kept.ReadXML(other), PI::ERR_INVALID_PARAMETER);
        EXPECT_EQ(kept, array);
    }
}

} // namespace
