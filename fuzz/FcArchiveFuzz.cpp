// Staged files: a record as the archive side keeps it (the file as received, then its CRC, unpacked
// and transfer sizes) is read and decoded against a delta base, and its CRC checked. Whatever the
// bytes, reading and decoding never fail a check or read past the record or the base; a file that
// decodes has the CRC it claims, and a record read back writes the same record again.
// Input: data id (4 bytes), base length (2 bytes), base, record. Files that claim more than 64 KB are
// skipped: the decoder works up to the claimed size (64 MB), which keeps such inputs slow.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 MAX_CLAIM = 1 << 16;

u32 FileCrc(u32 dataId, const void* data, u32 size) {
    u8 id[4];
    LeWrite32(id, dataId);
    return CrcCompute(CrcCompute(0, data, size), id, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 6 || size > 1 << 18) return 0;
    const u32 dataId = LeRead32(data);
    const u32 baseLength = std::min<u32>(LeRead16(data + 4), u32(size - 6));
    const std::vector<u8> base(data + 6, data + 6 + baseLength);  // exact sizes, so overreads are seen
    const std::vector<u8> record(data + 6 + baseLength, data + size);
    FcStagedInfo info{};
    if (!FcArchiveReadStaged(record.data(), u32(record.size()), &info)) return 0;
    FuzzCheck(info.length && info.length <= record.size() - FC_STAGED_TRAILER);
    if (info.uncompressedSize > MAX_CLAIM) return 0;
    const std::vector<u8> received(record.begin(), record.begin() + info.length);
    // The record writes back as it was read.
    Array<u8> again;
    FcArchiveMakeStaged(received.data(), u32(received.size()), info.crc, info.uncompressedSize,
                        info.transferSize, &again);
    FcStagedInfo back{};
    FuzzCheck(FcArchiveReadStaged(again.Data(), again.Count(), &back));
    FuzzCheck(back.crc == info.crc && back.length == info.length &&
              std::memcmp(again.Data(), received.data(), info.length) == 0);
    if (!info.transferSize) return 0;  // already decoded
    void* plain = nullptr;
    const u32 result = FcArchiveDecodeFile(dataId, info.crc, info.uncompressedSize, info.transferSize,
                                           received.data(), u32(received.size()),
                                           base.empty() ? nullptr : base.data(), u32(base.size()), &plain);
    FuzzCheck((result == FC_DECODE_OK) == (plain != nullptr));
    if (plain) {
        FuzzCheck(FileCrc(dataId, plain, info.uncompressedSize) == info.crc);
        MemFree(plain);
    }
    return 0;
}
