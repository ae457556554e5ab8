// A steady frame allocates nothing: once the first frames have made the buffers, shaders, caches and
// the batch's item array, drawing the same models again through the core and the Direct3D 9
// back-end (recording device, log off) asks neither the program heap nor operator new for memory.
// A program of its own, since it replaces the global operator new to count.
#include <gtest/gtest.h>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/AllocCounter.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// The back-end's entry with the counters on while it runs.
u32 CountedEntry(u32 deviceIndex, u32 byteCount, const void* firstRecord) {
    g_allocCounting = true;
    const u32 result = Dx9DdiExecute(deviceIndex, byteCount, firstRecord);
    g_allocCounting = false;
    return result;
}

TEST(Dx9DrawAlloc, ASteadyFrameAllocatesNothingAfterTheFirst) {
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_RECORD, ExeTestDataDir()));
    GxRecordSetLogging(false);
    const HGrModel red = scene.Add({{-1, -1, -1}, {1, 1, 1}, 0xFFFF0000, 0.5f, {0, 0, 0}});
    const HGrModel blue = scene.Add({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 2}, 0xFF2040FF, 0.0f, {1.5f, 1.0f, 0}});
    for (u32 i = 0; i < 8; ++i) scene.AddCopy(i % 2 ? red : blue, 0.3f * i, {-1.5f + 0.4f * i, -1.0f, 0.5f});
    scene.Frame();
    scene.Frame();

    ASSERT_NO_FATAL_FAILURE(AllocCounterStart());
    GrDeviceSetCommandEntry(GR_API_DX9, CountedEntry);
    for (u32 frame = 0; frame < 3; ++frame) scene.Frame();
    DxDdiRegister();
    MemTestSetHooks(nullptr);
    EXPECT_EQ(g_allocHeap.load(), 0u);
    EXPECT_EQ(g_allocNews.load(), 0u);
    GxRecordSetLogging(true);
}

}  // namespace
