// Temporary bodies of functions other parts of the shell and the game view provide; removed when
// theirs land.
#include "Base/rtl/EdError.h"
#include "Ui/UiApi.h"

namespace {
bool s_context = false;
u32 s_language[2] = {0, 0};
}  // namespace

// Interface context: created once per process.
void UiContextCreate() {
    ASSERT_MSG(!s_context, "Ui: the interface context exists already");
    s_context = true;
}
// Interface context: released at shut-down.
void UiContextDestroy() {
    s_context = false;
}
// Language slots: stored unchecked.
void UiLanguageSet(u32 language, u32 slot) {
    s_language[slot & 1] = language;
}
// Language slots: the interface may not use language 7.
bool UiLanguageSetChecked(u32 language, u32 slot) {
    if (language > 17 || (slot == 0 && language == 7)) return false;
    UiLanguageSet(language, slot);
    return true;
}
// String files: registered by the language module.
void UiLanguageRegisterFiles() {}
// In-game value tables: none yet.
void GmApiTableForKind(u32, const void** table, u32* count) {
    *table = nullptr;
    *count = 0;
}
