// The record kept in two files: each state a record can be found in between two runs is told and
// what it held comes from its copy; a file that cannot be read is left as it is; a write that
// neither file takes says so.
#include "TlxxAdminReport.h"
#include "TlxxKeptRecord.h"

#include "FullDisk.h"
#include "RecordDamage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TLXX::CKeptRecord;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string BODY = "next\t4\n1\th\tdisk\tSER-A\t\t-1\n2\th\tdisk\tSER-B\t\t-1\n";

class KeptRecordDamage : public ::testing::TestWithParam<VxTest::RecordDamage> {};

// The record damaged between two runs: the start tells it, naming the file, takes the copy's
// body, keeps what it found as "<file>.damaged" where it could read it, and the next write puts
// the record back, or leaves alone a file it could not read; the start after that finds it whole
// where it could be written.
TEST_P(KeptRecordDamage, IsToldAndWhatItHeldComesFromItsCopy) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "identities-7.txt";
    TLXX::TakeDamagedRecords();
    ASSERT_TRUE(CKeptRecord(file.string()).Write(BODY));
    VxTest::Damage(file, GetParam(),
                   {.garbling = VxTest::CDamageWay::Garbling::ONE_BIT_OF_THE_BODY,
                    .unreadable = VxTest::CDamageWay::Unreadable::LINK_LOOP,
                    .textOf = {}});

    CKeptRecord record(file.string());
    const CKeptRecord::CContent content = record.Read();
    EXPECT_TRUE(content.found);
    EXPECT_TRUE(content.whole);
    EXPECT_TRUE(content.rewrite);
    EXPECT_EQ(content.body, BODY);
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, file.string());
    EXPECT_EQ(told[0].problem, VxTest::KeptRecordProblem(GetParam()));
    EXPECT_NE(told[0].outcome.find("taken from " + file.string() + ".copy"), std::string::npos)
        << told[0].outcome;
    const bool leftAsItIs = fs::is_symlink(file) || fs::is_directory(file);
    // A file that can be read is kept as it was found and written again; one that cannot be read
    // is left as it is.
    const bool readable = GetParam() == VxTest::RecordDamage::EMPTIED ||
                          GetParam() == VxTest::RecordDamage::CUT ||
                          GetParam() == VxTest::RecordDamage::GARBLED;
    EXPECT_EQ(fs::exists(file.string() + ".damaged"), readable);
    EXPECT_EQ(told[0].outcome.find("left as it is") != std::string::npos, leftAsItIs);

    const std::string next = BODY + "3\th\tdisk\tSER-C\t\t-1\n";
    ASSERT_TRUE(record.Write(next));
    if (leftAsItIs) {
        EXPECT_TRUE(fs::is_symlink(file) || fs::is_directory(file));
    } else {
        EXPECT_NE(Read(file).find("SER-C"), std::string::npos);
    }
    const CKeptRecord::CContent again = CKeptRecord(file.string()).Read();
    EXPECT_EQ(again.body, next);
    EXPECT_EQ(TLXX::TakeDamagedRecords().size(), leftAsItIs ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(States, KeptRecordDamage, ::testing::ValuesIn(VxTest::RECORD_DAMAGES),
                         [](const auto& damage) { return VxTest::TestName(damage.param); });

// The copy damaged while the record reads whole is told too, and written again; both damaged:
// what the record still holds in whole lines is all there is, and the start says so.
TEST(KeptRecord, ADamagedCopyIsToldAndBothDamagedGiveWhatTheRecordStillHolds) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "diskNumbers.txt";
    TLXX::TakeDamagedRecords();
    ASSERT_TRUE(CKeptRecord(file.string()).Write("0 wwid:A\n1 wwid:B\n2 wwid:C\n"));
    std::ofstream(file.string() + ".copy", std::ios::trunc) << "0 wwid:A\n1 ww";
    {
        CKeptRecord record(file.string());
        const CKeptRecord::CContent content = record.Read();
        EXPECT_TRUE(content.whole);
        EXPECT_EQ(content.body, "0 wwid:A\n1 wwid:B\n2 wwid:C\n");
        const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, file.string() + ".copy");
        EXPECT_EQ(told[0].problem, "it is cut short");
    }
    const std::string whole = Read(file);
    std::ofstream(file, std::ios::trunc) << whole.substr(0, whole.find("2 wwid:C") + 3);
    CKeptRecord record(file.string());
    const CKeptRecord::CContent content = record.Read();
    EXPECT_TRUE(content.found);
    EXPECT_FALSE(content.whole);
    EXPECT_EQ(content.body, "0 wwid:A\n1 wwid:B\n");
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].outcome.find("neither it nor"), std::string::npos) << told[0].outcome;
}

// A record an earlier version wrote, without a check line and a copy, is taken as it stands, an
// emptied one too; no record at all is a first start, and nothing is told.
TEST(KeptRecord, AnEarlierVersionsRecordIsTakenAndNoneIsAFirstStart) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "diskNumbers.txt";
    TLXX::TakeDamagedRecords();
    CKeptRecord none(file.string());
    const CKeptRecord::CContent first = none.Read();
    EXPECT_FALSE(first.found);
    EXPECT_TRUE(first.body.empty());
    std::ofstream(file) << "0 wwid:A\n5 name:nvme0n1\n";
    const CKeptRecord::CContent earlier = CKeptRecord(file.string()).Read();
    EXPECT_TRUE(earlier.found);
    EXPECT_TRUE(earlier.whole);
    EXPECT_FALSE(earlier.rewrite);
    EXPECT_EQ(earlier.body, "0 wwid:A\n5 name:nvme0n1\n");
    std::ofstream(file, std::ios::trunc).flush();
    const CKeptRecord::CContent emptied = CKeptRecord(file.string()).Read();
    EXPECT_TRUE(emptied.found);
    EXPECT_TRUE(emptied.whole);
    EXPECT_FALSE(emptied.rewrite);
    EXPECT_TRUE(emptied.body.empty());
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
}

// A write that neither file takes (a full disk) says so and leaves both as they were; a write that
// only the copy takes (the record made immutable, here a folder in its place) holds, and the next
// start reads it; the newer of two whole files is the one read.
TEST(KeptRecord, AWriteHoldsWhenEitherFileTakesItAndTheNewerIsRead) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "identities-7.txt";
    CKeptRecord record(file.string());
    record.Read();
    ASSERT_TRUE(record.Write("one\n"));
    {
        const VxTest::CFullDisk full;
        errno = 0;
        EXPECT_FALSE(record.Write("two, longer than the disk takes\n"));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(CKeptRecord(file.string()).Read().body, "one\n");
    const std::string first = Read(file);
    fs::remove(file.string() + ".copy");
    fs::create_directory(file.string() + ".copy");
    ASSERT_TRUE(record.Write("three\n"));
    fs::remove(file.string() + ".copy");
    std::ofstream(file.string() + ".copy") << first;
    TLXX::TakeDamagedRecords();
    EXPECT_EQ(CKeptRecord(file.string()).Read().body, "three\n");
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
}

// A record whose owner told that it cannot be written (a full disk) is told written again by the
// first write that either file takes, once, as the owner's notice was told: on the console and for
// the core's event. A write after which nothing was told tells nothing.
TEST(KeptRecord, ARecordToldUnwrittenIsToldWrittenAgainOnce) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "mailBacklog.xml";
    CKeptRecord record(file.string());
    record.Read();
    TLXX::TakeDamagedRecords();
    ASSERT_TRUE(record.Write("one\n"));
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty());
    {
        const VxTest::CFullDisk full;
        ASSERT_FALSE(record.Write("two, longer than the disk takes\n"));
    }
    // The owner tells it, with what it keeps meanwhile.
    TLXX::NoteDamagedRecord({file.string(), "No space left on device", "kept in memory", true});
    ASSERT_EQ(TLXX::TakeDamagedRecords().size(), 1u);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(record.Write("three\n"));
    ASSERT_TRUE(record.Write("four\n"));
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, file.string());
    EXPECT_TRUE(told[0].writtenAgain);
    const std::string again = "vxservice: The record " + file.string() + " is written again.\n";
    EXPECT_EQ(console, again);
}

// A body written in pieces is read back whole by a start, under a generation above whatever either
// file held (another writer's too); one that the copy cannot take (a folder in its place) puts the
// record back as it was, and a body that does not end its line ends it.
TEST(KeptRecord, AStreamedWriteIsKeptInBothFilesOrNeither) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "snapshot.xml";
    const std::string temporary = (folder / "snapshot.tmp").string();
    ASSERT_TRUE(CKeptRecord(file.string()).Write("by another writer\n"));
    CKeptRecord other(file.string());
    other.Read();
    ASSERT_TRUE(other.Write("by another writer, later\n"));
    CKeptRecord record(file.string());
    {
        CKeptRecord::CStreamedWrite write(record, temporary);
        for (const char* piece : {"<a>", "\n  <b/>\n", "</a>"})
            ASSERT_TRUE(write.Write(piece, std::strlen(piece)));
        bool copyFailed = true;
        ASSERT_TRUE(write.Commit({}, copyFailed));
        EXPECT_FALSE(copyFailed);
    }
    const CKeptRecord::CFile written = CKeptRecord::Inspect(file.string());
    ASSERT_EQ(written.state, CKeptRecord::CFile::WHOLE);
    EXPECT_EQ(written.body, "<a>\n  <b/>\n</a>\n");
    EXPECT_EQ(written.generation, 3u);
    EXPECT_EQ(Read(file.string() + ".copy"), written.content);
    EXPECT_EQ(CKeptRecord(file.string()).Read().body, written.body);
    EXPECT_FALSE(fs::exists(temporary));

    fs::remove(file.string() + ".copy");
    fs::create_directory(file.string() + ".copy");
    {
        CKeptRecord::CStreamedWrite write(record, temporary);
        ASSERT_TRUE(write.Write("<c/>\n", 5));
        bool copyFailed = false;
        EXPECT_FALSE(write.Commit({}, copyFailed));
        EXPECT_TRUE(copyFailed);
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_EQ(Read(file), written.content);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(file.string() + ".prev"));
    EXPECT_FALSE(fs::exists(file.string() + ".copy.tmp"));
}

// A file of the record that does not take a write (a folder in its place) while the other does:
// told once as a record that cannot be written, naming it, and written again as soon as it can be
// (Mend), which is told too; until then the other file holds every write.
TEST(KeptRecord, AFileThatMissedAWriteIsToldOnceAndWrittenAgainOnceItCanBe) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "diskNumbers.txt";
    const std::string copy = file.string() + ".copy";
    CKeptRecord record(file.string(), "a disk is listed once its number is written");
    record.Read();
    ASSERT_TRUE(record.Write("0 wwid:A\n"));
    TLXX::TakeDamagedRecords();
    fs::remove(copy);
    fs::create_directory(copy);
    ASSERT_TRUE(record.Write("0 wwid:A\n1 wwid:B\n"));
    ASSERT_TRUE(record.Write("0 wwid:A\n1 wwid:B\n2 wwid:C\n"));
    EXPECT_TRUE(record.Behind());
    EXPECT_FALSE(record.Mend());
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, copy);
    EXPECT_TRUE(told[0].unwritten);
    EXPECT_NE(told[0].outcome.find("written again as soon as it can be"), std::string::npos)
        << told[0].outcome;
    fs::remove(copy);
    EXPECT_TRUE(record.Mend());
    EXPECT_FALSE(record.Behind());
    EXPECT_NE(Read(copy).find("2 wwid:C"), std::string::npos);
    // The record lost now: the copy holds the last write, not the one before the miss.
    fs::remove(file);
    EXPECT_EQ(CKeptRecord(file.string()).Read().body, "0 wwid:A\n1 wwid:B\n2 wwid:C\n");
    TLXX::TakeDamagedRecords();

    // Neither file takes it: told for each, with what that means for the owner.
    {
        const VxTest::CFullDisk full;
        EXPECT_FALSE(record.Write("0 wwid:A\n1 wwid:B\n2 wwid:C\n3 wwid:D, longer\n"));
    }
    const std::vector<TLXX::CDamagedRecord> neither = TLXX::TakeDamagedRecords();
    ASSERT_EQ(neither.size(), 2u);
    EXPECT_NE(neither[0].outcome.find("a disk is listed once its number is written"),
              std::string::npos)
        << neither[0].outcome;
}

// Both files of a record of ids replaced by folders: the start tells each, and a write that
// neither takes tells each as one that cannot be written, the record left as it is among them,
// once; the copy made a file again takes the next look's write and is told written again.
TEST(KeptRecord, BothFilesFoldersAreEachToldAsFoundAndAsUnwritten) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "identities-9.txt";
    const std::string copy = file.string() + ".copy";
    ASSERT_TRUE(CKeptRecord(file.string(), "the ids given hold for this run").Write(BODY));
    for (const std::string& path : {file.string(), copy}) {
        fs::remove(path);
        fs::create_directory(path);
    }
    TLXX::TakeDamagedRecords();
    CKeptRecord record(file.string(), "the ids given hold for this run");
    EXPECT_FALSE(record.Read().whole);
    const auto files = [](const std::vector<TLXX::CDamagedRecord>& told) {
        std::vector<std::string> named;
        for (const TLXX::CDamagedRecord& one : told) {
            named.push_back(one.file);
        }
        return named;
    };
    const std::vector<std::string> both{file.string(), copy};
    EXPECT_EQ(files(TLXX::TakeDamagedRecords()), both);
    EXPECT_FALSE(record.Write(BODY));
    EXPECT_FALSE(record.Write(BODY + "3\th\tdisk\tSER-C\t\t-1\n"));
    const std::vector<TLXX::CDamagedRecord> unwritten = TLXX::TakeDamagedRecords();
    EXPECT_EQ(files(unwritten), both);
    for (const TLXX::CDamagedRecord& one : unwritten) {
        EXPECT_TRUE(one.unwritten) << one.file;
    }
    EXPECT_EQ(unwritten.at(0).problem, "it is a folder");
    EXPECT_NE(unwritten.at(0).outcome.find("left as it is"), std::string::npos);
    fs::remove(copy);
    EXPECT_TRUE(record.Mend());
    const std::vector<TLXX::CDamagedRecord> again = TLXX::TakeDamagedRecords();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].file, copy);
    EXPECT_TRUE(again[0].writtenAgain);
    EXPECT_TRUE(fs::is_directory(file)); // left as it is for the run
}

// A file of a record of ids that a run could not write and that was made writable while the
// service was stopped: the start finds it whole but behind the other, writes it again at once and
// tells that, as the run before told it unwritten; the next write tells nothing more.
TEST(KeptRecord, AFileBehindTheOtherAtAStartIsToldWrittenAgain) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "diskNumbers.txt";
    const std::string copy = file.string() + ".copy";
    {
        CKeptRecord before(file.string(), "a disk is listed once its number is written");
        ASSERT_TRUE(before.Write("0 wwid:A\n"));
    }
    // What the last run left: its later writes in the record alone, the copy one behind.
    const std::string behind = Read(copy);
    {
        CKeptRecord before(file.string(), "a disk is listed once its number is written");
        before.Read();
        ASSERT_TRUE(before.Write("0 wwid:A\n1 wwid:B\n"));
    }
    std::ofstream(copy, std::ios::trunc | std::ios::binary) << behind;
    TLXX::TakeDamagedRecords();

    CKeptRecord record(file.string(), "a disk is listed once its number is written");
    const CKeptRecord::CContent content = record.Read();
    EXPECT_EQ(content.body, "0 wwid:A\n1 wwid:B\n");
    EXPECT_TRUE(content.rewrite);
    EXPECT_TRUE(TLXX::TakeDamagedRecords().empty()) << "nothing is told before it is written";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(record.Write(content.body));
    ASSERT_TRUE(record.Write(content.body + "2 wwid:C\n"));
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "vxservice: The record " + copy + " is written again.\n");
    const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, copy);
    EXPECT_TRUE(told[0].writtenAgain);
    EXPECT_EQ(Read(copy), Read(file));
}

// The images of the records, in a place the core names (here a map): a write hands its text to the
// image, which the core's call saves; both files lost, the start takes the image, newest of the
// three, and tells each file; an image the place does not take is told once and saved at a later
// call; a record with an image is never taken for an earlier version's.
TEST(KeptRecord, BothFilesLostTheStartTakesTheImageAndTellsEachFile) {
    const VxTest::TempFolder folder("kept-record");
    const fs::path file = folder / "identities-7.txt";
    std::map<std::string, std::string> place;
    bool refuse = false;
    TLXX::KeepRecordImagesIn(
        {.load =
             [&](const std::string& name, std::string& text, std::string&) {
                 text = place.count(name) != 0 ? place[name] : std::string();
                 return true;
             },
         .save =
             [&](const std::string& name, const std::string& text, std::string& error) {
                 if (refuse) {
                     error = "database is locked";
                     return false;
                 }
                 place[name] = text;
                 return true;
             },
         .where = "the test's database"});
    struct Reset {
        ~Reset() { TLXX::KeepRecordImagesIn({}); }
    } reset;
    {
        CKeptRecord record(file.string(), "the ids hold for this run");
        record.Read();
        ASSERT_TRUE(record.Write(BODY));
        EXPECT_TRUE(place.empty()) << "saved by the core's call, not by the write";
        TLXX::WriteRecordImages();
        ASSERT_EQ(place.count("identities-7.txt"), 1u);
        EXPECT_EQ(place["identities-7.txt"], Read(file));
        refuse = true;
        ASSERT_TRUE(record.Write(BODY + "3\th\tdisk\tSER-C\t\t-1\n"));
        TLXX::TakeDamagedRecords();
        TLXX::WriteRecordImages();
        TLXX::WriteRecordImages();
        const std::vector<TLXX::CDamagedRecord> untaken = TLXX::TakeDamagedRecords();
        ASSERT_EQ(untaken.size(), 1u);
        EXPECT_TRUE(untaken[0].unwritten);
        EXPECT_NE(untaken[0].file.find("the test's database"), std::string::npos);
        EXPECT_EQ(untaken[0].problem, "database is locked");
        refuse = false;
        TLXX::WriteRecordImages();
        EXPECT_EQ(place["identities-7.txt"], Read(file));
    }
    for (const VxTest::RecordDamage damage :
         {VxTest::RecordDamage::REMOVED, VxTest::RecordDamage::EMPTIED, VxTest::RecordDamage::CUT,
          VxTest::RecordDamage::FOLDER}) {
        SCOPED_TRACE(VxTest::Name(damage));
        for (const std::string& damaged : {file.string(), file.string() + ".copy"}) {
            VxTest::Damage(damaged, damage);
        }
        TLXX::TakeDamagedRecords();
        CKeptRecord record(file.string(), "the ids hold for this run");
        const CKeptRecord::CContent content = record.Read();
        EXPECT_TRUE(content.found);
        EXPECT_TRUE(content.whole);
        EXPECT_TRUE(content.rewrite);
        EXPECT_EQ(content.body, BODY + "3\th\tdisk\tSER-C\t\t-1\n");
        const std::vector<TLXX::CDamagedRecord> told = TLXX::TakeDamagedRecords();
        ASSERT_EQ(told.size(), 2u);
        for (const TLXX::CDamagedRecord& each : told) {
            EXPECT_NE(each.outcome.find("taken from its image in the test's database"),
                      std::string::npos)
                << each.outcome;
        }
        EXPECT_EQ(told[0].problem, VxTest::KeptRecordProblem(damage));
        // Mended for the next round.
        for (const std::string& damaged : {file.string(), file.string() + ".copy"}) {
            std::error_code error;
            fs::remove_all(damaged, error);
        }
        ASSERT_TRUE(record.Write(content.body));
        TLXX::WriteRecordImages();
    }
    const fs::path plain = folder / "mailBacklog.xml";
    ASSERT_TRUE(CKeptRecord(plain.string()).Write("<backlog/>\n"));
    TLXX::WriteRecordImages();
    EXPECT_EQ(place.count("mailBacklog.xml"), 0u);
}

} // namespace
