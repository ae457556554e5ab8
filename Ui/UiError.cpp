// Error texts and the boxes that show them. A result code, and the kind of request that produced it,
// become one coded text with the code appended and, where the request carried a server address, the
// address. Session records come from the servers: every field is read within its width and a short
// record reads as zeros.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Os/OsSock.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// ---- Generic table --------------------------------------------------------------------------------
struct CodeText {
    // One row of the generic table, found by a linear scan on the code, so the rows need no order.
    u32 code;
    u32 text;
    u32 argument;  // text id given as argument 10, or 0
};
// Stands for each code the table lacks, so a lookup always yields a text.
constexpr u32 GENERIC_TEXT = 1272;
constexpr CodeText GENERIC[] = {
    {3, 1262, 0},    {4, 1262, 0},    {5, 1258, 0},    {6, 1255, 0},        {7, 1257, 0},    {9, 1283, 0},
    {10, 1262, 0},   {11, 1265, 0},   {12, 1256, 0},   {13, 1262, 0},       {15, 1262, 0},   {16, 1262, 0},
    {17, 1279, 0},   {19, 1262, 0},   {20, 1262, 0},   {24, 1262, 0},       {26, 1264, 0},   {34, 1302, 0},
    {35, 1282, 0},   {40, 1262, 0},   {41, 1266, 0},   {42, 1262, 0},       {43, 1267, 0},   {44, 1268, 0},
    {45, 1271, 0},   {46, 1262, 0},   {47, 1281, 0},   {48, 1262, 0},       {49, 1263, 0},   {50, 1262, 0},
    {56, 1262, 0},   {57, 1262, 0},   {58, 1253, 0},   {72, 1262, 0},       {93, 1284, 0},   {94, 1299, 0},
    {95, 1300, 0},   {102, 1244, 0},  {103, 1243, 0},  {104, 1246, 0},      {105, 1247, 0},  {107, 1254, 0},
    {109, 1262, 0},  {116, 1288, 0},  {119, 1250, 0},  {120, 1248, 0},      {121, 1249, 0},  {122, 1251, 0},
    {125, 1297, 0},  {126, 1298, 0},  {127, 1262, 0},  {128, 81872, 81862}, {133, 1245, 0},  {140, 1306, 0},
    {141, 1305, 0},  {164, 1259, 0},  {165, 1260, 0},  {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0},
    {186, 47358, 0}, {207, 59815, 0}, {223, 81475, 0}, {241, 1262, 0},
};

// ---- Store texts: runs of sub-codes onto runs of text ids --------------------------------------------
struct StoreRun {
    // Both ends belong to the run, and the text ids rise in step with the sub-codes: 1025 in the
    // run from 1023 at 39401 gives 39403.
    u32 first, last;  // sub-codes
    u32 text;         // of `first`
};
// The runs ascend without overlap, so the first match is the only one. Gaps such as 1033 to 1035
// and 1050 match nothing and fall back to the generic lookup.
constexpr StoreRun STORE_RUNS[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};
// Puts the result in front of a four-digit sub-code: result 175 with sub-code 1023 shows as
// 1751023.
constexpr u32 STORE_CODE_SCALE = 10000;

// ---- Suspensions ----------------------------------------------------------------------------------
constexpr u32 PERMANENT_HOURS = 8759;  // beyond about a year the text names no duration
struct ReasonText {
    u32 reason;
    u32 text;
};
// Used above PERMANENT_HOURS. A reason listed only among the timed ones, such as 1, gets
// PERMANENT_OTHER here.
constexpr ReasonText PERMANENT[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
constexpr u32 PERMANENT_OTHER = 1310;
constexpr ReasonText TIMED[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {25, 79423}, {28, 85985}, {29, 88053}, {30, 88053},
};
constexpr u32 TIMED_OTHER = 1323;
constexpr u32 TIMED_REASON_NOTE = 25;  // its text also names text 81877
constexpr u32 TIMED_NOTE_TEXT = 81877;

// ---- Texts the rules build with ---------------------------------------------------------------------
constexpr u32 TEXT_CODE_APPENDED = 1240;
constexpr u32 TEXT_ONE_ADDRESS = 1241;
constexpr u32 TEXT_TWO_ADDRESSES = 38864;
constexpr u32 TEXT_ADDRESS = 8;
constexpr u32 TEXT_TERRITORY_NOTE = 17;
constexpr u32 TEXT_TERRITORY_ADDRESS = 1296;
constexpr u32 TEXT_TERRITORY = 1295;
constexpr u32 TEXT_SUSPENDED_NO_TIME = 1271;
// Pairs of result code and text id whose text takes a name. Character renames and plain code texts
// both look here before the generic table.
constexpr u32 CODE_NAME_TEXTS[][2] = {{25, 1273}, {29, 1274}, {31, 1275}};

// Results the rules name.
enum : u32 {
    RESULT_RECONNECT = 7,
    RESULT_TERRITORY = 8,
    RESULT_NAME_TAKEN = 22,
    RESULT_SUSPENDED = 45,
    RESULT_QUESTION = 104,
    RESULT_REAUTH = 14,
    RESULT_WIDE = 227,
};

// ---- Records ----------------------------------------------------------------------------------------
constexpr u32 ADDRESS_BYTES = EXE_ADDR_BYTES;
constexpr u32 LONG_NAME = GC_ACCOUNT_NAME_UNITS;
constexpr u32 SHORT_NAME = GC_CHARACTER_NAME_UNITS;

// A session record of `size` bytes, read field by field within it.
class Record {
public:
    // Null data forces the size to zero, so the reads below need no null test of their own. The
    // bytes are not owned and must outlive the Record.
    Record(const void* data, u32 size) : m_data(static_cast<const u8*>(data)), m_size(data ? size : 0) {}
    // Builds the value from single bytes, lowest first, so neither alignment nor the host's byte
    // order matters. If only two of the four bytes are present, they form the low half and the
    // high half is zero.
    u32 Word(u32 offset) const {
        u8 b[4] = {};
        Copy(offset, b, 4);
        return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
    }
    // A text field of `units` characters, terminated in `out` (units + 1) whether or not it was.
    const char16_t* Text(u32 offset, u32 units, char16_t* out) const {
        // Each unit is fetched on its own, so a field cut off by the record's end gives the units
        // that are there and then zeros.
        for (u32 i = 0; i < units; ++i) {
            u8 b[2] = {};
            Copy(offset + 2 * i, b, 2);
            out[i] = static_cast<char16_t>(b[0] | b[1] << 8);
        }
        out[units] = 0;
        return out;
    }
    void Bytes(u32 offset, u8* out, u32 count) const { Copy(offset, out, count); }

private:
    void Copy(u32 offset, u8* out, u32 count) const {
        std::memset(out, 0, count);
        // Must come before the subtraction below, which is unsigned and would wrap for an offset
        // past the end. With size 10, offset 8 and count 4, two bytes are copied and two stay
        // zero.
        if (offset >= m_size) return;
        std::memcpy(out, m_data + offset, std::min(count, m_size - offset));
    }
    const u8* m_data;
    u32 m_size;
};

// Field offsets of the records the rules read.
constexpr u32 CREATED_EMAIL = offsetof(GcAccountCreatedRecord, text);
constexpr u32 CREATED_ADDRESS = offsetof(GcAccountCreatedRecord, address);
constexpr u32 LOGIN_ACCOUNT = offsetof(GcLoginRecord, account);
constexpr u32 LOGIN_ADDRESS = offsetof(GcLoginRecord, address);
constexpr u32 LOGIN_TERRITORY = offsetof(GcLoginRecord, territory);
// S27's two words: the suspension minutes (whose low byte is the accepted agreement version) and the
// reason.
constexpr u32 LOGIN_MINUTES = offsetof(GcLoginRecord, s27Value1);
constexpr u32 LOGIN_REASON = offsetof(GcLoginRecord, s27Value2);
// Skips the four-byte result and the old name at two bytes a character.
constexpr u32 RENAMED_NEW = 4 + 2 * LONG_NAME;  // event 16: result, old name, new name
constexpr u32 NAME_CHECKED_NAME = 4;            // event 18
constexpr u32 PLAIN_ADDRESS = 4;                // event 22
constexpr u32 MISSION_VALUE = offsetof(GcMissionServerRecord, third);
constexpr u32 MISSION_ADDRESS = offsetof(GcMissionServerRecord, address);
constexpr u32 GAME_ADDRESS = offsetof(GcGameConnectedRecord, address);
constexpr u32 SELECTED_ADDRESS = offsetof(GcCharacterSelectedRecord, address);
constexpr u32 CHARACTER_RENAMED_NEW = 4;  // events 37 and 203: result, new name, old name
constexpr u32 STORE_SUB_CODE = 4;

// Null and all zeros both mean that there is no address.
bool HasAddress(const u8* address) {
    if (!address) return false;
    for (u32 i = 0; i < ADDRESS_BYTES; ++i)
        if (address[i]) return true;
    return false;
}

// Does not test for an empty address; callers ask HasAddress first, so an all-zero one is never
// formatted.
const char16_t* AddressText(const u8* address) {
    ExeAddr addr;
    ExeAddrRead(&addr, address);
    char16_t text[32];
    ExeAddrFormat(&addr, text, 32, 1);
    return TextMakeArgs(TEXT_ADDRESS, TEXT_ARG_STR1, text, TEXT_ARG_END);
}

// Either address may be null or zero. Two give the two-address text in the order passed, one gives
// the one-address text whichever side it came from, and none returns the text unchanged.
const char16_t* Join(const char16_t* text, const u8* first, const u8* second) {
    const bool one = HasAddress(first), two = HasAddress(second);
    if (one && two)
        return TextMakeArgs(TEXT_TWO_ADDRESSES, TEXT_ARG_CODED1, text, TEXT_ARG_CODED2, AddressText(first),
                            TEXT_ARG_CODED3, AddressText(second), TEXT_ARG_END);
    if (one || two)
        return TextMakeArgs(TEXT_ONE_ADDRESS, TEXT_ARG_CODED1, text, TEXT_ARG_CODED2,
                            AddressText(one ? first : second), TEXT_ARG_END);
    return text;
}

const char16_t* WithName(u32 textId, const char16_t* name) {
    return TextMakeArgs(textId, TEXT_ARG_STR1, name ? name : u"", TEXT_ARG_END);
}

// The names of rename results (events 37 and 203).
const char16_t* CharacterRenameText(u32 result, const char16_t* newName, bool paid) {
    // The shared name codes come first, then 232 and 235, which have their own texts only for a
    // paid rename. An unpaid 232 is not in the generic table either and ends at GENERIC_TEXT.
    for (const auto& c : CODE_NAME_TEXTS)
        if (c[0] == result) return WithName(c[1], newName);
    if (paid && result == 232) return WithName(88054, newName);
    if (paid && result == 235) return WithName(87738, newName);
    return UiErrorTextForCode(result);
}

u32 BoxStyle(u32 code) {
    // 2208 is 160 with the bit 0x800 added.
    return code == RESULT_WIDE ? 2208u : 160u;
}

FrameProc BoxProc(u32 code) {
    // The three procedures differ in the dialog they create and in how its buttons map to the 6 or
    // 7 the parent hears.
    if (code == RESULT_REAUTH) return UiErrorReauthProc;
    return code == RESULT_QUESTION ? UiErrorConfirmProc : UiErrorMsgBoxProc;
}
}  // namespace

const char16_t* UiErrorTextForCode(u32 code) {
    for (const CodeText& c : GENERIC) {
        if (c.code != code) continue;
        // The argument is itself a text id and is made into a text first: code 128 gives text
        // 81872 with text 81862 inside it.
        if (c.argument) return TextMakeArgs(c.text, TEXT_ARG_CODED1, TextMake(c.argument), TEXT_ARG_END);
        return TextMake(c.text);
    }
    return TextMake(GENERIC_TEXT);
}

const char16_t* UiErrorGetText(u32 result, u32 subCode, u32* shownCode) {
    // Set before the early returns, so the caller gets a number on every path; a null pointer
    // means it does not want one.
    if (shownCode) *shownCode = result;
    if (result == 173) return TextMake(40825);
    if (result == 174) return TextMake(41252);
    // Only 175 and 179 carry a store sub-code; for other results it is ignored.
    if (result != 175 && result != 179) return UiErrorTextForCode(result);
    // Unsigned: a sub-code from outside may wrap the shown number, never the program.
    if (shownCode) *shownCode = result * STORE_CODE_SCALE + subCode;
    // Sub-code 1023 finds text 39401. Sub-code 1034 lies in a gap, so the generic text is used,
    // yet the shown number still holds the sub-code, as in 1751034.
    for (const StoreRun& r : STORE_RUNS)
        if (subCode >= r.first && subCode <= r.last) return TextMake(r.text + (subCode - r.first));
    return UiErrorTextForCode(result);
}

// The argument is used only for the codes of CODE_NAME_TEXTS and may be null, which puts in an
// empty name.
const char16_t* UiErrorCodeText(u32 code, const char16_t* argument) {
    for (const auto& c : CODE_NAME_TEXTS)
        if (c[0] == code) return WithName(c[1], argument);
    return UiErrorTextForCode(code);
}

const char16_t* UiErrorAppendCode(const char16_t* text, u32 code) {
    // Sixteen units are enough for the ten digits of the largest u32 and the terminator. The
    // format pads to three digits but never cuts: 7 becomes 007, while 1751023 stays whole.
    char16_t number[16];
    StrPrintf(number, 16, u"%03u", code);
    return TextMakeArgs(TEXT_CODE_APPENDED, TEXT_ARG_CODED1, text, TEXT_ARG_STR2, number, TEXT_ARG_END);
}

const char16_t* UiErrorAddAddress(const char16_t* text, u32 result, const u8* address) {
    // Only a reconnect result brings in the saved server address; the others show just the address
    // from the record.
    if (result != RESULT_RECONNECT) return Join(text, address, nullptr);
    u8 saved[ADDRESS_BYTES] = {};
    MsCliGetSavedServerAddress(saved);
    return UiErrorJoinAddresses(text, address, saved);
}

// Shows each distinct address once: the record's and the saved one when they differ, one when they
// are equal, and the saved one alone when the record has none.
const char16_t* UiErrorJoinAddresses(const char16_t* text, const u8* address, const u8* saved) {
    if (!HasAddress(address)) return Join(text, saved, nullptr);
    if (HasAddress(saved) && std::memcmp(address, saved, ADDRESS_BYTES) != 0)
        return Join(text, address, saved);
    return Join(text, address, nullptr);
}

const char16_t* UiErrorTerritoryText(i32 territory, const u8* address, bool* addressShown) {
    const char16_t* name = TextMake(UiTerritoryNameTextId(territory));
    const char16_t* note = TextMake(TEXT_TERRITORY_NOTE);
    const bool shown = HasAddress(address);
    // Tells the caller that the address is already inside the text, so that it is not appended a
    // second time.
    if (addressShown) *addressShown = shown;
    if (shown)
        return TextMakeArgs(TEXT_TERRITORY_ADDRESS, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2,
                            AddressText(address), TEXT_ARG_CODED3, note, TEXT_ARG_END);
    return TextMakeArgs(TEXT_TERRITORY, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, note, TEXT_ARG_END);
}

const char16_t* UiErrorSuspensionText(u32 minutes, u32 reason) {
    // Zero minutes means that no duration is known. It must leave here, or it would be shown as a
    // suspension of 0 hours.
    if (minutes == 0) return TextMake(TEXT_SUSPENDED_NO_TIME);
    // Rounded up without overflow for every u32.
    const u32 hours = minutes / 60 + (minutes % 60 ? 1 : 0);
    // The limit itself still counts as timed: 525540 minutes are 8759 hours and show the duration,
    // while one minute more rounds up to 8760 and takes a permanent text.
    if (hours > PERMANENT_HOURS) {
        for (const ReasonText& r : PERMANENT)
            if (r.reason == reason) return TextMake(r.text);
        return TextMake(PERMANENT_OTHER);
    }
    // Handled before the table because this text needs a second argument, which the common return
    // below does not pass.
    if (reason == TIMED_REASON_NOTE)
        return TextMakeArgs(79423, TEXT_ARG_NUM1, hours, TEXT_ARG_CODED1, TextMake(TIMED_NOTE_TEXT),
                            TEXT_ARG_END);
    u32 text = TIMED_OTHER;
    // The scan runs on after a match, which is harmless as long as each reason is listed once.
    for (const ReasonText& r : TIMED)
        if (r.reason == reason) text = r.text;
    return TextMakeArgs(text, TEXT_ARG_NUM1, hours, TEXT_ARG_END);
}

// Login results with their own wording are picked out here before the generic table. Result 45,
// for example, has a fixed text there, but here the record's minutes and reason choose it.
const char16_t* UiErrorLoginText(const void* record, u32 size, bool* addressShown) {
    const Record r(record, size);
    // Cleared first, since only the territory case goes on to set it; the caller relies on it for
    // every result.
    if (addressShown) *addressShown = false;
    const u32 result = r.Word(0);
    switch (result) {
        case RESULT_TERRITORY: {
            u8 address[ADDRESS_BYTES];
            r.Bytes(LOGIN_ADDRESS, address, ADDRESS_BYTES);
            return UiErrorTerritoryText(static_cast<i32>(r.Word(LOGIN_TERRITORY)), address, addressShown);
        }
        case 18:
            return TextMake(1280);
        case 21: {
            // One unit more than the field, for the terminator that Text always writes.
            char16_t account[LONG_NAME + 1];
            return WithName(1277, r.Text(LOGIN_ACCOUNT, LONG_NAME, account));
        }
        case 32:
            return TextMake(1261);
        case RESULT_SUSPENDED:
            return UiErrorSuspensionText(r.Word(LOGIN_MINUTES), r.Word(LOGIN_REASON));
        case 128:
            return TextMakeArgs(81872, TEXT_ARG_CODED1, TextMake(81862), TEXT_ARG_END);
        case 224:
            return TextMake(81871);
        case 225:
            return TextMakeArgs(81873, TEXT_ARG_CODED1, TextMake(81864), TEXT_ARG_END);
        case 226:
            return TextMake(82873);
        case 227:
            return TextMake(89055);
        default:
            return UiErrorTextForCode(result);
    }
}

// The event decides how the record is read, the first word being the result. Each case picks a
// text and may name the offset of an address, which the end of the function appends. The returned
// code is the one to show, and for store events it differs from the result.
u32 UiErrorSessionText(u32 event, const void* record, u32 size, const char16_t** text) {
    ASSERT(text);
    const Record r(record, size);
    const u32 result = r.Word(0);
    // The character rename case fills this too, with SHORT_NAME units, so LONG_NAME must not be
    // the smaller of the two.
    char16_t name[LONG_NAME + 1];
    u8 address[ADDRESS_BYTES] = {};
    // Zero can serve as the mark because the result occupies offset 0 in the records.
    u32 addressAt = 0;  // 0: nothing appended
    bool addressShown = false;
    const char16_t* t = nullptr;
    switch (event) {
        case GC_EVENT_ACCOUNT_CREATED:
            t = result == RESULT_NAME_TAKEN ? WithName(1270, r.Text(CREATED_EMAIL, LONG_NAME, name))
                                            : UiErrorTextForCode(result);
            addressAt = CREATED_ADDRESS;
            break;
        case GC_EVENT_LOGIN:
            // Gets the whole record again, as the login texts need fields beyond the result; it
            // also reports whether the address is already in the text.
            t = UiErrorLoginText(record, size, &addressShown);
            addressAt = LOGIN_ADDRESS;
            break;
        case GC_EVENT_ACCOUNT_RENAMED:
            if (result == RESULT_NAME_TAKEN) {
                t = WithName(1270, r.Text(RENAMED_NEW, LONG_NAME, name));
            } else {
                t = result == 70 ? TextMake(1252) : UiErrorTextForCode(result);
            }
            break;
        case GC_EVENT_NAME_CHECKED:
            if (result == 21 || result == 67) {
                t = WithName(result == 21 ? 1277 : 1278, r.Text(NAME_CHECKED_NAME, LONG_NAME, name));
            } else {
                t = result == 68 ? TextMake(1269) : UiErrorTextForCode(result);
            }
            break;
        case 22:
            t = UiErrorTextForCode(result);
            addressAt = PLAIN_ADDRESS;
            break;
        case GC_EVENT_MISSION_SERVER:
            if (result == 19) {
                // Result 19 has two wordings, chosen by whether the record's extra word is zero. A
                // record too short to hold the word takes 1289.
                t = TextMake(r.Word(MISSION_VALUE) ? 1290 : 1289);
            } else {
                t = result == 33 ? TextMake(1291) : UiErrorTextForCode(result);
            }
            addressAt = MISSION_ADDRESS;
            break;
        case GC_EVENT_GAME_CONNECTED:
            t = UiErrorTextForCode(result);
            addressAt = GAME_ADDRESS;
            break;
        case GC_EVENT_CHARACTER_SELECTED:
            addressAt = SELECTED_ADDRESS;
            if (result == RESULT_TERRITORY) {
                r.Bytes(SELECTED_ADDRESS, address, ADDRESS_BYTES);
                // The territory comes from the session here, not from the record as it does for a
                // login.
                t = UiErrorTerritoryText(GcGetHomeTerritory(), address, &addressShown);
            } else {
                t = UiErrorTextForCode(result);
            }
            break;
        case GC_EVENT_CHARACTER_RENAMED:
        case GC_EVENT_CHARACTER_RENAMED_PAID:
            // Both rename events keep the new name at the same offset; only the paid one turns on
            // the two extra codes.
            t = CharacterRenameText(result, r.Text(CHARACTER_RENAMED_NEW, SHORT_NAME, name),
                                    event == GC_EVENT_CHARACTER_RENAMED_PAID);
            break;
        case GC_EVENT_STORE:
        case GC_EVENT_STORE_PAYMENT:
        case GC_EVENT_STORE_QUOTE: {
            // Store events leave early with the combined number and no address. If the sub-code is
            // missing it reads as zero, so result 175 shows 1750000.
            u32 shown = result;
            t = UiErrorGetText(result, r.Word(STORE_SUB_CODE), &shown);
            *text = t;
            return shown;
        }
        default:
            t = UiErrorTextForCode(result);
            break;
    }
    // Skipped when a territory text already holds the address. An all-zero address adds nothing,
    // except that result 7 can still bring in the saved one.
    if (addressAt && !addressShown) {
        r.Bytes(addressAt, address, ADDRESS_BYTES);
        t = UiErrorAddAddress(t, result, address);
    }
    *text = t;
    return result;
}

u32 UiErrorMsgBoxCreate(u32 parent, u32 childId, const char16_t* text, bool flag, bool wide) {
    // The flag adds 0x400, the bit that UiErrorMsgBoxProc reads as BOX_NO_ICON.
    u32 style = flag ? 0x4A0u : 0xA0u;
    if (wide) style |= UI_ERROR_BOX_WIDE;
    // The text pointer travels as the creation value. On creation the procedure receives a pointer
    // to that value and so must dereference once to reach the text.
    return FrameCreate(parent, style, childId, UiErrorMsgBoxProc, reinterpret_cast<uptr>(text), nullptr);
}

u32 UiErrorShowText(u32 parent, u32 childId, const char16_t* text, u32 code) {
    // The question and the sign-in box get no code in their text.
    if (code != RESULT_QUESTION && code != RESULT_REAUTH) text = UiErrorAppendCode(text, code);
    return FrameCreate(parent, BoxStyle(code), childId, BoxProc(code), reinterpret_cast<uptr>(text), nullptr);
}

u32 UiErrorShowCode(u32 parent, u32 childId, u32 code, const char16_t* argument) {
    // Appends the code for every result, 104 and 14 included. Sending this text on through
    // UiErrorShowText would append the code twice for the others.
    const char16_t* text = UiErrorAppendCode(UiErrorCodeText(code, argument), code);
    return FrameCreate(parent, FRAME_STYLE_FILL_PARENT, childId, BoxProc(code), reinterpret_cast<uptr>(text),
                       nullptr);
}

u32 UiErrorShowSessionError(u32 parent, u32 childId, u32 event, const void* record, u32 size) {
    const char16_t* text = nullptr;
    // The box is chosen by the shown code, not by the raw result. A store number such as 1751023
    // matches none of the special codes and gets the ordinary message box.
    const u32 code = UiErrorSessionText(event, record, size, &text);
    return UiErrorShowText(parent, childId, text, code);
}

u32 UiErrorShowCodeOnly(u32 parent, u32 childId, u32 code) {
    return UiErrorShowText(parent, childId, UiErrorTextForCode(code), code);
}

// ---- Boxes ------------------------------------------------------------------------------------------
namespace {
constexpr u32 BOX_CHILD = 0;
constexpr u32 BOX_NO_ICON = 0x400;  // box style: the dialog without its icon
constexpr u32 DIALOG_STYLE = DLG_MSG_STYLE_STAY_OPEN | DLG_MSG_STYLE_ICON_CELL_0 | DLG_MSG_STYLE_OK;
constexpr u32 DIALOG_STYLE_NO_ICON = DLG_MSG_STYLE_STAY_OPEN | DLG_MSG_STYLE_OK;
constexpr u32 QUESTION_STYLE = DLG_MSG_STYLE_ICON_CELL_1 | DLG_MSG_STYLE_OK | DLG_MSG_STYLE_CANCEL;
constexpr u32 REAUTH_STYLE = 48;
constexpr u32 TEXT_OK = 23;
constexpr u32 TEXT_CANCEL = 24;
// Links 1..9 in a message open these web links.
constexpr u32 LINKS[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// The box's parent hears `code`; the box then goes unless that already took it.
void Close(u32 box, u32 code) {
    // The parent is told while the box still exists, and its handler may destroy the box. Hence
    // the checks on the next line, validity first, so that the id of a frame already gone is not
    // asked whether it is closing.
    FrameNotifyParent(box, code, 0, 0);
    if (FrameIsValid(box) && !FrameIsClosing(box)) FrameDestroy(box);
}

// The value points to the stored creation value, which is itself the text pointer, so it is read
// through twice.
const char16_t* CreationText(uptr value) {
    return reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
}

// Keeps the dialog in front of the box that holds it.
void Front(u32 box, uptr gained) {
    // Shared by all boxes. It stops the activation below from leading back into another activation
    // if it raises the same message again.
    static bool s_fronting = false;
    const u32 child = FrameGetChild(box, BOX_CHILD);
    // Nothing is done when the box loses the front or has no dialog yet.
    if (!gained || !child || s_fronting) return;
    s_fronting = true;
    FrameActivate(child);
    s_fronting = false;
}

const FrameNotify* FromDialog(const FrameMsg* msg, uptr value) {
    // The code is tested before the cast, because the value is a FrameNotify only for this
    // message. Null means that the message is not from the dialog.
    if (msg->code != FRAME_MSG_CHILD_NOTIFY) return nullptr;
    const auto* n = reinterpret_cast<const FrameNotify*>(value);
    return n->childId == BOX_CHILD ? n : nullptr;
}

// Net cancel dialog.
constexpr u32 NET_CANCEL_STYLE = 0x40401;  // stays after its button, hidden until the timer
constexpr u32 NET_CANCEL_TEXT = 342;
constexpr i32 NET_CANCEL_TIMER = 0;
constexpr float NET_CANCEL_DELAY = 3;
}  // namespace

u32 UiErrorMsgBoxProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 box = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The box's own style bits choose the dialog's style; the icon and the width are
            // independent, so both bits may be set.
            u32 style = (msg->style & BOX_NO_ICON) ? DIALOG_STYLE_NO_ICON : DIALOG_STYLE;
            if (msg->style & UI_ERROR_BOX_WIDE) style |= DLG_MSG_STYLE_WIDE;
            const u32 dialog = FrameCreate(box, style, BOX_CHILD, UiCtlMsgDlgProc,
                                           *reinterpret_cast<const uptr*>(value), nullptr);
            FrameSendMsg(dialog, CTL_MSGDLG_SET_OK_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_OK)), 0);
            break;
        }
        case FRAME_MSG_FRONT_CHANGED:
            Front(box, value);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotify* n = FromDialog(msg, value)) {
                if (n->code == DLG_MSG_NOTIFY_OK) {
                    // Returns at once, since the box may no longer exist and must not reach the
                    // default procedure.
                    Close(box, 6);
                    return 0;
                }
                // The range check keeps the index within the nine entries. A link leaves the box
                // open and goes on to the default procedure.
                if (n->code == DLG_MSG_NOTIFY_LINK && n->arg >= 1 && n->arg <= 9)
                    UiOpenWebLink(LINKS[n->arg - 1]);
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiErrorConfirmProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 box = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 dialog = FrameCreate(box, QUESTION_STYLE, BOX_CHILD, UiCtlMsgDlgProc,
                                           reinterpret_cast<uptr>(CreationText(value)), nullptr);
            FrameSendMsg(dialog, CTL_MSGDLG_SET_OK_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_OK)), 0);
            FrameSendMsg(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)),
                         0);
            break;
        }
        case FRAME_MSG_FRONT_CHANGED:
            Front(box, value);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotify* n = FromDialog(msg, value)) {
                // The question's answers turn round: OK goes on (7), Cancel gives up (6).
                if (n->code == DLG_MSG_NOTIFY_OK || n->code == DLG_MSG_NOTIFY_CANCEL) {
                    // Both answers end the box, so the parent hears exactly one of the two codes
                    // from this call.
                    Close(box, n->code == DLG_MSG_NOTIFY_OK ? 7 : 6);
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiErrorReauthProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 box = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The text passed to the box is not used here: the sign-in dialog is created with the
            // value 0.
            const u32 dialog = FrameCreate(box, REAUTH_STYLE, BOX_CHILD, ActDlgAuthProc, 0, nullptr);
            // Pushed onto the dialog once it exists, so that UiCtlDlgProc handles its messages as
            // well.
            FramePushHandler(dialog, UiCtlDlgProc, 0);
            break;
        }
        case FRAME_MSG_FRONT_CHANGED:
            Front(box, value);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotify* n = FromDialog(msg, value)) {
                if (n->code == 6 || n->code == 7) {
                    // Swaps the dialog's codes, 6 to 7 and 7 to 6, so the parent hears the same
                    // meanings as from UiErrorConfirmProc: 7 goes on and 6 gives up.
                    Close(box, n->code == 6 ? 7 : 6);
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Unlike the boxes above, this frame is the dialog itself and holds no child. It takes
// UiCtlMsgDlgProc as its base, starts hidden and appears only when its timer fires, so a wait that
// ends sooner never shows it.
u32 DlgNetCancel(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            // Messages not handled here reach the message dialog through FrameDefaultProc.
            q->base = UiCtlMsgDlgProc;
            *q->style |= NET_CANCEL_STYLE;
            break;
        }
        case FRAME_MSG_CREATE: {
            // The base must build the dialog before the messages below can set its texts. Its
            // result is kept and returned, so the case does not run the default procedure a second
            // time.
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSendMsg(frame, CTL_MSGDLG_SET_CANCEL_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)), 0);
            FrameSendMsg(frame, CTL_MSGDLG_SET_TEXT, reinterpret_cast<uptr>(TextMake(NET_CANCEL_TEXT)), 0);
            FrameSetTimer(frame, NET_CANCEL_TIMER, NET_CANCEL_DELAY);
            FramePushHandler(frame, UiCtlDlgProc, 0);
            return result;
        }
        case FRAME_MSG_TIMER:
            // Only one timer is started here, so another id means that a timer was set on this
            // frame from elsewhere.
            ASSERT_MSG(reinterpret_cast<const FrameTimerMsg*>(value)->id == NET_CANCEL_TIMER,
                       "DlgNetCancel: a timer it never set");
            FrameShow(frame, 1);
            // Focus is taken only now, together with showing the frame, so the hidden dialog does
            // not take the keyboard during the delay.
            FrameSetFocus(frame);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
