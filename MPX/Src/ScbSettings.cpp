// The core's settings file "bin/vxcore.ini" and the paths of the core's storage files.
//
// A file that cannot be read (a number that is not one, a list where one value belongs) is kept
// aside as "vxcore.ini.damaged" and every setting keeps its default, so the core starts as with no
// file at all; the start-up reports it with an event.
#include "Linux/MpxHostNames_Linux.h"
#include "MpxCoreSettings.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sys/stat.h>

namespace MPX {

namespace {

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CIniKey;
using TLX::INI_Files::CIniList;
using TLX::INI_Files::CIniSection;

boost::filesystem::path ProgramFolder() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    return program.parent_path();
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Text(CIniSection section, const char* key, const std::string& def) {
    std::string value;
    section[key].GetValue(value, def);
    return value;
}

unsigned Number(CIniSection section, const char* key, unsigned def) {
    unsigned value = def;
    section[key].GetValue(value, def);
    return value;
}

// What the start tells of the values written by hand that are not used as they stand: one text a
// key, naming it, its value and what is used instead.
using TOLD = std::vector<std::string>;

// The value of a key as the file holds it.
std::string Written(CIniSection section, const char* key) {
    return section[key].AsWritten();
}

bool IsWritten(CIniSection section, const char* key) {
    return section[key].Count() != 0;
}

void Tell(TOLD& told, const char* key, const std::string& written, const std::string& why,
          const std::string& used) {
    told.push_back(std::string(key) + " \"" + written + "\" " + why + "; " + used +
                   " is used instead");
}

// A number of the section by its setting's range: a value outside it is told, and the nearest
// bound or the setting's fallback is used.
std::uint32_t Bounded(CIniSection section, const NUMBER_SETTING& setting, std::uint32_t absent,
                      TOLD& told) {
    const unsigned value = Number(section, setting.key, absent);
    if (value >= setting.minimum && value <= setting.maximum)
        return value;
    const std::uint32_t used =
        setting.clamp ? std::clamp<std::uint32_t>(value, setting.minimum, setting.maximum)
                      : setting.fallback;
    Tell(told, setting.key, Written(section, setting.key),
         "lies outside " + std::to_string(setting.minimum) + " to " +
             std::to_string(setting.maximum),
         std::to_string(used));
    return used;
}

// A switch that is not written keeps the value it had, whatever else its section holds: the
// writers add only the key they change, and a file log size set on its own must not switch the
// event file and the system log off. A word other than "enabled" switches off; one that is neither
// word is told.
std::int32_t Switch(CIniSection section, const char* key, std::int32_t def, TOLD& told) {
    const std::string word = Lowered(Text(section, key, def == VALUE_ENABLED ? "enabled" : ""));
    if (IsWritten(section, key) && word != "enabled" && word != "disabled")
        Tell(told, key, Written(section, key), "is neither enabled nor disabled", "disabled");
    return word == "enabled" ? VALUE_ENABLED : VALUE_DISABLED;
}

std::int32_t Level(CIniSection section, const NUMBER_SETTING& setting, TOLD& told) {
    static const std::int32_t levels[] = {LEVEL_DEBUG, LEVEL_INFORMATION, LEVEL_WARNING,
                                          LEVEL_ERROR};
    return levels[Bounded(section, setting, setting.fallback, told)];
}

// The name with its extension replaced by ".xml" (added when it has none).
std::string WithXmlExtension(const std::string& name) {
    return boost::filesystem::path(name).replace_extension(".xml").string();
}

bool HasKeys(CIniFile& file, const char* name) {
    return file[name].Count() != 0;
}

// The machine's name as the mail sender's defaults use it.
std::string MailHost() {
    std::string hostName;
    TLX::Misc::hostname(hostName);
    return Linux::QualifiedMailHost(hostName);
}

void SetPreReadValues() {
    CDLL_Ecb_MPX& e = gEcb;
    e.m_PollInterval = 2;
    e.m_BackupName = "RAIDConfiguration.xml";
    e.m_DisplayRPM = true;
    e.m_DisplayInternal = false;
    e.m_SystemLogging = VALUE_ENABLED;
    e.m_FileLogging = VALUE_ENABLED;
    e.m_MailLogging = VALUE_DISABLED;
    e.m_TextFileLogging = VALUE_DISABLED;
    e.m_LogFileName = "RAIDLog.xml";
    e.m_FileSize = 10;
    e.m_FileRotate = 10;
    e.m_LogMethod = LOG_ROTATION;
    e.m_FileLogLevel = LEVEL_INFORMATION;
    e.m_SystemLogLevel = LEVEL_INFORMATION;
    e.m_MailLogLevel = LEVEL_ERROR;
    e.m_MailLogSMTPPort = 25;
    e.m_SenseLogDelay = 1;
    e.m_MailLogSMTPServer.clear();
    e.m_MailLogRecipient.clear();
    // The defaults of a file without a "Logging" section are those of a section without the
    // keys: an empty protocol would fail every mail until the setting was written.
    e.m_MailLogSMTPProtocol = "smtp";
    const std::string host = MailHost();
    e.m_MailLogSender = "PLMO@" + host;
    e.m_MailLogSenderDescription = host;
    e.m_MailLogUsername.clear();
    e.m_MailLogPassword.clear();
    GetAbsolutePath(e.m_LogFileName, e.m_LogFilePath);
}

// A storage file name of the section, with its extension made ".xml": one that names no file of
// the storage folder (GetAbsolutePath) is told, and current, the name before, is used.
std::string StorageName(CIniSection section, const char* key, const std::string& current,
                        TOLD& told) {
    const std::string name = WithXmlExtension(Text(section, key, current));
    std::string path;
    if (GetAbsolutePath(name, path) == 0)
        return name;
    Tell(told, key, Written(section, key),
         "is no file name of letters, digits, \"-\", \"_\" and \".\" in the storage folder",
         current);
    return current;
}

void ReadConfig(CIniSection config, TOLD& told) {
    CDLL_Ecb_MPX& e = gEcb;
    e.m_PollInterval = Bounded(config, POLL_INTERVAL_SETTING, 2, told);
    e.m_BackupName = StorageName(config, "BackupName", e.m_BackupName, told);
    const std::string rpm = Lowered(Text(config, "DisplayRPM", "enabled"));
    e.m_DisplayRPM = rpm != "disabled";
    if (rpm != "enabled" && rpm != "disabled")
        Tell(told, "DisplayRPM", Written(config, "DisplayRPM"), "is neither enabled nor disabled",
             "enabled");
    const std::string internal = Lowered(Text(config, "DisplayInternal", "disabled"));
    e.m_DisplayInternal = internal == "enabled";
    if (internal != "enabled" && internal != "disabled")
        Tell(told, "DisplayInternal", Written(config, "DisplayInternal"),
             "is neither enabled nor disabled", "disabled");
    // Only an absolute path of an existing folder is taken.
    const std::string storage = Text(config, "StoragePath", std::string());
    boost::system::error_code error;
    if (storage.size() > 1 && storage[0] == '/' &&
        boost::filesystem::is_directory(storage, error)) {
        e.m_StoragePath = storage;
    } else if (!storage.empty()) {
        Tell(told, "StoragePath", Written(config, "StoragePath"),
             "is no absolute path of an existing folder",
             e.m_StoragePath.empty() ? DefaultStorageFolder() : e.m_StoragePath);
    }
}

void ReadLogging(CIniSection logging, bool& plainPassword, TOLD& told) {
    CDLL_Ecb_MPX& e = gEcb;
    e.m_SystemLogging = Switch(logging, "SystemLogging", e.m_SystemLogging, told);
    e.m_MailLogging = Switch(logging, "MailLogging", e.m_MailLogging, told);
    e.m_FileLogging = Switch(logging, "FileLogging", e.m_FileLogging, told);
    e.m_TextFileLogging = Switch(logging, "TextFileLogging", e.m_TextFileLogging, told);
    // A name the file logger cannot use would leave the events out of the file: the name before
    // serves.
    e.m_LogFileName = StorageName(logging, "FileName", e.m_LogFileName, told);
    GetAbsolutePath(e.m_LogFileName, e.m_LogFilePath);
    e.m_MailLogSMTPServer = Text(logging, "MailLogSMTPServer", std::string());
    e.m_MailLogSMTPProtocol = Lowered(Text(logging, "MailLogSMTPProtocol", "smtp"));
    if (e.m_MailLogSMTPProtocol != "smtp" && e.m_MailLogSMTPProtocol != "smtps") {
        Tell(told, "MailLogSMTPProtocol", Written(logging, "MailLogSMTPProtocol"),
             "is neither smtp nor smtps", "smtp");
        e.m_MailLogSMTPProtocol = "smtp";
    }
    CIniList recipients;
    std::string joined;
    if (logging["MailLogRecipient"].GetValue(recipients) == 1) {
        for (std::uint64_t i = 0; i < recipients.Count(); ++i) {
            std::string item;
            recipients[i].GetValue(item);
            joined += (i == 0 ? "" : ";") + item;
        }
    }
    std::replace(joined.begin(), joined.end(), ',', ';');
    e.m_MailLogRecipient = joined;
    e.m_MailLogSMTPPort = Bounded(logging, SMTP_PORT_WRITTEN, 25, told);
    const std::string host = MailHost();
    e.m_MailLogSender = Text(logging, "MailLogSender", "PLMO@" + host);
    e.m_MailLogSenderDescription = Text(logging, "MailLogSenderDescription", host);
    e.m_MailLogUsername = Text(logging, "MailLogSMTPServerAuthLoginUsername", std::string());
    const std::string plain = Text(logging, "MailLogSMTPServerAuthLoginPassword", std::string());
    TLX::Crypt::CAES aes;
    plainPassword = !plain.empty();
    if (plainPassword) {
        aes.Encrypt(plain, std::to_string(TLX::Misc::now()), e.m_MailLogPassword);
    } else {
        const std::string stored =
            Text(logging, "MailLogSMTPServerAuthLoginPasswordC", std::string());
        if (stored.rfind("ENC1(", 0) == 0 || stored.empty()) {
            e.m_MailLogPassword = stored;
        } else {
            std::string older;
            TLX::Crypt::CRijndael().Decrypt(stored, older);
            TLX::Crypt::CWipeOnExit wipe(older);
            aes.Encrypt(older, std::to_string(TLX::Misc::now()), e.m_MailLogPassword);
        }
    }
    e.m_FileSize = Bounded(logging, FILE_SIZE_SETTING, 10, told);
    const std::string method = Lowered(Text(logging, "LogMethod", "Rotation"));
    e.m_LogMethod = method == "roundrobin" ? LOG_ROUND_ROBIN : LOG_ROTATION;
    if (method != "roundrobin" && method != "rotation")
        Tell(told, "LogMethod", Written(logging, "LogMethod"), "is neither Rotation nor RoundRobin",
             "Rotation");
    e.m_FileRotate = Bounded(logging, FILE_ROTATE_SETTING, 10, told);
    e.m_FileLogLevel = Level(logging, FILE_LOG_LEVEL_SETTING, told);
    e.m_SystemLogLevel = Level(logging, SYSTEM_LOG_LEVEL_SETTING, told);
    e.m_MailLogLevel = Level(logging, MAIL_LOG_LEVEL_SETTING, told);
    e.m_SenseLogDelay = Bounded(logging, SENSE_LOG_DELAY_SETTING, 1, told);
}

void ReadLibraries(CIniSection libraries) {
    for (CIniKey key = libraries.First(); key != libraries.End(); ++key) {
        std::string name;
        key.Name(name);
        if (name != "Library") {
            continue;
        }
        CIniList items;
        if (key.GetValue(items) != 1 || items.Count() == 0) {
            continue;
        }
        std::string library;
        items[0].GetValue(library);
        if (library == "plgswraid" || library == "plgtarget") {
            continue;
        }
        if (items.Count() >= 2) {
            std::string state;
            items[1].GetValue(state);
            if (Lowered(state) == "disabled") {
                TLX_TRACE(TRC_DETAILS, "Plugin %s is disabled - we do not load libraries", library);
                continue;
            }
        }
        gEcb.m_LibraryNames.push_back(library);
    }
}

void ReplacePlainPassword(const boost::filesystem::path& path) {
    CIniFile file;
    file.Lock(path, TLX::WAIT_FOREVER);
    file["Logging"]["MailLogSMTPServerAuthLoginPasswordC"].SetValue(gEcb.m_MailLogPassword);
    file["Logging"]["MailLogSMTPServerAuthLoginPassword"].Remove();
    file.Flush(2000);
}

} // namespace

std::string DefaultStorageFolder() {
    return (ProgramFolder() / "storage").string();
}

unsigned GetAbsolutePath(const std::string& name, std::string& path) {
    path.clear();
    const bool allowed =
        !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_' || c == '.';
        });
    // "." and ".." would name a folder, not a file in the storage folder.
    const bool onlyDots = name.find_first_not_of('.') == std::string::npos;
    if (!allowed || onlyDots) {
        return PI::ERR_INVALID_CHARACTER;
    }
    const std::string folder =
        gEcb.m_StoragePath.empty() ? DefaultStorageFolder() : gEcb.m_StoragePath;
    path = (boost::filesystem::path(folder) / name).string();
    return 0;
}

unsigned IMPX_IMPL::ReadIniFile() {
    TLX::Threading::CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "ReadIniFile()", "gEcb.m_ConfigLock");
    SetPreReadValues();
    const boost::filesystem::path path = ProgramFolder() / "bin" / "vxcore.ini";
    unsigned result = 0;
    gEcb.m_SettingsUnread = false;
    gEcb.m_DamagedSettingsFile.clear();
    const std::size_t librariesBefore = gEcb.m_LibraryNames.size();
    TLX::Threading::CThrowState ts;
    try {
        CIniFile file;
        // A tree without the file and its installed default holds no sections: every setting
        // keeps its default. A file that cannot be read whole is told, with the installed default
        // for what it cannot give, and this run writes neither it nor a snapshot: the plugins
        // and settings it names may be others than the administrator's.
        if (TLXX::ReadSettingsFile(path.string(), file, true).state ==
            TLX::INI_Files::CSettingsReading::DAMAGED) {
            gEcb.m_SettingsUnread = true;
        }
        // A line the reader could not take as it stands is told where the administrator looks,
        // with what is used instead.
        for (const std::string& problem : file.Problems()) {
            TLX_TRACE(TRC_ERRORS, "ReadIniFile() %s, %s", path.string(), problem);
            TLXX::ReportToAdministrator(path.string() + ", " + problem + ".");
        }
        bool plainPassword = false;
        TOLD told;
        if (HasKeys(file, "Config")) {
            ReadConfig(file["Config"], told);
        }
        if (HasKeys(file, "Logging")) {
            ReadLogging(file["Logging"], plainPassword, told);
        }
        if (HasKeys(file, "Config")) {
            // The multiplexer's property is written to "Config"; a value there wins over one
            // under "Logging", so that a change made by a client survives the restart.
            gEcb.m_SenseLogDelay =
                Bounded(file["Config"], SENSE_LOG_DELAY_SETTING, gEcb.m_SenseLogDelay, told);
        }
        // Told once the file is read whole: a file that cannot be read is told as such.
        for (const std::string& text : told) {
            TLX_TRACE(TRC_ERRORS, "ReadIniFile() %s: %s", path.string(), text);
            TLXX::ReportToAdministrator(path.string() + ": " + text + ".");
        }
        if (HasKeys(file, "Libcurl")) {
            gEcb.m_CurlSaslIR = Number(file["Libcurl"], "CURLOPT_SASL_IR", 1);
        }
        if (HasKeys(file, "Libraries")) {
            ReadLibraries(file["Libraries"]);
        }
        if (plainPassword) {
            ReplacePlainPassword(path);
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "ReadIniFile() failed, the defaults hold\n\n%S", log);
        SetPreReadValues();
        gEcb.m_LibraryNames.resize(librariesBefore);
        // The file stays where it is, so that every start says so until it is mended, and a copy
        // is kept for its owner to look at; this run writes neither it nor a snapshot.
        gEcb.m_SettingsUnread = true;
        const std::string copy = TLXX::KeepDamagedCopy(path.string());
        gEcb.m_DamagedSettingsFile = copy.empty() ? path.string() : copy;
        TLXX::SayOnConsole(
            path.string() + " could not be read: " + TLXX::ShortErrorText(log) +
            ". The core starts with its default settings and without plugins, and saves neither "
            "the file nor a configuration snapshot in this run" +
            (copy.empty() ? "." : "; a copy of it is kept as " + copy + "."));
        result = PI::ERR_GENERAL;
    }
    if (gEcb.m_StoragePath.empty()) {
        // The storage folder holds configuration backups with encrypted credentials: only the
        // service's account may read it, and it is not below the web folder.
        mkdir(DefaultStorageFolder().c_str(), 0700);
    }
    return result;
}

} // namespace MPX
