// The chat log and its lines.
#include "Game/GmChatLog.h"

#include <climits>
#include <cmath>
#include <utility>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/GmChat.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Texts of the string files.
constexpr u32 TEXT_EMPTY = 8;  // shows its first argument as it is
constexpr u32 TEXT_NO_NAME = 3;
constexpr u32 TEXT_LINE = 1643;
constexpr u32 TEXT_LINE_OBSERVED = 1644;
constexpr u32 TEXT_NAME_WITH_SUFFIX = 2067;
constexpr u32 TEXT_LINE_CHANNEL_1 = 36304;
constexpr u32 TEXT_WHISPER_NOTICE = 57736;
// The index is the link kind, so kind 0 takes text 75648 and kind 1 takes 75647. The same index
// serves as the cookie in RequestLabels and as the slot in kindLabels.
constexpr u32 TEXT_KIND_LABEL[2] = {75648, 75647};

// UI messages besides the chat lines: the chat filter level and a flag preference changed.
constexpr u32 UI_MSG_CHAT_FILTER_LEVEL = 0x1000013C;
constexpr u32 UI_MSG_FLAG_PREF_CHANGED = PR_MSG_FLAG_CHANGED;  // PrMessageArgs

// A live message on this channel is dropped in OnUserCode before it reaches Add.
constexpr u32 CHANNEL_UNSHOWN = 7;
constexpr u32 CHANNEL_1 = 1;
constexpr u32 CHANNEL_OBSERVED = 11;
constexpr u32 CHANNEL_WHISPER_NOTICE = 13;
// Flag preferences 4 to 10, both ends included, make the log work out again which lines are
// hidden. A change of any other flag is ignored.
constexpr u32 FIRST_FILTER_FLAG = 4, LAST_FILTER_FLAG = 10;

constexpr u32 VIEW = 0, MARKUP = 0;
constexpr u32 FADE_FROM = 4;  // the fade starts at its start value
constexpr u32 MOUSE_EXPANDED_SET = 17, MOUSE_EXPANDED_CLEAR = 40;
constexpr u32 SENDER_LINK = 1;
constexpr u32 WIDE_LINE_LANGUAGES[] = {1, 6, 7, 8};
constexpr float WIDE_LINE_INSET = 6, LINE_INSET = 2;

// A coded text that shows nothing. It stands in where a coded argument is needed but the record
// has no usable one, so the line around it can still be built.
const char16_t* PlainEmpty() {
    return TextMakeArgs(TEXT_EMPTY, TEXT_ARG_STR1, u"", TEXT_ARG_END);
}
// A name the record carries as a coded text, unchecked: only a well-formed one is passed on.
const TextWord* CodedOrEmpty(const char16_t* coded) {
    return coded && TextIsValid(coded) ? coded : PlainEmpty();
}
bool Observing() {
    // The mission client is asked only while its context exists; without one the answer is false.
    return CliHasContext(PROP_SLOT_MISSION) && MsCliIsObserving();
}
// Channels past the tables' rows are never hidden, and are not asked about.
bool Hidden(u32 channel) {
    return channel < GM_CHAT_CHANNEL_OTHER && CtChatLogIsChannelHidden(channel);
}
void OpacityNow(u32 frame, float value) {
    // Both ends of the fade are the same value and the time is 0, so the opacity is set at once,
    // through the same call that runs the timed fade in OnTimer.
    FrameFade(frame, FADE_FROM, value, value, 0);
}

// ---- Line ---------------------------------------------------------------------------------------------

struct Line : CtlInstanceBase {
    // Channel of the text last set. Rewrite reads it when the markup reports a decode, which can
    // come long after Set, for example on CTL_CHATLINE_REDECODE.
    i32 channel = 3;
    // 1 once the line's time is up or when it came from the stored history. A collapsed log hides
    // such lines in ShowLines.
    u32 old = 0;
    GmChatLinks links;
    // Scratch buffer for Rewrite. It trades places with the markup's array on each successful
    // rewrite, so the storage is used again.
    Array<char16_t> rewritten;
    // Own copies of the two kind labels. The GmChatKindLabels built in Rewrite points into them,
    // so they must stay unchanged until the rewrite returns.
    Array<char16_t> labels[2];

    u32 Markup() const { return FrameGetChild(frameId, MARKUP); }

    void OnCreate(uptr) {
        const u32 markup = FrameCreate(frameId, GM_CHATLINE_TEXT_STYLE, MARKUP, CtlTextMlProc, 0, nullptr);
        // Without its markup child the line stays empty; the other methods look the child up each
        // time and cope with its absence.
        if (!markup) return;
        GmCtlIgnoreMouse(markup);
        CtlTextMlSetAutoRefresh(markup, 1);
        CtlTextMlSetFormat(markup, GM_CHATLINE_TEXT_FORMAT);
        FrameSendMsg(markup, CTL_TEXTML_SET_WORD, GM_CHATLINE_TEXT_FORMAT, 0);
        // The color is passed by the address of this local, which is good only for the duration of
        // the send.
        const u32 hover = GM_CHATLINE_LINK_HOVER;
        FrameSendMsg(markup, CTL_TEXTML_SET_COLOR2, reinterpret_cast<uptr>(&hover), 0);
        FrameSubscribe(markup, FRAME_MSG_FONT_SET_CHANGED);
    }

    void OnMeasure(FrameMeasure* m) {
        if (!m || !m->result) return;
        const u32 markup = Markup();
        if (!markup) return;
        const float offered[2] = {m->width, m->height};
        // The line has no size of its own: the markup's size for the offered room is written
        // straight into the caller's result.
        FrameCalcSize(m->result, markup, offered);
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_LAYOUT:
                if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value)) {
                    const float position[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
                    if (const u32 markup = Markup()) FrameSetRect(markup, position, size);
                }
                break;
            case FRAME_MSG_FONT_SET_CHANGED:
                FrameInvalidateLayout(frameId);
                break;
            case FRAME_MSG_CHILD_NOTIFY:
                if (const auto* n = reinterpret_cast<const FrameNotify*>(value)) OnMarkup(*n);
                break;
            default:
                break;
        }
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case CTL_CHATLINE_REDECODE:
                // A refresh makes the markup decode its stored text again, which comes back
                // through OnMarkup to Rewrite. That is how new labels or a new filter level reach
                // lines already shown.
                if (const u32 markup = Markup()) CtlTextMlRefresh(markup);
                return 0;
            case CTL_CHATLINE_GET_OLD:
                return old;
            case CTL_CHATLINE_SET_OLD:
                old = value ? 1 : 0;
                return 0;
            case CTL_CHATLINE_SET:
                if (value) Set(*reinterpret_cast<const GmChatLineText*>(value));
                return 0;
            default:
                return 0;
        }
    }

    void Set(const GmChatLineText& line) {
        const char16_t* text = line.text;
        if (!text) return;
        // Only channel 13 gets this prefix, joined while both parts are still coded so that they
        // are decoded as one text.
        if (line.channel == CHANNEL_WHISPER_NOTICE) text = TextConcatCoded(TextMake(TEXT_WHISPER_NOTICE), text);
        // The channel and the empty link list must be in place before CtlTextMlSetText, because
        // Rewrite uses both when the decoded text is reported.
        channel = static_cast<i32>(line.channel);
        links.Clear();
        const u32 markup = Markup();
        if (!markup) return;
        CtlTextMlSetColor3(markup, GmChatChannelTextColor(line.channel));
        CtlTextMlSetColor(markup, GmChatChannelNameColor(line.channel));
        CtlTextMlSetText(markup, text);
    }

    void OnMarkup(const FrameNotify& n) {
        if (n.childId != MARKUP) return;
        // The decoded text arrives as a mutable array, which Rewrite may replace before it is
        // shown. For a link notification the argument is the link's id.
        if (n.code == CTL_TEXTML_NOTIFY_DECODED && n.data) {
            Rewrite(reinterpret_cast<Array<char16_t>*>(n.data));
        } else if (n.code == CTL_TEXTML_NOTIFY_LINK) {
            Followed(static_cast<u32>(n.arg));
        }
    }

    void Rewrite(Array<char16_t>* decoded) {
        // Trailing terminators are not counted, so the rewrite sees only characters. One
        // terminator is pushed back onto the result below.
        u32 length = decoded->Count();
        while (length && (*decoded)[length - 1] == 0) --length;
        GmChatKindLabels kinds{};
        for (u32 k = 0; k < 2; ++k) {
            labels[k].Clear();
            // The log fills the array during this call, in its OnChildNotify. A label not decoded
            // yet comes back as a lone 0, which the trimming turns into length 0 and an empty
            // text.
            FrameNotifyParent(frameId, CTL_CHATLINE_NOTIFY_KIND_LABEL, k, reinterpret_cast<uptr>(&labels[k]));
            u32 n = labels[k].Count();
            while (n && labels[k][n - 1] == 0) --n;
            kinds.text[k] = n ? labels[k].Data() : u"";
            kinds.length[k] = n;
        }
        const u32 ch = static_cast<u32>(channel);
        // On false the line has no player part, and the decoded array is left as it was.
        if (!GmChatRewriteLine(decoded->Data(), length, ch, GmChatChannelTextColor(ch), kinds, PrGetChatFilterLevel(),
                               &rewritten, &links))
            return;
        rewritten.Push(0);
        // The markup gets the rewritten text through its own array, and this line keeps the old
        // storage, which the next rewrite clears before use.
        std::swap(*decoded, rewritten);
    }

    void Followed(u32 id) {
        const u32 markup = Markup();
        // Id 1 is the sender's name; template links count from 2 and are looked up in links
        // instead.
        if (id == SENDER_LINK) {
            if (!markup) return;
            char16_t name[GM_CHATLINE_NAME_MAX + 1] = {};
            CtlTextMlSetLinkText(markup, static_cast<i32>(SENDER_LINK), name, GM_CHATLINE_NAME_MAX + 1);
            // The buffer has 256 places and the last is forced to 0, so at most 255 characters are
            // passed on and the name is terminated whatever its length. It is a local, so
            // receivers may use it only during the notification.
            name[GM_CHATLINE_NAME_MAX] = 0;
            FrameNotifyParent(frameId, CTL_CHATLINE_NOTIFY_WHISPER, reinterpret_cast<uptr>(name), 0);
            return;
        }
        for (const GmChatLink& link : links.list) {
            if (link.id != id) continue;
            // The code is copied into the message, but the name points into this line's links. Set
            // or another rewrite clears that storage, so a receiver that needs the name later must
            // copy it.
            GmChatTemplateLinkMsg m{0, static_cast<u32>(link.kind), Array<char16_t>(64),
                                    links.text.data() + link.nameAt};
            m.code.Append(links.text.data() + link.codeAt, link.codeLength);
            m.code.Push(0);
            FrameBroadcast(GM_UI_CHAT_TEMPLATE_LINK, reinterpret_cast<uptr>(&m), 0);
            // The broadcast may have rewritten this line; its records are not read again.
            return;
        }
    }
};

// ---- Log ----------------------------------------------------------------------------------------------

u32 LogInsetsHook(const FrameMsg* msg, uptr value, uptr out) {
    // Pushed onto the frame list, this answers only the insets and leaves other messages to the
    // default, so the lines start 12 units from the left edge.
    if (msg->code == FRAME_MSG_INSETS && out) {
        *reinterpret_cast<FrameInsets*>(out) = {GM_CHATLOG_LEFT_INSET, 0, 0, 0};
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

constexpr u32 SUBSCRIBED[] = {FRAME_MSG_FONT_SET_CHANGED, UI_MSG_CHAT_LINE,       UI_MSG_CHAT_AGENT_LINE,
                              UI_MSG_CHAT_NAMED_LINE,      UI_MSG_CHAT_PLAYER_LINE, UI_MSG_CHAT_FILTER_LEVEL,
                              UI_MSG_FLAG_PREF_CHANGED};

// Received messages are turned into one coded text each and end in Add, which gives them to a new
// line frame or to the oldest one used again. Timers then mark lines as old, and ShowLines decides
// from the expanded state, the old flag and the channel filter what is seen. Lines ask back for
// kind labels and report clicks through OnChildNotify.
class Log : public CUiCtl {
public:
    // Number of line frames made, which never falls. Their ids are 0 to lineCount - 1, and the
    // same ids name their timers.
    u32 lineCount = 0;
    u32 expanded = 0;
    // Decoded label characters without a terminator, one entry per link kind. kindLabelSet tells a
    // label that has arrived from one still awaited.
    Array<char16_t> kindLabels[2];
    bool kindLabelSet[2] = {false, false};

    u32 View() const { return FrameGetChild(frameId, VIEW); }
    u32 List() const {
        const u32 view = View();
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnCreate(uptr) override {
        GmCtlIgnoreMouse(frameId);
        const CtlViewContent content = {0, CtlFrameListProc, 0};
        const u32 view =
            FrameCreate(frameId, GM_CHATLOG_VIEW_STYLE, VIEW, UiCtlViewProc, reinterpret_cast<uptr>(&content), nullptr);
        // Without a view there is no list, so the log neither loads the history nor subscribes to
        // anything.
        if (!view) return;
        GmCtlIgnoreMouse(view);
        if (const u32 list = List()) {
            FramePushHandler(list, LogInsetsHook, 0);
            GmCtlIgnoreMouse(list);
        }
        // The stored history is added first, marked old, so it stays invisible in the collapsed
        // log and appears when the window is expanded. Subscribing comes last, so live lines
        // follow it.
        if (CtChatLogExists()) {
            u32 position = 0, channel = 0;
            while (const TextWord* text = CtChatLogEnum(&position, &channel))
                if (TextIsValid(text)) Add(channel, text, 1);
        }
        // The history lines may be decoded before the labels are there. OnTextDecoded redecodes
        // every line as each label arrives, so the order does not matter.
        RequestLabels();
        for (u32 code : SUBSCRIBED) FrameSubscribe(frameId, code);
    }

    void OnTextDecoded(uptr value) override {
        const auto* d = reinterpret_cast<const FrameTextDecoded*>(value);
        // The cookie is the link kind and indexes two-element arrays, so anything above 1 is
        // turned away here.
        if (!d || d->cookie > 1 || !d->text) return;
        Array<char16_t>& label = kindLabels[d->cookie];
        label.Clear();
        for (const char16_t* c = d->text; *c; ++c) label.Push(*c);
        kindLabelSet[d->cookie] = true;
        EachLine([](u32 line) { FrameSendMsg(line, CTL_CHATLINE_REDECODE, 0, 0); });
    }

    void OnFontSetChanged(uptr) override { RequestLabels(); }

    void OnTimer(uptr value) override {
        const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
        if (!t || t->id < 0) return;
        // The timer id is the line's id, not its place in the list, so it still finds the right
        // line after lines have been moved.
        const u32 line = LineById(static_cast<u32>(t->id));
        if (!line) return;
        // The flag is set even while expanded, when nothing fades, so that a later collapse hides
        // the line. Collapsed, a live line starts to fade after 18.5 seconds and is gone after 21.
        FrameSendMsg(line, CTL_CHATLINE_SET_OLD, 1, 0);
        if (!expanded) FrameFade(line, FADE_FROM, 1.0f, 0.0f, GM_CHATLOG_FADE_SECONDS);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || n->childId != VIEW) return;
        if (n->code == CTL_VIEW_NOTIFY_SIZE) {
            if (const auto* c = reinterpret_cast<const CtlViewSizeChange*>(n->arg)) ScrollChanged(*c);
            return;
        }
        if (n->code != CTL_FRAMELIST_NOTIFY_CHILD || !n->arg) return;
        // A line's notification arrives wrapped: the view's record carries the list's code, and
        // its argument points to the record the line itself sent.
        const auto* line = reinterpret_cast<const FrameNotify*>(n->arg);
        if (line->code == CTL_CHATLINE_NOTIFY_KIND_LABEL) {
            ASSERT_MSG(line->arg <= 1, "GmChatLog: a link kind above 1");
            auto* outText = reinterpret_cast<Array<char16_t>*>(line->data);
            if (!outText) return;
            outText->Clear();
            const Array<char16_t>& label = kindLabels[line->arg];
            if (kindLabelSet[line->arg]) outText->Append(label.Data(), label.Count());
            outText->Push(0);
        } else if (line->code == CTL_CHATLINE_NOTIFY_WHISPER && line->arg) {
            // The name still lies in the buffer of the line's Followed, so the parent must use it
            // before this returns.
            FrameNotifyParent(frameId, CTL_CHATLOG_NOTIFY_WHISPER, line->arg, 0);
        }
    }

    bool OnUserCode(u32 code, uptr value) {
        switch (code) {
            case CTL_CHATLOG_SET_EXPANDED:
                SetExpanded(value ? 1 : 0);
                return true;
            case UI_MSG_CHAT_LINE:
                if (const auto* m = reinterpret_cast<const CharCliChatLineMsg*>(value))
                    if (m->channel != CHANNEL_UNSHOWN && m->text && TextIsValid(m->text)) Add(m->channel, m->text, 0);
                return true;
            case UI_MSG_CHAT_AGENT_LINE:
                if (const auto* m = reinterpret_cast<const CharCliChatAgentLineMsg*>(value))
                    if (m->channel != CHANNEL_UNSHOWN && m->text && TextIsValid(m->text))
                        Add(m->channel,
                            TextMakeArgs(TEXT_LINE, TEXT_ARG_CODED1, CodedOrEmpty(m->extra), TEXT_ARG_CODED2, m->text,
                                         TEXT_ARG_END),
                            0);
                return true;
            case UI_MSG_CHAT_NAMED_LINE:
                if (const auto* m = reinterpret_cast<const CharCliChatNamedLineMsg*>(value))
                    if (m->channel != CHANNEL_UNSHOWN && m->text && TextIsValid(m->text)) AddNamed(*m);
                return true;
            case UI_MSG_CHAT_PLAYER_LINE:
                if (const auto* m = reinterpret_cast<const CharCliChatPlayerLineMsg*>(value))
                    if (m->channel != CHANNEL_UNSHOWN && m->text && TextIsValid(m->text)) AddPlayer(*m);
                return true;
            case UI_MSG_CHAT_FILTER_LEVEL:
                // The filter level is read inside Rewrite, so decoding each line again is enough
                // to apply a new one.
                EachLine([](u32 line) { FrameSendMsg(line, CTL_CHATLINE_REDECODE, 0, 0); });
                return true;
            case UI_MSG_FLAG_PREF_CHANGED: {
                const auto* a = reinterpret_cast<const PrMessageArgs*>(value);
                // These preferences affect only which channels are hidden; the texts stay as they
                // are.
                if (a && a->id >= FIRST_FILTER_FLAG && a->id <= LAST_FILTER_FLAG) ShowLines();
                return true;
            }
            default:
                return false;
        }
    }

private:
    template <class F>
    void EachLine(F f) {
        const u32 list = List();
        if (!list) return;
        u32 frame = 0, id = 0;
        // The walk goes on from the id of the line just handled, so f must not move or remove
        // lines.
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
        while (frame) {
            f(frame);
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
        }
    }

    u32 LineById(u32 id) const {
        const u32 list = List();
        return list && id < lineCount ? CtlFrameListGetChild(list, id) : 0;
    }

    void RequestLabels() {
        // Each answer comes to OnTextDecoded with the kind as its cookie. The font set handler
        // calls this too, and the old label serves until the new one arrives.
        FrameRequestText(frameId, TextMake(TEXT_KIND_LABEL[1]), 1);
        FrameRequestText(frameId, TextMake(TEXT_KIND_LABEL[0]), 0);
    }

    void AddNamed(const CharCliChatNamedLineMsg& m) {
        const TextWord* name = CodedOrEmpty(m.name);
        // An empty or malformed tag leaves the plain name. Otherwise name and tag become one coded
        // text, which is then the first argument of the line.
        if (m.tag && m.tag[0] && TextIsValid(m.tag))
            name = TextMakeArgs(TEXT_NAME_WITH_SUFFIX, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, m.tag, TEXT_ARG_END);
        Add(m.channel, TextMakeArgs(TEXT_LINE, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, m.text, TEXT_ARG_END), 0);
    }

    void AddPlayer(const CharCliChatPlayerLineMsg& m) {
        // An unknown player, or no character context, gives null, and the line then shows the
        // no-name text instead of being dropped.
        const char16_t* player = CliHasContext(PROP_SLOT_CHARACTER) ? CharCliGetPlayerName(m.player) : nullptr;
        const TextWord* name = player ? TextMakeArgs(TEXT_EMPTY, TEXT_ARG_STR1, TextUserText(player), TEXT_ARG_END)
                                      : TextMake(TEXT_NO_NAME);
        u32 text = TEXT_LINE;
        // The observer form needs both channel 11 and an observed mission; channel 11 otherwise
        // uses the common form.
        if (m.channel == CHANNEL_OBSERVED && Observing()) {
            text = TEXT_LINE_OBSERVED;
        } else if (m.channel == CHANNEL_1) {
            text = TEXT_LINE_CHANNEL_1;
        }
        Add(m.channel, TextMakeArgs(text, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, m.text, TEXT_ARG_END), 0);
    }

    void Add(u32 channel, const TextWord* text, u32 old) {
        const u32 list = List();
        const u32 view = View();
        if (!list || !view) return;
        u32 line = 0, id = 0;
        // From the 257th line on, the first line in the list is used again and keeps its id. After
        // that one step the order is 1, 2, ... 255, 0, so ids no longer tell a line's age.
        if (lineCount >= GM_CHATLOG_MAX_LINES) {
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &line, &id);
            if (!line) return;
            if (expanded && FrameIsVisible(line)) {
                CtlViewScrollState v{};
                CtlViewGetVScroll(view, &v);
                if (v.page && v.pos < EndOf(v)) {
                    FrameRect r{};
                    CtlFrameListGetChildRect(list, id, &r);
                    const i32 height = static_cast<i32>(std::lround(r.top - r.bottom));
                    CtlViewSetVScrollPos(view, v.pos - height);
                }
            }
            CtlFrameListMove(list, id, CTL_FRAMELIST_MOVE_BACK, 0);
        } else {
            // The next id equals the count, and the count rises only after the frame exists, so a
            // failed creation leaves no gap.
            id = lineCount;
            line = CtlFrameListAdd(list, 0, id, GmChatLineProc, 0);
            if (!line) return;
            GmCtlIgnoreMouse(line);
            ++lineCount;
        }
        const GmChatLineText set = {text, channel};
        FrameSendMsg(line, CTL_CHATLINE_SET, reinterpret_cast<uptr>(&set), 0);
        FrameSendMsg(line, CTL_CHATLINE_SET_OLD, old, 0);
        CtlFrameListShowChild(list, id, Hidden(channel) ? 0 : 1);
        OpacityNow(line, old ? 0.0f : 1.0f);
        // A collapsed log always goes to the newest line. An expanded one leaves that to
        // ScrollChanged, which spares a reader who has scrolled up.
        if (!expanded) CtlViewSetVScrollPos(view, INT_MAX);
        // ShowLines reads the channel back from here to test the filter without asking the line.
        FrameSetUserData(line, channel);
        FrameSetTimer(frameId, static_cast<i32>(id), GM_CHATLOG_LINE_SECONDS);
    }

    static i32 EndOf(const CtlViewScrollState& v) {
        // The scroll position at which the last page is in view: a rangeMax of 999 and a page of
        // 200 give 800. The subtraction runs in 64 bits and is narrowed only at the end.
        return static_cast<i32>(static_cast<i64>(v.rangeMax) - v.page + 1);
    }

    void ScrollChanged(const CtlViewSizeChange& c) {
        // The position before the change decides. With an old end of 800, a reader at 500 stays
        // there, while one at 800 follows to the new end. An old page of 0 counts as being at the
        // end.
        if (c.oldV.page && c.oldV.pos < EndOf(c.oldV)) return;
        if (const u32 view = View()) CtlViewSetVScrollPos(view, INT_MAX);
    }

    void SetExpanded(u32 on) {
        expanded = on;
        const u32 view = View(), list = List();
        for (u32 f : {view, list}) {
            if (!f) continue;
            if (on) {
                // Expanded, the view and the list take the mouse; collapsing puts back the setting
                // they got at creation.
                FrameSetMouseFlags(f, MOUSE_EXPANDED_SET, MOUSE_EXPANDED_CLEAR);
            } else {
                GmCtlIgnoreMouse(f);
            }
        }
        if (view) CtlViewShowScrollBars(view, on);
        // This must come after expanded is stored, since ShowLines reads it.
        ShowLines();
    }

    // Expanded, every line is seen; collapsed, only those not yet old.
    void ShowLines() {
        const u32 list = List();
        if (!list) return;
        const u32 on = expanded;
        EachLine([list, on](u32 line) {
            const bool visible = on || !FrameSendMsg(line, CTL_CHATLINE_GET_OLD, 0, 0);
            // Lines that have faded out are at opacity 0, so showing them again is not enough. On
            // collapse the opacity is left alone, because old lines are hidden outright.
            if (on) OpacityNow(line, 1.0f);
            const u32 channel = static_cast<u32>(FrameGetUserData(line));
            CtlFrameListShowChild(list, FrameGetChildId(line), visible && !Hidden(channel) ? 1 : 0);
        });
    }
};

}  // namespace

u32 GmChatLineProc(const FrameMsg* msg, uptr value, uptr out) {
    // The insets are answered here, without the line's instance. The listed languages get 6 units
    // below each line, the others 2.
    if (msg->code == FRAME_MSG_INSETS && out) {
        const u32 language = TextGetLanguage();
        float bottom = LINE_INSET;
        for (u32 l : WIDE_LINE_LANGUAGES)
            if (l == language) bottom = WIDE_LINE_INSET;
        *reinterpret_cast<FrameInsets*>(out) = {0, bottom, 0, 0};
        return 0;
    }
    return CtlInstanceProc<Line>(msg, value, out);
}

u32 GmChatLogProc(const FrameMsg* msg, uptr value, uptr out) {
    // Frame messages go through the control base to the On... overrides. Codes from FRAME_MSG_USER
    // up, the log's own and the subscribed UI messages, go to OnUserCode.
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<Log>(msg, value, out);
    // Such a message can find no instance, and then falls through to the default, as does a code
    // OnUserCode does not know.
    if (msg->instance && *msg->instance) {
        auto* o = static_cast<Log*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmChatLogGetView(u32 log) {
    return FrameGetChild(log, VIEW);
}

u32 GmChatLogGetList(u32 log) {
    const u32 view = GmChatLogGetView(log);
    // 0 when the log has no view, so callers must check before using the list.
    return view ? CtlViewGetContent(view) : 0;
}
