// The UI context: the logged-in account and the clocks of its session, with the district counts and
// the in-game contexts that live and reset with it.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Time.h"
#include "Game/Status/GmHelpGuide.h"
#include "Game/View/GmApi.h"
#include "Ui/UiApi.h"

namespace {

UiContext s_context;
bool s_exists = false;

void StartClocks() {
    s_context.loginMinutes = TimeGetMinutes();
    s_context.noticeMinutes = s_context.loginMinutes;
}

}  // namespace

void UiContextCreate() {
    ASSERT_MSG(!s_exists, "UiContext: created twice");
    s_context = UiContext{};
    s_exists = true;
    StartClocks();
    UiDistrictCountsCreate();
    GmContextCreate();
    GmHelpGuideCreateLists();
}

void UiContextDestroy() {
    if (!s_exists) return;
    GmContextsDestroy();
    UiDistrictCountsDestroy();
    s_exists = false;
}

UiContext* UiContextGet() {
    ASSERT_MSG(s_exists, "UiContext: none");
    return &s_context;
}

void UiContextSetAccount(const u32 key[4]) {
    ASSERT(key);
    UiContext* context = UiContextGet();
    if (std::memcmp(context->accountKey, key, sizeof context->accountKey) == 0) return;
    UiDistrictCountsClear();
    GmContextsReset();
    std::memcpy(context->accountKey, key, sizeof context->accountKey);
    StartClocks();
}
