// Sequence tables and view utilities: the animation relation table with its alternatives index and
// the fallbacks installed in the model module, lookups over a model's sequences, the camera record,
// logging, the angle wrap and the cylinder ray test.
#include <cmath>
#include <cstdarg>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Model/MdlRecord.h"

namespace {

// Answers which animation to play and what to try when a model lacks it. The fixed relation table
// feeds a hash index for alternative lookups and a list of fallback pairs handed to the model
// module; AvSeqStaticInit builds both and must run before alternative 1 or 2 is asked for. The
// rest is independent of the table: a model's sequences are queried directly, one camera record is
// shared by its setter and readers, and the logging and geometry helpers keep no state.
constexpr u32 N = AV_SEQ_NONE;
constexpr u32 FB = AV_SEQ_GENERIC_FALLBACK;

// Classes whose sequences a model lacking an action's own sequence falls back on.
constexpr char FALLBACK_LETTERS[] = "bhwsutpd";
constexpr u32 FALLBACK_PAIR_START = 32;

// Open-addressing hash table keyed by baseId. A slot whose baseId is N is empty, and count is a
// power of two so that mask can replace a modulo.
struct AlternativesIndex {
    AvSeqRelation* slots = nullptr;
    u32 count = 0;
    u32 mask = 0;
};
AlternativesIndex s_index;

struct Camera {
    float position[3];
    float target[3];
    float direction[3];
    float direction2d[2];
};
Camera s_camera{};

u32 HashId(u32 id) {
    const u8 bytes[4] = {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    return HashBytes(bytes, 4);
}

void FreeAlternates() {
    MemFree(s_index.slots);
    s_index = {};
}

void BuildAlternates() {
    const u32 n1 = AV_SEQ_RELATION_COUNT + 1;
    // Rounds n1 up to a power of two, which the next line doubles. With 57 relations n1 is 58, p
    // is 64 and there are 128 slots, so under half are filled and every probe run ends at an empty
    // slot.
    const u32 p = (n1 & (n1 - 1)) == 0 ? n1 : 1u << (MathHighBit(n1) + 1);
    s_index.count = 2 * p;
    s_index.mask = s_index.count - 1;
    s_index.slots = static_cast<AvSeqRelation*>(MEM_ALLOC(sizeof(AvSeqRelation) * s_index.count, 0));
    for (u32 i = 0; i < s_index.count; ++i) s_index.slots[i] = {N, N, N, N};
    for (const AvSeqRelation& r : AV_SEQ_RELATIONS) {
        u32 slot = HashId(r.baseId) & s_index.mask;
        while (s_index.slots[slot].baseId != N) slot = (slot + 1) & s_index.mask;
        s_index.slots[slot] = r;
    }
    std::atexit(FreeAlternates);
}

void LogDecoded(uptr level, const char16_t* text) {
    // The level went through the decode request as a u32 widened to uptr, so narrowing it here
    // gives back negative levels too.
    LogPrint(int(level), u"%s", text);
}

}  // namespace

// Each row is base id, first alternative, second alternative, fallback, with N for none.
// Alternatives can point back at each other, as 0x3712868A and 0x33E46F23 do, so code that follows
// them repeatedly needs a limit.
const AvSeqRelation AV_SEQ_RELATIONS[AV_SEQ_RELATION_COUNT] = {
    {0x337C96C1, 0x3712868A, N, FB},          {0x34D2901F, 0x337C96C1, 0x3712868A, FB},
    {0x30213BC4, 0x3001EFF5, N, FB},          {0x3001DCFE, 0x337C96C1, 0x3712868A, FB},
    {0x33E47BF0, N, N, N},                    {0x3001EFF5, 0x338019B5, N, FB},
    {0x37128598, 0x3712868A, 0x33E46F23, N},  {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},           {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},           {0x3001CE8E, 0x3001EFF5, N, FB},
    {0x3011E7B1, 0x337C96C1, N, FB},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, FB}, {0x37136D6F, 0x371386DC, 0x365BEA51, FB},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, FB}, {0x35A3BF31, 0x365BE353, 0x365BEA51, FB},
    {0x365BEA51, 0x37316AC3, 0x365BE353, FB}, {0x371386DC, 0x365BEA51, 0x365BE353, FB},
    {0x372D25A2, 0x365BEA51, 0x365BE353, FB}, {0x304ED229, 0x365BEA51, 0x365BE353, FB},
    {0x304FEF53, 0x365BEA51, 0x365BE353, FB}, {0x37316AC3, 0x365BEA51, 0x365BE353, FB},
    {0x300025FB, 0x33E46F23, N, N},           {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, FB}, {0x34249693, 0x35731EB7, 0x305009BE, FB},
    {0x30398267, 0x305009BE, 0x337C96C1, FB}, {0x3160244C, 0x30398267, 0x305009BE, FB},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, FB}, {0x3176ABA3, 0x305009BE, 0x337C96C1, FB},
    {0x3869A0D8, 0x3712868A, N, N},           {0x37306E37, 0x305009BE, 0x337C96C1, FB},
    {0x30500FF1, 0x37306E37, 0x337C96C1, FB}, {0x35621277, 0x35731EB7, 0x305009BE, FB},
    {0x30321B82, 0x3158BD67, 0x3712868A, FB}, {0x3158BD67, 0x30321B82, 0x3712868A, FB},
    {0x36557AF2, 0x30321B82, 0x3158BD67, FB}, {0x3719E6E0, 0x30321B82, 0x33E46F23, FB},
    {0x300F0B66, 0x3712868A, N, N},           {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N},  {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},           {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                    {0x36FF1A97, 0x304FEF10, 0x33E46F23, FB},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, FB}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},           {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, FB}, {0x337428C9, 0x365BE353, N, FB},
    {0x3712C1C2, 0x365BE353, N, FB},          {0x372C6088, 0x365BE353, N, FB},
    {0x365BE353, 0x365BEA51, 0x337428C9, FB},
};

void AvSeqBuildFallbacks(Array<ModelSequenceFallback>* pairs) {
    pairs->Clear();
    pairs->Reserve(FALLBACK_PAIR_START);
    for (const AvSeqRelation& r : AV_SEQ_RELATIONS) {
        if (r.fallback == N) continue;
        // A row with a fallback yields one pair per letter: the 37 such rows and eight letters
        // give 296 pairs.
        for (const char* c = FALLBACK_LETTERS; *c; ++c) pairs->Push({AvSequenceId(r.baseId, AvLetterCode(*c)), r.fallback});
    }
}

void AvSeqStaticInit() {
    if (s_index.slots) return;
    BuildAlternates();
    Array<ModelSequenceFallback> pairs(0);
    AvSeqBuildFallbacks(&pairs);
    ModelSetSequenceFallbacks(pairs.Count(), pairs.Data());
}

u32 AvSeqGetAlternativeSlotCount() {
    return s_index.count;
}

u32 AvSeqGetAlternative(u32 baseId, u32 number) {
    ASSERT(number <= 2);
    // Number 0 is the id itself and is answered before the index is needed.
    if (number == 0) return baseId;
    ASSERT(s_index.slots);
    u32 slot = HashId(baseId) & s_index.mask;
    // Stops at a match or at the first empty slot. Asking for N matches an empty slot, whose
    // alternatives are N too.
    while (s_index.slots[slot].baseId != baseId) {
        if (s_index.slots[slot].baseId == N) return N;
        slot = (slot + 1) & s_index.mask;
    }
    return number == 1 ? s_index.slots[slot].alternative1 : s_index.slots[slot].alternative2;
}

i32 AvSeqChoose(HModel model, u32 sequenceId, u32 variant) {
    u32 count = 0, first = 0;
    ModelFindSequenceRange(model, sequenceId, &count, &first);
    if (count == 0) return -1;
    if (count == 1) return i32(first);
    // Variant is one-based and wraps: with 3 sequences, variant 5 picks offset (5 - 1) % 3 = 1.
    // Variant 0 picks at random; a lone sequence has already returned and draws no random number.
    const u32 pick = variant > 0 ? (variant - 1) % count : RandomNext() % count;
    return i32(first + pick);
}

float AvSeqGetDuration(HModel model, i32 index) {
    if (index == -1) return 1.0f;
    ModelSequenceInfo info{};
    ModelQuerySequence(model, u32(index), &info);
    return info.seconds;
}

float AvSeqGetEventTime(HModel model, i32 index, u32 key) {
    // Infinity means the event never comes, both for a missing sequence and for a key it does not
    // have. The first matching key wins.
    if (index == -1) return INFINITY;
    u32 count = 0;
    const ModelSeqVariable* events = ModelGetSequenceVariables(model, u32(index), &count);
    for (u32 i = 0; events && i < count; ++i)
        if (events[i].key == key) return events[i].value;
    return INFINITY;
}

// ---- Camera -----------------------------------------------------------------------------------------
void AvSetCamera(const float* position3, const float* target3) {
    float d[3], lengthSq = 0;
    for (u32 i = 0; i < 3; ++i) {
        s_camera.position[i] = position3[i];
        s_camera.target[i] = target3[i];
        d[i] = target3[i] - position3[i];
        lengthSq += d[i] * d[i];
    }
    float r = lengthSq;
    // The call replaces the squared length by its reciprocal root. Coinciding points skip it and
    // give a zero direction instead of a division by zero.
    if (r > 0) MathFastRsqrt(&r);
    for (u32 i = 0; i < 3; ++i) s_camera.direction[i] = lengthSq > 0 ? d[i] * r : 0.0f;
    // Normalised anew from x and y: for an offset of (3, 4, 12) the flat direction is about (0.6,
    // 0.8), while a straight vertical view gives (0, 0).
    float r2 = d[0] * d[0] + d[1] * d[1];
    const bool flat = r2 > 0;
    if (flat) MathFastRsqrt(&r2);
    s_camera.direction2d[0] = flat ? d[0] * r2 : 0.0f;
    s_camera.direction2d[1] = flat ? d[1] * r2 : 0.0f;
}

const float* AvGetCameraPosition() {
    return s_camera.position;
}
const float* AvGetCameraDirection2d() {
    return s_camera.direction2d;
}
const float* AvGetCameraDirection() {
    return s_camera.direction;
}

float DistanceToCamera(const float* point3) {
    float sq = 0;
    for (u32 i = 0; i < 3; ++i) {
        const float d = point3[i] - s_camera.position[i];
        sq += d * d;
    }
    if (sq > 0) MathFastSqrt(&sq);
    return sq;
}

// ---- Logging ----------------------------------------------------------------------------------------
void AvLog(i32 level, const char16_t* format, ...) {
    char16_t buffer[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(buffer, AV_LOG_CHARS, format, args);
    va_end(args);
    LogPrint(level, u"%s", buffer);
}

void AvLogAgent(i32 level, const TextWord* agentName, const char16_t* format, ...) {
    char16_t buffer[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(buffer, AV_LOG_CHARS, format, args);
    va_end(args);
    const TextWord* coded =
        TextMakeArgs(AV_LOG_AGENT_TEXT, TEXT_ARG_CODED1, agentName, TEXT_ARG_STR2, TextUserText(buffer), TEXT_ARG_END);
    TextRequestDecode(coded, LogDecoded, uptr(u32(level)));
}

// ---- Geometry ---------------------------------------------------------------------------------------
void AvWrapAngle(float* angle) {
    // Shifts by one turn at most, so the input must lie within three pi of zero: 4.0 becomes about
    // -2.283, but 10.0 would still be out of range. A NaN stays NaN.
    if (*angle > 3.1415927f)
        *angle -= 6.2831855f;
    else if (!(*angle >= -3.1415927f))
        *angle += 6.2831855f;
}

// Finds the two circle crossings in plan, then checks their heights. Heights grow downwards, so
// top is the smaller number: with top -100 and bottom 0, crossings at -50 hit and crossings both
// at -120 miss. On entry distance is the limit, on success the nearer crossing, in multiples of
// direction3; a miss leaves it unchanged.
bool AvIntersectCylinder(const float* centre2, const float* origin3, float radius, float top, float bottom,
                         const float* direction3, float* distance) {
    const MathCircle circle{centre2[0], centre2[1], radius};
    float t1 = 0, t2 = 0;
    if (!MathLineCircleIntersect2d(circle, {origin3[0], origin3[1]}, {direction3[0], direction3[1]}, &t1, &t2))
        return false;
    if (t1 > *distance && t2 > *distance) return false;
    const float h1 = origin3[2] + t1 * direction3[2];
    const float h2 = origin3[2] + t2 * direction3[2];
    // One crossing above and one below still counts, since the line then passes through the
    // cylinder's height span.
    if (h1 <= top && h2 <= top) return false;
    if (h1 >= bottom && h2 >= bottom) return false;
    *distance = t1 < t2 ? t1 : t2;
    return true;
}
