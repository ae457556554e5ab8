// Shader code from material files: framing, the vertex shader 1.1 and pixel shader rules, decoding and the
// disassembly never read past the words given, whatever the words; accepted code is framed to its
// last word and always translates; decoded code encodes to the words it came from.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxShaderCode.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // An exact-size heap copy, so a read past the last word is caught.
    std::vector<u32> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    const u32 count = u32(words.size());
    const u32 framed = GxShaderFrame(words.data(), count, nullptr);
    FuzzCheck(framed <= count);
    const bool valid = GxShaderValidateVs11(words.data(), count, 256, nullptr);
    if (valid) FuzzCheck(framed == count);
    const bool pixel = GxShaderValidatePs(words.data(), count, nullptr);
    if (pixel) FuzzCheck(framed == count && !valid);
    std::string glsl;
    FuzzCheck(GxShaderVs11ToGlsl(words.data(), count, 256, &glsl) == valid);
    FuzzCheck(GxShaderPsToGlsl(words.data(), count, &glsl) == pixel);
    GxShaderDisassemble(words.data(), count);
    GxShaderProgram program;
    if (GxShaderDecode(words.data(), count, &program, nullptr)) FuzzCheck(GxShaderEncode(program) == words);
    return 0;
}
