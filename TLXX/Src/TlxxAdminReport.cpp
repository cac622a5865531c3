// Reports to the administrator: the console line, the system event log entry and the copy of a
// damaged settings file.
#include "TlxxAdminReport.h"

#include "TlxxSystemLog.h"

#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxStrings.h"
#include "TlxTrace.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace TLXX {

namespace {

// The general event: the entry's text says everything.
constexpr int GENERAL_EVENT_ID = 10000;
constexpr int WARNING_EVENT_TYPE = 2;
// The trace bit of the event log's records.
constexpr unsigned TRACE_EVENT_LOG = 0x10;

// The damaged records that wait for the core. A process whose core never takes them (a test of a
// module alone) keeps the oldest ones up to the bound and traces each one it drops.
constexpr std::size_t MAX_WAITING_RECORDS = 1000;
std::mutex gDamagedLock;
std::vector<CDamagedRecord> gDamaged; // gDamagedLock
std::atomic<void (*)()> gDamagedWake{nullptr};
std::atomic<InstallationStart> gInstallationStart{InstallationStart::UNKNOWN};
// The records told unwritten, until they are written again (gDamagedLock).
std::set<std::string> gUnwrittenTold;
// The settings files told damaged, with what was told of each (gDamagedLock).
std::map<std::string, std::string> gToldSettings;

} // namespace

void SayOnConsole(const std::string& text) {
    std::fprintf(stderr, "vxservice: %s\n", text.c_str());
    std::fflush(stderr);
}

void ReportToAdministrator(const std::string& text) {
    SayOnConsole(text);
    TLX::Threading::CThrowState ts;
    try {
        CSystemLog_Win log;
        log.Open(SERVICE_EVENT_SOURCE);
        log.Report(GENERAL_EVENT_ID, WARNING_EVENT_TYPE, text);
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog error;
        TLX_CONTINUE(ts) >> error;
        TLX_TRACE(TRACE_EVENT_LOG, "The system event log did not take the report \"%s\"\n%S", text,
                  error);
    }
}

std::string ShortErrorText(const TLX::Exceptions::CErrorLog& log) {
    const unsigned code = log.GetError();
    std::string text;
    if (const TLX::Misc::CModuleInfo* module = TLX::Functions::GetModuleInfo(code)) {
        TLX::Strings::CStringVar message;
        module->GetErrorMsg(message, code, 0);
        text = message.C_Str();
    }
    if (text.empty()) {
        char number[32];
        std::snprintf(number, sizeof(number), "error 0x%08X", code);
        text = number;
    }
    std::string insert = log.GetLogCount() > 0 && log.GetErrorMsg(0) ? log.GetErrorMsg(0) : "";
    while (!insert.empty() && (insert.back() == '\n' || insert.back() == ' '))
        insert.pop_back();
    for (char& c : insert)
        if (c == '\n')
            c = ' ';
    return insert.empty() ? text : text + " (" + insert + ")";
}

std::string KeepDamagedCopy(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string copy = file + ".damaged";
    if (!in.good() && !in.eof())
        return {};
    return TLX::Files::ReplaceFileWhole(copy, content) ? copy : std::string();
}

void SetInstallationStart(InstallationStart start) {
    gInstallationStart = start;
}

InstallationStart GetInstallationStart() {
    return gInstallationStart;
}

std::string DamagedRecordText(const CDamagedRecord& record) {
    const std::string named = "The " + record.what + " " + record.file;
    if (record.writtenAgain)
        return named + " is written again" +
               (record.outcome.empty() ? std::string() : "; " + record.outcome) + ".";
    return named + (record.unwritten ? " cannot be written: " : " could not be read whole: ") +
           record.problem + "; " + record.outcome + ".";
}

void NoteDamagedRecord(const CDamagedRecord& record) {
    if (record.unwritten) {
        const std::lock_guard lock(gDamagedLock);
        gUnwrittenTold.insert(record.file);
    }
    ReportToAdministrator(DamagedRecordText(record));
    KeepDamagedRecordForTheCore(record);
}

void NoteRecordWritten(const std::string& file) {
    {
        const std::lock_guard lock(gDamagedLock);
        if (gUnwrittenTold.erase(file) == 0)
            return;
    }
    CDamagedRecord written;
    written.file = file;
    written.writtenAgain = true;
    ReportToAdministrator(DamagedRecordText(written));
    KeepDamagedRecordForTheCore(written);
}

void NoteRecordBehind(const std::string& file) {
    const std::lock_guard lock(gDamagedLock);
    gUnwrittenTold.insert(file);
}

TLX::INI_Files::CSettingsReading ReadSettingsFile(const std::string& file,
                                                  TLX::INI_Files::CIniFile& ini, bool anew) {
    const TLX::INI_Files::CSettingsReading read = TLX::INI_Files::ReadSettings(file, ini);
    if (!read.lostKeys.empty()) {
        // A change by hand that reads whole is the administrator's; what it took is named, once:
        // the file read now is its last whole form from here on.
        std::string keys;
        for (const std::string& key : read.lostKeys)
            keys += (keys.empty() ? "" : ", ") + key;
        ReportToAdministrator("The settings file " + file +
                              " was changed since the service last read it whole and no longer "
                              "holds " +
                              keys + ": the service takes it as it stands.");
    }
    {
        const std::lock_guard lock(gDamagedLock);
        if (anew || read.state == TLX::INI_Files::CSettingsReading::WHOLE) {
            gToldSettings.erase(file);
        }
        // A tree the install laid out holds the installed default whatever became of the file: at
        // a later start of the installation, neither there is a damage too, told as one.
        const bool absent = read.state == TLX::INI_Files::CSettingsReading::ABSENT &&
                            GetInstallationStart() == InstallationStart::LATER;
        if (read.state != TLX::INI_Files::CSettingsReading::DAMAGED && !absent)
            return read;
        const auto told = gToldSettings.find(file);
        if (told != gToldSettings.end() && told->second == read.problem)
            return read;
        gToldSettings[file] = read.problem;
    }
    if (read.state == TLX::INI_Files::CSettingsReading::ABSENT) {
        CDamagedRecord absent{file,
                              "it is not there, nor its installed default " +
                                  TLX::INI_Files::InstalledDefault(file) +
                                  " nor its last whole form " + TLX::INI_Files::LastWholeForm(file),
                              "the service takes the built-in defaults"};
        absent.what = "settings file";
        NoteDamagedRecord(absent);
        return read;
    }
    const std::string copy = read.regularFile ? KeepDamagedCopy(file) : std::string();
    CDamagedRecord damaged{
        file, read.problem,
        TLX::INI_Files::SettingsOutcome(file, read, "the service") +
            ", and writes nothing into it until it is mended" +
            (copy.empty() ? std::string() : "; a copy of it is kept as " + copy)};
    damaged.what = "settings file";
    NoteDamagedRecord(damaged);
    return read;
}

namespace {

// A client calls the core on its own thread: the text stays with the thread that asked.
thread_local std::string gWhyRefused;

} // namespace

void SayWhyRefused(const std::string& why) {
    gWhyRefused = why;
}

std::string TakeWhyRefused() {
    return std::exchange(gWhyRefused, {});
}

bool RefusedAsNotWhole(const std::string& file) {
    const std::string damage = TLX::INI_Files::SettingsDamage(file);
    if (damage.empty())
        return false;
    SayWhyRefused("the settings file " + file + " could not be read whole: " + damage +
                  "; nothing is written into it until it is mended");
    return true;
}

void KeepDamagedRecordForTheCore(const CDamagedRecord& record) {
    {
        const std::lock_guard lock(gDamagedLock);
        if (gDamaged.size() >= MAX_WAITING_RECORDS) {
            TLX_TRACE(TRACE_EVENT_LOG, "No event is raised for the record %s: %d wait already",
                      record.file, gDamaged.size());
            return;
        }
        gDamaged.push_back(record);
    }
    WakeForRecords();
}

void WakeForRecords() {
    if (void (*wake)() = gDamagedWake.load())
        wake();
}

std::vector<CDamagedRecord> TakeDamagedRecords() {
    const std::lock_guard lock(gDamagedLock);
    return std::exchange(gDamaged, {});
}

void SetDamagedRecordWake(void (*wake)()) {
    gDamagedWake = wake;
}

} // namespace TLXX
