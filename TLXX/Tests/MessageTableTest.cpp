// Tests of message tables: the event message table carried by vxbasex, damaged tables, insert
// sequences, and finding a library's table by its module name.
#include "Linux/TlxxEventLogSettings_Linux.h"
#include "Linux/TlxxMessageModule_Linux.h"
#include "TlxxMessageTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace TLXX;

TEST(EventMessageTable, HasThreeBlocksOf1107EntriesThatAllReadPercentOne) {
    constexpr auto image = BuildEventMessageTable();
    EXPECT_EQ(image.size(), 17752u);
    EXPECT_EQ(image[0], 3);

    CMessageTable table;
    ASSERT_EQ(Platform::LoadMessageTable(Platform::ModuleFilePath("vxbasex.dll"), table), 0);
    EXPECT_EQ(table.Size(), 1107u);
    for (const uint32_t event : {10000u, 10001u, 10352u, 10355u, 10540u, 10542u, 11108u, 11109u}) {
        const std::string* text = table.Find(0x20000000 | event);
        ASSERT_NE(text, nullptr) << event;
        EXPECT_EQ(*text, "%1\r\n");
    }
    for (const uint32_t event : {9999u, 10353u, 10354u, 10541u, 11110u}) {
        EXPECT_EQ(table.Find(0x20000000 | event), nullptr) << event;
    }
    EXPECT_EQ(table.Find(10005), nullptr) << "ids carry bit 29";
}

TEST(MessageTable, RejectsDamagedTables) {
    const auto image = BuildEventMessageTable();
    const std::vector<uint8_t> whole(image.begin(), image.end());
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> damage = {
        {"cut short", [](std::vector<uint8_t>& t) { t.resize(t.size() - 1); }},
        {"too many blocks", [](std::vector<uint8_t>& t) { t[0] = 200; }},
        {"low above high", [](std::vector<uint8_t>& t) { t[7] = 0x30; }},
        {"entry offset outside", [](std::vector<uint8_t>& t) { t[14] = 0xFF; }},
        {"entry length below 4", [](std::vector<uint8_t>& t) { t[40] = 2; }},
        {"unknown text flag", [](std::vector<uint8_t>& t) { t[42] = 7; }},
        {"no count", [](std::vector<uint8_t>& t) { t.resize(3); }},
    };
    for (const auto& [name, change] : damage) {
        std::vector<uint8_t> bytes = whole;
        change(bytes);
        CMessageTable table;
        EXPECT_FALSE(table.Parse(bytes.data(), bytes.size())) << name;
        EXPECT_EQ(table.Size(), 0u) << name;
    }
}

TEST(MessageTable, TurnsUtf16BeyondLatin1IntoQuestionMarks) {
    // One block, one id, one UTF-16 entry: U+00E9, U+20AC and the surrogate pair of U+1F600.
    std::vector<uint8_t> bytes = {1,    0,    0,    0,    1,    0,    0, 0, 1, 0,    0,
                                  0,    16,   0,    0,    0,    16,   0, 1, 0, 0xE9, 0,
                                  0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0, 0};
    CMessageTable table;
    ASSERT_TRUE(table.Parse(bytes.data(), bytes.size()));
    ASSERT_NE(table.Find(1), nullptr);
    EXPECT_EQ(*table.Find(1), "\xE9??");
}

TEST(MessageTable, FillsInsertSequences) {
    const std::vector<std::string> strings = {"ld1", "", "x", "4", "5", "6", "7", "8", "9", "ten"};
    struct {
        const char* m_Text;
        const char* m_Message;
    } const cases[] = {
        {"%1\r\n", "ld1\r\n"},
        {"LD %1 (%3)", "LD ld1 (x)"},
        {"[%2]", "[]"},
        {"%10 and %1", "ten and ld1"},
        {"100%% done%n", "100% done\r\n"},
        {"a%tb%rc%bd%.%!", "a\tb\rc d.!"},
        {"%1!-5s!|%1!.2s!|%3!5s!", "ld1  |ld|    x"},
        {"shown%0hidden", "shown"},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(FormatMessageText(c.m_Text, strings, message), 0) << c.m_Text;
        EXPECT_EQ(message, c.m_Message) << c.m_Text;
    }
    for (const char* bad : {"%11", "%1!d!", "%1!s", "%1!*s!"}) {
        std::string message;
        EXPECT_EQ(FormatMessageText(bad, strings, message), EINVAL) << bad;
    }
    std::string message;
    EXPECT_EQ(FormatMessageText("%1", {}, message), EINVAL) << "no strings, yet an insert";
}

TEST(MessageModule, FindsLibrariesByModuleNameAndReadsOnlyTheirTables) {
    const std::string folder = Platform::LibraryFolder();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/vxbasex.so")) << folder;
    EXPECT_EQ(Platform::ModuleFilePath("vxbasex.dll"), folder + "/vxbasex.so");
    EXPECT_EQ(Platform::ModuleFilePath("VXBASEX.DLL"), folder + "/VXBASEX.so");
    EXPECT_EQ(Platform::ModuleFilePath("vxbasex"), folder + "/vxbasex.so");
    EXPECT_EQ(Platform::ModuleFilePath("/opt/x/lib.so"), "/opt/x/lib.so");
    EXPECT_EQ(Platform::ModuleFilePath("/opt/x.d/lib"), "/opt/x.d/lib.so");

    CMessageTable table;
    EXPECT_EQ(Platform::LoadMessageTable(folder + "/missing.so", table), ENOENT);
    EXPECT_EQ(Platform::LoadMessageTable("/proc", table), EBADMSG) << "not a regular file";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(Platform::LoadMessageTable(self, table), ENOMSG);
    const std::string text = testing::TempDir() + "/not-a-library.so";
    std::ofstream(text) << "plain text, no ELF header at all, long enough to be read as one";
    EXPECT_EQ(Platform::LoadMessageTable(text, table), EBADMSG);
    std::filesystem::remove(text);
}
