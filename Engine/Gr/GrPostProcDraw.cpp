// Post-processing on the device: the render-target set, the pass-model cache, the passes and the
// frame, and the grey quad of the plain path.
#include <cmath>
#include <initializer_list>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Device setting 18's capability bits the passes need (two required, one refused), and setting 23's
// least video memory, enough for the full-size targets.
constexpr u32 kSettingTechniqueLevel = 9;
constexpr u32 kSettingWidth = 10;
constexpr u32 kSettingHeight = 11;
constexpr u32 kSettingCopyScene = 5;
constexpr u32 kSettingCaps = 18;
constexpr u32 kSettingVideoMemory = 23;
// Both bits must be present: a value of 0x10000 alone fails, 0x10800 passes, and 0x10880 is turned
// down by the refused bit.
constexpr u32 kCapsNeeded = 0x10000 | 0x800;
constexpr u32 kCapsRefused = 0x80;
constexpr u32 kVideoMemoryNeeded = 0x2000000;

// Bits are 1 << index, so this asks for targets 1, 2 and 3. Target 4 would need bit 16 and is
// skipped by the creation loop.
constexpr u32 kWantedOnEnable = 2 | 4 | 8;
constexpr u32 kPixelFormatXrgb = 1;
constexpr u32 kPassSlots = 13;
// 40 by 40 makes 1600 vertices, with a highest index of 1599. The indices are u16, so a side above
// 256 would no longer fit.
constexpr u32 kGridSide = 40;
constexpr u32 kMaterialFlags = 0x3E0;
// Bit 2 is the depth part of the mask; ClearTarget tests it to decide whether the target is bound
// with depth.
constexpr u32 kClearColorAndDepth = 3;
constexpr u32 kClearDepth = 2;

// The order must match the enumeration below, because PostProcEnable fills the constant indices by
// position: C_DIMS is 6, and entry 6 is ScreenDimsInv.
const char* const kConstantNames[POSTPROC_CONSTANT_COUNT] = {
    "BloomAmount", "BlurParams",         "DistortAFT",  "MotionBlur",        "Levels",
    "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor", "PostProcTintColorComp", "TransferAmount"};
enum : u32 { C_BLOOM, C_BLUR, C_DISTORT, C_MOTION, C_LEVELS, C_SATURATION, C_DIMS, C_TINT, C_TINT_COMP };

// One cached model with the inputs it was made from. The texture handles serve only for comparison
// and are not closed with the slot.
struct PostProcPassSlot {
    const u8* image;
    HGrModel model;
    u32 grid;
    HGrTexture texture0, texture1;
};
struct PostProcPassCache {
    HGrGeoset quad;
    HGrGeoset grid;
    PostProcPassSlot slots[kPassSlots];
};
PostProcPassCache g_cache;

PostProcState& St() {
    return PostProcStateRef();
}

// Takes the address so that the handle is nulled after closing, which makes a second call
// harmless.
void CloseHandle(HandleRecord** h) {
    if (*h) HandleClose(*h);
    *h = nullptr;
}

// The vertices run (0,0), (1,0), (0,1), (1,1), and two triangles share the edge from 1 to 2.
// BuildGrid winds its cells the same way.
void BuildQuad() {
    if (g_cache.quad) return;
    const float vertices[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    g_cache.quad = GrGeosetCreate(4, 1, vertices, 6, indices, 0);
}

// Covers the same unit square as the quad but with inner vertices, which the distortion pass asks
// for.
void BuildGrid() {
    if (g_cache.grid) return;
    constexpr u32 kVertices = kGridSide * kGridSide;
    constexpr u32 kCells = (kGridSide - 1) * (kGridSide - 1);
    auto* vertices = static_cast<float*>(MEM_ALLOC(kVertices * 3 * sizeof(float), 0));
    auto* indices = static_cast<u16*>(MEM_ALLOC(kCells * 6 * sizeof(u16), 0));
    for (u32 row = 0; row < kGridSide; ++row) {
        for (u32 col = 0; col < kGridSide; ++col) {
            float* v = vertices + (row * kGridSide + col) * 3;
            // Dividing by 39 rather than 40 puts the last column and row exactly at 1.0, so the
            // grid reaches the edges.
            v[0] = float(col) / float(kGridSide - 1);
            v[1] = float(row) / float(kGridSide - 1);
            v[2] = 0.0f;
        }
    }
    // A separate cursor, because the start of the array is still needed for GrGeosetCreate.
    u16* out = indices;
    for (u32 row = 0; row + 1 < kGridSide; ++row) {
        for (u32 col = 0; col + 1 < kGridSide; ++col) {
            // d is the cell's first corner. The first cell has d = 0 and yields 0, 1, 40, 40, 1,
            // 41.
            const u16 d = u16(row * kGridSide + col);
            const u16 cell[6] = {d, u16(d + 1), u16(d + kGridSide), u16(d + kGridSide), u16(d + 1),
                                 u16(d + kGridSide + 1)};
            for (u16 i : cell) *out++ = i;
        }
    }
    // The adopt flags hand both arrays to the geoset, so they must not be freed here.
    g_cache.grid = GrGeosetCreate(kVertices, 1, vertices, kCells * 6, indices,
                                  GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void ReleaseCache() {
    for (PostProcPassSlot& slot : g_cache.slots) {
        CloseHandle(&slot.model);
        // Clears the remembered inputs with the model, so the next request for the slot builds it
        // anew.
        slot = {};
    }
    CloseHandle(&g_cache.quad);
    CloseHandle(&g_cache.grid);
}

void CloseTargets(PostProcTargetSet* set) {
    for (HGrTexture& t : set->targets) CloseHandle(&t);
}

void SetConstant(u32 which, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, St().constants[which], v);
}

// Sends the size of one texel of the texture being read: 1/1024 for a full target 1024 wide, 1/256
// for a quarter one. The divisions rely on PostProcTargetsEnsure having refused sizes below 4
// pixels.
void SetDims(HGrTexture target) {
    const PostProcTargetSet& t = St().targets;
    const bool quarter = target == t.targets[1] || target == t.targets[2];
    const float w = float(quarter ? t.width >> 2 : t.width);
    const float h = float(quarter ? t.height >> 2 : t.height);
    SetConstant(C_DIMS, 1.0f / w, 1.0f / h, 0.0f, 0.0f);
}

// Both blur targets are quarter size.
void SetBlur() {
    const PostProcTargetSet& t = St().targets;
    SetConstant(C_BLUR, 1.0f / float(t.width >> 2), 1.0f / float(t.height >> 2), 0.0f, 1.0f);
}

// Selects the destination, fetches the pass's model and draws it on its own.
void RunPass(u32 slot, u32 image, HGrTexture destination, HGrTexture t0, HGrTexture t1, u32 grid) {
    PostProcBindTarget(destination, 0);
    const HGrTexture textures[2] = {t0, t1};
    HGrModel model = PostProcPassModel(slot, g_postProcImages[image].size, g_postProcImages[image].bytes, t1 ? 2 : 1, textures, grid);
    // A missing image gives no model, and the pass then draws nothing. The flush that follows
    // completes this pass before the next one reads its result.
    if (model) GrDeviceDrawModels(nullptr, 1, &model, 1);
    GrDeviceFlush(nullptr);
}

// Binding comes first because the clear acts on whatever target is current.
void ClearTarget(HGrTexture target, u32 mask, const u32* color) {
    PostProcBindTarget(target, (mask & 2) ? 1 : 0);
    GrDeviceClear(nullptr, mask, color);
}

void DrawScene(HGrTexture target, Array<HGrModel>* scene) {
    PostProcBindTarget(target, 1);
    GrDeviceDrawModels(nullptr, scene->Count(), scene->Data(), 0);
}

// The three constant setters build on each other: tint calls grading, which calls this one. A
// richer pass therefore has the simpler pass's constants set too.
void SetLevelConstants() {
    // Maps 0 to 0.008 and 1 to 0.988.
    const float l = St().outLevel * 0.98f + 0.008f;
    SetConstant(C_BLOOM, l, l, l, l);
}
void SetGradingConstants() {
    SetLevelConstants();
    const float s = St().outTintPair[1] * 0.98f + 0.008f;
    SetConstant(C_SATURATION, s, s, s, s);
}
void SetTintConstants() {
    SetGradingConstants();
    const float* c = St().outTintColor;
    const float amount = St().outTintPair[0];
    SetConstant(C_TINT, c[0], c[1], c[2], amount);
    // The complement of each channel: 0.25 goes out as 0.75, with the same amount in the last
    // component.
    SetConstant(C_TINT_COMP, 1.0f - c[0], 1.0f - c[1], 1.0f - c[2], amount);
}

// Unlike PostProcGetTarget this has no range check, so the index must be below
// POSTPROC_TARGET_COUNT.
HGrTexture T(u32 i) {
    return St().targets.targets[i];
}

}  // namespace

// ---- The pass-model cache -------------------------------------------------------------------------

HGrModel PostProcPassModel(u32 slot, u32 size, const u8* image, u32 textureCount, const HGrTexture* textures,
                           u32 grid) {
    ASSERT(slot < kPassSlots);
    ASSERT(textureCount != 0);
    if (grid) {
        BuildGrid();
    } else {
        BuildQuad();
    }
    // The geosets are built before this return, so PostProcPassGeosetForTest can find one even
    // when the image is missing.
    if (!image) return nullptr;
    PostProcPassSlot& s = g_cache.slots[slot];
    const HGrTexture second = textureCount > 1 ? textures[1] : nullptr;
    // The model is reused only if every input matches. Textures are compared by handle, so a
    // target resized in place keeps its cached models.
    if (s.model && s.image == image && s.grid == grid && s.texture0 == textures[0] && s.texture1 == second)
        return s.model;
    HGrMaterial material = GrMaterialCreateFromMemory(size, image, textureCount, textures, 0, nullptr, kMaterialFlags);
    HGrGeoset geoset = grid ? g_cache.grid : g_cache.quad;
    // An existing model is kept and given the new material; its geoset changes only if the grid
    // choice did. Slot 0 takes this path when the final pass changes, for example from bloom to
    // tint.
    if (s.model) {
        GrModelSetMaterial(s.model, material);
        if (s.grid != grid) GrModelSetPartGeoset(s.model, 0, geoset);
    } else {
        s.model = GrModelCreate(1, &geoset);
        GrModelSetMaterial(s.model, material);
        GrTransPushIdentity(GR_TRANS_MODEL);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        // The identities must be pushed before this, since the transform is read from the top of
        // the model stack.
        GrModelSetTransform(s.model, 0, GrTransTop(GR_TRANS_MODEL));
        GrModelAttachViewList(1, &s.model);
    }
    // Drops this function's own handle once the model has been given the material.
    if (material) HandleClose(material);
    // Recorded even if no material could be made, so the same inputs do not try again on every
    // frame.
    s.image = image;
    s.grid = grid;
    s.texture0 = textures[0];
    s.texture1 = second;
    return s.model;
}

HGrGeoset PostProcPassGeosetForTest(u32 grid) {
    return grid ? g_cache.grid : g_cache.quad;
}

// ---- Targets --------------------------------------------------------------------------------------

void PostProcBindTarget(HGrTexture target, u32 depth) {
    PostProcState& s = St();
    // The depth argument is not compared: asking for the bound target with another depth choice
    // changes nothing. A target that needs depth must have it at its first binding, which
    // ClearTarget sees to.
    if (target == s.boundTarget) return;
    // Queued draws belong to the old target and must go out before the switch.
    GrDeviceFlush(nullptr);
    // The back buffer is bound with depth whatever the caller passed.
    GrDeviceSetRenderTarget(nullptr, target, depth || !target ? 1 : 0);
    s.boundTarget = target;
}

void PostProcUnbindTarget() {
    PostProcState& s = St();
    if (!s.boundTarget) return;
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    s.boundTarget = nullptr;
}

// Tries each existing target by binding it and flushing; a flush that returns 0 counts as failure.
// Absent targets are skipped.
bool PostProcTargetsValidate(PostProcTargetSet* set) {
    bool ok = true;
    for (u32 i : {3u, 4u, 1u, 2u}) {
        if (!set->targets[i]) continue;
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, set->targets[i], 0);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    // Done on success and failure alike, and before CloseTargets, so no target is closed while the
    // device is drawing to it.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    St().boundTarget = nullptr;
    if (ok) {
        GrDeviceMeasureFrame(nullptr);
        // Marks the targets as good for this reset count, which lets PostProcTargetsEnsure return
        // early until the device is reset again.
        set->resetToken = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Failure is lasting: later calls return false at once until PostProcEnable clears the flag
    // and asks for the targets again.
    set->failed = 1;
    CloseTargets(set);
    set->width = set->height = 0;
    set->wanted = 0;
    return false;
}

bool PostProcTargetsEnsure(PostProcTargetSet* set) {
    if (set->failed) return false;
    const u32 reset = GrDeviceGetResetCount(nullptr);
    const u32 width = GrDeviceGetSetting(nullptr, kSettingWidth);
    const u32 height = GrDeviceGetSetting(nullptr, kSettingHeight);
    // With the size unchanged there is nothing to remake. A different reset count only calls for
    // the targets to be tried again.
    if (width == set->width && height == set->height && width && height) {
        if (reset == set->resetToken) return true;
        if (PostProcTargetsValidate(set)) return true;
        if (set->failed) return false;
    }
    set->resetToken = reset;
    set->width = width;
    set->height = height;
    // Quarter targets of 0 pixels cannot be made: the set fails without asking the device.
    if ((width >> 2) == 0 || (height >> 2) == 0) {
        // A width of 3, for instance, gives 3 >> 2 = 0.
        set->failed = 1;
        CloseTargets(set);
        set->width = set->height = 0;
        set->wanted = 0;
        return false;
    }
    set->targets[0] = nullptr;
    for (u32 i : {3u, 4u, 1u, 2u}) {
        if (!(set->wanted & (1u << i))) continue;
        // Targets 3 and 4 have the full size, 1 and 2 a quarter of each side: 1024 by 768 gives
        // 256 by 192.
        const u32 size[2] = {i >= 3 ? width : width >> 2, i >= 3 ? height : height >> 2};
        // An existing target is resized under its handle, so whoever holds that handle need not
        // fetch it again.
        if (set->targets[i]) {
            GrTextureSetRenderTargetSize(set->targets[i], size, kPixelFormatXrgb);
        } else {
            set->targets[i] = GrTextureCreateRenderTargetEx(size, kPixelFormatXrgb, 1);
        }
    }
    return PostProcTargetsValidate(set);
}

bool PostProcEnsureTargets() {
    // Checking the targets leaves the back buffer bound, so a caller in the middle of a pass would
    // lose its destination.
    ASSERT(!St().boundTarget);
    return PostProcTargetsEnsure(&St().targets);
}

HGrTexture PostProcGetTarget(u32 index) {
    return index < POSTPROC_TARGET_COUNT ? St().targets.targets[index] : nullptr;
}

void PostProcReleaseAll() {
    ReleaseCache();
    CloseTargets(&St().targets);
}

// ---- Life -----------------------------------------------------------------------------------------

void PostProcEnable() {
    // The wanted bits and the failed flag have to be set before PostProcEnsureTargets, which reads
    // both. Its result is not needed here because PostProcDraw asks again on each frame that has
    // an effect.
    PostProcState& s = St();
    BuildQuad();
    s.targets.wanted |= kWantedOnEnable;
    s.targets.failed = 0;
    PostProcEnsureTargets();
    for (u32 i = 0; i < POSTPROC_CONSTANT_COUNT; ++i) s.constants[i] = GrMatConstGetIndex(kConstantNames[i]);
}

void PostProcInit() {
    PostProcState& s = St();
    // A mask of 0 strips every flag in PostProcDraw, so a device that fails the test below stays
    // on the plain path.
    s.allowMask = 0;
    const u32 caps = GrDeviceGetSetting(nullptr, kSettingCaps);
    if ((caps & kCapsNeeded) == kCapsNeeded && !(caps & kCapsRefused) &&
        GrDeviceGetSetting(nullptr, kSettingVideoMemory) >= kVideoMemoryNeeded) {
        s.allowMask = 0xFFFFFFFF;
        PostProcEnable();
    }
    // Set whether or not the device can run the passes, so PostProcIsEnabled does not tell which
    // path is used.
    s.enabled = 1;
}

void PostProcShutdown() {
    PostProcState& s = St();
    PostProcReleaseAll();
    PostProcReset();
    s.allowMask = 0;
    s.enabled = 0;
    // The quad is not part of the pass cache, so PostProcReleaseAll leaves it to this line.
    CloseHandle(&s.fallbackQuad);
}

// ---- The plain path's quad ------------------------------------------------------------------------

u32 PostProcFallbackShade() {
    const PostProcState& s = St();
    // Level 0 gives the middle grey 128. Level 0.5 gives 159 in the normal mode and 143 in screen
    // mode, where the level counts half as much.
    const float c = std::floor((s.screenMode ? 0.125f : 0.25f) * s.outLevel * 255.0f + 128.0f);
    return c >= 255.0f ? 255u : c <= 0.0f ? 0u : u32(c);
}

void PostProcAddFallbackQuad(Array<HGrModel>* scene) {
    PostProcState& s = St();
    // Built once and kept; only its colour changes from frame to frame.
    if (!s.fallbackQuad) {
        HGrTexture white = GrBuildColorTextureDefault(0xFFFFFFFF);
        const u32 op = 14;
        const u32 stage = 26;
        HGrMaterial material = GrMaterialCreate(1, &white, &op, &stage, nullptr, nullptr, kMaterialFlags, 15);
        const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        s.fallbackQuad = GrBuildQuadModel(rect, 1, 0.0f, material);
        if (material) HandleClose(material);
        if (white) HandleClose(white);
        GrTransPushIdentity(GR_TRANS_MODEL);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushIdentity(GR_TRANS_VIEW);
        // The projection maps the square from 0 to 1, which is the rectangle the quad was built
        // with.
        GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
        GrModelAttachViewList(1, &s.fallbackQuad);
        GrModelSetTransform(s.fallbackQuad, 0, GrTransTop(GR_TRANS_MODEL));
    }
    const u32 c = PostProcFallbackShade();
    // The same shade fills all four bytes, alpha included: 159 becomes 0x9F9F9F9F.
    const u32 color = c << 24 | c << 16 | c << 8 | c;
    GrModelSetColor(s.fallbackQuad, &color);
    scene->Push(s.fallbackQuad);
}

// ---- The passes -----------------------------------------------------------------------------------

void PostProcPassMotionBlur() {
    const float* m = St().outMotion;
    // Zoom 1 gives a scale of 1 and an offset of 0; zoom 1.1 gives 0.9 and 0.05, which keeps the
    // picture centred. The amount goes in the last component.
    SetConstant(C_MOTION, (m[1] - 1.0f) * 0.5f, 2.0f - m[1], 0.0f, m[0]);
    SetDims(T(3));
    // Reads target 3 before PostProcDraw refreshes it, so the source is what an earlier frame left
    // there.
    RunPass(10, POSTPROC_IMG_MOTION, nullptr, T(3), nullptr, 0);
}
void PostProcPassCopy() {
    SetDims(T(3));
    RunPass(6, POSTPROC_IMG_COPY, nullptr, T(3), nullptr, 0);
}
void PostProcPassDownsample() {
    SetDims(T(3));
    RunPass(8, POSTPROC_IMG_DOWNSAMPLE, T(1), T(3), nullptr, 0);
}
void PostProcPassBlurH() {
    SetBlur();
    // The blur pair goes from target 1 to 2 and back to 1, so no pass reads the target it writes,
    // and the pair can be repeated.
    RunPass(2, POSTPROC_IMG_BLUR_H, T(2), T(1), nullptr, 0);
}
void PostProcPassBlurV() {
    SetBlur();
    RunPass(3, POSTPROC_IMG_BLUR_V, T(1), T(2), nullptr, 0);
}
// The four final passes from here to PostProcPassTint share slot 0, since a frame runs at most one
// of them. Each reads the full-size scene and the blurred target 1 and writes to the back buffer.
void PostProcPassBloom() {
    SetLevelConstants();
    SetDims(T(3));
    RunPass(0, POSTPROC_IMG_BLOOM, nullptr, T(3), T(1), 0);
}
void PostProcPassScreen() {
    SetLevelConstants();
    SetDims(T(3));
    RunPass(0, POSTPROC_IMG_SCREEN, nullptr, T(3), T(1), 0);
}
void PostProcPassSaturation() {
    SetGradingConstants();
    SetDims(T(3));
    RunPass(0, POSTPROC_IMG_SATURATION, nullptr, T(3), T(1), 0);
}
void PostProcPassTint() {
    SetTintConstants();
    SetDims(T(3));
    RunPass(0, POSTPROC_IMG_TINT, nullptr, T(3), T(1), 0);
}
void PostProcPassDistort() {
    const PostProcState& s = St();
    SetTintConstants();
    // The amplitude is scaled by the strength here because PostProcUpdate does not blend the
    // distortion with a base: strength 0.5 and amplitude 0.1 give 0.05.
    SetConstant(C_DISTORT, s.strength.current * s.distortion.current[0], s.distortion.current[1] * 3.1415927f,
                s.phase, 0.0f);
    SetDims(T(3));
    // Asks for the grid instead of the quad, and has its own slot so that the geoset need not be
    // swapped.
    RunPass(1, POSTPROC_IMG_DISTORT, nullptr, T(3), T(1), 1);
}

// ---- The frame ------------------------------------------------------------------------------------

void PostProcDraw(Array<HGrModel>* scene, const Array<HGrModel>* overlays, u32 clearColor, const u32* color) {
    PostProcState& s = St();
    const bool haveOverlays = overlays && overlays->Count() != 0;
    u32 flags = s.activeFlags | (haveOverlays ? POSTPROC_ACTIVE_OVERLAYS : 0u);
    // Masked before the targets are checked, so a device without the needed abilities never gets
    // asked for targets.
    flags &= s.allowMask;
    const u32 debugMode = GrDeviceGetDebugMode(nullptr);
    const bool debug = debugMode != 0 && debugMode != 1;
    // Both cases force the plain path. A debug mode other than 0 or 1 also suppresses the grey
    // quad further down.
    if (GrDeviceGetSetting(nullptr, kSettingTechniqueLevel) == 0 || debug) flags = 0;
    if (flags && !PostProcEnsureTargets()) flags = 0;
    const u32 clearMask = clearColor ? kClearColorAndDepth : kClearDepth;

    if (!flags) {
        // The quad must join the scene before the list is drawn.
        if (s.outLevel > 0.0f && !debug) PostProcAddFallbackQuad(scene);
        GrDeviceClear(nullptr, clearMask, color);
        GrDeviceDrawModels(nullptr, scene->Count(), scene->Data(), 0);
        GrDeviceFlush(nullptr);
        return;
    }

    // Here the scene goes to the back buffer first and is then copied to target 3. Motion blur
    // needs this route because target 3 must keep its older picture until the blur pass has read
    // it.
    if (GrDeviceGetSetting(nullptr, kSettingCopyScene) != 0 || (flags & POSTPROC_ACTIVE_MOTION)) {
        ClearTarget(nullptr, clearMask, color);
        DrawScene(nullptr, scene);
        if (flags & POSTPROC_ACTIVE_MOTION) PostProcPassMotionBlur();
        GrDeviceFlush(nullptr);
        // Taken after the blur pass, so the copy includes its output and the next frame's blur can
        // build on it.
        GrDeviceCopyBackBuffer(nullptr, T(3));
    } else {
        // Motion is ruled out on this route, so bloom, grading or overlays must be set, and one of
        // the passes below brings target 3 to the back buffer.
        ClearTarget(T(3), clearMask, color);
        DrawScene(T(3), scene);
    }

    if (flags & (POSTPROC_ACTIVE_BLOOM | POSTPROC_ACTIVE_GRADING)) {
        PostProcPassDownsample();
        // Two rounds widen the blur; each ends in target 1, where the final pass expects it.
        for (int round = 0; round < 2; ++round) {
            PostProcPassBlurH();
            PostProcPassBlurV();
        }
        // Distortion is tested first because its pass also sets the level, saturation and tint
        // constants.
        if (s.setBits & POSTPROC_SET_DISTORTION) {
            PostProcPassDistort();
        } else if (flags & POSTPROC_ACTIVE_GRADING) {
            // Without distortion, grading must not be combined with a nonzero screen mode.
            ASSERT(!s.screenMode);
            if (s.outTintPair[0] > 0.0f) {
                PostProcPassTint();
            } else {
                PostProcPassSaturation();
            }
        } else if (s.screenMode) {
            PostProcPassScreen();
        } else {
            PostProcPassBloom();
        }
    } else if (flags & POSTPROC_ACTIVE_OVERLAYS) {
        PostProcPassCopy();
    }

    // Overlays are drawn straight to the back buffer, and the next PostProcEnsureTargets asserts
    // that no target was left bound.
    PostProcUnbindTarget();
    if (haveOverlays) {
        GrDeviceDrawModels(nullptr, overlays->Count(), overlays->Data(), 2);
        GrDeviceFlush(nullptr);
    }
}
