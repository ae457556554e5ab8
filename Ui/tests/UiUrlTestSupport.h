// The addresses the interface asks to have opened, heard by a frame made with this procedure.
#pragma once
#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

inline std::vector<std::string> g_uiOpenedUrls;

inline u32 UiTestOpenWatchProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_OPEN_URL);
    if (msg->code == UI_MSG_OPEN_URL) g_uiOpenedUrls.emplace_back(reinterpret_cast<const char*>(value));
    return FrameDefaultProc(msg, value, out);
}
