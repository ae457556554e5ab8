// Glyph records: the nibble run-length decoder, the glyph draw, the glyph table and histograms.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrFnt.h"

// Hands out the low half of each byte before the high half: 0xA3 gives 3, then 10. Reading past
// the end returns 0 and sets bad, which stays set until Init.
u32 FntRle::Nibble() {
    if (p >= end) {
        bad = true;
        return 0;
    }
    u32 n;
    if (phase) {
        n = *p >> 4;
        ++p;
        phase = 0;
    } else {
        n = *p & 15;
        phase = 1;
    }
    return n;
}

// Values below 8 take one nibble; others put three low bits in the first and four more in the
// second, up to 127. Nibbles 10 and 3 give 2 + 24 = 26.
u32 FntRle::Small() {
    const u32 n = Nibble();
    if (n < 8) return n;
    return (n & 7) | (Nibble() << 3);
}

// A nibble of 15 means another follows to be added: 4 gives 5, while 15, 15, 3 gives 16 + 15 + 3 =
// 34. The result is at least 1, so a run always makes progress.
u32 FntRle::RunLength() {
    u32 n = Nibble();
    u32 length = n + 1;
    while (n == 15 && !bad) {
        n = Nibble();
        length += n;
    }
    return length;
}

void FntRle::ReadRun(bool first) {
    if (mode == 1) {
        const u32 i = Nibble();
        value = FNT_COVERAGE[i];
        // In mode 1 only the two end indexes carry a run length; the others stand for a single
        // pixel.
        run = (i == 0 || i == 15) ? RunLength() : 1;
    } else {
        // The other modes alternate 0 and 255, so just the starting value is needed: mode 15
        // starts at 255, mode 0 at 0.
        value = first ? (mode == 15 ? 255 : 0) : static_cast<u8>(255 - value);
        run = RunLength();
    }
    // A run past the glyph's pixels, or one cut off by the data's end, ends the glyph here.
    if (bad || run > remaining) {
        bad = true;
        remaining = 0;
        run = 0;
    }
}

// Reads top, width, height and mode, then the first run. Width and height are stored less one, so
// each is 1 to 128. A bad header leaves remaining at 0, and the readers then yield nothing.
void FntRle::Init(const u8* record, const u8* dataEnd) {
    p = record;
    end = dataEnd;
    phase = 0;
    bad = false;
    top = Small();
    width = Small() + 1;
    height = Small() + 1;
    mode = Nibble();
    if (mode != 0 && mode != 1 && mode != 15) bad = true;
    remaining = bad ? 0 : width * height;
    run = 0;
    if (remaining) ReadRun(true);
}

bool FntRle::NextPixel(u8* out) {
    if (!remaining) return false;
    *out = value;
    --run;
    --remaining;
    // The next run is loaded as soon as one is used up, so run is above 0 whenever remaining is.
    // Nothing is read after the last pixel, leaving p at the end of the record.
    if (!run && remaining) ReadRun(false);
    return true;
}

bool FntRle::NextRun(u8* outValue, u32* outLength) {
    if (!remaining) return false;
    *outValue = value;
    *outLength = run;
    remaining -= run;
    run = 0;
    if (remaining) ReadRun(false);
    return true;
}

void FntRle::Skip(u32 count) {
    while (count && remaining) {
        const u32 step = std::min(count, run);
        run -= step;
        remaining -= step;
        count -= step;
        if (!run && remaining) ReadRun(false);
    }
}

u32 FntRecordSize(const u8* data, u32 dataSize, u32 offset, u32 range, FntGlyphInfo* info) {
    if (info) {
        *info = {};
        info->offset = offset;
        info->range = range;
    }
    if (offset >= dataSize) return 0;
    FntRle rle;
    rle.Init(data + offset, data + dataSize);
    // A record doesn't store its length, so all its pixels are decoded to find it. A return of 0
    // means failure.
    rle.Skip(0xFFFFFFFF);
    if (rle.bad) return 0;
    return static_cast<u32>(rle.End() - (data + offset));
}

FntSize FntGlyphSize(const FntGlyphInfo* info, const u8* data, u32 dataSize) {
    FntRle rle;
    rle.Init(data + info->offset, data + dataSize);
    return {rle.width, rle.height};
}

u32 FntGlyphTop(const FntGlyphInfo* info, const u8* data, u32 dataSize) {
    FntRle rle;
    rle.Init(data + info->offset, data + dataSize);
    return rle.top;
}

// clip is left, top, right, bottom in cell coordinates, the last two exclusive, and dest is the
// pixel at its top left corner.
void DrawGlyph(const FntGlyphInfo* info, const u8* data, u32 dataSize, u8* dest, u32 pitch, const u32 clip[4]) {
    FntRle rle;
    rle.Init(data + info->offset, data + dataSize);
    const u32 firstRow = std::max(rle.top, clip[1]);
    const u32 endRow = std::min(rle.top + rle.height, clip[3]);
    const u32 colEnd = std::min(clip[2], rle.width);
    const u32 rows = endRow > firstRow ? endRow - firstRow : 0;
    const u32 cols = colEnd > clip[0] ? colEnd - clip[0] : 0;
    if (!rows || !cols) return;
    rle.Skip((firstRow - rle.top) * rle.width + clip[0]);
    for (u32 r = firstRow; r < endRow; ++r) {
        u8* row = dest + static_cast<size_t>(pitch) * (r - clip[1]);
        for (u32 c = 0; c < cols; ++c) {
            u8 v;
            if (!rle.NextPixel(&v)) return;
            // Keeping the larger coverage stops a glyph from erasing a neighbour it overlaps.
            row[c] = std::max(row[c], v);
        }
        // Passes the clipped right end of this row and the clipped left end of the next in one
        // step.
        rle.Skip(rle.width - cols);
    }
}

// ---- Glyph table ------------------------------------------------------------------------------------

void FntHash::Insert(u32 code, const FntGlyphInfo& info) {
    // Code 0 marks a free bucket, so it can't be stored.
    ASSERT(code != 0);
    if (records.empty()) records.assign(size_t(mask) + 1, FntHashRecord{});
    const u32 bucket = code & mask;
    if (records[bucket].code) {
        // The old head moves to the end of the vector and the new record takes the bucket, linking
        // to it. A next of 0 ends a chain, as moved records sit past the buckets. Growing the
        // vector invalidates pointers from Find and Next.
        const FntHashRecord copy = records[bucket];
        records.push_back(copy);
        records[bucket].next = static_cast<u32>(records.size() - 1);
    }
    records[bucket].info = info;
    records[bucket].code = static_cast<u16>(code);
}

FntGlyphInfo* FntHash::Find(u32 code) {
    if (!code || records.empty()) return nullptr;
    u32 i = code & mask;
    for (;;) {
        FntHashRecord& r = records[i];
        if (r.code == code) return &r.info;
        if (!r.next) return nullptr;
        i = r.next;
    }
}

FntHashRecord* FntHash::Next(FntHashRecord* previous, u32* outCode) {
    size_t i = previous ? static_cast<size_t>(previous - records.data()) + 1 : 0;
    for (; i < records.size(); ++i) {
        if (records[i].code) {
            if (outCode) *outCode = records[i].code;
            return &records[i];
        }
    }
    return nullptr;
}

// ---- Histograms -------------------------------------------------------------------------------------

bool FntHist::Build(const u8* start, const u8* end) {
    std::memset(count, 0, sizeof count);
    const u8* p = start;
    while (p < end) {
        FntRle rle;
        rle.Init(p, end);
        u8 v;
        u32 n;
        while (rle.NextRun(&v, &n)) count[v] += n;
        // Counts gathered before the bad record stay in place.
        if (rle.bad) return false;
        p = rle.End();
    }
    return true;
}

u32 FntHist::Peak(u32 from, u32 to) const {
    ASSERT(from <= to && to < 256);
    u32 best = from;
    // The strict comparison gives ties to the lowest value.
    for (u32 v = from + 1; v <= to; ++v)
        if (count[v] > count[best]) best = v;
    return best;
}

u32 FntHist::Percentile(u32 from, u32 to, u32 percent) const {
    ASSERT(from <= to && to < 256);
    u32 total = 0;
    for (u32 v = from; v <= to; ++v) total += count[v];
    if (!total) return from;
    // Dividing first above this total keeps percent * total within 32 bits for percentages up to
    // 100.
    u32 target = total >= 42949672u ? percent * (total / 100) : percent * total / 100;
    for (u32 v = from; v <= to; ++v) {
        if (target < count[v]) return v;
        target -= count[v];
    }
    return to;
}
