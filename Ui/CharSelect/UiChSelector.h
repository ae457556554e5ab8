// The character selector, child 21 "Selector" of the character select screen: one card of a card
// carousel per slot of the screen's list, in list order. A character's card shows a live portrait
// (its figure rendered each drawn frame into a small render target over a background picked by the
// map where it last stood); an empty slot's card shows the empty-slot art. The selector turns the
// carousel's choice into notification 7 naming the character and paints a backdrop band along the
// bottom of its frame. Everything runs in the interface's task.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Session/GcApi.h"
#include "Ui/CharSelect/UiChModel.h"

struct FrameMsg;

u32 UiChSelectorProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Control messages (from the screen) ---------------------------------------------------------
enum : u32 {
    UI_CH_SELECTOR_ADD = 64,            // const CharSelectorEntry*
    UI_CH_SELECTOR_CLEAR = 65,          // every card goes
    UI_CH_SELECTOR_SELECT = 66,         // const char16_t* name or null; no notification
    UI_CH_SELECTOR_GET_SELECTION = 67,  // out i32* (-1 none)
    UI_CH_SELECTOR_DROP = 68,           // const char16_t* name: the card keeps its place, empty
    UI_CH_SELECTOR_RENAME = 69,         // const UiChRenameNames*
};

// Message 64: a card of a character (entry and figure) or of an empty slot (both null). The entry
// is valid only during the call: the selector copies it and takes its own figure reference.
struct CharSelectorEntry {
    const GcCharacterEntry* entry;
    HUiChModel model;
};

// Message 69, and what the rename dialogs report with their notification 6.
struct UiChRenameNames {
    char16_t oldName[GC_CHARACTER_NAME_UNITS];
    char16_t newName[GC_CHARACTER_NAME_UNITS];
};

// ---- Notification to the parent ----------------------------------------------------------------------
inline constexpr u32 UI_CH_SELECTOR_NOTIFY_CHOSEN = 7;  // arg: const CharSelectorChosen*
struct CharSelectorChosen {
    const char16_t* name;  // the chosen card's character, null for an empty slot; valid during the call
    u32 activated;
    u32 index;
};

// ---- Art, sizes and the portrait camera ---------------------------------------------------------------
inline constexpr u32 UI_CH_SELECTOR_CAROUSEL = 0;         // the carousel's child id
inline constexpr u32 UI_CH_SELECTOR_EMPTY_FILE = 164398;  // the empty-slot picture
inline constexpr u32 UI_CH_SELECTOR_BAND_FILE = 200570;   // the backdrop band
inline constexpr u32 UI_CH_SELECTOR_BACKGROUNDS = 26;
inline constexpr u32 UI_CH_SELECTOR_DEFAULT_BACKGROUND = 7;  // 164404
// Map ids above this one keep the default background.
inline constexpr u32 UI_CH_SELECTOR_LAST_MAP = 876;
// The carousel shows eight cards at most, so eight render targets serve every portrait in view.
inline constexpr u32 UI_CH_SELECTOR_RING = 8;
inline constexpr u32 UI_CH_SELECTOR_TARGET_SIZE = 128;
// Device setting 18's bit that says the device renders to textures.
inline constexpr u32 UI_CH_SELECTOR_RENDER_TARGETS = 0x10000;
inline constexpr u32 UI_CH_SELECTOR_LINK = 39456;  // the figure's head link
inline constexpr float UI_CH_SELECTOR_EYE_OFFSET[3] = {0, 77.07708f, 27.72773f};
inline constexpr float UI_CH_SELECTOR_NO_LINK[3] = {0, 0, -60};
inline constexpr float UI_CH_SELECTOR_FIELD_OF_VIEW = 0.21055f;  // radians, across a square
inline constexpr float UI_CH_SELECTOR_FAR = 1000;
inline constexpr float UI_CH_SELECTOR_BAND_HEIGHT = 256;

// The background texture file of a background index (26 and above fall back to 164400).
u32 UiChSelectorBackgroundFile(u32 index);
// A map's word 2 as a background index: above 26 it is 7.
u32 UiChSelectorBackgroundForMapWord(u32 word);
// The background index of an entry: 7 unless its summary decodes and its last map is at most 876,
// then that map's word 2 (above 26 taken as 7).
u32 UiChSelectorBackgroundIndex(const GcCharacterEntry* entry);

// ---- What the tests read ---------------------------------------------------------------------------------
struct UiChSelectorState {
    u32 portraitsAvailable;
    u32 ringCursor;
    u32 cardCount;  // portrait cards and empty places
    HandleRecord* emptyMaterial;
    HandleRecord* ringTargets[UI_CH_SELECTOR_RING];
    HandleRecord* ringMaterials[UI_CH_SELECTOR_RING];
    HandleRecord* bandModel;   // null until painted
    float bandVertices[8][5];  // x, y, z, u, v of the last band
};
struct UiChSelectorCardState {
    bool portrait;  // false for an empty place
    char16_t name[GC_CHARACTER_NAME_UNITS];
    u32 backgroundFile;
    HUiChModel model;          // no reference taken
    HandleRecord* background;  // the background quad model
};
void UiChSelectorGetState(u32 frame, UiChSelectorState* out);
void UiChSelectorGetCardState(u32 frame, u32 index, UiChSelectorCardState* out);
