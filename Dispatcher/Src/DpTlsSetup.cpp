// The server's TLS context: start-up set-up with a self-signed certificate when none fits, reload
// from the settings before a hand-shake when they changed, and the pass phrase file that stored
// keys are opened with.
#include "DpTlsSetup.h"

#include "DpDispatcher.h"
#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::INI_Files::CIniFile;
using TLX::Sockets::CERTIFICATE_DATA;
using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslContext;
using TLX::Sockets::CSslKey;
using TLX::Threading::CThrowState;

namespace {

constexpr unsigned INI_TIMEOUT = 2000;
constexpr size_t PASS_PHRASE_LENGTH = 24;

std::string MakePassPhrase() {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string phrase;
    while (random && phrase.size() < PASS_PHRASE_LENGTH) {
        unsigned char byte = static_cast<unsigned char>(random.get());
        // 62 * 4 = 248: bytes above it are dropped, so every character is equally likely.
        if (byte < 248)
            phrase += digits[byte % 62];
    }
    return phrase;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The bytes of a file; false when it cannot be read. The settings file is replaced as a whole by
// its writers, so this sees the old or the new file.
bool ReadWhole(const std::string& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// What a context is built from, as one text.
std::string SourceOf(const std::string& sslKey, const std::string& sslCA,
                     const std::string& intermediateCA) {
    return sslKey + '\n' + sslCA + '\n' + intermediateCA;
}

// How many key searches run side by side: half the processors, at most four. The quickest of four
// is about as quick as the quickest of more, and the modules load beside them.
unsigned KeySearches() {
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

// A new key and a self-signed certificate of it for this server.
void MakeOwnPair(CSslKey& key, CSslCertificate& certificate, const std::string& commonName,
                 unsigned port) {
    key.MakeKey(2048, 65537, KeySearches());
    TLX_TRACE(TRC_MODULES, "Make certificate for server CN=%s", commonName);
    CERTIFICATE_DATA data;
    data.m_Validity = 94608000;
    data.m_Version = 2;
    data.m_CommonName = commonName;
    data.m_OrgUnit = "Velmaris Corvane";
    data.m_Organization = "Tarvesk Limited";
    data.m_Country = "JP";
    data.m_CertType = "server";
    data.m_Comment = "Velmaris Corvane server certificate";
    certificate.MakeCertificate(data, key, port);
}

// Runs a read of a setting (1 when it read); one that fails raises code with the text, which
// names the setting, in place of the library's error (traced).
void ReadSetting(const std::function<unsigned()>& read, unsigned code, const std::string& named) {
    CThrowState ts;
    try {
        if (read() == 1)
            return;
        TLX_TRACE(TRC_ERRORS, "%s", named);
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "%s\n\n%S", named, log);
    }
    TLX_RAISE(ts, code, "%s", named.c_str());
}

// Whether the key text opens in the clear (it is then held).
bool ReadsInTheClear(CSslKey& key, const std::string& text) {
    CThrowState probe;
    try {
        return key.Read(text, "") == 1;
    } catch (unsigned) {
        TLX_CONTINUE(probe).Clear();
        return false;
    }
}

// Raises, naming the setting and the dates, for a certificate that no client takes now.
void RefuseOutOfDate(const CSslCertificate& certificate, const char* setting) {
    CThrowState ts;
    if (const std::string dates = OutOfDate(certificate, setting); !dates.empty())
        TLX_RAISE(ts, TLX::TLX_ERR_BAD_CERT, "%s", dates.c_str());
}

} // namespace

void CServerTls::Configure(const std::string& settingsFolder, const TLS_PROFILE& profile,
                           bool keepFile) {
    m_Folder = settingsFolder;
    m_Profile = profile;
    m_bKeepFile = keepFile;
}

PASS_FILE ReadPassPhraseFile(const std::string& settingsFolder, std::string& phrase,
                             std::string& why) {
    phrase.clear();
    const std::string file = settingsFolder + PASS_PHRASE_FILE;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return PASS_FILE::MISSING;
        why = std::strerror(error);
        return PASS_FILE::UNREADABLE;
    }
    struct stat info {};
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!whole)
        why = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    char buffer[256];
    for (ssize_t n = 0; whole && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            whole = false;
            break;
        }
        phrase.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!whole) {
        phrase.clear();
        return PASS_FILE::UNREADABLE;
    }
    // Written whole at the first start: an empty one was emptied since, and may have held the only
    // phrase of the stored key.
    if (phrase.empty()) {
        why = "it is empty";
        return PASS_FILE::UNREADABLE;
    }
    return PASS_FILE::READ;
}

std::string OutOfDate(const CSslCertificate& certificate, const std::string& setting) {
    std::int64_t from = 0, until = 0;
    certificate.GetValidity(from, until);
    const auto date = [](std::int64_t seconds) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm broken{};
        char text[64] = "";
        if (::gmtime_r(&time, &broken) != nullptr)
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &broken);
        return std::string(text);
    };
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (now > until)
        return "the certificate in " + setting + " expired on " + date(until);
    if (now < from)
        return "the certificate in " + setting + " is not valid before " + date(from);
    return {};
}

const std::string& CServerTls::PassPhrase(bool make) {
    // Connections reload on their own threads; the first of them may be the one that makes it.
    std::lock_guard<std::mutex> lock(m_PassSync);
    if (!m_PassPhrase.empty())
        return m_PassPhrase;
    CThrowState ts;
    const std::string file = m_Folder + PASS_PHRASE_FILE;
    std::string phrase, why;
    const PASS_FILE found = ReadPassPhraseFile(m_Folder, phrase, why);
    // A file that is there but does not read may hold the only phrase of the stored key: taken for
    // a missing one, it would be replaced and the key lost for good.
    m_bPassUnread = found != PASS_FILE::READ;
    // Said as it stands: opening the key the settings hold, or storing one into them.
    if (found == PASS_FILE::UNREADABLE && !make)
        TLX_RAISE(ts, TLX::TLX_ERR_BAD_SSL_KEY,
                  "the pass phrase file %s cannot be read (%s): the key stored in the settings "
                  "does not open without it, and no key is stored in its place; the file is left "
                  "as it is",
                  file.c_str(), why.c_str());
    if (found == PASS_FILE::UNREADABLE)
        TLX_RAISE(ts, TLX::TLX_ERR_BAD_SSL_KEY,
                  "the pass phrase file %s cannot be read (%s): no key is stored in the settings "
                  "until it can be read; the file is left as it is",
                  file.c_str(), why.c_str());
    if (found == PASS_FILE::MISSING) {
        if (!make)
            TLX_RAISE(ts, TLX::TLX_ERR_BAD_SSL_KEY,
                      "the pass phrase file %s is missing, so the stored key does not open",
                      file.c_str());
        phrase = MakePassPhrase();
        // Settings that do not read whole may have lost the key the missing file opened: a new
        // phrase serves this run's key, which is not stored either, and no file is made that the
        // stored key would never open with once the settings are mended.
        if (phrase.size() != PASS_PHRASE_LENGTH ||
            (!m_bKeepFile && !TLX::Files::ReplaceFileWhole(file, phrase)))
            TLX_RAISE(ts, TLX::TLX_ERR_BAD_SSL_KEY, "File=%s", file.c_str());
        m_bPassUnread = false;
    }
    m_PassPhrase = phrase;
    return m_PassPhrase;
}

bool CServerTls::Store(const std::string& sslKey, const std::string& sslCA) {
    if (m_bKeepFile) {
        TLX_TRACE(TRC_ERRORS, "The settings file could not be read whole: the certificate made "
                              "now serves this run only and is not stored");
        return false;
    }
    CIniFile ini;
    ini.Lock(m_Folder + "vxloader.ini", INI_TIMEOUT);
    ini["vxloader"]["SslKey"].SetValue(sslKey);
    ini["vxloader"]["SslCA"].SetValue(sslCA);
    ini.Flush(INI_TIMEOUT);
    return true;
}

unsigned CServerTls::Init(const std::string& sslKey, const std::string& sslCA,
                          const std::string& intermediateCA, const std::string& commonName,
                          const std::string& serverName, unsigned port) {
    CThrowState ts;
    try {
        TLX::Sockets::InitSslLibrary();
        std::string problem;
        SETTINGS_USE use;
        use.m_Stored = SourceOf(sslKey, sslCA, intermediateCA);
        {
            // Its scope ends before the pair for the run is made, which then raises as it should.
            CThrowState settings;
            try {
                UseSettings(sslKey, sslCA, intermediateCA, commonName, serverName, port, use);
                return 1;
            } catch (unsigned) {
                CErrorLog log;
                TLX_CONTINUE(settings) >> log;
                TLX_TRACE(TRC_ERRORS,
                          "The key and certificate of the settings cannot serve; a key and "
                          "certificate made for this run serve instead\n\n%S",
                          log);
                problem = TLXX::ShortErrorText(log);
            }
        }
        // The settings stay as they are, for their owner to mend: the pair for the run is not
        // stored, and a reload builds from the settings once the file holds other texts than
        // those it held here, whatever the failed use had made of them.
        CSslCertificate none;
        if (!use.m_bMade)
            MakeOwnPair(use.m_Key, use.m_Certificate, commonName, port);
        std::lock_guard<std::mutex> lock(m_ReloadSync);
        if (!Build(use.m_Key, use.m_Certificate, none))
            TLX_RAISE(ts, TLX::TLX_ERR_SSL_SET_KEY, "The key made for this run does not fit");
        m_Source = use.m_Stored;
        m_SettingsText.clear();
        {
            std::lock_guard<std::mutex> pass(m_PassSync);
            m_bPassAwaited = m_bPassUnread;
        }
        std::lock_guard<std::mutex> told(m_Sync);
        m_SettingsProblem = problem;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

std::string CServerTls::SettingsProblem() const {
    std::lock_guard<std::mutex> lock(m_Sync);
    return m_SettingsProblem;
}

void CServerTls::UseSettings(std::string sslKey, std::string sslCA,
                             const std::string& intermediateCA, const std::string& commonName,
                             const std::string& serverName, unsigned port, SETTINGS_USE& use) {
    CThrowState ts;
    try {
        const std::string keyUnread =
            "the key in SslKey opens neither in the clear nor with the pass phrase in " + m_Folder +
            PASS_PHRASE_FILE;
        // A pair made here is read back below from the texts written of it: it stays the pair in
        // key and certificate.
        CSslKey& key = use.m_Key;
        CSslCertificate& certificate = use.m_Certificate;
        CSslCertificate intermediate;
        unsigned attempt = 0;
        bool reinsert = false;
        while (attempt < 2) {
            if (sslKey.empty() || sslCA.empty() || attempt > 0) {
                if (!reinsert) {
                    MakeOwnPair(key, certificate, commonName, port);
                    use.m_bMade = true;
                }
                key.Write(sslKey, PassPhrase(true), 1, nullptr);
                certificate.Write(sslCA, 1);
                if (attempt == 0)
                    attempt = 1;
                if (Store(sslKey, sslCA))
                    use.m_Stored = SourceOf(sslKey, sslCA, intermediateCA);
                reinsert = false;
            }
            // A key given in the clear is stored again under the pass phrase. The other reads come
            // after the probe, outside its catch, where a failed read gave its failure back as a
            // result instead of raising it, and the start went on without a key.
            const bool clear = attempt == 0 && ReadsInTheClear(key, sslKey);
            if (!clear) {
                // A pass phrase file that does not read is told as itself, not as a key that does
                // not open.
                const std::string& phrase = PassPhrase(false);
                ReadSetting([&] { return key.Read(sslKey, phrase); }, TLX::TLX_ERR_BAD_SSL_KEY,
                            keyUnread);
            }
            ReadSetting([&] { return certificate.Read(sslCA); }, TLX::TLX_ERR_BAD_CERT,
                        "SslCA holds no certificate that can be read");
            // Every client refuses a certificate outside its dates; it is told before anything of
            // it is stored again.
            RefuseOutOfDate(certificate, "SslCA");

            std::string name = serverName;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            TLX_TRACE(TRC_MODULES, "Server name: %s to check against certificate", name);

            std::string issuer, subject;
            certificate.GetIssuerName(issuer);
            certificate.GetSubjectName(subject);
            if (Contains(issuer, "Velmaris Corvane") && Contains(issuer, OWN_CERTIFICATE_STATE)) {
                if (!clear && Contains(subject, "CN=https://" + name))
                    break;
                ++attempt;
                TLX_TRACE(TRC_MODULES, "Create a new certificate for server %s", name);
            } else if (clear) {
                reinsert = true;
                ++attempt;
                TLX_TRACE(TRC_MODULES, "Insert customer certificate for server %s", name);
            } else {
                break;
            }
        }
        if (!intermediateCA.empty()) {
            ReadSetting([&] { return intermediate.Read(intermediateCA); }, TLX::TLX_ERR_BAD_CERT,
                        "IntermediateCA holds no certificate that can be read");
            RefuseOutOfDate(intermediate, "IntermediateCA");
        }
        std::lock_guard<std::mutex> lock(m_ReloadSync);
        // Every hand-shake would fail on a context whose key is not the certificate's.
        if (!Build(key, certificate, intermediate))
            TLX_RAISE(ts, TLX::TLX_ERR_SSL_SET_KEY,
                      "the key in SslKey does not belong to the certificate in SslCA");
        m_Source = SourceOf(sslKey, sslCA, intermediateCA);
        m_SettingsText.clear();
        std::lock_guard<std::mutex> told(m_Sync);
        m_SettingsProblem.clear();
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

unsigned CServerTls::Reload() {
    CThrowState ts;
    try {
        // The start-up's key is not yet stored: the file holds nothing better.
        WaitForStart();
        // A file that could not be read whole at start-up gives no better key now.
        if (m_bKeepFile)
            return 1;
        std::string file = m_Folder + "vxloader.ini";
        std::string text;
        bool read = ReadWhole(file, text);
        std::lock_guard<std::mutex> lock(m_ReloadSync);
        // A start that could not read the pass phrase file serves the pair of the settings from
        // the first hand-shake that finds the file readable: once, whatever the build gives.
        std::string phrase, why;
        const bool passBack =
            m_bPassAwaited && ReadPassPhraseFile(m_Folder, phrase, why) == PASS_FILE::READ;
        if (passBack)
            m_bPassAwaited = false;
        if (!passBack && read && !m_SettingsText.empty() && text == m_SettingsText)
            return 1;
        CIniFile ini;
        ini.Read(file, INI_TIMEOUT);
        std::string sslKey, sslCA, intermediateCA;
        Settings::ReadTlsSources(ini["vxloader"], sslKey, sslCA, intermediateCA);
        std::string source = SourceOf(sslKey, sslCA, intermediateCA);
        // Other keys of the file changed: the context stays.
        if (source == m_Source && !passBack) {
            if (read)
                m_SettingsText = text;
            return 1;
        }
        CSslKey key;
        CSslCertificate certificate, intermediate;
        key.Read(sslKey, PassPhrase(false));
        certificate.Read(sslCA);
        if (!intermediateCA.empty())
            intermediate.Read(intermediateCA);
        // Certificates outside their dates are not taken: the context that serves stays.
        RefuseOutOfDate(certificate, "SslCA");
        if (!intermediateCA.empty())
            RefuseOutOfDate(intermediate, "IntermediateCA");
        if (!Build(key, certificate, intermediate))
            TLX_TRACE(TRC_ERRORS, "Key and certificate of the settings do not match; the "
                                  "previous TLS context stays in use");
        // A pair that does not match is not tried again until the settings change. A reload that
        // raised leaves the record alone, so the next hand-shake tries again.
        m_Source = source;
        if (read)
            m_SettingsText = text;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

bool CServerTls::Build(CSslKey& key, CSslCertificate& certificate, CSslCertificate& intermediate) {
    auto context = std::make_shared<CSslContext>();
    if (context->MakeContext(CSslContext::SSLM_TLS, key, certificate, intermediate,
                             m_Profile.m_uLevel, m_Profile.m_Ciphers, m_Profile.m_Options) != 1)
        return false;
    std::lock_guard<std::mutex> lock(m_Sync);
    m_Context = std::move(context);
    return true;
}

void CServerTls::Starting() {
    std::lock_guard<std::mutex> lock(m_Sync);
    m_bStarting = true;
}

void CServerTls::Started() {
    {
        std::lock_guard<std::mutex> lock(m_Sync);
        m_bStarting = false;
    }
    m_StartEnded.notify_all();
}

void CServerTls::WaitForStart() const {
    std::unique_lock<std::mutex> lock(m_Sync);
    m_StartEnded.wait(lock, [this] { return !m_bStarting; });
}

CServerTls::Context CServerTls::Current() const {
    std::unique_lock<std::mutex> lock(m_Sync);
    m_StartEnded.wait(lock, [this] { return !m_bStarting; });
    return m_Context;
}

unsigned CServerTls::Import(const std::string& keyText, const std::string& certificateText,
                            const std::string& intermediateText) {
    CThrowState ts;
    try {
        TLX::Sockets::InitSslLibrary();
        CSslKey key;
        CSslCertificate certificate, intermediate;
        key.Read(keyText, "");
        certificate.Read(certificateText);
        if (!intermediateText.empty())
            intermediate.Read(intermediateText);
        // A certificate outside its dates would not serve: refused before anything is stored.
        RefuseOutOfDate(certificate, "SslCA");
        if (!intermediateText.empty())
            RefuseOutOfDate(intermediate, "IntermediateCA");
        // A settings file that does not read whole would lose what it lacks when written: nothing
        // is stored into it until it is mended.
        const std::string file = m_Folder + "vxloader.ini";
        if (const std::string damage = TLX::INI_Files::SettingsDamage(file); !damage.empty())
            TLX_RAISE(ts, TLX::TLX_ERR_INI_NOT_WRITABLE,
                      "%s could not be read whole (%s): nothing is written into it until it is "
                      "mended",
                      file.c_str(), damage.c_str());
        std::string sslKey, sslCA, intermediateCA;
        key.Write(sslKey, PassPhrase(true), 1, nullptr);
        certificate.Write(sslCA, 1);
        if (!intermediateText.empty())
            intermediate.Write(intermediateCA, 1);
        CIniFile ini;
        ini.Lock(file, INI_TIMEOUT);
        ini["vxloader"]["SslKey"].SetValue(sslKey);
        ini["vxloader"]["SslCA"].SetValue(sslCA);
        if (!intermediateCA.empty())
            ini["vxloader"]["IntermediateCA"].SetValue(intermediateCA);
        ini.Flush(INI_TIMEOUT);
        TLX::Sockets::UninitSslLibrary();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CDispatcher::SslInit(const std::string& sslKey, const std::string&,
                              const std::string& sslCA, const std::string& intermediateCA) {
    TLS_PROFILE profile;
    profile.m_uLevel = m_Settings.ClientSecurity;
    profile.m_Ciphers = m_Settings.SslCiphers;
    profile.m_Options = m_Settings.SslOptions;
    m_SslContext.Configure(m_WebScb.m_ModulePath.C_Str(), profile, m_bSettingsDamaged);

    std::string commonName = m_Settings.DefaultComputerName;
    std::string serverName = commonName;
    if (serverName.empty())
        serverName = m_WebScb.m_FQDN.C_Str();
    if (serverName.empty()) {
        std::string domain;
        TLX::Functions::GetDnsName(serverName, domain);
    }
    return m_SslContext.Init(sslKey, sslCA, intermediateCA, commonName, serverName,
                             m_Settings.Port);
}

void CDispatcher::BeginTls() {
    // The first start makes a key, which takes a random time that can be longer than the rest of
    // the start together: it is made beside the loading of the modules. Hand-shakes wait for it.
    m_SslContext.Starting();
    auto start = [this] {
        CThrowState ts;
        try {
            std::string unused;
            SslInit(m_Settings.SslKey, unused, m_Settings.SslCA, m_Settings.IntermediateCA);
            // HTTPS works, with a certificate that no client trusts yet: the administrator
            // learns why, and what to mend, where he looks.
            const std::string problem = m_SslContext.SettingsProblem();
            if (!problem.empty())
                TellTlsSettings(problem);
            if (!problem.empty())
                TLXX::ReportToAdministrator(
                    "The TLS set-up failed: " + problem + ". HTTPS on port " +
                    std::to_string(m_Settings.Port) +
                    " serves a key and certificate made for this run, which no client trusts "
                    "yet, until the key and certificate in " +
                    std::string(m_WebScb.m_ModulePath.C_Str()) +
                    "vxloader.ini (SslKey, SslCA, IntermediateCA) and the pass phrase file " +
                    PASS_PHRASE_FILE + " beside it serve; the files are left as they are");
        } catch (unsigned) {
            // HTTPS stays without a context; plain HTTP and binary connections still work.
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRC_ERRORS, "The TLS set-up failed, HTTPS is not available ***\\n\n%S", log);
            // The port listens all the same, and every hand-shake on it fails: the administrator
            // learns why where he looks.
            TLXX::ReportToAdministrator("The TLS set-up failed: HTTPS is not available on port " +
                                        std::to_string(m_Settings.Port) + " (" +
                                        TLXX::ShortErrorText(log) + ")");
        }
        m_SslContext.Started();
    };
    try {
        m_TlsStart = std::thread(start);
    } catch (const std::system_error&) {
        start();
    }
}

void CDispatcher::TellTlsSettings(const std::string& problem) {
    // The console and the system log are told with what serves; the event names the file that
    // does not serve: the pass phrase file where it is not read whole, else the settings.
    const std::string folder = m_WebScb.m_ModulePath.C_Str();
    std::string phrase, why;
    const PASS_FILE pass = ReadPassPhraseFile(folder, phrase, why);
    TLXX::CDamagedRecord record;
    if (pass != PASS_FILE::READ) {
        record.file = folder + PASS_PHRASE_FILE;
        record.problem = pass == PASS_FILE::MISSING ? "it is not there" : why;
        if (record.problem.rfind("it ", 0) != 0)
            record.problem = "it cannot be read (" + record.problem + ")";
    } else if (problem.find(PASS_PHRASE_FILE) != std::string::npos) {
        // The settings read whole, and their key does not open with the phrase the file holds.
        record.file = folder + PASS_PHRASE_FILE;
        record.problem = "the key stored in " + folder + "vxloader.ini does not open with it";
    } else {
        record.file = folder + "vxloader.ini";
        record.problem = problem;
        record.what = "settings file";
    }
    record.outcome = "HTTPS serves a key and certificate made for this run, which no client "
                     "trusts yet, and nothing is written into either file";
    TLXX::KeepDamagedRecordForTheCore(record);
}

void CDispatcher::EndTls() {
    if (m_TlsStart.joinable())
        m_TlsStart.join();
}

unsigned CDispatcher::ReloadSslContext() {
    return m_SslContext.Reload();
}

} // namespace DP
