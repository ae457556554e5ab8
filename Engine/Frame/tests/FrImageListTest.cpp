// Image lists: pages and cell addresses, the free list, cell writes read back from the pages,
// materials per page and their renewal, cell textures, drawing a cell, and misuse.
#include "Engine/Frame/tests/FrPaintTestSupport.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"

namespace {

using FrImageListTest = FrPaintTest;
using FrImageListDeathTest = FrPaintTest;

// A w x h picture whose pixel (x, y) is base + y * w + x.
HandleRecord* Picture(u32 w, u32 h, u32 base) {
    // One level of four-byte pixels, filled through the pointer to level 0.
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {w, h}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    // Neighbouring pixels differ, so a copy that is off by a row or a column shows in the values.
    for (u32 i = 0; i < w * h; ++i) p[i] = base + i;
    const u32 size[2] = {w, h};
    // The image goes over to the texture with this flag, which is why nothing here frees it.
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
}

// The caller owns the handle. The tests that count live objects rely on it being closed.
HandleRecord* List(u32 w, u32 h) {
    return FrameImageListCreate(w, h, IMG_FMT_ARGB_8888, 1, 0);
}

// Where a cell lies on its page, as fractions of the page's width and height, with the material
// that draws the page.
struct Coords {
    float size[2];
    float origin[2];
    HandleObject* material;  // no reference
};
// Closes the handle it was given and keeps the bare address, which serves for comparing pages
// while the list is alive.
Coords MaterialOf(HandleRecord* list, u32 cell) {
    Coords c{};
    HandleRecord* m = FrameImageListGetMaterial(list, cell, c.size, c.origin);
    c.material = m->object;
    HandleClose(m);  // the list keeps its own
    return c;
}

// Layer 0 of the page that holds the cell.
FrTextureFacts PageOf(HandleRecord* list, u32 cell) {
    // Asks for the material each time, so it sees the page as it is now. Asking also creates a
    // blank page where there was none, which matters to a test that counts textures.
    return FrTextureOf(GrLeastGetMaterialObject(MaterialOf(list, cell).material).texture0);
}

// A list of 8 x 8 cells whose only cell 0 was handed out and freed again.
HandleRecord* FreedCell() {
    // Used by the misuse cases, each in a child process, so the list is never closed.
    HandleRecord* l = List(8, 8);
    FrameImageListAllocCell(l);
    FrameImageListFreeCell(l, 0);
    return l;
}

// Carries the cell to draw into ItemProc and the resulting model back out. It is global because a
// frame procedure gets no pointer of the test's own.
struct ItemPaint {
    HandleRecord* list;
    u32 cell;
    // A reference that the test must close.
    HandleRecord* model;
    u32 result;
} g_item;

u32 ItemProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        // As large as the 24 x 24 cell that the test draws.
        const FrameRect r = {0, 0, 24, 24};
        g_item.result = FrameAddImageListItem(msg->frameId, &r, g_item.list, g_item.cell, 3, &g_item.model);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

TEST_F(FrImageListTest, CellsArePackedIntoPagesHalfATexelInside) {
    // A 24 x 24 cell gets a 32 x 32 page, which has no room for a second one, so cells 0 and 1 lie
    // on different pages.
    HandleRecord* small = List(24, 24);
    EXPECT_EQ(FrameImageListAllocCell(small), 0u);
    EXPECT_EQ(FrameImageListAllocCell(small), 1u);
    const Coords a = MaterialOf(small, 0), b = MaterialOf(small, 1);
    EXPECT_NE(a.material, b.material);  // one cell a page
    // Half a texel is left out on each side, so the size is 23/32 and not 24/32, and the origin
    // moves in by 0.5/32. Filtering then does not reach the texels beyond the cell.
    EXPECT_EQ(a.size[0], 24.0f / 32 - 1.0f / 32);
    EXPECT_EQ(a.origin[0], 0.5f / 32);
    EXPECT_EQ(b.origin[1], 0.5f / 32);
    EXPECT_EQ(PageOf(small, 1).width, 32u);
    EXPECT_EQ(PageOf(small, 1).flags & 112u, 112u);
    float cell[2];
    FrameImageListGetCellSize(small, cell);
    EXPECT_EQ(cell[0], 24);
    HandleClose(small);

    const u32 cellSize[2] = {32, 32}, image[2] = {256, 256};
    // Cells of 32 on a 256 x 256 page make 8 rows of 8, so cells 0 to 63 share the first page.
    HandleRecord* filed = FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, cellSize, image, u"icons.dds", 10);
    EXPECT_EQ(FrameImageListAllocCell(filed), 10u);  // the file's ten are handed out
    // Stops when 64 has been handed out, the first cell of the second page. Asking for the
    // material of a cell not yet handed out would be a failed check.
    while (FrameImageListAllocCell(filed) < 64) {
    }
    const Coords first = MaterialOf(filed, 0), last = MaterialOf(filed, 63), next = MaterialOf(filed, 64);
    EXPECT_EQ(first.material, last.material);
    EXPECT_NE(last.material, next.material);
    // Cell 63 is row 7, column 7, and 7 * 32 = 224.
    EXPECT_EQ(last.origin[0], 224.0f / 256 + 0.5f / 256);
    EXPECT_EQ(last.origin[1], 224.0f / 256 + 0.5f / 256);
    EXPECT_EQ(MaterialOf(filed, 9).origin[0], 32.0f / 256 + 0.5f / 256);  // row 1, column 1
    EXPECT_EQ(MaterialOf(filed, 9).origin[1], 32.0f / 256 + 0.5f / 256);
    // Cell 64 starts again at the corner of its own page.
    EXPECT_EQ(next.origin[0], 0.5f / 256);
    EXPECT_EQ(last.size[1], 32.0f / 256 - 1.0f / 256);
    HandleClose(filed);
}

TEST_F(FrImageListTest, FreedCellsComeBackLastFreedFirst) {
    HandleRecord* list = List(8, 8);
    for (int i = 0; i < 6; ++i) FrameImageListAllocCell(list);
    // The free list is a stack: 3 goes in, then 5, so 5 comes out first.
    FrameImageListFreeCell(list, 3);
    FrameImageListFreeCell(list, 5);
    EXPECT_EQ(FrameImageListAllocCell(list), 5u);
    EXPECT_EQ(FrameImageListAllocCell(list), 3u);
    // With the stack empty, numbering goes on after the six cells 0 to 5.
    EXPECT_EQ(FrameImageListAllocCell(list), 6u);
    HandleClose(list);
}

TEST_F(FrImageListTest, WrittenCellsReadBackFromTheirPage) {
    // A 3 x 3 cell lies on a 4 x 4 page, so one column and one row of the page stay outside it.
    HandleRecord* list = List(3, 3);
    HandleRecord* other = List(3, 3);
    HandleRecord* src = Picture(8, 8, 0xFF000000u);
    // Two cells in each list, so that cell 1 may be written in one and cell 0 copied to in the
    // other.
    for (int i = 0; i < 2; ++i) FrameImageListAllocCell(list), FrameImageListAllocCell(other);
    // The place in the source where the cell begins. Cell pixel (0, 0) is source pixel (1, 2),
    // value 0xFF000000 + 2 * 8 + 1 = 0xFF000011.
    const u32 origin[2] = {1, 2};
    FrameImageListSetCell(list, 1, src, origin, 0, 0);
    FrTextureFacts page = PageOf(list, 1);
    ASSERT_EQ(page.pixels.size(), 16u);
    // The page is read in rows of 4, the source in rows of 8.
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 3; ++x) EXPECT_EQ(page.pixels[y * 4 + x], 0xFF000000u + (y + 2) * 8 + x + 1) << x << y;
    EXPECT_EQ(page.pixels[3], 0u);  // outside the cell
    // The rectangle is left, top, right, bottom with the last two exclusive: the single source
    // pixel (7, 7), number 7 * 8 + 7 = 63. The offset puts it in column 2 of the cell's top row.
    const u32 offset[2] = {2, 0}, one[4] = {7, 7, 8, 8};
    FrameImageListBlit(list, 1, offset, src, one, 0, 0);
    EXPECT_EQ(PageOf(list, 1).pixels[2], 0xFF000000u + 63);
    // The destination comes first: cell 1 of list is copied to cell 0 of other.
    FrameImageListCopyCell(other, 0, list, 1, 0);
    EXPECT_EQ(PageOf(other, 0).pixels, PageOf(list, 1).pixels);
    float size[2], texel[2];
    // A texture for this one cell, which the caller closes. Its size again leaves out half a texel
    // on each side: 3/4 - 1/4 = 2/4.
    HandleRecord* t = FrameImageListGetTexture(list, 1, size, texel);
    const FrTextureFacts cellTexture = FrTextureOf(t->object);
    EXPECT_EQ(cellTexture.width, 4u);
    EXPECT_EQ(cellTexture.pixels, PageOf(list, 1).pixels);
    EXPECT_EQ(size[0], 2.0f / 4);
    EXPECT_EQ(texel[1], 0.5f / 4);
    HandleClose(t);
    HandleClose(src);
    HandleClose(other);
    HandleClose(list);
}

TEST_F(FrImageListTest, TheBlitModeReachesTheImageLibraryAsItsFlags) {
    HandleRecord* list = List(4, 4);
    FrameImageListAllocCell(list);
    HandleRecord* first = Picture(4, 4, 0xFF000010u);
    // Alpha 0 but colours of its own, so a plain copy of it would be noticed.
    HandleRecord* clear = Picture(4, 4, 0x00000040u);
    HandleRecord* second = Picture(4, 4, 0xFF000080u);
    // The values that Picture(4, 4, base) holds, as the page should show them.
    const auto pixels = [](u32 base) {
        std::vector<u32> p(16);
        for (u32 i = 0; i < 16; ++i) p[i] = base + i;
        return p;
    };
    const u32 origin[2] = {0, 0}, corner[4] = {0, 0, 1, 1};
    FrameImageListSetCell(list, 0, first, origin, 0, 0);
    // Blended: a clear picture leaves the cell as it was, an opaque one covers it.
    FrameImageListSetCell(list, 0, clear, origin, IMG_BLT_BLEND, 0);
    // Had the mode been lost on the way, the clear picture would have replaced these pixels.
    EXPECT_EQ(PageOf(list, 0).pixels, pixels(0xFF000010u));
    FrameImageListSetCell(list, 0, second, origin, IMG_BLT_BLEND, 0);
    EXPECT_EQ(PageOf(list, 0).pixels, pixels(0xFF000080u));
    // The rectangle blit passes it the same way.
    FrameImageListBlit(list, 0, nullptr, first, corner, IMG_BLT_BLEND, 0);
    EXPECT_EQ(PageOf(list, 0).pixels[0], 0xFF000010u);
    EXPECT_EQ(PageOf(list, 0).pixels[1], 0xFF000081u);
    HandleClose(second);
    HandleClose(clear);
    HandleClose(first);
    HandleClose(list);
}

TEST_F(FrImageListTest, ACopyOfACellNeverWrittenIsBlankAndMakesNoSourcePage) {
    HandleRecord* list = List(4, 4);
    // Its cell is handed out but never written or asked for a material, so the list has no page
    // yet. PageOf must not be called on it here, since that would make one.
    HandleRecord* empty = List(4, 4);
    HandleRecord* src = Picture(4, 4, 0xFF000000u);
    FrameImageListAllocCell(list);
    FrameImageListAllocCell(empty);
    const u32 origin[2] = {0, 0};
    FrameImageListSetCell(list, 0, src, origin, 0, 0);
    // The destination must hold a picture first, or finding it blank after the copy would prove
    // nothing.
    ASSERT_EQ(PageOf(list, 0).pixels[5], 0xFF000005u);
    // Taken when the source texture and the page of list exist, so a further texture could only be
    // a page made by the copy.
    const u32 textures = GrLeastGetLive().textures;
    // With the combine bit too: the destination ends blank all the same.
    for (u32 flags : {0u, 1u}) {
        FrameImageListCopyCell(list, 0, empty, 0, flags);
        EXPECT_EQ(PageOf(list, 0).pixels, std::vector<u32>(16, 0u)) << flags;
        // Puts the picture back, so that the second pass also starts from a cell that is not
        // blank.
        FrameImageListSetCell(list, 0, src, origin, 0, 0);
    }
    EXPECT_EQ(GrLeastGetLive().textures, textures);  // no page was made in the empty list
    HandleClose(src);
    HandleClose(empty);
    HandleClose(list);
}

TEST_F(FrImageListTest, ASecondLayerRenewsThePageMaterialForLaterCallers) {
    HandleRecord* list = List(16, 16);
    // Makes room for a second layer but no page for it: the first material below still has one
    // texture.
    FrameImageListAddLayer(list, IMG_FMT_ARGB_8888, 2, 0);
    FrameImageListSetMaterialFlags(list, 0x4, 3);
    FrameImageListAllocCell(list);
    float size[2], origin[2];
    // Kept open across the change, to compare the old material with the new one.
    HandleRecord* before = FrameImageListGetMaterial(list, 0, size, origin);  // a blank page first
    GrLeastMaterialView m = GrLeastGetMaterial(before);
    EXPECT_EQ(m.textures, 1u);
    EXPECT_EQ(m.flags, 0x3E4u);
    EXPECT_EQ(m.sort, 3u);
    HandleRecord* src = Picture(16, 16, 0xFF000000u);
    const u32 origin0[2] = {0, 0};
    FrameImageListSetCell(list, 0, src, origin0, 0, 2);  // layer 1
    HandleRecord* after = FrameImageListGetMaterial(list, 0, size, origin);
    // The list makes a new material when the second texture arrives and leaves the one already
    // handed out as it was. A caller that wants both layers has to ask again.
    EXPECT_NE(after->object, before->object);
    EXPECT_EQ(GrLeastGetMaterial(after).textures, 2u);
    EXPECT_EQ(GrMaterialGetTexturesForTest(after->object).size(), 2u);
    EXPECT_EQ(GrLeastGetMaterial(before).textures, 1u);  // still valid
    // The cell texture combines layer 1 into layer 0's picture.
    float tsize[2], texel[2];
    HandleRecord* t = FrameImageListGetTexture(list, 0, tsize, texel);
    // Layer 0 was never written and is blank, so this pixel can only come from layer 1.
    EXPECT_EQ(FrTextureOf(t->object).pixels[5], 0xFF000005u);
    HandleClose(t);
    HandleClose(before);
    HandleClose(after);
    HandleClose(src);
    HandleClose(list);
}

TEST_F(FrImageListTest, ACellIsDrawnAsAQuadOfItsPageMaterialAndNothingOutlivesTheList) {
    // Counted before the list exists, for the comparison at the end.
    const GrLeastLive start = GrLeastGetLive();
    HandleRecord* list = List(24, 24);
    HandleRecord* src = Picture(32, 32, 0xFF000000u);
    const u32 cell = FrameImageListAllocCell(list);
    const u32 origin[2] = {0, 0};
    FrameImageListSetCell(list, cell, src, origin, 0, 0);
    // The cell has its own copy of the pixels, so the source can go before anything is drawn.
    HandleClose(src);
    // Must be filled in before the frame is first painted, because ItemProc reads it then.
    g_item = {list, cell, nullptr, 0};
    const u32 f = FrameCreate(0, 0, 0, ItemProc, 0, nullptr);
    const float pos[2] = {10, 10}, sz[2] = {24, 24};
    FrameSetRect(f, pos, sz);
    Run(1);
    // The model is set during painting. A null here means that the procedure did not run or drew
    // nothing, and the lines below need it.
    ASSERT_NE(g_item.model, nullptr);
    const GrLeastModelView v = GrLeastGetModel(g_item.model);
    EXPECT_EQ(v.material, MaterialOf(list, cell).material);
    // Four corners of five numbers: a position of three, then u and v. So index 3 is the first u.
    ASSERT_EQ(v.vertices.size(), 20u);
    EXPECT_EQ(v.vertices[3], 0.5f / 32);  // u of the first corner
    HandleClose(g_item.model);  // the caller's reference; the frame keeps its own
    g_item.model = nullptr;
    // The frame holds a reference to the model, and with it the page's material. It is destroyed
    // and a further frame run before the list is closed and the objects are counted.
    FrameDestroy(f);
    Run(1);
    HandleClose(list);
    const GrLeastLive end = GrLeastGetLive();
    EXPECT_EQ(end.textures, start.textures);
    EXPECT_EQ(end.materials, start.materials);
    EXPECT_EQ(end.models, start.models);
}

TEST_F(FrImageListDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    // Plain function pointers, so each case builds its own lists in the child process. Handles
    // left open there end with it.
    const struct {
        void (*fn)();
        // Part of the message expected. The failed checks share exit code 1, so the text is what
        // tells whether the intended one stopped the case.
        const char* report;
    } cases[] = {
        {[] { List(0, 8); }, "cell size outside 1..512"},
        {[] { List(8, 513); }, "cell size outside 1..512"},
        {[] {
             HandleRecord* l = List(8, 8);
             // The list starts with one layer, so this adds the second and the next call asks for
             // a third.
             FrameImageListAddLayer(l, 0, 0, 0);
             FrameImageListAddLayer(l, 0, 0, 0);
         },
         "third image-list layer"},
        {[] {
             HandleRecord* l = List(8, 8);
             FrameImageListAllocCell(l);
             FrameImageListFreeCell(l, 0);
             FrameImageListFreeCell(l, 0);
         },
         "freed twice"},
        {[] { FrameImageListFreeCell(List(8, 8), 0); }, "never handed out"},
        {[] {
             float s[2], o[2];
             // Nothing was handed out, so number 2 is refused although a page of 8 x 8 cells may
             // well have room for it.
             FrameImageListGetMaterial(List(8, 8), 2, s, o);
         },
         "never handed out"},
        {[] {
             HandleRecord* src = Picture(8, 8, 0);
             const u32 origin[2] = {0, 0};
             // The picture and the origin are valid, which leaves the freed cell as the one reason
             // to stop.
             FrameImageListSetCell(FreedCell(), 0, src, origin, 0, 0);
         },
         "used after it was freed"},
        {[] {
             HandleRecord* src = Picture(8, 8, 0);
             const u32 rect[4] = {0, 0, 1, 1};
             FrameImageListBlit(FreedCell(), 0, nullptr, src, rect, 0, 0);
         },
         "used after it was freed"},
        {[] {
             float s[2], o[2];
             FrameImageListGetMaterial(FreedCell(), 0, s, o);
         },
         "used after it was freed"},
        {[] {
             float s[2], o[2];
             FrameImageListGetTexture(FreedCell(), 0, s, o);
         },
         "used after it was freed"},
        {[] {
             HandleRecord* to = List(8, 8);
             // The destination is a proper cell, so the check must come from the source.
             FrameImageListAllocCell(to);
             FrameImageListCopyCell(to, 0, FreedCell(), 0, 0);
         },
         "used after it was freed"},
        {[] {
             HandleRecord* a = List(8, 8);
             HandleRecord* b = List(8, 16);
             // Both cells are handed out, so the differing heights, 8 and 16, are what fails.
             FrameImageListAllocCell(a);
             FrameImageListAllocCell(b);
             FrameImageListCopyCell(a, 0, b, 0, 0);
         },
         "different cell sizes"},
        {[] {
             HandleRecord* l = List(8, 8);
             // Closing the last handle destroys the list, which is not allowed while it is locked.
             FrImgListLock(FrImgListFromHandle(l), true);
             HandleClose(l);
         },
         "destroyed while locked"},
        {[] { FrameImageListAllocCell(Picture(4, 4, 0)); }, "not an image list"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.fn(), testing::ExitedWithCode(1), "") << c.report;
        // Read directly after its child has ended, before the next case writes a report.
        EXPECT_NE(ExeTestLastReport().find(c.report), std::string::npos) << c.report;
    }
}
