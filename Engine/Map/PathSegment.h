// One vertex of a walkable outline: the record that collision chains and prop outlines hand to the
// path builder, and that the props chunk stores. A chain is a run of records up to and including
// one with PATH_SEGMENT_CHAIN_END; an edge joins each record to the next unless the record ends
// its chain.
#pragma once
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"

struct PathSegment {
    float x, y, z;
    u32 plane;   // 0 = the ground, else a map-wide plane number
    u32 flags;   // PATH_SEGMENT_*
    u16 portal;  // map-wide portal number, 0 = none
    u16 target;  // map-wide plane the portal leads to, 0 = the ground
};

// Flags: a seed point (not the start of an edge); ends a chain; the edge to the next record is a
// portal; the two sides on which a portal opens.
inline constexpr u32 PATH_SEGMENT_SEED = 0x01;
inline constexpr u32 PATH_SEGMENT_CHAIN_END = 0x02;
inline constexpr u32 PATH_SEGMENT_PORTAL = 0x04;
inline constexpr u32 PATH_SEGMENT_SIDE_A = 0x08;
inline constexpr u32 PATH_SEGMENT_SIDE_B = 0x10;

// The stored record: f32 x, y, z, u32 plane, u32 flags, u16 portal, u16 target.
inline constexpr u32 PATH_SEGMENT_BYTES = 24;

inline PathSegment PathSegmentRead(const u8* p) {
    PathSegment s;
    s.x = LeReadF32(p);
    s.y = LeReadF32(p + 4);
    s.z = LeReadF32(p + 8);
    s.plane = LeRead32(p + 12);
    s.flags = LeRead32(p + 16);
    s.portal = LeRead16(p + 20);
    s.target = LeRead16(p + 22);
    return s;
}

inline void PathSegmentWrite(u8* p, const PathSegment& s) {
    LeWriteF32(p, s.x);
    LeWriteF32(p + 4, s.y);
    LeWriteF32(p + 8, s.z);
    LeWrite32(p + 12, s.plane);
    LeWrite32(p + 16, s.flags);
    LeWrite16(p + 20, s.portal);
    LeWrite16(p + 22, s.target);
}
