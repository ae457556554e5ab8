// The message-of-the-day panel and its entries.
#include "Ui/Account/ActMotd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Os/OsTimeSys.h"
#include "Text/ConstChar.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Fills a fading list with news entries and lets the viewer fold each one open. Loading waits for
// the server's greeting, because the region in it, together with the text language, forms the mask
// that filters the sections of the message file. Sections come first in the list, then the
// calendar rows running now, then the two weekly rotation entries. An entry measures its two texts
// and derives both its height and its children's positions from ActMotdComputeLayout, so measuring
// and placing agree. Folding changes one flag and asks the entry and its parent for a new layout.
constexpr u32 NO_TEXT = 100267;
constexpr u32 ANNOUNCE_STYLE = 8;
constexpr u32 LIST_STYLE = 0x8000;
constexpr u32 HEADER_STYLE = 768;
constexpr u32 BODY_STYLE = 769;
constexpr u32 HEADER_FORMAT = 272;
constexpr u32 HAND_CURSOR = 1;
constexpr float BORDER_TEXTURE = 128;
constexpr float BUTTON_SIZE = 16;
constexpr float INDENT = 20;
constexpr float GAP = 10;
constexpr float BUTTON_DROP = 13;
// Offered as height when measuring, so that it does not limit the text and the width alone decides
// the wrapping.
constexpr float MEASURE_HEIGHT = 100000;
// The section whose keys are the chat filter's words.
constexpr const char16_t* CHAT_FILTER = u"ChatFilter";

struct Token {
    const char16_t* name;
    u32 bit;
};
// Language bits fill the low half and location bits the high half, in step with ActMotdViewerMask:
// language 9 is 0x200 and region 1 is 0x20000. A bit changed here must change there too.
constexpr Token TOKENS[] = {
    {u"LangEnglish", 0x1},      {u"LangKorean", 0x2},      {u"LangFrench", 0x4},    {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},    {u"LangCHT", 0x40},      {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},        {u"LangPolish", 0x200},    {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},     {u"LocEurope", 0x40000},   {u"LocCHT", 0x80000},    {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},      {u"LocCHN", 0x400000},
};

// Month, day, hour of start and end; `nextYear` when the end falls in the following year.
struct CalendarRow {
    u32 start[3];
    u32 end[3];
    bool nextYear;
    u32 texts[2];
};
// The fourth and fifth rows share their texts because a window is built from the current year. On
// 1 January the fourth row already points to the coming December, so the fifth covers the days up
// to 2 January, 20 hours. Entries appear in table order.
constexpr CalendarRow CALENDAR[ACT_MOTD_CALENDAR_ROWS] = {
    {{1, 24, 20}, {2, 7, 20}, false, {99835, 99836}},   {{6, 20, 19}, {7, 4, 19}, false, {99845, 99846}},
    {{10, 11, 19}, {11, 2, 20}, false, {99855, 99856}}, {{12, 12, 20}, {1, 2, 20}, true, {99859, 99860}},
    {{1, 1, 0}, {1, 2, 20}, false, {99859, 99860}},     {{3, 7, 19}, {3, 21, 19}, false, {99837, 99838}},
    {{4, 1, 7}, {4, 2, 7}, false, {99839, 99840}},      {{4, 3, 19}, {4, 17, 19}, false, {99841, 99842}},
    {{4, 15, 19}, {5, 6, 19}, false, {99843, 99844}},   {{7, 17, 19}, {7, 31, 19}, false, {99847, 99848}},
    {{8, 18, 19}, {9, 1, 19}, false, {99849, 99850}},   {{9, 6, 19}, {9, 20, 19}, false, {99851, 99852}},
    {{10, 1, 7}, {11, 1, 8}, false, {99853, 99854}},    {{11, 14, 20}, {11, 28, 20}, false, {99857, 99858}},
};

struct RotationText {
    u32 value;
    u32 texts[2];
};
constexpr RotationText ROTATION_A[] = {
    {24, {100075, 100076}},  {12, {100069, 100070}},  {25, {100073, 100074}},
    {23, {100081, 100082}},  {128, {100085, 100086}}, {129, {100079, 100080}},
    {130, {100071, 100072}}, {131, {100077, 100078}}, {132, {100083, 100084}},
};
constexpr RotationText ROTATION_B[] = {
    {28, {100057, 100058}}, {9, {100065, 100066}}, {14, {100063, 100064}},
    {92, {100067, 100068}}, {6, {100059, 100060}}, {30, {100061, 100062}},
};

// An unknown value leaves both texts at NO_TEXT, for which the entry shows its literals instead.
void RotationLookup(const RotationText* table, size_t count, u32 value, u32 texts[2]) {
    texts[0] = texts[1] = NO_TEXT;
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value) {
            texts[0] = table[i].texts[0];
            texts[1] = table[i].texts[1];
        }
}

// Takes month, day and hour; minutes and smaller units are 0.
u32 SecondsAt(u32 year, const u32 when[3]) {
    const OsTimeFields f = {year, when[0], when[1], 0, when[2], 0, 0};
    const u64 fileTime = OsTimeToFileTime(&f);
    // A time before the 2001 base becomes 0 rather than being passed to the conversion.
    return fileTime < TIME_FILE_TIME_2001 ? 0 : TimeFileTimeToSeconds(fileTime);
}

// ---- Panel ---------------------------------------------------------------------------------------------

struct Panel {
    u32 frame;
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// A literal cut to the longest shown text.
std::u16string Bounded(const char16_t* text) {
    if (!text) return {};
    // Counts no further than the limit, so a longer text is cut there; a null text has already
    // become an empty string.
    const u32 n = StrLenMax(text, ACT_MOTD_TEXT_MAX);
    return std::u16string(text, n);
}

// The view hands out its content frame through a message. The result stays 0 when the view is
// missing or gives no answer.
u32 ListFrame(u32 panel) {
    const u32 view = FrameGetChild(panel, ACT_MOTD_CHILD_LIST);
    u32 content = 0;
    if (view) FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&content));
    return content;
}

// The first entry added is marked, and that mark makes it start unfolded. The record is a local
// copy passed by address, so the entry must take what it needs while it is being created.
void Add(u32 list, u32* count, ActMotdEntryRecord record) {
    record.first = *count == 0 ? 1 : 0;
    CtlFrameListAdd(list, 0, *count, ActMotdEntryProc, reinterpret_cast<uptr>(&record));
    ++*count;
}

void AddTexts(u32 list, u32* count, const u32 texts[2]) {
    // The dots are shown just where a text number is NO_TEXT, for example when a rotation value
    // has no row in its table.
    Add(list, count, {u"...", u"...", texts[0], texts[1], 0});
}

// Fades the panel out, then refills and fades it in. It runs at creation, after a font change and
// when the greeting arrives, so it must not rely on an earlier load.
void Load(u32 panel) {
    FrameFade(panel, 0, FrameGetOpacity(panel), 0, ACT_MOTD_FADE_SECONDS);
    i32 region = -1;
    if (GcGetAuthGreeting(&region) == -1) {
        // Without a greeting the region is unknown and nothing can be filtered. The panel stays
        // faded out until the event handler calls this function again.
        FrameSubscribe(panel, FRAME_MSG_APP_EVENT);
        return;
    }
    const u32 mask = ActMotdViewerMask(TextGetLanguage(), region);

    const u32 view = FrameGetChild(panel, ACT_MOTD_CHILD_LIST);
    if (!view) return;
    const CtlViewContent content = {0, CtlFrameListProc, 0};
    // Each load gives the view new list content, and count starts at 0 again to match.
    FrameSendMsg(view, CTL_VIEW_SET_CONTENT, reinterpret_cast<uptr>(&content), 0);
    const u32 list = ListFrame(panel);
    if (!list) return;
    u32 count = 0;

    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_FILE_MOTD, name);
    // The callback is a plain function pointer and cannot capture, so the list and the counter
    // travel through the user pointer.
    struct Adding {
        u32 list;
        u32* count;
    } adding = {list, &count};
    // The two strings last just for this call, so the entry has to be built inside it.
    ActMotdReadSections(name, mask, &adding, [](void* user, const char16_t* header, const char16_t* body) {
        auto* a = static_cast<Adding*>(user);
        Add(a->list, a->count, {header, body, NO_TEXT, NO_TEXT, 0});
    });

    u32 rows[ACT_MOTD_CALENDAR_ROWS];
    const u32 shown = ActMotdCalendarRows(TimeGetSeconds(), rows);
    for (u32 i = 0; i < shown; ++i) {
        u32 texts[2];
        ActMotdCalendarTexts(rows[i], texts);
        AddTexts(list, &count, texts);
    }
    u32 a[2], b[2];
    ActMotdRotationTexts(TimeGetMinutes(), a, b);
    AddTexts(list, &count, a);
    AddTexts(list, &count, b);

    // Starts from the opacity reached so far, so a reload that interrupts a fade does not jump.
    if (count) FrameFade(panel, 0, FrameGetOpacity(panel), 1, ACT_MOTD_FADE_SECONDS);
}

// ---- Entry ---------------------------------------------------------------------------------------------

struct Entry {
    u32 frame;
    bool expanded;
};

Entry* EntryOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Entry*>(*msg->instance) : nullptr;
}

// A missing child measures as zero, so the layout still works for an entry created without a
// record.
void MeasureChild(u32 child, float out[2]) {
    out[0] = out[1] = 0;
    if (!child) return;
    const float offered[2] = {ACT_MOTD_WIDTH, MEASURE_HEIGHT};
    FrameCalcSize(out, child, offered);
}

void LayOut(Entry* e, float width, float height) {
    // An area without width or height leaves the children where they are.
    if (width == 0 || height == 0) return;
    const u32 header = FrameGetChild(e->frame, ACT_MOTD_ENTRY_HEADER);
    const u32 body = FrameGetChild(e->frame, ACT_MOTD_ENTRY_BODY);
    const u32 button = FrameGetChild(e->frame, ACT_MOTD_ENTRY_BUTTON);
    float h[2], b[2];
    MeasureChild(header, h);
    MeasureChild(body, b);
    const ActMotdLayout l = ActMotdComputeLayout(e->expanded, h[1], b[1]);
    // A folded body is hidden, so its rectangle is left alone until the entry opens again.
    if (body && e->expanded) {
        const float pos[2] = {INDENT, l.bodyY}, size[2] = {ACT_MOTD_WIDTH, b[1]};
        FrameSetRect(body, pos, size);
    }
    if (header) {
        const float pos[2] = {INDENT, l.headerY}, size[2] = {ACT_MOTD_WIDTH, h[1]};
        FrameSetRect(header, pos, size);
    }
    if (button) {
        // The button takes x from 0 to 16, which leaves 4 units before the texts at INDENT.
        const float pos[2] = {0, l.buttonY}, size[2] = {BUTTON_SIZE, BUTTON_SIZE};
        FrameSetRect(button, pos, size);
    }
}

void Toggle(Entry* e) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_SOUND_MOTD_TOGGLE, name);
    UiPlaySound(name, 0);
    // The flag changes first; the body, the layout and the button below all take their state from
    // it.
    e->expanded = !e->expanded;
    if (const u32 body = FrameGetChild(e->frame, ACT_MOTD_ENTRY_BODY)) FrameShow(body, e->expanded);
    FrameInvalidateLayout(e->frame);
    // The entry's height has changed, so the parent must place its other entries again as well.
    if (const u32 parent = FrameGetParent(e->frame)) FrameInvalidateLayout(parent);
    // A click on the header folds too, so the button is brought in line here.
    // ActMotdEntryIsExpanded reads this state.
    if (const u32 button = FrameGetChild(e->frame, ACT_MOTD_ENTRY_BUTTON)) CtlBtnSetChecked(button, e->expanded);
}

void OpenLink(u32 body, i32 linkId) {
    // Has room for one character more than the limit plus the terminator. An address of 257
    // characters therefore still measures as too long, instead of being cut to 256 and accepted.
    char16_t address[ACT_MOTD_URL_MAX + 2] = {};
    CtlTextMlSetLinkText(body, linkId, address, ACT_MOTD_URL_MAX + 2);
    if (!ActMotdUrlAccepted(address)) {
        LogPrintA(2, "MotD link refused: %s", address[0] ? "longer than 256 characters" : "empty");
        return;
    }
    UiOpenUrlW(address);
}

// A real text number wins over the literal. A literal is passed as an argument of a fixed text,
// and null becomes an empty string.
const char16_t* TextFor(u32 id, const char16_t* literal) {
    if (id != NO_TEXT) return TextMake(id);
    return TextMakeArgs(ACT_MOTD_LITERAL_TEXT, TEXT_ARG_STR1, literal ? literal : u"", TEXT_ARG_END);
}

void CreateEntry(const FrameMsg* msg, const ActMotdEntryRecord* r) {
    // The entry starts folded and is stored before its children are made. A null record leaves it
    // without children, which the other functions allow for.
    auto* e = new Entry{msg->frameId, false};
    *msg->instance = reinterpret_cast<uptr>(e);
    if (!r) return;
    const u32 header = FrameCreate(e->frame, HEADER_STYLE, ACT_MOTD_ENTRY_HEADER, CtlTextMlProc,
                                   reinterpret_cast<uptr>(TextFor(r->headerText, r->headerLiteral)), nullptr);
    if (TextGetLanguage() == 6) {
        FrameSetTextStyle(header, 1);
        CtlTextMlSetColor3(header, 0xFFFFFFFFu);
    } else {
        FrameSetTextStyle(header, 7);
        CtlTextMlSetColor3(header, 0xFFF0F0F0u);
    }
    CtlTextMlSetFormat(header, HEADER_FORMAT);
    FrameCreate(e->frame, BODY_STYLE, ACT_MOTD_ENTRY_BODY, CtlTextMlProc,
                reinterpret_cast<uptr>(TextFor(r->bodyText, r->bodyLiteral)), nullptr);
    const u32 button = FrameCreate(e->frame, 0, ACT_MOTD_ENTRY_BUTTON, UiCtlBtnExpandProc, 0, nullptr);
    FrameSetCursor(button, HAND_CURSOR);
    FrameSetCursor(header, HAND_CURSOR);
    // The header folds the entry too, so it takes left presses.
    FrameSetMouseFlags(header, 1, 0);
    // Set once the children exist, so that the body's visibility and the button's check can be
    // matched to it right below.
    e->expanded = r->first != 0;
    if (const u32 body = FrameGetChild(e->frame, ACT_MOTD_ENTRY_BODY)) FrameShow(body, e->expanded);
    CtlBtnSetChecked(button, e->expanded);
}

}  // namespace

// Returns the number of sections that pass the mask. A null callback just counts them, and a file
// that fails to load gives 0. The strings passed to the callback die when it returns.
u32 ActMotdReadSections(const char16_t* path, u32 mask, void* user, ActMotdSectionProc take) {
    u32 shown = 0;
    HProfile profile = ProfileCreate();
    if (ProfileLoad(profile, path)) {
        HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const char16_t* section = ProfileSectionEnumNext(sections)) {
            // Skipped before its keys are read, as they are words and not the fields of a message.
            if (StrCmpI(section, CHAT_FILTER) == 0) continue;
            u32 exact = 0, partial = 0;
            // One unknown token drops the whole section, so a misspelt flag hides a message
            // instead of showing it to everybody.
            if (!ActMotdParseFlags(ProfileGetString(profile, section, u"exact", u""), &exact)) continue;
            if (!ActMotdParseFlags(ProfileGetString(profile, section, u"partial", u""), &partial)) continue;
            if (!ActMotdShows(exact, partial, mask)) continue;
            const std::u16string header = Bounded(ProfileGetString(profile, section, u"header", u""));
            const std::u16string body = Bounded(ProfileGetString(profile, section, u"text", u""));
            ++shown;
            if (take) take(user, header.c_str(), body.c_str());
        }
        // The enumeration belongs to the profile, so it is closed first.
        HandleClose(sections);
    }
    HandleClose(profile);
    return shown;
}

// Joins the bits of blank-separated names, ignoring case: "LangEnglish LocEurope" gives 0x40001. A
// null or empty value is valid and gives 0. On failure the output may hold the bits of earlier
// tokens, so callers must look at the result first.
bool ActMotdParseFlags(const char16_t* value, u32* out) {
    *out = 0;
    if (!value) return true;
    const char16_t* p = value;
    while (*p) {
        while (IsBlank(*p)) ++p;
        if (!*p) break;
        // A word longer than the limit is split here, and its remainder is read as the next token.
        char16_t token[ACT_MOTD_TOKEN_MAX + 1];
        u32 n = 0;
        while (*p && !IsBlank(*p) && n < ACT_MOTD_TOKEN_MAX) token[n++] = *p++;
        token[n] = 0;
        u32 bit = 0;
        for (const Token& t : TOKENS)
            if (StrCmpI(token, t.name) == 0) bit = t.bit;
        if (!bit) {
            LogPrint(2, u"Unknown flag token '%s' in MotD file", token);
            return false;
        }
        *out |= bit;
    }
    return true;
}

// Language 2 with region 1 gives 0x20004. Both range checks keep the shift inside 32 bits; an
// unknown region of -1 or a language of 16 and above adds no bit.
u32 ActMotdViewerMask(u32 language, i32 region) {
    u32 mask = language < 16 ? 1u << language : 0;
    if (region >= 0 && region <= 15) mask |= 0x10000u << region;
    return mask;
}

// The viewer must have every exact bit and at least one partial bit, where 0 asks for nothing.
// Mask 0x40001 passes exact 0x1 with partial 0x60000, but fails exact 0x2.
bool ActMotdShows(u32 exact, u32 partial, u32 mask) {
    return (exact & mask) == exact && (partial == 0 || (mask & partial) != 0);
}

// Writes the indexes of the running rows in table order and returns their number. Windows may
// overlap: on 15 October rows 2 and 12 both run. The array needs room for the whole calendar.
u32 ActMotdCalendarRows(u32 now, u32 rows[ACT_MOTD_CALENDAR_ROWS]) {
    OsTimeFields today;
    OsTimeFromFileTime(&today, TimeSecondsToFileTime(now));
    u32 count = 0;
    for (u32 i = 0; i < ACT_MOTD_CALENDAR_ROWS; ++i) {
        const CalendarRow& row = CALENDAR[i];
        const u32 start = SecondsAt(today.year, row.start);
        const u32 end = SecondsAt(today.year + (row.nextYear ? 1 : 0), row.end);
        // Both ends are exclusive, so a row is not yet shown in the very second it starts.
        if (start < now && now < end) rows[count++] = i;
    }
    return count;
}

void ActMotdCalendarTexts(u32 row, u32 texts[2]) {
    texts[0] = texts[1] = NO_TEXT;
    if (row >= ACT_MOTD_CALENDAR_ROWS) return;
    texts[0] = CALENDAR[row].texts[0];
    texts[1] = CALENDAR[row].texts[1];
}

void ActMotdRotationTexts(u32 minutes, u32 a[2], u32 b[2]) {
    RotationLookup(ROTATION_A, std::size(ROTATION_A), ConstWeeklyRotationAAt(minutes), a);
    RotationLookup(ROTATION_B, std::size(ROTATION_B), ConstWeeklyRotationBAt(minutes), b);
}

// With y growing upward, the header sits above the body. A header of 20 and a body of 50 give,
// unfolded, bodyY 10, headerY 70, buttonY 77 and height 100; folded, headerY 10, buttonY 17 and
// height 40.
ActMotdLayout ActMotdComputeLayout(bool expanded, float headerHeight, float bodyHeight) {
    ActMotdLayout l{};
    l.bodyY = GAP;
    l.headerY = expanded ? GAP + bodyHeight + GAP : GAP;
    l.buttonY = l.headerY + headerHeight - BUTTON_DROP;
    l.height = headerHeight + 2 * GAP + (expanded ? bodyHeight + GAP : 0);
    return l;
}

bool ActMotdUrlAccepted(const char16_t* address) {
    if (!address) return false;
    // Counting one past the limit is enough to tell a full-length address from one that is too
    // long.
    const u32 length = StrLenMax(address, ACT_MOTD_URL_MAX + 1);
    return length > 0 && length <= ACT_MOTD_URL_MAX;
}

bool ActMotdEntryIsExpanded(u32 entry) {
    // The button's checked state follows the flag.
    const u32 button = FrameGetChild(entry, ACT_MOTD_ENTRY_BUTTON);
    return button && CtlBtnIsChecked(button);
}

u32 ActMotdProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            *msg->instance = reinterpret_cast<uptr>(new Panel{frame});
            const u32 announce = FrameCreate(frame, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc,
                                             reinterpret_cast<uptr>(TextMake(ACT_MOTD_ANNOUNCE_TEXT)), u"Announce");
            FrameSetTextStyle(announce, ANNOUNCE_STYLE);
            FrameCreate(frame, LIST_STYLE, ACT_MOTD_CHILD_LIST, UiCtlViewProc, 0, u"List");
            // Starts invisible, so the fade at the end of Load brings in a filled list.
            FrameSetOpacity(frame, 0);
            FrameSubscribe(frame, FRAME_MSG_FONT_SET_CHANGED);
            Load(frame);
            FrameApplyForm(frame, u"Motd");
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<Panel*>(*msg->instance);
            *msg->instance = 0;
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m->mask & 1)
                UiSkinNineSlice(frame, &m->frame, UI_ART_MOTD_BORDER, BORDER_TEXTURE, BORDER_TEXTURE, 0, nullptr);
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            Load(frame);
            break;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            if (e && e->type == GC_NOTICE_GREETING) {
                // Unsubscribes before loading, because Load subscribes again if the greeting still
                // cannot be read.
                FrameUnsubscribe(frame, FRAME_MSG_APP_EVENT);
                Load(frame);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActMotdEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    Entry* e = EntryOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // The value points to the create parameter, which is itself the record's address,
            // hence the double pointer.
            CreateEntry(msg, *reinterpret_cast<const ActMotdEntryRecord* const*>(value));
            return 0;
        case FRAME_MSG_DESTROY:
            delete e;
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            if (!e) break;
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            const bool fromButton = n->childId == ACT_MOTD_ENTRY_BUTTON && n->code == FRAME_NOTIFY_CLICKED;
            // A link inside the header folds the entry like a plain click; just links in the body
            // are opened.
            const bool fromHeader = n->childId == ACT_MOTD_ENTRY_HEADER &&
                                    (n->code == FRAME_NOTIFY_CLICKED || n->code == CTL_TEXTML_NOTIFY_LINK);
            if (fromButton || fromHeader) {
                Toggle(e);
                return 0;
            }
            if (n->childId == ACT_MOTD_ENTRY_BODY && n->code == CTL_TEXTML_NOTIFY_LINK) {
                OpenLink(n->frameId, i32(n->arg));
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (e) {
                const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
                LayOut(e, l->contentWidth, l->contentHeight);
            }
            break;
        case FRAME_MSG_MEASURE: {
            if (!e) break;
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            float h[2], b[2];
            MeasureChild(FrameGetChild(e->frame, ACT_MOTD_ENTRY_HEADER), h);
            MeasureChild(FrameGetChild(e->frame, ACT_MOTD_ENTRY_BODY), b);
            // The result pointer may be null. The height comes from the same function LayOut uses,
            // so the reserved space fits the placed children.
            if (m->result) {
                m->result[0] = h[0];
                m->result[1] = ActMotdComputeLayout(e->expanded, h[1], b[1]).height;
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
