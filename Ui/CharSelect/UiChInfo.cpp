// The character select screen's info panel: one character's summary as text lines, and its backdrop.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows one character of the session's list as lines of text and keeps a few facts about it for
// queries. Show runs at creation and on each UI_CH_INFO_SHOW message: it looks the name up,
// decodes the stored summary, chooses the lines to show and fills them. UiChInfoProc answers
// queries from the fields Show left behind and passes other messages to the control base.
// Measuring and layout share Boxes, which skips hidden lines, so both agree on what is visible. A
// separate procedure paints the backdrop.
constexpr u32 LINE_STYLE = 0x300;
constexpr u32 NO_INFO_STYLE = 0;
constexpr u32 NAME_TEXT_STYLE = 8;
constexpr u32 PLACEMENT = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y;  // 276
constexpr u32 SHRINK_SIDE = MARGINS_TOP;                                   // 0x10: stacking side
constexpr u32 CAMPAIGN_NONE = 0xFFFFFFFF;
constexpr u32 CAMPAIGN_MIN = 1, CAMPAIGN_MAX = 5;

// Text ids.
constexpr u32 TEXT_NAME = 8;
constexpr u32 TEXT_SEX_0 = 11, TEXT_SEX_1 = 10;  // appended to every line but the name
constexpr u32 TEXT_KIND_ROLE = 456, TEXT_KIND_PVP = 457;
constexpr u32 TEXT_NUMBER = 458;
constexpr u32 TEXT_NO_INFO = 460;
constexpr u32 TEXT_GUILD_HALL = 511;

// Also the size of m_shown, which is indexed by child id, so each id in ORDER must be below 7.
constexpr u32 CHILD_COUNT = 7;
// Creation and layout order.
constexpr u32 ORDER[CHILD_COUNT] = {UI_CH_INFO_NAME,     UI_CH_INFO_PROFESSIONS, UI_CH_INFO_KIND,
                                    UI_CH_INFO_CAMPAIGN, UI_CH_INFO_NUMBER,      UI_CH_INFO_LOCATION,
                                    UI_CH_INFO_NO_INFO};

constexpr u32 BACKDROP_LAYER = 7;
constexpr float BACKDROP_TEXELS = 128;

// Code 9's value points at the creation parameter.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

class InfoPanel final : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        for (u32 id : ORDER) {
            const u32 child = FrameCreate(frameId, id == UI_CH_INFO_NO_INFO ? NO_INFO_STYLE : LINE_STYLE, id,
                                          CtlTextProc, 0, nullptr);
            if (id == UI_CH_INFO_NAME) FrameSetTextStyle(child, NAME_TEXT_STYLE);
        }
        // Show never sets this flag, and without it Boxes would leave the name out.
        m_shown[UI_CH_INFO_NAME] = true;
        Show(reinterpret_cast<const char16_t*>(CreateParam(value)));
    }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (l->contentWidth == 0 || l->contentHeight == 0) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        Boxes(&box, nullptr);
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        Boxes(&box, total);
        // Adds half a line below the last line, to go with the half line Boxes puts above each
        // one.
        MarginsInsetRect(SHRINK_SIDE, &box, FrameGetTextHeight(frameId) / 2, total);
        // Boxes takes the indent off the box without counting it in the total, so it is added back
        // here.
        m->result[0] = std::max(total[0] + UI_CH_INFO_INDENT, float(UI_CH_INFO_MIN_WIDTH));
        m->result[1] = std::max(total[1], float(UI_CH_INFO_MIN_HEIGHT));
    }

    void Show(const char16_t* name) {
        // The panel is reused for one character after another. Clearing first keeps the tail of a
        // longer name from showing and provides the terminator that the loop does not write; a
        // null name leaves the buffer empty.
        std::fill(std::begin(m_name), std::end(m_name), u'\0');
        for (u32 i = 0; name && name[i] && i + 1 < UI_CH_INFO_NAME_CHARS; ++i) m_name[i] = name[i];
        GcCharacterEntry entry{};
        GcGetCharacterByName(m_name, &entry);
        CharSummary s{};
        bool usable = false;
        // The entry's own name decides whether the lookup worked. The entry starts zeroed, so one
        // left untouched has an empty name and differs from any name that is not empty.
        if (!SameName(entry.name)) {
            // The list changed under the panel: nothing to show for the name.
            LogPrintA(2, "UiChInfo: character not in the list");
            CharSummaryInit(&s, 0);
        } else {
            bool converted = false;
            // A length past the entry's buffer cannot be a summary: it reads as none.
            const u32 length = entry.appearanceLength <= GC_APPEARANCE_MAX ? entry.appearanceLength : 0;
            // A summary that had to be converted counts as unusable too, and the panel then shows
            // the line for missing information.
            usable = CharSummaryRead(&s, length, entry.appearance, &converted) && !converted;
        }
        // Set before the first Line call, because Line appends it to each text, the line for
        // missing information included.
        m_sexText =
            CharCliAppearanceUnpack(CHAR_SUMMARY_APP_SEX, s.appearance) == 0 ? TEXT_SEX_0 : TEXT_SEX_1;
        CtlTextSetText(Child(UI_CH_INFO_NAME),
                       TextMakeArgs(TEXT_NAME, TEXT_ARG_STR1, TextUserText(m_name), TEXT_ARG_END));
        for (u32 id : {UI_CH_INFO_CAMPAIGN, UI_CH_INFO_NUMBER, UI_CH_INFO_LOCATION, UI_CH_INFO_PROFESSIONS,
                       UI_CH_INFO_KIND})
            SetShown(id, usable);
        // Shown in place of the other lines, never together with them; the name line stays in both
        // cases.
        SetShown(UI_CH_INFO_NO_INFO, !usable);
        if (!usable) {
            // Cleared so that queries do not answer with the previous character's values.
            m_campaign = CAMPAIGN_NONE;
            m_primary = m_secondary = UI_CH_INFO_PROFESSION_NONE;
            m_flags = 0;
            Line(UI_CH_INFO_NO_INFO, TextMake(TEXT_NO_INFO));
            return;
        }
        m_campaign = s.campaign;
        m_primary = CharSummaryGetProfession(&s);
        m_secondary = s.secondary;
        m_flags = UI_CH_INFO_FLAG_USABLE | (s.pvp ? u32(UI_CH_INFO_FLAG_PVP) : 0u) |
                  (s.extraFlag ? u32(UI_CH_INFO_FLAG_EXTRA) : 0u);
        // The guild hall takes precedence: with a guild key present, the last map is not looked
        // at.
        if (CharSummaryHasGuildKey(&s)) {
            Line(UI_CH_INFO_LOCATION, TextMake(TEXT_GUILD_HALL));
        } else if (s.lastMap) {
            // Maps from 877 on have no record; the line stays as it was.
            if (const ConstMission* map = ConstMissionFind(s.lastMap))
                Line(UI_CH_INFO_LOCATION, TextMake(map->nameTextId));
        }
        if (s.pvp) {
            Line(UI_CH_INFO_KIND, TextMake(TEXT_KIND_PVP));
            // Has to come after the loop above, which has just turned this line on along with the
            // others.
            SetShown(UI_CH_INFO_CAMPAIGN, false);
        } else {
            Line(UI_CH_INFO_KIND, TextMake(TEXT_KIND_ROLE));
            if (s.campaign >= CAMPAIGN_MIN && s.campaign <= CAMPAIGN_MAX)
                Line(UI_CH_INFO_CAMPAIGN, TextMake(ConstChapterGetName(s.campaign)));
        }
        Line(UI_CH_INFO_NUMBER, TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, s.number, TEXT_ARG_END));
        Line(UI_CH_INFO_PROFESSIONS, UiChProfessionText(m_primary, m_secondary, false));
    }

    // These four fields are what the queries read; each Show rewrites them all.
    u32 m_campaign = CAMPAIGN_NONE;
    u32 m_primary = UI_CH_INFO_PROFESSION_NONE;
    u32 m_secondary = UI_CH_INFO_PROFESSION_NONE;
    u32 m_flags = 0;

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Equal only if both names end at the same unit or fill the whole buffer. Comparison stops at
    // the first difference or the shared end, so nothing behind a terminator matters.
    bool SameName(const char16_t* other) const {
        for (u32 i = 0; i < UI_CH_INFO_NAME_CHARS; ++i) {
            if (other[i] != m_name[i]) return false;
            if (!other[i]) return true;
        }
        return true;
    }
    void SetShown(u32 id, bool shown) {
        m_shown[id] = shown;
        FrameShow(Child(id), shown ? 1 : 0);
    }
    void Line(u32 id, const TextWord* text) { CtlTextSetText(Child(id), TextConcat(text, m_sexText)); }
    // Lays the shown lines out from the top (total null) or measures them into total.
    void Boxes(FrameRect* box, float total[2]) {
        // With a text height of 16, each shown line gets a gap of 8 above it, and a hidden line
        // takes neither gap nor height.
        const float half = FrameGetTextHeight(frameId) / 2;
        MarginsShrinkRect(MARGINS_LEFT, box, UI_CH_INFO_INDENT);
        for (u32 id : ORDER) {
            if (!m_shown[id]) continue;
            if (total) {
                MarginsInsetRect(SHRINK_SIDE, box, half, total);
                MarginsMeasureFrame(Child(id), PLACEMENT, box, total, nullptr);
            } else {
                MarginsShrinkRect(SHRINK_SIDE, box, half);
                MarginsPlaceFrame(Child(id), PLACEMENT, box, nullptr);
            }
        }
    }

    char16_t m_name[UI_CH_INFO_NAME_CHARS] = {};
    u32 m_sexText = TEXT_SEX_0;
    bool m_shown[CHILD_COUNT] = {};
};

void Answer(uptr out, u32 value) {
    ASSERT_MSG(out, "UiChInfo: no answer");
    *reinterpret_cast<u32*>(out) = value;
}

}  // namespace

u32 UiChInfoProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case UI_CH_INFO_GET_CAMPAIGN:
            Answer(out, UiCtlInstanceGet<InfoPanel>(msg)->m_campaign);
            return 0;
        case UI_CH_INFO_GET_PVP:
            // Answers with the flag bit itself, so callers must test for nonzero rather than for
            // 1; the usable query below does answer 1 or 0.
            Answer(out, UiCtlInstanceGet<InfoPanel>(msg)->m_flags & UI_CH_INFO_FLAG_PVP);
            return 0;
        case UI_CH_INFO_GET_PROFESSION:
            Answer(out, UiCtlInstanceGet<InfoPanel>(msg)->m_primary);
            return 0;
        case UI_CH_INFO_GET_SECONDARY:
            Answer(out, UiCtlInstanceGet<InfoPanel>(msg)->m_secondary);
            return 0;
        case UI_CH_INFO_GET_USABLE:
            Answer(out, (UiCtlInstanceGet<InfoPanel>(msg)->m_flags & UI_CH_INFO_FLAG_USABLE) ? 1 : 0);
            return 0;
        case UI_CH_INFO_SHOW:
            // Here the value is the name pointer itself, while at creation it points at the
            // parameter that holds it.
            UiCtlInstanceGet<InfoPanel>(msg)->Show(reinterpret_cast<const char16_t*>(value));
            return 0;
        default:
            break;
    }
    return UiCtlInstance<InfoPanel>(msg, value, out);
}

u32 UiChInfoBackdropProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 0x1) {
            FrameRect rect = m->frame;
            // Lowers the bottom edge, so the image reaches below the frame by the extra amount.
            // Only the local copy of the rectangle changes.
            rect.bottom -= UI_CH_INFO_BACKDROP_EXTRA;  // y grows upward
            const float origin[2] = {0, 0};
            const float size[2] = {BACKDROP_TEXELS, BACKDROP_TEXELS};
            UiSkinImage(msg->frameId, &rect, UI_CH_INFO_BACKDROP_FILE, BACKDROP_TEXELS, BACKDROP_TEXELS,
                        origin, size, 7, 0, BACKDROP_LAYER, nullptr);
        }
    }
    // The default procedure gets each message, the repaint included, after the image has been
    // drawn.
    return FrameDefaultProc(msg, value, out);
}
