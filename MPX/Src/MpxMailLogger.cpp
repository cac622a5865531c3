// The mail logger: once per poll interval it sends one message with the events that arrived in
// that interval and pass MailLogLevel, oldest first; with no events queued it sleeps until the
// distribution queues some, which begin the next interval. The message goes out with no lock of the
// core held, so a mail server that is slow or down holds up only this thread; the mail sender
// bounds every step of the dialogue and insists on TLS before it sends a login. Events of a message
// that the server did not take stay in a backlog and go out with the next interval's, so a server
// that is down for a while costs the operator a late mail, not the events; so do settings with
// which no mail can go out (no server, a recipient that is no address) until they are mended. The
// backlog is kept on disk beside the event log file after every pass that keeps events, so that a
// stop or a kill costs none of them: the next start mails them once the settings can.
#include "MpxLoggers.h"

#include "MpxKeptPosition.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"
#include "TlxxKeptRecord.h"
#include "TlxxSmtp.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

const std::string AES_MARK = "ENC1(";

// The answer to a mail that needs the stored password when it cannot be read: the server would
// not take the mail without its login either.
constexpr TLXX::CSmtp::CSmtpError PASSWORD_UNREAD =
    TLXX::CSmtp::CSMTP_ERROR_AUTH_AUTHENTICATION_FAILED;

struct CMailSettings {
    std::int32_t m_Logging = VALUE_DISABLED;
    std::uint32_t m_PollInterval = 2;
    std::int32_t m_Level = LEVEL_ERROR;
    std::string m_Server;
    std::string m_Protocol;
    std::uint16_t m_Port = 25;
    std::string m_Recipient;
    std::string m_UserName;
    std::string m_Password; // clear; wiped after the pass
    // A password is stored but cannot be read (the installation's secrets that read it are
    // damaged or gone): no mail goes out without the authentication it asks for.
    bool m_PasswordUnread = false;
    std::string m_Sender;
    std::string m_SenderDescription;
};

// The stored password in the clear; nothing when it cannot be read. A password still in the older
// stored form is kept in the current form from now on (in memory; the settings file is rewritten
// by the settings code only). The caller holds m_ConfigLock.
std::optional<std::string> ClearPassword() {
    std::string clear;
    TLX::Threading::CThrowState ts;
    try {
        if (gEcb.m_MailLogPassword.compare(0, AES_MARK.size(), AES_MARK) == 0) {
            TLX::Crypt::CAES().Decrypt(gEcb.m_MailLogPassword, clear);
        } else {
            TLX::Crypt::CRijndael().Decrypt(gEcb.m_MailLogPassword, clear);
            std::string stored;
            TLX::Crypt::CAES().Encrypt(clear, std::to_string(TLX::Misc::now()), stored);
            gEcb.m_MailLogPassword = stored;
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        TLX_TRACE(TRC_ERRORS, "MailLogger() the stored password could not be read");
        TLX::Crypt::CWipeOnExit wipe(clear);
        return std::nullopt;
    }
    return clear;
}

// The mail settings; with testMail the password is read whether mail logging is on or not.
CMailSettings ReadMailSettings(bool testMail = false) {
    CMailSettings settings;
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "MailLogger()", "gEcb.m_ConfigLock");
    settings.m_Logging = gEcb.m_MailLogging;
    settings.m_PollInterval = gEcb.m_PollInterval;
    settings.m_Level = gEcb.m_MailLogLevel;
    settings.m_Server = gEcb.m_MailLogSMTPServer;
    settings.m_Protocol = gEcb.m_MailLogSMTPProtocol;
    settings.m_Port = static_cast<std::uint16_t>(gEcb.m_MailLogSMTPPort);
    settings.m_Recipient = gEcb.m_MailLogRecipient;
    settings.m_UserName = gEcb.m_MailLogUsername;
    settings.m_Sender = gEcb.m_MailLogSender;
    settings.m_SenderDescription = gEcb.m_MailLogSenderDescription;
    if ((settings.m_Logging == VALUE_ENABLED || testMail) && !settings.m_UserName.empty() &&
        !gEcb.m_MailLogPassword.empty()) {
        std::optional<std::string> clear = ClearPassword();
        settings.m_PasswordUnread = !clear;
        if (clear) {
            settings.m_Password.swap(*clear);
            TLX::Crypt::CWipeOnExit wipe(*clear);
        }
    }
    return settings;
}

const char* SeverityWord(std::int32_t severity) {
    switch (severity) {
    case PI::SEVERITY_ERROR:
        return "Error";
    case PI::SEVERITY_WARNING:
        return "Warning";
    case PI::SEVERITY_INFORMATION:
        return "Information";
    default:
        return "Debug";
    }
}

// Ranks severities for the subject and the priority: debug, information, warning, error.
int Rank(std::int32_t severity) {
    switch (severity) {
    case PI::SEVERITY_ERROR:
        return 3;
    case PI::SEVERITY_WARNING:
        return 2;
    case PI::SEVERITY_INFORMATION:
        return 1;
    default:
        return 0;
    }
}

TLXX::CSmtp::CSmtpXPriority Priority(std::int32_t severity) {
    switch (severity) {
    case PI::SEVERITY_ERROR:
        return TLXX::CSmtp::CSMTP_XPRIORITY_HIGH;
    case PI::SEVERITY_WARNING:
        return TLXX::CSmtp::CSMTP_XPRIORITY_NORMAL;
    default:
        return TLXX::CSmtp::CSMTP_XPRIORITY_LOW;
    }
}

// The lines of one event in the body; empty when its message text cannot be had.
std::string EventLines(const PI::CEvent& event) {
    const std::string description = EventDescription(event);
    if (description.empty()) {
        return {};
    }
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(event.GetTimeStamp(), date);
    char when[80];
    std::snprintf(when, sizeof when, "Date: %02u/%02u/%4u\nTime: %02u:%02u:%02u\n", date.m_Month,
                  date.m_Day, date.m_Year, date.m_Hour, date.m_Minute, date.m_Second);
    std::string lines = "EventID: " + std::to_string(event.GetMessageA()) + "\n";
    lines += "Source: " + event.GetSource() + "\n";
    lines += when;
    lines += std::string("Severity: ") + SeverityWord(event.GetSeverity()) + "\n";
    lines += "Description: " + description + "\n";
    if (!event.GetDetails().empty()) {
        lines += "Details: " + event.GetDetails() + "\n";
    }
    return lines;
}

// The fixed Reply-To: no one reads answers to these messages.
std::string NoReplyAddress(const std::string& sender) {
    const std::size_t at = sender.find('@');
    return "noreply@" +
           (at == std::string::npos ? std::string("localhost") : sender.substr(at + 1));
}

// A message the server took: the recipients it refused while it took the others, each
// "<address>: <reply>".
struct CDelivery {
    bool m_Sent = false;
    std::vector<std::string> m_Refused;
};

// The mail sender's error; CSMTP_ERROR_NONE also when no event had a text to send.
TLXX::CSmtp::CSmtpError SendMail(const CMailSettings& settings,
                                 const std::vector<PI::CEvent>& events, std::function<bool()> abort,
                                 CDelivery& delivery) {
    std::string body = "Velmaris Corvane Notification:\n\n";
    body += "System: " + settings.m_SenderDescription + "\n";
    std::int32_t top = PI::SEVERITY_DEBUG;
    bool any = false;
    for (const PI::CEvent& event : events) {
        const std::string lines = EventLines(event);
        if (lines.empty()) {
            continue;
        }
        body += "\n" + lines;
        if (!any || Rank(event.GetSeverity()) > Rank(top)) {
            top = event.GetSeverity();
        }
        any = true;
    }
    if (!any) {
        return TLXX::CSmtp::CSMTP_ERROR_NONE;
    }
    if (settings.m_PasswordUnread) {
        return PASSWORD_UNREAD;
    }
    TLXX::CSmtp mail;
    if (mail.GetLastError() != TLXX::CSmtp::CSMTP_ERROR_NONE) {
        return mail.GetLastError();
    }
    mail.SetAbortCheck(std::move(abort));
    mail.SetServer(settings.m_Server, settings.m_Port);
    mail.SetProtocol(settings.m_Protocol);
    if (!settings.m_UserName.empty() && !settings.m_Password.empty()) {
        mail.SetUserName(settings.m_UserName);
        mail.SetPassword(settings.m_Password);
    }
    if (settings.m_SenderDescription.empty()) {
        mail.SetFrom(settings.m_Sender);
    } else {
        mail.SetFrom(settings.m_Sender, settings.m_SenderDescription);
    }
    mail.SetReplyTo(NoReplyAddress(settings.m_Sender));
    mail.AddTO(settings.m_Recipient);
    // One recipient the server refuses must not keep the notifications from the others.
    mail.SetSendToAccepted(true);
    mail.SetXPriority(Priority(top));
    mail.SetSubject(std::string("Velmaris Corvane Notification: ") + SeverityWord(top));
    mail.SetMessageBody(body);
    TLX_TRACE(TRC_DETAILS, "before send");
    const bool sent = mail.Send();
    TLX_TRACE(TRC_DETAILS, "after send: %s (%d)", sent ? "sent" : "not sent",
              static_cast<int>(mail.GetLastError()));
    if (sent) {
        delivery.m_Sent = true;
        delivery.m_Refused = mail.RefusedRecipients();
    }
    return sent ? TLXX::CSmtp::CSMTP_ERROR_NONE : mail.GetLastError();
}

// The recipients whose refusal was told, each "<address>: <reply>"; a recipient the server takes
// again leaves it, so that a later refusal is told again. The mail logger's thread only.
std::set<std::string> gRefusalsTold;

std::string AddressOf(const std::string& refusal) {
    return refusal.substr(0, refusal.find(": "));
}

// The operator learns once of each recipient the server refuses while it takes the others: on
// the console, in the trace and through an event to the other receivers.
void TellRefusedRecipients(const CMailSettings& settings, const std::vector<std::string>& refused) {
    std::set<std::string> addresses;
    for (const std::string& refusal : refused) {
        addresses.insert(AddressOf(refusal));
    }
    for (auto told = gRefusalsTold.begin(); told != gRefusalsTold.end();) {
        told = addresses.count(*told) == 0 ? gRefusalsTold.erase(told) : std::next(told);
    }
    const std::string server = settings.m_Server + ":" + std::to_string(settings.m_Port);
    for (const std::string& refusal : refused) {
        const std::string address = AddressOf(refusal);
        if (!gRefusalsTold.insert(address).second) {
            continue;
        }
        const std::string reply = refusal.substr(std::min(refusal.size(), address.size() + 2));
        TLXX::SayOnConsole("E-mail notifications: " + server + " refuses the recipient " + address +
                           " (" + reply + "); the other recipients get them");
        TLX_TRACE(TRC_ERRORS, "MailLogger() the server %s refused the recipient %s (%s)", server,
                  address, reply);
        PI::CEvent event = CoreEvent(PI::EVT_MAIL_RECIPIENT_REFUSED);
        event.SetID(gEcb.m_MailLogObject.GetID());
        event.SetSeverity(PI::SEVERITY_WARNING);
        event.SetPlaceHolder1(address);
        event.SetPlaceHolder2(server);
        event.SetPlaceHolder3(reply);
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_EventsLock, sg, "MailLogger()", "gEcb.m_EventsLock");
            IMPX_IMPL::PushEvent(event);
        }
        gEcb.m_MPXEvent.Set();
    }
}

// The operator learns once that mail is not delivered: on the console, in the trace, and from
// the other receivers through an event (which the mail itself carries once it goes out again).
void TellMailNotDelivered(const CMailSettings& settings, TLXX::CSmtp::CSmtpError error,
                          std::size_t kept) {
    const std::string server = settings.m_Server + ":" + std::to_string(settings.m_Port);
    const std::string why = "mail error " + std::to_string(static_cast<int>(error));
    TLXX::SayOnConsole("E-mail notifications cannot be delivered through " + server + " (" + why +
                       "); " + std::to_string(kept) +
                       " events are kept and sent again at the next interval");
    TLX_TRACE(TRC_ERRORS, "MailLogger() the server %s did not take the mail (%s), %d events kept",
              server, why, static_cast<int>(kept));
    PI::CEvent event = CoreEvent(PI::EVT_MAIL_NOT_DELIVERED);
    event.SetID(gEcb.m_MailLogObject.GetID());
    event.SetSeverity(PI::SEVERITY_WARNING);
    event.SetPlaceHolder1(server);
    event.SetPlaceHolder2(why);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "MailLogger()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(event);
    }
    gEcb.m_MPXEvent.Set();
}

std::uint32_t PollIntervalMs() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "MailLogger()", "gEcb.m_ConfigLock");
    return gEcb.m_PollInterval * 1000;
}

// The settings problem told last, so that each is told once while it stays; a mail that went out
// clears it. The mail logger's thread only.
std::string gSettingsProblemTold;

// The administrator learns where he looks that mail cannot go out with the settings, and that the
// events wait for settings that can mail them.
void TellMailSettingsProblem(const std::string& problem) {
    if (problem == gSettingsProblemTold) {
        return;
    }
    gSettingsProblemTold = problem;
    TLX_TRACE(TRC_ERRORS, "MailLogger() no mail can go out: %s", problem);
    TLXX::ReportToAdministrator("E-mail notifications cannot be sent: " + problem +
                                " (bin/vxcore.ini); their events are kept and mailed once it is "
                                "mended");
}

bool SwitchedOn() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "MailLogger()", "gEcb.m_ConfigLock");
    return gEcb.m_MailLogging == VALUE_ENABLED;
}

// What keeps mail from going out with the settings as they are now, when mail is switched on.
std::string SwitchedOnMailSettingsProblem() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "MailLogger()", "gEcb.m_ConfigLock");
    if (gEcb.m_MailLogging != VALUE_ENABLED) {
        return {};
    }
    return MailSettingsProblem(gEcb.m_MailLogSMTPServer, gEcb.m_MailLogRecipient);
}

// The file of the mail backlog in the storage folder: the mail's kept position in the event log
// file (the id of the last event it took, in its first line) and the events taken that did not go
// out, one line of the event log file's form each (their ids among them); a kept record
// (TLXX::CKeptRecord: written whole with a copy beside it, each with its check line) written
// whenever either changed, so that a backlog file found damaged at a start is told and read from
// its copy. The next start mails what the backlog holds and what the event log file holds after
// the position: an event kept in the log before a kill, which the mail logger had not yet taken,
// is mailed once all the same. A kill between a mail that went out and the write of the record
// mails its events once more at the next start.
constexpr const char* BACKLOG_FILE = MAIL_BACKLOG_FILE;
const std::string TAKEN_MARK = "<MailBacklog Taken=\"";

// The position a backlog's text holds in its first line; none without one.
std::optional<std::uint64_t> TakenIn(const std::string& line) {
    if (line.compare(0, TAKEN_MARK.size(), TAKEN_MARK) != 0) {
        return std::nullopt;
    }
    return std::strtoull(line.c_str() + TAKEN_MARK.size(), nullptr, 10);
}

// The record of the backlog in the storage folder as it stands now (the mail logger's thread
// only), and the ids and times of the events its files hold with the position, none when they
// must be written (their last write failed, or the start found one of them damaged); and whether
// the failure of a write was told: an unchanged backlog is not written again at every pass, and a
// disk that refuses it is told once until it takes it.
std::optional<TLXX::CKeptRecord> gBacklogRecord;
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> gBacklogOnDisk{std::in_place};
bool gBacklogWriteFailed = false;
// The id of the last event the mail took from the distribution (mailed, kept in the backlog or
// passed over by its level; 0: none yet), and whether it is known: not while mail is off. The
// mail logger's thread.
std::uint64_t gTaken = 0;
bool gTakenKnown = false;
// Whether the start found the backlog's record or its copy.
bool gBacklogFound = true;

TLXX::CKeptRecord& BacklogRecord() {
    const std::string path = SnapshotPath(BACKLOG_FILE);
    if (!gBacklogRecord || gBacklogRecord->File() != path) {
        gBacklogRecord.emplace(path);
    }
    return *gBacklogRecord;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>>
BacklogKeys(const std::vector<PI::CEvent>& events) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
    keys.reserve(events.size() + 1);
    // The position first, as a key of its own.
    keys.emplace_back(gTaken, gTakenKnown ? 1 : 0);
    for (const PI::CEvent& event : events) {
        keys.emplace_back(event.GetRecordID(), event.GetTimeStamp());
    }
    return keys;
}

// Keeps the backlog and the position in their file; false when the file could not be written.
bool KeepBacklog(const std::vector<PI::CEvent>& events) {
    TLXX::CKeptRecord& record = BacklogRecord();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys = BacklogKeys(events);
    if (keys == gBacklogOnDisk) {
        return true;
    }
    std::string text;
    if (!events.empty() || gTakenKnown) {
        NotePositionKept("mail");
        text = TAKEN_MARK + std::to_string(gTaken) + "\">\n";
        for (const PI::CEvent& event : events) {
            text += FormatXmlEvent(event) + "\n";
        }
        text += "</MailBacklog>\n";
    }
    if (!record.Write(text)) {
        const int error = errno;
        gBacklogOnDisk.reset();
        if (!gBacklogWriteFailed) {
            gBacklogWriteFailed = true;
            TLX_TRACE(TRC_ERRORS, "MailLogger() %s cannot be written (%d): %d kept events",
                      record.File(), error, static_cast<int>(events.size()));
            // An empty backlog that cannot be written leaves the events it had in the file, mailed
            // already: a start that finds them there mails them again.
            TLXX::NoteDamagedRecord(
                {record.File(), std::strerror(error),
                 events.empty()
                     ? "the events it holds were mailed, and a start before it can be written "
                       "mails them once more"
                     : "the " + std::to_string(events.size()) +
                           " events kept for the mail are held in memory until it can be "
                           "written, and a stop before then drops them",
                 true});
        }
        return false;
    }
    gBacklogWriteFailed = false;
    gBacklogOnDisk = std::move(keys);
    return true;
}

// The backlog the last run kept in its file, and in taken its position (none when the file holds
// none: an earlier version's backlog, or none that reads). A damaged file is told by its record
// and written again at once, whole, with what was read.
std::vector<PI::CEvent> ReadBacklog(std::optional<std::uint64_t>& taken) {
    std::vector<PI::CEvent> events;
    TLXX::CKeptRecord& record = BacklogRecord();
    const TLXX::CKeptRecord::CContent content = record.Read();
    gBacklogFound = content.found;
    std::istringstream file(content.body);
    std::string line;
    taken.reset();
    while (std::getline(file, line)) {
        if (const std::optional<std::uint64_t> position = TakenIn(line)) {
            taken = position;
            continue;
        }
        PI::CEvent event = StoredEvent(line);
        if (event.GetMessageA() != 0) {
            events.push_back(std::move(event));
        }
    }
    gTaken = taken.value_or(0);
    gTakenKnown = taken.has_value();
    gBacklogOnDisk = BacklogKeys(events);
    if (content.rewrite) {
        gBacklogOnDisk.reset();
        KeepBacklog(events);
    }
    return events;
}

// Events queued, or kept from a message that did not go out: the next pass is an interval away.
bool MailEventsQueued() {
    CSyncGuard sg;
    EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
    return !gEcb.m_MailEvents.empty() || !gEcb.m_MailBacklog.m_Events.empty();
}

} // namespace

std::optional<std::uint64_t> KeptMailPosition() {
    const std::optional<std::string> body = KeptBodyOnDisk(SnapshotPath(BACKLOG_FILE));
    return body ? TakenIn(body->substr(0, body->find('\n'))) : std::nullopt;
}

PI::_ERROR_CODE CheckMailServer(const std::string& server) {
    // Blanks name no host either.
    return server.find_first_not_of(" \t") == std::string::npos ? PI::ERR_INVALID_PARAMETER
                                                                : PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CheckMailRecipients(const std::string& recipients) {
    std::string notAddress;
    return IMPX_IMPL::mapSmtpError(TLXX::CSmtp::CheckRecipients(recipients, notAddress));
}

std::string MailSettingsProblem(const std::string& server, const std::string& recipients) {
    if (CheckMailServer(server) != PI::ERR_SUCCESS) {
        return "MailLogSMTPServer names no SMTP server";
    }
    std::string notAddress;
    switch (TLXX::CSmtp::CheckRecipients(recipients, notAddress)) {
    case TLXX::CSmtp::CSMTP_ERROR_NONE:
        return {};
    case TLXX::CSmtp::CSMTP_ERROR_NO_RECIPIENTS:
        return "MailLogRecipient names no recipient";
    default:
        return "MailLogRecipient names \"" + notAddress + "\", which is no mail address";
    }
}

std::int32_t SendTestMail() {
    CMailSettings settings = ReadMailSettings(true);
    TLX::Crypt::CWipeOnExit wipe(settings.m_Password);
    if (settings.m_PasswordUnread) {
        TLX_TRACE(TRC_ERRORS, "SendTestMail() refused: the stored SMTP password cannot be read");
        return PASSWORD_UNREAD;
    }
    long saslIr = 1;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "SendTestMail()", "gEcb.m_ConfigLock");
        saslIr = static_cast<long>(gEcb.m_CurlSaslIR);
    }
    TLXX::CSmtp mail;
    if (mail.GetLastError() != TLXX::CSmtp::CSMTP_ERROR_NONE) {
        return mail.GetLastError();
    }
    mail.SetServer(settings.m_Server, settings.m_Port);
    mail.SetProtocol(settings.m_Protocol);
    if (!settings.m_UserName.empty() && !settings.m_Password.empty()) {
        mail.SetUserName(settings.m_UserName);
        mail.SetPassword(settings.m_Password);
    }
    mail.Set_CURLOPT_SASL_IR(saslIr);
    mail.SetFrom(settings.m_Sender, settings.m_SenderDescription);
    mail.SetReplyTo(NoReplyAddress(settings.m_Sender));
    mail.AddTO(settings.m_Recipient);
    mail.SetXPriority(TLXX::CSmtp::CSMTP_XPRIORITY_LOW);
    mail.SetSubject("Velmaris Corvane Notification: Information");
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(TLX::Misc::now(), date);
    char when[80];
    std::snprintf(when, sizeof when, "Date: %02u/%02u/%4u\nTime: %02u:%02u:%02u\n", date.m_Month,
                  date.m_Day, date.m_Year, date.m_Hour, date.m_Minute, date.m_Second);
    std::string body = "Velmaris Corvane Notification:\n\n";
    body += "System: " + settings.m_SenderDescription + "\n";
    body += when;
    body += "Severity: Information\nDescription: Test mail\n";
    mail.SetMessageBody(body);
    mail.Send();
    return mail.GetLastError();
}

void MailLogPass(bool lastPass) {
    CMailSettings settings = ReadMailSettings();
    TLX::Crypt::CWipeOnExit wipe(settings.m_Password);
    std::vector<PI::CEvent> events;
    CDLL_Ecb_MPX::CMailBacklog backlog;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        events.swap(gEcb.m_MailEvents);
        std::swap(backlog, gEcb.m_MailBacklog);
    }
    if (settings.m_Logging != VALUE_ENABLED) {
        // Switched off: what was kept for the mail is dropped, also from its file, and no
        // position is kept (a start with mail on again mails what comes from then on).
        gTaken = 0;
        gTakenKnown = false;
        KeepBacklog({});
        return;
    }
    for (const PI::CEvent& event : events) {
        gTaken = std::max(gTaken, event.GetRecordID());
        gTakenKnown = true;
    }
    std::vector<PI::CEvent>& pending = backlog.m_Events;
    std::copy_if(events.begin(), events.end(), std::back_inserter(pending),
                 [&](const PI::CEvent& event) {
                     return PassesLevel(event.GetSeverity(), settings.m_Level);
                 });
    if (pending.empty()) {
        // Events passed over by the level move the position all the same.
        KeepBacklog({});
        return;
    }
    std::stable_sort(pending.begin(), pending.end(), EventTimeLess);
    if (pending.size() > MAIL_BACKLOG_LIMIT) {
        const std::size_t dropped = pending.size() - MAIL_BACKLOG_LIMIT;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(dropped));
        if (!backlog.m_DropTold) {
            backlog.m_DropTold = true;
            TLXX::SayOnConsole("E-mail notifications: none of the last " +
                               std::to_string(MAIL_BACKLOG_LIMIT + dropped) +
                               " events went out; the oldest are dropped, the newest " +
                               std::to_string(MAIL_BACKLOG_LIMIT) + " kept");
            TLX_TRACE(TRC_ERRORS, "MailLogger() %d events kept for mail were dropped",
                      static_cast<int>(dropped));
        }
    }
    // As for a server that is down: the events wait, and go out with the first pass that finds
    // the settings mended.
    const std::string problem = MailSettingsProblem(settings.m_Server, settings.m_Recipient);
    if (!problem.empty()) {
        TellMailSettingsProblem(problem);
        TLX_TRACE(TRC_DETAILS, "MailLogger() %d events kept until the mail settings are mended",
                  static_cast<int>(pending.size()));
        backlog.m_FailureTold = true;
        KeepBacklog(pending);
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        std::swap(backlog, gEcb.m_MailBacklog);
        return;
    }
    std::function<bool()> abort = LoggersAskedToStop;
    if (lastPass) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(MAIL_LAST_PASS_MS);
        abort = [end] { return std::chrono::steady_clock::now() >= end; };
    }
    CDelivery delivery;
    const TLXX::CSmtp::CSmtpError error = SendMail(settings, pending, std::move(abort), delivery);
    if (error == TLXX::CSmtp::CSMTP_ERROR_NONE) {
        KeepBacklog({});
        gSettingsProblemTold.clear();
        if (backlog.m_FailureTold) {
            TLXX::SayOnConsole("E-mail notifications are delivered again");
        }
        if (delivery.m_Sent) {
            TellRefusedRecipients(settings, delivery.m_Refused);
        }
        return;
    }
    const bool tell = !backlog.m_FailureTold && !LoggersAskedToStop();
    backlog.m_FailureTold = backlog.m_FailureTold || tell;
    const std::size_t kept = pending.size();
    KeepBacklog(pending);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        std::swap(backlog, gEcb.m_MailBacklog);
    }
    if (tell) {
        TellMailNotDelivered(settings, error, kept);
    }
}

unsigned MailLogger() {
    TLX_TRACE(TRC_PLUGINS, "MailLogger () start");
    // What the last run kept for the mail goes out before the events of this one, and with it
    // what the event log file holds after the mail's position: events kept there before a kill
    // that the mail had not yet taken. This run's events that the distribution queued already
    // are in the log too, and go out once.
    std::optional<std::uint64_t> taken;
    std::vector<PI::CEvent> kept = ReadBacklog(taken);
    if (!taken && SwitchedOn()) {
        // No position (the first start, an earlier version's backlog, or none that reads): the
        // mail takes this run's events, and keeps that before any can be lost to a kill.
        gTaken = FirstEventIDOfRun() - 1;
        gTakenKnown = true;
        if (!gBacklogFound) {
            TellPositionLost(BacklogRecord().File(), "mail", gTaken);
        }
        KeepBacklog(kept);
    }
    if (taken) {
        std::vector<PI::CEvent> logged = KeptEventsAfter(*taken);
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        std::set<std::uint64_t> known;
        for (const PI::CEvent& event : kept) {
            known.insert(event.GetRecordID());
        }
        for (const PI::CEvent& event : gEcb.m_MailEvents) {
            known.insert(event.GetRecordID());
        }
        logged.erase(std::remove_if(logged.begin(), logged.end(),
                                    [&](const PI::CEvent& event) {
                                        return !known.insert(event.GetRecordID()).second;
                                    }),
                     logged.end());
        if (!logged.empty()) {
            TLX_TRACE(TRC_DETAILS,
                      "MailLogger() %d events of the event log file were not taken by the mail "
                      "of the last run",
                      static_cast<int>(logged.size()));
        }
        gEcb.m_MailEvents.insert(gEcb.m_MailEvents.begin(), std::make_move_iterator(logged.begin()),
                                 std::make_move_iterator(logged.end()));
    }
    if (!kept.empty()) {
        TLX_TRACE(TRC_DETAILS, "MailLogger() %d events kept for the mail by the last run",
                  static_cast<int>(kept.size()));
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        std::vector<PI::CEvent>& backlog = gEcb.m_MailBacklog.m_Events;
        backlog.insert(backlog.begin(), std::make_move_iterator(kept.begin()),
                       std::make_move_iterator(kept.end()));
    }
    // Settings written by hand that cannot work are told at the start, before any event waits.
    const std::string problem = SwitchedOnMailSettingsProblem();
    if (!problem.empty()) {
        TellMailSettingsProblem(problem);
    }
    unsigned waitMs = 0;
    // The interval's wait does not end for more events: they go into the same mail.
    LoggerQueue queue = LoggerQueue::NONE;
    for (;;) {
        const LoggerWake wake = WaitForPass(waitMs, false, false, queue);
        if (wake == LoggerWake::STOP) {
            TLX_TRACE(TRC_PLUGINS, "MailLogger() StopRequest received!");
            // Events of the last moments before the stop still reach the log.
            WaitForLastEvents();
            MailLogPass(true);
            break;
        }
        if (wake == LoggerWake::QUEUED) {
            waitMs = PollIntervalMs();
            queue = LoggerQueue::NONE;
            continue;
        }
        if (wake != LoggerWake::TIME_OUT) {
            TLX_TRACE(TRC_PLUGINS, "MailLogger() Stop something is strange!");
            break;
        }
        MailLogPass();
        if (MailEventsQueued()) {
            waitMs = PollIntervalMs();
            queue = LoggerQueue::NONE;
        } else {
            waitMs = TLX::WAIT_FOREVER;
            queue = LoggerQueue::MAIL;
        }
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        gEcb.m_MailEvents.clear();
        const std::vector<PI::CEvent>& backlog = gEcb.m_MailBacklog.m_Events;
        if (!backlog.empty()) {
            const int count = static_cast<int>(backlog.size());
            if (KeepBacklog(backlog)) {
                TLX_TRACE(TRC_DETAILS,
                          "MailLogger() %d events not mailed before the stop are kept for the "
                          "next start",
                          count);
            } else {
                TLX_TRACE(TRC_ERRORS,
                          "MailLogger() %d events not mailed before the stop are dropped: their "
                          "file cannot be written",
                          count);
                TLXX::ReportToAdministrator("E-mail notifications: " + std::to_string(count) +
                                            " events kept for the mail are dropped at the stop: " +
                                            BACKLOG_FILE + " cannot be written");
            }
        }
        gEcb.m_MailBacklog = {};
    }
    gBacklogRecord.reset();
    gBacklogOnDisk.emplace();
    gBacklogWriteFailed = false;
    gTaken = 0;
    gTakenKnown = false;
    gRefusalsTold.clear();
    gSettingsProblemTold.clear();
    TLX_TRACE(TRC_PLUGINS, "MailLogger () end");
    return 1;
}

} // namespace MPX
