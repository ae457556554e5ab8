// The agreement dialog: the user agreement of the account's territory in the player's language, one
// frame per laid-out line inside a scrolling view, with Accept and Decline.
#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstEula.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Breaks a text file into lines at the dialog's current width and shows each line as a frame of
// its own. Load picks the file by territory and language and holds it open, with Eula pointing
// into its block. Layout empties the list and fills it again from that block, and
// ActDlgEulaLineProc copies the characters of its line, so line frames do not depend on the block
// afterwards. A changed font set runs Close, Load and Layout in that order, while a layout message
// runs Layout alone. The answer goes to the parent, and an acceptance carries the agreement's
// version.
constexpr u32 TITLE_TEXT_STYLE = 8;
constexpr u32 VIEW_STYLE = CTL_VIEW_STYLE_VBAR_RIGHT;
constexpr u32 ACCEPT_STYLE = 0x9000;
constexpr u32 DECLINE_STYLE = 0x8800;
constexpr float LAYOUT_HEIGHT = 100000;  // no height limit: the view scrolls
constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;
constexpr u32 NOTIFY_ACCEPT = 6;
constexpr u32 NOTIFY_DECLINE = 7;

struct Eula {
    u32 frame;
    i32 territory;  // -1 until created
    HFile file;
    const void* data;      // FileReadText's block, owned with the file
    // Not to be used after Close, which frees the block it points into. The text need not end in a
    // zero, so `count` always goes with it.
    const char16_t* text;  // in the block; null when nothing was read
    u32 count;             // characters up to the end or the first zero
    u32 version;
};

Eula* EulaOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Eula*>(*msg->instance) : nullptr;
}

// The list belongs to the view, which is asked for it each time; 0 means there is no view or it
// gave no content.
u32 ListOf(u32 dlg) {
    const u32 view = FrameGetChild(dlg, ACT_EULA_CHILD_TEXT);
    u32 list = 0;
    if (view) FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&list));
    return list;
}

// The block is freed before its file is closed, because freeing it needs the handle. Clearing the
// fields makes a second call harmless and meets the check at the start of Load.
void Close(Eula* e) {
    if (e->file) {
        if (e->data) FileFreeData(e->file, e->data);
        HandleClose(e->file);
    }
    e->file = nullptr;
    e->data = nullptr;
    e->text = nullptr;
    e->count = 0;
}

void Load(Eula* e) {
    ASSERT(!e->file && !e->text);
    const ConstEula* record = ConstEulaGet(u32(e->territory));
    u32 language = TextGetLanguage();
    // A language beyond the record's table falls back to entry 0.
    if (language >= CONST_EULA_LANGUAGES) language = 0;
    const char16_t* name = record->files[language];
    if (!name) return;
    e->file = FileOpen(name, FILE_READ, nullptr);
    if (!e->file) return;  // no agreement file: nothing to show, both answers open
    u32 size = 0;
    e->data = FileReadText(e->file, &size);
    // Set only once a file has opened, so an agreement whose file was never opened is accepted
    // with version 0.
    e->version = record->count;
    if (e->data) {
        // Whole 16-bit units only: an odd last byte is dropped.
        const auto* units = static_cast<const char16_t*>(e->data);
        // The size is in bytes: 7 bytes give 3 characters.
        const u32 n = size / 2;
        u32 count = 0;
        while (count < n && units[count]) ++count;
        e->text = units;
        e->count = count;
    }
    // A byte order mark alone counts as no text: count is 1, shown is 0. An opened file without
    // text disables Accept and leaves Decline, unlike a missing file, which leaves both buttons as
    // they are.
    u32 shown = e->count;
    if (shown && e->text[0] == BYTE_ORDER_MARK) --shown;
    if (!shown) {
        LogPrintA(2, "Agreement of territory %d, language %u: no text", e->territory, language);
        if (const u32 accept = FrameGetChild(e->frame, ACT_EULA_CHILD_ACCEPT)) FrameEnable(accept, 0);
    }
}

// Rebuilds the whole list for the given content width, so it can be run again at any time after
// the children exist. The mark at the start is skipped here and stays counted in `e->count`.
void Layout(Eula* e, float width) {
    const u32 list = ListOf(e->frame);
    if (!list) return;
    // Emptied even without a text, so that lines of a file gone since never stay.
    FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
    if (!e->text) return;
    const char16_t* text = e->text;
    u32 count = e->count;
    if (count && text[0] == BYTE_ORDER_MARK) {
        ++text;
        --count;
    }
    if (!count) return;
    // A content width of 400 breaks lines at 380; a width of 20 or less would leave nothing, so it
    // is raised to 1.
    float lineWidth = width - float(ACT_EULA_MARGIN);
    if (lineWidth < 1) lineWidth = 1;
    const FrameRect rect = {0, 0, lineWidth, LAYOUT_HEIGHT};
    Array<FrameTextLine> lines;
    FrameTextOutput output = {};
    output.flags = FRAME_TEXT_OUT_LINES;
    output.lines = &lines;
    FrameLayoutText(e->frame, text, i32(count), &rect, 0, -1, 0, 0, &output, nullptr);
    for (u32 i = 0; i < lines.Count(); ++i) {
        const FrameTextLine& l = lines[i];
        // The record is a local that points into the file's block, so the line frame must take
        // what it needs during its creation. The index as child id keeps the lines in text order.
        const ActEulaLine line = {l.start, l.visible, {l.box.left, l.box.bottom, l.box.right, l.box.top}};
        CtlFrameListAdd(list, 0, i, ActDlgEulaLineProc, reinterpret_cast<uptr>(&line));
    }
}

void CreateChildren(u32 dlg) {
    const u32 title = FrameCreate(dlg, 0, ACT_EULA_CHILD_TITLE, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(ACT_EULA_TEXT_TITLE)), u"TxtTitle");
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    const u32 view = FrameCreate(dlg, VIEW_STYLE, ACT_EULA_CHILD_TEXT, UiCtlViewProc, 0, u"TxtEula");
    const CtlViewContent content = {0, CtlFrameListProc, 0};
    // The view makes the frame list from this record; ListOf later asks the view for that list.
    FrameSendMsg(view, CTL_VIEW_SET_CONTENT, reinterpret_cast<uptr>(&content), 0);
    FrameCreate(dlg, ACCEPT_STYLE, ACT_EULA_CHILD_ACCEPT, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(ACT_EULA_TEXT_ACCEPT)), u"BtnAccept");
    FrameCreate(dlg, DECLINE_STYLE, ACT_EULA_CHILD_DECLINE, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(ACT_EULA_TEXT_DECLINE)), u"BtnDecline");
}

void Answer(u32 dlg, Eula* e, bool accept) {
    // Both go at the first press, so that no second answer can follow.
    FrameEnable(FrameGetChild(dlg, ACT_EULA_CHILD_ACCEPT), 0);
    FrameEnable(FrameGetChild(dlg, ACT_EULA_CHILD_DECLINE), 0);
    if (accept)
        FrameNotifyParent(dlg, NOTIFY_ACCEPT, e->version, 0);
    else
        FrameNotifyParent(dlg, NOTIFY_DECLINE, 0, 0);
}

// Gives Layout its width when the font set changes, since that message brings no layout
// measurements.
float ContentWidth(u32 dlg) {
    const FrameRect r = FrameGetContentRect(dlg);
    return r.right - r.left;
}

// ---- One line ----

struct Line {
    u32 frame;
    char16_t* text;  // a copy: the dialog's text goes when it reloads
    u32 count;
    // Only the width and height are used, for measuring; the position within the text is left to
    // the list.
    FrameRect rect;
};

Line* LineOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Line*>(*msg->instance) : nullptr;
}

}  // namespace

u32 ActDlgEulaLineProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* record = *reinterpret_cast<const ActEulaLine* const*>(value);
            // An empty line of the text keeps its place with a line of no characters.
            ASSERT(record && record->text);
            // The order is left, bottom, right, top with top above bottom, so the width and height
            // taken from it when measuring cannot be negative.
            ASSERT(record->rect[0] <= record->rect[2] && record->rect[1] <= record->rect[3]);
            auto* l = ::new (MEM_ALLOC(sizeof(Line), 0)) Line{frame, nullptr, record->count, {}};
            // Exactly `count` characters are copied, without a terminator, so drawing has to pass
            // the count.
            l->text = static_cast<char16_t*>(MEM_ALLOC(sizeof(char16_t) * record->count, 0));
            std::memcpy(l->text, record->text, sizeof(char16_t) * record->count);
            l->rect = {record->rect[0], record->rect[1], record->rect[2], record->rect[3]};
            *msg->instance = reinterpret_cast<uptr>(l);
            FrameSubscribe(frame, FRAME_MSG_FONT_SET_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (Line* l = LineOf(msg)) {
                MemFree(l->text);
                MemFree(l);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            Line* l = LineOf(msg);
            // Drawn only when the text layer is among those being repainted. The text was already
            // broken by Layout, so it is drawn as a single line and not wrapped again.
            if (l && (m->mask & (1u << CTL_LAYER_TEXT)))
                FrameAddText(frame, l->text, i32(l->count), &m->content, FRAME_TEXT_SINGLE_LINE, -1, 0, 0,
                             nullptr, nullptr, CTL_LAYER_TEXT);
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            FrameInvalidateLayout(frame);
            break;
        case FRAME_MSG_MEASURE:
            if (Line* l = LineOf(msg)) {
                float* size = reinterpret_cast<FrameMeasure*>(value)->result;
                size[0] = l->rect.right - l->rect.left;
                // Adds 2 to the laid-out height: a line from 80 to 96 measures 18.
                size[1] = l->rect.top - l->rect.bottom + 2;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActDlgEulaProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const uptr territory = *reinterpret_cast<const uptr*>(value);
            // The territory indexes the agreement records in Load, so it is checked before
            // anything is built.
            ASSERT(territory < CONST_EULA_COUNT);  // the road's own territory
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* e =
                ::new (MEM_ALLOC(sizeof(Eula), 0)) Eula{dlg, i32(territory), nullptr, nullptr, nullptr, 0, 0};
            *msg->instance = reinterpret_cast<uptr>(e);
            CreateChildren(dlg);
            FrameApplyForm(dlg, u"ActDlgEula");
            FrameSubscribe(dlg, FRAME_MSG_FONT_SET_CHANGED);
            // Loaded after the children exist, because an empty text has to find the Accept button
            // to disable it.
            Load(e);
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (Eula* e = EulaOf(msg)) {
                Close(e);
                MemFree(e);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            Eula* e = EulaOf(msg);
            if (e && n->code == CTL_NOTIFY_MAIN &&
                (n->childId == ACT_EULA_CHILD_ACCEPT || n->childId == ACT_EULA_CHILD_DECLINE)) {
                Answer(dlg, e, n->childId == ACT_EULA_CHILD_ACCEPT);
                // The press is fully answered, so it does not go on to the default handling.
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // A layout message that comes before the instance is stored gets the default handling
            // alone.
            if (Eula* e = EulaOf(msg))
                Layout(e, reinterpret_cast<const FrameLayoutMsg*>(value)->contentWidth);
            return result;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            if (Eula* e = EulaOf(msg)) {
                // The old file goes first: a second one held at once is a failed check of the load.
                Close(e);
                // Load asks for the text language again, so the agreement follows a language
                // changed since the last load.
                Load(e);
                Layout(e, ContentWidth(dlg));
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
