// The frame system's start-up and shut-down and its event handlers: the time step, the render step,
// the screen size, activation and application events, and the capture of rendered frames while a
// recorded event stream plays back.
#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Img/ImgApi.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/OsPath.h"

namespace {

// These times are in seconds. The running average starts at 0.03, a step of 0.25 or longer skips
// the averaging in FrameSmoothTime, and the time handed to drawing is cut to 60 in
// FrameRenderStep.
constexpr float SMOOTH_START = 0.03f;
constexpr float SMOOTH_PASS = 0.25f;
constexpr float STEP_CAP = 60.0f;
constexpr u32 CAPTURE_WIDTH = 640;
constexpr u32 CAPTURE_HEIGHT = 480;
constexpr u32 MIN_WIDTH = 792;
constexpr u32 MIN_HEIGHT = 536;
constexpr u32 DEFAULT_WIDTH = 1024;
constexpr u32 DEFAULT_HEIGHT = 768;
constexpr u32 DEVICE_CLEAR_DEPTH = 2;
constexpr const char16_t* CAPTURE_FOLDER = u"Capture";

struct System {
    // The event handlers test this first, so an event that arrives while FrameSystemInit is still
    // running, or after shutdown, has no effect.
    bool started = false;
    // A duplicate of the handle passed to FrameSystemInit, closed in FrameSystemShutdown.
    HandleRecord* device = nullptr;
    float raw = 0;
    float smoothed = 0;
    float average = SMOOTH_START;
    // Real time that the smoothing has not yet handed out. It goes negative when more was handed
    // out than has passed.
    float carried = 0;
    // True while the last reported screen size has two nonzero sides. Until then render steps
    // gather time in renderCarry and draw nothing.
    bool ready = false;
    float renderCarry = 0;
    bool clearPending = false;
    float pixelSize = 1;
    // Held in interface units, after the text scale is applied, while lastWidth and lastHeight
    // keep the pixels as they were passed in.
    float screenWidth = 0;
    float screenHeight = 0;
    u32 lastWidth = 0;
    u32 lastHeight = 0;
    void* captureArgb = nullptr;
    void* captureRgb = nullptr;
    u32 captureCounter = 0;
};
System s;

struct TimeRecord {
    float smoothed;
    float raw;
};
struct RenderRecord {
    float smoothed;
    float raw;
    uptr word;
};
struct PairRecord {
    u32 first;
    u32 second;
};

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// Needs s.device, so FrameSystemInit calls it after duplicating the handle. The capture size is
// written to the settings before profile 1 is selected.
void FrameAllocCaptureImages() {
    ASSERT_MSG(!s.captureArgb && !s.captureRgb, "Frame: capture images allocated twice");
    GrDeviceSetSetting(s.device, 1, 10, CAPTURE_WIDTH);
    GrDeviceSetSetting(s.device, 1, 11, CAPTURE_HEIGHT);
    GrDeviceSelectProfile(s.device, 1);
    s.captureArgb = GrImageAlloc(IMG_FMT_ARGB_8888, {CAPTURE_WIDTH, CAPTURE_HEIGHT}, 1);
    s.captureRgb = GrImageAlloc(IMG_FMT_RGB_888, {CAPTURE_WIDTH, CAPTURE_HEIGHT}, 1);
}

// Clearing both pointers turns FrameCaptureScreen off, since it returns when captureArgb is null.
void FreeCaptureImages() {
    if (s.captureArgb) GrImageFree(s.captureArgb);
    if (s.captureRgb) GrImageFree(s.captureRgb);
    s.captureArgb = s.captureRgb = nullptr;
}

bool CaptureFolderExists() {
    Array<PathFoundFile> found(4);
    return PathFindFiles(&found, CAPTURE_FOLDER, PATH_FIND_DIRS) != 0;
}

// Does nothing unless FrameSystemInit allocated the images, which takes both a playback and an
// existing capture folder. The frame is read as ARGB and converted to RGB for the saved picture.
void FrameCaptureScreen() {
    if (!s.captureArgb) return;
    ASSERT_MSG(s.captureRgb, "Frame: no capture image");
    char16_t name[16];
    // The first picture is 00000000.bmp, and numbering restarts there at each init because the
    // whole state is reset. Even a ten-digit counter needs only 15 characters with the suffix and
    // terminator, so 16 is enough.
    StrPrintf(name, 16, u"%08u.bmp", s.captureCounter++);
    char16_t path[PATH_MAX_CHARS];
    PathJoin(path, CAPTURE_FOLDER, name, PATH_MAX_CHARS);
    const u32 size[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrDeviceCaptureFrame(s.device, IMG_FMT_ARGB_8888, size, ImgLevels(s.captureArgb)[0]);
    const ImgSize image{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrImageBlt(ImgLevels(s.captureRgb), nullptr, IMG_FMT_RGB_888, ImgLevels(s.captureArgb), nullptr, IMG_FMT_ARGB_8888,
               image, 1, 0);
    GrImageSaveFile(path, ImgLevels(s.captureRgb), nullptr, IMG_FMT_RGB_888, image, 1);
}

// Returns an eased step while keeping the total honest: what is handed out plus what is carried
// adds up to the real time, apart from rounding. From the start values, t = 0.05 moves the average
// to 0.0325, returns 0.0325 and carries 0.0175; a second 0.05 returns 0.036875 and carries
// 0.030625.
float FrameSmoothTime(float t) {
    // A long step is passed on whole together with everything carried, and the average stays as it
    // was, so one stall does not distort the steps after it.
    if (t >= SMOOTH_PASS) {
        const float r = t + s.carried;
        s.carried = 0;
        return r;
    }
    s.average = s.average + (t - s.average) * 0.125f;
    const float r = s.average + s.carried * 0.125f;
    s.carried = s.carried + t - r;
    return r;
}

void FrameTimeStep(EvtDispatchState* state, const void* payload) {
    if (!s.started) return;
    ASSERT_MSG(state->size == 4, "Frame: a time step without its 4 bytes");
    // The payload is a little-endian count of milliseconds: 16 becomes 0.016 seconds.
    s.raw = static_cast<float>(LeRead32(payload)) * 0.001f;
    s.smoothed = FrameSmoothTime(s.raw);
    // A negative carry can bring the smoothed step to zero or below, for example after many
    // zero-length steps in a row. Listeners are then not called, and FrameRenderStep makes the
    // same test and skips its work too.
    if (!(s.smoothed > 0)) return;
    FrIdReleasePending();
    // The record lives on this stack frame, so a listener must copy what it wants to keep.
    const TimeRecord record = {s.smoothed, s.raw};
    FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, Addr(&record), 0);
}

void FrameRenderStep(EvtDispatchState* state, const void*) {
    if (!s.started || !(s.smoothed > 0)) return;
    ASSERT_MSG(state->extra, "Frame: a render step without its timing record");
    const RenderRecord begin = {s.smoothed, s.raw, Addr(state->extra)};
    // This message and the timers come before the ready test, so both go on while there is no
    // usable screen size. The timers run on raw time, the drawing on smoothed time.
    FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, Addr(&begin), 0);
    FrTimersAdvance(s.raw);
    if (!s.ready) {
        s.renderCarry += s.smoothed;
        return;
    }
    float dt = s.smoothed;
    // The first step drawn after a spell without a screen takes the time gathered meanwhile, cut
    // to 60 below: 90 gathered seconds become a step of 60.
    if (s.renderCarry != 0) {
        dt = s.renderCarry;
        s.renderCarry = 0;
    }
    ASSERT_MSG(dt >= 0, "Frame: a negative render step");
    dt = std::min(dt, STEP_CAP);
    // Layout runs before the mouse is checked again and before content is updated and drawn, so
    // those steps work with the new positions.
    FrLayoutPass();
    FrMouseRecheck();
    GrDeviceApplySettings(s.device);
    const float step = dt;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, Addr(&step), 0);
    FrContentUpdate(dt);
    FrCursorUpdate();
    if (s.clearPending) {
        const u32 color = 0;
        GrDeviceClear(s.device, DEVICE_CLEAR_DEPTH, &color);
        s.clearPending = false;
    }
    FrCacheDraw(dt);
    FrCursorDraw();
    // Comes after the frames and the cursor are drawn, so that the saved picture includes both.
    FrameCaptureScreen();
    FrameBroadcastDeliver(FRAME_MSG_DRAW_DONE, 0, 0);
    GrDeviceMeasureFrame(s.device);
}

void FrameOnScreenSize(EvtDispatchState* state, const void* payload) {
    if (!s.started) return;
    ASSERT_MSG(state->size == 8, "Frame: a screen size without its 8 bytes");
    const u32 width = LeRead32(payload);
    const u32 height = LeRead32(static_cast<const u8*>(payload) + 4);
    // The two zero tests come first and keep the division from a zero height. A zero side stops
    // drawing but leaves the last size in place.
    const bool ready = width && height && static_cast<float>(width) / static_cast<float>(height) > 0;
    if (s.ready && !ready) s.renderCarry = 0;
    s.ready = ready;
    if (!ready) return;
    FrameSetScreenSize(width, height);
    FrLayoutRelayoutAll();
    FrCursorRefresh();
    s.clearPending = true;
}

void FrameOnActivation(EvtDispatchState* state, const void* payload) {
    if (!s.started) return;
    ASSERT_MSG(state->size == 12, "Frame: an activation record without its 12 bytes");
    const u8* p = static_cast<const u8*>(payload);
    const u32 word0 = LeRead32(p);
    const u32 word1 = LeRead32(p + 4);
    const u32 value = LeRead32(p + 8);
    // The classic input method of this language mode needs the dialog-box mode and no multisampling.
    if (value == 3 && word0 == 0 && GrDeviceGetProfileSetting(s.device, 0, 2) == 0) {
        GrDeviceSetSetting(s.device, 0, 2, 1);
        GrDeviceSetSetting(s.device, 0, 5, 0);
    }
    const u32 old = FrKeyOnActivation(word1, value);
    // FrKeyOnActivation hands back the previous value, so listeners hear of real changes only:
    // going from 2 to 3 sends the pair {2, 3}, while a repeated 3 sends nothing.
    if (old == value) return;
    const PairRecord change = {old, value};
    FrameBroadcastDeliver(FRAME_MSG_ACTIVATION_CHANGED, Addr(&change), 0);
}

void FrameOnAppEvent(EvtDispatchState* state, const void* payload) {
    if (!s.started) return;
    ASSERT_MSG(state->size >= 12, "Frame: an application event without its head");
    const u8* p = static_cast<const u8*>(payload);
    // The last member points into the event's payload rather than to a copy, so listeners must not
    // hold on to it.
    const FrameAppEvent record = {LeRead32(p), LeRead32(p + 4), LeRead32(p + 8), p + 12};
    ASSERT_MSG(record.size <= state->size - 12, "Frame: an application event shorter than its size");
    FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, Addr(&record), 0);
}

void FrameOnCursorEvent(EvtDispatchState* state, const void* payload) {
    if (!s.started) return;
    ASSERT_MSG(state->size == 4, "Frame: a cursor event without its 4 bytes");
    FrCursorOnEvent(LeRead32(payload));
}

void OnKeyGroup(EvtDispatchState* state, const void* payload) {
    if (s.started) FrKeyOnEvent(state->group, state->size, payload);
}

void OnMouseGroup(EvtDispatchState* state, const void* payload) {
    if (s.started) FrMouseOnEvent(state->group, state->size, payload);
}

struct GroupHandler {
    u32 group;
    EvtHandlerProc proc;
};

// Registration order matters for handlers of equal priority.
constexpr GroupHandler HANDLERS[] = {
    {1, FrameTimeStep},   {2, FrameRenderStep}, {3, OnKeyGroup},         {5, FrameOnCursorEvent}, {11, OnKeyGroup},
    {10, OnKeyGroup},     {12, OnKeyGroup},     {13, OnKeyGroup},        {14, FrameOnActivation}, {15, OnKeyGroup},
    {16, OnKeyGroup},     {17, OnKeyGroup},     {18, OnKeyGroup},        {20, OnKeyGroup},        {21, OnKeyGroup},
    {24, OnMouseGroup},   {25, OnMouseGroup},   {26, OnMouseGroup},      {23, OnMouseGroup},      {27, OnMouseGroup},
    {28, OnMouseGroup},   {30, FrameOnAppEvent}, {32, FrameOnScreenSize},
};

}  // namespace

// Holds the address of the starting thread's t_frThreadMark while the system runs and null
// otherwise. Each live thread has its own copy of that variable, so its address identifies the
// thread.
const void* g_frOwner;
thread_local constinit char t_frThreadMark;

bool FrSystemIsStarted() {
    return s.started;
}

// Resets the whole state, so a new start inherits no carry, size or capture number. The handlers
// are registered before started is set and stay idle until then. If the window has no positive
// size yet, the default size gives the layout something to work with, but ready stays false and
// drawing waits for a screen size event.
void FrameSystemInit(HandleRecord* device) {
    ASSERT_MSG(!s.started, "Frame: started twice");
    ASSERT_MSG(device, "Frame: no graphics device");
    s = System();
    s.device = HandleDuplicate(device);
    FrIdReset();
    FrRelationSystemInit();
    if (EvtIsPlayback()) {
        FrCursorOnEvent(0);
        if (CaptureFolderExists()) FrameAllocCaptureImages();
    }
    EvtGrBindDevice(device);
    for (const GroupHandler& h : HANDLERS) EvtRegisterHandler(h.group, h.proc, 0);
    i32 width = 0, height = 0;
    EvtGetWindowSize(&width, &height);
    if (width > 0 && height > 0) {
        FrameSetScreenSize(static_cast<u32>(width), static_cast<u32>(height));
        s.ready = true;
    } else {
        FrameSetScreenSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    }
    // Started before the root exists: the record's parts check the owner thread.
    s.started = true;
    g_frOwner = &t_frThreadMark;
    CFrame* root = FrameRootCtor();
    FrameChangeState(root, FRAME_STATE_CREATED, 0, 0);
}

// A second call returns at once. The root goes first, while the device, the caches and the owner
// mark it may depend on still exist; the mark is cleared last.
void FrameSystemShutdown() {
    if (!s.started) return;
    FrCheckThread();
    if (FrRootExists()) FrameRecordDestroy(FrameGetRoot());
    FrKeyResetGlobals();
    FrMouseResetGlobals();
    FreeCaptureImages();
    FrModelCacheFlush();
    FrFontCacheShutdown();
    HandleClose(s.device);
    s.device = nullptr;
    s.started = false;
    g_frOwner = nullptr;
}

// Turns pixels into interface units and tells listeners when either changed. Below 792 by 536 the
// size is scaled up until the tighter side reaches its minimum: 640 by 480 gives a scale of about
// 0.808 and so 792 by 594, before the text scale is applied.
void FrameSetScreenSize(u32 width, u32 height) {
    float f = FrameGetTextScale();
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    if (width < MIN_WIDTH || height < MIN_HEIGHT) {
        const float scale = std::min(w * 0.0012626263f, h * 0.0018656716f);
        // A zero width or height gives a scale of zero, and dividing by it is avoided here.
        if (scale > 0) {
            w /= scale;
            h /= scale;
        }
    } else if (u64{width} * width + u64{height} * height < 0x190000) {
        // The limit is 1280 squared, so 1024 by 768 lies exactly on it and keeps its scale. 800 by
        // 600 falls below: a text scale of 1 becomes 0.9, and the width becomes about 889 units.
        // The sum is taken in 64 bits so that large sizes cannot overflow.
        f *= 0.9f;
    }
    s.pixelSize = 1 / f;
    w *= s.pixelSize;
    h *= s.pixelSize;
    // A new text scale alone changes the interface units: listeners must hear of that too.
    const bool unitsChanged = w != s.screenWidth || h != s.screenHeight;
    s.screenWidth = w;
    s.screenHeight = h;
    if (width == s.lastWidth && height == s.lastHeight && !unitsChanged) return;
    s.lastWidth = width;
    s.lastHeight = height;
    FrameBroadcastDeliver(FRAME_MSG_SCREEN_SIZE, 0, 0);
}

// Repeats the conversion with the same pixels, so listeners hear of it only if the text scale
// moved the size in units.
void FrReapplyScreenSize() {
    FrameSetScreenSize(s.lastWidth, s.lastHeight);
}

// The handle is lent, not duplicated, and is null before init and after shutdown.
HandleRecord* FrGetDevice() {
    return s.device;
}

float FrameGetPixelSize() {
    return s.pixelSize;
}

void FrGetScreenSize(float* width, float* height) {
    *width = s.screenWidth;
    *height = s.screenHeight;
}

float FrameGetRenderCarryForTest() {
    return s.renderCarry;
}
