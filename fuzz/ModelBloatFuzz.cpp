// Stored models: whatever the bytes, the expansion into a private archive never fails a check or
// reads past its input, and what it writes opens, walks and parses through the readers, whose
// records pass the index verifier. The bytes are also converted whole as a stored geometry chunk
// and as a stored skeleton chunk, so that the conversions see headers without the chunk-file
// wrapping; an accepted conversion walks as its bloated chunk.
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/tests/support/MdlVerify.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 MODEL_ID = 0x1234;
HArchive g_archive = nullptr;

std::vector<u8> ReadStream(u32 stream) {
    std::vector<u8> out;
    HFile f = FileOpenArchiveId(g_archive, MODEL_ID, stream, FILE_READ, nullptr);
    if (!f) return out;
    u32 size = 0;
    const void* p = FileReadData(f, &size);
    if (p) out.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + size);
    if (p) FileFreeData(f, p);
    HandleClose(f);
    return out;
}

// What the expansion wrote: the model stream parses or is refused, never more.
void CheckWritten() {
    const std::vector<u8> model = ReadStream(MDL_STREAM_BLOATED_MODEL);
    HRiff riff = MdlFileOpen(u32(model.size()), model.data());
    FuzzCheck(riff != nullptr);
    CModelData* d = ModelDataCreate(u"fuzz");
    if (ModelDataLoad(d, riff, u"fuzz") == MDL_OK) FuzzCheck(MdlVerifyData(*d) == nullptr);
    delete d;
    CModelAnim* a = ModelAnimCreate(u"fuzz");
    ModelRecordAddRef(a);
    if (ModelAnimLoad(a, u"fuzz", riff, nullptr, nullptr) == MDL_OK) FuzzCheck(MdlVerifyAnim(*a) == nullptr);
    ModelRecordRelease(a, 1);
    HandleClose(riff);

    const std::vector<u8> collision = ReadStream(MDL_STREAM_COLLISION);
    HRiff c = RiffOpen(RIFF_FLAG_USER_DATA, u32(collision.size()), collision.data());
    FuzzCheck(c != nullptr);
    for (u32 id : {MDL_CHUNK_COLLISION_SHAPES, MDL_CHUNK_COLLISION_BOUNDS, MDL_CHUNK_COLLISION_RECORDS,
                   MDL_CHUNK_COLLISION_FLAGS}) {
        u32 size = 0;
        const void* p = RiffReadChunk(c, id, &size);
        if (!p) continue;
        bool ok = false;
        MdlCollisionScan(id, p, size, &ok);
        FuzzCheck(ok);
        RiffReleaseChunk(c, id);
    }
    HandleClose(c);
}

void ConvertWhole(const std::vector<u8>& bytes) {
    Array<u8> out(256);
    if (MdlBloatGeometry(bytes.data(), u32(bytes.size()), &out) && out.Count()) {
        MdlDataLayout l;
        MdlDataScan(out.Data(), out.Count(), &l);
    }
    out.Clear();
    MdlBloatAnimExtras extras;
    if (MdlBloatAnimation(MODEL_ID, u"fuzz", nullptr, bytes.data(), u32(bytes.size()), &out, &extras) && out.Count()) {
        MdlAnimLayout l;
        if (MdlAnimScan(out.Data(), out.Count(), &l) == MDL_OK) FuzzCheck(l.end <= out.Count());
    }
}

}  // namespace

extern "C" int FuzzInitialize(int*, char***) {
    std::u16string path;
    for (char c : FuzzScratchFolder("fuzz_model_bloat") + "/data.arc") path += c == '/' ? u'\\' : char16_t(c);
    u32 error = 0;
    g_archive = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &error, nullptr);
    FuzzCheck(g_archive != nullptr);
    FileSetDefaultArchive(g_archive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;  // the reduction is the slow part; small meshes keep runs fast
    FuzzHoldHandlePool();
    const std::vector<u8> bytes(data, data + size);
    ConvertWhole(bytes);
    // Two steps for odd sizes, so that the kept state is exercised as the download uses it.
    uptr state = 0;
    bool written = false;
    MdlBloat(MODEL_ID, u32(size), bytes.data(), (size & 1) ? &state : nullptr, &written);
    if (state) MdlBloat(MODEL_ID, u32(size), bytes.data(), &state, &written);
    FuzzCheck(state == 0);
    if (written) CheckWritten();
    return 0;
}
