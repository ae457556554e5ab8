// The login control, its credential host and its account field.
#include "Ui/Account/ActCtlLogin.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/Settings.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Collects login credentials through three nested frame procedures. ActCtlLoginHostProc holds a
// page control as child 0, adds one page run by ActCtlLoginProc and forwards the login messages to
// the current page. The page creates the fields, moves the focus among them and reports whether
// account and password both hold text. ActCtlLoginAccountEditProc extends the skinned edit with a
// suffix label that follows the typed text, the territory, the language and the region. A fill
// request goes from host to page to account field, which answers with typed text plus label text,
// so the label is data as well as display.
constexpr u32 PAGE_CONTROL_STYLE = 0x8B00;
// Also the page ActCtlLoginGetPage falls back on when no current page is reported.
constexpr u32 PAGE_ID = 0;
constexpr u32 TEXT_TAB = 89218;
constexpr u32 TEXT_ACCOUNT = 171;
constexpr u32 TEXT_PASSWORD = 172;
constexpr u32 TEXT_REMEMBER = 89051;
constexpr u32 TEXT_SECURITY_TITLE = 89049;
constexpr u32 TEXT_SECURITY_DESC = 89050;
constexpr u32 LABEL_STYLE = 0x8000;
constexpr u32 LABEL_TEXT_STYLE = 8;
constexpr u32 REMEMBER_STYLE = CTL_BTN_STYLE_TOGGLE;
constexpr u32 PASSWORD_STYLE = CTL_EDIT_STYLE_PASSWORD;
constexpr u32 SECURITY_STYLE = 0x24B800;
constexpr u32 ACCOUNT_FIELD_STYLE = 0x100000;
constexpr u32 PREF_REMEMBER = 45;
constexpr u32 LINK_SECURITY = 15;
constexpr u32 SECURITY_LINK_VALUE = 1;
// The suffix label: its style, colour, and the user word of a label that shows no kind yet.
constexpr u32 SUFFIX_STYLE = 0x8100;
constexpr u32 SUFFIX_COLOR = 0x60FFFFFF;
// Lies outside the values ActLoginSuffixKind can return (0, 1, 3, 4, 5, 6), so the first
// comparison on a new label fails and its text gets set.
constexpr uptr SUFFIX_NO_KIND = 7;
constexpr float SUFFIX_GAP = 4;
// Neither 1 nor 2, so until a territory is set the suffix depends on language and region. It is
// above TERRITORY_LAST, so ACT_ACCOUNT_SET_TERRITORY does not accept it.
constexpr u32 TERRITORY_AT_CREATION = 3;
constexpr u32 TERRITORY_LAST = 2;
// Includes the terminator, so at most 63 characters of a suffix are shown.
constexpr u32 SUFFIX_CHARS = 64;
constexpr u32 ATTR_BAD = 1;

u32 Child(u32 frame, u32 id) {
    return FrameGetChild(frame, id);
}

// A zero frame id gives 0, so callers can pass Child's result unchecked and a missing field counts
// as empty.
u32 EditLength(u32 edit) {
    u32 length = 0;
    if (edit) FrameSendMsg(edit, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&length));
    return length;
}

// A missing edit yields an empty string. size must be at least 1, since the last unit is always
// written.
void EditText(u32 edit, char16_t* out, u32 size) {
    out[0] = 0;
    if (edit) FrameSendMsg(edit, CTL_EDIT_GET_TEXT, size, reinterpret_cast<uptr>(out));
    out[size - 1] = 0;
}

void SetEditText(u32 edit, const char16_t* text) {
    if (edit) FrameSendMsg(edit, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
}

bool Given(const char16_t* text) {
    return text && text[0];
}

// ---- The page ------------------------------------------------------------------------------------

u32 Completeness(u32 page) {
    // The security code does not count: an account of 5 characters and a password of 8 give 1 with
    // the code left empty.
    return EditLength(Child(page, ACT_LOGIN_CHILD_ACCOUNT)) != 0 &&
                   EditLength(Child(page, ACT_LOGIN_CHILD_PASSWORD)) != 0
               ? 1
               : 0;
}

// Sent after each edit even when the value has not changed, so the receiver must accept repeats.
void ReportCompleteness(u32 page) {
    FrameNotifyParent(page, ACT_LOGIN_NOTIFY_COMPLETE, Completeness(page), 0);
}

void Focus(u32 page, u32 id) {
    if (const u32 f = Child(page, id)) FrameSetFocus(f);
}

bool Enabled(u32 page, u32 id) {
    const u32 f = Child(page, id);
    return f && FrameIsEnabled(f);
}

// The password is the fallback in all other cases, including an account that is empty but disabled
// and a password that already holds text.
void FocusFirstEmpty(u32 page) {
    const u32 account = Child(page, ACT_LOGIN_CHILD_ACCOUNT);
    Focus(page, EditLength(account) == 0 && Enabled(page, ACT_LOGIN_CHILD_ACCOUNT)
                    ? ACT_LOGIN_CHILD_ACCOUNT
                    : ACT_LOGIN_CHILD_PASSWORD);
}

// The structure is zeroed first, so a field that does not exist leaves an empty string behind.
void FillCredentials(u32 page, ActLoginCredentials* c) {
    ASSERT(c);
    std::memset(c, 0, sizeof *c);
    // Asked with ACT_ACCOUNT_GET_FULL rather than the plain text message, so that the shown suffix
    // is part of the name.
    if (const u32 account = Child(page, ACT_LOGIN_CHILD_ACCOUNT))
        FrameSendMsg(account, ACT_ACCOUNT_GET_FULL, ACT_LOGIN_ACCOUNT_CHARS,
                     reinterpret_cast<uptr>(c->account));
    c->account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
    // Only the length of the whole typed password leaves here; the text kept is cut.
    char16_t typed[ACT_LOGIN_PASSWORD_FIELD_MAX];
    EditText(Child(page, ACT_LOGIN_CHILD_PASSWORD), typed, ACT_LOGIN_PASSWORD_FIELD_MAX);
    GcSetLoginFlags(StrLen(typed));
    StrCopy(c->password, typed, ACT_LOGIN_PASSWORD_CHARS);
    std::memset(typed, 0, sizeof typed);
    EditText(Child(page, ACT_LOGIN_CHILD_SECURITY), c->securityCode, ACT_LOGIN_SECURITY_CHARS);
    c->portal = ParamGetFlag(PARAM_NEWAUTH);
}

// Tab cycles from account to password to security and back, passing over a disabled account or
// security field. With only the account disabled the focus alternates between the other two; with
// both disabled it stays on the password.
void Navigate(u32 page, u32 from) {
    switch (from) {
        case ACT_LOGIN_CHILD_ACCOUNT:
            Focus(page, ACT_LOGIN_CHILD_PASSWORD);
            break;
        case ACT_LOGIN_CHILD_PASSWORD:
            if (Enabled(page, ACT_LOGIN_CHILD_SECURITY))
                Focus(page, ACT_LOGIN_CHILD_SECURITY);
            else if (Enabled(page, ACT_LOGIN_CHILD_ACCOUNT))
                Focus(page, ACT_LOGIN_CHILD_ACCOUNT);
            break;
        case ACT_LOGIN_CHILD_SECURITY:
            Focus(page, Enabled(page, ACT_LOGIN_CHILD_ACCOUNT) ? ACT_LOGIN_CHILD_ACCOUNT
                                                               : ACT_LOGIN_CHILD_PASSWORD);
            break;
        default:
            break;
    }
}

void OnPageNotify(u32 page, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_LOGIN_CHILD_ACCOUNT:
        case ACT_LOGIN_CHILD_PASSWORD:
        case ACT_LOGIN_CHILD_SECURITY:
            if (n->code == CTL_EDIT_NOTIFY_TAB)
                Navigate(page, n->childId);
            else if (n->code == CTL_EDIT_NOTIFY_CHANGED)
                ReportCompleteness(page);
            break;
        case ACT_LOGIN_CHILD_REMEMBER:
            // Kept at once, before any login.
            if (n->code == CTL_NOTIFY_SECOND)
                PrSetFlag(PREF_REMEMBER, 1);
            else if (n->code == CTL_NOTIFY_THIRD)
                PrSetFlag(PREF_REMEMBER, 0);
            break;
        case ACT_LOGIN_CHILD_TXT_SECURITY_DESC:
            // Links carrying another value are ignored.
            if (n->code == CTL_TEXTML_NOTIFY_LINK && n->arg == SECURITY_LINK_VALUE)
                UiOpenWebLink(LINK_SECURITY);
            break;
        default:
            break;
    }
}

// Disabling covers all three fields, but enabling looks at the style again, so an account or
// security field locked by style stays locked through a disable and enable cycle.
void OnPageEnabled(u32 page, u32 style, bool enabled) {
    const u32 account = Child(page, ACT_LOGIN_CHILD_ACCOUNT);
    const u32 password = Child(page, ACT_LOGIN_CHILD_PASSWORD);
    const u32 security = Child(page, ACT_LOGIN_CHILD_SECURITY);
    if (!enabled) {
        for (const u32 f : {account, password, security})
            if (f) FrameEnable(f, 0);
        return;
    }
    if (account) FrameEnable(account, (style & ACT_LOGIN_STYLE_ACCOUNT_GIVEN) ? 0 : 1);
    if (password) FrameEnable(password, 1);
    if (security) FrameEnable(security, (style & ACT_LOGIN_STYLE_NO_SECURITY) ? 0 : 1);
    // Done after the fields are enabled, so that the one chosen can take the focus: an account
    // length of 0 picks the account, anything else the password.
    Focus(page, EditLength(account) != 0 ? ACT_LOGIN_CHILD_PASSWORD : ACT_LOGIN_CHILD_ACCOUNT);
}

u32 Label(u32 page, u32 id, u32 textId, const char16_t* name) {
    const u32 f =
        FrameCreate(page, LABEL_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(textId)), name);
    FrameSetTextStyle(f, LABEL_TEXT_STYLE);
    return f;
}

// The defaults are read only while the page is being built; the page stores no pointer to them.
void CreatePage(u32 page, u32 style, const ActLoginDefaults* defaults) {
    ASSERT(defaults);
    FrameSetMouseFlags(page, 0, 0xFFFFFFFFu);
    Label(page, ACT_LOGIN_CHILD_TXT_ACCOUNT, TEXT_ACCOUNT, u"TxtAccount");
    const u32 account =
        FrameCreate(page, 0, ACT_LOGIN_CHILD_ACCOUNT, ActCtlLoginAccountEditProc, 0, u"EditAccount");
    if (style & ACT_LOGIN_STYLE_ACCOUNT_GIVEN) FrameEnable(account, 0);
    // This passes through the account field's own CTL_EDIT_SET_TEXT handler, which picks the
    // suffix for the new text, so a default with an '@' in it shows none.
    if (Given(defaults->account)) SetEditText(account, defaults->account);
    // With this style bit the toggle does not exist at all. Otherwise it starts from the same
    // preference that OnPageNotify writes.
    if (!(style & ACT_LOGIN_STYLE_NO_REMEMBER)) {
        const u32 remember = FrameCreate(page, REMEMBER_STYLE, ACT_LOGIN_CHILD_REMEMBER, UiCtlBtnProc,
                                         reinterpret_cast<uptr>(TextMake(TEXT_REMEMBER)), u"BtnRemember");
        CtlBtnSetChecked(remember, PrGetFlag(PREF_REMEMBER) != 0 ? 1 : 0);
    }
    Label(page, ACT_LOGIN_CHILD_TXT_PASSWORD, TEXT_PASSWORD, u"TxtPassword");
    const u32 password =
        FrameCreate(page, PASSWORD_STYLE, ACT_LOGIN_CHILD_PASSWORD, UiCtlEditProc, 0, u"EditPassword");
    FrameSendMsg(password, CTL_EDIT_SET_MAX_LENGTH, ACT_LOGIN_PASSWORD_FIELD_MAX, 0);
    Label(page, ACT_LOGIN_CHILD_TXT_SECURITY_TITLE, TEXT_SECURITY_TITLE, u"TxtSecurityTitle");
    const u32 desc = FrameCreate(page, LABEL_STYLE, ACT_LOGIN_CHILD_TXT_SECURITY_DESC, CtlTextMlProc,
                                 reinterpret_cast<uptr>(TextMake(TEXT_SECURITY_DESC)), u"TxtSecurityDesc");
    FrameSetTextStyle(desc, 0);
    const u32 security =
        FrameCreate(page, SECURITY_STYLE, ACT_LOGIN_CHILD_SECURITY, UiCtlEditProc, 0, u"EditSecurity");
    FrameSendMsg(security, CTL_EDIT_SET_MAX_LENGTH, ACT_LOGIN_SECURITY_CHARS, 0);
    // OnPageEnabled applies the same rule, so the two must be changed together.
    if (style & ACT_LOGIN_STYLE_NO_SECURITY) FrameEnable(security, 0);
    if (Given(defaults->securityCode)) SetEditText(security, defaults->securityCode);
    Focus(page, Given(defaults->account) ? ACT_LOGIN_CHILD_PASSWORD : ACT_LOGIN_CHILD_ACCOUNT);
    FrameApplyForm(page, u"ActCtlLogin");
}

// ---- The account field ---------------------------------------------------------------------------

struct AccountField {
    // Is 3 at creation and 0 to 2 once a territory is set. In ActLoginSuffixKind 1 and 2 override
    // language and region, while 0 and 3 leave the choice to them.
    u32 choice;
};

// Relies on the message carrying an instance slot. The result is null once destruction has zeroed
// the slot, so callers test or assert it.
AccountField* FieldOf(const FrameMsg* msg) {
    return reinterpret_cast<AccountField*>(*msg->instance);
}

bool HasAt(const char16_t* text) {
    for (; *text; ++text)
        if (*text == u'@') return true;
    return false;
}

// Changes A to Z only, by adding 32 (65 becomes 97); other characters, accented capitals included,
// pass unchanged.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Codes are made anew for the whole text, because an insertion in the middle shifts all that
// follow. They live on this function's stack and are good only during the FrameSendMsg call.
void MarkBadCharacters(u32 field) {
    char16_t text[ACT_LOGIN_ACCOUNT_CHARS];
    EditText(field, text, ACT_LOGIN_ACCOUNT_CHARS);
    u32 codes[ACT_LOGIN_ACCOUNT_CHARS];
    const u32 count = ActLoginMarkBadCharacters(text, codes, ACT_LOGIN_ACCOUNT_CHARS);
    const CtlEditCharAttrs attrs = {count, codes};
    FrameSendMsg(field, CTL_EDIT_SET_CHAR_ATTRS, reinterpret_cast<uptr>(&attrs), 0);
}

// A failed query gives -1, which matches no region in ActLoginSuffixKind and so selects no suffix.
i32 ClientRegion() {
    i32 code = -1;
    if (GcGetAuthGreeting(&code) != 0) return -1;
    return code;
}

// Creates, relabels or destroys the label so that it exists only while the kind is not 0. Its
// position is left to PlaceSuffix at the next layout.
void UpdateSuffix(u32 field, u32 choice, bool force) {
    char16_t typed[ACT_LOGIN_ACCOUNT_CHARS];
    EditText(field, typed, ACT_LOGIN_ACCOUNT_CHARS);
    const u32 kind = ActLoginSuffixKind(typed, choice, TextGetLanguage(), ClientRegion());
    u32 label = Child(field, ACT_ACCOUNT_CHILD_SUFFIX);
    if (kind == 0) {
        // The label has to be gone, not just blank or hidden: FullAccount appends the text of any
        // label it finds, which would put a second domain after a typed '@'.
        if (label) FrameDestroy(label);
        return;
    }
    if (!label) {
        label = FrameCreate(field, SUFFIX_STYLE, ACT_ACCOUNT_CHILD_SUFFIX, CtlTextProc, 0, nullptr);
        const u32 color = SUFFIX_COLOR;
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
        FrameSetUserData(label, SUFFIX_NO_KIND);
    }
    // The user word holds the kind now shown, so typing that leaves it at 5, say, does not set the
    // text again. force skips this shortcut.
    if (FrameGetUserData(label) == kind && !force) return;
    char16_t suffix[SUFFIX_CHARS];
    ActLoginSuffixText(kind, suffix, SUFFIX_CHARS);
    CtlTextSetLiteral(label, suffix);
    FrameSetUserData(label, kind);
}

// Puts the label just behind the typed text: text 80 wide gives x = 80 + 4 = 84, and empty text,
// which is not measured, gives x = 4. The label gets its own measured width and the full content
// height.
void PlaceSuffix(u32 field, const FrameLayoutMsg* l) {
    const u32 label = Child(field, ACT_ACCOUNT_CHILD_SUFFIX);
    if (!label) return;
    char16_t typed[ACT_LOGIN_ACCOUNT_CHARS];
    EditText(field, typed, ACT_LOGIN_ACCOUNT_CHARS);
    float typedSize[2] = {0, 0};
    const FrameRect all = {0, 0, l->contentWidth, l->contentHeight};
    if (typed[0]) FrameMeasureText(typedSize, field, typed, -1, &all, 0, -1, 0, nullptr);
    float labelSize[2] = {0, 0};
    const float offered[2] = {l->contentWidth, l->contentHeight};
    FrameCalcSize(labelSize, label, offered);
    const float pos[2] = {typedSize[0] + SUFFIX_GAP, 0};
    const float size[2] = {labelSize[0], l->contentHeight};
    FrameSetRect(label, pos, size);
}

// Typed text and the shown suffix, within `size` characters.
void FullAccount(u32 field, char16_t* out, u32 size) {
    if (!out || size == 0) return;
    EditText(field, out, size);
    const u32 label = Child(field, ACT_ACCOUNT_CHILD_SUFFIX);
    // Without a label the typed text is already the whole name.
    if (!label) return;
    Array<char16_t> shown;
    CtlTextGetDisplayText(label, &shown);
    u32 at = StrLen(out);
    // The bound keeps one unit for the terminator: with size 8, 3 typed characters and a suffix of
    // 6, only 4 suffix characters fit and the zero lands at index 7.
    for (u32 i = 0; i < shown.Count() && shown[i] && at + 1 < size; ++i) out[at++] = shown[i];
    out[at] = 0;
}

}  // namespace

// Fills codes in parallel with text, 0 for an allowed character and 1 for a bad one, and returns
// how many were filled; a bad second character out of three gives 0, 1, 0. Capitals are judged by
// their lower-case form. The text must be terminated, and whatever lies beyond room characters is
// left out.
u32 ActLoginMarkBadCharacters(const char16_t* text, u32* codes, u32 room) {
    u32 count = 0;
    for (; text[count] && count < room; ++count)
        codes[count] = GmNameEmailCharAllowed(AsciiLower(text[count]), GM_EMAIL_EXTRA_CHARS) ? 0 : ATTR_BAD;
    return count;
}

// The order of the tests is the precedence: a typed '@', the territory, the language, then the
// region. Choice 2 gives 6 in any language. Choice 0 with language 0 and region 3 gives 3, the
// same kind as language 6, while region 2 gives 0. A null typed counts as text without an '@'.
u32 ActLoginSuffixKind(const char16_t* typed, u32 choice, u32 language, i32 region) {
    if (typed && HasAt(typed)) return 0;
    if (choice == 2) return 6;
    if (choice == 1) return 5;
    if (language == 1) return 1;
    if (language == 6) return 3;
    if (language == 8) return 4;
    if (region == 1 || region == 3 || region == 4) return u32(region);
    return 0;
}

// Reads the domain from a numbered setting, account.suffix.5 for kind 5, and cuts it to size - 1
// characters. Kind 0 gives an empty string.
void ActLoginSuffixText(u32 kind, char16_t* out, u32 size) {
    ASSERT(out && size);
    out[0] = 0;
    if (kind == 0) return;
    // Large enough for any kind: 15 characters of prefix, up to 10 digits and the terminator make
    // 26.
    char name[32];
    std::snprintf(name, sizeof name, "account.suffix.%u", kind);
    const char* value = SettingGet(name);
    // The settings hold ASCII domains; anything else is not a usable suffix character.
    u32 i = 0;
    for (; value[i] && i + 1 < size; ++i) {
        // Without the cast, a byte above 0x7F would be negative where char is signed and would
        // pass the range test below.
        const u8 c = u8(value[i]);
        out[i] = c < 0x80 ? char16_t(c) : u'?';
    }
    out[i] = 0;
}

u32 ActCtlLoginAccountEditProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 field = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            // The skinned edit does the editing itself; this procedure adds the marking and the
            // suffix on top.
            q->base = UiCtlEditProc;
            *q->style |= ACCOUNT_FIELD_STYLE;
            break;
        }
        case FRAME_MSG_CREATE: {
            // The base edit has to exist before its length limit is set and its text is read, so
            // the default procedure runs first.
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* f = ::new (MEM_ALLOC(sizeof(AccountField), 0)) AccountField{TERRITORY_AT_CREATION};
            *msg->instance = reinterpret_cast<uptr>(f);
            FrameSendMsg(field, CTL_EDIT_SET_MAX_LENGTH, ACT_LOGIN_ACCOUNT_CHARS, 0);
            // With nothing typed yet, the label already appears here if the language or region
            // selects a suffix.
            UpdateSuffix(field, f->choice, false);
            FrameSubscribe(field, FRAME_MSG_FONT_SET_CHANGED);
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (AccountField* f = FieldOf(msg)) {
                MemFree(f);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Reacts only to the field's own change notification, which is not swallowed: it goes
            // on to the default procedure afterwards.
            if (n->frameId == field && n->code == CTL_EDIT_NOTIFY_CHANGED && FieldOf(msg)) {
                MarkBadCharacters(field);
                UpdateSuffix(field, FieldOf(msg)->choice, false);
                // The label's position depends on the width of the typed text, so a new layout is
                // needed even when the kind stays the same.
                FrameInvalidateLayout(field);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            // The base lays itself out first, so the rectangle set by PlaceSuffix is the final one
            // for the label.
            const u32 result = FrameDefaultProc(msg, value, out);
            PlaceSuffix(field, reinterpret_cast<const FrameLayoutMsg*>(value));
            return result;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            if (FieldOf(msg)) UpdateSuffix(field, FieldOf(msg)->choice, false);
            break;
        case CTL_EDIT_SET_TEXT: {
            // The new text must be stored first, because UpdateSuffix reads it back from the
            // field.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (FieldOf(msg)) {
                UpdateSuffix(field, FieldOf(msg)->choice, false);
                FrameInvalidateLayout(field);
            }
            return result;
        }
        case ACT_ACCOUNT_GET_FULL:
            // The buffer comes in out and its size in characters in value.
            FullAccount(field, reinterpret_cast<char16_t*>(out), u32(value));
            return 0;
        case ACT_ACCOUNT_SET_TERRITORY: {
            ASSERT(value <= TERRITORY_LAST);
            AccountField* f = FieldOf(msg);
            ASSERT(f);
            f->choice = u32(value);
            // Forced, so the text is read from the settings again even when the kind does not
            // change, as when choice goes from 3 to 0.
            UpdateSuffix(field, f->choice, true);
            FrameInvalidateLayout(field);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActCtlLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 page = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // value points at the creation parameter, which is itself the pointer to the defaults,
            // hence the double indirection.
            CreatePage(page, msg->style, *reinterpret_cast<const ActLoginDefaults* const*>(value));
            return result;
        }
        case FRAME_MSG_ENABLED:
            OnPageEnabled(page, msg->style, value != 0);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnPageNotify(page, reinterpret_cast<const FrameNotify*>(value));
            break;
        case ACT_LOGIN_FILL:
            // The structure to fill comes in value here, not in out.
            FillCredentials(page, reinterpret_cast<ActLoginCredentials*>(value));
            return 0;
        case ACT_LOGIN_CLEAR_ALL:
            SetEditText(Child(page, ACT_LOGIN_CHILD_PASSWORD), u"");
            SetEditText(Child(page, ACT_LOGIN_CHILD_ACCOUNT), u"");
            Focus(page, ACT_LOGIN_CHILD_ACCOUNT);
            // Comes after both fields are cleared, so the parent is told 0.
            ReportCompleteness(page);
            return 0;
        case ACT_LOGIN_CLEAR_PASSWORD:
            SetEditText(Child(page, ACT_LOGIN_CHILD_PASSWORD), u"");
            ReportCompleteness(page);
            return 0;
        case ACT_LOGIN_GET_COMPLETE:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = Completeness(page);
            return 0;
        case ACT_LOGIN_FOCUS_ACCOUNT:
            Focus(page, ACT_LOGIN_CHILD_ACCOUNT);
            return 0;
        case ACT_LOGIN_FOCUS_FIRST_EMPTY:
            FocusFirstEmpty(page);
            return 0;
        case ACT_LOGIN_SET_TERRITORY:
            // The value is passed on unchecked; the account field asserts its range.
            if (const u32 account = Child(page, ACT_LOGIN_CHILD_ACCOUNT))
                FrameSendMsg(account, ACT_ACCOUNT_SET_TERRITORY, value, 0);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns 0 when the host has no page control. current starts at -1 and keeps that value if the
// control does not answer, which selects page 0.
u32 ActCtlLoginGetPage(u32 host) {
    const u32 pages = Child(host, 0);
    if (!pages) return 0;
    i32 current = -1;
    FrameSendMsg(pages, CTL_PAGE_GET_CURRENT, 0, reinterpret_cast<uptr>(&current));
    return CtlPageGetPage(pages, current < 0 ? i32(PAGE_ID) : current);
}

u32 ActCtlLoginHostProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 host = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // Passed on exactly as received; the page reads it as its defaults when it is created.
            const uptr defaults = *reinterpret_cast<const uptr*>(value);
            const u32 pages = FrameCreate(host, PAGE_CONTROL_STYLE, 0, UiCtlPageProc, 0, nullptr);
            // The mask lets through only the style bits meant for the page, which the page later
            // consults in OnPageEnabled.
            const u32 page = CtlPageAdd(pages, TextMake(TEXT_TAB), msg->style & ACT_LOGIN_PAGE_STYLE_MASK,
                                        PAGE_ID, ActCtlLoginProc, defaults);
            // The page control hides each page it adds before showing the current one, which takes
            // the focus the page gave at creation: it is given again by the same rule.
            if (page) FrameSendMsg(page, ACT_LOGIN_FOCUS_FIRST_EMPTY, 0, 0);
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (const u32 pages = Child(host, 0)) {
                const float pos[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
                FrameSetRect(pages, pos, size);
            }
            break;
        }
        case FRAME_MSG_MEASURE:
            // The host has no size of its own: it takes that of the page control.
            FrameMeasureAsChild0(msg, value);
            return 0;
        case FRAME_MSG_ENABLED:
            // The fields follow the host, which is what the dialogs enable and disable.
            if (const u32 page = ActCtlLoginGetPage(host)) FrameEnable(page, value != 0 ? 1 : 0);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->childId != 0) break;
            if (n->code == CTL_PAGE_NOTIFY_SELECTED) {
                const u32 page = CtlPageGetPage(n->frameId, i32(n->arg));
                if (!page) break;
                // A newly selected page starts with an empty password. The parent is then told
                // that page's state, since the last value it heard may have come from another
                // page.
                FrameSendMsg(page, ACT_LOGIN_CLEAR_PASSWORD, 0, 0);
                u32 complete = 0;
                FrameSendMsg(page, ACT_LOGIN_GET_COMPLETE, 0, reinterpret_cast<uptr>(&complete));
                FrameNotifyParent(host, ACT_LOGIN_NOTIFY_COMPLETE, complete, 0);
            } else if (n->code == CTL_PAGE_NOTIFY_PAGE) {
                const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->arg);
                // Codes up to FRAME_NOTIFY_CLICKED are dropped here; higher ones from a page are
                // repeated to the host's parent as if the host had sent them.
                if (notice && notice->code > FRAME_NOTIFY_CLICKED)
                    FrameNotifyParent(host, notice->code, notice->arg, 0);
            }
            break;
        }
        default:
            // Relies on the login messages forming one unbroken range of codes; a new one numbered
            // outside it would not reach the page. Without a page the answer is 0 and out stays
            // untouched.
            if (msg->code >= ACT_LOGIN_FILL && msg->code <= ACT_LOGIN_SET_TERRITORY) {
                const u32 page = ActCtlLoginGetPage(host);
                return page ? FrameSendMsg(page, msg->code, value, out) : 0;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
