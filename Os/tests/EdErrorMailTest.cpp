// The mailed error report against an SMTP peer that the test runs on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Os/EdErrorMail.h"
#include "Os/Settings.h"
#include "Os/tests/EdErrorMailPeer.h"

namespace {

// Fixture for the mailed report: every test starts from the same sender, recipient and timeout,
// with no reply address known and a short report in the buffer. The peer is made in each test
// instead, because its behaviour is what the tests vary.
class EdErrorMail : public ::testing::Test {
protected:
    void SetUp() override {
        SettingSet("report.to", "crash@reports.test");
        SettingSet("report.from", "noreply@client.test");
        SettingSet("report.timeout", "5000");
        EdErrorSetReplyAddress(nullptr);
        // The call is given the size of the whole buffer, not the length of the text, and it puts
        // its parameter block at the end. 64 KB leaves room for both.
        m_buffer.assign(64 * 1024, 0);
        SetReport("*--> Crash <--*\r\nAssertion: \r\nGrid.cpp(12)\r\n");
    }
    // Settings, reply address and port map outlive the fixture object, so they are put back here,
    // where an early return from a failed ASSERT cannot skip them.
    void TearDown() override {
        SettingResetAll();
        EdErrorSetReplyAddress(nullptr);
        EdErrorMailSetPortMapForTest(0, 0);
    }
    // Zeroes the whole buffer before copying, because the report ends at its first zero byte and a
    // shorter text would otherwise keep the tail of the previous one. The copy is not
    // bounds-checked: the text must be shorter than the buffer.
    void SetReport(const std::string& text) {
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        std::copy(text.begin(), text.end(), m_buffer.begin());
    }
    // Sends the current buffer and waits for the result. The `true` after the buffer asks for the
    // blocking form, which returns nullptr instead of a thread and has filled `code` by the time
    // it returns. The preset 99 makes a code that was never written stand out in a failed
    // comparison.
    u32 Mail(const std::string& server, const char* notes = "", bool includeReply = true) {
        u32 code = 99;
        EXPECT_EQ(EdErrorMailReport("Vantreth", server.c_str(), "Assertion", "Engine\\Map\\Grid.cpp", 12, notes,
                                    static_cast<u32>(m_buffer.size()), m_buffer.data(), true, includeReply, &code),
                  nullptr);
        return code;
    }
    std::vector<char> m_buffer;
};

TEST_F(EdErrorMail, WellBehavedServerGetsTheWholeConversation) {
    SmtpPeer peer(Peer::Normal);
    EXPECT_EQ(Mail(peer.Server()), EDERROR_MAIL_DELIVERED);
    // The server string carries the peer's own port, so byte 0x08 comes first. "helo" takes the
    // part of the sender address after the "@", and the subject takes "Grid.cpp" from the path
    // "Engine\Map\Grid.cpp". With no notes, the reply address is followed directly by a blank line
    // and the closing dot.
    const std::string want = std::string(1, '\x08') +
                             "helo client.test\r\n"
                             "mail from:<noreply@client.test>\r\n"
                             "rcpt to:<crash@reports.test>\r\n"
                             "data\r\n"
                             "From: noreply@client.test <noreply@client.test>\r\n"
                             "To: crash@reports.test\r\n"
                             "Subject: Error:Assertion Vantreth (Grid.cpp:12)\r\n"
                             "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                             "\r\n"
                             "*--> Crash <--*\r\nAssertion: \r\nGrid.cpp(12)\r\n"
                             "\r\n*--> Email from <--*\r\nnoreply@client.test"
                             "\r\n\r\n"
                             "\r\n.\r\n"
                             "quit\r\n";
    EXPECT_EQ(peer.Received(), want);
}

// `subject` is the full text expected behind "Subject: ", and `notesBlock` is what must stand
// between the reply address block and the end of the message.
struct NotesCase {
    const char* name;
    const char* notes;
    const char* subject;
    const char* notesBlock;
};

class EdErrorMailNotes : public EdErrorMail, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(EdErrorMailNotes, SubjectAndNotesBlock) {
    const NotesCase& c = GetParam();
    SmtpPeer peer(Peer::Normal);
    EXPECT_EQ(Mail(peer.Server(), c.notes), EDERROR_MAIL_DELIVERED);
    std::string message = peer.Message();
    EXPECT_NE(message.find(std::string("Subject: ") + c.subject + "\r\n"), std::string::npos) << message;
    // Comparing the end of the message, rather than searching for the block, also proves that
    // nothing follows the notes. With empty notes the tail is the address and three line ends.
    std::string tail = std::string("noreply@client.test\r\n\r\n") + c.notesBlock + "\r\n";
    // Without this check the subtraction below would wrap for a short message, and substr would
    // throw instead of reporting a failure.
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
}

// Notes add "(notes)" to the subject and a headed block to the body. The two bytes C3 A9 are one
// UTF-8 character and must arrive unchanged, matching the charset in the message header.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdErrorMailNotes,
    ::testing::Values(NotesCase{"Empty", "", "Error:Assertion Vantreth (Grid.cpp:12)", ""},
                      NotesCase{"Given", "it froze \xC3\xA9", "Error:Assertion Vantreth (Grid.cpp:12) (notes)",
                                "User notes:\r\nit froze \xC3\xA9\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdErrorMail, EachRecipientWaitsForAPositiveReply) {
    // The list is split at the semicolon and the blank behind it is dropped, giving "a@x" and
    // "b@y" for the two rcpt lines. The "To:" header keeps the setting as it was written.
    SettingSet("report.to", "a@x; b@y");
    SmtpPeer peer(Peer::Normal);
    EXPECT_EQ(Mail(peer.Server()), EDERROR_MAIL_DELIVERED);
    std::string got = peer.Received();
    size_t a = got.find("rcpt to:<a@x>\r\n");
    size_t b = got.find("rcpt to:<b@y>\r\n");
    ASSERT_NE(a, std::string::npos) << got;
    ASSERT_NE(b, std::string::npos) << got;
    EXPECT_LT(a, b);
    EXPECT_EQ(peer.EarlyLines(), 0u);  // nothing came before the reply to the previous recipient
    EXPECT_NE(got.find("To: a@x; b@y\r\n"), std::string::npos);
}

struct PortCase {
    const char* name;
    bool withPort;
    bool leadingByte;
};

class EdErrorMailPort : public EdErrorMail, public ::testing::WithParamInterface<PortCase> {};

TEST_P(EdErrorMailPort, LeadingByteOnlyOffTheDefaultPort) {
    const PortCase& c = GetParam();
    SmtpPeer peer(Peer::Normal);
    // Without ":port" the client goes to 25, which the test maps to its peer.
    EdErrorMailSetPortMapForTest(EDERROR_MAIL_DEFAULT_PORT, peer.Port());
    // A bare host means port 25 and goes through the map, while the peer's own string names its
    // port directly. Both runs therefore reach the same peer and differ only in the port the
    // client believes it is using.
    EXPECT_EQ(Mail(c.withPort ? peer.Server() : "127.0.0.1"), EDERROR_MAIL_DELIVERED);
    std::string got = peer.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0] == '\x08', c.leadingByte);
    // Skips the extra byte when there is one, so "helo " is expected at index 1 or at index 0.
    EXPECT_EQ(got.substr(c.leadingByte ? 1 : 0, 5), "helo ");
}

INSTANTIATE_TEST_SUITE_P(Cases, EdErrorMailPort,
                         ::testing::Values(PortCase{"NoColonMeansPort25", false, false},
                                           PortCase{"OtherPort", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdErrorMail, MultiLineRepliesArePassedOverUntilTheirLastLine) {
    SmtpPeer peer(Peer::MultiLine);
    EXPECT_EQ(Mail(peer.Server()), EDERROR_MAIL_DELIVERED);
    // A client that took the first line of a multi-line reply for the whole reply would send its
    // next command too soon, and the peer would count that as an early line.
    EXPECT_EQ(peer.EarlyLines(), 0u);
    std::string got = peer.Received();
    // First and last occurrence at the same position means the command was not repeated for the
    // additional reply lines.
    EXPECT_EQ(got.find("helo"), got.rfind("helo"));
    EXPECT_EQ(got.find("mail from:"), got.rfind("mail from:"));
}

struct OutcomeCase {
    const char* name;
    Peer peer;
    u32 expect;
};

class EdErrorMailOutcome : public EdErrorMail, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(EdErrorMailOutcome, DeliveredOnlyOnceTheMessageWasSent) {
    const OutcomeCase& c = GetParam();
    // Some of these peers never give a usable answer, so the run lasts until the timeout. 400 in
    // place of the fixture's 5000 keeps those cases short.
    SettingSet("report.timeout", "400");
    SmtpPeer peer(c.peer);
    EXPECT_EQ(Mail(peer.Server()), c.expect);
}

// The result is settled once the message has been accepted: a peer that closes right afterwards
// still counts as delivered. An overlong reply line is survived too, but replies that never match,
// never end or never come are failures.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdErrorMailOutcome,
    ::testing::Values(OutcomeCase{"ClosesAfterAcceptingTheMessage", Peer::CloseAfterData, EDERROR_MAIL_DELIVERED},
                      OutcomeCase{"LineLongerThanTheReplyBuffer", Peer::LongLineFirst, EDERROR_MAIL_DELIVERED},
                      OutcomeCase{"RepliesNeverMatch", Peer::NeverMatches, EDERROR_MAIL_NOT_DELIVERED},
                      OutcomeCase{"NoLineEnds", Peer::NoLineEnds, EDERROR_MAIL_NOT_DELIVERED},
                      OutcomeCase{"TimeOut", Peer::Silent, EDERROR_MAIL_NOT_DELIVERED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdErrorMail, RefusedConnectionIsNotDelivered) {
    // A port that was just free: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads back
    // which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket never listened and is closed before the mail is sent, so the connection attempt
    // is refused rather than left waiting.
    close(s);
    EXPECT_EQ(Mail("127.0.0.1:" + std::to_string(ntohs(a.sin_port))), EDERROR_MAIL_NOT_DELIVERED);
}

// Every empty setting disables sending: no connection is even made.
TEST_F(EdErrorMail, EmptySettingsSendNothing) {
    // Both settings are made valid again at the start of each pass, so just one of them is empty
    // at a time and the result can be blamed on that key.
    for (const char* key : {"report.to", "report.from"}) {
        SettingSet("report.to", "crash@reports.test");
        SettingSet("report.from", "noreply@client.test");
        SettingSet(key, "");
        SmtpPeer peer(Peer::Normal);
        EXPECT_EQ(Mail(peer.Server()), EDERROR_MAIL_NOT_DELIVERED) << key;
        EXPECT_EQ(peer.Connections(), 0u) << key;
    }
    EXPECT_EQ(Mail(""), EDERROR_MAIL_NOT_DELIVERED);
}

// A line of the report or the notes that is a lone "." must not end the message.
TEST_F(EdErrorMail, DotLinesCannotEndTheMessageEarly) {
    // In SMTP a lone dot ends the message, so a line starting with a dot is sent with a second
    // one: "." becomes ".." and ".hidden" becomes "..hidden". The "quit" line is plain text and
    // stays as it is.
    SetReport("first\r\n.\r\nquit\r\n.hidden\r\n");
    SmtpPeer peer(Peer::Normal);
    // The notes begin with a dot directly behind the "User notes:" line, so doubling has to work
    // at the seam between the heading and the caller's text as well.
    EXPECT_EQ(Mail(peer.Server(), ".\r\nrset"), EDERROR_MAIL_DELIVERED);
    std::string message = peer.Message();
    EXPECT_NE(message.find("first\r\n..\r\nquit\r\n..hidden\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("User notes:\r\n..\r\nrset\r\n"), std::string::npos) << message;
}

// `user` is the address the player gave, or null for none, and `include` is the caller's
// permission to name it. Only with both is it used; otherwise `expect` is the report.from address.
struct ReplyCase {
    const char* name;
    const char16_t* user;
    bool include;
    const char* expect;
};

class EdErrorMailReply : public EdErrorMail, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(EdErrorMailReply, EmailFromNamesTheChosenAddress) {
    const ReplyCase& c = GetParam();
    EdErrorSetReplyAddress(c.user);
    SmtpPeer peer(Peer::Normal);
    EXPECT_EQ(Mail(peer.Server(), "", c.include), EDERROR_MAIL_DELIVERED);
    EXPECT_NE(peer.Message().find(std::string("*--> Email from <--*\r\n") + c.expect + "\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdErrorMailReply,
                         ::testing::Values(ReplyCase{"Included", u"player@mail.test", true, "player@mail.test"},
                                           ReplyCase{"LeftOut", u"player@mail.test", false, "noreply@client.test"},
                                           ReplyCase{"NoneKnown", nullptr, true, "noreply@client.test"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter block takes the end of the buffer; the report is cut where it starts.
TEST_F(EdErrorMail, ReportIsCutBeforeTheParameterBlock) {
    // The buffer is filled to its last byte with no terminating zero, so the length of the report
    // can come only from where the block starts. That leaves 100 bytes in front of it.
    m_buffer.assign(EdErrorMailBlockBytes() + 100, 'R');
    SmtpPeer peer(Peer::Normal);
    EXPECT_EQ(Mail(peer.Server()), EDERROR_MAIL_DELIVERED);
    std::string message = peer.Message();
    // The header ends with a blank line, so the first "R" behind two line ends starts the body;
    // adding 4 steps over those line ends.
    size_t start = message.find("\r\n\r\nR") + 4;
    size_t end = message.find("\r\n*--> Email from");
    ASSERT_LT(start, end);
    // At most 99 of the 100 bytes may be report text, and the lower bound of 91 lets the block
    // start up to eight bytes earlier.
    EXPECT_GE(end - start, 100u - 8 - 1);
    EXPECT_LE(end - start, 99u);
    EXPECT_EQ(message.substr(start, end - start), std::string(end - start, 'R'));
}

TEST_F(EdErrorMail, OwnThreadReportsItsEndAndCanBeStopped) {
    {
        SmtpPeer peer(Peer::Normal);
        // With `false` for the blocking argument the call returns a thread object at once, and the
        // outcome is fetched through the wait or done functions.
        EdErrorMailThread* t = EdErrorMailReport("Vantreth", peer.Server().c_str(), "Assertion", "a.cpp", 1, "",
                                                 static_cast<u32>(m_buffer.size()), m_buffer.data(), false, true);
        ASSERT_NE(t, nullptr);
        u32 code = 99;
        EXPECT_TRUE(EdErrorMailThreadWait(t, 10000, &code));
        EXPECT_EQ(code, EDERROR_MAIL_DELIVERED);
    }
    {
        // The silent peer and the long timeout keep the thread busy, so the first done check must
        // say no and the end seen afterwards can come only from the terminate call.
        SettingSet("report.timeout", "60000");
        SmtpPeer peer(Peer::Silent);
        EdErrorMailThread* t = EdErrorMailReport("Vantreth", peer.Server().c_str(), "Assertion", "a.cpp", 1, "",
                                                 static_cast<u32>(m_buffer.size()), m_buffer.data(), false, true);
        ASSERT_NE(t, nullptr);
        u32 code = 99;
        EXPECT_FALSE(EdErrorMailThreadDone(t, &code));
        EdErrorMailThreadTerminate(t);
        EXPECT_TRUE(EdErrorMailThreadDone(t, &code));
        EXPECT_EQ(code, EDERROR_MAIL_NOT_DELIVERED);
    }
}

}  // namespace
