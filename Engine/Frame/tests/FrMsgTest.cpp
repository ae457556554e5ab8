// Procedure chains, delivery, the handler stack, the procedure registry, broadcasts and the base
// colour procedure.
#include <algorithm>
#include <functional>
#include <map>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"

namespace {

// Exercises how frames stack their message procedures and how messages and broadcasts travel
// through them, mostly by comparing a shared text log with an exact expected sequence. Small
// procedures write a line to FrTestLog() for the codes they watch and pass other codes to
// FrameDefaultProc, so the log shows who heard what and in which order. Tests that look at one
// phase clear the log just before it. Misuse is tested in death tests, which check both the exit
// code and the text of the last report. The closing tests cover the layer colour procedure and the
// generic helpers for a procedure that owns an object.
EXE_TEST_DATA_DIR_ENVIRONMENT();

using FrMsgTest = FrSystemTest;

// A chain A -> B -> C: each names its base with a parameter of its own.

template <char NAME>
u32 Chain(const FrameMsg* msg, uptr value, uptr out) {
    const std::string me(1, NAME);
    switch (msg->code) {
        // The query is answered through the record in value. A and B fill in a base; C leaves the
        // record untouched, which ends the chain.
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            if (NAME == 'A') {
                q->base = Chain<'B'>;
                q->baseParam = 0xB0;
                q->baseFlags = 0x12;
            } else if (NAME == 'B') {
                q->base = Chain<'C'>;
                q->baseParam = 0xC0;
            }
            return 0;
        }
        // Here value points to the procedure's parameter. The parameter and flags are the ones
        // named by the procedure above: B gets 0xB0 and 0x12, logged as 176 and 18, while A gets
        // the 0xA0 given to FrameCreate, logged as 160.
        case FRAME_MSG_CREATE:
            FrTestNote(me + " 9 " + std::to_string(*reinterpret_cast<const uptr*>(value)) + " flags " +
                       std::to_string(msg->handlerFlags));
            return 0;
        // These codes are logged without a handler index and stop here. None of them is passed
        // down by the procedure, yet the tests still see one line for each procedure in the chain,
        // so the frame system addresses them one by one.
        case FRAME_MSG_PROC_REGISTERED:
        case FRAME_MSG_PROC_UNREGISTERED:
        case FRAME_MSG_DESTROY:
            FrTestNote(me + " " + std::to_string(msg->code));
            return 0;
        // Calling FrameDefaultProc hands the message to the next procedure down, which is why one
        // send leaves a line for A at 2, B at 1 and C at 0.
        default:
            FrTestNote(me + " " + std::to_string(msg->code) + " at " + std::to_string(msg->handlerIndex));
            return FrameDefaultProc(msg, value, out) + (NAME == 'C' ? 0 : 1);
    }
}

TEST_F(FrMsgTest, AChainIsStackedBaseFirstAndTheTopHearsFirst) {
    // Registration (5) runs from the top down while the chain is being discovered, but creation
    // (9) runs from the bottom up, so a base is set up before the procedure that builds on it.
    // Later messages enter at the top, index 2.
    const u32 f = FrameCreate(0, 0, 0, Chain<'A'>, 0xA0, nullptr);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"A 5", "B 5", "C 5", "C 9 192 flags 0", "B 9 176 flags 18",
                                                     "A 9 160 flags 0", "A 41 at 2", "B 41 at 1", "C 41 at 0",
                                                     "A 10 at 2", "B 10 at 1", "C 10 at 0"}));
    FrTestLog().clear();
    // The bottom procedure's FrameDefaultProc answers 0; each above adds 1.
    EXPECT_EQ(FrameSendMsg(f, 64, 0, 0), 2u);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"A 64 at 2", "B 64 at 1", "C 64 at 0"}));
    FrTestLog().clear();
    // Destruction (11) runs from the top down, the reverse of creation, so a derived procedure can
    // still rely on its base while it cleans up.
    FrameDestroy(f);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"A 41 at 2", "B 41 at 1", "C 41 at 0", "A 11", "B 11", "C 11"}));
}

// Declared ahead because Loop and Loop2 name each other as base, giving the cycle Loop, Loop2,
// Loop. Following it without a check would never reach a bottom procedure.
u32 Loop(const FrameMsg* msg, uptr value, uptr out);
u32 Loop2(const FrameMsg* msg, uptr value, uptr) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = Loop;
    return 0;
}
u32 Loop(const FrameMsg* msg, uptr value, uptr) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = Loop2;
    return 0;
}

// The shortest cycle, a procedure that is its own base. It has a report text of its own, separate
// from the longer cycle above.
u32 Self(const FrameMsg* msg, uptr value, uptr) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = Self;
    return 0;
}

using FrMsgDeathTest = FrMsgTest;

TEST_F(FrMsgDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no wrapper type. Frame id 1 in some rows is the root, which exists without being created by
    // the test.
    const struct {
        void (*fn)();
        const char* report;
    } cases[] = {
        {[] { FrameCreate(0, 0, 0, Loop, 0, nullptr); }, "returns to an earlier"},
        {[] { FrameCreate(0, 0, 0, Self, 0, nullptr); }, "names itself"},
        {[] { FrameBroadcast(63, 0, 0); }, "below 64"},
        {[] { FrameSendMsg(1, 11, 0, 0); }, "below 64"},
        {[] { FrameNotifyParent(FrameCreate(0, 0, 0, nullptr, 0, nullptr), 5, 0, 0); }, "up to 5"},
        {[] { FramePopHandler(1, 0); }, "only the top"},
        {[] { FrameSetHandlerFlags(1, Self, 0x80000000u, 0); }, "negative"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The regular expression for the error stream is left empty because the wording is
        // compared through ExeTestLastReport() instead. The index is streamed so that a failure
        // names the row.
        EXPECT_EXIT(cases[i].fn(), testing::ExitedWithCode(1), "") << i;
        EXPECT_NE(ExeTestLastReport().find(cases[i].report), std::string::npos) << i;
    }
}

TEST_F(FrMsgTest, PushThenPopLeavesTheStackAndSendsNoCode11) {
    const u32 f = FrameCreate(0, 0, 0, Chain<'C'>, 0, nullptr);
    FrTestLog().clear();
    // Pushing adds exactly one entry. Chain<'B'> names C as its base when asked, but the log holds
    // no second C 5 or C 9, so the base of a pushed procedure is not stacked with it.
    const u32 index = FramePushHandler(f, Chain<'B'>, 4);
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(FrameHasHandler(f, Chain<'B'>));
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"B 5", "B 9 0 flags 4"}));
    FrameSetHandlerFlags(f, Chain<'B'>, 0x1, 0x4);
    FrTestLog().clear();
    FrameSendMsg(f, 65, 0, 0);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"B 65 at 1", "C 65 at 0"}));
    FrTestLog().clear();
    // The popped procedure hears nothing, not even code 11, so a handler that holds resources
    // cannot count on that code to release them when it is popped.
    FramePopHandler(f, index);
    EXPECT_FALSE(FrameHasHandler(f, Chain<'B'>));
    EXPECT_TRUE(FrTestLog().empty());
    FrameSendMsg(f, 65, 0, 0);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"C 65 at 0"}));
    // Replacing an entry: the old procedure gets 11, the new one 9.
    FrTestLog().clear();
    // Unlike a pop, a replacement does send code 11 to the outgoing procedure, before the new one
    // is registered and created. As with a push, the base that A would name is not added.
    FrameSetHandler(f, 0, Chain<'A'>, 0);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"C 11", "A 5", "A 9 0 flags 0"}));
}

// ---- The registry at shut-down ----------------------------------------------------------------------

template <int N>
u32 Registered(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PROC_REGISTERED || msg->code == FRAME_MSG_PROC_UNREGISTERED)
        FrTestNote(std::to_string(msg->code) + " " + std::to_string(reinterpret_cast<uptr>(&Registered<N>)));
    return FrameDefaultProc(msg, value, out);
}

class FrRegistryTest : public FrSystemTest {
protected:
    // Shuts the frame system down and brings it up again inside one test. Tasks get up to four
    // steps to finish after the quit request, then the event and quit state is reset before the
    // start task is launched again. The log is not cleared here, so the lines written during
    // shut-down are left for the caller to check.
    void Restart() {
        FrameSystemShutdown();
        EvtQuit();
        for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Run(1);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtOsInstall();
        EvtStartTask(FrTestStartProc, 0, nullptr);
        Run(1);
    }
};

// Builds the same text as Registered, so expected lines can be made from a code and a procedure.
std::string Note(u32 code, FrameProc proc) {
    return std::to_string(code) + " " + std::to_string(reinterpret_cast<uptr>(proc));
}

TEST_F(FrRegistryTest, EveryProcedureGetsCode6OnceInDescendingAddressOrder) {
    std::vector<FrameProc> procs = {Registered<1>, Registered<2>, Registered<3>};
    const u32 a = FrameCreate(0, 0, 0, procs[0], 0, nullptr);
    FrameCreate(a, 0, 0, procs[1], 0, nullptr);
    FrameCreate(0, 0, 0, procs[2], 0, nullptr);
    FrameCreate(0, 0, 0, procs[2], 0, nullptr);  // registered once
    // Destroying a takes its child along, so Registered<1> and Registered<2> no longer have a
    // frame. The log still holds just the three code 5 lines: registration outlasts the frames
    // that use a procedure.
    FrameDestroy(a);                              // frames remain: nothing unregistered
    EXPECT_EQ(FrTestLog().size(), 3u);
    FrTestLog().clear();
    Restart();
    // Addresses are chosen by the linker, so the expected order has to be computed at run time
    // rather than written down.
    std::sort(procs.begin(), procs.end(), [](FrameProc x, FrameProc y) {
        return reinterpret_cast<uptr>(x) > reinterpret_cast<uptr>(y);
    });
    std::vector<std::string> expected;
    for (FrameProc p : procs) expected.push_back(Note(6, p));
    EXPECT_EQ(FrTestLog(), expected);
    FrTestLog().clear();
    // Code 5 arrives again for a procedure that was registered before the restart, which shows
    // that shut-down emptied the registry.
    FrameCreate(0, 0, 0, Registered<1>, 0, nullptr);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{Note(5, Registered<1>)}));
}

// ---- Broadcasts -------------------------------------------------------------------------------------

std::function<void(u32 frame, u32 code)> g_onBroadcast;

// The note is written before the hook runs, so a subscriber is on record even when the hook then
// alters the list or destroys a frame.
u32 Subscriber(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    FrTestNote(std::to_string(msg->frameId) + " " + std::to_string(msg->code) + " " + std::to_string(value));
    if (g_onBroadcast) g_onBroadcast(msg->frameId, msg->code);
    return 0;
}

std::string SubscriberNote(u32 frame, u32 code, uptr value = 0) {
    return std::to_string(frame) + " " + std::to_string(code) + " " + std::to_string(value);
}

TEST_F(FrMsgTest, BroadcastsReachTheSubscribersOfTheirMoment) {
    const u32 code = 0x10000001;
    const u32 a = FrameCreate(0, 0, 0, Subscriber, 0, nullptr);
    const u32 b = FrameCreate(0, 0, 0, Subscriber, 0, nullptr);
    const u32 c = FrameCreate(0, 0, 0, Subscriber, 0, nullptr);
    // The first list is what is heard while the hook interferes; the second is what a following
    // broadcast reaches without it, which reveals the subscriptions left behind.
    struct Case {
        const char* name;
        std::function<void(u32, u32)> during;
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // The case that destroys b has to stay last. The three frames are shared by all cases, and
    // each round subscribes b again, which needs a live frame.
    const std::vector<Case> cases = {
        {"plain",
         nullptr,
         {SubscriberNote(a, code, 5), SubscriberNote(b, code, 5)},
         {SubscriberNote(a, code, 5), SubscriberNote(b, code, 5)}},
        {"first unsubscribes the second",
         [&](u32 frame, u32) {
             if (frame == a) FrameUnsubscribe(b, code);
         },
         {SubscriberNote(a, code, 5)},
         {SubscriberNote(a, code, 5)}},
        {"a subscriber joins during the broadcast",
         [&](u32 frame, u32) {
             if (frame == a) FrameSubscribe(c, code);
         },
         {SubscriberNote(a, code, 5), SubscriberNote(b, code, 5)},
         // c joined while a was being served: behind a, before b.
         {SubscriberNote(a, code, 5), SubscriberNote(c, code, 5), SubscriberNote(b, code, 5)}},
        {"first destroys the second",
         [&](u32 frame, u32) {
             if (frame == a) FrameDestroy(b);
         },
         {SubscriberNote(a, code, 5)},
         {SubscriberNote(a, code, 5)}},
    };
    for (const Case& k : cases) {
        // Fresh subscriptions in the order a, b (twice: one node each).
        for (u32 f : {a, b, c}) {
            // Clears what the previous case left, such as c, which stays subscribed after joining.
            // Without this the order of the next case would depend on the one before.
            if (FrameIsValid(f)) FrameUnsubscribe(f, code);
        }
        FrameSubscribe(a, code);
        FrameSubscribe(b, code);
        // The second subscription of a adds nothing: a is heard once, and still ahead of b.
        FrameSubscribe(a, code);
        g_onBroadcast = k.during;
        FrTestLog().clear();
        FrameBroadcast(code, 5, 0);
        EXPECT_EQ(FrTestLog(), k.first) << k.name;
        // The hook has to be off here, or the second broadcast would change the list again. It
        // also refers to locals of this test, so it must not outlive them.
        g_onBroadcast = nullptr;
        FrTestLog().clear();
        FrameBroadcast(code, 5, 0);
        EXPECT_EQ(FrTestLog(), k.second) << k.name;
    }
    FrTestLog().clear();
    FrameBroadcast(0x10000002, 1, 0);  // nobody ever subscribed
    EXPECT_TRUE(FrTestLog().empty());
    g_onBroadcast = nullptr;
}

TEST_F(FrMsgTest, ManyCodesGrowTheTableAndStayFound) {
    const u32 f = FrameCreate(0, 0, 0, Subscriber, 0, nullptr);
    for (u32 i = 0; i < 5000; ++i) FrameSubscribe(f, 0x10000000 + i);
    FrTestLog().clear();
    // Samples the codes at offsets 0, 997, 1994, 2991, 3988 and 4985, hence six deliveries.
    for (u32 i = 0; i < 5000; i += 997) FrameBroadcast(0x10000000 + i, i, 0);
    EXPECT_EQ(FrTestLog().size(), 6u);
    FrameUnsubscribe(f, 0x10000000);
    FrTestLog().clear();
    FrameBroadcast(0x10000000, 0, 0);
    EXPECT_TRUE(FrTestLog().empty());
}

// ---- Paint and the base colour procedure ------------------------------------------------------------

u32 PaintRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT || msg->code >= FRAME_MSG_USER) {
        const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
        FrTestNote(std::to_string(msg->code) + " " + std::to_string(p->word0) + " " + std::to_string(p->rect.top));
        if (msg->code >= FRAME_MSG_USER) FrTestNote("w4 " + std::to_string(p->words[4]));
        return 3;
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrMsgTest, PaintMessagesCarryTheirRecord) {
    const u32 f = FrameCreate(0, 0, 0, PaintRecorder, 0, nullptr);
    // The last field is the top edge, so the log shows 4.000000 for it.
    const FrameRect rect = {1, 2, 3, 4};
    EXPECT_EQ(FrameSendPaint(f, 9, 0, &rect, 2, nullptr), 3u);
    const uptr words[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(FrameSendPaintMsg(f, 70, 8, 0, &rect, words), 3u);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"1 9 4.000000", "70 8 4.000000", "w4 5"}));
}

TEST_F(FrMsgTest, LayerColorProcPaintsAPlainQuadAndClosesItsMaterial) {
    // Copied by value because the counters behind the pointer keep changing. The pointer taken
    // later is deliberately kept, so that it shows the new live count after the frame is
    // destroyed.
    const GrColorMaterialSeen before = *GrGetColorMaterialSeenForTest();
    const u32 f = FrameCreate(0, 0, 0, FrameLayerColorProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {10, 20};
    FrameSetRect(f, pos, size);
    Run(1);  // the first render step paints layer 0 through code 1
    const GrColorMaterialSeen* seen = GrGetColorMaterialSeenForTest();
    EXPECT_EQ(seen->built, before.built + 1);
    EXPECT_EQ(seen->color, 0xFF000000u);  // the colour of layer 0
    EXPECT_EQ(seen->flags, 0x3E0u);
    EXPECT_EQ(seen->live, before.live + 1);  // held by the quad only
    Array<HandleRecord*> layer0(4);
    EXPECT_EQ(FrContentAppendLayer(FrameFromId(f), 0, &layer0), 1u);
    ASSERT_EQ(layer0.Count(), 1u);
    const GrLeastModelView quad = GrLeastGetModel(layer0[0]);
    // Twenty floats are four vertices of five floats each. The last vertex starts at 15, so index
    // 16 is its second coordinate, equal to the frame's height of 20.
    ASSERT_EQ(quad.vertices.size(), 20u);
    EXPECT_EQ(quad.vertices[15 + 1], 20.0f);  // the (right, top) corner
    const GrLeastMaterialView material = GrLeastGetMaterialObject(quad.material);
    EXPECT_EQ(material.flags, 0x3E0u);
    EXPECT_EQ(material.blendOp, 0u);  // opaque black
    EXPECT_EQ(material.textures, 1u);
    // Other codes go down to FrameDefaultProc; colours of every layer.
    EXPECT_EQ(FrameSendMsg(f, 64, 0, 0), 0u);
    const u32 colors[] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                          0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};
    for (u32 layer = 0; layer < 10; ++layer) EXPECT_EQ(FrameGetLayerColor(layer), colors[layer]) << layer;
    FrameDestroy(f);
    // Destroying the frame drops the quad and with it the last hold on the material, so the count
    // returns to its starting value.
    EXPECT_EQ(seen->live, before.live);
}

TEST_F(FrMsgDeathTest, LayerColorProcRefusesLayer10) {
    ExeTestDeathStyle();
    const auto paintLayer10 = [] {
        const u32 f = FrameCreate(0, 0, 0, FrameLayerColorProc, 0, nullptr);
        // The record is built by hand and passed straight to the procedure, so the layer check
        // under test is the procedure's own. Layers 0 to 9 have colours; 10 is the first one past
        // them.
        FramePaint paint = {0, 0, {0, 0, 1, 1}, 10, nullptr};
        const FrameMsg msg = {f, FRAME_MSG_PAINT, nullptr, 0, 0, 0};
        FrameLayerColorProc(&msg, reinterpret_cast<uptr>(&paint), 0);
    };
    EXPECT_EXIT(paintLayer10(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("layer above 9"), std::string::npos);
}

// ---- Generic handlers -------------------------------------------------------------------------------

struct Counted {
    u32 frame;
    static inline u32 live = 0;
    Counted() { ++live; }
    ~Counted() { --live; }
};

u32 ObjectProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            FrameClassStyleTopLevel(value);
            FrameClassStyleUnitMouse(value);
            return 0;
        // The object is stored in the handler's instance slot, where later messages find it. Its
        // memory comes from MEM_ALLOC and not from plain new, so it is released through
        // FrameObjectDestroy.
        case FRAME_MSG_CREATE: {
            auto* object = new (MEM_ALLOC(sizeof(Counted), 0)) Counted;
            object->frame = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(object);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            FrameObjectDestroy<Counted>(msg);
            return 0;
        case FRAME_MSG_MEASURE:
            FrameMeasureFixedHeight32(value);
            return 0;
        // The object and its frame are gone when this call returns, so nothing may be read through
        // msg->instance afterwards.
        case 66:
            FrameObjectDestroyFrame(reinterpret_cast<void*>(*msg->instance));
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

TEST_F(FrMsgTest, GenericHandlersServeAWindowObject) {
    const u32 f = FrameCreate(0, 0, 0, ObjectProc, 0, nullptr);
    // The frame was created with style 0, so both bits come from the answer to the class query.
    EXPECT_EQ(FrameTestStyle(f, FRAME_STYLE_TOP_LEVEL | FRAME_STYLE_UNIT_MOUSE),
              FRAME_STYLE_TOP_LEVEL | FRAME_STYLE_UNIT_MOUSE);
    EXPECT_EQ(Counted::live, 1u);
    float result[2] = {};
    FrameMeasure m = {50, 60, result};
    FrameSendMsg(f, 64, 0, 0);
    // Delivered through the frame's own message record instead of FrameSendMsg, which insists on
    // codes from 64 up. The width of 50 is passed through, while the offered height of 60 is
    // replaced by the fixed 32.
    FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_MEASURE, reinterpret_cast<uptr>(&m), 0);
    EXPECT_EQ(result[0], 50.0f);
    EXPECT_EQ(result[1], 32.0f);
    FrameSendCmd66NoArg(f);  // the object destroys its own frame
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(Counted::live, 0u);
}

}  // namespace
