// The windows' requests about the character: conditions on the instance and the controlled
// character, then one client message; movement requests move the local agent at once.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Map/MapApi.h"

namespace {

// Compared with heldKind, which CharCliSetHeldItem takes from the item info of slot 0.
constexpr u32 CHAR_HELD_BUNDLE = 6;
// Also the size of the byte arrays in CharCliVendorTransaction, so counts must be checked against
// it before those are filled.
constexpr u32 VENDOR_ITEMS_MAX = 16;
// The largest quantity that fits the single byte it is sent in.
constexpr u32 VENDOR_QUANTITY_MAX = 255;
constexpr u32 GUILD_ELEMENTS_MAX = 4;
constexpr u32 COMPASS_POINTS_MAX = 16;

const CharServices& Svc() {
    return *CharGetServices();
}

// The controlled character's record while it exists.
CharCliAgentRecord* Present() {
    return CharCliGetContext()->m_controlled;
}

// The controlled character's record while it exists and is not dead.
CharCliAgentRecord* Alive() {
    CharCliAgentRecord* r = Present();
    return r && !(r->poolFlags & CHAR_POOL_DEAD) ? r : nullptr;
}

// Alive, then stopped before the request goes.
bool AliveAndStopped() {
    CharCliAgentRecord* r = Alive();
    if (r) CharCliStopControlled(r);
    return r != nullptr;
}

// Turns an agent id into its character record. The type test has to come before the cast, because
// the engine hands out the record as an untyped pointer; id 0, an unknown agent and another type
// all give null.
CharCliAgentRecord* AgentRecord(u32 agent) {
    u32 type = 0;
    void* record = nullptr;
    if (!agent || !AgGetAgentTypeData(agent, &type, &record) || type != CHAR_AGENT_TYPE) return nullptr;
    return static_cast<CharCliAgentRecord*>(record);
}

// A quest id from a window may name a quest the server removed since.
bool QuestInLog(const char* request, u32 questId) {
    if (CharFind(CharCliGetContext()->m_quests, questId)) return true;
    LogPrintA(2, "%s (quest %u): quest not in the log", request, questId);
    return false;
}

// Move-to-point requests go only for points inside the map's bounds (maximum excluded).
bool InsideMap(const AgPosition& point) {
    f32 rect[4];
    // The rectangle is minimum x, minimum y, maximum x, maximum y. A point exactly on the maximum
    // edge is outside, and a NaN coordinate fails the comparisons and is refused.
    MapGetRect(rect);
    return point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3];
}

// After a refused local move the character stands still; when it stands off the path data the
// local view has drifted from the server's, so every local agent is put back.
void AfterRefusedMove(CharCliAgentRecord* r) {
    CharCliStopControlled(r);
    if (!AgMapIsPathable(AgGetAgentPosition(r->agentId))) AgResyncLocalAgents();
}

// The sign of sx picks the row and the sign of sy the column. SpeedFactorOf relies on this
// numbering: the row for negative sx (5, 4, 6) walks at 0.66, codes 7 and 8 for purely sideways
// input at 0.75, the rest at full speed. So sx -1 with sy 0 gives 4, and sx 0 with sy 1 gives 8.
u32 WalkCode(i32 sx, i32 sy) {
    const u32 column = sy < 0 ? 0 : sy == 0 ? 1 : 2;
    static constexpr u32 kCodes[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
    return kCodes[sx < 0 ? 0 : sx == 0 ? 1 : 2][column];
}

// Null quantities are allowed and leave only the count to check. Both limits must hold before
// QuantityBytes runs, which does no checking of its own.
bool VendorSideFits(u32 count, const u32* quantities) {
    if (count > VENDOR_ITEMS_MAX) return false;
    if (quantities)
        for (u32 i = 0; i < count; ++i)
            if (quantities[i] > VENDOR_QUANTITY_MAX) return false;
    return true;
}

// True when each quantity equals the item's full quantity, so the list can be left out. No list
// counts as whole; without the item service nothing can be compared, and the quantities are sent
// as given.
bool WholeQuantities(u32 count, const u32* items, const u32* quantities) {
    if (!quantities) return true;
    if (!Svc().ItemCliGetItemQuantity) return false;
    for (u32 i = 0; i < count; ++i)
        if (quantities[i] != Svc().ItemCliGetItemQuantity(items[i])) return false;
    return true;
}

// Keeps only the low byte, so it relies on VendorSideFits: a quantity of 300 would go out as 44.
void QuantityBytes(u32 count, const u32* quantities, u8* out) {
    for (u32 i = 0; i < count; ++i) out[i] = u8(quantities[i]);
}

}  // namespace

// ---- Query -------------------------------------------------------------------------------------------

u32 CharCliGetAgentBundle(u32 agent) {
    const CharCliAgentRecord* r = AgentRecord(agent);
    // 0 stands for no bundle: the agent is unknown, is not a character, or holds something of
    // another kind in slot 0.
    return r && r->heldKind == CHAR_HELD_BUNDLE ? r->heldItems[0] : 0;
}

// ---- Attributes and quests -------------------------------------------------------------------------

void CharCliLowerAttribute(u32 agent, u32 attribute) {
    CharCliAttribLower(agent, attribute);
}
u32 CharCliRaiseAttribute(u32 agent, u32 attribute) {
    return CharCliAttribRaise(agent, attribute);
}
void CharCliSetAttributes(u32 agent, u32 count, const u32* attributes, const u32* values) {
    CharCliAttribSendAll(agent, count, attributes, values);
}

void CharCliQuestRequest18(u32 questId) {
    if (QuestInLog("CharCliQuestRequest18", questId)) CharMsgSend18(questId);
}

void CharCliQuestRequest19(u32 questId) {
    if (QuestInLog("CharCliQuestRequest19", questId)) CharMsgSend19(questId);
}

void CharCliClearActiveQuest() {
    // All bits set marks that no quest is active. The windows are told at once, without waiting
    // for an answer from the server.
    CharCliGetContext()->m_activeQuest = 0xFFFFFFFF;
    CharBroadcast(UI_MSG_ACTIVE_QUEST_CLEARED, 0);
    CharMsgSend20();
}

void CharCliSetActiveQuest(u32 questId) {
    CharCliContext* c = CharCliGetContext();
    const CharCliQuest* q = CharFind(c->m_quests, questId);
    if (!q) {
        LogPrintA(2, "CharCliSetActiveQuest (quest %u): quest not in the log", questId);
        return;
    }
    c->m_activeQuest = questId;
    // Infinite coordinates mean the log entry has no marker yet. The request then goes with 1 and
    // no marker is broadcast; with a known marker the windows get it straight away and the request
    // carries 0.
    if (q->markerX == CHAR_INF && q->markerY == CHAR_INF) {
        CharMsgSend22(questId, 1);
        return;
    }
    const CharCliQuestMsg m{q->id, q->markerX, q->markerY, q->markerPlane, q->markerWord, q->mapId, q->flags};
    // The message is a local variable passed by address, so a listener that needs it later must
    // copy it.
    CharBroadcast(UI_MSG_QUEST_MARKER, uptr(&m));
    CharMsgSend22(questId, 0);
}

// ---- Heroes and commands -----------------------------------------------------------------------------

void CharCliCommandMode(u32 agent, u32 mode) {
    ASSERT(mode <= 2);
    CharMsgSend23(agent, mode);
}

void CharCliCommandTarget(u32 agent, u32 targetAgent) {
    CharMsgSend24(agent, targetAgent);
}
void CharCliCommandCancel(u32 agent) {
    CharMsgSend25(agent);
}

void CharCliRequest28(u32 agent, u32 value) {
    ASSERT(value <= 7);
    CharMsgSend28(agent, value);
}

// Sent only in instance type 1. In another type nothing goes out and that type is returned.
u32 CharCliCommandHeroToPoint(u32 agent, const AgPosition& point) {
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    CharMsgSend30(agent, point.x, point.y, point.plane);
    return 0;
}

u32 CharCliCommandHeroesToPoint(const AgPosition& point) {
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    CharMsgSend31(point.x, point.y, point.plane);
    return 0;
}

// Changing the party's heroes needs instance type 0, so a result of 0 means the request went out
// and any other value is the instance type that prevented it.
u32 CharCliAddHero(u32 heroId) {
    ASSERT(heroId >= 1 && heroId <= 37);
    const u32 instance = CharInstanceType();
    if (instance != 0) return instance;
    CharMsgSend34(heroId);
    return 0;
}

u32 CharCliRemoveHero(u32 heroId) {
    // The range reaches one id further than in CharCliAddHero: 38 can be removed but not added.
    ASSERT(heroId >= 1 && heroId <= 38);
    const u32 instance = CharInstanceType();
    if (instance != 0) return instance;
    CharMsgSend35(heroId);
    return 0;
}

// The removal goes out only in instance type 0 and its result is ignored, while message 89 is sent
// in any case. Its second value is 0 here, which CharCliHireHero keeps free by sending its choice
// plus one.
void CharCliDisableHero(u32 heroId) {
    HeroDisable(heroId);
    HeroSetLook(heroId, 0);
    CharCliRemoveHero(heroId);
    CharMsgSend89(heroId, 0);
}

void CharCliHireHero(u32 heroId, u32 choice) {
    u32 items[CPS_VISIBLE_ITEM_WORDS];
    // The hero's look is the first of the visible item words. The call gets the whole array
    // because the size is fixed by CPS_VISIBLE_ITEM_WORDS.
    CompositeGetVisibleItems(nullptr, items);
    HeroSetLook(heroId, items[0]);
    CharCliRemoveHero(heroId);
    // Choice 0 goes out as 1, since 0 is what CharCliDisableHero sends. The heroId must lie in 1
    // to 38, as CharCliRemoveHero asserts.
    CharMsgSend89(heroId, choice + 1);
}

// ---- Plain requests ------------------------------------------------------------------------------------

void CharCliRequest36(u32 value) {
    CharMsgSend36(value);
}
void CharCliRequest37(u32 agent, u32 value) {
    CharMsgSend37(agent, value);
}
void CharCliRequest38(u32 agent, u32 value) {
    CharMsgSend38(agent, value);
}

void CharCliSendCall(u32 kind, u32 id) {
    ASSERT(kind <= 10);
    CharMsgSend39(kind, id);
}

void CharCliRequest40(u32 agent, u32 value) {
    CharMsgSend40(agent, value);
}
void CharCliRequest41(u32 agent, u32 value2, u32 value3) {
    CharMsgSend41(agent, value2, value3);
}

u32 CharCliRequest42(u32 agent, u32 value) {
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    CharCliAgentRecord* r = Present();
    // The agent's position is read for the request: an agent that has left sends nothing.
    if (!r || !AgIsAgentPresent(agent)) return 0;
    // Stopping first empties the waypoint queue, so the character does not walk on to its next
    // point after the request.
    CharCliStopControlled(r);
    CharMsgSend42(agent, value);
    return 0;
}

void CharCliRequest44() {
    if (Alive()) CharMsgSend44();
}

void CharCliRequest45(u32 value) {
    // Asks only that the controlled character exists, so this request also goes out for a dead
    // one, unlike the one above.
    if (Present()) CharMsgSend45(value);
}

void CharCliSendCompassDrawing(u32 value, u32 count, const i16 (*points)[2]) {
    // A longer drawing is cut, not refused: of 20 points the first 16 are sent.
    CharMsgSend47(value, count < COMPASS_POINTS_MAX ? count : COMPASS_POINTS_MAX, points);
}

u32 CharCliRequest48(u32 value) {
    return CharCliRequest48(value, 1);
}

u32 CharCliRequest48(u32 value, u32 value2) {
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    CharMsgSend48(value, value2);
    return 0;
}

void CharCliDropBundle() {
    const CharCliAgentRecord* r = Present();
    // Sends nothing when slot 0 holds no bundle. The record keeps its held item here; it changes
    // when CharCliSetHeldItem is called.
    if (r && CharCliGetAgentBundle(r->agentId)) CharMsgSend50();
}

void CharCliRequest51(u32 value) {
    CharMsgSend51(value);
}
void CharCliRequest52(u32 value) {
    CharMsgSend52(value);
}
void CharCliRequest53(u32 agent, u32 value) {
    CharMsgSend53(agent, value);
}
void CharCliRequest54(u32 value) {
    CharMsgSend54(value);
}

void CharCliRequest55(u32 agent) {
    // The stop happens on the local agent before the message is sent, and CharCliStopControlled
    // also tells the windows through its broadcast. A dead or absent character is neither stopped
    // nor reported.
    if (AliveAndStopped()) CharMsgSend55(agent);
}

// ---- Guild vendors ---------------------------------------------------------------------------------------

void CharCliGuildService(u32 value1, u32 value2, u32 count, const u32* elements) {
    // Too many elements refuse the whole request, since dropping some would send a different order
    // from the one the window asked for.
    if (count > GUILD_ELEMENTS_MAX) {
        LogPrintA(1, "CharCliGuildService (count %u): more than %u elements", count, GUILD_ELEMENTS_MAX);
        return;
    }
    if (Alive()) CharMsgSend56(value1, value2, count, elements);
}

void CharCliGuildFaction(u32 value1, u32 value2, u32 value3) {
    if (Alive()) CharMsgSend57(value1, value2, value3);
}

void CharCliGuildRegister(u32 value1, const char16_t* name, const char16_t* tag) {
    if (Alive()) CharMsgSend58(value1, name, tag);
}

void CharCliGuildCape(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7,
                      u32 value8) {
    if (Alive()) CharMsgSend60(value1, value2, value3, value4, value5, value6, value7, value8);
}

// ---- Core actions
// --------------------------------------------------------------------------------------------

void CharCliRequest61(u32 agent, u32 value) {
    if (AliveAndStopped()) CharMsgSend61(agent, value);
}

void CharCliRequest63(u32 value) {
    if (Alive()) CharMsgSend63(value);
}

void CharCliRequest64(u32 value) {
    if (Alive()) CharMsgSend64(value);
}

void CharCliRequest67(u32 agent, u32 value) {
    if (AliveAndStopped()) CharMsgSend67(agent, value);
}

void CharCliRequest69(u32 agent, u32 value) {
    // Goes out without any condition, even while there is no controlled character.
    CharMsgSend69(agent, value);
}
void CharCliRequest70(u32 agent) {
    CharMsgSend70(agent);
}
void CharCliRequest71(u32 value) {
    CharMsgSend71(value);
}
void CharCliRequest72(u32 value) {
    CharMsgSend72(value);
}

void CharCliRequest77(u32 agent) {
    if (AliveAndStopped()) CharMsgSend77(agent);
}

// ---- Movement
// --------------------------------------------------------------------------------------------------

void CharCliWalk(const f32* direction2, i32 xSign, f32 speed, i32 ySign, u32 send) {
    CharCliAgentRecord* r = Alive();
    if (!r) return;
    // Read before the move starts, so the message below tells the server where this walk began.
    const AgPosition pos = AgGetAgentPosition(r->agentId);
    CharCliWalkInput walk{};
    std::memcpy(walk.position, &pos, sizeof walk.position);
    // The speed shortens the direction, and WalkFactor multiplies by that length: straight ahead
    // at speed 0.5 gives a factor of 0.51. Its floor of 0.33 still applies to very small speeds.
    walk.direction[0] = direction2[0] * speed;
    walk.direction[1] = direction2[1] * speed;
    walk.walkMode = WalkCode(xSign, ySign);
    // A refused local move stops the character here, but the message is still sent when asked for,
    // with the position taken at the start.
    if (!CharCliMoveDirection(r, walk)) AfterRefusedMove(r);
    if (send) CharMsgSend65(pos.x, pos.y, pos.plane, walk.direction[0], walk.direction[1], walk.walkMode);
}

void CharCliGoToPoint(const AgPosition& point) {
    if (!InsideMap(point)) return;
    CharCliAgentRecord* r = Alive();
    if (!r) return;
    f32 point4[4];
    // The fourth word is set to 0 whatever the caller's point held. The position is then copied
    // byte for byte, because CharCliMoveToPoint takes four raw words and reads them back as an
    // AgPosition; converting the plane to a float would change its bits.
    const AgPosition target{point.x, point.y, point.plane, 0};
    std::memcpy(point4, &target, sizeof point4);
    // The local move starts first and the server is told in either case. A refusal only stops the
    // local character and, if it stands off the path data, puts the local agents back.
    if (!CharCliMoveToPoint(r, point4)) AfterRefusedMove(r);
    CharMsgSend66(point.x, point.y, point.plane);
}

void CharCliSendGoToPoint(const AgPosition& point) {
    // Asks the server alone; the local agent is not moved, unlike in CharCliGoToPoint.
    if (InsideMap(point) && Alive()) CharMsgSend76(point.x, point.y, point.plane);
}

void CharCliReportPosition() {
    CharCliAgentRecord* r = Alive();
    if (!r) return;
    const AgPosition pos = AgGetAgentPosition(r->agentId);
    // A reference into the context, so the assignment below also updates what the next call
    // compares with. Starting a move resets it through CharNoPosition.
    CharCliPosition& last = CharCliGetContext()->m_lastPos;
    // Each axis is compared on its own with the last reported position, not the last one seen, so
    // slow drift adds up until it is sent. From (10, 10), a stand at (10.9, 10.9) on the same
    // plane sends nothing, while x = 11 does.
    if (std::fabs(pos.x - last.x) < 1.0f && std::fabs(pos.y - last.y) < 1.0f && pos.plane == last.plane)
        return;
    last = {pos.x, pos.y, pos.plane, pos.fourth};
    CharCliStopAgent(r);
    CharMsgSend75(pos.x, pos.y, pos.plane);
}

void CharCliTurn(f32 input) {
    ASSERT(input >= -1.0f && input <= 1.0f);
    // A dead character is filtered out here, so its input is dropped without reaching the record.
    if (CharCliAgentRecord* r = Alive()) CharCliTurnInput(r, input);
}

void CharCliFaceDirection(const f32* direction2) {
    if (CharCliAgentRecord* r = Alive()) CharCliSetFacing(r, direction2);
}

void CharCliControlledAutoFacing(bool on) {
    // Works for a dead character too: the setting is stored, and CharCliSetPoolFlags schedules the
    // facing update when the character comes back to life.
    if (CharCliAgentRecord* r = Present()) CharCliSetAutoFacing(r, on);
}

// ---- Vendors
// ----------------------------------------------------------------------------------------------------

void CharCliVendorTransaction(u32 kind, u32 value1, u32 count1, const u32* items1, const u32* quantities1,
                              u32 value2, u32 count2, const u32* items2, const u32* quantities2) {
    // Comes before everything else because the byte arrays below hold exactly VENDOR_ITEMS_MAX
    // entries. An oversized order is refused whole and logged.
    if (!VendorSideFits(count1, quantities1) || !VendorSideFits(count2, quantities2)) {
        LogPrintA(1, "CharCliVendorTransaction (counts %u, %u): more than %u items or a quantity above %u",
                  count1, count2, VENDOR_ITEMS_MAX, VENDOR_QUANTITY_MAX);
        return;
    }
    if (!Alive()) return;
    // Items that go whole need no quantities: the shorter message carries them.
    if (WholeQuantities(count1, items1, quantities1) && WholeQuantities(count2, items2, quantities2)) {
        CharMsgSend78(kind, value1, count1, items1, nullptr, value2, count2, items2, nullptr);
        return;
    }
    // Reached when at least one side goes in part. Then both sides send the quantities they were
    // given, even a side that is whole: 5 of a stack of 5 against 3 of a stack of 10 sends both
    // lists. A side without a list stays null, and its array is left unfilled and unread here.
    u8 bytes1[VENDOR_ITEMS_MAX], bytes2[VENDOR_ITEMS_MAX];
    if (quantities1) QuantityBytes(count1, quantities1, bytes1);
    if (quantities2) QuantityBytes(count2, quantities2, bytes2);
    CharMsgSend78(kind, value1, count1, items1, quantities1 ? bytes1 : nullptr, value2, count2, items2,
                  quantities2 ? bytes2 : nullptr);
}

void CharCliRequest79(u32 value) {
    if (Alive()) CharMsgSend79(value);
}

void CharCliTradeVendor(u32 value1, u32 flag, u32 value3, u32 count4, const u32* items4, u32 value5,
                        u32 count6, const u32* items6) {
    // Checked before the character's state, so an oversized list is logged even when no living
    // character could have sent it.
    if (count4 > VENDOR_ITEMS_MAX || count6 > VENDOR_ITEMS_MAX) {
        LogPrintA(1, "CharCliTradeVendor (counts %u, %u): more than %u items", count4, count6,
                  VENDOR_ITEMS_MAX);
        return;
    }
    if (Alive()) CharMsgSend80(value1, flag, value3, count4, items4, value5, count6, items6);
}

void CharCliAccountNameVendor(u32 value, const char16_t* text) {
    if (Alive()) CharMsgSend82(value, text);
}

// ---- Item windows, dialogs, titles and the rest
// -------------------------------------------------------------------

void CharCliRequest83(u32 value1, u32 value2, u32 value3) {
    CharMsgSend83(value1, value2, value3);
}
void CharCliRequest84(u32 value1, u32 value2, u32 value3, u32 value4) {
    CharMsgSend84(value1, value2, value3, value4);
}

void CharCliRequest85(u32 agent, u32 value) {
    // From a living character only, and the local walk ends before the request is sent.
    if (AliveAndStopped()) CharMsgSend85(agent, value);
}

void CharCliRequest86(u32 agent, u32 value) {
    if (AliveAndStopped()) CharMsgSend86(agent, value);
}

void CharCliRequest87(u32 value) {
    if (Alive()) CharMsgSend87(value);
}

void CharCliRequest88(u32 value) {
    // This and the plain requests after it depend on no state of the character, so they also work
    // while it is dead or absent.
    CharMsgSend88(value);
}
void CharCliRequest90(u32 value1, u32 value2) {
    CharMsgSend90(value1, value2);
}
void CharCliRequest91(u32 value) {
    CharMsgSend91(value);
}
void CharCliRequest92() {
    CharMsgSend92();
}
void CharCliRequest93() {
    CharMsgSend93();
}
void CharCliRequest94(u32 value) {
    CharMsgSend94(value);
}
void CharCliRequest99(u32 value1, u32 value2) {
    CharMsgSend99(value1, value2);
}

void CharCliVote(const char16_t* name, u32 choice) {
    // Choices run from 0 to 5; the name is passed on unchecked.
    ASSERT(choice <= 5);
    CharMsgSend101(name, choice);
}
