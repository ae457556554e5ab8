// <fcntl.h> comes first: the store's lock flags must keep clear of its macros, as files built
// together include both.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/Ime.h"
#include "Os/ImeTextStore.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/ImeTestDouble.h"

namespace {

using namespace ImeTs;

// Checks the text store that the input layer offers to text services, with the test playing the
// framework's side. The fixture installs the scripted platform, starts the layer with a window and
// advises SINK on the store. Most store calls run inside Locked, which asks for a lock and does
// its work in the grant callback. What the layer reports to the program is then taken from the
// input queue with Records and compared, while calls towards the framework are read from g_ime.
// Candidate lists come from Element, a small scripted source.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The framework's side of the store: what it does while it holds a lock.
std::function<i32(u32)> g_onLock;
// The flags of each granted lock in the order of the grants, which lets a test tell a delayed
// grant from a refused one.
std::vector<u32> g_granted;
u32 g_layoutChanges = 0;

// The store identifies a sink by its address, so tests pass this same object to advise and
// unadvise. The first callback is the lock grant, the second the notice of a layout change.
const ImeTsSink SINK = {
    nullptr,
    [](void*, u32 flags) {
        // The grant is noted before the callback runs, so a grant made during or after an outer
        // lock is listed behind the outer one.
        g_granted.push_back(flags);
        return g_onLock ? g_onLock(flags) : S_OK;
    },
    [](void*, u32 change, u32 view) {
        EXPECT_EQ(change, 1u);
        EXPECT_EQ(view, 0u);
        ++g_layoutChanges;
    },
};

// Each test starts with a fresh layer, an enabled window, an advised sink and an empty record
// queue. Text services are in charge throughout, so the classic input method calls are not
// expected.
class ImeTextStoreTest : public testing::Test {
protected:
    void SetUp() override {
        PlatResetForTest();
        OsInputResetForTest();
        // Clears the answers and the call logs of the test before, so that counts such as
        // terminations start at 0.
        g_ime = {};
        g_ime.textServices = true;
        g_ime.layout = 0x04110411;  // not a classic input method: text services are in charge
        g_onLock = nullptr;
        g_granted.clear();
        g_layoutChanges = 0;
        platform = ImeScriptPlatform();
        // The scripted platform and its answers must be in place before ImeStartup, since the
        // layer decides between text services and the classic way from what the platform reports.
        ImePlatInstall(&platform);
        window = PlatCreateWindow([](PlatWindow*, u32, u32, u32) { return 0u; }, nullptr, 0, 0, 640, 480);
        ImeStartup();
        ImeAttachWindow(window);
        ImeEnable(window);
        store = ImeTsGetStore();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(ImeTextServicesInCharge());
        // Without a sink there is nobody to grant a lock to, and RequestLock would answer
        // E_UNEXPECTED.
        ASSERT_EQ(store->AdviseSink(&SINK, 0), S_OK);
        Records();  // the state report of the enable
    }
    void TearDown() override {
        // Takes things down in the reverse order: the layer shuts down while its platform and its
        // window still exist.
        ImeShutdown(window);
        ImePlatInstall(nullptr);
        OsInputResetForTest();
        PlatDestroyWindow(window);
        PlatResetForTest();
    }
    // The records made so far; blocks are read into copies and freed.
    struct Made {
        OsInputRecord r;
        std::vector<u8> block;
    };
    // Drains the queue, so each call returns just the records made since the last one. Tests use
    // this both to count records and to throw away those that they do not care about.
    std::vector<Made> Records() {
        std::vector<Made> out;
        OsInputRecord r;
        while (OsInputNextEvent(&r)) {
            Made m = {r, {}};
            if (r.block) {
                const u8* b = static_cast<const u8*>(r.block);
                // The record carries no byte count used here; the size comes from the allocation
                // itself, so the block must be one from the Mem functions.
                m.block.assign(b, b + MemSize(r.block));
                MemFree(r.block);
                // The copy of the record must not keep the address of a freed block; the bytes are
                // in m.block.
                m.r.block = nullptr;
            }
            out.push_back(m);
        }
        return out;
    }
    // Runs `body` under a granted lock of the given kind.
    i32 Locked(u32 flags, const std::function<void()>& body) {
        // Once: a request granted later on must not run the body again.
        bool fired = false;
        // The callback refers to locals of this call, which is why g_onLock is cleared before
        // returning. A grant that arrives later then finds no callback and just answers S_OK.
        g_onLock = [&body, &fired](u32) {
            if (!fired) {
                fired = true;
                body();
            }
            return S_OK;
        };
        // Two results are involved: the return value says whether the request was accepted, and
        // this one how the lock itself went. Starting from E_FAIL shows up a request that leaves
        // it unwritten.
        i32 result = E_FAIL;
        const i32 hr = store->RequestLock(flags, &result);
        g_onLock = nullptr;
        EXPECT_EQ(hr, S_OK);
        return result;
    }
    void SetText(const std::u16string& text) { ImeSetText(text.c_str(), static_cast<u32>(text.size())); }

    ImePlatform platform;
    PlatWindow* window = nullptr;
    ImeTextStore* store = nullptr;
};

TEST_F(ImeTextStoreTest, LockRules) {
    // A read-write request made during a read lock waits and is granted when the read lock ends.
    i32 inner = S_OK;
    // The read-write request inside the body is not granted at once, so inner becomes TS_S_ASYNC.
    // When the read lock ends the store grants it, and the list then holds the read flag followed
    // by the read-write flag.
    Locked(TS_LOCK_READ, [&] { store->RequestLock(TS_LOCK_READWRITE, &inner); });
    EXPECT_EQ(inner, TS_S_ASYNC);
    EXPECT_EQ(g_granted, (std::vector<u32>{TS_LOCK_READ, TS_LOCK_READWRITE}));
    EXPECT_FALSE(store->Locked());

    // The refused nested requests. One that insists on an immediate answer gets TS_E_SYNCHRONOUS,
    // and the others get E_FAIL because only an upgrade from read to read-write may wait.
    struct Case {
        u32 held, asked;
        i32 result;
    } cases[] = {
        {TS_LOCK_READ, TS_LOCK_READWRITE | TS_LOCK_SYNC, TS_E_SYNCHRONOUS},
        {TS_LOCK_READ, TS_LOCK_READ | TS_LOCK_SYNC, TS_E_SYNCHRONOUS},
        {TS_LOCK_READ, TS_LOCK_READ, E_FAIL},
        {TS_LOCK_READWRITE, TS_LOCK_READWRITE, E_FAIL},
    };
    for (const Case& c : cases) {
        g_granted.clear();
        i32 got = S_OK;
        Locked(c.held, [&] { store->RequestLock(c.asked, &got); });
        EXPECT_EQ(got, c.result) << c.held << " " << c.asked;
        // Just the outer lock was granted: a refused request is not kept for later.
        EXPECT_EQ(g_granted.size(), 1u);
    }
    i32 result;
    // A missing result pointer is refused even while a sink is advised.
    EXPECT_EQ(store->RequestLock(TS_LOCK_READ, nullptr), E_INVALIDARG);
    ASSERT_EQ(store->UnadviseSink(&SINK), S_OK);
    EXPECT_EQ(store->RequestLock(TS_LOCK_READ, &result), E_UNEXPECTED);
}

TEST_F(ImeTextStoreTest, MethodsNeedTheirLock) {
    SetText(u"abc");
    char16_t buf[8];
    u32 copied;
    // The selection itself is valid for "abc", so the lock is the sole reason for the refusals
    // below.
    ImeTsSelection sel = {0, 1, END_END, false};
    // An end of -1 stands for the end of the text.
    EXPECT_EQ(store->GetText(0, -1, buf, 8, &copied, nullptr, nullptr), TS_E_NOLOCK);
    EXPECT_EQ(store->SetSelection(1, &sel), TS_E_NOLOCK);
    Locked(TS_LOCK_READ, [&] {
        EXPECT_EQ(store->GetText(0, -1, buf, 8, &copied, nullptr, nullptr), S_OK);
        // Writing under a read-only lock would change the text under its reader.
        EXPECT_EQ(store->SetSelection(1, &sel), TS_E_NOLOCK);
        EXPECT_EQ(store->InsertTextAtSelection(0, u"x", 1, nullptr, nullptr, nullptr), TS_E_NOLOCK);
    });
    // The refused calls left the text as it was.
    EXPECT_EQ(std::u16string(store->Text()), u"abc");
}

TEST_F(ImeTextStoreTest, GetTextPositions) {
    SetText(u"hello");
    // The text has 5 units. A start of 5 is valid and gives nothing, while 6 and -1 are refused.
    // An end beyond the text is cut, so 3 to 99 gives "lo" and next is 5. A range that runs
    // backwards, 4 to 2, is empty and next stays at its start. With room for 2 units, "he" is
    // copied and next is 2, from where a caller can go on.
    struct Case {
        i32 start, end;
        u32 cap;
        i32 hr;
        std::u16string text;
        i32 next;
    } cases[] = {
        {0, -1, 16, S_OK, u"hello", 5},       {1, 3, 16, S_OK, u"el", 3},
        {0, -1, 2, S_OK, u"he", 2},           {5, -1, 16, S_OK, u"", 5},
        {6, -1, 16, TS_E_INVALIDPOS, u"", 0}, {-1, -1, 16, TS_E_INVALIDPOS, u"", 0},
        {3, 99, 16, S_OK, u"lo", 5},          {4, 2, 16, S_OK, u"", 4},
    };
    Locked(TS_LOCK_READ, [&] {
        for (const Case& c : cases) {
            char16_t buf[16] = {};
            // The starting values of 99 show that the store writes both counts, even when it
            // copies nothing.
            u32 copied = 99, run = 99;
            i32 next = 0;
            EXPECT_EQ(store->GetText(c.start, c.end, buf, c.cap, &copied, &run, &next), c.hr) << c.start;
            if (c.hr != S_OK) continue;
            EXPECT_EQ(std::u16string(buf, copied), c.text) << c.start;
            // The text is reported as one plain run, so its length equals the number of units
            // copied.
            EXPECT_EQ(run, copied);
            EXPECT_EQ(next, c.next) << c.start;
        }
    });
}

TEST_F(ImeTextStoreTest, QueryInsertRange) {
    SetText(u"abcd");
    // Unlike GetText, a range outside the text is refused and not cut: with 4 units, 1 to 4 is
    // accepted and 2 to 5 is not. A range that runs backwards is refused too. No lock is needed
    // for this question.
    struct Case {
        i32 start, end, hr;
    } cases[] = {
        {0, 0, S_OK}, {1, 4, S_OK}, {2, 5, E_INVALIDARG}, {3, 2, E_INVALIDARG}, {-1, 2, E_INVALIDARG}};
    for (const Case& c : cases) {
        // The value -7 is not a valid position, so a store that returned S_OK without filling in
        // the range would be noticed.
        i32 s = -7, e = -7;
        EXPECT_EQ(store->QueryInsert(c.start, c.end, 1, &s, &e), c.hr) << c.start << "," << c.end;
        if (c.hr == S_OK) {
            EXPECT_EQ((std::pair{s, e}), (std::pair{c.start, c.end}));
        }
    }
}

TEST_F(ImeTextStoreTest, InsertTextAtSelection) {
    SetText(u"abcd");
    // Selects "bc", the part that the insertion below replaces.
    ImeSetTextSelection(1, 1, 3);
    i32 s = -1, e = -1;
    ImeTsChange change = {};
    Locked(TS_LOCK_READWRITE, [&] {
        // Query only: the selection comes back and nothing changes.
        EXPECT_EQ(store->InsertTextAtSelection(INSERT_QUERY_ONLY, u"zz", 2, &s, &e, &change), S_OK);
        EXPECT_EQ((std::pair{s, e}), (std::pair{1, 3}));
        // The two flags contradict each other, one asking for the range alone and the other
        // declining it.
        EXPECT_EQ(store->InsertTextAtSelection(INSERT_NO_QUERY | INSERT_QUERY_ONLY, u"z", 1, &s, &e, nullptr),
                  E_INVALIDARG);
        // Without a query there has to be a text to insert, so a null pointer is refused.
        EXPECT_EQ(store->InsertTextAtSelection(INSERT_NO_QUERY, nullptr, 0, &s, &e, nullptr), E_INVALIDARG);
    });
    EXPECT_EQ(std::u16string(store->Text()), u"abcd");
    // A lock that changed nothing ends without a layout notice, even though it was a read-write
    // lock.
    EXPECT_EQ(g_layoutChanges, 0u);
    // Units 1 to 3 of "abcd" give way to three new ones, so the inserted range is 1 to 1 + 3 = 4.
    // The change record describes the same edit: it starts at 1, the old text ended at 3 and the
    // new one ends at 4.
    Locked(TS_LOCK_READWRITE,
           [&] { EXPECT_EQ(store->InsertTextAtSelection(0, u"XYZ", 3, &s, &e, &change), S_OK); });
    EXPECT_EQ(std::u16string(store->Text()), u"aXYZd");
    EXPECT_EQ((std::pair{s, e}), (std::pair{1, 4}));
    EXPECT_EQ(change.start, 1);
    EXPECT_EQ(change.oldEnd, 3);
    EXPECT_EQ(change.newEnd, 4);
    EXPECT_EQ(g_layoutChanges, 1u);  // told once the lock ends
    // SetText goes the same way, limited to the text.
    Locked(TS_LOCK_READWRITE, [&] { EXPECT_EQ(store->SetText(0, 4, 99, u"!", 1, &change), S_OK); });
    EXPECT_EQ(std::u16string(store->Text()), u"aXYZ!");
}

TEST_F(ImeTextStoreTest, SelectionReports) {
    SetText(u"abcdef");
    // Each row gives the selection that is set and what must come back: the range after cutting it
    // to the 6 units of text, the caret, and the active end. The caret follows the active end, so
    // 1 to 3 puts it at 1 or at 3. An interim selection has no active end.
    struct Case {
        ImeTsSelection set;
        i32 start, end, caret;
        u32 activeEnd;
    } cases[] = {
        {{1, 3, END_START, false}, 1, 3, 1, END_START},
        {{1, 3, END_END, false}, 1, 3, 3, END_END},
        {{2, 99, END_START, false}, 2, 6, 2, END_START},  // limited to the text
        {{2, 4, END_START, true}, 2, 4, 4, END_NONE},     // interim: caret at the end
    };
    for (const Case& c : cases) {
        ImeTsSelection got = {};
        u32 fetched = 0;
        // Setting and reading back share one read-write lock, as reading is allowed under it as
        // well.
        Locked(TS_LOCK_READWRITE, [&] {
            EXPECT_EQ(store->SetSelection(1, &c.set), S_OK);
            EXPECT_EQ(store->GetSelection(DEFAULT_SELECTION, 1, &got, &fetched), S_OK);
        });
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ((std::pair{got.start, got.end}), (std::pair{c.start, c.end}));
        EXPECT_EQ(got.activeEnd, c.activeEnd);
        const auto made = Records();
        // Each change of the selection makes exactly one record, with the caret in x, the start in
        // value and the end in extra.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].r.kind, OS_INPUT_IME_SELECTION);
        EXPECT_EQ(made[0].r.x, c.caret);
        EXPECT_EQ(made[0].r.value, static_cast<u32>(c.start));
        EXPECT_EQ(made[0].r.extra, static_cast<u32>(c.end));
    }
    // During a composition the selection is not reported.
    store->OnStartComposition();
    const ImeTsSelection during = {0, 2, END_END, false};
    Locked(TS_LOCK_READWRITE, [&] { EXPECT_EQ(store->SetSelection(1, &during), S_OK); });
    EXPECT_TRUE(Records().empty());
    // Bad counts and indexes.
    const ImeTsSelection two[2] = {during, during};
    Locked(TS_LOCK_READWRITE, [&] {
        // The store keeps a single selection, so a count of 2 is refused even though both entries
        // are valid.
        EXPECT_EQ(store->SetSelection(2, two), E_INVALIDARG);
        u32 fetched = 9;
        ImeTsSelection got;
        EXPECT_EQ(store->GetSelection(2, 1, &got, &fetched), E_INVALIDARG);
        // Room for no entries is not an error: the call succeeds and the count is overwritten with
        // 0.
        EXPECT_EQ(store->GetSelection(0, 0, &got, &fetched), S_OK);
        EXPECT_EQ(fetched, 0u);
    });
}

// Walks through a whole composition: start, insert, update, end of edit and end of composition.
// The snapshot record is expected once for each finished edit and not for every step in between.
TEST_F(ImeTextStoreTest, CompositionSnapshotClausesFromAttributeRuns) {
    SetText(u"ab");
    ImeSetTextSelection(1, 1, 1);
    ASSERT_TRUE(store->OnStartComposition());
    Locked(TS_LOCK_READWRITE,
           [&] { store->InsertTextAtSelection(0, u"wxyz", 4, nullptr, nullptr, nullptr); });
    // The composition covers "wxyz", which begins at 1 and is 4 units long, so it spans 1 to 5 in
    // "awxyzb".
    store->OnUpdateComposition(1, 0, 1, 4);
    // The runs are cut to the composition's span of 1 to 5. So 0 to 3 becomes a clause of 1 to 3,
    // and 4 to 9 becomes 4 to 5. The attribute 9 of the middle run comes out as 6, while 1 and 2
    // pass unchanged.
    const ImeTsAttrRun runs[] = {{0, 3, 1}, {3, 4, 9}, {4, 9, 2}};  // one past the composition's end
    store->OnEndEdit(runs, 3);
    const auto made = Records();
    // The start, the insertion and the update queue nothing by themselves that would add to the
    // one snapshot.
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0].r.kind, OS_INPUT_IME_COMPOSITION);
    const ImeSnapshotView v = ImeReadSnapshot(made[0].block.data());
    EXPECT_EQ(v.text, u"awxyzb");
    EXPECT_EQ(v.composing, 1u);
    ASSERT_EQ(v.clauses.size(), 3u);
    const ImeClause want[] = {{1, 3, 1}, {3, 4, 6}, {4, 5, 2}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(v.clauses[i].start, want[i].start) << i;
        EXPECT_EQ(v.clauses[i].end, want[i].end) << i;
        EXPECT_EQ(v.clauses[i].attribute, want[i].attribute) << i;
    }
    // The end: composing off, the selection collapses to its start.
    store->OnEndComposition(1, 4);
    EXPECT_FALSE(store->Composing());
    EXPECT_EQ(store->SelEnd(), store->SelStart());
    // An end of edit without runs still makes a snapshot, which tells the program that composing
    // is over and that no clauses are left.
    store->OnEndEdit(nullptr, 0);
    const auto after = Records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(ImeReadSnapshot(after[0].block.data()).composing, 0u);
    EXPECT_EQ(ImeReadSnapshot(after[0].block.data()).clauseCount, 0u);
}

// A candidate element of the framework: `sizes` are its current pages.
struct Element {
    std::vector<std::u16string> strings;
    std::vector<u32> starts;
    u32 current = 0;
    i32 selection = 0;
    std::vector<std::vector<u32>> paged;  // what the layer asked for
    // The source holds a pointer to this element, so the element must stay alive and in place as
    // long as the source is in use. The callbacks read its fields afresh, so a test can move the
    // page or the selection between updates.
    ImeTsCandidateSource Source() {
        ImeTsCandidateSource s = {};
        s.user = this;
        s.count = [](void* u) { return static_cast<u32>(static_cast<Element*>(u)->strings.size()); };
        s.selection = [](void* u) { return static_cast<Element*>(u)->selection; };
        s.currentPage = [](void* u) { return static_cast<Element*>(u)->current; };
        s.pageStarts = [](void* u, u32* out, u32 cap) {
            auto* e = static_cast<Element*>(u);
            // Never writes more starts than the caller has room for, and returns the number
            // written.
            const u32 n = std::min(cap, static_cast<u32>(e->starts.size()));
            for (u32 i = 0; i < n; ++i) out[i] = e->starts[i];
            return n;
        };
        s.string = [](void* u, u32 i, u32* len) {
            auto* e = static_cast<Element*>(u);
            *len = static_cast<u32>(e->strings[i].size());
            return e->strings[i].c_str();
        };
        // Takes over the new paging, so that later calls of pageStarts report it, and keeps a copy
        // of each request for the test to count.
        s.setPageIndex = [](void* u, const u32* starts, u32 n) {
            auto* e = static_cast<Element*>(u);
            e->starts.assign(starts, starts + n);
            e->paged.push_back(e->starts);
            return true;
        };
        return s;
    }
};

TEST_F(ImeTextStoreTest, CandidatePagingByNineOrTen) {
    // The page sizes follow from the starts and the count. Starts 0, 8, 16 with 20 strings make
    // pages of 8, 8 and 4, all below 10, so the layer pages by 9: 0, 9, 18. Starts 0, 5, 7 with 19
    // strings make 5, 2 and 12, and the 12 leads to paging by 10.
    struct Case {
        std::vector<u32> starts;
        u32 count;
        std::vector<u32> paged;
    } cases[] = {
        {{0, 8, 16}, 20, {0, 9, 18}},  // every page below 10: by 9
        {{0, 10}, 20, {0, 10}},        // a page of 10: by 10
        {{0, 5, 7}, 19, {0, 10}},      // the last page holds 12
    };
    for (const Case& c : cases) {
        Element e;
        for (u32 i = 0; i < c.count; ++i) e.strings.push_back(u"s" + std::u16string(1, char16_t(u'a' + i)));
        e.starts = c.starts;
        const ImeTsCandidateSource src = e.Source();
        // False means that the framework must not draw the element, because the program shows it.
        EXPECT_FALSE(ImeTsBeginUiElement(IME_TS_ELEMENT_CANDIDATES, 7, ImeTsLanguageFlag(0x0411, false)));
        ImeTsUpdateCandidates(7, 8, &src);
        ASSERT_EQ(e.paged.size(), 1u);
        EXPECT_EQ(e.paged[0], c.paged);
        ImeTsEndUiElement(IME_TS_ELEMENT_CANDIDATES);
        const auto made = Records();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].r.kind, OS_INPUT_IME_CANDIDATES_CHANGE);
        EXPECT_EQ(made[1].r.kind, OS_INPUT_IME_CANDIDATES_CLOSE);
        const ImeCandidateView v = ImeReadCandidates(made[0].block.data());
        EXPECT_EQ(v.head[0], 1u);
        EXPECT_EQ(v.head[1], c.count);
        // The first page starts at 0, so the second start equals the page size. The first page is
        // full in each case, so the number of strings in the block is the same.
        EXPECT_EQ(v.head[5], c.paged[1]);  // the page size word
        EXPECT_EQ(v.head[6], c.paged[1]);
    }
}

TEST_F(ImeTextStoreTest, CandidateUpdatesAfterTheFirstAndShortPages) {
    Element e;
    // Each string has a blank between its two characters, which the layer is expected to remove.
    // The digits repeat after 9, so strings 10 and 11 end in 0 and 1.
    for (u32 i = 0; i < 12; ++i) e.strings.push_back(u"\u5019 " + std::u16string(1, char16_t(u'0' + i % 10)));
    e.starts = {0, 9};
    const ImeTsCandidateSource src = e.Source();
    ImeTsBeginUiElement(IME_TS_ELEMENT_CANDIDATES, 1, 1);
    ImeTsUpdateCandidates(1, 8, &src);
    e.current = 1;
    e.selection = 10;
    // The second page starts at 9 and 12 strings exist, so 12 - 9 = 3 are left for it. The
    // selection of 10 counts from the start of the whole list, not of the page.
    ImeTsUpdateCandidates(1, 2, &src);  // selection only: no new paging
    EXPECT_EQ(e.paged.size(), 1u);
    const auto made = Records();
    ASSERT_EQ(made.size(), 2u);
    // The second update makes a different kind of record from the first one, whose kind the paging
    // test checks.
    EXPECT_EQ(made[1].r.kind, OS_INPUT_IME_CANDIDATES_OPEN);
    const ImeCandidateView v = ImeReadCandidates(made[1].block.data());
    EXPECT_EQ(v.head[3], 10u);
    EXPECT_EQ(v.head[4], 9u);
    EXPECT_EQ(v.head[5], 9u);  // three taken, but at least 9
    ASSERT_EQ(v.head[6], 3u);
    EXPECT_EQ(v.strings[0], u"\u50199");  // the blank is gone
    ImeTsEndUiElement(IME_TS_ELEMENT_CANDIDATES);
    Records();
}

TEST_F(ImeTextStoreTest, ReadingAndStateReports) {
    ImeTsUpdateReading(u"ab", 2, 1, false);
    ImeTsEndUiElement(IME_TS_ELEMENT_READING);
    ImeTsReportState(0x0412, 1, 0);  // Korean: the second compartment decides
    ImeTsReportState(0x0412, 0, 1);
    ImeTsReportState(0x0411, 1, 0);
    const auto made = Records();
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0].r.kind, OS_INPUT_IME_READING);
    // The second word of the reading block is the length in units, here 2.
    EXPECT_EQ(LeRead32(made[0].block.data() + 4), 2u);
    EXPECT_EQ(made[1].r.kind, OS_INPUT_IME_READING_END);
    // For Korean, 1 and 0 report state 0, while 0 and 1 report state 1. For Japanese, 1 and 0
    // report state 1, so there the first compartment counts.
    const u32 want[][2] = {{0, IME_MODE_KOREAN}, {1, IME_MODE_KOREAN}, {1, IME_MODE_JAPANESE}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(made[2 + i].r.kind, OS_INPUT_IME_STATE);
        EXPECT_EQ(made[2 + i].r.x, 1);
        EXPECT_EQ(made[2 + i].r.value, want[i][0]) << i;
        EXPECT_EQ(made[2 + i].r.extra, want[i][1]) << i;
    }
    // Disabled fields get no state reports; nothing at all while shutting down.
    ImeDisable(window);
    ImeTsReportState(0x0411, 1, 0);
    // This also shows that disabling the window makes no record of its own.
    EXPECT_TRUE(Records().empty());
}

TEST_F(ImeTextStoreTest, SystemUiLetsTheInputProcessorDraw) {
    ImeSetOwnUi(0);
    EXPECT_EQ(g_ime.terminations, 1u);  // the composition ends when the flag changes
    // The answer is now true, which leaves the drawing to the input processor. The layer then
    // drops the reading update as well, or the text would be shown twice.
    EXPECT_TRUE(ImeTsBeginUiElement(IME_TS_ELEMENT_CANDIDATES, 1, 1));
    ImeTsUpdateReading(u"a", 1, 0, false);
    EXPECT_TRUE(Records().empty());
    // Setting the value that is already in force does nothing, so the count of ended compositions
    // stays at 1.
    ImeSetOwnUi(0);
    EXPECT_EQ(g_ime.terminations, 1u);
    ImeSetOwnUi(1);
    EXPECT_FALSE(ImeTsBeginUiElement(IME_TS_ELEMENT_READING, 2, 1));
}

TEST_F(ImeTextStoreTest, SinksAndLanguageFlags) {
    // A copy with the same callbacks at another address. The store takes it for a different sink,
    // which shows that it compares addresses and not contents.
    const ImeTsSink other = SINK;
    EXPECT_EQ(store->AdviseSink(&other, 0), CONNECT_E_ADVISELIMIT);
    // Advising the sink that is already in place is accepted, here with another mask, and does not
    // use up the limit.
    EXPECT_EQ(store->AdviseSink(&SINK, 5), S_OK);
    EXPECT_EQ(store->UnadviseSink(&other), CONNECT_E_NOCONNECTION);
    // The flag is 1 for Japanese and for the listed Chinese languages, and 0 for Korean and
    // English. The second argument matters for 0x0804, where true turns the flag to 0.
    struct Case {
        u32 language;
        bool alt;
        u32 flag;
    } cases[] = {{0x0411, false, 1}, {0x0404, false, 1}, {0x0C04, false, 1}, {0x0804, false, 1},
                 {0x0804, true, 0},  {0x0412, false, 0}, {0x0409, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ImeTsLanguageFlag(c.language, c.alt), c.flag) << std::hex << c.language;
}

TEST_F(ImeTextStoreTest, FieldTextAndOperationsUnderTextServices) {
    SetText(u"\u3042\u3044");
    EXPECT_EQ(std::u16string(store->Text()), u"\u3042\u3044");
    // The length counts the terminator: two characters and the zero make 3.
    EXPECT_EQ(store->Length(), 3u);
    ImeSetTextSelection(2, 2, 0);  // the smaller value is the start
    EXPECT_EQ((std::pair{store->SelStart(), store->SelEnd()}), (std::pair{0, 2}));
    ImeSelectCandidate(0, 3);
    ImeCloseCandidates(0);
    ImeCancelComposition();
    ImeSelectCandidatePage(0, 3);  // nothing with text services
    // Each request goes to its text services call, and the list for the classic calls stays empty.
    // The page request leaves no trace in either.
    EXPECT_EQ(g_ime.tsSelections, (std::vector<std::pair<u32, u32>>{{0, 3}}));
    EXPECT_EQ(g_ime.aborts, 1u);
    EXPECT_EQ(g_ime.terminations, 1u);
    EXPECT_TRUE(g_ime.notifies.empty());
    // The program's own text change grants a read-write request that waited for it.
    g_granted.clear();
    i32 got = S_OK;
    Locked(TS_LOCK_READ, [&] { store->RequestLock(TS_LOCK_READWRITE, &got); });
    EXPECT_EQ(got, TS_S_ASYNC);
    // The read lock and the upgrade that waited for it were both granted by the time Locked
    // returned.
    EXPECT_EQ(g_granted.size(), 2u);
}

TEST_F(ImeTextStoreTest, AttributesAndExtents) {
    SetText(u"abc");
    // The third attribute is one that the store does not offer; it is passed over without an
    // error.
    const u32 asked[] = {ATTR_TEXT_ORIENTATION, ATTR_VERTICAL_WRITING, 77};
    EXPECT_EQ(store->RequestAttrsAtPosition(0, 3, asked), TS_E_NOLOCK);
    Locked(TS_LOCK_READ, [&] {
        EXPECT_EQ(store->RequestAttrsAtPosition(4, 3, asked), TS_E_INVALIDPOS);
        // The position just after the last unit is valid, 3 in "abc", while 4 is refused.
        EXPECT_EQ(store->RequestAttrsAtPosition(3, 3, asked), S_OK);
    });
    ImeTsAttrValue got[4] = {};
    u32 fetched = 0;
    // With room for one attribute the first is handed out, and the other stays marked for the next
    // call.
    EXPECT_EQ(store->RetrieveRequestedAttrs(1, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].attribute, ATTR_TEXT_ORIENTATION);
    EXPECT_EQ(store->RetrieveRequestedAttrs(4, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);  // handed-back attributes are no longer marked
    EXPECT_EQ(got[0].attribute, ATTR_VERTICAL_WRITING);
    EXPECT_EQ(got[0].value, 0u);
    char16_t* text = nullptr;
    // The store allocates this text, from position 1 to the end, and the caller has to release it
    // with MemFree.
    Locked(TS_LOCK_READ, [&] { EXPECT_EQ(store->GetFormattedText(1, -1, &text), S_OK); });
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"bc");
    MemFree(text);
    PlatWindow* w = nullptr;
    EXPECT_EQ(store->GetWnd(0, &w), S_OK);
    EXPECT_EQ(w, window);
    // There is a single view, numbered 0, as the layout notices to the sink also show.
    EXPECT_EQ(store->GetWnd(1, &w), E_INVALIDARG);
    PlatRect r = {};
    bool clipped = true;
    ImeSetTextRect(10, 20, 110, 40);
    // The extent comes from the rectangle set by the program: 110 - 10 = 100 wide and 40 - 20 = 20
    // high. No lock is held here.
    EXPECT_EQ(store->GetTextExt(0, &r, &clipped), S_OK);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 20);
    u32 dyn = 9, stat = 9;
    EXPECT_EQ(store->GetStatus(&dyn, &stat), S_OK);
    EXPECT_EQ((std::pair{dyn, stat}), (std::pair{0u, 2u}));
}

}  // namespace
