// The seam between the input-method core and whatever input-method framework the platform has.
// A framework (or a test double) fills one table of callbacks and installs it before ImeStartup;
// without one (headless) the language mode is 0, nothing is in charge and every operation of the
// core is a no-op. Strings handed over stay owned by the framework until its next callback returns.
#pragma once
#include "Base/rtl/Types.h"

struct PlatWindow;
struct PlatMsg;

// A composition string as the framework reports it. Positions are relative to the composition.
struct ImePlatComposition {
    const char16_t* text;
    u32 length;            // characters (the core cuts at 255)
    u32 cursor;            // caret inside the composition
    const u8* attributes;  // per character, or null
    u32 attributeCount;
    const u32* clauseBounds;  // clause boundaries (first 0, last = length), or null
    u32 clauseBoundCount;
};

// A candidate list (the classic interface's list).
struct ImePlatCandidates {
    u32 count;
    u32 selection;
    u32 pageStart;
    u32 pageSize;
    const char16_t* const* strings;  // `count` terminated strings
};

// A reading string.
struct ImePlatReading {
    const char16_t* text;
    u32 length;
    u32 cursor;     // reading cursor, or the first wrong character
    bool vertical;  // laid out vertically
};

// What identifies an input method of a Chinese layout.
struct ImePlatIdentity {
    const char* fileName;   // the input method's own file ("" when unknown)
    bool hasReadingString;  // it offers its own reading-string query
    u32 versionId;          // (major << 24) | (minor << 16) | language id, 0 when unknown
};

// Which composition string a classic query asks for.
enum : u32 {
    IME_PLAT_COMPOSITION = 8,
    IME_PLAT_RESULT = 0x800,
};

// Notification actions of the classic interface.
enum : u32 {
    IME_PLAT_NOTIFY_CLOSE_CANDIDATES = 17,
    IME_PLAT_NOTIFY_SELECT_CANDIDATE = 18,
    IME_PLAT_NOTIFY_COMPOSITION = 21,  // value 4 cancel, 1 complete
    IME_PLAT_NOTIFY_PAGE_START = 22,
};

struct ImePlatform {
    // ---- Start-up and the choice of interface ------------------------------------------------
    // The thread's keyboard layout handle (low 16 bits: language id; bits 16-28: device id).
    u32 (*keyboardLayout)();
    // Starts text services: true when they run (may be null: no text services).
    bool (*startTextServices)();
    void (*stopTextServices)();
    // Loads the classic interface: true when it is there (null: never).
    bool (*openClassic)();
    void (*closeClassic)();

    // ---- Classic interface ------------------------------------------------------------------
    // Gives the window the layer's own context (on) or none (off); `restore` hands back the
    // window's own context at shut-down or when text services take over.
    void (*associate)(PlatWindow* window, bool on);
    void (*restoreContext)(PlatWindow* window);
    bool (*getComposition)(u32 which, ImePlatComposition* out);
    bool (*getCandidates)(ImePlatCandidates* out);
    bool (*getReading)(ImePlatReading* out);
    bool (*getOpenStatus)();
    u32 (*getConversionStatus)();
    // The real key behind the virtual key 0xE5.
    u32 (*getVirtualKey)(PlatWindow* window);
    void (*notify)(u32 action, u32 index, u32 value);
    bool (*identify)(u32 layout, ImePlatIdentity* out);
    // A synthetic key press (Page Down 0x22, Page Up 0x21) so the input method pages its list.
    void (*pressKey)(u32 vk);
    // Whether the window has the pop-up style.
    bool (*isPopup)(PlatWindow* window);

    // ---- Text services ----------------------------------------------------------------------
    // Creates the document with the text store for the window (activation).
    void (*tsActivate)(PlatWindow* window);
    // Focus to the document (true) or to the empty document (false).
    void (*tsSetFocus)(bool document);
    void (*tsTerminateCompositions)();
    void (*tsSelectCandidate)(u32 index, u32 value);
    void (*tsAbortCandidates)();
    // True when the key message is eaten by the input processor.
    bool (*tsKeyEaten)(const PlatMsg* msg);
    // The input processors' current language id.
    u32 (*tsLanguage)();
    // Compartment values: 0 the keyboard open/close compartment, 1 the second one (Korean).
    u32 (*tsCompartment)(u32 which);
};

// Installs the framework's table (null: none). Takes effect at the next ImeStartup.
void ImePlatInstall(const ImePlatform* platform);
// The installed table, or null (headless).
const ImePlatform* ImePlatGet();
