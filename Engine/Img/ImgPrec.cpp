// The precision tables checked against the formulas that define them, written apart from the
// general forms the tables are built from, so that each check compares two derivations.
#include "Engine/Img/ImgPrec.h"

#include <span>

#include "Base/rtl/EdError.h"

namespace {

struct PrecTable {
    std::span<const u32> table;
    u32 (*formula)(u32 v);
};

constexpr PrecTable TABLES[] = {
    {IMG_PREC_4_TO_5, [](u32 v) { return v << 1 | v >> 3; }},
    {IMG_PREC_4_TO_6, [](u32 v) { return v << 2 | v >> 2; }},
    {IMG_PREC_4_TO_8, [](u32 v) { return 17 * v; }},
    {IMG_PREC_5_TO_4, [](u32 v) { return (v - v / 16 + 1) >> 1; }},
    {IMG_PREC_5_TO_6, [](u32 v) { return v << 1 | v >> 4; }},
    {IMG_PREC_5_TO_8, [](u32 v) { return v << 3 | v >> 2; }},
    {IMG_PREC_6_TO_4, [](u32 v) { return (v - v / 16 + 2) >> 2; }},
    {IMG_PREC_6_TO_5, [](u32 v) { return (v - v / 32 + 1) >> 1; }},
    {IMG_PREC_6_TO_8, [](u32 v) { return v << 2 | v >> 4; }},
    {IMG_PREC_8_TO_4, [](u32 v) { return (v - v / 16 + 8) >> 4; }},
    {IMG_PREC_8_TO_5, [](u32 v) { return (v - v / 32 + 4) >> 3; }},
    {IMG_PREC_8_TO_6, [](u32 v) { return (v - v / 64 + 2) >> 2; }},
};

constexpr bool Matches(const PrecTable& t) {
    for (u32 v = 0; v < t.table.size(); ++v)
        if (t.table[v] != t.formula(v)) return false;
    return true;
}

constexpr bool AllMatch() {
    for (const PrecTable& t : TABLES)
        if (!Matches(t)) return false;
    return true;
}

static_assert(AllMatch(), "a precision table differs from its formula");

}  // namespace

void ImgPrecSelfCheck() {
    for (const PrecTable& t : TABLES) ASSERT(Matches(t));
}
