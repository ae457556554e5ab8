// Box models drawn the way the client draws them: the renderer core's device on the Direct3D 9
// back-end (over the executor the test names), a 128 x 128 windowed frame, a perspective camera, one
// directional light and one-colour materials. Models are placed through the model stack and
// drawn, presented and read back through the core's own calls. No test framework in here, so the
// benchmarks share it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"

class Dx9DrawScene {
public:
    static constexpr u32 EDGE = 128;
    static constexpr u32 CLEAR = 0xFF203040;
    static constexpr u32 CLEAR_TARGET_AND_DEPTH = 3;
    static constexpr u32 WHITE = 0xFFFFFFFF;

    // What one box is: its corners, its colour and where the model stack puts it (a turn about z
    // in radians, then a move).
    struct Box {
        Vec3 minimum, maximum;
        u32 colour;
        float turn;
        Vec3 at;
    };

    ~Dx9DrawScene() { Close(); }

    // A device on the executor (PLAT_GX_GL or PLAT_GX_RECORD) with its data under `home`, the
    // camera and the light, its back buffer EDGE square unless given; false when the device cannot
    // be made here.
    bool Open(PlatGx gx, const std::string& home, const std::string& frameDumps = "", u32 width = EDGE,
              u32 height = EDGE) {
        m_saved = *PlatConfigGet();
        m_open = true;
        PlatConfig c = m_saved;
        c.gx = gx;
        std::snprintf(c.home, sizeof c.home, "%s", home.c_str());
        std::snprintf(c.frameDumpDir, sizeof c.frameDumpDir, "%s", frameDumps.c_str());
        c.frameDumpEvery = 1;
        PlatConfigSet(&c);
        PlatResetForTest();
        GxModuleRegister();
        GrResetForTest();
        GrTransResetForTests();
        GrLightResetForTest();
        GrPerfResetForTest();
        DxDdiRegister();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        if (!m_device) return false;
        GrDeviceSetSetting(m_device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, width);
        GrDeviceSetSetting(m_device, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, height);
        GrDeviceSelectProfile(m_device, GR_PROFILE_WINDOWED);
        if (!GrDeviceApplySettings(m_device)) return false;
        const IDx9::Dx9Device* d = IDx9::Dx9DdiGetDevice(GrDeviceGetId(m_device));
        if (!d || !d->device) return false;

        GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 100.0f);
        GrTransPushLookAt(GR_TRANS_VIEW, {5.0f, -4.0f, 3.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        const float direction[3] = {-0.3f, 0.5f, -0.8f};
        m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &WHITE, 1.0f);
        GrLightSetDirection(m_light, direction, 0);
        GrLightEnable(m_light);
        return true;
    }

    HGrModel Add(const Box& box) {
        const float lo[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
        const float hi[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
        HandleRecord* geoset = Keep(GrBuildBoxGeoset(lo, hi));
        HandleRecord* material = Keep(GrBuildColorMaterial(box.colour, 0, 0));
        HGrModel model = GrModelCreate(1, &geoset);
        GrModelSetMaterial(model, material);
        Place(model, box.turn, box.at);
        m_models.push_back(model);
        return model;
    }

    // The scene the pixel and call-log tests share: a red box turned about z at the origin and a
    // taller blue one nearer the camera, hiding part of it.
    void AddTwoBoxes() {
        Add({{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 0xFFFF0000, 0.5f, {0.0f, 0.0f, 0.0f}});
        Add({{-0.5f, -0.5f, -1.0f}, {0.5f, 0.5f, 1.5f}, 0xFF0000FF, 0.0f, {1.0f, -1.6f, 0.0f}});
    }

    // Another model on the geoset and material of `like`, placed as given.
    HGrModel AddCopy(HGrModel like, float turn, const Vec3& at) {
        HGrModel model = GrModelClone(like);
        Place(model, turn, at);
        m_models.push_back(model);
        return model;
    }

    // Clears, draws every model and presents.
    void Frame() {
        GrDeviceClear(m_device, CLEAR_TARGET_AND_DEPTH, &CLEAR);
        GrDeviceDrawModels(m_device, static_cast<u32>(m_models.size()), m_models.data(), 0);
        GrDeviceMeasureFrame(m_device);
        GrDeviceFlush(m_device);
    }

    // The last frame as RGB rows from the top (all zero when the back-end cannot read it back).
    std::vector<u8> Capture() {
        std::vector<u32> argb(EDGE * EDGE);
        const u32 size[2] = {EDGE, EDGE};
        std::vector<u8> rgb(EDGE * EDGE * 3);
        if (!GrDeviceCaptureFrame(m_device, IMG_FMT_ARGB_8888, size, argb.data())) return rgb;
        for (u32 i = 0; i < EDGE * EDGE; ++i) {
            rgb[i * 3] = static_cast<u8>(argb[i] >> 16);
            rgb[i * 3 + 1] = static_cast<u8>(argb[i] >> 8);
            rgb[i * 3 + 2] = static_cast<u8>(argb[i]);
        }
        return rgb;
    }

    HGrDevice Device() const { return m_device; }
    const std::vector<HGrModel>& Models() const { return m_models; }

    // Closes what the scene made, last first, and puts the settings back.
    void Close() {
        if (!m_open) return;
        m_open = false;
        if (m_device) GrDeviceFlush(m_device);
        for (auto it = m_models.rbegin(); it != m_models.rend(); ++it) HandleClose(*it);
        m_models.clear();
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        if (m_light) HandleClose(m_light);
        m_light = nullptr;
        GrLightResetForTest();
        if (m_device) HandleClose(m_device);
        m_device = nullptr;
        GrViewSnapshotPoolFree();
        GrTransResetForTests();
        GrResetForTest();
        IDx9::Dx9UnbindDirect3D();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

private:
    static void Place(HGrModel model, float turn, const Vec3& at) {
        GrTransSave(GR_TRANS_MODEL);
        GrTransTranslate(GR_TRANS_MODEL, at);
        GrTransPushRotation(GR_TRANS_MODEL, {0.0f, 0.0f, 1.0f}, turn);
        GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
        GrTransRestore(GR_TRANS_MODEL, 1);
        GrModelAttachView(model, GrViewSnapshotGet());
    }

public:
    // The scene's one directional light, for a test that aims it elsewhere.
    HGrLight Light() const { return m_light; }

private:
    HandleRecord* Keep(HandleRecord* handle) {
        m_handles.push_back(handle);
        return handle;
    }

    bool m_open = false;
    PlatConfig m_saved{};
    HGrDevice m_device = nullptr;
    HGrLight m_light = nullptr;
    std::vector<HGrModel> m_models;
    std::vector<HandleRecord*> m_handles;
};
