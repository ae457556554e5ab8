// The text-services side of the input-method layer: the text store that an input processor edits
// (lock rules, selection, text, composition ownership, the per-edit composition snapshot) and the
// reports of candidate lists, reading strings and state. Everything reaches the user interface as
// private records 0x8004-0x800A on the window-message queue (kinds 4, 5, 6, 8, 9, 10, 11, 12).
// The framework binding (see Os/Platform/Ime/ImePlat.h) calls the methods below as the framework
// calls the store; result codes are the layer's own values, which a binding maps.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Os/Ime.h"
#include "Os/Platform/Win/PlatWin.h"

namespace ImeTs {
inline constexpr i32 S_OK = 0;
inline constexpr i32 TS_S_ASYNC = 0x00040300;
inline constexpr i32 E_FAIL = -1;
inline constexpr i32 E_INVALIDARG = -2;
inline constexpr i32 E_UNEXPECTED = -3;
inline constexpr i32 E_NOTIMPL = -4;
inline constexpr i32 TS_E_SYNCHRONOUS = -16;
inline constexpr i32 TS_E_INVALIDPOS = -17;
inline constexpr i32 TS_E_NOLOCK = -18;
inline constexpr i32 TS_E_NOLAYOUT = -19;
inline constexpr i32 CONNECT_E_ADVISELIMIT = -32;
inline constexpr i32 CONNECT_E_NOCONNECTION = -33;

// Lock request flags: bit 0 synchronous; read; read-write.
inline constexpr u32 TS_LOCK_SYNC = 1;
inline constexpr u32 TS_LOCK_READ = 2;
inline constexpr u32 TS_LOCK_READWRITE = 6;

// InsertTextAtSelection flags.
inline constexpr u32 INSERT_NO_QUERY = 1;
inline constexpr u32 INSERT_QUERY_ONLY = 2;

// Active end of a selection.
inline constexpr u32 END_NONE = 0;
inline constexpr u32 END_START = 1;
inline constexpr u32 END_END = 2;

inline constexpr i32 DEFAULT_SELECTION = -1;

// The three attributes the store knows (input-scope atom, text orientation, vertical writing).
enum : u32 { ATTR_INPUT_SCOPE = 0, ATTR_TEXT_ORIENTATION = 1, ATTR_VERTICAL_WRITING = 2, ATTR_COUNT = 3 };
}  // namespace ImeTs

// The framework's sink on the store.
struct ImeTsSink {
    void* user;
    i32 (*onLockGranted)(void* user, u32 lockFlags);
    void (*onLayoutChange)(void* user, u32 change, u32 view);
};

struct ImeTsSelection {
    i32 start;
    i32 end;
    u32 activeEnd;
    bool interim;
};

struct ImeTsChange {
    i32 start;
    i32 oldEnd;
    i32 newEnd;
};

struct ImeTsAttrValue {
    u32 attribute;  // ImeTs::ATTR_*
    u32 value;
};

// A run of equal display attributes (absolute positions) read after an edit session.
struct ImeTsAttrRun {
    u32 start;
    u32 end;
    u32 attribute;  // 0-5; anything else counts as 6
};

class ImeTextStore {
public:
    explicit ImeTextStore(PlatWindow* window);
    ~ImeTextStore();

    // ---- Framework side (the store's interface) ----------------------------------------------
    i32 AdviseSink(const ImeTsSink* sink, u32 mask);
    i32 UnadviseSink(const ImeTsSink* sink);
    i32 RequestLock(u32 flags, i32* result);
    i32 GetStatus(u32* dynamicFlags, u32* staticFlags) const;
    i32 QueryInsert(i32 start, i32 end, u32 count, i32* outStart, i32* outEnd) const;
    i32 GetSelection(i32 index, u32 count, ImeTsSelection* out, u32* fetched) const;
    i32 SetSelection(u32 count, const ImeTsSelection* selection);
    // Copies at most `cap` characters from `start` up to `end` (-1: the text's end); one plain run.
    i32 GetText(i32 start, i32 end, char16_t* out, u32 cap, u32* copied, u32* runLength, i32* next) const;
    i32 SetText(u32 flags, i32 start, i32 end, const char16_t* text, u32 count, ImeTsChange* change);
    i32 InsertTextAtSelection(u32 flags, const char16_t* text, u32 count, i32* start, i32* end,
                              ImeTsChange* change);
    // The range's text (to the end for -1) as a heap string with terminator; caller frees.
    i32 GetFormattedText(i32 start, i32 end, char16_t** out) const;
    i32 GetEndACP(i32* out) const;
    i32 GetActiveView(u32* view) const;
    i32 GetWnd(u32 view, PlatWindow** out) const;
    i32 GetTextExt(u32 view, PlatRect* out, bool* clipped) const;
    i32 GetScreenExt(u32 view, PlatRect* out) const;
    i32 RequestSupportedAttrs(u32 count, const u32* attributes);
    i32 RequestAttrsAtPosition(i32 position, u32 count, const u32* attributes);
    i32 RetrieveRequestedAttrs(u32 count, ImeTsAttrValue* out, u32* fetched);
    // Embedded objects are not supported.
    bool QueryInsertEmbedded() const { return false; }

    // ---- Composition ownership ------------------------------------------------------------------
    bool OnStartComposition();
    void OnUpdateComposition(i32 oldStart, i32 oldLength, i32 newStart, i32 newLength);
    void OnEndComposition(i32 start, i32 length);
    // After an edit session: the attributes of the composition's ranges; posts the snapshot.
    void OnEndEdit(const ImeTsAttrRun* runs, u32 count);

    // ---- Program side ------------------------------------------------------------------------------
    void SetFieldText(const char16_t* text, u32 count);
    void SetFieldSelection(u32 caret, u32 start, u32 end);
    void SetFieldRect(const PlatRect* rect);
    void ClearComposition();

    // Read-outs for tests and the layer.
    const char16_t* Text() const { return m_text.Data(); }
    u32 Length() const { return m_text.Count(); }  // terminator included
    bool Composing() const { return m_composing; }
    bool Locked() const { return m_lock != 0; }
    i32 SelStart() const { return m_selStart; }
    i32 SelEnd() const { return m_selEnd; }
    i32 Caret() const { return m_caret; }
    bool Interim() const { return m_interim; }

private:
    bool CanRead() const;
    bool CanWrite() const;
    void Unlock();
    void ReplaceSelection(const char16_t* text, u32 count, ImeTsChange* change);

    PlatWindow* m_window;
    const ImeTsSink* m_sink = nullptr;
    u32 m_sinkMask = 0;
    u32 m_lock = 0;  // lock flags while locked
    bool m_pendingWrite = false;
    bool m_textChanged = false;
    bool m_composing = false;
    char16_t m_compText[IME_MAX_STRING + 1] = {};
    u32 m_compLength = 0;
    i32 m_compStart = 0, m_compEnd = 0;
    u8 m_attrs[IME_MAX_STRING + 1] = {};
    bool m_attrsValid = false;
    Array<char16_t> m_text;  // always terminated
    i32 m_selStart = 0, m_selEnd = 0, m_caret = 0;
    bool m_interim = false;
    PlatRect m_rect = {};
    bool m_requested[ImeTs::ATTR_COUNT] = {};
};

// ---- Text-services reports (the input-processor side of the framework calls these) --------------
// UI element kinds.
enum : u32 { IME_TS_ELEMENT_OTHER = 0, IME_TS_ELEMENT_CANDIDATES = 1, IME_TS_ELEMENT_READING = 2 };
// The candidate element as the framework exposes it.
struct ImeTsCandidateSource {
    void* user;
    u32 (*count)(void* user);
    i32 (*selection)(void* user);  // -1 when unavailable
    u32 (*currentPage)(void* user);
    u32 (*pageStarts)(void* user, u32* out, u32 cap);  // number of pages
    const char16_t* (*string)(void* user, u32 index, u32* length);
    bool (*setPageIndex)(void* user, const u32* starts, u32 count);
};
// The candidate list's language flag: 1 for Japanese, Chinese other than Simplified, and Simplified
// Chinese unless `simplifiedAltElement`; else 0.
u32 ImeTsLanguageFlag(u32 language, bool simplifiedAltElement);
// Begin: true when the input processor shows the element itself.
bool ImeTsBeginUiElement(u32 kind, u32 id, u32 languageFlag);
// Candidate strings changed (updated flags bit 8) or other updates.
void ImeTsUpdateCandidates(u32 id, u32 updatedFlags, const ImeTsCandidateSource* source);
void ImeTsUpdateReading(const char16_t* text, u32 length, i32 errorIndex, bool vertical);
void ImeTsEndUiElement(u32 kind);
// Profile activation of the keyboard category: a non-input-processor profile reports language 0.
void ImeTsProfileActivated(bool inputProcessor, u32 language, bool plainLayoutProfile);
// A compartment changed (or the state is to be reported): the open/close value and, for Korean,
// the second compartment's value.
void ImeTsReportState(u32 language, u32 openValue, u32 koreanValue);
// The text store of the attached window (null when text services are not set up).
ImeTextStore* ImeTsGetStore();
// The candidate paging size that the element's current pages call for (9, or 10 when some page
// holds 10 or more).
u32 ImeTsPageSize(const u32* starts, u32 pages, u32 count);
