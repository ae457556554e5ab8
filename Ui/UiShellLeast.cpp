// The shell's services the building blocks need before the shell exists: the option-page table.
#include "Base/rtl/EdError.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiApi.h"

namespace {
// General, graphics, sound, key bindings, customising.
UiOptionPageProc g_optionPages[UI_OPTION_PAGE_COUNT] = {
    DlgOptGeneralProc,
    DlgOptGrProc,
    DlgOptSoundProc,
    DlgKeyProc,
    DlgCustomizeProc,
};
}  // namespace

UiOptionPageProc UiGetOptionPageProc(u32 page) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    return g_optionPages[page];
}

void UiSetOptionPageProc(u32 page, UiOptionPageProc proc) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    g_optionPages[page] = proc;
}
