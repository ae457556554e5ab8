// The gadget messages: gadget types, texts, the dialog text accumulator, the gadgets' views and the
// map props. What breaks a rule of the message is refused before anything changes.
#include <cstring>
#include <iterator>

#include "Client/Char/CharCliApi.h"
#include "Client/Gadget/GdCliInternal.h"
#include "Client/Gadget/GdMsgLayouts.h"
#include "Client/UiMsgIds.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Msg/MsgApi.h"
#include "Text/ConstColor.h"

namespace {

// Handles the gadget messages 264 to 278, which all enter through OnMessage and are sorted by code
// into types, texts, map props and single gadgets. A handler returns 1 for a message it accepts,
// even when there is nothing to do, and the result of MsgRefuse for one that breaks a rule. Types
// and dialog text are kept in the slot's context, and state flags and names in the agent's record.
// Views and props are reached only through the services, which may be null.
constexpr i32 GAME_PROTOCOL = 0;
constexpr i32 CLIENT_SIDE = 0;
constexpr u32 COLOUR_LAST = 7;
constexpr u32 TEXT_LIMIT = 65536;  // units of the dialog text accumulator

// Sequence name hashes of the models, by the message's index; entry 0 is no sequence.
constexpr u32 kPropSequences[] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0, 0x3176CDA7, 0x31D9039E,
    0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4, 0x3036B0EC, 0x3036B0EC, 0x303419C9,
};

u32 Word(const void* message, u32 index) { return MsgFields(message).Word(index); }

// A string field starting at word `index`, copied out and ended.
void Text(const void* message, u32 index, u32 units, char16_t* out) { MsgFields(message).Text(index, units, out); }

bool Viewed(const GdGadgetRecord* r) { return !(r->typeFlags & GD_TYPE_VIEWLESS); }

// Types may arrive in any order: index 5 in an empty table makes six entries. The reference holds
// only until the table grows again.
GdGadgetType& GrowTypes(GdCliContext* c, u32 index) {
    if (c->types.Count() <= index) c->types.SetCount(index + 1, true);
    return c->types[index];
}

i32 OnType(const void* message, u32 code) {
    const u32 index = Word(message, 1);
    // Tested before the table grows, so a message cannot make it larger than 65536 entries; 65535
    // is the last index accepted.
    if (index >= GD_TYPE_INDEX_LIMIT) return MsgRefuse(code, "gadget type index above its cap");
    GdGadgetType& t = GrowTypes(GdCliGetContext(), index);
    // 265 carries no definition: it only marks the type viewless and leaves the model, scale and
    // name as they were.
    if (code == 265) {
        t.typeFlags = GD_TYPE_VIEWLESS;
        return 1;
    }
    t.modelFileId = Word(message, 2);
    t.typeFlags = Word(message, 3);
    t.scale = u8(Word(message, 4));
    char16_t name[32];
    Text(message, 5, 32, name);
    // An empty name keeps the one the type already has.
    if (name[0]) GdSetName(&t.name, name);
    return 1;
}

i32 OnText(const void* message, u32 code) {
    GdCliContext* c = GdCliGetContext();
    switch (code) {
        case 266: {
            char16_t text[122];
            Text(message, 2, 122, text);
            const GdCliTextMsg msg{0, Word(message, 1), CharGateCoded(text)};
            FrameBroadcast(UI_MSG_GADGET_TEXT, uptr(&msg), 0);
            return 1;
        }
        case 267: {
            char16_t text[122];
            Text(message, 2, 122, text);
            // The 122 units take 61 words, 2 to 62, so the two values after the text are words 63
            // and 64.
            const CharCliNpcInteractMsg msg{Word(message, 1), CharGateCoded(text), Word(message, 63), Word(message, 64)};
            CharCliOnNpcInteract(&msg);
            return 1;
        }
        case 268: {
            char16_t piece[122];
            Text(message, 1, 122, piece);
            // Pieces collect in the context across messages until 269 delivers them as one text.
            if (!CharTextAppend(&c->text, piece, TEXT_LIMIT)) return MsgRefuse(code, "dialog text above its cap");
            return 1;
        }
        default: {  // 269
            // Without any piece before it, 269 still broadcasts, with a null text.
            const CharCliDialogTextMsg msg{0, Word(message, 1), c->text.Count() ? CharGateCoded(c->text.Data()) : nullptr};
            FrameBroadcast(UI_MSG_AGENT_DIALOG_TEXT, uptr(&msg), 0);
            // Freed only after the broadcast, because the message's text may point into it. The
            // next dialog then starts empty.
            c->text.Free();
            return 1;
        }
    }
}

i32 OnProp(const void* message, u32 code) {
    const GdServices* s = GdGetServices();
    const u32 key = Word(message, 1);
    switch (code) {
        case 271: {
            const u32 index = Word(message, 2);
            // The table has 17 entries, so 16 is the last index accepted.
            if (index >= std::size(kPropSequences)) return MsgRefuse(code, "prop sequence index beyond the table");
            const u32 flags = Word(message, 3);
            // Bit 1 of the message becomes 3 and bit 2 becomes 4, so flags 3 give 7. Higher bits
            // are dropped.
            const u32 play = (flags & 1 ? 3 : 0) | (flags & 2 ? 4 : 0);
            if (s->MapPropPlaySequence) s->MapPropPlaySequence(key, kPropSequences[index], play);
            return 1;
        }
        case 272: {
            const u32 colour = Word(message, 2);
            // A colour above 7 is accepted and ignored, not refused.
            if (colour > COLOUR_LAST) return 1;
            if (colour) {
                if (s->MapPropSetTint) s->MapPropSetTint(key, ConstColorGet(colour));
            } else if (s->MapPropResetTint) {
                // Colour 0 takes the tint off, which needs a call for each of the two channels.
                s->MapPropResetTint(key, 1);
                s->MapPropResetTint(key, 2);
            }
            return 1;
        }
        case 273: {
            const u32 team = Word(message, 2);
            // Team 0 passes a null callback, so the prop is left with no team tint to call.
            if (s->MapPropSetTeamSource) s->MapPropSetTeamSource(key, team, team ? &GdCliTeamTint : nullptr);
            return 1;
        }
        default: {  // 274
            const u32 state = Word(message, 2), mask = Word(message, 3);
            // Only layers in the mask change. State 5 with mask 6 skips layer 0, clears layer 1
            // with prop state 1, then sets layer 2 with prop state 2. Layers go in ascending
            // order, so the highest masked one decides the last prop state.
            for (u32 i = 0; i < 32; ++i) {
                const u32 m = 1u << i;
                if (!(mask & m)) continue;
                const u32 set = (state & m) != 0;
                if (s->MapPropSetPathFlag) s->MapPropSetPathFlag(key, i, set);
                if (s->MapPropSetState) s->MapPropSetState(key, set ? 2 : 1);
            }
            return 1;
        }
    }
}

i32 OnGadget(const void* message, u32 code) {
    const GdServices* s = GdGetServices();
    const u32 agent = Word(message, 1);
    GdGadgetRecord* r = GdFindGadget(agent);
    // A message for an agent without a gadget record is accepted and dropped.
    if (!r) return 1;
    const bool viewed = Viewed(r);
    switch (code) {
        case 270:
            if (viewed && s->AvGadgetLaunch) s->AvGadgetLaunch(agent);
            // Launching ends the active state, and the record follows even when the gadget has no
            // view.
            r->stateFlags &= ~GD_STATE_ACTIVE;
            return 1;
        case 275:
            if (viewed && s->AvGadgetSetColour) s->AvGadgetSetColour(agent, Word(message, 2));
            return 1;
        case 276: {
            char16_t name[32];
            Text(message, 2, 32, name);
            // An empty name keeps the gadget's present one; a name set here takes precedence over
            // the type's.
            if (name[0]) GdSetName(&r->name, name);
            return 1;
        }
        case 277: {
            const u32 team = Word(message, 2);
            // Refused before the view is called. Without the check service, every key passes.
            if (s->MsCliIsTeamKnown && !s->MsCliIsTeamKnown(team)) return MsgRefuse(code, "team key of no team");
            if (viewed && s->AvGadgetSetTeam) s->AvGadgetSetTeam(agent, team);
            return 1;
        }
        default: {  // 278
            const u32 old = r->stateFlags, flags = Word(message, 2);
            // Stored before the view test, so a viewless gadget's record also keeps the server's
            // latest flags.
            r->stateFlags = flags;
            if (!viewed) return 1;
            // Activate or deactivate is called for every 278, changed or not, with the full flags.
            if (flags & GD_STATE_ACTIVE) {
                if (s->AvGadgetActivate) s->AvGadgetActivate(agent, flags);
            } else if (s->AvGadgetDeactivate) {
                s->AvGadgetDeactivate(agent, flags);
            }
            // Highlight is passed on only when its bit changes. From 0x21 to 0x01 the difference
            // is 0x20 and the highlight goes off; from 0x20 to 0x21 it is 0x01 and no call is
            // made.
            if (((old ^ flags) & GD_STATE_HIGHLIGHT) && s->AvGadgetSetHighlight)
                s->AvGadgetSetHighlight(agent, (flags & GD_STATE_HIGHLIGHT) ? 1 : 0);
            return 1;
        }
    }
}

// Word 0 is the message code. 270 lies between the text and prop ranges and falls through to
// OnGadget together with 275 to 278.
i32 OnMessage(const MsgRecvEntry*, void*, const void* message) {
    const u32 code = Word(message, 0);
    if (code == 264 || code == 265) return OnType(message, code);
    if (code >= 266 && code <= 269) return OnText(message, code);
    if (code >= 271 && code <= 274) return OnProp(message, code);
    return OnGadget(message, code);
}

// Wraps the array because a constexpr function cannot return a bare one.
struct RecvTable {
    MsgRecvEntry entries[gdmsg::SERVER_COUNT];
};

// Takes each layout and word count from gdmsg::kServer, so a message added there is received
// without a change here, but OnMessage must then route its code.
constexpr RecvTable MakeRecvTable() {
    RecvTable t{};
    for (u32 i = 0; i < gdmsg::SERVER_COUNT; ++i)
        t.entries[i] = {gdmsg::kServer[i].layout, gdmsg::kServer[i].wordCount, &OnMessage};
    return t;
}

constexpr RecvTable kRecv = MakeRecvTable();

}  // namespace

void GdMsgRegister() {
    // The null and 0 are the empty send side. kRecv has static storage, so its entries stay valid
    // for as long as they are registered.
    MsgChannelRegister(GAME_PROTOCOL, CLIENT_SIDE, nullptr, 0, kRecv.entries, gdmsg::SERVER_COUNT);
}

void GdMsgUnregister() {
    // Passes the same arguments as GdMsgRegister; the two calls have to be kept alike.
    MsgChannelRemoveEntries(GAME_PROTOCOL, CLIENT_SIDE, nullptr, 0, kRecv.entries, gdmsg::SERVER_COUNT);
}
