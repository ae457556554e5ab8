// The web-link control: a text button whose click opens a numbered web link or a game reference's
// page; its tooltip names the address.
#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/OsStr.h"
#include "Os/OsUrl.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/UiApi.h"

namespace {

// The kind decides how the number is read: a web link index for KIND_URL, otherwise the id put
// into the game link text. KIND_GUILD uses the stored name instead.
enum : u32 {
    KIND_URL = 0,
    KIND_QUEST = 1,
    KIND_GUILD = 2,
    KIND_MAP = 3,
    KIND_SKILL = 4,
    KIND_PROFESSION = 5,
};
constexpr u32 LAYOUT_FLAGS = 0xC4;  // left, filling the height, consuming the width
constexpr u32 BUTTON_STYLE = 0x300;
constexpr u32 TIP_STYLE = 0x800;
constexpr float TALL_EXTRA = 8;
constexpr u32 GUILD_GROWTH = 128;
constexpr u32 EXPLORABLE_MAP_TYPE = 2;
constexpr char GUILD_PREFIX[] = "Guild:";

struct WebLink {
    u32 frame = 0;
    u32 valid = 1;
    u32 kind = KIND_URL;
    // Holds the name with its closing zero, because GameLinkText passes Data() on as a plain
    // string. It is filled only for KIND_GUILD; SetLink empties it for other kinds.
    Array<char16_t> guild{GUILD_GROWTH};
    // Together with KIND_URL this gives a new control a usable link, which Create needs for the
    // first tooltip.
    u32 number = UI_WEBLINK_DEFAULT;
    // Read only for maps: 0 names an outpost, 1 an explorable area or a mission.
    u32 flag = 0;
    TextWordArray tipText;
    // Its text pointer borrows the storage of tipText, so RebuildTip sets it again after each
    // change of that array.
    UiTipParam tip = {nullptr};
};

// Null when the message has no instance slot, and also while the slot holds 0, as it does after
// Destroy.
WebLink* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<WebLink*>(*msg->instance) : nullptr;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The game-link text of a reference kind, in UI_WEBLINK_TEXT_BYTES.
void GameLinkText(const WebLink& w, char* text) {
    const u32 size = UI_WEBLINK_TEXT_BYTES;
    switch (w.kind) {
        case KIND_QUEST:
            StrPrintfA(text, size, "Game_link:Quest_%u", w.number);
            break;
        case KIND_GUILD:
            UiWebLinkGuildText(w.guild.Data(), text, size);
            break;
        case KIND_MAP:
            // With flag 0 the mission table is not consulted: map 55 gives "Game_link:Outpost_55".
            // With flag 1 the map's type picks between the explorable and the mission form.
            if (!w.flag)
                StrPrintfA(text, size, "Game_link:Outpost_%u", w.number);
            else if (ConstMissionGet(w.number)->mapType == EXPLORABLE_MAP_TYPE)
                StrPrintfA(text, size, "Game_link:Explorable_%u", w.number);
            else
                StrPrintfA(text, size, "Game_link:Mission_%u", w.number);
            break;
        case KIND_SKILL:
            StrPrintfA(text, size, "Game_link:Skill_%u", w.number);
            break;
        case KIND_PROFESSION:
            StrPrintfA(text, size, "Game_link:Skills_for_profession_%u", w.number);
            break;
        default:
            ASSERT_MSG(false, "UiCtlWebLink: a link of no kind");
    }
}

// Used for both the click and the tooltip, so the two cannot name different links. A web link is
// formatted straight from its number; the other kinds first become a game link text, which is then
// the argument of the UI_WEBLINK_GAME link.
void BuildAddress(const WebLink& w, char* address) {
    if (w.kind == KIND_URL) {
        OsUrlFormat(w.number, UI_WEBLINK_TEXT_BYTES, address);
    } else {
        char text[UI_WEBLINK_TEXT_BYTES];
        GameLinkText(w, text);
        OsUrlFormatWithArg(UI_WEBLINK_GAME, text, UI_WEBLINK_TEXT_BYTES, address);
    }
    ASSERT_MSG(address[0], "UiCtlWebLink: an empty address");
}

// Turns the current link into a shortened wide address, puts that into the tip text and attaches
// the tip to child 0. The button must therefore exist, and kind, number, flag and guild must be
// final before the call.
void RebuildTip(WebLink* w) {
    char address[UI_WEBLINK_TEXT_BYTES];
    char shown[UI_WEBLINK_TEXT_BYTES];
    char16_t wide[UI_WEBLINK_TEXT_BYTES];
    BuildAddress(*w, address);
    UiWebLinkTipAddress(address, shown, sizeof shown);
    OsStrToWide(wide, shown, static_cast<int>(UI_WEBLINK_TEXT_BYTES));
    TextBufferSetArgs(&w->tipText, UI_WEBLINK_TIP_TEXT, TEXT_ARG_STR1, TextUserText(wide), TEXT_ARG_END);
    // Fetched after the text is rebuilt, since the array may have moved its storage.
    w->tip.text = w->tipText.Data();
    FrameSetTooltip(FrameGetChild(w->frame, 0), TIP_STYLE, UiTipProc, reinterpret_cast<uptr>(&w->tip), 0);
}

// Stores a link the caller has checked.
void SetLink(WebLink* w, u32 kind, u32 number, u32 flag) {
    // KIND_GUILD links are stored through SetGuild; for the rest a leftover name is dropped.
    if (kind != KIND_GUILD) w->guild.Clear();
    w->kind = kind;
    w->number = number;
    w->flag = flag;
    RebuildTip(w);
}

// Logs and returns false, so that the message handler can refuse in one statement. It is called
// before SetLink, which leaves the earlier link and tooltip as they were.
bool Refuse(const char* what, u32 value) {
    LogPrintA(2, "UiCtlWebLink: %s %u refused\n", what, value);
    return false;
}

bool SetGuild(WebLink* w, const char16_t* name) {
    // Checked before anything is changed, so a refused name keeps the earlier link.
    if (!name || !name[0]) {
        LogPrintA(2, "UiCtlWebLink: an empty guild name refused\n");
        return false;
    }
    w->guild.Clear();
    // The + 1 copies the closing zero along with the name.
    w->guild.Insert(0, name, StrLen(name) + 1);
    w->number = 0;
    w->flag = 0;
    w->kind = KIND_GUILD;
    RebuildTip(w);
    return true;
}

void Create(const FrameMsg* msg) {
    auto* w = ::new (MEM_ALLOC(sizeof(WebLink), 0)) WebLink();
    w->frame = msg->frameId;
    *msg->instance = reinterpret_cast<uptr>(w);
    // The button is made before RebuildTip, which looks it up as child 0 to attach the tooltip.
    FrameCreate(msg->frameId, BUTTON_STYLE, 0, CtlTextBtnProc,
                reinterpret_cast<uptr>(TextMake(UI_WEBLINK_LABEL_TEXT)), nullptr);
    RebuildTip(w);
    // Needed for the message that makes UiCtlWebLinkProc rebuild the tip when the font set
    // changes.
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
}

void Destroy(const FrameMsg* msg) {
    WebLink* w = Of(msg);
    if (!w) return;
    // Create built the object in memory from MEM_ALLOC, so the destructor, which releases the
    // arrays, and the MemFree are separate steps in this order. Clearing the slot afterwards makes
    // Of return null for later messages.
    w->~WebLink();
    MemFree(w);
    *msg->instance = 0;
}

void ChildNotify(WebLink* w, const FrameNotify* n) {
    if (n->childId != 0) return;
    if (n->code == CTL_NOTIFY_MAIN) {
        char address[UI_WEBLINK_TEXT_BYTES];
        // Built anew from the stored link, because the tooltip text has lost its scheme and
        // possibly its path.
        BuildAddress(*w, address);
        UiOpenUrl(address);
    } else if (n->code == CTL_NOTIFY_THIRD) {
        // Passed up under another code, third to second, with the argument unchanged.
        FrameNotifyParent(w->frame, CTL_NOTIFY_SECOND, n->arg, 0);
    }
}

void Layout(const FrameMsg* msg, const FrameLayoutMsg* l) {
    FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
    MarginsPlaceFrame(FrameGetChild(msg->frameId, 0), LAYOUT_FLAGS, &box, nullptr);
}

void Measure(const FrameMsg* msg, FrameMeasure* m) {
    const float offered[2] = {m->width, m->height};
    FrameCalcSize(m->result, FrameGetChild(msg->frameId, 0), offered);
    // Only the height grows: a button measured at 20 is reported as 28.
    if (msg->style & UI_WEBLINK_STYLE_TALL) m->result[1] += TALL_EXTRA;
}

void GetLabel(const FrameMsg* msg, Array<char16_t>* out) {
    ASSERT(out);
    const u32 button = FrameGetChild(msg->frameId, 0);
    const u32 length = CtlTextBtnGetLength(button);
    out->Clear();
    // One element more than the label length, for the closing zero; an empty label still yields
    // one element.
    out->SetCount(length + 1);
    CtlTextBtnGetText(button, out->Data(), length + 1);
}

}  // namespace

// Cleans the UTF-16 name, converts it to UTF-8 and escapes it behind the prefix. The prefix takes
// 7 bytes with its zero, so size must be at least 8.
void UiWebLinkGuildText(const char16_t* name, char* out, u32 size) {
    ASSERT(name && out && size > sizeof GUILD_PREFIX);
    const u32 length = StrLen(name);
    Array<char16_t> clean;
    clean.SetCount(length + 1);
    // Spaces become "_" before escaping, so no "+" is made; lone surrogates become U+FFFD.
    for (u32 i = 0; i < length; ++i) {
        char16_t c = name[i];
        // A proper pair is copied whole and the extra ++i steps over its second half, which would
        // otherwise be taken for a lone surrogate.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(name[i + 1])) {
            clean[i] = c;
            clean[i + 1] = name[i + 1];
            ++i;
            continue;
        }
        if (IsHighSurrogate(c) || IsLowSurrogate(c)) c = 0xFFFD;
        // Each unit is replaced by exactly one unit, so the cleaned name keeps the length it was
        // given room for.
        clean[i] = c == u' ' ? u'_' : c;
    }
    clean[length] = 0;
    // A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
    // units. A name of 5 units thus gets 16 bytes, zero included.
    const u32 utf8Size = 3 * length + 1;
    char* utf8 = static_cast<char*>(MEM_ALLOC(utf8Size, 0));
    OsStrToNarrow(utf8, clean.Data(), static_cast<int>(utf8Size), OS_CP_UTF8);
    std::memcpy(out, GUILD_PREFIX, sizeof GUILD_PREFIX);
    // Starts on the zero of the copied prefix, at offset 6, and gets the size less those 6 bytes.
    OsUrlEncode(out + sizeof GUILD_PREFIX - 1, utf8, size - (sizeof GUILD_PREFIX - 1));
    MemFree(utf8);
}

void UiWebLinkTipAddress(const char* address, char* out, u32 size) {
    ASSERT(address && out && size);
    // Both schemes: with "https://" kept, a wiki address would be cut to "https:".
    for (const char* scheme : {"http://", "https://"}) {
        const size_t n = std::strlen(scheme);
        // Compares only the first n characters and ignores case. The break means that one scheme
        // at most is removed.
        if (StrCmpIA(address, scheme, static_cast<u32>(n)) == 0) {
            address += n;
            break;
        }
    }
    StrCopyA(out, address, size);
    // Tested on the copy without its scheme, so the first slash is the one after the host:
    // "host/page" becomes "host". A wiki address without a slash stays whole.
    if (UiIsWikiUrl(out))
        if (char* slash = std::strchr(out, '/')) *slash = 0;
}

u32 UiCtlWebLinkProc(const FrameMsg* msg, uptr value, uptr out) {
    WebLink* w = Of(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            // Leaves the switch instead of returning, so the default handler also sees the
            // destruction.
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (w) ChildNotify(w, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT:
            Layout(msg, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            Measure(msg, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (w) RebuildTip(w);
            break;
        case CTL_WEBLINK_SET_URL:
            // Links count from 1, so 0 is refused and OS_URL_LINK_COUNT itself is accepted. The
            // test uses the full value before it is narrowed to u32, so a larger one cannot wrap
            // into range.
            if (value == 0 || value > OS_URL_LINK_COUNT) return Refuse("web link", static_cast<u32>(value));
            SetLink(w, KIND_URL, static_cast<u32>(value), 0);
            return 1;
        case CTL_WEBLINK_SET_QUEST:
            // The LIMIT constants are the first refused value, while the LAST constants used for
            // maps and professions are still accepted.
            if (value >= UI_WEBLINK_QUEST_LIMIT) return Refuse("quest", static_cast<u32>(value));
            SetLink(w, KIND_QUEST, static_cast<u32>(value), 0);
            return 1;
        case CTL_WEBLINK_SET_GUILD:
            // The bool becomes 1 or 0, the same answer the other setters give for stored and
            // refused.
            return SetGuild(w, reinterpret_cast<const char16_t*>(value));
        case CTL_WEBLINK_SET_MAP: {
            const auto* m = reinterpret_cast<const UiWebLinkMap*>(value);
            ASSERT(m);
            if (m->mapId > UI_WEBLINK_MAP_LAST) return Refuse("map", m->mapId);
            if (m->flag > 1) return Refuse("map flag", m->flag);
            SetLink(w, KIND_MAP, m->mapId, m->flag);
            return 1;
        }
        case CTL_WEBLINK_SET_SKILL:
            if (value >= UI_WEBLINK_SKILL_LIMIT) return Refuse("skill", static_cast<u32>(value));
            SetLink(w, KIND_SKILL, static_cast<u32>(value), 0);
            return 1;
        case CTL_WEBLINK_SET_PROFESSION:
            if (value > UI_WEBLINK_PROFESSION_LAST) return Refuse("profession", static_cast<u32>(value));
            SetLink(w, KIND_PROFESSION, static_cast<u32>(value), 0);
            return 1;
        case CTL_WEBLINK_GET_LABEL:
            GetLabel(msg, reinterpret_cast<Array<char16_t>*>(out));
            return 0;
        case CTL_WEBLINK_IS_VALID:
            // Without an instance the answer is 0, so the query also works before creation and
            // after destruction.
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = w ? w->valid : 0;
            return 0;
        case CTL_WEBLINK_SET_LABEL:
            CtlTextBtnSetText(FrameGetChild(msg->frameId, 0), reinterpret_cast<const char16_t*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
