// The replacement of a file through a synced temporary file: the old file stays whole until the
// new one takes its place, and a replacement that fails or is dropped leaves it as it was.
#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include "TlxFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using TLX::Files::CFileReplacement;
using VxTest::TempFolder;

namespace {

mode_t ModeOf(const boost::filesystem::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(FileReplacement, CommitPutsTheNewContentInPlaceWithTheGivenMode) {
    VxTest::TempFolder folder;
    const auto file = folder.Write("log.xml", "old");
    const mode_t mask = ::umask(077);
    CFileReplacement out;
    ASSERT_TRUE(out.Open(file.string(), 0640));
    ASSERT_TRUE(out.Write("new "));
    // Until the commit the old file is what a reader finds.
    EXPECT_EQ(VxTest::TempFolder::Read(file), "old");
    ASSERT_TRUE(out.Write(std::string("content")));
    ASSERT_TRUE(out.Commit());
    ::umask(mask);
    EXPECT_EQ(VxTest::TempFolder::Read(file), "new content");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_FALSE(boost::filesystem::exists(folder / "log.xml.tmp"));
}

TEST(FileReplacement, ADroppedReplacementLeavesTheFileAndNoTemporaryFile) {
    VxTest::TempFolder folder;
    const auto file = folder.Write("log.xml", "old");
    {
        CFileReplacement out;
        ASSERT_TRUE(out.Open(file.string(), 0600));
        ASSERT_TRUE(out.Write("half"));
    }
    EXPECT_EQ(VxTest::TempFolder::Read(file), "old");
    EXPECT_FALSE(boost::filesystem::exists(folder / "log.xml.tmp"));
}

TEST(FileReplacement, ATemporaryFileLeftByAKilledWriterIsStartedAfresh) {
    VxTest::TempFolder folder;
    folder.Write("log.xml.tmp", "left behind by a crash");
    CFileReplacement out;
    ASSERT_TRUE(out.Open((folder / "log.xml").string(), 0600));
    ASSERT_TRUE(out.Write("whole"));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(VxTest::TempFolder::Read(folder / "log.xml"), "whole");
}

TEST(FileReplacement, ACommitThatCannotRenameKeepsTheTarget) {
    VxTest::TempFolder folder;
    // A folder with content cannot be replaced by a file.
    boost::filesystem::create_directories(folder / "target" / "inside");
    CFileReplacement out;
    ASSERT_TRUE(out.Open((folder / "target").string(), 0600));
    ASSERT_TRUE(out.Write("x"));
    EXPECT_FALSE(out.Commit());
    EXPECT_TRUE(boost::filesystem::is_directory(folder / "target" / "inside"));
    EXPECT_FALSE(boost::filesystem::exists(folder / "target.tmp"));
}

TEST(FileReplacement, WriteAndCommitWithoutAnOpenFileFail) {
    CFileReplacement out;
    EXPECT_FALSE(out.Write("x"));
    EXPECT_FALSE(out.Commit());
}

} // namespace
