// The rule table of the language fix-ups: which tag (known by the hash of its name) does what,
// for which language and where it stands.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_FIXUP_COUNT = 59;
inline constexpr u32 CONST_FIXUP_LANGUAGE_ANY = 18;
inline constexpr u32 CONST_FIXUP_POSITION_AFTER_WORD = 0;
inline constexpr u32 CONST_FIXUP_POSITION_ELSEWHERE = 1;
inline constexpr u32 CONST_FIXUP_POSITION_ANY = 2;

// Kinds of rule (the record's value).
enum ConstFixupKind : u32 {
    CONST_FIXUP_KIND_BOUNDARY = 0,
    CONST_FIXUP_KIND_CHAR = 1,      // writes a bracket or nothing
    CONST_FIXUP_KIND_SEX = 2,       // sex-dependent replacement
    CONST_FIXUP_KIND_PLURAL = 3,    // plural endings and plural replacements
    CONST_FIXUP_KIND_PROPERTY = 4,  // noun properties and the number tags
    CONST_FIXUP_KIND_ARTICLE = 5,
    CONST_FIXUP_KIND_PARTICLE = 6,  // Korean particles
};

// Tag-name hashes (StrHashI of the name between the brackets; for quoted tags up to and
// including the first double quote). Several records may share one hash.
enum ConstFixupHash : u32 {
    CONST_FIXUP_NOT_FEMALE = 0x0477E01A,
    CONST_FIXUP_MASCULINE = 0x0B81B762,
    CONST_FIXUP_PROPER = 0x0C5AEFEC,
    CONST_FIXUP_NO_ARTICLE = 0x0EE05402,
    CONST_FIXUP_ENDING_E = 0x0EE05432,  // Italian: final vowel -> e; German: e
    CONST_FIXUP_KO_GWA = 0x0F42F2A2,    // 과 / 와
    CONST_FIXUP_DE_INDEF_DAT = 0x16B35BF5,
    CONST_FIXUP_NEUTER_PLURAL = 0x1BFFDE88,
    CONST_FIXUP_FEMININE_PLURAL = 0x25A194EB,
    CONST_FIXUP_DE_DEF_ACC = 0x2BF9BD5E,
    CONST_FIXUP_EN_INDEF = 0x2D1887E4,
    CONST_FIXUP_NO_SEPARATOR = 0x2F8DE7BE,
    CONST_FIXUP_ENDING_S = 0x33A5EAC2,  // Spanish, English, French, German
    CONST_FIXUP_IT_DROP_VOWEL = 0x37CA9163,
    CONST_FIXUP_FEMININE = 0x41CD9892,
    CONST_FIXUP_CLOSE_BRACKET = 0x45FB21B0,
    CONST_FIXUP_KO_EUN = 0x46E6B73D,  // 은 / 는
    CONST_FIXUP_DE_ENDING_EN = 0x47988030,
    CONST_FIXUP_INDEF = 0x47988080,  // Spanish, French, Italian
    CONST_FIXUP_PLUR = 0x48D633B8,   // "[plur]"
    CONST_FIXUP_IT_ENDING_A = 0x5B0236BF,
    CONST_FIXUP_DE_INDEF_GEN = 0x5EAF9055,
    CONST_FIXUP_ES_DEF = 0x66DDF346,
    CONST_FIXUP_OPEN_BRACKET = 0x69D5F712,
    CONST_FIXUP_IT_ENDING_HI = 0x6E0D3F25,
    CONST_FIXUP_IT_ENDING_I = 0x6F0D9D1D,
    CONST_FIXUP_KO_EURO = 0x733972C1,  // 으로 / 로
    CONST_FIXUP_DE_ENDING_ER = 0x7754090C,
    CONST_FIXUP_SEP = 0x782D2CF2,  // "[sep]"
    CONST_FIXUP_DE_DEF_NOM = 0x7A253792,
    CONST_FIXUP_FEMALE = 0x7E23DCAA,
    CONST_FIXUP_SEX_REPLACE = 0x81FF8DB2,  // quoted; text from 4 characters after '['
    CONST_FIXUP_DE_DEF_GEN = 0x820B988D,
    CONST_FIXUP_DE_INDEF_ACC = 0x86A175A2,
    CONST_FIXUP_NOTHING = 0x9439A742,
    CONST_FIXUP_NEUTER = 0x9BB7CEB3,  // also the German ending n after a word
    CONST_FIXUP_SING = 0x9F439ECD,    // "[sing]"
    CONST_FIXUP_FR_DEF = 0x9FAFBBCC,
    CONST_FIXUP_PLURAL = 0x9FFDDB59,
    CONST_FIXUP_ES_ENDING_ES = 0xAF66AC63,
    CONST_FIXUP_DE_INDEF_NOM = 0xB3910700,
    CONST_FIXUP_EN_DEF = 0xC067241E,
    CONST_FIXUP_FR_ENDING_L = 0xCFDDB272,
    CONST_FIXUP_MASCULINE_PLURAL = 0xD2D31168,
    CONST_FIXUP_DE_DEF_DAT = 0xDBEFE72D,
    CONST_FIXUP_KO_I = 0xE55CD33A,  // 이 / 가
    CONST_FIXUP_IT_DEF = 0xE7DD7DAA,
    CONST_FIXUP_PLURAL_REPLACE2 = 0xE87B47C7,  // quoted; text from 2 characters after '['
    CONST_FIXUP_BOUNDARY = 0xE87B47E7,
    CONST_FIXUP_KO_EUL = 0xF29C088E,           // 을 / 를
    CONST_FIXUP_PLURAL_REPLACE5 = 0xF327AD12,  // quoted; text from 5 characters after '['
    CONST_FIXUP_FR_ENDING_X = 0xF86832CC,
};

// One rule: language 0..17 or CONST_FIXUP_LANGUAGE_ANY, kind, tag hash, position 0..2.
struct ConstFixup {
    u32 language;
    u32 kind;
    u32 key;
    u32 position;
};

// The first record with this key whose language equals the given one (or either is "any") and
// whose position equals the given one (or either is "any"); nullptr when none matches.
const ConstFixup* ConstFixupFind(u32 key, u32 language, u32 position);

// The whole table, sorted by key (CONST_FIXUP_COUNT records).
const ConstFixup* ConstFixupGetTable();
