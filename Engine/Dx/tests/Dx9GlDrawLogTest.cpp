// The two-box scene of the pixel test on the recording device: the frame's calls (states, shaders,
// constants, buffers, draws and the clean-up) as one pinned log, and the transform the last part's
// shader reads made from the core's own view, projection and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Object arguments by call name (their position); the numbers the layer gives objects depend on
// what the test program made before, so the log names them in order of first use.
const std::map<std::string, u32> OBJECT_ARGUMENT = {{"SetTexture", 1},   {"SetVertexShader", 0},
                                                    {"SetStreamSource", 1}, {"SetIndices", 0},
                                                    {"SetPixelShader", 0}};

std::string FrameLog() {
    std::map<u64, u32> names;
    std::string out;
    bool inFrame = false;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        const std::string name = c.name;
        inFrame |= name == "BeginScene";
        if (!inFrame) continue;
        std::string line = GxRecordLogLine(i);
        const auto object = OBJECT_ARGUMENT.find(name);
        if (object != OBJECT_ARGUMENT.end() && object->second < c.count && c.args[object->second]) {
            const u64 serial = c.args[object->second];
            const u32 n = names.emplace(serial, static_cast<u32>(names.size()) + 1).first->second;
            const std::string args = line.substr(line.find('(') + 1, line.size() - line.find('(') - 2);
            std::string rebuilt;
            size_t from = 0;
            for (u32 k = 0; k <= c.count - 1; ++k) {
                const size_t comma = args.find(", ", from);
                const std::string arg = args.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                rebuilt += (k ? ", " : "") + (k == object->second ? "#" + std::to_string(n) : arg);
                if (comma == std::string::npos) break;
                from = comma + 2;
            }
            line = name + "(" + rebuilt + ")";
        }
        out += line + "\n";
    }
    return out;
}

TEST(Dx9GlDrawLog, TwoBoxesSendOnePinnedCallLog) {
    GxRecordReset();
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_RECORD, ExeTestDataDir()));
    scene.AddTwoBoxes();
    GxRecordClearLog();
    scene.Frame();
    // Buffers made and filled; the stage states of the one-colour program; one generated shader
    // over the boxes' format; colour writes and fog set once; per part its texture and transform,
    // then its indexed draw at its place in the shared buffers; every binding let go at the end.
    EXPECT_EQ(FrameLog(),
              "BeginScene()\n"
              "Clear(0, 0, 3, 4280299584, 1, 0)\n"
              "CreateVertexBuffer(262144, 520, 0, 0)\n"
              "Lock(0, 832, 6144)\n"
              "Unlock()\n"
              "CreateIndexBuffer(262144, 520, 101, 0)\n"
              "Lock(0, 96, 6144)\n"
              "Unlock()\n"
              "Lock(832, 832, 6144)\n"
              "Unlock()\n"
              "Lock(96, 96, 6144)\n"
              "Unlock()\n"
              "SetTextureStageState(0, 1, 2)\n"
              "SetTextureStageState(0, 4, 3)\n"
              "SetSamplerState(0, 5, 2)\n"
              "SetSamplerState(0, 6, 2)\n"
              "SetSamplerState(0, 7, 1)\n"
              "SetRenderState(55, 3)\n"
              "SetTexture(0, #1)\n"
              "CreateVertexShader(1)\n"
              "SetVertexShader(#2)\n"
              "SetFVF(274)\n"
              "SetRenderState(168, 15)\n"
              "SetRenderState(28, 0)\n"
              "SetVertexShaderConstantF(0, 1, 4)\n"
              "SetStreamSource(0, #3, 0, 32)\n"
              "SetIndices(#4)\n"
              "DrawIndexedPrimitive(4, 0, 0, 26, 0, 16)\n"
              "SetTexture(0, #5)\n"
              "SetVertexShaderConstantF(0, 1, 4)\n"
              "DrawIndexedPrimitive(4, 26, 0, 26, 48, 16)\n"
              "SetStreamSource(0, 0, 0, 0)\n"
              "SetIndices(0)\n"
              "SetTexture(0, 0)\n"
              "SetPixelShader(0)\n"
              "SetVertexShader(0)\n"
              "EndScene()\n"
              "Present(1)\n");

    // Registers 0-3 hold the last part's world x view x projection, transposed: the red box's turn
    // about z (the nearer blue box is drawn first; a positive turn takes x towards -y), then the
    // core's own view and projection.
    float view[16], projection[16], eye[3];
    DdiViewSnapshotGetMatrices(GrViewSnapshotGet()->Id(), view, projection, eye);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const float world[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float worldView[16] = {}, all[16] = {};
    for (u32 r = 0; r < 4; ++r)
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 4; ++k) worldView[r * 4 + j] += world[r * 4 + k] * view[k * 4 + j];
    for (u32 r = 0; r < 4; ++r)
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 4; ++k) all[r * 4 + j] += worldView[r * 4 + k] * projection[k * 4 + j];
    // What was sent, as the back-end's shadow of the registers keeps it.
    const IDx9::Dx9Device* d = IDx9::Dx9DdiGetDevice(GrDeviceGetId(scene.Device()));
    ASSERT_NE(d, nullptr);
    for (u32 r = 0; r < 4; ++r)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(d->constantShadow[r][j], all[j * 4 + r], 1e-5f) << r << "," << j;
}

}  // namespace
