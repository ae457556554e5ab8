// What a click on an agent, the interact keys and an agent's action menu do: the default core action
// of an agent and the ones offered, the action control, and the item flows that start in the view
// (trade offers and requests, salvage, placement of a dragged item).
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Game/Camera/GmCam.h"
#include "Game/Items/GmItems.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Decides what an agent can be used for and carries it out. GmCoreActionDefault and
// GmCoreActionOffered derive actions 0 to 5 from the agent's kind, relation and state;
// GmCoreActionMenu turns them into menu entries, and GmCoreActionRun sends the matching request.
// World clicks and interact keys enter through GmViewInteract, menu choices through
// GmCoreActionChoose, and both end in GmCoreActionRun. The trade, salvage and placement flows
// check their agent or item first, then open a window, ask a question or send the request
// directly. The module calls go through the hosts behind A() and H().
constexpr u32 GMC_NONE = 6;
constexpr u32 GMC_WIELD_BIT = 1u << 25;
constexpr u32 GMC_DEAD = 0x10;
constexpr u32 GMC_MSG_TRADE_REQUEST = 0x1000019e;
constexpr u32 GMC_MSG_HINT = 0x100000de;
constexpr u32 GMC_ACTION_CALL = 148;
constexpr u32 GMC_CALL_ITEM = 3;
constexpr u32 GMC_ITEM_BASE = 24;
constexpr u32 GMC_TEXT_NOTHING = 38889;
constexpr u32 GMC_TEXT_CALL = 38888;
constexpr u32 GMC_HINT_ATTACK = 2243;
constexpr u32 GMC_SOUND_TRADE_PROMPT = 134899;
constexpr u32 GMC_MAP_FLAG_NO_HINT = 0x40000;
constexpr u32 GMC_SALVAGE_CONFIRM_TEXT = 31618;
constexpr u32 GMC_SALVAGE_SECOND_TEXT = 44178;
constexpr u32 GMC_SALVAGE_REFUSED_TEXT = 2516;
constexpr u32 GMC_CHILD_PLACE_CONFIRM = 81;
constexpr u32 GMC_CHILD_SPLIT_CONFIRM = 82;

const GmViewActionHost& A() { return GmViewActions(); }
const GmViewHost& H() { return GmViewGetHost(); }
bool GmcCombat() { return H().instanceType() == GM_INSTANCE_COMBAT; }
bool GmcHasView(u32 agent) { return agent && H().agentHasView(agent); }
bool GmcDead(u32 agent) { return (A().stateFlags(agent) & GMC_DEAD) != 0; }
// Needs a controlled character that exists and lives; the negation therefore also covers having no
// character at all, not only a dead one.
bool GmcPlaying() { return A().controlledExists() && A().controlledAlive(); }

// The controlled character wields an item of the weapon kind and carries no bundle.
bool GmcWeaponRule() { return (A().wieldedInfoFlags() & GMC_WIELD_BIT) && !A().carriesBundle(); }

u32 GmcMenuText(u32 action, u32 agent) {
    static constexpr u32 TEXTS[6] = {38887, 38890, 38892, 38893, 38894, 38895};
    // Action 1 has two texts: 38890 for a living character, and 38891 for a corpse, item or
    // gadget, which GmCoreActionRun walks to instead.
    if (action == 1 && !(A().isCharacter(agent) && !GmcDead(agent))) return 38891;
    return TEXTS[action];
}

// The call's kind depends on the target: 0 for a dead agent, 10 otherwise.
void GmcCall(u32 agent) { A().sendCall(GmcDead(agent) ? 0 : 10, agent); }

}  // namespace

u32 GmCoreActionDefault(u32 agent) {
    if (!GmcHasView(agent)) return GMC_NONE;
    if (!A().isCharacter(agent)) {
        const u32 type = H().viewType(agent);
        return type == AV_VIEW_GADGET ? 5 : type == AV_VIEW_ITEM ? 3 : GMC_NONE;
    }
    // Comes before the relation test, so a dead foe is walked to and never attacked.
    if (GmcDead(agent)) return 1;
    switch (H().charRelation(agent)) {
        case 2:
        case 3:
            // Relations 2 and 3 are attacked only with a suitable weapon in hand and no bundle;
            // otherwise the action is to approach.
            return GmcWeaponRule() ? 0 : 1;
        case 6:
            return 2;
        case 1:
        case 4:
        case 5:
            return !GmcCombat() && A().charRecordFlag(agent) ? 2 : 1;
        default:
            return GMC_NONE;
    }
}

u32 GmCoreActionOffered(u32 agent) {
    // An agent without a view, an observer, the own character and a player who is dead or has no
    // character all give an empty set, which the menu shows as its single disabled entry.
    if (!GmcHasView(agent) || H().observing() || agent == H().controlledAgent() || !GmcPlaying()) return 0;
    u32 set = 0;
    const u32 relation = A().isCharacter(agent) ? H().charRelation(agent) : 0;
    if (A().isCharacter(agent)) {
        // A dead character, or one with a relation outside 1 to 6, can only be approached.
        if (GmcDead(agent) || relation < 1 || relation > 6) set = 1u << 1;
        else if (relation == 2 || relation == 3) set = GmcWeaponRule() ? 0x3u : 0x2u;
        else if (relation == 6) set = 0x6u;
        else set = !GmcCombat() && A().charRecordFlag(agent) ? 0x6u : 0x2u;
    } else {
        const u32 type = H().viewType(agent);
        // A gadget offers actions 1 and 5 (0x22), an item 1 and 3 (0xA), any other kind of view
        // just 1.
        set = type == AV_VIEW_GADGET ? 0x22u : type == AV_VIEW_ITEM ? 0xAu : 0x2u;
    }
    // Trade is added for agents that belong to a player, except under relation 3. A living
    // player's character of relation 1 without the record flag ends with 0x2 | 0x10 = 0x12.
    if (A().agentPlayer(agent) && relation != 3) set |= 1u << 4;
    return set;
}

u32 GmCoreActionMenu(u32 agent, GmCoreActionItem* out, u32 capacity) {
    // Six actions and the call make seven entries at most, so a capacity of 8 lets the code below
    // write without checking n.
    ASSERT(out && capacity >= 8);
    u32 set = GmCoreActionOffered(agent);
    if (!set) {
        out[0] = {31, GMC_TEXT_NOTHING, false};
        return 1;
    }
    u32 n = 0;
    const u32 def = GmCoreActionDefault(agent);
    // Clears the action's bit as it adds the entry, so the default action put first is not listed
    // again by the loop.
    auto add = [&](u32 action) {
        out[n++] = {GMC_ITEM_BASE + action, GmcMenuText(action, agent), true};
        set &= ~(1u << action);
    };
    if (def < GMC_NONE && (set & (1u << def))) add(def);
    // The fixed order for what remains after the default. For a living non-player target of
    // relation 2 with the weapon rule met, the set is 0x3 and the default 0, so the codes come out
    // as 24, 25 and 3.
    for (u32 action : {0u, 3u, 5u, 1u, 2u, 4u})
        if (set & (1u << action)) add(action);
    out[n++] = {GMC_CALL_ITEM, GMC_TEXT_CALL, true};
    return n;
}

void GmCoreActionRun(u32 action, u32 agent, bool noCall) {
    if (action > 5 || !GmcHasView(agent)) {
        LogPrintA(2, "GmView: core action %u for agent %u refused", action, agent);
        return;
    }
    // The call key counts only when the caller permits it; menu choices and plain world clicks
    // pass noCall and never announce the action from here.
    const u32 call = !noCall && A().modifierHeld(GMC_ACTION_CALL) ? 1 : 0;
    // Handled before the test for a living character: the broadcast goes out regardless, and
    // GmViewRequestTrade makes that test itself before it sends request 77.
    if (action == 4) {
        FrameBroadcast(GMC_MSG_TRADE_REQUEST, agent, 0);
        return;
    }
    if (!GmcPlaying()) return;
    switch (action) {
        case 0:
            // Attacks are dropped outside combat instances, even though the default and offered
            // actions do not look at the instance for them.
            if (!GmcCombat()) return;
            A().coreRequest(42, agent, call);
            // Selects the target only when the mouse is over it, so an attack started by other
            // means leaves the selection alone.
            if (agent == GmViewHoveredAgent()) A().selectAgent(agent);
            return;
        case 1:
            // Only a living character gets request 55; for the rest the character walks to the
            // agent's position as it is now, and does not follow it.
            if (A().isCharacter(agent) && !GmcDead(agent)) {
                A().coreRequest(55, agent, 0);
            } else {
                float p[3];
                A().agentPosition(agent, p);
                A().walkTo(p);
            }
            // Neither branch above carries the call, so it is sent on its own, unlike the other
            // requests that take it as an argument.
            if (call) A().sendCall(3, agent);
            return;
        case 2: A().coreRequest(61, agent, call); return;
        case 3: A().coreRequest(67, agent, call); return;
        default: A().coreRequest(85, agent, call); return;
    }
}

void GmViewClickAgent(u32 /*view*/, u32 agent, u32 player) {
    // Selection needs a view, but the requests below do not: a player number or agent id given
    // without a view can still lead to one.
    const bool view = GmcHasView(agent);
    if (!player && view) player = A().agentPlayer(agent);
    if (view) A().selectAgent(agent);
    if (GmViewFlagsRef() & GMVIEW_HELD_SELECT_ONLY) return;
    const bool dead = !GmcPlaying();
    u32 kinds[64], ids[64];
    // The party is read only when the own character is not playing, since a living player's click
    // on other members sends no request.
    const u32 n = dead ? A().partyMembers(kinds, ids, 64) : 0;
    auto inParty = [&](u32 kind, u32 id) {
        for (u32 i = 0; i < n; ++i)
            if (kinds[i] == kind && ids[i] == id) return true;
        return false;
    };
    // The player number is tried first. The own player's number sends request 72 even while alive;
    // another party member's does so only while dead. If it does not match, the agent id is tried
    // against the controlled agent and the kind 1 members, giving request 70.
    if (player && (player == H().playerNumber() || (dead && inParty(0, player)))) {
        A().request(72, player);
    } else if (agent && (agent == H().controlledAgent() || (dead && inParty(1, agent)))) {
        A().request(70, agent);
    }
}

void GmViewInteract(u32 view, u32 agent, bool talk, u32 flags) {
    if (!GmcHasView(agent) || H().observing()) return;
    const bool world = (flags & 0x2) != 0;
    // True for a world click without the mouse flag. It is stricter than other input: it leaves
    // many characters alone and never calls to the party.
    const bool single = world && !(flags & 0x1);
    // When true, no action runs and only the call at the end remains possible.
    bool call = (GmViewFlagsRef() & GMVIEW_HELD_SELECT_ONLY) || (single && (GmViewFlagsRef() & GMVIEW_NO_ATTACK_HINT)) ||
                !GmcPlaying() || agent == H().controlledAgent();
    if (!call && single && A().isCharacter(agent)) {
        const u32 r = H().charRelation(agent);
        // A single world click does not act on characters of relation 1, 2, 4 or 5; those of
        // relation 3 and 6 still get their default action.
        call = r == 1 || r == 2 || r == 4 || r == 5;
    }
    if (!call) {
        const u32 c = GmCoreActionDefault(agent);
        // Talk replaces an attack or interaction with action 1, approaching the agent. It returns
        // before the attack clicks are counted, so it does not advance the hint.
        if (talk && (c == 0 || c == 2 || c == 3 || c == 5)) {
            if (world) GmCamNoteClickMove();
            GmCoreActionRun(1, agent, single);
            return;
        }
        if (c != GMC_NONE) {
            const ConstMission* row = ConstMissionFind(H().mapId());
            const bool explorable = row && (row->mapType == 7 || row->mapType == 11);
            // Counts default attacks on maps of type 7 or 11 that lack the no-hint flag. Four
            // clicks only raise the counter; the fifth sets it back to 0 and broadcasts the hint.
            // If the placement refuses the hint child, the counter is reset all the same and
            // another five clicks are needed.
            if (c == 0 && explorable && !(H().mapFlags() & GMC_MAP_FLAG_NO_HINT)) {
                float& clicks = GmViewAttackClicksRef();
                clicks += 1.0f;
                if (clicks >= 5.0f) {
                    clicks = 0.0f;
                    if (GmViewIsChildAllowedFor(GMVIEW_CHILD_HINT, GMVIEW_REFUSE_PLACEMENT)) {
                        // Lives only in this block, so the address is valid just for the length of
                        // the broadcast.
                        const u32 hint[5] = {0x10000000, GMC_HINT_ATTACK, 0, 15000, 18};
                        FrameBroadcast(GMC_MSG_HINT, reinterpret_cast<uptr>(hint), 0);
                    }
                }
            }
            if (world) GmCamNoteClickMove();
            GmCoreActionRun(c, agent, single);
            return;
        }
    }
    (void)view;
    // Reached when the action was held back or the agent has none, so the call key still announces
    // the agent. A single world click does not.
    if (!single && A().modifierHeld(GMC_ACTION_CALL)) GmcCall(agent);
}

// ---- The action control --------------------------------------------------------------------------------
namespace {
// One subject at a time: setting the agent, name, second or third subject clears the others. Only
// the agent leads to menu actions.
struct GmcControl {
    u32 agent = 0;
    char16_t name[20] = {};
    uptr second = 0;
    uptr third = 0;
};

// Builds the menu afresh on each opening, so it follows the agent's present state. The entry
// structures live for one pass of the loop and are valid only during the send.
void GmcFillMenu(u32 menu, const GmcControl& c) {
    GmCoreActionItem items[8];
    const u32 n = GmCoreActionMenu(c.agent, items, 8);
    for (u32 i = 0; i < n; ++i) {
        const UiCtlDropMenuEntryInfo info{items[i].code, nullptr, 0, TextMake(items[i].text)};
        const UiCtlDropMenuItem item{items[i].code, nullptr, reinterpret_cast<uptr>(&info)};
        FrameSendMsg(menu, items[i].enabled ? CTL_DROPMENU_ADD : CTL_DROPMENU_ADD_DISABLED, reinterpret_cast<uptr>(&item), 0);
    }
}
}  // namespace

u32 GmCoreActionProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    GmcControl* c = reinterpret_cast<GmcControl*>(FrameGetUserData(frame));
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            FrameSetUserData(frame, reinterpret_cast<uptr>(new GmcControl()));
            // Static because the menu child is given its address, which would otherwise dangle
            // once this case returns.
            static const UiCtlDropMenuParam MENU{UiCtlToggleBoxProc, 0};
            FrameCreate(frame, 128, 0, UiCtlDropMenuProc, reinterpret_cast<uptr>(&MENU), nullptr);
            return 0;
        }
        case FRAME_MSG_CLASS_QUERY:
            if (value) reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlToggleBoxProc;
            return 0;
        case FRAME_MSG_PAINT: {
            // Content parts 1..5 are solid fills, one colour each.
            static constexpr u32 FILLS[5] = {0xFF404040u, 0xFF808080u, 0x80FFFFFFu, 0x80FF8080u, 0x8080FF80u};
            const FramePaint* part = reinterpret_cast<const FramePaint*>(value);
            if (part && part->word0 >= 1 && part->word0 <= 5)
                CtlPaintFlat(frame, &part->rect, FILLS[part->word0 - 1], part->layer, part->modelOut);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete c;
            // Clears the pointer after the delete, so a later message finds null and is ignored by
            // the cases that test c.
            FrameSetUserData(frame, 0);
            return 0;
        case 64:
            if (!c) return 0;
            // An agent without a view is refused before anything is written, so the control keeps
            // its previous subject.
            if (!GmcHasView(static_cast<u32>(value))) {
                LogPrintA(2, "GmView: action control for agent %u without a view", static_cast<u32>(value));
                return 0;
            }
            c->agent = static_cast<u32>(value);
            c->second = c->third = 0;
            c->name[0] = 0;
            return 0;
        case 65:
            if (!c) return 0;
            c->agent = 0;
            c->second = c->third = 0;
            // Copies up to 19 characters and stops at the terminator; a null value gives an empty
            // name. Longer names are cut, and the last element is always set to zero.
            for (u32 i = 0; i < 19; ++i) {
                c->name[i] = value ? reinterpret_cast<const char16_t*>(value)[i] : 0;
                if (!c->name[i]) break;
            }
            c->name[19] = 0;
            return 0;
        case 66:
        case 67:
            if (!c) return 0;
            c->agent = 0;
            c->name[0] = 0;
            c->second = msg->code == 66 ? value : 0;
            c->third = msg->code == 67 ? value : 0;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const FrameNotify* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n || !c) return 0;
            // With a name or another subject set, the agent is 0, so the menu opens with just the
            // disabled entry.
            if (n->code == UI_DROPMENU_NOTIFY_OPENED && n->frameId) GmcFillMenu(n->frameId, *c);
            if (n->code == UI_DROPMENU_NOTIFY_CHOSEN) GmCoreActionChoose(c->agent, static_cast<u32>(n->arg));
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Undoes the menu's coding: 28 is 24 + 4 and so runs the trade. The agent is checked again because
// its view may have gone while the menu was open.
void GmCoreActionChoose(u32 agent, u32 code) {
    if (!GmcHasView(agent)) return;
    if (code >= GMC_ITEM_BASE && code <= GMC_ITEM_BASE + 5) {
        GmCoreActionRun(code - GMC_ITEM_BASE, agent, true);
    } else if (code == GMC_CALL_ITEM) {
        GmcCall(agent);
    } else {
        LogPrintA(2, "GmView: action menu code %u refused", code);
    }
}

// ---- Trade ---------------------------------------------------------------------------------------------
void GmViewOpenTrade(u32 view, const GmViewTradeOffer& offer) {
    // Closes an open trade before checking the agent, so an offer from an agent without a view
    // still ends with the old window closed.
    if (GmViewIsWindowOpen(view, GM_WINDOW_TRADE)) GmViewShowWindow(view, GM_WINDOW_TRADE, false, 0);
    if (!GmcHasView(offer.agent)) return;
    if (const u32 player = A().agentPlayer(offer.agent)) A().friendAdd(player, 4);
    if (offer.prompt) {
        H().playSound(GMC_SOUND_TRADE_PROMPT, 0);
    } else {
        GmViewShowWindow(view, GM_WINDOW_INVENTORY, true, 0);
        // The trade button is refused only for a trade that opens at once; a prompt leaves both
        // the button and the inventory as they are.
        GmViewAllowChild(view, GMVIEW_CHILD_TRADE_BUTTON, false, GMVIEW_REFUSE_OWN);
    }
    GmViewShowWindow(view, GM_WINDOW_TRADE, true, reinterpret_cast<uptr>(&offer));
    FrameApplyForm(view, offer.prompt ? UI_FORM_GAME_VIEW_TRADE_PROMPT : UI_FORM_GAME_VIEW_TRADE);
}

void GmViewRequestTrade(u32 view, u32 agent) {
    if (!GmcHasView(agent)) {
        LogPrintA(2, "GmView: trade request for agent %u without a view", agent);
        return;
    }
    if (const u32 trade = FrameGetChild(view, GM_WINDOW_TRADE + GMVIEW_CHILD_WINDOW_BASE)) {
        const u32 player = A().agentPlayer(agent);
        // Stays 0 if the window does not answer message 66. The test of player below keeps that 0
        // from matching an agent that belongs to no player.
        u32 partner = 0;
        FrameSendMsg(trade, 66, 0, reinterpret_cast<uptr>(&partner));
        if (player && partner == player) {
            FrameSendMsg(trade, 64, 0, 0);
            return;
        }
        // A different partner ends the present trade: the window goes first, then the cancel, and
        // only then is the new request sent.
        FrameDestroy(trade);
        A().tradeCancel();
    }
    if (GmcPlaying()) A().request(77, agent);
}

// ---- Salvage ---------------------------------------------------------------------------------------------
void GmViewSalvage(u32 view, const GmViewSalvageRecord& r, const u32* kit2) {
    const u32 item = r.item;
    if (!A().itemExists(item)) {
        LogPrintA(2, "GmView: salvage of unknown item %u", item);
        return;
    }
    const u32 flags = A().itemInfoFlags(item);
    // Any single bit of a mask is enough. Flags of 0x100 alone make the item special without a bit
    // of 0x4110000, so it is refused; 0x10100 passes.
    const bool special = A().itemFileWord(item) == 1513 || (flags & 0x1100);
    if (special && !(flags & 0x4110000)) {
        A().postText(7, TextMake(GMC_SALVAGE_REFUSED_TEXT));
        H().salvage(GMVIEW_SALVAGE_CANCEL);
        return;
    }
    const char16_t* name = A().itemName(item);
    auto confirm = [&](u32 child, u32 text) {
        // Replaces a question still open under the same child id, so the answer belongs to the
        // latest item.
        if (const u32 old = FrameGetChild(view, child)) FrameDestroy(old);
        GmViewQuestion(view, child, name ? TextMakeArgs(text, TEXT_ARG_CODED1, name, TEXT_ARG_END) : TextMake(text));
    };
    if (A().salvageKitKind() == 3) {
        if (!(flags & 0x420000)) A().confirmSalvage();
        else confirm(GMVIEW_CHILD_SALVAGE, GMC_SALVAGE_CONFIRM_TEXT);
        return;
    }
    // With other kits, an item with none of these bits is salvaged at once. Bit 0x800000 decides
    // the rest: 0x20000 opens window 40 with the item, the record's words and the kit pair, while
    // 0x820000 asks the second question. A missing kit pair is sent as two zeros.
    if (!(flags & (0x4110000 | 0x800000 | 0x420000))) {
        A().confirmSalvage();
    } else if (!(flags & 0x800000)) {
        const u32 record[6] = {item, r.words[0], r.words[1], r.words[2], kit2 ? kit2[0] : 0, kit2 ? kit2[1] : 0};
        GmViewShowWindow(view, 40, true, reinterpret_cast<uptr>(record));
    } else {
        confirm(GMVIEW_CHILD_SALVAGE_SECOND, GMC_SALVAGE_SECOND_TEXT);
    }
}

// ---- Placement -------------------------------------------------------------------------------------------
namespace {
// Bags 5 and 7 to 15 count; bag 6 does not.
bool GmcEquipSide(u32 bag) { return bag == 5 || (bag >= 7 && bag <= 15); }
}  // namespace

void GmViewPlaceItem(u32 view, const GmViewPlacement& p) {
    if (!A().itemExists(p.item)) {
        LogPrintA(2, "GmView: placement of unknown item %u", p.item);
        return;
    }
    const u32 there = A().itemAt(p.bag, p.slot);
    // Asks first when an item with action flags would go into one of those bags or be split.
    const bool flagged = H().itemHasActionFlags(p.item) && (GmcEquipSide(p.bag) || p.split);
    // The reverse case: the item already at the target has the flags and would change places with
    // one coming from such a bag.
    const bool displaced = there && H().itemHasActionFlags(there) && GmcEquipSide(A().itemBag(p.item));
    if (flagged || displaced) {
        const u32 child = p.split ? GMC_CHILD_SPLIT_CONFIRM : GMC_CHILD_PLACE_CONFIRM;
        if (const u32 old = FrameGetChild(view, child)) FrameDestroy(old);
        const u32 dialog = GmViewCreateChild(view, 0, child, ItemActionConfirmProc, p.split ? 5 : 4, nullptr, 0);
        const u32 where[2] = {p.bag, p.slot};
        if (dialog) FrameSendMsg(dialog, 68, reinterpret_cast<uptr>(where), 0);
        return;
    }
    if (p.split) {
        if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_ITEM_SPLIT)) FrameDestroy(old);
        const u32 dialog = GmViewCreateChild(view, 0, GMVIEW_CHILD_ITEM_SPLIT, GmItemSplitProc, p.item, nullptr, 0);
        if (!dialog) return;
        FrameSetUserData(dialog, p.item);
        const u32 where[2] = {p.bag, p.slot};
        FrameSendMsg(dialog, 65, reinterpret_cast<uptr>(where), 0);
        return;
    }
    // Without a split the whole stack moves, so the full quantity is passed.
    GmItemPlaceForAgent(p.item, H().itemQuantity(p.item), p.bag, p.slot);
}
