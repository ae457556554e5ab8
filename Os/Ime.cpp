/*
 * Connects the platform's input methods to the input queue through two alternative paths, text
 * services and the classic input methods, with at most one in charge at a time. All shared state
 * sits in `s`, which ImeStartup fills and ImeShutdown clears; outside that span most calls do
 * nothing. On the classic path ImePreprocess updates the composition and attaches candidate or
 * reading blocks to a message, and ImeTranslate then turns that message into an input record. On
 * the text-services path most calls are forwarded to the text store or the platform. A layout
 * change can move control from one path to the other.
 */
#include "Os/Ime.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/ImeTextStore.h"
#include "Os/OsInput.h"
#include "Os/Platform/Ime/ImePlat.h"
#include "Os/Platform/Win/PlatWin.h"

// Shared with the text-services side (ImeTextStore.cpp).
void ImeTsStartStore(PlatWindow* window);
void ImeTsStopStore();
void ImeTsSetEnabled(bool enabled);
void ImeTsSetShuttingDown(bool on);
void ImeTsSetSystemUi(bool on);
bool ImeTsSystemUi();
void ImeTsSetSpecialLayout(u32 flag);
void ImeTsEndComposition();
void ImeTsReportCurrentState();

namespace {

constexpr u32 LAYOUT_CLASSIC_BITS = 0xE0000000;  // top three bits set: a classic input method
// Sub-codes of PLAT_WM_IME_NOTIFY, carried in the message's `first` field.
constexpr u32 NOTIFY_OPEN_CANDIDATE = 3;
constexpr u32 NOTIFY_CLOSE_CANDIDATE = 4;
constexpr u32 NOTIFY_CHANGE_CANDIDATE = 5;
constexpr u32 NOTIFY_PRIVATE = 14;

// `started` implies that `plat` is set. tsInCharge and classicInCharge are never both true, but
// both are false when opening the classic path failed at startup. `allowed` is recorded even then,
// so that SwitchLayout can apply it to whichever path takes over later. `comp` is owned here:
// ImeStartup creates it and ImeShutdown deletes it.
struct State {
    const ImePlatform* plat;
    bool started;
    bool tsAvailable;
    bool tsInCharge;
    bool classicInCharge;
    bool allowed;
    PlatWindow* window;
    u32 layout;
    u32 mode;
    ImeIdentity ident;
    bool candidateOpen;
    u32 orientation;
    u32 specialLayout;
    ImeComposition* comp;
};
State s = {};

// Takes the 13 bits above the language word, leaving out the three classic marker bits: 0xE0090404
// gives 9.
u32 DeviceId(u32 layout) {
    return (layout >> 16) & 0x1FFF;
}

// Index 4 counts as old here even when its version is not in the old list. Reads s.mode and
// s.ident, so both must already belong to the current layout.
bool OldSimplified() {
    return s.mode == IME_MODE_CHINESE_SIMPLIFIED && (s.ident.old || s.ident.index == 4);
}

// Mode, identification and the candidate flags of the current layout.
void TakeLayout(u32 layout) {
    s.layout = layout;
    s.mode = ImeLanguageMode(layout);
    // Cleared first, so that a layout that is not Chinese, or one the platform cannot identify,
    // does not keep the previous layout's identity.
    s.ident = {};
    if ((s.mode == IME_MODE_CHINESE_TRADITIONAL || s.mode == IME_MODE_CHINESE_SIMPLIFIED) && s.plat &&
        s.plat->identify) {
        ImePlatIdentity id = {};
        if (s.plat->identify(layout, &id))
            s.ident = ImeIdentify(layout, id.fileName, id.hasReadingString, id.versionId);
    }
    // Must come after the identification above, because OldSimplified reads s.ident. Korean, old
    // Simplified and layouts without a mode get 0.
    s.orientation = (s.mode == IME_MODE_JAPANESE || s.mode == IME_MODE_CHINESE_TRADITIONAL ||
                     (s.mode == IME_MODE_CHINESE_SIMPLIFIED && !OldSimplified()))
                        ? 1
                        : 0;
    // 0 only for Traditional device 6, for example layout 0xE0060404; every other layout gets 1.
    // The value goes into each candidate block and, at startup, to the text-services side.
    s.specialLayout = (s.mode == IME_MODE_CHINESE_TRADITIONAL && DeviceId(layout) == 6) ? 0 : 1;
}

void Post(u32 message, u32 first, u32 second, void* block) {
    const OsInputMessage rec = {s.window, message, first, second, block};
    OsInputPushRecord(&rec, sizeof(rec));
}

// A platform without getOpenStatus counts as closed, which gives 0. The mode test is a range
// comparison, so it depends on the order of the IME_MODE values.
u32 StateValue() {
    bool open = s.plat->getOpenStatus && s.plat->getOpenStatus();
    const u32 conv = s.plat->getConversionStatus ? s.plat->getConversionStatus() : 0;
    // Without native mode the Korean and Chinese input methods count as closed.
    if (open && s.mode >= IME_MODE_KOREAN && s.mode <= IME_MODE_CHINESE_SIMPLIFIED && !(conv & 1))
        open = false;
    return ImeStateValue(open, s.mode, s.layout, s.ident.index);
}

void MakeState(OsInputRecord* out) {
    *out = {};
    out->kind = OS_INPUT_IME_STATE;
    out->value = StateValue();
    out->extra = s.mode;
}

// Builds the block for the platform's current candidate list, or returns null when there is none;
// ImeTranslate then makes no record. Missing strings force the count to 0, so the builders never
// index a null array.
void* CandidateBlock() {
    if (!s.plat->getCandidates) return nullptr;
    ImePlatCandidates list = {};
    if (!s.plat->getCandidates(&list)) return nullptr;
    if (!list.strings) list.count = 0;
    // Korean and the newer Chinese input methods get a selection of -1; Japanese and the old
    // Chinese ones keep theirs.
    const bool hide =
        s.mode == IME_MODE_KOREAN ||
        ((s.mode == IME_MODE_CHINESE_TRADITIONAL || s.mode == IME_MODE_CHINESE_SIMPLIFIED) && !s.ident.old);
    const ImeCandidatePage page =
        ImeClassicCandidatePage(s.mode, OldSimplified(), hide, list.count, list.selection, list.pageStart,
                                list.pageSize, list.strings);
    return ImeBuildCandidateBlock(s.orientation, list.count, s.specialLayout, page.selected, page.first,
                                  page.size, page.size, list.strings);
}

void* ReadingBlock() {
    ImePlatReading r = {};
    // Input methods that answer neither way get an empty reading block.
    const bool asks = (s.ident.hasReadingString || s.ident.old) && s.plat->getReading;
    // Reset on failure, since the call may have filled part of the structure before giving up.
    if (asks && !s.plat->getReading(&r)) r = {};
    if (!r.text) r.length = 0;
    // These three layouts are horizontal whatever direction the platform reports.
    const bool horizontal =
        s.layout == 0xE0040804 || s.layout == 0xE0090404 || s.layout == 0xE00E0804 || !r.vertical;
    return ImeBuildReadingBlock(horizontal, r.text, r.length, static_cast<i32>(std::min(r.cursor, r.length)));
}

// Whether the old input methods' reading notification is theirs alone.
bool OldReadingConsumed(u32 second) {
    // The version id holds the version in its high word and the language in its low word:
    // 0x04020404 is version 0x0402 for language 0x0404, so codes 1 and 2 are consumed. 0x04010804
    // is old too but falls in neither range, so nothing is consumed for it.
    if (!s.ident.old) return false;
    const u32 v = s.ident.versionId;
    const u32 lang = v & 0xFFFF, ver = v >> 16;
    const bool early =
        (lang == 0x0404 && ver >= 0x0401 && ver <= 0x0404) || (lang == 0x0804 && ver == 0x0402);
    if (early) return second == 1 || second == 2;
    const bool late = ver >= 0x0500 && ver <= 0x0600;
    return late && (second == 16 || second == 17 || second == 26 || second == 27 || second == 28);
}

bool IsPopup(PlatWindow* w) {
    return s.plat->isPopup && s.plat->isPopup(w);
}

// The high bit of the key state means the key is down; the low bit is the toggle state, which
// ImePreprocess reads for Caps Lock.
bool KeyHeld(u32 vk) {
    return (PlatGetKeyState(vk) & 0x8000) != 0;
}

// One message can carry both a result and a new composition. The result is stored first, so that
// the finished text is in place before the text that follows it. The record itself is made later,
// from the snapshot ImeTranslate takes.
void Composition(const OsInputMessage* r) {
    if (!s.plat->getComposition) return;
    ImePlatComposition c = {};
    if (r->second & IME_PLAT_RESULT) {
        if (s.plat->getComposition(IME_PLAT_RESULT, &c) && c.text) s.comp->SetResult(c.text, c.length);
    }
    if (!(r->second & IME_PLAT_COMPOSITION)) return;
    // Cleared so that no result text or length is mistaken for composition data.
    c = {};
    if (!s.plat->getComposition(IME_PLAT_COMPOSITION, &c)) return;
    if (!c.text) c.length = 0;
    const u32 length = std::min(c.length, IME_MAX_STRING);
    // For these input methods the composition string is shown as a reading: it is posted as a
    // separate message with cursor -1, and s.comp is left alone.
    if (s.mode == IME_MODE_CHINESE_TRADITIONAL && !s.ident.old) {
        Post(OS_INPUT_MSG_IME_READING, 0, 0, ImeBuildReadingBlock(true, c.text, length, -1));
        return;
    }
    s.comp->SetComposition(c.text, length, c.cursor, s.mode == IME_MODE_KOREAN);
    if (s.mode != IME_MODE_JAPANESE || !c.clauseBounds || c.clauseBoundCount < 2) return;
    ImeClause clauses[IME_MAX_CLAUSES];
    // The bounds array has one more entry than there are clauses: {0, 2, 5} gives the two clauses
    // 0-2 and 2-5. That is why fewer than two bounds means no clauses, and why reading entry i + 1
    // below stays inside the array.
    const u32 n = std::min(c.clauseBoundCount - 1, IME_MAX_CLAUSES);
    for (u32 i = 0; i < n; ++i) {
        const u32 at = c.clauseBounds[i];
        // A clause takes the attribute of its first character. A missing attribute or one out of
        // range leaves it at IME_ATTRIBUTE_OTHER.
        u32 attr = IME_ATTRIBUTE_OTHER;
        if (c.attributes && at < c.attributeCount && c.attributes[at] < IME_ATTRIBUTE_OTHER)
            attr = c.attributes[at];
        clauses[i] = {at, c.clauseBounds[i + 1], attr};
    }
    s.comp->SetClauses(clauses, n);
}

// Hands control to the path that fits the new layout. `made` is set only when the classic path is
// in charge at the end and a state record was written to `out`; the text-services branch returns
// without one.
void SwitchLayout(u32 layout, OsInputRecord* out, bool* made) {
    // All three top bits must be set for a layout to count as classic here. Without text services
    // every layout goes down the classic branch below.
    if (s.tsAvailable && (layout & LAYOUT_CLASSIC_BITS) != LAYOUT_CLASSIC_BITS) {
        if (s.classicInCharge) {
            // The window's context is restored while the classic path is still open; ImeShutdown
            // keeps the same order.
            if (s.plat->restoreContext) s.plat->restoreContext(s.window);
            if (s.plat->closeClassic) s.plat->closeClassic();
        }
        s.classicInCharge = false;
        s.tsInCharge = true;
        s.layout = layout;
        s.mode = ImeLanguageMode(layout);
        // The new path must take on the current permission, since ImeEnable and ImeDisable act
        // only on the path in charge when they are called.
        ImeTsSetEnabled(s.allowed);
        if (s.plat->tsSetFocus) s.plat->tsSetFocus(s.allowed);
        return;
    }
    if (!s.classicInCharge) {
        s.classicInCharge = s.plat->openClassic && s.plat->openClassic();
        if (s.classicInCharge) {
            // Text services give up control only once the classic path has opened. If opening
            // fails, the previous path stays in charge and the layout is not taken over.
            s.tsInCharge = false;
            if (s.allowed && s.plat->associate) s.plat->associate(s.window, true);
        }
    }
    if (!s.classicInCharge) return;
    TakeLayout(layout);
    MakeState(out);
    *made = true;
}

// Key combinations that ImeSwallowKey reports as swallowed. Both modifiers must match exactly:
// 0x79 is listed with Ctrl and with Ctrl+Shift, but 0x78 only with Ctrl, so Ctrl+Shift with 0x78
// does not match.
constexpr struct {
    u32 vk;
    bool ctrl, shift;
} NEVER_PASSED[] = {
    {0x08, true, false},  {0x38, true, false},  {0x59, true, false},  {0x20, true, false},
    {0x2E, true, false},  {0x5D, false, false}, {0x71, false, false}, {0x72, false, false},
    {0x73, false, false}, {0x74, false, false}, {0x75, false, true},  {0x76, true, false},
    {0x76, false, true},  {0x77, false, true},  {0x78, true, false},  {0x79, true, false},
    {0x79, true, true},   {0x7A, true, false},  {0x7B, true, false},
};

}  // namespace

// ---- Pure rules -----------------------------------------------------------------------------------
u32 ImeLanguageModeOfLanguage(u32 language) {
    // A language id has the primary language in its low 10 bits and the sublanguage above them:
    // 0x0404 is primary 4, sub 1, hence Traditional, and 0x0804 is primary 4, sub 2, hence
    // Simplified. Other Chinese sublanguages get no mode.
    const u32 primary = language & 0x3FF, sub = (language >> 10) & 0x3F;
    switch (primary) {
        case 0x04:
            return sub == 1   ? IME_MODE_CHINESE_TRADITIONAL
                   : sub == 2 ? IME_MODE_CHINESE_SIMPLIFIED
                              : IME_MODE_NONE;
        case 0x11:
            return IME_MODE_JAPANESE;
        case 0x12:
            return IME_MODE_KOREAN;
        default:
            return IME_MODE_NONE;
    }
}

u32 ImeLanguageMode(u32 layout) {
    return ImeLanguageModeOfLanguage(layout & 0xFFFF);
}

// Works out the traits of a Chinese input method from its layout, file name and version; for other
// languages the result stays zero. An input method with its own reading string never gets a
// version id here, so it can never be `old`.
ImeIdentity ImeIdentify(u32 layout, const char* fileName, bool hasReadingString, u32 versionId) {
    ImeIdentity id = {};
    const u32 mode = ImeLanguageMode(layout);
    if (mode != IME_MODE_CHINESE_TRADITIONAL && mode != IME_MODE_CHINESE_SIMPLIFIED) return id;
    if (!fileName) fileName = "";
    id.hasReadingString = hasReadingString;
    id.index = DeviceId(layout);
    // Device numbers up to 5 are used as they are. Above that, a known file name replaces the
    // number with a fixed index, which ImeStateValue and ImePreprocess test for.
    if (id.index > 5) {
        static constexpr struct {
            const char* name;
            u32 index;
        } NAMED[] = {{"winabc.ime", 16},
                     {"chenhu4.ime", 32},
                     {"pyjj4.ime", 33},
                     {"unispim.ime", 34},
                     {"unispim5.ime", 34}};
        for (const auto& n : NAMED)
            if (!strcasecmp(fileName, n.name)) id.index = n.index;
    }
    if (!hasReadingString) {
        static constexpr const char* KNOWN[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                                "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};
        bool known = false;
        for (const char* k : KNOWN) known = known || !strcasecmp(fileName, k);
        // The version is kept only for these known files, because the old list below is meaningful
        // only for their version numbers; for any other file the id stays 0.
        if (known) id.versionId = versionId;
    }
    static constexpr u32 OLD[] = {0x04020404, 0x04030404, 0x04040404, 0x05000404, 0x05010404, 0x05020404,
                                  0x06000404, 0x04010804, 0x04020804, 0x05030804, 0x06000804};
    // The test for a nonzero id keeps an unknown version from counting as old.
    for (u32 v : OLD) id.old = id.old || (id.versionId && id.versionId == v);
    return id;
}

// Packs the open flag into bit 0 and an indicator number into the high word; closed is 0 and an
// open Japanese or Korean input method is 1. Traditional goes by the device number, so device 31
// gives indicator 10 and 0x000A0001. Simplified goes by the index from ImeIdentify, so index 16
// gives indicator 4 and 0x00040001.
u32 ImeStateValue(bool open, u32 mode, u32 layout, u32 index) {
    if (!open) return 0;
    u32 indicator = 0;
    if (mode == IME_MODE_CHINESE_TRADITIONAL) {
        const u32 dev = DeviceId(layout);
        indicator = (dev >= 1 && dev <= 9) ? dev : dev == 31 ? 10 : dev == 32 ? 11 : 0;
    } else if (mode == IME_MODE_CHINESE_SIMPLIFIED) {
        indicator = (index >= 1 && index <= 5) ? index
                    : index == 14              ? 6
                    : index == 16              ? 4
                    : index == 33              ? 7
                    : index == 34              ? 8
                                               : 0;
    } else {
        return 1;
    }
    return (indicator << 16) | 1;
}

bool ImeIsNeverPassedKey(u32 vk, bool ctrl, bool shift) {
    for (const auto& k : NEVER_PASSED)
        if (k.vk == vk && k.ctrl == ctrl && k.shift == shift) return true;
    return false;
}

// Chooses which part of the list is shown. The size is capped at IME_CANDIDATE_PAGE_MAX, and
// `selected` stays an index into the whole list, not into the page.
ImeCandidatePage ImeClassicCandidatePage(u32 mode, bool oldSimplified, bool hideSelection, u32 count,
                                         u32 selection, u32 pageStart, u32 pageSize,
                                         const char16_t* const* strings) {
    ImeCandidatePage page = {};
    // A list without a page size is shown ten at a time.
    page.size = pageSize ? std::min(pageSize, IME_CANDIDATE_PAGE_MAX) : IME_CANDIDATE_PAGE_MAX;
    // Japanese pages are worked out from the selection: with size 9 and selection 23, the page
    // starts at 9 * 2 = 18. The other modes use the start the input method reports.
    if (mode == IME_MODE_JAPANESE && selection != pageStart)
        page.first = page.size * (selection / page.size);
    else
        page.first = pageStart;
    if (oldSimplified && strings) {
        // Pages by characters: a new page once more than nine characters are on the current one.
        u32 start = 0, chars = 0, n = 0;
        // Walks page by page until it passes the one holding the selection. With four-character
        // candidates the third brings the count to 12, so a page holds three: for selection 4 the
        // second page starts at 3, and at i = 6 the loop stops with first 3 and size 3. An empty
        // list gives size 0, and a selection past the end gives the last page.
        for (u32 i = 0; i < count; ++i) {
            if (n == IME_CANDIDATE_PAGE_MAX || chars > 9) {
                if (selection < i) break;
                start = i, chars = 0, n = 0;
            }
            for (const char16_t* p = strings[i]; p && *p; ++p) ++chars;
            ++n;
        }
        page.first = start;
        page.size = n;
    }
    page.selected = hideSelection ? -1 : static_cast<i32>(selection);
    return page;
}

// Writes a head of eight little-endian words, then the page's strings packed one after another as
// zero-terminated UTF-16. The caller owns the block. `pageSizeWord` goes into the head unchanged,
// while `size` limits how many strings are copied; the number really copied has its own word.
void* ImeBuildCandidateBlock(u32 orientation, u32 count, u32 specialLayout, i32 selected, u32 first,
                             u32 pageSizeWord, u32 size, const char16_t* const* strings) {
    u8* b = static_cast<u8*>(MEM_ALLOC(IME_CANDIDATE_BLOCK_BYTES, 2));
    u32 copied = 0, bytes = 0;
    size = std::min(size, IME_CANDIDATE_PAGE_MAX);
    for (u32 i = first; strings && i < count && copied < size; ++i) {
        // Reserving room for the terminator means a string that does not fit is cut short rather
        // than written past the text area.
        const u32 room = (IME_CANDIDATE_TEXT_BYTES - bytes) / 2;  // characters left, terminator included
        if (room < 1) break;
        const u32 max = std::min(IME_MAX_STRING, room - 1);
        u8* out = b + IME_CANDIDATE_HEAD_BYTES + bytes;
        u32 n = 0;
        // Spaces and control characters are dropped and do not count towards the limit. A null
        // string still takes its place as an empty one, so the strings stay in step with the
        // candidate indexes.
        for (const char16_t* p = strings[i]; p && *p && n < max; ++p)
            if (*p > 32) LeWrite16(out + 2 * n++, *p);
        LeWrite16(out + 2 * n, 0);
        // Terminators are counted: "ab" and "c" take 6 + 4 = 10 bytes.
        bytes += 2 * (n + 1);
        ++copied;
    }
    const u32 head[8] = {orientation, count,        specialLayout, static_cast<u32>(selected),
                         first,       pageSizeWord, copied,        bytes};
    for (u32 i = 0; i < 8; ++i) LeWrite32(b + 4 * i, head[i]);
    return b;
}

// Builds a block of four head words (direction, length, cursor, text bytes) and the text. Each
// character takes four bytes, the character and a zero word, so three characters make 12 text
// bytes. Text beyond IME_MAX_STRING is cut, null text gives an empty block, and the cursor is
// stored as given, -1 included.
void* ImeBuildReadingBlock(bool horizontal, const char16_t* text, u32 length, i32 cursor) {
    if (!text) length = 0;
    length = std::min(length, IME_MAX_STRING);
    u8* b = static_cast<u8*>(MEM_ALLOC(IME_READING_HEAD_BYTES + 4 * length, 0));
    LeWrite32(b, horizontal ? 1 : 0);
    LeWrite32(b + 4, length);
    LeWrite32(b + 8, static_cast<u32>(cursor));
    LeWrite32(b + 12, 4 * length);
    for (u32 i = 0; i < length; ++i) {
        LeWrite16(b + IME_READING_HEAD_BYTES + 4 * i, text[i]);
        LeWrite16(b + IME_READING_HEAD_BYTES + 4 * i + 2, 0);
    }
    return b;
}

// ---- Operations ------------------------------------------------------------------------------------
namespace {
u32 HookPreprocess(OsInputMessage* r) {
    return ImePreprocess(r);
}
void HookFocusGained(PlatWindow* w) {
    ImeFocusGained(w, nullptr);
}
void HookFocusLost(PlatWindow* w) {
    ImeFocusLost(w, nullptr);
}
// Installed by ImeStartup and removed by ImeShutdown, so the input side reaches this code only
// between the two.
const OsInputImeHooks HOOKS = {HookPreprocess, HookFocusGained, HookFocusLost, ImeSwallowKey, ImeTranslate};
}  // namespace

// Starts the input method side once; later calls return at once until ImeShutdown has run. Input
// is not yet allowed afterwards: that waits for ImeEnable.
void ImeStartup() {
    const ImePlatform* plat = ImePlatGet();
    if (!plat || s.started) return;  // headless: nothing is in charge
    s = {};
    s.plat = plat;
    s.started = true;
    ImeTsSetShuttingDown(false);
    const u32 layout = plat->keyboardLayout ? plat->keyboardLayout() : 0;
    s.tsAvailable = plat->startTextServices && plat->startTextServices();
    // Text services start in charge only when none of the layout's top three bits is set;
    // otherwise the classic path is tried.
    if (s.tsAvailable && layout < 0x20000000)
        s.tsInCharge = true;
    else
        s.classicInCharge = plat->openClassic && plat->openClassic();
    // Needs s.plat for the identification, and must run before the next line, which passes on the
    // specialLayout it computes.
    TakeLayout(layout);
    ImeTsSetSpecialLayout(s.specialLayout);
    // Created before the hooks are installed, because the hooked functions use it without a null
    // check.
    s.comp = new ImeComposition;
    OsInputSetImeHooks(&HOOKS);
}

// Must follow ImeStartup. The window is kept for posted messages and for later layout switches.
void ImeAttachWindow(PlatWindow* window) {
    if (!s.started) return;
    s.window = window;
    if (s.tsAvailable) {
        ImeTsStartStore(window);
        if (s.plat->tsActivate) s.plat->tsActivate(window);
    }
    // The classic path starts detached from the window, matching `allowed`, which is still false
    // unless ImeEnable has run.
    if (s.classicInCharge && s.plat->associate) s.plat->associate(window, false);
}

void ImeShutdown(PlatWindow* window) {
    if (!s.started) return;
    // Set before anything is torn down, so that the text-services side knows of the shutdown while
    // its store is being stopped.
    ImeTsSetShuttingDown(true);
    if (s.classicInCharge && s.plat->restoreContext) s.plat->restoreContext(window);
    if (s.tsAvailable) {
        // The store is stopped before the text services it works with.
        ImeTsStopStore();
        if (s.plat->stopTextServices) s.plat->stopTextServices();
    }
    if (s.classicInCharge && s.plat->closeClassic) s.plat->closeClassic();
    delete s.comp;
    OsInputSetImeHooks(nullptr);
    // Clears `started` and the deleted composition pointer, so that later calls do nothing and
    // ImeStartup can run again.
    s = {};
}

void ImeEnable(PlatWindow* window) {
    if (!s.started) return;
    // Recorded before the path is chosen: SwitchLayout applies it if the other path takes over
    // later.
    s.allowed = true;
    if (s.tsInCharge) {
        if (s.plat->tsSetFocus) s.plat->tsSetFocus(true);
        ImeTsSetEnabled(true);
        ImeTsReportCurrentState();
    } else if (s.classicInCharge && s.plat->associate) {
        s.plat->associate(window, true);
    }
}

void ImeDisable(PlatWindow* window) {
    if (!s.started) return;
    s.allowed = false;
    if (s.tsInCharge) {
        if (s.plat->tsSetFocus) s.plat->tsSetFocus(false);
        ImeTsSetEnabled(false);
    } else if (s.classicInCharge && s.plat->associate) {
        s.plat->associate(window, false);
    }
}

void ImeFocusGained(PlatWindow*, const PlatRect*) {
    // The language toolbar of the classic path is the platform binding's business.
    if (s.started && s.tsInCharge && s.plat->tsSetFocus) s.plat->tsSetFocus(s.allowed);
}

void ImeFocusLost(PlatWindow*, const PlatRect*) {}

// The text goes only to the path in charge; it is not carried over when a layout change switches
// paths.
void ImeSetText(const char16_t* text, u32 count) {
    if (!s.started) return;
    if (s.tsInCharge) {
        if (ImeTextStore* st = ImeTsGetStore()) st->SetFieldText(text, count);
    } else if (s.classicInCharge) {
        s.comp->SetText(text, count);
    }
}

void ImeSetTextSelection(u32 caret, u32 start, u32 end) {
    if (!s.started) return;
    if (s.tsInCharge) {
        if (ImeTextStore* st = ImeTsGetStore()) st->SetFieldSelection(caret, start, end);
    } else if (s.classicInCharge) {
        s.comp->SetSelection(caret, start, end);
    }
}

void ImeSetTextRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (!s.started || !s.tsInCharge) return;
    const PlatRect r = {left, top, right, bottom};
    if (ImeTextStore* st = ImeTsGetStore()) st->SetFieldRect(&r);
}

namespace {
// `how` reaches only the classic path, as the argument of the composition notification. With text
// services, cancelling and completing both make the same call.
void EndComposition(u32 how) {
    if (!s.started) return;
    if (s.tsInCharge)
        ImeTsEndComposition();
    else if (s.classicInCharge && s.plat->notify)
        s.plat->notify(IME_PLAT_NOTIFY_COMPOSITION, how, 0);
}
}  // namespace

void ImeCancelComposition() {
    EndComposition(4);
}

void ImeCompleteComposition() {
    EndComposition(1);
}

void ImeSelectCandidate(u32 index, u32 second) {
    if (!s.started) return;
    if (s.tsInCharge) {
        if (s.plat->tsSelectCandidate) s.plat->tsSelectCandidate(index, second);
    } else if (s.classicInCharge && s.plat->notify) {
        s.plat->notify(IME_PLAT_NOTIFY_SELECT_CANDIDATE, index, second);
    }
}

// Classic path only; with text services in charge this does nothing.
void ImeSelectCandidatePage(u32 index, u32 second) {
    if (!s.started || !s.classicInCharge || !s.plat->notify) return;
    s.plat->notify(IME_PLAT_NOTIFY_SELECT_CANDIDATE, index, second);
    s.plat->notify(IME_PLAT_NOTIFY_PAGE_START, index, second);
}

void ImeCloseCandidates(u32 index) {
    if (!s.started) return;
    if (s.tsInCharge) {
        if (s.plat->tsAbortCandidates) s.plat->tsAbortCandidates();
    } else if (s.classicInCharge && s.plat->notify) {
        s.plat->notify(IME_PLAT_NOTIFY_CLOSE_CANDIDATES, index, 0);
    }
}

void ImePageDown() {
    // Sends a Page Down key press, which works the same way for both paths.
    if (s.started && (s.tsInCharge || s.classicInCharge) && s.plat->pressKey) s.plat->pressKey(0x22);
}

void ImePageUp() {
    if (s.started && (s.tsInCharge || s.classicInCharge) && s.plat->pressKey) s.plat->pressKey(0x21);
}

void ImeSetOwnUi(u32 own) {
    if (!s.started || !s.tsInCharge) return;
    const bool systemUi = own == 0;
    // Leaves early when nothing changes, so that a repeated call does not end a composition the
    // user is typing.
    if (systemUi == ImeTsSystemUi()) return;
    // The composition is ended before the change, so that it does not begin under one user
    // interface and finish under the other.
    ImeTsEndComposition();
    ImeTsSetSystemUi(systemUi);
}

// First stage for classic messages: it updates s.comp and s.candidateOpen and may replace
// r->block, which ImeTranslate later puts in the record. With text services in charge it leaves
// the message alone.
u32 ImePreprocess(OsInputMessage* r) {
    ASSERT(r);
    if (!s.started || !s.classicInCharge) return 0;
    switch (r->message) {
        case PLAT_WM_CHAR: {
            if (s.mode != IME_MODE_CHINESE_SIMPLIFIED) return 0;
            const u32 ch = r->first & 0xFFFF;
            const u32 index = s.ident.index;
            // Simplified only: posts an extra OS_INPUT_MSG_IME_CHAR for characters typed into a
            // newer input method while Shift is up. The plain character message still returns 0.
            bool post = s.layout > 0x1FFFFFFF && !s.ident.old && index != 33 && index != 34 &&
                        !KeyHeld(PLAT_VK_SHIFT);
            // Characters typed on the numeric keypad stay plain characters.
            if ((index == 4 || index == 5) && ch >= 42 && ch <= 47 && KeyHeld(ch + 64)) post = false;
            // Adding 48 turns a digit into its numeric keypad key code: '5' is 53, and 101 is
            // keypad 5. In the line above, adding 64 does the same for the operators: '*' is 42,
            // and 106 is keypad multiply.
            if (index == 5 && ch >= '0' && ch <= '9' && KeyHeld(ch + 48)) post = false;
            if (post) {
                const bool caps = (PlatGetKeyState(PLAT_VK_CAPITAL) & 1) != 0;
                const bool open = s.plat->getOpenStatus && s.plat->getOpenStatus();
                const u32 conv = s.plat->getConversionStatus ? s.plat->getConversionStatus() : 0;
                if ((index == 4 && caps) || (open && conv != 0x500))
                    Post(OS_INPUT_MSG_IME_CHAR, r->first, r->second, nullptr);
            }
            return 0;
        }
        case PLAT_WM_IME_COMPOSITION:
            Composition(r);
            return 1;
        case PLAT_WM_IME_NOTIFY_OLD:
        case PLAT_WM_IME_STARTCOMPOSITION:
        case PLAT_WM_IME_ENDCOMPOSITION:
            return 1;
        case PLAT_WM_IME_SETCONTEXT:
            return IsPopup(r->window) ? 1 : 0;
        case PLAT_WM_IME_NOTIFY: {
            const u32 sub = r->first;
            switch (sub) {
                case NOTIFY_OPEN_CANDIDATE:
                case NOTIFY_CHANGE_CANDIDATE:
                    if (r->second != 1) return 0;
                    s.candidateOpen = true;
                    // The message owns its block, so the one it already carries is freed before
                    // being replaced; otherwise it would leak.
                    MemFree(r->block);
                    r->block = CandidateBlock();
                    return r->block ? 1 : 0;
                case NOTIFY_CLOSE_CANDIDATE:
                    if (r->second != 1) return 0;
                    s.candidateOpen = false;
                    return (s.mode == IME_MODE_CHINESE_SIMPLIFIED && s.ident.index == 16) ? 0 : 1;
                case NOTIFY_PRIVATE:
                    MemFree(r->block);
                    r->block = ReadingBlock();
                    // The reading block is attached whatever this returns, so ImeTranslate makes a
                    // reading record even for a consumed notification.
                    return OldReadingConsumed(r->second) ? 1 : 0;
                case 1:
                case 2:
                case 6:
                case 8:
                    return IsPopup(r->window) ? 1 : 0;
                default:
                    return 1;  // 7, 9-13 and anything outside 1-14
            }
        }
        default:
            return 0;
    }
}

// Second stage: fills `out` and returns true when the message yields a record. `out` is cleared
// first, so it is empty whenever the result is false.
bool ImeTranslate(const OsInputMessage* r, OsInputRecord* out) {
    ASSERT_MSG(out, "null input record");
    *out = {};
    if (!s.started) return false;
    // Handled before the check for the classic path, because a layout change is what can put that
    // path in charge.
    if (r->message == PLAT_WM_IME_NOTIFY_OLD) {
        bool made = false;
        SwitchLayout(r->second, out, &made);
        return made;
    }
    if (!s.classicInCharge) return false;
    switch (r->message) {
        case PLAT_WM_IME_ENDCOMPOSITION:
            // Ended before the snapshot, so that the closing record shows the finished state. The
            // fall through makes an end of composition produce the same kind of record as a
            // change.
            s.comp->End();
            [[fallthrough]];
        case PLAT_WM_IME_COMPOSITION:
            out->kind = OS_INPUT_IME_COMPOSITION;
            out->block = s.comp->Snapshot();
            return true;
        case PLAT_WM_IME_SETCONTEXT:
            if (!r->first) return false;
            MakeState(out);
            return true;
        case PLAT_WM_IME_NOTIFY:
            switch (r->first) {
                case NOTIFY_OPEN_CANDIDATE:
                case NOTIFY_CHANGE_CANDIDATE:
                case NOTIFY_PRIVATE:
                    if (!r->block) return false;  // no block, no record
                    out->kind = r->first == NOTIFY_OPEN_CANDIDATE     ? OS_INPUT_IME_CANDIDATES_OPEN
                                : r->first == NOTIFY_CHANGE_CANDIDATE ? OS_INPUT_IME_CANDIDATES_CHANGE
                                                                      : OS_INPUT_IME_READING;
                    // The record gets the same pointer as the message, not a copy, so the block
                    // must be freed only once.
                    out->block = r->block;
                    return true;
                case NOTIFY_CLOSE_CANDIDATE:
                    out->kind = OS_INPUT_IME_CANDIDATES_CLOSE;
                    return true;
                case 6:
                case 8:
                    // The record is built from the platform's status at this moment, not from
                    // values in the message.
                    MakeState(out);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

// Text services decide for themselves which keys they eat. On the classic path only a key press
// the input method has already taken, marked PLAT_VK_PROCESSKEY, is looked at; the real key then
// has to be fetched from the platform before it can be checked against the list.
bool ImeSwallowKey(const PlatMsg* msg) {
    ASSERT(msg);
    if (!s.started) return false;
    if (s.tsInCharge) return s.plat->tsKeyEaten && s.plat->tsKeyEaten(msg);
    if (!s.classicInCharge) return false;
    if ((msg->message != PLAT_WM_KEYDOWN && msg->message != PLAT_WM_SYSKEYDOWN) ||
        msg->first != PLAT_VK_PROCESSKEY)
        return false;
    if (!s.plat->getVirtualKey) return false;
    const u32 vk = s.plat->getVirtualKey(msg->window);
    return ImeIsNeverPassedKey(vk, KeyHeld(PLAT_VK_CONTROL), KeyHeld(PLAT_VK_SHIFT));
}

u32 ImeGetLanguageMode() {
    return s.started ? s.mode : IME_MODE_NONE;
}
// Needs no check of `started`, since the state is all zero before startup and after shutdown.
bool ImeTextServicesInCharge() {
    return s.tsInCharge;
}
bool ImeClassicInCharge() {
    return s.classicInCharge;
}
bool ImeInputAllowed() {
    return s.allowed;
}
// Null before ImeStartup and after ImeShutdown. The object stays owned here, so callers must not
// delete it or keep the pointer past shutdown.
ImeComposition* ImeGetComposition() {
    return s.comp;
}
