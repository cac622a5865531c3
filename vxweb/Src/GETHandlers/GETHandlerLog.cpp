// The log resources: the settings of the core's three loggers (the event log file, the operating
// system's log, e-mail), each the one row of its type in the Log table.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow FILE_LOG_ROWS[] = {
    member("logType", "LOG_TYPE"),
    member("logging", "LOGGING"),
    member("textLogging", "TEXT_LOGGING"),
    member("fileName", "FILE_NAME"),
    member("fileSize", "FILE_SIZE"),
    member("logMethod", "LOG_METHOD"),
    member("maxSaveFiles", "MAX_SAVE_FILES"),
    member("logLevel", "LOG_LEVEL"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr MemberRow SYSTEM_LOG_ROWS[] = {
    member("logType", "LOG_TYPE"),
    member("logging", "LOGGING"),
    member("logDestination", "LOG_DESTINATION"),
    member("logLevel", "LOG_LEVEL"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr MemberRow MAIL_LOG_ROWS[] = {
    member("logType", "LOG_TYPE"),
    member("logging", "LOGGING"),
    member("smtpServer", "SMTP_SERVER"),
    member("smtpPort", "SMTP_PORT"),
    member("smtpProtocol", "SMTP_PROTOCOL"),
    member("recipientEmailAddress", "RECIPIENT_EMAIL_ADDRESS"),
    member("senderEmailAddress", "SENDER_EMAIL_ADDRESS"),
    member("senderDescription", "SENDER_DESCRIPTION"),
    member("username", "USERNAME"),
    // The mail account's password never leaves the service: always null.
    member("password", {}),
    member("logLevel", "LOG_LEVEL"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr ReadResource<Log> FILE_LOG{"Log", FILE_LOG_ROWS, "ID", "LOG_TYPE"};
constexpr ReadResource<Log> SYSTEM_LOG{"Log", SYSTEM_LOG_ROWS, "ID", "LOG_TYPE"};
constexpr ReadResource<Log> MAIL_LOG{"Log", MAIL_LOG_ROWS, "ID", "LOG_TYPE"};

// The query of one logger's row, by its type.
template <const char* type>
std::vector<Log> logRows(const CReadPath&) {
    return readStorage()->readAll<Log>(is_equal(&Log::logType, std::string(type)));
}

constexpr char FILE_LOG_TYPE[] = "FILE_LOG";
constexpr char SYSTEM_LOG_TYPE[] = "SYSTEM_LOG";
constexpr char MAIL_LOG_TYPE[] = "MAIL_LOG";

} // namespace

HandlerResult GET_handle_log_file(const web::http::http_request& request) {
    return readObject(request, FILE_LOG, logRows<FILE_LOG_TYPE>);
}

HandlerResult GET_handle_log_file_field(const web::http::http_request& request) {
    return readField(request, FILE_LOG, logRows<FILE_LOG_TYPE>);
}

HandlerResult GET_handle_log_system(const web::http::http_request& request) {
    return readObject(request, SYSTEM_LOG, logRows<SYSTEM_LOG_TYPE>);
}

HandlerResult GET_handle_log_system_field(const web::http::http_request& request) {
    return readField(request, SYSTEM_LOG, logRows<SYSTEM_LOG_TYPE>);
}

HandlerResult GET_handle_log_mail(const web::http::http_request& request) {
    return readObject(request, MAIL_LOG, logRows<MAIL_LOG_TYPE>);
}

HandlerResult GET_handle_log_mail_field(const web::http::http_request& request) {
    return readField(request, MAIL_LOG, logRows<MAIL_LOG_TYPE>);
}

RouterFunction& logGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/logs/file"), GET_handle_log_file)
            .route(makeGetRouteKey("/logs/file/{field}"), GET_handle_log_file_field)
            .route(makeGetRouteKey("/logs/system"), GET_handle_log_system)
            .route(makeGetRouteKey("/logs/system/{field}"), GET_handle_log_system_field)
            .route(makeGetRouteKey("/logs/mail"), GET_handle_log_mail)
            .route(makeGetRouteKey("/logs/mail/{field}"), GET_handle_log_mail_field);
    return routes;
}

} // namespace VXWEB
