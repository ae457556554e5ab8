// One place of a feat page: medal or rank, score and name, every other row lightened, and the detail
// tooltip on the side of the screen with more room.
#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Game/Info/FeatBoard.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Shows one place of a feat page as a row of three columns: medal or rank, score, name. OnCreate
// reads the record and keeps only its rank; painting, measuring and layout work from that rank and
// from which children exist. The medal list and the row material are shared by the class: the list
// is loaded at registration, the material at the first paint that needs it, and both are closed at
// unregistration.
constexpr u32 LABEL_STYLE = 0x21300;
constexpr u32 LIST_FORMAT = 19, LIST_BLEND = 7, LIST_FLAGS = 18;
constexpr u32 NUMBER_TEXT = 4;
constexpr u32 ROW_LAYER = 0;
constexpr float MEDAL_FIRST = 32, MEDAL_OTHER = 24, MEDAL_PAD = 4, MEDAL_COLUMN = 44;
constexpr float RANK_COLUMN = 40, SCORE_COLUMN = 90;
constexpr i32 TALLEST_TEXT_STYLE = 9;
constexpr u32 TIP_LEFT = 2, TIP_RIGHT = 4;

HandleRecord* s_medals = nullptr;
HandleRecord* s_row = nullptr;

u32 TextStyleOf(u32 rank) {
    // The rank counts from 0: the first place gets style 8, the other medal places 7, the rest 0.
    return rank == 0 ? 8 : rank < FEAT_MEDALS ? 7 : 0;
}

class Entry : public CUiCtl {
public:
    static void OnRegistered() {
        // The medal list alone tells whether registration has already run; s_row is left to
        // OnPaint.
        if (s_medals) return;
        const UiSkinListArt& a = UI_ART_FEAT_MEDALS;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(a.file, name);
        s_medals = FrameImageListCreateFromFile(LIST_FORMAT, LIST_BLEND, LIST_FLAGS, a.cell, a.texture, name, FEAT_MEDALS);
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_medals);
        s_medals = nullptr;
        HandleCloseSafe(s_row);
        s_row = nullptr;
    }

    void OnCreate(uptr value) override {
        const auto* e = value ? reinterpret_cast<const MsCliFeat*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // Without a record the row has no children and keeps rank 0.
        if (!e) return;
        rank = e->index;
        const u32 style = TextStyleOf(rank);
        // The medal list has FEAT_MEDALS cells, so the rank is also a valid cell index in this
        // branch.
        if (rank < FEAT_MEDALS) {
            const CtlImageListCell cell = {s_medals, i32(rank)};
            FrameCreate(frameId, 0, FEAT_ENTRY_MEDAL, CtlImageListProc, reinterpret_cast<uptr>(&cell), nullptr);
        } else {
            Label(FEAT_ENTRY_RANK, TextMakeArgs(FEAT_RANK_TEXT, TEXT_ARG_NUM1, rank + 1, TEXT_ARG_END), style);
        }
        Label(FEAT_ENTRY_SCORE, TextMakeArgs(NUMBER_TEXT, TEXT_ARG_NUM1, e->value, TEXT_ARG_END), style);
        // The name is plain text, not coded, so the label is made empty and filled afterwards.
        if (const u32 name = Label(FEAT_ENTRY_NAME, nullptr, style)) CtlTextSetLiteral(name, e->text ? e->text : u"");
        if (e->value8) {
            // Carries values that identify the place, not the record's address; the detail looks
            // the place up again when it opens and copes with one that is gone.
            const FeatDetailData data = {e->first, e->second, e->index};
            FrameSetTooltip(frameId, 0, FeatDetailProc, reinterpret_cast<uptr>(&data), sizeof data);
        }
    }

    void OnPaint(uptr value) override {
        const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // Ranks 0, 2, 4 and so on are lightened, and only when this layer is among those being
        // repainted.
        if (!p || (rank & 1) || !(p->mask & (1u << ROW_LAYER))) return;
        if (!s_row) s_row = GrBuildColorMaterialDefault(FEAT_ROW_COLOUR);
        // If the material could not be built the row goes without its colour, and the next paint
        // tries again.
        if (!s_row) return;
        const FrameRect rect = {0, 0, p->contentWidth, p->contentHeight};
        static constexpr float SIZE[2] = {1, 1}, ORIGIN[2] = {0, 0};
        HandleRecord* model = nullptr;
        FrameAddQuad(frameId, &rect, s_row, SIZE, ORIGIN, ROW_LAYER, &model);
        // Only the material is kept between paints; the quad's handle is not needed after this
        // call, so it is closed each time.
        HandleCloseSafe(model);
    }

    // The tooltip opens on the side of the screen with more room.
    void PlaceTooltip() {
        if (!FrameHasTooltip(frameId)) return;
        const FrameRect r = FrameGetFrameRect(frameId);
        float screen[2] = {0, 0};
        FrameGetGeometry(0, nullptr, screen, nullptr, nullptr);
        // Compares centres: on a screen 1000 wide, a row from 600 to 800 has its centre at 700,
        // past 500, and counts as right.
        const bool right = (r.left + r.right) / 2 > screen[0] / 2;
        FrameSetTooltipAnchor(frameId, right ? TIP_LEFT : TIP_RIGHT, right ? TIP_RIGHT : TIP_LEFT, nullptr);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        // The side is chosen again at each layout, from the row's rectangle at that time.
        PlaceTooltip();
        const float w = l->contentWidth, h = l->contentHeight;
        float x = 0;
        if (const u32 medal = FrameGetChild(frameId, FEAT_ENTRY_MEDAL)) {
            // Both medal sizes end up in a column of 44, as 32 + 4 and 24 + 4 are smaller. The
            // medals start at x 6 and x 10, so their centres line up at 22.
            const float size = MedalSize(), column = std::max(size + MEDAL_PAD, MEDAL_COLUMN);
            const float at[2] = {(column - size) / 2, (h - size) / 2}, box[2] = {size, size};
            FrameSetRect(medal, at, box);
            x = column;
        } else {
            Place(FEAT_ENTRY_RANK, 0, RANK_COLUMN, h);
            x = RANK_COLUMN;
        }
        Place(FEAT_ENTRY_SCORE, x, SCORE_COLUMN, h);
        x += SCORE_COLUMN;
        // The name takes what is left; the clamp keeps its width from going negative in a narrow
        // row.
        Place(FEAT_ENTRY_NAME, x, std::max(w - x, 0.0f), h);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        // Uses one fixed style for every row, so rows with different text styles still have the
        // same least height. A larger medal can raise it.
        float height = FrameGetFontHeight(TALLEST_TEXT_STYLE);
        if (FrameGetChild(frameId, FEAT_ENTRY_MEDAL)) height = std::max(height, MedalSize());
        m->result[0] = m->width;
        m->result[1] = height;
    }

private:
    float MedalSize() const { return rank == 0 ? MEDAL_FIRST : MEDAL_OTHER; }

    // Returns 0 when the child could not be made, which OnCreate checks before setting the name.
    u32 Label(u32 id, const TextWord* coded, u32 style) {
        const u32 label = FrameCreate(frameId, LABEL_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(coded), nullptr);
        if (!label) return 0;
        FrameSetTextStyle(label, style);
        const u32 colour = FEAT_TEXT_COLOUR;
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
        return label;
    }

    void Place(u32 id, float x, float width, float height) {
        const u32 child = FrameGetChild(frameId, id);
        if (!child) return;
        const float at[2] = {x, 0}, size[2] = {width, height};
        FrameSetRect(child, at, size);
    }

    // Zero-based place, copied from the record in OnCreate.
    u32 rank = 0;
};

}  // namespace

u32 FeatEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<Entry>(msg, value, out);
}
