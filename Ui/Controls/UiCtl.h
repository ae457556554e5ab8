// Interface building blocks: a CUiCtl-derived object attached to a frame, whose virtual handlers
// get the frame codes. The default procedure always runs after the handler, so an object never
// stops a message from reaching the procedures below it.
#pragma once
#include <new>
#include <type_traits>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"
#include "Text/GmTerritory.h"
#include "Ui/UiMsgIds.h"

struct ConstColorRecord;

// The table holds the 31 handlers and nothing else: objects are destroyed through their own type.
class CUiCtl {
public:
    // In table order; each gets the argument of the code named beside it.
    virtual void OnRenderBegin(uptr) {}    // 54
    virtual void OnTimeStep(uptr) {}       // 55
    virtual void OnPaintPart(uptr) {}      // 1
    virtual void OnInput(uptr) {}          // 3
    virtual void OnCloseQuery(uptr) {}     // 7, the veto word (second argument)
    virtual void OnPaint(uptr) {}          // 8
    virtual void OnCreate(uptr) {}         // 9
    virtual void OnUnused7() {}            // no code reaches it; kept for the order
    virtual void OnDestroy() {}            // 11
    virtual void OnEnable(uptr) {}         // 12
    virtual void OnInsets(uptr) {}         // 13, the insets (second argument)
    virtual void OnUnused11(uptr) {}       // no code reaches it
    virtual void OnUnused12(uptr) {}       // no code reaches it
    virtual void OnKeyDown(uptr) {}        // 24
    virtual void OnKeyMapChanged() {}      // 57
    virtual void OnFontSetChanged(uptr) {} // 58
    virtual void OnMouseDown(uptr) {}      // 28
    virtual void OnHover(uptr) {}          // 29
    virtual void OnMouseMove(uptr) {}      // 36
    virtual void OnMouseUp(uptr) {}        // 38
    virtual void OnInputEvent(uptr) {}     // 60
    virtual void OnChildNotify(uptr) {}    // 40
    virtual void OnNotify(uptr, uptr) {}   // 41, both arguments
    virtual void OnRectChanged(uptr) {}    // 42
    virtual void OnFrameDrawn(uptr) {}     // 61
    virtual void OnRender(uptr) {}         // 43
    virtual void OnShow(uptr) {}           // 44
    virtual void OnLayout(uptr) {}         // 45
    virtual void OnMeasure(uptr) {}        // 46
    virtual void OnTextDecoded(uptr) {}    // 48
    virtual void OnTimer(uptr) {}          // 49

    u32 frameId = 0;

protected:
    ~CUiCtl() = default;
};

// Runs the handler the code maps to, then the default procedure, whose result it returns.
u32 UiCtlInstanceDispatch(CUiCtl* object, const FrameMsg* msg, uptr value, uptr out);
// The object of the message's frame; a missing or empty instance record is a failed check.
CUiCtl* UiCtlInstanceGet(const FrameMsg* msg);
template <class T>
T* UiCtlInstanceGet(const FrameMsg* msg) {
    return static_cast<T*>(UiCtlInstanceGet(msg));
}

// The frame procedure of T. T may answer codes 4, 5 and 6 before any object exists with static
// OnClassQuery(FrameClassQuery*), OnRegistered() and OnUnregistered().
template <class T>
u32 UiCtlInstance(const FrameMsg* msg, uptr value, uptr out) {
    static_assert(std::is_base_of_v<CUiCtl, T>);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if constexpr (requires(FrameClassQuery* q) { T::OnClassQuery(q); })
                T::OnClassQuery(reinterpret_cast<FrameClassQuery*>(value));
            break;
        case FRAME_MSG_PROC_REGISTERED:
            if constexpr (requires { T::OnRegistered(); }) T::OnRegistered();
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            if constexpr (requires { T::OnUnregistered(); }) T::OnUnregistered();
            break;
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", "UiCtlInstance", 90);
            T* object = ::new (MemAlloc(sizeof(T), 0, "UiCtlInstance", 91)) T();
            object->frameId = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(static_cast<CUiCtl*>(object));
            break;
        }
        default:
            break;
    }
    if (!msg->instance || !*msg->instance) return 0;
    auto* object = reinterpret_cast<CUiCtl*>(*msg->instance);
    const u32 result = UiCtlInstanceDispatch(object, msg, value, out);
    if (msg->code == FRAME_MSG_DESTROY) {
        T* typed = static_cast<T*>(object);
        typed->T::~T();  // T itself is the type made on code 9
        MemFree(typed);
        *msg->instance = 0;
    }
    return result;
}

// ---- Placement container and frame queue ---------------------------------------------------------------
// An invisible frame that aligns its children to the screen edges it is nearest to; the frame queue is one
// whose children are shown one at a time across every queue of the interface, by the queue's priority and
// then by the order the children were queued in.

// Placement flags (y grows upward): neither of a pair centres on that axis.
enum : u32 {
    UI_PLACE_LEFT = 0x2,
    UI_PLACE_BOTTOM = 0x4,
    UI_PLACE_RIGHT = 0x8,
    UI_PLACE_TOP = 0x10,
};
enum : u32 {
    CTL_PLACE_ADD = 64,        // value: const UiPlacementChild*; out: u32* frame (optional)
    CTL_PLACE_REMOVE = 65,     // value: child id, which must exist
    CTL_PLACE_GET_CHILD = 66,  // value: child id; out: u32* frame
    CTL_FRAMEQUEUE_CLEAR = 67,
    CTL_FRAMEQUEUE_REMOVE = 68,     // value: child id
    CTL_FRAMEQUEUE_ADD = 69,        // value: const UiPlacementChild*; out: u32* frame (optional)
    CTL_FRAMEQUEUE_GET_CHILD = 71,  // value: child id; out: u32* frame
};
// Messages the queue sends its children.
enum : u32 {
    CTL_FRAMEQUEUE_SHOWN = 64,     // the child became the shown one
    CTL_FRAMEQUEUE_ASK_HIDE = 65,  // value: u32* preset to 1; left non-zero, the child is hidden
    CTL_FRAMEQUEUE_WAITING = 66,   // another child of the same queue was queued meanwhile
};
// Notifications a queue's child raises to its queue.
enum : u32 {
    UI_QUEUE_CHILD_DONE = 6,          // dequeue and hide
    UI_QUEUE_CHILD_DONE_VISIBLE = 7,  // dequeue, stay shown
    UI_QUEUE_CHILD_HIDE = 8,          // hide, stay queued and current
    UI_QUEUE_CHILD_AGAIN = 9,         // queue again at the end
    UI_QUEUE_CHILD_IS_CURRENT = 10,   // arg: u32* answer
    UI_QUEUE_CHILD_ANY_WAITING = 11,  // arg: u32* answer: a later sibling is queued
};
// A queue with this style destroys itself with its last child.
inline constexpr u32 UI_QUEUE_STYLE_SELF_DESTROY = 0x400;
// A child's user word while it is not queued.
inline constexpr uptr UI_QUEUE_NOT_QUEUED = 0xFFFFFFFFu;

struct UiPlacementChild {
    u32 style;
    u32 childId;
    FrameProc proc;
    uptr param;
};

// Flags of the parent edges a rectangle (position, size) lies nearest to within the parent's size; none
// on an axis where its centre is nearer the parent's centre than either edge.
u32 UiNearestEdgeFlags(const float position[2], const float size[2], const float parentSize[2]);
u32 UiPlacementContainerProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiPlacementAdd(u32 container, u32 style, u32 childId, FrameProc proc, uptr param);
u32 UiPlacementGetChild(u32 container, u32 childId);
// Create parameter: const i32* priority.
u32 UiFrameQueueProc(const FrameMsg* msg, uptr value, uptr out);
// The queued child shown now, 0 when none.
u32 UiFrameQueueGetCurrent();
// The next queue order number (never 0xFFFFFFFF).
u32 UiFrameQueueTakeNumber();
void UiFrameQueueSetCounterForTest(u32 counter);

// ---- Animated progress bars ----------------------------------------------------------------------------
// Skins of the progress bar (their base is CtlProgressProc). They draw on the bar's draw message and
// animate on the time step by changing colours and alphas only.
enum : u32 {
    CTL_PROGRESS_GLOW = 74,           // UiCtlProgressProc: a glow pulse of state 0 (74) or 1 (75)
    CTL_PROGRESS_SET_VARIANT = 76,    // UiCtlProgressProc; value: 0..3 a fill, 4 none
    CTL_PROGRESS_SET_FRAME_COLOR = 74,  // mission bar; value: const u32* 0xAARRGGBB, faded to
    CTL_PROGRESS_SET_FILL_COLOR = 75,   // mission bar; value: const u32*, faded to
    CTL_PROGRESS_SET_PIPS = 76,         // mission bar; value: pip count (i32), negative from the left
    CTL_PROGRESS_SET_OVERLAY1 = 74,     // status bar; value: 0 or not
    CTL_PROGRESS_SET_SECOND = 75,       // status bar; value: u32, drawn below the maximum
    CTL_PROGRESS_SET_OVERLAY2 = 77,     // status bar; value: 0 or not
    CTL_PROGRESS_SET_KIND = 78,         // status bar; value: 0..9
    CTL_PROGRESS_SET_SUBKIND = 79,      // status bar; value: 0..8
    CTL_PROGRESS_FLASH = 74,          // thin bar: flash white and settle
    CTL_PROGRESS_SET_COLOR = 75,      // thin bar; value: const u32* 0xAARRGGBB
};
inline constexpr u32 CTL_PROGRESS_VARIANT_NONE = 4;
// A strip's art: texture coordinates of the cell, its size in texels and the head's columns.
struct UiProgressArt {
    HandleRecord* material;
    float u0, v0, u1, v1;
    float cellWidth, cellHeight;
    float headStart, headEnd;
};
// The quads of a strip on the bar rectangle: an optional stretched first column filling the gap from
// the bar's left end, then the cell clipped to the bar.
struct UiProgressQuad {
    FrameRect rect;
    float u0, v0, u1, v1;
};
struct UiProgressStrip {
    float headLeft, headRight;
    u32 quadCount;  // 0 to 2
    UiProgressQuad quads[2];
};
// A strip's art from one art file of one cell; UiCtlProgressFreeArt gives both references back.
struct UiProgressArtFile {
    HandleRecord* list;
    UiProgressArt art;
};
UiProgressArtFile UiCtlProgressLoadArt(u32 file, float cellWidth, float cellHeight, float headStart, float headEnd);
// Art of a whole texture in a material of its own: the stage words go to the material's one layer, the
// texture flags to the file's texture. A tint (a named colour's record) recolours the texture.
struct UiProgressTextureWords {
    u32 blendOp;
    u32 stageFlags;
    u32 textureFlags;
};
UiProgressArtFile UiCtlProgressLoadTextureArt(u32 file, const UiProgressTextureWords& words, float cell,
                                              float headStart, float headEnd,
                                              const ConstColorRecord* tint = nullptr);
void UiCtlProgressFreeArt(UiProgressArtFile* art);
// A bar taller than wide is drawn lying in the turned rectangle; its models are then stood up again.
void UiCtlProgressTurnBackAll(const Array<HandleRecord*>& models);
// A nine-slice of the art file with square border cells over the rectangle, on the content layer; the
// model is the caller's reference.
HandleRecord* UiCtlProgressAddFrameArt(u32 frame, const FrameRect& rect, u32 file, float cell, u32 operation,
                                       u32 layer);
// The smooth step 3b^2 - 2b^3 of b = 1 - t / T, clamped to [0, 1]; 1 when T is not above 0.
float UiCtlProgressFade(float t, float T);
// Each byte floor(from + (to - from) * fade); `to` once no time is left and `from` at the start.
u32 UiCtlProgressFadeColor(u32 from, u32 to, float t, float T);
UiProgressStrip UiCtlProgressStripAt(const FrameRect& bar, float fraction, const UiProgressArt& art);
// One model (up to 8 vertices) of the art's material on model layer 6; the caller's reference.
HandleRecord* UiCtlProgressStripModel(const UiProgressStrip& strip, HandleRecord* material);
// The plain two-part bar of a bar without art, added to the content layer.
void UiCtlProgressDrawPlain(u32 frame, const FrameRect& bar, float fraction, u32 layer, HandleRecord** models);
// Pip cells: |count| cells of height `size` and width size * 10 / 16 from the bar's right end (count above
// 0) or left end, spaced by `gap` (three pip widths when 0); those outside the bar are left out. Writes at
// most `room` rectangles and returns how many.
u32 UiCtlProgressPips(const FrameRect& bar, i32 count, float size, float gap, FrameRect* out, u32 room);
// The art of a status bar's kind (0..9) and sub-kind (0..8); 18 is none.
u32 UiCtlProgressStatusArt(u32 kind, u32 subKind);
// One step of a critically damped spring: `offset` from the target (0) and its velocity, after `dt`
// seconds with the smoothing time `smoothing` (the thin bar's flash: 0.5 s).
void UiCtlProgressSpringStep(float* offset, float* velocity, float dt, float smoothing);
// The glow level of a pulse after `clock` seconds: up over 0.2 s, down over the next 1.0 s.
float UiCtlProgressGlowLevel(float clock);
u32 UiCtlProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlProgressMissionProc(const FrameMsg* msg, uptr value, uptr out);
// Status bar styles.
enum : u32 {
    UI_PROGRESS_STYLE_WIDE_LABEL = 0x2000,  // the label shows past the bar's ends
    UI_PROGRESS_STYLE_WIDE_FRAME = 0x4000,
    UI_PROGRESS_STYLE_FAINT = 0x8000,  // no fades, everything at alpha 60
};
u32 UiCtlProgressStatusProc(const FrameMsg* msg, uptr value, uptr out);
// The pip image list the mission and status bars share, made with its first user.
HandleRecord* UiCtlProgressPipsAcquire();
void UiCtlProgressPipsRelease();
// Adds the pip cells of a row to the content layer; the models go into `models` when given.
void UiCtlProgressDrawPips(u32 frame, const FrameRect& bar, i32 count, float size, u32 layer,
                           Array<HandleRecord*>* models);
u32 UiCtlProgressThinProc(const FrameMsg* msg, uptr value, uptr out);

// The skins' own object of a bar's frame, made on create and given back on destroy; layers of models
// grow by 4, as a bar keeps only a few models a layer.
template <class Bar>
Bar* UiCtlProgressBarOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Bar*>(*msg->instance) : nullptr;
}
template <class Bar>
Bar* UiCtlProgressBarNew(const FrameMsg* msg) {
    auto* b = ::new (MEM_ALLOC(sizeof(Bar), 0)) Bar();
    b->frame = msg->frameId;
    if constexpr (requires { b->models; })
        for (Array<HandleRecord*>& layer : b->models) layer.SetStep(4);
    *msg->instance = reinterpret_cast<uptr>(b);
    return b;
}
// `release` lets go of what the object holds before it is freed.
template <class Bar, class Release>
void UiCtlProgressBarDelete(const FrameMsg* msg, Release release) {
    Bar* b = UiCtlProgressBarOf<Bar>(msg);
    if (!b) return;
    release(b);
    b->~Bar();
    MemFree(b);
    *msg->instance = 0;
}

// ---- Tooltip frames ---------------------------------------------------------------------------------------
// The tooltip windows the frame system's tooltip mechanism creates: a fixed markup text, or a text that
// a tip object computes and refreshes on the UI messages it names. Both are skinned tooltip panels.
// A tooltip's width limit by style: 1024 narrow, 2048 wide, else the normal one.
enum : u32 {
    UI_TIP_STYLE_NARROW = 0x400,
    UI_TIP_STYLE_WIDE = 0x800,
};
inline constexpr float UI_TIP_WIDTH_NARROW = 200;
inline constexpr float UI_TIP_WIDTH_NORMAL = 400;
inline constexpr float UI_TIP_WIDTH_WIDE = 600;
// Style of the tooltip's text (child 0).
inline constexpr u32 UI_TIP_TEXT_STYLE = 0x280;

// Owned by the tooltip frame, which deletes it; the windows that make tooltips derive their own.
class UiTipObject {
public:
    virtual ~UiTipObject() = default;
    // The current coded text.
    virtual const char16_t* GetText() = 0;
    // Non-zero when the text must be fetched again.
    virtual u32 OnMessage(const FrameMsg* msg, uptr arg1, uptr arg2) = 0;
    // Appends the UI message codes the tooltip must receive.
    virtual void GetSubscriptions(Array<u32>* codes) = 0;
};
struct UiTipFactory {
    UiTipObject* (*make)(const UiTipFactory* self);  // a new object (operator new)
};
// Create parameters.
struct UiTipParam {
    const char16_t* text;  // coded, non-null
};
struct UiTipObjectParam {
    const UiTipFactory* factory;  // non-null, with a function
};
u32 UiTipProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiTipObjectProc(const FrameMsg* msg, uptr value, uptr out);
// The width a tooltip of this style wraps at.
float UiTipWidthLimit(u32 style);

// ---- Small controls -------------------------------------------------------------------------------------
// Drop menu: child 0 the menu button (made from the create parameter), child 1 the pop-up list while it is
// open. The parent fills the list when told (6) that it opened, and learns the chosen entry's value (7).
enum : u32 {
    CTL_DROPMENU_ADD = 64,           // value: const UiCtlDropMenuItem*
    CTL_DROPMENU_ADD_DISABLED = 65,  // value: const UiCtlDropMenuItem*
    CTL_DROPMENU_ADD_DIVIDER = 66,   // value: FrameProc or null; out: u32* frame (optional)
    CTL_DROPMENU_GET_BUTTON = 67,    // out: u32*
    CTL_DROPMENU_CLEAR = 68,
    CTL_DROPMENU_SET_BUTTON = 69,    // value: word handed to the button as its message 65
};
enum : u32 {
    UI_DROPMENU_NOTIFY_OPENED = 6,  // also after CTL_DROPMENU_CLEAR
    UI_DROPMENU_NOTIFY_CHOSEN = 7,  // argument: the entry's value
};
// Sent to the button when its list went (it shows itself released).
inline constexpr u32 UI_DROPMENU_BUTTON_CLOSED = 66;
// Style of the open list: a pop-up, top-level, as wide as its widest entry.
inline constexpr u32 UI_DROPMENU_LIST_STYLE = 0x1028;
struct UiCtlDropMenuParam {
    FrameProc buttonProc;
    uptr buttonParam;
};
struct UiCtlDropMenuItem {
    u32 value;
    FrameProc proc;  // null: UiCtlDropMenuEntryProc
    uptr param;      // the entry's create parameter; a UiCtlDropMenuEntryInfo* for the standard entry
};
struct UiCtlDropMenuEntryInfo {
    u32 value;
    FrameProc iconProc;  // null: no icon
    uptr iconParam;
    const char16_t* text;  // coded
};
u32 UiCtlDropMenuProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlDropMenuEntryProc(const FrameMsg* msg, uptr value, uptr out);
// Told to the entry's icon: value 1 while the entry is hovered and enabled.
inline constexpr u32 UI_DROPMENU_ICON_HOT = 64;

// Toggle box: a square the skin paints through parts; create parameter: const u32* fill colour or null.
enum : u32 {
    CTL_TOGGLE_SET_HIGHLIGHT = 64,  // value: 0 or 1
    CTL_TOGGLE_SET_FILL = 65,       // value: const u32*
    CTL_TOGGLE_SET_ON = 66,         // value: 0 or 1, not notified
};
enum : u32 {
    UI_TOGGLE_NOTIFY_OFF = 6,
    UI_TOGGLE_NOTIFY_ON = 7,
};
// Parts it asks its skin for (code 1, word1 the fill colour for the fill parts).
enum : u32 {
    UI_TOGGLE_PART_ON = 1,
    UI_TOGGLE_PART_OFF = 2,
    UI_TOGGLE_PART_HOT = 3,
    UI_TOGGLE_PART_FILL_ON = 4,
    UI_TOGGLE_PART_FILL_OFF = 5,
};
inline constexpr float UI_TOGGLE_LARGEST = 24;
u32 UiCtlToggleBoxProc(const FrameMsg* msg, uptr value, uptr out);

// Group header: an expand button and a title; create parameter: the coded title.
enum : u32 {
    CTL_GROUPHEADER_IS_OPEN = 64,    // out: u32*
    CTL_GROUPHEADER_GET_TITLE = 65,  // out: Array<char16_t>*
    CTL_GROUPHEADER_SET_OPEN = 66,   // value: 0 or 1, not notified
    CTL_GROUPHEADER_SET_TITLE = 67,  // value: coded string, non-null
};
enum : u32 {
    UI_GROUPHEADER_NOTIFY_OPEN = 6,   // argument: 1 open, 0 closed
    UI_GROUPHEADER_NOTIFY_TITLE = 7,  // argument: the title's own argument
};
u32 UiCtlGroupHeaderProc(const FrameMsg* msg, uptr value, uptr out);

// Divider: a bar, vertical with 4096, the thick art bar with 2048.
enum : u32 {
    UI_DIVIDER_STYLE_THIN_ART = 0x400,
    UI_DIVIDER_STYLE_BAR = 0x800,
    UI_DIVIDER_STYLE_VERTICAL = 0x1000,
};
u32 UiCtlDividerProc(const FrameMsg* msg, uptr value, uptr out);

// A text label that fades out while the mouse is over its watched sibling.
inline constexpr u32 CTL_TEXTSHY_SET_WATCHED = 72;  // value: the sibling's child id, -1 none
u32 UiCtlTextShyProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 CTL_BULLET_SET_ON = 68;  // value: 0 or 1
u32 UiCtlBulletProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlHeaderTextProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlSmallTextProc(const FrameMsg* msg, uptr value, uptr out);

// Stat row: a label at the left and a framed value at the right.
enum : u32 {
    CTL_STAT_SET_LABEL = 64,   // value: coded string, non-null
    CTL_STAT_SET_VALUE = 65,   // value: coded string, non-null
    CTL_STAT_SET_NUMBER = 66,  // value: i32
};
u32 UiCtlStatProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlStatValueProc(const FrameMsg* msg, uptr value, uptr out);

// Labelled edit box: the edit messages (64 to 75) go to the edit box, its notifications to the parent.
enum : u32 {
    CTL_LABELEDIT_GET_LABEL_SIZE = 76,   // out: float[2]
    CTL_LABELEDIT_SET_LABEL_COLOR = 77,  // value: const u32*
};
struct UiCtlLabelEditParam {
    u32 editStyle;
    const char16_t* label;  // coded
};
u32 UiCtlLabelEditProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Name entry -----------------------------------------------------------------------------------------
// The frame in which a character name, guild name or guild tag is typed: the scripts the home territory
// allows, the name checked as it is typed with the refused characters marked, the characters left, and one
// row per rule with a pass or fail icon. Create parameter: the name kind 0..2.
enum : u32 {
    CTL_NAMECREATOR_GET_NAME = 64,    // value: buffer capacity; out: char16_t* buffer
    CTL_NAMECREATOR_GET_LENGTH = 65,  // out: u32*
    CTL_NAMECREATOR_IS_VALID = 66,    // out: u32*, 1 when the last check found no fault
};
// Raised to the parent after each check the player caused.
inline constexpr u32 UI_NAMECREATOR_NOTIFY_CHECKED = 6;
u32 UiNameCreatorProc(const FrameMsg* msg, uptr value, uptr out);
// A rule row (child 5 + row of the name frame).
enum : u32 {
    CTL_NAMERULE_SET_SCRIPT = 64,  // value: script 0..4, 5 none
    CTL_NAMERULE_SET_PASS = 65,    // value: 0 or 1
};
struct UiNameRuleParam {
    u32 row;   // 0..5
    u32 kind;  // 0..2
};
u32 UiNameRuleProc(const FrameMsg* msg, uptr value, uptr out);
// The rows' icon list while the row procedure is registered.
HandleRecord* UiNameRuleIconsForTest();

// ---- Guild emblems -------------------------------------------------------------------------------------
// Emblem images composed once per description and shared by every control that shows it. A description is
// nine words: the caller's word (the cape colour), flags (1 no cape record, 2 full resolution, 4 overlay)
// and the seven words of the guild's cape record.
inline constexpr u32 UI_TABARD_WORDS = 9;
// The entry equal to the description, made when missing, with one more reference.
u32 UiTabardAcquire(const u32* desc);
// At the last reference the entry goes with its image and its id is reused first.
void UiTabardRelease(u32 id);
// An id not in use is a failed check for the three below.
const u32* UiTabardGetDesc(u32 id);
HandleRecord* UiTabardGetImage(u32 id);  // a new handle, or null before the first paint
void UiTabardSetImage(u32 id, HandleRecord* image);  // keeps its own handle; null is a failed check
u32 UiTabardBucketCountForTest();
// The quad of an emblem in a frame: centred, as large as fits at width : height = 1 : 2.
FrameRect UiTabardQuad(const FrameRect& frame);

struct GuildCape;
struct UiTabardRecord {
    u32 callerWord;
    const GuildCape* cape;  // null: no cape record
};
inline constexpr u32 CTL_TABARD_SET = 64;  // value: const UiTabardRecord*
// With style 1024 the control shows the own guild's emblem and follows it.
inline constexpr u32 UI_MSG_GUILD_CAPE_CHANGED = 0x100000DD;
// Styles: 1024 the own guild, 2048 full resolution, 4096 the overlay.
enum : u32 {
    UI_TABARD_STYLE_OWN_GUILD = 0x400,
    UI_TABARD_STYLE_FULL = 0x800,
    UI_TABARD_STYLE_OVERLAY = 0x1000,
};
// Create parameter: a const UiTabardRecord* or null.
u32 UiTabardProc(const FrameMsg* msg, uptr value, uptr out);

// ---- District choices -----------------------------------------------------------------------------------
// "None" of each field of a choice; outside values are read as these before they reach the tables.
inline constexpr u32 UI_MAP_NONE = 877;
inline constexpr i32 UI_TERRITORY_NONE = 7;
inline constexpr u32 UI_LANGUAGE_NONE = 18;
// Regions the district dialog offers: 0..4 the territories' regions, 5 international, 6 none.
inline constexpr u32 UI_REGION_COUNT = 6;
inline constexpr u32 UI_REGION_INTERNATIONAL = 5;
inline constexpr u32 UI_REGION_NONE = 6;
// Item kinds of a district list.
enum : u32 {
    UI_DISTRICT_ITEM_ANY = 0,     // a territory and language, any district
    UI_DISTRICT_ITEM_DIALOG = 1,  // decoded like 0, never made
    UI_DISTRICT_ITEM_OTHER = 2,   // opens the district dialog
    UI_DISTRICT_ITEM_ONE = 3,     // one district
};
struct UiDistrictChoice {
    u32 map;
    i32 territory;
    u32 language;  // district language
    i32 district;  // 0 any, -1 none
};
struct UiDistrictItem {
    u32 district;
    u32 kind;
    i32 language;
    i32 territory;
};
// district | kind << 12 | language << 16 | territory << 24; the district is capped at 4,095, and territory
// and language are signed bytes (read back by arithmetic shift).
u32 UiDistrictPackItem(i32 territory, u32 language, u32 kind, u32 district);
UiDistrictItem UiDistrictUnpackItem(u32 value);
// Territory 7 has region 6; outside 0..7 and -2 is a failed check.
u32 UiDistrictRegionOfTerritory(i32 territory);
// The territory of a region (0..5, else a failed check) and language; 7 when none.
i32 UiDistrictTerritoryOfRegion(u32 region, u32 language);
u32 UiDistrictRegionName(u32 region);  // text id
// The language shown for a territory and district language.
u32 UiDistrictShownLanguage(i32 territory, u32 language);
// The mission module's current values read with "none" for a map above 876, a territory outside 0..6 and
// -2 and a district language above 10.
UiDistrictChoice UiDistrictChoiceRead(u32 map, i32 territory, u32 districtLanguage, i32 district);
i32 UiDistrictReadTerritory(i32 territory);

// ---- District list and dialog ---------------------------------------------------------------------------
// The district list: where the player is and the other choices; a choice is told to the parent (6, the
// UiDistrictChoice*) or, in the game view (style 2048), broadcast as a travel request after a confirmation.
enum : u32 {
    UI_DISTRICT_STYLE_FULL_WIDTH = 0x400,
    UI_DISTRICT_STYLE_GAME = 0x800,
};
inline constexpr u32 CTL_DISTRICT_SET_CURRENT = 64;  // value: const UiDistrictChoice*
inline constexpr u32 UI_DISTRICT_NOTIFY_TRAVEL = 6;  // argument: const UiDistrictChoice*
u32 UiCtlDistrictProc(const FrameMsg* msg, uptr value, uptr out);
// The district dialog; with style 1024 its OK button reads "travel".
inline constexpr u32 CTL_DISTRICTDLG_SET = 64;  // value: const UiDistrictChoice*
enum : u32 {
    UI_DISTRICTDLG_NOTIFY_OK = 64,       // argument: const UiDistrictChoice*; the dialog then goes
    UI_DISTRICTDLG_NOTIFY_CANCEL = 65,   // the dialog then goes
    UI_DISTRICTDLG_NOTIFY_CHANGED = 66,  // argument: const UiDistrictChoice*
};
u32 UiCtlDistrictDlgProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Icon caches and icon image lists ----------------------------------------------------------------
// Windows show skills and items as 56 x 56 icons. Least-recently-used caches keep the icon textures so
// that scrolling lists do not reload them; each cache owns its textures and closes the one it evicts.
struct HandleRecord;
inline constexpr u32 UI_ICON_SIZE = 56;
// Bounds on the icon textures kept alive, per cache.
inline constexpr u32 UI_ICON_ITEM_CAPACITY = 54;
inline constexpr u32 UI_ICON_PVP_ITEM_CAPACITY = 54;
inline constexpr u32 UI_ICON_PVP_UPGRADE_CAPACITY = 54;
inline constexpr u32 UI_ICON_SKILL_CAPACITY = 64;
// Icons read from archive files: texture flags of every file icon.
inline constexpr u32 UI_ICON_TEXTURE_FLAGS = 80;
// The shared overlay image: 256 x 128, five 56 x 56 cells.
inline constexpr u32 UI_ICON_OVERLAY_FILE = 104946;
inline constexpr u32 UI_ICON_OVERLAY_CELLS = 5;
enum : u32 {
    UI_ICON_OVERLAY_FRAME = 0,
    UI_ICON_OVERLAY_EMPTY = 1,
    UI_ICON_OVERLAY_ELITE = 2,
    UI_ICON_OVERLAY_MARK_A = 3,
    UI_ICON_OVERLAY_MARK_B = 4,
};
// Shown for a locked skill; loaded on first use and kept for the run.
inline constexpr u32 UI_ICON_LOCKED_SKILL_FILE = 122685;
// UiIconSetSkill flags.
enum : u32 {
    UI_ICON_SKILL_TINT = 0x1,
    UI_ICON_SKILL_LOCKED = 0x4,
    UI_ICON_SKILL_MARK_A = 0x8,
    UI_ICON_SKILL_MARK_B = 0x10,
};
// UiIconImageListCreate flags.
inline constexpr u32 UI_ICON_LIST_SMALL_FRAME = 0x1;

// Keys: a plain key (non-zero) or a pair (a non-zero); the two kinds never share an entry.
class UiIconCache {
public:
    explicit UiIconCache(u32 capacity);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // A new texture the cache then owns. The base loads the archive file whose id is the key.
    virtual HandleRecord* CreateTexture(u32 key);
    // Only caches keyed by pairs define it; the base is a failed check.
    virtual HandleRecord* CreatePairTexture(u32 a, u32 b);

    // The cached texture (still the cache's), made on a miss; the entry becomes the most recent.
    HandleRecord* Get(u32 key);
    HandleRecord* GetPair(u32 a, u32 b);
    void Remove(u32 key);
    u32 Count() const;
    // The keys from least to most recently used (pairs as a << 32 | b, plain keys as the key).
    void KeysForTest(u64* out, u32 capacity, u32* count) const;

    struct Entry;
    void Clear();

private:
    HandleRecord* Lookup(u32 a, u32 b, bool pair);
    void Free(Entry* entry);

    u32 m_capacity;
    u32 m_inserted = 0;
    void* m_state;  // the hash table and the use list
};
void UiIconCacheClear(UiIconCache* cache);

// The program's four caches, made on first use.
UiIconCache* UiIconItemCache();
UiIconCache* UiIconPvpItemCache();
UiIconCache* UiIconPvpUpgradeCache();
UiIconCache* UiIconSkillCache();
// Empties all four (the interface's shut-down, before the graphics device goes).
void UiIconCachesClear();

// A new reference on the cached icon; the caller closes it. A zero id is a failed check.
HandleRecord* UiGetItemIcon(u32 itemId);
HandleRecord* UiGetPvpItemIcon(u32 templateIndex, u32 variant);
HandleRecord* UiGetPvpUpgradeIcon(u32 templateIndex);
// Drops the item's icon; the first form also tells every window (UI_MSG_ITEM_ICON_CHANGED).
void UiForgetItemIcon(u32 itemId);
void UiForgetItemIconQuiet(u32 itemId);

// The overlay list lives from its load to UiIconOverlaysRelease; a second load is a failed check.
void UiIconOverlaysLoad();
void UiIconOverlaysRelease();
HandleRecord* UiIconOverlays();
// A new list of `count` 56 x 56 cells (0 .. count - 1 handed out): picture row and frame row.
HandleRecord* UiIconImageListCreate(u32 count, u32 flags);
// Fills the cell with the skill's icon (skill 0 or an unknown id: the empty frame) and its marks.
void UiIconSetSkill(HandleRecord* list, u32 cell, u32 skill, u32 flags);
// Fills the cell with an image file's picture and the normal frame; the name must not be empty.
void UiIconSetFile(HandleRecord* list, u32 cell, const char16_t* fileName);

// What the cell writers did, for tests: a picture texture set (overlay cell unused), an overlay cell
// copied onto a layer, or the tint applied.
enum : u32 {
    UI_ICON_CALL_PICTURE = 0,
    UI_ICON_CALL_OVERLAY = 1,
    UI_ICON_CALL_TINT = 2,
};
struct UiIconCellCall {
    u32 kind;
    u32 cell;
    u32 file;  // the picture's archive file id (0 for a named file and the tint)
    u32 overlayCell;
    u32 x;
    u32 y;
    u32 layer;  // the copy's flags word: 2 frame row, 3 combined onto it
};
void UiIconTakeCallsForTest(UiIconCellCall* out, u32 capacity, u32* count);

// ---- Page flow of wizard-like screens ----------------------------------------------------------------
// The current page and, per page, where "back" and "next" lead (-1: nowhere).
inline constexpr i32 UI_PAGE_NONE = -1;
struct UiInterfaceStatePage {
    i32 back;
    i32 next;
};
struct UiInterfaceState {
    i32 current = UI_PAGE_NONE;
    Array<UiInterfaceStatePage> pages{8};
    u32 count = 0;
};
void UiInterfaceStateInit(UiInterfaceState* s, u32 count);
void UiInterfaceStateInitAt(UiInterfaceState* s, u32 count, i32 current);
void UiInterfaceStateClearLinks(UiInterfaceState* s);
i32 UiInterfaceStateGetBack(const UiInterfaceState* s);
i32 UiInterfaceStateGetNext(const UiInterfaceState* s);
i32 UiInterfaceStateGetBackOf(const UiInterfaceState* s, i32 page);
i32 UiInterfaceStateGetNextOf(const UiInterfaceState* s, i32 page);
void UiInterfaceStateSetBack(UiInterfaceState* s, i32 target);
// The page must be valid and the target another page (or -1).
void UiInterfaceStateSetBackOf(UiInterfaceState* s, i32 page, i32 target);
void UiInterfaceStateSetNextOf(UiInterfaceState* s, i32 page, i32 target);
void UiInterfaceStateSetCurrent(UiInterfaceState* s, i32 page);
// The page now current.
i32 UiInterfaceStateGoNext(UiInterfaceState* s);
i32 UiInterfaceStateGoBack(UiInterfaceState* s);
// 0 when the page is already current; else the page is entered between the current one and its next.
u32 UiInterfaceStateJump(UiInterfaceState* s, i32 page);
// Compared unsigned: -1 is never valid.
bool UiInterfaceStateIsValid(const UiInterfaceState* s, i32 page);

// ---- Account features of the reward vendors ------------------------------------------------------------
// Five kinds; kinds 3 and 4 each gather two server feature ids.
inline constexpr u32 UI_ACCOUNT_FEATURE_KINDS = 5;
inline constexpr u32 UI_ACCOUNT_FEATURE_NONE = 5;  // the kind of an id of no kind
u32 UiGetAccountFeatureBase(u32 kind);   // text id of the kind's name
u32 UiGetAccountFeatureCount(u32 kind);  // the remaining quantity
u32 UiGetAccountFeatureKind(u32 featureId);

// ---- Character previews --------------------------------------------------------------------------------
// The creation screen and the equipment doll share two directional preview lights in one zone, counted
// by reference, and put equipment on a composite with the weapon stance that matches the held item.
using HGrModel = HandleRecord*;
inline constexpr u32 UI_CHAR_SLOTS = 9;  // 0 main hand, 1 off hand
enum : u32 {
    UI_CHAR_HIDE_SLOT_4 = 0x1,
    UI_CHAR_STANCE_BLEND = 0x2,  // blend flags 18 instead of 16
    UI_CHAR_HIDE_SLOT_7 = 0x4,
    UI_CHAR_HIDE_SLOT_8 = 0x8,
};
inline constexpr u32 UI_CHAR_TWO_HANDED = 0x200000;  // item description flag
inline constexpr u32 UI_CHAR_STANCE_CHARS = 12;      // 7 letters and 5 zero characters per row
void UiCharModelLightsAddRef();
void UiCharModelLightsApply(u32 count, const HGrModel* models);
void UiCharModelLightsRelease();
HandleRecord* UiCharModelLightForTest(u32 index);  // null without a reference
HandleRecord* UiCharModelLightZoneForTest();
// The items (9 ids), their dye words (9, or null) and the slot to set; items the item module does not
// know empty their slot.
void UiCharModelSetEquipSlot(HandleRecord* composite, HandleRecord* model, const u32* itemIds, const u32* dyes,
                             u32 slot, u32 flags);
void UiCharModelPlayStance(HandleRecord* model, u32 itemId, u32 flags);
// The stance letters of an item type, and the sequence id of a stance letter (0: the zero character).
const char* UiCharModelStanceRow(u32 itemType);
u32 UiCharModelStanceId(char letter);

// ---- Skins and decorated frames --------------------------------------------------------------------------
// The slider's skin: track and thumb art by enabled state; metrics {16, 32, 32}.
u32 UiCtlSliderProc(const FrameMsg* msg, uptr value, uptr out);
// The auto-complete edit's skin: the edit-box art, skinned rows and a panel behind the pop-up.
u32 UiCtlAutoCompleteProc(const FrameMsg* msg, uptr value, uptr out);
// The pop-up's panel: insets {4, 4, 4, 2} (left, bottom, right, top), top and bottom exchanged when the
// pop-up opened upwards (its centre above its parent's).
u32 UiCtlAutoCompletePopupProc(const FrameMsg* msg, uptr value, uptr out);
// A skinned button (child 0) inside a panel border; create parameter: const char16_t* const*, the coded
// label. Codes from 64 go to the button; the mouse passes through while disabled.
inline constexpr u32 UI_PANELBTN_CHILD = 0;
u32 UiCtlPanelBtnProc(const FrameMsg* msg, uptr value, uptr out);
// The animated selection highlight: a border over the frame whose art scrolls sideways, half its texture a
// second (a fifth with UI_ANIMSEL_STYLE_SLOW), on content layer 9.
inline constexpr u32 UI_ANIMSEL_STYLE_SLOW = 1024;
inline constexpr u32 UI_ANIMSEL_TEXTURE = 122683;  // the shell's selected-frame art
inline constexpr u32 UI_ANIMSEL_MODEL_FOR_TEST = 64;  // out: HandleRecord**, the highlight's model
u32 UiCtlAnimSelectionProc(const FrameMsg* msg, uptr value, uptr out);
// The inventory bags' panel: a 20-unit title strip at the top.
u32 UiCtlTitledPanelProc(const FrameMsg* msg, uptr value, uptr out);
// The re-authentication prompt: a button (child 0, text 485) over a text (child 1, text 484); the button
// disables itself on a click and opens the login prompt (child 2), which enables it again when it raises 6.
enum : u32 {
    UI_REAUTH_BUTTON = 0,
    UI_REAUTH_TEXT = 1,
    UI_REAUTH_PROMPT = 2,
};
u32 UiReauthProc(const FrameMsg* msg, uptr value, uptr out);
// A map's picture (child 0) with an optional caption (child 1, text 691); create parameter: const u32*, the
// map id (877: none). Style 1024: no background; 2048: no caption. The picture file is asked of the
// content download at once; a map without one shows magenta.
inline constexpr u32 CTL_MAPIMAGE_SET = 64;  // value: the map id; above 876: no picture
inline constexpr u32 UI_MAP_DEFAULT_PICTURE = 164483;  // map 0's
u32 UiCtlMapImageProc(const FrameMsg* msg, uptr value, uptr out);
