// Part materials: one model part's stages turned into a renderer material. Every builder that makes
// a multi-stage material asks the device whether it can draw it, so that the caller can fall to a
// simpler builder.
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlTexInternal.h"

namespace {

// Stage flag bits the builders look at.
enum : u32 {
    STAGE_LIGHT_A = 0x2,
    STAGE_LIGHT_B = 0x4,
    STAGE_GLOSS = 0x20,
    STAGE_CARRIED = 0x80000,
    STAGE_SKIPPED = 0x200022,  // a single-pass stage with all of these adds nothing
};
constexpr u32 STAGE_GLOSS_PAIR = STAGE_LIGHT_A | STAGE_GLOSS;
// Covers STAGE_LIGHT_A, STAGE_LIGHT_B and bit 0, so MdlPartAllOp3 turns down a stage with even one
// of the three.
constexpr u32 STAGE_LIGHT_BITS = 0x7;
// Clears bits 0, 1, 3 to 6 and 18. STAGE_LIGHT_A and STAGE_GLOSS are lost, STAGE_LIGHT_B stays.
constexpr u32 SINGLE_PASS_FLAG_MASK = 0xFFFBFF84;
// Same low bits as the single-pass mask, but bit 18 is kept.
constexpr u32 TWO_STAGE_LOW_MASK = 0xFFFFFF84;
constexpr u32 ALL_OP3_FLAGS = 0x12;

constexpr u32 MATERIAL_SHADED = 0x2000;
constexpr u32 MATERIAL_PROGRAMS = 0x1800000;

constexpr u32 SORT_GLOW = 2;
constexpr u32 SORT_ADDITIVE = 11;
constexpr u32 SORT_BLENDED = 15;
constexpr u32 PASS_BLEND = 7;
constexpr u32 SINGLE_PASS_MAX = 4;
constexpr u32 OP_ENV = 14;
constexpr u32 OP_MAX = 15;
constexpr u32 SORT_MAX = 16;

// Without a device the answer is 0, which makes MdlPartSpecial take the multi-pass route.
u32 DeviceSetting() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, MDL_DEVICE_SETTING) : 0;
}

// The material when the device can draw it; else it is closed and 0 answered.
HGrMaterial Validated(HGrMaterial m) {
    if (!m) return nullptr;
    // With no device nothing can be validated, so the builders that end here then answer null.
    if (GrDeviceExists() && GrDeviceValidateMaterial(nullptr, m)) return m;
    HandleClose(m);
    return nullptr;
}

u32 ModeOp() {
    return MdlShadingMode() == 1 ? 14 : 13;
}

u32 PassOp(u32 op) {
    return op == 3 ? 4 : op;
}

// Picks the alpha operation for stages 2 and 3 of a multi-pass material: op 7 gives 21, the rest
// give 16.
u32 AlphaOp(u32 op) {
    return op == 7 ? 21 : 16;
}

bool SpriteOp(u32 op) {
    return op == 0 || op == 1 || op == 2 || op == 7 || op == 8;
}

// The entries of a multi-stage material, filled in order.
struct Entries {
    // Also the next free index. Add does not check it against the 8 places; the builders here add
    // 5 entries at most.
    u32 n = 0;
    u32 usage[8] = {}, colourOps[8] = {}, alphaOps[8] = {}, flags[8] = {}, transforms[8] = {};
    HGrTexture textures[8] = {};
    i32 sources[8] = {};
    void Add(const MdlStages& s, u32 stage, u32 use, u32 colourOp, u32 alphaOp, u32 stageFlags) {
        usage[n] = use;
        textures[n] = s.textures[stage];
        colourOps[n] = colourOp;
        alphaOps[n] = alphaOp;
        flags[n] = stageFlags;
        sources[n] = s.sources[stage];
        transforms[n] = s.transforms[stage];
        ++n;
    }
    // The n entries are shared out to the passes in the order they were added, so the perPass
    // numbers must sum to n.
    HGrMaterial Create(u32 passCount, const u32* passOps, const u32* perPass, u32 materialFlags,
                       u32 sort) const {
        return GrMaterialCreateMultiStage(passCount, passOps, perPass, n, usage, textures, colourOps,
                                          alphaOps, flags, sources, transforms, materialFlags, sort);
    }
};

}  // namespace

// Builds the material straight from the stages, with one flag swap for shading mode 1. The result
// is not put to the device, unlike that of the multi-stage builders.
HGrMaterial MdlPartPlainCreate(const MdlStages& s, u32 materialFlags, u32 sort) {
    // A part without stages, or with codes the renderer does not take, has no material of its own.
    if (s.count == 0 || s.count > MDL_STAGE_LIMIT || sort > SORT_MAX) return nullptr;
    for (u32 i = 0; i < s.count; ++i)
        if (s.ops[i] > OP_MAX) return nullptr;
    // A local copy, since the caller's stages are const and may go on to another builder.
    u32 flags[MDL_STAGE_LIMIT];
    bool changed = false;
    for (u32 i = 0; i < s.count; ++i) {
        flags[i] = s.flags[i];
        if (MdlShadingMode() == 1 && (flags[i] & STAGE_GLOSS_PAIR) == STAGE_GLOSS_PAIR) {
            // In shading mode 1 a glossy stage trades STAGE_LIGHT_A for STAGE_LIGHT_B: flags 0x22
            // become 0x24.
            flags[i] = (flags[i] & ~STAGE_LIGHT_A) | STAGE_LIGHT_B;
            changed = true;
        }
    }
    if (changed) materialFlags |= MATERIAL_SHADED;
    // Flags from files break the renderer's layer rules only by fault; such a part gets no material
    // rather than a failed check.
    if (!GrStageFlagsValid(s.count, flags)) return nullptr;
    return GrMaterialCreate(s.count, s.textures, s.ops, flags, s.sources, s.transforms, materialFlags, sort);
}

// Gives one of two sorts. Sort 11 becomes 15 whatever the op; sort 2 becomes 15 with first op 1,
// but 11 with first op 0.
u32 MdlPartSortMapping(u32 sort, u32 firstOp) {
    const bool blended =
        sort == SORT_ADDITIVE || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    return blended ? SORT_BLENDED : SORT_ADDITIVE;
}

// Draws from stage 1 on; stage 0 gives no entry. Stage 1 opens the first pass and is added again,
// carried, to each later pass beside that pass's own stage. Stages after the fourth are ignored.
// Null means fewer than two stages, or that the device cannot draw it.
HGrMaterial MdlPartMultiPass(const MdlStages& s, u32 materialFlags, u32 sort, const u32* effectFlags,
                             bool forced) {
    if (s.count < 2) return nullptr;
    const u32 m = ModeOp();
    // Operation of the first pass: 0 for an unforced glow sort, otherwise 7.
    const u32 b = (sort == SORT_GLOW && !forced) ? 0 : PASS_BLEND;
    const bool g = effectFlags && (*effectFlags & 1);
    // Bit 0 of the effect flags changes usage and colour operation of the last stage only. A
    // two-stage part never reads these values.
    const u32 c = g ? 0x303 : 3;
    const u32 d = g ? 13 : 0;
    Entries e;
    HGrMaterial made = nullptr;
    if (s.count == 2) {
        e.Add(s, 1, 0x603, 14, 14, s.flags[1]);
        const u32 passOps[1] = {b}, perPass[1] = {1};
        made = e.Create(1, passOps, perPass, materialFlags, sort);
    } else if (s.count == 3) {
        e.Add(s, 1, 0xC03, m, 14, s.flags[1]);
        e.Add(s, 2, c, d, AlphaOp(s.ops[2]), s.flags[2] | STAGE_CARRIED);
        e.Add(s, 1, 2, 16, 14, s.flags[1] | STAGE_CARRIED);
        const u32 passOps[2] = {b, PassOp(s.ops[2])}, perPass[2] = {1, 2};
        made = e.Create(2, passOps, perPass, materialFlags, sort);
    } else {
        e.Add(s, 1, 0xC03, m, 14, s.flags[1]);
        // The middle stage keeps the fixed 3 and 0; the values that depend on the effect go to
        // stage 3.
        e.Add(s, 2, 3, 0, AlphaOp(s.ops[2]), s.flags[2] | STAGE_CARRIED);
        e.Add(s, 1, 2, 16, 14, s.flags[1] | STAGE_CARRIED);
        e.Add(s, 3, c, d, AlphaOp(s.ops[3]), s.flags[3] | STAGE_CARRIED);
        e.Add(s, 1, 2, 16, 14, s.flags[1] | STAGE_CARRIED);
        // 1 + 2 + 2 accounts for the five entries added above.
        const u32 passOps[3] = {b, PassOp(s.ops[2]), PassOp(s.ops[3])}, perPass[3] = {1, 2, 2};
        made = e.Create(3, passOps, perPass, materialFlags, sort);
    }
    return Validated(made);
}

// Tries the device's special paths in order: a program if programs are supported, then a built-in
// record. A stage layout that neither covers falls to MdlPartMultiPass.
HGrMaterial MdlPartSpecial(const MdlStages& s, u32 materialFlags, u32 sort, const u32* effectFlags,
                           bool forced) {
    const u32 setting = DeviceSetting();
    if (!(setting & MDL_SETTING_SPECIAL))
        return MdlPartMultiPass(s, materialFlags, sort, effectFlags, forced);
    const bool glowBlend = sort == SORT_GLOW && !forced;
    // Programs rule out the records: a part without exactly two stages goes to multi-pass here,
    // even if a record would fit it.
    if (setting & MDL_SETTING_PROGRAMS) {
        if (s.count != 2) return MdlPartMultiPass(s, materialFlags, sort, effectFlags, forced);
        const HGrMaterialProgram programs[1] = {MdlTexGlowProgram()};
        const u32 perPass[1] = {2};
        const u32 passOps[1] = {glowBlend ? 0 : PASS_BLEND};
        return GrMaterialCreateFromPrograms(1, programs, nullptr, perPass, s.textures, s.flags, s.sources,
                                            s.transforms, passOps, materialFlags | MATERIAL_PROGRAMS, sort);
    }
    const u32 mode = MdlShadingMode();
    // The count stands for "no record fits", as it is one past the last valid index.
    u32 record = MDL_RECORD_COUNT;
    // Two-stage parts pick by glow and shading mode. Three stages have a record only if the last
    // op is 14 and the mode is 1.
    if (s.count == 2)
        record = glowBlend ? (mode == 1 ? MDL_RECORD_G2_MODE1 : MDL_RECORD_G2_MODE0)
                           : (mode == 1 ? MDL_RECORD_G3_MODE1 : MDL_RECORD_G3_MODE0);
    else if (s.count == 3 && s.ops[2] == OP_ENV && mode == 1)
        record = MDL_RECORD_G4;
    if (record == MDL_RECORD_COUNT) return MdlPartMultiPass(s, materialFlags, sort, effectFlags, forced);
    const std::vector<u8>& bytes = MdlBuiltinRecord(record);
    // The sort is not handed over on this path, only the material flags.
    return GrMaterialCreateFromMemory(u32(bytes.size()), bytes.data(), s.count, s.textures, 0, nullptr,
                                      materialFlags);
}

HGrMaterial MdlPartSinglePass(const MdlStages& s, u32 materialFlags, u32 sort) {
    // The first op must be 0, 1, 2, 7 or 8, and at most four stages fit the one pass.
    if (s.count == 0 || s.count > SINGLE_PASS_MAX || !SpriteOp(s.ops[0])) return nullptr;
    bool gloss = false;
    for (u32 i = 0; i < s.count; ++i) {
        if (i > 0 && s.ops[i] != 13 && s.ops[i] != 14) return nullptr;
        // One glossy stage anywhere changes how the first entry is set up, so the whole list is
        // scanned before entries are added.
        if ((s.flags[i] & STAGE_GLOSS_PAIR) == STAGE_GLOSS_PAIR) gloss = true;
    }
    Entries e;
    // A glossy part with first op 0 gets 0x621; one without gloss and with first op 1 gets 0x203.
    const u32 first = (gloss ? 0x601 : 0x201) | (s.ops[0] != 0 ? 0x2 : 0x20);
    e.Add(s, 0, first, gloss ? ModeOp() : 0, 13, s.flags[0] & SINGLE_PASS_FLAG_MASK);
    // The skip test reads the unmasked flags, because the mask would clear two of the bits it
    // needs.
    for (u32 i = 1; i < s.count; ++i)
        if ((s.flags[i] & STAGE_SKIPPED) != STAGE_SKIPPED)
            e.Add(s, i, 1, s.ops[i], 16, s.flags[i] & SINGLE_PASS_FLAG_MASK);
    // Uses the entry count rather than the stage count, as stages may have been skipped.
    const u32 passOps[1] = {PASS_BLEND}, perPass[1] = {e.n};
    return Validated(e.Create(1, passOps, perPass, materialFlags, MdlPartSortMapping(sort, s.ops[0])));
}

// Takes just one layout, ops 0 then 5 with a glossy second stage, and joins both in one pass. The
// entries go in reverse: stage 1 first, then stage 0.
HGrMaterial MdlPartTwoStage(const MdlStages& s, u32 materialFlags, u32 sort) {
    if (s.count != 2 || s.ops[0] != 0 || s.ops[1] != 5) return nullptr;
    if ((s.flags[1] & STAGE_GLOSS_PAIR) != STAGE_GLOSS_PAIR) return nullptr;
    Entries e;
    e.Add(s, 1, 0xC03, ModeOp(), 0, s.flags[1] & TWO_STAGE_LOW_MASK);
    e.Add(s, 0, 9, 19, 0, s.flags[0] & TWO_STAGE_LOW_MASK);
    const u32 passOps[1] = {PASS_BLEND}, perPass[1] = {2};
    return Validated(e.Create(1, passOps, perPass, materialFlags, MdlPartSortMapping(sort, 0)));
}

// Takes parts whose stages all have op 3 and no light bits, and rewrites them in a copy with op 4
// and flags 0x12 added. The new flags must pass the layer rules again before the material is made.
HGrMaterial MdlPartAllOp3(const MdlStages& s, u32 materialFlags, u32 sort) {
    if (s.count == 0) return nullptr;
    MdlStages t = s;
    for (u32 i = 0; i < s.count; ++i) {
        if (s.ops[i] != 3 || (s.flags[i] & STAGE_LIGHT_BITS)) return nullptr;
        t.ops[i] = 4;
        t.flags[i] = s.flags[i] | ALL_OP3_FLAGS;
    }
    if (!GrStageFlagsValid(t.count, t.flags)) return nullptr;
    return Validated(GrMaterialCreate(t.count, t.textures, t.ops, t.flags, t.sources, t.transforms,
                                      materialFlags, MdlPartSortMapping(sort, 3)));
}
