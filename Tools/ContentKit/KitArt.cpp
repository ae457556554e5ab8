// Procedural art: every picture is drawn from its size and cells (a framed cell of its own hue with
// a diagonal band), so a screen shows where each cell lands. Written by the client's own texture
// file writer.
#include "Tools/ContentKit/KitArt.h"

#include <set>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"
#include "Tools/ContentKit/KitParts.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Lists the kit's pictures, draws each in memory and encodes it as a texture file. Build makes the
// table of ids, sizes and cells once, behind KitArtList; KitAddArt runs each entry through
// KitArtTexture and adds the result to the kit under its id. KitArtTexture paints the cells with
// colours from Hue, makes the smaller levels, compresses them by the library's blit or by
// KitBlockEncoder, and hands them to the texture writer. Later groups in Build are checked against
// a set of ids, so the first entry for an id settles its size and cells.
std::vector<KitArtSpec> Build() {
    // Each row gives id, width, height, cell width and cell height; a zero cell size means that
    // the whole side is one cell. The rating sheet's 85-wide cells fit three times into 256, which
    // leaves one column undrawn.
    std::vector<KitArtSpec> list = {
        {UI_ART_RECONNECT_ICONS, 256, 64, 64, 64},
        {UI_ART_LOGIN_RATING, 256, 128, 85, 128},
        {UI_ART_SELECTION_HOVERED, 16, 16, 0, 0},
        {UI_ART_SELECTION, 16, 16, 0, 0},
        {UI_ART_SELECTION_BOTH, 16, 16, 0, 0},
        {UI_ART_WINDOW_BUTTONS, 128, 32, 21, 21},
        {UI_ART_TOGGLE, 64, 32, 32, 16},
        {UI_ART_PANEL, 128, 128, 0, 0},
        {UI_ART_LINK_BULLET, 16, 16, 0, 0},
        {UI_ART_HEADER_BAND, 256, 64, 0, 0},
        {UI_ART_LOADING_BAND, 256, 64, 0, 0},
        {UI_ART_LOGIN_LOGO_WIDE, 512, 128, 0, 0},
        {UI_ART_LOGIN_LOGO_A, 512, 256, 0, 0},
        {UI_ART_LOGIN_LOGO_B, 512, 256, 0, 0},
        {UI_ART_MOTD_BORDER, 128, 128, 0, 0},
        {UI_CH_SELECTOR_EMPTY_FILE, 128, 128, 0, 0},
        {UI_CH_SELECTOR_BAND_FILE, 1024, 512, 0, 0},
        {UI_CH_INFO_BACKDROP_FILE, 128, 128, 0, 0},
        {UI_CH_PAID_RENAME_IMAGE_FILE, 64, 64, 32, 32},
        {164307, 256, 256, 0, 0},  // card art
        {164397, 256, 256, 0, 0},
        {UI_ART_ACCOUNT_BANNER, 512, 64, 0, 0},
        {UI_ART_ACCOUNT_PICTURE_A, 512, 512, 0, 0},
        {UI_ART_ACCOUNT_PICTURE_B, 512, 512, 0, 0},
        {UI_ART_MATRIX_CELL, 32, 32, 0, 0},
        {UI_ART_CR_CARD_WHOLE_GAME, 256, 256, 0, 0},
        {UI_ART_CR_CARD_PVP_ONLY, 256, 256, 0, 0},
        {UI_ART_CR_STEP_MARKS, 64, 64, 32, 32},
        {UI_ART_CR_STEP_STRIP, 64, 32, 0, 0},
        {UI_ART_CR_CAMERA_HELP, 128, 64, 0, 0},
        {UI_ART_CR_HEAD_FRAME, 64, 64, 0, 0},
        {UI_ART_CR_LABEL_BACKDROP, 256, 64, 0, 0},
        {UI_ART_CR_PICK_BACKGROUND, 128, 128, 0, 0},
        {UI_ART_CR_SLIDER_MARKER, 32, 32, 0, 0},
        {UI_ART_CR_SLIDER_TRACK, 32, 32, 0, 0},
        {UI_ART_CR_DOWNLOAD_ICONS, 128, 64, 32, 32},
        {UI_ART_SOUND_STATUS, 128, 128, 64, 64},
        {UI_ART_TARGET_CLEAR, 64, 16, 16, 16},
    };
    // The creation cards: chapters 1..3, professions 1..10, both sexes.
    for (u32 i = 0; i < 3; ++i) list.push_back({UI_ART_CR_CHAPTER_FIRST + i, 256, 512, 0, 0});
    // The ids run on from the first one, so professions 1 to 10 take offsets 0 to 9.
    for (u32 i = 0; i < 10; ++i) list.push_back({UI_ART_CR_PROFESSION_FIRST + i, 256, 512, 0, 0});
    for (u32 i = 0; i < 2; ++i) list.push_back({UI_ART_CR_SEX_FIRST + i, 256, 512, 0, 0});
    for (const UiCursorArt& c : UI_ART_CURSORS) list.push_back({c.file, 32, 32, 0, 0});
    for (u32 id : {UI_CURSOR_AGENT, UI_CURSOR_HOSTILE}) list.push_back({id, 32, 32, 0, 0});
    // The entries above go in unchecked. From here on an id is added only when the insert reports
    // it as new, because the ids of the interface's tables may overlap with each other or with the
    // list above.
    std::set<u32> seen;
    for (const KitArtSpec& s : list) seen.insert(s.id);
    for (u32 id : UI_ART_PORTRAIT_BACKGROUNDS)
        if (seen.insert(id).second) list.push_back({id, 256, 256, 0, 0});
    for (const UiSkinListArt& a : UI_ART_CONTROL_SKIN_LISTS)
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    // The skill image's art: its lists, and the single pictures.
    for (const UiSkinListArt& a : UI_ART_SKILL_OVERLAYS)
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    // The list type is spelled out because a loop cannot deduce it from nested braces.
    for (const KitArtSpec& s : std::initializer_list<KitArtSpec>{{UI_ART_SKILL_DEFAULT_ICON, 64, 64, 0, 0},
                                                                 {UI_ART_SKILL_BORDERS, 256, 256, 56, 56},
                                                                 {UI_ART_SKILL_CAPTURE, 256, 256, 0, 0},
                                                                 {UI_ART_SKILL_UNAVAILABLE, 64, 64, 0, 0}})
        if (seen.insert(s.id).second) list.push_back(s);
    // The item image's sheets.
    for (const KitArtSpec& s : std::initializer_list<KitArtSpec>{{UI_ART_ITEM_BACKGROUNDS, 128, 128, 52, 64},
                                                                 {UI_ART_ITEM_FRAMES, 128, 128, 52, 64},
                                                                 {UI_ART_ITEM_MARKS, 128, 64, 20, 20},
                                                                 {UI_ART_ITEM_KEYS, 128, 128, 24, 24},
                                                                 {UI_ART_ITEM_FIXED_ICON, 64, 64, 0, 0},
                                                                 {UI_ART_ITEM_LARGE_MARK, 64, 64, 0, 0}})
        if (seen.insert(s.id).second) list.push_back(s);
    // The skill bar's backgrounds, its drag cursors and the statistic lines' icons.
    for (u32 id : UI_ART_SKILL_BAR_BACKGROUNDS)
        if (seen.insert(id).second) list.push_back({id, 64, 64, 0, 0});
    for (u32 id : {UI_ART_SKILL_DRAG_ACCEPT, UI_ART_SKILL_DRAG_REFUSE, UI_ART_SKILL_DRAG_NAMED})
        if (seen.insert(id).second) list.push_back({id, 32, 32, 0, 0});
    if (seen.insert(UI_ART_SKILL_STAT_ICONS.file).second)
        list.push_back({UI_ART_SKILL_STAT_ICONS.file, UI_ART_SKILL_STAT_ICONS.texture[0], UI_ART_SKILL_STAT_ICONS.texture[1],
                        UI_ART_SKILL_STAT_ICONS.cell[0], UI_ART_SKILL_STAT_ICONS.cell[1]});
    // The effect monitor's status icons.
    if (seen.insert(UI_ART_EFFECT_MAP_STATUS.file).second)
        list.push_back({UI_ART_EFFECT_MAP_STATUS.file, UI_ART_EFFECT_MAP_STATUS.texture[0], UI_ART_EFFECT_MAP_STATUS.texture[1],
                        UI_ART_EFFECT_MAP_STATUS.cell[0], UI_ART_EFFECT_MAP_STATUS.cell[1]});
    for (u32 id : {UI_ART_EFFECT_VALUE, UI_ART_EFFECT_PERCENT[0], UI_ART_EFFECT_PERCENT[1]})
        if (seen.insert(id).second) list.push_back({id, 64, 64, 0, 0});
    // The progress control's glows, the weapon bar's slot art and its key glyphs.
    for (u32 id : UI_ART_SKILL_GLOWS)
        if (seen.insert(id).second) list.push_back({id, 16, 16, 0, 0});
    for (const KitArtSpec& s : std::initializer_list<KitArtSpec>{{UI_ART_WEAPON_SLOT, 128, 64, 64, 64},
                                                                 {UI_ART_WEAPON_KEYS, 128, 128, 24, 24}})
        if (seen.insert(s.id).second) list.push_back(s);
    // The size each control's skin cuts its art by (the controls' own texture constants); others 64.
    struct SkinSize {
        u32 id, width, height;
    };
    // Exceptions to the 64 by 64 default below; an id missing from this table keeps the default.
    // For example, 134716 becomes 32 by 16.
    static constexpr SkinSize SKIN_SIZES[] = {
        {134696, 32, 32},  {134697, 32, 32},  {134698, 32, 32},  {134700, 32, 32}, {134702, 32, 32},
        {134703, 32, 32},  {134704, 32, 32},  {134705, 32, 32},  {134707, 32, 32}, {134708, 32, 32},
        {134709, 32, 32},  {195338, 32, 32},  {134710, 128, 128}, {134716, 32, 16}, {134717, 32, 16},
    };
    // Skins listed earlier with cells of their own keep those entries, so this loop must stay
    // after them.
    for (u32 id : UI_ART_CONTROL_SKINS) {
        if (!seen.insert(id).second) continue;
        KitArtSpec spec = {id, 64, 64, 0, 0};
        for (const SkinSize& s : SKIN_SIZES)
            if (s.id == id) spec = {id, s.width, s.height, 0, 0};
        list.push_back(spec);
    }
    // The world map's cursors, marker, panel frame and the tags' image lists.
    for (u32 id : UI_MAP_CURSORS)
        if (seen.insert(id).second) list.push_back({id, 32, 32, 0, 0});
    for (u32 id : {UI_MAP_TAG_CURSOR, UI_MAP_PLAYER_MARKER, UI_MAP_INFO_FRAME})
        if (seen.insert(id).second) list.push_back({id, 32, 32, 0, 0});
    // The cell size is left at zero here, so each of these lists is drawn as one framed picture.
    for (const UiMapTagArt& a : UI_MAP_TAG_LISTS)
        if (seen.insert(a.file).second) list.push_back({a.file, a.size[0], a.size[1], 0, 0});
    // The map window's own.
    for (u32 id : {UI_MAP_ARROW_OBSERVING, UI_MAP_MARKER_HIGHLIGHT})
        if (seen.insert(id).second) list.push_back({id, 32, 32, 0, 0});
    // The chat's tab highlight and mode button, the feat board's medals and pictures.
    if (seen.insert(UI_ART_CHAT_TAB_HIGHLIGHT).second) list.push_back({UI_ART_CHAT_TAB_HIGHLIGHT, 32, 32, 0, 0});
    for (const UiSkinListArt& a : {UI_ART_COLOR_SWATCH, UI_ART_SALVAGE_SELECTION[0], UI_ART_SALVAGE_SELECTION[1],
                                   UI_ART_SALVAGE_PLACEHOLDER})
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    for (const UiSkinListArt& a : {UI_ART_CHAT_MODE_BUTTON, UI_ART_FEAT_MEDALS, UI_ART_FEAT_PICTURES})
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    // The loading screen's pictures and strip, the connection indicator's icons.
    for (u32 id : UI_ART_LOADING_ARTS)
        if (seen.insert(id).second) list.push_back({id, 1024, 512, 0, 0});
    if (seen.insert(UI_ART_LOADING_STRIP).second) list.push_back({UI_ART_LOADING_STRIP, 8, 32, 0, 0});
    if (seen.insert(UI_ART_DN_STAT_ICONS.file).second)
        list.push_back({UI_ART_DN_STAT_ICONS.file, UI_ART_DN_STAT_ICONS.texture[0], UI_ART_DN_STAT_ICONS.texture[1],
                        UI_ART_DN_STAT_ICONS.cell[0], UI_ART_DN_STAT_ICONS.cell[1]});
    if (seen.insert(UI_ART_DN_STAT_DOWNLOAD).second) list.push_back({UI_ART_DN_STAT_DOWNLOAD, 16, 16, 0, 0});
    // The template storage menu's backgrounds, icons and hover glow.
    for (const UiSkinListArt& a :
         {UI_ART_TEMPLATE_MENU_BACKGROUNDS, UI_ART_TEMPLATE_MENU_ICONS, UI_ART_TEMPLATE_MENU_HOVER})
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    // The tournament party view's menu icons and pair marker.
    for (const UiSkinListArt& a : UI_ART_ATN_MENU_ICONS)
        if (seen.insert(a.file).second) list.push_back({a.file, a.texture[0], a.texture[1], a.cell[0], a.cell[1]});
    if (seen.insert(UI_ART_ATN_PAIR_MARKER).second)
        list.push_back({UI_ART_ATN_PAIR_MARKER, UI_ART_ATN_PAIR_MARKER_SIZE[0], UI_ART_ATN_PAIR_MARKER_SIZE[1], 0, 0});
    return list;
}

u32 Hue(u32 n, u32 seed) {
    // The generator starts afresh from the cell number and the seed, so a cell's colour does not
    // depend on the order in which pictures are drawn. The product is taken in 64 bits, where a
    // 32-bit number cannot overflow it.
    KitRandom r(u64(n) * 7919 + seed);
    // Alpha is full, and the base of 0x40 keeps each channel away from black, so a drawn cell
    // differs from the transparent remainder.
    return 0xFF000000u | (0x40 + r.Below(0xA0)) << 16 | (0x40 + r.Below(0xA0)) << 8 | (0x40 + r.Below(0xA0));
}

// The client's block encoder, once per distinct block: the pictures are flat cells with a banded
// pattern, so nearly every block repeats, and encoding every one was half the kit's time under the
// sanitizers. Blocks are gathered as the library's blit gathers them, so the bytes are the blit's.
class KitBlockEncoder {
public:
    // One level of tight ARGB 8888 rows into tight DXT5 block rows.
    void Level(u8* dest, const u32* src, ImgSize size) {
        // Sizes round up to whole blocks of 16 bytes, and dest must have room for them: a 6 by 5
        // level takes two by two blocks, 64 bytes, and a 1 by 1 level still takes 16.
        for (u32 y = 0; y < size.height; y += 4) {
            for (u32 x = 0; x < size.width; x += 4, dest += 16) {
                Block pixels{};
                u32 last = 0;
                // Past the level's edge the last pixel taken repeats.
                for (u32 row = 0; row < 4; ++row)
                    for (u32 col = 0; col < 4; ++col) {
                        // The first pixel of a block is inside the level, so last is set before it
                        // is needed. In a 2 by 2 level with rows a b and c d, the block's rows
                        // become a b b b, c d d d, and then d throughout.
                        if (y + row < size.height && x + col < size.width)
                            last = src[size_t(y + row) * size.width + x + col];
                        pixels[row * 4 + col] = last;
                    }
                // Looks the block up and makes room for its result in one step; fresh is true only
                // the first time these sixteen pixels are seen.
                auto [it, fresh] = m_blocks.try_emplace(pixels);
                if (fresh) {
                    // pixels is what the map was searched with, and the encoder gets a copy of its
                    // own.
                    Block scratch = pixels;  // the encoder may rewrite its input
                    u32 count = 0;
                    const ImgDxtCoding coding = ImgDxtGetCoding(IMG_FMT_DXT5);
                    ImgDxtEncodeBlock(it->second.data(), &count, scratch.data(), coding.type, coding.mode);
                }
                // The words are stored low byte first whatever the host's byte order; four of them
                // make one DXT5 block.
                for (u32 w = 0; w < 4; ++w) LeWrite32(dest + 4 * w, it->second[w]);
            }
        }
    }

private:
    using Block = std::array<u32, 16>;
    struct BlockHash {
        size_t operator()(const Block& b) const {
            // FNV-1a constants, applied to a whole pixel at a time instead of a byte. A collision
            // costs only time, since the map still compares all sixteen pixels.
            u64 h = 0xCBF29CE484222325ull;
            for (u32 v : b) h = (h ^ v) * 0x100000001B3ull;
            return size_t(h);
        }
    };
    // Lives as long as the encoder and grows with the number of distinct blocks.
    std::unordered_map<Block, std::array<u32, IMG_DXT_MAX_WORDS>, BlockHash> m_blocks;
};

}  // namespace

const std::vector<KitArtSpec>& KitArtList() {
    // Built on the first call, and only once even when threads race for it; the reference stays
    // valid until the program ends.
    static const std::vector<KitArtSpec> list = Build();
    return list;
}

// Returns the finished file, or an empty vector when the texture writer fails. Cell sizes must not
// exceed the picture's own, or no cell fits and nothing is drawn.
std::vector<u8> KitArtTexture(const KitArtSpec& spec, u32 seed, bool opaque, bool plainBlit) {
    const ImgSize size{spec.width, spec.height};
    const u32 cw = spec.cellWidth ? spec.cellWidth : spec.width;
    const u32 ch = spec.cellHeight ? spec.cellHeight : spec.height;
    // Starts as transparent black, which is what remains wherever no whole cell fits.
    std::vector<u32> pixels(size_t(spec.width) * spec.height, 0);
    const u32 across = spec.width / cw;
    for (u32 y = 0; y < spec.height; ++y) {
        for (u32 x = 0; x < spec.width; ++x) {
            const u32 cx = x / cw, cy = y / ch;
            // A cell that would be cut off is left out entirely. With 21 by 21 cells on 128 by 32,
            // six cells cover 126 columns and 21 rows; the last 2 columns and 11 rows stay
            // transparent.
            if (cx * cw + cw > spec.width || cy * ch + ch > spec.height) continue;  // past the last cell
            const u32 lx = x % cw, ly = y % ch;
            // Each id has 64 numbers to itself, counted row by row: on a 256 by 64 sheet of
            // 64-pixel cells, they run from id * 64 to id * 64 + 3. A sheet with more cells runs
            // into the next id's numbers, which merely repeats hues.
            const u32 colour = Hue(spec.id * 64 + cy * across + cx, seed);
            const bool edge = lx == 0 || ly == 0 || lx + 1 == cw || ly + 1 == ch;
            // Diagonal stripes four pixels wide, repeating every sixteen and starting anew at each
            // cell's corner.
            const bool band = (lx + ly) % 16 < 4;
            // The frame wins over the stripe. The stripe sets one bit in each channel, so 0x40
            // becomes 0x60 while 0x60 stays as it is; alpha is not touched.
            pixels[size_t(y) * spec.width + x] = edge ? 0xFFF0F0F0u : band ? (colour | 0x00202020u) : colour;
        }
    }
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    __builtin_memcpy(ImgLevels(argb)[0], pixels.data(), pixels.size() * 4);
    const u32 levels = GrImageGetLevelCount(size);
    // The smaller levels are made from the uncompressed picture, so this has to come before
    // compression. A picture with a single level has none to make.
    if (levels > 1) ImgGenerateMips(ImgLevels(argb), IMG_FMT_ARGB_8888, size, nullptr, 1, levels);
    const GrPixelFormat format = opaque ? IMG_FMT_DXT1 : IMG_FMT_DXT5;
    void* dxt = GrImageAlloc(format, size, 0);
    // The per-block encoder writes the alpha form; the few opaque pictures take the whole blit.
    if (plainBlit || opaque) {
        GrImageBlt(ImgLevels(dxt), nullptr, format, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size, 0, 0);
    } else {
        // One encoder serves all the levels of the picture, so a block met on a larger level is
        // not encoded again on a smaller one.
        KitBlockEncoder encoder;
        // Each level halves both sides, and the floor of 1 keeps the shorter side from vanishing:
        // an 8 by 32 picture is 1 by 2 at level 4.
        for (u32 level = 0; level < levels; ++level)
            encoder.Level(static_cast<u8*>(ImgLevels(dxt)[level]), static_cast<const u32*>(ImgLevels(argb)[level]),
                          ImgSize{std::max(1u, spec.width >> level), std::max(1u, spec.height >> level)});
    }
    Array<u8> out;
    // The writer reads the compressed levels straight from the image, so both images are freed
    // only after it returns, on success and on failure alike.
    const bool ok = ImgAtexWriteAtex(ImgLevels(dxt), format, size, levels, &out);
    GrImageFree(dxt);
    GrImageFree(argb);
    // Copies the bytes out of the library's array into the vector type that the kit keeps; an
    // empty result is how the caller learns of a failure.
    return ok ? std::vector<u8>(out.begin(), out.end()) : std::vector<u8>{};
}

bool KitAddArt(KitContext& kit) {
    for (const KitArtSpec& spec : KitArtList()) {
        std::vector<u8> file = KitArtTexture(spec, kit.seed);
        // Stops at the first picture that cannot be written, naming its id; the pictures added
        // before it are not taken back.
        if (file.empty()) return kit.Fail("cannot write the picture " + std::to_string(spec.id));
        kit.Add(spec.id, std::move(file));
    }
    return true;
}
