/*
 * Keeps models made of parts, each pairing geometry with a material, and a combiner that turns the
 * model's transforms into one matrix per section. Creation fills the parts first, then builds the
 * combiner from them and wraps the model in a handle. Setting a transform only writes a slot and
 * marks the combiner dirty; section matrix reads, ray tests and back-end callbacks run it when
 * needed. Geometry, material, light zone and view changes demand that the model is not queued for
 * render. The back-end callbacks find a model by its id and mostly answer through scratch arrays
 * shared by all models.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 MODEL_KEY = HandleKey("grmd");
constexpr u32 GEOMETRY_KEY = HandleKey("grgm");
// Bad transforms past this many in the process are replaced without a word.
constexpr u32 BAD_TRANSFORMS_LOGGED = 8;
// Each translation component must be below this in magnitude, or BadTransform rejects the whole
// record.
constexpr float TRANSLATION_LIMIT = 1000000.0f;
// A direction this far from unit length (squared) is a caller's mistake.
constexpr float UNIT_TOLERANCE = 0.02f;
// Parts whose program has this flag are passed over by GrModelIntersectRay when bit 0 of its flags
// is set.
constexpr u32 PROGRAM_TRANSLUCENT = 0x4000000;
// SizeTexTransforms counts a material towards the second texture-transform list when its program
// has this flag.
constexpr u32 PROGRAM_SECOND_TEX_TRANSFORMS = 0x4000;

// Counts across all models, including bad transforms past the logging limit.
u32 s_badTransforms = 0;
u32 s_live = 0;
// The callbacks' scratch arrays: each grows only and stays valid until its callback runs again.
Array<float> s_scratch4x4{64};
Array<float> s_scratch2x2{16};
Array<float> s_scratchTex{64};
Array<float> s_scratch3x4{64};

// Called before geometry, material, light zone or view changes. Visibility, colour, constant and
// transform setters do not call it.
void AssertNotQueued(const CGrModel* m) {
    ASSERT_MSG(m->queueCount == 0, "GrModel: changed while queued for render");
}

// The cast relies on the id kind given to the lookup, and callers use the result without a null
// test, so the id must belong to a live model.
CGrModel* ModelFromId(u32 id) {
    return static_cast<CGrModel*>(GrIdLookup(GR_ID_MODEL, id));
}

// A "grgm" handle's object: a geoset or dynamic geometry.
GrIdObject* GeometryFromHandle(HandleRecord* handle) {
    // The cast gives null for an object of another class, and the assertion tests for that before
    // it calls Type().
    auto* g = dynamic_cast<GrIdObject*>(HandleGetObject(handle, GEOMETRY_KEY));
    ASSERT_MSG(g && (g->Type() == GR_ID_GEOSET || g->Type() == GR_ID_DYNASET), "GrModel: not geometry");
    return g;
}

// Releases geoset and geosetRay separately because TakeGeometry takes a reference for each, even
// though both point to the same object. The ids in the part keep their old values until
// TakeGeometry writes new ones.
void DropGeometry(GrModelPart& p) {
    if (p.dynamic) p.dynamic->Release();
    if (p.geoset) p.geoset->Release();
    if (p.geosetRay) p.geosetRay->Release();
    p.dynamic = nullptr;
    p.geoset = p.geosetRay = nullptr;
}

// Overwrites the part's pointers without releasing them, so a part that already has geometry must
// go through DropGeometry first. The references taken here are the part's own; the caller keeps
// its reference to g.
void TakeGeometry(GrModelPart& p, GrIdObject* g) {
    if (g->Type() == GR_ID_GEOSET) {
        auto* geoset = static_cast<CGrGeoset*>(g);
        // One reference for geoset and one for geosetRay, matching the two releases in
        // DropGeometry.
        geoset->AddRef();
        geoset->AddRef();
        p.geoset = p.geosetRay = geoset;
        p.dynasetId = GR_ID_NONE;
        GrGeosetGetIds(geoset, &p.geosetId, &p.vertexDataId);
    } else {
        auto* dyn = dynamic_cast<CGrDynGeometry*>(g);
        ASSERT_MSG(dyn, "GrModel: not geometry");
        dyn->AddRef();
        p.dynamic = dyn;
        p.dynasetId = dyn->Id();
        // A part has either a dynaset id or geoset ids, so the other kind is reset here. geosetRay
        // stays null for dynamic geometry, which is why ray tests skip such a part.
        p.geosetId = p.vertexDataId = GR_ID_NONE;
    }
}

// The part keeps copies of the material's program, texture set, flags and sort value, so they are
// as fresh as the last call of this function for that part.
void DescribeInto(GrModelPart& p, HandleObject* material) {
    u32 sort = 0;
    GrMaterialDescribe(material, &p.stageProgramId, &p.stageProgramFlags, &p.textureSetId, &p.materialFlags, &sort);
    p.bucket = sort;
}

// A list that is long enough is left alone, so texture transforms set earlier stay in place when a
// new material needs fewer.
void GrowZeroed(Array<GrMatrixRecord>& list, u32 count) {
    if (list.Count() < count) list.SetCount(count, true);
}

void SetMaterial(CGrModel* m, u32 part, HandleObject* material) {
    AssertNotQueued(m);
    ASSERT(part < m->parts.Count());
    GrModelPart& p = m->parts[part];
    // The new reference comes before the release, so setting the material the part already has
    // cannot destroy it in between.
    material->AddRef();
    if (p.material) p.material->Release();
    p.material = material;
    DescribeInto(p, material);
    const u32 n = GrMaterialGetTexTransformCount(material);
    GrowZeroed(m->texTransforms, n);
    GrowZeroed(m->texTransforms2, n);
    GrIdRelease(GR_ID_MODEL, m->Id());
}

// New geometry can change the sections, so the combiner is built again from the parts. The
// transforms are saved before the build and put back after it, which keeps a model's placement
// across a geometry change. Callers finish swapping geometry before this runs.
void Rebuild(CGrModel* m) {
    const Array<GrMatrixRecord>& saved = GrCombinerSaveTransforms(&m->combiner);
    GrCombinerBuild(&m->combiner, m->parts.Count(), m->parts.Data());
    GrCombinerRestoreTransforms(&m->combiner, saved.Data(), saved.Count());
    GrIdRelease(GR_ID_MODEL, m->Id());
}

// Must run before section matrices or part bounds are read, as StoreTransform leaves both out of
// date until the combiner runs.
void RunIfDirty(CGrModel* m) {
    if (m->combiner.dirty) GrCombinerRun(&m->combiner, m->parts.Count(), m->parts.Data(), m->debugId);
}

// The lists are made with the first constant: most models never get one.
void SyncConstants(CGrModel* m, u32 part) {
    // The part holds a bare pointer into the model's vector, so this has to follow every change to
    // that part's list. With no lists made yet, the part gets null and zero.
    const bool listed = part < m->constants.size();
    m->parts[part].constants = listed ? m->constants[part].data() : nullptr;
    m->parts[part].constantCount = listed ? u32(m->constants[part].size()) : 0;
}

// Parts as creation leaves them before geometry: ids none, white, visible, no snapshot yet.
CGrModel* NewModel(u32 partCount) {
    // Make zero-fills the parts, so their geometry and material pointers start null, and only
    // fields whose start value is not simply zero need setting here.
    auto* m = new CGrModel;
    m->parts.Make(partCount);
    for (u32 i = 0; i < partCount; ++i) {
        GrModelPart& p = m->parts[i];
        p.modelId = m->Id();
        p.partIndex = i;
        p.dynasetId = p.geosetId = p.vertexDataId = GR_ID_NONE;
        p.viewSnapshotId = GR_ID_NONE;
        p.color = 0xFFFFFFFF;
        p.visible = 1;
    }
    return m;
}

// The texture-transform lists sized from the parts' materials.
void SizeTexTransforms(CGrModel* m) {
    // The lists are shared by the parts, so each is sized by the largest need, not the sum. With
    // materials of 2 and 3 transforms, of which only the first has the second-transform flag, the
    // main list gets 3 entries and the second list 2.
    u32 second = 0, all = 0;
    for (const GrModelPart& p : m->parts) {
        if (!p.material) continue;
        const u32 n = GrMaterialGetTexTransformCount(p.material);
        all = n > all ? n : all;
        if ((p.stageProgramFlags & PROGRAM_SECOND_TEX_TRANSFORMS) && n > second) second = n;
    }
    m->texTransforms2.SetCount(second, true);
    m->texTransforms.SetCount(all, true);
}

HGrModel MakeHandle(CGrModel* m) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(m, "HGrModel", MODEL_KEY);
}

bool BadTransform(const GrMatrixRecord& r) {
    for (u32 row = 0; row < 3; ++row) {
        const float* v = r.m + 4 * row;
        const float len = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Catches NaN and infinity, and also finite values whose square overflows a float: 1e20
        // squared is 1e40, beyond the float range. A row of zeros passes.
        if (!std::isfinite(len)) return true;
        // Written as a negated less-than so that a NaN translation counts as bad too.
        if (!(std::fabs(v[3]) < TRANSLATION_LIMIT)) return true;
    }
    return false;
}

void StoreTransform(CGrModel* m, u32 index, const GrMatrixRecord& record) {
    // The caller's index is a transform number; transformMap turns it into the slot where the
    // combiner keeps that transform among its matrices.
    ASSERT_MSG(index < m->combiner.transformMap.Count(), "GrModel: transform index beyond the transforms");
    m->combiner.slots[m->combiner.transformMap[index]] = record;
    m->combiner.dirty = 1;
}

// Rows (a, b, c, d) of a 4 x 4 matrix for the back-ends' row vectors: the record transposed.
void Write4x4(float* out, const GrMatrixRecord& r) {
    const float* m = r.m;
    // Translation sits in m[3], m[7] and m[11] of the record and lands in elements 12 to 14. The
    // fourth column becomes 0, 0, 0, 1.
    const float rows[16] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, m[3], m[7], m[11], 1};
    std::memcpy(out, rows, sizeof rows);
}

// Only the low 8 bits select the entry, so 0x102 reads entry 2. Callers skip GR_ID_NONE before
// coming here, since its low bits would otherwise be taken as an index.
const GrMatrixRecord& TexEntry(const Array<GrMatrixRecord>& list, u32 index) {
    ASSERT_MSG((index & 0xFF) < list.Count(), "GrModel: texture transform beyond the list");
    return list[index & 0xFF];
}

}  // namespace

CGrModel::CGrModel() {
    // The id assigned here is what the parts store as modelId and what the back-end callbacks look
    // up.
    GrIdAssign(GR_ID_MODEL, this);
    ++s_live;
}

// A model still queued or cached must not go away, so either count above zero is fatal, with the
// debug id logged first. After that come the references held by the parts, the view and both light
// zones.
CGrModel::~CGrModel() {
    if (queueCount) {
        LogPrintA(2, "Model 0x%x closed while queued for render.\n", debugId);
        FATAL("Model closed while in render queue");
    }
    if (cacheCount) {
        LogPrintA(2, "Model 0x%x closed while cached.\n", debugId);
        FATAL("Model closed while cached");
    }
    for (u32 i = parts.Count(); i-- > 0;) {
        GrModelPart& p = parts[i];
        if (p.material) p.material->Release();
        DropGeometry(p);
    }
    if (view) GrViewSnapshotRelease(view);
    if (lightZone) GrLightZoneRelease(lightZone);
    if (ownLightZone) GrLightZoneRelease(ownLightZone);
    GrCombinerFree(&combiner);
    --s_live;
}

GrModelPartList::~GrModelPartList() {
    // Short lists live inside the object, so only storage that came from the heap is freed.
    if (Data() != m_inline) MemFree(Data());
}

// Works once, on an empty list. With a source the parts are copied byte by byte, pointers included
// and no references added, so the caller must take its own, as GrModelClone does.
void GrModelPartList::Make(u32 count, const GrModelPart* from) {
    ASSERT(IsEmpty() && count <= MEM_MAX_SIZE / sizeof(GrModelPart));
#ifdef QZ_SANITIZE
    // With no inline parts, even a one-part list is a heap block of its own, where a sanitizer can
    // notice accesses past its end.
    constexpr u32 INLINE_PARTS = 0;
#else
    constexpr u32 INLINE_PARTS = sizeof m_inline / sizeof m_inline[0];
#endif
    if (count == 0) return;
    auto* parts = count <= INLINE_PARTS ? m_inline
                                        : static_cast<GrModelPart*>(MEM_ALLOC(u32(sizeof(GrModelPart) * count), 0));
    if (from)
        std::memcpy(static_cast<void*>(parts), from, sizeof(GrModelPart) * count);
    else
        std::memset(static_cast<void*>(parts), 0, sizeof(GrModelPart) * count);
    Place(parts, count);
}

u32 GrModelGetLiveCountForTest() {
    return s_live;
}

CGrModel* GrModelFromHandle(HGrModel model) {
    return static_cast<CGrModel*>(GrIdObjectFromHandle(GR_ID_MODEL, model));
}

HGrModel GrModelCreateForTest(u32 partCount, u32 viewSnapshotId, GrLightZone* zone, GrLightZone* extraZone) {
    CGrModel* m = NewModel(partCount);
    // Colour 0 replaces the white that NewModel sets. No geometry is taken and the combiner is not
    // built for such a model.
    for (GrModelPart& p : m->parts) p.color = 0, p.visible = 1;
    m->handFilled = true;
    m->viewSnapshotId = viewSnapshotId;
    // Held like a model's own zones.
    if (zone) GrLightZoneAddRef(zone);
    if (extraZone) GrLightZoneAddRef(extraZone);
    m->lightZone = zone;
    m->ownLightZone = extraZone;
    return MakeHandle(m);
}

HGrModel GrModelCreate(u32 partCount, HandleRecord* const* geometry) {
    ASSERT(partCount && geometry);
    // Every handle is checked before the model is made; few parts need no heap list.
    constexpr u32 FEW = 8;
    GrIdObject* few[FEW];
    std::vector<GrIdObject*> many(partCount > FEW ? partCount : 0);
    GrIdObject** objects = partCount > FEW ? many.data() : few;
    for (u32 i = 0; i < partCount; ++i) objects[i] = GeometryFromHandle(geometry[i]);
    CGrModel* m = NewModel(partCount);
    for (u32 i = 0; i < partCount; ++i) {
        TakeGeometry(m->parts[i], objects[i]);
        // No material means no DescribeInto call, so these fields get their values here. The
        // program and material flags stay zero from Make.
        m->parts[i].bucket = 1;
        m->parts[i].stageProgramId = m->parts[i].textureSetId = GR_ID_NONE;
    }
    // Reads the geometry from the parts, so it has to come after TakeGeometry has filled every
    // one.
    GrCombinerBuild(&m->combiner, partCount, m->parts.Data());
    return MakeHandle(m);
}

// Each part needs a material, while visible and colors may be null, which leaves the parts visible
// and white.
CGrModel* GrModelNew(u32 partCount, GrIdObject* const* geometry, HandleObject* const* materials, const i32* visible,
                     const u32* colors) {
    ASSERT(partCount && geometry && materials);
    CGrModel* m = NewModel(partCount);
    for (u32 i = 0; i < partCount; ++i) {
        GrModelPart& p = m->parts[i];
        TakeGeometry(p, geometry[i]);
        materials[i]->AddRef();
        p.material = materials[i];
        DescribeInto(p, materials[i]);
        if (visible) p.visible = visible[i];
        if (colors) p.color = colors[i];
    }
    SizeTexTransforms(m);
    GrCombinerBuild(&m->combiner, partCount, m->parts.Data());
    // There is no handle yet, so this reference holds the model for the caller. GrModelMakeHandle
    // gives it up once a handle exists.
    m->AddRef();
    return m;
}

// Works in two passes: the first sums the sources' vertices and indices, the second appends each
// source, with its own placement and texture matrix, into one geoset allocated at exactly that
// size. Source i reads four floats from each of rows0 to rows2 and three from texU and texV. The
// result is a model with a single part.
HGrModel GrModelCreateMerged(u32 count, HandleRecord* const* geosets, HandleRecord* material, const float* rows0,
                             const float* rows1, const float* rows2, const float* texU, const float* texV,
                             u32 streamModes) {
    ASSERT(count && geosets && rows0 && rows1 && rows2 && texU && texV);
    HandleObject* mat = GrMaterialFromHandle(material);
    std::vector<CGrGeoset*> sources(count);
    std::vector<GrMatrixRecord> place(count), tex(count);
    u32 vertices = 0, indices = 0;
    for (u32 i = 0; i < count; ++i) {
        sources[i] = GrGeosetFromHandle(geosets[i]);
        ASSERT_MSG(sources[i]->sectionVertexCounts.Count() <= 1, "GrModel: merged geoset with several sections");
        GrMatrixFromRows(&place[i], rows0 + 4 * i, rows1 + 4 * i, rows2 + 4 * i);
        GrMatrixFrom2D(&tex[i], texU + 3 * i, texV + 3 * i);
        vertices += sources[i]->store->vertexCount;
        indices += GrGeosetGetIndexCount(sources[i]);
    }
    // Each texture-coordinate set has a 4-bit mode, and the highest nonzero one decides how many
    // are read. For 0x120 the top bit is 8, so 8 / 4 + 1 gives 3 fields with modes 0, 2 and 1.
    // Zero is handled apart because __builtin_clz(0) is undefined.
    const u32 fields = streamModes ? (31 - u32(__builtin_clz(streamModes))) / 4 + 1 : 0;
    const u32 materialSets = GrMaterialGetTexCoordSetCount(mat);
    // The larger count is used, so the merged format has room both for the sets the material reads
    // and for those the modes write.
    const u32 sets = materialSets > fields ? materialSets : fields;
    void* dst = nullptr;
    u32 format = 0;
    u16* dstIndices = nullptr;
    CGrGeoset* merged = GrGeosetNewForFill(vertices, sets, indices, &dst, &format, &dstIndices);
    const u32 stride = GrGeosetStride(format);
    u32 vc = 0, ic = 0;
    for (u32 i = 0; i < count; ++i) {
        // GrGeosetAppend advances vc, so the start is kept to find this source's vertices again.
        const u32 first = vc;
        GrGeosetAppend(sources[i], dst, format, dstIndices, &vc, &ic, &place[i], tex[i]);
        void* appended = static_cast<u8*>(dst) + size_t{first} * stride;
        for (u32 f = 0; f < fields; ++f) {
            const u32 mode = (streamModes >> (4 * f)) & 0xF;
            // Mode 1 hands the source's x and y translation to the fill, and mode 2 clears the
            // set. Other modes leave the coordinates as the append wrote them.
            if (mode == 1) GrGeosetFillTexCoords(sources[i], appended, format, stride, place[i].m[3], place[i].m[7], f);
            if (mode == 2) GrGeosetClearTexCoords(sources[i], appended, format, stride, f);
        }
    }
    ASSERT_MSG(vc == vertices && ic == indices, "GrModel: merged counts");
    CGrModel* m = NewModel(1);
    TakeGeometry(m->parts[0], merged);
    merged->Release();  // the part holds it now
    mat->AddRef();
    m->parts[0].material = mat;
    DescribeInto(m->parts[0], mat);
    SizeTexTransforms(m);
    GrCombinerBuild(&m->combiner, 1, m->parts.Data());
    return MakeHandle(m);
}

// Shares geometry, materials, view and light zone with the source by taking new references, but
// copies the transforms, constants and own light zone. The layer and debug id are not carried
// over.
HGrModel GrModelClone(HGrModel model) {
    const CGrModel* s = GrModelFromHandle(model);
    auto* m = new CGrModel;
    GrCombinerCopy(&m->combiner, s->combiner);
    m->texTransforms.Append(s->texTransforms.Data(), s->texTransforms.Count());
    m->texTransforms2.Append(s->texTransforms2.Data(), s->texTransforms2.Count());
    m->parts.Make(s->parts.Count(), s->parts.Data());
    m->constants = s->constants;
    m->handFilled = s->handFilled;
    for (u32 i = 0; i < m->parts.Count(); ++i) {
        GrModelPart& p = m->parts[i];
        // The byte copy still carries the source's model id and its constants pointer. Both must
        // be redirected to the clone, and m->constants has to be filled before SyncConstants takes
        // addresses in it.
        p.modelId = m->Id();
        SyncConstants(m, i);
        if (p.dynamic) p.dynamic->AddRef();
        if (p.geoset) p.geoset->AddRef();
        if (p.geosetRay) p.geosetRay->AddRef();
        if (p.material) p.material->AddRef();
    }
    m->view = s->view;
    m->viewSnapshotId = s->viewSnapshotId;
    if (m->view) GrViewSnapshotAddRef(m->view);
    m->lightZone = s->lightZone;
    if (m->lightZone) GrLightZoneAddRef(m->lightZone);
    if (s->ownLightZone) {
        // A separate copy, so the clone and its source do not share the zone that belongs to one
        // model.
        m->ownLightZone = GrLightZoneCopy(s->ownLightZone);
        GrLightZoneAddRef(m->ownLightZone);
    }
    return MakeHandle(m);
}

// Uses up the reference that GrModelNew gave the caller. The handle is made before the release, so
// the model is held throughout; the caller must not release it again.
HGrModel GrModelMakeHandle(CGrModel* model) {
    HGrModel handle = MakeHandle(model);
    model->Release();
    return handle;
}

void GrModelObjectSetLayer(CGrModel* model, u32 layer) {
    model->layer = layer;
}

void GrModelObjectResetTransform(CGrModel* model, u32 index) {
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    StoreTransform(model, index, identity);
}

u32 GrModelObjectGetDebugId(const CGrModel* model) {
    return model->debugId;
}

void GrModelSetDebugId(HGrModel model, u32 id) {
    GrModelFromHandle(model)->debugId = id;
}

void GrModelSetLayer(HGrModel model, u32 layer) {
    GrModelFromHandle(model)->layer = layer;
}

void GrModelSetPartVisible(HGrModel model, u32 part, i32 visible) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    m->parts[part].visible = visible;
}

void GrModelSetVisible(HGrModel model, i32 visible) {
    CGrModel* m = GrModelFromHandle(model);
    for (u32 i = m->parts.Count(); i-- > 0;) m->parts[i].visible = visible;
}

void GrModelSetPartColor(HGrModel model, u32 part, const u32* color) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    m->parts[part].color = *color;
}

void GrModelSetColor(HGrModel model, const u32* color) {
    CGrModel* m = GrModelFromHandle(model);
    for (u32 i = m->parts.Count(); i-- > 0;) m->parts[i].color = *color;
}

void GrModelSetAlpha(HGrModel model, u32 alpha) {
    ASSERT(alpha <= 255);
    CGrModel* m = GrModelFromHandle(model);
    // Alpha is the top byte and the low 24 bits are kept: alpha 0x80 on 0xFFFF8040 gives
    // 0x80FF8040.
    for (u32 i = m->parts.Count(); i-- > 0;) m->parts[i].color = (alpha << 24) | (m->parts[i].color & 0xFFFFFF);
}

// Keeps each part's constants sorted by key with no duplicates: an existing key has its four
// floats overwritten, a new one is inserted in order.
void GrModelSetPartConstant(HGrModel model, u32 part, u32 key, const float* value) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    if (m->constants.size() < m->parts.Count()) m->constants.resize(m->parts.Count());
    std::vector<GrPartConstant>& list = m->constants[part];
    u32 lo = 0, hi = u32(list.size());
    // Finds the first entry whose key is not below the wanted one. With keys 2, 5, 9, looking for
    // 5 ends at position 1 and replaces it; looking for 6 ends at 2, so 6 goes in before 9.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (list[mid].index < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < list.size() && list[lo].index == key) {
        std::memcpy(list[lo].value, value, sizeof list[lo].value);
    } else {
        GrPartConstant c{key, {value[0], value[1], value[2], value[3]}};
        list.insert(list.begin() + lo, c);
    }
    // The insert may have moved the list in memory and changed its length, so the part's pointer
    // and count are refreshed.
    SyncConstants(m, part);
}

void GrModelSetPartGeoset(HGrModel model, u32 part, HandleRecord* geometry) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    AssertNotQueued(m);
    GrIdObject* g = GeometryFromHandle(geometry);
    g->AddRef();  // the old geometry may be the same object
    DropGeometry(m->parts[part]);
    TakeGeometry(m->parts[part], g);
    g->Release();
    Rebuild(m);
}

// Replaces the geometry of the first count parts; later parts keep theirs. The combiner is rebuilt
// once after the loop instead of once per part.
void GrModelSetGeosets(HGrModel model, u32 count, HandleRecord* const* geometry) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(count && count <= m->parts.Count() && geometry);
    AssertNotQueued(m);
    for (u32 i = 0; i < count; ++i) {
        GrIdObject* g = GeometryFromHandle(geometry[i]);
        g->AddRef();
        DropGeometry(m->parts[i]);
        TakeGeometry(m->parts[i], g);
        g->Release();
    }
    Rebuild(m);
}

void GrModelSetPartMaterial(HGrModel model, u32 part, HandleRecord* material) {
    GrModelSetPartMaterialObject(model, part, GrMaterialFromHandle(material));
}

void GrModelSetPartMaterialObject(HGrModel model, u32 part, HandleObject* material) {
    SetMaterial(GrModelFromHandle(model), part, material);
}

void GrModelSetMaterial(HGrModel model, HandleRecord* material) {
    CGrModel* m = GrModelFromHandle(model);
    HandleObject* mat = GrMaterialFromHandle(material);
    // Each part takes its own reference and its own copy of the material's description.
    for (u32 i = m->parts.Count(); i-- > 0;) SetMaterial(m, i, mat);
}

namespace {

// The new zone is referenced before the old one is released, so giving a model the zone it already
// has is harmless. A null zone leaves the model without one, and ownLightZone is not touched.
void GiveZone(u32 count, const HGrModel* models, GrLightZone* zone) {
    for (u32 i = 0; i < count; ++i) {
        CGrModel* m = GrModelFromHandle(models[i]);
        AssertNotQueued(m);
        if (zone) GrLightZoneAddRef(zone);
        if (m->lightZone) GrLightZoneRelease(m->lightZone);
        m->lightZone = zone;
    }
}

}  // namespace

void GrModelSetLightZone(u32 count, const HGrModel* models, HandleRecord* zone) {
    GiveZone(count, models, zone ? GrLightZoneFromHandle(zone) : nullptr);
}

// Clearing installs the default zone, whereas a null handle to GrModelSetLightZone leaves none.
void GrModelClearLightZone(u32 count, const HGrModel* models) {
    GiveZone(count, models, GrLightZoneGetDefault());
}

void GrModelAttachView(HGrModel model, GrViewSnapshot* snapshot) {
    CGrModel* m = GrModelFromHandle(model);
    AssertNotQueued(m);
    if (snapshot) GrViewSnapshotAddRef(snapshot);
    if (m->view) GrViewSnapshotRelease(m->view);
    m->view = snapshot;
    // The id is stored next to the pointer and must change with it; GrModelClone copies both.
    m->viewSnapshotId = snapshot ? snapshot->Id() : GR_ID_NONE;
}

// All the models share one snapshot, each holding its own reference. No reference is added for the
// returned pointer, and an empty list returns null before a snapshot is fetched.
GrViewSnapshot* GrModelAttachViewList(u32 count, const HGrModel* models) {
    if (!count) return nullptr;
    GrViewSnapshot* snapshot = GrViewSnapshotGet();
    for (u32 i = 0; i < count; ++i) GrModelAttachView(models[i], snapshot);
    return snapshot;
}

void GrModelSetTransform(HGrModel model, u32 index, const GrMatrixRecord& transform) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT_MSG(!(transform.flags & GR_MATRIX_GENERAL), "GrModel: transform with a general linear part");
    // Works on a copy, so replacing a bad transform with the identity leaves the caller's record
    // as it was.
    GrMatrixRecord r = transform;
    if (BadTransform(r)) {
        // The counter is compared before it is raised, so counts 0 to 7 are logged. The first line
        // prints squared row lengths, the next three the rows themselves.
        if (s_badTransforms++ < BAD_TRANSFORMS_LOGGED) {
            const float* v = r.m;
            LogPrintA(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", int(index), m->debugId,
                      double(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), double(v[4] * v[4] + v[5] * v[5] + v[6] * v[6]),
                      double(v[8] * v[8] + v[9] * v[9] + v[10] * v[10]));
            for (u32 row = 0; row < 3; ++row)
                LogPrintA(2, "(%f, %f, %f, %f)", double(v[4 * row]), double(v[4 * row + 1]), double(v[4 * row + 2]),
                          double(v[4 * row + 3]));
        }
        GrMatrixIdentity(&r);
    }
    StoreTransform(m, index, r);
}

// Puts the identity in a model transform through StoreTransform; the texture-transform lists are
// not touched.
void GrModelResetTexTransform(HGrModel model, u32 index) {
    GrModelObjectResetTransform(GrModelFromHandle(model), index);
}

void GrModelPushTransform(HGrModel model, u32 index) {
    GrTransPushMatrixRecord(GR_TRANS_MODEL, *GrModelGetTransformRecord(model, index));
}

// Stores the current top of the texture matrix stack by value, so later stack changes do not reach
// the model. The list may grow here, so a pointer obtained earlier from GrModelGetTexTransforms
// should be fetched again.
void GrModelSetTexTransform(HGrModel model, u32 slot) {
    CGrModel* m = GrModelFromHandle(model);
    GrowZeroed(m->texTransforms, slot + 1);
    m->texTransforms[slot] = GrTransTop(GR_TRANS_TEXTURE);
}

void GrModelSetTexTransform2(HGrModel model, u32 slot) {
    CGrModel* m = GrModelFromHandle(model);
    GrowZeroed(m->texTransforms2, slot + 1);
    m->texTransforms2[slot] = GrTransTop(GR_TRANS_TEXTURE2);
}

// Tests every eligible part instead of stopping at the first hit, since a later part may be
// nearer. *nearest is an input as well: the caller must set it to the greatest distance of
// interest.
u32 GrModelIntersectRay(HGrModel model, const float* origin, const float* direction, float spread, float* nearest,
                        u32 flags) {
    CGrModel* m = GrModelFromHandle(model);
    const float x = direction[0], y = direction[1], z = direction[2];
    const float len2 = x * x + y * y + z * z;
    // The tolerance applies to the squared length: a length of 1.009 gives about 1.018 and passes,
    // while 1.01 gives 1.0201 and is fatal.
    if (std::fabs(len2 - 1) > UNIT_TOLERANCE) {
        LogPrintA(2, "(%g, %g, %g) magnitude %g", double(x), double(y), double(z), double(std::sqrt(len2)));
        FATAL("Invalid unit vector");
    }
    RunIfDirty(m);
    u32 hit = 0;
    for (u32 i = m->parts.Count(); i-- > 0;) {
        const GrModelPart& p = m->parts[i];
        if (!p.visible || !p.geosetRay) continue;
        if ((flags & 1) && (p.stageProgramFlags & PROGRAM_TRANSLUCENT)) continue;
        if (spread == 0) {
            // Without spread, a part whose bound the ray enters no nearer than the current
            // *nearest is skipped. The spread test below does not look at the distance.
            if (!(GrBoundRayEntry(p.bounds, origin, direction) < *nearest)) continue;
        } else if (!GrBoundHitsSpread(p.bounds, origin, direction, spread)) {
            continue;
        }
        const GrMatrixRecord* matrices = &m->combiner.slots[m->combiner.partSectionOffsets[i]];
        hit |= GrGeosetSpreadTest(p.geosetRay, origin, direction, spread, nullptr, matrices, nearest);
    }
    return hit;
}

void GrModelGetPartMatrices(HGrModel model, u32 part, u32* outCount, const GrMatrixRecord** outFirst) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    RunIfDirty(m);
    // The offsets have one entry more than there are parts, so part + 1 is valid for the last one.
    // With offsets 0, 2, 5, part 1 has 3 matrices starting at slot 2.
    const u32 a = m->combiner.partSectionOffsets[part];
    *outCount = m->combiner.partSectionOffsets[part + 1] - a;
    *outFirst = &m->combiner.slots[a];
}

GrIdObject* GrModelGetPartGeometry(HGrModel model, u32 part) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT(part < m->parts.Count());
    const GrModelPart& p = m->parts[part];
    // The pointer is lent: no reference is added, so a caller that keeps it must take one.
    if (p.dynamic) return p.dynamic;
    return p.geoset ? p.geoset : p.geosetRay;
}

GrMatrixRecord* GrModelGetTransformRecord(HGrModel model, u32 index) {
    CGrModel* m = GrModelFromHandle(model);
    ASSERT_MSG(index < m->combiner.transformMap.Count(), "GrModel: transform index beyond the transforms");
    // This is the live slot, not a copy. Writing through it does not mark the combiner dirty, as
    // StoreTransform does.
    return &m->combiner.slots[m->combiner.transformMap[index]];
}

void GrModelGetSectionSpheres(HGrModel model, u32* outCount, const GrSphere** outSpheres) {
    CGrModel* m = GrModelFromHandle(model);
    // A model with dynamic bounds is run again on each call, even when no transform has changed
    // since the last one.
    if (m->combiner.dirty || !m->combiner.dynamicBounds.IsEmpty())
        GrCombinerRun(&m->combiner, m->parts.Count(), m->parts.Data(), m->debugId);
    *outCount = m->combiner.spheres.Count();
    *outSpheres = m->combiner.spheres.Data();
}

void GrModelGetTexTransforms(HGrModel model, u32* outCount, const GrMatrixRecord** outRecords) {
    CGrModel* m = GrModelFromHandle(model);
    *outCount = m->texTransforms.Count();
    *outRecords = m->texTransforms.Data();
}

void GrModelGetTexTransforms2(HGrModel model, u32* outCount, const GrMatrixRecord** outRecords) {
    CGrModel* m = GrModelFromHandle(model);
    *outCount = m->texTransforms2.Count();
    *outRecords = m->texTransforms2.Data();
}

// Measures a vertical cylinder whose axis passes through the point's x and y. If no sphere counts,
// the radius is 0 and the range stays inverted, from plus to minus infinity, which callers must
// expect.
void GrModelsBoundingCylinder(u32 count, const HGrModel* models, const float* point, float* outRadius,
                              float* outZRange) {
    float r = 0;
    float zmin = std::numeric_limits<float>::infinity(), zmax = -zmin;
    for (u32 i = 0; i < count; ++i) {
        u32 n = 0;
        const GrSphere* spheres = nullptr;
        GrModelGetSectionSpheres(models[i], &n, &spheres);
        for (u32 k = 0; k < n; ++k) {
            const GrSphere& s = spheres[k];
            // A zero radius is treated as an empty section; counting it would stretch the cylinder
            // to its centre.
            if (s.radius == 0) continue;
            const float dx = s.x - point[0], dy = s.y - point[1];
            float t = dx * dx + dy * dy;
            if (t > 0) MathFastSqrt(&t);
            // The far edge of the sphere counts, not its centre: a centre offset by (3, 4) with
            // radius 2 needs a radius of 5 + 2 = 7.
            if (t + s.radius > r) r = t + s.radius;
            if (s.z - s.radius < zmin) zmin = s.z - s.radius;
            if (s.z + s.radius > zmax) zmax = s.z + s.radius;
        }
    }
    *outRadius = r;
    outZRange[0] = zmin;
    outZRange[1] = zmax;
}

// ---- Back-end callbacks

u32 DdiModelGetDebugId(u32 modelId) {
    return ModelFromId(modelId)->debugId;
}

// Returns the combiner's records in place, so the step from one matrix to the next is a whole
// GrMatrixRecord rather than twelve floats.
const float* DdiModelGetPartMatrixRecords(u32 modelId, u32 part) {
    CGrModel* m = ModelFromId(modelId);
    ASSERT(part < m->parts.Count());
    RunIfDirty(m);
    return m->combiner.slots[m->combiner.partSectionOffsets[part]].m;
}

u32 DdiModelGetPartMatrices4x4(u32 modelId, u32 part, const float** outMatrices) {
    CGrModel* m = ModelFromId(modelId);
    ASSERT(part < m->parts.Count());
    RunIfDirty(m);
    const u32 a = m->combiner.partSectionOffsets[part], n = m->combiner.partSectionOffsets[part + 1] - a;
    if (s_scratch4x4.Count() < 16 * n) s_scratch4x4.SetCount(16 * n);
    for (u32 i = 0; i < n; ++i) Write4x4(&s_scratch4x4[16 * i], m->combiner.slots[a + i]);
    *outMatrices = s_scratch4x4.Data();
    return n;
}

u32 DdiModelGetPartMatrices3x4(u32 modelId, u32 part, const float** outMatrices) {
    CGrModel* m = ModelFromId(modelId);
    ASSERT(part < m->parts.Count());
    RunIfDirty(m);
    const u32 a = m->combiner.partSectionOffsets[part], n = m->combiner.partSectionOffsets[part + 1] - a;
    if (s_scratch3x4.Count() < 12 * n) s_scratch3x4.SetCount(12 * n);
    // Copies the twelve floats of each record without its flags, so the matrices are packed at
    // steps of 12 floats.
    for (u32 i = 0; i < n; ++i) std::memcpy(&s_scratch3x4[12 * i], m->combiner.slots[a + i].m, 12 * sizeof(float));
    *outMatrices = s_scratch3x4.Data();
    return n;
}

const float* DdiModelGetTexMatrices2(u32 modelId, u32 count, const u32* indices) {
    const CGrModel* m = ModelFromId(modelId);
    if (s_scratch2x2.Count() < 4 * count) s_scratch2x2.SetCount(4 * count);
    for (u32 i = 0; i < count; ++i) {
        // Output i belongs to indices[i], so a skipped entry still takes up its place, and its
        // floats are whatever the array held before.
        if (indices[i] == GR_ID_NONE) continue;
        const GrMatrixRecord& r = TexEntry(m->texTransforms2, indices[i]);
        float* out = &s_scratch2x2[4 * i];
        // The upper-left 2 x 2 of the record, transposed for row vectors; the translation is left
        // out.
        out[0] = r.m[0], out[1] = r.m[4], out[2] = r.m[1], out[3] = r.m[5];
    }
    return s_scratch2x2.Data();
}

const float* DdiModelGetTexMatrices(u32 modelId, u32 count, const u32* indices, const u32* formFlags) {
    const CGrModel* m = ModelFromId(modelId);
    if (s_scratchTex.Count() < 16 * count) s_scratchTex.SetCount(16 * count);
    for (u32 i = 0; i < count; ++i) {
        if (indices[i] == GR_ID_NONE) continue;
        const GrMatrixRecord& r = TexEntry(m->texTransforms, indices[i]);
        float* out = &s_scratchTex[16 * i];
        if (formFlags[i]) {
            Write4x4(out, r);
        } else {
            // The two-dimensional form puts the translation in the third row, elements 8 and 9, so
            // a row vector (u, v, 1) picks it up. The full form above has it in elements 12 and
            // 13.
            const float rows[16] = {r.m[0], r.m[4], 0, 0, r.m[1], r.m[5], 0, 0, r.m[3], r.m[7], 1, 0, 0, 0, 0, 1};
            std::memcpy(out, rows, sizeof rows);
        }
    }
    return s_scratchTex.Data();
}

// Frees the scratch arrays, so pointers that the callbacks returned earlier are no longer valid,
// and resets the bad-transform count so that logging starts afresh.
void GrModelResetScratchForTest() {
    s_badTransforms = 0;
    s_scratch4x4.Free();
    s_scratch2x2.Free();
    s_scratchTex.Free();
    s_scratch3x4.Free();
    GrGeosetResetScratchForTest();
    GrCombinerResetScratchForTest();
    GrModelQueueResetForTest();
    GrViewDepthRowsResetForTest();
}
