// Layer III frames: the search, the header and side information, the bit reservoir and the output
// of each frame. Every read is bounded by the data, the frame's side information or the reservoir.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndMp3.h"

namespace {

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
constexpr u32 MODE_SINGLE = 3;
constexpr u32 BAD_BITRATE = 15;
constexpr u32 BAD_RATE = 3;

// Reads bits from the front of a bounded byte range; past the end it reads zeros.
struct BitReader {
    const u8* bytes;
    u32 bitLimit;
    u32 bit;
    u32 Read(u32 count) {
        u32 value = 0;
        for (u32 i = 0; i < count; ++i) {
            u32 b = 0;
            if (bit < bitLimit) b = (bytes[bit >> 3] >> (7 - (bit & 7))) & 1;
            ++bit;
            value = value << 1 | b;
        }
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

// The spectral stages are not built yet: every granule decodes to silence.
void DecodeGranules(Mp3Decoder* d) {
    d->outputBytes = d->granules * d->channels * MP3_GRANULE_LINES * 2;
    std::memset(d->output, 0, d->outputBytes);
    d->outputDelivered = 0;
}

}  // namespace

int Mp3Initialize() {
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

bool Mp3FoundFrame(const Mp3Decoder* decoder) {
    return decoder->frameFound != 0;
}
