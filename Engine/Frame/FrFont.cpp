// Frame fonts: definitions by (set, size level, number), resolved through a cache by number into
// renderer fonts made of one glyph file per character range.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrFont.h"

namespace {

// Turns a font number into a renderer font and a line height. FrameDefineFont stores definitions;
// FrFontGet picks the list for the current set and level, resolves the number in it and keeps the
// result in a cache indexed by number alone. Because that index leaves out the set and level,
// changing either one flushes the cache. File names and character ranges lie in two shared arrays
// that definitions refer to by offset. The text scale is worked out from the same set and level.
constexpr u32 DEFAULT_LINE_HEIGHT = 14;
constexpr i32 LOWEST_LEVEL = -9;

using FontLevel = Array<FrameFontDef>;
using FontSet = Array<FontLevel>;

struct Fonts {
    Array<char16_t> names{128};
    Array<FrameFontRange> ranges{32};
    Array<FontSet> sets{16};
    Array<FrameFontCacheEntry> cache{21};
    i32 set = 0;
    i32 level = 0;
};

Fonts& F() {
    static Fonts fonts;
    return fonts;
}

void BuildEntry(FrameFontCacheEntry* entry, const FrameFontDef& def) {
    Fonts& f = F();
    entry->flags = def.flags;
    if (!def.rangeCount) {
        entry->font = GrFontCreateBuiltin();
        // The built-in font takes its line height from the definition; a font with ranges reports
        // its own.
        entry->lineHeight = def.glyphHeight;
        return;
    }
    entry->font = GrFontCreate(0, {def.glyphWidth, def.glyphHeight});
    const char16_t* name = f.names.Data() + def.nameOffset;
    for (u32 i = 0; i < def.rangeCount; ++i) {
        const FrameFontRange& r = f.ranges[def.rangeOffset + i];
        if (*name) GrFontAddRange(entry->font, r.first, r.last, name);
        // Skips the terminator too, and steps past empty names, so name stays in step with range
        // i.
        name += StrLen(name) + 1;
    }
    entry->lineHeight = GrFontGetSize(entry->font).height;
}

}  // namespace

void FrameDefineFont(u32 set, u32 level, u32 number, u32 flags, u32 glyphWidth, u32 glyphHeight, u32 rangeCount,
                     const char16_t* const* files, const FrameFontRange* ranges) {
    ASSERT_MSG(glyphHeight, "Frame: a font without a height");
    ASSERT_MSG(!rangeCount || (files && ranges), "Frame: a font's ranges without names or ranges");
    Fonts& f = F();
    if (f.sets.Count() <= set) f.sets.SetCount(set + 1);
    FontSet& levels = f.sets[set];
    if (levels.Count() <= level) levels.SetCount(level + 1);
    FontLevel& fonts = levels[level];
    if (fonts.Count() <= number) fonts.SetCount(number + 1, true);
    FrameFontDef& def = fonts[number];
    ASSERT_MSG(!def.rangeCount, "Frame: a font with ranges defined again");
    def.flags = flags;
    def.glyphWidth = glyphWidth;
    def.glyphHeight = glyphHeight;
    def.rangeCount = rangeCount;
    // Offsets, not pointers, since the arrays can move as they grow.
    def.nameOffset = f.names.Count();
    def.rangeOffset = f.ranges.Count();
    for (u32 i = 0; i < rangeCount; ++i) {
        // A missing file still stores one terminator, which keeps one name per range for
        // BuildEntry to walk.
        const char16_t* name = files[i] ? files[i] : u"";
        f.names.Append(name, StrLen(name) + 1);
        f.ranges.Push(ranges[i]);
    }
}

const Array<FrameFontDef>* FrFontGetLevel(i32 set, i32 level) {
    Fonts& f = F();
    if (f.sets.IsEmpty()) return nullptr;
    // An unknown or empty set falls back to set 0.
    if (set < 0 || static_cast<u32>(set) >= f.sets.Count() || f.sets[set].IsEmpty()) set = 0;
    const FontSet& levels = f.sets[set];
    if (levels.IsEmpty()) return nullptr;
    const u32 last = levels.Count() - 1;
    // Levels clamp: with three defined, level 5 uses 2 and level -3 uses 0, where FrFontGetScale
    // carries the reduction instead.
    const u32 l = level < 0 ? 0 : std::min(static_cast<u32>(level), last);
    return &levels[l];
}

void FrFontGet(u32 number, HandleRecord** font, float* lineHeight, u32* flags) {
    Fonts& f = F();
    if (number >= f.cache.Count() || !f.cache[number].font) {
        if (f.cache.Count() <= number) f.cache.SetCount(number + 1, true);
        const FontLevel* list = FrFontGetLevel(f.set, f.level);
        u32 m = 0;
        if (!list || list->IsEmpty()) {
            FrameFontCacheEntry& e = f.cache[0];
            if (!e.font) e = {GrFontCreateBuiltin(), 0, DEFAULT_LINE_HEIGHT};
        } else {
            // Numbers past the end use the last font, and gaps step down: with heights 14, 0, 0
            // the number 5 becomes 2, then 0.
            m = std::min(number, list->Count() - 1);
            while (m > 0 && !(*list)[m].glyphHeight) --m;
            const FrameFontDef& def = (*list)[m];
            ASSERT_MSG(def.glyphHeight, "Frame: no font defined at or below the number");
            if (!f.cache[m].font) BuildEntry(&f.cache[m], def);
        }
        if (m != number) {
            const FrameFontCacheEntry& target = f.cache[m];
            // The alias holds its own handle, so the flush can close each entry separately.
            f.cache[number] = {HandleDuplicate(target.font), 0, target.lineHeight};
        }
    }
    const FrameFontCacheEntry& e = f.cache[number];
    // The caller gets its own handle, which outlives a cache flush and is the caller's to close.
    if (font) *font = HandleDuplicate(e.font);
    if (lineHeight) *lineHeight = static_cast<float>(e.lineHeight) * FrameGetPixelSize();
    if (flags) *flags = e.flags;
}

void FrFontSelectSet(i32 set) {
    F().set = set;
    FrFontFlush();
}

void FrFontSetSizeLevel(i32 level) {
    F().level = level;
    FrFontFlush();
}

void FrFontFlush() {
    Array<FrameFontCacheEntry>& cache = F().cache;
    for (FrameFontCacheEntry& e : cache) HandleCloseSafe(e.font);
    cache.SetCount(0);
}

void FrFontShutdown() {
    FrFontFlush();
}

void FrFontCacheShutdown() {
    FrFontShutdown();
}

float FrFontGetScale() {
    const Fonts& f = F();
    ASSERT_MSG(f.level >= LOWEST_LEVEL, "Frame: a text size below the lowest level");
    // Each level below 0 takes a tenth off: -3 gives 0.7 and -9 gives 0.1; -10 would give 0, hence
    // the lowest level.
    if (f.level < 0) return 1 + 0.1f * static_cast<float>(f.level);
    const FontLevel* current = FrFontGetLevel(f.set, f.level);
    const FontLevel* base = FrFontGetLevel(0, 0);
    if (current == base || !current || !base || base->IsEmpty() || current->IsEmpty()) return 1;
    const u32 baseHeight = (*base)[0].glyphHeight;
    const u32 height = (*current)[0].glyphHeight;
    // An undefined first font gives no ratio; a zero would make the pixel size infinite.
    if (!baseHeight || !height) return 1;
    // A first font of height 21 against a base of 14 gives 1.5.
    return static_cast<float>(height) / static_cast<float>(baseHeight);
}

float FrameGetTextScale() {
    return FrFontGetScale();
}

void FrameSetFontSet(i32 set, u32 flags) {
    FrCheckThread();
    // Bit 0 leaves the set and layout alone; labels are redecoded and the message sent either way.
    if (!(flags & 1)) {
        FrFontSelectSet(set);
        FrReapplyScreenSize();
        FrameRelayoutAll();
    }
    FrLabelRedecodeAll();
    const FrameFontSetChanged change = {set, (flags & 2) ? 1 : 0};
    FrameBroadcastDeliver(FRAME_MSG_FONT_SET_CHANGED, reinterpret_cast<uptr>(&change), 0);
}

i32 FrameGetTextSize() {
    return F().level;
}

void FrameSetTextSize(i32 level) {
    FrCheckThread();
    FrFontSetSizeLevel(level);
    FrReapplyScreenSize();
    FrameRelayoutAll();
}

u32 FrameIsTextSizeAuto() {
    return 0;
}

u32 FrFontCacheCountForTest() {
    return F().cache.Count();
}

FrameFontCacheEntry FrFontCacheEntryForTest(u32 number) {
    const Array<FrameFontCacheEntry>& cache = F().cache;
    return number < cache.Count() ? cache[number] : FrameFontCacheEntry{nullptr, 0, 0};
}

void FrFontResetForTest() {
    // Flushed first, since the cached fonts were built from the definitions cleared below.
    FrFontFlush();
    Fonts& f = F();
    f.sets.Clear();
    f.names.Clear();
    f.ranges.Clear();
    f.set = 0;
    f.level = 0;
}
