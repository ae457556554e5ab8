// The friend table and its session events. Names from events are bounded and terminated inside their
// fields before they touch the table.
#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CtApi.h"
#include "Client/CliFrame.h"
#include "Client/Friend/FriendCliApi.h"
#include "Net/Session/GcApi.h"
#include "Text/TextApi.h"

// One heap record reachable in three ways: by slot index, by name hash and by display name hash.
// Add and Remove keep the three in step with the type counts. A pointer to an entry is good only
// until Remove frees it.
struct FriendEntry {
    u32 type;
    u32 status;
    char16_t name[FRIEND_NAME_UNITS];
    char16_t displayName[FRIEND_NAME_UNITS];
    u32 slot;
    u32 value;
    HashNode byName;
    HashNode byDisplay;
};

namespace {

constexpr u32 CHAT_CHANNEL_FRIEND = 7;
enum : u32 { EVENT_LIST = 38, EVENT_VALUE = 40, EVENT_STATUS = 44 };

// Owns the entries through slots. A freed index goes to freeSlots and its place in slots becomes
// null, so the other entries keep their numbers. counts[type] is the number of live entries of
// that type.
struct FriendTable {
    Array<FriendEntry*> slots{16};
    Array<u32> freeSlots{16};
    u32 counts[FRIEND_TYPE_COUNT] = {};
    HashTable byDisplay;
    HashTable byName;
    u32 ownStatus = FRIEND_STATUS_UNKNOWN;

    FriendTable() {
        HashConstruct(&byDisplay);
        HashConstruct(&byName);
        Init();
    }
    // Leaves counts alone: they must already have come back to zero through Remove when Empty
    // calls this.
    void Init() {
        HashInitialize(&byDisplay, HASH_NODE_OFFSET(FriendEntry, byDisplay), 8);
        HashInitialize(&byName, HASH_NODE_OFFSET(FriendEntry, byName), 8);
        ownStatus = FRIEND_STATUS_UNKNOWN;
    }
    ~FriendTable();
};

FriendTable& Table() {
    static FriendTable table;
    return table;
}

// Folds every type above 2 into 3 for requests, so 2 stays 2 and 4 becomes 3.
u32 ServerType(u32 type) {
    return type <= 2 ? type : 3;
}

// The hash narrows the search and the text comparison decides, since different texts can share a
// hash. Node and Field must belong together: the hash in a table is taken from that same field.
template <HashNode FriendEntry::*Node, char16_t (FriendEntry::*Field)[FRIEND_NAME_UNITS]>
FriendEntry* Find(const HashTable* h, const char16_t* text) {
    return HashFind<FriendEntry>(h, StrHash(text),
                                 [text](const FriendEntry* e) { return StrCmp(e->*Field, text) == 0; });
}
FriendEntry* FindName(const char16_t* name) {
    return Find<&FriendEntry::byName, &FriendEntry::name>(&Table().byName, name);
}
FriendEntry* FindDisplay(const char16_t* name) {
    return Find<&FriendEntry::byDisplay, &FriendEntry::displayName>(&Table().byDisplay, name);
}

// Reads the slot and type before freeing the entry at the end. Callers that still need the slot
// number or the names must use or copy them first.
void Remove(FriendEntry* e) {
    FriendTable& t = Table();
    t.freeSlots.Add() = e->slot;
    --t.counts[e->type];
    t.slots[e->slot] = nullptr;
    HashRemove(&t.byName, e);
    HashRemove(&t.byDisplay, e);
    MemFree(e);
}

// Names are unique in the table: an entry with the same name is removed first, and its slot is
// then the one reused. An empty display name is replaced by the name, so both hashes always have a
// text to work on.
FriendEntry* Add(u32 type, u32 status, const char16_t* name, const char16_t* displayName) {
    FriendTable& t = Table();
    if (FriendEntry* old = FindName(name)) Remove(old);
    auto* e = ::new (MemAlloc(sizeof(FriendEntry), MEM_FLAG_ZERO, "FriendEntry", 1)) FriendEntry{};
    e->type = type;
    e->status = status;
    StrCopy(e->name, name, FRIEND_NAME_UNITS);
    StrCopy(e->displayName, displayName[0] ? displayName : name, FRIEND_NAME_UNITS);
    if (t.slots.Count() == 0) t.slots.SetCount(1, true);  // slot 0 stays empty
    // The slot freed last is taken first. With slots 1 to 3 in use, removing 2 makes the next
    // entry 2; the one after that finds no free slot and becomes 4.
    if (t.freeSlots.Count()) {
        e->slot = t.freeSlots[t.freeSlots.Count() - 1];
        t.freeSlots.SetCount(t.freeSlots.Count() - 1);
    } else {
        e->slot = t.slots.Count();
        t.slots.SetCount(e->slot + 1, true);
    }
    t.slots[e->slot] = e;
    ++t.counts[type];
    HashAdd(&t.byName, e, StrHash(e->name));
    HashAdd(&t.byDisplay, e, StrHash(e->displayName));
    return e;
}

// An empty text means no news and keeps the old display name. Otherwise the entry leaves the hash
// before its text changes and returns under the new hash, or lookups by the new text would miss
// it.
void SetDisplayName(FriendEntry* e, const char16_t* displayName) {
    if (!displayName[0] || StrCmp(displayName, e->displayName) == 0) return;
    HashRemove(&Table().byDisplay, e);
    StrCopy(e->displayName, displayName, FRIEND_NAME_UNITS);
    HashAdd(&Table().byDisplay, e, StrHash(e->displayName));
}

void SetType(FriendEntry* e, u32 type) {
    --Table().counts[e->type];
    e->type = type;
    ++Table().counts[type];
}

// Remove only nulls elements of slots, so the loop over that array stays valid. Freeing both
// arrays afterwards drops the collected free numbers, and numbering starts again at 1. Init also
// puts the own status back to unknown.
void Empty() {
    FriendTable& t = Table();
    for (FriendEntry* e : t.slots)
        if (e) Remove(e);
    HashDestroy(&t.byName);
    HashDestroy(&t.byDisplay);
    t.slots.Free();
    t.freeSlots.Free();
    t.Init();
}

// Entries are not freed here, only checked to be gone, so the table must have been emptied before
// the program's static objects are destroyed.
FriendTable::~FriendTable() {
    for (u32 c : counts) ASSERT(c == 0);
    for (FriendEntry* e : slots) ASSERT(!e);
    HashDestroy(&byName);
    HashDestroy(&byDisplay);
    slots.Free();
    freeSlots.Free();
}

// The payload is a temporary, which is enough because the broadcast is synchronous. Callers save
// the previous type and status before they alter the entry.
void Changed(const FriendEntry* e, u32 previousType, u32 previousStatus) {
    CliBroadcast(FRIEND_UI_CHANGED, FriendUiChange{e, previousType, previousStatus});
}

// A name field of the event, bounded and terminated inside it.
void ReadName(const u8* data, u32 size, u32 offset, char16_t* out) {
    CliEventData{data, size}.Text(offset, FRIEND_NAME_UNITS, out);
}
u32 ReadWord(const u8* data, u32 size, u32 offset) {
    return CliEventData{data, size}.U32(offset);
}

// Handles the outcome of a friend request: a nonzero result reports failure and leaves the table
// untouched, otherwise the entry is added, updated or removed according to the type.
void OnList(const u8* d, u32 size) {
    const u32 result = ReadWord(d, size, 0);
    const u32 type = ReadWord(d, size, 4);
    char16_t first[FRIEND_NAME_UNITS], second[FRIEND_NAME_UNITS];
    ReadName(d, size, 8, first);
    ReadName(d, size, 48, second);
    // One-name answers carry their only name first.
    const char16_t* name = second[0] ? second : first;
    // With "Ann" and "Bob" the name is "Bob" and the display name "Ann". With "Ann" alone the name
    // is "Ann" and the display name stays empty, which Add fills from the name and SetDisplayName
    // ignores.
    const char16_t* displayName = second[0] ? first : u"";
    if (result != 0) {
        // A result without a text of its own still fails the request, silently.
        if (const u32 text = CommText(result))
            CommCliPostText(CHAT_CHANNEL_FRIEND, TextMakeArgs(text, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_END));
        CliBroadcast(FRIEND_UI_FAILED);
        return;
    }
    if (!name[0]) return;
    if (FriendEntry* e = FindName(name)) {
        const u32 previousType = e->type, previousStatus = e->status;
        SetDisplayName(e, displayName);
        if (type == FRIEND_TYPE_NONE) {
            // Saved because Remove frees the entry; listeners get the slot number, not a pointer.
            const u32 slot = e->slot;
            Remove(e);
            CliBroadcast(FRIEND_UI_REMOVED, slot);
            return;
        }
        // Other types leave the stored type as it is, but the change is still broadcast, as the
        // display name may be new.
        if (type == FRIEND_TYPE_FRIEND || type == FRIEND_TYPE_IGNORED) SetType(e, type);
        Changed(e, previousType, previousStatus);
        return;
    }
    if (type == FRIEND_TYPE_FRIEND || type == FRIEND_TYPE_IGNORED) {
        FriendEntry* e = Add(type, FRIEND_STATUS_UNKNOWN, name, displayName);
        CliBroadcast(FRIEND_UI_ADDED, FriendUiEntry{e});
    }
}

void OnValue(const u8* d, u32 size) {
    char16_t name[FRIEND_NAME_UNITS];
    ReadName(d, size, 16, name);
    FriendEntry* e = name[0] ? FindName(name) : nullptr;
    if (!e) return;
    e->value = ReadWord(d, size, 0);
    // Type and status are untouched here, so the current ones also serve as the previous ones.
    Changed(e, e->type, e->status);
}

void OnStatus(const u8* d, u32 size) {
    char16_t name[FRIEND_NAME_UNITS], displayName[FRIEND_NAME_UNITS];
    ReadName(d, size, 4, name);
    ReadName(d, size, 44, displayName);
    FriendEntry* e = name[0] ? FindName(name) : nullptr;
    if (!e) return;
    const u32 previousType = e->type, previousStatus = e->status;
    const u32 status = ReadWord(d, size, 0);
    // Values above 3 are stored as unknown, so a 7 from the event never reaches readers of the
    // status.
    e->status = status <= 3 ? status : FRIEND_STATUS_UNKNOWN;
    SetDisplayName(e, displayName);
    Changed(e, previousType, previousStatus);
}

}  // namespace

u32 FriendGetType(const FriendEntry* e) {
    return e->type;
}
u32 FriendGetStatus(const FriendEntry* e) {
    return e->status;
}
u32 FriendGetSlot(const FriendEntry* e) {
    return e->slot;
}
u32 FriendGetValue(const FriendEntry* e) {
    return e->value;
}
const char16_t* FriendGetName(const FriendEntry* e) {
    return e->name;
}
const char16_t* FriendGetDisplayName(const FriendEntry* e) {
    return e->displayName;
}

void FriendCliStart() {
    Empty();
    EvtRegisterHandler(EVT_GROUP_APP, FriendCliOnEvent, 0);
}

// The status goes out first, and the handler is gone before the table is emptied. Empty then
// resets the stored own status, so it reads unknown afterwards, not 0.
void FriendCliStop() {
    FriendSetStatus(0);
    EvtUnregisterHandler(EVT_GROUP_APP, FriendCliOnEvent);
    Empty();
}

void FriendCliClear() {
    Empty();
}

// Local types are settled here: an existing entry of that name is returned unchanged, whatever its
// type, while a new one is announced by broadcast and the result is null. Other types only send a
// request; OnList adds the entry when the event arrives.
const FriendEntry* FriendCliAdd(const char16_t* displayName, const char16_t* name, u32 type) {
    ASSERT(displayName && displayName[0]);
    ASSERT(name && name[0]);
    if (type == FRIEND_TYPE_LOCAL_A || type == FRIEND_TYPE_LOCAL_B) {
        if (FriendEntry* e = FindName(name)) return e;
        FriendEntry* e = Add(type, 1, name, displayName);
        CliBroadcast(FRIEND_UI_ADDED, FriendUiEntry{e});
        return nullptr;
    }
    GcFriendRequest2(displayName, name, ServerType(type));
    return nullptr;
}

void FriendCliRemove(u32 slot) {
    FriendEntry* e = const_cast<FriendEntry*>(FriendCliGetEntry(slot));
    if (e->type == FRIEND_TYPE_LOCAL_A || e->type == FRIEND_TYPE_LOCAL_B) {
        Remove(e);
        CliBroadcast(FRIEND_UI_REMOVED, slot);
        return;
    }
    // The entry stays in the table until a list event takes it out.
    GcFriendRequest(e->name, 0);
}

void FriendCliSetType(u32 slot, u32 type) {
    FriendEntry* e = const_cast<FriendEntry*>(FriendCliGetEntry(slot));
    if (type == FRIEND_TYPE_IGNORED) e->value = 0;
    if (e->type == FRIEND_TYPE_LOCAL_A || e->type == FRIEND_TYPE_LOCAL_B) {
        // Sent before Remove, which frees the names passed here. The local entry goes at once;
        // OnList can add the name again as a new entry.
        GcFriendRequest2(e->displayName, e->name, ServerType(type));
        Remove(e);
        CliBroadcast(FRIEND_UI_REMOVED, slot);
        return;
    }
    GcFriendRequest(e->name, ServerType(type));
}

i32 FriendSetStatus(u32 status) {
    ASSERT(status <= 3);
    // Stored before the request, so FriendCliGetOwnStatus gives the new value whatever the call
    // returns.
    Table().ownStatus = status;
    return GcSetPlayerStatus(status);
}

u32 FriendCliGetOwnStatus() {
    return Table().ownStatus;
}

// The slot must be occupied. The bounds test runs first, and slot 0 always fails because it is
// never filled.
const FriendEntry* FriendCliGetEntry(u32 slot) {
    FriendTable& t = Table();
    ASSERT(slot < t.slots.Count() && t.slots[slot]);
    return t.slots[slot];
}

const FriendEntry* FriendCliFindByName(const char16_t* name) {
    return FindName(name);
}

// Start with a cursor of 0. For slots {null, A, null, B} the calls give A with cursor 2, B with
// cursor 4, then null. The returned entry may be removed between calls, since slots do not shift.
const FriendEntry* FriendCliNext(u32* cursor) {
    FriendTable& t = Table();
    for (u32 i = *cursor; i < t.slots.Count(); ++i)
        if (t.slots[i]) {
            *cursor = i + 1;
            return t.slots[i];
        }
    *cursor = t.slots.Count();
    return nullptr;
}

u32 FriendCliGetCount(u32 type) {
    ASSERT(type < FRIEND_TYPE_COUNT);
    return Table().counts[type];
}

bool FriendCliIsIgnored(const char16_t* displayName) {
    const FriendEntry* e = FindDisplay(displayName);
    return e && e->type == FRIEND_TYPE_IGNORED;
}

void FriendCliOnEvent(EvtDispatchState* state, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    u32 size = head.size;
    // Limits the size stated in the head to the bytes that follow it in the dispatched event; the
    // first comparison keeps the unsigned subtraction from wrapping.
    if (state && state->size >= sizeof head && size > state->size - sizeof head) size = state->size - sizeof head;
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    switch (head.type) {
        case EVENT_LIST:
            OnList(data, size);
            break;
        case EVENT_VALUE:
            OnValue(data, size);
            break;
        case EVENT_STATUS:
            OnStatus(data, size);
            break;
        default:
            break;
    }
}
