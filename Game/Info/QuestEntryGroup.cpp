// A group of the quest log: a collapsible header over a selectable list of rows, and the open states
// of all groups by title, kept for the whole run.
#include <cstdlib>
#include <new>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Runs one titled group: a header that opens and closes it and a sorted list of rows below. Keys
// of the quest log are turned into child ids by QuestRowId and back by KeyOfRow, so the list
// itself carries the identity of each row. Orders from the parent arrive through Message, while
// events from the header and the list go up through ChildNotify. Whether a group is open is kept
// by title in a hash table shared by all groups, so a group made later with the same title starts
// in the same state.
constexpr u32 TITLE_STEP = 128;
constexpr u32 STATES_BUCKETS = 8;
constexpr u32 STATES_LIMIT = 1024;
// Frames between a group and the window whose layout its size change reaches: the group list, the
// quest list, the view's clip and the view.
constexpr u32 LAYOUT_PARENTS = 4;

// ---- Open states ----

struct StateRecord {
    // The table links records through this member; its offset is given to HashInitialize.
    HashNode node;
    char16_t* title;  // a heap copy of the coded title
    // 1 for open, 0 for collapsed; a title seen for the first time starts at 1.
    u32 open;
};

// Null until States is first called, and null again once DestroyStates has run at exit.
HashTable* s_states = nullptr;

void DestroyStates() {
    if (!s_states) return;
    while (auto* r = static_cast<StateRecord*>(HashFirst(s_states))) {
        // The link sits inside the record, so the record must leave the table before its memory is
        // freed.
        HashRemove(s_states, r);
        MemFree(r->title);
        MemFree(r);
    }
    HashDestroy(s_states);
    MemFree(s_states);
    s_states = nullptr;
}

// Built on first use rather than by a static initialiser, so nothing depends on the order in which
// the program's files start.
HashTable* States() {
    if (!s_states) {
        s_states = static_cast<HashTable*>(MEM_ALLOC(sizeof(HashTable), 0));
        HashConstruct(s_states);
        HashInitialize(s_states, HASH_NODE_OFFSET(StateRecord, node), STATES_BUCKETS);
        HashSetLimit(s_states, STATES_LIMIT);
        // Registered in the branch that builds the table, so the cleanup is queued once per table.
        std::atexit(DestroyStates);
    }
    return s_states;
}

StateRecord* FindState(const char16_t* title) {
    // The hash only narrows the search; comparing the strings keeps apart titles that share a
    // hash.
    return HashFind<StateRecord>(States(), StrHash(title),
                                 [title](const StateRecord* r) { return StrCmp(r->title, title) == 0; });
}

// Finds the record of a title or adds one, so callers never get null. Even a mere question about
// an unknown title therefore adds a record.
StateRecord* StateOf(const char16_t* title) {
    ASSERT_MSG(title, "QuestEntryGroup: no title");
    if (StateRecord* r = FindState(title)) return r;
    const u32 n = StrLen(title);
    auto* r = static_cast<StateRecord*>(MEM_ALLOC(sizeof(StateRecord), 0));
    // MEM_ALLOC gives raw memory; this sets up the node and the fields before they are used.
    new (r) StateRecord{};
    r->title = static_cast<char16_t*>(MEM_ALLOC((n + 1) * sizeof(char16_t), 0));
    // Runs up to and including n, so the terminator is copied too. The record needs its own copy
    // because the caller's title may go away with its group.
    for (u32 i = 0; i <= n; ++i) r->title[i] = title[i];
    r->open = 1;
    HashAdd(States(), r, StrHash(title));
    return r;
}

// ---- Group ----

struct Group {
    u32 frame;
    Array<char16_t> title{TITLE_STEP};  // coded, terminated
    // Given by the parent at creation and only handed back by QUEST_GROUP_GET_RANK; nothing here
    // orders by it.
    u32 rank;
};

// Looked up on each use instead of stored; 0 when there is no list.
u32 RowsOf(const Group* g) {
    return FrameGetChild(g->frame, QUEST_GROUP_ROWS);
}

// Reverse of QuestRowId: the objectives have one reserved child id, and a quest's id is its child
// id plus QUEST_ROW_OFFSET.
QuestLogKey KeyOfRow(u32 childId) {
    return childId == QUEST_OBJECTIVES_ROW ? QuestLogKey{QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}
                                           : QuestLogKey{QUEST_KEY_QUEST, childId + QUEST_ROW_OFFSET};
}

void Relayout(u32 frame) {
    u32 f = frame;
    // Covers the frame itself and up to LAYOUT_PARENTS above it, five frames in all, and stops
    // early where there is no parent. Another window put between the group and the outer view
    // would need a larger count.
    for (u32 i = 0; f && i <= LAYOUT_PARENTS; ++i, f = FrameGetParent(f)) FrameInvalidateLayout(f);
    FrameRelayout(frame);
}

// Shows or hides the list, lets the outer windows take up the new height, and stores the state
// under the title for groups made later.
void SetOpen(Group* g, u32 open) {
    if (const u32 rows = RowsOf(g)) FrameShow(rows, open);
    Relayout(g->frame);
    StateOf(g->title.Data())->open = open;
}

void Create(const FrameMsg* msg, uptr value) {
    const auto* p = reinterpret_cast<const QuestGroupParam*>(QuestCreateParam(value));
    ASSERT_MSG(p && p->title, "QuestEntryGroup: no title");
    // From here on the group's data exists; the other messages are handled only when it does.
    Group* g = GmFrameObjectNew<Group>(msg);
    g->frame = msg->frameId;
    g->rank = p->rank;
    const u32 n = TextGetLength(p->title);
    g->title.SetCount(n, false);
    // The title is copied because SetOpen needs it as the key long after the create parameter was
    // read.
    for (u32 i = 0; i < n; ++i) g->title[i] = p->title[i];
    // One saved state drives both header and list, so the two start in agreement.
    const u32 open = StateOf(g->title.Data())->open;
    const u32 header = FrameCreate(g->frame, 0, QUEST_GROUP_HEADER, UiCtlGroupHeaderProc, QuestAddr(g->title.Data()),
                                   nullptr);
    if (header) FrameSendMsg(header, CTL_GROUPHEADER_SET_OPEN, open, 0);
    const u32 rows = FrameCreate(g->frame, QUEST_GROUP_LIST_STYLE, QUEST_GROUP_ROWS, CtlSelListProc, 0, nullptr);
    if (rows) {
        // Set before any row is added, so the order holds from the first one.
        CtlFrameListSetSortProc(rows, QuestEntryGroupCompareEntries);
        FrameShow(rows, open);
    }
}

void ChildNotify(Group* g, const FrameNotify* n) {
    // Kept in a local because a parent told of an event may destroy this group, and g must not be
    // read after that.
    const u32 frame = g->frame;
    if (n->childId == QUEST_GROUP_HEADER) {
        // The header reports the wanted state; showing the list and saving the state are left to
        // SetOpen.
        if (n->code == UI_GROUPHEADER_NOTIFY_OPEN) SetOpen(g, n->arg ? 1 : 0);
        else if (n->code == UI_GROUPHEADER_NOTIFY_TITLE && n->arg == 0)
            FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_RESORT, 0, 0);
        return;
    }
    if (n->childId != QUEST_GROUP_ROWS) return;
    switch (n->code) {
        case CTL_FRAMELIST_NOTIFY_CHILD: {
            // The list wraps a row's own notice, so the sender and its code are one level further
            // in.
            const auto* row = reinterpret_cast<const FrameNotify*>(n->arg);
            // Only a row that is still in the list is sorted again.
            if (row && row->code == QUEST_ROW_NOTIFY_RESORT && FrameGetChild(RowsOf(g), row->childId))
                CtlFrameListResortChild(RowsOf(g), row->childId);
            return;
        }
        case CTL_SELLIST_NOTIFY_CLEARED: {
            const QuestLogKey key = KeyOfRow(u32(n->arg));
            FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_DESELECTED, QuestAddr(&key), 0);
            return;
        }
        case CTL_SELLIST_NOTIFY_SELECTED: {
            // The key is worked out before the parent is told anything, since the notice may no
            // longer be usable afterwards.
            const QuestLogKey key = KeyOfRow(u32(n->arg));
            FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
            // The parent hears QUEST_GROUP_NOTIFY_SELECT_ME first and may remove the group in
            // response, so the frame is checked before the second notice.
            if (FrameIsValid(frame)) FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_SELECTED, QuestAddr(&key), 0);
            return;
        }
        default:
            return;
    }
}

void Add(Group* g, const QuestLogKey& key) {
    const u32 rows = RowsOf(g);
    ASSERT_MSG(key.kind != QUEST_KEY_NONE, "QuestEntryGroup: a row for no key");
    // Quietly drops an id that has no row id; QuestRowId would stop on it with an assertion.
    if (key.kind == QUEST_KEY_QUEST && key.id > QUEST_ID_MAX) return;
    const u32 id = QuestRowId(key);
    // A key that already has a row is skipped, so adding twice is harmless.
    if (!rows || FrameGetChild(rows, id)) return;
    const FrameProc proc = key.kind == QUEST_KEY_QUEST ? QuestChallengeEntryProc : QuestMissionEntryProc;
    CtlFrameListAdd(rows, 0, id, proc, QuestAddr(&key));
}

u32 Message(Group* g, u32 code, uptr value, uptr out) {
    const u32 rows = RowsOf(g);
    switch (code) {
        case QUEST_GROUP_CLEAR_SELECTION:
            CtlSelListClear(rows);
            return 0;
        case QUEST_GROUP_SELECT_FIRST: {
            u32 id = 0;
            // An existing selection wins; the first row is chosen only when nothing is selected.
            if (CtlSelListGetSelection(rows, &id)) return 0;
            u32 first = 0;
            // The walk gives both the row's frame and its child id; a frame of 0 means the list is
            // empty.
            CtlFrameListWalk(rows, CTL_FRAMELIST_WALK_FIRST, 0, &first, &id);
            // The row list's selection reaches the parent as 9 with the row's key (ChildNotify).
            if (first) CtlSelListSelect(rows, id);
            return 0;
        }
        case QUEST_GROUP_ADD:
            Add(g, QuestKeyArg(value));
            return 0;
        case QUEST_GROUP_IS_EMPTY:
            ASSERT_MSG(out, "QuestEntryGroup: no answer word");
            *reinterpret_cast<u32*>(out) = CtlFrameListIsEmpty(rows);
            return 0;
        case QUEST_GROUP_GET_TITLE:
            ASSERT_MSG(out, "QuestEntryGroup: no answer array");
            // The header is asked because it holds the title as displayed, whereas the group keeps
            // only the coded form.
            if (const u32 header = FrameGetChild(g->frame, QUEST_GROUP_HEADER))
                FrameSendMsg(header, CTL_GROUPHEADER_GET_TITLE, 0, out);
            return 0;
        case QUEST_GROUP_GET_SELECTION: {
            ASSERT_MSG(out, "QuestEntryGroup: no answer key");
            u32 id = 0;
            *reinterpret_cast<QuestLogKey*>(out) = CtlSelListGetSelection(rows, &id) ? KeyOfRow(id) : QUEST_KEY_NO_ROW;
            return 0;
        }
        case QUEST_GROUP_GET_RANK:
            ASSERT_MSG(out, "QuestEntryGroup: no answer word");
            *reinterpret_cast<u32*>(out) = g->rank;
            return 0;
        case QUEST_GROUP_REMOVE: {
            const QuestLogKey& key = QuestKeyArg(value);
            // These tests must come before QuestRowId, which accepts neither a key of no kind nor
            // an id above QUEST_ID_MAX.
            if (key.kind == QUEST_KEY_NONE || (key.kind == QUEST_KEY_QUEST && key.id > QUEST_ID_MAX)) return 0;
            const u32 id = QuestRowId(key);
            if (FrameGetChild(rows, id)) FrameSendMsg(rows, CTL_FRAMELIST_REMOVE, id, 0);
            return 0;
        }
        case QUEST_GROUP_SELECT: {
            const QuestLogKey& key = QuestKeyArg(value);
            if (key.kind == QUEST_KEY_NONE || (key.kind == QUEST_KEY_QUEST && key.id > QUEST_ID_MAX)) return 0;
            const u32 id = QuestRowId(key);
            const u32 row = FrameGetChild(rows, id);
            // A row of a collapsed group is selected all the same: its list is hidden, not the row.
            if (!row || !FrameIsVisible(row)) return 0;
            // Copied before selecting: the selection sends notices upward, after which the group
            // may be gone.
            const u32 frame = g->frame;
            CtlSelListSelect(rows, id);
            if (FrameIsValid(frame)) FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
            return 0;
        }
        default:
            return 0;
    }
}

// Places or measures the children in one routine, so both use the same order and margins. Each
// child takes its height from the top of the box: a header of 20 and rows of 90 measure 110, and
// 20 when collapsed.
void Boxes(Group* g, float w, float h, float total[2], bool apply) {
    FrameRect box = {0, 0, w, h};
    constexpr u32 TOP_ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    if (const u32 header = FrameGetChild(g->frame, QUEST_GROUP_HEADER)) {
        if (apply) MarginsPlaceFrame(header, TOP_ROW, &box, nullptr);
        else MarginsMeasureFrame(header, TOP_ROW, &box, total, nullptr);
    }
    const u32 rows = RowsOf(g);
    // A collapsed list takes no room at all.
    if (!rows || !FrameIsVisible(rows)) return;
    if (apply) MarginsPlaceFrame(rows, TOP_ROW, &box, nullptr);
    else MarginsMeasureFrame(rows, TOP_ROW, &box, total, nullptr);
}

}  // namespace

// Child id of a key's row. Callers must rule out keys of no kind and ids above QUEST_ID_MAX first,
// as neither has a row.
u32 QuestRowId(const QuestLogKey& key) {
    switch (key.kind) {
        case QUEST_KEY_QUEST:
            ASSERT_MSG(key.id <= QUEST_ID_MAX, "QuestLog: a quest id without a row id");
            return key.id - QUEST_ROW_OFFSET;
        case QUEST_KEY_OBJECTIVES:
            return QUEST_OBJECTIVES_ROW;
        default:
            FATAL("QuestLog: no row for this key kind");
            return 0;
    }
}

u32 QuestEntryGroupStateGet(const char16_t* title) {
    return StateOf(title)->open;
}

void QuestEntryGroupStateSet(const char16_t* title, u32 open) {
    // Stored as 1 or 0 whatever nonzero value comes in. A group already on screen does not change,
    // since it reads the state only in Create.
    StateOf(title)->open = open ? 1 : 0;
}

u32 QuestEntryGroupStateCount() {
    return HashCount(States());
}

// Answers 1 when a belongs after b, otherwise 0. Flagged rows come first, then the names as shown
// decide: "Beta" against "Alpha" gives 1, and equal names give 0.
u32 QuestEntryGroupCompareEntries(u32 a, u32 b) {
    u32 fa = 0, fb = 0;
    FrameSendMsg(a, QUEST_ROW_GET_SORT, 0, QuestAddr(&fa));
    FrameSendMsg(b, QUEST_ROW_GET_SORT, 0, QuestAddr(&fb));
    // The flags are compared as zero or nonzero. If just one row is flagged that settles it, and
    // the names are not fetched.
    if ((fa != 0) != (fb != 0)) return fb != 0 ? 1 : 0;
    Array<char16_t> na{64}, nb{64};
    FrameSendMsg(a, QUEST_ROW_GET_SHOWN, 0, QuestAddr(&na));
    FrameSendMsg(b, QUEST_ROW_GET_SHOWN, 0, QuestAddr(&nb));
    // An array left empty becomes an empty string, so StrCmp has valid text on both sides.
    const char16_t* sa = na.Count() ? na.Data() : u"";
    const char16_t* sb = nb.Count() ? nb.Data() : u"";
    return StrCmp(sa, sb) > 0 ? 1 : 0;
}

u32 QuestEntryGroupProc(const FrameMsg* msg, uptr value, uptr out) {
    Group* g = GmFrameObject<Group>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Group>(msg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (g && value) ChildNotify(g, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            float total[2] = {0, 0};
            // Boxes adds nothing to total when placing; it is passed only because the parameter is
            // shared with measuring.
            if (g && l) Boxes(g, l->contentWidth, l->contentHeight, total, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!g || !m || !m->result) return 0;
            float total[2] = {0, 0};
            Boxes(g, m->width, m->height, total, false);
            // The group takes the width it is offered and asks only for the height of its visible
            // parts.
            m->result[0] = m->width;
            m->result[1] = total[1];
            return 0;
        }
        default:
            break;
    }
    // Relies on the group's codes forming one unbroken range; a new code must lie within it to
    // reach Message. Without group data these messages go to the default procedure.
    if (g && msg->code >= QUEST_GROUP_CLEAR_SELECTION && msg->code <= QUEST_GROUP_SELECT)
        return Message(g, msg->code, value, out);
    return FrameDefaultProc(msg, value, out);
}
