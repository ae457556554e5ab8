// The trade module's game-protocol messages: the handlers of the ten server codes and the tables
// that file them.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/CliFrame.h"
#include "Client/Trade/TrdCliInternal.h"
#include "Client/Trade/TrdMsgLayouts.h"

namespace {

// Applies the server's trade messages to the context of the current property set and tells the UI
// what changed through broadcasts. A player's request stays pending in the context until OnResult
// settles it through Accepted or Rejected, while the partner's side is written directly by its own
// handlers. Both ways of ending a session, result 2 and the closing message, go through
// CloseSession. Handlers read fields by layout index, where 1 is the first field after the message
// code.
u32 Word(const void* m, u32 index) { return MsgFields(m).Word(index); }

// Every own item leaves the offer before the closing message; the count is read again each time in
// case a subscriber's query runs in between.
void CloseSession(TrdCliContext* c, u32 closing) {
    for (u32 i = 0; i < c->own.entries.Count(); ++i)
        CliBroadcast(TRD_UI_ITEM_WITHDRAWN, TrdUiItem{c->own.entries[i].itemId});
    // Goes out before the state is cleared, so a subscriber that queries during the broadcast
    // still finds both offers filled.
    CliBroadcast(closing);
    c->flags = 0;
    c->pendingRequest = TRD_REQUEST_NONE;
    TrdCliEmptyOffer(&c->own);
    TrdCliEmptyOffer(&c->partner);
}

// Runs with the request still pending, because the pending values say what was granted; OnResult
// clears it afterwards.
void Accepted(TrdCliContext* c) {
    switch (c->pendingRequest) {
        case TRD_REQUEST_ADD_ITEM:
            c->own.entries.Push({c->pendingValue1, c->pendingValue2});
            CliBroadcast(TRD_UI_ITEM_OFFERED, TrdUiItem{c->pendingValue1});
            break;
        case TRD_REQUEST_CANCEL_ACCEPT:
            // Drops both flags but keeps the session open: flags 7 become 1. Withdrawing the offer
            // drops only the submitted flag, so 7 becomes 5.
            c->flags &= ~(TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED);
            break;
        case TRD_REQUEST_REMOVE_ITEM: {
            Array<TrdCliOfferEntry>& entries = c->own.entries;
            for (u32 i = 0; i < entries.Count(); ++i) {
                // Item id and quantity must both match: with entries {7, 1} and {7, 3}, a pending
                // 7 and 3 removes the second. Only the first match goes, and without a match
                // nothing is broadcast.
                if (entries[i].itemId != c->pendingValue1 || entries[i].quantity != c->pendingValue2)
                    continue;
                entries.RemoveAt(i);
                CliBroadcast(TRD_UI_ITEM_WITHDRAWN, TrdUiItem{c->pendingValue1});
                break;
            }
            break;
        }
        case TRD_REQUEST_WITHDRAW_OFFER:
            c->flags &= ~TRD_FLAG_SUBMITTED;
            break;
        case TRD_REQUEST_SUBMIT_OFFER:
            // For this request value 1 holds gold, not an item id.
            c->own.gold = c->pendingValue1;
            break;
        default:
            break;  // cancel and accept need nothing more
    }
}

// Takes back the flag of a refused accept or submit. A refused add or removal needs no undoing,
// since the own entries change only once the request is granted.
void Rejected(TrdCliContext* c) {
    if (c->pendingRequest == TRD_REQUEST_ACCEPT) c->flags &= ~TRD_FLAG_ACCEPTED;
    if (c->pendingRequest == TRD_REQUEST_SUBMIT_OFFER) c->flags &= ~TRD_FLAG_SUBMITTED;
}

i32 OnPartnerOpened(const MsgRecvEntry*, void*, const void* m) {
    const u32 agentId = Word(m, 1);
    TrdCliGetContext()->flags |= TRD_FLAG_OPEN;
    // The leading 0 is the message code, followed by the one field of that layout.
    const u32 answer[] = {0, agentId};
    CliSend(TrdCliSendEntry(0), answer);
    CliBroadcast(TRD_UI_OPENED, TrdUiOpened{1, agentId});
    return 1;
}

i32 OnPlayerOpened(const MsgRecvEntry*, void*, const void* m) {
    TrdCliGetContext()->flags |= TRD_FLAG_OPEN;
    CliBroadcast(TRD_UI_OPENED, TrdUiOpened{0, Word(m, 1)});
    return 1;
}

i32 OnResult(const MsgRecvEntry*, void*, const void* m) {
    TrdCliContext* c = TrdCliGetContext();
    const u32 result = Word(m, 1);
    // A result without an open session, or above 3, is dropped without refusing the message.
    if (!(c->flags & TRD_FLAG_OPEN) || result > 3) return 1;
    switch (result) {
        case 0:
        case 1:
            // No request row answers to state 0: the result has nothing to apply to.
            if (c->pendingRequest == TRD_REQUEST_NONE) {
                LogPrintA(1, "Trade result %u without a pending request ignored", result);
                return 1;
            }
            if (result == 0)
                Accepted(c);
            else
                Rejected(c);
            // Cleared before the broadcast, so a subscriber to the outcome no longer finds a
            // request waiting.
            c->pendingRequest = TRD_REQUEST_NONE;
            CliBroadcast(result == 0 ? TRD_UI_DONE : TRD_UI_REFUSED);
            break;
        // Needs no pending request: the session ends either way.
        case 2:
            CloseSession(c, TRD_UI_CANCELLED);
            break;
        default:
            // Result 3 only informs the UI; flags and pending request stay as they are.
            CliBroadcast(TRD_UI_LOCKED);
            break;
    }
    return 1;
}

i32 OnValue(const MsgRecvEntry*, void*, const void* m) {
    if (Word(m, 1) != 0) return CliRefuse(2, "first field is not 0");
    CliBroadcast(TRD_UI_VALUE, TrdUiValue{Word(m, 2)});
    return 1;
}

i32 OnPartnerGold(const MsgRecvEntry*, void*, const void* m) {
    TrdCliGetContext()->partner.gold = Word(m, 1);
    CliBroadcast(TRD_UI_PARTNER_GOLD);
    return 1;
}

i32 OnPartnerItem(const MsgRecvEntry*, void*, const void* m) {
    Array<TrdCliOfferEntry>& entries = TrdCliGetContext()->partner.entries;
    // Tested before the push, so entry 4096 still fits and the next is refused.
    if (entries.Count() >= TRD_PARTNER_ENTRIES_MAX) return CliRefuse(4, "partner offer full");
    // Appended without a broadcast or a search for the same item, so repeated ids stay separate
    // entries.
    entries.Push({Word(m, 1), Word(m, 2)});
    return 1;
}

i32 OnPartnerAccepted(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(TRD_UI_PARTNER_ACCEPTED);
    return 1;
}

// The player's acceptance was of the old offer; what was submitted stays submitted.
i32 OnPartnerChanged(const MsgRecvEntry*, void*, const void*) {
    TrdCliContext* c = TrdCliGetContext();
    TrdCliEmptyOffer(&c->partner);
    c->flags &= ~TRD_FLAG_ACCEPTED;
    CliBroadcast(TRD_UI_PARTNER_CHANGED);
    return 1;
}

// Sends the same UI message as OnPartnerChanged, but leaves the player's flags alone.
i32 OnPartnerWithdrew(const MsgRecvEntry*, void*, const void*) {
    TrdCliEmptyOffer(&TrdCliGetContext()->partner);
    CliBroadcast(TRD_UI_PARTNER_CHANGED);
    return 1;
}

i32 OnClosed(const MsgRecvEntry*, void*, const void*) {
    CloseSession(TrdCliGetContext(), TRD_UI_CLOSED);
    return 1;
}

// Chosen by message code, not table position: kServer starts with codes 1, 9 and 3.
MsgRecvHandler HandlerFor(u32 code) {
    switch (code) {
        case 0:
            return OnPartnerOpened;
        case 1:
            return OnResult;
        case 2:
            return OnValue;
        case 3:
            return OnPartnerGold;
        case 4:
            return OnPartnerItem;
        case 5:
            return OnPlayerOpened;
        case 6:
            return OnPartnerAccepted;
        case 7:
            return OnPartnerChanged;
        case 8:
            return OnPartnerWithdrew;
        case 9:
            return OnClosed;
        default:
            FATAL("TrdCli: no handler");
    }
}

const CliRecvTable<trdmsg::SERVER_COUNT>& Recv() {
    // Built on the first call and kept until the program ends, so the entries pointer handed out
    // stays valid.
    static const CliRecvTable table(trdmsg::kServer, HandlerFor);
    return table;
}

}  // namespace

const MsgSendEntry& TrdCliSendEntry(u32 code) {
    // Searched because the table keeps registration order: code 0 sits at index 1 and code 3 at
    // index 7.
    for (const MsgSendEntry& e : trdmsg::kClient)
        if (e.layout[0] == code) return e;
    FATAL("TrdCli: no send layout");
}

const MsgSendEntry* TrdCliSendTable(u32* outCount) {
    *outCount = trdmsg::CLIENT_COUNT;
    return trdmsg::kClient;
}

const MsgRecvEntry* TrdCliRecvTable(u32* outCount) {
    *outCount = trdmsg::SERVER_COUNT;
    return Recv().entries;
}
