/*
 * Holds the chat module's single storage object, which CtGetStorage builds on first call and an
 * exit handler frees.
 */
#include <cstdlib>

#include "Base/rtl/Mem.h"
#include "Client/Chat/CtInternal.h"

namespace {

CtStorage* s_storage = nullptr;

void FreeStorage() {
    CtStorage* s = s_storage;
    if (!s) return;
    // s_storage is still set here, so a CtGetStorage call during these steps finds this object
    // instead of building another.
    CommCliFreeSent();
    if (s->log) CtChatLogFree(s->log);
    CtWordMatcherFree(s->matcher);
    s_storage = nullptr;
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
