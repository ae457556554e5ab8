/*
 * Turns codes stored in a model file into the renderer's own values through small tables and bit
 * rules, and reads name list chunks into string tables. The conversions share no state, so they
 * can be called in any order; a code beyond its table is traced and replaced by a fallback instead
 * of failing the load. FileNameToId decides whether a name is an id or a path, both for
 * MdlIsIdName and for the wording of the failure log.
 */
#include "Engine/Model/MdlLoad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoadInternal.h"

namespace {

constexpr double TICKS_PER_SECOND = 100000.0;
// The derived impostor distance: the bound's larger extent scaled to where the image stops
// showing its pixels, within a range the impostor cache can serve.
constexpr float IMPOSTOR_SCALE_A = 5.2083335f;
constexpr float IMPOSTOR_SCALE_B = 1.3032253f;
constexpr float IMPOSTOR_DISTANCE_MIN = 3000.0f;
constexpr float IMPOSTOR_DISTANCE_MAX = 16000.0f;

// Indexed by bit number, not by value: stored bit 2 gives 0x8 and stored bit 11 gives 0x10.
constexpr u32 STAGE_FLAG_MAP[16] = {0x1,   0x2,    0x8,    0x20,   0x200000, 0x40000, 0x800,  0x80,
                                    0x100, 0x200,  0x400,  0x10,   0x40,     0x4000,  0x8000, 0x20000};
constexpr u32 SORT_ORDER_MAP[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
constexpr u32 TEXTURE_OP_MAP[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
constexpr u32 BLIT_ID_MAP[] = {6, 0, 1, 2, 3, 4, 5};
constexpr u32 OBSTACLE_TYPE_COUNT = 4;
constexpr u32 BLIT_ID_MASK = 0x1F, BLIT_ID_CARRIED = 0x20, BLIT_ID_DEFAULT = 6, BLIT_ID_FLAGGED = 5;

}  // namespace

void MdlConvertRenderFlags(u32 byte, u32* render, u32* part) {
    u32 r = 0;
    if (byte & 0x2) r |= 1u << 17;
    if (byte & 0x4) r |= 1u << 19;
    // Bits 0x2 and 0x4 together add bit 18 on top of 17 and 19. For byte 0x36 the render word has
    // bits 17, 18 and 19, and the part word is 3 << 2 | 2 = 14.
    if ((byte & 0x6) == 0x6) r |= 1u << 18;
    if (byte & 0x8) {
        r |= 0x40;
        if (byte & 0x1) r |= 0x80;
    } else if (byte & 0x1) {
        r |= 0x80;
    }
    *render = r;
    *part = ((byte >> 4) & 0x3) << 2 | (byte & 0x2);
}

u32 MdlConvertStageFlags(u32 stored) {
    u32 f = 0;
    for (u32 bit = 0; bit < 16; ++bit)
        if (stored & (1u << bit)) f |= STAGE_FLAG_MAP[bit];
    // A pair with both flags set cancels out entirely; neither one wins.
    const auto both = [&f](u32 a, u32 b) {
        if ((f & a) && (f & b)) f &= ~(a | b);
    };
    both(0x1, 0x2);
    both(0x8, 0x20);
    both(0x10, 0x40);
    // These two tests must follow the pairs, since a cancelled pair can empty a group. Stored 0xD
    // maps to 0x29, the pair 0x8 and 0x20 cancels to leave 0x1, and with no 0x78 flag left that
    // goes too, giving 0.
    if (!(f & 0x3)) f &= ~u32{0x78};
    if (!(f & 0x78)) f &= ~u32{0x3};
    return f;
}

u32 MdlConvertSortOrder(u32 stored) {
    if (stored < std::size(SORT_ORDER_MAP)) return SORT_ORDER_MAP[stored];
    DebugTrace(__FILE__, __LINE__, "Model: Unknown mtl sort order %u", stored);
    return 0;
}

u32 MdlConvertTextureOp(u32 stored) {
    if (stored < std::size(TEXTURE_OP_MAP)) return TEXTURE_OP_MAP[stored];
    DebugTrace(__FILE__, __LINE__, "Model: Unknown texture op %u", stored);
    return 0;
}

u32 MdlConvertObstacleType(u32 stored) {
    if (stored < OBSTACLE_TYPE_COUNT) return stored;
    DebugTrace(__FILE__, __LINE__, "Model: Unknown obstacle type %u", stored);
    return 0;
}

u32 MdlConvertBlitId(u32 stored, bool textureFlag) {
    const u32 id = stored & BLIT_ID_MASK;
    if (id >= std::size(BLIT_ID_MAP)) {
        DebugTrace(__FILE__, __LINE__, "Model: Unknown tex blit id %u", id);
        return BLIT_ID_DEFAULT;
    }
    u32 out = BLIT_ID_MAP[id];
    // Stored 0x26 has id 6, which maps to 5: with textureFlag the result is 0x25, without it 0x26.
    if (out == BLIT_ID_FLAGGED && !textureFlag) out = BLIT_ID_DEFAULT;
    return out | (stored & BLIT_ID_CARRIED);
}

i32 ModelSecondsToTicks(float seconds) {
    if (std::isnan(seconds)) return 0;
    const double ticks = double(seconds) * TICKS_PER_SECOND;
    // The range is tested in double before the cast, because casting an out-of-range value to i32
    // is undefined. The upper limit is reached near 21474.8 seconds.
    if (ticks <= double(INT32_MIN)) return INT32_MIN;
    if (ticks >= double(INT32_MAX)) return INT32_MAX;
    return i32(ticks);
}

float MdlImpostorDistance(float header, float x0, float y0) {
    if (header > 0.0f) return header;
    const float d = std::max(2.0f * x0, y0) * IMPOSTOR_SCALE_A * IMPOSTOR_SCALE_B;
    // NaN bounds take the near limit.
    if (!(d >= IMPOSTOR_DISTANCE_MIN)) return IMPOSTOR_DISTANCE_MIN;
    return std::min(d, IMPOSTOR_DISTANCE_MAX);
}

bool MdlIsIdName(const char16_t* name) {
    return FileNameToId(name) != 0;
}

void MdlLogLoadFailed(const char16_t* name, u32 code) {
    if (const u32 id = FileNameToId(name))
        LogPrintA(2, "Model: load failed on '%#08x' (%u)", id, code);
    else
        LogPrintA(2, "Model: load failed on '%S' (%u)", name, code);
}

void MdlReadNameList(HRiff riff, u32 id, ModelNameTable* out) {
    *out = {};
    u32 size = 0;
    const u8* chunk = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
    if (!chunk) return;
    const u32 count = MdlNameListScan(chunk, size, nullptr);
    if (count) {
        std::vector<u32> offsets(count);
        MdlNameListScan(chunk, size, offsets.data());
        // Every string is terminated before the chunk's end, so the characters fit in its size.
        out->chars.reserve((size - offsets[0]) / 2);
        // Starts are kept as indexes while chars grows; the pointers are taken only once it is
        // final. They point into this table's own chars, so any later growth of chars would leave
        // them dangling.
        std::vector<size_t> starts(count);
        for (u32 i = 0; i < count; ++i) {
            starts[i] = out->chars.size();
            for (u32 pos = offsets[i];; pos += 2) {
                const char16_t c = LeRead16(chunk + pos);
                out->chars.push_back(c);
                if (c == 0) break;
            }
        }
        out->count = count;
        out->names.resize(count);
        for (u32 i = 0; i < count; ++i) out->names[i] = out->chars.data() + starts[i];
    }
    // Also reached when the scan counted no names, so a chunk that was read is released on either
    // path.
    RiffReleaseChunk(riff, id);
}
