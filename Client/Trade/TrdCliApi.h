// The trade module: the client's mirror of a trade session that the game server runs, both offers,
// and the one request that waits for the server's answer. One context per property set (slot 22).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"

inline constexpr u32 TRD_CLI_SLOT = 22;
inline constexpr u32 TRD_OFFER_GROWTH = 32;
// The quantity travels as one byte.
inline constexpr u32 TRD_QUANTITY_MAX = 255;
// A trade cart shows a handful of entries; a server that sends this many is refused rather than
// growing the offer without end.
inline constexpr u32 TRD_PARTNER_ENTRIES_MAX = 4096;

// Session flags.
enum : u32 {
    TRD_FLAG_OPEN = 1u << 0,
    TRD_FLAG_SUBMITTED = 1u << 1,
    TRD_FLAG_ACCEPTED = 1u << 2,
};

// The pending request: 0 or the request that waits for its result.
enum : u32 {
    TRD_REQUEST_NONE = 0,
    TRD_REQUEST_CANCEL = 1,
    TRD_REQUEST_ACCEPT = 2,
    TRD_REQUEST_ADD_ITEM = 3,
    TRD_REQUEST_CANCEL_ACCEPT = 4,
    TRD_REQUEST_REMOVE_ITEM = 5,
    TRD_REQUEST_WITHDRAW_OFFER = 6,
    TRD_REQUEST_SUBMIT_OFFER = 7,
};

// UI messages of the trade module.
enum : u32 {
    TRD_UI_ITEM_OFFERED = 0x10000101,      // TrdUiItem
    TRD_UI_ITEM_WITHDRAWN = 0x10000102,    // TrdUiItem
    TRD_UI_CANCELLED = 0x1000015B,         // no payload
    TRD_UI_PARTNER_GOLD = 0x1000015C,      // no payload
    TRD_UI_CLOSED = 0x1000015D,            // no payload
    TRD_UI_OPENED = 0x1000015E,            // TrdUiOpened
    TRD_UI_PARTNER_ACCEPTED = 0x1000015F,  // no payload
    TRD_UI_PARTNER_CHANGED = 0x10000160,   // no payload
    TRD_UI_LOCKED = 0x10000161,            // no payload
    TRD_UI_VALUE = 0x10000162,             // TrdUiValue
    TRD_UI_REFUSED = 0x10000163,           // no payload
    TRD_UI_DONE = 0x10000164,              // no payload
};

struct TrdUiItem {
    u32 itemId;
};
struct TrdUiOpened {
    u32 prompt;  // 1: a partner asks; 0: the player opened it
    u32 agentId;
};
struct TrdUiValue {
    u32 value;
};

struct TrdCliOfferEntry {
    u32 itemId;
    u32 quantity;
};

struct TrdCliOffer {
    u32 gold;
    Array<TrdCliOfferEntry> entries{TRD_OFFER_GROWTH};
};

struct TrdCliContext {
    u32 flags;
    u32 pendingRequest;
    u32 pendingValue1;  // item id or gold
    u32 pendingValue2;  // quantity
    TrdCliOffer own;
    TrdCliOffer partner;
};

// ---- Registration and context --------------------------------------------------------------------
// The module's one start-up call: channel tables (8 send, 10 receive) and slot 22.
void TrdCliRegister();
void TrdCliUnregister();
const MsgSendEntry* TrdCliSendTable(u32* outCount);
const MsgRecvEntry* TrdCliRecvTable(u32* outCount);
void* TrdCliContextCreate();
void TrdCliContextDestroy(void* context);
TrdCliContext* TrdCliGetContext();
// The game connection ended: no session, no pending request, both offers empty. Pending value 2 stays.
void TrdCliReset();

// ---- Requests ------------------------------------------------------------------------------------------
// Each returns whether the request left; none leaves while another waits for its result, and none
// without a game connection.
bool TrdCliCancel();  // also true when no session is open (nothing to cancel)
bool TrdCliAccept();
bool TrdCliAddItem(u32 itemId, u32 quantity);
bool TrdCliCancelAccept();
bool TrdCliRemoveItem(u32 itemId);
bool TrdCliWithdrawOffer();
bool TrdCliSubmitOffer(u32 gold);

// ---- Queries -------------------------------------------------------------------------------------------
bool TrdCliIsBusy();
// The entries stay the context's: valid until the offer next changes. Any out may be null.
void TrdCliGetOwnOffer(u32* outGold, u32* outCount, const TrdCliOfferEntry** outEntries);
void TrdCliGetPartnerOffer(u32* outGold, u32* outCount, const TrdCliOfferEntry** outEntries);
