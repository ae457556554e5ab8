// The manage window, its pages and the rename dialog.
#include "Game/Templates/TemplatesManage.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesList.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds a window around a page control with one page for skills and one for equipment, each with
// its own list and buttons, and a rename dialog that is a child of its page. Requests travel
// upwards as notifications: a page asks to close through the page control, and the dialog asks its
// page for the current folder and type by passing the address of a variable to fill. Deleting and
// renaming are done by the account module, and Post writes the outcome to the chat. Pages and
// dialogs keep their state in frame objects; the outer window keeps none.
constexpr u32 RENAME_STATE_FOR_TEST = 0xFFF1;
constexpr u32 PAGES_STYLE = 0x80;
constexpr u32 PAGE_BUTTON_STYLE = 0x8100, LIST_STYLE = 0;
constexpr u32 DIALOG_STYLE = 0x30;
constexpr u32 DIALOG_BUTTON_STYLE = 0x8300, DIALOG_NAME_STYLE = 0x8300, DIALOG_CAPTION_STYLE = 0x300;
// The dialog skin: a close box and a title.
constexpr uptr DIALOG_SKIN = 65;
constexpr u32 CHAT_CHANNEL = 10;
// Only the default size, set once at creation; the pages lay themselves out in whatever size they
// are given.
constexpr float WINDOW_WIDTH = 370, WINDOW_HEIGHT = 200;
constexpr float BUTTON_LEAST = 100, LIST_GAP = 2;
// The rename dialog's name box when nothing asks for more.
constexpr float NAME_BOX_WIDTH = 260;

enum : u32 {
    TEXT_LITERAL = 8,
    TEXT_CLOSE_DIALOG = 24,
    TEXT_UP = 27,
    TEXT_CLOSE = 40,
    TEXT_DELETE = 54202,
    TEXT_EQUIPMENT = 54205,
    TEXT_SKILLS = 54206,
    TEXT_DELETED = 54102,
    TEXT_DELETE_FILE_ERROR = 54100,
    TEXT_DELETE_FAILED = 54101,
    TEXT_REFRESH = 59046,
    TEXT_OPEN = 59775,
    TEXT_RENAME = 63266,
    TEXT_RENAME_CAPTION = 63267,
    TEXT_RENAME_LABEL = 63268,
    TEXT_RENAMED = 63269,
    TEXT_RENAME_FAILED = 63270,
};

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The word found here is the creation parameter: for the window and its pages it is a pointer to
// the type, for the rename dialog it is the template index itself.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

// Asks a frame for its wanted size in the offered space; axis 0 returns the width, axis 1 the
// height. A button's height is asked for only after its width is fixed.
float Measure(u32 f, float width, float height, int axis) {
    float size[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    return size[axis];
}

// A missing child is skipped, and a size that has run below zero in a small window becomes 0.
void Place(u32 f, float x, float y, float w, float h) {
    if (!f) return;
    const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetRect(f, pos, size);
}

// Posts a result line to the chat. Without newName the line takes the kind and one name; with it a
// second name follows as the third argument, so the text id must suit the number of arguments.
// Names go in as user text, not as coded text.
void Post(u32 text, u32 storageKind, u32 type, const std::u16string& name,
          const char16_t* newName = nullptr) {
    const TextWord* kind = TextMake(TemplatesKindText(storageKind, type));
    const TextWord* line =
        newName ? TextMakeArgs(text, TEXT_ARG_CODED1, kind, TEXT_ARG_STR2, TextUserText(name.c_str()),
                               TEXT_ARG_STR3, TextUserText(newName), TEXT_ARG_END)
                : TextMakeArgs(text, TEXT_ARG_CODED1, kind, TEXT_ARG_STR2, TextUserText(name.c_str()),
                               TEXT_ARG_END);
    CommCliPostText(CHAT_CHANNEL, line);
}

// ---- Page ----

struct Page {
    u32 frame;
    u32 type = TEMPLATE_TYPE_NONE;
};

u32 Child(const Page* p, u32 id) {
    return FrameGetChild(p->frame, id);
}

// The starting value {0, 1} stands for "nothing selected", so a page without a list behaves like a
// page with no selection and not like one on the parent entry.
TemplatesListSelection Selection(const Page* p) {
    TemplatesListSelection sel = {0, 1};
    if (const u32 list = Child(p, TEMPLPAGE_LIST))
        FrameSendMsg(list, CTL_TEMPLLIST_GET_SELECTION, 0, Addr(&sel));
    return sel;
}

// Sets the buttons from the list's current selection. A folder or the parent entry shows open or
// up in place of delete and blocks rename; a template shows delete, which is enabled only for an
// index other than 0.
void UpdateButtons(Page* p) {
    const TemplatesListSelection sel = Selection(p);
    const u32 del = Child(p, TEMPLPAGE_DELETE), open = Child(p, TEMPLPAGE_OPEN),
              rename = Child(p, TEMPLPAGE_RENAME);
    if (!sel.isTemplate) {
        if (del) {
            FrameShow(del, 0);
            // Hidden and disabled together, so that a hidden delete button cannot be activated.
            FrameEnable(del, 0);
        }
        if (open) {
            CtlBtnSetText(open, TextMake(sel.index ? TEXT_OPEN : TEXT_UP));
            FrameShow(open, 1);
        }
        if (rename) FrameEnable(rename, 0);
    } else {
        if (del) {
            FrameShow(del, 1);
            FrameEnable(del, sel.index ? 1 : 0);
        }
        if (open) FrameShow(open, 0);
        // With nothing selected the button stays usable and does nothing.
        if (rename) FrameEnable(rename, 1);
    }
    // Which of delete and open is visible decides what PageLayout places, so the row must be laid
    // out again.
    FrameInvalidateLayout(p->frame);
}

void Delete(Page* p) {
    const TemplatesListSelection sel = Selection(p);
    if (!sel.isTemplate || !sel.index) return;
    // Name, location and kind are fetched before the deletion, because the chat line needs them
    // when the record may no longer exist. The name is copied into a string for the same reason.
    const std::u16string name = AcctCliTemplateGetName(sel.index);
    const u32 location = AcctCliTemplateGetLocation(sel.index), kind = AcctCliTemplateGetKind(sel.index);
    u32 result = ACCT_TEMPLATE_DONE;
    // The list drops the entry when the store announces the removal.
    const bool ok = AcctCliTemplateDelete(sel.index, &result);
    // The return value decides first and the result code only tells the failures apart. A failure
    // that leaves the code at ACCT_TEMPLATE_DONE therefore still reports TEXT_DELETE_FAILED.
    const u32 text = ok                                   ? TEXT_DELETED
                     : result == ACCT_TEMPLATE_FILE_ERROR ? TEXT_DELETE_FILE_ERROR
                                                          : TEXT_DELETE_FAILED;
    Post(text, location, kind, name);
}

// Opens the dialog for the selected template. The rename button can be pressed with nothing
// selected, so the selection is tested here and not left to the button's state.
void OpenRename(Page* p) {
    const TemplatesListSelection sel = Selection(p);
    if (!sel.isTemplate || !sel.index) return;
    // One dialog at a time: a second click while it is open leaves it as it is.
    if (Child(p, TEMPLPAGE_DIALOG)) return;
    // The index is passed as the parameter itself, not as a pointer. The dialog is created as a
    // child of the page, since its notifications for folder and type go to its parent.
    FrameCreate(p->frame, DIALOG_STYLE, TEMPLPAGE_DIALOG, TemplatesRenameProc, sel.index, nullptr);
}

void PageChildNotify(Page* p, const FrameNotify* n) {
    switch (n->childId) {
        case TEMPLPAGE_CLOSE:
            // The page does not destroy the window itself: it notifies the page control, whose
            // notice TemplatesManageProc answers by destroying the whole window.
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(p->frame, TEMPLPAGE_NOTIFY_CLOSE, 0, 0);
            return;
        case TEMPLPAGE_DELETE:
            if (n->code == CTL_NOTIFY_MAIN) Delete(p);
            return;
        case TEMPLPAGE_OPEN:
            if (n->code != CTL_NOTIFY_MAIN) return;
            if (const u32 list = Child(p, TEMPLPAGE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_OPEN, 0, 0);
            // Asked after the list has handled the open message, so the buttons match the
            // selection in the new folder.
            UpdateButtons(p);
            return;
        case TEMPLPAGE_REFRESH:
            if (n->code != CTL_NOTIFY_MAIN) return;
            if (const u32 list = Child(p, TEMPLPAGE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_RELOAD, 0, 0);
            return;
        case TEMPLPAGE_RENAME:
            if (n->code == CTL_NOTIFY_MAIN) OpenRename(p);
            return;
        case TEMPLPAGE_LIST:
            // A double click on a template has no branch here, so it starts no action on this page
            // beyond the selection itself.
            if (n->code == TEMPLLIST_NOTIFY_LEFT || n->code == TEMPLLIST_NOTIFY_SELECTED) UpdateButtons(p);
            return;
        case TEMPLPAGE_DIALOG:
            // The dialog's questions are answered within the notification call. The data is the
            // address of a local variable in DoRename: an Array for the folder, which the list
            // fills directly, or a u32 for the type. It must not be kept after the call returns.
            if (n->code == TEMPLRENAME_ASK_FOLDER && n->data) {
                if (const u32 list = Child(p, TEMPLPAGE_LIST))
                    FrameSendMsg(list, CTL_TEMPLLIST_GET_FOLDER, 0, n->data);
            } else if (n->code == TEMPLRENAME_ASK_TYPE && n->data) {
                *reinterpret_cast<u32*>(n->data) = p->type;
            }
            return;
        default:
            return;
    }
}

// Lays the buttons along the bottom, from the right edge inwards, and gives the list everything
// above them. With w = 500 and all three at the least width of 100, close lies at x = 400, delete
// or open at 300 and rename at 200.
void PageLayout(Page* p, float w, float h) {
    float row = 0;
    float right = w;
    const u32 del = Child(p, TEMPLPAGE_DELETE), open = Child(p, TEMPLPAGE_OPEN);
    const u32 action = del && FrameIsVisible(del) ? del : open;
    for (u32 b : {Child(p, TEMPLPAGE_CLOSE), action, Child(p, TEMPLPAGE_RENAME)}) {
        if (!b) continue;
        const float bw = std::max(Measure(b, 0, h, 0), BUTTON_LEAST), bh = Measure(b, bw, h, 1);
        right -= bw;
        Place(b, right, 0, bw, bh);
        row = std::max(row, bh);
    }
    if (const u32 refresh = Child(p, TEMPLPAGE_REFRESH)) {
        const float bw = std::max(Measure(refresh, 0, h, 0), BUTTON_LEAST), bh = Measure(refresh, bw, h, 1);
        Place(refresh, 0, 0, bw, bh);
        row = std::max(row, bh);
    }
    const float listY = row + LIST_GAP;
    Place(Child(p, TEMPLPAGE_LIST), 0, listY, w, h - listY);
}

// Needs a pointer to type 0 or 1 and copies the value. The buttons get their starting states by
// hand: delete disabled, open hidden, rename disabled; the first notification about the selection
// then runs UpdateButtons.
void PageCreate(const FrameMsg* msg, uptr value) {
    const auto* type = reinterpret_cast<const u32*>(CreateParam(value));
    ASSERT_MSG(type && *type <= TEMPLATE_TYPE_EQUIPMENT, "TemplatesManagePage: no such template type");
    Page* p = GmFrameObjectNew<Page>(msg);
    p->frame = msg->frameId;
    p->type = *type;
    const u32 f = p->frame;
    FrameCreate(f, PAGE_BUTTON_STYLE, TEMPLPAGE_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)), nullptr);
    if (const u32 del = FrameCreate(f, PAGE_BUTTON_STYLE, TEMPLPAGE_DELETE, UiCtlBtnProc,
                                    Addr(TextMake(TEXT_DELETE)), nullptr))
        FrameEnable(del, 0);
    if (const u32 open = FrameCreate(f, PAGE_BUTTON_STYLE, TEMPLPAGE_OPEN, UiCtlBtnProc,
                                     Addr(TextMake(TEXT_OPEN)), nullptr))
        FrameShow(open, 0);
    FrameCreate(f, PAGE_BUTTON_STYLE, TEMPLPAGE_REFRESH, UiCtlBtnProc, Addr(TextMake(TEXT_REFRESH)), nullptr);
    if (const u32 rename = FrameCreate(f, PAGE_BUTTON_STYLE, TEMPLPAGE_RENAME, UiCtlBtnProc,
                                       Addr(TextMake(TEXT_RENAME)), nullptr))
        FrameEnable(rename, 0);
    // Created last, so that the buttons exist if setting the type makes the list send
    // notifications.
    if (const u32 list = FrameCreate(f, LIST_STYLE, TEMPLPAGE_LIST, TemplatesListProc, 0, nullptr))
        FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, p->type, 0);
}

// ---- Rename dialog ----

struct Rename {
    u32 frame;
    u32 index;      // 0 once the template left the store
    bool renaming;  // the store's announcements during our own rename are ours
};

u32 Child(const Rename* r, u32 id) {
    return FrameGetChild(r->frame, id);
}

// Returns what is typed now, or an empty string when there is no name box. The buffer has the same
// size as the limit RenameCreate sets on the box.
std::u16string NameText(const Rename* r) {
    const u32 box = Child(r, TEMPLRENAME_NAME);
    if (!box) return {};
    char16_t text[TEMPLRENAME_NAME_CHARS];
    CtlEditGetText(box, TEMPLRENAME_NAME_CHARS, text);
    return text;
}

// Renames the template to the typed name in the folder that the page's list shows at this moment,
// which need not be the one shown when the dialog was opened. An empty name or a template that has
// gone ends the call with the dialog still open.
void DoRename(Rename* r) {
    const std::u16string typed = NameText(r);
    if (typed.empty() || !r->index) return;
    Array<char16_t> folder;
    FrameNotifyParent(r->frame, TEMPLRENAME_ASK_FOLDER, 0, Addr(&folder));
    // The folder and the typed name may each be as long as their boxes allow; the store cleans and cuts.
    std::u16string name = folder.Count() ? std::u16string(folder.Data()) : std::u16string();
    name += typed;
    // Copied before the rename, because the chat line needs the old name after the store has
    // changed it.
    const std::u16string old = AcctCliTemplateGetName(r->index);
    // The store refuses a name that a template already has, this one included in another letter case:
    // nothing is saved and then deleted onto itself.
    u32 result = ACCT_TEMPLATE_DONE;
    // While this is set TemplateRemoved ignores announcements. Otherwise a removal announced for
    // this index during the call would destroy the dialog and free r while this method is still
    // using it.
    r->renaming = true;
    AcctCliTemplateRename(r->index, name.c_str(), &result);
    r->renaming = false;
    u32 type = TEMPLATE_TYPE_NONE;
    FrameNotifyParent(r->frame, TEMPLRENAME_ASK_TYPE, 0, Addr(&type));
    // The variable starts as "none", which lies above the equipment type, so this test fails when
    // no page answered. The rename has been attempted by then; only the chat line is left out.
    if (type <= TEMPLATE_TYPE_EQUIPMENT) {
        if (result == ACCT_TEMPLATE_DONE)
            Post(TEXT_RENAMED, 0, type, old, name.c_str());
        else
            Post(TEXT_RENAME_FAILED, 0, type, old);
    } else {
        LogPrintA(2, "TemplatesRename: no page answered the type");
    }
    // The dialog closes after a success and after a failure. This must stay the last step, because
    // destroying the frame leads to r being freed.
    FrameDestroy(r->frame);
}

// The template was deleted, or its type re-read from disk (record ids are then handed out anew): the
// dialog has nothing left to rename.
void TemplateRemoved(Rename* r, u32 id) {
    // Announcements arrive for any template, so only the dialog's own index counts.
    if (r->renaming || !r->index || id != r->index) return;
    // Cleared before the destruction, so that a repeated announcement does nothing and DoRename
    // would refuse.
    r->index = 0;
    FrameDestroy(r->frame);
}

void RenameChildNotify(Rename* r, const FrameNotify* n) {
    switch (n->childId) {
        case TEMPLRENAME_CLOSE:
            if (n->code == CTL_NOTIFY_MAIN) FrameDestroy(r->frame);
            return;
        case TEMPLRENAME_RENAME:
            if (n->code == CTL_NOTIFY_MAIN) DoRename(r);
            return;
        case TEMPLRENAME_NAME:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED)
                if (const u32 button = Child(r, TEMPLRENAME_RENAME))
                    FrameEnable(button, NameText(r).empty() ? 0 : 1);
            return;
        default:
            return;
    }
}

// Bottom up: the buttons, a line, the caption and the name box in one row, a line.
void RenameBoxes(const Rename* r, float w, float h, bool apply, float total[2]) {
    const float line = FrameGetTextHeight(r->frame);
    float right = w, row = 0, buttons = 0;
    for (u32 id : {TEMPLRENAME_CLOSE, TEMPLRENAME_RENAME}) {
        const u32 b = Child(r, id);
        if (!b) continue;
        const float bw = std::max(Measure(b, 0, h, 0), BUTTON_LEAST), bh = Measure(b, bw, h, 1);
        right -= bw;
        buttons += bw;
        if (apply) Place(b, right, 0, bw, bh);
        row = std::max(row, bh);
    }
    const float y = row + line;
    float left = line, nameRow = 0;
    if (const u32 caption = Child(r, TEMPLRENAME_CAPTION)) {
        const float cw = Measure(caption, 0, h, 0), ch = Measure(caption, cw, h, 1);
        if (apply) Place(caption, left, y, cw, ch);
        left += cw + line;
        nameRow = ch;
    }
    if (const u32 box = Child(r, TEMPLRENAME_NAME)) {
        // Placing gives the box the width that remains, measuring assumes 260. With a line of 16
        // and a caption of 80, the box starts at 16 + 80 + 16 = 112 and the wanted width is 112 +
        // 260 + 16 = 388; placing at w = 388 gives 388 - 16 - 112 = 260 again.
        const float bw = apply ? std::max(w - line - left, 0.0f) : NAME_BOX_WIDTH;
        const float bh = Measure(box, bw, h, 1);
        if (apply) Place(box, left, y, bw, bh);
        left += bw + line;
        nameRow = std::max(nameRow, bh);
    }
    // The wider of the two rows decides the width. Two buttons of 100 need 200, so a name row of
    // 388 wins.
    total[0] = std::max(left, buttons);
    total[1] = y + nameRow + line;
}

// Needs a template index other than 0 and reads the template's name for the title. The name box
// starts empty, which is why the rename button starts disabled.
void RenameCreate(const FrameMsg* msg, uptr value) {
    const u32 index = u32(CreateParam(value));
    ASSERT_MSG(index, "TemplatesRename: no template");
    Rename* r = GmFrameObjectNew<Rename>(msg);
    r->frame = msg->frameId;
    r->index = index;
    const u32 f = r->frame;
    FramePushHandler(f, UiCtlDlgProc, DIALOG_SKIN);
    FrameSetLabel(f, TextMakeArgs(TEXT_RENAME_LABEL, TEXT_ARG_STR1,
                                  TextUserText(AcctCliTemplateGetName(index)), TEXT_ARG_END));
    FrameCreate(f, DIALOG_BUTTON_STYLE, TEMPLRENAME_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE_DIALOG)),
                nullptr);
    if (const u32 rename = FrameCreate(f, DIALOG_BUTTON_STYLE, TEMPLRENAME_RENAME, UiCtlBtnProc,
                                       Addr(TextMake(TEXT_RENAME)), nullptr))
        FrameEnable(rename, 0);
    const u32 box = FrameCreate(f, DIALOG_NAME_STYLE, TEMPLRENAME_NAME, UiCtlEditProc, 0, nullptr);
    FrameCreate(f, DIALOG_CAPTION_STYLE, TEMPLRENAME_CAPTION, CtlTextProc,
                Addr(TextMake(TEXT_RENAME_CAPTION)), nullptr);
    if (box) {
        // The limit must not exceed the buffer in NameText, so both use the same constant.
        FrameSendMsg(box, CTL_EDIT_SET_MAX_LENGTH, TEMPLRENAME_NAME_CHARS, 0);
        FrameSetFocus(box);
    }
    // Without this subscription the dialog would stay open with the index of a template that has
    // been removed.
    FrameSubscribe(f, UI_MSG_TEMPLATE_REMOVED);
}

}  // namespace

// Creates the page control on the create message and afterwards listens only for a page's wish to
// close. The type parameter may also be "none"; everything except equipment opens the skills page.
u32 TemplatesManageProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* type = reinterpret_cast<const u32*>(CreateParam(value));
            ASSERT_MSG(type && *type <= TEMPLATE_TYPE_NONE, "TemplatesManage: no such template type");
            const u32 f = msg->frameId;
            const u32 pages = FrameCreate(f, PAGES_STYLE, TEMPLMANAGE_PAGES, UiCtlPageProc, 0, nullptr);
            if (pages) {
                // Static, because the pages receive the addresses of these values as their
                // creation parameters; the addresses stay valid whenever the page control creates
                // a page.
                static constexpr u32 PAGE_TYPES[2] = {TEMPLATE_TYPE_SKILLS, TEMPLATE_TYPE_EQUIPMENT};
                CtlPageAdd(pages, TextMake(TEXT_SKILLS), 0, i32(TEMPLATE_TYPE_SKILLS),
                           TemplatesManagePageProc, Addr(&PAGE_TYPES[0]));
                CtlPageAdd(pages, TextMake(TEXT_EQUIPMENT), 0, i32(TEMPLATE_TYPE_EQUIPMENT),
                           TemplatesManagePageProc, Addr(&PAGE_TYPES[1]));
                FrameSendMsg(pages, CTL_PAGE_SELECT, *type == TEMPLATE_TYPE_EQUIPMENT ? 1 : 0, 0);
            }
            FrameSetDefaultSize(f, WINDOW_WIDTH, WINDOW_HEIGHT);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The page's notification arrives wrapped: the outer code says that a page sent
            // something, and arg points to the notice with the page's own code. Without that
            // pointer there is nothing to read.
            if (!n || n->childId != TEMPLMANAGE_PAGES || n->code != CTL_PAGE_NOTIFY_PAGE || !n->arg) return 0;
            const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->arg);
            if (notice->code == TEMPLPAGE_NOTIFY_CLOSE) FrameDestroy(msg->frameId);
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// The Page object exists only between create and destroy, so both are handled before the null
// test; messages outside that span get the default handling.
u32 TemplatesManagePageProc(const FrameMsg* msg, uptr value, uptr out) {
    Page* p = GmFrameObject<Page>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            PageCreate(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Page>(msg);
            return 0;
        default:
            break;
    }
    if (!p) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) PageChildNotify(p, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value))
                PageLayout(p, m->contentWidth, m->contentHeight);
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// The Rename object follows the same span. Layout and measure messages both end in RenameBoxes, so
// a change to the arrangement belongs there and not here.
u32 TemplatesRenameProc(const FrameMsg* msg, uptr value, uptr out) {
    Rename* r = GmFrameObject<Rename>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            RenameCreate(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Rename>(msg);
            return 0;
        default:
            break;
    }
    if (!r) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) RenameChildNotify(r, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value)) {
                // Placing works out the total as well, but a layout has no use for it.
                float total[2] = {0, 0};
                RenameBoxes(r, m->contentWidth, m->contentHeight, true, total);
            }
            return 0;
        case FRAME_MSG_MEASURE:
            if (auto* m = reinterpret_cast<FrameMeasure*>(value); m && m->result)
                RenameBoxes(r, m->width, m->height, false, m->result);
            return 0;
        case UI_MSG_TEMPLATE_REMOVED:
            // The message's value is the id of the removed template. The dialog may be destroyed
            // by this call, so r is not used after it.
            TemplateRemoved(r, u32(value));
            return 0;
        case RENAME_STATE_FOR_TEST:
            if (out) *reinterpret_cast<u32*>(out) = r->index;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Answers 0 both when the dialog has lost its template and when the frame does not respond.
u32 TemplatesRenameIndexOf(u32 dialog) {
    u32 index = 0;
    FrameSendMsg(dialog, RENAME_STATE_FOR_TEST, 0, Addr(&index));
    return index;
}
