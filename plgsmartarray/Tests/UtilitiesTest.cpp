// The library's shared utilities: checksums, trimming, number and letter texts, record
// de-duplication, byte order and the hexadecimal dump to a file.
#include "StorageCoreTestSupport.h"

#include "storc_utils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace StorageCoreTest;

namespace {

class Utilities : public PlatformTest {};

std::string Trimmed(const std::string& source, bool leading, bool trailing, bool any,
                    bool unprintable, char replacement) {
    char destination[32];
    _SA_CopyTrimmed(source.data(), source.size(), destination, sizeof(destination), leading,
                    trailing, any, unprintable, replacement);
    return destination;
}

std::string Dump(const std::vector<std::uint8_t>& bytes) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    _SA_HexDump(file, bytes.data(), bytes.size());
    std::fclose(file);
    std::string dump(text, size);
    std::free(text);
    return dump;
}

} // namespace

TEST_F(Utilities, ChecksumsMatchTheStandardCheckValues) {
    const std::string abc = "abc";
    const std::string check = "123456789";
    EXPECT_EQ(SA_ComputeCRC32(abc.data(), abc.size()), 0x352441C2u);
    EXPECT_EQ(SA_ComputeCRC32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(SA_ComputeCRC32(nullptr, 0), 0u);
    // CRC-8 of polynomial 0x07, initial value 0, no reflection, no final XOR.
    struct Case {
        std::vector<std::uint8_t> data;
        SA_BYTE crc;
    } cases[] = {{{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xF4},
                 {{0x01}, 0x07},
                 {{0x80}, 0x89},
                 {{0xFF}, 0xF3},
                 {{}, 0x00}};
    for (const Case& c : cases) {
        EXPECT_EQ(SA_ComputeCRC8(c.data.data(), c.data.size()), c.crc) << c.data.size();
    }
}

TEST_F(Utilities, TrimmedCopiesDropBlanksAndFilterCharacters) {
    struct Case {
        std::string source;
        bool leading, trailing, any, unprintable;
        char replacement;
        std::string expected;
    } cases[] = {
        {"  AB  ", true, true, true, true, 0, "AB"},
        {"      ", true, true, true, true, 0, ""},
        {"  AB  ", false, false, true, true, 0, "  AB  "},
        {"  A B\t\r\n", true, true, true, true, 0, "A B"},
        {std::string("AB\0\0", 4), false, false, true, true, 0, "AB"},
        {std::string("A\0B", 3), true, true, true, true, 0, "A"},
        {"a-b.c", true, true, false, true, '_', "a_b_c"},
        {"a-b.c", true, true, false, true, 0, "abc"},
        {"ab\x01", true, false, true, false, '?', "ab?"},
        {"ab\x01", true, true, true, false, '?', "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trimmed(c.source, c.leading, c.trailing, c.any, c.unprintable, c.replacement),
                  c.expected)
            << "'" << c.source << "'";
    }
    char small[3];
    _SA_CopyTrimmed("ABCDEF", 6, small, sizeof(small), true, true, true, true, 0);
    EXPECT_EQ(std::string(small, 3), "ABC");
}

TEST_F(Utilities, NumbersBecomeDigitsInEveryBase) {
    char buffer[65];
    EXPECT_STREQ(_SA_ToDecimal(1234, buffer), "1234");
    EXPECT_STREQ(_SA_ToDecimal(0, buffer), "0");
    EXPECT_STREQ(_SA_ToBinary(5, buffer), "101");
    EXPECT_STREQ(_SA_ToOctal(8, buffer), "10");
    EXPECT_STREQ(_SA_ToHex(0xBEEF, buffer), "BEEF");
    EXPECT_STREQ(_SA_ToBinary(std::numeric_limits<SA_QWORD>::max(), buffer),
                 std::string(64, '1').c_str());
    EXPECT_STREQ(_SA_UnsignedToString(35, buffer, 36), "Z");
    EXPECT_STREQ(_SA_UnsignedToString(3, buffer, 1), "111");
    std::strcpy(buffer, "kept");
    EXPECT_STREQ(_SA_UnsignedToString(3, buffer, 0), "kept");
    EXPECT_STREQ(_SA_SignedToDecimal(-42, buffer), "-42");
    EXPECT_STREQ(_SA_SignedToDecimal(std::numeric_limits<SA_INT64>::min(), buffer),
                 "-9223372036854775808");
}

TEST_F(Utilities, BytesBecomeUpperCaseHexOnlyWhenTheTextHoldsThem) {
    const SA_BYTE bytes[] = {0x0A, 0xFF, 0x00};
    char text[7];
    std::memset(text, 'x', sizeof(text));
    _SA_BytesToHexSafe(text, sizeof(text), bytes, 3);
    EXPECT_STREQ(text, "0AFF00");
    std::memset(text, 'x', sizeof(text));
    _SA_BytesToHexSafe(text, 6, bytes, 3);
    EXPECT_EQ(std::string(text, 7), "xxxxxxx");
    _SA_BytesToHex(text, bytes, 2);
    EXPECT_STREQ(text, "0AFF");
}

TEST_F(Utilities, TextsAreSearchedAndComparedWithoutRegardToCase) {
    EXPECT_TRUE(_SA_IsDecimalString("0123"));
    EXPECT_FALSE(_SA_IsDecimalString(""));
    EXPECT_FALSE(_SA_IsDecimalString("12a"));
    EXPECT_FALSE(_SA_IsDecimalString(nullptr));
    EXPECT_EQ(_SA_FindFirstOf("a,b;c", ";,", 0), 1);
    EXPECT_EQ(_SA_FindFirstOf("a,b;c", ";,", 2), 3);
    EXPECT_EQ(_SA_FindFirstOf("a,b;c", ";,", 5), -1);
    EXPECT_EQ(_SA_FindFirstOf("abc", "", 0), -1);
    EXPECT_EQ(_SA_FindFirstOfSafe("a,b", 1, ",", 1, 0), -1);
    EXPECT_EQ(_SA_CompareNoCase("Drive", "dRIVE"), 0);
    EXPECT_LT(_SA_CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(_SA_CompareNoCase("ab", "abc"), 0);
    EXPECT_GT(_SA_CompareNoCase("abc", "ab"), 0);
    EXPECT_EQ(_SA_CompareNoCaseN("abcX", "ABCY", 3), 0);
}

TEST_F(Utilities, LetterNamesCountInBijectiveBaseTwentySix) {
    struct Case {
        SA_DWORD number;
        const char* name;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const Case& c : cases) {
        char buffer[8];
        EXPECT_STREQ(SA_GetLetterName(buffer, c.number), c.name) << c.number;
    }
    char small[2];
    EXPECT_STREQ(SA_GetLetterNameSafe(small, sizeof(small), 702), "A");

    char label[20];
    EXPECT_TRUE(SA_GetDefaultLogicalDriveLabel(0, label, sizeof(label)));
    EXPECT_STREQ(label, "Logical Drive 1");
    EXPECT_TRUE(SA_GetDefaultLogicalDriveLabel(63, label, sizeof(label)));
    EXPECT_STREQ(label, "Logical Drive 64");
    EXPECT_FALSE(SA_GetDefaultLogicalDriveLabel(0, label, 19));
    EXPECT_FALSE(SA_GetDefaultLogicalDriveLabel(0, nullptr, 20));
}

TEST_F(Utilities, DivisorsMultiplesAndBitCounts) {
    EXPECT_EQ(_SA_LeastCommonMultiple(4, 6), 12u);
    EXPECT_EQ(_SA_LeastCommonMultiple(0, 6), 0u);
    EXPECT_EQ(_SA_GreatestCommonDivisor(12, 8), 4u);
    EXPECT_EQ(_SA_GreatestCommonDivisor(7, 7), 7u);
    EXPECT_EQ(_SA_GreatestCommonDivisor(1000000000000, 1), 1u);
    EXPECT_EQ(_SA_GreatestCommonDivisor(5, 0), 0u);
    const SA_BYTE bytes[] = {0xFF, 0x01, 0x80};
    EXPECT_EQ(_SA_CountSetBits(bytes, sizeof(bytes)), 10u);
    EXPECT_EQ(_SA_CountSetBits32(0xF0F0F0F0), 16);
}

TEST_F(Utilities, DuplicateRecordsGoToTheEndAndSurvivorsKeepTheirOrder) {
    struct Record {
        int key;
        int tag;
    };
    Record records[] = {{1, 0}, {2, 1}, {1, 2}, {3, 3}, {2, 4}, {1, 5}};
    SA_DWORD count = 6;
    _SA_RemoveDuplicateRecords(
        records, &count, sizeof(Record), [](const void* first, const void* later) {
            return static_cast<const Record*>(first)->key == static_cast<const Record*>(later)->key
                       ? 0
                       : 1;
        });
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(records[0].tag, 0);
    EXPECT_EQ(records[1].tag, 1);
    EXPECT_EQ(records[2].tag, 3);
    SA_DWORD zero = 0;
    _SA_RemoveDuplicateRecords(records, &zero, sizeof(Record), nullptr);
    EXPECT_EQ(zero, 0u);
}

TEST_F(Utilities, TheHostIsLittleEndianAndBigEndianMeansReversed) {
    EXPECT_EQ(SA_IsHostLittleEndian(), 1);
    EXPECT_EQ(SA_HostToBigEndian16(0x1234), 0x3412);
    EXPECT_EQ(SA_HostToBigEndian32(0x12345678), 0x78563412u);
    EXPECT_EQ(SA_HostToBigEndian64(0x0102030405060708), 0x0807060504030201u);
    EXPECT_EQ(SA_HostToLittleEndian32(0x12345678), 0x12345678u);
    EXPECT_EQ(SA_Swap16(0xABCD), 0xCDAB);
    EXPECT_EQ(SA_Swap64(SA_Swap64(0x0102030405060708)), 0x0102030405060708u);
}

TEST_F(Utilities, HexDumpsToAFileWidenTheOffsetColumnToTheLastLine) {
    std::vector<std::uint8_t> twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i) {
        twenty[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    EXPECT_EQ(Dump(twenty),
              "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |    | 0123456789ABCDEF\n"
              "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | -- | ----------------\n"
              "3F 3E 3D 3C 3B 3A 39 38 37 36 35 34 33 32 31 30 | 00 | 0123456789:;<=>?\n"
              "                                    43 42 41 40 | 10 | @ABC            \n");
    const std::vector<std::uint8_t> sixteen(16, 0x00);
    EXPECT_EQ(Dump(sixteen),
              "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |   | 0123456789ABCDEF\n"
              "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | - | ----------------\n"
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 0 | ................\n");
    EXPECT_EQ(Dump({}), "");
}

TEST_F(Utilities, LocalTimeIsConvertedUnderTheTimeLock) {
    const std::tm* converted = _SA_LocalTime(0);
    ASSERT_NE(converted, nullptr);
    std::tm copy = *converted;
    EXPECT_EQ(std::mktime(&copy), 0);
}
