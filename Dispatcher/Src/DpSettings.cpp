// Start-up settings: the installation's folders, the web session's start-up (single-sign-on
// preset, REST port, the new web interface's files, the thread pool) and the settings reader
// ("vxloader.ini" with its module sections, "trace.ini", stale lock files, the authentication
// settings "vxloader.xml", the server's names and the start page shortcut).
#include "DpSettings.h"

#include "DpDispatcher.h"
#include "DpModule.h"

#include "TlxDirectory.h"
#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxRegex.h"
#include "TlxResolver.h"
#include "TlxSecrets.h"
#include "TlxSettingsFile.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace DP {

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CIniKey;
using TLX::INI_Files::CIniList;
using TLX::INI_Files::CIniSection;
using TLX::Strings::CStringRef;
using TLX::Threading::CThrowState;

namespace fs = boost::filesystem;

namespace {

constexpr unsigned INI_LOCK_TIMEOUT = 2000;
// How long an idle session thread waits.
constexpr unsigned POOL_IDLE_MS = 10000;
constexpr char SHORTCUT_FILE[] = "Velmaris Corvane Start.url";

CStringRef Text(const char* text) {
    return CStringRef(text, std::char_traits<char>::length(text));
}

// A key the settings must hold. A key that is missing raises the reader's key-not-found error;
// one that holds a list where one value is expected raises its list error.
CIniKey RequiredKey(CIniSection section, const char* name, bool list = false) {
    CThrowState ts;
    CIniKey key = section[std::string(name)];
    if (key.Count() == 0)
        TLX_RAISE(ts, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "Key=%s", name);
    if (key.Count() > 1 && !list)
        TLX_RAISE(ts, TLX::TLX_ERR_INI_KEY_IS_LIST, "Key=%s", name);
    return key;
}

template <class T>
void RequiredText(CIniSection section, const char* name, T& out) {
    RequiredKey(section, name).GetValue(out);
}

// A number of the section that decides who may reach the service; a value that cannot be read
// gives refused rather than ending the reading, so that no later key is lost to it. absent is the
// value of a key that is not there.
unsigned NumberOr(CIniSection section, const char* name, unsigned absent, unsigned refused,
                  std::vector<std::string>& problems) {
    CThrowState ts;
    try {
        unsigned value = absent;
        section[std::string(name)].GetValue(value, absent);
        return value;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Key=%s cannot be read, %d is used instead\n%S", name, refused, log);
        problems.push_back(std::string(name) + " \"" + section[std::string(name)].AsWritten() +
                           "\" cannot be read as a number; " + std::to_string(refused) +
                           " is used instead");
        return refused;
    }
}

void ToLower(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

namespace Settings {

bool ReadRestPort(const std::string& text, uint16_t& port) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 65535)
            return false;
    }
    port = static_cast<uint16_t>(negative ? 65536 - value : value);
    return true;
}

uint16_t ParseRestPort(const std::string& text) {
    uint16_t port = DEFAULT_REST_PORT;
    ReadRestPort(text, port);
    return port;
}

bool IsAddressText(const std::string& name) {
    // Searched for anywhere in the name: only the alternatives that carry "^" or "$" are anchored.
    static const TLX::Regex ipv4(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2["
        "0-4][0-9]|25[0-5])$");
    static const TLX::Regex ipv6(
        "^(::|(([[:xdigit:]]{1,4}):){7}(([[:xdigit:]]{1,4}))|(:(:([[:xdigit:]]{1,4})){1,6})|(((["
        "[:xdigit:]]{1,4}):){1,6}:)|((([[:xdigit:]]{1,4}):)(:([[:xdigit:]]{1,4})){1,6})|((([[:"
        "xdigit:]]{1,4}):){2}(:([[:xdigit:]]{1,4})){1,5})|((([[:xdigit:]]{1,4}):){3}(:([[:xdigit:"
        "]]{1,4})){1,4})|((([[:xdigit:]]{1,4}):){4}(:([[:xdigit:]]{1,4})){1,3})|((([[:xdigit:]]{"
        "1,4}):){5}(:([[:xdigit:]]{1,4})){1,2}))$");
    return ipv4.Search(name) || ipv6.Search(name);
}

void ReadTlsSources(CIniSection section, std::string& sslKey, std::string& sslCA,
                    std::string& intermediateCA) {
    section["SslKey"].GetValue(sslKey, std::string());
    section["SslCA"].GetValue(sslCA, std::string());
    section["IntermediateCA"].GetValue(intermediateCA, std::string());
}

std::vector<std::string> ReadDispatcherSettings(CIniSection section, DISPATCHER_SETTINGS& settings,
                                                unsigned localAbsent) {
    std::vector<std::string> problems;
    // Who may connect is read first and on its own: a key that ends the reading further down must
    // not leave the host listening on every address when the file says this machine only.
    settings.LocalConnections = NumberOr(section, "LocalConnections", localAbsent, 1, problems);
    RequiredText(section, "DefaultPage", settings.DefaultPage);
    // A port that cannot be read, 0 (any port the system picks) or one beyond the TCP ports (the
    // host would listen on a port cut to 16 bits) keeps the default port, and the reading goes on.
    unsigned port = NumberOr(section, "Port", DEFAULT_PORT, DEFAULT_PORT, problems);
    if (ServicePort(port) != port) {
        TLX_TRACE(TRC_ERRORS, "Key=Port: %d is no TCP port, %d is used instead", port,
                  unsigned{DEFAULT_PORT});
        problems.push_back("Port " + std::to_string(port) + " is no TCP port; " +
                           std::to_string(DEFAULT_PORT) + " is used instead");
        port = DEFAULT_PORT;
    }
    settings.Port = static_cast<uint16_t>(port);
    CIniList modules;
    RequiredKey(section, "Modules", true).GetValue(modules);
    settings.Modules.clear();
    for (uint64_t i = 0; i < modules.Count(); ++i) {
        std::string name;
        modules[i].GetValue(name);
        settings.Modules.push_back(name);
    }
    section["DefaultUnloadDelay"].GetValue(settings.DefaultUnloadDelay, 60u);
    section["UnloadDelay"].GetValue(settings.UnloadDelay, 30u);
    section["DefaultComputerName"].GetValue(settings.DefaultComputerName, std::string());
    ReadTlsSources(section, settings.SslKey, settings.SslCA, settings.IntermediateCA);
    section["WorkAsProxy"].GetValue(settings.WorkAsProxy, 0u);
    settings.ProxyHosts.clear();
    CIniKey proxyHosts = section["ProxyHosts"];
    if (proxyHosts.Count() > 0) {
        CIniList hosts;
        proxyHosts.GetValue(hosts);
        for (uint64_t i = 0; i < hosts.Count(); ++i) {
            std::string host;
            hosts[i].GetValue(host);
            if (!host.empty())
                settings.ProxyHosts.push_back(host);
        }
    }
    // A value of a key that is none of its values is told: its users take it for the first.
    const auto oneOf = [&](const char* name, unsigned value, std::initializer_list<unsigned> words,
                           const char* named) {
        if (std::find(words.begin(), words.end(), value) != words.end())
            return;
        problems.push_back(std::string(name) + " \"" + section[std::string(name)].AsWritten() +
                           "\" is none of " + named + "; " + std::to_string(*words.begin()) +
                           " is used instead");
    };
    section["AllowHTTP"].GetValue(settings.AllowHTTP, 0u);
    oneOf("AllowHTTP", settings.AllowHTTP, {0, 1, 2}, "0, 1 and 2");
    section["ClientSecurity"].GetValue(settings.ClientSecurity, 0u);
    oneOf("ClientSecurity", settings.ClientSecurity, {0, 1, 2, 4}, "0, 1, 2 and 4");
    // The web session reads RESTPort itself; a text it cannot take gives the default port.
    uint16_t restPort = DEFAULT_REST_PORT;
    const std::string restText = section["RESTPort"].AsWritten();
    if (!restText.empty() && !ReadRestPort(restText, restPort))
        problems.push_back("RESTPort \"" + restText + "\" is no TCP port; " +
                           std::to_string(DEFAULT_REST_PORT) + " is used instead");
    const DISPATCHER_SETTINGS defaults;
    section["SSLSecurityOptions"].GetValue(settings.SslOptions, std::string());
    if (settings.SslOptions.empty())
        settings.SslOptions = defaults.SslOptions;
    section["SSLSecurityCiphers"].GetValue(settings.SslCiphers, std::string());
    if (settings.SslCiphers.empty())
        settings.SslCiphers = defaults.SslCiphers;
    section["MaxPeerConnections"].GetValue(settings.MaxPeerConnections, 100u);
    section["MaxBinarySessions"].GetValue(settings.MaxBinarySessions, 16u);
    return problems;
}

void MakeInstallationSecrets(const std::string& moduleFolder) {
    const fs::path file = TLX::Crypt::CSecrets::GetFile();
    boost::system::error_code error;
    if (!fs::equivalent(file.parent_path(), fs::path(moduleFolder), error) || error)
        return;
    if (fs::exists(fs::symlink_status(file, error))) {
        TLXX::SetInstallationStart(TLXX::InstallationStart::LATER);
        // Made by the first start, read at every use of a stored password or key: one that
        // cannot be read whole is left as it is, and what needs it is refused.
        const std::string damage = TLX::Crypt::CSecrets::Damage();
        if (!damage.empty())
            TLXX::NoteDamagedRecord({file.string(), damage,
                                     "the stored passwords and keys that need its secrets cannot "
                                     "be read, and what needs them is refused until it is "
                                     "mended; the file is left as it is"});
        return;
    }
    // The TLS set-up makes its pass phrase file at the first start: a start before this one stored
    // whatever it stored under the built-in secrets.
    if (fs::exists(fs::path(moduleFolder + PASS_PHRASE_FILE), error)) {
        TLXX::SetInstallationStart(TLXX::InstallationStart::LATER);
        TLXX::NoteDamagedRecord(
            {file.string(),
             "it is missing, but this installation ran before and may hold passwords stored under "
             "the secrets it had or under the built-in ones",
             "the built-in ones stay in use (whoever knows them can read what is stored under "
             "them), what they cannot read is refused, and no new file is made, which would lose "
             "the rest"});
        return;
    }
    TLXX::SetInstallationStart(TLX::Crypt::CSecrets::MakeFile() ? TLXX::InstallationStart::FIRST
                                                                : TLXX::InstallationStart::LATER);
}

void ReadListenSettings(const std::string& moduleFolder, uint16_t& port, unsigned& localOnly) {
    DISPATCHER_SETTINGS settings;
    settings.LocalConnections = 1;
    CThrowState ts;
    try {
        // Read as the dispatcher reads it, the installed default for what the file cannot give;
        // the dispatcher tells the file when it reads it itself, at once after this.
        CIniFile ini;
        const TLX::INI_Files::CSettingsReading read =
            TLX::INI_Files::ReadSettings(moduleFolder + "vxloader.ini", ini);
        ReadDispatcherSettings(ini["vxloader"], settings, LocalWhereMissing(read));
    } catch (unsigned) {
        // The dispatcher reports the same failure when it reads the file itself.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
    }
    port = settings.Port;
    localOnly = settings.LocalConnections;
}

std::string DamageOf(const std::string& file, const TLX::INI_Files::CSettingsReading& read) {
    const auto predicate = [](const std::string& problem) {
        return problem.rfind("it ", 0) == 0 ? problem.substr(3) : problem;
    };
    std::string damage = read.problem;
    if (!read.lastWholeTaken && !read.defaultTaken)
        damage += ", its last whole form " + TLX::INI_Files::LastWholeForm(file) + " " +
                  predicate(read.lastWholeProblem) + ", and its installed default " +
                  TLX::INI_Files::InstalledDefault(file) + " " + predicate(read.defaultProblem);
    if (!read.unmended.empty())
        damage += "; what it could give still " + predicate(read.unmended.front());
    return damage;
}

unsigned LocalWhereMissing(const TLX::INI_Files::CSettingsReading& read) {
    return read.state == TLX::INI_Files::CSettingsReading::WHOLE || read.defaultTaken ? 0 : 1;
}

TLX::INI_Files::CSettingsReading ReadLoaderSettings(const std::string& moduleFolder, CIniFile& ini,
                                                    bool anew) {
    CThrowState ts;
    const std::string file = moduleFolder + "vxloader.ini";
    const TLX::INI_Files::CSettingsReading read = TLXX::ReadSettingsFile(file, ini, anew);
    if (read.state == TLX::INI_Files::CSettingsReading::ABSENT)
        TLX_RAISE(ts, TLX::TLX_ERR_INI_MISSING, "File=%s, and no installed default %s",
                  file.c_str(), TLX::INI_Files::InstalledDefault(file).c_str());
    return read;
}

void ReadLoginGroups(const std::string& moduleFolder, std::string& adminGroup,
                     std::string& userGroup) {
    CIniFile ini;
    ReadLoaderSettings(moduleFolder, ini);
    CIniSection dispatcher = ini["vxloader"];
    dispatcher["RaidAdminGroup"].GetValue(adminGroup, std::string());
    dispatcher["RaidUserGroup"].GetValue(userGroup, std::string());
}

} // namespace Settings

unsigned CDispatcher::SetInstallationFolders() {
    CThrowState ts;
    try {
        fs::path program;
        if (!TLX::Misc::CTlxApplication::GetProcessPath(program))
            TLX_RAISE(ts, TLX::TLX_ERR_CALLING_PATH, "");
        m_InstallPath = program.parent_path().string() + "/";
        m_WebScb.m_ModulePath = Text((m_InstallPath + "bin/").c_str());
        m_WebScb.m_WebPath = Text((m_InstallPath + "web").c_str());
        TLX::Misc::pTlxApp->SetNlsSearchPath(fs::path(m_InstallPath + "NLS"));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CWebScb::Init() {
    CThrowState ts;
    try {
        m_bCASEnabled = false;
        m_bNoCASLogout = 0;
        m_bFlag2 = 0;
        {
            // The settings reader decides the final value; here only whether a CAS server is
            // named at all. pugixml reports failures by its results, not by exceptions.
            TLX::XML::xml_document document;
            std::string file = std::string(m_ModulePath.C_Str()) + "vxloader.xml";
            if (TLX::XML::LoadFile(document, file) &&
                document.select_node("/config/authentication/cas"))
                m_bCASEnabled = true;
        }

        // The first reading of the file at this start: a file that cannot be read whole is told
        // again, as at every start.
        CIniFile ini;
        const TLX::INI_Files::CSettingsReading read =
            Settings::ReadLoaderSettings(m_ModulePath.C_Str(), ini, true);
        // Required, and read outside the settings reader's errors: a start without it ends,
        // naming the file and what is wrong with it.
        std::string restPort;
        if (ini["vxloader"]["RESTPort"].Count() == 0) {
            const std::string file = std::string(m_ModulePath.C_Str()) + "vxloader.ini";
            TLX_RAISE(
                ts, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "Key=RESTPort of %s%s", file.c_str(),
                read.state == TLX::INI_Files::CSettingsReading::DAMAGED
                    ? (", which could not be read whole: " + Settings::DamageOf(file, read)).c_str()
                    : "");
        }
        RequiredText(ini["vxloader"], "RESTPort", restPort);
        m_uRESTPort = Settings::ParseRestPort(restPort);

        fs::path newGui = fs::path(m_WebPath.C_Str()) / "public" / "newGUI";
        boost::system::error_code error;
        if (fs::is_directory(newGui, error)) {
            TLX::Threading::CSyncGuard guard;
            m_NewGuiFilesLock.Enter(guard);
            for (fs::recursive_directory_iterator it(newGui, error), end; !error && it != end;
                 it.increment(error)) {
                if (fs::is_regular_file(it->status()))
                    m_NewGuiFiles.insert(it->path().lexically_relative(newGui).generic_string());
            }
        }

        CDispatcher* dp = pDP;
        dp->m_WebEcb.ModuleID = DP_MODULE_ID;
        dp->m_WebEcb.ModuleName = "DP";
        // Every thread that runs out of work stays idle for the next request until the idle time
        // passes: with fewer kept idle than run at once, each burst of a steady load of keep-alive
        // clients ended threads and started new ones, and the intake waited for their start.
        dp->m_ThrPool.Init(CDispatcher::POOL_THREADS, CDispatcher::POOL_THREADS, POOL_IDLE_MS);
        dp->m_ThrPool.SetLongWaits(dp->m_uLongWaits);
        TLX_TRACE(TRC_MODULES, "Module-Name=%s Server-Session-ID=%d was initiated.",
                  dp->m_WebEcb.Name(), m_uID);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CDispatcher::Init_ReadConfiguration(std::string& sslKey, std::string&, std::string& sslCA,
                                             std::string& intermediateCA) {
    CThrowState ts;
    try {
        std::string modulePath = m_WebScb.m_ModulePath.C_Str();
        // Until the section is read, this machine only: a file that cannot be read must not open
        // the service to every address.
        m_Settings.LocalConnections = 1;

        // Lock files that INI writers left behind.
        std::vector<fs::path> lockFiles;
        std::string listError;
        try {
            TLX::FileSystem::CDirectory(modulePath, "^.+\\.lck$",
                                        TLX::FileSystem::CDirectory::TYPE_REGULAR_FILE)
                .List(lockFiles);
        } catch (const fs::filesystem_error& e) {
            listError = e.what();
        }
        if (!listError.empty())
            TLX_RAISE(ts, TLX::TLX_ERR_OS_ERROR, "Folder=%s (%s)", modulePath.c_str(),
                      listError.c_str());
        for (const fs::path& lockFile : lockFiles) {
            boost::system::error_code error;
            if (!fs::remove(lockFile, error) || error)
                TLX_RAISE(ts, TLX::TLX_ERR_OS_ERROR, "File=%s (%s)", lockFile.c_str(),
                          error.message().c_str());
        }

        // The trace settings, whole or with their installed default; without either the service
        // traces into no file, and goes on.
        const std::string traceSettings = m_InstallPath + "DBG/trace.ini";
        CIniFile trace;
        TLXX::ReadSettingsFile(traceSettings, trace, true);
        m_Trace.Open(trace, fs::path(traceSettings), "Trace");

        CIniFile ini;
        const TLX::INI_Files::CSettingsReading read = Settings::ReadLoaderSettings(modulePath, ini);
        m_SettingsRead = read;
        if (read.state == TLX::INI_Files::CSettingsReading::DAMAGED)
            m_bSettingsDamaged = true;
        // The lines the reader could not take as they stand come first, with what is used
        // instead; the start tells them all.
        m_SettingsProblems = ini.Problems();
        for (const std::string& problem : m_SettingsProblems)
            TLX_TRACE(TRC_ERRORS, "%svxloader.ini, %s", modulePath, problem);
        // Read into the dispatcher's own record, so that the keys before one that is refused
        // stay in force.
        const std::vector<std::string> refused = Settings::ReadDispatcherSettings(
            ini["vxloader"], m_Settings, Settings::LocalWhereMissing(read));
        m_SettingsProblems.insert(m_SettingsProblems.end(), refused.begin(), refused.end());
        sslKey = m_Settings.SslKey;
        sslCA = m_Settings.SslCA;
        intermediateCA = m_Settings.IntermediateCA;
        m_WebEcb.m_uUnloadDelay = m_Settings.UnloadDelay;
        const unsigned defaultUnloadDelay = m_Settings.DefaultUnloadDelay;

        CThrowState sections;
        try {
            ReadModuleSections(ini, m_Settings.Modules, defaultUnloadDelay);
        } catch (unsigned) {
            // A section of a module the file names is lost or lacks a key (a damage took it, a
            // cut that fell at a line end, a slip of the pen): the modules of the installed
            // default, whole, rather than a list whose module cannot be loaded.
            const std::string file = modulePath + "vxloader.ini";
            const std::string shippedFile = TLX::INI_Files::InstalledDefault(file);
            if (!TLX::INI_Files::SettingsDamage(shippedFile).empty())
                return TLX_THROW_NEXT(sections);
            TLX::Exceptions::CErrorLog log;
            TLX_CONTINUE(sections) >> log;
            {
                TLX::Threading::CSyncGuard guard;
                CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
                m_WebEcb.DeleteModules();
            }
            CIniFile shipped;
            TLX::INI_Files::ReadSettings(shippedFile, shipped);
            Settings::DISPATCHER_SETTINGS defaults;
            Settings::ReadDispatcherSettings(shipped["vxloader"], defaults);
            m_Settings.Modules = defaults.Modules;
            ReadModuleSections(shipped, m_Settings.Modules, defaults.DefaultUnloadDelay);
            TLXX::ReportToAdministrator(file + ": a module it names could not be read (" +
                                        TLXX::ShortErrorText(log) +
                                        "); the service loads the modules of its installed "
                                        "default " +
                                        shippedFile + " instead, and writes nothing into it.");
            m_bSettingsDamaged = true;
        }

        // The authentication settings: the legacy layout converted, the file made sure of, then
        // the single-sign-on decision. Their errors end the reading here.
        std::string authSettings = modulePath + "vxloader.xml";
        ConvertLegacyAuthSettings(authSettings);
        CreateAuthSettingsFile(authSettings);
        m_WebScb.ReadCASSettings(false);

        std::string serverName = FindServerName();
        if (m_WebScb.m_FQDN.Length() == 0)
            m_WebScb.m_FQDN = Text(serverName.c_str());

        // Every setting is in place by now: a shortcut that is missing or cannot be written loses
        // its own update only, and the settings read above count as read whole.
        CThrowState shortcut;
        try {
            UpdateShortcut();
        } catch (unsigned) {
            TLX::Exceptions::CErrorLog log;
            TLX_CONTINUE(shortcut) >> log;
            TLX_TRACE(TRC_ERRORS, "The start page shortcut was not updated ***\\n\n%S", log);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CDispatcher::ReadModuleSections(CIniFile& ini, const std::vector<std::string>& modules,
                                     unsigned defaultUnloadDelay) {
    for (const std::string& name : modules) {
        // "Modules=" is a list of one empty name: no module.
        if (name.empty())
            continue;
        CIniSection section = ini[name];
        if (section.Count() == 0) {
            section.Remove();
            section = ini[name + "@Windows"];
        }
        CEcb* module = new CEcb;
        RequiredText(section, "DLLName", module->DLLName);
        module->DLLName += ".dll";
        section["ModuleName"].GetValue(module->ModuleName, Text("-"));
        section["StartMode"].GetValue(module->StartMode);
        section["ModuleID"].GetValue(module->ModuleID);
        section["RemoteAttach"].GetValue(module->RemoteAttach,
                                         CEcb::DefaultRemoteAttach(module->ModuleID));
        section["UnloadDelay"].GetValue(module->m_uUnloadDelay, defaultUnloadDelay);
        section["Protocol"].GetValue(module->Protocol);
        if (module->Protocol & 1) {
            RequiredText(section, "PrivateURL", module->PrivateURL);
            section["SessionTimeOut"].GetValue(module->m_uSessionTimeOut, 30u);
        } else {
            module->m_uSessionTimeOut = 3 * defaultUnloadDelay;
        }
        TLX_TRACE(TRC_MODULES, "Module %s session timeout=%d", module->Name(),
                  module->m_uSessionTimeOut);
    }
}

std::string CDispatcher::FindServerName() {
    if (!m_Settings.DefaultComputerName.empty())
        return m_Settings.DefaultComputerName;

    std::string host, domain;
    {
        CThrowState ts;
        try {
            TLX::Functions::GetDnsName(host, domain);
        } catch (unsigned) {
            TLX_CONTINUE(ts).Clear();
            host.clear();
        }
    }
    ToLower(host);
    ToLower(domain);
    TLX_TRACE(TRC_MODULES, "Server name: %s (domain: %s)", host, domain);
    if (host.empty()) {
        TLX_TRACE(TRC_ERRORS, "Attention: Network configuration is wrong because we could not get "
                              "the server name, please check the system/network configuration!");
        m_Settings.DefaultComputerName = "localhost";
        return "localhost";
    }

    std::vector<std::string> names;
    if (!TLX::Sockets::NamesOfHostAddresses(host, names)) {
        TLX_TRACE(TRC_ERRORS, "Attention: Network configuration is wrong because we could not "
                              "resovle the server name, please check the system/network "
                              "configuration!");
        return host;
    }

    TLX_TRACE(TRC_MODULES, "Now we try to get the FQDN by given host");
    for (std::string text : names) {
        ToLower(text);
        if (Settings::IsAddressText(text)) {
            TLX_TRACE(TRC_MODULES, "Init_ReadConfiguration: getnameinfo() invalid entry %s", text);
            continue;
        }
        TLX_TRACE(TRC_MODULES, "FQDN: %s", text);
        m_WebScb.m_FQDN = Text(text.c_str());
        break;
    }
    return host;
}

void CDispatcher::UpdateShortcut() {
    std::string file = m_InstallPath + SHORTCUT_FILE;
    CIniFile shortcut;
    shortcut.Read(file, INI_LOCK_TIMEOUT);
    std::string current;
    RequiredText(shortcut["InternetShortcut"], "URL", current);
    TLX::Strings::TString<128> wanted;
    wanted.Format("https://%s:%d/") << m_WebScb.m_FQDN << unsigned{m_Settings.Port};
    if (current == wanted.C_Str())
        return;
    TLX_TRACE(TRC_MODULES, "Change shortcut from %s to %s", current, wanted);
    shortcut.Lock(file, INI_LOCK_TIMEOUT);
    shortcut["DEFAULT"]["BASEURL"].SetValue(wanted);
    shortcut["InternetShortcut"]["URL"].SetValue(wanted);
    shortcut["InternetShortcut"]["IconFile"].SetValue(std::string("public/Zeltraid.ico"));
    shortcut.Flush(INI_LOCK_TIMEOUT);
}

} // namespace DP
