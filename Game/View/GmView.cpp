// The game view frame: creation of the HUD and the common children, the per-frame steps, the world
// drawing, the mouse, drag and drop, the child notifications, the world map overlay and the allow
// masks of its children.
#include "Game/View/GmView.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Game/Compass/Compass.h"
#include "Game/GmChat.h"
#include "Game/GmWindows.h"
#include "Game/Hud/GmHud.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Items/GmItems.h"
#include "Game/Labels/AtApi.h"
#include "Game/Map/GmMap.h"
#include "Game/Skill/GmDmgMonitor.h"
#include "Game/Skill/GmEffect.h"
#include "Game/Skill/GmSkMonitor.h"
#include "Game/Skill/GmSkWarmup.h"
#include "Game/Skill/GmWeaponBar.h"
#include "Game/Status/DnStat.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Game/View/GmViewShell.h"
#include "Game/View/GmViewTrace.h"
#include "Os/Evt.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs the game view as one frame whose procedure hands its messages to helpers. Creation resets
// the shared state s_gv, makes the children and subscribes to the frame messages. The begin step
// leaves the camera in s_gv, and the world drawing leaves the model and light lists and a result
// word there for the post-processing, which arrives as a separate message. Client services are
// reached through the host table of H(). A child's visibility is a mask of refusal reasons, so
// that several causes can hide it independently. Dialogs answer later through notifications,
// handled in GmvOnChild.
constexpr float GMV_FAR = 48000.0f;
constexpr float GMV_FRUSTUM_LIMIT = 1e6f;
// Puts the near plane at 48000 / 1024 = 46.875 units.
constexpr float GMV_NEAR_SHARE = 1.0f / 1024.0f;  // the frustum's near plane, a share of the far one
constexpr u32 GMV_TRADE_WAIT_MS = 60000;
constexpr u32 GMV_PICK_MASK = 0x040026DB;
constexpr u32 GMV_PICK_PLAYERS = 0x2000000;
// The general pick mask with the players' bit added: 0x040026DB | 0x02000000 = 0x060026DB.
constexpr u32 GMV_CLICK_MASK_PLAYING = 0x060026DB;
constexpr u32 GMV_CURSOR_HOSTILE = UI_CURSOR_HOSTILE;
constexpr u32 GMV_CURSOR_AGENT = UI_CURSOR_AGENT;
constexpr u32 GMV_RELATION_HOSTILE = 3;
constexpr u32 GMV_CURSOR_PERIOD = 4;
constexpr u32 GMV_NO_WALK_MAP = 467;
constexpr u32 GMV_SOUND_LEAVE = UI_SOUND_GAME_LEAVE;
constexpr u32 GMV_SOUND_LEAVE_FLAGS = 65;
constexpr u32 GMV_MSG_CLICK_AGENT = 0x100000b0;
constexpr u32 GMV_MSG_VIEW_ENDS = 0x1000009a;
constexpr u32 GMV_MSG_STOP_OBSERVING = 0x10000176;
constexpr u32 GMV_MSG_TRADE_REQUEST = 0x1000019e;
constexpr float GMV_WORLD_MAP_FADE = 0.3f;
constexpr float GMV_ERROR_FADE = 1.5f;
constexpr float GMV_SCORE_SHARE = 0.4f;
constexpr float GMV_SCORE_BOTTOM = 95.0f;
constexpr float GMV_SCORE_BOTTOM_CINEMATIC = 195.0f;
constexpr u32 GMV_GOLD_MIN_DIALOG = 2;
constexpr u32 GMV_PREF_PARTY_WINDOW = 36;
// World map overlay states (its user data).
constexpr uptr GMV_MAP_OPENING = 0;
// A closed overlay stays a child of the view and is faded in again later, so finding the child
// does not tell whether the map is open; its user data has to be read.
constexpr uptr GMV_MAP_CLOSED = 1;
constexpr uptr GMV_MAP_OPEN = 2;
// Drag kinds and their acceptance codes.
constexpr u32 GMV_DRAG_GOLD = 3;
constexpr u32 GMV_DRAG_BAG_ITEM = 5;
constexpr u32 GMV_DRAG_PORTRAIT = 15;
constexpr i32 GMV_ACCEPT_ITEM = 5;
constexpr i32 GMV_ACCEPT_AGENT = 15;
// An item with this flag is not dropped into the world.
constexpr u32 GMV_ITEM_NO_DROP = 0x100;

// Frame records of the per-frame broadcasts.
struct GmvBeginRecord {
    float smoothed;
    float raw;
    uptr word;  // the caller's two words
};
struct GmvStepRecord {
    float smoothed;
    float raw;
};

// Drop records of items and gold (the drag data).
struct GmvDragItem {
    u32 item;
};

// One instance serves every view in turn. GmvResetState prepares it for a new view but leaves eye,
// target and fov as they were, and a frame of 0 means that there is no view.
struct GmViewState {
    u32 frame = 0;
    u32 flags = 0;
    // One byte per child id with one bit per refusal reason; the child may be shown only while its
    // byte is 0.
    u8 allow[GMVIEW_ALLOW_COUNT] = {};
    u32 postWord = 0;
    float mouse[2] = {0, 0};
    u32 held = 0;
    u32 interactionAgent = 0;
    u32 extraParty = 0;
    u32 lastTrade = 0;
    float attackClicks = 0;
    u32 cursorKind = 0;
    u32 cursorPicks = 0;
    Array<HandleRecord*> models{64};
    Array<HandleRecord*> lights{64};
    i32 preset = -1;
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float fov = 1.0f;
};
GmViewState s_gv;

GmViewShellRecord s_gvRecord = {};

const GmViewHost& H() { return GmViewGetHost(); }

bool GmvObserving() { return H().observing(); }

const ConstMission& GmvMapRow() {
    // A map without a row reads as this zeroed one, so callers can use the fields without a null
    // test.
    static constexpr ConstMission NONE{};
    const ConstMission* row = ConstMissionFind(H().mapId());
    return row ? *row : NONE;
}

// The common way to make a child of the view. A failed creation returns 0 and leaves no trace
// note, a label of GM_TEXT_NONE is skipped, and layer 0 keeps the layer the frame was created
// with.
u32 GmvCreate(u32 view, u32 style, u32 id, FrameProc proc, uptr param, const char16_t* name, u32 label, i32 layer) {
    const u32 child = FrameCreate(view, style, id, proc, param, name);
    if (!child) return 0;
    if (label != GM_TEXT_NONE) FrameSetLabel(child, TextMake(label));
    if (layer) FrameSetLayer(child, layer);
    GmViewTraceNote(GMVIEW_TRACE_CHILD, id);
    return child;
}

void GmvSendAgent(u32 child, u32 code) {
    // Accepts 0, so a creation can be nested directly in the call even if it fails.
    if (child) FrameSendMsg(child, code, H().controlledAgent(), 0);
}

bool GmvInputBlocked() {
    return (s_gv.flags & GMVIEW_WORLD_MAP_OPEN) || H().cinematicPlaying();
}

void GmvSetMouse(float x, float y, u32 flags) {
    // Only a real change of position asks for a hover update; a repeated message at the same point
    // does not.
    if (x != s_gv.mouse[0] || y != s_gv.mouse[1]) s_gv.flags |= GMVIEW_HOVER_PENDING;
    s_gv.mouse[0] = x;
    s_gv.mouse[1] = y;
    // Both mouse bits are dropped before the new ones go in, so a caller has to pass the full set
    // that applies now.
    s_gv.flags = (s_gv.flags & ~(GMVIEW_MOUSE_OVER | GMVIEW_MOUSE_DRAG)) | flags;
}

void GmvResetState(u32 view) {
    const GmViewHost& h = H();
    s_gv.frame = view;
    s_gv.flags = 0;
    s_gv.interactionAgent = 0;
    s_gv.extraParty = 0;
    // Backdated by the whole waiting time, so that GmViewDropItem does not take a drop in a fresh
    // view for one that closely follows a trade.
    s_gv.lastTrade = GmViewGetHost().nowMs() - GMV_TRADE_WAIT_MS;
    s_gv.attackClicks = 0;
    s_gv.cursorKind = 0;
    s_gv.cursorPicks = 0;
    s_gv.postWord = 0;
    s_gv.held = 0;
    s_gv.preset = -1;
    s_gv.mouse[0] = s_gv.mouse[1] = 0;
    for (u8& a : s_gv.allow) a = 0;
    const bool observing = h.observing();
    h.startServices(observing);
    AvSetAnnounceStyle(static_cast<u32>(PrGetFlag(17)));
    AtInit(view);
    GmCamFollowAgent(h.controlledAgent());
    // An observer controls no character, so the walking gets no player here and GmvTimeStep skips
    // its update.
    if (!observing) GmWalkSetPlayer(h.playerNumber());
    GmCamReset();
    const u32 type = h.instanceType();
    GmCamSetCondition(6, observing);
    GmCamSetCondition(7, observing && PrGetFlag(24) != 0);
    GmCamSetCondition(8, type == GM_INSTANCE_OUTPOST);
    // Preference 24 splits observers in two: with it set, camera condition 7 holds; with it clear,
    // this request is sent instead.
    if (observing && PrGetFlag(24) == 0) h.sendObserverCamera();
    GmCamSetInvertY(PrGetFlag(22) != 0);
    h.prepareSkillImages();
    h.skillListsRefreshAll();
    GmWalkClear();
    GmWalkSetDoubleTap(PrGetFlag(66) != 0);
    // The stored preferences are positive while these flags are negative, so a preference that is
    // off sets the bit. This has to come after the flags were zeroed above.
    if (PrGetFlag(23) == 0) s_gv.flags |= GMVIEW_NO_CLICK_WALK;
    if (PrGetFlag(21) == 0) s_gv.flags |= GMVIEW_NO_ATTACK_HINT;
    if (type == GM_INSTANCE_COMBAT && (h.mapFlags() & 0x20000)) s_gv.flags |= GMVIEW_POSTPROC_MODELS;
}

void GmvPostNotices() {
    // Text i goes with counter COUNTERS[i], so the posting order is counter 2, then 0, then 1.
    // With counters {4, 0, 1}, text 32923 is posted with 1 and text 32921 with 4, while 32922 is
    // left out because its counter is 0.
    static constexpr u32 TEXTS[3] = {32923, 32921, 32922};
    static constexpr u32 COUNTERS[3] = {2, 0, 1};
    u32 counters[3] = {0, 0, 0};
    H().guildCounters(counters);
    for (u32 i = 0; i < 3; ++i)
        if (counters[COUNTERS[i]]) H().postNotice(10, TEXTS[i], counters[COUNTERS[i]]);
}

void GmvBuild(u32 view, uptr param) {
    const GmViewHost& h = H();
    ++s_gvRecord.viewsCreated;
    s_gvRecord.lastParam = static_cast<u32>(param);
    const ConstMission& row = GmvMapRow();
    FrameSetHideWithInterface(view, false);
    // Has to precede the child creation, which already writes refusal bits, such as the trade
    // button's, into the masks that this call zeroes.
    GmvResetState(view);
    GmViewCreatePartyLabels(view);
    GmViewCreateChildren(view);
    GmViewRestoreWindows(view);
    FrameApplyForm(view, UI_FORM_GAME_VIEW);
    GmViewPlaceHud(view);
    GmViewRegisterKeys(view);
    const u32* codes = nullptr;
    const u32 count = GmViewSubscriptions(h.observing(), &codes);
    // The list depends on whether the player observes; the four messages below are needed in both
    // cases.
    for (u32 i = 0; i < count; ++i) FrameSubscribe(view, codes[i]);
    FrameSubscribe(view, FRAME_MSG_TIME_STEP);
    FrameSubscribe(view, FRAME_MSG_RENDER_BEGIN);
    FrameSubscribe(view, FRAME_MSG_DRAW_BEGIN);
    FrameSubscribe(view, FRAME_MSG_KEY_MAP_CHANGED);
    FrameSetMouseFlags(view, 47, 0);
    if (row.mapType == 4 || row.guildHeld) s_gv.flags |= GMVIEW_GUILD_HALL_WAIT;
    u32 cinematicStyle = 128;
    if (param & 1) {
        s_gv.flags |= GMVIEW_CINEMATIC | GMVIEW_CINEMATIC_PENDING;
        // Placed after the children were made, because blocking hides the frames that exist at
        // that moment as well as setting their bits.
        GmViewSetHudBlocked(GMVIEW_REFUSE_CINEMATIC, true);
        // 1152 is the normal style 128 with 1024 added.
        cinematicStyle = 1152;
    } else {
        s_gv.flags &= ~GMVIEW_CINEMATIC;
        if (!(s_gv.flags & GMVIEW_MATCH_OFFERED)) {
            GmMatchOpen(view);
            s_gv.flags |= GMVIEW_MATCH_OFFERED;
        }
    }
    GmvCreate(view, cinematicStyle, GMVIEW_CHILD_CINEMATIC, GmCinematicEffectsProc, 0, nullptr, GM_TEXT_NONE, 5);
    // The title is held back while a cinematic runs or a guild hall is waited for.
    if (!(s_gv.flags & (GMVIEW_CINEMATIC | GMVIEW_GUILD_HALL_WAIT))) GmLabelShowMapTitle(view);
    if (h.instanceType() == GM_INSTANCE_OUTPOST) GmvPostNotices();
    h.heroNotices(true);
    if (row.mapType != 14) GmHelpGuideNoteMap(h.mapId(), h.instanceType());
}

void GmvDestroy(u32 view) {
    ++s_gvRecord.viewsDestroyed;
    if (!GmvObserving()) H().playSound(GMV_SOUND_LEAVE, GMV_SOUND_LEAVE_FLAGS);
    GmWalkClear();
    GmCamReset();
    AtShutdown();
    H().stopServices();
    // A local array passed by address, so a receiver can use it only during the broadcast.
    const u32 ends[2] = {0, 0};  // the leave record: neither leave nor forget
    FrameBroadcast(GMV_MSG_VIEW_ENDS, reinterpret_cast<uptr>(ends), 0);
    GmViewSetSize(0, 0);
    FrameUnsubscribe(view, FRAME_MSG_TIME_STEP);
    s_gv.models.Clear();
    s_gv.lights.Clear();
    // From here on GmViewProc no longer applies the camera for this frame, and GmViewSetHudBlocked
    // changes the masks without touching frames.
    s_gv.frame = 0;
}

void GmvApplyCamera(u32 view) {
    if (!FrameIsValid(view)) return;
    // Equal points give no viewing direction, so a look-at transform cannot be built from them.
    // Both start at the origin, so this holds until a camera update has filled them.
    if (s_gv.eye[0] == s_gv.target[0] && s_gv.eye[1] == s_gv.target[1] && s_gv.eye[2] == s_gv.target[2]) return;
    GmViewSetCamera(view, s_gv.eye, s_gv.target, s_gv.fov);
}

void GmvBeginFrame(u32 view, const GmvBeginRecord* record) {
    const GmViewHost& h = H();
    const float dt = record ? record->smoothed : 0.0f;
    GmViewTraceNote(GMVIEW_TRACE_PUMP, 0);
    h.downloadPump();
    GmViewTraceNote(GMVIEW_TRACE_TEXT_PUMP, 0);
    // The step arrives in seconds and the text pump takes milliseconds: 0.016 becomes 16. Rounding
    // instead of truncating avoids losing a millisecond to float error.
    h.textPump(static_cast<u32>(std::lround(dt * 1000.0f)));
    GmViewTraceNote(GMVIEW_TRACE_SCRATCH, 0);
    h.releaseScratch();
    GmViewTraceNote(GMVIEW_TRACE_FLUSH_CONNECTIONS, 0);
    h.flushConnections();
    GmViewTraceNote(GMVIEW_TRACE_CAMERA_UPDATE, 0);
    // Writes eye, target and fov into s_gv. The view transform and the agents' camera are set from
    // them afterwards, so that both use this frame's values and not those of the frame before.
    h.cameraUpdate(dt, s_gv.eye, s_gv.target, &s_gv.fov);
    GmViewTraceNote(GMVIEW_TRACE_SET_CAMERA, 0);
    GmvApplyCamera(view);
    GmViewTraceNote(GMVIEW_TRACE_AGENTS_CAMERA, 0);
    h.agentsSetCamera(s_gv.eye, s_gv.target);
    GmViewTraceNote(GMVIEW_TRACE_LABELS_STEP, 0);
    h.labelsStep();
    GmViewTraceNote(GMVIEW_TRACE_PERSON_STEP, 0);
    h.personStep();
    // The word holds the address of two u32 values owned by the sender; the first receives a
    // random number and the second 0. A word of 0 means that the sender wants no answer.
    if (record && record->word) {
        u32* words = reinterpret_cast<u32*>(record->word);
        words[0] = h.random();
        words[1] = 0;
    }
}

void GmvTimeStep(const GmvStepRecord* record) {
    const GmViewHost& h = H();
    const float dt = record ? record->smoothed : 0.0f;
    if (!GmvObserving()) {
        GmViewTraceNote(GMVIEW_TRACE_WALK, 0);
        h.walkUpdate(dt);
    }
    GmViewTraceNote(GMVIEW_TRACE_AGENTS_UPDATE, 0);
    h.agentsUpdate(dt);
    // Counts down in seconds and stops at 0: 0.01 left and a step of 0.016 give 0, not a negative
    // rest.
    s_gv.attackClicks = std::fmax(0.0f, s_gv.attackClicks - dt);
}

void GmvRenderWorld(u32 view, float dt) {
    const GmViewHost& h = H();
    GmViewTraceNote(GMVIEW_TRACE_MODEL_CLOCK, 0);
    h.modelAdvance(dt);
    float dir[3] = {0, 0, 0};
    GmViewTraceNote(GMVIEW_TRACE_MAP_UPDATE, 0);
    // Fills dir, which modelViewChanged needs next, so the map update has to come first.
    h.mapUpdate(s_gv.eye, s_gv.target, dt, dir);
    GmViewTraceNote(GMVIEW_TRACE_VIEW_CHANGED, 0);
    h.modelViewChanged(s_gv.eye, dir);
    // Emptied once per world drawing and not after it, because GmvPostProcess still reads both
    // lists when the render message comes.
    s_gv.models.Clear();
    s_gv.lights.Clear();
    GmViewTraceNote(GMVIEW_TRACE_AGENTS_COLLECT, 0);
    h.agentsCollect(&s_gv.models, dt);
    GmViewTraceNote(GMVIEW_TRACE_CURSOR, 0);
    GmViewUpdateCursor(view);
    GmViewTraceNote(GMVIEW_TRACE_VIEW_PUSH, 0);
    h.modelViewPush();
    GmViewTraceNote(GMVIEW_TRACE_REFLECTION, 0);
    // Models take part in the reflection only when the map asked for it in GmvResetState;
    // otherwise null is passed. The pass is enclosed by a push and a pop of the model view, and
    // the main drawing starts after the pop.
    h.mapDrawReflection((s_gv.flags & GMVIEW_POSTPROC_MODELS) ? &s_gv.models : nullptr, dt);
    GmViewTraceNote(GMVIEW_TRACE_VIEW_POP, 0);
    h.modelViewPop();
    GmViewTraceNote(GMVIEW_TRACE_MAP_DRAW, 0);
    u32 color = 0;
    const u32 result = h.mapDraw(&s_gv.models, &s_gv.lights, dt, &color);
    s_gv.postWord = color;
    // Kept as a flag, and the colour as postWord, because the post-processing runs in a later
    // message and has no other way to learn this drawing's result.
    if (result) {
        s_gv.flags |= GMVIEW_POSTPROC_CLEAR;
    } else {
        s_gv.flags &= ~GMVIEW_POSTPROC_CLEAR;
    }
    GmViewTraceNote(GMVIEW_TRACE_DEVICE_FLUSH, 0);
    h.deviceFlush();
}

void GmvPostProcess() {
    // The flag is set only once the map has finished fading in, so the post-processing goes on
    // during the fade. A map that is open but refused does not suppress it either.
    if ((s_gv.flags & GMVIEW_WORLD_MAP_OPEN) && GmViewIsChildAllowed(GMVIEW_CHILD_WORLD_MAP)) return;
    if (s_gv.flags & GMVIEW_CINEMATIC_PENDING) return;
    GmViewTraceNote(GMVIEW_TRACE_POSTPROC, 0);
    H().postProcDraw(&s_gv.models, &s_gv.lights, s_gv.flags & GMVIEW_POSTPROC_CLEAR, s_gv.postWord);
}

void GmvLayout(u32 view, const FrameLayoutMsg* layout) {
    if (!layout) return;
    const float w = layout->contentWidth;
    const float h = layout->contentHeight;
    if (const u32 score = FrameGetChild(view, GMVIEW_CHILD_SCORE_SUMMARY)) {
        // The panel takes 40% of the width and is centred: a content width of 1000 gives a width
        // of 400 at x = 300. The height is not fixed but asked from the child, with 0 offered,
        // since it depends on the width.
        const float width = GMV_SCORE_SHARE * w;
        float size[2] = {0, 0};
        const float offered[2] = {width, 0};
        FrameCalcSize(size, score, offered);
        const float pos[2] = {(w - width) * 0.5f,
                              (s_gv.flags & GMVIEW_CINEMATIC_PENDING) ? GMV_SCORE_BOTTOM_CINEMATIC : GMV_SCORE_BOTTOM};
        const float box[2] = {width, size[1]};
        FrameSetRect(score, pos, box);
    }
    const bool fullScreen = H().deviceProfile() == 0;
    GmViewTraceNote(fullScreen ? GMVIEW_TRACE_FORM_FULL_SCREEN : GMVIEW_TRACE_FORM_WINDOWED, 0);
    FrameApplyForm(view, fullScreen ? UI_FORM_GAME_VIEW_FULL_SCREEN : UI_FORM_GAME_VIEW_WINDOWED);
    // Negative sizes are turned into 0 before the cast, because converting a negative float to an
    // unsigned integer is undefined.
    GmViewSetSize(w > 0 ? static_cast<u32>(w) : 0, h > 0 ? static_cast<u32>(h) : 0);
}

// Guards the stored pointer and the picking. A NaN would also compare as different from any stored
// position and so look like a movement on every message.
bool GmvFinite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

void GmvMouse(u32 view, u32 code, const FrameMouseMsg* m) {
    if (!m || GmvInputBlocked()) return;
    const bool observing = GmvObserving();
    switch (code) {
        case FRAME_MSG_MOUSE_MOVE:
            if (!GmvFinite(m->x, m->y)) return;
            GmvSetMouse(m->x, m->y, (m->over == view ? u32{GMVIEW_MOUSE_OVER} : 0u) | (m->captured ? u32{GMVIEW_MOUSE_DRAG} : 0u));
            s_gv.held = m->captured;
            if (!observing) GmWalkMouseMove(m->x, m->y);
            return;
        case FRAME_MSG_MOUSE_DOWN: {
            if (!GmvFinite(m->x, m->y)) return;
            const u32 held = m->captured;
            s_gv.held = held;
            const bool middle = m->button == 1 && !(held & 4);
            const bool right = m->button == 2 && !(held & 2);
            if (middle || right) {
                GmCamSetCondition(4, 1);
                FrameLockCursor(1);
            } else if (m->button == 0 && (held & ~1u) == 0) {
                // A left press with no bit other than bit 0 held is a click on the world: held 1
                // comes here, while held 5 goes to the next branch, which begins a mouse walk for
                // a player who is not observing.
                GmViewClickWorld(view, *m);
            } else if (m->button == 0 && !observing) {
                // The click branch gets the same closing of these two windows inside
                // GmViewClickWorld.
                GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, false, 0);
                GmViewShowWindow(view, GM_WINDOW_MERCHANT, false, 0);
                GmWalkMouseDown();
            }
            if (!observing) GmWalkMouseButtons(held, true);
            return;
        }
        case FRAME_MSG_MOUSE_UP:
            s_gv.held = m->captured;
            if (m->button == 0 && !observing) GmWalkMouseUp();
            if (m->button == 1 || m->button == 2) GmCamSetCondition(4, 0);
            if (!observing) GmWalkMouseButtons(m->captured, false);
            return;
        case FRAME_MSG_MOUSE_LOCKED_MOVE:
            if (GmvFinite(m->x, m->y)) GmCamDrag(m->captured, m->x, m->y);
            return;
        case FRAME_MSG_WHEEL:
            // The button field carries the wheel distance as a signed number in unsigned storage,
            // hence the cast to i32 first. One notch is 120, so 120 gives 1.0 and -120 gives -1.0;
            // without the cast a backward turn would be a huge forward one.
            GmCamWheel(static_cast<float>(static_cast<i32>(m->button)) / 120.0f);
            return;
        default:
            return;
    }
}

// Returns the acceptance code that GmvDrop later reads back, with 0 as refusal. Gold and bag items
// can go to the world only in combat, and kind 8 only outside it. An item whose quantity is 0 is
// unknown to the item module and is refused.
i32 GmvDragOver(const FrameDragMsg* d) {
    const GmViewHost& h = H();
    const bool combat = h.instanceType() == GM_INSTANCE_COMBAT;
    const GmvDragItem* item = static_cast<const GmvDragItem*>(d->data);
    switch (d->kind) {
        case 0:
            return 1;
        case GMV_DRAG_GOLD:
            return combat && !h.cinematicPlaying() ? GMV_ACCEPT_ITEM : 0;
        case GMV_DRAG_BAG_ITEM:
            return combat && item && h.itemQuantity(item->item) && !(h.itemFlags(item->item) & GMV_ITEM_NO_DROP)
                       ? GMV_ACCEPT_ITEM
                       : 0;
        case 6:
            return combat && item && h.itemQuantity(item->item) && h.itemInBag(item->item) ? GMV_ACCEPT_ITEM : 0;
        case 7:
            return GMV_ACCEPT_ITEM;
        case 8:
            return combat ? 0 : GMV_ACCEPT_ITEM;
        case 9:
            return 9;
        case 10:
            return 10;
        case GMV_DRAG_PORTRAIT: {
            if (!GmvFinite(d->x, d->y)) return 0;
            // The pick below reads s_gv.mouse, so the drag position has to be stored first. Both
            // bits are passed because the pointer is over the view with a drag in progress.
            GmvSetMouse(d->x, d->y, GMVIEW_MOUSE_OVER | GMVIEW_MOUSE_DRAG);
            const u32 agent = h.agentAtPoint(GMV_PICK_MASK, s_gv.mouse);
            return agent && h.viewType(agent) == AV_VIEW_GADGET ? GMV_ACCEPT_AGENT : 0;
        }
        default:
            return 0;
    }
}

void GmvDrop(u32 view, const FrameDragMsg* d) {
    const GmViewHost& h = H();
    // The pointer leads to the answer of GmvDragOver; without a pointer the drop counts as
    // refused.
    const i32 accept = d->accept ? *reinterpret_cast<const i32*>(d->accept) : 0;
    if (d->kind == 0) {
        if (const u32 compass = FrameGetChild(view, GMVIEW_CHILD_COMPASS))
            FrameSendMsg(compass, 64, reinterpret_cast<uptr>(d), 0);
        return;
    }
    if (d->kind == GMV_DRAG_GOLD && accept == GMV_ACCEPT_ITEM) {
        // With fewer than 2 pieces there is no amount to choose, so the dialog is skipped.
        if (h.gold() < GMV_GOLD_MIN_DIALOG) {
            h.dropGold(1);
            return;
        }
        // An open gold dialog is left as it is, unlike the item dialogs, which are replaced,
        // because it is not bound to one item.
        if (!FrameGetChild(view, GMVIEW_CHILD_GOLD_DROP))
            GmvCreate(view, 0, GMVIEW_CHILD_GOLD_DROP, GmGoldSplitProc, 0, nullptr, GM_TEXT_NONE, 0);
        return;
    }
    const GmvDragItem* item = static_cast<const GmvDragItem*>(d->data);
    if (!item || !h.itemQuantity(item->item)) return;
    if (accept == GMV_ACCEPT_ITEM) {
        // Such an item needs a confirmation first. The drop then follows from notification 6 of
        // that dialog in GmvOnChild, so nothing may be dropped here.
        if (h.itemHasActionFlags(item->item)) {
            if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_CONFIRM_FIRST)) FrameDestroy(old);
            GmvCreate(view, 0, GMVIEW_CHILD_CONFIRM_FIRST, ItemActionConfirmProc, 2, nullptr, GM_TEXT_NONE, 0);
            return;
        }
        GmViewDropItem(view, item->item);
    } else if (accept == GMV_ACCEPT_AGENT) {
        GmViewTraceNote(GMVIEW_TRACE_GIVE_ITEM, item->item);
    }
}

// A yes/no message dialog with the buttons' texts 25 and 26; its yes is notification 11.
u32 GmvQuestion(u32 view, u32 id, u32 text) { return GmViewQuestion(view, id, TextMake(text)); }

void GmvDestroyConfirm(u32 view, u32 item, u32 text) {
    // Replaced and not reused, because the dialog's user data names the item. A leftover question
    // would otherwise be answered for the earlier item.
    if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_DESTROY_CONFIRM)) FrameDestroy(old);
    const u32 dialog = GmvQuestion(view, GMVIEW_CHILD_DESTROY_CONFIRM, text);
    if (!dialog) return;
    FrameSetUserData(dialog, item);
    GmViewTraceNote(GMVIEW_TRACE_DESTROY_TEXT, text);
}

void GmvWorldMapOpened(u32 view) {
    const u32 map = FrameGetChild(view, GMVIEW_CHILD_WORLD_MAP);
    if (!map) return;
    // Reached from timer 1 when the fade-in is over. Until then neither the flag nor the HUD block
    // is set, so the game stays visible and takes the mouse while the map appears.
    FrameSetUserData(map, GMV_MAP_OPEN);
    s_gv.flags |= GMVIEW_WORLD_MAP_OPEN;
    GmViewSetHudBlocked(GMVIEW_REFUSE_WORLD_MAP, true);
}

// What an item dialog is asked for the destination of its item: {bag or agent, slot}.
constexpr u32 GMV_ASK_SPLIT_SLOT = 64;
constexpr u32 GMV_ASK_SLOT = 65;
constexpr u32 GMV_ASK_AGENT_SLOT = 66;

// Places the item where the dialog says; the whole stack unless a quantity was entered. Items the
// item module does not know (gone meanwhile) are left alone.
void GmvPlaceAsked(const FrameNotify* n, u32 ask, u32 item, u32 quantity) {
    const u32 held = H().itemQuantity(item);
    if (!held || !n->frameId) return;
    // Starts as zeros, so a dialog that does not answer yields the destination {0, 0} and not
    // stray values.
    u32 where[2] = {0, 0};
    FrameSendMsg(n->frameId, ask, 0, reinterpret_cast<uptr>(where));
    GmItemPlaceForAgent(item, quantity ? quantity : held, where[0], where[1]);
}

// The split quantity dialog for the confirmed item, made for the agent the confirmation names.
void GmvOpenSplit(u32 view, const FrameNotify* n) {
    const u32 item = static_cast<u32>(n->arg);
    if (!H().itemQuantity(item) || !n->frameId) return;
    u32 where[2] = {0, 0};
    FrameSendMsg(n->frameId, GMV_ASK_AGENT_SLOT, 0, reinterpret_cast<uptr>(where));
    if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_ITEM_SPLIT)) FrameDestroy(old);
    // The agent travels as the creation parameter and the item as user data. GmvOnChild reads the
    // item back from there when the split is confirmed, since the notification's argument then
    // carries the quantity.
    const u32 dialog = GmvCreate(view, 0, GMVIEW_CHILD_ITEM_SPLIT, GmItemSplitProc, where[0], nullptr, GM_TEXT_NONE, 0);
    if (dialog) FrameSetUserData(dialog, item);
}

// A battle party formed: the party battle window, and the mission status panel (the status
// container's child 0) is told.
void GmvBattlePartyFormed(u32 view) {
    if (!H().battleParty()) return;
    GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, true, 0);
    const u32 status = FrameGetChild(view, GMVIEW_CHILD_MISSION_STATUS);
    if (const u32 panel = status ? UiPlacementGetChild(status, 0) : 0) FrameSendMsg(panel, 64, 1, 0);
}

// One more party window for an observer, below the window that asked; no more than the teams the
// mission module reports.
void GmvOpenExtraParty(u32 view, const FrameNotify* n) {
    // The limit is compared with the windows already open: with a limit of 2 and a count of 1 one
    // more opens, and at a count of 2 the request is ignored.
    if (!GmvObserving() || s_gv.extraParty >= H().extraPartyLimit()) return;
    const u32 party = GmvCreate(view, 32, GMVIEW_CHILD_EXTRA_PARTY, PtFrameProc, 0, nullptr, GM_TEXT_NONE, 0);
    if (!party) return;
    ++s_gv.extraParty;
    if (n->frameId && FrameIsValid(n->frameId)) {
        float pos[2], size[2];
        FrameGetGeometry(n->frameId, pos, size, nullptr, nullptr);
        // The vertical axis points up, so a position below is reached by subtracting the height: a
        // window at y = 500 with height 120 puts the new one at 380.
        const float below[2] = {pos[0], pos[1] - size[1]};
        FrameSetRect(party, below, size);
    }
    // Extra windows have no refusal bits of their own and follow those of the main party window.
    FrameShow(party, GmViewIsChildAllowed(GMVIEW_CHILD_PARTY));
}

void GmvOnChild(u32 view, const FrameNotify* n) {
    if (!n) return;
    const u32 id = n->childId;
    // Whole id ranges are handed over first, the numbered windows and then the start menu with its
    // tear-offs, so that the switch deals only with single children. What a code means depends on
    // the child: 6 confirms or reports in many of them, while message dialogs answer yes with 11.
    if (id >= GMVIEW_CHILD_WINDOW_BASE && id < GMVIEW_CHILD_WINDOW_BASE + GM_WINDOW_COUNT) {
        GmViewOnWindowNotify(view, id - GMVIEW_CHILD_WINDOW_BASE, *n);
        return;
    }
    if (id == GMVIEW_CHILD_START_MENU ||
        (id >= GMVIEW_CHILD_TEAROFF_BASE && id < GMVIEW_CHILD_TEAROFF_BASE + GM_START_MENU_ENTRY_COUNT)) {
        GmViewOnStartMenuNotify(view, id, *n);
        return;
    }
    const u32 kind = n->code;
    switch (id) {
        case GMVIEW_CHILD_OTHER:
            if (kind == 6) GmvBattlePartyFormed(view);
            break;
        case GMVIEW_CHILD_LEVEL_PROGRESS:
            if (kind == 6) GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, true, 0);
            break;
        case GMVIEW_CHILD_CONFIRM_FIRST:
            // GmViewDropItem checks the quantity again, so an item that vanished while the
            // question stood open does nothing.
            if (kind == 6) GmViewDropItem(view, static_cast<u32>(n->arg));
            break;
        case GMVIEW_CHILD_CONFIRM_FIRST + 1:
            if (kind == 6) GmvPlaceAsked(n, GMV_ASK_SLOT, static_cast<u32>(n->arg), 0);
            break;
        case GMVIEW_CHILD_CONFIRM_FIRST + 2:
            if (kind == 6) GmvPlaceAsked(n, GMV_ASK_AGENT_SLOT, static_cast<u32>(n->arg), 0);
            break;
        case GMVIEW_CHILD_CONFIRM_FIRST + 3:
            if (kind == 6) GmvOpenSplit(view, n);
            break;
        case GMVIEW_CHILD_ITEM_SPLIT:
            if (kind == 6 && n->frameId)
                GmvPlaceAsked(n, GMV_ASK_SPLIT_SLOT, static_cast<u32>(FrameGetUserData(n->frameId)),
                              static_cast<u32>(n->arg));
            break;
        case GMVIEW_CHILD_SALVAGE:
            if (kind == 11) H().salvage(GMVIEW_SALVAGE_CONFIRM);
            if (kind == 9) H().salvage(GMVIEW_SALVAGE_CANCEL);
            break;
        case GMVIEW_CHILD_SALVAGE_SECOND:
            if (kind == 11) H().salvage(GMVIEW_SALVAGE_CONFIRM_SECOND);
            if (kind == 9) H().salvage(GMVIEW_SALVAGE_CANCEL);
            break;
        case GMVIEW_CHILD_STOP_OBSERVING:
            if (kind == 11) FrameBroadcast(GMV_MSG_STOP_OBSERVING, 0, 0);
            break;
        case GMVIEW_CHILD_PARTY:
            ASSERT_MSG(kind != 8 || id == GMVIEW_CHILD_PARTY, "GmView: notification 8 from an extra party window");
            if (kind == 6 && GmvObserving()) {
                GmViewAllowChild(view, GMVIEW_CHILD_PARTY, true, GMVIEW_REFUSE_OWN);
                // With extra windows still open, the preference stays; it is then cleared when the
                // last of them closes and the main window is not allowed.
                if (!s_gv.extraParty) PrSetFlag(GMV_PREF_PARTY_WINDOW, 0);
            }
            if (kind == 7) GmvOpenExtraParty(view, n);
            if (kind == 8) GmViewShowWindow(view, GM_WINDOW_SELECT_MISSION, true, n->data);
            break;
        case GMVIEW_CHILD_EXTRA_PARTY:
            ASSERT_MSG(kind != 8, "GmView: notification 8 from an extra party window");
            if (kind == 6 && GmvObserving()) {
                // Guarded at 0, because the unsigned counter would wrap to its largest value and
                // every later request would fail the limit test in GmvOpenExtraParty.
                if (s_gv.extraParty) --s_gv.extraParty;
                if (!s_gv.extraParty && !GmViewIsChildAllowed(GMVIEW_CHILD_PARTY)) PrSetFlag(GMV_PREF_PARTY_WINDOW, 0);
            }
            if (kind == 7) GmvOpenExtraParty(view, n);
            break;
        case GMVIEW_CHILD_DESTROY_CONFIRM:
            if (kind == 11 && n->frameId) {
                const u32 item = static_cast<u32>(FrameGetUserData(n->frameId));
                // One piece is dropped, since a stack is sent to the quantity dialog before this
                // question can come up. The quantity test covers an item that disappeared
                // meanwhile.
                if (H().itemQuantity(item)) H().dropItem(item, 1);
            }
            break;
        case GMVIEW_CHILD_NOTIFY_TEXT:
            if (kind == 11) EvtQuit();
            break;
        case GMVIEW_CHILD_GOLD_DROP:
            if (kind == 6) H().dropGold(static_cast<u32>(n->arg));
            break;
        case GMVIEW_CHILD_ITEM_DROP:
            if (kind == 6 && n->frameId) {
                const u32 item = static_cast<u32>(FrameGetUserData(n->frameId));
                if (H().itemQuantity(item)) H().dropItem(item, static_cast<u32>(n->arg));
            }
            break;
        case GMVIEW_CHILD_TRADE_BUTTON:
            if (kind == 6) FrameBroadcast(GMV_MSG_TRADE_REQUEST, AvGetCurrentTarget(), 0);
            break;
        case GMVIEW_CHILD_WORLD_MAP:
            if (kind == 6 && FrameGetChild(view, GMVIEW_CHILD_WORLD_MAP)) GmViewToggleWorldMap(view);
            break;
        default:
            break;
    }
}

}  // namespace

// Sets both button texts after creation, because the creation parameter carries only the question.
// Returns 0 without sending anything when the dialog could not be made.
u32 GmViewQuestion(u32 view, u32 id, const char16_t* text) {
    const u32 dialog = GmvCreate(view, DLG_MSG_STYLE_YES_NO, id, UiCtlMsgDlgProc, reinterpret_cast<uptr>(text), nullptr,
                                 GM_TEXT_NONE, 0);
    if (!dialog) return 0;
    FrameSendMsg(dialog, CTL_MSGDLG_SET_YES_TEXT, reinterpret_cast<uptr>(TextMake(25)), 0);
    FrameSendMsg(dialog, CTL_MSGDLG_SET_NO_TEXT, reinterpret_cast<uptr>(TextMake(26)), 0);
    return dialog;
}

u32 GmViewCreateChild(u32 view, u32 style, u32 id, FrameProc proc, uptr param, const char16_t* name, i32 layer) {
    return GmvCreate(view, style, id, proc, param, name, GM_TEXT_NONE, layer);
}

// ---- State -----------------------------------------------------------------------------------------------
u32 GmViewGetFrame() { return s_gv.frame; }

// Attaches a frame without building a view: masks, flags and cursor counters are cleared, but no
// services start, no children are made, and the other fields keep their values.
void GmViewAttachForBench(u32 frame) {
    s_gv.frame = frame;
    s_gv.flags = 0;
    s_gv.cursorPicks = 0;
    s_gv.cursorKind = 0;
    for (u8& a : s_gv.allow) a = 0;
}
u32 GmViewGetFlags() { return s_gv.flags; }
u32& GmViewFlagsRef() { return s_gv.flags; }
i32& GmViewPresetRef() { return s_gv.preset; }
u32& GmViewInteractionAgentRef() { return s_gv.interactionAgent; }
float& GmViewAttackClicksRef() { return s_gv.attackClicks; }
float* GmViewMouseRef() { return s_gv.mouse; }
void GmViewNoteTrade(u32 nowMs) { s_gv.lastTrade = nowMs; }

GmViewShellRecord GmViewRecordOfView() { return s_gvRecord; }
void GmViewResetRecordOfView() { s_gvRecord = {}; }

u32 GmViewAgentChildId(u32 base, u32 agent) {
    // Added in 64 bits so that a large agent id cannot wrap into a valid child id. The base
    // cancels out in the test, which leaves agent >= GMVIEW_AGENT_FLOATER as the refused range;
    // callers take the returned 0 as no id.
    const u64 sum = static_cast<u64>(base) + agent;
    if (sum >= static_cast<u64>(base) + GMVIEW_AGENT_FLOATER) {
        LogPrintA(2, "GmView: agent id %u leaves the child id range of base 0x%x", agent, base);
        return 0;
    }
    return static_cast<u32>(sum);
}

bool GmViewIsChildAllowed(u32 child) {
    ASSERT(child < GMVIEW_ALLOW_COUNT);
    return s_gv.allow[child] == 0;
}

// Tests one reason only, so it can be true while another reason still hides the child.
bool GmViewIsChildAllowedFor(u32 child, u32 reason) {
    ASSERT(child < GMVIEW_ALLOW_COUNT);
    ASSERT(reason < GMVIEW_REFUSE_COUNT);
    return !(s_gv.allow[child] & (1u << reason));
}

void GmViewAllowChild(u32 view, u32 child, bool allowed, u32 reason) {
    ASSERT(child < GMVIEW_ALLOW_COUNT);
    ASSERT(reason < GMVIEW_REFUSE_COUNT);
    // Each reason owns one bit, so lifting one does not undo another: from mask 3, allowing for
    // reason 0 leaves 2 and the child stays hidden. The mask is a byte, so a reason number has to
    // stay below 8.
    const u8 bit = static_cast<u8>(1u << reason);
    s_gv.allow[child] = allowed ? static_cast<u8>(s_gv.allow[child] & ~bit) : static_cast<u8>(s_gv.allow[child] | bit);
    // With a view of 0, or a child not made yet, only the mask changes; the later creation does
    // not consult it by itself.
    if (const u32 frame = view ? FrameGetChild(view, child) : 0) FrameShow(frame, s_gv.allow[child] == 0);
}

void GmViewSetHudBlocked(u32 reason, bool blocked) {
    ASSERT(reason == GMVIEW_REFUSE_CINEMATIC || reason == GMVIEW_REFUSE_WORLD_MAP);
    // A cinematic blocks the children 10 to 132 and the world map 11 to 130, so 10, 131 and 132
    // are left alone by the map.
    const u32 first = reason == GMVIEW_REFUSE_CINEMATIC ? 10 : 11;
    const u32 last = reason == GMVIEW_REFUSE_CINEMATIC ? 132 : 130;
    for (u32 c = first; c <= last; ++c) GmViewAllowChild(s_gv.frame, c, !blocked, reason);
    if (!s_gv.frame || !GmvObserving()) return;
    const bool shown = GmViewIsChildAllowed(GMVIEW_CHILD_PARTY);
    // Several extra party windows share one child id, and a lookup by id returns a single frame,
    // so all children are walked to find them.
    for (u32 f = FrameGetRelative(s_gv.frame, FRAME_REL_FIRST_CREATED, 0); f;
         f = FrameGetRelative(s_gv.frame, FRAME_REL_NEXT_CREATED, f))
        if (FrameGetChildId(f) == GMVIEW_CHILD_EXTRA_PARTY) FrameShow(f, shown);
}

void GmViewSetCamera(u32 view, const float* position3, const float* target3, float fov) {
    ASSERT(position3 && target3);
    const Vec3 eye{position3[0], position3[1], position3[2]};
    const Vec3 target{target3[0], target3[1], target3[2]};
    GrTransPushIdentity(GR_TRANS_VIEW);
    // The up vector (0, 0, -1) says that height grows towards negative z in the world.
    GrTransPushLookAt(GR_TRANS_VIEW, eye, target, Vec3{0, 0, -1});
    ASSERT_MSG(fov != 0, "GmView: a field of view of 0");
    FrameSetPerspective(view, fov, GMV_FAR);
    // The view volume's corners, from the same window the perspective uses.
    float w = 0, h = 0;
    const FrameRect clip = FrameGetClipRect(view);
    // An empty or inverted clip rectangle uses the ratio 1, which avoids a division by 0.
    const float aspect = clip.top > clip.bottom ? (clip.right - clip.left) / (clip.top - clip.bottom) : 1.0f;
    // The angle spans the diagonal of the view. For a ratio of 4:3 and an angle of 90 degrees, tan
    // is 1 and the root 5/3, so the half height is 0.6 and the half width 0.8 per unit of depth, a
    // diagonal of 1.
    const float slope = std::tan(fov / 2) / std::sqrt(aspect * aspect + 1);
    Vec3 corners[8];
    u32 n = 0;
    for (float depth : {GMV_FAR * GMV_NEAR_SHARE, GMV_FAR}) {
        h = slope * depth;
        w = aspect * h;
        for (float sy : {-1.0f, 1.0f})
            for (float sx : {-1.0f, 1.0f}) corners[n++] = Vec3{sx * w, sy * h, depth};
    }
    Vec3 world[8];
    GrTransTransformPoints(GR_TRANS_VIEW, true, 8, corners, world);
    bool bad = false;
    // The range test is written as a negation so that a NaN, which fails every comparison, counts
    // as bad too.
    for (const Vec3& p : world)
        for (float c : {p.x, p.y, p.z})
            if (!(c >= -GMV_FRUSTUM_LIMIT && c <= GMV_FRUSTUM_LIMIT)) bad = true;
    if (!bad) return;
    LogPrintA(2, "Invalid frustum:");
    LogPrintA(2, "Fov = %f", static_cast<double>(fov));
    LogPrintA(2, "Position = %f, %f, %f", static_cast<double>(eye.x), static_cast<double>(eye.y),
              static_cast<double>(eye.z));
    LogPrintA(2, "Target = %f, %f, %f", static_cast<double>(target.x), static_cast<double>(target.y),
              static_cast<double>(target.z));
    LogPrintA(2, "Fov = %f", static_cast<double>(fov));
    for (u32 i = 0; i < 8; ++i)
        LogPrintA(2, "Point %u: %f, %f, %f", i, static_cast<double>(world[i].x), static_cast<double>(world[i].y),
                  static_cast<double>(world[i].z));
    // An identity takes the place of the view that produced the bad corners, so the drawing does
    // not go on with it.
    GrTransPushIdentity(GR_TRANS_VIEW);
}

AtPartyRecord GmViewPartyRecord(u32 player, u32 word) {
    // Colour bytes (255, 255, 255, 255) for a single member, else (255, 255, 0, 255), in byte order.
    return {player, word, word == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu};
}

void GmViewCreatePartyLabels(u32 view) {
    const GmViewHost& h = H();
    const ConstMission& row = GmvMapRow();
    if (row.regionId == 1 || h.instanceType() != GM_INSTANCE_OUTPOST || row.mapType == 19 || row.mapType == 13)
        return;
    Array<u32> ids;
    // The observer's mask lacks the bit 0x2000000, the same one as GMV_PICK_PLAYERS.
    h.queryAgents(h.observing() ? 0x100 : 0x2000100, &ids);
    for (u32 i = 0; i < ids.Count(); ++i) {
        const u32 agent = ids.Data()[i];
        if (!h.agentHasView(agent)) continue;
        const u32 id = GmViewAgentChildId(GMVIEW_AGENT_PARTY, agent);
        // Skips agents that already have a label, so a further call adds only what is missing.
        if (!id || FrameGetChild(view, id)) continue;
        const u32 player = h.agentPlayer(agent);
        if (!player || player == h.playerNumber()) continue;
        // The label copies what it needs while it is created.
        const AtPartyRecord record = GmViewPartyRecord(player, h.playerPartyWord(player));
        GmvCreate(view, 0, id, AtPartyProc, reinterpret_cast<uptr>(&record), nullptr, GM_TEXT_NONE, -7);
    }
}

void GmViewCreateChildren(u32 view) {
    const GmViewHost& h = H();
    const bool outpost = h.instanceType() == GM_INSTANCE_OUTPOST;
    // The queue is given the address and not the number, so the storage has to outlive this
    // function.
    static const i32 BLURB_PRIORITY = 0;
    GmvCreate(view, 0, GMVIEW_CHILD_BLURB, UiFrameQueueProc, reinterpret_cast<uptr>(&BLURB_PRIORITY), u"Blurb",
              GM_TEXT_NONE, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_CHAT, GmChatProc, 0, u"Chat", 845, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_DAMAGE_MONITOR, GmDmgMonitorProc, 0, u"DamageMonitor", 51742, 1);
    const i32 district = h.districtNumber();
    // A district number of 0 or less gets no selector, even in an outpost.
    if (outpost && district > 0) {
        const u32 child = GmvCreate(view, UI_DISTRICT_STYLE_GAME, GMVIEW_CHILD_DISTRICT, UiCtlDistrictProc, 0,
                                    u"District", 736, 0);
        if (child) {
            const UiDistrictChoice choice =
                UiDistrictChoiceRead(h.mapId(), h.territory(), h.districtLanguage(), district);
            FrameSendMsg(child, CTL_DISTRICT_SET_CURRENT, reinterpret_cast<uptr>(&choice), 0);
            GmViewTraceNote(GMVIEW_TRACE_DISTRICT, static_cast<u32>(district));
        }
    }
    GmvCreate(view, 0, GMVIEW_CHILD_DNSTAT, DnStatProc, 0, u"DnStat", 57883, 0);
    if (outpost && h.hasAuxiliaryBag()) GmViewShowWindow(view, GM_WINDOW_INV_AUXILIARY, true, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_MISSION_STATUS, UiPlacementContainerProc, 0, u"MissionStatus", 59866, 4);
    static const i32 NOTIFY_PRIORITY = 0;
    GmvCreate(view, 0, GMVIEW_CHILD_NOTIFY_TEXT, UiFrameQueueProc, reinterpret_cast<uptr>(&NOTIFY_PRIORITY),
              u"NotifyText", 51771, 0);
    if (ParamGetFlag(PARAM_PERF)) GmvCreate(view, 0, GMVIEW_CHILD_PERF, GmPerfProc, 0, u"Perf", GM_TEXT_NONE, 8);
    GmvCreate(view, 0, GMVIEW_CHILD_SKILL_MONITOR, GmSkMonitorProc, 0, u"SkillMonitor", 746, 1);
    GmvCreate(view, 32, GMVIEW_CHILD_START_MENU, GmStartMenuButtonProc, 0, u"StartMenuBar", 749, 7);
    GmvCreate(view, 0, GMVIEW_CHILD_TARGET, GmAgentSelectionProc, 0, u"Target", 750, 0);
    // Observers get their own two panels in place of the player's HUD, while the tear-offs below
    // are made for both.
    if (h.observing()) {
        GmvCreate(view, 0, GMVIEW_CHILD_OBSERVE_AUTO, ObOptionsProc, 0, u"ObserveAuto", 743, 0);
        GmvCreate(view, 0, GMVIEW_CHILD_OBSERVED_PARTIES, PtObservedPartiesHudProc, 0, u"ObservedPartiesHud", 744, -3);
    } else {
        GmViewCreateHud(view);
    }
    GmViewCreateTearOffs(view);
}

void GmViewCreateHud(u32 view) {
    const GmViewHost& h = H();
    const bool combat = h.instanceType() == GM_INSTANCE_COMBAT;
    static const i32 DIALOGUE_PRIORITY = 3;
    static const i32 HINT_PRIORITY = 2;
    GmvCreate(view, 0, GMVIEW_CHILD_NPC_DIALOGUE1, UiFrameQueueProc, reinterpret_cast<uptr>(&DIALOGUE_PRIORITY),
              u"NpcDialogue1", 731, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_NPC_DIALOGUE2, UiFrameQueueProc, reinterpret_cast<uptr>(&DIALOGUE_PRIORITY),
              u"NpcDialogue2", 732, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_BUNDLE, GmBundleProc, 0, u"Bundle", 734, 2);
    GmvCreate(view, 0, GMVIEW_CHILD_COMPASS, CompassProc, 0, u"Compass", 735, -1);
    // Effects, upkeep, energy and health learn their agent through message 64, the skill bar
    // through 65.
    GmvSendAgent(GmvCreate(view, 1024, GMVIEW_CHILD_EFFECTS, GmEffectProc, 0, u"Effects", 737, -2), 64);
    GmvCreate(view, 0, GMVIEW_CHILD_HINT, UiFrameQueueProc, reinterpret_cast<uptr>(&HINT_PRIORITY), u"Hint", 741, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_LEVEL_PROGRESS, GmLevelProgressProc, 0, u"LevelProgress", 739, 0);
    GmvCreate(view, 0, GMVIEW_CHILD_MISSION_PROGRESS, GmMissionProgressProc, 0, u"MissionProgress", 742, 0);
    // Outside combat the bar's style gains 0x800: 0x3000 becomes 0x3800.
    const u32 barStyle = combat ? 0x3000 : 0x3800;
    GmvSendAgent(GmvCreate(view, barStyle, GMVIEW_CHILD_SKILL_BAR, GmSkBarProc, 0, u"SkillBar", 745, 0), 65);
    GmvCreate(view, 0, GMVIEW_CHILD_SKILL_WARMUP, GmSkWarmupProc, 0, u"SkillWarmup", 747, 1);
    GmvSendAgent(GmvCreate(view, 3072, GMVIEW_CHILD_SKILL_UPKEEP, GmEffectProc, 0, u"SkillUpkeep", 748, 0), 64);
    GmvSendAgent(GmvCreate(view, 0x24800, GMVIEW_CHILD_STAT_ENERGY, GmAgentStatusProc, 0, u"StatEnergy", 738, 1), 64);
    GmvSendAgent(GmvCreate(view, 0x28800, GMVIEW_CHILD_STAT_HEALTH, GmAgentStatusProc, 0, u"StatHealth", 740, 1), 64);
    // Marks the button as refused before it exists. No frame can be hidden at that point, so the
    // explicit FrameShow after the creation is needed as well.
    GmViewAllowChild(view, GMVIEW_CHILD_TRADE_BUTTON, false, GMVIEW_REFUSE_OWN);
    const char16_t* const label[1] = {TextMake(1094)};
    GmvCreate(view, 0x8000, GMVIEW_CHILD_TRADE_BUTTON, UiCtlPanelBtnProc, reinterpret_cast<uptr>(label), u"BtnTrade",
              39368, 0);
    if (const u32 button = FrameGetChild(view, GMVIEW_CHILD_TRADE_BUTTON)) FrameShow(button, 0);
    if (!(combat && h.deckMap()))
        GmvCreate(view, 0, GMVIEW_CHILD_WEAPON_BAR, GmWeaponBarProc, 0, u"WeaponBar", 752, 0);
}

void GmViewToggleWorldMap(u32 view) {
    const u32 map = FrameGetChild(view, GMVIEW_CHILD_WORLD_MAP);
    // A missing or closed map starts to open: state opening, fade in, and a timer of the same 0.3
    // seconds that ends in GmvWorldMapOpened. In the other two states the call closes it, so a
    // second press during the fade turns it back.
    if (!map || FrameGetUserData(map) == GMV_MAP_CLOSED) {
        u32 overlay = map;
        if (!overlay) {
            overlay = GmvCreate(view, 160, GMVIEW_CHILD_WORLD_MAP, GmMapWorldProc, 0, nullptr, GM_TEXT_NONE, 0);
            if (!overlay) return;
            // Starts transparent, so the new overlay does not flash up before the fade begins.
            FrameSetOpacity(overlay, 0);
        }
        FrameSetUserData(overlay, GMV_MAP_OPENING);
        FrameFade(overlay, 0, 0.0f, 1.0f, GMV_WORLD_MAP_FADE);
        FrameSetTimer(view, 1, GMV_WORLD_MAP_FADE);
        FrameSendMsg(overlay, 64, 1, 0);
        return;
    }
    const uptr state = FrameGetUserData(map);
    // Left running, the timer would mark the closing map as open and block the HUD with no map in
    // view.
    if (state == GMV_MAP_OPENING) FrameKillTimer(view, 1);
    if (state == GMV_MAP_OPEN) {
        // Lifted at the start of the fade-out, so the game is back and usable while the map is
        // still fading. A map that was only opening never set the block and has nothing to lift.
        s_gv.flags &= ~GMVIEW_WORLD_MAP_OPEN;
        GmViewSetHudBlocked(GMVIEW_REFUSE_WORLD_MAP, false);
    }
    FrameSendMsg(map, 64, 0, 0);
    FrameSetUserData(map, GMV_MAP_CLOSED);
    FrameFade(map, 0, 1.0f, 0.0f, GMV_WORLD_MAP_FADE);
}

void GmViewDropItem(u32 view, u32 item) {
    const GmViewHost& h = H();
    const u32 quantity = h.itemQuantity(item);
    if (!quantity) return;
    // A stack asks for its quantity first, and the answer drops it from GmvOnChild. A single item
    // goes on to the trade checks, which ask before a drop during or shortly after a trade.
    if (quantity > 1) {
        if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_ITEM_DROP)) FrameDestroy(old);
        if (const u32 dialog = GmvCreate(view, 0, GMVIEW_CHILD_ITEM_DROP, GmItemSplitProc, item, nullptr, GM_TEXT_NONE, 0))
            FrameSetUserData(dialog, item);
        return;
    }
    const bool tradeOpen = FrameGetChild(view, GM_WINDOW_TRADE + GMVIEW_CHILD_WINDOW_BASE) != 0;
    if (tradeOpen && h.tradeInProgress()) {
        GmvDestroyConfirm(view, item, 1111);
        return;
    }
    // With a last trade at 100000, a drop at 130000 is 30000 ms later and asks first, while one at
    // 160000 has reached the full 60000 and goes through at once.
    if (GmViewGetHost().nowMs() - s_gv.lastTrade >= GMV_TRADE_WAIT_MS) {
        h.dropItem(item, 1);
        return;
    }
    GmvDestroyConfirm(view, item, 1112);
}

void GmViewClickWorld(u32 view, const FrameMouseMsg& mouse) {
    const GmViewHost& h = H();
    if (!GmvFinite(mouse.x, mouse.y)) return;
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, false, 0);
    GmViewShowWindow(view, GM_WINDOW_MERCHANT, false, 0);
    FrameSetFocus(view);
    const float point[2] = {mouse.x, mouse.y};
    const bool observing = h.observing();
    const u32 all = FRAME_MOD_ALT | FRAME_MOD_CTRL | FRAME_MOD_SHIFT;
    // All three modifiers have to be held together. The return stands outside the pick, so this
    // combination does not turn into a walk even when no agent is hit.
    if ((mouse.modifiers & all) == all && h.instanceFlag2()) {
        if (const u32 agent = h.agentAtPoint(GMV_PICK_MASK, point)) GmCamFollowAgent(agent);
        return;
    }
    const u32 agent = h.agentAtPoint(observing ? GMV_PICK_MASK : GMV_CLICK_MASK_PLAYING, point);
    // An agent without a view is treated like open ground, and the click goes on to the walking
    // below.
    if (agent && h.agentHasView(agent)) {
        const u32 words[2] = {(mouse.flag & 1) ? 3u : 2u, agent};
        FrameBroadcast(GMV_MSG_CLICK_AGENT, reinterpret_cast<uptr>(words), 0);
        return;
    }
    if (observing || (s_gv.flags & (0x10000 | GMVIEW_NO_CLICK_WALK)) || h.mapId() == GMV_NO_WALK_MAP) return;
    GmViewTraceNote(GMVIEW_TRACE_CLICK_MOVE, 0);
    GmCamNoteClickMove();
    GmWalkClickMove(mouse.x, mouse.y);
}

void GmViewUpdateCursor(u32 view) {
    const GmViewHost& h = H();
    if (h.cinematicPlaying()) {
        h.setCursor(view, 0);
        // Forgets the kind too, so that the cursor is set anew when the pointer rests on an agent
        // after the cinematic.
        s_gv.cursorKind = 0;
        return;
    }
    // Counts world drawings and goes on at 4, 8, 12 and so on, which spares three picks out of
    // four. After a reset the first three drawings leave the cursor alone.
    if (++s_gv.cursorPicks % GMV_CURSOR_PERIOD != 0) return;
    const bool observing = h.observing();
    u32 agent = 0;
    if (s_gv.flags & GMVIEW_MOUSE_OVER) {
        const u32 players = observing ? 0 : GMV_PICK_PLAYERS;
        // During a drag only players are picked. An observer has no players' bit either, so the
        // mask becomes 0 and the pick is skipped, leaving agent 0.
        const u32 mask = (s_gv.flags & GMVIEW_MOUSE_DRAG) ? players : GMV_PICK_MASK | players;
        if (mask) agent = h.agentAtPoint(mask, s_gv.mouse);
    }
    // Held back while a mouse button is down or a hover is pinned. Agent 0 is reported as well, so
    // leaving an agent reaches the host.
    if ((s_gv.flags & GMVIEW_HOVER_PENDING) && !(s_gv.flags & GMVIEW_HOVER_HELD) && s_gv.held == 0)
        h.setHovered(agent);
    const u32 type = agent ? h.viewType(agent) : 0;
    if (type == s_gv.cursorKind) return;
    s_gv.cursorKind = type;
    u32 file = 0;
    if (agent) file = (type == AV_VIEW_CHARACTER && h.charRelation(agent) == GMV_RELATION_HOSTILE) ? GMV_CURSOR_HOSTILE
                                                                                               : GMV_CURSOR_AGENT;
    GmViewTraceNote(GMVIEW_TRACE_CURSOR_SET, file);
    h.setCursor(view, file);
}

void GmViewOpenStopObserving(u32 view) {
    // An open question is kept, so repeated requests do not stack dialogs.
    if (FrameGetChild(view, GMVIEW_CHILD_STOP_OBSERVING)) return;
    GmvQuestion(view, GMVIEW_CHILD_STOP_OBSERVING, 830);
}

void GmViewToggleParty(u32 view) {
    if (const u32 party = FrameGetChild(view, GMVIEW_CHILD_PARTY)) {
        FrameDestroy(party);
        return;
    }
    const u32 party = GmvCreate(view, 32, GMVIEW_CHILD_PARTY, PtFrameProc, 0, u"Party", GM_TEXT_NONE, 0);
    if (!party) return;
    // The form can arrange only a child that exists, so it follows the creation; the placement
    // comes last so that the form does not override it.
    FrameApplyForm(view, UI_FORM_GAME_VIEW_PARTY);
    GmViewApplyPlacement(party, false, false, GM_PARTY_SLOT);
}

// ---- The procedure ---------------------------------------------------------------------------------------
u32 GmViewProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 view = msg->frameId;
    // Applied before the message is handled, so that picks and drawing in the handlers work with
    // the camera in s_gv. While the very first view is being created the stored frame is still 0
    // and this is skipped.
    if (s_gv.frame && view == s_gv.frame) GmvApplyCamera(view);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value) *reinterpret_cast<FrameClassQuery*>(value)->style |= FRAME_STYLE_UNIT_MOUSE;
            return 0;
        case FRAME_MSG_CREATE:
            // The value points to the creation parameter and is not the parameter itself; GmvBuild
            // tests its bit 0.
            GmvBuild(view, value ? *reinterpret_cast<const uptr*>(value) : 0);
            return 0;
        case FRAME_MSG_DESTROY:
            GmvDestroy(view);
            return 0;
        case FRAME_MSG_RENDER_BEGIN:
            GmvBeginFrame(view, reinterpret_cast<const GmvBeginRecord*>(value));
            return 0;
        case FRAME_MSG_TIME_STEP:
            GmvTimeStep(reinterpret_cast<const GmvStepRecord*>(value));
            return 0;
        case FRAME_MSG_DRAW_BEGIN:
            GmvRenderWorld(view, value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        case FRAME_MSG_RENDER:
            GmvPostProcess();
            return 0;
        case FRAME_MSG_LAYOUT:
            GmvLayout(view, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_LOCKED_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_WHEEL:
            GmvMouse(view, msg->code, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const FrameDragMsg* d = reinterpret_cast<const FrameDragMsg*>(value);
            // The answer goes back through the pointer in the message, not through the return
            // value.
            if (d && d->accept) *reinterpret_cast<i32*>(d->accept) = GmvDragOver(d);
            return 0;
        }
        case FRAME_MSG_DROP:
            if (value) GmvDrop(view, reinterpret_cast<const FrameDragMsg*>(value));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            GmvOnChild(view, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_TIMER: {
            const FrameTimerMsg* t = reinterpret_cast<const FrameTimerMsg*>(value);
            if (!t) return 0;
            // Timer 0 starts the fade of the error line, and timer 1 is the one set by
            // GmViewToggleWorldMap.
            if (t->id == 0) {
                if (const u32 line = FrameGetChild(view, GMVIEW_CHILD_ERROR_LINE))
                    FrameFade(line, 0, 1.0f, 0.0f, GMV_ERROR_FADE);
            } else if (t->id == 1) {
                GmvWorldMapOpened(view);
            }
            return 0;
        }
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: {
            const FrameKeyMsg* k = reinterpret_cast<const FrameKeyMsg*>(value);
            u32 handled = 0;
            if (k && msg->code == FRAME_MSG_KEY_DOWN) GmViewKeyDown(view, *k, &handled);
            if (k && msg->code == FRAME_MSG_KEY_UP) GmViewKeyUp(view, *k, &handled);
            // Key messages are the only ones that can return something other than 0, which tells
            // the caller whether the key was used.
            return handled;
        }
        case FRAME_MSG_KEY_MAP_CHANGED:
            GmViewRefreshWindowLabels(view);
            return 0;
        default:
            // Codes from 0x10000000 up are the broadcast game messages; lower ones not listed
            // above are ignored.
            if (msg->code >= 0x10000000u) GmViewOnUiMessage(view, msg->code, value, out);
            return 0;
    }
}
