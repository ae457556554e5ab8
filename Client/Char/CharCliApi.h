// The character module: the client's mirror of what the game server says about characters, its
// side of the game protocol (83 client and 202 server messages) and its fixed character data.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Sound/SndApi.h"

using f32 = float;
struct AgNotification;
struct AgPosition;

// ---- Protocol ----------------------------------------------------------------------------------
inline constexpr u32 CHAR_PREFS_MSG = 73;  // game message carrying the character preference record
inline constexpr u32 CHAR_PREFS_MAX_BYTES = 256;

// Registers the character tables on the game protocol's client side. A call in the start-up
// registration list, before any connection exists.
void CharMsgRegister();
// Takes the character entries out of the channel again (tests and a full reset).
void CharMsgUnregister();

// While the game connection is up, sends the record as game message 73; a record over 256 bytes
// is a failed check; without a connection nothing is sent.
void CharCliSendPreferenceData(u32 size, const void* record);

// Senders, one per client code. Each drops its message without a line while there is no game
// connection. Texts are cut to their field's room; arrays over their room are failed checks
// unless said otherwise.
// w32 agent, arr32[16] attributes, arr32[16] values: at most 16 pairs go, the rest is dropped.
void CharMsgSend16(u32 agent, u32 count, const u32* attributes, const u32* values);
// u32, arr32[16] points: each point (x, y) goes as (y << 16) | (x & 0xFFFF); count <= 16.
void CharMsgSend47(u32 value, u32 count, const i16 (*points)[2]);
// arr8[256] data: size <= 256.
void CharMsgSend73(u32 size, const void* data);
// A vendor transaction: code 78 without quantities, 81 when either quantity array is given (a
// byte per item, 1 where an array is absent). Both counts <= 16.
void CharMsgSend78(u32 kind, u32 value1, u32 count1, const u32* items1, const u8* quantities1, u32 value2,
                   u32 count2, const u32* items2, const u8* quantities2);
// w32 agent, arr32[8] skills: at most 8 skills go.
void CharMsgSend96(u32 agent, u32 count, const u32* skills);
// w32 agent, u32 change id, u32 attribute
void CharMsgSend13(u32 agent, u32 changeId, u32 attribute);
// w32 agent, u32 change id, u32 attribute
void CharMsgSend15(u32 agent, u32 changeId, u32 attribute);
// u32 quest id
void CharMsgSend18(u32 questId);
// u32 quest id
void CharMsgSend19(u32 questId);
// (none)
void CharMsgSend20();
// u32 quest id, u8 flag
void CharMsgSend22(u32 questId, u32 flag);
// w32 agent, u32 mode 0..2
void CharMsgSend23(u32 agent, u32 mode);
// w32 agent, w32 target agent
void CharMsgSend24(u32 agent, u32 targetAgent);
// w32 agent
void CharMsgSend25(u32 agent);
// w32, u32 0..7
void CharMsgSend28(u32 value1, u32 value2);
// w32 agent, v2 point, u32 plane
void CharMsgSend30(u32 agent, f32 pointX, f32 pointY, u32 plane);
// v2 point, u32 plane
void CharMsgSend31(f32 pointX, f32 pointY, u32 plane);
// w32 agent, u32, u32, w32 target
void CharMsgSend32(u32 agent, u32 value2, u32 value3, u32 target);
// w32 agent, u32, u32
void CharMsgSend33(u32 agent, u32 value2, u32 value3);
// u16 hero id 1..37
void CharMsgSend34(u32 heroId);
// u16 hero id 1..38
void CharMsgSend35(u32 heroId);
// u8
void CharMsgSend36(u32 value1);
// w32, u32
void CharMsgSend37(u32 value1, u32 value2);
// w32, u32
void CharMsgSend38(u32 value1, u32 value2);
// u8 kind 0..10, w32 id
void CharMsgSend39(u32 kind, u32 id);
// w32, u32
void CharMsgSend40(u32 value1, u32 value2);
// w32, u32, u32
void CharMsgSend41(u32 value1, u32 value2, u32 value3);
// w32 agent, u8
void CharMsgSend42(u32 agent, u32 value2);
// w32 skill key, u32, u32 target, u8
void CharMsgSend43(u32 skillKey, u32 value2, u32 target, u32 value4);
// (none)
void CharMsgSend44();
// u32
void CharMsgSend45(u32 value1);
// u32, u8
void CharMsgSend48(u32 value1, u32 value2);
// (none)
void CharMsgSend50();
// u32
void CharMsgSend51(u32 value1);
// u32
void CharMsgSend52(u32 value1);
// w32, u32
void CharMsgSend53(u32 value1, u32 value2);
// u8
void CharMsgSend54(u32 value1);
// w32 agent
void CharMsgSend55(u32 agent);
// u32, u8, arr32[4]
void CharMsgSend56(u32 value1, u32 value2, u32 value3Count, const u32* value3);
// u32, u8, u32
void CharMsgSend57(u32 value1, u32 value2, u32 value3);
// u32, str[32] name, str[6] tag
void CharMsgSend58(u32 value1, const char16_t* name, const char16_t* tag);
// u32, u8, u8, u8, u8, u8, u16, u8
void CharMsgSend60(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7, u32 value8);
// w32 agent, u8
void CharMsgSend61(u32 agent, u32 value2);
// u32
void CharMsgSend63(u32 value1);
// u32
void CharMsgSend64(u32 value1);
// v2, u32, v2, u32
void CharMsgSend65(f32 value1X, f32 value1Y, u32 value2, f32 value3X, f32 value3Y, u32 value4);
// v2 point, u32 plane
void CharMsgSend66(f32 pointX, f32 pointY, u32 plane);
// w32 agent, u8
void CharMsgSend67(u32 agent, u32 value2);
// u32, u32
void CharMsgSend68(u32 value1, u32 value2);
// w32, u8
void CharMsgSend69(u32 value1, u32 value2);
// w32
void CharMsgSend70(u32 value1);
// u8
void CharMsgSend71(u32 value1);
// u32
void CharMsgSend72(u32 value1);
// u32 skill key, u32, w32 target, u8
void CharMsgSend74(u32 skillKey, u32 value2, u32 target, u32 value4);
// v2 position, u32 plane
void CharMsgSend75(f32 positionX, f32 positionY, u32 plane);
// v2 point, u32 plane
void CharMsgSend76(f32 pointX, f32 pointY, u32 plane);
// w32 agent
void CharMsgSend77(u32 agent);
// u8
void CharMsgSend79(u32 value1);
// u8, u8 flag 0/1, u32, arr32[16], u32, arr32[16]
void CharMsgSend80(u32 value1, u32 flag, u32 value3, u32 value4Count, const u32* value4, u32 value5, u32 value6Count, const u32* value6);
// u8, str[122]
void CharMsgSend82(u32 value1, const char16_t* value2);
// u8, u16, u8
void CharMsgSend83(u32 value1, u32 value2, u32 value3);
// w32, u8, u16, u8
void CharMsgSend84(u32 value1, u32 value2, u32 value3, u32 value4);
// w32 agent, u8
void CharMsgSend85(u32 agent, u32 value2);
// w32 agent, u32
void CharMsgSend86(u32 agent, u32 value2);
// u32
void CharMsgSend87(u32 value1);
// u32
void CharMsgSend88(u32 value1);
// u16 hero id, u32 choice
void CharMsgSend89(u32 heroId, u32 choice);
// u32, u32
void CharMsgSend90(u32 value1, u32 value2);
// u32
void CharMsgSend91(u32 value1);
// (none)
void CharMsgSend92();
// (none)
void CharMsgSend93();
// u32
void CharMsgSend94(u32 value1);
// w32 agent, u32 slot, u32, u32
void CharMsgSend95(u32 agent, u32 slot, u32 value3, u32 value4);
// w32 agent, u32, u32, u32, u32
void CharMsgSend97(u32 agent, u32 value2, u32 value3, u32 value4, u32 value5);
// w32 agent, u32, u32, u32
void CharMsgSend98(u32 agent, u32 value2, u32 value3, u32 value4);
// u8, u8
void CharMsgSend99(u32 value1, u32 value2);
// str[32] name, u8 0..5
void CharMsgSend101(const char16_t* name, u32 value2);

// ---- Data tables -------------------------------------------------------------------------------
// The packed appearance word: eight bit fields; field 6 is the sex (1 female).
u32 CharCliAppearancePack(u32 field, u32 value);
u32 CharCliAppearanceUnpack(u32 field, u32 word);
inline constexpr u32 CHAR_APPEARANCE_SEX = 6;

// The level curve. Experience values of high levels pass 32 bits, so they are 64-bit here.
u32 CharDataLevelFromXp(u32 xp);
u64 CharDataXpForLevel(u32 level);
// The experience of the level that xp reaches and of the next one.
void CharCliGetLevelXpRange(u32 xp, u64* outLow, u64* outHigh);

// The attribute rank table (rank 0-12); -1 is no upper value.
i32 CharDataAttribRankLow(u32 rank);
i32 CharDataAttribRankHigh(u32 rank);
// The 21 tier values; an index above 20 reads the last.
u32 CharDataTierValue(u32 index);

// A value that regenerates or decays over time (times in ms of the server view's clock).
struct CharPool {
    f32 value;
    f32 maximum;
    f32 rate;  // per second
    u32 stamp;
};
void CharPoolInit(CharPool* pool);
f32 CharPoolSet(CharPool* pool, u32 t, f32 base, f32 change, bool lowerBound);
void CharPoolAdvance(CharPool* pool, u32 t);
f32 CharPoolValueAt(const CharPool* pool, u32 t);
void CharPoolSetFraction(CharPool* pool, u32 t, f32 fraction);  // fraction above 1: failed check
void CharPoolSetValue(CharPool* pool, u32 t, f32 value);
u32 CharPoolSetMaximum(CharPool* pool, u32 t, u32 maximum, bool follow);  // maximum 0: failed check
u32 CharPoolSetRate(CharPool* pool, u32 t, f32 rate);

class AgTimerItem;
// Queues the record in the server view's timer queue at the earliest of the due times that the
// mask selects (compared by the sign of the difference); mask 0 takes it out of its queue.
void CharCliAgentScheduleUpdate(AgTimerItem* record, u32 mask, u32 count, const u32* dueTimes);

// ---- Services ----------------------------------------------------------------------------------
// The subsystems built after this module, reached through one table that start-up fills. A null
// entry gives the least answer: no view, a deferred call run at once, instance type 0, player
// number 0, an unknown item, sound handle 0.
struct CharServices {
    void (*AvCreatePlayerView)(u32 agent, u32 ownerRef, u32 playerNumber);
    void (*AvCreateNpcView)(u32 agent, u32 ownerRef);
    void (*AvDestroyView)(u32 agent);
    void (*AvSetControlledAgent)(u32 agent);
    void (*AvClearAgentLook)(u32 agent);
    void (*AvSetViewRelation)(u32 agent, u32 relation);
    u32 (*AvGetViewFlag1)();
    void (*AvQueueCallback)(void (*call)(void* arg), void* arg);
    u32 (*MsCliGetInstanceType)();
    u32 (*MsCliGetPlayerNumber)();
    const u8* (*ItemCliGetItemInfo)(u32 item);  // the item's record (byte 4 its type); null: unknown
    void (*SndStop)(HSound sound, u32 fadeMs);
    void (*SndClose)(HSound sound);
    void (*ModelPreload)(const char16_t* fileName);  // null: nothing is preloaded
    u32 (*ItemCliGetInventoryOwner)();                       // null: 0, no own inventory
    u32 (*ItemCliGetEquippedItem)(u32 owner, u32 slot);      // null: 0, an empty slot
    void (*AvFollowMarker)(u32 marker);                      // null: the views follow nothing
    u32 (*AvGetSelectedAgent)();                             // null: 0, nothing selected
    void (*PartyCliAddMinion)(u32 party, u32 agent);         // null: nothing
    void (*PartyCliRemoveMinion)(u32 party, u32 agent);      // null: nothing
    void (*PartyCliSetCallValue)(u32 playerNumber, u32 value);  // null: nothing
    void (*AvCharShowGain)(u32 agent, u32 delta);                // null: no gain is shown
    void (*AvCharShowGainKind)(u32 agent, u32 kind, u32 delta);  // null: no gain is shown
    void (*CommCliPostText)(u32 channel, const char16_t* coded); // null: no chat line
    void (*AvCharSetValues167)(u32 agent, u32 a, u32 b);         // null: nothing
    void (*AvCharResetPending)(u32 agent);                       // null: nothing
    u32 (*MsCliGetTeamMember)(u32 group, u32 index);             // null: 0, no member
    void (*PartyCliOnTeamAgentJoined)(u32 value, u32 agent);     // null: nothing
    void (*PartyCliOnTeamAgentLeft)(u32 value, u32 agent);       // null: nothing
    // The agent views' looks and visible events. Null: no view, and nothing is shown.
    u32 (*AvGetCharView)(u32 agent);  // non-zero: the agent has a character view
    void (*AvCharSetValue54)(u32 agent, u32 a, u32 b);  // the view must exist
    void (*AvCharSetValue72)(u32 agent, u32 value);
    void (*AvCharOnValue92)(u32 agent, u32 value);
    void (*AvCharSetEquipment)(u32 agent, u32 viewSlot, u32 item);  // the view must exist
    void (*AvCharClearEquipment)(u32 agent, u32 viewSlot);          // the view must exist
    void (*AvCharSetAura)(u32 agent, u32 aura, u32 on);
    void (*AvCharRefreshModel)(u32 agent);
    void (*AvCharRefreshAppearance)(u32 agent);
    void (*AvCharQueueEvent)(u32 agent, u32 event);
    void (*AvCharSetOwnerRef)(u32 agent, u32 ownerRef);  // the view must exist
    void (*AvCharClearOwnerRef)(u32 agent);              // the view must exist
    void (*AvPlayAgentSound)(u32 agent, const char16_t* fileName, u32 flags);
    void (*AvSetSelectedAgent)(u32 agent);
    void (*AvShadowOnValue135)(u32 a, u32 b, u32 c, const u32* d5, const u16* e5, const u8* f5);
    void (*AvOnValue136)(u32 a);
    void (*AvShadowOnValue137)(u32 a, const u32* p3, const u32* q2);
    // Agent 0 is a failed check in the entries marked "no 0"; the message handlers refuse it first.
    void (*AvCharOnValue158)(u32 agent, u32 zero, u32 a, u32 b);  // no 0
    void (*AvCharOnValue162)(const AgPosition* position, u32 agent, u32 a, u32 b, u32 c);
    void (*AvCharOnValue165)(u32 agent, const AgPosition* position, u32 a, u32 b, u32 c);
    void (*AvGadgetOnValue165)(u32 agent, const AgPosition* position, u32 a, u32 b, u32 c);
    void (*AvCharOnValue168)(u32 agent, u32 a, u32 b);
    void (*AvGadgetOnValue168)(u32 agent, u32 a, u32 b);
    void (*AvCharOnValue241)(u32 agent, u32 value);  // no 0
    void (*AvCharOnValue242)(u32 agent, u32 value);  // no 0
    void (*AvCharOnKind4)(u32 agent, u32 agent2, u32 zero);
    void (*AvCharOnKind9)(u32 agent);
    void (*AvCharOnKind11)(u32 agent, u32 value);
    void (*AvCharOnKind12)(u32 agent);
    void (*AvCharOnKind16)(u32 agent, u32 agent2, u32 value, u32 pending, u32 variant);  // no 0
    void (*AvCharOnKind19)(u32 agent);
    void (*AvCharOnKind20)(u32 agent, u32 source, u32 value);
    void (*AvCharOnKind22)(u32 agent, u32 value, u32 p2, u32 p1);
    void (*AvCharOnKind22A)(u32 agent, u32 value, u32 p4);
    void (*AvCharOnKind22B)(u32 agent, u32 value, u32 p5);
    void (*AvCharOnKind22C)(u32 agent, u32 value, u32 p3);
    void (*AvCharOnKind29)(u32 agent, u32 value);
    void (*AvCharOnKind30)(u32 agent, u32 value);
    void (*AvCharOnKind31)(u32 agent, u32 value);
    void (*AvCharOnKind33)(u32 agent, u32 variant, u32 value);  // no 0
    void (*AvCharOnKind36)(u32 agent, u32 value);
    void (*AvCharOnKind37)(u32 agent, u32 value);
    void (*AvCharOnKind38)(u32 agent, u32 agent2, u32 value);
    void (*AvCharOnKind39)(u32 agent, u32 value);
    void (*AvCharOnKind41)(u32 agent, u32 variant, u32 value);  // no 0
    void (*AvCharOnKind43)(u32 agent, u32 variant, u32 value);  // no 0
    void (*AvCharOnKind50)(u32 agent, u32 agent2, u32 value);
    void (*AvCharOnKind52)(u32 agent, u32 agent2, u32 variant, u32 value, u32 pending, u32 flag);  // no 0
    void (*AvCharOnKind54)(u32 agent, u32 zero, u32 value);
    void (*AvCharOnKind60)(u32 agent, u32 agent2, u32 value);
    void (*AvCharOnKind61)(u32 agent, u32 value);
    void (*AvCharOnKind62)(u32 agent, u32 zero, u32 value);
    void (*AvCharOnKind63)(u32 agent, u32 value);
    void (*AvCharOnKind65)(u32 agent, u32 value);  // no 0
    void (*AvCharOnKind66)(u32 agent, u32 value);  // no 0
    bool (*FriendCliIsIgnored)(const char16_t* displayName);     // null: nobody is ignored
    u32 (*DnRequestFiles)(u32 count, const u32* fileIds, u32 flags);  // null: nothing is fetched
    f32 (*MapGetAltitude)(const f32* point3, f32 scale);         // null: altitude 0
    // (file name, flags, position {x, y, z}, range) -> handle; null entry or null handle: nothing kept
    HSound (*SndPlay3d)(const char16_t* fileName, u32 flags, const f32* position3, f32 range);
    // The own party's (party 0) member entry of an agent or a player number. Null: nobody is one.
    const void* (*PartyCliFindMemberByAgent)(u32 party, u32 agent);
    const void* (*PartyCliFindMemberByPlayer)(u32 party, u32 playerNumber);
    u32 (*ItemCliGetItemQuantity)(u32 item);  // null or an unknown item: 0
};
void CharSetServices(const CharServices* services);  // copies; null clears every entry
const CharServices* CharGetServices();

// ---- Context -------------------------------------------------------------------------------------
struct CharCliContext;
class CharCliAgentRecord;

// Start-up, before any property set: the constructor and destructor of slot 11.
void CharCliRegisterSlot();
void* CharCliContextCreate();
void CharCliContextDestroy(void* context);
// Empties the context for the next game connection; the account-wide bit sets, the title tiers and
// the fourth faction counter stay.
void CharCliOnGameDisconnect();
// The agent engine's factory of agent type 1.
void CharCliAgentRecordFactory(u32 agentId, u32 ownerRef, u32 reserved, void (**outCallback)(const AgNotification*),
                               void** outRecord);

// ---- Controlled character's requests ---------------------------------------------------------------
struct CharCliWalkInput {
    f32 position[4];  // the current path position {x, y, plane, 0}
    f32 direction[2];
    u32 walkMode;  // 1-8
};
bool CharCliMoveDirection(CharCliAgentRecord* record, const CharCliWalkInput& walk);
bool CharCliMoveToPoint(CharCliAgentRecord* record, const f32* point4);
void CharCliTurnInput(CharCliAgentRecord* record, f32 input);
void CharCliSetFacing(CharCliAgentRecord* record, const f32* direction2);
void CharCliSetAutoFacing(CharCliAgentRecord* record, bool on);
void CharCliStopControlled(CharCliAgentRecord* record);
void CharCliStopAgent(CharCliAgentRecord* record);
bool CharCliRecentPosition(const CharCliAgentRecord* record);
void CharCliAgentValueEvent(CharCliAgentRecord* record, u32 kind, u32 otherAgent, u32 value);
void CharCliAgentValueEvent2(CharCliAgentRecord* record, u32 kind, u32 value);
void CharCliSetPoolFlags(CharCliAgentRecord* record, u32 flags);
void CharCliSetHeldItem(CharCliAgentRecord* record, u32 slot, u32 item);
// Turns the record's agent towards the other agent (nothing when it is absent, on the same spot, or
// the record may not turn).
void CharCliFaceAgent(CharCliAgentRecord* record, u32 otherAgent);

// ---- Professions and pool sets -------------------------------------------------------------------
void CharCliProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flag);
void OnProfessionSecondaryBits(u32 agent, u32 bits);
u32 CharCliProfessionPrimary(u32 agent);
u32 CharCliProfessionSecondary(u32 agent);
u32 CharCliProfessionSecondaryBits(u32 agent);
u32 CharCliProfessionFlag(u32 agent);
bool CharCliProfessionHas(u32 agent, u32 profession);
void CharCliProfessionRemove(u32 agent);

struct CharCliPoolSet;
void CharCliPoolSetInit(CharCliPoolSet* set);
void CharCliPoolSetLevels(CharCliPoolSet* set, f32 a, f32 b);
void CharCliPoolSetMaxima(CharCliPoolSet* set, u32 kind, u32 value);
void CharCliPoolSetChange(CharCliPoolSet* set, u32 kind, f32 x);
void CharCliPoolSetFlags(CharCliPoolSet* set, u32 flags);

// ---- Queries -------------------------------------------------------------------------------------
u32 CharCliGetControlledAgentId();
u32 CharCliGetAgentRelation(u32 agent);
u32 CharCliGetPlayerAgentId(u32 playerNumber);
const struct CharCliSheet* CharCliGetPlayerRecord(u32 playerNumber);
const char16_t* CharCliGetPlayerName(u32 playerNumber);
const char16_t* CharCliGetPlayerSecondName(u32 playerNumber);
const char16_t* CharCliGetPlayerSecondNameAlt(u32 playerNumber);
u32 CharCliGetProfessionPrimary(u32 agent);
u32 CharCliGetProfessionSecondary(u32 agent);
u32 CharCliGetProfessionSecondaryBits(u32 agent);
u32 CharCliGetVisibilityFlags();
// Bit 1 of the module flags: skill-bar queries may name agent 0.
bool CharCliAllowsAgentZeroSkillbar();

// ---- Skill bars, known skills and pending skill uses -------------------------------------------------
struct CharCliSkillSlot {
    u32 charge;
    u32 shownCharge;
    u32 rechargeEnd;  // program clock in ms; 0 ready, 0xFFFFFFFF disabled without end
    u32 skillId;      // 0 empty
    u32 copyIndex;
};

// Updates from server messages. Those returning bool refuse (false, nothing changed) what breaks a
// rule of the message; an agent without a bar or a (skill, copy) key that no slot holds changes
// nothing and is no refusal.
bool CharCliSkillbarSetFlag(u32 agent, u32 slot, u32 on);
void CharCliSkillbarSetFlags(u32 agent, u32 mask);
void CharCliSkillbarStartSlot(u32 agent, u32 skill, u32 copy);
void CharCliSkillbarEndSlot(u32 agent);
void CharCliSkillbarAddCharge(u32 agent, u32 points);
void CharCliSkillbarClearCharges(u32 agent);
bool CharCliSkillbarSetCharge(u32 agent, u32 skill, u32 copy, u32 value);
bool CharCliSkillbarSpendCharge(u32 agent, u32 skill, u32 copy);
bool CharCliSkillbarPlace(u32 agent, u32 slot, u32 skill, u32 copy);
// Copy indexes past copyCount read as 0.
void CharCliSkillbarLoadAll(u32 agent, u32 count, const u32* skills, u32 copyCount, const u32* copies, u32 create);
void CharCliSkillbarAnswerPending(u32 agent, u32 skill, u32 copy);
// A use that another client made of a bar: the controlled agent's own uses come from its requests.
void CharCliSkillbarAddPending(u32 agent, u32 skill, u32 copy);
void CharCliSkillbarRecharge(u32 agent, u32 skill, u32 copy, u32 seconds);
void CharCliSkillbarReady(u32 agent, u32 skill, u32 copy);
void CharCliSkillbarDisable(u32 agent, u32 skill, u32 copy);
void CharCliSkillbarSetRecharge(u32 agent, u32 skill, u32 copy, u32 fullSeconds, f32 remainingSeconds);
void CharCliSkillbarRemove(u32 agent);
void CharCliSkillSetReplace(u32 wordCount, const u32* words);
void CharCliKnownSkillsReplace(u32 wordCount, const u32* words);
bool CharCliSkillAddCopies(u32 skill, u32 copies);
bool CharCliSkillSetCopies(u32 skill, u32 count);
void CharCliSkillForget(u32 skill);
bool CharCliSkillReplaceCopy(u32 newSkill, u32 oldSkill, u32 copy);
void CharCliSkillPrefsSet(u32 agent, u32 value);
// Copy counts above this are refused: each copy is announced one by one when the skill goes.
inline constexpr u32 CHAR_SKILL_COPIES_LIMIT = 65536;
// The longest recharge that 233 can carry, in seconds.
inline constexpr f32 CHAR_RECHARGE_MAX_SECONDS = 4194.303f;

// Requests. Slots above 7 are failed checks.
void CharCliSkillbarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy);
void CharCliSkillbarLoad(u32 agent, u32 count, const u32* skills);
void CharCliSkillbarSwap(u32 agent, u32 slotA, u32 slotB);
u32 CharCliSkillbarSendTargeted(u32 agent, u32 slot, u32 target);
u32 CharCliSkillbarSendUntargeted(u32 agent, u32 slot);
void CharCliUseSkill(u32 agent, u32 slot, u32 target, u32 extra);

// Queries. Agent 0 is a failed check unless the module flags allow it; slots above 7 too.
void CharCliGetSkillbarSlot(u32 agent, u32 slot, u32* outSkill, u32* outCopy);
u32 CharCliGetSkillbarCharge(u32 agent, u32 slot);
u32 CharCliIsSkillbarSlotFlagged(u32 agent, u32 slot);
u32 CharCliIsSkillbarSlotPending(u32 agent, u32 slot);
u32 CharCliIsSkillbarSlotActive(u32 agent, u32 slot);
u32 CharCliGetSkillRechargeLeft(u32 agent, u32 slot);
u32 CharCliIsSkillKnown(u32 skill);
u32 CharCliEnumKnownSkills(u32* cursor, u32* outSkill, u32* outCount);

// ---- Attributes --------------------------------------------------------------------------------------
struct CharCliAttribute {
    u32 id;
    u32 baseRank;
    u32 rank;
    i32 refund;
    i32 raiseCost;  // -1: no raise
};
// The payload of UI_MSG_ATTRIBUTE_CHANGED.
struct CharCliAttribChangedMsg {
    u32 agent;
    const CharCliAttribute* attribute;
};

// Server-driven operations: false refuses (nothing changed) a second record for an agent, a
// missing record where one is required, a confirmation that is not the oldest pending change, and
// attribute ids above 50.
bool CharCliAttribSetCreate(u32 agent, u32 unspent, u32 total);
void CharCliAttribSetRemove(u32 agent);
bool CharCliAttribChangeDone(u32 agent, u32 changeId);
bool CharCliAttribSetUnspent(u32 agent, u32 value);
bool CharCliAttribSetTotal(u32 agent, u32 value);
bool CharCliAttribSetAll(u32 agent, u32 count, const u32* ids, const u32* baseRanks, const u32* ranks);
bool CharCliAttribSetOne(u32 agent, u32 id, u32 baseRank, u32 rank);
bool CharCliAttribRefreshList(u32 agent);
// Requests and queries: attributes above 50 and agents without a record are failed checks.
u32 CharCliAttribRaise(u32 agent, u32 attribute);  // 0 raised, else the cost that stopped it
void CharCliAttribLower(u32 agent, u32 attribute);
void CharCliAttribSendAll(u32 agent, u32 count, const u32* attributes, const u32* values);
const CharCliAttribute* CharCliAttribEnum(u32 agent, u32* cursor);  // null at the end or without a record
// Null (points 0) for an agent without attributes; an attribute above 50 is a failed check.
const CharCliAttribute* CharCliAttribGet(u32 agent, u32 attribute);
u32 CharCliAttribGetUnspent(u32 agent);
u32 CharCliAttribGetTotal(u32 agent);

// ---- Buffs -------------------------------------------------------------------------------------------
// The effects an agent maintains on others (sources) and carries (targets), sorted by buff id.
struct CharCliBuffSource {
    u32 skillId;
    u32 value;
    u32 buffId;
    u32 targetAgent;
};
struct CharCliBuff {
    u32 skillId;
    u32 value;
    u32 buffId;
    u32 sourceAgent;  // 0: a timed buff
    u32 duration;     // 0: a maintained buff
    u32 startTime;    // program clock in ms; 0 for a maintained buff
};
struct CharCliBuffAddedMsg {  // UI_MSG_BUFF_ADDED
    u32 agent;
    const CharCliBuff* buff;
};
struct CharCliBuffSourceAddedMsg {  // UI_MSG_BUFF_SOURCE_ADDED
    u32 agent;
    const CharCliBuffSource* source;
};
// Unknown agents and buff ids and duplicates are logged and change nothing; the adds make the
// agent's state even for a duplicate. Extending a maintained buff answers false, changing nothing.
void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId);
void BuffSourceRemove(u32 source, u32 buffId);
void BuffTargetAdd(u32 agent, u32 source, u32 skill, u32 value, u32 buffId);
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, u32 duration);
bool BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, u32 duration);
void BuffTargetRemove(u32 agent, u32 buffId);
void BuffAgentRemove(u32 agent);
// The record at the cursor, which moves on; null at the end or without a state.
const CharCliBuffSource* BuffSourceEnum(u32 agent, u32* cursor);
const CharCliBuff* BuffTargetEnum(u32 agent, u32* cursor);

// ---- Pets ----------------------------------------------------------------------------------------------
// A copy of a pet record. Its name is the container's own text: valid until the next pet message or
// the reset, so windows read it anew each time.
struct CharCliPet {
    u32 agentId;
    u32 ownerId;
    const char16_t* name;
    u32 valueA;
    u32 valueB;
    u32 aiMode;
    u32 target;
};
void PetAdd(u32 agent, u32 owner, const char16_t* name, u32 valueA, u32 valueB, u32 aiMode);
void PetRemove(u32 agent);
void PetAgentGone(u32 agent);
void PetRename(u32 agent, const char16_t* name);
void PetSetAiMode(u32 agent, u32 mode);
void PetSetTarget(u32 agent, u32 target);
bool PetEnum(u32* cursor, CharCliPet* out);
bool PetGet(u32 agent, CharCliPet* out);

// ---- Heroes ----------------------------------------------------------------------------------------------
inline constexpr u32 CHAR_HERO_NAME_UNITS = 20;
struct CharCliHero {  // an active hero, sorted by agent
    u32 heroId;
    u32 agentId;
    u32 inventoryId;
    u32 aiMode;
    f32 moveX, moveY;  // +infinity: no move point
    u32 movePlane;
    u32 moveWord;
    u32 target;
};
struct CharCliHeroData {  // the pool, sorted by hero id
    u32 heroId;
    u32 agentId;  // 0 while inactive
    u32 level;
    u32 primary;
    u32 secondary;
    u32 modelC;
    u32 modelD;
    u32 valueE;
    u32 flags;  // bit 0 disabled
    u32 lookSource;
    u32 parts[5];  // file id | variant << 16
    u32 dyes[5];
    char16_t name[CHAR_HERO_NAME_UNITS];
};
struct AgPosition;
void HeroDataAdd(u32 heroId, u32 level, u32 primary, u32 secondary, u32 modelC, u32 modelD, u32 valueE,
                 u32 disabled, u32 lookSource, const u32* parts5, const u32* dyes5, const char16_t* name);
// False (nothing changed) for a hero that the pool does not hold.
bool HeroActivate(u32 heroId, u32 agent, u32 inventoryId, u32 aiMode);
void HeroDeactivate(u32 agent);
void HeroAgentGone(u32 agent);
void HeroDisable(u32 heroId);
void HeroEnable(u32 heroId);
void HeroSetValueD(u32 heroId, u32 value);
void HeroSetAiMode(u32 agent, u32 mode);
void HeroSetTarget(u32 agent, u32 target);
void CommandMoveToPoint(u32 agent, const AgPosition& point);
void HeroSetLevel(u32 agent, u32 level);
// The look of the player's own character (its equipment and costumes) given to a pool hero; source
// 0 clears the part and dye words.
void HeroSetLook(u32 heroId, u32 source);
const CharCliHero* HeroEnumActive(u32* cursor);
const CharCliHeroData* HeroEnumPool(u32* cursor);
const CharCliHeroData* HeroFind(u32 heroId);
const CharCliHero* HeroFindByAgent(u32 agent);
u32 HeroIsDisabled(u32 heroId);

// ---- Morale, observer, scores ---------------------------------------------------------------------------
void CharCliMoraleSet(u32 agent, u32 value);
u32 CharCliMoraleGet(u32 agent);
// The quest messages: {id, marker x, y, plane, 0, map (or unused), flags}.
struct CharCliQuestMsg {
    u32 id;
    f32 x, y;
    u32 plane, zero, map, flags;
};
struct CharCliRewardEntry {
    u32 kind;  // 4
    u32 a, c, b;
};
// A reward list: one entry or none (count 0, null entries); the location reward adds two words.
struct CharCliRewardMsg {
    u32 zero;
    u32 count;
    const CharCliRewardEntry* entries;
    u32 f2, f1;
};
struct CharCliQuestEntryMsg {  // UI_MSG_QUEST_ENTRY_ADDED
    u32 id;
    const char16_t* text;  // null when absent
    u32 flags;
};

struct CharCliAgentNameMsg {  // UI_MSG_AGENT_NAME
    u32 agent;
    const char16_t* name;  // null when absent
};

struct CharCliObserverTeamsMsg {  // UI_MSG_OBSERVER_TEAMS
    u32 count;
    const u32* groups;  // in rank order
};
void CharCliObserveAgent(u32 agent);
void CharCliObserveMarker(u32 marker);
void CharCliObserverUpdate();
// False (nothing changed) when the word count does not match mask and sample count, an append's
// index is not the sample count, or the series would pass CHAR_SCORE_SAMPLES_LIMIT samples.
inline constexpr u32 CHAR_SCORE_SAMPLES_LIMIT = 65536;
bool CharCliScoresReplace(u32 samples, u32 mask, u32 wordCount, const u32* words);
bool CharCliScoresAppend(u32 index, u32 mask, u32 wordCount, const u32* words);
u32 CharCliScoresEnumSeries(u32* cursor);
template <class T>
class Array;
void CharCliScoresGetColumn(u32 series, u32 word, Array<u32>* out);

// ---- Server texts, dialogs and vendors -------------------------------------------------------------
// A coded string from the server that windows will decode: null when empty, and null with the line
// "Invalid coded string received from server" when it does not parse.
const char16_t* CharGateCoded(const char16_t* text);
// Appends a text piece over the buffer's terminator, bringing its own: false (nothing changed) when
// the buffer would pass `limit` units.
bool CharTextAppend(Array<char16_t>* buffer, const char16_t* piece, u32 limit);
// UI message records. Texts are coded strings (null when absent or when the server's string did not
// parse), valid only during the broadcast; so are word lists.
struct CharCliChatLineMsg {  // UI_MSG_CHAT_LINE
    u32 channel;
    const char16_t* text;
};
struct CharCliChatAgentLineMsg {  // UI_MSG_CHAT_AGENT_LINE
    u32 channel;
    const char16_t* text;
    const char16_t* extra;
    u32 agent;
    u32 zero;
};
struct CharCliChatNamedLineMsg {  // UI_MSG_CHAT_NAMED_LINE; name and tag as received
    u32 channel;
    const char16_t* text;
    const char16_t* name;
    const char16_t* tag;
};
struct CharCliChatPlayerLineMsg {  // UI_MSG_CHAT_PLAYER_LINE
    u32 channel;
    const char16_t* text;
    u32 player;
};
struct CharCliDialogTextMsg {  // UI_MSG_AGENT_DIALOG_TEXT
    u32 source;  // 1 the character module, 0 the gadget module
    u32 agent;
    const char16_t* text;
};
struct CharCliServerTextMsg {  // UI_MSG_SERVER_TEXT
    const char16_t* a;
    const char16_t* b;
    u32 c;
    f32 scale;  // -1.0
    u32 d;
};
struct CharCliTimedMsg {  // UI_MSG_TIMED_MESSAGE
    u32 flags;
    const char16_t* text;
    u32 a;
    u32 durationMs;  // seconds x 1000 + 500
    u32 b;
};
struct CharCliSpeechMsg {  // UI_MSG_AGENT_SPEECH; the name as received
    u32 agent;
    const char16_t* name;
    const char16_t* text;
    u32 zero;
    u32 kind;
};
struct CharCliAgentTextMsg {  // UI_MSG_AGENT_TEXT
    u32 agent;
    const char16_t* text;
    u32 zero[2];
};
struct CharCliTextPairMsg {  // UI_MSG_TEXT_PAIR
    u32 a;
    const char16_t* s1;
    u32 b;
    const char16_t* s2;
    u32 c;
};
struct CharCliNamedNoticeMsg {  // UI_MSG_NAMED_NOTICE
    u32 value;
    const char16_t* text;
};
struct CharCliNpcInteractMsg {  // UI_MSG_NPC_INTERACT
    u32 a;
    const char16_t* text;
    u32 b;
    u32 c;
};
// Broadcasts the record as UI_MSG_NPC_INTERACT; the gadget module's interaction notices come here too.
void CharCliOnNpcInteract(const CharCliNpcInteractMsg* record);

struct CharCliListMsg {  // UI_MSG_VENDOR_LIST; UI_MSG_VENDOR_ITEMS with 30-word records
    u32 a;
    u32 count;
    const u32* words;
};
struct CharCliListPairMsg {  // UI_MSG_VENDOR_LIST_PAIR
    u32 a;
    u32 count;
    const u32* words;
    const u32* words2;
};
struct CharCliListsMsg {  // UI_MSG_VENDOR_LISTS
    u32 a;
    u32 count;
    const u32* words;
    u32 count2;
    const u32* words2;
};
struct CharCliPendingListsMsg {  // UI_MSG_PENDING_LISTS
    u32 count2;
    const u32* words2;
    u32 count;
    const u32* words;
};
inline constexpr u32 CHAR_RECORD_WORDS = 8;       // a record of the record list
inline constexpr u32 CHAR_VENDOR_ITEM_WORDS = 30;  // a vendor item record
struct CharCliRecordListMsg {  // UI_MSG_RECORD_LIST
    u32 a;
    u32 count;
    const u32* records;  // CHAR_RECORD_WORDS each: {a, b, c, d, 0, 0, 0, 0}
    const char16_t* text;
};
// UI_MSG_VENDOR_DIALOG: the head {kind, dialog agent, value, new-dialog flag}, then what the kind
// carries; fields a kind does not carry are 0.
struct CharCliVendorDialogMsg {
    u32 kind;
    u32 agent;
    u32 value;
    u32 newDialog;
    u32 a, b, c;            // 201: a, b; 202, 203: a; 206: a, b (and c for 12)
    f32 scale;              // 198: 1.0
    u32 count;              // 198: the words after the first; 200, 203: words; 204: pairs
    const u32* words;       // 204: {word & 0x7FFFFFFF, word >> 31} pairs
    const char16_t* text;   // 198
    u32 first;              // 198: the first pending word
};

// ---- Explored area, markers and world sounds ------------------------------------------------------
struct CharCliCompassDrawingMsg {  // UI_MSG_COMPASS_DRAWING
    u32 a;
    u32 b;
    u32 count;
    const i32* pairs;  // {x, y} per point
};
struct CharCliExploredBits {
    u32 width, height;
    const u32* words;  // bit (r * width + c) of the row-major numbering
};
CharCliExploredBits CharCliGetExploredBits();

// ---- Other notices -------------------------------------------------------------------------------------
struct CharCliScaledValueMsg {  // UI_MSG_SCALED_VALUE
    u32 b;
    f32 value;  // a * 0.2f
};
struct CharCliTextListMsg {  // UI_MSG_TEXT_LIST_ADDED
    const char16_t* text;
    u32 value;
};

// ---- Account-wide queries and container forwarders -------------------------------------------------
// Ids that windows hold may be stale (the server removed the quest, text, title or marker): those
// get an empty answer, never a failed check. Texts read "" when absent unless said otherwise.
struct CharCliInfo;
struct CharCliTitle;
struct CharCliTitleTier;
struct CharCliQuestInfo {
    const char16_t* name;
    const char16_t* description;
    u32 value;
    u32 flags;  // the record's flag word; 0 for a missing quest
};
struct CharCliQuestTexts {
    const char16_t* text4;
    const char16_t* text5;
    const char16_t* third;
    u32 value;
};
struct CharCliTextRecordInfo {
    const char16_t* text;
    u32 flags;
};
struct CharCliMarkerInfo {
    u32 id;
    f32 x, y;
    u32 plane, small, a, b, c;
    const char16_t* text;  // null when absent
};

const CharCliInfo* CharCliGetCharInfo();
const char16_t* CharCliGetCharName();  // null when none
u32 CharCliGetStat(u32 stat);          // stat above 14: failed check
// 4 when stats 1 and 3 report the same value, 1 when stat 3's is greater, else 0.
u32 CharCliCompareFactionStats();
u32 CharCliGetFactionCounter0();
u32 CharCliGetFactionCounter1();
u32 CharCliGetFactionCounter2();
u32 CharCliGetFactionCounter3();
u32 CharCliIsVisibilityFlagSet(u32 bit);  // bit above 7: failed check
u32 CharCliGetEffectWords0();
u32 CharCliGetEffectWords1();
u32 CharCliGetStoredWord0();  // the party value
u32 CharCliGetStoredWord1();  // the game-frame value
u32 CharCliGetStoredWord2();  // the marked agent

// Quests. Cursors start at 0; the enumerations answer -1 at the end.
u32 CharCliEnumQuests(u32* cursor);
void CharCliGetQuestInfo(u32 questId, CharCliQuestInfo* out);
u32 CharCliGetQuestTexts(u32 questId, CharCliQuestTexts* out);  // 0 until the quest's details came
// Each out may be null; without an active quest in the log: 0, id 0, no marker position, map 877.
u32 CharCliGetActiveQuest(u32* outId, AgPosition* outMarker, u32* outMap);
const Array<u32>& CharCliGetQuestsDone();

u32 CharCliEnumTextList(u32* cursor, CharCliTextListMsg* out);
u32 CharCliEnumTextRecords(u32* cursor);
void CharCliGetTextRecord(u32 id, CharCliTextRecordInfo* out);
u32 CharCliEnumAgentIdSet(u32* cursor);  // 0 at the end
u32 CharCliEnumMarkers(u32* cursor, CharCliMarkerInfo* out);
u32 CharCliGetMarker(u32 marker, CharCliMarkerInfo* out);
void CharCliGetViewPoint(AgPosition* out);

// Bit sets: 2 x (bit in the first set) + (bit in the second).
u32 CharCliTestProgressBits(u32 bit);   // sets 3 and 4
u32 CharCliTestProgressBits2(u32 bit);  // sets 1 and 2
const Array<u32>& CharCliGetProgressBitSet1();
const Array<u32>& CharCliGetProgressBitSet2();
const Array<u32>& CharCliGetProgressBitSet3();
const Array<u32>& CharCliGetProgressBitSet4();
const Array<u32>& CharCliGetProgressBitSet5();
const Array<u32>& CharCliGetLocationBits();
void CharCliGetExploredSize(u32* outWidth, u32* outHeight);

// Titles and tiers. An index beyond the table reads a zeroed record.
u32 CharCliEnumTitles(u32* cursor);  // titles with a non-zero value only
const CharCliTitle* CharCliGetTitle(u32 title);
const char16_t* CharCliGetTitleName(u32 title);
const char16_t* CharCliGetTitleDescription(u32 title);
u32 CharCliGetTitleValue(u32 title);
const CharCliTitleTier* CharCliGetTitleTier(u32 tier);
// Coded strings built in the text scratch pool.
const char16_t* CharCliGetTitleTierName(u32 tier, u32 variant, u32 compose);
const char16_t* CharCliFormatTierRank(u32 flags, u32 value);
u32 CharCliGetTierValue(u32 index);
// The next player-usable skill of the chapter and profession after the cursor.
u32 CharCliEnumSkillsOf(u32 chapter, u32 profession, u32* cursor, u32* outSkill);

// Forwarders to the containers.
const CharCliAttribute* CharCliEnumAgentAttributes(u32 agent, u32* cursor);
// Null for an agent without attributes; above 50: failed check.
const CharCliAttribute* CharCliGetAgentAttribute(u32 agent, u32 attribute);
u32 CharCliGetAttributePointsFree(u32 agent);
u32 CharCliGetAttributePointsTotal(u32 agent);
const CharCliBuffSource* CharCliEnumBuffSources(u32 agent, u32* cursor);
const CharCliBuff* CharCliEnumBuffTargets(u32 agent, u32* cursor);
const CharCliHero* CharCliHeroEnumActive(u32* cursor);
const CharCliHeroData* CharCliHeroEnumPool(u32* cursor);
const CharCliHeroData* CharCliHeroFind(u32 heroId);
const CharCliHero* CharCliHeroFindByAgent(u32 agent);
u32 CharCliHeroIsDisabled(u32 heroId);
u32 CharCliHeroActiveCount();
u32 CharCliHeroPoolCount();
bool CharCliGetPet(u32 agent, CharCliPet* out);
bool CharCliEnumPets(u32* cursor, CharCliPet* out);
u32 CharCliGetMorale(u32 agent);
void CharCliObserverRefresh();
u32 CharCliEnumScoreSeries(u32* cursor);
void CharCliGetScoreColumn(u32 series, u32 word, Array<u32>* out);
// ---- Character agents, players and NPCs ----------------------------------------------------------
// Agents and player numbers come from UI messages and may be stale: an agent that is gone or no
// character, or a reference past its table, reads as a zero sheet, 0, null or coded text 3 (names).
// Arguments that are the caller's own constants (part, view slot, target type) stay checked.
struct CharCliNpc;
const CharCliSheet* CharCliGetAgentSheet(u32 agent);
const CharCliSheet* CharCliGetAgentBaseSheet(u32 agent);  // the creation reference's, not the override's
const CharCliSheet* CharCliGetSheetByRef(u32 ownerRef);
const char16_t* CharCliGetAgentName(u32 agent);  // a coded string
u32 CharCliGetAgentModelId(u32 agent);
u32 CharCliGetAgentLevel(u32 agent);
// The look's words as the server sent them (composite and dye values are kept as words).
u32 CharCliGetAgentCompositeData(u32 agent);
u32 CharCliGetAgentCompositePart(u32 agent, u32 part);      // part 0-4; file id | variant << 16
u32 CharCliGetAgentCompositePartDyes(u32 agent, u32 part);  // part 0-4
u32 CharCliGetAgentItemSlot(u32 agent, u32 viewSlot);       // view slot 0-8
// The composite ids of the agent's look: the file ids of its non-zero parts 0-4 in order, at most
// `capacity` written; the full count returned.
u32 CharCliEnumAgentCompositeIds(u32 agent, u32* out, u32 capacity);
// Words of a sheet: a creature type's model and skin texture files, the model value, the appearance
// word (its top byte the size in percent) and the flags (0x4: geometry from composite ids).
enum : u32 {
    CHAR_SHEET_MODEL_FILE = 0,
    CHAR_SHEET_SKIN_FILE = 1,
    CHAR_SHEET_MODEL = 2,
    CHAR_SHEET_APPEARANCE = 3,
    CHAR_SHEET_FLAGS = 4,
};
inline constexpr u32 CHAR_SHEET_COMPOSITE_GEOMETRY = 0x4;
u32 CharCliSheetWord(const CharCliSheet* sheet, u32 word);  // word 0-7
// The next word of the agent's NPC word list at or after the cursor that the skip mask lets through.
u32 CharCliEnumAgentNpcWords(u32 agent, u32* cursor, u32* outWord);
// Target types 0-16, 18, 19; 1 when the agent is a valid target of that type.
u32 CharCliIsValidTarget(u32 targetType, u32 agent);
u32 CharCliIsInAgentGroups(u32 agent);
u32 CharCliGetAgentValue(u32 agent);
void CharCliGetControlledFacing(f32* outDirection2);
u32 CharCliIsControlledRecent();
// The camera's hiding of the controlled character (its own flag, apart from the state flags).
void CharCliSetCameraHidden(u32 hidden);
u32 CharCliIsCameraHidden();
// Whether the controlled agent's velocity is non-zero.
bool CharCliIsMoving();
u32 CharCliIsControlledHeld();
u32 CharCliGetPlayerValue(u32 playerNumber);
// The players linked to the entry that this player's link names; valid until the next player message.
struct CharCliPlayerGroup {
    u32 playerNumber;
    u32 value;
    u32 count;
    const u32* players;
};
CharCliPlayerGroup CharCliGetPlayerGroup(u32 playerNumber);
u32 CharCliIsPvpCharacter();
// The number kept for an agent: its own value (CharCliGetAgentValue) when it has one, else the value
// of the player entry it belongs to; 0 for neither.
u32 CharCliGetAgentNumber(u32 agent);
// The played character's campaign: word 6 of the local player's sheet; 0 without a local player.
u32 CharCliGetCampaign();
const CharCliNpc* CharCliGetAgentGroupNpc(u32 agent);
// ---- Character requests (E7c) ----------------------------------------------------------------------
// Requests of the windows. Each sends one client message through its sender (which drops it while
// there is no game connection). Conditions: combat (instance type 1; otherwise the requests that
// return a value return the instance type, and 0 after sending), outpost (instance type 0; otherwise
// the instance type is returned and nothing sent), present (the controlled character has its
// record), alive (present and not dead). Ids that windows took from UI messages may be stale: such a
// request sends nothing. The caller's own constants (modes, hero ids, vote choices) are checked.
// Soft lookup: held item 0 of the agent when it is a bundle, else 0 (also for a missing agent).
u32 CharCliGetAgentBundle(u32 agent);
void CharCliLowerAttribute(u32 agent, u32 attribute);
u32 CharCliRaiseAttribute(u32 agent, u32 attribute);  // 0 raised, else the cost that stopped it
void CharCliSetAttributes(u32 agent, u32 count, const u32* attributes, const u32* values);
void CharCliQuestRequest18(u32 questId);
void CharCliQuestRequest19(u32 questId);
void CharCliClearActiveQuest();
void CharCliSetActiveQuest(u32 questId);
void CharCliCommandMode(u32 agent, u32 mode);  // mode 0-2
void CharCliCommandTarget(u32 agent, u32 targetAgent);
void CharCliCommandCancel(u32 agent);
void CharCliRequest28(u32 agent, u32 value);  // value 0-7
u32 CharCliCommandHeroToPoint(u32 agent, const AgPosition& point);  // combat
u32 CharCliCommandHeroesToPoint(const AgPosition& point);           // combat
u32 CharCliAddHero(u32 heroId);     // 1-37; outpost
u32 CharCliRemoveHero(u32 heroId);  // 1-38; outpost
void CharCliDisableHero(u32 heroId);
void CharCliHireHero(u32 heroId, u32 choice);
void CharCliRequest36(u32 value);
void CharCliRequest37(u32 agent, u32 value);
void CharCliRequest38(u32 agent, u32 value);
void CharCliSendCall(u32 kind, u32 id);  // kind 0-10
void CharCliRequest40(u32 agent, u32 value);
void CharCliRequest41(u32 agent, u32 value2, u32 value3);
u32 CharCliRequest42(u32 agent, u32 value);  // combat
void CharCliRequest44();
void CharCliRequest45(u32 value);
// Points past the 16 that the message holds are dropped.
void CharCliSendCompassDrawing(u32 value, u32 count, const i16 (*points)[2]);
u32 CharCliRequest48(u32 value);  // combat; sends {value, 1}
u32 CharCliRequest48(u32 value, u32 value2);
void CharCliDropBundle();
void CharCliRequest51(u32 value);
void CharCliRequest52(u32 value);
void CharCliRequest53(u32 agent, u32 value);
void CharCliRequest54(u32 value);
void CharCliRequest55(u32 agent);
// More than 4 elements sends nothing.
void CharCliGuildService(u32 value1, u32 value2, u32 count, const u32* elements);
void CharCliGuildFaction(u32 value1, u32 value2, u32 value3);
void CharCliGuildRegister(u32 value1, const char16_t* name, const char16_t* tag);  // texts cut to 31 and 5
void CharCliGuildCape(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7,
                      u32 value8);
void CharCliRequest61(u32 agent, u32 value);
void CharCliRequest63(u32 value);
void CharCliRequest64(u32 value);
// The walk of the controlled character: direction scaled by the speed, its code from the signs.
void CharCliWalk(const f32* direction2, i32 xSign, f32 speed, i32 ySign, u32 send);
void CharCliGoToPoint(const AgPosition& point);  // x, y and plane
void CharCliRequest67(u32 agent, u32 value);
void CharCliRequest69(u32 agent, u32 value);
void CharCliRequest70(u32 agent);
void CharCliRequest71(u32 value);
void CharCliRequest72(u32 value);
void CharCliReportPosition();
void CharCliSendGoToPoint(const AgPosition& point);
void CharCliRequest77(u32 agent);
// Quantities (either array may be null) above 255, or more than 16 items on a side, send nothing.
void CharCliVendorTransaction(u32 kind, u32 value1, u32 count1, const u32* items1, const u32* quantities1,
                              u32 value2, u32 count2, const u32* items2, const u32* quantities2);
void CharCliRequest79(u32 value);
// More than 16 items on a side sends nothing.
void CharCliTradeVendor(u32 value1, u32 flag, u32 value3, u32 count4, const u32* items4, u32 value5,
                        u32 count6, const u32* items6);
void CharCliAccountNameVendor(u32 value, const char16_t* text);  // text cut to 121 units
void CharCliRequest83(u32 value1, u32 value2, u32 value3);
void CharCliRequest84(u32 value1, u32 value2, u32 value3, u32 value4);
void CharCliRequest85(u32 agent, u32 value);
void CharCliRequest86(u32 agent, u32 value);
void CharCliRequest87(u32 value);
void CharCliRequest88(u32 value);
void CharCliRequest90(u32 value1, u32 value2);
void CharCliRequest91(u32 value);
void CharCliRequest92();
void CharCliRequest93();
void CharCliRequest94(u32 value);
void CharCliRequest99(u32 value1, u32 value2);
void CharCliVote(const char16_t* name, u32 choice);  // choice 0-5; name cut to 31 units
// The controlled character without sending.
void CharCliTurn(f32 input);  // -1..1
void CharCliFaceDirection(const f32* direction2);
void CharCliControlledAutoFacing(bool on);
