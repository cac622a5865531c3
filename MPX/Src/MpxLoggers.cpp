// What the three loggers share: the level filter, the message text of an event, and the threads
// the run starts and waits for.
#include "MpxLoggers.h"

#include "MpxKeptPosition.h"

#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "PiPluginHelper.h"
#include "Scb.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace MPX {

namespace {

constexpr unsigned WAIT_TIMEOUT = 130;

// The events below are made once, by the initialiser of a static, which runs on one thread while
// others wait: an Init at each call let the first calls of two threads at once (the core's
// distribution and a logger's wait) each make an event, the one set never being the one waited on.

// Set while the run ends its loggers; manual reset.
TLX::Threading::CEvent& RunEnding() {
    static TLX::Threading::CEvent event;
    [[maybe_unused]] static const unsigned made = event.Init(false, true);
    return event;
}

// Set once the run has handed out its last events; manual reset.
TLX::Threading::CEvent& LastEvents() {
    static TLX::Threading::CEvent event;
    [[maybe_unused]] static const unsigned made = event.Init(false, true);
    return event;
}

// Set when events were queued for the logger; auto reset, by the logger's wait.
TLX::Threading::CEvent& Queued(LoggerQueue queue) {
    static TLX::Threading::CEvent system, file, mail;
    [[maybe_unused]] static const unsigned made =
        system.Init(false, false) & file.Init(false, false) & mail.Init(false, false);
    return queue == LoggerQueue::SYSTEM ? system : queue == LoggerQueue::FILE ? file : mail;
}

std::atomic<LoggerWaitSeam>& WaitSeam() {
    static std::atomic<LoggerWaitSeam> seam{nullptr};
    return seam;
}

std::vector<std::thread>& LoggerThreads() {
    static std::vector<std::thread> threads;
    return threads;
}

void StartThread(const char* name, unsigned (*body)()) {
    TLX_TRACE(TRC_PLUGINS, "Start thread for %s", name);
    try {
        LoggerThreads().emplace_back([name, body] {
            // The trace names the thread, for example "MPX::FileLogger (x1a2b)".
            TLX::Threading::CCurrentThread current;
            current.SetThreadName((std::string("MPX::") + name + " (x%x)").c_str())
                << current.GetThreadID();
            body();
        });
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_ERRORS, "Thread for %s not started: %s", name, e.what());
    }
}

} // namespace

bool PassesLevel(std::int32_t severity, std::int32_t level) {
    switch (severity) {
    case PI::SEVERITY_ERROR:
        return true;
    case PI::SEVERITY_WARNING:
        return level != LEVEL_ERROR;
    case PI::SEVERITY_INFORMATION:
        return level != LEVEL_WARNING && level != LEVEL_ERROR;
    default:
        return level == LEVEL_DEBUG;
    }
}

std::string EventDescription(const PI::CEvent& event) {
    std::string text;
    TLX::Threading::CThrowState ts;
    try {
        TLX::Language_Support::CLanguageSupport::ResolveString(
            static_cast<unsigned>(event.GetMessageA()), text, false);
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        text.clear();
    }
    TLX_TRACE(TRC_DETAILS, "format = %s", text);
    return text.empty() ? text : PI::CPluginHelper::FillPlaceHolders(text, event);
}

bool EventTimeLess(const PI::CEvent& a, const PI::CEvent& b) {
    return a.GetTimeStamp() < b.GetTimeStamp();
}

const char* SeverityName(std::int32_t severity) {
    switch (severity) {
    case PI::SEVERITY_INFORMATION:
        return "INFORMATION";
    case PI::SEVERITY_WARNING:
        return "WARNING";
    case PI::SEVERITY_ERROR:
        return "ERROR";
    default:
        return "DEBUG";
    }
}

unsigned LogPassWaitMs(bool pending, std::uint32_t pollIntervalSeconds) {
    if (!pending) {
        return TLX::WAIT_FOREVER;
    }
    return static_cast<unsigned>(
        std::min<std::uint64_t>(std::uint64_t{pollIntervalSeconds} * 1000, LOG_PASS_MAX_MS));
}

void LoggerEventsQueued() {
    Queued(LoggerQueue::SYSTEM).Set();
    Queued(LoggerQueue::FILE).Set();
    Queued(LoggerQueue::MAIL).Set();
}

void SetLoggerWaitSeam(LoggerWaitSeam seam) {
    WaitSeam().store(seam);
}

LoggerWake WaitForPass(unsigned ms, bool rotate, bool snapshot, LoggerQueue queue) {
    if (const LoggerWaitSeam seam = WaitSeam().load()) {
        seam(queue, ms);
    }
    TLX::Threading::CWaiter waiter;
    waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_StopRequest)
           << static_cast<TLX::Threading::CWaitHandle>(RunEnding());
    unsigned handles = 2;
    if (rotate) {
        waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_RotateEvent);
        ++handles;
    } else if (snapshot) {
        waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_SaveConfigEvent);
        ++handles;
    }
    if (queue != LoggerQueue::NONE) {
        waiter << static_cast<TLX::Threading::CWaitHandle>(Queued(queue));
        ++handles;
    }
    const unsigned result = waiter.Wait(ms, false);
    waiter.Clear();
    if (queue != LoggerQueue::NONE && result == handles) {
        return LoggerWake::QUEUED;
    }
    switch (result) {
    case 1:
    case 2:
        return LoggerWake::STOP;
    case 3:
        return LoggerWake::ROTATE;
    case WAIT_TIMEOUT:
        return LoggerWake::TIME_OUT;
    default:
        return LoggerWake::OTHER;
    }
}

bool LoggersAskedToStop() {
    return gEcb.m_StopRequest.Wait(0) == 1 || RunEnding().Wait(0) == 1;
}

void LastEventsHandedOut() {
    LastEvents().Set();
}

void WaitForLastEvents() {
    LastEvents().Wait(LOG_PASS_MAX_MS);
}

void StartLoggers() {
    RunEnding().Reset();
    LastEvents().Reset();
    KeepEventsInLog(true);
    // Before any receiver of this run writes its position.
    NotePositionsAtStart();
    StartThread("SystemLogger", &SystemLogger);
    StartThread("FileLogger", &FileLogger);
    StartThread("MailLogger", &MailLogger);
    StartThread("SnapshotLogger", &SnapshotLogger);
}

void WaitForLoggers() {
    TLX_TRACE(TRC_PLUGINS, "Perhaps we must wait until the FileLogger, SystemLogger, MailLogger "
                           "are down");
    RunEnding().Set();
    LastEvents().Set();
    for (std::thread& thread : LoggerThreads()) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    LoggerThreads().clear();
    KeepEventsInLog(false);
    RunEnding().Reset();
    TLX_TRACE(TRC_PLUGINS, "Ok, done - the FileLogger, SystemLogger, MailLogger should be down");
}

} // namespace MPX
