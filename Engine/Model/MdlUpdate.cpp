// The per-frame cycle: clock, view stack, placement, detail level and the update core.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlLook.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"

namespace {

constexpr float UNIT_TOLERANCE = 0.01f;  // squared length this far from 1 is not a unit vector
// Exclusive upper bound for ModelSetScale; the lower bound, 0, is exclusive too.
constexpr float SCALE_LIMIT = 10000.0f;
constexpr u32 ANIMATED_BITS = 0xFC000000;  // flag bits 26-31: something to evaluate
// Mesh flag bit for parts that ModelUpdateDetail shows at levels 1 and 2 and hides at level 4.
constexpr u32 MESH_FLAG_DETAIL = 0x1;
constexpr float DEFAULT_FORWARD[3] = {0, 1, 0};
constexpr float DEFAULT_UP[3] = {0, 0, -1};
// Children whose animation data header has these bits are effects that option 0x4 hides.
constexpr u32 CHILD_EFFECT_BITS = 0xF2;
// Animation flag that keeps a child updating while its link location is not shown.
constexpr u32 CHILD_ALWAYS_UPDATE = 0x4;
// The child's render transform takes the parent's position without its rotation; tested before
// CHILD_ROOT_FRAME, so it wins when both bits are set.
constexpr u32 CHILD_TRANSLATE_ONLY = 0x40;
constexpr u32 CHILD_ROOT_FRAME = 0x80;

// State shared by all models. The two i32 members immediate and fullDetail are nesting counts that
// act while non-zero.
struct UpdateState {
    u32 clock = 0;  // unsigned underneath: it wraps after about 6 hours
    i32 sweep = 0;
    // Starts with one entry so that ModelViewTop has something to return before the first
    // ModelViewChanged.
    std::vector<ModelViewEntry> views = std::vector<ModelViewEntry>(1);
    float wind[3] = {0, 0, 0};
    i32 immediate = 0;
    i32 fullDetail = 0;
    u32 debugSwitch = 0;
};
UpdateState s_update;

// Works on the squared length to spare a root: length 1.004 gives about 1.008 and passes, length
// 1.01 gives 1.0201 and does not.
bool NotUnit(const float* v) {
    return std::fabs(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - 1.0f) >= UNIT_TOLERANCE;
}

float SquaredLength(const float* v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

void Append(Array<HGrModel>* list, HGrModel model) {
    if (model) list->Push(model);
}

// An applied opacity of 0 leaves the render model out of the list, but the diagnostic model is
// still drawn.
void AppendOwn(CModelInstance* inst, Array<HGrModel>* list) {
    if (inst->appliedOpacity) Append(list, inst->renderModel);
    Append(list, inst->diagModel);
}

// Reads the top of the model stack, so the caller must have pushed this instance's frame first.
// Both models get the same transform to stay aligned.
void SetTransform0(CModelInstance* inst) {
    const GrMatrixRecord& top = GrTransTop(GR_TRANS_MODEL);
    ModelSetRenderTransform(inst->renderModel, 0, top);
    ModelSetRenderTransform(inst->diagModel, 0, top);
}

// Static models (and their children at shown locations) only append.
void AppendStatic(CModelInstance* inst, Array<HGrModel>* list) {
    AppendOwn(inst, list);
    if (!(inst->flags & MODEL_FLAG_CONTENT) || !inst->linkedChildCount) return;
    for (const ModelLinkLocation& l : inst->linkLocations) {
        // Skipping the location drops the whole subtree below its children, not just the children
        // themselves.
        if (!l.shown) continue;
        for (CModelInstance* c : l.children) AppendStatic(c, list);
    }
}

// Render model parts are numbered with the meshes first and the emitters after them;
// ModelUpdateDetail passes ranges in that order.
void SetPartsVisible(CModelInstance* inst, u32 first, u32 count, i32 visible) {
    if (!inst->renderModel) return;
    for (u32 i = first; i < first + count; ++i) GrModelSetPartVisible(inst->renderModel, i, visible);
}

void PushFrame(const float* position, const float* forward, const float* up, float scale) {
    float r[3][4];
    ModelBuildFrameMatrix(position, forward, up, scale, r[0], r[1], r[2]);
    GrTransPushMatrix(GR_TRANS_MODEL, r[0], r[1], r[2]);
}

// The model frame alone: stack 2 may already hold the root frame or a child's transform, and
// carrying the sounds through it as well would move them twice.
void UpdateSoundList(CModelInstance* inst, std::vector<ModelSoundEntry>* list) {
    // The index advances only past entries that stay: removal moves the last entry into slot i,
    // which must then be examined in turn.
    for (size_t i = 0; i < list->size();) {
        ModelSoundEntry& e = (*list)[i];
        float p[3];
        ModelFrameToWorld(inst->position, inst->forward, inst->up, e.position, p);
        if (e.sound && SndSetPosition(e.sound, p)) {
            inst->flags |= MODEL_FLAG_SOUNDS_PLAYING;
            ++i;
            continue;
        }
        // The list owns the sound handle, so it is closed before the entry is overwritten; an
        // entry without a sound is simply dropped.
        if (e.sound) HandleClose(e.sound);
        e = list->back();
        list->pop_back();
    }
}

// Updates each eligible child through the same detail and core steps as a root model, under a
// transform taken from its own render model or from the parent, and unlinks those that have
// finished.
void UpdateChildren(CModelInstance* inst, i32 ticks, Array<HGrModel>* list, u32 options) {
    u32 collected = 0;
    for (ModelLinkLocation& l : inst->linkLocations) {
        for (size_t i = 0; i < l.children.size();) {
            CModelInstance* c = l.children[i];
            const u32 animFlags = c->anim->sectionFlags;
            // A child of a location that is not shown is still updated if its own flag or its
            // animation data asks for it. MODEL_FLAG_LINK_FRAME children are passed over in either
            // case.
            if ((!l.shown && !(c->flags & MODEL_FLAG_UPDATE_HIDDEN) && !(animFlags & CHILD_ALWAYS_UPDATE)) ||
                (c->flags & MODEL_FLAG_LINK_FRAME)) {
                ++i;
                continue;
            }
            // A copy per child, so that hiding one effect does not carry over to its siblings.
            u32 childOptions = options;
            if ((options & MODEL_UPDATE_HIDE_EMITTERS) && (animFlags & CHILD_EFFECT_BITS))
                childOptions |= MODEL_UPDATE_NO_DRAW;
            // The single restore after the core undoes both the matrix and the scale pushed below,
            // leaving the parent's top for the next child.
            GrTransSave(GR_TRANS_MODEL);
            // Taken before slot 0 is rewritten further down, so the stack keeps the transform the
            // child had on entry.
            GrMatrixRecord m = ModelRenderTransformCount(c->renderModel) ? *GrModelGetTransformRecord(c->renderModel, 0)
                                                                         : GrTransTop(GR_TRANS_MODEL);
            GrTransPushMatrixRecord(GR_TRANS_MODEL, m);
            if (c->scale != 1.0f) GrTransPushScale(GR_TRANS_MODEL, c->scale);
            // ModelUpdateDetail measures the eye distance from this position and the sounds are
            // placed by it, so a child picks its detail level from where its parent stands.
            for (u32 k = 0; k < 3; ++k) c->position[k] = inst->position[k];
            if (c->renderModel && (animFlags & (CHILD_TRANSLATE_ONLY | CHILD_ROOT_FRAME))) {
                GrMatrixRecord t;
                if (animFlags & CHILD_TRANSLATE_ONLY) {
                    // Rows of four with the translation in the last column, hence elements 3, 7
                    // and 11.
                    GrMatrixIdentity(&t);
                    t.m[3] = inst->position[0];
                    t.m[7] = inst->position[1];
                    t.m[11] = inst->position[2];
                } else {
                    float r[3][4];
                    ModelBuildFrameMatrix(inst->position, inst->forward, inst->up, 1.0f, r[0], r[1], r[2]);
                    GrMatrixFromRows(&t, r[0], r[1], r[2]);
                }
                ModelSetRenderTransform(c->renderModel, 0, t);
            }
            // Remembered to check that a child about to be unlinked has put nothing in the draw
            // list, where its handle would outlive the link.
            const u32 before = list ? list->Count() : 0;
            ModelUpdateDetail(c, childOptions);
            const u32 result = ModelUpdateCore(c, ticks, list, childOptions);
            GrTransRestore(GR_TRANS_MODEL, 1);
            // ModelUpdateCore returns without MODEL_FLAG_CHANGED once an auto-unlink child's
            // animation has ended and its particles are gone.
            if ((c->flags & MODEL_FLAG_AUTO_UNLINK) && !(result & MODEL_FLAG_CHANGED)) {
                ASSERT(!list || list->Count() == before);
                // The unlink moves the location's last child into this place.
                ModelUnlink(inst, l.id ? l.id : ModelLinkLocationId(inst, u32(&l - inst->linkLocations.data())), c);
                continue;
            }
            collected |= result;
            ++i;
        }
    }
    // A child with something left to evaluate marks the parent changed, so that the parent's next
    // core update does not take the early return and skip its children.
    if (collected & ANIMATED_BITS) inst->flags |= MODEL_FLAG_CHANGED;
}

}  // namespace

// ---- Program-wide state
i32 ModelGetClock() {
    return i32(s_update.clock);
}
i32 ModelGetSweepCounter() {
    return s_update.sweep;
}
// The reference points into a vector: a later ModelViewPush may move the entries, so do not hold
// it across one.
const ModelViewEntry& ModelViewTop() {
    ASSERT(!s_update.views.empty());
    return s_update.views.back();
}
u32 ModelViewDepth() {
    return u32(s_update.views.size());
}
const float* ModelGetWind() {
    return s_update.wind;
}
u32 ModelGetForceFullDetailCount() {
    return u32(s_update.fullDetail);
}
u32 ModelForceFullDetailCount() {
    return u32(s_update.fullDetail);
}
u32 ModelGetDebugSwitch() {
    return s_update.debugSwitch;
}
void ModelSetClockForTests(i32 clock) {
    s_update.clock = u32(clock);
}

// The order matters: the impostors tick with the clock before the advance, while the preload
// upkeep and the sweep run after it.
void ModelAdvanceClock(float seconds) {
    ModelImpostorTick(i32(s_update.clock));
    const i32 t = ModelSecondsToTicks(seconds);
    s_update.clock += u32(t);
    ModelPreloadUpkeep();
    // Added as unsigned because signed overflow is undefined.
    s_update.sweep = i32(u32(s_update.sweep) + u32(t));
    if (s_update.sweep >= MODEL_SWEEP_TICKS) {
        // Restarts from 0 instead of keeping the surplus, so one very long frame causes a single
        // sweep.
        s_update.sweep = 0;
        ModelRecordSweep();
    }
    ModelMaterialSetAdvance(t);
}

// Stores the eye and derives two billboard rotations from the reversed view direction: facing
// turns fully towards the viewer, upright turns about z alone.
void ModelViewChanged(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
    ASSERT(!s_update.views.empty());
    ModelViewEntry& e = s_update.views.back();
    e.eye[0] = eyeX;
    e.eye[1] = eyeY;
    e.eye[2] = eyeZ;
    const Vec3 d{-dirX, -dirY, -dirZ};
    // The eye is already stored at this point; the two matrices keep their previous values.
    if (d.x == 0.0f && d.y == 0.0f) return;  // straight up or down: no side axis to build from
    Vec2 s;
    // Horizontal and perpendicular to the view direction; it becomes the first column of both
    // matrices.
    Vec2NormalizeTo(&s, Vec2{d.y, -d.x});
    Vec3 n;
    Vec3NormalizeTo(&n, d);
    // The columns are s, n and their cross product s x n. Looking along (0,1,0) gives s = (-1,0)
    // and n = (0,-1,0), so the diagonal is -1, -1, 1, and upright comes out the same because the
    // view is level.
    const float facing[3][4] = {{s.x, n.x, n.z * s.y, 0},
                                {s.y, n.y, -(n.z * s.x), 0},
                                {0, n.z, s.x * n.y - s.y * n.x, 0}};
    const float upright[3][4] = {{s.x, -s.y, 0, 0}, {s.y, s.x, 0, 0}, {0, 0, 1, 0}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) {
            e.facing[r][c] = facing[r][c];
            e.upright[r][c] = upright[r][c];
        }
}

// The new entry starts as a copy of the top, so eye and matrices hold until ModelViewChanged
// replaces them; the entry below is untouched and returns with ModelViewPop.
void ModelViewPush() {
    ASSERT(!s_update.views.empty());
    const ModelViewEntry top = s_update.views.back();
    s_update.views.push_back(top);
    ASSERT(s_update.views.size() <= MODEL_VIEW_STACK_MAX);
}

void ModelViewPop() {
    ASSERT(s_update.views.size() >= 2);
    s_update.views.pop_back();
}

void ModelSetWind(const float* wind) {
    ASSERT(wind);
    for (u32 i = 0; i < 3; ++i) s_update.wind[i] = wind[i];
}

// Calls must come in pairs. Users test for non-zero, so an unmatched off would leave the count at
// -1 and the mode switched on.
void ModelSetImmediateOpacity(u32 on) {
    s_update.immediate += on ? 1 : -1;
}
u32 ModelGetImmediateOpacityCount() {
    return u32(s_update.immediate);
}
// Counted like ModelSetImmediateOpacity, with the same need for pairing. Models pick the change up
// at their next ModelUpdateDetail that chooses a level.
void ModelForceFullDetail(u32 on) {
    s_update.fullDetail += on ? 1 : -1;
}
void ModelToggleDebugSwitch() {
    s_update.debugSwitch ^= 1;
}

// ---- Placement
void ModelBuildFrameMatrix(const float* position, const float* forward, const float* up, float scale, float row0[4],
                           float row1[4], float row2[4]) {
    // Each row is an axis with its x and z negated. The defaults, forward (0,1,0) and up (0,0,-1),
    // give a cross product of (-1,0,0) and so the identity rotation, which is the unturned model.
    Vec3 r;
    Vec3Cross(&r, Vec3{forward[0], forward[1], forward[2]}, Vec3{up[0], up[1], up[2]});
    const float rows[3][4] = {{-r.x, r.y, -r.z, position[0]},
                              {-forward[0], forward[1], -forward[2], position[1]},
                              {-up[0], up[1], -up[2], position[2]}};
    float* out[3] = {row0, row1, row2};
    for (u32 i = 0; i < 3; ++i) {
        // Scale applies to the three rotation columns; the position column is copied unscaled so
        // that scaling does not move the model.
        for (u32 c = 0; c < 3; ++c) out[i][c] = rows[i][c] * scale;
        out[i][3] = rows[i][3];
    }
}

void ModelFrameToWorld(const float* position, const float* forward, const float* up, const float local[3],
                       float world[3]) {
    float r[3][4];
    // Built with scale 1: the instance's own scale does not enter into the result.
    ModelBuildFrameMatrix(position, forward, up, 1.0f, r[0], r[1], r[2]);
    for (u32 i = 0; i < 3; ++i) world[i] = r[i][0] * local[0] + r[i][1] * local[1] + r[i][2] * local[2] + r[i][3];
}

// Leaves its matrices on the stack, so the caller brackets it with GrTransSave and GrTransRestore
// as ModelUpdate does. A non-zero set also writes the result to transform 0 of the render models.
void ModelSetRootFrame(CModelInstance* inst, u32 set) {
    // Starting from identity keeps whatever the stack already held out of the model's frame.
    GrTransPushIdentity(GR_TRANS_MODEL);
    if (inst->flags & MODEL_FLAG_ORIENTED)
        PushFrame(inst->position, inst->forward, inst->up, 1.0f);
    else
        GrTransTranslate(GR_TRANS_MODEL, Vec3{inst->position[0], inst->position[1], inst->position[2]});
    if (inst->scale != 1.0f) GrTransPushScale(GR_TRANS_MODEL, inst->scale);
    if (set) SetTransform0(inst);
}

void ModelSetPositionFrame(CModelInstance* inst, const float* position, const float* forward, const float* up) {
    for (u32 i = 0; i < 3; ++i) {
        inst->position[i] = position[i];
        inst->forward[i] = forward[i];
        inst->up[i] = up[i];
    }
    // MODEL_FLAG_CHANGED makes the next core update run in full even when no animation is playing.
    inst->flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_CHANGED;
    ModelImpostorSetFacing(inst->impostor, inst->position, inst->forward, inst->up);
}

void ModelSetPositionOnly(HModel model, const float* position) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(position);
    ModelSetPositionFrame(inst, position, DEFAULT_FORWARD, DEFAULT_UP);
    // Must follow ModelSetPositionFrame, which sets the bit. The default frame has no rotation, so
    // ModelSetRootFrame can use a plain translation for the same result.
    inst->flags &= ~u32{MODEL_FLAG_ORIENTED};
}

void ModelSetPosition(HModel model, const float* position, const float* forward) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(position && forward);
    // A forward that is not of unit length is logged and then used as given; ModelSetPositionUp
    // replaces it instead.
    if (NotUnit(forward))
        LogPrintA(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward[0]), double(forward[1]),
                  double(forward[2]));
    ModelSetPositionFrame(inst, position, forward, DEFAULT_UP);
}

void ModelSetPositionUp(HModel model, const float* position, const float* forward, const float* up) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(position && forward && up);
    // One bad vector replaces both, since the remaining one need not be perpendicular to the
    // default of the other. The logged mag values are squared lengths, the quantity NotUnit tests.
    if (NotUnit(forward) || NotUnit(up)) {
        LogPrintA(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", double(forward[0]),
                  double(forward[1]), double(forward[2]), double(SquaredLength(forward)), double(up[0]),
                  double(up[1]), double(up[2]), double(SquaredLength(up)));
        forward = DEFAULT_FORWARD;
        up = DEFAULT_UP;
    }
    ModelSetPositionFrame(inst, position, forward, up);
}

float ModelGetScale(HModel model) {
    return ModelFromHandle(model)->scale;
}

void ModelSetScale(HModel model, float scale) {
    CModelInstance* inst = ModelFromHandle(model);
    // Zero would collapse the frame; the comparison also rejects NaN.
    ASSERT(scale > 0.0f && scale < SCALE_LIMIT);
    inst->scale = scale;
    inst->flags |= MODEL_FLAG_CHANGED;
}

// ---- Detail level
u32 ModelDetailLevelFor(float distanceSq, float radius, float upper, float lower) {
    const float height = upper - lower;
    // The model's size is the larger of diameter and height: radius 50, upper 120 and lower 0 give
    // 120.
    const float s = std::fmax(2.0f * radius, height);
    // Grows with the square of the distance and falls with size, so larger models keep their
    // detail further out. A size of 0 gives infinity or NaN, which fails both tests and ends at
    // level 4.
    const float v = distanceSq * MODEL_DETAIL_SCALE / s;
    if (v < MODEL_DETAIL_LEVEL1) return 1;
    if (v < MODEL_DETAIL_LEVEL2) return 2;
    return 4;
}

void ModelUpdateDetail(CModelInstance* inst, u32 options) {
    if (!(inst->flags & MODEL_FLAG_CONTENT)) return;
    CModelData* d = inst->data;
    // With MODEL_UPDATE_KEEP_DETAIL the level stays as it is, but the visibility steps below still
    // run.
    if (!(options & MODEL_UPDATE_KEEP_DETAIL)) {
        const ModelViewEntry& view = ModelViewTop();
        float distSq = 0;
        for (u32 i = 0; i < 3; ++i) distSq += (inst->position[i] - view.eye[i]) * (inst->position[i] - view.eye[i]);
        const float* b = inst->anim->bounds[0];
        u32 level = ModelDetailLevelFor(distSq, b[0], b[1], b[2]);
        // Overrides the computed level after the fact, through the program-wide count or the
        // instance's own option.
        if (s_update.fullDetail || (inst->flags & MODEL_OPT_FULL_DETAIL)) level = 1;
        if (level != (inst->detailFlags & MODEL_DETAIL_LEVEL_MASK)) {
            const u32 meshes = d->meshes.count;
            if (meshes && inst->renderModel) {
                // Levels are the bit values 1, 2 and 4, while the geoset sets are indexed 0, 1 and
                // 2.
                const u32 set = level == 1 ? 0 : level == 2 ? 1 : 2;
                for (u32 m = 0; m < meshes; ++m)
                    if (LeRead16(d->meshes.records[m] + MDL_MESH_OFF_FLAG) & MESH_FLAG_DETAIL)
                        GrModelSetPartVisible(inst->renderModel, m, level != 4);
                const std::vector<HGrGeoset>& g = d->geosets[set];
                // A set that does not have one entry per mesh is not applied, and the parts keep
                // their present geosets.
                if (g.size() == meshes) {
                    // Meshes the build gave no geometry keep their stand-in part.
                    if (std::find(g.begin(), g.end(), nullptr) == g.end())
                        GrModelSetGeosets(inst->renderModel, meshes, g.data());
                    else
                        for (u32 m = 0; m < meshes; ++m)
                            if (g[m]) GrModelSetPartGeoset(inst->renderModel, m, g[m]);
                }
            }
            // Recorded even without a render model, so the comparison above does not repeat the
            // work each frame.
            inst->detailFlags = (inst->detailFlags & ~u32{MODEL_DETAIL_LEVEL_MASK}) | level;
            inst->flags |= MODEL_FLAG_CHANGED;
        }
    }
    // Changes the local copy of the options: once a model's emitters are stopped its meshes are
    // hidden while remaining particles play out.
    if (inst->flags & MODEL_FLAG_EMITTERS_STOPPED) options |= MODEL_UPDATE_HIDE_MESHES;
    const u32 meshes = d->meshes.count;
    const u32 emitters = u32(inst->emitters.size());
    // The detail flag remembers the hiding, so emitters are shown again once, on the first update
    // without the option.
    if (options & MODEL_UPDATE_HIDE_EMITTERS) {
        SetPartsVisible(inst, meshes, emitters, 0);
        inst->detailFlags |= MODEL_DETAIL_EMITTERS_HIDDEN;
    } else if (inst->detailFlags & MODEL_DETAIL_EMITTERS_HIDDEN) {
        SetPartsVisible(inst, meshes, emitters, 1);
        inst->detailFlags &= ~u32{MODEL_DETAIL_EMITTERS_HIDDEN};
    }
    // Unlike emitters, hidden meshes return only for instances with MODEL_OPT_RESHOW_MESHES.
    if (options & MODEL_UPDATE_HIDE_MESHES) {
        SetPartsVisible(inst, 0, meshes, 0);
        inst->detailFlags |= MODEL_DETAIL_MESHES_HIDDEN;
    } else if (inst->flags & MODEL_OPT_RESHOW_MESHES) {
        SetPartsVisible(inst, 0, meshes, 1);
        inst->detailFlags &= ~u32{MODEL_DETAIL_MESHES_HIDDEN};
    }
}

// ---- Update
namespace {

// Switches a far model to its quad and cross-fades the two; true when the update ends here.
bool ImpostorStage(CModelInstance* inst, Array<HGrModel>* drawList, u32 options) {
    const ModelViewEntry& view = ModelViewTop();
    Vec2 dir;
    // Horizontal direction from the eye to the model, used to place the upright quad.
    Vec2FastNormalize(&dir, {inst->position[0] - view.eye[0], inst->position[1] - view.eye[1]});
    u32 considered = 0;
    const u32 draw = ModelImpostorUpdate(inst->impostor, view.eye, inst->impostorDistanceSq, i32(s_update.clock),
                                         options, &considered);
    // The impostor was considered but has faded out completely, so any opacity left over from the
    // cross-fade is put back and the model updates normally.
    if (considered && ModelImpostorGetFade(inst->impostor) == 0) {
        if (inst->requestedOpacity != inst->appliedOpacity) ModelSetOpacityInternal(inst, inst->requestedOpacity, 0);
        return false;
    }
    if (!draw) return false;
    // Falls through to the normal update, where ModelUpdateCore examines the textures and sets the
    // ready flag.
    if (!(inst->detailFlags & MODEL_DETAIL_TEXTURES_READY) && !ModelMaterialsReady(inst)) return false;
    // With no list there is nothing to draw, and the quad stands in for the model, so the update
    // ends here.
    if (!drawList) return true;
    HGrModel quad = ModelImpostorGetModel(inst->impostor);
    ASSERT(quad);
    drawList->Push(quad);
    const float direction[2] = {dir.x, dir.y};
    ModelImpostorPlace(inst->impostor, view.upright, direction, inst->scale);
    if (options & MODEL_UPDATE_IMPOSTOR_ONLY) return true;
    u32 alpha = 0;
    // True ends the update with the quad alone. Otherwise alpha is the model's share of the
    // cross-fade, and the model is drawn as well as the quad.
    if (ModelImpostorFade(inst->impostor, &alpha, inst->requestedOpacity)) return true;
    if (alpha != inst->appliedOpacity) ModelSetOpacityInternal(inst, alpha, 0);
    return false;
}

}  // namespace

// Tries the impostor first, then sets the detail level, then either runs the core or merely
// appends. Returns the instance's flags after the core, and 0 on the other paths.
u32 ModelUpdate(HModel model, Array<HGrModel>* drawList, float seconds, u32 options) {
    CModelInstance* inst = ModelFromHandle(model);
    const i32 t = ModelSecondsToTicks(seconds);
    if ((inst->flags & MODEL_FLAG_HAS_IMPOSTOR) && ModelImpostorEnabled()) {
        // While opacity is immediate there is no cross-fade, so the impostor stage is bypassed and
        // the model itself is used.
        if (s_update.immediate) {
            if (inst->requestedOpacity != inst->appliedOpacity) ModelSetOpacityInternal(inst, inst->requestedOpacity, 0);
        } else if (ImpostorStage(inst, drawList, options)) {
            return 0;
        }
    }
    if (s_update.immediate && inst->requestedOpacity != inst->appliedOpacity)
        ModelSetOpacityInternal(inst, inst->requestedOpacity, 0);
    ModelUpdateDetail(inst, options);
    if (inst->flags & ANIMATED_BITS) {
        GrTransSave(GR_TRANS_MODEL);
        // A time-only update returns from the core before posing or drawing, so it needs no frame.
        if (drawList) ModelSetRootFrame(inst, 1);
        const u32 result = ModelUpdateCore(inst, t, drawList, options);
        GrTransRestore(GR_TRANS_MODEL, 1);
        return result;
    }
    if (drawList) AppendStatic(inst, drawList);
    return 0;
}

// Advances the animation, settles opacity, appends, poses and then updates effects and children.
// The returned flags tell UpdateChildren whether a child is still busy.
u32 ModelUpdateCore(CModelInstance* inst, i32 ticks, Array<HGrModel>* list, u32 options) {
    // Comes before the early return so that sounds follow a model that has nothing to animate.
    if (inst->flags & MODEL_FLAG_SOUNDS_PLAYING) ModelUpdateSoundPositions(inst);
    if (!(inst->flags & MODEL_FLAG_CONTENT) || !(inst->flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_ANIMATED))) {
        if (list) {
            SetTransform0(inst);
            AppendOwn(inst, list);
        }
        return inst->flags;
    }
    // Cleared only when drawing: a time-only update leaves the bit set for the next drawing one.
    // Later steps set it again when more work remains.
    if (list) inst->flags &= ~u32{MODEL_FLAG_CHANGED};
    const float weight = ModelAdvanceAnimation(inst, ticks);
    // The animation is over. Emission stops, and while particles have life left the bit is set
    // again to keep the child linked; at 0 the clear bit reaches UpdateChildren, which unlinks it.
    if ((inst->flags & MODEL_FLAG_AUTO_UNLINK) && !(inst->flags & MODEL_FLAG_CHANGED)) {
        if (ModelStopEmittersInternal(inst, 1) <= 0.0f) return inst->flags;
        inst->flags |= MODEL_FLAG_CHANGED;
    }
    if (!list) return inst->flags;

    const i32 clock = i32(s_update.clock);
    // Textures ready at the first look cause no fade. If they were late, MODEL_DETAIL_FADE_PENDING
    // is already set and the fade starts at the clock of the update that finds them ready.
    if (!(inst->detailFlags & MODEL_DETAIL_TEXTURES_READY)) {
        if (ModelMaterialsReady(inst)) {
            inst->detailFlags |= MODEL_DETAIL_TEXTURES_READY;
            inst->fadeInStart = clock;
        } else {
            inst->detailFlags |= MODEL_DETAIL_FADE_PENDING;
        }
        inst->flags |= MODEL_FLAG_TEXTURES_EXAMINED;
    }
    if (inst->fadeInStart != 0 && (inst->detailFlags & MODEL_DETAIL_FADE_PENDING)) {
        float v = float(inst->requestedOpacity) / 255.0f;
        // Subtracted as unsigned to survive the clock's wrap: from 0x7FFFFFF0 to 0x80000010 is 32
        // ticks, though the second value is negative as i32.
        const i32 elapsed = i32(u32(clock) - u32(inst->fadeInStart));
        // On the update that starts the fade elapsed is 0, so the opacity asked for is 0; it then
        // rises towards the requested value.
        if (elapsed < MODEL_FADE_IN_TICKS)
            v *= float(elapsed) * MODEL_FADE_IN_RATE;
        else
            inst->detailFlags &= ~u32{MODEL_DETAIL_FADE_PENDING};
        ModelSetOpacityInternal(inst, u32(std::fmax(v * 255.0f, 0.0f)), 0);
    } else if (inst->requestedOpacity != inst->appliedOpacity && !(inst->flags & MODEL_FLAG_HAS_IMPOSTOR)) {
        ModelSetOpacityInternal(inst, inst->requestedOpacity, 0);
    }
    // Own models go in before UpdateChildren runs, so a parent precedes its children in the list.
    if (!(options & MODEL_UPDATE_NO_DRAW) && (inst->detailFlags & MODEL_DETAIL_TEXTURES_READY)) AppendOwn(inst, list);
    ModelEvaluatePose(inst, weight);
    inst->flags |= MODEL_FLAG_POSED;
    ModelUpdateEffects(inst, ticks, options);
    if (inst->linkedChildCount) UpdateChildren(inst, ticks, list, options);
    // Read after UpdateChildren, which may have set MODEL_FLAG_CHANGED on this instance.
    return inst->flags;
}

void ModelUpdateSoundPositions(CModelInstance* inst) {
    // Cleared first; UpdateSoundList sets it again for each sound that still accepts a position,
    // so the calls cease once both lists are empty.
    inst->flags &= ~u32{MODEL_FLAG_SOUNDS_PLAYING};
    UpdateSoundList(inst, &inst->sequenceSounds);
    UpdateSoundList(inst, &inst->ambientSounds);
}

// Takes the maximum over the model and, by recursion, its linked children. With stop 0 it changes
// nothing and just reports the remaining life; without clouds the answer is 0.
float ModelStopEmittersInternal(CModelInstance* inst, u32 stop) {
    if (stop) inst->flags |= MODEL_FLAG_EMITTERS_STOPPED;
    float life = 0.0f;
    for (const ModelEmitter& e : inst->emitters) {
        if (!e.cloud) continue;
        life = std::fmax(life, stop ? GrCloudClearEmitters(e.cloud) : GrCloudGetRemainingLife(e.cloud));
    }
    for (ModelLinkLocation& l : inst->linkLocations)
        for (CModelInstance* c : l.children) life = std::fmax(life, ModelStopEmittersInternal(c, stop));
    return life;
}

float ModelStopEmitters(HModel model, u32 stop) {
    return ModelStopEmittersInternal(ModelFromHandle(model), stop);
}

void ModelAnimResetForTests() {
    // Also returns the view stack to one entry and clears the nesting counts, so unpaired calls do
    // not leak into the next test.
    s_update = UpdateState{};
    ModelSeqResetForTests();
    ModelApiResetForTests();
}
