// The address page of account creation: the holder's name and postal address with a country list.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstItem.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the address page and reports to its parent whether the form is complete. Each edit change
// or country choice goes through OnChild to Check, which reads the child controls again, sets the
// status image and sends CTL_NOTIFY_MAIN or CTL_NOTIFY_SECOND. The typed text stays in the
// controls until ACT_PAGE_GET_RECORD has FillRecord copy it into the caller's record. The status
// image list is shared by the pages of this procedure, so registration has to come before the
// first creation.
constexpr u32 LABEL_TEXT_STYLE = 8;
constexpr u32 ERROR_STYLE = 2048;
constexpr u32 IMAGE_STYLE = 768;
constexpr u32 BORDER_FLAGS = UI_CTL_BG_PLAIN_10;
constexpr u32 PICTURE = ACT_PICTURE_SECOND | ACT_PICTURE_ROW1;
constexpr u32 TEXT_EXPLAIN = 44;
constexpr u32 TEXT_ERROR = 43;
constexpr u32 TEXT_NO_COUNTRY = 79;
constexpr float POPUP_HEIGHT = 160;
// Stands for "no country" wherever a code is compared: CodeOf returns it for the no-country entry
// and for a country without a code, and Complete refuses it.
constexpr const char16_t* NO_COUNTRY_CODE = u"__";
// Listed first, in this order, after the "no country" entry.
constexpr const char16_t* PREFERRED[] = {u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
constexpr u32 PREFERRED_COUNT = sizeof PREFERRED / sizeof PREFERRED[0];
constexpr UiSkinListSpec STATUS = {UI_ART_ACCOUNT_STATUS, {32, 32}, {64, 64}, 4, {0, 7, 18}};
// Filled on registration and closed on unregistration; Create reads its list handle for the status
// image.
UiSkinList g_status = {};

// One row makes a label and its edit. Label ids share the page's child id space with the edits,
// EXPLAIN_CHILD and COUNTRY_LABEL, so a new id must differ from all of these.
struct Field {
    u32 labelId;
    u32 labelText;
    const char16_t* labelName;
    u32 editId;
    const char16_t* editName;
    // Limit given to the edit, built from the same constant that FillRecord uses as the size of
    // the matching record buffer.
    u32 maximum;
};
constexpr Field FIELDS[] = {
    {0, 45, u"NameFirstText", ACT_ADDRESS_CHILD_FIRST_NAME, u"NameFirstEdit", ACT_ADDRESS_NAME_CHARS},
    {2, 46, u"NameLastText", ACT_ADDRESS_CHILD_LAST_NAME, u"NameLastEdit", ACT_ADDRESS_NAME_CHARS},
    {5, 47, u"Address1Text", ACT_ADDRESS_CHILD_LINE1, u"Address1Edit", ACT_ADDRESS_LINE_CHARS},
    {7, 48, u"Address2Text", ACT_ADDRESS_CHILD_LINE2, u"Address2Edit", ACT_ADDRESS_LINE_CHARS},
    {9, 49, u"CityText", ACT_ADDRESS_CHILD_CITY, u"CityEdit", ACT_ADDRESS_CITY_CHARS},
    {11, 50, u"PostalText", ACT_ADDRESS_CHILD_POSTAL, u"PostalEdit", ACT_ADDRESS_POSTAL_CHARS},
};
constexpr u32 COUNTRY_LABEL = 13;
constexpr u32 COUNTRY_LABEL_TEXT = 51;
constexpr u32 EXPLAIN_CHILD = 4;

struct Page {
    // Set by OnChild just before it calls Check, and cleared by any other notice that reaches
    // OnChild.
    bool changed = false;
};

Page* Of(const FrameMsg* msg) {
    return reinterpret_cast<Page*>(*msg->instance);
}

// Never returns null, so callers can hand the result straight to StrCmp.
const char16_t* CodeOf(u32 value) {
    if (value == ACT_ADDRESS_NO_COUNTRY) return NO_COUNTRY_CODE;
    const char16_t* code = ConstCountryGetCode(value);
    return code ? code : NO_COUNTRY_CODE;
}

// Sort position of an entry: 0 for no country, 1 to 7 for the preferred codes in table order, 8
// for the rest. "CA" gives 1 and "US" gives 7; a country without a code compares as "__", matches
// nothing and gets 8.
u32 Rank(u32 value) {
    if (value == ACT_ADDRESS_NO_COUNTRY) return 0;
    const char16_t* code = CodeOf(value);
    for (u32 i = 0; i < PREFERRED_COUNT; ++i)
        if (StrCmp(code, PREFERRED[i]) == 0) return i + 1;
    return PREFERRED_COUNT + 1;
}

// A missing edit counts as empty, which makes Complete fail instead of passing unnoticed.
u32 EditLength(u32 page, u32 id) {
    u32 length = 0;
    if (const u32 edit = FrameGetChild(page, id)) FrameSendMsg(edit, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&length));
    return length;
}

// The size must be at least 1. The text is emptied first so that a missing edit yields an empty
// string, and the last element is set to zero so that the buffer ends inside its bounds.
void EditText(u32 page, u32 id, char16_t* out, u32 size) {
    out[0] = 0;
    if (const u32 edit = FrameGetChild(page, id)) FrameSendMsg(edit, CTL_EDIT_GET_TEXT, size, reinterpret_cast<uptr>(out));
    out[size - 1] = 0;
}

// Returns the list position, or -1 when there is no list or it reports no selection.
i32 Selection(u32 page) {
    i32 selected = -1;
    if (const u32 list = FrameGetChild(page, ACT_ADDRESS_CHILD_COUNTRY))
        FrameSendMsg(list, CTL_DROPLIST_GET_SELECTION, reinterpret_cast<uptr>(&selected), 0);
    return selected;
}

// Translates the list position into the value stored with the entry. The two differ because the
// list is sorted: position 1 is not country 1. The value is preset to no country, which stands if
// the list does not fill it in.
u32 SelectedValue(u32 page) {
    const i32 selected = Selection(page);
    if (selected < 0) return ACT_ADDRESS_NO_COUNTRY;
    CtlDropListValueInfo info = {selected, ACT_ADDRESS_NO_COUNTRY};
    FrameSendMsg(FrameGetChild(page, ACT_ADDRESS_CHILD_COUNTRY), CTL_DROPLIST_GET_ITEM_VALUE,
                 reinterpret_cast<uptr>(&info), 0);
    return info.value;
}

// First name, last name, city and postal code must each hold text, while one of the two address
// lines is enough. Only lengths are tested, so a single blank passes.
bool Complete(u32 page) {
    for (u32 id : {ACT_ADDRESS_CHILD_FIRST_NAME, ACT_ADDRESS_CHILD_LAST_NAME, ACT_ADDRESS_CHILD_CITY,
                   ACT_ADDRESS_CHILD_POSTAL})
        if (EditLength(page, id) == 0) return false;
    if (EditLength(page, ACT_ADDRESS_CHILD_LINE1) == 0 && EditLength(page, ACT_ADDRESS_CHILD_LINE2) == 0) return false;
    return StrCmp(CodeOf(SelectedValue(page)), NO_COUNTRY_CODE, 2) != 0;
}

// The image shows completeness alone; the notice to the parent also needs the change mark.
// CTL_NOTIFY_SECOND makes the creation frame take its forward link away again, so a field emptied
// later blocks the way on.
void Check(u32 page, const Page* p) {
    const bool complete = Complete(page);
    if (const u32 image = FrameGetChild(page, ACT_ADDRESS_CHILD_IMAGE))
        FrameSendMsg(image, CTL_IMAGELIST_SET_CELL, u32(complete ? ACT_STATUS_HOLDS : ACT_STATUS_FAILS), 0);
    FrameNotifyParent(page, complete && p->changed ? CTL_NOTIFY_MAIN : CTL_NOTIFY_SECOND, 0, 0);
}

// The selection by position 0 relies on the sort: the no-country entry has rank 0 and comes before
// every country. A new page therefore starts incomplete until the player picks one.
void FillCountries(u32 list) {
    FrameSendMsg(list, CTL_DROPLIST_SET_SORT_PROC, reinterpret_cast<uptr>(&ActCrAddressCountrySort), 0);
    CtlDropListAddItem(list, TextMake(TEXT_NO_COUNTRY), ACT_ADDRESS_NO_COUNTRY);
    for (u32 i = 0; i < CONST_COUNTRY_COUNT; ++i) CtlDropListAddItem(list, ConstCountryGetName(i), i);
    FrameSendMsg(list, CTL_DROPLIST_SELECT, 0, 0);
}

void Create(u32 page) {
    const u32 explain = FrameCreate(page, 0, EXPLAIN_CHILD, CtlTextProc, reinterpret_cast<uptr>(TextMake(TEXT_EXPLAIN)),
                                    u"AddressExplainText");
    FrameSetTextStyle(explain, LABEL_TEXT_STYLE);
    const u32 border = FrameCreate(page, 0, ACT_ADDRESS_CHILD_BORDER, UiCtlBackgroundProc, 0, u"Border");
    FrameSetHandlerFlags(border, UiCtlBackgroundProc, BORDER_FLAGS, 0);
    FrameSetMouseFlags(border, 0, 0xFFFFFFFFu);
    FrameSetLayer(border, -1);
    for (const Field& f : FIELDS) {
        FrameCreate(page, 0, f.labelId, CtlTextProc, reinterpret_cast<uptr>(TextMake(f.labelText)), f.labelName);
        const u32 edit = FrameCreate(page, 0, f.editId, UiCtlEditProc, 0, f.editName);
        FrameSendMsg(edit, CTL_EDIT_SET_MAX_LENGTH, f.maximum, 0);
    }
    FrameCreate(page, 0, COUNTRY_LABEL, CtlTextProc, reinterpret_cast<uptr>(TextMake(COUNTRY_LABEL_TEXT)),
                u"CountryText");
    const u32 list = FrameCreate(page, 0, ACT_ADDRESS_CHILD_COUNTRY, UiCtlDropListProc, 0, u"CountryDroplist");
    // The message argument is an integer, so the float travels by address.
    FrameSendMsg(list, CTL_DROPLIST_SET_POPUP_HEIGHT, reinterpret_cast<uptr>(&POPUP_HEIGHT), 0);
    const u32 error = FrameCreate(page, ERROR_STYLE, ACT_ADDRESS_CHILD_ERROR, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_ERROR)), u"ErrorAddress");
    // A click on the notice leads to the first field.
    FrameSetMouseFlags(error, FRAME_MOUSE_LEFT, 0);
    // Starts as failing, which agrees with the empty fields of a new page; Check changes the cell
    // later.
    CtlImageListCell cell = {g_status.list, ACT_STATUS_FAILS};
    FrameCreate(page, IMAGE_STYLE, ACT_ADDRESS_CHILD_IMAGE, CtlImageListProc, reinterpret_cast<uptr>(&cell),
                u"ErrorAddressImg");
    FrameApplyForm(page, u"ActCrAddress");
    FramePushHandler(page, CtlDefGroupProc, 0);
    FramePushHandler(page, ActPagePictureProc, PICTURE);
    FillCountries(list);
}

// The caller owns the record and must pass one. Nothing is checked for completeness here, so the
// texts are whatever the controls hold at this moment.
void FillRecord(u32 page, ActCrAddressRecord* r) {
    ASSERT_MSG(r, "ActCrAddress: no record to fill");
    EditText(page, ACT_ADDRESS_CHILD_FIRST_NAME, r->firstName, ACT_ADDRESS_NAME_CHARS);
    EditText(page, ACT_ADDRESS_CHILD_LAST_NAME, r->lastName, ACT_ADDRESS_NAME_CHARS);
    EditText(page, ACT_ADDRESS_CHILD_LINE1, r->line1, ACT_ADDRESS_LINE_CHARS);
    EditText(page, ACT_ADDRESS_CHILD_LINE2, r->line2, ACT_ADDRESS_LINE_CHARS);
    EditText(page, ACT_ADDRESS_CHILD_POSTAL, r->postal, ACT_ADDRESS_POSTAL_CHARS);
    EditText(page, ACT_ADDRESS_CHILD_CITY, r->city, ACT_ADDRESS_CITY_CHARS);
    const i32 selected = Selection(page);
    // The position is cast to u32 below, where -1 would turn into 4294967295. FillCountries
    // selects an entry at creation to meet this condition.
    ASSERT_MSG(selected >= 0, "ActCrAddress: no country entry selected");
    r->country[0] = 0;
    // The record gets the entry's displayed text, not the country number or its two-letter code.
    CtlDropListTextInfo info = {u32(selected), ACT_ADDRESS_COUNTRY_CHARS, r->country};
    FrameSendMsg(FrameGetChild(page, ACT_ADDRESS_CHILD_COUNTRY), CTL_DROPLIST_GET_ITEM_TEXT,
                 reinterpret_cast<uptr>(&info), 0);
    r->country[ACT_ADDRESS_COUNTRY_CHARS - 1] = 0;
}

void OnChild(u32 page, Page* p, const FrameNotify* n) {
    const bool edit = n->childId == ACT_ADDRESS_CHILD_FIRST_NAME || n->childId == ACT_ADDRESS_CHILD_LAST_NAME ||
                      n->childId == ACT_ADDRESS_CHILD_LINE1 || n->childId == ACT_ADDRESS_CHILD_LINE2 ||
                      n->childId == ACT_ADDRESS_CHILD_CITY || n->childId == ACT_ADDRESS_CHILD_POSTAL;
    if ((edit && n->code == CTL_EDIT_NOTIFY_CHANGED) ||
        (n->childId == ACT_ADDRESS_CHILD_COUNTRY && n->code == CTL_DROPLIST_NOTIFY_SELECTED)) {
        p->changed = true;
        Check(page, p);
        return;
    }
    p->changed = false;
    if (n->childId == ACT_ADDRESS_CHILD_ERROR && n->code == FRAME_NOTIFY_CLICKED)
        if (const u32 first = FrameGetChild(page, ACT_ADDRESS_CHILD_FIRST_NAME)) FrameSetFocus(first);
}

}  // namespace

// Returns 1 when a belongs after b, otherwise 0. France against Canada compares ranks 2 and 1 and
// gives 1; two countries of rank 8 are ordered by name without regard to case, a null name
// counting as empty.
u32 ActCrAddressCountrySort(const char16_t* a, u32 valueA, const char16_t* b, u32 valueB) {
    const u32 rankA = Rank(valueA), rankB = Rank(valueB);
    if (rankA != rankB) return rankA > rankB ? 1 : 0;
    // Equal ranks up to 7 mean the same code or the no-country entry, so there is nothing left to
    // order by name.
    if (rankA <= PREFERRED_COUNT) return 0;
    return StrCmpI(a ? a : u"", b ? b : u"") > 0 ? 1 : 0;
}

u32 ActCrAddressProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_status, STATUS, "ActCrAddress", __LINE__);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_status);
            return 0;
        case FRAME_MSG_CREATE:
            *msg->instance = reinterpret_cast<uptr>(new Page());
            // The instance is stored before the children are made, so a notice they send during
            // creation already finds its Page.
            Create(msg->frameId);
            return 0;
        case FRAME_MSG_DESTROY:
            // The cleared instance makes the null test under FRAME_MSG_CHILD_NOTIFY skip notices
            // that arrive after this point.
            delete Of(msg);
            *msg->instance = 0;
            break;
        case ACT_PAGE_GET_RECORD:
            FillRecord(msg->frameId, reinterpret_cast<ActCrAddressRecord*>(value));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (Page* p = Of(msg)) {
                const auto* n = reinterpret_cast<const FrameNotify*>(value);
                // Creation and destruction of children are the frame system's own notices.
                if (n->code >= FRAME_NOTIFY_CLICKED) OnChild(msg->frameId, p, n);
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
