#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Writes a chunk's bytes as one stream of the file id in the default archive.
bool WriteStream(u32 fileId, u32 stream, const void* data, u32 size) {
    HFile out = FileOpenArchiveId(nullptr, fileId, stream, FILE_WRITE, nullptr);
    if (!out) return false;
    FileWrite(out, data, size);
    HandleClose(out);
    return true;
}

// Copies one chunk to a stream; false when the chunk is absent or cannot be written.
bool CopyChunk(HRiff riff, u32 fileId, u32 chunkId, u32 stream) {
    u32 size = 0;
    const void* chunk = RiffReadChunk(riff, chunkId, &size);
    if (!chunk) return false;
    const bool written = WriteStream(fileId, stream, chunk, size);
    RiffReleaseChunk(riff, chunkId);
    return written;
}

}  // namespace

u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenId(fileId, FILE_READ, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    u32 result = 0;
    if (!bytes || size == 0) {
        LogPrintA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size, bytes)) {
        if (CopyChunk(riff, fileId, MDL_IMP_CHUNK_UI, MDL_IMP_STREAM_UI)) {
            result = 1;
            CopyChunk(riff, fileId, MDL_IMP_CHUNK_SECOND, MDL_IMP_STREAM_SECOND);
        }
        HandleClose(riff);
    }
    if (bytes) FileFreeData(file, bytes);
    HandleClose(file);
    return result;
}
