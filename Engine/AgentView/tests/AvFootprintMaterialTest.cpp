// The footprints' lit material image: the compiled-in bytes are the writer's, and they hold what
// the lit path needs where the loader looks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/tests/support/AvFootprintMaterialWriter.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

constexpr u32 IMAGE_BYTES = 824;
constexpr u32 HEAD_BYTES = 8, CHUNK_HEAD_BYTES = 8, GRMT_BYTES = 24;
constexpr u32 GRMT_AT = HEAD_BYTES, DX9S_AT = GRMT_AT + CHUNK_HEAD_BYTES + GRMT_BYTES;

std::vector<u8> Embedded() {
    const AvFootprintImage image = AvFootprintMaterialImage();
    return std::vector<u8>(image.bytes, image.bytes + image.size);
}

bool HoldsName(const u8* bytes, u32 size, const char* name) {
    const u8* end = bytes + size;
    return std::search(bytes, end, name, name + std::strlen(name) + 1) != end;
}

}  // namespace

TEST(AvFootprintMaterial, EmbeddedImageIsTheWritersOutput) {
    const std::vector<u8> written = AvFootprintMaterialWrite();
    EXPECT_TRUE(Embedded() == written) << "AvFootprintMaterial.cpp's array, written again:\n"
                                       << MatWriteByteArray("AV_FOOTPRINT_MATERIAL", written);
}

TEST(AvFootprintMaterial, ImageHoldsTheHighTechniqueAndTheSunsConstants) {
    const std::vector<u8> image = Embedded();
    ASSERT_EQ(image.size(), IMAGE_BYTES);
    const u8* b = image.data();
    EXPECT_EQ(LeRead32(b), GrChunkTag("AMAT"));
    EXPECT_EQ(LeRead32(b + 4), 4u);
    EXPECT_EQ(LeRead32(b + GRMT_AT), GrChunkTag("GRMT"));
    EXPECT_EQ(LeRead32(b + GRMT_AT + 4), GRMT_BYTES);
    // One texture-coordinate set, one texture, sort code 3 (the plain material's order 4), lit (or
    // the back-end would hand it no sun), and texture 0 at every technique level.
    const u8* head = b + GRMT_AT + CHUNK_HEAD_BYTES;
    EXPECT_EQ(head[0], 1);
    EXPECT_EQ(head[1], 1);
    EXPECT_EQ(head[3], 3);
    EXPECT_EQ(LeRead16(head + 4), 0x0002);
    for (u32 level = 0; level < 4; ++level) EXPECT_EQ(LeRead32(head + 8 + 4 * level), 1u) << level;
    EXPECT_EQ(LeRead32(b + DX9S_AT), GrChunkTag("DX9S"));
    EXPECT_EQ(LeRead32(b + DX9S_AT + 4), IMAGE_BYTES - DX9S_AT - CHUNK_HEAD_BYTES);
    u32 size = 0;
    const u8* chunk = GrAmatFindChunk(b, u32(image.size()), GrChunkTag("DX9S"), &size);
    ASSERT_EQ(chunk, b + DX9S_AT + CHUNK_HEAD_BYTES);
    for (const char* name :
         {"high", "grWorldViewProj", "grView", "grWorld", "grLightDirDir0", "grHazeHeight", "grHazeParams"})
        EXPECT_TRUE(HoldsName(chunk, size, name)) << name;
}
