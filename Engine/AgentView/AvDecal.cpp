// Ground decals (timed marks on the ground that appear, grow, fade in, fade out and go on a schedule
// fixed per kind) and the map-view state read at start-up. Nothing in the client makes a decal, so
// the list stays empty outside tests.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstSkill.h"

namespace {

// Ages each ground decal and drives its map overlay through the schedule of its kind. A decal's
// flags name the stages still to come; AvDecalUpdate clears each flag when its stage ends and
// closes the overlay once the lifetime is over. Textures belong to the kinds and live from
// start-up to shut-down. The map part separately keeps the instance mode and mission record read
// by AvMapStartup.
struct DecalKind {
    float showTime, lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float startScale, endScale;
    u32 colour;  // only the alpha is used
    const char16_t* textureFile;
    HGrTexture texture;
};
// The first kind fades in during second 1, holds, and fades out from 160 to 180. The second has no
// fade-in time, uses alpha 128 and fades from 20 to 30.
DecalKind s_kinds[AV_DECAL_KINDS] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, 0xFFFFFFFF, nullptr, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, 0x80000000, nullptr, nullptr},
};
constexpr u32 TEXTURE_FLAGS = 32;
constexpr u32 DECAL_STEP = 16;

struct Decal {
    u32 kind;
    HMapOverlay overlay;
    float age;
    u32 flags;
};
Array<Decal> s_decals(DECAL_STEP);

struct MapView {
    i32 mode = AV_MAP_MODE_NONE;
    const ConstMission* mission = nullptr;
};
MapView s_map;

float Reciprocal(float x) {
    MathFastReciprocal(&x);
    return x;
}

}  // namespace

void AvDecalStartup() {
    for (DecalKind& k : s_kinds)
        if (k.textureFile) k.texture = GrTextureCreateFromFile(k.textureFile, TEXTURE_FLAGS);
}

void AvDecalUpdate(float dt) {
    bool removed = false;
    for (u32 i = 0; i < s_decals.Count();) {
        Decal& d = s_decals[i];
        ASSERT(d.kind < AV_DECAL_KINDS);
        const DecalKind& k = s_kinds[d.kind];
        const float alpha = float(k.colour >> 24);
        d.age += dt;
        if (d.flags & AV_DECAL_SCALING) {
            // Each stage tests its end first, so a large time step that jumps past it still sets
            // the exact final value. It also means the reciprocal below is only taken when end is
            // greater than start.
            if (d.age > k.scaleEnd) {
                MapOverlaySetScale(d.overlay, k.endScale);
                d.flags &= ~AV_DECAL_SCALING;
            } else if (d.age > k.scaleStart) {
                const float r = Reciprocal(k.scaleEnd - k.scaleStart);
                MapOverlaySetScale(d.overlay, k.startScale + (d.age - k.scaleStart) * r * (k.endScale - k.startScale));
            }
        }
        if (d.flags & AV_DECAL_FADING_IN) {
            if (d.age > k.fadeInEnd) {
                MapOverlaySetAlpha(d.overlay, k.colour >> 24);
                d.flags &= ~AV_DECAL_FADING_IN;
            } else if (d.age > k.fadeInStart) {
                const float r = Reciprocal(k.fadeInEnd - k.fadeInStart);
                MapOverlaySetAlpha(d.overlay, MathRoundUnsigned((d.age - k.fadeInStart) * r * alpha));
            }
        }
        if (d.flags & AV_DECAL_FADING_OUT) {
            if (d.age > k.fadeOutEnd) {
                MapOverlayHide(d.overlay);
                d.flags &= ~AV_DECAL_FADING_OUT;
            } else if (d.age > k.fadeOutStart) {
                const float r = Reciprocal(k.fadeOutEnd - k.fadeOutStart);
                // For the second kind at age 25, r is about 0.1, so half the fade is left and the
                // alpha is about 64.
                MapOverlaySetAlpha(d.overlay, MathRoundUnsigned((1.0f - (d.age - k.fadeOutStart) * r) * alpha));
            }
        }
        if (d.flags & AV_DECAL_SHOW_PENDING) {
            // The comparison is strict, so a show time of 0 takes effect on the first update that
            // adds time.
            if (d.age > k.showTime) {
                MapOverlayShow(d.overlay);
                d.flags &= ~AV_DECAL_SHOW_PENDING;
            }
        }
        // Both kinds end their life exactly when their fade-out ends, so hiding and closing fall
        // in the same pass.
        if (d.age > k.lifetime) {
            HandleClose(d.overlay);
            // The last instance moves here and is aged next, in this same pass.
            s_decals.RemoveAtSwap(i);
            removed = true;
            continue;
        }
        ++i;
    }
    if (removed) {
        // Gives memory back after removals: an empty list drops to capacity 0, otherwise the
        // capacity is worked out again from the count with a step of 16.
        u32 step = DECAL_STEP;
        const u32 count = s_decals.Count();
        s_decals.Resize(count ? ArrayCalcCapacity(count, 0, &step) : 0, count);
    }
}

void AvDecalShutdown() {
    for (Decal& d : s_decals) HandleClose(d.overlay);
    s_decals.Free();
    for (DecalKind& k : s_kinds) {
        if (k.texture) HandleClose(k.texture);
        // Cleared so that a later shut-down does not close the same handle twice.
        k.texture = nullptr;
    }
}

void AvDecalAddForTest(u32 kind, HMapOverlay overlay, u32 flags) {
    // Only the low byte of the flags is kept, and the age starts at 0.
    s_decals.Push({kind, overlay, 0.0f, flags & 0xFF});
}
u32 AvDecalCountForTest() {
    return s_decals.Count();
}
u32 AvDecalCapacityForTest() {
    return s_decals.Capacity();
}
float AvDecalAgeForTest(u32 index) {
    return s_decals[index].age;
}

// ---- Map view ---------------------------------------------------------------------------------------
void AvMapStartup() {
    const AvServices* s = AvGetServices();
    // Without the service the mode is 0, whereas AvMapShutdown puts back AV_MAP_MODE_NONE.
    s_map.mode = s->MsCliGetInstanceType ? i32(s->MsCliGetInstanceType()) : 0;
    // A map id past the mission table has no record: type and flags read 0.
    s_map.mission = ConstMissionFind(s->MsCliGetMapId ? s->MsCliGetMapId() : 0);
}

void AvMapShutdown() {
    s_map = MapView{};
}

i32 AvMapGetInstanceMode() {
    return s_map.mode;
}
u32 AvMapGetMissionType() {
    return s_map.mission ? s_map.mission->mapType : 0;
}
u32 AvMapGetMissionFlags() {
    return s_map.mission ? s_map.mission->flags : 0;
}
// Replaces the record but leaves the mode alone. Only the pointer is stored, so the record must
// outlive its use here.
void AvMapSetMissionForTest(const ConstMission* mission) {
    s_map.mission = mission;
}
