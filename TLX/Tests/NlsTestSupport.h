// What the language support's tests share: the trace lines the language support writes, a
// temporary install tree whose "NLS" folder the catalogue's languages come from, and the language
// of the calling thread.
#pragma once

#include "TempFolder.h"

#include <boost/filesystem.hpp>

#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxNlsInternal.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TlxTests {

constexpr unsigned LngId(const char (&letters)[3]) {
    return unsigned(static_cast<unsigned char>(letters[0])) << 8 |
           static_cast<unsigned char>(letters[1]);
}

// Collects the language support's trace lines while it lives, with both of its trace bits on.
class TraceLines {
public:
    TraceLines() : m_uSavedPoints(TLX::TLX_MODULE_INFO_TlxLib.GetTrcPoints()) {
        Clear();
        TLX::TLX_MODULE_INFO_TlxLib.SetTrcPoints(m_uSavedPoints | 0x60000000);
        TLX::Internals::SetNlsTraceSink(&Collect);
    }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;
    ~TraceLines() {
        TLX::Internals::SetNlsTraceSink(nullptr);
        TLX::TLX_MODULE_INFO_TlxLib.SetTrcPoints(m_uSavedPoints);
    }

    static void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
    }
    static std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    // The number of lines that hold text.
    static size_t Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex());
        return std::count_if(Lines().begin(), Lines().end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

private:
    static void Collect(unsigned, const char* line) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(line);
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

    unsigned m_uSavedPoints;
};

// An install tree of the test's own: the program directory points into it while it lives, and
// Rebuild makes the catalogue's languages list from its "NLS" folder as the library's loading
// does. The list goes back to the real program's when the tree ends.
class InstallTree {
public:
    InstallTree() { boost::filesystem::create_directories(Nls()); }
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;
    ~InstallTree() {
        TLX::Misc::CTlxApplication::SetProgramDirectory({});
        TLX::Internals::NlsRebuildLanguages();
    }

    boost::filesystem::path Nls() const { return m_Root / "NLS"; }
    boost::filesystem::path Root() const { return m_Root.Path(); }
    boost::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        return m_Root.Write("NLS/" + name, bytes);
    }
    void Rebuild() const {
        TLX::Misc::CTlxApplication::SetProgramDirectory(m_Root.Path());
        TLX::Internals::NlsRebuildLanguages();
    }

private:
    VxTest::TempFolder m_Root;
};

// A language XML file: the root element with the given attributes (name="value" pairs written
// as they stand) and one element per translated key.
inline std::string LanguageXml(const std::string& rootAttributes,
                               const std::vector<std::pair<std::string, std::string>>& texts = {}) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOCALE " + rootAttributes + ">\n";
    for (const auto& [key, text] : texts)
        xml += "  <" + key + " Text=\"" + text + "\"/>\n";
    return xml + "</LOCALE>\n";
}

// The root attributes of a complete language file.
inline std::string LanguageRoot(const std::string& id) {
    return "LANGUAGEID=\"" + id + "\" VERSION=\"7.10.2\" IMAGEPATH=\"public/SJT/images/" + id +
           ".gif\" LANGUAGENAME=\"Language " + id + "\" HELPPATH=\"public/help/" + id + "\"";
}

// Gives the calling thread a control block with a language for the scope's lifetime.
class ThreadLanguage {
public:
    explicit ThreadLanguage(unsigned lngId) { TLX::Threading::CCurrentThread().SetLngId(lngId); }
    ThreadLanguage(const ThreadLanguage&) = delete;
    ThreadLanguage& operator=(const ThreadLanguage&) = delete;
    ~ThreadLanguage() { TLX::Threading::CCurrentThread().SetLngId(0); }

private:
    TLX::Threading::CCallBackGuard m_Guard;
};

// Runs ask(i) for i from 0 to count - 1, each on a thread of its own with language lngId; the
// threads are released together, so that they all ask first at once. Returns when all have ended.
template <class Ask>
void AskTogether(int count, unsigned lngId, Ask ask) {
    std::atomic<int> waiting{count};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ThreadLanguage language(lngId);
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            ask(i);
        });
    }
    for (std::thread& t : threads)
        t.join();
}

inline std::string Resolve(unsigned id, bool english = false) {
    std::string text = "stale";
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, english);
    return text;
}

} // namespace TlxTests
