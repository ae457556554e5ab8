// The developer sound dialog.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Sound/SndApi.h"
#include "Game/DlgDev.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr u32 TOP_LEVEL_STYLE = 0x20;
constexpr u32 TEXT_LITERAL = 8;
// The first label, id 0, carries one more bit, 0x20000, than the other labels; MakeRow makes that
// choice.
constexpr u32 LABEL_STYLE = 0x8000, FIRST_LABEL_STYLE = 0x28000;
constexpr u32 NOTIFY_VALUE = 7;
constexpr u32 TEXT_CHARS = 64;
constexpr i32 CATEGORY_MIN = -4000, CATEGORY_MAX = 0;
// Sliders carry whole numbers, so fractions are kept as hundredths: a stored 30 means 0.30. The
// default distance is multiplied by 12 on its way to the sound device, so 90 is sent as 1080,
// while the texts print it unscaled.
constexpr float HUNDREDTH = 0.01f, DEFAULT_SCALE = 12.0f;
// The form: rows 24 units apart from y = 24, label, slider and value text side by side.
constexpr u32 FORM_WIDTH = 404, FORM_HEIGHT = 720, ROW = 24;
// The three columns touch and fill the form: 20 + 64 = 84, 84 + 256 = 340, 340 + 64 = 404, which
// is FORM_WIDTH.
constexpr u32 LABEL_X = 20, LABEL_W = 64, SLIDER_X = 84, SLIDER_W = 256, VALUE_X = 340, VALUE_W = 64;
constexpr u32 DEFAULT_X[2] = {20, 212}, DEFAULT_W = 192;
constexpr u32 FORM_ANCHORS = FRAME_FORM_LEFT | FRAME_FORM_TOP;

struct Setting {
    const char16_t* label;
    i32 minimum, maximum;
    i32 first;
};
constexpr u32 SETTINGS = 4;
// These values index SETTING_ROWS and Settings::values and also fix the child ids through
// SliderOf, so the order must change in all of them together.
enum : u32 { ROLLOFF, MIN_DIST, MAX_DIST, DEF_DIST };
constexpr Setting SETTING_ROWS[SETTINGS] = {
    {u"FallOff", 0, 1000, 100}, {u"MinDist", 0, 100, 30}, {u"MaxDist", 1, 10000, 1200}, {u"DefDist", 1, 500, 90}};
// A name's position is the category's key and decides its child ids and its row. The list must
// keep DLG_DEV_SOUND_CATEGORIES entries, because a missing one would leave a null name.
constexpr const char16_t* CATEGORY_NAMES[DLG_DEV_SOUND_CATEGORIES] = {
    u"default", u"fires",  u"watfall", u"shrine", u"skillb", u"skills", u"skillw",  u"axehit",
    u"hamhit",  u"swohit", u"arrhit",  u"maghit", u"woosh",  u"plyvoc", u"monvoc",  u"ambloop",
    u"ambone",  u"feet",   u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech"};

// Kept for the whole run: a dialog opened again shows the last values.
struct Category {
    const char16_t* name;
    u32 key;
    i32 value;
};
struct Settings {
    i32 values[SETTINGS];
    Category categories[DLG_DEV_SOUND_CATEGORIES];
    // 1 while a dialog exists, otherwise 0; OnCreate and OnDestroy assert on it, as all dialogs
    // would share this one state.
    u32 open;
};
Settings FirstSettings() {
    Settings s = {};
    for (u32 i = 0; i < SETTINGS; ++i) s.values[i] = SETTING_ROWS[i].first;
    for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) s.categories[k] = {CATEGORY_NAMES[k], k, 0};
    return s;
}
Settings s_settings = FirstSettings();

// The sound system keeps no per-category value: the query answers 0 and the setter changes nothing.
i32 CategoryValue(u32) {
    return 0;
}
void SetCategoryValue(u32, i32) {}

// Gives 1, 4, 7 and 10 for the four settings, matching the slider ids in the header.
u32 SliderOf(u32 setting) {
    return 1 + 3 * setting;
}

const TextWord* Literal(const char16_t* text) {
    return TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, text, TEXT_ARG_END);
}

class DlgDevSound : public CUiCtl {
public:
    static void OnClassQuery(FrameClassQuery* q) {
        *q->style |= TOP_LEVEL_STYLE;
        q->base = UiCtlTipProc;
    }

    // Children come first, then the form that places them, then slider ranges and values, and the
    // value texts last, since they are printed from s_settings.
    void OnCreate(uptr) override {
        ASSERT_MSG(s_settings.open == 0, "DlgDevSound: a second sound dialog");
        s_settings.open = 1;
        FrameSetLabel(frameId, Literal(u"DlgDevSound"));
        // Indexed by child id. The 12 setting children, 2 default distances and 69 category
        // children fill all 83 entries.
        FrameFormRow rows[DLG_DEV_SOUND_CHILDREN] = {};
        for (u32 i = 0; i < SETTINGS; ++i) MakeRow(3 * i, SETTING_ROWS[i].label, i + 1, rows);
        for (u32 i = 0; i < 2; ++i) {
            const u32 id = DLG_DEV_SOUND_DEF_MIN_TEXT + i;
            FrameCreate(frameId, LABEL_STYLE, id, CtlTextProc, 0, nullptr);
            rows[id] = {id, DEFAULT_X[i], 5 * ROW, DEFAULT_W, ROW, FORM_ANCHORS, DEFAULT_W, ROW};
        }
        // Rows 1 to 4 hold the settings and row 5 the default distances, so categories take rows 6
        // to 28. The last starts at y = 672 and ends at 696, inside the form's 720.
        for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k)
            MakeRow(DLG_DEV_SOUND_FIRST_CATEGORY + 3 * k, CATEGORY_NAMES[k], SETTINGS + 2 + k, rows);
        const u32 design[2] = {FORM_WIDTH, FORM_HEIGHT};
        FrameDefineForm(0, u"GmView-DlgDevSound", design, DLG_DEV_SOUND_CHILDREN, rows);
        FrameApplyForm(frameId, u"GmView-DlgDevSound");
        for (u32 i = 0; i < SETTINGS; ++i) SetSlider(SliderOf(i), SETTING_ROWS[i].minimum, SETTING_ROWS[i].maximum,
                                                     s_settings.values[i]);
        for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) {
            Category& c = s_settings.categories[k];
            const i32 v = CategoryValue(c.key);
            // The value comes from CategoryValue and replaces the stored one, so categories start
            // at 0 on each opening, while the four settings keep their last values.
            c.value = v < CATEGORY_MIN ? CATEGORY_MIN : v > CATEGORY_MAX ? CATEGORY_MAX : v;
            SetSlider(CategorySlider(k), CATEGORY_MIN, CATEGORY_MAX, c.value);
        }
        for (u32 i = 0; i < SETTINGS; ++i) WriteSetting(i);
        for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) WriteCategory(k);
    }

    void OnDestroy() override {
        ASSERT_MSG(s_settings.open == 1, "DlgDevSound: closing a dialog that is not open");
        s_settings.open = 0;
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || n->code != NOTIFY_VALUE) return;
        const i32 v = static_cast<i32>(n->arg);
        // The lower bound must be tested first, because the ids are unsigned and the subtraction
        // would wrap. The remainder then picks out sliders: id 18 gives 3, so category 1, while
        // label 17 and value text 16 leave 2 and 1 and fall through.
        if (n->childId >= CategorySlider(0) && (n->childId - CategorySlider(0)) % 3 == 0) {
            const u32 k = (n->childId - CategorySlider(0)) / 3;
            if (k >= DLG_DEV_SOUND_CATEGORIES) return;
            s_settings.categories[k].value = v;
            SetCategoryValue(s_settings.categories[k].key, v);
            WriteCategory(k);
            return;
        }
        for (u32 i = 0; i < SETTINGS; ++i) {
            if (n->childId != SliderOf(i)) continue;
            s_settings.values[i] = v;
            WriteSetting(i);
            const i32* s = s_settings.values;
            // The model is set as a whole, so a change to one slider sends all four values, after
            // the new one is stored. The first values would go out as 1.0, 0.3, 12.0 and 1080.
            SndSetDistanceModel(static_cast<float>(s[ROLLOFF]) * HUNDREDTH, static_cast<float>(s[MIN_DIST]) * HUNDREDTH,
                                static_cast<float>(s[MAX_DIST]) * HUNDREDTH,
                                static_cast<float>(s[DEF_DIST]) * DEFAULT_SCALE);
            return;
        }
    }

private:
    static u32 CategorySlider(u32 k) { return DLG_DEV_SOUND_FIRST_CATEGORY + 1 + 3 * k; }

    // Label, slider and value text of a form row (from 1), with ids from `labelId`.
    void MakeRow(u32 labelId, const char16_t* label, u32 row, FrameFormRow* rows) {
        const u32 l = FrameCreate(frameId, labelId == 0 ? FIRST_LABEL_STYLE : LABEL_STYLE, labelId, CtlTextProc, 0,
                                  nullptr);
        CtlTextSetLiteral(l, label);
        FrameCreate(frameId, 0, labelId + 1, UiCtlSliderProc, 0, nullptr);
        FrameCreate(frameId, LABEL_STYLE, labelId + 2, CtlTextProc, 0, nullptr);
        const u32 y = row * ROW;
        rows[labelId] = {labelId, LABEL_X, y, LABEL_W, ROW, FORM_ANCHORS, LABEL_W, ROW};
        rows[labelId + 1] = {labelId + 1, SLIDER_X, y, SLIDER_W, ROW, FORM_ANCHORS, SLIDER_W, ROW};
        rows[labelId + 2] = {labelId + 2, VALUE_X, y, VALUE_W, ROW, FORM_ANCHORS, VALUE_W, ROW};
    }

    void SetSlider(u32 child, i32 minimum, i32 maximum, i32 value) const {
        const u32 slider = FrameGetChild(frameId, child);
        const i32 range[2] = {minimum, maximum};
        FrameSendMsg(slider, CTL_SLIDER_SET_RANGE, reinterpret_cast<uptr>(range), 0);
        // Category values can be negative; the cast to uptr extends the sign, and OnChildNotify
        // casts its argument back to i32.
        FrameSendMsg(slider, CTL_SLIDER_SET_VALUE, static_cast<uptr>(value), 0);
    }

    void Write(u32 child, const char16_t* text) const { CtlTextSetLiteral(FrameGetChild(frameId, child), text); }

    void WriteSetting(u32 i) const {
        char16_t text[TEXT_CHARS];
        const i32 v = s_settings.values[i];
        switch (i) {
            case ROLLOFF:
                StrPrintf(text, TEXT_CHARS, u"%.2f", static_cast<double>(static_cast<float>(v) * HUNDREDTH));
                break;
            case MIN_DIST:
            case MAX_DIST:
                StrPrintf(text, TEXT_CHARS, u"%u%%", static_cast<u32>(v));
                break;
            default:
                StrPrintf(text, TEXT_CHARS, u"%u'", static_cast<u32>(v));
                break;
        }
        Write(SliderOf(i) + 1, text);
        // The two default distance lines depend on the other three settings but not on the
        // falloff.
        if (i == ROLLOFF) return;
        // The minimum and maximum are percentages of the default distance: with the first values,
        // 90 * 30 * 0.01 prints 27.00 and 90 * 1200 * 0.01 prints 1080.00.
        const float def = static_cast<float>(s_settings.values[DEF_DIST]);
        StrPrintf(text, TEXT_CHARS, u"DefMinDist: %.2f'",
                  static_cast<double>(def * static_cast<float>(s_settings.values[MIN_DIST]) * HUNDREDTH));
        Write(DLG_DEV_SOUND_DEF_MIN_TEXT, text);
        StrPrintf(text, TEXT_CHARS, u"DefMaxDist: %.2f'",
                  static_cast<double>(def * static_cast<float>(s_settings.values[MAX_DIST]) * HUNDREDTH));
        Write(DLG_DEV_SOUND_DEF_MAX_TEXT, text);
    }

    void WriteCategory(u32 k) const {
        char16_t text[TEXT_CHARS];
        StrPrintf(text, TEXT_CHARS, u"%d", s_settings.categories[k].value);
        Write(CategorySlider(k) + 1, text);
    }
};

}  // namespace

u32 DlgDevSoundProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<DlgDevSound>(msg, value, out);
}

void DlgDevSoundResetForTest() {
    // The open mark survives the reset; otherwise a dialog still on screen would fail the
    // assertion in OnDestroy. Its sliders and texts are not refreshed here.
    const u32 open = s_settings.open;
    s_settings = FirstSettings();
    s_settings.open = open;
}
