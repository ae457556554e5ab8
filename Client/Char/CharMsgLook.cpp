// Agent looks, equipment and what the agent views show of an agent: the module keeps the look
// records, pool sets and agent records that its queries read and forwards every visible consequence
// to the views. What breaks a rule of a message is refused before anything changes.
#include <cmath>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"
#include "Text/ConstWorld.h"

namespace {

// Matched against the type byte that ItemType reads from the item info.
constexpr u32 ITEM_TYPE_BUNDLE = 6;
// Stands for "no aura": CostumeAura returns it for every lookup that fails, and SetEquipment then
// skips the aura calls.
constexpr u32 AURA_NONE = 44;
constexpr u32 GADGET_AGENT_TYPE = 2;
constexpr u32 SOUND_FLAGS = 4;
// Added to a nonzero NPC index in message 175, so index 5 is stored as 0x20000005, while index 0
// stays 0 and means no override.
constexpr u32 NPC_REF_BASE = 0x20000000;
constexpr f32 FACE_TURN_RATE = 2.0943952f;  // a third of a turn per second
// Bounds the angle check in CharCliFaceAgent. The bounds are inclusive because atan2 can return
// either end.
constexpr f32 PI = 3.14159265f;
// The views keep 64 mannequin slots, each dressed with at most five items.
constexpr u32 MANNEQUIN_MAX_SLOT = 63;
constexpr u32 MANNEQUIN_MAX_ITEMS = 5;

// Hands back the result of MsgRefuse so that a handler can refuse and leave in one statement. Call
// it before the first state change, or a refused message would be half applied.
i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// The table is dereferenced without a test, so it must be set before the first message is handled.
// Single entries in it may still be empty, which is why they are called through View or tested
// first.
const CharServices& Svc() { return *CharGetServices(); }

// Calls a view entry when start-up filled it.
template <class F, class... A>
void View(F entry, A... args) {
    // An empty entry is skipped silently and the caller is not told. State the module must keep
    // therefore has to be written outside this call.
    if (entry) entry(args...);
}

// A missing lookup entry counts as having no view, just like a lookup that returns 0.
bool HasView(u32 agent) { return Svc().AvGetCharView && Svc().AvGetCharView(agent) != 0; }

// Adds initialised pool sets until the index exists: with 3 sets, agent 5 adds sets 3, 4 and 5.
// The id decides how far the array grows, so callers must first check it against AG_ID_LIMIT.
CharCliPoolSet& PoolGrow(CharCliContext* c, u32 agent) {
    Array<CharCliPoolSet>& pools = c->m_agentPools;
    for (u32 n = pools.Count(); n <= agent; ++n) CharCliPoolSetInit(&pools.Add());
    return pools[agent];
}

// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0. Message fields are
// 32-bit words, so floats travel through them in this form.
f32 AsFloat(u32 bits) {
    f32 v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The inverse of AsFloat, for handing a float constant to a view entry that takes its floats as
// raw words.
u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// ---- Equipment -----------------------------------------------------------------------------------

u32 ItemType(u32 item) {
    // Item 0, a missing lookup entry and an unknown item all give type 0. That differs from
    // ITEM_TYPE_BUNDLE, so none of them is announced as a bundle.
    const u8* info = item && Svc().ItemCliGetItemInfo ? Svc().ItemCliGetItemInfo(item) : nullptr;
    return info ? info[4] : 0;
}

// The aura of a costume item in slot 7 or 8, or AURA_NONE. The costume tables are per profession:
// an agent without one of the ten has none.
u32 CostumeAura(u32 agent, u32 slot, u32 item) {
    const u8* info = item && Svc().ItemCliGetItemInfo ? Svc().ItemCliGetItemInfo(item) : nullptr;
    if (!info) return AURA_NONE;
    const u32 primary = CharCliProfessionPrimary(agent);
    // The tables are indexed from 0, so professions 1 to 10 become 0 to 9. Without this check
    // profession 0 would wrap to a huge unsigned index.
    if (primary < 1 || primary > 10) return AURA_NONE;
    u32 fileId;
    // The file id is in the first four bytes of the info, ahead of the type byte. The copy avoids
    // reading a word through a byte pointer that may not be aligned.
    std::memcpy(&fileId, info, 4);
    if (slot == 7) {
        const u32 costume = ConstCostumeFind(fileId, primary - 1);
        return costume ? ConstCostumeGetValue(costume) : AURA_NONE;
    }
    // Reached for slot 8, which has its own lookup and value functions. SetEquipment asks for
    // auras from slot 7 up, and its callers stop at 8.
    const u32 entry = ConstCostumeFindSecond(fileId, primary - 1);
    return entry ? ConstCostumeGetValue2(entry) : AURA_NONE;
}

// Stores the item, then announces bundle changes, switches costume auras and updates the view, in
// that order. The slot must be 0 to 8 because it indexes both the held items and the view slot
// table. An agent without a record is skipped.
void SetEquipment(u32 agent, u32 slot, u32 item) {
    CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return;
    // Both old items are read before the store below replaces them, since the bundle and aura
    // steps compare against them.
    const u32 oldHeld = r->heldItems[0], old = r->heldItems[slot];
    CharCliSetHeldItem(r, slot, item);
    if (slot == 0 && item != oldHeld) {
        // Changing from one bundle to another sends only the taken message. Changing from a bundle
        // to another item or to an empty hand sends the dropped message, and a repeat of the same
        // item sends neither.
        if (item && ItemType(item) == ITEM_TYPE_BUNDLE) {
            // The payload lives on this stack frame, so listeners must read it during the
            // broadcast and not keep the pointer.
            const u32 arg[2] = {agent, item};
            CharBroadcast(UI_MSG_BUNDLE_TAKEN, uptr(arg));
        } else if (oldHeld && ItemType(oldHeld) == ITEM_TYPE_BUNDLE) {
            const u32 arg[1] = {agent};
            CharBroadcast(UI_MSG_BUNDLE_DROPPED, uptr(arg));
        }
    }
    const u32 viewSlot = CHAR_EQUIP_VIEW_SLOT[slot];
    if (slot >= 7) {
        // The old aura is switched off before the new one goes on. If the order were reversed,
        // sending the same costume again would leave its aura off. This step also runs for an
        // agent without a view.
        const u32 oldAura = old ? CostumeAura(agent, slot, old) : AURA_NONE;
        if (oldAura != AURA_NONE) View(Svc().AvCharSetAura, agent, oldAura, 0u);
        const u32 aura = item ? CostumeAura(agent, slot, item) : AURA_NONE;
        if (aura != AURA_NONE) {
            // Only an aura of the aura table names a model file to load ahead.
            if (const ConstAura* a = ConstAuraFind(aura); a && a->fileId && Svc().ModelPreload) {
                char16_t name[FILE_ID_NAME_CHARS];
                FileIdToName(a->fileId, name);
                Svc().ModelPreload(name);
            }
            View(Svc().AvCharSetAura, agent, aura, 1u);
        }
    }
    // These two entries need an existing view: an agent without one has nothing to show.
    if (!HasView(agent)) return;
    if (item)
        View(Svc().AvCharSetEquipment, agent, viewSlot, item);
    else
        View(Svc().AvCharClearEquipment, agent, viewSlot);
}

// ---- Agent values ------------------------------------------------------------------------------------

// Kinds whose view entry takes no agent 0, by form (160/161, 163/164).
bool ValueNeedsAgent(u32 kind) { return kind == 32 || kind == 41 || kind == 42 || kind == 65 || kind == 66; }
// Covers the same kinds as Value2IsFloat except 61 to 63, which may carry agent 0.
bool Value2NeedsAgent(u32 kind) {
    return (kind >= 16 && kind <= 18) || kind == 33 || kind == 34 || kind == 43 || kind == 44 ||
           (kind >= 52 && kind <= 53) || kind == 55 || kind == 56;
}

// Kinds whose value is a float that the pools and the views compute with.
bool Value2IsFloat(u32 kind) {
    return (kind >= 16 && kind <= 18) || kind == 33 || kind == 34 || kind == 43 || kind == 44 ||
           (kind >= 52 && kind <= 53) || kind == 55 || kind == 56 || (kind >= 61 && kind <= 63);
}

// The parameters gathered by kinds 23 to 27 belong to a single kind 22 or 28. Clearing them after
// use keeps them out of the next one.
void ClearHitParams(CharCliContext* c) {
    for (u32& p : c->m_hitParams) p = 0;
}

// Serves messages 160 and 161. Refusals come first, then the pools and the agent record, and the
// views last. Flag bit 2 of the context turns off the view part only, so the stored state stays
// current.
i32 OnAgentValue(CharCliContext* c, u32 code, u32 kind, u32 agent, u32 agent2, u32 value) {
    const CharServices& s = Svc();
    const bool views = !(c->m_flags & 2);
    if (agent >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
    // For these kinds agent2 is no agent but the index into the five look parts or dyes. It is
    // checked only with views on because those arrays are written only then.
    if (views && (kind == 14 || kind == 15) && agent2 > 4) return Refuse(code, "part or dye index above 4");
    if (views && agent == 0 && ValueNeedsAgent(kind)) return Refuse(code, "agent 0 for a view that needs one");

    // The pools are updated even for an agent without a record, which is why the record is tested
    // separately below.
    CharCliPoolSetMaxima(&PoolGrow(c, agent), kind, value);
    CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (r) CharCliAgentValueEvent(r, kind, agent2, value);
    // An agent2 of 0 means there is nobody to face, as in message 160, which has no second agent.
    if ((kind == 4 || kind == 50 || kind == 60) && r && agent2) CharCliFaceAgent(r, agent2);
    // Held until OnAgentValue2 passes it along with kinds 16 to 18, 55 or 56 and resets it to 0.
    // It is stored ahead of the view gate, so it is kept with views off too.
    if (kind == 10) c->m_pendingValue = value;
    if (kind == 64) c->m_markedAgent = agent;
    if (!views) return 1;

    u32* p = c->m_hitParams;
    switch (kind) {
        case 0:
            // The look is written before the refresh, so a view that queries it while refreshing
            // gets the new value.
            CharLookGrow(c, agent).composite = value;
            View(s.AvCharRefreshModel, agent);
            break;
        case 1: View(s.AvCharQueueEvent, agent, 0u); break;
        case 2: View(s.AvCharQueueEvent, agent, 1u); break;
        case 3: View(s.AvCharQueueEvent, agent, 2u); break;
        case 4: View(s.AvCharOnKind4, agent, agent2, 0u); break;
        case 6: View(s.AvCharSetAura, agent, value, 1u); break;
        case 7: View(s.AvCharSetAura, agent, value, 0u); break;
        case 9: View(s.AvCharOnKind9, agent); break;
        case 11: View(s.AvCharOnKind11, agent, value); break;
        case 12: View(s.AvCharOnKind12, agent); break;
        case 13: View(s.AvCharQueueEvent, agent, 15u); break;
        case 14:
            CharLookGrow(c, agent).parts[agent2] = value;
            View(s.AvCharRefreshModel, agent);
            break;
        case 15:
            CharLookGrow(c, agent).dyes[agent2] = value;
            View(s.AvCharRefreshModel, agent);
            break;
        case 19: View(s.AvCharOnKind19, agent); break;
        case 20: View(s.AvCharOnKind20, agent, agent2, value); break;
        case 21: View(s.AvCharOnKind20, agent, agent, value); break;
        // Kind 21 is kind 20 with the agent standing in as its own second agent.
        case 22:
            // The first nonzero parameter in the order 3, 4, 2 picks the entry, and the others are
            // dropped. If kind 23 sent 1 and kind 26 sent 7, kind 22 calls the first entry with 7
            // and the 1 is lost. With all three at zero, parameters 1 and 0 go to the plain entry.
            if (p[3])
                View(s.AvCharOnKind22A, agent, value, p[3]);
            else if (p[4])
                View(s.AvCharOnKind22B, agent, value, p[4]);
            else if (p[2])
                View(s.AvCharOnKind22C, agent, value, p[2]);
            else
                View(s.AvCharOnKind22, agent, value, p[1], p[0]);
            ClearHitParams(c);
            break;
        case 23:
        case 24:
        case 25:
        case 26:
        // Stored until kind 22 or 28 uses it: kind 23 fills index 0 and kind 27 fills index 4.
        case 27: p[kind - 23] = value; break;
        case 28:
            // Uses the plain entry whatever parameters 2 to 4 hold, and sets bit 0x10 in parameter
            // 0 to mark the difference from kind 22.
            View(s.AvCharOnKind22, agent, value, p[1], p[0] | 0x10u);
            ClearHitParams(c);
            break;
        case 29: View(s.AvCharOnKind29, agent, value); break;
        case 30: View(s.AvCharOnKind30, agent, value); break;
        case 31: View(s.AvCharOnKind31, agent, value); break;
        case 32:
            // These two calls equal kind 44 with value 0 and kind 34 with value 1.0 in
            // OnAgentValue2. The value of the message itself is not used.
            View(s.AvCharOnKind43, agent, 1u, 0u);
            View(s.AvCharOnKind33, agent, 1u, Bits(1.0f));
            break;
        // Always passes 0.4 and ignores the value of the message. Kind 63 in OnAgentValue2 reaches
        // the same entry with a value of its own.
        case 35: View(s.AvCharOnKind63, agent, Bits(0.4f)); break;
        case 36:
            CharLookGrow(c, agent).levelOverride = value;
            View(s.AvCharOnKind36, agent, value);
            break;
        case 37:
            CharLookGrow(c, agent).levelOverride = value;
            // This is what sets kind 37 apart from kind 36: the hero data gets the new level as
            // well as the look.
            HeroSetLevel(agent, value);
            View(s.AvCharOnKind37, agent, value);
            break;
        case 38: View(s.AvCharOnKind38, agent, agent2, value); break;
        case 39: View(s.AvCharOnKind39, agent, value); break;
        case 41:
        case 42: View(s.AvCharOnKind41, agent, kind - 41, value); break;
        case 46: View(s.AvCharQueueEvent, agent, 17u); break;
        case 47: View(s.AvCharQueueEvent, agent, 18u); break;
        case 48: {
            const u32 arg[2] = {agent, value};
            CharBroadcast(UI_MSG_AGENT_VALUE, uptr(arg));
            break;
        }
        case 49: View(s.AvCharQueueEvent, agent, 19u); break;
        case 50: View(s.AvCharOnKind50, agent, agent2, value); break;
        case 54: View(s.AvCharOnKind54, agent, 0u, value); break;
        case 58: View(s.AvCharQueueEvent, agent, 22u); break;
        case 59: View(s.AvCharQueueEvent, agent, 23u); break;
        case 60: View(s.AvCharOnKind60, agent, agent2, value); break;
        case 65: View(s.AvCharOnKind65, agent, value); break;
        case 66: View(s.AvCharOnKind66, agent, value); break;
        // A kind without a view call is still accepted, and the pool and record updates above have
        // already been made for it.
        default: break;
    }
    return 1;
}

// Serves messages 163 and 164, whose value word holds float bits for the kinds in Value2IsFloat.
// The finite check applies even with views off because the pools compute with the number.
i32 OnAgentValue2(CharCliContext* c, u32 code, u32 kind, u32 agent, u32 agent2, u32 value) {
    const CharServices& s = Svc();
    const bool views = !(c->m_flags & 2);
    if (agent >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
    if (views && agent == 0 && Value2NeedsAgent(kind)) return Refuse(code, "agent 0 for a view that needs one");
    // A value without a number would spread through the pools and the health bars.
    if (Value2IsFloat(kind) && !std::isfinite(AsFloat(value))) return Refuse(code, "value not finite");
    // Damage lowers health: a positive amount is no damage the view can show.
    if (views && (kind == 16 || kind == 17) && AsFloat(value) > 0)
        return Refuse(code, "damage amount above 0");

    // The pools take the number as a float, while the record below gets the raw word.
    CharCliPoolSetChange(&PoolGrow(c, agent), kind, AsFloat(value));
    if (CharCliAgentRecord* r = CharCliRecordOf(agent)) CharCliAgentValueEvent2(r, kind, value);
    if (!views) return 1;

    switch (kind) {
        case 16:
        case 17:
        case 18:
            // The value left by kind 10 is used once: 50 followed by two kind 16 messages reaches
            // the view as 50, then 0. The last argument is 0, 1 or 2 for kinds 16, 17 and 18.
            View(s.AvCharOnKind16, agent, agent2, value, c->m_pendingValue, kind - 16);
            c->m_pendingValue = 0;
            break;
        case 33:
        case 34: View(s.AvCharOnKind33, agent, kind - 33, value); break;
        case 43:
        case 44: View(s.AvCharOnKind43, agent, kind - 43, value); break;
        case 52:
        // Shares its entry with kinds 55 and 56, but passes 0 for the pending value and leaves the
        // stored one for a later message.
        case 53: View(s.AvCharOnKind52, agent, agent2, 0u, value, 0u, kind - 52); break;
        case 55:
        case 56:
            View(s.AvCharOnKind52, agent, agent2, 1u, value, c->m_pendingValue, kind - 55);
            c->m_pendingValue = 0;
            break;
        case 61: View(s.AvCharOnKind61, agent, value); break;
        case 62: View(s.AvCharOnKind62, agent, 0u, value); break;
        case 63: View(s.AvCharOnKind63, agent, value); break;
        default: break;
    }
    return 1;
}

// Handles 241 and 242, which differ only in the view entry they call. Unlike the agent value
// handlers, it does not look at the context flag that turns views off.
i32 OnPoolFlags(CharCliContext* c, u32 code, u32 agent, u32 value) {
    if (agent >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
    if (agent == 0) return Refuse(code, "agent 0 for a view that needs one");
    CharCliPoolSetFlags(&PoolGrow(c, agent), value);
    View(code == 241 ? Svc().AvCharOnValue241 : Svc().AvCharOnValue242, agent, value);
    if (CharCliAgentRecord* r = CharCliRecordOf(agent)) CharCliSetPoolFlags(r, value);
    return 1;
}

// A v2 field takes two words, so x names the first of them and callers pass x + 2 as the plane.
AgPosition PositionAt(const MsgFields& f, u32 x, u32 plane) { return {f.Float(x), f.Float(x + 1), f[plane], 0}; }

}  // namespace

void CharCliFaceAgent(CharCliAgentRecord* r, u32 other) {
    ASSERT(r);
    // A missing target or a record flagged against turning makes this a silent no-op, so callers
    // need not check either one.
    if (!AgIsAgentPresent(other) || (r->stateFlags & CHAR_STATE_NO_TURN)) return;
    // An agent the map has not placed yet has no facing to turn.
    const CAgAgent* self = AgFindAgent(AG_LOCAL, r->agentId);
    if (!self || !self->IsPlaced()) return;
    f32 from[2], to[2];
    AgGetAgentPosition2d(r->agentId, from);
    AgGetAgentPosition2d(other, to);
    // For identical points atan2 gives 0, which would turn the agent towards positive x for no
    // reason.
    if (from[0] == to[0] && from[1] == to[1]) return;
    // The angle is in radians from the positive x axis: a target straight along positive y gives
    // about 1.57. The check that follows is written as a negated range because NaN fails both
    // comparisons.
    const f32 angle = std::atan2(to[1] - from[1], to[0] - from[0]);
    // Positions without a value give no direction to turn to.
    if (!(angle >= -PI && angle <= PI)) return;
    AgTurnAgent(r->agentId, 0, angle, FACE_TURN_RATE);
}

// Word 0 is the code, so the first field is f[1], and a vector takes one word per component. It
// returns 1 for messages it applied and for those it dropped on purpose; broken rules go through
// Refuse.
i32 CharMsgOnLook(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    const CharServices& s = Svc();
    switch (code) {
        case 54: {
            // The view divides by both.
            const f32 duration = AsFloat(f[2]), speed = AsFloat(f[3]);
            if (!std::isfinite(duration) || duration == 0)
                return Refuse(code, "attack duration 0 or not finite");
            if (!std::isfinite(speed) || speed == 0) return Refuse(code, "attack speed 0 or not finite");
            // The message is well formed and only has nothing to act on, so it is logged and
            // accepted, not refused.
            if (!HasView(f[1])) {
                LogPrintA(1, "Character value 54 for agent %u without a view dropped", f[1]);
                return 1;
            }
            View(s.AvCharSetValue54, f[1], f[2], f[3]);
            return 1;
        }
        case 72: View(s.AvCharSetValue72, f[1], f[2]); return 1;
        case 92: {
            const u32 controlled = CharCliGetControlledAgentId();
            // A controlled id of 0 means no controlled agent. Without that test a message for
            // agent 0 would match it.
            if (controlled && f[1] == controlled) View(s.AvCharOnValue92, f[2], f[3]);
            return 1;
        }
        case 109:
        case 110:
        case 111: {
            const u32 agent = f[1];
            if (code == 111) {
                if (f[2] > 8) return Refuse(code, "equipment slot above 8");
                SetEquipment(agent, f[2], f[3]);
                return 1;
            }
            // Message 109 carries slots 0 and 1 and message 110 slots 0 to 8, so the last item of
            // 110 is read from f[10].
            const u32 slots = code == 109 ? 2 : 9;
            for (u32 slot = 0; slot < slots; ++slot) SetEquipment(agent, slot, f[2 + slot]);
            return 1;
        }
        case 135: {
            if (f[1] > MANNEQUIN_MAX_SLOT) return Refuse(code, "mannequin slot above 63");
            if (f[3] > MANNEQUIN_MAX_ITEMS) return Refuse(code, "mannequin item count above 5");
            u32 d[5];
            u16 e[5];
            u8 g[5];
            // All five entries are copied whatever the count in f[3] says, as the layout always
            // carries them: words 4 to 8, 9 to 13 and 14 to 18. The view gets the count and can
            // tell which are in use.
            for (u32 i = 0; i < 5; ++i) {
                d[i] = f[4 + i];
                e[i] = u16(f[9 + i]);
                g[i] = u8(f[14 + i]);
            }
            View(s.AvShadowOnValue135, f[1], f[2], f[3], static_cast<const u32*>(d), static_cast<const u16*>(e),
                 static_cast<const u8*>(g));
            return 1;
        }
        case 136: View(s.AvOnValue136, f[1]); return 1;
        case 137: {
            if (f[1] > MANNEQUIN_MAX_SLOT) return Refuse(code, "mannequin slot above 63");
            // Words 2 to 4 are the v3 and words 5 and 6 the v2, so one loop checks both before
            // either is passed on.
            for (u32 i = 2; i < 7; ++i)
                if (!std::isfinite(AsFloat(f[i]))) return Refuse(code, "mannequin place not finite");
            const u32 p[3] = {f[2], f[3], f[4]}, q[2] = {f[5], f[6]};
            View(s.AvShadowOnValue137, f[1], static_cast<const u32*>(p), static_cast<const u32*>(q));
            return 1;
        }
        case 158: {
            const u32 agent = f[1];
            if (agent >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
            if (agent == 0) return Refuse(code, "agent 0 for a view that needs one");
            if (!std::isfinite(AsFloat(f[2])) || !std::isfinite(AsFloat(f[3])))
                return Refuse(code, "pool level not finite");
            // The pools take the levels as floats, while the view gets the same two words as raw
            // bits.
            CharCliPoolSetLevels(&PoolGrow(c, agent), AsFloat(f[2]), AsFloat(f[3]));
            View(s.AvCharOnValue158, agent, 0u, f[2], f[3]);
            return 1;
        }
        // This form has no second agent, so 0 is passed: no facing takes place, and kinds 14 and
        // 15 write index 0.
        case 160: return OnAgentValue(c, code, f[1], f[2], 0, f[3]);
        case 161: return OnAgentValue(c, code, f[1], f[2], f[3], f[4]);
        case 162: {
            // Words 1 and 2 hold the point and word 3 the plane. The view gets a pointer to this
            // local, which is valid only during the call.
            const AgPosition at = PositionAt(f, 1, 3);
            View(s.AvCharOnValue162, &at, f[4], f[5], f[6], f[7]);
            return 1;
        }
        case 163: return OnAgentValue2(c, code, f[1], f[2], 0, f[3]);
        case 164: return OnAgentValue2(c, code, f[1], f[2], f[3], f[4]);
        case 165: {
            u32 type = 0;
            void* record = nullptr;
            // The type decides between the character and the gadget entry, so an unknown agent is
            // refused. A known agent of another type is accepted without a view call.
            if (!AgGetAgentTypeData(f[1], &type, &record)) return Refuse(code, "agent unknown to the server view");
            const AgPosition at = PositionAt(f, 2, 4);
            if (type == CHAR_AGENT_TYPE) View(s.AvCharOnValue165, f[1], &at, f[5], f[6], f[7]);
            if (type == GADGET_AGENT_TYPE) View(s.AvGadgetOnValue165, f[1], &at, f[5], f[6], f[7]);
            return 1;
        }
        case 167:
            if (f[1] == 0) return Refuse(code, "agent 0 for a view that needs one");
            View(s.AvCharSetValues167, f[1], f[2], f[3]);
            return 1;
        case 168: {
            u32 type = 0;
            void* record = nullptr;
            // Unlike in message 165, a failed lookup is not refused here. The type starts at 0 so
            // that the comparisons below have a defined value.
            AgGetAgentTypeData(f[1], &type, &record);
            if (type == CHAR_AGENT_TYPE) View(s.AvCharOnValue168, f[1], f[2], f[3]);
            if (type == GADGET_AGENT_TYPE) View(s.AvGadgetOnValue168, f[1], f[2], f[3]);
            return 1;
        }
        case 170: {
            const u32 file = f[2];
            // Ids past the last 4-character name have no file to play.
            if (!FileIdHasName(file)) {
                LogPrintA(1, "Agent sound %u without a file name dropped", file);
                return 1;
            }
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(file, name);
            View(s.AvPlayAgentSound, f[1], static_cast<const char16_t*>(name), SOUND_FLAGS);
            return 1;
        }
        case 173:
            // Observing takes place whatever the select byte says; the byte only decides whether
            // the view selection follows.
            CharCliObserveAgent(f[1]);
            if (f[2]) View(s.AvSetSelectedAgent, f[1]);
            return 1;
        case 174:
            CharCliObserveMarker(f[1]);
            // A marker is not an agent, so the selection is set to agent 0.
            View(s.AvSetSelectedAgent, 0u);
            return 1;
        case 175: {
            const u32 agent = f[1], ref = f[2];
            CharCliAgentRecord* r = CharCliRecordOf(agent);
            if (!r) return Refuse(code, "agent unknown or not a character");
            if (ref >= CHAR_INDEX_LIMIT) return Refuse(code, "NPC index above the cap");
            // Stored ahead of the view check, so an agent without a view keeps its override in the
            // record.
            r->overrideRef = ref ? ref + NPC_REF_BASE : 0;
            if (!HasView(agent)) return 1;
            if (ref)
                View(s.AvCharSetOwnerRef, agent, ref + NPC_REF_BASE);
            else
                View(s.AvCharClearOwnerRef, agent);
            return 1;
        }
        case 191: {
            const u32 agent = f[1];
            // Agent 0 is accepted without effect. It also must not reach the comparison below,
            // where it would equal a controlled id of 0.
            if (!agent) return 1;
            View(s.AvCharRefreshAppearance, agent);
            // The payload is the agent id itself and not a pointer to an argument array as in the
            // other broadcasts here.
            if (agent == CharCliGetControlledAgentId()) CharBroadcast(UI_MSG_CONTROLLED_APPEARANCE, agent);
            return 1;
        }
        case 241:
        case 242: return OnPoolFlags(c, code, f[1], f[2]);
        default: return 1;
    }
}
