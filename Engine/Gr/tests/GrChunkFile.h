// Chunk files built in memory for tests: the type and the chunks, written with the chunk-file writer.
#pragma once
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Riff.h"

inline std::vector<u8> GrTestChunkFile(u32 type, const std::vector<std::pair<u32, std::vector<u8>>>& chunks) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        RiffBeginChunk(riff, id)->Append(bytes.data(), u32(bytes.size()));
        RiffEndChunk(riff, id);
    }
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::vector<u8>(out.begin(), out.end());
}
