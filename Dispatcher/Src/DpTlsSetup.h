// The server's TLS context on the service port: its key and certificate come from the settings
// SslKey, SslCA and IntermediateCA of "vxloader.ini", or from a key and self-signed certificate
// made and stored there when none fits, or made for the run alone when the settings' pair cannot
// serve. Connections take a snapshot of the current context, so a reload never pulls a context
// from under a running hand-shake, and a context is swapped in only when it was built with a key
// that matches its certificate: a bad certificate in the settings never breaks HTTPS for
// everyone. Every hand-shake looks at the settings, but a context is built again only when they
// changed: building one (opening the key, parsing the certificates) costs far more than the
// hand-shake.
#pragma once

#include "TlxSsl.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace DP {

// The file beside the settings that holds the pass phrase of the stored keys. The first start of an
// installation makes it.
inline constexpr const char* PASS_PHRASE_FILE = "vxloader.pass";

// What a look at the pass phrase file found: its phrase, no file (or an empty one, which no start
// wrote), or a file that is there but cannot be read.
enum class PASS_FILE { READ, MISSING, UNREADABLE };

// Reads the pass phrase file of the settings folder (with its trailing "/") into phrase; for an
// unreadable one (a folder, a file the service's account may not read), why says what stopped the
// read. It writes nothing and raises nothing.
PASS_FILE ReadPassPhraseFile(const std::string& settingsFolder, std::string& phrase,
                             std::string& why);

// Why the certificate of that setting cannot serve now for its dates, naming the setting and the
// dates ("the certificate in SslCA expired on 2020-02-01 00:00:00 UTC"); empty while it is valid.
std::string OutOfDate(const TLX::Sockets::CSslCertificate& certificate, const std::string& setting);

// The state-or-province name in the issuer of a certificate this service issued itself.
inline constexpr const char* OWN_CERTIFICATE_STATE = "Corvane Issuing";

// What the context is built from besides key and certificates; read once at start-up.
struct TLS_PROFILE {
    unsigned m_uLevel = 0;
    std::string m_Ciphers;
    std::string m_Options;
};

class CServerTls {
public:
    using Context = std::shared_ptr<TLX::Sockets::CSslContext>;

    // settingsFolder holds "vxloader.ini" and the pass phrase file, with a trailing "/". keepFile:
    // the settings file could not be read whole; nothing is stored into it, a key and certificate
    // made at start-up serve this run only, and the file is not read again for a reload.
    void Configure(const std::string& settingsFolder, const TLS_PROFILE& profile,
                   bool keepFile = false);

    // Start-up: makes and stores a key and self-signed certificate when the settings hold none or
    // an own certificate that no longer names serverName, stores a key given in the clear again
    // under the pass phrase, then builds the context. Settings that cannot serve (a key or
    // certificate that cannot be read, a key that does not belong to the certificate) are left
    // as they are: a key and self-signed certificate made for this run serve instead, not
    // stored, and SettingsProblem says why; a certificate outside its dates is such a setting, and
    // a pass phrase file that cannot be read leaves the stored key unopened and the file as it is
    // (the pair of the settings then serves from the first hand-shake that finds the file
    // readable). commonName is the configured computer name (empty:
    // the machine's name), port the service port. 1 or raises.
    unsigned Init(const std::string& sslKey, const std::string& sslCA,
                  const std::string& intermediateCA, const std::string& commonName,
                  const std::string& serverName, unsigned port);
    // Why the settings' key and certificate did not serve at the start, naming the setting, while
    // a pair made for the run serves; empty when the settings serve.
    std::string SettingsProblem() const;
    // Builds a context from the settings as they are now, and uses it for the next hand-shakes
    // only when key and certificate match; otherwise the current context stays. Settings whose
    // file and texts are those the current context came from build nothing: the context stays.
    // 1 or raises.
    unsigned Reload();

    // A start-up on another thread: from Starting until Started, Current and Reload wait, so that
    // no hand-shake finds the port without the key and certificate of the start.
    void Starting();
    void Started();

    // The context for one hand-shake; null when none could be built.
    Context Current() const;

    // The command line's certificate import: key and certificates (PEM texts) are parsed, the key
    // is stored encrypted under the pass phrase, the certificate as SslCA and, when one is given,
    // the intermediate certificate as IntermediateCA; an IntermediateCA already there stays when
    // none is given. A key that is itself encrypted is refused, as at start-up. The running service
    // picks the new ones up at its next hand-shake. Needs only Configure's folder. 1 or raises.
    unsigned Import(const std::string& keyText, const std::string& certificateText,
                    const std::string& intermediateText);

private:
    // What a use of the settings that raised leaves to Init: the texts the settings file holds
    // (those given, or those it stored since), which a reload compares the file with, and the pair
    // for this host it made, which then serves the run without a second key being made.
    struct SETTINGS_USE {
        std::string m_Stored;
        TLX::Sockets::CSslKey m_Key;
        TLX::Sockets::CSslCertificate m_Certificate;
        bool m_bMade = false;
    };
    // Init's use of the settings, which it may store again (a key given in the clear, a pair made
    // for want of one); raises, naming the setting, when they cannot serve. use.m_Stored holds,
    // when it is called, the source of the texts given.
    void UseSettings(std::string sslKey, std::string sslCA, const std::string& intermediateCA,
                     const std::string& commonName, const std::string& serverName, unsigned port,
                     SETTINGS_USE& use);
    // The pass phrase that every stored key is encrypted under, from its file; with make, made and
    // stored when there is no file yet, for a key about to be stored (the file is readable by the
    // service's account only). A file that cannot be read, and without make a missing one, raises
    // naming it, and is never written. Safe on any number of threads.
    const std::string& PassPhrase(bool make);
    // Builds a context and swaps it in when key and certificate match; whether it did.
    bool Build(TLX::Sockets::CSslKey& key, TLX::Sockets::CSslCertificate& certificate,
               TLX::Sockets::CSslCertificate& intermediate);
    // Stores key and certificate into the settings; whether it did (not when the file is kept).
    bool Store(const std::string& sslKey, const std::string& sslCA);
    // Returns once no start-up runs on another thread.
    void WaitForStart() const;

    std::string m_Folder;
    TLS_PROFILE m_Profile;
    bool m_bKeepFile = false;
    std::mutex m_PassSync;
    // Set once, under m_PassSync; never changed after.
    std::string m_PassPhrase;
    // The last look at the pass phrase file found none to read; under m_PassSync.
    bool m_bPassUnread = false;
    mutable std::mutex m_Sync;
    Context m_Context;
    // Set by Init, under m_Sync.
    std::string m_SettingsProblem;
    // Between Starting and Started, under m_Sync; m_StartEnded tells its end.
    bool m_bStarting = false;
    mutable std::condition_variable m_StartEnded;
    // One reload at a time; it guards what the last build came from: the bytes of the settings
    // file and the texts of key, certificate and intermediate certificate.
    std::mutex m_ReloadSync;
    std::string m_SettingsText;
    std::string m_Source;
    // The start served a pair made for the run for want of the pass phrase file: a reload builds
    // from the settings once the file reads.
    bool m_bPassAwaited = false;
};

} // namespace DP
