// What the tests of traced behaviour share: a temporary install tree with "DBG/trace.ini", an open
// trace for a test's lifetime, and the lines the ring received while a test ran.
#pragma once

#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include "TlxTrace.h"
#include "TlxTraceInternal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TlxTests {

namespace fs = boost::filesystem;

// An install tree of the test's own with "DBG/trace.ini"; the trace folder is its "logs".
class TraceTree {
public:
    explicit TraceTree(const std::string& section) {
        fs::create_directories(m_Root / "DBG");
        m_Root.Roomy("logs");
        m_Root.Write("DBG/trace.ini", "[Trace]\n" + section);
    }

    fs::path Ini() const { return m_Root / "DBG/trace.ini"; }
    fs::path Logs() const { return m_Root / "logs"; }

    // The trace files, oldest first, with every entry written so far.
    std::vector<fs::path> Files() const {
        TLX::Internals::CTraceFiles::Flush();
        std::vector<fs::path> files;
        if (!fs::exists(Logs()))
            return files;
        for (const auto& entry : fs::directory_iterator(Logs()))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return FileNumber(a) < FileNumber(b);
        });
        return files;
    }

    static int FileNumber(const fs::path& file) {
        std::string stem = file.stem().string();
        return std::stoi(stem.substr(stem.rfind('_') + 1));
    }

private:
    VxTest::TempFolder m_Root{"vxtrace"};
};

// The lines the ring received since the object was made.
class RingLines {
public:
    RingLines() : m_uStart(TLX::Internals::TraceRing().GetWriteIndex()) {}

    // Read under the ring's lock: other threads may be writing.
    std::vector<std::string> Lines() const {
        TLX::Internals::CCircularBuffer& ring = TLX::Internals::TraceRing();
        TLX::Threading::CSyncGuard guard;
        ring.Enter(guard);
        std::vector<std::string> lines;
        for (unsigned i = m_uStart; i != ring.GetWriteIndex();
             i = (i + 1) % TLX::Internals::CCircularBuffer::NUMBER_OF_LINES)
            lines.emplace_back(ring.GetLine(i));
        return lines;
    }
    // The number of lines that hold text.
    size_t Count(const std::string& text) const {
        std::vector<std::string> lines = Lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : Lines())
            all += line;
        return all;
    }

private:
    unsigned m_uStart;
};

// An open trace for the test's lifetime; the base library's and the test module's trace points
// are those of the section.
class OpenTrace {
public:
    explicit OpenTrace(const std::string& section) : m_Tree(section) {
        m_Trace.Open(m_Tree.Ini(), "Trace");
    }

    const TraceTree& Tree() const { return m_Tree; }
    TLX::Trace::CTrace& Trace() { return m_Trace; }

private:
    TraceTree m_Tree;
    TLX::Trace::CTrace m_Trace;
};

} // namespace TlxTests
