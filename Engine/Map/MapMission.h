// Mission data (component 7): the camera's start position and direction and three lists of map
// points. Only the expanded form exists.
#pragma once
#include "Engine/Map/MapData.h"

inline constexpr u32 MAP_MISSION_MAGIC = 0x40010020;
inline constexpr u32 MAP_MISSION_VERSION = 10;
inline constexpr u32 MAP_MISSION_HEAD_BYTES = 29;  // magic, version, start, direction
inline constexpr u32 MAP_MISSION_POINT_BYTES = 13;  // i32 x, i32 y, i8 angle, u32 value (lists 0, 1)
inline constexpr u32 MAP_MISSION_SPOT_BYTES = 8;    // f32 x, f32 y (list 2)
// A stored angle byte of 127 is pi.
inline constexpr float MAP_MISSION_ANGLE_STEPS = 254.0f;
inline constexpr float MAP_MISSION_DEFAULT_Z = -7000.0f;

void MapMissionCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                             MapRecord* record);
u32 MapMissionImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                     const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
