// Mission, status and notice windows that keep nothing yet.
#include "Game/Status/GmStatusWindows.h"

#include "Base/rtl/EdError.h"
#include "Game/GmLeastProc.h"

namespace {
}  // namespace

// Gives ten windows the same minimal frame procedure by expanding one macro for each, and defines
// an empty release call for the hint image so that callers can already use it.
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

