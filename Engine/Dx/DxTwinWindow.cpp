// The record-free parts of the shared device window.
#include "Engine/Dx/DxTwinWindow.h"

#include "Base/rtl/ByteOrder.h"
#include "Os/ExeIo.h"

namespace DxTwin {

namespace {

// The platform layer knows the class too: the game window starts the input script.
const char* const CLASS_NAME = PLAT_GAME_WINDOW_CLASS;
// A window title is cut to this many characters, as the 16-bit title buffer holds.
constexpr u32 TITLE_CHARS = 256;
constexpr u32 FPU_SINGLE = 0;  // x87 precision bits for single precision

// Sticky-keys flags.
constexpr u32 STICKY_SIZE = 8;
constexpr u32 STICKY_HOTKEY_ACTIVE = 0x4;

// The cursor image: 32 x 32 pixels, an AND mask of one bit per pixel (four bytes a row).
constexpr u32 CURSOR_EDGE = 32;
constexpr u32 CURSOR_ALPHA_PITCH = 32;
constexpr u32 CURSOR_PITCH_32 = 128;
constexpr u32 CURSOR_PITCH_16 = 64;
constexpr u32 BLT_FORMAT_ARGB = 0;
constexpr u32 BLT_FORMAT_565 = 5;
constexpr u32 BLT_FORMAT_ALPHA8 = 12;
constexpr u8 CURSOR_ALPHA_OPAQUE = 0x80;

// Set by MarkClassRegistered and cleared nowhere, so it stays true for the rest of the process.
bool s_classRegistered;

}  // namespace

const char* WindowClassName() { return CLASS_NAME; }
bool WindowClassRegistered() { return s_classRegistered; }
void MarkClassRegistered() { s_classRegistered = true; }

// The setter hands back the precision it replaced, which the destructor puts back on each way out
// of the scope.
Precision::Precision() : saved(OsFpuSetPrecision(FPU_SINGLE)) {}
Precision::~Precision() { OsFpuSetPrecision(saved); }

// Walks the title one UTF-8 character at a time and copies it only after its bytes pass the checks
// below. A null title gives an empty string. The limit counts characters, so the result can be up
// to 1024 bytes long.
std::string WindowTitle(const char* title) {
    std::string out;
    if (!title) return out;
    const auto* p = reinterpret_cast<const u8*>(title);
    u32 chars = 0;
    while (*p && chars < TITLE_CHARS) {
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three.
        // A stray continuation byte such as 0x80 matches no case and gives 0.
        u32 len = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        bool ok = len != 0;
        // The terminating zero fails this test too, so a sequence cut short by the end of the
        // title is not read past it.
        for (u32 i = 1; ok && i < len; ++i) ok = (p[i] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const u32 cp = (p[0] & 0xFu) << 12 | (p[1] & 0x3Fu) << 6;
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);  // no lone surrogates, no overlong forms
        }
        // 0xC0 and 0xC1 would spell values below 0x80 in two bytes.
        if (ok && len == 2) ok = p[0] >= 0xC2;
        if (ok && len == 4)
            ok = p[0] <= 0xF4 && !(p[0] == 0xF0 && p[1] < 0x90) && !(p[0] == 0xF4 && p[1] >= 0x90);
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            // U+FFFD stands for one bad byte and only that byte is skipped, so E2 41 gives the
            // replacement and then 'A'.
            out += "\xEF\xBF\xBD";
            ++p;
        }
        ++chars;
    }
    return out;
}

void ClipToClient(PlatWindow* window) {
    PlatRect r;
    if (PlatGetClientRect(window, &r)) PlatClipCursor(&r);
}

void StickyKeysOff(u32 saved[2]) {
    // The system answers that sticky keys are not active: nothing to switch off.
    saved[0] = STICKY_SIZE;
    saved[1] = 0;
}

void StickyKeysRestore(u32 saved[2]) {
    if (saved[1] & STICKY_HOTKEY_ACTIVE) {
        saved[0] = 0;
        saved[1] = 0;
    }
}

// A masked pixel is clear, every other one opaque in its colour.
void ShowCursorImage(PlatWindow* window, const Cursor* c) {
    if (!window) return;
    if (!c) {
        PlatSetWindowCursorImage(window, nullptr, 0, 0);
        return;
    }
    // The buffer is sized by the platform's edge and filled by this file's, so the two have to
    // agree.
    static_assert(PLAT_CURSOR_EDGE == CURSOR_EDGE);
    u32 argb[PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE];
    for (u32 row = 0; row < CURSOR_EDGE; ++row)
        for (u32 col = 0; col < CURSOR_EDGE; ++col) {
            u32& out = argb[row * CURSOR_EDGE + col];
            const u8* p = &c->colour[row * c->pitch + col * (c->bitsPerPixel / 8)];
            // The leftmost pixel is the top bit: column 10 is byte 1, bit 0x80 >> 2 = 0x20.
            if (c->andMask[row * (CURSOR_EDGE / 8) + col / 8] & (0x80u >> (col % 8))) {
                out = 0;
            } else if (c->bitsPerPixel == 32) {
                // The stored top byte is dropped, because opacity comes from the mask alone.
                out = 0xFF000000u | (LeRead32(p) & 0xFFFFFFu);
            } else {
                const u32 v = LeRead16(p);
                const u32 r = v >> 11 & 0x1F, g = v >> 5 & 0x3F, b = v & 0x1F;
                // The top bits are repeated at the bottom so that full intensity stays full: red
                // 31 becomes 248 | 7 = 255.
                out = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            }
        }
    PlatSetWindowCursorImage(window, argb, c->hotX, c->hotY);
}

// The caller owns the returned cursor and deletes it.
Cursor* MakeCursor(const GrDdiCallbacks* cb, u32 id, u32 format, u32 hotX, u32 hotY) {
    const bool wide = format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    auto* c = new Cursor{};
    c->bitsPerPixel = wide ? 32 : 16;
    c->pitch = wide ? CURSOR_PITCH_32 : CURSOR_PITCH_16;
    c->colour.assign(c->pitch * CURSOR_EDGE, 0);
    c->hotX = hotX;
    c->hotY = hotY;
    // Zeroed first, so a pixel the copy leaves unwritten counts as transparent.
    u8 alpha[CURSOR_ALPHA_PITCH * CURSOR_EDGE] = {};
    cb->textureBlt(id, alpha, BLT_FORMAT_ALPHA8, CURSOR_ALPHA_PITCH, 0);
    cb->textureBlt(id, c->colour.data(), wide ? BLT_FORMAT_ARGB : BLT_FORMAT_565, c->pitch, 0);
    const u32 bytesPerPixel = c->bitsPerPixel / 8;
    for (u32 row = 0; row < CURSOR_EDGE; ++row) {
        for (u32 col = 0; col < CURSOR_EDGE; ++col) {
            // Alpha is reduced to one bit: 0x7F is masked out, 0x80 is kept.
            if (alpha[row * CURSOR_ALPHA_PITCH + col] >= CURSOR_ALPHA_OPAQUE) continue;
            std::memset(&c->colour[row * c->pitch + col * bytesPerPixel], 0, bytesPerPixel);
            // Bits are only ever added here, so the mask has to start clear.
            c->andMask[row * (CURSOR_EDGE / 8) + col / 8] |= static_cast<u8>(0x80u >> (col % 8));
        }
    }
    return c;
}

bool ImeOperation(PlatWindow* window, u32 operation, u32 a, u32 b) {
    switch (operation) {
        case 0: ImeDisable(window); break;
        case 1: ImeEnable(window); break;
        case 2: ImeCloseCandidates(a); break;
        case 3: ImeSelectCandidate(a, b); break;
        case 4: ImeSelectCandidatePage(a, b); break;
        case 5: ImeCancelComposition(); break;
        case 6: ImeCompleteComposition(); break;
        // Only an unknown operation number gives false; CmdIme turns that into a failed check.
        default: return false;
    }
    return true;
}

}  // namespace DxTwin
