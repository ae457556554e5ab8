// A quest log group in pixels: its header over two quest rows, the first selected (its highlight and
// the light name colour), the second not, drawn by the frame system on the OpenGL executor from art in
// the test's own archive and matched against the golden image beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye). The quests sit in the character module's own quest log.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Game/Info/QuestLog.h"
#include "Text/TextApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 QLG_WIDTH = 240, QLG_HEIGHT = 80;
constexpr u32 QLG_LEFT = 16, QLG_BOTTOM = 16, QLG_SHOT_W = QLG_WIDTH + 32, QLG_SHOT_H = QLG_HEIGHT + 32;
constexpr u32 QLG_FIRST = 5, QLG_SECOND = 6;
// The open/close button's sheet: four 16 x 16 cells (closed, closed hovered, open, open hovered).
constexpr u32 QLG_EXPAND_ART = 193142;
// The string that shows its text argument as it stands.
constexpr u32 QLG_TEXT_AS_IS = 5;

// The highlight: a gold rim two texels wide around a dark amber field.
u32 SelectionTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 15 - x), std::min(y, 15 - y));
    return edge < 2 ? 0xFFE0B040u : 0xFF5A4020u;
}
// The button: a pale square per cell, a dark plus on the closed cells and a dark bar on the open ones.
u32 ExpandTexel(u32 x, u32 y) {
    const u32 cx = x % 16, cy = y % 16, open = y >= 16;
    if (cx < 2 || cy < 2 || cx > 13 || cy > 13) return 0;
    const bool bar = cy >= 7 && cy <= 8 && cx >= 4 && cx <= 11;
    const bool stem = !open && cx >= 7 && cx <= 8 && cy >= 4 && cy <= 11;
    return bar || stem ? 0xFF202020u : 0xFFB0C0D0u;
}

std::u16string AsIs(const char16_t* text) {
    const TextWord* t = TextMakeArgs(QLG_TEXT_AS_IS, TEXT_ARG_STR1, text, TEXT_ARG_END);
    return std::u16string(t, TextGetLength(t) - 1);
}

class QuestLogGlPixelTest : public UiGlArtFixture {
protected:
    QuestLogGlPixelTest() : UiGlArtFixture("questloggl") {}
    void SetUp() override {
        UiGlArtFixture::SetUp();
        if (IsSkipped()) return;
        // The agent and character modules' tables, made in a set of their own and lent to the frames' set.
        for (u32 i = 0; i < 2; ++i) {
            m_keptCreate[i] = PropGetRegisteredCreate(LENT[i]);
            m_keptDestroy[i] = PropGetRegisteredDestroy(LENT[i]);
        }
        AgPropRegister();
        CharCliRegisterSlot();
        m_lender = PropSetCreate(0);
        PropSet* mine = PropGetCurrent();
        for (u32 slot : LENT) {
            PropSetCurrent(m_lender);
            void* value = PropGetValue(slot);
            PropSetCurrent(mine);
            if (!PropGetValue(slot)) {
                PropSetValue(slot, value);
                m_lent.push_back(slot);
            }
        }
        // The header's and the row's forms, as the content kit places them.
        const u32 headerSize[2] = {240, 20};
        const FrameFormRow header[2] = {
            {0, 0, 2, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP, 16, 16},
            {1, 20, 0, 220, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP | FRAME_FORM_RIGHT, 220, 20},
        };
        FrameDefineForm(0, UI_FORM_GROUP_HEADER, headerSize, 2, header);
        const u32 rowSize[2] = {200, 20};
        const FrameFormRow row[2] = {
            {u32(QUEST_ROW_SELECTION), 0, 0, 200, 20,
             FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 200, 20},
            {u32(QUEST_ROW_NAME), 4, 2, 192, 16, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP,
             192, 16},
        };
        FrameDefineForm(0, QUEST_ROW_FORM, rowSize, 2, row);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            for (u32 slot : m_lent) PropSetValue(slot, nullptr);
            if (m_lender) PropSetDestroy(m_lender);
            PropSetCurrent(m_set);
            for (u32 i = 0; i < 2; ++i) {
                PropRegisterCreate(LENT[i], m_keptCreate[i]);
                PropRegisterDestroy(LENT[i], m_keptDestroy[i]);
            }
        }
        UiGlArtFixture::TearDown();
    }
    // A plain quest of the log whose row shows `name`.
    static void AddQuest(u32 id, const char16_t* name) {
        CharCliContext* c = CharCliGetContext();
        const u32 at = c->m_quests.Count();
        c->m_quests.SetCount(at + 1);
        c->m_quests[at].id = id;
        c->m_quests[at].description.Set(AsIs(name).c_str());
    }

    static constexpr u32 LENT[2] = {PROP_SLOT_AGENT, PROP_SLOT_CHARACTER};
    PropSet* m_lender = nullptr;
    std::vector<u32> m_lent;
    PropCreateProc m_keptCreate[2] = {};
    PropDestroyProc m_keptDestroy[2] = {};
};

TEST_F(QuestLogGlPixelTest, AGroupWithASelectedAndAnUnselectedRowMatchesTheGolden) {
    WriteArt(UI_ART_SELECTION, 16, 16, SelectionTexel);
    WriteArt(QLG_EXPAND_ART, 32, 32, ExpandTexel);
    AddQuest(QLG_FIRST, u"Alpha");
    AddQuest(QLG_SECOND, u"Bravo");
    Move(1000, 740);  // the pointer away from the rows
    const std::u16string title = AsIs(u"Ash");
    const QuestGroupParam param = {title.c_str(), 3};
    const u32 group = FrameCreate(parent, 0, 0, QuestEntryGroupProc, reinterpret_cast<uptr>(&param), nullptr);
    const float pos[2] = {QLG_LEFT, QLG_BOTTOM}, size[2] = {QLG_WIDTH, QLG_HEIGHT};
    FrameSetRect(group, pos, size);
    for (const u32 id : {QLG_SECOND, QLG_FIRST}) {
        const QuestLogKey key = {QUEST_KEY_QUEST, id};
        FrameSendMsg(group, QUEST_GROUP_ADD, reinterpret_cast<uptr>(&key), 0);
    }
    const QuestLogKey first = {QUEST_KEY_QUEST, QLG_FIRST};
    FrameSendMsg(group, QUEST_GROUP_SELECT, reinterpret_cast<uptr>(&first), 0);
    // The art loads in the background; the materials wait for their textures.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    Dx9TestFrame::MatchGolden(Shot(0, 0, QLG_SHOT_W, QLG_SHOT_H), QLG_SHOT_W, QLG_SHOT_H, "QuestLogGroupRows.png",
                              "Game/Info/tests/gl");
    FrameDestroy(group);
    Step();
}

}  // namespace
