// The effect monitor's three status icons: the map status with its counter pair, the status value and
// the status percent. Each shows an image-list cell and a label, and tells the monitor (6) when it has
// something to show and (7) when it went back to neutral.
#include <array>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmEffectInternal.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Three small status controls draw numbers they don't own. At creation each records its agent,
// builds its child frames, subscribes to UI messages, fills itself in and sets its tooltip, in
// that order, because the later steps use what the earlier ones made. A subscribed message is
// mainly a prompt: the icon reads the current numbers again through W() and redraws from them, and
// the tooltip text is likewise built from W() when asked for. The image lists belong to the
// classes, not to the icons, so registration has to come before the first icon and unregistration
// after the last.
constexpr u32 LIST_FORMAT = 19, LIST_BLEND = 7, LIST_FLAGS = 18;
constexpr u32 MAP_CELLS = 2;
constexpr u32 CALL_KIND_MAP = 4, CALL_KIND_VALUE = 6, CALL_KIND_PERCENT = 7;
constexpr u32 COLOUR_WHITE = 0xFFFFFFFFu;
constexpr u32 BAR_HOLDS = 0xFFCCAA00u, BAR_FAILS = 0xFFCC0000u;
constexpr u32 LABEL_STYLE_WORD = 8;
constexpr u32 COUNTER_LABEL_STYLE = 0x25080;
constexpr u32 COUNTER_TEXT_STYLE = 8, COUNTER_TEXT_STYLE_SMALL = 0;
constexpr u32 ICON_STYLE_SMALL = 0x400;
constexpr u32 TEXT_NUMBER = 4;
constexpr float BAR_WIDTH = 0.85f, BAR_BOTTOM = 0.04f, LABEL_RIGHT = 0.89f, LABEL_BOTTOM = 0.125f;
// This is the code GmEffectStatusTipOf sends to read an icon's text. It lies below 0x10000000, so
// an icon that doesn't claim it passes it on to the default procedure.
constexpr u32 TIP_FOR_TEST = 0xFFF4;

const GmEffectWorld& W() {
    return GmEffectWorldNow();
}

// One list per icon class, shared by its icons. OnRegistered fills the pointer and OnUnregistered
// closes and clears it. The clearing matters because the registration asserts take a non-null
// pointer as a list made twice.
HandleRecord* s_mapList = nullptr;
HandleRecord* s_valueList = nullptr;
HandleRecord* s_percentList = nullptr;

void Name(u32 file, char16_t name[FILE_ID_NAME_CHARS]) {
    FileIdToName(file, name);
}

// What a status icon's tooltip says, from the module's state now.
enum class Kind : u32 { Map, Value, Percent };
// The value and percent texts come in two forms: the controlled agent's own, without a name, and
// one for other agents that carries the name as a coded argument. The last return is reached only
// by a kind outside the three cases.
const TextWord* TipText(Kind kind, u32 agent) {
    const GmEffectWorld& w = W();
    switch (kind) {
        case Kind::Map:
            return GmEffectMapStatusTip(w.mapId(), w.counterA(), w.counterB());
        case Kind::Value: {
            const u32 v = w.statusValue(agent);
            if (agent == w.controlledAgent()) return TextMakeArgs(50499, TEXT_ARG_NUM1, v, TEXT_ARG_END);
            return TextMakeArgs(50498, TEXT_ARG_NUM1, v, TEXT_ARG_CODED1, w.agentName(agent), TEXT_ARG_END);
        }
        case Kind::Percent: {
            // Exactly 100 falls on the below side here. For PercentIcon that value is neutral, and
            // its Refresh then reports the icon as gone.
            const bool below = w.statusPercent(agent) <= 100;
            if (agent == w.controlledAgent()) return TextMake(below ? 50503 : 50501);
            return TextMakeArgs(below ? 50502u : 50500u, TEXT_ARG_CODED1, w.agentName(agent), TEXT_ARG_END);
        }
    }
    return TextMake(3);
}

// The tooltip's object: the text comes from the module each time it is asked for.
class StatusTip : public UiTipObject {
public:
    StatusTip(Kind k, u32 a) : kind(k), agent(a) {}
    const char16_t* GetText() override {
        // The next call appends, so without this clearing each request would add the text to the
        // one before.
        text.Clear();
        return TextBufferAppendCoded(&text, TipText(kind, agent));
    }
    u32 OnMessage(const FrameMsg* msg, uptr, uptr) override {
        for (u32 code : Codes())
            if (msg->code == code) return 1;
        return 0;
    }
    // Zero in the pair from Codes() is padding for kinds that depend on a single message, so it is
    // not subscribed to.
    void GetSubscriptions(Array<u32>* codes) override {
        for (u32 code : Codes())
            if (code) codes->Push(code);
    }

private:
    // These are the messages after which the text for this kind can differ. They should stay in
    // step with what TipText reads: the map text uses the counters, the other two a single figure
    // of the agent.
    std::array<u32, 2> Codes() const {
        switch (kind) {
            case Kind::Map: return {GM_UI_STATUS_COUNTERS, GM_UI_STATUS_PROGRESS};
            case Kind::Value: return {GM_UI_EFFECT_VALUE, 0};
            case Kind::Percent: return {GM_UI_EFFECT_PERCENT, 0};
        }
        return {0, 0};
    }
    Kind kind;
    u32 agent;
    TextWordArray text;
};

// base has to stay the first member. The tooltip system is handed only its address, and MakeTip
// casts that address back to the whole structure to reach kind and agent.
struct StatusTipFactory {
    UiTipFactory base;
    Kind kind;
    u32 agent;
};
// The new tip object copies the kind and the agent, so it keeps no pointer to the icon or to this
// factory.
UiTipObject* MakeTip(const UiTipFactory* self) {
    const auto* f = reinterpret_cast<const StatusTipFactory*>(self);
    return new StatusTip(f->kind, f->agent);
}

// The common shape: an image-list cell (child 1) and a label, a tip object, a call on a click with the
// call key.
class StatusIcon : public GmEffectIconBase {
public:
    // Acts only on button 0 while the call key is held; a plain click does nothing here.
    // CallKind() tells the receiver which of the three figures is meant.
    void OnMouseDown(uptr value) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        if (!m || m->button != 0 || !W().callKeyHeld()) return;
        W().sendCall(CallKind(), agent);
    }

    const TextWord* Tip() const { return TipText(factory.kind, agent); }

protected:
    ~StatusIcon() = default;
    virtual u32 CallKind() const = 0;
    u32 ImageChild() const override { return GM_EFFECT_STATUS_IMAGE; }
    u32 FloaterChild() const override { return GM_EFFECT_STATUS_FLOATER; }
    // The image here is an image-list cell, so the base class's default for skill images doesn't
    // fit. Without the image child the answer is false and the outputs are left alone.
    bool PopModel(HGrModel* model, float rect[4]) override {
        const u32 image = FrameGetChild(frameId, GM_EFFECT_STATUS_IMAGE);
        return image && GmEffectCellModel(image, model, rect);
    }
    // Start must have run, since the parameter carries the address of the factory inside this
    // icon. With tips off the tooltip is cleared and no anchor is applied, as there is nothing to
    // place.
    void SetTip() override {
        if (TipsOff()) {
            FrameClearTooltip(frameId);
            return;
        }
        const UiTipObjectParam p = {&factory.base};
        FrameSetTooltip(frameId, 0, UiTipObjectProc, reinterpret_cast<uptr>(&p), sizeof(p));
        ApplyAnchor();
    }

    // The creation value points to a word whose low 32 bits are the agent; a null pointer gives
    // agent 0. Call it first in OnCreate: Refresh reads agent, and SetTip reads the factory filled
    // here.
    void Start(Kind kind, uptr value) {
        agent = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0;
        factory = {{MakeTip}, kind, agent};
    }
    u32 MakeImage(HandleRecord* list, i32 cell) {
        const u32 image = FrameCreate(frameId, 0, GM_EFFECT_STATUS_IMAGE, CtlImageListProc, 0, nullptr);
        if (!image) return 0;
        FrameSetLayer(image, 0);
        FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
        CtlImageListSetImage(image, list, cell);
        return image;
    }
    void FillImage(const FrameLayoutMsg* l) {
        if (const u32 image = FrameGetChild(frameId, GM_EFFECT_STATUS_IMAGE)) {
            const float pos[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
            FrameSetRect(image, pos, size);
        }
    }
    bool TipCode(u32 code, uptr out, u32* answer) const {
        if (code != TIP_FOR_TEST) return false;
        if (out) *reinterpret_cast<const TextWord**>(out) = Tip();
        *answer = 1;
        return true;
    }

    StatusTipFactory factory = {};
};

// ---- Map status ----

class MapStatusIcon : public StatusIcon {
public:
    static void OnRegistered() {
        ASSERT_MSG(!s_mapList, "GmEffectMapStatusIcon: the image list made twice");
        char16_t name[FILE_ID_NAME_CHARS];
        Name(UI_ART_EFFECT_MAP_STATUS.file, name);
        // The two cells are the two states Refresh chooses between: cell 0 when the map state does
        // not hold, cell 1 when it does.
        s_mapList = FrameImageListCreateFromFile(LIST_FORMAT, LIST_BLEND, LIST_FLAGS, UI_ART_EFFECT_MAP_STATUS.cell,
                                                 UI_ART_EFFECT_MAP_STATUS.texture, name, MAP_CELLS);
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_mapList);
        s_mapList = nullptr;
    }

    void OnCreate(uptr value) override {
        Start(Kind::Map, value);
        MakeImage(s_mapList, 0);
        if (const u32 bar = FrameCreate(frameId, 0, GM_EFFECT_STATUS_BAR, UiCtlProgressThinProc, 0, nullptr)) {
            FrameSetLayer(bar, 2);
            FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        }
        if (const u32 label = FrameCreate(frameId, 0, GM_EFFECT_STATUS_LABEL, CtlTextProc, 0, nullptr)) {
            FrameSetLayer(label, 1);
            FrameSetTextStyle(label, 0);
            FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&COLOUR_WHITE), 0);
            FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
        }
        for (u32 code : {GM_UI_STATUS_COUNTERS, GM_UI_PREF_FLAG, GM_UI_STATUS_PROGRESS}) FrameSubscribe(frameId, code);
        // Runs after the children are made because Refresh looks them up by id and silently skips
        // those it can't find.
        Refresh();
        SetTip();
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FillImage(l);
        const float w = l->contentWidth, h = l->contentHeight;
        if (const u32 bar = FrameGetChild(frameId, GM_EFFECT_STATUS_BAR)) {
            float want[2] = {0, 0};
            const float offered[2] = {w * BAR_WIDTH, h};
            FrameCalcSize(want, bar, offered);
            const float pixel = FrameGetPixelSize();
            // Rounds the offset down to a whole number of pixels. With a height of 60 and a pixel
            // size of 1, 60 * 0.04 = 2.4 becomes 2. A pixel size of zero or less skips the
            // rounding and so avoids a division by zero.
            const float bottom = pixel > 0 ? std::floor(h * BAR_BOTTOM / pixel) * pixel : h * BAR_BOTTOM;
            // The bar is centred at 85% of the width, so a width of 100 gives a bar of 85 starting
            // at 7.5. Its height is the one the bar itself asked for.
            const float pos[2] = {(w - w * BAR_WIDTH) * 0.5f, bottom}, size[2] = {w * BAR_WIDTH, want[1]};
            FrameSetRect(bar, pos, size);
        }
        if (const u32 label = FrameGetChild(frameId, GM_EFFECT_STATUS_LABEL)) {
            float want[2] = {0, 0};
            const float offered[2] = {0, 0};
            FrameCalcSize(want, label, offered);
            // Fixes the right edge at 89% of the width, so a longer number grows to the left. With
            // a width of 100 and a label 20 wide, it starts at 69.
            const float pos[2] = {w * LABEL_RIGHT - want[0], h * LABEL_BOTTOM};
            FrameSetRect(label, pos, want);
        }
    }

protected:
    u32 CallKind() const override { return CALL_KIND_MAP; }

    bool OnOwnCode(u32 code, uptr value, uptr out, u32* answer) override {
        switch (code) {
            case GM_UI_STATUS_COUNTERS: {
                Refresh();
                // A count that arrives alone shows itself again.
                const auto* w = reinterpret_cast<const u32*>(value);
                // The message's own words serve only this test; what is drawn came from W() in
                // Refresh. The pair 5, 0 pops the icon in, while 5, 3 and 0, 0 do not.
                if (w && w[0] != 0 && w[1] == 0) PopIn();
                return true;
            }
            case GM_UI_STATUS_PROGRESS:
                Refresh();
                return true;
            default:
                return TipCode(code, out, answer);
        }
    }

private:
    void Refresh() {
        const GmEffectWorld& w = W();
        const u32 a = w.counterA(), b = w.counterB();
        // This one answer picks both the image cell and the bar colour, so the two always agree.
        const bool holds = GmEffectMapState(w.mapId(), a, nullptr);
        if (const u32 image = FrameGetChild(frameId, GM_EFFECT_STATUS_IMAGE)) CtlImageListSetImage(image, s_mapList, holds ? 1 : 0);
        if (const u32 label = FrameGetChild(frameId, GM_EFFECT_STATUS_LABEL)) {
            FrameShow(label, a != 0);
            if (a) FrameSendMsg(label, CTL_TEXT_SET_TEXT, reinterpret_cast<uptr>(TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, b, TEXT_ARG_END)), 0);
        }
        const u32 bar = FrameGetChild(frameId, GM_EFFECT_STATUS_BAR);
        if (!bar) return;
        // The pair comes from the server: their total saturates rather than wraps.
        const u32 total = a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
        // With a = 10 and b = 5 the bar gets maximum 15 and value 5. Near the top of the range, a
        // = 0xFFFFFFF0 and b = 0x20 would wrap to 0x10, a maximum below the value; the limit gives
        // 0xFFFFFFFF instead. A zero total hides the bar and leaves its settings as they were.
        FrameShow(bar, total != 0);
        if (!total) return;
        FrameSendMsg(bar, CTL_PROGRESS_SET_MAX, total, 0);
        FrameSendMsg(bar, CTL_PROGRESS_SET_VALUE, b, 0);
        // Flashes only on a rise over the last value drawn. Going from 3 to 5 flashes, 5 to 5 does
        // not, and 5 to 2 does not but stores 2, so a following 3 flashes again. Because shown
        // starts at 0, a first value above zero flashes too.
        if (b > shown) FrameSendMsg(bar, CTL_PROGRESS_FLASH, 0, 0);
        shown = b;
        const u32 colour = holds ? BAR_HOLDS : BAR_FAILS;
        FrameSendMsg(bar, CTL_PROGRESS_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
    }

    u32 shown = 0;
};

// ---- Status value and status percent ----

class CounterBase : public StatusIcon {
protected:
    ~CounterBase() = default;
    // The list must already exist, and cell 0 is only the starting image. The label's text style
    // depends on the icon's own frame style: with bit 0x400 set it is 0, otherwise 8.
    void MakeParts(HandleRecord* list) {
        MakeImage(list, 0);
        if (const u32 label = FrameCreate(frameId, COUNTER_LABEL_STYLE, GM_EFFECT_COUNTER_LABEL, CtlTextProc, 0, nullptr)) {
            FrameSetLayer(label, 1);
            FrameSetTextStyle(label, FrameTestStyle(frameId, ICON_STYLE_SMALL) ? COUNTER_TEXT_STYLE_SMALL : COUNTER_TEXT_STYLE);
        }
    }
    void Label(const TextWord* coded) {
        if (const u32 label = FrameGetChild(frameId, GM_EFFECT_COUNTER_LABEL))
            FrameSendMsg(label, CTL_TEXT_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
    }
    // Takes finished characters, where Label takes coded text. PercentIcon needs this because it
    // formats its signed figure itself.
    void Literal(const char16_t* text) {
        if (const u32 label = FrameGetChild(frameId, GM_EFFECT_COUNTER_LABEL))
            FrameSendMsg(label, CTL_TEXT_SET_LITERAL, reinterpret_cast<uptr>(text), 0);
    }

public:
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FillImage(l);
        if (const u32 label = FrameGetChild(frameId, GM_EFFECT_COUNTER_LABEL)) {
            // The label covers the same rectangle as the image, so the figure lies over the
            // picture and not beside it.
            const float pos[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
            FrameSetRect(label, pos, size);
        }
    }
};

class CounterIcon : public CounterBase {
public:
    static void OnRegistered() {
        ASSERT_MSG(!s_valueList, "GmEffectCounterIcon: the image list made twice");
        s_valueList = UiIconImageListCreate(1, 0);
        char16_t name[FILE_ID_NAME_CHARS];
        Name(UI_ART_EFFECT_VALUE, name);
        UiIconSetFile(s_valueList, 0, name);
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_valueList);
        s_valueList = nullptr;
    }
    void OnCreate(uptr value) override {
        Start(Kind::Value, value);
        MakeParts(s_valueList);
        FrameSubscribe(frameId, GM_UI_EFFECT_VALUE);
        FrameSubscribe(frameId, GM_UI_PREF_FLAG);
        // No report to the parent during creation: a value of zero would send 7, the monitor could
        // destroy the icon, and SetTip below would then run on a dead object.
        Refresh(false);
        SetTip();
    }

protected:
    u32 CallKind() const override { return CALL_KIND_VALUE; }
    bool OnOwnCode(u32 code, uptr value, uptr out, u32* answer) override {
        if (code == GM_UI_EFFECT_VALUE) {
            const auto* w = reinterpret_cast<const u32*>(value);
            // The message reaches icons of other agents too, so the first word is compared with
            // this icon's agent. The new value is read again in Refresh, not taken from the
            // message. A message for another agent still counts as handled.
            if (w && w[0] == agent) Refresh(true);
            return true;
        }
        return TipCode(code, out, answer);
    }

private:
    void Refresh(bool tell) {
        const u32 v = W().statusValue(agent);
        // At zero the label keeps its last number, since the icon is about to be reported as gone.
        if (v) Label(TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, v, TEXT_ARG_END));
        // The monitor destroys the icon on hearing 7: nothing of it is touched after.
        if (tell) FrameNotifyParent(frameId, v ? GM_EFFECT_NOTIFY_ACTIVATE : GM_EFFECT_NOTIFY_GONE, 0, 0);
    }
};

class PercentIcon : public CounterBase {
public:
    static void OnRegistered() {
        ASSERT_MSG(!s_percentList, "GmEffectPercentIcon: the image list made twice");
        s_percentList = UiIconImageListCreate(2, 0);
        // The order of the files is fixed by Refresh: cell 0 is for a percent above 100, cell 1
        // for one below.
        for (u32 i = 0; i < 2; ++i) {
            char16_t name[FILE_ID_NAME_CHARS];
            Name(UI_ART_EFFECT_PERCENT[i], name);
            UiIconSetFile(s_percentList, i, name);
        }
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_percentList);
        s_percentList = nullptr;
    }
    void OnCreate(uptr value) override {
        Start(Kind::Percent, value);
        MakeParts(s_percentList);
        FrameSubscribe(frameId, GM_UI_EFFECT_PERCENT);
        FrameSubscribe(frameId, GM_UI_PREF_FLAG);
        // Silent for the same reason as in CounterIcon: the tooltip is still to be set on this
        // object.
        Refresh(false);
        SetTip();
    }

protected:
    u32 CallKind() const override { return CALL_KIND_PERCENT; }
    bool OnOwnCode(u32 code, uptr value, uptr out, u32* answer) override {
        if (code == GM_UI_EFFECT_PERCENT) {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (w && w[0] == agent) Refresh(true);
            return true;
        }
        return TipCode(code, out, answer);
    }

private:
    void Refresh(bool tell) {
        const u32 p = W().statusPercent(agent);
        // 100 is neutral, so the image and text stay unchanged and only the report goes out, when
        // one is asked for.
        if (p != 100) {
            if (const u32 image = FrameGetChild(frameId, GM_EFFECT_STATUS_IMAGE))
                CtlImageListSetImage(image, s_percentList, p < 100 ? 1 : 0);
            char16_t text[16];
            // Shows the distance from 100 with its sign: 125 gives +25% and 80 gives -20%.
            // Widening to 64 bits before subtracting keeps values under 100 from wrapping as
            // unsigned numbers would. The buffer has room for the sign, ten digits, the percent
            // sign and the terminator.
            StrPrintf(text, 16, u"%+i%%", static_cast<i32>(static_cast<i64>(p) - 100));
            Literal(text);
        }
        // The monitor destroys the icon on hearing 7: nothing of it is touched after.
        if (tell) FrameNotifyParent(frameId, p != 100 ? GM_EFFECT_NOTIFY_ACTIVATE : GM_EFFECT_NOTIFY_GONE, 0, 0);
    }
};

}  // namespace

u32 GmEffectMapStatusIconProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmEffectIconDispatch<MapStatusIcon>(msg, value, out);
}

u32 GmEffectCounterIconProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmEffectIconDispatch<CounterIcon>(msg, value, out);
}

u32 GmEffectPercentIconProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmEffectIconDispatch<PercentIcon>(msg, value, out);
}

// Returns null when the frame doesn't answer the code, because text is only written by an icon
// that handles it.
const TextWord* GmEffectStatusTipOf(u32 icon) {
    const TextWord* text = nullptr;
    FrameSendMsg(icon, TIP_FOR_TEST, 0, reinterpret_cast<uptr>(&text));
    return text;
}
