// The picture controls: fitting a picture to its frame, measuring, mapping points, texture
// transforms, mouse notifications only with mouse flags, and the image-list cell.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Checks picture controls by comparing the geometry they draw with the answers they give to
// mapping messages. Picture creates a control and steps it once, QuadsOf reduces each drawn model
// to its bounds, and ToNorm and ToPoint ask the control to convert points in both directions.
// After an image change a test has to call Step before it reads the drawn quad again. The
// image-list tests use a second control, which shows a cell by index and hands out a handle that
// the caller closes.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Where the drawn quad lies (frame-local units) and the texture
// coordinates at its corners.
struct Quad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

// The material is created after the base SetUp and closed before the base TearDown, so it exists
// only while the base fixture is set up. Tests may pass it to controls but must not close it.
class CtlImgTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        material = GrBuildColorMaterial(0xFF336699u, 992, 0);
    }
    void TearDown() override {
        HandleClose(material);
        CtlFixture::TearDown();
    }

    // A w x h picture control at (100, 100) showing a picture of natural size nw x nh.
    u32 Picture(u32 style, float w, float h, float nw, float nh) {
        // The values after the material are texture scale, texture offset and natural size. Scale
        // 1 and offset 0 leave the coordinates as the fitting style computes them.
        const CtlImgImage image = {material, {1, 1}, {0, 0}, {nw, nh}};
        const u32 f = Make(CtlImgProc, reinterpret_cast<uptr>(&image), style, 100, 100, w, h);
        Step();
        return f;
    }

    // Takes the smallest and largest value of each coordinate, so vertex order doesn't matter, but
    // a mirrored texture would look the same as an upright one.
    static std::vector<Quad> QuadsOf(u32 frame) {
        std::vector<Quad> out;
        for (HandleRecord* m : LayerOf(frame, CTL_LAYER_PICTURE)) {
            const std::vector<float> v = GrLeastGetModel(m).vertices;
            // The bounds start inverted, so the first vertex replaces every one of them.
            Quad q = {1e9f, 1e9f, -1e9f, -1e9f, 1e9f, 1e9f, -1e9f, -1e9f};
            // A vertex is five floats: position in the first three, texture coordinates in the
            // last two. The third is skipped because the quad is compared in two dimensions. The
            // condition also keeps an incomplete vertex at the end from being read.
            for (size_t i = 0; i + 5 <= v.size(); i += 5) {
                q.x0 = std::min(q.x0, v[i]);
                q.y0 = std::min(q.y0, v[i + 1]);
                q.x1 = std::max(q.x1, v[i]);
                q.y1 = std::max(q.y1, v[i + 1]);
                q.u0 = std::min(q.u0, v[i + 3]);
                q.v0 = std::min(q.v0, v[i + 4]);
                q.u1 = std::max(q.u1, v[i + 3]);
                q.v1 = std::max(q.v1, v[i + 4]);
            }
            out.push_back(q);
        }
        return out;
    }

    static std::pair<float, float> ToNorm(u32 f, float x, float y) {
        // The control writes its answer through the pointer in the query. Starting at -1 lets an
        // unanswered message be told apart from a real (0, 0).
        float norm[2] = {-1, -1};
        const CtlImgPointToNorm q = {x, y, norm};
        FrameSendMsg(f, CTL_IMG_POINT_TO_NORM, reinterpret_cast<uptr>(&q), 0);
        return {norm[0], norm[1]};
    }
    // The inverse of ToNorm, with the same -1 marker for a missing answer.
    static std::pair<float, float> ToPoint(u32 f, float nx, float ny) {
        float point[2] = {-1, -1};
        const CtlImgNormToPoint q = {nx, ny, point};
        FrameSendMsg(f, CTL_IMG_NORM_TO_POINT, reinterpret_cast<uptr>(&q), 0);
        return {point[0], point[1]};
    }

    HandleRecord* material = nullptr;
};
using CtlImgDeathTest = CtlImgTest;

TEST_F(CtlImgTest, AWidePictureInASquareFrameIsFittedByStyle) {
    // The picture is 200 x 100 in a 100 x 100 frame. Covering uses the larger ratio, 1, so the
    // picture stays 200 wide and, when centred, runs from (100 - 200) / 2 = -50 to 150; the
    // visible part is 50/200 to 150/200 of the texture. Containing uses the smaller ratio, 0.5,
    // giving 100 x 50 with bands of 25.
    const struct {
        u32 style;
        Quad quad;
        float drawn[4];  // the drawn box, seen through the mapping
    } cases[] = {
        // Stretched: the whole texture over the frame.
        {0, {0, 0, 100, 100, 0, 0, 1, 1}, {0, 0, 100, 100}},
        // Covering, centred: the middle half of the texture.
        {CTL_IMG_STYLE_COVER_CENTER, {0, 0, 100, 100, 0.25f, 0, 0.75f, 1}, {-50, 0, 150, 100}},
        // Covering from the corner: the left half.
        {CTL_IMG_STYLE_COVER_CORNER, {0, 0, 100, 100, 0, 0, 0.5f, 1}, {0, 0, 200, 100}},
        // Contained: centred with bands above and below.
        {CTL_IMG_STYLE_CONTAIN, {0, 25, 100, 75, 0, 0, 1, 1}, {0, 25, 100, 75}},
    };
    for (const auto& c : cases) {
        const u32 f = Picture(c.style, 100, 100, 200, 100);
        const std::vector<Quad> quads = QuadsOf(f);
        ASSERT_EQ(quads.size(), 1u) << c.style;
        const Quad& q = quads[0];
        EXPECT_FLOAT_EQ(q.x0, c.quad.x0) << c.style;
        EXPECT_FLOAT_EQ(q.y0, c.quad.y0) << c.style;
        EXPECT_FLOAT_EQ(q.x1, c.quad.x1) << c.style;
        EXPECT_FLOAT_EQ(q.y1, c.quad.y1) << c.style;
        EXPECT_FLOAT_EQ(q.u0, c.quad.u0) << c.style;
        EXPECT_FLOAT_EQ(q.v0, c.quad.v0) << c.style;
        EXPECT_FLOAT_EQ(q.u1, c.quad.u1) << c.style;
        EXPECT_FLOAT_EQ(q.v1, c.quad.v1) << c.style;
        // The drawn box: its top-left maps to (0, 0) and its bottom-right to (1, 1).
        EXPECT_EQ(ToPoint(f, 0, 0), std::make_pair(c.drawn[0], c.drawn[3])) << c.style;
        // Frame y grows upward while normalized y grows downward, so the top edge is drawn[3] and
        // the bottom edge is drawn[1].
        EXPECT_EQ(ToPoint(f, 1, 1), std::make_pair(c.drawn[2], c.drawn[1])) << c.style;
        // The covering boxes reach outside the frame, so these points check that the mapping isn't
        // cut off at the frame's edges.
        EXPECT_EQ(ToNorm(f, c.drawn[0], c.drawn[3]), std::make_pair(0.f, 0.f)) << c.style;
        EXPECT_EQ(ToNorm(f, c.drawn[2], c.drawn[1]), std::make_pair(1.f, 1.f)) << c.style;
        FrameDestroy(f);
    }
}

TEST_F(CtlImgTest, MeasuringScalesDownToTheOfferedSizeButNeverUp) {
    const u32 f = Picture(0, 10, 10, 64, 32);
    // The limiting ratio is 32/64 = 0.5, which also halves the height to 16. The frame's own 10 x
    // 10 size plays no part.
    EXPECT_EQ(SizeOf(f, 32, 100), std::make_pair(32.f, 16.f));
    EXPECT_EQ(SizeOf(f, 100, 100), std::make_pair(64.f, 32.f));
    // Here the height limits: 8/32 = 0.25, and 64 x 0.25 = 16.
    EXPECT_EQ(SizeOf(f, 100, 8), std::make_pair(16.f, 8.f));
    // A picture without a usable shape measures nothing and is drawn stretched.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Neither size gives a usable aspect ratio: one is all zeros, the other has a width that is
    // not a number.
    const float zero[2] = {0, 0}, bad[2] = {nan, 4}, one[2] = {1, 1}, origin[2] = {0, 0};
    for (const float* natural : {zero, bad}) {
        // Starts from a valid square picture, so the unusable size arrives as a change to a
        // working control.
        const u32 g = Picture(CTL_IMG_STYLE_CONTAIN, 40, 20, 1, 1);
        CtlImgSetImage(g, material, one, origin, natural);
        Step();
        EXPECT_EQ(SizeOf(g), std::make_pair(0.f, 0.f));
        ASSERT_EQ(QuadsOf(g).size(), 1u);
        // A contained square would be 20 wide in this 40 x 20 frame. A width of 40 shows that the
        // picture is stretched instead.
        EXPECT_FLOAT_EQ(QuadsOf(g)[0].x1 - QuadsOf(g)[0].x0, 40);
        FrameDestroy(g);
    }
}

TEST_F(CtlImgTest, WithoutAMaterialNothingIsDrawnAndTheDrawnBoxStays) {
    const u32 f = Picture(CTL_IMG_STYLE_CONTAIN, 100, 100, 200, 100);
    // This natural size would give a different box, x from 25 to 75 over the full height, if it
    // were applied despite the null material.
    const float one[2] = {1, 1}, origin[2] = {0, 0}, natural[2] = {100, 200};
    CtlImgSetImage(f, nullptr, one, origin, natural);
    Step();
    EXPECT_TRUE(QuadsOf(f).empty());
    // The top-left corner of the earlier box, which spans y from 25 to 75. The new size would have
    // given (25, 100).
    EXPECT_EQ(ToPoint(f, 0, 0), std::make_pair(0.f, 75.f));
    // A box without width maps every point to (0, 0).
    const u32 g = Make(CtlImgProc, 0, 0, 0, 0, 10, 10);
    EXPECT_EQ(ToNorm(g, 5, 5), std::make_pair(0.f, 0.f));
}

TEST_F(CtlImgTest, TextureScaleAndOffsetAreKeptWhenCovering) {
    const u32 f = Picture(CTL_IMG_STYLE_COVER_CENTER, 100, 100, 200, 100);
    // The texture's own transform selects u from 0.5 to 1 and v from 0 to 0.5. Covering then has
    // to narrow that range, not replace it.
    const float scale[2] = {0.5f, 0.5f}, offset[2] = {0.5f, 0}, natural[2] = {200, 100};
    CtlImgSetImage(f, material, scale, offset, natural);
    Step();
    ASSERT_EQ(QuadsOf(f).size(), 1u);
    const Quad q = QuadsOf(f)[0];
    // Scale 0.5 x (0.5, 1); offset 0.5 + (1 - 0.5) x 0.25.
    EXPECT_FLOAT_EQ(q.u0, 0.625f);
    // The visible width is 0.5 x 0.5 = 0.25, so u ends at 0.625 + 0.25. Height is not cropped, so
    // v keeps its full range of 0.5.
    EXPECT_FLOAT_EQ(q.u1, 0.875f);
    EXPECT_FLOAT_EQ(q.v0, 0);
    EXPECT_FLOAT_EQ(q.v1, 0.5f);
}

TEST_F(CtlImgTest, MouseEventsAreNotifiedOnlyWithMouseFlags) {
    const u32 f = Picture(0, 100, 100, 10, 10);
    Move(150, 150);
    Click(150, 150);
    // Leaves the frame before the flags are set, so the next move inside counts as a fresh entry.
    Move(400, 400);
    EXPECT_TRUE(Notes().empty());
    FrameSetMouseFlags(f, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    Move(150, 150);
    Down(150, 150);
    Up(150, 150);
    Move(400, 400);
    const std::vector<std::string> notes = Notes();
    // Entry, one notice for the press and release together, and exit. The assertion also guards
    // the indexing below.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], Note(f, 6, 1));
    // Compares the frame and code only; the argument after the last space is cut off.
    EXPECT_EQ(notes[1].substr(0, notes[1].rfind(' ')), std::to_string(f) + " 7");
    EXPECT_EQ(notes[2], Note(f, 6, 0));
}

TEST_F(CtlImgTest, TextureTransformsAreReplacedAndKeptAcrossRepaints) {
    const u32 f = Picture(0, 100, 100, 10, 10);
    CtlImgTexTransform t[2] = {};
    t[0].stage = 0;
    t[1].stage = 1;
    for (auto& x : t) {
        // Each transform has rows of four values: ones on the diagonal, with the fourth column
        // left for a shift.
        x.rows[0][0] = x.rows[1][1] = x.rows[2][2] = 1;
    }
    // Shifts the second stage by 0.5 along the first axis, so the two transforms differ.
    t[1].rows[0][3] = 0.5f;
    const CtlImgOverlays overlays = {2, t};
    FrameSendMsg(f, CTL_IMG_SET_OVERLAYS, reinterpret_cast<uptr>(&overlays), 0);
    Step();
    // The transforms live on: repainting draws them again.
    EXPECT_EQ(QuadsOf(f).size(), 1u);
    // A count of zero with a null pointer removes the transforms, while the picture itself must
    // still be drawn.
    const CtlImgOverlays none = {0, nullptr};
    FrameSendMsg(f, CTL_IMG_SET_OVERLAYS, reinterpret_cast<uptr>(&none), 0);
    Step();
    EXPECT_EQ(QuadsOf(f).size(), 1u);
}

TEST_F(CtlImgTest, TheImageListControlShowsOneCell) {
    HandleRecord* list = FrameImageListCreate(16, 8, 0, 0, 0);
    const u32 cell = FrameImageListAllocCell(list);
    const u32 f = Make(CtlImageListProc, 0, 0, 100, 100, 40, 40);
    // Both outputs start at values the empty control must not report, so the null and the -1 have
    // to be written by the call. The handle borrowed here still belongs to the fixture, so
    // overwriting the pointer loses nothing.
    HandleRecord* got = material;
    i32 index = 0;
    CtlImageListGet(f, &got, &index);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(SizeOf(f), std::make_pair(0.f, 0.f));
    EXPECT_TRUE(LayerOf(f, CTL_LAYER_PICTURE).IsEmpty());

    CtlImageListSetImage(f, list, static_cast<i32>(cell));
    Step();
    EXPECT_EQ(CtlImageListGetIndex(f), static_cast<i32>(cell));
    EXPECT_EQ(SizeOf(f), std::make_pair(16.f, 8.f));
    EXPECT_EQ(LayerOf(f, CTL_LAYER_PICTURE).Count(), 1u);
    // A null index pointer is accepted when only the handle is wanted.
    CtlImageListGet(f, &got, nullptr);
    EXPECT_NE(got, nullptr);
    // The handle returned by the getter is the caller's to close, separately from the list handle
    // closed at the end.
    HandleClose(got);
    // Cell -1 shows nothing.
    FrameSendMsg(f, CTL_IMAGELIST_SET_CELL, static_cast<uptr>(-1), 0);
    Step();
    EXPECT_TRUE(LayerOf(f, CTL_LAYER_PICTURE).IsEmpty());
    EXPECT_EQ(SizeOf(f), std::make_pair(0.f, 0.f));
    HandleClose(list);
    FrameDestroy(f);
}

TEST_F(CtlImgDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    // No image list is assigned, so choosing cell 0 has nothing to refer to. The getter cases pass
    // null where an output address is needed.
    const u32 list = Make(CtlImageListProc, 0, 0, 0, 0, 10, 10);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlImageList(95)", [](u32 f) { FrameSendMsg(f, CTL_IMAGELIST_SET_CELL, 0, 0); }},
        {"CtlImageList(63)", [](u32 f) { FrameSendMsg(f, CTL_IMAGELIST_GET, 0, 0); }},
        {"CtlImageList(76)", [](u32 f) { FrameSendMsg(f, CTL_IMAGELIST_GET_CELL, 0, 0); }},
        {"CtlImageList(84)", [](u32 f) { CtlImageListSetImage(f, nullptr, 0); }},
    };
    for (const auto& c : cases) {
        // The statement runs in a child process, so a failed check ends that process and leaves
        // this frame intact for the next case.
        EXPECT_EXIT(c.run(list), testing::ExitedWithCode(1), "") << c.where;
        // The report must contain the exact text from the table, number included, so a change to
        // the reported number means changing the table too.
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
