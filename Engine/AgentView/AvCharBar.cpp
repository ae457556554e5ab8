// The floating health bar: four quads (left cap, middle, right cap, empty rest) over a 27 x 3 strip,
// rebuilt only on a visible change, and the bouncing marker of the targeted character.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Turns a health fraction and a highlight row into sixteen vertices and hangs the result over a
// character, turned by the camera's 2D direction. AvCharBarResourcesCreate makes one bar material
// and one marker model for all bars; a CharHealthBar created while they exist gets its own
// dynaset, bar model and marker clone. SetFraction and SetHighlight store the new state and call
// Rebuild, which fills m_vertices and then copies them to the dynaset, if there is one. Place only
// sets transforms and hands the models to the caller's list, so it rebuilds nothing.
constexpr float HALF_LENGTH = 13.5f;
constexpr float LENGTH = 27.0f;
constexpr float HALF_HEIGHT = 1.5f;
// Each cap takes 1/63 of the bar: 252 / 63 = 4 texel columns, about 0.43 of the 27 units.
constexpr float CAP = 1.0f / 63.0f;
// Two texels stay unused at both edges of a row (2 + 28 + 2 = 32) and of the columns (2 + 252 + 2
// = 256), which keeps filtered sampling off the neighbouring row.
constexpr float ROW_TEXELS = 32.0f, TEXTURE_TEXELS = 128.0f, INSET_TEXELS = 2.0f;
constexpr float ROW_SPAN = 0.21875f;  // 28 texels of 128
constexpr float COLUMN_SPAN = 252.0f, COLUMN_TEXELS = 256.0f;
constexpr u32 ROW_FILLED = 2, ROW_EMPTY = 3;
constexpr float BAR_LIFT = 16.0f;
constexpr float MARKER_LIFT = 29.0f;
constexpr float MARKER_BOUNCE = 2.5f;
constexpr float HIGHLIGHT_SCALE = 2.25f;
constexpr float MARKER_SCALE = 1.5f;
constexpr u32 MATERIAL_OP = 4;
constexpr u32 MATERIAL_SORT = 10;
constexpr u32 MARKER_VERTEX_FORMAT = 0x101;

// Two triangles per quad, in the corner order Quad writes; a change of that order must be made
// here too.
constexpr u16 BAR_INDICES[AV_BAR_INDICES] = {0, 1, 2,  0, 2,  3,  4,  5,  6,  4,  6,  7,
                                             8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15};
struct MarkerVertex {
    float x, y, z, u, v;
};
// A square in the bar's plane, its lower edge at the anchor.
constexpr MarkerVertex MARKER_VERTICES[4] = {
    {0, -4, -8, 0, 0}, {0, 4, -8, 1, 0}, {0, 4, 0, 1, 1}, {0, -4, 0, 0, 1}};
constexpr u16 MARKER_INDICES[6] = {0, 1, 2, 0, 2, 3};

struct Shared {
    HGrMaterial barMaterial = nullptr;
    HGrModel marker = nullptr;
};
Shared s_shared;

HGrTexture TextureOfFile(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, 0);
}

// One quad over [a, a + w] of the bar; first-layer columns from s, rows as given.
void Quad(AvBarVertex* q, float a, float w, float s, u32 row0, u32 row1) {
    const float y0 = LENGTH * a - HALF_LENGTH, y1 = LENGTH * (a + w) - HALF_LENGTH;
    // The first layer takes its columns from s and not from a, so a cap can sit anywhere on the
    // bar and still show its own end of the image. The second layer follows the position a.
    const float u0 = (COLUMN_SPAN * s + INSET_TEXELS) / COLUMN_TEXELS, du = COLUMN_SPAN * w / COLUMN_TEXELS;
    const float u1 = (COLUMN_SPAN * a + INSET_TEXELS) / COLUMN_TEXELS;
    const float v0 = (ROW_TEXELS * float(row0) + INSET_TEXELS) / TEXTURE_TEXELS;
    const float v1 = (ROW_TEXELS * float(row1) + INSET_TEXELS) / TEXTURE_TEXELS;
    // The height axis grows downwards: the top edge (-1.5) reads the top of the row.
    q[0] = {0, y0, -HALF_HEIGHT, u0, v0, u1, v1};
    q[1] = {0, y1, -HALF_HEIGHT, u0 + du, v0, u1 + du, v1};
    q[2] = {0, y1, HALF_HEIGHT, u0 + du, v0 + ROW_SPAN, u1 + du, v1 + ROW_SPAN};
    q[3] = {0, y0, HALF_HEIGHT, u0, v0 + ROW_SPAN, u1, v1 + ROW_SPAN};
}

float ClampFraction(float f) {
    // The negated test also catches NaN, for which any comparison is false. Plus infinity passes
    // it and is cut to 1 below.
    if (!(f > 0)) return 0;  // not finite or not above 0
    return f > 1 ? 1 : f;
}

// Gives a 3 x 4 matrix that turns the bar's length axis to (dy, -dx), square to the camera
// direction. Height comes from h, as position3[2] is not read, and the third row negates the
// model's height axis.
GrMatrixRecord Placement(const float* position3, float h, float scale) {
    const float* dir = AvGetCameraDirection2d();
    const float dx = dir[0], dy = dir[1];
    GrMatrixRecord r{};
    const float rows[12] = {
        -dx * scale, dy * scale, 0, position3[0], -dy * scale, -dx * scale, 0, position3[1], 0, 0, -scale, h};
    for (u32 i = 0; i < 12; ++i) r.m[i] = rows[i];
    r.flags = 0;
    return r;
}

}  // namespace

// out16 must have room for 16 vertices. At fraction 0 the three filled quads have no width and the
// empty one covers the whole strip; at 1 it is the other way round.
void AvCharBarBuild(float fraction, u32 highlight, AvBarVertex* out16) {
    const float f = ClampFraction(fraction);
    // Below two cap widths the caps share what there is: 0.02 is less than 2/63 (about 0.032), so
    // each gets 0.01 and the middle 0.
    const float c = f >= 2 * CAP ? CAP : f / 2;
    const u32 row1 = highlight ? 1 : 0;
    Quad(out16 + 0, 0, c, 0, ROW_FILLED, row1);
    Quad(out16 + 4, c, f - 2 * c, c, ROW_FILLED, row1);
    // Columns from 1 - c take the end of the image, so the fill closes with its right cap at any
    // fraction.
    Quad(out16 + 8, f - c, c, 1 - c, ROW_FILLED, row1);
    Quad(out16 + 12, f, 1 - f, f, ROW_EMPTY, row1);
}

// ---- Shared resources -------------------------------------------------------------------------------
void AvCharBarResourcesCreate() {
    // A second call without AvCharBarResourcesClose between would overwrite the handles and lose
    // them.
    ASSERT(!s_shared.barMaterial && !s_shared.marker);
    // A task that may not touch the graphics device (tools, the manager's own tests) gets views
    // without bars.
    if (!PropIsInteractive()) return;
    const HGrTexture bar = TextureOfFile(AV_BAR_TEXTURE_FILE);
    const HGrTexture layers[2] = {bar, bar};
    const u32 ops[2] = {MATERIAL_OP, MATERIAL_OP};
    // The same texture serves both layers; coordinate sets 0 and 1 are the two UV pairs that Quad
    // writes.
    const i32 coords[2] = {0, 1};
    s_shared.barMaterial = GrMaterialCreate(2, layers, ops, nullptr, coords, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, MATERIAL_SORT);
    HandleClose(bar);

    const HGrTexture markerTexture = TextureOfFile(AV_BAR_MARKER_TEXTURE_FILE);
    const u32 markerOp = MATERIAL_OP;
    const HGrMaterial markerMaterial = GrMaterialCreate(1, &markerTexture, &markerOp, nullptr, nullptr,
                                                        nullptr, GR_MATERIAL_DISABLE_CULLING, MATERIAL_SORT);
    HandleClose(markerTexture);
    HGrGeoset geoset = GrGeosetCreate(4, MARKER_VERTEX_FORMAT, MARKER_VERTICES, 6, MARKER_INDICES, 0);
    s_shared.marker = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    if (markerMaterial) {
        GrModelSetPartMaterial(s_shared.marker, 0, markerMaterial);
        HandleClose(markerMaterial);
    }
}

void AvCharBarResourcesClose() {
    if (s_shared.barMaterial) HandleClose(s_shared.barMaterial);
    if (s_shared.marker) HandleClose(s_shared.marker);
    // Clearing the handles lets AvCharBarResourcesCreate pass its assertion again.
    s_shared = Shared{};
}

bool AvCharBarResourcesExist() {
    return s_shared.barMaterial && s_shared.marker;
}

// ---- One bar ----------------------------------------------------------------------------------------
void CharHealthBar::Create() {
    m_fraction = 1;
    m_highlight = 0;
    // Without the shared resources the bar still keeps its fraction, highlight and vertices, but
    // gets no models.
    if (!AvCharBarResourcesExist()) {
        AvCharBarBuild(m_fraction, m_highlight, m_vertices);
        return;
    }
    m_dynaset = GrDynasetCreate(AV_BAR_VERTEX_FORMAT, 0);
    GrDynasetSetIndices(m_dynaset, AV_BAR_INDICES, BAR_INDICES);
    HandleRecord* geometry = m_dynaset;
    m_model = GrModelCreate(1, &geometry);
    GrModelSetPartMaterial(m_model, 0, s_shared.barMaterial);
    // A clone, because Place and SetColor give each bar's marker its own transform and colour.
    m_marker = GrModelClone(s_shared.marker);
    Rebuild();
}

void CharHealthBar::Destroy() {
    if (m_marker) HandleClose(m_marker);
    if (m_model) HandleClose(m_model);
    if (m_dynaset) HandleClose(m_dynaset);
    m_marker = m_model = nullptr;
    m_dynaset = nullptr;
}

void CharHealthBar::SetFraction(float fraction) {
    const float f = ClampFraction(fraction);
    // Measured from what is drawn, so that slow changes still show once they add up.
    const bool reachedZero = f == 0 && m_fraction != 0;
    // The second condition lets the last small drop through: a sliver thinner than the rebuild
    // step must still vanish when health reaches 0.
    if (!(std::fabs(f - m_fraction) >= AV_BAR_REBUILD_STEP) && !reachedZero) return;
    m_fraction = f;
    Rebuild();
}

void CharHealthBar::SetHighlight(u32 row) {
    // Any value but 0 means row 1, so going from 1 to 5 is no change and costs no rebuild.
    row = row ? 1 : 0;
    if (row == m_highlight) return;
    m_highlight = row;
    Rebuild();
}

void CharHealthBar::SetColor(u32 argb) {
    if (m_model) GrModelSetPartColor(m_model, 0, &argb);
    if (m_marker) GrModelSetPartColor(m_marker, 0, &argb);
}

void CharHealthBar::Rebuild() {
    ++m_rebuilds;
    // Built before the dynaset is looked at, so m_vertices is up to date even without a dynaset or
    // after a failed lock.
    AvCharBarBuild(m_fraction, m_highlight, m_vertices);
    if (!m_dynaset) return;
    auto* out = static_cast<AvBarVertex*>(GrDynasetLockVertices(m_dynaset, AV_BAR_VERTICES));
    if (!out) return;
    for (u32 i = 0; i < AV_BAR_VERTICES; ++i) out[i] = m_vertices[i];
    // The box is the same for every fraction, because the empty quad always fills up the strip.
    const float boxMin[3] = {0, -HALF_LENGTH, -HALF_HEIGHT}, boxMax[3] = {0, HALF_LENGTH, HALF_HEIGHT};
    GrDynasetUnlockVertices(m_dynaset, boxMin, boxMax);
}

// Needs the models Create makes when the shared resources exist: m_model for each call, m_marker
// when targeted is set.
void CharHealthBar::Place(const float* position3, float top, bool highlighted, bool targeted,
                          Array<HGrModel>* list) {
    GrViewSnapshot* snapshot = GrViewSnapshotGet();
    const GrMatrixRecord bar = Placement(position3, top - BAR_LIFT, highlighted ? HIGHLIGHT_SCALE : 1.0f);
    GrModelSetTransform(m_model, 0, bar);
    GrModelAttachView(m_model, snapshot);
    list->Push(m_model);
    if (!targeted) return;
    // The sine moves the marker 2.5 to either side, between top - 31.5 and top - 26.5.
    const float h = top - MARKER_LIFT + MARKER_BOUNCE * std::sin(AvCharBarPhase());
    const GrMatrixRecord marker = Placement(position3, h, MARKER_SCALE);
    GrModelSetTransform(m_marker, 0, marker);
    GrModelAttachView(m_marker, snapshot);
    list->Push(m_marker);
}
