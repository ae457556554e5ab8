// Material sets: the materials of every part of a model for one (key, slot textures, build flags),
// shared by the instances that ask for the same combination, counted, and kept idle for a while
// after the last one lets go. Also the effects tables as the models use them.
#include "Engine/Model/MdlMatSet.h"

#include <climits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Os/OsPath.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Shell/OsPlatShell.h"

namespace {

// Build flags a set is made with, from the instance flags.
enum : u32 {
    // Asked for while the instance's textures are not ready and immediate mode is off. Build flags
    // are part of what a lookup compares, so a set built with this bit is not shared with a lookup
    // made without it.
    BUILD_WAIT_TEXTURES = 0x2,
    BUILD_100 = 0x100,
    BUILD_800 = 0x800,
    BUILD_1000 = 0x1000,
};
constexpr u32 MATERIAL_FILE_FLAT_SHADING = 0x4000;  // material files drawn in shading mode 0
constexpr u32 MATERIAL_EXTRA_STAGE = 0x10;
// Geometry parts with this sort order, or with OP_NEVER_EFFECT as their first stage's op, ignore a
// nonzero key in GeometryEffect and get their plain material.
constexpr u32 SORT_NEVER_EFFECT = 11;
constexpr u32 OP_NEVER_EFFECT = 3;
constexpr u32 SORT_FADE_SPECIAL = 15;
constexpr u32 INDEX_LIST_STEP = 64;
constexpr u32 STAGE_KIND_SPECIAL_MAX = 2;
constexpr u32 MIP_LEVEL_STAGE_FLAG = 0x10000;
constexpr char16_t ART_FOLDER[] = u"art";
constexpr char16_t USER_DATA_FOLDER[] = u"Vantreth";

// The table points into bytes, so the two must be replaced together. The handle lists run parallel
// to the table's own numbering, with null for a texture that failed to load, and their handles are
// closed by ClearEffects.
struct EffectsTable {
    std::vector<u8> bytes;
    AmetTable table;
    std::vector<HGrTexture> textures;
    std::vector<HGrTexture> colors;
};

// One shared instance serves all models. Every set stays on its model's list until destroyed; a
// set with no users is also on the idle list, which is filled at the tail so that the longest idle
// stands at the head.
struct State {
    EffectsTable effects[MODEL_EFFECTS_COUNT];
    char16_t artRoot[PATH_MAX_CHARS] = {};
    ModelMaterialSet* idleHead = nullptr;
    ModelMaterialSet* idleTail = nullptr;
    // Ticks added up by ModelMaterialSetAdvance; a set's releaseTime is a reading of it.
    i32 clock = 0;
    u32 shadingMode = 0;
    // A count rather than a switch, so nested requests for immediate materials work as long as
    // each on is matched by an off.
    i32 immediate = 0;
    ModelMaterialSetStats stats;
};
State s;

void IdleUnlink(ModelMaterialSet* set) {
    // A set in use has null links. Without this test, unlinking it would overwrite both the head
    // and the tail and lose the whole idle list.
    if (!set->idle) return;
    (set->idlePrev ? set->idlePrev->idleNext : s.idleHead) = set->idleNext;
    (set->idleNext ? set->idleNext->idlePrev : s.idleTail) = set->idlePrev;
    set->idlePrev = set->idleNext = nullptr;
    set->idle = false;
}

void IdleAppend(ModelMaterialSet* set) {
    set->idlePrev = s.idleTail;
    set->idleNext = nullptr;
    (s.idleTail ? s.idleTail->idleNext : s.idleHead) = set;
    s.idleTail = set;
    set->idle = true;
}

// A null dataPrev means the set heads its model's list, so the head is moved instead of a
// neighbour. Must run before the set is deleted.
void DataUnlink(ModelMaterialSet* set) {
    (set->dataPrev ? set->dataPrev->dataNext : set->data->look.sets) = set->dataNext;
    if (set->dataNext) set->dataNext->dataPrev = set->dataPrev;
    set->dataPrev = set->dataNext = nullptr;
}

// Takes a set nobody holds, whether it is reached from the idle list or from its model's list, and
// removes it from both. Each material handle belongs to the set, which is why the builder
// duplicates shared default materials.
void Destroy(ModelMaterialSet* set) {
    ASSERT(set->refCount == 0);
    for (HGrMaterial m : set->materials)
        if (m) HandleClose(m);
    IdleUnlink(set);
    DataUnlink(set);
    ++s.stats.destroyed;
    delete set;
}

// Resets the table in place. Sets keep a pointer to the AmetTable inside it, so its address must
// stay put; they notice the reset by its null bytes.
void ClearEffects(EffectsTable* e) {
    for (HGrTexture t : e->textures)
        if (t) HandleClose(t);
    for (HGrTexture t : e->colors)
        if (t) HandleClose(t);
    *e = EffectsTable{};
}

void ReadArtRoot() {
    const char* configured = PlatConfigGet()->artRoot;
    // A configured root wins if it is not empty and converts; an unusable one falls through to the
    // default folder.
    if (configured[0] && PathConvFromSys(s.artRoot, PATH_MAX_CHARS, configured)) return;
    // By default the "art" folder under the user data folder.
    char home[PATHCONV_SYS_SIZE];
    char16_t data[PATH_MAX_CHARS];
    if (!OsPlatShellGetDataHome(home, PATHCONV_SYS_SIZE) || !PathConvFromSys(data, PATH_MAX_CHARS, home))
        data[0] = 0;
    PathJoin(data, data, USER_DATA_FOLDER, PATH_MAX_CHARS);
    PathJoin(s.artRoot, data, ART_FOLDER, PATH_MAX_CHARS);
}

// Kinds 1 and 2 ask for the special shader materials; the file gate refuses any higher kind.
bool SpecialKind(const ModelPart& p) {
    // Guards the rule that later code relies on: any nonzero kind is treated alike.
    ASSERT(p.stageKind <= STAGE_KIND_SPECIAL_MAX);
    return p.stageKind != 0;
}

HGrMaterial Fallback() {
    // Returns a new handle because Destroy closes one for every part that uses it.
    return HandleDuplicate(MdlMatDefault(MDL_MAT_FALLBACK));
}

const char16_t* MaterialName(const CModelData* data, u32 index) {
    return index < data->materialNames.names.size() ? data->materialNames.names[index] : u"";
}

// First stage of each geometry part, and first binding and reference of each effect part.
struct Starts {
    // Running sums, since the stage, binding and reference records of all parts lie end to end.
    // Parts with 2, 1 and 3 stages start at 0, 2 and 3.
    std::vector<u32> stage, binding, reference;
    explicit Starts(const CModelData* d) {
        u32 at = 0;
        for (const ModelPart& p : d->parts) {
            stage.push_back(at);
            at += p.stageCount;
        }
        u32 b = 0, r = 0;
        for (const ModelEffectPart& e : d->effectParts) {
            binding.push_back(b);
            reference.push_back(r);
            b += e.stageCount;
            r += e.valueCount;
        }
    }
};

// The part's own stages with the textures of the stage rule; false when they run past the columns.
bool PartStages(const CModelData* d, u32 part, u32 first, const HGrTexture* slots, bool mipLevel,
                MdlStages* out) {
    const ModelPart& p = d->parts[part];
    // A part must stay below the limit, not just reach it, which leaves room for at least one
    // appended stage. The sum is taken in 64 bits so that a huge start cannot wrap round and pass
    // the test.
    if (p.stageCount >= MDL_STAGE_LIMIT || u64(first) + p.stageCount > d->stageCount) return false;
    out->count = p.stageCount;
    for (u32 i = 0; i < p.stageCount; ++i) {
        const u32 at = first + i;
        const u32 number = d->stages[MODEL_STAGE_TEXTURE][at];
        if (mipLevel) {
            // The low bits of the stage's number index the mip level textures; an index past the
            // list or an empty entry shows the missing texture instead.
            const u32 index = number & MDL_TEXTURE_INDEX_MASK;
            out->textures[i] = index < d->look.mipLevel.size() && d->look.mipLevel[index]
                                   ? d->look.mipLevel[index]
                                   : MdlTexDefault(MDL_TEX_MISSING);
        } else {
            out->textures[i] = MdlTexStageTexture(d, number, d->stages[MODEL_STAGE_BLIT][at], slots);
        }
        out->ops[i] = d->stages[MODEL_STAGE_OP][at];
        out->flags[i] = d->stages[MODEL_STAGE_FLAGS][at] | (mipLevel ? MIP_LEVEL_STAGE_FLAG : 0);
        out->sources[i] = i32(d->stages[MODEL_STAGE_SOURCE][at]);
        out->transforms[i] = d->stages[MODEL_STAGE_TRANSFORM][at];
    }
    return true;
}

// Lives for one lookup and fills the new set in place. It borrows the model, the slots and the
// effects table, and works out the part starts once so that the per-part methods can index the
// shared columns directly.
struct Builder {
    CModelData* d;
    u32 key;
    const HGrTexture* slots;
    u32 transformCount;
    u32 buildFlags;
    const EffectsTable* e;
    ModelMaterialSet* set;
    Starts starts;

    // The effect material of a geometry part for `k`.
    HGrMaterial GeometryEffect(u32 part, u32 k) {
        // Collects the part's own stages, appends those of the effect for k, then asks for a
        // special material if the part's kind wants one and a plain one if that gives nothing.
        // Each failure ends in the fallback, so the caller always gets a handle to store.
        const ModelPart& p = d->parts[part];
        MdlStages st;
        if (!PartStages(d, part, starts.stage[part], slots, false, &st)) {
            LogPrintA(2, "Model: part %u of '%S' has stages outside its model", part, d->name);
            return Fallback();
        }
        AmetEffect effect{};
        bool haveEffect = false;
        // Key 0 means no effect. For other keys a missing table, key or effect gives the fallback
        // material, not the plain one.
        if (k != 0 && p.sortOrder != SORT_NEVER_EFFECT && !(st.count > 0 && st.ops[0] == OP_NEVER_EFFECT)) {
            const i32 keyIndex = e->table.bytes ? AmetFindKey(&e->table, k) : -1;
            if (keyIndex < 0 || !AmetGetEffect(&e->table, u32(keyIndex), &effect) ||
                !AppendEffect(effect, &st)) {
                LogPrintA(1, "no effect found for 0x%x", k);
                return Fallback();
            }
            haveEffect = true;
        }
        const u32 flags = buildFlags | p.renderWord;
        HGrMaterial m = nullptr;
        if (SpecialKind(p))
            m = MdlPartSpecial(st, flags, p.sortOrder, haveEffect ? &effect.flags : nullptr, false);
        if (!m) m = MdlPartPlainCreate(st, flags, p.sortOrder);
        if (!m) {
            LogPrintA(2, "Model: no material for part %u of '%S'", part, d->name);
            return Fallback();
        }
        return m;
    }

    // Adds the effect's stages after the part's own until the stage limit, dropping the rest. On
    // false the stages may be half extended, so the caller must not use them. The set's result
    // flags are raised only once all stages resolved.
    bool AppendEffect(const AmetEffect& effect, MdlStages* st) {
        for (u32 i = 0; i < effect.stageCount && st->count < MDL_STAGE_LIMIT; ++i) {
            const AmetStage& a = effect.stages[i];
            HGrTexture t = nullptr;
            // The source index comes from the table and is checked against the loaded lists, since
            // a bad one would read past them.
            if (a.sourceKind == AMET_SOURCE_COLOR) {
                if (a.sourceIndex >= e->colors.size()) return false;
                t = e->colors[a.sourceIndex];
            } else if (a.sourceKind == AMET_SOURCE_TEXTURE) {
                if (a.sourceIndex >= e->textures.size()) return false;
                t = e->textures[a.sourceIndex];
            } else if (a.sourceKind != AMET_SOURCE_NONE) {
                return false;
            }
            const u32 at = st->count++;
            // The renderer takes no empty stage: a stage without a texture samples white.
            st->textures[at] = t ? t : MdlTexDefault(MDL_TEX_WHITE);
            st->ops[at] = a.op;
            st->flags[at] = a.stageFlags;
            st->sources[at] = a.coordSource;
            // A projection effect uses the transform just past the texture animations, the one
            // MdlTexSetProjection fills; other effects use transform 0.
            st->transforms[at] = (effect.flags & AMET_EFFECT_PROJECTION) ? transformCount : 0;
        }
        if (effect.flags & AMET_EFFECT_TINT) set->resultFlags |= MDL_INST_TINT;
        if (effect.flags & AMET_EFFECT_PROJECTION) set->resultFlags |= MDL_INST_PROJECTION;
        return true;
    }

    // The transform indices of an effect part's references.
    std::vector<u32> References(u32 ep) const {
        std::vector<u32> out;
        const ModelEffectPart& p = d->effectParts[ep];
        for (u32 i = 0; i < p.valueCount; ++i) {
            // A reference past the model's values becomes transform 0, so the list keeps one entry
            // per declared value.
            const u64 at = u64(starts.reference[ep]) + i;
            out.push_back(at < d->effectValues.size() ? d->effectValues[at].transform : 0);
        }
        return out;
    }

    HGrTexture BindingTexture(u32 ep, u32 index, bool mipLevel) const {
        // The index may come from the effects table, so it is checked against the part's own stage
        // count first. Without that test it could pick up a binding of the next part.
        const u64 at = u64(starts.binding[ep]) + index;
        if (index >= d->effectParts[ep].stageCount || at >= d->effectStages.size())
            return MdlTexDefault(MDL_TEX_MISSING);
        const ModelEffectStage& b = d->effectStages[at];
        if (mipLevel) {
            const u32 i = b.texture & MDL_TEXTURE_INDEX_MASK;
            return i < d->look.mipLevel.size() && d->look.mipLevel[i] ? d->look.mipLevel[i]
                                                                      : MdlTexDefault(MDL_TEX_MISSING);
        }
        return MdlTexStageTexture(d, b.texture, b.blitId, slots);
    }

    HGrMaterial FromFile(const char16_t* path, const std::vector<HGrTexture>& textures, u32 ep, u32 flags) {
        const std::vector<u32> refs = References(ep);
        // The shading mode is fixed into the material here, which is why a change of mode has to
        // drop idle sets.
        if (MdlShadingMode() == 0) flags |= MATERIAL_FILE_FLAT_SHADING;
        HGrMaterial m = path[0] ? GrMaterialCreateFromFile(path, u32(textures.size()), textures.data(),
                                                           u32(refs.size()), refs.data(), flags)
                                : nullptr;
        if (!m) {
            LogPrintA(2, "Model: no material for effect part %u of '%S'", ep, d->name);
            return Fallback();
        }
        return m;
    }

    HGrMaterial PlainFile(u32 ep, bool mipLevel, u32 flags) {
        const ModelEffectPart& p = d->effectParts[ep];
        char16_t path[PATH_MAX_CHARS];
        // A name that does not resolve leaves the path empty, and FromFile turns that into a
        // logged fallback.
        if (!MdlTexResolveName(d->name, MaterialName(d, p.materialName), path, PATH_MAX_CHARS)) path[0] = 0;
        std::vector<HGrTexture> textures;
        for (u32 i = 0; i < p.stageCount; ++i) textures.push_back(BindingTexture(ep, i, mipLevel));
        return FromFile(path, textures, ep, flags);
    }

    // The material list position of an effect part's material, with the log line when it lacks one.
    // A name table's search key (the lower-cased path under the art root) goes to `key`.
    i32 FindMaterial(u32 ep, u32 k, char16_t (&key)[PATH_MAX_CHARS]) {
        // The key stays empty in a file id table, where the material is found by number. Returns
        // -1 for a material the table does not list.
        key[0] = 0;
        const char16_t* name = MaterialName(d, d->effectParts[ep].materialName);
        if (AmetFlags(&e->table) & AMET_FLAG_FILE_IDS) {
            const u32 id = FileNameToId(name);
            // Id 0 counts as no file and is not searched for.
            const i32 at = id ? AmetFindMaterial(&e->table, id, nullptr) : -1;
            if (at < 0) LogPrintA(1, "binary material 0x%x lacks effect entry for for 0x%x", id, k);
            return at;
        }
        char16_t dir[PATH_MAX_CHARS], full[PATH_MAX_CHARS], rel[PATH_MAX_CHARS];
        PathGetDir(dir, d->name, PATH_MAX_CHARS);
        PathJoin(full, dir, name, PATH_MAX_CHARS);
        // Name tables are keyed by paths relative to the art root, so the model's folder and the
        // material name are first joined and made absolute.
        if (!PathGetFullName(full, full, PATH_MAX_CHARS) ||
            !PathMakeRelative(rel, PATH_REL_DIRECTORY, s.artRoot, 0, full, PATH_MAX_CHARS)) {
            char shown[PATH_MAX_CHARS * 3];
            LogPrintA(1, "unable to create effect key for model %s",
                      MdlTexShownName(d->name, shown, sizeof(shown)));
            return -1;
        }
        StrToLower(rel, PATH_MAX_CHARS);
        // The first two characters are the relative prefix: .\Tiles\A.mtl is lower-cased and
        // becomes tiles\a.mtl.
        StrCopy(key, StrLen(rel) >= 2 ? rel + 2 : rel, PATH_MAX_CHARS);
        const i32 at = AmetFindMaterial(&e->table, 0, key);
        if (at < 0) LogPrintA(1, "binary material '%S' lacks effect entry for 0x%x", key, k);
        return at;
    }

    // The effect material of an effect part for `k`; the part's entry goes to the set.
    HGrMaterial EffectPartEffect(u32 ep, u32 k) {
        // Swaps the part's material file for the one the table gives for this key and builds its
        // texture list from the entry's arguments. Key 0, or no table, uses the model's own file
        // and bindings.
        const ModelEffectPart& p = d->effectParts[ep];
        const u32 flags = p.renderWord | buildFlags;
        if (k == 0 || !e->table.bytes) return PlainFile(ep, false, flags);
        const i32 keyIndex = AmetFindKey(&e->table, k);
        if (keyIndex < 0) {
            LogPrintA(2, "no effect found for 0x%x", k);
            return Fallback();
        }
        char16_t search[PATH_MAX_CHARS];
        const i32 at = FindMaterial(ep, k, search);
        if (at < 0) return Fallback();
        AmetMaterialEntry entry{};
        const bool ids = AmetFlags(&e->table) & AMET_FLAG_FILE_IDS;
        char16_t path[PATH_MAX_CHARS] = {};
        // A zero replacement means the table has the material but nothing for this key; the path
        // stays empty and the part is reported as lacking an entry.
        if (AmetGetMaterialEntry(&e->table, u32(keyIndex), u32(at), &entry) && entry.replacement) {
            if (ids) {
                FileIdToName(entry.replacement, path);
            } else {
                char16_t name[PATH_MAX_CHARS];
                if (AmetReadName(&e->table, entry.replacementPos, name, PATH_MAX_CHARS) && name[0])
                    PathJoin(path, s.artRoot, name, PATH_MAX_CHARS);
            }
        }
        if (!path[0]) return LacksEntry(ep, k, search);
        std::vector<HGrTexture> textures;
        // Arguments choose between the table's textures and the part's own bindings, in the order
        // the material file receives them. One bad argument rejects the whole entry, because
        // leaving it out would shift the textures after it.
        for (u32 i = 0; i < entry.textureArgCount; ++i) {
            AmetArgument arg{};
            if (!AmetGetArgument(&e->table, entry.textureArgs, entry.textureIndices, entry.textureArgCount, i,
                                 &arg))
                return LacksEntry(ep, k, search);
            if (arg.kind == AMET_ARG_EFFECT_TEXTURE && arg.index < e->textures.size())
                textures.push_back(e->textures[arg.index]);
            else if (arg.kind == AMET_ARG_PART_TEXTURE)
                textures.push_back(BindingTexture(ep, arg.index, false));
            else
                return LacksEntry(ep, k, search);
        }
        // Recorded only after every texture argument resolved. hasEntry decides in Build whether
        // the part's constants come from this entry or from the model's own range.
        set->entries[d->parts.size() + ep] = entry;
        set->hasEntry[d->parts.size() + ep] = 1;
        return FromFile(path, textures, ep, flags);
    }

    HGrMaterial LacksEntry(u32 ep, u32 k, const char16_t* search) {
        const char16_t* name = MaterialName(d, d->effectParts[ep].materialName);
        if (AmetFlags(&e->table) & AMET_FLAG_FILE_IDS)
            LogPrintA(1, "binary material 0x%x lacks effect entry for for 0x%x", FileNameToId(name), k);
        else
            LogPrintA(1, "binary material '%S' lacks effect entry for 0x%x", search, k);
        return Fallback();
    }

    // Tries the fade builders in turn, from the special material to the op 3 variant, and settles
    // for the part's plain material under key 0. Stages outside the model go the same way, where
    // GeometryEffect logs them and returns the fallback.
    HGrMaterial Fade(u32 part) {
        const ModelPart& p = d->parts[part];
        MdlStages st;
        if (!PartStages(d, part, starts.stage[part], slots, false, &st)) return GeometryEffect(part, 0);
        const u32 flags = p.renderWord | buildFlags;
        HGrMaterial m = nullptr;
        if (SpecialKind(p))
            m = MdlPartSpecial(st, flags, SORT_FADE_SPECIAL, nullptr, true);
        if (!m) m = MdlPartSinglePass(st, flags, p.sortOrder);
        if (!m) m = MdlPartTwoStage(st, flags, p.sortOrder);
        if (!m) m = MdlPartAllOp3(st, flags, p.sortOrder);
        return m ? m : GeometryEffect(part, 0);
    }

    HGrMaterial Extra(u32 part) {
        const ModelPart& p = d->parts[part];
        MdlStages st;
        if (!PartStages(d, part, starts.stage[part], slots, false, &st)) return GeometryEffect(part, 0);
        // The copy gets one more stage with the clear texture, while st keeps the part's own
        // stages for the op test and the single-stage case below.
        MdlStages all = st;
        if (all.count < MDL_STAGE_LIMIT) {
            const u32 at = all.count++;
            all.textures[at] = MdlTexDefault(MDL_TEX_CLEAR);
            all.ops[at] = 1;
            all.flags[at] = 0;
            all.sources[at] = -1;
            all.transforms[at] = 0;
        }
        const u32 flags = buildFlags | MATERIAL_EXTRA_STAGE;
        HGrMaterial m = nullptr;
        if (SpecialKind(p))
            m = MdlPartSpecial(all, flags, p.sortOrder, nullptr, false);
        if (!m && st.count > 0 && st.ops[0] != 0) m = MdlPartPlainCreate(all, flags, 0);
        // A part whose first op is 0 is not given the extended stages here. It gets a single white
        // stage that keeps the first stage's op, flags, source and transform. A part with no
        // stages reaches neither plain branch and ends with its key 0 material.
        if (!m && st.count > 0 && st.ops[0] == 0) {
            MdlStages one;
            one.count = 1;
            one.textures[0] = MdlTexDefault(MDL_TEX_WHITE);
            one.ops[0] = st.ops[0];
            one.flags[0] = st.flags[0];
            one.sources[0] = st.sources[0];
            one.transforms[0] = st.transforms[0];
            m = MdlPartPlainCreate(one, flags, 0);
        }
        return m ? m : GeometryEffect(part, 0);
    }

    HGrMaterial MipLevelGeometry(u32 part) {
        const ModelPart& p = d->parts[part];
        MdlStages st;
        // Uses the part's renderWord without the build flags, as the effect parts do under this
        // key.
        HGrMaterial m = PartStages(d, part, starts.stage[part], slots, true, &st)
                            ? MdlPartPlainCreate(st, p.renderWord, p.sortOrder)
                            : nullptr;
        return m ? m : Fallback();
    }

    void PushRange(u32 ep) {
        const ModelEffectPart& p = d->effectParts[ep];
        const u32 limit = u32(d->constants.size());
        // The end is exclusive and clamped to the model's constants: a range of 4 to 9 with 7
        // constants pushes 4, 5 and 6.
        for (u32 r = p.firstConstant; r < p.endConstant && r < limit; ++r) Push(r);
    }

    // Kind-4 constant arguments of the part's entry; `keepOutOfRange` pushes 0 for those past the
    // record count instead of dropping them.
    void PushConstantArgs(u32 ep, bool keepOutOfRange) {
        const u32 slot = u32(d->parts.size()) + ep;
        if (!set->hasEntry[slot]) return;
        const AmetMaterialEntry& entry = set->entries[slot];
        const u32 count = u32(d->constants.size());
        for (u32 i = 0; i < entry.constantArgCount; ++i) {
            AmetArgument arg{};
            if (!AmetGetArgument(&e->table, entry.constantKinds, entry.constantIndices,
                                 entry.constantArgCount, i, &arg))
                break;
            if (arg.kind != AMET_ARG_MATERIAL_ANIM) continue;
            // Argument indices count from the part's first constant: index 2 with firstConstant 5
            // is record 7. In a model with 6 records that pushes 0 or nothing, depending on
            // keepOutOfRange. The 64-bit sum cannot wrap into range.
            const u64 r = u64(arg.index) + d->effectParts[ep].firstConstant;
            if (r < count)
                Push(u32(r));
            else if (keepOutOfRange)
                Push(0);
        }
    }

    void Push(u32 v) {
        // Grows the list in steps of at least 64 entries.
        if (set->indexList.size() == set->indexList.capacity())
            set->indexList.reserve(set->indexList.size() + INDEX_LIST_STEP);
        set->indexList.push_back(v);
    }

    // Geometry parts fill the first slots and effect parts follow, so effect part 2 of a model
    // with 5 geometry parts is slot 7. Each effect part's run in indexList goes from first up to,
    // but not including, end; the keys that push nothing leave it empty.
    void Build() {
        const u32 geometry = u32(d->parts.size());
        for (u32 part = 0; part < geometry; ++part) {
            HGrMaterial m;
            if (key == MDL_KEY_MIP_LEVEL)
                m = MipLevelGeometry(part);
            else if (key == MDL_KEY_COMPLEXITY)
                m = HandleDuplicate(MdlMatDefault(MDL_MAT_FLAT));
            else if (key == MDL_KEY_FADE)
                m = Fade(part);
            else if (key == MDL_KEY_EXTRA)
                m = Extra(part);
            else
                m = GeometryEffect(part, key);
            set->materials[part] = m;
        }
        for (u32 ep = 0; ep < d->effectParts.size(); ++ep) {
            const u32 slot = geometry + ep;
            set->first[slot] = u32(set->indexList.size());
            if (key == MDL_KEY_MIP_LEVEL) {
                set->materials[slot] = PlainFile(ep, true, d->effectParts[ep].renderWord);
                PushRange(ep);
            } else if (key == MDL_KEY_COMPLEXITY) {
                set->materials[slot] = HandleDuplicate(MdlMatDefault(MDL_MAT_FLAT));
            } else if (key == MDL_KEY_FADE) {
                set->materials[slot] = EffectPartEffect(ep, key);
                PushConstantArgs(ep, false);
            } else if (key == MDL_KEY_EXTRA) {
                set->materials[slot] = EffectPartEffect(ep, key);
            } else {
                set->materials[slot] = EffectPartEffect(ep, key);
                // With an entry, its constant arguments replace the model's range, and
                // out-of-range ones are kept as 0 so that later arguments hold their positions. A
                // part left without an entry still gets its full range.
                if (set->hasEntry[slot])
                    PushConstantArgs(ep, true);
                else
                    PushRange(ep);
            }
            set->end[slot] = u32(set->indexList.size());
        }
        if (key == MDL_KEY_FADE) set->resultFlags |= MDL_INST_COLORS_PENDING;
        // AppendEffect raises the tint flag only for geometry parts that take the effect. Asking
        // the table again here covers models where no such part exists, for instance one made of
        // effect parts alone.
        if (key != MDL_KEY_FADE && key != MDL_KEY_EXTRA && key != MDL_KEY_MIP_LEVEL &&
            key != MDL_KEY_COMPLEXITY && key != 0 && e->table.bytes) {
            AmetEffect effect{};
            const i32 at = AmetFindKey(&e->table, key);
            if (at >= 0 && AmetGetEffect(&e->table, u32(at), &effect) && (effect.flags & AMET_EFFECT_TINT))
                set->resultFlags |= MDL_INST_TINT;
        }
    }
};

void MakeMipLevelTextures(CModelData* d) {
    ModelDataLook& look = d->look;
    // The textures belong to the model and are made once; a matching size shows that this was
    // done. Names missing from the list leave null entries, which the stage code replaces with the
    // missing texture.
    if (look.mipLevel.size() == d->textureNames.count) return;
    look.mipLevel.assign(d->textureNames.count, nullptr);
    for (u32 i = 0; i < d->textureNames.count && i < d->textureNames.names.size(); ++i)
        look.mipLevel[i] = MdlTexMipLevel(d->name, d->textureNames.names[i]);
}

// Compares handles, not contents. A null slots array equals one in which every slot is empty.
bool SameSlots(const ModelMaterialSet* set, const HGrTexture* slots) {
    for (u32 i = 0; i < MDL_SLOT_COUNT; ++i)
        if (set->slots[i] != (slots ? slots[i] : nullptr)) return false;
    return true;
}

// Puts the found set in the holder's place and moves its flags over. The old flags go before the
// new ones are added, so a shared bit survives: from tint and projection to tint alone, tint stays
// and projection clears. The caller must already hold a use of the found set.
void Take(ModelMaterialSet* found, ModelMaterialSet** p, u32* flags) {
    if (ModelMaterialSet* old = *p) {
        *flags &= ~old->resultFlags;
        ModelMaterialSetRelease(old->data, old);
    }
    *p = found;
    *flags |= found->resultFlags;
}

}  // namespace

u32 MdlShadingMode() {
    return s.shadingMode;
}

i32 MdlImmediateCount() {
    return s.immediate;
}

void ModelMaterialSetLookup(CModelData* data, u32 key, const HGrTexture* slots, u32 transformCount,
                            ModelMaterialSet** set, u32* flags) {
    // The default textures and materials must exist first, since the builder falls back on them.
    MdlTexDefaultsEnsure();
    u32 build = (!(*flags & MDL_INST_TEXTURES_READY) && s.immediate == 0) ? u32{BUILD_WAIT_TEXTURES} : 0u;
    if (*flags & MDL_INST_IMMEDIATE) build |= BUILD_1000;
    if (*flags & MDL_INST_SLOT_FLAG_80) build |= BUILD_100;
    if (*flags & MDL_INST_OPTION_100) build |= BUILD_800;
    for (ModelMaterialSet* at = data->look.sets; at; at = at->dataNext) {
        if (at->key != key || at->buildFlags != build || !SameSlots(at, slots)) continue;
        ++s.stats.hits;
        // The match may be idle. It leaves the list before it is counted as used, or a later
        // advance could try to destroy a set in use.
        IdleUnlink(at);
        ++at->refCount;
        // The instance may already hold this very set: taking it again must not release the last use.
        Take(at, set, flags);
        return;
    }
    ++s.stats.built;
    auto* made = new ModelMaterialSet;
    made->data = data;
    made->key = key;
    for (u32 i = 0; i < MDL_SLOT_COUNT; ++i) made->slots[i] = slots ? slots[i] : nullptr;
    made->buildFlags = build;
    made->partCount = u32(data->parts.size() + data->effectParts.size());
    made->materials.assign(made->partCount, nullptr);
    made->first.assign(made->partCount, 0);
    made->end.assign(made->partCount, 0);
    made->entries.assign(made->partCount, AmetMaterialEntry{});
    made->hasEntry.assign(made->partCount, 0);
    const EffectsTable* e =
        &s.effects[(data->flags & MODEL_DATA_FLAG_PATH) ? MODEL_EFFECTS_PATH : MODEL_EFFECTS_ARCHIVE];
    // Points into the shared state rather than copying, so the set follows the table through a
    // later clear or load.
    made->effects = &e->table;
    // Must come before the build, which reads these textures for its stages and bindings.
    if (key == MDL_KEY_MIP_LEVEL) MakeMipLevelTextures(data);
    Builder b{data, key, slots, transformCount, build, e, made, Starts(data)};
    b.Build();
    // Joins the model's list only now that it is complete, at the head, so later lookups try the
    // newest set first.
    made->dataNext = data->look.sets;
    if (data->look.sets) data->look.sets->dataPrev = made;
    data->look.sets = made;
    Take(made, set, flags);
}

// Letting go of the last use does not destroy the set. It is stamped with the clock and kept idle,
// so that a lookup for the same combination can take it back without a rebuild.
void ModelMaterialSetRelease(CModelData* data, ModelMaterialSet* set) {
    ASSERT(set && set->data == data && set->refCount > 0);
    if (--set->refCount > 0) return;
    set->releaseTime = s.clock;
    IdleAppend(set);
}

u32 ModelMaterialSetPartCount(const ModelMaterialSet* set) {
    return set->partCount;
}

HGrMaterial ModelMaterialSetGetMaterial(const ModelMaterialSet* set, u32 index) {
    ASSERT(index < set->partCount);
    return set->materials[index];
}

void ModelMaterialSetAdvance(i32 ticks) {
    // Added in 64 bits so that a sum past INT_MAX is noticed instead of overflowing.
    const i64 sum = i64(s.clock) + ticks;
    if (sum < 0 || sum > INT_MAX) {
        // A clock that leaves its range starts again, and nothing idle can be judged against it.
        s.clock = 0;
        ModelMaterialSetFlush();
        return;
    }
    s.clock = i32(sum);
    // Sets join the idle list in order of release, so the loop can stop at the first one that has
    // not expired. Destroy unlinks the head, which brings up the next.
    while (s.idleHead && i64(s.clock) - s.idleHead->releaseTime >= MODEL_SET_EXPIRY_TICKS)
        Destroy(s.idleHead);
}

void ModelMaterialSetFlush() {
    while (s.idleHead) Destroy(s.idleHead);
}

// Every instance must have let go of its sets first, because Destroy asserts a zero count. Each
// pass unlinks the head, so the loop ends with an empty list.
void MdlMatSetDestroyAll(CModelData* data) {
    while (data->look.sets) Destroy(data->look.sets);
}

// Gives back both sets and closes the slot textures. All pointers are nulled, so a second call
// finds nothing to release.
void MdlLookRelease(CModelData* data, ModelLook* look) {
    if (look->set) ModelMaterialSetRelease(data, look->set);
    if (look->translucentSet) ModelMaterialSetRelease(data, look->translucentSet);
    look->set = look->translucentSet = nullptr;
    for (HGrTexture& t : look->slots) {
        if (t) HandleClose(t);
        t = nullptr;
    }
}

void MdlLookShutdown() {
    // Only idle sets go here; a set still held by an instance is left alone, so looks should be
    // released before this call.
    ModelMaterialSetFlush();
    for (EffectsTable& e : s.effects) ClearEffects(&e);
    MdlTexDefaultsRelease();
}

const ModelMaterialSetStats* ModelMaterialSetGetStats() {
    return &s.stats;
}

i32 ModelMaterialSetGetClock() {
    return s.clock;
}

// ---- Effects tables ------------------------------------------------------------------------------

u32 ModelEffectsInitialize(u32 which, const char16_t* name) {
    ASSERT(which < MODEL_EFFECTS_COUNT);
    EffectsTable& e = s.effects[which];
    // Either load starts both tables afresh.
    for (EffectsTable& t : s.effects) ClearEffects(&t);
    // A failed load or fix-up may leave the table half filled, so it is reset and the function
    // returns 0 with no effects loaded.
    if (!AmetLoad(name, &e.bytes, &e.table) || !AmetFixup(e.bytes.data(), u32(e.bytes.size()))) {
        char shown[PATH_MAX_CHARS * 3];
        LogPrintA(2, "ModelEffectsInitialize() failed on file '%s'",
                  MdlTexShownName(name, shown, sizeof(shown)));
        e = EffectsTable{};
        return 0;
    }
    // The fix-up changed the bytes the table points into; the table is taken again over them.
    AmetValidate(e.bytes.data(), u32(e.bytes.size()), &e.table);
    // Must precede the loop below, which joins texture names to the art root.
    ReadArtRoot();
    const bool ids = AmetFlags(&e.table) & AMET_FLAG_FILE_IDS;
    for (u32 i = 0; i < AmetTextureCount(&e.table); ++i) {
        u32 entry = 0;
        char16_t path[PATH_MAX_CHARS] = {};
        if (AmetGetTexture(&e.table, i, &entry)) {
            if (ids) {
                FileIdToName(entry, path);
            } else {
                char16_t n[PATH_MAX_CHARS];
                if (AmetReadName(&e.table, entry, n, PATH_MAX_CHARS))
                    PathJoin(path, s.artRoot, n, PATH_MAX_CHARS);
            }
        }
        // A texture without a path still takes a place as null, because effect stages and
        // arguments refer to textures by position. AppendEffect shows white for such a stage.
        e.textures.push_back(path[0] ? GrTextureCreateFromFile(path, 0) : nullptr);
    }
    for (u32 i = 0; i < AmetColorCount(&e.table); ++i) {
        u32 color = 0;
        // A colour that cannot be read stays 0 and still gets a texture, which keeps the positions
        // in line with the table.
        AmetGetColor(&e.table, i, &color);
        e.colors.push_back(GrBuildColorTextureDefault(color));
    }
    return 1;
}

const char16_t* ModelEffectsGetArtRoot() {
    return s.artRoot;
}

u32 ModelSetShadingMode(u32 mode) {
    const u32 previous = s.shadingMode;
    // Lookups do not compare the shading mode, so an idle set built under the old mode could
    // otherwise be handed out again. Sets in use keep their materials.
    if (mode != previous) ModelMaterialSetFlush();
    s.shadingMode = mode;
    return previous;
}

u32 ModelGetShadingMode() {
    return s.shadingMode;
}

// While the count is not zero, lookups do not ask to wait for textures and ModelMaterialsReady
// answers 1.
void ModelImmediateMaterials(u32 on) {
    s.immediate += on ? 1 : -1;
}
