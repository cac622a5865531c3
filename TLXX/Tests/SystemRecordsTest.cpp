// Tests of the value records: defaults, copies, moves and equality of partitions, partition
// tables and event records; and the error texts of the module.
#include "TlxStrings.h"
#include "TlxxModule.h"
#include "TlxxSystemRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

using namespace TLXX;

namespace {

std::map<uint32_t, std::string> ExpectedErrorTexts() {
    return {
        {0x20050001, "System log already opened"},
        {0x20050002, "Invalid parameter"},
        {0x20050003, "Cannot open system log"},
        {0x20050004, "System log registration failed"},
        {0x20050005, "System log deregistration failed"},
        {0x20050006, "Cannot close system log"},
        {0x20050007, "System log not opened for writing"},
        {0x20050008, "Time system call failed"},
    };
}

CSystemPartition SamplePartition() {
    CSystemPartition p;
    p.m_Type = "Basic data";
    p.m_Offset = 2048;
    p.m_Length = 409600;
    p.m_Signature = "1A2B3C4D";
    p.m_Guid = "{5f1c...}";
    p.m_PartitionStyle = 0;
    p.m_PartitionLetter = "/";
    p.m_MountPoint = "/mnt/data";
    p.m_Label = "data";
    p.m_VolumePath = "/dev/sda1";
    return p;
}

} // namespace

TEST(SystemPartition, DefaultsAreEmptyWithPartitionStyleOne) {
    const CSystemPartition p;
    EXPECT_TRUE(p.m_Type.empty() && p.m_Signature.empty() && p.m_Guid.empty());
    EXPECT_TRUE(p.m_PartitionLetter.empty() && p.m_MountPoint.empty() && p.m_Label.empty() &&
                p.m_VolumePath.empty());
    EXPECT_EQ(p.m_Offset, 0);
    EXPECT_EQ(p.m_Length, 0);
    EXPECT_EQ(p.m_PartitionStyle, 1);
    EXPECT_TRUE(p == CSystemPartition());
}

TEST(SystemPartition, IsUnequalWhenAnyOneFieldDiffers) {
    const std::map<std::string, std::function<void(CSystemPartition&)>> changes{
        {"type", [](CSystemPartition& p) { p.m_Type += "x"; }},
        {"offset", [](CSystemPartition& p) { ++p.m_Offset; }},
        {"length", [](CSystemPartition& p) { ++p.m_Length; }},
        {"signature", [](CSystemPartition& p) { p.m_Signature += "x"; }},
        {"guid", [](CSystemPartition& p) { p.m_Guid += "x"; }},
        {"style", [](CSystemPartition& p) { p.m_PartitionStyle = 2; }},
        {"letter", [](CSystemPartition& p) { p.m_PartitionLetter.clear(); }},
        {"mount point", [](CSystemPartition& p) { p.m_MountPoint += "/"; }},
        {"label", [](CSystemPartition& p) { p.m_Label = "Data"; }},
        {"volume path", [](CSystemPartition& p) { p.m_VolumePath += "x"; }},
    };
    const CSystemPartition base = SamplePartition();
    for (const auto& [field, change] : changes) {
        CSystemPartition other = base;
        EXPECT_TRUE(other == base) << field;
        change(other);
        EXPECT_FALSE(other == base) << field;
    }
    CSystemPartition defaultOne, styled;
    styled.m_PartitionStyle = 0;
    EXPECT_FALSE(defaultOne == styled);
}

TEST(SystemPartition, CopiesAreIndependentAndAMoveLeavesTheSourceIntact) {
    CSystemPartition source = SamplePartition();
    CSystemPartition copy(source);
    copy.m_Label = "changed";
    EXPECT_EQ(source.m_Label, "data");

    CSystemPartition assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
    const CSystemPartition& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned == source);

    CSystemPartition moved(std::move(source));
    EXPECT_TRUE(source == SamplePartition()) << "partitions copy when moved";
    EXPECT_TRUE(moved == SamplePartition());
}

TEST(SystemPartitionTable, CopiesTheNameAndAMoveEmptiesTheSource) {
    CSystemPartitionTable table("Disk 3");
    CSystemPartitionTable copy(table);
    EXPECT_EQ(copy.m_DiskName, "Disk 3");
    EXPECT_EQ(table.m_DiskName, "Disk 3");

    CSystemPartitionTable moved(std::move(table));
    EXPECT_EQ(moved.m_DiskName, "Disk 3");
    EXPECT_TRUE(table.m_DiskName.empty());

    CSystemPartitionTable target("Disk 0");
    target = std::move(moved);
    EXPECT_EQ(target.m_DiskName, "Disk 3");
    EXPECT_TRUE(moved.m_DiskName.empty());

    CSystemPartitionTable& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.m_DiskName, "Disk 3");
    target = copy;
    EXPECT_EQ(target.m_DiskName, "Disk 3");
}

TEST(SystemEvent, DefaultsToZeroAndAMoveKeepsTheNumbersOfTheSource) {
    const CSystemEvent_Win empty;
    EXPECT_EQ(empty.m_RecordNumber + empty.m_TimeGenerated + empty.m_EventID + empty.m_EventType,
              0u);
    EXPECT_TRUE(empty.m_Args.empty() && empty.m_Message.empty());

    CSystemEvent_Win event;
    event.m_RecordNumber = 12;
    event.m_TimeGenerated = 1700000000;
    event.m_EventID = 4135;
    event.m_EventType = 4;
    event.m_Args = {"ld1", "ld2"};
    event.m_Message = "LD ld1";

    CSystemEvent_Win copy(event);
    EXPECT_EQ(copy.m_Args, event.m_Args);
    EXPECT_EQ(copy.m_Message, event.m_Message);

    CSystemEvent_Win moved(std::move(event));
    EXPECT_EQ(moved.m_Args, copy.m_Args);
    EXPECT_EQ(moved.m_Message, "LD ld1");
    EXPECT_EQ(event.m_RecordNumber, 12u);
    EXPECT_EQ(event.m_TimeGenerated, 1700000000u);
    EXPECT_EQ(event.m_EventID, 4135u);
    EXPECT_EQ(event.m_EventType, 4u);
    EXPECT_TRUE(event.m_Args.empty());
    EXPECT_TRUE(event.m_Message.empty());

    CSystemEvent_Win target;
    target = std::move(moved);
    EXPECT_EQ(target.m_RecordNumber, 12u);
    EXPECT_EQ(target.m_Message, "LD ld1");
    EXPECT_TRUE(moved.m_Message.empty() && moved.m_Args.empty());

    CSystemEvent_Win& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.m_Message, "LD ld1");
    EXPECT_EQ(target.m_Args.size(), 2u);
}

TEST(VxbasexModule, ErrorCodesPointAtTheirBuiltInTexts) {
    size_t i = 0;
    std::map<uint32_t, std::string> listed;
    for (; gErrorList[i].uCode != 0; ++i) {
        ASSERT_LT(gErrorList[i].uIndex, VXBASEX_BUILT_IN_TEXT_COUNT - 1);
        EXPECT_EQ(gErrorList[i].uIndex, i) << "the list follows the order of the texts";
        listed[gErrorList[i].uCode] = gBuiltInTexts[gErrorList[i].uIndex];
    }
    EXPECT_EQ(gErrorList[i].uIndex, 0u);
    EXPECT_EQ(listed, ExpectedErrorTexts());
    EXPECT_STREQ(gBuiltInTexts[VXBASEX_BUILT_IN_TEXT_COUNT - 1],
                 "No information available for this error");
    EXPECT_EQ(VxbasexError(8), 0x20050008u);
    EXPECT_EQ(VXBASEX_LANGUAGE, 25966u);
}

TEST(VxbasexModule, TheBaseLibraryKnowsTheModuleAndItsTexts) {
    TLX::Misc::CModuleInfo* module = TLX::Functions::GetModuleInfo(5);
    ASSERT_EQ(module, &TLX_MODULE_INFO_TlxxLib);
    EXPECT_STREQ(module->GetModuleName(), "vxbasex");
    EXPECT_STREQ(module->GetVersionInfo(), "P:7.10.2 F:7.10.2");
    EXPECT_EQ(gVxbasexLngFile.GetDefaultLngData().uLngId, VXBASEX_LANGUAGE);
    EXPECT_STREQ(gVxbasexLngFile.GetDefaultLngData().szEncoding, "utf-8");
    EXPECT_EQ(gVxbasexLngFile.GetStringCount(), VXBASEX_BUILT_IN_TEXT_COUNT);

    std::map<uint32_t, std::string> expected = ExpectedErrorTexts();
    // The reader's codes without a row of their own take the base library's text.
    expected[ERR_SYSTEM_LOG_ALLOCATION_FAILED] = "No information available for this error!";
    expected[ERR_SYSTEM_LOG_READ_FAILED] = "No information available for this error!";
    for (const auto& [code, text] : expected) {
        TLX::Strings::CStringVar message;
        module->GetErrorMsg(message, code, 0);
        EXPECT_EQ(message.C_Str(), text) << std::hex << code;
    }
    EXPECT_EQ(ERR_SYSTEM_LOG_ALLOCATION_FAILED, 0x2005000Bu);
    EXPECT_EQ(ERR_SYSTEM_LOG_READ_FAILED, 0x2005000Cu);
}
