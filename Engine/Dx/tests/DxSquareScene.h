// One textured square filling a small frame, drawn the way the client draws: the renderer core's
// device on either back-end (over the executor the test names), a one-stage material with no
// constants of its own, a camera straight in front. Nothing here sets a named constant, so a fresh
// device draws with an empty constant list. No test framework in here.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestView.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"

class DxSquareScene {
public:
    static constexpr u32 EDGE = 64;
    static constexpr u32 SIDE = 8;  // texels; a quadrant is 4 x 4, so its middle samples one colour
    static constexpr u32 CLEAR = 0xFF203040;
    static constexpr u32 CLEAR_TARGET_AND_DEPTH = 3;
    static constexpr u32 QUADRANT[4] = {0xFFE01010, 0xFF10E010, 0xFF1010E0, 0xFFE0E010};

    ~DxSquareScene() { Close(); }

    // A device of back-end `api` (GR_API_DX9 or GR_API_DX8) on the executor, its data under `home`;
    // false when it cannot be made here.
    bool Open(PlatGx gx, u32 api, const std::string& home) {
        m_saved = *PlatConfigGet();
        m_open = true;
        PlatConfig c = m_saved;
        c.gx = gx;
        std::snprintf(c.home, sizeof c.home, "%s", home.c_str());
        c.frameDumpDir[0] = 0;
        PlatConfigSet(&c);
        PlatResetForTest();
        GxModuleRegister();
        GrResetForTest();
        GrTransResetForTests();
        GrLightResetForTest();
        DxDdiRegister();
        m_device = GrDeviceCreate(api, 0, nullptr);
        if (!m_device) return false;
        GrDeviceSetSetting(m_device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, EDGE);
        GrDeviceSetSetting(m_device, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, EDGE);
        GrDeviceSelectProfile(m_device, GR_PROFILE_WINDOWED);
        return GrDeviceApplySettings(m_device);
    }

    // The named constants the device holds (what the back-ends read for a material's names).
    u32 DeviceConstantCount() const {
        const float* values = nullptr;
        return DdiDeviceGetConstants(GrDeviceGetId(m_device), &values);
    }

    // A SIDE x SIDE texture of the four quadrant colours (rows from the top: 0 1 / 2 3), or of one
    // colour; the scene owns it.
    HGrTexture MakeTexture(u32 flags, const u32* oneColour = nullptr, u32 side = SIDE) {
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {side, side}, 1);
        auto* p = static_cast<u32*>(ImgLevels(image)[0]);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                p[y * side + x] = oneColour ? *oneColour : QUADRANT[(y >= side / 2) * 2 + (x >= side / 2)];
        const u32 size[2] = {side, side};
        HGrTexture t = GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, flags | GR_TEX_HAND_OVER);
        if (t) m_handles.push_back(t);
        return t;
    }

    // The square over the whole frame, drawn with `texture`.
    bool MakeSquare(HGrTexture texture) {
        const u32 op = 0;
        HandleRecord* material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
        if (!material) return false;
        const float rect[4] = {-1, -1, 1, 1};
        m_square = GrBuildQuadModel(rect, 1, 0, material);
        HandleClose(material);
        if (!m_square) return false;
        GrTestAttachFacingView(&m_square);
        return true;
    }

    // Clears, draws the square and presents.
    void Frame() {
        GrDeviceClear(m_device, CLEAR_TARGET_AND_DEPTH, &CLEAR);
        GrDeviceDrawModels(m_device, 1, &m_square, 0);
        GrDeviceFlush(m_device);
    }

    // The last frame's colour (RGB, no alpha) at the middle of each quarter of the screen, in
    // screen order (rows from the top); all zero when the back-end cannot read it back.
    std::vector<u32> QuarterColours() {
        std::vector<u32> argb(EDGE * EDGE);
        const u32 size[2] = {EDGE, EDGE};
        std::vector<u32> out(4, 0);
        if (!GrDeviceCaptureFrame(m_device, IMG_FMT_ARGB_8888, size, argb.data())) return out;
        for (u32 q = 0; q < 4; ++q) {
            const u32 x = (q & 1) ? EDGE * 3 / 4 : EDGE / 4, y = (q & 2) ? EDGE * 3 / 4 : EDGE / 4;
            out[q] = argb[y * EDGE + x] & 0xFFFFFF;
        }
        return out;
    }

    // Closes what the scene made and puts the settings back.
    void Close() {
        if (!m_open) return;
        m_open = false;
        if (m_device) GrDeviceFlush(m_device);
        if (m_square) HandleClose(m_square);
        m_square = nullptr;
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        if (m_device) HandleClose(m_device);
        m_device = nullptr;
        GrViewSnapshotPoolFree();
        GrTransResetForTests();
        GrLightResetForTest();
        GrResetForTest();
        DxDdiShutdown();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    HGrDevice Device() const { return m_device; }

private:
    bool m_open = false;
    PlatConfig m_saved{};
    HGrDevice m_device = nullptr;
    HGrModel m_square = nullptr;
    std::vector<HandleRecord*> m_handles;
};
