/*
 * Turns a model's user-interface pictures into textures. A name that resolves to a file id goes to
 * the archive, where missing streams are first unpacked through a registered callback and then
 * loaded by stream name; a name without an id is opened as a loose chunk file, from which one
 * image is decoded. The two callbacks are file-wide state set from outside, so they must be
 * registered before a load that has to unpack or to fall back on a placeholder.
 */
#include "Engine/Gr/GrMdlImp.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Img/ImgApi.h"

namespace {

// The two chunk-file types of model files.
constexpr u32 MODEL_FILE_TYPE_A = 2;
constexpr u32 MODEL_FILE_TYPE_B = 5;
// In memory, over the bytes read, writable.
constexpr u32 RIFF_OPEN_FLAGS = RIFF_FLAG_USER_DATA | RIFF_FLAG_WRITABLE;

MdlImpUnpackFn s_unpack = nullptr;
MdlImpPlaceholderFn s_placeholder = nullptr;

// The texture of one archive stream when the archive holds it; 0 without it.
u32 LoadStream(u32 fileId, u32 stream, HGrTexture* out, u32 flags) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToNameU8(fileId, static_cast<u8>(stream), name);
    // A missing stream leaves the output as it was, so a caller that does not come through
    // MdlImpLoadTextures must clear it first.
    if (!FileNameExistsInArchive(nullptr, name)) return 0;
    *out = GrTextureCreateFromFile(name, flags);
    return *out ? 1 : 0;
}

// The image of a checked chunk 4003 made into a texture, or the placeholder when it does not decode.
void LoadChunkImage(const u8* chunk, u32 size, HGrTexture* out, u32 flags) {
    if (!chunk || size < MDL_IMP_HEADER_BYTES) return;
    // The length below is a subtraction, so an offset beyond the size has to be refused: size 1000
    // and offset 24 decode 976 bytes, starting at byte 16.
    const u32 offset = LeRead32(chunk + 12);
    if (LeRead32(chunk) != MDL_IMP_VERSION || LeRead32(chunk + 8) != MDL_IMP_IMAGE_COUNT ||
        offset < MDL_IMP_HEADER_BYTES || offset > size)
        return;
    // The image starts at 16 whatever the offset says; only its length follows the offset.
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize dims{};
    if (GrImageLoadFromMemory(size - offset, chunk + MDL_IMP_HEADER_BYTES, &image, nullptr, &format, &dims, &levels)) {
        const u32 sides[2] = {dims.width, dims.height};
        *out = GrTextureCreate(image, format, sides, levels, flags | GR_TEX_HAND_OVER);
        return;
    }
    if (s_placeholder) *out = s_placeholder(MDL_IMP_PLACEHOLDER_FLAGS);
    DebugTrace(__FILE_NAME__, __LINE__, "MdlImp: load image failed");
}

}  // namespace

void MdlImpSetModelServices(MdlImpUnpackFn unpack, MdlImpPlaceholderFn placeholder) {
    s_unpack = unpack;
    s_placeholder = placeholder;
}

u32 MdlImpLoadTextures(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second,
                       u32 secondFlags) {
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    return MdlImpLoad(name, first, firstFlags, second, secondFlags);
}

u32 MdlImpLoad(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags) {
    const u32 fileId = FileNameToId(name);
    if (fileId) return MdlImpLoadFromArchive(fileId, first, firstFlags, second, secondFlags);
    MdlImpLoadFromFile(name, first, firstFlags);
    return 0;
}

u32 MdlImpLoadFromArchive(u32 fileId, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags) {
    u32 result = 0;
    // Stream 1 stands for the whole unpacked set: while it is there no unpacking is tried, even if
    // stream 12 is missing.
    if (!FileIdStreamExists(nullptr, fileId, MDL_IMP_STREAM_UI)) {
        result = s_unpack ? s_unpack(fileId) : 0;
        if (!result) {
            if (first) *first = nullptr;
            if (second) *second = nullptr;
            return 0;
        }
    }
    // Each load overwrites the result, so with both outputs requested it tells about the second
    // image; with neither, it is what the unpacker returned, or 0 when nothing had to be unpacked.
    if (first) result = LoadStream(fileId, MDL_IMP_STREAM_UI, first, firstFlags);
    if (second) result = LoadStream(fileId, MDL_IMP_STREAM_SECOND, second, secondFlags);
    return result;
}

void MdlImpLoadFromFile(const char16_t* path, HGrTexture* first, u32 firstFlags) {
    if (!first) return;
    HFile file = FileOpen(path, FILE_READ, nullptr);
    if (!file) return;
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    const u32 type = RiffGetType(bytes ? size : 0, bytes);
    if (type == MODEL_FILE_TYPE_A || type == MODEL_FILE_TYPE_B) {
        // A bad header opens as null with its own log line.
        if (HRiff riff = RiffOpen(RIFF_OPEN_FLAGS, size, bytes)) {
            u32 chunkSize = 0;
            const void* chunk = RiffReadChunk(riff, MDL_IMP_CHUNK_UI, &chunkSize);
            LoadChunkImage(static_cast<const u8*>(chunk), chunkSize, first, firstFlags);
            if (chunk) RiffReleaseChunk(riff, MDL_IMP_CHUNK_UI);
            HandleClose(riff);
        }
    }
    // The chunk file was opened over these bytes, so they are freed after it is closed and before
    // the file they came from.
    if (bytes) FileFreeData(file, bytes);
    HandleClose(file);
}
