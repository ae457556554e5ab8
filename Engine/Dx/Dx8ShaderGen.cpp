// Vertex shaders of the Direct3D 8 back-end: generated replacements of the fixed-function pipeline
// that read every constant at its own index, and material programs whose constants are moved onto
// that layout (with the generated parts they ask for spliced in).
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxShaderEmit.h"
#include "Engine/Gr/GrDdi.h"

using namespace DxAsm;

namespace {


// Writes vertex shader tokens in one of two ways: from a key alone, or by copying a material
// program while renumbering its constants and replacing its placeholder opcodes with generated
// instructions. Both go through one builder object, which records each constant it reads or
// places. From that record come the map for the constant upload and the flags for the matrices the
// draw code must supply. Intermediate results such as the world position are computed on first use
// and shared by later steps, so the order of the steps decides what can be reused. On failure the
// public functions hand back empty outputs.
constexpr u32 V_COUNT = 16;
// Each light array spans eight registers: directions c18-c25, their colours c26-c33, point
// positions c34-c41, point colours c42-c49. A ninth direction would read the first colour.
constexpr u32 LIGHTS_MAX = 8;  // room in the layout for each kind

// The upper half of a stage's index selects generated coordinates, the lower half a vertex texture
// set, as in Direct3D's texture coordinate index state.
constexpr u32 TEX_HALF = 0xFFFF0000;
constexpr u32 TEX_CAMERA_NORMAL = 0x10000;
constexpr u32 TEX_CAMERA_POSITION = 0x20000;
constexpr u32 TEX_REFLECTION = 0x30000;
constexpr u32 TTFF_COUNT = 0xF;
constexpr u32 TTFF_PROJECTED = 0x100;

// Placeholder opcodes a material program may contain. Each is followed by a word for the
// temporaries and, except for the texture coordinates, by a destination token; Relocate puts
// generated code in their place.
constexpr u32 EXPAND_HAZE = 0xF000;
constexpr u32 EXPAND_TEXCOORDS = 0xF001;
constexpr u32 EXPAND_WORLD_POSITION = 0xF002;
constexpr u32 EXPAND_WORLD_NORMAL = 0xF003;
constexpr u32 CONST_NUMBER_BITS = 0x1FFF;  // the program's constant number in a source token
constexpr u32 COMMENT_LENGTH_SHIFT = 16;
constexpr u32 COMMENT_LENGTH_MASK = 0x7FFF;
constexpr u32 LENGTH_SHIFT = 24;

using NameTable = std::vector<std::pair<std::string, u32>>;

// The layout's names, sorted for the lookup; rows of a matrix are named T0, T1, ...
const NameTable& Names() {
    static const NameTable table = [] {
        NameTable t = {{"grCamera", DX8_C_CAMERA},          {"grConstColor", DX8_C_CONST_COLOR},
                       {"grFogColor", DX8_C_FOG_COLOR},      {"grFogParams", DX8_C_FOG_PARAMS},
                       {"grHalf", DX8_C_HALF},               {"grLightAmbient", DX8_C_LIGHT_AMBIENT},
                       {"grLightDir0", DX8_C_LIGHT_DIR0},    {"grLightDirDiffuse0", DX8_C_LIGHT_DIR_DIFFUSE0},
                       {"grOne", DX8_C_ONE},                 {"grZhot", DX8_C_ZHOT}};
        const std::pair<const char*, u32> rows[] = {{"grWorldViewProj", 0}, {"grWorld", 4}, {"grView", 7},
                                                    {"grWorldView", 10},    {"grViewProj", 13}};
        // The three-row matrices have no fourth row in the layout; code that needs w = 1 after
        // them writes it separately. "grWorldT2" becomes 4 + 2 = 6.
        const u32 counts[] = {4, 3, 3, 3, 4};
        for (u32 m = 0; m < 5; ++m)
            for (u32 r = 0; r < counts[m]; ++r)
                t.emplace_back(std::string(rows[m].first) + "T" + std::to_string(r), rows[m].second + r);
        for (u32 s = 0; s < DX8_TEX_TRANS_STAGES; ++s)
            for (u32 r = 0; r < 4; ++r)
                t.emplace_back("grTexTrans" + std::to_string(s) + "T" + std::to_string(r), DX8_C_TEX_TRANS0 + 4 * s + r);
        // DxShadConstIndex finds names by binary search, so the table has to be in string order.
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// Builds one shader per object: call Generate or Relocate once, then Map and Used. The key is held
// by reference and must outlive the object.
class Asm : Emitter {
public:
    Asm(Array<u32>* tokens, u32 caps, const DxVsKey& key, bool stageFlag)
        : Emitter(tokens), m_caps(caps), m_key(key), m_stageFlag(stageFlag),
          m_skinned((key.fvf & DX8_FVF_POSITION_TYPE) == DX8_FVF_SKINNED) {
        m_softTemps = true;
        Forget();
    }

    bool Generate();
    bool Relocate(const DxShadProgram& program, u32 registers, u32 version, bool expand);
    void Map(Array<u32>* out) const;
    u32 Used() const { return m_used; }

private:
    // Fixed constants have to be read through here. One fetched with Const directly would be
    // missing from the map and never be uploaded. The index must be below 75, the size of m_read.
    Reg C(u32 index) {
        m_used |= DxShadConstUseFlag(index);
        m_read[index] = true;
        return Const(index);
    }
    // One and Zero are components of the register DxShadWriteFixedConstants fills with 0, 0.5, 1,
    // 2.
    Reg One() { return C(DX8_C_ZHOT).Z(); }
    Reg Zero() { return C(DX8_C_ZHOT).X(); }
    // Row k of the model matrix. For a skinned vertex it is c[a0.x + 75 + k], so Skin must have
    // loaded a0.x: bone 2, row 1 is c[6 + 76] = c82. These rows bypass C because the draw code
    // sends the palette itself.
    Reg Model(u32 k) {
        if (!m_skinned) return C(DX8_C_WORLD + k);
        Reg r = Const(DX8_CONST_BONES + k);
        r.rel = true;
        return r;
    }
    static bool Has(const Reg& r) { return r.num != EMIT_NO_REGISTER; }
    // Drops the remembered registers without freeing them; the next use computes the value again.
    void Forget() {
        for (Reg* r : {&m_w, &m_nw, &m_cn, &m_cp}) *r = Reg{GX_REG_TEMP, EMIT_NO_REGISTER};
    }
    // Rows applied one at a time; the last row writes zw when `zw`.
    void Rows(u32 op, const Reg& dst, const Reg& src, u32 first, u32 rows, bool zw) {
        const u32 masks[4] = {M_X, M_Y, M_Z, M_W};
        // With `zw` a three-row result has its z repeated in w, so no component is left unwritten.
        for (u32 r = 0; r < rows; ++r) Op(op, dst, zw && r + 1 == rows ? M_ZW : masks[r], src, C(first + r));
    }

    void Skin();
    void WorldInto(const Reg& r);
    void WorldNormalInto(const Reg& r);
    Reg World();
    Reg WorldNormal();
    Reg CameraNormal();
    Reg CameraPosition();
    void Position();
    void Lighting();
    void Haze(const Reg& out, u32 mask);
    void TexCoords();

    u32 m_caps;
    const DxVsKey& m_key;
    bool m_stageFlag;
    bool m_skinned;
    bool m_failed = false;
    u32 m_used = 0;
    bool m_read[DX8_CONST_FIXED] = {};
    std::vector<std::pair<u32, u32>> m_placed;  // relocated (index, register)
    Reg m_w, m_nw, m_cn, m_cp;
};

// Loads a0.x with three times the bone index, the offset of that bone's first palette row. It has
// to come before any instruction that uses Model on a skinned vertex.
void Asm::Skin() {
    const Reg s = NewTemp();
    const Reg v = Input(DX8_V_BONES);
    // A colour arrives as BGRA: the first index byte is in z.
    Op(GX_OP_MUL, s, M_X, (m_caps & DX8_CAP_BONE_UBYTE4) ? v.X() : v.Z(), C(DX8_C_BONE_SCALE).X());
    Op(GX_OP_MOV, Reg{GX_REG_ADDR, 0}, M_X, s.X());
    Free(s);
}

void Asm::WorldInto(const Reg& r) {
    for (u32 k = 0; k < 3; ++k) Op(GX_OP_DP4, r, 1u << k, Input(DX8_V_POSITION), Model(k));
    // w = 1 lets the view and projection rows applied later with DP4 add their translation.
    Op(GX_OP_MOV, r, M_W, One());
}

void Asm::WorldNormalInto(const Reg& r) {
    // DP3 leaves out the translation in the row's w; the result is normalised because the matrix
    // may scale.
    for (u32 k = 0; k < 3; ++k) Op(GX_OP_DP3, r, 1u << k, Input(DX8_V_NORMAL), Model(k));
    Normalize(r);
}

Reg Asm::World() {
    // Emitted at first use only. The generated code has no branches, so the register stays valid
    // for everything after it.
    if (!Has(m_w)) WorldInto(m_w = NewTemp());
    return m_w;
}

Reg Asm::WorldNormal() {
    if (!Has(m_nw)) WorldNormalInto(m_nw = NewTemp());
    return m_nw;
}

Reg Asm::CameraNormal() {
    if (Has(m_cn)) return m_cn;
    // There is no world-view matrix per bone, so a skinned normal goes to world space first and
    // then through the view rows.
    if (m_skinned) {
        const Reg nw = WorldNormal();
        m_cn = NewTemp();
        Rows(GX_OP_DP3, m_cn, nw, DX8_C_VIEW, 3, true);
    } else {
        m_cn = NewTemp();
        Rows(GX_OP_DP3, m_cn, Input(DX8_V_NORMAL), DX8_C_WORLD_VIEW, 3, true);
    }
    Normalize(m_cn);
    return m_cn;
}

Reg Asm::CameraPosition() {
    if (Has(m_cp)) return m_cp;
    m_cp = NewTemp();
    // Reuses the world position if an earlier step made one. In Generate, Position has done so for
    // a skinned vertex, which is how the bone transform gets into this value.
    if (Has(m_w))
        Rows(GX_OP_DP4, m_cp, m_w, DX8_C_VIEW, 3, true);
    else
        Rows(GX_OP_DP4, m_cp, Input(DX8_V_POSITION), DX8_C_WORLD_VIEW, 3, true);
    return m_cp;
}

// A skinned vertex is transformed to world space and then by view-projection, a rigid one directly
// by world-view-projection. With far depth the matrix's fourth row is not read and so stays out of
// the map.
void Asm::Position() {
    const bool far = m_key.farDepth != 0;
    const Reg src = m_skinned ? World() : Input(DX8_V_POSITION);
    const u32 first = m_skinned ? u32(DX8_C_VIEW_PROJ) : u32(DX8_C_WORLD_VIEW_PROJ);
    // Far depth: w takes z's row, so z / w is 1.
    Rows(GX_OP_DP4, O_POS, src, first, far ? 3 : 4, far);
}

// Sums max(0, normal . -direction) * colour over the directional lights, adds the point lights and
// then the ambient colour. Without lights the vertex colour is passed through, if the format has
// one. More than eight of either kind fails the whole shader.
void Asm::Lighting() {
    const u32 dirs = m_key.dirLights, points = m_key.pointLights;
    if (!dirs && !points) {
        if (m_key.fvf & DX8_FVF_DIFFUSE) Op(GX_OP_MOV, Reg{GX_REG_ATTROUT, 0}, M_ALL, Input(DX8_V_COLOR));
        return;
    }
    if (dirs > LIGHTS_MAX || points > LIGHTS_MAX) {
        m_failed = true;
        return;
    }
    const Reg nw = WorldNormal();
    const Reg d = NewTemp(), q = NewTemp();
    if (dirs) {
        const Reg t = NewTemp();
        for (u32 i = 0; i < dirs; ++i) {
            const Reg col = C(DX8_C_LIGHT_DIR_DIFFUSE0 + i);
            Op(GX_OP_DP3, t, M_X, nw, C(DX8_C_LIGHT_DIR0 + i).Neg());
            Op(GX_OP_MAX, t, M_X, t.X(), Zero());
            // The first light writes the sum with MUL, because a MAD would read a register that
            // has no value yet.
            if (i == 0)
                Op(GX_OP_MUL, d, M_ALL, t.X(), col);
            else
                Op(GX_OP_MAD, d, M_ALL, t.X(), col, d);
        }
        Free(t);
    }
    if (points) {
        const Reg w = World();
        const Reg s = NewTemp(), term = NewTemp(), l = NewTemp();
        for (u32 j = 0; j < points; ++j) {
            const Reg pos = C(DX8_C_POINT_POS0 + j), col = C(DX8_C_POINT_COLOR0 + j);
            PointLightTerm(pos, col, w, nw, s, term, l, nullptr, Zero());
            if (j == 0)
                Op(GX_OP_MUL, q, M_ALL, term, col);
            else
                Op(GX_OP_MAD, q, M_ALL, term, col, q);
        }
        Free(l);
        Free(term);
        Free(s);
    }
    const Reg ambient = C(DX8_C_LIGHT_AMBIENT);
    // The total goes into d and leaves q alone, since the second colour output below needs the
    // point lights by themselves.
    if (dirs && points) Op(GX_OP_ADD, d, M_ALL, d, q);
    Op(GX_OP_ADD, Reg{GX_REG_ATTROUT, 0}, M_ALL, dirs ? d : q, ambient);
    // Dual lighting writes a second colour without the directional lights: point lights plus
    // ambient, or ambient alone.
    if (m_key.dualLight) {
        if (points)
            Op(GX_OP_ADD, Reg{GX_REG_ATTROUT, 1}, M_ALL, q, ambient);
        else
            Op(GX_OP_MOV, Reg{GX_REG_ATTROUT, 1}, M_ALL, ambient);
    }
    Free(q);
    Free(d);
}

void Asm::Haze(const Reg& out, u32 mask) {
    const u32 mode = m_key.hazeMode;
    if (mode == DX8_HAZE_NONE) return;
    if (mode > DX8_HAZE_RANGE) {
        m_failed = true;
        return;
    }
    const Reg params = C(DX8_C_FOG_PARAMS);
    if (mode == DX8_HAZE_RANGE) {
        const Reg v = NewTemp();
        if (Has(m_w))
            Rows(GX_OP_DP4, v, m_w, DX8_C_VIEW, 3, true);
        else
            Rows(GX_OP_DP4, v, Input(DX8_V_POSITION), DX8_C_WORLD_VIEW, 3, true);
        // Distance from the camera: for (3, 4, 0) the DP3 gives 25, RSQ 0.2 and RCP 5. The factor
        // is then params.w - distance * params.z, so with z = 0.02 and w = 1.5 a distance of 50
        // gives 0.5.
        Op(GX_OP_DP3, v, M_W, v, v);
        Op(GX_OP_RSQ, v, M_W, v.W());
        Op(GX_OP_RCP, v, M_W, v.W());
        Op(GX_OP_MAD, out, mask, v.W().Neg(), params.Z(), params.W());
        Free(v);
        return;
    }
    // Height haze needs the world position and has it computed if necessary; distance haze uses it
    // only if an earlier step left one, and otherwise takes depth from the world-view row.
    const Reg w = mode == DX8_HAZE_HEIGHT ? World() : m_w;
    const Reg depth = NewTemp();
    if (Has(w))
        Op(GX_OP_DP4, depth, M_Z, w, C(DX8_C_VIEW + 2));
    else
        Op(GX_OP_DP4, depth, M_Z, Input(DX8_V_POSITION), C(DX8_C_WORLD_VIEW + 2));
    if (mode == DX8_HAZE_DISTANCE) {
        Op(GX_OP_MAD, out, mask, depth.Z().Neg(), params.Z(), params.W());
    } else {
        const Reg t = NewTemp();
        HeightHaze(out, mask, depth, w, params, C(DX8_C_HEIGHT_HAZE), t, One());
        Free(t);
    }
    Free(depth);
}

// Writes one output per texture stage from a vertex set, a camera-space normal or position, or a
// reflection vector, with an optional matrix applied.
void Asm::TexCoords() {
    const u32 sets = (m_key.fvf >> DX8_FVF_TEX_SHIFT) & DX8_FVF_TEX_MASK;
    u32 filled = 0;  // outputs below this one are written
    bool transformLogged = false;
    for (u32 s = 0; s < DX8_STAGES; ++s) {
        const u32 t = m_key.texIndex[s], f = m_key.texFlags[s];
        // The stage asks for its own set and the vertex lacks it, which is also how unused stages
        // look in the key: with two sets, stages 2 to 6 are normally skipped.
        if (s >= sets && t == s) continue;
        Reg scratch[4];  // a reflection's two and a transform's two
        u32 scratches = 0;
        Reg src;
        bool three = false;
        const u32 half = t & TEX_HALF;
        if (half == TEX_CAMERA_NORMAL || half == TEX_CAMERA_POSITION) {
            src = half == TEX_CAMERA_NORMAL ? CameraNormal() : CameraPosition();
            three = true;
        } else if (half == TEX_REFLECTION) {
            const Reg p = CameraPosition(), n = CameraNormal();
            const Reg e = scratch[scratches++] = NewTemp(), r = scratch[scratches++] = NewTemp();
            // e becomes the unit vector towards the eye and r = 2(e.n)n - e, the view direction
            // mirrored at the normal. For p = (0, 0, 5) and n = (0, 0, -1), e is (0, 0, -1) and r
            // is (0, 0, -1), straight back to the viewer.
            Op(GX_OP_DP3, e, M_W, p, p);
            Op(GX_OP_RSQ, e, M_W, e.W());
            Op(GX_OP_MUL, e, M_XYZ, p.Neg(), e.W());
            Op(GX_OP_DP3, r, M_ALL, e.Neg(), n);
            Op(GX_OP_ADD, r, M_ALL, r, r);
            Op(GX_OP_MAD, r, M_ALL, n, r.Neg(), e.Neg());
            src = r;
            three = true;
        } else {
            const u32 set = t & ~TEX_HALF;
            // There are 16 input registers and sets start at 7, so set 9 is the first without one.
            if (DX8_V_TEX0 + set >= V_COUNT) {
                m_failed = true;  // no such input register
                return;
            }
            src = Input(DX8_V_TEX0 + set);
        }
        three = three || (f & TTFF_COUNT) == 3;
        if (f && s >= DX8_TEX_TRANS_STAGES) {
            // The layout has no rows for these stages: the coordinates go through untransformed.
            if (!transformLogged) LogPrintA(2, "No texture transform for stage %u in vertex shaders.", s);
            transformLogged = true;
        } else if (f) {
            const u32 rows = DX8_C_TEX_TRANS0 + 4 * s;
            const Reg y = scratch[scratches++] = NewTemp();
            const Reg z = NewTemp();
            scratch[scratches++] = z;
            Op(GX_OP_MOV, y, three ? M_XYZ : M_XY, src);
            // Two-component coordinates become (u, v, 1, 1), so both the third and the fourth
            // entry of a row are added as an offset; three-component ones become (x, y, z, 1).
            Op(GX_OP_MOV, y, three ? M_W : M_ZW, One());
            Rows(GX_OP_DP4, z, y, rows, three ? 3 : 2, three);
            src = z;
        }
        // Fills skipped outputs with (1, 1) so that the written ones run from 0 without a gap: if
        // only stage 2 is active, outputs 0 and 1 are filled first.
        for (; filled < s; ++filled) Op(GX_OP_MOV, Reg{GX_REG_TEXCRDOUT, filled}, M_XY, One());
        // A transformed three-component result carries its third row in w as well, so a projected
        // lookup divides by that third coordinate.
        Op(GX_OP_MOV, Reg{GX_REG_TEXCRDOUT, s}, three && (f & TTFF_PROJECTED) ? M_ALL : M_XY, src);
        filled = s + 1;
        while (scratches) Free(scratch[--scratches]);
    }
}

// The order matters: Skin loads the address register the palette reads need, Position then makes
// the world position for skinned vertices, and Haze comes last so that it can reuse it. Failures
// inside the steps are only collected and show in the result at the end.
bool Asm::Generate() {
    m_t.Truncate(0);
    m_t.Push(GX_VS_11_VERSION);
    if (!DxShadFormatInLayout(m_key.fvf)) return false;
    if (m_skinned) Skin();
    Position();
    Lighting();
    if (m_stageFlag) TexCoords();
    Haze(O_FOG, M_X);
    m_t.Push(GX_SHADER_END);
    return !m_failed && !m_outOfTemps;
}

// Copies the program token by token, changing just the constant numbers of its source operands and
// expanding placeholders. It returns false for a wrong version, a truncated instruction, an
// unknown constant number or a missing end token, and may leave partial output that the caller
// empties.
bool Asm::Relocate(const DxShadProgram& program, u32 registers, u32 version, bool expand) {
    m_t.Truncate(0);
    const u32 n = program.byteCount / 4;
    if (!program.bytes || program.byteCount % 4 || n < 2) return false;
    const u8* bytes = static_cast<const u8*>(program.bytes);
    auto word = [bytes](u32 i) { return LeRead32(bytes + 4 * i); };
    if (word(0) != version) return false;
    m_t.Push(version);
    if (expand) {
        if (!DxShadFormatInLayout(m_key.fvf)) return false;
        // Goes in front of the program's first instruction, so that the address register is ready
        // for any generated part spliced in later.
        if (m_skinned) Skin();
    }
    std::vector<u32> indexOf(program.nameCount, EMIT_NO_REGISTER);
    // Gives the program's constant number a register. Numbers whose names share an index share the
    // register, so the value is uploaded once.
    auto place = [&](u32 number, u32* reg) {
        if (number >= program.nameCount || !program.names || !program.names[number]) return false;
        if (indexOf[number] == EMIT_NO_REGISTER) indexOf[number] = DxShadConstIndex(program.names[number]);
        const u32 index = indexOf[number];
        for (const auto& p : m_placed)
            if (p.first == index) return *reg = p.second, true;
        auto taken = [&](u32 r) {
            return std::any_of(m_placed.begin(), m_placed.end(), [r](const auto& p) { return p.second == r; });
        };
        // With 75 registers, index 96 prefers register 21. Index 171 prefers 21 as well and,
        // finding it taken, gets the lowest free register.
        u32 r = index % registers;
        if (taken(r)) {
            r = 0;
            while (r < registers && taken(r)) ++r;
            if (r == registers) return false;  // more distinct constants than registers
        }
        m_placed.emplace_back(index, r);
        m_used |= DxShadConstUseFlag(index);
        *reg = r;
        return true;
    };
    for (u32 i = 1; i < n;) {
        const u32 tok = word(i);
        if (tok == GX_SHADER_END) {
            m_t.Push(tok);
            return !m_failed && !m_outOfTemps;
        }
        const u32 op = tok & 0xFFFF;
        if (op == GX_OP_COMMENT) {
            const u32 len = (tok >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK;
            // Written as a subtraction so that nothing can wrap. With n = 10 and i = 7 a length of
            // 2 fits (words 7 to 9), while 3 is refused.
            if (len >= n - i) return false;
            for (u32 k = 0; k <= len; ++k) m_t.Push(word(i + k));
            i += 1 + len;
            continue;
        }
        if (op >= EXPAND_HAZE && op <= EXPAND_WORLD_NORMAL) {
            const u32 operands = op == EXPAND_TEXCOORDS ? 1 : 2;
            if (!expand || operands >= n - i) return false;
            // The program's temporaries stay its own; generated values are not kept across parts.
            m_temps = word(i + 1);
            Forget();
            const u32 dest = operands == 2 ? word(i + 2) : 0;
            const Reg d{GxTokenRegType(dest), GxTokenRegNumber(dest)};
            // Haze honours the write mask in the destination token; the world position and normal
            // write whole registers. If the stage flag is off, the texture part emits nothing, but
            // its operand is still skipped.
            if (op == EXPAND_HAZE) Haze(d, (dest >> 16) & GX_MASK_ALL);
            else if (op == EXPAND_TEXCOORDS && m_stageFlag) TexCoords();
            else if (op == EXPAND_WORLD_POSITION) WorldInto(d);
            else if (op == EXPAND_WORLD_NORMAL) WorldNormalInto(d);
            m_temps = 0;
            Forget();
            i += 1 + operands;
            continue;
        }
        // The walk depends on this length field: operands it does not count would be taken for the
        // next opcode.
        const u32 len = (tok >> LENGTH_SHIFT) & 0xF;
        if (len >= n - i) return false;
        m_t.Push(tok);
        const bool raw = op == GX_OP_DEF || op == GX_OP_DCL;  // values and usage words, not registers
        for (u32 k = 1; k <= len; ++k) {
            u32 p = word(i + k);
            const bool source = !raw && k > 1;
            // Operand 1 is the destination and is copied as it is. Relative operands keep their
            // number, because the register they reach depends on a0.x at run time; they get no map
            // entry.
            if (source && GxTokenRegType(p) == GX_REG_CONST && !(p & GX_RELATIVE_BIT)) {
                u32 reg;
                if (!place(p & CONST_NUMBER_BITS, &reg)) return false;
                // Replaces the number alone, so the swizzle and sign bits of the operand survive.
                p = (p & ~CONST_NUMBER_BITS) | reg;
            }
            m_t.Push(p);
        }
        i += 1 + len;
    }
    return false;  // no end token
}

void Asm::Map(Array<u32>* out) const {
    std::vector<std::pair<u32, u32>> pairs = m_placed;
    // Generated code reads a constant at its own index, hence the equal pairs. Sorting by register
    // afterwards lets the upload join neighbouring registers into runs.
    for (u32 i = 0; i < DX8_CONST_FIXED; ++i)
        if (m_read[i]) pairs.emplace_back(i, i);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    out->Truncate(0);
    for (const auto& p : pairs) {
        out->Push(p.first);
        out->Push(p.second);
    }
}

}  // namespace

u32 DxShadConstIndex(const char* name) {
    if (name[0] == 'g' && name[1] == 'r') {
        const NameTable& t = Names();
        const auto it = std::lower_bound(t.begin(), t.end(), name,
                                         [](const auto& e, const char* n) { return e.first.compare(n) < 0; });
        // A name with the prefix that is not in the table, such as "grLightDir1", falls through to
        // the registered names and gets an index from 96 up.
        if (it != t.end() && it->first == name) return it->second;
    }
    return DX8_CONST_USER + GrMatConstRegister(name, 1);
}

// Relies on the matrices lying in ascending, adjacent groups at the start of the layout: index 11
// is past c10 and below c13, so it belongs to world-view.
u32 DxShadConstUseFlag(u32 index) {
    if (index < DX8_C_WORLD) return DX8_USES_WORLD_VIEW_PROJ;
    if (index < DX8_C_VIEW) return DX8_USES_WORLD;
    if (index < DX8_C_WORLD_VIEW) return DX8_USES_VIEW;
    if (index < DX8_C_VIEW_PROJ) return DX8_USES_WORLD_VIEW;
    if (index < DX8_C_LIGHT_AMBIENT) return DX8_USES_VIEW_PROJ;
    return index == DX8_C_CAMERA ? DX8_USES_CAMERA : 0;
}

bool DxShadAsmGenerate(u32 capFlags, const DxVsKey& key, bool stageFlag, const DxShadProgram* program,
                       Array<u32>* outTokens, Array<u32>* outMap, u32* outUsedMatrices) {
    Asm gen(outTokens, capFlags, key, stageFlag);
    const bool ok = key.program == DX8_PROGRAM_NONE
                        ? gen.Generate()
                        : program && gen.Relocate(*program, DX8_CONST_FIXED, GX_VS_11_VERSION, true);
    gen.Map(outMap);
    *outUsedMatrices = gen.Used();
    if (!ok) {
        outTokens->Truncate(0);
        outMap->Truncate(0);
        *outUsedMatrices = 0;
    }
    return ok;
}

bool DxShadAsmRelocate(u32 byteCount, const void* tokens, u32 constCount, const char* const* names,
                       u32 expectedVersion, Array<u32>* outTokens, Array<u32>* outMap) {
    // The zeroed key is just a placeholder: with `expand` false, Relocate does not consult it and
    // refuses the placeholder opcodes.
    const DxVsKey key = {};
    Asm gen(outTokens, 0, key, false);
    // A pixel shader's version token has 0xFFFF in its upper half, a vertex shader's 0xFFFE.
    const u32 registers = (expectedVersion >> 16) == 0xFFFF ? DX8_PS_REGISTERS : DX8_CONST_FIXED;
    const DxShadProgram program{tokens, byteCount, constCount, names};
    const bool ok = gen.Relocate(program, registers, expectedVersion, false);
    gen.Map(outMap);
    if (!ok) {
        outTokens->Truncate(0);
        outMap->Truncate(0);
    }
    return ok;
}
