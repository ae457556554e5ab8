// Named shader constants: one index per name for the whole run, the same on every device.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// Maps shader constant names to small indices that stay fixed until the registry is reset. A
// registration hashes the name, compares text among entries with that hash, then returns the
// stored index or appends an entry whose index is its position. The hash table and the vector
// point at the same heap entries, so an entry must leave the table before it is deleted.
struct GrMatConst {
    std::string name;
    u32 index;
    u32 registers;
    GrShareNode share;
};

struct Registry {
    HashTable* table = GrShareTableCreate();
    std::vector<GrMatConst*> entries;  // in registration order; the index is the position
};

Registry& Constants() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

u32 GrMatConstRegister(const char* name, u32 registerCount) {
    Registry& r = Constants();
    const u32 hash = StrHashA(name);
    GrMatConst* found =
        GrShareFind<GrMatConst>(r.table, hash, [&](const GrMatConst* c) { return std::strcmp(c->name.c_str(), name) == 0; });
    if (found) {
        if (found->registers != registerCount) {
            LogPrintA(2, "Constant %s already specified as %u registers not %u.", name, found->registers,
                      registerCount);
            // The smaller count wins: 4 then 2 leaves 2, and a later 4 does not raise it.
            found->registers = std::min(found->registers, registerCount);
        }
        return found->index;
    }
    auto* entry = new GrMatConst{name, u32(r.entries.size()), registerCount, {}};
    GrShareAdd(r.table, &entry->share, entry, hash);
    r.entries.push_back(entry);
    return entry->index;
}

u32 GrMatConstGetIndex(const char* name) {
    return GrMatConstRegister(name, 1);
}

// A known index yields text owned by its entry, which lasts until the reset.
const char* GrMatConstGetName(u32 index) {
    const Registry& r = Constants();
    return index < r.entries.size() ? r.entries[index]->name.c_str() : "";
}

void GrMatConstResetForTest() {
    Registry& r = Constants();
    for (GrMatConst* c : r.entries) {
        HashRemove(r.table, &c->share);
        delete c;
    }
    r.entries.clear();
}
