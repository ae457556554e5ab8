// Agent views: what the client modules call.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

struct HandleRecord;

// Plays the instance music by its index; from 23 on nothing.
void AvPlayMusicTrack(u32 music);

// ---- What the cinematic module asks of the agent views ----------------------------------------------
// Views enter and leave cinematic mode: manager flag 1, overlays hidden, the shadow level at 1.
void AvCinematicBegin();
void AvCinematicEnd();
// A view exists and the agent state still has its agent.
bool AvAgentHasView(u32 agentId);
// The view's position and height (the view must exist).
void AvGetAgentPosition(float* outPosition3, u32 agentId);
float AvGetAgentHeight(u32 agentId);
// Character views: (agent, animation, loop flag, offset); offset 0 picks a random variant.
void AvCharPlayCustomAnimation(u32 agentId, u32 animation, u32 loop, u32 offset);
void AvCharStopCustomAnimation(u32 agentId);
void AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 loop);
void AvCharStopModelSequence(u32 agentId, u32 sequence);
void AvCharSetModelSequenceTime(u32 agentId, u32 sequence, float value);
void AvCharAttachTalkSound(u32 agentId, HandleRecord* sound);
void AvCharDetachTalkSound(u32 agentId);
void AvCharFadeTo(u32 agentId, float opacity, u32 ms);

// =====================================================================================================
// The agent views proper: one view per agent of the agent state, drawn, placed on the ground, faded
// with distance and picked by a ray from the screen. All state is process-wide and belongs to the
// task that runs the UI and the renderer; it lives between AvStartup and AvShutdown, except the
// sequence tables (built once per process by AvSeqStaticInit) and the pools, trigger queue and
// animation-set store (built on first use, destroyed by AvShutdown).
// =====================================================================================================
#include "Base/rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Text/TextApi.h"

class CAgentView;

// ---- Services: what the views ask of the character and mission modules, which link this module
// (so it cannot call them). Filled by start-up; a null entry gives the least answer noted.
struct AvMarkerPoint {
    float x, y;
    u32 plane;
    u32 word4;  // the record's word after the plane, passed on to the windows
};
struct AvServices {
    bool (*CharCliGetMarker)(u32 marker, AvMarkerPoint* out);  // null: no marker
    u32 (*CharCliGetPlayerAgentId)(u32 playerNumber);          // null: 0
    u32 (*MsCliGetPlayerNumber)();                             // null: 0
    bool (*MsCliIsObserving)();                                // null: false
    u32 (*MsCliGetInstanceType)();                             // null: 0
    u32 (*MsCliGetMapId)();                                    // null: 0
    bool (*MsCliIsSeparateTerritory)();                        // null: false
    // Composites: an item's file id, item word, word and flags (four words; null when unknown).
    const u32* (*ItemCliGetItemInfo)(u32 itemId);
    // The agent's character appearance word (its top byte is the size in percent); null: 0.
    u32 (*CharCliGetAgentAppearance)(u32 agentId);
    // Whether the agent's character type takes its geometry from composite ids; null: false.
    bool (*CharCliUsesCompositeGeometry)(u32 agentId);
    // The agent's composite ids, at most `capacity` written; the full count returned. null: 0.
    u32 (*CharCliCharacterEnumCompositeData)(u32 agentId, u32* out, u32 capacity);
    // A new character view's relation class (1 to 6); null: 0.
    u32 (*CharCliGetAgentRelation)(u32 agentId);
    // The item the agent holds in a view slot (0 main hand, 1 off hand); null: 0, none.
    u32 (*CharCliGetAgentItemSlot)(u32 agentId, u32 viewSlot);
    // ---- Items lying in the world (asked only of items ItemCliGetItemInfo knows).
    const TextWord* (*ItemCliGetItemName)(u32 itemId, u32 flags);  // null: empty
    const TextWord* (*ItemCliGetItemText)(u32 itemId, u32 flags);  // null: none
};
void AvSetServices(const AvServices* services);  // copies; null clears every entry
const AvServices* AvGetServices();

// ---- Module entry points ------------------------------------------------------------------------
// Once per process before anything else of the module: the alternatives index, then the sequence
// fallbacks handed to the model module (which accepts them once per process).
void AvSeqStaticInit();
void AvStartup();
void AvShutdown();
// dt in seconds; exactly 0 does nothing at all.
void AvUpdate(float dt);
void AvSetCamera(const float* position3, const float* target3);
// Appends this frame's models to the caller's list; the agent views' own run from *outFirst for
// *outCount entries. Those handles are the module's until the next call or AvShutdown.
void AvCollectModels(Array<HGrModel>* list, u32* outFirst, float dt, u32* outCount);

// ---- View types, query masks and manager flags ---------------------------------------------------
enum : u32 {
    AV_VIEW_CHARACTER = 219,
    AV_VIEW_GADGET = 512,
    AV_VIEW_ITEM = 1024,
};
enum : u32 {
    AV_QUERY_CHARACTERS = 219,
    AV_QUERY_HOSTILE = 0x1F808,
    AV_QUERY_ALLIED = 0x1F981,
    AV_QUERY_INTERACT = 0x301FE80,
};
enum : u32 {
    AV_MANAGER_FLAG_CINEMATIC = 0x1,  // every view fully opaque unless it keeps its own opacity
    AV_MANAGER_FLAG_NO_HOVER = 0x2,   // picking marks no hover candidates
    AV_MANAGER_FLAG_FOLLOW_OTHER = 0x4,
};
// Views fade out from here and are hidden (and not pickable) beyond the end.
inline constexpr float AV_FADE_START = 4750.0f;
inline constexpr float AV_FADE_END = 5000.0f;
// The view grid: cells of 8 x 96 units; the visibility grid of the same cell size is level 2.
inline constexpr u32 AV_GRID_CELL_FACTOR = 8;
inline constexpr u32 AV_GRID_LEVEL = 2;
// Picking ignores what lies nearer than this without a controlled view, and nearer than this
// share of the controlled view's distance with one.
inline constexpr float AV_PICK_LENGTH = 5000.0f;
inline constexpr float AV_PICK_MIN_FREE = 500.0f;
// The ground under an observed marker is taken over this radius, as for the character's points.
inline constexpr float AV_MARKER_ALTITUDE_RADIUS = 1.0f;
inline constexpr float AV_PICK_MIN_SHARE = 0.9f;
inline constexpr float AV_HOVER_ENTER = 0.025f;
inline constexpr float AV_HOVER_LEAVE = 0.125f;
// A cycling candidate qualifies up to this score (angle x 1/pi x 10 + priority x 750 + distance).
inline constexpr float AV_CYCLE_MAX_SCORE = 4500.0f;

// ---- Manager --------------------------------------------------------------------------------------
void AvManagerStartup();
void AvManagerAddView(CAgentView* view);
void AvManagerDestroyView(CAgentView* view);
CAgentView* AvGetView(u32 agentId);
CAgentView* AvGetCharView(u32 agentId);
CAgentView* AvGetGadgetView(u32 agentId);
CAgentView* AvGetItemView(u32 agentId);
u32 AvManagerGetViewTableCount();
void AvManagerQuery(u32 mask, Array<u32>* ids);
// rect4: {min x, min y, max x, max y}; each view once.
void AvManagerQueryRect(const float* rect4, u32 mask, Array<u32>* ids);
void AvManagerUpdate(float dt);
void AvManagerDraw(Array<HGrModel>* list, float dt);
// The screen point in view coordinates (as the renderer's view-to-world transform takes them).
CAgentView* AvPickAgent(u32 mask, const float* screenPoint2);
u32 AvManagerGetControlledAgent();
void AvManagerSetControlledAgent(u32 agentId);
u32 AvManagerGetObservedMarker();
void AvManagerObserveMarker(u32 marker);
void AvManagerSetReferencePoint(const float* point3);
const float* AvManagerGetReferencePoint();
void AvManagerSetFlags(u32 bits);
void AvManagerClearFlags(u32 bits);
u32 AvManagerTestFlags(u32 bits);
bool AvManagerIsObserving();
void AvManagerOverlaysHide();
void AvManagerOverlaysShow();
bool AvManagerOverlaysShown();
void AvManagerSetLabelMaskA(u32 mask);
void AvManagerSetLabelMaskB(u32 mask);
// Character views: a view whose query answers changed re-evaluates its label flags.
void AvManagerEvaluateLabels(CAgentView* view);
void AvManagerAddEngagement();
void AvManagerRemoveEngagement();
bool AvManagerIsEngaged();
void AvManagerReleaseModelLater(HModel model);
CAgentView* AvManagerTargetNearest(u32 mask);
CAgentView* AvManagerTargetNext(u32 mask);
CAgentView* AvManagerTargetPrevious(u32 mask);
CAgentView* AvManagerGetTargetForTest();
u32 AvManagerGetHoverCountForTest();
u32 AvManagerGetGridPassForTest();

// ---- Sequence tables and view utilities -------------------------------------------------------------
inline constexpr u32 AV_SEQ_NONE = 0xFFFFFFFF;
inline constexpr u32 AV_SEQ_GENERIC_FALLBACK = 0x9F04883F;
inline constexpr u32 AV_SEQ_RELATION_COUNT = 57;
struct AvSeqRelation {
    u32 baseId, alternative1, alternative2, fallback;  // AV_SEQ_NONE: none
};
extern const AvSeqRelation AV_SEQ_RELATIONS[AV_SEQ_RELATION_COUNT];
// Number 0 is the id itself; 1 and 2 its alternatives (AV_SEQ_NONE for an id without a record).
u32 AvSeqGetAlternative(u32 baseId, u32 number);
u32 AvSeqGetAlternativeSlotCount();
// The fallback pairs handed to the model module (each class letter of every row with a fallback).
void AvSeqBuildFallbacks(Array<ModelSequenceFallback>* pairs);
i32 AvSeqChoose(HModel model, u32 sequenceId, u32 variant);
float AvSeqGetDuration(HModel model, i32 index);
float AvSeqGetEventTime(HModel model, i32 index, u32 key);
const float* AvGetCameraPosition();
const float* AvGetCameraDirection2d();
const float* AvGetCameraDirection();
float DistanceToCamera(const float* point3);
void AvLog(i32 level, const char16_t* format, ...);
void AvLogAgent(i32 level, const TextWord* agentName, const char16_t* format, ...);
inline constexpr u32 AV_LOG_CHARS = 256;
inline constexpr u32 AV_LOG_AGENT_TEXT = 1864;
void AvWrapAngle(float* angle);
// The height axis grows downwards: top is the smaller value. *distance is the maximum on entry and
// the hit distance on a hit.
bool AvIntersectCylinder(const float* centre2, const float* origin3, float radius, float top, float bottom,
                         const float* direction3, float* distance);

// ---- Character animation helpers: pools, actions, effects, triggers, animation sets ------------------
inline constexpr u32 AV_WEAPON_CLASSES = 12;
inline constexpr u32 AV_ACTIONS = 63;
inline constexpr u32 AV_ACTION_NONE = 63;
inline constexpr u32 AV_CLASS_FALLBACKS = 8;
u32 AvLetterCode(char letter);
char AvWeaponClassLetter(u32 weaponClass);
const u8* AvWeaponClassOrder(u32 weaponClass);  // eight classes, starting with itself
// (A x 23 + letter code - 0x20000000) modulo 2^32.
constexpr u32 AvSequenceId(u32 baseId, u32 letterCode) {
    return baseId * 23u + letterCode - 0x20000000u;
}
inline constexpr u32 AV_IDLE_ID_COUNT = 6;
extern const u32 AV_IDLE_IDS[AV_IDLE_ID_COUNT];

// One row of the animation action table; negative ids are stored as their 32-bit patterns
// (-1 none; -2, -3, -4 actions without an animation of their own).
struct AvActionRow {
    u32 sequenceId, alternateId;
    u32 priority;
    u32 flagWord3;
    u32 setFlagsA, setFlagsB, keep, blend;
};
inline constexpr u32 AV_ACTION_FLAG3_EXACT_CLASS = 0x1;
extern const AvActionRow AV_ACTION_TABLE[AV_ACTIONS];

struct AvAction;
struct AvEffect;
struct AvTrigger;
AvAction* AvActionAlloc();
void AvActionFree(AvAction* action);
AvEffect* AvEffectAlloc();
void AvEffectFree(AvEffect* effect);

using AvTriggerCallback = void (*)(AvTrigger* trigger);
struct AvTriggerArgs {
    float delay;
    u32 value;
    void* data;
};
AvTrigger* AvTriggerCreateForAgent(i32 kind, u32 agentId, const AvTriggerArgs& args);
AvTrigger* AvTriggerCreateCallback(i32 kind, AvTriggerCallback callback, const AvTriggerArgs& args);
void AvTriggerAdvance(float dt);
void AvTriggerFireNow(AvTrigger* trigger);
void AvTriggerCancel(AvTrigger* trigger);
void AvTriggersShutdown();
void AvTriggerClockReset();
double AvTriggerGetClock();
u32 AvTriggerCountForTest();

struct AvAnimSet;
inline constexpr u32 AV_ANIM_NAME_CHARS = 260;
inline constexpr u32 AV_ANIM_CACHE_ENTRIES = AV_WEAPON_CLASSES * AV_ACTIONS;  // 756
inline constexpr u32 AV_ANIM_MAX_GROUPS = 65535;
inline constexpr u32 AV_ANIM_PURGE_MS = 15000;  // at most one purge in this time
inline constexpr u32 AV_ANIM_KEEP_MS = 60000;   // a set only the store holds lives this long
AvAnimSet* AvCharAnimAcquire(HModel model, bool withIdles);
void AvCharAnimRelease(AvAnimSet* set);
bool AvCharAnimFind(AvAnimSet* set, u32 weaponClass, u32 action, u32* outSequenceId, u32* outIndex);
bool AvCharAnimFindDirect(AvAnimSet* set, u32 weaponClass, u32 baseId, u32* outFirstIndex);
u32 AvCharAnimRandomIdle(const AvAnimSet* set);
bool AvCharAnimHasId(const AvAnimSet* set, u32 id);
void AvCharAnimBlendFlags(u32 currentAction, u32 newAction, u32* outFlags, u32* outMask);
void AvCharAnimShutdown();
u32 AvCharAnimGetRefCountForTest(const AvAnimSet* set);
u32 AvCharAnimGetGroupCountForTest(const AvAnimSet* set);
u32 AvCharAnimStoreCountForTest();

struct AvLinkRecord;
AvLinkRecord* AvLinkRecordCreate(CAgentView* owner, const char16_t* modelName, u32 sequenceId, float time,
                                 u32 flags);
void AvLinkRecordFree(AvLinkRecord* record);

// The model file an effect shows: the separate territories' own file where they have one. Effect
// ids come from the server, so one past the table gives 0 (no file).
u32 AvEffectGetFile(u32 effect);

// ---- Ground decals and map-view start-up ------------------------------------------------------------
enum : u32 {
    AV_DECAL_SHOW_PENDING = 0x1,
    AV_DECAL_FADING_IN = 0x2,
    AV_DECAL_FADING_OUT = 0x4,
    AV_DECAL_SCALING = 0x8,
};
inline constexpr u32 AV_DECAL_KINDS = 2;
void AvDecalStartup();
void AvDecalUpdate(float dt);
void AvDecalShutdown();
// The client makes no decals; tests add them. The instance owns the overlay.
void AvDecalAddForTest(u32 kind, HMapOverlay overlay, u32 flags);
u32 AvDecalCountForTest();
u32 AvDecalCapacityForTest();
float AvDecalAgeForTest(u32 index);
// The instance mode after shut-down: none of the modes the mission module reports.
inline constexpr i32 AV_MAP_MODE_NONE = 2;
void AvMapStartup();
void AvMapShutdown();
i32 AvMapGetInstanceMode();
u32 AvMapGetMissionType();
u32 AvMapGetMissionFlags();
// Tests: the map's constant row (kept by the caller; null none) until the next start-up.
struct ConstMission;
void AvMapSetMissionForTest(const ConstMission* mission);

// ---- Agent-view interface: module control and preferences -------------------------------------------
// Every public function of the interface reports its call to the observer that tests install: the
// name and the arguments as words (floats by their bits, pointers as addresses).
inline constexpr u32 AV_CALL_ARGS = 6;
struct AvCall {
    const char* name;
    u32 count;
    uptr args[AV_CALL_ARGS];
};
using AvCallObserver = void (*)(const AvCall& call);
void AvSetCallObserver(AvCallObserver observer);  // null: nobody listens

bool AvIsCinematic();
void AvOverlaysHide();
void AvOverlaysShow();
// The module has one preference, 0: the shadow level (0 to 3).
inline constexpr u32 AV_PREF_SHADOW_LEVEL = 0;
inline constexpr i32 AV_SHADOW_LEVEL_MAX = 3;
i32 AvPrefGet(u32 pref);
void AvPrefSet(u32 pref, i32 value);
void AvSetAnnounceStyle(u32 style);
u32 AvGetAnnounceStyle();
void AvSaveLog(const char16_t* text);
void AvSetBaseOpacity(u32 agentId, u32 value);
// The trail grid: *outSize2 = {columns, rows}; null with {0, 0} while there is none.
const u16* AvTrailGetGrid(u32* outSize2);

// ---- Agent-view interface: view queries --------------------------------------------------------------
u32 AvGetViewType(u32 agentId);
bool AvIsCharacter(u32 agentId);
float* AvGetAgentDirection(float* outDirection2, u32 agentId);
float* AvGetAgentMotion(float* outMotion3, u32 agentId);
void AvQueryAgents(u32 mask, Array<u32>* ids);
void AvQueryAgentsInRect(const float* rect4, u32 mask, Array<u32>* ids);
u32 AvGetAgentAtPoint(u32 mask, const float* screenPoint2);
u32 AvGetControlledAgent();
void AvSetControlledAgent(u32 agentId);
u32 AvGetObservedMarker();
void AvObserveMarker(u32 marker);

// UI messages of the interface (the second broadcast argument is 0).
enum : u32 {
    AV_MSG_VIEW_CREATED = 0x10000007,     // value: the agent id
    AV_MSG_VIEW_DESTROYED = 0x10000008,   // value: the agent id
    AV_MSG_CONTROLLED = 0x10000022,       // value: the agent id
    AV_MSG_MARKER_OBSERVED = 0x1000006F,  // value: {marker, its words 1 to 4}
};

// ---- Agent-view interface: character views ----------------------------------------------------------
// Without a character view a query answers 0 (the relation 7) and a command does nothing or
// changes the agent's pending record, as each says.
struct AgPosition;
class CCharAgentView;
void AvCreateCharView(u32 agentId, u32 ownerRef);
void AvCreateCharViewEx(u32 agentId, u32 ownerRef, u32 playerNumber);
void AvDestroyCharView(u32 agentId);
void AvCharPendingReset(u32 agentId);
CCharAgentView* AvFindCharView(u32 agentId);
struct AvCharVitalInfo;
void AvGetCharHealth(u32 agentId, AvCharVitalInfo* out);
void AvGetCharEnergy(u32 agentId, AvCharVitalInfo* out);
u32 AvGetCharEmoteState(u32 agentId);  // the view must exist
u32 AvGetCharTeamColor(u32 agentId);   // the view must exist
// The name colour of the view (which must exist), also written to *outColour.
u32 AvGetCharNameColor(u32* outColour, u32 agentId, u32 alternative);
// The colour of the agent's compass dot, also written to *outColour (which may be null); the last
// argument is 0.
u32 AvGetAgentCompassColor(u32* outColour, u32 agentId, u32 reserved);
// A model of the character for a window; both stay null without a view.
void AvCharCreateDollModel(u32 agentId, HandleRecord** outModel, HandleRecord** outComposite);
u32 AvGetCharStateFlags(u32 agentId);
u32 AvGetCharLevel(u32 agentId);
void AvGetCharProfessions(u32 agentId, u32* outPrimary, u32* outSecondary);
inline constexpr u32 AV_RELATION_NONE = 7;
u32 AvGetCharRelation(u32 agentId);
u32 AvGetCharPlayerNumber(u32 agentId);
bool AvIsCharPlayer(u32 agentId);
// Queues and interface: whether the owner's character record has flag 0x10 (a hero); false without a
// view.
bool AvGetCharOwnerFlag(u32 agentId);
void AvCharSetCapeShown(u32 agentId, u32 shown);
u32 AvPlayAgentSound(u32 agentId, const char16_t* fileName, u32 flags);
void AvCharPolymorph(u32 agentId, u32 form);
void AvCharEndPolymorph(u32 agentId);
void AvCharSetAttackTiming(u32 agentId, float duration, float speed);
void AvCharSetHeldItems(u32 agentId, u32 clear);
void AvCharRebuildAppearance(u32 agentId);
void AvCharQueueAction0(u32 agentId);
void AvCharQueueAction1(u32 agentId);
void AvCharQueueAction2(u32 agentId);
void AvCharQueueAction15(u32 agentId);
void AvCharQueueAction17(u32 agentId);
void AvCharQueueAction18(u32 agentId);
void AvCharQueueAction19(u32 agentId);
void AvCharQueueAction22(u32 agentId);
void AvCharQueueAction23(u32 agentId);
void AvCharQueueAttack(u32 agentId, u32 target, u32 style);
void AvCharQueueAura(u32 agentId, u32 aura, u32 on);
void AvCharQueueEffect1(u32 agentId);
void AvCharShowNpcMarker(u32 agentId, u32 marker);
u32 AvCharHideNpcMarker(u32 agentId);
void AvCharQueueEmoteState(u32 agentId, u32 state);
void AvCharQueueDamage(u32 agentId, u32 attacker, float amount, u32 b, u32 flags);
void AvCharMarkAlternateAttack(u32 agentId);
void AvCharQueueLinkEffect(u32 agentId, u32 target, u32 effect);
void AvQueueGroundEffect(const AgPosition* point, u32 value, u32 effect, u32 size, u32 param);
void AvCharQueueNamedAnimation(u32 agentId, u32 sequence, u32 variant, u32 flags);
void AvCharQueueEmoteAnimation(u32 agentId, u32 a, u32 b);
void AvCharQueueEffectAnimation(u32 agentId, u32 sequence, u32 level);
void AvCharQueueEffectAnimationB(u32 agentId, u32 sequence, u32 level);
void AvCharQueueEquipHand(u32 agentId, u32 hand, u32 item);
void AvCharQueueUnequipHand(u32 agentId, u32 hand);
void AvCharQueueFloatingNumber(u32 agentId, u32 value);
void AvCharQueueFloatingText(u32 agentId, u32 colourKind, u32 value);
u32 AvCharSetGlowColor(u32 agentId, u32 glow);
void AvCharSetGuild(u32 agentId, u32 guild);
void AvCharSetGuildNoRefresh(u32 agentId, u32 guild);
void AvCharQueueLevel(u32 agentId, u32 level);
void AvCharSetLevel(u32 agentId, u32 level);
void AvCharQueueHitReaction(u32 agentId, u32 other, u32 kind);
// The flight time comes as its float bits.
void AvCharQueueProjectile(u32 agentId, const AgPosition* point, u32 flightTime, u32 effect, u32 key);
void AvCharQueueProjectileImpact(u32 agentId, u32 key, u32 soundKind);
// The ally mark of the character view, or of every one, is recomputed while the instance mode is
// non-zero.
bool AvCharRefreshAlly(u32 agentId);
void AvCharRefreshAllies();
void AvCharQueuePickUp(u32 agentId, u32 item);
void AvCharSetProfessions(u32 agentId, u32 primary, u32 secondary);
void AvCharQueueRelation(u32 agentId, u32 relation);
// Runs at once while the global action FIFO is empty, else after everything queued before it.
void AvQueueCallback(void (*call)(void* arg), void* arg);
void AvCharQueueSkill(u32 agentId, u32 target, u32 skill);
void AvCharQueueVitalChange(u32 agentId, u32 source, u32 vital, float amount, u32 d, u32 flags);
void AvCharQueueCastTime(u32 agentId, float seconds);
void AvCharQueueSkillCast(u32 agentId, u32 target, u32 skill);
void AvCharQueueVitalCap(u32 agentId, u32 vital, float cap, float rate);
void AvCharQueueAnnounce(u32 agentId, u32 kind, u32 value);
void AvCharSetVitalValue(u32 agentId, u32 vital, float value);
void AvCharQueueVitalMax(u32 agentId, u32 vital, u32 maximum);
void AvCharQueueVitalRate(u32 agentId, u32 vital, float rate);
void AvCharQueueEnergyChange(u32 agentId, u32 vital, float amount);
void AvCharQueueStateFlags(u32 agentId, u32 flags);
void AvCharQueueStateFlagsChange(u32 agentId, u32 flags);
void AvCharQueueKnockdown(u32 agentId, float duration);
void AvCharSetTeamColor(u32 agentId, u32 colour);
void AvCharSetPose(u32 agentId, u32 pose);

// ---- Agent-view interface: items lying in the world ----------------------------------------------------
// An existing view of any type is replaced (with a level-2 line).
CAgentView* AvCreateItemView(u32 agentId, u32 itemId);
// Nothing while the item is kept for a pick-up.
void AvDestroyItemView(u32 agentId);
void AvItemSetOwner(u32 agentId, u32 ownerAgentId);
u32 AvItemGetItemId(u32 agentId);  // 0 without an item view
void AvItemRebuild(u32 agentId);
// A picker with a character view keeps the item until its animation takes it; otherwise the view goes.
void AvItemPickUp(u32 agentId, u32 pickerAgentId);
// A drop announcement: the item stays hidden until the dropping character or gadget releases it.
void AvCharRegisterDrop(u32 itemAgentId, u32 droppingAgentId);

// ---- Agent-view interface: gadget views ---------------------------------------------------------------
// The gadget module asks only for gadgets it gave a view; the rows that need one check it.
// A view already standing for the agent is replaced (logged). The type index is the gadget type's row.
void AvCreateGadgetView(u32 agentId, u32 typeIndex);
void AvDestroyGadgetView(u32 agentId);
// Flags: the gadget's state flags (0x8 no fade-in, 0x2 / 0x4 keep the blend's low bits clear).
void AvGadgetActivate(u32 agentId, u32 flags);
void AvGadgetDeactivate(u32 agentId, u32 flags);
u32 AvGadgetGetKind(u32 agentId);
// A launch toward the point: the flight time comes as its float bits. Without a gadget view nothing.
void AvGadgetAction11(u32 agentId, const AgPosition* point, u32 flightTime, u32 effect, u32 value);
// Its impact; without a gadget view nothing.
void AvGadgetAction12(u32 agentId, u32 value, u32 second);
void AvGadgetLaunch(u32 agentId);
void AvGadgetSetVariant(u32 agentId, u32 colourIndex);
void AvGadgetSetOwner(u32 agentId, u32 team);
void AvGadgetSetBusy(u32 agentId, u32 on);

// ---- Model link points ---------------------------------------------------------------------------------
// The first link location with that id: false (and the origin) when the model has none.
bool AvModelGetLinkPoint(HModel model, u32 linkId, float* out3);
// The first `count` locations, three floats each: false when there are fewer.
bool AvModelGetLinkPoints(HModel model, u32 linkId, u32 count, float* out);
