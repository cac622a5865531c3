// Directory listings by type and by whole-name pattern.
#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include "TlxDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using TLX::FileSystem::CDirectory;

namespace {

class DirectoryListing : public ::testing::Test {
protected:
    DirectoryListing() {
        m_Folder.Write("a.lck", "");
        m_Folder.Write("b.txt", "");
        boost::filesystem::create_directory(m_Folder / "c.lck");
        boost::filesystem::create_symlink(m_Folder / "b.txt", m_Folder / "d.lck");
    }

    // The file names of a listing, sorted.
    static std::set<std::string> Names(const CDirectory& directory) {
        std::vector<boost::filesystem::path> paths;
        directory.List(paths);
        std::set<std::string> names;
        for (const auto& p : paths)
            names.insert(p.filename().string());
        return names;
    }

    VxTest::TempFolder m_Folder;
};

using NameSet = std::set<std::string>;

TEST_F(DirectoryListing, SelectsByWholeNamePatternAndType) {
    const boost::filesystem::path& f = m_Folder.Path();
    EXPECT_EQ(Names(CDirectory(f)), (NameSet{"a.lck", "b.txt", "c.lck", "d.lck"}));
    EXPECT_EQ(Names(CDirectory(f, "^.+\\.lck$")), (NameSet{"a.lck", "c.lck", "d.lck"}));
    // A link counts as what it points to.
    EXPECT_EQ(Names(CDirectory(f, "^.+\\.lck$", CDirectory::TYPE_REGULAR_FILE)),
              (NameSet{"a.lck", "d.lck"}));
    EXPECT_EQ(Names(CDirectory(f, CDirectory::TYPE_DIRECTORY)), (NameSet{"c.lck"}));
    EXPECT_EQ(Names(CDirectory(f, CDirectory::TYPE_SYMLINK)), NameSet{});
    EXPECT_EQ(Names(CDirectory(f, std::string())), (NameSet{"a.lck", "b.txt", "c.lck", "d.lck"}));
    EXPECT_EQ(Names(CDirectory(f, "lck")), NameSet{});
    EXPECT_EQ(Names(CDirectory(f, "(")), NameSet{});
}

TEST_F(DirectoryListing, GivesFullPathsAndReplacesTheCallersList) {
    std::vector<boost::filesystem::path> paths{"/stale/one", "/stale/two"};
    CDirectory(m_Folder.Path(), "^b\\.txt$").List(paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], m_Folder / "b.txt");
}

TEST_F(DirectoryListing, FindsLanguageFilesByABarePosixClass) {
    for (const char* name : {"en.xml", "de.xml", "eng.xml", "e1.xml"})
        m_Folder.Write(name, "");
    EXPECT_EQ(Names(CDirectory(m_Folder.Path(), "^[:alpha:]{2}\\.xml$")),
              (NameSet{"de.xml", "en.xml"}));
}

TEST_F(DirectoryListing, AMissingFolderOrAFileGivesAnEmptyList) {
    EXPECT_EQ(Names(CDirectory(m_Folder / "missing")), NameSet{});
    EXPECT_EQ(Names(CDirectory(m_Folder / "b.txt", ".*")), NameSet{});
}

TEST_F(DirectoryListing, CopiesAndMovesItsList) {
    CDirectory original(m_Folder.Path(), "^.+\\.lck$");
    CDirectory copy(original);
    CDirectory moved(std::move(copy));
    CDirectory assigned(m_Folder / "missing");
    assigned = moved;
    EXPECT_EQ(Names(assigned), (NameSet{"a.lck", "c.lck", "d.lck"}));
    EXPECT_EQ(Names(original), Names(assigned));
}

} // namespace
