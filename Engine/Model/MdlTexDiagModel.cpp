// The material view and the diagnostic model of an instance, and the display geometry kept with the
// model data (see MdlTexDiag.h).
#include <bit>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlTexDiag.h"
#include "Engine/Model/MdlTexInternal.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"

namespace {

// Gives an instance its two diagnostic looks: a material view laid over its render model, and a
// second model, diagModel, built from a display kind. The kind is stored in look.diagnostic[1],
// BuildDisplay turns it into a model, and BuildDiagnostic attaches that model to the instance.
// Geometry derived from the collision stream or the meshes is kept on the model data and reused by
// later displays, while the bound, light and sound shapes are built anew for each display. An old
// diagModel has to be closed before another is built. The stored kinds let ModelRebuildDiagnostic
// bring both looks back.
constexpr u32 ADOPT_BOTH = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
constexpr u32 WHITE = 0xFFFFFFFF;
constexpr u32 ROUND_SEGMENTS = 30;
constexpr u32 BOUND_COLOR = 0x80808080;
constexpr u32 LIGHT_COLOR = 0xA8FFFF00, LIGHT_MATERIAL_FLAGS = 256;
constexpr float LIGHT_RADIUS = 100.0f, LIGHT_LOW = -5000.0f, LIGHT_HIGH = 5000.0f;
constexpr u32 SOUND_BOX_COLOR = 0xA80000FF, SOUND_BOX_FLAGS = 384;
constexpr u32 SOUND_RANGE_COLOR = 0x7F00FF00, SOUND_RANGE_FLAGS = 320;
constexpr float SOUND_BOX_HALF = 5.0f, SOUND_RANGE_DEPTH = 50.0f;
// A sound without a radius of its own carries this far.
constexpr float SOUND_DEFAULT_RADIUS = 1080.0f;

// Allocates the record on first call. Code that reads data->diag directly relies on an Ensure
// function having come through here first.
ModelDiagGeometry* Geometry(CModelData* d) {
    if (!d->diag) d->diag = new ModelDiagGeometry;
    return d->diag;
}

// A geoset that takes copies of both arrays; nothing for an empty list.
HGrGeoset Adopt(u32 format, u32 floatsPerVertex, const std::vector<float>& v, const std::vector<u16>& idx) {
    // Callers store or test this null, so an empty list costs no allocation and yields no part.
    if (idx.empty()) return nullptr;
    // The vectors free their own memory, so the geoset is given separate blocks to adopt; that is
    // why nothing here frees them.
    void* vb = MEM_ALLOC(u32(v.size() * sizeof(float)), 0);
    std::memcpy(vb, v.data(), v.size() * sizeof(float));
    auto* ib = static_cast<u16*>(MEM_ALLOC(u32(idx.size() * sizeof(u16)), 0));
    std::memcpy(ib, idx.data(), idx.size() * sizeof(u16));
    // The vertex count comes from the float count: 48 floats at 8 per vertex are 6 vertices.
    return GrGeosetCreate(u32(v.size() / floatsPerVertex), format, vb, u32(idx.size()), ib, ADOPT_BOTH);
}

// The collision stream's hull and shape chunks, read once per model data.
struct CollisionLists {
    // One entry per hull in both arrays: its flags word and its number of planes. The planes of
    // all hulls lie end to end in the hulls array.
    Array<u32> codes{16}, counts{16};
    Array<ModelCollisionRecord> hulls{64}, shapes{64};
};

// A file that cannot be opened or read leaves the lists empty, which the makers turn into no
// geometry rather than an error.
void ReadCollision(const CModelAnim* a, CollisionLists* out) {
    HFile f = ModelOpenCollision(a->name, nullptr);
    if (!f) return;
    u32 size = 0;
    if (const void* bytes = FileReadData(f, &size)) {
        // Both readers work on the same bytes, so they must run before FileFreeData.
        ModelReadCollisionShapesBytes(bytes, size, &out->codes, &out->counts, &out->hulls);
        ModelReadCollisionDataBytes(bytes, size, nullptr, nullptr, &out->shapes, nullptr);
        FileFreeData(f, bytes);
    }
    HandleClose(f);
}

// Hulls that are refused or enclose nothing get no entry, so an index into g->hulls is not a hull
// number of the stream. Only refused ones are counted for the log.
void MakeHulls(ModelDiagGeometry* g, const CollisionLists& c, const char16_t* name) {
    u32 at = 0, refused = 0;
    std::vector<float> planes, vertices;
    std::vector<u16> indices;
    for (u32 h = 0; h < c.codes.Count(); ++h) {
        const u32 n = c.counts[h];
        planes.clear();
        // The record words hold float bit patterns, so they are reinterpreted, not converted.
        for (u32 i = 0; i < n; ++i)
            for (u32 w = 0; w < 4; ++w) planes.push_back(std::bit_cast<float>(c.hulls[at + i].words[w]));
        // Advances before the hull can be refused, so that a skipped hull does not shift the
        // planes of the next. With counts 6 and 8, the second hull reads records 6 to 13.
        at += n;
        // MdlTexHullSolid appends, so without clearing, a hull would also contain the ones before
        // it.
        vertices.clear();
        indices.clear();
        if (MdlTexHullSolid(planes.data(), n, &vertices, &indices) != MDL_HULL_OK) {
            ++refused;
            continue;
        }
        if (HGrGeoset geoset = Adopt(MDL_DIAG_HULL_FORMAT, MDL_DIAG_HULL_FLOATS, vertices, indices)) {
            // The two lists grow together, because AddHulls pairs them by index.
            g->hulls.push_back(geoset);
            g->hullColors.push_back(MdlTexHullColor(c.codes[h]));
        }
    }
    if (refused)
        LogPrintA(2,
                  "Model: %u collision hulls of '%S' skipped (a plane not of unit length, or over %u planes)",
                  refused, name, MDL_DIAG_HULL_PLANES_MAX);
}

void MakeShapes(ModelDiagGeometry* g, const CollisionLists& c, const char16_t* name) {
    MdlDiagQuads markers[3], shapes[2];
    // An open segment only ends the walk early; the quads gathered up to there are still shown.
    if (!MdlTexShapeWalk(c.shapes.Data(), c.shapes.Count(), markers, shapes))
        LogPrintA(2, "Model: collision shapes of '%S' end in an open segment", name);
    u32 dropped = 0;
    for (u32 i = 0; i < 3; ++i) {
        g->markers[i] = Adopt(MDL_DIAG_SHAPE_FORMAT, 3, markers[i].vertices, markers[i].indices);
        dropped += markers[i].dropped;
    }
    for (u32 i = 0; i < 2; ++i)
        g->shapes[i] = Adopt(MDL_DIAG_SHAPE_FORMAT, 3, shapes[i].vertices, shapes[i].indices);
    if (dropped)
        LogPrintA(2, "Model: %u collision shapes of '%S' beyond %u not shown", dropped, name,
                  MDL_DIAG_QUADS_MAX);
}

// Hulls and shapes have separate flags, so a model shown with both reads its collision file twice,
// once for each half, and not again after that.
void EnsureCollision(CModelInstance* inst, bool hulls) {
    ModelDiagGeometry* g = Geometry(inst->data);
    if (hulls ? g->hullsMade : g->shapesMade) return;
    CollisionLists c;
    ReadCollision(inst->anim, &c);
    if (hulls) {
        // Set whatever the file yields, so a model without collision data is not read again on
        // every display.
        g->hullsMade = true;
        MakeHulls(g, c, inst->anim->name);
    } else {
        g->shapesMade = true;
        MakeShapes(g, c, inst->anim->name);
    }
}

// Takes the group and bone tables of the mesh record itself, so that the index words kept in the
// copied vertices still select the same bones. The arrays belong to vectors, so no adopt flag is
// passed.
HGrGeoset MakeSkinned(const u8* record, const MdlDiagMesh& m) {
    if (m.indices.empty()) return nullptr;
    std::vector<u32> groups, bones;
    ModelMeshTables(record, &groups, &bones);
    return GrGeosetCreateEx(m.vertexCount, m.format, m.vertices.data(), u32(m.indices.size()),
                            m.indices.data(), u32(groups.size()), groups.empty() ? nullptr : groups.data(),
                            u32(bones.size()), bones.empty() ? nullptr : bones.data(), 0);
}

void EnsureMeshes(CModelData* d) {
    ModelDiagGeometry* g = Geometry(d);
    if (g->meshesMade) return;
    g->meshesMade = true;
    // Filled with nulls first so that entry i stays mesh i even when meshes are skipped;
    // MeshCopies uses the index as a part number.
    g->normals.assign(d->meshes.count, nullptr);
    g->boneColors.assign(d->meshes.count, nullptr);
    u32 dropped = 0;
    for (u32 i = 0; i < d->meshes.count && i < d->geosets[0].size(); ++i) {
        // A mesh the build refused has no geoset, and gets no copies either.
        if (!d->geosets[0][i]) continue;
        const u8* h = d->meshes.records[i];
        MdlDiagMesh m;
        if (MdlTexNormalLines(h, &m)) g->normals[i] = MakeSkinned(h, m);
        // Added up before MdlTexBoneCopy reuses m for the second copy.
        dropped += m.dropped;
        if (MdlTexBoneCopy(h, &m)) g->boneColors[i] = MakeSkinned(h, m);
    }
    if (dropped)
        LogPrintA(2, "Model: %u normal lines beyond %u per mesh not shown", dropped, MDL_DIAG_LINES_MAX);
}

// Null entries are normal in the per-mesh lists and are passed over.
void CloseAll(std::vector<HGrGeoset>* list) {
    for (HGrGeoset h : *list)
        if (h) HandleClose(h);
    list->clear();
}

// One part of the diagnostic model.
struct Part {
    // Borrowed: a part closes nothing, and whoever created the geometry still has to release it.
    HandleRecord* geometry;
    // Null leaves the part with the material the new model gave it.
    HGrMaterial material;
    u32 color;
};

// Entry i of the list becomes part i of the model. An empty list gives null, which ends up as the
// answer 0 of BuildDiagnostic.
HGrModel MakeModel(const std::vector<Part>& parts) {
    if (parts.empty()) return nullptr;
    std::vector<HandleRecord*> geometry;
    for (const Part& p : parts) geometry.push_back(p.geometry);
    HGrModel model = GrModelCreate(u32(geometry.size()), geometry.data());
    for (u32 i = 0; i < parts.size(); ++i) {
        if (parts[i].material) GrModelSetPartMaterial(model, i, parts[i].material);
        GrModelSetPartColor(model, i, &parts[i].color);
    }
    return model;
}

// All hulls share the flat material, so only the part colour tells them apart.
void AddHulls(CModelInstance* inst, std::vector<Part>* parts) {
    EnsureCollision(inst, true);
    const ModelDiagGeometry* g = inst->data->diag;
    for (size_t i = 0; i < g->hulls.size(); ++i)
        parts->push_back({g->hulls[i], MdlMatDefault(MDL_MAT_FLAT), g->hullColors[i]});
}

void AddShapes(CModelInstance* inst, std::vector<Part>* parts) {
    // The model's own meshes come first, in the blue marker material, so the collision quads are
    // seen against them.
    for (HGrGeoset m : inst->data->geosets[0])
        if (m) parts->push_back({m, MdlMatDefault(MDL_MAT_BLUE_MARKER), WHITE});
    EnsureCollision(inst, false);
    const ModelDiagGeometry* g = inst->data->diag;
    // In the order of MdlTexShapeWalk's output: red for kind byte 0, green for the others.
    const u32 materials[2] = {MDL_MAT_RED_MARKER, MDL_MAT_GREEN_MARKER};
    for (u32 i = 0; i < 2; ++i)
        if (g->shapes[i]) parts->push_back({g->shapes[i], MdlMatDefault(materials[i]), WHITE});
}

HGrModel Markers(CModelInstance* inst) {
    EnsureCollision(inst, false);
    const ModelDiagGeometry* g = inst->data->diag;
    // Matches the order of the marker lists: red for segments of kind byte 0, green for other
    // segments, white for points.
    const u32 materials[3] = {MDL_MAT_RED, MDL_MAT_GREEN, MDL_MAT_WHITE};
    std::vector<Part> parts;
    for (u32 i = 0; i < 3; ++i)
        if (g->markers[i]) parts.push_back({g->markers[i], MdlMatDefault(materials[i]), WHITE});
    return MakeModel(parts);
}

// The render model again, with each mesh that has positions drawn by its copy.
HGrModel MeshCopies(CModelInstance* inst, bool bones) {
    if (!inst->renderModel) return nullptr;
    CModelData* d = inst->data;
    EnsureMeshes(d);
    // Working on a clone leaves the render model untouched, and parts without a copy keep their
    // geometry and material.
    HGrModel model = GrModelClone(inst->renderModel);
    const std::vector<HGrGeoset>& copies = bones ? d->diag->boneColors : d->diag->normals;
    HGrMaterial material = MdlMatDefault(bones ? MDL_MAT_FALLBACK : MDL_MAT_WHITE_B);
    for (u32 i = 0; i < copies.size(); ++i) {
        if (!copies[i]) continue;
        // Mesh i is part i, because the meshes are the first parts of the render model.
        GrModelSetPartGeoset(model, i, copies[i]);
        GrModelSetPartMaterial(model, i, material);
    }
    // Set only for these cloned displays; MdlTexSetDebugDisplay clears it when it closes the
    // model.
    inst->flags |= MODEL_FLAG_DIAG_FOLLOWS;
    return model;
}

HGrModel Bound(const CModelAnim* a, u32 set) {
    float heights[2];
    MdlTexBoundHeights(a->bounds[set], heights);
    const float centre[2] = {0, 0};
    HGrMaterial material = GrBuildColorMaterialDefault(BOUND_COLOR);
    HGrModel model = GrBuildRoundModel(centre, heights, a->bounds[set][0], ROUND_SEGMENTS, material);
    // The model has to hold its own reference to the material by now, as this gives up the local
    // one.
    HandleClose(material);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    ModelSetRenderTransform(model, 0, identity);
    return model;
}

// The light count only decides whether there is a display: however many lights there are, the
// result is one round shape of radius 100 about the origin, from -5000 to 5000.
HGrModel Lights(const CModelData* d) {
    if (!d->lightCount) return nullptr;
    const float centre[2] = {0, 0}, heights[2] = {LIGHT_LOW, LIGHT_HIGH};
    HGrMaterial material = GrBuildColorMaterial(LIGHT_COLOR, LIGHT_MATERIAL_FLAGS, 0);
    HGrModel model = GrBuildRoundModel(centre, heights, LIGHT_RADIUS, ROUND_SEGMENTS, material);
    HandleClose(material);
    return model;
}

HGrModel Sounds(const CModelAnim* a) {
    if (!a->soundEventCount) return nullptr;
    HGrMaterial box = GrBuildColorMaterial(SOUND_BOX_COLOR, SOUND_BOX_FLAGS, 0);
    HGrMaterial range = GrBuildColorMaterial(SOUND_RANGE_COLOR, SOUND_RANGE_FLAGS, 0);
    // The sound block starts with one index entry per event, and the event records follow them.
    // The widening to size_t keeps the product from wrapping at 32 bits.
    const u8* events = a->sounds.data() + size_t{a->soundEventCount} * MDL_SOUND_EVENT_INDEX_BYTES;
    std::vector<Part> parts;
    for (u32 e = 0; e < a->soundEventCount; ++e) {
        const u8* ev = events + size_t{e} * MDL_SOUND_EVENT_RECORD_BYTES;
        float p[3];
        // Coordinates are signed 16-bit values, and the cast restores the sign before the
        // conversion: 0xFFF6 becomes -10, not 65526.
        for (u32 i = 0; i < 3; ++i) p[i] = float(i16(LeRead16(ev + MDL_SOUND_EVENT_OFF_POSITION + 2 * i)));
        const float radius = LeReadF32(ev + MDL_SOUND_EVENT_OFF_PARAMETER);
        const float lo[3] = {p[0] - SOUND_BOX_HALF, p[1] - SOUND_BOX_HALF, p[2] - SOUND_BOX_HALF};
        const float hi[3] = {p[0] + SOUND_BOX_HALF, p[1] + SOUND_BOX_HALF, p[2] + SOUND_BOX_HALF};
        // For an event at height 30 the range shape spans 30 down to -20, while the box around the
        // point spans 25 to 35.
        const float heights[2] = {p[2], p[2] - SOUND_RANGE_DEPTH};
        parts.push_back({GrBuildBoxGeoset(lo, hi), box, SOUND_BOX_COLOR});
        parts.push_back(
            {GrBuildRoundGeoset(p, heights, radius == 0.0f ? SOUND_DEFAULT_RADIUS : radius, ROUND_SEGMENTS),
             range, SOUND_RANGE_COLOR});
    }
    HGrModel model = MakeModel(parts);
    // The geosets were created just for this model, unlike the cached ones of the other displays,
    // so the local references are dropped once it is built.
    for (const Part& part : parts) HandleClose(part.geometry);
    HandleClose(box);
    HandleClose(range);
    return model;
}

HGrModel BuildDisplay(CModelInstance* inst, u32 kind) {
    // Must come before any MdlMatDefault call below, which hands out the shared default materials.
    MdlTexDefaultsEnsure();
    std::vector<Part> parts;
    switch (kind) {
        case MDL_DISPLAY_HULLS:
            AddHulls(inst, &parts);
            return MakeModel(parts);
        case MDL_DISPLAY_SHAPES:
            AddShapes(inst, &parts);
            return MakeModel(parts);
        case MDL_DISPLAY_SHAPES_HULLS:
            AddShapes(inst, &parts);
            AddHulls(inst, &parts);
            return MakeModel(parts);
        case MDL_DISPLAY_MARKERS:
            return Markers(inst);
        case MDL_DISPLAY_NORMALS:
        case MDL_DISPLAY_BONES:
            return MeshCopies(inst, kind == MDL_DISPLAY_BONES);
        case MDL_DISPLAY_BOUND0:
        case MDL_DISPLAY_BOUND1:
            // The kind doubles as the index of the bound set: 7 gives set 0 and 8 gives set 1.
            return Bound(inst->anim, kind - MDL_DISPLAY_BOUND0);
        case MDL_DISPLAY_LIGHTS:
            return Lights(inst->data);
        case MDL_DISPLAY_SOUNDS:
            return Sounds(inst->anim);
        default:
            return nullptr;
    }
}

// Answers 0 both for an unknown kind and for a display with nothing to draw; diagModel then stays
// null while the kind remains stored.
u32 BuildDiagnostic(CModelInstance* inst) {
    // Whoever drops the model closes the old one first: two would leak one.
    ASSERT(!inst->diagModel);
    HGrModel model = BuildDisplay(inst, inst->look.diagnostic[1]);
    if (!model) return 0;
    inst->diagModel = model;
    GrModelSetDebugId(model, FileNameToId(inst->anim->name) | MDL_DIAG_DEBUG_ID);
    // Puts the diagnostic model in the same layer as the render model it accompanies.
    if (inst->renderModel) GrModelSetLayer(model, GrModelFromHandle(inst->renderModel)->layer);
    inst->flags |= MODEL_FLAG_CHANGED;
    return 1;
}

// Looks the set up under the view's key; the complexity view colours the tinted parts.
void ApplyMaterialView(CModelInstance* inst, u32 kind) {
    // Cleared before the lookup, which is handed these flags, and set again only once the parts
    // are coloured. An early return below therefore leaves it clear.
    if (kind == MDL_VIEW_COMPLEXITY) inst->flags &= ~u32{MDL_INST_TINT};
    CModelData* d = inst->data;
    // Without a build there are no parts and no prepared textures to key a set by.
    if (!(inst->flags & MODEL_FLAG_CONTENT) || !d->built || !inst->renderModel) return;
    const u32 key = kind == MDL_VIEW_MIP_LEVEL    ? MDL_KEY_MIP_LEVEL
                    : kind == MDL_VIEW_COMPLEXITY ? MDL_KEY_COMPLEXITY
                                                  : inst->look.variants;
    ModelMaterialSetLookup(d, key, inst->look.slots, MdlTexProjectionSlot(d, inst->anim), &inst->look.set,
                           &inst->flags);
    if (kind == MDL_VIEW_COMPLEXITY) {
        // Every kind of part counts towards the colour, including those that are not coloured
        // themselves.
        const u32 total =
            d->meshes.count + d->emitterCount + d->cloths.count + d->lightningCount + d->streakCount;
        const u32 color = MdlTexComplexityColor(total);
        // Cloth parts follow the meshes and emitters. With 3 meshes, 2 emitters and 4 cloths,
        // parts 0 to 2 and 5 to 8 are coloured, and emitter parts 3 and 4 are left alone.
        const u32 clothStart = d->meshes.count + d->emitterCount;
        for (u32 p = 0; p < d->meshes.count; ++p) GrModelSetPartColor(inst->renderModel, p, &color);
        for (u32 p = clothStart; p < clothStart + d->cloths.count; ++p)
            GrModelSetPartColor(inst->renderModel, p, &color);
        inst->flags |= MDL_INST_TINT;
    }
}

}  // namespace

void MdlTexDiagRelease(CModelData* data) {
    ModelDiagGeometry* g = data->diag;
    if (!g) return;
    CloseAll(&g->hulls);
    for (HGrGeoset& h : g->shapes) HandleCloseSafe(h);
    for (HGrGeoset& h : g->markers) HandleCloseSafe(h);
    CloseAll(&g->normals);
    CloseAll(&g->boneColors);
    delete g;
    // Nulled so that a second release does nothing and a later Geometry call starts afresh.
    data->diag = nullptr;
}

// An unknown kind is refused before anything changes. A known one is stored even if
// ApplyMaterialView returned early for lack of content, so ModelRebuildDiagnostic can apply it
// later.
u32 MdlTexSetDebugMaterial(CModelInstance* inst, u32 kind) {
    if (kind > MDL_VIEW_COMPLEXITY) return 0;
    ApplyMaterialView(inst, kind);
    inst->look.diagnostic[0] = kind;
    // Comes after the lookup, which has just chosen the material set in look.set.
    ModelAssignMaterials(inst);
    return 1;
}

// Switching to MDL_DISPLAY_NONE closes the current model and answers 0, so 0 does not by itself
// mean failure.
u32 MdlTexSetDebugDisplay(CModelInstance* inst, u32 kind) {
    if (inst->diagModel && inst->look.diagnostic[1]) {
        HandleClose(inst->diagModel);
        inst->diagModel = nullptr;
        inst->flags &= ~u32{MODEL_FLAG_DIAG_FOLLOWS};
    }
    // Stored before the build, because BuildDiagnostic takes the kind from here and not as an
    // argument.
    inst->look.diagnostic[1] = kind;
    return BuildDiagnostic(inst);
}

// Expects diagModel to be null already, since BuildDiagnostic asserts it.
void ModelRebuildDiagnostic(CModelInstance* inst) {
    // The material view outlives the rebuild as the display does.
    if (inst->look.diagnostic[0]) {
        ApplyMaterialView(inst, inst->look.diagnostic[0]);
        ModelAssignMaterials(inst);
    }
    // Runs after the material view, because the normal and bone displays clone the render model as
    // it stands at that moment.
    if (inst->look.diagnostic[1]) BuildDiagnostic(inst);
}

u32 ModelSetDebugMaterial(HModel model, u32 kind) {
    return MdlTexSetDebugMaterial(ModelFromHandle(model), kind);
}

u32 ModelSetDebugDisplay(HModel model, u32 kind) {
    return MdlTexSetDebugDisplay(ModelFromHandle(model), kind);
}
