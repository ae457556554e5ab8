// The mission, status and notice windows of the game view; the start menu and the help guide have
// headers of their own. Until each is built its procedure only answers creation and destruction.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/Status/GmStartMenu.h"
#include "Game/Status/GmHelpGuide.h"

struct FrameMsg;

u32 GmLevelProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMissionProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmAgentStatusProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmQuestCompleteProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmNpcProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSelectMissionProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmAnnouncementProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmUnlockPopupProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmHintProc(const FrameMsg* msg, uptr value, uptr out);
// Releases the hint panel's shared image; it keeps none yet.
void GmHintReleaseImage();
u32 GmNotifyTextProc(const FrameMsg* msg, uptr value, uptr out);

// The mission, status and notice windows of the game view; the start menu and the help guide have
// headers of their own. Until each is built its procedure only answers creation and destruction.
