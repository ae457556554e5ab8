// The pixel test's triangle drawn from the back-end's buffers: written through locks into a vertex
// and an index allocation and drawn indexed at their element ranges, against the same golden image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;
using namespace Dx9TestFrame;

// Describes the layout of Vertex as the triangle fills it: x, y, z, rhw, then the colour. The
// positions are already in pixels, so no transform is needed.
constexpr u32 PRETRANSFORMED_TYPE = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class Dx9BufPixelTest : public Dx9GlFixture {
protected:
};

TEST_F(Dx9BufPixelTest, TheTriangleFromBuffersMatchesTheGoldenAndADiscardAfterTheDrawChangesNothing) {
    Dx9Device* d = MakeDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    IDirect3DDevice9* dev = d->device;
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetFVF(PRETRANSFORMED_TYPE), D3D_OK);

    DxBufferHeap* heap = DxBufHeap(d);
    // Something ahead of the triangle, so that its ranges do not start at 0.
    DxBufferAlloc* ahead = DxBufAllocVertices(heap, d, PRETRANSFORMED_TYPE, sizeof(Vertex), 2, nullptr, true);
    // Allocated after the two vertices of the same type and stride, so its range is expected to
    // begin at element 2 of the block.
    DxBufferAlloc* v = DxBufAllocVertices(heap, d, PRETRANSFORMED_TYPE, sizeof(Vertex), 3, nullptr, true);
    DxBufferAlloc* aheadIndices = DxBufAllocIndices(heap, d, 5, true);
    DxBufferAlloc* i = DxBufAllocIndices(heap, d, 3, true);
    ASSERT_TRUE(ahead && v && aheadIndices && i);
    const Vertex triangle[] = {{NEAR_EDGE, NEAR_EDGE, 0.5f, 1.0f, 0xFFFF0000},
                               {FAR_EDGE, NEAR_EDGE, 0.5f, 1.0f, 0xFF00FF00},
                               {NEAR_EDGE, FAR_EDGE, 0.5f, 1.0f, 0xFF0000FF}};
    void* memory = DxBufLock(heap, d, v);
    ASSERT_NE(memory, nullptr);
    std::memcpy(memory, triangle, sizeof triangle);
    DxBufUnlock(heap, v);
    // The indices count from the triangle's own first vertex. The draw adds the base to each, so
    // index 0 fetches element 2 of the block.
    const u16 indices[] = {0, 1, 2};
    memory = DxBufLock(heap, d, i);
    ASSERT_NE(memory, nullptr);
    std::memcpy(memory, indices, sizeof indices);
    DxBufUnlock(heap, i);

    DxBufSetStream(d, v);
    DxBufSetIndices(d, i);
    u32 base = 0, vertices = 0, start = 0, count = 0;
    DxBufElementRange(v, &base, &vertices);
    DxBufElementRange(i, &start, &count);
    // Ranges are in elements, not bytes: two vertices lie ahead of the triangle and five indices
    // ahead of its own.
    EXPECT_EQ(base, 2u);
    EXPECT_EQ(start, 5u);
    // The least index and the vertex count are relative to the base, hence 0 and the allocation's
    // own count; 3 indices make one triangle.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<i32>(base), 0, vertices, start, count / 3),
              D3D_OK);

    // The frame may reuse the block at once: the drawn pixels keep their data.
    void* again = nullptr;
    // Offset and size 0 lock the whole block, and the discard gives memory apart from what the
    // pending draw reads. If the draw saw the zeroes written next, the triangle would collapse and
    // the image would miss the golden.
    ASSERT_EQ(v->block->vertexBuffer->Lock(0, 0, &again, D3DLOCK_DISCARD), D3D_OK);
    std::memset(again, 0, v->block->size);
    v->block->vertexBuffer->Unlock();
    // Presenting after the overwrite is what makes the dumped frame show whether the draw kept its
    // data.
    ASSERT_EQ(Core::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);

    const PngImage got = PngReadFile(m_dumps + "/frame-000001.png");
    ASSERT_EQ(got.error, "");
    const PngImage want = PngReadFile(GoldenPath());
    ASSERT_EQ(want.error, "");
    EXPECT_LE(Outliers(want.pixels, got.pixels), AllowedOutliers());
}

}  // namespace
