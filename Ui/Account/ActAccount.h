// The account pages: account creation (a start page, the address page, the e-mail and password page
// and the create request), the account editor (a menu of web pages or the account's content) and the
// picture band they share. Both screens are page flows: rows shown by state, one forward link per
// state, and a refresh after every change; rows are hidden, never destroyed, so typed fields survive
// going back and forth.
//
// The page-flow table's links: the forward link is the table's `back` word and going forward is
// UiInterfaceStateGoBack; going back is UiInterfaceStateGoNext.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtl.h"

// ---- Page rows -------------------------------------------------------------------------------------
enum : u32 {
    ACT_ROW_FOCUS = 0x1,         // takes the focus when shown
    ACT_ROW_NEEDS_FORWARD = 0x2, // enabled only while the current state has a forward link
    ACT_ROW_PANEL = 0x4,         // the panel background is pushed when the row is made
};
struct ActPageRow {
    u32 id;
    const char16_t* name;
    FrameProc proc;
    u32 textId;  // coded creation parameter of buttons and labels; 0: none
    u32 style;
    u32 states;  // bit n: shown in state n
    i32 layer;
    u32 flags;   // ACT_ROW_*
    void (*made)(u32 child);  // what a row adds once made; may be null
};
// Shows the rows of the current state (making missing ones), hides the others, focuses and enables
// them; then the title child's text and the form. The current state must be valid.
void ActPageFlowRefresh(u32 frame, const UiInterfaceState* flow, const ActPageRow* rows, u32 rowCount,
                        u32 titleChild, u32 titleText, const char16_t* form);
// Enables (1) or disables (0) every row child that exists.
void ActPageFlowEnableRows(u32 frame, const ActPageRow* rows, u32 rowCount, u32 enable);
// Control message of both flow frames: out const UiInterfaceState** (tests read the table through it).
inline constexpr u32 ACT_FLOW_GET = 64;
// Paints the header band across the top of the frame.
u32 ActBottomBarProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Account creation ---------------------------------------------------------------------------------
inline constexpr u32 ACT_CREATE_STATES = 10;
inline constexpr i32 ACT_CREATE_STATE_START = 2;
inline constexpr i32 ACT_CREATE_STATE_ADDRESS = 3;
inline constexpr i32 ACT_CREATE_STATE_EMAIL = 5;
inline constexpr i32 ACT_CREATE_LINK_READY = 10;  // not a state: the account can be created
enum : u32 {
    ACT_CREATE_CHILD_ADDRESS = 0,
    ACT_CREATE_CHILD_BOTTOM_BAR = 1,
    ACT_CREATE_CHILD_EMAIL = 5,
    ACT_CREATE_CHILD_CANCEL = 7,
    ACT_CREATE_CHILD_CREATE = 8,
    ACT_CREATE_CHILD_LOGIN = 9,
    ACT_CREATE_CHILD_NEXT = 11,
    ACT_CREATE_CHILD_PREV = 13,
    ACT_CREATE_CHILD_TITLE = 14,
    ACT_CREATE_CHILD_WAIT = 16,
    ACT_CREATE_CHILD_ERROR = 18,
    ACT_CREATE_CHILD_DONE = 19,
};
// The start page notifies its parent with this code and 1 when the player chooses to create.
inline constexpr u32 ACT_CREATE_NOTIFY_CHOSEN = 8;
u32 ActCreateLoginProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_CREATE_LOGIN_CHILD_BORDER = 1,
    ACT_CREATE_LOGIN_CHILD_CREATE = 3,
    ACT_CREATE_LOGIN_CHILD_BANNER = 4,
    ACT_CREATE_LOGIN_CHILD_HEADER = 6,
};
// Tests: the creation frame's flow table (null for another frame).
const UiInterfaceState* ActCreateGetFlow(u32 frame);

// ---- Pages' record message --------------------------------------------------------------------------
// Control message 64 of the e-mail and address pages: copy the fields into the record at the value.
inline constexpr u32 ACT_PAGE_GET_RECORD = 64;
inline constexpr u32 ACT_CREMAIL_CHARS = 64;
inline constexpr u32 ACT_PASSWORD_CHARS = 101;
struct ActCrEmailRecord {
    char16_t address[ACT_CREMAIL_CHARS];
    char16_t password[ACT_PASSWORD_CHARS];
};
// Address fields' sizes in characters, terminator included.
enum : u32 {
    ACT_ADDRESS_NAME_CHARS = 28,
    ACT_ADDRESS_LINE_CHARS = 32,
    ACT_ADDRESS_POSTAL_CHARS = 12,
    ACT_ADDRESS_CITY_CHARS = 28,
    ACT_ADDRESS_COUNTRY_CHARS = 28,
};
struct ActCrAddressRecord {
    u32 lead;  // not written by the page
    char16_t firstName[ACT_ADDRESS_NAME_CHARS];
    char16_t lastName[ACT_ADDRESS_NAME_CHARS];
    char16_t line1[ACT_ADDRESS_LINE_CHARS];
    char16_t line2[ACT_ADDRESS_LINE_CHARS];
    char16_t postal[ACT_ADDRESS_POSTAL_CHARS];
    char16_t city[ACT_ADDRESS_CITY_CHARS];
    char16_t country[ACT_ADDRESS_COUNTRY_CHARS];
};

// ---- E-mail and password page ----------------------------------------------------------------------------
u32 ActCrEmailProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_CREMAIL_CHILD_ADDRESS = 3,
    ACT_CREMAIL_CHILD_ADDRESS_VERIFY = 5,
    ACT_CREMAIL_CHILD_PASSWORD = 7,
    ACT_CREMAIL_CHILD_PASSWORD_VERIFY = 9,
    ACT_CREMAIL_CHILD_BORDER = 10,
    ACT_CREMAIL_CHILD_FIRST_IMAGE = 11,  // 11..14, one per rule
    ACT_CREMAIL_CHILD_FIRST_RULE = 16,   // 16..19
};
inline constexpr u32 ACT_CREMAIL_RULES = 4;
inline constexpr u32 ACT_PASSWORD_LEAST = 7;  // more than six characters
// The four rules over the typed texts, bit n for rule 16 + n.
u32 ActCrEmailRules(const char16_t* address, const char16_t* addressVerify, const char16_t* password,
                    const char16_t* passwordVerify);
// Status image cells.
inline constexpr i32 ACT_STATUS_HOLDS = 1;
inline constexpr i32 ACT_STATUS_FAILS = 3;

// ---- Address page ----------------------------------------------------------------------------------------
u32 ActCrAddressProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_ADDRESS_CHILD_FIRST_NAME = 1,
    ACT_ADDRESS_CHILD_LAST_NAME = 3,
    ACT_ADDRESS_CHILD_LINE1 = 6,
    ACT_ADDRESS_CHILD_LINE2 = 8,
    ACT_ADDRESS_CHILD_CITY = 10,
    ACT_ADDRESS_CHILD_POSTAL = 12,
    ACT_ADDRESS_CHILD_COUNTRY = 14,
    ACT_ADDRESS_CHILD_BORDER = 15,
    ACT_ADDRESS_CHILD_IMAGE = 16,
    ACT_ADDRESS_CHILD_ERROR = 18,
};
// The drop list's order: the preferred codes first in their order, then the rest by name without case.
u32 ActCrAddressCountrySort(const char16_t* a, u32 valueA, const char16_t* b, u32 valueB);
// Item values: the country table's index, and this one for the "no country" entry.
inline constexpr u32 ACT_ADDRESS_NO_COUNTRY = 0xFFFFFFFFu;

// ---- Page picture ----------------------------------------------------------------------------------------
// Pushed with its parameter as the handler flags: bit 0 picks the second picture, bit 2 colour row 1,
// else bit 3 row 2.
u32 ActPagePictureProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_PICTURE_SECOND = 0x1,
    ACT_PICTURE_ROW1 = 0x4,
    ACT_PICTURE_ROW2 = 0x8,
};
inline constexpr float ACT_PICTURE_BAND = 380;
inline constexpr float ACT_PICTURE_RIGHT_INSET = 8;
struct ActPictureChoice {
    u32 fileId;
    float adjust[4];  // the colour adjustment's four values after mode 0
};
ActPictureChoice ActPagePictureChoose(u32 param);
struct ActPictureDrawn {
    u32 frame;
    ActPictureChoice choice;
    FrameRect rect;
    u32 layer;
};
// Tests: the pictures drawn since the last call (kept while `record` was last given true).
void ActPagePictureRecord(bool record);
u32 ActPagePictureTake(ActPictureDrawn* out, u32 capacity);

// ---- Account editor ----------------------------------------------------------------------------------------
inline constexpr u32 ACT_EDIT_STATES = 24;
enum : u32 {
    ACT_EDIT_CHILD_BOTTOM_BAR = 3,
    ACT_EDIT_CHILD_CANCEL = 7,
    ACT_EDIT_CHILD_NEXT = 10,
    ACT_EDIT_CHILD_TITLE = 13,
    ACT_EDIT_CHILD_EXPLAIN = 17,
    ACT_EDIT_CHILD_ACCOUNT_NAME = 18,
    ACT_EDIT_CHILD_PASSWORD = 20,
    ACT_EDIT_CHILD_ADDRESS = 21,
    ACT_EDIT_CHILD_BORDER = 22,
    ACT_EDIT_CHILD_TESSGATE = 23,
    ACT_EDIT_CHILD_CONTENT = 24,
};
struct ActEditStart {
    i32 state;
    u32 titleText;
    const char16_t* form;
};
// The start state, title and form of an account kind.
ActEditStart ActEditStartFor(u32 accountKind);
const UiInterfaceState* ActEditGetFlow(u32 frame);

// ---- Content page ------------------------------------------------------------------------------------------
u32 ActEdContentProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_CONTENT_CHILD_TEXT = 2,
    ACT_CONTENT_CHILD_LIST = 3,
};
inline constexpr u32 ACT_FEATURE_LAST = 133;
struct ActFeatureRow {
    u32 textId;  // 0: the feature is never listed
    bool count;  // the count is shown with text 120
};
// The row of a feature id; ids outside 1..133 have the empty row.
ActFeatureRow ActEdFeatureRow(u32 featureId);
// The frame list inside the content page's scrolling view.
u32 ActEdContentList(u32 page);

// ---- Concise skill text offer --------------------------------------------------------------------------------
enum : u32 {
    ACT_OFFER_CHILD_CONCISE = 0,
    ACT_OFFER_CHILD_FULL = 1,
    ACT_OFFER_CHILD_INTRO = 2,
    ACT_OFFER_CHILD_CONCISE_EXAMPLE = 3,
    ACT_OFFER_CHILD_FULL_EXAMPLE = 4,
};
inline constexpr u32 ACT_OFFER_SKILL = 345;          // the skill shown both ways
inline constexpr u32 ACT_OFFER_FLAG_PENDING = 37;    // flag preference: the offer is still to be made
inline constexpr u32 ACT_OFFER_FLAG_CONCISE = 50;    // flag preference: concise skill texts
inline constexpr float ACT_OFFER_LEAST_WIDTH = 400;  // the texts are measured at least this wide
