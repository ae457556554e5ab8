// The skill, template, game-control, social and party windows of the game view. Until each is built
// its procedure only answers creation and destruction.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/DlgDev.h"

struct FrameMsg;

// Skills, templates and game controls.
u32 GmDeckBuilderProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkCaptureProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkPlaceProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkTomeProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesCodeProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesLoadProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesManageProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesSaveProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkBarProc(const FrameMsg* msg, uptr value, uptr out);

// Social and party windows.
u32 GmAgentCommanderProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmPetCommanderProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmFriendsListProc(const FrameMsg* msg, uptr value, uptr out);
u32 GuildProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMercenaryRosterProc(const FrameMsg* msg, uptr value, uptr out);
u32 ObGameSelectProc(const FrameMsg* msg, uptr value, uptr out);
u32 ObOptionsProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtBattleGuideProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtMinionRosterProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtSearchProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtObservedPartiesHudProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtFrameProc(const FrameMsg* msg, uptr value, uptr out);
u32 PtRedirectProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmVoteProc(const FrameMsg* msg, uptr value, uptr out);

// The match panel the game view offers once per view (a child 0); nothing is offered yet.
void GmMatchOpen(u32 view);

// Tests: how often each was called.
u32 GmMatchOpenCountForTest();
