/*
 * Draws skin art into frames: nine-slices, images, image-list cells, flat quads and text. The art
 * calls build a file name from a file id where they need one, pass the work to the engine's frame
 * calls, and then note what was asked for. Notes gather in one shared list only while recording is
 * on, and taking them empties that list. Cell drawing needs a slot that was filled first and is
 * closed by its owner afterwards.
 */
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlPaint.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
bool g_record = false;
std::vector<UiSkinArtSeen> g_seen;
u32 g_listsCreated = 0;

void Note(const UiSkinArtSeen& seen) {
    if (g_record) g_seen.push_back(seen);
}

// Keeps the name text in a local buffer that lives until the end of the calling function, so the
// pointer handed to the engine stays valid during the call.
struct ArtName {
    char16_t text[FILE_ID_NAME_CHARS];
    explicit ArtName(u32 fileId) { FileIdToName(fileId, text); }
};
}  // namespace

void UiSkinArtRecord(bool record) {
    g_record = record;
    // Stopping throws away notes that were not taken, so take them before turning recording off.
    if (!record) g_seen.clear();
}

std::vector<UiSkinArtSeen> UiSkinArtTake() {
    std::vector<UiSkinArtSeen> out;
    // The swap empties g_seen but leaves g_record as it was, so recording goes on with a fresh
    // list.
    out.swap(g_seen);
    return out;
}

void UiSkinListCreate(UiSkinList* slot, const UiSkinListSpec& spec, const char* source, u32 line) {
    if (slot->list) {
        // A filled slot is reported against the caller's source and line only when a source is
        // given. The old list is closed before the slot is overwritten, as its handle would
        // otherwise be lost.
        if (source) EdErrorAssert("", source, static_cast<i32>(line));
        UiSkinListClose(slot);
    }
    const ArtName name(spec.fileId);
    slot->list = FrameImageListCreateFromFile(spec.options[0], spec.options[1], spec.options[2], spec.cell,
                                              spec.texture, name.text, spec.cells);
    slot->fileId = spec.fileId;
    ++g_listsCreated;
}

void UiSkinListClose(UiSkinList* slot) {
    if (slot->list) HandleClose(slot->list);
    *slot = {};
}

u32 UiSkinListCreatedForTest() {
    return g_listsCreated;
}

void UiSkinNineSlice(u32 frame, const FrameRect* rect, u32 fileId, float texW, float texH, u32 layer,
                     HandleRecord** modelOut, u32 opt0, u32 opt1) {
    const ArtName name(fileId);
    const float size[2] = {texW, texH};
    FrameAddNineSliceThirds(frame, rect, name.text, size, opt0, opt1, layer, modelOut);
    // The note is built before Note tests g_record, so rect must point to a rectangle even with
    // recording off.
    Note({frame, UI_ART_NINE_SLICE, fileId, {texW, texH}, -1, layer, *rect, 0, {opt0, opt1}});
}

void UiSkinNineSliceBorders(u32 frame, const FrameRect* rect, u32 fileId, const float texSize[2], const float borders[4],
                            u32 layer, u32 opt0, u32 opt1) {
    const ArtName name(fileId);
    FrameAddNineSlice(frame, rect, borders, name.text, texSize, opt0, opt1, layer, nullptr);
    Note({frame, UI_ART_NINE_SLICE, fileId, {texSize[0], texSize[1]}, -1, layer, *rect, 0, {opt0, opt1}});
}

void UiSkinImage(u32 frame, const FrameRect* rect, u32 fileId, float texW, float texH, const float srcOrigin[2],
                 const float srcSize[2], u32 opt0, u32 opt1, u32 layer, HandleRecord** modelOut) {
    const ArtName name(fileId);
    const float size[2] = {texW, texH};
    FrameAddImage(frame, rect, name.text, size, srcOrigin, srcSize, opt0, opt1, layer, modelOut);
    Note({frame, UI_ART_IMAGE, fileId, {texW, texH}, -1, layer, *rect, 0, {opt0, opt1}});
}

void UiSkinCell(u32 frame, const FrameRect* rect, const UiSkinList& list, u32 cell, u32 layer,
                HandleRecord** modelOut) {
    // An empty slot draws nothing and leaves modelOut untouched, yet the request is still noted.
    if (list.list) FrameAddImageListItem(frame, rect, list.list, cell, layer, modelOut);
    Note({frame, UI_ART_CELL, list.fileId, {0, 0}, static_cast<i32>(cell), layer, *rect, 0, {0, 0}});
}

void UiSkinQuad(u32 frame, const FrameRect* rect, u32 color, u32 layer, HandleRecord** modelOut) {
    CtlPaintFlat(frame, rect, color, layer, modelOut);
    Note({frame, UI_ART_QUAD, 0, {1, 1}, -1, layer, *rect, color, {0, 0}});
}

void UiSkinText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, u32 styleWord,
                u32 color, u32 layer, FrameTextOutput* output, Array<HandleRecord*>* models, i32 style) {
    FrameAddText(frame, text, count, rect, layoutFlags, style, styleWord, color, output, models, layer);
    Note({frame, UI_ART_TEXT, 0, {0, 0}, -1, layer, *rect, color, {layoutFlags, styleWord}});
}

void UiSkinTextRec(u32 frame, const FrameTextRec* rec, u32 addLayout, u32 addStyle, u32 color, u32 layer) {
    // The added flags are joined by OR: they can set bits on top of the record's own but cannot
    // clear one.
    UiSkinText(frame, rec->text, rec->count, &rec->rect, rec->layoutFlags | addLayout, rec->fontFlags | addStyle, color,
               layer, rec->output, rec->models);
}
