/*
 * Turns a model's transforms into one matrix per geometry section, then derives section spheres
 * and part bounds from those. A build picks a slot for each transform, writes the program and
 * fetches the bounds; once the mapped slots hold transforms, a run averages them in place. Section
 * slots come first, so a section's number is also its slot, bound and sphere index. The scratch
 * lists are shared by all combiners, so builds must not overlap.
 */
#include "Engine/Gr/GrCombiner.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr u32 NONE = 0xFFFFFFFF;
// A home key m x 2^24 - section: fewer transforms first, then the later section.
constexpr u32 KEY_UNIT = 1u << 24;
constexpr float ONE_THIRD = 0.33333334f;

// Lowest home key seen for each transform, NONE until a section uses it; meaningful only within
// one build.
Array<u32> s_best{64};
Array<GrMatrixRecord> s_saved{64};
// The map and the part offsets are worked out before the storage's size is known.
Array<u32> s_map{64};
Array<u32> s_offsets{64};

template <class T>
T* Carve(u8** cursor, u32 count) {
    static_assert(alignof(T) <= 4, "the lists are packed at 4-byte steps");
    T* first = reinterpret_cast<T*>(*cursor);
    *cursor += sizeof(T) * size_t{count};
    return first;
}

// Storage for the lists at the given lengths, replacing what c held; every list is zeroed.
void Allocate(GrCombiner* c, u32 transforms, u32 offsets, u32 sections, u32 slots, u32 length) {
    const size_t bytes = sizeof(GrMatrixRecord) * size_t{slots} +
                         (sizeof(GrBound) + sizeof(GrSphere)) * size_t{sections} +
                         sizeof(u32) * (size_t{offsets} + transforms + length);
    ASSERT_MSG(bytes <= MEM_MAX_SIZE, "GrCombiner: storage too large");
    // The old lists are lost from here on, so the source of a copy must be a different combiner.
    MemFree(c->block);
    c->block = nullptr;
    u8* at = reinterpret_cast<u8*>(c->inlineWords);
#ifdef QZ_SANITIZE
    // A block of its own, so that a step past a list's end is seen.
    constexpr size_t INLINE_BYTES = 0;
#else
    constexpr size_t INLINE_BYTES = sizeof c->inlineWords;
#endif
    if (bytes > INLINE_BYTES) at = static_cast<u8*>(c->block = MEM_ALLOC(u32(bytes), 0));
    std::memset(at, 0, bytes);
    // The lengths carved here must match the byte count above, or the last list runs past the
    // storage.
    c->slots.Place(Carve<GrMatrixRecord>(&at, slots), slots);
    c->sectionBounds.Place(Carve<GrBound>(&at, sections), sections);
    c->spheres.Place(Carve<GrSphere>(&at, sections), sections);
    c->partSectionOffsets.Place(Carve<u32>(&at, offsets), offsets);
    c->transformMap.Place(Carve<u32>(&at, transforms), transforms);
    c->instructions.Place(Carve<u32>(&at, length), length);
}

// Slot words[0] gets the mean of the slots named by the words after it. The sum is built in a
// local because the target can be one of its own sources: words 0, 0, 1 both read and replace slot
// 0.
void Combine(GrMatrixRecord* slots, const u32* words, u32 sources) {
    GrMatrixRecord out{};
    const float scale = sources == 4 ? 0.25f : sources == 3 ? ONE_THIRD : sources == 2 ? 0.5f : 1.0f;
    for (u32 f = 0; f < 12; ++f) {
        float sum = 0;
        for (u32 s = 0; s < sources; ++s) sum += slots[words[1 + s]].m[f];
        out.m[f] = sources == 1 ? sum : sum * scale;
    }
    // If one source is rotated or scaled the mean counts as such too, so a run does not take the
    // translation-only path for it.
    for (u32 s = 0; s < sources; ++s) out.flags |= slots[words[1 + s]].flags;
    slots[words[0]] = out;
}

// Executes the program -> NONE, or the position of the first instruction with a bad word.
u32 Execute(GrCombiner* c) {
    const u32 length = c->instructions.Count();
    const u32* w = c->instructions.Data();
    const u32 slotCount = c->slots.Count();
    u32 pos = 0;
    for (u32 sources = 4; sources >= 1; --sources) {
        while (true) {
            if (pos >= length) return pos;
            if (w[pos] == GR_COMBINE_END) break;
            // Stops at an instruction cut off by the program's end; the next check also catches an
            // end word inside one, as it is above the slot numbers.
            if (pos + sources >= length) return pos;
            for (u32 k = 0; k <= sources; ++k)
                if (w[pos + k] >= slotCount) return pos;
            Combine(c->slots.Data(), w + pos, sources);
            pos += sources + 1;
        }
        ++pos;
    }
    return NONE;
}

}  // namespace

u32 GrCombinerGetSections(const GrModelPart& part, const u32** outTransformCounts, const u32** outTransformIndices) {
    if (part.dynamic) {
        GrDynGeometryGetTransformMap(part.dynamic, outTransformCounts, outTransformIndices);
        return part.dynamic->sectionCount;
    }
    ASSERT_MSG(part.geoset, "GrCombiner: part without geometry");
    GrGeosetGetTransformMap(part.geoset, outTransformCounts, outTransformIndices);
    return GrGeosetGetSectionCount(part.geoset);
}

u32 GrCombinerGetTransformCount(const GrModelPart& part) {
    return part.dynamic ? part.dynamic->transformCount : GrGeosetGetTransformCount(part.geoset);
}

// Storage is replaced only after homes and lengths are known. The slots come out zeroed, so the
// transforms must be written before the next run.
void GrCombinerBuild(GrCombiner* c, u32 partCount, const GrModelPart* parts) {
    u32 transforms = 0;
    for (u32 p = 0; p < partCount; ++p) {
        const u32 t = GrCombinerGetTransformCount(parts[p]);
        transforms = t > transforms ? t : transforms;
    }
    s_map.SetCount(transforms);
    s_best.SetCount(transforms);
    for (u32 x = 0; x < transforms; ++x) s_map[x] = s_best[x] = NONE;

    s_offsets.SetCount(partCount + 1);
    // Running totals: parts of 2 and 3 sections give 0, 2, 5, and part p owns the sections from
    // entry p up to, but not including, entry p + 1.
    s_offsets[0] = 0;
    for (u32 p = 0; p < partCount; ++p) {
        const u32 *counts, *indices;
        s_offsets[p + 1] = s_offsets[p] + GrCombinerGetSections(parts[p], &counts, &indices);
    }
    const u32 sections = s_offsets[partCount];
    ASSERT_MSG(sections != 0, "GrCombiner: no sections");

    // Each transform's home: the last of its sections with the fewest transforms.
    u32 influences = 0;
    for (u32 p = 0; p < partCount; ++p) {
        const u32 *counts, *indices;
        const u32 n = GrCombinerGetSections(parts[p], &counts, &indices);
        for (u32 s = 0, at = 0; s < n; ++s) {
            const u32 i = s_offsets[p] + s;
            const u32 m = counts[s];
            ASSERT_MSG(m >= 1 && m <= GR_GEOSET_MAX_SECTION_TRANSFORMS, "GrCombiner: section transform count");
            influences += m;
            for (u32 k = 0; k < m; ++k, ++at) {
                const u32 x = indices[at];
                ASSERT_MSG(x < transforms, "GrCombiner: transform index beyond the transforms");
                // The key matches the program's order: blocks go from 4 sources down to 1 and
                // sections ascend within a block, so no section reads a transform after its home
                // slot is overwritten. Sections 3 and 5 with two transforms each give 33554429 and
                // 33554427, so 5 wins. Section numbers must stay below 2^24.
                const u32 key = m * KEY_UNIT - i;
                if (key < s_best[x]) {
                    s_best[x] = key;
                    s_map[x] = i;
                }
            }
        }
    }

    u32 next = sections, single = 0;
    for (u32 x = transforms; x-- > 0;) {
        // A key this low means a section with one transform, as two transforms give a key above
        // 2^24. That slot holds the transform itself and needs no instruction.
        if (s_best[x] <= KEY_UNIT) {
            ++single;
            continue;
        }
        // A slot can take only one transform. Of those sharing a home the lowest keeps the section
        // slot and the others move to extra slots, as does a transform that no section uses.
        bool shared = s_map[x] == NONE;
        for (u32 y = x; !shared && y-- > 0;) shared = s_map[y] == s_map[x];
        if (shared) s_map[x] = next++;
    }
    ASSERT_MSG(sections >= single && influences >= sections, "GrCombiner: inconsistent sections");
    // One target word a section and one source word an influence, less two words for each section
    // that is home to its only transform, plus four end words. One section on transforms 0 and 1
    // gives 1 + 2 - 0 + 4 = 7: end, end, 0, 0, 1, end, end.
    const u32 length = sections + influences - 2 * single + 4;

    Allocate(c, transforms, partCount + 1, sections, next, length);
    if (transforms) std::memcpy(c->transformMap.Data(), s_map.Data(), sizeof(u32) * transforms);
    std::memcpy(c->partSectionOffsets.Data(), s_offsets.Data(), sizeof(u32) * (partCount + 1));

    u32* program = c->instructions.Data();
    u32 written = 0;
    for (u32 want = 4; want >= 1; --want) {
        for (u32 p = 0; p < partCount; ++p) {
            const u32 *counts, *indices;
            const u32 n = GrCombinerGetSections(parts[p], &counts, &indices);
            for (u32 s = 0, at = 0; s < n; at += counts[s], ++s) {
                const u32 i = s_offsets[p] + s;
                if (counts[s] != want) continue;
                // With two sections on transform 0 alone, section 1 is the home and is skipped,
                // while section 0 gets the instruction 0, 1.
                if (want == 1 && s_map[indices[at]] == i) continue;
                ASSERT_MSG(written + want + 2 <= length, "GrCombiner: program length");
                program[written++] = i;
                for (u32 k = 0; k < want; ++k) program[written++] = s_map[indices[at + k]];
            }
        }
        ASSERT_MSG(written < length, "GrCombiner: program length");
        program[written++] = GR_COMBINE_END;
    }
    ASSERT_MSG(written == length, "GrCombiner: program length");

    c->dynamicBounds.Clear();
    for (u32 p = 0; p < partCount; ++p) {
        GrBound* first = &c->sectionBounds[s_offsets[p]];
        if (parts[p].dynamic) {
            GrDynGeometryCopyBound(parts[p].dynamic, first);
            // The pair is a plain pointer that runs read through, so the geometry must stay alive
            // until the combiner is rebuilt or freed.
            c->dynamicBounds.Push({parts[p].dynamic, s_offsets[p]});
        } else {
            GrGeosetSectionBounds(parts[p].geoset, first);
        }
    }
    c->dirty = 1;
}

void GrCombinerRun(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 debugId) {
    if (!c->dirty) {
        ASSERT_MSG(!c->dynamicBounds.IsEmpty(), "GrCombiner: run while clean without dynamic bounds");
    } else {
        c->dirty = 0;
        const u32 bad = Execute(c);
        // The rebuild has zeroed the slots and set dirty again, so the parts keep their earlier
        // bounds until a later run.
        if (bad != NONE) return GrCombinerReportInvalid(c, partCount, parts, bad, debugId);
    }
    for (const GrDynBoundPair& pair : c->dynamicBounds) c->sectionBounds[pair.section] = pair.geometry->bound;
    const u32 sections = c->spheres.Count();
    ASSERT_MSG(sections != 0 && sections == c->sectionBounds.Count(), "GrCombiner: sphere count");
    for (u32 i = sections; i-- > 0;) {
        const GrMatrixRecord& m = c->slots[i];
        const GrBound& b = c->sectionBounds[i];
        GrSphere& s = c->spheres[i];
        if (m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
            const Vec3 centre = GrMatrixTransformPoint(m, Vec3{b.x, b.y, b.z});
            // The radius grows by the matrix's largest scale: 2 at scale 3 becomes 6.
            s = {centre.x, centre.y, centre.z, b.radius * GrMatrixMaxScale(m)};
        } else {
            s = {b.x + m.m[3], b.y + m.m[7], b.z + m.m[11], b.radius};
        }
    }
    for (u32 p = 0; p < partCount; ++p) {
        const u32 a = c->partSectionOffsets[p], end = c->partSectionOffsets[p + 1];
        const GrMatrixRecord& m = c->slots[a];
        // A lone section that is only moved keeps its own bound, shifted by the translation;
        // otherwise the bound is made from the section spheres.
        if (end - a == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            GrBound b = c->sectionBounds[a];
            b.x += m.m[3];
            b.y += m.m[7];
            b.z += m.m[11];
            parts[p].bounds = b;
        } else {
            GrBoundFromSpheres(&parts[p].bounds, end - a, &c->spheres[a]);
        }
    }
}

// The list is ordered by transform, not by slot, so it can be restored after a rebuild has changed
// the map.
const Array<GrMatrixRecord>& GrCombinerSaveTransforms(const GrCombiner* c) {
    s_saved.SetCount(c->transformMap.Count());
    for (u32 i = 0; i < c->transformMap.Count(); ++i) s_saved[i] = c->slots[c->transformMap[i]];
    return s_saved;
}

// Transforms beyond the saved count keep what their slots hold. Section slots may now hold inputs
// instead of means, so the program has to run again.
void GrCombinerRestoreTransforms(GrCombiner* c, const GrMatrixRecord* saved, u32 count) {
    const u32 n = count < c->transformMap.Count() ? count : c->transformMap.Count();
    for (u32 i = 0; i < n; ++i) c->slots[c->transformMap[i]] = saved[i];
    c->dirty = 1;
}

void GrCombinerReportInvalid(GrCombiner* c, u32 partCount, const GrModelPart* parts, u32 position, u32 debugId) {
    const u32 length = c->instructions.Count();
    LogPrintA(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position, length, debugId);
    constexpr u32 SHOWN = 8;
    char line[64 + SHOWN * 9];
    const bool all = length < SHOWN;
    int used = std::snprintf(line, sizeof line, "%s", all ? "GrCombiner: All instructions: " : "GrCombiner: Instructions: ");
    // Position 5 of 20 shows words 5 to 12. A longer program that ran out of words has its
    // position at the length and shows none.
    const u32 from = all ? 0 : position;
    const u32 to = all ? length : (position + SHOWN < length ? position + SHOWN : length);
    for (u32 i = from; i < to && used > 0 && size_t(used) < sizeof line; ++i)
        used += std::snprintf(line + used, sizeof line - size_t(used), "%08x ", c->instructions[i]);
    LogPrintA(2, "%s", line);
    // Must come after the logging, because it replaces the words being shown.
    GrCombinerBuild(c, partCount, parts);
}

// Lists may point into their combiner's inline words, so they are placed anew in c's own storage
// and only their contents are copied. Both combiners then refer to the same dynamic geometry.
void GrCombinerCopy(GrCombiner* c, const GrCombiner& from) {
    Allocate(c, from.transformMap.Count(), from.partSectionOffsets.Count(), from.sectionBounds.Count(),
             from.slots.Count(), from.instructions.Count());
    const auto copy = [](auto& to, const auto& list) {
        if (!list.IsEmpty()) std::memcpy(to.Data(), list.Data(), sizeof(*list.Data()) * list.Count());
    };
    copy(c->slots, from.slots);
    copy(c->sectionBounds, from.sectionBounds);
    copy(c->spheres, from.spheres);
    copy(c->partSectionOffsets, from.partSectionOffsets);
    copy(c->transformMap, from.transformMap);
    copy(c->instructions, from.instructions);
    c->dynamicBounds.Clear();
    c->dynamicBounds.Append(from.dynamicBounds.Data(), from.dynamicBounds.Count());
    c->dirty = from.dirty;
}

void GrCombinerFree(GrCombiner* c) {
    c->dynamicBounds.Free();
    MemFree(c->block);
    c->block = nullptr;
    // Emptying the lists leaves none pointing into the freed block, and the combiner can be built
    // again.
    c->sectionBounds.Place(nullptr, 0);
    c->partSectionOffsets.Place(nullptr, 0);
    c->slots.Place(nullptr, 0);
    c->spheres.Place(nullptr, 0);
    c->instructions.Place(nullptr, 0);
    c->transformMap.Place(nullptr, 0);
}

GrCombiner::~GrCombiner() {
    MemFree(block);
}

// There are no sections, so this serves saving and restoring; a run would assert on the sphere
// count.
void GrCombinerSetTransformsForTest(GrCombiner* c, u32 count) {
    Allocate(c, count, 0, 0, count, 0);
    for (u32 i = 0; i < count; ++i) c->transformMap[i] = i;
}

// Also ends the life of the list returned by the last save.
void GrCombinerResetScratchForTest() {
    s_best.Free();
    s_saved.Free();
    s_map.Free();
    s_offsets.Free();
}
