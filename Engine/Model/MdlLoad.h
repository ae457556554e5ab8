// Parsing bloated model streams: the conversions of stored codes into the renderer's codes that
// both readers apply, the derived values of the animation data, and the two readers.
#pragma once
#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlRecord.h"

// Render flags byte of a part → its render word and part word.
void MdlConvertRenderFlags(u32 byte, u32* render, u32* part);

// Stored stage flags (16 bits) → stage flags, bit by bit, then the five cancellation rules in order.
u32 MdlConvertStageFlags(u32 stored);

// Material sort order (low 7 bits of the part byte), texture op and obstacle type; unknown values
// become 0 with a debug trace line.
u32 MdlConvertSortOrder(u32 stored);
u32 MdlConvertTextureOp(u32 stored);
u32 MdlConvertObstacleType(u32 stored);

// Texture blit id of a stage byte: the low 5 bits by the table with bit 0x20 carried; a result of 5
// stands only on a stage whose texture number has bit 7 (textureFlag), else it becomes 6. An
// unknown id becomes 6 without the carried bit (and a debug trace line).
u32 MdlConvertBlitId(u32 stored, bool textureFlag);

// Seconds → model ticks: the double product with 100000, truncated toward zero. NaN gives 0 and
// values beyond the i32 range are clamped to it first.
i32 ModelSecondsToTicks(float seconds);

// The animation data's impostor distance: the header value when above 0, else derived from the
// first two values of bound set 0 and kept within 3000-16000.
float MdlImpostorDistance(float header, float x0, float y0);

// ---- The parse of a bloated model stream into the shared records (MdlRecord.h).
// Bloated streams are outside input: the chunk is walked and checked whole (MdlFile.h, then every
// index later steps trust) before anything is copied, so a refused chunk leaves nothing behind.

// Name list chunk id of the file into *out (replacing it): count 0 and no table when the chunk is
// absent, shorter than 4 bytes or a string runs past its end.
void MdlReadNameList(HRiff riff, u32 id, ModelNameTable* out);

// Chunk 4000 into the model data, whose name tables are read already: 0, also for an empty chunk
// (the record unchanged), or the code of the first rule broken (nothing changed).
u32 MdlReadDataChunk(CModelData* data, const void* chunk, u32 size);
// Chunk 4001 into the animation data, whose name tables are read already; bytes after the last
// section are left unread.
u32 MdlReadAnimChunk(CModelAnim* anim, const void* chunk, u32 size);

// Points the model data at the parts of its emitter block (emitters, shapes, typed records, type
// codes) by its counts, and sorts the shapes, taken in emitter order as each emitter's count says,
// by their key (equal keys in emitter order), filling the owner and rank arrays. The counts must
// fit the block, add up to the shape count and stay within MDL_EMITTER_COUNT_MAX.
void MdlIndexEmitterBlock(CModelData* data);

// Name lists 4005 and 4013 and chunk 4000. On a failure the line "Model: load failed on '%S' (%u)"
// is logged and the record cleared; whatever the result, flag 0x40 marks a name that is a path.
u32 ModelDataLoad(CModelData* data, HRiff riff, const char16_t* name);

// Opens the animation data of a borrowed source by its (full) name, or null. The record is the
// opener's: the load adds the reference it keeps.
using ModelAnimOpenProc = CModelAnim* (*)(const char16_t* name, void* user);

// Name lists 4006, 4008 and 4014 and chunk 4001, then each borrowed source through open (a null
// open opens nothing). On a failure the line is logged and the record cleared (bound sets
// (36, 72, 0)). A source that does not open, has no sequences, is this record or one whose load is
// in progress, or has another bone count or model signature, logs code 2 for this model, leaves
// the source to its opener, clears the record and gives 4.
u32 ModelAnimLoad(CModelAnim* anim, const char16_t* name, HRiff riff, ModelAnimOpenProc open, void* user);
