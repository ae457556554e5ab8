// The frame the pixel tests draw through the back-end and the golden image it is compared with:
// a 64 x 64 windowed device (opcodes 12 and 17 on the stand-in core), cleared to 0xFF336699, one
// pre-transformed triangle with red, green and blue corners, presented by opcode 15.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Png.h"
#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/tests/Dx9TestCore.h"

namespace Dx9TestFrame {

inline constexpr u32 EDGE = 64;
inline constexpr D3DCOLOR CLEAR = 0xFF336699;
inline constexpr u32 CLEAR_RGB = 0x336699;
// The triangle's corners sit a quarter pixel past whole coordinates, so that each edge falls
// between two pixel centres and only the half-pixel mapping decides which side they lie on.
inline constexpr float NEAR_EDGE = 7.25f;
inline constexpr float FAR_EDGE = 56.25f;
// Per channel, and the share of pixels allowed beyond it.
inline constexpr int TOLERANCE = 2;
inline constexpr double OUTLIER_SHARE = 0.005;

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

inline std::string GoldenPath() {
    return std::string(QZ_SOURCE_DIR) + "/Engine/Dx/tests/gl/Dx9Frame.png";
}
// The device's back buffer (edge x edge) as RGB rows from the top.
inline std::vector<u8> ReadBackRgb(IDirect3DDevice9* device, u32 edge = EDGE) {
    std::vector<u8> rgb(edge * edge * 3);
    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(edge, edge, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    if (!back || !copy) {
        if (back) back->Release();
        if (copy) copy->Release();
        return rgb;
    }
    EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (u32 y = 0; y < edge; ++y)
        for (u32 x = 0; x < edge; ++x) {
            const u8* p = static_cast<const u8*>(lr.pBits) + y * static_cast<u32>(lr.Pitch) + x * 4;
            u8* o = &rgb[(y * edge + x) * 3];
            o[0] = p[2], o[1] = p[1], o[2] = p[0];
        }
    copy->UnlockRect();
    copy->Release();
    back->Release();
    return rgb;
}

// A 64 x 64 windowed device made by opcodes 12 and 17; null (with a failure) when it cannot be.
inline IDx9::Dx9Device* MakeDevice() {
    Dx9TestCore::S().settings[IDx9::DX9_PROFILE_WINDOWED][10] = EDGE;
    Dx9TestCore::S().settings[IDx9::DX9_PROFILE_WINDOWED][11] = EDGE;
    u32 result = 1;
    IDx9::Dx9Device* d = Dx9TestCore::CreateDevice(IDx9::DX9_PROFILE_WINDOWED, &result);
    EXPECT_EQ(result, 0u);
    if (!d) return nullptr;
    EXPECT_EQ(Dx9TestCore::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {IDx9::DX9_APPLY_ALL_BITS}),
              0u);
    return d->device ? d : nullptr;
}

// The frame's clear and triangle, in an open scene, not presented.
inline void DrawScene(IDx9::Dx9Device* d) {
    ASSERT_EQ(IDx9::Dx9BeginScene(d), 0u);
    IDirect3DDevice9* dev = d->device;
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR, 1.0f, 0), D3D_OK);
    const Vertex triangle[] = {{NEAR_EDGE, NEAR_EDGE, 0.5f, 1.0f, 0xFFFF0000},
                               {FAR_EDGE, NEAR_EDGE, 0.5f, 1.0f, 0xFF00FF00},
                               {NEAR_EDGE, FAR_EDGE, 0.5f, 1.0f, 0xFF0000FF}};
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
}

inline void Draw(IDx9::Dx9Device* d) {
    DrawScene(d);
    ASSERT_EQ(Dx9TestCore::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
}

// Pixels (RGB, rows from the top) differing from the golden by more than the tolerance in a channel.
inline u32 Outliers(const std::vector<u8>& want, const std::vector<u8>& got) {
    if (want.size() != got.size()) return static_cast<u32>(want.size() / 3 + 1);
    u32 outliers = 0;
    for (size_t i = 0; i + 2 < want.size(); i += 3) {
        bool off = false;
        for (size_t k = 0; k < 3; ++k) off |= std::abs(int(want[i + k]) - int(got[i + k])) > TOLERANCE;
        outliers += off;
    }
    return outliers;
}
inline u32 AllowedOutliers(u32 edge = EDGE) {
    return static_cast<u32>(edge * edge * OUTLIER_SHARE);
}

// Compares a width x height frame with the golden image `name` in `folder` (from the source root);
// with QZ_GOLDEN_OUT set, writes the frame there instead and skips the test.
inline void MatchGolden(const std::vector<u8>& frame, u32 width, u32 height, const char* name,
                        const char* folder) {
    if (const char* out = std::getenv("QZ_GOLDEN_OUT")) {
        const std::vector<u8> png = PngEncode(width, height, 3, frame.data(), width * 3);
        FILE* f = std::fopen((std::string(out) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
        std::fclose(f);
        GTEST_SKIP() << "golden written";
    }
    const PngImage want = PngReadFile(std::string(QZ_SOURCE_DIR) + "/" + folder + "/" + name);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, width);
    ASSERT_EQ(want.height, height);
    ASSERT_EQ(want.channels, 3u);
    EXPECT_LE(Outliers(want.pixels, frame), static_cast<u32>(width * height * OUTLIER_SHARE));
}

// The same for an edge x edge frame.
inline void MatchGolden(const std::vector<u8>& frame, u32 edge, const char* name,
                        const char* folder = "Engine/Dx/tests/gl") {
    MatchGolden(frame, edge, edge, name, folder);
}

}  // namespace Dx9TestFrame
