// Label notices as the frames hear them: hiding and showing the overlays, and a marked view's record.
#include <cstddef>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/Frame/FrApi.h"
#include "bench/FrameBenchScope.h"

namespace {

// The record is eleven pointer-sized words: the priority is word 5, the marked word 8 (from 1).
static_assert(sizeof(AvLabelNotice) == 11 * sizeof(uptr));
// offsetof counts from zero, so word 5 starts four words in and word 8 seven words in.
static_assert(offsetof(AvLabelNotice, priority) == 4 * sizeof(uptr));
static_assert(offsetof(AvLabelNotice, marked) == 7 * sizeof(uptr));

// The defaulted comparison lets a test check a whole vector of notices at once, order included.
// The priority is signed because the expected values are negative.
struct LabelHeard {
    u32 code;
    uptr agentId;
    std::intptr_t priority;
    uptr marked;
    bool operator==(const LabelHeard&) const = default;
};
std::vector<LabelHeard> g_labelHeard;

// The notice lives only for the broadcast: keep what the test checks.
u32 LabelRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    // A removal carries the agent id itself in value, while the other two codes carry a pointer to
    // the record. This test must come before the cast, or an id would be read as an address.
    if (msg->code == AV_MSG_LABEL_REMOVED) {
        g_labelHeard.push_back({msg->code, value, 0, 0});
    } else {
        const auto* n = reinterpret_cast<const AvLabelNotice*>(value);
        g_labelHeard.push_back({msg->code, n->agentId, n->priority, n->marked});
    }
    return 0;
}

const TextWord kName[] = {u'N', 0};

class LabelledView : public AvTestView {
public:
    using AvTestView::AvTestView;
    void GetLabel(AvLabel* outMain, AvLabel* outSecond) override {
        // Either output may be null, so each is checked before it is written.
        if (outMain) *outMain = {kName, 0, 0xFFFFFFFF, 0xFF808080, 0};
        if (outSecond) *outSecond = {kName, 0, 0xFF00FF00, 0, 0};
    }
};

class AvLabels : public AvFramedViewFixture {
protected:
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        const u32 f = FrameCreate(0, 0, 0, LabelRecorder, 0, nullptr);
        for (u32 code : {AV_MSG_LABEL_SHOWN, AV_MSG_LABEL_REMOVED, AV_MSG_LABEL_CHANGED}) FrameSubscribe(f, code);
        // The vector outlives a test, so it is emptied last, after the fixture and the
        // subscriptions are in place.
        g_labelHeard.clear();
    }
    // Swapping hands over what was heard since the previous call and leaves the global empty, so
    // each check covers one step only.
    static std::vector<LabelHeard> Take() {
        std::vector<LabelHeard> h;
        h.swap(g_labelHeard);
        return h;
    }
};

constexpr u32 SHOWN = AV_MSG_LABEL_SHOWN, REMOVED = AV_MSG_LABEL_REMOVED, CHANGED = AV_MSG_LABEL_CHANGED;

}  // namespace

TEST_F(AvLabels, HidingOverlaysRemovesEachLabelAndTheOutermostShowBringsThemBack) {
    AddView<LabelledView>(1, 100, 100);
    AddView<LabelledView>(2, 200, 100);
    AddView<LabelledView>(3, 300, 100, AV_VIEW_ITEM);  // outside the mask: never labelled
    AvManagerSetLabelMaskA(AV_VIEW_GADGET);
    const std::vector<LabelHeard> shown = {{SHOWN, 1, -6, 0}, {SHOWN, 2, -6, 0}};
    EXPECT_EQ(Take(), shown);

    AvManagerOverlaysHide();
    EXPECT_EQ(Take(), (std::vector<LabelHeard>{{REMOVED, 1, 0, 0}, {REMOVED, 2, 0, 0}}));
    // The second hide makes the depth 2 and the first show brings it back to 1, so neither sends a
    // notice. Only the return to 0 shows the labels again.
    AvManagerOverlaysHide();  // nested
    AvManagerOverlaysShow();
    EXPECT_TRUE(Take().empty());
    AvManagerOverlaysShow();  // the outermost
    EXPECT_EQ(Take(), shown);
}

TEST_F(AvLabels, AMarkedViewsRecordHasItsPriorityAndMark) {
    LabelledView* v = AddView<LabelledView>(1, 100, 100);
    AvManagerSetLabelMaskA(AV_VIEW_GADGET);
    // Drops the SHOWN notice that the mask caused, so the next check sees only the change.
    Take();
    v->SetMarked(true);
    // Marking lifts the priority from -6 to -4 and sets the mark word to 256. It arrives as one
    // CHANGED notice, not as a removal followed by a new label.
    EXPECT_EQ(Take(), (std::vector<LabelHeard>{{CHANGED, 1, -4, 256}}));
    v->SetMarked(false);
    EXPECT_EQ(Take(), (std::vector<LabelHeard>{{CHANGED, 1, -6, 0}}));
}
