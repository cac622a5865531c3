// The settable properties of the core's own objects: each change goes into gEcb's settings
// (which the loggers, the event distribution and the test mail read at each use) and at once into
// the file that keeps it over a restart.
//
// The INI files are written through CIniFile, whose Flush replaces the file whole under its lock
// file; "vxloader.xml" through TLX::Files::ReplaceFileWhole. The file is written first: a file that
// cannot be written (a full disk, a lock that is not given) leaves the old file and the old
// setting, and the client is told (ERR_NOT_SAVED), so that no answer says done for a value that
// would be gone at the next start.
#include "MpxCoreSettings.h"

#include "MPX.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxIniFile.h"
#include "TlxLdap.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <functional>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

constexpr std::uint64_t CORE_OBJECT = static_cast<std::uint64_t>(MODULE_ID) << 48;
const std::string AES_MARK = "ENC1(";

boost::filesystem::path BinFile(const char* name) {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    return program.parent_path() / "bin" / name;
}

// The answer to a change whose file could not be written: nothing was changed.
constexpr PI::_ERROR_CODE ERR_NOT_SAVED = PI::ERR_FILE_OPEN_FAILED;

// Sets one key of an INI file, the file replaced whole; false (traced) when it was not written.
template <class VALUE>
bool WriteIni(const char* file, const char* section, const char* key, const VALUE& value) {
    // A file that does not read whole would lose what it lacks when written.
    if (TLXX::RefusedAsNotWhole(BinFile(file).string())) {
        TLX_TRACE(TRC_ERRORS, "SetMPXProperty() does not write %s [%s] %s: it does not read whole",
                  file, section, key);
        return false;
    }
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(BinFile(file), TLX::WAIT_FOREVER);
        ini[section][key].SetValue(value);
        ini.Flush(2000);
        TLXX::NoteRecordWritten(BinFile(file).string());
        return true;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "SetMPXProperty() could not write %s [%s] %s\n\n%S", file, section,
                  key, log);
        // A file that cannot be written (immutable, on a file system mounted read-only, a full
        // disk) is told where the administrator looks, and to the client whose change it refused.
        TLX::Exceptions::NATIVE_ERROR native{};
        log.GetError(native);
        // The system's own words where it gave them (kind 2 is errno).
        const std::string problem =
            native.uModuleId == 2 && native.uNumber != 0
                ? std::string(std::strerror(static_cast<int>(native.uNumber)))
                : TLXX::ShortErrorText(log);
        TLXX::CDamagedRecord unwritten{
            BinFile(file).string(), problem,
            "the change of " + std::string(key) + " is refused and the file stays as it was", true};
        unwritten.what = "settings file";
        TLXX::NoteDamagedRecord(unwritten);
        TLXX::SayWhyRefused("the settings file " + BinFile(file).string() +
                            " cannot be written: " + problem + "; nothing of the change is kept");
        return false;
    }
}

// A file the start could not read is not written over: its settings would be lost.
bool SettingsReadWhole() {
    if (!gEcb.m_SettingsUnread)
        return true;
    TLXX::SayWhyRefused("the settings file " + BinFile("vxcore.ini").string() +
                        " could not be read whole at this start; nothing is written into it in "
                        "this run");
    return false;
}

bool WriteCore(const char* section, const char* key, const std::string& value) {
    return SettingsReadWhole() && WriteIni("vxcore.ini", section, key, value);
}

bool WriteCore(const char* section, const char* key, unsigned value) {
    return SettingsReadWhole() && WriteIni("vxcore.ini", section, key, value);
}

} // namespace

XML_EDIT EditLoaderXml(const std::function<bool(TLX::XML::xml_document&)>& change) {
    const std::string path = BinFile("vxloader.xml").string();
    TLX::XML::xml_document document;
    if (!TLX::XML::LoadFile(document, path)) {
        TLX_TRACE(TRC_ERRORS, "SetMPXProperty() could not load %s", path);
        return XML_EDIT::UNCHANGED;
    }
    if (!change(document)) {
        return XML_EDIT::UNCHANGED;
    }
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t", TLX::XML::format_indent, TLX::XML::encoding_auto);
    if (!TLX::Files::ReplaceFileWhole(path, text)) {
        TLX_TRACE(TRC_ERRORS, "SetMPXProperty() could not write %s", path);
        return XML_EDIT::FAILED;
    }
    return XML_EDIT::SAVED;
}

namespace {

const char* SwitchWord(std::int32_t value) {
    return value == VALUE_ENABLED ? "enabled" : "disabled";
}

unsigned LevelNumber(std::int32_t level) {
    switch (level) {
    case LEVEL_DEBUG:
        return 0;
    case LEVEL_INFORMATION:
        return 1;
    case LEVEL_WARNING:
        return 2;
    default:
        return 3;
    }
}

// The name a client gives one of the core's XML files (the backup, the event log file): a name
// without an extension gets ".xml"; false for a name with another one, which is refused rather
// than kept under another name than the one given ("h10.log" is no "h10.xml").
bool WithXmlExtension(const std::string& name, std::string& stored) {
    const boost::filesystem::path given(name);
    if (given.has_extension() && given.extension() != ".xml") {
        return false;
    }
    stored = boost::filesystem::path(name).replace_extension(".xml").string();
    return true;
}

bool HasComma(const std::string& text) {
    return text.find(',') != std::string::npos;
}

// The value of each kind; a property of another kind gives false.
bool Choice(const PI::CProperty& property, int& value) {
    std::vector<int> choices;
    return property.GetValueChoice(value, choices) == PI::ERR_SUCCESS;
}

bool Range(const PI::CProperty& property, int& value) {
    int minimum = 0, maximum = 0, step = 0;
    return property.GetValueRange(value, minimum, maximum, step) == PI::ERR_SUCCESS;
}

bool Normalized(const PI::CProperty& property, int& value) {
    return property.GetValueRangeNormalized(value) == PI::ERR_SUCCESS;
}

bool Text(const PI::CProperty& property, std::string& value) {
    return property.GetValueString(value) == PI::ERR_SUCCESS;
}

// A switch and a level of a logger, stored in section "Logging".
PI::_ERROR_CODE SetLogger(const PI::CProperty& property, std::int32_t& logging,
                          const char* loggingKey, std::int32_t& level, const char* levelKey) {
    int value = 0;
    switch (property.GetID()) {
    case PI::PROP_LOGGING:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteCore("Logging", loggingKey, SwitchWord(value))) {
            return ERR_NOT_SAVED;
        }
        logging = value;
        return PI::ERR_SUCCESS;
    case PI::PROP_LOG_LEVEL:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteCore("Logging", levelKey, LevelNumber(value))) {
            return ERR_NOT_SAVED;
        }
        level = value;
        return PI::ERR_SUCCESS;
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

PI::_ERROR_CODE SetMultiplexer(const PI::CProperty& property) {
    int value = 0;
    std::string text;
    switch (property.GetID()) {
    case PI::PROP_POLL_INTERVAL:
        if (!Normalized(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = static_cast<std::uint32_t>(value);
            if (!WriteCore("Config", "PollInterval", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_PollInterval = stored;
        }
        return PI::ERR_SUCCESS;
    case PI::PROP_SENSE_LOG_DELAY:
        if (!Normalized(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = static_cast<std::uint32_t>(value);
            if (!WriteCore("Config", "SenseLogDelay", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_SenseLogDelay = stored;
        }
        return PI::ERR_SUCCESS;
    case PI::PROP_BACKUP_NAME:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            // A name that names no file of the storage folder would fail every write of the
            // configuration to a file.
            std::string stored;
            if (!WithXmlExtension(text, stored)) {
                return PI::ERR_INVALID_PARAMETER;
            }
            std::string path;
            if (GetAbsolutePath(stored, path) != 0) {
                return PI::ERR_INVALID_CHARACTER;
            }
            if (!WriteCore("Config", "BackupName", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_BackupName = stored;
        }
        return PI::ERR_SUCCESS;
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

PI::_ERROR_CODE SetFileLog(const PI::CProperty& property) {
    int value = 0;
    std::string text;
    switch (property.GetID()) {
    case PI::PROP_LOGGING:
    case PI::PROP_LOG_LEVEL:
        return SetLogger(property, gEcb.m_FileLogging, "FileLogging", gEcb.m_FileLogLevel,
                         "FileLogLevel");
    case PI::PROP_TEXT_LOGGING:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteCore("Logging", "TextFileLogging", SwitchWord(value))) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_TextFileLogging = value;
        return PI::ERR_SUCCESS;
    case PI::PROP_FILE_NAME: {
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        std::string name;
        if (!WithXmlExtension(text, name)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        std::string path;
        if (GetAbsolutePath(name, path) != 0) {
            return PI::ERR_INVALID_CHARACTER;
        }
        if (!WriteCore("Logging", "FileName", name)) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_LogFileName = name;
        gEcb.m_LogFilePath = path;
        return PI::ERR_SUCCESS;
    }
    case PI::PROP_FILE_SIZE:
        if (!Range(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = static_cast<std::uint32_t>(value);
            if (!WriteCore("Logging", "FileSize", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_FileSize = stored;
        }
        return PI::ERR_SUCCESS;
    case PI::PROP_LOG_METHOD:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteCore("Logging", "LogMethod",
                       value == LOG_ROUND_ROBIN ? "RoundRobin" : "Rotation")) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_LogMethod = value;
        return PI::ERR_SUCCESS;
    case PI::PROP_MAX_ROTATE:
        if (!Range(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = static_cast<std::uint32_t>(value);
            if (!WriteCore("Logging", "FileRotate", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_FileRotate = stored;
        }
        return PI::ERR_SUCCESS;
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

// A text of the mail settings that the mail header would split at a comma.
PI::_ERROR_CODE SetMailText(const PI::CProperty& property, std::string& field, const char* key) {
    std::string text;
    if (!Text(property, text)) {
        return PI::ERR_INVALID_PROPERTY;
    }
    if (HasComma(text)) {
        return PI::ERR_INVALID_INPUT_CHARACTER;
    }
    if (!WriteCore("Logging", key, text)) {
        return ERR_NOT_SAVED;
    }
    field = text;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE SetMailLog(const PI::CProperty& property) {
    int value = 0;
    std::string text;
    switch (property.GetID()) {
    case PI::PROP_LOGGING:
    case PI::PROP_LOG_LEVEL:
        return SetLogger(property, gEcb.m_MailLogging, "MailLogging", gEcb.m_MailLogLevel,
                         "MailLogLevel");
    case PI::PROP_SMTP_SERVER:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        // A setting with which no mail can go out is refused rather than taken silently.
        if (const PI::_ERROR_CODE refused = CheckMailServer(text); refused != PI::ERR_SUCCESS) {
            return refused;
        }
        if (!WriteCore("Logging", "MailLogSMTPServer", text)) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_MailLogSMTPServer = text;
        return PI::ERR_SUCCESS;
    case PI::PROP_SMTP_PORT:
        if (!Range(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = static_cast<std::uint32_t>(value);
            if (!WriteCore("Logging", "MailLogSMTPPort", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_MailLogSMTPPort = stored;
        }
        return PI::ERR_SUCCESS;
    case PI::PROP_SMTP_PROTOCOL:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = value == PI::VAL_SMTPS ? "smtps" : "smtp";
            if (!WriteCore("Logging", "MailLogSMTPProtocol", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_MailLogSMTPProtocol = stored;
        }
        return PI::ERR_SUCCESS;
    case PI::PROP_RECIPIENT: {
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (const PI::_ERROR_CODE refused = CheckMailRecipients(text); refused != PI::ERR_SUCCESS) {
            return refused;
        }
        std::string stored = text;
        std::replace(stored.begin(), stored.end(), ';', ',');
        if (!WriteCore("Logging", "MailLogRecipient", stored)) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_MailLogRecipient = text;
        return PI::ERR_SUCCESS;
    }
    case PI::PROP_USERNAME:
        return SetMailText(property, gEcb.m_MailLogUsername, "MailLogSMTPServerAuthLoginUsername");
    case PI::PROP_SENDER:
        return SetMailText(property, gEcb.m_MailLogSender, "MailLogSender");
    case PI::PROP_SENDER_DESCRIPTION:
        return SetMailText(property, gEcb.m_MailLogSenderDescription, "MailLogSenderDescription");
    case PI::PROP_PASSWORD: {
        TLX::Crypt::CWipeOnExit wipe(text);
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        {
            const auto stored = StoredPassword(text);
            if (!WriteCore("Logging", "MailLogSMTPServerAuthLoginPasswordC", stored)) {
                return ERR_NOT_SAVED;
            }
            gEcb.m_MailLogPassword = stored;
        }
        return PI::ERR_SUCCESS;
    }
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

// Switches single sign-on. Enabling while it is on changes nothing: running the steps again would
// add a second default server whose object took the first one's id. The file is written first,
// from the settings as they are to be; a file that cannot be written changes nothing.
PI::_ERROR_CODE SetSingleSignOn(std::int32_t state) {
    const bool enable = state == VALUE_ENABLED;
    const bool wasEnabled = gEcb.m_CASState == VALUE_ENABLED;
    if (enable) {
        if (wasEnabled) {
            gEcb.m_CASState = state;
            return PI::ERR_SUCCESS;
        }
        TLX::Ldap::CCASServer cas = gEcb.m_CASServer;
        cas.SetDefaults();
        const std::vector<boost::shared_ptr<TLX::Ldap::CLDAPServer>> servers{
            boost::make_shared<TLX::Ldap::CLDAPServerUnspecified>()};
        if (EditLoaderXml([&](TLX::XML::xml_document& document) {
                return cas.WriteToXML(document) &&
                       TLX::Ldap::CLDAPServer::WriteToXML(servers, document);
            }) == XML_EDIT::FAILED) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_CASState = state;
        gEcb.m_CASServer = cas;
        gEcb.m_LDAPServers.clear();
        gEcb.m_LDAPObjects.clear();
        auto& children = gEcb.m_SystemObject.GetChildren();
        if (std::find(children.begin(), children.end(), gEcb.m_CASObject.GetID()) ==
            children.end()) {
            children.push_back(gEcb.m_CASObject.GetID());
        }
        gEcb.m_CASObject.SetParents({gEcb.m_SystemObject.GetID()});
        AppendLdapServer();
        return PI::ERR_SUCCESS;
    }
    if (EditLoaderXml([](TLX::XML::xml_document& document) {
            TLX::XML::xml_node config = document.select_node("/config").node();
            if (!config) {
                return false;
            }
            config.remove_child("authentication");
            config.remove_child("authorization");
            return true;
        }) == XML_EDIT::FAILED) {
        return ERR_NOT_SAVED;
    }
    gEcb.m_CASState = state;
    auto& children = gEcb.m_SystemObject.GetChildren();
    auto gone = [](std::uint64_t id) {
        if (id == gEcb.m_CASObject.GetID()) {
            return true;
        }
        return std::any_of(gEcb.m_LDAPObjects.begin(), gEcb.m_LDAPObjects.end(),
                           [id](const PI::CObject& ldap) { return ldap.GetID() == id; });
    };
    children.erase(std::remove_if(children.begin(), children.end(), gone), children.end());
    gEcb.m_CASServer.SetDefaults();
    gEcb.m_LDAPObjects.clear();
    gEcb.m_LDAPServers.clear();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE SetSystem(const PI::CProperty& property) {
    std::string text;
    int value = 0;
    switch (property.GetID()) {
    case PI::PROP_RAID_ADMIN_GROUP:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteIni("vxloader.ini", "vxloader", "RaidAdminGroup", text)) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_RaidAdminGroup = text;
        return PI::ERR_SUCCESS;
    case PI::PROP_RAID_USER_GROUP:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        if (!WriteIni("vxloader.ini", "vxloader", "RaidUserGroup", text)) {
            return ERR_NOT_SAVED;
        }
        gEcb.m_RaidUserGroup = text;
        return PI::ERR_SUCCESS;
    case PI::PROP_SINGLE_SIGN_ON:
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        return SetSingleSignOn(value);
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

// Sets the text of an existing CAS node: UNCHANGED when the file does not load or lacks the node.
XML_EDIT WriteCasNode(const char* node, const std::string& text) {
    return EditLoaderXml([&](TLX::XML::xml_document& document) {
        TLX::XML::xml_node found =
            document.select_node((std::string("/config/authentication/cas/") + node).c_str())
                .node();
        if (!found) {
            return false;
        }
        found.text().set(text.c_str());
        return true;
    });
}

// A CAS setting: the node first, then the record, unless the node could not be written; a file
// without the node leaves the file and changes the record all the same.
template <class APPLY>
PI::_ERROR_CODE SetCasValue(const char* node, const std::string& text, APPLY apply) {
    if (WriteCasNode(node, text) == XML_EDIT::FAILED) {
        return ERR_NOT_SAVED;
    }
    apply();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE SetCas(const PI::CProperty& property) {
    TLX::Ldap::CCASServer& cas = gEcb.m_CASServer;
    std::string text;
    int value = 0;
    switch (property.GetID()) {
    case PI::PROP_CAS_PORT_NUMBER:
        if (!Range(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        return SetCasValue("port", std::to_string(value),
                           [&] { cas.SetPortNumber(static_cast<unsigned>(value)); });
    case PI::PROP_CAS_SERVER:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        return SetCasValue("server", text, [&] { cas.SetServer(text); });
    case PI::PROP_CAS_BASE_URL:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        return SetCasValue("contextRoot", text, [&] { cas.SetContextRoot(text); });
    case PI::PROP_CAS_URI_LOGIN:
        if (!Text(property, text)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        return SetCasValue("uriLogin", text, [&] { cas.SetURILogin(text); });
    case PI::PROP_CAS_URI_SERVICEVALIDATE: {
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
        const std::string uri = value == PI::VAL_VALIDATE ? "/validate" : "/serviceValidate";
        const XML_EDIT written = WriteCasNode("uriServiceValidate", uri);
        if (written == XML_EDIT::FAILED) {
            return ERR_NOT_SAVED;
        }
        if (written == XML_EDIT::SAVED) {
            cas.SetURIServiceValidate(uri);
        }
        return PI::ERR_SUCCESS;
    }
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
}

// The settable fields of a directory server, to put back when its change could not be saved.
struct CLdapFields {
    explicit CLdapFields(const TLX::Ldap::CLDAPServer& server)
        : m_UserName(server.GetUsername()), m_Password(server.GetPassword()),
          m_Server(server.GetServer()), m_Port(server.GetPortNumber()),
          m_BaseDN(server.GetBaseDN()), m_RoleDN(server.GetVelmarisRDN()),
          m_SearchBase(server.GetUserSearchBase()), m_SearchFilter(server.GetUserSearchFilter()),
          m_NonSecure(server.GetNonSecure()), m_PortNonSecure(server.GetPortNumberNonSecure()),
          m_Domain(server.GetDomain()) {}
    CLdapFields(const CLdapFields&) = delete;
    CLdapFields& operator=(const CLdapFields&) = delete;

    void PutBack(TLX::Ldap::CLDAPServer& server) const {
        server.SetUserName(m_UserName);
        server.SetPassword(m_Password);
        server.SetServer(m_Server);
        server.SetPortNumber(m_Port);
        server.SetBaseDN(m_BaseDN);
        server.SetVelmarisRDN(m_RoleDN);
        server.SetUserSearchBase(m_SearchBase);
        server.SetUserSearchFilter(m_SearchFilter);
        server.SetNonSecure(m_NonSecure);
        server.SetPortNumberNonSecure(m_PortNonSecure);
        server.SetDomain(m_Domain);
    }

    std::string m_UserName, m_Password, m_Server;
    unsigned m_Port;
    std::string m_BaseDN, m_RoleDN, m_SearchBase, m_SearchFilter;
    bool m_NonSecure;
    unsigned m_PortNonSecure;
    std::string m_Domain;
};

PI::_ERROR_CODE SetLdap(TLX::Ldap::CLDAPServer& server, const PI::CProperty& property) {
    std::string text;
    TLX::Crypt::CWipeOnExit wipe(text);
    int value = 0;
    const std::int32_t id = property.GetID();
    const bool isRange = id == PI::PROP_LDAP_PORT_NUMBER || id == PI::PROP_LDAP_PORT_NONSECURE;
    if (id == PI::PROP_LDAP_NONSECURE) {
        if (!Choice(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
    } else if (isRange) {
        if (!Range(property, value)) {
            return PI::ERR_INVALID_PROPERTY;
        }
    } else if (!Text(property, text)) {
        return PI::ERR_INVALID_PROPERTY;
    }
    const CLdapFields before(server);
    switch (id) {
    case PI::PROP_USERNAME:
        server.SetUserName(text);
        break;
    case PI::PROP_PASSWORD:
        server.SetPassword(StoredPassword(text));
        break;
    case PI::PROP_LDAP_SERVER:
        server.SetServer(text);
        break;
    case PI::PROP_LDAP_PORT_NUMBER:
        server.SetPortNumber(static_cast<unsigned>(value));
        break;
    case PI::PROP_LDAP_BASE_DN:
        server.SetBaseDN(text);
        break;
    case PI::PROP_LDAP_ROLE_DN:
        server.SetVelmarisRDN(text);
        break;
    case PI::PROP_LDAP_USER_SEARCH_BASE:
        server.SetUserSearchBase(text);
        break;
    case PI::PROP_LDAP_USER_SEARCH_FILTER:
        server.SetUserSearchFilter(text);
        break;
    case PI::PROP_LDAP_NONSECURE:
        server.SetNonSecure(value == VALUE_ENABLED);
        break;
    case PI::PROP_LDAP_PORT_NONSECURE:
        server.SetPortNumberNonSecure(static_cast<unsigned>(value));
        break;
    case PI::PROP_LDAP_DOMAIN:
        server.SetDomain(text);
        break;
    default:
        return PI::ERR_INVALID_PROPERTY;
    }
    if (!SaveLdapServers()) {
        before.PutBack(server);
        return ERR_NOT_SAVED;
    }
    return PI::ERR_SUCCESS;
}

} // namespace

std::string StoredPassword(const std::string& given) {
    if (given.compare(0, AES_MARK.size(), AES_MARK) == 0) {
        return given;
    }
    std::string stored;
    TLX::Crypt::CAES().Encrypt(given, std::to_string(TLX::Misc::now()), stored);
    return stored;
}

bool SaveLdapServers() {
    return EditLoaderXml([](TLX::XML::xml_document& document) {
               return TLX::Ldap::CLDAPServer::WriteToXML(gEcb.m_LDAPServers, document);
           }) != XML_EDIT::FAILED;
}

void AppendLdapServer() {
    const std::uint64_t id = CORE_OBJECT | (FIRST_LDAP_NUMBER + gEcb.m_LDAPObjects.size());
    PI::CObject ldap(id, PI::OBJ_LDAP_SERVER);
    ldap.SetParents({gEcb.m_SystemObject.GetID()});
    IMPX_IMPL::GetMPXOperations(id, ldap.GetOperations());
    gEcb.m_SystemObject.GetChildren().push_back(id);
    gEcb.m_LDAPObjects.push_back(ldap);
    gEcb.m_LDAPServers.push_back(boost::make_shared<TLX::Ldap::CLDAPServerUnspecified>());
}

PI::_ERROR_CODE IMPX_IMPL::SetMPXProperty(std::uint64_t objectId, PI::CProperty& property) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetMPXProperty (0x%x, %d)", objectId, property.GetID());
    const std::uint64_t local = objectId & 0xFFFFFFFFFFFFULL;
    TLX::Threading::CThrowState ts;
    try {
        // The switch of single sign-on changes the core's objects, which the topology copies
        // under m_CurrentObjectsLock; it comes before m_ConfigLock.
        CSyncGuard objects;
        if (local == 3 && property.GetID() == PI::PROP_SINGLE_SIGN_ON) {
            EnterLock(gEcb.m_CurrentObjectsLock, objects, "SetMPXProperty()",
                      "gEcb.m_CurrentObjectsLock");
        }
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "SetMPXProperty()", "gEcb.m_ConfigLock");
        switch (local) {
        case 0:
            return SetMultiplexer(property);
        case 1:
            return SetFileLog(property);
        case 2:
            return SetLogger(property, gEcb.m_SystemLogging, "SystemLogging", gEcb.m_SystemLogLevel,
                             "SystemLogLevel");
        case 3:
            return SetSystem(property);
        case 4:
            // Tasks change through the task interface.
            return PI::ERR_SUCCESS;
        case 5:
            return SetMailLog(property);
        case 8:
            return SetCas(property);
        default:
            if (local >= FIRST_LDAP_NUMBER &&
                local < FIRST_LDAP_NUMBER + gEcb.m_LDAPServers.size()) {
                return SetLdap(*gEcb.m_LDAPServers[local - FIRST_LDAP_NUMBER], property);
            }
            return PI::ERR_INVALID_OBJECT_ID;
        }
    } catch (unsigned) {
        return tryThrow(ts);
    }
}

} // namespace MPX
