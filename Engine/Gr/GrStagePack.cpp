// The packer: texture layers into passes of texture stages, one pass per request. Earlier passes
// are replayed (counted, not written) so that nothing is kept between requests.
#include <bit>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

constexpr u32 SWAP[24] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24, 21, 22, 26, 25, 20, 23, 24, 0};

constexpr u32 NONE = 0xFFFFFFFF;

enum : u8 {
    TEX = 0x1,    // texture not sampled yet
    UNTEX = 0x2,  // untextured stage not emitted yet
    COMB = 0x4,   // combine not applied yet
    MUST = 0x8,   // must start a stage of its own
};

u32 Swap(u32 op) {
    return op < 24 ? SWAP[op] : GR_OP_NONE;
}
bool Chainable(u32 op) {
    return op == 3 || op == 4 || op == 6 || op == 13;
}
bool AlphaCombinable(u32 op) {
    return op == 3 || op == 13 || op == 19 || op == 20 || op == 22;
}
bool Simple(u32 op) {
    return op < 16 && Swap(op) < 16 && op != 11 && op != 12;
}
bool HasBase(u32 op) {
    return op <= 2;
}

// Walks the layers segment by segment, marking in st what each still needs, and emits stages until
// the asked pass closes. The members up to st are filled by position in GrStagePack, so their
// order matters.
struct Packer {
    u32 n;
    const u32* ops;
    const u32* flags;
    u32 asked;
    u32* caps;
    u32* out;
    u8* st;

    u32 pass = 0;
    u32 count = 0;
    u32 stages = 0;  // stage records of the open pass
    u32 segStart = 0;
    u32 segEnd = 0;
    bool hasBase = false;
    u32 refOp = GR_OP_NONE;
    bool endedAtBreak = false;
    u32 passOp = 0;
    // Set when the pass opened with a layer ahead of its base; a base with op 0 then takes
    // `swapped` as its op.
    bool hasSwap = false;
    u32 swapped = 0;
    bool seenCarried = false;
    bool seenEnd = false;
    bool last = false;

    // Finds the longest run from segStart that can be worked on together and sets the state bits
    // of its layers. Without combine or end flags, ops {0, 4, 4, 3} have a base, so refOp is 4 and
    // the run stops before the 3. The first layer cannot trigger a break, so on success segEnd
    // lies past segStart; false means an untextured layer without a combine.
    bool Scan() {
        hasBase = HasBase(ops[segStart]);
        const u32 ref = hasBase ? segStart + 1 : segStart;
        refOp = ref < n ? ops[ref] : GR_OP_NONE;
        endedAtBreak = false;
        bool hadMust = false;
        segEnd = segStart;
        for (u32 i = segStart; i < n; ++i) {
            const u32 f = flags[i];
            if (i != segStart && (f & GR_STAGE_END_PASS)) {
                endedAtBreak = true;
                break;
            }
            const u32 c = GrStageCombineOp(f);
            bool must = false;
            if (c != GR_OP_NONE) {
                must = !(c == refOp && Chainable(c));
                if (must) {
                    // One must-start layer per segment, as only the first stage of a pass can take
                    // it.
                    if (hadMust) break;
                    if (i != segStart && Swap(ops[i]) == GR_OP_NONE) break;
                }
            }
            // Layers after the reference must repeat its op; without a base the op must be
            // alpha-combinable too.
            if (i > ref && !(ops[i] == refOp && Chainable(ops[i]) && (hasBase || AlphaCombinable(ops[i])))) break;
            u8 s;
            if (f & GR_STAGE_UNTEXTURED) {
                if (c == GR_OP_NONE) return false;
                s = UNTEX;
            } else {
                s = TEX;
                if (c != GR_OP_NONE) s |= COMB;
                if (must) s |= MUST;
            }
            hadMust |= must;
            st[i] = s;
            segEnd = i + 1;
        }
        return true;
    }

    bool AnyOf(u8 bits) const {
        for (u32 i = segStart; i < segEnd; ++i)
            if (st[i] & bits) return true;
        return false;
    }
    u32 Lowest(u8 want, u8 without) const {
        for (u32 i = segStart; i < segEnd; ++i)
            if ((st[i] & want) && !(st[i] & without)) return i;
        return NONE;
    }
    // True when all that is left must open a pass, which the current pass cannot offer once it has
    // a stage; Run then closes it. Nothing pending gives false.
    bool OnlyMustPending() const {
        bool must = false;
        for (u32 i = segStart; i < segEnd; ++i) {
            if (!(st[i] & (TEX | UNTEX | COMB))) continue;
            if (!(st[i] & MUST)) return false;
            must = true;
        }
        return must;
    }

    void Emit(u32 layer, u32 colour, u32 alpha, bool textured) {
        ASSERT(count < caps[pass]);
        const u32 f = layer == NONE ? 0 : flags[layer];
        // Replayed passes run the same steps but write nothing, so their record counts come out
        // the same.
        if (pass == asked) {
            u32* r = out + count * GR_STAGE_WORDS;
            r[0] = 0;
            r[1] = colour;
            r[2] = alpha;
            r[3] = f | (seenEnd ? u32(GR_STAGE_END_PASS) : 0u) | (seenCarried ? u32(GR_STAGE_CARRIED) : 0u);
            r[4] = textured ? layer : NONE;
            r[5] = NONE;
            r[6] = NONE;
            r[7] = NONE;
            r[8] = NONE;
        }
        ++count;
        // Updated after the write: a record shows its own layer's bits and those of earlier ones,
        // and the pass-end record collects them all.
        if (f & GR_STAGE_CARRIED) seenCarried = true;
        if (f & GR_STAGE_END_PASS) seenEnd = true;
    }

    // Gives the first place in an empty pass to a layer that samples and combines in one stage: a
    // must-start layer if there is one, else the first with both steps pending. True does not
    // promise that a stage was emitted.
    bool FirstTextured() {
        if (count != 0) return true;
        u32 pick = Lowest(MUST, 0);
        if (pick == NONE) {
            for (u32 i = segStart; i < segEnd && pick == NONE; ++i)
                if ((st[i] & TEX) && (st[i] & COMB) && !(st[i] & MUST)) pick = i;
        } else if (!(st[pick] & TEX)) {
            return false;  // a must-start layer without its texture
        }
        if (pick == NONE) return true;
        bool swap = false;
        u32 s = 0;
        // Taking a layer ahead of the base reverses their order, so the op is swapped and kept for
        // the base's stage.
        if (pick != segStart && hasBase) {
            s = Swap(ops[pick]);
            if (s == GR_OP_NONE) return false;
            if (s >= 16 && caps[pass] < 2) return true;
            swap = true;
            hasSwap = true;
            swapped = s;
        }
        const u32 c = GrStageCombineOp(flags[pick]);
        const u32 alpha = ((!swap || Simple(s)) && Simple(passOp)) ? 16 : c;
        Emit(pick, c, alpha, true);
        ++stages;
        st[pick] = 0;
        return true;
    }

    bool TextureStage() {
        // The last record is kept free for the pass end.
        if (count + 1 >= caps[pass]) return true;
        const u32 pick = Lowest(TEX | UNTEX, MUST);
        if (pick == NONE) return true;
        u32 colour = 0;
        if (count != 0) {
            const u32 op = ops[pick];
            // Behind a swapped stage the base has to come next.
            if (hasSwap && count == 1 && op > 2) return false;
            colour = op == 0 ? swapped : op;
        }
        const u32 alpha = (count == 0 && !Simple(passOp)) ? colour : 16;
        Emit(pick, colour, alpha, (st[pick] & TEX) != 0);
        ++stages;
        st[pick] &= u8(~(TEX | UNTEX));
        return true;
    }

    void CombineStage() {
        if (count + 1 >= caps[pass]) return;
        // Combines wait until every texture outside must-start layers has been sampled.
        if (Lowest(TEX, MUST) != NONE) return;
        if (hasSwap && count == 1) return;
        const u32 pick = Lowest(COMB, MUST);
        if (pick == NONE) return;
        const u32 c = GrStageCombineOp(flags[pick]);
        u32 colour = c;
        // A combine left over from an earlier pass opens this one; its op becomes the pass op and
        // its own colour op is 0.
        if (count == 0) {
            passOp = c;
            colour = 0;
        }
        const u32 alpha = (count == 0 && !Simple(passOp)) ? colour : 16;
        Emit(pick, colour, alpha, false);
        ++stages;
        st[pick] &= u8(~(COMB | MUST));
    }

    // Closes the open pass; true when packing is done.
    bool Close(bool work) {
        Emit(NONE, passOp, GR_STAGE_PASS_END, false);
        // Earlier capacities must still hold the counts those requests returned, or the replay
        // would split the layers elsewhere.
        if (pass != asked)
            ASSERT_MSG(count == caps[pass], "GrStagePack: capacity of an earlier pass");
        else
            caps[pass] = count;
        last = !work && segEnd == n;
        const bool done = pass == asked || last;
        count = 0;
        stages = 0;
        passOp = ops[segEnd - 1];
        hasSwap = false;
        swapped = 0;
        seenCarried = seenEnd = false;
        if (!done) ++pass;
        return done;
    }

    // Example: ops {0, 4, 3} without flags. With room for 8 records, all three layers and the pass
    // end fit in pass 0, giving 4 records. With room for 3, pass 0 closes after layers 0 and 1,
    // and pass 1 takes layer 2 with pass op 3.
    GrPackResult Run() {
        if (n == 0) return GrPackResult::RuleBreak;
        for (;;) {
            if (!Scan()) return GrPackResult::RuleBreak;
            if (count == 0) passOp = ops[segStart];
            hasSwap = false;
            swapped = 0;
            while (AnyOf(TEX | UNTEX | COMB)) {
                const u32 before = count;
                if (!FirstTextured() || !TextureStage()) return GrPackResult::RuleBreak;
                CombineStage();
                const bool work = AnyOf(TEX | COMB);
                // A pass whose op is 0 to 2 may stay open into the next segment; others close as
                // soon as their op is not alpha-combinable or nothing is pending.
                const bool close = count + 1 >= caps[pass] || OnlyMustPending() ||
                                   (!HasBase(passOp) && (!AlphaCombinable(passOp) || !work)) ||
                                   (segEnd == n && !work) || (endedAtBreak && !work) || seenEnd;
                if (close) {
                    // A pass without a stage would repeat for ever.
                    if (stages == 0) return GrPackResult::RuleBreak;
                    if (Close(work)) return pass == asked ? GrPackResult::Ok : GrPackResult::NoPass;
                } else if (count == before) {
                    return GrPackResult::RuleBreak;
                }
            }
            segStart = segEnd;
            if (segStart >= n) return GrPackResult::RuleBreak;
        }
    }
};

}  // namespace

// The fallback pass: one stage without a texture layer and a closing record. The buffer must hold
// two records.
void GrStageWriteDefaultPass(u32* records, u32* capacityEntry) {
    static constexpr u32 DEFAULT[2 * GR_STAGE_WORDS] = {16, 0, 16, 0, NONE, NONE, NONE, NONE, NONE,
                                                        0,  0, 24, 0, NONE, NONE, NONE, NONE, NONE};
    for (u32 i = 0; i < 2 * GR_STAGE_WORDS; ++i) records[i] = DEFAULT[i];
    *capacityEntry = 2;
}

u32 GrStageCombineOp(u32 f) {
    if (f & GR_STAGE_COMBINE3) return 3;
    if (f & GR_STAGE_COMBINE7) return 7;
    if (f & GR_STAGE_COMBINE13) return 13;
    if (f & GR_STAGE_COMBINE14) return 14;
    return GR_OP_NONE;
}

bool GrStageFlagsValid(u32 count, const u32* stageFlags) {
    constexpr u32 COMBINE = GR_STAGE_COMBINE3 | GR_STAGE_COMBINE13 | GR_STAGE_COMBINE14;
    constexpr u32 SOURCES = GR_STAGE_READ_COLOR1 | GR_STAGE_READ_ALPHA1 | GR_STAGE_READ_COLOR2 | GR_STAGE_READ_ALPHA2;
    bool any7 = false, anyFirst = false;
    for (u32 i = 0; i < count; ++i) {
        const u32 f = stageFlags[i];
        const int combine = std::popcount(f & COMBINE);
        if (combine > 1) return false;
        if ((f & GR_STAGE_READ_COLOR1) && (f & GR_STAGE_READ_COLOR2)) return false;
        if ((f & GR_STAGE_READ_ALPHA1) && (f & GR_STAGE_READ_ALPHA2)) return false;
        // A combine needs a source to read and a source needs a combine, so one without the other
        // is refused.
        if ((combine == 1) != ((f & SOURCES) != 0)) return false;
        if ((f & GR_STAGE_UNTEXTURED) && combine == 0) return false;
        if ((f & GR_STAGE_COMBINE7) && combine) return false;
        any7 |= (f & GR_STAGE_COMBINE7) != 0;
        anyFirst |= (f & (GR_STAGE_READ_COLOR1 | GR_STAGE_READ_ALPHA1)) != 0;
    }
    // This rule spans the whole list: COMBINE7 in one layer excludes first-colour reads in every
    // layer.
    return !(any7 && anyFirst);
}

// Capacities needs an entry for each pass up to the asked one, and scratch a byte per layer.
// `last` is written on failure too.
GrPackResult GrStagePack(u32 layerCount, const u32* ops, const u32* stageFlags, u32 pass, u32* capacities,
                         u32* records, bool* last, u8* scratch) {
    Packer p{layerCount, ops, stageFlags, pass, capacities, records, scratch};
    const GrPackResult r = p.Run();
    *last = p.last;
    return r;
}
