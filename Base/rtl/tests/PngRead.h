// Tests read PNG files through libpng, a decoder that is not the writer under test.
#pragma once
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// Check the error first: after a failed decode the sizes may be set although the pixels are empty.
struct PngImage {
    u32 width = 0, height = 0, channels = 0;  // 3 (RGB) or 4 (RGBA)
    std::vector<u8> pixels;                   // rows top first, no padding
    std::string error;                        // empty when read
};

// Decodes in two steps: the first reads the header, then the chosen output format decides how the
// second delivers the pixels.
inline PngImage PngReadMemory(const std::vector<u8>& bytes) {
    PngImage img;
    png_image p = {};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&p, bytes.data(), bytes.size())) {
        img.error = p.message;
        return img;
    }
    const bool alpha = (p.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asking for 8-bit RGB or RGBA makes libpng convert grey, palette and 16-bit files as well.
    p.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    img.width = p.width;
    img.height = p.height;
    img.channels = alpha ? 4 : 3;
    // The size macro uses the format, so that must be set first: 2 x 2 RGBA needs 16 bytes.
    img.pixels.resize(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, img.pixels.data(), 0, nullptr)) {
        img.error = p.message;
        img.pixels.clear();
    }
    return img;
}

inline PngImage PngReadFile(const std::string& path) {
    std::vector<u8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    // A missing file and an empty one give the same error.
    if (bytes.empty()) {
        PngImage img;
        img.error = "cannot read " + path;
        return img;
    }
    return PngReadMemory(bytes);
}
