// Tests of the drive model lists: their shape as the lookup and any later reader find it (sizes,
// order, repeated entries, the last field) and the NVMe rated-endurance lookup.
#include "DriveModelList.h"
#include "DriveMakerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace {

using DriveModelList::NvmeRatedEndurance;

TEST(DriveModelList, HoldsTheThreeListsWithTheirSizes) {
    EXPECT_EQ(std::size(DriveModelList::Nvme), 50u);
    EXPECT_EQ(std::size(DriveModelList::Sas), 86u);
    EXPECT_EQ(std::size(DriveModelList::Sata), 104u);
    EXPECT_EQ(DriveModelList::Nvme[0].model, "SSDPEDMD800G4C");
    EXPECT_EQ(DriveModelList::Sas[0].model, "PX02SMF020");
    EXPECT_EQ(DriveModelList::Sas[85].model, "XS15360SE70084");
    EXPECT_EQ(DriveModelList::Sata[103].model, "MZ7L33T8HBNA-00A03");
}

TEST(DriveModelList, SetsTheLastFieldOnlyInTenInnodiskSataEntries) {
    int set = 0;
    for (const auto& entry : DriveModelList::Sata) {
        if (entry.flag != 0) {
            EXPECT_EQ(entry.flag, 1) << entry.model;
            EXPECT_EQ(entry.vendor, "INNODISK") << entry.model;
            EXPECT_EQ(entry.matchLength, 0) << entry.model;
            ++set;
        }
    }
    EXPECT_EQ(set, 10);
    for (const auto& entry : DriveModelList::Nvme) {
        EXPECT_EQ(entry.flag, 0) << entry.model;
    }
    for (const auto& entry : DriveModelList::Sas) {
        EXPECT_EQ(entry.flag, 0) << entry.model;
    }
}

TEST(DriveModelList, KeepsTheFourSamsungSataModelsThatItListsTwice) {
    std::map<std::string_view, int> seen;
    for (const auto& entry : DriveModelList::Sata) {
        ++seen[entry.model];
    }
    std::map<std::string_view, int> twice;
    for (const auto& [model, count] : seen) {
        if (count > 1) {
            twice[model] = count;
        }
    }
    const std::map<std::string_view, int> expected = {{"MZ7KM240HMHQ-000FU", 2},
                                                      {"MZ7KM480HMHQ-000FU", 2},
                                                      {"MZ7KM960HMJP-000FU", 2},
                                                      {"MZ7KM1T9HMJP-000FU", 2}};
    EXPECT_EQ(twice, expected);
}

TEST(NvmeRatedEndurance, FindsEveryListedModelsOwnRatedEndurance) {
    for (const auto& entry : DriveModelList::Nvme) {
        EXPECT_EQ(NvmeRatedEndurance(entry.model), entry.ratedEndurance) << entry.model;
        EXPECT_EQ(NvmeRatedEndurance(std::string(entry.vendor) + " " + std::string(entry.model)),
                  entry.ratedEndurance)
            << entry.model;
    }
}

struct LookupCase {
    std::string_view driveModel;
    std::uint64_t ratedEndurance;
};

TEST(NvmeRatedEndurance, MatchesTheIdentifyingCharactersAnywhereAndTheFirstEntryWins) {
    const LookupCase cases[] = {
        // 13 identifying characters, found behind the vendor name.
        {"DUVUZ SSDPE2KX010T8", 1920},
        // 13 characters are not enough for an entry that needs 14.
        {"SSDPEDMD800G4", 1},
        // Ten identifying characters; whatever follows them does not count.
        {"MZPLL1T6HAxxxxxxxx", 8760},
        {"MZPLL1T6HA", 8760},
        // Two entries match; the one earlier in the list wins, not the one earlier in the text.
        {"SSDPE2KX010T8 SSDPEDMD800G4C", 14600},
        {"", 1},
        {"UNKNOWN DRIVE", 1},
        {"ssdpe2kx010t8", 1},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(NvmeRatedEndurance(c.driveModel), c.ratedEndurance) << c.driveModel;
    }
}

TEST(NvmeRatedEndurance, IsAvailableAtCompileTime) {
    static_assert(NvmeRatedEndurance("KCM61VUL12T8") == 70080);
}

// A model of the lists whose model text begins with its vendor's word names a maker: every vendor
// of the NVMe and SATA lists is a maker's word.
TEST(DriveMakerList, NamesEveryVendorOfTheModelLists) {
    const auto upper = [](std::string_view text) {
        std::string word(text);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return word;
    };
    using Models = std::span<const DriveModelList::DriveModel>;
    for (const Models list : {Models(DriveModelList::Nvme), Models(DriveModelList::Sata)}) {
        for (const auto& entry : list) {
            const bool named =
                std::any_of(std::begin(DriveMakerList::SataMakerWords),
                            std::end(DriveMakerList::SataMakerWords), [&](std::string_view word) {
                                return upper(word) == upper(entry.vendor);
                            });
            EXPECT_TRUE(named) << entry.vendor;
        }
    }
}

} // namespace
