// The character stat control and the attribute tooltip over the character and mission modules fed by
// the local test peer's game server on 127.0.0.1: the stats (234), the attribute records (56, 57, 60)
// and the map entered (418) with build changes allowed (392) or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/GmCharStat.h"
#include "Text/ConstChar.h"
#include "Text/TextApi.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Delivers server messages to the client modules, creates stat controls and attribute tooltips on
// top of them, and compares the texts they set with expected ones built from text ids and
// arguments. Texts are compared in coded form, so no real strings are needed. Work on frames and
// texts runs inside InTask, and the helpers copy results into plain strings before they return.
// Most tests deliver the state first and then create the frame; the update tests deliver again
// afterwards to see an existing frame follow.
constexpr u32 AGENT = 40;
constexpr u32 PROFESSION = 1;
// An attribute the profession may raise (its first one that is not its primary).
u32 OwnAttribute() {
    // The cursor carries the position in the profession's list from call to call; an id of
    // CONST_ATTRIB_COUNT or more ends it. With no attribute besides primary ones the result is 0.
    u32 cursor = 0;
    for (u32 id = ConstAttribNextOfProfession(PROFESSION, &cursor); id < CONST_ATTRIB_COUNT;
         id = ConstAttribNextOfProfession(PROFESSION, &cursor))
        if (!ConstAttribGet(id)->primary) return id;
    return 0;
}
const u32 ATTRIB = OwnAttribute();
constexpr u32 STAT_LABEL = 0, STAT_VALUE = 1;  // the stat control's children

// The length counts the terminator, so one is taken off. A null text becomes an empty string.
std::u16string Words(const TextWord* t) {
    return t ? std::u16string(t, TextGetLength(t) - 1) : std::u16string();
}
std::u16string Words(const TextWordArray& a) {
    return a.IsEmpty() ? std::u16string() : Words(a.Data());
}

class GmCharStatTest : public charpeer::CharPeerTest {
protected:
    // The map and build change messages go to the mission module, which has to be registered
    // beside the character module.
    void RegisterModule() override { MsCliRegister(); }
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        InTask([this] {
            // An empty string file: the texts are compared coded.
            m_files = std::make_unique<MemFiles>();
            TextSetFileSource(&MemFiles::OnRequest, 64);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
        });
    }
    void TearDown() override {
        InTask([this] {
            for (u32 f : m_frames)
                if (FrameIsValid(f)) FrameDestroy(f);
        });
        RunTask(3);
        charpeer::CharPeerTest::TearDown();
        // Released last, since it backs the text source set in SetUp: the frames and the base
        // fixture go first.
        m_files.reset();
    }
    // Slot 0 is the message number and stat i follows in slot i + 1. Stats without a parameter get
    // 100 + i, so a value read from the wrong slot stands out: stat 4 is 104.
    void Stats(u32 s13, u32 s14, u32 s9 = 50) {
        std::vector<uptr> slots{234};
        for (u32 i = 0; i < 15; ++i) slots.push_back(i == 13 ? s13 : i == 14 ? s14 : i == 9 ? s9 : 100 + i);
        DeliverSlots(slots);
    }
    // The id is written by reference from within the task, so InTask has to finish before this
    // returns. Each frame is remembered for TearDown, which skips those already gone.
    u32 Make(FrameProc proc, uptr param, u32 style = 0) {
        u32 f = 0;
        InTask([&] { f = FrameCreate(clitest::g_frame, style, 0, proc, param, nullptr); });
        m_frames.push_back(f);
        return f;
    }
    u32 Stat(u32 stat) { return Make(GmCharStatProc, stat); }
    // The stat control's label or value text as set.
    std::u16string StatText(u32 f, u32 child) {
        std::u16string s;
        InTask([&] {
            Array<char16_t> text;
            // The label and the value are children of the control's child 0, not of the control
            // itself.
            CtlTextGetText(FrameGetChild(FrameGetChild(f, 0), child), &text);
            // The count includes the terminator; an empty array must not be reduced below 0.
            s.assign(text.Data(), text.Count() ? text.Count() - 1 : 0);
        });
        return s;
    }
    // The words are copied within the task that makes them, so no pointer to them is used after it
    // ends.
    std::u16string Expect(std::function<const TextWord*()> make) {
        std::u16string s;
        InTask([&] { s = Words(make()); });
        return s;
    }
    // Like Expect, for texts put together from several appended parts.
    std::u16string Built(std::function<void(TextWordArray*)> build) {
        std::u16string s;
        InTask([&] {
            TextWordArray a;
            build(&a);
            s = Words(a);
        });
        return s;
    }
    // The tooltip object of the stat control: its text now, and whether a message refreshes it.
    struct Tip {
        std::u16string text;
        bool refresh13, refresh14, refresh9;
    };
    // Goes the way a shown tooltip would: takes the factory from the parameters on the control's
    // child 0, makes a new object, reads its text and subscriptions, and asks it about a change of
    // stats 13, 14 and 9. The object belongs to the caller and is deleted here. Each call makes
    // another, so the text reflects the stats at that moment.
    Tip TipOf(u32 f) {
        Tip t{};
        InTask([&] {
            const FrameTooltip* tip = FrameFromId(FrameGetChild(f, 0))->input.tooltip;
            // This leaves only the lambda: on failure the caller gets an empty text and three
            // false flags.
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(tip->proc, UiTipObjectProc);
            const auto* p = reinterpret_cast<const UiTipObjectParam*>(tip->param);
            UiTipObject* o = p->factory->make(p->factory);
            t.text = Words(o->GetText());
            Array<u32> codes;
            o->GetSubscriptions(&codes);
            EXPECT_EQ(codes.Count(), 1u);
            if (codes.Count()) {
                EXPECT_EQ(codes[0], UI_MSG_STAT_CHANGED);
            }
            const FrameMsg m = {f, UI_MSG_STAT_CHANGED, nullptr, 0, 0, 0};
            t.refresh13 = o->OnMessage(&m, 13, 0);
            t.refresh14 = o->OnMessage(&m, 14, 0);
            t.refresh9 = o->OnMessage(&m, 9, 0);
            delete o;
        });
        return t;
    }
    // Sets the agent's profession, then its free points (56), then the record of ATTRIB with its
    // base and its effective rank (60).
    void Attributes(u32 free, u32 base, u32 rank) {
        InTask([] { CharCliProfessionSet(AGENT, PROFESSION, 0, 0); });
        Deliver({56, AGENT, free, 300});
        Deliver({60, AGENT, ATTRIB, base, rank});
    }
    // The parameters are a member because the frame is given their address. Each call makes a new
    // frame, so the text is built from the state at that moment.
    std::u16string Tooltip(u32 style) {
        m_tip = {AGENT, ATTRIB};
        const u32 f = Make(GmTipCharAttribProc, reinterpret_cast<uptr>(&m_tip), style);
        return TipText(f);
    }
    // Reads the source text given to the markup child, before any layout.
    std::u16string TipText(u32 f) {
        std::u16string s;
        InTask([&] {
            Array<char16_t> text;
            FrameSendMsg(FrameGetChild(f, 0), CTL_TEXTML_GET_SOURCE, 0, reinterpret_cast<uptr>(&text));
            s.assign(text.Data(), text.Count() ? text.Count() - 1 : 0);
        });
        return s;
    }
    // Makes a text, so it is called only within the lambdas that Expect and Built run in a task.
    const TextWord* Name() { return TextMake(ConstAttribGetName(ATTRIB)); }

    std::unique_ptr<MemFiles> m_files;
    std::vector<u32> m_frames;
    GmTipCharAttribParam m_tip = {};
};

TEST_F(GmCharStatTest, NamedStatsShowTheirLabelAndValueOthersTextThreeAndALogLine) {
    Stats(20, 35, 61);
    struct Case {
        u32 stat, label;
        u32 value;
        bool logged;
    };
    // Stats 9 and 13 have labels of their own. Stat 4 has none: it gets text 3 and a log line, and
    // still shows its value, the 104 filled in by Stats.
    for (const Case& c : {Case{9, 768, 61, false}, Case{13, 772, 20, false}, Case{4, 3, 104, true}}) {
        SCOPED_TRACE(c.stat);
        // Has to exist before the control is created, since that is when the line is logged; a new
        // one per case keeps the cases apart.
        LogCapture log;
        const u32 f = Stat(c.stat);
        EXPECT_EQ(StatText(f, STAT_LABEL), Expect([&] { return TextMake(c.label); }));
        EXPECT_EQ(StatText(f, STAT_VALUE), Expect([&] { return TextMakeArgs(4, TEXT_ARG_NUM1, c.value, TEXT_ARG_END); }));
        const std::u16string line = u"GmCharStat has no name for stat " + std::u16string(1, u'0' + c.stat) + u".";
        EXPECT_EQ(log.All().find(u"2 " + line) != std::u16string::npos, c.logged) << std::string(log.All().begin(), log.All().end());
    }
}

TEST_F(GmCharStatTest, AChangedStatSendsItsNewValueToItsOwnControlOnly) {
    Stats(20, 35, 61);
    // Both controls exist before the second message, so the new value can only reach them as an
    // update.
    const u32 s9 = Stat(9), s13 = Stat(13);
    Stats(22, 35, 61);
    EXPECT_EQ(StatText(s13, STAT_VALUE), Expect([] { return TextMakeArgs(4, TEXT_ARG_NUM1, 22u, TEXT_ARG_END); }));
    EXPECT_EQ(StatText(s9, STAT_VALUE), Expect([] { return TextMakeArgs(4, TEXT_ARG_NUM1, 61u, TEXT_ARG_END); }));
}

TEST_F(GmCharStatTest, TheSecondNamedStatsTooltipFollowsItsLimitTheFirstsNeverChanges) {
    Stats(20, 35, 61);
    const Tip t13 = TipOf(Stat(13));
    // The first number is what is left up to the limit: stat 14 less stat 13, 35 - 20 = 15. With
    // the limit at 40 below it becomes 20.
    EXPECT_EQ(t13.text, Expect([] { return TextMakeArgs(773, TEXT_ARG_NUM1, 15u, TEXT_ARG_NUM2, 35u, TEXT_ARG_END); }));
    // Both stats enter the text, so a change of either must refresh it; stat 9 does not.
    EXPECT_TRUE(t13.refresh13);
    EXPECT_TRUE(t13.refresh14);
    EXPECT_FALSE(t13.refresh9);
    Stats(20, 40, 61);
    // The last frame made is still the control of stat 13, as the one for stat 9 is created only
    // afterwards.
    EXPECT_EQ(TipOf(m_frames.back()).text,
              Expect([] { return TextMakeArgs(773, TEXT_ARG_NUM1, 20u, TEXT_ARG_NUM2, 40u, TEXT_ARG_END); }));
    const Tip t9 = TipOf(Stat(9));
    EXPECT_EQ(t9.text, Expect([] { return TextMake(769); }));
    EXPECT_FALSE(t9.refresh13 || t9.refresh14 || t9.refresh9);
}

TEST_F(GmCharStatTest, ValueAndRaiseSectionsArePartedByOneBlankLine) {
    Attributes(100, 4, 6);
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_VALUE | GM_TIPATTRIB_RAISE), Built([this](TextWordArray* a) {
                  TextBufferAppendArgs(a, 708, TEXT_ARG_NUM1, 4u, TEXT_ARG_NUM2, 6u, TEXT_ARG_CODED1, Name(),
                                       TEXT_ARG_END);
                  // Text 2 is a line break: the first ends the value section, the second leaves
                  // the blank line.
                  TextBufferAppend(a, 2);
                  TextBufferAppend(a, 2);
                  // Raising takes the base, not the effective rank of 6: from 4 to 5, at a cost of
                  // 5 points.
                  TextBufferAppendArgs(a, 711, TEXT_ARG_NUM1, 5u, TEXT_ARG_NUM2, 4u, TEXT_ARG_NUM3, 5u,
                                       TEXT_ARG_CODED1, Name(), TEXT_ARG_END);
                                }));
}

TEST_F(GmCharStatTest, AnEffectiveValueBelowZeroShowsAsZero) {
    // The wire carries ranks as bytes: a rank below 0 only reaches the record through the module's own
    // setter.
    Attributes(100, 0, 0);
    // Stored as 0xFFFFFFFD, which the tooltip has to read as signed. The effective value is raised
    // to 0, equals the base of 0 and so uses text 707, not the 708 shown when the two differ.
    InTask([] { EXPECT_TRUE(CharCliAttribSetOne(AGENT, ATTRIB, 0, static_cast<u32>(-3))); });
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_VALUE), Expect([this] {
                  return TextMakeArgs(707, TEXT_ARG_NUM1, 0u, TEXT_ARG_NUM2, 0u, TEXT_ARG_CODED1, Name(), TEXT_ARG_END);
              }));
}

TEST_F(GmCharStatTest, PointsShortOfTheRaiseCostAreNamed) {
    Attributes(3, 4, 4);  // raising from 4 costs 5
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_RAISE), Built([this](TextWordArray* a) {
                  TextBufferAppendArgs(a, 711, TEXT_ARG_NUM1, 5u, TEXT_ARG_NUM2, 4u, TEXT_ARG_NUM3, 5u,
                                       TEXT_ARG_CODED1, Name(), TEXT_ARG_END);
                  // Names the missing points: 5 needed less 3 free leaves 2.
                  TextBufferAppendArgs(a, 712, TEXT_ARG_CODED1, Name(), TEXT_ARG_NUM1, 2u, TEXT_ARG_END);
                                }));
}

TEST_F(GmCharStatTest, TheLastRankNeverComesShortWhateverThePoints) {
    // The cost of -1 is shown as 0, and the shortage line stays away even with 0 points. That
    // needs a signed comparison: read as unsigned, -1 would exceed whatever points there are.
    Attributes(0, 12, 12);  // no raise: cost -1
    const std::u16string text = Tooltip(GM_TIPATTRIB_RAISE);
    EXPECT_EQ(text, Expect([this] {
                  return TextMakeArgs(711, TEXT_ARG_NUM1, 0u, TEXT_ARG_NUM2, 12u, TEXT_ARG_NUM3, 13u, TEXT_ARG_CODED1,
                                      Name(), TEXT_ARG_END);
              }));
}

TEST_F(GmCharStatTest, LoweringInACombatInstanceWithoutBuildChangesSaysSo) {
    Attributes(100, 4, 4);
    const auto lower = [this](bool locked) {
        return Built([this, locked](TextWordArray* a) {
            TextBufferAppendArgs(a, 709, TEXT_ARG_NUM1, 4u, TEXT_ARG_NUM2, 4u, TEXT_ARG_NUM3, 3u, TEXT_ARG_CODED1,
                                 Name(), TEXT_ARG_END);
            if (locked) TextBufferAppend(a, 710);
                    });
    };
    Deliver({418, 1, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, uptr(u"Ann")});  // an outpost
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_LOWER), lower(false));
    // Differs from the message before only in its third value after the number, which makes the
    // map a combat instance.
    Deliver({418, 1, 7, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, uptr(u"Ann")});  // a combat instance
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_LOWER), lower(true));
    // Allows build changes in the map already entered, so the next tooltip drops the extra line.
    Deliver({392});
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_LOWER), lower(false));
}

TEST_F(GmCharStatTest, WithoutSectionsTheNameALineBreakAndTheDescription) {
    // No attribute records needed.
    EXPECT_EQ(Tooltip(0), Built([this](TextWordArray* a) {
                  // The name is already a coded text, so it is appended as such; the two parts
                  // after it are given by text id.
                  TextBufferAppendCoded(a, Name());
                  TextBufferAppend(a, 2);
                  TextBufferAppend(a, ConstAttribGetDescription(ATTRIB));
                                }));
}

TEST_F(GmCharStatTest, AnAgentWithoutAttributesHasNoneOfTheSections) {
    // No attribute message was delivered, so the agent has no record to build a section from, and
    // the result is text 0 alone.
    EXPECT_EQ(Tooltip(GM_TIPATTRIB_VALUE | GM_TIPATTRIB_LOWER | GM_TIPATTRIB_RAISE), Expect([] { return TextMake(0); }));
}

TEST_F(GmCharStatTest, TheTooltipFollowsItsAgentsAttributeChanges) {
    Attributes(100, 4, 4);
    m_tip = {AGENT, ATTRIB};
    const u32 f = Make(GmTipCharAttribProc, reinterpret_cast<uptr>(&m_tip), GM_TIPATTRIB_VALUE);
    // Arrives after the frame was made; the same frame must show 5 and 7 without being created
    // again.
    Deliver({60, AGENT, ATTRIB, 5, 7});
    EXPECT_EQ(TipText(f), Expect([this] {
                  return TextMakeArgs(708, TEXT_ARG_NUM1, 5u, TEXT_ARG_NUM2, 7u, TEXT_ARG_CODED1, Name(), TEXT_ARG_END);
              }));
}

TEST_F(GmCharStatTest, FreePointsOfItsAgentRebuildTheRaiseSection) {
    Attributes(3, 4, 4);
    m_tip = {AGENT, ATTRIB};
    const u32 f = Make(GmTipCharAttribProc, reinterpret_cast<uptr>(&m_tip), GM_TIPATTRIB_RAISE);
    // With 3 points for a cost of 5 this holds the raise section and the shortage line.
    const std::u16string shortOfTwo = TipText(f);
    Deliver({57, AGENT, 10});  // now enough
    EXPECT_NE(TipText(f), shortOfTwo);
    EXPECT_EQ(TipText(f), Expect([] {
                  // With 10 points the shortage line is gone and only the raise section remains.
                  return TextMakeArgs(711, TEXT_ARG_NUM1, 5u, TEXT_ARG_NUM2, 4u, TEXT_ARG_NUM3, 5u, TEXT_ARG_CODED1,
                                      TextMake(ConstAttribGetName(ATTRIB)), TEXT_ARG_END);
              }));
}

TEST_F(GmCharStatTest, TheTooltipIsAtMostFourHundredWide) {
    m_tip = {AGENT, ATTRIB};
    const u32 f = Make(GmTipCharAttribProc, reinterpret_cast<uptr>(&m_tip), 0);
    InTask([&] {
        float size[2] = {0, 0};
        // Far wider than the limit, so the result must come from the tooltip's own maximum and not
        // from the space offered.
        const float offered[2] = {1000, 1000};
        FrameCalcSize(size, f, offered);
        EXPECT_LE(size[0], GM_TIPATTRIB_WIDTH);
    });
}

}  // namespace
