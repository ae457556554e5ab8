// The tournament window's page memory.
#include "Game/Info/AtnContext.h"

#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// A single array indexed by tournament id holds the page kept for each, and 0 in it reads as
// nothing kept. Create has to run before pages can be stored; without it a read gives 0 and a
// write is only logged.
Array<u32>* s_pages = nullptr;

}  // namespace

void GmTournamentContextCreate() {
    ASSERT_MSG(!s_pages, "AtnPageMemory: made twice");
    s_pages = ::new (MEM_ALLOC(sizeof(Array<u32>), 0)) Array<u32>(ATN_PAGE_MEMORY_STEP);
}

void GmTournamentContextReset() {
    if (s_pages) s_pages->Clear();
}

void GmTournamentContextDestroy() {
    if (!s_pages) return;
    s_pages->~Array<u32>();
    MemFree(s_pages);
    s_pages = nullptr;
}

u32 AtnPageMemoryGet(u32 id) {
    return s_pages && id < s_pages->Count() ? (*s_pages)[id] : 0;
}

void AtnPageMemorySet(u32 id, u32 page) {
    if (!s_pages || id >= ATN_TOURNAMENT_ID_LIMIT) {
        LogPrintA(2, "AtnPageMemory: page %u of tournament %u not kept\n", page, id);
        return;
    }
    // The count follows the highest id stored: id 70 on an empty array makes it 71. The limit
    // tested above bounds this growth.
    if (id >= s_pages->Count()) s_pages->SetCount(id + 1, true);
    (*s_pages)[id] = page > ATN_PAGE_LIMIT ? ATN_PAGE_LIMIT : page;
}

u32 AtnPageMemoryCount() {
    return s_pages ? s_pages->Count() : 0;
}

u32 AtnChoosePage(u32 given, u32 remembered, u32 pageCount, u32 registrationPage) {
    if (given) return given;
    const u32 count = pageCount > ATN_PAGE_LIMIT ? ATN_PAGE_LIMIT : pageCount;
    if (remembered != 0 && remembered <= count) return remembered;
    return registrationPage ? registrationPage : 1;
}
