// Skill, template, social and party windows that keep nothing yet.
#include "Game/GmWindows.h"

#include "Game/GmLeastProc.h"

namespace {
// Gives a group of windows their procedures through one macro, and counts calls to GmMatchOpen,
// whose view argument is ignored.
u32 s_gmwMatchOpens = 0;
}  // namespace

GM_PLAIN_WINDOW_PROC(GmDeckBuilderProc)
GM_PLAIN_WINDOW_PROC(GmAgentCommanderProc)
GM_PLAIN_WINDOW_PROC(GmPetCommanderProc)
GM_PLAIN_WINDOW_PROC(GmFriendsListProc)
GM_PLAIN_WINDOW_PROC(GuildProc)
GM_PLAIN_WINDOW_PROC(GmMercenaryRosterProc)
GM_PLAIN_WINDOW_PROC(ObGameSelectProc)
GM_PLAIN_WINDOW_PROC(ObOptionsProc)
GM_PLAIN_WINDOW_PROC(PtBattleGuideProc)
GM_PLAIN_WINDOW_PROC(PtMinionRosterProc)
GM_PLAIN_WINDOW_PROC(PtSearchProc)
GM_PLAIN_WINDOW_PROC(PtObservedPartiesHudProc)
GM_PLAIN_WINDOW_PROC(PtFrameProc)
GM_PLAIN_WINDOW_PROC(PtRedirectProc)
GM_PLAIN_WINDOW_PROC(GmVoteProc)

void GmMatchOpen(u32 /*view*/) { ++s_gmwMatchOpens; }
// Nothing resets the count, so a test should compare the values before and after its own calls.
u32 GmMatchOpenCountForTest() { return s_gmwMatchOpens; }
