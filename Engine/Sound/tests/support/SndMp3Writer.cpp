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
    return s.rateIndex < 3 ? RATES[row][s.rateIndex] : 44100;
}
u32 SideBytes(const SndMp3FrameSpec& s) {
    const bool mono = s.mode == 3;
    if (Mpeg1(s)) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Writes bits from the most significant end.
struct BitWriter {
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
    const u32 length = bitrate * (Mpeg1(s) ? 144 : 72) / Rate(s) + s.padding;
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
