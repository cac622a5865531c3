// The REST object: settings, token keys, listeners and the changes' pool.
#include "REST.h"

#include "GETHandlers/GETHandlers.h"

#include "POSTHandlers/POSTHandlerAdapter.h"
#include "POSTHandlers/POSTHandlerAuthentication.h"
#include "POSTHandlers/POSTHandlerDevices.h"
#include "POSTHandlers/POSTHandlerHost.h"
#include "POSTHandlers/POSTHandlerLD.h"
#include "POSTHandlers/POSTHandlerManager.h"
#include "POSTHandlers/POSTHandlerPD.h"
#include "POSTHandlers/POSTHandlerRedfish.h"
#include "POSTHandlers/POSTHandlerTask.h"
#include "RequestFrame.h"
#include "Storage.h"
#include "VxWebModule.h"
#include "WriteRoutes.h"

#include "DpModuleListener.h"
#include "DpRestForward.h"
#include "DpSettings.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"
#include "TlxxSystemLog.h"

#include <boost/filesystem/operations.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace VXWEB {

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CIniKey;
using TLX::INI_Files::CIniSection;

REST* REST::m_instance = nullptr;

namespace {

constexpr unsigned INI_LOCK_TIMEOUT = 2000;
constexpr unsigned EVENT_OPEN_FAILED = 10001;
constexpr int EVENT_TYPE_ERROR = 1;
constexpr size_t KEY_BYTES = 32;
bool hasKey(CIniSection section, const std::string& name) {
    for (CIniKey key = section.First(); key != section.End(); ++key) {
        std::string keyName;
        key.Name(keyName);
        if (keyName == name)
            return true;
    }
    return false;
}

std::string text(CIniSection section, const char* name, const std::string& fallback) {
    if (!hasKey(section, name))
        return fallback;
    std::string value;
    section[std::string(name)].GetValue(value, fallback);
    return value;
}

std::vector<std::string> split(const std::string& value) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        std::string item = value.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty())
            items.push_back(item);
        start = end + 1;
    }
    return items;
}

// The values of a key: a list (its items separated by ",") or one text; blanks around items go.
std::vector<std::string> list(CIniSection section, const char* name, const std::string& fallback) {
    if (!hasKey(section, name))
        return split(fallback);
    CIniKey key = section[std::string(name)];
    if (key.Count() <= 1)
        return split(text(section, name, ""));
    TLX::INI_Files::CIniList values;
    key.GetValue(values);
    std::vector<std::string> items;
    for (uint64_t i = 0; i < values.Count(); ++i) {
        std::string item;
        values[i].GetValue(item);
        for (std::string& piece : split(item))
            items.push_back(piece);
    }
    return items;
}

unsigned long number(CIniSection section, const char* name, unsigned long fallback,
                     unsigned long lowest, unsigned long highest, std::vector<std::string>& told) {
    const std::string value = text(section, name, "");
    if (value.empty())
        return fallback;
    try {
        size_t used = 0;
        unsigned long n = std::stoul(value, &used);
        if (used == value.size() && n >= lowest && n <= highest)
            return n;
    } catch (const std::exception&) {
    }
    TLX_TRACE(TRC_REST, "Setting %s=%s ignored; %lu is used", name, value.c_str(), fallback);
    told.push_back(std::string(name) + " \"" + value + "\" is no whole number of " +
                   std::to_string(lowest) + " to " + std::to_string(highest) + "; " +
                   std::to_string(fallback) + " is used instead");
    return fallback;
}

// "host", "host:port", "[v6]" or "[v6]:port"; a wildcard host is refused.
bool parseAddress(const std::string& item, uint16_t defaultPort, bool https,
                  LISTENER_ADDRESS& address) {
    std::string host = item;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        port = close + 1 < host.size() && host[close + 1] == ':' ? host.substr(close + 2) : "";
        host = host.substr(0, close + 1);
    } else if (host.find(':') != std::string::npos && host.find(':') == host.rfind(':')) {
        port = host.substr(host.find(':') + 1);
        host = host.substr(0, host.find(':'));
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    if (host.empty() || host == "0.0.0.0" || host == "[::]" || host == "+" || host == "*")
        return false;
    address.m_host = host;
    address.m_https = https;
    address.m_port = defaultPort;
    if (!port.empty()) {
        if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
            return false;
        const unsigned long n = std::stoul(port);
        if (n == 0 || n > 65535)
            return false;
        address.m_port = static_cast<uint16_t>(n);
    }
    return true;
}

void addListeners(const char* key, const std::vector<std::string>& items, uint16_t defaultPort,
                  bool https, REST_SETTINGS& settings) {
    for (const std::string& item : items) {
        LISTENER_ADDRESS address;
        if (parseAddress(item, defaultPort, https, address)) {
            settings.m_listeners.push_back(address);
        } else {
            TLX_TRACE(TRC_REST, "Listener address %s refused", item.c_str());
            settings.m_told.push_back(std::string(key) + " \"" + item +
                                      "\" is no address of this machine with a port of 1 to "
                                      "65535; no listener is opened for it");
        }
    }
}

std::string randomKey() {
    unsigned char bytes[KEY_BYTES];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        throw std::runtime_error("no random bytes for a token key");
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    return key;
}

std::string listenerUri(const LISTENER_ADDRESS& address) {
    return std::string(address.m_https ? "https://" : "http://") + address.m_host + ":" +
           std::to_string(address.m_port);
}

void reportOpenFailure(const std::string& message) {
    TLX_TRACE(TRC_REST, "Open REST port exception \"%s\"", message.c_str());
    std::fprintf(stderr, "Open REST port exception %s\n", message.c_str());
    TLX::Threading::CThrowState ts;
    try {
        TLXX::CSystemLog_Win log;
        log.Open(eventSource);
        log.Report(EVENT_OPEN_FAILED, EVENT_TYPE_ERROR, "Open REST port exception " + message);
        log.Close();
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog error;
        TLX_CONTINUE(ts) >> error;
        TLX_TRACE(TRC_REST, "Event log entry not written: %S", error);
    }
}

} // namespace

REST_SETTINGS readSettings(const std::string& settingsFolder) {
    REST_SETTINGS settings;
    CIniFile ini;
    // As the dispatcher reads it, the installed default for what the file cannot give.
    DP::Settings::ReadLoaderSettings(settingsFolder, ini);
    CIniSection dispatcher = ini["vxloader"];
    settings.m_restPort = DP::Settings::ParseRestPort(text(dispatcher, "RESTPort", ""));

    CIniSection module = ini["vxweb"];
    addListeners("HttpAddresses", list(module, "HttpAddresses", ""), settings.m_restPort, false,
                 settings);
    addListeners("HttpsAddresses", list(module, "HttpsAddresses", ""), settings.m_restPort, true,
                 settings);
    std::vector<std::string>& told = settings.m_told;
    settings.m_sessions.m_lifetimeSeconds = static_cast<int64_t>(number(
        module, "SessionLifetime", settings.m_sessions.m_lifetimeSeconds, 300, 604800, told));
    settings.m_sessions.m_perUser = number(module, "SessionsPerUser", 16, 1, 1024, told);
    settings.m_jwtRequireExp = number(module, "JwtRequireExp", 1, 0, 1, told) == 1;
    settings.m_jwtMaxLifetime = static_cast<int64_t>(
        number(module, "JwtMaxLifetime", settings.m_jwtMaxLifetime, 60, 31536000, told));
    settings.m_corsOrigins = list(module, "CorsOrigins", "*");
    // Reads keep every core of the machine busy; changes wait mostly for the core.
    const unsigned long cores = std::max(8u, std::thread::hardware_concurrency());
    settings.m_handlerThreads =
        static_cast<unsigned>(number(module, "HandlerThreads", cores, 1, 64, told));
    settings.m_changeThreads =
        static_cast<unsigned>(number(module, "ChangeThreads", 8, 1, 64, told));
    settings.m_handlerQueue =
        static_cast<unsigned>(number(module, "HandlerQueue", 256, 0, 4096, told));
    return settings;
}

namespace {

// Whether the value has the form of a key that the module makes: 64 hexadecimal digits.
bool madeKey(const std::string& value) {
    return value.size() == 2 * KEY_BYTES &&
           value.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Tells the administrator that the key file could not be read whole and what the run does: the
// file is left as it is, a copy of it kept beside it where one can be made.
void reportKeyFile(const std::string& file, const std::string& problem, const std::string& does) {
    const std::string copy = TLXX::KeepDamagedCopy(file);
    TLXX::NoteDamagedRecord({file, problem,
                             does + "; the file is left as it is" +
                                 (copy.empty() ? "" : ", and a copy of it is kept as " + copy)});
}

// Token keys for this run only, for a settings file that could not be read: the file is left as
// it is, and the administrator is told.
JWT_SETTINGS keysOfThisRun(const std::string& file, const std::string& reason) {
    reportKeyFile(file, reason,
                  "the REST module signs and checks tokens with keys of this run only, so tokens "
                  "issued before are refused until the file is mended");
    JWT_SETTINGS keys;
    keys.m_adminKey = randomKey();
    keys.m_userKey = randomKey();
    return keys;
}

} // namespace

JWT_SETTINGS loadJwtKeys(const std::string& settingsFolder) {
    const std::string file = settingsFolder + "vxweb.ini";
    CIniFile ini;
    boost::system::error_code missing;
    const bool exists =
        boost::filesystem::exists(boost::filesystem::symlink_status(file, missing)) && !missing;
    std::string text;
    if (exists) {
        TLX::Threading::CThrowState ts;
        try {
            ini.Lock(file, INI_LOCK_TIMEOUT);
        } catch (unsigned) {
            TLX::Exceptions::CErrorLog error;
            TLX_CONTINUE(ts) >> error;
            // A file held by another writer is not damaged: its keys are not known now.
            if (error.GetError() == TLX::TLX_ERR_INI_TIMEOUT)
                throw std::runtime_error("the settings file is locked by another writer");
            return keysOfThisRun(file, TLXX::ShortErrorText(error));
        }
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        ini.Create(file);
    }
    // The module writes the file whole, every line with its end, both keys in its section: a
    // file that is not so was cut or garbled (or emptied), and a key that it holds only partly is
    // not used. A key whose value was emptied by hand stays empty: its tokens are refused.
    std::vector<std::string> problems;
    if (exists) {
        bool keysSection = false;
        for (CIniSection s = ini.First(); s != ini.End() && !keysSection; ++s) {
            std::string name;
            s.Name(name);
            keysSection = name == "JWT";
        }
        if (text.empty())
            problems.push_back("it is empty");
        else if (!keysSection)
            // A file with content but without the section of the keys is no file of this module:
            // keys made now would replace it, and lock every client out without a word.
            problems.push_back("it holds no section [JWT]");
        if (!text.empty() && text.back() != '\n')
            problems.push_back("its last line lacks its line end");
        for (const std::string& problem : ini.Problems())
            problems.push_back(problem);
        if (!keysSection)
            return keysOfThisRun(file, problems.front());
    }
    CIniSection section = ini["JWT"];
    JWT_SETTINGS keys;
    std::vector<std::string> made, ofThisRun;
    for (auto [name, key] :
         {std::pair{"AdminKey", &keys.m_adminKey}, {"UserKey", &keys.m_userKey}}) {
        if (hasKey(section, name)) {
            section[std::string(name)].GetValue(*key, std::string());
            // A key is checked for the form the module gives it whenever it is read: a damaged
            // key in an otherwise whole file would let in whoever signs with the damaged text,
            // and refuse every client that holds the key. Its value is never told.
            if (!key->empty() && !madeKey(*key)) {
                problems.push_back("its " + std::string(name) +
                                   " is no key the module makes (64 hexadecimal digits)");
                *key = randomKey();
                ofThisRun.push_back(name);
            }
        } else if (exists) {
            // The module writes both keys at once: a file without one was cut (at a line end it
            // reads whole) or had it taken by hand, and a key made into it would refuse every
            // token signed with the one it lost, which the file's owner may still bring back.
            problems.push_back("it lacks " + std::string(name));
            *key = randomKey();
            ofThisRun.push_back(name);
        } else {
            *key = randomKey();
            section[std::string(name)].SetValue(*key);
            made.push_back(name);
        }
    }
    if (!problems.empty()) {
        std::string problem;
        for (const std::string& p : problems)
            problem += (problem.empty() ? "" : "; ") + p;
        std::string does;
        for (const std::string& name : ofThisRun)
            does += (does.empty() ? "" : " and ") + name;
        reportKeyFile(file, problem,
                      does.empty() ? "its keys are whole and used"
                                   : "the REST module uses a key of this run only for " + does +
                                         ", which the file does not hold whole, so tokens "
                                         "signed with it before are refused until the file is "
                                         "mended; the whole keys it holds are used");
        return keys;
    }
    ini.Flush(INI_LOCK_TIMEOUT);
    // The installation's first start makes the file; a later one finds it there, and keys made
    // now lock out every client that holds the earlier ones.
    if (!made.empty() && TLXX::GetInstallationStart() == TLXX::InstallationStart::LATER) {
        std::string names;
        for (const std::string& name : made)
            names += (names.empty() ? "" : " and ") + name;
        TLXX::NoteDamagedRecord({file, "it is missing",
                                 "a new " + names + (made.size() > 1 ? " are" : " is") +
                                     " made and written into it, and tokens signed with an "
                                     "earlier one are refused"});
    }
    return keys;
}

REST* REST::getInstance() {
    if (!m_instance)
        m_instance = new REST();
    return m_instance;
}

void REST::release() {
    delete m_instance;
    m_instance = nullptr;
}

REST::~REST() {
    stopListeners();
    if (m_changePool)
        m_changePool->stop();
}

REST::REST() {
    TLX::Threading::CThrowState ts;
    try {
        boost::filesystem::path program;
        TLX::Misc::CTlxApplication::GetProcessPath(program);
        m_settingsFolder = program.parent_path().string() + "/bin/";
        m_settings = readSettings(m_settingsFolder);
        for (const std::string& told : m_settings.m_told)
            TLXX::ReportToAdministrator(m_settingsFolder + "vxloader.ini: " + told + ".");
        m_sessions.setLimits(m_settings.m_sessions);
        m_settingsRead = true;
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_REST, "REST::REST() throws an exception \"%s\"", e.what());
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        TLX_TRACE(TRC_REST, "REST::REST() throws an unknown exception");
    }
    // Every table is built before a listener opens: the word sets are only read afterwards.
    authPaths();
    redfishPostRoutes();
    ldPostRoutes();
    pdPostRoutes();
    ldPutRoutes();
    ldPatchRoutes();
    ldDeleteRoutes();
    hostPostRoutes();
    hostPutRoutes();
    hostDeleteRoutes();
    taskPostRoutes();
    taskPutRoutes();
    taskDeleteRoutes();
    for (RouterFunction& (*build)() :
         {arrayPostRoutes,        arrayPutRoutes,        adapterPutRoutes,
          adapterDeleteRoutes,    pdPutRoutes,           pdPatchRoutes,
          pdDeleteRoutes,         bbuPostRoutes,         enclosurePostRoutes,
          processorPostRoutes,    logPostRoutes,         enclosureDeleteRoutes,
          processorDeleteRoutes,  logDeleteRoutes,       systemPutRoutes,
          managerPutRoutes,       pluginPutRoutes,       logPutRoutes,
          unknownWordPutRoutes,   unknownWordPostRoutes, unknownWordPatchRoutes,
          unknownWordDeleteRoutes})
        build();
    managerPostRoutes();
    adapterPostRoutes();
    systemGetRoutes();
    adapterGetRoutes();
    pdGetRoutes();
    ldGetRoutes();
    bbuGetRoutes();
    enclosureGetRoutes();
    processorGetRoutes();
    psuGetRoutes();
    sensorGetRoutes();
    alarmGetRoutes();
    eventGetRoutes();
    fanGetRoutes();
    taskGetRoutes();
    managerGetRoutes();
    logGetRoutes();
    hostGetRoutes();
    pluginGetRoutes();
    partitionGetRoutes();
    arrayGetRoutes();
    sdtGetRoutes();
}

std::shared_ptr<const DatabaseORM::storage_t> REST::storage() const {
    std::shared_lock lock(m_storageSync);
    return m_storage;
}

void REST::setStorage(std::shared_ptr<DatabaseORM::storage_t> storage) {
    std::unique_lock lock(m_storageSync);
    m_storage = std::move(storage);
}

JWT_SETTINGS REST::jwtSettings() const {
    std::lock_guard<std::mutex> lock(m_keysSync);
    JWT_SETTINGS settings = m_jwt;
    settings.m_requireExp = m_settings.m_jwtRequireExp;
    settings.m_maxLifetimeSeconds = m_settings.m_jwtMaxLifetime;
    return settings;
}

bool REST::start() {
    REST* rest = getInstance();
    std::shared_ptr<DatabaseORM::storage_t> storage;
    try {
        storage = getDatabasePointer();
    } catch (...) {
        storage.reset();
    }
    rest->setStorage(storage);
    if (!storage || !rest->m_settingsRead)
        return false;
    TLX::Threading::CThrowState ts;
    try {
        JWT_SETTINGS keys = loadJwtKeys(rest->m_settingsFolder);
        std::lock_guard<std::mutex> lock(rest->m_keysSync);
        rest->m_jwt = std::move(keys);
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_REST, "Token keys not loaded, token logins refused: %s", e.what());
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog error;
        TLX_CONTINUE(ts) >> error;
        TLX_TRACE(TRC_REST, "Token keys not loaded, token logins refused: %S", error);
    }
    std::lock_guard<std::mutex> lock(rest->m_listenersSync);
    // No listener is open here, so no request can be reaching for the pool being replaced.
    rest->m_changePool = std::make_unique<CHandlerPool>(rest->m_settings.m_changeThreads,
                                                        rest->m_settings.m_handlerQueue);
    // The service port's requests, and those of the listeners it keeps for the module, are
    // served here from now on.
    DP::ServeRestInProcess(rest->m_settings.m_restPort, serveInProcess);
    if (rest->m_listeners.empty())
        for (const LISTENER_ADDRESS& address : rest->m_settings.m_listeners)
            rest->m_listeners.push_back(LISTENER{address, nullptr, false, false});
    for (LISTENER& listener : rest->m_listeners)
        rest->openListener(listener);
    return true;
}

void REST::retryListeners() {
    REST* rest = getInstance();
    std::lock_guard<std::mutex> lock(rest->m_listenersSync);
    for (LISTENER& listener : rest->m_listeners)
        if (!listener.m_open)
            rest->openListener(listener);
}

void REST::openListener(LISTENER& listener) {
    const std::string uri = listenerUri(listener.m_address);
    try {
        // The service port listens there: its bounds, its TLS and its reader of requests hold
        // for every connection, and the requests come to serveInProcess as the port's do.
        listener.m_listener = std::make_unique<DP::CModuleListener>(
            listener.m_address.m_host, listener.m_address.m_port, listener.m_address.m_https);
        listener.m_open = true;
        TLX_TRACE(TRC_REST, "REST port opened (%s)", uri.c_str());
        listener.m_reported = false;
    } catch (const std::exception& e) {
        listener.m_open = false;
        listener.m_listener.reset();
        // The event log hears of a port once while it stays closed, not at every retry.
        if (!listener.m_reported)
            reportOpenFailure(uri + ": " + e.what());
        else
            TLX_TRACE(TRC_REST, "Open REST port exception \"%s: %s\"", uri.c_str(), e.what());
        listener.m_reported = true;
    }
}

bool REST::stop() {
    REST* rest = getInstance();
    rest->stopListeners();
    if (rest->m_changePool)
        rest->m_changePool->stop();
    return true;
}

void REST::stopListeners() {
    // Before the listeners' lock: a read served for the service port may be asking for them.
    DP::EndRestInProcess(serveInProcess);
    {
        std::lock_guard<std::mutex> lock(m_listenersSync);
        for (LISTENER& listener : m_listeners) {
            if (!listener.m_open)
                continue;
            // Its connections end with their next request, which finds the module gone.
            listener.m_listener.reset();
            TLX_TRACE(TRC_REST, "REST port closed");
            listener.m_open = false;
        }
    }
}

std::vector<std::string> REST::openListeners() const {
    std::lock_guard<std::mutex> lock(m_listenersSync);
    std::vector<std::string> open;
    for (const LISTENER& listener : m_listeners)
        if (listener.m_open)
            open.push_back(listenerUri(listener.m_address));
    return open;
}

} // namespace VXWEB
