/*
 * Turns the text of an INI file into a LocalPeerConfig and copies that config into the
 * authentication server and the game role. LocalPeerConfigRead loads the bytes and passes them
 * with their folder to LocalPeerConfigParse, which converts them to UTF-8 and hands each key line
 * to a Parser. The Parser picks a method by section; that method checks the value and stores it,
 * and the first failure ends the parse with a message. Checks that span several lines wait until
 * the last line is read. LocalPeerConfigApply has to run before LocalPeerConfigApplyGame, which
 * takes over the account it sets up.
 */
#include "Tools/LocalPeer/LocalPeerConfig.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "Net/FileClient/FcApi.h"
#include "Os/PrApi.h"
#include "Text/ConstManifest.h"

namespace {

// Text of the file as UTF-8: UTF-16 (with its mark) is converted, UTF-8 taken as it is.
bool ToUtf8(const std::vector<u8>& text, std::string* out) {
    out->clear();
    if (text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
        // A UTF-16 unit takes two bytes, so an odd size means a cut-off text; refusing it also
        // keeps text[i + 1] inside the buffer.
        if (text.size() % 2) return false;
        for (size_t i = 2; i < text.size(); i += 2) {
            u32 c = u32(text[i]) | u32(text[i + 1]) << 8;
            // A high surrogate needs a low one after it. With no room for one, this test fails and
            // the branch below refuses the lone half, as it does a low surrogate that comes first.
            // Bytes 3D D8 00 DE give 0xD83D and 0xDE00, so c = 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
                const u32 low = u32(text[i + 2]) | u32(text[i + 3]) << 8;
                if (low < 0xDC00 || low >= 0xE000) return false;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                // With the loop's own step of two, this passes all four bytes of the pair.
                i += 2;
            } else if (c >= 0xD800 && c < 0xE000) {
                return false;
            }
            if (c < 0x80) {
                out->push_back(char(c));
            } else if (c < 0x800) {
                // The shift binds tighter than the or: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
                // 0x29 = 0xA9.
                out->push_back(char(0xC0 | c >> 6));
                out->push_back(char(0x80 | (c & 63)));
            } else if (c < 0x10000) {
                out->push_back(char(0xE0 | c >> 12));
                out->push_back(char(0x80 | ((c >> 6) & 63)));
                out->push_back(char(0x80 | (c & 63)));
            } else {
                out->push_back(char(0xF0 | c >> 18));
                out->push_back(char(0x80 | ((c >> 12) & 63)));
                out->push_back(char(0x80 | ((c >> 6) & 63)));
                out->push_back(char(0x80 | (c & 63)));
            }
        }
        return true;
    }
    // A leading UTF-8 mark is dropped, or it would stick to the first line and hide its '[' or
    // ';'. The bytes are not validated here; Text() does that for the values it converts.
    size_t start = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
    out->assign(text.begin() + std::ptrdiff_t(start), text.end());
    return true;
}

// UTF-8 to UTF-16; false on a malformed sequence.
bool ToUtf16(const std::string& s, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const u8 b = u8(s[i]);
        u32 c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 31;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 15;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 7;
            n = 4;
        } else {
            return false;
        }
        // The lead byte promises n bytes, so a sequence cut off by the end of the string is
        // refused before the loop reads past it.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((u8(s[i + k]) & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            c = c << 6 | (u8(s[i + k]) & 63);
        }
        if (c >= 0x10000) {
            // The reverse of the pairing in ToUtf8: 0x1F600 leaves 0xF600, whose upper ten bits
            // (0x3D) give 0xD83D and lower ten (0x200) give 0xDE00.
            c -= 0x10000;
            out->push_back(char16_t(0xD800 + (c >> 10)));
            out->push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(char16_t(c));
        }
        i += n;
    }
    return true;
}

// Lines are split at the line feed alone, so in a CRLF text the carriage return is still at the
// end and has to go too. A string of blanks comes back empty.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Reads decimal, or hex after 0x, with no sign or blanks, and writes *out only on success. `most`
// has to fit in 32 bits because the result is cast to u32. "0x1F" gives 1 * 16 + 15 = 31; a bare
// "0x" is too short to count as hex and fails at the 'x'.
bool Number(const std::string& s, u64 most, u32* out) {
    if (s.empty() || s.size() > 20) return false;
    u64 v = 0;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    for (size_t i = hex ? 2 : 0; i < s.size(); ++i) {
        const char c = s[i];
        u32 d;
        if (c >= '0' && c <= '9')
            d = u32(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = u32(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = u32(c - 'A' + 10);
        else
            return false;
        v = v * (hex ? 16 : 10) + d;
        // Testing after each digit keeps v within `most` before the next multiplication, so with a
        // 32-bit limit the 64-bit value cannot wrap, even for 20 digits.
        if (v > most) return false;
    }
    *out = u32(v);
    return true;
}

// An empty string passes and gives no bytes, so a caller that needs an exact length checks the
// size itself, as Character() does for Value.
bool Hex(const std::string& s, size_t most, std::vector<u8>* out) {
    if (s.size() % 2 || s.size() / 2 > most) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        u32 v;
        // Each digit pair goes through Number with a hex prefix, so both letter cases work and a
        // stray character fails: "a0" is read as "0xa0", 160.
        if (!Number("0x" + s.substr(i, 2), 255, &v)) return false;
        out->push_back(u8(v));
    }
    return true;
}

// An empty string gives no parts, and a separator at the very end adds none: "1,2," gives two. A
// gap in the middle gives an empty part, which Number then refuses.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(Trim(part));
    return parts;
}

// "a:b,c:d" with each number within its limit.
bool Pairs(const std::string& s, u64 firstMost, u64 secondMost, size_t most,
           std::vector<std::pair<u32, u32>>* out) {
    out->clear();
    // An empty value is a valid empty list, which lets a file clear a default such as Features
    // with "Features=".
    if (s.empty()) return true;
    for (const std::string& item : Split(s, ',')) {
        const size_t colon = item.find(':');
        u32 a, b;
        // Cuts at the first colon, so "1:2:3" fails because "2:3" is not a number.
        if (colon == std::string::npos || !Number(Trim(item.substr(0, colon)), firstMost, &a) ||
            !Number(Trim(item.substr(colon + 1)), secondMost, &b))
            return false;
        out->push_back({a, b});
    }
    return out->size() <= most;
}

bool ReadFile(const std::string& path, std::vector<u8>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An absolute path stays as it is; "a.bin" with folder "cfg" becomes "cfg/a.bin".
std::string Resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

// Holds the current line's section, key and value, plus what must be remembered between lines.
// LocalPeerConfigParse fills the first six members by position, so their order must match its
// initializer.
struct Parser {
    LocalPeerConfig* c;
    std::string folder;
    std::string section;
    std::string key;
    std::string value;
    std::string* error;
    u32 characterCount = 0;
    bool characterCountSet = false;
    // Characters that had a Name line. The key is the N of [CharacterN]; LocalPeerConfigParse
    // looks for gaps once all lines are read.
    std::map<u32, bool> characterNamed;
    std::map<u32, u32> summaryBy;  // 1 the bytes, 2 the fields
    float facing[2] = {0, 0};      // [World] FacingX, FacingY as read so far

    // Returns false so that a check can end in "test || Fail(why)" and both set the message and
    // stop the parse.
    bool Fail(const std::string& why) {
        *error = "[" + section + "] " + key + ": " + why;
        return false;
    }
    bool U32(u32* out, u64 most = 0xFFFFFFFFull) {
        return Number(value, most, out) ||
               Fail("\"" + value + "\" is not a number from 0 to " + std::to_string(most));
    }
    bool Flag(u32* out) { return U32(out, 1); }
    // For bool fields; the u32 overload serves fields that keep the 0 or 1 as a number. The
    // pointer's type picks between them.
    bool Flag(bool* out) {
        u32 v;
        if (!Flag(&v)) return false;
        *out = v != 0;
        return true;
    }
    bool Text(std::u16string* out, size_t most) {
        if (!ToUtf16(value, out)) return Fail("not UTF-8 text");
        // The length counts UTF-16 units, so a character outside the basic plane uses up two of
        // `most`.
        if (out->empty() || out->size() > most)
            return Fail("needs 1 to " + std::to_string(most) + " characters");
        return true;
    }

    bool Peer() {
        u32 v;
        if (key == "AuthPort" || key == "FilePort") {
            if (!U32(&v, 65535)) return false;
            (key == "AuthPort" ? c->authPort : c->filePort) = u16(v);
            return true;
        }
        if (key == "RecordLimit") return U32(&c->recordLimit, 100000000);
        return Fail("no such key");
    }

    bool Files() {
        u32 v;
        if (key == "Archive") {
            if (value.empty()) return Fail("empty path");
            c->archive = Resolve(folder, value);
            return true;
        }
        if (key == "ProgramId") {
            if (!U32(&v)) return false;
            // The id is only compared, not stored: a file written for another build is refused
            // here.
            return v == CONST_MANIFEST_STAMP ||
                   Fail(value + " is not this build's program id " + std::to_string(CONST_MANIFEST_STAMP));
        }
        if (key == "DepTableNameId") {
            if (!U32(&v)) return false;
            return v == FC_NAME_DEP_TABLE || Fail(value + " is not " + std::to_string(FC_NAME_DEP_TABLE));
        }
        if (key == "DepTableDataId") {
            // Records that the key was given, so that an explicit 0 can be told from an absent
            // key.
            c->depTableDataIdSet = true;
            return U32(&c->depTableDataId);
        }
        if (key == "FileCount") {
            c->fileCountSet = true;
            return U32(&c->fileCount);
        }
        // Checked to be a number, then dropped.
        if (key == "Seed") return U32(&v);
        return Fail("no such key");
    }

    bool Account() {
        if (key == "Email") return Text(&c->email, 64);
        if (key == "Password") return Text(&c->password, 103);
        if (key == "CharacterCount") {
            // Only noted here, since the character sections may come later; LocalPeerConfigParse
            // compares it at the end.
            characterCountSet = true;
            return U32(&characterCount, 64);
        }
        if (key == "Territory") {
            u32 v;
            if (!U32(&v, 255)) return false;
            c->territory = i32(v);
            return true;
        }
        return Fail("no such key");
    }

    // Handles one key line of [CharacterN]. Characters and summaries grow together, so one index
    // serves both. Sections may come in any order: a first line under [Character2] creates 0, 1
    // and 2, and 0 and 1 must get their names before the text ends.
    bool Character(u32 index) {
        if (!c->charactersSet) {
            c->charactersSet = true;
            c->characters.clear();
        }
        while (c->characters.size() <= index) {
            // A distinct server value for each, unless the file gives one.
            c->characters.emplace_back();
            // The size already counts the new entry, so the first record is filled with 0x31, the
            // second with 0x32, and the 64th with 0x70.
            std::memset(c->characters.back().record, int(0x31 + c->characters.size() - 1), 16);
            c->summaries.emplace_back();
        }
        // These references are taken after the vectors have grown; growing them later in this
        // method would leave the references dangling.
        LocalPeerCharacter& ch = c->characters[index];
        LocalPeerSummaryFields& f = c->summaries[index];
        // Ties each key to its field and highest value, so another numeric summary field needs
        // only a row here.
        const struct {
            const char* key;
            u32* field;
            u64 most;
        } fields[] = {{"Profession", &f.profession, 255},
                      {"Sex", &f.sex, 1},
                      {"Campaign", &f.campaign, 15},
                      {"MapId", &f.mapId, 65535},
                      {"Pvp", &f.pvp, 1}};
        for (const auto& field : fields) {
            if (key == field.key) {
                f.set = true;
                // Bit 2 marks fields and bit 1 marks raw bytes, so 3 means both were given.
                // Summary makes the same test, so the clash is caught whichever line comes first.
                summaryBy[index] |= 2;
                return U32(field.field, field.most) && (summaryBy[index] != 3 || Fail("given with Summary"));
            }
        }
        if (key == "Name") {
            characterNamed[index] = true;
            return Text(&ch.name, 19);
        }
        if (key == "Value") {
            std::vector<u8> bytes;
            // Hex only caps the length at 16 bytes; the exact size is needed because memcpy copies
            // 16.
            if (!Hex(value, 16, &bytes) || bytes.size() != 16) return Fail("needs 32 hex digits");
            std::memcpy(ch.record, bytes.data(), 16);
            return true;
        }
        // This key fills the member `value`, while the key named Value fills `record`.
        if (key == "PlayBlock") return U32(&ch.value);
        if (key == "Summary") {
            summaryBy[index] |= 1;
            if (summaryBy[index] == 3) return Fail("given with the summary's fields");
            return Hex(value, 64, &ch.appearance) || Fail("needs at most 64 bytes in hex digits");
        }
        return Fail("no such key");
    }

    bool Scenario() {
        if (key == "LoginResult") return U32(&c->loginResult);
        if (key == "SuspensionMinutes") return U32(&c->suspensionMinutes);
        if (key == "SuspensionReason") return U32(&c->suspensionReason);
        if (key == "AgreementVersion") return U32(&c->agreementVersion, 255);
        if (key == "AccountKind") return U32(&c->accountKind);
        if (key == "MatrixRequest") return Flag(&c->matrixRequest);
        if (key == "MatrixCells") {
            const std::vector<std::string> parts = Split(value, ',');
            if (parts.size() != 3) return Fail("needs three numbers");
            for (size_t i = 0; i < 3; ++i)
                if (!Number(parts[i], 0xFFFFFFFFull, &c->matrixCells[i]))
                    return Fail("\"" + parts[i] + "\" is not a number");
            return true;
        }
        if (key == "Greeting") return U32(&c->greeting);
        if (key == "PasswordFlag") return Flag(&c->passwordFlag);
        if (key == "PortalRequest") return Flag(&c->portalRequest);
        if (key == "Features") {
            std::vector<std::pair<u32, u32>> pairs;
            if (!Pairs(value, 65535, 65535, 1000, &pairs))
                return Fail("needs id:count pairs (each up to 65535), comma-separated");
            c->features.clear();
            // The id sits in the low half and the count in the high half: "1:2" gives 1 | 2 << 16
            // = 0x20001. The limit of 65535 on both keeps them from overlapping.
            for (const auto& [id, count] : pairs) c->features.push_back(id | count << 16);
            return true;
        }
        if (key == "FailNext")
            return Pairs(value, 0xFFFFFFFFull, 0xFFFFFFFFull, 1000, &c->failNext) ||
                   Fail("needs code:result pairs, comma-separated");
        if (key == "Districts") {
            std::vector<std::pair<u32, u32>> pairs;
            if (!Pairs(value, 255, 255, 11, &pairs))
                return Fail("needs at most 11 district:count pairs (each up to 255)");
            c->districts.clear();
            for (const auto& [d, n] : pairs) c->districts.push_back({u8(d), u8(n)});
            return true;
        }
        if (key == "File10") {
            const std::string path = Resolve(folder, value);
            // The file is read during the parse, so a bad path fails here with its name and not
            // when the server runs.
            if (value.empty() || !ReadFile(path, &c->file10)) return Fail("cannot read " + path);
            c->file10Set = true;
            return true;
        }
        if (key == "UnservedResult") return U32(&c->unservedResult);
        if (key == "AuthDelayMs") return U32(&c->authDelayMs, 10000);
        // "all" is the one accepted value, so nothing needs storing.
        if (key == "FileServing") return value == "all" || Fail("\"" + value + "\" is not \"all\"");
        if (key == "Hostile") return Flag(&c->hostile);
        if (key == "HostileDelayMs") return U32(&c->hostileDelayMs, 60000);
        return Fail("no such key");
    }

    bool Coordinate(float* out) {
        // Number takes no sign, so the minus is cut off first and put back on the float; "-" alone
        // fails as an empty number. Whole numbers up to 1000000 are exact in a float.
        const bool negative = !value.empty() && value[0] == '-';
        u32 v;
        if (!Number(negative ? value.substr(1) : value, 1000000, &v))
            return Fail("\"" + value + "\" is not a whole number from -1000000 to 1000000");
        *out = negative ? -float(v) : float(v);
        return true;
    }

    bool World() {
        LocalGameWorld& w = c->world;
        if (key == "GamePort") {
            u32 v;
            if (!U32(&v, 65535)) return false;
            c->gamePort = u16(v);
            return true;
        }
        if (key == "MapId") return U32(&w.mapId, 0xFFFF);
        if (key == "MapFileId") return U32(&w.mapFileId);
        if (key == "ArrivalX") return Coordinate(&w.arrival[0]);
        if (key == "ArrivalY") return Coordinate(&w.arrival[1]);
        if (key == "Plane") return U32(&w.plane, 0xFFFF);
        if (key == "Facing") return U32(&w.facing, 255);
        if (key == "District") return U32(&w.district);
        if (key == "Appearance") return U32(&w.appearance);
        if (key == "NpcModel") return U32(&w.npcModelFile);
        if (key == "NpcX" || key == "NpcY") {
            // Either coordinate marks the NPC as placed; the other then keeps its default.
            w.npcPlaced = true;
            return Coordinate(&w.npcAt[key == "NpcX" ? 0 : 1]);
        }
        if (key == "MinX" || key == "MinY" || key == "MaxX" || key == "MaxY") {
            w.boundsSet = true;
            // The second letter tells Max from Min and the fourth Y from X, so the order is MinX
            // 0, MinY 1, MaxX 2, MaxY 3.
            return Coordinate(&w.bounds[(key[1] == 'a' ? 2 : 0) + (key[3] == 'Y' ? 1 : 0)]);
        }
        if (key == "FacingX" || key == "FacingY") {
            // The byte is worked out again after each half, so the two keys may come in either
            // order and the second line settles it. A direction of 0,0 leaves w.facing as it was.
            if (!Coordinate(&facing[key == "FacingX" ? 0 : 1])) return false;
            if (facing[0] == 0 && facing[1] == 0) return true;  // the other half may follow
            // The arrival's facing byte: a whole turn in 256 steps.
            const double turns = std::atan2(double(facing[1]), double(facing[0])) / (2 * 3.141592653589793);
            // The mask folds negative angles into 0 to 255: direction 0,1 is a quarter turn, 64,
            // and 0,-1 gives -64, which becomes 192.
            w.facing = u32(std::lround(turns * 256)) & 255;
            return true;
        }
        if (key == "Files") {
            w.files.clear();
            std::string rest = value;
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                u32 id;
                // The size is tested before the push, so 4096 ids fit and one more fails. Without
                // a comma, substr takes the whole rest.
                if (!Number(Trim(rest.substr(0, comma)), 0xFFFFFFFFull, &id) || w.files.size() >= 4096)
                    return Fail("needs at most 4,096 file ids, comma-separated");
                w.files.push_back(id);
                rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            }
            return true;
        }
        return Fail("no such key");
    }

    bool Line() {
        if (section == "Peer") return Peer();
        if (section == "Files") return Files();
        if (section == "Account") return Account();
        if (section == "Scenario") return Scenario();
        if (section == "World") return World();
        u32 index;
        // The prefix test comes first so that substr(9) is in range. Comparing with to_string
        // admits one spelling per index: "Character1" passes, while "Character01" and
        // "Character0x1" do not.
        if (section.rfind("Character", 0) == 0 && Number(section.substr(9), 63, &index) &&
            section.substr(9) == std::to_string(index))
            return Character(index);
        return Fail("no such section");
    }
};

}  // namespace

// On failure `out` keeps whatever the earlier lines stored, so it should be used only after true.
// `error` must not be null.
bool LocalPeerConfigParse(const std::vector<u8>& bytes, const std::string& folder, LocalPeerConfig* out,
                          std::string* error) {
    std::string text;
    if (!ToUtf8(bytes, &text)) {
        *error = "not UTF-16 or UTF-8 text";
        return false;
    }
    Parser p{out, folder, "", "", "", error};
    std::istringstream in(text);
    std::string raw;
    // Blank and comment lines are counted too, so the number in a message matches the line in an
    // editor.
    for (u32 number = 1; std::getline(in, raw); ++number) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                *error = "line " + std::to_string(number) + ": bad section line";
                return false;
            }
            p.section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first '=' splits the line, so a value such as a password may contain more of them. A
        // ';' after the start of the line belongs to the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || p.section.empty()) {
            *error = "line " + std::to_string(number) + ": not a key=value line of a section";
            return false;
        }
        p.key = Trim(line.substr(0, eq));
        p.value = Trim(line.substr(eq + 1));
        if (!p.Line()) return false;
    }
    // Catches both a section without a Name and an index that was skipped: [Character0] and
    // [Character2] alone fail on Character1.
    for (size_t i = 0; i < out->characters.size(); ++i) {
        if (!p.characterNamed.count(u32(i))) {
            *error = "[Character" + std::to_string(i) + "] Name: missing";
            return false;
        }
    }
    if (p.characterCountSet && p.characterCount != out->characters.size()) {
        *error = "[Account] CharacterCount: " + std::to_string(p.characterCount) + " but " +
                 std::to_string(out->characters.size()) + " character sections";
        return false;
    }
    return true;
}

bool LocalPeerConfigRead(const std::string& path, LocalPeerConfig* out, std::string* error) {
    std::vector<u8> bytes;
    if (!ReadFile(path, &bytes)) {
        *error = path + ": cannot read";
        return false;
    }
    const size_t slash = path.rfind('/');
    // "a/b/peer.ini" gives "a/b"; a bare file name gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!LocalPeerConfigParse(bytes, folder, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Without a writer, summaries given by fields are not produced, and with no character sections
// either, the server's characters are left alone.
void LocalPeerConfigApply(const LocalPeerConfig& c, LocalAuthServer* s, LocalPeerSummaryWriter writer) {
    s->account.name = c.email;
    s->account.password = c.password;
    s->account.territory = c.territory;
    if (c.charactersSet) {
        s->account.characters = c.characters;
        // Only characters given by fields are written; the others keep their raw Summary bytes.
        // The parser refuses both for one character, so nothing given is overwritten.
        for (size_t i = 0; writer && i < c.summaries.size(); ++i)
            if (c.summaries[i].set) s->account.characters[i].appearance = writer(c.summaries[i], u32(i));
    } else if (writer) {
        LocalPeerSummaryFields fields;
        fields.set = true;
        LocalPeerCharacter first;
        first.name = u"Ayla Testrunner";
        std::memset(first.record, 0x31, 16);
        first.appearance = writer(fields, 0);
        LocalPeerCharacter second;
        second.name = u"Borin Loopback";
        std::memset(second.record, 0x32, 16);
        // `fields` is reused, so the second character differs from the first in these two values
        // and shares campaign, map and pvp.
        fields.profession = 2;
        fields.sex = 1;
        second.appearance = writer(fields, 1);
        s->account.characters = {first, second};
    }
    s->account.loginValue = c.accountKind;
    s->account.features = c.features;
    // An empty preference record of this build's version: the client loads it without a word.
    s->account.prefs = {u8(PR_ACCOUNT_VERSION), u8(PR_ACCOUNT_VERSION >> 8)};
    s->greeting = c.greeting;
    s->passwordFlag = c.passwordFlag;
    s->portalRequest = c.portalRequest;
    s->loginResult = c.loginResult;
    s->finalS27 = true;
    // On success the word carries the accepted agreement version in its low byte.
    s->suspensionMinutes = c.loginResult ? c.suspensionMinutes : c.agreementVersion;
    // A zero loginResult is the success case, so a SuspensionReason in the file takes effect only
    // together with a nonzero LoginResult.
    s->suspensionReason = c.loginResult ? c.suspensionReason : 0;
    s->matrixRequest = c.matrixRequest;
    // The length comes from the server's array, so the config's array must be at least as long.
    std::memcpy(s->matrixCells, c.matrixCells, sizeof s->matrixCells);
    for (const auto& [code, result] : c.failNext) s->FailNext(code, result);
    s->SetDistricts(c.districts);
    s->file10Set = c.file10Set;
    s->file10 = c.file10;
    s->unservedResult = c.unservedResult;
    s->SetRecordLimit(c.recordLimit);
    if (c.authDelayMs) {
        // Copied into a local so that the hook holds its own value and does not depend on `c`,
        // which may be gone when it runs.
        const u32 delay = c.authDelayMs;
        s->SetHook([delay](LocalPeerServer&, const LocalPeerMessage&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return false;
        });
    }
}

// Takes the account as `auth` holds it at this moment, so changes to the configuration must be
// applied to `auth` first.
void LocalPeerConfigApplyGame(const LocalPeerConfig& c, LocalAuthServer* auth, LocalGameRole* role) {
    role->account = auth->account;
    // The role is given the server itself, so `auth` has to live as long as the role uses it.
    role->auth = auth;
    role->world = c.world;
    // The client keeps the map of the address answer for its reconnect record: it must be this one.
    if (c.world.mapId) auth->gameMapId = c.world.mapId;
    role->SetPort(c.gamePort);
    role->SetRecordLimit(c.recordLimit);
    role->hostileDelayMs = c.hostileDelayMs;
    // The malformed values are built from the configured world; without Hostile the role's own
    // setting is left untouched, though the delay above is set either way.
    if (c.hostile) role->hostile = LocalGameRole::DefaultHostile(c.world);
}
