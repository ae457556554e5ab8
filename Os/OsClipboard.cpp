/*
 * Reads and writes clipboard text by one of two paths, chosen on each call. While PlatIsOnScreen
 * holds, the text goes to and from the desktop; otherwise it lives in a process-wide Store. The
 * available flag is tested on both paths, so a refused clipboard can be imitated with or without a
 * desktop.
 */
#include "Os/OsClipboard.h"

#include <mutex>
#include <string>

#include "Base/rtl/EdError.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

struct Store {
    std::mutex lock;
    bool available = true;
    bool hasText = false;
    std::u16string text;
};

Store& TheStore() {
    static Store s;
    return s;
}

}  // namespace

u32 OsClipboardGetText(u32 n, Array<char16_t>* text) {
    ASSERT(n != 0);
    ASSERT(text != nullptr);
    ASSERT(text->IsEmpty());
    std::u16string desktop;
    if (PlatIsOnScreen()) {
        // The desktop's clipboard, shared with other programs.
        if (TheStore().available && PlatClipboardGet(&desktop)) {
            // With n of 5, a text of 9 characters gives 4, which leaves the fifth place for the
            // terminator pushed below; n of 1 copies nothing.
            const u32 len = desktop.size() < n - 1 ? static_cast<u32>(desktop.size()) : n - 1;
            text->Append(desktop.data(), len);
        }
    } else {
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.available && s.hasText) {
            u32 len = s.text.size() < n - 1 ? static_cast<u32>(s.text.size()) : n - 1;
            text->Append(s.text.data(), len);
        }
    }
    text->Push(u'\0');
    return text->Count();
}

bool OsClipboardSetText(const char16_t* text) {
    ASSERT(text != nullptr);
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.available) return false;
    if (PlatIsOnScreen()) return PlatClipboardSet(text);
    s.text = text;
    s.hasText = true;
    return true;
}

void OsPlatClipboardSetAvailable(bool available) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    s.available = available;
}

void OsPlatClipboardClear() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    // Dropped together with the text, so an emptied store reads like one never set.
    s.hasText = false;
    s.text.clear();
}
