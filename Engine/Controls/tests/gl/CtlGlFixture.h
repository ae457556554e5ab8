// The frame system drawing through the renderer core's device on the Direct3D 9 back-end over the
// OpenGL executor (EGL surfaceless; llvmpipe in CI), for golden images of frames and controls: the
// controls' fixture (decoded texts, parent, input) on a 1024 x 768 window whose units are pixels,
// with that device in place of the recording one, texts in the built-in face, the screen cleared
// under each frame, a shot of the screen cut to the rectangle under test, and art written as image
// files the controls load by name. Skipped where this machine has no OpenGL 3.3 core through EGL.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Os/Platform/PlatConfig.h"

// Clears the screen as each frame's drawing begins (the frame system clears only the depth), as the
// client's scene does under the interface.
inline u32 CtlGlClearProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DRAW_BEGIN) {
        static const u32 s_clear = 0xFF283038;
        GrDeviceClear(g_frTestDevice, 3, &s_clear);
    }
    return FrameDefaultProc(msg, value, out);
}

class CtlGlFixture : public CtlFixture {
protected:
    // A screen whose interface units are its pixels.
    static constexpr u32 SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;

    void SetUp() override {
        if (!GxGlAvailable()) {
            m_skipped = true;
            GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        }
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        m_saved = *PlatConfigGet();
        CtlFixture::SetUp();
        // Texts in the built-in face (font 1): the cell font's glyph file does not exist here.
        FrameDefineFont(0, 0, 1, 0, 18, 21, 0, nullptr, nullptr);
        FrameDefineTextStyle(0, 1, 0, 0xFFFFFFFFu, nullptr);
        FrameSubscribe(FrameCreate(parent, 0, 0, CtlGlClearProc, 0, nullptr), FRAME_MSG_DRAW_BEGIN);
    }
    void TearDown() override {
        if (m_skipped) return;
        CtlFixture::TearDown();
        IDx9::Dx9UnbindDirect3D();
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    void WindowSize(i32* width, i32* height) override {
        *width = SCREEN_WIDTH;
        *height = SCREEN_HEIGHT;
    }
    // The device the frame system starts with: the recording one goes, the OpenGL one of the screen's
    // size comes.
    void BeforeStart() override {
        FrTestDeviceDestroy(g_frTestDevice);
        g_frTestDevice = nullptr;
        PlatConfig c = m_saved;
        c.gx = PLAT_GX_GL;
        std::snprintf(c.home, sizeof c.home, "%s", ExeTestDataDir().c_str());
        c.frameDumpDir[0] = 0;
        PlatConfigSet(&c);
        GxModuleRegister();
        GrTransResetForTests();
        GrLightResetForTest();
        DxDdiRegister();
        HandleRecord* device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, SCREEN_WIDTH);
        GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, SCREEN_HEIGHT);
        GrDeviceSelectProfile(device, GR_PROFILE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(device));
        g_frTestDevice = device;
    }

    // The screen after one more drawn frame, cut to the rectangle (in the
    // frames' units, which are pixels here: y upward from the bottom edge), as RGB rows from the top.
    std::vector<u8> Shot(u32 x, u32 bottom, u32 width, u32 height) {
        const u32 y = SCREEN_HEIGHT - bottom - height;
        Step();
        GrDeviceFlush(g_frTestDevice);
        std::vector<u32> argb(SCREEN_WIDTH * SCREEN_HEIGHT);
        const u32 size[2] = {SCREEN_WIDTH, SCREEN_HEIGHT};
        std::vector<u8> rgb(size_t{width} * height * 3);
        EXPECT_TRUE(GrDeviceCaptureFrame(g_frTestDevice, IMG_FMT_ARGB_8888, size, argb.data()));
        for (u32 row = 0; row < height && y + row < SCREEN_HEIGHT; ++row)
            for (u32 col = 0; col < width && x + col < SCREEN_WIDTH; ++col) {
                const u32 p = argb[size_t{y + row} * SCREEN_WIDTH + x + col];
                u8* o = &rgb[(size_t{row} * width + col) * 3];
                o[0] = static_cast<u8>(p >> 16), o[1] = static_cast<u8>(p >> 8), o[2] = static_cast<u8>(p);
            }
        return rgb;
    }
    void MatchGolden(const std::vector<u8>& shot, u32 width, u32 height, const char* name) {
        Dx9TestFrame::MatchGolden(shot, width, height, name, "Engine/Controls/tests/gl");
    }

    // An ARGB image file of edge x edge texels in the data folder; its path as the controls name it.
    static std::u16string Art(const char* file, u32 edge, u32 (*texel)(u32 x, u32 y)) {
        const std::string path = ExeTestDataDir() + "/" + file;
        const ImgSize size{edge, edge};
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
        for (u32 y = 0; y < edge; ++y)
            for (u32 x = 0; x < edge; ++x) texels[y * edge + x] = texel(x, y);
        std::u16string wide;
        for (const char ch : path) wide.push_back(ch == '/' ? u'\\' : char16_t(ch));
        EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
        GrImageFree(image);
        return wide;
    }

private:
    PlatConfig m_saved{};
    bool m_skipped = false;
};
