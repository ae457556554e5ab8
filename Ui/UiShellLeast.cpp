// The shell's services the building blocks need before the shell exists: opening web pages goes
// through the root frame by broadcast, so no block starts a process itself.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"
#include "Os/OsUrl.h"
#include "Ui/UiApi.h"

namespace {
UiOptionPageProc g_optionPages[UI_OPTION_PAGE_COUNT];
}  // namespace

void UiOpenUrl(const char* address) {
    ASSERT_MSG(address && address[0], "Ui: an empty address to open");
    FrameBroadcast(UI_MSG_OPEN_URL, reinterpret_cast<uptr>(address), 0);
}

void UiOpenWebLink(u32 link) {
    char address[OS_URL_OPEN_SIZE];
    OsUrlFormat(link, sizeof address, address);
    UiOpenUrl(address);
}

bool UiIsWikiUrl(const char* address) {
    return address && std::strstr(address, "wiki.") != nullptr;
}

UiOptionPageProc UiGetOptionPageProc(u32 page) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    return g_optionPages[page];
}

void UiSetOptionPageProc(u32 page, UiOptionPageProc proc) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    g_optionPages[page] = proc;
}
