// Device command records: the one definition of the stream between the renderer core and a back-end.
// A record is a run of 4-byte words: u32 size (header included, a multiple of 4), u32 opcode, then
// the payload. Records are only 4-byte aligned, so every field goes through the accessors below; a
// pointer field is 8 bytes, low half first, and grows its record by 4 over the 32-bit layout.
#pragma once
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"

// ---- Opcodes --------------------------------------------------------------------------------------
enum : u32 {
    GR_CMD_CLEAR = 0,
    GR_CMD_CLIP_PLANES = 1,
    GR_CMD_DESTROY_WINDOW = 2,
    GR_CMD_COPY_BACK_BUFFER = 3,
    GR_CMD_CURSOR = 4,
    GR_CMD_DESTROY_DEVICE = 5,
    GR_CMD_CLEAR_FLAGS = 6,
    GR_CMD_DEVICE_DESCRIPTION = 7,
    GR_CMD_WINDOW = 8,
    GR_CMD_HAZE = 9,
    GR_CMD_HAZE_HEIGHT = 10,
    GR_CMD_IME = 11,
    GR_CMD_CREATE_DEVICE = 12,
    GR_CMD_RESET = 13,
    GR_CMD_PERF_OVERLAY = 14,
    GR_CMD_PRESENT = 15,
    GR_CMD_CAPTURE = 16,
    GR_CMD_APPLY_CHANGES = 17,
    GR_CMD_RENDER_TARGET = 18,
    GR_CMD_VIEWPORT = 20,
    GR_CMD_DRAW_BATCH = 21,
    GR_CMD_TEXTURE_SET = 22,
    GR_CMD_DRAW_DYNASET = 23,
    GR_CMD_DRAW_GEOSET = 24,
    GR_CMD_STAGE_PROGRAM = 25,
    GR_CMD_ADAPTER_QUERY = 26,
    GR_CMD_DISPLAY_MODE = 27,
    GR_CMD_RELEASE = 28,
    GR_CMD_LIGHT = 29,
    GR_CMD_PERF_SAMPLES = 30,
    GR_CMD_VALIDATE_MATERIAL = 32,
    GR_CMD_TEXTURES_USED = 33,
    GR_CMD_TEXTURE_CHANGED = 34,
    GR_CMD_OPCODE_COUNT = 35,  // 19 and 31 are not assigned
};

// ---- Result codes of a record (and of a command entry: the last record's) ---------------------------
enum : u32 {
    GR_RESULT_OK = 0,
    GR_RESULT_DEVICE_LOST = 2,   // nothing done; counts as 0
    GR_RESULT_BATCH_ERROR = 3,   // rest of the draw batch abandoned; counts as 0
    GR_RESULT_NO_DEVICE = 4,     // also: adapter index out of range (26)
    GR_RESULT_NO_LIBRARY = 5,    // the back-end's library could not be loaded
    GR_RESULT_BAD_MODE = 6,      // display mode index out of range (27)
    GR_RESULT_FAILED = 7,        // not supported or failed
    GR_RESULT_UNKNOWN = 9,       // unknown opcode or unexpected failure
};

// ---- Record sizes in bytes -------------------------------------------------------------------------
inline constexpr u32 GR_CMD_HEADER_SIZE = 8;
inline constexpr u32 GR_CMD_PTR_SIZE = 8;
inline constexpr u32 GR_CMD_SIZE_CLEAR = 16;
inline constexpr u32 GR_CMD_SIZE_CLIP_PLANES = 16;  // + 16 per plane
inline constexpr u32 GR_CMD_SIZE_CLIP_PLANE = 16;
inline constexpr u32 GR_CMD_SIZE_DESTROY_WINDOW = 8;
inline constexpr u32 GR_CMD_SIZE_COPY_BACK_BUFFER = 12;
inline constexpr u32 GR_CMD_SIZE_CURSOR = 20;
inline constexpr u32 GR_CMD_SIZE_DESTROY_DEVICE = 8;
inline constexpr u32 GR_CMD_SIZE_CLEAR_FLAGS = 12;
inline constexpr u32 GR_CMD_SIZE_DEVICE_DESCRIPTION = 28;
inline constexpr u32 GR_CMD_SIZE_WINDOW = 16;
inline constexpr u32 GR_CMD_SIZE_HAZE = 24;
inline constexpr u32 GR_CMD_SIZE_HAZE_HEIGHT = 20;
inline constexpr u32 GR_CMD_SIZE_IME = 20;
inline constexpr u32 GR_CMD_SIZE_CREATE_DEVICE = 20;
inline constexpr u32 GR_CMD_SIZE_RESET = 8;
inline constexpr u32 GR_CMD_SIZE_PERF_OVERLAY = 12;
inline constexpr u32 GR_CMD_SIZE_PRESENT = 12;
inline constexpr u32 GR_CMD_SIZE_CAPTURE = 36;
inline constexpr u32 GR_CMD_SIZE_APPLY_CHANGES = 12;
inline constexpr u32 GR_CMD_SIZE_RENDER_TARGET = 16;
inline constexpr u32 GR_CMD_SIZE_VIEWPORT = 28;
inline constexpr u32 GR_CMD_SIZE_DRAW_BATCH = 16;
inline constexpr u32 GR_CMD_SIZE_TEXTURE_SET = 16;
inline constexpr u32 GR_CMD_SIZE_DRAW_PART = 56;  // opcodes 23 and 24
inline constexpr u32 GR_CMD_SIZE_STAGE_PROGRAM = 16;
inline constexpr u32 GR_CMD_SIZE_ADAPTER_QUERY = 40;
inline constexpr u32 GR_CMD_SIZE_DISPLAY_MODE = 48;
inline constexpr u32 GR_CMD_SIZE_RELEASE = 16;
inline constexpr u32 GR_CMD_SIZE_LIGHT = 60;
inline constexpr u32 GR_CMD_SIZE_PERF_SAMPLES = 20;
inline constexpr u32 GR_CMD_SIZE_VALIDATE_MATERIAL = 12;
inline constexpr u32 GR_CMD_SIZE_TEXTURES_USED = 12;  // + 4 per word
inline constexpr u32 GR_CMD_SIZE_TEXTURE_CHANGED = 28;

// ---- Field offsets from the start of a record --------------------------------------------------
enum : u32 {
    GR_CMD_OFS_SIZE = 0,
    GR_CMD_OFS_OPCODE = 4,
    GR_CMD_OFS_PAYLOAD = 8,

    GR_CLEAR_OFS_FLAGS = 8,
    GR_CLEAR_OFS_COLOR = 12,

    GR_CLIP_OFS_ENABLED = 8,
    GR_CLIP_OFS_COUNT = 12,
    GR_CLIP_OFS_PLANES = 16,  // count planes of four f32

    GR_COPY_OFS_TEXTURE = 8,

    GR_CURSOR_OFS_TEXTURE = 8,  // id or 0xFFFFFFFF
    GR_CURSOR_OFS_X = 12,
    GR_CURSOR_OFS_Y = 16,

    GR_CLEAR_FLAGS_OFS_BITS = 8,

    GR_DESC_OFS_RESULT_PTR = 8,  // u32*
    GR_DESC_OFS_CAPACITY = 16,
    GR_DESC_OFS_TEXT_PTR = 20,  // char16_t*

    GR_WINDOW_OFS_RESULT_PTR = 8,  // PlatWindow**

    GR_HAZE_OFS_COLOR = 8,
    GR_HAZE_OFS_START = 12,
    GR_HAZE_OFS_END = 16,
    GR_HAZE_OFS_ENABLED = 20,

    GR_HAZE_HEIGHT_OFS_LOWER = 8,
    GR_HAZE_HEIGHT_OFS_UPPER = 12,
    GR_HAZE_HEIGHT_OFS_ENABLED = 16,

    GR_IME_OFS_OPERATION = 8,
    GR_IME_OFS_A = 12,
    GR_IME_OFS_B = 16,

    GR_CREATE_OFS_ADAPTER = 8,
    GR_CREATE_OFS_CALLBACKS_PTR = 12,  // const GrDdiCallbacks*

    GR_PERF_OVERLAY_OFS_ON = 8,

    GR_PRESENT_OFS_RESET_SEEN = 8,

    GR_CAPTURE_OFS_CALLBACK_PTR = 8,  // GrCaptureCallback
    GR_CAPTURE_OFS_FORMAT = 16,
    GR_CAPTURE_OFS_WIDTH = 20,
    GR_CAPTURE_OFS_HEIGHT = 24,
    GR_CAPTURE_OFS_DEST_PTR = 28,  // void*

    GR_APPLY_OFS_MASK = 8,

    GR_TARGET_OFS_TEXTURE = 8,  // id or 0xFFFFFFFF (back buffer)
    GR_TARGET_OFS_DEPTH = 12,

    GR_VIEWPORT_OFS_LEFT = 8,
    GR_VIEWPORT_OFS_TOP = 12,
    GR_VIEWPORT_OFS_RIGHT = 16,
    GR_VIEWPORT_OFS_BOTTOM = 20,
    GR_VIEWPORT_OFS_ENABLED = 24,

    GR_BATCH_OFS_AMBIENT = 8,
    GR_BATCH_OFS_SIZE = 12,  // bytes from this record's start to the end of the batch

    GR_TEXSET_OFS_ID = 8,
    GR_TEXSET_OFS_DEPTH = 12,

    GR_DRAW_OFS_MODEL = 8,
    GR_DRAW_OFS_PART = 12,
    GR_DRAW_OFS_GEOMETRY = 16,
    GR_DRAW_OFS_VERTEX_DATA = 20,
    GR_DRAW_OFS_VIEW = 24,
    GR_DRAW_OFS_MATERIAL_FLAGS = 28,
    GR_DRAW_OFS_COLOR = 32,
    GR_DRAW_OFS_SEQUENCE = 36,
    GR_DRAW_OFS_LIGHT_MASK = 40,
    GR_DRAW_OFS_CONSTANTS_PTR = 44,  // entries {u32 index, four f32}
    GR_DRAW_OFS_CONSTANT_COUNT = 52,

    GR_STAGE_OFS_ID = 8,
    GR_STAGE_OFS_FLAGS = 12,

    GR_ADAPTER_OFS_ADAPTER = 8,
    GR_ADAPTER_OFS_CAPACITY = 12,
    GR_ADAPTER_OFS_NAME_PTR = 16,    // char16_t* or null
    GR_ADAPTER_OFS_FLAGS_PTR = 24,   // u32* or null
    GR_ADAPTER_OFS_MEMORY_PTR = 32,  // u32* or null

    GR_MODE_OFS_ADAPTER = 8,
    GR_MODE_OFS_MODE = 12,
    GR_MODE_OFS_WIDTH_PTR = 16,
    GR_MODE_OFS_HEIGHT_PTR = 24,
    GR_MODE_OFS_BITS_PTR = 32,
    GR_MODE_OFS_REFRESH_PTR = 40,

    GR_RELEASE_OFS_TYPE = 8,
    GR_RELEASE_OFS_ID = 12,

    GR_LIGHT_OFS_SLOT = 8,
    GR_LIGHT_OFS_TYPE = 12,
    GR_LIGHT_OFS_DIFFUSE = 16,  // blue, green, red
    GR_LIGHT_OFS_AMBIENT = 28,  // blue, green, red
    GR_LIGHT_OFS_VECTOR = 40,   // x, y, z
    GR_LIGHT_OFS_REACH = 52,
    GR_LIGHT_OFS_RADIUS = 56,

    GR_SAMPLES_OFS_GRAPH = 8,
    GR_SAMPLES_OFS_SAMPLES_PTR = 12,  // const f32*

    GR_VALIDATE_OFS_STAGE_PROGRAM = 8,

    GR_USED_OFS_WORD_COUNT = 8,
    GR_USED_OFS_WORDS = 12,

    GR_CHANGED_OFS_TEXTURE = 8,
    GR_CHANGED_OFS_X0 = 12,
    GR_CHANGED_OFS_Y0 = 16,
    GR_CHANGED_OFS_X1 = 20,
    GR_CHANGED_OFS_Y1 = 24,
};

// Called by the back-end while it executes a capture record: (destination, requested format,
// requested {width, height}, source pixels or null, source format, source {width, height}, source
// pitch in bytes).
using GrCaptureCallback = void (*)(void* dest, u32 format, const u32* size, const void* srcPixels,
                                   u32 srcFormat, const u32* srcSize, u32 srcPitch);

// ---- Field accessors -------------------------------------------------------------------------------
inline u32 GrCmdGetU32(const void* record, u32 offset) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(record) + offset, 4);
    return v;
}
inline void GrCmdSetU32(void* record, u32 offset, u32 value) {
    std::memcpy(static_cast<u8*>(record) + offset, &value, 4);
}
inline i32 GrCmdGetI32(const void* record, u32 offset) {
    return static_cast<i32>(GrCmdGetU32(record, offset));
}
inline void GrCmdSetI32(void* record, u32 offset, i32 value) {
    GrCmdSetU32(record, offset, static_cast<u32>(value));
}
inline float GrCmdGetF32(const void* record, u32 offset) {
    float v;
    std::memcpy(&v, static_cast<const u8*>(record) + offset, 4);
    return v;
}
inline void GrCmdSetF32(void* record, u32 offset, float value) {
    std::memcpy(static_cast<u8*>(record) + offset, &value, 4);
}
// Pointer fields: 8 bytes, low half first.
inline void* GrCmdGetPtr(const void* record, u32 offset) {
    return reinterpret_cast<void*>(static_cast<uptr>(LeRead64(static_cast<const u8*>(record) + offset)));
}
inline void GrCmdSetPtr(void* record, u32 offset, const void* pointer) {
    LeWrite64(static_cast<u8*>(record) + offset, static_cast<u64>(reinterpret_cast<uptr>(pointer)));
}
template <class T>
inline T* GrCmdGetPtrAs(const void* record, u32 offset) {
    return static_cast<T*>(GrCmdGetPtr(record, offset));
}
inline GrCaptureCallback GrCmdGetCaptureCallback(const void* record) {
    return reinterpret_cast<GrCaptureCallback>(
        static_cast<uptr>(LeRead64(static_cast<const u8*>(record) + GR_CAPTURE_OFS_CALLBACK_PTR)));
}
inline void GrCmdSetCaptureCallback(void* record, GrCaptureCallback callback) {
    LeWrite64(static_cast<u8*>(record) + GR_CAPTURE_OFS_CALLBACK_PTR,
              static_cast<u64>(reinterpret_cast<uptr>(callback)));
}

inline u32 GrCmdSize(const void* record) {
    return GrCmdGetU32(record, GR_CMD_OFS_SIZE);
}
inline u32 GrCmdOpcode(const void* record) {
    return GrCmdGetU32(record, GR_CMD_OFS_OPCODE);
}
// Writes the header of a record of `size` bytes.
inline void GrCmdSetHeader(void* record, u32 size, u32 opcode) {
    GrCmdSetU32(record, GR_CMD_OFS_SIZE, size);
    GrCmdSetU32(record, GR_CMD_OFS_OPCODE, opcode);
}
