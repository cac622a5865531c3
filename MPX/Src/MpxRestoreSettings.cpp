// What a restore takes over besides the RAID configuration (see MpxSnapshot.h): the remote hosts
// named by the adapters of remote hosts, and the single sign-on server and directory servers of
// the dispatcher's logins. Both run in the execution of the restore, which needs write access.
#include "MpxSnapshot.h"

#include "MpxCoreSettings.h"
#include "MpxHosts.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxXml.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

std::atomic<unsigned> gHostAddPauseMs{180000};
constexpr std::uint64_t CORE_OBJECT = static_cast<std::uint64_t>(MODULE_ID) << 48;
constexpr std::uint64_t CAS_OBJECT = CORE_OBJECT | 8;
const std::string AES_MARK = "ENC1(";

std::string NameOf(const PI::CObject& host) {
    std::string name;
    if (const PI::CProperty* property = host.FindProperty(PI::PROP_NAME)) {
        property->GetValue(name);
    }
    return name;
}

PI::CProperty TextProperty(std::int32_t id, const std::string& value, std::int32_t help) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    property.SetHelpPathID(help);
    return property;
}

PI::CProperty PortProperty(std::int32_t id, int port, std::int32_t help) {
    PI::CProperty property(id, false);
    property.SetValue(port, 0, 10000, 1);
    property.SetHelpPathID(help);
    return property;
}

std::string SettingsFile() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    return (program.parent_path() / "bin" / "vxloader.xml").string();
}

// The switch of single sign-on through the core's own setting (it takes its own locks).
void SwitchSingleSignOn(std::int32_t state) {
    PI::CProperty property(PI::PROP_SINGLE_SIGN_ON, true);
    property.SetValue(state, {VALUE_ENABLED, VALUE_DISABLED});
    property.SetHelpPathID(23395);
    IMPX_IMPL::SetMPXProperty(gEcb.m_SystemObject.GetID(), property);
}

void Link(PI::CObject& object) {
    object.GetParents().push_back(gEcb.m_SystemObject.GetID());
    auto& children = gEcb.m_SystemObject.GetChildren();
    if (std::find(children.begin(), children.end(), object.GetID()) == children.end()) {
        children.push_back(object.GetID());
    }
}

} // namespace

void SetHostAddPause(unsigned ms) {
    gHostAddPauseMs = ms;
}

PI::_ERROR_CODE RestoreHosts(IMPX_IMPL& instance, const std::string& text) {
    CEnglishScope english;
    // The hosts already listed count by the states the remote-host plugin gives them now, asked
    // with its own command.
    CheckHostsForClient(true);
    std::vector<PI::CObject> known;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "RestoreHosts()", "gEcb.m_ServerLock");
        known = gEcb.m_HostObjects;
    }
    std::vector<HostFields> collected;
    TLX::XML::xml_document document;
    if (document.load_string(text.c_str())) {
        for (const TLX::XML::xpath_node& node : document.select_nodes("//SASadapter")) {
            const TLX::XML::xml_node element = node.node();
            const std::string name = element.attribute("Hostname").as_string();
            if (name.empty()) {
                continue;
            }
            std::string plain;
            std::vector<std::string> record;
            const std::string verify = element.attribute("VerifyName").as_string();
            TLX::Threading::CThrowState ts;
            try {
                TLX::Crypt::CAES().Decrypt(verify, plain);
            } catch (unsigned) {
                TLX_END_EXCEPTION(ts);
                plain.clear();
            }
            if (!MPX::SplitHostRecord(plain, record)) {
                // A record that is not the writer's has nothing to restore.
                continue;
            }
            const bool seen =
                std::any_of(known.begin(), known.end(),
                            [&](const PI::CObject& h) { return NameOf(h) == name; }) ||
                std::any_of(collected.begin(), collected.end(),
                            [&](const HostFields& h) { return h.name == name; });
            if (seen) {
                continue;
            }
            HostFields fields;
            fields.name = name;
            fields.address = name;
            fields.user = record[0];
            TLX::Crypt::CAES().Encrypt(record[1], std::to_string(TLX::Misc::now()),
                                       fields.password);
            fields.port = record[2].size() > 9 ? 5989 : std::atoi(record[2].c_str());
            fields.hostCertificate = record[3];
            fields.clientCertificate = record[4];
            fields.clientKeyFile = record[5];
            fields.comment = record[6];
            fields.fqdn = record[7];
            collected.push_back(fields);
        }
    }
    unsigned failures = 0;
    for (const HostFields& fields : collected) {
        PI::COperation add(PI::OP_ADD_SERVER, 2, PI::ACCESS_WRITE, 1, 1, false, 2, 4, 22099);
        add.SetPreCheckResult(2);
        add.SetObjects({HostRecord(fields, true)});
        if (instance.AddServer(add) != PI::ERR_SUCCESS) {
            ++failures;
        }
        // The remote-host plugin needs the time to reach the host before the next one comes.
        SystemClock().Sleep(gHostAddPauseMs);
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "RestoreHosts()", "gEcb.m_ServerLock");
        known = gEcb.m_HostObjects;
    }
    for (const PI::CObject& host : known) {
        for (const PI::CProperty& property : host.GetProperties()) {
            int value = 0;
            std::vector<int> choices;
            if (property.GetID() == PI::PROP_STATUS &&
                (property.GetValue(value, choices) != PI::ERR_SUCCESS || value != VALUE_OK)) {
                ++failures;
            }
        }
    }
    return failures != 0 ? PI::ERR_CONFIGURATION_MISMATCH : PI::ERR_SUCCESS;
}

PI::_ERROR_CODE RestoreCAS(const std::string& text) {
    TLX::XML::xml_document document;
    // Text that is no document would otherwise switch single sign-on off and drop every
    // directory server, as if the backup had named none.
    if (!document.load_string(text.c_str())) {
        TLX_TRACE(TRC_ERRORS, "RestoreCAS() the configuration text does not parse");
        return PI::ERR_SUCCESS;
    }
    const TLX::XML::xml_node cas = document.select_node("/VelmarisCorvane/CASserver").node();
    if (!cas) {
        SwitchSingleSignOn(VALUE_DISABLED);
        return PI::ERR_SUCCESS;
    }
    TLX::Ldap::CCASServer record;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "RestoreCAS()", "gEcb.m_ConfigLock");
        record = gEcb.m_CASServer;
    }
    PI::CObject casObject(CAS_OBJECT, PI::OBJ_CAS_SERVER);
    for (const TLX::XML::xml_attribute& a : cas.attributes()) {
        const std::string name = a.name();
        if (name == "CASserver") {
            casObject.GetProperties().push_back(
                TextProperty(PI::PROP_CAS_SERVER, a.value(), 23377));
            record.SetServer(a.value());
        } else if (name == "CASportnumber") {
            casObject.GetProperties().push_back(
                PortProperty(PI::PROP_CAS_PORT_NUMBER, a.as_int(), PI::NO_HELPPATH));
            record.SetPortNumber(a.as_uint());
        } else if (name == "CASbaseURL") {
            casObject.GetProperties().push_back(
                TextProperty(PI::PROP_CAS_BASE_URL, a.value(), PI::NO_HELPPATH));
            record.SetContextRoot(a.value());
        } else if (name == "CASloginURI") {
            casObject.GetProperties().push_back(
                TextProperty(PI::PROP_CAS_URI_LOGIN, a.value(), PI::NO_HELPPATH));
            record.SetURILogin(a.value());
        } else if (name == "CASserviceValidateURI") {
            casObject.GetProperties().push_back(
                TextProperty(PI::PROP_CAS_URI_SERVICEVALIDATE, a.value(), PI::NO_HELPPATH));
            record.SetURIServiceValidate(a.value());
        }
    }
    const TLX::XML::xpath_node_set ldapElements =
        document.select_nodes("/VelmarisCorvane/LDAPserver");
    if (!ldapElements.empty()) {
        SwitchSingleSignOn(VALUE_ENABLED);
    }
    std::vector<boost::shared_ptr<TLX::Ldap::CLDAPServer>> servers;
    std::vector<PI::CObject> objects;
    for (const TLX::XML::xpath_node& node : ldapElements) {
        auto server = boost::make_shared<TLX::Ldap::CLDAPServerUnspecified>();
        PI::CObject object(CORE_OBJECT | (FIRST_LDAP_NUMBER + objects.size()), PI::OBJ_LDAP_SERVER);
        auto& p = object.GetProperties();
        for (const TLX::XML::xml_attribute& a : node.node().attributes()) {
            const std::string name = a.name();
            const std::string value = a.value();
            if (name == "LDAPdomain") {
                p.push_back(TextProperty(PI::PROP_LDAP_DOMAIN, value, 23372));
                server->SetDomain(value);
            } else if (name == "LDAPserver") {
                p.push_back(TextProperty(PI::PROP_LDAP_SERVER, value, 23377));
                server->SetServer(value);
            } else if (name == "LDAPportnumber") {
                p.push_back(PortProperty(PI::PROP_LDAP_PORT_NUMBER, a.as_int(), 23373));
                server->SetPortNumber(a.as_uint());
            } else if (name == "Allownon-secureaccess") {
                PI::CProperty allowed(PI::PROP_LDAP_NONSECURE, false);
                allowed.SetValue(value == "Enabled");
                allowed.SetHelpPathID(23374);
                p.push_back(allowed);
                server->SetNonSecure(value == "Enabled");
            } else if (name == "LDAPnon-secureportnumber") {
                p.push_back(TextProperty(PI::PROP_LDAP_PORT_NONSECURE, value, 23375));
                server->SetPortNumberNonSecure(a.as_uint());
            } else if (name == "BaseDN") {
                p.push_back(TextProperty(PI::PROP_LDAP_BASE_DN, value, 23371));
                server->SetBaseDN(value);
            } else if (name == "RoleDN") {
                p.push_back(TextProperty(PI::PROP_LDAP_ROLE_DN, value, 23376));
                server->SetVelmarisRDN(value);
            } else if (name == "Usersearchbase") {
                p.push_back(TextProperty(PI::PROP_LDAP_USER_SEARCH_BASE, value, 23378));
                server->SetUserSearchBase(value);
            } else if (name == "Usersearchfilter") {
                p.push_back(TextProperty(PI::PROP_LDAP_USER_SEARCH_FILTER, value, 23379));
                server->SetUserSearchFilter(value);
            } else if (name == "Username") {
                p.push_back(TextProperty(PI::PROP_USERNAME, value, 23381));
                server->SetUserName(value);
            } else if (name == "Password") {
                // Only the stored form is taken: a clear password never enters the settings.
                const std::string stored =
                    value.compare(0, AES_MARK.size(), AES_MARK) == 0 ? value : std::string();
                PI::CProperty password = TextProperty(PI::PROP_PASSWORD, stored, 23380);
                password.SetSubType(PI::SUBTYPE_PASSWORD);
                p.push_back(password);
                server->SetPassword(stored);
            }
        }
        IMPX_IMPL::GetMPXOperations(object.GetID(), object.GetOperations());
        servers.push_back(server);
        objects.push_back(object);
    }
    {
        CSyncGuard objectsGuard;
        EnterLock(gEcb.m_CurrentObjectsLock, objectsGuard, "RestoreCAS()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "RestoreCAS()", "gEcb.m_ConfigLock");
        // The directory servers the text does not name are gone.
        auto& children = gEcb.m_SystemObject.GetChildren();
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](std::uint64_t id) {
                                          return std::any_of(gEcb.m_LDAPObjects.begin(),
                                                             gEcb.m_LDAPObjects.end(),
                                                             [id](const PI::CObject& o) {
                                                                 return o.GetID() == id;
                                                             });
                                      }),
                       children.end());
        IMPX_IMPL::GetMPXOperations(CAS_OBJECT, casObject.GetOperations());
        gEcb.m_CASObject = casObject;
        gEcb.m_CASServer = record;
        Link(gEcb.m_CASObject);
        gEcb.m_LDAPServers = servers;
        gEcb.m_LDAPObjects = objects;
        for (PI::CObject& object : gEcb.m_LDAPObjects) {
            Link(object);
        }
        const std::string path = SettingsFile();
        TLX::XML::xml_document settings;
        if (TLX::XML::LoadFile(settings, path) && gEcb.m_CASServer.WriteToXML(settings) &&
            TLX::Ldap::CLDAPServer::WriteToXML(gEcb.m_LDAPServers, settings)) {
            std::string saved;
            TLX::XML::xml_writer_string writer(saved);
            settings.save(writer, "\t", TLX::XML::format_indent, TLX::XML::encoding_auto);
            if (!TLX::Files::ReplaceFileWhole(path, saved)) {
                TLX_TRACE(TRC_ERRORS, "RestoreCAS() could not write %s", path);
            }
        }
        gEcb.m_SystemObject.IncrementChangeCount();
    }
    gEcb.m_MPXEvent.Set();
    return PI::ERR_SUCCESS;
}

} // namespace MPX
