// The device's technique table and list, and the commands that reach them.
#include "Engine/Dx/Dx9Technique.h"

#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

// Finds the technique of a program by its id and builds it on first use. Techniques enter and
// leave the device's set through their own constructor and destructor, so creating or deleting one
// is all it takes to keep table and list in step. The set is made on demand and goes away when all
// techniques are released.
constexpr u32 ID_TYPE_STAGE_PROGRAM = 8;
constexpr u32 RESULT_NOT_SUPPORTED = 7;

Dx9TechniqueSet* Set(Dx9Device* device) {
    if (!device->techniques) device->techniques = new Dx9TechniqueSet;
    return device->techniques;
}

}  // namespace

Dx9Technique::Dx9Technique(Dx9Device* dev, u32 id) : device(dev), programId(id) {
    Dx9TechniqueSet* set = Set(dev);
    // The table must already reach this id; Dx9GetTechnique grows it before building.
    if (id >= set->table.size() || set->table[id])
        EdErrorAssert("technique slot not free", __FILE_NAME__, __LINE__);
    set->table[id] = this;
    prev = set->last;
    (prev ? prev->next : set->first) = this;
    set->last = this;
}

Dx9Technique::~Dx9Technique() {
    Dx9TechniqueSet* set = device->techniques;
    // The set must outlive its techniques, as the destructor still clears the slot and unlinks
    // itself from the list.
    if (!set || programId >= set->table.size() || set->table[programId] != this)
        EdErrorAssert("technique slot does not hold this technique", __FILE_NAME__, __LINE__);
    set->table[programId] = nullptr;
    (prev ? prev->next : set->first) = next;
    (next ? next->prev : set->last) = prev;
}

Dx9Technique* Dx9GetTechnique(Dx9Device* device, u32 programId) {
    Dx9TechniqueSet* set = Set(device);
    // Id 9 grows a shorter table to 10 entries, the new ones null.
    if (programId >= set->table.size()) set->table.resize(size_t(programId) + 1, nullptr);
    if (Dx9Technique* t = set->table[programId]) return t;
    // A file-based program's authored shaders come first; without a usable technique the program
    // is drawn through its fixed-function stages.
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    if (cb && cb->stageIsFileBased && cb->stageIsFileBased(programId)) {
        Dx9ShaderBinary* binary = Dx9ShaderBinaryCreate(device, programId);
        if (binary->Valid()) return binary;
        // Deleting also frees the slot; otherwise the stage technique built next would find it
        // taken.
        delete binary;
    }
    Dx9ShaderStageCreate(device, programId);
    // Read back from the table, where the constructor put it.
    Dx9Technique* t = set->table[programId];
    if (!t) EdErrorAssert("no technique after building one", __FILE_NAME__, __LINE__);
    return t;
}

bool Dx9BeginPass(Dx9Device* device, u32 programId, u32 pass, Dx9PassSetup* out, bool* lastPass) {
    Dx9Technique* t = Dx9GetTechnique(device, programId);
    const u32 count = t->PassCount();
    // With no passes, out and lastPass are left unwritten.
    if (count == 0) return false;
    *lastPass = pass + 1 == count;
    return t->BeginPass(pass, out);
}

void Dx9ReleaseTechnique(Dx9Device* device, u32 programId) {
    Dx9TechniqueSet* set = device->techniques;
    if (!set || programId >= set->table.size() || !set->table[programId]) return;
    // The destructor empties the slot, so the next request builds the technique anew.
    delete set->table[programId];
    if (set->table[programId]) EdErrorAssert("released technique left its slot", __FILE_NAME__, __LINE__);
}

void Dx9ReleaseAllTechniques(Dx9Device* device) {
    if (Dx9TechniqueSet* set = device->techniques) {
        for (Dx9Technique* t = set->first; t;) {
            // Read before the delete, which destroys the link.
            Dx9Technique* next = t->next;
            delete t;
            t = next;
        }
        delete set;
        device->techniques = nullptr;
    }
    Dx9ShaderCacheDestroy(device->shaderCache);
    // Null lets Dx9ResetStates create a new cache.
    device->shaderCache = nullptr;
}

u32 Dx9CmdValidateTechnique(Dx9Device* device, const void* record) {
    const u32 id = GrCmdGetU32(record, GR_VALIDATE_OFS_STAGE_PROGRAM);
    // Asking builds the technique if there is none yet.
    return Dx9GetTechnique(device, id)->Valid() ? 0 : RESULT_NOT_SUPPORTED;
}

void Dx9MarkTechniqueHeld(Dx9Device* device, u32 programId) {
    if (const GrDdiCallbacks* cb = Dx9DdiGetCallbacks(); cb && cb->idMarkHeld)
        cb->idMarkHeld(device->deviceIndex, ID_TYPE_STAGE_PROGRAM, programId);
}

}  // namespace IDx9
