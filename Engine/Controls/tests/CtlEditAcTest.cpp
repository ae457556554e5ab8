// The edit control with auto-completion: the word list (ids kept across updates, ASCII case folded,
// bounded walk over server data), completion while typing, the arrow keys, the pop-up's life (focus,
// clicks) and its place under or over the field.
#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 OPEN_ON_FOCUS = CTL_EDITAC_STYLE_OPEN_ON_FOCUS;

class CtlEditAcTest : public CtlFixture {
protected:
    u32 Edit(u32 style, float y = 500) {
        const u32 e = Make(CtlEditAutoCompleteProc, 0, style, 100, y, 200, 30);
        Notes();
        return e;
    }
    // The words, each ended by 0, as one run.
    static void Words(u32 e, const std::vector<std::u16string>& words) {
        std::u16string run;
        for (const auto& w : words) run += w + u'\0';
        CtlEditAutoCompleteSetWords(e, run.data(), u32(run.size()));
    }
    static std::u16string Text(u32 e) {
        char16_t buffer[256];
        CtlEditGetText(e, 256, buffer);
        return buffer;
    }
    void Type(const std::u16string& s) {
        for (char16_t c : s) {
            Queue(13, {c, 0, 0});
            Step();
        }
    }
    static u32 Popup(u32 e) {
        const u32 p = FrameGetChild(e, CTL_EDITAC_POPUP_ID);
        return p && !FrameIsClosing(p) ? p : 0;
    }
    static u32 List(u32 e) { return Popup(e) ? CtlViewGetContent(Popup(e)) : 0; }
    // The texts of the shown entries, in list order.
    static std::vector<std::u16string> Shown(u32 e) {
        std::vector<std::u16string> out;
        const u32 list = List(e);
        if (!list) return out;
        u32 frame = 0, id = 0;
        CtlFrameListWalkShown(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
        while (frame) {
            Array<char16_t> text;
            CtlTextSelectableGetText(frame, &text);
            text.Push(0);
            out.emplace_back(text.Data());
            CtlFrameListWalkShown(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
        }
        return out;
    }
    // The entry's child id (the word's id) by its text; ~0 when none.
    static u32 IdOf(u32 e, const std::u16string& word) {
        const u32 list = List(e);
        for (u32 id = 0; id < 64; ++id) {
            const u32 child = list ? CtlFrameListGetChild(list, id) : 0;
            if (!child) continue;
            Array<char16_t> text;
            CtlTextSelectableGetText(child, &text);
            text.Push(0);
            if (word == text.Data()) return id;
        }
        return ~0u;
    }
    static bool Selected(u32 e) {
        u32 id = 0;
        return List(e) && CtlSelListGetSelection(List(e), &id);
    }
};

TEST_F(CtlEditAcTest, WordListsKeepIdsAndFoldAsciiCase) {
    const u32 e = Edit(OPEN_ON_FOCUS);
    Words(e, {u"Kaya", u"Karl", u"Zed"});
    FrameSetFocus(e);
    Step();
    ASSERT_TRUE(Popup(e));
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Karl", u"Kaya", u"Zed"}));  // every word, sorted
    const u32 karl = IdOf(e, u"Karl"), kaya = IdOf(e, u"Kaya"), zed = IdOf(e, u"Zed");
    const u32 karlFrame = CtlFrameListGetChild(List(e), karl);

    Words(e, {u"Zed", u"Kaya", u"Karl"});  // the same list again
    EXPECT_EQ(IdOf(e, u"Karl"), karl);
    EXPECT_EQ(IdOf(e, u"Kaya"), kaya);
    EXPECT_EQ(IdOf(e, u"Zed"), zed);
    EXPECT_EQ(CtlFrameListGetChild(List(e), karl), karlFrame);  // the entry itself stays

    Words(e, {u"KARL", u"zed", u"Mo"});  // case differences are the same word; Kaya is gone
    Step();
    EXPECT_EQ(IdOf(e, u"Karl"), karl);
    EXPECT_EQ(IdOf(e, u"Kaya"), ~0u);
    EXPECT_EQ(IdOf(e, u"Zed"), zed);
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Karl", u"Mo", u"Zed"}));
    Words(e, {u"\u00c9mile", u"\u00e9mile"});  // only ASCII letters fold
    Step();
    EXPECT_EQ(Shown(e).size(), 2u);
}

TEST_F(CtlEditAcTest, TheWalkStopsAtTheGivenLength) {
    const u32 e = Edit(OPEN_ON_FOCUS);
    // No terminator after the last word within the length; a stray surrogate and a low control.
    static constexpr char16_t RUN[] = u"ab\0\0\xd800x\0\x01q\0Karl";
    const std::u16string run(RUN, sizeof RUN / sizeof RUN[0] - 1);
    CtlEditAutoCompleteSetWords(e, run.data(), u32(run.size()) - 2);
    FrameSetFocus(e);
    Step();
    auto shown = Shown(e);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"\x01q", u"Ka", u"ab", u"\xd800x"}));
    CtlEditAutoCompleteSetWords(e, nullptr, 5);  // no words at all
    EXPECT_TRUE(Shown(e).empty());
}

TEST_F(CtlEditAcTest, TypingCompletesWithTheFirstShownWord) {
    const u32 e = Edit(0);
    Words(e, {u"Kaya", u"Karl", u"Bob"});
    FrameSetFocus(e);
    Type(u"k");
    EXPECT_EQ(Text(e), u"Karl");
    Type(u"a");  // replaces the selected completion
    EXPECT_EQ(Text(e), u"Karl");
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Karl", u"Kaya"}));
    Type(u"y");  // only "rl" was selected: now Kaya completes
    EXPECT_EQ(Text(e), u"Kaya");
    Type(u"q");  // no word begins so: every entry hidden, nothing completed
    EXPECT_EQ(Text(e), u"Kayq");
    EXPECT_TRUE(Shown(e).empty());
    EXPECT_TRUE(Popup(e));
}

TEST_F(CtlEditAcTest, DeletingDoesNotCompleteAndClearsTheSelection) {
    const u32 e = Edit(0);
    Words(e, {u"Kaya", u"Karl"});
    FrameSetFocus(e);
    Type(u"k");
    Tap(KEY_DOWN);
    EXPECT_TRUE(Selected(e));
    EXPECT_EQ(Text(e), u"Karl");
    // An arrow's text is no change of the typed one: against "k" this is typing forward.
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), u"Karl");
    Tap(KEY_BACKSPACE);  // the completed "l" goes: shorter, so no completion
    EXPECT_EQ(Text(e), u"Kar");
    EXPECT_FALSE(Selected(e));
    Tap(KEY_BACKSPACE);
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), u"K");
    EXPECT_EQ(Shown(e).size(), 2u);
    Tap(KEY_BACKSPACE);  // empty without the open-on-focus style: the pop-up closes
    EXPECT_EQ(Text(e), u"");
    EXPECT_FALSE(Popup(e));
}

TEST_F(CtlEditAcTest, ArrowsStepThroughShownEntriesAndRestoreTheTypedText) {
    const u32 e = Edit(OPEN_ON_FOCUS);
    Words(e, {u"Kaya", u"Karl", u"Bob"});
    FrameSetFocus(e);
    Step();
    Tap(KEY_DOWN);
    EXPECT_EQ(Text(e), u"Bob");
    Tap(KEY_UP);  // past the top: back to what was typed
    EXPECT_EQ(Text(e), u"");
    EXPECT_FALSE(Selected(e));
    Tap(KEY_UP);  // nothing selected: the last entry
    EXPECT_EQ(Text(e), u"Kaya");

    const u32 typed = Edit(0, 300);
    Words(typed, {u"Kaya", u"Karl", u"Bob"});
    FrameSetFocus(typed);
    Type(u"k");  // shows Karl and Kaya
    EXPECT_EQ(Text(typed), u"Karl");
    Tap(KEY_DOWN);
    Tap(KEY_DOWN);
    EXPECT_EQ(Text(typed), u"Kaya");
    Tap(KEY_DOWN);  // past the last: the typed text
    EXPECT_EQ(Text(typed), u"k");
    EXPECT_FALSE(Selected(typed));
}

TEST_F(CtlEditAcTest, FocusOpensAndClosesThePopup) {
    const u32 plain = Edit(0, 300);
    const u32 e = Edit(OPEN_ON_FOCUS);
    Words(e, {u"Kaya", u"Karl"});
    Words(plain, {u"Kaya"});
    FrameSetFocus(plain);
    Step();
    EXPECT_FALSE(Popup(plain));  // without the style, focus alone opens nothing
    FrameSetFocus(e);
    Step();
    EXPECT_EQ(Shown(e).size(), 2u);
    FrameSetFocus(plain);
    Step();
    EXPECT_FALSE(Popup(e));
}

TEST_F(CtlEditAcTest, ClickingAnEntryTakesItsTextSelectsAllAndCloses) {
    const u32 e = Edit(OPEN_ON_FOCUS);
    Words(e, {u"Kaya", u"Karl"});
    FrameSetFocus(e);
    Step();
    const u32 kaya = CtlFrameListGetChild(List(e), IdOf(e, u"Kaya"));
    ASSERT_TRUE(kaya);
    float at[2];
    const float inside[2] = {5, 5};
    FrameMapPoint(at, kaya, inside, 0);
    Click(at[0], at[1]);
    EXPECT_EQ(Text(e), u"Kaya");
    EXPECT_FALSE(Popup(e));
    Type(u"z");  // the whole text was selected
    EXPECT_EQ(Text(e), u"z");
}

TEST_F(CtlEditAcTest, ThePopupOpensUnderTheFieldOrOverItAtTheScreenBottom) {
    for (const float y : {500.0f, 20.0f}) {
        SCOPED_TRACE(y);
        const u32 e = Edit(OPEN_ON_FOCUS, y);
        Words(e, {u"Kaya", u"Karl"});
        FrameSetFocus(e);
        Step();
        Step();
        ASSERT_TRUE(Popup(e));
        float field[2], popup[2];
        const float origin[2] = {0, 0};
        FrameMapPoint(field, e, origin, 0);
        FrameMapPoint(popup, Popup(e), origin, 0);
        float size[2];
        FrameGetGeometry(Popup(e), nullptr, size, nullptr, nullptr);
        EXPECT_EQ(size[0], 200);
        if (y > 100) EXPECT_FLOAT_EQ(popup[1] + size[1], field[1]);  // its top at the field's bottom
        else EXPECT_FLOAT_EQ(popup[1], field[1] + 30);               // its bottom at the field's top
        FrameDestroy(e);
        Step();
    }
}

}  // namespace
