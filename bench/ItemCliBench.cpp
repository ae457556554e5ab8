// The item module under a character load: hundreds of 355 messages with up to 64 modifiers. The
// handler's cost beside the unpacking of the same bytes (the handler must not dominate) and against
// the 16.7 ms frame; the item table's lookup against std::unordered_map. CI's smoke run sends 200.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Net/Msg/MsgApi.h"
#include "bench/BenchSmoke.h"

namespace {

constexpr i32 UNPACK_ONLY = 61;
constexpr i32 WITH_HANDLER = 62;
const u32 MESSAGES = bench::SmokeOr(200u, 10000u);
constexpr u32 MODIFIERS = 32;
// Sender and receivers must establish with the same key, or the block would not decipher.
const u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

// The first layout word is the message number. A table without 355 gives null, and the callers use
// the result unchecked, so the entry must exist.
const MsgRecvEntry* Entry355() {
    u32 count;
    const MsgRecvEntry* recv = ItemCliRecvTable(&count);
    for (u32 i = 0; i < count; ++i)
        if (recv[i].layout[0] == 355) return &recv[i];
    return nullptr;
}

// Filled by Keep while a receiver unpacks the block, then replayed by the handler benchmark.
std::vector<std::vector<u8>> g_decoded;
u32 g_decodedSize = 0;

// Copies messages until MESSAGES are held; later passes pay just for the size check, so repeated
// unpacking does not grow the store. g_decodedSize must be set before the first message arrives,
// which Setup does.
i32 Keep(const MsgRecvEntry*, void*, const void* message) {
    if (g_decoded.size() < MESSAGES) {
        const u8* p = static_cast<const u8*>(message);
        g_decoded.emplace_back(p, p + g_decodedSize);
    }
    return 1;
}

// Appends, so output handed over in several pieces still ends up as one continuous block.
void Collect(void* user, const void* bytes, u32 length) {
    auto* out = static_cast<std::vector<u8>*>(user);
    const u8* p = static_cast<const u8*>(bytes);
    out->insert(out->end(), p, p + length);
}

// Ten thousand 355 messages, enciphered in one block; the item context current.
struct Setup {
    std::vector<u8> block;
    PropSet* set = nullptr;
    Setup() {
        const MsgRecvEntry* e = Entry355();
        g_decodedSize = MsgLayoutMeasure(e->layout, e->wordCount, MsgChannelFieldLimit(0, 1, false));
        const MsgSendEntry send[] = {{e->layout, e->wordCount}};
        // The same layout with Keep in place of the item handler, so the unpacking is measured
        // without the handler's work.
        const MsgRecvEntry keep[] = {{e->layout, e->wordCount, Keep}};
        const MsgRecvEntry item[] = {*e};
        MsgChannelRegister(UNPACK_ONLY, 0, send, 1, nullptr, 0);
        MsgChannelRegister(UNPACK_ONLY, 1, nullptr, 0, keep, 1);
        MsgChannelRegister(WITH_HANDLER, 0, send, 1, nullptr, 0);
        MsgChannelRegister(WITH_HANDLER, 1, nullptr, 0, item, 1);
        AgPropRegister();  // the item context registers its agent type
        PropRegisterCreate(ITEM_CLI_SLOT, ItemCliContextCreate);
        PropRegisterDestroy(ITEM_CLI_SLOT, ItemCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);

        MsgConn* sender = MsgConnAlloc(nullptr, UNPACK_ONLY, true);
        MsgConnSetOutput(sender, Collect, &block);
        MsgConnEstablish(sender, KEY);
        // The sender's structure: nine base fields, key, quantity, name, count, modifiers.
        std::vector<u8> m(4 * 12 + 128 + 4 + 4 * 64, 0);
        const TextWord* coded = TextMakeArgs(8u, 7u, u"Lantern Blade", 0u);
        std::vector<TextWord> name(coded, coded + TextGetLength(coded));
        for (u32 i = 0; i < MESSAGES; ++i) {
            // The second word runs from 1 to MESSAGES, so each message is for a different item.
            const u32 head[] = {355, i + 1, 0x100 + i, 2, 1, 0x22, 0, 0, 0, 50, 7, 1};
            std::memcpy(m.data(), head, sizeof head);
            std::memcpy(m.data() + 48, name.data(), 2 * name.size());
            const u32 count = MODIFIERS;
            std::memcpy(m.data() + 176, &count, 4);
            for (u32 k = 0; k < MODIFIERS; ++k) {
                // The kind goes above bit 20 and k into the low bits: k = 1 gives 601 << 20 | 1,
                // or 0x25900001.
                const u32 mod = (600u + k) << 20 | k;
                std::memcpy(m.data() + 180 + 4 * k, &mod, 4);
            }
            MsgConnSend(sender, u32(m.size()), m.data());
        }
        // Flushed before the sender is destroyed, so that the block holds the messages still
        // buffered.
        MsgConnFlush(sender);
        MsgConnDestroy(sender, false, 0);
    }
    ~Setup() { PropSetDestroy(set); }
};

Setup& Data() {
    static Setup setup;
    return setup;
}

void BM_Item355Unpack(benchmark::State& state) {
    Setup& s = Data();
    MsgConn* receiver = MsgConnAlloc(nullptr, UNPACK_ONLY, false);
    for (auto _ : state) {
        // Establishing again on each pass starts the receiver afresh, as the block was enciphered
        // from the start of one session. Its cost is part of the measured time.
        MsgConnEstablish(receiver, KEY);
        benchmark::DoNotOptimize(MsgConnReceive(receiver, s.block.data(), u32(s.block.size()), nullptr));
    }
    MsgConnDestroy(receiver, false, 0);
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.SetLabel("10,000 messages; frame 16.7 ms");
}
BENCHMARK(BM_Item355Unpack)->Unit(benchmark::kMillisecond);

void BM_Item355Handler(benchmark::State& state) {
    Setup& s = Data();
    // Decodes here when BM_Item355Unpack has not run, for instance under a filter, so the
    // benchmark does not depend on the order of registration.
    if (g_decoded.size() < MESSAGES) {
        MsgConn* receiver = MsgConnAlloc(nullptr, UNPACK_ONLY, false);
        MsgConnEstablish(receiver, KEY);
        MsgConnReceive(receiver, s.block.data(), u32(s.block.size()), nullptr);
        MsgConnDestroy(receiver, false, 0);
    }
    // A short count would make the items rate wrong, as it is computed from MESSAGES.
    if (g_decoded.size() != MESSAGES) {
        state.SkipWithError("the messages did not decode");
        return;
    }
    const MsgRecvEntry* e = Entry355();
    for (const std::vector<u8>& m : g_decoded) e->handler(e, nullptr, m.data());  // records warm
    for (auto _ : state) {
        // Calls the handler directly on decoded bytes, which leaves deciphering and unpacking out
        // of the time.
        for (const std::vector<u8>& m : g_decoded) benchmark::DoNotOptimize(e->handler(e, nullptr, m.data()));
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.SetLabel("10,000 decoded messages, records warm; frame 16.7 ms");
}
BENCHMARK(BM_Item355Handler)->Unit(benchmark::kMillisecond);

void BM_ItemExists(benchmark::State& state) {
    Setup& s = Data();
    (void)s;
    ItemCliContext* c = ItemCliGetContext();
    // The handler benchmark may have made these records already, so only missing ids are created.
    for (u32 i = 1; i <= MESSAGES; ++i)
        if (!ItemCliItemFind(c, i)) ItemCliItemCreate(&c->m_items, i);
    u32 id = 1, found = 0;
    for (auto _ : state) {
        found += ItemCliItemExists(id);
        // Walks ids from 1 to twice MESSAGES, so lookups both hit and miss. With 10,000 messages
        // it goes 1, 8, 57, 400, 2801, 19608, the last being a miss.
        id = id * 7 % (2 * MESSAGES) + 1;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_ItemExists);

void BM_ItemExistsUnorderedMap(benchmark::State& state) {
    std::unordered_map<u32, ItemClient::CItem*> map;
    // One record stands behind all keys, since the loop counts keys and never reads a record.
    static ItemClient::CItem record{};
    for (u32 i = 1; i <= MESSAGES; ++i) map[i] = &record;
    u32 id = 1, found = 0;
    for (auto _ : state) {
        found += map.count(id) != 0;
        // The same walk as in BM_ItemExists, so both tables are asked for the same ids in the same
        // order.
        id = id * 7 % (2 * MESSAGES) + 1;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_ItemExistsUnorderedMap);

}  // namespace
