// Tests of the event store file: records survive a crash that tears the last one, damage in the
// middle costs only the damaged record, the capacity drops the oldest records while numbers go
// on, a store made anew is read from its start, foreign files are left alone, and writers on
// several threads never share a number.
#include "EventLogFixture.h"
#include "Linux/TlxxEventStore_Linux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TLXX::Platform;

namespace {

constexpr const char* Source = "Velmaris RAID";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class EventStore : public EventLogFixture {
protected:
    uint32_t Append(CEventStoreWriter& writer, const std::string& text) {
        uint32_t number = 0;
        EXPECT_EQ(writer.Append(1700000000, 0x20002715, 4, Source, {text}, number), 0);
        return number;
    }

    // Record numbers and first strings of everything after the number, read in one go.
    std::vector<std::pair<uint32_t, std::string>> ReadAll(CEventStoreReader& reader,
                                                          uint32_t after = 0) {
        std::vector<std::pair<uint32_t, std::string>> records;
        std::vector<uint8_t> buffer(1 << 20);
        for (;;) {
            const CEventStoreRead read =
                reader.ReadAfter(after, buffer.data(), static_cast<uint32_t>(buffer.size()));
            EXPECT_EQ(read.m_Error, 0);
            if (read.m_BytesRead == 0) {
                return records;
            }
            CEventRecordView record;
            for (size_t at = 0; at < read.m_BytesRead; at += record.m_Length) {
                if (!DecodeEventRecord(buffer.data() + at, read.m_BytesRead - at, record)) {
                    ADD_FAILURE() << "a read handed out a record that does not decode";
                    return records;
                }
                records.emplace_back(record.m_RecordNumber, std::string(record.m_Strings.at(0)));
                after = record.m_RecordNumber;
            }
        }
    }

    std::vector<uint32_t> NumbersAfter(CEventStoreReader& reader, uint32_t after = 0) {
        std::vector<uint32_t> numbers;
        for (const auto& [number, text] : ReadAll(reader, after)) {
            numbers.push_back(number);
        }
        return numbers;
    }
};

} // namespace

TEST(EventRecord, RoundTripsAndRejectsAnyDamagedByte) {
    const std::vector<uint8_t> record =
        EncodeEventRecord(7, 1700000000, 0x20002715, 2, Source, {"a", "", "b\0cut"});
    CEventRecordView view;
    ASSERT_TRUE(DecodeEventRecord(record.data(), record.size(), view));
    EXPECT_EQ(view.m_Length, record.size());
    EXPECT_EQ(view.m_RecordNumber, 7u);
    EXPECT_EQ(view.m_TimeGenerated, 1700000000u);
    EXPECT_EQ(view.m_EventID, 0x20002715u);
    EXPECT_EQ(view.m_EventType, 2u);
    EXPECT_EQ(view.m_Source, Source);
    EXPECT_EQ(view.m_Strings, (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(record.size(), EventRecordLength(Source, {"a", "", "b"}));

    for (size_t at = 0; at < record.size(); ++at) {
        std::vector<uint8_t> damaged = record;
        damaged[at] ^= 0x40;
        EXPECT_FALSE(DecodeEventRecord(damaged.data(), damaged.size(), view)) << "byte " << at;
    }
    EXPECT_FALSE(DecodeEventRecord(record.data(), record.size() - 1, view));
    EXPECT_TRUE(
        EncodeEventRecord(1, 0, 0, 0, Source, {std::string(MAX_EVENT_RECORD_LENGTH, 'x')}).empty());
}

TEST_F(EventStore, ATornLastRecordIsIgnoredAndCutOffByTheNextWriter) {
    struct {
        const char* m_Name;
        size_t m_Cut;
        std::vector<uint8_t> m_Junk;
    } const cases[] = {
        {"cut inside the trailer", 3, {}},
        {"cut inside the text", 12, {}},
        {"half a header appended", 0, {40, 0, 0, 0, 'V', 'X'}},
        {"zeros appended", 0, std::vector<uint8_t>(300, 0)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(m_StorePath);
        CEventStoreWriter writer;
        ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0);
        Append(writer, "one");
        Append(writer, "two");
        Append(writer, "three");
        std::vector<uint8_t> bytes = ReadFile(m_StorePath);
        bytes.resize(bytes.size() - c.m_Cut);
        bytes.insert(bytes.end(), c.m_Junk.begin(), c.m_Junk.end());
        WriteFile(m_StorePath, bytes);

        const size_t expectedAfterCrash = c.m_Cut != 0 ? 2 : 3;
        CEventStoreReader reader;
        ASSERT_EQ(reader.Open(m_StorePath), 0);
        std::vector<uint8_t> buffer(512);
        const CEventStoreRead newest =
            reader.ReadNewest(buffer.data(), static_cast<uint32_t>(buffer.size()));
        CEventRecordView record;
        ASSERT_TRUE(DecodeEventRecord(buffer.data(), newest.m_BytesRead, record)) << c.m_Name;
        EXPECT_EQ(record.m_RecordNumber, expectedAfterCrash) << c.m_Name;
        EXPECT_EQ(NumbersAfter(reader).size(), expectedAfterCrash) << c.m_Name;

        Append(writer, "four");
        uint64_t validBytes = EVENT_STORE_HEADER_SIZE;
        for (const char* text : {"one", "two", "three", "four"}) {
            validBytes += EventRecordLength(Source, {text});
        }
        if (c.m_Cut != 0) {
            validBytes -= EventRecordLength(Source, {"three"});
        }
        EXPECT_EQ(std::filesystem::file_size(m_StorePath), validBytes)
            << c.m_Name << ": the torn bytes stay in the file";
        const auto records = ReadAll(reader);
        ASSERT_EQ(records.size(), expectedAfterCrash + 1) << c.m_Name;
        EXPECT_EQ(records.back(),
                  std::make_pair(uint32_t(expectedAfterCrash + 1), std::string("four")))
            << c.m_Name;
    }
}

TEST_F(EventStore, ADamagedRecordInTheMiddleCostsOnlyThatRecord) {
    CEventStoreWriter writer;
    ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0);
    for (const char* text : {"one", "two-two-two", "three"}) {
        Append(writer, text);
    }
    std::vector<uint8_t> bytes = ReadFile(m_StorePath);
    const std::string file(bytes.begin(), bytes.end());
    bytes[file.find("two-two-two") + 2] = 'X';
    WriteFile(m_StorePath, bytes);

    CEventStoreReader reader;
    ASSERT_EQ(reader.Open(m_StorePath), 0);
    EXPECT_EQ(NumbersAfter(reader), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(NumbersAfter(reader, 1), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Append(writer, "four"), 4u);
    EXPECT_EQ(NumbersAfter(reader), (std::vector<uint32_t>{1, 3, 4}));
}

TEST_F(EventStore, TheCapacityDropsTheOldestRecordsWhileNumbersGoOn) {
    constexpr uint64_t Capacity = 8192;
    CEventStoreWriter writer;
    ASSERT_EQ(writer.Open(m_StorePath, Capacity), 0);
    CEventStoreReader lagging;
    ASSERT_EQ(lagging.Open(m_StorePath), 0);
    for (uint32_t i = 1; i <= 10; ++i) {
        Append(writer, std::string(60, 'x'));
    }
    EXPECT_EQ(NumbersAfter(lagging).size(), 10u);
    for (uint32_t i = 11; i <= 400; ++i) {
        EXPECT_EQ(Append(writer, std::string(60, 'x')), i);
        EXPECT_LE(std::filesystem::file_size(m_StorePath), Capacity);
    }
    CEventStoreReader reader;
    ASSERT_EQ(reader.Open(m_StorePath), 0);
    const std::vector<uint32_t> kept = NumbersAfter(reader);
    ASSERT_FALSE(kept.empty());
    EXPECT_GT(kept.front(), 10u);
    EXPECT_EQ(kept.back(), 400u);
    for (size_t i = 1; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], kept[i - 1] + 1);
    }
    // A reader whose last record was dropped goes on with the oldest one left.
    EXPECT_EQ(NumbersAfter(lagging, 10), kept);
    // Nothing but the store is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Folder),
                            std::filesystem::directory_iterator()),
              2)
        << "the store and the test's socket";
}

TEST_F(EventStore, AStoreMadeAnewIsReadFromItsStart) {
    CEventStoreWriter writer;
    ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0);
    for (int i = 0; i < 5; ++i) {
        Append(writer, "old");
    }
    CEventStoreReader reader;
    ASSERT_EQ(reader.Open(m_StorePath), 0);
    EXPECT_EQ(NumbersAfter(reader).size(), 5u);

    std::filesystem::remove(m_StorePath);
    EXPECT_TRUE(NumbersAfter(reader, 5).empty());
    Append(writer, "new 1");
    for (int i = 2; i <= 7; ++i) {
        Append(writer, "new " + std::to_string(i));
    }
    const auto records = ReadAll(reader, 5);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records.front(), std::make_pair(uint32_t(1), std::string("new 1")));
}

TEST_F(EventStore, AFileThatIsNotAStoreIsLeftAlone) {
    const std::vector<uint8_t> foreign = {'#', ' ', 'n', 'o', 't', ' ', 'a',
                                          ' ', 's', 't', 'o', 'r', 'e', '\n'};
    WriteFile(m_StorePath, foreign);
    CEventStoreWriter writer;
    EXPECT_EQ(writer.Open(m_StorePath, 1 << 20), EBADMSG);
    CEventStoreReader reader;
    EXPECT_EQ(reader.Open(m_StorePath), EBADMSG);
    EXPECT_EQ(ReadFile(m_StorePath), foreign);
}

TEST_F(EventStore, CopiesLeftByACrashedWriterAreRemovedAtOpen) {
    CEventStoreWriter first;
    ASSERT_EQ(first.Open(m_StorePath, 1 << 20), 0);
    Append(first, "kept");
    first.Close();
    // What a writer killed inside a compaction or a header's creation leaves beside the store,
    // next to names that only look alike.
    const std::vector<std::string> stale = {m_StorePath + ".a1B2c3", m_StorePath + ".XXXXXX"};
    const std::vector<std::string> others = {m_StorePath + ".damaged", m_StorePath + ".a1B2c",
                                             m_StorePath + ".a1-2c3", m_Folder + "/other.a1B2c3"};
    for (const std::string& file : stale) {
        WriteFile(file, {'V', 'X'});
    }
    for (const std::string& file : others) {
        WriteFile(file, {'x'});
    }
    CEventStoreWriter writer;
    ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0);
    for (const std::string& file : stale) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    for (const std::string& file : others) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    EXPECT_EQ(Append(writer, "next"), 2u);
}

TEST_F(EventStore, AStoreCutInsideItsHeaderIsKeptAsideAndANewOneBegins) {
    for (const size_t cut :
         {size_t{1}, size_t{8}, size_t{16}, size_t{EVENT_STORE_HEADER_SIZE - 1}}) {
        std::filesystem::remove(m_StorePath + DAMAGED_STORE_SUFFIX);
        std::filesystem::remove(m_StorePath);
        {
            CEventStoreWriter writer;
            ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0);
            Append(writer, "lost");
            EXPECT_TRUE(writer.SetAsideFile().empty());
        }
        std::vector<uint8_t> bytes = ReadFile(m_StorePath);
        bytes.resize(cut);
        WriteFile(m_StorePath, bytes);

        // Nothing to read in it, and no error: its next writer replaces it.
        CEventStoreReader reader;
        ASSERT_EQ(reader.Open(m_StorePath), 0) << cut;
        EXPECT_TRUE(ReadAll(reader).empty()) << cut;

        CEventStoreWriter writer;
        ASSERT_EQ(writer.Open(m_StorePath, 1 << 20), 0) << cut;
        EXPECT_EQ(writer.SetAsideFile(), m_StorePath + DAMAGED_STORE_SUFFIX);
        EXPECT_EQ(ReadFile(writer.SetAsideFile()), bytes) << cut;
        EXPECT_EQ(Append(writer, "first of the new store"), 1u) << cut;
        const auto records = ReadAll(reader);
        ASSERT_EQ(records.size(), 1u) << cut;
        EXPECT_EQ(records[0].second, "first of the new store");

        CEventStoreWriter later;
        ASSERT_EQ(later.Open(m_StorePath, 1 << 20), 0);
        EXPECT_TRUE(later.SetAsideFile().empty()) << "the new store is sound";
    }
}

TEST_F(EventStore, WritersOnSeveralThreadsNeverShareANumber) {
    constexpr int Threads = 4, PerThread = 60;
    for (const uint64_t capacity : {uint64_t{1} << 20, uint64_t{6000}}) {
        std::filesystem::remove(m_StorePath);
        std::vector<std::thread> threads;
        std::vector<std::vector<uint32_t>> numbers(Threads);
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                CEventStoreWriter writer;
                ASSERT_EQ(writer.Open(m_StorePath, capacity), 0);
                for (int i = 0; i < PerThread; ++i) {
                    numbers[t].push_back(Append(writer, "thread " + std::to_string(t)));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::set<uint32_t> all;
        for (const auto& list : numbers) {
            all.insert(list.begin(), list.end());
        }
        EXPECT_EQ(all.size(), size_t{Threads * PerThread}) << capacity;
        EXPECT_EQ(*all.rbegin(), uint32_t{Threads * PerThread}) << capacity;
        CEventStoreReader reader;
        ASSERT_EQ(reader.Open(m_StorePath), 0);
        const std::vector<uint32_t> kept = NumbersAfter(reader);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back(), uint32_t{Threads * PerThread});
        EXPECT_EQ(kept.size(), kept.back() - kept.front() + 1) << "no gaps, no doubles";
    }
}
