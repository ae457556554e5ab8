// Decoded texts for frames: completion inside the request and after a pump, replacement by the
// same cookie, asking again from the handler, and cancellation when the frame goes.
#include "Base/rtl/tests/LogCapture.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrDecodeTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Holds the string file back, asks for texts under cookies, and checks what arrives once the file
// is let in. ReaderProc copies each text-ready message it gets into g_decoded, while
// FrTextRequestCount tells how many requests are still open. A typical test clears File().arrived,
// makes its requests, sets the flag again and calls Pump before it looks at the records. The
// records and the ask-again cookie are globals, so the fixture resets them before each test.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

struct DecodedText {
    u32 frame;
    u32 cookie;
    std::u16string text;
};
std::vector<DecodedText> g_decoded;
// Cookies whose handler asks again (once) with the same cookie for string 3.
u32 g_askAgain = 0xFFFFFFFFu;

u32 ReaderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TEXT_READY) {
        const auto* d = reinterpret_cast<const FrameTextDecoded*>(value);
        // The text is copied into the record, which stays readable after the message is over.
        g_decoded.push_back({msg->frameId, d->cookie, d->text});
        if (d->cookie == g_askAgain) {
            // Disarmed before the new request: a cached text is delivered inside FrameRequestText,
            // which enters this procedure again with the same cookie, and an armed value would
            // then ask without end.
            g_askAgain = 0xFFFFFFFFu;
            FrameRequestText(msg->frameId, TextMake(3), d->cookie);
        }
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class FrTextRequestTest : public FrDecodeFixture {
protected:
    void SetUp() override {
        FrDecodeFixture::SetUp();
        g_decoded.clear();
        g_askAgain = 0xFFFFFFFFu;
        // TextMake(1) to TextMake(3) stand for these in order, so the handler's second request
        // yields "three".
        StartDecoding({u"one", u"two", u"three"});
        reader = FrameCreate(0, 0, 0, ReaderProc, 0, nullptr);
    }
    // Each test has to leave its requests delivered, cancelled or refused.
    void EndOfDecoding() override { EXPECT_EQ(FrTextRequestCount(), 0u); }

    u32 reader = 0;
};

TEST_F(FrTextRequestTest, TextsArriveAsMessage48InsideTheRequestOrAfterAPump) {
    // The string file has not arrived: the text comes with a later pump.
    File().arrived = false;
    FrameRequestText(reader, TextMake(1), 7);
    EXPECT_TRUE(g_decoded.empty());
    EXPECT_EQ(FrTextRequestCount(), 1u);
    File().arrived = true;
    Pump();
    ASSERT_EQ(g_decoded.size(), 1u);
    EXPECT_EQ(g_decoded[0].frame, reader);
    EXPECT_EQ(g_decoded[0].cookie, 7u);
    EXPECT_EQ(g_decoded[0].text, u"one");
    EXPECT_EQ(FrTextRequestCount(), 0u);
    // Now cached: it completes inside the request.
    FrameRequestText(reader, TextMake(2), 8);
    ASSERT_EQ(g_decoded.size(), 2u);
    EXPECT_EQ(g_decoded[1].text, u"two");
    EXPECT_EQ(FrTextRequestCount(), 0u);
}

TEST_F(FrTextRequestTest, ASecondRequestWithTheSameCookieReplacesTheFirst) {
    File().arrived = false;
    const u32 other = FrameCreate(0, 0, 0, ReaderProc, 0, nullptr);
    FrameRequestText(reader, TextMake(1), 5);
    FrameRequestText(reader, TextMake(2), 5);
    FrameRequestText(reader, TextMake(1), 6);  // another cookie
    FrameRequestText(other, TextMake(1), 5);   // another frame
    // Four calls leave three requests: cookie 5 of reader now stands for the second text, while
    // cookie 6 and the other frame's cookie 5 are separate.
    EXPECT_EQ(FrTextRequestCount(), 3u);
    File().arrived = true;
    Pump();
    std::vector<std::tuple<u32, u32, std::u16string>> heard;
    for (const DecodedText& h : g_decoded) heard.emplace_back(h.frame, h.cookie, h.text);
    // Sorted because the order of delivery is not part of the check. The expected list relies on
    // reader, created first, having a smaller id than other.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::tuple<u32, u32, std::u16string>>{
                         {reader, 5, u"two"}, {reader, 6, u"one"}, {other, 5, u"one"}}));
}

TEST_F(FrTextRequestTest, TheHandlerMayAskAgainWithTheSameCookie) {
    for (bool arrived : {true, false}) {
        g_decoded.clear();
        File().arrived = arrived;
        // Armed anew on each pass, as the handler disarms it at the first text.
        g_askAgain = 4;
        FrameRequestText(reader, TextMake(1), 4);
        File().arrived = true;
        Pump();
        // The handler puts a new request under the cookie that is just being answered. Finishing
        // the first request must not remove the new one, or "three" would never come.
        ASSERT_EQ(g_decoded.size(), 2u) << arrived;
        EXPECT_EQ(g_decoded[0].text, u"one");
        EXPECT_EQ(g_decoded[1].text, u"three");
        EXPECT_EQ(g_decoded[1].cookie, 4u);
        EXPECT_EQ(FrTextRequestCount(), 0u);
    }
}

TEST_F(FrTextRequestTest, DestroyingTheFrameCancelsItsRequests) {
    File().arrived = false;
    const u32 other = FrameCreate(0, 0, 0, ReaderProc, 0, nullptr);
    const u32 child = FrameCreate(reader, 0, 0, ReaderProc, 0, nullptr);
    FrameRequestText(reader, TextMake(1), 1);
    FrameRequestText(reader, TextMake(2), 2);
    FrameRequestText(child, TextMake(2), 1);
    FrameRequestText(other, TextMake(3), 1);
    EXPECT_EQ(FrTextRequestCount(), 4u);
    FrameDestroy(reader);
    // Two requests of reader and one of its child are gone, 4 - 3 = 1: destroying a frame also
    // cancels what its children asked for.
    EXPECT_EQ(FrTextRequestCount(), 1u);
    File().arrived = true;
    Pump();
    ASSERT_EQ(g_decoded.size(), 1u);
    EXPECT_EQ(g_decoded[0].frame, other);
    EXPECT_EQ(g_decoded[0].text, u"three");
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
}

TEST_F(FrTextRequestTest, AMalformedCodedStringIsRefusedWithALogLine) {
    LogCapture log;
    File().arrived = false;
    // A well-formed request waits under cookie 3, for the first malformed string to displace.
    FrameRequestText(reader, TextMake(1), 3);
    // A plain character where the id belongs; an id whose value never ends; an id and a stray word.
    const TextWord plain[] = {u'A', 0}, endless[] = {0x8102, 0}, stray[] = {0x0102, 0x0005, 0};
    for (const TextWord* coded : {plain, endless, stray}) {
        ASSERT_EQ(TextIsValid(coded), 0u);
        FrameRequestText(reader, coded, 3);
        EXPECT_NE(log.All().find(u"2 Frame: a malformed coded string"), std::u16string::npos);
        log.Take();
    }
    // The refused label also drops the one it replaced.
    EXPECT_EQ(FrTextRequestCount(), 0u);
    File().arrived = true;
    Pump();
    // The file is there now, so an empty list shows that the displaced request was dropped and not
    // merely delayed.
    EXPECT_TRUE(g_decoded.empty());
}

TEST_F(FrTextRequestTest, ManyFramesAndCookies) {
    File().arrived = false;
    std::vector<u32> frames;
    for (u32 i = 0; i < 40; ++i) frames.push_back(FrameCreate(0, 0, 0, ReaderProc, 0, nullptr));
    for (u32 f : frames)
        for (u32 cookie = 0; cookie < 30; ++cookie) FrameRequestText(f, TextMake(1 + cookie % 3), cookie);
    EXPECT_EQ(FrTextRequestCount(), 1200u);
    // Indices 0, 2, ... 38 are 20 frames with 30 requests each, so 600 of the 1200 go.
    for (u32 i = 0; i < frames.size(); i += 2) FrameDestroy(frames[i]);
    EXPECT_EQ(FrTextRequestCount(), 600u);
    File().arrived = true;
    Pump();
    EXPECT_EQ(g_decoded.size(), 600u);
    EXPECT_EQ(FrTextRequestCount(), 0u);
}

}  // namespace
