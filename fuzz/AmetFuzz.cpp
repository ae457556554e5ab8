// Effects tables: whatever the bytes, the gate, the code conversion and every lookup stay inside
// the bytes (copied to a block of exactly their size), never fail a check, and a refused
// conversion changes nothing.
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Model/MdlAmet.h"
#include "fuzz/FuzzUtil.h"

namespace {

// Expects a table that AmetValidate has accepted. It runs once on the bytes as they came and once
// more after a successful conversion, so nothing here may depend on which form the table is in.
void Lookups(const AmetTable* t) {
    const u32 keys = AmetKeyCount(t);
    // Bounded walks: the counts are outside numbers.
    constexpr u32 WALK = 8;
    for (u32 k = 0; k < WALK && k < keys; ++k) {
        AmetEffect e;
        if (AmetGetEffect(t, k, &e)) {
            FuzzCheck(e.stageCount <= AMET_MAX_STAGES);
            for (u32 s = 0; s < e.stageCount; ++s) {
                u32 v;
                if (e.stages[s].sourceKind == AMET_SOURCE_COLOR) AmetGetColor(t, e.stages[s].sourceIndex, &v);
                // With AMET_FLAG_FILE_IDS set the value is not treated as a name position, so no
                // name is read. The order of the tests matters too: v is used only after
                // AmetGetTexture has succeeded.
                if (e.stages[s].sourceKind == AMET_SOURCE_TEXTURE &&
                    AmetGetTexture(t, e.stages[s].sourceIndex, &v) && !(AmetFlags(t) & AMET_FLAG_FILE_IDS)) {
                    char16_t name[AMET_MAX_NAME_CHARS];
                    AmetReadName(t, v, name, AMET_MAX_NAME_CHARS);
                }
            }
        }
        for (u32 m = 0; m < WALK && m < AmetMaterialCount(t); ++m) {
            AmetMaterialEntry me;
            if (!AmetGetMaterialEntry(t, k, m, &me)) continue;
            char16_t name[AMET_MAX_NAME_CHARS];
            AmetReadName(t, me.replacementPos, name, AMET_MAX_NAME_CHARS);
            // An index below the entry's own count must give an argument, so a refusal here is a
            // failure, unlike a missing material entry, which is just skipped.
            for (u32 a = 0; a < WALK && a < me.textureArgCount; ++a) {
                AmetArgument arg;
                FuzzCheck(
                    AmetGetArgument(t, me.textureArgs, me.textureIndices, me.textureArgCount, a, &arg) == 1);
            }
            for (u32 a = 0; a < WALK && a < me.constantArgCount; ++a) {
                AmetArgument arg;
                u32 nameIndex = 0;
                FuzzCheck(AmetGetArgument(t, me.constantKinds, me.constantIndices, me.constantArgCount, a,
                                          &arg) == 1);
                // Kinds, indices and names are parallel arrays of constantArgCount words, read at
                // the same position a.
                FuzzCheck(AmetArrayWord(t, me.constantNames, me.constantArgCount, a, &nameIndex) == 1);
                char cname[64];
                AmetGetConstantName(t, nameIndex, cname, sizeof cname);
                float v[4];
                // The results of the name and value lookups are ignored: either may refuse its
                // index, but neither may read outside the bytes.
                AmetGetConstantValue(t, arg.index, v);
            }
        }
    }
    // Small keys and the two largest u32 values. A negative answer means no match; any other must
    // be a valid key index.
    for (u32 probe : {0u, 1u, 2u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        const i32 at = AmetFindKey(t, probe);
        FuzzCheck(at < 0 || u32(at) < keys);
        AmetFindMaterial(t, probe, u"a\\b.amat");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An empty input still gets a one-byte block, and the copy is skipped because data may then be
    // null.
    std::unique_ptr<u8[]> bytes(new u8[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    AmetTable t;
    if (!AmetValidate(bytes.get(), u32(size), &t)) {
        // A refusal must leave the table without bytes, so a caller cannot go on to use it.
        FuzzCheck(t.bytes == nullptr);
        return 0;
    }
    Lookups(&t);
    // The conversion works in place, so the copy has to be taken before it to show that a refusal
    // changed nothing. After a success the table from the first validation is used again as it is.
    std::vector<u8> before(bytes.get(), bytes.get() + size);
    if (!AmetFixup(bytes.get(), u32(size)))
        FuzzCheck(std::memcmp(before.data(), bytes.get(), size) == 0);
    else
        Lookups(&t);
    return 0;
}
