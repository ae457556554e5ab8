// Material vertex and pixel programs relocated for the Direct3D 8 device, with and without the
// generated parts they may ask for: whatever the bytes, relocation reads nothing outside them (an
// exact-size heap copy) and answers with a refusal rather than a failed check. The first four bytes
// pick the key's format, haze mode, lights and claimed stage sources.
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    static const char* const names[] = {"grWorldT0", "grOne", "fuzzConstA", "grCamera", "fuzzConstB"};
    const u32 nameCount = data[0] % 6;
    std::vector<u8> code(data + 4, data + size);
    const void* bytes = code.empty() ? nullptr : code.data();
    Array<u32> tokens(64), map(16);
    DxShadAsmRelocate(u32(code.size()), bytes, nameCount, names, GX_VS_11_VERSION, &tokens, &map);
    DxShadAsmRelocate(u32(code.size()), bytes, nameCount, names, GX_PS_11_VERSION, &tokens, &map);
    DxVsKey key = {};
    key.fvf = (data[1] & 1 ? 0x006 : 0x002) | (data[1] & 0x50) | ((data[1] >> 1) & 3) << 8;
    key.hazeMode = data[2] & 3;
    key.dirLights = (data[2] >> 2) & 3;
    key.pointLights = (data[2] >> 4) & 3;
    for (u32 s = 0; s < DX8_STAGES; ++s) {
        key.texIndex[s] = (data[3] >> (s % 4) & 1) ? 0x10000u * (1 + s % 3) : s;
        key.texFlags[s] = data[3] & 0x80 ? 0x103 : 0;
    }
    key.program = 1;
    const DxShadProgram program{bytes, u32(code.size()), nameCount, names};
    u32 used = 0;
    DxShadAsmGenerate(data[1] & 0x80 ? DX8_CAP_BONE_UBYTE4 : 0, key, true, &program, &tokens, &map, &used);
    return 0;
}
