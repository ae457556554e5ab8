// Map markers on the compass.
#include "Game/Compass/CompassMarker.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapApi.h"
#include "Game/Compass/CompassGr.h"
#include "Text/ConstColor.h"
#include "Text/ConstSkill.h"

namespace {

// Keeps a table of map markers indexed by marker id, gives the drawable ones a cell in shared icon
// atlas pages, and turns the visible ones into quads around the compass centre. Records come
// through a replaceable source and are read again by id when drawing and picking, so the table
// keeps little more than visibility, cell and last compass position. The constructor and Refresh
// feed records to Apply, which decides visibility and copies the icon, while ExploredChanged
// redoes visibility alone. Update needs the square from Layout and must run before PickAtPoint,
// since it stores the positions that picking compares.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPickLimit = 0.002197265625f;  // 0.046875 squared
// Exclusive upper bound for ids, which also caps the size of the id-indexed table and the number
// of steps in the constructor's enumeration.
constexpr u32 kMaxMarkerId = 0x10000;

void FromInfo(const CharCliMarkerInfo& m, CompassMarkerRecord* out) {
    *out = {m.id, m.x, m.y, m.a, m.b, m.c, m.text};
}
bool DefaultGet(u32 id, CompassMarkerRecord* out) {
    CharCliMarkerInfo m{};
    if (!CharCliGetMarker(id, &m)) return false;
    FromInfo(m, out);
    return true;
}
bool DefaultEnumerate(u32* cursor, CompassMarkerRecord* out) {
    CharCliMarkerInfo m{};
    if (!CharCliEnumMarkers(cursor, &m)) return false;
    FromInfo(m, out);
    return true;
}
// The word count rounds up, so 33 bits need (33 + 31) / 32 = 2 words. A null bit array gives a
// count of 0, which makes Visible treat its cells as unexplored.
void DefaultExplored(u32* width, u32* height, const u32** words, u32* wordCount) {
    const CharCliExploredBits b = CharCliGetExploredBits();
    *width = b.width;
    *height = b.height;
    *words = b.words;
    *wordCount = b.words ? (b.width * b.height + 31) / 32 : 0;
}
// An unknown map gives an empty rectangle; Visible then skips the world-to-texel conversion and
// tests the cell at the rectangle's origin.
void DefaultWorldMapRect(float out[4]) {
    const ConstMission* m = ConstMissionFind(MsCliGetMapId());
    if (!m) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // A combat instance uses its own rectangle; no fallback to the other.
    const u32* r = MsCliGetInstanceType() != 0 ? m->worldRect2 : m->worldRect;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(r[i]);
}
const CompassMarkerSource kDefaultSource = {
    DefaultGet, DefaultEnumerate, DefaultExplored, GmMapIsFullyRevealed, DefaultWorldMapRect, MapGetRect, nullptr,
};
const CompassMarkerSource* g_override = nullptr;

// The test override wins over the host's source, and the host's over the default. The choice is
// made again on each call, so a changed source takes effect at once.
const CompassMarkerSource& Source() {
    if (g_override) return *g_override;
    const CompassHost& host = CompassGetHost();
    return host.markers ? *host.markers : kDefaultSource;
}

bool Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

bool GmMapIsFullyRevealed() {
    if (MsCliIsObserving()) return true;
    const ConstMission* m = ConstMissionFind(MsCliGetMapId());
    return m && m->minimapFileId != 0 && (MsCliGetMapFlags() & 0x40000) && MsCliGetInstanceType() == 0;
}

// The cell may be the running index over all pages: cell 21 becomes n = 5, which lands at texel
// (32, 32). A missing page or icon returns before anything is written to the page.
bool CompassCopyIcon(HandleRecord* page, u32 cell, u32 iconFile, u32 colorIndex) {
    if (!page) return false;
    HandleRecord* icon = CompassTextureOfFile(iconFile, 112);
    if (!icon) return false;
    if (colorIndex != 0) {
        const ConstColorRecord* rec = ConstColorGet(colorIndex);
        float v[5];
        for (u32 i = 0; i < 5; ++i) {
            // The colour record is raw bytes holding five floats, so they are copied out rather
            // than read through a cast pointer. A value that is not finite becomes 0 before it
            // reaches the colour adjustment.
            std::memcpy(&v[i], rec->bytes + i * 4, 4);
            if (!std::isfinite(v[i])) v[i] = 0;
        }
        GrTextureAdjustColor(icon, v[0], v[1], v[2], v[3], v[4]);
    }
    const u32 n = cell % COMPASS_MARKER_CELLS_PER_PAGE;
    const u32 at[2] = {32 * (n % 4), 32 * ((n / 4) % 4)};
    GrTextureBlt(page, at, icon, 0);
    HandleClose(icon);
    return true;
}

// The pages own their three handles, which is why the class cannot be copied. The model goes
// first, then the geometry and texture it was built on.
CompassMarkers::~CompassMarkers() {
    for (CompassMarkerPage& p : m_gr) {
        HandleCloseSafe(p.model);
        HandleCloseSafe(p.geometry);
        HandleCloseSafe(p.texture);
    }
}

// Covers only the pages that exist at the time of the call; Apply does not add the model of a page
// it opens later.
void CompassMarkers::AddModels() {
    for (CompassMarkerPage& p : m_gr)
        if (p.model) FrameAddModels(m_frame, 1, &p.model, 9);
}

CompassMarkerSource CompassDefaultMarkerSource() { return kDefaultSource; }
void CompassSetMarkerSourceForTest(const CompassMarkerSource* source) { g_override = source; }

CompassMarkers::CompassMarkers(u32 frame) : m_frame(frame) {
    // The rectangle must be set before the first Apply, because Visible reads it. On a fully
    // revealed map it starts at 0 and is sized from the map at 96 world units per texel, so a map
    // 9600 units wide gives 100 texels.
    if (Source().fullyRevealed()) {
        float r[4];
        Source().mapRect(r);
        m_worldRect[0] = m_worldRect[1] = 0;
        m_worldRect[2] = std::floor((r[2] - r[0]) / 96);
        m_worldRect[3] = std::floor((r[3] - r[1]) / 96);
    } else {
        Source().worldMapRect(m_worldRect);
    }
    u32 cursor = 0;
    CompassMarkerRecord r{};
    // The guard ends the loop even if the source never reports the end of its list.
    for (u32 guard = 0; guard < kMaxMarkerId && Source().enumerate(&cursor, &r); ++guard) Apply(r);
}

// Bit 1 is required, and bit 0 or a fully revealed map then skips the exploration test. Otherwise
// the marker's world position is mapped to a grid cell and that cell's bit decides. A grid of
// width 0 means there is no exploration data, so the marker shows.
bool CompassMarkers::Visible(const CompassMarkerRecord& r) const {
    if (!(r.flags & 2)) return false;
    if ((r.flags & 1) || Source().fullyRevealed()) return true;
    u32 width = 0, height = 0, count = 0;
    const u32* words = nullptr;
    Source().explored(&width, &height, &words, &count);
    if (width == 0) return true;
    if (!Finite(r.x, r.y)) return false;
    float mr[4];
    Source().mapRect(mr);
    float tx = m_worldRect[0], ty = m_worldRect[1];
    if (m_worldRect[0] < m_worldRect[2] && m_worldRect[1] < m_worldRect[3]) {
        // The y axis is flipped, as texel rows count down from the map's greatest y. With a left
        // edge of 64, a marker 3200 units right of the map's minimum x is at texel 97.3, which is
        // grid column 3.
        tx = (r.x - mr[0]) / 96 + m_worldRect[0];
        ty = (mr[3] - r.y) / 96 + m_worldRect[1];
    }
    const float cx = std::floor(tx / 32), cy = std::floor(ty / 32);
    // A cell outside the explored grid counts as unexplored.
    if (!(cx >= 0 && cy >= 0 && cx < static_cast<float>(width) && cy < static_cast<float>(height))) return false;
    // Computed in 64 bits so that a large grid cannot overflow. With width 40, column 3 of row 2
    // is bit 83, found in word 2 at bit 19.
    const u64 bit = static_cast<u64>(cx) + static_cast<u64>(width) * static_cast<u64>(cy);
    if (!words || bit / 32 >= count) return false;
    return (words[bit / 32] >> (bit % 32)) & 1;
}

// Id 0 marks an unused table slot, so it is refused along with ids past the limit. A known marker
// keeps its cell, and applying it again copies the icon over the old one.
void CompassMarkers::Apply(const CompassMarkerRecord& r) {
    if (r.id == 0 || r.id >= kMaxMarkerId) return;
    if (m_table.size() <= r.id) m_table.resize(r.id + 1, CompassMarkerEntry{0, false, COMPASS_MARKER_NO_CELL, 0, 0});
    CompassMarkerEntry& e = m_table[r.id];
    // An infinite position keeps PickAtPoint from hitting the marker before Update has placed it.
    if (e.id == 0) e = {r.id, false, COMPASS_MARKER_NO_CELL, kInf, kInf};
    e.visible = Visible(r);
    // A marker hidden only by exploration still goes on to get its cell and icon, so
    // ExploredChanged can show it later by setting the flag alone.
    if (!e.visible && !(r.flags & 2)) return;
    if (e.cell == COMPASS_MARKER_NO_CELL) {
        // Cells are never handed back, so the limit of 64 * 16 = 1024 counts every marker that
        // ever took one. The log line is written once per instance.
        if (m_cellsUsed >= COMPASS_MARKER_MAX_PAGES * COMPASS_MARKER_CELLS_PER_PAGE) {
            if (!m_atlasFullLogged) LogPrintA(1, "Compass: the marker atlas is full; marker %u is not drawn\n", r.id);
            m_atlasFullLogged = true;
            return;
        }
        e.cell = m_cellsUsed++;
        // Cells 0, 16, 32 and so on open a new page. The page count grows even without a graphics
        // device, so Update can still build quads while m_gr stays empty.
        if (e.cell % COMPASS_MARKER_CELLS_PER_PAGE == 0) {
            ++m_pages;
            if (GrDeviceExists()) {
                CompassMarkerPage page{};
                const u32 size[2] = {128, 128};
                page.texture = GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 1, 112);
                page.geometry = GrDynasetCreate(0x109, 0);
                HandleRecord* geometry = page.geometry;
                page.model = GrModelCreate(1, &geometry);
                if (HandleRecord* mat = page.texture ? CompassMaterial(page.texture, 7, 482, 0x3E0, 11) : nullptr) {
                    GrModelSetPartMaterial(page.model, 0, mat);
                    HandleClose(mat);
                }
                GrModelSetLayer(page.model, 6);
                CompassPlaceModel(page.model, 0, 0, 1);
                m_gr.push_back(page);
            }
        }
    }
    const u32 page = e.cell / COMPASS_MARKER_CELLS_PER_PAGE;
    const bool copied = Source().copyIcon
                            ? Source().copyIcon(e.cell, r.iconFile, r.colorIndex)
                            : CompassCopyIcon(page < m_gr.size() ? m_gr[page].texture : nullptr, e.cell, r.iconFile,
                                              r.colorIndex);
    if (copied) ++m_iconCopies;
}

void CompassMarkers::Refresh(u32 id) {
    CompassMarkerRecord r{};
    // An id the character module no longer holds refreshes nothing.
    if (!Source().get(id, &r) || r.id != id) return;
    Apply(r);
}

// An entry whose record is gone keeps its old flag; Update and both pick methods ask the source
// again and skip it.
void CompassMarkers::ExploredChanged() {
    for (CompassMarkerEntry& e : m_table) {
        if (!e.id) continue;
        CompassMarkerRecord r{};
        if (Source().get(e.id, &r)) e.visible = Visible(r);
    }
}

// Opacity climbs from 0 at the centre to 158 at 0.1015625, stays there until 0.328125, then climbs
// again towards the rim. The offset of 158.1 makes the pieces meet: 0.1015625 * 1556.677 also
// floors to 158.
u32 CompassMarkers::Alpha(float r) {
    if (r > COMPASS_RADIUS) return 191;
    if (r > 0.328125f) return static_cast<u32>(std::floor((r - 0.328125f) * 424.31992f + 158.1f));
    if (r < 0.1015625f) return static_cast<u32>(std::floor(r * 1556.677f));
    return 158;
}

void CompassMarkers::Update(const float c[2], const float f[2]) {
    const float side = m_square.Width() < m_square.Height() ? m_square.Width() : m_square.Height();
    // Half the quad's width: a square of side 256 gives 16, so the 32-texel icon is drawn 32 units
    // wide.
    const float h = side / 16;
    m_pageVertices.assign(m_pages, {});
    m_pageIndices.assign(m_pages, {});
    for (CompassMarkerEntry& e : m_table) {
        if (!e.id || !e.visible || e.cell == COMPASS_MARKER_NO_CELL) continue;
        CompassMarkerRecord r{};
        if (!Source().get(e.id, &r) || !Finite(r.x, r.y)) continue;
        float dx = (r.x - c[0]) * COMPASS_RADIUS / COMPASS_RANGE;
        float dy = (r.y - c[1]) * COMPASS_RADIUS / COMPASS_RANGE;
        const float rr = std::sqrt(dx * dx + dy * dy);
        // A distant marker is pulled in to the rim instead of being dropped. The unclamped
        // distance is kept for Alpha, which then returns the rim value of 191.
        if (rr > COMPASS_RADIUS) dx = dx * COMPASS_RADIUS / rr, dy = dy * COMPASS_RADIUS / rr;
        const u32 alpha = e.id == m_hovered ? 255u : Alpha(rr);
        // Turns the offset by the heading: f = (0, 1) leaves it as it is, while f = (1, 0) moves
        // dx onto the y axis. The result is kept in the entry for PickAtPoint.
        e.x = (dx * f[1] - dy * f[0] + 0.5f) * side;
        e.y = (dx * f[0] + dy * f[1] + 0.5f) * side + m_square.top;
        const u32 page = e.cell / COMPASS_MARKER_CELLS_PER_PAGE, n = e.cell % COMPASS_MARKER_CELLS_PER_PAGE;
        const float u0 = static_cast<float>(32 * (n % 4)) / 128, v0 = static_cast<float>(32 * (n / 4)) / 128;
        std::vector<CompassDotVertex>& vs = m_pageVertices[page];
        const u16 b = static_cast<u16>(vs.size());
        const u32 color = (alpha << 24) | 0x00FFFFFFu;
        vs.push_back({e.x - h, e.y + h, 0, color, u0, v0});
        vs.push_back({e.x + h, e.y + h, 0, color, u0 + 0.25f, v0});
        vs.push_back({e.x - h, e.y - h, 0, color, u0, v0 + 0.25f});
        vs.push_back({e.x + h, e.y - h, 0, color, u0 + 0.25f, v0 + 0.25f});
        const u16 q[6] = {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2), static_cast<u16>(b + 2),
                          static_cast<u16>(b + 1), static_cast<u16>(b + 3)};
        m_pageIndices[page].insert(m_pageIndices[page].end(), q, q + 6);
    }
    // Pages without visible markers are uploaded too, with zero counts, so quads from an earlier
    // update do not stay on screen.
    for (size_t i = 0; i < m_gr.size() && i < m_pageVertices.size(); ++i) {
        const std::vector<CompassDotVertex>& vs = m_pageVertices[i];
        void* out = GrDynasetLockVertices(m_gr[i].geometry, static_cast<u32>(vs.size()));
        if (out && !vs.empty()) std::memcpy(out, vs.data(), vs.size() * sizeof(CompassDotVertex));
        const float lo[3] = {0, 0, 0}, hi[3] = {256, 256, 256};
        GrDynasetUnlockVertices(m_gr[i].geometry, lo, hi);
        GrDynasetSetIndices(m_gr[i].geometry, static_cast<u32>(m_pageIndices[i].size()), m_pageIndices[i].data());
    }
}

// Compares squared distances divided by the squared height, so the reach scales with the compass:
// at height 256 a marker must be closer than 12 units. Markers clamped to the rim are hit where
// they are drawn. Without a hit, pos is left untouched.
u32 CompassMarkers::PickAtPoint(float x, float y, float pos[2]) const {
    const float h = m_square.Height();
    if (!(h > 0)) return 0;
    u32 best = 0;
    float bestValue = kPickLimit;
    for (const CompassMarkerEntry& e : m_table) {
        if (!e.id || !e.visible || !Finite(e.x, e.y)) continue;
        CompassMarkerRecord r{};
        if (!Source().get(e.id, &r)) continue;
        const float v = ((x - e.x) * (x - e.x) + (y - e.y) * (y - e.y)) / (h * h);
        // The first of equal distances wins.
        if (v < bestValue) {
            bestValue = v;
            best = e.id;
            if (pos) pos[0] = e.x, pos[1] = e.y;
        }
    }
    return best;
}

// Works from world positions in normalised compass units, so it needs neither Layout nor Update
// and ignores the rim clamp. Unlike PickAtPoint, a marker exactly at the limit still counts.
u32 CompassMarkers::PickNearWorld(const float q[2]) const {
    u32 best = 0;
    float bestValue = kInf;
    for (const CompassMarkerEntry& e : m_table) {
        if (!e.id || !e.visible) continue;
        CompassMarkerRecord r{};
        if (!Source().get(e.id, &r) || !Finite(r.x, r.y)) continue;
        const float dx = (q[0] - r.x) * COMPASS_RADIUS / COMPASS_RANGE;
        const float dy = (q[1] - r.y) * COMPASS_RADIUS / COMPASS_RANGE;
        const float v = dx * dx + dy * dy;
        // The later of equal distances wins.
        if (v <= kPickLimit && v <= bestValue) {
            bestValue = v;
            best = e.id;
        }
    }
    return best;
}

const char16_t* CompassMarkers::Text(u32 id) const {
    CompassMarkerRecord r{};
    return Source().get(id, &r) ? r.text : nullptr;
}

// The output is written only on success.
bool CompassMarkers::Position(u32 id, float out[2]) const {
    CompassMarkerRecord r{};
    if (!Source().get(id, &r) || !Finite(r.x, r.y)) return false;
    out[0] = r.x;
    out[1] = r.y;
    return true;
}
