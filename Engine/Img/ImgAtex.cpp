// The program's own texture files: a header and one chunk per level. Fully transparent blocks,
// blocks of one alpha and blocks of one colour are coded as runs in a small bit stream; the other
// blocks are stored as three planes of raw words.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 HEADER_BYTES = 12;
constexpr u32 CHUNK_HEAD = 8;
constexpr u32 MIN_FILE = 20;
constexpr u32 MIN_CHUNK = 9;
constexpr u32 MAX_RUN = 18;
constexpr u32 BORDER_SIDE = 256;
constexpr u32 BORDER_BLOCKS = BORDER_SIDE / 4;
// A replaced half saves its two words.
constexpr u32 HALF_BITS = 64;

enum : u32 {
    ATEX_CODE_TRANSPARENT = 0x01,
    ATEX_CODE_ALPHA4 = 0x02,
    ATEX_CODE_ALPHA8 = 0x04,
    ATEX_CODE_COLOR = 0x08,
    ATEX_CODE_MIRROR_BORDER = 0x10,
    ATEX_CODE_LIMIT = 0x20,
};
// Stream order of the sections.
constexpr u32 SECTIONS[] = {ATEX_CODE_TRANSPARENT, ATEX_CODE_ALPHA4, ATEX_CODE_ALPHA8, ATEX_CODE_COLOR};

// Second words of interpolated alpha halves whose sixteen 3-bit codes all equal the index.
constexpr u32 ALPHA8_UNIFORM[8] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                   0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};

// How the words of one block divide into the first (alpha) half and the colour half.
struct Shape {
    u32 format;
    u32 words;
    bool first;
    bool color;
    u32 colorWord;  // the endpoints word; the index word follows
};

Shape ShapeOf(u32 format) {
    const u32 flags = ImgFmtGetFlags(format);
    Shape s{};
    s.format = format;
    s.words = ImgFmtGetBitsPerPixel(format) / 2;  // 16 pixels, 32-bit words
    s.first = (flags & (IMG_FMT_FLAG_ALPHA_GRADED | IMG_FMT_FLAG_DXTN)) || format == IMG_FMT_DXTL;
    s.color = (flags & (IMG_FMT_FLAG_COLOR | IMG_FMT_FLAG_DXTN)) != 0;
    s.colorWord = s.first ? 2 : 0;
    return s;
}

bool IsExplicitAlpha(u32 format) {
    return format == IMG_FMT_DXT2 || format == IMG_FMT_DXT3;
}

ImgSize LevelSize(ImgSize size, u32 level) {
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

u32 BlocksAcross(ImgSize s) {
    return (s.width + 3) / 4;
}

u32 BlocksOf(ImgSize s) {
    return BlocksAcross(s) * ((s.height + 3) / 4);
}

// Whether a coding flag holds for the format (and, for the border, the level's size).
bool Applies(u32 code, const Shape& s, ImgSize level) {
    switch (code) {
        case ATEX_CODE_TRANSPARENT:
            return s.color && !s.first;
        case ATEX_CODE_ALPHA4:
            return IsExplicitAlpha(s.format);
        case ATEX_CODE_ALPHA8:
            return s.format == IMG_FMT_DXT4 || s.format == IMG_FMT_DXT5 || s.format == IMG_FMT_DXTA ||
                   s.format == IMG_FMT_DXTL;
        case ATEX_CODE_COLOR:
            return s.color;
        case ATEX_CODE_MIRROR_BORDER:
            return IsExplicitAlpha(s.format) && level.width == BORDER_SIDE && level.height == BORDER_SIDE;
        default:
            return false;
    }
}

u32 ConstantBits(u32 code) {
    return code == ATEX_CODE_ALPHA4 ? 4 : code == ATEX_CODE_ALPHA8 ? 8 : code == ATEX_CODE_COLOR ? 24 : 0;
}

bool ThreeWayKinds(u32 code) {
    return code == ATEX_CODE_ALPHA4 || code == ATEX_CODE_ALPHA8;
}

// ---- Marks: first half done and colour half done, one bit per block -----------------------------

struct Marks {
    std::vector<u32> first, color;

    explicit Marks(u32 blocks) : first((blocks + 31) / 32), color((blocks + 31) / 32) {}
    void Clear() {
        std::fill(first.begin(), first.end(), 0u);
        std::fill(color.begin(), color.end(), 0u);
    }
    std::vector<u32>& For(u32 code) { return ThreeWayKinds(code) ? first : color; }
};

bool Test(const std::vector<u32>& set, u32 i) {
    return (set[i >> 5] >> (i & 31)) & 1;
}

void Set(std::vector<u32>& set, u32 i) {
    set[i >> 5] |= 1u << (i & 31);
}

// The first block at or after i whose mark is not set; `blocks` when none is left.
u32 NextOpen(const std::vector<u32>& set, u32 i, u32 blocks) {
    while (i < blocks) {
        const u32 open = ~set[i >> 5] >> (i & 31);
        if (open) return std::min(i + u32(__builtin_ctz(open)), blocks);
        i = (i | 31) + 1;
    }
    return blocks;
}

bool IsBorder(u32 column) {
    return column < 2 || column >= BORDER_BLOCKS - 2;
}

void MarkBorder(Marks& marks) {
    for (u32 y = 0; y < BORDER_BLOCKS; ++y)
        for (u32 x = 0; x < BORDER_BLOCKS; ++x)
            if (IsBorder(x) || IsBorder(y)) {
                Set(marks.first, y * BORDER_BLOCKS + x);
                Set(marks.color, y * BORDER_BLOCKS + x);
            }
}

// ---- Block words in a level -------------------------------------------------------------------

u32 Word(const u8* level, const Shape& s, u32 block, u32 word) {
    return LeRead32(level + (u64{block} * s.words + word) * 4);
}

void PutWord(u8* level, const Shape& s, u32 block, u32 word, u32 value) {
    LeWrite32(level + (u64{block} * s.words + word) * 4, value);
}

// ---- What a uniform half holds ------------------------------------------------------------------

// The 4-bit value of an explicit alpha half whose sixteen values are equal, or -1.
int UniformAlpha4(u32 w0, u32 w1) {
    const u32 v = w0 & 0xF;
    return w0 == w1 && w0 == v * 0x11111111u ? int(v) : -1;
}

// The alpha of an interpolated alpha half whose sixteen codes are equal, or -1.
int UniformAlpha8(u32 w0, u32 w1) {
    const u32* end = ALPHA8_UNIFORM + 8;
    const u32* at = std::find(ALPHA8_UNIFORM, end, w1);
    if (at == end || (w0 >> 16) != ((w1 >> 8) & 0xFFFF)) return -1;
    u32 levels[8];
    ImgDxtAlphaLevels(levels, w0 & 0xFF, (w0 >> 8) & 0xFF);
    return int(levels[at - ALPHA8_UNIFORM]);
}

// The colour of a colour half whose sixteen indices are equal; `uniform` false otherwise.
u32 UniformColor(u32 endpoints, u32 indices, bool* uniform) {
    *uniform = indices % 0x55555555u == 0;
    if (!*uniform) return 0;
    u32 palette[4];
    ImgDxtColorPalette(palette, endpoints, 0xFF);
    return palette[indices / 0x55555555u];
}

// The colour that a solid block made for `color` shows, repeated until it no longer changes.
u32 SettleColor(u32 color, bool threeColor) {
    // Each round lands on a colour the block can hold; a few rounds always settle.
    for (u32 round = 0; round < 16; ++round) {
        u32 block[2];
        ImgDxtMakeSolidBlock(block, color, threeColor);
        bool uniform = false;
        const u32 shown = UniformColor(block[0], block[1], &uniform);
        if (shown == color) break;
        color = shown;
    }
    return color;
}

// ---- Bits, most significant first, in consecutive little-endian words -------------------------

struct BitIn {
    const u8* data;
    u32 words;  // whole words of the payload; later ones read as 0
    u64 pos;    // bits read
    u64 cachedAt = ~u64{0};
    u32 cached = 0;

    u32 Bit() {
        const u64 w = pos >> 5;
        if (w != cachedAt) {
            cachedAt = w;
            cached = w < words ? LeRead32(data + w * 4) : 0;
        }
        const u32 bit = (cached >> (31 - (pos & 31))) & 1;
        ++pos;
        return bit;
    }
    u32 Read(u32 bits) {
        u32 v = 0;
        while (bits--) v = v << 1 | Bit();
        return v;
    }
    u32 WordsUsed() const { return u32(std::min<u64>((pos + 31) >> 5, u64{0xFFFFFFFF})); }
};

struct BitOut {
    u8* data;
    u32 words = 0;
    u32 acc = 0;
    u32 bits = 0;

    void Put(u32 count, u32 value) {
        while (count--) {
            acc = acc << 1 | ((value >> count) & 1);
            if (++bits == 32) {
                LeWrite32(data + u64{words++} * 4, acc);
                acc = bits = 0;
            }
        }
    }
    void Flush() {
        if (bits) Put(32 - bits, 0);
    }
};

u32 ReadRun(BitIn& in) {
    if (in.Bit()) return 1;
    if (in.Bit()) return MAX_RUN;
    return 17 - in.Read(4);
}

void PutRun(BitOut& out, u32 length) {
    if (length == 1)
        out.Put(1, 1);
    else if (length == MAX_RUN)
        out.Put(2, 1);
    else
        out.Put(6, 17 - length);
}

u32 RunBits(u32 length) {
    return length == 1 ? 1 : length == MAX_RUN ? 2 : 6;
}

u32 ReadKind(BitIn& in, bool threeWay) {
    if (!in.Bit()) return 0;
    return threeWay ? 1 + in.Bit() : 1;
}

void PutKind(BitOut& out, u32 kind, bool threeWay) {
    if (!threeWay || kind == 0)
        out.Put(1, kind);
    else
        out.Put(2, kind + 1);  // 10 for kind 1, 11 for kind 2
}

u32 KindBits(u32 kind, bool threeWay) {
    return threeWay && kind ? 2 : 1;
}

// ---- Reading a level ----------------------------------------------------------------------------

// What a replaced block gets, for one section.
struct Replacement {
    u32 code;
    u32 value;
    u32 solid[2];
};

void Replace(u8* level, const Shape& s, u32 block, const Replacement& r, u32 kind, Marks& marks) {
    switch (r.code) {
        case ATEX_CODE_TRANSPARENT:
            PutWord(level, s, block, s.colorWord, 0xFFFFFFFE);
            PutWord(level, s, block, s.colorWord + 1, 0xFFFFFFFF);
            Set(marks.first, block);
            break;
        case ATEX_CODE_ALPHA4:
            PutWord(level, s, block, 0, kind == 2 ? r.value * 0x11111111u : 0);
            PutWord(level, s, block, 1, kind == 2 ? r.value * 0x11111111u : 0);
            break;
        case ATEX_CODE_ALPHA8:
            PutWord(level, s, block, 0, kind == 2 ? r.value * 257 : 0);
            PutWord(level, s, block, 1, 0);
            break;
        default:
            PutWord(level, s, block, s.colorWord, r.solid[0]);
            PutWord(level, s, block, s.colorWord + 1, r.solid[1]);
            break;
    }
    Set(marks.For(r.code), block);
}

void ReadSection(BitIn& in, u32 code, const Shape& s, u8* level, u32 blocks, Marks& marks) {
    Replacement r{code, in.Read(ConstantBits(code)), {}};
    if (code == ATEX_CODE_COLOR)
        ImgDxtMakeSolidBlock(r.solid, 0xFF000000u | r.value, s.format == IMG_FMT_DXT1);
    const std::vector<u32>& done = marks.For(code);
    const bool threeWay = ThreeWayKinds(code);
    // Every pass covers at least one open block, so the section ends even on zero bits.
    for (u32 b = NextOpen(done, 0, blocks); b < blocks;) {
        const u32 length = ReadRun(in);
        const u32 kind = ReadKind(in, threeWay);
        for (u32 k = 0; k < length && b < blocks; ++k) {
            if (kind) Replace(level, s, b, r, kind, marks);
            b = NextOpen(done, b + 1, blocks);
        }
    }
}

// Bit-reverses the four 4-bit values of each 16-bit row.
u32 MirrorAlphaRows(u32 w) {
    return (w & 0x000F000Fu) << 12 | (w & 0x00F000F0u) << 4 | (w & 0x0F000F00u) >> 4 |
           (w & 0xF000F000u) >> 12;
}

// Reverses the four 2-bit indices of each byte.
u32 MirrorIndexRows(u32 w) {
    return (w & 0x03030303u) << 6 | (w & 0x0C0C0C0Cu) << 2 | (w & 0x30303030u) >> 2 | (w & 0xC0C0C0C0u) >> 6;
}

u32 Rotate16(u32 w) {
    return w << 16 | w >> 16;
}

u32 ByteSwap(u32 w) {
    return __builtin_bswap32(w);
}

// Rebuilds the two outer block rows and columns of a 64 x 64 block level from their mirror images.
void RebuildBorder(u8* level, const Shape& s) {
    for (u32 y = 0; y < BORDER_BLOCKS; ++y)
        for (u32 x = 0; x < BORDER_BLOCKS; ++x) {
            const bool across = IsBorder(x), down = IsBorder(y);
            if (!across && !down) continue;
            const u32 from = (down ? y ^ 3 : y) * BORDER_BLOCKS + (across ? x ^ 3 : x);
            u32 a0 = Word(level, s, from, 0), a1 = Word(level, s, from, 1);
            u32 index = Word(level, s, from, 3);
            if (across) {
                a0 = MirrorAlphaRows(a0);
                a1 = MirrorAlphaRows(a1);
                index = MirrorIndexRows(index);
            }
            if (down) {
                std::swap(a0, a1);
                a0 = Rotate16(a0);
                a1 = Rotate16(a1);
                index = ByteSwap(index);
            }
            const u32 to = y * BORDER_BLOCKS + x;
            PutWord(level, s, to, 0, a0);
            PutWord(level, s, to, 1, a1);
            PutWord(level, s, to, 2, Word(level, s, from, 2));
            PutWord(level, s, to, 3, index);
        }
}

// Reads one chunk's payload into a level; `payload` bytes are all there are.
void ReadLevel(const u8* payload, u32 payloadBytes, u32 flags, const Shape& s, ImgSize size, u8* level,
               Marks& marks) {
    const u32 blocks = BlocksOf(size);
    marks.Clear();
    BitIn in{payload, payloadBytes / 4, 0};
    const bool border = (flags & ATEX_CODE_MIRROR_BORDER) && Applies(ATEX_CODE_MIRROR_BORDER, s, size);
    if (border) MarkBorder(marks);
    for (const u32 code : SECTIONS)
        if ((flags & code) && Applies(code, s, size)) ReadSection(in, code, s, level, blocks, marks);
    // The planes start at the word after the last bit read and end at the chunk's last whole word.
    const u64 start = u64{in.WordsUsed()} * 4;
    const u32 planeWords = start < payloadBytes ? u32((payloadBytes - start) / 4) : 0;
    const u8* planes = payload + (start < payloadBytes ? start : 0);
    u32 next = 0;
    auto take = [&] { return next < planeWords ? LeRead32(planes + u64{next++} * 4) : 0u; };
    if (s.first)
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.first, b)) {
                const u32 w0 = take();
                PutWord(level, s, b, 0, w0);
                PutWord(level, s, b, 1, take());
            }
    if (s.color) {
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.color, b)) PutWord(level, s, b, s.colorWord, take());
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.color, b)) PutWord(level, s, b, s.colorWord + 1, take());
    }
    if (border) RebuildBorder(level, s);
}

// ---- Writing a level ----------------------------------------------------------------------------

// The kind of each open block of a section (0 leave, 1 or 2 replace) and the section's constant.
struct Plan {
    std::vector<u8> kinds;
    u32 value = 0;
};

// The value seen most often: the one whose count first rose above every count before it.
struct Mode {
    std::vector<u32> counts;
    u32 best = 0, value = 0;
    explicit Mode(u32 values) : counts(values) {}
    void Add(u32 v) {
        if (++counts[v] > best) {
            best = counts[v];
            value = v;
        }
    }
};

// The most frequent 24-bit colour (ties to the smallest), by a three-pass byte radix sort; 0 for none.
u32 MostFrequentColor(std::vector<u32>& colors) {
    std::vector<u32> other(colors.size());
    for (u32 pass = 0; pass < 3; ++pass) {
        u32 start[257] = {};
        for (const u32 c : colors) ++start[((c >> (8 * pass)) & 0xFF) + 1];
        for (u32 i = 0; i < 256; ++i) start[i + 1] += start[i];
        for (const u32 c : colors) other[start[(c >> (8 * pass)) & 0xFF]++] = c;
        colors.swap(other);
    }
    u32 best = 0, bestCount = 0;
    for (size_t i = 0; i < colors.size();) {
        size_t j = i;
        while (j < colors.size() && colors[j] == colors[i]) ++j;
        if (j - i > bestCount) {
            bestCount = u32(j - i);
            best = colors[i];
        }
        i = j;
    }
    return bestCount ? 0xFF000000u | best : 0;
}

Plan PlanSection(u32 code, const Shape& s, const u8* level, u32 blocks, const std::vector<u32>& done) {
    Plan plan;
    plan.kinds.assign(blocks, 0);
    switch (code) {
        case ATEX_CODE_TRANSPARENT:
            for (u32 b = 0; b < blocks; ++b) {
                const u32 ends = Word(level, s, b, s.colorWord);
                if (!Test(done, b) && Word(level, s, b, s.colorWord + 1) == 0xFFFFFFFF &&
                    (ends >> 16) >= (ends & 0xFFFF))
                    plan.kinds[b] = 1;
            }
            break;
        case ATEX_CODE_ALPHA4:
        case ATEX_CODE_ALPHA8: {
            const bool four = code == ATEX_CODE_ALPHA4;
            std::vector<int> values(blocks, -1);
            Mode mode(four ? 16 : 256);
            for (u32 b = 0; b < blocks; ++b) {
                if (Test(done, b)) continue;
                const u32 w0 = Word(level, s, b, 0), w1 = Word(level, s, b, 1);
                values[b] = four ? UniformAlpha4(w0, w1) : UniformAlpha8(w0, w1);
                if (values[b] > 0) mode.Add(u32(values[b]));
            }
            plan.value = mode.value;
            for (u32 b = 0; b < blocks; ++b) {
                if (values[b] == 0) plan.kinds[b] = 1;
                if (mode.value && values[b] == int(mode.value)) plan.kinds[b] = 2;
            }
            break;
        }
        default: {
            std::vector<u32> colors(blocks), opaque;
            std::vector<u8> uniform(blocks, 0);
            for (u32 b = 0; b < blocks; ++b) {
                if (Test(done, b)) continue;
                bool one = false;
                colors[b] =
                    UniformColor(Word(level, s, b, s.colorWord), Word(level, s, b, s.colorWord + 1), &one);
                uniform[b] = one;
                if (one && colors[b] >> 24 == 0xFF) opaque.push_back(colors[b] & 0xFFFFFF);
            }
            const u32 m = MostFrequentColor(opaque);
            for (u32 b = 0; b < blocks; ++b)
                if (uniform[b] && colors[b] == m) plan.kinds[b] = 1;
            plan.value = SettleColor(m, s.format == IMG_FMT_DXT1) & 0xFFFFFF;
            break;
        }
    }
    return plan;
}

// Calls emit(length, kind) for each run of equal kinds among the open blocks, at most 18 long.
template <class Emit>
void ForEachRun(const Plan& plan, const std::vector<u32>& done, u32 blocks, Emit emit) {
    u32 length = 0, kind = 0;
    for (u32 b = NextOpen(done, 0, blocks); b < blocks; b = NextOpen(done, b + 1, blocks)) {
        if (length && (plan.kinds[b] != kind || length == MAX_RUN)) {
            emit(length, kind);
            length = 0;
        }
        kind = plan.kinds[b];
        ++length;
    }
    if (length) emit(length, kind);
}

// Writes the section when its bits cost less than the words it saves; true when written.
bool WriteSection(BitOut& out, u32 code, const Shape& s, const u8* level, u32 blocks, Marks& marks) {
    std::vector<u32>& done = marks.For(code);
    const Plan plan = PlanSection(code, s, level, blocks, done);
    const bool threeWay = ThreeWayKinds(code);
    u64 cost = ConstantBits(code), saving = 0;
    ForEachRun(plan, done, blocks, [&](u32 length, u32 kind) {
        cost += RunBits(length) + KindBits(kind, threeWay);
        if (kind) saving += u64{HALF_BITS} * length;
    });
    if (cost >= saving) return false;
    out.Put(ConstantBits(code), plan.value);
    ForEachRun(plan, done, blocks, [&](u32 length, u32 kind) {
        PutRun(out, length);
        PutKind(out, kind, threeWay);
    });
    for (u32 b = 0; b < blocks; ++b)
        if (plan.kinds[b]) {
            Set(done, b);
            if (code == ATEX_CODE_TRANSPARENT) Set(marks.first, b);
        }
    return true;
}

// Writes one level's chunk at `chunk`; returns the chunk's size.
u32 WriteLevel(u8* chunk, bool attx, u32 index, const Shape& s, ImgSize size, const u8* level, Marks& marks) {
    const u32 blocks = BlocksOf(size);
    marks.Clear();
    u32 flags = 0;
    if (attx && index == 0 && Applies(ATEX_CODE_MIRROR_BORDER, s, size)) {
        flags |= ATEX_CODE_MIRROR_BORDER;
        MarkBorder(marks);
    }
    BitOut out{chunk + CHUNK_HEAD};
    for (const u32 code : SECTIONS)
        if (Applies(code, s, size) && WriteSection(out, code, s, level, blocks, marks)) flags |= code;
    out.Flush();
    u8* planes = chunk + CHUNK_HEAD + u64{out.words} * 4;
    auto put = [&](u32 word) {
        LeWrite32(planes, word);
        planes += 4;
    };
    if (s.first)
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.first, b)) {
                put(Word(level, s, b, 0));
                put(Word(level, s, b, 1));
            }
    if (s.color) {
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.color, b)) put(Word(level, s, b, s.colorWord));
        for (u32 b = 0; b < blocks; ++b)
            if (!Test(marks.color, b)) put(Word(level, s, b, s.colorWord + 1));
    }
    const u32 bytes = u32(planes - chunk);
    LeWrite32(chunk, bytes);
    LeWrite32(chunk + 4, flags);
    return bytes;
}

}  // namespace

bool ImgAtexDetect(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    const auto* p = static_cast<const u8*>(data);
    if (!p || bytes < MIN_FILE) return false;
    const u32 magic = LeRead32(p);
    const u32 fmt = ImgFmtFromFourCc(LeRead32(p + 4));
    if ((magic != ATEX_MAGIC && magic != ATTX_MAGIC) || fmt == IMG_FMT_NONE) return false;
    const u32 width = LeRead16(p + 8), height = LeRead16(p + 10);
    u64 pos = HEADER_BYTES;
    u32 n = 0;
    while (pos != bytes) {
        // The whole chain is present: anything further is ignored.
        if (n >= 32 || ((width >> n) == 0 && (height >> n) == 0)) break;
        if (pos + CHUNK_HEAD > bytes) return false;
        const u32 chunk = LeRead32(p + pos), flags = LeRead32(p + pos + 4);
        if (chunk < MIN_CHUNK || pos + chunk > bytes || flags >= ATEX_CODE_LIMIT) return false;
        // Refused before anything is allocated: a chunk too short to fill its level. Three bits of
        // runs replace at most 18 blocks; the mirrored border is rebuilt, not read.
        const u64 fills = u64{chunk - CHUNK_HEAD} * 8 / 3 * MAX_RUN +
                          ((flags & ATEX_CODE_MIRROR_BORDER) ? BORDER_BLOCKS * BORDER_BLOCKS : 0);
        if (fills < BlocksOf(LevelSize({width, height}, n))) return false;
        pos += chunk;
        ++n;
    }
    if (!ImgCalcCheckSize({width, height}, 1)) return false;
    if (format) *format = fmt;
    if (size) *size = {width, height};
    if (levels) *levels = n;
    return true;
}

bool ImgAtexDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                   void* palette) {
    ASSERT(!palette && image && size.width && size.height);
    const Shape s = ShapeOf(format);
    ASSERT(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK);
    const auto* p = static_cast<const u8*>(data);
    Marks marks(BlocksOf(size));
    u64 pos = HEADER_BYTES;
    for (u32 i = 0; i < levels; ++i) {
        const ImgSize level = LevelSize(size, i);
        u8* out = static_cast<u8*>(ImgLevels(image)[i]);
        // A chunk that is not all there (the file was not detected) leaves its level zeroed.
        const u32 chunk = pos + CHUNK_HEAD <= bytes ? LeRead32(p + pos) : 0;
        if (chunk < MIN_CHUNK || pos + chunk > bytes) {
            std::memset(out, 0, size_t(ImgCalcLevelBytes(format, size, i)));
            pos = bytes;
            continue;
        }
        ReadLevel(p + pos + CHUNK_HEAD, chunk - CHUNK_HEAD, LeRead32(p + pos + 4), s, level, out, marks);
        pos += chunk;
    }
    return true;
}

bool ImgAtexWrite(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, u32 magic, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (format >= IMG_FMT_COUNT || !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK)) return false;
    if (size.width >= 0x10000 || size.height >= 0x10000 || !size.width || !size.height || levels == 0)
        return false;
    // Each chunk is at most its plain level and its head, so one reservation holds the file.
    u64 bound = HEADER_BYTES;
    for (u32 i = 0; i < levels; ++i) bound += ImgCalcLevelBytes(format, size, i) + CHUNK_HEAD;
    if (bound > MEM_MAX_SIZE) return false;
    out->SetCount(u32(bound));
    u8* file = out->Data();
    LeWrite32(file, magic);
    LeWrite32(file + 4, ImgFmtGetFourCc(format));
    LeWrite16(file + 8, u16(size.width));
    LeWrite16(file + 10, u16(size.height));
    const Shape s = ShapeOf(format);
    Marks marks(BlocksOf(size));
    u32 pos = HEADER_BYTES;
    for (u32 i = 0; i < levels; ++i)
        pos += WriteLevel(file + pos, magic == ATTX_MAGIC, i, s, LevelSize(size, i),
                          static_cast<const u8*>(levelPtrs[i]), marks);
    out->SetCount(pos);
    return true;
}

bool ImgAtexWriteAtex(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out) {
    return ImgAtexWrite(levelPtrs, format, size, levels, ATEX_MAGIC, out);
}

bool ImgAtexWriteAttx(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out) {
    return ImgAtexWrite(levelPtrs, format, size, levels, ATTX_MAGIC, out);
}
