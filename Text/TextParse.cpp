// The coded-string parser.
#include "Text/TextParse.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/TextEncode.h"

// TextParseBeginSubst tests its stack index against TEXT_PARSE_DEPTH, while the array itself is
// declared in TextContext. If one size changes without the other, the build stops here.
static_assert(TEXT_PARSE_DEPTH == sizeof(TextContext::m_parse) / sizeof(TextParseRecord));

namespace {

// A violation: in checking mode the dump and the failed check (the message is the condition), else
// the walker gives up with null.
#define TEXT_REQUIRE(cond, text)                                \
    do {                                                        \
        if (!(cond)) [[unlikely]] {                             \
            if (check) {                                        \
                TextParseDump();                                \
                EdErrorAssert((text), __FILE_NAME__, __LINE__); \
            }                                                   \
            return nullptr;                                     \
        }                                                       \
    } while (0)

constexpr bool check = true;  // for walkers that always check (shadowed by the `check` arguments)

// The continuation bit is masked off first, so both the middle and the last word of a value pass.
// Callers subtract WORD_VALUE_BASE after this test, which therefore cannot go below zero.
bool IsValueWord(u32 w) {
    return (w & ~u32(WORD_BIT_MORE)) >= WORD_VALUE_BASE;
}

void Push(TextWordArray* out, u32 w) {
    out->Push(static_cast<TextWord>(w));
}

void Append(TextWordArray* out, const TextWord* from, const TextWord* to) {
    out->Append(from, static_cast<u32>(to - from));
}

// Clears the record when a top-level parse returns, however it returns.
class CParseScope {
public:
    // The record pushed here is what a failed check dumps, so the scope must be opened before the
    // walk reads its first word.
    CParseScope(const TextWord* data, const TextWord* term) { TextParseBegin(data, term); }
    CParseScope(const TextWord* data, const TextWord* term, u32 id, const char16_t* templ) {
        TextParseBeginSubst(data, term, id, templ);
    }
    ~CParseScope() { TextParseEnd(); }
    // A copy would pop the parse stack a second time when destroyed.
    CParseScope(const CParseScope&) = delete;
    CParseScope& operator=(const CParseScope&) = delete;
};

// The item walk shared by the checks: iterative, with the nesting depth counted, so that no string
// can exhaust the stack.
const TextWord* ValidateItems(const TextWord* data, const TextWord* term, bool check) {
    // Counts the nested lists that are open; 0 means the walk is in the top-level list.
    u32 depth = 0;
    for (;;) {
        TEXT_REQUIRE(data < term, "data < term");
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE) {
            // A word 1 may not be the last word of the range, because the final 0 still has to
            // come after it.
            TEXT_REQUIRE(data + 1 < term, "data + 1 < term");
            ++data;
            // At the top level a word 1 ends the walk early, short of term. Deeper down it closes
            // one nested list, and control falls to the loop below to read the rest of the
            // enclosing segment's parameters.
            if (depth == 0) return data;
            --depth;
        } else if (w == TERM_FINAL) {
            // A nested string that runs into the final 0 leaves its parameter list nothing to read.
            TEXT_REQUIRE(depth == 0, "data < term");
            // The 0 must be the very last word, so a string with words after it is refused and a
            // complete parse returns exactly term.
            TEXT_REQUIRE(data + 1 == term, "data + 1 == term");
            return data + 1;
        } else if (w == CONCAT_LITERAL) {
            // A literal run takes no parameters, hence the continue that passes over the parameter
            // loop.
            data = TextSkipLiteral(data + 1, term, check);
            if (!data) return nullptr;
            continue;
        } else {
            // The joining word is optional, as a segment may start directly with its head.
            // Stepping over it needs no range test because TextSkipHead tests before it reads.
            if (w == CONCAT_STRING) ++data;
            data = TextSkipHead(data, term, check);
            if (!data) return nullptr;
        }
        // The parameters of the segment (or of the one whose nested string just ended).
        for (;;) {
            TEXT_REQUIRE(data < term, "data < term");
            const u32 p = *data;
            if (p <= CONCAT_LITERAL) break;
            if (IsParamSegment(p)) {
                // Testing before the increment allows TEXT_MAX_DEPTH open lists, the same bound
                // that the recursive walkers get by testing depth <= TEXT_MAX_DEPTH on entry.
                TEXT_REQUIRE(depth < TEXT_MAX_DEPTH, "depth < TEXT_MAX_DEPTH");
                ++depth;
                ++data;
                // Leaves only the parameter loop, so the outer loop reads the nested list's items
                // just as it reads top-level ones.
                break;
            }
            data = TextSkipParam(data, term, check);
            if (!data) return nullptr;
        }
    }
}

// Peeks at the next word of a walk that always checks.
const TextWord* Require(const TextWord* data, const TextWord* term) {
    // The walkers drop the result and read *data next, so they rely on the failed check not coming
    // back.
    TEXT_REQUIRE(data < term, "data < term");
    return data;
}

// Whether a nested list (after its segment word) holds an id segment at its own level; its end
// words are not needed.
bool NestedHasSegment(const TextWord* data, const TextWord* term) {
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) return false;
        // Whatever is neither an end word nor a literal run has to start a segment, so the answer
        // is known without reading further.
        if (w != CONCAT_LITERAL) return true;
        data = TextSkipLiteral(data + 1, term, true);
    }
}

// The segment parameters from `data` (after a head): whether any holds an id segment.
bool ParamsHaveSegment(const TextWord* data, const TextWord* term, u32 depth);

// Skips a nested list (after its segment word), to after its word 1.
const TextWord* SkipNested(const TextWord* data, const TextWord* term, u32 depth);

// Stops at the first word that cannot be a parameter and leaves it unread, so the caller sees the
// next item or the list's end. `depth` is that of the list holding the segment; SkipNested gets
// one more and enforces the limit for this pair of mutually recursive functions.
const TextWord* SkipParams(const TextWord* data, const TextWord* term, u32 depth) {
    for (;;) {
        Require(data, term);
        const u32 p = *data;
        if (p <= CONCAT_LITERAL) return data;
        if (IsParamSegment(p))
            data = SkipNested(data + 1, term, depth + 1);
        else
            data = TextSkipParam(data, term, true);
    }
}

const TextWord* SkipNested(const TextWord* data, const TextWord* term, u32 depth) {
    TEXT_REQUIRE(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH");
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE) return data + 1;
        // Only a word 1 closes a nested list. The final 0 is refused here, as in ValidateItems,
        // since the enclosing segment would have nothing left to read.
        TEXT_REQUIRE(w != TERM_FINAL, "data < term");
        if (w == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, true);
            continue;
        }
        if (w == CONCAT_STRING) ++data;
        data = SkipParams(TextSkipHead(data, term, true), term, depth);
    }
}

bool ParamsHaveSegment(const TextWord* data, const TextWord* term, u32 depth) {
    for (;;) {
        Require(data, term);
        const u32 p = *data;
        if (p <= CONCAT_LITERAL) return false;
        if (IsParamSegment(p)) {
            // Looking at the nested list's own level is enough: a deeper id segment can only sit
            // among the parameters of a segment at this level, which already gives true.
            if (NestedHasSegment(data + 1, term)) return true;
            data = SkipNested(data + 1, term, depth + 1);
        } else {
            data = TextSkipParam(data, term, true);
        }
    }
}

// ---- Ready ids ---------------------------------------------------------------------------------------

// One list (top level or nested); *hasSegment is set when it holds an id segment.
const TextWord* CollectList(const TextWord* data, const TextWord* term, Array<u32>* ids, u32 depth,
                            bool* hasSegment) {
    TEXT_REQUIRE(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH");
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        // Both end words are taken at any depth. A nested list that ends on the last 0 returns
        // term, and the caller's next Require fails on it.
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) return data + 1;
        if (w == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, true);
            continue;
        }
        if (w == CONCAT_STRING) ++data;
        u32 id = 0;
        u64 key = 0;
        data = TextReadHead(data, term, &id, &key);
        *hasSegment = true;
        // One flag serves all the nested lists of this segment, so a single id segment in any of
        // them makes it wait.
        bool nestedSegment = false;
        for (;;) {
            Require(data, term);
            const u32 p = *data;
            if (p <= CONCAT_LITERAL) break;
            if (IsParamSegment(p))
                data = CollectList(data + 1, term, ids, depth + 1, &nestedSegment);
            else
                data = TextSkipParam(data, term, true);
        }
        // Decided after the parameters are read, so inner ids come before outer ones. If A has a
        // nested list holding B, and B has only numbers, B is pushed and A is not. An id that
        // occurs twice is pushed twice.
        if (!nestedSegment) ids->Push(id);
    }
}

// ---- Keys --------------------------------------------------------------------------------------------

const TextWord* FindKeyList(const TextWord* data, const TextWord* term, u32 wanted, u64* key, u32 depth) {
    TEXT_REQUIRE(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH");
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) return data + 1;
        if (w == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, true);
            continue;
        }
        if (w == CONCAT_STRING) ++data;
        u32 id = 0;
        u64 segmentKey = 0;
        data = TextReadHead(data, term, &id, &segmentKey);
        // The walk goes on after a match, so the last segment with this id in reading order
        // decides, a nested one overriding its enclosing segment. Without a match *key keeps its
        // old value.
        if (id == wanted) *key = segmentKey;
        for (;;) {
            Require(data, term);
            const u32 p = *data;
            if (p <= CONCAT_LITERAL) break;
            if (IsParamSegment(p))
                data = FindKeyList(data + 1, term, wanted, key, depth + 1);
            else
                data = TextSkipParam(data, term, true);
        }
    }
}

// ---- Conversion --------------------------------------------------------------------------------------

struct ConvertJob {
    const TextWord* term;
    // first and last are an inclusive range of numeric parameter kinds, counted from
    // WORD_VALUE_BASE.
    u32 first;
    u32 last;
    TextConvertProc proc;
    TextWordArray* out;
};

// Copies one list to job.out in reading order and rewrites only the numeric parameters whose kind
// is in range. Nested lists recurse into the same output, so their words land between the
// parameter word and whatever follows it.
const TextWord* ConvertList(const ConvertJob& job, const TextWord* data, u32 depth) {
    const TextWord* term = job.term;
    TEXT_REQUIRE(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH");
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) {
            // The end word is copied too, which leaves each output list closed in the same way as
            // its source.
            Push(job.out, w);
            return data + 1;
        }
        if (w == CONCAT_LITERAL) {
            const TextWord* end = TextSkipLiteral(data + 1, term, true);
            Append(job.out, data, end);
            data = end;
            continue;
        }
        if (w == CONCAT_STRING) {
            Push(job.out, w);
            ++data;
        }
        const TextWord* head = TextSkipHead(data, term, true);
        Append(job.out, data, head);
        data = head;
        for (;;) {
            Require(data, term);
            const u32 p = *data;
            if (p <= CONCAT_LITERAL) break;
            TEXT_REQUIRE(IsParam(p), "IsParam(data)");
            if (IsParamSegment(p)) {
                Push(job.out, p);
                data = ConvertList(job, data + 1, depth + 1);
                continue;
            }
            const u32 kind = p - WORD_VALUE_BASE;
            // TextConvertParams has checked that each kind in the range is numeric, so the payload
            // can be read as a value here.
            if (kind >= job.first && kind <= job.last) {
                u32 value = 0;
                data = TextReadValue(data + 1, term, &value);
                TextContext* context = TextGetContext();
                // A callback may start a conversion of its own, which raises this again; hence a
                // count, lowered by the same amount afterwards.
                ++context->m_convertDepth;
                const TextWord* result = job.proc(value);
                --context->m_convertDepth;
                if (result) {
                    // The offset from the first kind picks the word: the first kind becomes 0x10A,
                    // the second 0x10B. There are three segment words (0x10A to 0x10C) and three
                    // literal words (0x107 to 0x109), so a range of up to three kinds fits.
                    Push(job.out, 0x10A + (kind - job.first));
                    // The last word of the result is left off, because inside a parameter the list
                    // is closed by the word 1 pushed below.
                    job.out->Append(result, TextGetLength(result) - 1);
                } else {
                    // A null result becomes an empty literal parameter: the literal word followed
                    // at once by its word 1, which TextSkipLiteral accepts.
                    Push(job.out, 0x107 + (kind - job.first));
                }
                Push(job.out, TERM_INTERMEDIATE);
                continue;
            }
            const TextWord* end = TextSkipParam(data, term, true);
            Append(job.out, data, end);
            data = end;
        }
    }
}

// ---- Substitution ------------------------------------------------------------------------------------

struct SubstJob {
    const TextWord* term;
    u32 id;
    const char16_t* templ;
    TextWordArray* out;
    Array<u32>* ids;
    // Set to 1 on a replacement and never cleared by the walk, so the caller initializes it.
    u32* replaced;
};

// One list; *anyReplaced when a segment at any depth within was replaced, *anyLeft when an id
// segment at any depth within stays a segment.
const TextWord* SubstList(const SubstJob& job, const TextWord* data, u32 depth, bool* anyReplaced,
                          bool* anyLeft) {
    const TextWord* term = job.term;
    TEXT_REQUIRE(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH");
    for (;;) {
        Require(data, term);
        const u32 w = *data;
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) {
            Push(job.out, w);
            return data + 1;
        }
        if (w == CONCAT_LITERAL) {
            const TextWord* end = TextSkipLiteral(data + 1, term, true);
            Append(job.out, data, end);
            data = end;
            continue;
        }
        // The joining word is held back until it is known whether the segment stays; it is written
        // only for one that does.
        const bool joined = w == CONCAT_STRING;
        if (joined) ++data;
        u32 id = 0;
        u64 key = 0;
        const TextWord* params = TextReadHead(data, term, &id, &key);
        // A segment can be filled only when its nested lists are pure literal runs, since
        // TextCopyConcatLiterals refuses anything else. A matching segment that still waits is
        // kept, and the walk continues into its parameters, where the same id may be replaced.
        if (id == job.id && !ParamsHaveSegment(params, term, depth)) {
            // A literal run needs no joining word; keeping it would make the result unparsable.
            Push(job.out, CONCAT_LITERAL);
            // The return value lies after the segment's parameters, so the head and parameters
            // vanish from the output and only the filled text remains between the two end marks.
            data = TextFillTemplate(params, term, job.templ, job.out);
            Push(job.out, TERM_INTERMEDIATE);
            *job.replaced = 1;
            *anyReplaced = true;
            continue;
        }
        if (joined) Push(job.out, CONCAT_STRING);
        Append(job.out, data, params);
        data = params;
        // Collected over all the nested lists of this one segment, then folded into the caller's
        // flags below.
        bool nestedReplaced = false, nestedLeft = false;
        for (;;) {
            Require(data, term);
            const u32 p = *data;
            if (p <= CONCAT_LITERAL) break;
            if (IsParamSegment(p)) {
                Push(job.out, p);
                data = SubstList(job, data + 1, depth + 1, &nestedReplaced, &nestedLeft);
                continue;
            }
            const TextWord* end = TextSkipParam(data, term, true);
            Append(job.out, data, end);
            data = end;
        }
        // Reports a segment only in the pass that frees it. If A holds B and C, substituting B
        // leaves C behind, so A is not pushed; a later pass that substitutes C pushes A. A segment
        // that had nothing nested to wait for is not reported here.
        if (nestedReplaced && !nestedLeft) job.ids->Push(id);
        *anyReplaced = *anyReplaced || nestedReplaced;
        *anyLeft = true;
    }
}

// Template slot of a placeholder hash; 0 for none.
u32 SlotOfHash(u32 hash) {
    static constexpr u32 SLOT_HASHES[9] = {0x5829E095, 0x7C9A0264, 0xA8306315, 0x7D560162, 0x24A97EA7,
                                           0xA9970028, 0x91B35395, 0xEE949334, 0x11325663};
    // The position in the table is the slot, counted from 1 so that 0 can mean no match.
    for (u32 i = 0; i < 9; ++i)
        if (SLOT_HASHES[i] == hash) return i + 1;
    return 0;
}

// Template slot of a parameter word; 0 for none.
u32 SlotOfParam(u32 p) {
    // Numeric and literal words map straight to slots: 0x101 gives 1 and 0x109 gives 9.
    if (p >= 0x101 && p <= 0x109) return p - 0x100;
    // Segment words share the slots of the literal words: 0x10A gives 7, like 0x107, and 0x10C
    // gives 9, like 0x109. A template therefore need not know which form a parameter has.
    if (IsParamSegment(p)) return p - 0x100 - 3;
    // The numeric words 0x10D to 0x10F end up here and so cannot be named by a template.
    return 0;
}

// Appends the text of parameter slot n of the parameters at data.
const TextWord* OutputSlot(const TextWord* data, const TextWord* term, u32 slot, TextWordArray* out) {
    for (;;) {
        Require(data, term);
        const u32 p = *data;
        // When no parameter has the slot, nothing is appended and the result is still not null, so
        // the template carries on.
        if (p <= CONCAT_LITERAL) return data;
        TEXT_REQUIRE(IsParam(p), "IsParam(data)");
        // The first parameter with the slot is used. The caller starts each search at the first
        // parameter again, so placeholders may come in any order and repeat.
        if (SlotOfParam(p) == slot) {
            if (IsParamSegment(p)) return TextCopyConcatLiterals(data + 1, term, out);
            if (IsParamLiteral(p)) return TextCopyLiteral(data + 1, term, out);
            return TextFormatNumber(data + 1, term, out);
        }
        if (IsParamSegment(p))
            data = SkipNested(data + 1, term, 1);
        else
            data = TextSkipParam(data, term, true);
    }
}

}  // namespace

// ---- Values, heads, literals, parameters ---------------------------------------------------------------

const TextWord* TextReadValue(const TextWord* data, const TextWord* term, u32* value) {
    // Digits come most significant first in base WORD_VALUE_RANGE, and WORD_BIT_MORE marks each
    // one that has a successor. Digits 2 and 5 give 2 * WORD_VALUE_RANGE + 5. A sum beyond 32 bits
    // wraps, and *value is written only when the last digit has been read.
    u32 v = 0;
    for (;;) {
        TEXT_REQUIRE(data < term, "checkData < term");
        const u32 w = *data++;
        TEXT_REQUIRE(IsValueWord(w), "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        const u32 digit = (w & ~u32(WORD_BIT_MORE)) - WORD_VALUE_BASE;
        if (!(w & WORD_BIT_MORE)) {
            *value = v + digit;
            return data;
        }
        v = (v + digit) * WORD_VALUE_RANGE;
    }
}

const TextWord* TextReadValue64(const TextWord* data, const TextWord* term, u64* value) {
    // Same digit scheme as TextReadValue, but the sum wraps at 64 bits.
    u64 v = 0;
    for (;;) {
        TEXT_REQUIRE(data < term, "checkData < term");
        const u32 w = *data++;
        TEXT_REQUIRE(IsValueWord(w), "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        const u64 digit = (w & ~u32(WORD_BIT_MORE)) - WORD_VALUE_BASE;
        if (!(w & WORD_BIT_MORE)) {
            *value = v + digit;
            return data;
        }
        v = (v + digit) * WORD_VALUE_RANGE;
    }
}

const TextWord* TextReadHead(const TextWord* data, const TextWord* term, u32* id, u64* key) {
    data = TextReadValue(data, term, id);
    // Some word must follow even an id without a key, and the key test below reads it.
    TEXT_REQUIRE(data < term, "data < term");
    *key = 0;
    // The id's last word has the bit clear, so a set bit on the next word can only begin a key. A
    // key thus takes at least two words; a single word would be read as what follows the head.
    if (*data & WORD_BIT_MORE) data = TextReadValue64(data, term, key);
    return data;
}

// Applies the same tests as TextReadValue without computing the number, and obeys `check`, so it
// can also be used on strings that may be malformed.
const TextWord* TextSkipValue(const TextWord* data, const TextWord* term, bool check) {
    for (;;) {
        TEXT_REQUIRE(data < term, "checkData < term");
        const u32 w = *data++;
        TEXT_REQUIRE(IsValueWord(w), "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (!(w & WORD_BIT_MORE)) return data;
    }
}

const TextWord* TextSkipHead(const TextWord* data, const TextWord* term, bool check) {
    data = TextSkipValue(data, term, check);
    if (!data) return nullptr;
    TEXT_REQUIRE(data < term, "data < term");
    // This must stay the same key test as in TextReadHead, or skipping and reading would disagree
    // on where the parameters start.
    if (*data & WORD_BIT_MORE) {
        data = TextSkipValue(data, term, check);
        if (!data) return nullptr;
    }
    TEXT_REQUIRE(data <= term, "data <= term");
    return data;
}

const TextWord* TextSkipLiteral(const TextWord* data, const TextWord* term, bool check) {
    for (;;) {
        TEXT_REQUIRE(data < term, "data < term");
        const u32 w = *data++;
        // Refusing the other low words makes a run without its word 1 fail at the next control
        // word instead of swallowing it. An empty run is accepted.
        TEXT_REQUIRE(w == TERM_INTERMEDIATE || w >= STRING_CHAR_FIRST,
                     "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        if (w == TERM_INTERMEDIATE) return data;
    }
}

const TextWord* TextSkipParam(const TextWord* data, const TextWord* term, bool check) {
    TEXT_REQUIRE(data < term, "data < term");
    const u32 p = *data;
    TEXT_REQUIRE(IsParam(p), "IsParam(data)");
    // A segment parameter's payload is a whole list, which needs depth counting, so callers handle
    // it before coming here.
    TEXT_REQUIRE(!IsParamSegment(p), "!IsParamSegment(data)");
    if (IsParamLiteral(p)) return TextSkipLiteral(data + 1, term, check);
    // The literal, segment and numeric groups together cover 0x101 to 0x10F, so this can fail only
    // if those ranges are changed apart from each other.
    TEXT_REQUIRE(IsParamNumeric(p), "IsParamNumeric(data)");
    return TextSkipValue(data + 1, term, check);
}

// ---- Top-level parses ----------------------------------------------------------------------------------

const TextWord* TextValidate(const TextWord* data, const TextWord* term, bool check) {
    CParseScope scope(data, term);
    return ValidateItems(data, term, check);
}

const TextWord* TextCollectIds(const TextWord* data, const TextWord* term, Array<u32>* ids) {
    CParseScope scope(data, term);
    bool hasSegment = false;
    return CollectList(data, term, ids, 0, &hasSegment);
}

const TextWord* TextFindKey(const TextWord* data, const TextWord* term, u32 id, u64* key) {
    CParseScope scope(data, term);
    // *key is not touched when the id does not occur, so the caller sets it beforehand.
    return FindKeyList(data, term, id, key, 0);
}

const TextWord* TextConvertParams(const TextWord* data, const TextWord* term, u32 firstKind, u32 lastKind,
                                  TextConvertProc proc, TextWordArray* out) {
    ASSERT(proc && out);
    ASSERT(firstKind <= lastKind);
    // ConvertList reads the payload of each kind in the range as a number, which a literal or
    // segment parameter does not hold.
    for (u32 k = firstKind; k <= lastKind; ++k) ASSERT(IsParamNumeric(WORD_VALUE_BASE + k));
    CParseScope scope(data, term);
    const ConvertJob job = {term, firstKind, lastKind, proc, out};
    return ConvertList(job, data, 0);
}

const TextWord* TextSubstitute(const TextWord* data, const TextWord* term, u32 id, const char16_t* templ,
                               TextWordArray* out, Array<u32>* ids, u32* replaced) {
    ASSERT(templ && out && ids && replaced);
    // Recording the id and template as well lets a failed check dump the template next to the
    // string.
    CParseScope scope(data, term, id, templ);
    const SubstJob job = {term, id, templ, out, ids, replaced};
    // At the top level there is no enclosing segment to free, so these two are dropped; the caller
    // learns the outcome through ids and *replaced.
    bool anyReplaced = false, anyLeft = false;
    return SubstList(job, data, 0, &anyReplaced, &anyLeft);
}

// ---- Templates and numbers -------------------------------------------------------------------------------

const TextWord* TextFillTemplate(const TextWord* data, const TextWord* term, const char16_t* templ,
                                 TextWordArray* out) {
    ASSERT(templ && out);
    const char16_t* t = templ;
    for (;;) {
        // Templates come from string files: a character that no literal run may hold is shown as
        // U+FFFD instead of making the decoded string unparsable.
        for (; *t && *t != u'%'; ++t) out->Push(*t < STRING_CHAR_FIRST ? u'\xFFFD' : *t);
        if (!*t) break;
        ++t;
        if (!*t) break;
        // A doubled percent sign stands for one literal percent sign.
        if (*t == u'%') {
            out->Push(u'%');
            ++t;
            continue;
        }
        // Taken before t moves on to the closing percent sign. A name that is not in the table
        // gives slot 0 and leaves nothing in the output.
        const u32 slot = SlotOfHash(StrHashI(t, 5));
        while (*t && *t != u'%') ++t;
        if (!*t) break;  // no closing percent sign: the template ends here
        ++t;
        if (slot) {
            if (!OutputSlot(data, term, slot, out)) return nullptr;
        }
    }
    // Walks the parameters afresh, so the position is right whichever of them the template used.
    return SkipParams(data, term, 1);
}

const TextWord* TextFormatNumber(const TextWord* data, const TextWord* term, TextWordArray* out) {
    u32 v = 0;
    data = TextReadValue(data, term, &v);
    u32 digits = 10;
    u32 divisor = 1000000000;
    // Drops leading zeros, starting from the ten digits of the largest u32. Stopping at one digit
    // makes 0 come out as "0".
    while (digits > 1 && v < divisor) {
        --digits;
        divisor /= 10;
    }
    for (; digits > 0; --digits, divisor /= 10) {
        const u32 digit = (v / divisor) % 10;
        TEXT_REQUIRE(digit < 10, "digit < 10");
        out->Push(static_cast<TextWord>(u'0' + digit));
        // A separator follows a digit when the number of digits still to come is a multiple of
        // three: 1234567 gives 1[sep]234[sep]567, then [plur].
        if (digits > 1 && (digits - 1) % 3 == 0) out->Append(u"[sep]", 5);
    }
    // Exactly 1 is marked singular; 0 is marked plural like the rest.
    if (v == 1)
        out->Append(u"[sing]", 6);
    else
        out->Append(u"[plur]", 6);
    return data;
}

const TextWord* TextCopyLiteral(const TextWord* data, const TextWord* term, TextWordArray* out) {
    // The run is checked up to its end before anything is appended, and the word 1 itself is left
    // out because the text joins a run that the caller closes.
    const TextWord* end = TextSkipLiteral(data, term, true);
    out->Append(data, static_cast<u32>(end - data - 1));
    return end;
}

const TextWord* TextCopyConcatLiterals(const TextWord* data, const TextWord* term, TextWordArray* out) {
    for (;;) {
        Require(data, term);
        if (*data == TERM_INTERMEDIATE) return data + 1;
        // SubstList fills only segments whose nested lists hold no id segment, so on that path
        // nothing but literal runs arrives here; their texts are joined into one.
        TEXT_REQUIRE(*data == CONCAT_LITERAL, "*data == CONCAT_LITERAL");
        data = TextCopyLiteral(data + 1, term, out);
    }
}

// ---- The parse record ------------------------------------------------------------------------------------

void TextParseBegin(const TextWord* data, const TextWord* term) {
    // The null template tells TextParseDump that there is no substitution to print.
    TextParseBeginSubst(data, term, 0, nullptr);
}

void TextParseBeginSubst(const TextWord* data, const TextWord* term, u32 id, const char16_t* templ) {
    ASSERT(data && term);
    TextContext* context = TextGetContext();
    // Each top-level parse started inside a callback takes another slot, so this limits how deep
    // callbacks may nest parses.
    ASSERT(context->m_parseDepth < TEXT_PARSE_DEPTH);
    context->m_parse[context->m_parseDepth++] = {data, term, id, templ};
}

void TextParseEnd() {
    TextContext* context = TextGetContext();
    ASSERT(context->m_parseDepth != 0);
    --context->m_parseDepth;
}

u32 TextParseGetDepth() {
    return TextGetContext()->m_parseDepth;
}

namespace {

// Logs units as "%04x " groups, eight to a line.
template <class C>
void DumpWords(const C* data, u32 count) {
    // Room for eight groups of four hex digits and a space, plus the closing zero. This holds for
    // units of at most 16 bits.
    char line[8 * 5 + 1];
    u32 used = 0;
    for (u32 i = 0; i < count; ++i) {
        used += static_cast<u32>(StrPrintfA(line + used, sizeof(line) - used, "%04x ", u32(data[i])));
        if (used >= 8 * 5) {
            LogPrintA(2, "%s", line);
            used = 0;
        }
    }
    // Prints the last, incomplete line: ten units give one line of eight and one of two.
    if (used) LogPrintA(2, "%s", line);
    LogPrintA(2, "%s", "");
}

}  // namespace

void TextParseDump() {
    TextContext* context = TextGetContext();
    // The walkers in the header can be called outside a top-level parse, and a check that fails
    // there has no record to show.
    if (context->m_parseDepth == 0) return;
    const TextParseRecord& record = context->m_parse[context->m_parseDepth - 1];
    if (record.data && record.term > record.data) {
        LogPrintA(2, "Text parser data string:");
        DumpWords(record.data, static_cast<u32>(record.term - record.data));
    }
    if (record.templ) {
        LogPrintA(2, "Text parser substitute string %u:", record.substId);
        DumpWords(record.templ, StrLen(record.templ));
    }
}
