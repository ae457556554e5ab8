// The mission, status and notice windows of the game view, the start menu and the help guide. Until
// each is built its procedure only answers creation and destruction.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/Status/GmHelpGuide.h"

struct FrameMsg;

u32 GmStartMenuButtonProc(const FrameMsg* msg, uptr value, uptr out);  // the "StartMenuBar"
u32 GmStartMenuIconProc(const FrameMsg* msg, uptr value, uptr out);    // a torn-off button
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

// The start-menu entries 0..16.
inline constexpr u32 GM_START_MENU_ENTRIES = 17;
// Whether entry 0..16 is offered now (a failed check beyond). Every entry is offered until the start
// menu's table is built.
bool GmStartMenuIsEntryEnabled(u32 entry);
// Tests: a fixed answer for one entry (cleared by GmStartMenuResetForTest).
void GmStartMenuSetEntryEnabledForTest(u32 entry, bool enabled);
void GmStartMenuResetForTest();
