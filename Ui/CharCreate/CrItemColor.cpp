// The body step's equipment colours: one picker per visible equipment piece showing the item the
// server equipped and the dyes offered at creation. A choice goes to the creation state, which sends
// it on; the server dyes the item and the picker then shows it dyed.
#include <map>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstChar.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Game/GmCtlColorPick.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmDoll.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Two frame procedures share the work: CrItemColorProc is the group, which holds the creation
// state, and CrItemColorPickProc is one picker, which knows only its slot. Items and colours go
// down from the group as messages; choices come up as notifications, and the group alone writes
// them to the state. State changes arrive as subscribed messages, on which the group reads the
// state again and refreshes its pickers. The profession of the character or of the head item
// decides which layout form is applied and whether the head offers dyes.
constexpr const char16_t* PICKER_NAMES[CR_COLOUR_PICKERS] = {u"Head", u"Torso", u"Legs", u"Hands", u"Feet"};
constexpr const char16_t* LABEL_NAMES[CR_COLOUR_PICKERS] = {u"HeadLabel", u"TorsoLabel", u"LegsLabel",
                                                            u"HandsLabel", u"FeetLabel"};
constexpr u32 SLOT_TEXTS[CR_COLOUR_PICKERS] = {385, 386, 387, 388, 389};
constexpr u32 TEXT_SHOW_HEAD = 409;
constexpr u32 SHOW_HEAD_STYLE = 8192;
constexpr u32 COLORS_STYLE = 256;
constexpr u32 LABEL_TEXT_STYLE = 8, LABEL_STYLE_WORD = 16;
constexpr u32 LABEL_COLOUR = 0xFFB8EAFF;  // red 184, green 234, blue 255
constexpr float DIM = 0.1f, LIT = 1.0f, FADE_SECONDS = 0.25f;
constexpr u32 FADE_AT_ONCE = 4;
// Codes a picker sends to the group. PICKER_NOTIFY_CHOSEN below is also 6 but comes from the
// colour control to the picker, so the two never meet in one handler.
constexpr u32 NOTIFY_SHOW = 6, NOTIFY_COLOUR = 7;
constexpr u32 PICKER_NOTIFY_CHOSEN = 6;
constexpr u32 CHECK_ON = 7, CHECK_OFF = 8;
// No background plate; the item comes with CTL_ITEMIMAGE_SET_ITEM.
constexpr GmCtlItemImageCreate ITEM_IMAGE_PARAM = {2, 0, 0, GM_ITEMIMAGE_KIND_ITEM};

constexpr const char16_t* FORM_GROUP = u"CharCreate-ItemColorGroup";
constexpr const char16_t* FORM_GROUP_NO_HELM = u"CharCreate-ItemColorGroupNoHelmColor";
constexpr const char16_t* FORM_PICK = u"CharCreate-ItemColorPick";
constexpr const char16_t* FORM_PICK_HEAD = u"CharCreate-ItemColorPickHead";
constexpr const char16_t* FORM_PICK_NO_HELM = u"CharCreate-ItemColorNoHelmColor";

// The dye list the colour picker offers: {colours, dye values, no blank, count, rows, no choice}.
constexpr GmColorPickParam CREATION_DYES = {CR_CREATION_DYES, 0, 0, CR_CREATION_DYE_COUNT, 2, -1};

// Returns 0 when the profession can't be told: no context, no item, no record or an incomplete
// one. TakesNoHeadDye is false for 0, so the dyes stay on offer in these cases.
u32 LandedItemProfession(u32 item) {
    // An item the module does not hold complete takes dye.
    ItemCliContext* context = ItemCliGetContext();
    if (!context || !item) return 0;
    const ItemClient::CItem* record = ItemCliItemFind(context, item);
    if (!record || !(record->m_state & ITEM_STATE_COMPLETE)) return 0;
    return ItemCliGetItemProfession(item);
}
// PickShowItem asks through this pointer, so that CrSetItemProfessionForTest can put another
// lookup in its place.
u32 (*s_itemProfession)(u32) = LandedItemProfession;

// Asked about two different professions: that of the head item in PickShowItem, and that of the
// character in GroupOpacity and GroupForm.
bool TakesNoHeadDye(u32 profession) {
    return profession == 6 || profession == 9;
}

// The last form applied to each frame, for CrItemColorFormForTest. Both procedures erase their
// entry on destroy, so the map does not grow with each visit and a dead frame reports no form.
std::map<u32, const char16_t*>& Forms() {
    static std::map<u32, const char16_t*> forms;
    return forms;
}
// Forms must be applied through here or the record goes stale. The map keeps the pointer, not the
// text, so the name has to outlive the frame; the FORM_ constants do.
void ApplyForm(u32 frame, const char16_t* form) {
    Forms()[frame] = form;
    FrameApplyForm(frame, form);
}

// The "ShowHead" check box: a 16 x 16 check picture and 2 pixels before the label.
constexpr CtlBtnLabelMetrics SHOW_HEAD_METRICS = {16, 16, 2};

// Sits on top of the check box's own procedure, answers the one question about label metrics and
// passes all else down.
u32 ShowHeadProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_BTN_GET_LABEL_METRICS && out) {
        *reinterpret_cast<CtlBtnLabelMetrics*>(out) = SHOW_HEAD_METRICS;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

struct Pick {
    u32 frame = 0;
    u32 slot = 0;
    bool showing = false;  // handling our own colour display: the picker's echo is no choice
};

Pick* PickOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Pick*>(*msg->instance) : nullptr;
}

// Shows an item, or 0 for none, and fits the picker to it. Only the head slot can lose its dyes,
// and only while its item's profession takes none; any other item shows them again, so both
// branches must set visibility as well as form.
void PickShowItem(Pick* p, u32 item) {
    const u32 icon = FrameGetChild(p->frame, CR_COLOUR_ITEM_ICON);
    if (icon) {
        const GmCtlItemImageItem shown = {0, item, GM_ITEMIMAGE_KIND_ITEM};
        FrameSendMsg(icon, CTL_ITEMIMAGE_SET_ITEM, reinterpret_cast<uptr>(&shown), 0);
    }
    const u32 colours = FrameGetChild(p->frame, CR_COLOUR_COLORS);
    if (p->slot == 0 && item && TakesNoHeadDye(s_itemProfession(item))) {
        if (colours) FrameShow(colours, 0);
        ApplyForm(p->frame, FORM_PICK_NO_HELM);
    } else {
        if (colours) FrameShow(colours, 1);
        ApplyForm(p->frame, p->slot == 0 ? FORM_PICK_HEAD : FORM_PICK);
    }
    // The form or the visible children may have changed, so the picker has to be laid out again.
    FrameInvalidateLayout(p->frame);
}

// The state holds dye values while the colour control works with positions in the list, so the
// value is looked up first: the value at CR_CREATION_DYES[3] is sent as 3. A value that is not in
// the list leaves the display as it was.
void PickShowColour(Pick* p, u32 colour) {
    const u32 colours = FrameGetChild(p->frame, CR_COLOUR_COLORS);
    if (!colours) return;
    for (u32 i = 0; i < CR_CREATION_DYE_COUNT; ++i)
        if (CR_CREATION_DYES[i] == colour) {
            // Raised just around the send, because the control may report the new colour before
            // the call returns. Without it, showing a colour would go up to the group as a choice
            // of the user.
            p->showing = true;
            FrameSendMsg(colours, 65, i, 0);
            p->showing = false;
            return;
        }
}

struct Group {
    CrContext* c = nullptr;
    u32 frame = 0;
};

Group* GroupOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Group*>(*msg->instance) : nullptr;
}

// Sets the resting look, with one picker lit and the rest dim. The lit one is the head, slot 0,
// unless the character's profession takes no head dye: for profession 6, slot 0 gets 0.1 and slot
// 1 gets 1.0. The fade has equal ends, so nothing is seen to change gradually.
void GroupOpacity(const Group* g, u32 slot) {
    const u32 picker = FrameGetChild(g->frame, slot);
    if (!picker) return;
    const u32 lit = TakesNoHeadDye(CrGetProfession(g->c)) ? 1 : 0;
    const float v = slot == lit ? LIT : DIM;
    FrameFade(picker, FADE_AT_ONCE, v, v, FADE_SECONDS);
}

void GroupForm(const Group* g) {
    ApplyForm(g->frame, TakesNoHeadDye(CrGetProfession(g->c)) ? FORM_GROUP_NO_HELM : FORM_GROUP);
}

// Builds the pickers and labels and fills them from the state, so the group's context and frame
// must be set before the call. Child ids below CR_COLOUR_PICKERS are pickers, with the id equal to
// the slot; the labels follow in the same order. The message handlers rely on this numbering.
void GroupCreate(Group* g) {
    const u32 f = g->frame;
    for (u32 slot = 0; slot < CR_COLOUR_PICKERS; ++slot) {
        const u32 picker = FrameCreate(f, 0, slot, CrItemColorPickProc, slot, PICKER_NAMES[slot]);
        const u32 label = FrameCreate(f, 0, slot + CR_COLOUR_PICKERS, CtlTextProc,
                                      reinterpret_cast<uptr>(TextMake(SLOT_TEXTS[slot])), LABEL_NAMES[slot]);
        if (label) {
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            const u32 colour = LABEL_COLOUR;
            FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
            FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
            FramePushHandler(label, CrLabelBackdropProc, 0);
        }
        // A picker that could not be made is skipped, but its label stays; the later handlers also
        // check each picker before they use it.
        if (!picker) continue;
        FrameSendMsg(picker, CR_COLOUR_SET_COLOUR, CrGetSlotColour(g->c, slot), 0);
        FrameSendMsg(picker, CR_COLOUR_SET_ITEM, CrGetSlotItem(g->c, slot), 0);
        GroupOpacity(g, slot);
    }
    FrameSubscribe(f, CR_MSG_SEX_CHANGED);
    FrameSubscribe(f, CR_MSG_SLOT_CHANGED);
    FrameSubscribe(f, CR_MSG_PROFESSION_CHANGED);
    FrameSubscribe(f, FRAME_MSG_MOUSE_OVER_CHANGED);
    GroupForm(g);
}

}  // namespace

// Passing null brings back the real lookup. Pickers already showing an item keep their form until
// they are next given one.
void CrSetItemProfessionForTest(u32 (*lookup)(u32 item)) {
    s_itemProfession = lookup ? lookup : LandedItemProfession;
}

// Returns null for a frame that was given no form here or has been destroyed.
const char16_t* CrItemColorFormForTest(u32 frame) {
    const auto it = Forms().find(frame);
    return it == Forms().end() ? nullptr : it->second;
}

u32 CrItemColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    Pick* p = PickOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The creation value is a pointer to the parameter, not the parameter itself. A
            // missing one becomes CR_SLOTS, which the assertion below refuses, instead of passing
            // for slot 0.
            const u32 slot = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : CR_SLOTS;
            ASSERT_MSG(slot < CR_SLOTS, "CharCreate: a colour picker for no creation slot");
            // Stored in the instance word before the children are created, so a message that
            // reaches this frame meanwhile finds its object.
            p = new Pick;
            *msg->instance = reinterpret_cast<uptr>(p);
            p->frame = f;
            p->slot = slot;
            if (const u32 icon = FrameCreate(f, 0, CR_COLOUR_ITEM_ICON, GmCtlItemImageProc,
                                             reinterpret_cast<uptr>(&ITEM_IMAGE_PARAM), u"ItemIcon"))
                FrameSetMouseFlags(icon, 0, ~0u);
            FrameCreate(f, COLORS_STYLE, CR_COLOUR_COLORS, GmCtlColorPickProc, reinterpret_cast<uptr>(&CREATION_DYES),
                        u"Colors");
            // Only the head can be hidden, so only its picker has the check box and the form with
            // room for it.
            if (slot == 0) {
                if (const u32 check = FrameCreate(f, SHOW_HEAD_STYLE, CR_COLOUR_SHOW_HEAD, UiCtlBtnProc,
                                                  reinterpret_cast<uptr>(TextMake(TEXT_SHOW_HEAD)), u"ShowHead"))
                    FramePushHandler(check, ShowHeadProc, 0);
                ApplyForm(f, FORM_PICK_HEAD);
            } else {
                ApplyForm(f, FORM_PICK);
            }
            FrameSubscribe(f, MS_UI_DISCONNECTED);
            break;
        }
        case FRAME_MSG_DESTROY:
            Forms().erase(f);
            delete p;
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!p || !n) break;
            if (n->childId == CR_COLOUR_COLORS && n->code == PICKER_NOTIFY_CHOSEN) {
                // The echo of PickShowColour ends here and does not reach the group.
                if (p->showing) return 0;
                // Here n->arg is the position in the dye list. It goes up as the data, with the
                // slot as the argument, and the group reads them back in that order.
                FrameNotifyParent(f, NOTIFY_COLOUR, p->slot, n->arg);
                // Dyeing the head piece also turns its display on, so the chosen colour can be
                // seen. The box is checked and the group is told separately.
                if (p->slot == 0) {
                    if (const u32 check = FrameGetChild(f, CR_COLOUR_SHOW_HEAD)) CtlBtnSetChecked(check, 1);
                    FrameNotifyParent(f, NOTIFY_SHOW, 1, 0);
                }
                return 0;
            }
            if (n->childId == CR_COLOUR_SHOW_HEAD && (n->code == CHECK_ON || n->code == CHECK_OFF)) {
                UiPlayClick();
                FrameNotifyParent(f, NOTIFY_SHOW, n->code == CHECK_ON ? 1 : 0, 0);
                return 0;
            }
            break;
        }
        case CR_COLOUR_SET_COLOUR:
            if (p) PickShowColour(p, static_cast<u32>(value));
            return 0;
        case CR_COLOUR_SET_ITEM:
            if (p) PickShowItem(p, static_cast<u32>(value));
            return 0;
        case CR_COLOUR_REPAINT:
            if (const u32 icon = FrameGetChild(f, CR_COLOUR_ITEM_ICON)) FrameClearContent(icon);
            return 0;
        case MS_UI_DISCONNECTED:
            // With the connection gone the item is cleared from the picker, which also brings back
            // its dyes and usual form. The message then goes on to the default procedure.
            if (p) PickShowItem(p, 0);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrItemColorProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    Group* g = GroupOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            CrContext* c = value ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
            ASSERT_MSG(c, "CharCreate: a step without the creation state");
            g = new Group;
            *msg->instance = reinterpret_cast<uptr>(g);
            // GroupCreate reads both fields, so they are filled first.
            g->c = c;
            g->frame = f;
            GroupCreate(g);
            break;
        }
        case FRAME_MSG_DESTROY:
            Forms().erase(f);
            delete g;
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Labels have ids from CR_COLOUR_PICKERS upwards, so this lets through only the
            // pickers, and only their two codes.
            if (!g || !n || n->childId >= CR_COLOUR_PICKERS || (n->code != NOTIFY_SHOW && n->code != NOTIFY_COLOUR))
                break;
            // The click belongs to the body step; in another step the choice is still stored, but
            // without a sound.
            if (CrGetStep(g->c) == CR_STEP_BODY) UiPlayClick();
            if (n->code == NOTIFY_SHOW) {
                // The state keeps this as a flag, so the picker's 1 or 0 becomes a set or a clear.
                if (n->arg)
                    CrSetFlags(g->c, CR_FLAG_SHOW_HEAD);
                else
                    CrClearFlags(g->c, CR_FLAG_SHOW_HEAD);
                return 0;
            }
            if (n->code == NOTIFY_COLOUR) {
                const u32 slot = static_cast<u32>(n->arg), index = static_cast<u32>(n->data);
                // The picker offers only the list's entries; anything else is no choice.
                if (slot < CR_COLOUR_PICKERS && index < CR_CREATION_DYE_COUNT)
                    CrSetSlotColour(g->c, slot, CrCreationDyeList(index));
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const auto* m = reinterpret_cast<const FrameMouseOver*>(value);
            if (!g || !m || !m->hover) break;
            // CR_COLOUR_PICKERS stands for no hit, since it is one past the last slot.
            u32 hit = CR_COLOUR_PICKERS;
            for (u32 i = 0; i < CR_COLOUR_PICKERS; ++i) {
                // The mouse is often over a child, such as a dye or the check box, so a picker
                // counts as hit when it or something inside it is hovered.
                const u32 picker = FrameGetChild(f, i);
                if (picker && (picker == m->hover || FrameIsDescendant(picker, m->hover))) hit = i;
            }
            // Moving off the pickers changes nothing, so the last one hovered stays lit.
            if (hit == CR_COLOUR_PICKERS) break;
            for (u32 i = 0; i < CR_COLOUR_PICKERS; ++i)
                if (const u32 picker = FrameGetChild(f, i)) {
                    if (i == hit)
                        FrameFade(picker, 0, DIM, LIT, FADE_SECONDS);
                    else
                        FrameFade(picker, 0, LIT, DIM, FADE_SECONDS);
                }
            break;
        }
        // The slots and dyes are not read again here; only the item pictures are cleared.
        case CR_MSG_SEX_CHANGED:
            for (u32 i = 0; i < CR_COLOUR_PICKERS; ++i)
                if (const u32 picker = FrameGetChild(f, i)) FrameSendMsg(picker, CR_COLOUR_REPAINT, 0, 0);
            break;
        case CR_MSG_SLOT_CHANGED:
            // The value is the slot. It is compared before the cast, so a large value can't be cut
            // down to a valid slot; slots without a picker are ignored.
            if (g && value < CR_COLOUR_PICKERS)
                if (const u32 picker = FrameGetChild(f, static_cast<u32>(value))) {
                    // The item goes first, since it decides whether the dyes are shown, then the
                    // colour, and the old picture is cleared last.
                    FrameSendMsg(picker, CR_COLOUR_SET_ITEM, CrGetSlotItem(g->c, static_cast<u32>(value)), 0);
                    FrameSendMsg(picker, CR_COLOUR_SET_COLOUR, CrGetSlotColour(g->c, static_cast<u32>(value)), 0);
                    FrameSendMsg(picker, CR_COLOUR_REPAINT, 0, 0);
                }
            break;
        case CR_MSG_PROFESSION_CHANGED:
            if (!g) break;
            for (u32 i = 0; i < CR_COLOUR_PICKERS; ++i) {
                const u32 picker = FrameGetChild(f, i);
                if (!picker) continue;
                // A slot with no item keeps what its picker shows; opacity and repaint below still
                // apply to it, because the lit slot depends on the profession.
                if (const u32 item = CrGetSlotItem(g->c, i)) {
                    FrameSendMsg(picker, CR_COLOUR_SET_ITEM, item, 0);
                    FrameSendMsg(picker, CR_COLOUR_SET_COLOUR, CrGetSlotColour(g->c, i), 0);
                }
                GroupOpacity(g, i);
                FrameSendMsg(picker, CR_COLOUR_REPAINT, 0, 0);
            }
            // The group's own form follows the profession too, so that it agrees with the
            // opacities just set.
            GroupForm(g);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
