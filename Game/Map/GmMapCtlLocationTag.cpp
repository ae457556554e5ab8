// The location tag (label and icon) and the icon control with its layer rules, image lists and pulse.
#include "Game/Map/GmMapCtlLocationTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Guild/GuildCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapWorld.h"
#include "Text/ConstColor.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Turns a map's state into a small stack of icon layers and shows it, with an optional name label,
// on the maps. A tag frame owns up to two children, label and icon, and the icon frame owns one
// image child for each layer. Host queries fill a GmMapLayerInput, pure rules turn that into a
// layer list, and ApplyLayers compares it with the old list so that only changed children are
// touched. Materials come from image lists which all icons share, built before the first icon and
// released when the icon procedure is unregistered. Clicks travel from icon to tag to the tag's
// parent.
constexpr GmMapTagGeometry kGeometries[GM_MAP_TAG_GEOMETRIES] = {
    {{256, 128}, {128, 128}, 2, {40, 27, 40, 27}, {64, 64}},  {{128, 64}, {64, 64}, 2, {8, 2, 8, 2}, {30, 40}},
    {{128, 128}, {32, 32}, 16, {2, 0, 2, 0}, {16, 2}},        {{64, 32}, {32, 32}, 2, {3, 2, 3, 2}, {15, 20}},
    {{256, 128}, {128, 128}, 2, {15, 23, 23, 15}, {64, 64}},  {{128, 64}, {64, 64}, 2, {10, 10, 10, 10}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {16, 13, 16, 13}, {32, 32}},     {{256, 128}, {128, 128}, 2, {30, 30, 30, 30}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {28, 22, 28, 22}, {64, 64}},  {{128, 64}, {64, 64}, 2, {7, 2, 7, 2}, {32, 32}},
    {{256, 128}, {128, 128}, 2, {21, 21, 21, 21}, {64, 64}},  {{256, 128}, {128, 128}, 2, {23, 16, 23, 16}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}},  {{256, 128}, {128, 128}, 2, {17, 17, 17, 17}, {64, 64}},
    {{128, 64}, {64, 64}, 2, {8, 8, 8, 8}, {32, 32}},         {{256, 128}, {128, 128}, 2, {36, 36, 36, 36}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {20, 20, 20, 20}, {64, 64}},  {{128, 64}, {64, 64}, 2, {0, 0, 0, 0}, {32, 32}},
    {{64, 32}, {32, 32}, 2, {0, 0, 0, 0}, {16, 16}},          {{128, 64}, {64, 64}, 2, {16, 9, 16, 9}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}},
    {{256, 128}, {256, 64}, 2, {0, 0, 0, 0}, {128, 56}},
};

// Each row gives a file, a single-cell mark, two creation arguments and, last, an index into
// kGeometries. The layer rules below name rows by their position, so a row inserted in the middle
// would shift every later icon. Two rows may share a file and differ only in geometry, as rows 25
// and 27 do.
constexpr GmMapTagList kLists[GM_MAP_TAG_LISTS] = {
    {55410, 0, 17, 7, 1},   {79517, 0, 17, 7, 2},   {79518, 0, 21, 4, 2},   {164508, 0, 17, 7, 4},
    {164510, 0, 19, 7, 5},  {164512, 0, 17, 7, 0},  {337393, 0, 17, 7, 1},  {175139, 0, 17, 7, 0},
    {175141, 1, 21, 4, 0},  {175143, 1, 17, 7, 0},  {175145, 1, 17, 7, 0},  {175147, 0, 17, 7, 1},
    {175149, 0, 17, 7, 3},  {175151, 0, 17, 7, 1},  {175153, 0, 19, 7, 6},  {175155, 0, 19, 7, 8},
    {175157, 0, 19, 7, 7},  {175159, 1, 19, 4, 7},  {175161, 1, 19, 7, 7},  {175163, 1, 19, 7, 7},
    {175165, 1, 19, 7, 7},  {175167, 0, 19, 7, 8},  {175169, 0, 19, 7, 9},  {175171, 0, 19, 7, 7},
    {265592, 1, 21, 4, 12}, {265594, 1, 19, 7, 13}, {265596, 0, 19, 4, 13}, {265594, 1, 19, 7, 14},
    {265596, 0, 19, 4, 14}, {229446, 0, 19, 7, 11}, {229448, 0, 19, 7, 12}, {229452, 1, 19, 7, 12},
    {229454, 1, 19, 7, 12}, {229456, 1, 19, 7, 12}, {229458, 0, 19, 7, 12}, {205483, 0, 19, 7, 15},
    {205485, 0, 19, 7, 16}, {275558, 0, 19, 7, 10}, {229462, 0, 19, 7, 11}, {229464, 0, 19, 7, 12},
    {229468, 1, 19, 7, 12}, {229470, 1, 19, 7, 12}, {229472, 1, 19, 7, 12}, {205487, 0, 19, 7, 15},
    {205489, 0, 19, 7, 16}, {329775, 0, 0, 7, 17},  {329775, 0, 0, 7, 18},  {329777, 0, 0, 7, 19},
    {329776, 0, 0, 7, 20},  {284001, 0, 19, 7, 22}, {284003, 0, 19, 7, 21}, {284005, 1, 21, 4, 21},
    {284007, 1, 19, 7, 21}, {284009, 1, 19, 7, 21}, {284011, 1, 19, 7, 21}, {284013, 0, 19, 7, 21},
    {329779, 0, 0, 7, 19},  {329778, 0, 0, 7, 20},
};

// Looked at together with a map type of 2 and the host's party flag; the three together earn a map
// an icon even when its status asks for none.
constexpr u32 kFlagPartyType2 = 0x10000000;
constexpr u32 kIconCursor = 36880;
constexpr u32 kQuestColour = 0xFF00FF00u;
// The child ids double as a filter: the tag passes on notifications only when they come from the
// icon's id.
constexpr u32 kLabelChild = 1, kIconChild = 0;

// Can be null for a map without a row, so callers test the result before they read a field.
const ConstMission* Row(u32 map) { return GmMapGetHost().mission(map); }

// ---- Layer rules --------------------------------------------------------------------------------------
struct Builder {
    // Held by reference, so the input has to outlive the builder.
    const GmMapLayerInput& in;
    // Order matters: a layer's index becomes both its child id offset and its frame layer number.
    std::vector<GmMapLayer> out;
    void Add(u32 kind, u32 list, u32 cell, u32 blink) { out.push_back({kind, list, cell, blink}); }
    // The hover value, 0 or 1, is used directly as the cell, so a list named here needs two cells.
    // A single-cell list would fail the range check in Resolve as soon as the mouse is over the
    // icon.
    void Icon(u32 list) { Add(GM_MAP_LAYER_LIST, list, in.hover, 0); }
    void Square() { Add(GM_MAP_LAYER_SQUARE, 0, in.hover, 0); }
    // Adds two layers or none. GM_MAP_TAG_LISTS is one past the last list and marks a layer that
    // takes its picture from elsewhere.
    void Faction() {
        if (in.side == GM_MAP_SIDE_NONE) return;
        Add(GM_MAP_LAYER_FACTION, GM_MAP_TAG_LISTS, in.hover, 0);
        Add(GM_MAP_LAYER_EMBLEM, GM_MAP_TAG_LISTS, in.hover, 0);
    }
    // Reads d as a count from 0 to 3: with d = 2 the layers for l1 and l2 are added and l3 is left
    // out. The cell is fixed at 0, so these layers ignore the mouse.
    void Run(u32 l1, u32 l2, u32 l3) {
        if (in.d > 0) Add(GM_MAP_LAYER_LIST, l1, 0, 0);
        if (in.d > 1) Add(GM_MAP_LAYER_LIST, l2, 0, 0);
        if (in.d > 2) Add(GM_MAP_LAYER_LIST, l3, 0, 0);
    }
    // The party columns of the world families.
    void PartyRun(bool highlight) {
        // The icon itself goes in last, after the progress marks and the blinking layer. It
        // changes from list 50 to 55 once d reaches 3.
        Run(52, 53, 54);
        if (highlight) Add(GM_MAP_LAYER_LIST, 51, 0, 1);
        Icon(in.d < 3 ? 50 : 55);
    }
};

// Decides whether the blinking layer is wanted. World 0 looks only at bit 1 of d, so d = 1 still
// blinks there, while worlds 2, 4 and 5 stop blinking as soon as d is not 0. Other worlds, 1 and 3
// among them, do not blink.
bool Highlight(const GmMapLayerInput& in) {
    const u32 first = (in.d >> 1) & 1;
    switch (in.world) {
        case 0: return in.displayType == 5 && !first;
        case 2: return (in.displayType == 5 || in.displayType == 6) && in.d == 0;
        case 4:
        case 5: return in.displayType == 5 && in.d == 0;
        default: return false;
    }
}

// Here d is read as two separate bits, unlike the count used by Run: bit 1 is first and bit 0 is
// second, so d = 2 shows the mark for first alone. The port flag is tested before all else and
// overrides both mode and display type.
void BaseFamily(Builder& b) {
    const GmMapLayerInput& in = b.in;
    const u32 first = (in.d >> 1) & 1, second = in.d & 1;
    const bool hl = Highlight(in);
    if (in.flags & GM_MAP_FLAG_PORT) {
        b.Icon(in.mode == 1 ? 4 : 3);
        return;
    }
    if (in.mode == 1) {
        // Spreads the maps over five variants by number. List 1 is a sheet of 16 cells: types 1,
        // 12 and 15 use 10 to 14, type 4 uses 15, and the other two groups use 0 to 4 and 5 to 9.
        // Map 137 gives k = 2, so with display type 1 it takes cell 12.
        const u32 k = in.map % 5;
        u32 cell;
        switch (in.displayType) {
            case 1:
            case 12:
            case 15: cell = 10 + k; break;
            case 4: cell = 15; break;
            case 5:
            case 6:
            case 7:
            case 9: cell = k; break;
            case 13:
            case 19: cell = 5 + k; break;
            // A display type not named here gets an empty layer list in mode 1, where mode 0 would
            // fall back to the square.
            default: return;
        }
        b.Add(GM_MAP_LAYER_LIST, 1, cell, 0);
        // The same cell as the layer before it, because lists 1 and 2 share one geometry and their
        // cells correspond.
        if (hl) b.Add(GM_MAP_LAYER_LIST, 2, cell, 1);
        return;
    }
    const bool party = in.party;
    switch (in.displayType) {
        case 1:
        case 12:
        case 15: b.Icon(11); break;
        case 2:
            // Without the party flag this type adds nothing at all, so the icon has no layers and
            // measures zero.
            if (party) b.Add(GM_MAP_LAYER_LIST, 49, in.furtherBit ? 0 : 1, 0);
            break;
        case 4: b.Icon(0); break;
        case 5:
            if (!party) {
                if (second) b.Add(GM_MAP_LAYER_LIST, 10, 0, 0);
                if (first) b.Add(GM_MAP_LAYER_LIST, 9, 0, 0);
                b.Icon(7);
                if (hl) b.Add(GM_MAP_LAYER_LIST, 8, 0, 1);
            } else {
                if (second) b.Add(GM_MAP_LAYER_LIST, 53, 0, 0);
                if (first) b.Add(GM_MAP_LAYER_LIST, 52, 0, 0);
                // List 55 is taken only when both bits are set, that is d = 3, which agrees with
                // the choice PartyRun makes from the count.
                b.Icon(first && second ? 55 : 50);
                if (hl) b.Add(GM_MAP_LAYER_LIST, 51, 0, 1);
            }
            break;
        case 10: b.Icon(12); break;
        case 11: b.Icon(5); break;
        case 13: b.Icon(13); break;
        // The cell follows bit 1 of d and not the mouse, so this icon looks the same under the
        // cursor.
        case 17: b.Add(GM_MAP_LAYER_LIST, party ? 56 : 47, first, 0); break;
        case 18: b.Add(GM_MAP_LAYER_LIST, party ? 57 : 48, first, 0); break;
        case 19: b.Icon(6); break;
        default: b.Square(); break;
    }
}

// The world families in mode 0; false hands the map to the base family.
bool WorldFamily(Builder& b) {
    // The caller must already have ruled out the port flag and mode 1, since neither is tested
    // here. Each path that returns false does so before adding a layer; otherwise the base family
    // would add its layers on top of a half-built list.
    const GmMapLayerInput& in = b.in;
    const bool hl = Highlight(in);
    const u32 t = in.displayType;
    if (in.world == 2) {
        switch (t) {
            case 1:
            case 12:
            case 15: b.Icon(21); return true;
            case 5:
            case 6:
                if (in.party) {
                    // The faction pair comes first in the party case but after the icon in the
                    // other, so its layer numbers differ between the two.
                    b.Faction();
                    b.PartyRun(hl);
                } else {
                    b.Icon(16);
                    b.Faction();
                    b.Run(18, 19, 20);
                    if (hl) b.Add(GM_MAP_LAYER_LIST, 17, 0, 1);
                }
                return true;
            case 7:
            case 9: b.Icon(15), b.Faction(); return true;
            case 10: b.Icon(22), b.Faction(); return true;
            case 13: b.Icon(23), b.Faction(); return true;
            case 2:
            case 18: return false;
            default: b.Square(); return true;
        }
    }
    if (in.world == 4) {
        switch (t) {
            case 1: b.Icon(34); return true;
            case 5:
                if (in.party) {
                    b.PartyRun(hl);
                } else {
                    b.Icon(30);
                    b.Run(31, 32, 33);
                    if (hl) b.Add(GM_MAP_LAYER_LIST, 24, 0, 1);
                }
                return true;
            case 9: b.Icon(29); return true;
            case 10: b.Icon(35); return true;
            case 13: b.Icon(36); return true;
            case 2:
            case 18: return false;
            default: b.Square(); return true;
        }
    }
    // Reached for world 5 by elimination, as the caller passes only 2, 4 and 5. Type 18 is not
    // handed back here as it is in the other two worlds; it gets the square.
    switch (t) {  // world 5
        case 5:
            if (in.party) {
                b.PartyRun(hl);
            } else {
                b.Icon(39);
                b.Run(40, 41, 42);
                if (hl) b.Add(GM_MAP_LAYER_LIST, 24, 0, 1);
            }
            return true;
        case 8: b.Icon(37); return true;
        case 9: b.Icon(38); return true;
        case 10: b.Icon(43); return true;
        case 13: b.Icon(44); return true;
        case 2: return false;
        default: b.Square(); return true;
    }
}

// ---- Image lists ----------------------------------------------------------------------------------------
HandleRecord* g_lists[GM_MAP_TAG_LISTS] = {};
// Set even when some entry of g_lists is null, so a list that could not be made is not tried again
// until FreeLists has run. Resolve copes with the null entry by leaving the material empty.
bool g_listsBuilt = false;

// Runs on registration and again for each new icon; the flag makes the later calls return at once.
void BuildLists() {
    if (g_listsBuilt) return;
    static_assert(sizeof kLists / sizeof kLists[0] == GM_MAP_TAG_LISTS);
    for (u32 i = 0; i < GM_MAP_TAG_LISTS; ++i) {
        const GmMapTagList& l = kLists[i];
        const GmMapTagGeometry& g = kGeometries[l.geometry];
        char16_t name[32] = {};
        FileIdToName(l.file, name);
        // A single-cell list treats its whole file as one cell. List 24 uses geometry 12, whose
        // sheet is 256 x 128, yet is created as a 128 x 128 image with one cell.
        const u32* image = l.single ? g.cell : g.image;
        g_lists[i] = FrameImageListCreateFromFile(l.a, l.b, 18, g.cell, image, name, l.single ? 1 : g.cells);
    }
    g_listsBuilt = true;
}

// Iterates by reference so the slots themselves become null, and clears the flag so that a later
// registration can build the lists again.
void FreeLists() {
    for (HandleRecord*& l : g_lists) {
        if (l) HandleClose(l);
        l = nullptr;
    }
    g_listsBuilt = false;
}

// Has to agree with the count BuildLists passed on creation, since Resolve checks a cell against
// it before asking the image list for that cell.
u32 ListCells(u32 list) {
    const GmMapTagList& l = kLists[list];
    return l.single ? 1 : kGeometries[l.geometry].cells;
}

// ---- The icon control ----------------------------------------------------------------------------------
struct Icon {
    // One record for each icon frame, created on FRAME_MSG_CREATE and deleted on
    // FRAME_MSG_DESTROY.
    u32 frame = 0;
    u32 map = GM_MAP_NONE;
    // Entry i belongs to the child with id GM_MAP_TAG_LAYER_CHILD + i, so the list and the
    // children must change together.
    std::vector<GmMapLayer> layers;
    // 0 or 1; the message that sets it refuses larger values.
    u32 mode = 0;
    // The size found by the last ApplyLayers, kept so that the layout is invalidated only when the
    // size really changes.
    float measured[2] = {0, 0};
    u32 pulses[2] = {0, 0};  // timers 0 and 1 seen
};
// Holds plain pointers without owning them. An icon must be taken out before it is deleted, or the
// test queries below would read freed memory.
std::vector<Icon*> g_icons;

// Null for a frame whose creation was refused, since nothing was stored for it; the procedure then
// hands such messages to the default one.
Icon* IconObj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Icon*>(*msg->instance) : nullptr; }

bool Blinks(const std::vector<GmMapLayer>& layers) {
    return std::any_of(layers.begin(), layers.end(), [](const GmMapLayer& l) { return l.blink != 0; });
}

// What one layer shows: material, texture coordinates, anchor, cell size and margins.
struct Resolved {
    HandleRecord* material = nullptr;  // a reference the caller closes
    float texScale[2] = {1, 1};
    float texOffset[2] = {0, 0};
    float anchor[2] = {0, 0};
    float size[2] = {0, 0};
    // Entries 0 and 2 are taken off the width, 1 and 3 off the height.
    float margins[4] = {0, 0, 0, 0};
    bool emblem = false;
    float opacity = 1;  // the emblem's tint
};

// Changes the texture in place, so it must be given one that no other icon shows. Without a colour
// record the texture keeps its own colours.
void Tint(HandleRecord* texture, u32 colorIndex) {
    const ConstColorRecord* rec = ConstColorGet(colorIndex);
    if (!rec) return;
    float v[5];
    for (u32 i = 0; i < 5; ++i) {
        // The five values lie in the record as raw bytes, so they are copied out instead of being
        // read through a float pointer. A value that is not finite becomes 0 before it reaches the
        // colour adjustment.
        std::memcpy(&v[i], rec->bytes + i * 4, 4);
        if (!std::isfinite(v[i])) v[i] = 0;
    }
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
}

// Builds a plain magenta texture: 0xFFB000B0 normally and 0xFFFF00FF for cell 1, the hover cell.
// The texture handle is closed on the way out, so the caller has only the material to close.
HandleRecord* SquareMaterial(u32 cell) {
    const u8 r = cell == 1 ? 255 : 176, b = cell == 1 ? 255 : 176;
    HandleRecord* texture = GrBuildColorTextureDefault(0xFF000000u | u32(r) << 16 | u32(b));
    if (!texture) return nullptr;
    HandleRecord* material = GmMapMaterial(texture, 7, 18, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    return material;
}

// Each case fills in size and anchor where it can, even if no picture is found, so a layer without
// a material still takes its place in the layout. Only a list layer out of range comes back
// entirely empty, with a log line.
Resolved Resolve(const Icon* icon, const GmMapLayer& l) {
    Resolved r;
    switch (l.kind) {
        case GM_MAP_LAYER_LIST: {
            if (l.list >= GM_MAP_TAG_LISTS || l.cell >= ListCells(l.list)) {
                LogPrintA(2, "GmMapTag: layer (%u, %u) past its image list", l.list, l.cell);
                return r;
            }
            const GmMapTagGeometry& g = kGeometries[kLists[l.list].geometry];
            // The image list supplies the part of the sheet to show through texScale and
            // texOffset; the other kinds keep the defaults or work it out themselves.
            if (g_lists[l.list]) r.material = FrameImageListGetMaterial(g_lists[l.list], l.cell, r.texScale, r.texOffset);
            r.anchor[0] = float(g.anchor[0]), r.anchor[1] = float(g.anchor[1]);
            r.size[0] = float(g.cell[0]), r.size[1] = float(g.cell[1]);
            for (int i = 0; i < 4; ++i) r.margins[i] = float(g.margins[i]);
            return r;
        }
        case GM_MAP_LAYER_SQUARE:
            r.material = SquareMaterial(l.cell);
            r.anchor[0] = r.anchor[1] = 32;
            r.size[0] = r.size[1] = 64;
            return r;
        case GM_MAP_LAYER_FACTION: {
            // A texture of its own: the tint must not reach the list every icon shares.
            const GmMapTagGeometry& g = kGeometries[kLists[14].geometry];
            // Cells in one row of the sheet, needed because this layer bypasses the image list.
            // Geometry 6 is 128 x 64 with 64 x 64 cells, so there are 2; cell 1 gets scale 0.5 by
            // 1 and offset 0.5, 0.
            const u32 cells = g.image[0] / g.cell[0];
            if (l.cell < ListCells(14)) {
                r.texScale[0] = float(g.cell[0]) / float(g.image[0]);
                r.texScale[1] = float(g.cell[1]) / float(g.image[1]);
                r.texOffset[0] = float(l.cell % cells) * r.texScale[0];
                r.texOffset[1] = float(l.cell / cells) * r.texScale[1];
                if (HandleRecord* texture = GmMapTextureOfFile(kLists[14].file, 80)) {  // editable for the tint
                    // The side is asked for now and is not part of the layer, so two equal faction
                    // layers can still call for different colours.
                    Tint(texture, GmMapFactionColorIndex(GmMapGetFactionSide(icon->map)));
                    r.material = GmMapMaterial(texture, 7, 18, nullptr, nullptr, 0x3E0, 0);
                    HandleClose(texture);
                }
            }
            r.anchor[0] = float(g.anchor[0]), r.anchor[1] = float(g.anchor[1]);
            r.size[0] = float(g.cell[0]), r.size[1] = float(g.cell[1]);
            for (int i = 0; i < 4; ++i) r.margins[i] = float(g.margins[i]);
            return r;
        }
        case GM_MAP_LAYER_EMBLEM: {
            r.emblem = true;
            r.anchor[0] = r.anchor[1] = 12;
            r.size[0] = r.size[1] = 24;
            // The holder is also looked up now, not stored in the layer. With no holder the layer
            // stays in the stack without a picture.
            const GuildLocationHolder* h = GmMapWorldGetHost().mapHolder(icon->map);
            if (!h) return r;
            const u32 emblem = h->cape.words[0];
            // The number is checked before it is used to look up a file id.
            if (emblem > GM_MAP_TAG_EMBLEM_LAST) return r;  // from the server: no emblem
            HandleRecord* texture = GmMapTextureOfFile(ConstEmblemGetFileId(emblem), 80);
            if (!texture) return r;
            GrTextureRemoveLevel(texture, 0);
            GrTextureUnpack(texture, 0);
            // Stronger under the mouse: 0.9 for the hover cell, 0.7 otherwise.
            r.opacity = l.cell ? 0.9f : 0.7f;
            const u32 none = 0;
            r.material = GmMapMaterial(texture, 7, 2066, nullptr, &none, 0x3E0, 0);
            HandleClose(texture);
            return r;
        }
        default: return r;
    }
}

// Reads the layer from icon->layers, so the new list must be stored before this is called.
void UpdateLayerChild(Icon* icon, u32 index) {
    const u32 child = FrameGetChild(icon->frame, GM_MAP_TAG_LAYER_CHILD + index);
    if (!child) {
        LogPrintA(2, "GmMapTag: layer child %u is missing", index);
        return;
    }
    const GmMapLayer& l = icon->layers[index];
    Resolved r = Resolve(icon, l);
    const CtlImgImage image = {r.material, {r.texScale[0], r.texScale[1]}, {r.texOffset[0], r.texOffset[1]},
                               {r.size[0], r.size[1]}};
    // Sent even when the material is null, so that the child does not go on showing the picture of
    // the layer it had before.
    FrameSendMsg(child, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
    if (r.material) HandleClose(r.material);
    static const CtlImgTexTransform kEmblem = {0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // Sent for each kind of layer, with a count of 0 for those without an emblem, because a child
    // may have shown an emblem before and is reused by index.
    const CtlImgOverlays overlays = {r.emblem ? 1u : 0u, r.emblem ? &kEmblem : nullptr};
    FrameSendMsg(child, CTL_IMG_SET_OVERLAYS, reinterpret_cast<uptr>(&overlays), 0);
    // A blinking layer starts at 0.2, the low end of the fade in Pulse, so the first rise begins
    // without a jump.
    FrameSetOpacity(child, l.blink ? 0.2f : r.opacity);
}

// Takes the largest visible extent over all layers, width and height separately, where visible
// means the cell less its margins. List 0 has 64 x 64 cells with margins 8, 2, 8, 2 and so counts
// as 48 x 60. An empty stack gives 0 x 0.
void Measure(const Icon* icon, float out[2]) {
    out[0] = out[1] = 0;
    for (const GmMapLayer& l : icon->layers) {
        // Repeats the sizes and margins from Resolve without creating materials, so measuring
        // loads no texture. A size changed in one place has to be changed in the other.
        const Resolved r = [&] {
            Resolved x;
            if (l.kind == GM_MAP_LAYER_LIST && l.list < GM_MAP_TAG_LISTS) {
                const GmMapTagGeometry& g = kGeometries[kLists[l.list].geometry];
                x.size[0] = float(g.cell[0]), x.size[1] = float(g.cell[1]);
                for (int i = 0; i < 4; ++i) x.margins[i] = float(g.margins[i]);
            } else if (l.kind == GM_MAP_LAYER_FACTION) {
                const GmMapTagGeometry& g = kGeometries[kLists[14].geometry];
                x.size[0] = float(g.cell[0]), x.size[1] = float(g.cell[1]);
                for (int i = 0; i < 4; ++i) x.margins[i] = float(g.margins[i]);
            } else if (l.kind == GM_MAP_LAYER_SQUARE) {
                x.size[0] = x.size[1] = 64;
            } else {
                x.size[0] = x.size[1] = 24;
            }
            return x;
        }();
        out[0] = std::max(out[0], r.size[0] - r.margins[0] - r.margins[2]);
        out[1] = std::max(out[1], r.size[1] - r.margins[1] - r.margins[3]);
    }
}

// Brings the children in line with a new layer list in three steps: update those whose layer
// differs, create the extra ones, destroy the surplus. Going from 3 layers to 2 compares the first
// two and destroys child 2.
void ApplyLayers(Icon* icon, const std::vector<GmMapLayer>& next) {
    // A copy, because icon->layers is overwritten before the comparison and the old list is still
    // needed for the surplus children and the blink test.
    const std::vector<GmMapLayer> old = icon->layers;
    const size_t common = std::min(old.size(), next.size());
    icon->layers = next;
    for (size_t i = 0; i < common; ++i)
        if (!(old[i] == next[i])) UpdateLayerChild(icon, u32(i));
    for (size_t i = common; i < next.size(); ++i) {
        const u32 child =
            FrameCreate(icon->frame, 0x300, GM_MAP_TAG_LAYER_CHILD + u32(i), CtlImgProc, 0, nullptr);
        // The index as layer number keeps the stacking in the order in which the rules added the
        // layers.
        if (child) FrameSetLayer(child, i32(i));
        UpdateLayerChild(icon, u32(i));
    }
    for (size_t i = next.size(); i < old.size(); ++i)
        if (const u32 child = FrameGetChild(icon->frame, GM_MAP_TAG_LAYER_CHILD + u32(i))) FrameDestroy(child);
    const bool had = Blinks(old), has = Blinks(next);
    // Only a change from still to blinking starts the timer; an icon that was blinking already
    // keeps its rhythm through a rebuild.
    if (has && !had) {
        const float r = GmMapWorldGetHost().randomFloat();
        FrameKillTimer(icon->frame, 0);
        // Starts at a random point within 1.3 seconds, the length of one full pulse (0.2 up and
        // 1.1 down), so icons made together do not blink in step. A random value of 0.5 waits 0.65
        // seconds; one outside 0 to 1 counts as 0.
        FrameSetTimer(icon->frame, 0, (r >= 0 && r <= 1 ? r : 0) * 1.3f);
    } else if (!has) {
        FrameKillTimer(icon->frame, 0);
        FrameKillTimer(icon->frame, 1);
    }
    float size[2];
    Measure(icon, size);
    // The tolerance of 0.01 keeps rounding noise from causing another layout pass.
    if (std::fabs(size[0] - icon->measured[0]) > 0.01f || std::fabs(size[1] - icon->measured[1]) > 0.01f) {
        icon->measured[0] = size[0], icon->measured[1] = size[1];
        FrameInvalidateLayout(icon->frame);
    }
}

// Gathers the whole input afresh from the hosts and the mouse, so handlers need not know what
// changed; ApplyLayers leaves equal layers alone.
void Rebuild(Icon* icon) {
    const u32 hover = FrameIsMouseOver(icon->frame) ? 1 : 0;
    ApplyLayers(icon, GmMapTagBuildLayers(GmMapTagLayerInput(icon->map, icon->mode, hover)));
}

// Empties the stack so that the next Rebuild finds nothing to compare with and creates and
// resolves each layer anew.
void DestroyLayers(Icon* icon) {
    for (size_t i = 0; i < icon->layers.size(); ++i)
        if (const u32 child = FrameGetChild(icon->frame, GM_MAP_TAG_LAYER_CHILD + u32(i))) FrameDestroy(child);
    icon->layers.clear();
}

void Pulse(Icon* icon, i32 timer) {
    const bool up = timer == 0;
    ++icon->pulses[up ? 0 : 1];
    for (size_t i = 0; i < icon->layers.size(); ++i) {
        if (!icon->layers[i].blink) continue;
        if (const u32 child = FrameGetChild(icon->frame, GM_MAP_TAG_LAYER_CHILD + u32(i)))
            FrameFade(child, 0, up ? 0.2f : 0.5f, up ? 0.5f : 0.2f, up ? 0.2f : 1.1f);
    }
    FrameKillTimer(icon->frame, up ? 1 : 0);
    FrameSetTimer(icon->frame, up ? 1 : 0, up ? 0.2f : 1.1f);
}

// Each code here has its own case in GmMapTagIconProc; a new one needs both the entry and the
// case.
constexpr u32 kIconMessages[] = {0x100000ca, 0x10000117, 0x1000014b, 0x10000150, 0x10000151};

// ---- The tag -----------------------------------------------------------------------------------------
struct Tag {
    u32 frame = 0;
    u32 map = GM_MAP_NONE;
    // Owned by the tag: duplicated at most once, when a tooltip is first needed, and freed when
    // the tag is destroyed.
    TextWord* tip = nullptr;  // the icon's tooltip text
};
Tag* TagObj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Tag*>(*msg->instance) : nullptr; }

// Colours the label when its map is the quest map, and also map 17 while the quest map is 837.
// Called again on each quest message, so the other branch has to put the default back.
void LabelColour(Tag* t) {
    const u32 label = FrameGetChild(t->frame, kLabelChild);
    if (!label) return;
    const u32 quest = GmMapGetQuestMapId();
    if (t->map == quest || (t->map == 17 && quest == 837)) {
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&kQuestColour), 0);
    } else {
        static const u32 kDefault = 0;  // the label's own colour
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&kDefault), 0);
    }
}

// Serves both creation and later status changes, so it must cope with an icon that already exists:
// it keeps it, creates it or destroys it according to the present status.
void MakeOrDropIcon(Tag* t) {
    const u32 status = GmMapGetStatus(t->map);
    const ConstMission* r = Row(t->map);
    const bool partyType2 = r && r->mapType == 2 && (r->flags & kFlagPartyType2) && GmMapWorldGetHost().partyFlag();
    const u32 existing = FrameGetChild(t->frame, kIconChild);
    if (!(status & GM_MAP_ICON) && !partyType2) {
        if (existing) FrameDestroy(existing);
        return;
    }
    u32 icon = existing;
    // The map number goes along as the creation parameter, which the icon procedure reads back
    // through a pointer.
    if (!icon) icon = FrameCreate(t->frame, 0x300, kIconChild, GmMapTagIconProc, t->map, nullptr);
    if (!icon) return;
    FrameSetLayer(icon, 0);
    // The tooltip carries the name only where no label shows it.
    if ((status & GM_MAP_ICON) && !(status & GM_MAP_LABEL) && r) {
        if (!t->tip) t->tip = TextDup(TextMake(r->nameTextId));
        const UiTipParam tip{t->tip};
        FrameSetTooltip(icon, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
    }
}

// The label is made before LabelColour runs, which looks it up as a child. It is created only
// here: later status messages add or drop the icon, not the label.
void TagCreate(Tag* t) {
    FrameSetMouseFlags(t->frame, 0, 0xFFFFFFFFu);
    const u32 status = GmMapGetStatus(t->map);
    const ConstMission* r = Row(t->map);
    if ((status & GM_MAP_LABEL) && r) {
        const u32 label = FrameCreate(t->frame, 0x300, kLabelChild, CtlTextProc,
                                      reinterpret_cast<uptr>(TextMake(r->nameTextId)), nullptr);
        if (label) {
            FrameSetLayer(label, 1);
            // The text style depends on whether the label shares the tag with an icon: 8 with one,
            // 7 alone.
            FrameSetTextStyle(label, (status & GM_MAP_ICON) ? 8 : 7);
        }
    }
    MakeOrDropIcon(t);
    LabelColour(t);
    FrameSubscribe(t->frame, 0x10000117);
    FrameSubscribe(t->frame, 0x1000014c);
    FrameSubscribe(t->frame, 0x10000149);
}

// With an icon the label's height counts twice, leaving equal room on both sides of the icon. An
// icon of 48 x 60 with a label of 80 x 12 gives 80 x 84. Without an icon the tag is just the size
// of its label.
void TagMeasure(Tag* t, FrameMeasure* m) {
    float icon[2] = {0, 0}, label[2] = {0, 0};
    const float offer[2] = {m->width, m->height};
    const u32 i = FrameGetChild(t->frame, kIconChild), l = FrameGetChild(t->frame, kLabelChild);
    if (i) FrameCalcSize(icon, i, offer);
    if (l) FrameCalcSize(label, l, offer);
    if (i) {
        m->result[0] = std::max(icon[0], label[0]);
        m->result[1] = 2 * label[1] + icon[1];
    } else {
        m->result[0] = label[0];
        m->result[1] = label[1];
    }
}

}  // namespace

// An index out of range yields entry 0, so the reference is valid for any argument; the same holds
// for the lists below.
const GmMapTagGeometry& GmMapTagGetGeometry(u32 index) { return kGeometries[index < GM_MAP_TAG_GEOMETRIES ? index : 0]; }
const GmMapTagList& GmMapTagGetList(u32 index) { return kLists[index < GM_MAP_TAG_LISTS ? index : 0]; }

// Depends on nothing but its input, so the rules can be tried without frames or textures. The
// proxy flag is tested first and goes by map number, ahead of world, port flag and display type.
std::vector<GmMapLayer> GmMapTagBuildLayers(const GmMapLayerInput& in) {
    Builder b{in, {}};
    if (in.flags & GM_MAP_FLAG_PROXY) {
        if (in.map == 374 || in.map == 383) {
            // Two layers: the first stays at cell 0, as its list has a single cell, and only the
            // second reacts to the mouse.
            b.Add(GM_MAP_LAYER_LIST, in.mode == 1 ? 27 : 25, 0, 0);
            b.Add(GM_MAP_LAYER_LIST, in.mode == 1 ? 28 : 26, in.hover, 0);
        } else if (in.map >= 756 && in.map <= 758) {
            b.Icon(in.mode == 1 ? 46 : 45);
        } else {
            b.Square();
        }
        return b.out;
    }
    switch (in.world) {
        case 0:
        case 1:
        case 3: BaseFamily(b); break;
        case 2:
        case 4:
        case 5:
            // The order of the tests matters. WorldFamily adds layers as it runs, so it must not
            // be called when the port flag or mode 1 already sends the map to the base family.
            if ((in.flags & GM_MAP_FLAG_PORT) || in.mode == 1 || !WorldFamily(b)) BaseFamily(b);
            break;
        default: b.Square(); break;
    }
    return b.out;
}

// Collects everything the rules need in one place. A map without a row counts as world 0 with no
// flags and so gets the base rules.
GmMapLayerInput GmMapTagLayerInput(u32 map, u32 mode, u32 hover) {
    const GmMapWorldHost& h = GmMapWorldGetHost();
    const ConstMission* r = Row(map);
    GmMapLayerInput in{};
    in.map = map;
    in.world = r ? r->worldId : 0;
    in.flags = r ? r->flags : 0;
    in.displayType = h.mapClass(map);
    in.party = h.partyFlag();
    // The mask keeps d within 0 to 3, the range that both the bit tests and the counts expect. The
    // party flag must be read first, since progress depends on it.
    in.d = h.progress(map, in.party) & 3;
    in.mode = mode;
    in.hover = hover;
    in.side = GmMapGetFactionSide(map);
    in.furtherBit = h.furtherMapBit(map);
    return in;
}

u32 GmMapTagIconProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        // Registration and its opposite are answered before any instance is looked up, because
        // they concern the shared lists and not one icon.
        case FRAME_MSG_PROC_REGISTERED: BuildLists(); return 0;
        case FRAME_MSG_PROC_UNREGISTERED: FreeLists(); return 0;
        case FRAME_MSG_CREATE: {
            const u32 map = value ? u32(*reinterpret_cast<const uptr*>(value)) : GM_MAP_NONE;
            // A refused icon stores no instance, so later messages for the frame fall through to
            // the default procedure.
            if (map >= GM_MAP_NONE) {
                LogPrintA(2, "GmMapTag: an icon for map %u refused", map);
                return FrameDefaultProc(msg, value, out);
            }
            BuildLists();
            Icon* icon = new Icon;
            icon->frame = msg->frameId;
            icon->map = map;
            *msg->instance = reinterpret_cast<uptr>(icon);
            // The icon is stored in the frame and listed here before Rebuild creates its children.
            g_icons.push_back(icon);
            if (GmMapGetStatus(map) & GM_MAP_SELECTABLE) {
                char16_t name[32] = {};
                FileIdToName(kIconCursor, name);
                const u32 hot[2] = {0, 0};
                FrameSetCursorImage(icon->frame, name, hot);
            }
            Rebuild(icon);
            for (const u32 code : kIconMessages) FrameSubscribe(icon->frame, code);
            return 0;
        }
        default: break;
    }
    // From here on the messages need an icon; creation and registration have already returned
    // above.
    Icon* icon = IconObj(msg);
    if (!icon) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            // The entry is always found, as creation adds it along with the instance.
            g_icons.erase(std::find(g_icons.begin(), g_icons.end(), icon));
            delete icon;
            return 0;
        case FRAME_MSG_HIT_CONTENT: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            if (!h || !h->hit) return 0;
            const ConstMission* r = Row(icon->map);
            const bool typeTwo = GmMapWorldGetHost().mapClass(icon->map) == 2;
            const bool overviewMiss = icon->mode == 1 && !(r && (r->flags & (GM_MAP_FLAG_PORT | GM_MAP_FLAG_PROXY)));
            // Clearing the hit keeps the mouse off icons that cannot be picked: maps of class 2 in
            // either mode, and in mode 1 any map without the port or proxy flag. In other cases
            // the answer already there stands.
            if (typeTwo || overviewMiss) *h->hit = 0;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // Only button 0 counts. The parent gets code 7 when the message's flag is set and 6
            // when it is not, with the map number as the value.
            if (m && m->button == 0) FrameNotifyParent(icon->frame, m->flag ? 7 : 6, icon->map, 0);
            return 0;
        }
        case FRAME_MSG_HOVER:
            // Hover is part of the layer input, so a rebuild swaps the cells of the layers that
            // follow the mouse.
            Rebuild(icon);
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            for (size_t i = 0; i < icon->layers.size(); ++i) {
                const u32 child = FrameGetChild(icon->frame, GM_MAP_TAG_LAYER_CHILD + u32(i));
                if (!child) continue;
                // Anchor and size come from the same tables as in Resolve, again without
                // materials, and have to be kept equal to them.
                const Resolved r = [&] {
                    Resolved x;
                    const GmMapLayer& layer = icon->layers[i];
                    if (layer.kind == GM_MAP_LAYER_LIST && layer.list < GM_MAP_TAG_LISTS) {
                        const GmMapTagGeometry& g = kGeometries[kLists[layer.list].geometry];
                        x.anchor[0] = float(g.anchor[0]), x.anchor[1] = float(g.anchor[1]);
                        x.size[0] = float(g.cell[0]), x.size[1] = float(g.cell[1]);
                    } else if (layer.kind == GM_MAP_LAYER_FACTION) {
                        const GmMapTagGeometry& g = kGeometries[kLists[14].geometry];
                        x.anchor[0] = float(g.anchor[0]), x.anchor[1] = float(g.anchor[1]);
                        x.size[0] = float(g.cell[0]), x.size[1] = float(g.cell[1]);
                    } else if (layer.kind == GM_MAP_LAYER_SQUARE) {
                        x.anchor[0] = x.anchor[1] = 32, x.size[0] = x.size[1] = 64;
                    } else {
                        x.anchor[0] = x.anchor[1] = 12, x.size[0] = x.size[1] = 24;
                    }
                    return x;
                }();
                // Puts each layer's anchor on the centre of the content, so cells of different
                // sizes line up. In a content of 100 x 100, list 0 with anchor 30, 40 lands at 20,
                // 10.
                const float pos[2] = {l->contentWidth / 2 - r.anchor[0], l->contentHeight / 2 - r.anchor[1]};
                FrameSetRect(child, pos, r.size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (m && m->result) Measure(icon, m->result);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            // Other timer ids are ignored, since Pulse would take any id but 0 for the falling
            // half.
            if (t && (t->id == 0 || t->id == 1)) Pulse(icon, t->id);
            return 0;
        }
        case GM_MAP_TAG_GET_MAP:
            if (out) *reinterpret_cast<u32*>(out) = icon->map;
            return 0;
        case GM_MAP_TAG_SET_MODE:
            if (value > 1) {
                LogPrintA(2, "GmMapTag: tag mode %u refused", u32(value));
                return 0;
            }
            if (u32(value) != icon->mode) {
                icon->mode = u32(value);
                Rebuild(icon);
                // Asked for outright, because ApplyLayers does so only when the size changes,
                // while the new layers may have other anchors at the same size.
                FrameInvalidateLayout(icon->frame);
            }
            return 0;
        case 0x100000ca: {
            const ConstMission* r = Row(icon->map);
            if (r && r->guildHeld) {
                // The faction colour and the emblem are looked up while resolving and are not
                // stored in the layers. After a change of holder the new list can equal the old
                // one, and a plain Rebuild would then leave the old colours in place.
                DestroyLayers(icon);
                Rebuild(icon);
            }
            return 0;
        }
        case 0x10000117: Rebuild(icon); return 0;
        case 0x1000014b: {
            const ConstMission* r = Row(icon->map);
            // Rebuilds only for the quest that belongs to this map, and only once the host reports
            // it as done.
            if (value && r && *reinterpret_cast<const u32*>(value) == r->tagQuestId &&
                GmMapWorldGetHost().questDone(r->tagQuestId))
                Rebuild(icon);
            return 0;
        }
        case 0x10000150:
        case 0x10000151:
            // Concerns only the icon of the map the player is on, and not while observing.
            if (!GmMapGetHost().observing() && icon->map == GmMapGetHost().mapId()) Rebuild(icon);
            return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Creation follows the same pattern as the icon: a map number out of range is refused and leaves
// the frame without an instance.
u32 GmMapTagProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        const u32 map = value ? u32(*reinterpret_cast<const uptr*>(value)) : GM_MAP_NONE;
        if (map >= GM_MAP_NONE) {
            LogPrintA(2, "GmMapTag: a tag for map %u refused", map);
            return FrameDefaultProc(msg, value, out);
        }
        Tag* t = new Tag;
        t->frame = msg->frameId;
        t->map = map;
        *msg->instance = reinterpret_cast<uptr>(t);
        TagCreate(t);
        return 0;
    }
    Tag* t = TagObj(msg);
    if (!t) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            if (t->tip) MemFree(t->tip);
            delete t;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Passes the icon's two click codes on unchanged with the tag's own map, so the tag's
            // parent need not know about the icon inside.
            if (n && n->childId == kIconChild && (n->code == 6 || n->code == 7))
                FrameNotifyParent(t->frame, n->code, t->map, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            for (const u32 id : {kLabelChild, kIconChild}) {
                const u32 c = FrameGetChild(t->frame, id);
                if (!c) continue;
                // Both children are placed in the full content box, each with a request of its
                // own, so neither pushes the other aside.
                FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
                MarginsRequest req = {};
                MarginsPlaceFrame(c, 259, &box, &req);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (m && m->result) TagMeasure(t, m);
            return 0;
        }
        case GM_MAP_TAG_GET_MAP:
            if (!out) {
                LogPrintA(2, "GmMapTag: a map query without an out word");
                return 0;
            }
            *reinterpret_cast<u32*>(out) = t->map;
            return 0;
        case GM_MAP_TAG_SET_MODE: {
            if (value > 1) {
                LogPrintA(2, "GmMapTag: tag mode %u refused", u32(value));
                return 0;
            }
            // Mode 1 disables the label and mode 0 enables it again. The icon receives the mode as
            // a message because it keeps its own copy and rebuilds from it.
            if (const u32 label = FrameGetChild(t->frame, kLabelChild)) FrameEnable(label, value == 0 ? 1 : 0);
            if (const u32 icon = FrameGetChild(t->frame, kIconChild)) FrameSendMsg(icon, GM_MAP_TAG_SET_MODE, value, 0);
            return 0;
        }
        // The icon subscribes to this message too and rebuilds its layers; the tag decides only
        // whether there should be an icon.
        case 0x10000117: MakeOrDropIcon(t); return 0;
        case 0x1000014c:
        case 0x10000149: LabelColour(t); return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns a copy, so the result stays valid after the icon changes. A frame that is not an icon
// gives an empty list, just as an icon without layers does.
std::vector<GmMapLayer> GmMapTagIconLayersForTest(u32 frame) {
    for (const Icon* i : g_icons)
        if (i->frame == frame) return i->layers;
    return {};
}
u32 GmMapTagIconModeForTest(u32 frame) {
    for (const Icon* i : g_icons)
        if (i->frame == frame) return i->mode;
    return 0;
}
bool GmMapTagListsBuiltForTest() { return g_listsBuilt; }
// Reports how often each half of the pulse has run, the rise first; both are 0 for a frame that is
// not an icon.
void GmMapTagIconPulsesForTest(u32 frame, u32 out[2]) {
    out[0] = out[1] = 0;
    for (const Icon* i : g_icons)
        if (i->frame == frame) out[0] = i->pulses[0], out[1] = i->pulses[1];
}
