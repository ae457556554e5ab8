/*
 * Builds Layer III frames bit by bit for decoder tests, either as a header with no coded values or
 * with coded granules. A coded frame is made in two passes: scalefactors and Huffman values go
 * into a scratch buffer first, since the side information that precedes them must state their
 * lengths in bits. SndMp3Frame then supplies the header and the zeroed frame, the side information
 * is written into it, and the scratch bytes are copied in behind.
 */
#include <algorithm>

#include "Engine/Sound/Mp3Tables.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

constexpr u32 BITRATES[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
constexpr u32 RATES[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};

bool Mpeg1(const SndMp3FrameSpec& s) {
    return s.version == 1 || s.version == 0;
}
u32 Rate(const SndMp3FrameSpec& s) {
    const u32 row = Mpeg1(s) ? 1 : s.version == 25 ? 2 : 0;
    // The reserved index 3 would read past the row, so it counts as 44100.
    return s.rateIndex < 3 ? RATES[row][s.rateIndex] : 44100;
}
u32 SideBytes(const SndMp3FrameSpec& s) {
    const bool mono = s.mode == 3;
    if (Mpeg1(s)) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Writes bits from the most significant end.
struct BitWriter {
    // Must be zero-filled and long enough: Put only sets bits, never clears them, and does not
    // check the end.
    std::vector<u8>& out;
    size_t start;
    u32 bit = 0;
    void Put(u32 value, u32 count) {
        for (u32 i = count; i-- > 0;) {
            const size_t at = start + bit / 8;
            if (value >> i & 1) out[at] = static_cast<u8>(out[at] | 0x80 >> (bit & 7));
            ++bit;
        }
    }
};

}  // namespace

u32 SndMp3FrameLength(const SndMp3FrameSpec& s) {
    const u32 header = 4 + (s.crc ? 2 : 0) + SideBytes(s);
    if (s.bitrateIndex == 0 || s.bitrateIndex > 14 || s.rateIndex > 2) return header + s.freeBytes;
    const u32 bitrate = BITRATES[Mpeg1(s) ? 1 : 0][s.bitrateIndex] * 1000;
    // The division rounds down: MPEG-1 at 128 kbit/s and 44100 Hz gives 128000 * 144 / 44100 = 417
    // bytes, plus padding.
    const u32 length = bitrate * (Mpeg1(s) ? 144 : 72) / Rate(s) + s.padding;
    // A frame too short for its header and side information is lengthened, so writing those stays
    // inside it.
    return length > header ? length : header;
}

std::vector<u8> SndMp3Frame(const SndMp3FrameSpec& s) {
    std::vector<u8> out(SndMp3FrameLength(s), 0);
    BitWriter w{out, 0};
    w.Put(0x7FF, 11);
    const u32 version = s.version == 1 ? 3 : s.version == 2 ? 2 : s.version == 25 ? 0 : 1;
    w.Put(version, 2);
    w.Put(4 - (s.layer & 3), 2);  // layer III codes as 1
    w.Put(s.crc ? 0 : 1, 1);
    w.Put(s.bitrateIndex, 4);
    w.Put(s.rateIndex, 2);
    w.Put(s.padding, 1);
    w.Put(0, 1);
    w.Put(s.mode, 2);
    w.Put(s.modeExtension, 2);
    w.Put(0, 4);
    if (s.crc) w.Put(0xBEEF, 16);
    w.Put(s.mainDataBegin, Mpeg1(s) ? 9 : 8);
    return out;
}

std::vector<u8> SndMp3Stream(const SndMp3FrameSpec& spec, u32 frames) {
    std::vector<u8> out;
    for (u32 i = 0; i < frames; ++i) {
        const std::vector<u8> frame = SndMp3Frame(spec);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

namespace {

u32 Magnitude(i32 v) {
    return static_cast<u32>(v < 0 ? -v : v);
}

// The four-value tail of small values and the pairs before it.
void Regions(const i32* values, u32* bigValues, u32* count1End) {
    // Trailing zeros are dropped, then quadruples of values no larger than 1 are taken off the end
    // while they last; the rest is coded as pairs. For 5, 3, 1, 0, -1 and then zeros, end becomes
    // 6 and start 2, giving one pair and a count1End of 6.
    u32 end = 576;
    while (end > 0 && values[end - 1] == 0) --end;
    end = (end + 1) & ~1u;
    u32 start = end;
    while (start >= 4 && Magnitude(values[start - 1]) <= 1 && Magnitude(values[start - 2]) <= 1 &&
           Magnitude(values[start - 3]) <= 1 && Magnitude(values[start - 4]) <= 1)
        start -= 4;
    // The small values end on a whole quadruple.
    *count1End = start + (end - start + 3) / 4 * 4;
    if (*count1End > 576) *count1End = start;
    *bigValues = start / 2;
}

void PutScalefactorsHigh(BitWriter& w, const SndMp3GranuleSpec& g, u32 gr, const u32* scfsi) {
    const u32 s1 = MP3_SLEN[0][g.scalefacCompress & 15];
    const u32 s2 = MP3_SLEN[1][g.scalefacCompress & 15];
    if (g.blockType == 2) {
        u32 sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb) w.Put(g.scalefacLong[sfb], s1);
            // A mixed block's eight long bands cover the range of short bands 0 to 2, so the short
            // ones start at 3.
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (u32 win = 0; win < 3; ++win) w.Put(g.scalefacShort[sfb][win], sfb < 6 ? s1 : s2);
        return;
    }
    const u32 groups[5] = {0, 6, 11, 16, 21};
    for (u32 group = 0; group < 4; ++group) {
        // The second granule reuses the first one's scalefactors for this group, so none are
        // written.
        if (gr == 1 && scfsi[group]) continue;
        for (u32 sfb = groups[group]; sfb < groups[group + 1]; ++sfb) w.Put(g.scalefacLong[sfb], group < 2 ? s1 : s2);
    }
}

// Lower rates: the plain form (kind 0) or the right channel's intensity form (kind 3).
u32 LowCompress(const SndMp3GranuleSpec& g, bool intensity, u32 scale) {
    // slen[1] and slen[2] must stay below 6 to be recovered: 1, 2, 3 packs to (36 + 12 + 3) * 2 =
    // 102, plus the scale bit.
    if (intensity) return (g.slen[0] * 36 + g.slen[1] * 6 + g.slen[2]) * 2 + scale;
    return ((g.slen[0] * 5 + g.slen[1]) << 4) + (g.slen[2] << 2) + g.slen[3];
}

void PutScalefactorsLow(BitWriter& w, const SndMp3GranuleSpec& g, bool intensity) {
    const u32 kind = intensity ? 3 : 0;
    const u32 block = g.blockType == 2 ? (g.mixedBlock ? 2 : 1) : 0;
    std::vector<u8> values;
    if (block == 0) values.assign(g.scalefacLong, g.scalefacLong + 21);
    if (block == 2) values.assign(g.scalefacLong, g.scalefacLong + 6);
    for (u32 sfb = block == 2 ? 3 : 0; block && sfb < 12; ++sfb)
        for (u32 win = 0; win < 3; ++win) values.push_back(g.scalefacShort[sfb][win]);
    u32 at = 0;
    // Partition p takes its count of values from the flat list and writes each in slen[p] bits, so
    // the counts must not add up to more than the list holds.
    for (u32 p = 0; p < 4; ++p)
        for (u32 i = 0; i < MP3_PARTITIONS[kind][block][p]; ++i) w.Put(values[at++], g.slen[p]);
}

void PutValues(BitWriter& w, const SndMp3GranuleSpec& g, const u16* longs, u32 bigValues, u32 count1End) {
    // With window switching the bounds are fixed and the third table is unused, as no region
    // counts are sent.
    u32 region1 = g.blockType == 2 && !g.mixedBlock ? 36 : longs[8];
    u32 region2 = 576;
    if (g.blockType == 0) {
        // The counts are stored less one: 7 and 7 put the bounds at longs[8] and longs[16].
        region1 = longs[std::min(g.region0Count + 1, 22u)];
        region2 = longs[std::min(g.region0Count + g.region1Count + 2, 22u)];
    }
    for (u32 i = 0; i < bigValues * 2; i += 2) {
        const Mp3HuffList& t = MP3_PAIR_LISTS[g.tableSelect[i < region1 ? 0 : i < region2 ? 1 : 2]];
        if (!t.size) continue;
        const u32 x = Magnitude(g.values[i]);
        const u32 y = Magnitude(g.values[i + 1]);
        // In a table with linbits, magnitudes from 15 up share code 15 and send the excess after
        // it: 20 is coded as 15 and then 5. The chosen table must have room for both capped
        // values, as the lookup is not checked.
        const u32 cx = std::min(x, 15u);
        const u32 cy = std::min(y, 15u);
        const u32 code = cx * t.size + cy;
        w.Put(t.codes[code], t.lengths[code]);
        if (t.linbits && cx == 15) w.Put(x - 15, t.linbits);
        if (x) w.Put(g.values[i] < 0, 1);
        if (t.linbits && cy == 15) w.Put(y - 15, t.linbits);
        if (y) w.Put(g.values[i + 1] < 0, 1);
    }
    for (u32 i = bigValues * 2; i < count1End; i += 4) {
        u32 index = 0;
        // The first value lands in the highest bit: 1, 0, 0, -1 gives index 9, followed by a sign
        // bit for each nonzero value.
        for (u32 k = 0; k < 4; ++k) index = index << 1 | (g.values[i + k] != 0);
        w.Put(MP3_QUAD_CODES[g.count1Table][index], MP3_QUAD_LENGTHS[g.count1Table][index]);
        for (u32 k = 0; k < 4; ++k)
            if (g.values[i + k]) w.Put(g.values[i + k] < 0, 1);
    }
}

}  // namespace

std::vector<u8> SndMp3CodedFrame(const SndMp3CodedSpec& spec) {
    const SndMp3FrameSpec& f = spec.frame;
    const bool mpeg1 = Mpeg1(f);
    const u32 channels = f.mode == 3 ? 1 : 2;
    const u32 granules = mpeg1 ? 2 : 1;
    const u16* longs = MP3_LONG_BOUNDS[(mpeg1 ? 0 : f.version == 25 ? 6 : 3) + std::min(f.rateIndex, 2u)];
    const bool intensity = f.mode == 1 && (f.modeExtension & 1);
    // The main data first, to learn each part's length.
    std::vector<u8> main(4096, 0);
    BitWriter m{main, 0};
    u32 lengths[2][2] = {};
    u32 bigValues[2][2] = {};
    u32 compress[2][2] = {};
    for (u32 gr = 0; gr < granules; ++gr)
        for (u32 ch = 0; ch < channels; ++ch) {
            const SndMp3GranuleSpec& g = spec.granule[gr][ch];
            const u32 start = m.bit;
            const bool intensityRight = intensity && ch == 1;
            compress[gr][ch] = mpeg1 ? g.scalefacCompress : LowCompress(g, intensityRight, spec.intensityScale);
            if (mpeg1) PutScalefactorsHigh(m, g, gr, spec.scfsi[ch]);
            else PutScalefactorsLow(m, g, intensityRight);
            u32 count1End = 0;
            Regions(g.values, &bigValues[gr][ch], &count1End);
            PutValues(m, g, longs, bigValues[gr][ch], count1End);
            lengths[gr][ch] = m.bit - start;
        }
    const u32 mainBytes = (m.bit + 7) / 8;
    std::vector<u8> out = SndMp3Frame(f);
    const u32 sideAt = 4 + (f.crc ? 2 : 0);
    if (out.size() < sideAt + SideBytes(f) + mainBytes) return {};
    BitWriter w{out, sideAt};
    // Only steps over the field, as Put cannot clear what SndMp3Frame wrote there; the spec's
    // mainDataBegin must be 0 for main data that starts in this frame.
    w.Put(0, mpeg1 ? 9 : 8);
    w.Put(0, mpeg1 ? (channels == 1 ? 5 : 3) : channels);
    if (mpeg1)
        for (u32 ch = 0; ch < channels; ++ch)
            for (u32 band = 0; band < 4; ++band) w.Put(spec.scfsi[ch][band], 1);
    for (u32 gr = 0; gr < granules; ++gr)
        for (u32 ch = 0; ch < channels; ++ch) {
            const SndMp3GranuleSpec& g = spec.granule[gr][ch];
            w.Put(lengths[gr][ch], 12);
            w.Put(bigValues[gr][ch], 9);
            w.Put(g.globalGain, 8);
            w.Put(compress[gr][ch], mpeg1 ? 4 : 9);
            w.Put(g.blockType != 0, 1);
            if (g.blockType) {
                // Both branches write 22 bits, which keeps the side information at its fixed size.
                w.Put(g.blockType, 2);
                w.Put(g.mixedBlock, 1);
                w.Put(g.tableSelect[0], 5);
                w.Put(g.tableSelect[1], 5);
                for (u32 gain : g.subblockGain) w.Put(gain, 3);
            } else {
                for (u32 t : g.tableSelect) w.Put(t, 5);
                w.Put(g.region0Count, 4);
                w.Put(g.region1Count, 3);
            }
            if (mpeg1) w.Put(g.preflag, 1);
            w.Put(g.scalefacScale, 1);
            w.Put(g.count1Table, 1);
        }
    std::copy(main.begin(), main.begin() + mainBytes, out.begin() + sideAt + SideBytes(f));
    return out;
}
