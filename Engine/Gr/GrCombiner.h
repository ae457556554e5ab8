// A model's combiner: one matrix slot per geometry section (plus slots for transforms that own no
// section), a map from transform to slot, and a small program that fills each section slot driven
// by several transforms with their mean. It also keeps the sections' model-space bounds, their
// world spheres and the parts' world bounds.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFixedList.h"
#include "Engine/Gr/GrMatrix.h"

struct GrModelPart;
class CGrDynGeometry;

// Ends each of the program's four blocks.
inline constexpr u32 GR_COMBINE_END = 0xFFFFFFFF;

// Dynamic geometry whose current bound is copied into one section bound at every run.
struct GrDynBoundPair {
    CGrDynGeometry* geometry;
    u32 section;
};

// Models are made and dropped by the thousand (impacts, effects): every list of one lives in one
// storage block, inside the combiner when it is as small as a one-section model's.
struct GrCombiner {
    GrCombiner() = default;
    GrCombiner(const GrCombiner&) = delete;
    GrCombiner& operator=(const GrCombiner&) = delete;
    ~GrCombiner();

    Array<GrDynBoundPair> dynamicBounds{4};
    GrFixedList<GrBound> sectionBounds;
    u32 dirty = 0;
    GrFixedList<u32> partSectionOffsets;
    GrFixedList<GrMatrixRecord> slots;
    GrFixedList<GrSphere> spheres;
    GrFixedList<u32> instructions;
    GrFixedList<u32> transformMap;
    // The heap block, or null while the lists fit the inline words.
    void* block = nullptr;
    u32 inlineWords[32];
};

// Builds slots, map, program and bounds from the parts' geometry; marks the combiner dirty.
void GrCombinerBuild(GrCombiner* c, u32 partCount, const GrModelPart* parts);
// Runs the program when dirty (else the combiner must have dynamic bounds), then refreshes the
// dynamic bounds, the section spheres and the parts' bounds.
void GrCombinerRun(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 debugId);
// The part's sections: their count, one transform count each and the flat transform indices.
u32 GrCombinerGetSections(const GrModelPart& part, const u32** outTransformCounts, const u32** outTransformIndices);
// The transform count of the part's geometry.
u32 GrCombinerGetTransformCount(const GrModelPart& part);
// Copies every transform out into a process-wide list (valid until the next save).
const Array<GrMatrixRecord>& GrCombinerSaveTransforms(const GrCombiner* c);
// Puts back the first min(count, transform count) saved transforms; marks the combiner dirty.
void GrCombinerRestoreTransforms(GrCombiner* c, const GrMatrixRecord* saved, u32 count);
// Logs the bad word's place and the words from it, then rebuilds.
void GrCombinerReportInvalid(GrCombiner* c, u32 partCount, const GrModelPart* parts, u32 position, u32 debugId);
// The same lists and dirty flag as `from` (built); c must be free.
void GrCombinerCopy(GrCombiner* c, const GrCombiner& from);
void GrCombinerFree(GrCombiner* c);
// Tests: transforms alone for a hand-filled model, transform i in slot i (zeroed).
void GrCombinerSetTransformsForTest(GrCombiner* c, u32 count);
// Tests: frees the process-wide scratch lists (home keys, saved transforms).
void GrCombinerResetScratchForTest();
