// The feat board's label on the character and mission modules fed by the local test peer's game server
// on 127.0.0.1: opened for an agent in view, the window takes that agent's name; for no agent or one
// that is not there it keeps none. Message 144 is read at the peer.
#include <string>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/FeatBoard.h"
#include "Text/ConstWorld.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace feat_board_label_test {

constexpr u32 STRINGS = 64;
constexpr u32 NAME_TEXT = 40;  // "Wren"
constexpr u32 OWN = 30, NPC = 31, NOBODY = 99;
constexpr u32 NPC_INDEX = 2, NPC_REF = 0x20000000;

class FeatBoardLabelTest : public charpeer::CharPeerTest {
protected:
    void RegisterModule() override { MsCliRegister(); }

    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        InTask([this] {
            m_files = new MemFiles;
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            TextSetLanguage(0);
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {{NAME_TEXT, TextRecord(u"Wren")}});
            FrameSetScreenSize(1280, 1024);
        });
        MakeControlled(OWN);
        // An NPC in view whose name is the coded string of NAME_TEXT.
        std::u16string coded;
        InTask([&] {
            const TextWord* t = TextMake(NAME_TEXT);
            coded.assign(t, TextGetLength(t) - 1);
        });
        Deliver({86, NPC_INDEX, 0, 0, 0, 0, 0, 0, 0, uptr(coded.c_str())});
        AgCreate a;
        a.id = NPC;
        a.typeData = NPC_REF + NPC_INDEX;
        DeliverAgent(a);
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_board)) FrameDestroy(m_board);
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        delete m_files;
    }

    // A new board opened by 0x10000042 {agent, 3}; its label once the texts are decoded.
    std::u16string OpenFor(u32 agent) {
        InTask([this, agent] {
            if (FrameIsValid(m_board)) FrameDestroy(m_board);
            m_board = FrameCreate(0, 0, 7, FeatBoardProc, 0, nullptr);
            const float at[2] = {0, 0}, size[2] = {400, 500};
            FrameSetRect(m_board, at, size);
            const u32 words[2] = {agent, CATEGORY};
            FrameBroadcast(UI_MSG_OPEN_FEAT_BOARD, reinterpret_cast<uptr>(words), 0);
        });
        for (int i = 0; i < 4; ++i) {
            RunTask(1);
            InTask([] { TextPump(32); });
        }
        std::u16string label;
        InTask([&] { label = FrameGetLabel(m_board); });
        return label;
    }

    static constexpr u32 CATEGORY = 3;
    MemFiles* m_files = nullptr;
    u32 m_board = 0;
};

TEST_F(FeatBoardLabelTest, TheLabelIsTheAgentsNameOnlyWhenTheAgentIsThere) {
    ASSERT_TRUE(Read<bool>([] { return AgIsAgentPresent(NPC) != 0; }));
    const struct {
        u32 agent;
        std::u16string label;
    } cases[] = {{NPC, u"Wren"}, {0, u""}, {NOBODY, u""}};
    u32 asked = server.CountOf(144);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        EXPECT_EQ(OpenFor(c.agent), c.label);
        // Every opening takes the category and asks for its first tab.
        EXPECT_EQ(Read<u32>([this] { return FeatBoardGetCategory(m_board); }), CATEGORY);
        ++asked;
        LocalPeerMessage m;
        ASSERT_TRUE(PeerGot(144, asked, &m));
        EXPECT_EQ(m.U32(0), CATEGORY);
        EXPECT_EQ(m.U32(1), 0u);
    }
}

}  // namespace feat_board_label_test
