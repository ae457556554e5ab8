// Building coded strings: value words, argument lists, joins, enciphered ids, scratch and caller
// buffers.
#include <gtest/gtest.h>

#include "Base/rtl/Mem.h"
#include "Text/TextEncode.h"
#include "Text/TextParse.h"
#include "Text/tests/TextTestUtil.h"

namespace {

using TextBuildTest = TextFixture;

// A value is written in base 0x7F00 (32512), highest digit first; each digit has 0x0100 added, and
// all but the last word have bit 15 set. 100000 is 3 * 32512 + 2464, which gives 0x8103 and
// 0x0AA0. The cases sit on both sides of each change of length: 32511 and 32512, then 32512^2 - 1
// and 32512^2.
TEST_F(TextBuildTest, ValuesUseTheFewestDigitWords) {
    const struct {
        u32 value;
        Words words;
    } cases[] = {
        {0, {0x0100}},
        {5, {0x0105}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {100000, {0x8103, 0x0AA0}},
        {1057030143, {0xFFFF, 0x7FFF}},
        {1057030144, {0x8101, 0x8100, 0x0100}},
        {4294967295u, {0x8104, 0x8908, 0x08FF}},
    };
    for (const auto& c : cases) {
        TextWordArray array;
        TextEncodeValue(&array, c.value);
        EXPECT_EQ(Words(array.begin(), array.end()), c.words) << c.value;
        // The encoder writes no end word. The 0 added here is where the reader must stop, and its
        // address is what it returns.
        array.Push(0);
        u32 back = 0;
        EXPECT_EQ(TextReadValue(array.Data(), array.end(), &back), array.end() - 1);
        EXPECT_EQ(back, c.value);
    }
}

// A reader takes digits the encoder would not write: two needless leading zeros still give 7. The
// 32-bit reader keeps the low 32 bits, 5285150720 - 4294967296 = 990183424, where TextReadValue64
// returns the whole number.
TEST_F(TextBuildTest, ReadersAcceptLeadingZeroDigitsAndWrapAt32Bits) {
    const Words leadingZero = {0x8100, 0x8100, 0x0107, 0};
    u32 v = 0;
    TextReadValue(leadingZero.data(), leadingZero.data() + 4, &v);
    EXPECT_EQ(v, 7u);
    // 5 * 0x7F00^2 + 0 * 0x7F00 + 0 is 5285150720, above 32 bits.
    const Words big = {0x8105, 0x8100, 0x0100, 0};
    TextReadValue(big.data(), big.data() + 4, &v);
    EXPECT_EQ(v, u32(5285150720ull));
    u64 v64 = 0;
    TextReadValue64(big.data(), big.data() + 4, &v64);
    EXPECT_EQ(v64, 5285150720ull);
}

TEST_F(TextBuildTest, MakeWritesOneIdSegment) {
    EXPECT_EQ(WordsOf(TextMake(5)), (Words{0x0105, 0}));
    EXPECT_EQ(WordsOf(TextMake(0)), (Words{0x0100, 0}));
    EXPECT_EQ(WordsOf(TextMake(32512)), (Words{0x8101, 0x0100, 0}));
}

// An argument is its type word, 0x0100 plus the type number, and then its value. Numbers and ids
// follow as value words without an end mark (40000 = 1 * 32512 + 7488 gives 0x8101, 0x1E40); plain
// and coded strings are closed by word 1. In plain strings a backslash goes before '[', ']' and
// the backslash itself.
TEST_F(TextBuildTest, ArgumentsAreWrittenInListOrderWithEscapes) {
    EXPECT_EQ(WordsOf(TextMakeArgs(100000, TEXT_ARG_NUM1, 3, TEXT_ARG_STR1, u"a[b", 0)),
              (Words{0x8103, 0x0AA0, 0x0101, 0x0103, 0x0107, 0x0061, 0x005C, 0x005B, 0x0062, 0x0001, 0}));
    EXPECT_EQ(WordsOf(TextMakeArgs(5, TEXT_ARG_STR2, u"x]y", 0)),
              (Words{0x0105, 0x0108, 0x0078, 0x005C, 0x005D, 0x0079, 0x0001, 0}));
    EXPECT_EQ(WordsOf(TextMakeArgs(5, TEXT_ARG_STR3, u"\\", TEXT_ARG_STR1, u"", 0)),
              (Words{0x0105, 0x0109, 0x005C, 0x005C, 0x0001, 0x0107, 0x0001, 0}));
    const TextWord* inner = TextMake(5);
    EXPECT_EQ(WordsOf(TextMakeArgs(6, TEXT_ARG_CODED2, inner, 0)),
              (Words{0x0106, 0x010B, 0x0105, 0x0001, 0}));
    EXPECT_EQ(WordsOf(TextMakeArgs(6, TEXT_ARG_ID1, 40000, 0)), (Words{0x0106, 0x010D, 0x8101, 0x1E40, 0}));
    EXPECT_EQ(WordsOf(TextMakeArgs(6, 0)), (Words{0x0106, 0}));
}

TEST_F(TextBuildTest, ConcatJoinsWithWordTwo) {
    const TextWord* five = TextMake(5);
    EXPECT_EQ(WordsOf(TextConcat(five, 6)), (Words{0x0105, 0x0002, 0x0106, 0}));
    EXPECT_EQ(WordsOf(TextConcatArgs(five, 6, TEXT_ARG_NUM2, 1, 0)),
              (Words{0x0105, 0x0002, 0x0106, 0x0102, 0x0101, 0}));
    EXPECT_EQ(WordsOf(TextConcatCoded(five, TextConcat(TextMake(7), 8))),
              (Words{0x0105, 0x0002, 0x0107, 0x0002, 0x0108, 0}));
    // The given strings are copied, not changed.
    EXPECT_EQ(WordsOf(five), (Words{0x0105, 0}));
}

// A result that starts with a join is valid only as a continuation: TextValidate takes it when its
// last argument is true and returns the address of the final 0, but TextIsValid, which judges a
// whole string, refuses it.
TEST_F(TextBuildTest, ConcatOntoTheEmptyStringLeadsWithAJoin) {
    const TextWord empty[] = {0};
    const TextWord* joined = TextConcat(empty, 6);
    EXPECT_EQ(WordsOf(joined), (Words{0x0002, 0x0106, 0}));
    EXPECT_EQ(TextValidate(joined, joined + 3, true), joined + 3);
    EXPECT_EQ(TextIsValid(joined), 0u);
    // An empty argument list after a join still writes the id.
    EXPECT_EQ(WordsOf(TextConcatArgs(empty, 0, 0)), (Words{0x0002, 0x0100, 0}));
}

// The key must be copied as written. Shortened to the single word 0x0107 it would lose the bit 15
// that sets it apart, and would read as the type word of TEXT_ARG_STR1.
TEST_F(TextBuildTest, MakeCodedArgsKeepsIdAndKeyAndDropsTheRest) {
    // id 100000, key 7 written with a leading zero digit, two parameters, then a second segment.
    const Words received = {0x8103, 0x0AA0, 0x8100, 0x0107, 0x0101, 0x0109,
                            0x0107, 0x0061, 0x0001, 0x0002, 0x0106, 0};
    ASSERT_EQ(TextIsValid(received.data()), 1u);
    EXPECT_EQ(WordsOf(TextMakeCodedArgs(received.data(), TEXT_ARG_NUM2, 4, 0)),
              (Words{0x8103, 0x0AA0, 0x8100, 0x0107, 0x0102, 0x0104, 0}));
    EXPECT_EQ(WordsOf(TextMakeCodedArgs(received.data(), 0)), (Words{0x8103, 0x0AA0, 0x8100, 0x0107, 0}));
}

TEST_F(TextBuildTest, EncipheredIdsAreWrittenAsIdZeroWithOneLogLine) {
    // Id n is bit n % 32 of word n / 32, so 33 is bit 1 of word 1. The array is static because the
    // text code holds on to the pointer.
    static const u32 bits[2] = {1u << 5, 1u << 1};  // ids 5 and 33
    TextSetSecurityBits(40, bits);
    const std::u16string line = u"Text: Encoding encrypted string (5). Check this string's security field.";
    EXPECT_EQ(WordsOf(TextMakeArgs(5, TEXT_ARG_NUM1, 5, 0)), (Words{0x0100, 0x0101, 0x0105, 0}));
    EXPECT_EQ(LogCount(line), 1u);
    EXPECT_EQ(WordsOf(TextConcat(TextMake(6), 33)), (Words{0x0106, 0x0002, 0x0100, 0}));
    EXPECT_EQ(WordsOf(TextMake(40)), (Words{0x0128, 0}));  // outside the set's range
    // A received string's head keeps the enciphered id.
    const Words received = {0x0105, 0x8100, 0x0109, 0};
    EXPECT_EQ(WordsOf(TextMakeCodedArgs(received.data(), 0)), received);
    EXPECT_EQ(LogCount(line), 1u);

    static const u32 none[2] = {0, 0};
    TextSetSecurityBits(40, none);  // the same count replaces the pointer
    EXPECT_EQ(WordsOf(TextMake(5)), (Words{0x0105, 0}));
    // A different count is a failed check. EXPECT_EXIT runs its statement in a child process, so
    // this test's own context is not touched.
    EXPECT_EXIT(TextSetSecurityBits(41, none), testing::ExitedWithCode(1), "");
}

// The final 0 is part of the array. An append replaces it with a join, the new segment and a new
// 0; the two Set calls drop the old content first.
TEST_F(TextBuildTest, CallerBuffersSetAndAppend) {
    TextWordArray array;
    TextBufferAppend(&array, 5);  // an empty array takes no join
    EXPECT_EQ(Words(array.begin(), array.end()), (Words{0x0105, 0}));
    TextBufferAppendArgs(&array, 6, TEXT_ARG_NUM1, 2, 0);
    const TextWord* data = TextBufferAppendCoded(&array, TextMake(7));
    EXPECT_EQ(data, array.Data());
    EXPECT_EQ(Words(array.begin(), array.end()),
              (Words{0x0105, 0x0002, 0x0106, 0x0101, 0x0102, 0x0002, 0x0107, 0}));
    // The first 0 is the value of TEXT_ARG_NUM3 and is written as 0x0100; the second ends the
    // list.
    TextBufferSetArgs(&array, 8, TEXT_ARG_NUM3, 0, 0);
    EXPECT_EQ(Words(array.begin(), array.end()), (Words{0x0108, 0x0103, 0x0100, 0}));
    TextBufferSet(&array, 9);
    EXPECT_EQ(Words(array.begin(), array.end()), (Words{0x0109, 0}));
}

TEST_F(TextBuildTest, CopiesOutliveTheScratchPool) {
    const TextWord* built = TextMakeArgs(7, TEXT_ARG_STR1, u"kept", 0);
    // The duplicate belongs to the caller, who frees it with MemFree. The string in `built` must
    // not be read after TextReleaseScratch.
    TextWord* copy = TextDup(built);
    TextWordArray owned;
    TextBufferAppendCoded(&owned, built);
    TextReleaseScratch();
    TextMake(1);  // reuses the released buffer
    EXPECT_EQ(WordsOf(copy), (Words{0x0107, 0x0107, u'k', u'e', u'p', u't', 0x0001, 0}));
    EXPECT_EQ(Words(owned.begin(), owned.end()), WordsOf(copy));
    MemFree(copy);
}

// ---- user text -------------------------------------------------------------------------------------

TEST_F(TextBuildTest, UserTextWithControlCharactersIsMadeSafe) {
    // A line feed is 10, the first literal character, and stays.
    const char16_t* typed = u"a\tb\nc\x01";
    // TextUserText turns the tab and character 1 into spaces before any words are made. Left in,
    // character 1 would be the same word that closes a string argument.
    const TextWord* built = TextMakeArgs(5, TEXT_ARG_STR1, TextUserText(typed), 0);
    EXPECT_EQ(WordsOf(built), (Words{0x0105, 0x0107, u'a', u' ', u'b', u'\n', u'c', u' ', 0x0001, 0}));
    EXPECT_EQ(TextIsValid(built), 1u);
    // Unfiltered, the tab makes the result malformed: a failed check for the program's own misuse.
    EXPECT_EXIT(TextMakeArgs(5, TEXT_ARG_STR1, typed, 0), testing::ExitedWithCode(1), "");
}

// ---- misuse ------------------------------------------------------------------------------------------

TEST_F(TextBuildTest, MisuseIsAFailedCheck) {
    TextWordArray open;
    open.Push(0x0105);  // last word not 0
    EXPECT_EXIT(TextBufferAppend(&open, 6), testing::ExitedWithCode(1), "");
    // A join must be followed by a segment, so a string that ends in one cannot be finished.
    EXPECT_EXIT(
        {
            TextWordArray a;
            a.Push(0x0105);
            a.Push(CONCAT_STRING);
            TextEncodeFinish(&a);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TextWordArray a;
            TextEncodeFinish(&a);
        },
        testing::ExitedWithCode(1), "");
    // The empty string may be the first operand of a join but not the second, where nothing would
    // follow the join.
    const TextWord empty[] = {0};
    EXPECT_EXIT(TextConcatCoded(TextMake(5), empty), testing::ExitedWithCode(1), "");
    // Word 1 closes a string argument, and none is open here.
    const TextWord malformed[] = {0x0105, 0x0001, 0};
    EXPECT_EXIT(TextConcat(malformed, 6), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextMakeArgs(5, TEXT_ARG_STR1, static_cast<const char16_t*>(nullptr), 0),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextMakeArgs(5, 16, 1, 0), testing::ExitedWithCode(1), "");  // word 0x110
}

// ---- scratch pool ----------------------------------------------------------------------------------

u32 s_allocs = 0;
bool CountAlloc(u32) {
    ++s_allocs;
    return false;
}

// Twenty two-word strings take twenty buffers, and the release keeps 16 of them. The ten-word
// string then takes one back, which leaves 15, and needs no allocation: a free buffer has room for
// more than the two words it held.
TEST_F(TextBuildTest, ReleaseKeepsSixteenFreeBuffersAndReusesThem) {
    TextContext* context = TextGetContext();
    for (int i = 0; i < 20; ++i) TextMake(static_cast<u32>(i));
    EXPECT_EQ(context->m_scratchUsedCount, 20u);
    TextReleaseScratch();
    EXPECT_EQ(context->m_scratchUsedCount, 0u);
    EXPECT_EQ(context->m_scratchFreeCount, 16u);
    EXPECT_EQ(ListCount(&context->m_scratchFree), 16u);

    const MemTestHooks hooks = {CountAlloc, nullptr, nullptr};
    s_allocs = 0;
    MemTestSetHooks(&hooks);
    const TextWord* again = TextMakeArgs(100000, TEXT_ARG_NUM1, 3, TEXT_ARG_STR1, u"abc", 0);
    // The hooks come off before the checks, so the count covers TextMakeArgs alone.
    MemTestSetHooks(nullptr);
    EXPECT_EQ(s_allocs, 0u);
    EXPECT_EQ(context->m_scratchFreeCount, 15u);
    EXPECT_EQ(context->m_scratchUsedCount, 1u);
    EXPECT_EQ(WordsOf(again).size(), 10u);
}

// Each call takes a buffer of its own, and TextConcat copies `a` instead of extending it, so
// earlier results can be the input of later calls.
TEST_F(TextBuildTest, StringsStayValidUntilTheRelease) {
    const TextWord* a = TextMake(1);
    const TextWord* b = TextMakeArgs(2, TEXT_ARG_NUM1, 9, 0);
    const TextWord* c = TextConcat(a, 3);
    EXPECT_EQ(WordsOf(a), (Words{0x0101, 0}));
    EXPECT_EQ(WordsOf(b), (Words{0x0102, 0x0101, 0x0109, 0}));
    EXPECT_EQ(WordsOf(c), (Words{0x0101, 0x0002, 0x0103, 0}));
}

}  // namespace
