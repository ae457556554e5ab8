// The edit control with auto-completion. Words live in a table keyed by their text with ASCII case
// folded; a word list update marks the words it names with a new generation and drops the others, so
// words named again keep their ids and their pop-up entries.
#include <algorithm>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"

namespace {

constexpr const char* FILE_EDITAC = "CtlEditAutoComplete";
constexpr u32 TEXT_STEP = 128;
constexpr u32 START_BUCKETS = 8;
// A frame-system pop-up with a vertical bar at its right.
constexpr u32 POPUP_STYLE = 0x8128;
constexpr u32 LIST_STYLE = 0;
constexpr u32 ENTRY_STYLE = 0x3801;
constexpr i32 POPUP_LAYER = -1;
constexpr float POPUP_HEIGHT = 100;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_UP = 31;

// Each word is a separate heap block linked into the table through node. It must leave the table
// with HashRemove before its destructor and MemFree run, as SetWords and Destroy do.
struct Word {
    HashNode node;
    Array<char16_t> text{TEXT_STEP};  // with its terminator
    // Takes only the values 0 and 1. Between updates it equals the control's own generation for
    // each word in the table.
    u32 generation = 0;
    // Doubles as the child id of the word's entry in the pop-up list, which is how a selected or
    // clicked entry is traced back through FindId.
    u32 id = 0;
    const char16_t* Text() const { return text.Data(); }
};

struct EditAc {
    u32 frameId = 0;
    u32 style = 0;
    // Never empty once Create has pushed a terminator. TextChanged takes one from its count to get
    // a length, which would wrap round on an empty array.
    Array<char16_t> previous{TEXT_STEP};  // with its terminator
    u32 nextId = 0;
    u32 generation = 0;
    HashTable words;

    // Looked up by child id on each call rather than stored. A pop-up that is already closing
    // counts as none, so a new one can be opened in the meantime.
    u32 Popup() const {
        const u32 p = FrameGetChild(frameId, CTL_EDITAC_POPUP_ID);
        return p && !FrameIsClosing(p) ? p : 0;
    }
    u32 List() const;
};

EditAc* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<EditAc*>(*msg->instance) : nullptr;
}

u32 EditAc::List() const {
    const u32 p = Popup();
    return p ? CtlViewGetContent(p) : 0;
}

void SetString(Array<char16_t>* a, const char16_t* text, u32 n) {
    a->Clear();
    a->Reserve(n + 1);
    a->Append(text, n);
    a->Push(0);
}

// The count test makes this a whole-word match: looking up "car" (n = 3) needs a count of 4, so a
// stored "cart" with count 5 is refused before its first three letters are compared. The hash must
// be the same StrHashI that SetWords passes to HashAdd.
Word* FindWord(const EditAc* e, const char16_t* text, u32 n) {
    return HashFind<Word>(&e->words, StrHashI(text, n),
                          [&](const Word* w) { return w->text.Count() == n + 1 && StrCmpI(w->Text(), text, n) == 0; });
}

// The table is keyed by text, so finding a word by id walks all of it.
Word* FindId(const EditAc* e, u32 id) {
    for (void* p = HashFirst(&e->words); p; p = HashNext(&e->words, p))
        if (static_cast<Word*>(p)->id == id) return static_cast<Word*>(p);
    return nullptr;
}

// The struct is filled with defaults and then offered to the control's own frame, where a handler
// may overwrite fields. Each caller asks afresh, so nothing here is cached.
CtlEditAutoCompletePopupInfo AskPopup(const EditAc* e) {
    CtlEditAutoCompletePopupInfo info = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, POPUP_HEIGHT};
    FrameSendMsg(e->frameId, CTL_EDITAC_GET_POPUP, 0, reinterpret_cast<uptr>(&info));
    return info;
}

void AddEntry(const EditAc* e, u32 list, const Word* w, FrameProc entryProc) {
    const u32 entry = CtlFrameListAdd(list, ENTRY_STYLE, w->id, entryProc, 0);
    // The word is the entry's text as it is, never read as markup.
    if (entry) FrameSendMsg(entry, CTL_TEXTSEL_SET_LITERAL, reinterpret_cast<uptr>(w->Text()), 0);
    (void)e;
}

// The edit's text now, with its terminator.
void TextNow(const EditAc* e, Array<char16_t>* out) {
    // The length leaves out the terminator, so the array gets n + 1 elements and callers recover
    // the length as Count() - 1.
    const u32 n = CtlEditGetLength(e->frameId);
    out->SetCount(n + 1);
    CtlEditGetText(e->frameId, n + 1, out->Data());
}

void Filter(const EditAc* e, u32 list, const char16_t* typed, u32 n) {
    for (void* p = HashFirst(&e->words); p; p = HashNext(&e->words, p)) {
        const auto* w = static_cast<const Word*>(p);
        CtlFrameListShowChild(list, w->id, CtlEditAutoCompleteMatches(w->Text(), typed, n) ? 1 : 0);
    }
}

void Open(EditAc* e) {
    if (e->Popup()) EdErrorAssert("", FILE_EDITAC, 153);
    const CtlEditAutoCompletePopupInfo info = AskPopup(e);
    const CtlViewContent content = {LIST_STYLE, CtlSelListProc, 0};
    const u32 popup = FrameCreate(e->frameId, POPUP_STYLE, CTL_EDITAC_POPUP_ID, info.popupProc,
                                  reinterpret_cast<uptr>(&content), nullptr);
    if (!FrameIsValid(popup) || !FrameIsValid(e->frameId)) return;
    FrameSetLayer(popup, POPUP_LAYER);
    const u32 list = CtlViewGetContent(popup);
    if (!list) return;
    for (void* p = HashFirst(&e->words); p; p = HashNext(&e->words, p))
        AddEntry(e, list, static_cast<const Word*>(p), info.entryProc);
    CtlFrameListSetSortProc(list, CtlTextSelectableSortProc);
    // Entries are made hidden; the text decides which show, so a completed word is always one listed.
    Array<char16_t> now{TEXT_STEP};
    TextNow(e, &now);
    Filter(e, list, now.Data(), now.Count() - 1);
    // Layout is what gives the pop-up its size and position, so a layout has to be requested here
    // and whenever the filter changes.
    FrameInvalidateLayout(e->frameId);
}

void Close(const EditAc* e) {
    if (const u32 popup = e->Popup()) FrameDestroy(popup);
}

void TextChanged(EditAc* e) {
    Array<char16_t> now{TEXT_STEP};
    TextNow(e, &now);
    const u32 n = now.Count() - 1;
    // Empty text closes the pop-up unless the style keeps it open on focus. Without focus nothing
    // is opened or completed, and only the previous text is updated.
    if (!n && !(e->style & CTL_EDITAC_STYLE_OPEN_ON_FOCUS)) {
        Close(e);
    } else if (FrameHasFocus(e->frameId)) {
        // A pop-up opened here is filtered as it opens.
        if (!e->Popup()) Open(e);
        if (!FrameIsValid(e->frameId)) return;
        const u32 list = e->List();
        if (list) {
            Filter(e, list, now.Data(), n);
            FrameInvalidateLayout(e->frameId);
        }
        const u32 before = e->previous.Count() - 1;
        // Completes only when the text has grown. With "ca" typed and "cart" filled in, previous
        // is "ca"; deleting the selected "rt" gives length 2 again, which is not greater than 2,
        // so the tail does not come straight back.
        if (list && n > before) {
            u32 id = 0, frame = 0;
            CtlFrameListWalkShown(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
            const Word* w = frame ? FindId(e, id) : nullptr;
            // The selection runs between the word's end and n, so the word may not be shorter than
            // the typed text. For "ca" and "cart" it is (4, 2), covering "rt". At equal length
            // only the casing can change: "CAR" becomes "car" with an empty selection.
            if (w && w->text.Count() - 1 >= n) {
                CtlEditSetText(e->frameId, w->Text());
                CtlEditSetSelection(e->frameId, w->text.Count() - 1, n);
            }
        } else if (list) {
            CtlSelListClear(list);
        }
    }
    // This is the text read on entry, before any completion, so previous holds "ca" and not
    // "cart".
    if (FrameIsValid(e->frameId)) e->previous = std::move(now);
}

void SetWords(EditAc* e, const CtlEditAutoCompleteWords* words) {
    // Flipping between 0 and 1 is enough, because the sweep below leaves no word with the old
    // value. A null text or zero length marks nothing, so the sweep then drops every word.
    const u32 generation = e->generation ^ 1;
    const u32 list = e->List();
    const FrameProc entryProc = list ? AskPopup(e).entryProc : nullptr;
    const char16_t* text = words->text;
    for (u32 i = 0; text && i < words->length;) {
        const char16_t* word = text + i;
        // The search for a terminator is bounded by what remains, so the last word may lack one.
        // For "ab", 0, "c", 0 with length 5, i goes 0, 3, 5 and the loop ends.
        const u32 n = StrLenMax(word, words->length - i);
        i += n + 1;
        if (!n) continue;
        // A word repeated within one list is found here too, so the first spelling stands: "Cat"
        // followed by "cat" keeps "Cat" and one id.
        if (Word* w = FindWord(e, word, n)) {
            w->generation = generation;
            continue;
        }
        auto* w = ::new (MEM_ALLOC(sizeof(Word), 0)) Word();
        SetString(&w->text, word, n);
        w->generation = generation;
        w->id = e->nextId++;
        HashAdd(&e->words, w, StrHashI(word, n));
        // An open pop-up is kept in step word by word. A closed one needs nothing, since Open
        // builds its entries from the table.
        if (list) {
            AddEntry(e, list, w, entryProc);
            CtlFrameListResortChild(list, w->id);
            Array<char16_t> now{TEXT_STEP};
            TextNow(e, &now);
            CtlFrameListShowChild(list, w->id, CtlEditAutoCompleteMatches(w->Text(), now.Data(), now.Count() - 1) ? 1 : 0);
        }
    }
    for (void* p = HashFirst(&e->words); p;) {
        auto* w = static_cast<Word*>(p);
        // The next word is fetched before this one is unlinked and freed.
        p = HashNext(&e->words, p);
        if (w->generation == generation) continue;
        if (list) FrameSendMsg(list, CTL_FRAMELIST_REMOVE, w->id, 0);
        HashRemove(&e->words, w);
        w->~Word();
        MemFree(w);
    }
    // Must be stored, or the next update would mark with the same value and find nothing to drop.
    e->generation = generation;
}

// Down (+1) or Up (-1) through the shown entries; past either end the typed text comes back.
void Step(EditAc* e, bool down) {
    const u32 popup = e->Popup();
    const u32 list = e->List();
    if (!list) return;
    u32 selected = 0;
    // With nothing selected, Down starts at the first shown entry and Up at the last. Since
    // running off an end clears the selection, the keys cycle: with two entries shown, Down gives
    // the first, the second, the typed text, then the first again.
    const bool has = CtlSelListGetSelection(list, &selected) != 0;
    u32 frame = 0, id = 0;
    if (has)
        CtlFrameListWalkShown(list, down ? CTL_FRAMELIST_WALK_NEXT : CTL_FRAMELIST_WALK_PREV, selected, &frame, &id);
    else
        CtlFrameListWalkShown(list, down ? CTL_FRAMELIST_WALK_FIRST : CTL_FRAMELIST_WALK_LAST, 0, &frame, &id);
    const Word* w = frame ? FindId(e, id) : nullptr;
    if (!w) {
        CtlSelListClear(list);
        CtlEditSetText(e->frameId, e->previous.Data());
        return;
    }
    CtlSelListSelect(list, id);
    CtlEditSetText(e->frameId, w->Text());
    FrameRect rect;
    CtlFrameListGetChildRect(list, id, &rect);
    FrameSendMsg(popup, CTL_VIEW_SCROLL_TO, reinterpret_cast<uptr>(&rect), 0);
}

void EntryNotify(EditAc* e, const FrameNotify* entry) {
    const u32 list = e->List();
    if (!list) return;
    // Once decoded, the entry is sorted and filtered again by the text it displays, not by the
    // word in the table.
    if (entry->code == CTL_TEXTSEL_NOTIFY_DECODED && entry->arg == 0) {
        CtlFrameListResortChild(list, entry->childId);
        Array<char16_t> now{TEXT_STEP};
        TextNow(e, &now);
        Array<char16_t> shown{TEXT_STEP};
        CtlTextSelectableGetText(entry->frameId, &shown);
        shown.Push(0);
        CtlFrameListShowChild(list, entry->childId,
                              CtlEditAutoCompleteMatches(shown.Data(), now.Data(), now.Count() - 1) ? 1 : 0);
    } else if (entry->code == CTL_TEXTSEL_NOTIFY_CLICKED) {
        const Word* w = FindId(e, entry->childId);
        if (!w) return;
        CtlEditSetText(e->frameId, w->Text());
        // Selects the whole word, from its end back to 0.
        CtlEditSetSelection(e->frameId, w->text.Count() - 1, 0);
        Close(e);
    }
}

void Layout(const EditAc* e, const FrameLayoutMsg* lay) {
    const u32 popup = e->Popup();
    if (!popup) return;
    const CtlEditAutoCompletePopupInfo r = AskPopup(e);
    const FrameRect& f = lay->frame;
    const float w = f.right - f.left, h = f.top - f.bottom;
    // Left and right both shift their edge along x, so a negative right narrows the pop-up: a
    // width of 200 with left 4 and right -4 gives 192. The result is held at zero or more.
    const float width = std::max(0.0f, w - r.left + r.right);
    const float offered[2] = {width, r.height};
    float size[2] = {0, 0};
    FrameCalcSize(size, popup, offered);
    if (!FrameIsValid(popup)) return;
    // Positions are relative to the edit with y growing upwards. With below 0 and a height of 80
    // the lower edge is at -80, so the pop-up hangs from the edit's bottom.
    float pos[2] = {r.left, r.below - size[1]};
    float root[2];
    FrameMapPoint(root, e->frameId, pos, 0);
    // If that lower edge falls under the root's zero line, the pop-up goes above instead: for an
    // edit 20 high and above 0, its lower edge moves to 20.
    if (root[1] < 0) pos[1] = h + r.above;
    // Only the height comes from the measured size; the width stays tied to the edit.
    const float placed[2] = {width, size[1]};
    FrameSetRect(popup, pos, placed);
}

void Create(const FrameMsg* msg) {
    auto* e = ::new (MEM_ALLOC(sizeof(EditAc), 0)) EditAc();
    *msg->instance = reinterpret_cast<uptr>(e);
    e->frameId = msg->frameId;
    e->style = msg->style;
    e->previous.Push(0);
    HashConstruct(&e->words);
    HashInitialize(&e->words, HASH_NODE_OFFSET(Word, node), START_BUCKETS);
}

void Destroy(const FrameMsg* msg) {
    EditAc* e = Of(msg);
    if (!e) return;
    while (void* p = HashFirst(&e->words)) {
        auto* w = static_cast<Word*>(p);
        HashRemove(&e->words, w);
        w->~Word();
        MemFree(w);
    }
    HashDestroy(&e->words);
    e->~EditAc();
    MemFree(e);
    *msg->instance = 0;
}

}  // namespace

// A prefix test without regard to case: typed "CA" with length 2 matches "cart" but not "dog".
bool CtlEditAutoCompleteMatches(const char16_t* text, const char16_t* typed, u32 typedLength) {
    return StrCmpI(text, typed, typedLength) == 0;
}

u32 CtlEditAutoCompleteProc(const FrameMsg* msg, uptr value, uptr out) {
    EditAc* e = Of(msg);
    // Copied from the message because handlers can lead to the frame being destroyed, and Destroy
    // frees e with it. The checks after them must not read e.
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlEditProc;
            break;
        case FRAME_MSG_CREATE:
            Create(msg);
            break;
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the control's state still exists; only then are the
            // words and the state freed.
            const u32 result = FrameDefaultProc(msg, value, out);
            Destroy(msg);
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (e && n->frameId == frame && n->code == CTL_EDIT_NOTIFY_CHANGED) {
                TextChanged(e);
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Accepts only notifications from the pop-up that is currently live. The entry's own
            // notification travels inside arg.
            if (e && n->childId == CTL_EDITAC_POPUP_ID && n->frameId == e->Popup() &&
                n->code == CTL_FRAMELIST_NOTIFY_CHILD && n->arg) {
                EntryNotify(e, reinterpret_cast<const FrameNotify*>(n->arg));
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            const u32 key = reinterpret_cast<const FrameKeyMsg*>(value)->action;
            // Without a pop-up both keys go on to the base edit control.
            if (e && e->Popup() && (key == KEY_DOWN || key == KEY_UP)) {
                Step(e, key == KEY_DOWN);
                return 0;
            }
            break;
        }
        case FRAME_MSG_FOCUS: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (!e || !FrameIsValid(frame)) return result;
            // A zero value means focus was lost, which closes the pop-up.
            if (!value) Close(e);
            else if ((e->style & CTL_EDITAC_STYLE_OPEN_ON_FOCUS) && !e->Popup()) Open(e);
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (e && FrameIsValid(frame)) Layout(e, reinterpret_cast<const FrameLayoutMsg*>(value));
            return result;
        }
        case CTL_EDITAC_SET_WORDS:
            if (!e) EdErrorAssert("", FILE_EDITAC, 76);
            if (value) SetWords(e, reinterpret_cast<const CtlEditAutoCompleteWords*>(value));
            return 0;
        case CTL_EDITAC_GET_POPUP:
            return 0;  // the defaults stand unless a skin answers
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The length counts the terminators between words. SetWords copies each new word into its own
// array, so the text need not outlive the call.
void CtlEditAutoCompleteSetWords(u32 frame, const char16_t* text, u32 length) {
    const CtlEditAutoCompleteWords words = {text, 0, length};
    FrameSendMsg(frame, CTL_EDITAC_SET_WORDS, reinterpret_cast<uptr>(&words), 0);
}
