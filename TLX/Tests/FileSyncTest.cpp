// The one atomic file writer puts its content on disk before the new file takes the old one's
// name, and the name itself after it: the temporary file is synced, renamed over the target, and
// then the folder that holds the name is synced. Without the first a crash can leave an empty or
// torn file under the name; without the last the rename can be lost, and the old content comes
// back.
//
// A change of a file's tail goes first into a redo file, which is written as such a file is: the
// file's own write is synced before the redo file goes, and the folder after that, or a crash
// could keep the redo file of a change already made, or lose the change with its redo file.
//
// The program replaces fsync, fdatasync, rename and unlink with recorders of its own (the library
// binds to the program's definitions first), which pass each call on to the kernel.
#include "TempFolder.h"

#include "Linux/TlxLockFile_Linux.h"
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
    std::string What; // "fsync", "fdatasync", "rename" or "unlink"
    std::string Path; // the synced file or folder, the renamed or the removed file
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

// The folder as the kernel names it, links resolved: the paths the recorded calls carry.
std::string RealPath(const VxTest::TempFolder& folder) {
    const int fd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    std::string real = PathOf(fd);
    ::close(fd);
    return real;
}

} // namespace

extern "C" int fsync(int fd) {
    if (g_bRecording)
        g_Calls.push_back({"fsync", PathOf(fd), ""});
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    if (g_bRecording)
        g_Calls.push_back({"fdatasync", PathOf(fd), ""});
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    if (g_bRecording)
        g_Calls.push_back({"rename", from, to});
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

extern "C" int unlink(const char* path) {
    if (g_bRecording)
        g_Calls.push_back({"unlink", path, ""});
    return static_cast<int>(::syscall(SYS_unlink, path));
}

namespace {

struct WRITER_CASE {
    const char* Name;
    std::function<bool(const std::string& target)> Replace;
};

class FileSyncTest : public ::testing::TestWithParam<WRITER_CASE> {};

TEST_P(FileSyncTest, ContentIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    VxTest::TempFolder folder;
    const std::string real = RealPath(folder);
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

// The calls as "what path [to]".
std::vector<std::string> Shown(const std::vector<CALL>& calls) {
    std::vector<std::string> shown;
    for (const CALL& call : calls)
        shown.push_back(call.What + " " + call.Path + (call.To.empty() ? "" : " " + call.To));
    return shown;
}

// A settings file's lock file takes the new content and is renamed onto the file: synced as the
// other writers are, or, when the writer asks for no sync, with the rename alone.
TEST(LockFileSync, TheLockFileIsSyncedBeforeItsRenameUnlessNoSyncIsAsked) {
    using TLX::Files::Sync;
    using TLX::Internals::Linux::CLockFile;
    for (const Sync sync : {Sync::TO_DISK, Sync::NONE}) {
        VxTest::TempFolder folder;
        const std::string real = RealPath(folder);
        const std::string target = folder.File("state.json");
        folder.Write("state.json", "old");
        CLockFile file;
        ASSERT_EQ(file.Create(target + ".lck"), CLockFile::LOCK_TAKEN);
        ASSERT_TRUE(file.Write("new", 3));
        g_Calls.clear();
        g_bRecording = true;
        const bool replaced = file.ReplaceFile(target, sync);
        g_bRecording = false;
        ASSERT_TRUE(replaced);
        EXPECT_EQ(VxTest::TempFolder::Read(target), "new");
        EXPECT_FALSE(file.IsHeld()) << "the rename released the lock";
        // The descriptor synced is the lock file's: it was made under a unique name, linked to
        // the lock's name and the unique name removed, so the kernel names it by the first.
        std::vector<std::string> calls = Shown(g_Calls);
        for (std::string& call : calls)
            if (call.rfind("fsync " + real + "/state.json.", 0) == 0 &&
                call.find(".lck") != std::string::npos)
                call = "fsync <lock>";
        std::vector<std::string> expected = {"rename " + target + ".lck " + target};
        if (sync == Sync::TO_DISK) {
            expected.insert(expected.begin(), "fsync <lock>");
            expected.push_back("fsync " + real);
        }
        EXPECT_EQ(calls, expected);
    }
}

struct TAIL_CASE {
    const char* Name;
    // Makes the change; a case that leaves a redo file behind first writes it itself.
    std::function<bool(VxTest::TempFolder& folder, const std::string& log)> Change;
    // The calls before the log's own sync: "<dir>" the folder as the kernel names it, "<log>" the
    // log's path as given.
    std::vector<std::string> Before;
};

class TailSyncTest : public ::testing::TestWithParam<TAIL_CASE> {};

TEST_P(TailSyncTest, TheRedoFileIsOnDiskBeforeTheLogIsWrittenAndGoesOnlyAfterTheLogsSync) {
    VxTest::TempFolder folder;
    const std::string real = RealPath(folder);
    folder.Write("events.xml", "<log>\n</log>\n");
    const std::string log = folder.File("events.xml");
    g_Calls.clear();
    ASSERT_TRUE(GetParam().Change(folder, log));
    EXPECT_EQ(VxTest::TempFolder::Read(log), "<log>\n<e/>\n</log>\n");
    const std::string file = real + "/events.xml";
    std::vector<std::string> expected;
    for (std::string call : GetParam().Before) {
        for (const auto& [mark, text] : {std::pair<std::string, std::string>{"<dir>", real},
                                         std::pair<std::string, std::string>{"<log>", log}})
            for (std::size_t at; (at = call.find(mark)) != std::string::npos;)
                call.replace(at, mark.size(), text);
        expected.push_back(call);
    }
    for (const std::string& call :
         {"fdatasync " + file, "unlink " + log + ".redo", "fsync " + real})
        expected.push_back(call);
    EXPECT_EQ(Shown(g_Calls), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TailSyncTest,
    ::testing::Values(TAIL_CASE{"Append",
                                [](VxTest::TempFolder&, const std::string& log) {
                                    g_bRecording = true;
                                    const bool changed =
                                        TLX::Files::ReplaceTail(log, 6, "<e/>\n</log>\n");
                                    g_bRecording = false;
                                    return changed;
                                },
                                // The redo file is written whole: synced under its temporary name,
                                // renamed, and its name synced.
                                {"fsync <dir>/events.xml.redo.tmp",
                                 "rename <log>.redo.tmp <log>.redo", "fsync <dir>"}},
                      TAIL_CASE{"RedoLeftByAKill",
                                [](VxTest::TempFolder& folder, const std::string& log) {
                                    folder.Write("events.xml.redo", "redo 6 12\n<e/>\n</log>\n");
                                    g_bRecording = true;
                                    const bool finished = TLX::Files::FinishTailChange(log);
                                    g_bRecording = false;
                                    return finished;
                                },
                                {}}),
    [](const ::testing::TestParamInfo<TAIL_CASE>& tested) { return tested.param.Name; });

} // namespace
