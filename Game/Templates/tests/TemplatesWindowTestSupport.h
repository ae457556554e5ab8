// The template list and save window tests: the skill windows' fixture (the character module fed by
// the local test peer on 127.0.0.1, a string file of no strings), the account module's template
// store on a temporary home folder holding the files the test writes, and an owner frame that
// records what the list and the chat tell.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Acct/AcctCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/UiMsgIds.h"
#include "Game/Skill/tests/GmSkDialogTestSupport.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesList.h"
#include "Os/tests/InTestHome.h"

namespace templwin {

namespace fs = std::filesystem;

constexpr u32 ME = gmskdlg::OWN;  // the controlled character
constexpr u32 PRIMARY = 3, SECONDARY = 5, OTHER = 4;

// What the owner frame heard: list notifications and chat lines.
struct Told {
    u32 child;
    u32 code;
    uptr arg;
    TemplatesListSelection selection;  // for notification 8
};
inline std::vector<Told> g_told;
inline std::vector<std::pair<u32, std::u16string>> g_chat;  // channel, coded line
inline std::vector<u32> g_changed;                          // template ids of 0x10000005

inline u32 OwnerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        Told t{n->childId, n->code, n->arg, {}};
        if (n->code == TEMPLLIST_NOTIFY_SELECTED && n->data)
            t.selection = *reinterpret_cast<const TemplatesListSelection*>(n->data);
        g_told.push_back(t);
        return 0;
    }
    if (msg->code == UI_MSG_CHAT_TEXT) {
        const auto* c = reinterpret_cast<const CtChatText*>(value);
        g_chat.push_back({c->channel, std::u16string(c->text, TextGetLength(c->text) - 1)});
        return 0;
    }
    if (msg->code == UI_MSG_TEMPLATE_CHANGED) {
        g_changed.push_back(u32(value));
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

struct TemplWorld {
    bool observing = false;
    u32 instance = 0;
};
inline TemplWorld g_world;

class TemplatesWindowTest : public gmskdlg::SkDialogTest {
protected:
    void SetUp() override {
        InTestInit();
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        AcctCliRegisterSlot();
        ItemCliRegister();
        clitest::MirrorTablesOnce(ItemCliSendTable, ItemCliRecvTable);
        g_told.clear();
        g_chat.clear();
        g_changed.clear();
        g_world = {};
        gmskdlg::SkDialogTest::SetUp();
        m_world = TemplatesWorldNow();
        m_world.observing = [] { return g_world.observing; };
        m_world.instanceType = [] { return g_world.instance; };
        InTask([this] {
            TemplatesSetWorldForTest(&m_world);
            m_owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
            for (u32 code : {UI_MSG_CHAT_TEXT, u32{UI_MSG_TEMPLATE_CHANGED}}) FrameSubscribe(m_owner, code);
            const float pos[2] = {0, 0}, size[2] = {400, 500};
            FrameSetRect(m_owner, pos, size);
        });
        Deliver({184, ME, PRIMARY, SECONDARY, 0});
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_owner)) FrameDestroy(m_owner);
            TemplatesSetWorldForTest(nullptr);
        });
        gmskdlg::SkDialogTest::TearDown();
        ItemCliUnregister();
        unsetenv("XDG_DATA_HOME");
    }

    // A template file below the kind's folder ("A/B/Name.txt").
    void Write(const std::string& relative, const std::string& content, u32 kind = 0) {
        const fs::path p = (kind ? equipment : skills) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string Code(const SkillTemplate& t) {
        Array<char16_t> code;
        AcctTemplateSkillsToText(&t, &code);
        return std::string(code.begin(), code.end() - 1);
    }
    static SkillTemplate Skills(u32 primary) {
        SkillTemplate t{};
        t.primary = primary;
        return t;
    }
    void WriteSkills(const std::string& relative, u32 primary = PRIMARY) {
        Write(relative, Code(Skills(primary)));
    }

    // The list as a window holds it: child 5 of the owner frame.
    u32 MakeList(u32 type) {
        return Read<u32>([&] {
            const u32 list = FrameCreate(m_owner, 0, 5, TemplatesListProc, 0, nullptr);
            FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, type, 0);
            FrameLayoutPass();
            return list;
        });
    }
    u32 Entries(u32 list) {
        return Read<u32>([&] { return TemplatesListEntries(list); });
    }
    // The shown names in list order: ".." for the parent, a folder's last part, a template's name.
    std::vector<std::u16string> Names(u32 list) {
        return Read<std::vector<std::u16string>>([&] {
            std::vector<std::u16string> out;
            const u32 entries = TemplatesListEntries(list);
            for (u32 f = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); f;
                 f = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, f)) {
                Array<char16_t> name;
                FrameSendMsg(f, CTL_TEMPLENTRY_GET_NAME, 0, reinterpret_cast<uptr>(&name));
                out.push_back(TemplatesPathLastPart(name.Data()));
            }
            return out;
        });
    }
    // The child id of the entry shown with the name, 0xFFFFFFFF when none.
    u32 ChildOf(u32 list, const std::u16string& shown) {
        return Read<u32>([&] {
            const u32 entries = TemplatesListEntries(list);
            for (u32 f = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); f;
                 f = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, f)) {
                Array<char16_t> name;
                FrameSendMsg(f, CTL_TEMPLENTRY_GET_NAME, 0, reinterpret_cast<uptr>(&name));
                if (shown == TemplatesPathLastPart(name.Data())) return FrameGetChildId(f);
            }
            return 0xFFFFFFFFu;
        });
    }
    TemplatesListSelection Selection(u32 list) {
        return Read<TemplatesListSelection>([&] {
            TemplatesListSelection s = {99, 99};
            FrameSendMsg(list, CTL_TEMPLLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&s));
            return s;
        });
    }
    void Select(u32 list, u32 index, u32 isTemplate) {
        InTask([&] {
            const TemplatesListSelection s = {index, isTemplate};
            FrameSendMsg(list, CTL_TEMPLLIST_SELECT, reinterpret_cast<uptr>(&s), 0);
        });
    }
    u32 Send(u32 frame, u32 code, uptr value = 0) {
        return Read<u32>([&] { return FrameSendMsg(frame, code, value, 0); });
    }
    std::u16string Folder(u32 list) {
        return Read<std::u16string>([&] {
            Array<char16_t> folder;
            FrameSendMsg(list, CTL_TEMPLLIST_GET_FOLDER, 0, reinterpret_cast<uptr>(&folder));
            return std::u16string(folder.Data());
        });
    }
    TemplatesListState State(u32 list) {
        return Read<TemplatesListState>([&] { return TemplatesListStateOf(list); });
    }
    // The template id of a store path, 0 when the store has none.
    u32 IdOf(const std::u16string& path, u32 kind = 0) {
        return Read<u32>([&] {
            for (u32 cursor = 0; AcctCliTemplateEnum(kind, 0, &cursor);)
                if (path == AcctCliTemplateGetPath(cursor)) return cursor;
            return 0u;
        });
    }
    u32 FolderIdOf(const std::u16string& path, u32 kind = 0) {
        return Read<u32>([&] {
            for (u32 cursor = 0; AcctCliTemplateFolderEnum(kind, &cursor);)
                if (path == AcctCliTemplateFolderPath(cursor)) return cursor;
            return 0u;
        });
    }
    // The file layer writes on its own threads: waits until the file is there.
    static bool Appears(const fs::path& p) {
        for (int i = 0; i < 5000; ++i) {
            if (fs::is_regular_file(p)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    InTestHome home{"templwin"};
    const fs::path skills = fs::path(home.path) / "Vantreth" / "Templates" / "Skills";
    const fs::path equipment = fs::path(home.path) / "Vantreth" / "Templates" / "Equipment";
    TemplatesWorld m_world{};
    u32 m_owner = 0;
};

}  // namespace templwin
