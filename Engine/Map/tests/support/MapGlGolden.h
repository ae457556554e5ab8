// The map's pixel tests on the OpenGL executor compare their frames with golden images beside them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Png.h"
#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"

// Compares an edge x edge RGB frame with the golden image `name` in Engine/Map/tests/gl; with
// QZ_GOLDEN_OUT set, writes the frame there instead and skips the test.
inline void MapMatchGlGolden(const std::vector<u8>& frame, u32 edge, const char* name) {
    if (const char* out = std::getenv("QZ_GOLDEN_OUT")) {
        const std::vector<u8> png = PngEncode(edge, edge, 3, frame.data(), edge * 3);
        FILE* f = std::fopen((std::string(out) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
        std::fclose(f);
        GTEST_SKIP() << "golden written";
    }
    const PngImage want = PngReadFile(std::string(QZ_SOURCE_DIR) + "/Engine/Map/tests/gl/" + name);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, edge);
    ASSERT_EQ(want.height, edge);
    ASSERT_EQ(want.channels, 3u);
    EXPECT_LE(Dx9TestFrame::Outliers(want.pixels, frame), Dx9TestFrame::AllowedOutliers(edge));
}
