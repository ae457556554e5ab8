// The terrain's stored form converted into the expanded form that maps load from.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Services/MsProgress.h"

namespace {

// Rewrites the stored terrain stream as the expanded one, sub-chunk by sub-chunk in a fixed order.
// TrnBloat hands a BloatRun to TrnRunSteps, and each step reads at the shared cursor and appends
// to the same output. Later steps depend on the context: the parameters step fills in the sample
// counts and sun elevation, and the heights step records where its samples begin. Intensity has no
// stored input and is computed from those expanded heights. A failing step makes TrnBloat cut the
// output back to its length on entry.
constexpr u32 IN = MAP_CODE_STRIPPED;
constexpr u32 OUT = MAP_CODE_BLOATED;
constexpr u32 CHUNK = TRN_CHUNK_SAMPLES;
// Packed parameter word: bits 6 .. 7 and the sample spacing in bits 8 .. 15.
constexpr u32 PACKED_KIND = 2;
constexpr u32 PACKED_SPACING = 96;
constexpr float VIEW_DISTANCE_UNIT = 3072.0f;
// a * pi / 508: 254 is a right angle.
constexpr float SUN_SCALE_A = 282.74335f;
constexpr float SUN_SCALE_B = 0.000021872265f;
constexpr float LEVEL_SCALE = 127.5f;

u64 Samples(const TrnBloatContext* context) {
    return u64(context->countX) * context->countY;
}

// Reads the stored id; the expanded sub-chunk then gets `bytes` copied as its body.
u32 CopyBody(const u8** cursor, const u8* end, Array<u8>* out, u32 id, u64 bytes) {
    // The declared size is not asked for (null), so the body length comes from the caller's count
    // and is checked against the remaining input before anything is written.
    if (!MsChunkRead(IN, cursor, end, id, nullptr)) return 0;
    if (!TrnDataRemains(*cursor, end, bytes)) return 0;
    u32 at = 0;
    MsChunkWriteBegin(OUT, id, u32(bytes), &at, out);
    out->Append(*cursor, u32(bytes));
    *cursor += bytes;
    return 1;
}

// A bit-coded list: 8 bits n, then for n > 0 3 bits width and n values; whole bytes.
u32 BitList(const u8** cursor, const u8* end, Array<u8>* out, u32 id) {
    if (!MsChunkRead(IN, cursor, end, id, nullptr)) return 0;
    if (!TrnDataRemains(*cursor, end, 1)) return 0;
    TrnBitReader reader;
    TrnBitReaderOpen(&reader, *cursor, end);
    const u32 n = TrnBitRead(&reader, 8);
    if (n == 0) {
        *cursor += 1;
        return 1;
    }
    // The 3 width bits lie in the second byte, so that byte must exist before they are read.
    if (!TrnDataRemains(*cursor, end, 2)) return 0;
    const u32 w = TrnBitRead(&reader, 3);
    // Width 0 cannot code the values.
    if (w == 0) return 0;
    // 8 count bits and 3 width bits plus w * n value bits, rounded up to whole bytes, hence 11 + 7
    // = 18. For n = 5 and w = 3 that is 33 / 8 = 4 bytes for 26 bits.
    const u32 bytes = (w * n + 18) / 8;
    if (!TrnDataRemains(*cursor, end, bytes)) return 0;
    u32 at = 0;
    MsChunkWriteBegin(OUT, id, n + 1, &at, out);
    // Room for the count byte and the 255 values an 8-bit count can announce.
    u8 body[256];
    body[0] = u8(n);
    for (u32 i = 0; i < n; ++i) body[1 + i] = u8(TrnBitRead(&reader, w));
    out->Append(body, n + 1);
    *cursor += bytes;
    return 1;
}

// State carried through the untyped user pointer of TrnRunSteps. Steps get the address of cursor,
// so each starts where the one before it stopped.
struct BloatRun {
    const u8* cursor;
    const u8* end;
    Array<u8>* out;
    TrnBloatContext* context;
};

// The order is that of the sub-chunks in the stream, and it matches the import's table. Parameters
// must come before the steps that use the counts, and heights before intensity.
constexpr TrnBloatStep BLOAT_STEPS[TRN_BLOAT_STEPS] = {
    TrnBloatHeader,      TrnBloatParams,       TrnBloatHeights, TrnBloatGround,
    TrnBloatGroundBytes, TrnBloatGroundTypes,  TrnBloatTwoBit,  TrnBloatIntensity,
    TrnBloatShadows,     TrnBloatExtraTexture, TrnBloatEnd,
};

u32 RunBloatStep(u32 index, void* user) {
    auto* run = static_cast<BloatRun*>(user);
    return BLOAT_STEPS[index](&run->cursor, run->end, run->out, run->context);
}

}  // namespace

u32 TrnBloatHeader(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext*) {
    if (!TrnDataRemains(*cursor, end, TRN_DATA_HEADER_BYTES)) return 0;
    if (LeRead32(*cursor) != TRN_DATA_MAGIC || LeRead32(*cursor + 4) != TRN_DATA_VERSION) return 0;
    // The header is copied unchanged, so the expanded form carries the same magic and version that
    // TrnImportHeader tests.
    out->Append(*cursor, TRN_DATA_HEADER_BYTES);
    *cursor += TRN_DATA_HEADER_BYTES;
    return 1;
}

u32 TrnBloatParams(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context) {
    if (!MsChunkRead(IN, cursor, end, TRN_DATA_PARAMS, nullptr)) return 0;
    if (!TrnDataRemains(*cursor, end, TRN_DATA_STORED_PARAMS_BYTES)) return 0;
    const u8* p = *cursor;
    const u32 packed = LeRead32(p);
    if ((packed >> 6 & 3) != PACKED_KIND || (packed >> 8 & 0xFF) != PACKED_SPACING) return 0;
    // Chunk counts are stored less one, so zero cannot occur: a byte of 3 means 4 chunks, or 128
    // samples, and 255 means 256 chunks.
    const u32 countY = ((packed >> 16 & 0xFF) + 1) * CHUNK, countX = ((packed >> 24) + 1) * CHUNK;
    if (u64(countX) * countY > TRN_DATA_MAX_SAMPLES) return 0;
    // The map's rect must span the counts: every later query indexes samples from it.
    if (!TrnRectMatchesCounts(context->rect, countX, countY)) return 0;
    const float sun = float(p[4]) * SUN_SCALE_A * SUN_SCALE_B;
    u8 body[TRN_DATA_PARAMS_BYTES];
    LeWrite32(body, countX);
    LeWrite32(body + 4, countY);
    // The low six bits count whole distance units: 10 becomes 30720.
    LeWriteF32(body + 8, float(packed & 0x3F) * VIEW_DISTANCE_UNIT);
    LeWriteF32(body + 12, sun);
    LeWrite16(body + 16, LeRead16(p + 5));
    // The scale maps a byte to the range 0 to 2, with 255 giving 2.0. The offsets from 8 on are
    // packed without padding and must agree with the reads in TrnImportParams.
    LeWriteF32(body + 18, float(p[7]) / LEVEL_SCALE);
    LeWriteF32(body + 22, float(p[8]) / LEVEL_SCALE);
    u32 at = 0;
    MsChunkWriteBegin(OUT, TRN_DATA_PARAMS, TRN_DATA_PARAMS_BYTES, &at, out);
    out->Append(body, TRN_DATA_PARAMS_BYTES);
    // The context is filled in only once the values have passed the checks above, and the later
    // steps size their bodies from it.
    context->countX = countX;
    context->countY = countY;
    context->sunElevation = sun;
    *cursor += TRN_DATA_STORED_PARAMS_BYTES;
    return 1;
}

u32 TrnBloatHeights(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context) {
    if (!MsChunkRead(IN, cursor, end, TRN_DATA_HEIGHTS, nullptr)) return 0;
    u32 at = 0;
    MsChunkWriteBegin(OUT, TRN_DATA_HEIGHTS, u32(Samples(context) * 4), &at, out);
    // Taken after the sub-chunk header is written, so it marks the first sample. It is an offset,
    // not a pointer, because the output may move as it grows.
    context->heightsAt = out->Count();
    return TrnHeightDecode(context->countX, context->countY, cursor, end, out);
}

u32 TrnBloatGround(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context) {
    return CopyBody(cursor, end, out, TRN_DATA_GROUND, Samples(context));
}

u32 TrnBloatGroundBytes(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext*) {
    return BitList(cursor, end, out, TRN_DATA_GROUND_BYTES);
}

u32 TrnBloatGroundTypes(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext*) {
    return BitList(cursor, end, out, TRN_DATA_GROUND_TYPES);
}

u32 TrnBloatTwoBit(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context) {
    // Four samples share a byte at two bits each.
    return CopyBody(cursor, end, out, TRN_DATA_TWO_BIT, Samples(context) / 4);
}

u32 TrnBloatIntensity(const u8**, const u8*, Array<u8>* out, TrnBloatContext* context) {
    const u32 n = u32(Samples(context));
    // A copy: the output grows below, and its bytes need not be aligned for floats.
    Array<float> heights;
    heights.SetCount(n);
    std::memcpy(heights.Data(), out->Data() + context->heightsAt, u64(n) * 4);
    // Converts in place from little-endian bytes to the machine's own floats.
    for (u32 i = 0; i < n; ++i) heights[i] = LeReadF32(&heights[i]);
    const float e = context->sunElevation;
    // The sun direction stays in the x-z plane: elevation 0 points along x, and a right angle
    // points straight up.
    const Vec3 sun{std::cos(e), 0.0f, std::sin(e)};
    const u32 counts[2] = {context->countX, context->countY};
    u32 at = 0;
    MsChunkWriteBegin(OUT, TRN_DATA_INTENSITY, n, &at, out);
    TrnIntensityGridCompute(counts, sun, heights.Data(), out);
    return 1;
}

u32 TrnBloatShadows(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context) {
    TrnShadowStore store;
    TrnShadowStoreCreate(&store, context->countX / CHUNK, context->countY / CHUNK);
    const u8* start = *cursor;
    u32 ok = 1;
    // Stored shadows are optional. A failed read here is not an error, but it may have moved the
    // cursor, so the other branch puts it back for the next step.
    if (MsChunkRead(IN, cursor, end, TRN_DATA_SHADOWS, nullptr)) {
        ok = TrnShadowStoreRead(&store, cursor, end);
    } else {
        // Without stored shadows every chunk gets the zero image.
        *cursor = start;
        TrnShadowStoreReset(&store);
    }
    if (ok) {
        u32 at = 0;
        // The length of the records is unknown until they are written, so the sub-chunk opens with
        // size 0 and MsChunkWriteEnd closes it using the saved position.
        MsChunkWriteBegin(OUT, TRN_DATA_SHADOWS, 0, &at, out);
        TrnShadowStoreWrite(&store, out);
        MsChunkWriteEnd(OUT, at, out);
    }
    TrnShadowStoreFree(&store);
    return ok;
}

u32 TrnBloatExtraTexture(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext*) {
    const u8* start = *cursor;
    // This optional part reuses the id of the two-bit grid; only its place after the shadows tells
    // them apart. When it is absent the cursor is restored and the step still succeeds.
    if (!MsChunkRead(IN, cursor, end, TRN_DATA_TWO_BIT, nullptr)) {
        *cursor = start;
        return 1;
    }
    if (!TrnDataRemains(*cursor, end, TRN_DATA_EXTRA_BYTES)) return 0;
    u32 at = 0;
    MsChunkWriteBegin(OUT, TRN_DATA_TWO_BIT, TRN_DATA_EXTRA_BYTES, &at, out);
    out->Append(*cursor, TRN_DATA_EXTRA_BYTES);
    *cursor += TRN_DATA_EXTRA_BYTES;
    return 1;
}

u32 TrnBloatEnd(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext*) {
    if (!MsChunkRead(IN, cursor, end, TRN_DATA_END, nullptr)) return 0;
    u32 at = 0;
    MsChunkWriteBegin(OUT, TRN_DATA_END, 0, &at, out);
    return 1;
}

u32 TrnBloat(const TrnWorldRect& mapRect, const void* data, u32 size, MsProgress* progress, Array<u8>* out) {
    ASSERT(data && out && progress);
    TrnBloatContext context{0, 0, 0, mapRect, 0.0f, 0};
    const u32 before = out->Count();
    const u8* bytes = static_cast<const u8*>(data);
    BloatRun run{bytes, bytes + size, out, &context};
    if (!TrnRunSteps(progress, TRN_BLOAT_WEIGHTS, TRN_BLOAT_STEPS, RunBloatStep, &run)) {
        // Drops whatever the completed steps and the failing one appended, while keeping what the
        // caller already had in the array.
        out->SetCount(before);
        return 0;
    }
    return 1;
}
