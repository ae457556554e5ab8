// Frames that paint plain outlines into chosen layers when asked (code 8), and the fixture of the
// content, draw and frame-model tests: a 1280 x 1024 screen of 1280 x 1024 units.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTexture.h"

// What a material's texture holds, read through the texture's 2-D data.
struct FrTextureFacts {
    u32 width;
    u32 height;
    u32 flags;
    std::vector<u32> pixels;  // level 0 as ARGB 8888 (block formats decoded), else empty
};
inline FrTextureFacts FrTextureOf(HandleObject* texture) {
    auto* data = static_cast<CIGrTexture2dData*>(static_cast<CIGrTexture*>(texture)->data);
    FrTextureFacts facts{data->width, data->height, data->GetFlags(), {}};
    if (data->pixels && data->format == IMG_FMT_ARGB_8888) {
        const auto* p = static_cast<const u32*>(ImgLevels(data->pixels)[0]);
        facts.pixels.assign(p, p + size_t{data->width} * data->height);
    } else if (data->pixels && (data->format == IMG_FMT_DXT1 || data->format == IMG_FMT_DXT5)) {
        void* argb = ImgMemAlloc(IMG_FMT_ARGB_8888, {data->width, data->height}, 1);
        GrImageBlt(ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, ImgLevels(data->pixels), nullptr,
                   GrPixelFormat(data->format), {data->width, data->height}, 1, 0);
        const auto* p = static_cast<const u32*>(ImgLevels(argb)[0]);
        facts.pixels.assign(p, p + size_t{data->width} * data->height);
        GrImageFree(argb);
    }
    return facts;
}

// The colour a plain-colour material shows once its block-compressed texture is decoded.
inline u32 FrColorAsDrawn(u32 argb) {
    HandleRecord* texture = GrBuildColorTextureDefault(argb);
    const u32 drawn = FrTextureOf(GrTextureFromHandle(texture)).pixels.at(0);
    HandleClose(texture);
    return drawn;
}

// Layers each painter fills (bit n: layer n) and whether it notes what it hears.
inline u32 g_frPaintLayers = 0xFFFFFFFFu;

inline u32 FrPainterProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        FrTestNote(std::to_string(msg->frameId) + " paint " + std::to_string(m->mask));
        for (u32 layer = 0; layer < FRAME_LAYER_COUNT; ++layer)
            if (m->mask & g_frPaintLayers & (1u << layer))
                FrameAddColorRect(msg->frameId, &m->content, 0xFF00FF00u, 0xFFFFFFFFu, layer, nullptr);
        return 0;
    }
    if (msg->code == FRAME_MSG_RENDER) FrTestNote(std::to_string(msg->frameId) + " render");
    return FrameDefaultProc(msg, value, out);
}

class FrPaintTest : public FrSystemTest {
protected:
    void WindowSize(i32* width, i32* height) override {
        *width = 1280;
        *height = 1024;
    }
    void SetUp() override {
        g_frPaintLayers = 0xFFFFFFFFu;
        FrSystemTest::SetUp();
    }
    u32 Painter(u32 parent, float x, float y, float w, float h, u32 style = 0) {
        const u32 f = FrameCreate(parent, style, 0, FrPainterProc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(f, pos, size);
        return f;
    }
    static Array<HandleRecord*> LayerOf(u32 frame, u32 layer) {
        Array<HandleRecord*> list(4);
        FrContentAppendLayer(FrameFromId(frame), layer, &list);
        return list;
    }
    // The frames of the draw list, in order.
    static std::vector<u32> DrawOrder() {
        u32 count = 0;
        CFrame** list = FrCacheGetDrawList(&count);
        std::vector<u32> ids;
        for (u32 i = 0; i < count; ++i) ids.push_back(list[i]->msg.frameId);
        return ids;
    }
    // The draw batches the device handed over since the last clear: for each, the model ids of its
    // parts in order.
    static std::vector<std::vector<u32>> DrawnRuns() {
        std::vector<std::vector<u32>> runs;
        for (const GrRecorded& batch : GrRecordOfOpcode(GR_CMD_DRAW_BATCH)) {
            runs.emplace_back();
            for (const GrRecorded& r : GrRecordBatchRecords(batch))
                if (r.Opcode() == GR_CMD_DRAW_GEOSET || r.Opcode() == GR_CMD_DRAW_DYNASET)
                    runs.back().push_back(r.U32(GR_DRAW_OFS_MODEL));
        }
        return runs;
    }
    static u32 ModelId(HandleRecord* model) { return GrModelGetPart(model, 0)->modelId; }
    static bool Drawn(u32 frame) {
        const std::vector<u32> ids = DrawOrder();
        return std::find(ids.begin(), ids.end(), frame) != ids.end();
    }
};
