// The general page of the options window: text and voice languages, the chat filter, a column of
// check boxes over flag preferences and the scale of floating combat texts. Every change is stored
// at once.
#include <algorithm>
#include <string>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Os/PrApi.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/UiApi.h"

namespace {

// Builds the general page and writes its controls straight through to preferences and language
// slots. DlgOptGeneralProc owns a GeneralPage per frame, kept in the instance word from creation
// to destruction. GeneralBuild asks for the languages' own names, and the language lists stay
// disabled until GeneralDecoded has received them all and refilled the lists. User choices arrive
// in GeneralNotify; a language that its slot refuses is put back in the list and explained in a
// box. Measuring and placing share GeneralArrange, so the two agree.
constexpr u32 GENERAL_HEADER_TEXT = 38702;
constexpr u32 GENERAL_HEADER_TEXT_STYLE = 8;
constexpr u32 GENERAL_LANGUAGES_TEXT = 1377;
constexpr u32 GENERAL_LANGUAGES_STYLE = 0x8000;
constexpr u32 GENERAL_VOICE_TEXT = 56290;
constexpr u32 GENERAL_FOLLOW_TEXT = 56291;
constexpr u32 GENERAL_FILTER_TEXT = 1378;
constexpr u32 GENERAL_FILTER_TEXTS[3] = {1379, 1380, 1381};
// The last index of GENERAL_FILTER_TEXTS, used both to fill the list and to limit the stored
// level.
constexpr u32 GENERAL_FILTER_TOP = 2;
constexpr u32 GENERAL_FLOATER_TEXT = 31686;
// Given to the slider as its range; the upper end also limits the stored number.
constexpr i32 GENERAL_FLOATER_RANGE[2] = {0, 100};
constexpr u32 GENERAL_CHECK_STYLE = 8192;
constexpr u32 GENERAL_SIMPLIFIED_CHINESE = 7;
constexpr u32 GENERAL_WRAPPED_TEXT = 2573;
constexpr u32 GENERAL_NAME_AND_OWN_TEXT = 71289;
constexpr u32 GENERAL_REFUSED_OUTSIDE_HOME_TEXT = 1382;
constexpr u32 GENERAL_REFUSED_IN_STORE_TEXT = 40930;
constexpr i32 GENERAL_RATINGS_TERRITORY = 1;

// Never null: the setter replaces null with FrameRequestText, so GeneralBuild can call it
// unchecked.
DlgOptGeneralRequestProc g_generalRequest = FrameRequestText;

// Allocated in GeneralBuild and deleted on FRAME_MSG_DESTROY.
struct GeneralPage {
    // Holds copies of the decoded texts, as the names are needed again whenever the lists are
    // refilled.
    std::u16string own[DLG_OPT_GENERAL_OWN_NAMES];
    u32 known = 0;  // bit n: language n's own name arrived
};

// The page record sits in the handler's instance word (hosts may use the frame's user word).
GeneralPage* GeneralOf(const FrameMsg* msg) {
    // Gives null without an instance word and also when the word is 0, as it is after destruction;
    // callers that use the page test for that.
    return msg->instance ? reinterpret_cast<GeneralPage*>(*msg->instance) : nullptr;
}

u32 GeneralChild(u32 frame, u32 id) {
    return FrameGetChild(frame, id);
}

// With 11 names the full mask is (1 << 11) - 1 = 2047, bits 0 to 10.
bool GeneralAllKnown(const GeneralPage* p) {
    return p->known == (1u << DLG_OPT_GENERAL_OWN_NAMES) - 1;
}

u32 GeneralText(u32 frame, u32 id, u32 style, u32 text, const char16_t* name) {
    return FrameCreate(frame, style, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(text)), name);
}

// Chooses among three forms: a wrapped name for language 7, the name together with its
// own-language form once that has arrived, or the plain name. The current text language gets the
// plain name, since its own form would just repeat it.
const TextWord* GeneralEntryText(const GeneralPage* p, u32 language) {
    const TextWord* name = TextMake(LangGetNameText(language));
    if (language == GENERAL_SIMPLIFIED_CHINESE)
        return TextMakeArgs(GENERAL_WRAPPED_TEXT, TEXT_ARG_CODED1, name, TEXT_ARG_END);
    // The range check comes first because it guards both the shift and the index into own.
    if (language < DLG_OPT_GENERAL_OWN_NAMES && language != UiLanguageGet(UI_LANGUAGE_SLOT_TEXT) &&
        (p->known & (1u << language)))
        return TextMakeArgs(GENERAL_NAME_AND_OWN_TEXT, TEXT_ARG_CODED1, name, TEXT_ARG_STR2,
                            TextUserText(p->own[language].c_str()), TEXT_ARG_END);
    return name;
}

// The entry holding the value, -1 when none.
i32 GeneralFind(u32 list, u32 value) {
    // Searches by value because the language lists leave out refused languages, so an entry's
    // position is not its place in the language order.
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i) {
        CtlDropListValueInfo info = {static_cast<i32>(i), 0};
        FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&info), 0);
        if (info.value == value) return static_cast<i32>(i);
    }
    return -1;
}

u32 GeneralValueAt(u32 list, u32 index) {
    CtlDropListValueInfo info = {static_cast<i32>(index), 0};
    FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&info), 0);
    return info.value;
}

// Accepts the -1 of GeneralFind and then leaves the list's selection as it is.
void GeneralSelect(u32 list, i32 index) {
    if (index >= 0) FrameSendMsg(list, CTL_DROPLIST_SELECT, static_cast<uptr>(index), 0);
}

// Entry 0 is the follow entry, which GeneralFillLanguages adds before the languages. While
// following, it is shown in place of the language actually in use.
void GeneralSelectVoice(u32 frame) {
    const u32 list = GeneralChild(frame, DLG_OPT_GENERAL_VOICE_LIST);
    if (PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW))
        GeneralSelect(list, 0);
    else
        GeneralSelect(list, GeneralFind(list, UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO)));
}

// Clears and rebuilds both lists, then selects from the current settings, so it can run again
// after names arrive or fonts change.
void GeneralFillLanguages(u32 frame, const GeneralPage* p) {
    const u32 text = GeneralChild(frame, DLG_OPT_GENERAL_TEXT_LIST);
    FrameSendMsg(text, CTL_DROPLIST_CLEAR, 0, 0);
    for (u32 pos = 0; pos < LANG_COUNT; ++pos) {
        const u32 l = LangGetOrdered(pos);
        // A language must pass both the general test and that of its slot. Entries carry the
        // language as their value, which the change handlers read back.
        if (LangIsPrimaryAllowed(l) && UiLanguageIsAllowed(l, UI_LANGUAGE_SLOT_TEXT, nullptr))
            CtlDropListAddItem(text, GeneralEntryText(p, l), l);
    }
    GeneralSelect(text, GeneralFind(text, UiLanguageGet(UI_LANGUAGE_SLOT_TEXT)));
    const u32 voice = GeneralChild(frame, DLG_OPT_GENERAL_VOICE_LIST);
    FrameSendMsg(voice, CTL_DROPLIST_CLEAR, 0, 0);
    CtlDropListAddItem(voice, TextMake(GENERAL_FOLLOW_TEXT), DLG_OPT_GENERAL_FOLLOW);
    for (u32 pos = 0; pos < LANG_COUNT; ++pos) {
        const u32 l = LangGetOrdered(pos);
        if (LangIsSecondaryAllowed(l) && UiLanguageIsAllowed(l, UI_LANGUAGE_SLOT_AUDIO, nullptr))
            CtlDropListAddItem(voice, GeneralEntryText(p, l), l);
    }
    GeneralSelectVoice(frame);
}

// Stays silent when no text belongs to the refusal.
void GeneralShowRefusal(u32 frame, u32 language, u32 slot) {
    const u32 text = DlgOptGeneralRefusalText(language, slot);
    if (!text) return;
    UiErrorMsgBoxCreate(frame, DLG_OPT_GENERAL_ERROR_BOX,
                        TextMakeArgs(text, TEXT_ARG_CODED1, TextMake(LangGetNameText(language)), TEXT_ARG_END),
                        false, false);
}

// Stores the new text language, taking the voice along while it follows. Choosing the current
// language does nothing, which also ends the matter if restoring the selection raises another
// notification.
void GeneralChangeText(u32 frame, u32 index) {
    const u32 list = GeneralChild(frame, DLG_OPT_GENERAL_TEXT_LIST);
    const u32 v = GeneralValueAt(list, index);
    if (v == UiLanguageGet(UI_LANGUAGE_SLOT_TEXT)) return;
    if (UiLanguageSetChecked(v, UI_LANGUAGE_SLOT_TEXT)) {
        // The voice follows only where the audio slot accepts the language.
        if (PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW)) UiLanguageSetChecked(v, UI_LANGUAGE_SLOT_AUDIO);
        return;
    }
    // The list already shows the refused choice, so the language still in force is selected again
    // before the box opens.
    GeneralSelect(list, GeneralFind(list, UiLanguageGet(UI_LANGUAGE_SLOT_TEXT)));
    GeneralShowRefusal(frame, v, UI_LANGUAGE_SLOT_TEXT);
}

// Handles two settings at once: the follow flag and the audio language. Following takes the text
// language as its target, and any other entry is its own target.
void GeneralChangeVoice(u32 frame, u32 index) {
    const u32 list = GeneralChild(frame, DLG_OPT_GENERAL_VOICE_LIST);
    const u32 v = GeneralValueAt(list, index);
    const bool follow = v == DLG_OPT_GENERAL_FOLLOW;
    const bool wasFollowing = PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW) != 0;
    if (follow && wasFollowing) return;
    // Written before the slot is asked, which is why a refusal has to restore it below.
    PrSetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW, follow ? 1 : 0);
    const u32 target = follow ? UiLanguageGet(UI_LANGUAGE_SLOT_TEXT) : v;
    // The flag alone may change. With text and voice both at language 2, choosing to follow sets
    // the flag and needs no language change.
    if (target == UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO)) return;
    if (UiLanguageSetChecked(target, UI_LANGUAGE_SLOT_AUDIO)) return;
    // Refused: following stays as it was, so the flag never claims a voice the slot refused.
    PrSetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW, wasFollowing ? 1 : 0);
    // Reads the restored flag, so it must come after it: a page that was following shows the
    // follow entry again.
    GeneralSelectVoice(frame);
    GeneralShowRefusal(frame, target, UI_LANGUAGE_SLOT_AUDIO);
}

// Stores the page record before creating children or asking for names, so a decoded name finds a
// place to go.
void GeneralBuild(const FrameMsg* msg, uptr param) {
    const u32 frame = msg->frameId;
    auto* p = new GeneralPage;
    *msg->instance = reinterpret_cast<uptr>(p);
    const i32 territory = GcGetHomeTerritory();
    const u32 header = GeneralText(frame, 0, 0, GENERAL_HEADER_TEXT, u"HeaderText");
    FrameSetTextStyle(header, GENERAL_HEADER_TEXT_STYLE);
    GeneralText(frame, 1, GENERAL_LANGUAGES_STYLE, GENERAL_LANGUAGES_TEXT, u"LanguagesText");
    // Disabled until the last own name arrives; GeneralDecoded enables both language lists
    // together.
    FrameEnable(FrameCreate(frame, 0, DLG_OPT_GENERAL_TEXT_LIST, UiCtlDropListProc, 0, u"LanguagesDropList"), 0);
    GeneralText(frame, 3, 0, GENERAL_VOICE_TEXT, u"LanguagesAudioText");
    FrameEnable(FrameCreate(frame, 0, DLG_OPT_GENERAL_VOICE_LIST, UiCtlDropListProc, 0, u"LanguagesAudioDropList"),
                0);
    GeneralText(frame, 5, 0, GENERAL_FILTER_TEXT, u"FilterText");
    const u32 filter = FrameCreate(frame, 0, DLG_OPT_GENERAL_FILTER_LIST, UiCtlDropListProc, 0, u"FilterDropList");
    // The filter is still filled and shows the stored level, but cannot be changed.
    if (param != 0 || territory == 5 || territory == 6) FrameEnable(filter, 0);
    for (const DlgOptGeneralCheck& c : DLG_OPT_GENERAL_CHECKS) {
        // The ratings box is then not created at all. GeneralArrange skips ids that have no child.
        if (c.child == DLG_OPT_GENERAL_RATINGS && territory != GENERAL_RATINGS_TERRITORY) continue;
        const u32 box = FrameCreate(frame, GENERAL_CHECK_STYLE, c.child, UiCtlBtnProc,
                                    reinterpret_cast<uptr>(TextMake(c.text)), c.name);
        const bool set = PrGetFlag(c.flag) != 0;
        // The comparison flips inverted boxes. For flag 21, inverted, a value of 0 gives false !=
        // true, so the box is checked.
        CtlBtnSetChecked(box, set != c.inverted ? 1 : 0);
    }
    GeneralText(frame, 21, 0, GENERAL_FLOATER_TEXT, u"FloaterScaleLabel");
    const u32 slider = FrameCreate(frame, 0, DLG_OPT_GENERAL_FLOATER_SLIDER, UiCtlSliderProc,
                                   reinterpret_cast<uptr>(GENERAL_FLOATER_RANGE), u"FloaterScaleSlider");
    // The user's file may hold any number.
    const u32 scale = std::min<u32>(PrGetNumber(DLG_OPT_GENERAL_FLOATER_NUMBER), GENERAL_FLOATER_RANGE[1]);
    // Set from the limited number: a stored 250 shows as 100. The preference itself is not
    // rewritten here.
    FrameSendMsg(slider, CTL_SLIDER_SET_VALUE, scale, 0);

    // Each language's own name, decoded in that language.
    const u32 old = TextGetLanguage();
    // Counts from 10 down to 0; testing before the decrement keeps the unsigned counter from
    // wrapping inside the loop. The language serves as the cookie by which GeneralDecoded files
    // the name.
    for (u32 n = DLG_OPT_GENERAL_OWN_NAMES; n-- > 0;) {
        TextSetLanguage(n);
        g_generalRequest(frame, TextMake(LangGetNameText(n)), n);
    }
    // The text language is shared beyond this page, so it must be put back before the texts below
    // are made.
    TextSetLanguage(old);

    // Index and value are the same here, so GeneralNotify can store the selected index as the
    // level.
    for (u32 level = 0; level <= GENERAL_FILTER_TOP; ++level)
        CtlDropListAddItem(filter, TextMake(GENERAL_FILTER_TEXTS[level]), level);
    // A stored level above 2 selects the last entry, as there is no entry to match it.
    GeneralSelect(filter, static_cast<i32>(std::min(PrGetChatFilterLevel(), GENERAL_FILTER_TOP)));
    GeneralFillLanguages(frame, p);
    FrameApplyForm(frame, u"Options-General");
    FrameSubscribe(frame, FRAME_MSG_FONT_SET_CHANGED);
}

// Collects one name per call, in whatever order they arrive, and finishes the lists on the last. A
// repeated cookie replaces the name and leaves its bit set.
void GeneralDecoded(u32 frame, GeneralPage* p, const FrameTextDecoded* d) {
    ASSERT_MSG(d->cookie < DLG_OPT_GENERAL_OWN_NAMES, "DlgOptGeneral: a decode the page did not ask for");
    // A null text becomes an empty name and still counts as arrived, so one failed decode does not
    // keep the lists disabled.
    p->own[d->cookie] = d->text ? d->text : u"";
    p->known |= 1u << d->cookie;
    if (!GeneralAllKnown(p)) return;
    FrameEnable(GeneralChild(frame, DLG_OPT_GENERAL_TEXT_LIST), 1);
    FrameEnable(GeneralChild(frame, DLG_OPT_GENERAL_VOICE_LIST), 1);
    // The lists were filled in GeneralBuild before the names were complete, so they are rebuilt to
    // show them.
    GeneralFillLanguages(frame, p);
}

// Places (or only measures) the children in one column, in the order of their ids: each label
// across the full width with its list below at the list's own width, the check boxes at their
// own width, the floater slider across the full width; half a line apart between groups. The
// height used.
float GeneralArrange(u32 frame, FrameRect box, bool apply) {
    // Each placement lowers box.top, which is this function's own copy; the starting value is kept
    // to work out the height at the end.
    const float top = box.top;
    const float gap = FrameGetTextHeight(frame) * 0.5f;
    // An id without a child takes no space, so leaving out the ratings box closes up the column.
    auto place = [&](u32 id, u32 side) {
        if (const u32 child = GeneralChild(frame, id))
            MarginsLayoutFrame(child, MARGINS_TOP | side | MARGINS_CONSUME_Y, &box, nullptr, apply);
    };
    place(0, MARGINS_FILL_WIDTH);
    // Labels 1, 3 and 5 are paired with lists 2, 4 and 6, which ties the loop to the child ids.
    for (u32 label = 1; label <= 5; label += 2) {
        box.top -= gap;
        place(label, MARGINS_FILL_WIDTH);
        place(label + 1, MARGINS_LEFT);
    }
    box.top -= gap;
    for (const DlgOptGeneralCheck& c : DLG_OPT_GENERAL_CHECKS) place(c.child, MARGINS_LEFT);
    box.top -= gap;
    place(21, MARGINS_FILL_WIDTH);
    place(DLG_OPT_GENERAL_FLOATER_SLIDER, MARGINS_FILL_WIDTH);
    // The y axis points up, so the used height is the start minus what remains. It includes five
    // gaps: with a text height of 12, those alone make 30.
    return top - box.top;
}

// Places nothing. The tall box keeps the result from depending on the height the page will be
// offered.
float GeneralMeasure(u32 frame, float width) {
    return GeneralArrange(frame, {0, 0, width, DLG_OPT_GENERAL_MEASURE_HEIGHT}, false);
}

void GeneralLayout(u32 frame, float width, float height) {
    // Offered less than it needs, the page keeps its top row at the top and runs off the bottom.
    const float needed = GeneralMeasure(frame, width);
    // The top edge stays at the offered height and the bottom drops below 0 by the shortfall.
    // Needing 500 with 400 offered gives a bottom of -100; with enough room it stays 0.
    GeneralArrange(frame, {0, std::min(0.0f, height - needed), width, height}, true);
}

// Handles lists and slider by id, and takes what is left for a possible check box, found by
// searching the table.
void GeneralNotify(u32 frame, const FrameNotify* n) {
    // Means an entry index for the lists and the new value for the slider.
    const u32 index = static_cast<u32>(n->arg);
    switch (n->childId) {
        case DLG_OPT_GENERAL_TEXT_LIST:
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) GeneralChangeText(frame, index);
            return;
        case DLG_OPT_GENERAL_VOICE_LIST:
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) GeneralChangeVoice(frame, index);
            return;
        case DLG_OPT_GENERAL_FILTER_LIST:
            if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
            PrSetChatFilterLevel(index);
            // Sent after the level is stored, so a receiver that reads the preference sees the new
            // one.
            FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, index, 0);
            return;
        case DLG_OPT_GENERAL_FLOATER_SLIDER:
            if (n->code == CTL_NOTIFY_THIRD) PrSetNumber(DLG_OPT_GENERAL_FLOATER_NUMBER, index);
            return;
        default:
            break;
    }
    // The second code reports a box being checked and the third its being cleared; others are of
    // no interest to the boxes.
    if (n->code != CTL_NOTIFY_SECOND && n->code != CTL_NOTIFY_THIRD) return;
    for (const DlgOptGeneralCheck& c : DLG_OPT_GENERAL_CHECKS)
        if (c.child == n->childId) {
            const bool checked = n->code == CTL_NOTIFY_SECOND;
            // The reverse of the rule in GeneralBuild. Checking the inverted box of flag 21 gives
            // true != true, so 0 is stored, and 0 shows as checked next time.
            PrSetFlag(c.flag, checked != c.inverted ? 1 : 0);
            return;
        }
}

}  // namespace

u32 DlgOptGeneralRefusalText(u32 language, u32 slot) {
    u32 reason = 0;
    if (UiLanguageIsAllowed(language, slot, &reason)) return 0;
    if (reason == UI_LANGUAGE_REFUSED_OUTSIDE_HOME) return GENERAL_REFUSED_OUTSIDE_HOME_TEXT;
    if (reason == UI_LANGUAGE_REFUSED_IN_STORE) return GENERAL_REFUSED_IN_STORE_TEXT;
    // A refusal for another reason also ends here, and then no box appears.
    return 0;
}

// Creation, destruction and font changes go on to the default handler after the page's own work;
// the other handled messages end here.
u32 DlgOptGeneralProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // The value points to the create parameter, so it is read through once before being
            // passed on.
            GeneralBuild(msg, *reinterpret_cast<const uptr*>(value));
            break;
        case FRAME_MSG_DESTROY:
            // The word is zeroed after this, so a name decoded late finds no page and is ignored.
            delete GeneralOf(msg);
            *msg->instance = 0;
            break;
        case FRAME_MSG_TEXT_READY:
            if (GeneralPage* p = GeneralOf(msg))
                GeneralDecoded(msg->frameId, p, reinterpret_cast<const FrameTextDecoded*>(value));
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            // Rebuilding makes the entry texts afresh and takes the selection from the settings
            // again.
            if (const GeneralPage* p = GeneralOf(msg)) GeneralFillLanguages(msg->frameId, p);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            GeneralNotify(msg->frameId, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            GeneralLayout(msg->frameId, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // Accepts the offered width and answers with the height the column needs at that
            // width.
            m->result[0] = m->width;
            m->result[1] = GeneralMeasure(msg->frameId, m->width);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void DlgOptGeneralSetRequestForTest(DlgOptGeneralRequestProc proc) {
    // Applies to requests made from now on, so it has to be set before the page is created.
    g_generalRequest = proc ? proc : FrameRequestText;
}
