// A model's combiner: one matrix slot per geometry section (plus slots for transforms that own no
// section), a map from transform to slot, and a small program that fills each section slot driven
// by several transforms with their mean. It also keeps the sections' model-space bounds, their
// world spheres and the parts' world bounds.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrBound.h"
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

struct GrCombiner {
    Array<GrDynBoundPair> dynamicBounds{4};
    Array<GrBound> sectionBounds{8};
    u32 dirty = 0;
    Array<u32> partSectionOffsets{8};
    Array<GrMatrixRecord> slots{8};
    Array<GrSphere> spheres{8};
    Array<u32> instructions{16};
    Array<u32> transformMap{8};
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
void GrCombinerFree(GrCombiner* c);
// Tests: frees the process-wide scratch lists (home keys, saved transforms).
void GrCombinerResetScratchForTest();
