// Generated vertex shaders: the fixed-function replacement built from a key. Derived values are
// emitted at their first need and kept; named constants are placed at their first use; immediates
// go through placeholder registers until the end, where they become def registers.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/DxShaderEmit.h"
#include "Engine/Dx/Gx/GxShaderToken.h"

namespace IDx9 {

namespace {

constexpr u32 GEN_RESERVE_WORDS = 512;
constexpr u32 IMMEDIATE_BASE = 512;  // placeholder registers until the def registers are known
constexpr u32 COLOR_OUTPUTS = 2;
constexpr u32 TEX_OUTPUTS = 8;
// The scale lies slightly above 3 x 255 = 765, so rounding errors cannot drop a result below its
// integer. Bone 10 gives 10 / 255 x 768 = 30.12, which floors to 30. The excess stays below one up
// to index 84.
constexpr u32 SKIN_INDEX_SCALE = 768;  // D3DCOLOR byte / 255 x 768 floors to 3 x index

// Values are grouped by kind: position (D_W, D_V), normal (D_N), direction to the eye (D_E), half
// vector (D_H) and reversed first light direction (D_L), with a last letter for object, tangent,
// view or world space. D_P is the clip position and D_F the view factor. D_COUNT sizes the array
// and also marks "none" in the table of TexCoords.
enum Derived : u32 { D_W, D_V, D_NW, D_NV, D_NT, D_EW, D_EV, D_ET, D_HW, D_HV, D_HT, D_LO, D_LT, D_LW, D_P, D_F, D_COUNT };

using namespace DxAsm;

// Registers per named constant in generated shaders (0 = never used by generation).
u32 NamedCount(u32 index) {
    switch (index) {
    case DX9_CONST_VIEW: case DX9_CONST_WORLD: case DX9_CONST_WORLD_VIEW: return 3;
    case DX9_CONST_VIEW_PROJ: case DX9_CONST_WORLD_VIEW_PROJ: return 4;
    default: break;
    }
    // Three rows are enough for a texture transform because TexCoords reads no further than
    // Row(2).
    if (index >= DX9_CONST_TEX_TRANS0 && index < DX9_CONST_TEX_TRANS0 + 8) return 3;
    return 1;
}

// Builds one shader and is then thrown away. Run emits the parts in order while Get, Named and Imm
// hand out registers on demand; their shared tables ensure that a value needed by several parts is
// computed or placed once.
class Gen : Emitter {
public:
    Gen(Array<u32>* tokens, ShaderConstMap* map, u32 state, u32 fvf, u32 bones)
        : Emitter(tokens, IMMEDIATE_BASE), m_map(*map), m_state(state), m_fvf(fvf), m_bones(bones),
          m_skinned((fvf & DX9_VF_POSITION_TYPE) == DX9_VF_SKINNED) {
        // Filling with 0xFF bytes sets each slot to NONE, meaning not placed yet.
        std::memset(m_slot, 0xFF, sizeof(m_slot));
        for (Reg& d : m_derived) d.num = NONE;
    }

    bool Run(u32 count, const u32* desc);

private:
    static constexpr u32 NONE = 0xFFFFFFFF;

    // ---- tokens ----
    void Decl(u32 usage, u32 index, u32 reg) {
        // The length 2 counts the words after the instruction: the usage and the destination
        // register.
        m_t.Push(GxTokenInstruction(GX_OP_DCL, 2));
        m_t.Push(GxTokenUsage(usage, index));
        Dst(Input(reg), M_ALL);
    }

    // ---- registers ----
    Reg Imm(float v) {
        // Values are matched by their bits, so equal immediates share one component. The third
        // distinct value has k = 2 and is known as register 514 until Finish moves it.
        u32 k = 0;
        while (k < m_pool.Count() && std::memcmp(&m_pool[k], &v, 4) != 0) ++k;
        if (k == m_pool.Count()) m_pool.Push(v);
        return Const(IMMEDIATE_BASE + k);
    }
    // Places a constant at its first use and records it in the map. If a four-row matrix comes
    // first it gets c0 to c3 and the placement 0x00040000; a single register after it gets c4 and
    // 0x00010004.
    Reg Named(u32 index) {
        if (m_slot[index] == NONE) {
            u32 first, n;
            if (index == DX9_CONST_BONES) {
                // The bone palette has a fixed start, three registers per bone, and does not move
                // the counter. Other constants grow towards it from zero.
                first = DX9_CONST_BONES;
                n = 3 * m_bones;
            } else {
                first = m_counter;
                n = NamedCount(index);
                if (first + n > DX9_CONST_BONES) {
                    m_failed = true;  // past the bone palette: the key is reduced
                    // A dummy register lets emission run on without checks at each call; m_failed
                    // makes Run reject the result.
                    return Const(0);
                }
                m_counter += n;
            }
            m_slot[index] = first;
            m_map.Push(index);
            m_map.Push(first | n << 16);
        }
        return Const(m_slot[index]);
    }
    // Model row k: grWorld, or the bone rows of this vertex.
    Reg Model(u32 k) {
        if (!m_skinned) return Named(DX9_CONST_WORLD).Row(k);
        // The row is addressed relative to a0.x, which Run loads with three times the bone index
        // before anything asks for a model row.
        Reg r = Const(DX9_CONST_BONES + k);
        r.rel = true;
        // Called for its side effect: it enters the palette in the constant map, although the
        // register number is already known.
        Named(DX9_CONST_BONES);
        return r;
    }
    bool Has(Derived d) const { return m_derived[d].num != NONE; }
    Reg Get(Derived d);

    void Lighting();
    void TexCoords(u32 count, const u32* desc);
    void Haze();
    Reg Depth(Reg* scratch);
    bool Finish();

    ShaderConstMap& m_map;
    u32 m_state, m_fvf, m_bones;
    bool m_skinned;
    // Set anywhere during emission and looked at once, at the end of Run.
    bool m_failed = false;
    u32 m_slot[DX9_CONST_NAMED_COUNT];
    // Next free constant register. Once all parts are emitted it is also where the def registers
    // begin.
    u32 m_counter = 0;
    Array<float> m_pool{16};
    // Temporaries held here stay reserved to the end of the shader, so code that receives one from
    // Get must not free it.
    Reg m_derived[D_COUNT];
    // The tangent frame in object space: the input registers themselves, or temporaries when the
    // vertex data is packed.
    Reg m_T, m_B, m_N0;
    // Light accumulators for the two colour outputs, allocated by Lighting when their output is
    // wanted.
    Reg m_A{GX_REG_TEMP, NONE}, m_S{GX_REG_TEMP, NONE};
};

// Returns the register of a derived value, emitting its code on the first call. A value that
// builds on others fetches them first, so D_HV pulls in D_HW, D_EW and D_W as needed.
Reg Gen::Get(Derived d) {
    if (Has(d)) return m_derived[d];
    Reg r;
    switch (d) {
    case D_W:
        r = NewTemp();
        Op(GX_OP_M4X3, r, M_XYZ, Input(0), Model(0));
        // m4x3 writes x, y and z only, while later dp4 and m4x4 instructions read w as well, so it
        // has to be set to 1.
        Op(GX_OP_MOV, r, M_W, Imm(1));
        break;
    case D_V:
        // Without skinning one combined matrix does the job. A skinned vertex has its own model
        // matrix, so it must pass through world space first.
        if (!m_skinned) {
            r = NewTemp();
            Op(GX_OP_M4X3, r, M_XYZ, Input(0), Named(DX9_CONST_WORLD_VIEW));
        } else {
            const Reg w = Get(D_W);
            r = NewTemp();
            Op(GX_OP_M4X3, r, M_XYZ, w, Named(DX9_CONST_VIEW));
        }
        Op(GX_OP_MOV, r, M_W, Imm(1));
        break;
    case D_NW:
        r = NewTemp();
        Op(GX_OP_M3X3, r, M_XYZ, m_N0, Model(0));
        Normalize(r);
        break;
    case D_NV:
        if (!m_skinned) {
            r = NewTemp();
            Op(GX_OP_M3X3, r, M_XYZ, m_N0, Named(DX9_CONST_WORLD_VIEW));
        } else {
            const Reg nw = Get(D_NW);
            r = NewTemp();
            Op(GX_OP_M3X3, r, M_XYZ, nw, Named(DX9_CONST_VIEW));
        }
        Normalize(r);
        break;
    case D_NT:
        // In tangent space the normal is the z axis by definition, so a constant (0, 0, 1) serves.
        r = NewTemp();
        Op(GX_OP_MOV, r, M_XY, Imm(0));
        Op(GX_OP_MOV, r, M_ZW, Imm(1));
        break;
    case D_EW: {
        const Reg w = Get(D_W);
        r = NewTemp();
        Op(GX_OP_ADD, r, M_XYZ, Named(DX9_CONST_CAMERA_POSITION), w.Neg());
        Normalize(r);
        break;
    }
    case D_EV: {
        const Reg v = Get(D_V);
        r = NewTemp();
        // The eye is the origin of view space, so the direction to it is the negated position. For
        // (0, 0, 4), w becomes 16, then 1/4, and the result is (0, 0, -1).
        Op(GX_OP_DP3, r, M_W, v, v);
        Op(GX_OP_RSQ, r, M_W, r.W());
        Op(GX_OP_MUL, r, M_XYZ, v.Neg(), r.W());
        break;
    }
    case D_ET:
    case D_HT: {
        // The world vector into object space (transposed model rows), then into tangent space.
        const Reg e = Get(d == D_ET ? D_EW : D_HW);
        r = NewTemp();
        const Reg x = NewTemp();
        Op(GX_OP_MUL, x, M_ALL, e.X(), Model(0));
        Op(GX_OP_MAD, x, M_ALL, e.Y(), Model(1), x);
        Op(GX_OP_MAD, x, M_ALL, e.Z(), Model(2), x);
        // Only the eye vector changes sign here: D_ET points from the eye to the vertex, while
        // D_EW points towards the eye.
        const Reg s = d == D_ET ? x.Neg() : x;
        Op(GX_OP_DP3, r, M_X, m_T, s);
        Op(GX_OP_DP3, r, M_Y, m_B, s);
        Op(GX_OP_DP3, r, M_Z, m_N0, s);
        Normalize(r);
        Free(x);
        break;
    }
    case D_HW: {
        const Reg e = Get(D_EW);
        r = NewTemp();
        // The light constant points away from the light. Subtracting it adds the direction to the
        // light, and normalising the sum gives the half vector.
        Op(GX_OP_ADD, r, M_XYZ, e, Named(DX9_CONST_LIGHT_DIR_DIR0).Neg());
        Normalize(r);
        break;
    }
    case D_HV: {
        const Reg h = Get(D_HW);
        r = NewTemp();
        const Reg view = Named(DX9_CONST_VIEW);
        Op(GX_OP_DP3, r, M_X, h, view);
        Op(GX_OP_DP3, r, M_Y, h, view.Row(1));
        Op(GX_OP_DP3, r, M_Z, h, view.Row(2));
        break;
    }
    case D_LO: {
        r = NewTemp();
        const Reg c = NewTemp();
        // The direction is copied to a temporary because a vs_1_1 instruction may read only one
        // constant register, and the lines below need that one for the model row.
        Op(GX_OP_MOV, c, M_ALL, Named(DX9_CONST_LIGHT_DIR_DIR0));
        Op(GX_OP_MUL, r, M_ALL, c.X().Neg(), Model(0));
        Op(GX_OP_MAD, r, M_ALL, c.Y().Neg(), Model(1), r);
        Op(GX_OP_MAD, r, M_ALL, c.Z().Neg(), Model(2), r);
        Free(c);
        break;
    }
    case D_LT: {
        r = NewTemp();
        // r first carries the light direction. It can be overwritten from the dot products on
        // because x then holds all that is still needed.
        Op(GX_OP_MOV, r, M_ALL, Named(DX9_CONST_LIGHT_DIR_DIR0));
        const Reg x = NewTemp();
        Op(GX_OP_MUL, x, M_ALL, r.X().Neg(), Model(0));
        Op(GX_OP_MAD, x, M_ALL, r.Y().Neg(), Model(1), x);
        Op(GX_OP_MAD, x, M_ALL, r.Z().Neg(), Model(2), x);
        Op(GX_OP_DP3, r, M_X, m_T, x);
        Op(GX_OP_DP3, r, M_Y, m_B, x);
        Op(GX_OP_DP3, r, M_Z, m_N0, x);
        Normalize(r);
        Free(x);
        break;
    }
    case D_LW:
        r = NewTemp();
        Op(GX_OP_MOV, r, M_ALL, Named(DX9_CONST_LIGHT_DIR_DIR0));
        Op(GX_OP_MOV, r, M_ALL, r.Neg());
        break;
    case D_F: {
        const Reg nw = Get(D_NW);
        const Reg e = Get(D_EW);
        r = NewTemp();
        Op(GX_OP_DP3, r, M_X, e, nw);
        break;
    }
    // D_P has no rule here: Run sets it when clip depth is wanted, and users must test Has(D_P)
    // before reading it.
    case D_P:
    case D_COUNT:
        EdErrorAssert("derived value without a rule", __FILE_NAME__, __LINE__);
    }
    m_derived[d] = r;
    return r;
}

// Writes the colour outputs. With both enabled, oD0 carries the first directional light and oD1
// carries ambient plus all other lights; with one enabled, that output takes the ambient term and
// the lights added below.
void Gen::Lighting() {
    const bool diffuse = m_state & DX9_VS_DIFFUSE, specular = m_state & DX9_VS_SPECULAR;
    const bool half = m_state & DX9_VS_HALF, wrapped = m_state & DX9_VS_WRAPPED;
    if (!diffuse && !specular) return;
    if (m_state & DX9_VS_VIEW_FACTOR) Get(D_F);
    const bool factor = Has(D_F);
    const Reg oD0{GX_REG_ATTROUT, 0}, oD1{GX_REG_ATTROUT, 1};
    // Vertex colours replace lighting altogether.
    if (m_fvf & DX9_VF_DIFFUSE) {
        if (diffuse) Op(GX_OP_MOV, oD0, M_ALL, Input(5));
        if (specular) Op(GX_OP_MOV, oD1, M_ALL, Input(5));
        return;
    }
    // Without a normal no light can be computed, so the outputs are full white.
    if (!(m_fvf & (DX9_VF_NORMAL | DX9_VF_PACKED_FRAME))) {
        if (diffuse) Op(GX_OP_MOV, oD0, M_ALL, Imm(1));
        if (specular) Op(GX_OP_MOV, oD1, M_ALL, Imm(1));
        return;
    }
    const Reg ambient = Named(DX9_CONST_LIGHT_AMBIENT);
    if (diffuse) m_A = NewTemp();
    if (specular) m_S = NewTemp();
    if (diffuse && specular) {
        // The ambient term goes to m_S when both outputs exist, so m_A starts from zero and is not
        // counted twice.
        Op(GX_OP_MOV, m_A, M_ALL, Imm(0));
        Op(GX_OP_MOV, m_S, M_ALL, ambient);
    } else {
        Op(GX_OP_MOV, specular ? m_S : m_A, M_ALL, ambient);
    }
    const u32 dirs = m_state & DX9_VS_DIR_LIGHTS;
    const u32 points = (m_state & DX9_VS_POINT_LIGHTS) >> DX9_VS_POINT_SHIFT;
    if (dirs) {
        const Reg nw = Get(D_NW);
        const Reg s = NewTemp();
        // With three lights and both outputs, light 0 goes to m_A and lights 1 and 2 to m_S. With
        // specular alone the loop starts at 1 and light 0 is left out.
        for (u32 i = diffuse ? 0 : 1; i < dirs; ++i) {
            const Reg dir = Named(DX9_CONST_LIGHT_DIR_DIR0 + i);
            const Reg col = Named(DX9_CONST_LIGHT_DIR_DIFFUSE0 + i);
            Op(GX_OP_DP3, s, M_X, nw, dir.Neg());
            if (wrapped) {
                // Wrapped lighting maps the cosine to (0.5 c + 0.5) squared: 1 stays 1, 0 becomes
                // 0.25 and -1 becomes 0, so light reaches past the edge.
                Op(GX_OP_MAD, s, M_X, s.X(), Imm(0.5f), Imm(0.5f));
                Op(GX_OP_MUL, s, M_X, s.X(), s.X());
            }
            // The view factor takes the place of the clamp at zero, so a term may be negative here
            // and darken the sum.
            if (factor)
                Op(GX_OP_MUL, s, M_X, s.X(), m_derived[D_F].X());
            else
                Op(GX_OP_MAX, s, M_X, s.X(), Imm(0));
            const Reg acc = specular && i > 0 ? m_S : m_A;
            Op(GX_OP_MAD, acc, M_ALL, s.X(), col, acc);
        }
        Free(s);
    }
    if (points) {
        const Reg w = Get(D_W);
        const Reg nw = Get(D_NW);
        const Reg s = NewTemp(), d = NewTemp(), l = NewTemp();
        const Reg acc = specular ? m_S : m_A;
        for (u32 j = 0; j < points; ++j) {
            const Reg pos = Named(DX9_CONST_LIGHT_PT_POS0 + j);
            const Reg col = Named(DX9_CONST_LIGHT_PT_DIFFUSE0 + j);
            // Meaningful only when the view factor exists; otherwise a null pointer is passed
            // below in its place.
            const Reg fx = m_derived[D_F].X();
            PointLightTerm(pos, col, w, nw, s, d, l, factor ? &fx : nullptr, factor ? Reg{} : Imm(0));
            Op(GX_OP_MAD, acc, M_ALL, d, col, acc);
        }
        Free(l);
        Free(d);
        Free(s);
    }
    auto out = [&](const Reg& o, u32 mask, const Reg& v) {
        // Halving lets sums up to 2 fit into a colour output, which is limited to the range 0 to
        // 1.
        if (half)
            Op(GX_OP_MUL, o, mask, v, Imm(0.5f));
        else
            Op(GX_OP_MOV, o, mask, v);
    };
    if (!specular) {
        out(oD0, M_XYZ, m_A);
        Op(GX_OP_MOV, oD0, M_W, Imm(1));
    } else if (diffuse) {
        if (dirs + points == 1) {
            out(oD0, M_ALL, m_A);
        } else {
            const Reg t = NewTemp();
            // Carries the negative part of m_S over to oD0, as a colour output cannot hold it.
            // With m_A at 0.5 and m_S at -0.2, oD0 gets 0.3; a positive m_S changes nothing.
            Op(GX_OP_MIN, t, M_ALL, m_S, Imm(0));
            if (!half) {
                Op(GX_OP_ADD, oD0, M_ALL, m_A, t);
            } else {
                // The sum is finished in the temporary because output registers cannot be read
                // back for scaling.
                Op(GX_OP_ADD, t, M_ALL, m_A, t);
                Op(GX_OP_MUL, oD0, M_ALL, t, Imm(0.5f));
            }
            Free(t);
        }
    }
    if (specular) {
        out(oD1, M_XYZ, m_S);
        Op(GX_OP_MOV, oD1, M_W, Imm(1));
    }
}

// Turns each descriptor into one output: a texture coordinate, counted by n, or a colour, counted
// by c. The steps are source, reflection, screen mapping, transform and write, each optional step
// replacing src.
void Gen::TexCoords(u32 count, const u32* desc) {
    const u32 sets = (m_fvf >> DX9_VF_TEX_SHIFT) & 0xF;
    u32 n = 0, c = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 word = desc[i];
        const bool toColor = word != DX9_TC_UNUSED && (word & DX9_TC_COLOR);
        if (toColor ? c >= COLOR_OUTPUTS : n >= TEX_OUTPUTS) {
            m_failed = true;  // no such output in this shader version
            return;
        }
        const Reg oT{GX_REG_TEXCRDOUT, n}, oD{GX_REG_ATTROUT, c};
        // An unused or missing source still takes up an output, so the descriptors after it keep
        // their output numbers.
        auto zero = [&] {
            if (toColor) {
                Op(GX_OP_MOV, oD, M_ALL, Imm(0));
                ++c;
            } else {
                Op(GX_OP_MOV, oT, M_XY, Imm(0));
                ++n;
            }
        };
        if (word == DX9_TC_UNUSED) {
            zero();
            continue;
        }
        // The low four bits choose the vector and the next four its space. A low byte of 0x38
        // means vector 8 in space 3, which the table resolves to D_EW.
        const u32 vector = word & 0xF, space = (word >> 4) & 0xF;
        // Five is the most one descriptor can take: one for clip depth, one for reflection, one
        // for screen mapping and two for the transform.
        Reg scratch[5];
        u32 scratches = 0;
        auto fresh = [&] { return scratch[scratches++] = NewTemp(); };
        bool three = false;
        Reg src;
        if (vector < 8) {
            if (vector >= sets) {
                zero();
                continue;
            }
            src = Input(7 + vector);
        } else if (vector == DX9_TC_CLIP_DEPTH && Has(D_P)) {
            const Reg q = fresh();
            const Reg p = m_derived[D_P];
            // Depth after the perspective divide: y holds 1/w and x holds z/w, so z = 5 and w = 10
            // give 0.5.
            Op(GX_OP_RCP, q, M_Y, p.W());
            Op(GX_OP_MUL, q, M_X, p.Z(), q.Y());
            src = q;
        } else {
            static const Derived NONE_D = D_COUNT;
            // Rows are vectors 8 to 12, columns are object, tangent, view and world space.
            static const Derived TABLE[5][4] = {
                {NONE_D, D_ET, D_EV, D_EW},
                {NONE_D, D_HT, D_HV, D_HW},
                {D_LO, D_LT, NONE_D, D_LW},
                {NONE_D, D_NT, D_NV, D_NW},  // space 0: the input normal
                {NONE_D, NONE_D, D_V, D_W},  // spaces 0 and 1: the input position
            };
            // Same layout as TABLE: tells which vectors go out with three components even when the
            // descriptor does not ask for them.
            static const bool THREE[5][4] = {
                {false, true, false, false}, {false, true, true, true}, {true, true, false, true},
                {false, false, false, false}, {false, false, false, false}};
            const bool known = vector >= 8 && vector <= 12 && space < 4;
            if (known && vector == 11 && space == 0) {
                src = m_N0;
            } else if (known && vector == 12 && space < 2) {
                src = Input(0);
            } else if (known && TABLE[vector - 8][space] != NONE_D) {
                src = Get(TABLE[vector - 8][space]);
                three = THREE[vector - 8][space];
            } else {
                LogPrintA(2, "Unhandled vector / space combination %u, %u.", vector, space);
                src = Imm(0);
            }
        }
        if (word & DX9_TC_REFLECT) {
            Reg normal{GX_REG_TEMP, NONE};
            if (space == 0) normal = Input(0);  // the object-space reflection reads v0, as built
            else if (space == 1) normal = Get(D_NT);
            else if (space == 2) normal = Get(D_NV);
            else if (space == 3) normal = Get(D_NW);
            if (normal.num != NONE) {
                const Reg r = fresh();
                // Computes 2 (s.n) n - s. With s = (1, 0, 1) and n = (0, 0, 1) the result is (-1,
                // 0, 1). The sign is carried in r, which holds -2 (s.n) before the last step.
                Op(GX_OP_DP3, r, M_ALL, src.Neg(), normal);
                Op(GX_OP_ADD, r, M_ALL, r, r);
                Op(GX_OP_MAD, r, M_XYZ, r.Neg(), normal, src.Neg());
                src = r;
            }
        }
        if (word & DX9_TC_SCREEN) {
            const Reg q = fresh();
            // Maps clip-style coordinates to texture space with y turned over: (-1, 1) becomes (0,
            // 0) and (1, -1) becomes (1, 1). Only x and y are written, so three is cleared.
            Op(GX_OP_MAD, q, M_X, src.X(), Imm(0.5f), Imm(0.5f));
            Op(GX_OP_MAD, q, M_Y, src.Y().Neg(), Imm(0.5f), Imm(0.5f));
            src = q;
            three = false;
        }
        if (word & (DX9_TC_TRANSFORM2 | DX9_TC_TRANSFORM3)) {
            const bool two = word & DX9_TC_TRANSFORM2;
            // The matrix is chosen by descriptor position i, not by output number n, which can lag
            // behind when colours are written.
            const Reg t = Named(DX9_CONST_TEX_TRANS0 + i);
            const Reg y = fresh(), z = fresh();
            if (two) {
                Op(GX_OP_MOV, y, M_XY, src);
                // A two-component source is extended to (x, y, 1, 1), so both the third and the
                // fourth matrix column act as an offset.
                Op(GX_OP_MOV, y, M_ZW, Imm(1));
            } else {
                Op(GX_OP_MOV, y, M_XYZ, src);
                Op(GX_OP_MOV, y, M_W, Imm(1));
            }
            Op(GX_OP_DP4, z, M_X, y, t);
            Op(GX_OP_DP4, z, M_Y, y, t.Row(1));
            const bool keepThree = !two && three;
            // The third row is evaluated only if its result will be written; z and w then receive
            // the same value.
            if ((word & DX9_TC_WRITE4) || keepThree) Op(GX_OP_DP4, z, M_ZW, y, t.Row(2));
            three = keepThree;
            src = z;
        }
        if (!(word & DX9_TC_COLOR)) {
            const u32 mask = (word & DX9_TC_WRITE4) ? M_ALL : ((word & DX9_TC_WRITE3) || three) ? M_XYZ : M_XY;
            Op(GX_OP_MOV, oT, mask, src);
            ++n;
        } else {
            const Reg s = (word & DX9_TC_COLOR_WYZX) ? src.Swz(0x27) : src;  // w y z x
            // Colour outputs hold 0 to 1, so a vector component is packed from -1..1: -1 becomes 0
            // and 0 becomes 0.5.
            Op(GX_OP_MAD, oD, M_ALL, s, Imm(0.5f), Imm(0.5f));
            ++c;
        }
        while (scratches) Free(scratch[--scratches]);
    }
}

// Returns a register of which only z may be relied on. A full view position is used if one exists;
// otherwise one dp4 computes z into the caller's scratch, which the caller frees. That partial
// value is not stored as D_V, since others would read its x and y.
Reg Gen::Depth(Reg* scratch) {
    if (Has(D_V)) return m_derived[D_V];
    if (!m_skinned) {
        *scratch = NewTemp();
        Op(GX_OP_DP4, *scratch, M_Z, Input(0), Named(DX9_CONST_WORLD_VIEW).Row(2));
    } else {
        const Reg w = Get(D_W);
        *scratch = NewTemp();
        Op(GX_OP_DP4, *scratch, M_Z, w, Named(DX9_CONST_VIEW).Row(2));
    }
    return *scratch;
}

void Gen::Haze() {
    const u32 mode = (m_state & DX9_VS_HAZE_MASK) >> DX9_VS_HAZE_SHIFT;
    Reg scratch{GX_REG_TEMP, NONE};
    if (mode == 0) {
        const Reg h = Named(DX9_CONST_HAZE_PARAMS);
        const Reg d = Depth(&scratch);
        // Linear haze: factor = h.w - depth x h.z. With h.z = 0.01 and h.w = 1.5, a depth of 100
        // gives 0.5.
        Op(GX_OP_MAD, O_FOG, M_ALL, d.Z().Neg(), h.Z(), h.W());
    } else if (mode == 1) {
        const Reg w = Get(D_W);
        const Reg h = Named(DX9_CONST_HAZE_PARAMS);
        const Reg g = Named(DX9_CONST_HAZE_HEIGHT);
        const Reg t = NewTemp();
        const Reg d = Depth(&scratch);
        HeightHaze(O_FOG, M_ALL, d, w, h, g, t, Imm(1));
        Free(t);
    } else if (mode == 3) {
        m_failed = true;  // not a haze mode: the reduction ends at "no haze"
    }
    if (scratch.num != NONE) Free(scratch);
}

// Gives the immediates their final registers, behind the last named constant. It must run after
// all parts are emitted, when m_counter and the pool no longer change.
bool Gen::Finish() {
    while (m_pool.Count() % 4) m_pool.Push(0.0f);
    const u32 defs = m_pool.Count() / 4;
    const u32 first = m_counter;
    // Immediates must not reach the bone palette of a skinned shader, nor pass the placeholders.
    if (first + defs > (m_skinned ? DX9_CONST_BONES : IMMEDIATE_BASE)) return false;
    for (u32 at : m_placeholders) {
        // Four immediates share a register. With first = 20, k = 6 becomes c21.z; the token is
        // rebuilt with that component replicated.
        const u32 k = GxTokenRegNumber(m_t[at]) - IMMEDIATE_BASE;
        m_t[at] = GxTokenSource(GX_REG_CONST, first + k / 4, GxSwizzleReplicate(k % 4), false, false);
    }
    Array<u32> defWords(64);
    for (u32 r = 0; r < defs; ++r) {
        defWords.Push(GxTokenInstruction(GX_OP_DEF, 5));
        defWords.Push(GxTokenDest(GX_REG_CONST, first + r, M_ALL));
        for (u32 k = 0; k < 4; ++k) {
            u32 bits;
            std::memcpy(&bits, &m_pool[4 * r + k], 4);
            defWords.Push(bits);
        }
    }
    // The defs go right behind the version token. This has to follow the patching loop, because
    // the insertion shifts the token positions stored in m_placeholders.
    if (defWords.Count()) m_t.Insert(1, &defWords[0], defWords.Count());
    return true;
}

// Emits the whole shader in a fixed order, since later parts use registers set up by earlier ones.
// On false the tokens may still hold placeholder registers and must not be used.
bool Gen::Run(u32 count, const u32* desc) {
    bool clipDepth = false;
    // Looked up in advance because it decides how the position is written: an output register
    // cannot be read back, so clip depth needs the position in a temporary.
    for (u32 i = 0; i < count; ++i) clipDepth |= desc[i] == DX9_TC_CLIP_DEPTH;
    const bool packed = m_fvf & DX9_VF_PACKED_FRAME;
    // 1-2: version and declarations.
    m_t.Push(GX_VS_11_VERSION);
    // Input numbers are fixed per usage, whether or not the others are present: v0 position, v1
    // bone index, v2 to v4 normal, tangent and binormal, v5 colour, v7 onwards texture
    // coordinates.
    Decl(GX_USAGE_POSITION, 0, 0);
    if (m_skinned) Decl(GX_USAGE_BLENDINDICES, 0, 1);
    if (m_fvf & (DX9_VF_NORMAL | DX9_VF_PACKED_FRAME)) Decl(GX_USAGE_NORMAL, 0, 2);
    if (m_fvf & (DX9_VF_TANGENT | DX9_VF_PACKED_FRAME)) Decl(GX_USAGE_TANGENT, 0, 3);
    if (m_fvf & (DX9_VF_BINORMAL | DX9_VF_PACKED_FRAME)) Decl(GX_USAGE_BINORMAL, 0, 4);
    if (m_fvf & DX9_VF_DIFFUSE) Decl(GX_USAGE_COLOR, 0, 5);
    const u32 sets = (m_fvf >> DX9_VF_TEX_SHIFT) & 0xF;
    // Vertex shaders have sixteen input registers, so sets beyond v15 are not declared.
    for (u32 i = 0; i < sets && 7 + i < 16; ++i) Decl(GX_USAGE_TEXCOORD, i, 7 + i);
    // 3: the bone's first register; the index byte arrives normalised, in z.
    if (m_skinned) {
        const Reg s = NewTemp();
        Op(GX_OP_MUL, s, M_X, Input(1).Z(), Imm(float(SKIN_INDEX_SCALE)));
        m_t.Push(GxTokenInstruction(GX_OP_MOV, 2));
        Dst(Reg{GX_REG_ADDR, 0}, M_X);
        Src(s.X());
        Free(s);
    }
    // 4: the tangent frame.
    if (packed) {
        m_T = NewTemp();
        m_B = NewTemp();
        m_N0 = NewTemp();
        // Unpacks 0..1 to -1..1. The pool holds at most the skinning scale before this, so 2 and
        // -1 land in the same def register, and the instruction reads one constant register as
        // vs_1_1 demands.
        Op(GX_OP_MAD, m_T, M_XYZ, Input(3), Imm(2), Imm(-1));
        Op(GX_OP_MAD, m_B, M_XYZ, Input(4), Imm(2), Imm(-1));
        Op(GX_OP_MAD, m_N0, M_XYZ, Input(2), Imm(2), Imm(-1));
    } else {
        m_T = Input(3);
        m_B = Input(4);
        m_N0 = Input(2);
    }
    // 5: position.
    const Reg dst = clipDepth ? (m_derived[D_P] = NewTemp()) : O_POS;
    if (!m_skinned) {
        Op(GX_OP_M4X4, dst, M_ALL, Input(0), Named(DX9_CONST_WORLD_VIEW_PROJ));
    } else {
        // The bone rows already lead to world space, so only view and projection remain.
        const Reg w = Get(D_W);
        Op(GX_OP_M4X4, dst, M_ALL, w, Named(DX9_CONST_VIEW_PROJ));
    }
    if (clipDepth) Op(GX_OP_MOV, O_POS, M_ALL, dst);
    Lighting();
    TexCoords(count, desc);
    Haze();
    m_t.Push(GX_SHADER_END);
    if (m_failed) return false;
    return Finish();
}

}  // namespace

// Builds the shader for a key, or returns false if it does not fit. The token buffer is emptied
// here but the map is not, so the caller must clear the map before each attempt.
bool Dx9ShaderGenerate(Array<u32>* tokens, ShaderConstMap* map, u32 state, u32 fvf, u32 count,
                       const u32* descriptors, u32 boneCount) {
    ASSERT(count < DX9_VS_DESCRIPTORS);
    tokens->Truncate(0);
    tokens->Reserve(GEN_RESERVE_WORDS);
    Gen gen(tokens, map, state, fvf, boneCount);
    return gen.Run(count, descriptors);
}

}  // namespace IDx9
