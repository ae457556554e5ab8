// Texture sheets: the packer's split rule, merging on release, the quick fit answer and rectangle
// textures that outlive their sheet.
#include <vector>

#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

using Rect = std::vector<u32>;

class GrTexSheetTest : public GrDeviceFixture {};
using GrTexSheetDeathTest = GrTexSheetTest;

Rect Alloc(HandleRecord* sheet, u32 w, u32 h, HGrTexture* out) {
    const u32 size[2] = {w, h};
    u32 r[4] = {9, 9, 9, 9};
    *out = GrTextureSheetAllocate(sheet, size, r);
    return *out ? Rect(r, r + 4) : Rect{};
}

TEST_F(GrTexSheetTest, RectanglesSplitTheTreeAndMergeBackOnRelease) {
    const u32 side[2] = {256, 256};
    HandleRecord* sheet = GrTextureSheetCreate(side);
    CIGrTextureSheet* s = GrTextureSheetFromHandle(sheet);
    HGrTexture a, b, c;
    EXPECT_EQ(Alloc(sheet, 10, 20, &a), (Rect{0, 0, 10, 20}));
    EXPECT_EQ(Alloc(sheet, 10, 20, &b), (Rect{10, 0, 20, 20}));
    EXPECT_EQ(Alloc(sheet, 30, 5, &c), (Rect{0, 20, 30, 25}));
    EXPECT_EQ(s->packer.FreeArea(), 65536u - 400 - 150);
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));
    HandleClose(b);
    HandleClose(a);
    HandleClose(c);
    EXPECT_EQ(s->packer.FreeArea(), 65536u);
    EXPECT_EQ(s->packer.LiveNodesForTest(), 1u);
    EXPECT_EQ(s->packer.Root()->first, nullptr);

    // The whole sheet takes the root; then nothing fits, without a walk.
    HGrTexture whole, none;
    EXPECT_EQ(Alloc(sheet, 256, 256, &whole), (Rect{0, 0, 256, 256}));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_TRUE(Alloc(sheet, 1, 1, &none).empty());
    EXPECT_EQ(none, nullptr);
    HandleClose(whole);
    HandleClose(sheet);
}

TEST_F(GrTexSheetTest, AQuarterOrMoreFitsWheneverTheAreaIsFree) {
    const u32 side[2] = {64, 64};
    HandleRecord* sheet = GrTextureSheetCreate(side);
    std::vector<HGrTexture> held;
    // A 2 x 64 column taken every 4 columns: plenty of area, no 32-wide hole.
    for (u32 i = 0; i < 16; ++i) {
        HGrTexture t, gap;
        Alloc(sheet, 2, 64, &t);
        Alloc(sheet, 2, 64, &gap);
        held.push_back(t);
        held.push_back(gap);
    }
    for (size_t i = 1; i < held.size(); i += 2) HandleClose(held[i]);
    struct Case {
        u32 w, h;
        bool canFit;
        bool allocates;
    };
    const Case cases[] = {
        {32, 32, true, false},  // a quarter: answered from the area alone
        {32, 64, true, false},
        {40, 60, false, false},  // more area than is free
        {2, 64, true, true},     // below a quarter: tried, and there is a hole
        {3, 8, false, false},
    };
    for (const Case& c : cases) {
        const u32 size[2] = {c.w, c.h};
        EXPECT_EQ(GrTextureSheetCanFit(sheet, size), c.canFit) << c.w << " x " << c.h;
        HGrTexture t;
        EXPECT_EQ(!Alloc(sheet, c.w, c.h, &t).empty(), c.allocates) << c.w << " x " << c.h;
        if (t) HandleClose(t);
    }
    for (size_t i = 0; i < held.size(); i += 2) HandleClose(held[i]);
    HandleClose(sheet);
}

TEST_F(GrTexSheetTest, RectangleTexturesOutliveTheirSheet) {
    const u32 side[2] = {128, 128};
    const u32 records = GrTextureSheetRecordLiveForTest();
    HandleRecord* sheet = GrTextureSheetCreate(side);
    HGrTexture a, b;
    Alloc(sheet, 8, 8, &a);
    Alloc(sheet, 16, 8, &b);
    HandleClose(b);  // its record waits in the free array
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(GrTextureFromHandle(whole)->data, GrTextureFromHandle(a)->data);
    HandleClose(whole);
    HandleClose(sheet);
    EXPECT_EQ(GrTextureSheetRecordLiveForTest(), records + 1);
    EXPECT_EQ(GrTextureFromHandle(a)->data->width, 128u);
    HandleClose(a);
    EXPECT_EQ(GrTextureSheetRecordLiveForTest(), records);
}

TEST_F(GrTexSheetDeathTest, ANodeWithABadCheckWordIsAFailedCheck) {
    ExeTestDeathStyle();
    EXPECT_DEATH(
        {
            CIGrRectangleSheet packer(16, 16);
            CIGrRectangleSheet::Node* n = packer.Allocate(4, 4);
            n->check = 0;
            packer.Release(n);
        },
        "");
}

}  // namespace
