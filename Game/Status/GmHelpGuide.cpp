// The help guide window, its content, its link groups and the two recent lists that feed them.
#include "Game/Status/GmHelpGuide.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/OsUrl.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// ---- Recent lists ----------------------------------------------------------------------------------

struct RecentLists {
    GmHelpRecentMap maps[GM_HELP_RECENT_MAPS];
    u32 mapCount;
    u32 skills[GM_HELP_RECENT_SKILLS];
    u32 skillCount;
};
// Null until GmHelpGuideCreateLists runs and again after GmHelpGuideDestroyLists; the code that
// reads or fills the lists tests for it.
RecentLists* s_lists = nullptr;

// Newest first: the same newest entry changes nothing; one further down moves to the front; a new
// one drops the oldest when the list is full.
template <class T, u32 N>
void Note(T (&items)[N], u32* count, const T& item, u32 message) {
    if (*count && items[0] == item) return;
    // Entry 0 was compared above, so the search starts at 1. With an empty list this is already
    // past the end and the item is inserted.
    u32 at = 1;
    while (at < *count && !(items[at] == item)) ++at;
    if (at < *count) {
        // Moves the found entry to the front and the ones before it down by one: A B C D with C
        // noted again (at = 2) becomes C A B D.
        std::rotate(items, items + at, items + at + 1);
    } else {
        // Giving up the last place first keeps the shift below inside the array. With N = 3, A B C
        // and a new D: the count drops to 2, A and B move down, D goes in front, and the count is
        // 3 again.
        if (*count == N) --*count;
        std::copy_backward(items, items + *count, items + *count + 1);
        items[0] = item;
        ++*count;
    }
    // Reached just when the order or content changed. The groups that subscribe to the message
    // rebuild their entries from the list.
    FrameBroadcast(message, 0, 0);
}

// ---- Open-groups bits -------------------------------------------------------------------------------

BitArray* s_open = nullptr;

// ---- Entries ----------------------------------------------------------------------------------------

constexpr u32 ENTRY_STYLE = UI_WEBLINK_STYLE_TALL;
constexpr u32 LIST_STYLE = 0x300;
constexpr u32 HEADER_STYLE = 0x300;
constexpr u32 EMPTY_TEXT = 3;
constexpr u32 GUILD_TEXT = 8;
constexpr u32 MAP_TEXT = 70139;
constexpr u32 PROFESSION_TEXT = 70157;
constexpr u32 NO_TYPE_TEXT = 3;
constexpr u32 PROFESSION_LAST = 10;
constexpr u32 SKILL_BAR_SLOTS = 8;
constexpr u32 QUEST_END = 0xFFFFFFFFu;
constexpr u32 GROUP_INSET = 18;
constexpr u32 HEADER_PLACE = MARGINS_CONSUME_Y | MARGINS_TOP | MARGINS_LEFT;        // 276
constexpr u32 STACK_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_WIDTH | MARGINS_TOP;  // 304
constexpr float CONTENT_GAP = 12;

// A link number for CTL_WEBLINK_SET_URL and the text id of its label.
struct FixedLink {
    u32 link;
    u32 label;
};
constexpr FixedLink FIXED_LINKS[] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}};

// The first word of a message's payload, or 0 when there is no payload.
u32 Word0(uptr value) {
    return value ? *reinterpret_cast<const u32*>(value) : 0;
}

// Sort procedure for the entry lists: 1 when a belongs after b, 0 when it belongs before or the
// labels are equal. A label that comes back empty is compared as an empty string, so no null
// pointer reaches the comparison.
u32 ByLabel(u32 a, u32 b) {
    Array<char16_t> la, lb;
    FrameSendMsg(a, CTL_WEBLINK_GET_LABEL, 0, reinterpret_cast<uptr>(&la));
    FrameSendMsg(b, CTL_WEBLINK_GET_LABEL, 0, reinterpret_cast<uptr>(&lb));
    const char16_t* ta = la.IsEmpty() ? u"" : la.Data();
    const char16_t* tb = lb.IsEmpty() ? u"" : lb.Data();
    return CtlTextSelectableCompare(ta, tb) > 0 ? 1 : 0;
}

// The one table of which message concerns which kind of group. OnCreate uses it to subscribe and
// OnUserCode to accept, so the two cannot drift apart. The fixed links appear nowhere in it, as
// they depend on no game state.
bool Subscribes(u32 kind, u32 code) {
    switch (code) {
        case UI_MSG_PROFESSIONS:
            return kind == GM_HELP_GROUP_CHARACTER;
        case UI_MSG_SKILLBAR_CHANGED:
            return kind == GM_HELP_GROUP_SKILLS || kind == GM_HELP_GROUP_CHARACTER;
        case GUILD_UI_ALLIANCE_SHOW:
        case GUILD_UI_ALLIANCE_GONE:
        case GUILD_UI_ALLIANCE_EMPTY:
        case GUILD_UI_OWN_SET:
        case GUILD_UI_LEFT:
        case GUILD_UI_ACCESS:
        case GUILD_UI_INVITATION:
        case GUILD_UI_INVITATION_GONE:
            return kind == GM_HELP_GROUP_GUILDS;
        case UI_MSG_QUEST_UPDATED:
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_QUEST_ENTRY_ADDED:
            return kind == GM_HELP_GROUP_QUESTS;
        case GM_UI_RECENT_MAPS:
            return kind == GM_HELP_GROUP_MAPS;
        case GM_UI_RECENT_SKILLS:
            return kind == GM_HELP_GROUP_SKILLS;
        default:
            return false;
    }
}
// The codes OnCreate tries against Subscribes. A new refresh message has to be entered in both
// places: a code missing here is not subscribed to.
constexpr u32 REFRESH_CODES[] = {
    UI_MSG_PROFESSIONS,     UI_MSG_SKILLBAR_CHANGED, GUILD_UI_ALLIANCE_SHOW,   GUILD_UI_ALLIANCE_GONE,
    GUILD_UI_ALLIANCE_EMPTY, GUILD_UI_OWN_SET,       GUILD_UI_LEFT,            GUILD_UI_ACCESS,
    GUILD_UI_INVITATION,    GUILD_UI_INVITATION_GONE, UI_MSG_QUEST_UPDATED,    UI_MSG_QUEST_REMOVED,
    UI_MSG_QUEST_ENTRY_ADDED, GM_UI_RECENT_MAPS,     GM_UI_RECENT_SKILLS,
};

// One group of links of a single kind, with an optional header that folds its list. The entries
// are rebuilt as a whole when a subscribed message arrives. Beside them the group keeps a count of
// the valid ones and tells its parent when that count leaves or reaches zero, which is how an
// empty group disappears from the window.
class EntryGroup : public CUiCtl {
public:
    // The open state is kept per kind outside the groups, so a group that is destroyed and made
    // again comes back folded or unfolded as it was. At first registration the kinds start out
    // open.
    static void OnRegistered() {
        if (s_open) return;
        s_open = ::new (MEM_ALLOC(sizeof(BitArray), 0)) BitArray();
        for (u32 k = 0; k < GM_HELP_GROUP_KINDS; ++k) BitArraySetBit(s_open, k, true);
    }
    static void OnUnregistered() {
        if (!s_open) return;
        s_open->~BitArray();
        MemFree(s_open);
        s_open = nullptr;
    }

    void OnCreate(uptr value) override {
        // Code 9 carries the address of the creation parameter.
        const auto* record = value ? reinterpret_cast<const GmHelpGroupRecord*>(*reinterpret_cast<const uptr*>(value))
                                   : nullptr;
        ASSERT_MSG(record && record->kind < GM_HELP_GROUP_KINDS, "GmHelpEntryGroup: no kind");
        // Only the kind is kept: the record may be a local of the caller, as it is in
        // Content::AddGroup.
        kind = record->kind;
        const bool open = s_open && BitArrayGetBit(*s_open, kind);
        u32 header = 0;
        if (FrameTestStyle(frameId, GM_HELP_GROUP_STYLE_HEADER)) {
            header = FrameCreate(frameId, HEADER_STYLE, GM_HELP_GROUP_HEADER, UiCtlGroupHeaderProc,
                                 reinterpret_cast<uptr>(TextMake(EMPTY_TEXT)), nullptr);
            FrameSendMsg(header, CTL_GROUPHEADER_SET_OPEN, open ? 1 : 0, 0);
            FrameSendMsg(header, CTL_GROUPHEADER_SET_TITLE, reinterpret_cast<uptr>(TextMake(EMPTY_TEXT)), 0);
        }
        const u32 list = FrameCreate(frameId, LIST_STYLE, GM_HELP_GROUP_LIST, CtlFrameListProc, 0, nullptr);
        FrameShow(list, open ? 1 : 0);
        // Set before Fill so that the entries are placed by label from the start. The other kinds
        // keep the order in which they were added, which carries meaning there: newest first, or
        // slot order.
        if (kind == GM_HELP_GROUP_QUESTS || kind == GM_HELP_GROUP_GUILDS) CtlFrameListSetSortProc(list, ByLabel);
        Fill();
        if (header)
            FrameSendMsg(header, CTL_GROUPHEADER_SET_TITLE, reinterpret_cast<uptr>(TextMake(GM_HELP_TITLES[kind])), 0);
        // Subscribing comes last, when the list exists and has had its first fill, so a refresh
        // message finds a complete group.
        for (u32 code : REFRESH_CODES)
            if (Subscribes(kind, code)) FrameSubscribe(frameId, code);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n) return;
        if (n->childId == GM_HELP_GROUP_HEADER && n->code == UI_GROUPHEADER_NOTIFY_OPEN) {
            Opened(n->arg != 0);
        } else if (n->childId == GM_HELP_GROUP_LIST) {
            // The entries die with the list: nothing is left to count.
            if (n->code == FRAME_NOTIFY_DESTROYED) counted = 0;
            // The list wraps what its child sent: arg is the address of the entry's own
            // notification.
            if (n->code == CTL_FRAMELIST_NOTIFY_CHILD && n->arg) EntryNotify(*reinterpret_cast<const FrameNotify*>(n->arg));
        }
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        // Coordinates run upwards, so the box starts with bottom 0 and top at the content height.
        // The header takes its height off the top and the list gets what remains.
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        if (const u32 header = FrameGetChild(frameId, GM_HELP_GROUP_HEADER))
            MarginsPlaceFrame(header, HEADER_PLACE, &box, nullptr);
        // The list is indented under the header, and the indent stops at the right edge: 100 wide
        // leaves 82 for the list, while 10 wide leaves an empty box and not a negative one.
        box.left = std::min(box.left + GROUP_INSET, box.right);
        const u32 list = FrameGetChild(frameId, GM_HELP_GROUP_LIST);
        if (list && FrameIsShown(list)) MarginsPlaceFrame(list, STACK_PLACE, &box, nullptr);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        if (const u32 header = FrameGetChild(frameId, GM_HELP_GROUP_HEADER))
            MarginsMeasureFrame(header, HEADER_PLACE, &box, total, nullptr);
        box.left = std::min(box.left + GROUP_INSET, box.right);
        float inner[2] = {0, 0};
        const u32 list = FrameGetChild(frameId, GM_HELP_GROUP_LIST);
        if (list && FrameIsShown(list)) MarginsMeasureFrame(list, STACK_PLACE, &box, inner, nullptr);
        // The header and the indented list share the width, so the wider one decides: a header of
        // 90 over a list of 80 asks for 98. A folded list adds no height.
        m->result[0] = std::max(total[0], inner[0] + GROUP_INSET);
        m->result[1] = total[1] + inner[1];
    }

    // Returns true when the message is dealt with, including one that is dealt with by ignoring
    // it; false hands it on to the default procedure.
    bool OnUserCode(u32 code, uptr value, uptr out) {
        if (code == GM_HELP_GROUP_HAS_ENTRIES) {
            if (out) *reinterpret_cast<u32*>(out) = counted ? 1 : 0;
            return true;
        }
        if (!Subscribes(kind, code)) return false;
        if (code == UI_MSG_PROFESSIONS || code == UI_MSG_SKILLBAR_CHANGED) {
            // These two messages name an agent in their first word. A change to an agent other
            // than the controlled one does not alter the entries, so the rebuild is skipped.
            if (!CharacterKnown() || Word0(value) != CharCliGetControlledAgentId()) return true;
        }
        Refill();
        return true;
    }

    // Counts the valid entries, not the ones in the list: an invalid link stays in the list but
    // hidden.
    u32 Counted() const { return counted; }

private:
    static bool CharacterKnown() { return CliHasContext(PROP_SLOT_CHARACTER); }

    u32 List() const { return FrameGetChild(frameId, GM_HELP_GROUP_LIST); }

    // Runs when the header is folded or unfolded. The new state is stored for the next group of
    // this kind, and the layout is renewed because the group's height changes with the list.
    void Opened(bool open) {
        if (const u32 list = List()) FrameShow(list, open ? 1 : 0);
        if (s_open) {
            BitArraySetBit(s_open, kind, open);
            BitArrayTrim(s_open);
        }
        FrameInvalidateLayout(frameId);
        FrameRelayout(frameId);
    }

    // The parent hears just about the edges: 1 when the first valid entry appears, 0 when the last
    // one goes. Going from 2 to 3 sends nothing. An invalid entry was not counted, so neither
    // adding nor removing it may touch the count.
    void Count(bool valid, bool add) {
        if (!valid) return;
        if (add) {
            // Testing the count before taking one off keeps an extra removal at 0 from wrapping
            // round to 0xFFFFFFFF.
            if (++counted == 1) FrameNotifyParent(frameId, CTL_NOTIFY_MAIN, 1, 0);
        } else if (counted && --counted == 0) {
            FrameNotifyParent(frameId, CTL_NOTIFY_MAIN, 0, 0);
        }
    }

    static bool IsValid(u32 entry) {
        u32 valid = 0;
        FrameSendMsg(entry, CTL_WEBLINK_IS_VALID, 0, reinterpret_cast<uptr>(&valid));
        return valid != 0;
    }

    // The entry's own notifications, passed up by the list.
    void EntryNotify(const FrameNotify& e) {
        const u32 list = List();
        if (!list) return;
        // An entry's link became valid or stopped being so: the count follows, and the entry is
        // shown or hidden to match.
        if (e.code == CTL_NOTIFY_MAIN) {
            const bool valid = e.arg != 0;
            Count(true, valid);
            CtlFrameListShowChild(list, e.childId, valid ? 1 : 0);
        } else if (e.code == CTL_NOTIFY_SECOND && e.arg == 0) {
            // Just the sorted kinds have a place to correct; in the others the entry stays where
            // it was added.
            if (kind == GM_HELP_GROUP_QUESTS || kind == GM_HELP_GROUP_GUILDS) CtlFrameListResortChild(list, e.childId);
        }
    }

    // Makes one link entry, then gives it its label and its target. For maps, target is the
    // address of a caller's local and for guilds the address of a name, so it is meant for use
    // while the message is handled.
    void Add(const TextWord* label, u32 message, uptr target) {
        const u32 list = List();
        if (!list) return;
        // The id comes from a counter that does not go back when the list is emptied, so a rebuilt
        // group does not reuse the ids of removed entries.
        const u32 entry = CtlFrameListAdd(list, ENTRY_STYLE, created++, UiCtlWebLinkProc, 0);
        if (!entry) return;
        const bool valid = IsValid(entry);
        // Counted before the target is sent. A change of validity that the messages below cause
        // arrives through EntryNotify and is counted there; counting after them could take the
        // same entry twice.
        Count(valid, true);
        CtlFrameListShowChild(list, FrameGetChildId(entry), valid ? 1 : 0);
        FrameSendMsg(entry, CTL_WEBLINK_SET_LABEL, reinterpret_cast<uptr>(label), 0);
        FrameSendMsg(entry, message, target, 0);
    }

    // Removes the entries one by one and takes the valid ones off the count, so the parent is told
    // when the last of them goes.
    void Empty() {
        const u32 list = List();
        if (!list) {
            counted = 0;
            return;
        }
        u32 entry = 0, id = 0;
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &entry, &id);
        while (entry) {
            // Validity has to be asked while the entry still exists, so this comes before the
            // removal.
            Count(IsValid(entry), false);
            FrameSendMsg(list, CTL_FRAMELIST_REMOVE, id, 0);
            // Each round starts again from the first entry, as the one just removed can no longer
            // serve as the position to go on from.
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &entry, &id);
        }
        ASSERT_MSG(counted == 0, "GmHelpEntryGroup: entries left after emptying");
    }

    // A group with valid entries reports 0 to its parent while emptying and 1 again once a valid
    // entry is added, so it is hidden and shown anew within one refresh.
    void Refill() {
        Empty();
        Fill();
        FrameInvalidateLayout(frameId);
    }

    void AddQuest(u32 quest) {
        if (quest >= UI_WEBLINK_QUEST_LIMIT) return;
        CharCliQuestInfo info = {};
        CharCliGetQuestInfo(quest, &info);
        // A quest whose name is missing or not valid text still gets its entry, with the empty
        // text as label.
        const TextWord* label = info.name && TextIsValid(info.name) ? info.name : TextMake(EMPTY_TEXT);
        Add(label, CTL_WEBLINK_SET_QUEST, quest);
    }

    void AddGuild(const char16_t* name) {
        // The name is used twice: wrapped as user text inside the label, and as it stands for the
        // link's target.
        Add(TextMakeArgs(GUILD_TEXT, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_END), CTL_WEBLINK_SET_GUILD,
            reinterpret_cast<uptr>(name));
    }

    void AddMap(u32 mapId, u32 flag) {
        // Checked before the table is read. Callers may pass raw values: FillQuests hands over the
        // instance type, and one above 1 ends here without an entry.
        if (mapId > GM_HELP_MAP_LAST || flag > 1) return;
        const ConstMission* row = ConstMissionGet(mapId);
        u32 type = GmHelpMapTypeText(row->mapType, flag);
        // Zero means that no text fits this type and flag, as with type 3 and flag 0. That is
        // logged and the entry made with the empty type. Type 20 with flag 1 gets the same empty
        // text straight from the function, hence no log line.
        if (!type) {
            LogPrintA(2,
                      "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for "
                      "missionId %u and missionMap (%u)",
                      mapId, flag);
            type = NO_TYPE_TEXT;
        }
        const UiWebLinkMap target = {mapId, flag};
        Add(TextMakeArgs(MAP_TEXT, TEXT_ARG_CODED1, TextMake(row->nameTextId), TEXT_ARG_CODED2, TextMake(type),
                         TEXT_ARG_END),
            CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&target));
    }

    void AddSkill(u32 skill) {
        // The limit guards the read of the skill table below as well as the link.
        if (skill >= UI_WEBLINK_SKILL_LIMIT) return;
        Add(TextMake(ConstSkillGet(skill)->nameTextId), CTL_WEBLINK_SET_SKILL, skill);
    }

    void AddProfession(u32 profession) {
        if (profession > PROFESSION_LAST) return;
        Add(TextMakeArgs(PROFESSION_TEXT, TEXT_ARG_CODED1, TextMake(ConstCharGetProfessionName(profession)),
                         TEXT_ARG_END),
            CTL_WEBLINK_SET_PROFESSION, profession);
    }

    void FillQuests() {
        if (!CharacterKnown()) return;
        u32 cursor = 0;
        for (u32 quest = CharCliEnumQuests(&cursor); quest != QUEST_END; quest = CharCliEnumQuests(&cursor))
            AddQuest(quest);
        // The current map joins the quests when there is at least one text record. As this kind is
        // sorted by label, its entry lands among the quests and not at the end.
        u32 records = 0;
        if (CharCliEnumTextRecords(&records) == QUEST_END) return;
        if (!CliHasContext(PROP_SLOT_MISSION)) return;
        const u32 map = MsCliGetMapId();
        const u32 instance = MsCliGetInstanceType();
        if (map != GM_HELP_NO_MAP) AddMap(map, instance);
    }

    void FillGuilds() {
        if (!CliHasContext(PROP_SLOT_GUILD)) return;
        // Guilds come from two sources, the invitations and the guild table, and one guild may be
        // in both. The names are gathered first and then thinned out, so that it gets one entry.
        // An invitation whose guild has index 0 is passed over.
        Array<const char16_t*> names;
        u32 cursor = 0;
        while (const GuildInvitation* inv = GuildCliNextInvitation(&cursor))
            if (const u32 index = GuildCliFindGuildIndex(inv->key)) names.Push(GuildCliGetGuildName(index));
        cursor = 0;
        while (const char16_t* name = GuildCliEnumGuildNames(&cursor)) names.Push(name);
        Array<const char16_t*> unique;
        GmHelpGuideUniqueNames(names.IsEmpty() ? nullptr : names.Data(), names.Count(), &unique);
        for (u32 i = 0; i < unique.Count(); ++i) AddGuild(unique[i]);
    }

    // 0 when there is no character context, which the callers take as no agent.
    static u32 Controlled() { return CharacterKnown() ? CharCliGetControlledAgentId() : 0; }

    static bool OnBar(u32 agent, u32 skill) {
        // Counts down from slot 7 to 0; the test comes before the decrement, so the unsigned slot
        // ends the loop after 0.
        for (u32 slot = SKILL_BAR_SLOTS; slot-- > 0;) {
            u32 id = 0, copy = 0;
            CharCliGetSkillbarSlot(agent, slot, &id, &copy);
            if (id == skill) return true;
        }
        return false;
    }

    // Offers the recently noted skills that are not on the controlled agent's bar. Skipped ones do
    // not use up a place: with A on the bar and A, B, C noted, the entries are B and C. Without an
    // agent nothing is filtered. This is why a skill bar change refreshes the group.
    void FillSkills() {
        if (!s_lists) return;
        const u32 agent = Controlled();
        u32 added = 0;
        for (u32 i = 0; i < s_lists->skillCount && added < GM_HELP_SKILL_ENTRIES; ++i) {
            const u32 skill = s_lists->skills[i];
            if (agent && OnBar(agent, skill)) continue;
            AddSkill(skill);
            ++added;
        }
    }

    // The entries stay in this order, since the kind is not sorted: first profession, second
    // profession if there is one, then the skills in slot order without the empty slots.
    void FillCharacter() {
        const u32 agent = Controlled();
        if (!agent) return;
        AddProfession(CharCliGetProfessionPrimary(agent));
        if (const u32 second = CharCliGetProfessionSecondary(agent)) AddProfession(second);
        for (u32 slot = 0; slot < SKILL_BAR_SLOTS; ++slot) {
            u32 id = 0, copy = 0;
            CharCliGetSkillbarSlot(agent, slot, &id, &copy);
            if (id) AddSkill(id);
        }
    }

    // Adds to what is in the list; a rebuild goes through Refill, which empties it first.
    void Fill() {
        switch (kind) {
            case GM_HELP_GROUP_QUESTS:
                FillQuests();
                break;
            case GM_HELP_GROUP_GUILDS:
                FillGuilds();
                break;
            case GM_HELP_GROUP_MAPS:
                if (s_lists)
                    for (u32 i = 0; i < s_lists->mapCount; ++i) AddMap(s_lists->maps[i].mapId, s_lists->maps[i].flag);
                break;
            case GM_HELP_GROUP_SKILLS:
                FillSkills();
                break;
            case GM_HELP_GROUP_CHARACTER:
                FillCharacter();
                break;
            case GM_HELP_GROUP_FIXED:
                for (const FixedLink& f : FIXED_LINKS) Add(TextMake(f.label), CTL_WEBLINK_SET_URL, f.link);
                break;
            default:
                ASSERT_MSG(false, "GmHelpEntryGroup: a group of no kind");
        }
    }

    // Starts out as no real kind, so that a group used before OnCreate has set it matches no
    // subscription and trips the assertion in Fill.
    u32 kind = GM_HELP_GROUP_KINDS;
    u32 created = 0;
    u32 counted = 0;
};

// ---- Content ----------------------------------------------------------------------------------------

constexpr u32 HEADING_STYLE = 0x20300;
constexpr u32 HEADING_TEXT_STYLE = 8;
constexpr u32 FIXED_HEADING_TEXT = 69096;
constexpr u32 TOPICS_HEADING_TEXT = 70163;
// The topic groups are added to their list in this order.
constexpr u32 TOPIC_KINDS[] = {GM_HELP_GROUP_QUESTS, GM_HELP_GROUP_CHARACTER, GM_HELP_GROUP_SKILLS, GM_HELP_GROUP_MAPS,
                               GM_HELP_GROUP_GUILDS};

// The scrolled part of the window: the fixed links and the topic groups in two lists, each under
// its heading. A group is shown while it has a valid entry. AddGroup sets the first state by
// asking, and OnChildNotify follows the later changes.
class Content : public CUiCtl {
public:
    void OnCreate(uptr) override {
        const u32 fixed = FrameCreate(frameId, LIST_STYLE, GM_HELP_CONTENT_FIXED, CtlFrameListProc, 0, nullptr);
        const u32 topics = FrameCreate(frameId, LIST_STYLE, GM_HELP_CONTENT_TOPICS, CtlFrameListProc, 0, nullptr);
        for (auto [id, text] : {std::pair{GM_HELP_CONTENT_FIXED_HEADING, FIXED_HEADING_TEXT},
                                std::pair{GM_HELP_CONTENT_TOPICS_HEADING, TOPICS_HEADING_TEXT}}) {
            const u32 heading =
                FrameCreate(frameId, HEADING_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(text)), nullptr);
            FrameSetTextStyle(heading, HEADING_TEXT_STYLE);
        }
        FrameSendMsg(fixed, CTL_FRAMELIST_CLEAR, 0, 0);
        AddGroup(fixed, 0, GM_HELP_GROUP_FIXED);
        FrameSendMsg(topics, CTL_FRAMELIST_CLEAR, 0, 0);
        for (u32 kind : TOPIC_KINDS) AddGroup(topics, GM_HELP_GROUP_STYLE_HEADER, kind);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || n->code != CTL_FRAMELIST_NOTIFY_CHILD || !n->arg) return;
        if (n->childId != GM_HELP_CONTENT_FIXED && n->childId != GM_HELP_CONTENT_TOPICS) return;
        // The list's notification carries the group's own one. The outer child id tells which of
        // the two lists it came from, the inner one which group in that list.
        const auto* g = reinterpret_cast<const FrameNotify*>(n->arg);
        if (g->code != CTL_NOTIFY_MAIN) return;
        CtlFrameListShowChild(FrameGetChild(frameId, n->childId), g->childId, g->arg ? 1 : 0);
        FrameInvalidateLayout(frameId);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        Stack(&box, nullptr);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        Stack(&box, total);
        // Takes at least the width on offer, so the stacked children fill the line even when they
        // would need less.
        m->result[0] = std::max(total[0], m->width);
        m->result[1] = total[1];
    }

private:
    void AddGroup(u32 list, u32 style, u32 kind) {
        const GmHelpGroupRecord record = {kind};
        // One counter serves both lists, so the group ids do not repeat between them: the fixed
        // group gets 0 and the topics go on from 1.
        const u32 id = groups++;
        const u32 group = CtlFrameListAdd(list, style, id, GmHelpEntryGroupProc, reinterpret_cast<uptr>(&record));
        u32 has = 0;
        // The group has filled itself while being created, so its state is asked for here and not
        // awaited as a notification. If it could not be made, has stays 0.
        if (group) FrameSendMsg(group, GM_HELP_GROUP_HAS_ENTRIES, 0, reinterpret_cast<uptr>(&has));
        CtlFrameListShowChild(list, id, has);
    }

    // From the top down; measuring when total is given.
    void Stack(FrameRect* box, float* total) {
        // Layout and measuring share this one walk, so the size asked for and the places given
        // follow the same order and gap. The box shrinks from the top as the children take their
        // height.
        const u32 order[] = {GM_HELP_CONTENT_FIXED_HEADING, GM_HELP_CONTENT_FIXED, GM_HELP_CONTENT_TOPICS_HEADING,
                             GM_HELP_CONTENT_TOPICS};
        for (u32 id : order) {
            if (id == GM_HELP_CONTENT_TOPICS_HEADING) {
                // The gap above the topics stops at the bottom edge: a box 5 high ends at 0 and
                // not at -7. The measured total gets the full gap all the same.
                box->top = std::max(box->top - CONTENT_GAP, box->bottom);
                if (total) total[1] += CONTENT_GAP;
            }
            const u32 child = FrameGetChild(frameId, id);
            if (!child) continue;
            if (total)
                MarginsMeasureFrame(child, STACK_PLACE, box, total, nullptr);
            else
                MarginsPlaceFrame(child, STACK_PLACE, box, nullptr);
        }
    }

    u32 groups = 0;
};

// ---- Window -----------------------------------------------------------------------------------------

constexpr u32 BUTTON_STYLE = 0x8100;
constexpr u32 FIELD_STYLE = 0x100;
constexpr u32 DIVIDER_STYLE = 0x900;
constexpr u32 VIEW_STYLE = 0x8100;
constexpr u32 BUTTON_HANDLER_FLAG = 1;
constexpr u32 DIVIDER_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_WIDTH | MARGINS_BOTTOM;  // 289
constexpr u32 VIEW_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_HEIGHT | MARGINS_FILL_WIDTH;  // 352
constexpr float FIELD_GAP = 3;

// The outer window: a search row at the bottom, a divider above it, and the content in a view that
// takes the rest.
class Window : public CUiCtl {
public:
    void OnCreate(uptr) override {
        const u32 button = FrameCreate(frameId, BUTTON_STYLE, GM_HELP_CHILD_SEARCH, UiCtlBtnProc,
                                       reinterpret_cast<uptr>(TextMake(GM_HELP_SEARCH_TEXT)), nullptr);
        FrameSetHandlerFlags(button, UiCtlBtnProc, BUTTON_HANDLER_FLAG, 0);
        FrameCreate(frameId, FIELD_STYLE, GM_HELP_CHILD_FIELD, UiCtlEditProc, 0, nullptr);
        FrameCreate(frameId, DIVIDER_STYLE, GM_HELP_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
        const u32 view = FrameCreate(frameId, VIEW_STYLE, GM_HELP_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        CtlViewSetContent(view, 0, GmHelpGuideContentProc, 0);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n) return;
        // Enter in the field presses the button and does not search by itself. The button's own
        // notification then starts the search, so the key and the click go the same way.
        if (n->childId == GM_HELP_CHILD_FIELD && n->code == CTL_EDIT_NOTIFY_ENTER)
            FrameSendMsg(FrameGetChild(frameId, GM_HELP_CHILD_SEARCH), CTL_BTN_ACTIVATE, 0, 0);
        else if (n->childId == GM_HELP_CHILD_SEARCH && n->code == CTL_NOTIFY_MAIN)
            Search();
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        const u32 button = FrameGetChild(frameId, GM_HELP_CHILD_SEARCH);
        const u32 field = FrameGetChild(frameId, GM_HELP_CHILD_FIELD);
        float size[2] = {0, 0};
        // The button is measured first because the field gets the width it leaves.
        const float offered[2] = {box.right, box.top};
        FrameCalcSize(size, button, offered);
        size[0] = std::max(size[0], GM_HELP_SEARCH_MIN_WIDTH);
        const float at[2] = {box.right - size[0], box.bottom};
        FrameSetRect(button, at, size);
        float fieldSize[2] = {0, 0};
        FrameCalcSize(fieldSize, field, offered);
        // With 300 of width and a button that ends up 100 wide, the button starts at 200 and the
        // field gets 197. In a very narrow window the field shrinks to 0 and not below.
        fieldSize[0] = std::max(at[0] - FIELD_GAP, 0.0f);
        // Centres the field on the button's height: 24 against 20 lifts it by 2.
        const float fieldAt[2] = {box.left, box.bottom + (size[1] - fieldSize[1]) / 2};
        FrameSetRect(field, fieldAt, fieldSize);
        // The search row is cut off the bottom before the rest is placed. The divider then takes
        // its strip and the view fills what is left, so these steps must keep their order.
        box.bottom = std::min(box.bottom + size[1], box.top);
        MarginsPlaceFrame(FrameGetChild(frameId, GM_HELP_CHILD_DIVIDER), DIVIDER_PLACE, &box, nullptr);
        MarginsPlaceFrame(FrameGetChild(frameId, GM_HELP_CHILD_VIEW), VIEW_PLACE, &box, nullptr);
    }

private:
    // An empty field opens the general search page, a filled one searches for its text.
    void Search() {
        const u32 field = FrameGetChild(frameId, GM_HELP_CHILD_FIELD);
        const u32 length = CtlEditGetLength(field);
        char address[UI_WEBLINK_TEXT_BYTES];
        if (length == 0) {
            OsUrlFormat(GM_HELP_SEARCH_LINK, sizeof address, address);
        } else {
            Array<char16_t> text;
            // One more than the length, for the terminating zero.
            text.SetCount(length + 1);
            CtlEditGetText(field, length + 1, text.Data());
            OsUrlSearchWiki(text.Data(), sizeof address, address);
        }
        // An empty address means that there is nothing to open.
        if (address[0]) UiOpenUrl(address);
    }
};

template <class T>
u32 Dispatch(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<T>(msg, value, out);
}

}  // namespace

// ---- Recent lists -----------------------------------------------------------------------------------

void GmHelpGuideCreateLists() {
    // A second call keeps the lists and what has been noted in them.
    if (s_lists) return;
    s_lists = ::new (MEM_ALLOC(sizeof(RecentLists), 0)) RecentLists{};
}

void GmHelpGuideDestroyLists() {
    if (!s_lists) return;
    MemFree(s_lists);
    s_lists = nullptr;
}

void GmHelpGuideReset() {
    // Clears the lists without a broadcast, so groups on screen keep their entries until a message
    // refreshes them.
    if (!s_lists) return;
    *s_lists = RecentLists{};
}

void GmHelpGuideNoteMap(u32 mapId, u32 instanceFlag) {
    // Out-of-range values are kept out of the list altogether, so they cannot push out a good
    // entry or cause a refresh.
    if (mapId > GM_HELP_MAP_LAST || instanceFlag > 1) {
        LogPrintA(2, "GmHelpGuide: map %u with flag %u ignored", mapId, instanceFlag);
        return;
    }
    // Shells and tests that build no in-game contexts have no lists: nothing to note.
    if (!s_lists) return;
    Note(s_lists->maps, &s_lists->mapCount, GmHelpRecentMap{mapId, instanceFlag}, GM_UI_RECENT_MAPS);
}

void GmHelpGuideNoteSkill(u32 skillId) {
    if (skillId > GM_HELP_SKILL_LAST) {
        LogPrintA(2, "GmHelpGuide: skill %u ignored", skillId);
        return;
    }
    if (!s_lists) return;
    Note(s_lists->skills, &s_lists->skillCount, skillId, GM_UI_RECENT_SKILLS);
}

// Copies the newest entries first, at most capacity of them, and returns how many were written;
// without lists it returns 0 and leaves out untouched.
u32 GmHelpGuideGetRecentMaps(GmHelpRecentMap* out, u32 capacity) {
    const u32 n = s_lists ? std::min(s_lists->mapCount, capacity) : 0;
    for (u32 i = 0; i < n; ++i) out[i] = s_lists->maps[i];
    return n;
}

u32 GmHelpGuideGetRecentSkills(u32* out, u32 capacity) {
    const u32 n = s_lists ? std::min(s_lists->skillCount, capacity) : 0;
    for (u32 i = 0; i < n; ++i) out[i] = s_lists->skills[i];
    return n;
}

// Keeps the first of equal names and their order, leaving out null and empty ones: A, null, B, A
// gives A, B. The result points at the caller's strings and copies none, so they must outlive it.
// With a count of 0, names may be null.
void GmHelpGuideUniqueNames(const char16_t* const* names, u32 count, Array<const char16_t*>* out) {
    ASSERT(out);
    out->Clear();
    // Names compare exactly; a set keeps a long guild table from costing a scan per name.
    std::unordered_set<std::u16string_view> seen;
    seen.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const char16_t* name = names[i];
        if (name && name[0] && seen.insert(std::u16string_view(name)).second) out->Push(name);
    }
}

// The text id for a map's type, 0 when there is none. The flag picks between two tables that do
// not cover the same types: 2, 3, 18 and 20 have a text just with flag 1, and 4, 10, 13, 15 and 19
// just without it.
u32 GmHelpMapTypeText(u32 mapKind, u32 flag) {
    if (flag == 1) {
        switch (mapKind) {
            case 0: return 70143;
            case 1: case 12: return 70150;
            case 2: return 70145;
            case 3: return 70146;
            case 5: case 6: case 7: case 8: case 9: return 70148;
            case 11: return 70153;
            case 16: return 70140;
            case 18: return 71286;
            case 20: return NO_TYPE_TEXT;  // an empty type, and no complaint
            default: return 0;
        }
    }
    switch (mapKind) {
        case 0: return 70144;
        case 1: case 12: return 70151;
        case 4: return 70147;
        case 5: case 6: case 7: case 8: case 9: return 70149;
        case 10: return 70152;
        case 11: return 70154;
        case 13: return 70155;
        case 15: return 70142;
        case 16: return 70141;
        case 19: return 77604;
        default: return 0;
    }
}

// False as well while the group class is not registered, since the bits do not exist then.
bool GmHelpGuideIsGroupOpen(u32 kind) {
    return s_open && BitArrayGetBit(*s_open, kind);
}

u32 GmHelpGroupCountOf(u32 group) {
    // Stays 0 if the frame does not answer the message.
    u32 count = 0;
    FrameSendMsg(group, GM_HELP_GROUP_GET_COUNT, 0, reinterpret_cast<uptr>(&count));
    return count;
}

// ---- Procedures -------------------------------------------------------------------------------------

u32 GmHelpGuideProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<Window>(msg, value, out);
}

u32 GmHelpGuideContentProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<Content>(msg, value, out);
}

u32 GmHelpEntryGroupProc(const FrameMsg* msg, uptr value, uptr out) {
    // Codes below the user range take the usual control path. The group's own messages and the
    // subscribed broadcasts are handled further down, where the object is needed directly.
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<EntryGroup>(msg, value, out);
    // The object may not exist, in which case the message goes to the default procedure.
    if (msg->instance && *msg->instance) {
        // The slot is read back as the base class and then cast down. Going straight to the
        // derived type would skip any pointer adjustment between the two.
        auto* g = static_cast<EntryGroup*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (msg->code == GM_HELP_GROUP_GET_COUNT) {
            if (out) *reinterpret_cast<u32*>(out) = g->Counted();
            return 0;
        }
        if (g->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
