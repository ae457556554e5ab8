// The agreement dialog over agreement files in a test archive: the language's file, both byte orders,
// missing and empty files, the answers, and the reload on a font-set change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlModelFixture.h"
#include "Engine/Frame/FrInternal.h"
#include "Text/ConstEula.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"

namespace {

// Writes agreement files into a test archive, opens the dialog over them, and reads back the lines
// it paints and the state of its two buttons. A file has to be written before Open or before a
// font-set broadcast, since these are the points where the tests expect it to be read. The helpers
// work on dlg, the dialog opened last, so a test that opens several destroys each one before the
// next.
constexpr u32 AEU_TERRITORY = 2;

// Order 0 writes no mark and cuts each character to its low byte, so it suits only text below
// 0x100. The other orders put the mark first: "AB" becomes FF FE 41 00 42 00 with order 1 and FE
// FF 00 41 00 42 with order 2.
std::vector<u8> AeuBytes(const std::u16string& text, int order /* 0 none, 1 FF FE, 2 FE FF */) {
    std::vector<u8> bytes;
    auto put = [&](char16_t c) {
        const u8 lo = u8(c), hi = u8(c >> 8);
        if (order == 2) {
            bytes.push_back(hi);
            bytes.push_back(lo);
        } else {
            bytes.push_back(lo);
            bytes.push_back(hi);
        }
    };
    if (order == 0) {
        for (char16_t c : text) bytes.push_back(u8(c));
        return bytes;
    }
    put(u'\xFEFF');
    for (char16_t c : text) put(c);
    return bytes;
}

class ActDlgEulaTest : public CtlModelFixture {
protected:
    void TearDown() override {
        TextSetLanguage(0);
        CtlModelFixture::TearDown();
    }
    // The archive finds a file by the id made from its name in the agreement table. The language
    // indexes that table directly and is not checked here.
    void WriteEula(u32 territory, u32 language, const std::vector<u8>& bytes) {
        Write(FileNameToId(ConstEulaGet(territory)->files[language]), bytes);
    }
    u32 Open(u32 territory = AEU_TERRITORY) {
        dlg = Make(ActDlgEulaProc, territory, 0, 0, 0, 300, 400);
        Step();
        return dlg;
    }
    u32 Child(u32 id) { return FrameGetChild(dlg, id); }
    u32 List() {
        // Starting at 0 lets Lines return an empty vector when the view names no content.
        u32 list = 0;
        FrameSendMsg(Child(ACT_EULA_CHILD_TEXT), CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&list));
        return list;
    }
    // The text each line entry paints, in order.
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> out;
        const u32 list = List();
        // Ids count up from 0, and the first one without a child ends the walk. The 10000 merely
        // bounds the loop.
        for (u32 id = 0; list && id < 10000; ++id) {
            const u32 e = CtlFrameListGetChild(list, id);
            if (!e) break;
            // Clearing the entry and stepping makes it paint again, so TextsOf has fresh text to
            // report. One entry may paint several pieces, which are joined.
            FrameClearContent(e);
            Step();
            std::u16string s;
            for (const Seen& t : TextsOf(e)) s += t.text;
            out.push_back(s);
        }
        return out;
    }
    u32 dlg = 0;
};

const std::u16string kAeuText =
    u"These terms bind the player and the publisher alike. Read them to the end before you accept.\n"
    u"Second paragraph of the agreement, long enough to take more than one line.";

TEST_F(ActDlgEulaTest, LanguageTwelveReadsTheLanguageZeroFileAndByteOrdersAgree) {
    TextSetLanguage(12);
    WriteEula(AEU_TERRITORY, 0, AeuBytes(kAeuText, 1));
    Open();
    const std::vector<std::u16string> little = Lines();
    // The text has one line break, so more than two lines prove that a paragraph was wrapped.
    ASSERT_GT(little.size(), 2u);
    EXPECT_EQ(little[0].substr(0, 5), u"These");  // the mark is never shown
    std::u16string joined;
    for (const auto& l : little) joined += l;
    EXPECT_EQ(joined.find(u'\xFEFF'), std::u16string::npos);
    FrameDestroy(dlg);

    WriteEula(AEU_TERRITORY, 0, AeuBytes(kAeuText, 2));
    Open();
    EXPECT_EQ(Lines(), little);
    // Whole lines of a fixed-width font: each no wider than the width less the margin.
    const u32 first = CtlFrameListGetChild(List(), 0);
    const auto size = SizeOf(first);
    EXPECT_LE(size.first, 300.0f - ACT_EULA_MARGIN);
    EXPECT_EQ(size.second, LINE + 2);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
}

TEST_F(ActDlgEulaTest, AnOddByteIsDroppedAndAnUnmarkedFileStopsAtItsFirstZero) {
    // The bytes are FE FF 00 41 00 42 43. The last one has no partner to make a character with and
    // is dropped.
    std::vector<u8> odd = AeuBytes(u"AB", 2);
    odd.push_back(0x43);
    WriteEula(AEU_TERRITORY, 0, odd);
    Open();
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"AB"});
    FrameDestroy(dlg);

    std::vector<u8> zero = AeuBytes(u"Plain", 0);
    zero.push_back(0);
    for (u8 c : std::string("hidden")) zero.push_back(c);
    WriteEula(AEU_TERRITORY, 0, zero);
    Open();
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"Plain"});
}

TEST_F(ActDlgEulaTest, MissingOrEmptyFiles) {
    // No file: nothing shown, both answers open.
    Open(4);
    // Having no list at all counts the same as having an empty one.
    EXPECT_EQ(List() ? CtlFrameListIsEmpty(List()) : 1u, 1u);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_DECLINE)));
    FrameDestroy(dlg);
    // A file without text: only declining is left.
    const std::vector<std::vector<u8>> empty = {
        {0xFF, 0xFE}, {0xFE, 0xFF}, {0xFE, 0xFF, 0x00}, {0x00, 0x41, 0x42}};
    // Two files hold only a mark, one a mark and half a character, and one is unmarked and starts
    // with a zero byte, which ends its text at once.
    for (const auto& bytes : empty) {
        WriteEula(AEU_TERRITORY, 0, bytes);
        Open();
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT))) << bytes.size();
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_DECLINE)));
        EXPECT_TRUE(Lines().empty());
        FrameDestroy(dlg);
    }
}

TEST_F(ActDlgEulaTest, EitherAnswerDisablesBothButtons) {
    WriteEula(AEU_TERRITORY, 0, AeuBytes(u"Short.", 1));
    struct Case {
        u32 button;
        u32 code;
        u32 arg;
    } cases[] = {{ACT_EULA_CHILD_ACCEPT, 6, ConstEulaGet(AEU_TERRITORY)->count},
                 {ACT_EULA_CHILD_DECLINE, 7, 0}};
    for (const Case& c : cases) {
        Open();
        // The result is thrown away on purpose: this uses up the notes of opening, so the
        // comparison below sees the answer alone.
        Notes();
        FrameSendMsg(Child(c.button), CTL_BTN_ACTIVATE, 0, 0);
        Step();
        // Accepting passes on the count from the agreement table, while declining passes 0.
        EXPECT_EQ(Notes(), std::vector<std::string>{Note(dlg, c.code, c.arg)});
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_DECLINE)));
        FrameDestroy(dlg);
    }
}

TEST_F(ActDlgEulaTest, AFontSetChangeReloadsAndLaysOutAgain) {
    WriteEula(AEU_TERRITORY, 0, AeuBytes(u"Old text.", 1));
    Open();
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"Old text."});
    WriteEula(AEU_TERRITORY, 0, AeuBytes(u"New text.", 1));
    const FrameFontSetChanged change = {0, 0};
    FrameBroadcastDeliver(FRAME_MSG_FONT_SET_CHANGED, reinterpret_cast<uptr>(&change), 0);
    Step();
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"New text."});
    // A file that lost its text on the way leaves Accept disabled.
    WriteEula(AEU_TERRITORY, 0, {0xFF, 0xFE});
    FrameBroadcastDeliver(FRAME_MSG_FONT_SET_CHANGED, reinterpret_cast<uptr>(&change), 0);
    Step();
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
}

TEST_F(ActDlgEulaTest, ATerritoryAboveSixIsAFailedCheck) {
    // Seven is the first value past the limit. The empty pattern matches whatever is printed, so
    // only the death of the process counts.
    EXPECT_DEATH(FrameCreate(parent, 0, 0, ActDlgEulaProc, 7, nullptr), "");
}

}  // namespace
