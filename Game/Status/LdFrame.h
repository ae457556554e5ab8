// The loading screen "LdFrame": the game frame's child 0 while the client moves to a map instance. It
// shows the map's name over a picture, the download progress and the map server's address, holds the
// renderer's frame limit low and starts a fresh round of download tracking; control message 64 fades
// it out, after which the frame system destroys it.
#pragma once
#include <iterator>

#include "Base/rtl/Types.h"
#include "Ui/UiFileIds.h"

struct FrameMsg;

// The creation record, passed unchanged from the mission module's connecting message.
struct LdFrameCreateParam {
    u32 mapId;
    u32 snapshot;  // the travel stays on the map shown now: a picture of it replaces the art
    u32 tracking;  // handed to the download tracker as its suppress flag
};
// Sent by the Game frame when the world is ready.
inline constexpr u32 LD_FRAME_MSG_WORLD_READY = 64;

enum : u32 {
    LD_CHILD_STRIP = 0,
    LD_CHILD_ADDRESS = 1,
    LD_CHILD_BAR = 2,
    LD_CHILD_NAME = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_FILES = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_BANNER = 8,
};
inline constexpr u32 LD_ART_COUNT = static_cast<u32>(std::size(UI_ART_LOADING_ARTS));
inline constexpr u32 LD_MAP_NO_SNAPSHOT = 855;
inline constexpr u32 LD_UPDATE_MS = 200;

// The loading screen's frame procedure (creation parameter: const LdFrameCreateParam*).
u32 LdFrameProc(const FrameMsg* msg, uptr value, uptr out);

// The loading-art file id of a map row's art index (index 0's art past the table).
u32 LdLoadingArtFileId(u32 index);
// A snapshot texture side: the next power of two (kept when it is one), at most 1024.
u32 LdSnapshotTextureSide(u32 side);
// The frustum's view rectangle {x0, y0, x1, y1} at depth 48000 for a back buffer of w x h, with the
// 75 degree field of view along the diagonal.
void LdFrustumWindow(u32 width, u32 height, float out[4]);
inline constexpr float LD_FRUSTUM_DEPTH = 48000.0f;

// The status lines' texts for the tracker's figures (coded, in the thread's scratch); a state the
// tracker does not make is a failed check.
const char16_t* LdProgressText(u32 state, u32 bytes, u32 rate);
const char16_t* LdOutstandingText(u32 outstanding);

// Tests: the codes the procedure was sent (cleared by the call; at most `capacity` kept, the count of
// all, at most 64 remembered), the last creation record (all zero before one), the module's state
// byte and live frame, and the start state.
void LdFrameTakeCodesForTest(u32* out, u32 capacity, u32* count);
LdFrameCreateParam LdFrameLastCreateForTest();
u32 LdFrameStateForTest();
u32 LdFrameLiveForTest();
void LdFrameResetForTest();
