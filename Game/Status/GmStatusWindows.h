// The mission, status and notice windows of the game view and the help guide's map notice; the start
// menu has a header of its own. Until each is built its procedure only answers creation and destruction.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Game/Status/GmStartMenu.h"

struct FrameMsg;

u32 GmLevelProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMissionProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmAgentStatusProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmQuestCompleteProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmNpcProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSelectMissionProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmHelpGuideProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmAnnouncementProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmUnlockPopupProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmHintProc(const FrameMsg* msg, uptr value, uptr out);
// Releases the hint panel's shared image; it keeps none yet.
void GmHintReleaseImage();
u32 GmNotifyTextProc(const FrameMsg* msg, uptr value, uptr out);

// Tells the help guide the map and instance type the player is in.
void GmHelpGuideSetMap(u32 mapId, u32 instanceType);
u32 GmHelpGuideMapCountForTest();
void GmHelpGuideResetForTest();
// Notes a skill in the help guide's list of recent skills. The guide is not built: the skills are
// only recorded, in order.
void GmHelpGuideNoteSkill(u32 skill);
const std::vector<u32>& GmHelpGuideNotedForTest();
void GmHelpGuideResetNotedForTest();
