#!/usr/bin/env python3
"""Writes Engine/Map/ZnClusterPrograms.cpp: the clustered ground cover's two programs and its four
built-in material images.

Programs are shader token words (pixel shader 2.0, vertex shader 1.1), stored little-endian. Both
name the same 17 constants, register cN for name N:
  c0 constant colour (the block's white with its fade alpha); c1 ambient light; c2 diffuse plus
  ambient light; c3 wind (frequency, amplitude, 0, phase); c4 (1 / 2 pi, 1 / 4, 0.001, 0);
  c5 (2 pi, -pi, 1, -1 / 2); c6 the cosine series' coefficients of x^10, x^8, x^6, x^4; c7 fog
  (scale, offset, fog value); c8-c11 view-projection rows; c12-c14 world-view rows; c15-c16 the
  rows of texture transform 0 (the light texture over its terrain chunk).
- Pixel program (kind 0; t0 atlas, t1 terrain light): light = lerp by the light texture's alpha
  (its shadow) from diffuse plus ambient to ambient; colour = atlas x light x c0, alpha atlas x c0.
- Vertex program (kind 1): the vertex leans along x and y by cos(a) x frequency x amplitude x
  (1 - v), v the atlas row (1 at the foot of a cluster model), a = phase + 0.001 (x + y) folded
  into [-pi, pi) and its cosine from the series; position through the view-projection rows; fog
  from the world-view depth; set 0 the vertex's, set 1 the world x, y through texture transform 0.
The material images ("AMAT", the layered form for adapters without programs): with the second
texture, the atlas modulated by the light texture read through transform 0 on coordinate set 1;
without it, the atlas alone. Maps with flag bit 5 take each image's variant, drawn in the later
sort group.

Run from the repository root:  python3 scripts/gen_cluster_programs.py
"""
import os
import sys

sys.dont_write_bytecode = True  # leave the scripts folder as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_sky_programs as g  # noqa: E402
from write_if_changed import write_if_changed  # noqa: E402

OUT = os.path.join(g.ROOT, "Engine", "Map", "ZnClusterPrograms.cpp")
FRC = 19
MOV, ADD, MAD, MUL, DP4, LRP, TEXLD = g.MOV, g.ADD, g.MAD, g.MUL, g.DP4, g.LRP, g.TEXLD
CONST, INPUT, TEMP, TEXTURE = g.CONST, g.INPUT, g.TEMP, g.TEXTURE
X, Y, Z, W = g.X, g.Y, g.Z, g.W
r, rs, src, dst, ins = g.r, g.rs, g.src, g.dst, g.ins


def pixel():
    w = [g.PS20] + g.ps_dcl_tex(0) + g.ps_dcl_tex(1) + g.ps_dcl_sampler(0) + g.ps_dcl_sampler(1)
    w += ins(TEXLD, r(0), src(TEXTURE, 0), src(g.SAMPLER, 0))
    w += ins(TEXLD, r(1), src(TEXTURE, 1), src(g.SAMPLER, 1))
    w += ins(LRP, r(2), rs(1, W), src(CONST, 1), src(CONST, 2))
    w += ins(MUL, r(2), rs(2), rs(0))
    w += ins(MUL, r(2, 0x8), rs(0, W), src(CONST, 0, W))
    w += ins(MUL, r(2, 0x7), rs(2), src(CONST, 0))
    return w + g.out(2)


def vertex():
    w = g.vs_head()
    # a = phase + 0.001 (x + y), folded into [-pi, pi).
    w += ins(ADD, r(1, 0x1), src(INPUT, 0, X), src(INPUT, 0, Y))
    w += ins(MUL, r(1, 0x1), rs(1, X), src(CONST, 4, Z))
    w += ins(ADD, r(1, 0x1), rs(1, X), src(CONST, 3, W))
    w += ins(MUL, r(1, 0x1), rs(1, X), src(CONST, 4, X))
    w += ins(FRC, r(1, 0x2), rs(1, X))
    w += ins(MAD, r(1, 0x1), rs(1, Y), src(CONST, 5, X), src(CONST, 5, Y))
    # cos(a) = 1 + a^2 (-1/2 + a^2 (k4 + a^2 (k6 + a^2 (k8 + a^2 k10)))).
    w += ins(MUL, r(2, 0x1), rs(1, X), rs(1, X))
    w += ins(MAD, r(3, 0x1), rs(2, X), src(CONST, 6, X), src(CONST, 6, Y))
    w += ins(MAD, r(3, 0x1), rs(3, X), rs(2, X), src(CONST, 6, Z))
    w += ins(MAD, r(3, 0x1), rs(3, X), rs(2, X), src(CONST, 6, W))
    w += ins(MAD, r(3, 0x1), rs(3, X), rs(2, X), src(CONST, 5, W))
    w += ins(MAD, r(3, 0x1), rs(3, X), rs(2, X), src(CONST, 5, Z))
    # Lean = cos x (1 - v) x amplitude x frequency, along x and y.
    w += ins(ADD, r(4, 0x1), src(CONST, 5, Z), src(INPUT, 7, Y, True))
    w += ins(MUL, r(4, 0x1), rs(4, X), rs(3, X))
    w += ins(MUL, r(4, 0x1), rs(4, X), src(CONST, 3, Y))
    w += ins(MUL, r(4, 0x1), rs(4, X), src(CONST, 3, X))
    w += ins(MOV, r(0), src(INPUT, 0))
    w += ins(ADD, r(0, 0x3), src(INPUT, 0), rs(4, X))
    for i in range(4):
        w += ins(DP4, dst(g.RASTOUT, 0, 1 << i), rs(0), src(CONST, 8 + i))
    w += ins(DP4, r(5, 0x1), rs(0), src(CONST, 14))
    w += ins(MAD, dst(g.RASTOUT, 1, 0x1), rs(5, X), src(CONST, 7, X), src(CONST, 7, Y))
    w += ins(MOV, dst(g.ATTROUT, 0), src(CONST, 0))
    w += ins(MOV, dst(g.TEXOUT, 0, 0x3), src(INPUT, 7))
    w += ins(DP4, dst(g.TEXOUT, 1, 0x1), rs(0), src(CONST, 15))
    w += ins(DP4, dst(g.TEXOUT, 1, 0x2), rs(0), src(CONST, 16))
    return w + [g.END]


def image(two, variant):
    sort = 5 if variant else 7
    if two:
        return g.image(sort, [(0, 0x300), (7, 0x312)], [0, 0])
    return g.image(sort, [(0, 0x300)])


def main(argv):
    usage = "usage: python3 scripts/gen_cluster_programs.py\n  Writes Engine/Map/ZnClusterPrograms.cpp.\n"
    if argv in (["--help"], ["-h"]):
        sys.stdout.write(usage)
        return 0
    if argv:
        sys.stderr.write(usage)
        return 2
    programs = [("PIXEL", pixel()), ("VERTEX", vertex())]
    images = [("TWO", image(True, False)), ("TWO_VARIANT", image(True, True)),
              ("ONE", image(False, False)), ("ONE_VARIANT", image(False, True))]
    out = ["// Generated by scripts/gen_cluster_programs.py: the clustered ground cover's programs and",
           "// built-in material images (their shading is described in the script). Do not edit.",
           '#include "Engine/Map/ZnMapCluster.h"', "", "namespace {", ""]
    for name, words in programs:
        out += [g.array("PROGRAM_" + name, g.words_bytes(words)), ""]
    for name, data in images:
        out += [g.array("IMAGE_" + name, data), ""]
    out += ["struct Blob {", "    const u8* bytes;", "    u32 size;", "};", "", "}  // namespace", ""]
    out += ["const u8* ZnClusterProgramBytes(u32 which, u32* size) {",
            "    static const Blob programs[ZN_CLUSTER_PROGRAM_COUNT] = {"]
    for name, _ in programs:
        out.append("        {PROGRAM_%s, sizeof(PROGRAM_%s)}," % (name, name))
    out += ["    };", "    const Blob& b = programs[which < ZN_CLUSTER_PROGRAM_COUNT ? which : 0];",
            "    *size = b.size;", "    return b.bytes;", "}", "",
            "const u8* ZnClusterImageBytes(u32 which, u32* size) {",
            "    static const Blob images[ZN_CLUSTER_IMAGE_COUNT] = {"]
    for name, _ in images:
        out.append("        {IMAGE_%s, sizeof(IMAGE_%s)}," % (name, name))
    out += ["    };", "    const Blob& b = images[which < ZN_CLUSTER_IMAGE_COUNT ? which : 0];",
            "    *size = b.size;", "    return b.bytes;", "}", ""]
    write_if_changed(OUT, "\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
