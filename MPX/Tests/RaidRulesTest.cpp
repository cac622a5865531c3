// The RAID-level rules of the create and migrate dialogue on object lists built by the test: units
// and stripe sizes, sizes and their rounding, the segment list of an adapter, the migration table,
// the reshaping of a migration's containers, segment admission and the refusals with their detail
// codes. No core runs: the rules work on the client's data only.
#include "FixtureTree.h"
#include "ImpxStub.h"
#include "MPX.h"
#include "MpxRaidRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace {

using MPX::CRaidRules;
using MPX::CREATE_INFORMATION;

constexpr std::uint64_t OWNER = std::uint64_t{320} << 48;
constexpr std::uint64_t ADAPTER = OWNER | 2;
constexpr std::uint64_t LD1 = OWNER | 20;
constexpr std::uint64_t LD2 = OWNER | 21;

std::uint64_t Drive(int n) {
    return OWNER | (10 + n);
}

PI::CProperty Number(std::int32_t id, std::uint64_t value, std::int32_t units = PI::UNITS_BLOCK) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetUnits(units);
    return property;
}

PI::CProperty Choice(std::int32_t id, int value) {
    PI::CProperty property(id, false);
    property.SetValue(value, std::vector<int>{value});
    return property;
}

PI::CLevel Level(std::int32_t id, int minMembers, int maxMembers, int minSpans = 0,
                 int maxSpans = 0) {
    PI::CLevel level(id);
    level.SetMinMemberCount(minMembers);
    level.SetMaxMemberCount(maxMembers);
    level.SetMinSecondary(minSpans);
    level.SetMaxSecondary(maxSpans);
    level.SetStripeSizes({PI::VAL_64K});
    level.SetMinSize(2097152);
    level.SetUnits(PI::UNITS_BLOCK);
    return level;
}

PI::CDrive Segment(std::uint64_t drive, std::uint64_t start, std::uint64_t size,
                   std::uint64_t logicalDrive = 0, bool usable = true) {
    PI::CDrive segment(drive);
    segment.SetStartAddress(start);
    segment.SetUsedSize(size);
    segment.SetLogicalDrive(logicalDrive);
    segment.SetIsConfigurable(usable);
    return segment;
}

PI::CLogicalDrive Layout(const std::vector<std::vector<PI::CDrive>>& containers) {
    PI::CLogicalDrive layout;
    for (const std::vector<PI::CDrive>& drives : containers) {
        PI::CContainer container;
        container.SetDrives(drives);
        layout.GetContainers().push_back(container);
    }
    return layout;
}

// An adapter with its levels, physical drives of the given sizes and logical drives on them: the
// objects in ascending id, as a client's topology copy holds them.
class Topology {
public:
    explicit Topology(std::vector<PI::CLevel> levels) {
        PI::CObject adapter;
        adapter.SetID(ADAPTER);
        adapter.SetType(PI::OBJ_SAS_ADAPTER);
        PI::COperation info;
        info.SetID(PI::OP_GET_RAID_LEVEL_INFORMATION);
        info.SetLevels(levels);
        adapter.GetOperations().push_back(info);
        m_Objects.push_back(adapter);
    }

    PI::CObject& Adapter() { return m_Objects.front(); }

    PI::CObject& AddDrive(int n, std::uint64_t blocks, int status = PI::VAL_AVAILABLE,
                          int media = PI::VAL_HDD) {
        PI::CObject drive;
        drive.SetID(Drive(n));
        drive.SetType(PI::OBJ_PHYSICAL_DRIVE);
        drive.GetParents().push_back(ADAPTER);
        drive.GetProperties().push_back(Number(PI::PROP_CONFIGURABLE_SIZE, blocks));
        drive.GetProperties().push_back(Choice(PI::PROP_STATUS, status));
        drive.GetProperties().push_back(Choice(PI::PROP_MEDIA_TYPE, media));
        drive.GetProperties().push_back(Choice(PI::PROP_TYPE, PI::VAL_SAS));
        Adapter().GetChildren().push_back(drive.GetID());
        return Insert(drive);
    }

    PI::CObject& AddLogicalDrive(std::uint64_t id, int level, const PI::CLogicalDrive& layout,
                                 std::uint64_t number = 0) {
        PI::CObject drive;
        drive.SetID(id);
        drive.SetType(PI::OBJ_LOGICAL_DRIVE);
        drive.GetParents().push_back(ADAPTER);
        drive.GetProperties().push_back(Choice(PI::PROP_RAID_LEVEL, level));
        drive.GetProperties().push_back(Choice(PI::PROP_STATUS, PI::VAL_OPERATIONAL));
        drive.GetProperties().push_back(Number(PI::PROP_LOGICAL_DRIVE_NUMBER, number));
        PI::COperation configuration;
        configuration.SetID(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        configuration.SetLogicalDrives({layout});
        drive.GetOperations().push_back(configuration);
        Adapter().GetChildren().push_back(id);
        return Insert(drive);
    }

    // An array below the adapter holding the given logical drives, which leave the adapter's own
    // child list; a drive spanning arrays is a child of each.
    void AddArray(std::uint64_t id, const std::vector<std::uint64_t>& drives) {
        PI::CObject array;
        array.SetID(id);
        array.SetType(PI::OBJ_ARRAY);
        array.GetParents().push_back(ADAPTER);
        array.SetChildren(drives);
        for (std::uint64_t driveId : drives) {
            std::vector<std::uint64_t>& children = Adapter().GetChildren();
            children.erase(std::remove(children.begin(), children.end(), driveId), children.end());
            PI::CObject& drive = Find(driveId);
            if (drive.GetParents() == std::vector<std::uint64_t>{ADAPTER}) {
                drive.GetParents().clear();
            }
            drive.GetParents().push_back(id);
        }
        Adapter().GetChildren().push_back(id);
        Insert(array);
    }

    PI::CObject& Find(std::uint64_t id) {
        PI::CObject* found = nullptr;
        EXPECT_EQ(MPX::IMPX_IMPL::FindObject(id, m_Objects, found), PI::ERR_SUCCESS) << id;
        return *found;
    }

    CREATE_INFORMATION Request() {
        CREATE_INFORMATION request;
        request.adapterId = ADAPTER;
        request.objects = &m_Objects;
        return request;
    }

    std::vector<PI::CObject> m_Objects;

private:
    PI::CObject& Insert(const PI::CObject& object) {
        auto at =
            std::lower_bound(m_Objects.begin(), m_Objects.end(), object.GetID(),
                             [](const PI::CObject& o, std::uint64_t id) { return o.GetID() < id; });
        // Adapter() may move with the insertion; its id stays the first.
        return *m_Objects.insert(at, object);
    }
};

struct SegmentShape {
    std::uint64_t drive, start, size, logicalDrive;
    bool usable;
};

std::vector<SegmentShape> Shapes(const std::vector<PI::CDrive>& segments) {
    std::vector<SegmentShape> shapes;
    for (const PI::CDrive& s : segments) {
        shapes.push_back({s.GetID(), s.GetStartAddress(), s.GetUsedSize(), s.GetLogicalDrive(),
                          s.GetIsConfigurable()});
    }
    return shapes;
}

void ExpectShapes(const std::vector<PI::CDrive>& segments,
                  const std::vector<SegmentShape>& expected) {
    const std::vector<SegmentShape> shapes = Shapes(segments);
    ASSERT_EQ(shapes.size(), expected.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i].drive, expected[i].drive) << i;
        EXPECT_EQ(shapes[i].start, expected[i].start) << i;
        EXPECT_EQ(shapes[i].size, expected[i].size) << i;
        EXPECT_EQ(shapes[i].logicalDrive, expected[i].logicalDrive) << i;
        EXPECT_EQ(shapes[i].usable, expected[i].usable) << i;
    }
}

TEST(RaidRules, StripeSizesCountBlocksOfTheirValueAndRefuseOthers) {
    struct Case {
        std::int32_t value;
        PI::_ERROR_CODE result;
        std::uint32_t blocks;
    };
    const Case cases[] = {
        {PI::VAL_512B, PI::ERR_SUCCESS, 1},     {PI::VAL_64K, PI::ERR_SUCCESS, 128},
        {PI::VAL_1M, PI::ERR_SUCCESS, 2048},    {PI::VAL_16M, PI::ERR_SUCCESS, 32768},
        {PI::VAL_512B - 1, PI::ERR_GENERAL, 1}, {PI::VAL_16M + 1, PI::ERR_GENERAL, 1}};
    for (const Case& c : cases) {
        std::uint32_t blocks = 99;
        EXPECT_EQ(CRaidRules::GetStripeSizeBlocks(c.value, blocks), c.result) << c.value;
        EXPECT_EQ(blocks, c.blocks) << c.value;
    }
}

TEST(RaidRules, OnlyRaid0_1_1EAnd5HaveACacheCadeForm) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{PI::VAL_RAID0, PI::VAL_RAID0_SSC},
                                                           {PI::VAL_RAID1, PI::VAL_RAID1_SSC},
                                                           {PI::VAL_RAID1E, PI::VAL_RAID1E_SSC},
                                                           {PI::VAL_RAID5, PI::VAL_RAID5_SSC},
                                                           {PI::VAL_RAID6, 0},
                                                           {PI::VAL_RAID10, 0},
                                                           {PI::VAL_RAID5_SSC, 0}};
    for (const auto& [level, form] : cases) {
        EXPECT_EQ(CRaidRules::CacheCadeForm(level), form) << level;
        EXPECT_EQ(form == 0 || CRaidRules::IsCacheCadeLevel(form), true) << level;
    }
}

TEST(RaidRules, UnitsTurnIntoBlocksAndAnUnknownUnitFailsTheStep) {
    struct Case {
        std::uint32_t units;
        std::uint64_t blocks;
    };
    const Case cases[] = {{PI::UNITS_BLOCK, 1},
                          {1, 1},
                          {PI::UNITS_KILOBYTE, 2},
                          {PI::UNITS_MEGABYTE, 2048},
                          {PI::UNITS_GIGABYTE, 2097152}};
    for (const Case& c : cases) {
        EXPECT_EQ(CRaidRules::GetBlockMultiplier(c.units), c.blocks) << c.units;
    }
    CREATE_INFORMATION request;
    request.levels = {Level(PI::VAL_RAID1, 2, 2)};
    request.levels[0].SetMinMemberPerContainer(2);
    request.requestedSize = 4;
    request.sizeUnits = PI::UNITS_PERCENT;
    std::uint64_t size = 0;
    EXPECT_EQ(CRaidRules::GetMinimalSegmentSizeForRaidLevel(request, size), PI::ERR_GENERAL);
}

TEST(RaidRules, SizesRoundUpToWholeStepsOfTheSmallestSegmentPerDrive) {
    CREATE_INFORMATION request;
    request.levels = {Level(PI::VAL_RAID5, 3, 8)};
    struct Case {
        std::int32_t level;
        std::uint64_t requested, segment, drives, expected;
    };
    const Case cases[] = {
        {PI::VAL_RAID5, 1, 10000, 3, 6144},      // one step of 2048 x 3
        {PI::VAL_RAID5, 0, 10000, 3, 20000},     // the full capacity
        {PI::VAL_RAID5, 6144, 10000, 3, 6144},   // already a step
        {PI::VAL_RAID5, 50000, 10000, 3, 20000}, // beyond the capacity
        {PI::VAL_RAID0, 0, 1000, 4, 4000},
        {PI::VAL_RAID1, 0, 1000, 2, 1000},
        {PI::VAL_RAID6, 0, 1000, 4, 2000},
        {PI::VAL_RAID5, 0, 1000, 1, 0}, // no data drive left: no capacity, no wrap
        {PI::VAL_RAID6, 0, 1000, 2, 0},
        {PI::VAL_RAID6, 0, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRaidRules::CalculateLogicalDriveSize(request, c.level, 2048, c.requested,
                                                        c.segment, c.drives),
                  c.expected)
            << c.level << " " << c.requested << " " << c.drives;
    }
}

TEST(RaidRules, StripeRoundingGivesEveryDataDriveWholeStripes) {
    struct Case {
        std::int32_t level;
        std::size_t drives;
        std::uint64_t size, expected;
    };
    const Case cases[] = {
        {PI::VAL_RAID5, 4, 1000, 1152}, {PI::VAL_RAID1, 2, 1000, 1024},
        {PI::VAL_RAID0, 2, 256, 256},   {PI::VAL_RAID6, 4, 1000, 1024},
        {PI::VAL_RAID6, 2, 1000, 1000}, // no data drives: left as it is, no division by zero
        {PI::VAL_RAID5, 1, 1000, 1000}, {PI::VAL_RAID10, 4, 1000, 1000},
    };
    for (const Case& c : cases) {
        PI::CLogicalDrive drive =
            Layout({std::vector<PI::CDrive>(c.drives, Segment(Drive(1), 0, 10000))});
        drive.SetRAIDLevel(c.level);
        drive.SetStripeSize(PI::VAL_64K);
        drive.SetSize(c.size);
        EXPECT_EQ(CRaidRules::RoundSizeToStripe(drive), PI::ERR_SUCCESS);
        EXPECT_EQ(drive.GetSize(), c.expected) << c.level << " " << c.drives;
    }
}

TEST(RaidRules, TheSmallestSegmentOfALevelIsItsShareOfTheRequestedSize) {
    struct Case {
        std::int32_t level;
        int minPerContainer, minSpans;
        std::uint64_t drivesPerContainer, expected;
    };
    const Case cases[] = {
        {PI::VAL_RAID10, 2, 2, 2, 2048}, // (4096 / 4) x 2
        {PI::VAL_RAID5, 3, 0, 0, 512},   // the minimal segment size
        {PI::VAL_SINGLE, 1, 0, 0, 4096}, {PI::VAL_RAID50, 3, 0, 0, 2048},
        {PI::VAL_RAID50, 1, 0, 0, 0}, // one drive less its parity: no division by zero
        {PI::VAL_RAID60, 2, 0, 0, 0},    {PI::VAL_RAID1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CREATE_INFORMATION request;
        PI::CLevel level = Level(c.level, 1, 32, c.minSpans, 8);
        level.SetMinMemberPerContainer(c.minPerContainer);
        request.levels = {level};
        request.drivesPerContainer = c.drivesPerContainer;
        request.requestedSize = 4096;
        request.minimalSegmentSize = 512;
        std::uint64_t size = 99;
        EXPECT_EQ(CRaidRules::GetMinimalSegmentSizeForRaidLevel(request, size), PI::ERR_SUCCESS);
        EXPECT_EQ(size, c.expected) << c.level << " " << c.minPerContainer;
    }
}

TEST(RaidRules, DrivesAreCountedByTheirSegments) {
    const std::vector<PI::CDrive> unused = {Segment(Drive(1), 0, 100), Segment(Drive(2), 0, 50),
                                            Segment(Drive(2), 50, 50, LD1, false),
                                            Segment(Drive(3), 0, 100, LD2, false)};
    EXPECT_EQ(CRaidRules::GetUnusedDrives(unused), 1u);
    const std::vector<PI::CDrive> free = {Segment(Drive(1), 0, 100), Segment(Drive(2), 0, 50),
                                          Segment(Drive(2), 50, 50, LD1, false)};
    EXPECT_EQ(CRaidRules::GetFreeDriveCount(free, LD1), 1u);
}

TEST(RaidRules, SpanParametersSplitTheMembersAcrossTheSpans) {
    struct Case {
        int maxSpans;
        std::uint64_t total;
        int minPer, maxPer;
    };
    const Case cases[] = {{8, 10, 2, 5}, {8, 20, 2, 8}, {0, 200, 2, 64}};
    for (const Case& c : cases) {
        CREATE_INFORMATION request;
        PI::CLevel level = Level(PI::VAL_RAID50, 4, 64, 2, c.maxSpans);
        EXPECT_EQ(CRaidRules::SetRaidLevelParameter(request, level, c.total), PI::ERR_SUCCESS);
        EXPECT_EQ(level.GetMinMemberPerContainer(), c.minPer) << c.total;
        EXPECT_EQ(level.GetMaxMemberPerContainer(), c.maxPer) << c.total;
        EXPECT_EQ(level.GetMaxSecondary(), c.maxSpans == 0 ? 1 : c.maxSpans);
    }
}

TEST(RaidRules, MigrationsNeedTheFreeDrivesOfTheTable) {
    struct Case {
        std::int32_t source;
        std::uint64_t used;
        std::vector<std::int32_t> targets;
        std::vector<std::pair<std::int32_t, std::uint32_t>> expected;
    };
    const Case cases[] = {
        {PI::VAL_RAID1,
         2,
         {PI::VAL_RAID5, PI::VAL_RAID10},
         {{PI::VAL_RAID5, 1}, {PI::VAL_RAID10, 2}}},
        {PI::VAL_RAID0, 3, {PI::VAL_RAID1}, {}},
        {PI::VAL_RAID5,
         4,
         {PI::VAL_RAID6, PI::VAL_RAID10, PI::VAL_RAID1E},
         {{PI::VAL_RAID6, 1}, {PI::VAL_RAID10, 2}, {PI::VAL_RAID1E, 3}}},
        {PI::VAL_RAID0, 1, {PI::VAL_RAID5}, {{PI::VAL_RAID5, 2}}},
        {PI::VAL_RAID5, 1, {PI::VAL_RAID10}, {{PI::VAL_RAID10, 0xFFFFFFFFu}}},
    };
    for (const Case& c : cases) {
        CREATE_INFORMATION request;
        request.levels = {Level(PI::VAL_RAID5, 3, 8)};
        std::vector<PI::CMigration> list;
        for (std::int32_t target : c.targets) {
            list.emplace_back(c.source, target, 0);
        }
        list.emplace_back(PI::VAL_RAID60, PI::VAL_RAID0, 0); // another source: skipped
        ASSERT_EQ(CRaidRules::GetMigrationParameter(request, list, c.source, c.used),
                  PI::ERR_SUCCESS);
        ASSERT_EQ(request.migrations.size(), c.expected.size()) << c.source;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(request.migrations[i].GetTarget(), c.expected[i].first);
            EXPECT_EQ(static_cast<std::uint32_t>(request.migrations[i].GetMinFreeDrives()),
                      c.expected[i].second)
                << c.source << " -> " << c.expected[i].first;
        }
    }
}

TEST(RaidRules, ARaid50SourceNeedsDrivesByItsSpansForRaid10) {
    Topology topology({Level(PI::VAL_RAID10, 4, 32, 2, 8)});
    topology.AddLogicalDrive(
        LD1, PI::VAL_RAID50,
        Layout({{Segment(Drive(1), 0, 10), Segment(Drive(2), 0, 10), Segment(Drive(3), 0, 10)},
                {Segment(Drive(4), 0, 10), Segment(Drive(5), 0, 10), Segment(Drive(6), 0, 10)}}));
    CREATE_INFORMATION request = topology.Request();
    request.sourceLogicalDriveId = LD1;
    const std::vector<PI::CMigration> list = {{PI::VAL_RAID50, PI::VAL_RAID10, 0}};
    ASSERT_EQ(CRaidRules::GetMigrationParameter(request, list, PI::VAL_RAID50, 3), PI::ERR_SUCCESS);
    ASSERT_EQ(request.migrations.size(), 1u);
    EXPECT_EQ(request.migrations[0].GetMinFreeDrives(), 1);
}

TEST(RaidRules, AMigrationKeepsMergesOrSplitsTheContainers) {
    const PI::CDrive a = Segment(Drive(1), 0, 10), b = Segment(Drive(2), 0, 10),
                     c = Segment(Drive(3), 0, 10), d = Segment(Drive(4), 0, 10);
    struct Case {
        std::int32_t source, target;
        PI::CLogicalDrive before;
        PI::_ERROR_CODE result;
        PI::CLogicalDrive after;
        std::uint64_t drivesPerContainer;
    };
    const Case cases[] = {
        {PI::VAL_RAID0, PI::VAL_RAID10, Layout({{a, b, c, d}}), PI::ERR_SUCCESS,
         Layout({{a, b}, {c, d}}), 2},
        {PI::VAL_RAID0, PI::VAL_RAID10, Layout({{a, b, c}}), PI::ERR_SUCCESS, Layout({{a, b}, {c}}),
         2},
        {PI::VAL_RAID0, PI::VAL_RAID10, Layout({{a, b}}), PI::ERR_SUCCESS, Layout({{a, b}}), 0},
        {PI::VAL_RAID10, PI::VAL_RAID5, Layout({{a, b}, {c, d}}), PI::ERR_SUCCESS,
         Layout({{a, b, c, d}}), 4},
        {PI::VAL_RAID1, PI::VAL_RAID5, Layout({{a, b}}), PI::ERR_SUCCESS, Layout({{a, b}}), 0},
        {PI::VAL_RAID6, PI::VAL_RAID10, Layout({{a, b, c, d}}), PI::ERR_GENERAL,
         Layout({{a, b, c, d}}), 0},
        {PI::VAL_RAID60, PI::VAL_RAID0, Layout({{a, b}, {c, d}}), PI::ERR_GENERAL,
         Layout({{a, b}, {c, d}}), 0},
    };
    for (const Case& k : cases) {
        CREATE_INFORMATION request;
        request.levels = {Level(k.target, 2, 32)};
        request.migrations = {{k.source, k.target, 0}};
        request.logicalDrive = k.before;
        EXPECT_EQ(CRaidRules::AdaptContainer(request), k.result) << k.source << " " << k.target;
        EXPECT_EQ(request.logicalDrive, k.after) << k.source << " " << k.target;
        EXPECT_EQ(request.drivesPerContainer, k.drivesPerContainer);
    }
}

TEST(RaidRules, TheSegmentListHasTheGapsAroundUsedSegmentsAndTheReservedArea) {
    Topology topology({Level(PI::VAL_RAID1, 2, 2)});
    topology.AddDrive(1, 10000);
    topology.AddDrive(2, 10000);
    topology.AddDrive(3, 10000);
    topology.AddLogicalDrive(
        LD1, PI::VAL_RAID1,
        Layout({{Segment(Drive(1), 2048, 4000), Segment(Drive(2), 2048, 4000)}}));
    topology.Adapter().GetProperties().push_back(Number(PI::PROP_RESERVED_IN_BEGINNING, 2048));
    MPX::IMPX_IMPL client;
    CREATE_INFORMATION request = topology.Request();
    ASSERT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_SUCCESS);
    ExpectShapes(request.segments, {
                                       {Drive(1), 0, 2048, 0, false},
                                       {Drive(1), 2048, 4000, LD1, false},
                                       {Drive(1), 6048, 3952, 0, true},
                                       {Drive(2), 0, 2048, 0, false},
                                       {Drive(2), 2048, 4000, LD1, false},
                                       {Drive(2), 6048, 3952, 0, true},
                                       {Drive(3), 0, 2048, 0, false},
                                       {Drive(3), 2048, 7952, 0, true},
                                   });
    EXPECT_EQ(request.minimalSegmentSize, 128u);
    ASSERT_EQ(request.logicalDrives.size(), 1u);
}

// A client whose only answer is the configuration of the logical drives it is given.
class ConfigurationClient : public CoreTests::ImpxStub {
public:
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t id, PI::COperation& operation) override {
        ++m_Executed;
        const auto found = m_Layouts.find(id);
        if (operation.GetID() != PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION || found == m_Layouts.end())
            return PI::ERR_GENERAL;
        operation.SetLogicalDrives({found->second});
        return PI::ERR_SUCCESS;
    }

    std::map<std::uint64_t, PI::CLogicalDrive> m_Layouts;
    int m_Executed = 0;
};

TEST(RaidRules, AConfigurationReadForTheRequestIsKeptInItAndTheClientsTreeStaysAsGiven) {
    Topology topology({Level(PI::VAL_RAID1, 2, 2)});
    topology.AddDrive(1, 10000);
    topology.AddDrive(2, 10000);
    topology.AddDrive(3, 10000);
    const PI::CLogicalDrive layout =
        Layout({{Segment(Drive(1), 0, 4000), Segment(Drive(2), 0, 4000)}});
    // The tree lists the logical drive's configuration operation without its configuration.
    topology.AddLogicalDrive(LD1, PI::VAL_RAID1, PI::CLogicalDrive())
        .GetOperations()
        .front()
        .SetLogicalDrives({});
    ConfigurationClient client;
    client.m_Layouts[LD1] = layout;
    const std::vector<PI::CObject> given = topology.m_Objects;
    const std::vector<PI::CObject>& tree = topology.m_Objects;
    for (int round = 0; round < 2; ++round) {
        CREATE_INFORMATION request;
        request.adapterId = ADAPTER;
        request.objects = &tree;
        ASSERT_EQ(CRaidRules::GetRaidLevelInformation(client, request, false), PI::ERR_SUCCESS);
        // The configuration read is the one the segments were made from.
        ExpectShapes(request.segments, {
                                           {Drive(1), 0, 4000, LD1, false},
                                           {Drive(1), 4000, 6000, 0, true},
                                           {Drive(2), 0, 4000, LD1, false},
                                           {Drive(2), 4000, 6000, 0, true},
                                           {Drive(3), 0, 10000, 0, true},
                                       });
        ASSERT_EQ(request.adaptedObjects.size(), 1u);
        const PI::COperation* read = CRaidRules::FindOperation(
            request.adaptedObjects.front(), PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetLogicalDrives(), std::vector<PI::CLogicalDrive>{layout});
        // Each request reads it for itself; the tree, which other clients may share, is as given.
        EXPECT_EQ(client.m_Executed, round + 1);
        EXPECT_TRUE(tree == given);
    }
}

TEST(RaidRules, WithoutMultipleSegmentsOnlyDrivesWithoutLogicalDrivesStayUsable) {
    PI::CLevel whole = Level(PI::VAL_RAID1, 2, 2);
    whole.SetMinSize(0);
    whole.SetMaxSize(0);
    Topology topology({whole});
    topology.AddDrive(1, 10000);
    topology.AddDrive(2, 10000);
    topology.AddDrive(3, 10000);
    topology.AddLogicalDrive(LD1, PI::VAL_RAID1,
                             Layout({{Segment(Drive(1), 0, 4000), Segment(Drive(2), 0, 4000)}}));
    MPX::IMPX_IMPL client;
    CREATE_INFORMATION request = topology.Request();
    ASSERT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_SUCCESS);
    EXPECT_FALSE(request.bMultipleSegments);
    ExpectShapes(request.segments, {
                                       {Drive(1), 0, 4000, LD1, false},
                                       {Drive(1), 4000, 6000, 0, false},
                                       {Drive(2), 0, 4000, LD1, false},
                                       {Drive(2), 4000, 6000, 0, false},
                                       {Drive(3), 0, 10000, 0, true},
                                   });
}

TEST(RaidRules, HotSparesAndInternalFaultsAreRefusedAsTheAdapterSays) {
    {
        Topology topology({Level(PI::VAL_RAID1, 2, 2)});
        topology.AddDrive(1, 10000, PI::VAL_DEDICATED_HOTSPARE);
        topology.AddDrive(2, 10000);
        MPX::IMPX_IMPL client;
        CREATE_INFORMATION request = topology.Request();
        ASSERT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_SUCCESS);
        ExpectShapes(request.segments,
                     {{Drive(1), 0, 10000, 0, false}, {Drive(2), 0, 10000, 0, true}});
        // One free drive is too few for a RAID1.
        EXPECT_FALSE(request.levels[0].GetConfigurable());
    }
    {
        Topology topology({Level(PI::VAL_RAID1, 2, 2)});
        topology.AddDrive(1, 10000);
        topology.AddDrive(2, 10000);
        topology.AddLogicalDrive(LD1, PI::VAL_RAID1, Layout({{Segment(Drive(1), 0, 4000)}}));
        topology.AddLogicalDrive(LD2, PI::VAL_RAID1, Layout({{Segment(Drive(1), 2000, 4000)}}));
        MPX::IMPX_IMPL client;
        CREATE_INFORMATION request = topology.Request();
        EXPECT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_GENERAL);
    }
    {
        Topology topology({Level(PI::VAL_RAID1, 2, 2)});
        CREATE_INFORMATION request = topology.Request();
        request.adapterId = ADAPTER + 1;
        MPX::IMPX_IMPL client;
        EXPECT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_GENERAL);
    }
}

TEST(RaidRules, TheLogicalDriveLimitRefusesEveryLevelWithItsDetailCode) {
    // Without a level mix the rule offers the level of an array with room again; the limit holds.
    for (const bool noLevelMix : {false, true}) {
        Topology topology({Level(PI::VAL_RAID1, 2, 2), Level(PI::VAL_RAID0, 1, 8)});
        topology.AddDrive(1, 10000);
        topology.AddDrive(2, 10000);
        topology.AddDrive(3, 10000);
        topology.AddLogicalDrive(LD1, PI::VAL_RAID0, Layout({{Segment(Drive(1), 0, 4000)}}));
        topology.Adapter().GetProperties().push_back(Number(PI::PROP_MAX_LOGICAL_DRIVES, 1));
        MPX::IMPX_IMPL client;
        CREATE_INFORMATION request = topology.Request();
        request.bNoRaidLevelMix = noLevelMix;
        EXPECT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_NOT_USABLE);
        EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_MAX_PORT_DRIVE));
        for (const PI::CLevel& level : request.levels) {
            EXPECT_FALSE(level.GetConfigurable()) << level.GetID() << " " << noLevelMix;
        }
    }
}

TEST(RaidRules, AMigrationWithoutEnoughFreeDrivesOffersNoLevel) {
    Topology topology({Level(PI::VAL_RAID1, 2, 2), Level(PI::VAL_RAID5, 3, 8)});
    PI::COperation migrations;
    migrations.SetID(PI::OP_GET_RAID_MIGRATION_INFORMATION);
    migrations.SetMigrations({{PI::VAL_RAID1, PI::VAL_RAID5, 0}});
    topology.Adapter().GetOperations().push_back(migrations);
    topology.AddDrive(1, 10000);
    topology.AddDrive(2, 10000);
    PI::CObject& source = topology.AddLogicalDrive(
        LD1, PI::VAL_RAID1, Layout({{Segment(Drive(1), 0, 10000), Segment(Drive(2), 0, 10000)}}));
    source.GetProperties().push_back(Number(PI::PROP_LOGICAL_SIZE, 10000));
    source.GetProperties().push_back(Number(PI::PROP_PHYSICAL_SIZE, 20000));
    MPX::IMPX_IMPL client;
    CREATE_INFORMATION request = topology.Request();
    request.sourceLogicalDriveId = LD1;
    EXPECT_EQ(client.GetRaidLevelInformation(request, false), PI::ERR_NOT_USABLE);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_TOO_FEW_MIGRATION_DRIVES));
    ASSERT_EQ(request.migrations.size(), 1u);
    EXPECT_EQ(request.migrations[0].GetMinFreeDrives(), 1);
    for (const PI::CLevel& level : request.levels) {
        EXPECT_FALSE(level.GetConfigurable()) << level.GetID();
    }
}

TEST(RaidRules, SegmentAdmissionRefusesWithTheDetailOfTheFirstRuleThatFails) {
    Topology topology({Level(PI::VAL_RAID10, 4, 8, 2, 2)});
    topology.AddDrive(1, 10000);
    CREATE_INFORMATION request = topology.Request();
    request.levels = {Level(PI::VAL_RAID10, 4, 8, 2, 2)};
    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 0, -1), PI::ERR_NOT_USABLE);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_NOT_USABLE));

    request.segments = {Segment(Drive(1), 0, 10000, 0, false), Segment(Drive(1), 0, 10000)};
    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 0, -1), PI::ERR_NOT_USABLE);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_NOT_USABLE));

    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 1, 2), PI::ERR_NOT_USABLE);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_MAX_SPAN_EXHAUSTED));
    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 1, 3), PI::ERR_GENERAL);

    request.drivesPerContainer = 2;
    request.logicalDrive = Layout({{Segment(Drive(2), 0, 10000), Segment(Drive(3), 0, 10000)}});
    topology.AddDrive(2, 10000);
    topology.AddDrive(3, 10000);
    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 1, 0), PI::ERR_SUCCESS);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_MAX_DRIVES_PER_SPAN));
}

TEST(RaidRules, SelectedSpansMustBeThoseOfAnExistingArray) {
    const PI::CDrive a = Segment(Drive(1), 0, 10), b = Segment(Drive(2), 0, 10),
                     c = Segment(Drive(3), 0, 10), d = Segment(Drive(4), 0, 10),
                     e = Segment(Drive(5), 0, 10);
    struct Case {
        PI::CLogicalDrive existing;
        PI::_ERROR_CODE expected;
    };
    const Case cases[] = {{Layout({{a, b}, {c, e}}), PI::ERR_NOT_USABLE},
                          {Layout({{a, b}, {c, d}}), PI::ERR_SUCCESS},
                          {Layout({{e, b}, {c, d}}), PI::ERR_NOT_USABLE}};
    for (const Case& k : cases) {
        Topology topology({Level(PI::VAL_RAID10, 4, 8, 2, 8)});
        topology.AddLogicalDrive(LD1, PI::VAL_RAID10, k.existing);
        CREATE_INFORMATION request = topology.Request();
        request.logicalDrives = {topology.m_Objects.back()};
        request.logicalDrive = Layout({{a, b}, {c, d}});
        EXPECT_EQ(CRaidRules::CheckSelectedDrives(request), k.expected);
    }
}

TEST(RaidRules, AnEmptySelectionIsNotCreatableAndHasNoSegmentSize) {
    CREATE_INFORMATION request;
    request.levels = {Level(PI::VAL_RAID5, 3, 8)};
    request.logicalDrive.SetUnits(PI::UNITS_KILOBYTE);
    request.logicalDrive.SetSize(77);
    std::vector<PI::CObject> objects;
    request.objects = &objects;
    EXPECT_EQ(CRaidRules::CheckCreateInformation(request), PI::ERR_LOGICALDRIVE_NOT_CREATEABLE);
    EXPECT_EQ(request.logicalDrive.GetSize(), 0u);
    EXPECT_EQ(CRaidRules::PrepareLogicalDriveInformation(request), PI::ERR_GENERAL);

    request.sizeUnits = PI::UNITS_MEGABYTE;
    EXPECT_EQ(CRaidRules::UpdateCreateInformation(request), PI::ERR_NOT_USABLE);
    EXPECT_EQ(request.detailCode, static_cast<std::uint32_t>(PI::ERR_SPECIFIED_SIZE_TOO_SMALL));
}

TEST(RaidRules, DifferentEndsOfTheSelectedDrivesGiveAHintUnlessComparedPerSpan) {
    for (const bool perSpan : {false, true}) {
        Topology topology({Level(PI::VAL_RAID10, 4, 8, 2, 8)});
        topology.AddDrive(1, 1000);
        topology.AddDrive(2, 1000);
        topology.AddDrive(3, 2000);
        topology.AddDrive(4, 2000);
        CREATE_INFORMATION request = topology.Request();
        request.levels = {Level(PI::VAL_RAID10, 4, 8, 2, 8)};
        request.levels[0].SetMinMemberPerContainer(2);
        request.bLsiScsiMegaRaid = perSpan;
        request.segments = {Segment(Drive(1), 0, 1000), Segment(Drive(2), 0, 1000),
                            Segment(Drive(3), 0, 2000), Segment(Drive(4), 0, 2000)};
        request.logicalDrive = Layout({{request.segments[0], request.segments[1]},
                                       {request.segments[2], request.segments[3]}});
        request.logicalDrive.SetUnits(PI::UNITS_KILOBYTE);
        EXPECT_EQ(CRaidRules::CheckCreateInformation(request), PI::ERR_SUCCESS) << perSpan;
        EXPECT_EQ(request.detailSeverity, perSpan ? 2u : 1u);
        EXPECT_EQ(request.detailCode,
                  perSpan ? 0u : static_cast<std::uint32_t>(PI::ERR_HINT_UNUSEABLE_SEGMENT));
        // 4 drives of at least 1000 blocks mirrored: 2000 blocks, 1000 kilobytes.
        EXPECT_EQ(request.logicalDrive.GetSize(), 1000u);
    }
}

TEST(RaidRules, CheckDriveCountsCountsTheSelectedDrives) {
    Topology topology({Level(PI::VAL_RAID0, 1, 8)});
    topology.AddDrive(1, 1000);
    topology.AddDrive(2, 1000);
    CREATE_INFORMATION request = topology.Request();
    request.levels = {Level(PI::VAL_RAID0, 1, 8)};
    request.levels[0].SetMinMemberPerContainer(1);
    request.segments = {Segment(Drive(1), 0, 1000), Segment(Drive(2), 0, 1000)};
    request.logicalDrive = Layout({{request.segments[0], request.segments[1]}});
    request.logicalDrive.SetUnits(PI::UNITS_BLOCK);
    MPX::IMPX_IMPL client;
    EXPECT_EQ(client.CheckDriveCounts(request), PI::ERR_SUCCESS);
    EXPECT_EQ(request.driveCount, 2u);
    EXPECT_EQ(request.logicalDrive.GetSize(), 2000u);
}

TEST(RaidRules, DisksTheSystemUsesLeaveTheSegmentListWhateverUsesThem) {
    // Disk 0 swaps on a partition, disk 1 carries LVM, disk 2 belongs to an md array as a whole,
    // disk 3 is empty.
    CFixtureTree tree;
    tree.Disk("sda", "8:0", 100000).Partition("sda", "sda1", 1, "8:1", 2048, 4096);
    tree.Disk("sdb", "8:16", 100000)
        .Partition("sdb", "sdb1", 1, "8:17", 2048, 4096)
        .Folder("sys/block/sdb/sdb1/holders/dm-0");
    tree.Disk("sdc", "8:32", 100000).Folder("sys/block/sdc/holders/md0");
    tree.Disk("sdd", "8:48", 100000);
    tree.Write("proc/self/mountinfo", "22 28 0:21 / /proc rw,relatime - proc proc rw\n");
    tree.Write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n"
                             "/dev/sda1 partition\t2044\t0\t-2\n");
    tree.Install();

    Topology topology({Level(PI::VAL_RAID0, 1, 8)});
    for (int n = 0; n < 5; ++n) {
        PI::CObject& drive = topology.AddDrive(n, 10000);
        if (n < 4) {
            PI::CProperty device(PI::PROP_OS_DEVICE, false);
            device.SetValue("Disk " + std::to_string(n));
            drive.GetProperties().push_back(device);
        }
    }
    CREATE_INFORMATION request = topology.Request();
    for (int n = 0; n < 5; ++n) {
        request.segments.push_back(Segment(Drive(n), 0, 10000));
    }
    request.segments.push_back(Segment(Drive(4), 10000, 100, LD1, false));
    EXPECT_EQ(CRaidRules::InvalidateSegmentsWithMountedPartitions(request), PI::ERR_SUCCESS);
    // Blocked segments leave the list, the used one of a drive in no use too.
    ExpectShapes(request.segments, {{Drive(3), 0, 10000, 0, true}, {Drive(4), 0, 10000, 0, true}});
}

TEST(RaidRules, IndexesOutsideTheirListsSelectNothingInsteadOfReadingBeyondThem) {
    Topology topology({Level(PI::VAL_RAID1, 2, 2)});
    topology.AddDrive(1, 10000);
    CREATE_INFORMATION request = topology.Request();
    request.levels = {Level(PI::VAL_RAID1, 2, 2)};
    request.segments = {Segment(Drive(1), 0, 10000)};
    request.logicalDrive = Layout({{request.segments[0]}});
    request.logicalDrive.SetUnits(PI::UNITS_KILOBYTE);

    request.stripeSizeIndex = 7;
    request.drivesPerContainer = 0;
    request.levels[0].SetMinMemberCount(1);
    ASSERT_EQ(CRaidRules::UpdateCreateInformation(request), PI::ERR_SUCCESS);
    EXPECT_EQ(request.logicalDrive.GetStripeSize(), 0);

    request.levelIndex = 5;
    std::uint64_t size = 0;
    EXPECT_EQ(CRaidRules::UpdateCreateInformation(request), PI::ERR_GENERAL);
    EXPECT_EQ(CRaidRules::CheckCreateInformation(request), PI::ERR_GENERAL);
    EXPECT_EQ(CRaidRules::CheckDriveSegment(request, 0, 0), PI::ERR_GENERAL);
    EXPECT_EQ(CRaidRules::GetMinimalSegmentSizeForRaidLevel(request, size), PI::ERR_GENERAL);
    EXPECT_EQ(CRaidRules::checkCreateAllowed(request), PI::ERR_NOT_USABLE);
}

TEST(RaidRules, AMigrationSourceWithoutMembersHasNoShareToCompare) {
    Topology topology({Level(PI::VAL_RAID5, 3, 8)});
    topology.AddDrive(1, 10000);
    PI::CObject& source = topology.AddLogicalDrive(LD1, PI::VAL_RAID5, Layout({{}}));
    source.GetProperties().push_back(Number(PI::PROP_PHYSICAL_SIZE, 30000));
    CREATE_INFORMATION request = topology.Request();
    request.sourceLogicalDriveId = LD1;
    request.segments = {Segment(Drive(1), 0, 10000)};
    EXPECT_EQ(CRaidRules::InvalidateSegmentsForMigration(request), PI::ERR_SUCCESS);
    EXPECT_TRUE(request.segments[0].GetIsConfigurable());
}

// A RAID5 on drives 1 to 3 whose first 4000 blocks it uses, drive 4 unused; the free space on
// drive 3 usable or not.
CREATE_INFORMATION FullArraysRequest(Topology& topology, bool roomOnThird) {
    for (int n = 1; n <= 4; ++n) {
        topology.AddDrive(n, 10000);
    }
    PI::CObject& array = topology.AddLogicalDrive(
        LD1, PI::VAL_RAID5,
        Layout({{Segment(Drive(1), 0, 4000, LD1), Segment(Drive(2), 0, 4000, LD1),
                 Segment(Drive(3), 0, 4000, LD1)}}));
    CREATE_INFORMATION request = topology.Request();
    request.bFullArrays = true;
    request.levels = {Level(PI::VAL_RAID0, 1, 8), Level(PI::VAL_RAID1, 2, 2),
                      Level(PI::VAL_RAID5, 3, 8), Level(PI::VAL_RAID10, 4, 8, 2, 8)};
    request.logicalDrives = {array};
    for (int n = 1; n <= 3; ++n) {
        request.segments.push_back(Segment(Drive(n), 0, 4000, LD1, false));
        request.segments.push_back(Segment(Drive(n), 4000, 6000, 0, n != 3 || roomOnThird));
    }
    request.segments.push_back(Segment(Drive(4), 0, 10000));
    return request;
}

std::vector<bool> Configurable(const CREATE_INFORMATION& request) {
    std::vector<bool> flags;
    for (const PI::CLevel& level : request.levels) {
        flags.push_back(level.GetConfigurable());
    }
    return flags;
}

TEST(RaidRules, FullArraysFillTheArrayWithRoomBeforeAnyNewOne) {
    for (const bool noLevelMix : {false, true}) {
        Topology topology({});
        CREATE_INFORMATION request = FullArraysRequest(topology, true);
        request.bNoRaidLevelMix = noLevelMix;
        ASSERT_EQ(CRaidRules::InvalidateSegmentsFullArrays(request), PI::ERR_SUCCESS);
        EXPECT_FALSE(request.segments.back().GetIsConfigurable());
        EXPECT_EQ(request.requiredDriveCount, 3u);
        EXPECT_EQ(Configurable(request), noLevelMix
                                             ? (std::vector<bool>{false, false, true, false})
                                             : (std::vector<bool>{true, false, true, false}));
    }
    // No room on the array: its drives are blocked, nothing else changes.
    Topology topology({});
    CREATE_INFORMATION request = FullArraysRequest(topology, false);
    ASSERT_EQ(CRaidRules::InvalidateSegmentsFullArrays(request), PI::ERR_SUCCESS);
    for (std::size_t i = 0; i + 1 < request.segments.size(); ++i) {
        EXPECT_FALSE(request.segments[i].GetIsConfigurable()) << i;
    }
    EXPECT_TRUE(request.segments.back().GetIsConfigurable());
    EXPECT_EQ(request.requiredDriveCount, 0u);
    EXPECT_EQ(Configurable(request), (std::vector<bool>{true, true, true, true}));
}

TEST(RaidRules, TheDefaultRuleWantsALevelOnTheUnusedDrivesOrInTheRoomOfAnArray) {
    Topology topology({});
    for (int n = 1; n <= 5; ++n) {
        topology.AddDrive(n, 10000);
    }
    PI::CObject& array = topology.AddLogicalDrive(
        LD1, PI::VAL_RAID5,
        Layout({{Segment(Drive(1), 0, 4000, LD1), Segment(Drive(2), 0, 4000, LD1),
                 Segment(Drive(3), 0, 4000, LD1), Segment(Drive(4), 0, 4000, LD1)}}));
    CREATE_INFORMATION request = topology.Request();
    request.logicalDrives = {array};
    for (int n = 1; n <= 4; ++n) {
        request.segments.push_back(Segment(Drive(n), 0, 4000, LD1, false));
        request.segments.push_back(Segment(Drive(n), 4000, 6000));
    }
    request.segments.push_back(Segment(Drive(5), 0, 10000));
    request.levels = {Level(PI::VAL_RAID5, 2, 32), Level(PI::VAL_RAID1, 2, 2),
                      Level(PI::VAL_RAID6, 6, 32)};
    ASSERT_EQ(CRaidRules::InvalidateSegmentsICHxR(request), PI::ERR_SUCCESS);
    EXPECT_EQ(Configurable(request), (std::vector<bool>{true, false, false}));
}

TEST(RaidRules, HotSpareAndVolumeCandidatesFollowLevelTypeAndSize) {
    const std::uint64_t mb500 = std::uint64_t{500} * 1024 * 2048;
    const std::uint64_t mb300 = std::uint64_t{300} * 1024 * 2048;
    Topology topology({});
    topology.AddDrive(1, mb500);
    topology.AddDrive(2, mb500);
    topology.AddDrive(3, mb300);
    topology.AddDrive(4, mb300);
    topology.AddDrive(5, mb300);
    topology.AddDrive(6, mb300);
    auto withLayout = [&](std::uint64_t id, int level, const PI::CLogicalDrive& layout) {
        PI::CObject& drive = topology.AddLogicalDrive(id, level, layout);
        TLX::XML::xml_document document;
        layout.WriteXML(document);
        PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
        configuration.SetValue(document);
        drive.GetProperties().push_back(configuration);
    };
    withLayout(LD1, PI::VAL_RAID1, Layout({{Segment(Drive(1), 0, 1), Segment(Drive(2), 0, 1)}}));
    withLayout(
        LD2, PI::VAL_RAID5,
        Layout({{Segment(Drive(3), 0, 1), Segment(Drive(4), 0, 1), Segment(Drive(5), 0, 1)}}));
    withLayout(OWNER | 22, PI::VAL_RAID0, Layout({{Segment(Drive(3), 0, 1)}}));
    withLayout(OWNER | 23, PI::VAL_RAID5, Layout({{Segment(Drive(6), 0, 1)}}));

    MPX::IMPX_IMPL client;
    std::vector<std::uint64_t> list;
    ASSERT_EQ(client.GetDriveList(topology.m_Objects, Drive(6), list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{LD2, OWNER | 23}));
    ASSERT_EQ(client.GetDriveList(topology.m_Objects, Drive(1), list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{LD1, LD2, OWNER | 23}));
    ASSERT_EQ(client.GetLogicalDriveDrives(topology.m_Objects, LD2, list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{OWNER | 23}));
    ASSERT_EQ(client.GetLogicalDriveDrives(topology.m_Objects, LD1, list), PI::ERR_SUCCESS);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(client.GetDriveList(topology.m_Objects, OWNER | 99, list), PI::ERR_GENERAL);
}

TEST(RaidRules, HotSpareAndVolumeCandidatesIncludeTheLogicalDrivesBelowTheArraysOnce) {
    const std::uint64_t firstArray = OWNER | 30;
    const std::uint64_t secondArray = OWNER | 31;
    const std::uint64_t direct = OWNER | 22;
    const std::uint64_t stripe = OWNER | 23;
    Topology topology({});
    for (int n = 1; n <= 7; ++n) {
        topology.AddDrive(n, 10000);
    }
    auto withLayout = [&](std::uint64_t id, int level, const PI::CLogicalDrive& layout) {
        PI::CObject& drive = topology.AddLogicalDrive(id, level, layout);
        TLX::XML::xml_document document;
        layout.WriteXML(document);
        PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
        configuration.SetValue(document);
        drive.GetProperties().push_back(configuration);
    };
    withLayout(
        LD1, PI::VAL_RAID5,
        Layout({{Segment(Drive(1), 0, 1), Segment(Drive(2), 0, 1), Segment(Drive(3), 0, 1)}}));
    withLayout(
        LD2, PI::VAL_RAID5,
        Layout({{Segment(Drive(4), 0, 1), Segment(Drive(5), 0, 1), Segment(Drive(6), 0, 1)}}));
    withLayout(direct, PI::VAL_RAID5, Layout({{Segment(Drive(1), 0, 1)}}));
    withLayout(stripe, PI::VAL_RAID0, Layout({{Segment(Drive(6), 0, 1)}}));
    // LD2 spans both arrays; the adapter keeps one logical drive as its own child.
    topology.AddArray(firstArray, {LD1, LD2});
    topology.AddArray(secondArray, {LD2, stripe});

    MPX::IMPX_IMPL client;
    std::vector<std::uint64_t> list;
    ASSERT_EQ(client.GetDriveList(topology.m_Objects, Drive(7), list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{direct, LD1, LD2}));
    ASSERT_EQ(client.GetLogicalDriveDrives(topology.m_Objects, LD1, list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{direct, LD2}));
    ASSERT_EQ(client.GetLogicalDriveDrives(topology.m_Objects, direct, list), PI::ERR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{LD1, LD2}));

    // A child id of the adapter that the copy lacks ends the walk there, keeping what came before.
    std::vector<std::uint64_t>& children = topology.Adapter().GetChildren();
    children.insert(std::find(children.begin(), children.end(), firstArray), OWNER | 99);
    EXPECT_EQ(client.GetDriveList(topology.m_Objects, Drive(7), list), PI::ERR_GENERAL);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{direct}));
    EXPECT_EQ(client.GetLogicalDriveDrives(topology.m_Objects, LD1, list), PI::ERR_GENERAL);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{direct}));
}

TEST(RaidRules, OnAnLsiScsiMegaRaidOnlyWholeSpansWithRoomKeepTheirFreeSpace) {
    CREATE_INFORMATION request;
    request.bLsiScsiMegaRaid = true;
    for (int n = 1; n <= 4; ++n) {
        request.segments.push_back(Segment(Drive(n), 0, 4000, LD1, false));
        if (n != 4) {
            request.segments.push_back(Segment(Drive(n), 4000, 6000));
        }
    }
    const PI::CLogicalDrive raid10 =
        Layout({{Segment(Drive(1), 0, 4000), Segment(Drive(2), 0, 4000)},
                {Segment(Drive(3), 0, 4000), Segment(Drive(4), 0, 4000)}});
    EXPECT_TRUE(CRaidRules::InvalidateMemberSegments(request, raid10));
    ExpectShapes(request.segments, {{Drive(1), 0, 4000, LD1, false},
                                    {Drive(1), 4000, 6000, 0, true},
                                    {Drive(2), 0, 4000, LD1, false},
                                    {Drive(2), 4000, 6000, 0, true},
                                    {Drive(3), 0, 4000, LD1, false},
                                    {Drive(3), 4000, 6000, 0, false},
                                    {Drive(4), 0, 4000, LD1, false}});
}

TEST(RaidRules, WithoutALevelMixTheRoomOfAnArrayKeepsItsOwnLevel) {
    Topology topology({});
    for (int n = 1; n <= 4; ++n) {
        topology.AddDrive(n, 10000);
    }
    PI::CObject& mirror = topology.AddLogicalDrive(
        LD1, PI::VAL_RAID1,
        Layout({{Segment(Drive(1), 0, 4000, LD1), Segment(Drive(2), 0, 4000, LD1)}}));
    CREATE_INFORMATION request = topology.Request();
    request.bNoRaidLevelMix = true;
    request.logicalDrives = {mirror};
    request.levels = {Level(PI::VAL_RAID1, 2, 2), Level(PI::VAL_RAID5, 3, 8)};
    for (int n = 1; n <= 2; ++n) {
        request.segments.push_back(Segment(Drive(n), 0, 4000, LD1, false));
        request.segments.push_back(Segment(Drive(n), 4000, 6000));
    }
    request.segments.push_back(Segment(Drive(3), 0, 10000));
    request.segments.push_back(Segment(Drive(4), 0, 10000));
    ASSERT_EQ(CRaidRules::InvalidateSegmentsSecondary(request), PI::ERR_SUCCESS);
    EXPECT_EQ(Configurable(request), (std::vector<bool>{true, false}));
}

} // namespace
