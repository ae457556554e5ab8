// The Salvage window's choice entry.
#include "Game/Items/InvSalvage.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmItems.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiMsgIds.h"

namespace {

// Runs one selectable entry with an icon beside either a single text or a name above a
// description. Selection images and the placeholder are class art shared by the entries through
// s_art, made on registration and released on unregistration. Creation settles the item first,
// then builds the child frames that layout and measuring both walk through Arrange. A click only
// tells the parent; the selected state changes when a select or deselect message comes back.
constexpr u32 SELECTION_FORMAT = 19, SELECTION_BLEND = 7, SELECTION_FLAGS = 0, SELECTION_CELLS = 20;
constexpr u32 PLACEHOLDER_FORMAT = 17, PLACEHOLDER_BLEND = 7, PLACEHOLDER_FLAGS = 18, PLACEHOLDER_CELLS = 11;
constexpr u32 TEXT_STYLE = 0x300, NAME_TEXT_STYLE = 7;
constexpr u32 NAME_FLAGS = 1;
constexpr u32 TIP_MODE = 255, TIP_ANCHOR = 12, TIP_PLACEMENT = 3;
constexpr float PLACEHOLDER_SIZE = 64;
constexpr u32 LAYER = 0;
constexpr u32 PLACE_ICON = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_X;          // 148
constexpr u32 PLACE_TEXT_ROW = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_Y;      // 276
constexpr u32 PLACE_TEXT_REST = MARGINS_LEFT | MARGINS_CENTER;                      // 6
constexpr u32 STATE_FOR_TEST = 0xFFF0;

// Handles owned here and closed by ArtRelease; chosen is the index of the selection image in use,
// -1 while no art is made.
struct ClassArt {
    HandleRecord* selection = nullptr;
    HandleRecord* placeholder = nullptr;
    i32 chosen = -1;
};
ClassArt s_art;

HandleRecord* ListFromFile(const UiSkinListArt& a, u32 format, u32 blend, u32 flags, u32 cells) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(a.file, name);
    return FrameImageListCreateFromFile(format, blend, flags, a.cell, a.texture, name, cells);
}

// The second selection image suits characters whose appearance field 6 is 1.
void ArtMake() {
    // A second run would overwrite the handles without closing them.
    ASSERT_MSG(!s_art.selection, "InvSalvage: the class art made twice");
    // If the visible items cannot be read, the && stops before the appearance word is unpacked and
    // the first image is taken. The choice then stays until the art is released and made again.
    u32 visible[CPS_VISIBLE_ITEM_WORDS] = {};
    const bool second =
        CompositeGetVisibleItems(nullptr, visible) && CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, visible[0]) == 1;
    s_art.chosen = second ? 1 : 0;
    s_art.selection = ListFromFile(UI_ART_SALVAGE_SELECTION[s_art.chosen], SELECTION_FORMAT, SELECTION_BLEND,
                                   SELECTION_FLAGS, SELECTION_CELLS);
    s_art.placeholder = ListFromFile(UI_ART_SALVAGE_PLACEHOLDER, PLACEHOLDER_FORMAT, PLACEHOLDER_BLEND,
                                     PLACEHOLDER_FLAGS, PLACEHOLDER_CELLS);
}

void ArtRelease() {
    HandleCloseSafe(s_art.selection);
    HandleCloseSafe(s_art.placeholder);
    // Back to null handles and -1, so that ArtMake passes its check on the next registration.
    s_art = {};
}

class InvSalvageChoice : public CUiCtl {
public:
    static void OnRegistered() { ArtMake(); }
    static void OnUnregistered() { ArtRelease(); }

    u32 item = 0;
    u32 selected = 0;
    bool textOnly = true;  // the layout of a choice without a description

    void OnCreate(uptr value) override {
        // The value points to the creation parameter's pointer, hence the double read; a null at
        // either step means no item.
        const auto* p = value ? reinterpret_cast<const InvSalvageChoiceParam*>(*reinterpret_cast<const uptr*>(value))
                              : nullptr;
        item = p ? p->item : 0;
        const u32 name = FrameCreate(frameId, TEXT_STYLE, INV_SALVAGE_CHOICE_NAME, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        FrameSetMouseFlags(name, 0, ~0u);
        // A choice whose item is gone takes the path of none.
        const ItemCliItemInfo* info = item ? ItemCliGetItemInfo(item) : nullptr;
        // Must come before MakeIcon and SetTooltip, which both go by item: clearing it here gives
        // the placeholder and no tooltip.
        if (item && !info) {
            LogPrintA(2, "InvSalvage: the choice's item %u does not exist; shown as none", item);
            item = 0;
        }
        MakeIcon();
        // After the step above info is null only when item is 0, so testing item first guards the
        // dereference. An item with the text-only flag gets the same text as none but keeps its
        // own icon and tooltip.
        if (!item || (info->m_itemFlags & INV_SALVAGE_ITEM_TEXT_ONLY)) {
            FrameSendMsg(name, CTL_TEXTML_SET_TEXT, reinterpret_cast<uptr>(TextMake(INV_SALVAGE_CHOICE_TEXT_NO_ITEM)), 0);
        } else {
            // The description child exists only on this branch, and Arrange looks for it only when
            // textOnly is false.
            textOnly = false;
            const u32 description =
                FrameCreate(frameId, TEXT_STYLE, INV_SALVAGE_CHOICE_DESCRIPTION, CtlTextMlProc, 0, nullptr);
            FrameSetMouseFlags(description, 0, ~0u);
            const TextWord* n = nullptr;
            const TextWord* d = nullptr;
            ItemCliGetItemNameNoQuantity(item, NAME_FLAGS, 0, &n, &d);
            // Name and description are sent separately, since either may be left null.
            if (n) FrameSendMsg(name, CTL_TEXTML_SET_TEXT, reinterpret_cast<uptr>(n), 0);
            if (d) FrameSendMsg(description, CTL_TEXTML_SET_TEXT, reinterpret_cast<uptr>(d), 0);
        }
        FrameSubscribe(frameId, UI_MSG_ITEM_ICON_CHANGED);
        SetTooltip();
    }

    void MakeIcon() {
        if (item) {
            const GmCtlItemImageCreate r = {0, 0, item, GM_ITEMIMAGE_KIND_ITEM};
            FrameCreate(frameId, 0, INV_SALVAGE_CHOICE_ICON, GmCtlItemImageProc, reinterpret_cast<uptr>(&r), nullptr);
            return;
        }
        // The image list call fills in the texture scale and offset along with the material, so
        // the child shows just the placeholder's cell.
        CtlImgImage image = {};
        image.material = FrameImageListGetMaterial(s_art.placeholder, INV_SALVAGE_CELL_PLACEHOLDER, image.texScale,
                                                   image.texOffset);
        image.natural[0] = image.natural[1] = PLACEHOLDER_SIZE;
        FrameCreate(frameId, 0, INV_SALVAGE_CHOICE_ICON, CtlImgProc, reinterpret_cast<uptr>(&image), nullptr);
        // Gives up this function's own handle, and only after the child has been created with it.
        if (image.material) HandleClose(image.material);
    }

    void SetTooltip() const {
        // Needed when the item is later set to 0, or the previous item's tooltip would stay.
        if (!item) {
            FrameClearTooltip(frameId);
            return;
        }
        const GmTipItemParam tip = {item, TIP_MODE};
        FrameSetTooltip(frameId, 0, GmTipItemProc, reinterpret_cast<uptr>(&tip), sizeof(tip));
        const float offset[2] = {0, 0};
        FrameSetTooltipAnchor(frameId, TIP_ANCHOR, TIP_PLACEMENT, offset);
    }

    // Half a line of text is the one spacing unit of painting, layout and measuring: a text height
    // of 16 gives gaps of 8. Change it here only, so that the three stay in step.
    float Margin() const { return FrameGetTextHeight(frameId) / 2; }

    void OnPaint(uptr value) override {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        const float half = Margin();
        if (selected) {
            // Vertical coordinates grow upwards. With content top 100 and a half of 8 the image's
            // upper edge is at 92, and its lower edge one icon height below. This is the spot
            // Arrange gives the icon, so the two must be changed together.
            const FrameRect r = {m->content.left, m->content.top - half - INV_SALVAGE_ICON_HEIGHT,
                                 m->content.left + INV_SALVAGE_ICON_WIDTH, m->content.top - half};
            FrameAddImageListItem(frameId, &r, s_art.selection, INV_SALVAGE_CELL_SELECTED, LAYER, nullptr);
        }
        UiArtDrawSelectionFrame(frameId, &m->content, LAYER, selected, FrameIsMouseOver(frameId) ? 1 : 0, nullptr);
    }

    // Places (or measures, adding to `total`) the children in the box, from the top down.
    void Arrange(FrameRect box, float total[2]) const {
        const float half = Margin();
        // Each step passes the same box on, and placements that consume an axis shrink it for the
        // next child, so the order of calls is the layout. A child that does not exist is skipped.
        const auto step = [&](u32 child, u32 placement, MarginsRequest* request) {
            const u32 f = FrameGetChild(frameId, child);
            if (!f) return;
            if (total)
                MarginsMeasureFrame(f, placement, &box, total, request);
            else
                MarginsPlaceFrame(f, placement, &box, request);
        };
        // Every gap taken from the top or left of the box is also added to total, which keeps the
        // measured size in line with the placed one.
        MarginsShrinkRect(MARGINS_TOP, &box, half);
        if (total) total[1] += half;
        // Both sides are fixed, so item image and placeholder take the same room whatever their
        // natural size.
        MarginsRequest icon = {MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, INV_SALVAGE_ICON_WIDTH,
                               INV_SALVAGE_ICON_HEIGHT, 0, 0, 0, 0};
        step(INV_SALVAGE_CHOICE_ICON, PLACE_ICON, &icon);
        MarginsShrinkRect(MARGINS_LEFT, &box, half);
        if (total) total[0] += half;
        if (!textOnly) {
            step(INV_SALVAGE_CHOICE_NAME, PLACE_TEXT_ROW, nullptr);
            MarginsShrinkRect(MARGINS_TOP, &box, half);
            if (total) total[1] += half;
            step(INV_SALVAGE_CHOICE_DESCRIPTION, PLACE_TEXT_ROW, nullptr);
            // The bottom margin counts only in measuring, as nothing is placed below the
            // description.
            if (total) total[1] += half;
        } else {
            // Equal margins above and below centre the lone text beside the icon. This one is not
            // added to total; the least height in Measure includes it.
            MarginsShrinkRect(MARGINS_BOTTOM, &box, half);
            step(INV_SALVAGE_CHOICE_NAME, PLACE_TEXT_REST, nullptr);
        }
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        // Written as a negated comparison so that a NaN size is turned away along with zero and
        // negative ones.
        if (!(l->contentWidth > 0) || !(l->contentHeight > 0)) return;
        Arrange({0, 0, l->contentWidth, l->contentHeight}, nullptr);
    }

    void Measure(FrameMeasure* m) const {
        float total[2] = {0, 0};
        Arrange({0, 0, m->width, m->height > 0 ? m->height : 0}, total);
        // Short text must not squeeze the icon: with a half of 8 the entry is at least the icon
        // height plus 16.
        const float least = 2 * Margin() + INV_SALVAGE_ICON_HEIGHT;
        // A given width is returned unchanged, and only without one does the children's own width
        // count.
        m->result[0] = m->width > 0 ? m->width : total[0];
        m->result[1] = total[1] > least ? total[1] : least;
    }

    void OnMouseDown(uptr) override { FrameNotifyParent(frameId, CTL_NOTIFY_SECOND, 0, 0); }

    void Select(u32 on) {
        selected = on;
        // The flag word is 1 or 0, and 1 is one of the NO_BACKGROUND bits. A selected item image
        // therefore drops its own plate and lets the selection image behind it show, while 0
        // restores the flags it was created with. The placeholder is another control and is not
        // sent this.
        if (item) FrameSendMsg(FrameGetChild(frameId, INV_SALVAGE_CHOICE_ICON), CTL_ITEMIMAGE_SET_FLAGS, on, 0);
        FrameClearContent(frameId);
    }
};

}  // namespace

// Handles the entry's own messages and measuring, and leaves the rest to the control base. The own
// messages do nothing while the frame has no instance, so one sent too early or too late is
// ignored.
u32 InvSalvageChoiceProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case INV_SALVAGE_CHOICE_DESELECT:
        case INV_SALVAGE_CHOICE_SELECT:
            if (msg->instance && *msg->instance)
                UiCtlInstanceGet<InvSalvageChoice>(msg)->Select(msg->code == INV_SALVAGE_CHOICE_SELECT);
            return 0;
        case INV_SALVAGE_CHOICE_SET_ITEM:
            if (msg->instance && *msg->instance) {
                auto* o = UiCtlInstanceGet<InvSalvageChoice>(msg);
                o->item = static_cast<u32>(value);
                o->SetTooltip();
                FrameClearContent(msg->frameId);
            }
            return 0;
        case STATE_FOR_TEST:
            if (msg->instance && *msg->instance) {
                const auto* o = UiCtlInstanceGet<InvSalvageChoice>(msg);
                *reinterpret_cast<InvSalvageChoiceState*>(out) = {o->item, o->selected};
            }
            return 0;
        case FRAME_MSG_MEASURE:
            if (msg->instance && *msg->instance && value) {
                UiCtlInstanceGet<InvSalvageChoice>(msg)->Measure(reinterpret_cast<FrameMeasure*>(value));
                return 0;
            }
            break;
        default:
            break;
    }
    return UiCtlInstance<InvSalvageChoice>(msg, value, out);
}

i32 InvSalvageChoiceArtForTest() {
    return s_art.selection ? s_art.chosen : -1;
}

InvSalvageChoiceState InvSalvageChoiceStateForTest(u32 frame) {
    InvSalvageChoiceState s = {};
    // The handler is checked first because the state message has a meaning only to this procedure;
    // other frames yield zeros.
    if (FrameIsValid(frame) && FrameHasHandler(frame, InvSalvageChoiceProc))
        FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}
