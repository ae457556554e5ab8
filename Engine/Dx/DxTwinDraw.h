// The draw batch walk both back-ends share: the gathering of a batch's parts into runs of one
// vertex type, and the walk run by run and pass by pass. Each back-end's draw code supplies the
// item type and a walker that does what differs: the run test, begin pass, textures and the draw.
#pragma once
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCommand.h"

namespace DxTwin {

// Buckets that keep vertex types apart within a group; the last one takes every further type.
inline constexpr u32 DRAW_BUCKETS = 4;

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
