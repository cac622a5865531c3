// A line of one of the account files a wrapped test program serves as its own
// (VX_WRAP_OWN_ACCOUNTS: the PAM users of pam_wrapper, the groups of nss_wrapper), changed as
// gpasswd or usermod changes the system's, and put back at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace DpTests {

class ChangedAccount {
public:
    // variable names the file (PAM_MATRIX_PASSWD, NSS_WRAPPER_GROUP); line is replaced whole.
    ChangedAccount(const char* variable, const std::string& line, const std::string& changed)
        : m_path(std::getenv(variable) ? std::getenv(variable) : "") {
        std::ifstream in(m_path);
        m_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t at = m_text.find(line + "\n");
        EXPECT_NE(at, std::string::npos) << m_path << " holds no " << line;
        std::string text = m_text;
        if (at != std::string::npos)
            text.replace(at, line.size(), changed);
        Write(text);
    }
    ~ChangedAccount() { Write(m_text); }
    ChangedAccount(const ChangedAccount&) = delete;
    ChangedAccount& operator=(const ChangedAccount&) = delete;

private:
    // In place, with a time of change of its own: the wrappers read a file again when its time of
    // change, in whole seconds, differs from the one they read. The change and its putting back
    // within one second would otherwise get the same time, and the wrappers would keep the change.
    void Write(const std::string& text) {
        std::ofstream(m_path, std::ios::trunc) << text;
        struct stat info {};
        ::stat(m_path.c_str(), &info);
        m_changed = std::max(info.st_mtime, m_changed) + 2;
        const timespec times[2] = {{0, UTIME_OMIT}, {m_changed, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
    }

    std::string m_path;
    std::string m_text;
    time_t m_changed = 0;
};

} // namespace DpTests
