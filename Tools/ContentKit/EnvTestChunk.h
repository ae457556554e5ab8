// Writes environment chunks for the tests, field by field, from the byte layout of the format (not
// from the reader's tables, so a mistyped layout on either side shows).
#pragma once
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

namespace envtest {

// Builds an environment chunk as a byte vector from plain structs that a test fills in.
// Chunk::Write emits the header and then the groups in a fixed order, each opened by a one-byte
// group number, through the chaining appenders of Bytes. Most groups are tables with a 16-bit
// record count. Numbers are held in wide fields and cut to their stored width only on writing, and
// Write leaves the chunk unchanged, so a test can alter one field and write again. NameList makes
// the separate text that goes with a chunk.
inline constexpr float kPi = 3.14159265358979323846f;

struct Bytes {
    std::vector<u8> b;
    Bytes& U8(u32 v) {
        b.push_back(u8(v));
        return *this;
    }
    // Low byte first, and U32 builds on this with the low half first: 0x92991030 becomes 30 10 99
    // 92.
    Bytes& U16(u32 v) { return U8(v).U8(v >> 8); }
    Bytes& U32(u32 v) { return U16(v).U16(v >> 16); }
    Bytes& F32(float f) {
        u32 v;
        // Copies the bit pattern rather than converting the number: 1.0f is 0x3F800000 and is
        // stored as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& Raw(const std::vector<u8>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

struct Cloud { u32 opacity = 0, fade = 0, altitude = 0, scale = 0, speed = 0, name = 0xFFFF; };
struct Post { u32 level = 0, amount = 0, value = 0; std::array<u8, 3> color{}; };
struct Haze { std::array<u8, 3> color{}; u32 start = 0, end = 0; i32 h1 = 0, h2 = 0; };
struct Sun { std::array<u8, 3> c1{}; u32 i1 = 0; std::array<u8, 3> c2{}; u32 i2 = 0; };
struct Sky {
    u32 dome = 0, tex[3] = {0xFFFF, 0xFFFF, 0xFFFF}, sun = 0xFFFF, hazeHeight = 0, speed1 = 0, speed2 = 0,
        sunSize = 0, hazeOffset = 0;
};
struct Water {
    u32 kind = 0, flags = 0;
    float values[10] = {};  // height, then nine more
    std::array<u8, 4> absorption{}, pattern{};
    u32 surface = 0xFFFF, bump = 0xFFFF;
};
struct Wind { u32 azimuth = 0, elevation = 0, variance = 0, strength = 0; };
struct Region { std::array<u32, 8> groups{}; i32 x = 0, y = 0; u32 inner = 0, outer = 0; };
struct Tag { u32 tag = 0, index = 0xFFFF, flags = 0; };
struct Poly { u32 region = 0; std::vector<std::array<float, 2>> points; };

// One table record of each group by default, so that all-zero indices load.
struct Chunk {
    u32 magic = 0x92991030, format = 16, variant = 1;
    std::vector<Cloud> clouds{Cloud{}};
    std::vector<Post> posts{Post{}};
    std::vector<Haze> hazes{Haze{}};
    std::vector<Sun> suns{Sun{}};
    std::vector<u32> names4{0xFFFF};
    std::vector<Sky> skies{Sky{}};
    std::vector<Water> waters{Water{}};
    std::vector<Wind> winds{Wind{}};
    std::array<u32, 8> defaultGroups{};
    u32 sunAngle = 32;
    std::vector<Region> regions;
    std::vector<Tag> tags;
    bool withPolygons = false;
    std::vector<Poly> polygons;

    std::vector<u8> Write() const {
        Bytes o;
        o.U32(magic).U16(format).U16(variant);
        // Table counts keep only their low 16 bits, so a table must stay within 65535 records.
        o.U8(0).U16(u32(clouds.size()));
        for (const Cloud& c : clouds) o.U8(c.opacity).U8(c.fade).U32(c.altitude).U8(c.scale).U8(c.speed).U16(c.name);
        o.U8(1).U16(u32(posts.size()));
        for (const Post& p : posts) o.U8(p.level).U8(p.amount).U8(p.value).U8(p.color[0]).U8(p.color[1]).U8(p.color[2]);
        // The two signed heights pass through u32 as two's complement, so -1 is stored as FF FF FF
        // FF.
        o.U8(2).U16(u32(hazes.size()));
        for (const Haze& h : hazes)
            o.U8(h.color[0]).U8(h.color[1]).U8(h.color[2]).U32(h.start).U32(h.end).U32(u32(h.h1)).U32(u32(h.h2));
        o.U8(3).U16(u32(suns.size()));
        for (const Sun& s : suns) o.U8(s.c1[0]).U8(s.c1[1]).U8(s.c1[2]).U8(s.i1).U8(s.c2[0]).U8(s.c2[1]).U8(s.c2[2]).U8(s.i2);
        o.U8(4).U16(u32(names4.size()));
        for (u32 n : names4) o.U16(n);
        o.U8(5).U16(u32(skies.size()));
        for (const Sky& s : skies) {
            o.U8(s.dome).U16(s.tex[0]).U16(s.tex[1]).U16(s.tex[2]).U16(s.sun).U8(s.hazeHeight).U16(s.speed1)
                .U16(s.speed2).U8(s.sunSize);
            // The variant decides the record's length: 15 bytes when it is zero, 16 with this
            // byte.
            if (variant) o.U8(s.hazeOffset);
        }
        o.U8(6).U16(u32(waters.size()));
        for (const Water& w : waters) {
            o.U8(w.kind).U32(w.flags);
            for (float f : w.values) o.F32(f);
            for (u8 c : w.absorption) o.U8(c);
            for (u8 c : w.pattern) o.U8(c);
            o.U16(w.surface).U16(w.bump);
        }
        o.U8(7).U16(u32(winds.size()));
        for (const Wind& w : winds) o.U8(w.azimuth).U8(w.elevation).U8(w.variance).U8(w.strength);
        // This group has no count: eight 16-bit indices and the angle byte follow directly, 18
        // bytes with the group number.
        o.U8(8);
        for (u32 g : defaultGroups) o.U16(g);
        o.U8(sunAngle);
        // Regions and tags are written even when empty, as a group number and a zero count. A
        // region takes 32 bytes: eight 16-bit indices, then four 32-bit values.
        o.U8(9).U16(u32(regions.size()));
        for (const Region& r : regions) {
            for (u32 g : r.groups) o.U16(g);
            o.U32(u32(r.x)).U32(u32(r.y)).U32(r.inner).U32(r.outer);
        }
        o.U8(11).U16(u32(tags.size()));
        for (const Tag& t : tags) o.U16(t.tag).U16(t.index).U8(t.flags);
        // The flag alone decides whether the group appears: set with no polygons it writes a zero
        // count, and unset it leaves out any polygons given.
        if (withPolygons) {
            o.U8(12).U16(u32(polygons.size()));
            for (const Poly& p : polygons) {
                // The point count is a single byte, so a polygon must stay within 255 points.
                o.U8(u32(p.points.size())).U16(p.region);
                for (const auto& pt : p.points) o.F32(pt[0]).F32(pt[1]);
            }
        }
        o.U8(255);
        return o.b;
    }
};

// The chunk's name list: each name terminated, then an empty one.
inline std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string out;
    for (const auto& n : names) {
        out += n;
        out.push_back(0);
    }
    // For the names "a" and "b" the result is a, 0, b, 0, 0. An empty name inside the list would
    // look like its end.
    out.push_back(0);
    return out;
}

}  // namespace envtest
