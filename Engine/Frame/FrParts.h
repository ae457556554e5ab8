// The parts of the frame record that the layout, content, text, input and form steps own, with the
// hooks the record and the system steps call on them. Their bodies live in FrParts.cpp until each
// part's own step gives them work.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

struct CFrame;
struct HandleRecord;

// A link in one of the frame system's queues (layout, repaint, fades, destroy).
struct FrLink {
    CFrame* prev = nullptr;
    CFrame* next = nullptr;
    bool linked = false;
};

struct FrCachePart {
    u32 drawKey = 0;
};

struct FrRectPart {
    CFrame* owner = nullptr;
    FrLink queue;
    FrameAnchors anchors{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    FrameRect content{};
    FrameRect clip{};
    FrameRect frame{};
    i16 minSize[2] = {0, 0};
    i16 defaultSize[2] = {0, 0};
    i16 maxSize[2] = {0, 0};
    i16 scroll[2] = {0, 0};
};

struct FrModalOverlay;

struct FrContentPart {
    float fadeDuration = 0;
    float fadeElapsed = 0;
    u32 fadeFlags = 0;
    float fadeStart = 0;
    float fadeTarget = 0;
    u32 repaintMask = 0xFFFFFFFFu;
    FrModalOverlay* modalOverlay = nullptr;
    Array<Array<HandleRecord*>> layers{16};
    float opacity = 1.0f;
    FrLink repaint;
    FrLink fade;
    FrLink destroy;
    u32 paintSerial = 0;  // the content update that last painted the frame, and how often
    u32 paintCount = 0;
    u32 paints = 0;  // how often the frame's own paint ran (probes read it)
};
struct FrTextPart {
    u32 styleIndex = 0;
};
// Form part: the control entry that places the frame in its parent, and the form applied to it.
struct FrFormPart {
    i32 entry = -1;
    u32 formHash = 0xFFFFFFFFu;
};
class CFrLayoutItemBase;
using FrLayoutItemList = Array<CFrLayoutItemBase*>;
// Timer part: the running timers, oldest first, and the link in the list of frames with timers.
struct FrTimer;
struct FrTimerList {
    FrTimer* first = nullptr;
    FrTimer* last = nullptr;
    FrTimerList* prev = nullptr;
    FrTimerList* next = nullptr;
    bool linked = false;
    CFrame* frame = nullptr;  // null for a walk's cursor
};
// The parts whose fields come with their steps.
struct FrPartToCome {};
using FrCursorPart = FrPartToCome;
using FrKeyPart = FrPartToCome;
using FrMousePart = FrPartToCome;
using FrNonClientPart = FrPartToCome;
using FrTooltipPart = FrPartToCome;

// Construction, in record order; the parent is null for the root.
void FrCacheInit(CFrame* frame);
void FrContentInit(CFrame* frame);
void FrCursorInit(CFrame* frame);
void FrFormInit(CFrame* frame);
void FrKeyInit(CFrame* frame);
void FrLayoutItemsInit(CFrame* frame);
void FrMouseInit(CFrame* frame);
void FrNonClientInit(CFrame* frame);
void FrRectInit(CFrame* frame, CFrame* parent);
void FrTextInit(CFrame* frame, CFrame* parent);
void FrTimersInit(CFrame* frame);
void FrTooltipInit(CFrame* frame);

// State changes (new state, changed bits), told in this order: cache, content, key, mouse, text.
void FrCacheOnState(CFrame* frame, u32 state, u32 changed);
void FrContentOnState(CFrame* frame, u32 state, u32 changed);
void FrKeyOnState(CFrame* frame, u32 state, u32 changed);
void FrMouseOnState(CFrame* frame, u32 state, u32 changed);
void FrTextOnState(CFrame* frame, u32 state, u32 changed);

// The style is final, told in this order: content, key, mouse, rectangle (then the relation part
// and the state word).
void FrContentOnStyle(CFrame* frame);
void FrKeyOnStyle(CFrame* frame);
void FrMouseOnStyle(CFrame* frame);
void FrRectOnStyle(CFrame* frame);

// Destruction: first the key, mouse and text teardown, then the parts in the order of the record's
// destruction.
void FrKeyTeardown(CFrame* frame);
void FrMouseTeardown(CFrame* frame);
void FrTextTeardown(CFrame* frame);
void FrTooltipDestroy(CFrame* frame);
void FrTimersDestroy(CFrame* frame);
void FrTextStyleDestroy(CFrame* frame);
void FrRectDestroy(CFrame* frame);
void FrNonClientDestroy(CFrame* frame);
void FrMouseDestroy(CFrame* frame);
void FrLayoutItemsDestroy(CFrame* frame);
void FrKeyDestroy(CFrame* frame);
void FrCursorDestroy(CFrame* frame);
void FrContentDestroy(CFrame* frame);
void FrCacheDestroy(CFrame* frame);

// The draw list must be rebuilt (sibling layers, top-level order).
void FrCacheMarkStale();
bool FrCacheIsStaleForTest();
void FrCacheClearStaleForTest();

// Steps of the render step and of the screen size.
void FrTimersAdvance(float seconds);
void FrLayoutPass();
void FrLayoutRelayoutAll();
void FrMouseRecheck();
void FrContentUpdate(float seconds);
void FrCursorUpdate();
void FrCacheDraw(float seconds);
void FrCursorDraw();
void FrCursorRefresh();
void FrCursorOnEvent(u32 word);

// Event groups handled by the key and mouse parts (payload size, payload).
void FrKeyOnEvent(u32 group, u32 size, const void* payload);
void FrMouseOnEvent(u32 group, u32 size, const void* payload);
// Records the activation value and sends code 19 to the focus frame; returns the value it replaced.
u32 FrKeyOnActivation(u32 word1, u32 value);

// What the form part and the layout items answer the layout pass.
// Each size query fills only the dimensions it knows (0 = unknown).
bool FrFormGetDesignSize(CFrame* frame, float size[2]);
void FrFormGetDefaultSize(CFrame* frame, float size[2]);
// The parent's position is its content's top-left corner in the interface, y measured downward.
bool FrFormGetPosition(CFrame* frame, const float parentPos[2], i32 parentWidth, i32 parentHeight, i32 ownWidth,
                       i32 ownHeight, float position[2]);
void FrFormGetSize(CFrame* frame, i32 parentWidth, i32 parentHeight, float size[2]);
void FrameLoadForms(const char16_t* path);
void FrameFormDefine(const char16_t* name, const u32 designSize[2], u32 rowCount, const FrameFormRow* rows);
void FrameFormApply(CFrame* frame, const char16_t* name);
u32 FrFormCountForTest();
void FrFormResetForTest();  // forms and controls gone; no frame may hold a form entry
void FrLayoutArrange(CFrame* frame, float width, float height);
void FrLayoutMeasure(CFrame* frame, const float available[2], float size[2]);
void FrLayoutAddItem(CFrame* frame, i32 childId, u32 flags, i32 refId);
void FrLayoutDestroyItems(FrLayoutItemList* items);

// Image lists behind "HFrameImageList" handles; the handle's close destroys the list.
class FrImgList;
FrImgList* FrImgListFromHandle(HandleRecord* list);
FrImgList* FrImgListCreate(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2]);
FrImgList* FrImgListCreateFromFile(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2], const u32 imageSize[2],
                                   const char16_t* file, u32 cellCount);
void FrImgListAddLayer(FrImgList* list, u32 format, u32 blendOp, u32 flags);
void FrImgListSetMaterialWords(FrImgList* list, u32 flags, u32 sort);
void FrImgListGetCellSize(const FrImgList* list, float out[2]);
u32 FrImgListAllocCell(FrImgList* list);
void FrImgListFreeCell(FrImgList* list, u32 cell);
void FrImgListSetCell(FrImgList* list, u32 cell, HandleRecord* source, const u32 origin[2], u32 mode, u32 flags);
void FrImgListBlit(FrImgList* list, u32 cell, const u32 offset[2], HandleRecord* source, const u32 rect[4], u32 mode,
                   u32 flags);
void FrImgListCopyCell(FrImgList* list, u32 cell, FrImgList* source, u32 sourceCell, u32 flags);
HandleRecord* FrImgListGetMaterial(FrImgList* list, u32 cell, float size[2], float origin[2]);
HandleRecord* FrImgListGetTexture(FrImgList* list, u32 cell, float size[2], float offset[2]);
// The page's texture of the layer, made blank (and the page's material dropped) when missing.
HandleRecord* FrImgListPage(FrImgList* list, u32 layer, u32 page);
// A locked list must not be destroyed.
void FrImgListLock(FrImgList* list, bool lock);
// The focus change at the end of a fade (flag 2) and the pending non-client move offset.
void FrKeyFocusAfterFade(CFrame* frame);
void FrNonClientGetMoveOffset(CFrame* frame, float offset[2]);
// What lies under the pointer must be found again.
void FrMouseInvalidate();

// Shut-down steps.
void FrModelCacheFlush();
void FrFontCacheShutdown();
// Every frame label and shortcut text is decoded again (the font set changed).
void FrLabelRedecodeAll();

// ---- Text and fonts (FrText.cpp, FrFont.cpp) ----------------------------------------------------------
struct FrameTextStyle {
    u32 font;
    u32 flags;
    u32 color;  // 0xAARRGGBB; alpha not 0 once defined
    char16_t* name;  // owned; null for none
};
struct FrameFontDef {
    u32 flags;
    u32 glyphWidth;
    u32 glyphHeight;  // 0: not defined
    u32 rangeCount;   // 0: the built-in face
    u32 nameOffset;
    u32 rangeOffset;
};
// Clamped to the table, then down to a defined style; a static default when there is none.
const FrameTextStyle* FrTextGetStyle(u32 index);
// Lines laid out; a frame is needed only for style -1.
u32 FrTextLayout(CFrame* frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                 u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models);
bool FrTextCanBreakBefore(const char16_t* p, const char16_t* lineStart);
bool FrTextIsIdeographic(u32 c);
bool FrTextIsNoLineStart(u32 c);
bool FrTextIsNoLineEnd(u32 c);
u32 FrTextRequestCount();
void FrTextResetForTest();  // styles gone

// The font list of (set, level) with the fall-backs, or null.
const Array<FrameFontDef>* FrFontGetLevel(i32 set, i32 level);
// Each out may be null; the handle is a new reference.
void FrFontGet(u32 number, HandleRecord** font, float* lineHeight, u32* flags);
void FrFontSelectSet(i32 set);
void FrFontSetSizeLevel(i32 level);
void FrFontFlush();
void FrFontShutdown();
float FrFontGetScale();
// The cache's entry n (null handle when none or beyond the cache).
struct FrameFontCacheEntry {
    HandleRecord* font;
    u32 flags;
    u32 lineHeight;  // pixels
};
u32 FrFontCacheCountForTest();
FrameFontCacheEntry FrFontCacheEntryForTest(u32 number);
void FrFontResetForTest();  // definitions, cache, set and level gone
