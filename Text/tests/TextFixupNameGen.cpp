// Offline generator of tag names for the fix-up tests: the rule table knows tags only by the hash
// of their names, so the tests need names that hash to the table's values. Writes
// TextFixupNames.h beside this file. Not part of the build; run it by hand after a table change:
//
//   g++ -O2 -std=c++20 -o /tmp/fixupnames Text/tests/TextFixupNameGen.cpp && /tmp/fixupnames > Text/tests/TextFixupNames.h
//
// The hash is restated here so that the tool stands alone; TextFixupTest checks every generated
// name against the program's own StrHashI, so a drift shows up as a test failure.
#include <cstdint>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

const u32 TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

struct State {
    u32 result = 0x325D1EAE, h = 0xE2C15C9D, a = 0x2170A28A;
    void Add(u32 c) {
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        h = c ^ (h << 3);
        a += TABLE[h & 15];
        result ^= a + h;
    }
};

struct Target {
    const char* name;
    u32 hash;
    int quotedLength;  // characters before the quote in a quoted tag, or -1
};

const Target TARGETS[] = {
    {"NOT_FEMALE", 0x0477E01A, -1}, {"MASCULINE", 0x0B81B762, -1},   {"PROPER", 0x0C5AEFEC, -1},
    {"NO_ARTICLE", 0x0EE05402, -1}, {"ENDING_E", 0x0EE05432, -1},    {"KO_GWA", 0x0F42F2A2, -1},
    {"DE_INDEF_DAT", 0x16B35BF5, -1}, {"NEUTER_PLURAL", 0x1BFFDE88, -1}, {"FEMININE_PLURAL", 0x25A194EB, -1},
    {"DE_DEF_ACC", 0x2BF9BD5E, -1}, {"EN_INDEF", 0x2D1887E4, -1},    {"NO_SEPARATOR", 0x2F8DE7BE, -1},
    {"ENDING_S", 0x33A5EAC2, -1},   {"IT_DROP_VOWEL", 0x37CA9163, -1}, {"FEMININE", 0x41CD9892, -1},
    {"CLOSE_BRACKET", 0x45FB21B0, -1}, {"KO_EUN", 0x46E6B73D, -1},   {"DE_ENDING_EN", 0x47988030, -1},
    {"INDEF", 0x47988080, -1},      {"PLUR", 0x48D633B8, -1},        {"IT_ENDING_A", 0x5B0236BF, -1},
    {"DE_INDEF_GEN", 0x5EAF9055, -1}, {"ES_DEF", 0x66DDF346, -1},    {"OPEN_BRACKET", 0x69D5F712, -1},
    {"IT_ENDING_HI", 0x6E0D3F25, -1}, {"IT_ENDING_I", 0x6F0D9D1D, -1}, {"KO_EURO", 0x733972C1, -1},
    {"DE_ENDING_ER", 0x7754090C, -1}, {"SEP", 0x782D2CF2, -1},       {"DE_DEF_NOM", 0x7A253792, -1},
    {"FEMALE", 0x7E23DCAA, -1},     {"SEX_REPLACE", 0x81FF8DB2, 2},  {"DE_DEF_GEN", 0x820B988D, -1},
    {"DE_INDEF_ACC", 0x86A175A2, -1}, {"NOTHING", 0x9439A742, -1},   {"NEUTER", 0x9BB7CEB3, -1},
    {"SING", 0x9F439ECD, -1},       {"FR_DEF", 0x9FAFBBCC, -1},      {"PLURAL", 0x9FFDDB59, -1},
    {"ES_ENDING_ES", 0xAF66AC63, -1}, {"DE_INDEF_NOM", 0xB3910700, -1}, {"EN_DEF", 0xC067241E, -1},
    {"FR_ENDING_L", 0xCFDDB272, -1}, {"MASCULINE_PLURAL", 0xD2D31168, -1}, {"DE_DEF_DAT", 0xDBEFE72D, -1},
    {"KO_I", 0xE55CD33A, -1},       {"IT_DEF", 0xE7DD7DAA, -1},      {"PLURAL_REPLACE2", 0xE87B47C7, 0},
    {"BOUNDARY", 0xE87B47E7, -1},   {"KO_EUL", 0xF29C088E, -1},      {"PLURAL_REPLACE5", 0xF327AD12, 3},
    {"FR_ENDING_X", 0xF86832CC, -1},
};

const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int ALPHA = sizeof(ALPHABET) - 1;

// A character that a tag name may hold: printable, no bracket, backslash, quote or surrogate, and
// not a lower-case letter (those fold to upper case, so the hash never sees them).
bool Usable(u32 c) {
    return c >= 0x20 && c != '[' && c != ']' && c != '\\' && c != '"' && !(c >= 'a' && c <= 'z') &&
           !(c >= 0xD800 && c <= 0xDFFF) && c != 0x7F && c <= 0xFFFD;
}

std::map<u32, std::u16string> g_found;

void Search(const State& s, std::u16string& name, int depth, const std::map<u32, int>& wanted) {
    if (!name.empty() && wanted.count(s.result) && !g_found.count(s.result)) g_found[s.result] = name;
    if (depth == 0) return;
    for (int i = 0; i < ALPHA; ++i) {
        State t = s;
        t.Add(ALPHABET[i]);
        name.push_back(ALPHABET[i]);
        Search(t, name, depth - 1, wanted);
        name.pop_back();
    }
}

// Solves the last character for a readable prefix: the last step sets h's low 16 bits freely.
bool SolveLast(u32 target, std::u16string* out) {
    std::u16string prefix;
    for (int len = 1; len <= 4; ++len) {
        std::vector<int> digits(len, 0);
        for (;;) {
            State s;
            prefix.clear();
            for (int d : digits) {
                s.Add(ALPHABET[d]);
                prefix.push_back(ALPHABET[d]);
            }
            const u32 shifted = s.h << 3;
            for (u32 nibble = 0; nibble < 16; ++nibble) {
                const u32 h = (target ^ s.result) - s.a - TABLE[nibble];
                if ((h & 15) != nibble || (h >> 16) != (shifted >> 16)) continue;
                const u32 c = (h ^ shifted) & 0xFFFF;
                if (!Usable(c)) continue;
                *out = prefix + char16_t(c);
                return true;
            }
            int k = 0;
            while (k < len && ++digits[k] == ALPHA) digits[k++] = 0;
            if (k == len) break;
        }
    }
    return false;
}

// Every character value the hash can see, readable ones first (lower-case letters stand for their
// upper-case forms).
std::vector<u32> HashChars() {
    std::vector<u32> chars(ALPHABET, ALPHABET + ALPHA);
    for (u32 c = 0x20; c <= 0xFFFD; ++c)
        if (Usable(c) && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) chars.push_back(c);
    return chars;
}

// A quoted tag: exactly `length` characters, then the quote.
bool SolveQuoted(u32 target, int length, std::u16string* out) {
    if (length == 0) {
        State s;
        s.Add('"');
        if (s.result != target) return false;
        *out = u"\"";
        return true;
    }
    const std::vector<u32> chars = HashChars();
    const u32 n = u32(chars.size());
    std::vector<u32> digits(length - 1, 0);
    for (;;) {
        State s;
        std::u16string prefix;
        for (u32 d : digits) {
            s.Add(chars[d]);
            prefix.push_back(char16_t(chars[d]));
        }
        for (u32 c : chars) {
            State t = s;
            t.Add(c);
            t.Add('"');
            if (t.result == target) {
                *out = prefix + char16_t(c) + u"\"";
                return true;
            }
        }
        int k = 0;
        while (k < length - 1 && ++digits[k] == n) digits[k++] = 0;
        if (k == length - 1) break;
    }
    return false;
}

void Print(const char* name, const std::u16string& text) {
    std::printf("inline constexpr const char16_t* TAG_%s = u\"", name);
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            std::printf("%c", char(c));
        else
            std::printf("\\x%04X\" u\"", unsigned(c));
    }
    std::printf("\";\n");
}

}  // namespace

int main() {
    std::map<u32, int> wanted;
    for (const Target& t : TARGETS)
        if (t.quotedLength < 0) wanted[t.hash] = 1;
    std::u16string name;
    Search(State{}, name, 5, wanted);

    std::printf("// Generated by TextFixupNameGen.cpp: tag names (between the brackets) whose hashes are the\n");
    std::printf("// rule table's values. Quoted tags end in their first double quote.\n#pragma once\n\n");
    int missing = 0;
    for (const Target& t : TARGETS) {
        std::u16string text;
        bool ok;
        if (t.quotedLength >= 0) {
            ok = SolveQuoted(t.hash, t.quotedLength, &text);
        } else if (g_found.count(t.hash)) {
            text = g_found[t.hash];
            ok = true;
        } else {
            ok = SolveLast(t.hash, &text);
        }
        if (!ok) {
            std::fprintf(stderr, "no name for %s\n", t.name);
            ++missing;
            continue;
        }
        Print(t.name, text);
    }
    return missing ? 1 : 0;
}
