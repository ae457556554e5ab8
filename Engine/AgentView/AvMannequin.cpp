// Mannequins: a slot table of player composites dressed by the server, drawn near the camera with
// their pose held on its first frame.
#include "Engine/AgentView/AvMannequin.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Model/ModelApi.h"
#include "Net/Download/DnFront.h"

namespace {

// Keeps a small table of figures by slot, each with a stored place and, once dressed, a composite
// and a model handle. Placing only records where the figure belongs; dressing closes the old
// handles and builds a new figure there, so a place has to be set before the dressing it should
// affect. The manager's draw collects the models near the camera, and shut-down frees the records.
constexpr u32 TABLE_GROWTH = 64;
constexpr u32 FILES_GROWTH = 64;
constexpr u32 CREATION_FLAGS = 2;
constexpr u32 FULL_RESOLUTION = 0;

struct Mannequin {
    float direction[2] = {1, 0};
    float position[3] = {0, 0, 0};
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
};

// Lives for the process; emptied by the shut-down.
Array<Mannequin*> s_table(TABLE_GROWTH);
u32 s_checks = 0;

// Nulling both handles makes a second call harmless and marks the record as having no figure.
void CloseHandles(Mannequin* m) {
    if (m->composite) HandleClose(m->composite);
    if (m->model) HandleClose(m->model);
    m->composite = nullptr;
    m->model = nullptr;
}

// Null for a slot outside the table's 64: the server's slot must never grow it further.
Mannequin* GetOrCreate(u32 slot) {
    if (slot > AV_MANNEQUIN_MAX_SLOT) {
        AvLog(2, u"AvMannequin: slot %u refused", slot);
        return nullptr;
    }
    // Slot 5 in an empty table gives six entries, the others null. Records are allocated one by
    // one, so pointers to them stay valid when the table grows.
    if (s_table.Count() <= slot) s_table.SetCount(slot + 1, true);
    if (!s_table[slot]) s_table[slot] = new Mannequin;
    return s_table[slot];
}

void Dress(Mannequin* m, u32 appearance, u32 count, const u32* itemIds, const u32* dyes,
           const u32* itemFlags) {
    CloseHandles(m);
    float scale = 1;
    m->composite =
        CompositePlayerCreate(CREATION_FLAGS, FULL_RESOLUTION, appearance, m->position, &m->model, &scale);
    // A null composite would dress the player's own.
    for (u32 i = 0; i < count && m->composite; ++i)
        CompositeSetItem(m->composite, itemIds[i], dyes[i], itemFlags[i]);
    // Done before the model check, so the item files are requested even when no model was created.
    Array<u32> files(FILES_GROWTH);
    CompositeAddFilesToManifest(count, itemIds, &files);
    DnRequestFiles(files.Count(), files.Data(), AV_MANNEQUIN_FILE_FLAGS);
    if (!m->model) return;
    // The stored direction is flat; a zero height keeps the figure upright.
    const float forward[3] = {m->direction[0], m->direction[1], 0};
    ModelSetPosition(m->model, m->position, forward);
    ModelPlaySequence(m->model, AV_MANNEQUIN_SEQUENCE, 0);
    ModelSetScale(m->model, AV_MANNEQUIN_SCALE);
}

}  // namespace

void AvMannequinSet(u32 slot, u32 appearance, u32 count, const u32* itemIds, const u32* dyes,
                    const u32* itemFlags) {
    AvReport("AvMannequinSet", slot, appearance, count, itemIds, dyes, itemFlags);
    // Tested before the slot is touched, so a refused set leaves the standing figure as it was.
    if (count > AV_MANNEQUIN_MAX_ITEMS) {
        AvLog(2, u"AvMannequin: %u items refused", count);
        return;
    }
    // A new slot starts at the origin facing (1, 0) unless it was placed earlier.
    if (Mannequin* m = GetOrCreate(slot)) Dress(m, appearance, count, itemIds, dyes, itemFlags);
}

void AvMannequinRemove(u32 slot) {
    AvReport("AvMannequinRemove", slot);
    if (slot < s_table.Count() && s_table[slot]) CloseHandles(s_table[slot]);
}

void AvMannequinPlace(u32 slot, const float* position3, const float* direction2) {
    AvReport("AvMannequinPlace", slot, position3, direction2);
    // Creates the record if needed, so a place can arrive before the first set.
    Mannequin* m = GetOrCreate(slot);
    if (!m) return;
    m->direction[0] = direction2[0];
    m->direction[1] = direction2[1];
    m->position[0] = position3[0];
    m->position[1] = position3[1];
    m->position[2] = position3[2];
}

void AvMannequinCollect(const float* camera3, Array<HGrModel>* list) {
    s_checks = 0;
    for (Mannequin* m : s_table) {
        if (!m) continue;
        ++s_checks;
        const float dx = m->position[0] - camera3[0], dy = m->position[1] - camera3[1],
                    dz = m->position[2] - camera3[2];
        // Compares squares to avoid a root. A figure offset by (3000, 4000, 0) gives exactly
        // 25000000 and is not drawn.
        if (dx * dx + dy * dy + dz * dz < AV_MANNEQUIN_DRAW_DISTANCE_SQ && m->model)
            ModelUpdate(m->model, list, 0, 0);
    }
}

void AvMannequinShutdown() {
    // Taken by reference so that the slot itself is nulled after the delete.
    for (Mannequin*& m : s_table) {
        if (!m) continue;
        CloseHandles(m);
        ASSERT(!m->composite);
        ASSERT(!m->model);
        delete m;
        m = nullptr;
    }
    s_table.Free();
}

u32 AvMannequinSlotCountForTest() {
    return s_table.Count();
}

AvMannequinInfo AvMannequinInfoForTest(u32 slot) {
    AvMannequinInfo info{};
    // An unknown slot returns the zeroed structure, with `present` false.
    if (slot >= s_table.Count() || !s_table[slot]) return info;
    const Mannequin* m = s_table[slot];
    info.present = true;
    std::memcpy(info.position, m->position, sizeof info.position);
    std::memcpy(info.direction, m->direction, sizeof info.direction);
    info.composite = m->composite;
    info.model = m->model;
    return info;
}

u32 AvMannequinChecksForTest() {
    return s_checks;
}
