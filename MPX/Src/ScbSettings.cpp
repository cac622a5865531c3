// The core's settings file "bin/vxcore.ini" and the paths of the core's storage files.
//
// A file that cannot be read (a number that is not one, a list where one value belongs) is kept
// aside as "vxcore.ini.damaged" and every setting keeps its default, so the core starts as with no
// file at all; the start-up reports it with an event.
#include "Linux/MpxHostNames_Linux.h"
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

// A switch that is not written keeps the value it had, whatever else its section holds: the
// writers add only the key they change, and a file log size set on its own must not switch the
// event file and the system log off.
std::int32_t Switch(CIniSection section, const char* key, std::int32_t def) {
    const std::string word = Lowered(Text(section, key, def == VALUE_ENABLED ? "enabled" : ""));
    return word == "enabled" ? VALUE_ENABLED : VALUE_DISABLED;
}

std::int32_t Level(CIniSection section, const char* key, unsigned def) {
    static const std::int32_t levels[] = {LEVEL_DEBUG, LEVEL_INFORMATION, LEVEL_WARNING,
                                          LEVEL_ERROR};
    return levels[std::min(Number(section, key, def), 3u)];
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

void ReadConfig(CIniSection config) {
    CDLL_Ecb_MPX& e = gEcb;
    const unsigned poll = Number(config, "PollInterval", 2);
    e.m_PollInterval = poll < 2 ? 2 : std::min(poll, 255u);
    e.m_BackupName = WithXmlExtension(Text(config, "BackupName", e.m_BackupName));
    e.m_DisplayRPM = Lowered(Text(config, "DisplayRPM", "enabled")) != "disabled";
    e.m_DisplayInternal = Lowered(Text(config, "DisplayInternal", "disabled")) == "enabled";
    // Only an absolute path of an existing folder is taken.
    const std::string storage = Text(config, "StoragePath", std::string());
    boost::system::error_code error;
    if (storage.size() > 1 && storage[0] == '/' &&
        boost::filesystem::is_directory(storage, error)) {
        e.m_StoragePath = storage;
    }
}

void ReadLogging(CIniSection logging, bool& plainPassword) {
    CDLL_Ecb_MPX& e = gEcb;
    e.m_SystemLogging = Switch(logging, "SystemLogging", e.m_SystemLogging);
    e.m_MailLogging = Switch(logging, "MailLogging", e.m_MailLogging);
    e.m_FileLogging = Switch(logging, "FileLogging", e.m_FileLogging);
    e.m_TextFileLogging = Switch(logging, "TextFileLogging", e.m_TextFileLogging);
    e.m_LogFileName = WithXmlExtension(Text(logging, "FileName", e.m_LogFileName));
    GetAbsolutePath(e.m_LogFileName, e.m_LogFilePath);
    e.m_MailLogSMTPServer = Text(logging, "MailLogSMTPServer", std::string());
    e.m_MailLogSMTPProtocol = Text(logging, "MailLogSMTPProtocol", "smtp");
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
    e.m_MailLogSMTPPort = Number(logging, "MailLogSMTPPort", 25);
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
    e.m_FileSize = std::max(Number(logging, "FileSize", 10), 2u);
    e.m_LogMethod = Lowered(Text(logging, "LogMethod", "Rotation")) == "roundrobin"
                        ? LOG_ROUND_ROBIN
                        : LOG_ROTATION;
    e.m_FileRotate = Number(logging, "FileRotate", 10);
    e.m_FileLogLevel = Level(logging, "FileLogLevel", 1);
    e.m_SystemLogLevel = Level(logging, "SystemLogLevel", 1);
    e.m_MailLogLevel = Level(logging, "MailLogLevel", 3);
    e.m_SenseLogDelay = std::min(Number(logging, "SenseLogDelay", 1), 10u);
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
    const std::size_t librariesBefore = gEcb.m_LibraryNames.size();
    TLX::Threading::CThrowState ts;
    try {
        CIniFile file;
        // A missing file holds no sections: every setting keeps its default.
        boost::system::error_code missing;
        if (boost::filesystem::exists(path, missing)) {
            file.Read(path, TLX::WAIT_FOREVER);
        }
        // A line the reader could not take as it stands is told where the administrator looks,
        // with what is used instead.
        for (const std::string& problem : file.Problems()) {
            TLX_TRACE(TRC_ERRORS, "ReadIniFile() %s, %s", path.string(), problem);
            TLXX::SayOnConsole(path.string() + ", " + problem + ".");
        }
        bool plainPassword = false;
        if (HasKeys(file, "Config")) {
            ReadConfig(file["Config"]);
        }
        if (HasKeys(file, "Logging")) {
            ReadLogging(file["Logging"], plainPassword);
        }
        if (HasKeys(file, "Config")) {
            // The multiplexer's property is written to "Config"; a value there wins over one
            // under "Logging", so that a change made by a client survives the restart.
            gEcb.m_SenseLogDelay =
                std::min(Number(file["Config"], "SenseLogDelay", gEcb.m_SenseLogDelay), 10u);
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
