// The request kinds: what each sends, what its replies fill, and the event it completes with.
#include <cstring>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Net/Session/GcRequests.h"
#include "Os/AppIdentity.h"

namespace {

// Builds, sends and completes the client's requests for accounts, characters, game servers,
// friends and the store. A typical public function allocates a request, copies its arguments in
// and calls Make, which runs the pump. Send turns the stored fields into slots that begin with a
// message number and the request's serial; Complete posts the result as an event, often inside a
// larger record. Requests share the state from GcGetAccountState: some read it when made, and some
// write it on success. Pointers in the slots refer to memory held by the request, which must stay
// valid until GcSessionSend returns.
inline uptr P(const void* p) { return reinterpret_cast<uptr>(p); }

// A null source counts as an empty text in both helpers, so callers can pass optional texts
// straight through. The last argument is the size of the destination in char16_t units, not bytes.
void Lower(char16_t* dst, const char16_t* src, u32 units) { StrCopyLower(dst, src ? src : u"", units); }
void Copy(char16_t* dst, const char16_t* src, u32 units) { StrCopy(dst, src ? src : u"", units); }

// A fresh random value and the proof over it, the greeting nonce and a login digest.
void MakeProof(const u8* digest20, u32* outRandom, u8* outProof20) {
    CryptRandomBytes(4, outRandom);
    // The proof depends on the nonce at the time of the call, so the Send methods call this, not
    // the functions that create the requests. The random value has to travel beside the proof
    // because it is one of the proof's inputs.
    GcAuthDigest(*outRandom, GcAuthGetNonce(), digest20, outProof20);
}

void ConnectSet0() { GcEnsureAuthConnection(0); }

template <class T>
T* Make(T* request) {
    // The request must be completely filled in by now, because the pump may start it during this
    // call.
    GcPumpRequests();
    return request;
}

}  // namespace

// ---- Kind 0: account creation -------------------------------------------------------------------
bool GcReqCreateAccount::Start() {
    ConnectSet0();
    return true;
}
void GcReqCreateAccount::Send() {
    // Clearing the shared state first takes nothing away from the message: account, digest and
    // text were copied into the request when it was made.
    GcClearAccountState();
    const uptr slots[] = {3, serial, P(account), P(digest), P(text)};
    GcSessionSend(slots, 5);
    // The bit is added after the send, so a request that is still waiting does not carry it.
    kind |= GC_KIND_STATUS;
}
void GcReqCreateAccount::OnText(const char16_t* t) { Copy(record.text, t, 64); }
void GcReqCreateAccount::OnAddress(const u8* address24, u32 territory) {
    std::memcpy(record.address, address24, 24);
    record.territory = territory;
}
void GcReqCreateAccount::Complete() {
    record.result = result;
    GcPostEvent(GC_EVENT_ACCOUNT_CREATED, &record, sizeof record);
    // A cancelled creation also closes the authentication connection; with any other result this
    // method leaves it alone. The event is posted first.
    if (result == GC_RESULT_CANCELLED)
        GcConnCloseProtocol(GC_PROTOCOL_AUTH);
}

void GcCreateAccount(const char16_t* account, const char16_t* password, const char16_t* text) {
    auto* r = new GcReqCreateAccount();
    // The name is lowered before it is hashed. GcLogin does the same, so a login typed with other
    // capitals arrives at the same digest.
    Lower(r->account, account, 64);
    GcLoginHash(r->account, password ? password : u"", r->digest);
    Lower(r->text, text, 26);
    Make(r);
}

// ---- Kind 1: login ------------------------------------------------------------------------------
bool GcReqLogin::Start() {
    ConnectSet0();
    return true;
}
void GcReqLogin::Send() {
    GcClearAccountState();
    // A portal login identifies itself by user id and token, so it needs neither digest nor proof.
    // The account name is not part of its message.
    if (portal) {
        const uptr slots[] = {56, serial, P(userId), P(token), P(character), P(secondName)};
        GcSessionSend(slots, 6);
    } else {
        u32 random;
        u8 proof[20];
        MakeProof(digest, &random, proof);
        // The flag picks between two messages that differ in one slot: 18 carries the password
        // after the account, 4 leaves it out. The proof is sent in both.
        if (GcAuthPasswordFlag()) {
            const uptr slots[] = {18, serial, random, P(proof), P(account), P(password), P(character),
                                  P(secondName)};
            GcSessionSend(slots, 8);
        } else {
            const uptr slots[] = {4, serial, random, P(proof), P(account), P(character), P(secondName)};
            GcSessionSend(slots, 7);
        }
    }
    // The request lives on until its reply, but the password is needed only for the message, so it
    // is wiped here on every path. The destructor covers requests that never get this far.
    std::memset(password, 0, sizeof password);
    kind |= GC_KIND_STATUS;
}
void GcReqLogin::OnAddress(const u8* address24, u32 territory) {
    std::memcpy(record.address, address24, 24);
    record.territory = territory;
}
void GcReqLogin::Complete() {
    record.result = result;
    // The names go into the record whatever the result, so a listener can tell which login failed.
    Copy(record.account, account, 64);
    Copy(record.character, character, 20);
    Copy(record.secondName, secondName, 20);
    // Only success publishes the reply to the shared state. This happens before the event is
    // posted, so a handler that reads the state finds the new account there.
    if (result == 0) {
        GcAccountState* s = GcGetAccountState();
        // A login sets both territories to the same value. Later only territory moves, when a
        // mission request succeeds.
        s->homeTerritory = i32(record.territory);
        s->territory = i32(record.territory);
        std::memcpy(s->accountRecord, record.accountRecord, 16);
        std::memcpy(s->characterRecord, record.characterRecord, 16);
        s->accountWord1 = record.accountWord1;
        s->accountWord2 = record.accountWord2;
        s->characterSlots = record.characterSlots;
        GcReplaceFeatures(features, featureCount);
        Copy(s->account, account, 64);
        Copy(s->character, character, 20);
        Copy(s->secondName, secondName, 20);
        if (!portal)
            std::memcpy(s->digest, digest, 20);  // the digest of the last password login
        GcCharacterEntry first;
        // With no character named, the first listed one becomes the current character. The event
        // record was filled earlier and still shows the empty name.
        if (!s->character[0] && GcGetCharacterEntry(0, &first))
            Copy(s->character, first.name, 20);
        // The status is set only for logins made without a character argument, and only while the
        // authentication status is 0.
        if (noCharacter && GcGetAuthStatus() == 0)
            GcSetPlayerStatus(1);
    }
    GcPostEvent(GC_EVENT_LOGIN, &record, sizeof record);
    if (result == GC_RESULT_CANCELLED)
        GcConnCloseProtocol(GC_PROTOCOL_AUTH);
}

namespace {

GcReqLogin* NewLogin(const char16_t* character) {
    auto* r = new GcReqLogin();
    GcAccountState* s = GcGetAccountState();
    // The flag records that the argument was null, not that the name is empty. With null the name
    // still falls back to the one in the shared state, so a request can have both the flag and a
    // name.
    r->noCharacter = character == nullptr;
    Copy(r->character, character ? character : s->character, 20);
    return r;
}

}  // namespace

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* character,
             const char16_t* secondName, bool usePortal) {
    // All logins first cancel the requests in progress, so that no older reply completes into the
    // state of the new login.
    GcCancelRequests(GC_CANCEL_ALL);
    GcAccountState* s = GcGetAccountState();
    if (usePortal) {
        const bool noCharacter = character == nullptr;
        char16_t chosen[20];
        Copy(chosen, character ? character : s->character, 20);
        // Without both an account and a password, the portal is asked for a token instead. Nothing
        // typed is stored on this path, and the values from the last login stay in place.
        if (!account || !password) {
            GcPortalRequestToken(chosen, noCharacter);
            return;
        }
        // GcLoginWithPortalToken takes no account or second name and reads both from the shared
        // state, so they are stored before the portal is called.
        Copy(s->typedAccount, account, 64);
        Copy(s->password, password, 101);
        Copy(s->secondName, secondName, 20);
        GcPortalLogin(account, password, chosen, noCharacter);
        return;
    }
    GcReqLogin* r = NewLogin(character);
    // One non-null argument is enough to start a fresh login; the missing ones then count as empty
    // texts. Only when all three are null is the stored login reused.
    if (account || password || secondName) {
        Lower(r->account, account, 64);
        GcLoginHash(r->account, password ? password : u"", r->digest);
        Copy(r->password, password, 101);
        Copy(r->secondName, secondName, 20);
        // Kept for GcLoginRepeat (never logged; cleared by GcResetSession).
        if (account != s->typedAccount)
            Copy(s->typedAccount, account, 64);
        if (password != s->password)
            Copy(s->password, password, 101);
        if (secondName != s->secondName)
            Copy(s->secondName, secondName, 20);
    } else {
        // The stored digest stands in for the password here, so r->password stays empty. The
        // digest comes from the last successful password login.
        std::memcpy(r->digest, s->digest, 20);
        Copy(r->secondName, s->secondName, 20);
        Copy(r->account, s->account, 64);
    }
    Make(r);
}

void GcLoginRepeat() {
    GcAccountState* s = GcGetAccountState();
    // Local copies are needed because GcLogin cancels requests and writes to the same state fields
    // while it is still reading its arguments.
    char16_t account[64], password[101], character[20], second[20];
    Copy(account, s->typedAccount, 64);
    Copy(password, s->password, 101);
    Copy(character, s->character, 20);
    Copy(second, s->secondName, 20);
    // An empty character is passed as null, so that the login counts as one without a character,
    // as it would with no argument.
    GcLogin(account, password, character[0] ? character : nullptr, second, false);
    std::memset(password, 0, sizeof password);
}

void GcLoginWithPortalToken(const u8* userId16, const u8* token16, bool noCharacter,
                            const char16_t* character) {
    auto* r = new GcReqLogin();
    GcAccountState* s = GcGetAccountState();
    r->portal = true;
    r->noCharacter = noCharacter;
    std::memcpy(r->userId, userId16, 16);
    std::memcpy(r->token, token16, 16);
    Copy(r->character, character, 20);
    Copy(r->secondName, s->secondName, 20);
    // The digest stays zero in a portal login, which is why Complete leaves the shared digest
    // alone for it. The account serves the event record and the shared state after success.
    Lower(r->account, s->typedAccount, 64);
    Make(r);
}

void GcResetSession() {
    GcCancelRequests(GC_CANCEL_EVERYTHING);
    // The pump runs before the state is cleared, so whatever a request still writes on completion
    // is cleared along with the rest.
    GcPumpRequests();
    if (GcGetAuthStatus() == 0)
        GcAuthLogout();
    GcClearAccountState();
    GcAccountState* s = GcGetAccountState();
    // A login also calls GcClearAccountState, at a time when the password must survive for
    // GcLoginRepeat. The reset therefore wipes it separately.
    std::memset(s->password, 0, sizeof s->password);
    GcPostSessionStatus();
}

// ---- Kind 2: account-name change ---------------------------------------------------------------
void GcReqChangeAccountName::Send() {
    u32 random;
    u8 proof[20];
    // The proof uses the digest of the current name, which shows knowledge of the password before
    // the change. The digest for the new name travels as it is.
    MakeProof(currentDigest, &random, proof);
    const uptr slots[] = {5, serial, random, P(proof), P(newDigest), P(sendName)};
    GcSessionSend(slots, 6);
}
void GcReqChangeAccountName::Complete() {
    record.result = result;
    GcAccountState* s = GcGetAccountState();
    // The shared name changes only on success and only while loginValue is 2 or 3. In other cases
    // the event alone reports the new name.
    if (result == 0 && (s->loginValue == 2 || s->loginValue == 3))
        Copy(s->account, record.newName, 64);
    GcPostEvent(GC_EVENT_ACCOUNT_RENAMED, &record, sizeof record);
}

void GcChangeAccountName(const char16_t* newName, const char16_t* password) {
    auto* r = new GcReqChangeAccountName();
    GcAccountState* s = GcGetAccountState();
    const char16_t* pw = password ? password : u"";
    GcLoginHash(s->account, pw, r->currentDigest);
    Lower(r->record.newName, newName, 64);
    Copy(r->record.oldName, s->account, 64);
    // The hash takes the account name as well as the password, so a new name needs a new digest
    // even though the password stays the same.
    GcLoginHash(r->record.newName, pw, r->newDigest);
    // If the lowered name equals the current one, sendName stays empty and the message carries an
    // empty name. The record still shows the full name.
    if (StrCmp(r->record.newName, s->account) != 0)
        Copy(r->sendName, r->record.newName, 64);
    Make(r);
}

// ---- Simple kinds ------------------------------------------------------------------------------
void GcReqSimple::Send() {
    GcSessionSend(slots, slotCount);
    // Texts in secret are wiped once sent. Texts that the event has to return belong in record
    // instead, which is left untouched.
    std::memset(secret, 0, sizeof secret);
}
void GcReqSimple::Complete() {
    // Only the first four bytes are written here. Everything behind them is what the creating
    // function or a reply has put there.
    LeWrite32(record, result);
    GcPostEvent(eventType, record, recordSize);
}

namespace {

// Makes a request whose event is described by data instead of by a class of its own. recordSize is
// the number of record bytes posted and includes the four for the result, so 4 means the result
// alone.
GcReqSimple* NewSimple(u32 kindNumber, u32 eventType, u32 recordSize) {
    auto* r = new GcReqSimple(GC_KIND_ALWAYS | kindNumber);
    r->eventType = eventType;
    r->recordSize = recordSize;
    ASSERT(recordSize <= sizeof r->record);
    return r;
}

}  // namespace

void GcRequestValidation() {
    GcReqSimple* r = NewSimple(3, GC_EVENT_VALIDATION, 4);
    r->SetSlots({23, r->serial});
    Make(r);
}

void GcCheckAccountName(const char16_t* name) {
    GcReqSimple* r = NewSimple(4, GC_EVENT_NAME_CHECKED, 132);
    // The name sits in the record behind the result, so the same bytes serve the message and the
    // event: 4 + 64 * 2 = 132, the size given above.
    char16_t* text = reinterpret_cast<char16_t*>(r->record + 4);
    Lower(text, name, 64);
    r->SetSlots({24, r->serial, P(text)});
    Make(r);
}

void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    GcReqPassword* r = new GcReqPassword();
    GcAccountState* s = GcGetAccountState();
    // Both digests are made from the account name in the shared state, so an account must be known
    // there before the password can be changed. A null password is hashed as an empty one.
    GcLoginHash(s->account, oldPassword ? oldPassword : u"", r->oldDigest);
    GcLoginHash(s->account, newPassword ? newPassword : u"", r->newDigest);
    Copy(r->record.account, s->account, 64);
    Make(r);
}
void GcReqPassword::Send() {
    u32 random;
    u8 proof[20];
    MakeProof(oldDigest, &random, proof);
    // The old digest is not sent itself; the proof made from it stands in its place. The new
    // digest is sent directly.
    const uptr slots[] = {25, serial, random, P(proof), P(newDigest)};
    GcSessionSend(slots, 5);
}
void GcReqPassword::Complete() {
    record.result = result;
    GcPostEvent(GC_EVENT_PASSWORD_CHANGED, &record, sizeof record);
}

// ---- Kind 7: account preference record ---------------------------------------------------------
void GcReqPrefs::Send() {
    // The total size is announced first, then the data follows in pieces of up to 512 bytes under
    // the same serial. A record of 600 bytes goes out as pieces of 512 and 88; an empty one is the
    // announcement alone.
    const uptr start[] = {33, serial, size};
    GcSessionSend(start, 3);
    for (u32 at = 0; at < size; at += 512) {
        const u32 n = size - at < 512 ? size - at : 512;
        const uptr chunk[] = {32, serial, n, P(data + at)};
        GcSessionSend(chunk, 4);
    }
}
void GcReqPrefs::Complete() {
    // The result is kept as prefsState, which GcSetAccountPrefs checks to decide whether its
    // cached copy can be relied on.
    GcGetAccountState()->prefsState = i32(result);
    GcPostEvent(GC_EVENT_ACCOUNT_PREFS, &result, 4);
}

u32 GcSetAccountPrefs(u32 size, const void* data) {
    ASSERT_MSG(size <= GC_ACCOUNT_PREFS_MAX, "Account preference record too large");
    ASSERT(data || size == 0);
    GcAccountState* s = GcGetAccountState();
    // Nothing is sent if the last result was 0 and the same bytes are already cached. The size is
    // compared first, and an empty record skips memcmp because data may be null.
    if (s->prefsState == 0 && s->prefsSize == size && (size == 0 || std::memcmp(s->prefs, data, size) == 0))
        return 1;
    // In state -1 the call is refused before anything is copied, so the cache keeps its contents.
    if (s->prefsState == -1)
        return 0;
    if (size)
        std::memcpy(s->prefs, data, size);
    // The cache is replaced before the server has answered. That works because a failed result
    // makes prefsState nonzero, and the check above then no longer treats equal data as already
    // stored.
    s->prefsSize = size;
    auto* r = new GcReqPrefs();
    r->size = size;
    if (size)
        std::memcpy(r->data, data, size);
    Make(r);
    // A 1 means that the request was made, or was not needed. Whether the server accepted the
    // record is known only from the event.
    return 1;
}

// ---- Kinds 9 and 10: account details ---------------------------------------------------------------
const u32 kGcDetailUnits[7] = {28, 28, 32, 32, 12, 28, 28};

void GcSetAccountDetails(const char16_t* const texts[7]) {
    ASSERT(texts);
    auto* r = new GcReqDetails(9);
    // All seven entries are read, and each may be null, which becomes an empty text. The sizes in
    // the table are in units and fit the 32-unit rows of the request.
    for (u32 i = 0; i < 7; ++i)
        Copy(r->texts[i], texts[i], kGcDetailUnits[i]);
    Make(r);
}
void GcGetAccountDetails() { Make(new GcReqDetails(10)); }

void GcReqDetails::Send() {
    // The kind number decides the direction: 9 sends the seven texts, 10 asks for them with a bare
    // serial. Complete makes the same distinction.
    if (KindNumber() == 9) {
        const uptr slots[] = {40, serial, P(texts[0]), P(texts[1]), P(texts[2]), P(texts[3]),
                              P(texts[4]), P(texts[5]), P(texts[6])};
        GcSessionSend(slots, 9);
    } else {
        const uptr slots[] = {34, serial};
        GcSessionSend(slots, 2);
    }
}
void GcReqDetails::Complete() {
    if (KindNumber() == 9) {
        GcPostEvent(GC_EVENT_ACCOUNT_DETAILS_SET, &result, 4);
        return;
    }
    // The texts are packed without gaps, each at its full width from the table. The widths add up
    // to 188 units or 376 bytes, and with the result that gives 380. A change to the table changes
    // this size and the offsets readers use.
    alignas(4) u8 record[380] = {};
    LeWrite32(record, result);
    u32 at = 4;
    for (u32 i = 0; i < 7; ++i) {
        std::memcpy(record + at, texts[i], 2 * kGcDetailUnits[i]);
        at += 2 * kGcDetailUnits[i];
    }
    GcPostEvent(GC_EVENT_ACCOUNT_DETAILS, record, sizeof record);
}

// ---- Characters: kinds 12, 17, 18, 19 ----------------------------------------------------------
void GcReqCharacter::Send() {
    GcAccountState* s = GcGetAccountState();
    switch (op) {
        case Op::Delete: {
            const uptr slots[] = {7, serial, P(name)};
            GcSessionSend(slots, 3);
            // Deleting the current character drops it from the shared state as soon as the message
            // is out. A failed deletion does not bring it back.
            if (s->character[0] && StrCmp(s->character, name) == 0) {
                std::memset(s->character, 0, sizeof s->character);
                std::memset(s->characterRecord, 0, sizeof s->characterRecord);
                kind |= GC_KIND_STATUS;
            }
            break;
        }
        case Op::Select: {
            // The old selection is cleared before the reply, and only a successful result fills it
            // again. After a failure no character is selected.
            std::memset(s->character, 0, sizeof s->character);
            std::memset(s->characterRecord, 0, sizeof s->characterRecord);
            const uptr slots[] = {10, serial, P(name)};
            GcSessionSend(slots, 3);
            kind |= GC_KIND_STATUS;
            break;
        }
        case Op::Create: {
            const uptr slots[] = {9, serial, P(name), appearanceLength, P(appearance)};
            GcSessionSend(slots, 5);
            break;
        }
        case Op::Rename:
        case Op::RenamePaid: {
            // Both renames have the same slots and differ only in the message number here and in
            // the event posted by Complete.
            const uptr slots[] = {op == Op::Rename ? 42u : 55u, serial, P(name), P(newName)};
            GcSessionSend(slots, 4);
            break;
        }
    }
}
void GcReqCharacter::OnAddress(const u8* address24, u32 t) {
    std::memcpy(address, address24, 24);
    territory = t;
}
void GcReqCharacter::Complete() {
    GcAccountState* s = GcGetAccountState();
    switch (op) {
        case Op::Delete: {
            // The entry is used without a null check, so the lookup with true has to return one
            // even for a name that is not listed yet.
            if (result == 0)
                GcFindCharacter(name, true)->status = 3600;
            alignas(4) u8 record[44] = {};
            LeWrite32(record, result);
            // The name is copied at its full width of 20 units, or 40 bytes, which with the result
            // makes the 44 bytes of the record.
            std::memcpy(record + 4, name, 40);
            GcPostEvent(GC_EVENT_CHARACTER_DELETED, record, sizeof record);
            break;
        }
        case Op::Select: {
            GcCharacterSelectedRecord record{};
            record.result = result;
            Copy(record.character, name, 20);
            std::memcpy(record.characterRecord, characterRecord, 16);
            std::memcpy(record.address, address, 24);
            record.territory = territory;
            // The event is posted for a failure too, with the requested name in it, but the shared
            // state takes the name and record only on success.
            if (result == 0) {
                std::memcpy(s->characterRecord, characterRecord, 16);
                Copy(s->character, name, 20);
            }
            GcPostEvent(GC_EVENT_CHARACTER_SELECTED, &record, sizeof record);
            break;
        }
        case Op::Create: {
            if (result == 0) {
                // The summary upload of a listed character shares this request: its entry keeps
                // its record, status and play-block code.
                GcCharacterEntry* e = GcFindCharacter(name, false);
                if (!e) {
                    e = GcFindCharacter(name, true);
                    std::memcpy(e->record, characterRecord, 16);
                }
                e->appearanceLength = appearanceLength;
                // The whole buffer is copied, not just appearanceLength bytes. The request starts
                // out zeroed, so a shorter appearance replaces a longer one without leaving old
                // bytes behind it.
                std::memcpy(e->appearance, appearance, sizeof e->appearance);
            }
            // Layout: result at 0, name at 4, length at 44 and 64 appearance bytes at 48, together
            // 112.
            alignas(4) u8 record[112] = {};
            LeWrite32(record, result);
            std::memcpy(record + 4, name, 40);
            LeWrite32(record + 44, appearanceLength);
            std::memcpy(record + 48, appearance, 64);
            GcPostEvent(GC_EVENT_CHARACTER_CREATED, record, sizeof record);
            break;
        }
        case Op::Rename:
        case Op::RenamePaid: {
            if (result == 0) {
                // A name missing from the list is no error: the rename simply has no entry to
                // update, and no new one is added.
                if (GcCharacterEntry* e = GcFindCharacter(name, false)) {
                    Copy(e->name, newName, 20);
                    e->value = 0;
                }
                // The current character follows its own rename; otherwise later requests would go
                // on using the old name from the shared state.
                if (StrCmp(s->character, name) == 0)
                    Copy(s->character, newName, 20);
            }
            alignas(4) u8 record[84] = {};
            LeWrite32(record, result);
            // The record the select screen reads: result, new name, old name.
            std::memcpy(record + 4, newName, 40);
            std::memcpy(record + 44, name, 40);
            GcPostEvent(op == Op::Rename ? GC_EVENT_CHARACTER_RENAMED : GC_EVENT_CHARACTER_RENAMED_PAID,
                        record, sizeof record);
            break;
        }
    }
}

namespace {

GcReqCharacter* NewCharacter(u32 kindNumber, GcReqCharacter::Op op, const char16_t* name) {
    auto* r = new GcReqCharacter(kindNumber, op);
    Copy(r->name, name, 20);
    return r;
}

}  // namespace

void GcDeleteCharacter(const char16_t* name) { Make(NewCharacter(12, GcReqCharacter::Op::Delete, name)); }
void GcSelectCharacter(const char16_t* name) { Make(NewCharacter(17, GcReqCharacter::Op::Select, name)); }
void GcCreateCharacter(const char16_t* name, const u8* record16, u32 length, const void* appearance) {
    ASSERT(length <= GC_APPEARANCE_MAX);
    ASSERT(appearance || length == 0);
    GcReqCharacter* r = NewCharacter(18, GcReqCharacter::Op::Create, name);
    // The record is optional and stays zero when null. It is not part of the message; Complete
    // copies it into the list entry if the character was not listed before.
    if (record16)
        std::memcpy(r->characterRecord, record16, 16);
    r->appearanceLength = length;
    if (length)
        std::memcpy(r->appearance, appearance, length);
    Make(r);
}
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    GcReqCharacter* r = NewCharacter(19, GcReqCharacter::Op::Rename, oldName);
    Copy(r->newName, newName, 20);
    Make(r);
}
void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName) {
    // Shares kind 19 with the unpaid rename, so op and not the kind tells the two apart.
    GcReqCharacter* r = NewCharacter(19, GcReqCharacter::Op::RenamePaid, oldName);
    Copy(r->newName, newName, 20);
    Make(r);
}

// ---- Kind 14: district counts --------------------------------------------------------------------
void GcReqDistricts::Send() {
    // The three values come from the same record that is later posted, so the listener gets the
    // question back along with the answer.
    const uptr slots[] = {11, serial, record.values[0], record.values[1], record.values[2]};
    GcSessionSend(slots, 5);
}
void GcReqDistricts::Complete() {
    record.result = result;
    GcPostEvent(GC_EVENT_DISTRICT_COUNTS, &record, sizeof record);
}
void GcRequestDistrictCounts(u32 value1, u32 value2, u32 value3) {
    auto* r = new GcReqDistricts();
    r->record.values[0] = value1;
    r->record.values[1] = value2;
    r->record.values[2] = value3;
    Make(r);
}

// ---- Kind 15: mission server ---------------------------------------------------------------------
void GcReqMission::Send() {
    const i32 mode = i32(record.mode);
    // Message 37 needs the top bit clear and the low five bits equal to 2. A mode of 34 qualifies,
    // since 34 & 31 is 2; 11 does not, nor does 0x80000002, which is negative as an i32. The two
    // messages differ in their last slot: 37 sends record2, 41 sends last.
    if (mode >= 0 && (record.mode & 31) == 2) {
        const uptr slots[] = {37, serial, record.mode, record.second, record.third, record.territory,
                              P(record.record2)};
        GcSessionSend(slots, 7);
    } else {
        const uptr slots[] = {41, serial, record.mode, record.second, record.third, record.territory,
                              record.last};
        GcSessionSend(slots, 7);
    }
    kind |= GC_KIND_STATUS;
}
void GcReqMission::OnAddress(const u8* address24, u32 territory) {
    std::memcpy(record.address, address24, 24);
    record.territory = territory;
}
void GcReqMission::Complete() {
    record.result = result;
    // The territory may have been replaced by OnAddress since the request was made, so the shared
    // state takes the value from the record, and only on success.
    if (result == 0)
        GcGetAccountState()->territory = i32(record.territory);
    GcPostEvent(GC_EVENT_MISSION_SERVER, &record, sizeof record);
}

void GcRequestMissionServer(u32 mode, u32 second, u32 third, i32 territory, const char16_t* character,
                            const u8* record1, const u8* record2, u32 last) {
    // A new request replaces any earlier one of the game family, so that an old reply cannot set
    // the territory or address afterwards.
    GcCancelRequests(GC_KIND_GAME_FAMILY);
    GcAccountState* s = GcGetAccountState();
    auto* r = new GcReqMission();
    r->record.mode = mode;
    r->record.second = second;
    r->record.third = third;
    // The value -3 stands for the current territory and is resolved now, when the request is made.
    // Any other value, negative ones included, is passed on unchanged.
    r->record.territory = u32(territory == -3 ? s->territory : territory);
    r->record.last = last;
    if (record1)
        std::memcpy(r->record.record1, record1, 16);
    if (record2)
        std::memcpy(r->record.record2, record2, 16);
    // Character and record are stored in the shared state at once, without waiting for the result,
    // and a null leaves the stored value as it is. GcBuildGameOpening later reads the character
    // record from there.
    if (character)
        Copy(s->character, character, 20);
    if (record1)
        std::memcpy(s->characterRecord, record1, 16);
    Make(r);
}

void GcRequestGameServer() {
    GcCancelRequests(GC_KIND_GAME_FAMILY);
    auto* r = new GcReqMission();
    // Everything else in the record stays zero. Since 11 & 31 is not 2, this request goes out as
    // message 41.
    r->record.mode = 11;
    r->record.territory = u32(GcGetAccountState()->territory);
    Make(r);
}

// ---- Kind 16: game-server connection -------------------------------------------------------------
bool GcReqGameConnect::Start() {
    // Only one game connection can be pending. A refused start returns before the ping history is
    // cleared, so it leaves the running attempt undisturbed.
    if (GcGameGetPendingSerial() != 0)
        return false;
    GcClearPingHistory();
    u8 opening[64];
    // This kind has no Send of its own: the opening block handed over with the address takes the
    // place of a message.
    GcBuildGameOpening(record, opening);
    GcGameBeginConnect(serial, record.address, opening, sizeof opening);
    return true;
}
void GcReqGameConnect::Complete() {
    record.result = result;
    GcPostEvent(GC_EVENT_GAME_CONNECTED, &record, sizeof record);
}

// Fills exactly 64 bytes, the last field being four bytes at offset 60. The account and character
// records come from the shared state and not from r, so login and character choice must have
// filled them before this runs. The LeWrite calls fix the byte order regardless of the platform.
void GcBuildGameOpening(const GcGameConnectedRecord& r, u8* out64) {
    const GcAccountState* s = GcGetAccountState();
    out64[0] = 0;
    out64[1] = 5;
    LeWrite16(out64 + 2, 12);
    LeWrite32(out64 + 4, AppGetBuildId());
    LeWrite32(out64 + 8, 1);
    LeWrite32(out64 + 12, r.value1);
    LeWrite32(out64 + 16, r.value2);
    LeWrite32(out64 + 20, r.value3);
    std::memcpy(out64 + 24, s->accountRecord, 16);
    std::memcpy(out64 + 40, s->characterRecord, 16);
    LeWrite32(out64 + 56, r.value4);
    LeWrite32(out64 + 60, r.value5);
}

void GcConnectGameServer(u32 value1, u32 value2, const u8* address24, u32 value3, u32 value4,
                         u32 value5) {
    ASSERT(address24);
    // The extra flag distinguishes this cancel from the ones for mission requests, which name the
    // game family alone.
    GcCancelRequests(GC_KIND_GAME_FAMILY | GC_KIND_CLOSE_GAME);
    auto* r = new GcReqGameConnect();
    r->record.value1 = value1;
    r->record.value2 = value2;
    std::memcpy(r->record.address, address24, 24);
    r->record.value3 = value3;
    r->record.value4 = value4;
    r->record.value5 = value5;
    Make(r);
}

// ---- Kind 22: friend requests --------------------------------------------------------------------
void GcReqFriend::Send() {
    if (two) {
        const uptr slots[] = {26, serial, value, P(name), P(secondName)};
        GcSessionSend(slots, 5);
    } else {
        const uptr slots[] = {12, serial, value, P(name)};
        GcSessionSend(slots, 4);
    }
}
void GcReqFriend::OnText(const char16_t* text) {
    // An empty text from the server is ignored, so the event then shows the name that was asked
    // for. The name sent in the message is kept apart and never changes.
    if (text && text[0])
        Copy(recordName, text, 20);
}
void GcReqFriend::Complete() {
    alignas(4) u8 record[88] = {};
    LeWrite32(record, result);
    LeWrite32(record + 4, value);
    std::memcpy(record + 8, recordName, 40);
    // The second name has its place at offset 48 in both forms of the request and is left empty
    // when only one name was given.
    std::memcpy(record + 48, secondName, 40);
    GcPostEvent(GC_EVENT_FRIEND, record, sizeof record);
}
void GcFriendRequest(const char16_t* name, u32 value) {
    auto* r = new GcReqFriend();
    r->value = value;
    Copy(r->name, name, 20);
    Copy(r->recordName, name, 20);
    Make(r);
}
void GcFriendRequest2(const char16_t* name, const char16_t* secondName, u32 value) {
    auto* r = new GcReqFriend();
    r->two = true;
    r->value = value;
    Copy(r->name, name, 20);
    Copy(r->recordName, name, 20);
    Copy(r->secondName, secondName, 20);
    Make(r);
}

// ---- Store kinds 28 to 36 -------------------------------------------------------------------------
namespace {

const u32 kStoreAccountUnits[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
const u32 kPurchaseUnits[13] = {32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};

}  // namespace

void GcStoreOpen(u32 value) {
    GcReqSimple* r = NewSimple(28, GC_EVENT_STORE, 4);
    r->SetSlots({29, r->serial, value});
    Make(r);
}

void GcReqCatalogue::Send() {
    const uptr slots[] = {unlinked ? 48u : 39u, serial};
    GcSessionSend(slots, 2);
}
void GcReqCatalogue::Complete() {
    // The catalogue record is posted from the heap object the request owns, with its result filled
    // in last.
    record->result = result;
    GcPostEvent(GC_EVENT_STORE_CATALOGUE, record, sizeof *record);
}
void GcStoreGetCatalogue() { Make(new GcReqCatalogue(false)); }
void GcStoreGetCatalogueUnlinked() { Make(new GcReqCatalogue(true)); }

void GcStoreCreateAccount(const u32 values[5], const char16_t* const texts[16]) {
    ASSERT(values && texts);
    auto* r = new GcReqStoreText(30, GC_EVENT_STORE, 8);
    r->slots.Push(31);
    r->slots.Push(r->serial);
    for (u32 i = 0; i < 5; ++i)
        r->slots.Push(values[i]);
    // The order of texts and widths is the order of the message, so both arrays must be changed
    // together. A null text is sent as an empty one.
    for (u32 i = 0; i < 16; ++i)
        r->slots.Push(P(r->AddText(texts[i], kStoreAccountUnits[i])));
    Make(r);
}

void GcStoreLogin(const char16_t* text64, const char16_t* text16) {
    auto* r = new GcReqStoreText(31, GC_EVENT_STORE, 8);
    r->slots.Push(36);
    r->slots.Push(r->serial);
    r->slots.Push(P(r->AddText(text64, 64)));
    r->slots.Push(P(r->AddText(text16, 16)));
    Make(r);
}

void GcStorePurchase(u32 count1, const u32* array1, u32 count2, const u32* array2, const u32 values[5],
                     const char16_t* const texts[13], const char16_t* card, const char16_t* security) {
    ASSERT(count1 <= 128 && count2 <= 128);
    // An array may be null only if its count is 0. The texts may be null one by one, but not the
    // array that holds them.
    ASSERT((array1 || !count1) && (array2 || !count2) && values && texts);
    auto* r = new GcReqStoreText(32, GC_EVENT_STORE_PAYMENT, 36);
    r->slots.Push(54);
    r->slots.Push(r->serial);
    for (u32 i = 0; i < 5; ++i)
        r->slots.Push(values[i]);
    // The card number and its security code travel only enciphered; the plain field after the block
    // carries the card's last four digits.
    char16_t cardText[32], securityText[6];
    Copy(cardText, card, 32);
    Copy(securityText, security, 6);
    u8* block = r->AddBytes(256);
    // If enciphering fails the block is cleared, so nothing half-written goes into the message.
    if (!TsgEncryptCredentials(256, block, cardText, securityText))
        std::memset(block, 0, 256);
    r->slots.Push(P(block));
    const u32 cardLength = StrLen(cardText);
    // For a text of 16 digits the tail starts at index 12. With four characters or fewer there is
    // nothing to skip and the tail is the whole text, which keeps the subtraction from wrapping.
    const char16_t* tail = cardText + (cardLength > 4 ? cardLength - 4 : 0);
    r->slots.Push(P(r->AddText(tail, kPurchaseUnits[0])));
    // The tail has already taken the first of the 13 text slots, so the caller's texts are read
    // from index 1 onwards.
    for (u32 i = 1; i < 13; ++i)
        r->slots.Push(P(r->AddText(texts[i], kPurchaseUnits[i])));
    // The local copies are wiped as soon as the block and the tail have been made from them. This
    // has to stay after the AddText call that reads the tail.
    std::memset(cardText, 0, sizeof cardText);
    std::memset(securityText, 0, sizeof securityText);
    r->slots.Push(count1);
    // The arrays are copied because the message may be sent after the caller has returned.
    r->slots.Push(P(r->AddWords(array1, count1)));
    r->slots.Push(count2);
    r->slots.Push(P(r->AddWords(array2, count2)));
    Make(r);
}

void GcStorePhonePurchase(u32 value1, u32 value2, u32 value3, const char16_t* text18) {
    auto* r = new GcReqStoreText(33, GC_EVENT_STORE_PHONE, 36);
    r->slots.Push(51);
    r->slots.Push(r->serial);
    r->slots.Push(value1);
    r->slots.Push(value2);
    r->slots.Push(value3);
    r->slots.Push(P(r->AddText(text18, 18)));
    Make(r);
}

void GcStorePhoneQuery(u32 value1, u32 value2) {
    auto* r = new GcReqStoreText(34, GC_EVENT_STORE_PHONE_QUERY, 92);
    r->slots.Push(52);
    r->slots.Push(r->serial);
    r->slots.Push(value1);
    r->slots.Push(value2);
    Make(r);
}

void GcStoreGetQuote(u32 count1, const u32* array1, u32 count2, const u32* array2) {
    ASSERT(count1 <= 128 && count2 <= 128);
    ASSERT((array1 || !count1) && (array2 || !count2));
    auto* r = new GcReqStoreText(35, GC_EVENT_STORE_QUOTE, 168);
    r->slots.Push(43);
    r->slots.Push(r->serial);
    r->slots.Push(count1);
    r->slots.Push(P(r->AddWords(array1, count1)));
    r->slots.Push(count2);
    r->slots.Push(P(r->AddWords(array2, count2)));
    Make(r);
}

void GcStoreClose() {
    GcReqSimple* r = NewSimple(36, GC_EVENT_STORE_CLOSED, 4);
    r->SetSlots({45, r->serial});
    Make(r);
}

void GcRequestKind37() {
    GcReqSimple* r = NewSimple(37, GC_EVENT_KIND37, 8);
    r->SetSlots({53, r->serial});
    Make(r);
}

void GcSendCode(const char16_t* code10) {
    GcReqSimple* r = NewSimple(38, GC_EVENT_CODE_SENT, 4);
    // The code is kept in secret, where its 20 bytes fit into the 32 available, so that Send wipes
    // it after use.
    char16_t* text = reinterpret_cast<char16_t*>(r->secret);
    Copy(text, code10, 10);
    r->SetSlots({50, r->serial, P(text)});
    Make(r);
}

// The store requests with texts and arrays own their copies until sent.
GcReqStoreText::GcReqStoreText(u32 kindNumber, u32 event, u32 size)
    : CGcRequest(GC_KIND_ALWAYS | kindNumber, GC_SERVER_AUTH), eventType(event), recordSize(size) {
    ASSERT(size <= sizeof record);
}
GcReqStoreText::~GcReqStoreText() {
    // Send empties this list, so buffers are left here only if the request was never sent.
    for (u8* p : buffers) {
        delete[] p;
    }
}
u8* GcReqStoreText::AddBytes(u32 size) {
    // The memory is zeroed, and a size of 0 still gives one byte, so an empty array has a valid
    // address to put in its slot.
    u8* p = new u8[size ? size : 1]();
    buffers.Push(p);
    return p;
}
char16_t* GcReqStoreText::AddText(const char16_t* text, u32 units) {
    auto* p = reinterpret_cast<char16_t*>(AddBytes(2 * units));
    Copy(p, text, units);
    return p;
}
u32* GcReqStoreText::AddWords(const u32* words, u32 count) {
    auto* p = reinterpret_cast<u32*>(AddBytes(4 * count));
    // With a count of 0 the source may be null, so the copy is skipped.
    if (count)
        std::memcpy(p, words, 4 * count);
    return p;
}
void GcReqStoreText::Send() {
    GcSessionSend(slots.Data(), slots.Count());
    // Drop the enciphered card block and the texts as soon as they are out.
    for (u8* p : buffers)
        delete[] p;
    // The list must be emptied or the destructor would free the buffers again. The slots still
    // hold the old addresses, so this request can be sent only once.
    buffers.Clear();
}
void GcReqStoreText::Complete() {
    LeWrite32(record, result);
    GcPostEvent(eventType, record, recordSize);
}
