// Mission, status and notice windows that keep nothing yet.
#include "Game/Status/GmStatusWindows.h"

#include "Base/rtl/EdError.h"
#include "Game/GmLeastProc.h"

namespace {
u32 s_gmsHelpMaps = 0;
std::vector<u32> s_gmsNoted;
}  // namespace

GM_PLAIN_WINDOW_PROC(GmLevelProgressProc)
GM_PLAIN_WINDOW_PROC(GmMissionProgressProc)
GM_PLAIN_WINDOW_PROC(GmAgentStatusProc)
GM_PLAIN_WINDOW_PROC(GmQuestCompleteProc)
GM_PLAIN_WINDOW_PROC(GmNpcProc)
GM_PLAIN_WINDOW_PROC(GmSelectMissionProc)
GM_PLAIN_WINDOW_PROC(GmHelpGuideProc)
GM_PLAIN_WINDOW_PROC(GmAnnouncementProc)
GM_PLAIN_WINDOW_PROC(GmUnlockPopupProc)
GM_PLAIN_WINDOW_PROC(GmHintProc)
GM_PLAIN_WINDOW_PROC(GmNotifyTextProc)

void GmHintReleaseImage() {}

void GmHelpGuideResetForTest() { s_gmsHelpMaps = 0; }

void GmHelpGuideSetMap(u32 /*mapId*/, u32 /*instanceType*/) { ++s_gmsHelpMaps; }
u32 GmHelpGuideMapCountForTest() { return s_gmsHelpMaps; }

void GmHelpGuideNoteSkill(u32 skill) { s_gmsNoted.push_back(skill); }
const std::vector<u32>& GmHelpGuideNotedForTest() { return s_gmsNoted; }
void GmHelpGuideResetNotedForTest() { s_gmsNoted.clear(); }
