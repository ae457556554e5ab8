// Image lists: many small pictures of one size packed into texture pages, so that they are
// uploaded once and drawn from shared materials. Pages and materials exist only where cells were
// written or asked for.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Gives out numbered cells and maps each number to a page and a texel position on it. Writing a
// cell makes its page texture on demand; asking for a material builds one per page from the layers
// that have that page and caches it until another layer's page is made. A cell must be allocated
// before it is written, read or freed, and not used after it is freed. The handle functions at the
// end check the handle and pass on to the FrImgList functions, which share the list's page,
// material and free-cell arrays.
constexpr u32 PAGE_FLAGS = 112;  // editable, one level, no back-end mips
constexpr u32 LAYER_FLAGS = 0x180;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 ARRAY_CHUNK = 64;
constexpr u32 COMBINE = 1;

// Pages are indexed by page number, with null where none was made. Both layers use the same cell
// grid, so a cell lies at the same place on each.
struct FrImgLayer {
    u32 format;
    u32 blendOp;
    u32 flags;
    Array<HandleRecord*> pages{ARRAY_CHUNK};
};

// The renderer's textures are at least 4 texels a side.
u32 RoundUpPow2(u32 v) {
    u32 p = 4;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// Cells are numbered along a row, then down the page, then on to the next page. The cell size must
// be non-zero and no larger than the page, because the per-page counts are used as divisors.
// Changing either size after cells are in use would move them all.
class FrImgList final : public HandleObject {
public:
    ~FrImgList() override;
    u32 lockCount = 0;
    u32 layerCount = 0;
    FrImgLayer layers[2];
    Array<HandleRecord*> materials{ARRAY_CHUNK};
    u32 cellSize[2] = {0, 0};
    u32 pageSize[2] = {0, 0};
    u32 cellCount = 0;
    Array<u32> freeCells{ARRAY_CHUNK};
    u32 materialFlags = 0;
    u32 sort = 0;

    // Whole cells only; texels left over at the right and bottom edges stay unused. A 256 by 128
    // page with 32 by 32 cells holds 8 a row and 32 in all.
    u32 CellsPerRow() const { return pageSize[0] / cellSize[0]; }
    u32 CellsPerPage() const { return CellsPerRow() * (pageSize[1] / cellSize[1]); }
};

namespace {

constexpr u32 KEY = HandleKey("frim");
constexpr const char* KIND = "HFrameImageList";

FrImgList* ListOf(HandleRecord* handle) {
    ASSERT_MSG(handle && handle->object && handle->typeName == KIND, "Frame: not an image list");
    return HandleGet<FrImgList>(handle, KEY);
}

void Lay(FrImgLayer* layer, u32 format, u32 blendOp, u32 flags) {
    layer->format = format;
    layer->blendOp = blendOp;
    layer->flags = flags | LAYER_FLAGS;
}

// A linear search, used only inside assertions.
bool IsFree(const FrImgList* l, u32 cell) {
    for (u32 c : l->freeCells)
        if (c == cell) return true;
    return false;
}

// Page, x and y of a handed-out cell.
void Locate(const FrImgList* l, u32 cell, u32* page, u32* x, u32* y) {
    // With 8 cells a row, 32 a page and 32-texel cells, cell 45 is on page 1 as number 13 there:
    // column 5 and row 1, so x is 160 and y is 32.
    ASSERT_MSG(cell < l->cellCount, "Frame: an image-list cell never handed out");
    ASSERT_MSG(!IsFree(l, cell), "Frame: an image-list cell used after it was freed");
    const u32 perPage = l->CellsPerPage(), perRow = l->CellsPerRow();
    *page = cell / perPage;
    *x = cell % perPage % perRow * l->cellSize[0];
    *y = cell % perPage / perRow * l->cellSize[1];
    ASSERT(*x < l->pageSize[0] && *y < l->pageSize[1]);
}

// Grows the array as needed, and callers take a null slot as a page not yet made. The returned
// pointer is good only until this layer's array grows again.
HandleRecord** PageSlot(FrImgList* l, u32 layer, u32 page) {
    Array<HandleRecord*>& pages = l->layers[layer].pages;
    if (pages.Count() <= page) pages.SetCount(page + 1, true);
    return &pages[page];
}

// A cached material lists the textures that existed when it was built. Closing it here makes the
// next FrImgListGetMaterial build one that includes the new page.
void DropMaterial(FrImgList* l, u32 page) {
    if (page < l->materials.Count() && l->materials[page]) {
        HandleClose(l->materials[page]);
        l->materials[page] = nullptr;
    }
}

// A blank page that was never written has no pixels to copy from; it reads as cleared texels.
bool IsUnwritten(HandleRecord* texture) {
    CIGrTextureData* data = GrTextureFromHandle(texture)->data;
    // The shape is tested before the cast, which is valid only for 2D data. A texture that is not
    // ready counts as written, since its missing pixels do not prove it blank.
    return data->GetShape() == GR_TEX_SHAPE_2D && data->IsReady() && !static_cast<CIGrTexture2dData*>(data)->pixels;
}

// Marks the list as busy for the length of a call, so that the destructor's assert catches a list
// destroyed in the middle. It is a plain counter and keeps no other thread out.
struct Lock {
    explicit Lock(FrImgList* list) : l(list) { ++l->lockCount; }
    ~Lock() { --l->lockCount; }
    FrImgList* l;
};

}  // namespace

HandleRecord* FrImgListPage(FrImgList* l, u32 layer, u32 page) {
    ASSERT(layer < l->layerCount);
    HandleRecord** slot = PageSlot(l, layer, page);
    if (!*slot) {
        *slot = GrTextureCreateBlank(l->layers[layer].format, l->pageSize, 1, PAGE_FLAGS);
        ASSERT_MSG(*slot, "Frame: an image-list page that cannot be made");
        DropMaterial(l, page);
    }
    return *slot;
}

FrImgList::~FrImgList() {
    ASSERT_MSG(lockCount == 0, "Frame: an image list destroyed while locked");
    for (HandleRecord* m : materials)
        if (m) HandleClose(m);
    for (u32 i = 0; i < layerCount; ++i)
        for (HandleRecord* t : layers[i].pages)
            if (t) HandleClose(t);
}

FrImgList* FrImgListCreate(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2]) {
    auto* l = new FrImgList();
    Lay(&l->layers[0], format, blendOp, flags);
    l->layerCount = 1;
    l->cellSize[0] = cellSize[0];
    l->cellSize[1] = cellSize[1];
    // Page sides are powers of two that hold the cell: a 20 by 40 cell gets a 32 by 64 page.
    l->pageSize[0] = std::min(RoundUpPow2(cellSize[0]), FRAME_IMAGE_LIST_MAX_CELL);
    l->pageSize[1] = std::min(RoundUpPow2(cellSize[1]), FRAME_IMAGE_LIST_MAX_CELL);
    return l;
}

FrImgList* FrImgListCreateFromFile(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2], const u32 imageSize[2],
                                   const char16_t* file, u32 cellCount) {
    auto* l = FrImgListCreate(format, blendOp, flags, cellSize);
    // The image serves as page 0, so its size replaces the one worked out from the cell. Later
    // blank pages take this size too, which keeps one grid for all pages.
    l->pageSize[0] = imageSize[0];
    l->pageSize[1] = imageSize[1];
    HandleRecord* texture = GrTextureCreateFromFile(file, PAGE_FLAGS);
    ASSERT_MSG(texture, "Frame: an image-list file texture that cannot be made");
    *PageSlot(l, 0, 0) = texture;
    // The image's own cells count as handed out already. With 32 cells filling the image, the next
    // allocation is cell 32, the first on page 1.
    l->cellCount = cellCount;
    return l;
}

// The new layer starts without pages; they appear when something is written to it. Two is the
// limit because the layer array has two places and one flag bit selects between them.
void FrImgListAddLayer(FrImgList* l, u32 format, u32 blendOp, u32 flags) {
    ASSERT_MSG(l->layerCount < 2, "Frame: a third image-list layer");
    Lay(&l->layers[l->layerCount++], format, blendOp, flags);
}

// Takes effect for materials built from now on. Those already cached keep their old words, so set
// these before the first material is asked for.
void FrImgListSetMaterialWords(FrImgList* l, u32 flags, u32 sort) {
    l->materialFlags = flags;
    l->sort = sort;
}

void FrImgListGetCellSize(const FrImgList* l, float out[2]) {
    out[0] = static_cast<float>(l->cellSize[0]);
    out[1] = static_cast<float>(l->cellSize[1]);
}

u32 FrImgListAllocCell(FrImgList* l) {
    // The cell freed last is reused first: after freeing 3 and then 7, the next one is 7. Its old
    // pixels are still there until the caller writes it.
    if (l->freeCells.Count()) {
        const u32 cell = l->freeCells.Last();
        l->freeCells.Pop();
        return cell;
    }
    return l->cellCount++;
}

// Only the number is given back. The page, its pixels and its material stay.
void FrImgListFreeCell(FrImgList* l, u32 cell) {
    ASSERT_MSG(cell < l->cellCount, "Frame: an image-list cell never handed out");
    ASSERT_MSG(!IsFree(l, cell), "Frame: an image-list cell freed twice");
    l->freeCells.Push(cell);
}

void FrImgListBlit(FrImgList* l, u32 cell, const u32 offset[2], HandleRecord* source, const u32 rect[4], u32 mode,
                   u32 flags) {
    ASSERT(source && rect);
    Lock lock(l);
    u32 page, x, y;
    Locate(l, cell, &page, &x, &y);
    // Flags bit 1 picks the layer, so 2 writes the second one. FrImgListPage asserts that the
    // layer was added.
    const u32 layer = (flags >> 1) & 1;
    HandleRecord* texture = FrImgListPage(l, layer, page);
    // The offset counts from the cell's corner: 4, 4 in a cell at 160, 32 gives 164, 36. Nothing
    // here clips to the cell, so the caller must keep offset plus rectangle within it or
    // neighbouring cells are overwritten.
    const u32 point[2] = {x + (offset ? offset[0] : 0), y + (offset ? offset[1] : 0)};
    // The mode is the image library's blit flags (level 0 of the source), flags bit 0 adds the blend.
    GrTextureBltRect(texture, point, source, rect, 0, mode | (flags & COMBINE));
}

void FrImgListSetCell(FrImgList* l, u32 cell, HandleRecord* source, const u32 origin[2], u32 mode, u32 flags) {
    const u32 ox = origin ? origin[0] : 0, oy = origin ? origin[1] : 0;
    // The rectangle holds left, top, right and bottom edges, not a width and height. A null origin
    // takes the cell from the source's top left corner.
    const u32 rect[4] = {ox, oy, ox + l->cellSize[0], oy + l->cellSize[1]};
    FrImgListBlit(l, cell, nullptr, source, rect, mode, flags);
}

// Reads the source's first layer only; flags choose the layer written in the destination and
// whether to combine. Cell sizes must match because a whole cell is copied unscaled.
void FrImgListCopyCell(FrImgList* l, u32 cell, FrImgList* src, u32 srcCell, u32 flags) {
    ASSERT_MSG(l->cellSize[0] == src->cellSize[0] && l->cellSize[1] == src->cellSize[1],
               "Frame: image lists of different cell sizes");
    u32 page, x, y;
    Locate(src, srcCell, &page, &x, &y);
    const u32 origin[2] = {x, y};
    // Reading must not make a page in the source list.
    const Array<HandleRecord*>& pages = src->layers[0].pages;
    HandleRecord* source = page < pages.Count() ? pages[page] : nullptr;
    if (source && !IsUnwritten(source)) {
        FrImgListSetCell(l, cell, source, origin, 0, flags);
        return;
    }
    // A cell never written is blank, and so is its copy: clear whatever the destination held.
    const u32 size[2] = {RoundUpPow2(l->cellSize[0]), RoundUpPow2(l->cellSize[1])};
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {size[0], size[1]}, 1);
    std::memset(ImgLevels(image)[0], 0, size_t(ImgCalcLevelBytes(IMG_FMT_ARGB_8888, {size[0], size[1]}, 0)));
    HandleRecord* blank = GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
    ASSERT_MSG(blank, "Frame: an image-list texture that cannot be made");
    const u32 zero[2] = {0, 0};
    // Combining nothing would keep the old picture.
    FrImgListSetCell(l, cell, blank, zero, 0, flags & ~COMBINE);
    HandleClose(blank);
}

HandleRecord* FrImgListGetMaterial(FrImgList* l, u32 cell, float size[2], float origin[2]) {
    ASSERT(size && origin);
    Lock lock(l);
    u32 page, x, y;
    Locate(l, cell, &page, &x, &y);
    // A material of no textures is refused by the renderer: the blank page comes first.
    FrImgListPage(l, 0, page);
    // Materials are indexed by page and shared by the cells on it, so drawing many cells of one
    // page needs one material.
    if (l->materials.Count() <= page) l->materials.SetCount(page + 1, true);
    if (!l->materials[page]) {
        HandleRecord* textures[2];
        u32 ops[2], stageFlags[2], count = 0;
        for (u32 i = 0; i < l->layerCount; ++i) {
            Array<HandleRecord*>& pages = l->layers[i].pages;
            // Layers without this page are left out and the rest are packed together, so the
            // material has one or two textures. The first layer is present because its page was
            // made above.
            if (page >= pages.Count() || !pages[page]) continue;
            textures[count] = pages[page];
            ops[count] = l->layers[i].blendOp;
            stageFlags[count] = l->layers[i].flags;
            ++count;
        }
        l->materials[page] =
            GrMaterialCreate(count, textures, ops, stageFlags, nullptr, nullptr, l->materialFlags | MATERIAL_FLAGS, l->sort);
        ASSERT_MSG(l->materials[page], "Frame: an image-list material that cannot be made");
    }
    const float pw = static_cast<float>(l->pageSize[0]), ph = static_cast<float>(l->pageSize[1]);
    // Coordinates run from the centre of the first texel to the centre of the last, so filtering
    // does not draw in neighbouring cells. A 32-texel cell at x 160 on a 256-texel page has origin
    // 160.5 / 256 and size 31 / 256, ending at 191.5.
    size[0] = l->cellSize[0] / pw - 1 / pw;
    size[1] = l->cellSize[1] / ph - 1 / ph;
    origin[0] = x / pw + 0.5f / pw;
    origin[1] = y / ph + 0.5f / ph;
    // The caller gets a handle of its own and must close it; the list keeps the cached one.
    return HandleDuplicate(l->materials[page]);
}

// Merges a cell's layers into a new texture that holds just that cell. Nothing is cached: each
// call makes another texture, which the caller must close.
HandleRecord* FrImgListGetTexture(FrImgList* l, u32 cell, float size[2], float offset[2]) {
    ASSERT(size && offset);
    Lock lock(l);
    u32 page, x, y;
    Locate(l, cell, &page, &x, &y);
    const u32 texSize[2] = {RoundUpPow2(l->cellSize[0]), RoundUpPow2(l->cellSize[1])};
    HandleRecord* texture = GrTextureCreateBlank(l->layers[0].format, texSize, 1, PAGE_FLAGS);
    ASSERT_MSG(texture, "Frame: an image-list texture that cannot be made");
    const u32 point[2] = {0, 0};
    const u32 rect[4] = {x, y, x + l->cellSize[0], y + l->cellSize[1]};
    for (u32 i = 0; i < l->layerCount; ++i) {
        HandleRecord* source = FrImgListPage(l, i, page);
        // The first layer is copied plainly and the second is combined over it. Pages without
        // pixels are skipped, since there is nothing to read from them.
        if (!IsUnwritten(source)) GrTextureBltRect(texture, point, source, rect, 0, i > 0 ? COMBINE : 0);
    }
    // The same half-texel inset as in FrImgListGetMaterial, but measured on the new texture: a
    // 20-texel cell on 32 texels has size 19 / 32 and offset 0.5 / 32.
    size[0] = (l->cellSize[0] - 1) / static_cast<float>(texSize[0]);
    size[1] = (l->cellSize[1] - 1) / static_cast<float>(texSize[1]);
    offset[0] = 0.5f / texSize[0];
    offset[1] = 0.5f / texSize[1];
    return texture;
}

// Calls must pair up: one unlock for each lock, and none left when the list is destroyed. Other
// functions do not check the count, so a locked list can still be changed.
void FrImgListLock(FrImgList* l, bool lock) {
    if (lock) ++l->lockCount;
    else {
        ASSERT(l->lockCount);
        --l->lockCount;
    }
}

// ---- Frame API -------------------------------------------------------------------------------------

namespace {

HandleRecord* Wrap(FrImgList* l) {
    return HandleCreate(l, KIND, KEY);
}

}  // namespace

// The pointer is borrowed, so the caller must keep the handle open while using it.
FrImgList* FrImgListFromHandle(HandleRecord* list) {
    return ListOf(list);
}

HandleRecord* FrameImageListCreate(u32 cellWidth, u32 cellHeight, u32 format, u32 blendOp, u32 flags) {
    // A page holds at most 512 texels a side: no larger cell fits one.
    ASSERT_MSG(cellWidth && cellWidth <= FRAME_IMAGE_LIST_MAX_CELL && cellHeight &&
                   cellHeight <= FRAME_IMAGE_LIST_MAX_CELL,
               "Frame: an image-list cell size outside 1..512");
    const u32 size[2] = {cellWidth, cellHeight};
    return Wrap(FrImgListCreate(format, blendOp, flags, size));
}

HandleRecord* FrameImageListCreateFromFile(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2],
                                           const u32 imageSize[2], const char16_t* file, u32 cellCount) {
    ASSERT(file && cellSize && imageSize);
    // The cell size divides the page size later, so zero must be stopped here.
    ASSERT_MSG(cellSize[0] && cellSize[1], "Frame: an image-list cell of no size");
    // Makes sure that at least one cell fits a page; otherwise the cells per page would be 0 and
    // Locate would divide by it. The 512 limit of FrameImageListCreate is not applied to files.
    ASSERT_MSG(imageSize[0] >= cellSize[0] && imageSize[1] >= cellSize[1], "Frame: an image smaller than one cell");
    return Wrap(FrImgListCreateFromFile(format, blendOp, flags, cellSize, imageSize, file, cellCount));
}

void FrameImageListAddLayer(HandleRecord* list, u32 format, u32 blendOp, u32 flags) {
    FrImgListAddLayer(ListOf(list), format, blendOp, flags);
}

void FrameImageListSetMaterialFlags(HandleRecord* list, u32 flags, u32 sort) {
    FrImgListSetMaterialWords(ListOf(list), flags, sort);
}

void FrameImageListGetCellSize(HandleRecord* list, float out[2]) {
    ASSERT(out);
    FrImgListGetCellSize(ListOf(list), out);
}

u32 FrameImageListAllocCell(HandleRecord* list) {
    return FrImgListAllocCell(ListOf(list));
}

void FrameImageListFreeCell(HandleRecord* list, u32 cell) {
    FrImgListFreeCell(ListOf(list), cell);
}

void FrameImageListSetCell(HandleRecord* list, u32 cell, HandleRecord* source, const u32 origin[2], u32 mode,
                           u32 flags) {
    ASSERT(source);
    FrImgListSetCell(ListOf(list), cell, source, origin, mode, flags);
}

void FrameImageListBlit(HandleRecord* list, u32 cell, const u32 offset[2], HandleRecord* source, const u32 rect[4],
                        u32 mode, u32 flags) {
    FrImgListBlit(ListOf(list), cell, offset, source, rect, mode, flags);
}

// Source and destination may be the same list, as long as both cells are allocated.
void FrameImageListCopyCell(HandleRecord* list, u32 cell, HandleRecord* source, u32 sourceCell, u32 flags) {
    ASSERT(list && source);
    FrImgListCopyCell(ListOf(list), cell, ListOf(source), sourceCell, flags);
}

HandleRecord* FrameImageListGetMaterial(HandleRecord* list, u32 cell, float size[2], float origin[2]) {
    return FrImgListGetMaterial(ListOf(list), cell, size, origin);
}

HandleRecord* FrameImageListGetTexture(HandleRecord* list, u32 cell, float size[2], float offset[2]) {
    return FrImgListGetTexture(ListOf(list), cell, size, offset);
}

u32 FrameAddImageListItem(u32 frame, const FrameRect* rect, HandleRecord* list, u32 cell, u32 layer,
                          HandleRecord** modelOut) {
    ASSERT(rect);
    float size[2], origin[2];
    // Fills size and origin with the cell's place on its page, which the quad needs to show this
    // cell and not the whole page.
    HandleRecord* material = FrImgListGetMaterial(ListOf(list), cell, size, origin);
    const u32 result = FrameAddQuad(frame, rect, material, size, origin, layer, modelOut);
    // Closes the handle made for this call once the quad has been added; the list's cached
    // material remains.
    HandleClose(material);
    return result;
}
