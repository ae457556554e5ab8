// The views' pixel tests write their textures as image files of texels they choose, and hand the
// bytes to the archive under the file ids the views load.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/tests/support/MapGlGolden.h"

// The bytes of a width x height ARGB image file at path whose texel (x, y) is texel(x, y).
inline std::vector<u8> AvGlTextureFile(const std::string& path, u32 width, u32 height,
                                       u32 (*texel)(u32, u32)) {
    const std::u16string wide(path.begin(), path.end());
    MapWriteGlImageFile(wide, width, height, texel);
    // The file layer writes in the background: a read behind its back may find the file still short.
    u32 error = 0;
    HFile file = FileOpen(wide.c_str(), FILE_READ, &error);
    if (!file) {
        ADD_FAILURE() << "cannot read back " << path;
        return {};
    }
    while (!FileIsReady(file)) usleep(1000);
    u32 length = 0;
    const u8* data = static_cast<const u8*>(FileReadData(file, &length));
    std::vector<u8> bytes(data, data + (data ? length : 0));
    if (data) FileFreeData(file, data);
    HandleClose(file);
    EXPECT_GT(bytes.size(), size_t(width) * height * 4) << "the image file came back short";
    return bytes;
}
