// Staged files: a record as the archive side keeps it (the file as received, then its CRC, unpacked
// and transfer sizes) is read and decoded against a delta base, and its CRC checked. Whatever the
// bytes, reading and decoding never fail a check or read past the record or the base; a file that
// decodes has the CRC it claims, and a record read back writes the same record again.
// Input: mode byte, data id (4 bytes), base length (2 bytes), base, record. In mode 1 the record
// part is a plain text that the target packs against the base into a valid record, then damages one
// byte of (the position and value from the mode's further bits), so that deep decoder paths are met.
// Files that claim more than 1 MB are skipped: the decoder works up to the claimed size (64 MB).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 MAX_CLAIM = 1 << 20;

u32 FileCrc(u32 dataId, const void* data, u32 size) {
    u8 id[4];
    LeWrite32(id, dataId);
    return CrcCompute(CrcCompute(0, data, size), id, 4);
}

// The record a server's transfer of `plain` against the base becomes.
std::vector<u8> PackedRecord(u32 dataId, const u8* plain, u32 size, const std::vector<u8>& base) {
    std::vector<u8> packed(size);
    u32 packedSize = 0;
    CmpCompress(packed.data(), &packedSize, plain, size, base.empty() ? nullptr : base.data(),
                u32(base.size()), 0);
    Array<u8> record;
    FcArchiveMakeStaged(packed.data(), packedSize, FileCrc(dataId, plain, size), size, packedSize, &record);
    return std::vector<u8>(record.begin(), record.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 7 || size > 1 << 18) return 0;
    const u8 mode = data[0];
    const u32 dataId = LeRead32(data + 1);
    const u32 baseLength = std::min<u32>(LeRead16(data + 5), u32(size - 7));
    const std::vector<u8> base(data + 7, data + 7 + baseLength);  // exact sizes, so overreads are seen
    std::vector<u8> record(data + 7 + baseLength, data + size);
    if (mode & 1) {
        if (record.empty()) return 0;
        record = PackedRecord(dataId, record.data(), u32(record.size()), base);
        record[(mode >> 1) * 131u % record.size()] ^= u8(mode | 1);
    }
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
