// The mail sender of the system services: one CSmtp object holds one mail (sender, To, Cc and Bcc
// recipients, subject, body, optional header values, server and credentials), composes it into
// header and body lines and delivers it over SMTP through libcurl. Failures are reported through
// the result of each call and the last error code, never as exceptions (only a failed allocation
// propagates).
//
// Header values never carry a line break (a CR or LF becomes a blank when the header is written),
// and addresses holding line breaks, angle brackets, blanks or other control characters are
// refused, so no text handed to this class can add a header line or an SMTP command.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TLXX {

class CSmtp {
public:
    // Every value from 0 to 31 has a meaning for the callers, which map each one to a system error
    // code; this class itself sets 0, 1, 3 to 5, 7 to 9, 12, 15 and 25 to 30.
    enum CSmtpError : std::int32_t {
        CSMTP_ERROR_NONE = 0,
        CSMTP_ERROR_UNEXPECTED_CODE = 1,
        CSMTP_ERROR_SERVICE_NOT_AVAILABLE = 2,
        CSMTP_ERROR_STREAM = 3,
        CSMTP_ERROR_HOSTNAME = 4,
        CSMTP_ERROR_NOT_IMPLEMENTED = 5,
        CSMTP_ERROR_ACTION_NOT_TAKEN = 6,
        CSMTP_ERROR_EXCEEDED_STORAGE = 7,
        CSMTP_ERROR_IN_PROCESSING = 8,
        CSMTP_ERROR_INSUFFICIENT_STORAGE = 9,
        CSMTP_ERROR_MAILBOX_UNAVAILABLE = 10,
        CSMTP_ERROR_MAILBOX_NAME_NOT_ALLOWED = 11,
        CSMTP_ERROR_BAD_SEQUENCE_OF_COMMAND = 12,
        CSMTP_ERROR_USER_NOT_LOCAL = 13,
        CSMTP_ERROR_TRANSACTION_FAILED = 14,
        CSMTP_ERROR_OUT_OF_MEMORY = 15,
        CSMTP_ERROR_AUTH_NOT_SUPPORTED = 16,
        CSMTP_ERROR_INVALID_PARAMETER = 17,
        CSMTP_ERROR_AUTH_REQUIRED = 18,
        CSMTP_ERROR_AUTH_TOO_WEAK = 19,
        CSMTP_ERROR_AUTH_TRANSITION_NEEDED = 20,
        CSMTP_ERROR_AUTH_TEMPORARY_FAILURE = 21,
        CSMTP_ERROR_AUTH_ENCRYPTION_REQUIRED = 22,
        CSMTP_ERROR_AUTH_SERVER_FAILURE = 23,
        CSMTP_ERROR_STARTTLS_NOT_SUPPORTED = 24,
        CSMTP_ERROR_CONNECTION_REFUSED = 25,
        CSMTP_ERROR_AUTH_AUTHENTICATION_FAILED = 26,
        CSMTP_ERROR_SSL = 27,
        CSMTP_ERROR_NO_RECIPIENT_MAIL = 28,
        CSMTP_ERROR_NO_RECIPIENTS = 29,
        CSMTP_ERROR_NO_MAILFROM = 30,
        CSMTP_ERROR_NO_SUBJECT = 31,
    };

    // Any value may be stored; composition writes every value other than high and low as normal.
    enum CSmtpXPriority : std::int32_t {
        CSMTP_XPRIORITY_HIGH = 2,
        CSMTP_XPRIORITY_NORMAL = 3,
        CSMTP_XPRIORITY_LOW = 4,
    };

    class Recipient {
    public:
        Recipient(const std::string& address, const std::string& displayName);
        Recipient(const Recipient&) = default;
        Recipient& operator=(const Recipient&) = default;
        virtual ~Recipient();

        std::string m_Address;     // without angle brackets
        std::string m_DisplayName; // may be empty
    };

    CSmtp();
    CSmtp(const CSmtp&) = default;
    CSmtp& operator=(const CSmtp&) = default;
    virtual ~CSmtp();

    void SetFrom(const std::string& address, const std::string& displayName);
    void SetFrom(const std::string& address);
    void SetReplyTo(const std::string& text);
    void SetSubject(const std::string& text);
    void SetMessageBody(const std::string& text);
    void SetXMailer(const std::string& text);
    void SetXPriority(CSmtpXPriority priority);
    void SetServer(const std::string& host, std::uint16_t port);
    void SetProtocol(const std::string& scheme);
    void SetUserName(const std::string& text);
    void SetPassword(const std::string& text);
    void Set_CURLOPT_SASL_IR(long value);
    // Asked at least once a second while a delivery runs; true ends it at once, as failed
    // (CSMTP_ERROR_IN_PROCESSING), without waiting for the server. Without one, only the
    // transport's time-outs end a delivery that a server holds up.
    void SetAbortCheck(std::function<bool()> abort);
    // With it, a server that refuses some of the recipients and takes the others gets the mail
    // for those it takes, and Send counts that as sent; RefusedRecipients names the others.
    // Without it (the default) one refused recipient fails the whole mail.
    void SetSendToAccepted(bool accepted);

    // One recipient with a display name; both must be non-empty.
    bool AddTO(const std::string& address, const std::string& displayName);
    bool AddCC(const std::string& address, const std::string& displayName);
    bool AddBCC(const std::string& address, const std::string& displayName);
    // Every address of a list separated by commas and semicolons; the text must be non-empty.
    bool AddTO(const std::string& recipients);
    bool AddCC(const std::string& recipients);
    bool AddBCC(const std::string& recipients);

    // Whether a recipient list, as AddTO takes it, names mail that a server can deliver:
    // CSMTP_ERROR_NO_RECIPIENTS when it holds no address, CSMTP_ERROR_NO_RECIPIENT_MAIL with the
    // first address that is none ("local@domain") in notAddress, else CSMTP_ERROR_NONE.
    static CSmtpError CheckRecipients(const std::string& recipients, std::string& notAddress);

    CSmtpError GetLastError() const;
    // The recipients the server refused in the last Send, each as "<address>: <its reply>".
    const std::vector<std::string>& RefusedRecipients() const { return m_Refused; }

    // Composes the mail and delivers it; true when the server took it for every recipient.
    bool Send();

private:
    struct CReadCursor;
    struct CDialogueTrace;

    bool AddOne(std::vector<Recipient>& list, const char* operation, const std::string& address,
                const std::string& displayName);
    bool AddList(std::vector<Recipient>& list, const char* operation,
                 const std::string& recipients);
    // The addresses of a list separated by commas and semicolons, each trimmed, none empty.
    static std::vector<std::string> SplitList(const std::string& recipients);

    bool FormatHeader();
    bool FormatMessageBody();

    static std::size_t ReadPayload(char* buffer, std::size_t size, std::size_t count, void* cursor);
    static int SmtpTrace(CURL* handle, curl_infotype kind, char* data, std::size_t size,
                         void* dialogue);
    static int CheckAbort(void* sender, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    CSmtpError m_LastError;
    Recipient m_From;
    std::string m_Subject;
    std::string m_MessageBody;
    std::string m_XMailer;
    std::string m_ReplyTo;
    std::string m_UserName;
    std::string m_Password; // held in memory only, never traced
    std::string m_Protocol;
    std::string m_Server; // empty means the local machine
    std::uint16_t m_Port;
    CSmtpXPriority m_XPriority;
    std::int32_t m_SaslIr;
    std::function<bool()> m_Abort;
    bool m_SendToAccepted = false;
    std::vector<std::string> m_Refused;
    std::vector<Recipient> m_To;
    std::vector<Recipient> m_CC;
    std::vector<Recipient> m_BCC;
    std::vector<std::string> m_Lines; // the composed message, each line ending in a line feed
};

} // namespace TLXX
