// Character creation: the window that leads the player through six steps to a new character, the
// creation state its steps share, and the step controls. The character being built is the player's
// agent on the game server: profession and equipment colour changes are sent as the player picks
// them (throttled, one unanswered change at a time) and the final request carries the name and the
// packed appearance word. Everything runs in the interface's task; the state lives with the window.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;
struct HandleRecord;
struct ItemCliItemInfo;

// ---- Limits ------------------------------------------------------------------------------------------
inline constexpr u32 CR_GROUPS = 3;       // chapter groups: the chapter minus 1
inline constexpr u32 CR_PROFESSIONS = 11;  // 0 is a place holder
inline constexpr u32 CR_WORDS = CR_GROUPS * 2 * CR_PROFESSIONS;
inline constexpr u32 CR_SLOTS = 9;  // creation slots; 7 and 8 have no equipment slot
inline constexpr u32 CR_SLOT_NONE = 0xFFFFFFFFu;
inline constexpr u32 CR_PROFESSION_NONE = 11;
inline constexpr u32 CR_STEP_NONE = 6;
inline constexpr u32 CR_STEPS = 6;
inline constexpr u32 CR_NAME_CHARS = 20;
inline constexpr u32 CR_REPLY_DATA = 64;
// A profession change waits this long after the last one; slot colours wait longer, as each dresses
// the figure again.
inline constexpr u32 CR_PROFESSION_DELAY_MS = 50;
inline constexpr u32 CR_SLOT_DELAY_MS = 500;

enum : u32 {
    CR_STEP_CHAPTER = 0,
    CR_STEP_PROFESSION = 1,
    CR_STEP_SEX = 2,
    CR_STEP_APPEARANCE = 3,
    CR_STEP_BODY = 4,
    CR_STEP_NAME = 5,
};

// Appearance fields.
enum : u32 {
    CR_FIELD_FACE = 0,
    CR_FIELD_HAIR_COLOUR = 1,
    CR_FIELD_HAIR_STYLE = 2,
    CR_FIELD_PROFESSION = 3,
    CR_FIELD_GROUP = 4,
    CR_FIELD_HEIGHT = 5,
    CR_FIELD_SEX = 6,
    CR_FIELD_SKIN_COLOUR = 7,
};

// State flags.
enum : u32 {
    CR_FLAG_SHOW_HEAD = 0x1,
    CR_FLAG_PVP = 0x2,
};

// ---- UI messages ----------------------------------------------------------------------------------------
// Broadcast by the creation state. They share their codes with the store's messages: the store and
// character creation never live at the same time.
enum : u32 {
    CR_MSG_FIELD_CHANGED = 0x20000000,  // value: field
    CR_MSG_SEX_CHANGED = 0x20000001,
    CR_MSG_CHAPTER_CHANGED = 0x20000002,  // value: chapter
    CR_MSG_READY_CHANGED = 0x20000003,
    CR_MSG_SLOT_CHANGED = 0x20000004,  // value: creation slot
    CR_MSG_SHOW_HEAD_CHANGED = 0x20000005,
    CR_MSG_PROFESSION_CHANGED = 0x20000006,
    CR_MSG_STEP_CHANGED = 0x20000008,
};

// ---- The creation state ----------------------------------------------------------------------------------
struct CrContext {
    u32 words[CR_WORDS];  // group x 22 + sex x 11 + profession
    bool nameAcceptable;
    bool submitted;  // freezes all sending
    bool busy;       // a change sent to the server is not yet answered
    u32 flags;
    u32 group;
    u32 sceneFrame;
    u32 sex;
    u32 step;
    u32 slotItems[CR_SLOTS];
    u32 slotColours[CR_SLOTS];
    u32 slotsAwaiting;
    u32 slotsPending;
    u32 lastSlotTime;
    u32 chapter;
    u32 profession;
    u32 lastProfessionTime;
    u32 pendingProfession;
};

// What the state asks of the game connection, the clock and the item module; tests stand in.
struct CrServices {
    void (*sendProfession)(u32 chapter, u32 profession);  // game message 99
    void (*sendColour)(u32 equipSlot, u32 colour);        // game message 135
    void (*sendCreate)(const char16_t* name, u32 word, u32 zero);  // game message 142
    u32 (*now)();
    u32 (*playerAgent)();
    bool (*itemExists)(u32 item);
    u32 (*itemEquipSlot)(u32 item);
    u32 (*equippedItem)(u32 equipSlot);  // 0 without an own inventory
    u32 (*partCount)(u32 list, u32 group, u32 profession);  // composite parts of a kind
};
// Null restores the landed modules.
void CrSetServicesForTest(const CrServices* services);
const CrServices& CrGetServices();

void CrContextInit(CrContext* c, u32 sceneFrame);
u32 CrRandomAppearance(u32 group, u32 profession, u32 sex);
u32 CrRandomSlotColour();
u32 CrFieldValueFromIndex(u32 field, u32 index, u32 group, u32 sex, u32 profession);
u32 CrFieldIndexFromValue(u32 field, u32 value, u32 group, u32 sex, u32 profession);
u32 CrFieldChoiceCount(u32 field, u32 group, u32 sex, u32 profession);
u32 CrSlotToEquipSlot(u32 slot);  // CR_SLOT_NONE for 7 and 8
u32 CrEquipSlotToSlot(u32 equipSlot);

u32 CrGetStep(const CrContext* c);
void CrSetStep(CrContext* c, u32 step);
u32 CrGetChapter(const CrContext* c);
void CrSetChapter(CrContext* c, u32 chapter);
u32 CrGetChapterGroup(const CrContext* c);
bool CrIsProfessionAvailable(const CrContext* c, u32 profession);
u32 CrGetProfession(const CrContext* c);
void CrRequestProfession(CrContext* c, u32 profession);
void CrQueueProfession(CrContext* c, u32 profession);
void CrApplyProfession(CrContext* c, u32 profession);
void CrConfirmProfession(CrContext* c, u32 profession);
void CrPlayProfessionMusic(const CrContext* c);
u32 CrProfessionMusic(u32 profession);
u32 CrGetSex(const CrContext* c);
void CrSetSex(CrContext* c, u32 sex);
u32 CrGetWord(const CrContext* c);
u32 CrGetWordForSex(const CrContext* c, u32 sex);
u32 CrGetAppearanceField(const CrContext* c, u32 field);
void CrSetAppearanceField(CrContext* c, u32 field, u32 index);
bool CrIsPvp(const CrContext* c);
void CrSetFlags(CrContext* c, u32 mask);
void CrClearFlags(CrContext* c, u32 mask);
bool CrTestFlags(const CrContext* c, u32 mask);
u32 CrGetSlotColour(const CrContext* c, u32 slot);
void CrSetSlotColour(CrContext* c, u32 slot, u32 colour);
u32 CrGetSlotItem(const CrContext* c, u32 slot);
bool CrIsSlotBusy(const CrContext* c, u32 slot);
void CrSetNameAcceptable(CrContext* c, bool acceptable);
bool CrIsReady(const CrContext* c);
void CrQueueSlot(CrContext* c, u32 slot);
void CrSendSlot(CrContext* c, u32 slot);
void CrOnItemEquipped(CrContext* c, u32 item);
void CrOnItemRemoved(CrContext* c, u32 item);
void CrPump(CrContext* c);
// Accepts a profession from the server: false (with a level-2 line, busy cleared) outside 1..10.
bool CrOnServerProfession(CrContext* c, u32 profession);

// ---- The window ------------------------------------------------------------------------------------------
// Create parameter: two pointer-sized words {PvP-only flag, scene frame}.
u32 CharCreateProc(const FrameMsg* msg, uptr value, uptr out);

// Children of the window, in step-table order, then its dialogs.
enum : u32 {
    CR_CHILD_APPEARANCE = 0,
    CR_CHILD_BODY_SCALE = 1,
    CR_CHILD_CAMERA_HELP = 2,
    CR_CHILD_CHAPTER = 3,
    CR_CHILD_DOLL = 4,
    CR_CHILD_ITEM_COLOR = 5,
    CR_CHILD_NAME = 6,
    CR_CHILD_PROFESSION = 7,
    CR_CHILD_SEX = 8,
    CR_CHILD_STATE = 9,
    CR_CHILD_CANCEL = 10,
    CR_CHILD_CREATE = 11,
    CR_CHILD_NEXT = 12,
    CR_CHILD_PREV = 13,
    CR_CHILD_TITLE = 14,
    CR_CHILD_TABLE_ROWS = 15,
    CR_CHILD_WAIT = 16,
    CR_CHILD_CREATE_ERROR = 17,
    CR_CHILD_ACCOUNT_ERROR = 18,
};
// Notifications to the parent.
enum : u32 {
    CR_NOTIFY_BACK_TO_LOGIN = 6,
    CR_NOTIFY_CANCELLED = 7,
    CR_NOTIFY_CREATED = 8,  // arg: const CrNewCharacter*
};
// Window flags.
enum : u32 {
    CR_WINDOW_CANCELLED = 0x1,
    CR_WINDOW_AWAITING_ACCOUNT = 0x2,
};
// The new-character record (128 bytes in its wire form; a copy of the creation reply).
struct CrNewCharacter {
    u32 words[4];
    char16_t name[CR_NAME_CHARS];
    u32 mapWord;
    u32 count;  // at most CR_REPLY_DATA
    u8 data[CR_REPLY_DATA];
};
static_assert(sizeof(CrNewCharacter) == 128);

// The window's state for tests (null for a frame that is not a creation window).
CrContext* CharCreateGetContext(u32 window);
u32 CharCreateGetFlags(u32 window);
const CrNewCharacter* CharCreateGetReply(u32 window);
void CharCreateSetEnabled(u32 window, bool on);
// The form and title text of a step.
const char16_t* CharCreateStepForm(u32 step);
u32 CharCreateStepTitle(u32 step);
// The new SlotOrder string: `order` with (slot + 1) inserted at the new name's place among the sorted
// names; `out` holds at least count + 2 units.
void CrInsertSlotOrder(const char16_t* order, const char16_t* const* sortedNames, u32 count,
                       const char16_t* newName, u32 slot, char16_t* out, u32 outUnits);

// ---- Step controls ---------------------------------------------------------------------------------------
// Each takes the CrContext as create parameter.
u32 CrStateRowProc(const FrameMsg* msg, uptr value, uptr out);
// A click on step button `index` of the row: its notification's argument, the mouse record.
void CrStateRowClick(u32 row, u32 index, uptr arg);
u32 CrStateButtonProc(const FrameMsg* msg, uptr value, uptr out);  // param: const u32[2] {index, step}
u32 CrCameraHelpProc(const FrameMsg* msg, uptr value, uptr out);
u32 CrNameProc(const FrameMsg* msg, uptr value, uptr out);
u32 CrChapterProc(const FrameMsg* msg, uptr value, uptr out);
u32 CrProfessionProc(const FrameMsg* msg, uptr value, uptr out);
u32 CrSexProc(const FrameMsg* msg, uptr value, uptr out);

// Control messages.
enum : u32 {
    CR_STATE_BUTTON_SET_STEP = 64,  // value: the current step
    CR_NAME_GET = 64,               // value: capacity; out: char16_t* buffer
};
// Step row: the scene state of a step given whether the appearance step was reached.
u32 CrSceneStateForStep(u32 step, bool appearanceReached);
inline constexpr u32 CR_STEP_LABELS[CR_STEPS] = {348, 349, 351, 346, 347, 350};
// Profession step: child 2 (the separate name label) shows for these text languages.
bool CrProfessionShowsName(i32 language);
// Profession step's card list, for tests: the professions shown in card order.
u32 CrProfessionCards(u32 frame, u32* out, u32 capacity);
// Sex step, for tests: its render targets' materials (null without) and the device reset count seen.
struct CrSexState {
    bool renders;
    void* targets[2];
    void* targetMaterials[2];
    void* pictureMaterials[2];
    u32 resetCount;
};
bool CrSexGetState(u32 frame, CrSexState* out);
// The sex step's preview camera around a figure's standing point (null: the origin): a perspective
// view of the 256 x 512 target.
struct CrSexCamera {
    float eye[3];
    float target[3];
    float up[3];
    float fieldOfView;  // radians
    float farPlane;
    float aspect;
};
void CrSexPreviewCamera(const float* link, CrSexCamera* out);

// ---- Appearance pickers ----------------------------------------------------------------------------------
// The group of four pickers (face, hair style, hair colour, skin colour); create parameter: the CrContext.
u32 CrAppearanceProc(const FrameMsg* msg, uptr value, uptr out);
// A picker; create parameter: const CrPickParam*.
struct CrPickParam {
    CrContext* c;
    u32 field;
    u32 viewKind;
};
u32 CrAppearancePickProc(const FrameMsg* msg, uptr value, uptr out);
// A head of a picker, over the doll; create parameter: const CrPickCellParam*.
struct CrPickCellParam {
    CrContext* c;
    u32 field;
    u32 index;
};
u32 CrAppearanceCellProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on a text label: a picture behind it.
u32 CrLabelBackdropProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 CR_PICK_CELLS = 16;
enum : u32 {
    CR_PICK_BACKGROUND = 0,
    CR_PICK_LABEL = 1,
    CR_PICK_SELECTION = 2,
    CR_PICK_FIRST_CELL = 3,
};
// Control messages of the pickers and their heads.
enum : u32 {
    CR_PICK_SET_ACTIVE = 64,  // value: active flag
    CR_CELL_SET_SELECTED = 78,  // value: selected flag
    CR_CELL_FADE = 79,          // value: const CrCellFade*
};
struct CrCellFade {
    float from;
    float to;
    float duration;
};
// Doll messages the heads use.
enum : u32 {
    CR_DOLL_PHASE = 64,     // value: const float* seconds
    CR_DOLL_WORD = 65,      // value: appearance word
    CR_DOLL_ZOOM = 67,      // value: i32
    CR_DOLL_CAMERA = 71,    // value: const u32[3]
    CR_DOLL_OPACITY = 72,   // value: const float*
    CR_DOLL_VIEW = 76,      // value: const u32[2]
};
// Picker geometry: the place of head `index` in a picker `height` high, and a picker's size.
void CrPickCellPlace(u32 index, float height, float out[2]);
void CrPickSize(u32 count, float out[2]);
// The choice an arrow key (28..31) leads to from `current` among `count`; -1 for any other key or
// no choices. A current choice outside the list counts as 0.
i32 CrPickKeyMove(u32 key, u32 current, u32 count);
// The word a head shows: the current word with the picker's field set to the head's choice and the
// height at its extreme.
u32 CrPickPreviewWord(const CrContext* c, u32 field, u32 index);
// The choice count of a field for the current character, at most 16.
u32 CrPickChoiceCount(const CrContext* c, u32 field);
// For tests: the picker's state.
struct CrPickState {
    bool active;
    bool refillNeeded;
    bool refreshNeeded;
    u32 step;
    u32 filled;
};
bool CrPickGetState(u32 picker, CrPickState* out);

// ---- Height slider ---------------------------------------------------------------------------------------
// Beside the preview character, from its head to its feet; create parameter: the CrContext.
u32 CrBodyScaleProc(const FrameMsg* msg, uptr value, uptr out);
u32 CrBodyScaleSliderProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    CR_BODY_LABEL = 0,
    CR_BODY_SLIDER = 1,
    CR_BODY_MARKER = 2,
};
// The height frame's control message: the slider hands it a new reference to its marker strip (the
// old one is closed).
inline constexpr u32 CR_BODY_SET_MARKER = 65;  // value: HandleRecord*
inline constexpr i32 CR_HEIGHT_MIN = -8, CR_HEIGHT_MAX = 7;
// The height field as the slider shows it: its four bits sign-extended.
i32 CrHeightSliderValue(const CrContext* c);
// For tests: the cached character extent {top, bottom}, and the marker strip the frame sways.
bool CrBodyScaleGetExtent(u32 frame, float out[2]);
struct CrBodyScaleMarker {
    HandleRecord* model;  // null before the slider painted its strip
    float time;           // seconds of drawn frames
};
bool CrBodyScaleGetMarker(u32 frame, CrBodyScaleMarker* out);
// The slider's track metrics: the track picture's two sizes and half the screen's width.
struct CtlSliderMetrics;
void CrBodyScaleSliderMetrics(u32 slider, CtlSliderMetrics* out);

// ---- Equipment colours -----------------------------------------------------------------------------------
// Five pickers (head, torso, legs, hands, feet) with their labels; create parameter: the CrContext.
u32 CrItemColorProc(const FrameMsg* msg, uptr value, uptr out);
// One picker; create parameter: its creation slot (0..4).
u32 CrItemColorPickProc(const FrameMsg* msg, uptr value, uptr out);
inline constexpr u32 CR_COLOUR_PICKERS = 5;
enum : u32 {
    CR_COLOUR_SHOW_HEAD = 0,
    CR_COLOUR_ITEM_ICON = 1,
    CR_COLOUR_COLORS = 2,
};
enum : u32 {
    CR_COLOUR_SET_COLOUR = 64,  // value: colour
    CR_COLOUR_SET_ITEM = 65,    // value: item id
    CR_COLOUR_REPAINT = 66,
};
// The profession word of an item, as far as the item module knows it complete (0 otherwise); tests
// stand in.
void CrSetItemProfessionForTest(u32 (*lookup)(u32 item));
// For tests: the form a picker or the group applied last.
const char16_t* CrItemColorFormForTest(u32 frame);

// ---- The preview character's dressing --------------------------------------------------------------------
// Keeps the scene's creation character dressed as the state says, waiting for item files still
// downloading; create parameter: the CrContext.
u32 CrAppearanceDollProc(const FrameMsg* msg, uptr value, uptr out);
// What the doll asks of the file layer, the download and the item module; tests stand in.
struct CrFileServices {
    void (*request)(u32 fileId);             // an urgent download
    HandleRecord* (*open)(u32 fileId);       // null when absent
    u32 (*size)(HandleRecord* file);
    void (*close)(HandleRecord* file);
    const ItemCliItemInfo* (*itemInfo)(u32 item);  // null for an unknown item
    void (*compositeFiles)(u32 fileId, u32** files, u32* count);  // the part files, in order
    bool (*awaitingAccount)();
    void (*setEditBudget)(bool on);
};
void CrSetFileServicesForTest(const CrFileServices* services);  // null restores the landed ones
const CrFileServices& CrLandedFileServices();
// Whether a file is in the archive with data: asks for its download the first time it is missing.
bool CrFileReady(u32 fileId, bool close);
bool CrItemFilesReady(u32 item);
// The readiness table, for tests: records and buckets; freeing it closes every handle.
u32 CrFileTableCount();
u32 CrFileTableBuckets();
void CrFileTableFree();
// For tests: the doll's waiting set (bit per equipment slot).
u32 CrDollWaiting(u32 doll);
// The download indicator, child 0 of the doll: a text and one icon per equipment slot waiting for
// its item's files. Messages: add and remove an equipment slot's icon.
u32 CrDownloadProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    CR_DOWNLOAD_ADD = 64,     // value: equipment slot
    CR_DOWNLOAD_REMOVE = 65,  // value: equipment slot
};
