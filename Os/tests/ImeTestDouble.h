// A scripted input-method framework for the input-method tests: the test sets what the framework
// reports and reads back what the layer asked of it.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Os/Ime.h"
#include "Os/OsInput.h"
#include "Os/Platform/Ime/ImePlat.h"

// Stands in for the input-method framework, so that tests can drive the input layer without a real
// input method. The fields of g_ime hold the scripted answers and the logs of calls.
// ImeScriptPlatform builds a table of callbacks that read those answers and append to those logs.
// The layer's own output takes another path: it comes back as packed little-endian blocks, which
// ImeReadSnapshot and ImeReadCandidates unpack into views that a test can compare field by field.
struct ImeScript {
    u32 layout = 0x04110411;  // Japanese
    bool textServices = false;
    bool classic = true;
    // Composition strings by kind.
    std::u16string composition, result;
    u32 cursor = 0;
    std::vector<u8> attributes;
    std::vector<u32> clauseBounds;
    // Candidate list.
    bool haveCandidates = true;
    std::vector<std::u16string> candidates;
    std::vector<const char16_t*> candidatePtrs;
    u32 selection = 0, pageStart = 0, pageSize = 9;
    // Reading string.
    std::u16string reading;
    u32 readingCursor = 0;
    bool open = true;
    u32 conversion = 1;
    u32 virtualKey = 0;
    bool popup = false;
    ImePlatIdentity identity = {"", true, 0};
    u32 tsLanguage = 0x0411;
    u32 compartment[2] = {1, 0};
    // What the layer asked for.
    struct Notify {
        u32 action, index, value;
    };
    std::vector<Notify> notifies;
    std::vector<u32> keys;
    std::vector<int> associations;  // 1 on, 0 off, 2 restored
    std::vector<bool> tsFocus;
    u32 terminations = 0, aborts = 0;
    std::vector<std::pair<u32, u32>> tsSelections;
    u32 classicOpens = 0, classicCloses = 0;
};

// One script is shared by all users of this header, because an inline variable is a single object
// across the program. A test has to reset it, or answers and logs from the test before would
// remain.
inline ImeScript g_ime;

// The lambdas capture nothing and look at g_ime at the time of the call, so a test may change the
// script after the table is installed and the next call sees the new values.
inline ImePlatform ImeScriptPlatform() {
    ImePlatform p = {};
    p.keyboardLayout = [] { return g_ime.layout; };
    p.startTextServices = [] { return g_ime.textServices; };
    p.stopTextServices = [] {};
    p.openClassic = [] {
        ++g_ime.classicOpens;
        return g_ime.classic;
    };
    p.closeClassic = [] { ++g_ime.classicCloses; };
    p.associate = [](PlatWindow*, bool on) { g_ime.associations.push_back(on ? 1 : 0); };
    p.restoreContext = [](PlatWindow*) { g_ime.associations.push_back(2); };
    p.getComposition = [](u32 which, ImePlatComposition* out) {
        // Any kind other than IME_PLAT_RESULT gets the composition string. Cursor, attributes and
        // clause bounds are the same for both kinds. The pointers handed out lead into g_ime, so
        // they hold only until the script's strings or vectors change.
        const std::u16string& s = which == IME_PLAT_RESULT ? g_ime.result : g_ime.composition;
        out->text = s.c_str();
        out->length = static_cast<u32>(s.size());
        out->cursor = g_ime.cursor;
        out->attributes = g_ime.attributes.data();
        out->attributeCount = static_cast<u32>(g_ime.attributes.size());
        // No clause bounds are reported as a null pointer with a count of 0.
        out->clauseBounds = g_ime.clauseBounds.empty() ? nullptr : g_ime.clauseBounds.data();
        out->clauseBoundCount = static_cast<u32>(g_ime.clauseBounds.size());
        return true;
    };
    p.getCandidates = [](ImePlatCandidates* out) {
        if (!g_ime.haveCandidates) return false;
        // The pointer list is rebuilt on each call, as the candidate strings may have changed
        // since. This ends the life of the list returned by the call before.
        g_ime.candidatePtrs.clear();
        for (const auto& c : g_ime.candidates) g_ime.candidatePtrs.push_back(c.c_str());
        out->count = static_cast<u32>(g_ime.candidates.size());
        out->selection = g_ime.selection;
        out->pageStart = g_ime.pageStart;
        out->pageSize = g_ime.pageSize;
        out->strings = g_ime.candidatePtrs.data();
        return true;
    };
    p.getReading = [](ImePlatReading* out) {
        out->text = g_ime.reading.c_str();
        out->length = static_cast<u32>(g_ime.reading.size());
        out->cursor = g_ime.readingCursor;
        out->vertical = false;
        return true;
    };
    p.getOpenStatus = [] { return g_ime.open; };
    p.getConversionStatus = [] { return g_ime.conversion; };
    p.getVirtualKey = [](PlatWindow*) { return g_ime.virtualKey; };
    p.notify = [](u32 a, u32 i, u32 v) { g_ime.notifies.push_back({a, i, v}); };
    p.identify = [](u32, ImePlatIdentity* out) {
        *out = g_ime.identity;
        return true;
    };
    p.pressKey = [](u32 vk) { g_ime.keys.push_back(vk); };
    p.isPopup = [](PlatWindow*) { return g_ime.popup; };
    p.tsActivate = [](PlatWindow*) {};
    p.tsSetFocus = [](bool d) { g_ime.tsFocus.push_back(d); };
    p.tsTerminateCompositions = [] { ++g_ime.terminations; };
    p.tsSelectCandidate = [](u32 i, u32 v) { g_ime.tsSelections.push_back({i, v}); };
    p.tsAbortCandidates = [] { ++g_ime.aborts; };
    p.tsKeyEaten = [](const PlatMsg*) { return false; };
    p.tsLanguage = [] { return g_ime.tsLanguage; };
    // The mask keeps the index inside the two-word array: 0 and 1 pick their own word, and 2 would
    // wrap to word 0.
    p.tsCompartment = [](u32 which) { return g_ime.compartment[which & 1]; };
    return p;
}

// A composition snapshot read back.
struct ImeSnapshotView {
    // These six words stand in the order in which they lie at the head of the block, and
    // ImeReadSnapshot fills them by position. Reordering them would mix up the values without an
    // error.
    u32 start, end, caret, composing, interim, clauseCount;
    std::u16string text;  // without the terminator
    std::vector<ImeClause> clauses;
};

inline ImeSnapshotView ImeReadSnapshot(const void* block) {
    const u8* b = static_cast<const u8*>(block);
    ImeSnapshotView v = {LeRead32(b),
                         LeRead32(b + 4),
                         LeRead32(b + 8),
                         LeRead32(b + 12),
                         LeRead32(b + 16),
                         LeRead32(b + 20),
                         {},
                         {}};
    // The size counts bytes and includes the terminator. For "abc" it is 8, which makes 4 units,
    // and the loop stops after 3. Writing the test as i + 1 < n also keeps a size of 0 from
    // wrapping around.
    const u32 textBytes = LeRead32(b + 24);
    const u8* p = b + IME_SNAPSHOT_HEAD_BYTES;
    for (u32 i = 0; i + 1 < textBytes / 2; ++i) v.text.push_back(static_cast<char16_t>(LeRead16(p + 2 * i)));
    // The clauses begin right after the terminator, so the whole byte size is skipped and not just
    // the units that were read.
    p += textBytes;
    for (u32 i = 0; i < v.clauseCount; ++i, p += IME_CLAUSE_BYTES)
        v.clauses.push_back({LeRead32(p), LeRead32(p + 4), LeRead32(p + 8)});
    return v;
}

// Candidate block read back: header words and the strings.
struct ImeCandidateView {
    u32 head[8];
    std::vector<std::u16string> strings;
};

inline ImeCandidateView ImeReadCandidates(const void* block) {
    const u8* b = static_cast<const u8*>(block);
    ImeCandidateView v = {};
    for (u32 i = 0; i < 8; ++i) v.head[i] = LeRead32(b + 4 * i);
    const u8* p = b + IME_CANDIDATE_HEAD_BYTES;
    // Word 6 is the number of strings that follow the head, which can be smaller than the number
    // of candidates in the whole list.
    for (u32 i = 0; i < v.head[6]; ++i) {
        std::u16string s;
        while (char16_t c = static_cast<char16_t>(LeRead16(p))) {
            s.push_back(c);
            p += 2;
        }
        // Steps over the terminator to the next string. An empty string is a lone terminator and
        // still yields an entry, so positions in the view match those in the block.
        p += 2;
        v.strings.push_back(s);
    }
    return v;
}
