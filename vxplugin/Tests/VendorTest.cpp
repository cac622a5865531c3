// The vendor's software of a hardware plugin: a library by its soname through the system loader,
// with every call the plugin makes, and a tool in the folder of its setting or on PATH.
#include "Linux/PiVendor_Linux.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(VendorLibrary, IsOpenedByItsSonameAndNeedsEveryCall) {
    PI::Linux::CVendorLibrary present("libc.so.6");
    EXPECT_TRUE(present.Require({"getpid", "strlen"}));
    using Length = std::size_t(const char*);
    Length* length = present.Function<Length>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);

    PI::Linux::CVendorLibrary lacking("libc.so.6");
    EXPECT_FALSE(lacking.Require({"getpid", "vx_no_such_call"}));
    EXPECT_EQ(lacking.Error(), "libc.so.6 has no vx_no_such_call");
    EXPECT_EQ(lacking.Function<void()>("vx_no_such_call"), nullptr);

    PI::Linux::CVendorLibrary missing("libvx-no-such-vendor.so");
    std::string error = "old";
    EXPECT_FALSE(missing.Require({"getpid"}, error));
    EXPECT_EQ(error.rfind("libvx-no-such-vendor.so could not be loaded: ", 0), 0u) << error;
    EXPECT_EQ(error, missing.Error());
    EXPECT_TRUE(present.Require({"getpid"}, error));
    EXPECT_EQ(error, "");
}

TEST(VendorLibrary, AMissingOneIsSaidOnTheOutputWithItsReason) {
    ::testing::internal::CaptureStdout();
    PI::Linux::SayMissing("plgx", "the X library libx.so", "libx.so could not be loaded: gone");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgx:  Initialize:  the X library libx.so is not installed (libx.so could not be "
              "loaded: gone)\n");
}

class VendorTool : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved = path != nullptr ? path : "";
        workingFolder = std::filesystem::current_path();
        for (const char* name : {"onpath", "set", "relative", "plain", "folder"}) {
            std::filesystem::create_directories(folder / name);
        }
        Tool("onpath/tool");
        Tool("set/tool");
        Tool("relative/tool");
        folder.Write("plain/tool", "not a program\n");
        std::filesystem::create_directories(folder / "folder/tool");
    }
    void TearDown() override {
        ::setenv("PATH", saved.c_str(), 1);
        std::filesystem::current_path(workingFolder);
    }

    void Tool(const std::string& name) {
        folder.Write(name, "#!/bin/sh\n");
        ::chmod((folder / name).c_str(), 0755);
    }

    VxTest::TempFolder folder{"vendortool"};
    std::string saved;
    std::filesystem::path workingFolder;
};

TEST_F(VendorTool, IsTakenFromItsSettingElseFromTheAbsoluteFoldersOfThePath) {
    const std::string root = folder.Path().string();
    const struct {
        std::string path;
        std::string setting;
        std::string found;
        std::string error;
    } cases[] = {
        {root + "/onpath", "", root + "/onpath/tool", ""},
        {root + "/plain:" + root + "/folder:" + root + "/onpath", "", root + "/onpath/tool", ""},
        {root + "/onpath", root + "/set", root + "/set/tool", ""},
        {root + "/onpath", root + "/plain", "", root + "/plain/tool is not there or cannot be run"},
        {root + "/plain:" + root + "/folder", "", "", "tool is not on PATH"},
        // A relative folder or an empty entry would be the service's working folder.
        {"relative::.", "", "", "tool is not on PATH"},
        {"", "", "", "tool is not on PATH"},
    };
    std::filesystem::current_path(folder.Path());
    for (const auto& c : cases) {
        ::setenv("PATH", c.path.c_str(), 1);
        std::string error = "old";
        EXPECT_EQ(PI::Linux::FindVendorTool("tool", c.setting, error), c.found) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

} // namespace
