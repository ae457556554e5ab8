// Texture sheets: one editable 2-D texture cut into rectangles that are handed out as textures of
// their own; a rectangle goes back to its sheet when its texture object is destroyed.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrTexture.h"

inline constexpr u32 GR_TEXTURE_SHEET_HANDLE_KEY = HandleKey("grts");
inline constexpr u32 GR_RECT_NODE_CHECK = 0xC4EE1C4E;

// The packer: a binary split tree over the sheet with a free-area count.
class CIGrRectangleSheet {
public:
    struct Node {
        u32 check = GR_RECT_NODE_CHECK;
        Node* parent = nullptr;
        Node* first = nullptr;
        Node* second = nullptr;
        u32 used = 0;
        u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    CIGrRectangleSheet(u32 width, u32 height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet&) = delete;
    CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;
    Node* Allocate(u32 w, u32 h);
    void Release(Node* node);
    bool CanFit(u32 w, u32 h);
    Node* Root() const { return m_root; }
    u32 FreeArea() const { return m_free; }
    u32 TotalArea() const { return m_total; }
    u32 LiveNodesForTest() const { return m_live; }

private:
    Node* NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1);
    void FreeNode(Node* node);
    Node* Insert(Node* node, u32 w, u32 h, bool testOnly);
    u32 m_total;
    u32 m_free;
    Node* m_root;
    // Fixed-size records come from blocks; released ones are chained through `parent`.
    std::vector<Node*> m_blocks;
    Node* m_freeNodes = nullptr;
    u32 m_live = 0;
};

class CIGrTextureSheet;
struct GrSheetRecord {
    GrSheetRecord* prev = nullptr;
    GrSheetRecord* next = nullptr;
    CIGrRectangleSheet::Node* node = nullptr;
    CIGrTextureSheet* sheet = nullptr;  // null once the sheet is gone
};

class CIGrTextureSheet final : public HandleObject {
public:
    CIGrTextureSheet(u32 width, u32 height, u32 format, u32 flags);
    ~CIGrTextureSheet() override;
    // A texture object (one reference for the caller) on the sheet for a w x h rectangle, or null.
    CIGrTexture* Allocate(u32 w, u32 h, u32 rect[4]);
    // As Allocate, then the image's (0, 0, w, h) is copied at once into the sheet's data.
    CIGrTexture* AddImage(u32 w, u32 h, void* const* levels, u32 format, const u32 imageSize[2], u32 levelCount,
                          u32 rect[4]);
    CIGrTexture* Texture();
    void ReleaseRecord(GrSheetRecord* record);

    GrSheetRecord* live = nullptr;  // list head
    u32 flags;
    u32 format;
    CIGrRectangleSheet packer;
    std::vector<GrSheetRecord*> freeRecords;
    CIGrTexture* texture = nullptr;

private:
    CIGrTexture* Wrap(CIGrRectangleSheet::Node* node);
};

HandleRecord* GrTextureSheetCreate(const u32 size[2]);
// Null when the rectangle does not fit; the rectangle out is {x0, y0, x1, y1}.
HGrTexture GrTextureSheetAllocate(HandleRecord* sheet, const u32 size[2], u32 outRect[4]);
bool GrTextureSheetCanFit(HandleRecord* sheet, const u32 size[2]);
HGrTexture GrTextureSheetGetTexture(HandleRecord* sheet);
bool GrTextureSheetIsFull(HandleRecord* sheet);
CIGrTextureSheet* GrTextureSheetFromHandle(HandleRecord* sheet);
// The release callback of rectangle textures.
void GrTextureSheetReleaseRect(CIGrTexture* texture, uintptr_t record);
u32 GrTextureSheetRecordLiveForTest();
