// Small helpers the download tests share.
#pragma once
#include <string>

#include "Net/Download/DnDialog.h"

// A 24-bit window pixel (blue, green, red) in the colour.
inline bool PixelIs(const u8* p, DnColor c) {
    return p[0] == c.b && p[1] == c.g && p[2] == c.r;
}

// A relative path as the file layer takes it, with back slashes.
inline std::u16string ToPath(const std::string& s) {
    std::u16string p;
    for (char ch : s) p.push_back(ch == '/' ? u'\\' : char16_t(ch));
    return p;
}
