// Shader code of the skill image's materials: t0 the icon (coordinate set 0), t1 the border atlas
// (coordinate set 1); the dimmed form also names the grey texture, which it does not sample.
#include "Tools/SkImageMatGen/SkImageMatGen.h"

#include "Game/Skill/GmCtlSkImageMaterials.h"
#include "Tools/MatWrite/MatWrite.h"

namespace {

// Builds the normal and dimmed material images of the skill image and prints them as C++ source.
// Each image combines a generated pixel shader, a vertex shader, two samplers and one
// alpha-blended pass, and the images are listed in material id order so that the printed table can
// be indexed by id. Constant registers, shader positions and sampler slots are plain numbers
// repeated between the shader builders and the pass, so they have to be changed together.
constexpr u16 VERSION_11 = 0x0101;
constexpr u32 W = 3;
constexpr u32 LUMINANCE = 0, QUARTER = 1, MODEL_COLOUR = 2;
constexpr u32 FILTER_LINEAR = 2, ADDRESS_CLAMP = 3;
constexpr u32 BLEND_SRC_ALPHA = 5, BLEND_INV_SRC_ALPHA = 6;

MatWriteShader PixelShader(bool dimmed) {
    MatWriteCode code(GX_PS_11_VERSION);
    if (dimmed) {
        // The weights sum to 1, so white keeps its full brightness as grey.
        code.Def(LUMINANCE, 0.2125f, 0.7154f, 0.0721f, 0.0f);
        code.Def(QUARTER, 0.25f, 0.25f, 0.25f, 0.25f);
    }
    code.Tex(0).Tex(1);
    // The icon's colour by its own alpha.
    code.Op(GX_OP_MUL, MatR(0).M(MAT_RGB), {MatT(0), MatT(0).R(W)});
    if (dimmed) {
        // A dot product puts the icon's grey value into all three colour channels of r1, leaving
        // r0 intact for the blend that follows.
        code.Op(GX_OP_DP3, MatR(1).M(MAT_RGB), {MatR(0), MatC(LUMINANCE)});
        // A quarter of the colour plus three quarters of the grey: pure red (1, 0, 0) has grey
        // 0.2125, so its red becomes 0.25 + 0.75 * 0.2125 = 0.409 and its green and blue 0.159.
        code.Op(MAT_OP_LRP, MatR(0).M(MAT_RGB), {MatC(QUARTER), MatR(0), MatR(1)});
    }
    // The border over the icon by the border's alpha; the alpha is the model colour's.
    code.Op(MAT_OP_LRP, MatR(0).M(MAT_RGB), {MatT(1).R(W), MatT(1), MatR(0)});
    // Issued together with the blend above, which is possible because that one writes only colour
    // and this one only alpha.
    code.CoOp(GX_OP_MOV, MatR(0).M(MAT_A), {MatC(MODEL_COLOUR).R(W)});
    MatWriteShader s{code.Done()};
    // The model colour sits in register 2 in both forms, since the dimmed one fills 0 and 1 with
    // its own definitions.
    s.constants = {{"grModelColor", MODEL_COLOUR, 1}};
    return s;
}

// Position through the renderer's matrix; the icon and border coordinate sets passed on.
MatWriteShader VertexShader() {
    constexpr u32 C_WORLD_VIEW_PROJ = 0, V_POSITION = 0, V_ICON = 1, V_BORDER = 2;
    MatWriteCode code(GX_VS_11_VERSION);
    code.DclPosition(V_POSITION);
    code.Op(GX_OP_M4X4, MatOPos(), {MatV(V_POSITION), MatC(C_WORLD_VIEW_PROJ)});
    code.Op(GX_OP_MOV, MatOT(0), {MatV(V_ICON)});
    code.Op(GX_OP_MOV, MatOT(1), {MatV(V_BORDER)});
    MatWriteShader s{code.Done()};
    // The coordinate sets' declarations go after the version, before the position's.
    for (u32 set : {V_BORDER, V_ICON}) {
        // Input register 1 is declared as texture coordinate 0 and register 2 as coordinate 1,
        // hence set - 1.
        const u32 words[3] = {GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(GX_USAGE_TEXCOORD, set - 1),
                              GxTokenDest(GX_REG_INPUT, set, GX_MASK_ALL)};
        // Each declaration is inserted right behind the version word and pushes the earlier one
        // back, so looping border first leaves the order icon, border, position.
        s.tokens.insert(s.tokens.begin() + 1, words, words + 3);
    }
    // The matrix takes four registers, one for each row the m4x4 instruction reads.
    s.constants = {{"grWorldViewProj", C_WORLD_VIEW_PROJ, 4}};
    return s;
}

// Clamping keeps linear filtering at a texture's edge from blending in texels of the opposite
// edge.
MatWriteSampler Sampler(u32 slot) {
    return {slot, MatWriteStateBlock(1, {{MAT_SS_ADDRESSU, ADDRESS_CLAMP},
                                         {MAT_SS_ADDRESSV, ADDRESS_CLAMP},
                                         {MAT_SS_MAGFILTER, FILTER_LINEAR},
                                         {MAT_SS_MINFILTER, FILTER_LINEAR}})};
}

std::vector<u8> Image(bool dimmed) {
    // The dimmed material counts the grey texture as its third, though only two samplers are made
    // for either form.
    const u32 textures = dimmed ? 3 : 2;
    MatWriteShaderBlock block;
    block.samplers = {Sampler(0), Sampler(1)};
    block.shaders.push_back(PixelShader(dimmed));
    block.shaders.push_back(VertexShader());
    MatWritePass pass;
    pass.samplers = {0, 1};
    // Positions in block.shaders, so they depend on the order of the two pushes above.
    pass.pixel = 0;
    pass.vertex = 1;
    pass.flags = MAT_PASS_DEPTH_WRITE_OFF;
    pass.render = MatWriteStateBlock(2, {{MAT_RS_SRCBLEND, BLEND_SRC_ALPHA},
                                         {MAT_RS_DESTBLEND, BLEND_INV_SRC_ALPHA},
                                         {MAT_RS_ALPHABLENDENABLE, 1}});
    block.techniques = {MatWriteTechnique{"high", VERSION_11, VERSION_11, {pass}}};
    MatWriteHead head;
    head.textureCount = u8(textures);
    head.texCoordRange = 2;
    // One bit for each texture: 3 for the normal form's two, 7 for the dimmed form's three.
    for (u32& m : head.levelMasks) m = (1u << textures) - 1;
    return MatWriteImage(head, MatWriteShaderChunk(block));
}

// Indexed by material id; the names become the array names in the printed source.
const char* const NAMES[GM_SKIMAGE_MATERIAL_COUNT] = {"kNormal", "kDimmed"};

}  // namespace

// Every id other than the dimmed one gives the normal shader.
std::vector<u32> SkImageMatGenPixelShader(u32 which) {
    return PixelShader(which == GM_SKIMAGE_MATERIAL_DIMMED).tokens;
}

std::vector<std::vector<u8>> SkImageMatGenImages() {
    std::vector<std::vector<u8>> images;
    for (u32 i = 0; i < GM_SKIMAGE_MATERIAL_COUNT; ++i)
        images.push_back(Image(i == GM_SKIMAGE_MATERIAL_DIMMED));
    return images;
}

std::string SkImageMatGenSource(const std::vector<std::vector<u8>>& images) {
    std::string s =
        "// The skill image's material images, written by Tools/SkImageMatGen (QzSkImageMatGen); regenerate\n"
        "// them with that program instead of editing this file.\n"
        "#include \"Game/Skill/GmCtlSkImageMaterials.h\"\n\nnamespace {\n\n";
    for (u32 i = 0; i < GM_SKIMAGE_MATERIAL_COUNT && i < images.size(); ++i)
        s += MatWriteByteArray(NAMES[i], images[i]);
    s += "\nconst GmCtlSkImageMaterialBytes IMAGES[GM_SKIMAGE_MATERIAL_COUNT] = {\n";
    for (u32 i = 0; i < GM_SKIMAGE_MATERIAL_COUNT; ++i)
        s += std::string("    {") + NAMES[i] + ", sizeof " + NAMES[i] + "},\n";
    // The printed accessor checks the id, so one out of range yields a null pointer and size 0.
    s += "};\n\n}  // namespace\n\nGmCtlSkImageMaterialBytes GmCtlSkImageMaterialImage(u32 which) {\n"
         "    return which < GM_SKIMAGE_MATERIAL_COUNT ? IMAGES[which] : GmCtlSkImageMaterialBytes{nullptr, "
         "0};\n"
         "}\n";
    return s;
}
