// Files replaced whole: the new content in full, mode 0600, no temporary file left behind, and the
// old file untouched when the replacement fails.
#include "TempFolder.h"

#include "TlxFiles.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using VxTest::TempFolder;

namespace {

size_t EntriesIn(const VxTest::TempFolder& folder) {
    size_t count = 0;
    for (auto it = boost::filesystem::directory_iterator(folder.Path());
         it != boost::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

TEST(ReplaceFileWhole, WritesTheWholeContentReadableByTheOwnerOnly) {
    VxTest::TempFolder folder;
    std::string file = (folder / "secret.pass").string();
    // Larger than a pipe or socket buffer, so that the writes are many.
    std::string content(3 * 1024 * 1024 + 7, 'x');
    content[12345] = '\0';
    ASSERT_TRUE(TLX::Files::ReplaceFileWhole(file, content));
    EXPECT_EQ(VxTest::TempFolder::Read(file), content);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(ReplaceFileWhole, ReplacesAnOlderFileAndItsMode) {
    VxTest::TempFolder folder;
    std::string file = folder.Write("settings.xml", "old and longer content").string();
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(TLX::Files::ReplaceFileWhole(file, "new"));
    EXPECT_EQ(VxTest::TempFolder::Read(file), "new");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(ReplaceFileWhole, FailsWithErrnoAndLeavesNothingWhenTheTargetIsAFolder) {
    VxTest::TempFolder folder;
    boost::filesystem::create_directory(folder / "taken");
    errno = 0;
    EXPECT_FALSE(TLX::Files::ReplaceFileWhole((folder / "taken").string(), "text"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(boost::filesystem::is_directory(folder / "taken"));
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(ReplaceFileWhole, FailsWithErrnoWhenTheFolderIsMissing) {
    VxTest::TempFolder folder;
    errno = 0;
    EXPECT_FALSE(TLX::Files::ReplaceFileWhole((folder / "missing" / "file").string(), "text"));
    EXPECT_EQ(errno, ENOENT);
}

void OnAlarm(int) {}

TEST(WriteAll, WritesEveryByteThoughSignalsCutTheWritesShort) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // The pipe holds one page, so the writer is held back until the reader has taken the rest.
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::string content(256 * 1024, 'a');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        // Without SA_RESTART a signal ends a write that has moved part of its bytes: the write
        // returns the short count, or -1 with EINTR when it moved none.
        struct sigaction action {};
        action.sa_handler = OnAlarm;
        sigaction(SIGALRM, &action, nullptr);
        itimerval every{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &every, nullptr);
        _exit(TLX::Files::WriteAll(ends[1], content.data(), content.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string received;
    char buffer[1000];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
        received.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received, content);
}

} // namespace
