// Layer III frames: the search, the header and side information, the bit reservoir, and each
// granule from its codes to 16-bit samples. Every read is bounded by the data, the frame's side
// information or the reservoir, and every table index by the width of the field it comes from.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Sound/Mp3Tables.h"
#include "Engine/Sound/SndMp3.h"
#include "Os/Platform/Cpu/OsPlatCpu.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define MP3_VECTOR_PATH 1
#endif

namespace {

// The transforms and the synthesis are fixed arithmetic with no branch that the data chooses:
// coverage counters there would only slow the fuzz targets down.
#if defined(__clang__)
#define MP3_ARITHMETIC __attribute__((no_sanitize("coverage")))
#else
#define MP3_ARITHMETIC
#endif

std::atomic<bool> s_initialized{false};

constexpr u32 BITRATES[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // MPEG-2 and 2.5
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
};
constexpr u32 RATES[3][3] = {
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
    {11025, 12000, 8000},   // MPEG-2.5
};
constexpr u32 LAYER_III = 1;
constexpr u32 MODE_JOINT = 1;
constexpr u32 MODE_SINGLE = 3;
constexpr u32 BAD_BITRATE = 15;
constexpr u32 BAD_RATE = 3;

// Reads bits from the front of a bounded byte range; past the end it reads zeros.
struct BitReader {
    const u8* bytes;
    u32 bitLimit;  // whole bytes
    u32 bit;
    // The next bits, left-aligned: at least 57 of them are the data's (or the zeros past its end).
    u64 Window() const {
        const u32 byte = bit >> 3;
        const u32 byteLimit = bitLimit >> 3;
        u64 window = 0;
        if (byte < byteLimit && byteLimit - byte >= 8) {
            std::memcpy(&window, bytes + byte, 8);
            window = __builtin_bswap64(window);
        } else {
            for (u32 i = 0; i < 8; ++i) window = window << 8 | (byte < byteLimit && i < byteLimit - byte ? bytes[byte + i] : 0u);
        }
        return window << (bit & 7);
    }
    // At most 32 bits.
    u32 Peek(u32 count) const {
        if (!count) return 0;
        return static_cast<u32>(Window() >> (64 - count));
    }
    u32 Read(u32 count) {
        const u32 value = Peek(count);
        bit += count;
        return value;
    }
};

Mp3Header ParseHeader(const u8* b) {
    Mp3Header h{};
    h.mpeg25 = (b[1] & 0x10) ? 0 : 1;
    h.id = (b[1] >> 3) & 1;
    h.layer = (b[1] >> 1) & 3;
    h.protection = b[1] & 1;
    h.bitrateIndex = b[2] >> 4;
    h.rateIndex = (b[2] >> 2) & 3;
    h.padding = (b[2] >> 1) & 1;
    h.privateBit = b[2] & 1;
    h.mode = b[3] >> 6;
    h.modeExtension = (b[3] >> 4) & 3;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    return h;
}

// The reserved version (first bit 0, ID 1) takes the MPEG-1 rates.
u32 RateRow(const Mp3Header& h) {
    if (h.id) return 1;
    return h.mpeg25 ? 2 : 0;
}
u32 SampleRate(const Mp3Header& h) {
    return RATES[RateRow(h)][h.rateIndex];
}
u32 Channels(const Mp3Header& h) {
    return h.mode == MODE_SINGLE ? 1 : 2;
}
u32 SideBytes(const Mp3Header& h) {
    if (h.id) return Channels(h) == 1 ? 17 : 32;
    return Channels(h) == 1 ? 9 : 17;
}

bool Usable(const Mp3Decoder* d, const Mp3Header& h) {
    if (h.bitrateIndex == BAD_BITRATE || h.rateIndex == BAD_RATE || h.layer != LAYER_III) return false;
    if (!d->haveFirst) return true;
    return h.id == d->first.id && h.mpeg25 == d->first.mpeg25 && h.rateIndex == d->first.rateIndex;
}

// Finds the next usable header from the search position; leaves the read position after it.
bool FindHeader(Mp3Decoder* d) {
    u32 pos = d->searchPosition;
    u32 scanned = 0;
    while (pos + 4 <= d->size) {
        if (++scanned > MP3_SEARCH_LIMIT) return false;
        const u8* b = d->data + pos;
        if (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) {
            const Mp3Header h = ParseHeader(b);
            if (Usable(d, h)) {
                if (!d->haveFirst) {
                    d->first = h;
                    d->haveFirst = 1;
                }
                d->header = h;
                d->position = pos + 4;
                return true;
            }
        }
        ++pos;
    }
    return false;
}

void ReadGranule(BitReader& r, Mp3GranuleInfo& g, bool mpeg1) {
    g.part23Length = r.Read(12);
    g.bigValues = r.Read(9);
    g.globalGain = r.Read(8);
    g.scalefacCompress = r.Read(mpeg1 ? 4 : 9);
    g.windowSwitching = r.Read(1);
    if (g.windowSwitching) {
        g.blockType = r.Read(2);
        g.mixedBlock = r.Read(1);
        g.tableSelect[0] = r.Read(5);
        g.tableSelect[1] = r.Read(5);
        g.tableSelect[2] = 0;
        for (u32& gain : g.subblockGain) gain = r.Read(3);
        // Window-switching granules have a fixed first region and no third.
        g.region0Count = g.blockType == 2 && !g.mixedBlock ? 8 : 7;
        g.region1Count = 36;
    } else {
        g.blockType = 0;
        g.mixedBlock = 0;
        for (u32& table : g.tableSelect) table = r.Read(5);
        for (u32& gain : g.subblockGain) gain = 0;
        g.region0Count = r.Read(4);
        g.region1Count = r.Read(3);
    }
    g.preflag = mpeg1 ? r.Read(1) : 0;
    g.scalefacScale = r.Read(1);
    g.count1TableSelect = r.Read(1);
}

// Reads the CRC (skipped) and the side information; false when the data ends first.
bool ReadSideInfo(Mp3Decoder* d) {
    const Mp3Header& h = d->header;
    const bool mpeg1 = h.id != 0;
    const u32 crcBytes = h.protection ? 0 : 2;
    d->sideBytesCount = SideBytes(h);
    if (d->size - d->position < crcBytes + d->sideBytesCount) return false;
    d->position += crcBytes;
    std::memcpy(d->sideBytes, d->data + d->position, d->sideBytesCount);
    d->position += d->sideBytesCount;

    d->channels = Channels(h);
    d->granules = mpeg1 ? 2 : 1;
    d->sampleRate = SampleRate(h);
    d->bitrate = BITRATES[mpeg1 ? 1 : 0][h.bitrateIndex] * 1000;
    d->frameLength = d->bitrate * (mpeg1 ? 144 : 72) / d->sampleRate;
    const i64 main = static_cast<i64>(d->frameLength) + h.padding - d->sideBytesCount - 4 - crcBytes;
    d->mainDataBytes = main > 0 ? static_cast<u32>(main) : 0;

    BitReader r{d->sideBytes, d->sideBytesCount * 8, 0};
    d->mainDataBegin = r.Read(mpeg1 ? 9 : 8);
    d->privateBits = r.Read(mpeg1 ? (d->channels == 1 ? 5 : 3) : (d->channels == 1 ? 1 : 2));
    for (u32 ch = 0; ch < 2; ++ch)
        for (u32 band = 0; band < 4; ++band) d->scfsi[ch][band] = mpeg1 && ch < d->channels ? r.Read(1) : 0;
    for (u32 gr = 0; gr < d->granules; ++gr)
        for (u32 ch = 0; ch < d->channels; ++ch) ReadGranule(r, d->granule[gr][ch], mpeg1);
    d->sideBitPosition = r.bit;
    return true;
}

// Appends the frame's main data; false when the reservoir does not reach back to its start.
bool FillReservoir(Mp3Decoder* d) {
    if (d->reservoirFill + d->mainDataBytes >= MP3_RESERVOIR_MOVE_AT) {
        constexpr u32 HALF = MP3_RESERVOIR_BYTES / 2;
        std::memmove(d->reservoir, d->reservoir + HALF, HALF);
        d->reservoirFill = d->reservoirFill > HALF ? d->reservoirFill - HALF : 0;
        d->reservoirBitPosition = d->reservoirBitPosition > HALF * 8 ? d->reservoirBitPosition - HALF * 8 : 0;
    }
    const u32 start = d->reservoirFill;
    const u32 room = MP3_RESERVOIR_BYTES - start;
    const u32 take = std::min(d->mainDataBytes, room);
    const u32 have = std::min(take, d->size - d->position);
    std::memcpy(d->reservoir + start, d->data + d->position, have);
    std::memset(d->reservoir + start + have, 0, take - have);
    d->reservoirFill = start + take;
    d->position += std::min(d->mainDataBytes, d->size - d->position);
    if (d->mainDataBegin > start) return false;
    d->reservoirBitPosition = (start - d->mainDataBegin) * 8;
    return true;
}

constexpr double PI = 3.14159265358979323846;
constexpr u32 SUBBANDS = 32;
constexpr u32 SLOTS = 18;
constexpr u32 RING_SLOTS = 16;
constexpr u32 INTENSITY_POSITIONS = 16;  // four-bit scalefactors
// 7 marks a band without intensity; at 9 the ratio is -1 and its shares divide by zero.
constexpr u32 INTENSITY_NONE = 7;
constexpr u32 INTENSITY_SINGULAR = 9;
constexpr u32 POW43_COUNT = 8208;   // 15 plus 13 extra bits, the largest value a pair can code
constexpr u32 MIXED_LONG_LINES = 36;  // the long part of a mixed block: sub-bands 0 and 1
// First-byte entries: value | length << 8 for a code of at most 8 bits; otherwise the tree node its
// first byte leads to, or the count of bits after which no code matches.
constexpr u32 FIRST_LONG = 0x8000;
constexpr u32 FIRST_BAD = 0x4000;

struct HuffNode {
    i16 child[2];
    u8 value;
    u8 leaf;
};
struct HuffTable {
    HuffNode nodes[512];
    u16 first[256];
    u32 linbits;
    u32 empty;
};

// A quadruple with its signs, from the next 10 bits (6 code bits and 4 signs at most).
constexpr u32 QUAD_INDEX_BITS = 10;
struct QuadEntry {
    i8 value[4];
    u32 bits;
};

struct Tables {
    HuffTable pair[MP3_PAIR_TABLES];
    HuffTable quad[2];
    QuadEntry quadSigned[2][1 << QUAD_INDEX_BITS];
    float pow43[POW43_COUNT];
    float gain[256];     // 2^((i - 210) / 4)
    float halfPow[256];  // 2^(-i / 2)
    float twoPow[256];   // 2^(-2i)
    float window[4][36];
    // Each block type's long window with the signs that fold the 18 transform outputs into 36.
    float foldedWindow[4][36];
    float cs[8], ca[8];
    float imdctPre[9][2];      // cos and sin of -pi (4n + 1) / 72
    float imdctTwiddle[3][2];  // cos and sin of -2 pi m / 9 for m = 1, 2, 4
    float imdctPost[9][2];     // cos and sin of -pi k / 18
    float cosShort[12][6];
    float windowShort[12];
    float dctFactor[5][16];  // 1 / (2 cos(pi (2k + 1) / 2n)) for n = 32, 16, 8, 4, 2
    alignas(32) float synthWindow[512];  // scaled to 16-bit output
    float intensity[INTENSITY_POSITIONS][2];  // higher rates: left and right share of each position
    float intensityLow[2][32];           // lower rates: io^i for both scales
};

Tables s_tables;
std::once_flag s_once;
// The windowing path, chosen once from the processor (and by the tests).
constexpr u32 WINDOW_SCALAR = 0;
constexpr u32 WINDOW_SSE = 1;
constexpr u32 WINDOW_AVX = 2;
std::atomic<u32> s_windowPath{WINDOW_SCALAR};

void BuildHuff(HuffTable& t, u32 size, const u16* codes, const u8* lengths, bool quad) {
    std::memset(&t, 0, sizeof t);
    t.empty = size == 0;
    for (HuffNode& n : t.nodes) n.child[0] = n.child[1] = -1;
    u32 used = 1;
    const u32 count = quad ? MP3_QUAD_VALUES : size * size;
    for (u32 i = 0; i < count; ++i) {
        const u32 length = lengths[i];
        const u32 code = codes[i];
        const u8 value = static_cast<u8>(quad ? i : (i / size) | (i % size) << 4);
        u32 node = 0;
        for (u32 b = length; b-- > 0;) {
            const u32 bit = code >> b & 1;
            if (t.nodes[node].child[bit] < 0) t.nodes[node].child[bit] = static_cast<i16>(used++);
            node = static_cast<u32>(t.nodes[node].child[bit]);
        }
        t.nodes[node].leaf = 1;
        t.nodes[node].value = value;
        if (length <= 8) {
            const u32 from = code << (8 - length);
            for (u32 e = 0; e < 1u << (8 - length); ++e) t.first[from + e] = static_cast<u16>(value | length << 8);
        }
    }
    ASSERT(used <= 512);
    // Longer codes start at the node their first byte reaches, with no bit walked twice.
    for (u32 e = 0; e < 256; ++e) {
        if (t.first[e]) continue;
        u32 node = 0;
        u16 entry = 0;
        for (u32 b = 0; b < 8 && !entry; ++b) {
            const i16 next = t.nodes[node].child[e >> (7 - b) & 1];
            if (next < 0) entry = static_cast<u16>(FIRST_BAD | (b + 1) << 8);
            else node = static_cast<u32>(next);
        }
        t.first[e] = entry ? entry : static_cast<u16>(FIRST_LONG | node);
    }
}

// The windowing runs four output samples at a time where the processor has SSE, eight where it
// has AVX (and the system saves its registers); each sample's sum keeps the scalar order, so every
// path gives the same bytes.
bool HasSse() {
#ifdef MP3_VECTOR_PATH
    OsCpuIdRegs regs{};
    OsPlatCpuId(&regs);
    constexpr u32 MMX = 1u << 23;
    constexpr u32 SSE = 1u << 25;
    return regs.present && (regs.leaf1Edx & MMX) && (regs.leaf1Edx & SSE);
#else
    return false;
#endif
}

bool HasAvx() {
#ifdef MP3_VECTOR_PATH
    OsCpuIdRegs regs{};
    OsPlatCpuId(&regs);
    constexpr u32 OSXSAVE = 1u << 27;
    constexpr u32 AVX = 1u << 28;
    if (!HasSse() || (regs.leaf1Ecx & (OSXSAVE | AVX)) != (OSXSAVE | AVX)) return false;
    u32 low = 0;
    u32 high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr u32 SSE_AND_AVX_STATE = 6;
    return (low & SSE_AND_AVX_STATE) == SSE_AND_AVX_STATE;
#else
    return false;
#endif
}

u32 BestWindowPath() {
    return HasAvx() ? WINDOW_AVX : HasSse() ? WINDOW_SSE : WINDOW_SCALAR;
}

inline u32 DecodeCode(const HuffTable& t, u64 window, u32* length);
inline i32 WithSign(u32 magnitude, u64 window, u32* used);

void BuildTables() {
    Tables& t = s_tables;
    s_windowPath.store(BestWindowPath(), std::memory_order_relaxed);
    for (u32 i = 0; i < MP3_PAIR_TABLES; ++i) {
        const Mp3HuffList& list = MP3_PAIR_LISTS[i];
        BuildHuff(t.pair[i], list.size, list.codes, list.lengths, false);
        t.pair[i].linbits = list.linbits;
    }
    for (u32 i = 0; i < 2; ++i) {
        BuildHuff(t.quad[i], 4, MP3_QUAD_CODES[i], MP3_QUAD_LENGTHS[i], true);
        for (u32 index = 0; index < 1u << QUAD_INDEX_BITS; ++index) {
            const u64 window = u64(index) << (64 - QUAD_INDEX_BITS);
            u32 used;
            const u32 v = DecodeCode(t.quad[i], window, &used);
            QuadEntry& e = t.quadSigned[i][index];
            for (u32 k = 0; k < 4; ++k) e.value[k] = static_cast<i8>(WithSign(v >> (3 - k) & 1, window, &used));
            e.bits = used;
        }
    }
    for (u32 i = 0; i < POW43_COUNT; ++i) t.pow43[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
    for (u32 i = 0; i < 256; ++i) {
        t.gain[i] = static_cast<float>(std::pow(2.0, (double(i) - 210.0) / 4.0));
        t.halfPow[i] = static_cast<float>(std::pow(2.0, -double(i) / 2.0));
        t.twoPow[i] = static_cast<float>(std::pow(2.0, -2.0 * double(i)));
    }
    for (u32 i = 0; i < 36; ++i) {
        const float normal = static_cast<float>(std::sin((i + 0.5) * PI / 36));
        t.window[0][i] = normal;
        // Start: normal, flat, the short window's falling half, zero.
        t.window[1][i] = i < 18 ? normal
                         : i < 24 ? 1.0f
                         : i < 30 ? static_cast<float>(std::sin((i - 18 + 0.5) * PI / 12))
                                  : 0.0f;
        // Stop: the start window reversed.
        t.window[3][i] = i < 6 ? 0.0f
                         : i < 12 ? static_cast<float>(std::sin((i - 6 + 0.5) * PI / 12))
                         : i < 18 ? 1.0f
                                  : normal;
        t.window[2][i] = 0.0f;
    }
    for (u32 type = 0; type < 4; ++type)
        for (u32 i = 0; i < 36; ++i) t.foldedWindow[type][i] = i < 9 ? t.window[type][i] : -t.window[type][i];
    for (u32 n = 0; n < 9; ++n) {
        t.imdctPre[n][0] = static_cast<float>(std::cos(-PI * (4 * n + 1) / 72));
        t.imdctPre[n][1] = static_cast<float>(std::sin(-PI * (4 * n + 1) / 72));
        t.imdctPost[n][0] = static_cast<float>(std::cos(-PI * n / 18));
        t.imdctPost[n][1] = static_cast<float>(std::sin(-PI * n / 18));
    }
    constexpr u32 TWIDDLE_POWERS[3] = {1, 2, 4};
    for (u32 m = 0; m < 3; ++m) {
        t.imdctTwiddle[m][0] = static_cast<float>(std::cos(-2 * PI * TWIDDLE_POWERS[m] / 9));
        t.imdctTwiddle[m][1] = static_cast<float>(std::sin(-2 * PI * TWIDDLE_POWERS[m] / 9));
    }
    for (u32 i = 0; i < 12; ++i) {
        t.windowShort[i] = static_cast<float>(std::sin((i + 0.5) * PI / 12));
        for (u32 k = 0; k < 6; ++k) t.cosShort[i][k] = static_cast<float>(std::cos(PI / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
    }
    constexpr double ALIAS[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (u32 i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + ALIAS[i] * ALIAS[i]);
        t.cs[i] = static_cast<float>(1.0 / root);
        t.ca[i] = static_cast<float>(ALIAS[i] / root);
    }
    for (u32 level = 0, n = 32; n > 1; ++level, n /= 2)
        for (u32 k = 0; k < n / 2; ++k)
            t.dctFactor[level][k] = static_cast<float>(0.5 / std::cos(PI * (2 * k + 1) / (2.0 * n)));
    for (u32 n = 0; n < 512; ++n) {
        const i32 base = MP3_SYNTH_WINDOW[n <= 256 ? n : 512 - n];
        const i32 sign = (n / 64) & 1 ? -1 : 1;
        t.synthWindow[n] = static_cast<float>(sign * base) / 2.0f;  // / 65536 × 32768
    }
    for (u32 i = 0; i < INTENSITY_POSITIONS; ++i) {
        const double ratio = std::tan(double(i) * PI / 12);
        const bool vertical = i == 6;
        t.intensity[i][0] = vertical ? 1.0f : static_cast<float>(ratio / (1 + ratio));
        t.intensity[i][1] = vertical ? 0.0f : static_cast<float>(1 / (1 + ratio));
    }
    for (u32 i = 0; i < 32; ++i) {
        t.intensityLow[0][i] = static_cast<float>(std::pow(2.0, -double(i) / 4.0));
        t.intensityLow[1][i] = static_cast<float>(std::pow(2.0, -double(i) / 2.0));
    }
}

u32 BandRow(const Mp3Decoder* d) {
    return (d->header.id ? 0 : d->header.mpeg25 ? 6 : 3) + d->header.rateIndex;
}
bool ShortBlock(const Mp3GranuleInfo& g) {
    return g.windowSwitching && g.blockType == 2;
}
// Long bands of a mixed block: as many as cover sub-bands 0 and 1.
u32 MixedLongBands(const Mp3Decoder* d) {
    return d->header.id ? 8 : 6;
}

void ReadScalefactorsHigh(Mp3Decoder* d, BitReader& r, u32 gr, u32 ch) {
    const Mp3GranuleInfo& g = d->granule[gr][ch];
    const u32 s1 = MP3_SLEN[0][g.scalefacCompress & 15];
    const u32 s2 = MP3_SLEN[1][g.scalefacCompress & 15];
    u8* longs = d->scalefacLong[ch];
    u8 (*shorts)[3] = d->scalefacShort[ch];
    if (ShortBlock(g)) {
        u32 sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb) longs[sfb] = static_cast<u8>(r.Read(s1));
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (u32 w = 0; w < 3; ++w) shorts[sfb][w] = static_cast<u8>(r.Read(sfb < 6 ? s1 : s2));
        for (u32 w = 0; w < 3; ++w) shorts[12][w] = 0;
        return;
    }
    constexpr u32 GROUP_START[5] = {0, 6, 11, 16, 21};
    for (u32 group = 0; group < 4; ++group) {
        if (gr == 1 && d->scfsi[ch][group]) continue;  // reused from the first granule
        for (u32 sfb = GROUP_START[group]; sfb < GROUP_START[group + 1]; ++sfb)
            longs[sfb] = static_cast<u8>(r.Read(group < 2 ? s1 : s2));
    }
    longs[21] = 0;
}

void ReadScalefactorsLow(Mp3Decoder* d, BitReader& r, u32 ch) {
    Mp3GranuleInfo& g = d->granule[0][ch];
    const bool intensityRight = ch == 1 && d->header.mode == MODE_JOINT && (d->header.modeExtension & 1);
    u32 sfc = g.scalefacCompress;
    u32 slen[4] = {0, 0, 0, 0};
    u32 kind = 0;
    g.preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
        } else if (sfc < 500) {
            sfc -= 400;
            kind = 1;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
        } else {
            sfc -= 500;
            kind = 2;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            g.preflag = 1;
        }
    } else {
        u32 isc = sfc >> 1;
        if (isc < 180) {
            kind = 3;
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = isc % 36 % 6;
        } else if (isc < 244) {
            isc -= 180;
            kind = 4;
            slen[0] = (isc & 63) >> 4, slen[1] = (isc & 15) >> 2, slen[2] = isc & 3;
        } else {
            isc -= 244;
            kind = 5;
            slen[0] = isc / 3, slen[1] = isc % 3;
        }
    }
    const u32 block = ShortBlock(g) ? (g.mixedBlock ? 2 : 1) : 0;
    u8 values[40];
    u8 limits[40];
    u32 n = 0;
    for (u32 p = 0; p < 4; ++p)
        for (u32 i = 0; i < MP3_PARTITIONS[kind][block][p] && n < 40; ++i, ++n) {
            values[n] = static_cast<u8>(r.Read(slen[p]));
            limits[n] = static_cast<u8>((1u << slen[p]) - 1);
        }
    for (u32 i = n; i < 40; ++i) values[i] = limits[i] = 0;
    u8* longs = d->scalefacLong[ch];
    u8 (*shorts)[3] = d->scalefacShort[ch];
    if (block == 0) {
        for (u32 sfb = 0; sfb < 21; ++sfb) longs[sfb] = values[sfb], d->intensityLimitLong[sfb] = limits[sfb];
        longs[21] = 0;
        d->intensityLimitLong[21] = limits[20];
        return;
    }
    u32 at = 0;
    u32 sfb = 0;
    if (block == 2) {
        for (; sfb < 6; ++sfb, ++at) longs[sfb] = values[at], d->intensityLimitLong[sfb] = limits[at];
        sfb = 3;
    }
    for (; sfb < 12; ++sfb, at += 3) {
        for (u32 w = 0; w < 3; ++w) shorts[sfb][w] = values[at + w];
        d->intensityLimitShort[sfb] = limits[at];
    }
    for (u32 w = 0; w < 3; ++w) shorts[12][w] = 0;
    d->intensityLimitShort[12] = d->intensityLimitShort[11];
}

// One code from the front of a window; *length gets the bits it took (an impossible code gives 0
// after the bits that ruled every code out).
u32 DecodeLongCode(const HuffTable& t, u64 window, u32 entry, u32* length) {
    if (entry & FIRST_BAD) {
        *length = entry >> 8 & 15;
        return 0;
    }
    u32 node = entry & 0x3FF;
    u32 used = 8;
    while (!t.nodes[node].leaf) {
        const i16 next = t.nodes[node].child[window >> (63 - used) & 1];
        ++used;
        if (next < 0) {
            *length = used;
            return 0;
        }
        node = static_cast<u32>(next);
    }
    *length = used;
    return t.nodes[node].value;
}

inline u32 DecodeCode(const HuffTable& t, u64 window, u32* length) {
    const u32 entry = t.first[window >> 56];
    if (entry < FIRST_BAD) {
        *length = entry >> 8;
        return entry & 0xFF;
    }
    return DecodeLongCode(t, window, entry, length);
}

// A magnitude's sign bit (when it has one) at bit *used of the window. Signs are noise to the
// branch predictor: no branch here.
inline i32 WithSign(u32 magnitude, u64 window, u32* used) {
    const u32 has = magnitude != 0;
    const i32 negative = static_cast<i32>((window << *used) >> 63 & has);
    *used += has;
    return (static_cast<i32>(magnitude) ^ -negative) + negative;
}

// The same for a value's power of 4/3, the sign set on the float's sign bit.
inline float SignedPower(u32 magnitude, u64 window, u32* used) {
    const u32 has = magnitude != 0;
    const u32 negative = static_cast<u32>((window << *used) >> 63) & has;
    *used += has;
    u32 bits;
    std::memcpy(&bits, &s_tables.pow43[magnitude], 4);
    bits ^= negative << 31;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Pairs from line i up to `to` with one table, as signed powers of 4/3. A pair takes at most 19
// code bits, 2 × 13 extra bits and 2 signs: one window holds it all.
void ReadPairs(const HuffTable& t, BitReader& r, u32& i, u32 to, float* values) {
    if (t.empty) {
        for (; i < to; i += 2) values[i] = values[i + 1] = 0.0f;
        return;
    }
    const u32 linbits = t.linbits;
    for (; i < to; i += 2) {
        const u64 w = r.Window();
        u32 used;
        const u32 xy = DecodeCode(t, w, &used);
        u32 x = xy & 15;
        u32 y = xy >> 4;
        if (linbits && x == 15) x += static_cast<u32>((w << used) >> (64 - linbits)), used += linbits;
        values[i] = SignedPower(x, w, &used);
        if (linbits && y == 15) y += static_cast<u32>((w << used) >> (64 - linbits)), used += linbits;
        values[i + 1] = SignedPower(y, w, &used);
        r.bit += used;
    }
}

// Codes from the granule's current bit up to its end; returns the count of lines written, which
// may be nonzero (the rest of the values are left as they were).
u32 ReadValues(const Mp3Decoder* d, const Mp3GranuleInfo& g, BitReader& r, u32 end, float* values) {
    const u16* longs = MP3_LONG_BOUNDS[BandRow(d)];
    const u16* shorts = MP3_SHORT_BOUNDS[BandRow(d)];
    const u32 bigEnd = std::min(g.bigValues * 2, MP3_GRANULE_LINES);
    u32 region1;
    u32 region2;
    if (g.windowSwitching) {
        region1 = ShortBlock(g) && !g.mixedBlock ? shorts[3] * 3u : longs[8];
        region2 = MP3_GRANULE_LINES;
    } else {
        region1 = longs[std::min(g.region0Count + 1, MP3_LONG_BANDS)];
        region2 = longs[std::min(g.region0Count + g.region1Count + 2, MP3_LONG_BANDS)];
    }
    u32 i = 0;
    ReadPairs(s_tables.pair[g.tableSelect[0]], r, i, std::min(region1, bigEnd), values);
    ReadPairs(s_tables.pair[g.tableSelect[1]], r, i, std::min(region2, bigEnd), values);
    ReadPairs(s_tables.pair[g.tableSelect[2]], r, i, bigEnd, values);
    const QuadEntry* quads = s_tables.quadSigned[g.count1TableSelect];
    while (i + 4 <= MP3_GRANULE_LINES && r.bit < end) {
        const QuadEntry& e = quads[r.Window() >> (64 - QUAD_INDEX_BITS)];
        r.bit += e.bits;
        if (r.bit > end) break;  // a quadruple across the end belongs to no granule
        for (u32 k = 0; k < 4; ++k) values[i + k] = static_cast<float>(e.value[k]);  // the power of 1 is 1
        i += 4;
    }
    return i;
}

// values: the lines' signed powers of 4/3.
void Requantize(Mp3Decoder* d, const Mp3GranuleInfo& g, u32 ch, const float* values, u32 nonzero) {
    const Tables& t = s_tables;
    float* xr = d->spectrum[ch];
    const u16* longs = MP3_LONG_BOUNDS[BandRow(d)];
    const u16* shorts = MP3_SHORT_BOUNDS[BandRow(d)];
    const float gain = t.gain[g.globalGain & 255];
    const u32 shift = g.scalefacScale ? 1 : 0;
    auto put = [&](u32 from, u32 to, float scale) {
        u32 i = from;
#ifdef MP3_VECTOR_PATH
        const __m128 factor = _mm_set1_ps(scale);
        for (; i + 4 <= to; i += 4) _mm_storeu_ps(xr + i, _mm_mul_ps(_mm_loadu_ps(values + i), factor));
#endif
        for (; i < to; ++i) xr[i] = values[i] * scale;
    };
    std::memset(xr + nonzero, 0, (MP3_GRANULE_LINES - nonzero) * sizeof(float));
    u32 shortFrom = 0;
    if (ShortBlock(g)) {
        if (g.mixedBlock) {
            for (u32 sfb = 0; sfb < MixedLongBands(d); ++sfb)
                put(longs[sfb], std::min<u32>(longs[sfb + 1], nonzero),
                    gain * t.halfPow[d->scalefacLong[ch][sfb] << shift]);
            shortFrom = 3;
        }
        for (u32 sfb = shortFrom; sfb < MP3_SHORT_BANDS; ++sfb) {
            const u32 width = shorts[sfb + 1] - shorts[sfb];
            for (u32 w = 0; w < 3; ++w) {
                const u32 from = shorts[sfb] * 3 + w * width;
                if (from >= nonzero) break;
                const float scale =
                    gain * t.twoPow[g.subblockGain[w] & 7] * t.halfPow[d->scalefacShort[ch][sfb][w] << shift];
                put(from, std::min(from + width, nonzero), scale);
            }
        }
        return;
    }
    for (u32 sfb = 0; sfb < MP3_LONG_BANDS && longs[sfb] < nonzero; ++sfb) {
        const u32 pre = g.preflag ? MP3_PRETAB[sfb] : 0;
        put(longs[sfb], std::min<u32>(longs[sfb + 1], nonzero),
            gain * t.halfPow[(d->scalefacLong[ch][sfb] + pre) << shift]);
    }
}

// One band of the two channels: its lines in the coded order and where its intensity position is.
struct Band {
    u32 from;
    u32 width;
    u32 sfb;
    u32 window;  // 3: a long band
    bool intensity;
};

void StereoBand(Mp3Decoder* d, const Band& b, bool midSide, u32 gr) {
    float* left = d->spectrum[0] + b.from;
    float* right = d->spectrum[1] + b.from;
    const bool isLong = b.window == 3;
    // The last band has no position of its own: it takes the one below.
    const u32 sfb = isLong ? std::min(b.sfb, 20u) : std::min(b.sfb, 11u);
    if (b.intensity) {
        const u32 pos = isLong ? d->scalefacLong[1][sfb] : d->scalefacShort[1][sfb][b.window];
        float kl = 0;
        float kr = 0;
        bool legal;
        if (d->header.id) {
            legal = pos < INTENSITY_POSITIONS && pos != INTENSITY_NONE && pos != INTENSITY_SINGULAR;
            if (legal) kl = s_tables.intensity[pos][0], kr = s_tables.intensity[pos][1];
        } else {
            const u32 limit = isLong ? d->intensityLimitLong[sfb] : d->intensityLimitShort[sfb];
            legal = pos != limit;
            const float* io = s_tables.intensityLow[d->granule[gr][1].scalefacCompress & 1];
            kl = pos & 1 ? io[(pos + 1) / 2] : 1.0f;
            kr = pos & 1 ? 1.0f : io[pos / 2];
        }
        if (legal) {
            for (u32 i = 0; i < b.width; ++i) {
                const float v = left[i];
                left[i] = v * kl;
                right[i] = v * kr;
            }
            return;
        }
    }
    if (!midSide) return;
    constexpr float ROOT_HALF = 0.70710678118654752f;
    for (u32 i = 0; i < b.width; ++i) {
        const float m = left[i];
        const float s = right[i];
        left[i] = (m + s) * ROOT_HALF;
        right[i] = (m - s) * ROOT_HALF;
    }
}

MP3_ARITHMETIC bool AnyNonzero(const float* v, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (v[i] != 0.0f) return true;
    return false;
}

void Stereo(Mp3Decoder* d, u32 gr) {
    if (d->channels != 2 || d->header.mode != MODE_JOINT) return;
    const bool midSide = (d->header.modeExtension & 2) != 0;
    const bool intensity = (d->header.modeExtension & 1) != 0;
    if (!midSide && !intensity) return;
    const Mp3GranuleInfo& g = d->granule[gr][1];
    const u16* longs = MP3_LONG_BOUNDS[BandRow(d)];
    const u16* shorts = MP3_SHORT_BOUNDS[BandRow(d)];
    const float* right = d->spectrum[1];
    const u32 rightEnd = d->nonzero[1];
    if (!ShortBlock(g)) {
        for (u32 sfb = 0; sfb < MP3_LONG_BANDS; ++sfb)
            StereoBand(d, Band{longs[sfb], u32(longs[sfb + 1] - longs[sfb]), sfb, 3, intensity && longs[sfb] >= rightEnd},
                       midSide, gr);
        return;
    }
    const u32 shortFrom = g.mixedBlock ? 3 : 0;
    // The first short band of each window from which the right channel is silent.
    u32 silentFrom[3] = {shortFrom, shortFrom, shortFrom};
    for (u32 w = 0; w < 3; ++w)
        for (u32 sfb = MP3_SHORT_BANDS; sfb-- > shortFrom;) {
            const u32 width = shorts[sfb + 1] - shorts[sfb];
            if (AnyNonzero(right + shorts[sfb] * 3 + w * width, width)) {
                silentFrom[w] = sfb + 1;
                break;
            }
        }
    const bool shortPartSilent = silentFrom[0] == shortFrom && silentFrom[1] == shortFrom && silentFrom[2] == shortFrom;
    if (g.mixedBlock)
        for (u32 sfb = 0; sfb < MixedLongBands(d); ++sfb) {
            const bool is = intensity && shortPartSilent && !AnyNonzero(right + longs[sfb], MIXED_LONG_LINES - longs[sfb]);
            StereoBand(d, Band{longs[sfb], u32(longs[sfb + 1] - longs[sfb]), sfb, 3, is}, midSide, gr);
        }
    for (u32 sfb = shortFrom; sfb < MP3_SHORT_BANDS; ++sfb) {
        const u32 width = shorts[sfb + 1] - shorts[sfb];
        for (u32 w = 0; w < 3; ++w)
            StereoBand(d, Band{shorts[sfb] * 3u + w * width, width, sfb, w, intensity && sfb >= silentFrom[w]}, midSide, gr);
    }
}

// Short bands are coded band by band and window by window; the transforms want each sub-band's
// three windows of six lines together.
void Reorder(Mp3Decoder* d, u32 ch, const Mp3GranuleInfo& g) {
    const u16* shorts = MP3_SHORT_BOUNDS[BandRow(d)];
    float* xr = d->spectrum[ch];
    float sorted[MP3_GRANULE_LINES];
    const u32 shortFrom = g.mixedBlock ? 3 : 0;
    const u32 start = shorts[shortFrom] * 3;
    for (u32 sfb = shortFrom; sfb < MP3_SHORT_BANDS; ++sfb) {
        const u32 width = shorts[sfb + 1] - shorts[sfb];
        for (u32 w = 0; w < 3; ++w)
            for (u32 j = 0; j < width; ++j) {
                const u32 f = shorts[sfb] + j;
                sorted[f / 6 * 18 + w * 6 + f % 6] = xr[shorts[sfb] * 3 + w * width + j];
            }
    }
    std::memcpy(xr + start, sorted + start, (MP3_GRANULE_LINES - start) * sizeof(float));
}

MP3_ARITHMETIC void Antialias(float* xr, u32 boundaries) {
#ifdef MP3_VECTOR_PATH
    // Four butterflies at a time with the lower lines in memory order (descending i): the upper
    // lines and the coefficients are turned round to meet them. Each value gets the scalar sums.
    const auto reverse = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    const __m128 cs[2] = {reverse(_mm_loadu_ps(s_tables.cs)), reverse(_mm_loadu_ps(s_tables.cs + 4))};
    const __m128 ca[2] = {reverse(_mm_loadu_ps(s_tables.ca)), reverse(_mm_loadu_ps(s_tables.ca + 4))};
    for (u32 sb = 1; sb <= boundaries; ++sb) {
        float* middle = xr + 18 * sb;
        for (u32 half = 0; half < 2; ++half) {
            float* low = middle - 4 - 4 * half;
            float* high = middle + 4 * half;
            const __m128 a = _mm_loadu_ps(low);
            const __m128 b = reverse(_mm_loadu_ps(high));
            _mm_storeu_ps(low, _mm_sub_ps(_mm_mul_ps(a, cs[half]), _mm_mul_ps(b, ca[half])));
            _mm_storeu_ps(high, reverse(_mm_add_ps(_mm_mul_ps(b, cs[half]), _mm_mul_ps(a, ca[half]))));
        }
    }
#else
    for (u32 sb = 1; sb <= boundaries; ++sb)
        for (u32 i = 0; i < 8; ++i) {
            float& lo = xr[18 * sb - 1 - i];
            float& hi = xr[18 * sb + i];
            const float a = lo;
            const float b = hi;
            lo = a * s_tables.cs[i] - b * s_tables.ca[i];
            hi = b * s_tables.cs[i] + a * s_tables.ca[i];
        }
#endif
}

#ifdef MP3_VECTOR_PATH
// Four sub-bands side by side: the scalar arithmetic in each lane, operation for operation.
struct Lanes {
    __m128 v;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a) {
    return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))};
}
inline Lanes operator*(Lanes a, float b) {
    return {_mm_mul_ps(a.v, _mm_set1_ps(b))};
}
#endif

template <class T>
T LoadAt(const float* p);
template <>
inline float LoadAt<float>(const float* p) {
    return *p;
}
inline void StoreAt(float* p, float v) {
    *p = v;
}
#ifdef MP3_VECTOR_PATH
template <>
inline Lanes LoadAt<Lanes>(const float* p) {
    return {_mm_load_ps(p)};
}
inline void StoreAt(float* p, Lanes v) {
    _mm_store_ps(p, v.v);
}
#endif

// In-place 3-point DFT of the complex values at positions a, b and c.
template <class T>
MP3_ARITHMETIC inline void Dft3(T* re, T* im, u32 a, u32 b, u32 c) {
    constexpr float ROOT3_HALF = 0.866025403784438647f;
    const T sumRe = re[b] + re[c];
    const T sumIm = im[b] + im[c];
    const T diffRe = re[b] - re[c];
    const T diffIm = im[b] - im[c];
    const T midRe = re[a] - sumRe * 0.5f;
    const T midIm = im[a] - sumIm * 0.5f;
    re[a] = re[a] + sumRe;
    im[a] = im[a] + sumIm;
    re[b] = midRe + diffIm * ROOT3_HALF;
    im[b] = midIm - diffRe * ROOT3_HALF;
    re[c] = midRe - diffIm * ROOT3_HALF;
    im[c] = midIm + diffRe * ROOT3_HALF;
}

template <class T>
MP3_ARITHMETIC inline void Rotate(T& re, T& im, const float* cosSin) {
    const T r = re * cosSin[0] - im * cosSin[1];
    im = re * cosSin[1] + im * cosSin[0];
    re = r;
}

// The long transform's 18 distinct values: y[m] = sum of x[k] cos(pi (m + 1/2) (k + 1/2) / 18), as a
// 9-point complex DFT (three by three) between two rotations.
template <class T>
MP3_ARITHMETIC void DctIv18(const T* x, T* y) {
    const Tables& t = s_tables;
    T re[9];
    T im[9];
    for (u32 n = 0; n < 9; ++n) {
        re[n] = x[2 * n];
        im[n] = x[17 - 2 * n];
        Rotate(re[n], im[n], t.imdctPre[n]);
    }
    // Position 3 k1 + n2 holds the value for n = 3 n1 + n2 and then for k = k1 + 3 k2.
    for (u32 n2 = 0; n2 < 3; ++n2) Dft3(re, im, n2, 3 + n2, 6 + n2);
    Rotate(re[4], im[4], t.imdctTwiddle[0]);
    Rotate(re[5], im[5], t.imdctTwiddle[1]);
    Rotate(re[7], im[7], t.imdctTwiddle[1]);
    Rotate(re[8], im[8], t.imdctTwiddle[2]);
    for (u32 k1 = 0; k1 < 3; ++k1) Dft3(re, im, 3 * k1, 3 * k1 + 1, 3 * k1 + 2);
    for (u32 k1 = 0; k1 < 3; ++k1)
        for (u32 k2 = 0; k2 < 3; ++k2) {
            const u32 k = k1 + 3 * k2;
            const u32 p = 3 * k1 + k2;
            Rotate(re[p], im[p], t.imdctPost[k]);
            y[2 * k] = re[p];
            y[17 - 2 * k] = -im[p];
        }
}

// Which of the 18 values each of the 36 outputs is (the folded window carries its sign).
constexpr u8 FOLD[36] = {9,  10, 11, 12, 13, 14, 15, 16, 17, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                         8,  7,  6,  5,  4,  3,  2,  1,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8};

// A long block's sub-band (or four): its first half onto the overlap into the slots, its second
// half the next overlap. Slots and overlap are slot-major, 32 sub-bands a row.
template <class T>
MP3_ARITHMETIC void ImdctLong(const T* in, const float* folded, float* slots, float* overlap) {
    T y[18];
    DctIv18(in, y);
    for (u32 i = 0; i < SLOTS; ++i) {
        StoreAt(slots + i * SUBBANDS, y[FOLD[i]] * folded[i] + LoadAt<T>(overlap + i * SUBBANDS));
        StoreAt(overlap + i * SUBBANDS, y[FOLD[SLOTS + i]] * folded[SLOTS + i]);
    }
}

MP3_ARITHMETIC void ImdctShort(const float* in, float* out36) {
    std::memset(out36, 0, 36 * sizeof(float));
    const float* window = s_tables.windowShort;
    for (u32 w = 0; w < 3; ++w) {
        float* out = out36 + 6 + 6 * w;
        for (u32 i = 0; i < 3; ++i) {
            float low = 0;
            float high = 0;
            for (u32 k = 0; k < 6; ++k) {
                low += in[w * 6 + k] * s_tables.cosShort[i][k];
                high += in[w * 6 + k] * s_tables.cosShort[6 + i][k];
            }
            out[i] += low * window[i];
            out[5 - i] += -low * window[5 - i];
            out[6 + i] += high * window[6 + i];
            out[11 - i] += high * window[11 - i];
        }
    }
}

MP3_ARITHMETIC i16 ToSample(float v) {
    const float limited = std::min(32767.0f, std::max(-32768.0f, v));
    return static_cast<i16>(std::lrint(limited));
}

// c[m] = sum of in[k] cos(pi m (2k + 1) / 2n), halving n at each step: even orders are the half
// size transform of the mirrored sums, odd ones neighbouring pairs of that of the scaled
// differences.
template <u32 N, u32 LEVEL = 0, class T>
MP3_ARITHMETIC inline __attribute__((always_inline)) void Dct(const T* in, T* out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr u32 HALF = N / 2;
        const float* factor = s_tables.dctFactor[LEVEL];
        T sums[HALF];
        T differences[HALF];
        for (u32 k = 0; k < HALF; ++k) {
            sums[k] = in[k] + in[N - 1 - k];
            differences[k] = (in[k] - in[N - 1 - k]) * factor[k];
        }
        T even[HALF];
        T odd[HALF];
        Dct<HALF, LEVEL + 1>(sums, even);
        Dct<HALF, LEVEL + 1>(differences, odd);
        for (u32 p = 0; p < HALF; ++p) {
            out[2 * p] = even[p];
            out[2 * p + 1] = p + 1 < HALF ? odd[p] + odd[p + 1] : odd[p];
        }
    }
}

// The 32-point transforms of up to four time slots (rows of 32) into rows of 32.
MP3_ARITHMETIC void DctSlots(const float (*slots)[SUBBANDS], u32 count, float (*c)[SUBBANDS]) {
#ifdef MP3_VECTOR_PATH
    if (count == 4) {
        Lanes in[SUBBANDS];
        for (u32 k = 0; k < SUBBANDS; k += 4) {
            __m128 r0 = _mm_load_ps(&slots[0][k]);
            __m128 r1 = _mm_load_ps(&slots[1][k]);
            __m128 r2 = _mm_load_ps(&slots[2][k]);
            __m128 r3 = _mm_load_ps(&slots[3][k]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            in[k].v = r0, in[k + 1].v = r1, in[k + 2].v = r2, in[k + 3].v = r3;
        }
        Lanes out[SUBBANDS];
        Dct<32>(in, out);
        for (u32 k = 0; k < SUBBANDS; k += 4) {
            __m128 r0 = out[k].v, r1 = out[k + 1].v, r2 = out[k + 2].v, r3 = out[k + 3].v;
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(&c[0][k], r0);
            _mm_store_ps(&c[1][k], r1);
            _mm_store_ps(&c[2][k], r2);
            _mm_store_ps(&c[3][k], r3);
        }
        return;
    }
#endif
    for (u32 i = 0; i < count; ++i) Dct<32>(slots[i], c[i]);
}

// Sums the ring against the synthesis window into 32 samples. Each sample's sum runs in the same
// order on every path, so all of them give the same bytes.
MP3_ARITHMETIC void WindowScalar(const float* ring, u32 offset, i16* out) {
    const float* window = s_tables.synthWindow;
    for (u32 j = 0; j < 32; ++j) {
        float sum = 0;
        for (u32 i = 0; i < 8; ++i) {
            sum += ring[(offset + 128 * i + j) & 1023] * window[64 * i + j];
            sum += ring[(offset + 128 * i + 96 + j) & 1023] * window[64 * i + 32 + j];
        }
        out[j] = ToSample(sum);
    }
}

#ifdef MP3_VECTOR_PATH
MP3_ARITHMETIC void WindowSse(const float* ring, u32 offset, i16* out) {
    const float* window = s_tables.synthWindow;
    // Eight named sums stay in registers where an array of them would not.
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    // Offsets are whole 64s: no half position wraps around the ring.
    for (u32 i = 0; i < 8; ++i) {
        const float* a = ring + ((offset + 128 * i) & 1023);
        const float* b = ring + ((offset + 128 * i + 96) & 1023);
        const float* w = window + 64 * i;
        const auto step = [&](__m128& sum, u32 j) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(a + j), _mm_load_ps(w + j)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b + j), _mm_load_ps(w + 32 + j)));
        };
        step(s0, 0), step(s1, 4), step(s2, 8), step(s3, 12), step(s4, 16), step(s5, 20), step(s6, 24), step(s7, 28);
    }
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    // Limited first, so the packing never saturates: the scalar rounding and limiting exactly.
    const auto round = [&](__m128 sum) { return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum, low), high)); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(round(s0), round(s1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_packs_epi32(round(s2), round(s3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packs_epi32(round(s4), round(s5)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm_packs_epi32(round(s6), round(s7)));
}

__attribute__((target("avx"))) MP3_ARITHMETIC void WindowAvx(const float* ring, u32 offset, i16* out) {
    const float* window = s_tables.synthWindow;
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (u32 i = 0; i < 8; ++i) {
        const float* a = ring + ((offset + 128 * i) & 1023);
        const float* b = ring + ((offset + 128 * i + 96) & 1023);
        const float* w = window + 64 * i;
        const auto step = [&](__m256& sum, u32 j) __attribute__((target("avx"))) {
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(a + j), _mm256_load_ps(w + j)));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(b + j), _mm256_load_ps(w + 32 + j)));
        };
        step(s0, 0), step(s1, 8), step(s2, 16), step(s3, 24);
    }
    const __m256 low = _mm256_set1_ps(-32768.0f);
    const __m256 high = _mm256_set1_ps(32767.0f);
    const auto store = [&](__m256 sum, u32 j) __attribute__((target("avx"))) {
        const __m256i rounded = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(sum, low), high));
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extractf128_si256(rounded, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), packed);
    };
    store(s0, 0), store(s1, 8), store(s2, 16), store(s3, 24);
}
#endif

// One time slot: its transform c into the channel's ring, then 32 output samples. `samples` are the
// slot's sub-band values, for the silence test.
MP3_ARITHMETIC void Synthesize(Mp3Decoder* d, u32 ch, const float* samples, const float* c, i16* out) {
    // A ring that holds only zeros gives zeros: silence costs no arithmetic.
    u32& silent = d->silentSlots[ch];
    silent = AnyNonzero(samples, SUBBANDS) ? 0 : std::min(silent + 1, RING_SLOTS + 1);
    if (silent > RING_SLOTS) {
        std::memset(out, 0, 32 * sizeof(i16));
        return;
    }
    u32& offset = d->synthesisOffset[ch];
    offset = (offset + 1024 - 64) & 1023;
    float* position = d->synthesis[ch] + offset;
#ifdef MP3_VECTOR_PATH
    // The values below: copies, negations and reversals are exact.
    const __m128 negate = _mm_set1_ps(-0.0f);
    for (u32 i = 0; i < 16; i += 4) {
        _mm_store_ps(position + i, _mm_load_ps(c + 16 + i));
        _mm_store_ps(position + 48 + i, _mm_xor_ps(_mm_load_ps(c + i), negate));
    }
    for (u32 i = 17; i < 45; i += 4) {
        const __m128 v = _mm_loadu_ps(c + 45 - i);
        _mm_storeu_ps(position + i, _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)), negate));
    }
    position[16] = 0.0f;
    for (u32 i = 45; i < 48; ++i) position[i] = -c[48 - i];
#else
    for (u32 i = 0; i < 16; ++i) position[i] = c[16 + i];
    position[16] = 0.0f;
    for (u32 i = 17; i < 48; ++i) position[i] = -c[48 - i];
    for (u32 i = 48; i < 64; ++i) position[i] = -c[i - 48];
#endif
    switch (s_windowPath.load(std::memory_order_relaxed)) {
#ifdef MP3_VECTOR_PATH
    case WINDOW_AVX: WindowAvx(d->synthesis[ch], offset, out); return;
    case WINDOW_SSE: WindowSse(d->synthesis[ch], offset, out); return;
#endif
    default: WindowScalar(d->synthesis[ch], offset, out); return;
    }
}

// The long window of a sub-band, or -1 for the short transforms.
int LongWindow(const Mp3GranuleInfo& g, u32 sb) {
    const bool longPart = g.mixedBlock && sb < 2;
    if (ShortBlock(g) && !longPart) return -1;
    return g.windowSwitching && !longPart ? static_cast<int>(g.blockType) : 0;
}

// The granule's 576 samples of one channel go to pcm, in order.
void Transform(Mp3Decoder* d, u32 gr, u32 ch, u32 subbands, u32 boundaries, i16* pcm) {
    const Mp3GranuleInfo& g = d->granule[gr][ch];
    float* xr = d->spectrum[ch];
    if (!ShortBlock(g)) Antialias(xr, boundaries);
    else if (g.mixedBlock) Antialias(xr, 1);
    alignas(16) float slots[SLOTS][SUBBANDS];
    float (*overlap)[SUBBANDS] = d->overlap[ch];
    // Sub-bands go four at a time; the few past the last transformed one in a group hold zeros and
    // give their overlap unchanged, as the untransformed ones do.
    for (u32 sb0 = 0; sb0 < SUBBANDS; sb0 += 4) {
        if (sb0 >= subbands) {
            for (u32 i = 0; i < SLOTS; ++i) {
                std::memcpy(&slots[i][sb0], &overlap[i][sb0], 4 * sizeof(float));
                std::memset(&overlap[i][sb0], 0, 4 * sizeof(float));
            }
            continue;
        }
        const int window = LongWindow(g, sb0);
#ifdef MP3_VECTOR_PATH
        if (window >= 0 && LongWindow(g, sb0 + 1) == window && LongWindow(g, sb0 + 2) == window &&
            LongWindow(g, sb0 + 3) == window) {
            Lanes in[18];
            const float* x = xr + sb0 * 18;
            for (u32 k = 0; k < 18; ++k) in[k].v = _mm_setr_ps(x[k], x[18 + k], x[36 + k], x[54 + k]);
            ImdctLong(in, s_tables.foldedWindow[window], &slots[0][sb0], &overlap[0][sb0]);
            continue;
        }
#endif
        for (u32 sb = sb0; sb < sb0 + 4; ++sb) {
            const int w = LongWindow(g, sb);
            if (w >= 0) {
                ImdctLong(xr + sb * 18, s_tables.foldedWindow[w], &slots[0][sb], &overlap[0][sb]);
                continue;
            }
            float out36[36];
            ImdctShort(xr + sb * 18, out36);
            for (u32 i = 0; i < SLOTS; ++i) {
                slots[i][sb] = out36[i] + overlap[i][sb];
                overlap[i][sb] = out36[i + SLOTS];
            }
        }
    }
    for (u32 i = 1; i < SLOTS; i += 2)
        for (u32 sb = 1; sb < SUBBANDS; sb += 2) slots[i][sb] = -slots[i][sb];
    for (u32 i0 = 0; i0 < SLOTS; i0 += 4) {
        const u32 count = std::min(4u, SLOTS - i0);
        alignas(16) float c[4][SUBBANDS];
        DctSlots(slots + i0, count, c);
        for (u32 i = 0; i < count; ++i) Synthesize(d, ch, slots[i0 + i], c[i], pcm + (i0 + i) * SUBBANDS);
    }
}

// Left and right, one sample pair per position.
void Interleave(const i16* left, const i16* right, i16* out) {
#ifdef MP3_VECTOR_PATH
    for (u32 i = 0; i < MP3_GRANULE_LINES; i += 8) {
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
#else
    for (u32 i = 0; i < MP3_GRANULE_LINES; ++i) out[2 * i] = left[i], out[2 * i + 1] = right[i];
#endif
}

void DecodeGranules(Mp3Decoder* d) {
    BitReader r{d->reservoir, d->reservoirFill * 8, d->reservoirBitPosition};
    float values[MP3_GRANULE_LINES];
    for (u32 gr = 0; gr < d->granules; ++gr) {
        bool anyShort = false;
        u32 widest = 0;
        for (u32 ch = 0; ch < d->channels; ++ch) {
            const Mp3GranuleInfo& g = d->granule[gr][ch];
            const u32 start = r.bit;
            const u32 end = start + g.part23Length;
            if (d->header.id) ReadScalefactorsHigh(d, r, gr, ch);
            else ReadScalefactorsLow(d, r, ch);
            d->nonzero[ch] = ReadValues(d, g, r, end, values);
            while (d->nonzero[ch] && values[d->nonzero[ch] - 1] == 0.0f) --d->nonzero[ch];
            Requantize(d, g, ch, values, d->nonzero[ch]);
            r.bit = end;
            anyShort = anyShort || ShortBlock(g);
        }
        Stereo(d, gr);
        for (u32 ch = 0; ch < d->channels; ++ch) widest = std::max(widest, d->nonzero[ch]);
        const u32 coded = (widest + 17) / 18;
        // Alias reduction carries the last coded sub-band into the next one.
        const u32 subbands = anyShort ? SUBBANDS : std::min(SUBBANDS, coded + 1);
        const u32 boundaries = std::min(SUBBANDS - 1, coded);
        // A silent granule after silence needs no transform: every stage would give zeros.
        bool quiet = !widest;
        for (u32 ch = 0; ch < d->channels; ++ch) quiet = quiet && d->quietOverlap[ch] && d->silentSlots[ch] > RING_SLOTS;
        if (quiet) {
            std::memset(d->output + gr * MP3_GRANULE_LINES * d->channels, 0, MP3_GRANULE_LINES * d->channels * sizeof(i16));
            continue;
        }
        i16* out = d->output + gr * MP3_GRANULE_LINES * d->channels;
        alignas(16) i16 pcm[2][MP3_GRANULE_LINES];
        for (u32 ch = 0; ch < d->channels; ++ch) {
            if (ShortBlock(d->granule[gr][ch])) Reorder(d, ch, d->granule[gr][ch]);
            Transform(d, gr, ch, subbands, boundaries, d->channels == 1 ? out : pcm[ch]);
            d->quietOverlap[ch] = !widest;
        }
        if (d->channels == 2) Interleave(pcm[0], pcm[1], out);
    }
    d->reservoirBitPosition = r.bit;
    d->outputBytes = d->granules * d->channels * MP3_GRANULE_LINES * 2;
    d->outputDelivered = 0;
}

}  // namespace

int Mp3Initialize() {
    std::call_once(s_once, BuildTables);
    s_initialized.store(true, std::memory_order_release);
    return 1;
}

int Mp3Open(Mp3Decoder* decoder, const void* data, u32 size, SndWaveFormat* format) {
    ASSERT(s_initialized.load(std::memory_order_acquire));
    ASSERT(decoder && (data || !size));
    std::memset(decoder, 0, sizeof *decoder);
    decoder->data = static_cast<const u8*>(data);
    decoder->size = size;
    if (!FindHeader(decoder)) return 0;
    decoder->position = 0;
    if (format) {
        const u32 channels = Channels(decoder->first);
        const u32 rate = SampleRate(decoder->first);
        format->formatTag = 1;
        format->channels = static_cast<u16>(channels);
        format->samplesPerSec = rate;
        format->avgBytesPerSec = channels * rate * 2;
        format->blockAlign = static_cast<u16>(channels * 2);
        format->bitsPerSample = 16;
        format->extraSize = 0;
    }
    return 1;
}

int Mp3DecodeFrame(Mp3Decoder* decoder, u8** output, u32* bytesFree) {
    ASSERT(s_initialized.load(std::memory_order_acquire));
    ASSERT(decoder && output && bytesFree);
    decoder->frameFound = 0;
    if (!FindHeader(decoder)) return 0;
    const u32 headerAt = decoder->position - 4;
    if (!ReadSideInfo(decoder)) return 0;
    decoder->frameFound = 1;
    const bool reaches = FillReservoir(decoder);
    decoder->searchPosition = decoder->position;
    decoder->consumed = decoder->position - std::min(headerAt, decoder->position);
    if (!reaches) return 0;
    DecodeGranules(decoder);
    if (decoder->outputBytes > *bytesFree) return MP3_OUTPUT_TOO_SMALL;
    std::memcpy(*output, decoder->output, decoder->outputBytes);
    *output += decoder->outputBytes;
    *bytesFree -= decoder->outputBytes;
    decoder->outputDelivered = decoder->outputBytes;
    return 1;
}

u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}

bool Mp3SetVectorPathForTest(bool on) {
    std::call_once(s_once, BuildTables);
    const bool available = HasSse();
    s_windowPath.store(on ? BestWindowPath() : WINDOW_SCALAR, std::memory_order_relaxed);
    return available;
}

bool Mp3SetWindowPathForTest(Mp3WindowPath path) {
    std::call_once(s_once, BuildTables);
    const u32 chosen = static_cast<u32>(path);
    if (chosen > BestWindowPath()) return false;
    s_windowPath.store(chosen, std::memory_order_relaxed);
    return true;
}

bool Mp3FoundFrame(const Mp3Decoder* decoder) {
    return decoder->frameFound != 0;
}
