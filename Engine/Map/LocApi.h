// Two lists of placed points of a map, each a ground position with a 16-bit quantity and a facing
// angle. The stored chunk packs each point in 11 bytes; the conversion widens it to the 16-byte
// loaded record. The lists are data of the map record: there is no lookup of their own.
//
// Both chunks are map-file data: each count is checked against the remaining bytes before a list
// grows or anything is written.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

// ---- Chunk format: an 8-byte head, then sub-chunks 0 and 1 in any order and number, then 255 ----
inline constexpr u32 LOC_MAGIC = 0x090923F8;
inline constexpr u32 LOC_VERSION = 0;
inline constexpr u32 LOC_HEAD_BYTES = 8;
inline constexpr u32 LOC_LISTS = 2;
inline constexpr u32 LOC_END_ID = 255;
inline constexpr u32 LOC_POINT_BYTES = 16;   // loaded: f32 x, y, value, angle
inline constexpr u32 LOC_STORED_BYTES = 11;  // stored: f32 x, y, u8 angle code, u16 value code (unaligned)
// The decoding steps are these exact floats (2 pi / 256 and 65535 / 65536 rounded to f32), so that
// a converted chunk holds the same bits whatever converted it.
inline constexpr u32 LOC_ANGLE_STEP_BITS = 0x3CC90FDB;
inline constexpr u32 LOC_VALUE_STEP_BITS = 0x3F7FFF00;
inline constexpr u32 LOC_LIST_STEP = 16;

struct LocPoint {
    float x, y;
    float value;  // 0 .. 65534
    float angle;  // radians
};

struct Locations {
    Array<LocPoint> lists[LOC_LISTS]{Array<LocPoint>(LOC_LIST_STEP), Array<LocPoint>(LOC_LIST_STEP)};
};

float LocDecodeAngle(u8 code);
float LocDecodeValue(u16 code);

Locations* LocCreate();
// Reads a loaded chunk; null when it is short or malformed.
Locations* LocImport(u32 size, const void* data);
// null is a failed check.
void LocDestroy(Locations* locations);
// Appends the loaded chunk converted from a stored one; 0 when the stored chunk is malformed (out
// may then hold a partial chunk, which the conversion discards).
u32 LocBloat(u32 size, const void* data, Array<u8>* out);

// Rows of the component table.
void LocCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 LocImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                     const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void LocDestroyHandler(u32 chunkCode, MapRecord* record);
u32 LocBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                    MapBloatContext* context, MsProgress* progress, Array<u8>* out);
