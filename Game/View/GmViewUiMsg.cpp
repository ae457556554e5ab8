// The UI messages the game view subscribes to: most go to the child, window, label, camera or
// movement step that owns them; a few keep state of the view (the interaction agent, the salvage
// kit, the upgrade record, the hovered agent).
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrPostProc.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Game/GmLeastProc.h"
#include "Game/GmPerson.h"
#include "Game/GmWindows.h"
#include "Game/Hud/GmHud.h"
#include "Game/Info/Credits.h"
#include "Game/View/GmHeroCommander.h"
#include "Game/Items/GmItems.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/AtFloat.h"
#include "Game/Labels/AtModelFloat.h"
#include "Game/Labels/AtMonolog.h"
#include "Game/Labels/AtName.h"
#include "Game/Labels/GmLabel.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr u32 GMU_SHOW_MS = 3000;
// The loss is linear: a shake of amplitude 3.2 has faded to nothing at a distance of 1000, and at
// 500 it still has 1.6.
constexpr float GMU_SHAKE_LOSS = 0.0032f;  // amplitude lost per unit of distance
constexpr u32 GMU_SOUND_FELL = 265625;
constexpr u32 GMU_SOUND_ROSE = 265626;
constexpr u32 GMU_SOUND_ERROR = 230194;
constexpr float GMU_ERROR_HOLD = 1.5f;
constexpr u32 GMU_CHILD_BOOK = 10;
constexpr u32 GMU_CHILD_CREDITS = 2;
constexpr u32 GMU_CHILD_CREDITS_DIALOG = 3;
constexpr u32 GMU_CREDITS_ROLL_STYLE = 0x80;     // fills the view
constexpr i32 GMU_CREDITS_ROLL_LAYER = -4;
constexpr u32 GMU_CREDITS_DIALOG_STYLE = 0x420;  // the dialog form, top-level
constexpr u32 GMU_CHILD_QUEST_COMPLETE = 8;
constexpr u32 GMU_CHILD_UNLOCK_QUEUE = 96;
constexpr u32 GMU_CHILD_UNLOCK_POPUP = 268;
constexpr u32 GMU_CHILD_EQUIP_CONFIRM = 80;
constexpr u32 GMU_CHILD_REDIRECT = 89;
constexpr u32 GMU_WINDOW_ANNOUNCEMENT = 7;
constexpr u32 GMU_WINDOW_AUTO_TOURN = 9;
constexpr u32 GMU_WINDOW_DYE = 11;
constexpr u32 GMU_WINDOW_FEAT_BOARD = 12;
constexpr u32 GMU_WINDOW_HAIR_STYLE = 15;
constexpr u32 GMU_WINDOW_INV_ACCOUNT = 18;
constexpr u32 GMU_WINDOW_INV_UPGRADE = 22;
constexpr u32 GMU_WINDOW_MERCENARIES = 24;
// Pet windows form one run: 30 belongs to the controlled agent's pet, and 31 + s to the pet of the
// hero in slot s, so 31 to 37. GmuPetShown walks that run and relies on it having no gap.
constexpr u32 GMU_WINDOW_PET_PLAYER = 30;
constexpr u32 GMU_WINDOW_PET_HERO = 31;
constexpr u32 GMU_WINDOW_SALVAGE = 40;
constexpr u32 GMU_WINDOW_SKILL_CAPTURE = 43;
constexpr u32 GMU_WINDOW_SKILL_PLACE = 44;
constexpr u32 GMU_WINDOW_SKILL_TOME = 45;
constexpr u32 GMU_WINDOW_VOTE = 56;
// Hero slots 0 to 6 double as registry window numbers for the ally command windows, and also index
// the hero pet windows from 31 on.
constexpr u32 GMU_HERO_SLOTS = 7;

// State that one message leaves for a later one. It belongs to the module, not to a view, so
// nothing here resets it when a view goes.
struct GmuState {
    // Two words stored by 0x100000ff and handed to GmViewSalvage when 0x100000fa arrives.
    u32 kit[2] = {0, 0};
    // Four words stored by 0x1000019f. Their address becomes the record of the upgrade window when
    // 0x10000106 opens it.
    u32 upgrade[4] = {0, 0, 0, 0};
    // Written by a selection message that reports a hover change and by 0x10000183 with a non-zero
    // agent. GmViewHoveredAgent reads it.
    u32 hovered = 0;
};
GmuState s_ui;

const GmViewActionHost& A() { return GmViewActions(); }
const GmViewHost& H() { return GmViewGetHost(); }
bool GmuCombat() { return H().instanceType() == GM_INSTANCE_COMBAT; }
// Agent 0 means no agent and is refused before the host is asked.
bool GmuHasView(u32 agent) { return agent && H().agentHasView(agent); }

template <typename T>
const T* Rec(uptr value) { return reinterpret_cast<const T*>(value); }

// Sends to a direct child of the view. When the child does not exist the message is dropped, so
// callers need no test of their own unless they want the child created first.
void GmuSend(u32 view, u32 child, u32 code, uptr value) {
    if (const u32 f = FrameGetChild(view, child)) FrameSendMsg(f, code, value, 0);
}

// Destroys the children that share the agent's id under one base. Floaters are added without
// removing earlier ones, so several can hold the same id and one destroy would not be enough. The
// bound of 256 passes keeps the loop finite even if a child stays findable after its destruction.
void GmuRemoveAll(u32 view, u32 base, u32 agent) {
    const u32 id = GmViewAgentChildId(base, agent);
    if (!id) return;
    for (u32 guard = 0; guard < 256; ++guard) {
        const u32 child = FrameGetChild(view, id);
        if (!child) return;
        FrameDestroy(child);
    }
}

// Closes the windows tied to talking with an agent. Callers that open one of these four must call
// this first, since it would otherwise close the window they had just opened. It leaves the
// interaction agent as it was, so they set that themselves.
void GmuCloseNpcWindows(u32 view) {
    for (u32 n : {u32{GM_WINDOW_NPC_INTERACT}, u32{GM_WINDOW_MERCHANT}, u32{GM_WINDOW_VENDOR}, GMU_WINDOW_SKILL_PLACE})
        GmViewShowWindow(view, n, false, 0);
}

// A speech bubble over an agent for a chat line.
void GmuBubble(u32 view, u32 agent, const char16_t* text, u32 cut) {
    if (!GmuHasView(agent)) return;
    if (!text || !TextIsValid(text)) {
        LogPrintA(2, "GmView: a speech bubble without a valid text");
        return;
    }
    const u32 id = GmViewAgentChildId(GMVIEW_AGENT_BUBBLE, agent);
    if (!id) return;
    // An agent has one bubble at a time: a new line replaces the old one rather than stacking over
    // it.
    if (const u32 old = FrameGetChild(view, id)) FrameDestroy(old);
    // The record lives on this stack frame, so its address holds only until this function returns.
    const AtMonologRecord record{agent, text, GMU_SHOW_MS, cut};
    GmViewCreateChild(view, 0, id, AtMonologProc, reinterpret_cast<uptr>(&record), nullptr, 0);
}

// Chat bubbles are shown outside combat instances, and inside them only on maps whose flags hold
// 0x40000. The agent text of 0x10000017 does not ask this.
bool GmuBubblesHere() { return !GmuCombat() || (H().mapFlags() & 0x40000); }

// Weakens a shake by distance and drops it when nothing is left. Amplitude 2 at distance 250 gives
// 2 - 0.8 = 1.2. The finite test matters because amplitude and distance come from message words
// and positions, and a NaN or infinity would otherwise reach the camera.
void GmuShake(float amplitude, float duration, float distance) {
    const float left = amplitude - GMU_SHAKE_LOSS * distance;
    if (std::isfinite(left) && left > 0.0f) GmCamShake(left, duration);
}

// The party label over another player's agent.
void GmuPartyLabel(u32 view, u32 agent) {
    // The map's row can be absent. Then the region and map type exclusions are skipped, and the
    // outpost and agent tests alone decide.
    const ConstMission* row = ConstMissionFind(H().mapId());
    if ((row && (row->regionId == 1 || row->mapType == 19 || row->mapType == 13)) ||
        H().instanceType() != GM_INSTANCE_OUTPOST || !GmuHasView(agent))
        return;
    const u32 player = H().agentPlayer(agent);
    // Player 0 means the agent is no player, and the local player gets no label over its own
    // agent.
    if (!player || player == H().playerNumber()) return;
    const u32 id = GmViewAgentChildId(GMVIEW_AGENT_PARTY, agent);
    if (!id) return;
    // The label is rebuilt from the current party word, so repeating the message for an agent
    // refreshes its label.
    if (const u32 old = FrameGetChild(view, id)) FrameDestroy(old);
    const AtPartyRecord record = GmViewPartyRecord(player, H().playerPartyWord(player));
    GmViewCreateChild(view, 0, id, AtPartyProc, reinterpret_cast<uptr>(&record), nullptr, -7);
}


// Close, open or toggle the ally command window of a hero id; its registry window is its command slot.
void GmuHeroCommander(u32 view, u32 code, u32 hero) {
    const GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero);
    // The slot is used directly as a window number, so a slot of 7 or more would open or close an
    // unrelated registry window.
    if (!e || e->slot >= GMU_HERO_SLOTS) {
        LogPrintA(2, "GmView: message 0x%x for hero %u in no hero command slot", code, hero);
        return;
    }
    const u32 slot = e->slot;
    const bool open = GmViewIsWindowOpen(view, slot);
    // 0x10000195 closes, 0x10000197 toggles and 0x10000196 opens. Closing comes before the agent
    // look-up, so a window can still be closed when the hero has no agent any more.
    if (code == 0x10000195 || (code == 0x10000197 && open)) {
        GmViewShowWindow(view, slot, false, 0);
        return;
    }
    const u32 agent = GmHeroCommanderAgentOf(hero);
    if (!agent) {
        LogPrintA(2, "GmView: message 0x%x for hero %u that the hero pool lacks", code, hero);
        return;
    }
    // The window is opened without a record and learns its agent from message 64. For a window
    // that is already open this amounts to bringing it forward and sending the agent again.
    if (const u32 w = GmViewShowWindow(view, slot, true, 0)) FrameSendMsg(w, 64, agent, 0);
}

// Finds which pet window shows a pet by asking each open one with message 64, which writes the pet
// to the given word. Returns the window's number or 0 for none; 0 cannot be confused with a result
// because the run starts at 30.
u32 GmuPetShown(u32 view, u32 pet) {
    for (u32 n = GMU_WINDOW_PET_PLAYER; n <= GMU_WINDOW_PET_HERO + 6; ++n) {
        const u32 w = FrameGetChild(view, n + GMVIEW_CHILD_WINDOW_BASE);
        if (!w) continue;
        u32 shown = 0;
        FrameSendMsg(w, 64, 0, reinterpret_cast<uptr>(&shown));
        if (shown == pet) return n;
    }
    return 0;
}

void GmuPetCommander(u32 view, u32 code, u32 pet) {
    if (code == 0x100001a8 || (code == 0x100001ad && GmuPetShown(view, pet))) {
        // More than one window may show the same pet, so the search is repeated after each close.
        // It ends once no window reports the pet, which relies on closing taking the window away.
        for (u32 n; (n = GmuPetShown(view, pet)) != 0;) GmViewShowWindow(view, n, false, 0);
        return;
    }
    // The controlled agent's own pet is tried first, then the hero slots in order. The owner picks
    // the window: the pet of the hero in slot 2 goes to window 33. A pet that none of them owns
    // opens nothing.
    if (A().petOf(H().controlledAgent()) == pet) {
        if (const u32 w = GmViewShowWindow(view, GMU_WINDOW_PET_PLAYER, true, 0)) FrameSendMsg(w, 65, pet, 0);
        return;
    }
    for (u32 s = 0; s < GMU_HERO_SLOTS; ++s) {
        const u32 hero = A().heroInSlot(s);
        if (hero && A().petOf(hero) == pet) {
            if (const u32 w = GmViewShowWindow(view, GMU_WINDOW_PET_HERO + s, true, 0)) FrameSendMsg(w, 65, pet, 0);
            return;
        }
    }
}

void GmuPreferenceChanged(u32 view, u32 index, i32 value) {
    // A reference to the view's own flags, so the assignments below take effect at once.
    u32& f = GmViewFlagsRef();
    switch (index) {
        case 17: AvSetAnnounceStyle(static_cast<u32>(value)); break;
        // The flag is the inverse of the preference: a non-zero value clears the bit and zero sets
        // it. Preference 23 works the same way.
        case 21: f = value ? (f & ~u32{GMVIEW_NO_ATTACK_HINT}) : (f | GMVIEW_NO_ATTACK_HINT); break;
        case 22: GmCamSetInvertY(value != 0); break;
        case 23: f = value ? (f & ~u32{GMVIEW_NO_CLICK_WALK}) : (f | GMVIEW_NO_CLICK_WALK); break;
        case 59: GmViewUpdateNameLabels(true); break;
        case 66: GmWalkSetDoubleTap(value != 0); break;
        default: break;
    }
    (void)view;
}

// Switches the view into or out of a cinematic. The two halves mirror each other for the camera
// condition, the agent text subscription, the HUD block and the overlays, so a change to one side
// usually needs its counterpart on the other. Autorun and the cleared labels are not restored at
// the end.
void GmuCinematic(u32 view, bool starts) {
    u32& f = GmViewFlagsRef();
    if (starts) {
        f &= ~u32{GMVIEW_CINEMATIC_PENDING};
        FrameInvalidateLayout(view);
        GmCamSetCondition(GMCAM_COND_CINEMATIC, 1);
        // While the cinematic runs the view does not receive agent texts. The subscription must be
        // restored at the end, or they would stay off afterwards.
        FrameUnsubscribe(view, UI_MSG_AGENT_TEXT);
        GmWalkAutorunOff();
        GmViewSetHudBlocked(GMVIEW_REFUSE_CINEMATIC, true);
        AvOverlaysHide();
        GmLabelClearAll();
        return;
    }
    GmCamSetCondition(GMCAM_COND_CINEMATIC, 0);
    FrameSubscribe(view, UI_MSG_AGENT_TEXT);
    GmViewSetHudBlocked(GMVIEW_REFUSE_CINEMATIC, false);
    // The flag is kept after the first cinematic ends, so a later one does not open the match
    // again.
    if (!(f & GMVIEW_MATCH_OFFERED)) {
        GmMatchOpen(view);
        f |= GMVIEW_MATCH_OFFERED;
    }
    AvOverlaysShow();
    f &= ~u32{GMVIEW_CINEMATIC};
    // The map title needs both the end of the cinematic and the end of the guild hall wait. Each
    // handler clears its own flag and shows the title if the other is already clear; 0x100000c8
    // and 0x100000c9 are the other side.
    if (!(f & GMVIEW_GUILD_HALL_WAIT)) GmLabelShowMapTitle(view);
}

void GmuExamine(u32 agent);

void GmuSelection(u32 view, const AvSelectionMsg* m) {
    if (!m) return;
    const u32 t = m->target;
    // The trade button is offered for another player's character that has a view and whose
    // relation is not 3, and it is refused while a trade is in progress. The refusal is kept under
    // its own reason, apart from other reasons to hide the child.
    const bool other = GmuHasView(t) && A().isPlayerCharacter(t) && t != H().controlledAgent() && H().charRelation(t) != 3;
    GmViewAllowChild(view, GMVIEW_CHILD_TRADE_BUTTON, other && !H().tradeInProgress(), GMVIEW_REFUSE_OWN);
    // The hover is taken over only when the message says it changed. A message about the target
    // alone must leave both the stored agent and the pending flag as they are.
    if (m->hoveredChanged) {
        GmViewFlagsRef() &= ~u32{GMVIEW_HOVER_PENDING};
        s_ui.hovered = m->hovered;
    }
    if (GmViewExamineMode() && t) GmuExamine(t);
}

// The developer chat line that examines an agent.
void GmuExamine(u32 t) {
    // The command takes 10 characters and the largest u32 another 10, so 21 units with the
    // terminator fit.
    char16_t line[32];
    StrPrintf(line, 32, u"/.examine %u", t);
    A().sendChat(line);
}

void GmuSpeech(u32 view, const CharCliSpeechMsg* m) {
    if (!m) return;
    if (!m->text || !TextIsValid(m->text)) {
        LogPrintA(2, "GmView: message 0x1000000c without a valid text");
        return;
    }
    // Kind 0 goes to the second dialogue queue with style 1024, every other kind to the first with
    // no style.
    const u32 queue = m->kind == 0 ? GMVIEW_CHILD_NPC_DIALOGUE2 : GMVIEW_CHILD_NPC_DIALOGUE1;
    // When the queue is absent, or refused for a reason other than its placement, the speech is
    // not lost: it goes out below as a chat line with the agent's name.
    if (FrameGetChild(view, queue) && GmViewIsChildAllowedFor(queue, GMVIEW_REFUSE_PLACEMENT)) {
        const GmDialogueRecord record = {m->agent, m->name, m->text, m->zero};
        GmAgentDialogueAdd(FrameGetChild(view, queue), m->kind == 0 ? 1024 : 0, &record);
        return;
    }
    const CharCliChatAgentLineMsg line{11, m->text, m->name, m->agent, 0};
    FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, reinterpret_cast<uptr>(&line), 0);
}

void GmuHeroBehaviour(const u32* w) {
    if (!w) return;
    // The value picks one of three consecutive texts, 56359 to 56361, so anything above 2 would
    // name an unrelated text.
    if (w[3] > 2) {
        LogPrintA(2, "GmView: message 0x1000003a with behaviour %u", w[3]);
        return;
    }
    // An agent without a view, or one without a name, is shown with text 3 instead.
    const char16_t* name = GmuHasView(w[1]) ? A().agentName(w[1]) : nullptr;
    if (!name) name = TextMake(3);
    A().postText(11, TextMakeArgs(1643, TEXT_ARG_CODED1, name, TEXT_ARG_ID2, 56359 + w[3], TEXT_ARG_END));
}

void GmuPostPreset(const u32* w) {
    if (!w || !A().postProcEnabled()) return;
    float s;
    static_assert(sizeof s == sizeof w[1]);
    // The second word carries the bits of a float, so it is copied bytewise; a conversion would
    // turn the bit pattern into a huge number.
    __builtin_memcpy(&s, &w[1], sizeof s);
    // Strength 0 switches post-processing off whichever preset was named.
    if (s == 0.0f) {
        GmViewPostProcOff();
        return;
    }
    // Presets other than 0 take the square of the strength, which softens low values: 0.5 becomes
    // 0.25, while 0 and 1 keep their ends.
    GmViewApplyPreset(w[0], w[0] == 0 ? s : s * s);
}

// The developer's skill-use line: the agent's name (or text 3), the verb and the skill's name. The
// character view sends {agent, skill, ..} in pointer-sized words; the character module's 0x10000025 is
// {agent, value} in 32-bit words, its value read as the skill.
void GmuSkillLine(u32 code, uptr value) {
    // Indexed by code - 0x10000023, so the order must follow the five message codes: 0x10000025
    // gives index 2, the verb for a used skill.
    static constexpr const char16_t* VERBS[5] = {u" canceled ", u" executed ", u" used ",
                                                 u" was interrupted while using ", u" is warming up "};
    if (!value) return;
    u32 agent, skill;
    if (code == UI_MSG_AGENT_VALUE) {
        agent = Rec<u32>(value)[0];
        skill = Rec<u32>(value)[1];
    } else {
        agent = static_cast<u32>(Rec<uptr>(value)[0]);
        skill = static_cast<u32>(Rec<uptr>(value)[1]);
    }
    const ConstSkill* row = ConstSkillFind(skill);
    if (!row) {
        LogPrintA(2, "GmView: message 0x%x for unknown skill %u", code, skill);
        return;
    }
    const char16_t* name = GmuHasView(agent) ? A().agentName(agent) : nullptr;
    if (!name) name = TextMake(3);
    const char16_t* line = TextConcatCoded(name, TextMakeArgs(8, TEXT_ARG_STR1, VERBS[code - 0x10000023], TEXT_ARG_END));
    A().postText(5, TextConcat(line, row->nameTextId));
}

// A guild invitation's line: the guild's name and tag and the inviter, each cut to its field.
void GmuGuildInvitation(const GuildInvitation* g) {
    if (!g) return;
    static constexpr u32 TEXTS[3] = {32919, 1844, 32920};
    // The kind indexes the three texts above, so a larger one must stop here.
    if (g->kind > 2) {
        LogPrintA(2, "GmView: message 0x100000d2 of kind %u", g->kind);
        return;
    }
    char16_t name[33], tag[6], inviter[33];
    StrCopy(name, g->name, 33);
    StrCopy(tag, g->tag, 6);
    StrCopy(inviter, g->inviter, 33);
    A().postText(10, TextMakeArgs(TEXTS[g->kind], TEXT_ARG_STR1, name, TEXT_ARG_STR2, tag, TEXT_ARG_STR3, inviter,
                                  TEXT_ARG_END));
}

// Records a friend's second name. Both names must be present and non-empty, because one is stored
// under the other.
void GmuFriendChanged(const FriendUiChange* c) {
    const char16_t *name = nullptr, *display = nullptr;
    if (!c || !A().friendNames(c->entry, &name, &display)) return;
    if (name && name[0] && display && display[0]) GmPersonSetSecondName(0, display, name);
}

void GmuGuildMemberChanged(const GuildUiMemberUpdate* u) {
    if (!u || !u->name || !u->name[0]) return;
    const char16_t* own = A().guildPlayerName();
    // The local player's own entry is skipped, compared without regard to case.
    if (own && StrCmpI(own, u->name) == 0) return;
    const char16_t *display = nullptr, *related = nullptr;
    if (!A().guildMemberNames(u->name, &display, &related)) return;
    // The member's name is the value stored for both the display name and the related name. They
    // are registered separately, so either one can be absent without losing the other.
    if (display && display[0]) GmPersonSetSecondName(1, display, u->name);
    if (related && related[0]) GmPersonSetThirdName(1, related, u->name);
}

// Reads word i of a message as a float by copying its bits. The message is an array of 32-bit
// words, so this also avoids reading a u32 through a float pointer.
float GmuFloat(const u32* w, u32 i) {
    float f;
    __builtin_memcpy(&f, &w[i], sizeof f);
    return f;
}

}  // namespace

u32 GmViewHoveredAgent() { return s_ui.hovered; }

// Gives the codes the view subscribes to and returns their count. Playing and observing differ in
// the last code alone.
u32 GmViewSubscriptions(bool observing, const u32** out) {
    ASSERT(out);
    static constexpr u32 PLAYING_ONLY = 0x10000111;
    static constexpr u32 OBSERVING_ONLY = 0x10000128;
    static u32 codes[] = {
#include "Game/View/GmViewSubscriptions.inc"
        0,
    };
    constexpr u32 n = sizeof codes / sizeof codes[0];
    // The zero at the end of the list is a place for this code and is rewritten on each call. The
    // array is shared, so a list obtained for playing changes when observing is asked for later;
    // callers should use it before the next call.
    codes[n - 1] = observing ? OBSERVING_ONLY : PLAYING_ONLY;
    *out = codes;
    return n;
}

void GmViewShowErrorLine(u32 view, const char16_t* text) {
    if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_ERROR_LINE)) {
        FrameDestroy(old);
        // The old line's timer must go with it, or it would fire early and cut short the time of
        // the new line.
        FrameKillTimer(view, 0);
    }
    const u32 line = GmViewCreateChild(view, 36896, GMVIEW_CHILD_ERROR_LINE, GmPlainWindowProc, 0, u"TxtError", 1);
    if (line) {
        if (text && TextIsValid(text)) FrameSetLabel(line, text);
        FrameSetTextStyle(line, 8);
        // Packed with the first byte lowest, these give 0xFFFC423B as the line's user data.
        const u8 colour[4] = {59, 66, 252, 255};
        FrameSetUserData(line, colour[0] | (u32{colour[1]} << 8) | (u32{colour[2]} << 16) | (u32{colour[3]} << 24));
    }
    // The timer, sound and form follow even when no line was created or its text was not valid.
    FrameSetTimer(view, 0, GMU_ERROR_HOLD);
    H().playSound(GMU_SOUND_ERROR, 0);
    FrameApplyForm(view, UI_FORM_GAME_VIEW_POPUP);
}

// Shows an unlock popup, replacing one that is already up. Variant 0 is centred and the others sit
// at the lower left. The three codes from 0x10000142 on arrive here as variants 0 to 2.
void GmViewOpenUnlockPopup(u32 view, u32 variant, u32 value) {
    const u32 old = FrameGetChild(view, GMU_CHILD_UNLOCK_POPUP);
    if (old) FrameDestroy(old);
    const u32 record[2] = {variant, value};
    const u32 popup = GmViewCreateChild(view, variant == 0 ? 816 : 800, GMU_CHILD_UNLOCK_POPUP, GmUnlockPopupProc,
                                        reinterpret_cast<uptr>(record), nullptr, 0);
    if (!popup) return;
    FrameSetMouseFlags(popup, 17, 0);
    // Only a popup that appears from nothing fades in. A replacement shows at full strength, so a
    // quick series does not flicker.
    if (!old) FrameFade(popup, 0, 0.0f, 1.0f, 0.5f);
    float pos[2], size[2];
    FrameGetGeometry(view, pos, size, nullptr, nullptr);
    // In a view of 1024 by 768, variant 0 goes to (337, 320) and the others to (25, 570).
    const float at[2] = {variant == 0 ? (size[0] - 350.0f) / 2 : 25.0f,
                         variant == 0 ? (size[1] - 128.0f) / 2 : size[1] - 128.0f - 70.0f};
    const float box[2] = {350.0f, 128.0f};
    FrameSetRect(popup, at, box);
}

// Opens or updates the window for a merchant's offer. Kind 6 has a window of its own and returns
// before the other conversation windows or the interaction agent are touched. The remaining kinds
// share the vendor window, which has a regular and a big form.
void GmViewOpenVendor(u32 view, const GmViewMerchant& m) {
    if (m.kind == 6) {
        GmViewShowWindow(view, GM_WINDOW_MERCHANT, true, reinterpret_cast<uptr>(&m));
        return;
    }
    // A new dialog replaces the whole conversation, so the other windows close before the agent is
    // changed. Without it the open vendor window stays and can be updated in place below.
    if (m.replace) {
        GmViewShowWindow(view, GM_WINDOW_VENDOR, false, 0);
        GmuCloseNpcWindows(view);
        GmViewInteractionAgentRef() = m.agent;
    }
    const bool big = m.kind == 8 || m.kind == 9;
    const u32 old = FrameGetChild(view, GM_WINDOW_VENDOR + GMVIEW_CHILD_WINDOW_BASE);
    // The window's user data tells which form it was built with. If the wanted form is the same,
    // the window only gets the new offer; otherwise it is destroyed and built again.
    if (old && (FrameGetUserData(old) != 0) == big) {
        FrameSendMsg(old, 64, reinterpret_cast<uptr>(&m), 0);
        return;
    }
    if (old) FrameDestroy(old);
    const u32 w = GmViewShowWindow(view, GM_WINDOW_VENDOR, true, reinterpret_cast<uptr>(&m));
    if (!w) return;
    // This mark is what the comparison above reads on the next offer.
    FrameSetUserData(w, big ? 1 : 0);
    const char16_t* name = GmuHasView(m.agent) ? A().agentName(m.agent) : nullptr;
    FrameSetLabel(w, name ? name : TextMake(3));
    FrameApplyForm(view, big ? UI_FORM_GAME_VIEW_VENDOR_BIG : UI_FORM_GAME_VIEW_VENDOR);
    // Only the regular form has a stored placement. The big form keeps the position its form gives
    // it.
    if (!big) GmViewApplyPlacement(w, false, false, GM_VENDOR_SLOT);
}

// Dispatches one subscribed message. The meaning of value depends on the code: a pointer to a
// record, an array of 32-bit words, or a plain id, so w may be read only in cases whose value is a
// pointer. The result is true for every code handled here, even when its content was refused, and
// false for an unknown code.
bool GmViewOnUiMessage(u32 view, u32 code, uptr value, uptr out) {
    const u32* w = Rec<u32>(value);
    switch (code) {
        case 0x10000001: {
            // {feature, total, used}; only features of the reward vendors' kinds are told.
            if (!w || w[0] > 130) return true;
            const u32 kind = UiGetAccountFeatureKind(w[0]);
            // Features outside the known kinds are passed over, and so is a kind with a count of
            // zero.
            if (kind >= UI_ACCOUNT_FEATURE_KINDS) return true;
            if (const u32 count = UiGetAccountFeatureCount(kind))
                A().postText(10, TextMakeArgs(1728, TEXT_ARG_NUM1, count, TEXT_ARG_ID2, UiGetAccountFeatureBase(kind),
                                              TEXT_ARG_END));
            return true;
        }
        // Messages whose value is the agent or player id itself.
        case 0x10000007:
            GmuPartyLabel(view, static_cast<u32>(value));
            return true;
        case 0x10000008:
            GmCamForgetAgent(static_cast<u32>(value));
            return true;
        case 0x10000009:
            return true;
        case 0x1000000c:
            GmuSpeech(view, Rec<CharCliSpeechMsg>(value));
            return true;
        case 0x1000000d:
        case 0x1000000f:
        case 0x10000011: {
            // The record's first word is the agent. A null record becomes agent 0, which has no
            // view, so nothing is created.
            const u32 agent = value ? static_cast<u32>(Rec<AvAnnounceRecord>(value)->words[0]) : 0;
            const u32 id = GmuHasView(agent) ? GmViewAgentChildId(GMVIEW_AGENT_FLOATER, agent) : 0;
            if (!id) return true;
            const FrameProc proc = code == 0x1000000d ? AtFloatProc : code == 0x1000000f ? AtModelNumberProc : AtModelTextProc;
            // Earlier floaters are left in place, so several can rise over one agent at once.
            GmViewCreateChild(view, 0, id, proc, value, nullptr, 0);
            return true;
        }
        case 0x1000000e:
        case 0x10000010:
        case 0x10000012:
            GmuRemoveAll(view, GMVIEW_AGENT_FLOATER, static_cast<u32>(value));
            return true;
        case 0x10000015:
            GmAnimOnEntry(view, Rec<GmAnimEntry>(value));
            return true;
        case 0x10000017:
            if (const CharCliAgentTextMsg* m = Rec<CharCliAgentTextMsg>(value)) GmuBubble(view, m->agent, m->text, 0);
            return true;
        case 0x10000018:
            GmuRemoveAll(view, GMVIEW_AGENT_BUBBLE, static_cast<u32>(value));
            return true;
        case 0x10000019: {
            const AvLabelNotice* n = Rec<AvLabelNotice>(value);
            const u32 agent = n ? static_cast<u32>(n->agentId) : 0;
            const u32 id = GmuHasView(agent) ? GmViewAgentChildId(GMVIEW_AGENT_NAME, agent) : 0;
            if (id) GmViewCreateChild(view, 256, id, AtNameProc, value, nullptr, 0);
            return true;
        }
        case 0x1000001a:
            GmuRemoveAll(view, GMVIEW_AGENT_NAME, static_cast<u32>(value));
            return true;
        case 0x1000001b: {
            const AvLabelNotice* n = Rec<AvLabelNotice>(value);
            // No view is asked for here: if the agent has no name label, the update finds no child
            // and is dropped.
            const u32 id = n ? GmViewAgentChildId(GMVIEW_AGENT_NAME, static_cast<u32>(n->agentId)) : 0;
            if (id) GmuSend(view, id, AT_MSG_NAME_UPDATE, value);
            return true;
        }
        case 0x1000001f:
            // Each flash is a child of its own that goes when its fade ends.
            if (!value) {
                LogPrintA(2, "GmView: message 0x1000001f without a colour");
                return true;
            }
            GmOverlayFlash(view, reinterpret_cast<const u32*>(value));
            return true;
        case 0x10000020:
            GmuSelection(view, Rec<AvSelectionMsg>(value));
            return true;
        case 0x10000021:
            GmWalkSetPlayer(static_cast<u32>(value));
            return true;
        case 0x10000022:
            GmCamFollowAgent(static_cast<u32>(value));
            return true;
        case 0x10000023:
        case 0x10000024:
        case 0x10000025:
        case 0x10000026:
        case 0x10000027:
            GmuSkillLine(code, value);
            return true;
        case 0x10000028:
            GmViewReopenWindow(view, GMU_WINDOW_ANNOUNCEMENT, value);
            return true;
        case 0x10000029:
            if (const CharCliServerTextMsg* m = Rec<CharCliServerTextMsg>(value)) {
                // Without the first text there is nothing to show. The fixed 0.0f sits between the
                // message's third and fourth fields.
                if (m->a) {
                    const GmLabelShowRecord r{m->a, m->b, m->c, 0.0f, m->d};
                    GmLabelShow(view, 0, &r);
                }
            }
            return true;
        case 0x1000002d:
            if (w) H().skillListsRefreshAttribute(w[0], w[1]);
            return true;
        case 0x10000030:
            if (const CharCliAttribChangedMsg* m = Rec<CharCliAttribChangedMsg>(value))
                if (m->attribute) H().skillListsRefreshAttribute(m->agent, m->attribute->id);
            return true;
        case 0x10000034:
            GmuPostPreset(w);
            return true;
        case 0x10000038:
            H().heroNotices(false);
            return true;
        case 0x1000003a:
            GmuHeroBehaviour(w);
            return true;
        case 0x10000040: GmViewReopenWindow(view, GMU_WINDOW_INV_ACCOUNT, value); return true;
        case 0x10000041: GmViewShowWindow(view, GMU_WINDOW_AUTO_TOURN, true, value); return true;
        case 0x10000042:
            // A board that is already open is left alone and does not get the message again.
            if (!GmViewIsWindowOpen(view, GMU_WINDOW_FEAT_BOARD))
                if (const u32 f = GmViewShowWindow(view, GMU_WINDOW_FEAT_BOARD, true, 0)) FrameSendMsg(f, code, value, 0);
            return true;
        case 0x10000043:
        case 0x10000191:
            GmViewShowWindow(view, GMU_WINDOW_HAIR_STYLE, true, 0);
            return true;
        case 0x10000044: GmViewShowWindow(view, GMU_WINDOW_MERCENARIES, true, 0); return true;
        case 0x10000045: FrameBroadcast(0x1000017c, 1, 0); return true;
        case 0x10000048:
            // The message names a player, while the label is placed by agent, so the number is
            // translated first.
            if (w) GmuPartyLabel(view, A().playerAgent(w[0]));
            return true;
        case 0x1000004f:
            // Windows stay open when the message names the agent already being talked to. Walking
            // pauses in either case.
            if (static_cast<u32>(value) != GmViewInteractionAgentRef()) GmuCloseNpcWindows(view);
            GmWalkPause();
            return true;
        case 0x10000052: GmViewReopenWindow(view, GMU_WINDOW_SKILL_CAPTURE, value); return true;
        case 0x10000055:
            if (const CharCliBuffAddedMsg* m = Rec<CharCliBuffAddedMsg>(value))
                if (m->buff && m->agent == H().controlledAgent())
                    GmCamEffectAdded({m->buff->skillId, m->buff->value, m->buff->buffId});
            return true;
        case 0x10000057:
            GmCamEffectRemoved(static_cast<u32>(value));
            return true;
        case 0x10000066:
            // The deck builder opens for the word pair 9 and 2, except on maps flagged 0x40000 and
            // on map 212.
            if (w && !(H().mapFlags() & 0x40000) && H().mapId() != 212 && w[0] == 9 && w[1] == 2)
                GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, true, 0);
            return true;
        case 0x1000006d: GmViewShowWindow(view, GMU_WINDOW_VOTE, true, value); return true;
        case 0x1000006e: {
            // The value is an array of three pointers that the camera writes through, so all three
            // must be present.
            float** p = reinterpret_cast<float**>(value);
            if (p && p[0] && p[1] && p[2]) GmCamGetView(p[0], p[1], p[2]);
            return true;
        }
        case 0x1000006f:
            if (w) GmCamFollowMarker(w[0]);
            return true;
        case 0x10000070:
            if (w) GmCamShake(GmuFloat(w, 0), GmuFloat(w, 1));
            return true;
        case 0x10000071:
            if (w) GmCamShakeNoise(GmuFloat(w, 0), GmuFloat(w, 1), GmuFloat(w, 2));
            return true;
        case 0x10000072: {
            const u32 own = H().controlledAgent();
            if (!w || !GmuHasView(own) || !GmuHasView(w[2])) return true;
            float a[3], b[3];
            A().agentPosition(own, a);
            A().agentPosition(w[2], b);
            // Here the source is an agent, so the distance is taken in three dimensions. An agent
            // without a view has no position to measure from and gives no shake.
            const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
            GmuShake(GmuFloat(w, 0), GmuFloat(w, 1), d);
            return true;
        }
        case 0x10000073: {
            const u32 own = H().controlledAgent();
            if (!w || !GmuHasView(own)) return true;
            float a[3];
            A().agentPosition(own, a);
            // The message gives the source as a point in x and y only, so height plays no part in
            // the distance.
            const float dx = a[0] - GmuFloat(w, 2), dy = a[1] - GmuFloat(w, 3);
            GmuShake(GmuFloat(w, 0), GmuFloat(w, 1), std::sqrt(dx * dx + dy * dy));
            return true;
        }
        case 0x10000075: GmuCinematic(view, true); return true;
        case 0x10000079: GmuCinematic(view, false); return true;
        case 0x1000007e:
            if (const CharCliChatLineMsg* m = Rec<CharCliChatLineMsg>(value))
                if (m->channel == 7) GmViewShowErrorLine(view, m->text);
            return true;
        case 0x1000007f:
            if (const CharCliChatAgentLineMsg* m = Rec<CharCliChatAgentLineMsg>(value))
                if (m->zero == 0 && (m->channel == 1 || m->channel == 11) && GmuBubblesHere())
                    GmuBubble(view, m->agent, m->text, 0);
            return true;
        case 0x10000081:
            // Player lines also make a bubble on channel 3, which agent lines do not, and pass 1
            // as the record's cut value.
            if (const CharCliChatPlayerLineMsg* m = Rec<CharCliChatPlayerLineMsg>(value))
                if ((m->channel == 1 || m->channel == 3 || m->channel == 11) && GmuBubblesHere())
                    GmuBubble(view, A().playerAgent(m->player), m->text, 1);
            return true;
        case 0x10000083:
            GmViewSaveChildPlacement(view, static_cast<u32>(value));
            return true;
        case 0x10000088:
            GmuFriendChanged(Rec<FriendUiChange>(value));
            return true;
        case 0x10000089:
            // The keys are all removed before they are registered again, so bindings that have
            // changed do not stay active beside the new ones.
            FrameUnregisterAllKeys(view);
            GmViewRegisterKeys(view);
            GmViewCreateTearOffs(view);
            // Examine mode depends on the debug setting, so it ends when that is off.
            if (!A().debugEnabled()) GmViewSetExamineMode(false);
            return true;
        case 0x1000008a:
            GmCamSetCondition(GMCAM_COND_ORBIT, 1);
            // An observer gets the orbiting camera but neither the darkened picture nor the sound.
            // 0x1000008b makes the same distinction when it undoes this.
            if (!H().observing()) {
                const u32 black = 0xFF000000u;
                PostProcSetTint(&black, 0.4f, 1.0f);
                PostProcFadeIn(4.0f);
                H().playSound(GMU_SOUND_FELL, 0);
            }
            return true;
        case 0x1000008b:
            GmCamSetCondition(GMCAM_COND_ORBIT, 0);
            GmWalkAutorunOff();
            if (!H().observing()) {
                PostProcFadeOut(1.0f);
                H().playSound(GMU_SOUND_ROSE, 0);
            }
            return true;
        case 0x1000008f:
            GmuSend(view, GMVIEW_CHILD_CHAT, 69, value);
            return true;
        case 0x10000096:
            // The roll is created on first use; the message after it reaches a new and an existing
            // one alike.
            if (!FrameGetChild(view, GMU_CHILD_CREDITS))
                GmViewCreateChild(view, GMU_CREDITS_ROLL_STYLE, GMU_CHILD_CREDITS, CreditsProc, 0, nullptr,
                                  GMU_CREDITS_ROLL_LAYER);
            GmuSend(view, GMU_CHILD_CREDITS, 64, w ? w[0] : 0);
            return true;
        case 0x1000009f: {
            const UiPlacementChild entry{0, 0, GmNotifyTextProc, value};
            GmuSend(view, GMVIEW_CHILD_NOTIFY_TEXT, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&entry));
            return true;
        }
        case 0x100000a1:
            return true;  // the gadget module's text has no place in the view
        case 0x100000a2:
            if (!w) return true;
            // The skill window is one of those closed here, so the order is close, open, then note
            // the agent. That agent is what 0x1000004f later compares against.
            GmuCloseNpcWindows(view);
            GmViewShowWindow(view, GMU_WINDOW_SKILL_PLACE, true, value);
            GmViewInteractionAgentRef() = w[0];
            return true;
        case 0x100000a3:
            if (const CharCliDialogTextMsg* m = Rec<CharCliDialogTextMsg>(value)) {
                // An empty text is the request to end the dialog; a text replaces whatever
                // conversation window was open.
                if (!m->text || !m->text[0]) {
                    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, false, 0);
                } else {
                    GmuCloseNpcWindows(view);
                    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, true, value);
                    GmViewInteractionAgentRef() = m->agent;
                }
            }
            return true;
        case 0x100000b0:
        case 0x100000b1: {
            if (!w) return true;
            // 0x100000b0 carries an agent and 0x100000b1 a player number. The agent is resolved
            // for both, and the player number is passed on with the click only in the second case.
            const u32 agent = code == 0x100000b0 ? w[1] : A().playerAgent(w[1]);
            GmViewClickAgent(view, agent, code == 0x100000b1 ? w[1] : 0);
            // Bit 2 notes the targeting for the camera and bit 4 keeps the click from interacting.
            // Flags 2 do both steps with 2 passed on, while flags 6 only click and note.
            if (w[0] & 2) GmCamNoteTargeting();
            if (!(w[0] & 4)) GmViewInteract(view, agent, false, w[0] & 3);
            return true;
        }
        case 0x100000b2:
            if (const CharCliVendorDialogMsg* m = Rec<CharCliVendorDialogMsg>(value))
                GmViewOpenVendor(view, {m->kind, m->agent, m->value, m->newDialog});
            return true;
        case 0x100000bb:
        case 0x100000bd:
        case 0x100000bf:
        case 0x100000c0: {
            // 0x100000bf with a zero second word announces nothing.
            if (code == 0x100000bf && !(w && w[1])) return true;
            // The four codes become popup kinds 0 to 3 in order, queued one after another instead
            // of replacing each other.
            const u32 kind = code == 0x100000bb ? 0 : code == 0x100000bd ? 1 : code == 0x100000bf ? 2 : 3;
            const u32 record[2] = {kind, static_cast<u32>(value)};
            const UiPlacementChild entry{0, 0, GmUnlockPopupProc, reinterpret_cast<uptr>(record)};
            GmuSend(view, GMU_CHILD_UNLOCK_QUEUE, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&entry));
            return true;
        }
        case 0x100000c2:
            GmuSend(view, GMVIEW_CHILD_DISTRICT, 64, value);
            return true;
        case 0x100000c8:
        case 0x100000c9:
            // The second half of the map title's condition: if a cinematic is still running, its
            // end shows the title.
            GmViewFlagsRef() &= ~u32{GMVIEW_GUILD_HALL_WAIT};
            if (!(GmViewFlagsRef() & GMVIEW_CINEMATIC)) GmLabelShowMapTitle(view);
            return true;
        case 0x100000d2:
            GmuGuildInvitation(Rec<GuildInvitation>(value));
            return true;
        case 0x100000d7:
            GmuGuildMemberChanged(Rec<GuildUiMemberUpdate>(value));
            return true;
        case 0x100000de: {
            const u32 hint = FrameGetChild(view, GMVIEW_CHILD_HINT);
            if (!w || !hint || !GmViewIsChildAllowedFor(GMVIEW_CHILD_HINT, GMVIEW_REFUSE_PLACEMENT)) return true;
            // The queue is asked for a child with this hint's id first, so a repeated message does
            // not add the same hint twice. The id also lets 0x100000df remove it.
            u32 held = 0;
            FrameSendMsg(hint, CTL_FRAMEQUEUE_GET_CHILD, w[0], reinterpret_cast<uptr>(&held));
            const UiPlacementChild entry{0, w[0], GmHintProc, value};
            if (!held) FrameSendMsg(hint, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&entry), 0);
            return true;
        }
        case 0x100000df:
            GmuSend(view, GMVIEW_CHILD_HINT, CTL_FRAMEQUEUE_REMOVE, w ? w[0] : 0);
            return true;
        case 0x100000e0:
            return true;  // the item module's bag message: no topic to mark
        // The item's cached icon goes, so its windows draw it afresh: 0x100000ee is
        // {owner, item, bag, slot}, the others {item}.
        case 0x100000ee:
            if (w && w[1]) A().forgetItemIcon(w[1]);
            return true;
        case 0x100000f6:
        case 0x10000103:
        case 0x10000104:
            if (w && w[0]) A().forgetItemIcon(w[0]);
            return true;
        case 0x100000f1:
            GmuCloseNpcWindows(view);
            if (!FrameGetChild(view, GMU_CHILD_BOOK)) GmViewCreateChild(view, 0, GMU_CHILD_BOOK, GmPlainWindowProc, 0, u"Book", 0);
            GmuSend(view, GMU_CHILD_BOOK, 64, value);
            return true;
        case 0x100000fa:
            if (const GmViewSalvageRecord* r = Rec<GmViewSalvageRecord>(value)) GmViewSalvage(view, *r, s_ui.kit);
            return true;
        case 0x100000fb:
            if (const u32 s = FrameGetChild(view, GMU_WINDOW_SALVAGE + GMVIEW_CHILD_WINDOW_BASE))
                if (FrameIsShown(s)) FrameDestroy(s);
            return true;
        case 0x100000fc:
        case 0x1000012a:
        case 0x1000019d:
            return true;
        case 0x100000fd:
        case 0x100000fe:
            H().salvage(GMVIEW_SALVAGE_CANCEL);
            return true;
        case 0x100000ff:
            if (w) {
                s_ui.kit[0] = w[0];
                s_ui.kit[1] = w[1];
            }
            return true;
        case 0x10000100:
            // The item may be gone by the time the message is handled, so it must exist before its
            // window opens and takes its name.
            if (w && A().itemExists(w[0]))
                if (const u32 t = GmViewReopenWindow(view, GMU_WINDOW_SKILL_TOME, value))
                    if (const char16_t* name = A().itemName(w[0])) FrameSetLabel(t, name);
            return true;
        case 0x10000106:
            GmViewShowWindow(view, GMU_WINDOW_INV_UPGRADE, true, reinterpret_cast<uptr>(s_ui.upgrade));
            return true;
        case 0x10000107:
            if (const u32 u = FrameGetChild(view, GMU_WINDOW_INV_UPGRADE + GMVIEW_CHILD_WINDOW_BASE))
                if (FrameIsShown(u)) FrameDestroy(u);
            return true;
        case 0x10000111:
        case 0x10000128: {
            if (code == 0x10000111) {
                u32 kinds[64], ids[64];
                // At most 64 members are read. Entries of kind 0 other than the local player are
                // passed to the friend list with value 3, and 0x10000120 does the same for a
                // player who joins later.
                const u32 n = A().partyMembers(kinds, ids, 64);
                for (u32 i = 0; i < n; ++i)
                    if (kinds[i] == 0 && ids[i] != H().playerNumber()) A().friendAdd(ids[i], 3);
            }
            // The child is toggled twice so that it ends in the state it began in but is set up
            // afresh. An absent party child is not opened by this.
            if (FrameGetChild(view, GMVIEW_CHILD_PARTY)) {
                GmViewToggleParty(view);
                GmViewToggleParty(view);
            }
            if (code == 0x10000128) {
                // An observer sees the party only if preference flag 36 allows it, and gets the
                // map opened as well.
                GmViewAllowChild(view, GMVIEW_CHILD_PARTY, PrGetFlag(36) != 0, GMVIEW_REFUSE_OWN);
                GmViewShowWindow(view, GM_WINDOW_MAP, true, 0);
            } else {
                A().refreshHeroCommands();
            }
            return true;
        }
        case 0x10000115:
            if (w && !w[0]) GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, false, 0);
            return true;
        case 0x10000116:
            if (const PartyUiResult* r = Rec<PartyUiResult>(value))
                if (r->text && TextIsValid(r->text)) A().postText(7, r->text);
            return true;
        case 0x1000011b:
            // {party, hero}: the local player's hero has its skill lists follow its attributes and
            // changes the command list.
            if (const PartyUiEntry* e = Rec<PartyUiEntry>(value)) {
                const PartyHero* h = static_cast<const PartyHero*>(e->entry);
                if (h && h->ownerPlayer == H().playerNumber()) {
                    H().skillListsRefreshAgent(h->agentId);
                    A().refreshHeroCommands();
                }
            }
            return true;
        case 0x1000011c:
            // {party, hero agent, owner player, hero id}: the window closes, then the hero leaves the table.
            if (w && w[2] == H().playerNumber()) {
                // The broadcast returns to GmuHeroCommander, which finds the window's slot through
                // the hero's table entry. If the entry were dropped first, the window would stay
                // open.
                FrameBroadcast(0x10000195, w[3], 0);
                A().dropHeroCommand(w[3]);
            }
            return true;
        case 0x10000120:
            if (const PartyUiEntry* e = Rec<PartyUiEntry>(value)) {
                const PartyPlayer* p = static_cast<const PartyPlayer*>(e->entry);
                if (p && p->playerNumber != H().playerNumber()) A().friendAdd(p->playerNumber, 3);
            }
            return true;
        case 0x1000012c:
            if (const u32 old = FrameGetChild(view, GMU_CHILD_REDIRECT)) FrameDestroy(old);
            GmViewCreateChild(view, 0, GMU_CHILD_REDIRECT, GmPlainWindowProc, 0, u"DlgRedirect", 0);
            return true;
        case 0x1000012d: {
            if (!w) return true;
            const bool idle = w[0] == 0;
            // In outposts flagged 0x80000 the party child is shown only while the first word is 0;
            // elsewhere its state is left alone.
            if (H().instanceType() == GM_INSTANCE_OUTPOST && (H().mapFlags() & 0x80000))
                GmViewAllowChild(view, GMVIEW_CHILD_PARTY, idle, GMVIEW_REFUSE_OWN);
            // The battle party window does not open over the message box that 0x10000137 puts up
            // as this child.
            if (idle && H().battleParty() && !FrameGetChild(view, GMVIEW_CHILD_OTHER))
                GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, true, 0);
            return true;
        }
        case 0x10000127:
            if (w && w[0]) GmViewShowWindow(view, GM_WINDOW_PARTY_SEARCH, false, 0);
            return true;
        case 0x10000134:
            if (const char16_t* name = w ? A().advertName(w[0]) : nullptr)
                A().postText(10, TextMakeArgs(57793, TEXT_ARG_STR1, name, TEXT_ARG_END));
            return true;
        case 0x10000137:
            if (const PartyUiChoice* c = Rec<PartyUiChoice>(value)) {
                // Only value 8 in a battle party leads to the message box; other choices are taken
                // without any display.
                if (!H().battleParty() || c->value != 8) return true;
                if (!c->text || !TextIsValid(c->text)) {
                    LogPrintA(2, "GmView: message 0x10000137 without a valid text");
                    return true;
                }
                if (const u32 old = FrameGetChild(view, GMVIEW_CHILD_OTHER)) FrameDestroy(old);
                UiErrorMsgBoxCreate(view, GMVIEW_CHILD_OTHER, c->text, c->code == 80, false);
            }
            return true;
        case 0x1000013d:
            if (value) GmuPreferenceChanged(view, w[0], static_cast<i32>(w[1]));
            return true;
        case PR_MSG_WINDOW_CHANGED:
            if (value) GmViewOnPlacementChanged(view, static_cast<u32>(Rec<PrMessageArgs>(value)->id));
            return true;
        case 0x10000142:
        case 0x10000143:
        case 0x10000144:
            GmViewOpenUnlockPopup(view, code - 0x10000142, w ? w[0] : 0);
            return true;
        case 0x10000147:
            if (const CharCliQuestMsg* q = Rec<CharCliQuestMsg>(value)) {
                // The quest's name is wrapped in text 1735 and sent out as an instance text, so
                // the display is left to whoever listens for that message.
                const char16_t* name = A().questName(q->id);
                if (name && TextIsValid(name)) {
                    const MsCliText line{TextMakeArgs(1735, TEXT_ARG_CODED1, name, TEXT_ARG_END)};
                    FrameBroadcast(MS_UI_INSTANCE_TEXT, reinterpret_cast<uptr>(&line), 0);
                }
            }
            return true;
        case 0x1000014e:
        case 0x1000014f:
        case 0x10000150:
        case 0x10000151:
        case 0x10000152:
            // Five codes share one child. It is created by whichever arrives first and then
            // receives the code unchanged, so it can tell them apart itself.
            if (!FrameGetChild(view, GMU_CHILD_QUEST_COMPLETE))
                GmViewCreateChild(view, 0, GMU_CHILD_QUEST_COMPLETE, GmQuestCompleteProc, 0, nullptr, 0);
            GmuSend(view, GMU_CHILD_QUEST_COMPLETE, code, value);
            return true;
        case 0x10000156:
            if (FrameGetChild(view, GMVIEW_CHILD_SCORE_SUMMARY)) GmuSend(view, GMVIEW_CHILD_SCORE_SUMMARY, 64, value);
            else GmViewCreateChild(view, 256, GMVIEW_CHILD_SCORE_SUMMARY, GmPlainWindowProc, value, nullptr, 3);
            return true;
        case 0x1000015e:
            if (const GmViewTradeOffer* o = Rec<GmViewTradeOffer>(value)) GmViewOpenTrade(view, *o);
            return true;
        case 0x10000167:
            // The caller may pass its table as the output or as the value; the output wins when
            // both are given.
            if (out) GmViewGetHudPlacements(view, reinterpret_cast<GmHudPlacementTable*>(out));
            else if (value) GmViewGetHudPlacements(view, reinterpret_cast<GmHudPlacementTable*>(value));
            return true;
        case 0x10000168: GmViewToggleWindow(view, GMU_WINDOW_AUTO_TOURN); return true;
        case 0x10000169:
            if (!FrameGetChild(view, GMU_CHILD_CREDITS_DIALOG)) {
                const u32 c = GmViewCreateChild(view, GMU_CREDITS_DIALOG_STYLE, GMU_CHILD_CREDITS_DIALOG, CreditsProc, 0,
                                                nullptr, 0);
                if (c) {
                    // The same procedure as the rolling credits, here framed as a dialog of 300 by
                    // 300 and started with word 5. An open dialog is left as it is.
                    FramePushHandler(c, UiCtlDlgProc, 89);
                    const float at[2] = {362, 234}, size[2] = {300, 300};
                    FrameSetRect(c, at, size);
                    FrameSendMsg(c, 64, 5, 0);
                }
            }
            return true;
        case 0x10000183:
            if (w && w[0]) {
                // A non-zero agent is held as the hovered one both here and in the host. Agent 0
                // only ends the hold: the stored agent stays until a later message changes it.
                GmViewFlagsRef() |= GMVIEW_HOVER_HELD;
                s_ui.hovered = w[0];
                H().setHovered(w[0]);
            } else {
                GmViewFlagsRef() &= ~u32{GMVIEW_HOVER_HELD};
            }
            return true;
        case 0x10000185:
            if (const u32 t = GmViewShowWindow(view, GMU_WINDOW_AUTO_TOURN, true, 0)) FrameSendMsg(t, 64, w ? w[0] : 0, 0);
            return true;
        case 0x1000018b:
            if (GmViewIsWindowOpen(view, GM_WINDOW_DECK_BUILDER)) GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, false, 0);
            else GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, true, value);
            return true;
        case 0x1000018e: GmViewShowWindow(view, GMU_WINDOW_DYE, true, 0); return true;
        case 0x1000018f:
            if (A().debugEnabled()) GmuExamine(A().currentTarget());
            return true;
        case 0x10000190:
            if (A().debugEnabled()) {
                // The mode is flipped before the line is built, so the text reports the new state.
                GmViewSetExamineMode(!GmViewExamineMode());
                A().postText(10, TextMakeArgs(8, TEXT_ARG_STR1,
                                              GmViewExamineMode() ? u"Examine mode enabled." : u"Examine mode disabled.",
                                              TEXT_ARG_END));
            }
            return true;
        case 0x10000194: GmViewShowWindow(view, GM_WINDOW_HELP_GUIDE, true, 0); return true;
        case 0x10000195:
        case 0x10000196:
        case 0x10000197:
            GmuHeroCommander(view, code, static_cast<u32>(value));
            return true;
        case 0x10000199:
            // Answers 1 or 0 through the output; without one there is nothing to do.
            if (out) *reinterpret_cast<u32*>(out) = (GmViewFlagsRef() & GMVIEW_HELD_SELECT_ONLY) ? 1 : 0;
            return true;
        case 0x1000019b:
            if (!w) return true;
            if (!A().itemExists(w[0])) {
                LogPrintA(2, "GmView: message 0x1000019b for unknown item %u", w[0]);
            } else if (H().itemHasActionFlags(w[0])) {
                if (const u32 old = FrameGetChild(view, GMU_CHILD_EQUIP_CONFIRM)) FrameDestroy(old);
                if (const u32 c = GmViewCreateChild(view, 0, GMU_CHILD_EQUIP_CONFIRM, ItemActionConfirmProc, 3, nullptr, 0))
                    FrameSendMsg(c, 67, w[1], 0);
            } else {
                A().itemEquip(w[0], w[1]);
            }
            return true;
        case 0x1000019c:
            if (const GmViewPlacement* p = Rec<GmViewPlacement>(value)) GmViewPlaceItem(view, *p);
            return true;
        case 0x1000019e:
            GmViewRequestTrade(view, static_cast<u32>(value));
            return true;
        case 0x1000019f:
            // Kept for 0x10000106, which opens the upgrade window without a record of its own.
            if (w)
                for (u32 i = 0; i < 4; ++i) s_ui.upgrade[i] = w[i];
            return true;
        case 0x100001a1:
            if (w && H().battleParty()) GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, w[0] != 0, 0);
            return true;
        case 0x100001a6: GmViewToggleWindow(view, GM_WINDOW_PARTY_SEARCH); return true;
        case 0x100001a8:
        case 0x100001ab:
        case 0x100001ad:
            GmuPetCommander(view, code, static_cast<u32>(value));
            return true;
        case 0x100001b2:
        case 0x100001b3: {
            // A template window kind names one window each: the code, load and save windows of each
            // type and the manage window, in registry order.
            constexpr u32 FIRST_TEMPLATE_WINDOW = 46, TEMPLATE_KINDS = 7;
            const u32 kind = static_cast<u32>(value);
            // Seven kinds map to windows 46 to 52, so kind 4 is window 50. A larger kind would
            // reach past them to other windows, 53 being the trade window.
            if (kind >= TEMPLATE_KINDS) {
                LogPrintA(2, "GmView: message 0x%x for template kind %u", code, kind);
                return true;
            }
            const u32 n = FIRST_TEMPLATE_WINDOW + kind;
            // The query writes 1 only for an open window and otherwise leaves the caller's word
            // alone, so the caller must set it to 0 beforehand.
            if (code == 0x100001b2) GmViewShowWindow(view, n, false, 0);
            else if (out && GmViewIsWindowOpen(view, n)) *reinterpret_cast<u32*>(out) = 1;
            return true;
        }
        case 0x100001b4:
        case 0x100001b6:
        case 0x100001b7:
            if (w) {
                // The code window's record leads with the agent: its type is the second word.
                const u32 n = code == 0x100001b4 ? (w[0] ? 48 : 49) : code == 0x100001b6 ? (w[0] ? 51 : 52) : (w[1] ? 46 : 47);
                // Each is closed and opened again, so a second request shows the new record rather
                // than the old content.
                GmViewReopenWindow(view, n, value);
            }
            return true;
        case 0x100001b5:
            GmViewReopenWindow(view, 50, value);
            return true;
        default:
            return false;
    }
}
