/*
 * Turns pieces of stored model chunks into their bloated form and refuses input whose layout does
 * not hold together. The two code readers walk a byte cursor and rebuild each value from those
 * decoded before it, so a caller has to decode in stored order and feed the results back in. The
 * normal and quaternion functions rebuild a vector from quantised words and measure its length to
 * detect bad data. The chunk conversions that can fail test the version word and any counts
 * against the size before they append.
 */
#include "Engine/Model/MdlDecomp.h"

#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// Continuation and sign bits of the first byte of both codes; the magnitude's low 6 bits.
constexpr u32 VLE_MORE = 0x80, VLE_SIGN = 0x40, VLE_LOW_BITS = 6, VLE_LOW_MASK = 0x3F, VLE_GROUP = 7;
// The delta-delta code: three 7-bit groups, then a last byte holding bits 27-31.
constexpr u32 DWORD_GROUPS = 3, DWORD_LAST_LIMIT = 32;
// The word code: one 7-bit group, then a last byte holding bits 13-15.
constexpr u32 WORD_LAST_MAX = 7;

// Versions of the stored and bloated chunks.
constexpr u32 CHUNK_VERSION = 1, SHAPES_VERSION = 2;
// One size serves the shapes, the entries inside a collision record and the bounds.
constexpr u32 COLLISION_RECORD_BYTES = 16;
// A stored collision-record chunk shorter than this holds nothing.
constexpr u32 COLLISION_RECORDS_MIN = 5;

void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}

// Clears the whole array, including bytes that were in it before the call, so output of other
// chunks must not share it.
bool Refuse(Array<u8>* out) {
    out->Clear();
    return false;
}

void DwordParseError(int level) {
    LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
}
void WordParseError(int level) {
    LogPrintA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
}

}  // namespace

// The codes store how far a key strays from even spacing. With a = 100 and b = 90 the prediction
// is 110: byte 0x45 adds 5 and gives 115, byte 0x05 subtracts 5 and gives 105. The bytes C1 02 add
// 1 + (2 << 6) = 129. The cursor and the result are written only on success, so after a failure
// the cursor still points at the start of the code.
bool ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32 a, u32 b, u32* out) {
    const u8* p = *cursor;
    if (p >= end) return false;
    u32 c = *p++;
    const bool add = (c & VLE_SIGN) != 0;
    u32 magnitude = c & VLE_LOW_MASK;
    u32 shift = VLE_LOW_BITS;
    int level = 0;
    for (; (c & VLE_MORE) && level < int(DWORD_GROUPS); ++level, shift += VLE_GROUP) {
        if (p >= end) return DwordParseError(level), false;
        c = *p++;
        magnitude |= (c & 0x7F) << shift;
    }
    // Three groups have filled bits 6 to 26, so shift is 27 here and only five bits remain; a
    // larger last byte would lose bits in the shift.
    if (c & VLE_MORE) {
        if (p >= end) return DwordParseError(level), false;
        c = *p++;
        if (c >= DWORD_LAST_LIMIT) return DwordParseError(level + 1), false;
        magnitude |= c << shift;
    }
    const u32 base = 2 * a - b;
    const u32 value = add ? base + magnitude : base - magnitude;
    // The arithmetic is modulo 2^32, so a subtraction that passes zero shows up as a wrapped
    // value. A time equal to a is accepted: keys may coincide but not run backwards.
    if (value < a) {
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, a, b, magnitude);
        DwordParseError(5);
        return false;
    }
    *cursor = p;
    *out = value;
    return true;
}

// The sign bit has the opposite meaning to the key time code: set subtracts. With prev = 2, byte
// 0x45 gives 2 - 5, which the cast wraps to 65533, so an angle can cross the end of its range in a
// small step.
bool ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16 prev, u16* out) {
    const u8* p = *cursor;
    if (p >= end) return WordParseError(0), false;
    u32 c = *p++;
    const bool subtract = (c & VLE_SIGN) != 0;
    u32 magnitude = c & VLE_LOW_MASK;
    if (c & VLE_MORE) {
        if (p >= end) return WordParseError(1), false;
        c = *p++;
        magnitude |= (c & 0x7F) << VLE_LOW_BITS;
        if (c & VLE_MORE) {
            if (p >= end) return WordParseError(2), false;
            c = *p++;
            if (c > WORD_LAST_MAX) return WordParseError(3), false;
            magnitude |= c << (VLE_LOW_BITS + VLE_GROUP);
        }
    }
    *cursor = p;
    *out = u16(subtract ? prev - magnitude : prev + magnitude);
    return true;
}

bool MdlUnpackNormal(u16 a, u16 b, float out[3]) {
    const float x = float(a) * 2.0f / 65535.0f - 1.0f;
    const float y = float(b & 0x7FFF) * 2.0f / 32767.0f - 1.0f;
    // Rounding can push x * x + y * y just above 1, and the clamp keeps the root below from
    // turning into NaN. A pair far outside the unit circle gets z = 0 and is caught by its length:
    // x = y = 1 gives about 1.41.
    const float s = std::fmin(x * x + y * y, 1.0f);
    float z = std::sqrt(1.0f - s);
    if (b & 0x8000) z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    const float length = std::sqrt(x * x + y * y + z * z);
    return std::fabs(length - 1.0f) <= MDL_NORMAL_TOLERANCE;
}

// The angles are turned into a matrix first and the quaternion is read from its elements. All
// steps run in double and narrow to float at the end. q is filled in even when the answer is
// false.
bool MdlEulerWordsToQuat(u16 wx, u16 wy, u16 wz, float q[4]) {
    const double x = double(wx) * 2.0 * PI / 65535.0 - PI;
    const double y = double(wy) * 2.0 * PI / 65535.0 - PI;
    const double z = double(wz) * 2.0 * PI / 65535.0 - PI;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    const double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    double xy[3][3] = {}, m[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) xy[r][c] += rx[r][k] * ry[k][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += xy[r][k] * rz[k][c];

    double qx, qy, qz, qw;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // For a turn by x alone the trace is 1 + 2cos(x), so s is 2cos(x/2), qw becomes cos(x/2) and
    // qx becomes sin(x/2). A trace near -1 would make s vanish, hence the other branch for traces
    // of zero or less.
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0);
        qw = s / 2.0;
        qx = (m[1][2] - m[2][1]) / (2.0 * s);
        qy = (m[2][0] - m[0][2]) / (2.0 * s);
        qz = (m[0][1] - m[1][0]) / (2.0 * s);
    } else {
        // Gives the largest component and the factor for the other three. A half turn about x has
        // the diagonal (1, -1, -1): e = 3, d = 2, so qx = 1 and the factor is 0.25. Choosing the
        // largest diagonal element keeps d well away from zero.
        auto half = [](double e) {
            const double d = std::sqrt(e + 1.0);
            return std::pair<double, double>{d / 2.0, d == 0.0 ? d : 1.0 / (2.0 * d)};
        };
        if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            const auto [h, f] = half(m[0][0] - m[1][1] - m[2][2]);
            qx = h;
            qw = (m[1][2] - m[2][1]) * f;
            qy = (m[1][0] + m[0][1]) * f;
            qz = (m[2][0] + m[0][2]) * f;
        } else if (m[1][1] > m[2][2]) {
            const auto [h, f] = half(m[1][1] - m[0][0] - m[2][2]);
            qy = h;
            qw = (m[2][0] - m[0][2]) * f;
            qx = (m[1][0] + m[0][1]) * f;
            qz = (m[2][1] + m[1][2]) * f;
        } else {
            const auto [h, f] = half(m[2][2] - m[0][0] - m[1][1]);
            qz = h;
            qw = (m[0][1] - m[1][0]) * f;
            qx = (m[2][0] + m[0][2]) * f;
            qy = (m[2][1] + m[1][2]) * f;
        }
    }
    q[0] = float(qx);
    q[1] = float(qy);
    q[2] = float(qz);
    q[3] = float(qw);
    const double length = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    return std::fabs(length - 1.0) <= MDL_QUAT_TOLERANCE;
}

// q and -q are the same rotation, so negating changes only the path of a blend. Keys must be
// passed in order, with prev already corrected. After (0, 0, 0, 1), the key (0, 0, 0.6, -0.8) has
// the dot product -0.8 and becomes (0, 0, -0.6, 0.8).
void MdlQuatKeepSign(const float* prev, float q[4]) {
    const float side = prev ? prev[0] * q[0] + prev[1] * q[1] + prev[2] * q[2] + prev[3] * q[3] : q[3];
    if (side < 0.0f)
        for (int i = 0; i < 4; ++i) q[i] = -q[i];
}

u32 MdlDecompChecksum(const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    u32 value = MDL_CHECKSUM_START;
    // The shift makes the order of bytes count, and bits above 31 fall off. A single byte 0x01
    // flips bits 0 and 2 of the start value, then doubles it to 0x4416ADE0. No bytes give the
    // start value itself.
    for (u32 i = 0; i < size; ++i) value = (value ^ p[i] ^ (u32{p[i]} << 2)) << 1;
    return value;
}

void MdlDecompReportFailure(u32 fileId, u32 chunkId, const void* chunk, u32 size, u32 flags) {
    LogPrintA(2, "Model Decomp failed on '%#08x' chunk %u size %u flags %x", fileId, chunkId, size, flags);
    LogPrintA(2, "checksum %x", MdlDecompChecksum(chunk, size));
}

bool MdlDecompNameList(const void* chunk, u32 size, Array<u8>* out) {
    if (!chunk) return true;
    const u8* p = static_cast<const u8*>(chunk);
    // A chunk of exactly 4 bytes is a valid empty list and appends nothing.
    if (size < 4 || LeRead32(p) != CHUNK_VERSION) return Refuse(out);
    out->Append(p + 4, size - 4);
    return true;
}

bool MdlDecompPayload(const void* chunk, u32 size, Array<u8>* out) {
    if (!chunk) return true;
    const u8* p = static_cast<const u8*>(chunk);
    if (size < 4 || LeRead32(p) != CHUNK_VERSION) return Refuse(out);
    out->Append(p, size);
    return true;
}

bool MdlDecompCollisionShapes(const void* chunk, u32 size, Array<u8>* out) {
    if (!chunk) return true;
    const u8* p = static_cast<const u8*>(chunk);
    if (size < 8 || LeRead32(p) != SHAPES_VERSION) return Refuse(out);
    // Computed in 64 bits because a count of 0x10000000 times 16 would wrap to 0 in 32 bits and
    // pass the test below. A count of 2 in a 45-byte chunk uses 40 bytes and drops 5.
    const u64 used = 8 + u64{LeRead32(p + 4)} * COLLISION_RECORD_BYTES;
    if (used > size) return Refuse(out);
    out->Append(p, u32(used));
    return true;
}

bool MdlDecompCollisionRecords(const void* chunk, u32 size, Array<u8>* out) {
    if (!chunk || size < COLLISION_RECORDS_MIN) return true;
    const u8* p = static_cast<const u8*>(chunk);
    // Sizes 5 to 7 reach this point and are refused, while shorter chunks counted as absent above.
    if (size < 8 || LeRead32(p) != CHUNK_VERSION) return Refuse(out);
    const u32 n = LeRead32(p + 4);
    if (n == 0) return Refuse(out);
    u64 pos = 8;
    for (u32 i = 0; i < n; ++i) {
        // The record's own count may be read only once its 8 bytes are known to be there. Each
        // record advances pos by at least 8, so even a huge n ends the loop at the chunk's size.
        // One record with k = 2 moves pos from 8 to 48.
        if (pos + 8 > size) return Refuse(out);
        pos += 8 + u64{LeRead32(p + pos + 4)} * COLLISION_RECORD_BYTES;
        if (pos > size) return Refuse(out);
    }
    out->Append(p, u32(pos));
    return true;
}

void MdlDecompCollisionFlags(u32 modelFlags, u32 collisionWord, Array<u8>* out) {
    Put32(out, CHUNK_VERSION);
    Put32(out, modelFlags);
    Put32(out, collisionWord);
}

void MdlDecompCollisionBounds(const void* records, u32 count, Array<u8>* out) {
    // Without records not even the version word is written, so the output stays as it was.
    if (count == 0) return;
    Put32(out, CHUNK_VERSION);
    Put32(out, count);
    out->Append(static_cast<const u8*>(records), count * COLLISION_RECORD_BYTES);
}
