// The crash dialog's behaviour and the finish step of a fatal report: nothing is sent without the
// user's explicit action, and headless nothing is sent at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Os/EdErrorMail.h"
#include "Os/Platform/Crash/CrashDialog.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Settings.h"
#include "Os/tests/EdErrorMailPeer.h"
#include "Os/tests/ExeTestReport.h"

namespace {

class EdErrorMailDialog : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = std::make_unique<SmtpPeer>(Peer::Normal);
        SettingSet("report.host", m_peer->Server().c_str());
        SettingSet("report.to", "crash@reports.test");
        SettingSet("report.from", "noreply@client.test");
        m_report.assign(64 * 1024, 0);
        std::string text = "*--> Crash <--*\r\nAssertion: \r\nGrid.cpp(12)\r\n";
        std::copy(text.begin(), text.end(), m_report.begin());
    }
    void TearDown() override {
        SettingResetAll();
        for (u32 i = 0; i < EDERROR_TEXT_COUNT; ++i) EdErrorSetText(i, nullptr);
    }
    void Open(CrashDialog* d) {
        CrashDialogOpen(d, "Qz.exe", "Assertion", "Grid.cpp", 12, m_report.data(), static_cast<u32>(m_report.size()));
    }
    // Ticks every 50 ms of the test's clock until the dialog shows a message (at most `limitMs`).
    static void TickUntilMessage(CrashDialog* d, u32* now, u32 limitMs) {
        for (u32 t = 0; t < limitMs && d->message < 0; t += CRASH_DIALOG_TIMER_MS) {
            usleep(CRASH_DIALOG_TIMER_MS * 1000);
            *now += CRASH_DIALOG_TIMER_MS;
            CrashDialogTick(d, *now);
        }
    }
    std::unique_ptr<SmtpPeer> m_peer;
    std::vector<char> m_report;

    // Finishes a crash of the report at \tmp\x\Halberin.log and returns what it told stderr
    // (empty when nothing).
    std::string FinishAndReadNotice(const char* kind, const char* file, u32 line) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        CrashDialogSetNoticeFdForTest(fds[1]);
        CrashDialogFinish(u"\\tmp\\x\\Halberin.log", kind, file, line, m_report.data(),
                          static_cast<u32>(m_report.size()));
        CrashDialogSetNoticeFdForTest(-1);
        close(fds[1]);
        char buf[512] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
};

u32 s_starts;
EdErrorMailThread* CountingStart(const char*, const char*, const char*, const char*, i32, const char*, u32, char*,
                                 bool) {
    ++s_starts;
    return nullptr;
}

struct QuietCase {
    const char* name;
    std::function<void(CrashDialog*)> act;
};

class EdErrorMailDialogQuiet : public EdErrorMailDialog, public ::testing::WithParamInterface<QuietCase> {};

// Everything but the send button leaves the report unsent.
TEST_P(EdErrorMailDialogQuiet, SendsNothingWithoutTheSendButton) {
    CrashDialog d;
    Open(&d);
    s_starts = 0;
    d.start = CountingStart;
    GetParam().act(&d);
    CrashDialogDestroy(&d);
    EXPECT_EQ(s_starts, 0u);
    EXPECT_EQ(m_peer->Connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdErrorMailDialogQuiet,
    ::testing::Values(QuietCase{"JustOpened", [](CrashDialog*) {}},
                      QuietCase{"ShowDetails",
                                [](CrashDialog* d) {
                                    CrashDialogShowDetails(d);
                                    EXPECT_TRUE(d->reportVisible);
                                    EXPECT_FALSE(d->detailsButtonVisible);
                                }},
                      QuietCase{"DontSend",
                                [](CrashDialog* d) {
                                    CrashDialogCancel(d);
                                    EXPECT_TRUE(d->closed);
                                    EXPECT_EQ(d->result, 0u);
                                    CrashDialogButton1(d, 0);  // a late click on a closed dialog
                                }},
                      QuietCase{"TimerTicksAlone",
                                [](CrashDialog* d) {
                                    for (u32 t = 0; t < 200000; t += 50) CrashDialogTick(d, t);
                                    EXPECT_EQ(d->message, -1);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdErrorMailDialog, OpensWithTheTextsAndTheCheckBoxChecked) {
    EdErrorSetReplyAddress(u"player@home.test");
    CrashDialog d;
    Open(&d);
    EdErrorSetReplyAddress(nullptr);
    EXPECT_STREQ(d.button1Text, "&Send report to Halberin");
    EXPECT_TRUE(d.checked && d.checkVisible && d.checkEnabled && d.notesEnabled && d.button2Visible);
    EXPECT_TRUE(d.button1Enabled && d.button1Default);
    EXPECT_FALSE(d.reportVisible);
    EXPECT_TRUE(d.detailsButtonVisible);
    EXPECT_FALSE(d.timerOn);
}

// No address known: the box that would include one is not ticked.
TEST_F(EdErrorMailDialog, WithoutAReplyAddressTheBoxIsNotTicked) {
    EdErrorSetReplyAddress(nullptr);
    CrashDialog d;
    Open(&d);
    EXPECT_FALSE(d.checked);
    EXPECT_TRUE(d.checkVisible && d.checkEnabled);
}

TEST_F(EdErrorMailDialog, SendCountsDownAndEndsWithTheDeliveredMessage) {
    CrashDialog d;
    Open(&d);
    std::string notes = "clicked the map";
    std::copy(notes.begin(), notes.end(), d.notes);
    u32 now = 1000;
    CrashDialogButton1(&d, now);
    EXPECT_STREQ(d.button1Text, "Cancel send:60");
    EXPECT_FALSE(d.checkVisible || d.checkEnabled || d.notesEnabled || d.button2Visible);
    EXPECT_TRUE(d.timerOn);
    TickUntilMessage(&d, &now, 10000);
    EXPECT_EQ(d.message, 6);
    EXPECT_TRUE(d.closed);
    EXPECT_FALSE(d.button1Visible);
    EXPECT_EQ(m_peer->Connections(), 1u);
    EXPECT_NE(m_peer->Message().find("User notes:\r\nclicked the map\r\n"), std::string::npos);
    CrashDialogDestroy(&d);
}

// The notes go out as the box holds them: at most 512 characters, malformed bytes replaced.
TEST_F(EdErrorMailDialog, NotesAreCutTo512Characters) {
    CrashDialog d;
    Open(&d);
    std::string notes = "\xFF" + std::string(600, 'n');
    std::copy(notes.begin(), notes.end(), d.notes);
    u32 now = 0;
    CrashDialogButton1(&d, now);
    TickUntilMessage(&d, &now, 10000);
    EXPECT_EQ(d.message, 6);
    EXPECT_NE(m_peer->Message().find("User notes:\r\n\xEF\xBF\xBD" + std::string(511, 'n') + "\r\n"),
              std::string::npos);
    CrashDialogDestroy(&d);
}

struct FailCase {
    const char* name;
    Peer peer;
    bool passDeadline;  // the exchange still runs when the deadline passes
};

class EdErrorMailDialogFail : public EdErrorMailDialog, public ::testing::WithParamInterface<FailCase> {};

// A failed or timed-out exchange shows text 7; the dialog stays open and no second attempt starts.
TEST_P(EdErrorMailDialogFail, OneAttemptThenTheFailedMessage) {
    const FailCase& c = GetParam();
    m_peer = std::make_unique<SmtpPeer>(c.peer);
    SettingSet("report.host", m_peer->Server().c_str());
    CrashDialog d;
    Open(&d);
    u32 now = 0xFFFFF000;  // the clock wraps during the countdown
    CrashDialogButton1(&d, now);
    if (c.passDeadline) {
        usleep(100 * 1000);
        now += d.timeoutMs - 1;
        CrashDialogTick(&d, now);
        EXPECT_EQ(d.message, -1);
        EXPECT_STREQ(d.button1Text, "Cancel send:0");
        CrashDialogTick(&d, now + 1);
    } else {
        TickUntilMessage(&d, &now, 10000);
    }
    EXPECT_EQ(d.message, 7);
    EXPECT_FALSE(d.closed);
    EXPECT_FALSE(d.timerOn);
    const u32 connections = m_peer->Connections();
    CrashDialogMessageShown(&d);
    // Not a dead end: the buttons, the box and the notes come back.
    EXPECT_TRUE(d.button1Visible && d.button1Enabled && d.button2Visible && d.checkVisible &&
                d.checkEnabled && d.notesEnabled);
    EXPECT_STREQ(d.button1Text, "&Send report to Halberin");
    EXPECT_LE(connections, 1u);
    // Sending again is the user's own new attempt.
    CrashDialogButton1(&d, now);
    EXPECT_EQ(d.attempts, 1u);
    EXPECT_TRUE(d.timerOn);
    EXPECT_FALSE(d.button2Visible);
    CrashDialogCancel(&d);
    CrashDialogDestroy(&d);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdErrorMailDialogFail,
                         ::testing::Values(FailCase{"RepliesNeverMatch", Peer::NeverMatches, false},
                                           FailCase{"DeadlinePasses", Peer::Silent, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a mail host (or its mailbox, or its sender) nothing can be sent: the send button is there
// but disabled, "Don't send" is the default, and a click on send does nothing.
TEST_F(EdErrorMailDialog, UnconfiguredSendIsDisabledAndDontSendIsTheDefault) {
    for (const char* setting : {"report.host", "report.to", "report.from"}) {
        SCOPED_TRACE(setting);
        SettingSet("report.host", m_peer->Server().c_str());
        SettingSet("report.to", "crash@reports.test");
        SettingSet("report.from", "noreply@client.test");
        SettingSet(setting, "");
        CrashDialog d;
        Open(&d);
        EXPECT_TRUE(d.button1Visible);
        EXPECT_FALSE(d.button1Enabled);
        EXPECT_FALSE(d.button1Default);
        EXPECT_TRUE(d.button2Visible);
        u32 now = 0;
        CrashDialogButton1(&d, now);
        EXPECT_FALSE(d.timerOn);
        EXPECT_EQ(d.attempts, 0u);
        TickUntilMessage(&d, &now, 200);
        EXPECT_EQ(d.message, -1);
        CrashDialogCancel(&d);
        EXPECT_TRUE(d.closed);
        CrashDialogDestroy(&d);
    }
    EXPECT_EQ(m_peer->Connections(), 0u);
}

TEST_F(EdErrorMailDialog, CancelSendClosesAndStopsTheExchange) {
    m_peer = std::make_unique<SmtpPeer>(Peer::Silent);
    SettingSet("report.host", m_peer->Server().c_str());
    CrashDialog d;
    Open(&d);
    CrashDialogButton1(&d, 0);
    ASSERT_NE(d.thread, nullptr);
    EdErrorMailThread* t = d.thread;
    CrashDialogButton1(&d, 10);  // now "Cancel send"
    EXPECT_TRUE(d.closed);
    CrashDialogDestroy(&d);
    u32 code = 99;
    EXPECT_TRUE(EdErrorMailThreadDone(t, &code));
    EXPECT_EQ(code, EDERROR_MAIL_NOT_DELIVERED);
}

struct CountdownCase {
    const char* name;
    const char* text;
    u32 leftMs;
    const char* expect;
};

class EdErrorMailDialogCountdown : public EdErrorMailDialog, public ::testing::WithParamInterface<CountdownCase> {};

// The translated countdown text gets the seconds in place of its "%u"; nothing else in it is a format.
TEST_P(EdErrorMailDialogCountdown, ShowsTheSecondsLeft) {
    const CountdownCase& c = GetParam();
    EdErrorSetText(8, c.text);
    CrashDialog d;
    Open(&d);
    d.start = CountingStart;
    d.timeoutMs = c.leftMs;
    CrashDialogButton1(&d, 0x7FFFFFF0);
    EXPECT_STREQ(d.button1Text, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdErrorMailDialogCountdown,
                         ::testing::Values(CountdownCase{"Default", "Cancel send:%u", 59999, "Cancel send:59"},
                                           CountdownCase{"Translated", "Abbrechen (%u s)", 1500, "Abbrechen (1 s)"},
                                           CountdownCase{"OtherSequences", "%s%n %u%%", 3000, "%s%n 3%%"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Headless, a fatal report is written and named on stderr, and nothing reaches the configured
// report server.
TEST_F(EdErrorMailDialog, HeadlessFailedCheckWritesTheReportAndSendsNothing) {
    ExeTestDataDir();
    PlatConfig config = *PlatConfigGet();
    config.crash = PLAT_CRASH_QUIET;
    PlatConfigSet(&config);
    EXPECT_EXIT(EdErrorAssert("dialog test", "Grid.cpp", 12), ::testing::ExitedWithCode(1),
                "Qz\\.exe: Assertion: the crash report was appended to .*/Halberin\\.log \\(nothing was sent\\)");
    EXPECT_NE(ExeTestLastReport().find("Assertion: dialog test"), std::string::npos);
    usleep(200 * 1000);
    EXPECT_EQ(m_peer->Connections(), 0u);
    PlatConfigReload();
}

// With the dialog mode but no window to show it in, the finish step is the headless one.
TEST_F(EdErrorMailDialog, DialogModeWithoutFrontEndIsHeadless) {
    PlatConfig config = *PlatConfigGet();
    config.crash = PLAT_CRASH_DIALOG;
    PlatConfigSet(&config);
    EXPECT_EQ(FinishAndReadNotice("Exception", "EdError.cpp", 1084),
              "Qz.exe: Exception: the crash report was appended to /tmp/x/Halberin.log (nothing was sent)\n");
    EXPECT_EQ(m_peer->Connections(), 0u);
    PlatConfigReload();
}

// Stands in for the window: ends the dialog as the person did.
u32 (*s_frontEndAct)(CrashDialog*);
u32 ActingFrontEnd(CrashDialog* d) { return s_frontEndAct(d); }

// After the window dialog, whatever was pressed, stderr names the report as it does headless, and
// says whether it went out.
TEST_F(EdErrorMailDialog, WindowDialogNamesTheReportOnStderrWhateverWasPressed) {
    PlatConfig config = *PlatConfigGet();
    config.crash = PLAT_CRASH_DIALOG;
    PlatConfigSet(&config);
    struct Case {
        const char* name;
        u32 (*act)(CrashDialog*);
        const char* outcome;
    };
    const Case cases[] = {
        {"DontSend", [](CrashDialog* d) { CrashDialogCancel(d); return d->result; }, "nothing was sent"},
        {"Delivered", [](CrashDialog* d) { d->attempts = 1; d->closed = true; d->result = 1; return d->result; },
         "it was sent"},
        {"NotDelivered", [](CrashDialog* d) { d->attempts = 1; CrashDialogCancel(d); return d->result; },
         "it was not delivered"},
        {"NoWindow", [](CrashDialog*) { return CRASH_DIALOG_NO_WINDOW; }, "nothing was sent"},
    };
    CrashDialogSetFrontEnd(ActingFrontEnd);
    for (const Case& c : cases) {
        s_frontEndAct = c.act;
        EXPECT_EQ(FinishAndReadNotice("Assertion", "Grid.cpp", 12), std::string("Qz.exe: Assertion: the crash report was appended to "
                                                "/tmp/x/Halberin.log (") +
                                        c.outcome + ")\n")
            << c.name;
    }
    CrashDialogSetFrontEnd(nullptr);
    EXPECT_EQ(m_peer->Connections(), 0u);
    PlatConfigReload();
}

}  // namespace
