// The map's pixel tests on the OpenGL executor compare their frames with golden images beside them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapApi.h"
#include "Os/tests/ExeTestReport.h"

// Compares an edge x edge RGB frame with the golden image `name` in Engine/Map/tests/gl; with
// QZ_GOLDEN_OUT set, writes the frame there instead and skips the test.
inline void MapMatchGlGolden(const std::vector<u8>& frame, u32 edge, const char* name) {
    Dx9TestFrame::MatchGolden(frame, edge, name, "Engine/Map/tests/gl");
}
// The same for a width x height frame.
inline void MapMatchGlGolden(const std::vector<u8>& frame, u32 width, u32 height, const char* name) {
    Dx9TestFrame::MatchGolden(frame, width, height, name, "Engine/Map/tests/gl");
}

// A width x height picture of what the device draws into now (the back buffer or a texture target)
// as RGB rows from the top; empty when the back-end cannot read it back.
inline std::vector<u8> MapCaptureGlRgb(HGrDevice device, u32 width, u32 height) {
    std::vector<u32> argb(width * height);
    const u32 size[2] = {width, height};
    std::vector<u8> rgb;
    if (!GrDeviceCaptureFrame(device, IMG_FMT_ARGB_8888, size, argb.data())) return rgb;
    for (const u32 p : argb)
        for (const u32 shift : {16u, 8u, 0u}) rgb.push_back(static_cast<u8>(p >> shift));
    return rgb;
}
inline std::vector<u8> MapCaptureGlRgb(HGrDevice device, u32 edge) {
    return MapCaptureGlRgb(device, edge, edge);
}

// Writes a width x height ARGB image file at `path` whose texel (x, y) is texel(x, y).
template <class TexelFn>
void MapWriteGlImageFile(const std::u16string& path, u32 width, u32 height, TexelFn texel) {
    const ImgSize size{width, height};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) texels[y * width + x] = texel(x, y);
    EXPECT_EQ(GrImageSaveFile(path.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
    GrImageFree(image);
}

// Writes an edge x edge ARGB image whose texel (x, y) is texel(x, y) into the test's data folder
// under `name`, and returns its path for the texture loaders.
template <class TexelFn>
std::u16string MapWriteGlImage(const char* name, u32 edge, TexelFn texel) {
    const std::string path = ExeTestDataDir() + "/" + name;
    const std::u16string wide(path.begin(), path.end());
    MapWriteGlImageFile(wide, edge, edge, texel);
    return wide;
}

// One frame of the models in the current view over the scene's clear colour, flushed to the device.
inline void MapDrawGlFrame(HGrDevice device, const Array<HandleRecord*>& models) {
    GrModelAttachViewList(models.Count(), models.Data());
    const u32 clear = Dx9DrawScene::CLEAR;
    GrDeviceClear(device, Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
    GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
    GrDeviceMeasureFrame(device);
    GrDeviceFlush(device);
}

// The map's ground overlays seen straight down onto (centre, centre) through a 1000-unit square,
// drawn `frames` times (a texture reaches the executor with the first frame), as an edge x edge RGB
// picture; empty unless exactly one overlay model was drawn.
inline std::vector<u8> MapGlOverlaysFromAbove(HGrDevice device, MapRecord* record, float centre, u32 edge,
                                              u32 frames) {
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-500, -500, 500, 500}, 2000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {centre, centre, -1000}, {centre, centre, 0}, {0, -1, 0});
    Array<HandleRecord*> models{4};
    MapOverlaysDraw(record, &models, 0.0f);
    EXPECT_EQ(models.Count(), 1u);
    if (models.Count() != 1) return {};
    for (u32 f = 0; f < frames; ++f) MapDrawGlFrame(device, models);
    return MapCaptureGlRgb(device, edge);
}

// A ring drawn over the clear colour: its middle and the frame's corner stay clear, and it covers
// more than a hundred pixels.
inline void MapGlExpectRing(const std::vector<u8>& frame, u32 edge) {
    ASSERT_EQ(frame.size(), edge * edge * 3u);
    const auto at = [&](u32 x, u32 y) {
        const u8* p = &frame[(y * edge + x) * 3];
        return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    };
    const u32 background = Dx9DrawScene::CLEAR & 0xFFFFFF;
    EXPECT_EQ(at(edge / 2, edge / 2), background);  // inside the ring: transparent
    EXPECT_EQ(at(0, 0), background);                // outside it
    u32 ring = 0;
    for (u32 y = 0; y < edge; ++y)
        for (u32 x = 0; x < edge; ++x) ring += at(x, y) != background;
    EXPECT_GT(ring, 100u);
}
