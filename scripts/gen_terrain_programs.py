#!/usr/bin/env python3
"""Writes Engine/Map/Terrain/TrnTexPrograms.cpp: the terrain's pixel and shine vertex programs.

Programs are shader token words, stored little-endian. v0 and v1 are the two vertex colours.
- P1 (near, pixel shader 1.1): the base layer t0 with overlays t1 and t2 laid over it by their
  alphas; the colour is v0 x that where the light texture t3's alpha is 0, v1 x it where it is 1.
- P2 (far): the colour texture t0 lit the same way by the light texture t1.
- P3 (shine): the cube texture t0 times v0.
- P4 (bumped shine): the bump texture t0 turned by the 3 x 3 frame in coordinates 1-3 reflects the
  eye vector (their fourth components) into the cube texture t3, times v0.
- V1, V2 (vertex shader 1.1): position by c0-c3; world position w by c4-c6; the shine colour
  oD0 = c10 (c9.z - (3 - 2t) t^2), t = (w.z c7.x + c8.x) c8.y clamped to [c9.x, c9.z]. V1 writes
  the reflection of the direction from the camera (c11) about the world normal to coordinate 0;
  V2 writes w.xy c12 to coordinate 0 and the rows of the tangent frame of the normal and c13,
  scaled by c14.x, to coordinates 1-3 with the unit vector towards the camera in their w.
  Each instruction reads one constant register at most. The vertex programs end with the words
  0x0000F000, their component mask (15, 7) and 0xC00F0001 in place of an end token: the material
  program layer completes them with its fog output.
Inputs of the vertex programs: v0 position, v3 normal.

Run from the repository root:  python3 scripts/gen_terrain_programs.py
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # leave the scripts folder as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_if_changed import write_if_changed  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "Engine", "Map", "Terrain", "TrnTexPrograms.cpp")

VS11, PS11, END = 0xFFFE0101, 0xFFFF0101, 0x0000FFFF
PARAM = 0x80000000
TEMP, INPUT, CONST, TEXTURE, RASTOUT, ATTROUT, TEXOUT = 0, 1, 2, 3, 4, 5, 6
MOV, ADD, MAD, MUL, DP3, RSQ, MIN, MAX, M4X4, M4X3, M3X3, DCL = 1, 2, 4, 5, 8, 7, 10, 11, 20, 21, 23, 31
LRP, TEX, TEXM3X3PAD, TEXM3X3VSPEC = 18, 66, 73, 77
USAGE_POSITION, USAGE_NORMAL = 0, 3
X, Y, Z, W = 0x00, 0x55, 0xAA, 0xFF
XYZW, YZXW, ZXYW = 0xE4, 0xC9, 0xD2
NEGATE, BX2 = 1, 4
FOG_TAIL = 0x0000F000, 0xC00F0001


def reg(kind, n):
    return ((kind & 7) << 28) | ((kind & 0x18) << 8) | (n & 0x7FF)


def dst(kind, n, mask=0xF):
    return PARAM | reg(kind, n) | (mask << 16)


def src(kind, n, swizzle=XYZW, modifier=0):
    return PARAM | reg(kind, n) | (swizzle << 16) | (modifier << 24)


def ins(op, *params):
    return [op | (len(params) << 24)] + list(params)


def r(n, mask=0xF):
    return dst(TEMP, n, mask)


def rs(n, swizzle=XYZW, modifier=0):
    return src(TEMP, n, swizzle, modifier)


def c(n, swizzle=XYZW, modifier=0):
    return src(CONST, n, swizzle, modifier)


def t(n, swizzle=XYZW, modifier=0):
    return src(TEXTURE, n, swizzle, modifier)


def v(n, swizzle=XYZW):
    return src(INPUT, n, swizzle)


def tex(n):
    return ins(TEX, dst(TEXTURE, n))


def p1():
    w = [PS11] + tex(0) + tex(1) + tex(2) + tex(3)
    w += ins(LRP, r(1), t(1, W), t(1), t(0))
    w += ins(LRP, r(1), t(2, W), t(2), rs(1))
    w += ins(MUL, r(0), v(0), rs(1))
    w += ins(MUL, r(1), v(1), rs(1))
    w += ins(LRP, r(0), t(3, W), rs(1), rs(0))
    return w + [END]


def p2():
    w = [PS11] + tex(0) + tex(1)
    w += ins(MUL, r(0), v(0), t(0))
    w += ins(MUL, dst(TEXTURE, 0), v(1), t(0))
    w += ins(LRP, r(0), t(1, W), t(0), rs(0))
    return w + [END]


def p3():
    return [PS11] + tex(0) + ins(MUL, r(0), t(0), v(0)) + [END]


def p4():
    w = [PS11] + tex(0)
    w += ins(TEXM3X3PAD, dst(TEXTURE, 1), t(0, XYZW, BX2))
    w += ins(TEXM3X3PAD, dst(TEXTURE, 2), t(0, XYZW, BX2))
    w += ins(TEXM3X3VSPEC, dst(TEXTURE, 3), t(0, XYZW, BX2))
    return w + ins(MUL, r(0), t(3), v(0)) + [END]


def normalize(n, mask=0x7):
    return (ins(DP3, r(n, 0x8), rs(n), rs(n)) + ins(RSQ, r(n, 0x8), rs(n, W)) +
            ins(MUL, r(n, mask), rs(n), rs(n, W)))


def shine_head():
    """r0.xyz world position, r2.xyz unit world normal, r3.xyz camera to position; oD0 the shine."""
    w = [VS11] + ins(DCL, PARAM | USAGE_POSITION, dst(INPUT, 0)) + ins(DCL, PARAM | USAGE_NORMAL, dst(INPUT, 3))
    w += ins(M4X4, dst(RASTOUT, 0), v(0), c(0))
    w += ins(M4X3, r(0, 0x7), v(0), c(4))
    w += ins(MUL, r(1, 0x1), rs(0, Z), c(7, X))
    w += ins(ADD, r(1, 0x1), rs(1, X), c(8, X))
    w += ins(MUL, r(1, 0x1), rs(1, X), c(8, Y))
    w += ins(MAX, r(1, 0x1), rs(1, X), c(9, X))
    w += ins(MIN, r(1, 0x1), rs(1, X), c(9, Z))
    w += ins(MUL, r(1, 0x2), rs(1, X), c(8, Z))        # -2t
    w += ins(ADD, r(1, 0x2), rs(1, Y), c(8, W))        # 3 - 2t
    w += ins(MUL, r(1, 0x4), rs(1, X), rs(1, X))       # t^2
    w += ins(MUL, r(1, 0x2), rs(1, Y), rs(1, Z))
    w += ins(ADD, r(1, 0x2), c(9, Z), rs(1, Y, NEGATE))
    w += ins(MUL, dst(ATTROUT, 0), c(10), rs(1, Y))
    w += ins(M3X3, r(2, 0x7), v(3), c(4))
    w += normalize(2)
    w += ins(ADD, r(3, 0x7), rs(0), c(11, XYZW, NEGATE))
    return w


def v1():
    w = shine_head()
    w += ins(DP3, r(4, 0x1), rs(3), rs(2))
    w += ins(ADD, r(4, 0x1), rs(4, X), rs(4, X))
    w += ins(MAD, dst(TEXOUT, 0, 0x7), rs(2), rs(4, X, NEGATE), rs(3))
    return w + [FOG_TAIL[0], 15, FOG_TAIL[1]]


def v2():
    w = shine_head()
    w += ins(MUL, dst(TEXOUT, 0, 0x3), rs(0), c(12))
    # Towards the camera, unit length.
    w += ins(DP3, r(4, 0x8), rs(3), rs(3)) + ins(RSQ, r(4, 0x8), rs(4, W))
    w += ins(MUL, r(4, 0x7), rs(3), rs(4, W, NEGATE))
    # Tangent: c13 less its part along the normal; binormal: normal x tangent.
    w += ins(DP3, r(5, 0x1), rs(2), c(13))
    w += ins(MUL, r(5, 0x7), rs(2), rs(5, X, NEGATE))
    w += ins(ADD, r(5, 0x7), rs(5), c(13))
    w += normalize(5)
    w += ins(MUL, r(6, 0x7), rs(2, YZXW), rs(5, ZXYW))
    w += ins(MAD, r(6, 0x7), rs(2, ZXYW, NEGATE), rs(5, YZXW), rs(6))
    w += ins(MUL, r(5, 0x7), rs(5), c(14, X))
    w += ins(MUL, r(6, 0x7), rs(6), c(14, X))
    w += ins(MUL, r(7, 0x7), rs(2), c(14, X))
    for row, comp in enumerate((X, Y, Z)):
        out = 1 + row
        w += ins(MOV, dst(TEXOUT, out, 0x1), rs(5, comp))
        w += ins(MOV, dst(TEXOUT, out, 0x2), rs(6, comp))
        w += ins(MOV, dst(TEXOUT, out, 0x4), rs(7, comp))
        w += ins(MOV, dst(TEXOUT, out, 0x8), rs(4, comp))
    return w + [FOG_TAIL[0], 7, FOG_TAIL[1]]


def array(name, words):
    data = struct.pack("<%dI" % len(words), *words)
    lines = ["const u8 %s[%d] = {" % (name, len(data))]
    for at in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[at:at + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main(argv):
    usage = "usage: python3 scripts/gen_terrain_programs.py\n  Writes Engine/Map/Terrain/TrnTexPrograms.cpp.\n"
    if argv in (["--help"], ["-h"]):
        sys.stdout.write(usage)
        return 0
    if argv:
        sys.stderr.write(usage)
        return 2
    programs = [("P1", p1()), ("P2", p2()), ("P3", p3()), ("P4", p4()), ("V1", v1()), ("V2", v2())]
    out = ["// Generated by scripts/gen_terrain_programs.py: the terrain's programs (their shading is",
           "// described in the script). Do not edit.",
           '#include "Engine/Map/Terrain/TrnApi.h"', "", "namespace {", ""]
    for name, words in programs:
        out += [array("PROGRAM_" + name, words), ""]
    out += ["struct Blob {", "    const u8* bytes;", "    u32 size;", "};", "", "}  // namespace", ""]
    out += ["const u8* TrnProgramBytes(u32 which, u32* size) {",
            "    static const Blob programs[TRN_PROGRAM_COUNT] = {"]
    for name, _ in programs:
        out.append("        {PROGRAM_%s, sizeof(PROGRAM_%s)}," % (name, name))
    out += ["    };", "    const Blob& p = programs[which < TRN_PROGRAM_COUNT ? which : 0];",
            "    *size = p.size;", "    return p.bytes;", "}", ""]
    write_if_changed(OUT, "\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
