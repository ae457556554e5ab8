// The skill tome: the account's unlocked skills of the tome's profession and kind, of which the
// character learns one unknown skill by using up the tome.
#include "Base/rtl/Log.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Skill/GmSkDialogs.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Offers a filtered list of unlocked skills and asks the server to use the tome item on the one
// selected. Create checks the record and keeps a copy in Tome, which Fill uses to filter the
// account's unlocks into the list. Each selection change or refill updates the learn button, and
// Learn reads the selection again before sending the request. The window also closes when the tome
// item is removed or when the character no longer has the tome's profession. A record that fails
// the check builds no children and leaves a window that just waits for its timer.
constexpr u32 BUTTON_STYLE = 0x8100;
constexpr u32 TEXT_STYLE = 256;
// The highest profession a record may name; 0 to 10 pass and 11 is refused.
constexpr u32 PROFESSION_LAST = 10;
constexpr u32 SKILL_ELITE = 0x4;
constexpr i32 CLOSE_TIMER = 0;

struct Tome {
    u32 frame = 0;
    // A copy of the sender's record, used by later messages. It stays all zero in a refused
    // window.
    GmSkTomeRecord record = {};
    bool refused = false;  // a record the window cannot serve: it closes at its first timer
};

uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// Asks the list for its selected entry. Without a list or a selection the zeroed entry remains, so
// callers test skill against 0.
GmSkListEntry Selection(u32 frame) {
    GmSkListEntry e = {};
    if (const u32 list = FrameGetChild(frame, GM_SKTOME_LIST)) FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, Addr(&e));
    return e;
}

// Learning is offered for a selected skill the character does not know yet.
void RefreshLearnButton(u32 frame) {
    const GmSkListEntry e = Selection(frame);
    if (const u32 b = FrameGetChild(frame, GM_SKTOME_LEARN))
        FrameEnable(b, e.skill != 0 && !(e.flags & GM_SKENTRY_TAG_903));
}

// Rebuilds the list from the unlock bits. It runs at creation and after each change to unlocks or
// known skills, so it has to carry the player's selection across the clear.
void Fill(Tome* t) {
    const u32 list = FrameGetChild(t->frame, GM_SKTOME_LIST);
    if (!list) return;
    // Read before the clear, which would lose it.
    const u32 kept = Selection(t->frame).skill;
    FrameSendMsg(list, CTL_SKLIST_CLEAR, 0, 0);
    const BitArray& unlocked = AcctCliGetSkillUnlocks();
    u32 base = 0;
    // Each word holds 32 skills, and the id is the word's index times 32 plus the bit: bit 5 of
    // the third word is 64 + 5 = 69. word is a copy, so clearing its bits leaves the account's
    // data alone and ends the inner loop once no bits remain.
    for (u32 word : unlocked) {
        for (u32 bit = 0; word && bit < 32; ++bit) {
            if (!((word >> bit) & 1)) continue;
            word &= ~(1u << bit);
            const u32 id = base + bit;
            const ConstSkill* s = ConstSkillFind(id);
            if (!s) {
                LogPrintA(2, "GmSkTome: unlocked skill %u that no table knows", id);
                continue;
            }
            // Both sides are reduced to true or false before they are compared. The flag test
            // yields 4 for an elite skill, which would not equal a record's elite value of 1.
            if (s->profession != t->record.profession || ((s->flags & SKILL_ELITE) != 0) != (t->record.elite != 0))
                continue;
            // Known skills are listed as well, with flags 3 in place of 0.
            const GmSkListEntry e = {id, CharCliIsSkillKnown(id) ? 3u : 0u};
            FrameSendMsg(list, CTL_SKLIST_ADD, Addr(&e), 0);
        }
        // This stands outside the bit loop, so base advances for empty words and after skipped
        // skills too.
        base += 32;
    }
    if (kept) FrameSendMsg(list, CTL_SKLIST_SELECT_SKILL, kept, 0);
    // The refill may have changed whether the selected skill is known, so the button is worked out
    // again.
    RefreshLearnButton(t->frame);
}

// The record is the server's: one the window cannot serve closes it.
bool Accept(const GmSkTomeRecord* r) {
    if (!r || !r->item) {
        LogPrintA(2, "GmSkTome: opened without a tome");
        return false;
    }
    if (r->profession > PROFESSION_LAST) {
        LogPrintA(2, "GmSkTome: tome %u of profession %u refused", r->item, r->profession);
        return false;
    }
    return true;
}

void Create(Tome* t, const GmSkTomeRecord* r) {
    const u32 f = t->frame;
    if (!Accept(r)) {
        // The window is not destroyed inside its own create message. The timer does it afterwards,
        // and the early return leaves no children and no subscriptions behind.
        t->refused = true;
        FrameSetTimer(f, CLOSE_TIMER, 0);
        return;
    }
    t->record = *r;
    FrameCreate(f, BUTTON_STYLE, GM_SKTOME_LEARN, UiCtlBtnProc, Addr(TextMake(58763)), nullptr);
    FrameCreate(f, BUTTON_STYLE, GM_SKTOME_CLOSE, UiCtlBtnProc, Addr(TextMake(24)), nullptr);
    if (const u32 list = FrameCreate(f, 0, GM_SKTOME_LIST, GmCtlSkListProc, 0, nullptr)) {
        FrameSendMsg(list, CTL_SKLIST_SET_FILTER, GM_SKTOME_FILTER, 0);
        FrameSendMsg(list, CTL_SKLIST_SET_AGENT, CharCliGetControlledAgentId(), 0);
        FrameSendMsg(list, CTL_SKLIST_SET_CONTEXT, GM_SKTOME_CONTEXT, 0);
        const TextWord* name = TextMake(ConstCharGetProfessionName(r->profession));
        FrameSendMsg(list, CTL_SKLIST_SET_CAPTION,
                     Addr(TextMakeArgs(r->elite ? 58898u : 58899u, TEXT_ARG_CODED1, name, TEXT_ARG_END)), 0);
    }
    if (const u32 text = FrameCreate(f, TEXT_STYLE, GM_SKTOME_TEXT, CtlTextMlProc, 0, nullptr))
        CtlTextSetText(text, TextMake(58764));
    Fill(t);
    // These codes match the cases in GmSkTomeProc. A new case there also needs its code here.
    for (u32 code : {u32{UI_MSG_PROFESSIONS}, u32{ITEM_UI_ITEM_REMOVED}, u32{UI_MSG_SKILL_COPY_ADDED},
                     u32{UI_MSG_SKILL_COPY_REMOVED}, u32{UI_MSG_KNOWN_SKILLS_REPLACED}, u32{UI_MSG_SKILL_UNLOCKED},
                     u32{UI_MSG_SKILL_UNLOCKS_REPLACED}})
        FrameSubscribe(f, code);
}

// True when the window is gone.
bool Learn(Tome* t) {
    const GmSkListEntry e = Selection(t->frame);
    // The button is disabled without a learnable selection: a press that still comes is dropped.
    if (!e.skill || (e.flags & GM_SKENTRY_TAG_903)) {
        LogPrintA(2, "GmSkTome: learn pressed without a skill to learn");
        return false;
    }
    // The item is checked again at the moment of use. The window closes whether or not the request
    // was sent.
    if (ItemCliItemExists(t->record.item))
        ItemCliRequestUseWith(t->record.item, e.skill);
    else
        LogPrintA(2, "GmSkTome: tome %u is gone, nothing learned", t->record.item);
    FrameDestroy(t->frame);
    return true;
}

bool OnChild(Tome* t, const FrameNotify* n) {
    if (n->childId == GM_SKTOME_LIST && n->code == GM_SKLIST_NOTIFY_SELECTION) {
        RefreshLearnButton(t->frame);
        return false;
    }
    if (n->code != FRAME_NOTIFY_ACTIVATED) return false;
    if (n->childId == GM_SKTOME_LEARN) return Learn(t);
    if (n->childId == GM_SKTOME_CLOSE) {
        FrameDestroy(t->frame);
        return true;
    }
    return false;
}

// Divides the content from the outside in: buttons at the bottom, text at the top, and the list in
// what is left. With height 300, gap 6, buttons 24 high and text 40 high, bottom becomes 30, top
// becomes 260 and then 254, and the list fills 30 to 254.
void Layout(u32 frame, float w, float h) {
    FrameRect box = {0, 0, w, h};
    const float gap = FrameGetTextHeight(frame) / 2;
    float buttons = 0;
    // Each button takes its width off the right of the box, so close, placed first, gets the right
    // edge and learn sits to its left.
    for (u32 id : {u32{GM_SKTOME_CLOSE}, u32{GM_SKTOME_LEARN}}) {
        const u32 b = FrameGetChild(frame, id);
        if (!b) continue;
        MarginsRequest req = {MARGINS_REQ_MIN_WIDTH, GM_SKTOME_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_X, &box, &req);
        if (req.resultHeight > buttons) buttons = req.resultHeight;
    }
    // The buttons used up width from the box, so the full width is restored for the text and the
    // list.
    box.left = 0;
    box.right = w;
    box.bottom += buttons + gap;
    if (const u32 t = FrameGetChild(frame, GM_SKTOME_TEXT))
        MarginsPlaceFrame(t, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y, &box, nullptr);
    box.top -= gap;
    // In a window too low for everything the list gets height 0 instead of a negative one.
    if (box.top < box.bottom) box.top = box.bottom;
    if (const u32 list = FrameGetChild(frame, GM_SKTOME_LIST))
        MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

u32 GmSkTomeProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Tome* t = GmFrameObjectNew<Tome>(msg);
            t->frame = frame;
            Create(t, reinterpret_cast<const GmSkTomeRecord*>(CreateParam(value)));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Tome>(msg);
            return 0;
        default: break;
    }
    Tome* t = GmFrameObject<Tome>(msg);
    if (!t) return FrameDefaultProc(msg, value, out);
    // This comes before the normal cases because a refused window has an empty record and no
    // children to work with.
    if (t->refused) {
        if (msg->code == FRAME_MSG_TIMER) {
            FrameDestroy(frame);
            return 0;
        }
        return FrameDefaultProc(msg, value, out);
    }
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            // After a true result t belongs to a destroyed window, so nothing below may run.
            if (value && OnChild(t, reinterpret_cast<const FrameNotify*>(value))) return 0;
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(frame, m->contentWidth, m->contentHeight);
            return 0;
        }
        case UI_MSG_PROFESSIONS:
            if (const auto* w = reinterpret_cast<const u32*>(value)) {
                // The words are the agent and two professions. The window stays open if either one
                // matches the tome's.
                if (w[0] == CharCliGetControlledAgentId() && w[1] != t->record.profession &&
                    w[2] != t->record.profession)
                    FrameDestroy(frame);
            }
            return 0;
        case ITEM_UI_ITEM_REMOVED:
            // The second word is the removed item's id, and removals of other items leave the
            // window open.
            if (const auto* w = reinterpret_cast<const u32*>(value); w && w[1] == t->record.item) FrameDestroy(frame);
            return 0;
        case UI_MSG_SKILL_COPY_ADDED:
        case UI_MSG_SKILL_COPY_REMOVED:
        case UI_MSG_KNOWN_SKILLS_REPLACED:
        case UI_MSG_SKILL_UNLOCKED:
        case UI_MSG_SKILL_UNLOCKS_REPLACED:
            Fill(t);
            return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}
