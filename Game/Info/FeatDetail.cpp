// The detail tooltip of a place: its picture, the current map's name, the tab, rank and score, and the
// members' names flowing in lines with a bullet after each.
#include <algorithm>
#include <array>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/FeatBoard.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the tooltip's children once, in OnCreate, from the place that the passed category, tab
// and rank lead to. Measuring and layout both go through Arrange: OnMeasure runs it without moving
// anything to learn the height, and OnLayout runs it again to set the rectangles. The picture
// child doubles as the sign that a place was found, so OnMeasure answers zero size when it is
// missing. The picture list is shared by the class and lives from OnRegistered to OnUnregistered.
constexpr u32 LIST_FORMAT = 19, LIST_BLEND = 7, LIST_FLAGS = 18;
constexpr u32 NAME_STYLE = 0x20300;
constexpr u32 BULLET_STYLE = 0x300;
constexpr u32 MAP_TEXT_STYLE = 8, TEXT_STYLE = 7;
constexpr u32 MAP_LAST = 876;
// Name children take ids from 3 and bullets from 11, so at most seven names fit before Arrange's
// walk over name ids would run into a bullet.
constexpr u32 MEMBER_LIMIT = MS_FEAT_SUB_COUNT;
constexpr float BULLET_SIZE = 7, BULLET_GAP = 2;
constexpr float NATURAL_WIDTH = 4096;  // room enough that a one-line text measures its own width

HandleRecord* s_pictures = nullptr;

class Detail : public CUiCtl {
public:
    static void OnRegistered() {
        // A list that is already loaded is kept; loading again would drop the only pointer to it
        // without closing it.
        if (s_pictures) return;
        const UiSkinListArt& a = UI_ART_FEAT_PICTURES;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(a.file, name);
        s_pictures = FrameImageListCreateFromFile(LIST_FORMAT, LIST_BLEND, LIST_FLAGS, a.cell, a.texture, name,
                                                  FEAT_DETAIL_PICTURES);
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_pictures);
        // Cleared so that a later OnRegistered loads the list again instead of keeping a closed
        // handle.
        s_pictures = nullptr;
    }

    void OnCreate(uptr value) override {
        FramePushHandler(frameId, UiCtlTipProc, 0);
        // The create value points at a word that holds the address of the data, hence the two
        // steps. The tab is checked here because it also indexes FEAT_TAB_TITLES below.
        const auto* d = value ? reinterpret_cast<const FeatDetailData*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // The place may have left the board since the tooltip was set: then it shows nothing.
        const MsCliFeat* e = d && d->tab < FEAT_TABS ? FeatFindPlace(d->category, d->tab, d->rank) : nullptr;
        if (!e) return;
        // Places past the last picture share the last one.
        const CtlImageListCell cell = {s_pictures, i32(std::min<u32>(e->index, FEAT_DETAIL_PICTURES - 1))};
        FrameCreate(frameId, 0, FEAT_DETAIL_PICTURE, CtlImageListProc, reinterpret_cast<uptr>(&cell), nullptr);
        // Without a mission the id becomes 877, which fails the MAP_LAST test below, so text 3
        // stands in for the map's name and ConstMissionGet is not asked.
        const u32 map = CliHasContext(PROP_SLOT_MISSION) ? MsCliGetMapId() : MAP_LAST + 1;
        const TextWord* mapName = map <= MAP_LAST ? TextMake(ConstMissionGet(map)->nameTextId) : TextMake(3);
        Text(FEAT_DETAIL_MAP, mapName, MAP_TEXT_STYLE);
        // The tab title and the rank are coded texts nested in the outer one. The index counts
        // from 0, so index 0 is shown as rank 1.
        Text(FEAT_DETAIL_TEXT,
             TextMakeArgs(FEAT_DETAIL_TEXT_ID, TEXT_ARG_CODED1, TextMake(FEAT_TAB_TITLES[d->tab]), TEXT_ARG_CODED2,
                          TextMakeArgs(FEAT_RANK_TEXT, TEXT_ARG_NUM1, e->index + 1, TEXT_ARG_END), TEXT_ARG_NUM1,
                          e->value, TEXT_ARG_END),
             TEXT_STYLE);
        const u32 count = std::min(e->subCount, MEMBER_LIMIT);
        for (u32 i = 1; i <= count; ++i) {
            const u32 name = FrameCreate(frameId, NAME_STYLE, i + 2, CtlTextProc, 0, nullptr);
            // A missing name still gets its child, because Arrange stops at the first absent name
            // id and would lose the names after a gap.
            CtlTextSetLiteral(name, e->subTexts[i - 1] ? e->subTexts[i - 1] : u"");
            // The last name has no bullet: three names get bullets 11 and 12 only.
            if (i < count) {
                const u32 bullet = FrameCreate(frameId, BULLET_STYLE, i + 10, UiCtlBulletProc, 0, nullptr);
                FrameSendMsg(bullet, CTL_BULLET_SET_ON, 1, 0);
            }
        }
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (l) Arrange(l->contentWidth, l->contentHeight, true);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        if (!FrameGetChild(frameId, FEAT_DETAIL_PICTURE)) {
            m->result[0] = m->result[1] = 0;
            return;
        }
        // Only the two text labels can widen the tooltip. Member names do not count here; they
        // wrap inside the width found.
        float widest = FEAT_DETAIL_MIN_WIDTH;
        for (u32 id : {FEAT_DETAIL_TEXT, FEAT_DETAIL_MAP}) widest = std::max(widest, Natural(id)[0]);
        const float width = widest + FEAT_DETAIL_EXTRA_WIDTH;
        m->result[0] = width;
        // Height 0 does no harm, since with apply false Arrange places nothing and its answer does
        // not depend on the height.
        m->result[1] = std::max(Arrange(width, 0, false), FEAT_DETAIL_MIN_HEIGHT);
    }

private:
    void Text(u32 id, const TextWord* coded, u32 style) {
        const u32 label = FrameCreate(frameId, 0, id, CtlTextProc, reinterpret_cast<uptr>(coded), nullptr);
        FrameSetTextStyle(label, style);
    }

    // Size the child asks for when offered far more room than it needs; a missing child counts as
    // 0 by 0.
    std::array<float, 2> Natural(u32 id) const {
        std::array<float, 2> size = {0, 0};
        if (const u32 child = FrameGetChild(frameId, id)) {
            const float offered[2] = {NATURAL_WIDTH, NATURAL_WIDTH};
            FrameCalcSize(size.data(), child, offered);
        }
        return size;
    }

    // Places the children in a box of that width (y upward from 0 at the bottom of `height`); answers the
    // height used from the top.
    float Arrange(float width, float height, bool apply) {
        const auto picture = Natural(FEAT_DETAIL_PICTURE);
        const float left = picture[0] + 4;
        // Turns a distance from the top into the frame's upward y: in a box 100 high, a child 20
        // high placed 10 from the top gets y 70.
        auto put = [&](u32 id, float x, float fromTop, float w, float h) {
            const u32 child = FrameGetChild(frameId, id);
            if (!child || !apply) return;
            const float at[2] = {x, height - fromTop - h}, size[2] = {w, h};
            FrameSetRect(child, at, size);
        };
        put(FEAT_DETAIL_PICTURE, 0, 0, picture[0], picture[1]);
        float y = 0;
        for (u32 id : {FEAT_DETAIL_MAP, FEAT_DETAIL_TEXT}) {
            const auto size = Natural(id);
            put(id, left, y, std::max(width - left, 0.0f), size[1]);
            y += size[1];
        }
        float x = left, line = 0;
        for (u32 i = 1; FrameGetChild(frameId, i + 2); ++i) {
            const auto size = Natural(i + 2);
            const bool bullet = FrameGetChild(frameId, i + 10) != 0;
            // The bullet counts with its name, so the two wrap together and no line starts with a
            // bullet.
            const float need = size[0] + (bullet ? BULLET_SIZE + BULLET_GAP : 0);
            // With left 54 and width 200, a name 45 wide at x 150 needs 54 with its bullet,
            // reaches 204 and wraps. A name that starts a line stays there even when it is wider
            // than the box.
            if (x > left && x + need > width) {
                x = left;
                y += line;
                line = 0;
            }
            put(i + 2, x, y, size[0], size[1]);
            x += size[0];
            if (bullet) {
                // Centred on the name's height: beside a name 15 high, the bullet of 7 sits 4
                // below the name's top.
                put(i + 10, x, y + (size[1] - BULLET_SIZE) / 2, BULLET_SIZE, BULLET_SIZE);
                x += BULLET_SIZE + BULLET_GAP;
            }
            line = std::max(line, size[1]);
        }
        // The loop adds a line's height only when it wraps, so the last line is added here. A tall
        // picture can still decide the height.
        return std::max(y + line, picture[1]);
    }
};

}  // namespace

u32 FeatDetailProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<Detail>(msg, value, out);
}
