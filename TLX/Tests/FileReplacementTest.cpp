// The replacement of a file through a synced temporary file: the old file stays whole until the
// new one takes its place, and a replacement that fails or is dropped leaves it as it was. The
// change of a file's end in place through a redo file, and the redo file a killed writer left.
#include "FullDisk.h"
#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include "TlxFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using TLX::Files::CFileReplacement;
using TLX::Files::FinishTailChange;
using TLX::Files::RedoPath;
using TLX::Files::ReplaceTail;
using VxTest::TempFolder;

namespace {

mode_t ModeOf(const boost::filesystem::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

ino_t InodeOf(const boost::filesystem::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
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

// ---- a file's end changed in place ----

TEST(TailChange, ReplacesTheEndInPlaceAndLeavesTheBytesBeforeItAlone) {
    VxTest::TempFolder folder;
    const std::string head(100000, 'h');
    const auto file = folder.Write("log.xml", head + "</end>\n");
    ::chmod(file.c_str(), 0640);
    const ino_t inode = InodeOf(file);
    ASSERT_TRUE(ReplaceTail(file.string(), head.size(), "new line\n</end>\n"));
    EXPECT_EQ(VxTest::TempFolder::Read(file), head + "new line\n</end>\n");
    // The same file, not a copy: only its end was written.
    EXPECT_EQ(InodeOf(file), inode);
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_FALSE(boost::filesystem::exists(RedoPath(file.string())));
    EXPECT_FALSE(boost::filesystem::exists(RedoPath(file.string()) + ".tmp"));
    // A shorter end cuts the file after it.
    ASSERT_TRUE(ReplaceTail(file.string(), 10, "x"));
    EXPECT_EQ(VxTest::TempFolder::Read(file), head.substr(0, 10) + "x");
}

TEST(TailChange, AChangeThatCannotBeMadeLeavesTheFileAsItWas) {
    VxTest::TempFolder folder;
    const auto file = folder.Write("log.xml", "head</end>\n");
    {
        // The redo file cannot be written on a full disk.
        VxTest::CFullDisk full;
        EXPECT_FALSE(ReplaceTail(file.string(), 4, std::string(1000, 'n')));
    }
    // An offset past the end would leave a hole.
    EXPECT_FALSE(ReplaceTail(file.string(), 100, "n"));
    EXPECT_FALSE(ReplaceTail(folder.File("missing.xml"), 0, "n"));
    EXPECT_EQ(VxTest::TempFolder::Read(file), "head</end>\n");
    EXPECT_FALSE(boost::filesystem::exists(RedoPath(file.string())));
    EXPECT_FALSE(boost::filesystem::exists(folder / "missing.xml"));
}

// The states a kill leaves between the redo file and its removal, and redo files that do not
// belong to the file.
struct RedoCase {
    const char* name;
    const char* file;   // nullptr: no file
    const char* redo;   // the redo file's bytes
    const char* result; // nullptr: no file
};

class RedoLeftBehind : public ::testing::TestWithParam<RedoCase> {};

TEST_P(RedoLeftBehind, IsMadeOnceBeforeAnythingElse) {
    const RedoCase& c = GetParam();
    VxTest::TempFolder folder;
    const std::string file = folder.File("log.xml");
    if (c.file) {
        folder.Write("log.xml", c.file);
    }
    folder.Write("log.xml.redo", c.redo);
    EXPECT_TRUE(FinishTailChange(file));
    EXPECT_FALSE(boost::filesystem::exists(RedoPath(file)));
    if (c.result) {
        EXPECT_EQ(VxTest::TempFolder::Read(file), c.result);
    } else {
        EXPECT_FALSE(boost::filesystem::exists(file));
    }
    // Nothing left to do.
    EXPECT_TRUE(FinishTailChange(file));
}

INSTANTIATE_TEST_SUITE_P(
    States, RedoLeftBehind,
    ::testing::Values(
        RedoCase{"NotYetWritten", "<L>\nA\n</L>\n", "redo 6 7\nB\n</L>\n", "<L>\nA\nB\n</L>\n"},
        RedoCase{"CutInTheMiddle", "<L>\nA\nB\n</", "redo 6 7\nB\n</L>\n", "<L>\nA\nB\n</L>\n"},
        RedoCase{"WrittenButNotRemoved", "<L>\nA\nB\n</L>\n", "redo 6 7\nB\n</L>\n",
                 "<L>\nA\nB\n</L>\n"},
        RedoCase{"FileShorterThanTheOffset", "<L>\n", "redo 6 7\nB\n</L>\n", "<L>\n"},
        RedoCase{"FileGone", nullptr, "redo 6 7\nB\n</L>\n", nullptr},
        RedoCase{"NotOurs", "<L>\nA\n</L>\n", "redo 6 70\nB\n</L>\n", "<L>\nA\n</L>\n"}),
    [](const ::testing::TestParamInfo<RedoCase>& state) { return std::string(state.param.name); });

TEST(TailChange, ANewChangeFinishesTheOneLeftBehindFirst) {
    VxTest::TempFolder folder;
    const auto file = folder.Write("log.xml", "<L>\nA\nB\n</");
    folder.Write("log.xml.redo", "redo 6 7\nB\n</L>\n");
    ASSERT_TRUE(ReplaceTail(file.string(), 8, "C\n</L>\n"));
    EXPECT_EQ(VxTest::TempFolder::Read(file), "<L>\nA\nB\nC\n</L>\n");
    EXPECT_FALSE(boost::filesystem::exists(RedoPath(file.string())));
}

} // namespace
