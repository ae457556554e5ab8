/*
 * Turns one stored model file into a bloated model stream and a collision stream, and copies
 * impostor chunks out to streams of their own. MdlBloat builds a BloatState, Conversions reads
 * each stored chunk and writes its expanded form into one of two output chunk files, and these are
 * then serialized and written to the archive streams. The animation step must run before the
 * source names and collision bounds are written, because it fills the extras they come from. An
 * impostor given a state word stops after the two streams and copies its chunks on the next call,
 * so the state and the caller's bytes have to last until then.
 */
#include "Engine/Model/MdlBloat.h"

#include <cstdio>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"

namespace {

constexpr u32 OUTPUT_GROWTH = 256;
constexpr u32 NAME_CHARS = FILE_ID_NAME_CHARS + 1;

// Everything one expansion owns, kept between the two calls of a stepped impostor. A set modelFile
// marks the opening work as done, and a non-empty modelBytes marks the conversions as done, so a
// second call skips both.
struct BloatState {
    u32 type = 0;
    HRiff stored = nullptr;  // over the caller's bytes
    HFile modelFile = nullptr;
    HRiff modelOut = nullptr;
    Array<u8> modelBytes{OUTPUT_GROWTH};
    HFile collisionFile = nullptr;
    HRiff collisionOut = nullptr;
    Array<u8> collisionBytes{OUTPUT_GROWTH};
    char16_t name[NAME_CHARS] = {};
    bool failed = false;

    // Each handle is tested first because an expansion can end early, for instance when the
    // collision stream does not open and collisionOut was never created.
    ~BloatState() {
        for (HandleRecord* h : {stored, modelOut, collisionOut})
            if (h) HandleClose(h);
        if (modelFile) HandleClose(modelFile);
        if (collisionFile) HandleClose(collisionFile);
    }
};

// A stored chunk, read for one conversion and released after it.
struct StoredChunk {
    HRiff riff;
    u32 id;
    u32 size = 0;
    const u8* data;
    StoredChunk(HRiff r, u32 chunkId) : riff(r), id(chunkId) {
        data = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
    }
    // An absent chunk has null data and was never held, so there is nothing to release.
    ~StoredChunk() {
        if (data) RiffReleaseChunk(riff, id);
    }
    StoredChunk(const StoredChunk&) = delete;
    StoredChunk& operator=(const StoredChunk&) = delete;
    // Yields 0 unless all four bytes lie inside the chunk: at offset 4 a chunk of 6 bytes gives 0
    // and one of 8 bytes gives its second word. Absent chunks thus give zero flags.
    u32 WordAt(u32 offset) const { return data && size >= offset + 4 ? LeRead32(data + offset) : 0; }
};

// Runs one conversion into chunk outId of out: a failure empties that chunk, reports the stored
// chunk and marks the expansion failed.
template <class Fn>
void Convert(BloatState* s, u32 fileId, const StoredChunk& in, HRiff out, u32 outId, u32 flags, Fn&& fn) {
    // fn runs for an absent chunk too, with null data, so the converter decides whether absence is
    // a failure. MdlBloatAnimation, for one, accepts it and leaves the chunk empty.
    Array<u8>* buffer = RiffBeginChunk(out, outId);
    if (!fn(buffer)) {
        buffer->Clear();
        MdlDecompReportFailure(fileId, in.id, in.data, in.size, flags);
        s->failed = true;
    }
    RiffEndChunk(out, outId);
}

bool HasChunk(HRiff riff, u32 id) {
    const StoredChunk chunk(riff, id);
    return chunk.data != nullptr;
}

// A stored stream that carries the expanded chunks instead expands to an empty model, which the
// client would draw as a placeholder without a word: say so.
void ReportExpandedForm(const BloatState* s, u32 fileId) {
    // One stored chunk of either kind is enough to stay silent; the warning needs both stored
    // forms absent and at least one expanded form present.
    if (HasChunk(s->stored, MDL_CHUNK_STORED_DATA) || HasChunk(s->stored, MDL_CHUNK_STORED_ANIM)) return;
    if (!HasChunk(s->stored, MDL_CHUNK_DATA) && !HasChunk(s->stored, MDL_CHUNK_ANIM)) return;
    LogPrintA(2, "MdlBloat: model file %#08x holds expanded chunks where stored ones belong: it stays empty", fileId);
}

void Conversions(BloatState* s, u32 fileId) {
    ReportExpandedForm(s, fileId);
    HRiff out = s->modelOut;
    HRiff collision = s->collisionOut;
    // Stays held to the end of the function. The flags are read from the stored bytes, so they
    // reach the collision flags even if the geometry conversion fails.
    const StoredChunk geometry(s->stored, MDL_CHUNK_STORED_DATA);
    const u32 modelFlags = geometry.WordAt(MDL_DATA_OFF_MODEL_FLAGS);
    Convert(s, fileId, geometry, out, MDL_CHUNK_DATA, modelFlags,
            [&](Array<u8>* o) { return MdlBloatGeometry(geometry.data, geometry.size, o); });

    const struct {
        u32 from, to;
    } lists[] = {{MDL_CHUNK_STORED_TEXTURE_NAMES, MDL_CHUNK_TEXTURE_NAMES},
                 {MDL_CHUNK_STORED_SOUND_NAMES, MDL_CHUNK_SOUND_NAMES},
                 {MDL_CHUNK_STORED_MATERIAL_NAMES, MDL_CHUNK_MATERIAL_NAMES},
                 {MDL_CHUNK_STORED_EVENT_MODEL_NAMES, MDL_CHUNK_EVENT_MODEL_NAMES}};
    for (const auto& l : lists) {
        const StoredChunk in(s->stored, l.from);
        Convert(s, fileId, in, out, l.to, 0, [&](Array<u8>* o) { return MdlDecompNameList(in.data, in.size, o); });
    }
    {
        const StoredChunk in(s->stored, MDL_CHUNK_STORED_PAYLOAD);
        Convert(s, fileId, in, out, MDL_CHUNK_PAYLOAD, 0, [&](Array<u8>* o) { return MdlDecompPayload(in.data, in.size, o); });
    }
    // Filled by the animation conversion below and read twice after it: for the source names here
    // and for the bounds in the collision file.
    MdlBloatAnimExtras extras;
    const StoredChunk anim(s->stored, MDL_CHUNK_STORED_ANIM);
    const u32 collisionWord = anim.WordAt(MDL_ANIM_OFF_COLLISION_WORD);
    Convert(s, fileId, anim, out, MDL_CHUNK_ANIM, collisionWord, [&](Array<u8>* o) {
        return MdlBloatAnimation(fileId, s->name, s->stored, anim.data, anim.size, o, &extras);
    });
    // Written only when sequences were borrowed. The chunk is a 32-bit count followed by the name
    // characters as 16-bit little-endian units, so a count of 2 starts it with the bytes 02 00 00
    // 00.
    if (extras.sourceCount) {
        Array<u8>* o = RiffBeginChunk(out, MDL_CHUNK_ANIM_SOURCE_NAMES);
        u8 b[4];
        LeWrite32(b, extras.sourceCount);
        o->Append(b, 4);
        for (char16_t c : extras.names) {
            LeWrite16(b, u16(c));
            o->Append(b, 2);
        }
        RiffEndChunk(out, MDL_CHUNK_ANIM_SOURCE_NAMES);
    }

    // Needs words from both the geometry and the animation chunk, so it comes after both reads. It
    // bypasses Convert because this step has no failure result to report.
    MdlDecompCollisionFlags(modelFlags, collisionWord, RiffBeginChunk(collision, MDL_CHUNK_COLLISION_FLAGS));
    RiffEndChunk(collision, MDL_CHUNK_COLLISION_FLAGS);
    {
        const StoredChunk in(s->stored, MDL_CHUNK_STORED_COLLISION_SHAPES);
        Convert(s, fileId, in, collision, MDL_CHUNK_COLLISION_SHAPES, 0,
                [&](Array<u8>* o) { return MdlDecompCollisionShapes(in.data, in.size, o); });
    }
    MdlDecompCollisionBounds(extras.bounds.data(), extras.boundCount,
                             RiffBeginChunk(collision, MDL_CHUNK_COLLISION_BOUNDS));
    RiffEndChunk(collision, MDL_CHUNK_COLLISION_BOUNDS);
    {
        const StoredChunk in(s->stored, MDL_CHUNK_STORED_COLLISION_RECORDS);
        Convert(s, fileId, in, collision, MDL_CHUNK_COLLISION_RECORDS, 0,
                [&](Array<u8>* o) { return MdlDecompCollisionRecords(in.data, in.size, o); });
    }
}

void WriteAll(HFile file, const Array<u8>& bytes) {
    FileWrite(file, bytes.Data(), bytes.Count());
}

// Writes one stored chunk whole as a stream of the file id; false when the chunk is absent or the
// stream does not open (which is only traced).
bool CopyChunkToStream(HRiff riff, u32 fileId, u32 chunkId, u32 stream) {
    const StoredChunk in(riff, chunkId);
    if (!in.data) return false;
    u32 error = 0;
    HFile out = FileOpenArchiveId(nullptr, fileId, stream, FILE_WRITE, &error);
    if (!out) {
        DebugTrace(__FILE__, __LINE__, "MdlBloat: unable to open #%x (%u) stream %u", fileId, error, stream);
        return false;
    }
    FileWrite(out, in.data, in.size);
    HandleClose(out);
    return true;
}

void CopyImpostor(HRiff riff, u32 fileId) {
    CopyChunkToStream(riff, fileId, MDL_CHUNK_IMPOSTOR_IMAGE, MDL_STREAM_IMPOSTOR_IMAGE);
    CopyChunkToStream(riff, fileId, MDL_CHUNK_IMPOSTOR_EXTRA, MDL_STREAM_IMPOSTOR_EXTRA);
}

// Gives null both for a missing state word and for a word of 0, so a first call and a call without
// state look the same to MdlBloat.
BloatState* Take(uptr* state) {
    return state ? reinterpret_cast<BloatState*>(*state) : nullptr;
}

}  // namespace

u32 MdlBloat(u32 fileId, u32 size, const void* bytes, uptr* state, bool* written) {
    if (written) *written = false;
    BloatState* s = Take(state);
    if (!s) {
        s = new BloatState;
        if (state) *state = reinterpret_cast<uptr>(s);
    }
    // Common exit that ends the expansion: it frees the state and zeroes the word, so a later call
    // with that word starts afresh instead of using freed memory.
    auto finish = [&](u32 result) {
        delete s;
        if (state) *state = 0;
        return result;
    };

    // Skipped on the second call of a stepped impostor, whose size and bytes arguments are
    // therefore not looked at; the chunk file opened over the first call's bytes is used.
    if (!s->modelFile) {
        // Null bytes are passed with size 0, whatever size the caller gave.
        s->type = RiffGetType(bytes ? size : 0, bytes);
        if (s->type != MDL_FILE_TYPE_MODEL && s->type != MDL_FILE_TYPE_IMPOSTOR) {
            DebugTrace(__FILE__, __LINE__, "MdlBloat: invalid model file %u", s->type);
            return finish(0);
        }
        u32 error = 0;
        s->modelFile = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, &error);
        if (!s->modelFile) {
            DebugTrace(__FILE__, __LINE__, "MdlBloat: unable to open #%x (%u) MDL_STREAM_BLOATED_MODEL", fileId, error);
            return finish(0);
        }
        FileIdToName(fileId, s->name);
        s->stored = RiffOpen(RIFF_FLAG_USER_DATA, size, bytes);
        s->modelOut = RiffCreate(s->type);
        s->collisionFile = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_COLLISION, FILE_WRITE, &error);
        if (!s->collisionFile) {
            DebugTrace(__FILE__, __LINE__, "MdlBloat: unable to open #%x (%u) MDL_STREAM_COLLISION", fileId, error);
            return finish(0);
        }
        s->collisionOut = RiffCreate(MDL_FILE_TYPE_MODEL);
    }

    // Runs once per state. Both output files are complete before either is serialized, since
    // Conversions fills them side by side.
    if (s->modelBytes.Count() == 0) {
        Conversions(s, fileId);
        RiffWrite(s->modelOut, &s->modelBytes);
        WriteAll(s->modelFile, s->modelBytes);
        if (s->collisionOut && s->collisionBytes.Count() == 0) {
            RiffWrite(s->collisionOut, &s->collisionBytes);
            WriteAll(s->collisionFile, s->collisionBytes);
        }
        // Returns without finish, so the state survives for the second call. A failed conversion
        // is reported now and again then, because failed stays set.
        if (state && s->type == MDL_FILE_TYPE_IMPOSTOR) {
            if (written) *written = true;
            return s->failed ? 0 : 1;
        }
    }
    // Reached in the second step, or directly when an impostor is expanded without a state word.
    // Missing impostor chunks do not change the result.
    if (s->type == MDL_FILE_TYPE_IMPOSTOR) CopyImpostor(s->stored, fileId);
    if (written) *written = true;
    return finish(s->failed ? 0 : 1);
}

void MdlBloatAbandon(uptr* state) {
    // Deleting null does nothing, so a zero word or a null pointer is accepted.
    delete Take(state);
    if (state) *state = 0;
}

u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenId(fileId, FILE_READ, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    u32 result = 0;
    if (!bytes || size == 0) {
        LogPrintA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size, bytes)) {
        // The image decides the result: without it the extra chunk is not tried and 0 is returned,
        // while a missing extra chunk still leaves 1.
        if (CopyChunkToStream(riff, fileId, MDL_CHUNK_IMPOSTOR_IMAGE, MDL_STREAM_IMPOSTOR_IMAGE)) {
            result = 1;
            CopyChunkToStream(riff, fileId, MDL_CHUNK_IMPOSTOR_EXTRA, MDL_STREAM_IMPOSTOR_EXTRA);
        }
        // The chunk file lies over the file's bytes, so it is closed before they are freed, and
        // the file is closed last.
        HandleClose(riff);
    }
    if (bytes) FileFreeData(file, bytes);
    HandleClose(file);
    return result;
}
