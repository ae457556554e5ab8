/*
 * Checks how map chunk ids are packed and how sub-chunks are framed in a byte buffer. In modes 0
 * and 2 a record opens with an id byte and a 32-bit little-endian body size; in mode 1 it has the
 * id byte alone. The readers take the cursor by address and leave it at the first body byte, so
 * the caller steps over the body itself or uses the skip.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/MsChunk.h"

namespace {

// The code fills the top four bits, the dependencies flag is 0x01000000, and the component has the
// low 24 bits. One more than either maximum, 0x1000000 or 16, must die, as it would spill out of
// its field.
TEST(MapChunkId, ComponentCodeAndDependenciesBits) {
    EXPECT_EQ(MapChunkId(2, MAP_CODE_BLOATED), 0x20000002u);
    EXPECT_EQ(MapChunkIdDependencies(2, MAP_CODE_BLOATED), 0x21000002u);
    EXPECT_EQ(MapChunkId(MAP_CHUNK_COMPONENT_MAX, 15), 0xF0FFFFFFu);
    EXPECT_DEATH(MapChunkId(0x1000000, 0), "");
    EXPECT_DEATH(MapChunkId(0, 16), "");
}

// The declared size and the real body length are separate, so a header can promise more bytes than
// follow it.
std::vector<u8> Sub(u8 id, u32 size, u32 body) {
    std::vector<u8> b = {id, u8(size), u8(size >> 8), u8(size >> 16), u8(size >> 24)};
    b.resize(b.size() + body, 0xAB);
    return b;
}

// A full five-byte header is consumed even when the id or size is refused, so a caller that wants
// to try another id must restore the cursor. Fewer than five bytes leave it in place.
TEST(MsChunkRead, ReportsAndMovesByMode) {
    const struct {
        const char* name;
        u32 mode;
        std::vector<u8> bytes;
        u32 id;
        u32 result;
        u32 moved;
    } cases[] = {
        {"size one past the end", 2, Sub(7, 4, 3), 7, 0, 5},
        {"size to the end", 2, Sub(7, 3, 3), 7, 1, 5},
        {"wrong id", 2, Sub(7, 3, 3), 8, 0, 5},
        {"under five bytes", 2, {7, 0, 0, 0}, 7, 0, 0},
        {"raw mode alike", 0, Sub(7, 0, 0), 7, 1, 5},
        {"stripped id matches", 1, {7, 1, 2}, 7, 1, 1},
        {"stripped id differs", 1, {7, 1, 2}, 9, 0, 1},
        {"stripped empty", 1, {}, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u8 dummy = 0;
        const u8* start = c.bytes.empty() ? &dummy : c.bytes.data();
        const u8* cursor = start;
        u32 size = 0xDEAD;
        EXPECT_EQ(MsChunkRead(c.mode, &cursor, start + c.bytes.size(), c.id, c.mode == 1 ? nullptr : &size), c.result);
        EXPECT_EQ(u32(cursor - start), c.moved);
    }
}

TEST(MsChunkRead, StrippedModeTakesNoSize) {
    const u8 bytes[] = {7};
    const u8* cursor = bytes;
    u32 size = 0;
    EXPECT_DEATH(MsChunkRead(1, &cursor, bytes + 1, 7, &size), "");
    EXPECT_DEATH(MsChunkRead(2, &cursor, bytes + 1, 256, nullptr), "");
}

// The size is known only after the body is pushed, so the end call fills it in at sizePos. A body
// of 70000 bytes needs more than 16 bits of size.
TEST(MsChunkWrite, BloatedBodiesRoundTrip) {
    for (u32 bodySize : {0u, 1u, 70000u}) {
        SCOPED_TRACE(bodySize);
        Array<u8> out;
        u32 sizePos = 0;
        MsChunkWriteBegin(2, 42, 0, &sizePos, &out);
        for (u32 i = 0; i < bodySize; ++i) out.Push(u8(i * 7));
        MsChunkWriteEnd(2, sizePos, &out);
        ASSERT_EQ(out.Count(), 5 + bodySize);
        const u8* cursor = out.Data();
        u32 size = 0;
        ASSERT_EQ(MsChunkRead(2, &cursor, out.Data() + out.Count(), 42, &size), 1u);
        EXPECT_EQ(size, bodySize);
        for (u32 i = 0; i < bodySize; ++i) ASSERT_EQ(cursor[i], u8(i * 7)) << i;
    }
}

TEST(MsChunkWrite, StrippedModeWritesTheIdOnlyAndHasNoEnd) {
    Array<u8> out;
    MsChunkWriteBegin(1, 9, 1234, nullptr, &out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 9);
    EXPECT_DEATH(MsChunkWriteEnd(1, 0, &out), "");
}

TEST(MsChunkReadAny, StoresWhateverIdItFinds) {
    std::vector<u8> b = Sub(200, 2, 2);
    const u8* cursor = b.data();
    u32 id = 0, size = 0;
    EXPECT_EQ(MsChunkReadAny(2, &cursor, b.data() + b.size(), &id, &size), 1u);
    EXPECT_EQ(id, 200u);
    EXPECT_EQ(size, 2u);
    cursor = b.data();
    EXPECT_EQ(MsChunkReadAny(1, &cursor, b.data() + b.size(), &id, nullptr), 1u);
    EXPECT_EQ(cursor, b.data() + 1);
}

TEST(MsChunkSkip, StopsAtTheEndOfTheChunk) {
    std::vector<u8> b = Sub(1, 2, 2);
    const std::vector<u8> second = Sub(2, 9, 1);  // runs past the end
    b.insert(b.end(), second.begin(), second.end());
    const u8* cursor = b.data();
    const u8* end = b.data() + b.size();
    EXPECT_EQ(MsChunkSkip(2, &cursor, end), 1u);
    EXPECT_EQ(cursor, b.data() + 7);
    // The second record claims 9 bytes but has 1. The skip fails yet still moves to the end, so a
    // loop over records cannot stall.
    EXPECT_EQ(MsChunkSkip(2, &cursor, end), 0u);
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(MsChunkSkip(2, &cursor, end), 0u);
    EXPECT_EQ(cursor, end);
    EXPECT_DEATH(MsChunkSkip(1, &cursor, end), "");
}

}  // namespace
