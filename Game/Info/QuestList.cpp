// The quest log's grouped list: a selectable list of groups, each key's row put into the group its
// quest's flags and group text name.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmFrameObject.h"
#include "Text/ConstSkill.h"

namespace {

// Keys arrive as QUEST_LIST_* messages and go on to the inner selectable list, child 0 of this
// frame, whose children are the group frames that hold the rows. A group is created when a key
// first needs it and dropped once a removal leaves it empty. Which group a key belongs to is
// worked out anew on each add and select, so a key has to be added before it can be selected.
// Group notifications climb back through the inner list and go to the parent under this list's own
// codes.
constexpr u32 GROUP_MAP = 0, GROUP_1 = 1;
// Ranks are compared before titles, so only groups of equal rank, such as those sharing
// RANK_OTHER, are ordered by title.
constexpr u32 RANK_MAP = 0, RANK_1 = 1, RANK_2 = 2, RANK_OTHER = 3;

u32 GroupsOf(u32 list) {
    return FrameGetChild(list, 0);
}

u32 First(u32 list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0);
}
u32 Next(u32 list, u32 child) {
    return FrameGetRelative(list, FRAME_REL_NEXT_CREATED, child);
}

// Drops the key's row from every group but `keep`, and every group left empty.
void RemoveFrom(u32 groups, const QuestLogKey& key, u32 keep) {
    // Ids are collected first and removed after the walk, because Next steps on from the current
    // group and needs it to be still there.
    Array<u32> empty{8};
    for (u32 g = First(groups); g; g = Next(groups, g)) {
        // With keep 0, as QUEST_LIST_REMOVE passes it, no group is skipped, since g is never 0
        // inside the loop.
        if (g == keep) continue;
        FrameSendMsg(g, QUEST_GROUP_REMOVE, QuestAddr(&key), 0);
        u32 isEmpty = 0;
        FrameSendMsg(g, QUEST_GROUP_IS_EMPTY, 0, QuestAddr(&isEmpty));
        if (isEmpty) empty.Push(FrameGetChildId(g));
    }
    for (u32 id : empty)
        if (FrameGetChild(groups, id)) FrameSendMsg(groups, CTL_FRAMELIST_REMOVE, id, 0);
}

void Add(u32 groups, const QuestLogKey& key) {
    // The kind is tested as well, because the objectives key carries the id 0xFFFFFFFF and must
    // still get its row.
    if (key.kind == QUEST_KEY_QUEST && key.id > QUEST_ID_MAX) {
        LogPrintA(2, "QuestList: quest id %u has no row id", key.id);
        return;
    }
    const QuestGroupInfo info = QuestListGroupOf(key);
    u32 group = FrameGetChild(groups, info.groupId);
    if (!group) {
        const QuestGroupParam p = {info.title, info.rank};
        group = CtlFrameListAdd(groups, 0, info.groupId, QuestEntryGroupProc, QuestAddr(&p));
        if (!group) return;
    }
    // A quest whose flags or group text changed leaves its old group.
    if (key.kind == QUEST_KEY_QUEST) RemoveFrom(groups, key, group);
    // Sent even when the group already existed, so adding a known quest again reaches its group as
    // an update.
    FrameSendMsg(group, QUEST_GROUP_ADD, QuestAddr(&key), 0);
}

// Two queries are needed: the inner list knows the selected group, and that group knows the
// selected row.
QuestLogKey Selection(u32 groups) {
    u32 id = 0;
    if (!CtlSelListGetSelection(groups, &id)) return QUEST_KEY_NO_ROW;
    QuestLogKey key = QUEST_KEY_NO_ROW;
    FrameSendMsg(FrameGetChild(groups, id), QUEST_GROUP_GET_SELECTION, 0, QuestAddr(&key));
    return key;
}

void Select(u32 groups, const QuestLogKey& key) {
    // Clearing has to come before the group lookup, since QuestListGroupOf asserts on a key of
    // this kind.
    if (key.kind == QUEST_KEY_NONE) {
        CtlSelListClear(groups);
        return;
    }
    const u32 group = FrameGetChild(groups, QuestListGroupOf(key).groupId);
    ASSERT_MSG(group, "QuestList: selecting a key without a group");
    FrameSendMsg(group, QUEST_GROUP_SELECT, QuestAddr(&key), 0);
}

void ChildNotify(u32 list, const FrameNotify* n) {
    // The group's own notification is nested: the inner list, child 0, reports a child event whose
    // arg points to it.
    if (n->childId != 0 || n->code != CTL_FRAMELIST_NOTIFY_CHILD) return;
    const auto* g = reinterpret_cast<const FrameNotify*>(n->arg);
    if (!g) return;
    switch (g->code) {
        case QUEST_GROUP_NOTIFY_DESELECTED:
            FrameNotifyParent(list, QUEST_LIST_NOTIFY_DESELECTED, g->arg, 0);
            return;
        case QUEST_GROUP_NOTIFY_SELECTED:
            FrameNotifyParent(list, QUEST_LIST_NOTIFY_SELECTED, g->arg, 0);
            return;
        case QUEST_GROUP_NOTIFY_RESORT: {
            const u32 groups = GroupsOf(list);
            if (groups && FrameGetChild(groups, g->childId)) CtlFrameListResortChild(groups, g->childId);
            return;
        }
        default:
            return;
    }
}

}  // namespace

// Ids from QUEST_NO_MAP up are never looked up, and an unknown map gives an empty string instead
// of null.
const char16_t* QuestMapName(u32 mapId) {
    const ConstMission* m = mapId < QUEST_NO_MAP ? ConstMissionFind(mapId) : nullptr;
    return m ? TextMake(m->nameTextId) : u"";
}

// The first match decides: a quest with both the map flag and the group 1 flag goes to the map
// group. The objectives key skips QuestInfo, as its id names no quest.
QuestGroupInfo QuestListGroupOf(const QuestLogKey& key) {
    ASSERT_MSG(key.kind == QUEST_KEY_QUEST || key.kind == QUEST_KEY_OBJECTIVES, "QuestList: no group for this key kind");
    CharCliQuestInfo info{u"", u"", 0, 0};
    if (key.kind == QUEST_KEY_QUEST) info = QuestInfo(key.id);
    if (key.kind == QUEST_KEY_OBJECTIVES || (info.flags & QUEST_FLAG_MAP_GROUP)) {
        const char16_t* map = QuestMapName(QuestMapId());
        return {GROUP_MAP, RANK_MAP, TextMakeArgs(QUEST_TEXT_GROUP_MAP, QuestArgKind(1, map), QuestArgText(map), TEXT_ARG_END)};
    }
    if (info.flags & QUEST_FLAG_GROUP_1) return {GROUP_1, RANK_1, TextMake(QUEST_TEXT_GROUP_1)};
    const char16_t* text = info.name;
    // The hash of the text serves as the group's child id, so quests with equal text meet in one
    // group.
    const u32 id = StrHash(text ? text : u"");
    const u32 title = (info.flags & QUEST_FLAG_GROUP_2) ? QUEST_TEXT_GROUP_2 : QUEST_TEXT_GROUP_OTHER;
    const u32 rank = (info.flags & QUEST_FLAG_GROUP_2) ? RANK_2 : RANK_OTHER;
    return {id, rank, TextMakeArgs(title, QuestArgKind(1, text), QuestArgText(text), TEXT_ARG_END)};
}

// Returns 1 when a belongs after b, otherwise 0, also for equals. Ranks 3 and 1 give 1, ranks 1
// and 3 give 0, and two groups of rank 3 are decided by their titles.
u32 QuestListCompareGroups(u32 a, u32 b) {
    u32 ra = 0, rb = 0;
    FrameSendMsg(a, QUEST_GROUP_GET_RANK, 0, QuestAddr(&ra));
    FrameSendMsg(b, QUEST_GROUP_GET_RANK, 0, QuestAddr(&rb));
    if (ra != rb) return ra > rb ? 1 : 0;
    Array<char16_t> ta{64}, tb{64};
    FrameSendMsg(a, QUEST_GROUP_GET_TITLE, 0, QuestAddr(&ta));
    FrameSendMsg(b, QUEST_GROUP_GET_TITLE, 0, QuestAddr(&tb));
    return StrCmp(ta.Count() ? ta.Data() : u"", tb.Count() ? tb.Data() : u"") > 0 ? 1 : 0;
}

u32 QuestListProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 list = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            if (const u32 groups = FrameCreate(list, QUEST_LIST_STYLE, 0, CtlSelListProc, 0, nullptr))
                CtlFrameListSetSortProc(groups, QuestListCompareGroups);
            return 0;
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) ChildNotify(list, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (const u32 groups = GroupsOf(list)) {
                const float pos[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
                FrameSetRect(groups, pos, size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE:
            FrameMeasureAsChild0(msg, value);
            return 0;
        case QUEST_LIST_ADD:
            if (const u32 groups = GroupsOf(list)) Add(groups, QuestKeyArg(value));
            return 0;
        case QUEST_LIST_GET_SELECTION: {
            ASSERT_MSG(out, "QuestList: no answer key");
            // An answer is written even without an inner list, so the caller need not set the key
            // beforehand.
            const u32 groups = GroupsOf(list);
            *reinterpret_cast<QuestLogKey*>(out) = groups ? Selection(groups) : QUEST_KEY_NO_ROW;
            return 0;
        }
        case QUEST_LIST_REMOVE:
            if (const u32 groups = GroupsOf(list)) RemoveFrom(groups, QuestKeyArg(value), 0);
            return 0;
        case QUEST_LIST_SELECT:
            if (const u32 groups = GroupsOf(list)) Select(groups, QuestKeyArg(value));
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
