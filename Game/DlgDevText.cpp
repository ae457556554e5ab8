// The developer text-style dialog.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/DlgDev.h"
#include "Text/ConstTxtStyle.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds a scrolling dialog that previews the text styles and named colours. OnCreate makes a
// view, asks it for its list, then fills the list: a sample and a description for each style, then
// one markup line for each named colour. DlgDevTextDescribe and DlgDevTextColorSample produce the
// strings and touch no frame, so they work without the dialog. DlgDevTextProc answers a measure
// from child 0 and hands every other message to the class instance.
constexpr u32 VIEW_CHILD = 0, VIEW_STYLE = 0x8380;
constexpr u32 TOP_LEVEL_STYLE = 0x20;
constexpr u32 TEXT_SAMPLE = 41, TEXT_LITERAL = 8;
constexpr u32 DESCRIPTION_COLOUR = 0xFFC7F0FE;
constexpr u32 COLOUR_SAMPLE_STYLE = 9;
constexpr u32 DIALOG_SKIN = 89;
constexpr u32 COLOUR_SAMPLE_CHARS = 128;  // the sample's buffer, terminator included

// Indexed by a style's index field, so the order is fixed by the style numbering. The names are
// narrow strings, which is why the wide formats print them with %S.
constexpr const char* STYLE_NAMES[] = {"BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",
                                       "CONTROL_DISABLED", "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1",
                                       "HEADER_2", "BANNER_SUB",    "BANNER",          "CINECAPTION"};
constexpr const char* FONT_NAMES[] = {"BODY",     "BODY_EMPHASIS", "TITLEBAR",   "HEADER_1",
                                      "HEADER_2", "CINECAPTION",   "BANNER_SUB", "BANNER"};
// One effect flag and its printed name. Each bit stands for a single flag, because
// DlgDevTextDescribe clears it from the remaining bits once it is printed.
struct Effect {
    u32 bit;
    const char* name;
};
constexpr Effect EFFECTS[] = {{0x1, "Bold"},           {0x2, "Hotkey"},       {0x4, "Inverse"},
                              {0x8, "Outline"},        {0x10, "Shadow"},      {0x20, "Shadow Inverse"},
                              {0x40, "Shadow Soft"},   {0x80, "Strikeout"},   {0x100, "Underline"}};
// The declared size drives the loop in OnCreate. Raising the constant without adding names here
// still compiles and leaves null pointers at the end.
constexpr const char* NAMED_COLOURS[DLG_DEV_TEXT_NAMED_COLORS] = {
    "@CinName",      "@ItemCommon", "@ItemEnhance", "@ItemUncommon", "@ItemRare",
    "@ItemUnique",   "@ItemDull",   "@ItemBasic",   "@ItemBonus",    "@ItemAssign",
    "@ItemCustom",   "@ItemRestrict", "@Label",     "@Quest",        "@Warning"};

// N comes from the array itself, so the bound follows the table when a name is added. An index
// past the end prints as "?".
template <u32 N>
const char* NameOf(const char* const (&names)[N], u32 i) {
    return i < N ? names[i] : "?";
}

const TextWord* Literal(const char16_t* text) {
    return TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, text, TEXT_ARG_END);
}

class DlgDevText : public CUiCtl {
public:
    // Adds its bit to the style already there, keeping what the caller set.
    static void OnClassQuery(FrameClassQuery* q) { *q->style |= TOP_LEVEL_STYLE; }

    void OnCreate(uptr) override {
        const CtlViewContent content = {0, CtlFrameListProc, 0};
        const u32 view = FrameCreate(frameId, VIEW_STYLE, VIEW_CHILD, UiCtlViewProc, reinterpret_cast<uptr>(&content),
                                     nullptr);
        // Stays 0 if the view does not answer, which the check below catches before anything is
        // added.
        u32 list = 0;
        FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&list));
        ASSERT_MSG(list, "DlgDevText: a view without its list");
        // One running id for all rows keeps them unique: style 3 gets sample 6 and label 7, and
        // the colour rows continue after the last label.
        u32 id = 0;
        for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i) {
            const u32 sample = CtlFrameListAdd(list, 0, id++, CtlTextProc, reinterpret_cast<uptr>(TextMake(TEXT_SAMPLE)));
            FrameSetTextStyle(sample, i);
            // Declared inside the loop so that each style starts from an empty array; the
            // describing function only appends.
            Array<char16_t> description;
            DlgDevTextDescribe(*ConstTxtStyleGet(i), FrameGetFontHeight(static_cast<i32>(i)), &description);
            const u32 label = CtlFrameListAdd(list, 0, id++, CtlTextProc, 0);
            CtlTextSetLiteral(label, description.Data());
            FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&DESCRIPTION_COLOUR), 0);
        }
        for (u32 i = 0; i < DLG_DEV_TEXT_NAMED_COLORS; ++i) {
            Array<char16_t> markup;
            DlgDevTextColorSample(i, &markup);
            const u32 text = CtlFrameListAdd(list, 0, id++, CtlTextMlProc, 0);
            FrameSetTextStyle(text, COLOUR_SAMPLE_STYLE);
            CtlTextMlSetText(text, Literal(markup.Data()));
        }
        FramePushHandler(frameId, UiCtlDlgProc, DIALOG_SKIN);
        FrameSetLabel(frameId, Literal(u"DlgDevText"));
    }
};

}  // namespace

void DlgDevTextDescribe(const ConstTxtStyle& s, float lineHeight, Array<char16_t>* out) {
    StrPrintfArray(out, u"    * Style: %S (%d)\n    * Font: %S (%d)\n", NameOf(STYLE_NAMES, s.index),
                   static_cast<int>(s.index), NameOf(FONT_NAMES, s.fontSlot), static_cast<int>(s.fontSlot));
    u32 bits = s.flags;
    StrPrintfArray(out, u"    * Effects: %#x", bits);
    if (bits) {
        StrPrintfArray(out, u" (");
        // Each printed bit is removed, so what is left decides between a comma and the closing
        // bracket. Flags 0x5 give "0x5 (Bold, Inverse)"; flags 0x201 give "0x201 (Bold, ?)".
        for (const Effect& e : EFFECTS) {
            if (!(bits & e.bit)) continue;
            bits &= ~e.bit;
            StrPrintfArray(out, bits ? u"%S, " : u"%S)", e.name);
            if (!bits) break;
        }
        // Bits the table does not name.
        if (bits) StrPrintfArray(out, u"?)");
    }
    StrPrintfArray(out, u"\n");
    StrPrintfArray(out, u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", s.red, s.green, s.blue, s.red, s.green, s.blue);
    StrPrintfArray(out, u"    * Height: %.1f\n\n", static_cast<double>(lineHeight));
}

void DlgDevTextColorSample(u32 index, Array<char16_t>* out) {
    ASSERT_MSG(index < DLG_DEV_TEXT_NAMED_COLORS, "DlgDevText: no such named colour");
    // The longest names have 13 characters, which makes 34 with the markup plus a terminator, well
    // inside the buffer.
    char16_t sample[COLOUR_SAMPLE_CHARS];
    StrPrintf(sample, COLOUR_SAMPLE_CHARS, u"<c=%S>%S</c>", NAMED_COLOURS[index], NAMED_COLOURS[index]);
    StrPrintfArray(out, u"%s", sample);
}

u32 DlgDevTextProc(const FrameMsg* msg, uptr value, uptr out) {
    // The view is created as child 0, and the dialog takes its size from it; a different
    // VIEW_CHILD would break this.
    if (msg->code == FRAME_MSG_MEASURE && value) {
        FrameMeasureAsChild0(msg, value);
        return 0;
    }
    return UiCtlInstance<DlgDevText>(msg, value, out);
}
