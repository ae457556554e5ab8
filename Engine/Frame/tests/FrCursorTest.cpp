// Cursors: standard kinds, own cursors, the image cache, the device cursor and the drawn arrow, and
// the cursor frame.
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/tests/FrInputTestSupport.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

namespace {

using Lines = std::vector<std::string>;

// The device shows cursors itself when its adapter says so.
class FrDeviceCursorTest : public FrInputFixture {
protected:
    void BeforeStart() override { GrRecordSetAdapters(GR_API_DX9, {{u"adapter", 0x10, 0, {}}}); }
    // The cursor is shown and one step is run before the test body, so its first command is
    // already recorded; tests that compare commands first call Commands to drop it.
    void SetUp() override {
        FrInputFixture::SetUp();
        FrameShowCursor(1);  // the fixture hides it
        Step();
    }
    // The cursor commands since the last call: texture id (or "none") and hot spot.
    Lines Commands() {
        Lines out;
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_CURSOR)) {
            const u32 texture = r.U32(GR_CURSOR_OFS_TEXTURE);
            out.push_back((texture == 0xFFFFFFFFu ? std::string("none") : std::string("texture")) + " " +
                          std::to_string(r.U32(GR_CURSOR_OFS_X)) + " " +
                          std::to_string(r.U32(GR_CURSOR_OFS_Y)));
        }
        GrRecordClear();
        return out;
    }
};

class FrDrawnCursorTest : public FrInputFixture {};

TEST_F(FrDeviceCursorTest, TheDeviceGetsTheCursorOncePerChange) {
    Commands();
    // Two steps with nothing changed must send no command at all.
    Step();
    Step();
    EXPECT_TRUE(Commands().empty());
    const u32 f = Make(100, 100, 100, 100);
    const u32 hot[2] = {3, 4};
    FrameSetCursorImage(f, u"hand.tga", hot);
    Move(150, 150);
    Step();
    EXPECT_EQ(Commands(), (Lines{"texture 3 4"}));
    // Back over no frame, the default cursor with hot spot 0, 0 returns. Its command is expected
    // without a further Step.
    Move(1000, 1000);
    EXPECT_EQ(Commands(), (Lines{"texture 0 0"}));
}

TEST_F(FrDeviceCursorTest, HidingTwiceAndShowingOnceStaysHidden) {
    Commands();
    // Hides are counted: two hides and one show leave one hide open, so the step sends a single
    // command for no cursor. The second show below closes the last one.
    FrameShowCursor(0);
    FrameShowCursor(0);
    FrameShowCursor(1);
    Step();
    EXPECT_EQ(Commands(), (Lines{"none 0 0"}));
    FrameShowCursor(1);
    Step();
    EXPECT_EQ(Commands(), (Lines{"texture 0 0"}));
}

TEST_F(FrDeviceCursorTest, ANewDefaultImageShowsAtTheNextRenderStepOverAFrameWithoutItsOwn) {
    const u32 f = Make(100, 100, 100, 100);
    Move(150, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), f);
    Commands();
    const u32 hot[2] = {7, 8};
    FrameSetDefaultCursor(0, u"pointer.tga", hot);
    // The new image is only noted by the call; the command goes out with the next step, even
    // though the mouse has not moved.
    EXPECT_TRUE(Commands().empty());
    Step();
    EXPECT_EQ(Commands(), (Lines{"texture 7 8"}));
    // Setting another kind leaves kind 0 alone.
    const u32 other[2] = {1, 1};
    FrameSetDefaultCursor(2, u"resize.tga", other);
    Step();
    EXPECT_TRUE(Commands().empty());
    EXPECT_NE(GrTextureFromHandle(FrCursorStandardForTest(0)->texture),
              GrTextureFromHandle(FrCursorStandardForTest(2)->texture));
}

TEST_F(FrDeviceCursorTest, OneImageNameInTwoCasesLoadsOneTexture) {
    const u32 a = Make(100, 100, 100, 100);
    const u32 b = Make(300, 100, 100, 100);
    // Counted before either name is used: the two spellings may add just one live texture, so the
    // image cache must ignore case.
    const u32 before = GrTextureGetLiveCount();
    FrameSetCursorByName(a, u"Hand.TGA");
    FrameSetCursorByName(b, u"hand.tga");
    EXPECT_EQ(GrTextureGetLiveCount(), before + 1);
    FrameClearCursor(a);
    EXPECT_EQ(FrameFromId(a)->input.cursor, nullptr);
}

TEST_F(FrDrawnCursorTest, WithoutADeviceCursorTheArrowIsDrawnAfterTheInterfaceWithItsTipOnTheMouse) {
    // A frame whose base procedure paints a plain quad in its layers.
    const u32 f = FrameCreate(0, 0, 0, FrameLayerColorProc, 0, nullptr);
    const float pos[2] = {100, 100}, size[2] = {100, 100};
    FrameSetRect(f, pos, size);
    Move(300, 400);
    EXPECT_EQ(FrCursorModelForTest(), nullptr);  // hidden by the fixture
    FrameShowCursor(1);
    // Cleared just before the step, so the batches read below are those of one step, with the
    // frame's quads and the arrow among them.
    GrRecordClear();
    Step();
    ASSERT_NE(FrCursorModelForTest(), nullptr);
    const FrameRect r = FrCursorModelRect();
    // The centre of the hot-spot pixel (0, 0), the tip, sits on the mouse point.
    EXPECT_FLOAT_EQ(r.left + 0.5f, 300);
    EXPECT_FLOAT_EQ(r.top - 0.5f, 400);
    EXPECT_FLOAT_EQ(r.right - r.left, 32);
    const std::vector<GrRecorded> batches = GrRecordOfOpcode(GR_CMD_DRAW_BATCH);
    ASSERT_FALSE(batches.empty());
    const std::vector<GrRecorded> last = GrRecordBatchRecords(batches.back());
    ASSERT_FALSE(last.empty());
    // The last model of the last batch must be the arrow, otherwise parts of the interface would
    // be drawn over it.
    EXPECT_EQ(last.back().U32(GR_DRAW_OFS_MODEL), GrModelGetPart(FrCursorModelForTest(), 0)->modelId);
}

TEST_F(FrDrawnCursorTest, TheCursorFrameFollowsTheMouseAndTakesNoMouse) {
    const float size[2] = {40, 40}, hot[2] = {10, 5};
    const u32 id = FrameCreateCursorFrame(0, FrInputTestProc, 0, size, hot);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(FrCursorIsCursorFrame(FrameFromId(id)));
    Move(500, 500);
    Step();
    const FrameRect r = FrameGetFrameRect(id);
    // The hot spot is measured from the left bottom corner: 500 - 10 = 490 and 500 - 5 = 495.
    EXPECT_NEAR(r.left, 490, 0.01);
    EXPECT_NEAR(r.bottom, 495, 0.01);
    // The frame covers the mouse point, yet it must not be reported as the frame under the mouse;
    // otherwise it would hide whatever lies below it from the input.
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    FrameDestroyCursorFrame();
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(FrDrawnCursorTest, TheGroupFiveWordIsKeptAndChangesNothing) {
    Queue(5, {1});
    Step();
    EXPECT_EQ(FrCursorGroupWordForTest(), 1u);
}

using FrCursorDeathTest = FrDrawnCursorTest;

TEST_F(FrCursorDeathTest, ASecondCursorFrameIsAFailedCheck) {
    ExeTestDeathStyle();
    const float size[2] = {40, 40}, hot[2] = {0, 0};
    // Created outside the death checks. Each checked statement runs in a child process, so this
    // frame exists for both of them and neither affects the other.
    FrameCreateCursorFrame(0, FrInputTestProc, 0, size, hot);
    EXPECT_DEATH(FrameCreateCursorFrame(0, FrInputTestProc, 0, size, hot), "");
    EXPECT_DEATH(FrameSetCursor(FrameGetChild(0, FRAME_CHILD_CURSOR), 6), "");
}

}  // namespace
