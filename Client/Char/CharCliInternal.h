// The character module's own records: the context of property slot 11, the per-agent record and
// the service table through which it reaches the subsystems built after it.
#pragma once
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgInternal.h"
#include "Net/Msg/MsgApi.h"

inline constexpr u32 CHAR_SLOT = 11;
inline constexpr u32 CHAR_AGENT_TYPE = 1;
inline constexpr u32 CHAR_HELD_NONE = 46;      // held-object kind without an item
inline constexpr u32 CHAR_PROFESSION_UNKNOWN = 11;
inline constexpr f32 CHAR_INF = std::numeric_limits<f32>::infinity();

// Caps on server values that size tables (E3-E7 refuse what exceeds them).
inline constexpr u32 CHAR_INDEX_LIMIT = 65536;    // player numbers, NPC, title, tier, marker indexes, quest ids
inline constexpr u32 CHAR_BUFFER_LIMIT = 65536;   // units, words or records of an accumulation buffer

// ---- Owner references --------------------------------------------------------------------------
inline bool CharIsNpcRef(u32 r) { return r - 0x20000000u < 0x10000000u; }
inline bool CharIsPlayerRef(u32 r) { return r - 0x30000000u <= 0x0FFFFFFFu; }
inline u32 CharRefIndex(u32 r) { return r & 0x0FFFFFFFu; }

// An owned UTF-16 text: exactly (length + 1) x 2 bytes; present when it holds more than one byte.
class CharText {
public:
    CharText() = default;
    CharText(CharText&& o) noexcept : m_text(o.m_text), m_bytes(o.m_bytes) { o.m_text = nullptr, o.m_bytes = 0; }
    CharText& operator=(CharText&& o) noexcept;
    CharText(const CharText&) = delete;
    ~CharText() { Free(); }
    void Set(const char16_t* text);
    void Free();
    bool Present() const { return m_bytes > 1; }
    const char16_t* Get() const { return m_text; }

private:
    char16_t* m_text = nullptr;
    u32 m_bytes = 0;
};

// ---- Records -----------------------------------------------------------------------------------
struct CharCliInfo {
    CharText name;
    u32 values[6] = {};
    u32 word = 0;
};
struct CharCliStat {
    u32 current;
    u32 reported;
};
struct CharCliSheet {
    u32 words[8];
};
struct CharCliNpc {
    CharCliSheet sheet{};
    CharText name;
    Array<u32> words{64};
};
struct CharCliPlayer {
    u32 agentId = 0;
    CharCliSheet sheet{};
    CharText displayName;
    CharText name;
    u32 link = 0;
    u32 value = 0;
    u32 linkNumber = 0;
    u32 linkValue = 0;
    Array<u32> linked{64};
};
struct CharCliQuest {
    u32 id = 0;
    u32 flags = 0;
    CharText name, description, third;
    u32 value = 0;
    f32 markerX = CHAR_INF, markerY = CHAR_INF;
    u32 markerPlane = 0, markerWord = 0;
    u32 mapId = 877;
    CharText text4, text5;
};
struct CharCliAgentLook {
    // The server sends the composite and dye words as values (agent value kinds 0 and 15): they
    // are kept as words, never used as addresses.
    u32 composite = 0;
    u32 parts[5] = {};
    u32 dyes[5] = {};
    u32 levelOverride = 0;
    u32 modelValue = 0;
    CharText customName;
};
struct CharCliMarker {
    u32 id = 0;
    f32 x = 0, y = 0;
    u32 plane = 0, small = 0, a = 0, b = 0, c = 0;
    CharText text;
};
struct CharCliTitle {
    u32 data[8] = {};
    CharText name, description;
};
struct CharCliTitleTier {
    u32 flags = 0;
    u32 rank = 0;
    CharText name;
};
struct CharCliValueText {
    u32 value = 0;
    CharText text;
};
struct CharCliTextRecord {
    u32 id = 0;
    CharText text;
    u32 flags = 0;
};
struct CharCliAgentGroup {
    u32 agentId;
    u32 group;
    u32 reference;
};
struct CharCliAgentValue {
    u32 agentId;
    u32 value;
};
struct CharCliPoolSet {
    CharPool pools[3];
    u32 flags;
};
struct CharCliProfession {
    u32 agentId;
    u32 primary;
    u32 secondary;
    u32 bits;
    u32 flag;
};
struct CharCliPosition {
    f32 x, y;
    u32 plane, word;
};
inline CharCliPosition CharNoPosition() { return {CHAR_INF, CHAR_INF, 0, 0}; }

// The per-agent record of every character agent (agent type 1): a timer item of the server view.
class CharCliAgentRecord : public AgTimerItem {
public:
    ~CharCliAgentRecord() override;
    void Update() override;  // the record's timers

    u32 agentId = 0;
    u32 ownerRef = 0;
    u32 overrideRef = 0;
    u32 npcSkipMask = 0;
    u32 heldItems[9] = {};
    u32 heldKind = CHAR_HELD_NONE;
    f32 facing[2] = {0, 0};
    f32 walkDir[2] = {0, 0};
    u32 walkMode = 1;
    u32 moveKind = 1;
    u32 stateFlags = 0;
    u32 moveToken = 0;
    f32 speedFactor = 1.0f;
    AgPosition waypoints[8];
    AgPosition otherPos{0, 0, 0, 0};
    f32 turnInput = 0;
    f32 lastAngle = 0, lastRate = 0;
    u32 poolFlags = 0;
    u32 timerBits = 0;
    u32 facingDue = 0, pollDue = 0;
    u32 otherPosTime = 0;
    u32 lastMoveTime = 0;
    u32 eventValue5 = 0;
    CharCliAgentRecord* prev = nullptr;
    CharCliAgentRecord* next = nullptr;
    bool linked = false;
};

// State flags of the record.
enum : u32 {
    CHAR_STATE_HELD = 0x1,
    CHAR_STATE_CONTROLLED = 0x2,
    CHAR_STATE_KEEP_FACING = 0x4,
    CHAR_STATE_NPC_10 = 0x8,
    CHAR_STATE_NPC_20 = 0x10,
    CHAR_STATE_NO_TURN = 0x20,
    CHAR_STATE_IN_GROUPS = 0x40,
};
enum : u32 { CHAR_POOL_DEAD = 0x10, CHAR_POOL_HELD = 0x100 };

// ---- Buffs, pets, heroes, morale, observer, scores ----------------------------------------------------
struct CharCliBuffState {
    u32 agentId = 0;
    Array<CharCliBuffSource> maintained{16};
    Array<CharCliBuff> carried{10};
};
struct CharCliPetEntry {
    u32 agentId = 0;
    u32 ownerId = 0;
    CharText name;
    u32 valueA = 0, valueB = 0, aiMode = 0, target = 0;
};
struct CharCliHeroes {
    Array<CharCliHero> active{1};
    Array<CharCliHeroData> pool{1};
};
struct CharCliMoraleRecord {
    u32 agentId;  // first: the key of HashFindU32
    HashNode node;
    u32 value;
};
struct CharCliMorale {
    CharCliMorale() { HashConstruct(&table); }
    ~CharCliMorale() { Reset(); }
    CharCliMorale(const CharCliMorale&) = delete;
    void Reset();
    HashTable table;
};
struct CharCliObserverGroup {
    f32 score;
    u32 group;
};
// A timer client of the server view (key 0): ranks the groups of a match every five seconds.
class CharCliObserver : public AgTimerItem {
public:
    ~CharCliObserver() override { Release(); }
    void Update() override;
    void Release();  // out of the queue, every field back to empty

    Array<CharCliObserverGroup> groups{1};
    u32 timerBits = 0;
    u32 due = 0;
    u32 agent = 0;
    u32 marker = 0;
};
struct CharCliScoreSample {
    u32 words[3];
};
struct CharCliScores {
    Array<Array<CharCliScoreSample>> series;
    u32 sampleCount = 0;
};

// ---- Skill bars ----------------------------------------------------------------------------------
inline constexpr u32 CHAR_SKILLBAR_SLOTS = 8;
inline constexpr u32 CHAR_SLOT_NONE = 8;  // no active slot
inline constexpr u32 CHAR_RECHARGE_DISABLED = 0xFFFFFFFF;

struct CharCliPendingUse {
    u32 key;  // skill id x 65536 + copy index
    u32 count;
};
struct CharCliSkillbar {
    u32 agentId = 0;
    CharCliSkillSlot slots[CHAR_SKILLBAR_SLOTS] = {};
    u32 slotFlags = 0;
    Array<CharCliPendingUse> pendingUses{32};
    u32 activeSlot = CHAR_SLOT_NONE;
};
struct CharCliSkillCopies {
    u32 skillId;
    u32 count;
};

// ---- Attributes ----------------------------------------------------------------------------------
inline constexpr u32 CHAR_ATTRIB_COUNT = 51;

struct CharCliAttribChange {
    u32 id;
    u32 attribute;
    i32 rankDelta;
    i32 pointDelta;
};
struct CharCliAttribSet {
    u32 agentId = 0;
    CharCliAttribute attributes[CHAR_ATTRIB_COUNT] = {};
    Array<CharCliAttribChange> pending{16};
    Array<u32> freeIds{64};
    u32 nextChangeId = 0;
    Array<u32> shown{64};
    u32 unspent = 0;
    u32 total = 0;
};

// ---- The context of slot 11 ------------------------------------------------------------------------
struct CharCliContext {
    CharCliInfo* m_charInfo = nullptr;
    Array<char16_t> m_chatText{128};
    Array<char16_t> m_noticeText{128};
    Array<u32> m_pendingArgs{64};
    Array<u32> m_pendingArgs2{64};
    struct {
        Array<u8> data{64};
        u32 width = 0, height = 0, fill = 0;
    } m_exploreStream;
    Array<u32> m_recordList{8};  // eight words per record
    Array<u32> m_scoreArgs{64};
    Array<CharCliPoolSet> m_agentPools{4};
    Array<CharCliAgentGroup> m_agentGroups{21};
    CharCliPosition m_viewPoint = CharNoPosition();
    Array<CharCliAttribSet> m_attributes{1};
    CharCliAgentRecord* m_recordFirst = nullptr;  // m_recordHead: creation order
    CharCliAgentRecord* m_recordLast = nullptr;
    Array<CharCliValueText> m_textList{32};
    Array<CharCliBuffState> m_buffs{7};
    BitArray m_questsDone{64};
    u32 m_activeQuest = 0;
    Array<CharCliQuest> m_quests{4};
    u32 m_flags = 0;
    Array<u32> m_requestedFiles{64};
    u32 m_hitParams[5] = {};
    Array<CharCliTextRecord> m_textRecords{21};
    Array<u32> m_agentIdSet{64};
    CharCliHeroes m_heroes;
    struct {
        BitArray bits{64};
        u32 width = 0, height = 0;
    } m_exploredBits;
    Array<CharCliAgentValue> m_agentValues{32};
    BitArray m_progressSets[5]{BitArray(64), BitArray(64), BitArray(64), BitArray(64), BitArray(64)};
    CharCliMorale m_morale;
    u32 m_pendingValue = 0;
    CharCliObserver m_observer;
    u32 m_statSyncPending = 0;
    u32 m_localPlayer = 0;
    CharCliAgentRecord* m_controlled = nullptr;
    u32 m_partyValue = 0;
    u32 m_gameFrameValue = 0;
    CharText m_charName;
    u32 m_value125 = 0;
    CharCliPosition m_lastPos = CharNoPosition();
    u32 m_markedAgent = 0;
    u32 m_controlledGroup = 0;
    Array<CharCliPetEntry> m_pets{1};
    Array<CharCliProfession> m_professions{4};
    CharCliScores m_scores;
    Array<u32> m_adrenalineQueue{64};
    Array<CharCliSkillbar> m_skillbars{1};
    BitArray m_skillSet{64};
    BitArray m_knownSkills{64};
    Array<CharCliSkillCopies> m_skillCopies{32};
    Array<HSound> m_sounds{64};
    CharCliStat m_stats[15] = {};
    u32 m_factionCounters[4] = {};
    u32 m_visibility = 0;
    Array<CharCliAgentLook> m_agentLooks{4};
    Array<CharCliMarker> m_markers{6};
    Array<CharCliNpc> m_npcs{5};
    Array<CharCliPlayer> m_players{3};
    Array<CharCliTitle> m_titles{6};
    Array<CharCliTitleTier> m_titleTiers{21};
    BitArray m_locationBits{64};
    u32 m_effectWords[2] = {};
    // The open vendor dialog's agent, and 1 from a new dialog agent until the next dialog message.
    u32 m_dialogAgent = 0;
    u32 m_newDialog = 0;
    // The camera came so close that it hid the controlled character.
    u32 m_cameraHidden = 0;
};

CharCliContext* CharCliGetContext();

// The sorted-array convention: lower bound on the first 32-bit word, compared unsigned.
template <class T>
u32 CharLowerBound(const Array<T>& a, u32 key) {
    u32 lo = 0, hi = a.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        u32 k;
        std::memcpy(&k, &a[mid], 4);
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
template <class T>
T* CharFind(Array<T>& a, u32 key) {
    const u32 i = CharLowerBound(a, key);
    if (i >= a.Count()) return nullptr;
    u32 k;
    std::memcpy(&k, &a[i], 4);
    return k == key ? &a[i] : nullptr;
}

CharCliPlayer& CharPlayerGrow(CharCliContext* c, u32 playerNumber);
void CharBroadcast(u32 code, uptr value);

// Record operations.
CharCliAgentRecord* CharCliAgentRecordConstruct(void* memory, u32 agentId, u32 ownerRef);
void CharCliAgentRecordDestruct(CharCliAgentRecord* record, bool free);
void CharCliAgentNotify(const AgNotification* n);
u32 CharEffectiveRef(const CharCliAgentRecord* r);

// The handler of the skill and skill-bar messages (one for all their codes).
struct MsgRecvEntry;
i32 CharMsgOnSkill(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsSkillCode(u32 code) {
    return code == 100 || code == 101 || code == 104 || code == 105 || (code >= 208 && code <= 212) ||
           code == 214 || code == 215 || (code >= 218 && code <= 224) || (code >= 227 && code <= 233);
}

// The sorted-array convention with the key in another word of the record.
template <class T, class K>
u32 CharLowerBoundBy(const Array<T>& a, u32 key, K T::*member) {
    u32 lo = 0, hi = a.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (u32(a[mid].*member) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
template <class T, class K>
T* CharFindBy(Array<T>& a, u32 key, K T::*member) {
    const u32 i = CharLowerBoundBy(a, key, member);
    return i < a.Count() && u32(a[i].*member) == key ? &a[i] : nullptr;
}

// The handler of the attribute, buff, profession, morale, hero, pet and agent-removal messages.
i32 CharMsgOnContainer(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsContainerCode(u32 code) {
    return (code >= 55 && code <= 60) || (code >= 63 && code <= 68) || code == 98 || code == 99 || code == 102 ||
           (code >= 114 && code <= 119) || code == 121 || code == 157 || (code >= 179 && code <= 181) ||
           code == 183 || code == 184 || code == 249;
}

// A coded string field copied out: null (with a line) when it does not parse within the field.
const char16_t* CharCodedField(const MsgFields& f, u32 index, u32 units, char16_t* out);
// The owned text set from a coded string, or freed (absent) for null.
void CharSetCoded(CharText& text, const char16_t* coded);

// The handler of the record, stat and stored-value messages.
i32 CharMsgOnState(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsStateCode(u32 code) {
    return (code >= 49 && code <= 52) || code == 91 || code == 112 || code == 124 || code == 125 || code == 172 ||
           code == 176 || code == 185 || (code >= 234 && code <= 240) || code == 243 || code == 253;
}

// The handler of the quest-log messages.
i32 CharMsgOnQuest(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsQuestCode(u32 code) {
    return (code >= 73 && code <= 78) || (code >= 80 && code <= 84) || code == 108 || code == 151 ||
           (code >= 188 && code <= 190);
}

// The handler of the player, NPC, agent-set and name messages.
i32 CharMsgOnPlayer(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsPlayerCode(u32 code) {
    return code == 62 || (code >= 86 && code <= 90) || code == 113 || code == 155 || code == 156 || code == 171 ||
           code == 177 || code == 178 || code == 245;
}
// The agent leaves the groups, the pending view entry, the look array and the agent set.
void CharCliOnAgentRemoved(u32 agent);
CharCliAgentLook& CharLookGrow(CharCliContext* c, u32 agent);

// The handler of the title, tier, progress and location messages.
i32 CharMsgOnTitle(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsTitleCode(u32 code) {
    return code == 149 || code == 150 || code == 154 || code == 244 || code == 246 || code == 247 || code == 251 ||
           code == 252;
}

// The handler of the appearance, equipment and agent-view messages.
i32 CharMsgOnLook(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsLookCode(u32 code) {
    return code == 54 || code == 72 || code == 92 || (code >= 109 && code <= 111) || (code >= 135 && code <= 137) ||
           code == 158 || (code >= 160 && code <= 165) || code == 167 || code == 168 || code == 170 ||
           (code >= 173 && code <= 175) || code == 191 || code == 241 || code == 242;
}
// The view slot of each equipment slot (its inverse: the item slot of a view slot).
inline constexpr u32 CHAR_EQUIP_VIEW_SLOT[9] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// Player links: the entries whose link names this entry.
void CharCliPlayerLinkSet(CharCliPlayer& entry, u32 player, u32 value);
void CharCliPlayerLinkAdd(CharCliPlayer& entry, u32 player);
void CharCliPlayerLinkRemove(CharCliPlayer& entry, u32 player);

// Resets of the containers, in the context's reset.
void CharCliBuffsReset(CharCliContext* c);
void CharCliPetsReset(CharCliContext* c);
void CharCliHeroesReset(CharCliContext* c);
void CharCliScoresReset(CharCliContext* c);

// Opens a default record at `at` for element types that cannot be copied (owned texts).
template <class T>
T& CharInsertAt(Array<T>& a, u32 at) {
    const u32 n = a.Count();
    a.Add();
    a.Move(at + 1, at, n - at);
    a[at] = T{};
    return a[at];
}

// The server texts, dialogs and vendor messages.
i32 CharMsgOnText(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsTextCode(u32 code) {
    return code == 61 || (code >= 93 && code <= 97) || code == 120 || code == 122 || code == 123 ||
           code == 126 || (code >= 128 && code <= 134) || code == 152 || code == 153 || code == 159 ||
           code == 166 || code == 193 || (code >= 196 && code <= 207) || code == 213 || code == 216 ||
           code == 217 || code == 225 || code == 226 || code == 248 || code == 250 || code == 254;
}
// The explored area, markers, compass signals, view point, file requests and world sounds.
i32 CharMsgOnExplore(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsExploreCode(u32 code) {
    return code == 103 || code == 106 || (code >= 138 && code <= 141) || (code >= 143 && code <= 147) ||
           code == 169;
}
// The agent values list, the weapon-bar texts, the score words, stored data and plain notices.
i32 CharMsgOnOther(const MsgRecvEntry* entry, void* context, const void* message);
constexpr bool CharMsgIsOtherCode(u32 code) {
    return code == 53 || (code >= 69 && code <= 71) || code == 107 || code == 148 || code == 182 ||
           code == 186 || code == 187 || code == 192 || code == 194 || code == 195;
}
// Decodes an explored-area stream of the given dimensions (width a multiple of 32) into the bitmap.
void CharExploreDecode(const u8* data, u32 size, u32 width, u32 height, BitArray* bits);

// ---- Agent queries -------------------------------------------------------------------------------
// The record of a character agent; null when the agent is gone, no character, or has no record.
CharCliAgentRecord* CharCliRecordOf(u32 agent);
// The mission module's instance type (1 combat, 0 outpost); 0 while no mission module serves.
u32 CharInstanceType();
// The sheet that an owner reference names: a zero sheet past its table or for neither kind.
const CharCliSheet* CharSheetOf(CharCliContext* c, u32 ownerRef);
