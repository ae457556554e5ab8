// The trade module's context in slot 22: its life cycle, the reset of the disconnect teardown, the
// window's requests and the queries of both offers.
#include "Client/Trade/TrdCliApi.h"

#include <new>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/CliFrame.h"
#include "Client/Trade/TrdCliInternal.h"
#include "Net/Session/GcGame.h"

namespace {

// Without a game connection the request sets nothing, so the window never waits on a request that
// did not leave. A connection not yet established still takes the request: it is dropped on the way
// out and stays pending until the teardown.
bool CanSend(u32 code) {
    if (GcGetGameConnection()) return true;
    LogPrintA(1, "Trade request %u not sent: no game connection", code);
    return false;
}

struct Empty {
    u32 code;
};
struct One {
    u32 code;
    u32 value;
};
struct Item {
    u32 code;
    u32 itemId;
    u32 quantity;
};
// Each size equals the sum of its u32 fields, so no padding sits between them when a message is
// handed to CliSend.
static_assert(sizeof(Empty) == 4 && sizeof(One) == 8 && sizeof(Item) == 12);

// The send table entry is picked by the message's own code, so T needs a code field that matches
// its layout.
template <class T>
void Send(const T& message) {
    CliSend(TrdCliSendEntry(message.code), message);
}

// Null out pointers are skipped, so a caller can ask for just one value. The entries are not
// copied: the pointer leads into the offer's own array and must not be kept across a change to
// that offer.
void GetOffer(const TrdCliOffer& offer, u32* outGold, u32* outCount, const TrdCliOfferEntry** outEntries) {
    if (outGold) *outGold = offer.gold;
    if (outCount) *outCount = offer.entries.Count();
    if (outEntries) *outEntries = offer.entries.Data();
}

}  // namespace

void TrdCliRegister() {
    CliRegisterModule(TrdCliSendTable, TrdCliRecvTable, TRD_CLI_SLOT, TrdCliContextCreate,
                      TrdCliContextDestroy);
}

void TrdCliUnregister() {
    CliUnregisterModule(TrdCliSendTable, TrdCliRecvTable);
}

void* TrdCliContextCreate() {
    void* block = MemAlloc(sizeof(TrdCliContext), MEM_FLAG_ZERO, "TrdCliApi", __LINE__);
    return ::new (block) TrdCliContext();
}

void TrdCliContextDestroy(void* context) {
    if (!context) return;
    TrdCliContext* c = static_cast<TrdCliContext*>(context);
    // The object was built by placement new in a MemAlloc block, so the destructor has to run by
    // hand before MemFree; a plain delete would not match the allocation.
    c->~TrdCliContext();
    MemFree(c);
}

TrdCliContext* TrdCliGetContext() {
    return static_cast<TrdCliContext*>(CliGetContext(TRD_CLI_SLOT, "TrdCli: no trade context"));
}

void TrdCliEmptyOffer(TrdCliOffer* offer) {
    offer->gold = 0;
    offer->entries.Free();
}

// Clearing pendingRequest is what lets Start accept requests again after a teardown.
void TrdCliReset() {
    TrdCliContext* c = TrdCliGetContext();
    TrdCliEmptyOffer(&c->own);
    TrdCliEmptyOffer(&c->partner);
    c->flags = 0;
    c->pendingRequest = TRD_REQUEST_NONE;
    c->pendingValue1 = 0;
}

// ---- Requests ------------------------------------------------------------------------------------------
namespace {

// Marks the request pending when it may leave; the caller then sends it.
bool Start(TrdCliContext* c, u32 state, u32 code) {
    // One request may be pending at a time. The pending test comes first, so a refusal for that
    // reason logs nothing, and it relies on TRD_REQUEST_NONE being zero.
    if (c->pendingRequest || !CanSend(code)) return false;
    c->pendingRequest = state;
    return true;
}

bool StartAndSend(TrdCliContext* c, u32 state, u32 code) {
    if (!Start(c, state, code)) return false;
    Send(Empty{code});
    return true;
}

}  // namespace

bool TrdCliCancel() {
    TrdCliContext* c = TrdCliGetContext();
    // With no trade open the cancel counts as done, so true does not prove that a message was
    // sent.
    if (!(c->flags & TRD_FLAG_OPEN)) return true;
    return StartAndSend(c, TRD_REQUEST_CANCEL, 1);
}

bool TrdCliAccept() {
    TrdCliContext* c = TrdCliGetContext();
    if (!Start(c, TRD_REQUEST_ACCEPT, 7)) return false;
    // Set only once Start has agreed, so a refused request leaves the flags as they were.
    c->flags |= TRD_FLAG_ACCEPTED;
    Send(Empty{7});
    return true;
}

bool TrdCliAddItem(u32 itemId, u32 quantity) {
    TrdCliContext* c = TrdCliGetContext();
    // Checked before Start, so a quantity out of range leaves nothing pending.
    if (quantity > TRD_QUANTITY_MAX) {
        LogPrintA(1, "Trade request 2 not sent: quantity %u does not fit in a byte", quantity);
        return false;
    }
    if (!Start(c, TRD_REQUEST_ADD_ITEM, 2)) return false;
    // The own offer is not touched here; the item and quantity are only remembered with the
    // pending request.
    c->pendingValue1 = itemId;
    c->pendingValue2 = quantity;
    Send(Item{2, itemId, quantity});
    return true;
}

bool TrdCliCancelAccept() {
    TrdCliContext* c = TrdCliGetContext();
    return (c->flags & TRD_FLAG_ACCEPTED) && StartAndSend(c, TRD_REQUEST_CANCEL_ACCEPT, 4);
}

bool TrdCliRemoveItem(u32 itemId) {
    TrdCliContext* c = TrdCliGetContext();
    // The first entry with this id is removed with its whole quantity: with entries (7, 3) and (9,
    // 5), removing 9 sends {5, 9, 5}. An id not on offer returns false and sends nothing.
    for (const TrdCliOfferEntry& e : c->own.entries) {
        if (e.itemId != itemId) continue;
        if (!Start(c, TRD_REQUEST_REMOVE_ITEM, 5)) return false;
        c->pendingValue1 = itemId;
        c->pendingValue2 = e.quantity;
        Send(Item{5, itemId, e.quantity});
        return true;
    }
    return false;
}

bool TrdCliWithdrawOffer() {
    TrdCliContext* c = TrdCliGetContext();
    return (c->flags & TRD_FLAG_SUBMITTED) && StartAndSend(c, TRD_REQUEST_WITHDRAW_OFFER, 6);
}

bool TrdCliSubmitOffer(u32 gold) {
    TrdCliContext* c = TrdCliGetContext();
    // The flag is tested before Start, so a second submit is refused without becoming pending.
    // Gold of 500 goes out as {3, 500}, while own.gold stays unchanged here.
    if ((c->flags & TRD_FLAG_SUBMITTED) || !Start(c, TRD_REQUEST_SUBMIT_OFFER, 3)) return false;
    c->flags |= TRD_FLAG_SUBMITTED;
    c->pendingValue1 = gold;
    Send(One{3, gold});
    return true;
}

// ---- Queries -------------------------------------------------------------------------------------------
bool TrdCliIsBusy() {
    // While this is true, every request that reaches Start is refused.
    return TrdCliGetContext()->pendingRequest != TRD_REQUEST_NONE;
}

void TrdCliGetOwnOffer(u32* outGold, u32* outCount, const TrdCliOfferEntry** outEntries) {
    GetOffer(TrdCliGetContext()->own, outGold, outCount, outEntries);
}

void TrdCliGetPartnerOffer(u32* outGold, u32* outCount, const TrdCliOfferEntry** outEntries) {
    GetOffer(TrdCliGetContext()->partner, outGold, outCount, outEntries);
}
