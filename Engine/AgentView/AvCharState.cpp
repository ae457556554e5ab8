// State visuals: the server's state flags (texture variants, death and resurrection, poses, held-item
// overrides), the hit flash, impact materials and models, water, footsteps and the item drops a
// dying character releases.
#include <cmath>

#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// Turns changes in a character's state into what the player sees. ChangeStateFlags compares a new
// flag word with the stored one and sends each changed group to its handler, Die and Resurrect
// being the largest. The hit flash and the water check keep their on/off state in m_charFlags, so
// a repeated call does not add the same effect twice. Drop pairs sit in one list shared by all
// views until the paired character dies, when Die shows the items.
constexpr u32 VARIANT_STATE = 3;
constexpr u32 VARIANT_HIT_FLASH = 8;
constexpr float HIT_FLASH_SECONDS = 0.15f;
constexpr u32 MSG_RESURRECTED = 0x1000008B;
constexpr u32 ACTION_POSE = 14, ACTION_RISE = 34;

struct DropPair {
    u32 itemAgentId;
    u32 agentId;
};
// Built on first use and shared by every character view, so a reader has to filter the pairs by
// agentId.
Array<DropPair>& Drops() {
    static Array<DropPair> pairs{8};
    return pairs;
}

}  // namespace

// ---- State flags --------------------------------------------------------------------------------------
void CCharAgentView::ChangeStateFlags(u32 flags) {
    // Only bits that differ survive the XOR: stored 0011 against new 0110 gives 0101. Sending the
    // same word again gives 0, and no group below runs.
    const u32 changed = flags ^ m_data.stateFlags;
    // Each group reads the new word, so the flags are stored first.
    m_data.stateFlags = flags;
    if (changed & AV_STATE_VARIANT3) {
        if (m_model) {
            if (flags & AV_STATE_VARIANT3)
                ModelAddTextureVariant(m_model, VARIANT_STATE);
            else
                ModelRemoveTextureVariant(m_model, VARIANT_STATE);
        }
    }
    if (changed & AV_STATE_DEAD) {
        if (flags & AV_STATE_DEAD)
            Die();
        else
            Resurrect();
    }
    if (changed & AV_STATE_POSE) {
        if (flags & AV_STATE_POSE)
            PlayResolved(ACTION_POSE);
        else
            PlayPose(false);
    }
    // A change in either direction plays something: action 10 when the bit is set, 11 when it is
    // cleared.
    if (changed & AV_STATE_ACTIONS_10_11) PlayResolved((flags & AV_STATE_ACTIONS_10_11) ? 10 : 11);
    if (changed & AV_STATE_ACTIONS_8_9) PlayResolved((flags & AV_STATE_ACTIONS_8_9) ? 8 : 9);
    if (changed & AV_STATE_HELD_OVERRIDE) {
        ApplyHeldOverride();
        ApplyMainHandOverride();
    }
    // The main hand also depends on this bit alone. If the held override changed in the same word,
    // the main-hand override is simply applied a second time.
    if (changed & AV_STATE_MAIN_FIXED) ApplyMainHandOverride();
    if (changed & AV_STATE_KIND6) {
        if (flags & AV_STATE_KIND6)
            LinkModelFile(AV_LINK_STATE_200, 0, AV_STATE_200_FILE, 1.0f, 0x1);
        else
            UnlinkKind(AV_LINK_STATE_200);
    }
    if (changed & AV_STATE_UI_BITS) {
        // The message carries a pointer to this stack array, so receivers must read the agent, new
        // bits and changed bits during the broadcast and must not keep the pointer.
        const uptr words[3] = {m_agentId, flags & AV_STATE_UI_BITS, changed & AV_STATE_UI_BITS};
        FrameBroadcast(AV_MSG_STATE_FLAGS, reinterpret_cast<uptr>(words), 0);
    }
}

void CCharAgentView::Die() {
    // Pending data may be null. When present it is zeroed together with the live data, so both
    // copies agree that the character has no health or energy.
    for (IAgentView::CCharData* d : {&m_data, m_pending}) {
        if (!d) continue;
        d->energy.value = d->energy.rate = 0;
        d->health.value = d->health.rate = 0;
    }
    m_charFlags |= AV_CHAR_DEAD;
    // It leaves the selection for good: a corpse is not the agent to select again.
    if (m_relation != 1) AvSelectAgentGone(m_agentId, false);
    // Every linked object but the auras goes, with its fade.
    RemoveLinkedIf([](const AvLinkObject& r) { return r.kind != AV_LINK_AURA && !r.fading; }, false);
    // Ends a running flash now. Its timed trigger may still fire later and then finds the flag
    // already clear.
    HitFlash(false);
    // Non-players lose their held items here; Resurrect asks the services for them again for the
    // same group.
    if (!IsPlayer()) SetHeldItems(0, 0);
    ReleaseDrops();
    m_animFlags &= ~AV_ANIM_HELD;
    m_charFlags |= AV_CHAR_DEATH_PENDING;
    // The overrides are applied last, once the dead flags and the emptied hands are in place.
    ApplyHeldOverride();
    ApplyMainHandOverride();
}

void CCharAgentView::Resurrect() {
    // Die left health at zero, so a value here means the two calls disagree. It is only logged,
    // and the resurrection goes on.
    if (m_data.health.Shown() != 0) {
        // The plain name: the display name of a dead character is its corpse's.
        const AvCharServices* s = AvCharGetServices();
        const TextWord* name = s->CharCliGetAgentName ? s->CharCliGetAgentName(m_agentId) : GetDisplayName();
        if (name)
            AvLogAgent(2, name, u"Health non-zero on resurrect");
        else
            AvLog(2, u"Health non-zero on resurrect");
    }
    m_charFlags &= ~(AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING);
    if (!IsPlayer()) {
        const AvCharServices* s = AvCharGetServices();
        // Hand 0 is the main hand and 1 the off hand; without the service both are equipped with
        // item 0.
        const u32 main = s->CharCliGetAgentHeldItem ? s->CharCliGetAgentHeldItem(m_agentId, 0) : 0;
        const u32 off = s->CharCliGetAgentHeldItem ? s->CharCliGetAgentHeldItem(m_agentId, 1) : 0;
        EquipHand(0, main);
        EquipHand(1, off);
    }
    LinkArrival();
    SetTilt(false);
    SetBarColor(GetNameColor(false));
    AvShadowFadeOut(m_shadow, 0);
    PlayResolved(ACTION_RISE);
    if (m_charFlags & AV_CHAR_CONTROLLED) FrameBroadcast(MSG_RESURRECTED, 0, 0);
    RefreshLabel();
    ApplyHeldOverride();
    ApplyMainHandOverride();
}

// ---- Hit flash and impacts ---------------------------------------------------------------------------
void CCharAgentView::HitFlash(bool on) {
    if (on) {
        // A hit during a running flash is ignored; it neither restarts nor lengthens the flash.
        if (!AvManagerOverlaysShown() || (m_charFlags & AV_CHAR_HIT_FLASH)) return;
        m_charFlags |= AV_CHAR_HIT_FLASH;
        if (m_model) ModelAddTextureVariant(m_model, VARIANT_HIT_FLASH);
        // The trigger comes back through OnTrigger, which calls HitFlash(false) and so removes the
        // variant.
        AddTrigger(HIT_FLASH_SECONDS, AV_TRIGGER_HIT_FLASH);
        return;
    }
    if (!(m_charFlags & AV_CHAR_HIT_FLASH)) return;
    m_charFlags &= ~AV_CHAR_HIT_FLASH;
    if (m_model) ModelRemoveTextureVariant(m_model, VARIANT_HIT_FLASH);
}

// Players are looked up per body part in their composite. Others use the flags of their whole
// model file, so the part makes no difference; with neither source the flags stay 0 and are still
// mapped to a material.
u32 CCharAgentView::ImpactMaterial(u32 part) {
    u32 flags = 0;
    if (IsPlayer())
        flags = m_composite ? CompositeGetPartFlags(m_composite, part) : 0;
    else if (m_model)
        flags = ModelGetFileFlags(m_model);
    return AvImpactMaterialOf(flags);
}

u32 CCharAgentView::RandomImpactMaterial() {
    return ImpactMaterial(AvImpactBodyPart(RandomNext()));
}

void CCharAgentView::ImpactModel(u32 fromAgent, u32 kind) {
    const u32 file = AvImpactModelFile(kind);
    if (!file) return;
    // This direction stays in use when the other agent has no view or stands on the same spot,
    // which also avoids dividing by a zero length.
    float dx = 1, dy = 0;
    if (CAgentView* from = AvGetView(fromAgent)) {
        const float ex = from->Position()[0] - m_position[0], ey = from->Position()[1] - m_position[1];
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len > 0) {
            dx = ex / len;
            dy = ey / len;
        }
    }
    AvLinkRecord* r = AvLinkRecordCreate(this, u"", 0, 0, 0x8);
    FileIdToName(file, r->modelName);
    // Half a radius towards the other agent: an offset of (3, 4) has length 5 and direction (0.6,
    // 0.8), so a radius of 20 moves the model by (6, 8).
    r->position[0] = m_position[0] + dx * m_radius * 0.5f;
    r->position[1] = m_position[1] + dy * m_radius * 0.5f;
    // Smaller z is higher, so subtracting lifts the model to a little under half the character's
    // height.
    r->position[2] = m_position[2] - 0.45f * m_height;
    CCharAgentView* from = AvCharGetView(fromAgent);
    const bool controlled =
        (m_charFlags & AV_CHAR_CONTROLLED) || (from && (from->CharFlags() & AV_CHAR_CONTROLLED));
    r->flags2 = controlled ? 4 : 0;
    AvCharStartLoading(r);
}

// ---- Water and footsteps -----------------------------------------------------------------------------
void CCharAgentView::WaterCheck() {
    const float w = MapGetWaterLevel();
    // Larger z is lower, so a character is under water when its z exceeds the level. A level that
    // is not finite counts as no water.
    const bool below = std::isfinite(w) && m_position[2] > w;
    SetCharFlag(AV_CHAR_DEEP_WATER, below && m_position[2] > w + AV_WATER_DEEP);
    // The flag limits the entry effects to the moment of crossing; while the character stays
    // under, neither branch runs.
    if (below && !(m_charFlags & AV_CHAR_IN_WATER)) {
        m_charFlags |= AV_CHAR_IN_WATER;
        if (m_charFlags & AV_CHAR_CONTROLLED) {
            const u32 type = MapGetWaterKind();
            const u32 sequence = (m_animFlags & AV_ANIM_MOVING) ? AV_WATER_SEQ_MOVING : AV_WATER_SEQ_STILL;
            char16_t name[FILE_ID_NAME_CHARS + 1] = {};
            if (const u32 entry = AvWaterEntryFile(type)) {
                FileIdToName(entry, name);
                LinkEffectSequence(name, 0, sequence, 0, 0);
            }
            if (const u32 trail = AvWaterTrailFile(type)) {
                FileIdToName(trail, name);
                LinkEffectSequence(name, 0, sequence, 0, 0x8);
            }
        }
    } else if (!below && (m_charFlags & AV_CHAR_IN_WATER)) {
        m_charFlags &= ~AV_CHAR_IN_WATER;
        if (HandleRecord* g = AvGhostFindAttached(m_agentId)) AvGhostStopAfter(g, 0);
    }
}

void CCharAgentView::Footstep(u32 foot) {
    AvFootGround ground{};
    ground.inWater = (m_charFlags & AV_CHAR_IN_WATER) != 0;
    ground.deep = (m_charFlags & AV_CHAR_DEEP_WATER) != 0;
    const AvServices* s = AvGetServices();
    ground.mapId = s->MsCliGetMapId ? s->MsCliGetMapId() : 0;
    ground.plane = m_plane;
    // In water the surface kind stays at its zero start value, except on map 677, where it is
    // looked up as on dry ground.
    if (!ground.inWater || ground.mapId == 677) {
        const PathPosition at{m_position[0], m_position[1], m_plane, nullptr};
        ground.surfaceKind = MapGetSurfaceKind(&at);
    }
    const u32 surface = AvFootstepSurface(ground);
    if (m_charFlags & AV_CHAR_CONTROLLED) {
        if (const u32 file = AvFootstepEffectFile(surface)) {
            AvLinkRecord* r = AvLinkRecordCreate(this, u"", 0, 0, 0x8);
            FileIdToName(file, r->modelName);
            // Starts the effect ahead of the character, along its velocity, rather than at its
            // current position.
            for (u32 i = 0; i < 3; ++i) r->position[i] = m_position[i] + m_velocity[i] * AV_FOOTSTEP_LEAD;
            AvCharStartLoading(r);
        }
    }
    // The sound kind must be non-zero: a character without a profession makes no footstep sound.
    const u32 profession = GetProfession(0);
    if (m_model && profession) {
        // Integer division puts four surfaces in one sound group: 8 to 11 all give 2.
        AvSoundModelEvent(m_model, profession, surface / 4, foot, m_position, true);
        // The material sounds of the leg and foot parts.
        for (u32 part : {3u, 2u}) {
            HModel partModel = m_composite ? CompositeGetSlotModel(m_composite, part) : nullptr;
            if (!partModel) continue;
            AvSoundModelEvent(partModel, profession, surface / 4, foot, m_position, true);
            // The slot model handle is held by this loop and must be closed on each pass.
            HandleClose(partModel);
        }
    }
    // The character's own position serves as the foot point when the model has no such location or
    // returns no points.
    float at[3] = {m_position[0], m_position[1], m_position[2]};
    const u32 bone = foot == 1 ? AV_LOCATION_FOOT_1 : AV_LOCATION_FOOT_0;
    if (m_model && m_animSet && AvCharAnimHasId(m_animSet, bone)) {
        Array<Vec3> points(2);
        ModelGetLinkLocations(m_model, bone, &points, nullptr);
        if (points.Count()) {
            at[0] = points[0].x;
            at[1] = points[0].y;
            at[2] = points[0].z;
        }
    }
    // Feet 0 and 1 give styles 0 and 1 for female characters, 2 and 3 for others.
    const u32 style = (m_charFlags & AV_CHAR_FEMALE) ? foot : foot + 2;
    AvFootprintAdd(m_position, m_plane, at, m_facing, m_scale, style);
}

// ---- Drops --------------------------------------------------------------------------------------------
void AvCharAddDropPair(u32 itemAgentId, u32 agentId) {
    Drops().Push(DropPair{itemAgentId, agentId});
}

void CCharAgentView::ReleaseDrops() {
    Array<DropPair>& pairs = Drops();
    // The index advances only past pairs that stay, because a removal moves the last pair into
    // this slot. With owners A, B, A and A dying, slot 0 is removed twice and B remains there.
    for (u32 i = 0; i < pairs.Count();) {
        if (pairs[i].agentId != m_agentId) {
            ++i;
            continue;
        }
        // The item is read before the removal overwrites the slot, and the pair is gone before the
        // item is shown.
        const u32 item = pairs[i].itemAgentId;
        pairs.RemoveAtSwap(i);
        AvItemShowDropped(item, 1);
    }
}

u32 AvCharDropCountForTest() {
    return Drops().Count();
}

void AvCharDropsShutdown() {
    Drops().Clear();
}
