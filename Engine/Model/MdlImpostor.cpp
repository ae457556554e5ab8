// The impostor manager: records per instance, images shared per (model, facing sector), the quads,
// the fade and the placement. View regions, rendering and the schedule are in MdlImpostorView.cpp.
#include "Engine/Model/MdlImpostor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlImpostorInternal.h"

namespace {

// The views look down on the model from 15 degrees above the ground (cos 15 = 0.9659258).
constexpr float EYE_GROUND = 0.9659258f;
// Up is negative z, so the eye stands at z = -(76 + 129.4) = -205.4 from the model. This height
// does not scale: it gives 15 degrees at an impostor distance of 500, since 500 x sin 15 = 129.4.
constexpr float EYE_ABOVE_TARGET = 129.4f;
constexpr float TARGET_ABOVE_MODEL = 76.0f;
// cos 22.5 and sin 22.5 already multiplied by EYE_GROUND (0.9659258 x 0.9238795 = 0.892399), so
// scaling by the impostor distance alone gives the eye's ground offset.
constexpr float DIR_A = 0.89239901f, DIR_B = 0.36964399f;
// Entry k points opposite to the middle of sector k of ModelImpostorSector. The update takes the
// sector of the camera-to-model direction, so the eye must land on the camera's side: direction
// (A, B) is sector 3, whose eye stands at (-A, -B). The two orders have to change together.
constexpr float VIEW_DIRECTIONS[MODEL_IMPOSTOR_VIEWS][2] = {
    {DIR_A, -DIR_B}, {DIR_B, -DIR_A}, {-DIR_B, -DIR_A}, {-DIR_A, -DIR_B},
    {-DIR_A, DIR_B}, {-DIR_B, DIR_A}, {DIR_B, DIR_A},   {DIR_A, DIR_B},
};
// Views stay small until the model outgrows them.
constexpr float SMALL_RADIUS_MAX = 45.0f, SMALL_HEIGHT_MAX = 90.0f;
constexpr u32 IMAGE_KEY_BYTES = 2 * sizeof(void*);
constexpr u32 HASH_CHAIN_GROW = 4;
// Has to be a power of two: a bucket is picked with hash & (size - 1), and growth doubles the
// size.
constexpr u32 HASH_FIRST_BUCKETS = 16;
// In fractions of a sheet, about 1.5 texels of 256, taken off each side of a region so that
// sampling at the quad's edge keeps away from the neighbouring regions.
constexpr float REGION_INSET = 0.006f;
constexpr u32 QUAD_FORMAT = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr u32 QUAD_LAYER = 3;
constexpr u32 QUAD_DEBUG_ID = 0xC0000000;
constexpr u32 WHITE = 0xFFFFFFFF;

// Records and images are referred to by index, with 0 meaning none. The arrays hold pointers, so a
// record or image stays at its address when an array grows.
ImpManager s_manager;

ImpImage* ImageAt(u32 index) {
    return s_manager.images[index];
}

// Unit ground direction of v; its z is ignored. A zero, infinite or NaN length gives (0, 1), which
// is sector 2, so a vertical direction still selects a valid view.
void NormalGround(const float* v, float* x, float* y) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        *x = 0.0f;
        *y = 1.0f;
        return;
    }
    *x = v[0] / len;
    *y = v[1] / len;
}

u32 FacingSector(const float* facing) {
    float x, y;
    NormalGround(facing, &x, &y);
    return ModelImpostorSector(x, y);
}

// Hashes the two pointer values, not what they point to. Sector and flag are left out, so images
// of one model with different facings share a chain and SameKey tells them apart.
u32 ImageHash(const CModelData* data, const CModelAnim* anim) {
    u8 key[IMAGE_KEY_BYTES];
    std::memcpy(key, &data, sizeof(void*));
    std::memcpy(key + sizeof(void*), &anim, sizeof(void*));
    return HashBytes(key, IMAGE_KEY_BYTES);
}

// Links an image whose hash and index are already set. The table doubles when it holds at least
// two images per bucket and the target chain has at least four: with 16 buckets, not before 32
// images are in. Images with equal hashes stay together whatever the size, so a long chain alone
// does not cause growth.
void HashInsert(ImpImage* img) {
    ImpManager& m = s_manager;
    if (m.buckets.empty()) m.buckets.assign(HASH_FIRST_BUCKETS, 0);
    u32 chain = 0;
    for (u32 i = m.buckets[img->hash & (m.buckets.size() - 1)]; i; i = ImageAt(i)->hashNext) ++chain;
    if (m.hashedImages >= 2 * m.buckets.size() && chain >= HASH_CHAIN_GROW) {
        std::vector<u32> grown(m.buckets.size() * 2, 0);
        for (u32 b : m.buckets)
            for (u32 i = b; i;) {
                ImpImage* e = ImageAt(i);
                // Read before hashNext is overwritten, or the rest of the old chain would be lost.
                const u32 next = e->hashNext;
                u32& head = grown[e->hash & (grown.size() - 1)];
                e->hashNext = head;
                head = i;
                i = next;
            }
        m.buckets.swap(grown);
    }
    // Picked afresh, since growth changes both the array and the mask.
    u32& head = m.buckets[img->hash & (m.buckets.size() - 1)];
    img->hashNext = head;
    head = img->index;
    ++m.hashedImages;
}

void HashRemove(ImpImage* img) {
    ImpManager& m = s_manager;
    // Walks the links rather than the images, so that unlinking the head of a chain and one
    // further down is the same write. It relies on the stored hash, not on data and anim.
    for (u32* link = &m.buckets[img->hash & (m.buckets.size() - 1)]; *link; link = &ImageAt(*link)->hashNext)
        if (*link == img->index) {
            *link = img->hashNext;
            img->hashNext = 0;
            --m.hashedImages;
            return;
        }
    ASSERT(!"impostor image not in its table");
}

// Look-at from eye to target with up (0, 0, -1), as the view render pushes it.
void LookAtRows(const Vec3& eye, const Vec3& target, Vec3 rows[3]) {
    // Rows come out as side, up and forward; the dot product of a row with a point relative to the
    // eye gives that view coordinate, z being the depth. The view direction must not be vertical,
    // as the side vector would then have no length.
    const Vec3 up{0.0f, 0.0f, -1.0f};
    Vec3 f{target.x - eye.x, target.y - eye.y, target.z - eye.z}, s, u;
    Vec3NormalizeSelf(&f);
    Vec3Cross(&s, up, f);
    Vec3NormalizeSelf(&s);
    Vec3Cross(&u, f, s);
    rows[0] = s;
    rows[1] = u;
    rows[2] = f;
}

// Bound values that give no frustum (0, negative, not finite) leave the image unfitted: never
// placeable, so its instances draw their real model.
void FitFrustum(ImpImage* img) {
    const float* b = img->anim->bounds[0];
    // r is the half width of the model's box on the ground; e1 and e2 are its two heights,
    // measured upwards and accepted in either order.
    const float r = b[0], e1 = b[1], e2 = b[2], d = img->anim->impostorDistance;
    // Cleared first, so that each early return below leaves the image unfitted.
    img->fitted = 0;
    if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(e1) || !std::isfinite(e2) ||
        !(std::fabs(e1 - e2) > 0.0f) || !std::isfinite(e1 - e2) || !(d > 0.0f) || !std::isfinite(d))
        return;
    // One frustum serves all eight views: the model is put at the origin and the eye on the +x
    // side. With a distance of 500 the eye is at about (483, 0, -205.4).
    const Vec3 eye{d * EYE_GROUND, 0.0f, -(TARGET_ABOVE_MODEL + EYE_ABOVE_TARGET)};
    const Vec3 target{0.0f, 0.0f, -TARGET_ABOVE_MODEL};
    Vec3 rows[3];
    LookAtRows(eye, target, rows);
    Vec3 corners[8];
    // Bit 0 of i picks the side in x, bit 1 the side in y and bit 2 the height: i = 5 is (r, -r,
    // -e2).
    for (u32 i = 0; i < 8; ++i) {
        const Vec3 p{(i & 1) ? r : -r, (i & 2) ? r : -r, (i & 4) ? -e2 : -e1};
        const Vec3 rel{p.x - eye.x, p.y - eye.y, p.z - eye.z};
        corners[i] = {Vec3Dot(rows[0], rel), Vec3Dot(rows[1], rel), Vec3Dot(rows[2], rel)};
    }
    // The farthest corner sets the plane on which the rectangle is measured.
    float depth = corners[0].z;
    for (const Vec3& c : corners) depth = std::max(depth, c.z);
    if (!(depth > 0.0f) || !std::isfinite(depth)) return;
    float rect[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& c : corners) {
        // A corner behind the eye projects nowhere; the model is too close to its own distance.
        if (!(c.z > 0.0f)) return;
        // Slides the corner along its line of sight to that plane: a corner at half the depth has
        // its x and y doubled.
        const float x = c.x * depth / c.z, y = c.y * depth / c.z;
        rect[0] = std::min(rect[0], x);
        rect[1] = std::min(rect[1], y);
        rect[2] = std::max(rect[2], x);
        rect[3] = std::max(rect[3], y);
    }
    for (float v : rect)
        if (!std::isfinite(v)) return;
    if (!(rect[2] > rect[0]) || !(rect[3] > rect[1])) return;
    // Stored after the last check, so an unfitted image keeps the zero rectangle and depth it was
    // created with.
    std::copy(rect, rect + 4, img->rect);
    img->depth = depth;
    img->fitted = 1;
}

// Picks the region size in texels, width then height. Radius 30 and height 80 give 32 x 32; 50 and
// 100 give 64 x 64; a flat model of 100 and 40 gives 64 x 32 (80 < 100); a tall one of 20 and 100
// gives 32 x 64 (80 < 100).
void ViewSize(const float* bound, u32 size[2]) {
    const float r = bound[0], h = std::fabs(bound[1] - bound[2]);
    size[0] = size[1] = MODEL_IMPOSTOR_VIEW_SMALL;
    if (!(r > SMALL_RADIUS_MAX) && !(h > SMALL_HEIGHT_MAX)) return;
    size[0] = size[1] = MODEL_IMPOSTOR_VIEW_LARGE;
    if (h * 2.0f < r)
        size[1] = MODEL_IMPOSTOR_VIEW_SMALL;
    else if (r * 4.0f < h)
        size[0] = MODEL_IMPOSTOR_VIEW_SMALL;
}

bool SameKey(const ImpImage* img, const CModelData* data, const CModelAnim* anim, u32 sector, u32 flag) {
    return img->data == data && img->anim == anim && img->sector == sector && img->flag == flag;
}

// Finds the image for this model, animation, facing sector and flag, or makes one, and stores it
// in rec with one reference. The record's viewCount and position have to be set before the call,
// as a new image copies them.
u32 AcquireImage(ImpRecord* rec, CModelData* data, CModelAnim* anim, const float* facing, u32 flag) {
    ImpManager& m = s_manager;
    const u32 sector = FacingSector(facing);
    const u32 hash = ImageHash(data, anim);
    if (!m.buckets.empty())
        for (u32 i = m.buckets[hash & (m.buckets.size() - 1)]; i; i = ImageAt(i)->hashNext) {
            ImpImage* img = ImageAt(i);
            if (!SameKey(img, data, anim, sector, flag)) continue;
            // Images in the table are in use: ReleaseImage takes one out when its last reference
            // goes.
            ASSERT(img->refCount != 0);
            ++img->refCount;
            rec->image = i;
            return i;
        }
    u32 index = m.freeImages;
    if (index) {
        m.freeImages = ImageAt(index)->nextFree;
    } else {
        // Index 0 stands for none, so a null fills that slot before the first real image.
        if (m.images.IsEmpty()) m.images.Push(nullptr);
        index = m.images.Count();
        m.images.Push(new ImpImage);
    }
    ImpImage* img = ImageAt(index);
    *img = ImpImage{};
    img->index = index;
    img->hash = hash;
    img->data = data;
    img->anim = anim;
    img->sector = sector;
    img->flag = flag;
    img->kind = data->meshes.count == 0 ? 1 : 0;
    img->refCount = 1;
    ASSERT(rec->viewCount != 0 && rec->viewCount <= MODEL_IMPOSTOR_VIEWS);
    img->viewCount = rec->viewCount;
    // The first record's position is kept for the image's lifetime. Later sharers stand elsewhere,
    // which does not matter: the eyes below are measured from this same point.
    std::copy(rec->position, rec->position + 3, img->position);
    NormalGround(facing, &img->facing[0], &img->facing[1]);
    img->facing[2] = 0.0f;
    FitFrustum(img);
    u32 size[2];
    ViewSize(anim->bounds[0], size);
    // View k looks from d along VIEW_DIRECTIONS[k]. With d = 500, view 0 stands at (+446.2,
    // -184.8) on the ground from the position, 205.4 above it.
    const float d = anim->impostorDistance;
    for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k) {
        ImpView& v = img->views[k];
        v.size[0] = size[0];
        v.size[1] = size[1];
        v.eye[0] = img->position[0] + d * VIEW_DIRECTIONS[k][0];
        v.eye[1] = img->position[1] + d * VIEW_DIRECTIONS[k][1];
        v.eye[2] = img->position[2] - TARGET_ABOVE_MODEL - EYE_ABOVE_TARGET;
    }
    HashInsert(img);
    rec->image = index;
    return index;
}

// Drops the record's reference; the last one also frees the views, unlinks the image and puts it
// on the free list. Calling it for a record without an image does nothing.
void ReleaseImage(ImpRecord* rec) {
    if (!rec->image) return;
    ImpImage* img = ImageAt(rec->image);
    ASSERT(img->refCount != 0);
    if (--img->refCount) {
        rec->image = 0;
        return;
    }
    // The leaving record still counts as the image's, so that its quad shows blank too.
    for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k)
        if (img->views[k].placed) ImpFreeView(img, k);
    rec->image = 0;
    // The freed regions may have made room on sheets that were listed as full.
    ImpSheetsBack();
    // Has to come before the slot is reused, because the chain is found by the hash stored in the
    // image.
    HashRemove(img);
    // A null data together with a zero count is how Rebalance recognises an image on the free
    // list.
    img->data = nullptr;
    img->anim = nullptr;
    img->nextFree = s_manager.freeImages;
    s_manager.freeImages = img->index;
}

// The two rotations the placement blends, from the up vector and the facing.
void Orient(ImpRecord* rec, const float* up, const float* f) {
    // c and d are the ground-plane cross and dot products of up and facing, so they measure
    // sideways and forward tilt. An upright model, up (0, 0, -1), has both 0, and both rotations
    // then turn nothing.
    float c = up[0] * f[1] - up[1] * f[0];
    float d = up[0] * f[0] + up[1] * f[1];
    // Squares the size but keeps the sign: 0.5 becomes 0.25 and -0.5 becomes -0.25.
    c *= std::fabs(c);
    d *= std::fabs(d);
    if (!(up[2] > 0.0f)) {
        rec->rotation[0] = {0.0f, c, 0.0f, -1.0f};
        rec->rotation[1] = {0.0f, d, 0.0f, -1.0f};
    } else {
        // Upside down, y and w change roles: without tilt this is a half turn about y.
        rec->rotation[0] = {0.0f, -1.0f, 0.0f, c};
        rec->rotation[1] = {0.0f, -1.0f, 0.0f, d};
    }
    for (ModelQuat& q : rec->rotation) {
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Facings far outside unit length could overflow the squares; the quad then stays unturned.
        if (!(len > 0.0f) || !std::isfinite(len)) {
            q = {0.0f, 0.0f, 0.0f, 1.0f};
            continue;
        }
        q = {q.x / len, q.y / len, q.z / len, q.w / len};
    }
}

}  // namespace

// ---- Shared with the view half
ImpManager& ImpGetManager() {
    return s_manager;
}

ImpImage* ImpImageAt(u32 index) {
    return ImageAt(index);
}

// Index 0, an index out of range and a destroyed record are failed checks, so entry points that
// accept 0 test for it first.
ImpRecord* ImpRecordAt(u32 index) {
    ASSERT(index != 0 && index < s_manager.records.Count());
    ImpRecord* rec = s_manager.records[index];
    ASSERT(rec && rec->live);
    return rec;
}

// The texture handle is closed here once the material is made; the caller is left with the
// material handle and has to close it.
HGrMaterial ImpWhiteMaterial() {
    HGrTexture tex = GrBuildColorTexture(WHITE, 0);
    const u32 op = 0, stageFlags = IMPOSTOR_BLANK_STAGE_FLAGS;
    HGrMaterial mat = GrMaterialCreate(1, &tex, &op, &stageFlags, nullptr, nullptr, 0, 0);
    HandleClose(tex);
    return mat;
}

// quadMaterial is a bare pointer used for comparison and holds no reference. Whoever closes a
// view's material must first move the records showing it elsewhere, as ImpFreeView does.
void ImpSetQuadMaterial(ImpRecord* rec, HGrMaterial material) {
    GrModelSetPartMaterial(rec->quad, 0, material);
    rec->quadMaterial = material;
}

// Puts the quad on the shared blank material or, while there are no sheets, on a white one of its
// own. The quad must exist.
void ImpShowBlank(ImpRecord* rec) {
    if (s_manager.blank) {
        ImpSetQuadMaterial(rec, s_manager.blank);
        return;
    }
    HGrMaterial white = ImpWhiteMaterial();
    GrModelSetPartMaterial(rec->quad, 0, white);
    HandleClose(white);
    // Null marks the private white material: its handle is already closed here, so there is
    // nothing to compare with.
    rec->quadMaterial = nullptr;
}

// Builds the quad on first need and returns at once if there is one. The record must have its
// image by then, since the size comes from it.
void ImpMakeQuad(ImpRecord* rec) {
    if (rec->quad) return;
    const ImpImage* img = ImageAt(rec->image);
    // An unfitted image never gets here from an update; the quad is then a point and never seen.
    const float s = img->fitted ? img->anim->impostorDistance * EYE_GROUND / img->depth : 0.0f;
    // The rectangle was measured at img->depth; s brings it to the model's ground distance. With
    // distance 500 and depth 600, s = 483 / 600 = 0.805. h is half the resulting height.
    const float h = s * (img->rect[3] - img->rect[1]) * 0.5f;
    // Middle of the two heights, negated because up is negative z: heights 0 and 100 give -50.
    const float c = -(img->anim->bounds[0][1] + img->anim->bounds[0][2]) * 0.5f;
    const float left = s * img->rect[0], right = s * img->rect[2];
    const float cz = img->fitted ? c : 0.0f;
    // Position then one texture pair per vertex.
    const float vertices[4][5] = {
        {left, 0.0f, cz - h, 1.0f, 1.0f},
        {right, 0.0f, cz - h, 0.0f, 1.0f},
        {left, 0.0f, cz + h, 1.0f, 0.0f},
        {right, 0.0f, cz + h, 0.0f, 0.0f},
    };
    static_assert(sizeof(vertices[0]) == 20);
    ASSERT(GrGeosetStride(QUAD_FORMAT) == sizeof(vertices[0]));
    static constexpr u16 INDICES[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, QUAD_FORMAT, vertices, 6, INDICES, 0);
    rec->quad = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    rec->alpha = 255;  // parts start white
    ImpShowBlank(rec);
    GrModelSetLayer(rec->quad, QUAD_LAYER);
    GrModelSetDebugId(rec->quad, FileNameToId(img->data->name) | QUAD_DEBUG_ID);
}

// ---- Entry points
u32 ModelImpostorSector(float x, float y) {
    // Sectors are 45 degrees wide, split at the axes and diagonals: (1, 0.5) is 3, (0.5, 1) is 2,
    // (1, 0) is 4. Equal sizes count as not wide, so (1, 1) is 2 and (0, 0) is 5.
    const bool wide = std::fabs(x) > std::fabs(y);
    if (y > 0.0f) return x >= 0.0f ? (wide ? 3 : 2) : (wide ? 0 : 1);
    return x >= 0.0f ? (wide ? 4 : 5) : (wide ? 7 : 6);
}

// Returns the new record's index, which is not 0. The pointers data and anim are kept in the
// image, so both have to outlive the record.
u32 ModelImpostorCreate(CModelData* data, CModelAnim* anim, const float* position, const float* forward,
                        const float* up, u32 viewCount, u32 imageFlag) {
    ImpManager& m = s_manager;
    u32 index = m.freeRecords;
    if (index) {
        m.freeRecords = m.records[index]->nextFree;
    } else {
        if (m.records.IsEmpty()) m.records.Push(nullptr);
        index = m.records.Count();
        m.records.Push(new ImpRecord);
    }
    ImpRecord* rec = m.records[index];
    *rec = ImpRecord{};
    rec->index = index;
    rec->live = true;
    // Set before AcquireImage, which copies viewCount and position into a new image.
    rec->viewCount = viewCount;
    std::copy(position, position + 3, rec->position);
    Orient(rec, up, forward);
    AcquireImage(rec, data, anim, forward, imageFlag);
    // Without a device the quad waits for the first update that shows it.
    if (GrDeviceExists()) ImpMakeQuad(rec);
    return index;
}

u32 ModelImpostorDestroy(u32 index) {
    if (!index) return 0;
    ImpRecord* rec = ImpRecordAt(index);
    // Done while the quad still exists: if this was the last user, ImpFreeView moves the quad to
    // the blank material before it closes the view's.
    ReleaseImage(rec);
    if (rec->quad) HandleClose(rec->quad);
    rec->quad = nullptr;
    rec->quadMaterial = nullptr;
    rec->live = false;
    rec->nextFree = s_manager.freeRecords;
    s_manager.freeRecords = index;
    return 1;
}

// The position is taken over on each call, but image and rotations change only when the facing
// enters another sector.
void ModelImpostorSetFacing(u32 index, const float* position, const float* forward, const float* up) {
    if (!index) return;
    ImpRecord* rec = ImpRecordAt(index);
    std::copy(position, position + 3, rec->position);
    const u32 sector = FacingSector(forward);
    ImpImage* img = ImageAt(rec->image);
    if (sector == img->sector) return;
    // Copied out first, because ReleaseImage clears them when this record was the image's last
    // user.
    CModelData* data = img->data;
    CModelAnim* anim = img->anim;
    const u32 flag = img->flag;
    // The owning instance holds both records, so they outlive the image it leaves.
    ReleaseImage(rec);
    AcquireImage(rec, data, anim, forward, flag);
    Orient(rec, up, forward);
    // The quad may show a view of the image it left, which can go at any time now.
    if (rec->quad && rec->quadMaterial != s_manager.blank) ImpShowBlank(rec);
}

u32 ModelImpostorEnabled() {
    return s_manager.enabled;
}

i32 ModelImpostorGetFade(u32 index) {
    return ImpRecordAt(index)->fade;
}

HGrModel ModelImpostorGetModel(u32 index) {
    return ImpRecordAt(index)->quad;
}

// Moves the fade, registers demand for the view facing the camera, and renders that view if it has
// no region yet but one can be had. Answers 1 when the quad shows a finished picture.
u32 ModelImpostorUpdate(u32 index, const float* camera, float switchDistanceSq, i32 tick, u32 flags,
                        u32* considered) {
    ImpRecord* rec = ImpRecordAt(index);
    ImpImage* img = ImageAt(rec->image);
    const float off[3] = {rec->position[0] - camera[0], rec->position[1] - camera[1], rec->position[2] - camera[2]};
    const float distSq = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    const bool beyond = distSq >= switchDistanceSq;
    float gx, gy;
    NormalGround(off, &gx, &gy);
    const u32 k = ModelImpostorSector(gx, gy);
    ImpView& view = img->views[k];
    const bool placed = view.placed != 0;
    // Only an unplaced view asks the sheets: the steady path stays off the packers.
    const bool placeable = !placed && img->fitted && ImpCanPlace(view.size);
    // The fade runs towards the quad only if there is, or can be, a picture; otherwise a far model
    // keeps, or fades back to, its real form.
    const bool toward = beyond && (placeable || placed);
    // A negative fade marks the first update: the record starts at one end, without a cross-fade.
    if (rec->fade < 0) {
        rec->lastTick = tick;
        rec->fade = toward ? MODEL_IMPOSTOR_FADE_TICKS : 0;
    }
    if (!(flags & MODEL_IMPOSTOR_UPDATE_HOLD)) {
        // Subtracting as unsigned keeps the step right when the clock wraps; the 64-bit sum then
        // cannot overflow. A fade of 100000 and a step of 16000 give 116000.
        const i64 step = i64(i32(u32(tick) - u32(rec->lastTick)));
        const i64 fade = i64(rec->fade) + (toward ? step : -step);
        rec->fade = i32(std::clamp<i64>(fade, 0, MODEL_IMPOSTOR_FADE_TICKS));
        rec->lastTick = tick;
    }
    // Leaves before *considered is written, so the caller has to set that beforehand.
    if ((flags & MODEL_IMPOSTOR_UPDATE_FAR_ONLY) && !beyond) return 0;
    if (!(flags & MODEL_IMPOSTOR_UPDATE_HOLD) && (beyond || rec->fade != 0)) {
        // The first record to want the view in a new tick restarts its counts; later ones in the
        // same tick add to them. Rebalance ranks views by this count.
        if (view.tick != tick) {
            view.tick = tick;
            view.wanting = 0;
            view.largestFade = 0;
        }
        ++view.wanting;
        view.largestFade = std::max(view.largestFade, rec->fade);
    }
    *considered = 1;
    if (!placed && !placeable) return 0;
    ImpMakeQuad(rec);
    if (!placed && ImpAllocateRegion(img, &view)) ImpRenderView(img, k);
    // A render that found nothing to draw gave its region back; the next demand tries again.
    if (!view.placed || !view.material) return 0;
    // A view's region changes only with a new material, so the transform follows the material.
    if (view.material == rec->quadMaterial) return 1;
    ImpSetQuadMaterial(rec, view.material);
    // Maps the quad's 0 to 1 coordinates into the region, with v flipped. Viewport (0, 0, 0.125,
    // 0.125) gives offset (0.006, 0.994) and scale (0.113, -0.113), so u runs from 0.006 to 0.119
    // and v from 0.994 to 0.881.
    const float* vp = view.viewport;
    GrTransSave(GR_TRANS_TEXTURE);
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, {vp[0] + REGION_INSET, 1.0f - (vp[1] + REGION_INSET), 0.0f});
    GrTransPushScale3(GR_TRANS_TEXTURE,
                      {vp[2] - vp[0] - 2.0f * REGION_INSET, -(vp[3] - vp[1] - 2.0f * REGION_INSET), 1.0f});
    GrModelSetTexTransform(rec->quad, 0);
    GrTransRestore(GR_TRANS_TEXTURE, 1);
    return 1;
}

void ModelImpostorPlace(u32 index, const float rows[3][4], const float* viewDirection, float scale) {
    ImpRecord* rec = ImpRecordAt(index);
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    float r[3][4];
    for (u32 i = 0; i < 3; ++i) {
        std::copy(rows[i], rows[i] + 3, r[i]);
        r[i][3] = rec->position[i];
    }
    GrTransPushMatrix(GR_TRANS_MODEL, r[0], r[1], r[2]);
    ModelQuat first = rec->rotation[0];
    if (viewDirection[1] > 0.0f) first.y = -first.y;
    // For a unit direction the weight is 0 looking along x and 1 along y. Squaring drops the sign
    // of y, which is why the line above puts it into the first rotation.
    const float w = viewDirection[1] * viewDirection[1];
    float b[3][4];
    ModelQuatBlendToMatrix(rec->rotation[1], first, w, b[0], b[1], b[2]);
    GrTransPushMatrix(GR_TRANS_MODEL, b[0], b[1], b[2]);
    if (scale != 1.0f) GrTransPushScale(GR_TRANS_MODEL, scale);
    ImpMakeQuad(rec);
    // Must come before the restore, which takes the matrix built here off the stack.
    GrModelSetTransform(rec->quad, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
}

// Splits the opacity between quad and model: opacity 200 at fade 75000 gives the quad 100 and
// leaves the model 100. Opacity is at most 255, as the quad's share goes into the top byte of a
// colour.
u32 ModelImpostorFade(u32 index, u32* modelAlpha, u32 opacity) {
    ImpRecord* rec = ImpRecordAt(index);
    const i32 fade = std::max(rec->fade, 0);
    const u32 a = u32(float(opacity) * float(fade) * (1.0f / float(MODEL_IMPOSTOR_FADE_TICKS)));
    *modelAlpha = opacity - std::min(a, opacity);
    // The colour is sent when it changes; rec->alpha remembers the last one set.
    if (a != rec->alpha && rec->quad) {
        const u32 color = (a << 24) | 0x00FFFFFF;
        GrModelSetPartColor(rec->quad, 0, &color);
        rec->alpha = a;
    }
    return fade > MODEL_IMPOSTOR_FADE_TICKS - 1 ? 1 : 0;
}

ModelImpostorInfo ModelImpostorInspect(u32 index) {
    const ImpRecord* rec = ImpRecordAt(index);
    const ImpImage* img = ImageAt(rec->image);
    ModelImpostorInfo info{};
    info.image = rec->image;
    info.sector = img->sector;
    info.fitted = img->fitted;
    info.kind = img->kind;
    info.imageRefs = img->refCount;
    std::copy(img->rect, img->rect + 4, info.rect);
    info.depth = img->depth;
    info.fade = rec->fade;
    info.alpha = rec->alpha;
    info.quadMaterial = rec->quadMaterial;
    for (u32 k = 0; k < MODEL_IMPOSTOR_VIEWS; ++k) {
        const ImpView& v = img->views[k];
        ModelImpostorViewInfo& o = info.views[k];
        o.size[0] = v.size[0];
        o.size[1] = v.size[1];
        o.placed = v.placed;
        o.rendered = v.material ? 1 : 0;
        o.wanting = v.wanting;
        o.tick = v.tick;
        std::copy(v.viewport, v.viewport + 4, o.viewport);
        std::copy(v.eye, v.eye + 3, o.eye);
        o.material = v.material;
    }
    return info;
}

void ModelImpostorResetForTests() {
    // Shutdown comes first because freeing the views walks the records and images deleted below.
    ModelImpostorShutdown();
    ImpManager& m = s_manager;
    for (ImpRecord* rec : m.records)
        if (rec) {
            if (rec->quad) HandleClose(rec->quad);
            delete rec;
        }
    for (ImpImage* img : m.images) delete img;
    m.records = {};
    m.images = {};
    m.buckets.clear();
    m = ImpManager{};
}
