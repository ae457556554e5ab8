// The performance overlay over the recording device: graph records, samples, the layout, labels,
// selection and toggles, and what a frame draws on both back-ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Twin.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/Dx9Twin.h"
#include "Engine/Dx/DxTwinHud.h"
#include "Engine/Dx/tests/Dx8RecordFixture.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/DxHudTestCore.h"

namespace {

using namespace IDx9;
using namespace DxHudTestCore;
namespace Core = Dx9TestCore;

// Reads back the names of the recorded device calls in call order, starting at log index from.
// Together with Args, which picks out one argument, it lets the tests judge drawing by the calls
// made rather than by pixels. The log keeps growing until GxRecordClearLog, so a test that counts
// calls clears it just before the step it measures. The usual path is Make for the device, Sample
// to create a graph record, Present for layout and drawing, then checks on both the log and the
// DxPerfGraph fields.
std::vector<std::string> Names(u32 from = 0) {
    std::vector<std::string> out;
    for (u32 i = from; i < GxRecordLogCount(); ++i) out.push_back(GxRecordLogAt(i).name);
    return out;
}
// Collects one argument from the logged calls of the given name, searching from the start of the
// log. Index 0 is the first parameter after the device, so for CreateTexture 0 is the width, 1 the
// height, 4 the format and 5 the pool. An empty result means the call was not made, which several
// tests rely on.
std::vector<u64> Args(const char* name, u32 arg) {
    std::vector<u64> out;
    for (u32 i = 0; i < GxRecordLogCount(); ++i)
        if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogAt(i).args[arg]);
    return out;
}

// Direct3D 9 fixture. Make must run before Sample or Present, since it creates the device and
// installs the callbacks that describe the graphs.
class DxHudTest : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        // These containers live outside the fixture object and would otherwise carry graphs and
        // reports from one test into the next.
        s_graphs.clear();
        s_held.clear();
        s_reported.clear();
    }
    // A windowed 1024 x 768 device with the overlay on.
    Dx9Device* Make(bool overlay = true) {
        // Entries 10 and 11 are the width and height. They have to be written before Create, which
        // builds the device from the settings.
        Core::S().settings[DX9_PROFILE_WINDOWED][10] = 1024;
        Core::S().settings[DX9_PROFILE_WINDOWED][11] = 768;
        Dx9Device* d = Create();
        // The table is a member, not a local, because its address is handed over here and must
        // stay valid after Make returns.
        m_table = WithGraphs(*Core::Table());
        Dx9DdiSetCallbacks(&m_table);
        if (overlay) {
            EXPECT_EQ(Core::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);
        }
        // Device creation and the overlay command have filled the log; clearing it last lets the
        // tests count from zero.
        GxRecordClearLog();
        return d;
    }
    // No value count goes into SamplesRecord, so the caller must pass as many values as the graph
    // has series. The record vector is a local that lives until the execute call has returned.
    static u32 Sample(u32 id, std::vector<float> values) {
        const std::vector<u8> r = SamplesRecord(id, values.data());
        return Dx9DdiExecute(0, GR_CMD_SIZE_PERF_SAMPLES, r.data());
    }
    static u32 Present() { return Core::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}); }
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper but not the
    // test that called it.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    // Gives null in three cases: no overlay, an id past the end of the array, or an empty slot.
    // The tests can therefore use it both to fetch a graph and to prove that none was made.
    static DxPerfGraph* GraphOf(Dx9Device* d, u32 id) {
        return d->perfOverlay && id < d->perfOverlay->graphs.size() ? d->perfOverlay->graphs[id] : nullptr;
    }
    GrDdiCallbacks m_table{};
};

// The expected coordinates below are worked out for 1024 x 768. If the settings entries stopped
// reaching the device, this case would fail first and explain the others.
TEST_F(DxHudTest, BackBufferIsTheSizeTheLayoutCasesAssume) {
    Dx9Device* d = Make();
    EXPECT_EQ(d->backBufferDesc.Width, 1024u);
    EXPECT_EQ(d->backBufferDesc.Height, 768u);
}

// Both cases still return 0, so a sample with nowhere to go is not an error for the caller.
// Neither one reports a hold or creates a label texture.
TEST_F(DxHudTest, SamplesWithoutAnOverlayOrForAGraphWithoutSeriesDoNothing) {
    Dx9Device* d = Make(false);
    s_graphs[3] = TwoByTwo();
    EXPECT_EQ(Sample(3, {1, 2}), 0u);
    EXPECT_EQ(d->perfOverlay, nullptr);
    EXPECT_TRUE(s_held.empty());

    EXPECT_EQ(Core::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);
    s_graphs[5].series.clear();
    EXPECT_EQ(Sample(5, {}), 0u);
    // The second sample finds slot 5 still empty and goes through the creation path again, which
    // must stay just as harmless as the first time.
    EXPECT_EQ(Sample(5, {}), 0u);
    EXPECT_EQ(GraphOf(d, 5), nullptr);
    // The array grows to id + 1 entries even though no graph was made, so slot 5 exists and holds
    // null.
    EXPECT_EQ(d->perfOverlay->graphs.size(), 6u);
    EXPECT_TRUE(s_held.empty());
    EXPECT_EQ(Args("CreateTexture", 0).size(), 0u);
}

// Creation takes place in two stages. The first sample builds the record and three label textures,
// but the point arrays stay empty until a frame supplies the back buffer size, so samples before
// that are dropped and leave the cursor at 0.
TEST_F(DxHudTest, TheFirstSampleMakesTheRecordAndIsIgnoredUntilTheFirstLayout) {
    Dx9Device* d = Make();
    s_graphs[2] = TwoByTwo();
    EXPECT_EQ(Sample(2, {50, 50}), 0u);
    DxPerfGraph* g = GraphOf(d, 2);
    ASSERT_NE(g, nullptr);
    // The 7 in the hold report is the same value the release commands in other tests pass in front
    // of a graph id; 2 is the id sampled here.
    EXPECT_EQ(s_held, (std::vector<std::vector<u32>>{{0, 7, 2}}));
    EXPECT_EQ(g->seriesCount, 2u);
    EXPECT_EQ(g->toggleCount, 2u);
    EXPECT_EQ(g->toggleMask, 1u);
    EXPECT_EQ(g->cursor, 0u);
    EXPECT_TRUE(g->points[0].empty());
    // Legend (2 labels), toggles (2), title (3): 128 wide, A8R8G8B8, one level, managed.
    EXPECT_EQ(Args("CreateTexture", 1), (std::vector<u64>{32, 32, 64}));
    for (u64 w : Args("CreateTexture", 0)) EXPECT_EQ(w, 128u);
    for (u64 f : Args("CreateTexture", 4)) EXPECT_EQ(f, u64{D3DFMT_A8R8G8B8});
    for (u64 p : Args("CreateTexture", 5)) EXPECT_EQ(p, u64{D3DPOOL_MANAGED});
    EXPECT_EQ(Sample(2, {50, 50}), 0u);
    EXPECT_EQ(g->cursor, 0u);
    EXPECT_EQ(s_held.size(), 1u);

    EXPECT_EQ(Present(), 0u);
    // Ten labels of 16 rows need 160 rows, which round up to 256.
    EXPECT_EQ(Args("CreateTexture", 1).back(), 256u);  // the value labels, on the first layout
    ASSERT_EQ(g->points[0].size(), 416u);
    // With points present the sample is stored: series 0 at 100 lands on the top line, 154, and
    // series 1 at 0 on the bottom line, 614. Both go into point 0, and the shared cursor then
    // moves to 1.
    EXPECT_EQ(Sample(2, {100, 0}), 0u);
    EXPECT_EQ(g->cursor, 1u);
    EXPECT_FLOAT_EQ(g->points[0][0].y, 154.0f);
    EXPECT_FLOAT_EQ(g->points[1][0].y, 614.0f);
}

// Pins the whole geometry. The plot spans x 4 to 836, because (1024 - 192) / 2 gives 416 points
// two pixels apart, and y 154 to 614, which is ten steps of 46. The panels at the right start at x
// 900.
TEST_F(DxHudTest, LayoutAt1024By768) {
    Dx9Device* d = Make();
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    EXPECT_EQ(Present(), 0u);
    DxPerfGraph* g = GraphOf(d, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 1024u);
    EXPECT_EQ(g->height, 768u);
    EXPECT_FLOAT_EQ(g->box[0], 4);
    EXPECT_FLOAT_EQ(g->box[1], 614);
    EXPECT_FLOAT_EQ(g->box[2], 836);
    EXPECT_FLOAT_EQ(g->box[3], 154);
    for (u32 s = 0; s < 2; ++s) {
        ASSERT_EQ(g->points[s].size(), 416u);
        for (u32 j = 0; j < 416; ++j) {
            EXPECT_FLOAT_EQ(g->points[s][j].x, 4.0f + 2 * j);
            // The one sample sent came before the layout and was dropped, so the points still lie
            // on the bottom line where the layout puts them.
            EXPECT_FLOAT_EQ(g->points[s][j].y, 614.0f);
            EXPECT_EQ(g->points[s][j].colour, s_graphs[1].colours[s]);
        }
    }
    // Box edges (8 vertices), then nine grid lines.
    ASSERT_GE(g->lines.size(), 26u);
    for (u32 i = 1; i <= 9; ++i) {
        const DxHudVertex& a = g->lines[8 + 2 * (i - 1)];
        const DxHudVertex& b = g->lines[9 + 2 * (i - 1)];
        EXPECT_NEAR(a.y, 154.0f + 46.0f * i, 1e-3) << i;
        EXPECT_NEAR(b.y, a.y, 1e-6);
        EXPECT_FLOAT_EQ(a.x, 5);
        EXPECT_FLOAT_EQ(b.x, 836);
        EXPECT_EQ(a.colour, 0xFF7F7F7Fu);
    }
    // Value labels: quad a at (837, 146 + 46 a) showing label 9 - a (v from its row of 16 / 256).
    ASSERT_EQ(g->value.quads.size(), 60u);
    // Quads run from top to bottom while the texture rows start with the lowest value, hence the
    // reversed v. Quad 0 starts at 146, half a 16-pixel row above the top line at 154, which
    // centres the label on it. In the six vertices of a quad, index 0 is the top left corner and
    // index 4 the bottom right.
    for (u32 a = 0; a < 10; ++a) {
        const DxHudQuadVertex& tl = g->value.quads[6 * a];
        EXPECT_FLOAT_EQ(tl.x, 837);
        EXPECT_FLOAT_EQ(tl.y, 146.0f + 46 * a);
        EXPECT_FLOAT_EQ(tl.v, (9 - a) * 0.0625f);
        EXPECT_FLOAT_EQ(g->value.quads[6 * a + 4].v, (10 - a) * 0.0625f);
        EXPECT_FLOAT_EQ(g->value.quads[6 * a + 4].x, 837 + 128);
        EXPECT_FLOAT_EQ(g->value.quads[6 * a + 4].y, 146.0f + 46 * a + 16);
    }
    EXPECT_EQ(std::vector<float>(g->legendBox, g->legendBox + 4), (std::vector<float>{900, 154, 1020, 186}));
    // Vertex 6 opens the second legend quad: two pixels inside the box at 900, and one 16-pixel
    // row below its top, 154 + 16 = 170.
    EXPECT_FLOAT_EQ(g->legend.quads[6].x, 902);
    EXPECT_FLOAT_EQ(g->legend.quads[6].y, 170);
    EXPECT_EQ(g->legend.quads[6].colour, 0xFF00FF00u);
    // The toggle box starts 20 below the legend's bottom edge at 186. Its rows are 20 high instead
    // of 16, so two toggles reach 246.
    EXPECT_EQ(std::vector<float>(g->toggleBox, g->toggleBox + 4), (std::vector<float>{900, 206, 1020, 246}));
    // Toggle 1: c = 206 + 2 + 20; its check box from (902, c) to (918, c + 16), its name at (920, c).
    ASSERT_EQ(g->toggle.quads.size(), 12u);
    EXPECT_FLOAT_EQ(g->toggle.quads[6].x, 920);
    EXPECT_FLOAT_EQ(g->toggle.quads[6].y, 228);
    bool found = false;
    // Lines are stored as vertex pairs, so the search steps by two and looks for the top edge of
    // toggle 1's check box without depending on where it sits in the list.
    for (size_t i = 0; i + 1 < g->lines.size(); i += 2)
        found |= g->lines[i].x == 902 && g->lines[i].y == 228 && g->lines[i + 1].x == 918 &&
                 g->lines[i + 1].y == 228;
    EXPECT_TRUE(found);
    // Titles: graph name, "Legend", "Toggles".
    ASSERT_EQ(g->title.quads.size(), 18u);
    EXPECT_FLOAT_EQ(g->title.quads[0].x, 5);
    EXPECT_FLOAT_EQ(g->title.quads[0].y, 138);
    EXPECT_FLOAT_EQ(g->title.quads[6].x, 901);
    EXPECT_FLOAT_EQ(g->title.quads[6].y, 138);
    EXPECT_FLOAT_EQ(g->title.quads[12].x, 901);
    EXPECT_FLOAT_EQ(g->title.quads[12].y, 190);
    // The title texture has three rows rounded up to a height of 64, so the third row covers 32 /
    // 64 to 48 / 64.
    EXPECT_FLOAT_EQ(g->title.quads[12].v, 0.5f);
    EXPECT_FLOAT_EQ(g->title.quads[16].v, 0.75f);
    // Boxes: graph, legend, toggles, two check boxes (4 edges each), toggle 0's mark (2), grid (9).
    EXPECT_EQ(g->lines.size(), 2u * (4 + 9 + 4 + 4 + 8 + 2));
}

// A sample maps to y = 614 - 460 * (sample - minimum) / (maximum - minimum), limited to the plot.
// For example 15 in 10 to 20 is halfway, 614 - 230 = 384. NaN and an empty range have no usable
// quotient and go to the bottom line, while infinity goes to the top.
TEST_F(DxHudTest, SamplesMapTheRangeClampAndWrap) {
    struct Case {
        const char* name;
        float minimum, maximum, sample, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"minimum", 0, 100, 0, 614},   {"maximum", 0, 100, 100, 154},     {"middle", 0, 100, 50, 384},
        {"below", 0, 100, -5, 614},    {"above", 0, 100, 1e9f, 154},      {"NaN", 0, 100, nan, 614},
        {"empty range", 7, 7, 8, 614}, {"offset range", 10, 20, 15, 384}, {"infinity", 0, 1, INFINITY, 154},
    };
    for (const Case& c : cases) {
        // The graph is built by hand without a device. The layout must come before the sample,
        // since it creates the points the sample is written to.
        DxPerfGraph g;
        g.seriesCount = 1;
        g.colours = {0xFFFFFFFFu};
        g.points.resize(1);
        g.minimum = c.minimum;
        g.maximum = c.maximum;
        DxTwin::HudLayout(&g, 1024, 768, true);
        const float s[1] = {c.sample};
        DxTwin::HudAddSample(&g, s);
        EXPECT_FLOAT_EQ(g.points[0][0].y, c.y) << c.name;
    }
}

TEST_F(DxHudTest, TheCursorWrapsAndAShrunkBackBufferStartsAgainAtPointZero) {
    Dx9Device* d = Make();
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    Present();
    DxPerfGraph* g = GraphOf(d, 1);
    // 416 samples fill points 0 to 415, and the last one brings the cursor back to 0. The next 300
    // leave it at 300, a position past the end of the narrower array used below.
    for (u32 i = 0; i < 416; ++i) Sample(1, {100, 100});
    EXPECT_EQ(g->cursor, 0u);
    for (u32 i = 0; i < 300; ++i) Sample(1, {100, 100});
    EXPECT_EQ(g->cursor, 300u);
    // A toggle's relayout keeps the points.
    DxTwin::HudToggleKey(d->perfOverlay, '1');
    Present();
    EXPECT_FLOAT_EQ(g->points[0][10].y, 154.0f);
    // A narrower back buffer: 200 points, all on the bottom line; the cursor (300) starts again at 0.
    DxTwin::HudLayout(g, 592, 768, true);
    // (592 - 192) / 2 = 200. The resize leaves the cursor alone; the next sample finds 300 out of
    // range, writes point 0 and moves on to 1.
    ASSERT_EQ(g->points[0].size(), 200u);
    for (const DxHudVertex& p : g->points[1]) EXPECT_FLOAT_EQ(p.y, 614.0f);
    Sample(1, {100, 100});
    EXPECT_FLOAT_EQ(g->points[0][0].y, 154.0f);
    EXPECT_FLOAT_EQ(g->points[0][1].y, 614.0f);
    EXPECT_EQ(g->cursor, 1u);
}

// The margins take 192 pixels. For widths below that the unsigned difference w - 192 would wrap to
// a huge count, and 192 and 193 both divide down to zero points.
TEST_F(DxHudTest, ABackBufferNarrowerThanTheMarginsGivesNoPoints) {
    for (u32 w : {1u, 100u, 191u, 192u, 193u}) {
        DxPerfGraph g;
        g.seriesCount = 1;
        g.colours = {0xFFFFFFFFu};
        g.points.resize(1);
        g.maximum = 1;
        DxTwin::HudLayout(&g, w, 100, true);
        EXPECT_EQ(g.points[0].size(), w > 193 ? (w - 192) / 2 : 0u) << w;
        const float s[1] = {1};
        // With no points there is nothing to write to, so the sample must leave the cursor at 0
        // instead of storing into an empty array.
        DxTwin::HudAddSample(&g, s);
        EXPECT_EQ(g.cursor, 0u) << w;
    }
}

// Label i stands for minimum + (maximum - minimum) * (i + 1) / 10: the minimum itself has no label
// and the last label is the maximum. For 5 to 25 the step is 2, giving 7 first and 25 last.
TEST_F(DxHudTest, ValueLabelsPrintWholeNumbersForMultiplesOfTen) {
    struct Case {
        float minimum, maximum;
        const char16_t* first;
        const char16_t* last;
    };
    const Case cases[] = {
        {0, 100, u"10", u"100"},    {0, 1, u"0.10", u"1.00"},     {5, 25, u"7", u"25"},
        {0, 15, u"1.50", u"15.00"}, {0, 3e30f, nullptr, nullptr},  // cut to 16 characters
    };
    for (const Case& c : cases) {
        // 16 characters and a terminator for each label. The 3e30 case has 31 digits before the
        // point, so it must be cut to stay inside its row.
        char16_t out[10][17];
        DxTwin::HudValueLabels(c.minimum, c.maximum, out);
        const std::u16string first(out[0]), last(out[9]);
        EXPECT_LE(last.size(), 16u);
        if (!c.first) continue;
        EXPECT_EQ(first.substr(0, std::u16string(c.first).size()), c.first);
        EXPECT_EQ(last.substr(0, std::u16string(c.last).size()), c.last);
    }
    char16_t out[10][17];
    DxTwin::HudValueLabels(0, 100, out);
    // The fifth label of 0 to 100 is compared as a whole string, so added decimals would show
    // here.
    EXPECT_EQ(std::u16string(out[4]), u"50");
}

// The search wraps around the array and skips empty slots. Forwards from 4 it passes 5, 0 and 1 to
// reach 2; backwards from 2 it passes 1, 0 and 5 to reach 4. It ends when it is back at the start,
// so a lone graph cannot make it loop for ever.
TEST_F(DxHudTest, SelectionStepsModuloTheArrayAndStopsAtTheCurrentIndex) {
    DxPerfHud o;
    o.graphs.assign(6, nullptr);
    DxPerfGraph a, b;
    o.graphs[2] = &a;
    o.graphs[4] = &b;
    struct Step {
        u32 from;
        bool backwards;
        u32 to;
    };
    const Step steps[] = {{0, false, 2}, {2, false, 4}, {4, false, 2},
                          {2, true, 4},  {4, true, 2},  {0, true, 4}};
    for (const Step& s : steps) {
        o.current = s.from;
        DxTwin::HudSelectGraph(&o, s.backwards);
        EXPECT_EQ(o.current, s.to) << s.from << " " << s.backwards;
    }
    o.graphs[4] = nullptr;
    o.current = 2;
    DxTwin::HudSelectGraph(&o, false);
    EXPECT_EQ(o.current, 2u);  // one graph stays current
    DxTwin::HudSelectGraph(&o, true);
    EXPECT_EQ(o.current, 2u);
    // The locals a and b are destroyed before o, so both slots have been emptied by now and o is
    // not left pointing at dead objects.
    o.graphs[2] = nullptr;
}

TEST_F(DxHudTest, RemovingTheCurrentGraphSelectsTheNextAndUnknownIdsAreIgnored) {
    Dx9Device* d = Make();
    for (u32 id : {1u, 3u}) s_graphs[id] = TwoByTwo();
    Sample(1, {0, 0});
    Sample(3, {0, 0});
    Present();
    EXPECT_EQ(d->perfOverlay->current, 1u);
    // Id 99 lies past the end of the array and id 2 is an empty slot inside it. Both are accepted
    // and change nothing.
    EXPECT_EQ(Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {7, 99}), 0u);
    EXPECT_EQ(Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {7, 2}), 0u);
    EXPECT_EQ(Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {7, 1}), 0u);
    EXPECT_EQ(GraphOf(d, 1), nullptr);
    EXPECT_EQ(d->perfOverlay->current, 3u);
    EXPECT_EQ(Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {7, 3}), 0u);
    // With no graph left the selection falls back to 0, a slot that is never filled, and the next
    // frame draws nothing.
    EXPECT_EQ(d->perfOverlay->current, 0u);
    GxRecordClearLog();
    EXPECT_EQ(Present(), 0u);
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 0u);
}

// The keys 0 to 9 stand for bits 0 to 9 and a to v for bits 10 to 31. The rejected keys include
// the neighbours of those ranges, and w, which would need bit 32 of a 32-bit mask.
TEST_F(DxHudTest, AltKeysFlipToggleBitsRelayoutAndReportTheMask) {
    Dx9Device* d = Make();
    DxTwin::HudToggleKey(d->perfOverlay, '3');  // no graph yet
    EXPECT_TRUE(s_reported.empty());
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    Present();
    DxPerfGraph* g = GraphOf(d, 1);
    struct Case {
        u32 key;
        u32 bit;  // 32: nothing
    };
    const Case cases[] = {{'3', 3},  {'0', 0},  {'9', 9},  {'a', 10}, {'v', 31}, {'w', 32},
                          {'z', 32}, {'A', 32}, {'!', 32}, {'/', 32}, {':', 32}, {'{', 32}};
    for (const Case& c : cases) {
        const u32 before = g->toggleMask;
        s_reported.clear();
        // Cleared by hand because no frame runs inside the loop; otherwise a request left by an
        // earlier key would hide a missing one.
        g->relayout = 0;
        DxTwin::HudToggleKey(d->perfOverlay, c.key);
        if (c.bit == 32) {
            EXPECT_EQ(g->toggleMask, before) << c.key;
            EXPECT_TRUE(s_reported.empty()) << c.key;
            EXPECT_EQ(g->relayout, 0u);
        } else {
            // Bits beyond the graph's two toggles flip as well. From a mask of 1, '3' gives 9 and
            // then '0' gives 8. The report carries the graph id and the mask after the flip.
            EXPECT_EQ(g->toggleMask, before ^ (1u << c.bit)) << c.key;
            EXPECT_EQ(s_reported, (std::vector<std::pair<u32, u32>>{{1, g->toggleMask}})) << c.key;
            EXPECT_EQ(g->relayout, 1u);
        }
    }
    // Toggle 0 went off ('0'); toggle 1 goes on: marks and colours follow at the next frame.
    DxTwin::HudToggleKey(d->perfOverlay, '1');
    Present();
    EXPECT_EQ(g->toggle.quads[0].colour, 0xFFC0C0C0u);
    EXPECT_EQ(g->toggle.quads[6].colour, 0xFFFFFFFFu);
    // One mark has gone and another has come, so the total is the same as with toggle 0 on.
    EXPECT_EQ(g->lines.size(), 2u * (4 + 9 + 4 + 4 + 8 + 2));
    // The mark's first segment starts in toggle 1's box: (902 + 1, 228 + 8).
    bool found = false;
    for (size_t i = 0; i + 1 < g->lines.size(); i += 2) found |= g->lines[i].x == 903 && g->lines[i].y == 236;
    EXPECT_TRUE(found);
}

TEST_F(DxHudTest, TabAndAltKeysArriveThroughTheDeviceWindow) {
    Dx9Device* d = Make();
    for (u32 id : {1u, 2u}) s_graphs[id] = TwoByTwo();
    Sample(1, {0, 0});
    Sample(2, {0, 0});
    // Injected messages wait in the queue, so the overlay has not reacted until they are
    // dispatched; each check of the selection follows a pump.
    auto pump = [] {
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
    };
    PlatInjectMessage(d->window, PLAT_WM_CHAR, PLAT_VK_TAB, 0);
    pump();
    EXPECT_EQ(d->perfOverlay->current, 1u);
    PlatInjectMessage(d->window, PLAT_WM_CHAR, PLAT_VK_TAB, 0);
    pump();
    EXPECT_EQ(d->perfOverlay->current, 2u);
    // Tab is the same character with or without Shift. The direction comes from the Shift state,
    // so the key-down must be sent before the Tab and the key-up after it.
    PlatInjectMessage(d->window, PLAT_WM_KEYDOWN, PLAT_VK_SHIFT, 0);
    PlatInjectMessage(d->window, PLAT_WM_CHAR, PLAT_VK_TAB, 0);
    PlatInjectMessage(d->window, PLAT_WM_KEYUP, PLAT_VK_SHIFT, 0);
    pump();
    EXPECT_EQ(d->perfOverlay->current, 1u);
    PlatInjectMessage(d->window, PLAT_WM_SYSCHAR, '3', 0);
    pump();
    // Graph 1 is current again and receives the key: bit 3 is added to the initial mask of 1.
    EXPECT_EQ(GraphOf(d, 1)->toggleMask, 1u | 8u);
}

TEST_F(DxHudTest, AFrameDrawsLinesSeriesAndLabelQuadsInOrder) {
    Dx9Device* d = Make();
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    GxRecordClearLog();
    EXPECT_EQ(Present(), 0u);
    const std::vector<std::string> names = Names();
    std::vector<std::string> overlay;
    size_t first = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == "GetBackBuffer" && !first) first = i;
    // Calls that create, fill or release resources are left out, because the first layout also
    // makes the value label texture in this frame. What remains is the drawing order between
    // GetBackBuffer and Present.
    for (size_t i = first; i < names.size() && names[i] != "Present"; ++i)
        if (names[i] != "GetDesc" && names[i] != "Release" && names[i] != "LockRect" &&
            names[i] != "UnlockRect" && names[i] != "CreateTexture" && names[i] != "AddRef")
            overlay.push_back(names[i]);
    EXPECT_EQ(overlay,
              (std::vector<std::string>{"GetBackBuffer", "BeginScene", "SetFVF", "DrawPrimitiveUP",
                                        "DrawPrimitiveUP", "DrawPrimitiveUP", "SetFVF", "SetTexture",
                                        "DrawPrimitiveUP", "SetTexture", "DrawPrimitiveUP", "SetTexture",
                                        "DrawPrimitiveUP", "SetTexture", "DrawPrimitiveUP", "SetTexture", "EndScene"}));
    DxPerfGraph* g = GraphOf(d, 1);
    // 0x44 is a transformed position with a diffuse colour, and 0x144 adds one set of texture
    // coordinates. That accounts for the strides below: 16 + 4 = 20 bytes, and 8 more for 28.
    EXPECT_EQ(Args("SetFVF", 0), (std::vector<u64>{0x44, 0x144}));
    EXPECT_EQ(Args("DrawPrimitiveUP", 0), (std::vector<u64>{2, 3, 3, 4, 4, 4, 4}));
    // A strip of 416 points has 415 segments. A label quad is two triangles, so ten values give
    // 20, three titles 6, and two legend entries and two toggles 4 each.
    EXPECT_EQ(Args("DrawPrimitiveUP", 1), (std::vector<u64>{g->lines.size() / 2, 415, 415, 20, 6, 4, 4}));
    EXPECT_EQ(Args("DrawPrimitiveUP", 3), (std::vector<u64>{20, 20, 20, 28, 28, 28, 28}));
    EXPECT_EQ(Args("SetTexture", 0), (std::vector<u64>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Args("SetTexture", 1).back(), 0u);  // no label stays bound
    // After the overlay the batch sets its vertex format again.
    EXPECT_EQ(IDx9::DxDrawState(d)->cache.vertexFormat, 0u);
}

// Walks one device through the states that suppress drawing and ends with a normal frame, which
// shows that the graph survived all of them.
TEST_F(DxHudTest, NothingIsDrawnDisabledLostOrWithoutABackBuffer) {
    Dx9Device* d = Make();
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    EXPECT_EQ(Core::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {0}), 0u);
    GxRecordClearLog();
    Present();
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 0u);

    EXPECT_EQ(Core::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);
    EXPECT_EQ(d->perfOverlay->enabled, 1u);
    Script("fail GetBackBuffer 1 0x8876086C\n");
    GxRecordClearLog();
    Present();
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 0u);
    // A width of 0 shows that the layout did not run without a back buffer, so the graph must
    // still be laid out by a later frame.
    EXPECT_EQ(GraphOf(d, 1)->width, 0u);

    d->lost = 1;
    // Called directly, so that the overlay's own check of the lost flag is tested without going
    // through Present.
    DxHudDraw(d, d->perfOverlay);
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 0u);
    d->lost = 0;
    GxRecordClearLog();
    Present();
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 7u);
}

namespace {
// The capture callback is a plain function and cannot hold a count of its own. The test resets
// this before use.
u32 s_copies = 0;
void Copy(void*, u32, const u32*, const void*, u32, const u32*, u32) {
    ++s_copies;
}
}  // namespace

// The capture command has to draw the overlay itself: the log shows the seven overlay draws
// although Present was never called.
TEST_F(DxHudTest, AReadBackIncludesTheOverlay) {
    Make();
    s_graphs[1] = TwoByTwo();
    Sample(1, {0, 0});
    std::vector<u8> bytes(GR_CMD_SIZE_CAPTURE);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CAPTURE, GR_CMD_CAPTURE);
    GrCmdSetCaptureCallback(bytes.data(), Copy);
    GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_WIDTH, 4);
    GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_HEIGHT, 4);
    s_copies = 0;
    EXPECT_EQ(Dx9DdiExecute(0, GR_CMD_SIZE_CAPTURE, bytes.data()), 0u);
    EXPECT_EQ(s_copies, 1u);
    EXPECT_EQ(Args("DrawPrimitiveUP", 0).size(), 7u);
    EXPECT_EQ(Args("Present", 0).size(), 0u);
}

TEST_F(DxHudTest, ALabelTextureThatCannotBeMadeStillGetsItsQuadsDrawnUntextured) {
    Dx9Device* d = Make();
    s_graphs[1] = TwoByTwo();
    // The first sample makes the textures in the order legend, toggles, title, so failing the
    // third hits the title alone. The script must be loaded before that sample.
    Script("fail CreateTexture 3 0x8876017C\n");  // the title texture
    Sample(1, {0, 0});
    DxPerfGraph* g = GraphOf(d, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->title.texture, nullptr);
    EXPECT_NE(g->legend.texture, nullptr);
    GxRecordClearLog();
    Present();
    const std::vector<u64> textures = Args("SetTexture", 1);
    ASSERT_EQ(textures.size(), 5u);
    EXPECT_NE(textures[0], 0u);
    // The bind order is values, titles, then the other two labels, and finally null. A null
    // texture is still set for the titles, since skipping the call would leave the value labels
    // bound for their quads.
    EXPECT_EQ(textures[1], 0u);
    EXPECT_EQ(Args("DrawPrimitiveUP", 1)[4], 6u);
}

TEST_F(DxHudTest, LabelTexelsAreWhiteWithTheTextAsAlphaEachInItsOwnRows) {
    Dx9Device* d = Make();
    Graph graph = TwoByTwo();
    // The first text is far too long and the second is empty, so any lit texel in rows 16 to 31
    // would have spilled over from the first label.
    graph.series = {std::u16string(500, u'W'), u""};
    s_graphs[1] = graph;
    Sample(1, {0, 0});
    DxPerfGraph* g = GraphOf(d, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->legend.texture, nullptr);
    auto* t = static_cast<IDirect3DTexture9*>(g->legend.texture);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    u32 lit = 0, litBelow = 0;
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 128; ++x) {
            const u8* p = static_cast<const u8*>(r.pBits) + y * static_cast<u32>(r.Pitch) + 4 * x;
            // In memory the bytes are blue, green, red, alpha; the AND is 0xFF only if all three
            // colours are full. White texels let the vertex colour alone tint the text, with the
            // alpha as its shape.
            EXPECT_EQ(p[0] & p[1] & p[2], 0xFF);
            if (p[3]) ++(y < 16 ? lit : litBelow);
        }
    t->UnlockRect(0);
    EXPECT_GT(lit, 200u);
    EXPECT_EQ(litBelow, 0u);
}

// The height is 16 rows per label, rounded up: 3 labels need 48 and get 64, 5 need 80 and get 128.
TEST_F(DxHudTest, LabelHeightsRoundUpToAPowerOfTwo) {
    const std::pair<u32, u32> cases[] = {{1, 16}, {2, 32}, {3, 64}, {4, 64}, {5, 128}, {10, 256}, {32, 512}};
    for (auto [count, height] : cases) EXPECT_EQ(DxTwin::HudLabelHeight(count), height) << count;
}

// The mask has 32 bits, so 40 toggles are cut to 32, which is also as far as the keys reach. Id 0
// is refused even though a graph is described for it, because a current index of 0 stands for no
// selection.
TEST_F(DxHudTest, MoreThan32TogglesAreCappedAndIdZeroIsNeverAGraph) {
    Dx9Device* d = Make();
    Graph graph = TwoByTwo();
    graph.toggles.assign(40, u"t");
    s_graphs[1] = graph;
    s_graphs[0] = TwoByTwo();
    Sample(0, {0, 0});
    EXPECT_EQ(GraphOf(d, 0), nullptr);
    Sample(1, {0, 0});
    ASSERT_NE(GraphOf(d, 1), nullptr);
    EXPECT_EQ(GraphOf(d, 1)->toggleCount, 32u);
    Present();
    EXPECT_EQ(GraphOf(d, 1)->toggle.quads.size(), 32u * 6);
}

// ---- The Direct3D 8 form ----

class DxHud8Test : public Dx8RecordFixture {};

// Direct3D 8 has no SetFVF; the format code goes through SetVertexShader instead. The codes,
// primitive types and strides must match those of the Direct3D 9 frame.
TEST_F(DxHud8Test, TheSameFrameWithTheFormatSetAsTheVertexShader) {
    Core::S().settings[DX8_PROFILE_WINDOWED][10] = 1024;
    Core::S().settings[DX8_PROFILE_WINDOWED][11] = 768;
    DxDevice* d = Ready();
    GrDdiCallbacks table = WithGraphs(*Core::Table());
    DxDdiSetCallbacks(&table);
    s_graphs.clear();
    s_graphs[1] = TwoByTwo();
    EXPECT_EQ(Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);
    ASSERT_NE(d->perfOverlay, nullptr);
    const float samples[2] = {0, 0};
    const std::vector<u8> r = SamplesRecord(1, samples);
    EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_PERF_SAMPLES, r.data()), 0u);
    GxRecordClearLog();
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(Calls("SetFVF", 0).size(), 0u);
    EXPECT_EQ(Calls("SetVertexShader", 0), (std::vector<u64>{0x44, 0x144}));
    EXPECT_EQ(Calls("DrawPrimitiveUP", 0), (std::vector<u64>{2, 3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(Calls("DrawPrimitiveUP", 3), (std::vector<u64>{20, 20, 20, 28, 28, 28, 28}));
    EXPECT_EQ(Calls("GetBackBuffer", 0).size(), 1u);
    EXPECT_EQ(Calls("CreateTexture", 1).back(), 256u);
    EXPECT_EQ(d->perfOverlay->graphs[1]->points[0].size(), 416u);
    EXPECT_EQ(Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {7, 1}), 0u);
    EXPECT_EQ(d->perfOverlay->graphs[1], nullptr);
    // The table is a local of this test, so the shared one is put back before it goes out of
    // scope.
    DxDdiSetCallbacks(Core::Table());
}

TEST_F(DxHud8Test, TheOverlayDrawsInThePlainStateNotInTheFramesLast) {
    Core::S().settings[DX8_PROFILE_WINDOWED][10] = 1024;
    Core::S().settings[DX8_PROFILE_WINDOWED][11] = 768;
    DxDevice* d = Ready();
    GrDdiCallbacks table = WithGraphs(*Core::Table());
    DxDdiSetCallbacks(&table);
    s_graphs.clear();
    s_graphs[1] = TwoByTwo();
    EXPECT_EQ(Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);
    const float samples[2] = {0, 0};
    const std::vector<u8> r = SamplesRecord(1, samples);
    EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_PERF_SAMPLES, r.data()), 0u);
    // The frame's last states: a stage selecting its argument, blended without the source alpha.
    DxShadApplyDefaults(d);
    GxRecordClearLog();
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    const std::vector<std::string> names = Names();
    const auto drawn = std::find(names.begin(), names.end(), "DrawPrimitiveUP");
    ASSERT_NE(drawn, names.end());
    // The search stops at the first draw and returns that position if it finds nothing, so
    // inequality means a state was set before it.
    EXPECT_NE(std::find(names.begin(), drawn, "SetRenderState"), drawn);  // set before drawing
    DWORD v = 0;
    // Blending on, source factor source alpha, destination factor inverse source alpha. Without
    // these the label quads would show as solid rectangles.
    const u32 render[][2] = {{27, 1}, {19, 5}, {20, 6}};
    for (const auto& c : render) {
        EXPECT_EQ(d->device->GetRenderState(c[0], &v), D3D_OK);
        EXPECT_EQ(v, c[1]) << c[0];
    }
    // Colour and alpha both multiply the texture by the diffuse colour, which is how white label
    // texels take on the colour of their quad.
    const u32 stage0[][2] = {{1, 4}, {2, 2}, {3, 0}, {4, 4}, {5, 2}};
    for (const auto& c : stage0) {
        EXPECT_EQ(d->device->GetTextureStageState(0, c[0], &v), D3D_OK);
        EXPECT_EQ(v, c[1]) << c[0];
    }
    DxDdiSetCallbacks(Core::Table());
}

}  // namespace
