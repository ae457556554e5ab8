// The skill windows' tests: the character module fed by the local test peer's game server on
// 127.0.0.1, a string file of no strings for the texts, the windows made as the game view makes
// them (the window procedure under the dialog's) and the requests read at the peer.
#pragma once
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkDialogs.h"
#include "Game/Skill/GmSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace gmskdlg {

constexpr u32 OWN = 30;  // the controlled character
constexpr u32 STRINGS = 64;
constexpr u32 SYNC = 92;  // a request without fields that marks what came before it

class SkDialogTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        m_files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            GmSkSetWorldForTest(nullptr);
            GmSkListContextReset();
            FrameSetScreenSize(1280, 1024);
        });
        MakeControlled(OWN);
    }
    void TearDown() override {
        InTask([this] {
            for (u32 f : m_windows)
                if (FrameIsValid(f)) FrameDestroy(f);
            GmSkListContextReset();
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        delete m_files;
    }

    // A window as the game view opens it: its procedure with the record, the dialog above it.
    u32 Open(FrameProc proc, const void* record, const char16_t* name) {
        u32 f = 0;
        InTask([&] {
            f = FrameCreate(0, 0x20, 0, proc, reinterpret_cast<uptr>(record), name);
            if (FrameIsValid(f)) {
                FramePushHandler(f, UiCtlDlgProc, 0);
                const float pos[2] = {10, 10}, size[2] = {600, 700};
                FrameSetRect(f, pos, size);
                FrameLayoutPass();
            }
        });
        m_windows.push_back(f);
        return f;
    }
    bool Alive(u32 f) {
        return Read<bool>([f] { return FrameIsValid(f); });
    }
    u32 Child(u32 f, u32 id) {
        return Read<u32>([&] { return FrameGetChild(f, id); });
    }
    bool Enabled(u32 f, u32 id) {
        return Read<bool>([&] { return FrameIsEnabled(FrameGetChild(f, id)); });
    }
    // A child's place in the window's content after a layout pass: x, y, width, height.
    std::vector<float> Box(u32 f, u32 id) {
        return Read<std::vector<float>>([&] {
            FrameLayoutPass();
            float pos[2] = {}, size[2] = {};
            FrameGetGeometry(FrameGetChild(f, id), pos, size, nullptr, nullptr);
            return std::vector<float>{pos[0], pos[1], size[0], size[1]};
        });
    }
    // The window's content size.
    std::vector<float> Content(u32 f) {
        return Read<std::vector<float>>([&] {
            const FrameRect r = FrameGetContentRect(f);
            return std::vector<float>{r.right - r.left, r.top - r.bottom};
        });
    }
    // A child's notification to the window, as a button or list sends it.
    void Notify(u32 f, u32 child, u32 code, uptr data = 0) {
        InTask([&] { FrameNotifyParent(FrameGetChild(f, child), code, 0, data); });
    }
    void Select(u32 list, u32 skill) {
        InTask([&] { FrameSendMsg(list, CTL_SKLIST_SELECT_SKILL, skill, 0); });
    }
    GmSkListEntry Selection(u32 list) {
        return Read<GmSkListEntry>([&] {
            GmSkListEntry e = {};
            FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&e));
            return e;
        });
    }
    // The entry of a skill in a list: its flags, or -1 when the list does not hold it.
    i32 FlagsOf(u32 list, u32 skill) {
        return Read<i32>([&] {
            u32 count = 0;
            FrameSendMsg(list, CTL_SKLIST_COUNT, skill, reinterpret_cast<uptr>(&count));
            if (!count) return -1;
            const u32 groups = GmCtlSkListGroups(list);
            for (u32 g = FrameGetRelative(groups, FRAME_REL_FIRST_CREATED, 0); g;
                 g = FrameGetRelative(groups, FRAME_REL_NEXT_CREATED, g)) {
                const u32 entries = FrameGetChild(g, GM_SKGROUP_LIST);
                for (u32 e = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); e;
                     e = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, e)) {
                    const GmCtlSkEntryState s = GmCtlSkEntryStateOf(e);
                    if (s.skill == skill) return i32(s.flags);
                }
            }
            return -2;
        });
    }
    // Everything sent so far has reached the peer: the fields of each message of `code` since `from`.
    std::vector<std::vector<u32>> SentSince(u32 code, u32 from, u32 fields) {
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(SYNC, before + 1));
        std::vector<std::vector<u32>> out;
        u32 seen = 0;
        for (const LocalPeerMessage& m : server.Messages()) {
            if (m.code != code || seen++ < from) continue;
            std::vector<u32> w;
            for (u32 i = 0; i < fields; ++i) w.push_back(m.U32(i));
            out.push_back(w);
        }
        return out;
    }
    // The character learns a skill: the server's message, heard by the windows as 0x10000051.
    void Learn(u32 skill) { Deliver({221, skill, 1}); }

    MemFiles* m_files = nullptr;
    std::vector<u32> m_windows;
};

// Skills of the table that are neither the given ones nor special: plain, of a profession.
inline u32 PlainSkill(u32 after = 0) {
    return charpeer::FindSkill([](const ConstSkill& s) { return s.profession >= 1 && s.profession <= 10; }, after);
}

}  // namespace gmskdlg
