// Text colour tables (every coverage value mapped to a finished pixel, alone and over 16 background
// coverages) and the converters that turn glyph coverage into text pixels through them.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrFnt.h"
#include "Engine/Gr/GrInternal.h"

namespace {

// One cached table, identified by format, color and levels. plain begins with 256 entries for text
// alone, then 16 rows of 256, row r being text over a background of coverage 16 * r. The identity
// fields must stay unchanged while the table is hashed, since removal recomputes the key from
// them.
struct ColorTable {
    u32 format;
    u8 color[4];
    u8 levels[4];
    u32 plain[FNT_TABLE_ENTRIES];
    u32 age;
};

constinit FntPixelConverter s_converter = nullptr;
constinit std::vector<ColorTable*>* s_tables = nullptr;
constinit std::unordered_multimap<u32, ColorTable*>* s_hash = nullptr;
constinit u32 s_builds = 0;

std::vector<ColorTable*>& Tables() {
    if (!s_tables) s_tables = new std::vector<ColorTable*>();
    return *s_tables;
}
std::unordered_multimap<u32, ColorTable*>& Hash() {
    if (!s_hash) s_hash = new std::unordered_multimap<u32, ColorTable*>();
    return *s_hash;
}

// A plain sum, so different inputs can share a key: colours {1, 2, 0, 0} and {2, 1, 0, 0} collide.
// Lookups must compare the full fields as well.
u32 KeyOf(u32 format, const u8 color[4], const u8 levels[4]) {
    u32 sum = format;
    for (u32 i = 0; i < 4; ++i) sum += color[i] + levels[i];
    return sum;
}

u32 Identity(u32, u32 argb) {
    return argb;
}

// A ramp between two levels; equal levels take the step (outside data may give them).
u32 Lerp(u32 from, u32 to, u32 n, u32 lo, u32 hi) {
    if (hi <= lo) return to;
    // Signed arithmetic lets the ramp fall as well as rise: from 200 to 100, halfway between lo
    // and hi, gives 150.
    return static_cast<u32>(static_cast<i32>(from) +
                            (static_cast<i32>(to) - static_cast<i32>(from)) * static_cast<i32>(n - lo) /
                                static_cast<i32>(hi - lo));
}

// Needs format, color and levels filled in. Alpha rises between l0 and l1; the colour goes from
// the dark shade d to the given colour between l1 and l2, then to the bright shade h between l2
// and l3.
void Build(ColorTable* t) {
    const FntPixelConverter f = s_converter ? s_converter : Identity;
    const u32 l0 = t->levels[0], l1 = t->levels[1], l2 = t->levels[2], l3 = t->levels[3];
    const u8* c = t->color;
    u32 d[3], h[3];
    for (u32 k = 0; k < 3; ++k) {
        // The dark shade is the colour scaled by l1 / l2: 200 with levels 64 and 128 gives 100.
        // min keeps it from passing the colour itself when l1 is above l2.
        d[k] = l2 ? std::min(l1, l2) * c[k] / l2 : 0;
        const u32 other = std::max(c[(k + 1) % 3], c[(k + 2) % 3]);
        // The larger of the other two channels lifts weak ones too: 90 beside 30 gives 160, and 0
        // beside 90 gives 30.
        h[k] = std::min(255u, (5u * c[k] + other) / 3);
    }
    u32 a[256], kc[256][3];
    for (u32 n = 0; n < 256; ++n) {
        // The division is reached only for l0 < n < l1, so equal or reversed levels make a hard
        // step instead of dividing by zero.
        if (n <= l0)
            a[n] = 0;
        else if (n >= l1)
            a[n] = c[3];
        else
            a[n] = (n - l0) * c[3] / (l1 - l0);
        for (u32 k = 0; k < 3; ++k) {
            if (n > l2)
                kc[n][k] = n >= l3 ? h[k] : Lerp(c[k], h[k], n, l2, l3);
            else
                kc[n][k] = n <= l1 ? d[k] : Lerp(d[k], c[k], n, l1, l2);
        }
        t->plain[n] = f(t->format, a[n] << 24 | kc[n][2] << 16 | kc[n][1] << 8 | kc[n][0]);
    }
    for (u32 r = 0; r < 16; ++r) {
        const u32 g = a[16 * r];
        u32* over = t->plain + 256 + 256 * r;
        for (u32 n = 0; n < 256; ++n) {
            // Combined opacity of text and background: 128 over 128 gives 255 - 127 * 127 / 255 =
            // 192.
            const u32 k = 255 - (255 - g) * (255 - a[n]) / 255;
            u32 kk[3];
            // The background adds opacity but no colour, so the text colour is weighted by its
            // share of k: 200 * 128 / 192 = 133. k is at least a[n], which keeps the result within
            // a byte.
            for (u32 j = 0; j < 3; ++j) kk[j] = k ? kc[n][j] * a[n] / k : kc[n][j];
            over[n] = f(t->format, k << 24 | kk[2] << 16 | kk[1] << 8 | kk[0]);
        }
    }
    // Row 0 has g = 0, so k equals a[n] and the colour comes back unchanged. Effects that pick row
    // 0 for a faint background thus draw the plain pixel.
    ASSERT(std::memcmp(t->plain, t->plain + 256, 256 * sizeof(u32)) == 0);
    t->age = 0;
    ++s_builds;
}

}  // namespace

// The converter is read while a table is built, so tables already cached keep the pixels they were
// built with.
void FntColorSetConverter(FntPixelConverter converter) {
    s_converter = converter;
}

// Returns a cached table or builds one. The cache owns the memory, and the pointer dies when
// FntColorAgeTables drops the table; each hit resets its age to postpone that.
const u32* FntColorGet(u32 format, const u8 color[4], u8 l0, u8 l1, u8 l2, u8 l3) {
    const u8 levels[4] = {l0, l1, l2, l3};
    const u32 key = KeyOf(format, color, levels);
    auto [it, last] = Hash().equal_range(key);
    for (; it != last; ++it) {
        ColorTable* t = it->second;
        if (t->format == format && !std::memcmp(t->color, color, 4) && !std::memcmp(t->levels, levels, 4)) {
            t->age = 0;
            return t->plain;
        }
    }
    auto* t = new ColorTable;
    t->format = format;
    std::memcpy(t->color, color, 4);
    std::memcpy(t->levels, levels, 4);
    Build(t);
    Hash().emplace(key, t);
    Tables().push_back(t);
    return t->plain;
}

void FntColorAge(u32 freeAll) {
    GrLeastTrace("FntColorAge", freeAll);
    FntColorAgeTables(freeAll);
}

// Each call ages the tables by one; a table goes on the 6001st call in a row without a FntColorGet
// for it, or at once with freeAll.
void FntColorAgeTables(u32 freeAll) {
    auto& tables = Tables();
    auto& hash = Hash();
    size_t kept = 0;
    for (ColorTable* t : tables) {
        if (freeAll || ++t->age > 6000) {
            const u32 key = KeyOf(t->format, t->color, t->levels);
            auto [it, last] = hash.equal_range(key);
            // Other tables may share the key, so the entry is matched by pointer. The loop must
            // stop after erase, which invalidates the iterator.
            for (; it != last; ++it)
                if (it->second == t) {
                    hash.erase(it);
                    break;
                }
            delete t;
        } else {
            // Survivors are packed to the front in place; kept never runs ahead of the read
            // position, so no unread entry is overwritten.
            tables[kept++] = t;
        }
    }
    tables.resize(kept);
}

u32 FntColorCountForTest() {
    return static_cast<u32>(Tables().size());
}

u32 FntColorBuildsForTest() {
    return s_builds;
}

// ---- Converters -------------------------------------------------------------------------------------

namespace {

using ConvertProc = void (*)(void* dest, u32 pitch, const u8* src, u32 w, u32 h, const u32* table, u32 bpp);

// Every rule picks a table entry per pixel from the source coverage around it.
template <class Rule>
void Walk(void* dest, u32 pitch, const u8* src, u32 w, u32 h, const u32* t, u32 bpp, Rule rule) {
    for (u32 i = 0; i < h; ++i) {
        for (u32 j = 0; j < w; ++j) {
            const u32 v = rule(src, w, h, i, j, t);
            // pitch counts pixels, not bytes, because the index is applied after the cast to the
            // pixel type.
            const size_t at = size_t(i) * pitch + j;
            if (bpp == 1)
                static_cast<u8*>(dest)[at] = static_cast<u8>(v);
            else if (bpp == 2)
                static_cast<u16*>(dest)[at] = static_cast<u16>(v);
            else
                static_cast<u32*>(dest)[at] = v;
        }
    }
}

u32 At(const u8* s, u32 w, u32 i, u32 j) {
    return s[size_t(i) * w + j];
}
const u32* Over(const u32* t, u32 r) {
    return t + 256 + 256 * r;
}

void Plain(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32, u32 i, u32 j, const u32* t) { return t[At(s, w, i, j)]; });
}
// Taking the larger of a pixel and its left neighbour widens strokes by one pixel to the right.
void Bold(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32, u32 i, u32 j, const u32* t) {
        const u32 n = At(s, w, i, j);
        const u32 m = j > 0 ? At(s, w, i, j - 1) : 0;
        return t[m ? std::max(n, m) : n];
    });
}
void Invert(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp,
         [](const u8* s, u32 w, u32, u32 i, u32 j, const u32* t) { return t[255 - At(s, w, i, j)]; });
}
// Adds the coverage in a square around the pixel, itself included, clipped at the glyph's edges. w
// and h must be at least 1, or the upper bounds wrap.
u32 Sum(const u8* s, u32 w, u32 h, u32 i, u32 j, u32 radius) {
    u32 sum = 0;
    const u32 r0 = i >= radius ? i - radius : 0, r1 = std::min(h - 1, i + radius);
    const u32 c0 = j >= radius ? j - radius : 0, c1 = std::min(w - 1, j + radius);
    for (u32 r = r0; r <= r1; ++r)
        for (u32 c = c0; c <= c1; ++c) sum += At(s, w, r, c);
    return sum;
}
void Outline(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32 h, u32 i, u32 j, const u32* t) {
        const u32 n = At(s, w, i, j);
        const u32 sum = Sum(s, w, h, i, j, 1);
        // From 512 up the last row is used, since sum / 32 would pass 15. A sum of 100 picks row
        // 3.
        if (sum >= 512) return Over(t, 15)[n];
        if (sum > 1) return Over(t, sum / 32)[n];
        return t[n];
    });
}
void Shadow(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32, u32 i, u32 j, const u32* t) {
        const u32 n = At(s, w, i, j);
        // The background is the pixel up and to the left, so the shadow falls down and to the
        // right. Coverage 200 picks row 12.
        const u32 b = i && j ? At(s, w, i - 1, j - 1) : 0;
        return b ? Over(t, b / 16)[n] : t[n];
    });
}
void Raised(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32 h, u32 i, u32 j, const u32* t) {
        const u32 n = At(s, w, i, j);
        // The mirror of Shadow: the down-right neighbour is the background, so the dark edge
        // appears up and to the left.
        const u32 a = i + 1 < h && j + 1 < w ? At(s, w, i + 1, j + 1) : 0;
        return a ? Over(t, a / 16)[n] : t[n];
    });
}
void Glow(void* d, u32 p, const u8* s, u32 w, u32 h, const u32* t, u32 bpp) {
    Walk(d, p, s, w, h, t, bpp, [](const u8* s, u32 w, u32 h, u32 i, u32 j, const u32* t) {
        const u32 n = At(s, w, i, j);
        const u32 sum = Sum(s, w, h, i, j, 2);
        // The 5 by 5 sum can reach 6375; from 3072 up it is held at row 15. A sum of 1000 picks
        // row 1000 / 192 = 5.
        if (sum / 12 >= 256) return Over(t, 15)[n];
        if (sum >= 12) return Over(t, sum / 192)[n];
        return t[n];
    });
}

struct Registration {
    u32 bpp;
    u32 effects;
    ConvertProc proc;
};
// In registration order; the first for a key wins.
constexpr Registration REGISTRATIONS[16] = {
    {1, 0, Plain},           {2, 0, Plain},           {4, 0, Plain},          {4, 0, Plain},
    {2, FNT_BOLD, Bold},     {1, FNT_INVERT, Invert}, {2, FNT_INVERT, Invert}, {4, FNT_INVERT, Invert},
    {4, FNT_INVERT, Invert}, {2, FNT_OUTLINE, Outline}, {1, FNT_SHADOW, Shadow}, {2, FNT_SHADOW, Shadow},
    {4, FNT_SHADOW, Shadow}, {4, FNT_SHADOW, Shadow}, {2, FNT_RAISED, Raised},  {2, FNT_GLOW, Glow},
};

// Built on first use, never by the order of static initialisers.
std::unordered_map<u32, ConvertProc>& Registry() {
    static std::unordered_map<u32, ConvertProc>* registry = [] {
        auto* r = new std::unordered_map<u32, ConvertProc>();
        // emplace leaves an existing key alone, which is what makes the first registration win.
        for (const Registration& g : REGISTRATIONS) r->emplace(g.bpp << 16 | g.effects, g.proc);
        return r;
    }();
    return *registry;
}

}  // namespace

u32 FntConvCountForTest() {
    return static_cast<u32>(Registry().size());
}

void FontConvert(void* const* destLevels, const u32 destOrigin[2], u32 destWidth, const u8* const* srcLevels,
                 const u32 srcSize[2], u32 levelCount, u32 effects, const u32* table, u32 bytesPerPixel) {
    ASSERT(destWidth >= srcSize[0]);
    // The mask drops bit 1 and the bits above bit 6 from the key. The rest must match a
    // registration whole; otherwise the plain converter for that pixel size is used.
    const u32 keyEffects = effects & 0x7D;
    auto& registry = Registry();
    auto it = registry.find(bytesPerPixel << 16 | keyEffects);
    if (it == registry.end()) {
        LogPrintA(2, "FontConvert(): No converter available for effects 0x%x", keyEffects);
        it = registry.find(bytesPerPixel << 16);
        ASSERT(it != registry.end());
    }
    for (u32 i = 0; i < levelCount; ++i) {
        // Each level halves width, origin and size, with pitch and size held at 1 or more: a
        // destWidth of 256 gives 64 at level 2.
        const u32 pitch = std::max(destWidth >> i, 1u);
        u8* dest = static_cast<u8*>(destLevels[i]) +
                   size_t(bytesPerPixel) * ((size_t(destOrigin[1] >> i)) * pitch + (destOrigin[0] >> i));
        it->second(dest, pitch, srcLevels[i], std::max(srcSize[0] >> i, 1u), std::max(srcSize[1] >> i, 1u), table,
                   bytesPerPixel);
    }
}
