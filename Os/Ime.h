// East Asian input in the game window's edit fields. The layer fetches compositions, candidate lists
// and reading strings from whichever input-method path is in charge (the classic interface or text
// services, see ImeTextStore.h), packs them into heap blocks and posts them on the window-message
// queue, whose translation makes input records of kinds 4-12 of them; the receiver frees the
// blocks. The platform's framework plugs in through Os/Platform/Ime/ImePlat.h; without one (headless)
// the language mode is 0 and every operation is a no-op. Everything runs on the window's thread.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct PlatWindow;
struct PlatMsg;
struct OsInputMessage;
struct OsInputRecord;

// Language modes.
enum : u32 {
    IME_MODE_NONE = 0,
    IME_MODE_KOREAN = 1,
    IME_MODE_CHINESE_TRADITIONAL = 2,
    IME_MODE_CHINESE_SIMPLIFIED = 3,
    IME_MODE_JAPANESE = 4,
};

// Buffer limits.
inline constexpr u32 IME_MAX_STRING = 255;  // characters per string from an input method
inline constexpr u32 IME_MAX_CLAUSES = 256;
inline constexpr u32 IME_CANDIDATE_TEXT_BYTES = 5120;  // candidate strings of one block
inline constexpr u32 IME_CANDIDATE_HEAD_BYTES = 32;
inline constexpr u32 IME_CANDIDATE_BLOCK_BYTES = IME_CANDIDATE_HEAD_BYTES + IME_CANDIDATE_TEXT_BYTES;
inline constexpr u32 IME_CANDIDATE_PAGE_MAX = 10;
inline constexpr u32 IME_READING_HEAD_BYTES = 16;
inline constexpr u32 IME_SNAPSHOT_HEAD_BYTES = 32;
inline constexpr u32 IME_CLAUSE_BYTES = 12;
inline constexpr u32 IME_ATTRIBUTE_OTHER = 6;

// One clause of a composition: absolute positions, attribute 0-6.
struct ImeClause {
    u32 start;
    u32 end;
    u32 attribute;
};

// The edit field's text around the composition, and the composition inside it.
class ImeComposition {
public:
    ImeComposition();

    // Replaces start..end by `text`; end = start + length; caret = start + caret.
    void SetComposition(const char16_t* text, u32 length, u32 caret, bool interim);
    // Replaces start..end by `text` and moves start and end behind it; composing off.
    void SetResult(const char16_t* text, u32 length);
    // start = end; caret, composing, interim and clauses cleared.
    void End();
    // Clauses relative to the composition start; positions are clamped to the composition, at most
    // IME_MAX_CLAUSES are kept.
    void SetClauses(const ImeClause* clauses, u32 count);
    // The edit field's text (count characters, no terminator needed).
    void SetText(const char16_t* text, u32 count);
    // Caret, start and end from the edit field (limited to the text).
    void SetSelection(u32 caret, u32 start, u32 end);
    // A heap block: 32-byte header (start, end, caret, composing, interim, clause count, text bytes,
    // clause bytes), the text with terminator, the 12-byte clauses. The receiver frees it.
    void* Snapshot() const;

    const char16_t* Text() const { return m_text.Data(); }
    u32 TextLength() const { return m_text.Count() - 1; }
    u32 Start() const { return m_start; }
    u32 EndPos() const { return m_end; }
    u32 Caret() const { return m_caret; }
    bool Composing() const { return m_composing; }
    bool Interim() const { return m_interim; }
    u32 ClauseCount() const { return m_clauseCount; }
    const ImeClause& Clause(u32 i) const;

private:
    void Replace(u32 start, u32 end, const char16_t* text, u32 length);

    Array<char16_t> m_text;  // always terminated
    u32 m_start = 0, m_end = 0, m_caret = 0;
    bool m_composing = false, m_interim = false;
    u32 m_clauseCount = 0;
    ImeClause m_clauses[IME_MAX_CLAUSES];
};

// ---- Blocks (pure builders; heap blocks the receiver frees) --------------------------------------
// The page of a candidate list to show, as the classic path computes it.
struct ImeCandidatePage {
    u32 first;     // first candidate of the page
    u32 size;      // page size (at most 10)
    i32 selected;  // the selection to show, or -1
};
// `oldSimplified`: an old Simplified Chinese input method (paging by characters); `hideSelection`:
// modes where the selection is not shown.
ImeCandidatePage ImeClassicCandidatePage(u32 mode, bool oldSimplified, bool hideSelection, u32 count,
                                         u32 selection, u32 pageStart, u32 pageSize,
                                         const char16_t* const* strings);
// Header words 0-5 from the arguments; copies up to `size` candidates from `first` (characters
// <= 32 dropped, 255 per string, 5,120 bytes in all); words 6 and 7 count what was copied.
void* ImeBuildCandidateBlock(u32 orientation, u32 count, u32 specialLayout, i32 selected, u32 first,
                             u32 pageSizeWord, u32 size, const char16_t* const* strings);
// Reading block: horizontal flag, count, cursor or -1, byte size; each character followed by a zero
// word. At most 255 characters.
void* ImeBuildReadingBlock(bool horizontal, const char16_t* text, u32 length, i32 cursor);

// ---- Pure rules ------------------------------------------------------------------------------
// The language mode of a layout handle, without changing state.
u32 ImeLanguageMode(u32 layout);
// The mode of a language id (low 16 bits of a layout).
u32 ImeLanguageModeOfLanguage(u32 language);
// Identification of a Chinese input method: its index and whether it is an old one.
struct ImeIdentity {
    u32 index;
    bool old;               // its reading string lives in its private data
    bool hasReadingString;  // it answers reading-string queries itself
    u32 versionId;
};
ImeIdentity ImeIdentify(u32 layout, const char* fileName, bool hasReadingString, u32 versionId);
// The state record's value for an open/closed input method in `mode`.
u32 ImeStateValue(bool open, u32 mode, u32 layout, u32 index);
// Keys never passed to the input method (real virtual key, Ctrl and Shift state).
bool ImeIsNeverPassedKey(u32 vk, bool ctrl, bool shift);

// ---- Operations ----------------------------------------------------------------------------------
void ImeStartup();
void ImeAttachWindow(PlatWindow* window);
void ImeShutdown(PlatWindow* window);
void ImeEnable(PlatWindow* window);
void ImeDisable(PlatWindow* window);
struct PlatRect;
void ImeFocusGained(PlatWindow* window, const PlatRect* rect);
void ImeFocusLost(PlatWindow* window, const PlatRect* rect);
void ImeSetText(const char16_t* text, u32 count);
void ImeSetTextSelection(u32 caret, u32 start, u32 end);
void ImeSetTextRect(i32 left, i32 top, i32 right, i32 bottom);
void ImeCancelComposition();
void ImeCompleteComposition();
void ImeSelectCandidate(u32 index, u32 second);
void ImeSelectCandidatePage(u32 index, u32 second);
void ImeCloseCandidates(u32 index);
void ImePageDown();
void ImePageUp();
void ImeSetOwnUi(u32 own);
// Before a message is queued: may attach a block and post records; 1 when consumed.
u32 ImePreprocess(OsInputMessage* record);
// Translation of the classic messages (0x51, 0x10D-0x10F, 0x281, 0x282) into a record; true with one.
bool ImeTranslate(const OsInputMessage* record, OsInputRecord* out);
// In the pump: true when the key message is swallowed.
bool ImeSwallowKey(const PlatMsg* msg);

// State queries.
u32 ImeGetLanguageMode();
bool ImeTextServicesInCharge();
bool ImeClassicInCharge();
bool ImeInputAllowed();
// The composition object (null before ImeStartup / after ImeShutdown or when nothing is in charge).
ImeComposition* ImeGetComposition();
