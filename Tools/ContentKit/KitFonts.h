// The font range files the kit writes.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct KitFontFile {
    u32 id;
    u32 first;  // codes first..end-1, one record each
    u32 end;
    u32 cellWidth;
    u32 cellHeight;
    bool bold;
};

std::vector<KitFontFile> KitFontFiles();
