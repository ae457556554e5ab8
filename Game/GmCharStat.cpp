// The character stat control.
#include "Game/GmCharStat.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Shows one character stat as a labelled number with a tooltip and keeps the number current.
// OnCreate checks the stat index, creates the child control, attaches the tooltip factory and
// subscribes to stat changes; OnControl then refreshes the number through Show. The tooltip is a
// separate object that reads the stats again whenever its text is asked for.
constexpr u32 STAT_CHILD = 0, STAT_STYLE = 0x280;
constexpr u32 TEXT_NONE = 3;

// The base must stay the first member: MakeTip receives a pointer to it and casts that back to the
// whole record to find the stat.
struct StatFactory {
    UiTipFactory base;
    u32 stat;
};

class GmCharStatTip : public UiTipObject {
public:
    explicit GmCharStatTip(u32 stat) : m_stat(stat) {}
    // One stat's text takes two numbers, what is left up to the limit and the limit itself: with a
    // limit of 200 and a value of 150 it gets 50 and 200.
    const char16_t* GetText() override {
        if (m_stat != GM_CHARSTAT_NAMED_B) return TextMake(GmCharStatTipText(m_stat));
        const u32 limit = CharCliGetStat(GM_CHARSTAT_NAMED_B_LIMIT);
        return TextMakeArgs(GmCharStatTipText(m_stat), TEXT_ARG_NUM1, limit - CharCliGetStat(GM_CHARSTAT_NAMED_B),
                            TEXT_ARG_NUM2, limit, TEXT_ARG_END);
    }
    // Nonzero only when one of the two numbers in the text changed. The other stats' texts hold no
    // numbers, so no change concerns them.
    u32 OnMessage(const FrameMsg* msg, uptr arg, uptr) override {
        return msg->code == UI_MSG_STAT_CHANGED && m_stat == GM_CHARSTAT_NAMED_B &&
               (arg == GM_CHARSTAT_NAMED_B || arg == GM_CHARSTAT_NAMED_B_LIMIT);
    }
    void GetSubscriptions(Array<u32>* codes) override { codes->Push(UI_MSG_STAT_CHANGED); }

private:
    u32 m_stat;
};

UiTipObject* MakeTip(const UiTipFactory* self) {
    return new GmCharStatTip(reinterpret_cast<const StatFactory*>(self)->stat);
}

struct GmCharStat : CtlInstanceBase {
    u32 stat = GM_CHARSTAT_LAST + 1;
    StatFactory factory = {};

    void OnCreate(uptr value) {
        // A missing creation parameter becomes 15, one past the last stat, so it fails the same
        // check as a bad index.
        const uptr s = value ? *reinterpret_cast<const uptr*>(value) : GM_CHARSTAT_LAST + 1;
        ASSERT_MSG(s <= GM_CHARSTAT_LAST, "GmCharStat: no such stat");
        stat = static_cast<u32>(s);
        const u32 child = FrameCreate(frameId, STAT_STYLE, STAT_CHILD, UiCtlStatProc, 0, nullptr);
        FrameSendMsg(child, CTL_STAT_SET_LABEL, reinterpret_cast<uptr>(TextMake(GmCharStatLabelText(stat))), 0);
        if (GmCharStatLabelText(stat) == TEXT_NONE) LogPrintA(2, "GmCharStat has no name for stat %u.", stat);
        // The factory is a member because the tooltip record points at it, while the record itself
        // is a local passed with its size.
        factory = {{MakeTip}, stat};
        const UiTipObjectParam tip = {&factory.base};
        FrameSetTooltip(child, 0, UiTipObjectProc, reinterpret_cast<uptr>(&tip), sizeof(tip));
        Show();
        FrameSubscribe(frameId, UI_MSG_STAT_CHANGED);
    }
    void Show() const {
        // The cast through i32 extends the sign, so a negative stat stays negative in a wider
        // uptr.
        FrameSendMsg(FrameGetChild(frameId, STAT_CHILD), CTL_STAT_SET_NUMBER,
                     static_cast<uptr>(static_cast<i32>(CharCliGetStat(stat))), 0);
    }
    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        if (msg->code == UI_MSG_STAT_CHANGED) {
            // The message arrives for every stat; only the one shown here causes a refresh.
            if (value == stat) Show();
            return 0;
        }
        return FrameDefaultProc(msg, value, out);
    }
    void OnMeasure(FrameMeasure* m) {
        const float offered[2] = {m->width, m->height};
        FrameCalcSize(m->result, FrameGetChild(frameId, STAT_CHILD), offered);
    }
};

}  // namespace

// Stats without a case get TEXT_NONE, which OnCreate also uses to decide whether to log a missing
// name.
u32 GmCharStatLabelText(u32 stat) {
    switch (stat) {
        case GM_CHARSTAT_NAMED_A: return 768;
        case GM_CHARSTAT_NAMED_B: return 772;
        default: return TEXT_NONE;
    }
}

u32 GmCharStatTipText(u32 stat) {
    switch (stat) {
        case GM_CHARSTAT_NAMED_A: return 769;
        case GM_CHARSTAT_NAMED_B: return 773;
        default: return TEXT_NONE;
    }
}

u32 GmCharStatProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<GmCharStat>(msg, value, out);
}
