// The POST resources of the manager.
#include "POSTHandlers/POSTHandlerManager.h"

#include "CommandExecutor.h"
#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "RestText.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "OperationNameMap.h"

#include "DpTlsSetup.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxSsl.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>

namespace VXWEB {

namespace {

using boost::algorithm::iequals;

const char IMPORT_CERTIFICATE[] = "IMPORT_CERTIFICATE";
constexpr unsigned INI_TIMEOUT = 2000;
constexpr size_t PASS_PHRASE_LENGTH = 24;

std::string operationName(int32_t id) {
    return std::string(::OperationNameMap[id]);
}

HandlerResult badRequest(const std::string& name, const std::string& details) {
    return makeStatusResponse(name, "ERROR", details, web::http::status_codes::BadRequest);
}

HandlerResult malformed(const std::string& name, const std::string& member,
                        const rapidjson::Value& value) {
    return badRequest(name,
                      "Malformed parameter: '" + member + "' with value: " + toSortedJson(value));
}

// The folder of the dispatcher's settings: "bin" beside the running program.
boost::filesystem::path settingsFolder() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    return program.parent_path() / "bin";
}

// The certificate of the text; the text becomes its PEM form with "|" for line breaks.
bool validateCertificate(std::string& text, TLX::Sockets::CSslCertificate& certificate) {
    TLX::Threading::CThrowState ts;
    try {
        certificate.Read(text);
        certificate.Write(text, 1);
        return true;
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        return false;
    }
}

// The unencrypted key of the text; the text becomes its PEM form encrypted under the pass phrase
// (Triple-DES in CBC mode) with "|" for line breaks.
bool validateKey(std::string& text, const std::string& passPhrase, TLX::Sockets::CSslKey& key) {
    TLX::Threading::CThrowState ts;
    try {
        key.Read(text, std::string());
        key.Write(text, passPhrase, 1, EVP_des_ede3_cbc());
        return true;
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        return false;
    }
}

bool updateIniFile(const std::string& certificate, const std::string& key,
                   const std::string& intermediate) {
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(settingsFolder() / "vxloader.ini", INI_TIMEOUT);
        ini["vxloader"]["SslCA"].SetValue(certificate);
        ini["vxloader"]["SslKey"].SetValue(key);
        if (!intermediate.empty())
            ini["vxloader"]["IntermediateCA"].SetValue(intermediate);
        ini.Flush(INI_TIMEOUT);
        return true;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog error;
        TLX_CONTINUE(ts) >> error;
        TLX_TRACE(TRC_REST, "Catch: %S", error);
        return false;
    }
}

} // namespace

RouterFunction& managerPostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction router(makePostRouteKey("/manager/configuration"),
                              POST_handle_execute_write_configuration);
        router.route(makePostRouteKey("/manager/importCertificate"), POST_handle_import_certificate)
            .route(makePostRouteKey("/manager/testEvent"), POST_handle_execute_manager_operation);
        return router;
    }();
    return routes;
}

HandlerResult POST_handle_execute_manager_operation(const web::http::http_request&) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_manager_operation");
    const std::string name = operationName(PI::OP_SEND_TEST_TRAP);
    try {
        const uint64_t manager = static_cast<uint64_t>(getManager().internalId);
        CommandExecutor executor;
        executor.executeOperation(manager, PI::OP_SEND_TEST_TRAP);
        return makeDoneResponse(name, "");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        return makeExecutorErrorResponse(name, error);
    }
}

HandlerResult POST_handle_execute_write_configuration(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_write_configuration");
    const std::string name = operationName(PI::OP_WRITE_CONFIGURATION_TO_FILE);
    try {
        const uint64_t manager = static_cast<uint64_t>(getManager().internalId);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, true))
            return {web::http::status_codes::BadRequest, std::move(error)};
        std::optional<std::string> fileName;
        if (body.IsObject()) {
            for (const auto& member : body.GetObject()) {
                const std::string given = member.name.GetString();
                if (!iequals(given, paramFilename))
                    continue;
                try {
                    fileName = getJsonString(member.value);
                } catch (const InvalidJSONValueException&) {
                    return malformed(name, given, member.value);
                }
                if (fileName->empty()) {
                    return badRequest(name, "Malformed parameter: '" + paramFilename +
                                                "' with empty value");
                }
            }
        }
        std::vector<PI::CProperty> inputs;
        if (fileName) {
            PI::CProperty file(PI::PROP_STRING_PARAM, true);
            file.SetValue(*fileName);
            inputs.push_back(file);
        }
        CommandExecutor executor;
        executor.executeOperation(manager, PI::OP_WRITE_CONFIGURATION_TO_FILE, inputs);
        return makeDoneResponse(name, "");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        return makeExecutorErrorResponse(name, error);
    }
}

HandlerResult POST_handle_import_certificate(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_import_certificate");
    const std::string name = IMPORT_CERTIFICATE;
    rapidjson::Document body, error;
    if (!validateHTTPRequestBody(request, name, body, error, false))
        return {web::http::status_codes::BadRequest, std::move(error)};
    std::optional<std::string> certificateText, keyText, intermediateText;
    for (const auto& member : body.GetObject()) {
        const std::string given = member.name.GetString();
        std::optional<std::string>* target = nullptr;
        const std::string* spelled = nullptr;
        if (iequals(given, paramCert)) {
            target = &certificateText;
            spelled = &paramCert;
        } else if (iequals(given, paramCertKey)) {
            target = &keyText;
            spelled = &paramCertKey;
        } else if (iequals(given, paramIntermediateCert)) {
            target = &intermediateText;
            spelled = &paramIntermediateCert;
        } else {
            continue;
        }
        if (*target)
            return badRequest(name, "Malformed request: duplicated paramter '" + *spelled + "'");
        try {
            *target = getJsonString(member.value);
        } catch (const InvalidJSONValueException&) {
            // The value of a key is never echoed.
            if (target == &keyText)
                return badRequest(name, "Malformed parameter: '" + given + "' with value: ***");
            return malformed(name, given, member.value);
        }
    }
    if (!certificateText)
        return badRequest(name,
                          "Malformed request: missing mandatory paramter '" + paramCert + "'");
    if (!keyText)
        return badRequest(name,
                          "Malformed request: missing mandatory paramter '" + paramCertKey + "'");

    TLX::Sockets::InitSslLibrary();
    TLX::Sockets::CSslCertificate certificate, intermediate;
    TLX::Sockets::CSslKey key;
    if (!validateCertificate(*certificateText, certificate))
        return badRequest(name, "Invalid certificate data");
    // A certificate that no client takes now would not serve.
    if (const std::string dates = DP::OutOfDate(certificate, "SslCA"); !dates.empty())
        return badRequest(name, "Invalid certificate data: " + dates);
    // The pass phrase every stored key is encrypted under, as the dispatcher made it. Without it
    // the key could only be stored in the clear; a file that does not read is told as such.
    std::string passPhrase, why;
    const DP::PASS_FILE pass =
        DP::ReadPassPhraseFile(settingsFolder().string() + "/", passPhrase, why);
    if (!validateKey(*keyText, passPhrase, key))
        return badRequest(name, "Invalid key data");
    if (pass == DP::PASS_FILE::UNREADABLE) {
        return makeStatusResponse(name, "ERROR",
                                  "Unable to update .ini file: the pass phrase file " +
                                      std::string(DP::PASS_PHRASE_FILE) + " cannot be read (" +
                                      why + ")",
                                  web::http::status_codes::InternalError);
    }
    if (pass != DP::PASS_FILE::READ || passPhrase.size() != PASS_PHRASE_LENGTH) {
        return makeStatusResponse(name, "ERROR", "Unable to update .ini file",
                                  web::http::status_codes::InternalError);
    }
    // A key of another certificate would leave the service without a usable TLS set-up at its
    // next start.
    if (X509_check_private_key(certificate, key) != 1)
        return badRequest(name, "Invalid key data: the key does not belong to the certificate");
    std::string intermediateStored;
    if (intermediateText) {
        if (!validateCertificate(*intermediateText, intermediate))
            return badRequest(name, "Invalid intermediate certificate data");
        if (const std::string dates = DP::OutOfDate(intermediate, "IntermediateCA"); !dates.empty())
            return badRequest(name, "Invalid intermediate certificate data: " + dates);
        intermediateStored = *intermediateText;
    }
    // A settings file that does not read whole would lose what it lacks when written.
    const std::string settings = (settingsFolder() / "vxloader.ini").string();
    if (const std::string damage = TLX::INI_Files::SettingsDamage(settings); !damage.empty()) {
        return makeStatusResponse(name, "ERROR",
                                  "Unable to update .ini file: " + settings +
                                      " could not be read whole (" + damage +
                                      "), and nothing is written into it until it is mended",
                                  web::http::status_codes::InternalError);
    }
    if (!updateIniFile(*certificateText, *keyText, intermediateStored)) {
        return makeStatusResponse(name, "ERROR", "Unable to update .ini file",
                                  web::http::status_codes::InternalError);
    }
    return makeDoneResponse(name, "");
}

} // namespace VXWEB
