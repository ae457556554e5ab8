/*
 * Manages plain windows whose content their owners draw into a 24-bit bitmap. Each owner stores
 * the index of its slot, which holds the platform window, bitmap, fonts and timer.
 * OsWindowPumpMessage drives everything: messages reach WindowProc, which finds the slot by window
 * handle and either paints or passes a translated input record to the owner, while timers and idle
 * calls run when no message waits. Text is measured and drawn only while the owner's Draw runs
 * inside OsWindowPaint. A slot outlives its platform window and is released by OsWindowDestroy.
 */
#include "Os/OsWindow.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/OsSystem.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

// Keeps the bitmap size within 32 bits: 8192 * 8192 * 3 is 201,326,592 bytes.
constexpr u32 MAX_SIDE = 8192;
constexpr u32 TITLE_CHARS = 256;
constexpr u32 TIMER_ID = 1;

// Allocated by OsWindowCreate and deleted by OsWindowDestroy. The window pointer becomes null
// earlier if the platform window is destroyed first, so code that needs a window must test it.
struct Slot {
    OsWindow* owner = nullptr;
    PlatWindow* window = nullptr;
    // Owned by the slot and allocated at the first paint.
    u8* pixels = nullptr;
    Array<PlatFont> fonts{4};
    // Set while the owner's Draw runs: it stops nested painting and enables the text functions.
    bool painting = false;
    bool closable = false;
    u32 width = 0, height = 0;
    i32 x = 0, y = 0;
    bool timerOn = false;
    // timerDue is a point on the wrapping 32-bit tick clock, so it is compared by signed
    // difference.
    u32 timerMs = 0, timerDue = 0;
    char title[TITLE_CHARS] = {};
};

// Slots by index (growth step 5) and the free indexes (growth step 64). Used from one thread.
Array<Slot*> s_slots(5);
Array<u32> s_free(64);
// The most recently created window, null once that window is destroyed.
PlatWindow* s_last = nullptr;
// The minimized state exists only as membership in this list.
Array<PlatWindow*> s_minimized(8);
// Negative means no override: the system's value is used.
i32 s_testCodePageClass = -1, s_testLanguage = -1;
i32 s_testFaces = -1;

// Resolves an owner to its slot and checks the link both ways, so an owner with a stale index
// fails here instead of reaching another owner's slot.
Slot* SlotOf(OsWindow* owner) {
    ASSERT(owner);
    ASSERT_MSG(owner->slot < s_slots.Count(), "window slot out of range");
    Slot* s = s_slots[owner->slot];
    ASSERT_MSG(s && s->owner == owner, "window slot of another owner");
    return s;
}

// Linear search that skips free slots. `index` is written only when a slot is found.
Slot* SlotOfWindow(PlatWindow* window, u32* index) {
    if (!window) return nullptr;
    for (u32 i = 0; i < s_slots.Count(); ++i) {
        Slot* s = s_slots[i];
        if (s && s->window == window) {
            if (index) *index = i;
            return s;
        }
    }
    return nullptr;
}

i32 CodePageClass() {
    return s_testCodePageClass >= 0 ? s_testCodePageClass : OsGetCodePageClass();
}
i32 Language() {
    return s_testLanguage >= 0 ? s_testLanguage : OsGetUserLanguage();
}

// Japanese, Korean, traditional and simplified Chinese systems may end a line anywhere.
bool AnyCharacterEndsLine() {
    const i32 cp = CodePageClass(), lang = Language();
    // Code page class and language must agree; a Japanese user language on another code page class
    // still wraps at spaces.
    return (cp == 5 && lang == 8) || (cp == 2 && lang == 1) || (cp == 3 && lang == 6) || (cp == 4 && lang == 7);
}

void ForgetMinimized(PlatWindow* window) {
    for (u32 i = 0; i < s_minimized.Count();) {
        // RemoveAtSwap puts the last entry at i, so i must not advance after a removal. Dead
        // windows go as well, which is all that a null argument asks for.
        if (s_minimized[i] == window || !PlatIsWindow(s_minimized[i]))
            s_minimized.RemoveAtSwap(i);
        else
            ++i;
    }
}

// Messages that are not answered in the switch go through input translation to the owner and then
// to the default handling.
u32 WindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    Slot* s = SlotOfWindow(window, nullptr);
    switch (message) {
        case PLAT_WM_DESTROY:
            if (s) {
                // Only the platform side ends here; the slot, fonts and bitmap stay until the
                // owner calls OsWindowDestroy.
                s->window = nullptr;
                s->timerOn = false;
            }
            if (s_last == window) s_last = nullptr;
            ForgetMinimized(window);
            return 0;
        case PLAT_WM_PAINT: {
            u32 index;
            if (SlotOfWindow(window, &index)) OsWindowPaint(index, true);
            return 0;
        }
        case PLAT_WM_SYSCOMMAND:
            // Alt does not open a menu.
            if ((first & 0xFFF0) == PLAT_SC_KEYMENU) return 0;
            break;
        case PLAT_WM_ACTIVATEAPP:
            // The process priority class stays as it is: it cannot be raised back without privilege.
            break;
        default:
            break;
    }
    // The translation also captures the mouse while a button is held.
    OsInputRecord record;
    if (OsInputTranslateMessage(window, message, first, second, &record)) {
        // The slot may be gone (a close message destroys the window during translation).
        s = SlotOfWindow(window, nullptr);
        if (s && s->owner) s->owner->HandleEvent(&record);
        // The block is released right after the event, so an owner must not keep a pointer into
        // it.
        MemFree(record.block);
    }
    // The owner's handler may have destroyed the window, so it is checked again before the default
    // handling.
    return PlatIsWindow(window) ? PlatDefWindowProc(window, message, first, second) : 0;
}

u32 SlotsWithWindow() {
    u32 n = 0;
    for (Slot* s : s_slots)
        if (s && s->window) ++n;
    return n;
}

// The first due timer is delivered as a timer message; true when one was.
bool DeliverDueTimer() {
    const u32 now = OsTimeGetTickMs();
    for (u32 i = 0; i < s_slots.Count(); ++i) {
        Slot* s = s_slots[i];
        if (!s || !s->window || !s->timerOn) continue;
        // The signed difference survives the wrap of the tick count: due 0x00000010 at now
        // 0xFFFFFFF0 gives -32, not yet due.
        if (static_cast<i32>(now - s->timerDue) < 0) continue;
        // Rearmed before the message goes out, because the handler may stop the timer or delete
        // the slot. Counting from now means that missed periods are not made up.
        s->timerDue = now + s->timerMs;
        PlatSendMessage(s->window, PLAT_WM_TIMER, TIMER_ID, 0);
        return true;
    }
    return false;
}

// Milliseconds until the next timer is due (`limit` when none is sooner).
u32 NextTimerWait(u32 limit) {
    const u32 now = OsTimeGetTickMs();
    u32 wait = limit;
    for (Slot* s : s_slots) {
        if (!s || !s->window || !s->timerOn) continue;
        const i32 left = static_cast<i32>(s->timerDue - now);
        // An overdue timer ends the search, since no wait can be shorter than 0.
        if (left <= 0) return 0;
        if (static_cast<u32>(left) < wait) wait = static_cast<u32>(left);
    }
    return wait;
}

void CallIdle() {
    // Idle operations may create or destroy windows: look the slot up again each time.
    for (u32 i = 0; i < s_slots.Count(); ++i) {
        Slot* s = s_slots[i];
        if (s && s->owner && s->window) s->owner->Idle();
    }
}

void Dispatch(const PlatMsg* msg) {
    PlatTranslateMessage(msg);
    PlatDispatchMessage(msg);
}

// Centres the slot on the desktop and records the position; without a window it only computes,
// which OsWindowCreate uses before creating one.
void Place(Slot* s) {
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    const i32 dw = desk.right - desk.left, dh = desk.bottom - desk.top;
    const i32 w = static_cast<i32>(s->width), h = static_cast<i32>(s->height);
    i32 x = (dw - w) / 2, y = (dh - h) / 2;
    if (x + w > dw) x = dw - w;
    if (y + h > dh) y = dh - h;
    // These limits come last, so a window larger than the desktop shows its top left corner: width
    // 1200 on 1000 gives -100, then -200, then 0.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    s->x = x, s->y = y;
    if (s->window) PlatSetWindowRect(s->window, x, y, w, h);
}

// Where a wrapped line ends: near the measured fitting length, moved back to a space.
u32 WrapCut(const PlatFont* f, const char* text, u32 lineBytes, u32 maxWidth) {
    u32 fitBytes;
    if (PlatFontFit(f, text, lineBytes, maxWidth, &fitBytes) == 0) {
        // A line always takes at least one character, or the caller's loop would not advance.
        u32 cp;
        fitBytes = PlatFontNextChar(text, lineBytes, &cp);
    }
    // Nothing to move back when any character may end the line or the whole line fits.
    if (AnyCharacterEndsLine() || fitBytes >= lineBytes) return fitBytes;
    // Never back into the first two characters of the text.
    u32 bound = 0;
    for (u32 n = 0; n < 2 && bound < lineBytes; ++n) {
        u32 cp;
        bound += PlatFontNextChar(text + bound, lineBytes - bound, &cp);
    }
    // In "hello world" with 8 bytes fitting, p goes back from 8 to 6, just after the space, and
    // the line takes "hello ". The inner loop steps over UTF-8 continuation bytes, so a cut never
    // lands inside a character. Without a usable space the word itself is cut at the measured
    // length.
    for (u32 p = fitBytes; p >= bound && p > 0;) {
        if (text[p] == ' ' || text[p - 1] == ' ') return p;
        do --p;
        while (p > 0 && (static_cast<u8>(text[p]) & 0xC0) == 0x80);
    }
    return fitBytes;
}

}  // namespace

// Gives the owner a slot and then a platform window. On false the owner has no slot again and may
// retry.
bool OsWindowCreate(OsWindow* owner, const char* title, u32 width, u32 height, bool closable) {
    ASSERT(owner);
    ASSERT_MSG(owner->slot == OS_WINDOW_NO_SLOT, "window owner already has a slot");
    ASSERT_MSG(width && height && width <= MAX_SIDE && height <= MAX_SIDE, "bad plain window size");
    u32 index;
    // Freed indexes are reused before the table grows.
    if (!s_free.IsEmpty()) {
        index = s_free.Last();
        s_free.Pop();
    } else {
        index = s_slots.Count();
        s_slots.Push(nullptr);
    }
    Slot* s = new Slot;
    s_slots[index] = s;
    s->owner = owner;
    // Rounded up to a multiple of 4, so 301 becomes 304 and a row of three-byte pixels is a
    // multiple of 4 bytes. The limit of 8192 is itself a multiple and cannot be exceeded this way.
    s->width = (width + 3) & ~3u;
    s->height = (height + 3) & ~3u;
    s->closable = closable;
    StrCopyA(s->title, title ? title : "", TITLE_CHARS);
    owner->slot = index;
    Place(s);
    // Until the handle is stored in the slot, WindowProc cannot find the slot, so messages during
    // creation reach no owner.
    s->window = PlatCreateWindowNamed(WindowProc, reinterpret_cast<void*>(static_cast<uptr>(index)),
                                      OS_WINDOW_CLASS_NAME, s->title, s->x, s->y, static_cast<i32>(s->width),
                                      static_cast<i32>(s->height), closable);
    if (!s->window) {
        // The normal teardown also copes with a missing window and returns the index to the free
        // list.
        OsWindowDestroy(owner);
        return false;
    }
    s_last = s->window;
    return true;
}

void OsWindowPaint(u32 slot, bool fromPaintMessage) {
    ASSERT_MSG(slot < s_slots.Count(), "window slot out of range");
    Slot* s = s_slots[slot];
    // A redraw requested from within Draw ends here instead of recursing.
    if (!s || s->painting || !s->window) return;
    const u64 bytes = static_cast<u64>(s->width) * s->height * 3;
    if (!s->pixels) s->pixels = static_cast<u8*>(MEM_ALLOC(static_cast<u32>(bytes), 0));
    // One row of the face colour, copied to the others.
    const u32 row = s->width * 3;
    for (u32 i = 0; i < row; i += 3) {
        s->pixels[i] = OS_WINDOW_FACE_COLOR.blue;
        s->pixels[i + 1] = OS_WINDOW_FACE_COLOR.green;
        s->pixels[i + 2] = OS_WINDOW_FACE_COLOR.red;
    }
    for (u32 y = 1; y < s->height; ++y) std::memcpy(s->pixels + static_cast<u64>(y) * row, s->pixels, row);
    s->painting = true;
    // The owner draws over a freshly filled background, so nothing from the previous paint
    // remains.
    s->owner->Draw(s->pixels, s->width);
    s->painting = false;
    // Headless this does nothing: the bitmap stays for the tests.
    PlatPresent(s->window, s->pixels, s->width, s->height);
}

// Paints at once, without going through the message queue.
void OsWindowRedraw(OsWindow* owner) {
    Slot* s = SlotOf(owner);
    if (s->window) OsWindowPaint(owner->slot, false);
}

// The returned index names the font in the other calls and stays valid until OsWindowDestroy, as
// single fonts are never removed.
u32 OsWindowAddFont(OsWindow* owner, i32 height, bool bold, bool underline) {
    Slot* s = SlotOf(owner);
    // The sign is dropped for the stored size; widening first lets even the smallest i32 be
    // negated.
    const u32 size = height < 0 ? static_cast<u32>(-static_cast<i64>(height)) : static_cast<u32>(height);
    // On a screen the text is FreeType's (the dialog face); headless keeps the built-in design, so
    // offscreen layouts stay as they were.
    const bool faces = s_testFaces >= 0 ? s_testFaces != 0 : PlatIsOnScreen();
    const PlatFontFace* face = faces ? PlatFontOpenFace(PLAT_FONT_SANS, height, bold) : nullptr;
    s->fonts.Push(PlatFont{size, bold, underline, face});
    return s->fonts.Count() - 1;
}

u32 OsWindowFontSize(OsWindow* owner, u32 font) {
    Slot* s = SlotOf(owner);
    return font < s->fonts.Count() ? s->fonts[font].size : 0;
}

u32 OsWindowFontClass(OsWindow* owner, u32 font) {
    const u32 size = OsWindowFontSize(owner, font);
    if (CodePageClass() == 0 || Language() == 0) return 0;
    // Sizes up to 11 give 1, 12 to 17 give 2, larger ones 3. An unknown font has size 0 and so
    // gives 1.
    return size <= 11 ? 1 : size <= 17 ? 2 : 3;
}

u32 OsWindowTextWidth(OsWindow* owner, u32 font, const char* text) {
    Slot* s = SlotOf(owner);
    if (!s->painting || font >= s->fonts.Count() || !text) return 0;
    return PlatFontTextWidth(&s->fonts[font], text, StrLenA(text));
}

// Handles one line per call. A caller draws longer text by passing *next back as the new text
// until it reaches the terminator.
void OsWindowDrawText(OsWindow* owner, const OsWindowText* t) {
    ASSERT(t && t->text);
    // Set before the early return, so outside painting *next stays at the start of the text and
    // shows no progress.
    if (t->next) *t->next = t->text;
    Slot* s = SlotOf(owner);
    if (!s->painting || t->font >= s->fonts.Count()) return;
    const PlatFont* f = &s->fonts[t->font];
    const char* text = t->text;
    u32 lineBytes = 0;
    while (text[lineBytes] && text[lineBytes] != '\n') ++lineBytes;

    const PlatRect& r = t->rect;
    // Widened before subtracting, so extreme rectangles do not overflow.
    const i64 rectW = static_cast<i64>(r.right) - r.left, rectH = static_cast<i64>(r.bottom) - r.top;
    const bool wrap = (t->flags & OS_WINDOW_TEXT_WRAP) != 0;
    u32 drawBytes = lineBytes;
    const u32 fitWidth = rectW > 0 ? static_cast<u32>(rectW) : 0;
    if (wrap && PlatFontTextWidth(f, text, lineBytes) > fitWidth) drawBytes = WrapCut(f, text, lineBytes, fitWidth);
    if (t->next) {
        // Spaces at the break are swallowed, then at most one newline, so blank lines survive:
        // "a\n\nb" continues at "\nb", whose empty line is the next call's.
        const char* p = text + drawBytes;
        while (*p == ' ') ++p;
        if (*p == '\n') ++p;
        *t->next = p;
    }

    const i64 width = PlatFontTextWidth(f, text, drawBytes);
    const i64 size = f->size;
    i64 x = r.left, y = r.top;
    // Right wins over centre, and bottom over vertical centring. Text taller than the rectangle is
    // not centred vertically but starts at its top.
    if (t->flags & OS_WINDOW_TEXT_RIGHT)
        x = r.right - width;
    else if (t->flags & OS_WINDOW_TEXT_CENTER)
        x = r.left + (rectW - width) / 2;
    if (t->flags & OS_WINDOW_TEXT_BOTTOM)
        y = r.bottom - size;
    else if ((t->flags & OS_WINDOW_TEXT_VCENTER) && size <= rectH)
        y = r.top + (rectH - size) / 2;

    // Clipped to the rectangle (unless wrapping) and always to the bitmap.
    PlatRect clip = {0, 0, static_cast<i32>(s->width), static_cast<i32>(s->height)};
    if (!wrap) {
        clip.left = std::max(clip.left, r.left);
        clip.top = std::max(clip.top, r.top);
        clip.right = std::min(clip.right, r.right);
        clip.bottom = std::min(clip.bottom, r.bottom);
    }
    constexpr i64 FAR = 1 << 30;
    // Keeps the casts to i32 below exact; text this far out could not touch the bitmap.
    if (x < -FAR || x > FAR || y < -FAR || y > FAR) return;
    PlatFontDraw(f, s->pixels, s->width, s->height, &clip, static_cast<i32>(x), static_cast<i32>(y), text,
                 drawBytes, t->color.blue, t->color.green, t->color.red);
}

// Calling it again restarts the period from now. Without a platform window no timer is set.
void OsWindowSetTimer(OsWindow* owner, u32 ms) {
    Slot* s = SlotOf(owner);
    if (!s->window) return;
    s->timerOn = true;
    s->timerMs = ms;
    s->timerDue = OsTimeGetTickMs() + ms;
}

void OsWindowStopTimer(OsWindow* owner) {
    SlotOf(owner)->timerOn = false;
}

// Does one step of work, in the order message, due timer, idle calls. It returns 0 when no slot
// has a window left, which lets a caller's loop end.
u32 OsWindowPumpMessage(bool block) {
    if (!SlotsWithWindow()) return 0;
    PlatMsg msg;
    if (PlatPeekMessage(&msg, true)) {
        Dispatch(&msg);
        return 1;
    }
    if (DeliverDueTimer()) return 1;
    CallIdle();
    // Without blocking, the result is 1 even if only idle calls ran.
    if (!block) return 1;
    // No screen sends messages: wait for an injected one or the next timer, never for ever.
    if (PlatWaitMessage(NextTimerWait(OS_WINDOW_BLOCK_LIMIT_MS))) {
        if (PlatPeekMessage(&msg, true)) Dispatch(&msg);
    } else {
        // The wait ran out, either for a timer or at the limit, so there may be nothing to
        // deliver.
        DeliverDueTimer();
    }
    return 1;
}

// Destroys just the platform window; false when it is already gone. The owner must still call
// OsWindowDestroy to release the slot.
bool OsWindowClose(OsWindow* owner) {
    Slot* s = SlotOf(owner);
    return s->window && PlatDestroyWindow(s->window);
}

void OsWindowDestroy(OsWindow* owner) {
    // Kept aside because owner->slot is reset before the index goes to the free list.
    const u32 index = owner ? owner->slot : OS_WINDOW_NO_SLOT;
    Slot* s = SlotOf(owner);
    // OsWindowPaint goes on using the slot after Draw returns, so it must not be deleted from
    // within Draw.
    ASSERT_MSG(!s->painting, "plain window destroyed while painting");
    MemFree(s->pixels);
    s->pixels = nullptr;
    while (!s->fonts.IsEmpty()) s->fonts.Pop();  // last first
    // Done while the slot is still in the table, so that a destroy message can find it.
    if (s->window) PlatDestroyWindow(s->window);
    delete s;
    s_slots[index] = nullptr;
    owner->slot = OS_WINDOW_NO_SLOT;
    s_free.Push(index);
    // With the last slot gone both arrays give up their memory, and the next window starts at
    // index 0 again.
    if (s_free.Count() == s_slots.Count()) {
        s_slots.Free();
        s_free.Free();
    }
}

PlatWindow* OsWindowGetLast() {
    return s_last;
}

void OsWindowCenter(PlatWindow* window) {
    Slot* s = SlotOfWindow(window, nullptr);
    // Only plain windows have a known size here.
    if (s) Place(s);
}

void OsWindowMinimize(PlatWindow* window) {
    // The second test keeps a window from being listed twice, so OsWindowRestore can stop at the
    // first match.
    if (!PlatIsWindow(window) || OsWindowIsMinimized(window)) return;
    s_minimized.Push(window);
}

void OsWindowRestore(PlatWindow* window) {
    if (!PlatIsWindow(window)) return;
    for (u32 i = 0; i < s_minimized.Count(); ++i)
        if (s_minimized[i] == window) {
            s_minimized.RemoveAtSwap(i);
            return;
        }
}

bool OsWindowIsMinimized(PlatWindow* window) {
    // Drops dead windows first, so they are never reported as minimized.
    ForgetMinimized(nullptr);
    for (PlatWindow* w : s_minimized)
        if (w == window) return true;
    return false;
}

bool OsWindowIsHeadless() {
    return !PlatIsOnScreen();
}

PlatWindow* OsWindowGetHandle(OsWindow* owner) {
    return SlotOf(owner)->window;
}

// Null before the first paint. The slot keeps ownership, so the pointer ends with OsWindowDestroy.
const u8* OsWindowGetPixels(OsWindow* owner) {
    return SlotOf(owner)->pixels;
}

// The rounded width, which can exceed the one passed to OsWindowCreate by up to 3.
u32 OsWindowGetWidth(OsWindow* owner) {
    return SlotOf(owner)->width;
}

u32 OsWindowGetHeight(OsWindow* owner) {
    return SlotOf(owner)->height;
}

const char* OsWindowGetTitle(OsWindow* owner) {
    return SlotOf(owner)->title;
}

// Reports the position last computed by Place without asking the platform. Either output may be
// null.
bool OsWindowGetPosition(PlatWindow* window, i32* x, i32* y) {
    Slot* s = SlotOfWindow(window, nullptr);
    if (!s) return false;
    if (x) *x = s->x;
    if (y) *y = s->y;
    return true;
}

// Counts owners holding a slot, including those whose platform window is already closed.
u32 OsWindowGetCount() {
    return s_slots.Count() - s_free.Count();
}

// 0 turns font faces off, a positive value turns them on, and a negative one lets the screen
// decide. Fonts already added keep their face.
void OsWindowUseFacesForTest(i32 use) {
    s_testFaces = use;
}

// Each value overrides the system on its own; a negative one restores it.
void OsWindowSetLocaleForTest(i32 codePageClass, i32 language) {
    s_testCodePageClass = codePageClass;
    s_testLanguage = language;
}
