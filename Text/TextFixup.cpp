// Language fix-ups.
#include "Text/TextFixup.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"

namespace {

// Resolves the bracket tags of a substituted text and writes the display text in two passes.
// TextFixupTokenize splits the input into runs in a list shared through the thread's context and
// attaches a rule to each tag it knows. CFixup::Write then walks that list once, copying plain
// runs and handing each tag to the common rules and to those of the rule's language. Articles look
// ahead in the runs for noun properties, while endings look back and may edit words already
// written. TextFixupRun ties the passes together and empties the list afterwards, which the next
// call relies on.
constexpr u32 LOG_TAG_CHARS = 16;

// What remains as word characters is the digits, the ASCII letters and everything from 192 up, so
// accented letters and Hangul count as parts of words.
bool IsSeparator(u32 c) {
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}

bool IsWordChar(u32 c) {
    return !IsSeparator(c);
}

bool IsDigit(u32 c) {
    return c >= u'0' && c <= u'9';
}

u32 Lower(u32 c) {
    return StrCharToLower(static_cast<char16_t>(c));
}

// Expects a lowercase character; callers pass it through Lower first. A 0, used for a missing
// second letter, is no vowel.
bool IsItalianVowel(u32 c) {
    switch (c) {
        case u'a': case u'e': case u'i': case u'o': case u'u':
        case 0xE0: case 0xE4: case 0xE8: case 0xEB: case 0xEC: case 0xEF: case 0xF2: case 0xF6: case 0xF9: case 0xFC:
            return true;
        default:
            return false;
    }
}

// Both passes reach the same list through the calling thread's context, so they must run on one
// thread.
Array<TextRun>& Runs() {
    return TextDecodeGetState(TextGetContext())->runs;
}

// The order is relied on: the singular values 0 to 2 index the article tables, and adding 3 turns
// a singular into its plural, as G_F (1) into G_FP (4).
enum Gender : int { G_NONE = -1, G_M, G_F, G_N, G_MP, G_FP, G_NP };

// The writing pass over one run list.
class CFixup {
public:
    // Keeps the pointers and the reference, so the input, runs and output must outlive the object.
    // The runs are not const because DropSpace moves the start of a run.
    CFixup(const TextWord* in, Array<TextRun>& runs, TextWordArray* out, u32 language)
        : m_in(in), m_runs(runs), m_out(out), m_language(language) {}

    void Write(u32 female);

private:
    const TextRun& Run(u32 i) const { return m_runs[i]; }
    u32 Count() const { return m_runs.Count(); }
    bool IsFound(u32 i) const { return Run(i).type == TEXT_RUN_TAG && Run(i).record; }
    u32 Kind(u32 i) const { return IsFound(i) ? Run(i).record->kind : ~0u; }
    // Key and kind are both compared because a key can serve two kinds: CONST_FIXUP_NEUTER is a
    // gender as a property but an ending as a German plural tag.
    bool Is(u32 i, u32 key, u32 kind) const {
        return IsFound(i) && Run(i).record->key == key && Run(i).record->kind == kind;
    }
    bool IsProp(u32 i, u32 key) const { return Is(i, key, CONST_FIXUP_KIND_PROPERTY); }
    // Articles and boundaries delimit a phrase, so an article does not pick up the properties of a
    // noun that belongs to the next one.
    bool Ends(u32 i) const { return Kind(i) == CONST_FIXUP_KIND_ARTICLE || Kind(i) == CONST_FIXUP_KIND_BOUNDARY; }
    bool IsWord(u32 i) const { return Run(i).type == TEXT_RUN_WORD; }

    Gender GenderOf(u32 i) const {
        if (Kind(i) != CONST_FIXUP_KIND_PROPERTY) return G_NONE;
        switch (Run(i).record->key) {
            case CONST_FIXUP_MASCULINE: return G_M;
            case CONST_FIXUP_FEMININE: return G_F;
            case CONST_FIXUP_NEUTER: return G_N;
            case CONST_FIXUP_MASCULINE_PLURAL: return G_MP;
            case CONST_FIXUP_FEMININE_PLURAL: return G_FP;
            case CONST_FIXUP_NEUTER_PLURAL: return G_NP;
            default: return G_NONE;
        }
    }

    // A noun property in the phrase after run i (up to the next article or boundary).
    bool PropAfter(u32 i, u32 key) const {
        for (u32 j = i + 1; j < Count() && !Ends(j); ++j)
            if (IsProp(j, key)) return true;
        return false;
    }

    // The first decisive tag wins. CONST_FIXUP_PLUR counts only while no word other than a number
    // has been passed, whereas the plural genders and CONST_FIXUP_PLURAL count anywhere in the
    // phrase.
    bool PluralAfter(u32 i) const {
        bool passedWord = false;
        for (u32 j = i + 1; j < Count() && !Ends(j); ++j) {
            if (IsWord(j)) {
                // Only the first character is tested, so a run such as "12" still lets a later
                // CONST_FIXUP_PLUR apply.
                if (!IsDigit(m_in[Run(j).first])) passedWord = true;
                continue;
            }
            const Gender g = GenderOf(j);
            if (g == G_MP || g == G_FP || g == G_NP || IsProp(j, CONST_FIXUP_PLURAL)) return true;
            if (IsProp(j, CONST_FIXUP_SING)) return false;
            if (IsProp(j, CONST_FIXUP_PLUR) && !passedWord) return true;
        }
        return false;
    }

    // Plural genders fold into their singular, and a phrase without a gender gives G_N. The result
    // is thus 0 to 2 and can index a table directly.
    Gender GenderAfter(u32 i) const {
        for (u32 j = i + 1; j < Count() && !Ends(j); ++j) {
            switch (GenderOf(j)) {
                case G_M: case G_MP: return G_M;
                case G_F: case G_FP: return G_F;
                case G_N: case G_NP: return G_N;
                default: break;
            }
        }
        return G_N;
    }

    // Unlike PluralAfter, this reads the whole phrase: the first gender is kept, while a later
    // number tag overrides an earlier one.
    Gender GenderNumberAfter(u32 i) const {
        Gender gender = G_NONE;
        bool plural = false, passedWord = false;
        for (u32 j = i + 1; j < Count() && !Ends(j); ++j) {
            if (IsWord(j)) {
                if (!IsDigit(m_in[Run(j).first])) passedWord = true;
                continue;
            }
            const Gender g = GenderOf(j);
            if (g != G_NONE && gender == G_NONE) gender = g;
            if (IsProp(j, CONST_FIXUP_PLURAL)) plural = true;
            if (IsProp(j, CONST_FIXUP_SING)) plural = false;
            if (IsProp(j, CONST_FIXUP_PLUR) && !passedWord) plural = true;
        }
        if (gender == G_NONE) gender = G_N;
        // A feminine noun with a plural tag becomes 1 + 3 = 4, G_FP. A gender that is already
        // plural is left alone, as adding 3 would leave the enum.
        if (plural && gender <= G_N) gender = static_cast<Gender>(gender + 3);
        return gender;
    }

    // Walks back from the tag, so the nearest number property decides. Here CONST_FIXUP_PLUR
    // counts even across words.
    bool PluralBefore(u32 i) const {
        // The decrement sits in the condition so that the unsigned index stops at 0; for i = 0 the
        // body does not run.
        for (u32 j = i; j-- > 0 && !Ends(j);) {
            const Gender g = GenderOf(j);
            if (g == G_MP || g == G_FP || g == G_NP || IsProp(j, CONST_FIXUP_PLURAL) || IsProp(j, CONST_FIXUP_PLUR))
                return true;
            if (IsProp(j, CONST_FIXUP_SING)) return false;
        }
        return false;
    }

    // The first word run after run i, or Count().
    u32 NextWord(u32 i) const {
        for (u32 j = i + 1; j < Count(); ++j)
            if (IsWord(j)) return j;
        return Count();
    }

    // Gives the last character of the nearest word run before i, across phrase ends too, or 0 if
    // there is none. It reads the input, not the output.
    u32 PrevWordChar(u32 i) const {
        for (u32 j = i; j-- > 0;)
            if (IsWord(j)) return m_in[Run(j).end - 1];
        return 0;
    }

    void Put(const char16_t* text) {
        for (; *text; ++text) m_out->Push(*text);
    }

    // Drops one space after run i: the next run starts one character later.
    void DropSpace(u32 i) {
        if (i + 1 >= Count()) return;
        TextRun& next = m_runs[i + 1];
        // Only the run directly after i is looked at, and it has not been copied yet, so moving
        // its start is enough. A run that was just the space becomes empty and copies nothing.
        if (next.type == TEXT_RUN_OTHER && next.first < next.end && m_in[next.first] == u' ') ++next.first;
    }

    // An article's text; null omits it (and one space after it).
    void PutArticle(u32 i, const char16_t* text) {
        // Without this, omitting the article in "[tag] Anna" would leave a space in front of the
        // name.
        if (!text) {
            DropSpace(i);
            return;
        }
        Put(text);
        // An elided article joins the word after it.
        if (StrLen(text) && text[StrLen(text) - 1] == u'\'') DropSpace(i);
    }

    // Works on the output because the word has already been copied there. It strips back to the
    // last separator, and if the output ends in a separator nothing is removed and the text is
    // simply added.
    void ReplaceWordBefore(const TextWord* text, u32 count) {
        while (m_out->Count() && IsWordChar(m_out->Last())) m_out->Truncate(m_out->Count() - 1);
        m_out->Append(text, count);
    }

    // The quoted text of tag run i, from `offset` after its '[' to before its closing quote.
    void ReplaceWithQuoted(u32 i, u32 offset) {
        const TextRun& run = Run(i);
        const u32 from = run.first + offset;
        const u32 to = run.end - 2;  // the closing double quote
        // In a tag with a single quote, such as ["], from lies past to; the test keeps the
        // unsigned difference from wrapping.
        ReplaceWordBefore(m_in + from, from < to ? to - from : 0);
    }

    // Digits and other tags are passed over, so one property ahead of a number covers all its
    // separators. Any run of spaces or punctuation, or a boundary, ends its reach.
    bool NoSeparator(u32 i) const {
        for (u32 j = i; j-- > 0;) {
            if (Run(j).type == TEXT_RUN_OTHER || Kind(j) == CONST_FIXUP_KIND_BOUNDARY) return false;
            if (IsProp(j, CONST_FIXUP_NO_SEPARATOR)) return true;
        }
        return false;
    }

    void Common(u32 i, bool female);
    void English(u32 i);
    void Korean(u32 i);
    void French(u32 i);
    void German(u32 i);
    void Italian(u32 i);
    void Spanish(u32 i);
    void PluralEnding(u32 i, const char16_t* ending) {
        if (PluralBefore(i)) Put(ending);
    }

    // The run indexes point into this array.
    const TextWord* m_in;
    Array<TextRun>& m_runs;
    TextWordArray* m_out;
    // The language asked for, which can differ from a rule's own language when the lookup fell
    // back to language 0.
    u32 m_language;
};

// Runs for every known tag before the language rules. Keys that mean nothing here fall through to
// the default and are left to those rules.
void CFixup::Common(u32 i, bool female) {
    const ConstFixup* r = Run(i).record;
    switch (r->key) {
        case CONST_FIXUP_OPEN_BRACKET:
            if (r->kind == CONST_FIXUP_KIND_CHAR) Put(u"[");
            break;
        case CONST_FIXUP_CLOSE_BRACKET:
            if (r->kind == CONST_FIXUP_KIND_CHAR) Put(u"]");
            break;
        case CONST_FIXUP_SEP:
            // Languages 2 to 5 group digits with a point: "1", the tag and "234" give 1.234 there
            // and 1,234 elsewhere.
            if (!NoSeparator(i)) Put(m_language >= 2 && m_language <= 5 ? u"." : u",");
            break;
        case CONST_FIXUP_SEX_REPLACE:
            // The default word stands before the tag and is already written; it is replaced only
            // for a female player, otherwise the tag vanishes.
            if (r->kind == CONST_FIXUP_KIND_SEX && female) ReplaceWithQuoted(i, 4);
            break;
        case CONST_FIXUP_PLURAL_REPLACE2:
            if (r->kind == CONST_FIXUP_KIND_PLURAL && PluralBefore(i)) ReplaceWithQuoted(i, 2);
            break;
        case CONST_FIXUP_PLURAL_REPLACE5:
            if (r->kind == CONST_FIXUP_KIND_PLURAL && PluralBefore(i)) ReplaceWithQuoted(i, 5);
            break;
        default:
            break;
    }
}

void CFixup::English(u32 i) {
    const u32 key = Run(i).record->key;
    if (key == CONST_FIXUP_EN_INDEF || key == CONST_FIXUP_EN_DEF) {
        // Tested before either article is chosen, so proper names drop "the" as well as "a".
        if (PropAfter(i, CONST_FIXUP_PROPER) || PropAfter(i, CONST_FIXUP_NO_ARTICLE)) return PutArticle(i, nullptr);
        if (key == CONST_FIXUP_EN_DEF) return PutArticle(i, u"the");
        const u32 w = NextWord(i);
        if (w == Count()) return PutArticle(i, u"a(n)");
        const u32 c = Lower(m_in[Run(w).first]);
        // The digit 8 counts as a vowel because it is read "eight": "an 8".
        const bool vowel = c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'8';
        return PutArticle(i, vowel ? u"an" : u"a");
    }
    if (key == CONST_FIXUP_ENDING_S) PluralEnding(i, u"s");
}

// Each particle has a form for use after a final consonant, one for after a vowel, and a combined
// one for when the sound before it is unknown.
void CFixup::Korean(u32 i) {
    static constexpr struct {
        u32 key;
        const char16_t* forms[3];
    } PARTICLES[] = {
        {CONST_FIXUP_KO_I, {u"이", u"가", u"이(가)"}},      {CONST_FIXUP_KO_EUN, {u"은", u"는", u"은(는)"}},
        {CONST_FIXUP_KO_EUL, {u"을", u"를", u"을(를)"}},    {CONST_FIXUP_KO_GWA, {u"과", u"와", u"과(와)"}},
        {CONST_FIXUP_KO_EURO, {u"으로", u"로", u"(으)로"}},
    };
    // For precomposed Hangul, the offset from 0xAC00 modulo 28 is the final consonant, with 0 for
    // none. U+AC15 gives 21 and takes form 0; U+AC00 gives 0 and takes form 1. Digits go by their
    // Korean reading: 2, 4, 5 and 9 end in a vowel. Anything else, including no word at all, keeps
    // form 2.
    const u32 c = PrevWordChar(i);
    u32 form = 2;
    if (c >= 0xAC00 && c <= 0xD7A3)
        form = (c - 0xAC00) % 28 != 0 ? 0 : 1;
    else if (IsDigit(c))
        form = (c == u'2' || c == u'4' || c == u'5' || c == u'9') ? 1 : 0;
    for (const auto& p : PARTICLES)
        if (p.key == Run(i).record->key) return Put(p.forms[form]);
}

void CFixup::French(u32 i) {
    const u32 key = Run(i).record->key;
    switch (key) {
        case CONST_FIXUP_INDEF:
        case CONST_FIXUP_FR_DEF: {
            if (PropAfter(i, CONST_FIXUP_NO_ARTICLE)) return PutArticle(i, nullptr);
            // A proper noun turns an indefinite tag into the definite article.
            const bool definite = key == CONST_FIXUP_FR_DEF || PropAfter(i, CONST_FIXUP_PROPER);
            // Number comes before elision, since "les" and "des" keep their form before a vowel.
            if (PluralAfter(i)) return PutArticle(i, definite ? u"les" : u"des");
            if (definite) {
                // The elided form ends in an apostrophe, so PutArticle also drops the space: "l'"
                // before " arbre" gives "l'arbre".
                const u32 w = NextWord(i);
                if (w != Count()) {
                    const u32 c = Lower(m_in[Run(w).first]);
                    if (c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y')
                        return PutArticle(i, u"l'");
                }
            }
            static constexpr const char16_t* INDEF[3] = {u"un", u"une", u"un(e)"};
            static constexpr const char16_t* DEF[3] = {u"le", u"la", u"le(la)"};
            // GenderAfter gives 0 to 2; a noun without a gender property lands on the third entry,
            // the form that shows both.
            return PutArticle(i, (definite ? DEF : INDEF)[GenderAfter(i)]);
        }
        case CONST_FIXUP_ENDING_S:
            return PluralEnding(i, u"s");
        case CONST_FIXUP_FR_ENDING_X:
            return PluralEnding(i, u"x");
        case CONST_FIXUP_FR_ENDING_L:
            // cheval -> chevaux
            if (PluralBefore(i) && m_out->Count() && Lower(m_out->Last()) == u'l') {
                // The "l" goes first: "cheval" is cut to "cheva", then "ux" is added.
                m_out->Truncate(m_out->Count() - 1);
                Put(u"ux");
            }
            return;
        default:
            return;
    }
}

void CFixup::German(u32 i) {
    // [case][column]: plural, masculine, feminine, neuter; null omits.
    static constexpr const char16_t* INDEF[4][4] = {
        {nullptr, u"ein", u"eine", u"ein"},
        {nullptr, u"einen", u"eine", u"ein"},
        {nullptr, u"einem", u"einer", u"einem"},
        {nullptr, u"eines", u"einer", u"eines"},
    };
    static constexpr const char16_t* DEF[4][4] = {
        {u"die", u"der", u"die", u"das"},
        {u"die", u"den", u"die", u"das"},
        {u"den", u"dem", u"der", u"dem"},
        {u"der", u"des", u"der", u"des"},
    };
    // Maps each tag to a row of the tables: 0 nominative, 1 accusative, 2 dative, 3 genitive.
    static constexpr struct {
        u32 key;
        bool definite;
        u32 grammaticalCase;
    } ARTICLES[] = {
        {CONST_FIXUP_DE_INDEF_NOM, false, 0}, {CONST_FIXUP_DE_INDEF_ACC, false, 1},
        {CONST_FIXUP_DE_INDEF_DAT, false, 2}, {CONST_FIXUP_DE_INDEF_GEN, false, 3},
        {CONST_FIXUP_DE_DEF_NOM, true, 0},    {CONST_FIXUP_DE_DEF_ACC, true, 1},
        {CONST_FIXUP_DE_DEF_DAT, true, 2},    {CONST_FIXUP_DE_DEF_GEN, true, 3},
    };
    const ConstFixup* r = Run(i).record;
    // Plural endings are settled first because their keys overlap with others: CONST_FIXUP_NEUTER
    // here means the ending "n".
    if (r->kind == CONST_FIXUP_KIND_PLURAL) {
        switch (r->key) {
            case CONST_FIXUP_ENDING_E: return PluralEnding(i, u"e");
            case CONST_FIXUP_DE_ENDING_EN: return PluralEnding(i, u"en");
            case CONST_FIXUP_DE_ENDING_ER: return PluralEnding(i, u"er");
            case CONST_FIXUP_NEUTER: return PluralEnding(i, u"n");
            case CONST_FIXUP_ENDING_S: return PluralEnding(i, u"s");
            default: return;
        }
    }
    for (const auto& a : ARTICLES) {
        if (a.key != r->key) continue;
        if (PropAfter(i, CONST_FIXUP_NO_ARTICLE)) return PutArticle(i, nullptr);
        const bool plural = PluralAfter(i);
        // German has no indefinite plural article. The test uses the tag's own flag, so the
        // article is dropped for a proper noun too.
        if (!a.definite && plural) return PutArticle(i, nullptr);
        const bool definite = a.definite || PropAfter(i, CONST_FIXUP_PROPER);
        // Column 0 is the plural, so the genders shift by one. A dative indefinite tag before a
        // feminine noun reads row 2, column 2: "einer".
        const u32 column = plural ? 0 : 1 + static_cast<u32>(GenderAfter(i));
        return PutArticle(i, (definite ? DEF : INDEF)[a.grammaticalCase][column]);
    }
}

void CFixup::Italian(u32 i) {
    const ConstFixup* r = Run(i).record;
    if (r->kind == CONST_FIXUP_KIND_PLURAL) {
        const char16_t* ending = nullptr;
        switch (r->key) {
            case CONST_FIXUP_ENDING_E: ending = u"e"; break;
            case CONST_FIXUP_IT_ENDING_A: ending = u"a"; break;
            case CONST_FIXUP_IT_ENDING_I: ending = u"i"; break;
            case CONST_FIXUP_IT_ENDING_HI: ending = u"hi"; break;
            // The empty ending still matters: the final vowel is removed below and nothing takes
            // its place.
            case CONST_FIXUP_IT_DROP_VOWEL: ending = u""; break;
            default: return;
        }
        // The ending replaces the final vowel already written: "libro" loses its "o" and gains "i"
        // for "libri". A word that ends in a consonant, such as "bar", stays as it is.
        if (PluralBefore(i) && m_out->Count() && IsItalianVowel(Lower(m_out->Last()))) {
            m_out->Truncate(m_out->Count() - 1);
            Put(ending);
        }
        return;
    }
    if (r->key != CONST_FIXUP_INDEF && r->key != CONST_FIXUP_IT_DEF) return;
    if (PropAfter(i, CONST_FIXUP_NO_ARTICLE)) return PutArticle(i, nullptr);
    // The form depends on the sound of the next word, whatever it is, and not only on the noun
    // that carries the properties.
    const u32 w = NextWord(i);
    if (w == Count()) return;  // no word, no article
    const bool definite = r->key == CONST_FIXUP_IT_DEF || PropAfter(i, CONST_FIXUP_PROPER);
    const TextRun& word = Run(w);
    const u32 c0 = Lower(m_in[word.first]);
    // A one-letter word gives 0, which avoids reading past the run and fails the tests on the
    // second letter.
    const u32 c1 = word.first + 1 < word.end ? Lower(m_in[word.first + 1]) : 0;
    u32 cls = 0;
    // This must precede the plain vowel test, which would also accept an "i" and choose the elided
    // form. "amico" falls to class 1 and gives "l'amico"; "studente" falls to class 2 and gives
    // "lo studente".
    if ((c0 == u'i' || c0 == 0xEC || c0 == 0xEF) && IsItalianVowel(c1))
        cls = 2;
    else if (IsItalianVowel(c0) || c0 == u'h' || c0 == u'y')
        cls = 1;
    else if ((c0 == u's' && c1 && !IsItalianVowel(c1)) || c0 == u'z' || c0 == u'x' || (c0 == u'g' && c1 == u'n') ||
             (c0 == u'p' && (c1 == u'n' || c1 == u's')))
        cls = 2;
    // [class][column]: masculine, feminine, masculine plural, feminine plural, other.
    static constexpr const char16_t* INDEF[3][5] = {
        {u"un", u"una", u"dei", u"delle", u"un"},
        {u"un", u"un'", u"degli", u"delle", u"un"},
        {u"uno", u"una", u"degli", u"delle", u"uno"},
    };
    static constexpr const char16_t* DEF[3][5] = {
        {u"il", u"la", u"i", u"le", u"il"},
        {u"l'", u"l'", u"gli", u"le", u"l'"},
        {u"lo", u"la", u"gli", u"le", u"lo"},
    };
    const Gender g = GenderNumberAfter(i);
    // Neuter, singular or plural, shares the last column, which repeats the masculine singular. It
    // is also what a noun without gender properties gets.
    const u32 column = g == G_M ? 0 : g == G_F ? 1 : g == G_MP ? 2 : g == G_FP ? 3 : 4;
    PutArticle(i, (definite ? DEF : INDEF)[cls][column]);
}

void CFixup::Spanish(u32 i) {
    const u32 key = Run(i).record->key;
    if (key == CONST_FIXUP_ENDING_S) return PluralEnding(i, u"s");
    if (key == CONST_FIXUP_ES_ENDING_ES) return PluralEnding(i, u"es");
    if (key != CONST_FIXUP_INDEF && key != CONST_FIXUP_ES_DEF) return;
    if (PropAfter(i, CONST_FIXUP_NO_ARTICLE)) return PutArticle(i, nullptr);
    // As in French, a proper noun makes an indefinite tag definite.
    const bool definite = key == CONST_FIXUP_ES_DEF || PropAfter(i, CONST_FIXUP_PROPER);
    static constexpr const char16_t* INDEF[5] = {u"un", u"una", u"unos", u"unas", u"un"};
    static constexpr const char16_t* DEF[5] = {u"el", u"la", u"los", u"las", u"el"};
    const Gender g = GenderNumberAfter(i);
    // A feminine noun with a plural tag is G_FP, column 3: "las" or "unas". Neuter falls to column
    // 4, the same words as the masculine singular.
    const u32 column = g == G_M ? 0 : g == G_F ? 1 : g == G_MP ? 2 : g == G_FP ? 3 : 4;
    PutArticle(i, (definite ? DEF : INDEF)[column]);
}

void CFixup::Write(u32 female) {
    // The first override tag anywhere in the text decides.
    bool isFemale = female != 0;
    // A pass of its own, because the override may stand after the words it affects and those are
    // written in order.
    for (u32 i = 0; i < Count(); ++i) {
        if (IsProp(i, CONST_FIXUP_FEMALE)) {
            isFemale = true;
            break;
        }
        if (IsProp(i, CONST_FIXUP_NOT_FEMALE)) {
            isFemale = false;
            break;
        }
    }
    // Lives across runs because an escaped '[' always starts a new run: the backslash ends one run
    // and the bracket it protects opens the next.
    bool escaped = false;
    for (u32 i = 0; i < Count(); ++i) {
        if (!IsFound(i)) {
            // Angle-bracket runs and unknown tags come through here as well, so they appear in the
            // output as text.
            TextFixupCopyRun(m_out, m_in, Run(i).first, Run(i).end, &escaped);
            continue;
        }
        Common(i, isFemale);
        // Goes by the language of the rule, not of the request: a tag found only through the
        // fallback to language 0 is handled by the English rules.
        switch (Run(i).record->language) {
            case 0: English(i); break;
            case 1: Korean(i); break;
            case 2: French(i); break;
            case 3: German(i); break;
            case 4: Italian(i); break;
            case 5: Spanish(i); break;
            default: break;
        }
    }
    m_out->Push(0);
}

// Logs a tag that no rule matches, shown as written (brackets included, cut to 16 characters).
void LogUnknown(const TextWord* in, const TextRun& run, u32 hash, u32 language, u32 position) {
    char16_t tag[LOG_TAG_CHARS + 1];
    // The buffer has one more place than the limit, for the closing 0.
    const u32 n = run.end - run.first < LOG_TAG_CHARS ? run.end - run.first : LOG_TAG_CHARS;
    for (u32 k = 0; k < n; ++k) tag[k] = in[run.first + k];
    tag[n] = 0;
    LogPrintA(2, "Invalid text fixup %S hash %u language %u position %u", tag, hash, language, position);
    LogPrintA(2, "in text string \"%S\"", in);
}

}  // namespace

u32 TextFixupHash(const char16_t* name, u32 count) {
    if (count == 0) return 0;
    // The quoted text varies from string to string, so it must not affect the hash: p"men" hashes
    // as p" only. The last character is a quote, so the search below always ends.
    if (count >= 2 && name[count - 1] == u'"') {
        u32 quote = 0;
        while (name[quote] != u'"') ++quote;
        return StrHashI(name, quote + 1);
    }
    return StrHashI(name, count);
}

void TextFixupTokenize(const TextWord* in, u32 language) {
    Array<TextRun>& runs = Runs();
    ASSERT(runs.Count() == 0);
    // Set to 2 at a backslash and lowered at each later character, so it is 1 for the escaped one
    // and 0 for the one after. The second of two backslashes sees 1 and therefore starts no new
    // escape.
    u32 escape = 0;
    bool inTag = false, inAngle = false;
    for (u32 i = 0; in[i] != TERM_FINAL; ++i) {
        const u32 w = in[i];
        u32 type;
        // Control words leave the escape and bracket states alone, so an escape or tag can
        // continue in the next literal.
        if (w == TERM_INTERMEDIATE || w == CONCAT_LITERAL) {
            type = TEXT_RUN_OTHER;
        } else {
            if (escape > 0) --escape;
            if (escape == 0 && w == u'\\') {
                escape = 2;
                type = TEXT_RUN_OTHER;
            } else if (escape != 0) {
                type = TEXT_RUN_OTHER;
            } else if (w == u'[') {
                inTag = true;
                type = TEXT_RUN_TAG;
            } else if (inTag) {
                type = TEXT_RUN_TAG;
                if (w == u']') inTag = false;
            } else if (w == u'<') {
                inAngle = true;
                type = TEXT_RUN_ANGLE;
            } else if (inAngle) {
                type = TEXT_RUN_ANGLE;
                if (w == u'>') inAngle = false;
            } else {
                type = IsSeparator(w) ? TEXT_RUN_OTHER : TEXT_RUN_WORD;
            }
        }
        // A '[' always opens a new run; otherwise the adjacent tags "[a][b]" would merge into one
        // and match no rule.
        if (runs.Count() && runs.Last().type == type && w != u'[')
            runs.Last().end = i + 1;
        else
            runs.Push(TextRun{i, i + 1, type, nullptr});
    }

    // Records whether a tag directly follows a word, as the lookup takes this into account. Known
    // tags leave it unchanged, so in "cat[a][b]" both tags count as after the word.
    u32 position = CONST_FIXUP_POSITION_ELSEWHERE;
    for (TextRun& run : runs) {
        if (run.type == TEXT_RUN_TAG) {
            const u32 length = run.end - run.first;
            // Only a whole tag is looked up; a piece cut off by the end or an escape is text.
            const bool whole = length >= 2 && in[run.first] == u'[' && in[run.end - 1] == u']';
            // Both brackets are left out of the hash. For a piece that is not whole, the hash only
            // serves the log line.
            const u32 hash = whole ? TextFixupHash(in + run.first + 1, length - 2)
                                   : TextFixupHash(in + run.first + 1, length ? length - 1 : 0);
            if (whole) {
                run.record = ConstFixupFind(hash, language, position);
                // The language's own rule takes precedence; the rules of language 0 serve the
                // others as a fallback.
                if (!run.record && language != 0) run.record = ConstFixupFind(hash, 0, position);
            }
            if (!run.record) {
                LogUnknown(in, run, hash, language, position);
                // As ordinary text the tag is copied with its brackets, and it resets the position
                // for the tags after it.
                run.type = TEXT_RUN_OTHER;
            }
        }
        if (run.type == TEXT_RUN_ANGLE || run.type == TEXT_RUN_OTHER)
            position = CONST_FIXUP_POSITION_ELSEWHERE;
        else if (run.type == TEXT_RUN_WORD)
            position = CONST_FIXUP_POSITION_AFTER_WORD;
    }
}

void TextFixupCopyRun(TextWordArray* out, const TextWord* in, u32 first, u32 end, bool* escaped) {
    for (u32 k = first; k < end; ++k) {
        const u32 w = in[k];
        // Skipped without touching the flag, so a backslash at the end of one literal still
        // protects the first character of the next.
        if (w == TERM_INTERMEDIATE || w == CONCAT_LITERAL) continue;
        ASSERT(w >= STRING_CHAR_FIRST);
        // Only an unescaped backslash is dropped: of two in a row, the first sets the flag and the
        // second is written.
        if (!*escaped && w == u'\\') {
            *escaped = true;
            continue;
        }
        *escaped = false;
        out->Push(static_cast<TextWord>(w));
    }
}

void TextFixupRun(TextWordArray* out, const TextWord* in, u32 language, u32 female) {
    ASSERT(out && in);
    TextFixupTokenize(in, language);
    Array<TextRun>& runs = Runs();
    // Write appends to out without clearing it, and some rules delete words from its end, so text
    // already there could be changed.
    CFixup fixup(in, runs, out, language);
    fixup.Write(female);
    // Must follow Write, which reads the list throughout; the next TextFixupTokenize asserts that
    // it is empty.
    runs.Clear();
}
