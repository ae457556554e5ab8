// The shell's art helpers: which art, cell and rectangle each one draws, the panel's insets, and the
// loading band's geometry. No art file exists here: everything draws without its pictures.
#include <cmath>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the paint procedure below draws when its frame repaints.
struct ArtPaintOrder {
    enum { NONE, SELECTION, HEADER, BAND } what = NONE;
    // The bit of the repaint mask to answer and the layer the art goes into. Both must be the same
    // layer, so a repaint of other layers draws nothing.
    u32 layer = 0;
    u32 selected = 0, hovered = 0;
};
// Set by a test before it calls Repaint and read while the frame paints. SetUp puts it back to
// NONE, so an order does not leak into the next test's first paint.
ArtPaintOrder g_artOrder;

// Draws what g_artOrder asks for, from inside the repaint message, and passes each message on to
// the default procedure, the repaint included. The selection frame takes the content rectangle;
// the header and the band take only its width and height.
u32 ArtPainterProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        const float size[2] = {m->contentWidth, m->contentHeight};
        if (m->mask & (1u << g_artOrder.layer)) {
            if (g_artOrder.what == ArtPaintOrder::SELECTION)
                UiArtDrawSelectionFrame(msg->frameId, &m->content, g_artOrder.layer, g_artOrder.selected,
                                        g_artOrder.hovered, nullptr);
            if (g_artOrder.what == ArtPaintOrder::HEADER)
                UiArtDrawHeaderBand(msg->frameId, size, g_artOrder.layer);
            if (g_artOrder.what == ArtPaintOrder::BAND)
                UiArtBuildLoadingBand(msg->frameId, size, g_artOrder.layer);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

class UiArtTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // Recording stays on for the whole test, because the expectations read the recorded art
        // calls and not pixels.
        UiSkinArtRecord(true);
        g_artOrder = {};
    }
    void TearDown() override {
        UiSkinArtRecord(false);
        // Takes up to eight selection calls and drops them, so that what a selection test left
        // behind is not carried on. It happens while the fixture's frame system still stands.
        UiArtSelectionCall drop[8];
        u32 n = 0;
        UiArtTakeSelectionCalls(drop, 8, &n);
        CtlFixture::TearDown();
    }
    // Forces one paint of the frame and returns only its own art. The content is cleared first so
    // that the step has something to repaint, and the first take throws away the records of
    // earlier paints. Other frames may paint in the same step, so the records are filtered by
    // frame.
    std::vector<UiSkinArtSeen> Repaint(u32 frame) {
        FrameClearContent(frame);
        UiSkinArtTake();
        Step();
        std::vector<UiSkinArtSeen> out;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.frame == frame) out.push_back(s);
        return out;
    }
    // The order is left, bottom, right, top, with y growing upwards. Each expected rectangle and
    // inset list below is written in this order.
    static std::vector<float> Vec(const FrameRect& r) { return {r.left, r.bottom, r.right, r.top}; }
};

TEST_F(UiArtTest, SelectionFrameArtFollowsItsFlagsAroundTheGrownRectangle) {
    const u32 f = Make(ArtPainterProc, 0, 0, 100, 100, 200, 30);
    const struct {
        u32 selected, hovered;
        u32 art;  // 0: nothing drawn
    } cases[] = {{0, 1, 122679}, {1, 0, 122681}, {1, 1, 122683}, {0, 0, 0}, {7, 9, 122683}};
    for (const auto& c : cases) {
        g_artOrder = {ArtPaintOrder::SELECTION, 5, c.selected, c.hovered};
        const std::vector<UiSkinArtSeen> seen = Repaint(f);
        if (!c.art) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << c.selected << c.hovered;
        EXPECT_EQ(seen[0].kind, UI_ART_NINE_SLICE);
        EXPECT_EQ(seen[0].fileId, c.art);
        EXPECT_EQ(std::vector<float>({seen[0].texSize[0], seen[0].texSize[1]}), std::vector<float>({16, 16}));
        EXPECT_EQ(seen[0].layer, 5u);
        // The frame is 200 by 30 and the art reaches 2 beyond each side: from -2 to 200 + 2 = 202
        // across, and from -2 to 30 + 2 = 32 upwards.
        EXPECT_EQ(Vec(seen[0].rect), (std::vector<float>{-2, -2, 202, 32}));
    }
}

TEST_F(UiArtTest, WindowButtonsShowTheirOddCellOnlyWhilePressed) {
    const struct {
        u32 style;
        i32 idle;
    } buttons[] = {{0x8000, 0}, {0x408000, 2}, {0x208000, 4}};
    float x = 100;
    for (const auto& b : buttons) {
        const u32 f = Make(UiArtWindowButtonProc, 0, b.style, x, 100, 21, 21);
        EXPECT_EQ(Vec(FrameGetInsets(f)), (std::vector<float>{0, 0, 0, 0}));
        Move(900, 900);
        const UiSkinArtSeen idle = Repaint(f).at(0);
        EXPECT_EQ(idle.kind, UI_ART_CELL);
        EXPECT_EQ(idle.fileId, 143762u);
        EXPECT_EQ(idle.cell, b.idle);
        Move(x + 10, 110);
        EXPECT_EQ(Repaint(f).at(0).cell, b.idle);  // hovering is not pressing
        Down(x + 10, 110);
        EXPECT_EQ(Repaint(f).at(0).cell, b.idle + 1);
        Move(900, 900);  // held, but dragged off
        EXPECT_EQ(Repaint(f).at(0).cell, b.idle);
        Move(x + 10, 110);
        EXPECT_EQ(Repaint(f).at(0).cell, b.idle + 1);
        Up(x + 10, 110);
        EXPECT_EQ(Repaint(f).at(0).cell, b.idle);
        // The buttons are 21 wide and stay alive, so a stride of 40 keeps the pointer positions of
        // one button clear of its neighbours.
        x += 40;
    }
}

TEST_F(UiArtTest, ToggleCellByStateAndItsSize) {
    const u32 t = Make(UiArtToggleProc, 0, CTL_BTN_STYLE_TOGGLE, 100, 100, 32, 16);
    EXPECT_EQ(SizeOf(t), std::make_pair(32.0f, 16.0f));
    EXPECT_EQ(Vec(FrameGetInsets(t)), (std::vector<float>{0, 0, 0, 0}));
    Move(900, 900);
    const UiSkinArtSeen idle = Repaint(t).at(0);
    EXPECT_EQ(idle.fileId, 151338u);
    EXPECT_EQ(idle.cell, 0);
    // The pointer lies inside the frame, which spans 100 to 132 across and 100 to 116 upwards.
    // Unlike the window buttons, hovering alone changes the cell here.
    Move(110, 108);
    EXPECT_EQ(Repaint(t).at(0).cell, 1);
    // The pointer leaves first, so that cell 1 in the next check comes from the checked state and
    // not from hovering.
    Move(900, 900);
    CtlBtnSetChecked(t, 1);
    EXPECT_EQ(Repaint(t).at(0).cell, 1);
    FrameEnable(t, 0);
    EXPECT_EQ(Repaint(t).at(0).cell, 2);  // disabled wins over checked
}

TEST_F(UiArtTest, PanelDrawsItsNineSliceAndAnswersItsInsets) {
    const u32 p = Make(UiArtPanelProc, 0, 0, 100, 100, 300, 200);
    // Left 8, top 14, right 16, bottom 10.
    EXPECT_EQ(Vec(FrameGetInsets(p)), (std::vector<float>{8, 10, 16, 14}));
    const std::vector<UiSkinArtSeen> seen = Repaint(p);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].fileId, 164437u);
    EXPECT_EQ(std::vector<float>({seen[0].texSize[0], seen[0].texSize[1]}), std::vector<float>({128, 128}));
    EXPECT_EQ(seen[0].options[0], 7u);
    EXPECT_EQ(seen[0].layer, 0u);
    // Over the whole frame, insets included.
    EXPECT_EQ(Vec(seen[0].rect), (std::vector<float>{-8, -10, 292, 190}));
}

TEST_F(UiArtTest, LinkBulletSitsLeftOfTheFrame) {
    const u32 b = Make(UiArtLinkBulletProc, 0, 0, 100, 100, 120, 20);
    const std::vector<UiSkinArtSeen> seen = Repaint(b);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, UI_ART_IMAGE);
    EXPECT_EQ(seen[0].fileId, 192402u);
    // A 16 by 16 picture whose right edge is at x 0, so it takes no room from the content. It
    // reaches 12 below the origin and 4 above it.
    EXPECT_EQ(Vec(seen[0].rect), (std::vector<float>{-16, -12, 0, 4}));
}

TEST_F(UiArtTest, HeaderBandTilesAcrossTheTop) {
    const u32 f = Make(ArtPainterProc, 0, 0, 100, 100, 500, 300);
    g_artOrder = {ArtPaintOrder::HEADER, 3};
    const std::vector<UiSkinArtSeen> seen = Repaint(f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].fileId, 164426u);
    EXPECT_EQ(seen[0].layer, 3u);
    EXPECT_EQ(std::vector<u32>({seen[0].options[0], seen[0].options[1]}), std::vector<u32>({7, 18}));
    // The band is 64 high and hangs from the top edge: 300 - 64 = 236. It spans the full width of
    // 500.
    EXPECT_EQ(Vec(seen[0].rect), (std::vector<float>{0, 236, 500, 300}));
}

TEST_F(UiArtTest, LoadingBandGeometry) {
    // Checks the whole mesh for one size. The band has four columns of vertices: the outer left
    // edge, the inner edge of the left cap, the inner edge of the right cap and the outer right
    // edge. Both inner edges share one u.
    const auto check = [](float width, float height, float cap, float right, float u) {
        UiArtLoadingBand band;
        const float size[2] = {width, height};
        UiArtLoadingBandGeometry(size, &band);
        const float xs[4] = {0, cap, right, width};
        const float us[4] = {1.0f / 1024, u, u, 0};
        for (u32 c = 0; c < 4; ++c)
            for (u32 top = 0; top < 2; ++top) {
                // Each column holds two vertices of x, y, z, u, v. The even one lies at the
                // frame's full height and the odd one 128 below it, whatever the loop variable is
                // called.
                const float* v = band.vertices[2 * c + top];
                EXPECT_EQ(std::vector<float>(v, v + 5),
                          (std::vector<float>{xs[c], top ? height - 128 : height, 0, us[c],
                                              top ? 255.0f / 256 : 1.0f / 256}))
                    << width << " vertex " << 2 * c + top;
            }
        // Three quads of two triangles each. For a quad starting at vertex a the pattern is a, a +
        // 2, a + 3, then a, a + 3, a + 1, with a = 0, 2 and 4. The quads stay in the list even
        // when the middle one has no width.
        EXPECT_EQ(std::vector<u16>(band.indices, band.indices + 18),
                  (std::vector<u16>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5}));
    };
    check(600, 400, 300, 300, 0.78125f);  // narrower than two caps: half each
    // Wide enough for both caps of 384: the right one starts at 1024 - 384 = 640, which leaves a
    // middle of 256.
    check(1024, 400, 384, 640, 0.75f);
    check(768, 400, 384, 384, 0.75f);  // exactly two caps: no middle
}

TEST_F(UiArtTest, LoadingBandRoundsItsEdgesUpToPixels) {
    UiArtLoadingBand band;
    const float size[2] = {1000.4f, 400.3f};
    UiArtLoadingBandGeometry(size, &band);
    // Vertex 6 is the even vertex of the last column, so its x is the frame's width. The lower
    // edge is rounded after 128 is taken off, not by taking 128 from the rounded height.
    EXPECT_EQ(band.vertices[6][0], FrameCeilToPixel(1000.4f));
    EXPECT_EQ(band.vertices[0][1], FrameCeilToPixel(400.3f));
    EXPECT_EQ(band.vertices[1][1], FrameCeilToPixel(400.3f - 128));
    EXPECT_EQ(band.vertices[4][0], 1000.4f - 384);  // the caps' inner edges as they are
}

TEST_F(UiArtTest, LoadingBandGoesIntoTheFramesLayerWithoutItsArt) {
    const u32 f = Make(ArtPainterProc, 0, 0, 0, 0, 800, 600);
    g_artOrder = {ArtPaintOrder::BAND, 2};
    Repaint(f);
    EXPECT_EQ(LayerOf(f, 2).Count(), 1u);
    Repaint(f);
    EXPECT_EQ(LayerOf(f, 2).Count(), 1u);  // a repaint replaces it
}

TEST_F(UiArtTest, QuadModelCarriesEachTextureSet) {
    const float size[2] = {64, 32};
    // Two sets of four values: u, v, width and height. The second covers u from 0.25 to 0.25 + 0.5
    // = 0.75 and v from 0.5 to 0.5 + 0.25 = 0.75.
    const float sets[8] = {0, 0, 1, 1, 0.25f, 0.5f, 0.5f, 0.25f};
    HandleRecord* geoset = UiArtBuildQuadModel(size, 2, sets);
    ASSERT_NE(geoset, nullptr);
    const CGrGeoset* g = GrGeosetFromHandle(geoset);
    EXPECT_EQ(GrGeosetGetVertexCount(g), 4u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 6u);
    // Seven floats a vertex: the position, then one u and v pair for each of the two sets.
    float v[4][7] = {};
    u16 indices[6] = {};
    u32 vertexCursor = 0, indexCursor = 0;
    // The append runs the coordinates through the texture transform, so an identity on top lets
    // the sets come out unchanged.
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrGeosetAppend(g, v, 769, indices, &vertexCursor, &indexCursor, nullptr, GrTransTop(GR_TRANS_TEXTURE));
    // The corners at y 0 get v plus the height and those at y 32 get v itself, so v runs against
    // y.
    const std::vector<std::vector<float>> want = {
        {0, 0, 0, 0, 1, 0.25f, 0.75f},
        {64, 0, 0, 1, 1, 0.75f, 0.75f},
        {0, 32, 0, 0, 0, 0.25f, 0.5f},
        {64, 32, 0, 1, 0, 0.75f, 0.5f},
    };
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(std::vector<float>(v[c], v[c] + 7), want[c]) << c;
    // The builder hands its geoset to the caller, who has to close it.
    HandleClose(geoset);
}

}  // namespace
