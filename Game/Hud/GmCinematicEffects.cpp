// The cinematic overlay of the game view: letterbox bars, the skip button with its vote count,
// subtitles, title notices and full-view colour fades, all driven by the cinematic module's UI
// messages. Those follow server scripts, so an out-of-order start or end is logged and mended, never
// trusted.
#include <cmath>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/Hud/GmHudInternal.h"
#include "Game/Labels/GmLabel.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Turns cinematic UI messages into child frames of one overlay frame and lays them out along the
// bars. The procedure allocates a Cinematic record on create, subscribes to the message codes and
// routes those that arrive through OnUiMessage. What is on screen is told by which children exist:
// handlers look a child up by id before changing or destroying it, and the layout skips absent
// ones. Start puts up the skip button, the hidden vote text and the bars; End takes them down with
// the subtitle and its timer, then fades the colour out. The record carries the start value from
// Start to End, which decides there whether the title card goes too.
constexpr u32 STYLE_SKIP = 559360;
constexpr u32 TEXT_SKIP = 755;
constexpr u32 TEXT_VOTES = 756;
constexpr u32 TEXT_NOTICE_TITLE = 47340;
constexpr u32 TEXT_NOTICE_LINE = 47341;
constexpr float NOTICE_HOLD = 5000;  // seconds: until the cinematic ends
constexpr u32 KEY_B = 66;
constexpr u32 KEY_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT;
constexpr u32 MODS_CTRL_SHIFT = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;
constexpr u32 BLACK = 0xFF000000u;
constexpr u32 BLEND_BLACK = 7;
constexpr u32 BLEND_MAX = 15;
constexpr float END_FADE = 0.5f;
// Height over width of the picture; GmCinematicBarHeight multiplies it by the view's width.
constexpr float PICTURE_SHAPE = 0.5405405f;  // 1 / 1.85
constexpr u32 SUBTITLE_STYLE = 11;
constexpr u32 SUBTITLE_FORMAT = 16;
constexpr i32 TIMER_SUBTITLE = 0;
constexpr u32 MSG_LETTERBOX = 0x10000078;
constexpr u32 MSG_KEYS_REDONE = 0x10000089;

// A code handled in OnUiMessage must also be listed here, or the frame does not subscribe to it.
constexpr u32 SUBSCRIPTIONS[] = {
    CI_UI_COUNTER, CI_UI_BEGUN, CI_UI_SUBTITLE, CI_UI_TITLE, MSG_LETTERBOX, CI_UI_EMPTY_STARTED,
    CI_UI_ENDED,   CI_UI_FADE_IN, CI_UI_FADE_TO, MSG_KEYS_REDONE,
};

struct Cinematic {
    u32 frame;
    // The value the last start came with. Zero means Start put up the long-held notice, which End
    // must then remove; it is also the value before any start.
    u32 startValue;
};

Cinematic* Of(const FrameMsg* msg) { return reinterpret_cast<Cinematic*>(*msg->instance); }

u32 Child(u32 frame, u32 id) { return FrameGetChild(frame, id); }

// The layer orders children that overlap: -1 for the colour fade, 0 for the title card, 1 for the
// bars, and 2 for the button and texts that are laid inside the bars.
u32 MakeChild(u32 frame, u32 style, u32 id, FrameProc proc, uptr param, i32 layer) {
    const u32 child = FrameCreate(frame, style, id, proc, param, nullptr);
    if (child) FrameSetLayer(child, layer);
    return child;
}

// A duration acts at once unless it is a positive number.
bool Lasts(float seconds) { return seconds > 0; }

// Runs on create and again after MSG_KEYS_REDONE, so a change in tool access is picked up at that
// point.
void RegisterKeys(u32 frame) {
    if (GmHudGetHost().toolAccess()) FrameRegisterKey(frame, KEY_B, KEY_FLAGS);
}

void LetterboxOn(u32 frame) {
    // The top bar stands for the pair: both are made and destroyed together, and a second call
    // while they exist does nothing.
    if (Child(frame, GM_CINE_CHILD_BAR_TOP)) return;
    ASSERT(!Child(frame, GM_CINE_CHILD_BAR_BOTTOM));
    HandleRecord* black = GmHudColourMaterial(BLACK, BLEND_BLACK);
    for (u32 id : {GM_CINE_CHILD_BAR_TOP, GM_CINE_CHILD_BAR_BOTTOM}) {
        const u32 bar = MakeChild(frame, 256, id, CtlImgProc, 0, 1);
        if (bar) GmHudSetPicture(bar, black);
    }
    // Gives up the reference that GmHudColourMaterial returned. It can be null here, when no
    // texture could be built.
    HandleCloseSafe(black);
}

void LetterboxOff(u32 frame) {
    const u32 top = Child(frame, GM_CINE_CHILD_BAR_TOP);
    if (!top) return;
    const u32 bottom = Child(frame, GM_CINE_CHILD_BAR_BOTTOM);
    ASSERT(bottom);
    FrameDestroy(top);
    FrameDestroy(bottom);
}

void DestroyChild(u32 frame, u32 id) {
    if (const u32 child = Child(frame, id)) FrameDestroy(child);
}

void ColourFade(u32 frame, float seconds, u32 colour, u32 blend) {
    // Checked before anything is touched, so a refused blend leaves a running fade as it was.
    if (blend > BLEND_MAX) {
        LogPrintA(1, "GmCinematicEffects: a colour fade with blend operation %u is ignored", blend);
        return;
    }
    u32 fade = Child(frame, GM_CINE_CHILD_FADE);
    if (!fade) {
        fade = MakeChild(frame, 128, GM_CINE_CHILD_FADE, CtlImgProc, 0, -1);
        if (!fade) return;
        // A new fade frame starts transparent, so its colour does not flash up before a timed fade
        // begins.
        FrameSetOpacity(fade, 0);
    }
    HandleRecord* material = GmHudColourMaterial(colour, blend);
    GmHudSetPicture(fade, material);
    HandleCloseSafe(material);
    // A timed fade runs from 0 to 1. Otherwise start and end are both 1 with no duration, so the
    // colour covers the view at once.
    if (Lasts(seconds))
        FrameFade(fade, 0, 0, 1, seconds);
    else
        FrameFade(fade, GM_HUD_FADE_SET_START, 1, 1, 0);
}

// The fade frame stays as a child at opacity 0, and the next ColourFade reuses it.
void FadeOut(u32 frame, float seconds) {
    const u32 fade = Child(frame, GM_CINE_CHILD_FADE);
    if (!fade) return;
    if (Lasts(seconds))
        FrameFade(fade, 0, 1, 0, seconds);
    else
        FrameFade(fade, GM_HUD_FADE_SET_START, 0, 0, 0);
}

void ShowTitle(u32 frame, const TextWord* title, const TextWord* line, float hold) {
    // A second line without a title shows nothing.
    if (!title) return;
    const GmLabelShowRecord record = {title, line, 0, hold, 0};
    if (const u32 card = GmLabelShow(frame, GM_CINE_CHILD_TITLE, &record)) FrameSetLayer(card, 0);
}

// What an end removes; a start over a running cinematic removes the same first.
void TakeDownPlayback(u32 frame) {
    // The subtitle, title card and colour fade are left alone here, so they outlast a restart; End
    // deals with them itself.
    DestroyChild(frame, GM_CINE_CHILD_SKIP);
    DestroyChild(frame, GM_CINE_CHILD_VOTES);
    LetterboxOff(frame);
}

void Start(Cinematic* c, u32 startValue) {
    const u32 frame = c->frame;
    // Either control is enough to tell that a cinematic is running. The old ones must go before
    // new children take the same ids.
    if (Child(frame, GM_CINE_CHILD_SKIP) || Child(frame, GM_CINE_CHILD_VOTES)) {
        LogPrintA(1, "GmCinematicEffects: a cinematic starts while one runs; the old one's controls go first");
        TakeDownPlayback(frame);
    }
    MakeChild(frame, STYLE_SKIP, GM_CINE_CHILD_SKIP, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_SKIP)), 2);
    // Hidden until a counter message brings a first number other than 0.
    if (const u32 votes = MakeChild(frame, 257, GM_CINE_CHILD_VOTES, CtlTextProc, 0, 2)) FrameShow(votes, 0);
    LetterboxOn(frame);
    // A start value of 0 blacks out the view at once and puts up the notice; any other value
    // leaves the picture and title to later messages.
    if (startValue == 0) {
        ColourFade(frame, 0, BLACK, BLEND_BLACK);
        ShowTitle(frame, TextMake(TEXT_NOTICE_TITLE), TextMake(TEXT_NOTICE_LINE), NOTICE_HOLD);
    }
    c->startValue = startValue;
}

void End(Cinematic* c) {
    const u32 frame = c->frame;
    // Only logged: the steps below do nothing for children that are absent, so a stray end is
    // harmless to them.
    if (!Child(frame, GM_CINE_CHILD_SKIP) || !Child(frame, GM_CINE_CHILD_VOTES))
        LogPrintA(1, "GmCinematicEffects: a cinematic ends that did not start; what exists goes");
    TakeDownPlayback(frame);
    DestroyChild(frame, GM_CINE_CHILD_SUBTITLE);
    FrameKillTimer(frame, TIMER_SUBTITLE);
    FadeOut(frame, END_FADE);
    // The notice's hold time is far too long to run out by itself, so it is removed here. After a
    // start with another value the title card stays for its own hold time.
    if (!c->startValue) DestroyChild(frame, GM_CINE_CHILD_TITLE);
}

void Subtitle(u32 frame, const CiUiSubtitle* s) {
    // The old subtitle and its timer go first, whatever follows, so a null record or text simply
    // clears the line. An old timer left running could cut the new subtitle short: with 4 seconds
    // set and a new text after 3, it would fire 1 second into the new one.
    DestroyChild(frame, GM_CINE_CHILD_SUBTITLE);
    FrameKillTimer(frame, TIMER_SUBTITLE);
    if (!s || !s->text) return;
    const u32 sub = MakeChild(frame, 256, GM_CINE_CHILD_SUBTITLE, CtlTextMlProc, 0, 2);
    if (!sub) return;
    FrameSetTextStyle(sub, SUBTITLE_STYLE);
    CtlTextMlSetFormat(sub, SUBTITLE_FORMAT);
    CtlTextMlSetText(sub, s->text);
    // The timer takes seconds, so 2500 milliseconds become 2.5.
    FrameSetTimer(frame, TIMER_SUBTITLE, static_cast<float>(s->milliseconds) * 0.001f);
}

void Votes(u32 frame, const CiUiCounter* n) {
    const u32 votes = Child(frame, GM_CINE_CHILD_VOTES);
    // Counters that arrive before a start or after an end find no vote text and are dropped.
    if (!votes || !n) return;
    CtlTextSetText(votes, TextMakeArgs(TEXT_VOTES, TEXT_ARG_NUM1, n->a, TEXT_ARG_NUM2, n->b, TEXT_ARG_END));
    FrameShow(votes, n->a != 0);
}

void ToggleLetterbox(u32 frame) {
    if (Child(frame, GM_CINE_CHILD_BAR_TOP))
        LetterboxOff(frame);
    else
        LetterboxOn(frame);
}

// What value holds depends on the code: for CI_UI_BEGUN it is a plain number, where 0 is
// meaningful, and for the other codes that use it, a pointer. A null pointer is ignored, except
// that for a subtitle it clears the current one.
void OnUiMessage(Cinematic* c, u32 code, uptr value) {
    const u32 frame = c->frame;
    switch (code) {
        case CI_UI_COUNTER:
            Votes(frame, reinterpret_cast<const CiUiCounter*>(value));
            break;
        case CI_UI_BEGUN:
            Start(c, static_cast<u32>(value));
            break;
        case CI_UI_SUBTITLE:
            Subtitle(frame, reinterpret_cast<const CiUiSubtitle*>(value));
            break;
        case CI_UI_TITLE:
            if (const auto* t = reinterpret_cast<const CiUiTitle*>(value))
                ShowTitle(frame, t->title, t->second, static_cast<float>(t->milliseconds) * 0.001f);
            break;
        case MSG_LETTERBOX:
            if (const auto* on = reinterpret_cast<const u32*>(value)) *on ? LetterboxOn(frame) : LetterboxOff(frame);
            break;
        case CI_UI_ENDED:
            End(c);
            break;
        case CI_UI_EMPTY_STARTED:
            // The button stays in place but disabled; the next Start makes a new one.
            if (const u32 skip = Child(frame, GM_CINE_CHILD_SKIP)) FrameEnable(skip, 0);
            break;
        case CI_UI_FADE_IN:
            if (value) FadeOut(frame, reinterpret_cast<const CiUiFadeIn*>(value)->seconds);
            break;
        case CI_UI_FADE_TO:
            if (const auto* f = reinterpret_cast<const CiUiFadeTo*>(value)) ColourFade(frame, f->seconds, f->color, f->mode);
            break;
        case MSG_KEYS_REDONE:
            // Dropping the old keys first avoids registering the toggle twice, and removes it if
            // tool access has gone.
            FrameUnregisterAllKeys(frame);
            RegisterKeys(frame);
            break;
        default:
            break;
    }
}

void Place(u32 child, float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrameSetRect(child, pos, size);
}

void Measure(u32 child, float offerW, float offerH, float out[2]) {
    const float offered[2] = {offerW, offerH};
    FrameCalcSize(out, child, offered);
}

// Y counts upwards, so the top bar begins at h - bar. The skip button sits at the right end of the
// top bar, the subtitle in its middle with at most 80% of the width offered, and the votes in the
// middle of the bottom bar. These places hold even while the bars are switched off.
void Layout(u32 frame, float w, float h) {
    const float bar = GmCinematicBarHeight(w, h);
    const float top = h - bar;
    if (const u32 b = Child(frame, GM_CINE_CHILD_BAR_TOP)) Place(b, 0, top, w, bar);
    if (const u32 b = Child(frame, GM_CINE_CHILD_BAR_BOTTOM)) Place(b, 0, 0, w, bar);
    float size[2];
    if (const u32 skip = Child(frame, GM_CINE_CHILD_SKIP)) {
        Measure(skip, w, bar, size);
        // With w = 1920, h = 1080 and a bar of 67.5, a button of 100 by 40 lands at x = 1820, y =
        // 1012.5 + 13.75 = 1026.25.
        Place(skip, w - size[0], top + (bar - size[1]) * 0.5f, size[0], size[1]);
    }
    if (const u32 votes = Child(frame, GM_CINE_CHILD_VOTES)) {
        Measure(votes, w, bar, size);
        Place(votes, (w - size[0]) * 0.5f, (bar - size[1]) * 0.5f, size[0], size[1]);
    }
    if (const u32 sub = Child(frame, GM_CINE_CHILD_SUBTITLE)) {
        Measure(sub, w * 0.8f, bar, size);
        Place(sub, (w - size[0]) * 0.5f, top + (bar - size[1]) * 0.5f, size[0], size[1]);
    }
}

}  // namespace

float GmCinematicBarHeight(float width, float height) {
    // At 1000 by 1000 about 459.5 is left over, giving bars of about 229.7. At 1920 by 1080 only
    // about 42.2 is left, so the lower limit of 135 applies and each bar is 67.5.
    float total = height - width * PICTURE_SHAPE;
    if (total > height * 0.5f) total = height * 0.5f;
    // Written as a negated comparison so that a NaN total, which passes the test above unchanged,
    // also ends at the lower limit.
    if (!(total >= height * 0.125f)) total = height * 0.125f;
    return total * 0.5f;
}

u32 GmCinematicEffectsProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            *msg->instance = reinterpret_cast<uptr>(new Cinematic{frame, 0});
            FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
            RegisterKeys(frame);
            if (msg->style & GM_CINE_STYLE_FOR_CINEMATIC) ColourFade(frame, 0, BLACK, BLEND_BLACK);
            // Comes after the record is stored, because the default case needs it to handle these
            // messages.
            for (u32 code : SUBSCRIPTIONS) FrameSubscribe(frame, code);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Of(msg);
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto* k = reinterpret_cast<const FrameKeyMsg*>(value);
            // The modifiers must match exactly, so a further one held down prevents the toggle.
            // Tool access is asked again because the key stays registered after access is
            // withdrawn.
            if (k && k->action == KEY_B && k->modifiers == MODS_CTRL_SHIFT && GmHudGetHost().toolAccess()) {
                ToggleLetterbox(frame);
                return 1;
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n && n->childId == GM_CINE_CHILD_SKIP && n->code == CTL_NOTIFY_MAIN && n->arg == 0) {
                // Disabled before the request goes out, so that one button does not send a second
                // skip.
                FrameEnable(n->frameId, 0);
                GmHudGetHost().requestSkip();
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) Layout(frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            FrameMeasureAsOffered(value);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            if (t && t->id == TIMER_SUBTITLE) DestroyChild(frame, GM_CINE_CHILD_SUBTITLE);
            return 0;
        }
        default:
            // Codes from 0x10000000 up end here even when OnUiMessage has no case for them.
            // Without a record they go to the default procedure.
            if (msg->code >= 0x10000000u && Of(msg)) {
                OnUiMessage(Of(msg), msg->code, value);
                return 0;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
