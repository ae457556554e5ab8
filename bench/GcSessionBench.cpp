// The request layer's own cost: one frame with a request waiting for its reply, and one login
// (request, character list, preference record, login reply, result) against simulated replies.
#include <benchmark/benchmark.h>

#include <vector>

#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcSessionTestUtil.h"

namespace {

// Times the request layer without a server. A Simulated object swaps the status, send and event
// hooks for local functions, so the status is 0 for any server and replies go straight into the
// message entry point. A login's serial reaches its replies through one shared variable:
// KeepSerial stores it as the request goes out, and Deliver writes it into each prepared message.
// The request must therefore be sent before its replies are delivered, with a Simulated alive
// around both.
i32 Ready(u32 server, u32* outIdentity) {
    *outIdentity = server == GC_SERVER_AUTH ? 7 : 0;
    return 0;
}
u32 s_lastSerial = 0;
void KeepSerial(const uptr* slots, u32 count) {
    if (count > 1 && (slots[0] == 4 || slots[0] == 23))
        s_lastSerial = u32(slots[1]);
}
void DropEvent(u32, const void*, u32) {}

struct Simulated {
    Simulated() {
        GcResetForTest();
        GcSetStatusHookForTest(Ready);
        GcSetSendHookForTest(KeepSerial);
        GcSetEventHookForTest(DropEvent);
    }
    // The reset comes first, while the hooks are still in place, so nothing it sends or reports
    // takes the normal path.
    ~Simulated() {
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
    }
};

// A server message in decoded form, with its serial patched in before each use.
struct Reply {
    MsgRecvEntry entry;
    std::vector<u8> decoded;
    Reply(std::initializer_list<uptr> slots) {
        const MsgSendEntry* layout =
            gctest::Layout(gcauth::kServer, u32(std::size(gcauth::kServer)), u32(*slots.begin()));
        decoded = gctest::Decode(layout->layout, layout->wordCount, slots.begin(), u32(slots.size()));
        decoded.resize(8192);
        entry = {layout->layout, layout->wordCount, nullptr};
    }
    // Bytes 4 to 7 hold the second slot, the serial; the 0 given there at construction is only a
    // placeholder.
    void Deliver(u32 serial) {
        LeWrite32(decoded.data() + 4, serial);
        GcSessionMessage(&entry, nullptr, decoded.data());
    }
};

void BM_FrameWithWaitingRequest(benchmark::State& state) {
    Simulated sim;
    GcRequestValidation();
    for (auto _ : state) {
        GcPumpRequests();
        GcFlushConnections();
    }
    benchmark::DoNotOptimize(GcQueueCount());
}
BENCHMARK(BM_FrameWithWaitingRequest);

void BM_LoginAgainstSimulatedReplies(benchmark::State& state) {
    Simulated sim;
    const u8 record[16] = {1}, appearance[8] = {2}, block[8] = {3};
    const u32 features[] = {0x00010002, 0x00030004};
    std::vector<u8> prefs(1024, 5);
    std::vector<Reply> replies;
    const char16_t* names[] = {u"Aster", u"Brin", u"Corr", u"Dall"};
    for (const char16_t* n : names)
        replies.push_back(Reply{7, 0, uptr(record), 1, uptr(n), 8, uptr(appearance)});
    replies.push_back(Reply{22, 0, 1024, uptr(prefs.data())});
    replies.push_back(Reply{20, 0, 3});
    replies.push_back(Reply{17, 0, 2, 3, uptr(block), uptr(block), uptr(record), uptr(record), 4, 8,
                            uptr(features), 1, 6});
    replies.push_back(Reply{3, 0, 0});
    for (auto _ : state) {
        GcLogin(u"tester@example.invalid", u"correct horse", nullptr, nullptr, false);
        // Copied once, so all eight replies carry this login's serial even if a delivery sends
        // another message of kind 4 or 23.
        const u32 serial = s_lastSerial;
        for (Reply& r : replies)
            r.Deliver(serial);
        GcPumpRequests();
    }
    benchmark::DoNotOptimize(GcGetCharacterCount());
}
BENCHMARK(BM_LoginAgainstSimulatedReplies);

}  // namespace
