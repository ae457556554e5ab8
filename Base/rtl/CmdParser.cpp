// Command-line parser over a caller's option table.
#include "Base/rtl/CmdParser.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/OsIdentity.h"

namespace {

// A switch token's name part ends at any of these.
constexpr char16_t SWITCH_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+";

// Compared after a little-endian read, so the file must begin with the bytes FF FE.
constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;

class CCmdParser final : public HandleObject {
public:
    // Only the value texts are owned here; the names belong to the caller's table and are not
    // freed.
    ~CCmdParser() override {
        for (CmdOption& o : options) MemFree(o.text);
    }

    Array<CmdOption> options;
    // Covers small ids only; FindOption scans the records for ids beyond its size.
    Array<i32> idIndex;      // id -> record number, -1 for none
    // Holds record numbers, not ids.
    Array<u32> positional;   // required entries first, then optional ones
    u32 requiredCount = 0;
};

// Lives for one CmdParserParse call and is shared with nested response files. A switch left
// waiting at the end of a file therefore takes the token after "@name" as its value, and
// positional entries go on filling across files.
struct ParseState {
    CCmdParser* parser;
    CmdSurplusProc surplus;
    CmdErrorProc error;
    void* userData;
    i32 waiting;  // record waiting for its value, -1 for none
    u32 positionalTaken;
    u32 depth;    // response-file nesting
};

CCmdParser* Get(HCmdParser handle) {
    ASSERT(handle);
    auto* p = HandleGet<CCmdParser>(handle, CMD_PARSER_HANDLE_KEY);
    ASSERT(p);
    return p;
}

u32 TypeOf(const CmdOption& o) { return o.flags & CMD_TYPE_MASK; }
bool IsSwitch(const CmdOption& o) { return (o.flags & CMD_KIND_MASK) == CMD_KIND_SWITCH; }

// Whether the first n characters of a and b agree, with the case rule of the entry's flags.
bool SameChars(const char16_t* a, const char16_t* b, u32 n, u32 flags) {
    // MatchChained asks with a length of 0 when no characters are shared, and then every name must
    // qualify.
    if (n == 0) return true;
    return (flags & CMD_FLAG_EXACT_CASE) ? StrCmp(a, b, n) == 0 : StrCmpI(a, b, n) == 0;
}

void Report(const ParseState& s, u32 kind, const char16_t* arg1, const char16_t* arg2) {
    if (!s.error) return;
    // Indexed by error kind, so the order must follow the CMD_ERROR_ values.
    static const char16_t* const FORMATS[] = {
        u"Invalid argument: %s", u"Invalid file: %s", u"Argument %s invalid value: %s", u"Too few arguments",
        u"Too many arguments: %s",
    };
    ASSERT(kind < sizeof(FORMATS) / sizeof(FORMATS[0]));
    // Summed in 64 bits so that long arguments cannot wrap before the size check. The extra 256
    // characters hold the fixed text and the terminator.
    const u64 chars = u64(arg1 ? StrLen(arg1) : 0) + (arg2 ? StrLen(arg2) : 0) + 256;
    ASSERT(chars * 2 <= MEM_MAX_SIZE);
    auto* message = static_cast<char16_t*>(MEM_ALLOC(u32(chars * 2), 0));
    StrPrintf(message, u32(chars), FORMATS[kind], arg1 ? arg1 : u"", arg2 ? arg2 : u"");
    s.error(message, kind, arg1, arg2, s.userData);
    MemFree(message);
}

// Stores one value and marks the record as given, even when the text proves invalid. A bad value
// is reported through the callback but does not itself stop the parse.
void SetValue(const ParseState& s, i32 record, const char16_t* value) {
    CmdOption& o = s.parser->options[u32(record)];
    o.given = 1;
    const char16_t* end = value;
    switch (TypeOf(o)) {
    case CMD_TYPE_FLAG:
        // A bare flag switches to the opposite of its default, while "+" and "-" set it outright:
        // with a default-on flag v, "-v" and "-v-" both give 0 and "-v+" gives 1.
        if (!value[0])
            o.value = (o.flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        else if (value[0] == u'+' && !value[1])
            o.value = 1;
        else if (value[0] == u'-' && !value[1])
            o.value = 0;
        else
            Report(s, CMD_ERROR_INVALID_VALUE, o.name ? o.name : u"", value);
        return;
    case CMD_TYPE_FLOAT: {
        const float f = static_cast<float>(StrToFloat(value, &end));
        // The float's bits share the integer field; CmdParserGetFloat copies them back out.
        std::memcpy(&o.value, &f, sizeof(f));
        break;
    }
    case CMD_TYPE_INT:
        o.value = static_cast<u32>(StrToInt(value, &end));
        break;
    case CMD_TYPE_UNSIGNED:
        o.value = StrToUnsigned(value, &end, 0);
        break;
    case CMD_TYPE_STRING:
        OwnedStrSet(&o.text, value);
        // Any text is a valid string. `end` still points at its start here, so falling through to
        // the check below would report every non-empty string.
        return;
    default:
        FATAL("");  // types are checked at creation
    }
    // Anything left after the number makes the value invalid, though the part already converted
    // stays stored.
    if (*end) Report(s, CMD_ERROR_INVALID_VALUE, o.name ? o.name : u"", value);
}

// The switch whose whole name the text begins with; the longest wins, the later entry among
// equally long ones, and a name equal to the whole text at once. -1 for none.
i32 MatchFirst(const CCmdParser& p, const char16_t* text, u32 textLen) {
    i32 best = -1;
    u32 bestLen = 0;
    for (u32 i = 0; i < p.options.Count(); ++i) {
        const CmdOption& o = p.options[i];
        // An empty name would match the start of every token, so it is skipped.
        if (!IsSwitch(o) || o.nameLength == 0 || o.nameLength > textLen) continue;
        if (!SameChars(text, o.name, o.nameLength, o.flags)) continue;
        // Among names equal to the whole text the earliest entry wins, unlike the tie rule for
        // shorter matches below.
        if (o.nameLength == textLen) return i32(i);
        if (o.nameLength >= bestLen) {
            best = i32(i);
            bestLen = o.nameLength;
        }
    }
    return best;
}

// A further name in the same token may leave out the leading characters it shares with the
// previous name: the first shared length k (longest first) that gives any match decides.
i32 MatchChained(const CCmdParser& p, const CmdOption& prev, const char16_t* text, u32 textLen, u32* consumed) {
    // Testing before the decrement lets the unsigned k run from the full previous length down to 0
    // without wrapping. At 0 the whole name must be spelled out.
    for (u32 k = prev.nameLength + 1; k-- > 0;) {
        i32 best = -1;
        u32 bestTail = 0;
        for (u32 i = 0; i < p.options.Count(); ++i) {
            const CmdOption& o = p.options[i];
            // The name must be longer than the shared part, so a match consumes at least one
            // character and the loop in ParseSwitch always advances.
            if (!IsSwitch(o) || o.nameLength <= k) continue;
            const u32 tail = o.nameLength - k;
            if (tail > textLen) continue;
            if (!SameChars(o.name, prev.name, k, o.flags)) continue;
            if (!SameChars(text, o.name + k, tail, o.flags)) continue;
            if (tail >= bestTail) {
                best = i32(i);
                bestTail = tail;
            }
        }
        if (best >= 0) {
            *consumed = bestTail;
            return best;
        }
    }
    return -1;
}

// The text after the switch character. False when a name does not match (reported).
bool ParseSwitch(ParseState& s, const char16_t* text) {
    const CCmdParser& p = *s.parser;
    u32 nameLen = 0;
    // The count leaves out the array's terminator.
    while (text[nameLen] && !StrChr(SWITCH_SEPARATORS, text[nameLen], sizeof(SWITCH_SEPARATORS) / 2 - 1))
        ++nameLen;
    i32 record = MatchFirst(p, text, nameLen);
    if (record < 0) {
        Report(s, CMD_ERROR_INVALID_ARGUMENT, text, nullptr);
        return false;
    }
    u32 pos = p.options[u32(record)].nameLength;
    // Only flags can be chained; the first switch of another type takes the rest of the token as
    // its value. With flag "a" and string "b", "-abx" sets a and gives b the value "x". The last
    // flag is left to the code below, which also handles its "+" or "-".
    while (TypeOf(p.options[u32(record)]) == CMD_TYPE_FLAG && pos < nameLen) {
        SetValue(s, record, u"");
        u32 consumed = 0;
        record = MatchChained(p, p.options[u32(record)], text + pos, nameLen - pos, &consumed);
        if (record < 0) {
            // Flags already set from this token keep their new values.
            Report(s, CMD_ERROR_INVALID_ARGUMENT, text, nullptr);
            return false;
        }
        pos += consumed;
    }
    const char16_t* rest = text + pos;
    // One "=" or ":" is dropped, so "-n=5" and "-n5" both pass "5". "-n=" passes an empty value at
    // once, whereas a bare "-n" that needs a value waits for the next token.
    if (*rest == u'=' || *rest == u':')
        SetValue(s, record, rest + 1);
    else if (*rest || TypeOf(p.options[u32(record)]) == CMD_TYPE_FLAG)
        SetValue(s, record, rest);
    else
        s.waiting = record;
    return true;
}

bool RunLoop(ParseState& s, const char16_t* text);

// "@name": the file's 16-bit text parsed with the same state. A file that cannot be read, whose
// text lacks the byte-order mark, or that nests too deep (a file naming itself) is an invalid
// file and fails the parse.
bool ParseResponseFile(ParseState& s, const char16_t* name) {
    // The command line itself is level 0, so 16 files can be open in a chain of names and the 17th
    // is refused.
    if (s.depth >= CMD_RESPONSE_DEPTH_MAX) {
        Report(s, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    u32 error = 0;
    HFile file = FileOpen(name, FILE_READ | FILE_READ_ONLY, &error);
    if (!file) {
        Report(s, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileReadText(file, &size));
    // The size is tested before the mark is read, since a file may hold fewer than 2 bytes.
    const bool marked = data && size >= 2 && LeRead16(data) == BYTE_ORDER_MARK;
    Array<char16_t> text;
    if (marked) {
        const u32 chars = size / 2;
        text.SetCount(chars);  // the mark's place takes the terminator
        // Shifts the text down over the mark: for the units mark, a, b the array becomes a, b, 0.
        // An odd last byte is dropped, and a file with the mark alone gives an empty text.
        for (u32 i = 1; i < chars; ++i) text[i - 1] = static_cast<char16_t>(LeRead16(data + 2 * i));
        text[chars - 1] = 0;
    }
    // The text is now a separate copy, so the data and the handle are released before parsing, and
    // nested files do not hold their parents open.
    if (data) FileFreeData(file, data);
    HandleClose(file);
    if (!marked) {
        Report(s, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    ++s.depth;
    const bool ok = RunLoop(s, text.Data());
    --s.depth;
    return ok;
}

bool RunLoop(ParseState& s, const char16_t* text) {
    CCmdParser& p = *s.parser;
    const char16_t* cursor = text;
    Array<char16_t> token;
    for (;;) {
        token.Clear();
        if (!StrTokenizeArray(&cursor, &token)) return true;
        const char16_t* t = token.Data();
        // Comes before the tests for switches and "@", so a waiting switch can take "-5" or "@x"
        // literally as its value.
        if (s.waiting >= 0) {
            const i32 record = s.waiting;
            s.waiting = -1;
            SetValue(s, record, t);
            continue;
        }
        // A token whose switch fails to match is reported, then still offered to the positional
        // entries and the surplus hook below; the parse fails only if neither takes it.
        if ((t[0] == u'-' || t[0] == u'/') && ParseSwitch(s, t + 1)) continue;
        if (t[0] == u'@') {
            if (!ParseResponseFile(s, t + 1)) return false;
            continue;
        }
        if (s.positionalTaken < p.positional.Count()) {
            SetValue(s, i32(p.positional[s.positionalTaken++]), t);
            continue;
        }
        if (s.surplus && s.surplus(t, s.userData)) continue;
        Report(s, CMD_ERROR_TOO_MANY, t, nullptr);
        return false;
    }
}

const CmdOption& FindOption(HCmdParser handle, u32 id) {
    const CCmdParser* p = Get(handle);
    // Creation indexes each id below this size, so -1 here means the id is unknown and no scan is
    // needed.
    if (id < p->idIndex.Count()) {
        const i32 r = p->idIndex[id];
        ASSERT(r >= 0);
        return p->options[u32(r)];
    }
    for (const CmdOption& o : p->options)
        if (o.id == id) return o;
    FATAL("");  // unknown id
}

}  // namespace

HCmdParser CmdParserCreate(const CmdOptionDef* table, u32 count) {
    ASSERT(table || count == 0);
    auto* p = new CCmdParser;
    u32 largestId = 0;
    for (u32 i = 0; i < count; ++i) {
        const CmdOptionDef& d = table[i];
        const u32 type = d.flags & CMD_TYPE_MASK;
        ASSERT(type <= CMD_TYPE_UNSIGNED);
        const bool isSwitch = (d.flags & CMD_KIND_MASK) == CMD_KIND_SWITCH;
        ASSERT(isSwitch ? d.name != nullptr : d.name == nullptr);
        CmdOption& o = p->options.Add();
        o.flags = d.flags;
        o.name = d.name;
        o.id = d.id;
        o.value = (type == CMD_TYPE_FLAG && (d.flags & CMD_FLAG_DEFAULT_ON)) ? 1 : 0;
        o.text = StrDup(u"");
        o.nameLength = d.name ? StrLen(d.name) : 0;
        o.given = 0;
        if (d.id > largestId) largestId = d.id;
    }
    // The index is the smaller of the largest id plus one and twice the entry count, so sparse ids
    // do not make it huge. Ids 1, 2 and 500 give 6 slots, and 500 is found by scanning. The 64-bit
    // sums keep the largest possible id from wrapping to 0.
    const u32 indexSize = count ? (u64(largestId) + 1 < u64(count) * 2 ? largestId + 1 : count * 2) : 0;
    p->idIndex.SetCount(indexSize);
    for (u32 i = 0; i < indexSize; ++i) p->idIndex[i] = -1;
    // The first entry of a duplicated id wins, as it does in FindOption's scan.
    for (u32 i = 0; i < count; ++i)
        if (table[i].id < indexSize && p->idIndex[table[i].id] < 0) p->idIndex[table[i].id] = i32(i);
    // Two passes put the required entries first, each group in table order, so comparing the
    // number filled with requiredCount is enough to detect a missing one.
    for (u32 i = 0; i < count; ++i)
        if ((table[i].flags & CMD_KIND_MASK) == CMD_KIND_REQUIRED) p->positional.Push(i);
    p->requiredCount = p->positional.Count();
    for (u32 i = 0; i < count; ++i) {
        const u32 kind = table[i].flags & CMD_KIND_MASK;
        if (kind != CMD_KIND_SWITCH && kind != CMD_KIND_REQUIRED) p->positional.Push(i);
    }
    return HandleCreate(p, "HCmdParser", CMD_PARSER_HANDLE_KEY);
}

int CmdParserParse(HCmdParser parser, CmdSurplusProc surplus, CmdErrorProc error, const char16_t* line,
                   void* userData) {
    // Waiting and positional progress start afresh on each call, while the option values and
    // `given` marks stay in the parser.
    ParseState s{Get(parser), surplus, error, userData, -1, 0, 0};
    if (!line) {
        line = OsCmdGetLine();
        // Called only to move `line` past the first token.
        StrTokenize(&line, nullptr, 0);  // the program name
    }
    if (!RunLoop(s, line)) return 0;
    if (s.positionalTaken < s.parser->requiredCount) {
        Report(s, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return 0;
    }
    return 1;
}

// Points into the parser's own array, which does not grow after creation; later parses change the
// record in place.
const CmdOption* CmdParserGetOption(HCmdParser parser, u32 id) { return &FindOption(parser, id); }

u32 CmdParserGetFlag(HCmdParser parser, u32 id) { return FindOption(parser, id).value; }

i32 CmdParserGetInt(HCmdParser parser, u32 id) { return static_cast<i32>(FindOption(parser, id).value); }

u32 CmdParserGetUnsigned(HCmdParser parser, u32 id) { return FindOption(parser, id).value; }

float CmdParserGetFloat(HCmdParser parser, u32 id) {
    float f;
    const u32 bits = FindOption(parser, id).value;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Still the parser's copy: a later parse that sets this option may replace it, so it should not be
// freed or kept.
const char16_t* CmdParserGetString(HCmdParser parser, u32 id) { return FindOption(parser, id).text; }
