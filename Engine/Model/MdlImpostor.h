// Impostors: distant models drawn as a flat quad showing a picture of the model taken from about the
// camera's direction. Pictures (views, eight per model and facing sector) live in regions of shared
// atlas sheets, are shared by every instance of one model facing one way, and are swapped in and
// out by demand. One program-wide manager; interactive thread only. Create and destroy are in
// ModelInstance.h, tick, enabled and set-facing in MdlAnim.h.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Model/MdlAnim.h"

inline constexpr u32 MODEL_IMPOSTOR_SHEETS = 14;
inline constexpr u32 MODEL_IMPOSTOR_SHEET_SIZE = 256;
inline constexpr u32 MODEL_IMPOSTOR_VIEWS = 8;              // one per 45-degree sector
inline constexpr i32 MODEL_IMPOSTOR_FADE_TICKS = 150000;    // the cross-fade takes 1.5 s
inline constexpr i32 MODEL_IMPOSTOR_SCHEDULE_TICKS = 50000; // sheets are looked at every 0.5 s
inline constexpr u32 MODEL_IMPOSTOR_SUPPORT = 0x20000;      // setting 18: the device can render them
inline constexpr u32 MODEL_IMPOSTOR_VARIANT_PASS = 0x1000;  // setting 18: draw texture variant 2 too

// Update flags (the model update options): bit 0 answers 0 while near, bit 1 freezes the fade.
enum : u32 {
    MODEL_IMPOSTOR_UPDATE_FAR_ONLY = 0x1,
    MODEL_IMPOSTOR_UPDATE_HOLD = 0x2,
};

// UI start-up: sheets and the blank material, only when setting 18 has 0x20000. A second start while
// sheets exist is a failed check.
void ModelImpostorStartup(u32 sheetCount, u32 width, u32 height);
void ModelImpostorStartup();
// Every rendered view, the sheets and the blank material go; records stay.
void ModelImpostorShutdown();
// 1 when the quad is to be drawn this frame; *considered is set once the record took part.
u32 ModelImpostorUpdate(u32 index, const float* camera, float switchDistanceSq, i32 tick, u32 flags,
                        u32* considered);
// Transform 0 of the quad: the rows (their translation replaced by the record's position), the
// rotation blended by the view direction and the scale.
void ModelImpostorPlace(u32 index, const float rows[3][4], const float* viewDirection, float scale);
// The model's own alpha out; 1 when the quad alone shows.
u32 ModelImpostorFade(u32 index, u32* modelAlpha, u32 opacity);
i32 ModelImpostorGetFade(u32 index);
HGrModel ModelImpostorGetModel(u32 index);

// The sector (0-7) of a ground-plane direction.
u32 ModelImpostorSector(float x, float y);

// ---- Inspection for tests and benchmarks
struct ModelImpostorViewInfo {
    u32 size[2];
    u32 placed;
    u32 rendered;  // has a material
    u32 wanting;
    i32 tick;
    float viewport[4];
    float eye[3];
    HGrMaterial material;
};
struct ModelImpostorInfo {
    u32 image;  // image index
    u32 sector;
    u32 fitted;  // the bounds gave a usable frustum
    u32 kind;
    u32 imageRefs;
    float rect[4];
    float depth;
    i32 fade;
    u32 alpha;
    HGrMaterial quadMaterial;
    ModelImpostorViewInfo views[MODEL_IMPOSTOR_VIEWS];
};
ModelImpostorInfo ModelImpostorInspect(u32 index);
u32 ModelImpostorRenderedViews();
u32 ModelImpostorSheetCounts(u32* full);
HGrMaterial ModelImpostorBlankMaterial();
// Runs the schedule now at tick t (as the tick does every 0.5 s).
void ModelImpostorScheduleNow(i32 t);
// Tests: the manager shut down and every record and image forgotten.
void ModelImpostorResetForTests();
