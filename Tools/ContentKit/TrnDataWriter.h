// Test-side writers of the terrain chunk in both forms: the expanded form from plain grids, the
// stored form from height-transform coefficients (through the height-stream writer), bit-coded
// lists and optional shadows. Grids are in the chunk's own orders (tiles, or two-bit blocks).
#pragma once
#include <array>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/TrnTestStream.h"

namespace trntest {

// The empty name list of an import that names no textures.
inline constexpr char16_t NO_NAMES[] = {0};

// Appends values least significant byte first; U32 goes through two U16 calls, so 0x11223344 comes
// out as 44 33 22 11. U8 keeps just the low eight bits of its argument.
struct ByteWriter {
    std::vector<u8> bytes;
    void U8(u32 v) { bytes.push_back(u8(v)); }
    void U16(u32 v) {
        U8(v & 0xFF);
        U8(v >> 8 & 0xFF);
    }
    void U32(u32 v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void F32(float f) {
        u8 b[4];
        LeWriteF32(b, f);
        Raw(b, 4);
    }
    void Raw(const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void Raw(const std::vector<u8>& v) { Raw(v.data(), v.size()); }
    // Expanded sub-chunk header.
    void Head(u32 id, u32 size) {
        U8(id);
        U32(size);
    }
};

struct ShadowRecord {
    std::vector<u8> coded;
    std::array<u8, TRN_SHADOW_BLOCK_BYTES> block{};
};

// A shadow image with a filled square whose corner depends on the chunk.
inline ShadowRecord MakeShadow(u32 seed) {
    std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES, 0);
    // The seed shifts the rows modulo 50 and the width modulo 7. Seed 3 fills rows 13 to 122 and
    // bytes 3 to 11 of each.
    for (u32 r = 10 + seed % 50; r < 120 + seed % 50; ++r)
        for (u32 b = 3; b < 9 + seed % 7; ++b) image[r * TRN_SHADOW_STRIDE + b] = 0xFF;
    ShadowRecord rec;
    // The encoder gets a buffer of eight bytes per row as its capacity; the vector is then cut to
    // the size it reports, since ShadowBody stores that length.
    rec.coded.resize(TRN_SHADOW_ROWS * 8);
    u32 size = 0;
    TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                         u32(rec.coded.size()), rec.coded.data(), &size);
    rec.coded.resize(size);
    // A byte ramp that wraps at 256, starting at seven times the seed: seed 2 gives 14, 15, 16 and
    // so on.
    for (u32 i = 0; i < TRN_SHADOW_BLOCK_BYTES; ++i) rec.block[i] = u8(seed * 7 + i);
    return rec;
}

// The grids must be sized to match the counts: Samples() entries each, and a quarter of that for
// twoBit. WriteExpanded takes the section sizes from the counts, not from these vectors.
struct ExpandedSource {
    u32 countX = 64, countY = 64;
    float viewDistance = 12288.0f, sun = 0.6981317f;
    u16 colour = 0x1234;
    float ambient = 0.5f, diffuse = 0.6f;
    std::vector<float> heights;  // tile order
    std::vector<u8> ground;      // tile order
    std::vector<u8> groundBytes{0, 1, 2}, groundTypes{0x81, 5, 127};
    std::vector<u8> twoBit;     // block order
    std::vector<u8> intensity;  // tile order
    std::vector<ShadowRecord> shadows;
    bool extra = false;
    u32 extraWords[4] = {};
    // Changes the declared size alone; the parameter fields written after it take 26 bytes
    // whatever it says.
    u32 paramsSize = TRN_DATA_PARAMS_BYTES;  // as declared

    // The rectangle hangs down from maxY at 96 units a tile. With the defaults it spans x from
    // -1000 to 5144 and y from -5644 to 500.
    TrnWorldRect Rect(float minX = -1000.0f, float maxY = 500.0f) const {
        return {minX, maxY - 96.0f * float(countY), minX + 96.0f * float(countX), maxY};
    }
    // One factor is widened first so that the product is formed in 64 bits.
    u64 Samples() const { return u64(countX) * countY; }
};

// The same seed gives the same source. The order of the draws is part of that: adding or moving
// one changes the data that follows it.
inline ExpandedSource MakeExpanded(u32 countX, u32 countY, u32 seed) {
    ExpandedSource s;
    s.countX = countX;
    s.countY = countY;
    std::mt19937 rng(seed);
    const u64 n = s.Samples();
    s.heights.resize(n);
    s.ground.resize(n);
    s.intensity.resize(n);
    s.twoBit.resize(n / 4);
    for (u64 i = 0; i < n; ++i) {
        // Steps of 0.25 from -2500 to 2500, which a float holds exactly.
        s.heights[i] = float(i32(rng() % 20001) - 10000) * 0.25f;
        s.ground[i] = u8(rng() % 3);
        s.intensity[i] = u8(rng());
    }
    for (u8& b : s.twoBit) b = u8(rng());
    // One shadow for each 32 x 32 tiles, so a 64 x 64 grid gets four, with consecutive seeds.
    for (u32 c = 0; c < (countX / 32) * (countY / 32); ++c) s.shadows.push_back(MakeShadow(seed + c));
    return s;
}

// Nothing here records how many shadows follow; just the coded part has a length, as the block's
// size is fixed. No shadows give an empty body.
inline std::vector<u8> ShadowBody(const std::vector<ShadowRecord>& shadows) {
    ByteWriter w;
    for (const ShadowRecord& r : shadows) {
        w.U32(u32(r.coded.size()));
        w.Raw(r.coded);
        w.Raw(r.block.data(), r.block.size());
    }
    return w.bytes;
}

// Each section has an id and a 32-bit size, and the sections are written in the order 0, 1, 2, 4,
// 5, 3, 9, 7. The byte size of the heights is computed in 32 bits, so the sample count must stay
// below 2^30.
inline std::vector<u8> WriteExpanded(const ExpandedSource& s) {
    ByteWriter w;
    w.U32(TRN_DATA_MAGIC);
    w.U32(TRN_DATA_VERSION);
    w.Head(0, s.paramsSize);
    w.U32(s.countX);
    w.U32(s.countY);
    w.F32(s.viewDistance);
    w.F32(s.sun);
    w.U16(s.colour);
    w.F32(s.ambient);
    w.F32(s.diffuse);
    const u32 n = u32(s.Samples());
    w.Head(1, n * 4);
    for (float h : s.heights) w.F32(h);
    w.Head(2, n);
    w.Raw(s.ground);
    // The extra byte is the count in front of the list: three entries declare a size of 4.
    w.Head(4, u32(s.groundBytes.size() + 1));
    w.U8(u32(s.groundBytes.size()));
    w.Raw(s.groundBytes);
    w.Head(5, u32(s.groundTypes.size() + 1));
    w.U8(u32(s.groundTypes.size()));
    w.Raw(s.groundTypes);
    // Four two-bit values share a byte.
    w.Head(3, n / 4);
    w.Raw(s.twoBit);
    w.Head(9, n);
    w.Raw(s.intensity);
    const std::vector<u8> shadows = ShadowBody(s.shadows);
    w.Head(7, u32(shadows.size()));
    w.Raw(shadows);
    // This record reuses the id of the two-bit grid. Its body is one marker byte and four words,
    // 17 bytes.
    if (s.extra) {
        w.Head(3, TRN_DATA_EXTRA_BYTES);
        w.U8(0xEE);
        for (u32 v : s.extraWords) w.U32(v);
    }
    w.Head(TRN_DATA_END, 0);
    return w.bytes;
}

// A bit-coded list: 8 bits n, 3 bits width, n values, whole bytes.
inline std::vector<u8> BitList(const std::vector<u32>& values, u32 width) {
    BitSink sink(1024);
    sink.Put(8, u32(values.size()));
    // An empty list has no width field, just the zero count. Otherwise the width must fit three
    // bits and each value the width: {3, 4, 5} at width 3 takes 8 + 3 + 9 = 20 bits before
    // alignment.
    if (!values.empty()) {
        sink.Put(3, width);
        for (u32 v : values) sink.Put(width, v);
    }
    sink.Align();
    return sink.Finish();
}

struct StoredSource {
    u32 chunksX = 2, chunksY = 2;
    u32 viewChunks = 4, kind = 2, spacing = 96;
    u8 sunByte = 100;
    u16 colour = 0x4321;
    u8 ambientByte = 60, diffuseByte = 90;
    std::vector<std::vector<Block>> chunks;  // 64 blocks each, row-major
    std::vector<u8> ground;                  // tile order
    std::vector<u32> groundBytes{0, 1, 2}, groundTypes{3, 4, 5};
    u32 listWidth = 3;
    std::vector<u8> twoBit;
    // Clearing this drops the shadow section whole, whereas WriteExpanded writes one of size zero
    // when it has no shadows.
    bool withShadows = true;
    std::vector<ShadowRecord> shadows;
    bool extra = false;
    std::array<u8, TRN_DATA_EXTRA_BYTES> extraBytes{};

    u32 CountX() const { return chunksX * 32; }
    u32 CountY() const { return chunksY * 32; }
    TrnWorldRect Rect() const { return {0.0f, 0.0f, 96.0f * float(CountX()), 96.0f * float(CountY())}; }
    // The fields are joined without masking, so viewChunks must be below 64, kind below 4, spacing
    // below 256 and each chunk count from 1 to 256. The defaults give 0x01016084.
    u32 Packed() const {
        return viewChunks | kind << 6 | spacing << 8 | (chunksY - 1) << 16 | (chunksX - 1) << 24;
    }
};

inline StoredSource MakeStored(u32 chunksX, u32 chunksY, u32 seed) {
    StoredSource s;
    s.chunksX = chunksX;
    s.chunksY = chunksY;
    std::mt19937 rng(seed);
    for (u32 c = 0; c < chunksX * chunksY; ++c) {
        std::vector<Block> blocks(64);
        for (Block& b : blocks) {
            // Coefficient 0 ranges from -1000 to 999, the other fifteen from -20 to 20.
            b[0] = i32(rng() % 2000) - 1000;
            for (u32 k = 1; k < 16; ++k) b[k] = i32(rng() % 41) - 20;
        }
        s.chunks.push_back(blocks);
        s.shadows.push_back(MakeShadow(seed + c));
    }
    const u32 n = s.CountX() * s.CountY();
    s.ground.resize(n);
    for (u8& g : s.ground) g = u8(rng() % 3);
    s.twoBit.resize(n / 4);
    for (u8& b : s.twoBit) b = u8(rng());
    return s;
}

// The chunks share one sink that is finished once, after the last of them, so their order in the
// vector is their order in the stream.
inline std::vector<u8> HeightStream(const StoredSource& s) {
    BitSink sink;
    for (const auto& blocks : s.chunks) WriteHeightChunk(&sink, blocks);
    return sink.Finish();
}

// Sections start with a bare id and no size, so a reader finds the next one only by working
// through the current one. Grid lengths must therefore agree with the chunk counts in Packed().
inline std::vector<u8> WriteStored(const StoredSource& s) {
    ByteWriter w;
    w.U32(TRN_DATA_MAGIC);
    w.U32(TRN_DATA_VERSION);
    w.U8(0);
    w.U32(s.Packed());
    w.U8(s.sunByte);
    w.U16(s.colour);
    w.U8(s.ambientByte);
    w.U8(s.diffuseByte);
    w.U8(1);
    w.Raw(HeightStream(s));
    w.U8(2);
    w.Raw(s.ground);
    w.U8(4);
    w.Raw(BitList(s.groundBytes, s.listWidth));
    w.U8(5);
    w.Raw(BitList(s.groundTypes, s.listWidth));
    w.U8(3);
    w.Raw(s.twoBit);
    if (s.withShadows) {
        w.U8(7);
        w.Raw(ShadowBody(s.shadows));
    }
    if (s.extra) {
        w.U8(3);
        w.Raw(s.extraBytes.data(), s.extraBytes.size());
    }
    w.U8(TRN_DATA_END);
    return w.bytes;
}

}  // namespace trntest
