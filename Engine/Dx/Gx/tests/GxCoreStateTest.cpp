// Device state the core keeps and answers: user clip planes with the draws' enable bits, the depth
// surface set (or set to none), and rectangle copies between surfaces of the older interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

namespace {

constexpr u32 RS_CLIPPLANEENABLE = 152;

// Stands in for a real executor and keeps what the core hands on, so a test can compare the
// device's answers with what reached the executor. OnCall accepts everything, so a refusal seen in
// these tests comes from the core's own checks.
class Watch final : public GxExecutor {
public:
    HRESULT OnCall(const GxCall&) override { return D3D_OK; }
    const std::vector<GxAdapterProfile>& Adapters(u32) override { return adapters; }
    void OnClipPlane(u32, DWORD index, const float* plane) override {
        // The bound keeps a bad index from writing past the array, while the count below still
        // rises for it.
        if (index < 6) std::memcpy(planes[index], plane, sizeof planes[index]);
        ++planeCalls;
    }
    // Only the clip-plane mask is kept, copied at the moment of the draw, so a later state change
    // cannot alter the entry.
    void OnDraw(u32, const GxDrawWork& draw) override { enabled.push_back(draw.renderStates[RS_CLIPPLANEENABLE]); }
    void OnTextureDirty(u32, u32, u32 face, u32 level, const RECT& rect) override {
        dirty.push_back({face, level, rect});
    }

    struct Dirty {
        u32 face, level;
        RECT rect;
    };
    std::vector<GxAdapterProfile> adapters = {GxDefaultAdapter()};
    float planes[6][4] = {};
    // Counts calls for the device's whole life, so a test that wants the calls of one step takes a
    // difference.
    u32 planeCalls = 0;
    std::vector<DWORD> enabled;
    std::vector<Dirty> dirty;
};

// Serves both interface versions. The automatic depth surface matters: the depth tests need one
// that exists without being created by hand.
D3DPRESENT_PARAMETERS Params() {
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}

class GxCoreStateTest : public testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks both
    // pointers for null.
    void SetUp() override {
        m_d3d = GxCoreCreate9(&m_exec, D3D9_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = Params();
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_dev), D3D_OK);
    }
    void TearDown() override {
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // Draws one triangle of three vertices, each four floats, which is the 16-byte stride that
    // D3DFVF_XYZRHW needs. A failed ASSERT leaves only this helper, and the calling test goes on.
    void DrawOne() {
        const float v[3 * 4] = {};
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZRHW), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    }
    // The core is given this object's address, so it has to outlive the device. As a fixture
    // member it is destroyed only after TearDown has released everything.
    Watch m_exec;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
};

TEST_F(GxCoreStateTest, ClipPlanesAnswerWhatWasSetReachTheExecutorAndAResetClearsThem) {
    // Filled with nines so that the zeros checked below must have been written by GetClipPlane.
    float got[4] = {9, 9, 9, 9};
    ASSERT_EQ(m_dev->GetClipPlane(5, got), D3D_OK);
    EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(4, 0.0f));  // a fresh device: all 0

    // The four components differ within each plane, so a swapped or shifted component would show.
    const float first[4] = {1, -2, 0.5f, 3}, last[4] = {0, 0, -1, 0.25f};
    ASSERT_EQ(m_dev->SetClipPlane(0, first), D3D_OK);
    ASSERT_EQ(m_dev->SetClipPlane(5, last), D3D_OK);
    // Indices 0 and 5 are the two ends of the valid range.
    for (const auto& [index, want] : {std::pair<DWORD, const float*>{0, first}, {5, last}}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(m_dev->GetClipPlane(index, got), D3D_OK);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
        // sizeof got is 16 bytes, exactly one row of the executor's planes.
        EXPECT_EQ(std::memcmp(m_exec.planes[index], want, sizeof got), 0);
    }
    // Only the adapter's six exist.
    EXPECT_EQ(m_dev->SetClipPlane(6, first), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_dev->GetClipPlane(6, got), D3DERR_INVALIDCALL);
    // Index 1 is valid, so the null pointer alone causes the refusal here and in the next line.
    EXPECT_EQ(m_dev->SetClipPlane(1, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_dev->GetClipPlane(1, nullptr), D3DERR_INVALIDCALL);

    // The enable bits travel with each draw, whatever the planes.
    ASSERT_EQ(m_dev->SetRenderState(RS_CLIPPLANEENABLE, 0x21), D3D_OK);
    // The mask 0x21 has bits 0 and 5 set, the same two planes given values above.
    DrawOne();
    D3DPRESENT_PARAMETERS pp = Params();
    // Taken right before the reset, because the SetClipPlane calls above have already raised the
    // count.
    const u32 callsBefore = m_exec.planeCalls;
    ASSERT_EQ(m_dev->Reset(&pp), D3D_OK);
    DrawOne();
    // The second entry is 0 because the reset also returned the render state to its default.
    EXPECT_EQ(m_exec.enabled, (std::vector<DWORD>{0x21, 0}));
    // The reset sends each of the six planes once, including those that were never set.
    EXPECT_EQ(m_exec.planeCalls - callsBefore, 6u);
    ASSERT_EQ(m_dev->GetClipPlane(0, got), D3D_OK);
    EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(4, 0.0f));
    // Plane 5 held the values of `last` in the executor until now, so the zeros prove that the
    // reset's calls carried cleared planes.
    EXPECT_EQ(std::vector<float>(m_exec.planes[5], m_exec.planes[5] + 4), std::vector<float>(4, 0.0f));
}

TEST_F(GxCoreStateTest, ADepthSurfaceSetToNoneIsNotFoundUntilSetAgainOrReset) {
    IDirect3DSurface9 *automatic = nullptr, *got = nullptr, *own = nullptr;
    // A successful get adds a reference, which this test holds until just before the reset.
    ASSERT_EQ(m_dev->GetDepthStencilSurface(&automatic), D3D_OK);
    ASSERT_NE(automatic, nullptr);
    ASSERT_EQ(m_dev->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, 0, 0, 1, &own, nullptr), D3D_OK);

    ASSERT_EQ(m_dev->SetDepthStencilSurface(nullptr), D3D_OK);
    // A non-null value goes in, so the null found afterwards shows that the failing call itself
    // clears the pointer.
    got = automatic;
    EXPECT_EQ(m_dev->GetDepthStencilSurface(&got), D3DERR_NOTFOUND);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(m_dev->SetDepthStencilSurface(own), D3D_OK);
    ASSERT_EQ(m_dev->GetDepthStencilSurface(&got), D3D_OK);
    EXPECT_EQ(got, own);
    got->Release();
    ASSERT_EQ(m_dev->SetDepthStencilSurface(automatic), D3D_OK);
    ASSERT_EQ(m_dev->GetDepthStencilSurface(&got), D3D_OK);
    EXPECT_EQ(got, automatic);
    got->Release();

    // A reset puts the automatic surface back.
    ASSERT_EQ(m_dev->SetDepthStencilSurface(nullptr), D3D_OK);
    // Both references go before the reset, since a reset is refused while a default-pool resource
    // or an implicit surface is still held.
    own->Release();
    automatic->Release();
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_EQ(m_dev->Reset(&pp), D3D_OK);
    ASSERT_EQ(m_dev->GetDepthStencilSurface(&got), D3D_OK);
    // Only non-null is asked for: the reference to the earlier automatic surface is gone, so its
    // address is no longer a fair comparison.
    EXPECT_NE(got, nullptr);
    got->Release();
}

// The older interface: CopyRects between system-memory surfaces, and the same device's depth rule.
class GxCoreCopyRectsTest : public testing::Test {
protected:
    void SetUp() override {
        m_d3d = GxCoreCreate8(&m_exec, D3D8_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = Params();
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_dev), D3D_OK);
    }
    void TearDown() override {
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // A surface whose every byte holds `fill`, or its own offset when fill is negative.
    IDirect3DSurface8* Surface(UINT w, UINT h, D3DFORMAT f, int fill) {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(m_dev->CreateImageSurface(w, h, f, &s), D3D_OK);
        // On a failed creation null is returned unfilled, and the caller has to check for it.
        if (s) Fill(s, fill);
        return s;
    }
    // Returns void because the ASSERT macros can only be used in such functions.
    static void Fill(IDirect3DSurface8* s, int fill) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
        ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        // The surface is written as one run of desc.Size bytes, without using the pitch. Offsets
        // wrap at 256, so an 8 x 8 surface of 4-byte pixels (256 bytes) holds every byte value
        // once and no two of its pixels are alike.
        for (UINT i = 0; i < desc.Size; ++i) static_cast<u8*>(lr.pBits)[i] = static_cast<u8>(fill < 0 ? i : fill);
        s->UnlockRect();
    }
    // Copies the contents out so that the lock is gone before anything is compared. A failed lock
    // gives an empty vector, which cannot equal the expected bytes.
    static std::vector<u8> Bytes(IDirect3DSurface8* s) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(s->GetDesc(&desc), D3D_OK);
        if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return {};
        std::vector<u8> out(static_cast<const u8*>(lr.pBits), static_cast<const u8*>(lr.pBits) + desc.Size);
        s->UnlockRect();
        return out;
    }
    Watch m_exec;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_dev = nullptr;
};

TEST_F(GxCoreCopyRectsTest, EachRectangleGoesToItsPointAndABadOneCopiesNothing) {
    struct Case {
        const char* name;
        std::vector<RECT> rects;  // none: the whole source
        // With none, a null pointer is passed and each rectangle lands at its own coordinates.
        std::vector<POINT> points;
        // Side of the square source in pixels; the destination is 8 x 8 in each case.
        UINT sourceEdge;
        HRESULT result;
    };
    // The failing lists start with a good rectangle where they have two, so a core that copied
    // before checking the whole list would be caught. The limits are missed by one: 9 against a
    // source edge of 8, a 3-wide rectangle at x = 6 ending at 9, and a 4-wide source at 5 also
    // ending at 9.
    const Case cases[] = {
        {"same place", {{1, 1, 3, 4}}, {}, 8, D3D_OK},
        {"to a point", {{0, 0, 2, 2}}, {{5, 6}}, 8, D3D_OK},
        {"two at once", {{0, 0, 1, 1}, {6, 7, 8, 8}}, {{7, 7}, {0, 0}}, 8, D3D_OK},
        {"whole source to a point", {}, {{2, 3}}, 4, D3D_OK},
        {"no rectangles in the list", {}, {}, 8, D3D_OK},
        {"outside the source", {{0, 0, 2, 2}, {6, 6, 9, 8}}, {}, 8, D3DERR_INVALIDCALL},
        {"empty", {{0, 0, 2, 2}, {3, 3, 3, 5}}, {}, 8, D3DERR_INVALIDCALL},
        {"past the destination", {{0, 0, 2, 2}, {0, 0, 3, 3}}, {{0, 0}, {6, 0}}, 8, D3DERR_INVALIDCALL},
        {"before the destination", {{0, 0, 2, 2}}, {{-1, 0}}, 8, D3DERR_INVALIDCALL},
        {"whole source past the destination", {}, {{5, 5}}, 4, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DSurface8* from = Surface(c.sourceEdge, c.sourceEdge, D3DFMT_A8R8G8B8, -1);
        IDirect3DSurface8* to = Surface(8, 8, D3DFMT_A8R8G8B8, 0xEE);
        ASSERT_TRUE(from && to);
        // Without points an empty list still passes a list (of no rectangles), not the whole source.
        const bool listed = !c.rects.empty() || c.points.empty();
        // Gives the empty list a non-null address to pass along with its count of 0.
        const RECT unused = {};
        const RECT* list = !c.rects.empty() ? c.rects.data() : listed ? &unused : nullptr;
        EXPECT_EQ(m_dev->CopyRects(from, list, static_cast<UINT>(c.rects.size()), to,
                                   c.points.empty() ? nullptr : c.points.data()),
                  c.result);
        // What each pixel should hold: its source pixel where a rectangle lands, else the fill.
        std::vector<u8> want(8 * 8 * 4, 0xEE);
        const std::vector<u8> source = Bytes(from);
        // The rectangles the copy is expected to use; a null list becomes one rectangle over the
        // whole source.
        const std::vector<RECT> rects =
            listed ? c.rects
                   : std::vector<RECT>{{0, 0, static_cast<i32>(c.sourceEdge), static_cast<i32>(c.sourceEdge)}};
        // For a refused call the loop does not run, so `want` stays all fill and the comparison
        // proves that not even the good first rectangle was copied.
        for (size_t i = 0; c.result == D3D_OK && i < rects.size(); ++i) {
            const RECT& r = rects[i];
            // The shift from source to destination. In "two at once" the second rectangle starts
            // at (6, 7) and goes to (0, 0), so dx is -6 and dy is -7, and source pixel (7, 7)
            // lands at (1, 0).
            const i32 dx = c.points.empty() ? 0 : c.points[i].x - r.left;
            const i32 dy = c.points.empty() ? 0 : c.points[i].y - r.top;
            // The destination index uses rows of 8 pixels and the source index rows of sourceEdge.
            // For the 4 x 4 source put at (2, 3), pixel (0, 0) is written at byte (3 * 8 + 2) * 4
            // = 104.
            for (i32 y = r.top; y < r.bottom; ++y)
                for (i32 x = r.left; x < r.right; ++x)
                    std::memcpy(&want[static_cast<size_t>(((y + dy) * 8 + x + dx) * 4)],
                                &source[static_cast<size_t>((y * static_cast<i32>(c.sourceEdge) + x) * 4)], 4);
        }
        EXPECT_EQ(Bytes(to), want);
        from->Release();
        to->Release();
    }
}

TEST_F(GxCoreCopyRectsTest, CompressedRectanglesMoveAsBlocksAndTextureLevelsAreMarkedChanged) {
    // An 8 x 8 DXT1 surface is four blocks of 8 bytes, 32 in all, and each byte holds its own
    // offset.
    IDirect3DSurface8* from = Surface(8, 8, D3DFMT_DXT1, -1);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    Fill(level, 0);
    // Drops whatever was reported while the level was created and filled, so the count below
    // covers the copy alone.
    m_exec.dirty.clear();

    // Block (1, 0) of the source to block (0, 1) of the level.
    const RECT block = {4, 0, 8, 4};
    const POINT at = {0, 4};
    ASSERT_EQ(m_dev->CopyRects(from, &block, 1, level, &at), D3D_OK);
    std::vector<u8> want(32, 0);
    // Block (1, 0) is the second in the source, bytes 8 to 15, and block (0, 1) is the third in
    // the level, starting at byte 16. So want[16] is 8 and want[23] is 15.
    for (u32 i = 0; i < 8; ++i) want[16 + i] = static_cast<u8>(8 + i);
    EXPECT_EQ(Bytes(level), want);
    ASSERT_EQ(m_exec.dirty.size(), 1u);
    // The report is in pixels of the level, not in blocks, and covers the destination rather than
    // the source.
    EXPECT_EQ(m_exec.dirty[0].rect.left, 0);
    EXPECT_EQ(m_exec.dirty[0].rect.top, 4);
    EXPECT_EQ(m_exec.dirty[0].rect.right, 4);
    EXPECT_EQ(m_exec.dirty[0].rect.bottom, 8);

    // Partial blocks, another format and the same surface are refused.
    const RECT partial = {1, 0, 4, 4};
    EXPECT_EQ(m_dev->CopyRects(from, &partial, 1, level, nullptr), D3DERR_INVALIDCALL);
    // The source block is whole here; only the destination, at x = 2, is off the 4-pixel grid.
    const POINT off = {2, 0};
    EXPECT_EQ(m_dev->CopyRects(from, &block, 1, level, &off), D3DERR_INVALIDCALL);
    IDirect3DSurface8* other = Surface(8, 8, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(m_dev->CopyRects(from, &block, 1, other, nullptr), D3DERR_INVALIDCALL);
    // The two blocks do not overlap, so the refusal comes from using one surface for both sides.
    EXPECT_EQ(m_dev->CopyRects(from, &block, 1, from, &at), D3DERR_INVALIDCALL);
    EXPECT_EQ(Bytes(level), want);
    other->Release();
    level->Release();
    texture->Release();
    from->Release();
}

TEST_F(GxCoreCopyRectsTest, ATargetSetWithoutDepthLeavesNoDepthSurfaceToAnswer) {
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(m_dev->GetDepthStencilSurface(&depth), D3D_OK);
    // The pointer keeps its old value after the release, so the null check at the end shows that
    // the failing get cleared it.
    depth->Release();
    // In this version a null target keeps the current one, while a null depth surface takes the
    // depth surface away.
    ASSERT_EQ(m_dev->SetRenderTarget(nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_dev->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
}

}  // namespace
