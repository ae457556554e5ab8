// Writing vertex shader 1.1 code, shared by the generators of both back-ends: operands, the
// instruction writer, temporaries from an in-use mask, and the instruction runs both generators
// emit alike (normalize, one point light's term, the height haze).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Engine/Dx/Gx/GxShaderToken.h"

namespace DxAsm {

// A source or destination operand.
struct Reg {
    u32 type = GX_REG_TEMP;
    u32 num = 0;
    u32 swz = GX_SWIZZLE_IDENTITY;
    bool neg = false;
    bool rel = false;

    Reg X() const { return Swz(0x00); }
    Reg Y() const { return Swz(0x55); }
    Reg Z() const { return Swz(0xAA); }
    Reg W() const { return Swz(0xFF); }
    Reg Swz(u32 s) const {
        Reg r = *this;
        r.swz = s;
        return r;
    }
    Reg Neg() const {
        Reg r = *this;
        r.neg = !r.neg;
        return r;
    }
    Reg Row(u32 k) const {
        Reg r = *this;
        r.num += k;
        return r;
    }
};

inline Reg Temp(u32 n) {
    return {GX_REG_TEMP, n};
}
inline Reg Input(u32 n) {
    return {GX_REG_INPUT, n};
}
inline Reg Const(u32 n) {
    return {GX_REG_CONST, n};
}
inline const Reg O_POS{GX_REG_RASTOUT, 0};
inline const Reg O_FOG{GX_REG_RASTOUT, 1};

inline constexpr u32 M_X = 1, M_Y = 2, M_Z = 4, M_W = 8, M_XY = 3, M_ZW = 12, M_XYZ = 7, M_ALL = 15;
inline constexpr u32 EMIT_TEMPS = 32;
inline constexpr u32 EMIT_NO_REGISTER = 0xFFFFFFFF;

class Emitter {
public:
    // Constant sources at or above `placeholderBase` (0: none) are noted for later rewriting.
    explicit Emitter(Array<u32>* tokens, u32 placeholderBase = 0) : m_t(*tokens), m_placeholderBase(placeholderBase) {}

protected:
    void Dst(const Reg& r, u32 mask) { m_t.Push(GxTokenDest(r.type, r.num, mask)); }
    void Src(const Reg& r) {
        if (m_placeholderBase && r.type == GX_REG_CONST && r.num >= m_placeholderBase && !r.rel)
            m_placeholders.Push(m_t.Count());
        m_t.Push(GxTokenSource(r.type, r.num, r.swz, r.neg, r.rel));
    }
    void Op(u32 op, const Reg& d, u32 mask, const Reg& a) {
        m_t.Push(GxTokenInstruction(op, 2));
        Dst(d, mask);
        Src(a);
    }
    void Op(u32 op, const Reg& d, u32 mask, const Reg& a, const Reg& b) {
        m_t.Push(GxTokenInstruction(op, 3));
        Dst(d, mask);
        Src(a);
        Src(b);
    }
    void Op(u32 op, const Reg& d, u32 mask, const Reg& a, const Reg& b, const Reg& c) {
        m_t.Push(GxTokenInstruction(op, 4));
        Dst(d, mask);
        Src(a);
        Src(b);
        Src(c);
    }
    void Normalize(const Reg& x) {
        Op(GX_OP_DP3, x, M_W, x, x);
        Op(GX_OP_RSQ, x, M_W, x.W());
        Op(GX_OP_MUL, x, M_XYZ, x, x.W());
    }
    Reg NewTemp() {
        for (u32 i = 0; i < EMIT_TEMPS; ++i) {
            if (!(m_temps & (1u << i))) {
                m_temps |= 1u << i;
                return Temp(i);
            }
        }
        // Temporaries a program claims for itself come from data: running out is then a refusal.
        if (!m_softTemps) EdErrorAssert("out of temporaries", __FILE_NAME__, __LINE__);
        m_outOfTemps = true;
        return Temp(EMIT_TEMPS);
    }
    void Free(const Reg& r) {
        if (m_softTemps && r.type == GX_REG_TEMP && r.num >= EMIT_TEMPS) return;
        ASSERT(r.type == GX_REG_TEMP && (m_temps & (1u << r.num)));
        m_temps &= ~(1u << r.num);
    }
    // One point light's term into d: colour factor x max(cos, 0) (or x the view factor) x
    // intensity / distance, and zero at or beyond the light's cut-off distance.
    void PointLightTerm(const Reg& pos, const Reg& col, const Reg& w, const Reg& nw, const Reg& s, const Reg& d,
                        const Reg& l, const Reg* factor, const Reg& zero) {
        Op(GX_OP_ADD, l, M_ALL, pos, w.Neg());
        Op(GX_OP_DP3, l, M_W, l, l);
        Op(GX_OP_RSQ, l, M_W, l.W());
        Op(GX_OP_MUL, l, M_XYZ, l, l.W());
        Op(GX_OP_DP3, d, M_ALL, nw, l);
        if (factor)
            Op(GX_OP_MUL, d, M_ALL, d, *factor);
        else
            Op(GX_OP_MAX, d, M_ALL, d, zero);
        Op(GX_OP_MUL, d, M_ALL, d, l.W());
        Op(GX_OP_RCP, l, M_W, l.W());
        Op(GX_OP_MUL, d, M_ALL, d, pos.W());
        Op(GX_OP_SLT, s, M_X, l.W(), col.W());
        Op(GX_OP_MUL, d, M_ALL, d, s.X());
    }
    // Distance and height haze: the smaller of the two terms, never below 1 - depth x g.y.
    void HeightHaze(const Reg& out, u32 outMask, const Reg& depth, const Reg& w, const Reg& h, const Reg& g,
                    const Reg& t, const Reg& one) {
        Op(GX_OP_MAD, t, M_X, depth.Z().Neg(), h.Z(), h.W());
        Op(GX_OP_MAD, t, M_Y, w.Z().Neg(), g.Z(), g.W());
        Op(GX_OP_MOV, t, M_W, one);
        Op(GX_OP_MAD, t, M_Z, depth.Z().Neg(), g.Y(), t.W());
        Op(GX_OP_MIN, t, M_X, t.X(), t.Y());
        Op(GX_OP_MAX, out, outMask, t.X(), t.Z());
    }

    Array<u32>& m_t;
    u32 m_placeholderBase;
    Array<u32> m_placeholders{64};
    u32 m_temps = 0;
    bool m_softTemps = false;
    bool m_outOfTemps = false;
};

}  // namespace DxAsm
