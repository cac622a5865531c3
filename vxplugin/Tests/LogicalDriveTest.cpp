// A logical drive's layout travels as an XML document (the value of PROP_CONFIGURATION) and as
// XML text from outside: both ways give the same layout back, and a text that is not a layout is
// refused without changing the drive.
#include "PiObjects.h"

#include "TlxXml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PI::CLogicalDrive SampleDrive() {
    PI::CLogicalDrive drive;
    drive.SetID(0x0140000000000011ULL);
    drive.SetRAIDLevel(PI::VAL_RAID10);
    drive.SetStripeSize(PI::VAL_64K);
    drive.SetSize(409600);
    drive.SetUnits(PI::UNITS_MEGABYTE);
    for (int c = 0; c < 2; ++c) {
        PI::CContainer container;
        for (int d = 0; d < 2; ++d) {
            PI::CDrive member(0x0140000000000001ULL + static_cast<std::uint64_t>(2 * c + d));
            member.SetStartAddress(2048);
            member.SetSize(1953525168);
            member.SetUsedSize(419430400);
            member.SetLogicalDrive(drive.GetID());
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

TEST(LogicalDrive, LeftOutAttributesReadAsZeroAndNoUnits) {
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string("<LogicalDrive RAIDLevel=\"40014\"><Container>"
                                     "<Drive ID=\"9\"/></Container></LogicalDrive>"));
    const PI::CLogicalDrive drive(document);
    EXPECT_EQ(drive.GetRAIDLevel(), PI::VAL_RAID5);
    EXPECT_EQ(drive.GetSize(), 0u);
    EXPECT_EQ(drive.GetUnits(), PI::NO_UNITS);
    ASSERT_EQ(drive.GetContainers().size(), 1u);
    EXPECT_EQ(drive.GetContainers()[0].GetDrives().at(0).GetID(), 9u);
}

TEST(LogicalDrive, RefusesTextsThatAreNoLayoutAndKeepsItsOwn) {
    const char* texts[] = {
        "<Array/>",
        "<LogicalDrive Size=\"-1\"/>",
        "<LogicalDrive Size=\"12abc\"/>",
        "<LogicalDrive Size=\"\"/>",
        "<LogicalDrive RAIDLevel=\"4294967296\"/>",
        "<LogicalDrive Size=\"99999999999999999999999\"/>",
        "<LogicalDrive><Container><Drive ID=\"x\"/></Container></LogicalDrive>",
        "<LogicalDrive><GlobalHotSpare ID=\"0x10\"/></LogicalDrive>",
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
    array.SetID(0x0140000000000020ULL);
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

    for (const char* text : {"<LogicalDrive/>", "<Array><LogicalDrive ID=\"-3\"/></Array>"}) {
        TLX::XML::xml_document other;
        ASSERT_TRUE(other.load_string(text));
        PI::CArray kept = array;
        EXPECT_EQ(kept.ReadXML(other), PI::ERR_INVALID_PARAMETER);
        EXPECT_EQ(kept, array);
    }
}

} // namespace
