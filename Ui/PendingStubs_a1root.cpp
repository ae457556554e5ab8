// Stand-ins for neighbours other parts of the shell are building; removed when they land.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiContext s_context = {};
}  // namespace

// The UI context (languages and context): one zeroed context.
UiContext* UiContextGet() {
    return &s_context;
}
// The languages: nothing to toggle yet.
void UiLanguageToggleEnglish() {}
void UiLanguageRevertAll() {}
// The download indicator: nothing to switch yet.
void DnStatSetEnabled(bool) {}
