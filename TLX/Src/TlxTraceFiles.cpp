// The trace files: one Boost.Log rotating text file sink per open trace. A file is finished when it
// would pass the size limit, every day at midnight and when the trace ends; the folder keeps at
// most the given number of finished files and bytes, the oldest going first. Every entry is
// "[<local time stamp>]: <record text>". Entries are written buffered: the file is flushed with the
// first entry after a second without a flush, when a file is finished and when the trace ends, so a
// crash may lose the last lines, never a whole file.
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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ios>
#include <mutex>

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

void PushEntry(logging::record& record, const char* text, size_t length) {
    {
        logging::record_ostream stream(record);
        stream.write(text, static_cast<std::streamsize>(length));
        stream.flush();
    }
    logging::core::get()->push_record(std::move(record));
}

} // namespace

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
        auto backend = boost::make_shared<sinks::text_file_backend>(
            keywords::file_name = (settings.Folder / settings.FileName).string(),
            keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
            keywords::rotation_size = settings.uRotationSize,
            keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
            keywords::auto_flush = false, keywords::auto_newline_mode = sinks::insert_if_missing,
            keywords::enable_final_rotation = true);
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
        TLX_RAISE(ts, 0x20010017, "Folder=%s (%s)", settings.Folder.string(), e.what());
    }
    std::lock_guard<std::mutex> lock(g_FilesLock);
    g_pCurrentFiles = this;
}

CTraceFiles::~CTraceFiles() {
    {
        std::lock_guard<std::mutex> lock(g_FilesLock);
        Detach();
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
        auto now = std::chrono::steady_clock::now();
        if (now - files->m_LastFlush >= FLUSH_INTERVAL) {
            files->m_LastFlush = now;
            files->m_pSink->pSink->flush();
        }
    } catch (const std::exception&) {
        // A record that cannot be written is lost; the writer goes on.
    }
}

void CTraceFiles::Flush() {
    std::lock_guard<std::mutex> lock(g_FilesLock);
    CTraceFiles* files = g_pCurrentFiles;
    if (!files)
        return;
    try {
        files->m_LastFlush = std::chrono::steady_clock::now();
        files->m_pSink->pSink->flush();
    } catch (const std::exception&) {
        // What cannot be written now is written with the next entries or when the files end.
    }
}

} // namespace TLX::Internals
