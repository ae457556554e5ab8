// Materials and their shared parts: texture sets, constant-name lists, material programs and the
// material objects, with the resolution of file-based materials and the back-end callbacks.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterialInternal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Material flags a file-based material must not be given.
constexpr u32 FILE_REFUSED = 0x8 | 0x10 | 0x400 | 0x8000 | 0x10000 | 0x100000 | 0x200000 | 0x400000;
constexpr u32 NAME_CHARS = 260;

u32 s_sets;
u32 s_materialCount;
// Counting goes through this pointer so that GrMaterialCountInto can move the count to another
// variable.
u32* s_materials = &s_materialCount;
u32 s_programs;

// Both halves of a 64-bit pointer take part: 0x112345678 folds to 0x12345679.
u32 Fold(const void* p) {
    const u64 v = reinterpret_cast<uintptr_t>(p);
    return u32(v) ^ u32(v >> 32);
}

}  // namespace

// ---- Texture sets (id type 0) ----------------------------------------------------------------------

class GrTextureSet final : public GrIdObject {
public:
    ~GrTextureSet() override;
    // Texture ids are cached against a global generation number. While that is unchanged this
    // costs one comparison; after a change all the ids are read again.
    void Refresh() {
        const u32 generation = GrTextureGetGeneration();
        if (generation == this->generation) return;
        for (size_t i = 0; i < textures.size(); ++i) ids[i] = GrTextureGetId(textures[i]);
        this->generation = generation;
    }
    // The set holds one reference on each entry; a texture listed twice is held twice.
    std::vector<HandleObject*> textures;
    std::vector<u32> ids;
    u32 cubeMask = 0;
    u32 generation = 0;
    // Set once all the textures have reported ready and not cleared again. It sits on the set, so
    // materials sharing the set share the answer.
    bool ready = false;
    GrShareNode share;
    bool registered = false;
};

namespace {

HashTable* Sets() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

// One reference for the caller.
GrTextureSet* FindOrCreateSet(u32 count, HandleObject* const* textures) {
    // The hash covers the texture pointers in order, so the same textures in another order make
    // another set.
    const u32 hash = HashBytes(textures, u32(count * sizeof(HandleObject*)));
    GrTextureSet* found = GrShareFind<GrTextureSet>(Sets(), hash, [&](const GrTextureSet* s) {
        return s->textures.size() == count && std::equal(s->textures.begin(), s->textures.end(), textures);
    });
    if (!found) {
        found = new GrTextureSet;
        ++s_sets;
        for (u32 i = 0; i < count; ++i) {
            ASSERT(textures[i]);
            // The set outlives the caller's borrowed pointers, so it takes its own references; the
            // destructor gives them back.
            textures[i]->AddRef();
            found->textures.push_back(textures[i]);
            found->ids.push_back(GrTextureGetId(textures[i]));
            if (GrTextureGetShape(textures[i]) == GR_TEX_SHAPE_CUBE) found->cubeMask |= 1u << (i & 31);
        }
        found->generation = GrTextureGetGeneration();
        GrShareAdd(Sets(), &found->share, found, hash);
        found->registered = true;
        // The id is what DdiMaterialGetTextures later uses to find this set.
        GrIdAssign(GR_ID_TEXTURE_SET, found);
    }
    found->AddRef();
    return found;
}

}  // namespace

GrTextureSet::~GrTextureSet() {
    --s_sets;
    // Out of the table first, so no lookup can return a set that is being torn down.
    if (registered) HashRemove(Sets(), &share);
    for (HandleObject* t : textures) t->Release();
}

// The ids are brought up to date before they are handed out. The array belongs to the set, and a
// later refresh rewrites it in place. An empty set gives null and 0.
u32 DdiMaterialGetTextures(u32 textureSetId, const u32** outIds) {
    auto* set = static_cast<GrTextureSet*>(GrIdLookup(GR_ID_TEXTURE_SET, textureSetId));
    set->Refresh();
    *outIds = set->ids.empty() ? nullptr : set->ids.data();
    return u32(set->ids.size());
}

// ---- Constant-name lists and material programs ----------------------------------------------------

namespace {

HashTable* NameLists() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

HashTable* Programs() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

// The hash runs over the joined text with no separators, so {"ab", "c"} and {"a", "bc"} hash
// alike; the name-by-name comparison tells them apart.
GrConstNameList* FindOrCreateNames(u32 count, const char* const* names) {
    std::vector<u8> all;
    for (u32 i = 0; i < count; ++i) all.insert(all.end(), names[i], names[i] + std::strlen(names[i]));
    const u32 hash = HashBytes(all.data(), u32(all.size()));
    GrConstNameList* found = GrShareFind<GrConstNameList>(NameLists(), hash, [&](const GrConstNameList* l) {
        if (l->names.size() != count) return false;
        for (u32 i = 0; i < count; ++i)
            if (l->names[i] != names[i]) return false;
        return true;
    });
    if (!found) {
        found = new GrConstNameList;
        for (u32 i = 0; i < count; ++i) found->names.emplace_back(names[i]);
        // The pointers are taken only after the last name is in place, because a growing vector
        // moves its strings and could leave earlier c_str() results dangling.
        for (const std::string& n : found->names) found->pointers.push_back(n.c_str());
        GrShareAdd(NameLists(), &found->share, found, hash);
        found->registered = true;
    }
    found->AddRef();
    return found;
}

}  // namespace

GrConstNameList::~GrConstNameList() {
    if (registered) HashRemove(NameLists(), &share);
}

GrMaterialProgram::~GrMaterialProgram() {
    --s_programs;
    if (registered) HashRemove(Programs(), &share);
    if (names) names->Release();
}

// Programs are shared by kind and bytes. The names take no part in the match and are read only
// when a new program is made.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* bytes, u32 nameCount,
                                           const char* const* names) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(size && bytes);
    ASSERT(!nameCount || names);
    std::vector<u8> key(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size);
    const u8 kindBytes[4] = {u8(kind), u8(kind >> 8), u8(kind >> 16), u8(kind >> 24)};
    // The kind follows the bytes, low byte first, so the same bytes under two kinds hash
    // differently; kind 1 appends 1, 0, 0, 0.
    key.insert(key.end(), kindBytes, kindBytes + 4);
    const u32 hash = HashBytes(key.data(), u32(key.size()));
    GrMaterialProgram* found = GrShareFind<GrMaterialProgram>(Programs(), hash, [&](const GrMaterialProgram* p) {
        return p->kind == kind && p->bytes.size() == size && std::memcmp(p->bytes.data(), bytes, size) == 0;
    });
    if (!found) {
        found = new GrMaterialProgram;
        ++s_programs;
        found->kind = kind;
        // Drops the four kind bytes again, leaving just the program.
        found->bytes.assign(key.begin(), key.end() - 4);
        if (nameCount) found->names = FindOrCreateNames(nameCount, names);
        GrShareAdd(Programs(), &found->share, found, hash);
        found->registered = true;
        // Kind 0 has an id type of its own. DdiMaterialGetPixelProgram looks ids up under that
        // type and DdiMaterialGetVertexProgram under the other, so an id is only good for its own
        // kind.
        GrIdAssign(kind == 0 ? GR_ID_MATERIAL_PROGRAM_0 : GR_ID_MATERIAL_PROGRAM, found);
    }
    return HandleCreate(found, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_KEY);
}

namespace {

// The results point into the program object and last only as long as it does. A program without
// names gives 0 and null.
u32 ProgramData(u32 type, u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames) {
    auto* p = static_cast<GrMaterialProgram*>(GrIdLookup(type, id));
    *outBytes = p->bytes.data();
    *outNameCount = p->names ? u32(p->names->pointers.size()) : 0;
    *outNames = p->names ? p->names->pointers.data() : nullptr;
    return u32(p->bytes.size());
}

}  // namespace

u32 DdiMaterialGetPixelProgram(u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames) {
    return ProgramData(GR_ID_MATERIAL_PROGRAM_0, id, outBytes, outNameCount, outNames);
}

u32 DdiMaterialGetVertexProgram(u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames) {
    return ProgramData(GR_ID_MATERIAL_PROGRAM, id, outBytes, outNameCount, outNames);
}

// ---- Materials -------------------------------------------------------------------------------------

class GrMaterial final : public GrIdObject {
public:
    ~GrMaterial() override;
    // The material owns one reference each on its set and its program, and drops both in its
    // destructor.
    GrTextureSet* set = nullptr;
    GrStageProgram* program = nullptr;
    u32 flags = 0;
    u32 converted = 0;  // the material flags in program-flag form
    u32 sort = 0;
    // False only for a file-based material whose image head has not been applied yet; Resolve sets
    // it.
    bool resolved = true;
    bool valid = true;
    GrShareNode share;
    bool registered = false;
};

namespace {

HashTable* Materials() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

// The sort order is left out, so Resolve can change it without moving the material in the table.
// Changing the set, flags or program needs a Rehash.
u32 MaterialHash(const GrMaterial* m) {
    return Fold(m->set) ^ m->flags ^ Fold(m->program);
}

// Takes over the references of `fresh`; the shared material with one reference for the caller.
GrMaterial* Share(GrMaterial* fresh) {
    const u32 hash = MaterialHash(fresh);
    // A file-based material starts with a provisional sort order that resolving replaces, so
    // comparing it would keep a new request from matching one already resolved.
    const bool fileBased = fresh->program->IsFileBased();
    GrMaterial* found = GrShareFind<GrMaterial>(Materials(), hash, [&](const GrMaterial* m) {
        return m->set == fresh->set && m->program == fresh->program && m->flags == fresh->flags &&
               (fileBased || m->sort == fresh->sort);
    });
    if (found) {
        // Deleting the duplicate gives back its set and program references. It was not registered,
        // so its destructor leaves the table alone, and the match holds its own references.
        delete fresh;
        found->AddRef();
        return found;
    }
    GrShareAdd(Materials(), &fresh->share, fresh, hash);
    fresh->registered = true;
    fresh->AddRef();
    return fresh;
}

// Exactly one of 0x10, 0x8 and 0x4 comes out, with disabled culling taking precedence. With only
// bits 0x1 and 0x400 set and sort 0, none of the named flags being among them, the result is 0x2 |
// 0x4 | 0x800 | 0x20000000 = 0x20000806.
u32 ConvertFlags(u32 f, u32 sort) {
    u32 p = 0;
    if (f & 0x1) p |= 0x2;
    if (f & 0x8) p |= 0x20;
    if (f & 0x10) p |= 0x40;
    if (f & 0x20) p |= 0x80;
    if (f & 0x40) p |= 0x100;
    p |= (f & GR_MATERIAL_DISABLE_CULLING) ? 0x10 : (f & GR_MATERIAL_SORT_13) ? 0x8 : 0x4;
    if (f & 0x400) p |= 0x800 | 0x20000000;
    if (f & 0x8000) p |= 0x8000 | 0x20000000;
    // This bit gives way to any of the three sort flags.
    if ((f & 0x10000) && !(f & (GR_MATERIAL_SORT_12 | GR_MATERIAL_SORT_13 | GR_MATERIAL_SORT_14))) p |= 0x10000;
    if (f & GR_MATERIAL_SORT_12) p |= 0x800000;
    if (f & GR_MATERIAL_SORT_13) p |= 0x1000000;
    if (f & GR_MATERIAL_SORT_14) p |= 0x2000000;
    if (f & 0x800000) p |= 0x20000;
    if (f & 0x1000000) p |= 0x80000;
    // Tests the order the caller asked for, before ChooseSort has had a chance to replace it.
    if (sort == 1) p |= 0x2000;
    return p;
}

// A refused flag is a caller error and fails the assertion. The result has either 0x10 or 0x4, so
// it is not zero even for f = 0.
u32 ConvertFileFlags(u32 f) {
    ASSERT_MSG(!(f & FILE_REFUSED), "GrMaterial: flags not allowed on a file-based material");
    u32 p = (f & GR_MATERIAL_DISABLE_CULLING) ? 0x10 : 0x4;
    if (f & 0x1) p |= 0x2;
    if (f & 0x20) p |= 0x80;
    if (f & 0x40) p |= 0x100;
    if (f & 0x4000) p |= 0x1000;
    return p;
}

// Sort 0 means choose here, first from the sort flags in the order 12, 13, 14, then from
// translucency. Other values are kept only if they suit the program: a translucent one needs 4 or
// more, an opaque one 0 to 3 or 12 to 14. So translucent 3 becomes 11 and opaque 7 becomes 2, each
// with a level-2 line. The result is not 0, which GrMaterialDescribe asserts.
u32 ChooseSort(u32 sort, u32 flags, u32 programFlags) {
    const bool translucent = (programFlags & GR_PROGRAM_TRANSLUCENT) != 0;
    if (sort == 0) {
        if (flags & GR_MATERIAL_SORT_12) return 12;
        if (flags & GR_MATERIAL_SORT_13) return 13;
        if (flags & GR_MATERIAL_SORT_14) return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        if (sort <= 3) {
            LogPrint(2, u"Sort order %u not valid for translucent material", sort);
            return 11;
        }
        return sort;
    }
    if (!(sort <= 3 || (sort >= 12 && sort <= 14))) {
        LogPrint(2, u"Sort order %u not valid for opaque material", sort);
        return 2;
    }
    return sort;
}

// A code-built material over a set and a program (references taken over).
GrMaterial* MakeCodeBuilt(GrTextureSet* set, GrStageProgram* program, u32 flags, u32 converted, u32 sort) {
    // The three bits count only for a mixed-blend program. Otherwise they are dropped before the
    // lookup, so requests differing only there share one material.
    const u32 kept = (program->flags & GR_PROGRAM_MIXED_BLEND) ? flags : flags & ~(0x20000u | 0x40000u | 0x80000u);
    const u32 order = ChooseSort(sort, flags, program->flags);
    // Must stay the same formula as MaterialHash, under which Share files the material; otherwise
    // this lookup would miss existing ones.
    const u32 hash = Fold(set) ^ kept ^ Fold(program);
    if (GrMaterial* found = GrShareFind<GrMaterial>(Materials(), hash, [&](const GrMaterial* m) {
            return m->set == set && m->program == program && m->flags == kept && m->sort == order;
        })) {
        // The match already holds its own references on this set and program, so the two passed in
        // are surplus.
        set->Release();
        program->Release();
        found->AddRef();
        return found;
    }
    auto* m = new GrMaterial;
    ++*s_materials;
    m->set = set;
    m->program = program;
    m->flags = kept;
    m->converted = converted;
    m->sort = order;
    return Share(m);
}

// Turns the caller's reference into a handle. The release comes after HandleCreate, so the
// material is not left without a holder in between.
HGrMaterial MakeHandle(GrMaterial* m) {
    HGrMaterial handle = HandleCreate(m, "HGrMaterial", GR_MATERIAL_KEY);
    m->Release();
    return handle;
}

// The object is borrowed: no reference is added, and FindOrCreateSet takes the ones that are kept.
HandleObject* TextureObject(HGrTexture texture) {
    HandleObject* t = HandleGetObject(texture, GR_TEXTURE_HANDLE_KEY);
    ASSERT_MSG(t, "GrMaterial: invalid texture");
    return t;
}

GrMaterial* Object(HandleObject* material) {
    auto* m = dynamic_cast<GrMaterial*>(material);
    ASSERT_MSG(m, "GrMaterial: not a material");
    return m;
}

void Resolve(GrMaterial* m);

// The way in for queries that need the image's head. The first call on a file-based material may
// wait for its file; later calls cost one test.
GrMaterial* Resolved(HandleObject* material) {
    GrMaterial* m = Object(material);
    if (!m->resolved) Resolve(m);
    return m;
}

// Call after m->program has changed: the program pointer is part of the hash, so under the old one
// a lookup would no longer reach the material.
void Rehash(GrMaterial* m) {
    if (!m->registered) return;
    HashRemove(Materials(), &m->share);
    GrShareAdd(Materials(), &m->share, m, MaterialHash(m));
}

// Applies the image's head to the material: loads the data if needed, copies flags and counts to
// the program, checks the textures and transforms given, takes the sort order and, if the flags
// ask for it, moves to another program.
void Resolve(GrMaterial* m) {
    GrStageProgram* program = m->program;
    GrMatFileData* data = GrStageProgramFileData(program);
    GrMatFileDataEnsureLoaded(data);
    // Set before the checks, so a material that fails one stays invalid and is not tried again on
    // each query.
    m->resolved = true;
    GrAmatHead head;
    if (!GrAmatReadHead(data->bytes.data(), u32(data->bytes.size()), &head)) {
        m->valid = false;
        return;
    }
    program->flags |= head.programFlags;
    program->texCoordCount = head.texCoordRange;
    const u32 setSize = u32(m->set->textures.size());
    if (setSize != head.textureCount) {
        LogPrintOnceA(0, __FILE_NAME__, __LINE__, "Material expected %u textures but got %u.", head.textureCount,
                      setSize);
        // Too few textures make the material invalid; extra ones are only logged. With 3 expected,
        // 2 fails and 4 passes. The transform count below follows the same rule.
        if (setSize < head.textureCount) {
            m->valid = false;
            return;
        }
    }
    char16_t name[NAME_CHARS];
    GrMatFileDataName(data, name, NAME_CHARS);
    // A mismatch in cube textures is logged but does not make the material invalid.
    if (head.cubeMask != m->set->cubeMask) {
        if (data->file)
            LogPrintOnceA(2, __FILE_NAME__, __LINE__, "Material '%S' texture types 0x%x don't match collage 0x%x!", name,
                          head.cubeMask, m->set->cubeMask);
        else
            LogPrintOnceA(2, __FILE_NAME__, __LINE__, "Embedded material texture types 0x%x don't match collage 0x%x!",
                          head.cubeMask, m->set->cubeMask);
    }
    const std::vector<u32>& transforms = GrStageProgramFileTransforms(program);
    const u32 given = u32(transforms.size());
    if (head.transformRange != given) {
        LogPrintOnceA(0, __FILE_NAME__, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                      name, head.transformRange, given);
        if (given < head.transformRange) {
            m->valid = false;
            return;
        }
    }
    m->sort = head.sort;
    // The program may be shared, so its flags can differ from what this material's own flags and
    // the head call for. In that case the material moves to the program for the wanted flags.
    const u32 wanted = m->converted | head.programFlags;
    if (wanted != program->flags) {
        GrStageProgram* other = GrStageProgramFile(data, given, transforms.data(), wanted);
        other->flags |= head.programFlags;
        other->texCoordCount = head.texCoordRange;
        m->program = other;
        // Released only after the replacement exists, because transforms and data were both
        // obtained from the old program.
        program->Release();
        Rehash(m);
    }
}

// A file-based material over its data (the caller keeps its own data reference).
GrMaterial* MakeFileBased(GrMatFileData* data, u32 textureCount, const HGrTexture* textures, u32 transformCount,
                          const u32* transforms, u32 flags) {
    ASSERT(!textureCount || textures);
    ASSERT(!transformCount || transforms);
    const u32 converted = ConvertFileFlags(flags);
    std::vector<HandleObject*> objects(textureCount);
    for (u32 i = 0; i < textureCount; ++i) objects[i] = TextureObject(textures[i]);
    GrTextureSet* set = FindOrCreateSet(textureCount, objects.data());
    auto* m = new GrMaterial;
    ++*s_materials;
    m->set = set;
    m->program = GrStageProgramFile(data, transformCount, transforms, converted);
    m->flags = flags;
    m->converted = converted;
    // A provisional order; Resolve overwrites it with the one from the image.
    m->sort = 2;
    m->resolved = false;
    // May return an existing material that is already resolved, so callers test resolved rather
    // than assume it is false.
    return Share(m);
}

}  // namespace

GrMaterial::~GrMaterial() {
    --*s_materials;
    if (registered) HashRemove(Materials(), &share);
    if (set) set->Release();
    if (program) program->Release();
}

HandleObject* IGrMaterialCreate(u32 count, HandleObject* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* texCoords, const u32* transforms, u32 flags, u32 sort) {
    // An op-0 layer replaces everything beneath it.
    u32 start = 0;
    // Searches from the top layer down and stops at layer 1, since start is already 0. With ops
    // {3, 0, 5, 2} it stops at index 1, so layers 1 to 3 remain and n is 3.
    for (u32 i = count; i-- > 1;)
        if (ops[i] == 0) {
            start = i;
            break;
        }
    const u32 n = count - start;
    GrTextureSet* set = FindOrCreateSet(n, textures + start);
    const u32 converted = ConvertFlags(flags, sort);
    // The optional arrays shift by the same start as the ops, so entries stay paired; a null array
    // stays null.
    GrStageProgram* program = GrStageProgramLayered(n, ops + start, stageFlags ? stageFlags + start : nullptr,
                                                    texCoords ? texCoords + start : nullptr,
                                                    transforms ? transforms + start : nullptr, converted);
    return MakeCodeBuilt(set, program, flags, converted, sort);
}

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* texCoords, const u32* transforms, u32 flags, u32 sort) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(count >= 1 && textures && ops);
    ASSERT(sort <= 16);
    for (u32 i = 0; i < count; ++i) ASSERT(ops[i] <= 15);
    // Kept between calls, so this body must not run on two threads at once; the interactive-thread
    // assertion above guards that. The entries are borrowed pointers, meaningful only during the
    // call.
    static std::vector<HandleObject*> objects;
    objects.resize(count);
    for (u32 i = 0; i < count; ++i) objects[i] = TextureObject(textures[i]);
    return MakeHandle(static_cast<GrMaterial*>(
        IGrMaterialCreate(count, objects.data(), ops, stageFlags, texCoords, transforms, flags, sort)));
}

HGrMaterial GrMaterialCreateMultiStage(u32 passCount, const u32* passOps, const u32* stagesPerPass, u32 stageCount,
                                       const u32* usage, const HGrTexture* textures, const u32* colourOps,
                                       const u32* alphaOps, const u32* stageFlags, const i32* texCoords,
                                       const u32* transforms, u32 flags, u32 sort) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(passCount >= 1 && passOps && stagesPerPass && usage && textures && colourOps && alphaOps);
    ASSERT(sort <= 16);
    std::vector<HandleObject*> valid;
    std::vector<i32> slots(stageCount);
    for (u32 s = 0; s < stageCount; ++s) {
        // A stage whose texture is not valid samples nothing; the others close up in the set.
        HandleObject* t = textures[s] ? HandleGetObject(textures[s], GR_TEXTURE_HANDLE_KEY) : nullptr;
        // Maps a stage to its place in the closed-up set. Valid, invalid, valid gives slots 0, -1,
        // 1 and a set of two textures.
        slots[s] = t ? i32(valid.size()) : -1;
        if (t) valid.push_back(t);
    }
    GrTextureSet* set = FindOrCreateSet(u32(valid.size()), valid.data());
    const u32 converted = ConvertFlags(flags, sort);
    GrStageProgram* program = GrStageProgramMultiStage(passCount, passOps, stagesPerPass, stageCount, usage,
                                                       slots.data(), colourOps, alphaOps, stageFlags, texCoords,
                                                       transforms, converted);
    return MakeHandle(MakeCodeBuilt(set, program, flags, converted, sort));
}

HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* secondPrograms, const u32* texturesPerPass,
                                         const HGrTexture* textures, const u32* stageFlags, const i32* texCoords,
                                         const u32* transforms, const u32* passOps, u32 flags, u32 sort) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(passCount >= 1 && programs && texturesPerPass && passOps);
    ASSERT(sort <= 16);
    u32 total = 0;
    // The textures of all passes lie end to end in one array; counts of 2 and 1 make 3 entries.
    for (u32 p = 0; p < passCount; ++p) total += texturesPerPass[p];
    ASSERT(!total || textures);
    std::vector<HandleObject*> objects(total);
    for (u32 i = 0; i < total; ++i) objects[i] = TextureObject(textures[i]);
    std::vector<GrMaterialProgram*> first(passCount), second(passCount, nullptr);
    for (u32 p = 0; p < passCount; ++p) {
        first[p] = static_cast<GrMaterialProgram*>(HandleGetObject(programs[p], GR_MATERIAL_PROGRAM_KEY));
        ASSERT_MSG(first[p], "GrMaterial: invalid material program");
        // A null handle leaves that pass without a second program. A handle that is given but does
        // not resolve also leaves null here, while the first program is asserted.
        if (secondPrograms && secondPrograms[p])
            second[p] = static_cast<GrMaterialProgram*>(HandleGetObject(secondPrograms[p], GR_MATERIAL_PROGRAM_KEY));
    }
    GrTextureSet* set = FindOrCreateSet(total, objects.data());
    const u32 converted = ConvertFlags(flags, sort);
    GrStageProgram* program =
        GrStageProgramPrograms(passCount, first.data(), secondPrograms ? second.data() : nullptr, texturesPerPass,
                               stageFlags, texCoords, transforms, passOps, converted);
    return MakeHandle(MakeCodeBuilt(set, program, flags, converted, sort));
}

HGrMaterial GrMaterialCreateFromMemory(u32 size, const void* bytes, u32 textureCount, const HGrTexture* textures,
                                       u32 transformCount, const u32* transforms, u32 flags) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(bytes || !size);
    GrMatFileData* data = GrMatFileDataFromMemory(size, bytes);
    GrMaterial* m = MakeFileBased(data, textureCount, textures, transformCount, transforms, flags);
    data->Release();
    // The bytes are already in memory, so resolving needs no file and happens before the handle is
    // returned. A shared material may have been resolved earlier.
    if (!m->resolved) Resolve(m);
    return MakeHandle(m);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* path, u32 textureCount, const HGrTexture* textures,
                                     u32 transformCount, const u32* transforms, u32 flags) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(path);
    bool fresh = false;
    GrMatFileData* data = GrMatFileDataFromPath(path, &fresh);
    GrMaterial* m = MakeFileBased(data, textureCount, textures, transformCount, transforms, flags);
    // Only the request that created the record starts its load, and without blocking. The data
    // reference is released afterwards, since the load still uses the data. Resolving waits until
    // a query needs it.
    if (fresh) GrMatFileFirstLoad(data);
    data->Release();
    return MakeHandle(m);
}

// ---- Queries ---------------------------------------------------------------------------------------

HandleObject* GrMaterialFromHandle(HGrMaterial material) {
    HandleObject* m = HandleGetObject(material, GR_MATERIAL_KEY);
    ASSERT_MSG(m, "GrMaterial: invalid material");
    return m;
}

bool GrMaterialIsReady(HandleObject* material) {
    GrMaterial* m = Object(material);
    if (!m->valid) return false;
    // Without the wait flag a material counts as ready even while unresolved, so this path does
    // not wait for a file.
    if (!(m->flags & GR_MATERIAL_WAIT_TEXTURES)) return true;
    if (!m->resolved) Resolve(m);
    if (!m->valid) return false;
    if (m->set->ready) return true;
    // One texture that is not ready ends the call without storing anything, so the next call asks
    // again.
    for (HandleObject* t : m->set->textures)
        if (!GrTextureIsReady(t)) return false;
    m->set->ready = true;
    return true;
}

// Resolves first, so the values reflect the image's head and any change of program. Each output
// may be null.
void GrMaterialDescribe(HandleObject* material, u32* outProgramId, u32* outProgramFlags, u32* outTextureSetId,
                        u32* outMaterialFlags, u32* outSort) {
    GrMaterial* m = Resolved(material);
    ASSERT(m->program && m->sort != 0);
    if (outProgramId) *outProgramId = m->program->Id();
    if (outProgramFlags) *outProgramFlags = m->program->flags;
    if (outTextureSetId) *outTextureSetId = m->set->Id();
    if (outMaterialFlags) *outMaterialFlags = m->flags;
    if (outSort) *outSort = m->sort;
}

u32 GrMaterialGetTexCoordSetCount(HandleObject* material) {
    return Resolved(material)->program->texCoordCount;
}

u32 GrMaterialGetTexTransformCount(HandleObject* material) {
    return Resolved(material)->program->transformCount;
}

// Forces resolution, so a false answer is final, unlike the early test in GrMaterialIsReady, which
// sees only failures already found.
bool GrMaterialIsValid(HandleObject* material) {
    return Resolved(material)->valid;
}

void GrMaterialNoteDrawn(HandleObject* material, u32 deviceId, u32 level, float weight) {
    GrMaterial* m = Resolved(material);
    GrTextureSet* set = m->set;
    // The ids must be current before they are marked, or the use would be credited to ids from an
    // older generation.
    set->Refresh();
    if (set->ids.empty()) return;
    GrIdMarkUsed(deviceId, u32(set->ids.size()), set->ids.data(), m->program->TextureMask(level), weight);
}

// On false the output is left unwritten.
bool GrMaterialGetValidation(HandleObject* material, u32* outStageProgramId) {
    GrMaterial* m = Resolved(material);
    if (!m->valid) return false;
    *outStageProgramId = m->program->Id();
    return true;
}

// ---- Tests -----------------------------------------------------------------------------------------

GrMaterialCounts GrMaterialGetCountsForTest() {
    return {*s_materials,         s_sets, GrStageProgramLiveCount(), s_programs, GrMatFileLiveCount(),
            GrMatFileDataLiveCount(), GrMatFileReadCount()};
}

void GrMaterialCountInto(u32* counter) {
    *counter = *s_materials;
    // The current count was copied over first, so creations and deletions carry on from it. The
    // counter must outlive any later material creation, deletion or count.
    s_materials = counter;
}

// Goes through Object rather than Resolved, so looking does not trigger a load.
std::vector<HandleObject*> GrMaterialGetTexturesForTest(HandleObject* material) {
    return Object(material)->set->textures;
}

// Also leaves the material unresolved; the program returned is borrowed and may be replaced when
// the material resolves.
GrStageProgram* GrMaterialGetProgramForTest(HandleObject* material) {
    return Object(material)->program;
}
