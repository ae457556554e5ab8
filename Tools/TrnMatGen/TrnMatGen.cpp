// Shader code of the terrain's built-in materials. The plain forms run the near and far programs'
// own instructions; the lit forms take their two light levels from the light constants instead of
// the vertex colours; the shiny forms add the shine programs' pass, drawn additively.
#include "Tools/TrnMatGen/TrnMatGen.h"

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/MatWrite/MatWrite.h"

namespace {

constexpr u16 VERSION_11 = 0x0101;
constexpr u32 W = 3;
constexpr u32 D3D_SAMP_MIPFILTER = 7, FILTER_LINEAR = 2;
constexpr u32 BLEND_ONE = 2;
// The option's constant: the ground is written opaque whatever its textures' alpha.
constexpr u32 OPAQUE_CONSTANT = 7;

enum Role : u32 { NEAR, FAR };

MatWriteCode Ps(bool option) {
    MatWriteCode code(GX_PS_11_VERSION);
    if (option) code.Def(OPAQUE_CONSTANT, 0.0f, 0.0f, 0.0f, 1.0f);
    return code;
}

std::vector<u32> Finish(MatWriteCode& code, bool option) {
    if (option) code.Op(GX_OP_MOV, MatR(0).M(MAT_A), {MatC(OPAQUE_CONSTANT).R(W)});
    return code.Done();
}

// r1 = the base layer blended with the two overlays by their alphas.
void NearLayers(MatWriteCode& code) {
    code.Tex(0).Tex(1).Tex(2).Tex(3);
    code.Op(MAT_OP_LRP, MatR(1), {MatT(1).R(W), MatT(1), MatT(0)});
    code.Op(MAT_OP_LRP, MatR(1), {MatT(2).R(W), MatT(2), MatR(1)});
}

// v0 times the colour where the light texture's alpha is 0, v1 times it where it is 1.
MatWriteShader PlainPs(Role role, bool option) {
    MatWriteCode code = Ps(option);
    if (role == NEAR) {
        NearLayers(code);
        code.Op(GX_OP_MUL, MatR(0), {MatV(0), MatR(1)});
        code.Op(GX_OP_MUL, MatR(1), {MatV(1), MatR(1)});
        code.Op(MAT_OP_LRP, MatR(0), {MatT(3).R(W), MatR(1), MatR(0)});
    } else {
        code.Tex(0).Tex(1);
        code.Op(GX_OP_MUL, MatR(0), {MatV(0), MatT(0)});
        code.Op(GX_OP_MUL, MatT(0), {MatV(1), MatT(0)});
        code.Op(MAT_OP_LRP, MatR(0), {MatT(1).R(W), MatT(0), MatR(0)});
    }
    return {Finish(code, option)};
}

// The same blend with the sun's two levels: diffuse plus ambient in full light, ambient in shadow.
MatWriteShader LitPs(Role role, bool option) {
    MatWriteCode code = Ps(option);
    const u32 light = role == NEAR ? 3 : 1;
    if (role == NEAR)
        NearLayers(code);
    else
        code.Tex(0).Tex(1);
    code.Op(MAT_OP_LRP, MatR(0), {MatT(light).R(W), MatC(0), MatC(1)});
    code.Op(GX_OP_MUL, MatR(0), {MatR(0), role == NEAR ? MatR(1) : MatT(0)});
    MatWriteShader s{Finish(code, option)};
    s.constants = {{"lightAmbient", 0, 1}, {"lightDiffusePlusAmbient", 1, 1}};
    return s;
}

// A shine vertex program as a whole shader: the fog tail the program layer would complete is left
// out, so the pass has no fog output.
MatWriteShader ShineVs(u32 which) {
    std::vector<u32> words = TrnMatGenProgramWords(which);
    words.resize(words.size() - TRN_PROGRAM_FOG_TAIL_WORDS);
    words.push_back(GX_SHADER_END);
    MatWriteShader s{words};
    static const char* const NAMES[15] = {
        "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
        "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
        "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};
    for (u32 k = 0; k < 15; ++k) s.constants.push_back({NAMES[k], k, 1});
    return s;
}

MatWriteSampler Sampler(u32 slot) {
    return {slot, MatWriteStateBlock(1, {{MAT_SS_MAGFILTER, FILTER_LINEAR},
                                         {MAT_SS_MINFILTER, FILTER_LINEAR},
                                         {D3D_SAMP_MIPFILTER, FILTER_LINEAR}})};
}

struct Form {
    MatWriteShader ps;
    u32 textures;  // of the whole material
    bool shine = false, bumped = false;
    bool lit = false;  // the light levels come from constants, not the vertex colours
};

// The generated vertex shader writes its lit colours only when the pass asks: diffuse (the sun)
// into v0 and specular (ambient and the other lights) into v1; and the device hands it lights only
// for a lit material. Without both, v0 and v1 read 0 and the plain forms draw black.
constexpr u32 KEY_DIFFUSE = 0x1, KEY_SPECULAR = 0x2;
constexpr u16 HEAD_LIT = 0x2;

// Pass 1 draws the ground through the generated vertex shader, coordinate set i for texture i; the
// shine pass (when there is one) adds the cube texture's reflection, through the bump texture when
// bumped.
std::vector<u8> Image(Form f) {
    const u32 ground = f.shine ? (f.bumped ? f.textures - 2 : f.textures - 1) : f.textures;
    MatWriteShaderBlock block;
    for (u32 t = 0; t < f.textures; ++t) block.samplers.push_back(Sampler(t));
    block.shaders.push_back(std::move(f.ps));
    MatWritePass first;
    for (u32 t = 0; t < ground; ++t) {
        first.samplers.push_back(t);
        first.descriptors.push_back(t);
        first.transforms.push_back(MAT_WRITE_NONE);
    }
    first.pixel = 0;
    if (!f.lit) first.keyFlags = KEY_DIFFUSE | KEY_SPECULAR;
    std::vector<MatWritePass> passes{first};
    if (f.shine) {
        block.shaders.push_back(
            MatWriteShader{TrnMatGenProgramWords(f.bumped ? TRN_PROGRAM_P4 : TRN_PROGRAM_P3)});
        block.shaders.push_back(ShineVs(f.bumped ? TRN_PROGRAM_V2 : TRN_PROGRAM_V1));
        MatWritePass shine;
        const u32 cube = f.textures - 1;
        shine.samplers =
            f.bumped ? std::vector<u32>{cube - 1, cube - 1, cube - 1, cube} : std::vector<u32>{cube};
        shine.pixel = 1;
        shine.vertex = 2;
        shine.flags = MAT_PASS_DEPTH_WRITE_OFF;
        shine.render = MatWriteStateBlock(
            2, {{MAT_RS_ALPHABLENDENABLE, 1}, {MAT_RS_SRCBLEND, BLEND_ONE}, {MAT_RS_DESTBLEND, BLEND_ONE}});
        passes.push_back(shine);
    }
    block.techniques = {MatWriteTechnique{"high", VERSION_11, VERSION_11, passes}};
    MatWriteHead head;
    head.textureCount = u8(f.textures);
    head.texCoordRange = u8(ground);
    head.cubeMask = f.shine ? u16(1u << (f.textures - 1)) : 0;
    if (!f.lit) head.flags = HEAD_LIT;
    for (u32& m : head.levelMasks) m = (1u << f.textures) - 1;
    return MatWriteImage(head, MatWriteShaderChunk(block));
}

const char* const NAMES[TRN_EMBEDDED_COUNT] = {
    "kNearPlain", "kNearPlainOption", "kFarPlain",  "kFarPlainOption",  "kNearLit",  "kNearLitOption",
    "kFarLit",    "kFarLitOption",    "kNearShine", "kNearBumpedShine", "kFarShine", "kFarBumpedShine"};

Form FormOf(u32 which) {
    const bool option = which <= TRN_EMBEDDED_FAR_LIT_OPTION && (which & 1) != 0;
    switch (which) {
        case TRN_EMBEDDED_NEAR_PLAIN:
        case TRN_EMBEDDED_NEAR_PLAIN_OPTION:
            return {PlainPs(NEAR, option), 4};
        case TRN_EMBEDDED_FAR_PLAIN:
        case TRN_EMBEDDED_FAR_PLAIN_OPTION:
            return {PlainPs(FAR, option), 2};
        case TRN_EMBEDDED_NEAR_LIT:
        case TRN_EMBEDDED_NEAR_LIT_OPTION:
            return {LitPs(NEAR, option), 4, false, false, true};
        case TRN_EMBEDDED_FAR_LIT:
        case TRN_EMBEDDED_FAR_LIT_OPTION:
            return {LitPs(FAR, option), 2, false, false, true};
        case TRN_EMBEDDED_NEAR_SHINE:
            return {PlainPs(NEAR, false), 5, true, false};
        case TRN_EMBEDDED_NEAR_BUMPED_SHINE:
            return {PlainPs(NEAR, false), 6, true, true};
        case TRN_EMBEDDED_FAR_SHINE:
            return {PlainPs(FAR, false), 3, true, false};
        default:
            return {PlainPs(FAR, false), 4, true, true};
    }
}

}  // namespace

std::vector<u32> TrnMatGenProgramWords(u32 which) {
    u32 size = 0;
    const u8* bytes = TrnProgramBytes(which, &size);
    std::vector<u32> words(size / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = LeRead32(bytes + 4 * i);
    return words;
}

std::vector<u32> TrnMatGenFirstPixelShader(u32 which) {
    return FormOf(which).ps.tokens;
}

std::vector<std::vector<u8>> TrnMatGenImages() {
    std::vector<std::vector<u8>> images;
    for (u32 i = 0; i < TRN_EMBEDDED_COUNT; ++i) images.push_back(Image(FormOf(i)));
    return images;
}

std::string TrnMatGenSource(const std::vector<std::vector<u8>>& images) {
    std::string s =
        "// The terrain's built-in material images, written by Tools/TrnMatGen (QzTrnMatGen); regenerate\n"
        "// them with that program instead of editing this file.\n"
        "#include \"Engine/Map/Terrain/TrnApi.h\"\n\nnamespace {\n\n";
    for (u32 i = 0; i < TRN_EMBEDDED_COUNT && i < images.size(); ++i)
        s += MatWriteByteArray(NAMES[i], images[i]);
    s += "\nstruct Image {\n    const u8* bytes;\n    u32 size;\n};\n\nconst Image "
         "IMAGES[TRN_EMBEDDED_COUNT] = {\n";
    for (u32 i = 0; i < TRN_EMBEDDED_COUNT; ++i)
        s += std::string("    {") + NAMES[i] + ", sizeof " + NAMES[i] + "},\n";
    s += "};\n\n}  // namespace\n\nconst u8* TrnEmbeddedMaterialBytes(u32 which, u32* size) {\n"
         "    if (which >= TRN_EMBEDDED_COUNT) return nullptr;\n"
         "    *size = IMAGES[which].size;\n    return IMAGES[which].bytes;\n}\n";
    return s;
}
