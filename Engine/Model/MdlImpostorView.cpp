// Impostor views: the sheets, regions, the render of a view into its region, freeing, and the
// schedule that swaps views in and out of the sheets by demand.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlImpostorInternal.h"
#include "Engine/Model/ModelApi.h"

namespace {

constexpr u32 TEMP_OPTIONS = 54;        // no impostor, no sounds, no effects worth a still picture
constexpr u32 TEMP_OPTIONS_IMAGE = 118; // the same with the image option
constexpr u32 TEMP_FLAGS = 0x4020000;
constexpr u32 STILL_SEQUENCE = 0x8985FC36;
constexpr u32 VARIANT_PASS_CODE = 2;
constexpr u32 VIEW_MATERIAL_FLAGS = 64;
constexpr u32 CLEAR_COLOR_DEPTH = 3;
constexpr u32 RENDER_DEPTH = 1;
// Has to equal the constant of the same name in MdlImpostor.cpp: the frustum was fitted for a
// look-at point at this height.
constexpr float TARGET_ABOVE_MODEL = 76.0f;

// Answers 0 without a device, so the tests for support and for the variant pass both fail then.
u32 DeviceCaps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
}

// The view material: the region modulated by the quad's colour (its alpha is the cross-fade).
const std::vector<u8>& ViewRecord() {
    static const std::vector<u8> bytes = [] {
        constexpr u32 HEAD = 24, LAYERS = 1, ARRAYS = 5;
        // The layer count, one offset per array, then one word per layer in each array: 4 + 20 +
        // 20 = 44 bytes. With the two headers and the head chunk the whole record is 92 bytes.
        constexpr u32 LAYER_CHUNK = 4 + 4 * ARRAYS + 4 * LAYERS * ARRAYS;
        std::vector<u8> b(8 + 8 + HEAD + 8 + LAYER_CHUNK, 0);
        u8* p = b.data();
        LeWrite32(p, GrChunkTag("AMAT"));
        LeWrite32(p + 4, 4);
        LeWrite32(p + 8, GrChunkTag("GRMT"));
        LeWrite32(p + 12, HEAD);
        u8* h = p + 16;
        h[0] = 1;  // texture coordinate sets
        h[1] = LAYERS;
        for (u32 i = 0; i < 4; ++i) LeWrite32(h + 8 + 4 * i, 0xF);  // every detail level
        u8* c = h + HEAD;
        LeWrite32(c, GrChunkTag("GRSN"));
        LeWrite32(c + 4, LAYER_CHUNK);
        u8* l = c + 8;
        LeWrite32(l, LAYERS);
        // Each array's offset counts from its own offset word; op, source, transform, flags and
        // slot are all 0 for the one layer.
        for (u32 j = 0; j < ARRAYS; ++j) LeWrite32(l + 4 + 4 * j, 4 * ARRAYS - 4 * j + 4 * LAYERS * j);
        return b;
    }();
    return bytes;
}

// Adds step, 1 or -1, to the totals. The calls follow a region being taken and given back, so the
// totals count placed views, including one whose picture is still to be drawn. A 64 x 32 view
// counts as other.
void CountRendered(const ImpView& v, const ImpImage* img, i32 step) {
    ImpManager& m = ImpGetManager();
    const u32 bySize = (v.size[0] == MODEL_IMPOSTOR_VIEW_LARGE && v.size[1] == MODEL_IMPOSTOR_VIEW_LARGE) ? 0
                       : (v.size[0] == MODEL_IMPOSTOR_VIEW_SMALL && v.size[1] == MODEL_IMPOSTOR_VIEW_SMALL) ? 1
                                                                                                            : 2;
    m.rendered = u32(i32(m.rendered) + step);
    m.renderedBySize[bySize] = u32(i32(m.renderedBySize[bySize]) + step);
    m.renderedByKind[img->kind ? 1 : 0] = u32(i32(m.renderedByKind[img->kind ? 1 : 0]) + step);
}

// Does not touch the sheet lists: a sheet listed as full stays there until ImpSheetsBack looks at
// it. The view's size must still be the one it was counted with.
void GiveBackRegion(ImpImage* img, ImpView* v) {
    HandleClose(v->region);
    v->region = nullptr;
    v->placed = 0;
    CountRendered(*v, img, -1);
}

// The flush finishes the batch here, because the callers go on to change the texture variant or
// the render target.
void Draw(const Array<HGrModel>& list) {
    GrDeviceDrawModels(nullptr, list.Count(), list.Data(), 0);
    GrDeviceFlush(nullptr);
}

// Draws the temporary model into the view's region using the projection and view that
// ImpRenderView has pushed. False means the model had nothing to draw.
bool RenderRegion(ImpImage* img, ImpView* v, HModel temp) {
    Array<HGrModel> list;
    ModelUpdate(temp, &list, 0.0f, 0);
    // Returns before device state is touched, so there is nothing to put back on this path.
    if (list.IsEmpty()) return false;
    GrModelAttachViewList(list.Count(), list.Data());
    GrDeviceSetRenderTarget(nullptr, v->region, RENDER_DEPTH);
    GrDevicePushHaze(nullptr);
    // Zero in the alpha byte too, so what the model does not cover is transparent in the picture.
    const u32 black = 0;
    GrDeviceSetHaze(nullptr, &black, 0.0f, 0.0f);
    GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    const u32 debug = GrDeviceGetDebugMode(nullptr);
    // Mode 1 is left in force; another mode is switched to 0 for the picture and put back at the
    // end.
    if (debug != 1) GrDeviceSetDebugMode(nullptr, 0);
    // Set before the clear, because the sheet also holds the regions of other views.
    GrDeviceSetViewport(nullptr, v->viewport);
    GrDeviceClear(nullptr, CLEAR_COLOR_DEPTH, &black);
    const bool variant = (DeviceCaps() & MODEL_IMPOSTOR_VARIANT_PASS) != 0;
    // An image without meshes gets the variant before its single draw; one with meshes is drawn
    // first and then again with the variant on top.
    if (img->kind == 1) {
        if (variant) ModelAddTextureVariant(temp, VARIANT_PASS_CODE);
        Draw(list);
    } else {
        Draw(list);
        if (variant) {
            ModelAddTextureVariant(temp, VARIANT_PASS_CODE);
            Draw(list);
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, RENDER_DEPTH);
    static constexpr float WHOLE[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, WHOLE);
    GrDevicePopHaze(nullptr);
    if (debug != 1) GrDeviceSetDebugMode(nullptr, debug);
    return true;
}

}  // namespace

// Asks without allocating, so the answer holds only until the next allocation.
bool ImpCanPlace(const u32 size[2]) {
    for (HandleRecord* sheet : ImpGetManager().available)
        if (GrTextureSheetCanFit(sheet, size)) return true;
    return false;
}

// Takes room on the first available sheet that has it and marks the view placed. The view still
// has no material; the caller renders it next.
bool ImpAllocateRegion(ImpImage* img, ImpView* view) {
    ImpManager& m = ImpGetManager();
    for (HandleRecord* sheet : m.available) {
        u32 rect[4];
        HGrTexture tex = GrTextureSheetAllocate(sheet, view->size, rect);
        if (!tex) continue;
        ASSERT(!view->placed);
        view->region = tex;
        // Turns texels into fractions of the sheet: even entries divide by the width, odd ones by
        // the height. On a 256 x 256 sheet (32, 64, 64, 96) becomes (0.125, 0.25, 0.25, 0.375).
        for (u32 i = 0; i < 4; ++i) view->viewport[i] = float(rect[i]) / float(m.size[i & 1]);
        view->placed = 1;
        CountRendered(*view, img, 1);
        m.sheetsChanged = 1;
        return true;
    }
    return false;
}

// Builds a throwaway instance of the model, poses it with the image's position and facing, draws
// it into the region and wraps the region in a material. The view must be placed and without a
// material.
bool ImpRenderView(ImpImage* img, u32 k) {
    ImpView* v = &img->views[k];
    ASSERT(v->placed && !v->material);
    auto* inst = new CModelInstance;
    ModelInstanceConstruct(inst, img->anim, img->data, img->flag ? TEMP_OPTIONS_IMAGE : TEMP_OPTIONS, img->position);
    ModelBuild(inst);
    HModel temp = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    static constexpr float UP[3] = {0.0f, 0.0f, -1.0f};
    // The image's facing is used, not that of the record asking, since every record sharing the
    // image shows this picture.
    ModelSetPositionFrame(inst, img->position, img->facing, UP);
    inst->flags |= TEMP_FLAGS;
    ModelPlaySequence(temp, STILL_SEQUENCE, MODEL_SEQ_FLAG_NO_BLEND);

    // Both stacks are saved because the call can come from the middle of an update; the restores
    // below must match these saves.
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    // Rectangle and depth come from FitFrustum, whose eye and target distances match those of the
    // look-at below.
    GrTransPushFrustum(GR_TRANS_PROJECTION, {img->rect[0], img->rect[1], img->rect[2], img->rect[3]}, img->depth);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, {v->eye[0], v->eye[1], v->eye[2]},
                      {img->position[0], img->position[1], img->position[2] - TARGET_ABOVE_MODEL},
                      {0.0f, 0.0f, -1.0f});
    const bool drawn = RenderRegion(img, v, temp);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
    // Closed before the result is tested, so that the instance goes on both paths.
    HandleClose(temp);
    if (!drawn) {
        GiveBackRegion(img, v);
        return false;
    }
    const std::vector<u8>& record = ViewRecord();
    const u32 parameter = 0;
    v->material = GrMaterialCreateFromMemory(u32(record.size()), record.data(), 1, &v->region, 1, &parameter,
                                             VIEW_MATERIAL_FLAGS);
    return true;
}

// Takes a placed view out of its sheet. Callers that need the room at once follow with
// ImpSheetsBack.
void ImpFreeView(ImpImage* img, u32 k) {
    ImpManager& m = ImpGetManager();
    ImpView* v = &img->views[k];
    ASSERT(v->placed && m.rendered != 0);
    // An image does not list its users, so the records are searched. Those showing a view go blank
    // before the material is closed: their bare pointer would otherwise dangle, and a later
    // material at the same address would pass for unchanged in ModelImpostorUpdate.
    for (ImpRecord* rec : m.records)
        if (rec && rec->live && rec->image == img->index && rec->quad && rec->quadMaterial &&
            rec->quadMaterial != m.blank)
            ImpShowBlank(rec);
    if (v->material) HandleClose(v->material);
    v->material = nullptr;
    v->wanting = 0;
    GiveBackRegion(img, v);
}

void ImpSheetsBack() {
    ImpManager& m = ImpGetManager();
    // The index stays put after an erase, as the next sheet has moved into its place.
    for (size_t i = 0; i < m.full.size();) {
        if (GrTextureSheetIsFull(m.full[i])) {
            ++i;
            continue;
        }
        m.available.push_back(m.full[i]);
        m.full.erase(m.full.begin() + std::ptrdiff_t(i));
    }
}

void ImpSheetsFull() {
    ImpManager& m = ImpGetManager();
    for (size_t i = 0; i < m.available.size();) {
        if (!GrTextureSheetIsFull(m.available[i])) {
            ++i;
            continue;
        }
        m.full.push_back(m.available[i]);
        m.available.erase(m.available.begin() + std::ptrdiff_t(i));
    }
}

// ---- Start and stop
void ModelImpostorStartup(u32 sheetCount, u32 width, u32 height) {
    ImpManager& m = ImpGetManager();
    ASSERT(m.available.empty() && m.full.empty());
    // Without support nothing is created and enabled keeps its value.
    if (!(DeviceCaps() & MODEL_IMPOSTOR_SUPPORT)) return;
    m.size[0] = width;
    m.size[1] = height;
    m.enabled = 1;
    m.sheetsChanged = 1;
    // Noted here so that the first tick does not take the current count for a new reset.
    m.resetCount = GrDeviceGetResetCount(nullptr);
    const u32 size[2] = {width, height};
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < sheetCount; ++i) {
        HandleRecord* sheet = GrTextureSheetCreate(size);
        // A sheet that cannot be created is skipped; the manager then works with fewer.
        if (!sheet) continue;
        m.available.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    GrDeviceMarkTexturesUsed(nullptr, u32(textures.size()), textures.data());
    for (HGrTexture t : textures)
        if (t) HandleClose(t);
    m.blank = ImpWhiteMaterial();
}

void ModelImpostorStartup() {
    ModelImpostorStartup(MODEL_IMPOSTOR_SHEETS, MODEL_IMPOSTOR_SHEET_SIZE, MODEL_IMPOSTOR_SHEET_SIZE);
}

namespace {

// The tick's stop keeps the enabled flag so that a later reset with support back starts again.
void Stop() {
    ImpManager& m = ImpGetManager();
    // Views go first, while the blank material still exists, because ImpFreeView moves their quads
    // onto it. Sheets and the blank material follow.
    for (ImpImage* img : m.images)
        if (img)
            for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k)
                if (img->views[k].placed) ImpFreeView(img, k);
    for (HandleRecord* sheet : m.available) HandleClose(sheet);
    for (HandleRecord* sheet : m.full) HandleClose(sheet);
    m.available.clear();
    m.full.clear();
    if (m.blank) {
        // Quads showing it keep their own reference; new ones make a white one.
        for (ImpRecord* rec : m.records)
            if (rec && rec->live && rec->quad && rec->quadMaterial == m.blank) rec->quadMaterial = nullptr;
        HandleClose(m.blank);
    }
    m.blank = nullptr;
    m.sheetsChanged = 0;
}

// Redraws the placed views after a device reset. They keep their regions, but a view that now
// draws nothing loses its own.
void RenderAgain() {
    ImpManager& m = ImpGetManager();
    for (ImpImage* img : m.images) {
        if (!img) continue;
        for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k) {
            ImpView& v = img->views[k];
            if (!v.placed) continue;
            for (ImpRecord* rec : m.records)
                if (rec && rec->live && rec->image == img->index && rec->quad && rec->quadMaterial == v.material)
                    ImpShowBlank(rec);
            // The material has to be gone before the render, which checks for that and makes a new
            // one.
            if (v.material) HandleClose(v.material);
            v.material = nullptr;
            ImpRenderView(img, k);
        }
    }
}

// Swaps views by demand while treating the number now placed as what the sheets can hold. Views
// are sorted by demand, unwanted ones beyond that number are freed, and missing ones within it are
// rendered in the place of views from the end of the list.
void Rebalance(i32 t) {
    ImpManager& m = ImpGetManager();
    std::vector<ImpPriority>& list = m.priorities;
    list.clear();
    for (u32 i = 1; i < m.images.Count(); ++i) {
        ImpImage* img = m.images[i];
        if (!img->refCount && !img->data) continue;  // on the free list
        ASSERT(img->viewCount == MODEL_IMPOSTOR_VIEWS);
        for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k) {
            const ImpView& v = img->views[k];
            // Demand counts only if it was registered in exactly tick t; a view last wanted
            // earlier ranks as 0.
            list.push_back({v.tick == t && img->refCount ? v.wanting : 0, i, k});
        }
    }
    // Ties are settled by image and then view index, so equal demand gives the same order each
    // time.
    std::sort(list.begin(), list.end(), [](const ImpPriority& a, const ImpPriority& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.image != b.image ? a.image < b.image : a.view < b.view;
    });
    // With 3 images there are 24 entries; if 10 views are placed, the first 10 entries are the
    // ones that should be.
    const size_t r = std::min<size_t>(m.rendered, list.size());
    size_t tail = list.size();
    while (tail > r) {
        const ImpPriority& e = list[tail - 1];
        // The list is sorted, so no entry further up can be unwanted once this one is wanted.
        if (e.priority != 0) break;
        ImpImage* img = m.images[e.image];
        if (img->views[e.view].placed) ImpFreeView(img, e.view);
        --tail;
    }
    ImpSheetsBack();
    // Starts from the end again, since the first pass stops at wanted views and those may now have
    // to give way.
    tail = list.size();
    for (size_t i = 0; i < r; ++i) {
        ImpImage* img = m.images[list[i].image];
        ImpView* v = &img->views[list[i].view];
        if (v->placed || !img->fitted) continue;
        bool room = ImpAllocateRegion(img, v);
        // Frees the least wanted placed view until the region fits. One may not be enough: a 64 x
        // 64 region needs the space of four 32 x 32 ones.
        while (!room) {
            while (tail > i + 1 && !m.images[list[tail - 1].image]->views[list[tail - 1].view].placed) --tail;
            // What is left ranks at or above this view, so there is nothing to take room from.
            if (tail <= i + 1) return;
            --tail;
            ImpFreeView(m.images[list[tail].image], list[tail].view);
            ImpSheetsBack();
            room = ImpAllocateRegion(img, v);
        }
        ImpRenderView(img, list[i].view);
        ImpSheetsFull();
    }
}

// Rebalances when the sheets have changed since the last time and not even a 32 x 32 region is
// free.
void Schedule(i32 t) {
    ImpManager& m = ImpGetManager();
    if (!m.sheetsChanged) return;
    ImpSheetsFull();
    ImpSheetsBack();
    static constexpr u32 PROBE[2] = {MODEL_IMPOSTOR_VIEW_SMALL, MODEL_IMPOSTOR_VIEW_SMALL};
    // Leaves sheetsChanged set, so the next run looks again.
    if (ImpCanPlace(PROBE)) return;
    Rebalance(t);
    // Cleared after Rebalance, because its own allocations set the flag.
    m.sheetsChanged = 0;
}

}  // namespace

// Clearing enabled is what keeps the tick from starting the sheets again after a device reset.
void ModelImpostorShutdown() {
    Stop();
    ImpGetManager().enabled = 0;
}

void ModelImpostorTick(i32 clock) {
    ImpManager& m = ImpGetManager();
    if (GrDeviceExists()) {
        const u32 count = GrDeviceGetResetCount(nullptr);
        if (count != m.resetCount) {
            m.resetCount = count;
            if (!(DeviceCaps() & MODEL_IMPOSTOR_SUPPORT)) {
                Stop();
            } else {
                // Reached with no sheets when an earlier reset came without support. The start
                // leaves no view placed, so the call after it then finds nothing to draw.
                if (m.available.empty() && m.full.empty() && m.enabled) ModelImpostorStartup();
                RenderAgain();
            }
        }
    }
    // The unsigned difference stays right when the clock wraps.
    if (i32(u32(clock) - u32(m.lastSchedule)) > MODEL_IMPOSTOR_SCHEDULE_TICKS) {
        m.lastSchedule = clock;
        Schedule(clock);
    }
}

void ModelImpostorScheduleNow(i32 t) {
    Schedule(t);
}

u32 ModelImpostorRenderedViews() {
    return ImpGetManager().rendered;
}

u32 ModelImpostorSheetCounts(u32* full) {
    if (full) *full = u32(ImpGetManager().full.size());
    return u32(ImpGetManager().available.size());
}

HGrMaterial ModelImpostorBlankMaterial() {
    return ImpGetManager().blank;
}
