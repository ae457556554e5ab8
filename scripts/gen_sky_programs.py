#!/usr/bin/env python3
"""Writes Engine/Map/EnvSkyPrograms.cpp (the sky's six programs and four built-in material images)
and Engine/Map/WaterPrograms.cpp (the water's four programs and its built-in material image).

Programs are shader token words (vertex shader 1.1, pixel shader 2.0), stored little-endian. Every
program names the same eight constants, register cN for name N:
  c0-c2 world-view-projection rows x, y, w; c3 cloud scroll 1; c4 haze scale; c5 cloud scroll 2;
  c6 fog colour; c7 blend weights (w: weight of the first sky).
- Dome vertex program: position from c0-c2 (z = w puts the dome on the far plane); texture sets 0
  and 2 the vertex's, 1 and 3 scrolled by c3; fog = colour.red x c4.x + c4.y.
- Upper dome vertex program: sets 0 and 1 scrolled by c5; diffuse rgb = c6, alpha as the fog above.
- One-sky dome: a = t0 x t0.a; result = lerp by t1.a from a to t1.
- Two-sky dome: a = lerp by w from t2 x t2.a to t0 x t0.a; b likewise from the premultiplied cloud
  layers t3 and t1; result = a x (1 - b.a) + b.
- One-sky upper: rgb = lerp by diffuse alpha from diffuse rgb to t0, times t0.a; alpha t0.a.
- Two-sky upper: a = lerp by w from t1 x t1.a to t0 x t0.a; rgb = lerp by diffuse alpha from
  diffuse rgb x a.a to a.rgb; alpha a.a.
The water's programs name the 25 constants of WATER_CONSTANT_NAMES (c0-c3 world-view-projection,
c4-c6 world-view, c7 zhot, c8-c9 / c10-c12 / c13-c14 texture transforms 0, 1 and 3, c15-c17 world,
c18 camera, c19 fresnel, c20 pattern, c21 absorption, c22 fog colour, c23 one, c24 specular):
- Vertex program 1: position; q = (view position, c7.z); fog factor c7.x q.z + c7.y in diffuse
  alpha, c7.z in the fog register; sets 0 and 3 = q through two rows, set 1 = q through three rows
  (x, y, w: projective); set 2 = fresnel x the z of the unit vector from the camera to the point.
- Vertex program 2: as 1 without set 3, the fog factor in all four diffuse components.
- Pixel program 1 (t0 bump, t1 reflection, t2 fresnel ramp, t3 surface): the reflection is read at
  its projected coordinates moved by the bump; t3 x pattern over the absorbed reflection, whose
  alpha is the ramp's x the absorption's; then the fog colour by the diffuse alpha.
- Pixel program 2 (t0 bump, t1 glint): glint read moved by the bump, x specular x diffuse.
The material images ("AMAT", the file form of the second back-end, which holds layers rather than
programs) carry the layers of the fixed-function dome with both cloud layers, and of the upper dome.

Run from the repository root:  python3 scripts/gen_sky_programs.py
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # leave the scripts folder as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_if_changed import write_if_changed  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "Engine", "Map", "EnvSkyPrograms.cpp")
WATER_OUT = os.path.join(ROOT, "Engine", "Map", "WaterPrograms.cpp")

VS11, PS20, END = 0xFFFE0101, 0xFFFF0200, 0x0000FFFF
PARAM = 0x80000000
TEMP, INPUT, CONST, TEXTURE, RASTOUT, ATTROUT, TEXOUT, COLOROUT, SAMPLER = 0, 1, 2, 3, 4, 5, 6, 8, 10
MOV, ADD, MAD, MUL, RCP, RSQ, DP3, DP4, LRP, DCL, TEXLD = 1, 2, 4, 5, 6, 7, 8, 9, 18, 31, 66
USAGE_POSITION, USAGE_TEXCOORD, USAGE_COLOR = 0, 5, 10
SAMPLER_2D = 2 << 27
X, Y, Z, W = 0x00, 0x55, 0xAA, 0xFF
XYZW = 0xE4


def reg(kind, n):
    return ((kind & 7) << 28) | ((kind & 0x18) << 8) | (n & 0x7FF)


def dst(kind, n, mask=0xF):
    return PARAM | reg(kind, n) | (mask << 16)


def src(kind, n, swizzle=XYZW, negate=False):
    return PARAM | reg(kind, n) | (swizzle << 16) | ((1 << 24) if negate else 0)


def ins(op, *params):
    return [op | (len(params) << 24)] + list(params)


def vs_dcl(usage, n):
    return ins(DCL, PARAM | usage, dst(INPUT, n))


def ps_dcl_tex(n):
    return ins(DCL, PARAM, dst(TEXTURE, n, 0x3))


def ps_dcl_sampler(n):
    return ins(DCL, PARAM | SAMPLER_2D, dst(SAMPLER, n))


def position():
    return (ins(DP4, dst(RASTOUT, 0, 0x1), src(INPUT, 0), src(CONST, 0)) +
            ins(DP4, dst(RASTOUT, 0, 0x2), src(INPUT, 0), src(CONST, 1)) +
            ins(DP4, dst(RASTOUT, 0, 0xC), src(INPUT, 0), src(CONST, 2)))


def haze(out):
    return ins(MAD, out, src(INPUT, 5, X), src(CONST, 4, X), src(CONST, 4, Y))


def vs_head():
    return [VS11] + vs_dcl(USAGE_POSITION, 0) + vs_dcl(USAGE_COLOR, 5) + vs_dcl(USAGE_TEXCOORD, 7)


def dome_vertex():
    w = vs_head() + position()
    w += ins(MOV, dst(TEXOUT, 0, 0x3), src(INPUT, 7)) + ins(MOV, dst(TEXOUT, 2, 0x3), src(INPUT, 7))
    w += ins(ADD, dst(TEXOUT, 1, 0x3), src(INPUT, 7), src(CONST, 3))
    w += ins(ADD, dst(TEXOUT, 3, 0x3), src(INPUT, 7), src(CONST, 3))
    return w + haze(dst(RASTOUT, 1, 0x1)) + [END]


def upper_vertex():
    w = vs_head() + position()
    w += ins(ADD, dst(TEXOUT, 0, 0x3), src(INPUT, 7), src(CONST, 5))
    w += ins(ADD, dst(TEXOUT, 1, 0x3), src(INPUT, 7), src(CONST, 5))
    w += ins(MOV, dst(ATTROUT, 0, 0x7), src(CONST, 6))
    return w + haze(dst(ATTROUT, 0, 0x8)) + [END]


def ps_head(textures):
    w = [PS20]
    for n in range(textures):
        w += ps_dcl_tex(n)
    for n in range(textures):
        w += ps_dcl_sampler(n)
    for n in range(textures):
        w += ins(TEXLD, dst(TEMP, n), src(TEXTURE, n), src(SAMPLER, n))
    return w


def r(n, mask=0xF):
    return dst(TEMP, n, mask)


def rs(n, swizzle=XYZW, negate=False):
    return src(TEMP, n, swizzle, negate)


def out(n):
    return ins(MOV, dst(COLOROUT, 0), rs(n)) + [END]


def dome_pixel_one():
    w = ps_head(2)
    w += ins(MUL, r(0), rs(0), rs(0, W))
    w += ins(LRP, r(2), rs(1, W), rs(1), rs(0))
    return w + out(2)


def dome_pixel_two():
    w = ps_head(4)
    w += ins(MUL, r(0), rs(0), rs(0, W)) + ins(MUL, r(2), rs(2), rs(2, W))
    w += ins(LRP, r(4), src(CONST, 7, W), rs(0), rs(2))
    w += ins(MUL, r(1, 0x7), rs(1), rs(1, W)) + ins(MUL, r(3, 0x7), rs(3), rs(3, W))
    w += ins(LRP, r(5), src(CONST, 7, W), rs(1), rs(3))
    w += ins(MAD, r(6), rs(4, XYZW, True), rs(5, W), rs(4))
    w += ins(ADD, r(6), rs(6), rs(5))
    return w + out(6)


def upper_pixel_one():
    w = ps_head(1)
    w += ins(LRP, r(1, 0x7), src(INPUT, 0, W), rs(0), src(INPUT, 0))
    w += ins(MUL, r(1, 0x7), rs(1), rs(0, W))
    w += ins(MOV, r(1, 0x8), rs(0, W))
    return w + out(1)


def upper_pixel_two():
    w = ps_head(2)
    w += ins(MUL, r(0), rs(0), rs(0, W)) + ins(MUL, r(1), rs(1), rs(1, W))
    w += ins(LRP, r(2), src(CONST, 7, W), rs(0), rs(1))
    w += ins(MUL, r(3, 0x7), src(INPUT, 0), rs(2, W))
    w += ins(LRP, r(4, 0x7), src(INPUT, 0, W), rs(2), rs(3))
    w += ins(MOV, r(4, 0x8), rs(2, W))
    return w + out(4)


def water_vertex(glint):
    w = [VS11] + vs_dcl(USAGE_POSITION, 0)
    for i in range(4):
        w += ins(DP4, dst(RASTOUT, 0, 1 << i), src(INPUT, 0), src(CONST, i))
    for i in range(3):
        w += ins(DP4, r(0, 1 << i), src(INPUT, 0), src(CONST, 4 + i))
    w += ins(MOV, r(0, 0x8), src(CONST, 7, Z))
    fog_mask = 0x8 if glint else 0xF
    w += ins(MAD, dst(ATTROUT, 0, fog_mask), rs(0, Z), src(CONST, 7, X), src(CONST, 7, Y))
    w += ins(MOV, dst(RASTOUT, 1, 0x1), src(CONST, 7, Z))
    w += ins(DP4, dst(TEXOUT, 0, 0x1), rs(0), src(CONST, 8)) + ins(DP4, dst(TEXOUT, 0, 0x2), rs(0), src(CONST, 9))
    w += ins(DP4, dst(TEXOUT, 1, 0x1), rs(0), src(CONST, 10)) + ins(DP4, dst(TEXOUT, 1, 0x2), rs(0), src(CONST, 11))
    w += ins(DP4, dst(TEXOUT, 1, 0x8), rs(0), src(CONST, 12))
    if glint:
        w += ins(DP4, dst(TEXOUT, 3, 0x1), rs(0), src(CONST, 13))
        w += ins(DP4, dst(TEXOUT, 3, 0x2), rs(0), src(CONST, 14))
    for i in range(3):
        w += ins(DP4, r(1, 1 << i), src(INPUT, 0), src(CONST, 15 + i))
    w += ins(ADD, r(1, 0x7), rs(1), src(CONST, 18, XYZW, True))
    w += ins(DP3, r(2, 0x1), rs(1), rs(1)) + ins(RSQ, r(2, 0x1), rs(2, X))
    w += ins(MUL, r(1, 0x4), rs(1, Z), rs(2, X))
    w += ins(MUL, dst(TEXOUT, 2, 0x3), rs(1, Z), src(CONST, 19, X))
    return w + [END]


def ps_dcl_input(n, mask=0xF):
    return ins(DCL, PARAM, dst(INPUT, n, mask))


def ps_dcl_tex_mask(n, mask):
    return ins(DCL, PARAM, dst(TEXTURE, n, mask))


def water_pixel_one():
    w = [PS20] + ps_dcl_tex_mask(0, 0x3) + ps_dcl_tex_mask(1, 0xB) + ps_dcl_tex_mask(2, 0x3)
    w += ps_dcl_tex_mask(3, 0x3) + ps_dcl_input(0)
    for n in range(4):
        w += ps_dcl_sampler(n)
    w += ins(TEXLD, r(0), src(TEXTURE, 0), src(SAMPLER, 0))
    w += ins(RCP, r(5, 0x8), src(TEXTURE, 1, W)) + ins(MAD, r(5, 0x3), src(TEXTURE, 1), rs(5, W), rs(0))
    w += ins(TEXLD, r(1), rs(5), src(SAMPLER, 1))
    w += ins(TEXLD, r(2), src(TEXTURE, 2), src(SAMPLER, 2)) + ins(TEXLD, r(3), src(TEXTURE, 3), src(SAMPLER, 3))
    w += ins(MUL, r(3), rs(3), src(CONST, 20)) + ins(MUL, r(1), rs(1), src(CONST, 21))
    w += ins(MUL, r(1, 0x8), rs(2, W), src(CONST, 21, W)) + ins(MUL, r(1, 0x7), rs(1), rs(1, W))
    w += ins(LRP, r(4, 0x7), rs(3, W), rs(3), rs(1))
    w += ins(ADD, r(6, 0x8), src(CONST, 23, W), rs(3, W, True))
    w += ins(ADD, r(7, 0x8), src(CONST, 23, W), rs(1, W, True)) + ins(MUL, r(4, 0x8), rs(6, W), rs(7, W))
    w += ins(LRP, r(4, 0x7), src(INPUT, 0, W), rs(4), src(CONST, 22))
    w += ins(MAD, r(4, 0x8), rs(4, W, True), src(INPUT, 0, W), src(CONST, 23, W))
    return w + out(4)


def water_pixel_two():
    w = [PS20] + ps_dcl_tex_mask(0, 0x3) + ps_dcl_tex_mask(1, 0x3) + ps_dcl_input(0)
    w += ps_dcl_sampler(0) + ps_dcl_sampler(1)
    w += ins(TEXLD, r(0), src(TEXTURE, 0), src(SAMPLER, 0))
    w += ins(ADD, r(1, 0x3), src(TEXTURE, 1), rs(0)) + ins(TEXLD, r(1), rs(1), src(SAMPLER, 1))
    w += ins(MUL, r(1), rs(1), src(CONST, 24)) + ins(MUL, r(1), rs(1), src(INPUT, 0))
    return w + out(1)


# Material images: renderer stage flags and blend operations turned into the file's codes.
AMAT_MAGIC, AMAT_VERSION, LEVEL_MASK_ALL = 0x54414D41, 4, 0xF
FILE_OP = {0: 0, 7: 6}
FILE_SORT = {3: 2, 5: 5, 7: 4}


def file_stage_flags(renderer):
    return (renderer & 0x3) | ((renderer >> 1) & 0x137FFC)


def u32s(*words):
    return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)


def image(sort, layers, transforms=None):
    """layers: (renderer blend op, renderer stage flags); texture i on layer i, its own set;
    transforms: the transform index of each layer (0 for all when not given)."""
    n = len(layers)
    head = bytes([n, n, 0, FILE_SORT[sort], 0, 0, 0, 0]) + u32s(*[LEVEL_MASK_ALL] * 4)
    offsets = [20 - 4 * j + 4 * n * j for j in range(5)]
    arrays = u32s(*[FILE_OP[op] for op, _ in layers]) + u32s(*range(n)) + u32s(*(transforms or [0] * n))
    arrays += u32s(*[file_stage_flags(f) for _, f in layers]) + u32s(*range(n))
    chunk = u32s(n, *offsets) + arrays
    return (u32s(AMAT_MAGIC, AMAT_VERSION) + b"GRMT" + u32s(len(head)) + head + b"GRSN" +
            u32s(len(chunk)) + chunk)


def words_bytes(words):
    return u32s(*words)


def array(name, data):
    lines = ["const u8 %s[%d] = {" % (name, len(data))]
    for at in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[at:at + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main(argv):
    usage = "usage: python3 scripts/gen_sky_programs.py\n  Writes Engine/Map/EnvSkyPrograms.cpp and Engine/Map/WaterPrograms.cpp.\n"
    if argv in (["--help"], ["-h"]):
        sys.stdout.write(usage)
        return 0
    if argv:
        sys.stderr.write(usage)
        return 2
    programs = [("DOME_ONE", dome_pixel_one()), ("DOME_TWO", dome_pixel_two()),
                ("UPPER_ONE", upper_pixel_one()), ("UPPER_TWO", upper_pixel_two()),
                ("VERTEX_UPPER", upper_vertex()), ("VERTEX_DOME", dome_vertex())]
    images = [("DOME_ONE", image(3, [(0, 0x300), (7, 0xB00)])),
              ("DOME_TWO", image(3, [(0, 0x300), (7, 0xB00), (7, 0x312), (7, 0xB12)])),
              ("UPPER_ONE", image(7, [(0, 0x300)])),
              ("UPPER_TWO", image(7, [(0, 0x300), (7, 0x312)]))]
    out = ["// Generated by scripts/gen_sky_programs.py: the sky's programs and built-in material images",
           "// (their shading is described in the script). Do not edit.",
           '#include "Engine/Map/EnvSkyInternal.h"', "", "namespace {", ""]
    for name, words in programs:
        out += [array("PROGRAM_" + name, words_bytes(words)), ""]
    for name, data in images:
        out += [array("IMAGE_" + name, data), ""]
    out += ["}  // namespace", ""]
    out += ["SkyBlob SkyProgramBytes(u32 which) {",
            "    static const SkyBlob programs[SKY_PROGRAM_COUNT] = {"]
    for name, _ in programs:
        out.append("        {PROGRAM_%s, sizeof(PROGRAM_%s)}," % (name, name))
    out += ["    };", "    return programs[which < SKY_PROGRAM_COUNT ? which : 0];", "}", "",
            "SkyBlob SkyImageBytes(u32 which) {",
            "    static const SkyBlob images[SKY_IMAGE_COUNT] = {"]
    for name, _ in images:
        out.append("        {IMAGE_%s, sizeof(IMAGE_%s)}," % (name, name))
    out += ["    };", "    return images[which < SKY_IMAGE_COUNT ? which : 0];", "}", ""]
    write_if_changed(OUT, "\n".join(out))
    write_water()
    return 0


def write_water():
    programs = [("PIXEL_ONE", water_pixel_one()), ("PIXEL_TWO", water_pixel_two()),
                ("VERTEX_ONE", water_vertex(True)), ("VERTEX_TWO", water_vertex(False))]
    # The layered form: bump, reflection, fresnel ramp, surface, sampled through transforms 0-2.
    shaded = image(5, [(0, 0xE00), (7, 0x1980), (0, 0x180), (7, 0xE00)], [0, 1, 0, 2])
    out = ["// Generated by scripts/gen_sky_programs.py: the water's programs and built-in material image",
           "// (their shading is described in the script). Do not edit.",
           '#include "Engine/Map/WaterInternal.h"', "", "namespace {", ""]
    for name, words in programs:
        out += [array("PROGRAM_" + name, words_bytes(words)), ""]
    out += [array("IMAGE_SHADED", shaded), "", "}  // namespace", ""]
    out += ["WaterBlob WaterProgramBytes(u32 which) {",
            "    static const WaterBlob programs[WATER_PROGRAM_COUNT] = {"]
    for name, _ in programs:
        out.append("        {PROGRAM_%s, sizeof(PROGRAM_%s)}," % (name, name))
    out += ["    };", "    return programs[which < WATER_PROGRAM_COUNT ? which : 0];", "}", "",
            "WaterBlob WaterImageBytes() { return {IMAGE_SHADED, sizeof(IMAGE_SHADED)}; }", ""]
    write_if_changed(WATER_OUT, "\n".join(out))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
