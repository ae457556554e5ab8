// The account editor by account kind, its web links and content page, and the concise skill text
// offer with its two choices and its measure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Frame/FrInternal.h"
#include "Game/View/GmApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsgIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Codes the host heard from the editor or the offer. Being global, it outlives a test and is
// cleared in SetUp.
std::vector<u32> g_aedNotified;
// Parent of both the editor and the offer. Codes up to 5 are left out, so the tests can compare
// the list with exactly the one closing code they expect.
u32 AedHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > 5) g_aedNotified.push_back(n->code);
    }
    return FrameDefaultProc(msg, value, out);
}

// The length includes the end mark. Taking one off makes the string comparable with what AedText
// returns, which stops before the zero.
std::u16string AedCoded(const TextWord* coded) {
    return std::u16string(coded, TextGetLength(coded) - 1);
}

// Stops at the first zero or at the end of the array, so it works whether or not the text carries
// a terminator.
std::u16string AedText(u32 frame) {
    Array<char16_t> text;
    CtlTextGetText(frame, &text);
    std::u16string s;
    for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
    return s;
}

// Widths the offer's texts were measured at.
std::vector<float> g_aedMeasured;
// Notes the width and then lets the default procedure carry on, so the text's real measure still
// reaches the offer's layout.
u32 AedMeasureSpyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) g_aedMeasured.push_back(reinterpret_cast<const FrameMeasure*>(value)->width);
    return FrameDefaultProc(msg, value, out);
}
// A button 500 pixels wide by nature.
u32 AedWideProc(const FrameMsg* msg, uptr value, uptr out) {
    // Answers the measure itself and returns without the default procedure, so that nothing below
    // replaces the 500 by 20.
    if (msg->code == FRAME_MSG_MEASURE) {
        float* r = reinterpret_cast<FrameMeasure*>(value)->result;
        r[0] = 500;
        r[1] = 20;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Opens the editor for a chosen account kind under a host that records its notifications. Buttons
// are pressed by raising their notification directly, and web links are seen as broadcast
// messages.
class ActEditTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        g_aedNotified.clear();
        g_aedMeasured.clear();
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 50, AedHostProc, 0, nullptr);
    }
    void TearDown() override {
        // The check covers tests that never opened the editor, such as those of the offer, where
        // frame is still 0.
        if (FrameIsValid(frame)) FrameDestroy(frame);
        GcResetForTest();
        UiPanelsFixture::TearDown();
    }
    // Can be called again within a test: the earlier editor is destroyed first, since the new one
    // takes the same child id 2.
    void Open(u32 kind) {
        if (FrameIsValid(frame)) FrameDestroy(frame);
        // Must be set before the frame is created, because the editor picks its start state and
        // its children from the account kind at creation.
        GcGetAccountState()->loginValue = kind;
        frame = FrameCreate(host, 0, 2, ActEditProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {800, 600};
        FrameSetRect(frame, pos, size);
        Step();
    }
    u32 Child(u32 id) { return FrameGetChild(frame, id); }
    // A child that does not exist counts as not shown; the id is tested first so that frame 0 is
    // not asked for its visibility.
    bool Shown(u32 id) { return Child(id) && FrameIsVisible(Child(id)); }
    // Raises the button's notification to its parent directly, without mouse input. The button's
    // own enabled state is therefore checked separately by the tests.
    void Press(u32 id) { FrameNotifyParent(Child(id), CTL_NOTIFY_MAIN, 0, 0); }
    // Counts the heard messages that begin with this code and a space; rfind with position 0
    // matches only at the start of the string. It needs a Watch on UI_MSG_OPEN_URL beforehand, or
    // nothing is recorded.
    u32 Links() {
        u32 n = 0;
        for (const std::string& h : g_uiPanelsHeard) n += h.rfind("10000179 ", 0) == 0;
        return n;
    }

    u32 host = 0, frame = 0;
};

TEST_F(ActEditTest, StartStateTitleAndFormFollowTheAccountKind) {
    struct Case {
        u32 kind;
        i32 state;
        u32 title;
        std::u16string form;
    };
    // Each row gives kind, start state, title text and form. Kind 9 shares the form of 4 and 13
    // but has its own state and title, and kinds without a row of their own, up to 0xFFFFFFFF,
    // fall back to state 15.
    const Case cases[] = {
        {4, 19, 150, u"ActEdit-TypePMCoin"},    {13, 19, 150, u"ActEdit-TypePMCoin"},
        {8, 21, 153, u"ActEdit-TypeTessgate"},  {9, 18, 151, u"ActEdit-TypePMCoin"},
        {10, 16, 47370, u"ActEdit-Base"},       {12, 16, 47370, u"ActEdit-Base"},
        {0, 15, 149, u"ActEdit-TypeDefault"},   {3, 15, 149, u"ActEdit-TypeDefault"},
        {0xFFFFFFFFu, 15, 149, u"ActEdit-TypeDefault"},
    };
    for (const Case& c : cases) {
        const ActEditStart s = ActEditStartFor(c.kind);
        EXPECT_EQ(s.state, c.state) << c.kind;
        EXPECT_EQ(s.titleText, c.title) << c.kind;
        EXPECT_EQ(std::u16string(s.form), c.form) << c.kind;
        // The same row is checked again on a live editor, so the lookup and the frame that uses it
        // cannot drift apart.
        Open(c.kind);
        EXPECT_EQ(ActEditGetFlow(frame)->current, c.state) << c.kind;
        EXPECT_EQ(AedText(Child(ACT_EDIT_CHILD_TITLE)), AedCoded(TextMake(c.title))) << c.kind;
    }
    EXPECT_TRUE(FrameTestStyle(frame, 0x80));
}

TEST_F(ActEditTest, PortalAccountsHaveNoAccountNameButton) {
    Open(8);
    EXPECT_EQ(Child(ACT_EDIT_CHILD_ACCOUNT_NAME), 0u);
    for (u32 id : {ACT_EDIT_CHILD_PASSWORD, ACT_EDIT_CHILD_ADDRESS, ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_EXPLAIN,
                   ACT_EDIT_CHILD_TESSGATE, ACT_EDIT_CHILD_BORDER})
        EXPECT_TRUE(Shown(id)) << id;
    Open(0);
    EXPECT_TRUE(Shown(ACT_EDIT_CHILD_ACCOUNT_NAME));
    // Both procedures sit on the one frame: the picture's own handler and the art panel skin.
    EXPECT_TRUE(FrameHasHandler(Child(ACT_EDIT_CHILD_EXPLAIN), ActPagePictureProc));
    EXPECT_TRUE(FrameHasHandler(Child(ACT_EDIT_CHILD_EXPLAIN), UiArtPanelProc));
}

TEST_F(ActEditTest, ContentAccountsSeeOnlyTheContentPageCancelBarsAndBorder) {
    // Both kinds start in state 16, the content state.
    for (u32 kind : {10u, 12u}) {
        Open(kind);
        for (u32 id : {ACT_EDIT_CHILD_CONTENT, ACT_EDIT_CHILD_CANCEL, ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_TITLE,
                       ACT_EDIT_CHILD_BORDER})
            EXPECT_TRUE(Shown(id)) << kind << " " << id;
        for (u32 id : {ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_EXPLAIN, ACT_EDIT_CHILD_ACCOUNT_NAME, ACT_EDIT_CHILD_PASSWORD,
                       ACT_EDIT_CHILD_ADDRESS, ACT_EDIT_CHILD_TESSGATE})
            EXPECT_EQ(Child(id), 0u) << kind << " " << id;
    }
}

TEST_F(ActEditTest, NextWaitsForAChoiceThenOpensTheAccountPageAndStays) {
    Open(0);
    Watch({UI_MSG_OPEN_URL});
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
    for (u32 choice : {ACT_EDIT_CHILD_ACCOUNT_NAME, ACT_EDIT_CHILD_PASSWORD, ACT_EDIT_CHILD_ADDRESS}) {
        // A fresh editor for each choice; otherwise the first press would leave Next enabled and
        // the other two would prove nothing.
        Open(0);
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
        Press(choice);
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT))) << choice;
    }
    // Drops what was heard so far, so that Links counts from zero.
    g_uiPanelsHeard.clear();
    Press(ACT_EDIT_CHILD_NEXT);
    // The second press opens a second page. This shows that the first one neither closed the
    // editor nor moved it out of state 15.
    Press(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(Links(), 2u);
    EXPECT_EQ(ActEditGetFlow(frame)->current, 15);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
    // The portal link of the explanation opens its own page; other links nothing.
    FrameNotifyParent(Child(ACT_EDIT_CHILD_TESSGATE), CTL_TEXTML_NOTIFY_LINK, 2, 0);
    // Link 2 adds nothing to the count, while link 1 below raises it from 2 to 3.
    EXPECT_EQ(Links(), 2u);
    FrameNotifyParent(Child(ACT_EDIT_CHILD_TESSGATE), CTL_TEXTML_NOTIFY_LINK, 1, 0);
    EXPECT_EQ(Links(), 3u);
}

TEST_F(ActEditTest, CancelClosesWithNotificationSix) {
    Open(0);
    Press(ACT_EDIT_CHILD_CANCEL);
    EXPECT_EQ(g_aedNotified, std::vector<u32>{6});
}

// ---- Content page -----------------------------------------------------------------------------------

TEST(ActEdFeatureRowTest, TableEdges) {
    // A row holds the entry's text and whether the held number is shown with it. A textId of 0
    // means the feature is not listed.
    EXPECT_EQ(ActEdFeatureRow(1).textId, 121u);
    EXPECT_TRUE(ActEdFeatureRow(1).count);
    EXPECT_EQ(ActEdFeatureRow(27).textId, 78164u);
    // Features 27 and 88 share one text but remain separate rows, and the content list shows both.
    EXPECT_EQ(ActEdFeatureRow(88).textId, 78164u);
    EXPECT_FALSE(ActEdFeatureRow(88).count);
    EXPECT_TRUE(ActEdFeatureRow(119).count);
    for (u32 none : {0u, 35u, 36u, 42u, 86u, 96u, 97u, 100u, 133u, 134u, 135u, 0xFFFFFFFFu})
        EXPECT_EQ(ActEdFeatureRow(none).textId, 0u) << none;
}

TEST_F(ActEditTest, ContentListsTheHeldFeatures) {
    // Each word packs the feature id in the low 16 bits and the number held in the high 16: 1 | (2
    // << 16) is feature 1 held twice. Feature 135 has no row and feature 3 is held zero times, so
    // neither may appear.
    const u32 features[] = {1 | (2u << 16), 27 | (1u << 16), 88 | (1u << 16), 135 | (5u << 16), 3 | (0u << 16)};
    // Comes before Open, so the held features are in place when the content page is made.
    GcReplaceFeatures(features, 5);
    Open(10);
    const u32 page = Child(ACT_EDIT_CHILD_CONTENT);
    EXPECT_TRUE(FrameHasHandler(page, ActPagePictureProc));
    EXPECT_TRUE(FrameHasHandler(page, UiArtPanelProc));
    EXPECT_EQ(AedText(FrameGetChild(page, ACT_CONTENT_CHILD_TEXT)), AedCoded(TextMake(127)));
    const u32 list = ActEdContentList(page);
    ASSERT_NE(list, 0u);
    // A counted feature is wrapped in text 120 with its number and name, whereas the uncounted 27
    // and 88 below show their plain text.
    EXPECT_EQ(AedText(CtlFrameListGetChild(list, 1)),
              AedCoded(TextMakeArgs(120, TEXT_ARG_NUM1, 2u, TEXT_ARG_CODED1, TextMake(121), TEXT_ARG_END)));
    EXPECT_EQ(AedText(CtlFrameListGetChild(list, 27)), AedCoded(TextMake(78164)));
    EXPECT_EQ(AedText(CtlFrameListGetChild(list, 88)), AedCoded(TextMake(78164)));
    EXPECT_EQ(CtlFrameListGetChild(list, 135), 0u);
    EXPECT_EQ(CtlFrameListGetChild(list, 3), 0u);
    // Entry 0 is kept for the case where nothing is listed, so it must be absent here.
    EXPECT_EQ(CtlFrameListGetChild(list, 0), 0u);
    const FrameInsets insets = FrameGetInsets(CtlFrameListGetChild(list, 27));
    EXPECT_EQ(insets.left, 3.0f);
    EXPECT_EQ(insets.top, 3.0f);
}

TEST_F(ActEditTest, ContentWithoutListedFeaturesShowsTheOneEntry) {
    // Both features are held but have no row, which has to give the same page as holding nothing.
    const u32 features[] = {35 | (4u << 16), 134 | (1u << 16)};
    GcReplaceFeatures(features, 2);
    Open(12);
    const u32 list = ActEdContentList(Child(ACT_EDIT_CHILD_CONTENT));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(AedText(CtlFrameListGetChild(list, 0)), AedCoded(TextMake(124)));
    EXPECT_EQ(CtlFrameListGetChild(list, 35), 0u);
}

// ---- Concise skill text offer -----------------------------------------------------------------------------

class ActOfferTest : public ActEditTest {
protected:
    // Keeps the offer's frame id apart from the editor's. The offer may destroy itself when a
    // choice is made, so tests check the id with FrameIsValid afterwards.
    u32 OpenOffer() {
        offer = FrameCreate(host, 0, 7, ActDlgConciseSkillTextOfferProc, 0, nullptr);
        Step();
        return offer;
    }
    u32 offer = 0;
};

TEST_F(ActOfferTest, ConciseChoiceSetsFlagFiftyAndClearsTheOffer) {
    InTask([] {
        PrSetFlag(ACT_OFFER_FLAG_PENDING, 1);
        // Starts at the opposite of the expected result, so the flag passes only if the choice
        // really sets it.
        PrSetFlag(ACT_OFFER_FLAG_CONCISE, 0);
    });
    OpenOffer();
    EXPECT_TRUE(FrameTestStyle(offer, 0x30));
    EXPECT_TRUE(FrameHasHandler(offer, UiCtlDlgProc));
    const u32 button = FrameGetChild(offer, ACT_OFFER_CHILD_CONCISE);
    InTask([button] { FrameNotifyParent(button, CTL_NOTIFY_MAIN, 0, 0); });
    EXPECT_EQ(PrGetFlag(ACT_OFFER_FLAG_CONCISE), 1);
    EXPECT_EQ(PrGetFlag(ACT_OFFER_FLAG_PENDING), 0);
    // The host hears 6 for the concise choice and 7 for the full one, so it can tell them apart
    // without reading the flags.
    EXPECT_EQ(g_aedNotified, std::vector<u32>{6});
    EXPECT_FALSE(FrameIsValid(offer));
}

TEST_F(ActOfferTest, FullChoiceClearsBothFlags) {
    InTask([] {
        PrSetFlag(ACT_OFFER_FLAG_PENDING, 1);
        // Starts at 1 so that the clearing by the full choice can be seen.
        PrSetFlag(ACT_OFFER_FLAG_CONCISE, 1);
    });
    OpenOffer();
    const u32 button = FrameGetChild(offer, ACT_OFFER_CHILD_FULL);
    InTask([button] { FrameNotifyParent(button, CTL_NOTIFY_MAIN, 0, 0); });
    EXPECT_EQ(PrGetFlag(ACT_OFFER_FLAG_CONCISE), 0);
    EXPECT_EQ(PrGetFlag(ACT_OFFER_FLAG_PENDING), 0);
    EXPECT_EQ(g_aedNotified, std::vector<u32>{7});
    EXPECT_FALSE(FrameIsValid(offer));
}

TEST_F(ActOfferTest, ExamplesDescribeSkill345BothWays) {
    OpenOffer();
    const ConstSkill* skill = ConstSkillGet(ACT_OFFER_SKILL);
    // Text 81868 with the concise description is compared first, then 81869 with the full one. The
    // two differ both in the frame text and in the skill text put into it.
    for (u32 concise : {1u, 0u}) {
        const u32 child = concise ? ACT_OFFER_CHILD_CONCISE_EXAMPLE : ACT_OFFER_CHILD_FULL_EXAMPLE;
        Array<char16_t> source;
        // Compares the coded source, before markup is laid out, so the check does not depend on
        // fonts or line breaks.
        CtlTextMlGetSourceText(FrameGetChild(offer, child), &source);
        std::u16string s;
        for (u32 i = 0; i < source.Count() && source[i]; ++i) s.push_back(source[i]);
        const TextWord* expected =
            TextMakeArgs(concise ? 81868 : 81869, TEXT_ARG_CODED1, TextMake(skill->nameTextId), TEXT_ARG_CODED2,
                         GmApiSkillText(ACT_OFFER_SKILL, concise), TEXT_ARG_END);
        EXPECT_EQ(s, AedCoded(expected)) << concise;
    }
}

TEST_F(ActOfferTest, TextsAreMeasuredAtTheWiderButtonOrFourHundred) {
    for (bool wide : {false, true}) {
        OpenOffer();
        // Only the full button is widened, which is enough because the wider of the two buttons
        // decides.
        if (wide) FramePushHandler(FrameGetChild(offer, ACT_OFFER_CHILD_FULL), AedWideProc, 0);
        for (u32 id : {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE_EXAMPLE, ACT_OFFER_CHILD_FULL_EXAMPLE})
            FramePushHandler(FrameGetChild(offer, id), AedMeasureSpyProc, 0);
        float size[2], button[2];
        const float offered[2] = {1000, 1000};
        FrameCalcSize(button, FrameGetChild(offer, ACT_OFFER_CHILD_FULL), offered);
        if (wide) {
            EXPECT_GE(button[0], 500.0f);
        }
        // Opening the offer may already have measured the texts; clearing here leaves just the
        // widths from the call below.
        g_aedMeasured.clear();
        FrameCalcSize(size, offer, offered);
        // Three entries mean that each text is measured once in a pass.
        ASSERT_EQ(g_aedMeasured.size(), 3u) << wide;
        // With narrow buttons the width is the 400 minimum. With the wide one it is the button's
        // measured width, which may exceed the 500 of its content, so button[0] is compared and
        // not the number.
        for (float w : g_aedMeasured) EXPECT_EQ(w, wide ? button[0] : 400.0f);
        if (wide) {
            EXPECT_GE(size[0], button[0]);
        }
        // The next pass creates an offer with the same child id 7, so this one has to go first.
        FrameDestroy(offer);
    }
}

}  // namespace
