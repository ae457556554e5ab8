/*
 * Checks the path from a coded string to finished text: a record is unpacked and, with a key,
 * deciphered, its template is filled with the arguments and its tags are resolved, and a callback
 * receives the result. RecordText tries the unpacking alone; the tests that put files into the
 * in-memory source go through TextRequestDecode. Marking a file as not arrived holds decodes in
 * flight, so a test can cancel them or change the language before TextPump lets them finish.
 */
#include <gtest/gtest.h>

#include <random>

#include "Base/compress/CptApi.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Text/tests/TextFixupNames.h"

namespace {

class TextDecode_ : public CacheFixture {};

// With key 0 the record is taken as not enciphered.
std::u16string RecordText(const Bytes& record, u64 key = 0) {
    return TextDecodeRecord(TextGetContext(), record.data(), static_cast<u32>(record.size()), key);
}

// The payload enciphered as the decoder deciphers it.
Bytes Encipher(Bytes record, u64 key) {
    u8 keyBytes[8];
    LeWrite64(keyBytes, key);
    Array<u8> material, out;
    CptKeyDerive(CPT_KEY_RC4, 8, keyBytes, &material);
    HCryptKey cipher = CptKeyCreate(CPT_KEY_RC4, material.Count(), material.Data());
    // The 6-byte header stays in the clear. RC4 keeps the length, so the result fits back over the
    // payload.
    CptCrypt(cipher, &out, static_cast<u32>(record.size() - 6), record.data() + 6);
    HandleClose(cipher);
    std::copy(out.begin(), out.end(), record.begin() + 6);
    return record;
}

// A 64-bit key as value words: at least two, bit 15 on all but the last.
void PushKey(Words* w, u64 key) {
    Words digits;
    do {
        digits.insert(digits.begin(), static_cast<TextWord>(WORD_VALUE_BASE + key % WORD_VALUE_RANGE));
        key /= WORD_VALUE_RANGE;
    } while (key);
    // A key below 32512 has one digit and gets a zero in front: 77 becomes 0x8100, 0x014D. The
    // single word 0x014D would lack bit 15 and stand where a parameter's type word is expected.
    if (digits.size() < 2) digits.insert(digits.begin(), static_cast<TextWord>(WORD_VALUE_BASE));
    for (size_t i = 0; i + 1 < digits.size(); ++i) digits[i] |= WORD_BIT_MORE;
    w->insert(w->end(), digits.begin(), digits.end());
}

}  // namespace

TEST_F(TextDecode_, RecordsUnpack) {
    // Packed codes with width 8 and base 0: code = character + 32.
    auto packed8 = [](const std::u16string& text) {
        // The code must fit a byte, so this works for characters up to 223; 'H' (72) becomes 104.
        Bytes p;
        for (char16_t c : text) p.push_back(static_cast<u8>(c + 32));
        return MakeRecord(0, 8, p);
    };
    // Codes are read from the lowest bit up. Bytes 0x21, 0x04 form 0x0421, which in groups of five
    // bits gives 1, 1, 1 and 0; code 0 ends the text. 0xFF in groups of three gives 7, 7 and, from
    // the two bits left, 3, hence "662". The odd raw case yields 0x61 - 32 = 'A', where raw UTF-16
    // would have given 'a'.
    struct Case {
        const char* what;
        Bytes record;
        std::u16string text;
    } cases[] = {
        {"codes 1, 1, 1, 0", MakeRecord(0x41, 5, {0x21, 0x04}), u"000"},
        {"6 bytes", MakeRecord(0x41, 5), u""},
        {"raw UTF-16", TextRecord(u"K\u00e4se \u3042"), u"K\u00e4se \u3042"},
        // Width 16 and base 0 with an odd byte count: packed codes after all.
        {"odd raw", MakeRecord(0, 16, {0x61, 0x00, 0x00}), u"A"},
        {"fixed characters", MakeRecord(0x100, 5, {0x28, 0x29, 0xE6, 0xDA, 0x03}), u"stru(m)"},
        {"base + code - 32", packed8(u"Hi!"), u"Hi!"},
        // Three codes of width 3 fill the byte with no code 0: the text still ends.
        {"no final code 0", MakeRecord(0x41, 3, {0xFF}), u"662"},
        {"width 0", MakeRecord(0x41, 0, {0xFF}), u""},
        {"width 17", MakeRecord(0x41, 17, {0xFF, 0xFF, 0xFF}), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecordText(c.record), c.text);
    }
}

TEST_F(TextDecode_, EncipheredRecordsNeedTheirKey) {
    const u64 key = 0x0123456789ABCDEFull;
    const Bytes sealed = Encipher(TextRecord(u"secret text"), key);
    EXPECT_EQ(RecordText(sealed, key), u"secret text");
    // The cipher has no check of its own: a wrong key gives other characters, not an error.
    EXPECT_NE(RecordText(sealed, key + 1), u"secret text");
    EXPECT_EQ(RecordText(Encipher(MakeRecord(0x41, 5, {0x21, 0x04}), key), key), u"000");
}

TEST_F(TextDecode_, WrongKeyEndsInInvalidStringAndEmptyText) {
    Configure(PER_FILE, 1);
    const u64 key = 77;
    // With width 8 and base 0, bytes 32 to 63 unpack to characters 0 to 31, so garbage of this
    // length is likely to hold a control character.
    Bytes packed;
    for (char16_t c : std::u16string(u"A fairly long text so that garbage holds control codes"))
        packed.push_back(u8(c + 32));
    File(0, 0).data = StringFile(PER_FILE, {{9, Encipher(MakeRecord(0, 8, packed), key)}});
    auto decode = [&](u64 k, uptr param) {
        Words w{static_cast<TextWord>(WORD_VALUE_BASE + 9)};
        PushKey(&w, k);
        w.push_back(0);
        ASSERT_EQ(TextIsValid(w.data()), 1u);
        TextRequestDecode(w.data(), &Decoded::Proc, param);
    };
    decode(key, 1);
    EXPECT_EQ(Decoded::Last(1), u"A fairly long text so that garbage holds control codes");
    EXPECT_EQ(LogCount(u"Invalid string:"), 0u);
    // Every wrong key ends with a callback and never a failed check; garbage with control
    // characters is refused as a whole.
    for (u64 k = 1; k <= 40; ++k) decode(key + k, 100 + k);
    // The right key was used first, so the loop also shows that the cached record stays enciphered
    // and each decode applies its own key.
    u32 refused = 0;
    for (u64 k = 1; k <= 40; ++k) {
        ASSERT_EQ(Decoded::Count(100 + k), 1u);
        refused += Decoded::Last(100 + k).empty();
    }
    // Garbage can by chance be free of control characters and pass as text, so not all 40 have to
    // be refused.
    EXPECT_GT(refused, 30u);
    EXPECT_GE(LogCount(u"Invalid string:"), refused);
}

TEST_F(TextDecode_, ControlCharacterInTheTextLogsDumpAndGivesEmptyText) {
    Configure(PER_FILE, 1);
    File(0, 0).data = StringFile(PER_FILE, {{1, TextRecord(u"ab\u000bc")}, {2, TextRecord(u"a\u0007")}});
    TextRequestDecode(TextMake(1), &Decoded::Proc, 1);
    // One refused character, here 11, costs the whole text. The log gives the characters as four
    // hex digits each.
    EXPECT_EQ(Decoded::Last(1), u"");
    EXPECT_EQ(LogCount(u"Invalid string:"), 1u);
    EXPECT_EQ(LogCount(u"0061 0062 000b 0063 "), 1u);
    // Characters below 10 never reach the text: the template filler shows them as U+FFFD.
    TextRequestDecode(TextMake(2), &Decoded::Proc, 2);
    EXPECT_EQ(Decoded::Last(2), u"a\ufffd");
}

// Id 1030 is string 6 of file 1 and id 1 lies in file 0, so the order of the file requests shows
// the order of the lookups.
TEST_F(TextDecode_, NestedSegmentFinishesInnermostFirst) {
    Configure(PER_FILE, 2);
    File(0, 0).data = StringFile(PER_FILE, {{1, TextRecord(u"outer(%str1%)")}});
    File(0, 1).data = StringFile(PER_FILE, {{1030 - PER_FILE, TextRecord(u"inner")}});
    File(0, 1).arrived = false;
    TextRequestDecode(TextMakeArgs(1, TEXT_ARG_CODED1, TextMake(1030), TEXT_ARG_END), &Decoded::Proc, 1);
    // Only the inner string is ready to be looked up; the outer one waits for it.
    EXPECT_EQ(Requested(), std::vector<u32>{MemFiles::IdOf(1)});
    EXPECT_EQ(File(0, 0).opens, 0u);
    File(0, 1).arrived = true;
    // One pump does for both: the inner text arrives, which makes the outer string ready, and its
    // file is already there to be read.
    TextPump(32);
    EXPECT_EQ(Requested(), (std::vector<u32>{MemFiles::IdOf(1), MemFiles::IdOf(0)}));
    EXPECT_EQ(Decoded::Last(1), u"outer(inner)");
}

TEST_F(TextDecode_, SegmentsOfOneIdAreReplacedTogetherWithTheLastKey) {
    Configure(PER_FILE, 1);
    const u64 first = 1111, last = 2222;
    // Only `last` opens this record. If the first segment used its own key, its half would be
    // garbage instead of "six".
    File(0, 0).data = StringFile(PER_FILE, {{6, Encipher(TextRecord(u"six"), last)}});
    File(0, 0).arrived = false;
    Words w{WORD_VALUE_BASE + 6};
    PushKey(&w, first);
    w.push_back(CONCAT_STRING);
    w.push_back(WORD_VALUE_BASE + 6);
    PushKey(&w, last);
    w.push_back(0);
    TextRequestDecode(w.data(), &Decoded::Proc, 1);
    File(0, 0).arrived = true;
    TextPump(32);
    EXPECT_EQ(Decoded::Last(1), u"sixsix");
    EXPECT_EQ(Decoded::Count(1), 1u);
}

// Only 1 takes the singular, 0 counts as plural, and 1234 gets a thousands separator. The number
// also serves as the callback parameter, which keeps the results apart.
TEST_F(TextDecode_, NumbersChooseSingularOrPlural) {
    Configure(PER_FILE, 1);
    const std::u16string templ = u"%num1% sword[" + std::u16string(TAG_ENDING_S) + u"]";
    File(0, 0).data = StringFile(PER_FILE, {{3, TextRecord(templ)}});
    struct Case {
        u32 n;
        std::u16string text;
    } cases[] = {{1, u"1 sword"}, {2, u"2 swords"}, {0, u"0 swords"}, {1234, u"1,234 swords"}};
    for (const Case& c : cases) {
        TextRequestDecode(TextMakeArgs(3, TEXT_ARG_NUM1, c.n, TEXT_ARG_END), &Decoded::Proc, c.n);
        EXPECT_EQ(Decoded::Last(c.n), c.text);
    }
}

TEST_F(TextDecode_, TheFemaleFlagAndLanguageAreThoseOfTheStart) {
    Configure(PER_FILE, 1);
    // Language 3 gets its own list, whose file 0 is "s300", so the two languages share no data.
    Configure(PER_FILE, 1, 3);
    const std::u16string templ = u"Krieger[" + std::u16string(TAG_SEX_REPLACE) + u"Kriegerin\"] 1[sep]000";
    File(0, 0).data = StringFile(PER_FILE, {{4, TextRecord(templ)}});
    File(3, 0).data = StringFile(PER_FILE, {{4, TextRecord(templ)}});
    File(0, 0).arrived = false;
    File(3, 0).arrived = false;
    TextSetPlayerFemale(1);
    TextRequestDecode(TextMake(4), &Decoded::Proc, 1);
    TextSetPlayerFemale(0);
    TextSetLanguage(3);
    TextRequestDecode(TextMake(4), &Decoded::Proc, 2);
    // The live state is now female and language 3, which fits neither decode. Read only at the
    // end, it would give the first "1.000" and the second "Kriegerin".
    TextSetPlayerFemale(1);
    File(0, 0).arrived = true;
    File(3, 0).arrived = true;
    TextPump(32);
    EXPECT_EQ(Decoded::Last(1), u"Kriegerin 1,000");
    EXPECT_EQ(Decoded::Last(2), u"Krieger 1.000");
}

TEST_F(TextDecode_, CancelEndsEveryDecodeOfThePairOnly) {
    Configure(PER_FILE, 1);
    File(0, 0).data = StringFile(PER_FILE, {{1, TextRecord(u"one")}});
    File(0, 0).arrived = false;
    TextCancelDecode(&Decoded::Proc, 5);  // nothing in flight: nothing happens
    TextRequestDecode(TextMake(1), &Decoded::Proc, 5);
    TextRequestDecode(TextMake(1), &Decoded::Proc, 5);
    TextRequestDecode(TextMake(1), &Decoded::Proc, 6);
    EXPECT_EQ(TextDecodeActiveCount(), 3u);
    // The third decode has the same callback and string but another parameter, so it must survive.
    TextCancelDecode(&Decoded::Proc, 5);
    File(0, 0).arrived = true;
    TextPump(32);
    EXPECT_EQ(Decoded::Count(5), 0u);
    EXPECT_EQ(Decoded::Last(6), u"one");
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
}

TEST_F(TextDecode_, CallbacksMayCancelTheirOwnPairAndStartDecodes) {
    Configure(PER_FILE, 2);
    File(0, 0).data = StringFile(PER_FILE, {{1, TextRecord(u"one")}, {2, TextRecord(u"two")}});
    File(0, 1).data = StringFile(PER_FILE, {{0, TextRecord(u"far")}});
    File(0, 0).arrived = false;
    static std::vector<std::u16string> s_seen;
    s_seen.clear();
    // The callback can capture nothing, so it reaches itself through a static.
    static TextDecodeProc s_self;
    s_self = [](uptr param, const char16_t* text) {
        s_seen.push_back(text);
        TextCancelDecode(s_self, param);  // its own pair: must not release the request twice
        if (param < 3) {
            TextRequestDecode(TextMake(2), s_self, param + 1);      // cached: completes inside
            TextRequestDecode(TextMake(1024), s_self, param + 10);  // another file: later
        }
    };
    for (uptr p = 0; p < 3; ++p) TextRequestDecode(TextMake(1), s_self, p);
    File(0, 0).arrived = true;
    TextPump(32);
    // The far file is asked for only from callbacks of the first pump, so its decodes get a second
    // one.
    TextPump(32);
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
    // Start 0 leads to "two" at parameters 1, 2 and 3 and "far" at 10, 11 and 12; start 1 gives
    // two of each and start 2 one of each, so 3 + 2 + 1 = 6. Parameters from 3 up start nothing,
    // which ends the recursion.
    EXPECT_EQ(std::count(s_seen.begin(), s_seen.end(), u"far"), 6);
    EXPECT_EQ(std::count(s_seen.begin(), s_seen.end(), u"one"), 3);
    EXPECT_EQ(std::count(s_seen.begin(), s_seen.end(), u"two"), 6);
    // Requests are recycled: more decodes reuse them.
    for (uptr p = 0; p < 3; ++p) TextRequestDecode(TextMake(1), &Decoded::Proc, 50 + p);
    EXPECT_EQ(Decoded::Last(52), u"one");
}

// Each id is both an outer string and the argument of another: 0 holds 199, and 199 holds 0. The
// inner string has no argument of its own, so its %str1% comes out empty and the result is "s" +
// "s".
TEST_F(TextDecode_, ManyDecodesCompleteInOnePump) {
    Configure(PER_FILE, 1);
    std::map<u32, Bytes> records;
    for (u32 id = 0; id < 200; ++id) records[id] = TextRecord(u"s%str1%");
    File(0, 0).data = StringFile(PER_FILE, records);
    File(0, 0).arrived = false;
    for (u32 id = 0; id < 200; ++id)
        TextRequestDecode(TextMakeArgs(id, TEXT_ARG_CODED1, TextMake(199 - id), TEXT_ARG_END), &Decoded::Proc,
                          id);
    File(0, 0).arrived = true;
    TextPump(32);
    for (u32 id = 0; id < 200; ++id) ASSERT_EQ(Decoded::Last(id), u"ss") << id;
}

using TextDecodeDeath = TextDecode_;

TEST_F(TextDecodeDeath, MisuseIsAFailedCheck) {
    Configure(PER_FILE, 1);
    // A leading join is accepted as a continuation but not as a string to decode.
    const Words concatOnEmpty{CONCAT_STRING, WORD_VALUE_BASE + 5, 0};
    EXPECT_EXIT(TextRequestDecode(concatOnEmpty.data(), &Decoded::Proc, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextRequestDecode(TextMake(1), nullptr, 1), testing::ExitedWithCode(1), "");
    const Words malformed{WORD_VALUE_BASE + 5, 1, 0};
    EXPECT_EXIT(TextRequestDecode(malformed.data(), &Decoded::Proc, 1), testing::ExitedWithCode(1), "");
}

TEST_F(TextDecode_, HostileRecordsAlwaysEndInACallback) {
    Configure(PER_FILE, 1);
    // The fixed seed gives the same records on every run, since the C++ standard defines the
    // sequence of mt19937.
    std::mt19937 random(12345);
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    // Markup-heavy raw texts and random packed records.
    const std::u16string pieces[] = {u"[",
                                     u"]",
                                     u"\\",
                                     u"\"",
                                     u"<",
                                     u">",
                                     u"%",
                                     u"%num1%",
                                     u"%str1%",
                                     u" ",
                                     u"a",
                                     u"1",
                                     u"\u00e9",
                                     u"\uac00",
                                     u"[" + std::u16string(TAG_EN_INDEF) + u"]",
                                     u"[" + std::u16string(TAG_SEX_REPLACE),
                                     u"[sep]",
                                     u"[plur]",
                                     u"\u000b",
                                     u"\u0003"};
    std::map<u32, Bytes> records;
    for (u32 id = 0; id < 300; ++id) {
        if (id % 2) {
            std::u16string text;
            for (u32 n = pick(12); n; --n) text += pieces[pick(std::size(pieces))];
            records[id] = TextRecord(text);
        } else {
            Bytes payload(pick(40));
            for (u8& b : payload) b = static_cast<u8>(random());
            // The width stays within 1 to 16. A width of 0 or 17 would make the whole file
            // invalid, and its decodes would then wait instead of reaching their callbacks.
            records[id] = MakeRecord(static_cast<u16>(random()), static_cast<u8>(1 + pick(16)), payload);
        }
    }
    File(0, 0).data = StringFile(PER_FILE, records);
    for (u32 id = 0; id < 300; ++id) {
        Words w{static_cast<TextWord>(WORD_VALUE_BASE + id)};
        // The records were not enciphered, so a key turns even well-formed ones into garbage.
        if (id % 3 == 0) PushKey(&w, random());
        // A string argument with an escaped bracket, closed by word 1, and the id as a number
        // argument give %str1% and %num1% something to insert.
        w.insert(w.end(),
                 {0x107, u'a', u'\\', u'[', 1, 0x101, static_cast<TextWord>(WORD_VALUE_BASE + id), 0});
        ASSERT_EQ(TextIsValid(w.data()), 1u);
        TextRequestDecode(w.data(), &Decoded::Proc, id);
        ASSERT_EQ(Decoded::Count(id), 1u) << id;
    }
}
