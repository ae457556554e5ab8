// The attribute, book, quest log, score, PvP item and tournament windows, credits and the feat
// board. Until each is built its procedure only answers creation and destruction; credits and the
// feat board have their own headers.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/Info/AtnMain.h"
#include "Game/Info/Credits.h"
#include "Game/Info/FeatBoard.h"

struct FrameMsg;

u32 AttribFrameProc(const FrameMsg* msg, uptr value, uptr out);
u32 QuestLogProc(const FrameMsg* msg, uptr value, uptr out);  // built: QuestLog.h
u32 ScoreChartTopProc(const FrameMsg* msg, uptr value, uptr out);
u32 PvpItemCreateProc(const FrameMsg* msg, uptr value, uptr out);
u32 BkMainProc(const FrameMsg* msg, uptr value, uptr out);
u32 ScoreSummaryProc(const FrameMsg* msg, uptr value, uptr out);
