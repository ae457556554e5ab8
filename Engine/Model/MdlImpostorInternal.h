// The impostor manager's records, shared by its two halves (records and fade; views and schedule).
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Model/MdlImpostor.h"

inline constexpr u32 MODEL_IMPOSTOR_VIEW_SMALL = 32;
inline constexpr u32 MODEL_IMPOSTOR_VIEW_LARGE = 64;
inline constexpr u32 IMPOSTOR_BLANK_STAGE_FLAGS = 18;

struct ImpView {
    float eye[3] = {0, 0, 0};
    i32 tick = 0;      // the last tick an instance wanted it
    u32 wanting = 0;   // instances that wanted it in that tick
    u32 size[2] = {0, 0};
    HGrMaterial material = nullptr;
    HGrTexture region = nullptr;
    u32 placed = 0;
    float viewport[4] = {0, 0, 0, 0};
    i32 largestFade = 0;
};

struct ImpImage {
    u32 hash = 0;
    CModelData* data = nullptr;
    CModelAnim* anim = nullptr;
    u32 sector = 0;
    u32 flag = 0;
    u32 kind = 0;  // 1: effect parts only
    u32 refCount = 0;
    u32 index = 0;
    u32 viewCount = 0;
    float position[3] = {0, 0, 0};
    float facing[3] = {0, 0, 0};
    float rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    float depth = 0;
    u32 fitted = 0;
    ImpView views[MODEL_IMPOSTOR_VIEWS];
    u32 nextFree = 0;
    u32 hashNext = 0;
};

struct ImpRecord {
    HGrModel quad = nullptr;
    HGrMaterial quadMaterial = nullptr;  // null: a white one of its own
    u32 viewCount = 0;
    u32 alpha = 0;
    u32 image = 0;
    float position[3] = {0, 0, 0};
    i32 lastTick = -1;
    i32 fade = -1;
    ModelQuat rotation[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    u32 index = 0;
    u32 nextFree = 0;
    bool live = false;
};

struct ImpPriority {
    u32 priority;
    u32 image;
    u32 view;
};

struct ImpManager {
    std::vector<HandleRecord*> available;  // sheets with room
    std::vector<HandleRecord*> full;
    u32 size[2] = {0, 0};
    u32 enabled = 0;
    u32 sheetsChanged = 0;
    Array<ImpRecord*> records;  // slot 0 never handed out
    u32 freeRecords = 0;
    Array<ImpImage*> images;  // slot 0 never handed out
    u32 freeImages = 0;
    std::vector<u32> buckets;  // image chains by hash
    u32 hashedImages = 0;
    u32 rendered = 0;
    u32 renderedBySize[3] = {0, 0, 0};  // 64 x 64, 32 x 32, other
    u32 renderedByKind[2] = {0, 0};
    HGrMaterial blank = nullptr;
    u32 resetCount = 0;
    i32 lastSchedule = 0;
    std::vector<ImpPriority> priorities;  // kept between rebalances
};

ImpManager& ImpGetManager();
ImpImage* ImpImageAt(u32 index);
ImpRecord* ImpRecordAt(u32 index);
HGrMaterial ImpWhiteMaterial();
void ImpSetQuadMaterial(ImpRecord* rec, HGrMaterial material);
void ImpShowBlank(ImpRecord* rec);
void ImpMakeQuad(ImpRecord* rec);

bool ImpCanPlace(const u32 size[2]);
bool ImpAllocateRegion(ImpImage* img, ImpView* view);
// False when the instance drew nothing; the region is then given back.
bool ImpRenderView(ImpImage* img, u32 k);
void ImpFreeView(ImpImage* img, u32 k);
// Sheets with room again go back to the available list; full ones to the full list.
void ImpSheetsBack();
void ImpSheetsFull();
