/*
 * Assembles script bytecode and wraps it, with an optional name block, in a chunk file. SndAsm
 * appends operations to its byte vector; a forward jump can be emitted with a placeholder target
 * and patched by JumpAt once Here gives the address. SndScriptFile turns names into a raw block
 * and leaves the writing to SndScriptFileRaw.
 */
#include "Engine/Sound/tests/support/SndScriptWriter.h"

#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndInternal.h"

SndAsm& SndAsm::Push(i32 value) {
    code.push_back(SND_OP_PUSH);
    // Low byte first: 0x01020304 is stored as 04 03 02 01, and -1 as four FF bytes.
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<u8>(static_cast<u32>(value) >> (8 * i)));
    return *this;
}

SndAsm& SndAsm::Jump(u8 op, u16 target) {
    code.push_back(op);
    code.push_back(static_cast<u8>(target));
    code.push_back(static_cast<u8>(target >> 8));
    return *this;
}

void SndAsm::JumpAt(u32 offset, u16 target) {
    // offset is that of the jump's opcode byte, so take Here before calling Jump.
    code[offset + 1] = static_cast<u8>(target);
    code[offset + 2] = static_cast<u8>(target >> 8);
}

namespace {
void Chunk(HRiff riff, u32 id, const std::vector<u8>& bytes) {
    Array<u8>* out = RiffBeginChunk(riff, id);
    out->Append(bytes.data(), static_cast<u32>(bytes.size()));
    RiffEndChunk(riff, id);
}
}  // namespace

std::vector<u8> SndScriptFileRaw(const std::vector<u8>& nameBlock, const std::vector<u8>& code) {
    HRiff riff = RiffCreate(8);
    // An empty block leaves the chunk out, so an empty name list has the same effect as withNames
    // false.
    if (!nameBlock.empty()) Chunk(riff, SND_SCRIPT_CHUNK_NAMES, nameBlock);
    if (!code.empty()) Chunk(riff, SND_SCRIPT_CHUNK_CODE, code);
    Array<u8> out{256};
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::vector<u8>(out.begin(), out.end());
}

std::vector<u8> SndScriptFile(const std::vector<std::u16string>& names, const std::vector<u8>& code,
                              bool withNames, bool withCode) {
    std::vector<u8> block;
    for (const std::u16string& n : names) {
        for (char16_t ch : n) {
            block.push_back(static_cast<u8>(ch));
            block.push_back(static_cast<u8>(ch >> 8));
        }
        block.push_back(0);
        block.push_back(0);
    }
    return SndScriptFileRaw(withNames ? block : std::vector<u8>{}, withCode ? code : std::vector<u8>{});
}
