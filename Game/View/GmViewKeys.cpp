// The game view's keys: the control actions it registers and what each does, the held actions and
// the name labels they show, party cycling, hero skills, and the developer commands.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Game/DlgDev.h"
#include "Game/Labels/AtApi.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Game/View/GmHeroCommander.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Key numbers of the frame system.
constexpr u32 GMK_PAGE_DOWN = 26;
constexpr u32 GMK_PAGE_UP = 27;
constexpr u32 GMK_F1 = 32;
// GmkDevDown compares the modifiers for equality, so a further modifier held along with these two
// makes the key no developer command.
constexpr u32 GMK_MODS_DEV = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;
constexpr u32 GMK_REG_ANY = 4;
// The developer keys are registered under this mode. While the quick toggle is engaged, D alone
// moves to GMK_REG_DEV_HELD.
constexpr u32 GMK_REG_DEV = 41;
constexpr u32 GMK_REG_DEV_HELD = 5;
constexpr u32 GMK_PREF_CONCISE = 50;
constexpr u32 GMK_PREF_NAME_LABELS = 59;
constexpr u32 GMK_MAP_FLAG_LABELS = 0x40000;
constexpr u32 GMK_MSG_CLICK_AGENT = 0x100000b0;
constexpr u32 GMK_MSG_CLICK_PLAYER = 0x100000b1;
constexpr u32 GMK_MSG_HERO_COMMANDER = 0x10000197;
constexpr u32 GMK_MSG_PET_COMMANDER = 0x100001ad;
constexpr u32 GMK_MSG_TEMPLATE_CLOSE = 0x100001b2;
constexpr u32 GMK_MSG_TEMPLATE_QUERY = 0x100001b3;
constexpr u32 GMK_MSG_TEMPLATE_LOAD = 0x100001b4;
constexpr u32 GMK_MSG_TEMPLATE_MANAGE = 0x100001b5;
constexpr u32 GMK_MSG_TEMPLATE_SAVE = 0x100001b6;
// Size of the stack arrays for the party members, passed along as the capacity of the call that
// fills them.
constexpr u32 GMK_PARTY_CAP = 64;
constexpr u32 GMK_HERO_SLOTS = 7;
constexpr u32 GMK_CHILD_SOUND_INSPECTOR = 15;
constexpr u32 GMK_CHILD_DEV_TEXT = 16;
constexpr u32 GMK_DEV_DIALOG_STYLE = 0x20;

// State of the keys from one message to the next. The last mask starts with all bits set, a value
// GmViewCategoryMask cannot produce, so the first update is sent even when the mask is 0.
struct GmkState {
    u32 lastMask = 0xFFFFFFFFu;
    u32 travelPoint = 0;
    bool examine = false;
};
GmkState s_keys;

const GmViewActionHost& A() { return GmViewActions(); }
const GmViewHost& H() { return GmViewGetHost(); }
bool GmkCombat() { return H().instanceType() == GM_INSTANCE_COMBAT; }

// A message to a child that does not exist is dropped, so callers need not check which children
// are open.
void GmkSend(u32 view, u32 child, u32 code, uptr value) {
    if (const u32 f = FrameGetChild(view, child)) FrameSendMsg(f, code, value, 0);
}

// The chat's whisper box takes a plain name; the character module holds a coded one. The view may be
// gone by the time the name is decoded.
void GmkWhisperDecoded(uptr view, const char16_t* name) {
    if (name && name[0] && FrameIsValid(u32(view))) GmkSend(u32(view), GMVIEW_CHILD_CHAT, 69, reinterpret_cast<uptr>(name));
}

// Shift turns next into previous and the other way round; nearest has no direction and stays.
// Action 158 with shift therefore selects the next foe, just as action 149 does without it.
void GmkSelect(u32 way, u32 bit, bool shift) {
    if (shift && way != GMVIEW_SELECT_NEAREST) way = way == GMVIEW_SELECT_NEXT ? GMVIEW_SELECT_PREVIOUS : GMVIEW_SELECT_NEXT;
    A().selectByCategory(way, GmViewCategoryMask(bit, true));
}

// Clicking is broadcast rather than done here. The record lives on this stack frame, so a receiver
// must take what it needs during the broadcast and not keep the pointer.
void GmkClickMember(u32 kind, u32 id) {
    const u32 record[2] = {4, id};
    FrameBroadcast(kind == 0 ? GMK_MSG_CLICK_PLAYER : GMK_MSG_CLICK_AGENT, reinterpret_cast<uptr>(record), 0);
}

// The party member of a party index: a player's agent or the member's own agent.
u32 GmkMemberAgent(u32 kind, u32 id) { return kind == 0 ? A().playerAgent(id) : id; }

void GmkSelectMember(u32 index) {
    u32 kinds[GMK_PARTY_CAP], ids[GMK_PARTY_CAP];
    const u32 n = A().partyMembers(kinds, ids, GMK_PARTY_CAP);
    // An index beyond the party's size does nothing.
    if (index < n) GmkClickMember(kinds[index], ids[index]);
}

// Steps through the party from the current target (or, dead, from the controlled agent), wrapping.
void GmkCycleParty(bool forward) {
    u32 kinds[GMK_PARTY_CAP], ids[GMK_PARTY_CAP];
    const u32 n = A().partyMembers(kinds, ids, GMK_PARTY_CAP);
    if (!n) return;
    // The living step on from their target. Otherwise the controlled agent is the starting point,
    // whatever is targeted.
    const bool alive = A().controlledExists() && A().controlledAlive();
    const u32 start = alive ? A().currentTarget() : H().controlledAgent();
    const u32 startPlayer = start && H().agentHasView(start) ? A().agentPlayer(start) : 0;
    // The value n means that the start is not in the party. A player entry is matched through the
    // agent's player number, any other member by its agent id.
    u32 at = n;
    for (u32 i = 0; i < n && at == n; ++i)
        if ((kinds[i] == 1 && ids[i] == start) || (kinds[i] == 0 && startPlayer && ids[i] == startPlayer)) at = i;
    // Signed and wider than the index, so that a step back from 0 gives -1 and can be caught. With
    // three members, forward from 2 gives 3 and wraps to 0. With the start not found, at is 3:
    // forward goes to 0 and backward to 2, the first and the last member.
    i64 i = at;
    for (u32 step = 0; step < n; ++step) {
        i += forward ? 1 : -1;
        if (i >= static_cast<i64>(n)) i = 0;
        if (i < 0) i = n - 1;
        // Back at the start after a full round: no other member qualifies, so nothing is clicked.
        if (i == static_cast<i64>(at)) return;
        const u32 agent = GmkMemberAgent(kinds[i], ids[i]);
        // While alive, members without an agent view are passed over. Otherwise the next member is
        // clicked whether or not it has one.
        if (alive && !(agent && H().agentHasView(agent))) continue;
        GmkClickMember(kinds[i], ids[i]);
        return;
    }
}

void GmkTemplate(u32 action) {
    // Actions 209 to 213 become kinds 2 to 6: 2 and 3 load, 4 manages, 5 and 6 save. Kinds 2 and 5
    // are refused unless the character is a PvP character.
    const u32 kind = action - 207;
    if ((kind == 2 || kind == 5) && !A().pvpCharacter()) return;
    // The window answers the query by writing through this pointer. If nobody answers it stays 0
    // and the window is taken as closed. An open one is closed instead, which makes the key a
    // toggle.
    u32 open = 0;
    FrameBroadcast(GMK_MSG_TEMPLATE_QUERY, kind, reinterpret_cast<uptr>(&open));
    if (open) {
        FrameBroadcast(GMK_MSG_TEMPLATE_CLOSE, kind, 0);
        return;
    }
    const u32 agent = H().controlledAgent();
    if (kind == 2 || kind == 3) {
        const u32 record[2] = {kind == 2 ? 1u : 0u, agent};
        FrameBroadcast(GMK_MSG_TEMPLATE_LOAD, reinterpret_cast<uptr>(record), 0);
    } else if (kind == 4) {
        const u32 record[1] = {2};
        FrameBroadcast(GMK_MSG_TEMPLATE_MANAGE, reinterpret_cast<uptr>(record), 0);
    } else {
        // The whole record: without an agent the window reads the template that follows.
        TemplatesSaveRecord record{};
        record.type = kind == 5 ? 1u : 0u;
        record.agent = agent;
        FrameBroadcast(GMK_MSG_TEMPLATE_SAVE, reinterpret_cast<uptr>(&record), 0);
    }
}

void GmkHeroSkill(u32 action) {
    // The key names the hero by its order among the local player's heroes.
    const i32 order = static_cast<i32>((action - 229) / 8);
    // The 24 actions from 229 to 252 are three heroes with eight skills each. Action 238 is 9 past
    // the first: 9 / 8 gives hero order 1 and 9 % 8 gives skill 1.
    const u32 skill = (action - 229) % 8;
    u32 hero = 0;
    u32 cursor = 0;
    while (const GmHeroCommandEntry* e = GmHeroCommanderNextSlot(&cursor))
        if (e->order == order) {
            hero = GmHeroCommanderAgentOf(e->heroId);
            break;
        }
    if (!hero) return;
    // While action 208 is held, the hero skill is sent as information only.
    A().heroSkill(hero, skill, (GmViewFlagsRef() & GMVIEW_HELD_SELECT_ONLY) != 0, GmkCombat());
}

// Each family of seven keys is split over two ranges of action numbers. For the heroes, 220 to 222
// are slots 0 to 2 and 258 to 261 are slots 3 to 6; for their pets, 224 to 226 and 254 to 257 do
// the same.
u32 GmkHeroSlot(u32 action) {
    if (action >= 220 && action <= 222) return action - 220;
    if (action >= 258 && action <= 261) return action - 255;
    if (action >= 224 && action <= 226) return action - 224;
    return action - 251;  // 254..257
}

// The start menu offers the action's windows; none of them enabled now: the action does nothing.
bool GmkStartMenuRefuses(u32 action) {
    // Stays false if no start menu window belongs to the action, so an action without one is never
    // refused. With several windows, a single enabled entry is enough to let the action through.
    bool any = false;
    for (u32 n = 0; n < GM_WINDOW_COUNT; ++n) {
        const GmWindowDesc& d = GmViewWindowDesc(n);
        if (d.toggleAction != action || d.startMenuEntry == GM_ENTRY_NONE) continue;
        if (GmStartMenuIsEntryEnabled(d.startMenuEntry)) return false;
        any = true;
    }
    return any;
}

// The flag must change before the labels are updated, because the new mask is computed from the
// flags.
void GmkHeld(u32 bit, bool on) {
    u32& f = GmViewFlagsRef();
    f = on ? (f | bit) : (f & ~bit);
    GmViewUpdateNameLabels(false);
}

// The table of actions; true when the action is the view's.
bool GmkAction(u32 view, u32 action, u32 modifiers) {
    const bool shift = (modifiers & FRAME_MOD_SHIFT) != 0;
    const bool observing = H().observing();
    switch (action) {
        case 128:
            GmViewInteract(view, A().currentTarget(), false, 0);
            return true;
        case 129: case 130: case 131: case 132:
            GmkSend(view, GMVIEW_CHILD_WEAPON_BAR, 64, action - 129);
            return true;
        case 133:
            // Asks each open window to close, except the trade window, which stays.
            for (u32 n = 0; n < GM_WINDOW_COUNT; ++n)
                if (n != GM_WINDOW_TRADE && GmViewIsWindowOpen(view, n))
                    FrameSendMsg(FrameGetChild(view, n + GMVIEW_CHILD_WINDOW_BASE), FRAME_MSG_CLOSE_QUERY, 0, 0);
            GmkSend(view, GMVIEW_CHILD_CHAT, 64, 0);
            return true;
        case 134:
            GmkSend(view, GMVIEW_CHILD_WEAPON_BAR, 65, shift ? 0 : 1);
            return true;
        case 136:
            // With Ctrl the whisper goes to the targeted player. The name is decoded through a
            // callback, so the view handle travels along and GmkWhisperDecoded checks it again.
            if (modifiers & FRAME_MOD_CTRL) {
                const u32 t = A().currentTarget();
                if (t && H().agentHasView(t) && A().isPlayerCharacter(t)) {
                    const char16_t* name = A().agentName(t);
                    if (name && TextIsValid(name)) TextRequestDecode(name, GmkWhisperDecoded, view);
                }
            } else {
                GmkSend(view, GMVIEW_CHILD_CHAT, 68, 0);
                GmkSend(view, GMVIEW_CHILD_CHAT, 65, 0);
            }
            return true;
        case 137:
            GmkHeld(GMVIEW_HELD_NAMES_OTHER, true);
            return true;
        case 138: GmViewToggleWindow(view, GM_WINDOW_ATTRIBUTES); return true;
        case 139: GmViewToggleWindow(view, GM_WINDOW_INVENTORY); return true;
        case 140: GmViewToggleWorldMap(view); return true;
        case 142: GmViewToggleWindow(view, GM_WINDOW_QUEST); return true;
        case 143: GmViewToggleWindow(view, GM_WINDOW_DECK_BUILDER); return true;
        case 144: GmCamSetReverse(true); return true;
        case 147: GmkSelect(GMVIEW_SELECT_NEAREST, GMVIEW_HELD_NAMES_FOES, false); return true;
        case 188: GmkSelect(GMVIEW_SELECT_NEAREST, GMVIEW_HELD_NAMES_OTHER, false); return true;
        case 195: GmkSelect(GMVIEW_SELECT_NEAREST, 0x2000, false); return true;
        case 148:
            GmkHeld(GMVIEW_HELD_NAMES_FOES, true);
            return true;
        case 149: GmkSelect(GMVIEW_SELECT_NEXT, GMVIEW_HELD_NAMES_FOES, shift); return true;
        case 196: GmkSelect(GMVIEW_SELECT_NEXT, 0x2000, shift); return true;
        case 158: GmkSelect(GMVIEW_SELECT_PREVIOUS, GMVIEW_HELD_NAMES_FOES, shift); return true;
        case 197: GmkSelect(GMVIEW_SELECT_PREVIOUS, 0x2000, shift); return true;
        case 159: {
            const u32 t = A().partyTarget();
            if (t) GmkClickMember(1, t);
            return true;
        }
        case 160: {
            const u32 own = H().controlledAgent();
            if (own && H().agentHasView(own)) A().selectAgent(own);
            return true;
        }
        case 161: {
            const u32 chat = FrameGetChild(view, GMVIEW_CHILD_CHAT);
            if (!chat) return true;
            // The chat writes its answer here; 0, also the value if it writes nothing, leads to
            // message 64 instead of 67.
            u32 answer = 0;
            FrameSendMsg(chat, 66, 0, reinterpret_cast<uptr>(&answer));
            FrameSendMsg(chat, answer ? 67 : 64, 0, 0);
            return true;
        }
        case 175:
            // Request 44 needs a living character. Stopping the move, pausing the walk and telling
            // the compass happen in any case.
            if (A().controlledAlive()) A().request(44, 0);
            A().stopMove();
            GmWalkPause();
            GmkSend(view, GMVIEW_CHILD_COMPASS, 68, 4);
            return true;
        case 176: GmCamSetFreeLook(true); return true;
        case 178: case 179: case 180: case 181:
            // Works only from a closed inventory: the window is opened and then told which of the
            // four entries, 0 to 3, was asked for. An inventory already open is left alone.
            if (!GmViewIsWindowOpen(view, GM_WINDOW_INVENTORY) && !H().deckMap())
                if (const u32 inv = GmViewShowWindow(view, GM_WINDOW_INVENTORY, true, 0)) FrameSendMsg(inv, 66, action - 178, 0);
            return true;
        case 182: GmViewToggleWindow(view, GM_WINDOW_MAP); return true;
        case 184: GmViewToggleWindow(view, GM_WINDOW_INV_AGGREGATE); return true;
        case 185: GmViewToggleWindow(view, GM_WINDOW_FRIENDS); return true;
        case 186: GmViewToggleWindow(view, GM_WINDOW_GUILD); return true;
        case 189: GmViewToggleWindow(view, GM_WINDOW_SCORE_CHART); return true;
        case 190:
            GmkSend(view, GMVIEW_CHILD_CHAT, 68, 0);
            GmkSend(view, GMVIEW_CHILD_CHAT, 69, 0);
            return true;
        case 191:
            if (GmkCombat()) GmViewToggleParty(view);
            else GmViewToggleWindow(view, GM_WINDOW_PARTY_SEARCH);
            return true;
        case 194:
            if (observing) GmViewOpenStopObserving(view);
            else GmViewToggleWindow(view, GM_WINDOW_OBSERVE_SELECT);
            return true;
        // Action 202 goes forward and 203 backward; shift reverses either.
        case 202: GmkCycleParty(!shift); return true;
        case 203: GmkCycleParty(shift); return true;
        case 204:
            GmViewInteract(view, A().currentTarget(), true, 0);
            return true;
        case 205: A().dropBundle(); return true;
        case 206: GmCamWheel(1); return true;
        case 207: GmCamWheel(-1); return true;
        case 208:
            // Set without a label update, as this flag has no part in the name-label mask.
            // GmViewKeyUp clears it.
            GmViewFlagsRef() |= GMVIEW_HELD_SELECT_ONLY;
            return true;
        case 209: case 210: case 211: case 212: case 213:
            GmkTemplate(action);
            return true;
        case 214: case 215: case 216: case 217:
            GmkSend(view, GMVIEW_CHILD_COMPASS, 68, action - 214);
            return true;
        case 218:
            if (A().pvpCharacter() && !GmkCombat()) GmViewToggleWindow(view, GM_WINDOW_PVP_ITEM_CREATE);
            return true;
        case 219: GmkSend(view, GMVIEW_CHILD_COMPASS, 69, 0); return true;
        case 220: case 221: case 222: case 258: case 259: case 260: case 261: {
            const u32 slot = GmkHeroSlot(action);
            if (const GmHeroCommandEntry* e = GmHeroCommanderFindSlot(slot)) FrameBroadcast(GMK_MSG_HERO_COMMANDER, e->heroId, 0);
            return true;
        }
        case 223:
            if (const u32 pet = A().petOf(H().controlledAgent())) FrameBroadcast(GMK_MSG_PET_COMMANDER, pet, 0);
            return true;
        case 224: case 225: case 226: case 254: case 255: case 256: case 257: {
            const u32 slot = GmkHeroSlot(action);
            // A slot out of range gives hero 0, which in turn gives pet 0, and nothing is
            // broadcast.
            const u32 hero = slot < GMK_HERO_SLOTS ? A().heroInSlot(slot) : 0;
            if (const u32 pet = hero ? A().petOf(hero) : 0) FrameBroadcast(GMK_MSG_PET_COMMANDER, pet, 0);
            return true;
        }
        case 227: A().selectAgent(0); return true;
        case 228: GmViewToggleWindow(view, GM_WINDOW_HELP_GUIDE); return true;
        case 253: GmViewToggleWindow(view, 28); return true;
        default:
            // Twelve party members are reached through two ranges: 150 to 157 are members 0 to 7,
            // and 198 to 201 are members 8 to 11, hence the 190 below.
            if (action >= 150 && action <= 157) {
                GmkSelectMember(action - 150);
                return true;
            }
            if (action >= 198 && action <= 201) {
                GmkSelectMember(action - 190);
                return true;
            }
            if (action >= 164 && action <= 171) {
                A().useSkill(H().controlledAgent(), action - 164);
                return true;
            }
            if (action >= 229 && action <= 252) {
                GmkHeroSkill(action);
                return true;
            }
            return false;
    }
}

// ---- Developer commands --------------------------------------------------------------------------------
void GmkQuickToggle(u32 view, bool engage) {
    u32& f = GmViewFlagsRef();
    // Drops a repeated key-down while D is held. Without this the preference would flip back and
    // forth with every repeat.
    if (engage == ((f & GMVIEW_QUICK_TOGGLE) != 0)) return;
    LogPrintA(2, engage ? "Engaging quick-toggle of concise skill descriptions."
                        : "Disengaging quick-toggle of concise skill descriptions.");
    // Flips the stored preference itself instead of overriding it. A second flip on release brings
    // the old value back: 0 becomes 1 and then 0 again, or the reverse.
    PrSetFlag(GMK_PREF_CONCISE, PrGetFlag(GMK_PREF_CONCISE) ? 0 : 1);
    f = engage ? (f | GMVIEW_QUICK_TOGGLE) : (f & ~GMVIEW_QUICK_TOGGLE);
    // D must leave the mode it is registered under before it enters the other, so the two calls
    // pick opposite modes.
    FrameUnregisterKey(view, 'D', engage ? GMK_REG_DEV : GMK_REG_DEV_HELD);
    FrameRegisterKey(view, 'D', engage ? GMK_REG_DEV_HELD : GMK_REG_DEV);
}

void GmkPropProbe() {
    const float* m = GmViewMouseRef();
    float a[3], b[3];
    // The mouse position at depths 0 and 1 gives two points of the view ray. If either cannot be
    // found, the probe ends without a log line.
    if (!A().viewToWorld(m[0], m[1], 0.0f, a) || !A().viewToWorld(m[0], m[1], 1.0f, b)) return;
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    u32 prop = 0;
    // Two equal points give no direction, and dividing by their zero length would spoil the ray.
    // Such a case is reported as no intersection.
    if (len > 0.0f && std::isfinite(len)) {
        for (float& c : d) c /= len;
        if (A().pickProp(a, d, &prop)) {
            if (const char16_t* name = A().propFileName(prop)) {
                LogPrint(2, u"Intersection with prop file \"%s\" found", name);
            } else {
                LogPrintA(2, "Intersection with prop file 0x%x found", A().propFileId(prop));
            }
            return;
        }
    }
    LogPrintA(2, "No prop intersection found");
}

void GmkStepTravel(bool forward) {
    const u32 n = MapMissionGetPointCount(0);
    if (!n) return;
    // Adding n - 1 steps back without going below zero in unsigned arithmetic: with four points, 0
    // becomes 3 % 4 = 3. The remainder also brings an old index into range when the number of
    // points has shrunk.
    s_keys.travelPoint = forward ? (s_keys.travelPoint + 1) % n : (s_keys.travelPoint + n - 1) % n;
    GmWalkDevMoveToMapPoint(s_keys.travelPoint);
}

// Runs from off (-1) through presets 0 to 8 and back to off. The position is not written here:
// GmViewApplyPreset and GmViewPostProcOff store it.
void GmkPresetStep() {
    i32& p = GmViewPresetRef();
    if (p >= 8) {
        GmViewPostProcOff();
        return;
    }
    const i32 next = p < 0 ? 0 : p + 1;
    GmViewApplyPreset(static_cast<u32>(next), 1.0f);
}

// Returning false hands the key on to the ordinary handling in GmViewKeyDown. Each key added here
// must also be registered in GmViewRegisterDevKeys.
bool GmkDevDown(u32 view, const FrameKeyMsg& k) {
    if (k.modifiers != GMK_MODS_DEV) return false;
    const u32 key = k.action;
    switch (key) {
        case GMK_PAGE_DOWN: GmkStepTravel(false); return true;
        case GMK_PAGE_UP: GmkStepTravel(true); return true;
        case GMK_F1 + 1: case GMK_F1 + 3: case GMK_F1 + 7: case 'K': case 'O': case GMK_F1 + 8: case 'S':
            A().devSwitch(key);
            return true;
        case GMK_F1 + 2: {
            // Lives as long as the program, so the switch keeps its position when the view is
            // closed and made again.
            static u32 s_opacity = 0;
            s_opacity ^= 1;
            ModelSetImmediateOpacity(s_opacity);
            return true;
        }
        case GMK_F1 + 4:
            // A second press leaves an open inspector as it is, unlike the text dialog below,
            // which the same key closes.
            if (!FrameGetChild(view, GMK_CHILD_SOUND_INSPECTOR)) {
                const u32 inspector =
                    FrameCreate(view, GMK_DEV_DIALOG_STYLE, GMK_CHILD_SOUND_INSPECTOR, DlgDevSoundProc, 0, nullptr);
                if (inspector) FramePushHandler(inspector, UiCtlDlgProc, 65);
            }
            return true;
        case GMK_F1 + 5:
            if (const u32 text = FrameGetChild(view, GMK_CHILD_DEV_TEXT)) {
                FrameDestroy(text);
            } else if (FrameCreate(view, GMK_DEV_DIALOG_STYLE, GMK_CHILD_DEV_TEXT, DlgDevTextProc, 0, u"DevText")) {
                FrameApplyForm(view, UI_FORM_GAME_VIEW_DIALOG);
            }
            return true;
        case GMK_F1 + 6: GmkPresetStep(); return true;
        case GMK_F1 + 9: A().sendChat(u"/.write"); return true;
        case GMK_F1 + 10: GmkPropProbe(); return true;
        case 'A': A().saveAgentLog(); return true;
        case 'D': GmkQuickToggle(view, true); return true;
        case 'E': case 'R': return true;
        case 'F':
            // The condition has to change first: GmViewRegisterKeys reads it to decide whether the
            // fly keys belong to the set.
            GmCamSetCondition(GMCAM_COND_FLY, GmCamGetCondition(GMCAM_COND_FLY) ? 0 : 1);
            FrameUnregisterAllKeys(view);
            GmViewRegisterKeys(view);
            return true;
        case 'L': {
            u32& f = GmViewFlagsRef();
            f ^= GMVIEW_SKILL_TEXTS;
            // The view listens to these five messages just while the flag is set, so flag and
            // subscriptions must change together.
            for (u32 code = 0x10000023; code <= 0x10000027; ++code) {
                if (f & GMVIEW_SKILL_TEXTS) FrameSubscribe(view, code);
                else FrameUnsubscribe(view, code);
            }
            return true;
        }
        case 'P': {
            static const u8 COLOUR[4] = {0, 0, 255, 96};
            A().mapDebugColour(COLOUR);
            return true;
        }
        case 'T': GmLabelClearAll(); return true;
        case 'V':
            // Value 1 goes to 0, and whatever else is stored goes to 1.
            A().setMapDetailPref(A().mapDetailPref() == 1 ? 0 : 1);
            return true;
        case 'Z': A().sendChat(u"/.hotkey 1 4"); return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Masks -------------------------------------------------------------------------------------------------
u32 GmViewCategoryMask(u32 held, bool forSelection) {
    const bool combat = GmkCombat();
    u32 mask = 0;
    // Each category has one set of bits for combat and another for elsewhere, so the same held key
    // gives a different mask after a change of instance type.
    if (held & GMVIEW_HELD_NAMES_FOES) mask |= combat ? 0x2008u : 0x2000001u;
    if (held & GMVIEW_HELD_NAMES_OTHER) {
        mask |= !combat ? 0x6A0u : (H().observing() ? 0x8000693u : 0xA000693u);
        // A selection leaves these two bits out although the labels show them: outside combat
        // 0x6A0 becomes 0xA0.
        if (forSelection) mask &= ~0x600u;
    }
    // Must come after the removal above, since this category needs the 0x600 bits for selections
    // too. The bit arrives from actions 195 to 197; the label update filters it out.
    if (held & 0x2000) mask |= 0x1000600u;
    return mask;
}

// Without force, mask A is sent only when it differs from the last one sent, and mask B is not
// touched. After a change of the preference, the map or observing, the caller has to force the
// update to renew mask B.
void GmViewUpdateNameLabels(bool force) {
    const u32 mask = GmViewCategoryMask(GmViewFlagsRef() & (GMVIEW_HELD_NAMES_OTHER | GMVIEW_HELD_NAMES_FOES), false);
    if (mask != s_keys.lastMask || force) {
        s_keys.lastMask = mask;
        A().setLabelMaskA(mask);
    }
    if (!force) return;
    // All three must hold: the preference, a combat instance and the map's flag. Otherwise the
    // fixed mask 0x404 is set.
    const bool labels = PrGetFlag(GMK_PREF_NAME_LABELS) != 0 && GmkCombat() && (H().mapFlags() & GMK_MAP_FLAG_LABELS);
    // Observing leaves out bit 0x2000000, the same difference as between the two combat masks in
    // GmViewCategoryMask.
    A().setLabelMaskB(labels ? (H().observing() ? 0x800249Fu : 0xA00249Fu) : 0x404u);
}

bool GmViewExamineMode() { return s_keys.examine; }
void GmViewSetExamineMode(bool on) { s_keys.examine = on; }
// Also restores the starting value of the last mask, so the next label update is sent again.
void GmViewResetKeysForTest() { s_keys = GmkState{}; }

// ---- Post-processing presets ---------------------------------------------------------------------------
namespace {
// The strength scales start, tint and p1 as well as the part of end above 1; p2 and p3 are used as
// they stand.
struct GmkPreset {
    float start, end, p1, p2, p3, tint;
    u8 colour[3];
};
constexpr GmkPreset GMK_PRESETS[9] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2, 0.75f, {0, 92, 255}},      {0.8f, 1.02f, 0.04f, 0.75757f, 1, 0, {255, 255, 255}},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1, {67, 149, 0}},     {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1, {120, 120, 252}},
    {0.8f, 1.02f, 0.04f, 1.2f, 2, 1, {28, 240, 248}},         {0.9f, 1.04f, 0.04f, 0.75757f, 1, 0, {255, 255, 255}},
    {0.7f, 1.04f, 0.02f, 1.6f, 1, 0.75f, {18, 95, 237}},      {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1, {67, 149, 0}},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1, {120, 120, 252}},
};
}  // namespace

bool GmViewApplyPreset(u32 preset, float s) {
    // Checked before anything is set, so a refusal leaves the running effect and the stored preset
    // unchanged.
    if (preset >= 9 || !std::isfinite(s)) {
        LogPrintA(2, "GmView: message 0x10000034 with preset %u or a strength that is no number refused", preset);
        return false;
    }
    const GmkPreset& p = GMK_PRESETS[preset];
    // Scales the end by its distance from 1, so that strength 0 gives the range 0 to 1. Preset 0
    // at strength 0.5 gives 0.3 and 0.5 * 0.01 + 1 = 1.005.
    PostProcSetRange(s * p.start, s * (p.end - 1.0f) + 1.0f);
    // The renderer's colour word: 0xAARRGGBB.
    const u32 colour = (u32{p.colour[0]} << 16) | (u32{p.colour[1]} << 8) | p.colour[2] | 0xFF000000u;
    // For preset 0 the colour word is 0xFF005CFF, from 0, 92 and 255. It is passed by address,
    // while the strength goes into the amount and leaves the colour alone.
    PostProcSetTint(&colour, s * p.tint, 1.0f);
    PostProcSetParams3(s * p.p1, p.p2, p.p3);
    PostProcFadeIn(1.0f);
    GmViewPresetRef() = static_cast<i32>(preset);
    return true;
}

void GmViewPostProcOff() {
    PostProcFadeOut(1.0f);
    // The -1 marks no preset, from which GmkPresetStep begins again at 0.
    GmViewPresetRef() = -1;
}

// ---- Registration and the key messages -------------------------------------------------------------------
void GmViewRegisterKeys(u32 view) {
    static constexpr u32 PLAYING[] = {175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205, 134, 143, 138, 139, 194,
                                      253, 142, 202, 203, 184, 164, 165, 166, 167, 168, 169, 170, 171};
    static constexpr u32 ALWAYS[] = {128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182, 209, 210, 211,
                                     212, 213, 144, 208, 218, 136, 190, 161, 137, 148, 150, 151, 152, 153, 154, 155,
                                     156, 157, 198, 199, 200, 201, 147, 188, 195, 149, 227, 158, 196, 197, 159, 160,
                                     214, 215, 216, 217, 219, 220, 221, 222, 258, 259, 260, 261, 223, 224, 225, 226,
                                     254, 255, 256, 257};
    // An observer gets no keys for walking, skills, hero skills or weapon sets.
    if (!H().observing()) {
        for (u32 a : PLAYING) FrameRegisterKey(view, a, GMK_REG_ANY);
        for (u32 a = 229; a <= 252; ++a) FrameRegisterKey(view, a, GMK_REG_ANY);
        GmWalkRegisterKeys(view);
    }
    for (u32 a : ALWAYS) FrameRegisterKey(view, a, GMK_REG_ANY);
    if (A().debugEnabled()) GmViewRegisterDevKeys(view);
    if (GmCamGetCondition(GMCAM_COND_FLY)) GmCamRegisterFlyKeys(view);
}

void GmViewRegisterDevKeys(u32 view) {
    ASSERT_MSG(A().debugEnabled(), "GmView: developer keys without the developer flag");
    // These letters, the ten function keys and the two page keys match the cases of GmkDevDown. A
    // case without its key here would not get its key-down through this registration.
    static constexpr char LETTERS[] = "ADEFKLOPRSTVZ";
    for (const char* c = LETTERS; *c; ++c) FrameRegisterKey(view, static_cast<u32>(*c), GMK_REG_DEV);
    for (u32 f = GMK_F1 + 1; f <= GMK_F1 + 10; ++f) FrameRegisterKey(view, f, GMK_REG_DEV);
    FrameRegisterKey(view, GMK_PAGE_DOWN, GMK_REG_DEV);
    FrameRegisterKey(view, GMK_PAGE_UP, GMK_REG_DEV);
}

// The order decides who gets a key: developer commands, flying, the world map, walking, then the
// action table. When a stage stops the key without using it, handled is left as the caller set it.
void GmViewKeyDown(u32 view, const FrameKeyMsg& k, u32* handled) {
    ASSERT(handled);
    const u32 action = k.action;
    if (A().debugEnabled() && GmkDevDown(view, k)) {
        *handled = 1;
        return;
    }
    // Stands before the cinematic check, so the camera can still be flown while a cinematic plays.
    if (GmCamGetCondition(GMCAM_COND_FLY)) {
        u32 fly = 0;
        GmCamFlyKeyDown(action, &fly);
        if (fly) {
            *handled = 1;
            return;
        }
    }
    if (H().cinematicPlaying()) return;
    // The view's actions start at 128; smaller numbers are plain keys with no start menu entry to
    // ask about.
    if (action >= 128 && GmkStartMenuRefuses(action)) return;
    // Taken out of the table's order because the open world map blocks everything after the next
    // check. Further down, the key could open the map but not close it.
    if (action == 140) {
        GmViewToggleWorldMap(view);
        *handled = 1;
        return;
    }
    if (GmViewFlagsRef() & GMVIEW_WORLD_MAP_OPEN) return;
    if (!H().observing() && !GmCamGetCondition(GMCAM_COND_FLY)) {
        u32 walk = 0;
        GmWalkKeyDown(action, &walk);
        if (walk) {
            // Setting off on foot closes the conversation and merchant windows.
            GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, false, 0);
            GmViewShowWindow(view, GM_WINDOW_MERCHANT, false, 0);
            *handled = 1;
            return;
        }
    }
    if (GmkAction(view, action, k.modifiers)) *handled = 1;
}

// Has none of the checks that stop a key-down. A key pressed before a cinematic or the world map
// began must still be released, or its held flag would stay set.
void GmViewKeyUp(u32 view, const FrameKeyMsg& k, u32* handled) {
    ASSERT(handled);
    const u32 action = k.action;
    // Looks at the flag and not at the modifiers, since Ctrl or Shift may be let go before D.
    if (A().debugEnabled() && action == 'D' && (GmViewFlagsRef() & GMVIEW_QUICK_TOGGLE)) {
        GmkQuickToggle(view, false);
        *handled = 1;
        return;
    }
    switch (action) {
        // Clearing the flag through GmkHeld also takes the labels away again.
        case 137: GmkHeld(GMVIEW_HELD_NAMES_OTHER, false); *handled = 1; break;
        case 148: GmkHeld(GMVIEW_HELD_NAMES_FOES, false); *handled = 1; break;
        case 144: GmCamSetReverse(false); *handled = 1; break;
        case 176: GmCamSetFreeLook(false); *handled = 1; break;
        case 208: GmViewFlagsRef() &= ~u32{GMVIEW_HELD_SELECT_ONLY}; *handled = 1; break;
        default: break;
    }
    // Called whether or not flying is on, and after the switch above, so a fly key held while the
    // mode ended is still let go.
    u32 fly = 0;
    GmCamFlyKeyUp(action, &fly);
    if (fly) *handled = 1;
    // Mirrors the key-down, where an observer does not walk either.
    if (!H().observing()) {
        u32 walk = 0;
        GmWalkKeyUp(action, &walk);
        if (walk) *handled = 1;
    }
}
