// The icon images drawn for the client: every record of the icon table gets an image that the
// JDK's decoders read back pixel for pixel, and the states of each kind tell apart by their
// colours.
#include "RuiIconArt.h"

#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const FILES[] = {
#define RUI_ICON(index, name, file) file,
#include "RuiIcons.def"
#undef RUI_ICON
};

std::uint32_t Dot(const RUI::IconPixels& pixels) {
    return pixels[12 * RUI::ICON_SIZE + 12];
}

TEST(IconArt, EachKindShowsItsStatesInColoursThatTellApart) {
    const std::set<RUI::IconState> states = {RUI::IconState::OK, RUI::IconState::WARNING,
                                             RUI::IconState::FAILED, RUI::IconState::UNKNOWN};
    std::set<std::uint32_t> colors;
    for (RUI::IconState state : states)
        colors.insert(RUI::StateColor(state));
    EXPECT_EQ(colors.size(), states.size());
    struct Case {
        const char* file;
        RUI::IconState state;
    };
    const Case cases[] = {
        {"drive_ok_no.gif", RUI::IconState::OK},
        {"drive_warn_no.gif", RUI::IconState::WARNING},
        {"drive_fail_no.gif", RUI::IconState::FAILED},
        {"drivemiss_fail_no.gif", RUI::IconState::FAILED},
        {"raid_ok_no.gif", RUI::IconState::OK},
        {"raid_warn_no.gif", RUI::IconState::WARNING},
        {"raid_fail_no.gif", RUI::IconState::FAILED},
        {"net_init_no.gif", RUI::IconState::UNKNOWN},
        {"task_fail.gif", RUI::IconState::FAILED},
        {"task.gif", RUI::IconState::NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RUI::StateOfIconFile(c.file), c.state) << c.file;
        if (c.state != RUI::IconState::NONE) {
            EXPECT_EQ(Dot(RUI::DrawIcon(c.file)), RUI::StateColor(c.state)) << c.file;
        }
    }
    // The body of a kind's icons takes the state's colour too, not only the dot.
    const RUI::IconPixels ok = RUI::DrawIcon("drive_ok_no.gif");
    const RUI::IconPixels failed = RUI::DrawIcon("drive_fail_no.gif");
    EXPECT_EQ(ok[6 * RUI::ICON_SIZE + 5], RUI::StateColor(RUI::IconState::OK));
    EXPECT_EQ(failed[6 * RUI::ICON_SIZE + 5], RUI::StateColor(RUI::IconState::FAILED));
}

TEST(IconArt, EveryIconRecordsFileIsAnImageTheClientReadsBackAsDrawn) {
    std::string java;
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; java.empty() && std::getline(path, folder, ':');)
        if (::access((folder + "/java").c_str(), X_OK) == 0)
            java = folder + "/java";
    if (java.empty())
        GTEST_SKIP() << "no java to read the images with";
    VxTest::TempFolder folder("icons");
    std::vector<std::string> command = {java, VXPANEL_TEST_DATA "/IconCheck.java"};
    std::map<std::string, std::string> expected;
    for (const char* file : FILES) {
        const RUI::IconPixels pixels = RUI::DrawIcon(file);
        const std::vector<std::uint8_t> bytes = RUI::EncodeIcon(file, pixels);
        std::ofstream(folder.Path() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        command.push_back((folder.Path() / file).string());
        char line[64];
        // A transparent pixel reads back as 0 in any colour.
        std::snprintf(line, sizeof line, "16 16 %08x", (Dot(pixels) >> 24) == 0 ? 0u : Dot(pixels));
        expected[file] = line;
    }
    // The pictures the windows name, at their sizes.
    for (std::size_t i = 0; i < RUI::PICTURE_RECORD_COUNT; ++i) {
        const RUI::PICTURE_RECORD& record = RUI::PICTURE_RECORDS[i];
        const RUI::PICTURE picture = RUI::DrawPicture(record);
        ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(record.width * record.height));
        const std::vector<std::uint8_t> bytes = RUI::EncodeImage(record.path, picture);
        ASSERT_FALSE(bytes.empty()) << record.path;
        const std::string file = fs::path(record.path).filename().string();
        std::ofstream(folder.Path() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        command.push_back((folder.Path() / file).string());
        const int x = std::min(12, record.width - 1), y = std::min(12, record.height - 1);
        const std::uint32_t pixel = picture.pixels[static_cast<size_t>(y * record.width + x)];
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %08x", record.width, record.height,
                      (pixel >> 24) == 0 ? 0u : pixel);
        expected[file] = line;
    }
    int status = 0;
    std::istringstream lines(VxTest::Output(command, status));
    ASSERT_EQ(status, 0);
    size_t read = 0;
    for (std::string name, rest; lines >> name && std::getline(lines, rest); ++read) {
        EXPECT_EQ(rest.substr(1), expected[name]) << name;
    }
    EXPECT_EQ(read, std::size(FILES) + RUI::PICTURE_RECORD_COUNT);
}

// A picture holds more than the 64 KiB of one stored block of its PNG: the stream is cut into
// blocks that a decoder reads back whole (the login window's picture is such one).
TEST(IconArt, APictureLargerThanOneStoredBlockIsAValidPng) {
    RUI::PICTURE picture{200, 100, std::vector<std::uint32_t>(200 * 100, 0xFF336699)};
    picture.pixels.back() = 0xFFFF0000;
    const std::vector<std::uint8_t> png = RUI::EncodePng(picture);
    // Header, IHDR, IDAT with the zlib stream of 80,100 bytes of rows in two blocks, IEND.
    ASSERT_GT(png.size(), 80100u);
    const size_t zlib = 8 + 25 + 8;
    EXPECT_EQ(png[zlib + 2], 0) << "the first block is not the last";
    const size_t second = zlib + 2 + 5 + 0xFFFF;
    EXPECT_EQ(png[second], 1) << "the second block is the last";
    const unsigned length = png[second + 1] | (png[second + 2] << 8);
    EXPECT_EQ(length, 200u * 100u * 4u + 100u - 0xFFFFu);
}

} // namespace
