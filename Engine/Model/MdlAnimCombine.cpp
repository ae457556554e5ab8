/*
 * Merges the sequence records of several model files into one list, gathers their variables into
 * one table, and writes both, with the sound events, as little-endian bytes. The merge comes
 * first; gathering then changes each kept record's variable range in place, so it has to run
 * before the records are written. A merged record names its file by position in the source array,
 * so all three steps need the same array in the same order. Sound events are matched afterwards
 * against written records that are sorted by id.
 */
#include "Engine/Model/MdlAnimCombine.h"

#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlFile.h"

namespace {

void Put8(Array<u8>* out, u32 v) {
    const u8 b = u8(v);
    out->Append(&b, 1);
}
void Put16(Array<u8>* out, u32 v) {
    u8 b[2];
    LeWrite16(b, u16(v));
    out->Append(b, 2);
}
void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}

}  // namespace

std::vector<MdlAnimMergeRecord> MdlAnimMergeSequences(const MdlAnimSource* sources, u32 count) {
    std::vector<MdlAnimMergeRecord> all;
    for (u32 r = 0; r < count; ++r) {
        const MdlAnimSource& s = sources[r];
        for (u32 i = 0; i < s.sequenceCount; ++i) {
            // The offset is worked out in 64 bits so that a large sequence count cannot wrap it.
            const u8* q = s.sequences + u64{i} * MDL_SEQUENCE_BYTES;
            // Borrowed in turn: its own file is in the list.
            if (q[MDL_SEQUENCE_OFF_SOURCE] != 0) continue;
            const u32 id = LeRead32(q + MDL_SEQUENCE_OFF_ID);
            if (id == 0) {
                LogPrintA(2, "MdlBloat: sequence id 0 dropped (source %u)", s.number);
                continue;
            }
            all.push_back({r, id, LeRead32(q + MDL_SEQUENCE_OFF_START), LeRead32(q + MDL_SEQUENCE_OFF_END),
                           LeRead32(q + MDL_SEQUENCE_OFF_EXTRA), LeRead32(q + MDL_SEQUENCE_OFF_LOOP_START),
                           q[MDL_SEQUENCE_OFF_FIRST_VARIABLE], q[MDL_SEQUENCE_OFF_END_VARIABLE]});
        }
    }
    // The stable sort keeps records of equal id and source in file order, and a sound event's
    // sub-index counts along that order.
    std::stable_sort(all.begin(), all.end(), [](const MdlAnimMergeRecord& a, const MdlAnimMergeRecord& b) {
        return a.id != b.id ? a.id < b.id : a.source < b.source;
    });
    // The first record of each run of one id has the lowest source, and it decides which records
    // stay. With (id, source) pairs (5,0), (5,0), (5,2), (9,1), both records of source 0 and the
    // one of source 1 are kept, and (5,2) goes.
    std::vector<MdlAnimMergeRecord> kept;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j].id == all[i].id) {
            if (all[j].source == all[i].source) kept.push_back(all[j]);
            ++j;
        }
        i = j;
    }
    // The list is sorted by now, so the cut takes the highest ids.
    if (kept.size() > MDL_MERGED_SEQUENCES_MAX) {
        LogPrintA(2, "skeleton exceeds maximum sequences after combination");
        kept.resize(MDL_MERGED_SEQUENCES_MAX);
    }
    return kept;
}

u32 MdlAnimGatherVariables(const MdlAnimSource* sources, std::vector<MdlAnimMergeRecord>* merged, Array<u8>* out) {
    std::vector<u32> values;
    std::vector<u8> keys;
    bool full = false;
    for (MdlAnimMergeRecord& m : *merged) {
        const MdlAnimSource& s = sources[m.source];
        const u32 first = m.firstVariable, end = m.endVariable;
        // A reversed, empty or overlong range counts as no variables: first 3 and end 6 in a table
        // of 5 gives 0.
        const u32 n = end > first && end <= s.variableCount ? end - first : 0;
        // Once set, full stays set: with 250 values held, a record of 10 trips it, and a later
        // record of 2 gets none either, though it would fit.
        if (values.size() + n > MDL_MERGED_VARIABLES_MAX) {
            if (!full) LogPrintA(2, "MdlBloat: skeleton exceeds maximum sequence variables after combination");
            full = true;
        }
        // The new range starts where the table ends now. A record without variables gets first
        // equal to end, and both stay within 255, so they fit their bytes.
        m.firstVariable = u32(values.size());
        if (full) {
            m.endVariable = m.firstVariable;
            continue;
        }
        for (u32 v = first; v < first + n; ++v) {
            values.push_back(LeRead32(s.values + u64{v} * 4));
            keys.push_back(s.keys[v]);
        }
        m.endVariable = u32(values.size());
    }
    // The keys follow all the values, so the key of variable v lies at 4 * count + v.
    for (u32 v : values) Put32(out, v);
    if (!keys.empty()) out->Append(keys.data(), u32(keys.size()));
    return u32(values.size());
}

void MdlAnimRewriteSequences(const MdlAnimSource* sources, const std::vector<MdlAnimMergeRecord>& merged,
                             Array<u8>* out) {
    for (const MdlAnimMergeRecord& m : merged) {
        ASSERT(sources[m.source].number <= 255);
        // The field order is the record layout that MdlAnimMergeSequences reads back by offset: 1
        // + 4 + 4 + 4 + 1 + 1 + 4 + 4 = 23 bytes.
        Put8(out, sources[m.source].number);
        Put32(out, m.id);
        Put32(out, m.start);
        Put32(out, m.end);
        Put8(out, m.firstVariable);
        Put8(out, m.endVariable);
        Put32(out, m.loopStart);
        Put32(out, m.extra);
    }
}

u32 MdlAnimResolveSounds(u32 fileId, const u8* sequences, u32 sequenceCount, const std::vector<MdlSoundEvent>& events,
                         const u8* table, u32 tableCount, Array<u8>* out) {
    auto idAt = [&](u32 i) { return LeRead32(sequences + u64{i} * MDL_SEQUENCE_BYTES + MDL_SEQUENCE_OFF_ID); };
    struct Resolved {
        u32 index;
        MdlSoundEvent event;
    };
    std::vector<Resolved> resolved;
    for (const MdlSoundEvent& e : events) {
        // The index given here is above every u16 index, so these events sort behind those of real
        // sequences.
        if (e.sequenceId == MDL_SOUND_ANY_SEQUENCE) {
            Resolved r{MDL_SOUND_ANY_INDEX, e};
            r.event.time = 0;
            resolved.push_back(r);
            continue;
        }
        // Finds the first record of the id; its variants follow directly. With ids 4, 7, 7, 9, an
        // event for 7 with sub-index 1 starts at 1 and lands on 2; sub-index 2 lands on the 9 and
        // is dropped.
        u32 lo = 0, hi = sequenceCount;
        while (lo < hi) {
            const u32 mid = lo + (hi - lo) / 2;
            if (idAt(mid) < e.sequenceId)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The 64-bit sum keeps a huge sub-index from wrapping back into the list.
        const u64 at = u64{lo} + e.subIndex;
        if (at < sequenceCount && idAt(u32(at)) == e.sequenceId) {
            resolved.push_back({u32(at), e});
            continue;
        }
        LogPrintA(2, "Model (%#08x): Sound effect missing sequence %u:%u", fileId, e.sequenceId, e.subIndex);
    }
    std::stable_sort(resolved.begin(), resolved.end(), [](const Resolved& a, const Resolved& b) {
        return a.index != b.index ? a.index < b.index : a.event.time < b.event.time;
    });
    for (const Resolved& r : resolved) Put32(out, r.index);
    for (const Resolved& r : resolved) {
        Put32(out, u32(r.event.time));
        Put32(out, r.event.soundName);
        Put32(out, r.event.parameter);
        for (i16 p : r.event.position) Put16(out, u16(p));
    }
    if (tableCount) out->Append(table, tableCount * MDL_SOUND_TABLE_BYTES);
    return u32(resolved.size());
}
