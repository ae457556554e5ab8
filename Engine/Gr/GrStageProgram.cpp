// Stage programs: layered and file-based ones pack a pass per request from their layer lists;
// multi-stage and program-based ones store their passes. All are shared by content.
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMaterialInternal.h"

namespace {

constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 FAR = 0x7FFFFFFF;

// Created on first use and not freed here, so a program destroyed late can still take itself out.
HashTable* Registry() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

// Creators add one after each new and the destructor takes one off, also for duplicates that Share
// deletes.
u32 s_live;

struct KeyWriter {
    std::vector<u8>& key;
    void Word(u32 v) {
        // Fixed low-byte-first order, so the key does not depend on the machine's byte order.
        const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
        key.insert(key.end(), b, b + 4);
    }
    void Words(const u32* v, u32 n) {
        for (u32 i = 0; i < n; ++i) Word(v[i]);
    }
    void Ptr(const void* p) {
        const u64 v = reinterpret_cast<uintptr_t>(p);
        Word(u32(v));
        Word(u32(v >> 32));
    }
};

// The registered program of the kind and key, with one reference for the caller; null when none.
GrStageProgram* FindShared(GrStageProgram::Kind kind, const std::vector<u8>& key) {
    const u32 hash = HashBytes(key.data(), u32(key.size()));
    // The hash only narrows the search; kind and the whole key decide, as equal bytes can mean
    // different things in another kind.
    GrStageProgram* found = GrShareFind<GrStageProgram>(
        Registry(), hash, [&](const GrStageProgram* p) { return p->kind == kind && p->key == key; });
    if (found) found->AddRef();
    return found;
}

// The shared program equal to `fresh`, or `fresh` registered with its id; one reference for the caller.
GrStageProgram* Share(GrStageProgram* fresh) {
    const u32 hash = HashBytes(fresh->key.data(), u32(fresh->key.size()));
    GrStageProgram* found = GrShareFind<GrStageProgram>(Registry(), hash, [&](const GrStageProgram* p) {
        return p->kind == fresh->kind && p->key == fresh->key;
    });
    if (found) {
        // `fresh` was never registered, so its destructor leaves the table alone; callers may use
        // only the returned pointer.
        delete fresh;
        found->AddRef();
        return found;
    }
    GrShareAdd(Registry(), &fresh->share, fresh, hash);
    fresh->registered = true;
    // File-based programs arrive with an id and keep it.
    if (fresh->Id() == GR_ID_NONE) GrIdAssign(GR_ID_STAGE_PROGRAM, fresh);
    fresh->AddRef();
    return fresh;
}

// Completes the records of a packed pass; `textured` fills words 4 to 6 of a textured record.
template <class Fn>
void Complete(u32* records, u32 count, Fn&& textured) {
    // Word 0 is built as a mask of what the stage uses. In the first record of a pass, if
    // textured, flags 0x20 and 0x40 with an alpha op other than 16 give 0x401, then 0xC03; a later
    // textured record with such an alpha op gets 0x3. Bits 0x4, 0x8, 0x100 and 0x200 form the mask
    // 0x30C that GrStageProgramMultiStage counts as the first colour; 0x10, 0x20, 0x400 and 0x800
    // form 0xC30 for the second.
    for (u32 i = 0; i < count; ++i) {
        u32* r = records + i * GR_STAGE_WORDS;
        r[7] = r[8] = NONE;
        r[0] = 0;
        const bool first = i == 0;
        if (r[2] != GR_STAGE_PASS_END) {
            const u32 s = r[3];
            const bool tex = r[4] != NONE;
            if (tex) {
                r[0] = 0x1;
                if (first) {
                    // The flags are tested in order, so 0x20 wins over 0x8; with none of them set
                    // the first stage falls back to colour op 0.
                    if (s & 0x20)
                        r[0] = 0x401;
                    else if (s & 0x8)
                        r[0] = 0x101;
                    else if (s & 0x100000)
                        r[0] = 0x101;
                    else
                        r[1] = 0;
                }
            } else if (s & 0x20) {
                r[0] = 0x10;
            } else if (s & 0x8) {
                r[0] = 0x4;
            } else {
                // No flag names a colour to read, so the op becomes 16, the value the alpha part
                // below skips.
                r[1] = 16;
            }
            if (r[2] != 16) {
                if (tex) {
                    r[0] |= 0x2;
                    if (first) {
                        if (s & 0x40)
                            r[0] |= 0x800;
                        else if (s & 0x10)
                            r[0] |= 0x200;
                        else
                            r[2] = 0;
                    }
                } else if (s & 0x40) {
                    r[0] |= 0x20;
                } else if (s & 0x10) {
                    r[0] |= 0x8;
                } else {
                    r[2] = 16;
                }
            }
            if (tex) {
                // Runs after every test of word 4, because the file-based callback replaces the
                // layer index in it with a slot.
                textured(r);
                continue;
            }
        }
        r[5] = FAR;
        r[6] = NONE;
    }
}

// Both stored kinds answer from their records.
class GrStoredProgram : public GrStageProgram {
public:
    using GrStageProgram::GrStageProgram;
    // A stored pass cannot be split: too little room fails just as a pass past the end does. On
    // success the capacity entry becomes the number of records copied.
    bool PassRecords(u32 pass, u32* capacities, u32* records, bool* last) override {
        if (pass >= passCounts.size() || capacities[pass] < passCounts[pass]) return false;
        const u32 n = passCounts[pass];
        std::memcpy(records, this->records.data() + passStart[pass] * GR_STAGE_WORDS, n * GR_STAGE_WORDS * 4);
        capacities[pass] = n;
        *last = pass + 1 == passCounts.size();
        return true;
    }
    std::vector<u32> records;
    std::vector<u32> passCounts;
    std::vector<u32> passStart;
};

class GrLayeredProgram final : public GrStageProgram {
public:
    GrLayeredProgram() : GrStageProgram(LAYERED) {}
    bool PassRecords(u32 pass, u32* capacities, u32* records, bool* last) override {
        const u32 n = u32(ops.size());
        // Packing keeps its layer states in the program's own scratch, so two requests to one
        // program must not overlap.
        const GrPackResult r = GrStagePack(n, ops.data(), stageFlags.data(), pass, capacities, records, last,
                                           scratch.data());
        ASSERT_MSG(r != GrPackResult::RuleBreak, "GrStageProgram: layers break the packing rules");
        if (r != GrPackResult::Ok) return false;
        Complete(records, capacities[pass], [&](u32* rec) {
            ASSERT(rec[4] < n);
            rec[5] = u32(sources[rec[4]]);
            rec[6] = transforms[rec[4]];
        });
        return true;
    }
    std::vector<u32> ops, stageFlags, transforms;
    std::vector<i32> sources;
    std::vector<u8> scratch;
};

// Holds one reference for each mention of a material program in its passes and gives them back
// when destroyed; a duplicate dropped by Share returns its own this way.
class GrProgramsProgram final : public GrStoredProgram {
public:
    GrProgramsProgram() : GrStoredProgram(PROGRAMS) {}
    ~GrProgramsProgram() override {
        for (GrMaterialProgram* p : held) p->Release();
    }
    std::vector<GrMaterialProgram*> held;
};

// Keeps the file data and reads the layers out of it on the first pass request, so creating one
// does not load the file. After Build, empty ops mean there is nothing to pack, and
// DdiMaterialGetPass falls back to the default pass.
class GrFileProgram final : public GrStageProgram {
public:
    GrFileProgram() : GrStageProgram(FILE_BASED) {}
    ~GrFileProgram() override {
        if (data) data->Release();
    }
    bool PassRecords(u32 pass, u32* capacities, u32* records, bool* last) override {
        if (!built) Build();
        if (ops.empty()) return false;
        const GrPackResult r = GrStagePack(u32(ops.size()), ops.data(), stageFlags.data(), pass, capacities, records,
                                           last, scratch.data());
        if (r != GrPackResult::Ok) {
            if (r == GrPackResult::RuleBreak)
                LogPrintOnceA(2, __FILE_NAME__, __LINE__, "Material layers cannot be packed into passes.");
            return false;
        }
        Complete(records, capacities[pass], [&](u32* rec) {
            // Kept before word 4 is overwritten, since the other arrays are indexed by layer, not
            // by slot.
            const u32 layer = rec[4];
            rec[4] = slots[layer];
            rec[5] = u32(sources[layer]);
            rec[6] = mappedTransforms[layer];
        });
        return true;
    }
    u32 TextureMask(u32 level) const override {
        ASSERT(level < 4);
        return data->levelMasks[level];
    }
    // The layer list of the image, once it has been read; left empty when absent or broken.
    void Build() {
        GrMatFileDataEnsureLoaded(data);
        // Set before the checks, so a broken image is parsed once and not at each request.
        built = true;
        const u8* image = data->bytes.data();
        const u32 size = u32(data->bytes.size());
        GrAmatLayers layers;
        if (!GrAmatFindLayers(image, size, &layers)) return;
        GrAmatHead head;
        // An unreadable head gives 0 textures, which makes the slot check below refuse the first
        // layer and with it the list.
        const u32 textureCount = GrAmatReadHead(image, size, &head) ? head.textureCount : 0;
        const u32 n = layers.count;
        // Arrays 0 to 4 hold op, source, transform, stage flags and texture slot, one 32-bit word
        // per layer.
        auto word = [&](u32 array, u32 k) { return LeRead32(layers.arrays[array] + 4 * k); };
        ops.resize(n);
        stageFlags.resize(n);
        sources.resize(n);
        slots.resize(n);
        mappedTransforms.resize(n);
        scratch.resize(n);
        bool ok = true;
        for (u32 k = 0; k < n && ok; ++k) {
            ops[k] = GrAmatConvertOp(word(0, k));
            stageFlags[k] = GrAmatConvertStageFlags(word(3, k));
            const i32 source = GrAmatConvertSource(i32(word(1, k)));
            const u32 transform = word(2, k);
            slots[k] = word(4, k);
            // The transform is an index into the list given at creation; with 2 entries there, 0,
            // 1 and NONE pass and 2 fails. The next line reads the list only after this check.
            ok = slots[k] < textureCount && (transform == NONE || transform < transforms.size());
            mappedTransforms[k] = ok && transform != NONE ? transforms[transform] : NONE;
            if (source < 0)
                stageFlags[k] |= GR_STAGE_GENERATED;
            else
                stageFlags[k] &= ~GR_STAGE_SOURCE_SET;
            sources[k] = source;
        }
        if (!ok || !GrStageFlagsValid(n, stageFlags.data())) {
            LogPrintOnceA(2, __FILE_NAME__, __LINE__, "Material layer description invalid.");
            // Emptying ops alone marks the layers as unusable, as PassRecords tests nothing else
            // before packing.
            ops.clear();
        }
    }
    GrMatFileData* data = nullptr;
    std::vector<u32> transforms;
    u32 createFlags = 0;
    bool built = false;
    std::vector<u32> ops, stageFlags, slots, mappedTransforms;
    std::vector<i32> sources;
    std::vector<u8> scratch;
};

bool IsBlendLeavingOpaque(u32 op) {
    return op == 1 || op == 2 || op == 16 || op == 17 || op == 18;
}

// Turns ops 17 to 22 into 1, 2, 4, 5, 7 and 8, so 19 is stored as 4; others pass unchanged.
u32 StorePassOp(u32 op) {
    static constexpr u32 MAP[6] = {1, 2, 4, 5, 7, 8};
    return op >= 17 && op <= 22 ? MAP[op - 17] : op;
}

}  // namespace

GrStageProgram::~GrStageProgram() {
    --s_live;
    // Only a registered program has its node in the table.
    if (registered) HashRemove(Registry(), &share);
}

u32 GrStageProgram::TextureMask(u32) const {
    return 0xFFFFFFFF;
}

u32 GrStageProgramLiveCount() {
    return s_live;
}

// Brings the layers into one normal form, looks that up and builds a program only when none
// matches. It needs at least one layer and ops from 0 to 15; missing arrays mean flags 0, source 0
// and transform 0. The buffers are static, so calls must not overlap.
GrStageProgram* GrStageProgramLayered(u32 count, const u32* ops, const u32* stageFlags, const i32* texCoords,
                                      const u32* transforms, u32 flags) {
    ASSERT(count >= 1 && ops);
    // The normalised layers and the key are built in reused storage: a shared program is found
    // without building a new one.
    static std::vector<u32> sf, tr;
    static std::vector<i32> src;
    static std::vector<u8> key;
    sf.assign(count, 0);
    if (stageFlags) sf.assign(stageFlags, stageFlags + count);
    ASSERT_MSG(GrStageFlagsValid(count, sf.data()), "GrStageProgram: stage flags break the layer rules");
    src.assign(count, 0);
    tr.assign(count, 0);
    for (u32 i = 0; i < count; ++i) {
        u32& f = sf[i];
        const u32 op = ops[i];
        ASSERT(op <= 15);
        // KEEPS_OPAQUE survives only on these six ops. Clearing it before the key is written lets
        // lists that differ only there share a program.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8)) f &= ~GR_STAGE_KEEPS_OPAQUE;
        const i32 source = texCoords ? texCoords[i] : 0;
        src[i] = source;
        if (source < 0)
            f |= GR_STAGE_GENERATED;
        else
            f &= ~GR_STAGE_SOURCE_SET;
        // Without the transform flag the given index is ignored, so it cannot keep equal programs
        // apart.
        tr[i] = (f & GR_STAGE_TRANSFORM) ? (transforms ? transforms[i] : 0) : NONE;
    }
    key.clear();
    KeyWriter k{key};
    // Flags outside the shared mask are dropped from both key and program.
    k.Word(flags & GR_PROGRAM_SHARED_MASK);
    k.Word(count);
    k.Words(ops, count);
    k.Words(sf.data(), count);
    k.Words(reinterpret_cast<const u32*>(src.data()), count);
    k.Words(tr.data(), count);
    if (GrStageProgram* found = FindShared(GrStageProgram::LAYERED, key)) return found;

    auto* p = new GrLayeredProgram;
    ++s_live;
    p->ops.assign(ops, ops + count);
    p->stageFlags = sf;
    p->sources = src;
    p->transforms = tr;
    p->scratch.assign(count, 0);
    p->key = key;
    u32 programFlags = flags & GR_PROGRAM_SHARED_MASK;
    // Starting at -1 makes the counts 0 when nothing is used. Sources {0, -2, 1} give a highest
    // source of 1, so texCoordCount is 2, and the -2 sets GR_PROGRAM_GENERATED.
    i32 maxSource = -1;
    i32 maxTransform = -1;
    bool allKeepOpaque = true;
    for (u32 i = 0; i < count; ++i) {
        const u32 f = sf[i];
        maxSource = std::max(maxSource, src[i]);
        if (f & GR_STAGE_TRANSFORM) maxTransform = std::max(maxTransform, i32(tr[i]));
        if (src[i] == -2 || src[i] == -3) programFlags |= GR_PROGRAM_GENERATED;
        if (f & GR_STAGE_COMBINE7)
            programFlags |= GR_PROGRAM_COMBINE7;
        else if (f & (GR_STAGE_READ_COLOR1 | GR_STAGE_READ_ALPHA1))
            programFlags |= GR_PROGRAM_COLOR1;
        if (f & (GR_STAGE_READ_COLOR2 | GR_STAGE_READ_ALPHA2)) programFlags |= GR_PROGRAM_COLOR2;
        if (f & GR_STAGE_END_PASS) programFlags |= GR_PROGRAM_EARLY_END;
        allKeepOpaque &= (f & GR_STAGE_KEEPS_OPAQUE) != 0;
    }
    if (ops[0] != 0) programFlags |= GR_PROGRAM_BLENDS;
    const u32 first = ops[0], lastOp = ops[count - 1];
    // With KEEPS_OPAQUE off, ops {3, 3} are translucent, {3, 4} also mixed, and {3, 1} neither
    // because of the last op.
    if (first > 2 && lastOp != 1 && lastOp != 2 && !allKeepOpaque) {
        programFlags |= GR_PROGRAM_TRANSLUCENT;
        bool mixed = first != 3 && first != 13;
        for (u32 i = 1; i < count; ++i) mixed |= ops[i] != first;
        if (mixed) programFlags |= GR_PROGRAM_MIXED_BLEND;
    }
    p->flags = programFlags;
    p->texCoordCount = u32(maxSource + 1);
    p->transformCount = u32(maxTransform + 1);
    return Share(p);
}

// Builds the records first, because the key is made of them; an equal registered program then
// replaces the new one in Share. The per-stage arrays run on across passes: with stagesPerPass {2,
// 1}, pass 1 reads entry 2. stageFlags, texCoords and transforms may be null.
GrStageProgram* GrStageProgramMultiStage(u32 passCount, const u32* passOps, const u32* stagesPerPass, u32 stageCount,
                                         const u32* usage, const i32* slots, const u32* colourOps, const u32* alphaOps,
                                         const u32* stageFlags, const i32* texCoords, const u32* transforms,
                                         u32 flags) {
    ASSERT(passCount >= 1 && passOps && stagesPerPass && usage && colourOps && alphaOps);
    auto* p = new GrStoredProgram(GrStageProgram::MULTI_STAGE);
    ++s_live;
    u32 programFlags = flags & GR_PROGRAM_SHARED_MASK;
    u32 s = 0;
    i32 maxTransform = -1;
    std::vector<bool> sourceUsed;
    for (u32 pass = 0; pass < passCount; ++pass) {
        p->passStart.push_back(u32(p->records.size() / GR_STAGE_WORDS));
        // Once a stage has the carried or end-of-pass flag, the later stages and the end record of
        // its pass show it too, as in the packer's Emit. Each pass starts again from zero.
        u32 carried = 0;
        for (u32 k = 0; k < stagesPerPass[pass]; ++k, ++s) {
            ASSERT(s < stageCount);
            ASSERT(colourOps[s] <= 23 && alphaOps[s] <= 23);
            u32 f = (stageFlags ? stageFlags[s] : 0) | carried;
            const i32 source = texCoords ? texCoords[s] : 0;
            if (source < 0)
                f |= GR_STAGE_GENERATED;
            else
                f &= ~GR_STAGE_SOURCE_SET;
            if (colourOps[s] == 23 || alphaOps[s] == 23) f |= GR_STAGE_USES_OP23;
            const u32 transform = (f & GR_STAGE_TRANSFORM) ? (transforms ? transforms[s] : 0) : NONE;
            const u32 rec[GR_STAGE_WORDS] = {usage[s], colourOps[s], alphaOps[s], f, u32(slots[s]), u32(source),
                                              transform, NONE, NONE};
            p->records.insert(p->records.end(), rec, rec + GR_STAGE_WORDS);
            carried |= f & (GR_STAGE_CARRIED | GR_STAGE_END_PASS);
            if (source >= 0) {
                // Marks each coordinate set in use. Sources {0, 2} leave entry 1 false and trip
                // the assertion below, so the size of the list is the number of sets.
                if (sourceUsed.size() <= u32(source)) sourceUsed.resize(u32(source) + 1, false);
                sourceUsed[u32(source)] = true;
            }
            if (source == -2 || source == -3) programFlags |= GR_PROGRAM_GENERATED;
            if (f & GR_STAGE_TRANSFORM) maxTransform = std::max(maxTransform, i32(transform));
            if (f & GR_STAGE_USES_OP23) programFlags |= GR_PROGRAM_OP23;
            if (usage[s] & 0x30C) programFlags |= GR_PROGRAM_COLOR1;
            if (usage[s] & 0xC30) programFlags |= GR_PROGRAM_COLOR2;
            if (f & GR_STAGE_END_PASS) programFlags |= GR_PROGRAM_EARLY_END;
        }
        const u32 end[GR_STAGE_WORDS] = {FAR, StorePassOp(passOps[pass]), GR_STAGE_PASS_END, carried, NONE, FAR, FAR,
                                         NONE, NONE};
        p->records.insert(p->records.end(), end, end + GR_STAGE_WORDS);
        if (carried & GR_STAGE_END_PASS) programFlags |= GR_PROGRAM_EARLY_END;
        p->passCounts.push_back(stagesPerPass[pass] + 1);
    }
    ASSERT(s == stageCount);
    for (bool used : sourceUsed) ASSERT_MSG(used, "GrStageProgram: texture-coordinate sets not contiguous");
    p->texCoordCount = u32(sourceUsed.size());
    p->transformCount = u32(maxTransform + 1);
    bool anyZero = false, allSame3or13 = true;
    for (u32 pass = 0; pass < passCount; ++pass) {
        const u32 op = StorePassOp(passOps[pass]);
        anyZero |= op == 0;
        allSame3or13 &= (op == 3 || op == 13) && op == StorePassOp(passOps[0]);
    }
    // A single pass with op 0 anywhere is enough to leave this flag off; the layered form looks
    // only at its first op.
    if (!anyZero) programFlags |= GR_PROGRAM_BLENDS;
    bool translucent = false, marker = false;
    // A pass makes the program translucent when its op fails IsBlendLeavingOpaque and the marker
    // is off. The marker follows the last stage of the pass whose alpha op is not 16. A pass with
    // op 0 ends the walk as not translucent: pass ops {3, 0} can set the result first and then
    // clear it.
    for (size_t i = 0; i < p->records.size(); i += GR_STAGE_WORDS) {
        const u32* r = &p->records[i];
        if (r[2] == GR_STAGE_PASS_END) {
            if (r[1] == 0) {
                translucent = false;
                break;
            }
            if (!IsBlendLeavingOpaque(r[1]) && !marker) translucent = true;
            marker = false;
        } else if (r[2] != 16) {
            marker = (r[3] & GR_STAGE_KEEPS_OPAQUE) != 0;
        }
    }
    if (translucent) {
        programFlags |= GR_PROGRAM_TRANSLUCENT;
        if (!allSame3or13) programFlags |= GR_PROGRAM_MIXED_BLEND;
    }
    p->flags = programFlags;
    KeyWriter k{p->key};
    k.Word(flags & GR_PROGRAM_SHARED_MASK);
    k.Words(p->passCounts.data(), passCount);
    k.Words(p->records.data(), u32(p->records.size()));
    return Share(p);
}

GrStageProgram* GrStageProgramPrograms(u32 passCount, GrMaterialProgram* const* programs,
                                       GrMaterialProgram* const* secondPrograms, const u32* stagesPerPass,
                                       const u32* stageFlags, const i32* texCoords, const u32* transforms,
                                       const u32* passOps, u32 flags) {
    ASSERT(passCount >= 1 && programs && stagesPerPass && passOps);
    auto* p = new GrProgramsProgram;
    ++s_live;
    u32 programFlags = (flags & GR_PROGRAM_SHARED_MASK_PROGRAMS) | GR_PROGRAM_PROGRAMS;
    if (secondPrograms) programFlags |= GR_PROGRAM_SECOND;
    u32 s = 0;
    i32 maxSource = -1, maxTransform = -1;
    bool translucent = false, mixed = false;
    for (u32 pass = 0; pass < passCount; ++pass) {
        p->passStart.push_back(u32(p->records.size() / GR_STAGE_WORDS));
        for (u32 k = 0; k < stagesPerPass[pass]; ++k, ++s) {
            u32 f = stageFlags ? stageFlags[s] : 0;
            const i32 source = texCoords ? texCoords[s] : 0;
            if (source < 0) f |= GR_STAGE_GENERATED;
            const u32 transform = (f & GR_STAGE_TRANSFORM) ? (transforms ? transforms[s] : 0) : NONE;
            // Words 0 to 2 are the same for every stage here, and word 4 is the stage number
            // counted across all passes.
            const u32 rec[GR_STAGE_WORDS] = {3, 0, 16, f, s, u32(source), transform, NONE, NONE};
            p->records.insert(p->records.end(), rec, rec + GR_STAGE_WORDS);
            // FAR is the largest i32, so letting it in would overflow maxSource + 1 below.
            if (source >= 0 && u32(source) != FAR) maxSource = std::max(maxSource, source);
            if (f & GR_STAGE_TRANSFORM) maxTransform = std::max(maxTransform, i32(transform));
            if (f & GR_STAGE_USES_OP23) programFlags |= GR_PROGRAM_OP23;
        }
        ASSERT(passOps[pass] <= 23);
        GrMaterialProgram* first = programs[pass];
        GrMaterialProgram* second = secondPrograms ? secondPrograms[pass] : nullptr;
        ASSERT(first);
        first->AddRef();
        p->held.push_back(first);
        if (second) {
            second->AddRef();
            p->held.push_back(second);
        }
        // The ids in words 7 and 8 reach the key with the records, so two programs with equal
        // stages but other material programs stay apart.
        const u32 end[GR_STAGE_WORDS] = {FAR, passOps[pass], GR_STAGE_PASS_END, 0, NONE, FAR, FAR, first->Id(),
                                         second ? second->Id() : NONE};
        p->records.insert(p->records.end(), end, end + GR_STAGE_WORDS);
        p->passCounts.push_back(stagesPerPass[pass] + 1);
        // Only the first pass decides translucency, while all passes count for mixed: pass ops {3,
        // 13} are translucent and not mixed, and {0, 4} get neither flag.
        if (pass == 0) translucent = passOps[0] > 2;
        mixed |= passOps[pass] != 3 && passOps[pass] != 13;
    }
    if (translucent) {
        programFlags |= GR_PROGRAM_TRANSLUCENT;
        if (mixed) programFlags |= GR_PROGRAM_MIXED_BLEND;
    }
    p->texCoordCount = u32(maxSource + 1);
    p->transformCount = u32(maxTransform + 1);
    KeyWriter k{p->key};
    k.Word(programFlags);
    k.Words(p->passCounts.data(), passCount);
    k.Words(p->records.data(), u32(p->records.size()));
    // The flags beyond the shared mask come with the first registration only.
    p->flags = programFlags | flags;
    return Share(p);
}

// Creates the program without reading the file. Equality goes by the data object, the flags and
// the transform list, not by the file's contents.
GrStageProgram* GrStageProgramFile(GrMatFileData* data, u32 transformCount, const u32* transforms, u32 flags) {
    ASSERT(data);
    auto* p = new GrFileProgram;
    ++s_live;
    // The reference keeps the object alive, so its address in the key cannot come to mean another
    // one while this program is registered.
    data->AddRef();
    p->data = data;
    if (transformCount) p->transforms.assign(transforms, transforms + transformCount);
    p->createFlags = flags;
    p->flags = flags;
    i32 maxTransform = -1;
    // NONE turns into -1 here and does not raise the count; {2, 0} gives 3.
    for (u32 t : p->transforms) maxTransform = std::max(maxTransform, i32(t));
    p->transformCount = u32(maxTransform + 1);
    // File-based programs have their id from the start.
    GrIdAssign(GR_ID_STAGE_PROGRAM, p);
    KeyWriter k{p->key};
    k.Ptr(data);
    k.Word(flags);
    k.Word(transformCount);
    k.Words(p->transforms.data(), transformCount);
    return Share(p);
}

// A borrowed pointer: no reference is added for the caller.
GrMatFileData* GrStageProgramFileData(GrStageProgram* program) {
    ASSERT(program->IsFileBased());
    return static_cast<GrFileProgram*>(program)->data;
}

// Refers into the program, so it lasts no longer than the program does.
const std::vector<u32>& GrStageProgramFileTransforms(GrStageProgram* program) {
    ASSERT(program->IsFileBased());
    return static_cast<GrFileProgram*>(program)->transforms;
}

u32 GrStageProgramFileCreateFlags(GrStageProgram* program) {
    ASSERT(program->IsFileBased());
    return static_cast<GrFileProgram*>(program)->createFlags;
}

// On failure the fallback pass is written, its capacity entry becomes 2 and the pass counts as the
// last, so a loop over passes ends. The records buffer needs room for two records whatever the
// capacity says, and the id must name a live program. The result tells whether the records are the
// program's own.
u32 DdiMaterialGetPass(u32 stageProgramId, u32 pass, u32* capacities, void* records, u32* outFlags,
                       u32* outLastPass) {
    auto* program = static_cast<GrStageProgram*>(GrIdLookup(GR_ID_STAGE_PROGRAM, stageProgramId));
    auto* out = static_cast<u32*>(records);
    bool last = false;
    const bool ok = program->PassRecords(pass, capacities, out, &last);
    if (!ok) {
        GrStageWriteDefaultPass(out, &capacities[pass]);
        last = true;
    }
    if (outFlags) *outFlags = program->flags;
    if (outLastPass) *outLastPass = last;
    return ok;
}

u32 DdiMaterialProgramIsFileBased(u32 stageProgramId) {
    return static_cast<GrStageProgram*>(GrIdLookup(GR_ID_STAGE_PROGRAM, stageProgramId))->IsFileBased();
}

// The file is loaded first if need be, and nothing is copied: the transforms pointer refers into
// the program and must not outlive it. A missing chunk gives null and size 0, while the other
// outputs are still filled.
const void* DdiMaterialProgramGetChunk(u32 stageProgramId, u32 chunkTag, u32* outFlags, u32* outTransformCount,
                                       const void** outTransforms, u32* outChunkSize) {
    auto* program = static_cast<GrStageProgram*>(GrIdLookup(GR_ID_STAGE_PROGRAM, stageProgramId));
    ASSERT(program->IsFileBased());
    GrMatFileData* data = GrStageProgramFileData(program);
    GrMatFileDataEnsureLoaded(data);
    const std::vector<u32>& transforms = GrStageProgramFileTransforms(program);
    if (outFlags) *outFlags = program->flags;
    if (outTransformCount) *outTransformCount = u32(transforms.size());
    if (outTransforms) *outTransforms = transforms.empty() ? nullptr : transforms.data();
    u32 size = 0;
    const u8* chunk = GrAmatFindChunk(data->bytes.data(), u32(data->bytes.size()), chunkTag, &size);
    if (outChunkSize) *outChunkSize = chunk ? size : 0;
    return chunk;
}

// Gives the normalised flags, which can differ from those passed at creation.
void GrStageProgramGetLayerForTest(GrStageProgram* program, u32 layer, u32* outOp, u32* outStageFlags) {
    ASSERT(program->kind == GrStageProgram::LAYERED);
    auto* p = static_cast<GrLayeredProgram*>(program);
    ASSERT(layer < p->ops.size());
    *outOp = p->ops[layer];
    *outStageFlags = p->stageFlags[layer];
}

HashTable* GrShareTableCreate() {
    // The table links objects through the node inside their GrShareNode, so an object must leave
    // the table before it is freed.
    auto* t = new HashTable;
    HashConstruct(t);
    HashInitialize(t, HASH_NODE_OFFSET(GrShareNode, node), 8);
    HashSetLimit(t, HASH_DEFAULT_LIMIT);
    return t;
}
