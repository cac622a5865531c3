// The mail logger: once per poll interval it sends one message with the events that arrived in
// that interval and pass MailLogLevel, oldest first; with no events queued it sleeps until the
// distribution queues some, which begin the next interval. The message goes out with no lock of the
// core held, so a mail server that is slow or down holds up only this thread; the mail sender
// bounds every step of the dialogue and insists on TLS before it sends a login.
#include "MpxLoggers.h"

#include "MpxModule.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxSmtp.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cstdio>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

const std::string AES_MARK = "ENC1(";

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
    std::string m_Sender;
    std::string m_SenderDescription;
};

// The stored password in the clear. A password still in the older stored form is kept in the
// current form from now on (in memory; the settings file is rewritten by the settings code only).
// The caller holds m_ConfigLock.
std::string ClearPassword() {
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
        clear.clear();
    }
    return clear;
}

CMailSettings ReadMailSettings() {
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
    if (settings.m_Logging == VALUE_ENABLED && !settings.m_UserName.empty()) {
        settings.m_Password = ClearPassword();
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

void SendMail(const CMailSettings& settings, const std::vector<PI::CEvent>& events) {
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
        return;
    }
    TLXX::CSmtp mail;
    if (mail.GetLastError() != TLXX::CSmtp::CSMTP_ERROR_NONE) {
        return;
    }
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
    mail.SetXPriority(Priority(top));
    mail.SetSubject(std::string("Velmaris Corvane Notification: ") + SeverityWord(top));
    mail.SetMessageBody(body);
    TLX_TRACE(TRC_DETAILS, "before send");
    const bool sent = mail.Send();
    TLX_TRACE(TRC_DETAILS, "after send: %s (%d)", sent ? "sent" : "not sent",
              static_cast<int>(mail.GetLastError()));
}

std::uint32_t PollIntervalMs() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "MailLogger()", "gEcb.m_ConfigLock");
    return gEcb.m_PollInterval * 1000;
}

bool MailEventsQueued() {
    CSyncGuard sg;
    EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
    return !gEcb.m_MailEvents.empty();
}

} // namespace

std::int32_t SendTestMail() {
    CMailSettings settings = ReadMailSettings();
    TLX::Crypt::CWipeOnExit wipe(settings.m_Password);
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

void MailLogPass() {
    CMailSettings settings = ReadMailSettings();
    TLX::Crypt::CWipeOnExit wipe(settings.m_Password);
    std::vector<PI::CEvent> events;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_MailEventsLock, sg, "MailLogger()", "gEcb.m_MailEventsLock");
        events.swap(gEcb.m_MailEvents);
    }
    if (events.empty() || settings.m_Logging != VALUE_ENABLED || settings.m_Server.empty() ||
        settings.m_Recipient.find('@') == std::string::npos) {
        return;
    }
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const PI::CEvent& event) {
                                    return !PassesLevel(event.GetSeverity(), settings.m_Level);
                                }),
                 events.end());
    if (events.empty()) {
        return;
    }
    std::stable_sort(events.begin(), events.end(), EventTimeLess);
    SendMail(settings, events);
}

unsigned MailLogger() {
    TLX_TRACE(TRC_PLUGINS, "MailLogger () start");
    unsigned waitMs = 0;
    // The interval's wait does not end for more events: they go into the same mail.
    LoggerQueue queue = LoggerQueue::NONE;
    for (;;) {
        const LoggerWake wake = WaitForPass(waitMs, false, false, queue);
        if (wake == LoggerWake::STOP) {
            TLX_TRACE(TRC_PLUGINS, "MailLogger() StopRequest received!");
            // Events of the last moments before the stop still reach the log.
            WaitForLastEvents();
            MailLogPass();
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
    }
    TLX_TRACE(TRC_PLUGINS, "MailLogger () end");
    return 1;
}

} // namespace MPX
