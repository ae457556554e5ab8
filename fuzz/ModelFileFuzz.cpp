// Model files: whatever the bytes, opening them as a chunk file, walking the bloated and collision
// chunks and parsing the bloated ones into model and animation data never fails a check or reads
// past a chunk; every section an accepted walk reports lies inside its chunk and every record the
// parse accepts passes the index verifier. The input is also walked and parsed whole as chunk 4000
// and as chunk 4001, so that the readers see headers without the chunk-file wrapping, and expanded
// as a stored cloth record. Borrowed animation sources come from a fixed table.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Engine/Model/tests/support/MdlVerify.h"
#include "fuzz/FuzzUtil.h"

namespace {

void CheckSpan(const MdlSpan& s, u32 size) { FuzzCheck(u64{s.offset} + s.size <= size); }

void WalkData(const u8* p, u32 size) {
    MdlDataLayout d;
    if (MdlDataScan(p, size, &d) != MDL_OK) return;
    for (const MdlSpan& s : {d.lightSpan, d.animLightSpan, d.partSpan, d.effectPartSpan, d.clothSpan,
                             d.lightningSpan, d.meshSpan, d.posGeosetSpan, d.streakSpan, d.actionSpan, d.emitterSpan})
        CheckSpan(s, size);
    FuzzCheck(d.meshes < MDL_MESH_COUNT_LIMIT && d.emitters <= MDL_EMITTER_COUNT_MAX);
}

void WalkAnim(const u8* p, u32 size) {
    MdlAnimLayout a;
    if (MdlAnimScan(p, size, &a) != MDL_OK) return;
    FuzzCheck(a.end <= size);
    for (const MdlSpan& s : {a.boundSpan, a.linkSpan, a.boneSpan, a.visSpan, a.variableSpan, a.sequenceSpan,
                             a.deformerSpan, a.soundSpan, a.textureAnimSpan, a.track80Span, a.track84Span,
                             a.track85Span, a.track86Span, a.track87Span, a.eventSpan})
        CheckSpan(s, size);
    FuzzCheck(size == 0 || (a.sequences > 0 && a.bones > 0));
}

void WalkNames(const u8* p, u32 size) {
    const u32 count = MdlNameListScan(p, size, nullptr);
    if (count == 0) return;
    std::vector<u32> offsets(count);
    FuzzCheck(MdlNameListScan(p, size, offsets.data()) == count);
    for (u32 off : offsets) FuzzCheck(off >= 4 && off + 2 <= size);
}

// The bytes as a stored cloth record: an expansion gives one bloated record that its own size rule
// walks exactly. Small inputs only: the binding search is quadratic in the vertices.
constexpr size_t CLOTH_INPUT_MAX = 4096;

void WalkCloth(const u8* p, u32 size) {
    if (size > CLOTH_INPUT_MAX) return;
    Array<u8> out;
    u64 used = 0;
    if (!MdlClothExpand(p, size, &used, &out)) {
        FuzzCheck(out.Count() == 0);
        return;
    }
    FuzzCheck(used <= size && MdlClothRecordSize(out.Data(), out.Count()) == out.Count());
}

// The borrowed source every name opens: two bones and one sequence, made once.
CModelAnim* FixedSource(const char16_t*, void*) {
    static CModelAnim* s_source = [] {
        MdlTestAnim m;
        m.bones = {{0, 0, 0, 0}, {1, 0, 0, 0}};
        const std::vector<u8> bytes = MdlTestWriteAnim(m);
        CModelAnim* a = ModelAnimCreate(u"source");
        ModelRecordAddRef(a);  // kept for the whole run
        FuzzCheck(MdlReadAnimChunk(a, bytes.data(), u32(bytes.size())) == MDL_OK);
        return a;
    }();
    return s_source;
}

void ParseData(const u8* p, u32 size) {
    CModelData* d = ModelDataCreate(u"fuzz");
    if (MdlReadDataChunk(d, p, size) == MDL_OK) FuzzCheck(MdlVerifyData(*d) == nullptr);
    delete d;
}

void ParseAnim(const u8* p, u32 size) {
    CModelAnim* a = ModelAnimCreate(u"fuzz");
    if (MdlReadAnimChunk(a, p, size) == MDL_OK) FuzzCheck(MdlVerifyAnim(*a) == nullptr);
    delete a;
}

// Both readers over the file, with their name lists.
void ParseFile(HRiff riff) {
    CModelData* d = ModelDataCreate(u"fuzz.mdl");
    if (ModelDataLoad(d, riff, u"fuzz.mdl") == MDL_OK) FuzzCheck(MdlVerifyData(*d) == nullptr);
    delete d;
    CModelAnim* a = ModelAnimCreate(u"fuzz.mdl");
    ModelRecordAddRef(a);
    if (ModelAnimLoad(a, u"fuzz.mdl", riff, FixedSource, nullptr) == MDL_OK) FuzzCheck(MdlVerifyAnim(*a) == nullptr);
    ModelRecordRelease(a, 1);
    // Every reference the model took on the fixed source went with it.
    FuzzCheck(FixedSource(nullptr, nullptr)->refCount == 1 && ModelRecordReleaseListHead() == nullptr);
}

// One chunk, copied to an exact-size buffer so that a read past it is seen.
template <typename F>
void WithChunk(HRiff riff, u32 id, F walk) {
    u32 size = 0;
    const u8* p = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
    if (!p) return;
    const std::vector<u8> chunk(p, p + size);
    walk(chunk.data(), size);
    RiffReleaseChunk(riff, id);
}

// The stored form's key codes over the raw bytes, as a bone's time list and rotation words would
// read them: each decoded time must not fall below the one before it.
void DecodeKeys(const u8* p, u32 n) {
    const u8* end = p + n;
    const u8* cursor = p;
    u32 a = 0, b = 0, t = 0;
    while (ExpandUnsignedDeltaDeltaVLEToDword(&cursor, end, a, b, &t)) {
        FuzzCheck(t >= a);
        b = a;
        a = t;
    }
    cursor = p;
    u16 w = 0;
    while (ExpandSignedDeltaVLEToWord(&cursor, end, w, &w))
        continue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;  // small inputs keep runs fast; the walks are linear
    FuzzHoldHandlePool();
    const std::vector<u8> bytes(data, data + size);
    WalkData(bytes.data(), u32(size));
    WalkAnim(bytes.data(), u32(size));
    WalkCloth(bytes.data(), u32(size));
    ParseData(bytes.data(), u32(size));
    ParseAnim(bytes.data(), u32(size));
    DecodeKeys(bytes.data(), u32(size));
    HRiff riff = MdlFileOpen(u32(size), bytes.data());
    if (!riff) return 0;
    ParseFile(riff);
    WithChunk(riff, MDL_CHUNK_DATA, WalkData);
    WithChunk(riff, MDL_CHUNK_ANIM, WalkAnim);
    for (u32 id : {MDL_CHUNK_TEXTURE_NAMES, MDL_CHUNK_SOUND_NAMES, MDL_CHUNK_ANIM_SOURCE_NAMES,
                   MDL_CHUNK_MATERIAL_NAMES, MDL_CHUNK_EVENT_MODEL_NAMES})
        WithChunk(riff, id, WalkNames);
    for (u32 id : {MDL_CHUNK_COLLISION_SHAPES, MDL_CHUNK_COLLISION_BOUNDS, MDL_CHUNK_COLLISION_RECORDS,
                   MDL_CHUNK_COLLISION_FLAGS})
        WithChunk(riff, id, [id](const u8* p, u32 n) {
            bool ok = false;
            MdlCollisionScan(id, p, n, &ok);
        });
    HandleClose(riff);
    return 0;
}
