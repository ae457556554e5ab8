// The hook through which blit code reports conversions without a direct blitter.
#include "Engine/Img/ImgBlt.h"

namespace {

constinit ImgNoDirectBlitterHook s_hook = nullptr;

}  // namespace

void ImgSetNoDirectBlitterHook(ImgNoDirectBlitterHook hook) {
    s_hook = hook;
}

ImgNoDirectBlitterHook ImgGetNoDirectBlitterHook() {
    return s_hook;
}

void ImgWarnNoDirectBlitter(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags) {
    if (s_hook) s_hook(name, destFormat, srcFormat, flags);
}
