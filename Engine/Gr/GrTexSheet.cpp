// Texture sheets and the rectangle packer behind them.
#include "Engine/Gr/GrTexSheet.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"

namespace {

constexpr u32 NODE_BLOCK = 64;
// Counts records in use, records kept for reuse and records that outlived their sheet.
constinit u32 s_records = 0;

// x1 and y1 lie just outside the rectangle, so a plain difference gives the size.
u32 Width(const CIGrRectangleSheet::Node* n) {
    return n->x1 - n->x0;
}
u32 Height(const CIGrRectangleSheet::Node* n) {
    return n->y1 - n->y0;
}

GrSheetRecord* NewRecord() {
    ++s_records;
    return new GrSheetRecord;
}
void DeleteRecord(GrSheetRecord* r) {
    --s_records;
    delete r;
}

}  // namespace

// ---- Packer -----------------------------------------------------------------------------------------

CIGrRectangleSheet::CIGrRectangleSheet(u32 width, u32 height) : m_total(width * height), m_free(width * height) {
    // The root covers the whole sheet and is never given to FreeNode, since Release stops at a
    // node without a parent.
    m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    // The blocks hold every node, free or in use, so node pointers kept outside die with the
    // packer.
    for (Node* block : m_blocks) delete[] block;
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1) {
    if (!m_freeNodes) {
        Node* block = new Node[NODE_BLOCK];
        m_blocks.push_back(block);
        for (u32 i = 0; i < NODE_BLOCK; ++i) {
            // Free nodes are chained through parent, which has no other use while a node is free.
            block[i].parent = m_freeNodes;
            m_freeNodes = &block[i];
        }
    }
    Node* n = m_freeNodes;
    // The link must be read before the reset on the next line clears it. That reset also restores
    // the check word that FreeNode zeroed.
    m_freeNodes = n->parent;
    *n = Node{};
    n->parent = parent;
    n->x0 = x0, n->y0 = y0, n->x1 = x1, n->y1 = y1;
    ++m_live;
    return n;
}

void CIGrRectangleSheet::FreeNode(Node* node) {
    // A cleared check word makes Release assert if it is handed a node that is on the free list.
    node->check = 0;
    node->parent = m_freeNodes;
    m_freeNodes = node;
    --m_live;
}

// Finds or cuts a leaf of exactly w x h. It recurses into one child and loops on the other; with
// testOnly the cuts are made but the leaf is not marked used.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(Node* node, u32 w, u32 h, bool testOnly) {
    for (;;) {
        while (node->first) {
            Node* a = node->first;
            Node* b = node->second;
            // A first child of exactly the wanted height is tried first, which fills existing
            // rows; otherwise the other child is preferred.
            Node* tryFirst = h == Height(a) ? a : b;
            Node* tryNext = tryFirst == a ? b : a;
            if (Node* found = Insert(tryFirst, w, h, testOnly)) return found;
            node = tryNext;
        }
        // This test precedes any cut, so a failed search leaves the tree as it was.
        if (node->used || w > Width(node) || h > Height(node)) return nullptr;
        if (w == Width(node) && h == Height(node)) {
            if (!testOnly) node->used = 1;
            return node;
        }
        // Cuts alternate so that two at most reach the exact size. For 16 x 16 in an empty 64 x 64
        // sheet, the root is cut into rows of 64 x 16 and 64 x 48, then the first row into 16 x 16
        // and 48 x 16. The next 16 x 16 comes from that 48 x 16 remainder.
        const bool firstChild = node->parent && node->parent->first == node;
        if (h == Height(node) || (firstChild && w != Width(node))) {
            node->first = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
            node->second = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
        } else {
            node->first = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
            node->second = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
        }
        node = node->first;
    }
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Allocate(u32 w, u32 h) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the test.
    const u64 area = u64(w) * h;
    if (m_free < area) return nullptr;
    // Enough free area is no guarantee, as it may be scattered over several leaves; m_free is
    // reduced only on success.
    Node* n = Insert(m_root, w, h, false);
    if (n) m_free -= static_cast<u32>(area);
    return n;
}

// Frees a leaf and then merges upwards: while the sibling is also an unused leaf, both go back to
// the free list and the parent becomes a leaf. Two unused sibling leaves therefore do not remain
// after a release.
void CIGrRectangleSheet::Release(Node* node) {
    for (;;) {
        ASSERT_MSG(node->check == GR_RECT_NODE_CHECK, "node check word");
        ASSERT(!node->first);
        // Only a used node returns area. Merged parents and the trial leaf from CanFit are unused,
        // so nothing is counted twice.
        if (node->used) {
            m_free += Width(node) * Height(node);
            ASSERT(m_free <= Width(m_root) * Height(m_root));
        }
        node->used = 0;
        Node* parent = node->parent;
        if (!parent) return;
        Node* sibling = parent->first == node ? parent->second : parent->first;
        // A sibling that is cut or in use keeps the parent's cut in place.
        if (sibling->first || sibling->used) return;
        FreeNode(parent->first);
        FreeNode(parent->second);
        parent->first = parent->second = nullptr;
        node = parent;
    }
}

bool CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    const u64 area = u64(w) * h;
    if (m_free < area) return false;
    if (area >= m_total / 4) return true;
    Node* n = Insert(m_root, w, h, true);
    if (!n) return false;
    // The trial really cut the tree, so releasing the leaf merges those cuts again; m_free stays
    // the same because the leaf was never marked used.
    Release(n);
    return true;
}

// ---- Sheets -----------------------------------------------------------------------------------------

CIGrTextureSheet::CIGrTextureSheet(u32 width, u32 height, u32 pixelFormat, u32 textureFlags)
    : flags(textureFlags), format(pixelFormat), packer(width, height) {}

CIGrTextureSheet::~CIGrTextureSheet() {
    // Drops only the sheet's own reference, the one taken in Texture().
    if (texture) texture->Release();
    for (GrSheetRecord* r : freeRecords) DeleteRecord(r);
    // Live rectangles keep their textures; their later release frees only the record.
    for (GrSheetRecord* r = live; r; r = r->next) r->sheet = nullptr;
}

CIGrTexture* CIGrTextureSheet::Texture() {
    if (!texture) {
        // Editable is required because AttachObject lets only editable data serve several texture
        // objects, and Wrap attaches one for each rectangle.
        auto* data = new CIGrTexture2dData(flags | GR_TEX_EDITABLE);
        const CIGrRectangleSheet::Node* root = packer.Root();
        data->SetPixels(nullptr, format, {Width(root), Height(root)}, 0, (flags & GR_TEX_ONE_LEVEL) ? 1 : 0, false,
                        nullptr);
        texture = new CIGrTexture(data, false);
        texture->AddRef();
    }
    return texture;
}

// Ties a rectangle to a new texture object on the sheet's data. The record links the two, so
// destroying the texture gives the rectangle back.
CIGrTexture* CIGrTextureSheet::Wrap(CIGrRectangleSheet::Node* node) {
    CIGrTexture* sheetTexture = Texture();
    GrSheetRecord* r;
    // A reused record needs no clearing, since all four of its fields are set below.
    if (!freeRecords.empty()) {
        r = freeRecords.back();
        freeRecords.pop_back();
    } else {
        r = NewRecord();
    }
    r->node = node;
    r->sheet = this;
    r->prev = nullptr;
    r->next = live;
    if (live) live->prev = r;
    live = r;
    auto* t = new CIGrTexture(sheetTexture->data, false);
    // This reference belongs to the caller; when the last one goes, the destructor runs the
    // callback with the record's address.
    t->AddRef();
    SetReleaseCallback(t, GrTextureSheetReleaseRect, reinterpret_cast<uintptr_t>(r));
    return t;
}

CIGrTexture* CIGrTextureSheet::Allocate(u32 w, u32 h, u32 rect[4]) {
    CIGrRectangleSheet::Node* n = packer.Allocate(w, h);
    if (!n) return nullptr;
    if (rect) rect[0] = n->x0, rect[1] = n->y0, rect[2] = n->x1, rect[3] = n->y1;
    return Wrap(n);
}

CIGrTexture* CIGrTextureSheet::AddImage(u32 w, u32 h, void* const* levels, u32 imageFormat, const u32 imageSize[2],
                                        u32 levelCount, u32 rect[4]) {
    ASSERT(imageSize[0] >= w && imageSize[1] >= h);
    // Reserved before Texture() is called, so a full sheet returns null without creating or
    // changing any pixels.
    CIGrRectangleSheet::Node* n = packer.Allocate(w, h);
    if (!n) return nullptr;
    if (flags & GR_TEX_ONE_LEVEL) ASSERT(levelCount == 1);
    auto* data = static_cast<CIGrTexture2dData*>(Texture()->data);
    ASSERT(data->loaded);
    const bool hadLevels = data->pixels != nullptr;
    // The first image allocates pixels for the whole sheet, with every level; later images write
    // into the same block.
    if (!hadLevels) data->pixels = ImgMemAlloc(data->format, {data->width, data->height}, data->levelCount);
    // Straight into the sheet's pixels: glyph pages must not wait for the edit budget.
    const u32 count = std::min(data->levelCount, levelCount);
    ImgBltRectChain(ImgLevels(data->pixels), nullptr, data->format, {n->x0, n->y0}, {data->width, data->height},
                    levels, nullptr, imageFormat, {0, 0, w, h}, {imageSize[0], imageSize[1]}, count, 0, nullptr);
    // After the first image the whole sheet counts as changed, because its block is new; later
    // only the written rectangle does.
    if (hadLevels)
        data->AddChangedRect(n->x0, n->y0, n->x0 + w, n->y0 + h);
    else
        data->MarkChanged();
    if (rect) rect[0] = n->x0, rect[1] = n->y0, rect[2] = n->x1, rect[3] = n->y1;
    return Wrap(n);
}

void CIGrTextureSheet::ReleaseRecord(GrSheetRecord* r) {
    // Without a predecessor the record is the list head, so live must move on.
    if (r->prev)
        r->prev->next = r->next;
    else
        live = r->next;
    if (r->next) r->next->prev = r->prev;
    packer.Release(r->node);
    r->node = nullptr;
    r->sheet = nullptr;
    // The record is kept for Wrap to reuse, so the record count does not drop.
    freeRecords.push_back(r);
}

// Runs from the texture's destructor, once per record use, and must cope with a sheet that was
// destroyed first.
void GrTextureSheetReleaseRect(CIGrTexture*, uintptr_t value) {
    auto* r = reinterpret_cast<GrSheetRecord*>(value);
    if (r->sheet) {
        r->sheet->ReleaseRecord(r);
        return;
    }
    // The sheet is gone: the orphans form no list any more.
    DeleteRecord(r);
}

u32 GrTextureSheetRecordLiveForTest() {
    return s_records;
}

CIGrTextureSheet* GrTextureSheetFromHandle(HandleRecord* sheet) {
    auto* s = HandleGet<CIGrTextureSheet>(sheet, GR_TEXTURE_SHEET_HANDLE_KEY);
    ASSERT(s);
    return s;
}

HandleRecord* GrTextureSheetCreate(const u32 size[2]) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    auto* s = new CIGrTextureSheet(size[0], size[1], IMG_FMT_ARGB_8888, 0x10110);
    return HandleCreate(s, "HGrTextureSheet", GR_TEXTURE_SHEET_HANDLE_KEY);
}

namespace {
// Consumes the caller's reference. The handle is made before the release, so the object is not
// left unreferenced in between; null passes through.
HGrTexture TextureHandle(CIGrTexture* t) {
    if (!t) return nullptr;
    HGrTexture h = HandleCreate(t, "HGrTexture", GR_TEXTURE_HANDLE_KEY);
    t->Release();
    return h;
}
}  // namespace

HGrTexture GrTextureSheetAllocate(HandleRecord* sheet, const u32 size[2], u32 outRect[4]) {
    return TextureHandle(GrTextureSheetFromHandle(sheet)->Allocate(size[0], size[1], outRect));
}

bool GrTextureSheetCanFit(HandleRecord* sheet, const u32 size[2]) {
    return GrTextureSheetFromHandle(sheet)->packer.CanFit(size[0], size[1]);
}

HGrTexture GrTextureSheetGetTexture(HandleRecord* sheet) {
    CIGrTexture* t = GrTextureSheetFromHandle(sheet)->Texture();
    // TextureHandle releases one reference, so one is added first to leave the sheet's own intact.
    t->AddRef();
    return TextureHandle(t);
}

bool GrTextureSheetIsFull(HandleRecord* sheet) {
    // Full means no free area at all; a sheet with a few scattered free pixels is not full even if
    // a request does not fit.
    return GrTextureSheetFromHandle(sheet)->packer.FreeArea() == 0;
}
