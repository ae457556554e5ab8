// Shared inside the game view's library only.
#pragma once
#include "Game/View/GmApi.h"

// Keeps a call for GmViewTakeCallsForTest.
void GmViewRecordCall(GmViewCall call, u32 kind);
