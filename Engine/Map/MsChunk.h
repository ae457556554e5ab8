// Map chunk ids and the sub-chunk records inside a component's chunk. The chunk code is the mode:
// stored maps ("Stripped") carry bare one-byte ids whose bodies the component's own format sizes;
// editor and expanded maps ("Raw", "Bloated") carry a u32 size after the id.
//
// Every reader checks what remains before it reads: component chunks are downloaded content.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// ---- Chunk ids: component in bits 0..23, Dependencies in bit 24, code in bits 28..31 -------------
inline constexpr u32 MAP_CHUNK_COMPONENT_MAX = 0xFFFFFF;
inline constexpr u32 MAP_CHUNK_CODE_MAX = 15;
inline constexpr u32 MAP_CHUNK_DEPENDENCIES = 1u << 24;
inline constexpr u32 MAP_CHUNK_CODE_SHIFT = 28;

enum : u32 {
    MAP_CODE_RAW = 0,
    MAP_CODE_STRIPPED = 1,
    MAP_CODE_BLOATED = 2,
};

u32 MapChunkId(u32 component, u32 code);
u32 MapChunkIdDependencies(u32 component, u32 code);

// ---- Sub-chunks -------------------------------------------------------------------------------
inline constexpr u32 MS_CHUNK_ID_LIMIT = 256;
inline constexpr u32 MS_CHUNK_HEAD_BYTES = 5;  // u8 id, u32 size (modes 0 and 2)

// 1 when a sub-chunk with this id starts at *cursor and (modes 0, 2) its body fits before end;
// the cursor then stands at the body. A wrong id has still moved the cursor past the header.
u32 MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 id, u32* sizeOut);
// As MsChunkRead, storing whatever id it finds.
u32 MsChunkReadAny(u32 mode, const u8** cursor, const u8* end, u32* idOut, u32* sizeOut);
// Modes 0 and 2: past header and body; 0 when that leaves the chunk (the cursor then stops at end).
u32 MsChunkSkip(u32 mode, const u8** cursor, const u8* end);
// Appends the header; sizePosOut gets the offset of the size field for MsChunkWriteEnd.
void MsChunkWriteBegin(u32 mode, u32 id, u32 sizeValue, u32* sizePosOut, Array<u8>* out);
// Stores the bytes appended after the size field as the size.
void MsChunkWriteEnd(u32 mode, u32 sizePos, Array<u8>* out);
