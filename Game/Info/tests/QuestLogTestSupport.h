// The quest log on the headless frame system over the recording back-end: the character and mission
// modules fed by the local test peer's game server on 127.0.0.1, string files written by the test for
// the ids the window shows, and the row form defined here.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Info/QuestLog.h"
#include "Text/ConstSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace questtest {

using QtWords = std::vector<u32>;
// One string file holds every id the window names (73947 the highest).
inline constexpr u32 QT_STRINGS = 74000;
// Texts the server sends: group texts and quest names, as coded strings of these ids.
enum : u32 {
    QT_GROUP_A = 3001,  // "Ash"
    QT_GROUP_B = 3002,  // "Birch"
    QT_NAME_A = 3101,   // "Alpha"
    QT_NAME_B = 3102,   // "Bravo"
    QT_NAME_C = 3103,   // "Charlie"
    QT_LOCATION = 3201,
    QT_DESCRIPTION = 3202,
    QT_TASKS = 3203,
    QT_OBJECTIVE_A = 3301,
    QT_OBJECTIVE_B = 3302,
};
inline constexpr u32 QT_MAP = 7;        // its name is text 60014
inline constexpr u32 QT_OTHER_MAP = 9;  // text 60018
inline constexpr u32 QT_OUTPOST = 0, QT_COMBAT = 1;

inline std::mutex g_logLock;
inline std::vector<std::string> g_log;
inline void QtLogListener(int level, const char16_t* text) {
    if (level < 1) return;
    std::string s = std::to_string(level) + ":";
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log.push_back(s);
}
inline bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_logLock);
    for (const std::string& s : g_log)
        if (s == line) return true;
    return false;
}

inline const std::vector<u8>& QtStringFile() {
    static const std::vector<u8> file = [] {
        std::map<u32, std::vector<u8>> r;
        r[QUEST_TEXT_LITERAL] = TextRecord(u"%str1%");
        r[QUEST_TEXT_NO_DESCRIPTION] = TextRecord(u"-");
        r[QUEST_TEXT_MARKED_NAME] = TextRecord(u"Z %str1%");
        r[QUEST_TEXT_OBJECTIVES] = TextRecord(u"Objectives");
        r[QUEST_TEXT_GROUP_MAP] = TextRecord(u"Map %str1%");
        r[QUEST_TEXT_GROUP_1] = TextRecord(u"Primary");
        r[QUEST_TEXT_GROUP_OTHER] = TextRecord(u"Other %str1%");
        r[QUEST_TEXT_GROUP_2] = TextRecord(u"Second %str1%");
        r[QUEST_TEXT_LOCATION_ONE] = TextRecord(u"At %str1%");
        r[QUEST_TEXT_LOCATION_BOTH] = TextRecord(u"At %str1% in %str2%");
        r[QT_GROUP_A] = TextRecord(u"Ash");
        r[QT_GROUP_B] = TextRecord(u"Birch");
        r[QT_NAME_A] = TextRecord(u"Alpha");
        r[QT_NAME_B] = TextRecord(u"Bravo");
        r[QT_NAME_C] = TextRecord(u"Charlie");
        r[QT_LOCATION] = TextRecord(u"Hill");
        r[QT_DESCRIPTION] = TextRecord(u"Long story");
        r[QT_TASKS] = TextRecord(u"{s}Go north{sc}Find the well");
        r[QT_OBJECTIVE_A] = TextRecord(u"Hold the gate");
        r[QT_OBJECTIVE_B] = TextRecord(u"Light the beacon");
        r[ConstMissionGet(QT_MAP)->nameTextId] = TextRecord(u"Brook");
        r[ConstMissionGet(QT_OTHER_MAP)->nameTextId] = TextRecord(u"Ford");
        return StringFile(QT_STRINGS, r);
    }();
    return file;
}

// The row form as the content kit writes it into the form file: the highlight over the whole row, the
// name beside a small margin.
inline void QtDefineRowForm() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    const u32 design[2] = {200, 20};
    const FrameFormRow rows[2] = {
        {u32(QUEST_ROW_SELECTION) | FRAME_FORM_CHILD_ID, 0, 0, 200, 20,
         FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 200, 20},
        {u32(QUEST_ROW_NAME) | FRAME_FORM_CHILD_ID, 4, 2, 192, 16, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 192, 16},
    };
    FrameDefineForm(0, QUEST_ROW_FORM, design, 2, rows);
}

class QuestFixture : public charpeer::CharPeerTest {
protected:
    void RegisterModule() override { MsCliRegister(); }

    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_logLock);
            g_log.clear();
        }
        LogAddListener(QtLogListener);
        InTask([this] {
            // The file access belongs to the task's text context.
            m_files = new MemFiles;
            TextSetFileSource(&MemFiles::OnRequest, QT_STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = QtStringFile();
            FrameSetScreenSize(1280, 1024);
            QtDefineRowForm();
        });
        EnterMap(QT_MAP, QT_OUTPOST);
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_window)) FrameDestroy(m_window);
        });
        RunTask(3);
        LogRemoveListener(QtLogListener);
        charpeer::CharPeerTest::TearDown();
        delete m_files;
    }

    // 418: the character is on `map` in an instance of that type.
    void EnterMap(u32 map, u32 instanceType) {
        Deliver({418, 1, map, instanceType, 1, 0, 0, 0, 0, 0, 0, 0, 0, uptr(u"Ann")});
    }
    // A coded string of a text id as the server sends it.
    std::u16string Coded(u32 id) {
        std::u16string s;
        InTask([&] {
            const TextWord* t = TextMake(id);
            s.assign(t, TextGetLength(t) - 1);
        });
        return s;
    }
    // 80: a quest that is not the active one; `group` and `name` are text ids, 0 for none.
    void Quest(u32 id, u32 flags, u32 group, u32 name, u32 location = 0, u32 map = QUEST_NO_MAP) {
        const std::u16string g = group ? Coded(group) : u"", n = name ? Coded(name) : u"",
                              l = location ? Coded(location) : u"";
        Deliver({80, id, flags, uptr(g.c_str()), uptr(n.c_str()), uptr(l.c_str()), map});
    }
    // 73: the active quest with its marker.
    void ActiveQuest(u32 id, u32 flags, u32 group, u32 name, bool placed) {
        const std::u16string g = group ? Coded(group) : u"", n = name ? Coded(name) : u"";
        const f32 inf = std::numeric_limits<f32>::infinity();
        const f32 x = placed ? 10.0f : inf, y = placed ? 20.0f : inf;
        Deliver({73, id, charpeer::Bits(x), charpeer::Bits(y), 0, QT_MAP, flags, uptr(g.c_str()), uptr(n.c_str()),
                 uptr(u""), QUEST_NO_MAP});
    }
    // 76: the details of a quest (description and tasks, text ids or 0).
    void Details(u32 id, u32 description, u32 tasks) {
        const std::u16string d = description ? Coded(description) : u"", t = tasks ? Coded(tasks) : u"";
        Deliver({76, id, uptr(d.c_str()), uptr(t.c_str())});
    }
    void Objective(u32 id, u32 flags, u32 text) {
        const std::u16string t = Coded(text);
        Deliver({188, id, flags, uptr(t.c_str())});
    }

    u32 Open(float width = 400, float height = 600) {
        InTask([&] {
            m_window = FrameCreate(0, 0, 77, QuestLogProc, 0, nullptr);
            const float pos[2] = {10, 10}, size[2] = {width, height};
            FrameSetRect(m_window, pos, size);
        });
        Settle();
        return m_window;
    }
    void Close() {
        InTask([&] { FrameDestroy(m_window); });
        m_window = 0;
    }
    // Lets decodes arrive and layouts run.
    void Settle() {
        for (int i = 0; i < 4; ++i) {
            RunTask(1);
            InTask([] {
                TextPump(0);
                FrameLayoutPass();
            });
        }
    }

    // ---- Reading the window (in the task) ----
    static u32 ListOf(u32 window) {
        return FrameGetChild(CtlViewGetContent(FrameGetChild(window, QUEST_LOG_LIST_VIEW)), 0);
    }
    static QtWords Children(u32 list) {
        // In sibling order, which is the list's: task lines share child id 0, so no walk by id.
        QtWords out;
        if (!list) return out;
        for (u32 c = FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0); c; c = FrameGetRelative(list, FRAME_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }
    static std::u16string Shown(u32 frame, u32 code) {
        Array<char16_t> text{64};
        FrameSendMsg(frame, code, 0, reinterpret_cast<uptr>(&text));
        return text.Count() ? std::u16string(text.Data()) : std::u16string();
    }
    static QuestLogKey Selected(u32 window) {
        QuestLogKey key = QUEST_KEY_NO_ROW;
        FrameSendMsg(FrameGetChild(window, QUEST_LOG_LIST_VIEW), QUEST_LIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&key));
        return key;
    }
    static u32 Pane(u32 window) {
        return CtlViewGetContent(FrameGetChild(window, QUEST_LOG_DETAIL_VIEW));
    }
    static QuestLogKey PaneKey(u32 window) {
        QuestLogKey key = QUEST_KEY_NO_ROW;
        if (const u32 pane = Pane(window)) FrameSendMsg(pane, QUEST_PANE_GET_KEY, 0, reinterpret_cast<uptr>(&key));
        return key;
    }
    // Every row as (group title, row id, row name) in shown order.
    struct Row {
        std::u16string group;
        u32 id;
        std::u16string name;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Rows() {
        std::vector<Row> out;
        InTask([&] {
            for (u32 g : Children(ListOf(m_window))) {
                const std::u16string title = Shown(g, QUEST_GROUP_GET_TITLE);
                for (u32 r : Children(FrameGetChild(g, QUEST_GROUP_ROWS)))
                    out.push_back({title, FrameGetChildId(r), Shown(r, QUEST_ROW_GET_SHOWN)});
            }
        });
        return out;
    }
    // A press of the first button on a frame.
    void Press(u32 frame) {
        InTask([&] {
            const FrameMouseMsg m = {0, 1, 5, 5, 0, 0, 0};
            FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
        });
        Settle();
    }
    u32 RowOf(u32 rowId) {
        u32 found = 0;
        InTask([&] {
            for (u32 g : Children(ListOf(m_window)))
                if (const u32 r = FrameGetChild(FrameGetChild(g, QUEST_GROUP_ROWS), rowId)) found = r;
        });
        return found;
    }
    // Flushes what the task sent and lets the peer answer 12: everything sent before has arrived.
    void Sync() {
        InTask([] {
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        ASSERT_TRUE(server.Send({12}));
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
    }
    std::vector<QtWords> Sent(u32 code, u32 fields) {
        Sync();
        std::vector<QtWords> out;
        for (const LocalPeerMessage& m : server.Messages())
            if (m.code == code) {
                QtWords w;
                for (u32 i = 0; i < fields; ++i) w.push_back(m.U32(i));
                out.push_back(w);
            }
        return out;
    }

    u32 m_window = 0;
    MemFiles* m_files = nullptr;
};

// The coded string of a tooltip set with the text tooltip.
inline clitest::Decoded TipOf(u32 frame) {
    const FrameTooltip* t = FrameFromId(frame)->input.tooltip;
    if (!t || t->proc != UiTipProc || t->copySize < sizeof(UiTipParam)) return {};
    return clitest::DecodeCoded(reinterpret_cast<const UiTipParam*>(t + 1)->text);
}

}  // namespace questtest
