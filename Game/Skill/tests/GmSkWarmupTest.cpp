// The skill warm-up over the character module fed by the local test peer's game server on 127.0.0.1:
// the controlled character is made through the agent messages, and the agent view's activation
// messages are broadcast as the views send them. Bar time runs on steps given by hand.
#include <cstring>
#include <limits>
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmCtlSkProgress.h"
#include "Game/Skill/GmSkWarmup.h"
#include "Game/Skill/GmSkill.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace gm_skwarmup_test {

constexpr u32 ME = 50, OTHER = 51;
constexpr u32 STRINGS = 64;
constexpr u32 SKILL = 1;

// Started and Ended broadcast activation records inside a task, and the readers then show what the
// warm-up made of them. Bars are child frames with consecutive ids, and the state's currentBar is
// the id that the next completion or interruption applies to.
class GmSkWarmupTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        m_files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            FrameSetScreenSize(1280, 1024);
        });
        MakeControlled(ME);
        InTask([this] { m_warmup = FrameCreate(0, 0, 103, GmSkWarmupProc, 0, nullptr); });
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_warmup)) FrameDestroy(m_warmup);
        });
        // A further task runs after the destroy and before the base takes the modules down.
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        // Text requests are served from these files, so they are freed only after the base has
        // torn down.
        delete m_files;
    }

    void Started(u32 agent, float seconds, u32 skill = SKILL) {
        u32 record[4] = {agent, skill, 0, 0};
        // The record is made of words, so the float's bits are copied unconverted: 1.5 travels as
        // 0x3FC00000, where an assignment would store 1. A NaN gets through the same way.
        std::memcpy(&record[2], &seconds, 4);
        std::memcpy(&record[3], &seconds, 4);
        InTask([&] { FrameBroadcast(GM_UI_ACTIVATION_STARTED, reinterpret_cast<uptr>(record), 0); });
    }
    void Ended(u32 code, u32 agent) {
        const u32 record[2] = {agent, SKILL};
        InTask([&] { FrameBroadcast(code, reinterpret_cast<uptr>(record), 0); });
    }
    // The bars in child order.
    std::vector<u32> Bars() {
        // The walk follows creation order, not id order, which matters once ids wrap. Frames that
        // are closing are still linked as children and must be skipped.
        std::vector<u32> ids;
        InTask([&] {
            for (u32 c = FrameGetRelative(m_warmup, FRAME_REL_FIRST_CREATED, 0); c;
                 c = FrameGetRelative(m_warmup, FRAME_REL_NEXT_CREATED, c))
                if (!FrameIsClosing(c)) ids.push_back(FrameGetChildId(c));
        });
        return ids;
    }
    u32 BarFrame(u32 id) {
        return Read<u32>([&] { return FrameGetChild(m_warmup, id); });
    }
    GmSkWarmupState State() {
        return Read<GmSkWarmupState>([&] { return GmSkWarmupStateOf(m_warmup); });
    }
    // The frame system's fade of a frame: {flags, start, target, seconds}.
    struct Fade {
        u32 flags;
        float start, target, seconds;
        // Exact float comparison works here because the tests expect the set values of a fade, not
        // its progress.
        bool operator==(const Fade&) const = default;
    };
    Fade FadeOf(u32 frame) {
        return Read<Fade>([&] {
            const FrContentPart& c = FrameFromId(frame)->content;
            return Fade{c.fadeFlags, c.fadeStart, c.fadeTarget, c.fadeDuration};
        });
    }
    static void TimeStep(float seconds) {
        // Both words hold the same time, so a bar advances by the given step whichever one it
        // reads.
        const float record[2] = {seconds, seconds};
        InTask([&] { FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0); });
    }

    u32 m_warmup = 0;
    MemFiles* m_files = nullptr;
};

// A start advances the id before it makes the bar, so the first bar gets the second id of the
// range; the range's first id comes up only after a wrap.
constexpr u32 FIRST = GM_SKWARMUP_FIRST_BAR + 1;

TEST_F(GmSkWarmupTest, OnlyTheCharactersLongerActivationsShowABar) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each of the three starts fails one condition: too short, another agent, and a NaN, which
    // compares false with everything and could slip past a plain "too short" test. The limit
    // itself, 1.5 seconds, is accepted below.
    Started(ME, 1.4f);
    Started(OTHER, 3.0f);
    Started(ME, nan);
    EXPECT_TRUE(Bars().empty());
    Started(ME, 1.5f);
    EXPECT_EQ(Bars(), std::vector<u32>{FIRST});
    const u32 bar = BarFrame(FIRST);
    InTask([&] {
        EXPECT_TRUE(FrameTestStyle(bar, GM_SKPROGRESS_STYLE_BAR_ONLY));
        EXPECT_EQ(FrameGetChild(bar, GM_SKPROGRESS_CHILD_IMAGE), 0u);
        EXPECT_EQ(GmCtlSkProgressStateOf(bar).skill, SKILL);
        // The bar counts in milliseconds, so 1.5 seconds give a maximum of 1500.
        EXPECT_EQ(CtlProgressGetMax(FrameGetChild(bar, GM_SKPROGRESS_CHILD_BAR)), 1500u);
    });
    EXPECT_EQ(FadeOf(bar), (Fade{4, 0, 1, 1}));
    EXPECT_EQ(State().nextLayer, 1u);
}

TEST_F(GmSkWarmupTest, CompletionEndsTheNewestBarOnlyOnce) {
    Started(ME, 2.0f);
    // No end comes between the two starts, so both bars stay and the later one becomes current.
    Started(ME, 2.0f);
    EXPECT_EQ(Bars(), (std::vector<u32>{FIRST, FIRST + 1}));
    Ended(GM_UI_ACTIVATION_DONE, OTHER);
    EXPECT_EQ(State().currentBar, FIRST + 1);
    Ended(GM_UI_ACTIVATION_DONE, ME);
    // Ending a bar moves currentBar on to an id that has no bar yet, which is why a repeated end
    // finds nothing to act on.
    EXPECT_EQ(State().currentBar, FIRST + 2);
    const u32 newest = BarFrame(FIRST + 1);
    InTask([&] {
        // Its glow shows in the bar alone: bar-only controls have none.
        EXPECT_EQ(FrameGetChild(newest, GM_SKPROGRESS_CHILD_GLOW_COMPLETE), 0u);
    });
    // A late second completion finds no bar: nothing moves on.
    Ended(GM_UI_ACTIVATION_DONE, ME);
    Ended(GM_UI_ACTIVATION_INTERRUPTED, ME);
    EXPECT_EQ(State().currentBar, FIRST + 2);
    // The newest fades out to its end; the older one keeps fading in.
    EXPECT_EQ(FadeOf(newest), (Fade{5, 1, 0, 1}));
    EXPECT_EQ(FadeOf(BarFrame(FIRST)), (Fade{4, 0, 1, 1}));
}

TEST_F(GmSkWarmupTest, InterruptionStopsTheBar) {
    Started(ME, 2.0f);
    const u32 bar = BarFrame(FIRST);
    const u32 inner = Read<u32>([&] { return FrameGetChild(bar, GM_SKPROGRESS_CHILD_BAR); });
    TimeStep(0.5f);
    Ended(GM_UI_ACTIVATION_INTERRUPTED, ME);
    const u32 stopped = Read<u32>([&] { return CtlProgressGetValue(inner); });
    // Half a second is 500 of the bar's 2000; the test allows more but not less.
    EXPECT_GE(stopped, 500u);
    // A bar still running would gain another 500 from this step, so an unchanged value proves it
    // stopped.
    TimeStep(0.5f);
    EXPECT_EQ(Read<u32>([&] { return CtlProgressGetValue(inner); }), stopped);
    EXPECT_EQ(State().currentBar, FIRST + 1);
    // An interrupted bar takes 2 seconds to fade out, a completed one takes 1.
    EXPECT_EQ(FadeOf(bar), (Fade{5, 1, 0, 2}));
}

TEST_F(GmSkWarmupTest, AFilledBarFadesOutByItself) {
    Started(ME, 1.5f);
    const u32 bar = BarFrame(FIRST);
    TimeStep(1.0f);
    EXPECT_EQ(FadeOf(bar), (Fade{4, 0, 1, 1}));
    // The steps add up to 1.0, 1.5 and 1.6 seconds: the first leaves the 1.5 second bar unfilled,
    // the second reaches its end and the third goes past it.
    TimeStep(0.5f);
    TimeStep(0.1f);
    // The bar told the warm-up it ended: it fades out to its end, and the activation's bar stays current.
    EXPECT_EQ(FadeOf(bar), (Fade{5, 1, 0, 1}));
    EXPECT_EQ(State().currentBar, FIRST);
}

TEST_F(GmSkWarmupTest, BarIdsWrapWithinTheirRange) {
    EXPECT_EQ(GmSkWarmupNextBar(GM_SKWARMUP_FIRST_BAR), GM_SKWARMUP_FIRST_BAR + 1);
    EXPECT_EQ(GmSkWarmupNextBar(GM_SKWARMUP_LAST_BAR - 1), GM_SKWARMUP_LAST_BAR);
    EXPECT_EQ(GmSkWarmupNextBar(GM_SKWARMUP_LAST_BAR), GM_SKWARMUP_FIRST_BAR);
    // Starting one short of the end makes the first start take the last id and the second wrap to
    // the first.
    InTask([&] { GmSkWarmupSetBarForTest(m_warmup, GM_SKWARMUP_LAST_BAR - 1); });
    Started(ME, 2.0f);
    Started(ME, 2.0f);
    EXPECT_EQ(Bars(), (std::vector<u32>{GM_SKWARMUP_LAST_BAR, GM_SKWARMUP_FIRST_BAR}));
}

TEST_F(GmSkWarmupTest, MeasureIsAThinStrip) {
    struct Case {
        // The offered size comes first, then the expected result. The width is returned as
        // offered, while the height stays at 20 even when only 10 or nothing is offered.
        float w, h, rw, rh;
    } cases[] = {{400, 100, 400, 32}, {200, 100, 200, 20}, {400, 10, 400, 20}, {0, 0, 0, 20}};
    for (const Case& c : cases) {
        // No case expects -1, so a result left unwritten fails the test.
        float result[2] = {-1, -1};
        InTask([&] {
            FrameMeasure m = {c.w, c.h, result};
            FrameDeliver(&FrameFromId(m_warmup)->msg, FRAME_MSG_MEASURE, reinterpret_cast<uptr>(&m), 0);
        });
        EXPECT_FLOAT_EQ(result[0], c.rw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(result[1], c.rh) << c.w << "x" << c.h;
    }
}

}  // namespace gm_skwarmup_test
