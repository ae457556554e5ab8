// The character view: every character agent (players, heroes, henchmen, monsters and other
// non-player characters) is drawn by one. It keeps the character's data (professions, level, guild,
// team colour, pose, the two vitals, the server's state flags, the relation), shows the floating
// health bar, plays the character's actions and effects in order and animates, equips and links
// models to its body. The per-agent pending records keep the data of agents that have no view yet.
#pragma once
#include <cmath>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/CpsBase.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Sound/SndApi.h"

// ---- Flag words (three words whose bit values overlap: keep them apart) -----------------------------
// The view's own character flags.
enum : u32 {
    AV_CHAR_COMBAT = 0x1,
    AV_CHAR_NPC_MARKER = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_FLOURISH = 0x40,
    AV_CHAR_FLOURISH_GHOST = 0x80,
    AV_CHAR_FEMALE = 0x200,
    AV_CHAR_TEAM_TINT = 0x400,
    AV_CHAR_GLOW = 0x800,
    AV_CHAR_CAPE_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_DEATH_PENDING = 0x10000,
    AV_CHAR_ALLY = 0x20000,
    AV_CHAR_POSE = 0x40000,
    AV_CHAR_SEQ_RESTART = 0x100000,
    AV_CHAR_SEQ_CHANGE = 0x200000,
    AV_CHAR_CONTROLLED = 0x400000,
};
// The server's state flags, as far as the views read them.
enum : u32 {
    AV_STATE_VARIANT3 = 0x4,
    AV_STATE_LOW = 0x8,
    AV_STATE_DEAD = 0x10,
    AV_STATE_KIND6 = 0x200,
    AV_STATE_POSE = 0x1000,
    AV_STATE_ACTIONS_10_11 = 0x2000,
    AV_STATE_ACTIONS_8_9 = 0x4000,
    AV_STATE_MAIN_FIXED = 0x8000,
    AV_STATE_HELD_OVERRIDE = 0x7FFF0000,
    AV_STATE_UI_BITS = 0x8892,
};
// Animation flags: the playing animation's and those held by pending triggers.
enum : u32 {
    AV_ANIM_COMBAT = 0x2,
    AV_ANIM_ONE_SHOT = 0x4,
    AV_ANIM_MOVING = 0x8,
    AV_ANIM_KNOCKDOWN = 0x10,
    AV_ANIM_ALTERNATE = 0x20,
    AV_ANIM_END_PENDING = 0x40,
    AV_ANIM_FOOTSTEP_PENDING = 0x80,
    AV_ANIM_ATTACK_PENDING = 0x100,
    AV_ANIM_CAST_PENDING = 0x200,
    AV_ANIM_HELD = 0x400,
};
// UI messages of the character views.
enum : u32 {
    AV_MSG_STATE_FLAGS = 0x10000009,
    AV_MSG_LEVEL = 0x10000014,
    AV_MSG_PROFESSIONS = 0x1000001D,
};

inline constexpr u32 AV_CHAR_VIEW_TYPE = 219;
inline constexpr u8 AV_CHAR_LEVEL_UNKNOWN = 255;
inline constexpr u8 AV_CHAR_RELATION_NONE = 7;
inline constexpr u8 AV_ITEM_TYPE_EMPTY = 46;
inline constexpr u32 AV_VITAL_ENERGY = 0;
inline constexpr u32 AV_VITAL_HEALTH = 1;

// ---- Vitals ---------------------------------------------------------------------------------------
// n = old + delta, at most 1, never below min(old, 0): a value already below 0 may stay there.
float CharVitalClamp(float old, float delta);

struct CharVital {
    float capRate;
    float rate;
    float cap;
    float value;
    u32 maximum;

    void Reset() {
        capRate = 0;
        rate = 0;
        cap = 1;
        value = 1;
        maximum = 0;
    }
    float Shown() const { return value < cap ? value : cap; }
    void Advance(float dt);
    // Rescales value, cap and rates so that points and points per second are kept; 0 resets.
    void SetMax(u32 m);
};

// What GetVital reports.
struct AvCharVitalInfo {
    float fraction;
    u32 maximum;
    u32 flags;
    float rate;
    float value;
};

namespace IAgentView {
// One per agent id that was ever reported as a character.
struct CCharData {
    u16 guild;
    u8 primary, secondary;
    u8 level;
    u8 teamColor;
    u8 reserved;
    u8 pose;
    CharVital energy;
    CharVital health;
    u32 stateFlags;

    void Reset();
    CharVital& Vital(u32 which) { return which == AV_VITAL_ENERGY ? energy : health; }
    const CharVital& Vital(u32 which) const { return which == AV_VITAL_ENERGY ? energy : health; }
};
}  // namespace IAgentView

// ---- What the views ask of the character, party and guild modules (which link this module). Filled
// by start-up; a null entry gives the least answer noted.
struct AvCharTypeInfo {
    u32 flags;
    u32 profession;
    u32 level;
    u32 sex;  // appearance field 6: 1 female
};
struct AvCharServices {
    bool (*CharCliGetTypeInfo)(u32 typeId, AvCharTypeInfo* out);  // null or false: all 0
    const TextWord* (*CharCliGetAgentName)(u32 agentId);          // null: empty text
    // Word 1 of the player's record and appearance field 6; false (or null) when unknown.
    bool (*CharCliGetPlayerInfo)(u32 playerNumber, u32* outWord1, u32* outSex);
    u32 (*CharCliGetPlayerTitle)(u32 playerNumber);                  // null: 0
    const TextWord* (*CharCliGetTitleTierName)(u32 title, u32 sex);  // null: none
    bool (*CharCliIsAlly)(u32 agentId);                              // null: false
    bool (*CharCliHideOwnGuildTag)();                                // null: false
    const TextWord* (*GuildCliGetGuildTag)(u32 guild);               // null: none
    bool (*GuildCliIsOwnGuild)(u32 guild);                           // null: false
    u32 (*GuildCliAllianceMembers)(u32 guild);                       // allied guilds' count; null: 0
    bool (*PartyCliFindPartyPlayer)(u32 party, u32 playerNumber);    // null: false
    bool (*PartyCliFindPartyHenchman)(u32 party, u32 agentId);       // null: false
    bool (*PartyCliFindPartyOther)(u32 party, u32 agentId);          // null: false
    u32 (*MsCliGetTeamCount)();                                      // null: 1
    // ---- Animation (add entries here).
    bool (*CiCliIsPlaying)();  // null: false
    // ---- Model and equipment (add entries here).
    // The agent's own composite data; false (or null) when it has none.
    bool (*CharCliGetAgentCompositeData)(u32 agentId, AvCharCompositeData* out);
    // The composite data of a character type record (players); false (or null): all 0.
    bool (*CharCliGetTypeCompositeData)(u32 typeId, AvCharCompositeData* out);
    bool (*ItemCliHasSecondModel)(u32 itemId);  // null: false
    u32 (*ItemCliGetSoundClass)(u32 itemId);    // the item's sound record; null: 0
    // The guild's cape (seven words); false (or null) when unknown.
    bool (*GuildCliGetGuildCape)(u32 guild, u32* outCape7);
    // A non-player character's item for hand 0 or 1 (its item list); null: 0.
    u32 (*CharCliGetAgentHeldItem)(u32 agentId, u32 hand);
    // A flag preference (82: full-resolution character textures); null: 0.
    i32 (*PrGetFlag)(u32 id);
    // ---- Queues (add entries here).
};
void AvCharSetServices(const AvCharServices* services);  // copies; null clears every entry
const AvCharServices* AvCharGetServices();

// ---- Trigger kinds of the character view ----------------------------------------------------------
inline constexpr u32 AV_CHAR_TRIGGER_KINDS = 22;
inline constexpr u32 AV_CHAR_EVENT_NONE = 22;
struct AvCharTriggerKind {
    u32 event;  // animation event key that places it; 22 none
    u32 flags;  // animation flags held while one is pending
    bool flushFires;
};
extern const AvCharTriggerKind AV_CHAR_TRIGGER_TABLE[AV_CHAR_TRIGGER_KINDS];
enum : u32 {
    AV_TRIGGER_COMBAT_END = 1,
    AV_TRIGGER_RELEASE = 2,
    AV_TRIGGER_ANIM_END = 3,
    AV_TRIGGER_ATTACK = 4,
    AV_TRIGGER_CAST = 5,
    AV_TRIGGER_IMPACT = 6,
    AV_TRIGGER_SECOND_IMPACT = 7,
    AV_TRIGGER_PRE_IMPACT = 8,
    AV_TRIGGER_FIDGET = 9,
    AV_TRIGGER_FOOTSTEP = 10,
    AV_TRIGGER_HIT_FLASH = 13,
    AV_TRIGGER_PROJECTILE = 14,
    AV_TRIGGER_PICK_UP = 16,
    AV_TRIGGER_SWING = 18,
    AV_TRIGGER_KNOCKDOWN = 19,
    AV_TRIGGER_UNLINK_FADED = 21,
};

// ---- Health bar -----------------------------------------------------------------------------------
inline constexpr u32 AV_BAR_VERTEX_FORMAT = 0x301;
inline constexpr u32 AV_BAR_VERTICES = 16;
inline constexpr u32 AV_BAR_INDICES = 24;
inline constexpr u32 AV_BAR_TEXTURE_FILE = 95099;
inline constexpr u32 AV_BAR_MARKER_TEXTURE_FILE = 104587;
inline constexpr float AV_BAR_MIN_DISTANCE = 100.0f;
inline constexpr float AV_BAR_MAX_DISTANCE = 3000.0f;
inline constexpr float AV_BAR_REBUILD_STEP = 0.005f;
// One vertex of format 0x301: position and two texture coordinate pairs.
struct AvBarVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};

class CharHealthBar {
public:
    void Create();
    void Destroy();
    // Clamped to 0..1; rebuilds on a change of at least 0.005, or on reaching exactly 0.
    void SetFraction(float fraction);
    void SetHighlight(u32 row);
    void SetColor(u32 argb);
    // Places the bar (and the marker when targeted) and appends the models to the list.
    void Place(const float* position3, float top, bool highlighted, bool targeted, Array<HGrModel>* list);
    float Fraction() const { return m_fraction; }
    u32 Highlight() const { return m_highlight; }
    u32 RebuildCount() const { return m_rebuilds; }
    const AvBarVertex* Vertices() const { return m_vertices; }
    HGrDynaset Dynaset() const { return m_dynaset; }
    HGrModel BarModel() const { return m_model; }
    HGrModel MarkerModel() const { return m_marker; }

private:
    void Rebuild();

    HGrDynaset m_dynaset = nullptr;
    HGrModel m_model = nullptr;
    HGrModel m_marker = nullptr;
    float m_fraction = 1;
    u32 m_highlight = 0;
    u32 m_rebuilds = 0;
    AvBarVertex m_vertices[AV_BAR_VERTICES] = {};
};
// The sixteen vertices of a bar at that fraction and highlight row (pure: the tests and the bar).
void AvCharBarBuild(float fraction, u32 highlight, AvBarVertex* out16);
bool AvCharBarResourcesExist();
float AvCharBarPhase();

// ---- The view -------------------------------------------------------------------------------------
class CCharAgentView : public CAgentView {
public:
    CCharAgentView(u32 agentId, u32 viewType, u32 typeId, u8 relation, u32 playerNumber);

    // Slots of the base view.
    void GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) override;
    void GetLabel(AvLabel* outMain, AvLabel* outSecond) override;
    ~CCharAgentView() override;
    void Update(float dt) override;
    void Flush() override;
    bool IntersectRay(const float* origin3, const float* direction3, float* outDistance) override;
    bool Draw(bool notVisible, float dt, Array<HGrModel>* list) override;
    u32 Query(u32 mask, float* outPriority) override;
    bool IsDead() const override { return (m_charFlags & AV_CHAR_DEAD) != 0; }
    void OnTrigger(AvTrigger* trigger) override;

    // ---- Data (the view form writes the pending record and, where stated, the copy at once).
    void SetGuild(u16 guild);
    void SetGuildNoRefresh(u16 guild);
    void SetProfessions(u8 primary, u8 secondary);
    void SetLevel(u8 level);
    void SetTeamColor(u8 colour);
    void SetPose(u8 pose);
    void SetVitalValue(u32 vital, float value);
    void FadeTo(float target, u32 ms);
    void RefreshAlly();
    void SetBarColor(u32 argb) { m_bar.SetColor(argb); }
    void SetControlled(bool on);

    // ---- Queries.
    void GetVital(u32 vital, AvCharVitalInfo* out) const;
    u8 GetLevel() const { return m_data.level; }
    u8 GetProfession(u32 which) const;
    u32 GetStateFlags() const { return m_data.stateFlags; }
    u8 GetRelation() const { return m_relation; }
    u32 GetPlayerNumber() const { return m_playerNumber; }
    u8 GetEmoteState() const { return m_emoteState; }
    u8 GetTeamColor() const { return m_pending ? m_pending->teamColor : 0; }
    u32 GetNameColor(bool alternative) const;
    const TextWord* GetDisplayName() const;

    // ---- Triggers.
    AvTrigger* AddTrigger(float delay, u32 kind, u32 value = 0, void* data = nullptr);
    // At the kind's event of the playing sequence (divided by the speed); never for event 22.
    AvTrigger* AddTriggerAtEvent(u32 kind, u32 value = 0, void* data = nullptr);
    void CancelTrigger(u32 kind);
    void CancelTriggerIfIdle(u32 kind);
    void FlushTriggers();
    // The oldest pending trigger of the kind that is not firing; null when none.
    AvTrigger* FindTrigger(u32 kind) const;
    void CancelAllTriggers();

    // ---- Animation (AvCharPlay.cpp).
    bool ResolveAction(u32 action, u32* outSequenceId, i32* outIndex);
    void PlayAction(u32 action, u32 sequenceId, i32 index, float length);
    // Resolves the action for the stance and plays it at its natural length.
    void PlayResolved(u32 action);
    void StartSequence(u32 sequenceId, i32 index, float length);
    void StartPendingSequence();
    // The index of the sequence in the current model: it may have been rebuilt since the index was found.
    i32 SequenceOnModel(u32 sequenceId, i32 index) const;
    u32 MovementAction();
    u32 StandingAction();
    // Dead 61, else the movement action, else the standing one.
    void PlayStandingOrMovement();
    void MovementUpdate(float dt);
    void IdleAfter(u32 action);
    void ScheduleFidget();
    void Fidget();
    void PlayNamedAnimation(u32 sequenceId, u32 flags, u32 variant);
    i32 PlayCustomAnimation(u32 sequenceId, u32 loop, u32 variant);
    void StopCustomAnimation();
    void PlayModelSequence(u32 sequence, u32 flag);
    void StopModelSequence(u32 sequence);
    void SetModelSequenceTime(u32 sequence, float value);
    void Flinch(bool strong);
    void Knockdown(float duration);
    // Trigger 19; its value holds the rise length's float bits.
    void KnockdownRise(float rise);
    void PlayPose(bool on);
    // ---- Animation (add declarations here).

    // ---- Model, equipment and state visuals (AvCharModel.cpp, AvCharEquip.cpp, AvCharState.cpp).
    void RebuildModel();
    void RebuildAppearance();
    void Polymorph(u32 typeId);
    void EndPolymorph();
    void CreateDollModel(HModel* outModel, HComposite* outComposite);
    void RefreshCapeAndTint();
    void SetCapeShown(bool on);
    void SetGlowColor(u32 index);
    void SetHeldItems(u32 mainItem, u32 offItem);
    void EquipHand(u32 hand, u32 item);
    void UnequipHand(u32 hand);
    void ApplyHeldOverride();
    void ApplyMainHandOverride();
    void LinkModel(u32 kind, u32 key, const char16_t* name, float scale, u32 flags);
    void LinkModelFile(u32 kind, u32 key, u32 fileId, float scale, u32 flags);
    void UnlinkModel(u32 kind, u32 key);
    void UnlinkAll(bool now, u32 exceptKind);
    // Trigger 21 (data: the kind; value: the key): the fading records of that kind and key go.
    void RemoveFaded(u32 kind, u32 key);
    void LinkEffect(const char16_t* name, u32 target);
    void LinkEffectFile(u32 fileId, u32 target);
    void LinkEffectSequence(const char16_t* name, u32 target, u32 sequenceId, float time, u32 flags2);
    void ShowNpcMarker(u32 kind);
    void HideNpcMarker();
    // Update step 9: the named animation is over.
    void EndFlourish();
    void ReleaseFlourishGhost();
    void AttachTalkSound(HSound sound);
    void DetachTalkSound();
    void TalkSoundUpdate();
    void PositionalSoundsUpdate();
    // Destruction: every positional sound stopped (250 ms), the talk and last sound closed.
    void StopSounds();
    void PlaySound(u32 fileId, u32 flags);
    u32 ImpactMaterial(u32 part);
    void ImpactModel(u32 fromAgent, u32 kind);
    void Footstep(u32 foot);
    void WaterCheck();
    void HitFlash(bool on);
    void ChangeStateFlags(u32 flags);
    void ReleaseDrops();
    // ---- Model and equipment (add declarations here).
    // Flags 0x1 the profession flourish, 0x2 the flourish ghost, 0x4 the second flourish.
    void LinkFlourish(u32 flags);
    void AddPositionalSound(HSound sound);
    // The material of a random body part.
    u32 RandomImpactMaterial();
    void UnlinkKind(u32 kind);
    u32 LinkedCount(u32 kind) const;
    // The file id of the first record of the kind (0 when none or linked by name).
    u32 LinkedFile(u32 kind) const;
    HModel LinkedModel(u32 kind, u32 model) const;
    void RefreshLabel();
    void EnsureModelLists();
    u32 LinkLocation(u32 kind, u32 model, HModel child) const;
    void FreeLinked(AvLinkObject* record);
    void RemoveLinked(AvLinkObject* record, bool now);
    // Every record the pick chooses goes, with its fade unless now.
    template <class Pick>
    void RemoveLinkedIf(Pick pick, bool now) {
        auto* r = static_cast<AvLinkObject*>(ListFirst(&m_linked));
        while (r) {
            auto* next = static_cast<AvLinkObject*>(ListNext(&m_linked, r));
            if (pick(*r)) RemoveLinked(r, now);
            r = next;
        }
    }
    // A player in a map of mission type 3 or 19 shows the arrival model.
    void LinkArrival();
    void PutInHand(u32 hand, u32 item);
    void ApplyStance(u32 stance);
    void ReleasePolymorph();
    void Die();
    void Resurrect();

    // ---- Queues (AvCharQueue.cpp, AvCharAction.cpp).
    // Update step 4: effects that wait on no action, then the shown fractions re-synchronised.
    void PlayFreeEffects();
    void RunActions();
    // Destruction: queued effects, actions and played actions freed unplayed.
    void FreeQueues();
    void EnterCombat();
    void LeaveCombat(bool quiet);
    // The kinds the queues handle.
    void OnQueueTrigger(AvTrigger* trigger);
    // Enqueue (view forms; "last" rule per operation). Codes 0, 1, 17, 18, 22 set the last queued
    // action; 2, 19, 23 leave it; 15 clears it.
    AvAction* QueueAction(u32 code);
    AvAction* QueueAttack(u32 target, u32 style);
    AvAction* QueueNamedAnimation(u32 sequenceId, u32 variant, u32 flags);
    AvAction* QueueEmoteAnimation(u32 a, u32 b);
    AvAction* QueueEffectAnimation(u32 sequenceId, u32 level);
    AvAction* QueueEffectAnimationB(u32 sequenceId, u32 level);
    AvAction* QueueEquipHand(u32 hand, u32 itemId);
    AvAction* QueueProjectile(const float* point2, u32 plane, float flightTime, u32 effectId, u32 key);
    AvAction* QueueProjectileImpact(u32 key, u32 soundKind);
    AvAction* QueuePickUp(u32 item);
    AvAction* QueueSkill(u32 target, u32 skillId);
    AvAction* QueueCastTime(float seconds);
    AvAction* QueueSkillCast(u32 target, u32 skillId);
    AvAction* QueueUnequipHand(u32 hand);
    AvEffect* QueueAura(u32 auraId, u32 on);
    AvEffect* QueueEffect1();
    AvEffect* QueueDamage(u32 attacker, float amount, u32 b, u32 flags);
    AvEffect* QueueEmoteState(u32 value);  // null for 0 (applied at once)
    AvEffect* QueueFloatingNumber(u32 value);
    AvEffect* QueueFloatingText(u32 colourKind, u32 value);
    AvEffect* QueueLevel(u32 level);
    AvEffect* QueueHitReaction(u32 agent, u32 kind);
    AvEffect* QueueRelation(u32 relation);
    AvEffect* QueueLinkEffect(u32 targetAgent, u32 effectId);
    AvEffect* QueueGroundEffect(const float* point2, u32 plane, u32 value, u32 effectId, u32 size, u32 param);
    AvEffect* QueueVitalChange(u32 source, u32 vital, float amount, u32 d, u32 flags);
    AvEffect* QueueVitalCap(u32 vital, float cap, float capRate);
    AvEffect* QueueAnnounce(u32 kind, u32 value);
    AvEffect* QueueVitalMax(u32 vital, u32 maximum);
    AvEffect* QueueVitalRate(u32 vital, float rate);
    AvEffect* QueueEnergyChange(u32 vital, float amount);
    AvEffect* QueueStateFlags(u32 flags);
    AvEffect* QueueStateFlagsChange(u32 flags);
    AvEffect* QueueKnockdown(float duration);
    void SetAttackTiming(float duration, float speed);
    // Processing.
    void PlayEffect(AvEffect* effect);
    void PlayEffectsUpTo(AvEffect* effect);
    // A damage effect up to this one with a dying state change or a knockdown before it turns fatal.
    void MarkFatalUpTo(AvEffect* effect);
    void MoveToPlayed(AvAction* action, bool leaveFifo);
    AvAction* FirstAction() const { return static_cast<AvAction*>(ListFirst(&m_actionQueue)); }
    AvEffect* FirstEffect() const { return static_cast<AvEffect*>(ListFirst(&m_effectQueue.head)); }
    u32 QueuedActionCount() const { return ListCount(&m_actionQueue); }
    u32 PlayedActionCount() const { return ListCount(&m_played); }
    u32 QueuedEffectCount() const { return ListCount(&m_effectQueue.head); }
    // Handlers and timing (AvCharAction.cpp).
    void PlayActionCode(AvAction* action);
    void PlayEffectCode(AvEffect* effect);
    void AttackTiming(AvAction* action, u32 animAction, u32 sequenceId, i32 index, u32 mark, float x,
                      u32 streak, u32 flagsValue, float* outLength, float* outImpact);
    void ShowImpact(u32 target, u32 flags, u32 soundKind);
    // amount and applied are fractions of the health maximum.
    void ShowDamage(u32 source, float amount, float applied, u32 skill, u32 style);
    u32 LastDamageColour() const { return m_lastDamageColour; }
    i32 LastDamageNumber() const { return m_lastDamageNumber; }
    // ---- Queues (add declarations here).

    // Fields for the other sources and the tests.
    IAgentView::CCharData& Data() { return m_data; }
    const IAgentView::CCharData& Data() const { return m_data; }
    IAgentView::CCharData* Pending() const { return m_pending; }
    u32 CharFlags() const { return m_charFlags; }
    u32 AnimFlags() const { return m_animFlags; }
    void SetCharFlag(u32 bits, bool on) { m_charFlags = on ? (m_charFlags | bits) : (m_charFlags & ~bits); }
    u32 TypeId() const { return m_typeId; }
    CharHealthBar& Bar() { return m_bar; }
    float FadeCurrent() const { return m_fadeCurrent; }
    float FadeRate() const { return m_fadeRate; }
    u32 CurrentAction() const { return m_currentAction; }
    u32 TriggerCount() const { return ListCount(&m_triggers); }
    // The character type record (all 0 when the character module has none).
    AvCharTypeInfo TypeInfo() const;
    bool IsPlayer() const { return m_playerNumber != 0; }

    // ---- Fields, in the order of the record.
    ListHead m_actionQueue;
    ListHead m_played;
    u32 m_currentAction = AV_ACTION_NONE;
    float m_animSpeed = 1;
    AvAnimSet* m_animSet = nullptr;
    AvAnimSet* m_polyAnimSet = nullptr;
    float m_attackDuration = 0;
    float m_attackSpeed = 1;
    u32 m_typeId;
    u32 m_polyTypeId = 0;
    HComposite m_composite = nullptr;
    HComposite m_polyComposite = nullptr;
    IAgentView::CCharData* m_pending = nullptr;
    IAgentView::CCharData m_data;
    float m_fadeCurrent = 1, m_fadeRate = 0, m_fadeTarget = 1;
    u32 m_animFlags = 0;
    u32 m_charFlags = 0;
    CharHealthBar m_bar;
    ListHead m_linked;
    HSound m_talkSound = nullptr;
    u32 m_playerNumber;
    float m_seqDuration = 0;
    u32 m_seqId = 0;
    i32 m_seqIndex = -1;
    HandleRecord* m_shadow = nullptr;
    ListHead m_sounds;
    HSound m_sound = nullptr;
    ListHead m_triggers;
    u8 m_emoteState = 0;
    u8 m_relation;
    u8 m_weaponSoundClass = 0;
    u8 m_hitEffect = 0;
    u16 m_skillId = 0;
    u8 m_stance = 0;
    u8 m_mainType = AV_ITEM_TYPE_EMPTY, m_offType = AV_ITEM_TYPE_EMPTY;
    u16 m_mainItem = 0, m_offItem = 0;
    AvEffectQueue m_effectQueue;
    u32 m_lastDamageColour = 0;
    i32 m_lastDamageNumber = 0;
    // ---- Fields of the queues (add here).
    // ---- Fields of the animation (add here).
    // ---- Fields of the model and equipment (add here).

private:
    // Queues.
    AvAction* AddAction(u32 code);
    AvEffect* AddEffect(u32 code);
    AvAction* QueueMarked(u32 code, u32 target, u32 word2);
    void ApplyQueuedChange(AvEffect* effect);
    void SyncShownFractions();
    void ForgetRecords();
    bool RunDeathPending();
    void PlayQueue();
    void AttachToTrigger(AvAction* action, u32 kind, u32 key);
    void HoldForImpact(AvAction* action, u32 kind);
    void ClearSkill();
    void Attack(AvAction* action);
    void PlayAsEmote(u32 sequenceId);
    void ProfessionEmote(u32 level);
    void EffectAnimation(u32 code, u32 sequenceId, u32 level);
    void SkillEnded(AvAction* action);
    void LinkSkillEffects(const struct ConstSkill* skill, float t);
    void SkillActivation(AvAction* action);
    void SkillCast(AvAction* action);
    void PlayPacked(AvTrigger* trigger, bool streak);
    void FinishWaiting(AvTrigger* trigger, bool impact);
    void OnPreImpact(AvTrigger* trigger);
    void OnImpact(AvTrigger* trigger);
    void OnSecondImpact(AvTrigger* trigger);
    void LaunchProjectile(AvAction* action);
    void PlayDamage(AvEffect* effect);
    void PlayVitalChange(AvEffect* effect);
    void LinkEffectId(u32 effectId, u32 target);
    void AdvanceFade(float dt);
    void ApplyFadeOpacity();
    void DrawBar(Array<HGrModel>* list);
    void ClearIdleTriggerFlags(u32 kind);
};

// ---- Module functions -----------------------------------------------------------------------------
CCharAgentView* AvCharGetSink();
// The view as a character view (null when it is none).
CCharAgentView* AvCharFromView(CAgentView* view);
CCharAgentView* AvCharGetView(u32 agentId);

// Pending records: looked up (created when missing) by agent id.
IAgentView::CCharData* AvCharPendingGet(u32 agentId);
// Null when the table holds none (never creates one).
IAgentView::CCharData* AvCharPendingFind(u32 agentId);
bool AvCharPendingExists(u32 agentId);
u32 AvCharPendingTableSizeForTest();
void AvCharPendingReset(u32 agentId);
void AvCharPendingSetGuild(u32 agentId, u16 guild);
void AvCharPendingSetProfessions(u32 agentId, u8 primary, u8 secondary);
void AvCharPendingSetLevel(u32 agentId, u8 level);
void AvCharPendingSetTeamColor(u32 agentId, u8 colour);
void AvCharPendingSetPose(u32 agentId, u8 pose);
void AvCharPendingSetVitalValue(u32 agentId, u32 vital, float value);
void AvCharPendingAddHealth(u32 agentId, float delta, u32 flags);
void AvCharPendingAddVital(u32 agentId, u32 vital, float delta, u32 flags);
void AvCharPendingAddEnergy(u32 agentId, u32 vital, float delta);
void AvCharPendingSetVitalCap(u32 agentId, u32 vital, float cap, float capRate);
void AvCharPendingSetVitalMax(u32 agentId, u32 vital, u32 maximum);
void AvCharPendingSetVitalRate(u32 agentId, u32 vital, float rate);
void AvCharPendingSetStateFlags(u32 agentId, u32 flags, bool notify);
void AvCharPendingChangeStateFlags(u32 agentId, u32 flags, bool notify);
void AvCharPendingGetVital(u32 agentId, u32 vital, AvCharVitalInfo* out);
u8 AvCharPendingGetLevel(u32 agentId);
u8 AvCharPendingGetProfession(u32 agentId, u32 which);
u32 AvCharPendingGetStateFlags(u32 agentId);
// The GetVital record of a pending record (a dead one: fraction 0, rate 0, value 1).
void AvCharVitalInfoFrom(const IAgentView::CCharData& data, u32 vital, AvCharVitalInfo* out);

// Start-up and shut-down parts of the other sources.
void AvCharQueueStartup();   // no last queued action, no cast-time reference (queues)
void AvCharQueueShutdown();  // the global action list (queues)
void AvCharModelShutdown();  // ghost links, drop pairs and loading linked objects (model)
// Every loading linked object of this view or aimed at this agent is freed (model).
void AvCharFreeLoadingFor(CAgentView* owner, u32 agentId);
// The item view's drop pair (model); the public registration calls this.
void AvCharAddDropPair(u32 itemAgentId, u32 agentId);
