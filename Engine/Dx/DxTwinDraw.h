// The draw batch walk both back-ends share: the gathering of a batch's parts into runs of one
// vertex type, and the walk run by run and pass by pass. Each back-end's draw code supplies the
// item type and a walker that does what differs: the run test, begin pass, textures and the draw.
#pragma once
#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

// ---- What both forms read of a batch ----
// The item array grows by this many items; it is one buffer for every device, reused each batch.
inline constexpr u32 DX_DRAW_ITEM_GROWTH = 256;
// Program flags (record 25) read here.
inline constexpr u32 DX_PROG_DEPTH_TEST_OFF = 0x80;
inline constexpr u32 DX_PROG_DEPTH_WRITE_OFF = 0x100;
inline constexpr u32 DX_PROG_FACTOR_COLOUR = 0x20000;
inline constexpr u32 DX_PROG_FACTOR_ZERO = 0x40000;
inline constexpr u32 DX_PROG_LIT = 0x80000;
inline constexpr u32 DX_PROG_WRITE_KEEP = 0x400000;
inline constexpr u32 DX_PROG_NO_WRITES = 0x3800000;
inline constexpr u32 DX_PROG_WRITE_RULE = 0x4000000;
inline constexpr u32 DX_PROG_BIAS = 0x40000000;
// Material flags (records 23 and 24) read here.
inline constexpr u32 DX_MAT_DEPTH_EQUAL = 0x4;
inline constexpr u32 DX_MAT_LATER_LESSEQUAL = 0x40;
inline constexpr u32 DX_MAT_NO_HAZE = 0x100;
inline constexpr u32 DX_MAT_NO_AA = 0x200;
inline constexpr u32 DX_MAT_KEY_BIT = 0x800;
inline constexpr u32 DX_MAT_NO_DIRECTIONAL = 0x1000;
inline constexpr u32 DX_MAT_SORTED = 0xE0000;
// Performance counters fed at the end of a batch.
inline constexpr u32 DX_DRAW_COUNTER_DRAWS = 2;
inline constexpr u32 DX_DRAW_COUNTER_MATERIALS = 6;
inline constexpr u32 DX_DRAW_COUNTER_STAGES = 7;

namespace DxTwin {

// Buckets that keep vertex types apart within a group; the last one takes every further type.
inline constexpr u32 DRAW_BUCKETS = 4;

// 1/255 as the exact f32 colour bytes are scaled by.
inline constexpr float DRAW_INV_255 = 0.003921568859368563f;

// A part colour word (byte 0 blue, 1 green, 2 red, 3 alpha) as red, green, blue, alpha / 255.
inline void DrawColour(u32 argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) * DRAW_INV_255;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) * DRAW_INV_255;
    out[2] = static_cast<float>(argb & 0xFF) * DRAW_INV_255;
    out[3] = static_cast<float>(argb >> 24) * DRAW_INV_255;
}

// True the first time an id of a kind is named, so that a level-2 line goes once per id.
inline bool DrawFirstReport(u32 kind, u32 id) {
    static std::unordered_set<u64> seen;
    return seen.insert(u64{kind} << 32 | id).second;
}
inline constexpr u32 DRAW_REPORT_MATERIAL = 0, DRAW_REPORT_MODEL = 1, DRAW_REPORT_PALETTE = 2;

// The texture ids of material record 22 (none: no textures) through a pass's `n` slots, -1 for
// none; the material's id comes back, and its depth in *depth.
inline u32 DrawMapTextures(const GrDdiCallbacks* core, const u8* material, const u32* slots, u32 n, u32* ids,
                           float* depth) {
    const u32* list = nullptr;
    u32 count = 0, materialId = 0xFFFFFFFF;
    *depth = 0.0f;
    if (material) {
        materialId = GrCmdGetU32(material, GR_TEXSET_OFS_ID);
        *depth = GrCmdGetF32(material, GR_TEXSET_OFS_DEPTH);
        if (core && core->textureSetIds) count = core->textureSetIds(materialId, &list);
    }
    bool beyond = false;
    for (u32 s = 0; s < n; ++s) {
        const u32 slot = slots[s];
        ids[s] = 0xFFFFFFFF;
        if (slot == 0xFFFFFFFF) continue;
        // Slots come from material files, lists from the materials that share the program.
        if (slot >= count || !list) {
            beyond = true;
            continue;
        }
        ids[s] = list[slot];
    }
    if (beyond && DrawFirstReport(DRAW_REPORT_MATERIAL, materialId))
        LogPrintA(2, "Material %u has no texture for a slot its program uses; the stage is left empty.",
                  materialId);
    return materialId;
}

// Depth writes as the program and material flags have them, before the per-pass overrides.
inline bool DrawDepthWrites(u32 programFlags, u32 materialFlags) {
    const bool rule = (programFlags & DX_PROG_WRITE_RULE) != 0;
    return !((programFlags & DX_PROG_NO_WRITES) || (rule && !(programFlags & DX_PROG_WRITE_KEEP)) ||
             (rule && (materialFlags & DX_MAT_SORTED)));
}

// The fog and anti-aliasing bits of a part: FOGENABLE and, with multisampling, MULTISAMPLEANTIALIAS
// sent through `set` (state, value) for the bits that changed from *cached.
template <class Set>
void DrawFogBits(u32* cached, u32 value, bool multisample, Set&& set) {
    constexpr u32 RS_FOGENABLE = 28, RS_MULTISAMPLEANTIALIAS = 161;
    if (value == *cached) return;
    const u32 changed = value ^ *cached;
    if (changed & DX_MAT_NO_HAZE) set(RS_FOGENABLE, (value & DX_MAT_NO_HAZE) ? 0u : 1u);
    if ((changed & DX_MAT_NO_AA) && multisample)
        set(RS_MULTISAMPLEANTIALIAS, (value & DX_MAT_NO_AA) ? 0u : 1u);
    *cached = value;
}

// A device's draw state, made from the cache template on first use.
template <class State, class Cache>
State* DrawStateOf(State*& slot, const Cache& initial) {
    if (!slot) {
        slot = new State{};
        slot->cache = initial;
    }
    return slot;
}
template <class State>
void DrawStateFree(State*& slot) {
    delete slot;
    slot = nullptr;
}
// The device was made or reset: it holds the template's states and AMBIENT at its default again.
template <class State, class Cache>
void DrawCacheReset(State*& slot, const Cache& initial) {
    State* s = DrawStateOf(slot, initial);
    s->cache = initial;
    s->ambient = 0;
}

// The record under the walk, whole inside the batch.
inline u32 DrawRecordAt(const u8* p, const u8* end) {
    ASSERT_MSG(end - p >= static_cast<ptrdiff_t>(GR_CMD_HEADER_SIZE), "DxDraw: record past the batch end");
    const u32 size = GrCmdSize(p);
    ASSERT_MSG(size >= GR_CMD_HEADER_SIZE && size <= static_cast<size_t>(end - p),
               "DxDraw: record past the batch end");
    return size;
}

// Items need `record`, `material`, `program` and `next`. `prepare` (item, opcode) fills the rest of
// the item and returns its vertex type, the bucket key. The first item's index, or -1.
template <class Item, class Prepare>
i32 DrawGather(Array<Item>& items, const void* record, u32 length, Prepare&& prepare) {
    struct Bucket {
        u32 key;
        i32 head, tail;
    };
    Bucket buckets[DRAW_BUCKETS] = {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}};
    i32 first = -1, prev = -1;
    auto flush = [&] {
        for (Bucket& b : buckets) {
            if (b.head >= 0) {
                (prev < 0 ? first : items[static_cast<u32>(prev)].next) = b.head;
                prev = b.tail;
            }
            b = {0, -1, -1};
        }
    };
    auto place = [&](i32 index, u32 key) {
        Bucket* b = &buckets[DRAW_BUCKETS - 1];
        for (u32 i = 0; i + 1 < DRAW_BUCKETS; ++i)
            if (buckets[i].key == key || buckets[i].key == 0) {
                b = &buckets[i];
                break;
            }
        b->key = key;
        (b->head < 0 ? b->head : items[static_cast<u32>(b->tail)].next) = index;
        b->tail = index;
    };

    items.Truncate(0);
    const u8* batch = static_cast<const u8*>(record);
    const u8* end = batch + length;
    const u8* program = nullptr;
    const u8* material = nullptr;
    u32 group = 0;
    const u8* p = batch + DrawRecordAt(batch, end);
    while (p < end) {
        u32 size = DrawRecordAt(p, end);
        if (GrCmdOpcode(p) == GR_CMD_STAGE_PROGRAM) {
            ASSERT_MSG(size >= GR_CMD_SIZE_STAGE_PROGRAM, "DxDraw: short program record");
            program = p;
            p += size;
            size = DrawRecordAt(p, end);
        }
        if (GrCmdOpcode(p) == GR_CMD_TEXTURE_SET) {
            ASSERT_MSG(size >= GR_CMD_SIZE_TEXTURE_SET, "DxDraw: short material record");
            material = p;
            p += size;
            size = DrawRecordAt(p, end);
        }
        const u32 opcode = GrCmdOpcode(p);
        if (opcode == GR_CMD_DRAW_DYNASET || opcode == GR_CMD_DRAW_GEOSET) {
            ASSERT_MSG(size >= GR_CMD_SIZE_DRAW_PART, "DxDraw: short draw record");
            ASSERT_MSG(program, "DxDraw: draw record without its program record");
            const u32 number = GrCmdGetU32(p, GR_DRAW_OFS_SEQUENCE);
            if (number != group) {
                flush();
                group = number;
            }
            const i32 index = static_cast<i32>(items.Count());
            Item& item = items.Add();
            item = {};
            item.record = p;
            item.material = material;
            item.program = program;
            item.next = -1;
            place(index, prepare(item, opcode));
        }
        p += size;
    }
    flush();
    if (prev >= 0) items[static_cast<u32>(prev)].next = -1;
    return first;
}

// The walk over the chain from `at`. The walker answers:
//   bool Lost();                             tested before each item
//   bool InRun(const Item&);                 the item continues the current run
//   void StartRun(const Item&);              the item heads a new run (pass 0)
//   bool BeginPass(const Item& head, u32 pass, bool* last);  false: the run cannot be drawn
//   void DropRun();                          after a failed begin pass
//   bool HasVertices(const Item&);
//   const u8* Material();                    the material record whose textures are bound
//   void BindTextures(const Item&);          caches the item's material record
//   bool Draw(const Item&);                  false stops the walk after this item
template <class Item, class Walker>
void DrawWalk(const Array<Item>& items, i32 at, Walker& w) {
    bool lastPassDone = true, bindPending = true;
    u32 pass = 0;
    i32 runFirst = -1;
    for (;;) {
        if (w.Lost()) break;
        if (at < 0 || !w.InRun(items[static_cast<u32>(at)])) {
            if (lastPassDone) {
                if (at < 0) break;
                runFirst = at;
                w.StartRun(items[static_cast<u32>(at)]);
                pass = 0;
            } else {
                at = runFirst;
                ++pass;
            }
            const Item& head = items[static_cast<u32>(at)];
            bool last = false;
            if (!w.BeginPass(head, pass, &last)) {
                w.DropRun();
                lastPassDone = true;
                at = head.next;
                continue;
            }
            lastPassDone = last;
            bindPending = true;  // a new pass maps the material through its own slots
        }
        const Item& item = items[static_cast<u32>(at)];
        if (w.HasVertices(item)) {
            if (bindPending || item.material != w.Material()) {
                bindPending = false;
                w.BindTextures(item);
            }
            if (!w.Draw(item)) break;
        }
        at = item.next;
    }
}

}  // namespace DxTwin
