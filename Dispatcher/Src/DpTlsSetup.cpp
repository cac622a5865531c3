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
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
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

} // namespace

void CServerTls::Configure(const std::string& settingsFolder, const TLS_PROFILE& profile,
                           bool keepFile) {
    m_Folder = settingsFolder;
    m_Profile = profile;
    m_bKeepFile = keepFile;
}

const std::string& CServerTls::PassPhrase() {
    // Connections reload on their own threads; the first of them may be the one that makes it.
    std::lock_guard<std::mutex> lock(m_PassSync);
    if (!m_PassPhrase.empty())
        return m_PassPhrase;
    CThrowState ts;
    std::string file = m_Folder + PASS_PHRASE_FILE;
    std::ifstream in(file, std::ios::binary);
    std::string phrase((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (phrase.empty()) {
        phrase = MakePassPhrase();
        if (phrase.size() != PASS_PHRASE_LENGTH || !TLX::Files::ReplaceFileWhole(file, phrase))
            TLX_RAISE(ts, TLX::TLX_ERR_BAD_SSL_KEY, "File=%s", file.c_str());
    }
    m_PassPhrase = phrase;
    return m_PassPhrase;
}

void CServerTls::Store(const std::string& sslKey, const std::string& sslCA) {
    if (m_bKeepFile) {
        TLX_TRACE(TRC_ERRORS, "The settings file could not be read whole: the certificate made "
                              "now serves this run only and is not stored");
        return;
    }
    CIniFile ini;
    ini.Lock(m_Folder + "vxloader.ini", INI_TIMEOUT);
    ini["vxloader"]["SslKey"].SetValue(sslKey);
    ini["vxloader"]["SslCA"].SetValue(sslCA);
    ini.Flush(INI_TIMEOUT);
}

unsigned CServerTls::Init(std::string sslKey, std::string sslCA, const std::string& intermediateCA,
                          const std::string& commonName, const std::string& serverName,
                          unsigned port) {
    CThrowState ts;
    try {
        TLX::Sockets::InitSslLibrary();
        CSslKey key;
        CSslCertificate certificate, intermediate;
        unsigned attempt = 0;
        // A key given in the clear: it is stored again under the pass phrase.
        bool clear = false;
        bool reinsert = false;
        while (attempt < 2) {
            if (sslKey.empty() || sslCA.empty() || attempt > 0) {
                if (!reinsert) {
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
                key.Write(sslKey, PassPhrase(), 1, nullptr);
                certificate.Write(sslCA, 1);
                if (attempt == 0)
                    attempt = 1;
                Store(sslKey, sslCA);
                clear = false;
                reinsert = false;
            }
            if (attempt == 0) {
                CThrowState probe;
                try {
                    key.Read(sslKey, "");
                    clear = true;
                } catch (unsigned) {
                    TLX_CONTINUE(probe).Clear();
                    key.Read(sslKey, PassPhrase());
                }
            } else {
                key.Read(sslKey, PassPhrase());
            }
            certificate.Read(sslCA);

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
        if (!intermediateCA.empty())
            intermediate.Read(intermediateCA);
        std::lock_guard<std::mutex> lock(m_ReloadSync);
        Build(key, certificate, intermediate);
        m_Source = SourceOf(sslKey, sslCA, intermediateCA);
        m_SettingsText.clear();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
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
        if (read && !m_SettingsText.empty() && text == m_SettingsText)
            return 1;
        CIniFile ini;
        ini.Read(file, INI_TIMEOUT);
        std::string sslKey, sslCA, intermediateCA;
        Settings::ReadTlsSources(ini["vxloader"], sslKey, sslCA, intermediateCA);
        std::string source = SourceOf(sslKey, sslCA, intermediateCA);
        // Other keys of the file changed: the context stays.
        if (source == m_Source) {
            if (read)
                m_SettingsText = text;
            return 1;
        }
        CSslKey key;
        CSslCertificate certificate, intermediate;
        key.Read(sslKey, PassPhrase());
        certificate.Read(sslCA);
        if (!intermediateCA.empty())
            intermediate.Read(intermediateCA);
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
        std::string sslKey, sslCA, intermediateCA;
        key.Write(sslKey, PassPhrase(), 1, nullptr);
        certificate.Write(sslCA, 1);
        if (!intermediateText.empty())
            intermediate.Write(intermediateCA, 1);
        CIniFile ini;
        ini.Lock(m_Folder + "vxloader.ini", INI_TIMEOUT);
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
        } catch (unsigned) {
            // HTTPS stays without a context; plain HTTP and binary connections still work.
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRC_ERRORS, "The TLS set-up failed, HTTPS is not available ***\\n\n%S", log);
            // The port listens all the same, and every hand-shake on it fails: the administrator
            // learns why where he looks.
            TLXX::ReportToAdministrator(
                "The TLS set-up failed: HTTPS is not available on port " +
                std::to_string(m_Settings.Port) + " (" + TLXX::ShortErrorText(log) +
                "); the key and certificate in " + std::string(m_WebScb.m_ModulePath.C_Str()) +
                "vxloader.ini (SslKey, SslCA, IntermediateCA) do not load");
        }
        m_SslContext.Started();
    };
    try {
        m_TlsStart = std::thread(start);
    } catch (const std::system_error&) {
        start();
    }
}

void CDispatcher::EndTls() {
    if (m_TlsStart.joinable())
        m_TlsStart.join();
}

unsigned CDispatcher::ReloadSslContext() {
    return m_SslContext.Reload();
}

} // namespace DP
