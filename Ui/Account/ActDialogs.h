// The account dialogs that the login frame opens in its slots 0, 2, 3 and 4: the agreement, the matrix
// card, the change of e-mail address and the validation error; and the re-authentication dialog that
// the re-authentication box hosts. Each notifies its parent with its answer (6 done or accepted, 7
// cancelled or declined, higher numbers for further outcomes); the login road reads the answers.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// ---- Agreement ("Eula", form "ActDlgEula") -------------------------------------------------------------
// Create parameter: the territory 0..6 (the road's own value; above is a failed check). Notifications:
// 6 accepted (argument: the agreement's version), 7 declined. The text is reloaded on message 58.
u32 ActDlgEulaProc(const FrameMsg* msg, uptr value, uptr out);
// One line of the agreement inside the view's frame list (create parameter: const ActEulaLine*).
u32 ActDlgEulaLineProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_EULA_CHILD_TITLE = 0,
    ACT_EULA_CHILD_TEXT = 1,  // scrolling view whose content is a frame list of lines
    ACT_EULA_CHILD_ACCEPT = 2,
    ACT_EULA_CHILD_DECLINE = 3,
};
inline constexpr u32 ACT_EULA_TEXT_TITLE = 82;
inline constexpr u32 ACT_EULA_TEXT_ACCEPT = 83;
inline constexpr u32 ACT_EULA_TEXT_DECLINE = 84;
inline constexpr u32 ACT_EULA_MARGIN = 20;  // taken off the offered width before breaking lines
struct ActEulaLine {
    const char16_t* text;  // not terminated at the line's end
    u32 count;             // characters of the line
    float rect[4];         // left, bottom, right, top as the text layout placed it
};

// ---- Matrix card ("MatrixCard") --------------------------------------------------------------------------
// Create parameter: three 32-bit cell numbers 0..80 (little-endian words, as the login result holds
// them). Notifications: 6 cancelled, 7 submitted (argument: const char16_t* answer, valid during the
// call).
u32 ActDlgMatrixProc(const FrameMsg* msg, uptr value, uptr out);
// The 10 x 10 grid (create parameter as the dialog's), a cell of it, and the keypad.
u32 ActMatrixGridProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActMatrixCellProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActMatrixKeypadProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_MATRIX_CHILD_TITLE = 0,
    ACT_MATRIX_CHILD_CANCEL = 1,
    ACT_MATRIX_CHILD_SUBMIT = 2,
    ACT_MATRIX_CHILD_ANSWER = 3,
    ACT_MATRIX_CHILD_INSTRUCTION = 4,
    ACT_MATRIX_CHILD_GRID = 5,
    ACT_MATRIX_CHILD_KEYPAD = 6,
};
inline constexpr u32 ACT_MATRIX_CELLS = 3;          // cells asked
inline constexpr u32 ACT_MATRIX_CELL_LAST = 80;     // 9 x 9 cells
inline constexpr u32 ACT_MATRIX_GRID_SIDE = 10;     // with the header row and column
inline constexpr u32 ACT_MATRIX_ANSWER_CHARS = 32;  // terminator included
inline constexpr u32 ACT_MATRIX_ANSWER_MAX = ACT_MATRIX_ANSWER_CHARS - 1;
inline constexpr u32 ACT_MATRIX_KEY_CLEAR = 10;  // keypad child of the clear key; 0..9 are the digits
inline constexpr float ACT_MATRIX_KEY_SIZE = 32;
// Grid cell states and their control messages.
enum : u32 {
    ACT_MATRIX_CELL_PLAIN = 0,
    ACT_MATRIX_CELL_HEADER = 1,
    ACT_MATRIX_CELL_ASKED = 2,
};
enum : u32 {
    ACT_MATRIX_CELL_SET_HEADER = 64,  // value: the character
    ACT_MATRIX_CELL_SET_ASKED = 65,   // value: the character
    ACT_MATRIX_CELL_GET_STATE = 66,   // out: u32*
    ACT_MATRIX_CELL_GET_CHAR = 67,    // out: char16_t*, 0 when empty
};
inline constexpr u32 ACT_MATRIX_CELL_CHILD_LABEL = 0;
inline constexpr u32 ACT_MATRIX_HEADER_COLOR = 0x7FFF0000;  // red, half opaque
inline constexpr u32 ACT_MATRIX_ASKED_COLOR = 0x7F00FF00;   // green, half opaque
// The grid cell at row r, column c (0..9; row 0 and column 0 are the headers).
inline constexpr u32 ActMatrixCellId(u32 row, u32 column) {
    return row * ACT_MATRIX_GRID_SIDE + column;
}
// A card cell 0..80 in the grid: row cell / 9 + 1, column cell mod 9 + 1.
inline constexpr u32 ActMatrixGridIdOfCell(u32 cell) {
    return ActMatrixCellId(cell / 9 + 1, cell % 9 + 1);
}

// ---- Validation error ("ValidationError") ----------------------------------------------------------------
// Create parameter: const ActLoginValidation* (Ui/Account/ActDlgLogin.h); its kind must be 2 or 3.
// Notifications: 6 change the address, 7 cancel, 8 log in anyway, 9 validation mail sent.
u32 ActDlgValidationProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_VALIDATION_CHILD_TITLE = 0,
    ACT_VALIDATION_CHILD_CHANGE = 1,  // markup: its link asks to change the address
    ACT_VALIDATION_CHILD_RESEND = 2,  // markup: its link resends the mail
    ACT_VALIDATION_CHILD_ANYWAY = 3,  // markup: its link logs in anyway
    ACT_VALIDATION_CHILD_CANCEL = 4,
    ACT_VALIDATION_CHILD_BOX = 5,
    ACT_VALIDATION_CHILD_WAIT = 6,
};
enum : u32 {
    ACT_VALIDATION_NOTIFY_CHANGE = 6,
    ACT_VALIDATION_NOTIFY_CANCEL = 7,
    ACT_VALIDATION_NOTIFY_ANYWAY = 8,
    ACT_VALIDATION_NOTIFY_SENT = 9,
};

// ---- Change of e-mail address ("Rename", form "ActCtlChangeEmail") ----------------------------------------
// Notifications: 6 changed (argument: the session's record {result, old name, new name}), 7 cancelled.
u32 ActCtlChangeEmailProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    ACT_EMAIL_CHILD_TITLE = 0,
    ACT_EMAIL_CHILD_EMAIL1 = 1,
    ACT_EMAIL_CHILD_EMAIL2 = 2,
    ACT_EMAIL_CHILD_PASSWORD = 3,
    ACT_EMAIL_CHILD_TXT_EMAIL1 = 4,
    ACT_EMAIL_CHILD_TXT_EMAIL2 = 5,
    ACT_EMAIL_CHILD_TXT_PASSWORD = 6,
    ACT_EMAIL_CHILD_SUBMIT = 7,
    ACT_EMAIL_CHILD_CANCEL = 8,
    ACT_EMAIL_CHILD_WAIT = 9,
    ACT_EMAIL_CHILD_BOX = 10,
};
inline constexpr u32 ACT_EMAIL_ADDRESS_CHARS = 64;
inline constexpr u32 ACT_EMAIL_PASSWORD_CHARS = 101;

// ---- Re-authentication (form "ActDlgAuth"; declared with the error boxes in Ui/UiApi.h) ------------------
// Notifications: 6 logged in, 7 cancelled.
enum : u32 {
    ACT_AUTH_CHILD_TITLE = 0,
    ACT_AUTH_CHILD_HOST = 1,
    ACT_AUTH_CHILD_LOGIN = 2,
    ACT_AUTH_CHILD_CANCEL = 3,
    ACT_AUTH_CHILD_WAIT = 4,
    ACT_AUTH_CHILD_BOX_PASSWORD = 5,  // after error 11: the focus goes to the password
    ACT_AUTH_CHILD_BOX = 6,
};
inline constexpr u32 ACT_AUTH_CLASS_STYLE = 0x30;
// The second field of the credential host: the player's second name when one is known, else the
// remembered security code (preference string 2); true when the second name was used.
bool ActAuthSecondField(char16_t* out, u32 size);
