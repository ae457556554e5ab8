/*
 * Holds the binary layout of the command stream in place: record sizes, field offsets, pointer
 * packing and the order of the callback table. Tables of constants are compared with arithmetic
 * worked out from the field lists, first whole sizes, then the end of the last field, so a field
 * added without its size or offset fails here. The later tests write through the GrCmd accessors
 * and read the filled callback table. No device is created, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Each size checked by hand against the record's field list: 8 header bytes, 4 per word, 8 per
// pointer.
TEST(GrCommandLayoutTest, RecordSizesFollowTheirFields) {
    // The header is counted in neither words nor pointers. The capture record, with 3 words and 2
    // pointers, comes to 8 + 12 + 16 = 36 bytes.
    struct Case {
        u32 size;
        u32 words;
        u32 pointers;
    };
    const Case cases[] = {
        {GR_CMD_SIZE_CLEAR, 2, 0},          {GR_CMD_SIZE_CLIP_PLANES, 2, 0},   {GR_CMD_SIZE_DESTROY_WINDOW, 0, 0},
        {GR_CMD_SIZE_COPY_BACK_BUFFER, 1, 0}, {GR_CMD_SIZE_CURSOR, 3, 0},        {GR_CMD_SIZE_DESTROY_DEVICE, 0, 0},
        {GR_CMD_SIZE_CLEAR_FLAGS, 1, 0},    {GR_CMD_SIZE_DEVICE_DESCRIPTION, 1, 2}, {GR_CMD_SIZE_WINDOW, 0, 1},
        {GR_CMD_SIZE_HAZE, 4, 0},           {GR_CMD_SIZE_HAZE_HEIGHT, 3, 0},   {GR_CMD_SIZE_IME, 3, 0},
        {GR_CMD_SIZE_CREATE_DEVICE, 1, 1},  {GR_CMD_SIZE_RESET, 0, 0},         {GR_CMD_SIZE_PERF_OVERLAY, 1, 0},
        {GR_CMD_SIZE_PRESENT, 1, 0},        {GR_CMD_SIZE_CAPTURE, 3, 2},       {GR_CMD_SIZE_APPLY_CHANGES, 1, 0},
        {GR_CMD_SIZE_RENDER_TARGET, 2, 0},  {GR_CMD_SIZE_VIEWPORT, 5, 0},      {GR_CMD_SIZE_DRAW_BATCH, 2, 0},
        {GR_CMD_SIZE_TEXTURE_SET, 2, 0},    {GR_CMD_SIZE_DRAW_PART, 10, 1},    {GR_CMD_SIZE_STAGE_PROGRAM, 2, 0},
        {GR_CMD_SIZE_ADAPTER_QUERY, 2, 3},  {GR_CMD_SIZE_DISPLAY_MODE, 2, 4},  {GR_CMD_SIZE_RELEASE, 2, 0},
        {GR_CMD_SIZE_LIGHT, 13, 0},         {GR_CMD_SIZE_PERF_SAMPLES, 1, 1},  {GR_CMD_SIZE_VALIDATE_MATERIAL, 1, 0},
        {GR_CMD_SIZE_TEXTURES_USED, 1, 0},  {GR_CMD_SIZE_TEXTURE_CHANGED, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size, 8 + 4 * c.words + 8 * c.pointers) << c.size;
    // The fixed sizes the stream has always had for pointer-free records.
    EXPECT_EQ(GR_CMD_SIZE_CLEAR, 16u);
    EXPECT_EQ(GR_CMD_SIZE_HAZE, 24u);
    EXPECT_EQ(GR_CMD_SIZE_HAZE_HEIGHT, 20u);
    EXPECT_EQ(GR_CMD_SIZE_VIEWPORT, 28u);
    EXPECT_EQ(GR_CMD_SIZE_APPLY_CHANGES, 12u);
    EXPECT_EQ(GR_CMD_SIZE_LIGHT, 60u);
    EXPECT_EQ(GR_CMD_SIZE_TEXTURE_CHANGED, 28u);
}

// The last field has to end exactly at the record's size, which rules out an overrun as well as
// trailing padding. The clear colour, 4 bytes wide at offset 12, ends at 16.
TEST(GrCommandLayoutTest, FieldsEndWithinTheirRecords) {
    struct Case {
        u32 lastOffset;
        u32 lastWidth;
        u32 size;
    };
    const Case cases[] = {
        {GR_CLEAR_OFS_COLOR, 4, GR_CMD_SIZE_CLEAR},
        {GR_CURSOR_OFS_Y, 4, GR_CMD_SIZE_CURSOR},
        {GR_DESC_OFS_TEXT_PTR, 8, GR_CMD_SIZE_DEVICE_DESCRIPTION},
        {GR_WINDOW_OFS_RESULT_PTR, 8, GR_CMD_SIZE_WINDOW},
        {GR_HAZE_OFS_ENABLED, 4, GR_CMD_SIZE_HAZE},
        {GR_HAZE_HEIGHT_OFS_ENABLED, 4, GR_CMD_SIZE_HAZE_HEIGHT},
        {GR_IME_OFS_B, 4, GR_CMD_SIZE_IME},
        {GR_CREATE_OFS_CALLBACKS_PTR, 8, GR_CMD_SIZE_CREATE_DEVICE},
        {GR_CAPTURE_OFS_DEST_PTR, 8, GR_CMD_SIZE_CAPTURE},
        {GR_TARGET_OFS_DEPTH, 4, GR_CMD_SIZE_RENDER_TARGET},
        {GR_VIEWPORT_OFS_ENABLED, 4, GR_CMD_SIZE_VIEWPORT},
        {GR_BATCH_OFS_SIZE, 4, GR_CMD_SIZE_DRAW_BATCH},
        {GR_TEXSET_OFS_DEPTH, 4, GR_CMD_SIZE_TEXTURE_SET},
        {GR_DRAW_OFS_CONSTANT_COUNT, 4, GR_CMD_SIZE_DRAW_PART},
        {GR_STAGE_OFS_FLAGS, 4, GR_CMD_SIZE_STAGE_PROGRAM},
        {GR_ADAPTER_OFS_MEMORY_PTR, 8, GR_CMD_SIZE_ADAPTER_QUERY},
        {GR_MODE_OFS_REFRESH_PTR, 8, GR_CMD_SIZE_DISPLAY_MODE},
        {GR_RELEASE_OFS_ID, 4, GR_CMD_SIZE_RELEASE},
        {GR_LIGHT_OFS_RADIUS, 4, GR_CMD_SIZE_LIGHT},
        {GR_SAMPLES_OFS_SAMPLES_PTR, 8, GR_CMD_SIZE_PERF_SAMPLES},
        {GR_CHANGED_OFS_Y1, 4, GR_CMD_SIZE_TEXTURE_CHANGED},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lastOffset + c.lastWidth, c.size) << c.size;
    // The draw part's words in order: model, part, geometry, vertex data, view, material flags,
    // colour, sequence, light mask, constants pointer, constant count.
    EXPECT_EQ(GR_DRAW_OFS_MODEL, 8u);
    // Eight words precede the light mask, so it sits at 40 and the constants pointer at 44, no
    // multiple of 8. The count behind the pointer lands at 52 and ends the record at 56.
    EXPECT_EQ(GR_DRAW_OFS_LIGHT_MASK, 8u + 8 * 4);
    EXPECT_EQ(GR_DRAW_OFS_CONSTANTS_PTR, 8u + 9 * 4);
}

TEST(GrCommandLayoutTest, PointersAreEightBytesLowHalfFirstAtAnyFourByteOffset) {
    // The alignment makes offset 12 misaligned for an 8-byte pointer for certain, not by chance of
    // where the array lies.
    alignas(8) u8 record[24] = {};
    int target = 0;
    GrCmdSetPtr(record, 12, &target);
    const u64 value = u64(reinterpret_cast<uptr>(&target));
    EXPECT_EQ(GrCmdGetU32(record, 12), u32(value));
    EXPECT_EQ(GrCmdGetU32(record, 16), u32(value >> 32));
    EXPECT_EQ(GrCmdGetPtrAs<int>(record, 12), &target);
    // This header fills bytes 4 to 11 and stops just before the pointer. The float written below
    // replaces its first word, so size and opcode have to be read back before that.
    GrCmdSetHeader(record + 4, 20, GR_CMD_PRESENT);
    EXPECT_EQ(GrCmdSize(record + 4), 20u);
    EXPECT_EQ(GrCmdOpcode(record + 4), u32(GR_CMD_PRESENT));
    GrCmdSetF32(record, 4, -1.5f);
    EXPECT_EQ(GrCmdGetF32(record, 4), -1.5f);
}

// An entry inserted ahead of 2, 9, 18 or 43 moves that entry by one pointer and shows here, even
// if the total is still 44.
TEST(GrCommandLayoutTest, CallbackTableHasFortyFourEntries) {
    EXPECT_EQ(sizeof(GrDdiCallbacks), 44 * sizeof(void*));
    EXPECT_EQ(offsetof(GrDdiCallbacks, deviceGetConstants), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(GrDdiCallbacks, deviceNotifyReset), 9 * sizeof(void*));
    EXPECT_EQ(offsetof(GrDdiCallbacks, idMarkHeld), 18 * sizeof(void*));
    EXPECT_EQ(offsetof(GrDdiCallbacks, modelMatricesForms), 43 * sizeof(void*));
    EXPECT_TRUE(GR_DDI_CALLBACKS.deviceGetTitle);
    // Every entry is a function, those of later steps included.
    const auto* entries = reinterpret_cast<void* const*>(&GR_DDI_CALLBACKS);
    // Walking the struct as an array of pointers relies on the size check above, which leaves no
    // room for padding.
    for (u32 i = 0; i < 44; ++i) EXPECT_NE(entries[i], nullptr) << i;
}

}  // namespace
