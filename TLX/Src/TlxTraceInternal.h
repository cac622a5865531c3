// What the trace facility's sources share and what its tests reach: the trace files of the open
// trace, the ring, the volume-space query and the shortening of function names in the header. Not
// part of the library's interface.
#pragma once

#include "TlxStrings.h"
#include "TlxTrace.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace TLX::Internals {

// The rotating trace files of an open trace, written through Boost.Log. While an object lives, its
// files are the process's trace files and every record goes into them.
class CTraceFiles {
public:
    struct SETTINGS {
        boost::filesystem::path Folder;
        // The file name pattern; "%N" is the running file number.
        std::string FileName;
        uint64_t uRotationSize;
        uint64_t uMaxFolderSize;
        unsigned uMaxFiles;
    };

    // Registers the file sink; failures of the log library are raised as TLX_ERR_OS_ERROR.
    CTraceFiles(Trace::CTrace* owner, const SETTINGS& settings);
    CTraceFiles(const CTraceFiles&) = delete;
    CTraceFiles& operator=(const CTraceFiles&) = delete;
    // Ends the files: the current file is finished as at a rotation.
    ~CTraceFiles();

    // Writes one entry into the process's trace files, if a trace has them. Every 1000th entry,
    // starting with the first, checks the space of the folder's volume: below 6 percent free the
    // final entry is written instead and the trace ends.
    static void Write(const char* text, size_t length);
    // Writes out what the process's trace files hold buffered, if a trace has them.
    static void Flush();

private:
    struct CSink;

    void Detach();

    Trace::CTrace* m_pOwner;
    boost::filesystem::path m_Folder;
    std::unique_ptr<CSink> m_pSink;
    // Writes out buffered entries a second after they came, until the files end.
    void FlushLater();

    uint64_t m_uRecordCount = 0;
    // Guarded by the files lock, as the sink is.
    bool m_bUnflushed = false;
    bool m_bStopFlusher = false;
    std::condition_variable m_FlusherWake;
    std::unique_ptr<std::thread> m_pFlusher;
    pid_t m_CreatorPid = getpid();
};

// The space query of the trace folder's volume: false when the volume cannot be asked.
using TraceSpaceQuery = bool (*)(const boost::filesystem::path& folder, uint64_t& capacity,
                                 uint64_t& available);
// Tests put a query of their own in place of the file system's; null restores it.
void SetTraceSpaceQuery(TraceSpaceQuery query);

// Tests see each wait of the files' flusher before it begins: timed for its wait of a second
// before it writes out new entries, untimed for its sleep until an entry comes. Null: none.
using FlusherWaitSeam = void (*)(bool timed);
void SetFlusherWaitSeam(FlusherWaitSeam seam);

// The process's ring; tests read it under its lock while other threads may write.
CCircularBuffer& TraceRing();

// The local time in the form of asctime, with or without its line end.
std::string AscTime(bool lineEnd);

// The qualified name within a compiler's function signature ("unsigned int N::C::F(int) const"
// gives "N::C::F"); a plain name stays as it is.
Strings::CSubStringRef QualifiedFunctionName(const char* function);

// A source file as the header names it: from the checkout's folder on ("TLX/Src/TlxTrace.cpp"),
// however the compiler was given it, so that a deep build folder does not push the message out of
// a ring line of 255 characters. checkout is the checkout's folder with its final "/". A file from
// elsewhere keeps its absolute name.
//
// The compiler may have been given the file relative to the folder it ran in (ccache makes the
// paths under its base directory relative): "../TLX/...", "../../f52/TLX/..." or deeper, by the
// build folder and by the generator (Ninja compiles in the build folder, Make in each target's
// folder below it). Past its "./" and "../" steps such a name goes on from the folder that holds
// both the build folder and the source, so it begins with a tail of the checkout's own path, or,
// for a build folder inside the checkout, with the file's path in the checkout already.
const char* SourceInCheckout(const char* file, std::string_view checkout);

} // namespace TLX::Internals
