// Mission, status and notice windows that keep nothing yet, and the start menu's entry test.
#include "Game/Status/GmStatusWindows.h"

#include "Base/rtl/EdError.h"
#include "Game/GmLeastProc.h"

namespace {
bool s_gmsDisabled[GM_START_MENU_ENTRIES] = {};
}  // namespace

GM_PLAIN_WINDOW_PROC(GmStartMenuButtonProc)
GM_PLAIN_WINDOW_PROC(GmStartMenuIconProc)
GM_PLAIN_WINDOW_PROC(GmLevelProgressProc)
GM_PLAIN_WINDOW_PROC(GmMissionProgressProc)
GM_PLAIN_WINDOW_PROC(GmAgentStatusProc)
GM_PLAIN_WINDOW_PROC(GmQuestCompleteProc)
GM_PLAIN_WINDOW_PROC(GmNpcProc)
GM_PLAIN_WINDOW_PROC(GmSelectMissionProc)
GM_PLAIN_WINDOW_PROC(GmAnnouncementProc)
GM_PLAIN_WINDOW_PROC(GmUnlockPopupProc)
GM_PLAIN_WINDOW_PROC(GmHintProc)
GM_PLAIN_WINDOW_PROC(GmNotifyTextProc)

void GmHintReleaseImage() {}

bool GmStartMenuIsEntryEnabled(u32 entry) {
    ASSERT(entry < GM_START_MENU_ENTRIES);
    return !s_gmsDisabled[entry];
}

void GmStartMenuSetEntryEnabledForTest(u32 entry, bool enabled) {
    ASSERT(entry < GM_START_MENU_ENTRIES);
    s_gmsDisabled[entry] = !enabled;
}

void GmStartMenuResetForTest() {
    for (bool& d : s_gmsDisabled) d = false;
}
