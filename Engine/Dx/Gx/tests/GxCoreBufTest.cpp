// What an executor that mirrors buffers is told: every byte range that changed, the end of each
// buffer, and draws from the bound buffers only once they are known to stay inside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

namespace {

// One recorded buffer report. The field order matters, since OnBufferWrite and the expected lists
// fill it by position, and the defaulted comparison lets a whole history be checked with one
// EXPECT_EQ.
struct Write {
    u32 buffer;
    bool index;
    UINT length, offset, size;
    DWORD flags;
    bool operator==(const Write&) const = default;
};

// Stands in for the real executor: it stores what the core reports, and two switches let a test
// lose the device at Present or decline draws from buffers.
class Mirror final : public GxExecutor {
public:
    HRESULT OnCall(const GxCall& call) override {
        return loseAtPresent && std::string(call.name) == "Present" ? D3DERR_DEVICELOST : D3D_OK;
    }
    const std::vector<GxAdapterProfile>& Adapters(u32) override { return adapters; }
    void OnBufferWrite(const GxBufferWrite& w) override {
        writes.push_back({w.buffer, w.index, w.length, w.offset, w.size, w.flags});
    }
    void OnBufferGone(u32 buffer) override { gone.push_back(buffer); }
    bool OnDrawBuffers(u32, const GxBufferDraw& draw) override {
        draws.push_back(draw);
        // Copied during the call, so the test does not depend on how long draw.transforms stays
        // valid.
        world = draw.transforms[GX_TRANSFORM_WORLD];
        // False declines the draw. The core is then expected to gather the vertices and call
        // OnDraw.
        return takesDraws;
    }
    void OnDraw(u32, const GxDrawWork& draw) override {
        // Keeps only the latest draw, copying its vertex count times the stride in bytes: one
        // triangle at stride 16 is 48.
        gathered.assign(static_cast<const u8*>(draw.data),
                        static_cast<const u8*>(draw.data) +
                            GxPrimitiveVertices(draw.type, draw.primitives) * draw.stride);
    }

    std::vector<GxAdapterProfile> adapters = {GxDefaultAdapter()};
    bool loseAtPresent = false, takesDraws = true;
    std::vector<Write> writes;
    std::vector<u32> gone;
    std::vector<GxBufferDraw> draws;
    D3DMATRIX world = {};
    std::vector<u8> gathered;
};

// Gives each test a fresh device on top of a Mirror.
class GxCoreBufTest : public testing::Test {
protected:
    void SetUp() override {
        m_d3d = GxCoreCreate9(&m_exec, D3D9_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.Windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_dev), D3D_OK);
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, so either pointer may
        // still be null.
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // A member, so it outlives the releases in TearDown, which may still call into it.
    Mirror m_exec;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
};

TEST_F(GxCoreBufTest, EveryChangeOfABufferReachesTheExecutorWithItsRangeAndLockFlags) {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_dev->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(m_dev->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &ib, nullptr), D3D_OK);
    // Creation alone reports each buffer once, in creation order, which is how the test learns
    // their ids.
    ASSERT_EQ(m_exec.writes.size(), 2u);
    const u32 v = m_exec.writes[0].buffer, i = m_exec.writes[1].buffer;
    void* p = nullptr;
    struct Lock {
        UINT offset, size;
        DWORD flags;
    };
    // The cases are an exact range, a size of 0 meaning up to the end (64 - 4 = 60 bytes), a
    // read-only lock that must report nothing, and combined flags that must arrive unchanged.
    for (const Lock& l : {Lock{8, 4, D3DLOCK_NOOVERWRITE}, Lock{4, 0, 0}, Lock{0, 16, D3DLOCK_READONLY},
                          Lock{16, 8, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK}}) {
        ASSERT_EQ(vb->Lock(l.offset, l.size, &p, l.flags), D3D_OK);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
    }
    ASSERT_EQ(ib->Lock(2, 4, &p, 0), D3D_OK);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    // A lost device loses the default pool's contents, not system memory's.
    m_exec.loseAtPresent = true;
    EXPECT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Two creations, three vertex locks and one index lock, then the vertex buffer again in full
    // with the discard flag because the lost device dropped its contents.
    const std::vector<Write> want = {{v, false, 64, 0, 64, D3DLOCK_DISCARD},
                                     {i, true, 8, 0, 8, D3DLOCK_DISCARD},
                                     {v, false, 64, 8, 4, D3DLOCK_NOOVERWRITE},
                                     {v, false, 64, 4, 60, 0},
                                     {v, false, 64, 16, 8, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK},
                                     {i, true, 8, 2, 4, 0},
                                     {v, false, 64, 0, 64, D3DLOCK_DISCARD}};
    EXPECT_EQ(m_exec.writes, want);
    ib->Release();
    vb->Release();
    // Ids are reported in release order, index buffer first.
    EXPECT_EQ(m_exec.gone, (std::vector<u32>{i, v}));
}

TEST_F(GxCoreBufTest, DrawsFromBuffersCarryTheTransformsOrAreGatheredWhenTheExecutorDeclines) {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_dev->CreateVertexBuffer(4 * 16, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(m_dev->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    // Each byte holds its own offset, so a gathered byte tells where it was read from.
    for (u32 k = 0; k < 64; ++k) static_cast<u8*>(p)[k] = static_cast<u8>(k);
    vb->Unlock();
    // Starting at index 0 a triangle uses 9, 2, 1. Starting at 1 it uses 2, 1, 0, so the start
    // index decides whether the out-of-range 9 takes part.
    const u16 indices[4] = {9, 2, 1, 0};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    D3DMATRIX world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}}};
    // 256 is the first world matrix in Direct3D 9.
    ASSERT_EQ(m_dev->SetTransform(256, &world), D3D_OK);
    ASSERT_EQ(m_dev->SetFVF(0x2), D3D_OK);
    // An offset of 16 in a 64-byte buffer leaves 48 bytes, three vertices of stride 16.
    ASSERT_EQ(m_dev->SetStreamSource(0, vb, 16, 16), D3D_OK);
    ASSERT_EQ(m_dev->SetIndices(ib), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);

    // Three vertices follow the stream offset: index 9 lies past them, and indices 2, 1, 0 reach
    // the last one exactly, so a base of 1 goes one past it and a base of -1 one before the first.
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    // Refused draws must fail before the executor hears of them.
    EXPECT_TRUE(m_exec.draws.empty());
    ASSERT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3D_OK);
    ASSERT_EQ(m_exec.draws.size(), 1u);
    // Refers into the vector, so it may be used only until the next draw, whose push_back can move
    // the elements.
    const GxBufferDraw& d = m_exec.draws[0];
    EXPECT_EQ(d.offset, 16u);
    EXPECT_EQ(d.stride, 16u);
    // The start index is passed on as given, separate from the stream's byte offset.
    EXPECT_EQ(d.first, 1u);
    EXPECT_EQ(d.baseVertex, 0);
    EXPECT_NE(d.indexBuffer, 0u);
    EXPECT_EQ(std::memcmp(&m_exec.world, &world, sizeof world), 0);
    // A draw the executor takes must not be gathered as well.
    EXPECT_TRUE(m_exec.gathered.empty());

    // Declined: the same vertices in index order for a plain draw.
    m_exec.takesDraws = false;
    ASSERT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3D_OK);
    ASSERT_EQ(m_exec.gathered.size(), 48u);
    EXPECT_EQ(m_exec.gathered[0], 48u);  // vertex 2 after the offset: 16 + 2 * 16
    // Vertex 1 starts at 16 + 16 = 32 and vertex 0 at 16, so the bytes follow index order, not
    // buffer order.
    EXPECT_EQ(m_exec.gathered[16], 32u);
    EXPECT_EQ(m_exec.gathered[32], 16u);
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    ib->Release();
    vb->Release();
}

}  // namespace
