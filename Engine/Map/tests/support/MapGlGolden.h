// The map's pixel tests on the OpenGL executor compare their frames with golden images beside them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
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

// Writes an edge x edge ARGB image whose texel (x, y) is texel(x, y) into the test's data folder
// under `name`, and returns its path for the texture loaders.
template <class TexelFn>
std::u16string MapWriteGlImage(const char* name, u32 edge, TexelFn texel) {
    const std::string path = ExeTestDataDir() + "/" + name;
    const std::u16string wide(path.begin(), path.end());
    const ImgSize size{edge, edge};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < edge; ++y)
        for (u32 x = 0; x < edge; ++x) texels[y * edge + x] = texel(x, y);
    EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
    GrImageFree(image);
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
