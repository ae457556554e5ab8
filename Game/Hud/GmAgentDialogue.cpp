// NPC dialogue entries: a panel with the speaker's portrait, name and words, queued in one of the game
// view's dialogue queues and shown for a time that grows with the text. The queue is asked and told
// through notifications; a newer entry shortens or ends the shown one.
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/Hud/GmHudInternal.h"
#include "Game/Items/GmDoll.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmView.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs one dialogue entry as a frame whose heap Entry sits in the instance slot from creation to
// destruction. Create copies the record's texts and leaves the frame transparent. Show needs a
// known display time and the entry's turn in the queue, so it is reached from TextReady once the
// message is placed, or from the queue's shown message, whichever finds both true. It fades the
// frame in, sets the done timer and broadcasts the chat line. The timer, a waiting entry or a hide
// request then leads to Dismiss, whose fade destroys the frame.
enum : u32 { CHILD_NAME = 0, CHILD_MESSAGE = 1, CHILD_PORTRAIT = 2 };
constexpr u32 TEXT_STYLE_BOX = 768;
constexpr u32 NAME_TEXT_STYLE = 8;
constexpr u32 MESSAGE_TEXT_STYLE = 7;
constexpr u32 RIGHT_SIDE_STYLE = 1024;
constexpr u32 PORTRAIT_STYLE = 0x2000;
constexpr u32 PORTRAIT_STYLE_MODEL = 0xA000;
constexpr u32 DOLL_MODEL = 68;
constexpr u32 DOLL_COMPOSITE = 65;
constexpr u32 DOLL_CAMERA = 71;
constexpr u32 DOLL_OPACITY = 72;
constexpr u32 DOLL_VIEW = 76;
constexpr u32 DOLL_PART = 77;
constexpr u32 PARTS = 5;
constexpr float PORTRAIT_SIZE = 70;
constexpr float PORTRAIT_GAP = 4;
constexpr float FADE_SECONDS = 1;
constexpr float WAIT_LIMIT = 4;  // seconds an entry keeps while another waits
constexpr float EXTRA_SECONDS = 1;
constexpr u32 SOUND_SHOWN = UI_SOUND_DIALOGUE_SHOWN;
constexpr u32 CHAT_CHANNEL = 11;
constexpr i32 TIMER_DONE = 0;

struct Entry {
    u32 frame;
    // Host clock at the moment of Show; Waiting measures the time already spent from it.
    u32 shownMs;
    // Set once by Show and not cleared again, so the several paths that lead to Show cannot run it
    // twice.
    bool shown;
    u32 agent;
    float display;  // seconds; 0 until known
    std::u16string name;
    std::u16string message;
};

Entry* Of(const FrameMsg* msg) { return reinterpret_cast<Entry*>(*msg->instance); }

// Copies the words, since Show still reads them after creation has returned. One is taken off the
// length for the terminator, which the string keeps by itself; null gives an empty string.
std::u16string Own(const TextWord* coded) {
    return coded ? std::u16string(coded, TextGetLength(coded) - 1) : std::u16string();
}

// The parent answers through the address passed with the notification. When nobody writes to it
// the answer stays 0, which callers read as no.
u32 Ask(u32 frame, u32 code) {
    u32 answer = 0;
    FrameNotifyParent(frame, code, reinterpret_cast<uptr>(&answer), 0);
    return answer;
}

u32 MakeText(u32 frame, u32 id, u32 style, const std::u16string& text) {
    const u32 child = FrameCreate(frame, TEXT_STYLE_BOX, id, CtlTextMlProc, 0, nullptr);
    if (!child) return 0;
    FrameSetTextStyle(child, style);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    if (!text.empty()) CtlTextMlSetText(child, text.c_str());
    return child;
}

// Passes the frame's present opacity on to the portrait. It runs on each time step, so the
// portrait follows the fade in and the fade out.
void SendPortraitOpacity(u32 frame) {
    const u32 portrait = FrameGetChild(frame, CHILD_PORTRAIT);
    if (!portrait) return;
    const float opacity = FrameGetOpacity(frame);
    FrameSendMsg(portrait, DOLL_OPACITY, reinterpret_cast<uptr>(&opacity), 0);
}

// Called from Create and again from Show: if the agent had no composite at creation, the second
// call tries once more, and if the portrait already exists it returns at once.
void BuildPortrait(Entry* e) {
    const u32 frame = e->frame;
    if (FrameGetChild(frame, CHILD_PORTRAIT)) return;
    const GmHudHost& h = GmHudGetHost();
    HandleRecord* model = nullptr;
    HandleRecord* composite = nullptr;
    if (e->agent) h.dollModel(e->agent, &model, &composite);
    // Without a composite there is no portrait, so a model handle that did come back is closed
    // here, and time steps, which only serve the portrait, are dropped.
    if (!composite) {
        HandleCloseSafe(model);
        FrameUnsubscribe(frame, FRAME_MSG_TIME_STEP);
        return;
    }
    const bool modelled = model && h.isCharacter(e->agent) && h.hasView(e->agent);
    const u32 portrait =
        FrameCreate(frame, modelled ? PORTRAIT_STYLE_MODEL : PORTRAIT_STYLE, CHILD_PORTRAIT, GmDollProc, 0, nullptr);
    if (portrait) {
        FramePushHandler(portrait, UiCtlBackgroundProc, UI_CTL_BG_OVERLAY);
        static constexpr u32 CAMERA[3] = {0, 0, 14};
        FrameSendMsg(portrait, DOLL_CAMERA, reinterpret_cast<uptr>(CAMERA), 0);
        // An agent with composite data is put together from its look and parts, after the doll's
        // model is reset to 0; otherwise the model handle itself is sent.
        if (const u32 look = h.compositeData(e->agent)) {
            FrameSendMsg(portrait, DOLL_MODEL, 0, 0);
            FrameSendMsg(portrait, DOLL_COMPOSITE, look, 0);
            for (u32 part = 0; part < PARTS; ++part) {
                const u32 word = h.compositePart(e->agent, part);
                // The low 16 bits hold the part's id and the high 16 a second value; an id of 0 is
                // an empty part. A word of 0x00030012 becomes the record {0x12, 3, dyes}.
                if (!(word & 0xFFFF)) continue;
                const u32 record[3] = {word & 0xFFFF, word >> 16, h.compositeDyes(e->agent, part)};
                FrameSendMsg(portrait, DOLL_PART, reinterpret_cast<uptr>(record), 0);
            }
        } else {
            FrameSendMsg(portrait, DOLL_MODEL, reinterpret_cast<uptr>(model), 0);
        }
        static constexpr u32 VIEW[2] = {3, 1};
        FrameSendMsg(portrait, DOLL_VIEW, reinterpret_cast<uptr>(VIEW), 0);
        SendPortraitOpacity(frame);
        FrameSubscribe(frame, FRAME_MSG_TIME_STEP);
    }
    // Both handles are given back here, also when the portrait frame could not be created.
    HandleCloseSafe(model);
    HandleCloseSafe(composite);
}

void Show(Entry* e) {
    const u32 frame = e->frame;
    const GmHudHost& h = GmHudGetHost();
    BuildPortrait(e);
    FrameFade(frame, GM_HUD_FADE_SET_START, 0, 1, FADE_SECONDS);
    const bool waiting = Ask(frame, UI_QUEUE_CHILD_ANY_WAITING) != 0;
    // A display time of 10 seconds gives a timer of 11, or of 4 when another entry waits. A time
    // of 3 gives 4 either way, as only times above the limit are cut.
    FrameSetTimer(frame, TIMER_DONE, waiting && e->display > WAIT_LIMIT ? WAIT_LIMIT : e->display + EXTRA_SECONDS);
    h.playSound(SOUND_SHOWN);
    const CharCliChatAgentLineMsg line = {CHAT_CHANNEL, e->message.c_str(), e->name.c_str(), e->agent, 1};
    FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, reinterpret_cast<uptr>(&line), 0);
    e->shownMs = h.nowMs();
    e->shown = true;
}

// The fade ends the entry: nothing keeps a dismissed entry, so the queue's children do not pile up.
void Dismiss(Entry* e, bool notify) {
    GmHintReleaseImage();
    // The frame lives on for the second of its fade; a timer left running could fire in that time
    // and dismiss the entry again.
    FrameKillTimer(e->frame, TIMER_DONE);
    FrameFade(e->frame, GM_HUD_FADE_SET_START | GM_HUD_FADE_DESTROY, 1, 0, FADE_SECONDS);
    // The queue is told when the entry ends by timer or by a waiting entry, but not when the queue
    // itself asked for the hiding.
    if (notify) FrameNotifyParent(e->frame, UI_QUEUE_CHILD_DONE_VISIBLE, 0, 0);
}

void TextReady(Entry* e) {
    // A time of 0 means the record gave none, so it is worked out from the message as the text
    // control holds it. The zero pushed below ends the string for GmApiTextDisplayTime.
    if (e->display == 0) {
        Array<char16_t> text(64);
        if (const u32 message = FrameGetChild(e->frame, CHILD_MESSAGE)) CtlTextMlGetText(message, &text);
        text.Push(u'\0');
        e->display = GmApiTextDisplayTime(text.Data());
    }
    // The placed notification can arrive before the entry's turn; then nothing is shown here and
    // the queue's shown message does it later.
    if (!e->shown && Ask(e->frame, UI_QUEUE_CHILD_IS_CURRENT)) Show(e);
}

void Waiting(Entry* e) {
    if (!e->shown) return;
    const float elapsed = static_cast<float>(GmHudGetHost().nowMs() - e->shownMs) / 1000.0f;
    // An entry of 10 seconds that has been up for 1.5 gets a new timer of 2.5, which makes 4 in
    // total; after 4 or more it goes at once. Entries of 4 seconds or less keep the timer that
    // Show set.
    if (elapsed >= WAIT_LIMIT)
        Dismiss(e, true);
    else if (e->display > WAIT_LIMIT)
        FrameSetTimer(e->frame, TIMER_DONE, WAIT_LIMIT - elapsed);
}

void Create(const FrameMsg* msg, const GmDialogueRecord* r) {
    const u32 frame = msg->frameId;
    auto* e = new Entry{frame, 0, false, 0, 0, {}, {}};
    *msg->instance = reinterpret_cast<uptr>(e);
    // Without a record the entry keeps agent 0, empty texts and an unknown display time.
    if (r) {
        e->agent = r->agent;
        e->display = static_cast<float>(r->displayMs) * 0.001f;
        e->name = Own(r->name);
        e->message = Own(r->message);
    }
    MakeText(frame, CHILD_NAME, NAME_TEXT_STYLE, e->name);
    MakeText(frame, CHILD_MESSAGE, MESSAGE_TEXT_STYLE, e->message);
    // Set before the portrait is built, because BuildPortrait hands the opacity of that moment to
    // the doll.
    FrameSetOpacity(frame, 0);
    BuildPortrait(e);
}

// The portrait's side and the flags of its box and of the gap beside it.
void PortraitSide(u32 style, u32* place, u32* gap) {
    const u32 side = (style & RIGHT_SIDE_STYLE) ? MARGINS_RIGHT : MARGINS_LEFT;
    *place = side | MARGINS_TOP | MARGINS_CONSUME_X;
    *gap = side;
}

void Layout(u32 frame, u32 style, float w, float h) {
    FrameRect box = {0, 0, w, h};
    u32 place = 0, gap = 0;
    PortraitSide(style, &place, &gap);
    if (const u32 portrait = FrameGetChild(frame, CHILD_PORTRAIT)) {
        MarginsRequest r = {MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, PORTRAIT_SIZE, PORTRAIT_SIZE};
        // The order matters: the portrait takes its width out of the box first and the texts share
        // what is left. A box 300 wide leaves 300 - 70 - 4 = 226 for them.
        MarginsPlaceFrame(portrait, place, &box, &r);
        MarginsShrinkRect(gap, &box, PORTRAIT_GAP);
    }
    const float line = FrameGetTextHeight(frame);
    if (const u32 name = FrameGetChild(frame, CHILD_NAME)) {
        MarginsRequest r = {MARGINS_REQ_FIXED_HEIGHT, 0, line};
        MarginsPlaceFrame(name, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y, &box, &r);
    }
    if (const u32 message = FrameGetChild(frame, CHILD_MESSAGE)) {
        // The name has consumed its line by now, so the message gets the rest of the height. Top
        // is the larger coordinate.
        MarginsRequest r = {MARGINS_REQ_FIXED_HEIGHT, 0, box.top - box.bottom};
        MarginsPlaceFrame(message, MARGINS_TOP | MARGINS_FILL_WIDTH, &box, &r);
    }
}

void Measure(u32 frame, u32 style, const FrameMeasure* m) {
    FrameRect box = {0, 0, m->width, m->height};
    float total[2] = {0, 0};
    u32 place = 0, gap = 0;
    PortraitSide(style, &place, &gap);
    if (const u32 portrait = FrameGetChild(frame, CHILD_PORTRAIT)) {
        MarginsRequest r = {MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, PORTRAIT_SIZE, PORTRAIT_SIZE};
        MarginsMeasureFrame(portrait, place, &box, total, &r);
        MarginsShrinkRect(gap, &box, PORTRAIT_GAP);
        // Shrinking the box does not touch the total, so the gap is added by hand.
        total[0] += PORTRAIT_GAP;
    }
    float texts[2] = {0, 0};
    for (u32 id : {CHILD_NAME, CHILD_MESSAGE}) {
        const u32 child = FrameGetChild(frame, id);
        if (!child) continue;
        MarginsRequest r = {};
        MarginsMeasureFrame(child, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y, &box, texts, &r);
    }
    // Portrait and texts stand side by side: widths add up and the greater height wins. A portrait
    // of 70 by 70 beside texts of 200 by 50 gives 274 by 70.
    m->result[0] = total[0] + texts[0];
    m->result[1] = total[1] > texts[1] ? total[1] : texts[1];
}

}  // namespace

u32 GmAgentDialogueProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    Entry* e = msg->instance ? Of(msg) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = UiCtlTipProc;
            q->baseFlags = 1;
            break;
        }
        case FRAME_MSG_CREATE:
            Create(msg, reinterpret_cast<const GmDialogueRecord*>(*reinterpret_cast<const uptr*>(value)));
            return 0;
        case FRAME_MSG_DESTROY:
            // The slot is zeroed after the delete, so a later message finds e null; the cases that
            // use the entry test for that.
            delete e;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_TIME_STEP:
            SendPortraitOpacity(frame);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (m && m->button == 0 && (m->flag & 1)) {
                // A click removes the frame directly, without Dismiss's fade or its notification.
                // Return at once, since e may already be freed.
                FrameDestroy(frame);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (e && n && n->childId == CHILD_MESSAGE && n->code == CTL_TEXTML_NOTIFY_PLACED) TextReady(e);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value))
                Layout(frame, msg->style, l->contentWidth, l->contentHeight);
            return 0;
        case FRAME_MSG_MEASURE:
            if (value) Measure(frame, msg->style, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            if (e && t && t->id == TIMER_DONE) Dismiss(e, true);
            return 0;
        }
        case CTL_FRAMEQUEUE_SHOWN:
            // With the display time still unknown this does nothing; TextReady shows the entry
            // once the message is placed and the queue confirms its turn.
            if (e && e->display != 0 && !e->shown) Show(e);
            return 0;
        case CTL_FRAMEQUEUE_ASK_HIDE:
            // The answer is 0 and the entry takes itself down through its own fade.
            if (value) *reinterpret_cast<u32*>(value) = 0;
            if (e) Dismiss(e, false);
            return 0;
        case CTL_FRAMEQUEUE_WAITING:
            if (e) Waiting(e);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The record travels as the child's create value, and Create copies its strings. The result is 0
// unless the queue writes back a frame.
u32 GmAgentDialogueAdd(u32 queue, u32 style, const GmDialogueRecord* record) {
    const UiPlacementChild child = {style, 0, GmAgentDialogueProc, reinterpret_cast<uptr>(record)};
    u32 frame = 0;
    FrameSendMsg(queue, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&child), reinterpret_cast<uptr>(&frame));
    return frame;
}

