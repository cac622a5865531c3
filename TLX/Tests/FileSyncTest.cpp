// The one atomic file writer puts its content on disk before the new file takes the old one's
// name, and the name itself after it: the temporary file is synced, renamed over the target, and
// then the folder that holds the name is synced. Without the first a crash can leave an empty or
// torn file under the name; without the last the rename can be lost, and the old content comes
// back.
//
// The program replaces fsync and rename with recorders of its own (the library binds to the
// program's definitions first), which pass each call on to the kernel.
#include "TempFolder.h"

#include "TlxFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

struct CALL {
    std::string What; // "fsync" or "rename"
    std::string Path; // the synced file or folder, or the renamed file
    std::string To;   // the new name of a renamed file
};

bool g_bRecording = false;
std::vector<CALL> g_Calls;

std::string PathOf(int fd) {
    char link[PATH_MAX] = {};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), link, sizeof(link) - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

} // namespace

extern "C" int fsync(int fd) {
    if (g_bRecording)
        g_Calls.push_back({"fsync", PathOf(fd), ""});
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    if (g_bRecording)
        g_Calls.push_back({"rename", from, to});
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

namespace {

struct WRITER_CASE {
    const char* Name;
    std::function<bool(const std::string& target)> Replace;
};

class FileSyncTest : public ::testing::TestWithParam<WRITER_CASE> {};

TEST_P(FileSyncTest, ContentIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    VxTest::TempFolder folder;
    // The folder as the kernel names it, links resolved.
    const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    const std::string real = PathOf(folderFd);
    ::close(folderFd);
    const std::string target = folder.File("settings.ini");
    folder.Write("settings.ini", "old");
    g_Calls.clear();
    g_bRecording = true;
    const bool replaced = GetParam().Replace(target);
    g_bRecording = false;
    ASSERT_TRUE(replaced);
    EXPECT_EQ(VxTest::TempFolder::Read(target), "new");
    ASSERT_EQ(g_Calls.size(), 3u);
    const CALL& content = g_Calls[0];
    const CALL& move = g_Calls[1];
    const CALL& name = g_Calls[2];
    EXPECT_EQ(content.What, "fsync");
    EXPECT_EQ(content.Path.rfind(real + "/settings.ini.", 0), 0u) << content.Path;
    EXPECT_EQ(move.What, "rename");
    EXPECT_EQ(move.To, target);
    // The file synced is the one renamed.
    EXPECT_EQ(move.Path.substr(move.Path.find_last_of('/')),
              content.Path.substr(content.Path.find_last_of('/')));
    EXPECT_EQ(name.What, "fsync");
    EXPECT_EQ(name.Path, real);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FileSyncTest,
    ::testing::Values(WRITER_CASE{"WholeText",
                                  [](const std::string& target) {
                                      return TLX::Files::ReplaceFileWhole(target, "new");
                                  }},
                      WRITER_CASE{"PieceByPiece",
                                  [](const std::string& target) {
                                      TLX::Files::CFileReplacement out;
                                      return out.Open(target, 0600) && out.Write("ne") &&
                                             out.Write("w") && out.Commit();
                                  }}),
    [](const ::testing::TestParamInfo<WRITER_CASE>& tested) { return tested.param.Name; });

} // namespace
