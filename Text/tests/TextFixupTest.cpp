/*
 * Runs tagged text through TextFixupRun and compares the result with the finished text a player
 * would read. Fix builds the coded input from plain text and checks the output's terminator and
 * the decode state. Check feeds it a table of cases for one value of the female argument, and T
 * puts brackets around a generated tag name. The tag names come from TextFixupNames.h, so the
 * first test ties them to the program's hash constants; when it fails, failures in the other tests
 * may only mean that the names are stale.
 */
#include <gtest/gtest.h>

#include "Base/rtl/Str.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"
#include "Text/TextFixup.h"
#include "Text/tests/TextFixupNames.h"
#include "Text/tests/TextTestUtil.h"

namespace {

// These numbers go straight to TextFixupRun as its language argument. The broken-tag test also
// spells out DE as "language 3" in its expected log text, so the two must change together.
constexpr u32 EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5, PL = 9;

class TextFixup_ : public TextFixture {};

// A tag written with its name.
std::u16string T(const char16_t* name) {
    // The generated names hold only the text between the brackets. Quoted tags don't go through
    // here, because their replacement text and closing quote must come before the closing bracket.
    return u"[" + std::u16string(name) + u"]";
}

// The fix-up of one literal run (or several, cut at '|').
std::u16string Fix(const std::u16string& text, u32 language = EN, u32 female = 0) {
    // Each run is an opening word, its characters and a closing word. For example "a|b" becomes
    // CONCAT_LITERAL, a, TERM_INTERMEDIATE, CONCAT_LITERAL, b, TERM_INTERMEDIATE, 0. A case
    // therefore can't contain a literal '|'.
    Words in{CONCAT_LITERAL};
    for (char16_t c : text) {
        if (c == u'|') {
            in.push_back(TERM_INTERMEDIATE);
            in.push_back(CONCAT_LITERAL);
        } else {
            in.push_back(c);
        }
    }
    // Closes the last run, which is still open whether or not the text had a '|'; the 0 then ends
    // the whole string.
    in.push_back(TERM_INTERMEDIATE);
    in.push_back(0);
    TextWordArray out;
    TextFixupRun(&out, in.data(), language, female);
    EXPECT_EQ(out.Last(), 0);
    // The run list belongs to the context's decode state and outlives the call, so every fix-up
    // must leave it empty or the next case would start with leftovers.
    EXPECT_EQ(TextDecodeGetState(TextGetContext())->runs.Count(), 0u);
    // Leaves out the terminating 0 checked above, so that cases can be written as plain text.
    return std::u16string(out.Data(), out.Count() - 1);
}

struct Case {
    u32 language;
    std::u16string in;
    std::u16string out;
};

// The female value applies to the whole table; cases that need the other value go in a separate
// call.
void Check(const std::vector<Case>& cases, u32 female = 0) {
    for (const Case& c : cases) {
        // The trace narrows each character to a char, so Korean text is garbled in failure
        // messages. The comparison itself uses the full 16-bit text.
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()) + " language " + std::to_string(c.language));
        EXPECT_EQ(Fix(c.in, c.language, female), c.out);
    }
}

}  // namespace

TEST_F(TextFixup_, GeneratedNamesHashToTheTable) {
    const struct {
        const char16_t* name;
        u32 hash;
    } names[] = {
        {TAG_NOT_FEMALE, CONST_FIXUP_NOT_FEMALE}, {TAG_MASCULINE, CONST_FIXUP_MASCULINE},
        {TAG_PROPER, CONST_FIXUP_PROPER}, {TAG_NO_ARTICLE, CONST_FIXUP_NO_ARTICLE},
        {TAG_ENDING_E, CONST_FIXUP_ENDING_E}, {TAG_KO_GWA, CONST_FIXUP_KO_GWA},
        {TAG_DE_INDEF_DAT, CONST_FIXUP_DE_INDEF_DAT}, {TAG_NEUTER_PLURAL, CONST_FIXUP_NEUTER_PLURAL},
        {TAG_FEMININE_PLURAL, CONST_FIXUP_FEMININE_PLURAL}, {TAG_DE_DEF_ACC, CONST_FIXUP_DE_DEF_ACC},
        {TAG_EN_INDEF, CONST_FIXUP_EN_INDEF}, {TAG_NO_SEPARATOR, CONST_FIXUP_NO_SEPARATOR},
        {TAG_ENDING_S, CONST_FIXUP_ENDING_S}, {TAG_IT_DROP_VOWEL, CONST_FIXUP_IT_DROP_VOWEL},
        {TAG_FEMININE, CONST_FIXUP_FEMININE}, {TAG_CLOSE_BRACKET, CONST_FIXUP_CLOSE_BRACKET},
        {TAG_KO_EUN, CONST_FIXUP_KO_EUN}, {TAG_DE_ENDING_EN, CONST_FIXUP_DE_ENDING_EN},
        {TAG_INDEF, CONST_FIXUP_INDEF}, {TAG_PLUR, CONST_FIXUP_PLUR},
        {TAG_IT_ENDING_A, CONST_FIXUP_IT_ENDING_A}, {TAG_DE_INDEF_GEN, CONST_FIXUP_DE_INDEF_GEN},
        {TAG_ES_DEF, CONST_FIXUP_ES_DEF}, {TAG_OPEN_BRACKET, CONST_FIXUP_OPEN_BRACKET},
        {TAG_IT_ENDING_HI, CONST_FIXUP_IT_ENDING_HI}, {TAG_IT_ENDING_I, CONST_FIXUP_IT_ENDING_I},
        {TAG_KO_EURO, CONST_FIXUP_KO_EURO}, {TAG_DE_ENDING_ER, CONST_FIXUP_DE_ENDING_ER},
        {TAG_SEP, CONST_FIXUP_SEP}, {TAG_DE_DEF_NOM, CONST_FIXUP_DE_DEF_NOM},
        {TAG_FEMALE, CONST_FIXUP_FEMALE}, {TAG_SEX_REPLACE, CONST_FIXUP_SEX_REPLACE},
        {TAG_DE_DEF_GEN, CONST_FIXUP_DE_DEF_GEN}, {TAG_DE_INDEF_ACC, CONST_FIXUP_DE_INDEF_ACC},
        {TAG_NOTHING, CONST_FIXUP_NOTHING}, {TAG_NEUTER, CONST_FIXUP_NEUTER},
        {TAG_SING, CONST_FIXUP_SING}, {TAG_FR_DEF, CONST_FIXUP_FR_DEF},
        {TAG_PLURAL, CONST_FIXUP_PLURAL}, {TAG_ES_ENDING_ES, CONST_FIXUP_ES_ENDING_ES},
        {TAG_DE_INDEF_NOM, CONST_FIXUP_DE_INDEF_NOM}, {TAG_EN_DEF, CONST_FIXUP_EN_DEF},
        {TAG_FR_ENDING_L, CONST_FIXUP_FR_ENDING_L}, {TAG_MASCULINE_PLURAL, CONST_FIXUP_MASCULINE_PLURAL},
        {TAG_DE_DEF_DAT, CONST_FIXUP_DE_DEF_DAT}, {TAG_KO_I, CONST_FIXUP_KO_I},
        {TAG_IT_DEF, CONST_FIXUP_IT_DEF}, {TAG_PLURAL_REPLACE2, CONST_FIXUP_PLURAL_REPLACE2},
        {TAG_BOUNDARY, CONST_FIXUP_BOUNDARY}, {TAG_KO_EUL, CONST_FIXUP_KO_EUL},
        {TAG_PLURAL_REPLACE5, CONST_FIXUP_PLURAL_REPLACE5}, {TAG_FR_ENDING_X, CONST_FIXUP_FR_ENDING_X},
    };
    for (const auto& n : names) EXPECT_EQ(StrHashI(n.name), n.hash) << std::string(n.name, n.name + StrLen(n.name));
    // The number tags have fixed names; a quoted tag hashes up to its first quote; "[]" is 0.
    EXPECT_EQ(TextFixupHash(u"sep", 3), CONST_FIXUP_SEP);
    // Upper case here and the lower-case [plur] in the number texts must reach the same constant,
    // so the hash has to fold case.
    EXPECT_EQ(TextFixupHash(u"PLUR", 4), CONST_FIXUP_PLUR);
    // All seven characters are passed, but only the first three, f:" , count. The replacement text
    // can then vary without changing which tag is found.
    EXPECT_EQ(TextFixupHash(u"f:\"x y\"", 7), CONST_FIXUP_SEX_REPLACE);
    // Zero is a special result for an empty tag, not what the hash would start from; the "[]" case
    // below expects the same 0 in the log.
    EXPECT_EQ(TextFixupHash(u"", 0), 0u);
}

TEST_F(TextFixup_, ThousandsSeparators) {
    // This is the markup TextFormatNumber writes for 1234567. The [plur] at the end prints nothing
    // itself but sets the number for the words that follow.
    const std::u16string number = u"1[sep]234[sep]567[plur]";
    const std::u16string noSep = T(TAG_NO_SEPARATOR) + number;
    Check({
        {EN, number, u"1,234,567"},
        {DE, number, u"1.234.567"},
        {FR, number, u"1.234.567"},
        {IT, number, u"1.234.567"},
        {ES, number, u"1.234.567"},
        {KO, number, u"1,234,567"},
        {PL, number, u"1,234,567"},
        {EN, noSep, u"1234567"},
        {DE, noSep, u"1234567"},
        // The tag reaches only the number it stands in.
        {EN, noSep + u" and 7[sep]000[plur]", u"1234567 and 7,000"},
    });
}

// An English article looks ahead for its form: "an" before a vowel and before 8, "a(n)" when
// nothing follows. A proper or no-article property removes the article together with the space
// after it.
TEST_F(TextFixup_, EnglishArticlesAndEndings) {
    const std::u16string a = T(TAG_EN_INDEF), the = T(TAG_EN_DEF), s = T(TAG_ENDING_S);
    Check({
        {EN, a + u" apple", u"an apple"},
        {EN, a + u" Egg", u"an Egg"},
        {EN, a + u" 8 swords", u"an 8 swords"},
        {EN, a + u" sword", u"a sword"},
        {EN, u"take " + a, u"take a(n)"},
        {EN, the + u" sword", u"the sword"},
        {EN, a + u" " + T(TAG_PROPER) + u"Tyria", u"Tyria"},
        {EN, the + u" " + T(TAG_NO_ARTICLE) + u"gold", u"gold"},
        // The phrase ends at the next article: a property after it does not count.
        {EN, a + u" sword and " + the + u" " + T(TAG_PROPER) + u"Ax", u"a sword and Ax"},
        {EN, u"1[sing] sword" + s, u"1 sword"},
        {EN, u"2[plur] sword" + s, u"2 swords"},
        {EN, T(TAG_PLURAL) + u"sword" + s, u"swords"},
        // Rules come from the record found: a Polish text falls back to the English tags.
        {PL, a + u" apple", u"an apple"},
    });
}

// The article tag fixes the case and the property tag in front of the noun supplies gender and
// number: accusative with masculine gives "einen". The indefinite article has no plural, so
// "Kerzen" stands alone without a leading space.
TEST_F(TextFixup_, GermanArticles) {
    const std::u16string ein = T(TAG_DE_INDEF_NOM), einem = T(TAG_DE_INDEF_DAT), der = T(TAG_DE_DEF_NOM),
                         des = T(TAG_DE_DEF_GEN), f = T(TAG_FEMININE), m = T(TAG_MASCULINE), p = T(TAG_PLURAL);
    // Position changes what TAG_NEUTER does: before a word it is a gender, as in "ein Schwert",
    // while after a word it is a plural ending that adds n, as in "2 Kerzen".
    Check({
        {DE, ein + u" " + f + u"Kerze", u"eine Kerze"},
        {DE, ein + u" " + p + u"Kerzen", u"Kerzen"},
        {DE, ein + u" " + T(TAG_NEUTER) + u"Schwert", u"ein Schwert"},
        {DE, einem + u" " + m + u"Mann", u"einem Mann"},
        {DE, T(TAG_DE_INDEF_ACC) + u" " + m + u"Mann", u"einen Mann"},
        {DE, T(TAG_DE_INDEF_GEN) + u" " + f + u"Frau", u"einer Frau"},
        {DE, der + u" " + p + u"Leute", u"die Leute"},
        {DE, T(TAG_DE_DEF_DAT) + u" " + T(TAG_FEMININE_PLURAL) + u"Frauen", u"den Frauen"},
        {DE, des + u" " + m + u"Mannes", u"des Mannes"},
        {DE, T(TAG_DE_DEF_ACC) + u" " + T(TAG_NEUTER) + u"Haus", u"das Haus"},
        // A proper noun takes the definite article of the same case.
        {DE, ein + u" " + T(TAG_PROPER) + f + u"Donau", u"die Donau"},
        {DE, der + u" " + T(TAG_NO_ARTICLE) + u"Gold", u"Gold"},
        {DE, u"2[plur] Kerze" + T(TAG_NEUTER), u"2 Kerzen"},
        {DE, u"1[sing] Kerze" + T(TAG_NEUTER), u"1 Kerze"},
        {DE, u"2[plur] Kind" + T(TAG_DE_ENDING_ER), u"2 Kinder"},
    });
}

TEST_F(TextFixup_, FrenchItalianSpanish) {
    const std::u16string m = T(TAG_MASCULINE), f = T(TAG_FEMININE), p = T(TAG_PLURAL);
    // TAG_INDEF is shared by all three languages, and the language argument decides whether it
    // gives "une", "un'" or "una".
    const std::u16string fr = T(TAG_FR_DEF), un = T(TAG_INDEF), it = T(TAG_IT_DEF), es = T(TAG_ES_DEF);
    // Elided articles swallow the space, so "l'arbre" is joined. Some endings rewrite the word
    // instead of extending it: "cheval" loses its l to become "chevaux", and "casa" turns into
    // "case". In "los 2 libros" the gender comes from the tag and the plural from the number.
    Check({
        {FR, fr + u" " + m + u"arbre", u"l'arbre"},
        {FR, fr + u" " + f + u"table", u"la table"},
        {FR, fr + u" chose", u"le(la) chose"},
        {FR, fr + u" " + p + u"arbres", u"les arbres"},
        {FR, un + u" " + f + u"table", u"une table"},
        {FR, un + u" " + p + u"tables", u"des tables"},
        {FR, un + u" " + T(TAG_PROPER) + u"Ascalon", u"l'Ascalon"},
        {FR, u"2[plur] cheval" + T(TAG_FR_ENDING_L), u"2 chevaux"},
        {FR, u"2[plur] jeu" + T(TAG_FR_ENDING_X), u"2 jeux"},
        {IT, it + u" " + m + u"zaino", u"lo zaino"},
        {IT, it + u" " + m + u"libro", u"il libro"},
        {IT, it + u" " + m + u"albero", u"l'albero"},
        {IT, it + u" " + T(TAG_MASCULINE_PLURAL) + u"gnomi", u"gli gnomi"},
        {IT, it + u" " + f + u"casa", u"la casa"},
        {IT, un + u" " + f + u"amica", u"un'amica"},
        {IT, un + u" " + m + u"studente", u"uno studente"},
        {IT, u"prendi " + it, u"prendi "},
        {IT, u"2[plur] casa" + T(TAG_ENDING_E), u"2 case"},
        {IT, u"2[plur] amico" + T(TAG_IT_ENDING_HI), u"2 amichi"},
        {ES, es + u" " + T(TAG_FEMININE_PLURAL) + u"casas", u"las casas"},
        {ES, es + u" " + m + u"2[plur] libros", u"los 2 libros"},
        {ES, un + u" " + f + u"casa", u"una casa"},
        {ES, u"2[plur] flor" + T(TAG_ES_ENDING_ES), u"2 flores"},
    });
}

// The particle depends on whether the last syllable ends in a consonant: 검 takes 이, 나무 takes 가.
// Digits go by their Korean reading, so 3 (sam) takes 은 and 2 (i) takes 는. With Latin letters or
// nothing before it, both forms are shown.
TEST_F(TextFixup_, KoreanParticlesFollowTheLastSyllable) {
    const std::u16string i = T(TAG_KO_I), eun = T(TAG_KO_EUN), ro = T(TAG_KO_EURO);
    Check({
        {KO, u"검" + i, u"검이"},
        {KO, u"나무" + i, u"나무가"},
        {KO, u"sword" + i, u"sword이(가)"},
        {KO, i, u"이(가)"},
        {KO, u"3" + eun, u"3은"},
        {KO, u"2" + eun, u"2는"},
        {KO, u"집" + ro, u"집으로"},
        {KO, u"바다" + ro, u"바다로"},
        {KO, u"검" + T(TAG_KO_EUL) + u" 나무" + T(TAG_KO_GWA), u"검을 나무와"},
    });
}

TEST_F(TextFixup_, SexAndPluralReplacements) {
    // The generated name already ends in the opening quote, so only the replacement, the closing
    // quote and the bracket are added.
    const std::u16string sex = u"Krieger[" + std::u16string(TAG_SEX_REPLACE) + u"Kriegerin\"]";
    const std::u16string pl2 = u"Mann[" + std::u16string(TAG_PLURAL_REPLACE2) + u"Leute\"]";
    const std::u16string pl5 = u"Mann[" + std::u16string(TAG_PLURAL_REPLACE5) + u"M\u00e4nner\"]";
    // With the female argument at 0 the base word stays unless a FEMALE tag stands before it.
    // Plural replacements follow the preceding number instead: 2[plur] swaps "Mann" for "Leute",
    // 1[sing] keeps it.
    Check({
        {DE, sex + u"!", u"Krieger!"},
        {DE, T(TAG_FEMALE) + sex, u"Kriegerin"},
        {DE, u"2[plur] " + pl2, u"2 Leute"},
        {DE, u"1[sing] " + pl2, u"1 Mann"},
        {DE, u"2[plur] " + pl5, u"2 M\u00e4nner"},
    });
    // The same input as the first case above now gives "Kriegerin!", since only the female
    // argument differs.
    Check(
        {
            {DE, sex + u"!", u"Kriegerin!"},
            // The first override decides; one right after a word is no property and is shown.
            {DE, T(TAG_NOT_FEMALE) + sex + u" " + T(TAG_FEMALE), u"Krieger "},
            // The replacement reaches back over earlier runs to the start of the word.
            {DE, u"Krie|ger" + sex, u"Kriegerin"},
        },
        1);
}

TEST_F(TextFixup_, EscapesAndMarkup) {
    Check({
        {EN, u"\\[x\\]", u"[x]"},
        {EN, u"a\\\\b", u"a\\b"},
        {EN, u"a\\|[x]", u"a[x]"},  // a backslash escapes across the end of a literal run
        {EN, T(TAG_OPEN_BRACKET) + u"x" + T(TAG_CLOSE_BRACKET) + T(TAG_NOTHING), u"[x]"},
        {EN, u"<c=red>[" + std::u16string(TAG_BOUNDARY) + u"]text</c>", u"<c=red>text</c>"},
    });
    // An escaped bracket mistaken for a tag would be logged as unknown, so the empty log shows
    // that "[x]" was taken as plain text.
    EXPECT_TRUE(s_log.empty());
}

TEST_F(TextFixup_, UnknownAndBrokenTagsAreShownAndLogged) {
    // The hash covers the whole tag, but the logged form is cut to 16 characters: the 26-letter
    // tag is shown as the bracket and a to o.
    struct Bad {
        std::u16string in;
        std::u16string hashed;  // what the hash covers
        std::u16string shown;   // the tag as logged
        u32 position;
    } cases[] = {
        {u"a [zzqq] b", u"zzqq", u"[zzqq]", 1},
        {u"[]", u"", u"[]", 1},
        {u"x[abc", u"abc", u"[abc", 0},
        {u"[abcdefghijklmnopqrstuvwxyz]", u"abcdefghijklmnopqrstuvwxyz", u"[abcdefghijklmno", 1},
        {u"[\"]", u"\"", u"[\"]", 1},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        // Each case counts its own log entries, so those of the case before must go first.
        s_log.clear();
        EXPECT_EQ(Fix(c.in, DE), c.in);
        // Stops the test here on a wrong count, because the lines below index both entries.
        ASSERT_EQ(s_log.size(), 2u);
        const u32 hash = c.hashed.empty() ? 0 : StrHashI(c.hashed.c_str());
        const std::string line = " hash " + std::to_string(hash) + " language 3 position " + std::to_string(c.position);
        EXPECT_EQ(s_log[0].second, u"Invalid text fixup " + c.shown + std::u16string(line.begin(), line.end()));
        // The second entry quotes the coded input, so the run's opening word 3 and closing word 1
        // appear as characters around the text.
        EXPECT_EQ(s_log[1].second, u"in text string \"\u0003" + c.in + u"\u0001\"");
    }
    // A quoted tag too short for its text, after a word: found, with an empty text.
    EXPECT_EQ(Fix(u"2[plur] x[\"]", DE), u"2 ");
}
