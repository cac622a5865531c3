// The trace files: one Boost.Log rotating text file sink per open trace. A file is finished when it
// would pass the size limit, every day at midnight and when the trace ends; the folder keeps at
// most the given number of finished files and bytes, the oldest going first. Every entry is
// "[<local time stamp>]: <record text>". Entries are written buffered: a flusher thread writes out
// what waits at most a second after it was written, and the files are flushed when one is finished
// and when the trace ends, so a crash may lose the last second, never a whole file, and a quiet
// service does not keep its last lines to itself.
//
// Each process writes a file set of its own (the process id is part of the names). A new trace
// removes the sets of earlier processes beyond the newest ones the backup count allows, so that
// restarts do not fill the folder; trace files are readable by the owner's group only, as they
// may tell how the service is used.
//
// Entries are written one by one under the files lock, which also guards which files are current
// and their entry counter; the trace object that owns the files ends them under the same lock, so a
// writer never sees files that are going away.
#include "TlxTraceInternal.h"

#include "TlxExceptions.h"
#include "TlxModule.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <ios>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TLX::Internals {

namespace {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;
namespace expr = boost::log::expressions;

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

// The attribute that marks the trace's entries, so that its sink takes no other module's records.
const char* const TRACE_MARK = "TlxTraceEntry";

constexpr float MIN_FREE_PERCENT = 6.0f;
constexpr std::chrono::seconds FLUSH_INTERVAL(1);

std::mutex g_FilesLock;
CTraceFiles* g_pCurrentFiles = nullptr;

bool FileSystemSpace(const boost::filesystem::path& folder, uint64_t& capacity,
                     uint64_t& available) {
    boost::system::error_code error;
    boost::filesystem::space_info info = boost::filesystem::space(folder, error);
    if (error)
        return false;
    capacity = info.capacity;
    available = info.available;
    return true;
}

std::atomic<TraceSpaceQuery> g_SpaceQuery{&FileSystemSpace};
std::atomic<FlusherWaitSeam> g_FlusherWaitSeam{nullptr};

void WaitSeam(bool timed) {
    if (FlusherWaitSeam seam = g_FlusherWaitSeam.load())
        seam(timed);
}

// A volume that cannot be asked counts as one with room.
bool SpaceExhausted(const boost::filesystem::path& folder) {
    uint64_t capacity = 0;
    uint64_t available = 0;
    if (!g_SpaceQuery.load()(folder, capacity, available) || capacity == 0)
        return false;
    float free =
        100.0f - static_cast<float>(capacity - available) * 100.0f / static_cast<float>(capacity);
    return free < MIN_FREE_PERCENT;
}

// Removes the trace sets of other processes beyond the newest keep ones. pattern is this process's
// "<program>_<pid>_%N.log"; the sets of other processes differ in the process id only.
void RemoveEarlierSets(const boost::filesystem::path& folder, const std::string& pattern,
                       unsigned keep) {
    size_t number = pattern.rfind("_%N.log");
    size_t pid = number == std::string::npos ? number : pattern.rfind('_', number - 1);
    if (pid == std::string::npos)
        return;
    std::string prefix = pattern.substr(0, pid + 1);
    std::string own = pattern.substr(pid + 1, number - pid - 1);
    // Per process id: its files and the time of the newest.
    std::map<std::string, std::pair<std::time_t, std::vector<boost::filesystem::path>>> sets;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".log") != 0)
            continue;
        std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        size_t separator = rest.find('_');
        std::string id = rest.substr(0, separator);
        auto digits = [](const std::string& text) {
            return !text.empty() && std::all_of(text.begin(), text.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
        };
        if (separator == std::string::npos || id == own || !digits(id) ||
            !digits(rest.substr(separator + 1)))
            continue;
        boost::system::error_code ignored;
        std::time_t written = boost::filesystem::last_write_time(entry->path(), ignored);
        auto& set = sets[id];
        set.first = std::max(set.first, written);
        set.second.push_back(entry->path());
    }
    std::vector<std::pair<std::time_t, std::string>> newest;
    for (const auto& [id, set] : sets)
        newest.emplace_back(set.first, id);
    std::sort(newest.rbegin(), newest.rend());
    for (size_t i = keep; i < newest.size(); ++i)
        for (const boost::filesystem::path& file : sets[newest[i].second].second) {
            boost::system::error_code ignored;
            boost::filesystem::remove(file, ignored);
        }
}

void PushEntry(logging::record& record, const char* text, size_t length) {
    {
        logging::record_ostream stream(record);
        stream.write(text, static_cast<std::streamsize>(length));
        stream.flush();
    }
    logging::core::get()->push_record(std::move(record));
}

} // namespace

void SetFlusherWaitSeam(FlusherWaitSeam seam) {
    g_FlusherWaitSeam.store(seam);
}

void SetTraceSpaceQuery(TraceSpaceQuery query) {
    g_SpaceQuery.store(query ? query : &FileSystemSpace);
}

struct CTraceFiles::CSink {
    boost::shared_ptr<FileSink> pSink;
    logging::attribute_set Attributes;
};

CTraceFiles::CTraceFiles(Trace::CTrace* owner, const SETTINGS& settings)
    : m_pOwner(owner), m_Folder(settings.Folder), m_pSink(std::make_unique<CSink>()) {
    Threading::CThrowState ts;
    try {
        boost::filesystem::create_directories(settings.Folder);
        RemoveEarlierSets(settings.Folder, settings.FileName, settings.uMaxFiles);
        auto backend = boost::make_shared<sinks::text_file_backend>(
            keywords::file_name = (settings.Folder / settings.FileName).string(),
            keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
            keywords::rotation_size = settings.uRotationSize,
            keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
            keywords::auto_flush = false, keywords::auto_newline_mode = sinks::insert_if_missing,
            keywords::enable_final_rotation = true);
        sinks::text_file_backend* opened = backend.get();
        backend->set_open_handler(
            [opened](std::ostream&) { ::chmod(opened->get_current_file_name().c_str(), 0640); });
        backend->set_file_collector(sinks::file::make_collector(
            keywords::target = settings.Folder, keywords::max_size = settings.uMaxFolderSize,
            keywords::max_files = settings.uMaxFiles));
        // Numbering goes on after the highest number of this pattern in the folder.
        backend->scan_for_files();
        auto sink = boost::make_shared<FileSink>(backend);
        sink->set_formatter(expr::stream << "[" << expr::attr<boost::posix_time::ptime>("TimeStamp")
                                         << "]: " << expr::smessage);
        sink->set_filter(expr::has_attr(TRACE_MARK));
        logging::add_common_attributes();
        m_pSink->Attributes.insert(TRACE_MARK, logging::attributes::constant<bool>(true));
        logging::core::get()->add_sink(sink);
        m_pSink->pSink = sink;
    } catch (const std::exception& e) {
        TLX_RAISE(ts, TLX_ERR_OS_ERROR, "Folder=%s (%s)", settings.Folder.string(), e.what());
    }
    std::lock_guard<std::mutex> lock(g_FilesLock);
    g_pCurrentFiles = this;
    m_pFlusher = std::make_unique<std::thread>([this] { FlushLater(); });
}

CTraceFiles::~CTraceFiles() {
    {
        std::lock_guard<std::mutex> lock(g_FilesLock);
        Detach();
        m_bStopFlusher = true;
    }
    m_FlusherWake.notify_all();
    if (m_pFlusher) {
        // A forked child has no flusher thread of its own to wait for.
        if (getpid() == m_CreatorPid)
            m_pFlusher->join();
        else
            (void)m_pFlusher.release();
    }
    if (!m_pSink->pSink)
        return;
    try {
        logging::core::get()->remove_sink(m_pSink->pSink);
        m_pSink->pSink->flush();
        // The last reference: the backend finishes the current file as at a rotation.
        m_pSink->pSink.reset();
    } catch (const std::exception&) {
        // The trace ends whatever the file system says; there is nowhere to report it.
    }
}

void CTraceFiles::Detach() {
    if (g_pCurrentFiles == this)
        g_pCurrentFiles = nullptr;
}

void CTraceFiles::Write(const char* text, size_t length) {
    std::lock_guard<std::mutex> lock(g_FilesLock);
    CTraceFiles* files = g_pCurrentFiles;
    if (!files)
        return;
    try {
        logging::record record = logging::core::get()->open_record(files->m_pSink->Attributes);
        if (!record)
            return;
        files->m_uRecordCount = (files->m_uRecordCount + 1) % 1000;
        if (files->m_uRecordCount == 1 && SpaceExhausted(files->m_Folder)) {
            static const char FINAL_ENTRY[] = "Final trace entry: file system space exhausted!";
            PushEntry(record, FINAL_ENTRY, sizeof FINAL_ENTRY - 1);
            // From now on nothing is formatted or written anywhere, until a trace opens again.
            files->Detach();
            Trace::CTrace* owner = files->m_pOwner;
            __atomic_store_n(&owner->m_uClosed, 1, __ATOMIC_RELAXED);
            __atomic_compare_exchange_n(&Trace::CTrace::m_pTlxTrace, &owner, nullptr, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
            return;
        }
        PushEntry(record, text, length);
        if (!files->m_bUnflushed) {
            files->m_bUnflushed = true;
            files->m_FlusherWake.notify_all();
        }
    } catch (const std::exception&) {
        // A record that cannot be written is lost; the writer goes on.
    }
}

void CTraceFiles::FlushLater() {
    std::unique_lock<std::mutex> lock(g_FilesLock);
    while (!m_bStopFlusher) {
        // A quiet trace has nothing to write out: the flusher sleeps until an entry comes.
        WaitSeam(false);
        m_FlusherWake.wait(lock, [this] { return m_bStopFlusher || m_bUnflushed; });
        if (m_bStopFlusher)
            break;
        WaitSeam(true);
        m_FlusherWake.wait_for(lock, FLUSH_INTERVAL, [this] { return m_bStopFlusher; });
        if (m_bStopFlusher || !m_bUnflushed || !m_pSink->pSink)
            continue;
        m_bUnflushed = false;
        try {
            m_pSink->pSink->flush();
        } catch (const std::exception&) {
            // What cannot be written now is tried again with the next entries.
            m_bUnflushed = true;
        }
    }
}

void CTraceFiles::Flush() {
    std::lock_guard<std::mutex> lock(g_FilesLock);
    CTraceFiles* files = g_pCurrentFiles;
    if (!files)
        return;
    try {
        files->m_bUnflushed = false;
        files->m_pSink->pSink->flush();
    } catch (const std::exception&) {
        // What cannot be written now is written with the next entries or when the files end.
    }
}

} // namespace TLX::Internals
