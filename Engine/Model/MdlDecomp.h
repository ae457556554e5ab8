// The decoders of the stored model form: delta-coded key times and rotation words, packed normals,
// Euler-delta rotations turned into quaternions, and the checksum that failure reports carry.
// Stored models come from the file servers: every decoder is bounded by its end pointer and
// answers a failure, never a failed check. No decoder keeps state between calls.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// One key time after the two before it (a the previous, b the one before; both 0 before the
// first key): 2a - b plus or minus a magnitude of up to 32 bits in 1 to 5 bytes. Bit 6 of the
// first byte adds. Advances *cursor. False when no byte is left (silently), when the code runs
// past end or its fifth byte is 32 or more ("parse error lvl(0..4)"), or when the time would fall
// below a ("decomp error", then lvl(5)).
bool ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32 a, u32 b, u32* out);

// One rotation word after the previous word p: a magnitude of up to 16 bits in 1 to 3 bytes,
// subtracted when bit 6 of the first byte is set, the result wrapping to 16 bits. False with
// "parse error lvl(0..3)" when the code runs past end or its third byte is above 7.
bool ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16 p, u16* out);

// A normal packed as two words: x from a, y from the low 15 bits of b, z positive unless bit 15
// of b. False when the decoded vector is not of unit length within MDL_NORMAL_TOLERANCE.
inline constexpr float MDL_NORMAL_TOLERANCE = 0.14f;
bool MdlUnpackNormal(u16 a, u16 b, float out[3]);

// The unit quaternion (x, y, z, w) of the Euler words (each word × 2π/65535 − π): the rotation
// Rx · Ry · Rz of row vectors. False when the result is not unit within MDL_QUAT_TOLERANCE.
inline constexpr float MDL_QUAT_TOLERANCE = 0.1f;
bool MdlEulerWordsToQuat(u16 wx, u16 wy, u16 wz, float q[4]);

// Keeps a key on the previous key's side so that blending takes the short way: the first key
// (prev null) is negated when its w is negative, a later one when its dot product with prev is.
void MdlQuatKeepSign(const float* prev, float q[4]);

// The checksum of a stored chunk's bytes in failure reports.
inline constexpr u32 MDL_CHECKSUM_START = 0xA20B56F5;
u32 MdlDecompChecksum(const void* data, u32 size);

// "Model Decomp failed on '%S' chunk %u size %u flags %x" and "checksum %x" at level 2, the model
// named by its file id.
void MdlDecompReportFailure(u32 fileId, u32 chunkId, const void* chunk, u32 size, u32 flags);

// ---- The plain chunk conversions. Each appends its bloated chunk to out and answers false, with
// out emptied, when the stored chunk breaks its layout. A null chunk is an absent (or empty) one.

// 3003, 3004, 3008, 3009: the version word 1, then the list, which is kept without the word.
// Absent gives nothing.
bool MdlDecompNameList(const void* chunk, u32 size, Array<u8>* out);
// 3006: the version word 1 and the payload, kept whole. Absent gives nothing.
bool MdlDecompPayload(const void* chunk, u32 size, Array<u8>* out);
// 3002: version 2, n, n 16-byte shapes; bytes after the shapes are dropped. Absent gives nothing.
bool MdlDecompCollisionShapes(const void* chunk, u32 size, Array<u8>* out);
// 3007: version 1, n (non-zero), n records {u32, u32 k, k × 16 bytes}; bytes after the last record
// are dropped. Fewer than 5 bytes give nothing.
bool MdlDecompCollisionRecords(const void* chunk, u32 size, Array<u8>* out);
// 4012: version 1, the model flags word of the stored model data and the collision word of its
// animation data.
void MdlDecompCollisionFlags(u32 modelFlags, u32 collisionWord, Array<u8>* out);
// 4007: version 1, the count and the 16-byte bound records (the caller checked that they are
// there); nothing for no records.
void MdlDecompCollisionBounds(const void* records, u32 count, Array<u8>* out);
