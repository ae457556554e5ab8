// The shared list-entry looks and layout on the headless frame system: which colour the text takes,
// what the highlight is told, and where the three children land in an entry.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Vendor/VnAcctNameSet.h"

namespace {

std::vector<std::pair<u32, uptr>> g_highlight;  // control messages the highlight got

u32 HighlightProc(const FrameMsg* msg, uptr value, uptr out) {
    // Lower codes stay out of the record, so the test compares only messages such as the select
    // message, 65.
    if (msg->code >= 64) g_highlight.push_back({msg->code, value});
    return FrameDefaultProc(msg, value, out);
}

// Reports a fixed size of 40 by 10, which gives the layout a known width to take off. The height
// of 10 does not show in the result, since the marker is placed to fill the box's height.
u32 MarkerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrameMeasure*>(value);
        if (m && m->result) {
            m->result[0] = 40;
            m->result[1] = 10;
            return 1;
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Runs the layout under test whenever the frame system lays the entry out, with the content size
// from the message.
u32 EntryProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_LAYOUT) {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        UiListEntryLayout(msg->frameId, l->contentWidth, l->contentHeight);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

struct Place {
    float x, y, w, h;
    // Exact float comparison works here because the expected edges and sizes are small whole
    // numbers.
    bool operator==(const Place&) const = default;
};

class VnListEntryTest : public CtlFixture {
protected:
    // The child ids 0, 1 and 2 are the ones the list-entry functions look up. The layout is
    // invalidated once the children exist, and Step comes before the return so that callers read
    // placed geometry.
    u32 MakeEntry(bool marker) {
        const u32 entry = Make(EntryProc, 0, 0, 0, 0, 200, 32);
        FrameCreate(entry, 0, 0, HighlightProc, 0, nullptr);
        FrameCreate(entry, 0, 1, CtlTextProc, reinterpret_cast<uptr>(TextMake(1)), nullptr);
        if (marker) FrameCreate(entry, 0, 2, MarkerProc, 0, nullptr);
        FrameInvalidateLayout(entry);
        Step();
        return entry;
    }
    static Place At(u32 entry, u32 child) {
        float pos[2], size[2];
        FrameGetGeometry(FrameGetChild(entry, child), pos, size, nullptr, nullptr);
        return {pos[0], pos[1], size[0], size[1]};
    }
    static u32 Color(u32 entry) {
        u32 c = 0;
        FrameSendMsg(FrameGetChild(entry, 1), CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&c));
        return c;
    }
};

TEST_F(VnListEntryTest, NormalAndSelectedSetTheTextColourAndTellTheHighlight) {
    const u32 entry = MakeEntry(false);
    // The record is shared by the whole file, so whatever came in while the entry was made is
    // dropped first.
    g_highlight.clear();
    UiListEntrySetSelected(entry);
    EXPECT_EQ(Color(entry), 0xFFFFEAB8u);
    UiListEntrySetNormal(entry);
    EXPECT_EQ(Color(entry), 0xFFF0F0F0u);
    EXPECT_EQ(g_highlight, (std::vector<std::pair<u32, uptr>>{{65, 1}, {65, 0}}));
    FrameDestroy(entry);
}

TEST_F(VnListEntryTest, TheMarkerTakesTheRightAndTheTextTheRest) {
    const struct {
        bool marker;
        // Without a marker the width is 200 less 4 on each side, 192; with one, 40 and the gap of
        // 2 also go, leaving 150.
        Place text;
    } cases[] = {{true, {4, 4, 150, 24}}, {false, {4, 4, 192, 24}}};
    for (const auto& c : cases) {
        const u32 entry = MakeEntry(c.marker);
        EXPECT_EQ(At(entry, 0), (Place{0, 2, 200, 28}));
        EXPECT_EQ(At(entry, 1), c.text) << c.marker;
        if (c.marker) {
            // The right edge is 200 - 4 = 196, so a 40 wide marker starts at 156.
            EXPECT_EQ(At(entry, 2), (Place{156, 4, 40, 24}));
        }
        FrameDestroy(entry);
    }
}

}  // namespace
