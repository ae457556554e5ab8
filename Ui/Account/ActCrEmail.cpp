// The e-mail and password page of account creation: four rules checked on every keystroke, a status
// image per rule, and the page's verdict to its parent.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the e-mail and password page and judges its four fields together. A changed edit leads to
// Check, which copies the texts out, has ActCrEmailRules turn them into a bit mask, sets one image
// per bit and tells the parent whether all bits are set. The page keeps no state of its own: the
// controls hold the text, and ACT_PAGE_GET_RECORD copies out the address and password. The shared
// image list must be created by registration before a page is made.
constexpr u32 LABEL_TEXT_STYLE = 8;
constexpr u32 RULE_STYLE = 2048;
constexpr u32 IMAGE_STYLE = 768;
constexpr u32 PASSWORD_STYLE = CTL_EDIT_STYLE_PASSWORD;
constexpr u32 BORDER_FLAGS = UI_CTL_BG_PLAIN_10;
constexpr u32 PICTURE = ACT_PICTURE_ROW1;
constexpr u32 TEXT_PASSWORD_RULE = 297;
constexpr UiSkinListSpec STATUS = {UI_ART_ACCOUNT_STATUS, {32, 32}, {64, 64}, 4, {0, 7, 18}};
// Lives from registration to unregistration of the procedure; each status image is created with
// its list handle.
UiSkinList g_status = {};

struct Label {
    u32 id;
    u32 textId;
    const char16_t* name;
};
constexpr Label LABELS[] = {
    {1, 54, u"EmailPolicyText"}, {0, 31429, u"EmailExplain"}, {2, 55, u"EmailText"},
};
struct Field {
    u32 labelId;
    u32 labelText;
    const char16_t* labelName;
    u32 editId;
    const char16_t* editName;
    // Creation style of the edit; the two password rows carry the password style.
    u32 style;
    u32 maximum;
};
// The first row has no label of its own: its null name makes Create skip it, and the label for
// that edit comes from LABELS.
constexpr Field FIELDS[] = {
    {0, 0, nullptr, ACT_CREMAIL_CHILD_ADDRESS, u"EmailEdit", 0, ACT_CREMAIL_CHARS},
    {4, 56, u"EmailVerifyText", ACT_CREMAIL_CHILD_ADDRESS_VERIFY, u"EmailVerifyEdit", 0, ACT_CREMAIL_CHARS},
    {6, 172, u"PasswordText", ACT_CREMAIL_CHILD_PASSWORD, u"PasswordEdit", PASSWORD_STYLE, ACT_PASSWORD_CHARS},
    {8, 57, u"PasswordVerifyText", ACT_CREMAIL_CHILD_PASSWORD_VERIFY, u"PasswordVerifyEdit", PASSWORD_STYLE,
     ACT_PASSWORD_CHARS},
};
// The position in RULES ties everything together: it is the bit number in ActCrEmailRules, the
// offset of the text and image child ids, and the index used when a rule is clicked. Reordering
// the rows means reordering the bits as well.
struct Rule {
    const char16_t* label;
    u32 textId;
    const char16_t* image;
    // Edit that receives the focus when the rule's text is clicked.
    u32 field;
};
constexpr Rule RULES[ACT_CREMAIL_RULES] = {
    {u"ErrorEmail", 52, u"ErrorEmailImg", ACT_CREMAIL_CHILD_ADDRESS},
    {u"ErrorEmailVerify", 129, u"ErrorEmailVerifyImg", ACT_CREMAIL_CHILD_ADDRESS_VERIFY},
    {u"ErrorPassword", TEXT_PASSWORD_RULE, u"ErrorPasswordImg", ACT_CREMAIL_CHILD_PASSWORD},
    {u"ErrorPasswordVerify", 53, u"ErrorPasswordVerifyImg", ACT_CREMAIL_CHILD_PASSWORD_VERIFY},
};
// Four rules give binary 1111, that is 15.
constexpr u32 ALL_RULES = (1u << ACT_CREMAIL_RULES) - 1;

// The writes go through a volatile pointer because the compiler could otherwise drop them as
// stores to memory that is not read again.
void WipeSecret(void* p, size_t n) {
    volatile u8* b = static_cast<volatile u8*>(p);
    while (n--) *b++ = 0;
}

// Needs a size of at least 1. A missing edit leaves an empty string, and the last element is
// always a terminator.
void EditText(u32 page, u32 id, char16_t* out, u32 size) {
    out[0] = 0;
    if (const u32 edit = FrameGetChild(page, id)) FrameSendMsg(edit, CTL_EDIT_GET_TEXT, size, reinterpret_cast<uptr>(out));
    out[size - 1] = 0;
}

// Characters, a surrogate pair counting once.
u32 Characters(const char16_t* text) {
    u32 n = 0;
    // Low surrogates, 0xDC00 to 0xDFFF, are skipped and every other unit counts. The letter "a"
    // followed by the pair 0xD83D 0xDE00 is three units but two characters.
    for (; *text; ++text)
        if (*text < 0xDC00 || *text > 0xDFFF) ++n;
    return n;
}

void Create(u32 page) {
    for (const Label& l : LABELS) {
        const u32 f =
            FrameCreate(page, 0, l.id, CtlTextProc, reinterpret_cast<uptr>(TextMake(l.textId)), l.name);
        if (l.id == 1) FrameSetTextStyle(f, LABEL_TEXT_STYLE);
    }
    const u32 border = FrameCreate(page, 0, ACT_CREMAIL_CHILD_BORDER, UiCtlBackgroundProc, 0, u"Border");
    FrameSetHandlerFlags(border, UiCtlBackgroundProc, BORDER_FLAGS, 0);
    FrameSetMouseFlags(border, 0, 0xFFFFFFFFu);
    FrameSetLayer(border, -1);
    for (const Field& f : FIELDS) {
        if (f.labelName)
            FrameCreate(page, 0, f.labelId, CtlTextProc, reinterpret_cast<uptr>(TextMake(f.labelText)), f.labelName);
        const u32 edit = FrameCreate(page, f.style, f.editId, UiCtlEditProc, 0, f.editName);
        FrameSendMsg(edit, CTL_EDIT_SET_MAX_LENGTH, f.maximum, 0);
    }
    for (u32 i = 0; i < ACT_CREMAIL_RULES; ++i) {
        const Rule& r = RULES[i];
        // The text shows the same constant that ActCrEmailRules tests, so the number the player
        // reads and the one enforced cannot drift apart.
        const TextWord* text = r.textId == TEXT_PASSWORD_RULE
                                   ? TextMakeArgs(r.textId, TEXT_ARG_NUM1, ACT_PASSWORD_LEAST, TEXT_ARG_END)
                                   : TextMake(r.textId);
        const u32 label =
            FrameCreate(page, RULE_STYLE, ACT_CREMAIL_CHILD_FIRST_RULE + i, CtlTextProc, reinterpret_cast<uptr>(text), r.label);
        // A click on the rule leads to its field.
        FrameSetMouseFlags(label, FRAME_MOUSE_LEFT, 0);
        // Every rule starts as failing; the first changed edit replaces this with the real result.
        CtlImageListCell cell = {g_status.list, ACT_STATUS_FAILS};
        FrameCreate(page, IMAGE_STYLE, ACT_CREMAIL_CHILD_FIRST_IMAGE + i, CtlImageListProc, reinterpret_cast<uptr>(&cell),
                    r.image);
    }
    FrameApplyForm(page, u"ActCrEmail");
    FramePushHandler(page, CtlDefGroupProc, 0);
    FramePushHandler(page, ActPagePictureProc, PICTURE);
}

// All four fields are read again whichever one changed, since a new password can also break the
// match with its confirmation. The buffers have the same sizes as the limits set on the edits.
void Check(u32 page) {
    char16_t address[ACT_CREMAIL_CHARS], addressVerify[ACT_CREMAIL_CHARS];
    char16_t password[ACT_PASSWORD_CHARS], passwordVerify[ACT_PASSWORD_CHARS];
    EditText(page, ACT_CREMAIL_CHILD_ADDRESS, address, ACT_CREMAIL_CHARS);
    EditText(page, ACT_CREMAIL_CHILD_ADDRESS_VERIFY, addressVerify, ACT_CREMAIL_CHARS);
    EditText(page, ACT_CREMAIL_CHILD_PASSWORD, password, ACT_PASSWORD_CHARS);
    EditText(page, ACT_CREMAIL_CHILD_PASSWORD_VERIFY, passwordVerify, ACT_PASSWORD_CHARS);
    const u32 rules = ActCrEmailRules(address, addressVerify, password, passwordVerify);
    // The local copies are cleared as soon as the mask is known, before any message or notice goes
    // out.
    WipeSecret(password, sizeof password);
    WipeSecret(passwordVerify, sizeof passwordVerify);
    // A mask of 5, binary 0101, marks images 0 and 2 as holding and images 1 and 3 as failing.
    for (u32 i = 0; i < ACT_CREMAIL_RULES; ++i)
        if (const u32 image = FrameGetChild(page, ACT_CREMAIL_CHILD_FIRST_IMAGE + i))
            FrameSendMsg(image, CTL_IMAGELIST_SET_CELL, u32((rules >> i) & 1) ? ACT_STATUS_HOLDS : ACT_STATUS_FAILS, 0);
    // One failing rule is enough for CTL_NOTIFY_SECOND, on which the creation frame withdraws the
    // ready link.
    FrameNotifyParent(page, rules == ALL_RULES ? CTL_NOTIFY_MAIN : CTL_NOTIFY_SECOND, 0, 0);
}

// Only the first address and password are copied, as the confirmations must equal them once all
// rules hold. The record then contains the password in plain text, and clearing it is the caller's
// job.
void FillRecord(u32 page, ActCrEmailRecord* record) {
    ASSERT_MSG(record, "ActCrEmail: no record to fill");
    EditText(page, ACT_CREMAIL_CHILD_ADDRESS, record->address, ACT_CREMAIL_CHARS);
    EditText(page, ACT_CREMAIL_CHILD_PASSWORD, record->password, ACT_PASSWORD_CHARS);
}

}  // namespace

u32 ActCrEmailRules(const char16_t* address, const char16_t* addressVerify, const char16_t* password,
                    const char16_t* passwordVerify) {
    // Bit i is set when rule i of the table holds. A valid address confirmed wrongly, with a long
    // enough password confirmed correctly, gives 1 + 4 + 8 = 13.
    u32 rules = 0;
    // Addresses do not differ by case (the session lower-cases the one it sends); the confirmation
    // still has to match as typed.
    char16_t lower[ACT_CREMAIL_CHARS + 1], checked[ACT_CREMAIL_CHARS];
    StrCopyLower(lower, address, ACT_CREMAIL_CHARS + 1);
    // Zero from the validation means that the address is accepted.
    if (GmNameValidateEmail(checked, lower, ACT_CREMAIL_CHARS, 0) == 0) rules |= 1u << 0;
    if ((rules & 1) && StrCmp(address, addressVerify) == 0) rules |= 1u << 1;
    if (Characters(password) >= ACT_PASSWORD_LEAST) rules |= 1u << 2;
    // The confirmation depends on the rule before it. Without that test, two equal but too short
    // passwords would show the confirmation as holding.
    if ((rules & 4) && StrCmp(password, passwordVerify) == 0) rules |= 1u << 3;
    return rules;
}

u32 ActCrEmailProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_status, STATUS, "ActCrEmail", __LINE__);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_status);
            return 0;
        case FRAME_MSG_CREATE:
            Create(msg->frameId);
            return 0;
        case ACT_PAGE_GET_RECORD:
            FillRecord(msg->frameId, reinterpret_cast<ActCrEmailRecord*>(value));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The range test has to come before the subtraction below, which turns the child id
            // into an index into RULES.
            if (n->childId >= ACT_CREMAIL_CHILD_FIRST_RULE && n->childId < ACT_CREMAIL_CHILD_FIRST_RULE + ACT_CREMAIL_RULES &&
                n->code == FRAME_NOTIFY_CLICKED) {
                if (const u32 edit = FrameGetChild(msg->frameId, RULES[n->childId - ACT_CREMAIL_CHILD_FIRST_RULE].field))
                    FrameSetFocus(edit);
                return 0;
            }
            const bool edit = n->childId == ACT_CREMAIL_CHILD_ADDRESS || n->childId == ACT_CREMAIL_CHILD_ADDRESS_VERIFY ||
                              n->childId == ACT_CREMAIL_CHILD_PASSWORD || n->childId == ACT_CREMAIL_CHILD_PASSWORD_VERIFY;
            // Only text changes run the check; other notices from the edits go on to the default
            // procedure.
            if (edit && n->code == CTL_EDIT_NOTIFY_CHANGED) {
                Check(msg->frameId);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
