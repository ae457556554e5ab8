#include <cstdlib>

#include "Base/rtl/Mem.h"
#include "Client/Chat/CtInternal.h"

namespace {

CtStorage* s_storage = nullptr;

void FreeStorage() {
    CtStorage* s = s_storage;
    s_storage = nullptr;
    if (!s) return;
    if (s->log) CtChatLogFree(s->log);
    CtWordMatcherFree(s->matcher);
    for (char16_t*& line : s->sent) {
        MemFree(line);
        line = nullptr;
    }
    s->~CtStorage();
    MemFree(s);
}

}  // namespace

CtStorage* CtGetStorage() {
    if (!s_storage) [[unlikely]] {
        s_storage = new (MEM_ALLOC(sizeof(CtStorage), 0)) CtStorage;
        ArrayInit(&s_storage->words, 128);
        static const int registered = std::atexit(FreeStorage);
        (void)registered;
    }
    return s_storage;
}
