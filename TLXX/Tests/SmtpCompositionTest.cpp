// The mail sender's message as a real SMTP server receives it: header sequence, recipients in the
// envelope and the header, body lines, date and Message-ID, and that no text handed to the sender
// can add a header line, a recipient or an SMTP command.
#include "SmtpTestPeer.h"
#include "TlxxSmtp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

using SmtpTest::CPeerOptions;
using SmtpTest::CSmtpPeer;
using SmtpTest::CTraceCapture;
using SmtpTest::Lines;
using TLXX::CSmtp;

namespace {

const char* const DATE_PATTERN = "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun),\t[0-3][0-9] "
                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                 "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}";
const char* const UUID_PATTERN =
    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

CSmtp MailTo(const CSmtpPeer& peer) {
    CSmtp mail;
    mail.SetServer("127.0.0.1", peer.Port());
    mail.SetFrom("sender@mail.example", "Storage Service");
    return mail;
}

struct CMessage {
    std::vector<std::string> m_Header; // up to the empty line
    std::vector<std::string> m_Body;
};

CMessage Split(const std::string& data) {
    CMessage message;
    bool inHeader = true;
    for (const std::string& line : Lines(data)) {
        if (inHeader && line.empty()) {
            inHeader = false;
        } else {
            (inHeader ? message.m_Header : message.m_Body).push_back(line);
        }
    }
    return message;
}

std::optional<std::string> HeaderLine(const CMessage& message, const std::string& name) {
    for (const std::string& line : message.m_Header) {
        if (line.rfind(name + ": ", 0) == 0) {
            return line;
        }
    }
    return std::nullopt;
}

// Each expected line is compared as it stands, or matched when it is a pattern.
struct CExpectedLine {
    std::string m_Text;
    bool m_Pattern = false;
};

void ExpectLines(const std::vector<CExpectedLine>& expected,
                 const std::vector<std::string>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].m_Pattern) {
            EXPECT_TRUE(std::regex_match(actual[i], std::regex(expected[i].m_Text))) << actual[i];
        } else {
            EXPECT_EQ(expected[i].m_Text, actual[i]);
        }
    }
}

// Every line ends in CR LF, and no CR or LF stands alone.
bool HasOnlyCrLfLineEnds(const std::string& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
            return false;
        }
        if (data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n')) {
            return false;
        }
    }
    return data.size() >= 2 && data.compare(data.size() - 2, 2, "\r\n") == 0;
}

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_Old = old;
        }
        setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        if (m_Old) {
            setenv("TZ", m_Old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

private:
    std::optional<std::string> m_Old;
};

} // namespace

TEST(SmtpComposition, DeliversTheHeaderSequenceEnvelopeAndBody) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.SetXMailer("vxstorage");
    mail.SetReplyTo("noreply@mail.example");
    mail.SetXPriority(CSmtp::CSMTP_XPRIORITY_HIGH);
    ASSERT_TRUE(mail.AddTO("first@mail.example; second@mail.example"));
    ASSERT_TRUE(mail.AddCC("copy@mail.example", "Copy Reader"));
    ASSERT_TRUE(mail.AddBCC("hidden@mail.example"));
    mail.SetSubject("Logical drive degraded");
    mail.SetMessageBody("First line\n\n.dot line\n..two dots\n.\nLast line\n");

    ASSERT_TRUE(mail.Send());
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());

    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ("sender@mail.example", mails[0].m_From);
    EXPECT_EQ((std::vector<std::string>{"first@mail.example", "second@mail.example",
                                        "copy@mail.example", "hidden@mail.example"}),
              mails[0].m_Recipients);
    EXPECT_TRUE(HasOnlyCrLfLineEnds(mails[0].m_Data));
    ExpectLines({{DATE_PATTERN, true},
                 {"From: Storage Service <sender@mail.example>"},
                 {"X-Mailer: vxstorage"},
                 {"Reply-To: noreply@mail.example"},
                 {"X-Priority: 2 (High)"},
                 {"To: <first@mail.example>,<second@mail.example>"},
                 {"Cc: Copy Reader<copy@mail.example>"},
                 {"Subject: Logical drive degraded"},
                 {std::string("Message-ID: <") + UUID_PATTERN + "@mail\\.example>", true},
                 {"MIME-Version: 1.0"},
                 {"Content-type: text/plain; charset=US-ASCII"},
                 {"Content-Transfer-Encoding: 7bit"},
                 {""},
                 {"First line"},
                 {""},
                 {".dot line"},
                 {"..two dots"},
                 {"."},
                 {"Last line"}},
                Lines(mails[0].m_Data));
}

TEST(SmtpComposition, MinimalMailHasOnlyTheRequiredLines) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail;
    mail.SetServer("127.0.0.1", peer.Port());
    mail.SetFrom("sender@mail.example");
    ASSERT_TRUE(mail.AddTO("only@mail.example"));

    ASSERT_TRUE(mail.Send());

    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ(std::vector<std::string>{"only@mail.example"}, mails[0].m_Recipients);
    ExpectLines({{DATE_PATTERN, true},
                 {"From:  <sender@mail.example>"},
                 {"X-Priority: 3 (Normal)"},
                 {"To: <only@mail.example>"},
                 {"Subject: "},
                 {std::string("Message-ID: <") + UUID_PATTERN + "@mail\\.example>", true},
                 {"MIME-Version: 1.0"},
                 {"Content-type: text/plain; charset=US-ASCII"},
                 {"Content-Transfer-Encoding: 7bit"},
                 {""}},
                Lines(mails[0].m_Data));
}

TEST(SmtpComposition, WritesEveryPriorityButHighAndLowAsNormal) {
    const std::pair<int, const char*> cases[] = {
        {CSmtp::CSMTP_XPRIORITY_HIGH, "X-Priority: 2 (High)"},
        {CSmtp::CSMTP_XPRIORITY_NORMAL, "X-Priority: 3 (Normal)"},
        {CSmtp::CSMTP_XPRIORITY_LOW, "X-Priority: 4 (Low)"},
        {7, "X-Priority: 3 (Normal)"},
        {0, "X-Priority: 3 (Normal)"},
    };
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    for (const auto& [priority, line] : cases) {
        CSmtp mail = MailTo(peer);
        mail.AddTO("to@mail.example");
        mail.SetXPriority(static_cast<CSmtp::CSmtpXPriority>(priority));
        ASSERT_TRUE(mail.Send());
    }
    const auto mails = peer.Mails();
    ASSERT_EQ(std::size(cases), mails.size());
    for (std::size_t i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(cases[i].second, HeaderLine(Split(mails[i].m_Data), "X-Priority"));
    }
}

TEST(SmtpComposition, RecipientTextsSplitAtCommasAndSemicolons) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);

    EXPECT_TRUE(mail.AddTO(" a@mail.example ;b@mail.example,,\tc@mail.example , "));
    EXPECT_TRUE(mail.AddCC(",;,"));
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());
    EXPECT_FALSE(mail.AddCC(""));
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, mail.GetLastError());
    EXPECT_FALSE(mail.AddBCC("d@mail.example", ""));
    EXPECT_FALSE(mail.AddBCC("", "Nobody"));
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, mail.GetLastError());

    ASSERT_TRUE(mail.Send());
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());
    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ((std::vector<std::string>{"a@mail.example", "b@mail.example", "c@mail.example"}),
              mails[0].m_Recipients);
    const CMessage message = Split(mails[0].m_Data);
    EXPECT_EQ("To: <a@mail.example>,<b@mail.example>,<c@mail.example>", HeaderLine(message, "To"));
    EXPECT_FALSE(HeaderLine(message, "Cc"));
}

// A list of settings whose mail a server can deliver names at least one address, and every one
// is a mail address: a local part and a domain, usable in the envelope, split as AddTO splits.
TEST(SmtpComposition, RecipientChecksTellAListThatNamesNoMailAddress) {
    const struct {
        const char* list;
        CSmtp::CSmtpError error;
        const char* notAddress;
    } cases[] = {
        {"admin@mail.example", CSmtp::CSMTP_ERROR_NONE, ""},
        {" a@mail.example ;b@mail.example,,\tc@mail.example , ", CSmtp::CSMTP_ERROR_NONE, ""},
        {"\"odd@name\"@mail.example", CSmtp::CSMTP_ERROR_NONE, ""},
        {"", CSmtp::CSMTP_ERROR_NO_RECIPIENTS, ""},
        {" ,; ", CSmtp::CSMTP_ERROR_NO_RECIPIENTS, ""},
        {"root", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "root"},
        {"admin@mail.example;root", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "root"},
        {"@mail.example", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "@mail.example"},
        {"admin@", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "admin@"},
        {"a b@mail.example", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "a b@mail.example"},
        {"a@mail.example>", CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, "a@mail.example>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::string notAddress = "stale";
        EXPECT_EQ(CSmtp::CheckRecipients(c.list, notAddress), c.error);
        EXPECT_EQ(notAddress, c.notAddress);
    }
}

TEST(SmtpComposition, DateCarriesTheLocalOffsetFromUtc) {
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "-0000"}, {"<+0530>-5:30", "+0530"}, {"<-03>3", "-0300"}};
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    for (const auto& [zone, offset] : zones) {
        ScopedTimeZone scope(zone);
        CSmtp mail = MailTo(peer);
        mail.AddTO("to@mail.example");
        ASSERT_TRUE(mail.Send());
    }
    const auto mails = peer.Mails();
    ASSERT_EQ(std::size(zones), mails.size());
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const auto date = HeaderLine(Split(mails[i].m_Data), "Date");
        ASSERT_TRUE(date);
        EXPECT_TRUE(std::regex_match(*date, std::regex(DATE_PATTERN))) << *date;
        EXPECT_EQ(zones[i].second, date->substr(date->size() - 5)) << *date;
    }
}

TEST(SmtpComposition, BodyCarriageReturnsNeverReachTheWireBare) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.AddTO("to@mail.example");
    mail.SetMessageBody("one\r\ntwo\r\n\r\nthree\rfour\r\n.\r\nfive\r");

    ASSERT_TRUE(mail.Send());

    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_TRUE(HasOnlyCrLfLineEnds(mails[0].m_Data));
    EXPECT_EQ((std::vector<std::string>{"one", "two", "", "three four", ".", "five"}),
              Split(mails[0].m_Data).m_Body);
}

TEST(SmtpComposition, MessageIdsAreFreshAndNameTheSenderDomain) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    for (const char* sender : {"one@site.example", "two@site.example", "postmaster"}) {
        CSmtp mail;
        mail.SetServer("127.0.0.1", peer.Port());
        mail.SetFrom(sender);
        mail.AddTO("to@mail.example");
        ASSERT_TRUE(mail.Send());
    }
    const auto mails = peer.Mails();
    ASSERT_EQ(3u, mails.size());
    const std::regex pattern(std::string("Message-ID: <(") + UUID_PATTERN + ")(@.*)>");
    std::smatch first;
    std::smatch second;
    std::smatch third;
    const auto id1 = HeaderLine(Split(mails[0].m_Data), "Message-ID").value_or("");
    const auto id2 = HeaderLine(Split(mails[1].m_Data), "Message-ID").value_or("");
    const auto id3 = HeaderLine(Split(mails[2].m_Data), "Message-ID").value_or("");
    ASSERT_TRUE(std::regex_match(id1, first, pattern)) << id1;
    ASSERT_TRUE(std::regex_match(id2, second, pattern)) << id2;
    ASSERT_TRUE(std::regex_match(id3, third, pattern)) << id3;
    EXPECT_NE(first[1], second[1]);
    EXPECT_EQ("@site.example", first[2]);
    EXPECT_EQ("@site.example", second[2]);
    EXPECT_EQ("@localhost", third[2]);
}

TEST(SmtpComposition, BodyLineLongerThanTheTransferBufferArrivesWhole) {
    std::string line;
    for (int i = 0; i < 300000; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.AddTO("to@mail.example");
    mail.SetMessageBody("before\n" + line + "\nafter");

    ASSERT_TRUE(mail.Send());

    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ((std::vector<std::string>{"before", line, "after"}), Split(mails[0].m_Data).m_Body);
}

TEST(SmtpComposition, SecondSendAndCopiesDeliverTheSameMailAgain) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.AddTO("to@mail.example; other@mail.example");
    mail.AddBCC("hidden@mail.example");
    mail.SetSubject("Twice");
    mail.SetMessageBody("one line");

    ASSERT_TRUE(mail.Send());
    CSmtp copy = mail;
    ASSERT_TRUE(mail.Send());
    ASSERT_TRUE(copy.Send());

    const auto mails = peer.Mails();
    ASSERT_EQ(3u, mails.size());
    const CMessage first = Split(mails[0].m_Data);
    for (std::size_t i = 1; i < mails.size(); ++i) {
        const CMessage again = Split(mails[i].m_Data);
        EXPECT_EQ(first.m_Header.size(), again.m_Header.size());
        EXPECT_EQ(HeaderLine(first, "To"), HeaderLine(again, "To"));
        EXPECT_EQ(HeaderLine(first, "Subject"), HeaderLine(again, "Subject"));
        EXPECT_EQ(first.m_Body, again.m_Body);
        EXPECT_EQ(mails[0].m_Recipients, mails[i].m_Recipients);
    }
}

TEST(SmtpHeaderInjection, LineBreaksInHeaderValuesBecomeBlanks) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail;
    mail.SetServer("127.0.0.1", peer.Port());
    mail.SetFrom("sender@mail.example", "Service\r\nBcc: victim@evil.example");
    ASSERT_TRUE(mail.AddTO("to@mail.example", "Reader\nX-Injected: 1"));
    ASSERT_TRUE(mail.AddCC("cc@mail.example", "Copy\rX-Injected: 2"));
    mail.SetXMailer("mailer\r\nX-Injected: 3");
    mail.SetReplyTo("reply@mail.example\nX-Injected: 4");
    mail.SetSubject("Alert\r\nBcc: victim@evil.example\r\n\r\nforged body");

    ASSERT_TRUE(mail.Send());

    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ((std::vector<std::string>{"to@mail.example", "cc@mail.example"}),
              mails[0].m_Recipients);
    const CMessage message = Split(mails[0].m_Data);
    EXPECT_EQ(12u, message.m_Header.size());
    for (const std::string& line : message.m_Header) {
        EXPECT_NE(0u, line.rfind("Bcc", 0)) << line;
        EXPECT_NE(0u, line.rfind("X-Injected", 0)) << line;
    }
    EXPECT_EQ("From: Service  Bcc: victim@evil.example <sender@mail.example>",
              HeaderLine(message, "From"));
    EXPECT_EQ("To: Reader X-Injected: 1<to@mail.example>", HeaderLine(message, "To"));
    EXPECT_EQ("Cc: Copy X-Injected: 2<cc@mail.example>", HeaderLine(message, "Cc"));
    EXPECT_EQ("X-Mailer: mailer  X-Injected: 3", HeaderLine(message, "X-Mailer"));
    EXPECT_EQ("Reply-To: reply@mail.example X-Injected: 4", HeaderLine(message, "Reply-To"));
    EXPECT_EQ("Subject: Alert  Bcc: victim@evil.example    forged body",
              HeaderLine(message, "Subject"));
    EXPECT_TRUE(message.m_Body.empty());
}

TEST(SmtpHeaderInjection, RefusesRecipientAddressesThatCouldBreakOut) {
    const std::string refused[] = {
        "a@mail.example\r\nRCPT TO:<victim@evil.example>",
        "a@mail.example>",
        "<a@mail.example",
        "a b@mail.example",
        "a@mail.example\n",
        "a\t@mail.example",
        std::string("a\0@mail.example", 15),
        "a\x7f@mail.example",
    };
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(mail.AddTO(address, "Name"));
        EXPECT_FALSE(mail.AddCC(address, "Name"));
        EXPECT_FALSE(mail.AddBCC(address, "Name"));
        EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_RECIPIENT_MAIL, mail.GetLastError());
    }
    // In a list, one unusable address refuses the whole text, the good addresses in it included.
    for (const char* list : {"good@mail.example, bad address@mail.example",
                             "good@mail.example;victim@evil.example>\r\nDATA"}) {
        EXPECT_FALSE(mail.AddTO(list));
        EXPECT_FALSE(mail.AddBCC(list));
    }
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_RECIPIENTS, mail.GetLastError());

    ASSERT_TRUE(mail.AddTO("to@mail.example"));
    ASSERT_TRUE(mail.Send());
    const auto mails = peer.Mails();
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ(std::vector<std::string>{"to@mail.example"}, mails[0].m_Recipients);
    EXPECT_FALSE(HeaderLine(Split(mails[0].m_Data), "Cc"));
}

TEST(SmtpHeaderInjection, RefusesSenderAddressesThatCouldBreakOutBeforeConnecting) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CTraceCapture trace(TLXX::Internals::SMTP_TRACE_FLOW | TLXX::Internals::SMTP_TRACE_DETAIL);
    for (const char* sender : {"", "s@mail.example>\r\nRCPT TO:<victim@evil.example>",
                               "s x@mail.example", "<s@mail.example"}) {
        SCOPED_TRACE(sender);
        CSmtp mail;
        mail.SetServer("127.0.0.1", peer.Port());
        mail.SetFrom(sender, "Sender");
        mail.AddTO("to@mail.example");
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_MAILFROM, mail.GetLastError());
    }
    EXPECT_TRUE(peer.Mails().empty());
    EXPECT_TRUE(trace.Contains("LEAVE CSmtp::FormatHeader () -> failed CSMTP_ERROR_NO_MAILFROM"));
    EXPECT_FALSE(trace.Contains("CSmtp/cURL"));
}

TEST(SmtpComposition, MailWithoutToRecipientFailsBeforeConnecting) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CTraceCapture trace(TLXX::Internals::SMTP_TRACE_FLOW | TLXX::Internals::SMTP_TRACE_DETAIL);
    CSmtp mail = MailTo(peer);
    mail.AddCC("cc@mail.example");
    mail.AddBCC("bcc@mail.example");

    EXPECT_FALSE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_NO_RECIPIENTS, mail.GetLastError());
    EXPECT_TRUE(peer.Mails().empty());
    EXPECT_TRUE(trace.Contains("LEAVE CSmtp::FormatHeader () -> failed CSMTP_ERROR_NO_RECIPIENTS"));
    EXPECT_FALSE(trace.Contains("CSmtp/cURL"));
}
