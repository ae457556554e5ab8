// The character view: module start-up and shut-down, the effect sink, construction and destruction,
// the per-frame update and draw, names, colours, labels, picking, query filters, fades and allies.
#include "Engine/AgentView/AvChar.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvCharPlay.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Gr/GrApi.h"
#include "Text/ConstColor.h"

namespace {

constexpr u32 GREY = 0xFFA0A0A0;
constexpr u32 RED = 0xFFFF0000;
constexpr u32 TALKER = 0xFFA0FF00;
constexpr u32 GREEN = 0xFF00FF00;
constexpr u32 OWN_IN_TOWN = 0xFF40FF40;
constexpr u32 NEW_PLAYER_IN_TOWN = 0xFF9BBEFF;
constexpr u32 PLAYER_IN_TOWN = 0xFF6060FF;
constexpr u32 TEXT_DEAD_NAME = 2027;
constexpr u32 TEXT_GUILD_NAME = 2067;
constexpr u32 TEXT_OWN_GUILD_NAME = 2068;
constexpr u32 TEXT_ALLIED_GUILD_NAME = 32577;
// These TYPE_ bits are tested against the flags word of AvCharTypeInfo, not against m_charFlags or
// the view's own m_flags.
constexpr u32 TYPE_NEVER_TARGETED = 0x10000;
constexpr u32 TYPE_HERO = 0x10;
constexpr u32 TYPE_PARTY_OTHER = 0x20;
constexpr u32 TYPE_SELECTABLE_DEAD = 0x8;
constexpr u32 STATE_KIND6_FILE = 195371;
constexpr float SHADOW_RANGE = 1500.0f;
constexpr float TWO_PI = 6.2831855f;

// The live flag lets AvCharShutdown run twice, or without a start-up, with no effect. The phase is
// shared by every health bar and stays below a full turn.
struct Module {
    bool live = false;
    CCharAgentView* sink = nullptr;
    float phase = 0;
};
Module s_module;

// Only the low eight bits of alpha survive the shift. WithAlpha(0xFFFF0000, 192) gives 0xC0FF0000.
u32 WithAlpha(u32 argb, u32 alpha) {
    return (argb & 0x00FFFFFFu) | (alpha << 24);
}
// Each of R, G and B times 3/4 (integer); alpha kept.
u32 Dimmed(u32 argb) {
    // The product is divided after multiplying, so it rounds down: 0xFFA0A0A0 becomes 0xFF787878,
    // since 160 x 3 / 4 = 120.
    u32 out = argb & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) out |= ((((argb >> shift) & 0xFF) * 3) / 4) << shift;
    return out;
}

// Guards the table lookup and the shifts in Query: relation 0 would shift by minus one, and 7
// would read past the table.
bool ValidRelation(u8 relation) {
    return relation >= 1 && relation <= 6;
}

}  // namespace

// Without the service the answer is 0, which the code below treats as a town: no bars, and town
// colours for player names.
u32 AvCharInstanceType() {
    const AvServices* s = AvGetServices();
    return s->MsCliGetInstanceType ? s->MsCliGetInstanceType() : 0;
}
u32 AvCharLocalPlayerNumber() {
    const AvServices* s = AvGetServices();
    return s->MsCliGetPlayerNumber ? s->MsCliGetPlayerNumber() : 0;
}
bool AvCharMapShowsTeamColors() {
    return (AvMapGetMissionFlags() & AV_MAP_FLAG_TEAM_COLORS) != 0;
}

// ---- Module -----------------------------------------------------------------------------------------
void AvCharStartup() {
    AvCharQueueStartup();
    AvCharBarResourcesCreate();
    s_module.live = true;
    s_module.phase = 0;
    // The sink is an ordinary view with agent id 0. Its constructor stops after the lists, data
    // and bar, so it has no model and no pending record.
    s_module.sink = new CCharAgentView(0, AV_CHAR_VIEW_TYPE, 0, 1, 0);
}

void AvCharShutdown() {
    // The resources, sink and queues exist only between start-up and shut-down, so a call outside
    // that span must not touch them.
    if (!s_module.live) return;
    AvCharBarResourcesClose();
    delete s_module.sink;
    s_module.sink = nullptr;
    AvCharQueueShutdown();
    AvCharModelShutdown();
    s_module.live = false;
    AvCharPendingFreeAll();
}

void AvCharBarPhaseAdvance(float dt) {
    // The phase runs at 8 radians per second, one turn in about 0.785 s. From 6.0 a step of 0.1 s
    // reaches 6.8 and wraps to about 0.517.
    s_module.phase = std::fmod(s_module.phase + 8.0f * dt, TWO_PI);
    // A NaN would otherwise stay for good, since each step adds to the previous phase.
    if (!std::isfinite(s_module.phase)) s_module.phase = 0;
}
float AvCharBarPhase() {
    return s_module.phase;
}

// Character views may have drawn into composite targets; without a device nothing was drawn.
void AvRestoreBackBuffer() {
    if (GrDeviceGetDefaultId() != GR_ID_NONE) GrDeviceSetRenderTarget(nullptr, nullptr, 1);
}

CCharAgentView* AvCharGetSink() {
    return s_module.sink;
}
CCharAgentView* AvCharFromView(CAgentView* view) {
    // Other views may carry the character view type (the manager's tests make such).
    return dynamic_cast<CCharAgentView*>(view);
}
// Id 0 is refused before the lookup, so the sink can be reached only through AvCharGetSink. The
// result is null when the agent has no character view.
CCharAgentView* AvCharGetView(u32 agentId) {
    return agentId ? AvCharFromView(AvGetCharView(agentId)) : nullptr;
}

void AvCharSetControlled(CAgentView* view, bool controlled) {
    if (CCharAgentView* c = AvCharFromView(view)) c->SetControlled(controlled);
}

// ---- Construction and destruction -------------------------------------------------------------------
CCharAgentView::CCharAgentView(u32 agentId, u32 viewType, u32 typeId, u8 relation, u32 playerNumber)
    : CAgentView(agentId, viewType), m_typeId(typeId), m_playerNumber(playerNumber), m_relation(relation) {
    // The lists are built before the early return for agent 0 because the destructor unlinks them
    // for the sink too. The action queue and the played list share one link field, so an action
    // can be in only one of them at a time.
    ListConstruct(&m_actionQueue, LIST_OFFSET(AvAction, queueLink));
    ListConstruct(&m_played, LIST_OFFSET(AvAction, queueLink));
    ListConstruct(&m_linked);
    ListConstruct(&m_sounds);
    ListConstruct(&m_triggers, AvCharTriggerLinkOffset());
    m_data.Reset();
    m_bar.Create();
    if (agentId == 0) return;

    // Number 0 must be excluded: it marks a character without a player, and the local number is
    // also 0 when the service is absent.
    if (playerNumber != 0 && playerNumber == AvCharLocalPlayerNumber()) m_charFlags |= AV_CHAR_OWN;
    RebuildModel();
    const AvCharTypeInfo type = TypeInfo();
    if (type.sex == 1) m_charFlags |= AV_CHAR_FEMALE;
    // The pending record may already hold values set before the view existed. An unknown level is
    // filled from the type first, so that the copy into m_data carries it as well.
    m_pending = AvCharPendingGet(agentId);
    if (m_pending->level == AV_CHAR_LEVEL_UNKNOWN) m_pending->level = u8(type.level);
    m_data = *m_pending;

    SetHeldItems(0, 0);
    ScheduleFidget();
    m_hitEffect = 0;
    m_skillId = 0;
    // The colour depends on the team in the pending record, so m_pending must be set by now.
    SetBarColor(GetNameColor(false));

    // From here on the copied state flags are replayed, so a view created late shows a character
    // that is already dead, posing or altered. The variant needs the model built above.
    if ((m_data.stateFlags & AV_STATE_VARIANT3) && m_model) ModelAddTextureVariant(m_model, 3);
    if (m_data.stateFlags & AV_STATE_DEAD) {
        m_charFlags |= AV_CHAR_DEAD;
        SetTilt(true);
    }
    if (m_data.stateFlags & AV_STATE_POSE)
        PlayPose(true);
    else
        PlayResolved(StandingAction());
    if (m_data.stateFlags & AV_STATE_KIND6) LinkModelFile(6, 0, STATE_KIND6_FILE, 1.0f, 0);
    RefreshAlly();
}

// Undoes the constructor and whatever the view gathered since. The pending record is reset for
// everyone but allies: an ally's record keeps its values, and the next view of that agent copies
// them.
CCharAgentView::~CCharAgentView() {
    StopSounds();
    // A view outliving the module's shut-down finds its record gone from the table.
    if (m_pending && !(m_charFlags & AV_CHAR_ALLY) && AvCharPendingFind(m_agentId) == m_pending)
        m_pending->Reset();
    FreeQueues();
    AvCharFreeLoadingFor(this, m_agentId);
    if (m_charFlags & AV_CHAR_COMBAT) LeaveCombat(true);
    if (m_charFlags & AV_CHAR_FLOURISH_GHOST) ReleaseFlourishGhost();
    if (m_charFlags & AV_CHAR_DEAD) ReleaseDrops();
    if (m_animSet) AvCharAnimRelease(m_animSet);
    if (m_polyAnimSet) AvCharAnimRelease(m_polyAnimSet);
    m_animSet = m_polyAnimSet = nullptr;
    if (m_composite) HandleClose(m_composite);
    if (m_polyComposite) HandleClose(m_polyComposite);
    m_composite = m_polyComposite = nullptr;
    AvShadowClose(&m_shadow);
    UnlinkAll(true, ~0u);
    CancelAllTriggers();
    ListUnlinkAll(&m_actionQueue);
    ListUnlinkAll(&m_played);
    ListUnlinkAll(&m_linked);
    ListUnlinkAll(&m_sounds);
    ListUnlinkAll(&m_triggers);
    m_bar.Destroy();
}

// Asks the service on every call and caches nothing. Type 0, a missing service and a failed lookup
// all give a zeroed record, so callers can test flags without a check; the failure branch also
// drops anything partly written.
AvCharTypeInfo CCharAgentView::TypeInfo() const {
    AvCharTypeInfo t{};
    const AvCharServices* s = AvCharGetServices();
    if (m_typeId && s->CharCliGetTypeInfo && !s->CharCliGetTypeInfo(m_typeId, &t)) t = AvCharTypeInfo{};
    return t;
}

// The flag has two readers here: Update publishes this view's position as the manager's reference
// point, and Query can leave the view out through mask bit 0x2000000.
void CCharAgentView::SetControlled(bool on) {
    SetCharFlag(AV_CHAR_CONTROLLED, on);
}

// ---- Update and draw --------------------------------------------------------------------------------
void CCharAgentView::Update(float dt) {
    CAgentView::Update(dt);
    if (m_charFlags & AV_CHAR_CONTROLLED) AvManagerSetReferencePoint(m_position);
    WaterCheck();
    PlayFreeEffects();
    RunActions();
    PositionalSoundsUpdate();
    MovementUpdate(dt);
    TalkSoundUpdate();
    AdvanceFade(dt);
    // A flourish lasts only while action 12 or 13 is current. Checking after RunActions catches an
    // action change made in this same update.
    if ((m_charFlags & (AV_CHAR_FLOURISH | AV_CHAR_FLOURISH_GHOST)) && m_currentAction != 12 &&
        m_currentAction != 13)
        EndFlourish();
    // A dead character's energy and health no longer advance, and its bar needs no value because
    // DrawBar skips the dead.
    if (m_charFlags & AV_CHAR_DEAD) return;
    m_data.energy.Advance(dt);
    m_data.health.Advance(dt);
    const float shown = AvCharShownFraction(m_data.health);
    // The same test as in DrawBar: an unpicked character at full health shows no bar, so the
    // fraction is written only when it can be seen.
    if (!(m_flags & (AV_VIEW_FLAG_MARKED | AV_VIEW_FLAG_TARGET | AV_VIEW_FLAG_SECONDARY)) && shown >= 1)
        return;
    m_bar.SetFraction(shown);
}

bool CCharAgentView::Draw(bool notVisible, float dt, Array<HGrModel>* list) {
    UpdateFade();
    const float step = AvCharAnimStep(m_animSpeed, dt);
    // A pending restart or change is started before ModelUpdate, so this frame's step already
    // applies to the new sequence.
    if (m_charFlags & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE)) StartPendingSequence();
    if (notVisible) {
        AvShadowClose(&m_shadow);
        // The model is advanced even when hidden, with no list to add itself to, so its animation
        // does not stand still until the view is seen again.
        if (m_model) ModelUpdate(m_model, nullptr, step, 0);
        return false;
    }
    // The shadow update can ask for the model to be held: it is then still added to the list, but
    // with a step of 0. Beyond the shadow range nothing is held.
    bool hold = false;
    if (DistanceToCamera(m_position) <= SHADOW_RANGE)
        hold = AvShadowUpdateView(this, &m_shadow, AvManagerGetControlledAgent() == m_agentId);
    if (m_model) ModelUpdate(m_model, list, hold ? 0.0f : step, 0);
    DrawBar(list);
    // Runs on the first visible draw, and again only if something clears the flag.
    if (!(m_flags & AV_VIEW_FLAG_MODEL_READY)) {
        SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
        RefreshCapeAndTint();
    }
    return true;
}

void CCharAgentView::DrawBar(Array<HGrModel>* list) {
    if (m_charFlags & (AV_CHAR_OWN | AV_CHAR_DEAD)) return;
    if (AvCharInstanceType() == 0) return;
    const float d = DistanceToCamera(m_position);
    // Written as a negated range so that a NaN distance is rejected too.
    if (!(d >= AV_BAR_MIN_DISTANCE && d <= AV_BAR_MAX_DISTANCE)) return;
    const u32 picked = m_flags & (AV_VIEW_FLAG_MARKED | AV_VIEW_FLAG_TARGET | AV_VIEW_FLAG_SECONDARY);
    if (!picked && AvCharShownFraction(m_data.health) >= 1) return;
    if (m_flags & AV_VIEW_FLAG_OVERLAYS_HIDDEN) return;
    m_bar.SetHighlight(picked ? 1 : 0);
    // The height axis grows downwards, so the top of the character is at the smaller value: base
    // -100 with height 80 gives -180.
    m_bar.Place(m_position, m_position[2] - m_height, picked != 0, (m_flags & AV_VIEW_FLAG_TARGET) != 0,
                list);
}

// ---- Fade -------------------------------------------------------------------------------------------
void CCharAgentView::FadeTo(float target, u32 ms) {
    // The rate is in opacity per second: from 1.0 to 0.25 in 500 ms it is -0.75 / 0.5 = -1.5. Zero
    // milliseconds takes the other branch, which sets the value at once and avoids the division.
    if (ms != 0) {
        m_fadeTarget = target;
        m_fadeRate = (target - m_fadeCurrent) / (float(ms) * 0.001f);
    } else {
        m_fadeCurrent = m_fadeTarget = target;
        m_fadeRate = 0;
    }
    ApplyFadeOpacity();
}

void CCharAgentView::AdvanceFade(float dt) {
    if (m_fadeCurrent == m_fadeTarget) return;
    const float next = m_fadeCurrent + dt * m_fadeRate;
    // The sign of the rate tells which side counts as past the target. With rate -1.5 and target
    // 0.25, a step of 0.1 s from 0.3 gives 0.15, which has passed.
    const bool passed = m_fadeRate >= 0 ? next >= m_fadeTarget : next <= m_fadeTarget;
    // Storing the exact target lets the equality test above end the fade. A step that is not
    // finite ends it as well.
    m_fadeCurrent = passed || !std::isfinite(next) ? m_fadeTarget : next;
    ApplyFadeOpacity();
}

void CCharAgentView::ApplyFadeOpacity() {
    float v = m_fadeCurrent * 255.0f;
    // The negated test also turns NaN into 0, which must happen before the conversion to an
    // integer. The result is cut, not rounded: 0.5 gives 127.
    if (!(v >= 0)) v = 0;
    if (v > 255) v = 255;
    const u32 opacity = u32(v);
    SetBaseOpacity(opacity);
    // A view below full opacity keeps its own value, so a fade still shows in cinematic mode,
    // where other views are drawn opaque.
    SetOwnOpacity(opacity < 255);
}

// ---- Allies -----------------------------------------------------------------------------------------
void CCharAgentView::RefreshAlly() {
    const AvCharServices* s = AvCharGetServices();
    const AvCharTypeInfo type = TypeInfo();
    bool ally;
    // In instance type 1 the party lists decide for players, heroes and the other party types, and
    // CharCliIsAlly for the rest; a missing service means no ally.
    if (AvCharInstanceType() == 1) {
        if (IsPlayer())
            ally = s->PartyCliFindPartyPlayer && s->PartyCliFindPartyPlayer(0, m_playerNumber);
        else if (type.flags & TYPE_HERO)
            ally = s->PartyCliFindPartyHenchman && s->PartyCliFindPartyHenchman(0, m_agentId);
        else if (type.flags & TYPE_PARTY_OTHER)
            ally = s->PartyCliFindPartyOther && s->PartyCliFindPartyOther(0, m_agentId);
        else
            ally = s->CharCliIsAlly && s->CharCliIsAlly(m_agentId);
    } else {
        // In other instance types every player and hero counts as an ally without asking the
        // party.
        ally = IsPlayer() || (type.flags & TYPE_HERO);
    }
    const bool was = (m_charFlags & AV_CHAR_ALLY) != 0;
    SetCharFlag(AV_CHAR_ALLY, ally);
    // The engagement count covers allies in combat. If the mark flips during combat the count must
    // follow, and only on a real change, or repeated refreshes would count the same view twice.
    if ((m_charFlags & AV_CHAR_COMBAT) && was != ally) {
        if (ally)
            AvManagerAddEngagement();
        else
            AvManagerRemoveEngagement();
    }
}

// ---- Names, colours and labels ----------------------------------------------------------------------
u32 CCharAgentView::GetNameColor(bool alternative) const {
    u32 colour;
    if (m_charFlags & AV_CHAR_DEAD)
        colour = GREY;
    else if (m_relation == 3)
        colour = RED;
    else if (m_relation == 6)
        colour = TALKER;
    else
        colour = GREEN;
    const u32 instance = AvCharInstanceType();
    // Everyone except a player in a town is settled in this block; the town colours below are for
    // players only.
    if (!IsPlayer() || instance != 0) {
        const u8 team = m_pending ? m_pending->teamColor : 0;
        if (instance == 1 && AvCharMapShowsTeamColors() && team != 0) {
            colour = alternative ? ConstColorGetRgbAlt(team) : ConstColorGetRgb(team);
            // The team colour has replaced the grey chosen for the dead, so death is shown by
            // darkening it instead.
            if (m_charFlags & AV_CHAR_DEAD) colour = Dimmed(colour);
        } else if (instance == 1 && m_relation == 3) {
            const AvCharServices* s = AvCharGetServices();
            // Without the service one team is assumed and relation 3 stays red; with several teams
            // it turns grey.
            const u32 teams = s->MsCliGetTeamCount ? s->MsCliGetTeamCount() : 1;
            if (teams > 1) colour = GREY;
        }
        return colour;
    }
    if (m_charFlags & AV_CHAR_OWN) return OWN_IN_TOWN;
    const AvCharServices* s = AvCharGetServices();
    u32 word1 = 0, sex = 0;
    if (s->CharCliGetPlayerInfo) s->CharCliGetPlayerInfo(m_playerNumber, &word1, &sex);
    // The word stays 0 when the service is missing, so the player then gets the first colour.
    return word1 < 2 ? NEW_PLAYER_IN_TOWN : PLAYER_IN_TOWN;
}

// Gives null when the agent has no name. A guild tag is added for players only, and the local
// player can have their own tag hidden.
const TextWord* CCharAgentView::GetDisplayName() const {
    const AvCharServices* s = AvCharGetServices();
    const TextWord* name = s->CharCliGetAgentName ? s->CharCliGetAgentName(m_agentId) : nullptr;
    if (!name) return nullptr;
    const u32 instance = AvCharInstanceType();
    const u16 guild = m_pending ? m_pending->guild : 0;
    if (IsPlayer() && guild != 0) {
        const char16_t* tag = s->GuildCliGetGuildTag ? s->GuildCliGetGuildTag(guild) : nullptr;
        const bool hidden =
            (m_charFlags & AV_CHAR_OWN) && s->CharCliHideOwnGuildTag && s->CharCliHideOwnGuildTag();
        if (tag && !hidden) {
            u32 id = TEXT_GUILD_NAME;
            // The own-guild and alliance forms are used only in instance type 0; elsewhere a
            // tagged name takes the general form.
            if (instance == 0 && s->GuildCliIsOwnGuild && s->GuildCliIsOwnGuild(guild))
                id = TEXT_OWN_GUILD_NAME;
            else if (instance == 0 && s->GuildCliAllianceMembers && s->GuildCliAllianceMembers(guild) > 1)
                id = TEXT_ALLIED_GUILD_NAME;
            return TextMakeArgs(id, TEXT_ARG_CODED1, name, TEXT_ARG_STR2, TextUserText(tag), TEXT_ARG_END);
        }
    }
    // Dead players keep their plain or tagged name; only other characters get the dead form.
    if (!IsPlayer() && (m_charFlags & AV_CHAR_DEAD))
        return TextMakeArgs(TEXT_DEAD_NAME, TEXT_ARG_CODED1, name, TEXT_ARG_END);
    return name;
}

void CCharAgentView::GetLabel(AvLabel* outMain, AvLabel* outSecond) {
    const u32 colour = GetNameColor(true);
    if (outMain) *outMain = AvLabel{GetDisplayName(), 0, colour, WithAlpha(colour, 192), 0};
    // Either output may be null. The second label is emptied before the checks that follow, so a
    // character without a title leaves no stale text behind.
    if (!outSecond) return;
    *outSecond = AvLabel{};
    if (!IsPlayer() || AvCharInstanceType() != 0) return;
    const AvCharServices* s = AvCharGetServices();
    const u32 title = s->CharCliGetPlayerTitle ? s->CharCliGetPlayerTitle(m_playerNumber) : 0;
    if (title == 0 || !s->CharCliGetTitleTierName) return;
    u32 word1 = 0, sex = 0;
    if (s->CharCliGetPlayerInfo) s->CharCliGetPlayerInfo(m_playerNumber, &word1, &sex);
    // The title line is a darker shade of the name: 0xFF40FF40 becomes 0xFF30BF30.
    const u32 second = Dimmed(GetNameColor(false));
    *outSecond = AvLabel{s->CharCliGetTitleTierName(title, sex), 0, second, WithAlpha(second, 192), 0};
}

void CCharAgentView::GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) {
    *outColour = WithAlpha(GetNameColor(alternative != 0), alternative ? 192 : 96);
    *outShape = AvCharMapShowsTeamColors() && m_relation == 3 ? 0 : 1;
}

// ---- Picking and queries ----------------------------------------------------------------------------
bool CCharAgentView::IntersectRay(const float* origin3, const float* direction3, float* outDistance) {
    // A fully transparent view cannot be picked. The height axis grows downwards: with base 0 and
    // height 100 a living character is hit from -80 to -20, and a dead one, lying down, from -20
    // to 0.
    if (m_opacity == 0) return false;
    const float base = m_position[2];
    float top, bottom;
    if (m_charFlags & AV_CHAR_DEAD) {
        top = base - 0.2f * m_height;
        bottom = base;
    } else {
        top = base - 0.8f * m_height;
        bottom = base - 0.2f * m_height;
    }
    return AvIntersectCylinder(m_position, origin3, m_radius, top, bottom, direction3, outDistance);
}

// The low mask bits admit a character and the higher ones exclude it again. AV_QUERY_HOSTILE, for
// example, admits relation 3 through 0x8, and its 0x1F800 part excludes the dead of all six
// relations. The priority is left at 0 on every refusal.
u32 CCharAgentView::Query(u32 mask, float* outPriority) {
    if (outPriority) *outPriority = 0;
    if (m_agentId == 0) return 0;
    const AvCharTypeInfo type = TypeInfo();
    if (type.flags & TYPE_NEVER_TARGETED) return 0;
    // These bits admit a player, a type with flag 0x10 or a character with an NPC marker whatever
    // its relation. The exclusions below still apply.
    const bool direct = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (type.flags & 0x10)) ||
                        ((mask & 0x4) && (m_charFlags & AV_CHAR_NPC_MARKER));
    if (!direct) {
        // Indexed by relation; the six bits together make 219, the value of AV_QUERY_CHARACTERS.
        static constexpr u32 ENABLE[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
        if (!(mask & AV_QUERY_CHARACTERS) || !ValidRelation(m_relation) || !(mask & ENABLE[m_relation]))
            return 0;
    }
    float priority = 0;
    if (m_charFlags & AV_CHAR_DEAD) {
        if (!(type.flags & TYPE_SELECTABLE_DEAD)) return 0;
        // One exclusion bit per relation for the dead, from 0x800 for relation 1 to 0x10000 for
        // relation 6. The living have their own row, starting at 0x40000.
        if (ValidRelation(m_relation) && (mask & (0x800u << (m_relation - 1)))) return 0;
        if ((m_data.stateFlags & AV_STATE_VARIANT3) && (mask & 0x20000)) return 0;
        // A priority of 1 adds 750 to the score used when cycling targets, so the dead rank behind
        // living characters at a similar distance and angle.
        if (mask & 0x4000000) priority = 1.0f;
    } else if (ValidRelation(m_relation) && (mask & (0x40000u << (m_relation - 1)))) {
        return 0;
    }
    if ((mask & 0x2000000) && (m_charFlags & AV_CHAR_CONTROLLED)) return 0;
    if ((mask & 0x8000000) && m_relation == 6) priority = 1.0f;
    if (outPriority) *outPriority = priority;
    return 1;
}
