// The performance overlay drawn through the back-end on the pixel executor (EGL surfaceless;
// llvmpipe in CI): one graph of two series and two toggles over a cleared frame, read back and
// compared with the golden image beside this test. Label quads get a wider tolerance, as font
// rasterisation may differ by a shade.
//
// The golden is made once by scripts/make-goldens.sh and checked by eye; a test run only reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxTwinHud.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Dx/tests/DxHudTestCore.h"

namespace {

using namespace IDx9;
using namespace DxHudTestCore;
namespace Core = Dx9TestCore;

constexpr u32 EDGE = 512;
constexpr const char* GOLDEN = "DxHudOverlay.png";

class DxHudGlTest : public Dx9GlFixture {};

TEST_F(DxHudGlTest, AnOverlayFrameMatchesTheGolden) {
    Core::S().settings[DX9_PROFILE_WINDOWED][10] = EDGE;
    Core::S().settings[DX9_PROFILE_WINDOWED][11] = EDGE;
    u32 result = 1;
    Dx9Device* d = Core::CreateDevice(DX9_PROFILE_WINDOWED, &result);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Core::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {DX9_APPLY_ALL_BITS}), 0u);
    ASSERT_NE(d->device, nullptr);
    ASSERT_EQ(d->backBufferDesc.Width, EDGE);
    GrDdiCallbacks table = WithGraphs(*Core::Table());
    Dx9DdiSetCallbacks(&table);
    s_graphs.clear();
    s_graphs[1] = TwoByTwo();
    ASSERT_EQ(Core::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1}), 0u);

    auto frame = [&](u32 samples, u32 from) {
        for (u32 i = from; i < from + samples; ++i) {
            const float s[2] = {50.0f + 40.0f * std::sin(i * 0.1f), static_cast<float>(i % 50) * 2.0f};
            const std::vector<u8> r = SamplesRecord(1, s);
            ASSERT_EQ(Dx9DdiExecute(0, GR_CMD_SIZE_PERF_SAMPLES, r.data()), 0u);
        }
        ASSERT_EQ(Dx9BeginScene(d), 0u);
        ASSERT_EQ(d->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(Core::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    };
    frame(1, 0);  // the first layout
    frame(100, 1);
    const std::vector<u8> got = Dx9TestFrame::ReadBackRgb(d->device, EDGE);
    Dx9DdiSetCallbacks(Core::Table());

    if (std::getenv("QZ_GOLDEN_OUT")) {
        Dx9TestFrame::MatchGolden(got, EDGE, GOLDEN);
        return;
    }
    const PngImage want = PngReadFile(std::string(QZ_SOURCE_DIR) + "/Engine/Dx/tests/gl/" + GOLDEN);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, EDGE);
    ASSERT_EQ(want.height, EDGE);
    ASSERT_EQ(want.channels, 3u);
    // Which pixels lie under a label quad.
    const DxPerfGraph* g = d->perfOverlay->graphs[1];
    std::vector<u8> label(EDGE * EDGE, 0);
    for (const DxHudLabels* l : {&g->value, &g->title, &g->legend, &g->toggle})
        for (size_t q = 0; q + 5 < l->quads.size(); q += 6) {
            const i32 x0 = static_cast<i32>(l->quads[q].x), y0 = static_cast<i32>(l->quads[q].y);
            for (i32 y = std::max(y0, 0); y < std::min<i32>(y0 + 16, EDGE); ++y)
                for (i32 x = std::max(x0, 0); x < std::min<i32>(x0 + 128, EDGE); ++x) label[y * EDGE + x] = 1;
        }
    u32 inside = 0, outside = 0, insideOff = 0, outsideOff = 0;
    for (u32 p = 0; p < EDGE * EDGE; ++p) {
        int diff = 0;
        for (u32 k = 0; k < 3; ++k)
            diff = std::max(diff, std::abs(int(want.pixels[3 * p + k]) - int(got[3 * p + k])));
        if (label[p]) {
            ++inside;
            insideOff += diff > 8;
        } else {
            ++outside;
            outsideOff += diff > 2;
        }
    }
    EXPECT_LE(outsideOff, outside / 200);  // 0.5 %
    EXPECT_LE(insideOff, inside / 50);     // 2 %
    EXPECT_GT(inside, 0u);
}

}  // namespace
