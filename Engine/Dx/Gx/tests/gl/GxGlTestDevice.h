// A windowed device of the OpenGL executor for the pixel tests.
#pragma once
#include <gtest/gtest.h>

#include "Engine/Dx/Gx/GxGl.h"

// Opens an edge x edge device into *d3d and *dev. Skips the test where no OpenGL 3.3 core context
// can be had; the caller goes on only while *dev is set.
inline void GxGlTestOpenDevice(UINT edge, IDirect3D9** d3d, IDirect3DDevice9** dev) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    *d3d = GxGlCreate9(D3D9_SDK_VERSION);
    ASSERT_NE(*d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = edge;
    pp.BackBufferHeight = edge;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    ASSERT_EQ((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, dev), D3D_OK);
}
