// The partitions of a disk on a machine made of files, and the foreign-configuration indices an
// object of the caller's list offers.
#include "FixtureTree.h"

#include "MPX.h"

#include "TlxStrings.h"

#include <gtest/gtest.h>

namespace CoreTests {
namespace {

class PartitionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Disk 0: sda with a mounted partition and one nothing uses.
        m_Tree.Disk("sda", "8:0", 10000000)
            .Partition("sda", "sda1", 1, "8:1", 2048, 1048576)
            .Partition("sda", "sda2", 2, "8:2", 1050624, 4096)
            .Folder("sys/block/sda/queue");
        m_Tree.Write("proc/self/mountinfo", "40 28 8:1 / /data rw - ext4 /dev/sda1 rw\n");
        m_Tree.Write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
        m_Tree.Install();
    }

    CFixtureTree m_Tree;
    MPX::IMPX_IMPL m_Client;
};

TEST_F(PartitionsTest, ADiskListsItsPartitionsInBlocksWithTheirMountPoints) {
    std::vector<PI::CPartition> partitions(1);
    ASSERT_EQ(m_Client.GetPartitionInformation(std::string("Disk 0"), partitions), PI::ERR_SUCCESS);
    ASSERT_EQ(partitions.size(), 2u);
    EXPECT_EQ(partitions[0].GetOffset(), 2048u);
    EXPECT_EQ(partitions[0].GetLength(), 1048576u);
    EXPECT_EQ(partitions[0].GetMountPoint(), "/data");
    EXPECT_EQ(partitions[0].GetUnits(), PI::UNITS_BLOCK);
    EXPECT_EQ(partitions[1].GetOffset(), 1050624u);
    EXPECT_EQ(partitions[1].GetMountPoint(), "");
    // The base library's string gives the same list.
    std::vector<PI::CPartition> again;
    TLX::Strings::CStringVar name;
    name = "Disk 0";
    ASSERT_EQ(m_Client.GetPartitionInformation(name, again), PI::ERR_SUCCESS);
    EXPECT_EQ(again, partitions);
}

TEST_F(PartitionsTest, AnEmptyNameFailsAndAnUnknownDiskHasNoPartitions) {
    std::vector<PI::CPartition> partitions(2);
    EXPECT_EQ(m_Client.GetPartitionInformation(std::string(), partitions), PI::ERR_GENERAL);
    EXPECT_TRUE(partitions.empty());
    partitions.resize(1);
    EXPECT_EQ(m_Client.GetPartitionInformation(std::string("Disk 7"), partitions), PI::ERR_SUCCESS);
    EXPECT_TRUE(partitions.empty());
}

TEST(ForeignConfigurations, TheMergedIndexIsOfferedForEveryOperationButReading) {
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    PI::CProperty guids(PI::PROP_FOREIGN_GUID, false);
    guids.SetValue(std::vector<std::uint64_t>{0, 1, 255});
    adapter.GetProperties().push_back(guids);
    PI::CObject bare(PI::MakeObjectID(320, 3), PI::OBJ_SAS_ADAPTER);
    std::vector<PI::CObject> objects = {adapter, bare};
    MPX::IMPX_IMPL client;
    const struct {
        PI::_OPERATION_ID operation;
        std::vector<std::uint64_t> indices;
    } cases[] = {
        {PI::OP_READ_FOREIGN_CONFIGURATION, {0, 1}},
        {PI::OP_IMPORT_FOREIGN_CONFIGURATION, {0, 1, 255}},
        {PI::OP_CLEAR_FOREIGN_CONFIGURATION, {0, 1, 255}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> indices = {9};
        ASSERT_EQ(client.GetGUIDIndexInformation(objects, adapter.GetID(), c.operation, indices),
                  PI::ERR_SUCCESS);
        EXPECT_EQ(indices, c.indices) << c.operation;
    }
    std::vector<std::uint64_t> indices = {9};
    EXPECT_EQ(client.GetGUIDIndexInformation(objects, bare.GetID(),
                                             PI::OP_READ_FOREIGN_CONFIGURATION, indices),
              PI::ERR_SUCCESS);
    EXPECT_TRUE(indices.empty());
    // An object the list does not hold is a failure of the query, not a raise.
    indices = {9};
    EXPECT_EQ(client.GetGUIDIndexInformation(objects, PI::MakeObjectID(320, 99),
                                             PI::OP_READ_FOREIGN_CONFIGURATION, indices),
              PI::ERR_GENERAL);
    EXPECT_TRUE(indices.empty());
}

} // namespace
} // namespace CoreTests
