// The authentication settings file "vxloader.xml" in the module folder: the single-sign-on (CAS)
// server and the directory servers of the system's logins. At start-up the dispatcher turns a file
// of the legacy layout (root "CONFIG", attributes only) into the current one, makes sure the file
// exists with its root "config", and decides whether a CAS server is configured. The records and
// their XML forms belong to the base library.
//
// The file holds the directory password in stored (encrypted) form, so every save replaces it
// whole and readable by the owner only: a save that fails half way leaves the old file as it was.
#include "DpDispatcher.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxCas.h"
#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxLdap.h"
#include "TlxModule.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

namespace {

// What a legacy port attribute gives when it holds anything but a decimal number.
constexpr unsigned LEGACY_BAD_PORT = 3170;
constexpr char STORED_PASSWORD_PREFIX[] = "ENC1(";

// A legacy port attribute: an empty one keeps current, decimal digits give their value (up to 32
// bits), any other text gives LEGACY_BAD_PORT.
unsigned LegacyPort(const char* text, unsigned current) {
    if (!*text)
        return current;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return LEGACY_BAD_PORT;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return LEGACY_BAD_PORT;
    }
    return static_cast<unsigned>(value);
}

// Hands the legacy attribute to set when it is not empty.
template <class SETTER>
void TakeText(const TLX::XML::xml_node& element, const char* attribute, SETTER set) {
    const char* text = element.attribute(attribute).value();
    if (*text)
        set(std::string(text));
}

// The stored password of a legacy password attribute: a text in the legacy form is decrypted and
// stored in the current form, salted with the time; a text in the current form is taken as it is.
// False when a cipher fails without raising (a caller that wants failure results).
bool CurrentStoredPassword(const std::string& legacy, std::string& stored) {
    if (legacy.compare(0, sizeof STORED_PASSWORD_PREFIX - 1, STORED_PASSWORD_PREFIX) == 0) {
        stored = legacy;
        return true;
    }
    std::string password;
    TLX::Crypt::CWipeOnExit wipe(password);
    return TLX::Crypt::CRijndael().Decrypt(legacy, password) == 1 &&
           TLX::Crypt::CAES().Encrypt(password, std::to_string(TLX::Misc::now()), stored) == 1;
}

// Saves the document (one tab per level) in place of file: the text goes into a new file of the
// same folder, mode 0600, which is renamed over the old one once it is complete on disk. False,
// with errno set and the old file untouched, when any step fails.
bool SaveDocument(const TLX::XML::xml_document& document, const std::string& file) {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t", TLX::XML::format_default, TLX::XML::encoding_auto);
    return TLX::Files::ReplaceFileWhole(file, text);
}

// Copies a file that does not load to "<file>.damaged", readable by the owner only, replacing an
// earlier copy; whether it was kept.
bool KeepDamagedFile(const std::string& file) {
    const std::string copy = file + ".damaged";
    boost::system::error_code error;
    boost::filesystem::copy_file(file, copy, boost::filesystem::copy_options::overwrite_existing,
                                 error);
    if (!error)
        boost::filesystem::permissions(
            copy, boost::filesystem::owner_read | boost::filesystem::owner_write, error);
    if (error)
        TLX_TRACE(TRC_ERRORS, "The damaged file %s could not be kept: %s", file.c_str(),
                  error.message().c_str());
    else
        TLX_TRACE(TRC_ERRORS, "The damaged file %s was kept as %s", file.c_str(), copy.c_str());
    return !error;
}

void TraceSaveFailure(const std::string& file) {
    int error = errno;
    TLX_TRACE(TRC_ERRORS, "Could not save %s: %s", file, std::strerror(error));
}

} // namespace

unsigned CDispatcher::ConvertLegacyAuthSettings(const std::string& path) {
    CThrowState ts;
    try {
        TLX::XML::xml_document document;
        if (!TLX::XML::LoadFile(document, path))
            return 0;
        TLX::XML::xml_node cas = document.select_node("/CONFIG/CAS").node();
        if (!cas || strcasecmp(cas.attribute("enabled").value(), "yes") != 0)
            return 0;

        TLX::Ldap::CCASServer casServer;
        casServer.SetDefaults();
        TakeText(cas, "server", [&](const std::string& v) { casServer.SetServer(v); });
        casServer.SetPortNumber(
            LegacyPort(cas.attribute("port").value(), casServer.GetPortNumber()));
        TakeText(cas, "baseURL", [&](const std::string& v) { casServer.SetContextRoot(v); });

        TLX::XML::xml_node ldap = document.select_node("/CONFIG/LDAP").node();
        if (!ldap)
            return 0;
        boost::shared_ptr<TLX::Ldap::CLDAPServer> server =
            boost::make_shared<TLX::Ldap::CLDAPServerUnspecified>();
        TLX::Ldap::CLDAPServer& s = *server;
        TakeText(ldap, "server", [&](const std::string& v) { s.SetServer(v); });
        s.SetPortNumber(LegacyPort(ldap.attribute("port").value(), s.GetPortNumber()));
        s.SetNonSecure(std::strcmp(ldap.attribute("nonSecure").value(), "yes") == 0);
        s.SetPortNumberNonSecure(
            LegacyPort(ldap.attribute("nonSecurePort").value(), s.GetPortNumberNonSecure()));
        TakeText(ldap, "baseDN", [&](const std::string& v) { s.SetBaseDN(v); });
        TakeText(ldap, "roleDN", [&](const std::string& v) { s.SetVelmarisRDN(v); });
        TakeText(ldap, "userSearchBase", [&](const std::string& v) { s.SetUserSearchBase(v); });
        TakeText(ldap, "userSearchFilter", [&](const std::string& v) { s.SetUserSearchFilter(v); });
        TakeText(ldap, "username", [&](const std::string& v) { s.SetUserName(v); });
        std::string legacyPassword = ldap.attribute("password").value();
        if (!legacyPassword.empty()) {
            std::string stored;
            if (!CurrentStoredPassword(legacyPassword, stored))
                return 0;
            s.SetPassword(stored);
        }

        document.reset();
        document.append_child("config");
        casServer.WriteToXML(document);
        TLX::Ldap::CLDAPServer::WriteToXML({server}, document);
        // Left in the legacy layout, the file is converted again at the next start.
        if (!SaveDocument(document, path))
            TraceSaveFailure(path);
        else
            TLX_TRACE(TRC_MODULES, "Converted the legacy authentication settings in %s", path);
        return 0;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CDispatcher::CreateAuthSettingsFile(const std::string& path) {
    // The parser tells a file it may not open as one that is not there: one that cannot be read,
    // or a folder in its place, is left as it is, as a file made in its place would lose the
    // servers it names.
    struct stat status {};
    const bool there = ::lstat(path.c_str(), &status) == 0;
    const int opened = there ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    const int openError = errno;
    if (opened >= 0)
        ::close(opened);
    if (there && (opened < 0 || S_ISDIR(status.st_mode))) {
        TLXX::NoteDamagedRecord(
            {path,
             S_ISDIR(status.st_mode)
                 ? std::string("it is a folder")
                 : std::string("it cannot be read (") + std::strerror(openError) + ")",
             "the single sign-on and directory servers it names are not used, and it is left as "
             "it is",
             false, "settings file"});
        return;
    }
    TLX::XML::xml_document document;
    TLX::XML::xml_parse_result loaded = TLX::XML::LoadFile(document, path);
    if (!loaded) {
        // A damaged file still holds the directory settings someone typed: it is kept beside the
        // new one rather than lost.
        if (loaded.status != TLX::XML::status_file_not_found) {
            const bool kept = KeepDamagedFile(path);
            TLXX::NoteDamagedRecord(
                {path, std::string("it does not load as XML (") + loaded.description() + ")",
                 std::string("the single sign-on and directory servers it names are not used; ") +
                     (kept ? "a copy of it is kept as " + path + ".damaged, and " : "") +
                     "one without them is written in its place",
                 false, "settings file"});
        } else if (TLXX::GetInstallationStart() == TLXX::InstallationStart::LATER) {
            // The first start makes it; missing at a later one, the servers it named are gone.
            TLXX::NoteDamagedRecord({path, "it is not there",
                                     "one without single sign-on and directory servers is made",
                                     false, "settings file"});
        }
        // A document that failed to parse may hold what was read before the fault.
        document.reset();
        document.append_child("config");
    } else if (!document.select_node("/config")) {
        document.append_child("config");
    } else {
        return;
    }
    if (!SaveDocument(document, path))
        TraceSaveFailure(path);
}

unsigned CWebScb::ReadCASSettings(bool byHttp) {
    CThrowState ts;
    CSyncGuard guard;
    m_CASLock.Enter(guard);
    m_bCASEnabled = false;
    m_CASServer.SetDefaults();
    m_bNoCASLogout = 0;
    m_bFlag2 = 0;
    try {
        std::string file = std::string(m_ModulePath.C_Str()) + "vxloader.xml";
        TLX::XML::xml_document document;
        // A file that does not load names no CAS server; pugixml reports it by its result.
        if (TLX::XML::LoadFile(document, file) &&
            document.select_node("/config/authentication/cas") && m_CASServer.ReadFromXML(document))
            m_bCASEnabled = true;
        if (m_bCASEnabled && m_CASServer.GetServer() == "0.0.0.0")
            m_bCASEnabled = false;
        return 1;
    } catch (unsigned) {
        m_bCASEnabled = false;
        if (!byHttp)
            return TLX_THROW_NEXT(ts);
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "ReadCASSettings() failed:\n%S", log);
        return 1;
    }
}

} // namespace DP
