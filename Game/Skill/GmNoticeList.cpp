// The notice list and its entries.
#include "Game/Skill/GmNoticeList.h"

#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Notices are kept as entries in a child list, inside a panel that fades in and out on its own
// timers while its parent decides whether it may appear. A new notice is added first; then the
// parent is asked whether the panel is showing, and it is either shown again at once or a request
// to show it is sent. Showing starts one timer, whose end starts the fade, and a second timer
// reports the end of that fade. Two flag bits carry work over between these steps: emptying the
// list at the next notice and playing the sound at the next showing.
constexpr u32 LIST_STYLE = 0x1280;
constexpr u32 BULLET_STYLE = 0x300;
constexpr u32 HEADER_TEXT_STYLE = 8, TEXT_STYLE = 7;
constexpr u8 HEADER_COLOUR[4] = {184, 234, 255, 255};
// FLAG_FRESH makes the next Add empty the list first. FLAG_SOUND_DUE makes the next Show play the
// sound. Each is dropped once acted upon.
constexpr u32 FLAG_FRESH = 0x1, FLAG_SOUND_DUE = 0x2;
constexpr u32 FADE_FROM = 4;
constexpr float FADE_SECONDS = 1.0f;
constexpr i32 TIMER_SHOWN = 0, TIMER_FADED = 1;
constexpr u32 MOD_BIT0 = 0x1;
constexpr u32 FLAGS_FOR_TEST = 0xFFF4;

// Packs the first byte lowest, so the header colour 184, 234, 255, 255 becomes 0xFFFFEAB8.
u32 Colour(const u8 bytes[4]) {
    return u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
}

class NoticeEntry : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // The creation value points to a word that holds the notice's address, hence the two
        // steps. The notice belongs to the caller and is read only here; the entry keeps no
        // pointer to it.
        const auto* n =
            value ? reinterpret_cast<const CharCliTextListMsg*>(*reinterpret_cast<const uptr*>(value))
                  : nullptr;
        const bool header = n && (n->value & GM_NOTICE_HEADER);
        if (const u32 text = FrameCreate(frameId, 0, GM_NOTICE_ENTRY_TEXT, CtlTextMlProc, 0, nullptr)) {
            FrameSetTextStyle(text, header ? HEADER_TEXT_STYLE : TEXT_STYLE);
            if (header) CtlTextMlSetColor3(text, Colour(HEADER_COLOUR));
            if (n && n->text) CtlTextMlSetText(text, n->text);
        }
        // Headers get no bullet child at all, so later code has to allow for a missing one. An
        // entry created without a notice counts as a plain one.
        if (!header)
            if (const u32 bullet =
                    FrameCreate(frameId, BULLET_STYLE, GM_NOTICE_ENTRY_BULLET, UiCtlBulletProc, 0, nullptr))
                FrameSendMsg(bullet, CTL_BULLET_SET_ON, 0, 0);
    }

    void OnInsets(uptr out) override {
        if (out) *reinterpret_cast<FrameInsets*>(out) = {0, 2, 0, 2};
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        // The bullet goes first because its placement takes its width out of box, and the text
        // then fills what remains. A hidden bullet takes nothing, so the text gets the full width.
        if (const u32 bullet = FrameGetChild(frameId, GM_NOTICE_ENTRY_BULLET))
            if (FrameIsVisible(bullet)) MarginsPlaceFrame(bullet, BULLET_PLACE, &box, nullptr);
        if (const u32 text = FrameGetChild(frameId, GM_NOTICE_ENTRY_TEXT))
            MarginsPlaceFrame(text, TEXT_PLACE, &box, nullptr);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        // Follows the same order and flags as OnLayout; if the two differed, the measured height
        // would not match the text's real width.
        if (const u32 bullet = FrameGetChild(frameId, GM_NOTICE_ENTRY_BULLET))
            if (FrameIsVisible(bullet)) MarginsMeasureFrame(bullet, BULLET_PLACE, &box, total, nullptr);
        if (const u32 text = FrameGetChild(frameId, GM_NOTICE_ENTRY_TEXT))
            MarginsMeasureFrame(text, TEXT_PLACE, &box, total, nullptr);
        m->result[0] = m->width;
        m->result[1] = total[1];
    }

    bool OnUserCode(u32 code, uptr value, uptr) {
        if (code != GM_NOTICE_ENTRY_SET_BULLET) return false;
        if (const u32 bullet = FrameGetChild(frameId, GM_NOTICE_ENTRY_BULLET)) {
            FrameShow(bullet, value ? 1 : 0);
            // Showing or hiding the bullet changes the width left for the text, so the entry must
            // be laid out again.
            FrameInvalidateLayout(frameId);
        }
        return true;
    }

private:
    static constexpr u32 BULLET_PLACE = MARGINS_CONSUME_X | MARGINS_TOP | MARGINS_LEFT;  // 148
    static constexpr u32 TEXT_PLACE = MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT;          // 96
};

class NoticeList : public CUiCtl {
public:
    static void OnClassQuery(FrameClassQuery* q) { FrameClassStyleTopLevel(reinterpret_cast<uptr>(q)); }

    void OnCreate(uptr) override {
        FrameCreate(frameId, LIST_STYLE, GM_NOTICES_LIST, CtlFrameListProc, 0, nullptr);
        FramePushHandler(frameId, UiCtlTipProc, 0);
        FrameSubscribe(frameId, UI_MSG_TEXT_LIST_ADDED);
        FrameSubscribe(frameId, UI_MSG_TEXT_LIST_CLEARED);
        bool any = false;
        // Notices that arrived before this panel existed are loaded here, after the list child is
        // made, since Add does nothing without it. They are not shown yet: the panel starts at
        // opacity 0, and the sound flag set by Add waits for the first Show.
        if (CliHasContext(PROP_SLOT_CHARACTER)) {
            u32 cursor = 0;
            CharCliTextListMsg n = {};
            while (CharCliEnumTextList(&cursor, &n)) {
                Add(n);
                any = true;
            }
        }
        if (!any) FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_HIDDEN, 0, 0);
        FrameSetOpacity(frameId, 0);
    }

    void OnCloseQuery(uptr out) override {
        if (out) *reinterpret_cast<u32*>(out) = 1;
        HideNow();
    }

    void OnMouseDown(uptr value) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        if (m && m->button == 0 && (m->modifiers & MOD_BIT0)) HideNow();
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        const float width = std::min(m->width, GM_NOTICES_MAX_WIDTH);
        // The preset height of 0 is the answer when the list child is missing.
        float inner[2] = {width, 0};
        if (const u32 list = FrameGetChild(frameId, GM_NOTICES_LIST)) {
            const float offered[2] = {width, m->height};
            FrameCalcSize(inner, list, offered);
        }
        m->result[0] = width;
        m->result[1] = inner[1];
    }

    void OnTimer(uptr value) override {
        const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
        if (!t) return;
        // The end of the showing time starts the fade, which sets the second timer; only that one
        // reports to the parent.
        if (t->id == TIMER_SHOWN) FadeOut(false);
        if (t->id == TIMER_FADED) FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_FADED, 0, 0);
    }

    bool OnUserCode(u32 code, uptr value, uptr out, u32* answer) {
        switch (code) {
            case GM_NOTICES_SHOW:
                Show();
                return true;
            case GM_NOTICES_FADE:
                *answer = 0;
                FadeOut(false);
                return true;
            case UI_MSG_TEXT_LIST_ADDED:
                if (value) Added(*reinterpret_cast<const CharCliTextListMsg*>(value));
                return true;
            case UI_MSG_TEXT_LIST_CLEARED:
                // The entries are not removed now, so they stay readable while the panel fades.
                // The next Add clears them.
                flags |= FLAG_FRESH;
                FadeOut(true);
                return true;
            case FLAGS_FOR_TEST:
                if (out) *reinterpret_cast<u32*>(out) = flags;
                return true;
            default:
                return false;
        }
    }

private:
    void Added(const CharCliTextListMsg& n) {
        Add(n);
        // A nonzero answer means the panel is already up, so Show restarts its time. Otherwise the
        // sound is marked as due, even if the list already had entries, and the parent is asked to
        // show the panel.
        if (FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_IS_SHOWN, 0, 0)) {
            Show();
        } else {
            flags |= FLAG_SOUND_DUE;
            FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_WANT_SHOW, 0, 0);
        }
    }

    void Add(const CharCliTextListMsg& n) {
        const u32 list = FrameGetChild(frameId, GM_NOTICES_LIST);
        if (!list) return;
        if ((flags & FLAG_FRESH) || (n.value & GM_NOTICE_FRESH)) {
            FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
            flags &= ~FLAG_FRESH;
        }
        // Read after any clearing, so a fresh start counts as empty and makes the sound due.
        const bool had = !CtlFrameListIsEmpty(list);
        if (!had) flags |= FLAG_SOUND_DUE;
        // The number keeps rising even when the list is cleared, so new entries don't reuse the
        // ids of earlier ones.
        CtlFrameListAdd(list, 0, nextEntry++, GmNoticeEntryProc, reinterpret_cast<uptr>(&n));
        u32 first = 0;
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &first, nullptr);
        // A lone entry has its bullet hidden. When a second arrives, had is true and the first
        // entry's bullet comes back; a header in first place has none and ignores this.
        if (first) FrameSendMsg(first, GM_NOTICE_ENTRY_SET_BULLET, had ? 1 : 0, 0);
    }

    void Show() {
        // Both timers are stopped first, or one left from an earlier showing or fade could hide
        // the panel early or report it as faded while it is up.
        FrameKillTimer(frameId, TIMER_SHOWN);
        FrameKillTimer(frameId, TIMER_FADED);
        FrameFade(frameId, FADE_FROM, 0.0f, 1.0f, FADE_SECONDS);
        FrameSetTimer(frameId, TIMER_SHOWN, GM_NOTICES_SHOWN_SECONDS);
        if (flags & FLAG_SOUND_DUE) {
            char16_t name[32];
            FileIdToName(GM_NOTICES_SOUND, name);
            UiPlaySound(name, 0);
            flags &= ~FLAG_SOUND_DUE;
        }
        FrameActivate(frameId);
    }

    void FadeOut(bool notify) {
        FrameKillTimer(frameId, TIMER_SHOWN);
        FrameKillTimer(frameId, TIMER_FADED);
        FrameFade(frameId, FADE_FROM, 1.0f, 0.0f, FADE_SECONDS);
        // Lasts as long as the fade, so the parent hears of it when the panel has gone. The notify
        // argument adds a report at the start, used when the list was cleared.
        FrameSetTimer(frameId, TIMER_FADED, FADE_SECONDS);
        if (notify) FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_FADING, 0, 0);
    }

    // Skips the fade. With both timers stopped, no faded report follows the hidden one sent here.
    void HideNow() {
        FrameKillTimer(frameId, TIMER_SHOWN);
        FrameKillTimer(frameId, TIMER_FADED);
        FrameSetOpacity(frameId, 0);
        FrameNotifyParent(frameId, GM_NOTICES_NOTIFY_HIDDEN, 0, 0);
    }

    u32 flags = 0;
    u32 nextEntry = 0;
};

}  // namespace

u32 GmNoticeListFlagsOf(u32 frame) {
    u32 flags = 0;
    FrameSendMsg(frame, FLAGS_FOR_TEST, 0, reinterpret_cast<uptr>(&flags));
    return flags;
}

u32 GmNoticeEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<NoticeEntry>(msg, value, out);
    if (msg->instance && *msg->instance) {
        // The instance word holds a CUiCtl pointer, so the cast goes through that type before the
        // derived one.
        auto* o = static_cast<NoticeEntry*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmNoticeListProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<NoticeList>(msg, value, out);
    if (msg->instance && *msg->instance) {
        auto* o = static_cast<NoticeList*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        u32 answer = 0;
        // Handled codes return answer, which stays 0 unless set; the rest go to the default
        // procedure.
        if (o->OnUserCode(msg->code, value, out, &answer)) return answer;
    }
    return FrameDefaultProc(msg, value, out);
}
