// Stored skeleton and animation (chunk 3001) into the bloated animation data (chunk 4001): key
// times and rotations decoded, records widened, sections put in the order the reader walks, and
// the sequences of the borrowed sources merged in.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"

namespace {

// A chunk shorter than this counts as holding no animation: MdlBloatAnimation succeeds and writes
// nothing.
constexpr u32 STORED_EMPTY_BELOW = 5;
// The last six bytes are three 16-bit key counts, at offsets 16, 18 and 20.
constexpr u32 STORED_BONE_HEAD_BYTES = 22;
constexpr u32 STORED_SEQUENCE_BYTES = 22;
constexpr u32 STORED_TEXTURE_ANIM_HEAD_BYTES = 24;
// Time, sequence id and parameter take 12 bytes, sub-index and sound name one each, and the
// position 6, which makes 20. The wide form spends one more byte on the sub-index.
constexpr u32 STORED_SOUND_EVENT_BYTES = 20, STORED_WIDE_SOUND_EVENT_BYTES = 21;
// Bit 16 of the stored sound count word: events carry a 16-bit sub-index.
constexpr u32 SOUND_WIDE_FLAG = 0x10000, SOUND_COUNT_MASK = 0xFFFF;
constexpr u32 U16_MAX = 0xFFFF, U8_MAX = 0xFF;

// Stored section flags of chunk 3001.
enum : u32 {
    SEC_LINKS = 0x08,
    SEC_BONES = 0x10,
    SEC_TEXTURE_ANIMS = 0x20,
    SEC_TRACKS_80 = 0x40,
    SEC_VISIBILITY = 0x80,
    SEC_VARIABLES = 0x100,
    SEC_SOUNDS = 0x200,
    SEC_TRACKS_84 = 0x400,
    SEC_TRACKS_85 = 0x800,
    SEC_TRACKS_87 = 0x1000,
    SEC_TRACKS_86 = 0x2000,
    SEC_DEFORMERS = 0x4000,
    SEC_EVENTS = 0x8000,
};

void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}

// Takes a 64-bit length so that callers can pass a 32-bit count times a record size without
// wrapping. The length is checked before it is narrowed, and a length beyond the chunk sets the
// reader's error and appends nothing.
bool Copy(LeReader* r, u64 n, Array<u8>* out) {
    if (n > r->Remaining()) return r->error = true, false;
    const u8* p = r->Take(size_t(n));
    if (n) out->Append(p, u32(n));
    return true;
}

// n delta-coded times; each never before the one it follows.
bool Times(LeReader* r, u32 n, Array<u8>* out) {
    // a is the latest time and b the one before it, the two values the next decode builds on. For
    // times 10, 20 and 30 the third decode gets a = 20 and b = 10. Both restart at 0 for each
    // list, so lists decode independently.
    u32 a = 0, b = 0;
    for (u32 i = 0; i < n; ++i) {
        const u8* cursor = r->pos;
        u32 t = 0;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(&cursor, r->end, a, b, &t)) return false;
        r->pos = cursor;
        Put32(out, t);
        b = a;
        a = t;
    }
    return true;
}

// Each key is stored as three variable-length deltas, each against the same word of the previous
// key, and comes out as a quaternion of four floats, 16 bytes. The words start at 0 for every
// list, so a key cannot be decoded without those before it.
bool Rotations(LeReader* r, u32 n, Array<u8>* out) {
    u16 words[3] = {0, 0, 0};
    float prev[4] = {};
    for (u32 i = 0; i < n; ++i) {
        for (u16& w : words) {
            const u8* cursor = r->pos;
            if (!ExpandSignedDeltaVLEToWord(&cursor, r->end, w, &w)) return false;
            r->pos = cursor;
        }
        float q[4];
        if (!MdlEulerWordsToQuat(words[0], words[1], words[2], q)) return false;
        // q and -q are the same rotation, so the previous key's quaternion is handed in to settle
        // the sign. The first key has no predecessor and passes null.
        MdlQuatKeepSign(i ? prev : nullptr, q);
        for (float f : q) {
            u8 b[4];
            LeWriteF32(b, f);
            out->Append(b, 4);
        }
        std::memcpy(prev, q, sizeof prev);
    }
    return true;
}

// Splits each stored bone over two buffers, because the output holds the records of all bones
// first and their key blocks after them, while the chunk has each head directly followed by its
// keys.
bool Bones(LeReader* r, u8* header, Array<u8>* records, Array<u8>* keys) {
    const u32 n = r->U32(), set = r->U32();
    // Every stored bone takes its head at least.
    if (r->error || u64{n} * STORED_BONE_HEAD_BYTES > r->Remaining()) return false;
    LeWrite32(header + MDL_ANIM_OFF_BONES, n);
    LeWrite32(header + MDL_ANIM_OFF_BONE_SET, set);
    for (u32 i = 0; i < n; ++i) {
        // The heads were counted in, but the keys before this one may have used the bytes.
        const u8* head = r->Take(STORED_BONE_HEAD_BYTES);
        if (!head) return false;
        records->Append(head, MDL_BONE_BYTES);
        const u32 nT = LeRead16(head + 16), nR = LeRead16(head + 18), nS = LeRead16(head + 20);
        keys->Append(head + MDL_BONE_BYTES, MDL_BONE_KEYS_HEAD_BYTES);
        // Each of the three key lists has all its times first and then all its values. With nT =
        // 2, two decoded times give 8 output bytes, followed by 2 * MDL_TRANSLATION_BYTES copied
        // unchanged. Rotations are the one value kind that is decoded.
        if (!Times(r, nT, keys) || !Copy(r, u64{nT} * MDL_TRANSLATION_BYTES, keys)) return false;
        if (!Times(r, nR, keys) || !Rotations(r, nR, keys)) return false;
        if (!Times(r, nS, keys) || !Copy(r, u64{nS} * MDL_SCALE_BYTES, keys)) return false;
    }
    return true;
}

bool TextureAnims(LeReader* r, u8* header, Array<u8>* out) {
    const u32 n = r->U32(), word = r->U32();
    if (r->error || u64{n} * STORED_TEXTURE_ANIM_HEAD_BYTES > r->Remaining()) return false;
    LeWrite32(header + MDL_ANIM_OFF_TEXTURE_ANIMS, n);
    LeWrite32(header + MDL_ANIM_OFF_TEXTURE_ANIM_WORD, word);
    // Key blocks collect here while the fixed records go straight to out, and are appended after
    // the loop, so that all n records come before the first block.
    Array<u8> blocks(256);
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(STORED_TEXTURE_ANIM_HEAD_BYTES);
        if (!head) return false;
        out->Append(head, MDL_TEXTURE_ANIM_BYTES);
        // Two key lists per animation, both with 12-byte values: n1 = 3 puts 12 bytes of times and
        // 36 bytes of values into the block.
        const u32 n1 = LeRead16(head + 20), n2 = LeRead16(head + 22);
        blocks.Append(head + MDL_TEXTURE_ANIM_BYTES, MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES);
        if (!Times(r, n1, &blocks) || !Copy(r, u64{n1} * 12, &blocks)) return false;
        if (!Times(r, n2, &blocks) || !Copy(r, u64{n2} * 12, &blocks)) return false;
    }
    if (blocks.Count()) out->Append(blocks.Data(), blocks.Count());
    return true;
}

// Keyed tracks {id, k, k times, k values} copied whole; the count must fit its header field.
bool Tracks(LeReader* r, u32 valueBytes, u32 limit, u32* count, Array<u8>* out) {
    // n is not checked against the bytes left. Too large a count ends at the first head that Take
    // cannot supply, which fails the conversion.
    const u32 n = r->U32();
    if (r->error || n > limit) return false;
    *count = n;
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(MDL_TRACK_HEAD_BYTES);
        if (!head) return false;
        out->Append(head, MDL_TRACK_HEAD_BYTES);
        // Times here are plain 32-bit words, not deltas, so a track is copied in one piece without
        // padding: 3 keys take 24 bytes with 4-byte values and 15 bytes with 1-byte values.
        if (!Copy(r, u64{LeRead32(head + 4)} * (4 + valueBytes), out)) return false;
    }
    return true;
}

bool Deformers(LeReader* r, u32* count, Array<u8>* out) {
    const u32 n = r->U32();
    // The caller stores the count in a 16-bit header field, so a larger one is refused instead of
    // being cut.
    if (r->error || n > U16_MAX) return false;
    *count = n;
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(MDL_DEFORMER_HEAD_BYTES);
        if (!head) return false;
        out->Append(head, MDL_DEFORMER_HEAD_BYTES);
        if (!Copy(r, u64{LeRead32(head + MDL_DEFORMER_OFF_TARGETS)} * 4, out)) return false;
    }
    return true;
}

bool Visibility(LeReader* r, u32* count, Array<u8>* out) {
    const u32 n = r->U32();
    // The header field for this count is 32 bits wide, so it needs no limit; the limit below
    // applies to the keys of a single track.
    if (r->error) return false;
    *count = n;
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(MDL_VIS_TRACK_HEAD_BYTES);
        if (!head) return false;
        const u32 keys = LeRead32(head + MDL_VIS_TRACK_OFF_KEYS);
        if (keys > MDL_VIS_KEYS_MAX) return false;
        out->Append(head, MDL_VIS_TRACK_HEAD_BYTES);
        if (!Copy(r, u64{keys} * 4, out)) return false;
    }
    return true;
}

// Reads events into a list instead of output bytes, because they are resolved only once the final
// sequences are known. The table pointer leads into the chunk, so the chunk must stay held until
// then.
bool Sounds(LeReader* r, std::vector<MdlSoundEvent>* events, const u8** table, u32* tableCount) {
    const u32 word = r->U32();
    *tableCount = r->U32();
    // The low half is the count and bit 16 picks the form: 0x10003 means 3 wide events, 63 bytes
    // in all.
    const u32 n = word & SOUND_COUNT_MASK;
    const bool wide = (word & SOUND_WIDE_FLAG) != 0;
    const u32 bytes = wide ? STORED_WIDE_SOUND_EVENT_BYTES : STORED_SOUND_EVENT_BYTES;
    // Covers every event at once, so the reads in the loop cannot run short.
    if (r->error || u64{n} * bytes > r->Remaining()) return false;
    for (u32 i = 0; i < n; ++i) {
        MdlSoundEvent e{};
        e.time = i32(r->U32());
        e.sequenceId = r->U32();
        e.subIndex = wide ? r->U16() : r->U8();
        e.soundName = r->U8();
        e.parameter = r->U32();
        for (i16& p : e.position) p = i16(r->U16());
        events->push_back(e);
    }
    if (u64{*tableCount} * MDL_SOUND_TABLE_BYTES > r->Remaining()) return false;
    *table = r->Take(size_t(*tableCount) * MDL_SOUND_TABLE_BYTES);
    return !r->error;
}

// Stored as three arrays: n 4-byte words, n kind bytes, n index bytes. The words are copied as a
// block, then kind and index are widened to 32 bits and interleaved. Two events grow from 12
// stored bytes to 24.
bool Events(LeReader* r, u32* count, Array<u8>* out) {
    const u32 n = r->U32();
    // Six bytes per event cover all three arrays, which is why the Take results below are used
    // without a null test.
    if (r->error || n > U16_MAX || u64{n} * 6 > r->Remaining()) return false;
    *count = n;
    out->Append(r->Take(size_t(n) * 4), n * 4);
    const u8* kinds = r->Take(n);
    const u8* indices = r->Take(n);
    for (u32 i = 0; i < n; ++i) {
        Put32(out, kinds[i]);
        Put32(out, indices[i]);
    }
    return true;
}

// The sequences of a source as the merge reads them, from its bloated chunk.
MdlAnimSource SourceOf(const MdlAnimSourceFile& f) {
    const u8* c = f.chunk;
    const u32 variables = f.layout.variables;
    // The variable span is two arrays back to back, the first with 4 bytes per variable, so with
    // 10 variables the second starts 40 bytes in. The result only points into the source's chunk,
    // which must outlive it.
    return {f.number, c + f.layout.sequenceSpan.offset, f.layout.sequences, c + f.layout.variableSpan.offset,
            c + f.layout.variableSpan.offset + u64{variables} * 4, variables};
}

}  // namespace

// Reads the sections in stored order into separate buffers while filling in the header, merges in
// borrowed sequences, resolves the sounds, and appends everything to out at the end. A malformed
// chunk therefore returns false with out and extras untouched.
bool MdlBloatAnimation(u32 fileId, const char16_t* name, HRiff stored, const u8* chunk, u32 size, Array<u8>* out,
                       MdlBloatAnimExtras* extras) {
    // An absent or empty chunk is a success, with nothing written to out or extras.
    if (!chunk || size < STORED_EMPTY_BELOW) return true;
    if (size < MDL_STORED_ANIM_HEADER_BYTES || size > MDL_BLOAT_STORED_CHUNK_MAX) return false;
    // Zeroed first, so that the counts past the stored header read 0 for sections the model does
    // not have.
    u8 header[MDL_ANIM_HEADER_BYTES] = {};
    std::memcpy(header, chunk, MDL_STORED_ANIM_HEADER_BYTES);
    LeReader r(chunk + MDL_STORED_ANIM_HEADER_BYTES, size - MDL_STORED_ANIM_HEADER_BYTES);
    const u32 sections = LeRead32(header + MDL_ANIM_OFF_SECTIONS);
    const u32 boundCount = LeRead32(header + MDL_ANIM_OFF_BOUNDS);
    const u32 sequenceCount = LeRead32(header + MDL_ANIM_OFF_SEQUENCES);
    if (u64{boundCount} * MDL_BOUND_BYTES > r.Remaining()) return false;
    const u8* bounds = r.Take(size_t(boundCount) * MDL_BOUND_BYTES);

    Array<u8> links(256), bones(256), boneKeys(256), visibility(256), variables(256), sequences(256), deformers(256),
        textureAnims(256), tracks[5] = {Array<u8>(256), Array<u8>(256), Array<u8>(256), Array<u8>(256), Array<u8>(256)},
        events(256);
    std::vector<MdlSoundEvent> sounds;
    const u8* soundTable = nullptr;
    u32 soundTableCount = 0, count = 0;
    u32 variableCount = 0;

    // Sections carry no offsets: each starts where the previous one ended. The order of the reads
    // from here to the final remainder check is the file format and cannot be changed.
    if (sections & SEC_LINKS) {
        const u32 n = r.U32();
        if (r.error || !Copy(&r, u64{n} * MDL_LINK_LOCATION_BYTES, &links)) return false;
        LeWrite32(header + MDL_ANIM_OFF_LINK_LOCATIONS, n);
    }
    if ((sections & SEC_BONES) && !Bones(&r, header, &bones, &boneKeys)) return false;
    if (sections & SEC_VARIABLES) {
        variableCount = r.U32();
        // Bounded by the 16-bit header field written below.
        if (r.error || variableCount > U16_MAX || !Copy(&r, u64{variableCount} * MDL_VARIABLE_BYTES, &variables))
            return false;
        LeWrite16(header + MDL_ANIM_OFF_VARIABLES, u16(variableCount));
    }
    if (u64{sequenceCount} * STORED_SEQUENCE_BYTES > r.Remaining()) return false;
    for (u32 i = 0; i < sequenceCount; ++i) {
        const u8* s = r.Take(STORED_SEQUENCE_BYTES);
        // Each record gains a leading source number, 0 for the model itself, and grows from 22 to
        // 23 bytes. The last two fields swap places: stored bytes 18 to 21 go ahead of bytes 14 to
        // 17.
        const u8 source = 0;
        sequences.Append(&source, 1);
        sequences.Append(s, 12);      // id, start, end
        sequences.Append(s + 12, 2);  // first and end variable
        sequences.Append(s + 18, 4);  // loop start offset
        sequences.Append(s + 14, 4);  // extra word
    }
    if (sections & SEC_DEFORMERS) {
        if (!Deformers(&r, &count, &deformers)) return false;
        LeWrite16(header + MDL_ANIM_OFF_DEFORMERS, u16(count));
    }
    if ((sections & SEC_SOUNDS) && !Sounds(&r, &sounds, &soundTable, &soundTableCount)) return false;
    struct TrackKind {
        u32 flag, valueBytes, limit, offset, wide;
    };
    // Stored order; the bloated order is that of tracks[].
    const TrackKind kinds[] = {{SEC_TRACKS_80, 4, U16_MAX, MDL_ANIM_OFF_COLOR_TRACKS, 0},
                               {SEC_TRACKS_84, 4, U8_MAX, MDL_ANIM_OFF_SCALAR_TRACKS, 1},
                               {SEC_TRACKS_85, 4, U8_MAX, MDL_ANIM_OFF_SCALE_TRACKS, 2},
                               {SEC_TRACKS_86, 1, U8_MAX, MDL_ANIM_OFF_BYTE_TRACKS, 3},
                               {SEC_TRACKS_87, 16, U8_MAX, MDL_ANIM_OFF_QUAD_TRACKS, 4}};
    // Reads one kind of track into the buffer with the same index and stores its count. An absent
    // section is a success and leaves its count as it is.
    auto track = [&](u32 k) {
        const TrackKind& t = kinds[k];
        if (!(sections & t.flag)) return true;
        if (!Tracks(&r, t.valueBytes, t.limit, &count, &tracks[k])) return false;
        // The limit also tells the width of the header field: 16 bits for the color tracks, one
        // byte for the others. Tracks has already refused counts that do not fit.
        if (t.limit == U16_MAX)
            LeWrite16(header + t.offset, u16(count));
        else
            header[t.offset] = u8(count);
        return true;
    };
    // The index picks a table row and its buffer, not a place in the chunk. The track reads run 0,
    // 2, 3, 4, 1, with texture animations, events and visibility between them.
    if (!track(0)) return false;
    if ((sections & SEC_TEXTURE_ANIMS) && !TextureAnims(&r, header, &textureAnims)) return false;
    if (!track(2) || !track(3) || !track(4)) return false;
    if (sections & SEC_EVENTS) {
        if (!Events(&r, &count, &events)) return false;
        LeWrite16(header + MDL_ANIM_OFF_EVENTS, u16(count));
    }
    if (sections & SEC_VISIBILITY) {
        if (!Visibility(&r, &count, &visibility)) return false;
        LeWrite32(header + MDL_ANIM_OFF_VIS_TRACKS, count);
    }
    if (!track(1)) return false;
    // The sections must use up the chunk exactly. Bytes left over mean that a count or flag was
    // misread, so the result is rejected even though every read succeeded.
    if (r.error || r.Remaining() != 0) return false;

    // The combination: the model is source 0, its borrowed sources follow depth first.
    MdlAnimGather g;
    g.topName = name;
    g.modelSignature = LeRead32(header + MDL_ANIM_OFF_MODEL_SIGNATURE);
    g.visSignature = LeRead32(header + MDL_ANIM_OFF_VIS_SIGNATURE);
    // Bones has written this field by now if the section was present, so the gathering has to come
    // after the section reads.
    g.boneCount = LeRead32(header + MDL_ANIM_OFF_BONES);
    if (stored) MdlAnimGatherSources(&g, name, stored);
    const u8* ownValues = variables.Data();
    Array<u8> mergedVariables(256), mergedSequences(256);
    // Without borrowed sources the model's own buffers are used unchanged, and the merge only
    // redirects these two pointers.
    const Array<u8>* finalVariables = &variables;
    const Array<u8>* finalSequences = &sequences;
    u32 finalSequenceCount = sequenceCount;
    if (!g.sources.empty()) {
        std::vector<MdlAnimSource> all;
        // The model goes in first, so its index in all equals its source number 0. Its variables
        // have the same two-array layout as in SourceOf.
        all.push_back({0, sequences.Data(), sequenceCount, ownValues, ownValues + u64{variableCount} * 4, variableCount});
        for (const auto& s : g.sources) all.push_back(SourceOf(*s));
        std::vector<MdlAnimMergeRecord> merged = MdlAnimMergeSequences(all.data(), u32(all.size()));
        // Must come before the rewrite: it is given the merge records by pointer, and the rewrite
        // then reads those same records to produce the sequences.
        const u32 n = MdlAnimGatherVariables(all.data(), &merged, &mergedVariables);
        MdlAnimRewriteSequences(all.data(), merged, &mergedSequences);
        LeWrite16(header + MDL_ANIM_OFF_VARIABLES, u16(n));
        finalSequenceCount = u32(merged.size());
        LeWrite32(header + MDL_ANIM_OFF_SEQUENCES, finalSequenceCount);
        finalVariables = &mergedVariables;
        finalSequences = &mergedSequences;
        // Conversions writes the source name chunk only when this count is not 0.
        extras->sourceCount = u32(g.sources.size());
        extras->names = g.names;
    }
    Array<u8> resolved(256);
    // Works on the final sequences, borrowed ones included, so it has to follow the merge.
    const u32 resolvedCount = sections & SEC_SOUNDS ? MdlAnimResolveSounds(fileId, finalSequences->Data(), finalSequenceCount,
                                                                           sounds, soundTable, soundTableCount, &resolved)
                                                    : 0;
    // The count after resolving, which replaces the number of events stored in the chunk. Without
    // a sound section both fields are set to 0.
    LeWrite32(header + MDL_ANIM_OFF_SOUND_EVENTS, resolvedCount);
    LeWrite32(header + MDL_ANIM_OFF_SOUND_TABLE, sections & SEC_SOUNDS ? soundTableCount : 0);

    // Copied for the caller, which writes the same bounds into the collision stream after this
    // function has returned.
    extras->bounds.assign(bounds, bounds + size_t(boundCount) * MDL_BOUND_BYTES);
    extras->boundCount = boundCount;
    // Appended only now, because the steps above kept changing counts in it up to the sound
    // fields.
    out->Append(header, MDL_ANIM_HEADER_BYTES);
    out->Append(bounds, boundCount * MDL_BOUND_BYTES);
    // The order the bloated chunk is read in, which differs from the stored one: visibility moves
    // ahead of the variables, for example, and the five track kinds stand together. Empty sections
    // add no bytes, so a reader finds each start from the header counts.
    const Array<u8>* order[] = {&links,         &bones,     &boneKeys,  &visibility, finalVariables, finalSequences,
                                &deformers,     &resolved,  &textureAnims, &tracks[0], &tracks[1],     &tracks[2],
                                &tracks[3],     &tracks[4], &events};
    for (const Array<u8>* a : order)
        if (a->Count()) out->Append(a->Data(), a->Count());
    return true;
}
