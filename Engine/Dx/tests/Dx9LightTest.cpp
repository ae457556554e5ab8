// Light records as the Direct3D 9 record's slots keep them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Light.h"
#include "Engine/Gr/GrCommand.h"

namespace {

using namespace IDx9;

// Feeds hand-built light records to Dx9CmdLight on a zeroed device and reads back the slot each
// one fills. The record builder below takes slot, type and far distance and fixes the rest, so
// colours and vector are alike in each record. The fixture gives each test its own device and
// frees the lights afterwards. The cases cover colour order, falloff and range, and the highest
// slot number.
std::vector<u8> Light(u32 slot, u32 type, float farDistance) {
    std::vector<u8> r(GR_CMD_SIZE_LIGHT);
    GrCmdSetHeader(r.data(), GR_CMD_SIZE_LIGHT, GR_CMD_LIGHT);
    GrCmdSetU32(r.data(), GR_LIGHT_OFS_SLOT, slot);
    GrCmdSetU32(r.data(), GR_LIGHT_OFS_TYPE, type);
    const float diffuse[3] = {0.1f, 0.2f, 0.3f}, ambient[3] = {0.4f, 0.5f, 0.6f}, vec[3] = {1.0f, -2.0f, 3.0f};
    for (u32 i = 0; i < 3; ++i) {
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_DIFFUSE + 4 * i, diffuse[i]);
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_AMBIENT + 4 * i, ambient[i]);
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_VECTOR + 4 * i, vec[i]);
    }
    GrCmdSetF32(r.data(), GR_LIGHT_OFS_REACH, 1.0f);
    GrCmdSetF32(r.data(), GR_LIGHT_OFS_RADIUS, farDistance);
    return r;
}

class Dx9LightTest : public testing::Test {
protected:
    void TearDown() override { Dx9LightsFree(&m_dev); }
    Dx9Device m_dev = {};
};
using Dx9LightDeathTest = Dx9LightTest;

TEST_F(Dx9LightTest, ColoursAreTurnedToRedGreenBlueAndTheVectorKept) {
    EXPECT_EQ(Dx9CmdLight(&m_dev, Light(31, 1, 4.0f).data()), 0u);
    const Dx9LightSlot& s = m_dev.lights[31];
    EXPECT_EQ(s.type, 1u);
    // Record order 0.1, 0.2, 0.3 comes back reversed, with a zero fourth component.
    EXPECT_EQ(std::vector<float>(s.diffuse, s.diffuse + 4), (std::vector<float>{0.3f, 0.2f, 0.1f, 0.0f}));
    EXPECT_EQ(std::vector<float>(s.ambient, s.ambient + 4), (std::vector<float>{0.6f, 0.5f, 0.4f, 0.0f}));
    EXPECT_EQ(std::vector<float>(s.vector, s.vector + 3), (std::vector<float>{1.0f, -2.0f, 3.0f}));
    EXPECT_EQ(m_dev.lights[0].type, 0u);  // other slots untouched
}

TEST_F(Dx9LightTest, FalloffAndRangeComeFromTheFarDistanceForEveryType) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        u32 type;
        float far;
        float falloff;
        float range;
    };
    // Falloff is 32 / far and range is far capped at 1e19: 4 gives 8 and 4, 0 gives infinity and
    // 0, 2e19 gives a range of 1e19. A NaN distance also ends at the cap.
    const Case cases[] = {
        {1, 4.0f, 8.0f, 4.0f},
        {0, 4.0f, 8.0f, 4.0f},  // directional lights get them too
        {1, 0.0f, inf, 0.0f},
        {1, 1e19f, 32.0f / 1e19f, 1e19f},
        {1, 2e19f, 32.0f / 2e19f, 1e19f},
        {1, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1e19f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.far);
        Dx9CmdLight(&m_dev, Light(3, c.type, c.far).data());
        const Dx9LightSlot& s = m_dev.lights[3];
        // NaN equals nothing, itself included, so that row needs isnan and its 0.0f falloff is not
        // read.
        if (std::isnan(c.far))
            EXPECT_TRUE(std::isnan(s.falloff));
        else
            EXPECT_EQ(s.falloff, c.falloff);
        EXPECT_EQ(s.range, c.range);
    }
}

TEST_F(Dx9LightDeathTest, ASlotAbove31IsAFailedCheck) {
    // Slots run from 0 to 31; 32 must end the process with code 1, which EXPECT_EXIT watches from
    // a child process.
    EXPECT_EXIT(Dx9CmdLight(&m_dev, Light(32, 1, 4.0f).data()), testing::ExitedWithCode(1), "");
}

}  // namespace
