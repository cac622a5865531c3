// The snapshot files: their saves, the periodic snapshot task, the snapshot logger thread and
// the start-up's evaluation of the last snapshot (see MpxSnapshot.h).
#include "MpxSnapshot.h"

#include "MpxEarlierForms.h"
#include "MpxHosts.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"
#include "TlxxKeptRecord.h"

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

constexpr mode_t SNAPSHOT_MODE = 0600;
constexpr std::uint64_t SNAPSHOT_INTERVAL_MS = 600000;
constexpr std::uint64_t SNAPSHOT_RULE = RULE_NEVER_DISABLE | RULE_KIND_MINUTES;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// The temporary twin of a snapshot, written as the document is made: the text goes to the file in
// pieces of a buffer's size, opened at the first piece so that a save that writes nothing leaves
// the twin alone. A twin that was not written whole is removed; Commit moves a whole one over the
// snapshot. A kept snapshot ("snapshot.xml") is written through its kept record instead: the twin
// and the copy's twin at once, each with the check line, the copy moved into place after the file.
class CSnapshotTwin : public TLX::XML::xml_writer {
public:
    CSnapshotTwin(const std::string& temporary, const std::string& target, TLXX::CKeptRecord* kept)
        : m_Temporary(temporary), m_Target(target) {
        if (kept != nullptr) {
            m_Kept.emplace(*kept, temporary);
        }
    }
    CSnapshotTwin(const CSnapshotTwin&) = delete;
    CSnapshotTwin& operator=(const CSnapshotTwin&) = delete;
    ~CSnapshotTwin() override {
        if (m_Fd >= 0) {
            ::close(m_Fd);
            if (!m_Committed) {
                ::unlink(m_Temporary.c_str());
            }
        }
    }

    void write(const void* data, size_t size) override {
        if (m_Failed || (!m_Kept && m_Fd < 0 && !Open())) {
            return;
        }
        const char* bytes = static_cast<const char*>(data);
        if (m_Buffer.size() + size > BUFFER_SIZE && !Flush()) {
            return;
        }
        if (size >= BUFFER_SIZE) {
            Put(bytes, size);
        } else {
            m_Buffer.insert(m_Buffer.end(), bytes, bytes + size);
        }
    }

    // Makes the twin the snapshot; false when it was not written whole or could not be moved, or
    // when ready, run once the twin is written whole and synced, refused the move. copyFailed
    // says whether it was a kept snapshot's copy that could not be replaced.
    bool Commit(const std::function<bool()>& ready, bool& copyFailed) {
        copyFailed = false;
        if (m_Kept) {
            if (m_Failed || !Flush()) {
                return false;
            }
            m_Committed = m_Kept->Commit(ready, copyFailed);
            TLX_TRACE(TRC_PLUGIN_CALLS, "File %s rename() to %s error=%d", m_Temporary, m_Target,
                      m_Committed ? 0 : errno);
            return m_Committed;
        }
        if (m_Failed || (m_Fd < 0 && !Open()) || !Flush()) {
            return false;
        }
        if (ready) {
            // A full disk may refuse the blocks only when they are synced.
            if (::fsync(m_Fd) != 0) {
                TLX_TRACE(TRC_ERRORS, "File %s fsync() error=%d", m_Temporary, errno);
                return false;
            }
            if (!ready()) {
                return false;
            }
        }
        TLX_TRACE(TRC_PLUGIN_CALLS, "File %s write()", m_Temporary);
        m_Committed = TLX::Files::MoveIntoPlace(m_Fd, m_Temporary, m_Target);
        TLX_TRACE(TRC_PLUGIN_CALLS, "File %s rename() to %s error=%d", m_Temporary, m_Target,
                  m_Committed ? 0 : errno);
        return m_Committed;
    }

private:
    static constexpr std::size_t BUFFER_SIZE = 64 * 1024;

    bool Open() {
        m_Fd = ::open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, SNAPSHOT_MODE);
        TLX_TRACE(TRC_PLUGIN_CALLS, "File %s open()", m_Temporary);
        if (m_Fd < 0) {
            TLX_TRACE(TRC_ERRORS, "File %s open() error=%d", m_Temporary, errno);
            m_Failed = true;
            return false;
        }
        if (::fchmod(m_Fd, SNAPSHOT_MODE) != 0) {
            TLX_TRACE(TRC_ERRORS, "File %s fchmod() error=%d", m_Temporary, errno);
            m_Failed = true;
            return false;
        }
        m_Buffer.reserve(BUFFER_SIZE);
        return true;
    }

    bool Flush() {
        const bool written = Put(m_Buffer.data(), m_Buffer.size());
        m_Buffer.clear();
        return written;
    }

    bool Put(const char* data, std::size_t size) {
        if (m_Failed) {
            return false;
        }
        const bool written = m_Kept ? size == 0 || m_Kept->Write(data, size)
                                    : TLX::Files::WriteAll(m_Fd, data, size);
        if (!written) {
            TLX_TRACE(TRC_ERRORS, "File %s write() error=%d", m_Temporary, errno);
            m_Failed = true;
        }
        return !m_Failed;
    }

    const std::string m_Temporary;
    const std::string m_Target;
    std::optional<TLXX::CKeptRecord::CStreamedWrite> m_Kept;
    int m_Fd = -1;
    bool m_Failed = false;
    bool m_Committed = false;
    std::vector<char> m_Buffer;
};

// The kept record of "snapshot.xml" and its copy (m_SaveConfigLock, or the start before any save):
// the generation its saves go on from.
std::optional<TLXX::CKeptRecord> gSnapshotRecord;

TLXX::CKeptRecord& SnapshotRecord(const std::string& snapshot) {
    if (!gSnapshotRecord || gSnapshotRecord->File() != snapshot) {
        gSnapshotRecord.emplace(snapshot);
    }
    return *gSnapshotRecord;
}

// The snapshot file that this run must not write over (set by the start before its first save).
std::string gUnwritableSnapshot;

// The requests of KeepSnapshot so far, and the newest of them that a written snapshot covers
// (m_SaveConfigLock). A save of the snapshot counts the requests before it reads the tree, so it
// covers every request made before its count, and every change made before such a request.
std::atomic<std::uint64_t> gKeepRequests{0};
std::uint64_t gKeptRequests = 0;

// Whether the administrator was told that the snapshot cannot be written, until it is written
// again (m_SaveConfigLock).
bool gSnapshotWriteFailureTold = false;

// Tells once, while it lasts, that the snapshot (the file, or its copy when copyFailed) cannot be
// written: a change of the task list is refused then, and a restart would find the tasks of the
// last save.
void TellSnapshotWrite(const std::string& target, bool written, int fileError, bool copyFailed) {
    if (written) {
        gSnapshotWriteFailureTold = false;
        return;
    }
    if (fileError == 0 || gSnapshotWriteFailureTold) {
        return;
    }
    gSnapshotWriteFailureTold = true;
    TLXX::NoteDamagedRecord({copyFailed ? target + ".copy" : target, std::strerror(fileError),
                             "changes of the task list are refused, and the tasks' last runs are "
                             "not kept, until it can be saved",
                             true});
}

// The save of the snapshot that this thread runs, and the change it keeps (CKeptChange::Keep):
// its reads take the lists as the change shows them. The task list so shown is made once per
// save, at its first read, so that the properties of its tasks are read from the list that the
// save's topology copied; it lives in the save's frame. The thread's own values are plain
// pointers: one that a destructor ends would hold the core's library loaded for the life of every
// thread that saved once (the dispatcher's), so that a stop could not unload it and the next start
// in the process met the old run's state.
struct SNAPSHOT_READ;
thread_local SNAPSHOT_READ* t_SnapshotRead = nullptr;
thread_local const CListChange* t_KeptChange = nullptr;

struct SNAPSHOT_READ {
    SNAPSHOT_READ() { t_SnapshotRead = this; }
    ~SNAPSHOT_READ() { t_SnapshotRead = nullptr; }
    SNAPSHOT_READ(const SNAPSHOT_READ&) = delete;
    SNAPSHOT_READ& operator=(const SNAPSHOT_READ&) = delete;

    std::optional<std::vector<PI::CTask>> m_ShownTasks;
};

// The body of SaveConfig, SaveLocalConfig and KeepSnapshot; whether the file was written (or, for
// a request to keep, a save that began after the request has written it). A save that is not to
// keep a change is skipped while another of its kind runs.
bool SaveSnapshot(TLX::Threading::Native_OS::CCriticalSection& lock, const char* name,
                  const char* lockName, const std::string& stem, bool local, bool keep = false,
                  const std::function<bool()>& ready = {}) {
    TLX_TRACE(TRC_ENTRY, "ENTER %s()", name);
    // A core whose status tells that the machine must be rebooted still runs, and keeps what
    // its clients change.
    const bool running =
        gEcb.m_Status == STATUS_OPERATIONAL || (keep && gEcb.m_Status == STATUS_REBOOT_REQUIRED);
    if (!running) {
        TLX_TRACE(TRC_ENTRY, "LEAVE %s() - without write snapshot!", name);
        return false;
    }
    // A run without its settings runs without its plugins: its snapshot would report every
    // adapter and disk missing at the next start.
    if (gEcb.m_SettingsUnread) {
        TLX_TRACE(TRC_ENTRY, "LEAVE %s() - the settings file could not be read, no snapshot", name);
        return false;
    }
    // A snapshot that the start could not read is left as it is for its owner to mend.
    if (!local && !gUnwritableSnapshot.empty()) {
        TLX_TRACE(TRC_ENTRY, "LEAVE %s() - %s could not be read at the start, no snapshot", name,
                  gUnwritableSnapshot);
        return false;
    }
    const std::uint64_t request = keep ? ++gKeepRequests : 0;
    CSyncGuard sg;
    if (keep) {
        // A save under way may have read the tree before the change: the request waits for it.
        EnterLock(lock, sg, name, lockName);
        if (gKeptRequests >= request) {
            TLX_TRACE(TRC_ENTRY, "LEAVE %s() - a later save has written the change", name);
            return true;
        }
    } else {
        TLX_TRACE(TRC_LOCKS, "Before gEcb.%s.TryEnter(sg)", lockName);
        const unsigned taken = lock.TryEnter(sg);
        TLX_TRACE(TRC_LOCKS, "After gEcb.%s.TryEnter(sg)", lockName);
        if (taken != 1) {
            TLX_TRACE(TRC_ENTRY, "LEAVE %s() - because it is already locked", name);
            return false;
        }
    }
    const std::uint64_t covered = gKeepRequests.load();
    // The save reads the tree through an instance of its own that is no client: it neither holds
    // the core's run open nor restarts the idle stop's delay, as a client's instance would.
    IMPX_IMPL instance;
    const std::string temporary = SnapshotPath(stem + ".tmp");
    const std::string target = SnapshotPath(stem + ".xml");
    TLX_TRACE(TRC_PLUGIN_CALLS, "%s: WriteConfiguration ()", name);
    std::uint64_t hosts = 0;
    TLX::Threading::CThrowState ts;
    bool written = false;
    int fileError = 0;
    bool copyFailed = false;
    try {
        const SNAPSHOT_READ reading;
        written = WriteSnapshotFile(instance, temporary, target, gEcb.m_SystemObject.GetID(), local,
                                    &hosts, &fileError, ready,
                                    local ? nullptr : &SnapshotRecord(target), &copyFailed);
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "pMPX_IMPL->WriteConfiguration failed!\n\n%s\n",
                  TLX::Threading::CCurrentThread().GetErrorLog());
    }
    if (!local) {
        TellSnapshotWrite(target, written, fileError, copyFailed);
    }
    // The count changes once, to what the file now holds: a topology read compares it with the
    // hosts to ask for the next save, so a half-counted value, another document's count (a
    // client's backup, the local snapshot) or a file that was not written would lose or repeat
    // that save.
    if (written && !local) {
        gEcb.m_SnapshotHostCount = hosts;
        gKeptRequests = std::max(gKeptRequests, covered);
    }
    // The save's read wrote no rows; now that the file holds the lists, the rows follow them (a
    // task that went with its object, a run's results), as the core's lists stand.
    if (written) {
        IMPX_IMPL::WriteCoreRows();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE %s()", name);
    return written;
}

// Parses the text of the file at path into the document; false, with why in the trace and, when
// given, in problem, when it is no well-formed document.
bool ParseText(const std::string& path, const std::string& text, TLX::XML::xml_document& document,
               std::string* problem = nullptr) {
    const TLX::XML::xml_parse_result parsed = document.load_string(text.c_str());
    if (parsed) {
        return true;
    }
    TLX_TRACE(TRC_ERRORS, "%s is no well-formed XML document: %s at offset %d", path,
              parsed.description(), static_cast<long long>(parsed.offset));
    if (problem != nullptr) {
        *problem = std::string("it is no well-formed XML document (") + parsed.description() +
                   " at offset " + std::to_string(parsed.offset) + ")";
    }
    return false;
}

// Loads the file; false when it is missing or not well-formed, with why in the trace and, when
// the file is there, in problem.
bool LoadDocument(const std::string& path, TLX::XML::xml_document& document,
                  std::string* problem = nullptr) {
    std::string why;
    struct stat info {};
    std::string text;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            why = std::string("it cannot be reached (") + std::strerror(errno) + ")";
        }
        TLX_TRACE(TRC_DETAILS, "%s cannot be read: %s", path, std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        why = "it is no file but a folder or another kind of entry";
    } else if (!ReadFile(path, text)) {
        why = std::string("it cannot be read (") + std::strerror(errno) + ")";
    } else {
        return ParseText(path, text, document, problem);
    }
    if (!why.empty()) {
        TLX_TRACE(TRC_ERRORS, "%s: %s", path, why);
    }
    if (problem != nullptr) {
        *problem = why;
    }
    return false;
}

// A copy of a snapshot, with the snapshot's mode.
void CopySnapshot(const std::string& from, const std::string& to) {
    std::string text;
    if (!ReadFile(from, text) || !TLX::Files::ReplaceFileWhole(to, text)) {
        TLX_TRACE(TRC_ERRORS, "copy %s -> %s failed error=%d", from, to, errno);
    }
}

std::string RotatedPath(std::uint32_t number) {
    return SnapshotPath("snapshot" + std::to_string(number) + ".xml");
}

// Shifts the rotated copies one place up (the oldest goes) and copies the snapshot to number 1.
void RotateSnapshots(const std::string& snapshot) {
    std::uint32_t count = 10;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "EvalSnapshot()", "gEcb.m_ConfigLock");
        count = gEcb.m_FileRotate;
    }
    // A hand-edited count below 1 keeps one copy.
    count = std::clamp<std::uint32_t>(count, 1, 10);
    if (Exists(RotatedPath(count))) {
        ::unlink(RotatedPath(count).c_str());
    }
    for (std::uint32_t i = count - 1; i >= 1; --i) {
        if (Exists(RotatedPath(i))) {
            ::rename(RotatedPath(i).c_str(), RotatedPath(i + 1).c_str());
        }
    }
    TLX_TRACE(TRC_DETAILS, "before copy %s -> %s", snapshot, RotatedPath(1));
    CopySnapshot(snapshot, RotatedPath(1));
}

std::uint64_t DecimalOrZero(const char* text) {
    const std::string s = text;
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoull(s);
}

// A number the snapshot keeps (a host's number, the count of numbers given); none for an attribute
// that is missing or holds anything else than the decimal digits of one.
std::optional<std::uint64_t> KeptNumber(const char* text) {
    const std::string s = text;
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(s);
}

// Calls visit with every task element of the document, in document order.
template <class Visit>
void ForEachTaskElement(const TLX::XML::xml_document& document, Visit visit) {
    for (const TLX::XML::xpath_node& node : document.select_nodes("//*")) {
        const TLX::XML::xml_node element = node.node();
        std::int32_t type = 0;
        ObjectTypeFromElementName(element.name(), type);
        if (type == PI::OBJ_TASK) {
            visit(element);
        }
    }
}

// Hands the configurable tasks of the document to CompareTaskConfiguration.
void RestoreTasks(const TLX::XML::xml_document& document) {
    ForEachTaskElement(document, [](const TLX::XML::xml_node& element) {
        // Every task's element carries the counter, the core's own tasks' too: the highest
        // number given stays given when its task was deleted.
        const std::uint64_t counter =
            DecimalOrZero(element.attribute(TASK_COUNTER_ATTRIBUTE).value());
        const std::uint64_t number =
            DecimalOrZero(element.attribute(TASK_NUMBER_ATTRIBUTE).value());
        const std::uint64_t last =
            DecimalOrZero(element.attribute(TASK_LAST_TIME_ATTRIBUTE).value());
        const std::uint64_t errors =
            DecimalOrZero(element.attribute(TASK_ERRORS_ATTRIBUTE).value());
        const std::uint64_t objectType =
            DecimalOrZero(element.attribute(TASK_OBJECT_TYPE_ATTRIBUTE).value());
        IMPX_IMPL::KeepTaskNumbers(counter, number);
        std::string name, uniqueId, path;
        std::uint64_t operation = 0, rule = 0, every = 0, start = 0;
        bool configurable = false;
        bool stop = false;
        // Its object did not offer its operation in the last run either, which told it so.
        bool notOffered = false;
        for (const TLX::XML::xml_attribute& attribute : element.attributes()) {
            const std::string a = attribute.name();
            const char* value = attribute.value();
            if (PI::CPluginHelper::MatchNLS(a, PI::PROP_NAME, true)) {
                name = value;
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_CONFIGURABILITY, true)) {
                configurable = PI::CPluginHelper::MatchNLS(value, PI::VAL_CAN_BE_CONFIGURED, false);
                stop = !configurable;
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_OBJECT_ID, true)) {
                uniqueId = value;
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_OBJECT, true)) {
                path = value;
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_TARGET_ID, true)) {
                operation = DecimalOrZero(value);
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_RULE_TYPE, true)) {
                rule = DecimalOrZero(value);
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_RULE_EVERY, true)) {
                every = DecimalOrZero(value);
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_STARTTIME, true)) {
                start = DecimalOrZero(value);
            } else if (PI::CPluginHelper::MatchNLS(a, PI::PROP_STATUS, true)) {
                notOffered = PI::CPluginHelper::MatchNLS(value, PI::VAL_NOT_SUPPORTED, false);
            }
            if (stop) {
                break;
            }
        }
        if (configurable) {
            IMPX_IMPL::CompareTaskConfiguration(
                name, uniqueId, path, static_cast<std::int32_t>(operation), rule,
                static_cast<std::int32_t>(every), start, "", number, last,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(errors, TASK_ERROR_LIMIT + 1)),
                objectType <= INT32_MAX ? static_cast<std::int32_t>(objectType) : 0, notOffered);
        }
    });
}

// The highest task number that the document's tasks say has been given: their counters and
// their own numbers, as the restore keeps them.
std::uint64_t GivenTaskNumbers(const TLX::XML::xml_document& document) {
    std::uint64_t given = 0;
    ForEachTaskElement(document, [&given](const TLX::XML::xml_node& element) {
        given = std::max(given, DecimalOrZero(element.attribute(TASK_COUNTER_ATTRIBUTE).value()));
        const std::uint64_t number =
            DecimalOrZero(element.attribute(TASK_NUMBER_ATTRIBUTE).value());
        if (number >= TASK_FIRST_NUMBER) {
            given = std::max(given, number - TASK_FIRST_NUMBER + 1);
        }
    });
    return given;
}

// Task numbers passed over after a snapshot that was lost: those given after its newest copy was
// made, whose tasks (a client holds their REST ids) the copy does not know.
constexpr std::uint64_t LOST_TASK_NUMBERS = 256;

// The last run's snapshot as the start takes it, from "snapshot.xml" and its copy
// ("snapshot.xml.copy", both written by every save, each with its check line): the newer that reads
// whole; a file without a check line that is a whole document is an earlier version's, the last
// written, and taken as it stands (its interrupted save's twin when the file is not there). A file
// that is there but cannot be read whole, or is missing while the other is there, is told once, on
// the console, in the system event log and as an event, with what the start takes instead, and is
// written again by the start's save; with neither, the newest rotated copy that reads whole is
// taken, and task numbers go on above those of every copy and a block beyond them. A snapshot that
// cannot be read at all (or is no file) is left as it is: no save of this run writes over it.
struct CLastRun {
    TLX::XML::xml_document m_Document;
    bool m_Found = false;
    // Neither the file nor its copy read whole: the tasks came from a rotated copy, or none.
    bool m_Damaged = false;
    // The first task number that no copy can vouch for has not been given.
    std::uint64_t m_GivenNumbers = 0;
    // The file the tasks came from: the snapshot, its twin, its copy or a rotated copy.
    std::string m_Taken;
    // The file and its copy are to be written at once: one of them was damaged or missing, or the
    // file is an earlier version's.
    bool m_Rewrite = false;
};

std::string gSnapshotToldFor;

// A file of the snapshot without a check line that is a whole document: an earlier version wrote
// it (one of this version's that lost its check line and nothing more holds a whole document as
// well).
bool EarlierSnapshot(const std::string& path, const TLXX::CKeptRecord::CFile& file,
                     TLX::XML::xml_document& document) {
    if (!file.HasContent() || file.state == TLXX::CKeptRecord::CFile::WHOLE ||
        file.state == TLXX::CKeptRecord::CFile::EMPTY ||
        file.content.find("\n#kept\t") != std::string::npos) {
        return false;
    }
    return ParseText(path, file.content, document);
}

void ReadLastRun(CLastRun& run, bool tell) {
    using CFile = TLXX::CKeptRecord::CFile;
    const std::string snapshot = SnapshotPath("snapshot.xml");
    const std::string copyPath = snapshot + ".copy";
    const std::string temporary = SnapshotPath("snapshot.tmp");
    gUnwritableSnapshot.clear();
    CFile record = TLXX::CKeptRecord::Inspect(snapshot);
    const CFile copy = TLXX::CKeptRecord::Inspect(copyPath);
    if (record.state == CFile::ABSENT) {
        TLX_TRACE(TRC_DETAILS, "%s cannot be read: %s", snapshot, std::strerror(ENOENT));
    }
    std::string recordPath = snapshot;
    TLX::XML::xml_document earlier;
    bool recordEarlier = EarlierSnapshot(snapshot, record, earlier);
    if (record.state == CFile::ABSENT) {
        // A save interrupted between its twin and the rename of an earlier version, which removed
        // the file first.
        const CFile twin = TLXX::CKeptRecord::Inspect(temporary);
        if (twin.state == CFile::WHOLE || EarlierSnapshot(temporary, twin, earlier)) {
            recordEarlier = twin.state != CFile::WHOLE;
            record = twin;
            recordPath = temporary;
        }
    }
    if (tell) {
        SnapshotRecord(snapshot).Take(record, copy);
    }
    const bool recordWhole = record.state == CFile::WHOLE || recordEarlier;
    const bool copyWhole = copy.state == CFile::WHOLE;
    // The newer of the two; an earlier version's file is the last written, since no earlier
    // version writes the copy.
    const bool takeCopy =
        copyWhole && (!recordWhole || (!recordEarlier && copy.generation > record.generation));
    if (recordWhole && !takeCopy) {
        if (recordEarlier) {
            run.m_Document.reset(earlier);
            run.m_Found = true;
        } else {
            run.m_Found = ParseText(recordPath, record.body, run.m_Document);
        }
        run.m_Taken = recordPath;
    } else if (takeCopy) {
        run.m_Found = ParseText(copyPath, copy.body, run.m_Document);
        run.m_Taken = copyPath;
    }
    // The copy is this version's: an earlier version's snapshot stands without one.
    const bool copyMissing = copy.state == CFile::ABSENT && record.state == CFile::WHOLE;
    run.m_Rewrite = recordEarlier || record.Damaged() || copy.Damaged() || copyMissing ||
                    (record.state == CFile::ABSENT && copy.state != CFile::ABSENT);
    std::string rotated;
    std::uint64_t given = 0;
    bool copies = false;
    if (!run.m_Found) {
        // Every copy a rotation may have left, also beyond a count lowered since.
        for (std::uint32_t n = 1; n <= 10; ++n) {
            TLX::XML::xml_document older;
            if (!LoadDocument(RotatedPath(n), older)) {
                continue;
            }
            copies = true;
            given = std::max(given, GivenTaskNumbers(older));
            if (rotated.empty()) {
                rotated = RotatedPath(n);
                run.m_Document.reset(older);
                run.m_Found = true;
            }
        }
        if (record.state == CFile::ABSENT && copy.state == CFile::ABSENT && !copies) {
            // Neither the file nor a copy: the installation's first start.
            return;
        }
        run.m_Damaged = true;
        run.m_Taken = rotated;
        run.m_GivenNumbers = given + LOST_TASK_NUMBERS;
    }
    // A file that cannot be read at all is left as it is for its owner to mend, and no change
    // can be kept in both files meanwhile.
    const bool unreadable = record.state == CFile::UNREADABLE && recordPath == snapshot;
    const bool copyUnreadable = copy.state == CFile::UNREADABLE;
    if (unreadable) {
        gUnwritableSnapshot = snapshot;
    } else if (copyUnreadable) {
        gUnwritableSnapshot = copyPath;
    }
    const std::string leftAsItIs = "; the file is left as it is, and changes of the task list are "
                                   "refused until it can be read and the service is started again";
    const bool recordTold = recordPath == snapshot && !recordEarlier &&
                            (record.Damaged() || (record.state == CFile::ABSENT &&
                                                  (copy.state != CFile::ABSENT || copies)));
    const bool copyTold = copy.Damaged() || copyMissing;
    if (!tell) {
        return;
    }
    // Told once for what one start found: a start in the same process after an idle stop reads
    // the files again.
    if (!recordTold && !copyTold) {
        gSnapshotToldFor.clear();
        return;
    }
    if (gSnapshotToldFor == snapshot) {
        return;
    }
    gSnapshotToldFor = snapshot;
    const std::string goesOn =
        run.m_Damaged
            ? (rotated.empty()
                   ? "no copy of it reads whole, and the start has no task or host of the last run"
                   : "the tasks and hosts of the last run are taken from " + rotated +
                         ", the newest copy that reads whole") +
                  ", and task numbers go on from " +
                  std::to_string(run.m_GivenNumbers + TASK_FIRST_NUMBER) +
                  ", above every number a copy holds and a block beyond"
            : "the tasks and hosts of the last run are taken from " + run.m_Taken;
    // Each damaged or missing file is told with what the start goes on with, and kept as it was
    // found where it can be read.
    const auto told = [&](const std::string& path, const CFile& file, const std::string& outcome) {
        const std::string kept = file.HasContent() ? TLXX::KeepDamagedCopy(path) : std::string();
        TLXX::NoteDamagedRecord(
            {path, file.Problem(),
             outcome + (kept.empty() ? "" : "; a copy of it is kept as " + kept)});
    };
    if (recordTold) {
        told(snapshot, record, goesOn + (unreadable ? leftAsItIs : ""));
    }
    if (copyTold) {
        told(copyPath, copy,
             (recordWhole ? "what it held is taken from " + recordPath : goesOn) +
                 (copyUnreadable ? leftAsItIs
                  : recordWhole  ? ", and it is written again"
                                 : ""));
    }
}

void BindTasks() {
    CSyncGuard objects;
    EnterLock(gEcb.m_CurrentObjectsLock, objects, "EvalSnapshot()", "gEcb.m_CurrentObjectsLock");
    CSyncGuard tasks;
    EnterLock(gEcb.m_TasksLock, tasks, "EvalSnapshot()", "gEcb.m_TasksLock");
    for (PI::CTask& task : gEcb.m_Tasks) {
        IMPX_IMPL::SetTaskObjectIDInternal(task);
    }
}

PI::CProperty TextProperty(std::int32_t id, const std::string& value, std::int32_t help,
                           std::uint64_t minimum, std::uint64_t maximum) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    property.SetHelpPathID(help);
    property.SetMinStringLength(minimum);
    property.SetMaxStringLength(maximum);
    return property;
}

int PortOf(const std::string& text) {
    if (text.empty()) {
        return 5989;
    }
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(text);
}

// The fields of a "Host" element, with the defaults of a missing attribute: an empty one is a
// field kept empty (a host without a user name stays without one across a restart).
HostFields FieldsOf(const TLX::XML::xml_node& element) {
    const auto attribute = [&](const char* name, const std::string& fallback) {
        const TLX::XML::xml_attribute held = element.attribute(name);
        return held ? std::string(held.as_string()) : fallback;
    };
    HostFields fields;
    fields.name = attribute("Name", "");
    fields.address = attribute("IPaddress", "");
    fields.port = PortOf(attribute("Portnumber", ""));
    fields.user = attribute("Username", "root");
    fields.password = attribute("Password", "");
    fields.hostCertificate = attribute("Hostcertificate", "");
    fields.clientCertificate = attribute("Clientcertificate", "");
    fields.clientKeyFile = attribute("Clientkeyfile", "");
    fields.comment = attribute("Comment", "");
    fields.fqdn = attribute("Fullyqualifieddomainname", "");
    return fields;
}

// A host's password as the file holds it, in the form the core keeps (PresentPassword), an
// earlier form noted for the tell when the file is named. Installation secrets that cannot be read
// leave it as written, so that no password is lost; the next start takes it up.
std::string TakenUpPassword(const std::string& file, const std::string& host,
                            const std::string& written) {
    TLX::Threading::CThrowState ts;
    try {
        bool earlier = false, clear = false;
        std::string present = PresentPassword(written, earlier, clear);
        if (earlier && !file.empty()) {
            NoteEarlierPassword(file, host, clear);
        }
        return present;
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        TLX_TRACE(TRC_ERRORS,
                  "The password of the remote host %s in %s is kept as it is written: "
                  "the installation's secrets cannot be read",
                  host, file);
        return written;
    }
}

// Whether the text of a snapshot holds a password attribute that is neither empty nor a stored
// form: a look through the text, which spares a start the parse of copies that hold none.
bool HoldsEarlierPassword(const std::string& text) {
    static const std::string attribute = " Password=\"";
    for (std::size_t at = text.find(attribute); at != std::string::npos;
         at = text.find(attribute, at + 1)) {
        const std::size_t value = at + attribute.size();
        if (text.compare(value, 1, "\"") != 0 && text.compare(value, 5, "ENC1(") != 0) {
            return true;
        }
    }
    return false;
}

// The numbered copies of the snapshots an earlier release wrote hold the hosts' passwords as that
// release wrote them: each copy is written again with them taken up, so that no copy keeps one
// in an earlier form. Every copy a rotation may have left, also beyond a count lowered since.
void TakeUpCopiedPasswords() {
    for (std::uint32_t n = 1; n <= 10; ++n) {
        const std::string path = RotatedPath(n);
        std::string held;
        TLX::XML::xml_document document;
        if (!Exists(path) || !ReadFile(path, held) || !HoldsEarlierPassword(held) ||
            !ParseText(path, held, document)) {
            continue;
        }
        bool changed = false;
        for (const TLX::XML::xpath_node& node : document.select_nodes("//Host")) {
            TLX::XML::xml_attribute password = node.node().attribute("Password");
            const std::string written = password.as_string();
            const std::string present =
                TakenUpPassword(path, node.node().attribute("Name").as_string(), written);
            if (present != written) {
                password.set_value(present.c_str());
                changed = true;
            }
        }
        if (!changed) {
            continue;
        }
        std::string text;
        TLX::XML::xml_writer_string writer(text);
        document.save(writer, "\t", TLX::XML::format_default, TLX::XML::encoding_auto);
        if (!TLX::Files::ReplaceFileWhole(path, text)) {
            TLX_TRACE(TRC_ERRORS, "%s not written with the passwords taken up: error=%d", path,
                      errno);
        }
    }
}

} // namespace

bool WriteSnapshotFile(IMPX& instance, const std::string& temporary, const std::string& target,
                       std::uint64_t objectId, bool local, std::uint64_t* hosts, int* fileError,
                       const std::function<bool()>& ready, TLXX::CKeptRecord* kept,
                       bool* copyFailed) {
    CSnapshotTwin twin(temporary, target, kept);
    if (fileError != nullptr) {
        *fileError = 0;
    }
    if (copyFailed != nullptr) {
        *copyFailed = false;
    }
    if (WriteConfiguration(instance, twin, objectId, local, hosts) != PI::ERR_SUCCESS) {
        return false;
    }
    // A change that ready refuses is no failure of the file.
    bool refused = false;
    const std::function<bool()> guarded =
        ready ? std::function<bool()>([&ready, &refused] { return ready() || !(refused = true); })
              : std::function<bool()>();
    bool copy = false;
    const bool committed = twin.Commit(guarded, copy);
    if (!committed && !refused && fileError != nullptr) {
        *fileError = errno != 0 ? errno : EIO;
    }
    if (copyFailed != nullptr) {
        *copyFailed = copy && !committed && !refused;
    }
    return committed;
}

bool ReadingForSnapshot() {
    return t_SnapshotRead != nullptr;
}

std::vector<PI::CTask>& ShownTasks() {
    if (t_SnapshotRead == nullptr || t_KeptChange == nullptr || !t_KeptChange->m_Tasks) {
        return gEcb.m_Tasks;
    }
    std::optional<std::vector<PI::CTask>>& shown = t_SnapshotRead->m_ShownTasks;
    if (!shown) {
        shown = gEcb.m_Tasks;
        t_KeptChange->m_Tasks(*shown);
    }
    return *shown;
}

void ShownHosts(std::vector<PI::CObject>& hosts, PI::CObject& container) {
    hosts = gEcb.m_HostObjects;
    container = gEcb.m_HostContainer;
    if (t_SnapshotRead == nullptr) {
        return;
    }
    // A host a client deleted stays listed until its plugin no longer reports it, but the next
    // start is not to bring it back.
    std::vector<std::uint64_t> deleted = gEcb.m_DeletedHosts;
    if (t_KeptChange != nullptr && t_KeptChange->m_DeletedHost != 0) {
        deleted.push_back(t_KeptChange->m_DeletedHost);
    }
    for (std::uint64_t id : deleted) {
        hosts.erase(std::remove_if(hosts.begin(), hosts.end(),
                                   [id](const PI::CObject& host) { return host.GetID() == id; }),
                    hosts.end());
        auto& children = container.GetChildren();
        children.erase(std::remove(children.begin(), children.end(), id), children.end());
    }
    if (t_KeptChange != nullptr && t_KeptChange->m_Hosts) {
        t_KeptChange->m_Hosts(hosts, container);
    }
}

CKeptChange::CKeptChange() {
    // A change inside a pass is kept by the pass, which holds the core's locks already.
    if (InSchedulerPass()) {
        m_Ready = true;
        return;
    }
    // Not over the last run's snapshot before the start has read its tasks.
    m_Ready = AwaitLastRunTasks();
    if (m_Ready) {
        EnterLock(gEcb.m_SaveConfigLock, m_Save, "CKeptChange()", "gEcb.m_SaveConfigLock");
    }
}

namespace {

// Makes the change in the core's lists.
void MakeListChange(const CListChange& change) {
    if (change.m_Tasks) {
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "CKeptChange::Keep()", "gEcb.m_TasksLock");
        change.m_Tasks(gEcb.m_Tasks);
    }
    if (change.m_Hosts || change.m_DeletedHost != 0) {
        CSyncGuard server;
        EnterLock(gEcb.m_ServerLock, server, "CKeptChange::Keep()", "gEcb.m_ServerLock");
        const std::uint64_t id = change.m_DeletedHost;
        if (id != 0 && std::find(gEcb.m_DeletedHosts.begin(), gEcb.m_DeletedHosts.end(), id) ==
                           gEcb.m_DeletedHosts.end()) {
            gEcb.m_DeletedHosts.push_back(id);
        }
        CSyncGuard hosts;
        EnterLock(gEcb.m_HostsLock, hosts, "CKeptChange::Keep()", "gEcb.m_HostsLock");
        if (change.m_Hosts) {
            change.m_Hosts(gEcb.m_HostObjects, gEcb.m_HostContainer);
        }
    }
}

} // namespace

bool CKeptChange::Keep(const CListChange& change, const std::function<bool()>& ready) {
    if (!m_Ready) {
        return false;
    }
    if (InSchedulerPass()) {
        if (ready && !ready()) {
            return false;
        }
        MakeListChange(change);
        gEcb.m_SaveConfigEvent.Set();
        return true;
    }
    if (const TaskKeeper keeper = CurrentTaskKeeper()) {
        // A test of the scheduler without a running core keeps the task list itself.
        std::vector<PI::CTask> kept;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "CKeptChange::Keep()", "gEcb.m_TasksLock");
            kept = gEcb.m_Tasks;
        }
        if (change.m_Tasks) {
            change.m_Tasks(kept);
        }
        if (!keeper(kept) || (ready && !ready())) {
            return false;
        }
        MakeListChange(change);
        return true;
    }
    bool kept = false;
    {
        t_KeptChange = &change;
        struct FORGET {
            ~FORGET() { t_KeptChange = nullptr; }
        } forget;
        kept = SaveSnapshot(gEcb.m_SaveConfigLock, "KeepChange", "m_SaveConfigLock", "snapshot",
                            false, true, ready);
    }
    if (!kept) {
        return false;
    }
    // Before any other save reads the lists: m_SaveConfigLock is still held.
    MakeListChange(change);
    return true;
}

std::string SnapshotPath(const std::string& fileName) {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "SnapshotPath()", "gEcb.m_ConfigLock");
    std::string path;
    GetAbsolutePath(fileName, path);
    return path;
}

PI::CObject HostRecord(const HostFields& fields, bool restore) {
    // The restore's record leaves the lengths of the name, address and user name open.
    const std::uint64_t open = restore ? 0 : 255;
    PI::CObject host(0, PI::OBJ_HOST);
    auto& p = host.GetProperties();
    p.push_back(TextProperty(PI::PROP_NAME, fields.name, 23215, restore ? 0 : 1, open));
    p.push_back(TextProperty(PI::PROP_IP_ADDRESS, fields.address, 23213, 0, restore ? 0 : 39));
    // Settable as an add or a modify makes it, so that a host read at a start offers its port as
    // every other host does.
    PI::CProperty port(PI::PROP_PORT_NUMBER, true);
    port.SetValue(fields.port, HOST_PORT_MINIMUM, HOST_PORT_MAXIMUM, 1);
    port.SetHelpPathID(23217);
    p.push_back(port);
    p.push_back(TextProperty(PI::PROP_USERNAME, fields.user, 23219, 0, open));
    PI::CProperty password = TextProperty(PI::PROP_PASSWORD, fields.password, 23216, 0, 255);
    password.SetSubType(PI::SUBTYPE_PASSWORD);
    p.push_back(password);
    p.push_back(TextProperty(PI::PROP_HOST_CERTIFICATE, fields.hostCertificate, 23212, 0, 255));
    p.push_back(TextProperty(PI::PROP_CLIENT_CERTIFICATE, fields.clientCertificate, 23209, 0, 255));
    p.push_back(TextProperty(PI::PROP_CLIENT_KEY_FILE, fields.clientKeyFile, 23210, 0, 255));
    p.push_back(TextProperty(PI::HEADING_COMMENT, fields.comment, 23218, 0, 255));
    p.push_back(TextProperty(PI::PROP_FQDN, fields.fqdn, 23211, 1, restore ? 0 : 255));
    PI::CProperty type = TextProperty(PI::PROP_TYPE, "ESXi", PI::NO_HELPPATH, 0, 0);
    if (!restore) {
        type.SetSupportedClients(0);
    }
    p.push_back(type);
    PI::CProperty status(PI::PROP_STATUS, false);
    status.SetValue(PI::VAL_UNINITIALIZED, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR,
                                            PI::VAL_INITIALIZING, PI::VAL_UNINITIALIZED});
    status.SetHelpPathID(23220);
    status.SetSupportedClients(0xFFFFFFFF);
    p.push_back(status);
    PI::CProperty additional(PI::PROP_ADDITIONAL_STATUS, false);
    additional.SetValue(std::vector<int>{PI::VAL_NO_INIT},
                        std::vector<int>{40475, 40476, 40477, 40478, PI::VAL_NORMAL,
                                         PI::VAL_NO_INIT, PI::VAL_NORMAL_INIT});
    additional.SetHelpPathID(23208);
    additional.SetSupportedClients(0xFFFFFFFF);
    p.push_back(additional);
    host.GetOperations().push_back(
        PI::COperation(PI::OP_HANDLE_HOST, 2, PI::ACCESS_WRITE, 1, 1, false, 2, 4, 22099));
    return host;
}

void SaveConfig() {
    SaveSnapshot(gEcb.m_SaveConfigLock, "SaveConfig", "m_SaveConfigLock", "snapshot", false);
}

bool KeepSnapshot() {
    // Not over the last run's snapshot before the start has read its tasks.
    return AwaitLastRunTasks() && SaveSnapshot(gEcb.m_SaveConfigLock, "KeepSnapshot",
                                               "m_SaveConfigLock", "snapshot", false, true);
}

void SaveLocalConfig() {
    SaveSnapshot(gEcb.m_SaveLocalConfigLock, "SaveLocalConfig", "m_SaveLocalConfigLock",
                 "localSnapshot", true);
}

bool CreateUpdateSnapshotTask() {
    TLX_TRACE(TRC_ENTRY, "ENTER CreateUpdateSnapshotTask()");
    const std::uint64_t now = TaskNow();
    PI::CTask task;
    task.SetID(IMPX_IMPL::NewTaskID());
    task.SetOperationID(PI::OP_WRITE_SNAPSHOT);
    std::string first, second, english;
    {
        CEnglishScope scope;
        TLX::Language_Support::CLanguageSupport::ResolveString(PI::OP_WRITE_SNAPSHOT, english,
                                                               true);
    }
    PI::CPluginHelper::OptionStrings(english, first, second);
    task.SetName(first);
    std::string path;
    IMPX_IMPL::GetObjectPath(gEcb.m_MPXObject.GetID(), path);
    const bool found = !path.empty();
    if (found) {
        task.SetObjectPath(path);
        task.SetObjectIDInternal(path);
    } else {
        TLX_TRACE(TRC_DETAILS, "CreateUpdateSnapshotTask failed: Object path not available");
    }
    task.SetObjectID(gEcb.m_MPXObject.GetID());
    task.SetStartTime(now + SNAPSHOT_INTERVAL_MS);
    task.SetNextTime(now + SNAPSHOT_INTERVAL_MS);
    task.SetRule(SNAPSHOT_RULE);
    task.SetEveryCount(10);
    // Made anew at every start: a snapshot that handed it over as configurable would add one
    // more snapshot task with every restart.
    task.SetEditable(false);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "CreateUpdateSnapshotTask()", "gEcb.m_TasksLock");
        gEcb.m_Tasks.push_back(task);
        ++gEcb.m_TaskCounter;
    }
    TLX_TRACE(TRC_DETAILS, "Add Task 0x%x to task list", task.GetID());
    TLX_TRACE(TRC_ENTRY, "LEAVE CreateUpdateSnapshotTask()");
    return found;
}

void EvalSnapshot() {
    TLX_TRACE(TRC_ENTRY, "ENTER EvalSnapshot()");
    const std::string snapshot = SnapshotPath("snapshot.xml");
    gEcb.m_SnapshotTime = TaskNow();
    CreateUpdateSnapshotTask();
    CLastRun run;
    ReadLastRun(run, true);
    TLX::XML::xml_document& document = run.m_Document;
    const bool loaded = run.m_Found;
    if (loaded && !run.m_Damaged) {
        const std::string temporary = SnapshotPath("snapshot.tmp");
        if (run.m_Taken == temporary) {
            // An interrupted save: its complete twin becomes the snapshot.
            ::rename(temporary.c_str(), snapshot.c_str());
            TLX_TRACE(TRC_PLUGIN_CALLS, "File %s rename() to %s", temporary, snapshot);
            ::chmod(snapshot.c_str(), SNAPSHOT_MODE);
            TLX_TRACE(TRC_PLUGIN_CALLS, "File %s changeMode()", snapshot);
        } else {
            // The copy of this start is of what the start takes: the file, or its copy when the
            // file is damaged.
            RotateSnapshots(run.m_Taken);
        }
    }
    TakeUpCopiedPasswords();
    if (run.m_Damaged) {
        // No number that the lost snapshot may have given is given again.
        IMPX_IMPL::KeepTaskNumbers(run.m_GivenNumbers, 0);
    }
    if (!loaded) {
        IMPX_IMPL::CreateMegaSRMDCTask();
        BindTasks();
    } else {
        CEnglishScope english;
        {
            // A saved task whose time lies before this moment missed it while the service was
            // down: the scheduler tells so and skips the run when the task says so.
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "EvalSnapshot()", "gEcb.m_TasksLock");
            gEcb.m_SchedulerStartTime = TaskNow();
        }
        RestoreTasks(document);
        BindTasks();
    }
    // A file damaged or missing, or in an earlier form, is written again as soon as the last run's
    // tasks are in: then both hold them, in this release's form.
    const bool earlierPasswords = TellEarlierPasswords();
    if (TellEarlierForms() || earlierPasswords || run.m_Rewrite) {
        gEcb.m_SaveConfigEvent.Set();
    }
    gEcb.m_MPXEvent.Set();
    TLX_TRACE(TRC_ENTRY, "LEAVE EvalSnapshot()");
}

std::uint64_t Host_Snapshot() {
    gEcb.m_HostObjects.clear();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_HostsLock, sg, "Host_Snapshot()", "gEcb.m_HostsLock");
        gEcb.m_HostContainer.GetChildren().clear();
    }
    CLastRun run;
    ReadLastRun(run, false);
    const TLX::XML::xml_document& document = run.m_Document;
    if (!run.m_Found) {
        TLX_TRACE(TRC_ERRORS, "Host_Snapshot() no hosts are taken from the snapshot");
        return 0;
    }
    {
        CEnglishScope english;
        for (const TLX::XML::xpath_node& node : document.select_nodes("//Host")) {
            const TLX::XML::xml_node element = node.node();
            const std::string name = element.attribute("Name").as_string();
            if (name.empty()) {
                continue;
            }
            const bool known = std::any_of(
                gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), [&](const PI::CObject& h) {
                    const PI::CProperty* p = h.FindProperty(PI::PROP_NAME);
                    std::string text;
                    return p != nullptr && p->GetValue(text) == PI::ERR_SUCCESS && text == name;
                });
            if (!known) {
                HostFields fields = FieldsOf(element);
                fields.password = TakenUpPassword(run.m_Taken, name, fields.password);
                PI::CObject host = HostRecord(fields, false);
                if (const std::optional<std::uint64_t> number =
                        KeptNumber(element.attribute(HOST_NUMBER_ATTRIBUTE).value())) {
                    host.SetID(HOST_ID_BASE | (*number & HOST_NUMBER_MASK));
                }
                gEcb.m_HostObjects.push_back(host);
            }
        }
    }
    // The count of host numbers given, which the list keeps also when no host is left.
    const TLX::XML::xml_node list = document.select_node("//Hosts").node();
    const std::uint64_t counter =
        KeptNumber(list.attribute(HOST_COUNTER_ATTRIBUTE).value()).value_or(0);
    CSyncGuard sg;
    EnterLock(gEcb.m_HostsLock, sg, "Host_Snapshot()", "gEcb.m_HostsLock");
    gEcb.m_HostContainer.GetChildren().clear();
    std::stable_sort(gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), HostLess);
    NumberHosts(gEcb.m_HostObjects, counter);
    for (PI::CObject& host : gEcb.m_HostObjects) {
        host.GetParents().push_back(gEcb.m_HostContainer.GetID());
        gEcb.m_HostContainer.GetChildren().push_back(host.GetID());
    }
    gEcb.m_HostContainer.IncrementChangeCount();
    return gEcb.m_HostObjects.size();
}

std::uint64_t ReadServerList() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    const std::string path = (program.parent_path() / "bin" / "server.xml").string();
    TLX::XML::xml_document document;
    if (LoadDocument(path, document)) {
        for (const TLX::XML::xpath_node& node : document.select_nodes("/ServerList/Server")) {
            const TLX::XML::xml_node element = node.node();
            const std::string name = element.attribute("Name").as_string();
            const bool known = std::any_of(
                gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), [&](const PI::CObject& h) {
                    const PI::CProperty* p = h.FindProperty(PI::PROP_NAME);
                    std::string text;
                    return p != nullptr && p->GetValue(text) == PI::ERR_SUCCESS &&
                           SameHostName(text, name);
                });
            if (name.empty() || known) {
                continue;
            }
            HostFields fields;
            fields.name = name;
            const std::string port = element.attribute("Port").as_string();
            const std::size_t digits = port.find_first_not_of(' ');
            const bool whole = digits != std::string::npos && port.size() - digits <= 9 &&
                               port.find_first_not_of("0123456789", digits) == std::string::npos;
            fields.port = whole ? std::stoi(port.substr(digits)) : 5989;
            fields.user = element.attribute("UserName").as_string();
            // Written by hand, not by the core: a password in an earlier form is taken up
            // without a word, and the list goes once the snapshot holds the hosts.
            fields.password = TakenUpPassword({}, name, element.attribute("Password").as_string());
            fields.hostCertificate = element.attribute("HostCertificate").as_string();
            fields.clientCertificate = element.attribute("ClientCertificate").as_string();
            fields.clientKeyFile = element.attribute("ClientKeyFile").as_string();
            fields.comment = element.attribute("Comment").as_string();
            PI::CObject host = HostRecord(fields, false);
            host.SetParents({gEcb.m_HostContainer.GetID()});
            gEcb.m_HostObjects.push_back(host);
        }
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_HostsLock, sg, "Run()", "gEcb.m_HostsLock");
    gEcb.m_HostContainer.GetChildren().clear();
    std::stable_sort(gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), HostLess);
    // Past the numbers the snapshot gave, when it listed none of its hosts any longer.
    NumberHosts(gEcb.m_HostObjects, gEcb.m_HostIdCounter);
    for (PI::CObject& host : gEcb.m_HostObjects) {
        gEcb.m_HostContainer.GetChildren().push_back(host.GetID());
    }
    TLX_TRACE(TRC_DETAILS, "Run() - %d configured ESXi hosts found in server.xml",
              gEcb.m_HostObjects.size());
    return gEcb.m_HostObjects.size();
}

void RemoveServerList() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    ::unlink((program.parent_path() / "bin" / "server.xml").c_str());
}

unsigned SnapshotLogger() {
    // A request that found the tasks not ready waits for them, not for another request.
    bool asked = false;
    for (;;) {
        const LoggerWake wake =
            asked ? LoggerWake::ROTATE : WaitForPass(TLX::WAIT_FOREVER, false, true);
        if (wake == LoggerWake::STOP) {
            TLX_TRACE(TRC_PLUGINS, "SnapshotLogger() StopRequest received!");
            break;
        }
        if (wake != LoggerWake::ROTATE) {
            TLX_TRACE(TRC_PLUGINS, "SnapshotLogger() Stop something is strange!");
            break;
        }
        asked = true;
        TLX_TRACE(TRC_DETAILS, "SnapshotLogger() m_SaveConfigEvent received to write snapshot!");
        bool empty = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "SnapshotLogger()", "gEcb.m_TasksLock");
            empty = gEcb.m_Tasks.empty();
        }
        // Not over the last run's snapshot before the start has read its tasks.
        empty = empty || !LastRunTasksAreIn();
        // The pauses end early on the stop: a request that waits is dropped then.
        if (empty) {
            TLX_TRACE(TRC_DETAILS, "SnapshotLogger() Tasks are not ready to write snapshot so we "
                                   "will wait a while");
            if (WaitForPass(5000, false) == LoggerWake::STOP) {
                break;
            }
            continue;
        }
        asked = false;
        SaveConfig();
        if (WaitForPass(1000, false) == LoggerWake::STOP) {
            break;
        }
    }
    TLX_TRACE(TRC_PLUGINS, "SnapshotLogger () end");
    return 1;
}

} // namespace MPX
